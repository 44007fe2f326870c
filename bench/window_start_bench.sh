#!/bin/bash
# The window's start under Xvfb: from the program started to the login screen
# drawn (window_start_probe watches the screen), median of RUNS runs, with
# the CPU time the program and its WebKit processes had spent by then:
#   bare       a bare WebKit web view loading a trivial page (WebKit's own cost)
#   fresh      korvane on a fresh data folder (the first start on a computer)
#   demo-day   korvane on demo books, the day's first start (the day's copy made)
#   demo       korvane on demo books, a later start of the day
# Targets: korvane at most 1 s on an idle machine, and its login drawn at most
# 0.15 s after the bare view's page in the same run (the "over bare" figure;
# the runs of the scenarios are interleaved, so both see the same load). Note
# the load average. Then the window left alone on its login, and the bare view
# on its page: the CPU their processes spend per second over IDLE_MS (20000;
# 0 skips it), target korvane at most 10 ms/s. KORVANE_PROGRAM=<korvane> measures another build of the
# window (e.g. the one before a change) against the same bare view.
#
#   bench/window_start_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=$(cd "${1:-build/native}" && pwd)
runs=${2:-5}
probe=$build/bench/window_start_probe
korvane=${KORVANE_PROGRAM:-$build/shell/korvane}
bare=$build/bench/bare_webview

if [ -z "${KORVANE_BENCH_DISPLAY:-}" ]; then
  if ! command -v xvfb-run > /dev/null; then
    echo "window_start_bench: no xvfb-run, skipped"
    exit 0
  fi
  for f in "$probe" "$korvane" "$bare"; do
    [ -x "$f" ] || { echo "window_start_bench: $f is not built" >&2; exit 1; }
  done
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  NO_AT_BRIDGE=1 KORVANE_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1600x900x24" "$0" "$build" "$runs"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

work=$(mktemp -d -t korvane-window-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The median of the numbers on standard input.
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
field() { sed -n "s/.*\"$1\":\([-0-9]*\).*/\1/p"; }

# reference NAME BEFORE PROGRAM: the reference picture is what a first (long)
# run settles on; BEFORE prepares the data folder before every run.
reference() {
  $2
  XDG_DATA_HOME=$work/$1 "$probe" --save "$work/$1.ref" --observe-ms 15000 -- "$3" > /dev/null 2>&1 || true
}
# run NAME BEFORE PROGRAM: one start, its probe line added to NAME's runs.
run() {
  $2
  (XDG_DATA_HOME=$work/$1 "$probe" --ref "$work/$1.ref" -- "$3" 2> /dev/null || true) | tail -n 1 >> "$work/$1.runs"
}
report() {
  local name=$1 runs=$work/$1.runs drawn cpu shown over=""
  drawn=$(field drawn_ms < "$runs" | median)
  shown=$(field first_change_ms < "$runs" | median)
  cpu=$(field cpu_total_ms < "$runs" | median)
  # Paired with the bare view's run of the same round.
  if [ "$name" != bare ]; then
    over=$(paste <(field drawn_ms < "$runs") <(field drawn_ms < "$work/bare.runs") | awk '{print $1 - $2}' | median)
    over="   over bare $over ms"
  fi
  printf '%-9s window shown %5s ms   login drawn %5s ms%s   cpu by then %5s ms   (runs: %s)\n' "$name" "$shown" "$drawn" \
    "$over" "$cpu" "$(field drawn_ms < "$runs" | tr '\n' ' ')"
}

folder() { echo "$work/$1/dz.korva.desktop"; }
nothing() { :; }
fresh() { rm -rf "$work/fresh"; }
first_of_day() { rm -rf "$(folder demo-day)/backups"; }
# Demo books: a start with the reset marker rebuilds them.
make_demo() {
  for name in demo demo-day; do
    mkdir -p "$(folder $name)"
    echo '{}' > "$(folder $name)/reset-demo.json"
    XDG_DATA_HOME=$work/$name "$probe" --save "$work/$name.ref" --observe-ms 15000 -- "$korvane" > /dev/null 2>&1 || true
  done
}

reference bare nothing "$bare"
reference fresh fresh "$korvane"
make_demo
# Interleaved rounds: a load that comes and goes weighs on every scenario alike.
for _ in $(seq "$runs"); do
  run bare nothing "$bare"
  run fresh fresh "$korvane"
  run demo-day first_of_day "$korvane"
  run demo nothing "$korvane"
done
for name in bare fresh demo-day demo; do report $name; done

# idle NAME PROGRAM: one start left alone once drawn.
idle() {
  local line
  line=$(XDG_DATA_HOME=$work/$1 "$probe" --ref "$work/$1.ref" --idle-ms "$idle_ms" -- "$2" 2> /dev/null | tail -n 1 || true)
  printf '%-9s idle %5s ms/s   by program %s\n' "$1" "$(sed -n 's/.*"idle_cpu_ms_per_s":\([0-9.]*\).*/\1/p' <<< "$line")" \
    "$(sed -n 's/.*"idle_cpu":\({[^}]*}\).*/\1/p' <<< "$line")"
}
idle_ms=${IDLE_MS:-20000}
if [ "$idle_ms" -gt 0 ]; then
  idle bare "$bare"
  idle demo "$korvane"
fi
