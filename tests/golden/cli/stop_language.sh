# kx build --stop LANG reads the shipped stop list of that language (in the
# build tree, the source folder data/): the index is the one the list's own
# file gives. A file of that name here wins, with a note; ./NAME is always a
# file; a directory of that name does not hide the list; a language that is
# not shipped is refused before anything is made. --stop none is no stop
# words (./none the file).
source "$KX_GOLDEN_DIR/lib.bash"
data=$(cd "$KX_GOLDEN_DIR/../../../data" && pwd)

printf 'The cat and the dog.\fOf mice and men, the cat.\fA dog.' >doc.txt
echo "== --stop en and --stop data/stop-en.txt give the same index"
kx build byname doc.txt --stop en | head -3
kx build byfile doc.txt --stop "$data/stop-en.txt" | head -1
cmp byname.DAT byfile.DAT && cmp byname.IDX byfile.IDX && echo same
"$KX" dump byname words.txt && cat words.txt

echo "== a file named en here is read instead, with a note"
echo cat >en
kx build mine doc.txt --stop en | sed "s|$data|DATA|"
"$KX" dump mine words.txt --overwrite && cat words.txt
echo "== ./en names the file, without a note"
kx build mine2 doc.txt --stop ./en | head -1
rm en

echo "== a directory named en does not hide the list"
mkdir en
kx build dir doc.txt --stop en | head -1
cmp dir.DAT byname.DAT && echo same
rmdir en

echo "== a language that is not shipped"
kx build fr doc.txt --stop fr
ls fr.* 2>&1

echo "== --stop none: no stop words, even beside a file named none; ./none is the file"
kx build plain doc.txt | head -1
echo cat >none
kx build nostop doc.txt --stop none | head -1
cmp nostop.DAT plain.DAT && cmp nostop.IDX plain.IDX && echo same
kx build nonefile doc.txt --stop ./none | head -1
"$KX" dump nonefile words.txt --overwrite && grep -c CAT words.txt
