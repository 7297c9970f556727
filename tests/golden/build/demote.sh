# A list longer than 10,220 characters demotes its word: key and record go,
# the word joins the stop list for the rest of the build and KSTOP.ERR holds
# it once, as written where its list became too long.
source "$KX_GOLDEN_DIR/common.bash"
: >stop.txt
# Page 1000 and then 1277 pages of 7 digits: 4 + 1277 * 8 = 10,220 characters.
long_list() {
  echo 'load kxbuild'
  echo 'KxBegin "ix" "stop.txt" true'
  echo 'KxNext 1000 "Often" false'
  for ((p = 1000001; p <= 1001277; p++)); do echo "KxNext $p \"Often\" false"; done
}
# Runs of equal lines are counted.
summary() {
  awk 'function flush() { if (n > 1) print n " x " last; else if (n == 1) print last }
       $0 == last { n++; next }
       { flush(); last = $0; n = 1 }
       END { flush() }'
}

echo "== demoted"
{
  long_list
  echo 'KxNext 2000000 "often kept" false'
  echo 'KxNext 2000001 "OftEN kept" false'
  echo 'KxNext 2000002 "often OFTEN kept" false'
  echo 'KxNext 2000003 "new often" false'
  echo 'KxEnd'
  echo 'host blocks kxbuild'
  echo 'load kxlook'
  echo 'host make-sets'
  echo 'KxLookupPg "ix" "often"'
  echo 'KxLookupPg "ix" "new"'
  echo 'KxLookupPg "ix" "kept"'
} >demote.kx
"$KX" run demote.kx | summary
cat KSTOP.ERR
rm demote.kx
ls
"$KX" check ix

echo "== KSTOP.ERR cannot take the line: the word is a stop word all the same"
{
  long_list
  echo 'KxNext 2000000 "often" false'
  echo 'host fail-alloc 0'
  echo 'KxNext 2000001 "often kept" false'
  echo 'host fail-alloc off'
  echo 'KxNext 2000002 "often kept" false'
  echo 'KxEnd'
  echo 'host blocks kxbuild'
  echo 'load kxlook'
  echo 'KxLookupPg "ix" "often"'
} >demote.kx
"$KX" run demote.kx | summary
wc -c <KSTOP.ERR
"$KX" check ix
