# kx build folds text before kxbuild sees it and kx find folds query words
# the same way: accents, case and scripts do not matter, control bytes never
# end up in a word; --bytes gives the module's own words; titles keep the
# original text; BASE.info keeps the folding mode and the stop words.
source "$KX_GOLDEN_DIR/lib.bash"

# Page 1 UTF-8 with accents, page 2 Latin-1 (not UTF-8), page 3 Greek and
# Cyrillic, page 4 a man page kept with its formatting bytes, page 5 a
# decomposed accent, a ligature and a bullet.
{
  printf 'Cic\xc3\xa9ron et les mati\xc3\xa8res\nStra\xc3\x9fe\f'
  printf 'Caf\xe9 na\xefve CIC\xc9RON\f'
  printf '\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 \xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0\f'
  printf 'NAME\n  B\bBO\bOL\bLD\x1b[1m PWNED\x07\x1b[0m\x01end\x7fx\f'
  printf 'Cice\xcc\x81ron \xef\xac\x81ne \xe2\x80\xa2 x\n'
} >doc.txt
printf 'les\nEt\n\xc3\xa9t\xc3\xa9\n' >stop.txt

echo "== folded"
kx build idx doc.txt --stop stop.txt
cat idx.info
kx dump idx -
echo "== titles keep the text as it was"
grep -a '^page' idx.pages | cut -f7 | od -c | sed -n 1,3p
echo "== every spelling finds the same pages"
for q in ciceron Cic$'\xc3\xa9'ron CIC$'\xc3\x89'RON Cice$'\xcc\x81'ron cic$'\xe9'ron \
  strasse Stra$'\xc3\x9f'e mati$'\xc3\xa8'res cafe caf$'\xc3\xa9' NA$'\xc3\x8f'VE athena \
  $'\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1' MOSKVA $'\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0' \
  pwned fine; do
  printf '%s: ' "$q" | od -An -c | tr -s ' ' | tr -d '\n'
  kx find idx "$q" | tr '\n' ' '
  echo
done

echo "== --bytes: the module's own words, control bytes and all"
kx build raw doc.txt --bytes
cat raw.info
"$KX" dump raw - | od -An -c | sed 's/  */ /g'
kx find raw ciceron
kx find raw Cic$'\xc3\xa9'ron
cmp idx.pages raw.pages && echo "same titles"
