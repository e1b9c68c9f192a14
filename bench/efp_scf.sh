#!/usr/bin/env bash
# efp_scf.sh [options]: the cost of polarisable fragments inside the SCF iterations. RHF/6-31G(d)
# (Cartesian d, 95 basis functions) of the five-water row bench/molecules/water5.xyz (bohr) alone
# and among 100 and 400 separate H2ORHF waters (bench/molecules/make_efp_waters.py: oxygens 9 bohr
# and more from the molecule, 5.2 bohr apart), each with its static terms only (NOPOL NOEXREP) and
# with every first-model term (the fitted repulsive potential and the induced dipoles of the
# waters' 5 polarisable points each, solved in every SCF iteration), with stored and with direct
# integrals, NCONV=8. Then in a C-PCM water continuum (the cavity has spheres on the fragments'
# atoms too, so 20 waters, about 3000 tesserae): the molecule alone and among 20 waters with every
# term, with the stored solver (IEF=10) and the iterative one (IEF=-10), stored integrals; the
# fragment step then holds the continuum coupling (the field of the surface charges at the points
# and, for the stored solver, the charges of the induced dipoles and their operator, whose pass
# over the stored potential integrals also traces the density for the continuum's own step, so
# that step reads them once).
# Columns: processes, SCF iterations, the driver's seconds per iteration (its printed Fock-formation
# and solve times over the iterations: one decimal each, so only the direct runs resolve them),
# the wall seconds per iteration of the fragments' step (printed after convergence, 1 ms), that
# step against an iteration of the molecule alone, the whole-run wall seconds, the energy and the
# load average at the end.
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --procs LIST   process counts (default "1 4")
#   --keep DIR     keep inputs and outputs in DIR
#   --continuum    only the continuum cases
set -uo pipefail
bench_root=$(cd "$(dirname "$0")/.." && pwd)
mols=$bench_root/bench/molecules
build=$bench_root/build keep= procs="1 4" continuum_only=0
source "$(dirname "$0")/bench_common.sh"
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--procs|--keep) bench_option "$@"; shift "$took";;
    --continuum) continuum_only=1; shift;;
    -h|--help) sed -n '2,23p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ -x "$build/bin/korvid" ] || { echo "no korvid binary in $build/bin" >&2; exit 2; }
bench_workdir "$keep"
cd "$work" || exit 2
export KORVID_NO_BUILD=1 KORVID_BUILD=$build
mol=$mols/water5.xyz

deck() {  # NAME WATERS EFRAG-OPTIONS NCONV [$SCF OPTIONS] [IEF of a water continuum]
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END"
    echo " \$SYSTEM MWORDS=100 \$END"
    echo " \$BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 \$END"
    echo " \$SCF NCONV=$4 ${5:-} \$END"
    echo " \$DATA"
    echo "$1"
    echo "C1"
    grep -v '^#' "$mol" | awk 'NF {printf "%s %s.0 %s %s %s\n", $1, $2, $3, $4, $5}'
    echo " \$END"
    if [ "$2" -gt 0 ]; then
      echo " \$EFRAG"
      echo "COORD=CART $3"
      python3 "$mols/make_efp_waters.py" "$mol" "$2"
      echo " \$END"
    fi
    [ -n "${6:-}" ] && echo " \$PCM SOLVNT=WATER IEF=$6 MXTS=20000 \$END"
  } >"$1.inp"
}
wall() { /usr/bin/time -f %e -o "$1.time" bash -c "$2" >/dev/null 2>&1; cat "$1.time"; }
final() { awk '/FINAL RHF ENERGY IS/ {print $5}' "$1"; }
iters() { awk '/FINAL RHF ENERGY IS/ {print $(NF-1)}' "$1"; }
scfiter() {
  awk '/TIME TO FORM FOCK OPERATORS=/ {f = $6} /TIME TO SOLVE SCF EQUATIONS=/ {s = $6}
       /FINAL RHF ENERGY IS/ {n = $(NF-1)} END {if (n > 0) printf "%.3f", (f + s) / n}' "$1"
}
fragiter() { awk '/INDUCED DIPOLES IN THE SCF=/ {gsub(/[()]/, ""); print $(NF-1)}' "$1"; }
load() { cut -d' ' -f1 /proc/loadavg; }

cases="alone:0: w100_static:100:NOPOL_NOEXREP w100:100: w400_static:400:NOPOL_NOEXREP w400:400:"
echo "| case | SCF | procs | iterations | SCF s/iter | fragment step s/iter | step / iteration alone | wall s | energy | load |"
echo "|---|---|---|---|---|---|---|---|---|---|"
scfs="stored direct"
[ "$continuum_only" = 1 ] && scfs=
for scf in $scfs; do
  opt=$([ $scf = direct ] && echo "DIRSCF=.TRUE." || echo "")
  for np in $procs; do
    base=
    IFS=' ' read -r -a list <<<"$cases"
    for c in "${list[@]}"; do
      name=${c%%:*} rest=${c#*:} nw=${rest%%:*} efopt=${rest#*:}
      efopt=${efopt//_/ }
      run=${name}_${scf}_$np
      deck "$run" "$nw" "$efopt" 8 "$opt"
      t=$(wall "$run" "'$bench_root/korvid-run' $run.inp $np >$run.out 2>&1")
      it=$(scfiter "$run.out") fr=$(fragiter "$run.out")
      [ "$name" = alone ] && base=$it
      share="-"
      if [ -n "$fr" ] && [ -n "$base" ]; then
        share=$(awk -v a="$fr" -v b="$base" 'BEGIN {if (b > 0) printf "%.0f %%", 100 * a / b; else print "-"}')
      fi
      echo "| $name | $scf | $np | $(iters "$run.out") | $it | ${fr:--} | $share | $t | $(final "$run.out") | $(load) |"
    done
  done
done
# In the continuum, the last SCF of a run is the one in solvent (the first is the gas-phase pass).
final() { awk '/FINAL RHF ENERGY IS/ {e = $5} END {print e}' "$1"; }
iters() { awk '/FINAL RHF ENERGY IS/ {n = $(NF-1)} END {print n}' "$1"; }
scfiter() {
  awk '/TIME TO FORM FOCK OPERATORS=/ {f = $6} /TIME TO SOLVE SCF EQUATIONS=/ {s = $6}
       /FINAL RHF ENERGY IS/ {n = $(NF-1)} END {if (n > 0) printf "%.3f", (f + s) / n}' "$1"
}
fragiter() { awk '/INDUCED DIPOLES IN THE SCF=/ {gsub(/[()]/, ""); v = $(NF-1)} END {print v}' "$1"; }
for np in $procs; do
  for ief in 10 -10; do
    base=
    for c in alone:0 w20:20; do
      name=${c%%:*}_pcm$ief nw=${c#*:}
      run=${name}_$np
      deck "$run" "$nw" "" 8 "" "$ief"
      t=$(wall "$run" "'$bench_root/korvid-run' $run.inp $np >$run.out 2>&1")
      it=$(scfiter "$run.out") fr=$(fragiter "$run.out")
      [ "$nw" = 0 ] && base=$it
      share="-"
      if [ -n "$fr" ] && [ -n "$base" ]; then
        share=$(awk -v a="$fr" -v b="$base" 'BEGIN {if (b > 0) printf "%.0f %%", 100 * a / b; else print "-"}')
      fi
      echo "| $name | stored | $np | $(iters "$run.out") | $it | ${fr:--} | $share | $t | $(final "$run.out") | $(load) |"
    done
  done
done
