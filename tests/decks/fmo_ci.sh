#!/usr/bin/env bash
# fmo_ci.sh ROOT BUILD: CI of the fragments of an FMO run (monomers only, NBODY=0) against korvid's
# plain CI runs of the same molecules (6-31G, bohr, $SCF CONV=1.0E-09). No packaged program runs
# FMO; the references are plain decks:
# - one water as one fragment, CITYP=ZEDET ($CIDET NCORE=1 NACT=6 NELS=8): the monomer energy of
#   the sweep with correlation is the plain CI energy of the water (1e-8);
# - the water and a neon 80 bohr away (its embedding is nil at that distance), two fragments:
#   each monomer's CI energy is the plain CI energy of its molecule (1e-8); the two CIs, of 13
#   and 9 orbitals, run one after the other in one process; on 4 processes in two groups the
#   same (1e-9);
# - the same with CITYP=CIS: each monomer's energy is the plain CIS energy of its first excited
#   state (1e-8);
# - RUNTYP=FMO0 of the two: the punched free-monomer energies EFMO0 are the plain CI energies
#   and, beside them, the RHF ones (1e-8);
# - a CIS gradient run of the two says "FMO-CI gradient is not finished yet." and goes on to the
#   end;
# - CI with dimers (NBODY=1 or the default 2) stops with "FMO-CI is not implemented.".
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch fmoci
fail=0

water="O 8 0.0 0.0 0.0
H 1 1.430 1.107 0.0
H 1 -1.430 1.107 0.0"
neon="NE 10 0.0 0.0 80.0"
cidet=" \$CIDET NCORE=1 NACT=6 NELS=8 \$END"

top() {  # top CONTRL-WORDS
  echo " \$CONTRL UNITS=BOHR $1 \$END"
  echo " \$SCF CONV=1.0E-09 \$END"
  echo " \$BASIS GBASIS=N31 NGAUSS=6 \$END"
  echo "$cidet"
}
plain() {  # plain NAME CONTRL-WORDS ATOMS
  { top "$2"; echo " \$DATA"; echo "$1"; echo "C1"; echo "$3"; echo " \$END"; } >"$1.inp"
}
fmo() {  # fmo NAME CONTRL-WORDS FMO-WORDS INDAT ATOMS...
  local name=$1 contrl=$2 words=$3 indat=$4; shift 4
  local nf
  nf=$(tr ',' '\n' <<<"$indat" | sort -u | wc -l)
  {
    top "NPRINT=-5 $contrl"
    echo " \$FMO    NFRAG=$nf INDAT(1)=$indat $words \$END"
    echo " \$FMOXYZ"; printf '%s\n' "$@"; echo " \$END"
    echo " \$DATA"; echo "$name"; echo "C1"; printf 'H 1\nO 8\nNE 10\n'; echo " \$END"
  } >"$name.inp"
}
run() {  # run NAME [NPROC] [may_stop]
  "$root/korvid-run" "$1.inp" "${2:-1}" >"$1.out" 2>"$1.err"
  local rc=$?
  if [ $rc -ne 0 ] && [ "${3:-}" != may_stop ]; then
    echo "FAIL: $1 ended with status $rc"; tail -20 "$1.out"; fail=1
  fi
}
# The energy of monomer I in the last sweep (the one with correlation).
mono() { awk -v i="$2" '$1 == "Iter=" && $4 == i {v = $6} END {sub(/,$/, "", v); print v}' "$1.out"; }
ci() { awk '/CI EIGENSTATE   1 TOTAL ENERGY =/ {v = $NF} END {print v}' "$1.out"; }
cis() { awk '/EXCITED STATE   1  ENERGY=/ {v = $5} END {print v}' "$1.out"; }
rhf() { awk '/FINAL RHF ENERGY IS/ {v = $5} END {print v}' "$1.out"; }
same() {
  if ! python3 -c "import sys; a, b, t = map(float, sys.argv[1:4]); sys.exit(0 if abs(a - b) <= t else 1)" \
       "${2:-nan}" "${3:-nan}" "$4" 2>/dev/null; then
    echo "FAIL: $1: $2 against $3 (tolerance $4)"; fail=1
  fi
}

plain water_ci "RUNTYP=ENERGY CITYP=ZEDET" "$water"
plain neon_ci "RUNTYP=ENERGY CITYP=ZEDET" "$neon"
plain water_cis "RUNTYP=ENERGY CITYP=CIS" "$water"
plain neon_cis "RUNTYP=ENERGY CITYP=CIS" "$neon"
fmo one "RUNTYP=ENERGY CITYP=ZEDET" "NBODY=0" "1,1,1" "$water"
fmo two "RUNTYP=ENERGY CITYP=ZEDET" "NBODY=0" "1,1,1,2" "$water" "$neon"
sed 's/^ \$SCF/ $GPXJ NGROUP=2 BALTYP=LOOP $END\n $SCF/' two.inp >two_groups.inp
fmo two_cis "RUNTYP=ENERGY CITYP=CIS" "NBODY=0" "1,1,1,2" "$water" "$neon"
fmo free "RUNTYP=FMO0 CITYP=ZEDET" "NBODY=0" "1,1,1,2" "$water" "$neon"
fmo grad_cis "RUNTYP=GRADIENT CITYP=CIS" "NBODY=0" "1,1,1,2" "$water" "$neon"
fmo nbody1 "RUNTYP=ENERGY CITYP=ZEDET" "NBODY=1" "1,1,1,2" "$water" "$neon"
fmo nbody2 "RUNTYP=ENERGY CITYP=ZEDET" "" "1,1,1,2" "$water" "$neon"
for d in water_ci neon_ci water_cis neon_cis one two two_cis free grad_cis; do deck_bg run $d 1; done
deck_bg run nbody1 1 may_stop; deck_bg run nbody2 1 may_stop
deck_wait
run two_groups 4

same "one fragment CI" "$(mono one 1)" "$(ci water_ci)" 1e-8
same "water fragment CI" "$(mono two 1)" "$(ci water_ci)" 1e-8
same "neon fragment CI" "$(mono two 2)" "$(ci neon_ci)" 1e-8
for i in 1 2; do
  same "fragment $i CI in groups" "$(mono two_groups $i)" "$(mono two $i)" 1e-9
done
grep -q "Running RHF      energy for monomer    2" two_groups.out || { echo "FAIL: two_groups ran no monomer 2"; fail=1; }
same "water fragment CIS" "$(mono two_cis 1)" "$(cis water_cis)" 1e-8
same "neon fragment CIS" "$(mono two_cis 2)" "$(cis neon_cis)" 1e-8
# The punched free-monomer energies: both correlated ones, then both uncorrelated ones.
read -r e1 e2 u1 u2 < <(awk '/^ efmo0\(1\)=/ {getline; print $1, $2, $3, $4; exit}' free.dat)
same "free water CI" "${e1:-}" "$(ci water_ci)" 1e-8
same "free neon CI" "${e2:-}" "$(ci neon_ci)" 1e-8
same "free water RHF" "${u1:-}" "$(rhf water_ci)" 1e-8
same "free neon RHF" "${u2:-}" "$(rhf neon_ci)" 1e-8
for t in " FMO-CI gradient is not finished yet." " Successfully finished FMO calculation."; do
  grep -qF "$t" grad_cis.out || { echo "FAIL: grad_cis does not print [$t]"; fail=1; }
done
for d in nbody1 nbody2; do
  grep -qF " FMO-CI is not implemented." $d.out || { echo "FAIL: $d does not refuse CI with dimers"; fail=1; }
done

[ $fail -eq 0 ] && echo "fmo_ci: all checks passed"
exit $fail
