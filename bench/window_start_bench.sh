#!/bin/bash
# The window's start under Xvfb: from the program started to the login screen
# drawn (window_start_probe watches the screen), median of RUNS runs, with
# the CPU time the program and its WebKit processes had spent by then:
#   bare       a bare WebKit web view loading a trivial page (WebKit's own cost)
#   fresh      korvane on a fresh data folder (the first start on a computer)
#   demo-day   korvane on demo books, the day's first start (the day's copy made)
#   demo       korvane on demo books, a later start of the day
# Target: korvane at most 1 s on an idle machine. Note the load average.
#
#   bench/window_start_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=$(cd "${1:-build/native}" && pwd)
runs=${2:-5}
probe=$build/bench/window_start_probe
korvane=$build/shell/korvane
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

# scenario NAME BEFORE-EACH-RUN PROGRAM: the reference picture is what the
# first (long) run settles on; BEFORE-EACH-RUN prepares the data folder.
scenario() {
  local name=$1 before=$2 program=$3 ref=$work/$1.ref
  $before
  XDG_DATA_HOME=$work/$name "$probe" --save "$ref" --observe-ms 15000 -- "$program" > /dev/null 2>&1 || true
  local results=()
  for _ in $(seq "$runs"); do
    $before
    results+=("$(XDG_DATA_HOME=$work/$name "$probe" --ref "$ref" -- "$program" 2> /dev/null || true)")
  done
  local drawn cpu shown
  drawn=$(printf '%s\n' "${results[@]}" | field drawn_ms | median)
  shown=$(printf '%s\n' "${results[@]}" | field first_change_ms | median)
  cpu=$(printf '%s\n' "${results[@]}" | field cpu_total_ms | median)
  printf '%-9s window shown %5s ms   login drawn %5s ms   cpu by then %5s ms   (runs: %s)\n' "$name" "$shown" "$drawn" \
    "$cpu" "$(printf '%s\n' "${results[@]}" | field drawn_ms | tr '\n' ' ')"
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

scenario bare nothing "$bare"
scenario fresh fresh "$korvane"
make_demo
scenario demo-day first_of_day "$korvane"
scenario demo nothing "$korvane"
