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

# runs NAME...: the script's own run for each name, four at a time in the background.
runs() {
  local n=0
  for d in "$@"; do
    run "$d" &
    n=$((n + 1))
    [ $((n % 4)) -eq 0 ] && wait
  done
  wait
}
