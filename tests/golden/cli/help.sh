# kx --help and each command's help explain the commands, the query
# languages and the script language (whose example runs as it says); bad
# usage is status 2; -- ends the options of every command; a missing module
# image says where kx looks.
source "$KX_GOLDEN_DIR/lib.bash"

kx --help
kx build --help
kx find --help
kx dump --help
kx run --help

echo "== the example of kx run --help"
touch stop.txt
"$KX" run --help | sed -n '/^Example:/,/^prints/p' | sed '1d;$d' | "$KX" run
echo "[exit $?]"

echo "== -- ends the options"
printf 'one\fcat -dash\n' >./-doc.txt
kx build -- -b -doc.txt | grep -e 'pages indexed' -e exit
kx find -- -b '-dash'
kx find -b -- cat --count
kx find -- -b cat --count
kx dump --overwrite -- -b -
kx check -- -b | tail -2
printf 'load kxdump\nhost blocks kxdump\n' >./-s.kx
kx run -- -s.kx

echo "== bad usage"
kx
kx frobnicate

echo "== no module images where kx looks"
mkdir empty
KX_MODULE_DIR=$PWD/empty kx find idx cat | sed "s|$PWD|DIR|g"
ls
