# The start every deck check script shares. Sourced once root (the source tree) and build (the
# build directory) are set:  . "$root/tests/decks/lib/deck.sh"

# deck_scratch TAG: a scratch directory of the script's own, removed when the script exits, made
# the current directory (exit 2 where it cannot be entered); korvid-run then runs the build in
# $build as it is, without building first.
deck_scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work" || exit 2
  export KORVID_NO_BUILD=1 KORVID_BUILD=$build
}

# deck_run NAME NPROC BAD SHOW WHAT: NAME.inp on NPROC processes into NAME.out. A non-zero status
# or a line of the output matching BAD (a grep pattern) is a failure: it prints
# "FAIL: NAME WHAT (status N)" and the first three lines matching SHOW (extended), and sets fail.
deck_run() {
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] || grep -q "$3" "$1.out"; then
    echo "FAIL: $1 $5 (status $rc)"
    grep -E "$4" "$1.out" | head -3
    fail=1
  fi
}

# deck_makefp_water: the water potential of examples/water_makefp.inp (RUNTYP=MAKEFP) made here,
# as water_makefp.efp, for decks that place MAKEFP waters; exits 1 where it is not written.
deck_makefp_water() {
  cp "$root/examples/water_makefp.inp" .
  deck_run water_makefp 1 "NaN" "ERROR|NOT AVAILABLE|STOP" "did not write the potential"
  [ -s water_makefp.efp ] || { echo "FAIL: water_makefp wrote no water_makefp.efp"; exit 1; }
}

# deck_bg CMD...: CMD in the background, its pid kept for deck_wait. A failure inside it sets
# fail in its own subshell only: the subshell's status carries it out.
deck_pids=()
deck_bg() { ( fail=0; "$@"; exit $fail ) & deck_pids+=($!); }
# deck_wait: waits for each command deck_bg started (a bare wait, or a wait on several pids,
# keeps no status but the last one's); one that failed sets fail.
deck_wait() { local p; for p in "${deck_pids[@]}"; do wait "$p" || fail=1; done; deck_pids=(); }

# runs NAME...: the script's own run for each name, four at a time in the background. A run
# that sets fail (in its own subshell) sets fail here when it has ended.
runs() {
  local n=0 d p pids=()
  for d in "$@"; do
    ( fail=0; run "$d"; exit $fail ) &
    pids+=($!)
    n=$((n + 1))
    if [ $((n % 4)) -eq 0 ]; then
      for p in "${pids[@]}"; do wait "$p" || fail=1; done
      pids=()
    fi
  done
  for p in "${pids[@]}"; do wait "$p" || fail=1; done
}

# deck_verdict NAME STATUS LINES: NAME.inp on one process into NAME.out, judged into NAME.verdict:
# "ok   NAME", or "FAIL NAME: <what>" and the last 15 lines of the output when the exit status is
# not STATUS or LINES does not hold. LINES: fixed strings separated by ";;", each of which some
# output line must contain (with a leading "!", no line may contain the rest).
deck_verdict() {
  local name=$1 status=$2 lines=$3
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1
  local got=$? fail="" w want
  [ "$got" = "$status" ] || fail="exit status $got, expected $status"
  IFS=$'\n' read -r -d '' -a want < <(printf '%s' "$lines" | sed 's/;;/\n/g'; printf '\0')
  for w in "${want[@]}"; do
    case $w in
      '!'*) ! grep -qF -- "${w#!}" "$name.out" || fail="$fail; a line holds [${w#!}]" ;;
      *) grep -qF -- "$w" "$name.out" || fail="$fail; no line holding [$w]" ;;
    esac
  done
  if [ -n "$fail" ]; then
    { echo "FAIL $name: ${fail#; }"; tail -15 "$name.out"; } >"$name.verdict"
  else
    echo "ok   $name" >"$name.verdict"
  fi
}

# verdicts NAME...: each NAME.verdict in turn; returns 1 when one of them is a failure.
verdicts() {
  local name rc=0
  for name in "$@"; do
    cat "$name.verdict"
    grep -q '^FAIL' "$name.verdict" && rc=1
  done
  return $rc
}

# deck_once CMD ARGS...: the standard output of CMD ARGS, made once per argument list in a script's
# scratch directory and printed again when asked for again (a generator's deck that later steps
# and chains take up once more, some seventy times in one script). Callers
# beside one another in the background wait for the first one's output (a lock per list).
deck_once() {
  local key f
  printf -v key '%s_' "$@"
  key=${key//\//%}
  f=$work/.deck-once/$key
  if [ ! -s "$f" ]; then
    mkdir -p "$work/.deck-once"
    (
      flock 9 || exit 1
      [ -s "$f" ] || { "$@" >"$f.new" && mv -f "$f.new" "$f"; }
    ) 9>"$f.lock" || { rm -f "$f.new"; return 1; }
  fi
  cat "$f"
}
