# kx dump: the words in key order; an existing output is kept unless
# --overwrite; a missing index.
source "$KX_GOLDEN_DIR/lib.bash"

printf 'The cat\fa Cat sat\fabc ab b ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789' >doc.txt
printf 'the\n' >stop.txt
"$KX" build idx doc.txt --stop stop.txt >/dev/null

kx dump idx words.txt
cat words.txt

echo "== the output exists"
echo keep >out.txt
kx dump idx out.txt
cat out.txt
kx dump idx out.txt --overwrite
cmp words.txt out.txt && echo same

echo "== errors"
kx dump nosuch out.txt --overwrite
cat out.txt | head -1
kx dump idx nodir/out.txt
kx dump idx
kx dump idx ''
