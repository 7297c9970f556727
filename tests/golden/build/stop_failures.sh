# A stop-word file that cannot be used: the message of the failing step, both
# new index files left empty, no kstop.idx, the previous KSTOP.ERR untouched,
# and the kit stopped with every block given back.
source "$KX_GOLDEN_DIR/common.bash"
printf 'demoted in an earlier build\n' >KSTOP.ERR
run() { printf '%s\n' "$@" >step.kx; "$KX" run step.kx; rm step.kx; }

echo "== missing stop-word file"
run 'load kxbuild' 'KxBegin "ix" "missing.txt" false' 'host blocks kxbuild' \
    'KxNext 1 "alpha" false' 'KxBegin "ix" "missing.txt" false'
list_files
cat KSTOP.ERR

echo "== a line of 127 characters"
rm ix.DAT ix.IDX
{ echo fine; printf '%0127d\r\n' 0; echo never; } >long.txt
run 'load kxbuild' 'KxBegin "ix" "long.txt" false' 'host blocks kxbuild'
list_files
cat KSTOP.ERR

echo "== a line of 126 characters and its CR LF is fine"
rm ix.DAT ix.IDX
{ echo fine; printf '%0126d\r\n' 0; } >long.txt
run 'load kxbuild' 'KxBegin "ix" "long.txt" false' 'host blocks kxbuild' 'KxEnd'
list_files

echo "== the stop-word file is a directory"
mkdir stops
run 'load kxbuild' 'KxBegin "ix" "stops" true' 'host blocks kxbuild'
list_files

echo "== KSTOP.ERR cannot be created"
rm -r stops KSTOP.ERR
mkdir KSTOP.ERR
printf 'the\n' >ok.txt
run 'load kxbuild' 'KxBegin "ix" "ok.txt" true' 'host blocks kxbuild'
list_files
