# kx --help and each command's help explain the commands and the query
# language; bad usage is status 2; a missing module image says where kx looks.
source "$KX_GOLDEN_DIR/lib.bash"

kx --help
kx build --help
kx find --help
kx dump --help

echo "== bad usage"
kx
kx frobnicate

echo "== no module images where kx looks"
mkdir empty
KX_MODULE_DIR=$PWD/empty kx find idx cat | sed "s|$PWD|DIR|g"
ls
