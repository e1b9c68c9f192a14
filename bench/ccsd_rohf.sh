#!/usr/bin/env bash
# ccsd_rohf.sh [options] [MOLECULE:BASIS...]: frozen-core open-shell CCSD on an ROHF reference in
# korvid, psi4 (ccenergy) and nwchem (TCE) on the same bohr geometry, one process and one thread
# each, all three on the system's OpenBLAS. BASIS is 631gd (the 6-31G(d) digits of the test decks,
# given to all three programs as $DATA cards, a psi4 basis block and an nwchem basis block) or
# ccpvtz (each program's own cc-pVTZ library, whose rounded digits move the energies by about
# 1e-7); d and f functions are Cartesian. The multiplicity is the molecule file's "#mult" line.
# The amplitudes converge to 1e-7 (korvid ICONV=7, psi4 r_convergence 1e-7, nwchem thresh 1e-7),
# the SCF to a density change of 1e-8. Each cell prints the whole-run wall time and the CC
# step's: korvid from the end of the ROHF to the end of the amplitude iterations (transformation,
# sort, iterations); psi4 cctransort's module time (whole seconds) and ccenergy's wall time from
# its timer.dat; nwchem the wall times of the TCE transformation and iterations. Then korvid's
# ratios to the faster peer (below 1: korvid ahead), the iteration counts and the energy
# differences. The frozen-core energies differ from the peers' by up to a few 1e-5 Eh: korvid's
# ROHF canonicalises the doubly occupied block differently, which mixes core and valence.
#
#   --build DIR    korvid build directory (default ./build; a Release build is what counts)
#   --mwords N     korvid MWORDS (default 250)
#   --keep DIR     keep inputs and outputs in DIR
#   --no-peers     time korvid alone
#   --no-nwchem    leave nwchem out
# MOLECULE: names of bench/molecules/*.xyz with a "#mult" line (default phenyl:631gd
# methylene:ccpvtz, about 105 and 70 functions).
set -uo pipefail
source "$(dirname "$0")/scf_common.sh"
build=$bench_root/build keep= peers=1 nwchem=1 mwords=250
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2;;
    --mwords) mwords=$2; shift 2;;
    --keep) keep=$2; shift 2;;
    --no-peers) peers=0; shift;;
    --no-nwchem) nwchem=0; shift;;
    -*) echo "unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(phenyl:631gd methylene:ccpvtz)
bench_need_binaries "$build" || exit 2
if [ "$peers" = 1 ] && [ "$nwchem" = 1 ] && ! command -v nwchem >/dev/null 2>&1; then
  echo "nwchem is not installed (apt-get install nwchem)" >&2; exit 2
fi
if [ -n "$keep" ]; then mkdir -p "$keep"; work=$(cd "$keep" && pwd); else
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvid-bench.XXXXXX"); trap 'rm -rf "$work"' EXIT; fi
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1

# The 6-31G(d) shells of H, C and O: type, then exponent and coefficient(s) a line.
basis_of() {
  case "$1" in
    H) cat <<'B'
S 18.7311370 0.03349460
S 2.8253937 0.23472695
S 0.6401217 0.81375733
S- 0.1612778 1.0
B
    ;;
    C) cat <<'B'
S 3047.5249000 0.0018347
S 457.3695100 0.0140373
S 103.9486900 0.0688426
S 29.2101550 0.2321844
S 9.2866630 0.4679413
S 3.1639270 0.3623120
L 7.8682724 -0.1193324 0.0689991
L 1.8812885 -0.1608542 0.3164240
L 0.5442493 1.1434564 0.7443083
L- 0.1687144 1.0 1.0
D- 0.8 1.0
B
    ;;
    O) cat <<'B'
S 5484.6717000 0.0018311
S 825.2349500 0.0139501
S 188.0469600 0.0684451
S 52.9645000 0.2327143
S 16.8975700 0.4701930
S 5.7996353 0.3585209
L 15.5396160 -0.1107775 0.0708743
L 3.5999336 -0.1480263 0.3397528
L 1.0137618 1.1307670 0.7271586
L- 0.2700058 1.0 1.0
D- 0.8 1.0
B
    ;;
    *) echo "no basis digits for element $1" >&2; return 1;;
  esac
}
# Shells as groups of lines: a type ending in - closes its own one-primitive shell; consecutive
# lines of one type (without -) form one contracted shell.
shells() {  # shells ELEMENT: "TYPE N" headers followed by their primitives
  basis_of "$1" | awk '
    function flush() { if (n > 0) { print type, n; for (k = 1; k <= n; ++k) print p[k]; n = 0 } }
    { t = $1; single = sub(/-$/, "", t); $1 = ""; line = substr($0, 2)
      if (single || t != type) flush(); type = t; p[++n] = line; if (single) { flush(); type = "" } }
    END { flush() }'
}
spin_name() { case "$1" in 1) echo singlet;; 2) echo doublet;; 3) echo triplet;; 4) echo quartet;; *) echo "mult $1";; esac; }
korvid_cc_deck() {  # MOLFILE TITLE MULT BASIS
  echo " \$CONTRL SCFTYP=ROHF MULT=$3 CCTYP=CCSD RUNTYP=ENERGY UNITS=BOHR MAXIT=200 \$END"
  echo " \$SYSTEM MWORDS=$mwords \$END"
  [ "$4" = ccpvtz ] && echo " \$BASIS GBASIS=CCT \$END"
  echo " \$SCF NCONV=8 \$END"
  echo " \$CCINP ICONV=7 \$END"
  echo " \$DATA"
  echo "$2"
  echo "C1"
  mol_atoms "$1" | while read -r sym z x y zc; do
    echo "$sym $z.0 $x $y $zc"
    if [ "$4" = 631gd ]; then
      shells "$sym" | awk '/^[SLPD] [0-9]+$/ {print; k = 0; next} {printf " %d %s\n", ++k, $0}'
      echo
    fi
  done
  echo " \$END"
}
psi4_cc_input() {  # MOLFILE MULT BASIS
  cat <<EOP
memory 4 gb
set_num_threads(1)
molecule m {
units bohr
symmetry c1
no_reorient
no_com
0 $2
$(mol_atoms "$1" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}')
}
EOP
  if [ "$3" = 631gd ]; then
    cat <<EOP
basis {
assign korvid631gd
[korvid631gd]
cartesian
$(for e in H C O; do echo "****"; echo "$e 0"; shells "$e" | awk '/^[SLD] [0-9]+$/ {t = $1 == "L" ? "SP" : $1; print t, $2, "1.00"; next} {print}'; done; echo "****")
}
EOP
  else
    echo "set basis cc-pvtz"
  fi
  cat <<EOP
set {
  puream false
  scf_type pk
  reference rohf
  freeze_core true
  e_convergence 1e-10
  d_convergence 1e-8
  r_convergence 1e-7
  maxiter 100
}
energy('ccsd')
EOP
}
nwchem_cc_input() {  # MOLFILE NAME MULT BASIS
  cat <<EON
start $2
permanent_dir $PWD
scratch_dir $PWD
memory 3000 mb
geometry units bohr noautosym noautoz nocenter
$(mol_atoms "$1" | awk '{printf "%s %s %s %s\n", $1, $3, $4, $5}')
symmetry c1
end
basis cartesian
$(if [ "$4" = 631gd ]; then for e in H C O; do shells "$e" | awk -v e="$e" '/^[SLD] [0-9]+$/ {t = $1 == "L" ? "SP" : $1; print e, t; next} {print}'; done; else echo "* library cc-pvtz"; fi)
end
scf
  rohf
  $(spin_name "$3")
  thresh 1e-8
  tol2e 1e-12
end
tce
  freeze atomic
  ccsd
  thresh 1e-7
  maxiter 100
  2eorb
end
task tce energy
EON
}
# CC step times, iteration counts and energies.
korvid_cc_wall() {
  awk '/END OF ROHF CALCULATION/ {rohf = 1} rohf && !s && /TOTAL WALL CLOCK TIME=/ {s = $5}
       /DONE WITH CCSD AMPLITUDE ITERATIONS/ {done = 1} done && /TOTAL WALL CLOCK TIME=/ {printf "%.1f", $5 - s; exit}' "$1"
}
korvid_cc_iters() { grep -c '^ ITERATION: .*CCSD CORR E=' "$1"; }
korvid_cc_energy() { awk '/CCSD ENERGY:/ {print $3; exit}' "$1"; }
# psi4: the module time of cctransort (whole seconds, the second module of the run) and the wall
# time of ccenergy from the last block of timer.dat, which psi4 appends to in its working folder.
psi4_cc_wall() {
  local sort cc
  sort=$(awk '/Module time:/ {m++; next} m == 2 && /total time/ {print $4; exit}' "$1")
  cc=$(awk '/Timers On/ {c = ""} $1 == "ccenergy" && c == "" {c = $(NF - 2); sub(/w$/, "", c)} END {print c}' "$(dirname "$1")/timer.dat")
  awk -v a="${sort:-0}" -v b="${cc:-0}" 'BEGIN {printf "%.1f", a + b}'
}
psi4_cc_iters() { awk '/Solving CC Amplitude Equations/ {on = 1} on && /^ +[0-9]+ +-?[0-9.]+ +[0-9.e+-]+/ {n = $1} /Iterations converged/ {on = 0} END {print n}' "$1"; }
psi4_cc_energy() { awk '/CCSD total energy/ {e = $NF} END {print e}' "$1"; }
nwchem_cc_wall() {
  awk '/Cpu & wall time \/ sec/ {s += $NF} /^ +[0-9]+ +[0-9.]+ +-[0-9.]+ +[0-9.]+ +[0-9.]+$/ {s += $NF} END {printf "%.1f", s}' "$1"
}
nwchem_cc_iters() { awk '/^ +[0-9]+ +[0-9.]+ +-[0-9.]+ +[0-9.]+ +[0-9.]+$/ {n = $1} END {print n}' "$1"; }
nwchem_cc_energy() { awk '/CCSD total energy \/ hartree/ {print $NF; exit}' "$1"; }
min_pos() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || a == "-") print b; else if (b == "" || b == "-") print a; else print (a + 0 < b + 0) ? a : b}'; }
cell_ratio() { if [ -z "$1" ] || [ "$1" = - ] || [ -z "$2" ] || [ "$2" = - ]; then echo -; else ratio "$1" "$2"; fi; }

echo "korvid: $build; psi4 $(cd "$work" && psi4 --version 2>/dev/null | tail -n 1); nwchem $(dpkg-query -W -f='${Version}' nwchem 2>/dev/null)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "times in seconds: whole run / CC step (iterations); ratio = korvid / faster peer, whole run and CC step"
printf '%-18s %4s | %-18s | %-18s | %-18s | %-5s %-5s | %s\n' case nbf korvid "psi4 ccenergy" "nwchem tce" run cc \
  "E(korvid)-E(psi4), E(korvid)-E(nwchem)"
for c in "${cases[@]}"; do
  name=${c%%:*} basis=${c#*:}
  [ "$basis" = "$c" ] && basis=631gd
  case "$basis" in 631gd|ccpvtz) ;; *) echo "unknown basis $basis (631gd or ccpvtz)" >&2; exit 2;; esac
  mol=$bench_molecules/$name.xyz
  [ -r "$mol" ] || { echo "no molecule file $mol" >&2; exit 2; }
  mult=$(mol_header "$mol" mult)
  [ -n "$mult" ] || { echo "$mol has no #mult line" >&2; exit 2; }
  dir=$work/$name-$basis; mkdir -p "$dir"
  korvid_cc_deck "$mol" "$name ROHF-CCSD" "$mult" "$basis" >"$dir/cc.inp"
  (cd "$dir" && KORVID_NO_BUILD=1 KORVID_BUILD=$build timed "$bench_root/korvid-run" cc.inp 1 >cc.out 2>cc.err
   echo "$ELAPSED" >k.time)
  krun=$(cat "$dir/k.time") kcc=$(korvid_cc_wall "$dir/cc.out") kit=$(korvid_cc_iters "$dir/cc.out")
  ken=$(korvid_cc_energy "$dir/cc.out") nbf=$(korvid_nbf "$dir/cc.out")
  prun=- pcc=- pit=- pen= nrun=- ncc=- nit=- nen=
  if [ "$peers" = 1 ]; then
    psi4_cc_input "$mol" "$mult" "$basis" >"$dir/cc.psi4in"
    timed run_psi4 "$dir" cc.psi4in cc.psi4out 1; prun=$ELAPSED
    pcc=$(psi4_cc_wall "$dir/cc.psi4out") pit=$(psi4_cc_iters "$dir/cc.psi4out") pen=$(psi4_cc_energy "$dir/cc.psi4out")
    if [ "$nwchem" = 1 ]; then
      mkdir -p "$dir/nw"
      (cd "$dir/nw" && nwchem_cc_input "$mol" "$name" "$mult" "$basis" >cc.nw && timed nwchem cc.nw >cc.nwout 2>&1
       echo "$ELAPSED" >n.time)
      nrun=$(cat "$dir/nw/n.time") ncc=$(nwchem_cc_wall "$dir/nw/cc.nwout") nit=$(nwchem_cc_iters "$dir/nw/cc.nwout")
      nen=$(nwchem_cc_energy "$dir/nw/cc.nwout")
    fi
  fi
  best_run=$(min_pos "$prun" "$nrun") best_cc=$(min_pos "$pcc" "$ncc")
  printf '%-18s %4s | %7s/%-6s (%3s) | %7s/%-6s (%3s) | %7s/%-6s (%3s) | %-5s %-5s | %s %s\n' "$name:$basis" "$nbf" \
    "$krun" "$kcc" "$kit" "$prun" "$pcc" "$pit" "$nrun" "$ncc" "$nit" "$(cell_ratio "$krun" "$best_run")" \
    "$(cell_ratio "$kcc" "$best_cc")" "$(ediff "$ken" "$pen")" "$(ediff "$ken" "$nen")"
done
