# An index idx (CAT on page 1, DOG on page 2) and damaged copies of it:
#   garbage  a word index of seven bytes of text
#   dirty    a data file whose update flag says it was never closed
#   zero     CAT's record (piece header at 256) with stored length 0
#   long     CAT's record claiming 10,241 data bytes in its 32-byte piece
"$KX" run - >/dev/null <<'KX'
host make-sets
load kxbuild
KxBegin "idx" "/dev/null" false
KxNext 1 "cat" false
KxNext 2 "dog" false
KxEnd
unload kxbuild
KX
patch() {  # file offset bytes...
  local file=$1 offset=$2
  shift 2
  printf "$(printf '\\x%s' "$@")" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}
for v in garbage dirty zero long; do cp idx.DAT $v.DAT; cp idx.IDX $v.IDX; done
printf 'garbage' >garbage.IDX
patch dirty.DAT 16 ff
patch zero.DAT 260 00 00
patch long.DAT 260 01 28
