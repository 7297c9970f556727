# The bash completion made beside kx: commands, options, option values (the
# shipped stop lists, files) and arguments by their kind (bases, files,
# nothing for a query), from a directory with a base, files and a folder.
source "$(dirname "$KX")/kx.completion.bash"
mkdir sub
touch bible.IDX bible.DAT kjv.txt notes.txt sub/old.IDX sub/old.DAT

# WORDS as bash hands them to _kx (it cuts "--stop=e" into --stop, =, e);
# a trailing blank completes a new, empty word.
complete_words() {
  read -ra COMP_WORDS <<<"$1"
  if [[ $1 == *" " ]]; then COMP_WORDS+=(""); fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _kx
  echo "$1|-> $(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')"
}
while IFS= read -r words; do complete_words "$words"; done <<'CASES'
kx 
kx b
kx --v
kx build --s
kx build --stop 
kx build --stop = e
kx build --stop en idx 
kx build idx k
kx build idx kjv.txt n
kx find 
kx find sub/
kx find bible 
kx find --t
kx find --color 
kx find --context b
kx find --context 3 bible 
kx find -- -x 
kx check b
kx dump bible n
kx run k
kx init 
kx nosuch 
CASES
