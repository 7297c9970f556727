# kx build on a document of thousands of pages: it finishes, words on too
# many pages become stop words (listed from KSTOP.ERR), and on a terminal it
# shows its progress.
source "$KX_GOLDEN_DIR/lib.bash"

# Page N reads "Page N", then "common wN", and "even" on even pages.
awk 'BEGIN { for (i = 1; i <= 5000; i++) {
  if (i > 1) printf "\f"
  printf "Page %d\ncommon w%d%s\n", i, i, i % 2 ? "" : " even" } }' >many.txt

kx build many many.txt
cat KSTOP.ERR
wc -l <many.pages
tail -2 many.pages
kx find many 'w4999 w5000 |' --titles
kx find many 'common'
kx find many 'w10... 100... &'
kx find many '4999 5000 |'
"$KX" check many | tail -1

echo "== on a terminal: a progress line that reaches the total"
script -qec "$KX build many many.txt --replace" /dev/null >typescript.txt
echo "[exit $?]"
tr '\r' '\n' <typescript.txt | grep -c '^kx build: .*/5,000 pages (.*%), .* pages/s, .* left' | sed 's/^[1-9][0-9]*$/some lines/'
tr '\r' '\n' <typescript.txt | grep -o 'kx build: 5,000/5,000 pages (100%)' | head -1
