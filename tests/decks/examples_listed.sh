#!/usr/bin/env bash
# examples_listed.sh ROOT TABLE: the examples that README.md names are exactly the rows of TABLE,
# so that an example added to the README without its parallel check fails here.
set -uo pipefail
root=$1 table=$2
listed=$(grep -o 'examples/[A-Za-z0-9_]*\.inp' "$root/README.md" | sed 's|examples/||; s|\.inp$||' | sort -u)
rows=$(grep -v '^#' "$table" | cut -d'|' -f1 | sort)
dup=$(printf '%s\n' "$rows" | uniq -d)
missing=$(comm -23 <(printf '%s\n' "$listed") <(printf '%s\n' "$rows" | uniq))
extra=$(comm -13 <(printf '%s\n' "$listed") <(printf '%s\n' "$rows" | uniq))
rc=0
[ -n "$listed" ] || { echo "README.md names no example"; rc=1; }
[ -z "$dup" ] || { echo "rows given twice: $dup"; rc=1; }
[ -z "$missing" ] || { echo "examples of the README without a row: $missing"; rc=1; }
[ -z "$extra" ] || { echo "rows for examples the README does not list: $extra"; rc=1; }
for n in $rows; do [ -r "$root/examples/$n.inp" ] || { echo "no file examples/$n.inp"; rc=1; }; done
exit $rc
