# Helpers for the dump golden tests (sourced, not run as a test).

# Runs its arguments as the lines of one kx run script.
run() { printf '%s\n' "$@" >step.kx; "$KX" run step.kx; rm step.kx; }

# Builds index ix from the pages "the cat sat" and "dog" (no stop words).
build_ix() {
  : >stop.txt
  run 'load kxbuild' 'KxBegin "ix" "stop.txt" true' 'KxNext 1 "the cat sat" false' \
      'KxNext 2 "dog" false' 'KxEnd'
}

# Every file of the current directory with its size, in name order.
list_files() {
  local f
  for f in $(LC_ALL=C ls); do
    if [ -f "$f" ]; then echo "file $f $(stat -c %s "$f")"; else echo "dir $f"; fi
  done
}
