#!/usr/bin/env bash
# A long build killed with SIGKILL from outside at moments drawn from a fixed
# seed: what it leaves must be refused with 14 (and reported as not closed by
# kx check) or be whole, and a build with replace must then succeed.
source "$(dirname "$0")/lib.bash"

make_fixture base
WANT_ALPHA=$(cd "$SCRATCH/base" && query ix alpha)
TRIALS=${KX_KILL_TRIALS:-24}
RANDOM=20261222  # fixed seed: the same moments on every run

LONG=$(build_script ix 1500)
printf '%s\n' "$LONG" >"$SCRATCH/long.kx"
fresh_dir "$SCRATCH/base"
start=$(date +%s%N)
"$KX" run "$SCRATCH/long.kx" >/dev/null 2>&1
span_ms=$((($(date +%s%N) - start) / 1000000))
[ "$span_ms" -ge 1 ] || span_ms=1
LONG_ALPHA=$(query ix alpha)

for t in $(seq 1 "$TRIALS"); do
  fresh_dir "$SCRATCH/base"
  rm -f ix.DAT ix.IDX  # what is found afterwards is this build's alone
  at_ms=$((RANDOM % span_ms))
  "$KX" run "$SCRATCH/long.kx" >/dev/null 2>&1 </dev/null &
  pid=$!
  sleep "$(printf '%d.%03d' $((at_ms / 1000)) $((at_ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  check_after_kill ix "$LONG_ALPHA" "build killed after ${at_ms} ms"
  if [ $((t % 6)) = 1 ]; then check_rebuild "build killed after ${at_ms} ms"; fi
done
echo "kill build of 1500 pages (${span_ms} ms): $TRIALS kills ($KILL_OPEN left open, $KILL_CLOSED closed, $KILL_MISSING without both files or a header)"
finish "kill-timed: $TRIALS kill points tried"
