#!/usr/bin/env bash
# casscf_pi.sh [options] [MOLECULE...]: CASSCF over the pi orbitals of planar aromatics, an RHF run
# and then the CASSCF, whole-process wall time, korvid beside psi4 1.3.2 and nwchem 7.0.2, one
# core each (threads 1), the same bohr geometry and Cartesian 6-31G(d), the runs of the three
# programs alternating (the order reversed every other pair), medians over the pairs.
#   korvid: an RHF run (Huckel guess) and an MCSCF run (default SOSCF converger, determinant CI)
#     from its orbitals, the occupied and the lowest virtual pi orbitals (only z, xz and yz
#     functions) moved next to each other above the sigma core ($GUESS NORDER=1); the time is the
#     sum of the two runs, by default without the closing pause (KORVID_END_PAUSE=0, the program's
#     own setting; --pause keeps the 2-s pause of each run).
#   psi4: one input, energy('scf') then energy('casscf', ref_wfn=...), mcscf_type conv, in C1 as
#     korvid, its RHF orbitals put in korvid's order (numpy on wfn.Ca()) before the CASSCF;
#     mcscf_e_convergence 1e-8, mcscf_r_convergence 1e-5. With --psi4-d2h also psi4 in D2h (a
#     column of its own, not in the ratio): the pi orbitals those of the irreducible
#     representations odd under the molecular plane (b2g, b3g, au, b1u for a molecule in the xy
#     plane), the active ones all occupied pi and the lowest virtual pi ones.
#   nwchem: one input, task scf then task mcscf from those vectors with the same orbitals swapped
#     into the active space as korvid's (vectors swap), thresh 1e-5.
# Prints the median wall times, the peak resident memory of each program (the largest process of
# a run), korvid over the faster peer, and the three final energies.
#   --build DIR    korvid build directory (default ./build)
#   --keep DIR     keep inputs and outputs in DIR
#   --pairs N      timed rounds (default 3)
#   --mwords N     korvid MWORDS (default 300)
#   --no-peers     korvid alone; --no-nwchem leaves nwchem out
#   --psi4-d2h     psi4 in D2h as well
#   --before DIR   korvid from another build as well (the same decks, beside this build's runs)
#   --pause        keep korvid's closing pause (2 s a run) in its times
# MOLECULE: names of bench/molecules/*.xyz, planar in the xy plane (default benzene naphthalene;
# anthracene, CAS(14,14), runs for tens of minutes, its peers for hours). A name ending in _d2h
# (the symmetry-unique atoms of a D2h molecule) runs korvid alone, in the same rounds: compare it
# with the psi4 D2h column of the C1 molecule. Not part of the test suite.
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/mcscf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= peers=1 nwchem=1 pairs=3 mwords=300 d2h=0 before= pause=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--mwords|--no-peers|--no-nwchem) bench_option "$@"; shift "$took";;
    --pairs) pairs=$2; shift 2;;
    --psi4-d2h) d2h=1; shift;;
    --before) before=$(cd "$2" && pwd) || exit 2; shift 2;;
    --pause) pause=1; shift;;
    -h|--help) sed -n '2,32p' "$0"; exit 0;;
    -*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
mols=("$@")
[ ${#mols[@]} -gt 0 ] || mols=(benzene naphthalene)
bench_need_binaries "$build" || exit 2
bench_workdir "$keep"
if [ "$pause" = 1 ]; then unset KORVID_END_PAUSE; else export KORVID_END_PAUSE=0; fi

korvid_run() { (cd "$1" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" "$2" 1 >"${2%.inp}.out" 2>"${2%.inp}.err"); }

prepare() {  # prepare MOL: the three programs' inputs in $work/MOL
  local mol=$1 file=$bench_molecules/$1.xyz dir=$work/$1
  mkdir -p "$dir"
  korvid_deck "$file" "$mol RHF" default huckel "" "$mwords" |
    sed 's/\$SCF NCONV=8/$SCF NCONV=10/; s/\$CONTRL /$CONTRL NPRINT=7 /' >"$dir/rhf.inp"
  korvid_run "$dir" rhf.inp
  local nbf nocc npi order
  nbf=$(korvid_nbf "$dir/rhf.out")
  nocc=$(awk '/NUMBER OF OCCUPIED ORBITALS \(ALPHA\)/ {print $NF; exit}' "$dir/rhf.out")
  # One pi orbital a carbon: half of them occupied.
  npi=$(( $(mol_atoms "$file" | awk '$1 == "C"' | wc -l) / 2 ))
  order=$(pi_order "$dir/rhf.out" "$nocc" "$nbf" "$npi") || { echo "$mol: no pi orbitals" >&2; return 1; }
  echo "$nbf $nocc $npi" >"$dir/sizes"
  { echo " \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR \$END"
    echo " \$SYSTEM MWORDS=$mwords \$END"
    echo " \$DET NCORE=$((nocc - npi)) NACT=$((2 * npi)) NELS=$((2 * npi)) \$END"
    echo " \$GUESS GUESS=MOREAD NORB=$nbf NORDER=1"
    echo "$order" | tr "," "\n" |
      awk '{a[NR] = $1} END {for (i = 1; i <= NR; i += 10) {s = ""
             for (j = i; j < i + 10 && j <= NR; j++) s = s a[j] (j < NR ? "," : "")
             print (i == 1 ? "   IORDER(1)=" : "   ") s}}'
    echo " \$END"
    sed -n '/^ \$BASIS/p; /^ \$DATA/,/^ \$END/p' "$dir/rhf.inp"
    sed -n '/^ \$VEC/,/^ \$END/p' "$dir/rhf.dat"
  } >"$dir/cas.inp"
  [ "$peers" = 1 ] && [ "${mol%_d2h}" = "$mol" ] || return 0
  # psi4 in C1, as korvid: its own RHF orbitals put in korvid's order (the same basis and
  # geometry give the same order of orbital energies) before the CASSCF.
  { psi4_input "$file" pk 4 | sed "s/^energy('scf')//"
    cat <<EOP
set {
  mcscf_type conv
  restricted_docc [$((nocc - npi))]
  active [$((2 * npi))]
  mcscf_e_convergence 1e-8
  mcscf_r_convergence 1e-5
  mcscf_maxiter 200
}
e_scf, wfn = energy('scf', return_wfn=True)
order = [$order]
ca = wfn.Ca().np
ca[:, :] = ca[:, [k - 1 for k in order]]
e = energy('casscf', ref_wfn=wfn)
EOP
  } >"$dir/cas.psi4in"
  if [ "$d2h" = 1 ]; then
    # psi4 in D2h: the pi orbitals by irreducible representation.
    { psi4_input "$file" pk 4 | sed "/^symmetry c1/d; s/^units bohr/units bohr\nsymmetry d2h/"; } >"$dir/scf.psi4in"
    run_psi4 "$dir" scf.psi4in scf.psi4out 1
    local spaces
    spaces=$(python3 - "$dir/scf.psi4out" "$npi" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
npi = int(sys.argv[2])
irreps = ['Ag', 'B1g', 'B2g', 'B3g', 'Au', 'B1u', 'B2u', 'B3u']
pi = {'B2g', 'B3g', 'Au', 'B1u'}
docc = [int(x) for x in re.search(r'DOCC \[([^\]]*)\]', text).group(1).split(',')]
vir = re.search(r'Virtual:\s*\n(.*?)\n\s*\n', text, re.S).group(1)
levels = sorted((float(e), s) for n, s, e in re.findall(r'(\d+)([A-Za-z0-9]+)\s+(-?\d+\.\d+)', vir))
occpi = {s: (docc[irreps.index(s)] if s in pi else 0) for s in irreps}
assert sum(occpi.values()) == npi, occpi
act = dict(occpi)
for e, s in [x for x in levels if x[1] in pi][:npi]:
    act[s] += 1
print('[' + ','.join(str(docc[k] - occpi[s]) for k, s in enumerate(irreps)) + ']' + '|' +
      '[' + ','.join(str(act[s]) for s in irreps) + ']')
PY
) || { echo "$mol: no psi4 pi spaces" >&2; return 1; }
    local rdocc=${spaces%|*} active=${spaces#*|}
    { psi4_input "$file" pk 4 | sed "/^symmetry c1/d; s/^units bohr/units bohr\nsymmetry d2h/; s/^energy('scf')//"
      cat <<EOP
set {
  mcscf_type conv
  restricted_docc $rdocc
  active $active
  mcscf_e_convergence 1e-8
  mcscf_r_convergence 1e-5
  mcscf_maxiter 200
}
e_scf, wfn = energy('scf', return_wfn=True)
e = energy('casscf', ref_wfn=wfn)
EOP
    } >"$dir/d2h.psi4in"
  fi
  [ "$nwchem" = 1 ] || return 0
  # nwchem: korvid's pi orbitals swapped into its active space (its RHF orbitals come in the
  # same order: the same basis and geometry).
  local swap
  swap=$(python3 -c "
o=[int(x) for x in '$order'.split(',')]; n=$nocc; npi=$npi
cur=list(range(1,len(o)+1)); pairs=[]
for pos in range(n-npi, n+npi):
    want=o[pos]; at=cur.index(want)
    if at!=pos: pairs += [pos+1, at+1]; cur[pos], cur[at] = cur[at], cur[pos]
print(' '.join(map(str,pairs)))")
  # CAS(14,14) (11.8M determinants): the CI vectors need more global memory than 2000 mb gives.
  local nwmem="memory 2000 mb"
  [ "$npi" -ge 7 ] && nwmem="memory stack 1000 mb heap 300 mb global 4000 mb"
  cat >"$dir/cas.nw" <<EON
start cas
permanent_dir $dir/nw
scratch_dir $dir/nw
$nwmem
geometry units bohr noautosym nocenter noautoz
$(mol_atoms "$file" | awk '{printf "  %s %s %s %s\n", $1, $3, $4, $5}')
end
basis cartesian
  * library 6-31g*
end
scf
  thresh 1e-8
  maxiter 200
end
task scf
mcscf
  active $((2 * npi))
  actelec $((2 * npi))
  multiplicity 1
  thresh 1e-5
  maxiter 200
  $( [ -n "$swap" ] && echo "vectors input cas.movecs swap $swap output cas.movecs" )
end
task mcscf
EON
}

run_korvid() {  # run_korvid MOL [BUILD TAG]: the RHF run and the CAS run
  local dir=$work/$1 b=${2:-$build} tag=${3:-}
  /usr/bin/time -f '%e %M' -o "$dir/k1" bash -c "cd '$dir' && KORVID_NO_BUILD=1 KORVID_BUILD='$b' '$bench_root/korvid-run' rhf.inp 1 >rhf$tag.out 2>rhf.err"
  /usr/bin/time -f '%e %M' -o "$dir/k2" bash -c "cd '$dir' && KORVID_NO_BUILD=1 KORVID_BUILD='$b' '$bench_root/korvid-run' cas.inp 1 >cas$tag.out 2>cas.err"
  paste "$dir/k1" "$dir/k2" | awk '{printf "%.2f %d\n", $1 + $3, ($2 > $4 ? $2 : $4)}' >>"$dir/korvid$tag.times"
}
run_psi4_cas() {
  local dir=$work/$1
  /usr/bin/time -f '%e %M' -o "$dir/p1" bash -c "cd '$dir' && PSI_SCRATCH='$dir' psi4 -n 1 -i cas.psi4in -o cas.psi4out >cas.psi4err 2>&1"
  cat "$dir/p1" >>"$dir/psi4.times"
}
run_psi4_d2h() {
  local dir=$work/$1
  /usr/bin/time -f '%e %M' -o "$dir/p2" bash -c "cd '$dir' && PSI_SCRATCH='$dir' psi4 -n 1 -i d2h.psi4in -o d2h.psi4out >d2h.psi4err 2>&1"
  cat "$dir/p2" >>"$dir/psi4d2h.times"
}
run_nwchem_cas() {
  local dir=$work/$1
  rm -rf "$dir/nw"; mkdir -p "$dir/nw"
  /usr/bin/time -f '%e %M' -o "$dir/n1" bash -c "cd '$dir' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 mpirun --bind-to none --oversubscribe -np 1 nwchem cas.nw >cas.nwout 2>cas.nwerr"
  cat "$dir/n1" >>"$dir/nwchem.times"
}

median() { sort -n | awk '{a[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print a[(NR + 1) / 2]; else printf "%.2f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
peak() { awk '$2 > m {m = $2} END {if (m) printf "%.0f", m / 1024; else print "-"}'; }

echo "korvid: $build (MWORDS=$mwords); psi4 casscf mcscf_type conv, 1 thread; nwchem task mcscf, 1 process"
if [ "$pause" = 1 ]; then
  echo "korvid with its closing pause (2 s a run, two runs a case)"
else
  echo "korvid with KORVID_END_PAUSE=0: no closing pause (--pause keeps it, 2 s a run)"
fi
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for mol in "${mols[@]}"; do prepare "$mol" || exit 1; done
for ((p = 1; p <= pairs; ++p)); do
  for mol in "${mols[@]}"; do
    if [ "${mol%_d2h}" != "$mol" ]; then
      run_korvid "$mol"
      [ -n "$before" ] && run_korvid "$mol" "$before" .before
    elif [ $((p % 2)) = 1 ]; then
      [ -n "$before" ] && run_korvid "$mol" "$before" .before
      run_korvid "$mol"
      [ "$peers" = 1 ] && run_psi4_cas "$mol"
      [ "$peers" = 1 ] && [ "$nwchem" = 1 ] && run_nwchem_cas "$mol"
      [ "$peers" = 1 ] && [ "$d2h" = 1 ] && run_psi4_d2h "$mol"
    else
      [ "$peers" = 1 ] && [ "$d2h" = 1 ] && run_psi4_d2h "$mol"
      [ "$peers" = 1 ] && [ "$nwchem" = 1 ] && run_nwchem_cas "$mol"
      [ "$peers" = 1 ] && run_psi4_cas "$mol"
      run_korvid "$mol"
      [ -n "$before" ] && run_korvid "$mol" "$before" .before
    fi
    echo "round $p $mol done, load $(cut -d' ' -f1 /proc/loadavg)"
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %4s %7s %9s %7s %9s %7s %9s %7s %8s %17s %17s %17s %9s %7s %9s %7s\n' case nbf CAS korvid_s MB psi4_s MB nwchem_s MB k/fastest \
  E_korvid E_psi4 E_nwchem psi4d2h_s MB before_s MB
for mol in "${mols[@]}"; do
  dir=$work/$mol
  read -r nbf nocc npi <"$dir/sizes"
  kt=$(cut -d' ' -f1 "$dir/korvid.times" | median) km=$(peak <"$dir/korvid.times")
  pt=- pm=- nt=- nm=- pe=- ne=-
  if [ -f "$dir/psi4.times" ]; then
    pt=$(cut -d' ' -f1 "$dir/psi4.times" | median) pm=$(peak <"$dir/psi4.times")
    pe=$(awk '/MCSCF Final Energy/ {e = $NF} END {print e}' "$dir/cas.psi4out")
  fi
  if [ -f "$dir/nwchem.times" ]; then
    nt=$(cut -d' ' -f1 "$dir/nwchem.times" | median) nm=$(peak <"$dir/nwchem.times")
    ne=$(awk '/Total MCSCF energy/ {e = $NF} END {print e}' "$dir/cas.nwout")
  fi
  dt=- dm=-
  if [ -f "$dir/psi4d2h.times" ]; then
    dt=$(cut -d' ' -f1 "$dir/psi4d2h.times" | median) dm=$(peak <"$dir/psi4d2h.times")
  fi
  bt=- bm=-
  if [ -f "$dir/korvid.before.times" ]; then
    bt=$(cut -d' ' -f1 "$dir/korvid.before.times" | median) bm=$(peak <"$dir/korvid.before.times")
  fi
  ke=$(awk '/FINAL MCSCF ENERGY IS/ {print $5; exit}' "$dir/cas.out")
  fast=$(awk -v a="$pt" -v b="$nt" 'BEGIN {if (a == "-") print b; else if (b == "-" || a + 0 < b + 0) print a; else print b}')
  printf '%-12s %4s %7s %9s %7s %9s %7s %9s %7s %8s %17s %17s %17s %9s %7s %9s %7s\n' "$mol" "$nbf" "($((2 * npi)),$((2 * npi)))" "$kt" "$km" \
    "$pt" "$pm" "$nt" "$nm" "$(ratio "$kt" "$fast")" "$ke" "$pe" "$ne" "$dt" "$dm" "$bt" "$bm"
done
