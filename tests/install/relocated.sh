# Installs the build into a scratch prefix, checks the files it holds, moves
# the prefix elsewhere and runs the installed kx from another directory with
# no environment but PATH: build (with the shipped stop list by its language,
# and of a PDF), find, dump, check and a script that loads an image. The index
# must be the one the build tree's kx makes from the same list. man finds the
# page and the completion completes from the moved tree.
# Usage: relocated.sh BINARY_DIR VERSION
set -euo pipefail
bin=$(cd "$1" && pwd)
version=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$bin" --prefix "$scratch/first" >/dev/null

# Exactly these files, and the test image and test programs not among them.
expected="bin/kx
lib/kx/kx-fold.so
lib/kx/kx-pdf.so
lib/kx/kxbuild
lib/kx/kxdump
lib/kx/kxlook
share/bash-completion/completions/kx
share/kx/stop-en.txt
share/man/man1/kx.1"
actual=$(cd "$scratch/first" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expected=$(LC_ALL=C sort <<<"$expected")
[ "$actual" = "$expected" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"

mv "$scratch/first" "$scratch/moved"
prefix=$scratch/moved
mkdir "$scratch/work"
cd "$scratch/work"
run() { env -i PATH=/usr/bin:/bin "$prefix/bin/kx" "$@"; }

[ "$(run --version)" = "kx $version" ] || fail "kx --version: $(run --version)"

printf 'In the beginning the cat sat.\fThe dog and the cat.\fA mouse of the field.' >doc.txt
run build idx doc.txt --stop en >build.txt || fail "kx build: $(cat build.txt)"
grep -q '^idx: 3 pages indexed' build.txt || fail "kx build summary: $(cat build.txt)"
[ "$(run find idx cat)" = "1 2" ] || fail "kx find cat: $(run find idx cat)"
[ "$(run find idx 'cat dog &')" = "2" ] || fail "kx find 'cat dog &': $(run find idx 'cat dog &')"
[ -z "$(run find idx the)" ] || fail "THE is on the shipped stop list: $(run find idx the)"
run dump idx words.txt >/dev/null || fail "kx dump"
[ "$(tr '\n' ' ' <words.txt)" = "BEGINNING CAT DOG FIELD MOUSE SAT " ] ||
  fail "kx dump words: $(cat words.txt)"
run check idx >check.txt || fail "kx check: $(cat check.txt)"
grep -q '^idx: sound' check.txt || fail "kx check: $(cat check.txt)"
# A PDF, read by the installed PDF reader plugin.
printf 'First page\n.bp\nThe zebra page.\n' | groff -Tpdf 2>/dev/null >doc.pdf
run build pdf doc.pdf >pdf.txt || fail "kx build of a PDF: $(cat pdf.txt)"
[ "$(run find pdf zebra)" = "2" ] || fail "kx find zebra in the PDF: $(run find pdf zebra)"
[ "$(run find pdf zebra --context 1 | tail -1)" = "    The zebra page." ] ||
  fail "kx find --context in the PDF: $(run find pdf zebra --context 1)"
# Without the plugin, texts are built and queried as before; a PDF is refused
# before anything is made, naming the plugin and where kx looks for it.
mv "$prefix/lib/kx/kx-pdf.so" "$scratch/kx-pdf.so"
run build nopdf doc.txt >/dev/null || fail "kx build of a text without the PDF plugin"
[ "$(run find nopdf cat)" = "1 2" ] || fail "kx find without the PDF plugin: $(run find nopdf cat)"
if run build nopdf2 doc.pdf >nopdf.txt 2>&1; then fail "a PDF built without the PDF plugin"; fi
grep -qxF "kx build: doc.pdf: a PDF, and kx's plugin kx-pdf.so is missing: kx looks for it in $prefix/bin and $prefix/lib/kx" nopdf.txt ||
  fail "kx build of a PDF without the plugin: $(cat nopdf.txt)"
[ ! -e nopdf2.DAT ] || fail "a refused PDF build made nopdf2.DAT"
# The index of the PDF still answers; its lines need the reader.
context=$(run find pdf zebra --context 1 2>&1) || fail "kx find --context without the plugin: $context"
grep -qxF "kx find: doc.pdf: a PDF, and kx's plugin kx-pdf.so is missing: kx looks for it in $prefix/bin and $prefix/lib/kx; titles only" <<<"$context" ||
  fail "kx find --context without the plugin: $context"
# A plugin that is there but does not load says why.
echo 'not a shared object' >"$prefix/lib/kx/kx-pdf.so"
if run build nopdf2 doc.pdf >nopdf.txt 2>&1; then fail "a PDF built with a broken plugin"; fi
grep -q "^kx build: doc.pdf: a PDF, and kx's plugin kx-pdf.so cannot be loaded: $prefix/lib/kx/kx-pdf.so: ..*$" nopdf.txt ||
  fail "kx build of a PDF with a broken plugin: $(cat nopdf.txt)"
mv "$scratch/kx-pdf.so" "$prefix/lib/kx/kx-pdf.so"
# Text that is not plain ASCII is folded by the installed folding plugin;
# without it, plain ASCII is built and queried as before and other text is
# refused, naming the plugin.
printf 'Cic\xc3\xa9ron \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1\fplain cat' >accents.txt
run build accents accents.txt >/dev/null || fail "kx build of accented text"
[ "$(run find accents 'ciceron athena &')" = "1" ] ||
  fail "kx find in accented text: $(run find accents 'ciceron athena &')"
[ "$(run find accents 'CICÉRON')" = "1" ] || fail "kx find CICÉRON: $(run find accents 'CICÉRON')"
mv "$prefix/lib/kx/kx-fold.so" "$scratch/kx-fold.so"
run build nofold doc.txt >/dev/null || fail "kx build of ASCII text without the folding plugin"
[ "$(run find nofold 'cat dog &')" = "2" ] ||
  fail "kx find without the folding plugin: $(run find nofold 'cat dog &')"
if run build nofold2 accents.txt >nofold.txt 2>&1; then fail "accented text built without the plugin"; fi
grep -qF "text folding is not available (kx's plugin kx-fold.so is missing: kx looks for it in $prefix/bin and $prefix/lib/kx)" nofold.txt ||
  fail "kx build of accented text without the plugin: $(cat nofold.txt)"
mv "$scratch/kx-fold.so" "$prefix/lib/kx/kx-fold.so"
out=$(printf 'load kxlook\nunload kxlook\n' | run run -) || fail "kx run load kxlook: $out"

# The same index as the build tree's kx makes from the list's own file.
"$bin/kx" build tree doc.txt --stop "$src/data/stop-en.txt" >/dev/null
cmp idx.DAT tree.DAT && cmp idx.IDX tree.IDX || fail "installed and build-tree indexes differ"

# man finds the page from PATH alone, and the completion, sourced from the
# moved tree, completes.
[ "$(env -i PATH="$prefix/bin:/usr/bin:/bin" man -w kx)" = "$prefix/share/man/man1/kx.1" ] ||
  fail "man -w kx: $(env -i PATH="$prefix/bin:/usr/bin:/bin" man -w kx 2>&1)"
completed=$(bash --norc -c 'source "$1"; COMP_WORDS=(kx bu); COMP_CWORD=1; _kx; echo "${COMPREPLY[*]}"' \
  - "$prefix/share/bash-completion/completions/kx")
[ "$completed" = build ] || fail "the installed completion of 'kx bu': $completed"

# $KX_MODULE_DIR still goes first.
mkdir empty
if env -i PATH=/usr/bin:/bin KX_MODULE_DIR="$PWD/empty" "$prefix/bin/kx" find idx cat \
    >module_dir.txt 2>&1; then
  fail "kx find with an empty KX_MODULE_DIR succeeded"
fi
grep -q "$PWD/empty/kxlook" module_dir.txt || fail "KX_MODULE_DIR not used: $(cat module_dir.txt)"

# A language that is not shipped names the ones that are.
if run build fr doc.txt --stop fr >fr.txt 2>&1; then fail "--stop fr succeeded"; fi
grep -q 'no shipped stop list fr (shipped: en)' fr.txt || fail "--stop fr: $(cat fr.txt)"
echo "installed, moved and used: $(wc -l <<<"$actual") files"
