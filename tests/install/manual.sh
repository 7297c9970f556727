# The manual page made beside kx: groff and man render it without a warning;
# its options are written with roff's minus signs (\-), which render as the
# hyphen-minus one types, not as hyphens; it has a part for every command that
# kx --help lists, naming every argument and option of that command's help;
# and every line of its EXAMPLES runs and succeeds (a script's commands too:
# no error result, no statement refused), here on a small text and a small PDF
# with the words the examples ask for.
# Usage: manual.sh BINARY_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
page=$bin/kx.1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

groff -ww -z -man -Tutf8 "$page" 2>"$scratch/groff.txt" || fail "groff failed"
[ ! -s "$scratch/groff.txt" ] || fail "groff warns:"$'\n'"$(cat "$scratch/groff.txt")"
MANWIDTH=200 man --warnings -E UTF-8 -l "$page" 2>"$scratch/man.txt" | col -bx >"$scratch/page.txt"
[ ! -s "$scratch/man.txt" ] || fail "man warns:"$'\n'"$(cat "$scratch/man.txt")"
[ -s "$scratch/page.txt" ] || fail "man rendered nothing"

hyphens=$(grep -nE '(^|[ (|,"=[])--?[a-zA-Z]' "$page" | grep -v '^[0-9]*:\.\\"' || true)
[ -z "$hyphens" ] || fail "options written with hyphens, not \\-:"$'\n'"$hyphens"

# The part of the rendered page under one command's heading.
command_part() {
  awk -v head="   kx $1 " 'index($0, head) == 1 { on = 1; next }
    on && (/^   kx / || /^[A-Z]/) { exit } on' "$scratch/page.txt"
}
commands=$("$bin/kx" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^$/ { exit } on { print $1 }')
[ -n "$commands" ] || fail "kx --help lists no commands"
for command in $commands; do
  part=$(command_part "$command")
  [ -n "$part" ] || fail "no part for kx $command"
  names=$("$bin/kx" "$command" --help | awk '/^(Positionals|Options):$/ { on = 1; next }
    on && /^$/ { on = 0 } on && /^  [^ ]/ { print $1 }' | tr ',' '\n' | grep -vx -- '-h\|--help' || true)
  for name in $names; do
    grep -qF -- "$name" <<<"$part" || fail "the part for kx $command lacks $name"
  done
done

# EXAMPLES: every command line, run with this build's kx.
examples=$(awk '/^EXAMPLES/ { on = 1; next } on && /^[A-Z]/ { exit }
  on && /^        +(kx|printf) / { sub(/^ +/, ""); print }' "$scratch/page.txt")
[ "$(wc -l <<<"$examples")" -ge 5 ] || fail "EXAMPLES has too few commands: $examples"
mkdir "$scratch/work"
cd "$scratch/work"
printf '%s\f' 'In the beginning was wisdom.' 'Now abideth faith, hope, charity.' \
  'He was baptized of John in Jordan.' 'The lamb and the lion.' 'Jerusalem.' >kjv.txt
printf 'Synopsis\n.bp\nThe options and the exit status.\n' | groff -Tpdf 2>/dev/null >manual.pdf
printf 'notes line %s\n' $(seq 100) >notes.txt
while IFS= read -r example; do
  PATH=$bin:$PATH bash -o pipefail -c "$example" >"$scratch/out.txt" 2>&1 ||
    fail "the example '$example' failed:"$'\n'"$(cat "$scratch/out.txt")"
  ! grep -q -e '^-> "#' -e '^! ' "$scratch/out.txt" ||
    fail "the example '$example' gave an error:"$'\n'"$(cat "$scratch/out.txt")"
done <<<"$examples"
echo "kx.1: $(wc -w <<<"$commands") commands, $(wc -l <<<"$examples") examples run"
