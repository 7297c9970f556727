# Shared by the kx golden scripts: `kx ARGS...` runs $KX with standard error
# merged, hides the one line that changes from run to run (a build's time),
# and prints the exit status.
kx() {
  "$KX" "$@" 2>&1 | sed -E 's/^(  time +).*/\1T/'
  echo "[exit ${PIPESTATUS[0]}]"
}
# BASE.pages with what changes from run to run masked: the scratch
# directory in absolute paths, the documents' modification times, and the
# sizes of PDFs (made at test time).
show_pages() {
  sed -e "s|$PWD/|./|g" -e 's/^\(document\t[0-9]*\t[a-z]*\t-\{0,1\}[0-9]*\t\)[0-9]\{6,\}/\1MTIME/' \
      -e 's/^\(document\t[0-9]*\tpdf\t\)[0-9]*/\1SIZE/' "$1"
}
