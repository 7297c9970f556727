#!/usr/bin/env bash
# Writes the bash completion of kx: the tables of its commands, their options
# and arguments, read from the help texts of a built kx, followed by the
# function that completes from them (kx.bash).
# Usage: make-completion.sh KX DATA_DIR OUT
set -euo pipefail
kx=$1
data=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)

# The items of one section of a help text ("Options:", "Positionals:"), one
# line each: the names (as -h,--help) and what follows them up to the
# description. A description that did not fit follows on its own line.
items() {
  awk -v want="$1:" '
    $0 == want { on = 1; next }
    on && /^$/ { exit }
    on && /^  [^ ]/ { text = substr($0, 3); sub(/   *.*/, "", text); print text }'
}

quote() { printf "'%s'" "$*"; }

commands=$("$kx" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^$/ { exit } on { print $1 }')
[ -n "$commands" ] || { echo "make-completion.sh: $kx --help lists no commands" >&2; exit 1; }
{
  echo "# bash completion for kx, made by make-completion.sh from the help texts of"
  echo "# kx $("$kx" --version | awk '{ print $2 }')."
  echo "_kx_commands=$(quote $commands)"
  echo "_kx_top_options=$(quote $("$kx" --help | items Options | awk '{ gsub(/,/, " ", $1); print $1 }'))"
  languages=$(cd "$data" && ls stop-*.txt 2>/dev/null | sed 's/^stop-//; s/\.txt$//')
  echo "_kx_stop_languages=$(quote $languages)"
  for command in $commands; do
    help=$("$kx" "$command" --help)
    # Options: every name; for each that takes a value, the value's name as
    # the help gives it (FILE|LANG, N, TEXT:{auto,always,never}).
    options=$(items Options <<<"$help" | awk '{ gsub(/,/, " ", $1); print $1 }')
    # (CLI11 writes a flag's constraints after its names: REQUIRED, Excludes:.)
    takes_value='$2 != "" && $2 !~ /^(REQUIRED|Excludes:|Needs:)$/'
    valued=$(items Options <<<"$help" | awk "$takes_value"' { print $1 }' | tr ',' ' ')
    echo "_kx_options_$command=$(quote $options)"
    echo "_kx_valued_$command=$(quote $valued)"
    items Options <<<"$help" | awk -v command="$command" "$takes_value"' {
      n = split($1, names, ",")
      for (i = 1; i <= n; i++) {
        name = names[i]; gsub(/-/, "_", name)
        printf "_kx_value_%s%s=\x27%s\x27\n", command, name, $2
      }
    }'
    # Positionals in order; NAME ... (or NAME...) takes every later word.
    positionals=$(items Positionals <<<"$help" | awk '{
      name = $1; for (i = 2; i <= NF; i++) if ($i == "...") name = name "..."; print name }')
    echo "_kx_positionals_$command=$(quote $positionals)"
  done
  echo
  cat "$here/kx.bash"
} >"$out.tmp"
mv "$out.tmp" "$out"
