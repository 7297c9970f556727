# --context [N]: under each page found, the lines of that page that hold a
# query word (folded as the index folds words), up to N a page (3 when N is
# left out), read from the document at query time; matched words marked with
# --color=always. A document that changed or is gone since the build is
# named once and its pages show their titles only.
source "$KX_GOLDEN_DIR/lib.bash"
make_pdfs
printf 'Alpha one\nthe fox\fAlpha two\fAlpha three\nno animal here\nfox zebra\n' >a.txt
kx build lib a.txt book.pdf >/dev/null

echo "== up to three lines a page, from a text and a PDF"
kx find lib fox --context
echo "== one line a page; accents and case do not matter"
kx find lib 'ciceron fox |' --context 1
echo "== the words of every operand, prefixes too"
kx find lib 'zeb... alpha &' --context
kx find lib 'fox zebra ~' --context 5
echo "== marks"
kx find lib 'cic... fox &' --context --color=always | cat -v
kx find lib zebra --context --color=never | cat -v

echo "== a changed document, then a document gone"
printf 'more\n' >>a.txt
kx find lib 'fox zebra |' --context
rm a.txt
kx find lib fox --context 1 | sed "s|$PWD/|./|"

echo "== a base built from standard input"
kx build piped - <book.pdf >/dev/null
kx find piped zebra --context
echo "== a BASE.pages of the first form"
printf 'fox\fzebra fox\n' >old.txt
kx build old old.txt >/dev/null
printf '1 fox\n2 zebra fox\n' >old.pages
kx find old fox --context

echo "== a BASE.pages whose pages do not fit the document"
printf 'fox one\ffox two\n' >fit.txt
kx build fit fit.txt >/dev/null
cp fit.pages fit.good
for bytes in '0\t999999999999999' '4000000000\t8' '-9\t4' '9\t9223372036854775807'; do
  sed "s/^\(page\t1\t1\t1\t\)[-0-9]*\t[0-9]*/\1$bytes/" fit.good >fit.pages
  kx find fit fox --context
done
echo "== bad counts"
kx find lib fox --context 0
kx find lib fox --color=sometimes
