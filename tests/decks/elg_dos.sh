#!/usr/bin/env bash
# elg_dos.sh ROOT BUILD: the density of states of a first elongation step (LDOS=1) on ELGDOS, for
# (H2)3 STO-3G along z, a chain symmetric under the mirror through its middle:
# - one block per atom (1001 grid lines each) and the total, and the printed counts line;
# - the per-atom integrals come in mirror pairs (atoms 1 and 6, 2 and 5, 3 and 4) to 1e-6: a
#   population put on the wrong atom breaks the pairs;
# - the atoms' integrals add up to the total to 1e-6 (printed with 8 decimals);
# - the total lies between NAMO - 3 and NAMO (6 orbitals; the grid ends at the first and the last
#   orbital energy, so their Gaussians and those of the near-degenerate orbitals beside them are
#   partly cut off).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch elg-dos
export KORVID_SCRATCH=$work/scr
mkdir -p "$KORVID_SCRATCH"
sed 's/\$ELG NELONG=2 NATM=2 \$END/$ELG NELONG=2 NATM=2 LDOS=1 $END/' "$root/examples/h2_chain_step1.inp" >chain.inp
grep -q LDOS=1 chain.inp || { echo "no LDOS in the deck"; exit 1; }
"$root/korvid-run" chain.inp 1 >step1.out 2>&1 || { echo "FAIL: the run ended with status $?"; exit 1; }
dos=$KORVID_SCRATCH/chain.F70e
[ -s "$dos" ] || { echo "no ELGDOS file"; exit 1; }
bad=0
grep -qE '^ NOC1X,NVC1X,JXXX,NOC2X,NVC2X= +0 +0 +0 +0 +0$' step1.out || { echo "no counts line"; bad=1; }
awk '
  /^ ATOM:/ { a = $2; n[a] = 0; next }
  /^TOTAL DOS:/ { total = $3; next }
  /^ TOTAL DOS/ { a = "T"; next }
  NF == 2 && a != "" { n[a]++; next }
  NF == 1 && a != "" && a != "T" { integral[a] = $1 }
  END {
    rc = 0
    for (k = 1; k <= 6; k++) if (n[k] != 1001) { print "atom " k ": " n[k] " grid lines"; rc = 1 }
    if (n["T"] != 1001) { print "total: " n["T"] " grid lines"; rc = 1 }
    for (k = 1; k <= 3; k++) {
      d = integral[k] - integral[7 - k]; if (d < 0) d = -d
      if (d > 1e-6) { print "atoms " k " and " 7 - k ": " integral[k] " and " integral[7 - k]; rc = 1 }
      s += integral[k] + integral[7 - k]
    }
    d = s - total; if (d < 0) d = -d
    if (d > 1e-6) { print "atoms add up to " s ", total " total; rc = 1 }
    if (!(total > 3 && total <= 6)) { print "total " total " outside 3..6"; rc = 1 }
    printf "atoms %.8f %.8f %.8f, total %.8f\n", integral[1], integral[2], integral[3], total
    exit rc
  }' "$dos" || bad=1
exit $bad
