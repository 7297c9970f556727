#!/usr/bin/env bash
# kx build over damaged copies of a small PDF: truncations at many lengths and
# single bit flips at positions drawn from a fixed seed. Every build must end
# by itself with a message (status 0 or 1): no crash, no signal, no hang.
# Usage: pdf_mutations.sh KX [VARIANTS]
set -u
kx=$1
variants=${2:-120}
scratch=$(mktemp -d) || { echo "cannot make a scratch directory in ${TMPDIR:-/tmp}" >&2; exit 1; }
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
export KX_GOLDEN_DIR
KX_GOLDEN_DIR=$(cd "$(dirname "$0")/../golden/docs" && pwd)
source "$KX_GOLDEN_DIR/lib.bash"
make_pdfs
size=$(stat -c %s book.pdf)

failures=0
seed=12345
next() { seed=$(((seed * 1103515245 + 12345) % 2147483648)); }
# build FILE WHAT: one build; a status other than 0 or 1 is a failure.
build() {
  timeout 120 "$kx" build m "$1" --replace >out.txt 2>&1
  local status=$?
  if [ "$status" -gt 1 ]; then
    echo "kx build of $2 ended with status $status:"
    tail -5 out.txt
    cp "$1" "$OLDPWD/failed-$failures.pdf" 2>/dev/null
    failures=$((failures + 1))
  fi
}

for ((i = 0; i < variants / 2; i++)); do
  next
  length=$((seed % size))
  head -c "$length" book.pdf >cut.pdf
  build cut.pdf "the first $length bytes"
done
for ((i = 0; i < variants / 2; i++)); do
  next
  at=$((seed % size))
  next
  bit=$((seed % 8))
  cp book.pdf flip.pdf
  byte=$(od -An -tu1 -j "$at" -N1 book.pdf | tr -d ' ')
  printf "\\$(printf '%03o' $((byte ^ (1 << bit))))" |
    dd of=flip.pdf bs=1 seek="$at" conv=notrunc status=none
  build flip.pdf "bit $bit of byte $at flipped"
done
echo "$variants damaged PDFs built: $failures failed"
[ "$failures" -eq 0 ]
