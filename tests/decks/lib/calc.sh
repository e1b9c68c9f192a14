# Arithmetic on printed numbers for the deck scripts, in awk (less work than starting an
# interpreter for each check): calc EXPR A [B]
# prints EXPR of a and b with all digits, holds EXPR A [B] is its truth; where a value is not a
# number calc prints nothing and holds is false.
num_awk='function num(x) { return x ~ /^[ \t]*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[ \t]*$/ }'
calc() {
  awk -v n=$# -v a="$2" -v b="${3:-}" "$num_awk"'
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { if (!num(a) || (n > 2 && !num(b))) exit 1; printf "%.17g\n", '"$1"' }'
}
holds() {
  awk -v n=$# -v a="$2" -v b="${3:-}" "$num_awk"'
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { if (!num(a) || (n > 2 && !num(b))) exit 1; exit !('"$1"') }'
}
