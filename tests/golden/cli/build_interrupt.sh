# A stop signal during kx build ends the build cleanly: KxEnd runs (kstop.idx
# is gone), the index files are closed and sound, the pages indexed so far
# can be found, and kx says so with status 128+N. The signal comes twice: the
# second one does not kill kx while it ends the build. A build killed
# outright (SIGKILL) leaves the old index as it was, and the next build
# clears the scratch directory it left.
#
# The last document is standard input, a pipe that stays open until kx has
# exited, so kx can end only through the signal. The signals are sent once
# kx waits on that pipe with its build begun: its scratch directory holds the
# new index, and /proc shows it in poll(2). Nothing here depends on how fast
# kx runs.
source "$KX_GOLDEN_DIR/lib.bash"
set -m  # a background job keeps SIGINT only under job control

# kx keeps a stop signal ignored that it was started with ignored (nohup, a
# background shell), and a shell cannot undo such a disposition itself: each
# build here starts with the three signals at their defaults, whatever the
# test was started with (env execs kx, so $! is kx's process).
kx_signalled=(env --default-signal=INT,TERM,HUP "$KX")

printf 'first page alpha\fsecond page beta\fthird page gamma' >a.txt
printf 'old page\f' | "$KX" build idx - >/dev/null

waiting_on_input() {
  local call
  compgen -G '.kx-build-*/new.DAT' >/dev/null || return 1
  read -r call _ <"/proc/$1/syscall" 2>/dev/null || return 1
  [ "$call" = 7 ] || [ "$call" = 271 ]  # poll, ppoll
}

for signal in INT TERM HUP; do
  echo "== SIG$signal"
  mkfifo more
  "${kx_signalled[@]}" build idx a.txt - --replace <more >build.txt 2>&1 &
  pid=$!
  exec 3>more
  printf 'fourth page delta\f' >&3
  until waiting_on_input "$pid"; do sleep 0.05; done
  kill -"$signal" "$pid"
  # kx may have ended its build and exited before the second signal is sent;
  # the output is the same either way.
  kill -"$signal" "$pid" 2>/dev/null || true
  wait "$pid"
  echo "[exit $?]"
  exec 3>&-
  rm more
  cat build.txt
  ls
  "$KX" check idx | tail -1
done
show_pages idx.pages
kx find idx 'alpha delta |' --titles

echo "== a signal before the build begins changes nothing"
cp idx.DAT before.DAT
cp idx.IDX before.IDX
mkfifo more
"${kx_signalled[@]}" build idx a.txt - --replace <more >build.txt 2>&1 &
pid=$!
exec 3>more
until [ -e "/proc/$pid/syscall" ] && read -r call _ <"/proc/$pid/syscall" &&
  { [ "$call" = 7 ] || [ "$call" = 271 ]; }; do sleep 0.05; done
kill -TERM "$pid"
wait "$pid"
echo "[exit $?]"
exec 3>&-
rm more
cat build.txt
cmp idx.DAT before.DAT && cmp idx.IDX before.IDX && echo "the index is as it was"
rm before.*

echo "== SIGKILL: the old index stays; the next build clears what was left"
cp idx.DAT before.DAT
cp idx.IDX before.IDX
mkfifo more
"${kx_signalled[@]}" build idx a.txt - --replace <more >/dev/null 2>&1 &
pid=$!
exec 3>more
printf 'fourth page delta\f' >&3
until waiting_on_input "$pid"; do sleep 0.05; done
{ kill -KILL "$pid"; wait "$pid"; } 2>/dev/null  # and the shell's line about the job
echo "[exit $?]"
exec 3>&-
rm more
cmp idx.DAT before.DAT && cmp idx.IDX before.IDX && echo "the index is as it was"
rm before.*
find . -maxdepth 1 -name '.kx-build-*' | wc -l
kx find idx delta

echo "== the index can be built again over it"
kx build idx a.txt --replace | head -1
find . -maxdepth 1 -name '.kx-build-*' | wc -l
