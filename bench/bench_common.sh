# Pieces any benchmark script may share, sourced by name beside the script (after scf_common.sh
# where nwchem_631gs_start is used):
#   source "$(dirname "$0")/bench_common.sh"

# bench_option OPTION [VALUE]: the options the benches spell alike, each script's case naming the
# ones it takes: --build DIR (build, made absolute), --keep DIR, --procs LIST and --mwords N (keep,
# procs, mwords), --no-psi4, --no-nwchem and --no-peers (psi4, nwchem or peers set to 0). took is
# the number of words it used:
#   --build|--keep|--no-psi4) bench_option "$@"; shift "$took";;
# An option without its value, or a --build folder that is not there, stops the script (status 2):
# a script without set -e would otherwise go on with an empty build, which korvid-run takes for
# the default one, or shift past the end of its words for ever.
bench_option() {
  case "$1" in
    --build|--keep|--procs|--mwords)
      if [ $# -lt 2 ]; then echo "$1 needs a value" >&2; exit 2; fi;;
  esac
  case "$1" in
    --build) build=$(cd "$2" && pwd) || exit 2; took=2;;
    --keep) keep=$2; took=2;;
    --procs) procs=$2; took=2;;
    --mwords) mwords=$2; took=2;;
    --no-psi4) psi4=0; took=1;;
    --no-nwchem) nwchem=0; took=1;;
    --no-peers) peers=0; took=1;;
  esac
}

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

# nwchem_631gs_start NAME MOLFILE: the start of an nwchem input of the molecule as given (bohr, no
# centring or symmetry) in nwchem's 6-31G* library with Cartesian d, up to the basis block's end.
nwchem_631gs_start() {
  cat <<EON
start $1
memory 2000 mb
geometry units bohr noautoz nocenter noautosym
$(mol_atoms "$2" | awk '{printf "  %s %s %s %s\n", $1, $3, $4, $5}')
end
basis cartesian
  * library 6-31g*
end
EON
}
