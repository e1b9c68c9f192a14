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
