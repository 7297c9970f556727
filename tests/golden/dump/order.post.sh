cat -v words.txt
