cat first.txt
cmp first.txt second.txt && echo "second dump identical"
echo "none.txt: $(stat -c %s none.txt) bytes"
ls two.txt four.txt 2>&1 | sed "s/^ls: //"
"$KX" check ix
"$KX" check empty
