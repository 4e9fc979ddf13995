#!/usr/bin/env bash
# Fails when a file of the program includes a header from a folder that depends on it, or
# an engine internal from outside the engine.
# The layers, lowest first; cli/ stands beside app/ on the engine alone.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
    [engine]="engine"
    [look]="engine look"
    [window]="engine look window"
    [help]="engine look window help"
    [ui]="engine look window help ui"
    [app]="engine look window help ui app"
    [cli]="engine cli"
)

status=0
for folder in "${!allowed[@]}"; do
    while IFS=: read -r file line include; do
        target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<< "$include")
        [ -d "$target" ] && [ -n "${allowed[$target]+x}" ] || continue
        if ! grep -qw "$target" <<< "${allowed[$folder]}"; then
            echo "$file:$line: $folder/ may not include from $target/"
            status=1
        fi
    done < <(grep -rnE '^#include "[^/"]+/' "$folder" --include='*.h' --include='*.cpp' || true)
done
# The engine's internals are its own; the tests and the benchmark may look inside.
if grep -rnE '^#include "(engine/)?detail/' look window help ui app cli --include='*.h' --include='*.cpp'; then
    echo "only engine/, tests/ and bench/ may include the engine's detail/ headers"
    status=1
fi
exit $status
