#!/usr/bin/env bash
# drc_trajectory.sh ROOT BUILD CHECKER DECK NPROC [SPLIT [DRIFT]]: runs the DRC deck DECK.inp on
# NPROC processes, checks it against DECK.expect, and compares its trajectory with DECK.ref (made
# by drc_nh3_psi4.in from psi4 energies and gradients): the energy of every point, and the
# coordinates and velocities of every step, within 1e-8; the total energy (potential plus the
# kinetic energy of the printed velocities) within 1e-5 of its start on the first step and DRIFT
# (1e-7) from the second on; and the trajectory file IRCDATA, one report per step, against the
# same reference (drc_ircdata.py). With SPLIT=K the run is continued from the restart data it
# printed after step K (coordinates, TOTIME, NVEL velocities) for the remaining steps. The restart
# data hold no accelerations, so the continued segment starts as every run does, its past
# accelerations equal to the first one: its first step lacks the third derivative of the longer
# run and differs from it by the Taylor truncation (6e-5 bohr, 3e-5 bohr/fs, 3e-6 hartree over the
# 50 steps, as psi4's own integration from the same data shows, drc_nh3_nnm_cont.ref). The
# continuation is held to 2e-4 of the longer run here and, as the deck drc_nh3_nnm_cont, to 1e-8
# of psi4's integration from those restart data.
set -uo pipefail
root=$1 build=$2 checker=$3 deck=$4 nproc=$5 split=${6:-0} drift=${7:-1e-7}
decks=$(dirname "$deck")
. "$root/tests/decks/lib/deck.sh"
deck_scratch drc
name=$(basename "$deck")
KORVID_SCRATCH=$work/scr "$root/korvid-run" "$deck.inp" "$nproc" >output.txt 2>stderr.txt
status=$?
"$checker" "$deck.expect" output.txt "$name.dat" "$status" || { cat output.txt stderr.txt; exit 1; }
python3 "$decks/drc_compare.py" "$deck.ref" output.txt 1e-8 "$drift" || exit 1
python3 "$decks/drc_ircdata.py" "$deck.ref" "scr/$name.irc" output.txt || exit 1
[ "$split" -gt 0 ] || exit 0
# The continuation deck: the restart block printed after step SPLIT.
python3 - "$deck.inp" output.txt "$split" >cont.inp <<'PY' || exit 1
import sys
deck, out, split = open(sys.argv[1]).read(), open(sys.argv[2]).read().split('\n'), int(sys.argv[3])
starts = [i for i, l in enumerate(out) if l.startswith(' ----- RESTART INFORMATION FOR NEXT DRC RUN:')]
i = starts[split - 1] + 2
atoms = []
while not out[i].startswith(' $END'):
    atoms.append(out[i]); i += 1
i += 1
drc = []
while not out[i].startswith(' $END'):
    drc.append(out[i]); i += 1
nstep = int(deck.split('NSTEP=')[1].split()[0]) - split
drc[0] = drc[0].replace('NSTEP=??', 'NSTEP=%d' % nstep)
head = deck.split(' $DRC')[0]
title = deck.split(' $DATA\n')[1].split('\n')[0]
print(head + '\n'.join(drc) + '\n $END\n $DATA\n' + title + '\nC1\n' + '\n'.join(atoms) + '\n $END')
PY
sed -i 's/UNITS=BOHR//' cont.inp
"$root/korvid-run" cont.inp "$nproc" >cont.txt 2>stderr.txt
[ $? -eq 0 ] || { cat cont.inp cont.txt stderr.txt; exit 1; }
python3 - "$deck.ref" "$split" >cont.ref <<'PY'
import sys
lines = [l for l in open(sys.argv[1]) if l.startswith('STEP')]
print(''.join(lines[int(sys.argv[2]):]), end='')
PY
grep -q "^     NSTEP  =    50     DELTAT = 0.1000 FS   TOTIME =    5.0000 FS" cont.txt || { echo "no continued clock"; exit 1; }
python3 "$decks/drc_compare.py" cont.ref cont.txt 2e-4 1e-6
