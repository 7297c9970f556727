# A PDF that cannot be read (damaged beyond reading, locked by a password)
# is refused before the build begins, naming the file: an index that exists
# stays as it was, with --replace too. A PDF damaged in one page is read as
# far as it goes, and kx says so.
source "$KX_GOLDEN_DIR/lib.bash"
make_pdfs
printf 'first page\fsecond page fox\n' >a.txt
"$KX" build idx a.txt >/dev/null
mkdir keep && cp idx.DAT idx.IDX idx.pages keep/

for pdf in damaged.pdf encrypted.pdf; do
  echo "== $pdf"
  kx build idx $pdf
  kx build idx a.txt $pdf --replace
  cmp idx.DAT keep/idx.DAT && cmp idx.IDX keep/idx.IDX && cmp idx.pages keep/idx.pages && echo "index untouched"
  kx build new $pdf
  ls new.* 2>&1
done

echo "== not even the PDF header"
printf '%%PDF-' >empty.pdf
kx build idx empty.pdf --replace
cmp idx.DAT keep/idx.DAT && echo "index untouched"

echo "== a page's text damaged"
at=$(grep -abo '^stream$' book.pdf | head -1 | cut -d: -f1)
cp book.pdf page1.pdf
printf 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' | dd of=page1.pdf bs=1 seek=$((at + 20)) conv=notrunc status=none
kx build part page1.pdf | sed 's/read as far as it goes (.*)$/read as far as it goes (...)/'
kx find part fox --titles
