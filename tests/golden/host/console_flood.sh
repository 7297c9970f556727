# A megabyte of console output in one command is captured whole (a pipe
# would fill and stall the module) and printed as one console line.
"$KX" run - <<'KX' >out.txt
load kxtest
KtFlood 16384
KtEcho done
KX
echo "exit $?"
wc -l <out.txt
head -c 80 out.txt; echo
tail -n 1 out.txt
# The line holds 16384 escaped lines of 64 characters.
head -n 1 out.txt | grep -o '\\n' | wc -l
head -n 1 out.txt | wc -c
