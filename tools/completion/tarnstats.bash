# Bash completion of tarnstats: its commands, each command's options, the formats, file names
# for the options that take one, and stat names (name@objectType) where get, watch and list take
# a stat. Commands and options are read from the tool's own help, stat names from its list.

_tarnstats_commands() {
    "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'
}

_tarnstats_options() {
    "$@" --help 2>/dev/null | grep -oE '^  (-[A-Za-z],)?--[A-Za-z.-]+' | tr ',' '\n' | tr -d ' '
}

_tarnstats_stats() {
    "$1" list --format csv --no-header 2>/dev/null | cut -d, -f2,3 | tr , @
}

_tarnstats() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} tool=${COMP_WORDS[0]}
    local command="" i words
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --host | --inventory | --motion) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    case $prev in
        --host | --inventory | --web-config)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W "table csv json prometheus" -- "$cur")
            return ;;
    esac
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then words=$(_tarnstats_options "$tool"); else words=$(_tarnstats_commands "$tool"); fi
    elif [[ $cur == -* ]]; then
        words=$(_tarnstats_options "$tool" "$command")
    elif [[ $command =~ ^(get|watch|list)$ && ($prev == "$command" || $prev == -r || $prev == --request) ]]; then
        words=$(_tarnstats_stats "$tool")
    else
        return
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _tarnstats tarnstats
