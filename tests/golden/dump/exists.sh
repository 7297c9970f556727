# An existing output file: refused and left as it was without the overwrite
# flag, replaced with it. A missing or refused key file touches no output
# file; an output file that cannot be opened gives the system error.
source "$KX_GOLDEN_DIR/common.bash"
build_ix
printf 'old\n' >out.txt

echo "== overwrite false, then 0: refused, the old file stays"
run 'load kxdump' 'KxDumpData "ix" "out.txt" false' 'KxDumpData "ix" "out.txt" 0'
cat out.txt

echo "== overwrite true: replaced"
run 'load kxdump' 'KxDumpData "ix" "out.txt" true'
cat out.txt

echo "== no key file: nothing created, nothing deleted even with overwrite"
run 'load kxdump' 'KxDumpData "nosuch" "new.txt" false' 'KxDumpData "nosuch" "out.txt" true' \
    'host blocks kxdump'
list_files

echo "== a key file not closed properly is refused the same way"
cp ix.IDX open.IDX
printf '\xff' | dd of=open.IDX bs=1 seek=16 conv=notrunc status=none
run 'load kxdump' 'KxDumpData "open" "out.txt" true'
cat out.txt

echo "== an output path that cannot be opened"
run 'load kxdump' 'KxDumpData "ix" "nodir/out.txt" false' 'KxDumpData "ix" "" true'
"$KX" check open.IDX
echo "kx check: exit $?"
"$KX" check ix
