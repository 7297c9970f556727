#!/usr/bin/env bash
# Runs one golden test in a fresh scratch directory and compares everything it
# prints with NAME.out beside it.
#
#   NAME.kx        a kx run script, run as `kx run NAME.kx` with no input
#   NAME.sh        a shell script, run with bash; $KX names the kx program
#   NAME.files/    copied into the scratch directory first (fixtures)
#   NAME.pre.sh    run in the scratch directory before the test (makes files)
#   NAME.post.sh   run after it; its output is compared too (files left behind)
#
# The test's exit status is printed as a line "exit N" after its output.
# KX_GOLDEN_UPDATE=1 writes the output to NAME.out instead of comparing: read
# every changed line against what the system must print before committing it.
set -u
kx=$1
script=$2
base=${script%.*}
expected=$base.out

# A failed mktemp (a TMPDIR that does not exist) stops the test: the script
# would otherwise copy its files to / and run in the current directory.
scratch=$(mktemp -d) || { echo "cannot make a scratch directory in ${TMPDIR:-/tmp}" >&2; exit 1; }
actual=$(mktemp) || { rm -rf "$scratch"; echo "cannot make a scratch directory in ${TMPDIR:-/tmp}" >&2; exit 1; }
trap 'rm -rf "$scratch" "$actual"' EXIT
if [ -d "$base.files" ]; then cp -r "$base.files/." "$scratch/"; fi
cd "$scratch" || exit 1
export KX="$kx" KX_GOLDEN_DIR
KX_GOLDEN_DIR=$(dirname "$script")

{
  if [ -f "$base.pre.sh" ]; then bash "$base.pre.sh" 2>&1; fi
  case $script in
    *.kx) "$kx" run "$script" </dev/null 2>&1; echo "exit $?" ;;
    *.sh) bash "$script" </dev/null 2>&1; echo "exit $?" ;;
  esac
  if [ -f "$base.post.sh" ]; then bash "$base.post.sh" 2>&1; fi
} >"$actual"

if [ "${KX_GOLDEN_UPDATE:-}" = 1 ]; then
  cp "$actual" "$expected"
  exit 0
fi
if [ ! -f "$expected" ]; then
  echo "missing $expected; output was:"
  cat "$actual"
  exit 1
fi
diff -u "$expected" "$actual"
