# Helpers for the build golden tests (sourced, not run as a test).

# Every file of the current directory with its size, in name order.
list_files() {
  local f
  for f in $(LC_ALL=C ls); do
    if [ -f "$f" ]; then echo "file $f $(stat -c %s "$f")"; else echo "dir $f"; fi
  done
}

# The pieces of a data file after its 256-byte header area, one line each:
# body position, kind, space, length and, for a record, its text up to the
# NUL (cut at 48 characters) and whether the rest of it is all zero bytes.
pieces() {
  od -An -v -tu1 "$1" | awk '
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    function u16(p) { return b[p] + 256 * b[p + 1] }
    END {
      pos = 256
      while (pos + 6 <= n) {
        marker = u16(pos); space = u16(pos + 2); len = u16(pos + 4)
        kind = marker == 64250 ? "record" : marker == 65021 ? "free" : marker == 64507 ? "node" : "bad"
        line = sprintf("%d %s space %d length %d", pos + 6, kind, space, len)
        if (kind == "record") {
          text = ""; i = 0
          while (i < len && b[pos + 6 + i] != 0) { if (i < 48) text = text sprintf("%c", b[pos + 6 + i]); i++ }
          if (i >= 48) text = text "..."
          zero = "zero-filled"
          for (j = i; j < len; j++) if (b[pos + 6 + j] != 0) zero = "not zero-filled"
          line = line sprintf(" \"%s\" %d chars, %s", text, i, zero)
        }
        print line
        if (kind == "bad") break
        pos += 6 + space
      }
    }'
}
