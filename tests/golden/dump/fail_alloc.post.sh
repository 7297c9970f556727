source "$KX_GOLDEN_DIR/common.bash"
list_files
cat again.txt
"$KX" check ix
"$KX" check empty
