#!/usr/bin/env bash
# run.sh <build-folder> <seconds>: seeds each harness from the test data, runs
# it for the given time, and prints how long it ran, how many inputs it tried
# and what it found. Seconds 0 runs each over its seeds once and no more (what
# make test does). Exit status 1 when any harness found a fault. FUZZ_ONLY
# names the harnesses to run (all by default).
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
declare -A sources=(
  [money]="tests/domain/kernel/money_test.cpp tests/domain/kernel/qty_test.cpp"
  [json_reader]="tests/domain/json/reader_test.cpp $(ls tests/desktop/commands/scenarios/*.scenario | tr '\n' ' ')"
  [argument_records]="$(ls tests/desktop/commands/scenarios/*.scenario tests/records/*forms_test.cpp tests/records/checkout_test.cpp | tr '\n' ' ')"
  [counter_session]="tests/domain/counter_sale/data/scenario-counter.txt"
  [settle]="tests/domain/payment/settle_json_test.cpp"
  [csv_imports]="tests/domain/import/catalogue_test.cpp tests/domain/import/partners_test.cpp tests/domain/import/csv_test.cpp"
  [settings_file]="tests/records/data/hub-config.first-start.json tests/records/hub_config_test.cpp"
  [relay_records]="tests/relay/records_test.cpp"
  [door_request]="tests/shell/door_test.cpp"
  [door_stream]="tests/shell/door_test.cpp tests/shell/app/serve_test.cpp tests/shell/app/door_peers_test.cpp"
  [order_switch_ticket]="$(ls tests/desktop/commands/scenarios/*.scenario | tr '\n' ' ') tests/records/company_answers_test.cpp tests/records/ticket_posting_test.cpp tests/desktop/cloud/cloud_commands_test.cpp"
  [relay_replies]="tests/relay/push_test.cpp tests/relay/captures_test.cpp"
  [updater_files]="tests/desktop/worker/updater_test.cpp"
)
found=0
names=${FUZZ_ONLY:-money json_reader argument_records counter_session settle csv_imports settings_file relay_records
  door_request door_stream order_switch_ticket relay_replies updater_files}
for name in $names; do
  corpus=$build/corpus/$name
  rm -rf "$corpus" && mkdir -p "$corpus" "$build/findings/$name"
  # shellcheck disable=SC2086
  seeded=$(fuzz/seed_corpus.pl "$name" "$corpus" ${sources[$name]} | grep -o '[0-9]* seeds')
  log=$build/findings/$name/log.txt
  start=$(date +%s)
  if [ "$seconds" -eq 0 ]; then length=(-runs=0); else length=(-max_total_time="$seconds"); fi
  "$build/fuzz_$name" "${length[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name/" "$corpus" >"$log" 2>&1
  rc=$?
  ran=$(( $(date +%s) - start ))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  grown=$(ls "$corpus" | wc -l)
  if [ $rc -eq 0 ]; then
    echo "fuzz $name: ${ran} s, ${seeded}, ${runs} inputs, corpus grown to ${grown}: nothing found"
  else
    found=1
    echo "fuzz $name: ${ran} s, ${runs} inputs: FOUND (see $log)"
    grep -m3 -E 'ERROR|runtime error|SUMMARY' "$log" | sed 's/^/    /'
  fi
done
exit $found
