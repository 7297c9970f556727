# Shared by the kx golden scripts: `kx ARGS...` runs $KX with standard error
# merged, hides the one line that changes from run to run (a build's time),
# and prints the exit status.
kx() {
  "$KX" "$@" 2>&1 | sed -E 's/^(  time +).*/\1T/'
  echo "[exit ${PIPESTATUS[0]}]"
}
