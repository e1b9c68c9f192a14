#!/usr/bin/env bash
# gradextr_input.sh ROOT BUILD: what RUNTYP=GRADEXTR does with doubtful input, one case a row of
# the table below: every bad $GRADEX value stops after the input with the group's error line
# (IFOLOW up to the coordinate count is no error, but a zero mode cannot be followed); a
# Hessian with seven zero modes stops with its eigenvalues; a start that is not stationary is
# warned about and followed all the same; EXETYP=CHECK reads the input and the Hessian and stops.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch gradextr_input
fail=0

h2() {  # H2 RHF/STO-3G at half-distance $1 bohr
  printf ' $DATA\nH2\nC1\nH 1.0 0.0 0.0 -%s\nH 1.0 0.0 0.0 %s\n $END\n' "$1" "$1"
}
# Water with a Hessian made of two bond stretches only: after translations and rotations are
# projected out it has two non-zero eigenvalues, so seven zero modes.
water_rank2() {
  printf ' $DATA\nWATER\nC1\nO 8.0 0.0 0.0 -0.1294\nH 1.0 0.0 1.4941 1.0274\nH 1.0 0.0 -1.4941 1.0274\n $END\n'
  python3 - <<'PY'
import math
o, h1, h2 = (0.0, 0.0, -0.1294), (0.0, 1.4941, 1.0274), (0.0, -1.4941, 1.0274)
def stretch(h):
    d = [b - a for a, b in zip(o, h)]
    r = math.sqrt(sum(x * x for x in d))
    u = [0.0] * 9
    for k in range(3):
        u[k] = -d[k] / r
        u[3 * (1 if h is h1 else 2) + k] = d[k] / r
    return u
u, w = stretch(h1), stretch(h2)
hess = [[0.5 * (u[i] * u[j] + w[i] * w[j]) for j in range(9)] for i in range(9)]
print(' $HESS')
print('ENERGY IS      -76.0000000000 E(NUC) IS        9.0000000000')
for i in range(9):
    row = hess[i]
    for c in range(0, 9, 5):
        print('%2d%3d' % ((i + 1) % 100, c // 5 + 1) + ''.join('%15.8E' % x for x in row[c:c + 5]))
print(' $END')
PY
}

# name | status | $CONTRL words | $GRADEX words | molecule | expected lines (';;', ! = absent)
cases=(
"hess|143||HESS=GUESS STPT=.FALSE.|h2 0.67296| ***** ERROR IN \$GRADEX INPUT *****;;!CYCLE"
"ifolow_zero|143||IFOLOW=0 STPT=.FALSE.|h2 0.67296| ***** ERROR IN \$GRADEX INPUT *****;;!CYCLE"
"ifolow_big|143||IFOLOW=-7 STPT=.FALSE.|h2 0.67296| ***** ERROR IN \$GRADEX INPUT *****;;!CYCLE"
"dpred_zero|143||DPRED=0.0 STPT=.FALSE.|h2 0.67296| ***** ERROR IN \$GRADEX INPUT *****;;!CYCLE"
"keyword|143||NOSUCH=1 STPT=.FALSE.|h2 0.67296| ***** ERROR IN \$GRADEX INPUT *****;;!CYCLE"
"zero_mode|143||IFOLOW=6|h2 0.67296| INPUT GEOMETRY TAKEN AS STATIONARY;; TRYING TO FOLLOW MODE WITH EIGENVALUE = 0;; MAYBE THIS IS A TRANSLATIONAL OR ROTATIONAL MODE?;;!ERROR IN \$GRADEX INPUT;;!PREDICTOR GEOMETRY"
"seven_zero|143||HESS=READ|water_rank2| ERROR! NOT 5 OR 6 TR MODES;;!INPUT GEOMETRY TAKEN AS STATIONARY"
"not_stationary|0||METHOD=JJH NSTEP=2|h2 0.80000| WARNING! INITIAL GRADIENT NORM =;; BUT OPTTOL =  0.000100;; ARE YOU SURE YOUR START GEOMETRY IS A STATIONARY POINT?;; INPUT GEOMETRY TAKEN AS STATIONARY;; GENERATING INITIAL GEOMETRY BY TAKING A STEP OF;;!TERMINATED -ABNORMALLY-"
"check|0|EXETYP=CHECK|METHOD=SR|h2 0.67296| PARAMETERS CONTROLLING GEOMETRY SEARCH ARE;; OBTAINING INITIAL HESSIAN, HESS=CALC;;!INPUT GEOMETRY TAKEN AS STATIONARY;;!PREDICTOR GEOMETRY;;!TERMINATED -ABNORMALLY-"
)
names=()
for c in "${cases[@]}"; do
  IFS='|' read -r name status contrl gradex mol lines <<<"$c"
  {
    printf ' $CONTRL SCFTYP=RHF RUNTYP=GRADEXTR UNITS=BOHR %s $END\n' "$contrl"
    printf ' $BASIS GBASIS=STO NGAUSS=3 $END\n $SCF NCONV=10 $END\n'
    printf ' $GRADEX %s $END\n' "$gradex"
    $mol
  } >"$name.inp"
  names+=("$name")
done
run() {
  local c
  for c in "${cases[@]}"; do
    IFS='|' read -r name status contrl gradex mol lines <<<"$c"
    [ "$name" = "$1" ] && deck_verdict "$name" "$status" "$lines"
  done
}
runs "${names[@]}"
verdicts "${names[@]}" || fail=1
exit $fail
