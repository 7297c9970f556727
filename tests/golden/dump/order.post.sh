cat -v words.txt
"$KX" check ix
