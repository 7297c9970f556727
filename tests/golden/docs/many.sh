# Several documents in one base: each page keeps its document and its page
# inside it, --titles names them, and the summary counts pages per document.
source "$KX_GOLDEN_DIR/lib.bash"
make_pdfs
printf 'Alpha one\nfox\fAlpha two\fAlpha three\nfox zebra\n' >a.txt
printf 'Beta one\nzebra\n' >b.txt
mkdir sub && printf 'Gamma one\fGamma two fox\f' >sub/c.txt

kx build lib a.txt book.pdf b.txt sub/c.txt scan.pdf
show_pages lib.pages
kx find lib fox
kx find lib fox --titles
kx find lib 'zebra alpha ~' --titles
kx find lib 'gamma... scanned |' --titles
kx find lib zebra --json --titles

echo "== a document name with a line end and a tab in it stays on its page's line"
cp b.txt "$(printf 'two\nlines\t.txt')"
kx build odd a.txt "$(printf 'two\nlines\t.txt')" | head -3
kx find odd zebra --titles
kx find odd zebra --context

echo "== a base of one document keeps the numbers of its pages"
kx build one a.txt
kx find one fox --titles

echo "== more than twenty documents"
for i in $(seq 1 23); do printf 'doc %d\fpage two of %d\n' $i $i >d$i.txt; done
"$KX" build twenty d?.txt d??.txt | sed -n '1,2p;21,23p'
kx find twenty 'page 23 &' --titles
