# An index idx (CAT on pages 1 2 3), a data file only.DAT without its word
# index, and no page sets.
"$KX" run - >/dev/null <<'KX'
load kxbuild
KxBegin "idx" "/dev/null" false
KxNext 1 "cat" false
KxNext 2 "cat" false
KxNext 3 "cat" false
KxEnd
unload kxbuild
KX
cp idx.DAT only.DAT
