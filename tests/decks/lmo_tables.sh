#!/usr/bin/env bash
# lmo_tables.sh ROOT BUILD CHECKER DECK MODE [ARGS]: runs DECK.inp, checks it against DECK.expect,
# then checks the printed tables of the localized orbitals whose row order follows the sweeps:
#   centroids N DIST  the PRTLOC centroid table has N rows, each DIST bohr (+-1e-4) from the
#                     origin (where atom 1 sits);
#   lcd DZ SETS       from the identification lines and the atom coordinates, every LCD dipole row
#                     is recomputed (charge 2 on the one atom of an LMO, 1 on each of two; debye
#                     2.541766) from its printed centroid (+-5e-5 D); the LCD dipoles sum to the
#                     dipole of the property step (+-1e-4 D), whose z component is DZ (+-1e-4 D,
#                     the reference value of the deck's expect file); every quadrupole row has a
#                     zero trace (+-3e-6); SETS lists how many LMOs belong to each atom set, as
#                     "1:3,1-2:1,1-3:1" (three LMOs on atom 1 alone, one on atoms 1 and 2, ...).
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4 mode=$5
shift 5
. "$root/tests/decks/lib/deck.sh"
deck_scratch lmo
name=$(basename "$deck")
"$root/korvid-run" "$deck.inp" 1 >output.txt 2>stderr.txt
status=$?
"$checker" "$deck.expect" output.txt "$name.dat" "$status" || { cat output.txt stderr.txt; exit 1; }
case $mode in
  centroids)
    awk -v n="$1" -v dist="$2" '
      /CENTROIDS OF LOCALIZED ORBITALS \(BOHR\)/ {on = 1; getline; next}
      on && NF == 4 {r = sqrt($2*$2 + $3*$3 + $4*$4); rows++
                     if (r < dist - 1e-4 || r > dist + 1e-4) {print "centroid " $1 " at " r " bohr, not " dist; bad = 1}}
      on && NF != 4 {on = 0}
      END {if (rows != n) {print rows " centroid rows, not " n; bad = 1}; exit bad}' output.txt ;;
  lcd)
    awk -v dzref="$1" -v sets="$2" '
      /COORDINATES \(BOHR\)/ {getline; at = 1; next}
      at && NF == 5 {nat++; x[nat] = $3; y[nat] = $4; z[nat] = $5; next}
      at {at = 0}
      /BELONGS TO ATOM\(S\)/ {k = $2; m[k] = NF - 5; for (p = 6; p <= NF; p++) a[k, p - 5] = $p; next}
      /^ *DX +DY +DZ/ {getline; mol[1] = $1; mol[2] = $2; mol[3] = $3; next}
      /LMO +XP +YP +ZP/ {dip = 1; next}
      dip && NF == 8 {
        k = $1; c[1] = $2; c[2] = $3; c[3] = $4
        for (j = 1; j <= 3; j++) e[j] = 0
        for (p = 1; p <= m[k]; p++) {q = 2 / m[k]; i = a[k, p]
          e[1] += q * (x[i] - c[1]); e[2] += q * (y[i] - c[2]); e[3] += q * (z[i] - c[3])}
        for (j = 1; j <= 3; j++) {d = 2.541766 * e[j] - $(4 + j); if (d < 0) d = -d
          if (d > 5e-5) {print "LCD " k " dipole component " j ": " $(4 + j) ", recomputed " 2.541766 * e[j]; bad = 1}
          sum[j] += $(4 + j)}
        rows++; next}
      dip && NF != 8 {dip = 0}
      /QXX +QYY +QZZ/ {quad = 1; next}
      quad && NF == 10 {t = $5 + $6 + $7; if (t < 0) t = -t; if (t > 3e-6) {print "LCD " $1 " quadrupole trace " t; bad = 1}; qrows++; next}
      quad {quad = 0}
      END {
        if (rows == 0 || rows != qrows) {print rows " dipole rows, " qrows " quadrupole rows"; bad = 1}
        for (j = 1; j <= 3; j++) {d = sum[j] - mol[j]; if (d < 0) d = -d
          if (d > 1e-4) {print "LCD dipoles sum to " sum[j] " along " j ", the molecule has " mol[j]; bad = 1}}
        for (k in m) {key = ""; for (p = 1; p <= m[k]; p++) key = key (p > 1 ? "-" : "") a[k, p]; have[key]++}
        ns = split(sets, want, ","); nw = 0
        for (i = 1; i <= ns; i++) {split(want[i], kv, ":"); nw += kv[2]
          if (have[kv[1]] != kv[2]) {print have[kv[1]] + 0 " LMOs on atoms " kv[1] ", not " kv[2]; bad = 1}}
        if (length(m) != nw) {print length(m) " LMOs identified, not " nw; bad = 1}
        d = mol[3] - dzref; if (d < 0) d = -d
        if (d > 1e-4) {print "molecular dipole " mol[3] " along z, not " dzref; bad = 1}
        exit bad}' output.txt ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
rc=$?
[ $rc -ne 0 ] && cat output.txt
exit $rc
