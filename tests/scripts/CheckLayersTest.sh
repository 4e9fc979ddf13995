#!/usr/bin/env bash
# Plants one include against the layers into a copy of the program's folders and expects the
# layer check to refuse it and name the file; the untouched copy must pass.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fresh_copy() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    (cd "$here" && cp -r engine look window help ui app cli python "$work/tree/")
}

fresh_copy
if ! output=$("$here/scripts/check-layers.sh" "$work/tree" 2>&1); then
    echo "the untouched tree fails the check:"
    echo "$output"
    failed=1
fi

# file that gets the include | the include | what the refusal says
while IFS='|' read -r file include expected; do
    fresh_copy
    printf '#include "%s"\n' "$include" >> "$work/tree/$file"
    if output=$("$here/scripts/check-layers.sh" "$work/tree" 2>&1); then
        echo "passed, but should not: $file including \"$include\""
        failed=1
    elif ! grep -qF "$file:" <<< "$output" || ! grep -qF "$expected" <<< "$output"; then
        echo "$file including \"$include\" was refused without \"$expected\" at its line:"
        echo "$output"
        failed=1
    fi
done <<'CASES'
ui/MainComponent.cpp|engine/src/base/Peak.h|only the engine's public face
cli/Main.cpp|../engine/src/write/WavWriter.h|only the engine's public face
python/src/Arrays.cpp|engine/src/base/Peak.h|only the engine's public face
python/src/Arrays.cpp|cli/CommandLine.h|python/ may not include from cli/
look/DarkLookAndFeel.cpp|ui/MainComponent.h|look/ may not include from ui/
engine/src/base/Peak.cpp|batch/BatchRun.h|base stage may not include from its batch stage
engine/src/base/Peak.cpp|../batch/BatchRun.h|base stage may not include from its batch stage
engine/src/read/AudioLoading.cpp|fft/RealFft.h|read stage may not include from its fft stage
engine/src/write/Dither.cpp|batch/SpillFile.h|write stage may not include from its batch stage
engine/include/tarvox/OutputFormat.h|base/Peak.h|face stage may not include from its base stage
engine/src/fft/RealFft.cpp|../../../ui/MainComponent.h|engine/ may not include from ui/
CASES

exit $failed
