#!/usr/bin/env bash
# Crashes at exact points (module images built with KX_FAULT_HOOKS): a build
# is killed with SIGKILL just before each call of the kit's file layer that
# can change a file (reads change nothing, so a kill before one equals a kill
# after the call before it). Whatever it leaves must be refused with 14 or
# be whole, and a build with replace must then succeed. A KxBegin without
# replace on a closed index, killed at each of its calls or failing at each
# of them, must leave that index byte for byte as it was.
source "$(dirname "$0")/lib.bash"

make_fixture base
REPORT=$SCRATCH/report
CHANGING=$((127 & ~4 & ~16))  # every call but reads and size queries
WANT_ALPHA=$(cd "$SCRATCH/base" && query ix alpha)
POINTS=0

# Runs script $1 killed before call $2 of kinds $3; a killed kx is expected.
run_killed() {
  printf '%s\n' "$1" >"$SCRATCH/script.kx"
  KX_FAULT_KILL="$3:$2" "$KX" run "$SCRATCH/script.kx" >"$SCRATCH/last.out" 2>&1 </dev/null
  RC=$?
  POINTS=$((POINTS + 1))
  case $RC in
    137 | 0) ;;
    *) fault "kill at $2: kx ended with $RC" ;;
  esac
}

BUILD=$(build_script ix)
calls=$(count_calls "$BUILD" "$CHANGING")
for n in $(seq 1 "$calls"); do
  fresh_dir "$SCRATCH/base"
  run_killed "$BUILD" "$n" "$CHANGING" 2>/dev/null
  check_after_kill ix "$WANT_ALPHA" "build killed at call $n"
  if [ $((n % 25)) = 1 ]; then check_rebuild "build killed at call $n"; fi
done
echo "kill build: $calls points ($KILL_OPEN left open, $KILL_CLOSED closed ($KILL_SHORT of them short), $KILL_MISSING without both files or a header)"

# KxBegin without replace on the closed index "ix", then pages and KxEnd.
NO_REPLACE="load kxbuild
KxBegin \"ix\" \"stop.txt\" false
$(build_pages 3)
KxEnd"
(cd "$SCRATCH/base" && md5sum ix.DAT ix.IDX) >"$SCRATCH/ix.md5"
same_index() {
  md5sum --status -c "$SCRATCH/ix.md5" || fault "$1: the closed index changed"
  [ "$(query ix alpha)" = "$WANT_ALPHA" ] || fault "$1: the closed index answers otherwise"
}
# It is refused before the kit starts: no call of the kit's file layer is
# made, so no kill or file-layer fault can reach the index through it.
fresh_dir "$SCRATCH/base"
rm -f "$REPORT"
KX_FAULT_PLAN="127:0:0:0:0" KX_FAULT_REPORT=$REPORT run_script "$NO_REPLACE"
case $(results | head -1) in "#12 "*) ;; *) fault "KxBegin without replace: $(results | head -1)" ;; esac
if [ -f "$REPORT" ] && [ "$(awk '{ n += $2 } END { print n + 0 }' "$REPORT")" != 0 ]; then
  fault "KxBegin without replace reached the kit's files"
fi
same_index "KxBegin without replace"
echo "KxBegin without replace: refused before any file call; the index unchanged"
for n in $(seq 0 6); do
  fresh_dir "$SCRATCH/base"
  run_script "host fail-alloc $n
$NO_REPLACE"
  same_index "KxBegin without replace, fail-alloc $n"
done

finish "kill-points: $POINTS kill points tried"
