# kx find DIR QUERY: every base in the directory answers, each hit printed
# with its base; each answer is the one kx find BASE QUERY gives. A base
# that fails is named and the others still answer.
source "$KX_GOLDEN_DIR/lib.bash"
make_pdfs
printf 'Alpha one\nfox\fAlpha two\fAlpha three\nfox zebra\n' >a.txt
mkdir shelf work
export TMPDIR=$PWD/work
(
  cd shelf
  "$KX" build book ../book.pdf >/dev/null
  "$KX" build alpha ../a.txt >/dev/null
  "$KX" build both ../a.txt ../book.pdf >/dev/null
  printf 'nothing here\n' >n.txt && "$KX" build none n.txt >/dev/null
  rm -f kbool1.idx kbool2.idx KSTOP.ERR
)

echo "== answers, titles and lines"
kx find shelf fox
kx find shelf zebra --titles
kx find shelf/ 'cic...' --context
kx find shelf 'zebra OR ciceron' --count
kx find shelf 'alpha AND fox' --json
echo "== each answer is the base's own"
for q in fox 'fox zebra ~' 'alpha fox & zebra |' 'c...' '(fox OR zebra) AND NOT alpha'; do
  for base in alpha book both none; do
    [ "$("$KX" find shelf/$base "$q" 2>&1)" = "$("$KX" find shelf "$q" | sed -n "s|^shelf/$base: ||p")" ] ||
      echo "differs: $base '$q'"
  done
done
echo "== a query no base can read; a base that fails"
kx find shelf 'fox &'
kx find shelf 'fox' --raw
head -c 100 shelf/book.IDX >cut && cp cut shelf/book.IDX
kx find shelf zebra
kx find shelf zebra --count
kx find shelf zebra --json
echo "== a directory without bases; a base beside a directory of its name"
kx find work fox
cp shelf/alpha.DAT shelf.DAT && cp shelf/alpha.IDX shelf.IDX && cp shelf/alpha.pages shelf.pages
kx find shelf zebra --titles
echo "== no scratch directory is left (the user's kx directory is empty)"
ls work | sed "s/^kx-$(id -u)\$/kx-UID/"
ls "work/kx-$(id -u)"
