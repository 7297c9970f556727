# Helpers of the reliability tests (sourced). Each test runs kx in a scratch
# directory of its own; $KX is the kx program, the module images beside it.

set -u
KX=${1:?usage: $0 PATH-TO-KX}
KX=$(cd "$(dirname "$KX")" && pwd)/$(basename "$KX")
export KX_MODULE_DIR=$(dirname "$KX")
# Every path below is built on $SCRATCH: a failed mktemp (a TMPDIR that does
# not exist) must stop the test, or "$SCRATCH/work" would name /work.
SCRATCH=$(mktemp -d) || { echo "cannot make a scratch directory in ${TMPDIR:-/tmp}" >&2; exit 1; }
trap 'rm -rf "${SCRATCH:?}"' EXIT
FAILURES=0

# Reports a broken rule with what led to it and counts it.
fault() {
  echo "FAULT: $*"
  if [ -f "$SCRATCH/last.out" ]; then sed 's/^/  | /' "$SCRATCH/last.out"; fi
  FAILURES=$((FAILURES + 1))
  if [ "$FAILURES" -ge "${KX_MAX_FAULTS:-20}" ]; then echo "too many faults"; exit 1; fi
}

# Runs `kx run` on the script text of $1 in the current directory; its output
# goes to $SCRATCH/last.out and its exit status to $RC. A status above 1 is a
# crash or a sanitizer report.
run_script() {
  printf '%s\n' "$1" >"$SCRATCH/script.kx"
  "$KX" run "$SCRATCH/script.kx" >"$SCRATCH/last.out" 2>&1 </dev/null
  RC=$?
  if [ "$RC" -gt 1 ]; then fault "kx run exited with $RC"; fi
  if grep -q '^! ' "$SCRATCH/last.out"; then fault "host refused a statement"; fi
}

# The result texts of the last run, one a line, without the quotes.
results() { sed -n 's/^-> "\(.*\)"$/\1/p' "$SCRATCH/last.out"; }

# The count a "host blocks NAME" statement printed last.
blocks_of() { sed -n "s/^blocks $1 //p" "$SCRATCH/last.out" | tail -1; }

# A fresh working directory holding the files of directory $1.
fresh_dir() {
  rm -rf "${SCRATCH:?}/work"
  mkdir -p "$SCRATCH/work"
  if [ -n "${1:-}" ]; then cp -r "$1/." "$SCRATCH/work/"; fi
  cd "$SCRATCH/work" || exit 1
}

# The pages of the test index: enough words that keys split nodes, and page
# numbers long enough that lists outgrow their records, which are moved and
# whose space is reused.
build_pages() {
  local p w
  for p in $(seq 1 "${1:-12}"); do
    w="alpha beta$((p % 3)) gamma$((p % 5)) page$p the common"
    for i in $(seq 1 14); do w="$w word$(((p * i) % 29))"; done
    echo "KxNext $((p * 1000 + 7)) \"$w\" false"
  done
}

# Script text that builds base $1 completely (stop words from stop.txt).
build_script() {
  printf 'load kxbuild\nKxBegin "%s" "stop.txt" true\n%s\nKxEnd\nunload kxbuild\n' \
    "$1" "$(build_pages "${2:-12}")"
}

# A directory $SCRATCH/$1 with a built index "ix" and empty page sets.
make_fixture() {
  mkdir -p "$SCRATCH/$1"
  (
    cd "$SCRATCH/$1" || exit 1
    printf 'the\nand\n' >stop.txt
    printf '%s\nhost make-sets\n' "$(build_script ix)" >make.kx
    "$KX" run make.kx >/dev/null 2>&1 && "$KX" check ix >/dev/null
  ) || { echo "cannot build the fixture"; exit 1; }
}

# Files of base $1 are sound, or the next open refuses them: as not closed
# (14, which kx check must report too) or, for a file whose creation failed
# and could not be removed, as having no readable header (35, 36, 43). Missing
# files count as refused when $2 is "may-miss". Sets CHECK_OUT.
files_sound_or_refused() {
  local base=$1 rc refusal
  if [ "${2:-}" = may-miss ] && { [ ! -e "$base.DAT" ] || [ ! -e "$base.IDX" ]; }; then
    return 0
  fi
  CHECK_OUT=$("$KX" check "$base" 2>&1)
  rc=$?
  if [ "$rc" -gt 1 ]; then fault "kx check $base crashed ($rc)"; return 1; fi
  if [ "$rc" -eq 0 ]; then return 0; fi
  refusal=$(query "$base" alpha)
  case $refusal in
    "#99 OpenDB: opnfil: "*", err 14")
      if echo "$CHECK_OUT" | grep -q 'not closed properly'; then return 0; fi ;;
    "#99 OpenDB: opnfil: "*", err 35" | "#99 OpenDB: opnfil: "*", err 36") return 0 ;;
    "#99 OpenDB: opnfil: "*", err 43") return 0 ;;
  esac
  return 1
}

# Whether file $1 is missing or begins with the format identifier: a creation
# writes the header record last, so a file cut short in its creation has none.
header_written() {
  [ ! -e "$1" ] || [ "$(od -An -tu1 -N1 "$1" 2>/dev/null | tr -d ' ')" = 97 ]
}

# Prints "BASE: QUERY -> RESULT" of one query through kxlook, no faults.
# The output of the run before it is kept as it was.
query() {
  local kept=$SCRATCH/kept.out
  cp "$SCRATCH/last.out" "$kept" 2>/dev/null || : >"$kept"
  run_script "load kxlook
KxLookupPg \"$1\" \"$2\""
  results | head -1
  mv "$kept" "$SCRATCH/last.out"
}

finish() {
  if [ "$FAILURES" -ne 0 ]; then echo "$FAILURES faults"; exit 1; fi
  echo "$*"
  exit 0
}

# The update flag of page set $1 (0 closed, 255 left open); any other value
# is a fault.
set_flag() {
  local flag
  flag=$(od -An -tu1 -j16 -N1 "$1" 2>/dev/null | tr -d ' ')
  case $flag in
    0 | 255) echo "$flag" ;;
    *) fault "page set $1 has update flag '$flag'" ;;
  esac
}

# The update flag byte of file $1, or "none" when the file is missing.
update_flag() {
  if [ ! -e "$1" ]; then echo none; return; fi
  od -An -tu1 -j16 -N1 "$1" 2>/dev/null | tr -d ' '
}

# After a build of base $1 was killed: a file left open (update flag 0xFF)
# is reported as not closed by kx check and refused with 14 by the next
# open; files both closed are sound and hold nothing or the whole build
# ($2 is alpha's full answer). $3 names the kill in messages.
check_after_kill() {
  local base=$1 want=$2 what=$3 dat idx got out
  dat=$(update_flag "$base.DAT")
  idx=$(update_flag "$base.IDX")
  got=$(query "$base" alpha)
  if [ "$dat" = 255 ] || [ "$idx" = 255 ]; then
    out=$("$KX" check "$base" 2>&1)
    echo "$out" | grep -q 'not closed properly' || fault "$what: kx check misses the open file: $out"
    case $got in
      "#99 OpenDB: opnfil: "*", err 14") ;;
      *) fault "$what: a file left open answers \"$got\"" ;;
    esac
    KILL_OPEN=$((KILL_OPEN + 1))
  elif [ "$dat" = "" ] || [ "$idx" = "" ] || ! header_written "$base.DAT" ||
    ! header_written "$base.IDX"; then
    # Killed between a file's creation and its header's write.
    case $got in
      "#99 OpenDB: opnfil: "*", err 35" | "#99 OpenDB: opnfil: "*", err 36") ;;
      "#99 OpenDB: opnfil: "*", err 43") ;;
      *) fault "$what: a file without a header answers \"$got\"" ;;
    esac
    KILL_MISSING=$((KILL_MISSING + 1))
  elif [ "$dat" = 0 ] && [ "$idx" = 0 ]; then
    out=$("$KX" check "$base" 2>&1)
    if [ $? -ne 0 ]; then
      # Killed while a new file's header area was being written: the header
      # is there and clean, the zeros after it are not all there yet. Such a
      # file opens as an empty index.
      if echo "$out" | grep -v '^'"$base"'\.\(IDX\|DAT\): [0-9]* \(keys\|records\)' |
        grep -v "^$base: 1 problem" | grep -qv 'before logical_end'; then
        fault "$what: closed files are not sound: $out"
      fi
      KILL_SHORT=$((KILL_SHORT + 1))
    fi
    case $got in
      "" | "$want") ;;
      *) fault "$what: closed files answer \"$got\"" ;;
    esac
    KILL_CLOSED=$((KILL_CLOSED + 1))
  elif [ "$dat" = none ] || [ "$idx" = none ]; then
    case $got in
      "#99 OpenDB: opnfil: "*) ;;
      *) fault "$what: a base without both files answers \"$got\"" ;;
    esac
    KILL_MISSING=$((KILL_MISSING + 1))
  else
    fault "$what: update flags $dat and $idx"
  fi
}
KILL_OPEN=0
KILL_CLOSED=0
KILL_MISSING=0
KILL_SHORT=0

# A build with replace after a kill succeeds and answers fully.
check_rebuild() {
  run_script "$(build_script ix)"
  [ -z "$(results | grep '^#' | head -1)" ] || fault "$1: rebuild fails: $(results | grep '^#' | head -1)"
  [ "$(query ix alpha)" = "$WANT_ALPHA" ] || fault "$1: rebuild answers alpha with $(query ix alpha)"
}

# The number of calls of kinds $2 that script $1 makes, from a counting run
# in a fresh copy of the base; the caller sets REPORT, the report file.
count_calls() {
  fresh_dir "$SCRATCH/base"
  rm -f "$REPORT"
  KX_FAULT_PLAN="$2:0:0:0:0" KX_FAULT_REPORT=$REPORT run_script "$1"
  [ -f "$REPORT" ] || { fault "no fault report: the images lack KX_FAULT_HOOKS"; finish; }
  awk '{ n += $2 } END { print n + 0 }' "$REPORT"
}
