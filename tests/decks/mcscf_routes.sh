#!/usr/bin/env bash
# mcscf_routes.sh ROOT BUILD: the water CAS(4,4) of mcscf_water_cas44 through the other routes of
# the CAS integral transformation, and from the orbitals it punches.
#   MPTRAN=1 (three steps in passes), MPTRAN=2 (two steps), DIRTRF=.TRUE. (AO integrals computed
#   directly) and four processes reach the energy of the default single-pass run within 1.5e-10
#   (the printed tenth decimal).
#   The punched natural orbitals and the canonical orbitals, each read back with GUESS=MOREAD,
#   give the same energy (1e-9) in at most 3 iterations.
# Methane cc-pVTZ (95 functions, C2v) CAS(8,8) from its RHF orbitals: the single pass there takes
# its cache blocks over several reads of the integrals, and two processes split the passes; both
# must follow the two-step route (no blocks) iteration by iteration; so must its FULLNR run,
# whose two transformations share one read of the integrals, follow the FULLNR run that reads
# them for each (two steps and the bin sort).
set -uo pipefail
root=$1 build=$2
decks=$root/tests/decks
. "$root/tests/decks/lib/deck.sh"
deck_scratch mcroutes
base=$decks/mcscf_water_cas44.inp
rc=0
run() {  # run NAME NPROC: NAME.inp -> NAME.out, NAME.dat
  "$root/korvid-run" "$1.inp" "$2" >"$1.out" 2>&1 || { echo "$1: the run failed"; tail -20 "$1.out"; rc=1; }
}
# beside NAME:NPROC...: the runs side by side; rc is set when one of them failed.
beside() {
  local r pids=()
  for r in "$@"; do
    ( run "${r%:*}" "${r#*:}"; exit $rc ) &
    pids+=($!)
  done
  for r in "${pids[@]}"; do wait "$r" || rc=1; done
}
with_card() {  # with_card NAME CARD: the base deck with CARD after its $CONTRL
  { head -1 "$base"; echo " $2"; sed -n '2,$p' "$base"; } >"$1.inp"
}
cp "$base" base.inp
with_card mptran1 '$TRANS MPTRAN=1 $END'
with_card mptran2 '$TRANS MPTRAN=2 $END'
with_card dirtrf '$TRANS DIRTRF=.TRUE. $END'
cp "$base" np4.inp
beside base:1 mptran1:1 mptran2:1 dirtrf:1
beside np4:4
[ $rc = 0 ] || exit 1
# The orbitals punched by the base run, each group in place of the deck's $VEC.
for kind in natural canonical; do
  # The natural-orbital group holds the occupied orbitals only: the guess completes the rest.
  case $kind in
    natural) head='--- NATURAL ORBITALS OF MCSCF ---' norb=7 ;;
    canonical) head='--- OPTIMIZED MCSCF MO-S ---' norb=19 ;;
  esac
  { sed "/^ \$VEC/,\$d; s/NORB=19/NORB=$norb/" "$base"
    awk -v h="$head" 'index($0, h) == 1 { on = 1 } on && /^ \$VEC/ { copy = 1 } copy { print } copy && /^ \$END/ { exit }' base.dat
  } >"$kind.inp"
done
beside natural:1 canonical:1
[ $rc = 0 ] || exit 1
python3 - <<'PY' || rc=1
import re
def final(name):
    for line in open(name + '.out'):
        m = re.match(r' FINAL MCSCF ENERGY IS\s+(\S+) AFTER\s+(\d+) ITERATIONS', line)
        if m:
            return float(m.group(1)), int(m.group(2))
    raise SystemExit(name + ': no final energy')
e0, _ = final('base')
bad = []
if abs(e0 - -76.026925647266) > 1e-8:
    bad.append('base energy %.10f is not psi4\'s -76.026925647266' % e0)
for n in ('mptran1', 'mptran2', 'dirtrf', 'np4'):
    e, _ = final(n)
    if abs(e - e0) > 1.5e-10:
        bad.append('%s: %.10f differs from %.10f' % (n, e, e0))
routes = {'mptran1': 'THREE STEPS', 'mptran2': 'TWO STEPS', 'dirtrf': 'THREE STEPS'}
for n, r in routes.items():
    if ('CHOOSING %s TRANSFORMATION' % r) not in open(n + '.out').read():
        bad.append('%s did not take the %s route' % (n, r))
if 'DIRTRF =       T' not in open('dirtrf.out').read():
    bad.append('dirtrf: the direct transformation was not switched on')
for n in ('natural', 'canonical'):
    e, it = final(n)
    if abs(e - e0) > 1e-9:
        bad.append('%s orbitals read back: %.10f differs from %.10f' % (n, e, e0))
    if it > 3:
        bad.append('%s orbitals read back took %d iterations' % (n, it))
for b in bad:
    print(b)
raise SystemExit(1 if bad else 0)
PY
[ $rc = 0 ] || exit 1
geom=' $DATA
METHANE CC-PVTZ
CNV 2

C 6.0 0.0 0.0 0.0
H 1.0 0.0 1.6738 1.1836
H 1.0 1.6738 0.0 -1.1836
 $END'
cat >big_rhf.inp <<DECK
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$BASIS GBASIS=CCT \$END
 \$SCF CONV=1.0E-9 \$END
$geom
DECK
run big_rhf 1
[ $rc = 0 ] || exit 1
big() {  # big NAME CARD: the CAS(8,8) from the RHF orbitals, CARD added
  { cat <<DECK
 \$CONTRL SCFTYP=MCSCF RUNTYP=ENERGY UNITS=BOHR \$END
 \$SYSTEM MWORDS=20 \$END
 \$DET NCORE=1 NACT=8 NELS=8 \$END
 \$GUESS GUESS=MOREAD NORB=95 \$END
 \$BASIS GBASIS=CCT \$END
 $2
$geom
DECK
    awk '/^ \$VEC/ {on = 1} on {print} /^ \$END/ && on {exit}' big_rhf.dat
  } >"$1.inp"
}
big big_single ''
big big_twostep '$TRANS MPTRAN=2 $END'
cp big_single.inp big_np2.inp
# FULLNR: by default the CAS transformation and the transformation over every occupied orbital
# share one read of the integrals (the first quarter of the second taken by the first); with
# MPTRAN=2 each takes the integrals itself, in two steps and by the bin sort.
big big_nr '$MCSCF FULLNR=.TRUE. $END'
big big_nr_apart '$MCSCF FULLNR=.TRUE. $END
 $TRANS MPTRAN=2 $END'
beside big_single:1 big_twostep:1 big_nr:1 big_nr_apart:1
beside big_np2:2
[ $rc = 0 ] || exit 1
python3 - <<'PY' || rc=1
import re
def iters(name):
    text = open(name + '.out').read()
    m = re.search(r' FINAL MCSCF ENERGY IS\s+(\S+) AFTER\s+(\d+) ITERATIONS', text)
    if not m:
        raise SystemExit(name + ': no final energy')
    # The iteration rows (the CI's and the MCSCF's): a count, then a total energy with eight or more
    # decimals. Rows of the printed density matrices also begin with a count and a negative number
    # (seven decimals), a zero among them printed -0.0000000 or 0.0000000 as its rounding noise
    # goes, which would shift the rows compared.
    lines = re.findall(r'^ +\d+ +(-\d+\.\d{8,}) ', text, re.M)
    return float(m.group(1)), int(m.group(2)), [float(x) for x in lines]
bad = []
e0, n0, l0 = iters('big_twostep')
if 'CHOOSING TWO STEPS TRANSFORMATION' not in open('big_twostep.out').read():
    bad.append('big_twostep did not take the two-step route')
for n in ('big_single', 'big_np2'):
    if 'CHOOSING THREE STEPS TRANSFORMATION' not in open(n + '.out').read():
        bad.append('%s did not take the three-step route' % n)
    e, it, l = iters(n)
    if abs(e - e0) > 1.5e-10 or it != n0:
        bad.append('%s: %.10f after %d iterations, the two-step route %.10f after %d' % (n, e, it, e0, n0))
    if len(l) != len(l0) or any(abs(a - b) > 1.5e-9 for a, b in zip(l, l0)):
        bad.append('%s: the iterations differ from the two-step route' % n)
e1, n1, l1 = iters('big_nr_apart')
if 'BIN-SORT TRANSFORMATION' not in open('big_nr_apart.out').read():
    bad.append('big_nr_apart did not take the bin sort')
e, it, l = iters('big_nr')
if 'CHOOSING IN MEMORY PARTIAL TRANSFORMATION' not in open('big_nr.out').read():
    bad.append('big_nr did not transform in memory')
if abs(e - e1) > 1.5e-10 or it != n1:
    bad.append('FULLNR: %.10f after %d iterations, apart %.10f after %d' % (e, it, e1, n1))
if len(l) != len(l1) or any(abs(a - b) > 1.5e-9 for a, b in zip(l, l1)):
    bad.append('FULLNR: the iterations differ from the run that reads the integrals twice')
for b in bad:
    print(b)
raise SystemExit(1 if bad else 0)
PY
exit $rc
