#!/usr/bin/env bash
# Runs the README's test command N times (3 unless told), each beside a busy loop on every core
# this shell may use, and prints each run's result and time. Under taskset the loops and the
# tests share the cores the mask allows. Each run's whole log is kept in build/stress/.
set -uo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
cores=$(nproc)
logs=build/stress
mkdir -p "$logs"
failed=0

busy_pids=()
stop_busy() { [ ${#busy_pids[@]} -eq 0 ] || kill "${busy_pids[@]}" 2>/dev/null; wait "${busy_pids[@]}" 2>/dev/null; busy_pids=(); }
trap stop_busy EXIT

echo "$runs runs of 'make test', each beside $cores busy loops"
for ((run = 1; run <= runs; ++run)); do
    for ((core = 0; core < cores; ++core)); do
        (while :; do :; done) &
        busy_pids+=($!)
    done

    log=$logs/run-$run.log
    start=$(date +%s)
    make test >"$log" 2>&1
    status=$?
    seconds=$(($(date +%s) - start))
    stop_busy

    summary=$(grep -E 'tests passed|tests failed' "$log" | tail -n 1)
    if [ $status -eq 0 ]; then
        echo "run $run: passed in ${seconds} s (${summary:-no summary})"
    else
        failed=$((failed + 1))
        echo "run $run: FAILED in ${seconds} s (${summary:-no summary}); log: $log"
        sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log" | grep -E '^\s+[0-9]+ - ' | sed 's/^\s*/    /'
    fi
done

echo "$((runs - failed)) of $runs runs passed"
[ $failed -eq 0 ]
