# within WHAT GOT REF BELOW ABOVE: holds when REF - BELOW <= GOT <= REF + ABOVE; prints the
# difference, and on a miss (or a value not found) says so and sets bad=1.
within() {
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: no value ($2 against $3)"; bad=1; return; }
  awk -v g="$2" -v r="$3" -v lo="$4" -v hi="$5" 'BEGIN { exit !(g >= r - lo && g <= r + hi) }' ||
    { echo "$1: $2 against $3 (allowed -$4 .. +$5)"; bad=1; }
  echo "$1: $2 - $3 = $(awk -v g="$2" -v r="$3" 'BEGIN { printf "%.3e", g - r }')"
}
