# What a command writes on standard output and cannot (a full disk, a reader
# gone) is a failure with a message: exit 2 for kx find, 1 for the others.
source "$KX_GOLDEN_DIR/lib.bash"
printf 'alpha beta\fgamma alpha\n' >doc.txt
lost() {
  "$KX" "$@" 2>&1 >/dev/full
  echo "[exit $?]"
}
lost build b doc.txt
"$KX" check b | tail -1
while read -r args; do
  echo "== kx $args"
  # shellcheck disable=SC2086
  lost $args
done <<'CASES'
find b alpha
find b zzz
find b alpha --titles
find b alpha --json
find b alpha --count
find b alpha --context
find . alpha
dump b -
check b
--version
find --help
CASES

echo "== a pipe whose reader has gone"
mkfifo pipe
exec 6<>pipe 7>pipe
exec 6<&-
"$KX" find b alpha --titles >&7 2>find.err
echo "[exit $?]"
exec 7>&-
cat find.err
