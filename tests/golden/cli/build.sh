# kx build: pages split at form feeds and numbered across the documents,
# titles in BASE.pages, the summary, stop words, standard input.
source "$KX_GOLDEN_DIR/lib.bash"

printf 'Chapter One\nThe cat sat on the mat.\fChapter Two\n\n  A dog and a cat.\f' >a.txt
printf '\n\n   Chapter Three  \nThe dog barked at the catalogs.\f\fLast one: cat\n' >b.txt
printf 'the\nOn\nat\n' >stop.txt

echo "== two documents, a stop list"
kx build idx a.txt b.txt --stop stop.txt
show_pages idx.pages
kx find idx cat
kx find idx 'cat...' --titles
# Stop words and one-letter words are not indexed.
kx find idx 'the on | at | a |'
# No kstop.idx is left behind; KSTOP.ERR is, empty.
ls
wc -c <KSTOP.ERR

echo "== no --stop: nothing is a stop word"
kx build plain a.txt
kx find plain the

echo "== standard input, with --replace over the index just made"
printf 'zebra\fyak\fzebra yak' | kx build idx - --replace
kx find idx 'zebra yak &' --titles
kx find idx cat

echo "== an empty document makes an empty index"
: >empty.txt
kx build none empty.txt
show_pages none.pages
kx find none cat
kx check none

echo "== a NUL byte inside a page separates words instead of ending the page"
printf 'alpha\0beta\fgamma' >nul.txt
kx build nul nul.txt | head -1
kx find nul 'beta gamma |'
