# A dump opens ix.IDX with mode 6: the header's file_mode word (offset 8)
# becomes 6 and no other byte changes; a second dump changes nothing more.
source "$KX_GOLDEN_DIR/common.bash"
build_ix
cp ix.IDX built.IDX
cp ix.DAT built.DAT
run 'load kxdump' 'KxDumpData "ix" "a.txt" false'
echo "== after one dump (offset+1, old, new in octal)"
cmp -l built.IDX ix.IDX | awk '{ print $1, $2, $3 }'
cmp built.DAT ix.DAT && echo "ix.DAT untouched"
run 'load kxdump' 'KxDumpData "ix" "b.txt" false'
echo "== after two"
cmp -l built.IDX ix.IDX | awk '{ print $1, $2, $3 }'
cmp a.txt b.txt && echo "both dumps identical"
"$KX" check ix
