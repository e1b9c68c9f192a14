#!/usr/bin/env bash
# md_trajectory.sh ROOT BUILD CHECKER DECKS NPROC: the ABINIT dynamics of water from given
# velocities on NPROC processes against the velocity Verlet integration of psi4 gradients
# (md_water_psi4.py): md_water_read (DT 1e-16 s, 20 steps) and md_water_half (DT 5e-17 s, 40
# steps) checked against their expect files and compared step by step with their .ref files
# (md_compare.py); the largest total-energy error of the half step, at the same times, a quarter
# of the full step's (3.5 to 4.5 times smaller, total energies made from the punched energies and
# velocities); and the run continued from the last record of md_water_read (its IRCDATA positions,
# its punched velocities negated) for 20 more steps, whose velocities at the end are the negated
# TVEL of the first run; and the run continued the same way, forward, from the record of step 10:
# its ten steps are steps 10 to 20 of the reference.
set -uo pipefail
root=$1 build=$2 checker=$3 decks=$4 nproc=$5
. "$root/tests/decks/lib/deck.sh"
deck_scratch md
fail=0
for name in md_water_read md_water_half; do
  KORVID_SCRATCH=$work/scr "$root/korvid-run" "$decks/$name.inp" "$nproc" >$name.txt 2>stderr.txt
  status=$?
  "$checker" "$decks/$name.expect" $name.txt $name.dat $status || { tail -n 40 $name.txt stderr.txt; exit 1; }
  python3 "$decks/md_compare.py" "$decks/$name.ref" $name.txt $name.dat || fail=1
done
python3 - md_water_read.dat md_water_half.dat <<'PY' || fail=1
import re, sys
cvhk, cvke = 627.5205629453086, 6.692843292550474E-28
m = [15.99491] * 3 + [1.007825] * 6
def errors(path, stride):
    p = open(path).read()
    e = [float(x) for x in re.findall(r'\nE=\s*(\S+)\s+GMAX', p)]
    v = [[float(q) * 1e12 for q in b.split()] for b in
         re.findall(r'TRANSLATIONAL VELOCITIES \(BOHR/PS\):\n(.*?)\n +\n', p, re.S)]
    h = [e[s] * cvhk + 0.5 * cvke * sum(mi * q * q for mi, q in zip(m, v[s])) for s in range(len(v))]
    return max(abs(x - h[0]) for x in h[::stride])
full, half = errors(sys.argv[1], 1), errors(sys.argv[2], 2)
print('largest total-energy error %.3e kcal/mol, with half the step %.3e: ratio %.3f' % (full, half, full / half))
sys.exit(0 if 3.5 < full / half < 4.5 else 1)
PY
# The continuations: DECK IRCDATA PUNCH STEP SIGN.
continued() {
python3 - "$@" <<'PY'
import re, sys
deck, irc, punch = open(sys.argv[1]).read(), open(sys.argv[2]).read().split('\n'), open(sys.argv[3]).read()
step, sign = int(sys.argv[4]), float(sys.argv[5])
last = [i for i, l in enumerate(irc) if l.startswith('SIMULATION STEP')][step]
atoms = [l.split() for l in irc[last + 1:last + 4]]
block = re.findall(r'TRANSLATIONAL VELOCITIES \(BOHR/PS\):\n(.*?)\n +\n', punch, re.S)[step]
vel = '\n  '.join(' '.join('%.9E' % (sign * float(v)) for v in line.split()) for line in block.split('\n'))
head = deck.split(' TVEL(1)=')[0].replace('UNITS=BOHR ', '').replace('NSTEPS=20', 'NSTEPS=%d' % (20 - step if sign > 0 else step))
charges = {'O': '8.0', 'H': '1.0'}
print(head + ' TVEL(1)=\n  ' + vel + ' $END\n $DATA\nWATER CONTINUED FROM ITS RECORD\nC1\n' +
      '\n'.join('%s %s %s %s %s' % (a[0], charges[a[0]], a[1], a[2], a[3]) for a in atoms) + '\n $END')
PY
}
continued "$decks/md_water_read.inp" scr/md_water_read.irc md_water_read.dat 20 -1 >back.inp || exit 1
continued "$decks/md_water_read.inp" scr/md_water_read.irc md_water_read.dat 10 1 >on.inp || exit 1
for name in back on; do
  "$root/korvid-run" $name.inp "$nproc" >$name.txt 2>stderr.txt || { cat $name.inp $name.txt stderr.txt; exit 1; }
done
python3 "$decks/md_compare.py" "$decks/md_water_read.ref" back.txt back.dat reverse || fail=1
python3 "$decks/md_compare.py" "$decks/md_water_read.ref" on.txt on.dat 10 || fail=1
exit $fail
