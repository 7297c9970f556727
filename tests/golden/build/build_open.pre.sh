: >stop.txt
