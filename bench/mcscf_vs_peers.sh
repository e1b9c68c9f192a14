#!/usr/bin/env bash
# mcscf_vs_peers.sh [--build DIR] [--keep DIR] [--no-peers]
# SOSCF and FULLNR CASSCF beside psi4 1.3.2 casscf (mcscf_type conv, 1 thread) and nwchem 7.0.2 task mcscf
# (1 process), same active space and convergence (energy 1e-8, orbital gradient 1e-5 or the
# peer's nearest), the same bohr geometry and Cartesian functions, all in C1:
#   benzene pi CAS(6,6)/6-31G(d), 102 functions: the three occupied and three virtual RHF orbitals
#     with pi character (only z, xz and yz functions) are moved next to each other after the 18
#     sigma orbitals in korvid and nwchem (vectors swap); psi4 takes the pi orbitals by their D2h
#     irreps (b2g, b3g, b1u occupied; au, b1u, b2g virtual);
#   water CAS(8,8)/cc-pVTZ above the O 1s: the active orbitals are the next eight by energy.
# Each program starts from its own RHF orbitals; the RHF is not timed. Prints the CASSCF wall time
# (each program's own clock), the macro-iterations, the time per iteration and the energies, and
# korvid's FULLNR converger on the same deck with its time over SOSCF's, and FULLNR on four
# processes beside psi4 on four threads. Not part of the test suite.
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
source "$(dirname "$0")/mcscf_common.sh"
source "$(dirname "$0")/bench_common.sh"
build=$bench_root/build keep= peers=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build|--keep|--no-peers) bench_option "$@"; shift "$took";;
    -h|--help) sed -n '2,13p' "$0"; exit 0;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
bench_need_binaries "$build" || exit 2
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi


echo "korvid: $build; psi4 casscf mcscf_type conv, 1 thread; nwchem task mcscf, 1 process"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-24s %4s %9s %5s %8s %9s %5s %8s %9s %5s %8s %7s %7s %16s %16s %16s %9s %5s %7s %7s %16s %9s %5s %9s %7s %16s\n' case nbf \
  korvid_s it s/it psi4_s it s/it nwchem_s it s/it k/psi4 k/nw E_korvid E_psi4 E_nwchem fullnr_s it nr/so \
  nr/psi4 E_fullnr fullnr4_s it psi4_4t_s nr4/p4 E_fullnr4
run_case() {  # label name molfile ncore nact nels psi4-docc-minus psi4-active
  local label=$1 name=$2 mol=$3 ncore=$4 nact=$5 nels=$6 dpi=$7 api=$8
  local dir=$work/$name; mkdir -p "$dir"
  korvid_deck "$mol" "$name RHF" default huckel "" 100 | sed 's/\$SCF NCONV=8/$SCF NCONV=10/; s/\$CONTRL /$CONTRL NPRINT=7 /' \
    >"$dir/rhf.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" rhf.inp 1 >rhf.out 2>rhf.err)
  local nbf nocc order=
  nbf=$(korvid_nbf "$dir/rhf.out")
  nocc=$(( (ncore + nact) - nact + nels / 2 ))
  if [ -n "$dpi" ]; then order=$(pi_order "$dir/rhf.out" "$nocc" "$nbf") || { echo "$label: no pi orbitals"; return; }; fi
  { echo " \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR \$END"
    echo " \$SYSTEM MWORDS=100 \$END"
    echo " \$DET NCORE=$ncore NACT=$nact NELS=$nels \$END"
    if [ -n "$order" ]; then
      # The whole order, ten to a card.
      echo " \$GUESS GUESS=MOREAD NORB=$nbf NORDER=1"
      echo "$order" | tr "," "\n" |
        awk '{a[NR] = $1} END {for (i = 1; i <= NR; i += 10) {s = ""
               for (j = i; j < i + 10 && j <= NR; j++) s = s a[j] (j < NR ? "," : "")
               print (i == 1 ? "   IORDER(1)=" : "   ") s}}'
      echo " \$END"
    else echo " \$GUESS GUESS=MOREAD NORB=$nbf \$END"; fi
    sed -n '/^ \$BASIS/p; /^ \$DATA/,/^ \$END/p' "$dir/rhf.inp"
    sed -n '/^ \$VEC/,/^ \$END/p' "$dir/rhf.dat"
  } >"$dir/cas.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" cas.inp 1 >cas.out 2>cas.err
   echo "$ELAPSED" >korvid.time)
  local kt ke ki
  # korvid's own clock of the MCSCF (the wall clock before its banner to the one after the
  # iterations and the final pass), like the peers' timings of their CASSCF step.
  kt=$(awk '/TOTAL WALL CLOCK TIME=/ {w = $5} /MCSCF CALCULATION/ && !s {s = w}
            /DONE WITH MCSCF ITERATIONS/ {d = 1} d && /TOTAL WALL CLOCK TIME=/ {printf "%.2f", $5 - s; exit}' "$dir/cas.out")
  ke=$(awk '/FINAL MCSCF ENERGY IS/ {print $5; exit}' "$dir/cas.out")
  ki=$(awk '/FINAL MCSCF ENERGY IS/ {print $7; exit}' "$dir/cas.out")
  # The same deck by the FULLNR converger.
  sed '1a\ $MCSCF FULLNR=.TRUE. $END' "$dir/cas.inp" >"$dir/casnr.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" casnr.inp 1 >casnr.out 2>casnr.err)
  local rt re ri
  rt=$(awk '/TOTAL WALL CLOCK TIME=/ {w = $5} /MCSCF CALCULATION/ && !s {s = w}
            /DONE WITH MCSCF ITERATIONS/ {d = 1} d && /TOTAL WALL CLOCK TIME=/ {printf "%.2f", $5 - s; exit}' "$dir/casnr.out")
  re=$(awk '/FINAL MCSCF ENERGY IS/ {print $5; exit}' "$dir/casnr.out")
  ri=$(awk '/FINAL MCSCF ENERGY IS/ {print $7; exit}' "$dir/casnr.out")
  # FULLNR on four processes (the distributed road, its integral arrays in MEMPXJ).
  sed 's/\$SYSTEM MWORDS=100/$SYSTEM MWORDS=100 MEMPXJ=100/' "$dir/casnr.inp" >"$dir/casnr4.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build "$bench_root/korvid-run" casnr4.inp 4 >casnr4.out 2>casnr4.err)
  local r4t r4e r4i
  r4t=$(awk '/TOTAL WALL CLOCK TIME=/ {w = $5} /MCSCF CALCULATION/ && !s {s = w}
            /DONE WITH MCSCF ITERATIONS/ {d = 1} d && /TOTAL WALL CLOCK TIME=/ {printf "%.2f", $5 - s; exit}' "$dir/casnr4.out")
  r4e=$(awk '/FINAL MCSCF ENERGY IS/ {print $5; exit}' "$dir/casnr4.out")
  r4i=$(awk '/FINAL MCSCF ENERGY IS/ {print $7; exit}' "$dir/casnr4.out")
  local pt=- pe=- pi=- nt=- ne=- ni=- p4t=-
  if [ "$peers" = 1 ]; then
    # psi4: D2h for benzene (pi orbitals by irrep), C1 for water.
    local sym="symmetry c1" docc="restricted_docc [$ncore]" act="active [$nact]"
    if [ -n "$dpi" ]; then
      sym="symmetry d2h"
      { psi4_input "$mol" pk 2 | sed "/^symmetry c1/d; s/^units bohr/units bohr\n$sym/"; } >"$dir/scf.psi4in"
      run_psi4 "$dir" scf.psi4in scf.psi4out 1
      local d
      d=$(awk '/DOCC \[/ {gsub(/[^0-9,]/, ""); print; exit}' "$dir/scf.psi4out")
      docc="restricted_docc [$(python3 -c "print(', '.join(str(a - b) for a, b in zip([$d], [$dpi])))")]"
      act="active [$api]"
    fi
    { psi4_input "$mol" pk 4 | sed "/^symmetry c1/d; s/^units bohr/units bohr\n$sym/; s/^energy('scf')//"
      cat <<EOP
set {
  mcscf_type conv
  $docc
  $act
  e_convergence 1e-10
  mcscf_e_convergence 1e-8
  mcscf_r_convergence 1e-5
  mcscf_maxiter 200
}
e_scf, wfn = energy('scf', return_wfn=True)
t0 = time.time()
e = energy('casscf', ref_wfn=wfn)
print_out("\nCASSCF TIME %.2f\n" % (time.time() - t0))
EOP
    } | sed '1a import time' >"$dir/cas.psi4in"
    run_psi4 "$dir" cas.psi4in cas.psi4out 1
    run_psi4 "$dir" cas.psi4in cas4.psi4out 4
    p4t=$(awk '$1 == "CASSCF" && $2 == "TIME" {t = $3} END {print t}' "$dir/cas4.psi4out")
    pt=$(awk '$1 == "CASSCF" && $2 == "TIME" {t = $3} END {print t}' "$dir/cas.psi4out")
    pe=$(awk '/MCSCF Final Energy/ {e=$NF} END {print e}' "$dir/cas.psi4out")
    pi=$(grep -c '@MCSCF *[0-9]*:' "$dir/cas.psi4out")
    # nwchem: its own RHF, then the MCSCF from those vectors (swapped for benzene).
    local basis swap=
    basis=$(mol_header "$mol" psi4-basis); basis=${basis:-6-31g*}
    if [ -n "$order" ]; then
      swap=$(python3 -c "
o=[int(x) for x in '$order'.split(',')]; n=$nocc
# pairs that bring the wanted orbitals to positions n-2..n+3, applied in order
cur=list(range(1,len(o)+1)); pairs=[]
for pos in range(n-3, n+3):
    want=o[pos]; at=cur.index(want)
    if at!=pos: pairs += [pos+1, at+1]; cur[pos], cur[at] = cur[at], cur[pos]
print(' '.join(map(str,pairs)))")
    fi
    cat >"$dir/cas.nw" <<EON
start cas
permanent_dir $dir
scratch_dir $dir
memory 2000 mb
geometry units bohr noautosym nocenter noautoz
$(mol_atoms "$mol" | awk '{printf "  %s %s %s %s\n", $1, $3, $4, $5}')
end
basis cartesian
  * library $basis
end
scf
  thresh 1e-8
  maxiter 200
end
task scf
mcscf
  active $nact
  actelec $nels
  multiplicity 1
  thresh 1e-5
  maxiter 200
  $( [ -n "$swap" ] && echo "vectors input cas.movecs swap $swap output cas.movecs" )
end
task mcscf
EON
    (cd "$dir" && timed env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
       mpirun --bind-to none --oversubscribe -np 1 nwchem cas.nw >cas.nwout 2>cas.nwerr; echo "$ELAPSED" >nwchem.time)
    # nwchem's own clock of the MCSCF solution (its last "Wall time for solution"), macro-iterations.
    nt=$(awk '/Wall time for solution/ {t=$NF} END {sub(/s$/, "", t); print t}' "$dir/cas.nwout")
    ne=$(awk '/Total MCSCF energy/ {e=$NF} END {print e}' "$dir/cas.nwout")
    ni=$(grep -c 'MacroIteration' "$dir/cas.nwout")
  fi
  per() { awk -v t="$1" -v n="$2" 'BEGIN {if (n > 0 && t != "-") printf "%.3f", t / n; else print "-"}'; }
  printf '%-24s %4s %9s %5s %8s %9s %5s %8s %9s %5s %8s %7s %7s %16s %16s %16s %9s %5s %7s %7s %16s %9s %5s %9s %7s %16s\n' "$label" \
    "$nbf" "$kt" "$ki" "$(per "$kt" "$ki")" "$pt" "$pi" "$(per "$pt" "$pi")" "$nt" "$ni" "$(per "$nt" "$ni")" \
    "$(ratio "$kt" "$pt")" "$(ratio "$kt" "$nt")" "$ke" "$pe" "$ne" "$rt" "$ri" "$(ratio "$rt" "$kt")" \
    "$(ratio "$rt" "$pt")" "$re" "$r4t" "$r4i" "$p4t" "$(ratio "$r4t" "$p4t")" "$r4e"
}
run_case "benzene pi CAS(6,6)" benzene "$bench_molecules/benzene.xyz" 18 6 6 "0,0,1,1,0,1,0,0" "0,0,2,1,1,2,0,0"
run_case "water CAS(8,8)/cc-pVTZ" water "$bench_molecules/water_ccpvtz.xyz" 1 8 8 "" ""
