# The checks of the Onsager reaction-field deck scripts. Sourced after lib/deck.sh; check sets
# fail=1 on a failure.

check() {  # check WHAT CONDITION(awk, on a b c d) NUMBERS...
  local what=$1 cond=$2 x
  shift 2
  for x in "$@"; do
    if ! [[ $x =~ ^-?[0-9]+\.?[0-9]*([eE][-+]?[0-9]+)?$ ]]; then
      echo "FAIL: $what: no number where one was expected ($*)"
      fail=1
      return
    fi
  done
  if ! awk -v a="${1:-nan}" -v b="${2:-nan}" -v c="${3:-nan}" -v d="${4:-nan}" "BEGIN { exit !($cond) }"; then
    echo "FAIL: $what ($*)"
    fail=1
  fi
}
