source "$KX_GOLDEN_DIR/common.bash"
list_files
"$KX" check ix
