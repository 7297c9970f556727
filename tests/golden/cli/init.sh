# kx init: makes empty page sets here, and makes them again over old ones.
source "$KX_GOLDEN_DIR/lib.bash"

kx init
"$KX" check kbool1.idx
"$KX" check kbool2.idx
printf 'junk' >kbool1.idx
kx init
"$KX" check kbool1.idx | tail -1

kx init extra
