# Turns the help of one kx command (`kx COMMAND --help`, as CLI11 prints it)
# into man(7) text for the COMMANDS section of kx.1:
#   the first line             the command's summary, under a .SS heading made
#                              of its "Usage:" line
#   "Positionals:", "Options:" one .TP item per argument or option
#   anything after them        paragraphs; indented lines (examples, tables)
#                              are kept as they are, in a .nf block
# Text is escaped for roff: backslashes, a leading dot or quote, and the
# hyphens of options (so that they can be copied as typed).
# With -v synopsis=1 only the Usage line is written, as lines of SYNOPSIS;
# with -v options_only=1 only the items under "Options:", --help among them
# (for the OPTIONS section, from `kx --help`).

function escape(text) {
  gsub(/\\/, "\\e", text)
  return text
}

# Hyphens of a word that begins with one are minus signs: --stop, -h, --a-b
# and "-" alone; other hyphens (Ctrl-C, stop-en.txt) stay hyphens.
function options(text,    out, i, c, in_option, before) {
  text = escape(text)
  out = ""
  in_option = 0
  before = " "
  for (i = 1; i <= length(text); i++) {
    c = substr(text, i, 1)
    if (c == "-" && index(" ([|,'\"=", before) > 0) in_option = 1
    else if (c == " ") in_option = 0
    out = out ((c == "-" && in_option) ? "\\-" : c)
    before = c
  }
  return out
}

function line_start(text) {
  if (text ~ /^[.']/) return "\\&" text
  return text
}

# An item of Positionals or Options: "NAME [TYPE...] [REQUIRED]   description".
function item(left, description,    n, parts, i, name, rest) {
  n = split(left, parts, " ")
  name = parts[1]
  rest = ""
  for (i = 2; i <= n; i++) {
    if (parts[i] == "REQUIRED" || parts[i] ~ /^(TEXT|INT|UINT|FLOAT|NUMBER)$/) continue
    rest = rest " " parts[i]
  }
  print ".TP"
  if (section == "Positionals") {
    print "\\fI" escape(name) "\\fR" options(rest)
  } else {
    # -h,--help and --stop FILE: the option names bold, a value italic.
    sub(/^ /, "", rest)
    gsub(/,/, ", ", name)
    print "\\fB" options(name) "\\fR" (rest == "" ? "" : " \\fI" options(rest) "\\fR")
  }
  print line_start(options(description))
}

function end_block() {
  if (in_block) {
    print ".fi\n.RE"
    paragraph = 1
  }
  in_block = 0
}

synopsis && /^Usage: / {
  n = split(substr($0, 8), words, " ")
  line = ""
  for (i = 3; i <= n; i++) {
    word = options(words[i])
    # Argument names are italic, brackets and dots stay roman.
    gsub(/[A-Z][A-Z|]*[A-Z]/, "\\fI&\\fR", word)
    line = line (i > 3 ? " " : "") word
  }
  print ".B " words[1] " " words[2]
  print "\\&" line  # a line that begins with [ would open a help2man section
  print ".br"
  next
}
synopsis { next }
options_only && /^Options:$/ { section = "Options"; next }
options_only && section != "" && /^  [^ ]/ {
  text = substr($0, 3)
  if (match(text, /  +/)) item(substr(text, 1, RSTART - 1), substr(text, RSTART + RLENGTH))
  next
}
options_only && /^$/ { section = "" }
options_only { next }
NR == 1 { summary = $0; next }
/^Usage: / {
  usage = substr($0, 8)
  printf ".SS \"%s\"\n", options(usage)
  print line_start(options(summary)) "."
  next
}
/^(Positionals|Options):$/ { section = substr($0, 1, length($0) - 1); next }
section != "" && /^  -h,--help / { next }
section != "" && /^  [^ ]/ {
  text = substr($0, 3)
  if (match(text, /  +/)) {
    item(substr(text, 1, RSTART - 1), substr(text, RSTART + RLENGTH))
  } else {
    pending = text  # the description follows on the next line
  }
  next
}
section != "" && /^   +[^ ]/ && pending != "" {
  text = $0
  sub(/^ +/, "", text)
  item(pending, text)
  pending = ""
  next
}
section != "" && /^$/ { section = ""; paragraph = 1; next }
section != "" { next }
/^$/ { end_block(); paragraph = 1; next }
/^  / {
  if (!in_block) print ".RS\n.nf"
  in_block = 1
  text = escape(substr($0, 3))
  gsub(/-/, "\\-", text)
  print line_start(text)
  paragraph = 0
  next
}
{
  end_block()
  if (paragraph || started_text == 0) print ".PP"
  started_text = 1
  paragraph = 0
  print line_start(options($0))
}
END { end_block() }
