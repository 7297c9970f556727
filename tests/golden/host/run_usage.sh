# kx run reads a file, or standard input for "-" or no file; bad usage exits
# with 2, a script that cannot be opened with 1.
printf 'load kxtest\nKtEcho from stdin\n' >script.kx
"$KX" run <script.kx; echo "no file: exit $?"
"$KX" run - <script.kx; echo "dash: exit $?"
"$KX" run script.kx; echo "file: exit $?"
"$KX" run missing.kx; echo "missing: exit $?"
"$KX" run script.kx extra >/dev/null 2>&1; echo "two files: exit $?"
"$KX" frobnicate >/dev/null 2>&1; echo "unknown subcommand: exit $?"
"$KX" >/dev/null 2>&1; echo "no subcommand: exit $?"
"$KX" --help >/dev/null; echo "help: exit $?"
# A script whose lines end in CR LF reads as if they ended in LF.
printf 'load kxtest\r\nKtEcho "crlf" bare\r\n' | "$KX" run -; echo "crlf: exit $?"
