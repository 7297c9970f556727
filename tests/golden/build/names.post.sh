source "$KX_GOLDEN_DIR/common.bash"
list_files
"$KX" check abcdefghijklmnopqrstuvwxyz0
cd sub && list_files
"$KX" check ix
