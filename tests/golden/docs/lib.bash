# Shared by the document tests: the helpers of the kx tests, and small PDFs
# made at test time with groff (text set in pages of 4 by 4 inches, without
# ligatures so that "fi" stays two letters) and qpdf.
source "$KX_GOLDEN_DIR/../cli/lib.bash"

# pdf_of NAME: the groff text on standard input as NAME.pdf.
pdf_of() {
  { printf '.pl 4i\n.ll 3.5i\n.lg 0\n.nf\n'; cat; } | groff -Tpdf -P-p4i,4i 2>/dev/null >"$1"
}

# label_pdf IN OUT NUMS: OUT is IN with the page labels NUMS (the entries of
# a /PageLabels number tree, as in "0 << /S /r >> 2 << /S /D >>").
label_pdf() {
  qpdf --qdf --object-streams=disable "$1" "$1.qdf"
  sed "s|^  /Type /Catalog\$|  /Type /Catalog\n  /PageLabels << /Nums [ $3 ] >>|" "$1.qdf" >"$1.labelled"
  fix-qdf "$1.labelled" >"$2"
  rm -f "$1.qdf" "$1.labelled"
}

# make_pdfs: book.pdf (3 pages, labels i, ii, 1), scan.pdf (a page of text
# and a page with a drawing only), encrypted.pdf (book.pdf behind a
# password) and damaged.pdf (the first 600 bytes of book.pdf).
make_pdfs() {
  pdf_of book.raw <<'TEXT'
Preface
This book tells of the fox.
Read it slowly.
.bp
Contents
The zebra is on this page only.
Cic\['e]ron is quoted here, and CICERON too.
The fox again.
.bp
Chapter One
The fox and the hound.
Nothing else here.
A second fox line.
A third FOX line.
A fourth fox line.
TEXT
  label_pdf book.raw book.pdf '0 << /S /r >> 2 << /S /D >>'
  rm -f book.raw
  pdf_of scan.pdf <<'TEXT'
Scanned report
.bp
.sp 1i
\D'l 1i 0'
\D'l 0 1i'
TEXT
  qpdf --encrypt secret owner 256 -- book.pdf encrypted.pdf
  head -c 600 book.pdf >damaged.pdf
}
