#!/usr/bin/env bash
# Plants one include against the layers into a copy of the program's folders, or one folder a
# layer may not search into its include path, and expects the layer check to refuse it and name
# the file; the untouched copy must pass. Takes the include paths the build records.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
include_paths=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fresh_copy() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    (cd "$here" && cp -r engine look window help ui app cli python "$work/tree/")
    cp "$include_paths" "$work/paths"
}

check() {
    "$here/scripts/check-layers.sh" "$work/paths" "$work/tree" 2>&1
}

fresh_copy
if ! output=$(check); then
    echo "the untouched tree fails the check:"
    echo "$output"
    failed=1
fi

# file that gets the include | what it includes, quoted or angle | what the refusal says
while IFS='|' read -r file include expected; do
    fresh_copy
    printf '#include %s\n' "$include" >> "$work/tree/$file"
    if output=$(check); then
        echo "passed, but should not: $file including $include"
        failed=1
    elif ! grep -qF "$file:" <<< "$output" || ! grep -qF "$expected" <<< "$output"; then
        echo "$file including $include was refused without \"$expected\" at its line:"
        echo "$output"
        failed=1
    fi
done <<'CASES'
ui/MainComponent.cpp|"engine/src/base/Peak.h"|only the engine's public face
ui/MainComponent.cpp|<engine/src/base/Peak.h>|only the engine's public face
python/src/Arrays.cpp|"engine/src/base/Peak.h"|only the engine's public face
python/src/Arrays.cpp|"cli/CommandLine.h"|python/ may not include from cli/
cli/Main.cpp|"../engine/src/write/WavWriter.h"|only the engine's public face
look/DarkLookAndFeel.cpp|"ui/MainComponent.h"|look/ may not include from ui/
look/DarkLookAndFeel.cpp|<ui/MainComponent.h>|look/ may not include from ui/
engine/src/base/Peak.cpp|"batch/BatchRun.h"|base stage may not include from its batch stage
engine/src/base/Peak.cpp|<batch/BatchRun.h>|base stage may not include from its batch stage
engine/src/base/Peak.cpp|"../batch/BatchRun.h"|base stage may not include from its batch stage
engine/src/read/AudioLoading.cpp|"fft/RealFft.h"|read stage may not include from its fft stage
engine/src/read/AudioLoading.cpp|<fft/RealFft.h>|read stage may not include from its fft stage
engine/src/write/Dither.cpp|"batch/SpillFile.h"|write stage may not include from its batch stage
engine/include/tarvox/OutputFormat.h|"base/Peak.h"|face stage may not include from its base stage
engine/include/tarvox/OutputFormat.h|<base/Peak.h>|face stage may not include from its base stage
engine/src/fft/ChosenRealFft.cpp|"../../../ui/MainComponent.h"|engine/ may not include from ui/
CASES

# layer whose include path gets the folder | the folder ("." for the checkout's root) | file that
# then includes a header by the name that folder gives it, or none | what the refusal says
while IFS='|' read -r layer folder file include expected; do
    fresh_copy
    root=$(sed -n 's/^root\t//p' "$work/paths")
    added=$root/$folder
    [ "$folder" != . ] || added=$root
    sed -i "s#^$layer\t#&$added;#" "$work/paths"
    [ -z "$file" ] || printf '#include %s\n' "$include" >> "$work/tree/$file"
    if output=$(check); then
        echo "passed, but should not: $folder on the include path of $layer/${file:+, with $file including $include}"
        failed=1
    elif ! grep -qF "$expected" <<< "$output" || { [ -n "$file" ] && ! grep -qF "$file:" <<< "$output"; }; then
        echo "$folder on the include path of $layer/${file:+, with $file including $include,} was refused without \"$expected\":"
        echo "$output"
        failed=1
    fi
done <<'CASES'
ui|.|||the include path of ui/ holds the checkout's root
cli|engine/src|||only the engine's public face, engine/include/, may be on it
look|ui|||the include path of look/ holds ui/, which look/ may not use
look|ui|look/DarkLookAndFeel.cpp|<MainComponent.h>|look/ may not include from ui/ (ui/MainComponent.h)
ui|engine/src|ui/FileListModel.cpp|"base/Peak.h"|only the engine's public face, engine/include/, may be included from ui/ (engine/src/base/Peak.h)
CASES

exit $failed
