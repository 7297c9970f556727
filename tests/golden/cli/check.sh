# kx check: a sound base, one file, a damaged file and a missing one.
source "$KX_GOLDEN_DIR/lib.bash"

printf 'alpha beta\fbeta gamma' >doc.txt
"$KX" build idx doc.txt >/dev/null

kx check idx
kx check idx.IDX
kx check idx.DAT

echo "== damage"
cp idx.IDX saved.IDX
# A key count in the header that the tree does not hold.
printf '\011' | dd of=idx.IDX bs=1 seek=20 conv=notrunc status=none
kx check idx
cp saved.IDX idx.IDX
kx check nosuch

echo "== bad usage"
kx check
kx check idx other
