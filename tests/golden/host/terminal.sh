# The Escape key typed on the terminal while a command polls, through a
# pseudo-terminal; the terminal's settings are the same afterwards.
cat >tty.kx <<'KX'
load kxtest
KtWait ready 20 true
KtEcho after
KX
{
  for i in $(seq 500); do [ -e ready ] && break; sleep 0.01; done
  printf 'x\033'
  sleep 0.5
} | script -qec 'before=$(stty -g); "$KX" run tty.kx; echo "exit $?"; [ "$(stty -g)" = "$before" ] && echo "terminal restored"' /dev/null | tr -d '\r'
