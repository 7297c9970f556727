printf 'the\n' >stop.txt
