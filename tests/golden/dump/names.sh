# The key-file name buffer holds a base of up to 31 characters: such a base
# is dumped, a longer one refused without touching any file.
source "$KX_GOLDEN_DIR/common.bash"
build_ix
b31=b234567890123456789012345678901
cp ix.IDX $b31.IDX
cp ix.IDX ${b31}2.IDX
printf 'old\n' >keep.txt
run 'load kxdump' "KxDumpData \"$b31\" \"w31.txt\" false" \
    "KxDumpData \"${b31}2\" \"w32.txt\" false" "KxDumpData \"${b31}2\" \"keep.txt\" true"
cat w31.txt
list_files
"$KX" check b234567890123456789012345678901.IDX
