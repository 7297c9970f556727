# A PDF is indexed page by page: page N of the file is page N of the index,
# with its text in reading order and its label in the title; a document is a
# PDF by its content, whatever its name; a page without text is named.
source "$KX_GOLDEN_DIR/lib.bash"
make_pdfs

echo "== three pages, labels i, ii and 1"
kx build book book.pdf
show_pages book.pages
kx find book zebra
kx find book fox --titles
kx find book 'preface chapter |' --titles
kx find book ciceron --titles

echo "== by content, not by name"
cp book.pdf book.data
printf 'A text that only calls itself a PDF\nfox\n' >notes.pdf
kx build named book.data notes.pdf
show_pages named.pages
kx find named fox --titles

echo "== standard input"
kx build piped - <book.pdf
cat book.pdf | kx build piped - --replace
kx find piped 'zebra fox &' --titles

echo "== a page with a drawing only"
kx build scan scan.pdf
show_pages scan.pages
kx find scan 'scanned'
