# An existing index is refused without the replace flag and replaced with it;
# only the data file is looked at, and what each failure leaves on disk.
source "$KX_GOLDEN_DIR/common.bash"
printf 'the\n' >stop.txt
run() { printf '%s\n' "$@" >step.kx; "$KX" run step.kx; rm step.kx; }

echo "== a first build"
run 'load kxbuild' 'KxBegin "ix" "stop.txt" false' 'KxNext 1 "the alpha beta" false' \
    'KxEnd' 'KxEnd'
list_files

echo "== refused: nothing touched, the next page and KxEnd repeat the failure"
cp ix.DAT before.DAT
cp ix.IDX before.IDX
run 'load kxbuild' 'KxBegin "ix" "stop.txt" false' 'host blocks kxbuild' \
    'KxNext 2 "gamma" false' 'KxEnd' 'host blocks kxbuild'
cmp ix.DAT before.DAT && cmp ix.IDX before.IDX && echo "index unchanged"
rm before.DAT before.IDX
list_files

echo "== replaced: an empty index"
run 'load kxbuild' 'KxBegin "ix" "stop.txt" true' 'KxEnd' 'host blocks kxbuild'
list_files

echo "== only the key index exists: the data file is made, creidx fails"
rm ix.DAT
printf 'not an index' >ix.IDX
run 'load kxbuild' 'KxBegin "ix" "stop.txt" false' 'host blocks kxbuild' 'KxNext 1 "alpha" false'
list_files
cat ix.IDX; echo

echo "== and now the data file is there"
run 'load kxbuild' 'KxBegin "ix" "stop.txt" false'
