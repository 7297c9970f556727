# A refused file is left as it was.
echo "dirty.DAT update_flag $(od -An -tu1 -j16 -N1 dirty.DAT | tr -d ' ')"
for f in kbool1.idx kbool2.idx; do
  echo "$f update_flag $(od -An -tu1 -j16 -N1 "$f" | tr -d ' ') key_count $(od -An -tu4 -j20 -N4 "$f" | tr -d ' ')"
done
