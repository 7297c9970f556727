#!/usr/bin/env bash
# File-layer faults inside the module images (a build with KX_FAULT_HOOKS,
# storage/fault_hook.h): for each command path, every call of the kit's file
# layer fails once with EIO, fails lastingly with EIO, and every write is
# made short, one at a time. Each run must give a #99 text carrying the kit's
# error number (or #98 for a plain file) or succeed with the right result,
# never report success when a fault was injected and not recovered, and
# leave files that are sound or refused as not closed.
source "$(dirname "$0")/lib.bash"

make_fixture base
FAULTS=0
REPORT=$SCRATCH/report
EIO=5

# Runs script $1 under plan $2; FIRED is 1 when the plan injected its fault.
run_faulted() {
  rm -f "$REPORT"
  KX_FAULT_PLAN=$2 KX_FAULT_REPORT=$REPORT run_script "$1"
  FIRED=$(sed -n 's/.* fired \([01]\) .*/\1/p' "$REPORT" 2>/dev/null | sort | tail -1)
  FIRED=${FIRED:-0}
}

# The first '#' text of the last run is a storage (99) or file (98) failure.
first_failure_ok() {
  local first
  first=$(results | grep '^#' | head -1)
  case $first in
    "") return 0 ;;
    "#99 "* | "#98 "*) return 0 ;;
    *) fault "$1: first failure \"$first\" is not a #99 or #98 text"; return 1 ;;
  esac
}

# Runs path $1 (script $2, checker $3) under every plan: each call failing
# once, each failing from then on, each write written short.
io_loop() {
  local what=$1 script=$2 check=$3 calls writes n
  calls=$(count_calls "$script" 127)
  writes=$(count_calls "$script" 8)
  for n in $(seq 1 "$calls"); do
    for plan in "127:$n:$EIO:0:0" "127:$n:$EIO:1:0"; do
      fresh_dir "$SCRATCH/base"
      "$PREPARE"
      run_faulted "$script" "$plan"
      FAULTS=$((FAULTS + FIRED))
      if [ "$FIRED" = 1 ] && ! results | grep -q '^#'; then
        ABSORBED=$((ABSORBED + 1))
        [ -n "${KX_SHOW_ABSORBED:-}" ] && echo "absorbed: $what plan $plan" && cat "$SCRATCH/last.out" && ls
      fi
      first_failure_ok "$what plan $plan"
      "$check" "$what plan $plan"
    done
  done
  for n in $(seq 1 "$writes"); do
    fresh_dir "$SCRATCH/base"
    "$PREPARE"
    run_faulted "$script" "8:0:0:0:$n"
    FAULTS=$((FAULTS + FIRED))
    first_failure_ok "$what short write $n"
    "$check" "$what short write $n"
  done
  echo "fail-io $what: $calls calls, $writes writes"
}

no_prepare() { :; }

# A build: success means every result is "" and the index queries right.
BUILD_SCRIPT="load kxbuild
KxBegin \"ix\" \"stop.txt\" true
$(build_pages "${KX_IO_PAGES:-8}")
KxEnd
unload kxbuild
host blocks kxbuild"
fresh_dir "$SCRATCH/base"
run_script "$BUILD_SCRIPT"
WANT_ALPHA=$(query ix alpha)
WANT_WORD=$(query ix word1...)
DOCUMENTED=0
ABSORBED=0  # runs that succeeded although a fault was injected
LEFT_SHORT=0
check_build() {
  [ "$(blocks_of kxbuild)" = 0 ] || fault "$1: kxbuild holds $(blocks_of kxbuild) blocks"
  if ! files_sound_or_refused ix may-miss; then
    # A new word whose record write failed keeps its key: the builder leaves
    # it so, reports the write's failure, and kx check finds it.
    # A file whose creation failed and whose removal failed too (a lasting
    # fault) stays behind short; it opens as an empty index or not at all.
    if results | grep '^#' | head -1 | grep -q '^#99 CreateDB: ' &&
      case $(query ix alpha) in "" | "#99 OpenDB: "*) true ;; *) false ;; esac; then
      LEFT_SHORT=$((LEFT_SHORT + 1))
    elif results | grep -q '^#99 WriteNewData: ' &&
      ! echo "$CHECK_OUT" | grep -v 'was never written' | grep -q '^ix\.IDX: key'; then
      DOCUMENTED=$((DOCUMENTED + 1))
    else
      fault "$1: files of ix neither sound nor refused: $CHECK_OUT"
    fi
  fi
  if results | grep -q '^#'; then
    # Pages before a failure stay indexed: alpha lists some of its pages.
    local a p
    a=$(query ix alpha)
    case $a in "#"*) return ;; esac
    for p in $a; do
      case " $WANT_ALPHA " in *" $p "*) ;; *) fault "$1: alpha lists page $p" ;; esac
    done
    return
  fi
  [ "$(query ix alpha)" = "$WANT_ALPHA" ] && [ "$(query ix word1...)" = "$WANT_WORD" ] ||
    fault "$1: build reported success, queries differ"
}
PREPARE=no_prepare
io_loop build "$BUILD_SCRIPT" check_build

# Queries: a word, a prefix and all three operators, each on its own.
for q in "alpha" "word1..." "alpha beta2 & gamma1 | beta0 ~"; do
  QUERY_WANT=$(cd "$SCRATCH/base" && query ix "$q")
  QUERY_SCRIPT="load kxlook
KxLookupPg \"ix\" \"$q\"
unload kxlook
host blocks kxlook"
  check_query() {
    local got
    got=$(results | head -1)
    [ "$(blocks_of kxlook)" = 0 ] || fault "$1: kxlook holds $(blocks_of kxlook) blocks"
    "$KX" check ix >/dev/null 2>&1 || fault "$1: the index is no longer sound"
    if [ "$got" = "$QUERY_WANT" ] && [ "$FIRED" = 1 ] && [ "$(query ix "$q")" != "$QUERY_WANT" ]; then
      fault "$1: query reported success after a fault that broke the page sets"
    fi
    case $got in
      "$QUERY_WANT" | "#"*) ;;
      *) fault "$1: query '$q' gave \"$got\", want \"$QUERY_WANT\"" ;;
    esac
    # A page set left open is refused by every later query: only a run that
    # reported its failure may leave one so.
    local s
    for s in kbool1.idx kbool2.idx; do
      if [ "$(set_flag $s)" = 255 ] && [ "${got:0:1}" != "#" ]; then
        fault "$1: query reported success and left $s open"
      fi
    done
  }
  PREPARE=no_prepare
  io_loop "query '$q'" "$QUERY_SCRIPT" check_query
done

# A dump: success writes the words; a failure leaves the index sound.
(cd "$SCRATCH/base" && run_script 'load kxdump
KxDumpData "ix" "want.txt" false' && [ "$(results)" = "" ]) || fault "dump without faults fails"
DUMP_SCRIPT='load kxdump
KxDumpData "ix" "out.txt" true
unload kxdump
host blocks kxdump'
check_dump() {
  [ "$(blocks_of kxdump)" = 0 ] || fault "$1: kxdump holds $(blocks_of kxdump) blocks"
  "$KX" check ix >/dev/null 2>&1 || fault "$1: the index is no longer sound"
  case $(results | head -1) in
    "") cmp -s out.txt want.txt || fault "$1: dump succeeded with other words" ;;
    "#"*) ;;
    *) fault "$1: dump result $(results | head -1)" ;;
  esac
}
PREPARE=no_prepare
io_loop dump "$DUMP_SCRIPT" check_dump

# Plain files: an output that cannot be written and a stop list that cannot
# be read give #98 texts with the system's error number.
fresh_dir "$SCRATCH/base"
run_script "load kxbuild
KxBegin \"wide\" \"stop.txt\" true
KxNext 1 \"$(seq -f 'longword%g' 1 200 | tr '\n' ' ')\" false
KxEnd"
printf 'load kxdump\nKxDumpData "wide" "out.txt" true\n' >dump.kx
(trap '' XFSZ; ulimit -f 1; "$KX" run dump.kx >"$SCRATCH/last.out" 2>&1)
case $(results | head -1) in "#98 "*" 27") ;; *) fault "dump past the file size limit: $(results | head -1)" ;; esac
mkdir stopdir
run_script 'load kxbuild
KxBegin "ix2" "stopdir" true
KxEnd'
case $(results | head -1) in "#98 "*" 21") ;; *) fault "stop list that is a directory: $(results | head -1)" ;; esac

finish "fail-io: $FAULTS I/O faults injected ($ABSORBED absorbed with a correct result); $DOCUMENTED builds left a key whose record write failed; $LEFT_SHORT left a short file that could not be removed"
