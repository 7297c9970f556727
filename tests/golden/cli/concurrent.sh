# Commands at once in one directory: finds on one base while that base is
# built again twice over, and builds of other bases, all started together,
# round after round, with one more find killed at whatever point it reached. Every find must print what a lone find prints, every build must
# succeed with the summary of a lone build, every index must be sound, and
# nothing may report success on failure. Which command runs first is left to
# the machine: the outcome must be the same whatever the order. A command
# that waits for another's lock may say so; nothing else may be said.
source "$KX_GOLDEN_DIR/lib.bash"
mkdir tmp tmp-killed
export TMPDIR=$PWD/tmp

for i in $(seq 1 40); do printf 'page %d alpha\nbeta%d\f' "$i" "$((i % 7))"; done >doc.txt
"$KX" build a doc.txt >/dev/null
query='alpha AND (beta3 OR beta5)'
"$KX" find a "$query" >lone.find
summary() { grep -v '^  time' | sed -e "s/^$1:/BASE:/" -e "s/ $1\./ BASE./g" -e "s/($1\./(BASE./"; }
"$KX" build lone doc.txt | summary lone >lone.build
cat lone.find lone.build

finds=6 builds=3 rounds=4
bad=0
for round in $(seq 1 $rounds); do
  pids=()
  for f in $(seq 1 $finds); do
    "$KX" find a "$query" >"find$f.out" 2>"find$f.err" &
    pids+=($!)
  done
  "$KX" build a doc.txt --replace >build0.out 2>build0.err &
  pids+=($!)
  "$KX" build a doc.txt --replace >again.out 2>again.err &
  pids+=($!)
  # What it leaves in its scratch directory depends on when it died: that
  # one is elsewhere.
  (
    TMPDIR=$PWD/tmp-killed "$KX" find a "$query" >/dev/null 2>&1 &
    kill -KILL $!
    wait $!
  ) 2>/dev/null &
  killed=$!
  for b in $(seq 1 $builds); do
    "$KX" build "m$b" doc.txt --replace >"build$b.out" 2>"build$b.err" &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  wait "$killed"
  [ $status = 0 ] || { echo "round $round: a command failed"; bad=1; }
  for f in $(seq 1 $finds); do
    cmp -s "find$f.out" lone.find || { echo "round $round: find $f answered otherwise"; bad=1; }
  done
  cp again.out "build$((builds + 1)).out"
  for b in $(seq 0 $((builds + 1))); do
    base=m$b
    [ $b = 0 ] || [ $b = $((builds + 1)) ] && base=a
    summary "$base" <"build$b.out" | cmp -s - lone.build ||
      { echo "round $round: build of $base summed up otherwise"; bad=1; }
    "$KX" check "$base" >/dev/null || { echo "round $round: $base is not sound"; bad=1; }
    "$KX" find "$base" "$query" | cmp -s - lone.find ||
      { echo "round $round: $base answers otherwise"; bad=1; }
  done
  if grep -hv '^kx [a-z]*: waiting for another kx command' ./*.err; then bad=1; fi
done
[ $bad = 0 ] && echo "$rounds rounds: every answer and every build as alone"
# The next find there clears what the killed ones left.
TMPDIR=$PWD/tmp-killed "$KX" find a "$query" >/dev/null
for dir in tmp-killed tmp; do
  ls -A $dir | sed "s/^kx-$(id -u)\$/kx-UID/"
  ls -A "$dir/kx-$(id -u)"
done
find . -maxdepth 1 -name '.kx-*' | wc -l
