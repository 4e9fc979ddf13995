#!/usr/bin/env bash
# Runs each fuzz target for a while from the committed corpus and fails on any finding.
#     scripts/fuzz.sh BUILD_DIR SECONDS JOBS
# New inputs go to BUILD_DIR/corpus, findings to BUILD_DIR/findings; the committed corpus is
# only read. Minimise a finding with -minimize_crash=1 and commit it to tests/fuzz/regressions.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
jobs=${3:-1}

for target in LoaderFuzzer ConvolveFuzzer; do
    name=$(echo "$target" | sed 's/Fuzzer$//' | tr '[:upper:]' '[:lower:]')
    work=$build/corpus/$name
    findings=$build/findings/$name
    mkdir -p "$work" "$findings"
    options=(-max_len=8192 -timeout=5 -rss_limit_mb=2560 -malloc_limit_mb=128
             -max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1)
    [ "$name" = loader ] && options+=(-dict="$root/tests/fuzz/loader.dict")
    if [ "$jobs" -gt 1 ]; then
        options+=(-fork="$jobs" -ignore_crashes=0)
    fi
    echo "== $target for ${seconds}s on $jobs job(s)"
    status=0
    "$build/bin/$target" "${options[@]}" "$work" "$root/tests/fuzz/corpus/$name" "$root/tests/fuzz/regressions/$name" \
        > "$build/$name.log" 2>&1 || status=$?
    grep -E "^#[0-9]+ +(DONE|NEW)|stat::|ERROR|SUMMARY|INFO: fork|Test unit written" "$build/$name.log" | tail -n 12 || true
    if [ "$status" -ne 0 ] || compgen -G "$findings/*" > /dev/null; then
        echo "$target failed (status $status); see $build/$name.log and $findings" >&2
        exit 1
    fi
done
