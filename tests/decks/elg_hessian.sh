#!/usr/bin/env bash
# elg_hessian.sh ROOT BUILD: RUNTYP=HESSIAN on a later elongation step (RHF, no cut), an STO-3G H2
# chain grown from (H2)3 to (H2)4 with units 3.5 bohr apart (close enough for the step's energy,
# with the region-A orbitals held, to differ from the conventional RHF one), every run on copies
# of the first step's files.
# - The Hessian is made from the step's analytic gradients (METHOD=SEMINUM without a $FORCE
#   METHOD; $FORCE NVIB=2 VIBSIZ=0.001 for central differences): its new-unit block (atoms 7, 8
#   along z, the coordinates the step's gradient is exact for) equals the central differences
#   (h = 1e-3 bohr) of separate GRADIENT runs with those atoms displaced, symmetrised as the
#   driver symmetrises, to 1e-5 (9e-8, 2.9e-7, 3e-9 when written). The analytic Hessian, whose
#   response relaxed the frozen orbitals too, was 5e-4 off on (7z, 7z) and 1.6e-4 on (7z, 8z).
#   The step's block stands apart from the conventional RHF one (4.1e-3 on (7z, 7z); more than
#   1e-3 checked).
# - At this spacing region A's vacant orbitals couple to the active occupied ones: the step's
#   gradient on atoms 7 and 8 is the central difference of its energy to 1e-6 (-2.0e-7, 2.5e-7
#   when written; 6.9e-4 and 3.1e-4 off without the multipliers of their orthogonality in W),
#   and the two mixed differences of the gradients agree to 1e-6 (equal to the printed digits;
#   3.2e-4 apart without the multipliers).
# - METHOD=ANALYTIC on a step is an input error (the method guide and an abort).
# - 2 processes give the Hessian of 1 (1e-7).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-hessian
bad=0
chain() {  # chain UNITS NELONG NATM RUNTYP [ATOM DZ] [EXTRA-GROUP]: atom ATOM moved by DZ bohr along z
  printf ' $CONTRL SCFTYP=RHF RUNTYP=%s UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n' "$4"
  printf ' $SCF CONV=1.0E-11 $END\n'
  [ -n "${7:-}" ] && printf ' %s\n' "$7"
  [ "$2" != 0 ] && printf ' $ELG NELONG=%s NATM=%s $END\n' "$2" "$3"
  printf ' $DATA\n(H2)%s CHAIN\nC1\n' "$1"
  local k a=0 o z
  for ((k = 0; k < $1; k++)); do
    for o in 0 1.4; do
      a=$((a + 1))
      z=$(awk -v k=$k -v o=$o -v a=$a -v t="${5:-0}" -v d="${6:-0}" 'BEGIN { printf "%.6f", 3.5 * k + o + (a == t ? d : 0) }')
      printf 'H 1.0 0.0 0.0 %s\n' "$z"
    done
  done
  printf ' $END\n'
}
step2() {  # step2 NAME NPROC RUNTYP [ATOM DZ] [EXTRA-GROUP]: the second step on a copy of the files of the
  # first step on NPROC processes (each process keeps its own)
  mkdir -p $1 && cp -r s$2/scr $1/scr
  chain 4 3 4 $3 "${4:-0}" "${5:-0}" "${6:-}" >$1/chain.inp
  ( cd $1 && KORVID_SCRATCH=$work/$1/scr "$root/korvid-run" chain.inp $2 >out 2>&1 )
}
# hess FILE I J: element (I, J) of the punched $HESS group (rows of 5 values, columns 5(L-1)+1..)
hess() {
  python3 - "$@" <<'PY'
import sys
rows, on = {}, False
for l in open(sys.argv[1]):
    if l.startswith(" $HESS"): on, rows = True, {}; continue
    if on and l.startswith(" $END"): on = False; continue
    if on and not l.startswith("ENERGY"):
        t = l.rstrip("\n")
        rows.setdefault(int(t[:2]), []).extend(float(t[5 + 15 * k:20 + 15 * k]) for k in range((len(t) - 5) // 15))
print("%.9f" % rows[int(sys.argv[2])][int(sys.argv[3]) - 1])
PY
}
gz() { awk -v a=$2 '/GRADIENT OF THE ENERGY/ {on = 1} on && $1 == a && $2 == "H" {print $5; exit}' "$1"; }
close() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; exit !(a != "" && b != "" && d <= t && -d <= t) }'; }

for p in 1 2; do
  mkdir -p s$p
  chain 3 2 2 ENERGY >s$p/chain.inp
  ( cd s$p && KORVID_SCRATCH=$work/s$p/scr "$root/korvid-run" chain.inp $p >out 2>&1 ) || { echo "FAIL: first step on $p"; exit 1; }
done

force='$FORCE NVIB=2 VIBSIZ=0.001 $END'
step2 h 1 HESSIAN 0 0 "$force" || { echo "FAIL: the step's Hessian"; bad=1; }
grep -q "METHOD=SEMINUM" h/out || { echo "the step's Hessian is not made from its gradients"; bad=1; }
for a in 7 8; do
  step2 p$a 1 GRADIENT $a 0.001 || { echo "FAIL: gradient, atom $a up"; bad=1; }
  step2 m$a 1 GRADIENT $a -0.001 || { echo "FAIL: gradient, atom $a down"; bad=1; }
done
# d(g_b)/d(z_a) by central differences, b and a among atoms 7 and 8.
fd() { awk -v p="$(gz p$1/out $2)" -v m="$(gz m$1/out $2)" 'BEGIN { printf "%.9f", (p - m) / 0.002 }'; }
check() {  # check ROW COLUMN REFERENCE WHAT
  local v; v=$(hess h/chain.dat $1 $2)
  close "$v" "$3" 1e-5 || { echo "Hessian ($1, $2) $v against $4 $3"; bad=1; }
}
# The step's gradient is the derivative of its energy here too (the displaced runs' energies), so
# the mixed differences agree.
step2 g 1 GRADIENT || { echo "FAIL: the step's gradient"; bad=1; }
final() { awk '/FINAL RHF ENERGY IS/ {print $5; exit}' "$1"; }
for a in 7 8; do
  e=$(awk -v p="$(final p$a/out)" -v m="$(final m$a/out)" 'BEGIN { if (p != "" && m != "") printf "%.10f", (p - m) / 0.002 }')
  close "$(gz g/out $a)" "$e" 1e-6 || { echo "atom $a: gradient $(gz g/out $a) against the central difference $e"; bad=1; }
done
close "$(fd 7 8)" "$(fd 8 7)" 1e-6 || { echo "the mixed differences $(fd 7 8) and $(fd 8 7) differ"; bad=1; }
check 21 21 "$(fd 7 7)" "the central difference"
check 24 24 "$(fd 8 8)" "the central difference"
check 21 24 "$(awk -v x="$(fd 7 8)" -v y="$(fd 8 7)" 'BEGIN { printf "%.9f", (x + y) / 2 }')" "the central differences"

mkdir -p conv
chain 4 0 0 HESSIAN >conv/chain.inp
( cd conv && "$root/korvid-run" chain.inp 1 >out 2>&1 ) || { echo "FAIL: conventional Hessian"; bad=1; }
close "$(hess h/chain.dat 21 21)" "$(hess conv/chain.dat 21 21)" 1e-3 &&
  { echo "the step's (7z, 7z) $(hess h/chain.dat 21 21) is the conventional one $(hess conv/chain.dat 21 21)"; bad=1; }

step2 an 1 HESSIAN 0 0 '$FORCE METHOD=ANALYTIC $END' && { echo "an analytic Hessian of a step ran"; bad=1; }
grep -q "YOUR INPUT MISTAKENLY REQUESTED METHOD=ANALYTIC" an/out || { echo "METHOD=ANALYTIC not refused"; bad=1; }
! grep -q "CARTESIAN FORCE CONSTANT MATRIX" an/out || { echo "METHOD=ANALYTIC printed force constants"; bad=1; }

step2 h2 2 HESSIAN 0 0 "$force" || { echo "FAIL: the step's Hessian on 2 processes"; bad=1; }
for e in "3 3" "19 19" "21 21" "21 24" "24 24" "3 24"; do
  close "$(hess h2/chain.dat $e)" "$(hess h/chain.dat $e)" 1e-7 ||
    { echo "Hessian ($e) on 2 processes $(hess h2/chain.dat $e), on 1 $(hess h/chain.dat $e)"; bad=1; }
done
exit $bad
