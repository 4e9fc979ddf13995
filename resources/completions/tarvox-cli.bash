# bash completion for tarvox-cli

_tarvox_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local options="--ir --ir-dir --pairs --deconvolve --ir-length --name --output-dir --mkdir --prefix --in-place --per-file-gain --memory-budget --jobs --resample-ir --mix --peak --loudness --no-normalise --gain --bits --format --dither --dither-seed --ir-trim-start --ir-trim-tail --keep-length --true-stereo --report -q --quiet -v --verbose -h --help --version"

    case $prev in
        --ir|--deconvolve)
            _tarvox_cli_files "$cur"
            return ;;
        --output-dir|--ir-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --bits)
            mapfile -t COMPREPLY < <(compgen -W "16 24 32f source" -- "$cur")
            return ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W "wav flac" -- "$cur")
            return ;;
        --report|--pairs)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --prefix|--name|--ir-length|--memory-budget|--jobs|--mix|--peak|--loudness|--gain|--dither-seed|--ir-trim-start|--ir-trim-tail)
            return ;;
    esac

    case $cur in
        --ir=*|--ir-dir=*|--pairs=*|--deconvolve=*|--ir-length=*|--name=*|--output-dir=*|--prefix=*|--memory-budget=*|--jobs=*|--mix=*|--peak=*|--loudness=*|--gain=*|--bits=*|--format=*|--dither-seed=*|--ir-trim-start=*|--ir-trim-tail=*|--report=*)
            return ;;
        -*)
            mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
            return ;;
    esac

    _tarvox_cli_files "$cur"
}

# Folders and the audio files the tool reads, by extension in any letter case.
_tarvox_cli_files()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$1"
        local pattern
        for pattern in '[wW][aA][vV]' '[aA][iI][fF]' '[aA][iI][fF][fF]' '[fF][lL][aA][cC]' '[oO][gG][gG]'; do
            compgen -f -X "!*.$pattern" -- "$1"
        done)
}

complete -F _tarvox_cli tarvox-cli
