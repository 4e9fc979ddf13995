#!/usr/bin/env bash
# Fails when a file of the program includes a header that its layer may not use: a folder that
# depends on it, or, from outside the engine, anything of the engine but its public face.
# Inside the engine its stages keep their order too. Every include, quoted or angle, is resolved
# to the file it names as the compiler finds it: a quoted one from the including file's folder
# first, then both along the include path the build gives the folder's target, as INCLUDE_PATHS
# (written by CMake) records it. One the compiler would not find there but that names a file of
# the checkout from its root is held to the layers as well: the build would stop on it anyway,
# and this says why. An include path that holds the checkout's root, or a folder its layer may
# not use, fails too. With a folder given, checks the tree there instead of this checkout's.
#
#     check-layers.sh INCLUDE_PATHS [TREE]
set -euo pipefail
[ $# -ge 1 ] || {
    echo "usage: $0 INCLUDE_PATHS [TREE]" >&2
    exit 2
}
include_paths=$(realpath "$1")
root=$(realpath "${2:-$(dirname "$0")/..}")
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
    [plan]="face base files read/header read fft shape convolve write batch plan"
    [arrays]="face base files read/header read fft shape convolve write batch arrays"
    [facade]="face base files read/header read fft shape convolve write batch plan arrays facade"
)

# The folders each layer's target searches, in the target's order: those of the checkout relative
# to it, the others as they are. The file's first line names the checkout it was written for,
# every other one a layer and the target's folders separated by semicolons, after a tab.
declare -A search_path=()
recorded_root=""
while IFS=$'\t' read -r layer folders; do
    if [ "$layer" = root ]; then
        recorded_root=$folders
        continue
    fi
    relative=()
    IFS=';' read -ra absolute <<< "$folders"
    for folder in "${absolute[@]}"; do
        case $folder in
            "$recorded_root") relative+=(.) ;;
            "$recorded_root"/*) relative+=("${folder#"$recorded_root"/}") ;;
            *) relative+=("$folder") ;;
        esac
    done
    search_path[$layer]=$(IFS=';' && echo "${relative[*]}")
done < "$include_paths"
[ -n "$recorded_root" ] || {
    echo "$include_paths names no checkout" >&2
    exit 2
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

# Complains of the checkout's root on a layer's include path, and of every folder there of a layer
# it may not use.
check_search_path() {
    local layer=$1 folder path
    IFS=';' read -ra path <<< "${search_path[$layer]-}"
    for folder in "${path[@]}"; do
        case $folder in
            /*) continue ;;
            .)
                complain "the include path of $layer/ holds the checkout's root"
                continue
                ;;
        esac
        local top=${folder%%/*}
        [ -n "${allowed[$top]+x}" ] || continue
        if [[ " ${allowed[$layer]} " != *" $top "* ]]; then
            complain "the include path of $layer/ holds $folder/, which $layer/ may not use"
        elif [ "$top" = engine ] && [ "$layer" != engine ] && [ "$folder" != engine/include ]; then
            complain "the include path of $layer/ holds $folder/; only the engine's public face, engine/include/, may be on it"
        fi
    done
}

# The file an include names, into found: the first that exists along the folders given.
find_first() {
    local name=$1 base candidate
    shift
    found=""
    for base in "$@"; do
        candidate=$base/$name
        [ "$base" != . ] || candidate=$name
        case /$candidate/ in
            */./* | */../*) candidate=$(normalise "$candidate") ;;
        esac
        if [ -f "$candidate" ]; then
            found=$candidate
            return
        fi
    done
}

for layer in $(printf '%s\n' "${!allowed[@]}" | sort); do
    check_search_path "$layer"
done

quoted_include='#[[:space:]]*include[[:space:]]*"([^"]*)"'
angle_include='#[[:space:]]*include[[:space:]]*<([^>]*)>'
while IFS= read -r file; do
    folder=${file%%/*}
    dir=$(dirname "$file")
    IFS=';' read -ra path <<< "${search_path[$folder]-}"
    while IFS=: read -r line include; do
        if [[ $include =~ $quoted_include ]]; then
            name=${BASH_REMATCH[1]}
            find_first "$name" "$dir" "${path[@]}"
        elif [[ $include =~ $angle_include ]]; then
            name=${BASH_REMATCH[1]}
            find_first "$name" "${path[@]}"
        else
            continue
        fi
        [ -n "$found" ] || find_first "$name" .
        case $found in
            "" | /*) continue ;; # a generated header, or one of a library
        esac
        target=$found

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
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done < <(find "${!allowed[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)

exit $status
