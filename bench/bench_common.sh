# Pieces any benchmark script may share, sourced by name beside the script:
#   source "$(dirname "$0")/bench_common.sh"

# bench_workdir KEEP: the working directory into work: KEEP when it is given (made when missing,
# kept afterwards), otherwise a fresh temporary directory removed when the script exits.
bench_workdir() {
  work=${1:-$(mktemp -d)}
  mkdir -p "$work"
  if [ -z "$1" ]; then trap 'rm -rf "$work"' EXIT; fi
}

# The orbitals an RHF run punched to DAT, for a deck that reads them (GUESS=MOREAD):
# punched_norb DAT, the number of orbitals; punched_vec DAT, the $VEC group.
punched_norb() { awk '/^ *[0-9]+ *[0-9]+[ -][0-9]/ {n=$1} END {print n+0}' "$1"; }
punched_vec() { awk '/^ \$VEC/ {on=1} on {print} on && /^ \$END/ {exit}' "$1"; }
