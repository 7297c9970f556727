# --lines-per-page N: a text page also ends after N lines, so that a text
# without form feeds (a man page, a log, a novel) has pages; a form feed
# still ends a page, and one right after a cut adds no empty page. Byte
# offsets in BASE.pages are those of the pages in the file.
source "$KX_GOLDEN_DIR/lib.bash"

seq 1 10 | sed 's/^/line /' >ten.txt
kx build ten ten.txt --lines-per-page 4
show_pages ten.pages
kx find ten 'line 10 &' --titles
while IFS=$'\t' read -r kind page doc n offset length title; do
  [ "$kind" = page ] && printf '%s: ' "$page" && tail -c +$((offset + 1)) ten.txt | head -c "$length" | tr '\n' '|' && echo
done <ten.pages

echo "== form feeds and cuts together"
# a1 a2 (a form feed) | b1 b2 (cut) | b3 c1 (cut), each cut followed by a form feed
printf 'a1\na2\fb1\nb2\n\fb3\nc1\n\f\n' >mixed.txt
kx build mixed mixed.txt --lines-per-page 2
show_pages mixed.pages | grep '^page'

echo "== bad counts"
kx build bad ten.txt --lines-per-page 0
kx build bad ten.txt --lines-per-page x
ls bad.* 2>&1
