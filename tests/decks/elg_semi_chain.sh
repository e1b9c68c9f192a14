#!/usr/bin/env bash
# elg_semi_chain.sh ROOT BUILD: elongation chains with a semi-empirical method, each grown the way a
# user grows it (one job name, one scratch directory), beside korvid's plain semi-empirical run of
# each chain (no $ELG) in a directory of its own.
# - AM1 (H2)n, bond 1.4 bohr, units 5.0 bohr apart, RHF, from 3 units (NATM=2; the first step is
#   examples/h2_chain_am1_step1.inp) by two steps; PM3 polyethylene H-(C2H4)n-H
#   (tests/decks/elg_polyethylene.py, NTMLB=1) from 4 units (NATM=7); PM3 polyglycine
#   H-(NH-CH2-CO)n-OH (tests/decks/elg_polyglycine.py, the OH the terminal atoms, NTMLB=2, amide
#   H out of plane so that the peptide torsion correction counts) from 4 residues; AM1 UHF and
#   ROHF of the doublet H(H2)n (an H atom 5.0 bohr before the chain, the radical in region A,
#   NASPIN=1) from H(H2)3.
# - The first step is the plain run of its chain to 1e-9 (the title of the ordinary driver). Its
#   heat of formation is MOPAC 7.01's (Debian mopac7-bin 1.15, by elg_semi_mopac7.py: 1SCF
#   PRECISE, the same geometry in angstrom) within the "heat" tolerance of deckcheck, 3e-4
#   kcal/mol (found: 1e-5 for the AM1 H2 chain and the UHF doublet, 1.4e-4 for polyethylene).
# - Each later step lies above the plain run of its chain by at most 1e-5 Eh and below it by no
#   more than 1e-8 (found: H2 +7.6e-8, +1.5e-7; polyethylene +8.8e-7, +1.7e-6; polyglycine
#   +3.3e-6, +4.0e-6; UHF +7.6e-8, +1.5e-7; ROHF +7.7e-8, +1.5e-7), under the title of the
#   elongation step with the method ("R-AM1", "R-PM3", "U-AM1", "RO-AM1"), and its heat of
#   formation is that of its own energy (the plain run's heat plus the energy difference times
#   627.52791, to the printed digits).
# - Region A counts valence electrons, the core charges of the method: polyethylene's first unit
#   with its H holds 13 of them, 6 pairs in region A (its 17 nuclear charges would make 8). The
#   terminal OH of polyglycine takes its 7 valence electrons and the bond's partner electron, 4
#   pairs, out of region B: the second step reports 33 occupied orbitals in region B and 15 in
#   the new unit.
# - RUNTYP=GRADIENT of a later step (the AM1 H2 chain's 4-unit step, atoms 1 in region A and 7 in
#   the new unit; the UHF doublet's, atom 8): korvid's semi-empirical gradient stands 1.2e-6 (3e-5
#   of itself) off the central difference (1e-3 bohr) of its own energies, the plain run's as
#   much; the step's gradient less the difference quotient of the step's energies is the plain
#   run's within 1e-7 (found 1.7e-8, 2.2e-8, 2.8e-8). The orthonormal basis does not depend on the
#   geometry, so even region A's atoms get the gradient of the step's energy.
# - I2EA=1 (the integral restart, which a semi-empirical run has no file for) gives the energy of
#   I2EA=0; NCT=1: the step whose region B leaves the oldest unit (weight below 1e-5) stops after
#   its SCF, the AO cut being not available for semi-empirical chains, and leaves the files of the
#   step before as they were; the semi-empirical methods run on one process only: a first step on
#   four processes is refused at input and writes no step file.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-semi-chain
pe=$root/tests/decks/elg_polyethylene.py
gly=$root/tests/decks/elg_polyglycine.py
fail=0
final() { awk '/FINAL [A-Z0-9-]+ ENERGY IS/ {e = $5} END {print e}' "$1"; }
heat() { awk '/HEAT OF FORMATION IS/ {h = $5} END {print h}' "$1"; }
within() {  # within WHAT GOT REF BELOW ABOVE: REF - BELOW <= GOT <= REF + ABOVE
  [ -n "$2" ] && [ -n "$3" ] || { echo "$1: no value ($2 against $3)"; fail=1; return; }
  awk -v g="$2" -v r="$3" -v lo="$4" -v hi="$5" 'BEGIN { exit !(g >= r - lo && g <= r + hi) }' ||
    { echo "$1: $2 against $3 (allowed -$4 .. +$5)"; fail=1; }
  echo "$1: $2 - $3 = $(awk -v g="$2" -v r="$3" 'BEGIN { printf "%.2e", g - r }')"
}
has() {  # has FILE LINE: FILE holds the whole line LINE
  grep -qxF -- "$2" "$1" || { echo "$1: no line [$2]"; fail=1; }
}
# h2 METHOD SCFTYP UNITS NELONG NATM RADICAL [ELG-EXTRA]: (H2)UNITS, with RADICAL 1 an H atom before it.
h2() {
  local k mult=1
  [ "$6" = 1 ] && mult=2
  printf ' $CONTRL SCFTYP=%s MULT=%s RUNTYP=ENERGY MAXIT=200 UNITS=BOHR $END\n' "$2" $mult
  printf ' $BASIS GBASIS=%s $END\n $SCF NCONV=10 $END\n' "$1"
  [ "$4" != 0 ] && printf ' $ELG NELONG=%s NATM=%s %s$END\n' "$4" "$5" "${7:-}"
  printf ' $DATA\n(H2)%s CHAIN\nC1\n' "$3"
  [ "$6" = 1 ] && printf 'H 1.0 0.0 0.0 -5.0\n'
  for ((k = 0; k < $3; k++)); do printf 'H 1.0 0.0 0.0 %d.0\nH 1.0 0.0 0.0 %d.4\n' $((5 * k)) $((5 * k + 1)); done
  printf ' $END\n'
}
# The chains' decks: GEN UNITS NELONG, region A one unit more at each step.
# The first H2 step is the README's example deck.
am1_h2() {
  if [ "$1$2" = 32 ]; then cat "$root/examples/h2_chain_am1_step1.inp"; else h2 AM1 RHF "$1" "$2" $((2 * ($1 - 2))) 0; fi
}
uhf_h2() { h2 AM1 UHF "$1" "$2" $((2 * ($1 - 2) + 1)) 1 "NASPIN=1 "; }
rohf_h2() { h2 AM1 ROHF "$1" "$2" $((2 * ($1 - 2) + 1)) 1 "NASPIN=1 "; }
pm3_pe() { deck_once python3 "$pe" "$1" "$2" $((7 + 6 * ($1 - 4))) PM3; }
pm3_gly() { deck_once python3 "$gly" "$1" "$2" $((8 + 7 * ($1 - 4))); }

# grow NAME GEN FIRST LAST TITLE [MOPAC-HEAT]: the chain in NAME/ (job chain, scratch NAME/scr)
# from FIRST to LAST units beside the plain runs in NAME/conv, and the checks above.
grow() {
  local name=$1 gen=$2 first=$3 last=$4 title=$5 n mode e r
  mkdir -p "$name/conv" "$name/scr"
  for ((n = first; n <= last; n++)); do $gen $n 0 >"$name/conv/c$n.inp" || { fail=1; return; }; done
  ( cd "$name/conv" && for ((n = first; n <= last; n++)); do
      env -u KORVID_SCRATCH "$root/korvid-run" c$n.inp 1 >c$n.out 2>&1 || echo "FAIL: $name plain run of $n units"
    done ) &
  local conv=$!
  cd "$name" || exit 2
  for ((n = first; n <= last; n++)); do
    mode=3
    [ $n = "$first" ] && mode=2
    $gen $n $mode >chain.inp || { fail=1; break; }
    [ $n = $((first + 1)) ] && cp -r scr scr-step1
    KORVID_SCRATCH=$PWD/scr "$root/korvid-run" chain.inp 1 >step$n.out 2>&1 ||
      { echo "FAIL: $name step of $n units ended with status $?"; tail -3 step$n.out; fail=1; break; }
  done
  wait $conv
  for ((n = first; n <= last; n++)); do
    [ -s step$n.out ] || break
    e=$(final step$n.out) r=$(final conv/c$n.out)
    if [ $n = "$first" ]; then
      within "$name first step, $n units" "$e" "$r" 1e-9 1e-9
      grep -qE "^ FINAL (RHF|UHF|ROHF) ENERGY IS" step$n.out || { echo "$name first step: not the ordinary title"; fail=1; }
      [ -n "${6:-}" ] && within "$name first step, heat of formation against MOPAC 7.01" "$(heat step$n.out)" "$6" 3e-4 3e-4
    else
      within "$name step of $n units" "$e" "$r" 1e-8 1e-5
      grep -q "^ FINAL $title ENERGY IS" step$n.out || { echo "$name step of $n units: no FINAL $title ENERGY line"; fail=1; }
      within "$name step of $n units, heat of formation of its own energy" "$(heat step$n.out)" \
        "$(awk -v h="$(heat conv/c$n.out)" -v e="$e" -v r="$r" 'BEGIN { printf "%.5f", h + (e - r) * 627.52791 }')" 2e-5 2e-5
    fi
  done
  cd ..
}

deck_bg grow h2 am1_h2 3 5 R-AM1 -11.44152
deck_bg grow pe pm3_pe 4 6 R-PM3 -47.41509
deck_bg grow gly pm3_gly 4 6 R-PM3
deck_bg grow uhf uhf_h2 3 5 U-AM1 40.39967
deck_bg grow rohf rohf_h2 3 5 RO-AM1
deck_wait

has pe/step4.out " REGION A:           6              6"
has gly/step5.out " REGION B:          33             33"
has gly/step5.out " REGION M:          15             15"
grep -q "MOLECULAR MECHANICS CORRECTION APPLIED TO    8 PEPTIDE LINKAGES:" gly/step5.out ||
  { echo "gly step of 5 residues: no peptide torsion correction"; fail=1; }

# displaced GEN UNITS NELONG ATOM DZ: GEN's deck with the z of H atom ATOM (counting the H atoms
# only) moved by DZ bohr.
displaced() { $1 "$2" "$3" | awk -v at="$4" -v dz="$5" '/^H 1\.0 / && ++n == at {$5 = sprintf("%.4f", $5 + dz)} {print}'; }
zgrad() {  # zgrad ATOM FILE: the z component of ATOM in the gradient table
  awk -v a="$1" '/GRADIENT OF THE ENERGY/ {f = 1} f && $1 == a && $2 == "H" {print $5; exit}' "$2"
}
# gradcheck NAME GEN UNITS ATOM...: RUNTYP=GRADIENT of the step of UNITS units (from the files of
# the chain's first step) and of the plain run of that chain; for each ATOM the z component less
# the central difference (1e-3 bohr) of the energies, the step's against the plain run's.
gradcheck() {
  local name=$1 gen=$2 n=$3 a kind mode d dz g
  shift 3
  cd "$name" || exit 2
  for kind in step plain; do
    mode=3
    [ $kind = plain ] && mode=0
    mkdir -p grad/$kind && $gen $n $mode | sed 's/RUNTYP=ENERGY/RUNTYP=GRADIENT/' >grad/$kind/chain.inp
    for a in "$@"; do
      for dz in 0.001 -0.001; do mkdir -p grad/$kind$a$dz && displaced $gen $n $mode $a $dz >grad/$kind$a$dz/chain.inp; done
    done
  done
  for d in grad/*/; do
    ( cd "$d" && cp -r ../../scr-step1 scr && KORVID_SCRATCH=$PWD/scr "$root/korvid-run" chain.inp 1 >chain.out 2>&1 ) ||
      { echo "FAIL: $name $d"; fail=1; }
  done
  for a in "$@"; do
    declare -A off=()
    for kind in step plain; do
      g=$(zgrad $a grad/$kind/chain.out)
      off[$kind]=$(awk -v g="$g" -v p="$(final grad/${kind}${a}0.001/chain.out)" -v m="$(final grad/${kind}${a}-0.001/chain.out)" \
        'BEGIN { if (g == "" || p == "" || m == "") exit; printf "%.9f", g - (p - m) / 0.002 }')
    done
    within "$name step of $n units, atom $a z: gradient less the difference quotient, against the plain run's" \
      "${off[step]}" "${off[plain]}" 1e-7 1e-7
  done
  cd ..
}
deck_bg gradcheck h2 am1_h2 4 1 7
deck_bg gradcheck uhf uhf_h2 4 8
deck_wait

# From the files of the first H2 step: I2EA=1; NCT=1; four processes.
cd h2 || exit 2
am1_h2 4 3 | sed 's/NATM=4 /NATM=4 I2EA=1 /' >i2ea.inp
cp -r scr-step1 scr-i2ea
mv i2ea.inp chain.inp
KORVID_SCRATCH=$PWD/scr-i2ea "$root/korvid-run" chain.inp 1 >i2ea.out 2>&1 || { echo "FAIL: I2EA=1 step"; fail=1; }
within "H2 step of 4 units, I2EA=1 against I2EA=0" "$(final i2ea.out)" "$(final step4.out)" 1e-9 1e-9
cp -r scr-step1 scr-nct
am1_h2 4 3 | sed "s/NATM=4 /NATM=4 NCT=1 /" >chain.inp
KORVID_SCRATCH=$PWD/scr-nct "$root/korvid-run" chain.inp 1 >nct.out 2>&1 && { echo "NCT=1: the step ended normally"; fail=1; }
for f in F71e F75e; do
  cmp -s "scr-step1/chain.$f" "scr-nct/chain.$f" || { echo "NCT=1: the step changed chain.$f"; fail=1; }
done
grep -q "FCUT,CTHRSH= 0.740E-05   0.100E-04" nct.out || { echo "NCT=1: no weight below the threshold"; fail=1; }
has nct.out " THE AO CUT (NCT) IS NOT MADE IN A SEMI-EMPIRICAL ELONGATION CHAIN: THE CUT-OFF FRAGMENT WOULD ACT"
has nct.out " THROUGH AB INITIO INTEGRALS, WHICH A SEMI-EMPIRICAL FOCK MATRIX DOES NOT HAVE. GROW THE CHAIN WITH NCT=0."
# A first step on four processes (a later one would miss the other processes' copies of the files).
mkdir -p scr-np4
am1_h2 3 2 >chain.inp
KORVID_SCRATCH=$PWD/scr-np4 "$root/korvid-run" chain.inp 4 >np4.out 2>&1 && { echo "4 processes: the step ended normally"; fail=1; }
grep -q "ERROR: THE VESKA PARAMETERIZATION REQUESTED IS AM1" np4.out || { echo "4 processes: not refused at input"; fail=1; }
grep -q "FINAL " np4.out && { echo "4 processes: an SCF ran"; fail=1; }
[ -s scr-np4/chain.F71e ] && { echo "4 processes: ELGDAT written"; fail=1; }
exit $fail
