#!/usr/bin/env bash
# efp_pcm_gradient.sh ROOT BUILD: the gradient of effective fragments in a polarisable continuum
# (variable-tessera-number method, water, C-PCM through the iterative (IEF=-10) and the stored
# (IEF=10) solvers and the iterative IEF-PCM (IEF=-3)); no peer program has fragments, so the
# checks are central differences (h = 1e-3 bohr and rad) of korvid's own energies
# (tests/decks/efp_pcm_gradient.py):
#  - two fragments alone (multipoles to quadrupoles with damping; charges and a polarisable
#    point), each with its own sphere: their TOTALS agree with differences of their moves
#    (2e-7), and their torques about the origin add to zero (1e-7), as turning both with their
#    tesserae changes nothing;
#  - an RHF/6-31G(d) water (and its UHF cation) beside one fragment: the atoms and the TOTALS agree
#    with the differences (2e-7) and sum to zero (1e-6); a neon atom beside both fragments: the
#    torques about the origin with the atom's R x g add to zero (1e-7, 240 tesserae a sphere);
#  - the two fragments inside one sphere of their own ($PCMCAV, NESFP=1), which no move changes:
#    TOTALS and TORQUE agree with the differences of moves and turns (2e-7); with a polarisability
#    tensor that is not symmetric within 2e-6 (the mean of the two dipole sets against the
#    charges of the first);
#  - the cavitation energy (ICAV=1) of the two fragments alone, and with the dispersion-repulsion
#    energies (IDISP=1) of a water beside a fragment, their spheres meeting: the TOTALS and TORQUE
#    less those of the run without the terms agree with central differences of the terms' printed
#    energies (2e-6: the gradient takes forward differences of 1e-6), and everything sums to zero;
#  - 2 processes print the gradient and fragment tables of one (the water with IEF-PCM, the
#    fragments alone, the fragments with their cavitation energy).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch efppcmgrad
fail=0
py="python3 $root/tests/decks/efp_pcm_gradient.py"
names=$($py decks) || exit 2
cp water_ief.inp water_ief_np2.inp
cp alone_iter.inp alone_iter_np2.inp
cp nonel_alone.inp nonel_alone_np2.inp
run() {
  local np=1
  case $1 in *_np2) np=2 ;; esac
  deck_run "$1" $np "NaN" "ERROR|NOT AVAILABLE|STOP" "did not run"
}
runs $names water_ief_np2 alone_iter_np2 nonel_alone_np2
[ $fail = 0 ] || exit 1
$py check . || fail=1
tables() { sed -n '/GRADIENT OF THE ENERGY/,/RMS GRADIENT/p;/FRAGMENT GRADIENT INFORMATION/,/FORCE  /p' "$1" | grep -v "TIME"; }
for pair in water_ief:water_ief_np2 alone_iter:alone_iter_np2 nonel_alone:nonel_alone_np2; do
  a=${pair%%:*} b=${pair##*:}
  if [ -z "$(tables $b.out)" ] || ! diff <(tables $a.out) <(tables $b.out) >/dev/null; then
    echo "FAIL: $b prints other gradient tables than one process"
    diff <(tables $a.out) <(tables $b.out) | head -10
    fail=1
  fi
done
exit $fail
