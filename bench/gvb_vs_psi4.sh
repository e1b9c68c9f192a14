#!/usr/bin/env bash
# gvb_vs_psi4.sh [--build DIR] [--conv default|diis|noconv] [--keep DIR] [--no-psi4]
# One-pair GVB of naphthalene (166 basis functions, 6-31G(d) Cartesian) beside psi4 1.3.2 CASSCF(2,2)
# (mcscf_type conv, 1 thread, the same geometry in bohr and psi4's own 6-31G*), and a four-pair
# GVB of the same molecule on its own; both start from korvid RHF orbitals (the RHF run is timed
# with the GVB run). Prints wall times,
# their ratio, iterations and energies. Not part of the test suite.
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build conv=default keep= psi4=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-psi4) bench_option "$@"; shift "$took";;
    --conv) conv=$2; shift 2;;
    -h|--help) sed -n '2,6p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_need_binaries "$build" || exit 2
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
mol=$bench_molecules/naphthalene.xyz
case "$conv" in
  default) scf=;; diis) scf="DIIS=.TRUE. SOSCF=.FALSE.";; noconv) scf="NOCONV=.TRUE.";;
  *) echo "unknown converger $conv" >&2; exit 2;;
esac
# naphthalene: 68 electrons, 34 doubly occupied orbitals
deck() {  # name nco npair guess-extra
  korvid_deck "$mol" "NAPHTHALENE GVB $3 PAIR(S)" diis huckel "" 100 |
    sed -e "s/SCFTYP=RHF/SCFTYP=GVB/" \
        -e "s/ \$SCF NCONV=8 DIIS=.TRUE. SOSCF=.FALSE.  \$END/ \$SCF NCONV=8 NCO=$2 NPAIR=$3 $scf \$END/" \
        -e "s/ \$GUESS GUESS=HUCKEL \$END/ \$GUESS $4 \$END/"
}
echo "korvid: $build (converger $conv); psi4 casscf mcscf_type conv, 1 thread"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %5s %10s %10s %7s %5s %18s %18s\n' case nbf korvid_s psi4_s ratio k_it E_korvid E_psi4
run_case() {  # label name nco npair guess-extra with-psi4
  local dir=$work/$2; mkdir -p "$dir"
  # The pairs start from korvid's own RHF orbitals (as psi4's CASSCF starts from its RHF), so
  # both runs are timed whole: RHF, then GVB read from the RHF punch.
  korvid_deck "$mol" "NAPHTHALENE RHF" diis huckel "" 100 >"$dir/${2}_rhf.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "${2}_rhf.inp" 1 \
     >"${2}_rhf.out" 2>"${2}_rhf.err"; echo "$ELAPSED" >rhf.time)
  local nbf0
  nbf0=$(korvid_nbf "$dir/${2}_rhf.out")
  deck "$2" "$3" "$4" "GUESS=MOREAD NORB=$nbf0 $5" >"$dir/$2.inp"
  sed -n '/^ \$VEC/,/^ \$END/p' "$dir/${2}_rhf.dat" >>"$dir/$2.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" "$2.inp" 1 \
     >"$2.out" 2>"$2.err"; echo "$ELAPSED" | awk -v r="$(cat rhf.time)" '{printf "%.2f\n", $1 + r}' >korvid.time)
  local pt=- pe=-
  if [ "$6" = 1 ] && [ "$psi4" = 1 ]; then
    { psi4_input "$mol" pk 4
      cat <<EOP
set {
  mcscf_type conv
  restricted_docc [$3]
  active [2]
  e_convergence 1e-10
  mcscf_e_convergence 1e-10
  mcscf_r_convergence 1e-7
  mcscf_maxiter 200
}
e = energy('casscf')
EOP
    } | sed '/^energy(/d;/^e *= *energy(.scf/d' >"$dir/$2.psi4in"
    timed run_psi4 "$dir" "$2.psi4in" "$2.psi4out" 1; pt=$ELAPSED
    pe=$(awk '/MCSCF Final Energy/ {e=$NF} END {print e}' "$dir/$2.psi4out")
  fi
  local kt ke ki nbf
  kt=$(cat "$dir/korvid.time")
  ke=$(awk '/FINAL GVB ENERGY IS/ {print $5; exit}' "$dir/$2.out")
  ki=$(awk '/FINAL GVB ENERGY IS/ {print $7; exit}' "$dir/$2.out")
  nbf=$(korvid_nbf "$dir/$2.out")
  printf '%-22s %5s %10s %10s %7s %5s %18s %18s\n' "$1" "$nbf" "$kt" "$pt" "$(ratio "$kt" "$pt")" "$ki" "$ke" "$pe"
}
run_case "naphthalene 1 pair" nap1 33 1 "" 1
run_case "naphthalene 4 pairs" nap4 30 4 "NORDER=1\\n   IORDER(31)=34,35,33,36,32,37,31,38" 0
