#!/usr/bin/env bash
# Fails when a file of the program includes a header that its layer may not use: a folder that
# depends on it, or, from outside the engine, anything of the engine but its public face.
# Inside the engine its stages keep their order too. Every include is resolved to the file it
# names, "../" and all, as the compiler would find it. With a folder given, checks the tree
# there instead of this checkout's.
set -euo pipefail
root=$(realpath "${1:-$(dirname "$0")/..}")
cd "$root"

# The layers, lowest first; cli/ and python/ stand beside look/ and the rest on the engine alone.
declare -A allowed=(
    [engine]="engine"
    [look]="engine look"
    [window]="engine look window"
    [help]="engine look window help"
    [ui]="engine look window help ui"
    [app]="engine look window help ui app"
    [cli]="engine cli"
    [python]="engine python"
)

# The engine's stages under engine/src/, lowest first; siblings (read, fft, shape) do not use
# each other. Every stage may use the public face, and the facade's own sources use them all.
declare -A stage_allowed=(
    [face]="face"
    [base]="face base"
    [files]="face base files"
    [read/header]="face base files read/header"
    [read]="face base files read/header read"
    [fft]="face base files fft"
    [shape]="face base files shape"
    [convolve]="face base files fft shape convolve"
    [write]="face base files fft shape convolve write"
    [batch]="face base files read/header read fft shape convolve write batch"
    [facade]="face base files read/header read fft shape convolve write batch facade"
)

# Where the compiler looks for a quoted include of a file in the given folder, after the
# file's own folder: the checkout's root, the engine's face and, inside the engine, its stages.
search_roots() {
    case $1 in
        engine/*) echo "engine/include engine/src" ;;
        *) echo ". engine/include" ;;
    esac
}

# The layer of a file: its top folder; inside the engine, the part of it.
stage_of() {
    case $1 in
        engine/include/*) echo face ;;
        engine/src/read/header/*) echo read/header ;;
        engine/src/*/*)
            local rest=${1#engine/src/}
            echo "${rest%%/*}"
            ;;
        engine/src/*) echo facade ;;
        *) echo outside ;;
    esac
}

# A path without "." and ".." parts, as the file system would resolve it.
normalise() {
    local -a parts=() out=()
    IFS=/ read -ra parts <<< "$1"
    for part in "${parts[@]}"; do
        case $part in
            "" | .) ;;
            ..) [ ${#out[@]} -gt 0 ] && unset 'out[-1]' || out+=(..) ;;
            *) out+=("$part") ;;
        esac
    done
    local IFS=/
    echo "${out[*]}"
}

status=0
complain() {
    echo "$1"
    status=1
}

while IFS= read -r file; do
    folder=${file%%/*}
    dir=$(dirname "$file")
    roots=$(search_roots "$file")
    while IFS=: read -r line include; do
        name=${include#*\"}
        name=${name%%\"*}
        target=""
        for base in "$dir" $roots; do
            candidate=$(normalise "$base/$name")
            if [ -f "$candidate" ]; then
                target=$candidate
                break
            fi
        done
        [ -n "$target" ] || continue # a generated header, or one of a library

        target_folder=${target%%/*}
        [ -n "${allowed[$target_folder]+x}" ] || continue
        if [[ " ${allowed[$folder]} " != *" $target_folder "* ]]; then
            complain "$file:$line: $folder/ may not include from $target_folder/ ($target)"
        elif [ "$target_folder" = engine ]; then
            from=$( [ "$folder" = engine ] && stage_of "$file" || echo outside)
            to=$(stage_of "$target")
            if [ "$from" = outside ]; then
                [ "$to" = face ] || complain "$file:$line: only the engine's public face, engine/include/, may be included from $folder/ ($target)"
            elif [[ " ${stage_allowed[$from]} " != *" $to "* ]]; then
                complain "$file:$line: the engine's $from stage may not include from its $to stage ($target)"
            fi
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include "' "$file" || true)
done < <(find "${!allowed[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)

exit $status
