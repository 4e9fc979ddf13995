# bash completion for tarvox-cli

_tarvox_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local options="--ir --ir-dir --pairs --ir-choice --seed --probability --deconvolve --ir-length --name --output-dir --mkdir --prefix --in-place --per-file-gain --memory-budget --jobs --resample-ir --mix --peak --loudness --match-energy --no-normalise --gain --bits --format --dither --dither-seed --ir-trim-start --ir-trim-tail --keep-length --true-stereo --align --early --target --strip-metadata --report --shard --measure-only --gain-from -q --quiet -v --verbose -h --help --version"

    # A value after "=": bash makes "=" a word of its own unless COMP_WORDBREAKS lacks it, and
    # then the option and "=" lead the word being completed.
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        _tarvox_cli_value "${COMP_WORDS[COMP_CWORD-2]}" "$cur" ""
        return
    fi
    if [[ $cur == --*=* ]]; then
        _tarvox_cli_value "${cur%%=*}" "${cur#*=}" "${cur%%=*}="
        return
    fi

    if _tarvox_cli_value "$prev" "$cur" ""; then
        return
    fi

    case $cur in
        -*)
            mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
            return ;;
    esac

    _tarvox_cli_files "$cur" ""
}

# Completes value as option's; before goes in front of every word offered. False when the
# option takes no value.
_tarvox_cli_value()
{
    local option=$1 value=$2 before=$3
    case $option in
        --ir|--deconvolve)
            _tarvox_cli_files "$value" "$before" ;;
        --output-dir|--ir-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -P "$before" -d -- "$value") ;;
        --bits)
            mapfile -t COMPREPLY < <(compgen -P "$before" -W "16 24 32f source" -- "$value") ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -P "$before" -W "wav flac w64 caf" -- "$value") ;;
        --ir-choice)
            mapfile -t COMPREPLY < <(compgen -P "$before" -W "every random" -- "$value") ;;
        --align)
            mapfile -t COMPREPLY < <(compgen -P "$before" -W "start peak" -- "$value") ;;
        --target)
            mapfile -t COMPREPLY < <(compgen -P "$before" -W "none early" -- "$value") ;;
        --report|--pairs|--gain-from)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -P "$before" -f -- "$value") ;;
        --prefix|--name|--seed|--probability|--early|--ir-length|--memory-budget|--jobs|--mix|--peak|--loudness|--gain|--dither-seed|--ir-trim-start|--ir-trim-tail|--shard)
            COMPREPLY=() ;;
        *)
            return 1 ;;
    esac
    return 0
}

# Folders and the audio files the tool reads, by extension in any letter case.
_tarvox_cli_files()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -P "$2" -d -- "$1"
        local pattern
        for pattern in '[wW][aA][vV]' '[aA][iI][fF]' '[aA][iI][fF][fF]' '[wW]64' '[cC][aA][fF]' '[fF][lL][aA][cC]' '[oO][gG][gG]'; do
            compgen -P "$2" -f -X "!*.$pattern" -- "$1"
        done)
}

complete -F _tarvox_cli tarvox-cli
