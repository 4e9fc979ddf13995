# bash completion for Tarvox

_tarvox()
{
    local cur=${COMP_WORDS[COMP_CWORD]}

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "-h --help --version" -- "$cur")
        return
    fi

    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[wW][aA][vV]' -- "$cur")
}

complete -F _tarvox Tarvox
