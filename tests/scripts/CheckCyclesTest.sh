#!/usr/bin/env bash
# Plants one include into a copy of the tree and expects the cycle check to name the cycle it
# closes, and the planted line in it; an include the compiler would not resolve closes none.
# Takes the build's compile commands, whose include paths the check uses on the copy.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
commands=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fresh_copy() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    (cd "$here" && cp -r engine look window help ui app cli tests bench "$work/tree/")
}

check() {
    "$here/scripts/check-cycles.py" "$commands" "$work/tree" 2>&1
}

fresh_copy
untouched=$(check)

# file that gets the include | what it includes, quoted or angle | the units of the cycle it closes
while IFS='|' read -r file include units; do
    fresh_copy
    printf '#include %s\n' "$include" >> "$work/tree/$file"
    line=$(wc -l < "$work/tree/$file")
    output=$(check)
    if ! grep -qxF "units that include each other: $units" <<< "$output" || ! grep -qF "  $file:$line: includes" <<< "$output"; then
        echo "$file including $include was not named in a cycle of $units:"
        echo "$output"
        failed=1
    fi
done <<'CASES'
look/KeyboardFocusRing.h|"DarkLookAndFeel.h"|look/DarkLookAndFeel, look/KeyboardFocusRing
engine/src/base/AlignedFloats.cpp|<fft/FftwRealFft.h>|engine/src/base/AlignedFloats, engine/src/fft/FftwRealFft
engine/src/files/ScratchFile.h|"tarvox/BatchRules.h"|engine/include/tarvox/BatchRules, engine/src/files/ScratchFile
window/TopLevelWindow.cpp|"../ui/MainComponent.h"|help/HelpWindow, ui/MainComponent, window/TopLevelWindow
tests/support/Signals.h|"TestFiles.h"|tests/support/Signals, tests/support/TestFiles
CASES

# file that gets the include | an include its compile command would not resolve
while IFS='|' read -r file include; do
    fresh_copy
    printf '#include %s\n' "$include" >> "$work/tree/$file"
    if [ "$(check)" != "$untouched" ]; then
        echo "$file including $include, which its compiler would not find, changed what the check says:"
        check
        failed=1
    fi
done <<'CASES'
look/KeyboardFocusRing.h|"look/DarkLookAndFeel.h"
engine/src/fft/RealFft.h|<FftwRealFft.h>
engine/src/base/AlignedFloats.cpp|"FftwRealFft.h"
CASES

exit $failed
