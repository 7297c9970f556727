# kx check refuses what is not a regular file before it opens it: a FIFO
# (which would wait for a writer), a directory, a device; each as a failed
# check. The guard only keeps a broken build from hanging the suite.
source "$KX_GOLDEN_DIR/lib.bash"

mkfifo f.idx
timeout 120 "$KX" check f.idx 2>&1
echo "[exit $?]"
mkfifo g.IDX
ln -s /dev/null g.DAT
timeout 120 "$KX" check g 2>&1
echo "[exit $?]"
mkdir d.dat
kx check d.dat
ln -s /dev/zero z.idx
kx check z.idx
