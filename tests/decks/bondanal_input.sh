#!/usr/bin/env bash
# bondanal_input.sh ROOT BUILD: the checks of a RUNTYP=BONDANAL run. Each case writes a deck (the
# $CONTRL extras, the basis, one added group and the molecule) that must stop with the abnormal
# status and its message before the SCF runs.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch bondanal
water='WATER|CNV 2||O 8.0 0.0 0.0 0.0|H 1.0 0.0 1.430522676972 1.109269235644'
hcl='HYDROGEN CHLORIDE|C1|CL 17.0 0.0 0.0 0.0|H 1.0 0.0 0.0 2.41'
kh='POTASSIUM HYDRIDE|C1|K 19.0 0.0 0.0 0.0|H 1.0 0.0 0.0 4.24'
rc=0
# name | $CONTRL extras | $BASIS | added group | molecule | expected line (fixed string)
while IFS='|' read -r name contrl basis group mol want; do
  [ -z "$name" ] && continue
  {
    echo " \$CONTRL SCFTYP=RHF RUNTYP=BONDANAL UNITS=BOHR $contrl \$END"
    echo " \$BASIS $basis \$END"
    [ -n "$group" ] && echo " $group"
    echo " \$DATA"
    echo "${!mol}" | tr '|' '\n'
    echo " \$END"
  } >"$name.inp"
  "$root/korvid-run" "$name.inp" 1 >"$name.out" 2>&1
  status=$?
  if [ $status -ne 143 ] && [ $status -ne 911 ]; then
    echo "$name: exit status $status, expected the abnormal stop"; rc=1
  fi
  grep -qF -- "$want" "$name.out" || { echo "$name: no line '$want'"; tail -15 "$name.out"; rc=1; }
  if grep -q "FINAL RHF ENERGY\|FINAL UHF ENERGY" "$name.out"; then echo "$name: the SCF ran"; rc=1; fi
done <<'CASES'
dens_ccsd||GBASIS=N31 NGAUSS=6 NDFUNC=1|$BNDANA DENS=CCSD $END|water|INVALID CHOICE FOR DENSITY MATRIX=CCSD
dens_names||GBASIS=N31 NGAUSS=6 NDFUNC=1|$BNDANA DENS=CCSD $END|water|PLEASE CHOOSE ONLY FROM: SCF     ,CISD    ,CISDT   ,CISDTQ  ,ORMAS   .
ormas_no_ci||GBASIS=N31 NGAUSS=6 NDFUNC=1|$BNDANA DENS=ORMAS $END|water|THE USE OF DENS=ORMAS REQUIRES CITYP=ORMAS, AS WELL
ormas_no_ci2||GBASIS=N31 NGAUSS=6 NDFUNC=1|$BNDANA DENS=ORMAS $END|water|INVALID CHOICE FOR DENSITY MATRIX=ORMAS
unreadable||GBASIS=N31 NGAUSS=6 NDFUNC=1|$BNDANA DENS=SCF COLOR=RED $END|water|ERROR READING $BNDANA GROUP, TRY AGAIN
ecp|ECP=SBKJC|GBASIS=SBKJC||hcl|RUNTYP=BONDANAL HAS THE FOLLOWING LIMITATIONS:
above_ar||GBASIS=STO NGAUSS=3||kh|USE ONLY ELEMENTS UP TO AR (AT.NO. <= 18).
CASES
exit $rc
