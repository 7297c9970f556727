# Ctrl-C while a command runs: a command that polls sees it as Escape and the
# script goes on; one that does not poll is stopped after it returns, the
# rest of the script is skipped and the modules still loaded are unloaded.
run_until_ready() {  # script: runs kx, sends SIGINT once READY exists
  rm -f ready
  "$KX" run "$1" >out.txt 2>&1 &
  local pid=$! i
  for i in $(seq 500); do [ -e ready ] && break; sleep 0.01; done
  kill -INT "$pid"
  wait "$pid"
  echo "exit $?"
  cat out.txt
}
cat >polls.kx <<'KX'
load kxtest
KtWait ready 20 true
KtEcho after
KX
cat >blind.kx <<'KX'
load kxtest
KtWait ready 1 false
KtEcho never
KX
run_until_ready polls.kx
run_until_ready blind.kx
