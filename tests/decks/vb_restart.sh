#!/usr/bin/env bash
# vb_restart.sh ROOT BUILD: restarts of the VB package from its restart file and its guess files.
# H2 6-31G** Coulson-Fischer (vb_h2_restart, $ECONV 9, PRINTALL so that every VBSCF iteration
# prints a line) is run fresh with its scratch kept; then, from the restart file it left:
#   RESTART with $RESTARTFILE, and GUESS=READ reading the job's own file in the kept scratch:
#   the same energy to 1e-10 in fewer VBSCF iterations;
#   RESTART with no restart file: "THE RESTART FILE IS WRONG!" and the fresh run's energy;
#   $READGUESS of the file $WRITEGUESS wrote: those orbitals (8F9.5) start the run;
#   a guess file of another basis size, and one with more orbitals than functions: RDGUESS01.
# Two H2 40 bohr apart, STO-3G (groups of other layouts): the HF-core file into a VB(2).VB(2) job
# without $RESTARTMAPPING (RESTARD02) and with a mapping that leaves group 1 short (RESTARD03);
# the VB(2).VB(2) file mapped into one VB(4) group (both file groups to group 1) gives the fresh
# VB(4) energy to 1e-10 and psi4's full CI of the four functions (-2.225772246236194,
# vb_psi4.py) to 5e-9. A $RESTARTFILE that does not exist stops with CPRESTART1.
# The fresh CF energy is checked against psi4 CASSCF(2,2) -1.1495362566161305 (vb_psi4.py, 3e-8:
# korvid's RHF in this basis lies 2.6e-9 above psi4's).
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch vbrestart
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# run NAME SCRATCH: NAME.inp with its scratch kept in SCRATCH; the status in $rc.
run() { KORVID_SCRATCH=$PWD/$2 "$root/korvid-run" "$1.inp" >"$1.out" 2>&1; rc=$?; }
energy() { grep "TOTAL ENERGY =" "$1.out" | tail -1 | awk '{print $NF}'; }
iters() { grep -c " ITER =" "$1.out"; }
near() { python3 -c "import sys; sys.exit(0 if abs(float('$1') - float('$2')) <= $3 else 1)" 2>/dev/null; }
route() { sed "s|^#! VB(2)/6-31G\*\* PRINTALL|#! VB(2)/6-31G** PRINTALL $2|" "$root/tests/decks/vb_h2_restart.inp" >"$1.inp"; }
# keyword NAME KEY VALUE: NAME.inp with the keyword and its value line after the title.
keyword() { sed -i "s|^H2 Coulson-Fischer in 6-31G\*\*.*|&\n$2\n$3|" "$1.inp"; }
stopped() {
  [ "$rc" -ne 0 ] || bad "$1 ended with status 0"
  grep -q "PROGRAM STOPPED AT $2" "$1.out" || bad "$1 did not stop at $2"
  grep -q "TERMINATED NORMALLY" "$1.out" && bad "$1 reported a normal end"
}
says() { grep -qF -- "$2" "$1.out" || bad "$1 lacks: $2"; }

# The fresh run.
cp "$root/tests/decks/vb_h2_restart.inp" fresh.inp
run fresh s0
[ $rc -eq 0 ] || { bad "fresh run status $rc"; tail -20 fresh.out; exit 1; }
e0=$(energy fresh) n0=$(iters fresh)
near "$e0" -1.1495362566161305 3e-8 || bad "fresh CF energy $e0, psi4 CASSCF(2,2) -1.1495362566161305"
[ -s s0/fresh.V84 ] || { bad "no restart file fresh.V84"; exit 1; }
[ -s cf.gue ] || bad "\$WRITEGUESS left no cf.gue beside the deck"
# The guess file: nbasis and the orbital count, then each orbital in (8F9.5), the final orbitals of
# the run as it prints them (F10.5).
python3 - fresh.out cf.gue <<'PY' || fail=1
import sys
out, gue = open(sys.argv[1]).read().split('\n'), open(sys.argv[2]).read().split('\n')
bad = []
head = gue[0].split()
if head != ['10', '10']: bad.append('guess head %r' % gue[0])
rows, k = [], 1
for o in range(10):
    vals = []
    for want in (8, 2):
        line = gue[k]; k += 1
        if len(line) != 9 * want: bad.append('guess line %r not %dF9.5' % (line, want))
        vals += [float(line[9 * q:9 * q + 9]) for q in range(want)]
    rows.append(vals)
i = max(j for j, l in enumerate(out) if l.startswith('ORBITALS OF EACH ELECTRON GROUP'))
printed = [[float(x) for x in out[i + 6 + mu].split()[-2:]] for mu in range(10)]
for o in range(2):
    for mu in range(10):
        if abs(rows[o][mu] - printed[mu][o]) > 1.01e-5:
            bad.append('orbital %d function %d: guess %r, printed %r' % (o + 1, mu + 1, rows[o][mu], printed[mu][o]))
if bad:
    print('FAIL:', *bad[:6], sep='\n  ')
    sys.exit(1)
PY

# RESTART through $RESTARTFILE (a copy beside the deck, named relative to it).
cp s0/fresh.V84 saved.V84
route named RESTART
keyword named '$RESTARTFILE' saved.V84
run named s1
[ $rc -eq 0 ] || bad "RESTART run status $rc"
says named "USING RESTARTFILE saved.V84"
says named "Restart calculation(0/1/2)=  2"
says named "START ORBITALS AND GROUP DENSITIES FROM THE RESTART FILE"
near "$(energy named)" "$e0" 1e-10 || bad "RESTART energy $(energy named), fresh $e0"
[ "$(iters named)" -lt "$n0" ] || bad "RESTART took $(iters named) VBSCF iterations, the fresh run $n0"

# GUESS=READ of the job's own restart file in its kept scratch (same job name, another directory).
mkdir again && route again/fresh GUESS=READ
(cd again && KORVID_SCRATCH=$OLDPWD/s0 "$root/korvid-run" fresh.inp >fresh.out 2>&1); rc=$?
[ $rc -eq 0 ] || bad "GUESS=READ run status $rc"
says again/fresh "Restart calculation(0/1/2)=  1"
near "$(energy again/fresh)" "$e0" 1e-10 || bad "GUESS=READ energy $(energy again/fresh), fresh $e0"
[ "$(iters again/fresh)" -lt "$n0" ] || bad "GUESS=READ took $(iters again/fresh) VBSCF iterations, the fresh run $n0"

# RESTART with no restart file: reported, then a fresh start.
route nofile RESTART
run nofile s2
[ $rc -eq 0 ] || bad "RESTART without a file: status $rc"
says nofile "THE RESTART FILE IS WRONG!"
says nofile "Restart calculation(0/1/2)=  0"
near "$(energy nofile)" "$e0" 1e-10 || bad "fresh start after a wrong restart file: $(energy nofile), fresh $e0"
[ "$(iters nofile)" -eq "$n0" ] || bad "fresh start after a wrong restart file took $(iters nofile) iterations, not $n0"

# $READGUESS of the written guess file: the converged orbitals to 5 decimals start the run.
route readg ""
keyword readg '$READGUESS' cf.gue
sed -i '/^\$WRITEGUESS$/,+1d' readg.inp
run readg s3
[ $rc -eq 0 ] || bad "\$READGUESS run status $rc"
says readg "10 INITIAL ORBITALS READ FROM"
near "$(energy readg)" "$e0" 1e-10 || bad "\$READGUESS energy $(energy readg), fresh $e0"
[ "$(iters readg)" -lt "$n0" ] || bad "\$READGUESS took $(iters readg) VBSCF iterations, the fresh run $n0"
# Guess files that do not fit: another nbasis, more orbitals than functions.
for k in nbasis norb; do
  { [ $k = nbasis ] && echo " 9 2" || echo " 10 11"; tail -n +2 cf.gue; } >bad_$k.gue
  route bad_$k ""
  keyword bad_$k '$READGUESS' bad_$k.gue
  sed -i '/^\$WRITEGUESS$/,+1d' bad_$k.inp
  run bad_$k s4
  stopped bad_$k RDGUESS01
  says bad_$k "INITIAL GUESS FILE IS NOT CORRECT"
  says bad_$k "PLEASE CHECK NBASIS AND NORB IN YOUR GUESS FILE"
done

# A $RESTARTFILE that is not there.
route missing RESTART
keyword missing '$RESTARTFILE' no_such.V84
run missing s5
stopped missing CPRESTART1
says missing "CANNOT BE OPENED"

# Two H2: groups of other layouts.
h2h2() {
  {
    printf ' $CONTRL SCFTYP=RHF VBTYP=TORMAL RUNTYP=ENERGY UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n'
    printf ' $SCF CONV=1.0E-9 $END\n $TORMAL\n#! %s\n\nTwo H2\n' "$2"
    shift 2
    for l in "$@"; do printf '%s\n' "$l"; done
    printf ' $END\n $DATA\nTWO H2 40 BOHR APART\nC1\nH 1.0 0.0 0.0 -0.7\nH 1.0 0.0 0.0 0.7\n'
    printf 'H 1.0 0.0 0.0 40.0\nH 1.0 0.0 0.0 42.0\n $END\n'
  } >"$1.inp"
}
h2h2 core "VB(2)/STO-3G" '$LMOGROUP' 'BOND 3 4 2'
run core t0
h2h2 two "VB(2).VB(2)/STO-3G"
run two t1
h2h2 four "VB(4)/STO-3G"
run four t2
for j in core two four; do
  f=$(grep -c "PROGRAM STOPPED" $j.out)
  [ "$f" -eq 0 ] || bad "two-H2 run $j stopped"
done
cp t0/core.V84 core.V84
cp t1/two.V84 two.V84
h2h2 nomap "VB(2).VB(2)/STO-3G RESTART" '$RESTARTFILE' core.V84
run nomap t3
stopped nomap RESTARD02
says nomap "SEARCH FOR RESTARTMAPPING"
says nomap "A RESTART MAPPING FILE IS NEEDED"
says nomap "IT CAN BE A INPUT ERROR"
h2h2 short "VB(2).VB(2)/STO-3G RESTART" '$RESTARTFILE' core.V84 '$RESTARTMAPPING' '1' '1 2'
run short t4
stopped short RESTARD03
h2h2 mapped "VB(4)/STO-3G GUESS=READ" '$RESTARTFILE' two.V84 '$RESTARTMAPPING' '1 1'
run mapped t5
[ $rc -eq 0 ] || bad "mapped restart status $rc"
says mapped "SEARCH FOR RESTARTMAPPING"
near "$(energy mapped)" "$(energy four)" 1e-10 || bad "mapped VB(4) restart $(energy mapped), fresh VB(4) $(energy four)"
near "$(energy mapped)" -2.225772246236194 5e-9 || bad "mapped VB(4) restart $(energy mapped), psi4 -2.225772246236194"
# The file of H2 alone does not fit two H2: reported, a fresh start.
h2h2 other "VB(4)/STO-3G RESTART" '$RESTARTFILE' saved.V84
run other t6
[ $rc -eq 0 ] || bad "restart from another molecule's file: status $rc"
says other "THE RESTART FILE IS WRONG!"
near "$(energy other)" "$(energy four)" 1e-10 || bad "fresh start after another molecule's file: $(energy other)"

echo "VBSCF iterations: fresh $n0, RESTART $(iters named), GUESS=READ $(iters again/fresh), \$READGUESS $(iters readg);" \
  "energies $e0 $(energy named) $(energy again/fresh) $(energy readg); mapped VB(4) $(energy mapped), fresh $(energy four)"
[ $fail -eq 0 ] && echo "restart, guess-file and mapping runs: ok"
exit $fail
