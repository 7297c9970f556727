# Ctrl-C during kx build ends the build cleanly: KxEnd runs (kstop.idx is
# gone), the index files are closed and sound, the pages indexed so far can
# be found, and kx says so with status 130.
#
# The second document is a pipe: kx has indexed the three pages of the first
# and is waiting on the pipe when SIGINT comes, so the point of interruption
# is always the same.
source "$KX_GOLDEN_DIR/lib.bash"
set -m  # a background job keeps SIGINT only under job control

printf 'first page alpha\fsecond page beta\fthird page gamma' >a.txt
mkfifo more
"$KX" build idx a.txt more >build.txt 2>&1 &
pid=$!
exec 3>more  # returns once kx has opened the pipe
kill -INT "$pid"
exec 3>&-    # a SIGINT that came just before kx began to read still ends it
wait "$pid"
echo "[exit $?]"
cat build.txt
ls
"$KX" check idx | tail -1
show_pages idx.pages
kx find idx 'alpha gamma |' --titles

echo "== the index can be built again over it"
kx build idx a.txt --replace | head -1
