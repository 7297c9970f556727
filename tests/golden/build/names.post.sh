source "$KX_GOLDEN_DIR/common.bash"
list_files
cd sub && list_files
