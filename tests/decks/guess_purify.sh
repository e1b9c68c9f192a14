#!/usr/bin/env bash
# guess_purify.sh ROOT BUILD: PURIFY and SYMDEN of $GUESS on read orbitals whose symmetry was
# spoiled. The RHF orbitals of C2v water 6-31G(d) on the $VEC cards of mcscf_water_cas44 (punched
# by korvid's own RHF of the same $DATA at CONV=1.0E-10) are given with the occupied 3a1 (orbital
# 4) and the virtual 2b2 (orbital 7) turned into each other by 0.02 rad. Projecting each orbital
# onto its irrep (PURIFY) gives the RHF orbitals back; so does the symmetrised density (SYMDEN),
# whose natural orbitals are the RHF ones with 3a1 at 2cos^2 and 2b2 at 2sin^2, so the density
# rebuilt from the first five is the RHF density again. Either way the first SCF iteration has the
# converged energy of the unspoiled orbitals (read as they are, in the control run), which the
# spoiled orbitals without either option miss by 1e-2 hartree (their labels are mixed, "?A1").
set -uo pipefail
root=$1 build=$2
src=$root/tests/decks/mcscf_water_cas44.inp
. "$root/tests/decks/lib/deck.sh"
deck_scratch purify
fail=0
# The orbitals of src with columns 4 and 7 rotated: c v4 + s v7 and -s v4 + c v7.
python3 - "$src" >spoiled.vec <<'PY'
import math, sys
lines = open(sys.argv[1]).read().splitlines()
i = next(k for k, l in enumerate(lines) if l.startswith(' $VEC'))
body = []
for l in lines[i + 1:]:
    if l.startswith(' $END'): break
    body.append(l)
cols = {}
for l in body:
    mo = int(l[:2]); vals = [float(l[5 + 15 * j:20 + 15 * j]) for j in range((len(l.rstrip()) - 5) // 15)]
    cols.setdefault(mo, []).extend(vals)
t = 0.02; c, s = math.cos(t), math.sin(t)
a, b = cols[4], cols[7]
cols[4] = [c * x + s * y for x, y in zip(a, b)]
cols[7] = [-s * x + c * y for x, y in zip(a, b)]
print(' $VEC')
for mo in sorted(cols):
    v = cols[mo]
    for k in range(0, len(v), 5):
        print('%2d%3d' % (mo % 100, k // 5 + 1) + ''.join('%15.8E' % x for x in v[k:k + 5]))
print(' $END')
PY
deck() {  # deck NAME GUESS-EXTRA VECFILE
  { echo ' $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END'
    echo " \$GUESS GUESS=MOREAD NORB=19 $2 \$END"
    echo ' $SCF DIRSCF=.FALSE. CONV=1.0E-10 $END'
    sed -n '/^ \$BASIS/p; /^ \$DATA/,/^ \$END/p' "$src"
    cat "$3"; } >"$1.inp"
}
sed -n '/^ \$VEC/,/^ \$END/p' "$src" >clean.vec
deck clean "" clean.vec
deck spoiled "" spoiled.vec
deck purify "PURIFY=.TRUE." spoiled.vec
deck symden "SYMDEN=.TRUE." spoiled.vec
for d in clean spoiled purify symden; do
  "$root/korvid-run" "$d.inp" 1 >"$d.out" 2>&1 || { echo "$d: status $?"; tail -20 "$d.out"; fail=1; }
done
first() { awk '/ITER EX DEM/ {getline; print $4; exit}' "$1.out"; }
final() { sed -n 's/.*FINAL RHF ENERGY IS *\([-0-9.]*\).*/\1/p' "$1.out" | head -1; }
ref=$(final clean)
[ -n "$ref" ] || { echo "clean: no final energy"; fail=1; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }
for d in clean purify symden; do
  e=$(first $d)
  near "$e" "$ref" 2e-9 || { echo "$d: first iteration $e, converged $ref"; fail=1; }
done
e=$(first spoiled)
near "$e" "$ref" 1e-4 && { echo "spoiled: first iteration $e is already the converged $ref"; fail=1; }
grep -q "ORBITAL PURIFICATION WILL OCCUR" purify.out || { echo "purify: no purification line"; fail=1; }
grep -q "ORBITAL PURIFICATION WILL OCCUR" symden.out && { echo "symden: purified"; fail=1; }
# Mixed orbitals carry a '?' label in the guess list; purified and natural orbitals none.
labels() { sed -n "/$2/,/^ *\$/p" "$1.out" | grep -c '?'; }
[ "$(labels spoiled 'SYMMETRIES FOR INITIAL GUESS')" -gt 0 ] || { echo "spoiled: no mixed label"; fail=1; }
[ "$(labels purify 'SYMMETRIES FOR INITIAL GUESS')" = 0 ] || { echo "purify: mixed labels left"; fail=1; }
grep -q "SYMMETRIES FOR ALL SYMMETRIZED ORBITALS FOLLOW." symden.out || { echo "symden: no natural orbitals"; fail=1; }
[ "$(labels symden 'SYMMETRIES FOR ALL SYMMETRIZED')" = 0 ] || { echo "symden: mixed labels left"; fail=1; }
[ $fail = 0 ] && echo "ok: first iterations at $ref"
exit $fail
