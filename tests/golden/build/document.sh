# A real document of six pages, fetched page by page from files by the host,
# with the English stop-word list; the index passes the checker and answers
# queries.
source "$KX_GOLDEN_DIR/common.bash"
cp "$KX_GOLDEN_DIR/../../../data/stop-en.txt" stop.txt
awk 'BEGIN { RS = "\f" } { printf "%s", $0 > ("page" NR ".txt") }' doc.txt
{
  echo 'load kxbuild'
  echo 'KxBegin "ix" "stop.txt" false'
  for f in page*.txt; do n=${f#page}; echo "KxNext ${n%.txt} \"$f\" true"; done
  echo 'KxEnd'
  echo 'host blocks kxbuild'
  echo 'load kxlook'
  echo 'host make-sets'
  for q in lamp LOG fog keeper the "lamp fog &" "lens storm |" "log fog ~" "1890" "oil..."; do
    echo "KxLookupPg \"ix\" \"$q\""
  done
} >build.kx
"$KX" run build.kx
"$KX" check ix
echo "check exit $?"
