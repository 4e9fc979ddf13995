# bash completion for tarvox-cli

_tarvox_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local options="--ir --output-dir --mkdir --prefix --per-file-gain --memory-budget --jobs -q --quiet -v --verbose -h --help --version"

    case $prev in
        --ir)
            _tarvox_cli_files "$cur"
            return ;;
        --output-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --prefix|--memory-budget|--jobs)
            return ;;
    esac

    case $cur in
        --ir=*|--output-dir=*|--prefix=*|--memory-budget=*|--jobs=*)
            return ;;
        -*)
            mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
            return ;;
    esac

    _tarvox_cli_files "$cur"
}

# Folders and .wav files in any letter case, as the tool takes them.
_tarvox_cli_files()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$1"; compgen -f -X '!*.[wW][aA][vV]' -- "$1")
}

complete -F _tarvox_cli tarvox-cli
