# A combined result must fit the data buffer: 10,249 characters and a NUL.
# 853 pages numbered -1000000001 to -1000000853 (12 characters each with
# the blank) under AA, BB and CC in turn, pages 1000000000 and 1 under DD:
# the union of the four is exactly 10,249 characters. Page 2 under EE makes
# it 10,251, which is refused and leaves the page sets empty.
{
  echo 'host make-sets'
  echo 'load kxbuild'
  echo 'KxBegin "idx" "/dev/null" false'
  words=(aa bb cc)
  for i in $(seq 1 853); do
    echo "KxNext -$((1000000000 + i)) \"${words[$(((i - 1) % 3))]}\" false"
  done
  echo 'KxNext 1000000000 "dd" false'
  echo 'KxNext 1 "dd" false'
  echo 'KxNext 2 "ee" false'
  echo 'KxEnd'
  echo 'unload kxbuild'
} >build.kx
"$KX" run build.kx | sort | uniq -c
echo "KSTOP.ERR $(wc -c <KSTOP.ERR) bytes"

# Long results are shown by their length, head and tail.
"$KX" run - <<'KX' | awk '
  length($0) > 80 { n = length($0) - 5; print "-> " n " characters: \"" substr($0, 5, 30) "..." substr($0, length($0) - 30, 30) "\""; next }
  { print }'
load kxlook
KxLookupPg "idx" "aa bb | cc | dd |"
KxLookupPg "idx" "aa bb | cc | dd | ee |"
KxLookupPg "idx" "zz... zz... |"
KxLookupPg "idx" "dd"
unload kxlook
KX
for f in kbool1.idx kbool2.idx; do
  echo "$f update_flag $(od -An -tu1 -j16 -N1 "$f" | tr -d ' ') key_count $(od -An -tu4 -j20 -N4 "$f" | tr -d ' ')"
done
