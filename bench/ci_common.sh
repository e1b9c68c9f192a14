# The set-up shared by the CI benchmarks beside psi4 detci (guga_ci.sh, ormas.sh): their options
# (--build, --procs, --keep, --no-psi4, -h), the work folder, and `cards`, which writes the shells
# of an element from psi4's basis library as korvid $DATA cards. The caller sets help_lines (the
# last line of its usage comment) and sources this after scf_common.sh.
# psi4_detci GEOMETRY SYMMETRY BASIS SETTINGS TAG writes the psi4 input of one case: the SCF, then
# detci timed on its own, its energy and wall time on a line 'TAG E energy CIWALL seconds'.
build=$bench_root/build procs="1 8" keep= psi4=1
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep|--no-psi4) bench_option "$@"; shift "$took";;
    -h|--help) sed -n "2,${help_lines}p" "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_need_binaries "$build" || exit 2
gbs=/usr/share/psi4/basis
[ -r "$gbs/cc-pvtz.gbs" ] || { echo "psi4's basis library is not in $gbs" >&2; exit 2; }
bench_workdir "$keep"
cards() { python3 "$bench_root/bench/guga_ci/gbs_cards.py" "$gbs/$1.gbs" "$2"; }
psi4_detci() {
  cat <<EOP
memory 8 gb
molecule m {
units bohr
0 1
$1
symmetry $2
no_reorient
no_com
}
set basis $3
set puream false
set scf_type pk
set e_convergence 1e-10
set d_convergence 1e-8
set qc_module detci
set r_convergence 1e-7
$4
import time
e0, w = energy('scf', return_wfn=True)
t0 = time.time()
e = energy('detci', ref_wfn=w)
print_out('$5 E %.10f CIWALL %.3f\n' % (e, time.time() - t0))
EOP
}
