#!/usr/bin/env bash
# The host running out of memory at every point of each command path: a
# build, a query of each kind and a dump run once for every N with
# `host fail-alloc N` until one succeeds. Each run must end in success or a
# '#' text, leave the module holding no block of the host, and leave files
# that are sound or refused as not closed.
source "$(dirname "$0")/lib.bash"

make_fixture base
POINTS=0
MAX_POINTS=400  # far above any path's allocations: a run that never succeeds

# Runs `body N` for N = 0, 1, ... until its check reports success.
fail_loop() {
  local what=$1 body=$2 n=0
  while [ "$n" -le "$MAX_POINTS" ]; do
    POINTS=$((POINTS + 1))
    if "$body" "$n"; then
      echo "fail-alloc $what: succeeded after $n allocations"
      return
    fi
    n=$((n + 1))
  done
  fault "fail-alloc $what: no success after $MAX_POINTS"
}

# A build: the results are "" or a '#' text, kxbuild holds nothing after
# KxEnd, and its files are sound or refused; a success queries right. A build
# whose word cache got fewer blocks than the budget allows succeeds too (the
# cache is only an aid), and the loop goes on until the cache gets them all.
WANT_ALPHA=$(cd "$SCRATCH/base" && query ix alpha)
begin_blocks() { sed -n "s/^blocks kxbuild //p" "$SCRATCH/last.out" | head -1; }
build_script() {
  run_script "load kxbuild
host fail-alloc $1
KxBegin \"ix\" \"stop.txt\" true
host blocks kxbuild
$(build_pages 12)
KxEnd
host fail-alloc off
host blocks kxbuild"
}
fresh_dir "$SCRATCH/base"
build_script off
FULL_BLOCKS=$(begin_blocks)
alloc_build() {
  fresh_dir "$SCRATCH/base"
  rm -f ix.DAT ix.IDX
  build_script "$1"
  local bad
  bad=$(results | grep -v '^$' | grep -v '^#' | head -1)
  [ -z "$bad" ] || fault "build at $1: result \"$bad\""
  [ "$(blocks_of kxbuild)" = 0 ] || fault "build at $1: kxbuild holds $(blocks_of kxbuild) blocks"
  files_sound_or_refused ix may-miss
  if results | grep -q '^#'; then return 1; fi
  [ "$(query ix alpha)" = "$WANT_ALPHA" ] || fault "build at $1: succeeded but alpha gives $(query ix alpha)"
  [ "$(begin_blocks)" = "$FULL_BLOCKS" ]
}
fail_loop build alloc_build

# A query, loaded under the fault (the module's start) and loaded before it;
# the last one is refused even without a fault, with its own text.
QUERIES=("alpha" "beta1" "nothing" "word1..." "zz..." "alpha beta2 &" "beta1 gamma2 |"
         "alpha beta0 ~" "word... gamma1 & beta2 |" "alpha ~")
alloc_query() {
  local n=$1 order q=$QUERY_TEXT
  fresh_dir "$SCRATCH/base"
  if [ "$LOAD_FIRST" = 1 ]; then order="load kxlook
host fail-alloc $n"; else order="host fail-alloc $n
load kxlook"; fi
  run_script "$order
KxLookupPg \"ix\" \"$q\"
host fail-alloc off
unload kxlook
host blocks kxlook"
  local got
  got=$(results | head -1)
  [ "$(blocks_of kxlook)" = 0 ] || fault "query '$q' at $n: kxlook holds $(blocks_of kxlook) blocks"
  "$KX" check ix >/dev/null 2>&1 || fault "query '$q' at $n: the index is no longer sound"
  [ "$(query ix "$q")" = "$QUERY_WANT" ] || fault "query '$q' at $n: the next query differs"
  case $got in
    "$QUERY_WANT") return 0 ;;
    "#"*) return 1 ;;
    *) fault "query '$q' at $n: \"$got\", want \"$QUERY_WANT\""; return 0 ;;
  esac
}
for QUERY_TEXT in "${QUERIES[@]}"; do
  QUERY_WANT=$(cd "$SCRATCH/base" && query ix "$QUERY_TEXT")
  for LOAD_FIRST in 0 1; do fail_loop "query '$QUERY_TEXT' (loaded first: $LOAD_FIRST)" alloc_query; done
done

# A dump: success writes the words, a failure leaves the index sound.
(cd "$SCRATCH/base" && run_script 'load kxdump
KxDumpData "ix" "want.txt" false' && [ "$(results)" = "" ]) || fault "dump without faults fails"
alloc_dump() {
  fresh_dir "$SCRATCH/base"
  run_script "host fail-alloc $1
load kxdump
KxDumpData \"ix\" \"out.txt\" true
host fail-alloc off
unload kxdump
host blocks kxdump"
  [ "$(blocks_of kxdump)" = 0 ] || fault "dump at $1: kxdump holds $(blocks_of kxdump) blocks"
  "$KX" check ix >/dev/null 2>&1 || fault "dump at $1: the index is no longer sound"
  case $(results | head -1) in
    "#"*) return 1 ;;
    "") cmp -s out.txt want.txt || fault "dump at $1: succeeded with other words"; return 0 ;;
    *) fault "dump at $1: result $(results | head -1)"; return 0 ;;
  esac
}
fail_loop dump alloc_dump

finish "fail-alloc: $POINTS allocation-failure points tried"
