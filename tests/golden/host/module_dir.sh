# Where `load NAME` looks: beside kx, in $KX_MODULE_DIR when it is set, and
# at NAME itself when it holds a '/'.
mkdir mods
cp "$(dirname "$KX")/kxtest" mods/kxother
echo "-- beside kx"
"$KX" run - <<'KX'
load kxtest
load mods/kxother
host commands kxother
KX
echo "exit $?"
echo "-- KX_MODULE_DIR=mods"
KX_MODULE_DIR=mods "$KX" run - <<'KX'
load kxother
load kxtest
load mods/kxother
host blocks kxother
KX
echo "exit $?"
