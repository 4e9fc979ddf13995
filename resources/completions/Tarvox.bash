# bash completion for Tarvox

_tarvox()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}

    # An option's value, after it or after "=" (a word of its own unless COMP_WORDBREAKS lacks it).
    [[ $prev == = && $COMP_CWORD -ge 2 ]] && prev=${COMP_WORDS[COMP_CWORD-2]}
    if [[ $prev == --output-dir ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
    fi

    if [[ $cur == -* && $prev != --ir ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--ir --output-dir --reset-settings -h --help --version" -- "$cur")
        return
    fi

    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[wW][aA][vV]' -- "$cur")
}

complete -F _tarvox Tarvox
