mkdir sub
: >stop.txt
