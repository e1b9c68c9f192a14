#!/usr/bin/env bash
# check-layers.sh [ROOT]: the foundation includes nothing above it.
# The process layer (pxj/) includes only its own headers; the foundation (core/ outside
# core/drivers/) includes only core/ and pxj/ headers. Every upward include is named, and the
# script fails when there is one.
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
bad=0
check() {  # check DIR ALLOWED-REGEX [EXCLUDED-DIR]
  local dir=$1 allowed=$2 skip=${3:-} file line inc
  while IFS= read -r file; do
    [ -n "$skip" ] && [[ $file == $skip/* ]] && continue
    while IFS= read -r line; do
      inc=${line#*\"}
      inc=${inc%%\"*}
      [[ $inc == */* ]] || continue          # a header beside the file
      [[ $inc =~ $allowed ]] && continue
      echo "layer guard: $file includes $inc, a header of a higher area"
      bad=1
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
  done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
}
check pxj '^pxj/'
check core '^(core|pxj)/' core/drivers
exit $bad
