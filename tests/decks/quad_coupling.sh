#!/usr/bin/env bash
# quad_coupling.sh ROOT BUILD: the MO-CI coupling vectors of the QUAD converger contracted with the
# state's CI vector give the orbital gradient. The water CAS(4,4) decks of the QUAD converger (the
# core outside the table, and among its levels) run into their first quadratic iteration with the
# step's debugging print on (NPFLG(8)=1); there every check value sum_k C0(k) H(MROT+k, r) of the
# orbital-CI block must equal the gradient G(r) of the orbital step over the same rotations.
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch quadcup
rc=0
for deck in mcscf_water_guga_quad mcscf_water_guga_quad_incore; do
  sed -e 's/QUAD=.TRUE./QUAD=.TRUE. NPFLG(8)=1/' -e 's/^ \$CONTRL \(.*\) \$END$/ $CONTRL \1 $END\n $SCF MAXIT=6 $END/' \
    "$decks/$deck.inp" >"$deck.inp"
  "$root/korvid-run" "$deck.inp" 1 >"$deck.out" 2>&1
  # The gradient column of the last Hessian print before the first check values, then those.
  awk '
    /HESSIAN MATRIX   .* GRADIENT/ { if (!done) n = 0; next }
    NF == 1 && length($0) >= 118 && substr($0, 1, 100) ~ /^ *$/ { if (!done) g[++n] = $1; next }
    /IN -QUDCIC- CHECK -IROT- AND -G- =/ {
      if (done && m >= n) next
      done = 1; r = $(NF - 1); v = $NF; ++m
      if (!(r in g)) { printf "no gradient for rotation %d\n", r; bad = 1; next }
      d = v - g[r]; if (d < 0) d = -d
      if (d > 1e-9) { printf "rotation %d: coupling %s gradient %s\n", r, v, g[r]; bad = 1 }
    }
    END { if (m == 0 || m != n) { printf "%d check values for %d rotations\n", m, n; bad = 1 }
          if (!bad) printf "%d rotations agree\n", m; exit bad }' "$deck.out" >"$deck.cmp"
  if [ $? = 0 ]; then
    echo "ok   $deck: $(cat "$deck.cmp")"
  else
    echo "FAIL $deck:"; head -20 "$deck.cmp"; rc=1
  fi
done
exit $rc
