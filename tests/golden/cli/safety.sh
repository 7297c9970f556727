# Slips that must never cost an index or write where they should not. Each
# case checks the exit status, that the index is byte for byte what it was
# (cmp against a copy), that kx check finds it sound, and at the end that
# kx left nothing behind in $TMPDIR (its directory there empty).
source "$KX_GOLDEN_DIR/lib.bash"
mkdir tmp
export TMPDIR=$PWD/tmp

printf 'alpha beta\fgamma delta\fepsilon' >doc.txt
"$KX" build b doc.txt >/dev/null
mkdir saved
cp b.DAT b.IDX b.pages b.info saved/
unchanged() {
  for f in b.DAT b.IDX b.pages b.info; do cmp -s "$f" "saved/$f" || echo "$f changed"; done
  "$KX" check b | tail -1
}

echo "== kx dump over one of the index's own files, or what is not a regular file"
: >kstop.idx
ln -s b.IDX link.IDX
ln -s elsewhere.txt dangling.txt
mkfifo fifo.txt
for out in b.IDX b.DAT b.pages b.info KSTOP.ERR kstop.idx link.IDX dangling.txt fifo.txt \
  /dev/stdout .; do
  kx dump b "$out" --overwrite
done
ls -l /dev/stdout | grep -c -- '->'
ls elsewhere.txt 2>&1
unchanged
rm kstop.idx link.IDX dangling.txt fifo.txt

echo "== kx dump to the name of a working file that does not exist yet"
for out in kstop.idx kbool1.idx kbool2.idx KSTOP.ERR ./kbool2.idx; do
  kx dump b "$out"
  ls "$out" 2>&1
done

echo "== kx dump --overwrite keeps the mode, refuses hard links, and a failed dump keeps the old output"
for i in $(seq 1 3000); do printf 'w%d\f' "$i"; done >many.txt
"$KX" build many many.txt >/dev/null
echo "old words" >words.txt
chmod 600 words.txt
kx dump b words.txt --overwrite
stat -c '%a' words.txt
ln words.txt words.link
kx dump b words.txt --overwrite
cat words.link
rm words.link
(umask 027; kx dump b new-words.txt; stat -c '%a' new-words.txt)
echo "old words" >words.txt
(ulimit -f 8; kx dump many words.txt --overwrite)
cat words.txt
ls -A | grep -c 'kx-' 
rm -f many.* words.txt new-words.txt

echo "== a stop-word file that cannot be read, with --replace"
kx build b doc.txt --stop /nonexistent --replace
mkdir stopdir
kx build b doc.txt --stop stopdir --replace
unchanged

echo "== a build that KxBegin refuses, with --replace: the files there stay"
printf 'the\n%0130d\n' 0 >longline.txt
kx build b doc.txt --stop longline.txt --replace
unchanged
find . -maxdepth 1 -name '.kx-*' | wc -l

echo "== planted links are replaced, never written through"
echo "precious" >target.txt
rm -f KSTOP.ERR
ln -s target.txt KSTOP.ERR
kx build b doc.txt --replace | head -1
cat target.txt
[ -L KSTOP.ERR ] && echo "KSTOP.ERR is still a link" || echo "KSTOP.ERR is a file"
cp b.DAT b.IDX b.pages b.info saved/

echo "== KSTOP.ERR that is a directory or a FIFO: refused before the build, the index stays"
for kind in mkdir mkfifo; do
  rm -f KSTOP.ERR
  $kind KSTOP.ERR
  kx build b doc.txt --replace
  unchanged
  rm -rf KSTOP.ERR
done

echo "== without --replace any file of the base's names is kept, whatever it is"
echo "kept" >kept.txt
for make in "cp kept.txt z.pages" "cp kept.txt z.info" "ln -s kept.txt z.DAT" \
  "ln -s nowhere z.DAT" "ln -s nowhere z.IDX" "mkdir z.info"; do
  $make
  kx build z doc.txt
  cat kept.txt
  ls -d z.* | tr '\n' ' '; echo
  rm -rf z.*
done

echo "== a build keeps no file in TMPDIR, so a killed one leaves none there"
printf 'Été\n' >stop-utf8.txt
# Killed while it waits on its last document (standard input, kept open),
# with its build begun.
mkdir killtmp
mkfifo more
(export TMPDIR=$PWD/killtmp; exec "$KX" build s doc.txt - --stop stop-utf8.txt <more >/dev/null 2>&1) &
pid=$!
exec 3>more
printf 'more text\f' >&3
until compgen -G '.kx-build-*/new.DAT' >/dev/null && read -r call _ <"/proc/$pid/syscall" 2>/dev/null &&
  { [ "$call" = 7 ] || [ "$call" = 271 ]; }; do sleep 0.05; done
{ kill -KILL "$pid"; wait "$pid"; } 2>/dev/null  # and the shell's line about the job
exec 3>&-
echo "files of kx left in TMPDIR: $(find killtmp -name 'kx*' | wc -l)"
rm -rf more killtmp .kx-build-*

echo "== a file-size limit (SIGXFSZ ignored): the write fails, the index stays"
for i in $(seq 1 3000); do printf 'w%d x%d y%d\f' "$i" "$i" "$i"; done >big.txt
(ulimit -f 8; kx build b big.txt --replace)
unchanged

echo "== a closed pipe (SIGPIPE ignored): the write fails with a message"
mkfifo pipe
exec 6<>pipe 7>pipe
exec 6<&-
"$KX" dump b - >&7 2>dump.err
echo "[exit $?]"
exec 7>&-
cat dump.err
rm pipe

echo "== BASE.pages that is a device, a FIFO, or holds a line of 50 MB"
mv b.pages saved.pages
ln -s /dev/zero b.pages
kx find b alpha --titles
rm b.pages
mkfifo b.pages
kx find b alpha --titles
rm b.pages
{ head -c 3000 saved.pages | head -2; printf 'page\t1\t1\t1\t0\t10\t'
  head -c 50000000 /dev/zero | tr '\0' x; printf '\n'; } >b.pages
kx find b alpha --titles | cut -c 1-100
mv saved.pages b.pages
mkfifo f.idx
kx check f.idx

echo "== BASE.info that is a FIFO, a device, or far too long (the guard keeps a hang off the suite)"
mv b.info saved.info
mkfifo b.info
timeout 120 "$KX" find b alpha 2>&1
echo "[exit $?]"
rm b.info
ln -s /dev/zero b.info
timeout 120 "$KX" find b alpha 2>&1
echo "[exit $?]"
rm b.info
{ cat saved.info; head -c 70000000 /dev/zero | tr '\0' x; } >b.info
kx find b alpha
mv saved.info b.info

echo "== index files that are garbage or FIFOs: refused with a hint, never waited on"
mkdir garbage
printf 'not an index at all' >garbage/g.DAT
cp b.IDX garbage/g.IDX
cp b.DAT garbage/f.DAT
mkfifo garbage/f.IDX
for base in garbage/g garbage/f; do
  kx find "$base" alpha
  kx dump "$base" -
done
kx find garbage alpha
rm -r garbage

echo "== base names that name no index, for every command"
kx find "" alpha
for name in "" . .. / dir/ dir/..; do kx dump "$name" out.txt; done
ls out.txt 2>&1

echo "== a base name longer than the modules take, in another directory"
mkdir -p library/manuals
long=library/manuals/a-base-name-much-longer-than-twenty-seven-characters
kx build "$long" doc.txt | head -1
kx find "$long" 'gamma OR epsilon'
kx dump "$long" - 
"$KX" check "$long" | tail -1

echo "== kx run on what is not a readable regular file; a build a script left open"
mkdir scriptdir
kx run scriptdir
mkfifo script.fifo
kx run script.fifo
printf 'load kxbuild\nKxBegin "open" "" false\nKxNext 1 "left open" false\n' >open.kx
: >empty.txt
sed -i 's/""/"empty.txt"/' open.kx
kx run open.kx
"$KX" check open | tail -1

echo "== a word too long on the last page: reported once, the summary printed"
printf 'first page\flast %0130d page' 0 >tail.txt
kx build t tail.txt
kx find t 'first OR last'

echo "== nothing is left in TMPDIR but the user's empty kx directory, no scratch directory beside the indexes"
ls -A tmp | sed "s/^kx-$(id -u)\$/kx-UID/"
ls -A "tmp/kx-$(id -u)"
find . library/manuals -maxdepth 1 -name '.kx-*' | wc -l
