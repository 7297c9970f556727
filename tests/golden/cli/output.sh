# The forms of a kx find answer, the same for every kind of query, and its
# exit status as grep's: 0 pages found, 1 none, 2 a failure or bad usage.
# --json is read back with jq.
source "$KX_GOLDEN_DIR/lib.bash"

# CAT on 1 2 3, DOG on 2 3 4; titles with a quote, a backslash and a
# Latin-1 byte.
printf 'one "cat"\ncat\fTwo \\ cat\ncat dog\fCaf\xe9\ncat dog\ffour\ndog' >doc.txt
"$KX" build idx doc.txt >/dev/null

echo "== one line of pages, whatever the kind of query"
for q in cat 'cat dog' 'cat dog &' 'cat OR dog' 'cat*' '(cat OR dog) (cat OR four)' fish; do
  printf '%-28s' "$q"
  kx find idx "$q" | tr '\n' '/'
  echo
done

echo "== --titles, --count"
kx find idx 'dog' --titles
kx find idx 'fish' --titles
kx find idx 'cat dog' --count
kx find idx 'fish' --count

echo "== --raw: the module's text byte for byte"
for q in cat 'cat dog' fish; do
  "$KX" find idx "$q" --raw | od -An -c
  echo "[exit ${PIPESTATUS[0]}]"
done
kx find idx '(cat OR dog) (cat OR four)' --raw

echo "== --json, read back"
json() {
  "$KX" find idx "$@" --json >out.json
  echo "[exit $?]"
  jq -c . out.json
}
json 'cat dog'
json 'cat' --titles
jq -r '.titles[]' out.json
json $'cat\t"dog"'
json '(cat OR dog) (cat OR four)'
json fish --titles
json 'c++' 2>&1

echo "== --explain runs nothing"
kx find nosuch 'cat dog ~ four |' --explain
kx find nosuch '(cat OR dog) NOT four' --explain

echo "== bad usage"
kx find idx ''
kx find idx '   '
kx find idx cat --count --json
kx find idx cat --titles --raw
