source "$KX_GOLDEN_DIR/common.bash"
pieces ix.DAT
stat -c '%n %s' ix.DAT
"$KX" check ix
