cat first.txt
cmp first.txt second.txt && echo "second dump identical"
echo "none.txt: $(stat -c %s none.txt) bytes"
"$KX" check ix
"$KX" check empty
