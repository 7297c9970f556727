#!/usr/bin/env bash
# Writes the manual page kx.1 from the help texts of a built kx and the
# hand-written sections of kx.h2m, with help2man:
#   SYNOPSIS   the Usage line of every command that `kx --help` lists
#   OPTIONS    the options of `kx --help`
#   COMMANDS   each command's own --help (help-to-roff.awk)
# Usage: make-page.sh KX OUT
set -euo pipefail
kx=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
include=$(mktemp)
trap 'rm -f "$include"' EXIT

# Non-ASCII text (the folding examples) as groff's named code points, so that
# groff reads the page the same in any locale.
roff_ascii() { perl -CSD -pe 's/([^\x00-\x7f])/sprintf("\\[u%04X]", ord($1))/ge'; }

commands=$("$kx" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^$/ { exit } on { print $1 }')
[ -n "$commands" ] || { echo "make-page.sh: $kx --help lists no commands" >&2; exit 1; }
{
  echo "[SYNOPSIS]"
  for command in $commands; do
    "$kx" "$command" --help | awk -v synopsis=1 -f "$here/help-to-roff.awk"
  done
  echo ".B kx"
  echo "\\&[\\fICOMMAND\\fR] \\fB\\-\\-help\\fR"
  echo ".br"
  echo ".B kx \\-\\-version"
  echo
  echo "[=OPTIONS]"
  "$kx" --help | awk -v options_only=1 -f "$here/help-to-roff.awk"
  echo
  echo "[COMMANDS]"
  for command in $commands; do
    "$kx" "$command" --help | awk -f "$here/help-to-roff.awk"
  done
  echo
  sed -n '/^\[/,$p' "$here/kx.h2m"
} | roff_ascii >"$include"

# help2man reads `kx --version` for the page's header; the date is the
# build's, or SOURCE_DATE_EPOCH's when that is set.
help2man --no-info --section=1 --name="build and query a word index over the pages of documents" \
  --include="$include" "$kx" | roff_ascii >"$out.tmp"
mv "$out.tmp" "$out"
