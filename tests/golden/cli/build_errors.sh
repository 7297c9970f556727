# kx build when something is wrong: a module's '#' text and what to do about
# it, status 1; bad usage, status 2. A refused build leaves what was there.
source "$KX_GOLDEN_DIR/lib.bash"

printf 'alpha beta\fgamma' >doc.txt
kx build idx doc.txt >/dev/null

echo "== the index exists"
kx build idx doc.txt
kx find idx gamma

echo "== the stop-word file is missing: no empty index is left to block the next try"
kx build other doc.txt --stop nosuch.txt
ls other.* 2>&1
: >empty.txt
kx build other doc.txt --stop empty.txt | head -1

echo "== only the key index is left from another index"
cp idx.IDX stray.IDX
kx build stray doc.txt
ls stray.*

echo "== base names that name no index: refused, status 2, nothing written"
for name in "" . .. / dir/ dir/. dir/..; do kx build "$name" doc.txt; done
ls -a | grep -c '^\.*DAT$'

echo "== a document that is missing or not a file: nothing is created or replaced"
kx build idx doc.txt nosuch.txt --replace
kx build fresh /
ls fresh.* 2>&1
kx find idx gamma

echo "== a word of 127 characters ends its page; the build goes on"
printf 'before %0127d after\fnext page' 0 >long.txt
kx build long long.txt
kx find long 'before after | next |'

echo "== bad usage"
kx build
kx build idx
kx build idx doc.txt --stop
kx build idx doc.txt --frobnicate
