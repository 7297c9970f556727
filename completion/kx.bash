# The completion itself, from the tables above: the command, then for each
# command its options, the values of the options that take one (files, the
# shipped stop lists, a CLI11 choice list {a,b}, grep's WHEN; a value in
# brackets, [N], is optional and only a number takes its place) and its
# arguments by name
# (BASE: the bases here, that is NAME for every NAME.IDX; QUERY: nothing;
# any other: files).

_kx_reply() { mapfile -t COMPREPLY < <(compgen "$@"); }

_kx_files() {
  compopt -o filenames 2>/dev/null
  _kx_reply -f -- "$1"
}

_kx_bases() {
  local file
  compopt -o filenames 2>/dev/null
  _kx_reply -d -- "$1"
  for file in "$1"*.IDX; do
    [ -f "$file" ] && COMPREPLY+=("${file%.IDX}")
  done
}

# The value of option $2 of command $1, begun as $3.
_kx_value() {
  local name=_kx_value_$1${2//-/_}
  local kind=${!name-}
  case $kind in
    *:\{*\}*)
      kind=${kind#*:\{}
      kind=${kind%%\}*}
      _kx_reply -W "${kind//,/ }" -- "$3" ;;
    *LANG*)
      _kx_files "$3"
      local more
      mapfile -t more < <(compgen -W "$_kx_stop_languages" -- "$3")
      COMPREPLY+=("${more[@]}") ;;
    WHEN) _kx_reply -W "auto always never" -- "$3" ;;
    *BASE*) _kx_bases "$3" ;;
    *FILE* | *DIR* | *PATH* | TEXT) _kx_files "$3" ;;
    *) COMPREPLY=() ;;  # a number
  esac
}

_kx() {
  COMPREPLY=()
  # Bash cuts "--stop=en" into "--stop", "=" and "en": put such words back
  # together, keeping where the word being completed is.
  local words=() cword=0 i word joined=0
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    word=${COMP_WORDS[i]}
    if [ "$word" = "=" ] && [ ${#words[@]} -gt 0 ] && [[ ${words[-1]} == --* ]] &&
       [[ ${words[-1]} != *=* ]]; then
      words[-1]+="="
      joined=1
    elif [ $joined = 1 ]; then
      words[-1]+="$word"
      joined=0
    else
      words+=("$word")
    fi
    [ "$i" -eq "$COMP_CWORD" ] && cword=$((${#words[@]} - 1))
  done
  local cur=${words[cword]}

  # The command: the first word that is not an option.
  local command="" at=0
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} != -* ]]; then command=${words[i]} at=$i; break; fi
  done
  if [ -z "$command" ]; then
    if [[ $cur == -* ]]; then
      _kx_reply -W "$_kx_top_options" -- "$cur"
    else
      _kx_reply -W "$_kx_commands" -- "$cur"
    fi
    return 0
  fi
  local options=_kx_options_$command valued=_kx_valued_$command positionals=_kx_positionals_$command
  [ -n "${!options+set}" ] || return 0
  options=${!options} valued=" ${!valued} "
  local names
  read -ra names <<<"${!positionals}"

  # What the words before this one were: options, their values, arguments.
  local count=0 ended=0 value_of=""
  for ((i = at + 1; i < cword; i++)); do
    word=${words[i]}
    if [ -n "$value_of" ]; then
      local optional=_kx_value_$command${value_of//-/_}
      value_of=""
      [[ ${!optional-} == \[* && ! $word =~ ^[0-9]+$ ]] || continue
    fi
    if [ $ended = 0 ] && [ "$word" = "--" ]; then
      ended=1
    elif [ $ended = 0 ] && [[ $word == -* ]]; then
      [[ $valued == *" $word "* ]] && value_of=$word
    else
      count=$((count + 1))
    fi
  done

  local optional=_kx_value_$command${value_of//-/_}
  if [ -n "$value_of" ] && [[ ${!optional-} != \[* ]]; then
    _kx_value "$command" "$value_of" "$cur"
  elif [ $ended = 0 ] && [[ $cur == --*=* ]]; then
    _kx_value "$command" "${cur%%=*}" "${cur#*=}"
  elif [ $ended = 0 ] && [[ $cur == -* ]]; then
    _kx_reply -W "$options" -- "$cur"
  elif [ ${#names[@]} -gt 0 ]; then
    local name=${names[count]-}
    if [ -z "$name" ] && [[ ${names[-1]} == *... ]]; then name=${names[-1]}; fi
    case ${name%...} in
      "") ;;
      BASE) _kx_bases "$cur" ;;
      BASE\|*) _kx_bases "$cur"; local more; mapfile -t more < <(compgen -f -- "$cur")
               COMPREPLY+=("${more[@]}") ;;
      QUERY) ;;
      *) _kx_files "$cur" ;;
    esac
  fi
  return 0
}
complete -F _kx kx
