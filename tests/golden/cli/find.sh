# kx find: each kind of query, titles, and the errors a user meets, each
# with its exit status (as grep's: 0 pages found, 1 none, 2 trouble).
source "$KX_GOLDEN_DIR/lib.bash"

# CAT on 1 2 3, DOG on 2 3 4 5, BIRD on 3 5, CATALOG on 6.
printf 'one\ncat\fTwo\ncat dog\fthree\ncat dog bird\ffour\ndog\ffive\ndog bird\fsix\ncatalog' >doc.txt
"$KX" build idx doc.txt >/dev/null

echo "== queries"
kx find idx cat
kx find idx 'CAT dog &'
kx find idx 'cat bird |'
kx find idx 'dog cat ~'
kx find idx 'cat...'
kx find idx 'cat...  dog ~  bird |'
kx find idx fish
kx find idx ''
kx find idx 'cat dog &' --titles
kx find idx fish --titles

echo "== titles when BASE.pages is gone"
mv idx.pages saved.pages
kx find idx bird --titles
mv saved.pages idx.pages

echo "== postfix queries the module refuses"
kx find idx 'cat dog bird &'
kx find idx 'cat & dog &'
kx find idx '... cat &'
kx find idx "cat $(printf 'w%d & ' $(seq 20))"

echo "== the index is missing or broken"
kx find nosuch cat
mv idx.IDX idx.keep
kx find idx cat
mv idx.keep idx.IDX
cp idx.DAT broken.DAT
cp idx.IDX broken.IDX
printf '\377' | dd of=broken.DAT bs=1 seek=16 conv=notrunc status=none
kx find broken cat
kx find nosuch cat

echo "== page sets here are not the query's: damaged ones do no harm"
printf 'junk' >kbool2.idx
kx find idx 'cat dog &'

echo "== Escape (what Ctrl-C becomes) during a query; the next query is whole"
kx find idx 'cat dog & bird |' --test-escape-after 3
kx find idx 'cat dog & bird |'

echo "== bad usage"
kx find idx
kx find idx cat dog '&'
kx find idx cat --frobnicate

echo "== an answer too long for one result: the hint in the query's own language"
for i in $(seq 1 3000); do printf 'w%d\f' "$i"; done >long.txt
"$KX" build long long.txt >/dev/null
kx find long 'w*'
kx find long 'w... zz |'

echo "== kx find BASE QUERY answers as it does with the command line parser set up"
cp idx.DAT find.DAT
cp idx.IDX find.IDX
for args in 'idx|cat' 'idx|cat dog &' 'idx|fish' 'idx|' 'idx| ' 'nosuch|cat' 'idx|cat &' \
            'find|cat' 'idx|find' '.|dog' 'idx/|cat' 'idx|cat=1' 'idx.DAT|cat'; do
  base=${args%%|*}
  query=${args#*|}
  plain=$("$KX" find "$base" "$query" 2>&1; echo "[exit $?]")
  parsed=$("$KX" find -- "$base" "$query" 2>&1; echo "[exit $?]")
  if [ "$plain" = "$parsed" ]; then
    echo "same: '$base' '$query' $(tail -1 <<<"$plain")"
  else
    printf 'DIFFERENT: %s %s\n%s\n%s\n' "$base" "$query" "$plain" "$parsed"
  fi
done
