# An index idx (CAT on 1 2 3, DOG on 2 3 4), page set 1 but no page set 2.
"$KX" run - >/dev/null <<'KX'
host make-sets
load kxbuild
KxBegin "idx" "/dev/null" false
KxNext 1 "cat" false
KxNext 2 "cat dog" false
KxNext 3 "cat dog" false
KxNext 4 "dog" false
KxEnd
unload kxbuild
KX
rm kbool2.idx
