#!/usr/bin/env python3
"""RUNTYP=GLOBOP decks for a cluster of four built-in H2ORHF water fragments (COORD=FRAGONLY,
RANDOM=DEBUG, no local minimisations) and their checks.

usage: globop.py decks          writes the decks into the current directory, prints their names
       globop.py points         after the runs: writes a single-point deck of the printed best
                                and final geometry of every walk, prints their names
       globop.py check          judges the outputs (exit 1 on any failure)

The walks are judged against korvid's own single-point energies of the geometries they print
(the best energy must be the energy of the printed best geometry, and the final energy that of
the printed final geometry, which only holds when every rejected trial was undone exactly), and
against the schedule and counters the input implies.
"""
import math
import os
import re
import sys

WATERS = [
    [(0.0, 0.0, -0.063), (-0.757, 0.0, 0.500), (0.757, 0.0, 0.500)],
    [(0.3, -0.4, 2.9), (-0.3, -0.5, 3.6), (1.0, -0.2, 3.5)],
    [(2.9, 0.2, 0.1), (3.6, 0.8, 0.2), (3.4, -0.6, 0.2)],
    [(3.0, 0.1, 3.1), (3.7, 0.7, 3.3), (2.9, -0.2, 4.0)],
]
NAMES = ('ZO1', 'ZH2', 'ZH3')


def efrag(waters):
    lines = [' $EFRAG', 'COORD=CART']
    for w in waters:
        lines.append('FRAGNAME=H2ORHF')
        lines += [' %s %.13f %.13f %.13f' % (n, x, y, z) for n, (x, y, z) in zip(NAMES, w)]
    lines.append(' $END')
    return '\n'.join(lines) + '\n'


QM_WATER = [('O', 8.0, (0.0, 0.0, -0.063)), ('H', 1.0, (-0.757, 0.0, 0.5)), ('H', 1.0, (0.757, 0.0, 0.5))]


def qm_deck(globop, atoms=QM_WATER, waters=WATERS[1:], runtyp='GLOBOP', pol=False):
    """A QM water (RHF/STO-3G) among fragment waters, without their polarisability and repulsion
    unless pol (then their induced dipoles and repulsive potential enter the SCF)."""
    data = '\n'.join(' %s %.1f %.13f %.13f %.13f' % (n, z, x, y, w) for n, z, (x, y, w) in atoms)
    text = deck(globop, waters, runtyp).replace('COORD=FRAGONLY ', 'SCFTYP=RHF ')
    if not pol:
        text = text.replace('COORD=CART\n', 'COORD=CART NOPOL NOEXREP\n')
    head, rest = text.split(' $EFRAG', 1)
    return (head + ' $BASIS GBASIS=STO NGAUSS=3 $END\n $SCF CONV=1.0E-9 $END\n $DATA\nWATER AND FRAGMENT WATERS\nC1\n'
            + data + '\n $END\n $EFRAG' + rest)


def deck(globop, waters=WATERS, runtyp='GLOBOP'):
    g = ''
    if globop is not None:
        # Cards are read to column 80: one keyword or two a card.
        words, cards = globop.split() + ['$END'], [' $GLOBOP']
        for w in words:
            if len(cards[-1]) + len(w) + 1 > 60:
                cards.append('  ')
            cards[-1] += ' ' + w
        g = '\n'.join(cards) + '\n'
    return ' $CONTRL COORD=FRAGONLY RUNTYP=%s $END\n%s%s' % (runtyp, g, efrag(waters))


BASE = 'RANDOM=DEBUG MCMIN=.FALSE. '

# Walks: name -> $GLOBOP text. 'walk' also runs on 4 processes (walk_np4, written by the script).
WALKS = {
    # Annealing over three temperatures, NBLOCK derived (20 / 10 = 2 blocks).
    'walk': BASE + 'NGEOPT=20 NTEMPS=3 TEMPI=2000.0 SCALE(1)=0.4,0.4',
    # One fixed temperature: SIMEN gets a record per geometry; each acceptance an IRCDATA line.
    'const': BASE + 'NGEOPT=10 TEMPI=300.0 NPRT=1 SCALE(1)=0.3,0.3',
    # TEMPF with NTEMPS=1: NTEMPS = trunc(ln 0.05 / ln 0.95) + 1 = 59.
    'derived': BASE + 'NGEOPT=10 TEMPI=20000.0 TEMPF=1000.0',
    # TEMPF = TEMPI with NTEMPS=1: GAMR 0.95 and a single temperature.
    'same_t': BASE + 'NGEOPT=10 TEMPI=500.0 TEMPF=500.0',
    # Three blocks of ten trials with two fragments moved each: 30 trials draw 210 numbers from a
    # batch of 10 (6 NFRMOV + 1) = 130, which is refilled when read to its end.
    'refill': BASE + 'NGEOPT=10 NBLOCK=3 NFRMOV=2 TEMPI=1000.0',
    # Fragment 1 fixed, fragment 3 selectable but never displaced; the step limits follow each
    # accepted step (ALPHA).
    'fixed': BASE + 'NGEOPT=20 NFRMOV=2 IFXFRG(1)=1,0,-1,0 ALPHA=0.5 TEMPI=1000.0',
    # Every accepted geometry as a movie frame.
    'movie': BASE + 'NGEOPT=10 TEMPI=1000.0 MOVIE2=.TRUE.',
    # Local minimisations from the start and at every fifth trial (geometries 4 and 9).
    'mcmin': 'RANDOM=DEBUG NGEOPT=10 NSTMIN=5 TEMPI=1000.0',
    # After the walk, minimisations from the final and from the best geometry.
    'optn': BASE + 'NGEOPT=10 TEMPI=1000.0 OPTN=.TRUE.',
    # Boltzmann weights scaled by the mean step of the previous trial.
    'avestep': BASE + 'NGEOPT=10 TEMPI=1000.0 BOLTWT=AVESTEP',
    # A random start: the waters scattered, brought in one at a time in random order, minimised.
    'rndini': BASE + 'NGEOPT=10 TEMPI=1000.0 RNDINI=.TRUE.',
    # A QM water among three fragment waters, its atoms shaken by AIMOVE in translational trials.
    'qm': BASE + 'NGEOPT=10 NTEMPS=2 TEMPI=3000.0 AIMOVE=0.05 SCALE(1)=0.3,0.3',
    # The QM water among polarisable fragments with their repulsive potential, minimised locally
    # from the start and at geometry 4 (the searches take the fragments' gradient on the SCF).
    'qm_pol': 'RANDOM=DEBUG NGEOPT=10 NSTMIN=5 TEMPI=1000.0 AIMOVE=0.05',
}
QM_WALKS = {'qm', 'qm_pol'}
POL_WALKS = {'qm_pol'}
STATPT = ' $STATPT NSTEP=100 OPTTOL=1.0E-5 $END\n'


def walk_deck(name):
    text = qm_deck(WALKS[name], pol=name in POL_WALKS) if name in QM_WALKS else deck(WALKS[name])
    return text.replace(' $EFRAG', STATPT + ' $EFRAG') if name in ('mcmin', 'optn', 'rndini', 'qm_pol') else text

CLASH = [WATERS[0], [(0.1, 0.0, -0.063), (-0.657, 0.0, 0.5), (0.857, 0.0, 0.5)]] + WATERS[2:]
CLASH_STOP = 'POINTS CLOSER THAN SEPTOL AT THE INITIAL GEOMETRY: NO ENERGY WAS COMPUTED THERE'

# Refusals: name -> (deck text, message the run must print). Every one stops before any energy.
ERRORS = {
    'bad_tempi': (deck(BASE + 'TEMPI=0.0'), 'INITIAL TEMPERATURE MUST BE GREATER THAN ZERO.'),
    'bad_tempf': (deck(BASE + 'TEMPF=-1.0'), 'FINAL TEMPERATURE MUST BE GREATER THAN ZERO.'),
    'tempf_high': (deck(BASE + 'TEMPF=30000.0'), 'FINAL TEMPERATURE CAN NOT BE GREATER THAN INITIAL.'),
    'bad_ntemps': (deck(BASE + 'NTEMPS=0'), 'NTEMPS MUST BE POSITIVE'),
    'bad_ngeopt': (deck(BASE + 'NGEOPT=0'), 'NGEOPT MUST BE POSITIVE'),
    'bad_boltwt': (deck(BASE + 'BOLTWT=MAXWELL'), 'ILLEGAL VALUE FOR BOLTWT IN $GLOBOP'),
    'bad_random': (deck('MCMIN=.FALSE. RANDOM=RAND2'), 'ILLEGAL VALUE FOR RANDOM IN $GLOBOP'),
    'bad_riord': (deck(BASE + 'RIORD=BACKWARD'), 'ILLEGAL VALUE FOR RIORD IN $GLOBOP'),
    'bad_group': (deck(BASE + 'NOSUCH=1'), 'ERROR IN $GLOBOP GROUP'),
    'nfrmov_neg': (deck(BASE + 'NFRMOV=-1'), 'NFRMOV CANNOT BE NEGATIVE'),
    'nfrmov_big': (deck(BASE + 'NFRMOV=5'), 'CANNOT BE GREATER THAN THE NUMBER OF FRAGMENTS='),
    'no_fragments': (' $CONTRL COORD=FRAGONLY RUNTYP=GLOBOP $END\n $GLOBOP %s $END\n' % BASE,
                     'CANNOT BE GREATER THAN THE NUMBER OF FRAGMENTS='),
    # Values that would make the walk endless or divide by zero.
    'all_fixed': (deck(BASE + 'IFXFRG(1)=1,1,2,1'), 'EVERY FRAGMENT IS FIXED BY IFXFRG'),
    'nstmin_zero': (deck('RANDOM=DEBUG NSTMIN=0'), 'NSTMIN MUST BE POSITIVE WHEN MCMIN IS ON'),
    'no_trials': (deck(BASE + 'NTRAN=0 NROT=0'), 'NBLOCK HAS BEEN SET TO ZERO.'),
    'nblock_zero': (deck(BASE + 'NGEOPT=5'), 'NBLOCK IS COMPUTED FROM NGEOPT/NROT+NTRAN'),
    'aimove_neg': (deck(BASE + 'AIMOVE=-0.1'), 'AIMOVE CANNOT BE NEGATIVE'),
    'nblock_neg': (deck(BASE + 'NBLOCK=-2'), 'NBLOCK CANNOT BE NEGATIVE'),
    'ntran_neg': (deck(BASE + 'NTRAN=-1'), 'NTRAN AND NROT CANNOT BE NEGATIVE'),
    'box_x': (deck(BASE + 'XMIN=2.0 XMAX=2.0'), 'XMAX MUST BE GREATER THAN XMIN IN $GLOBOP'),
    'box_z': (deck(BASE + 'ZMIN=5.0 ZMAX=-5.0'), 'ZMAX MUST BE GREATER THAN ZMIN IN $GLOBOP'),
    # A clash in the start geometry: no energy, the run stops, and says why at the default NPRT=2
    # (which silences the walk's trial lines) as well as with NPRT=1.
    # No SCF runs there: the stop says that the points clash.
    'clash_start': (deck(BASE + 'NPRT=1', CLASH), CLASH_STOP),
    'clash_start_quiet': (deck(BASE, CLASH), CLASH_STOP),
    # A QM water whose SCF stops unconverged at the start (two iterations).
    'scf_start': (qm_deck(BASE).replace('SCFTYP=RHF ', 'SCFTYP=RHF MAXIT=2 ', 1),
                  'SCF DID NOT CONVERGE AT INITIAL GEOMETRY'),
    # The first line names the continuum switch of a run with $PCM (the walk is refused after
    # the options: NGEOPT=2 leaves no block).
    'pcm_switch': (qm_deck(BASE + 'NGEOPT=2 NTEMPS=1').replace(' $BASIS', ' $PCM SOLVNT=WATER $END\n $BASIS', 1),
                   'JUST-INSIDE-GLOBOP: IPCM,IEFP=           1           3'),
    # One fragment alone: no pair, an energy of exactly zero, and no SCF either.
    'one_fragment': (deck(BASE + 'NFRMOV=1', WATERS[:1]), 'THE FRAGMENT ENERGY AT THE INITIAL GEOMETRY IS ZERO'),
}

# The QM water of the 'qm' walk with each SCF driver, at the default NPRT=2 (quiet_*) and at
# NPRT=1 (loud_*): while the walk is quiet neither the SCF drivers nor the two-electron integral
# step nor the grid switches of a Kohn-Sham SCF print, and the print switch changes no number.
# GVB with the five doubly occupied orbitals as its core; SVWN through the RHF driver.
QUIET_WALK = BASE + 'NGEOPT=10 NTEMPS=1 TEMPI=3000.0 AIMOVE=0.05 SCALE(1)=0.3,0.3'
QUIET = {}
QUIET_SCF = {'rhf': 'RHF', 'uhf': 'UHF', 'rohf': 'ROHF', 'gvb': 'GVB', 'svwn': 'RHF DFTTYP=SVWN'}
for _name, _scf in QUIET_SCF.items():
    _text = qm_deck(QUIET_WALK).replace('SCFTYP=RHF ', 'SCFTYP=%s ' % _scf)
    if _name == 'gvb':
        _text = _text.replace(' $SCF CONV=1.0E-9 $END', ' $SCF CONV=1.0E-9 NCO=5 $END')
    QUIET['quiet_' + _name] = _text
    QUIET['loud_' + _name] = _text.replace(' $GLOBOP ', ' $GLOBOP NPRT=1 ', 1)

FLOAT = r'(-?\d+\.\d+)'


def read(name):
    p = name + '.out'
    return open(p).read() if os.path.exists(p) else ''


def geometry(out, heading):
    """The fragment atoms printed under heading, as three-point waters (angstrom)."""
    part = out.split(heading)[1]
    part = part.split('COORDINATES OF MINIMUM', 1)[0]
    part = part.split('END OF GLOBAL OPTIMIZATION')[0]
    # Only the table under the heading: a minimisation that follows (OPTN) prints the fragments
    # again where it ends.
    table = part.split('COORDINATES OF FRAGMENT MULTIPOLE CENTERS')
    if len(table) > 1:
        part = table[1].split('\n\n', 1)[0]
    waters = []
    for block in part.split('FRAGNAME=')[1:]:
        pts = re.findall(r'^ (Z\w+)\s+' + FLOAT + r'\s+' + FLOAT + r'\s+' + FLOAT + r'\s*$', block, re.M)
        waters.append([tuple(float(v) for v in p[1:]) for p in pts])
    return waters


def qm_atoms(out, heading):
    part = out.split(heading)[1].split('COORDINATES OF FRAGMENT')[0]
    rows = re.findall(r'^\s+\d+\s+([A-Z]+)\s+' + FLOAT + r'\s+' + FLOAT + r'\s+' + FLOAT + r'\s*$', part, re.M)
    return [(n, {'O': 8.0, 'H': 1.0}[n], tuple(float(v) for v in r)) for n, *r in rows]


def points():
    names = []
    for w in WALKS:
        out = read(w)
        if 'END OF GLOBAL OPTIMIZATION' not in out:
            continue
        for tag, head in (('best', 'COORDINATES OF MINIMUM ENERGY GEOMETRY (ANGS):'),
                          ('final', 'COORDINATES OF FINAL GEOMETRY (ANGS):')):
            waters = geometry(out, head)
            text = (qm_deck(None, qm_atoms(out, head), waters, 'ENERGY', pol=w in POL_WALKS) if w in QM_WALKS
                    else deck(None, waters, 'ENERGY'))
            open('%s_%s.inp' % (w, tag), 'w').write(text)
            names.append('%s_%s' % (w, tag))
    print(' '.join(names))


def value(pattern, text):
    m = re.search(pattern, text)
    return float(m.group(1)) if m else None


def check():
    bad = []

    def need(ok, what):
        if not ok:
            bad.append(what)
        return ok

    for name, (_, msg) in ERRORS.items():
        out = read(name)
        need(msg in out, '%s: no "%s"' % (name, msg))
        need('ENERGY ACCEPTED AT GLOBAL SEARCH POINT' not in out or name.startswith('clash_start'),
             '%s: the walk began' % name)
        need('TERMINATED NORMALLY' not in out, '%s: ended normally' % name)
    out = read('clash_start')
    need('REJECTED DUE TO PROXIMITY ALERT' in out and 'IS TOO CLOSE TO POINT' in out,
         'clash_start: the clash is not reported')
    need('IS TOO CLOSE TO POINT' in read('clash_start_quiet'),
         'clash_start_quiet: the clash that stops the run is not reported at NPRT=2')

    for name in WALKS:
        out = read(name)
        if not need('END OF GLOBAL OPTIMIZATION' in out and 'TERMINATED NORMALLY' in out, name + ': did not end'):
            continue
        start = value(r'ENERGY ACCEPTED AT GLOBAL SEARCH POINT\s+0 IS\s+' + FLOAT, out)
        best = value(r'MINIMUM ENERGY FOUND =\s+' + FLOAT, out)
        final = value(r'FINAL ENERGY FOUND =\s+' + FLOAT, out)
        need(start is not None and best is not None and best <= start, '%s: best %s above start %s' % (name, best, start))
        for tag, e in (('best', best), ('final', final)):
            sp = value((r'FINAL RHF ENERGY IS\s+' if name in QM_WALKS else r'FINAL EFP ENERGY\s+=\s+') + FLOAT,
                       read('%s_%s' % (name, tag)))
            need(sp is not None and e is not None and abs(sp - e) < 1e-8,
                 '%s: %s energy %s but the single point of its printed geometry %s' % (name, tag, e, sp))
        ngeo = int(value(r'TOTAL NUMBER OF GEOMETRIES =\s+(\d+)', out))
        acc = int(value(r'NUMBER OF ENERGIES ACCEPTED =\s+(\d+)\s*\n\s*ACCEPTANCE RATIO =\s+\S+\s*\n\s*FINAL', out))
        rej = int(value(r'NUMBER OF ENERGIES REJECTED =\s+(\d+)\s*\n\s*NUMBER OF ENERGIES ACCEPTED =\s+\d+\s*\n'
                        r'\s*ACCEPTANCE RATIO =\s+\S+\s*\n\s*FINAL', out))
        prox = int(value(r'DUE TO PROXIMITY ALERT =\s+(\d+)\s*\n\s*NUMBER OF ENERGY EVALUATIONS =\s+\d+\s*\n'
                         r'\s*NUMBER OF ENERGIES REJECTED =\s+\d+\s*\n\s*NUMBER OF ENERGIES ACCEPTED =\s+\d+\s*\n'
                         r'\s*ACCEPTANCE RATIO =\s+\S+\s*\n\s*FINAL', out))
        g = re.search(r'NGEOPT=\s*(\d+)', WALKS[name])
        ngeopt = int(g.group(1)) if g else 100
        nblock = int(re.search(r'NBLOCK=\s*(\d+)', WALKS[name]).group(1)) if 'NBLOCK=' in WALKS[name] else ngeopt // 10
        temps = [float(t) for t in re.findall(r'TEMPERATURE NUMBER\s+\d+ IS\s+' + FLOAT, out)]
        need(ngeo == 1 + len(temps) * nblock * 10, '%s: %d geometries for %d temperatures of %d blocks'
             % (name, ngeo, len(temps), nblock))
        need(acc + rej + prox == ngeo - 1, '%s: %d accepted + %d rejected + %d clashes for %d trials'
             % (name, acc, rej, prox, ngeo - 1))
        need(len(re.findall(r'STARTING BLOCK\s+\d+ OF\s+%d\.' % nblock, out)) == len(temps) * nblock,
             '%s: not %d blocks per temperature' % (name, nblock))
        gamr = value(r'GAMR=\s+' + FLOAT, out)
        tempi = float(re.search(r'TEMPI=(\S+)', WALKS[name]).group(1))
        for k, t in enumerate(temps):
            need(abs(t - tempi * gamr ** k) < 0.006, '%s: temperature %d is %s' % (name, k + 1, t))
        if name == 'walk':
            need(gamr == 0.95 and len(temps) == 3, 'walk: GAMR %s, %d temperatures' % (gamr, len(temps)))
            sim = [l.split() for l in open('walk_scr/walk.F35').read().splitlines() if l.strip()]
            es = [float(s[0]) for s in sim]
            need(int(sim[0][1]) == 0 and abs(es[0] - start) < 1e-9, 'walk: SIMEN does not start with the start')
            need(all(b < a for a, b in zip(es, es[1:])), 'walk: SIMEN energies do not fall record by record')
            need(abs(es[-1] - best) < 1e-9 and int(sim[-1][1]) == int(value(r'MINIMUM ENERGY FOUND =.*NUMBER\s+(\d+)', out)),
                 'walk: the last SIMEN record is not the best geometry')
            cor = [l for l in open('walk_scr/walk.F36').read().splitlines() if l.strip()]
            need(len(cor) == 12 * len(sim), 'walk: SIMCOR has %d records for %d geometries' % (len(cor), len(sim)))
            par = read('walk_np4')
            tail = lambda t: t.split('GAMR=', 1)[-1].split('END OF GLOBAL OPTIMIZATION')[0]
            need('GAMR=' in par and tail(out) == tail(par), 'walk_np4: another walk than on one process')
        if name == 'const':
            need(gamr == 1.0 and len(temps) == 1, 'const: GAMR %s, %d temperatures' % (gamr, len(temps)))
            sim = [l.split() for l in open('const_scr/const.F35').read().splitlines() if l.strip()]
            need([int(s[1]) for s in sim] == list(range(ngeo)), 'const: SIMEN does not hold every geometry once')
            irc = open('const_scr/const.irc').read()
            need(irc.count('ACCEPTED AT GLOBAL SEARCH POINT') == 1 + acc,
                 'const: %d IRCDATA energy lines for %d acceptances' % (irc.count('ACCEPTED AT'), acc))
            need('EPREV,E' in out and 'APROP,XRAN' in out, 'const: NPRT=1 does not show the acceptance test')
        if name == 'derived':
            need(int(value(r'NUMBER OF TEMPERATURES WILL BE\s+(\d+)', out) or 0) == 59 and len(temps) == 59,
                 'derived: not 59 temperatures')
        if name == 'same_t':
            need(gamr == 0.95 and len(temps) == 1, 'same_t: GAMR %s, %d temperatures' % (gamr, len(temps)))
        if name == 'fixed':
            # Fragments 1 and 3 stay where the set-up placed them (its table of multipole points,
            # bohr), in the best and in the final geometry; fragment 2 moves.
            table = out.split('MULTIPOLE COORDINATES, ELECTRONIC AND NUCLEAR CHARGES')[1]
            placed = [tuple(float(v) * 0.52917724924 for v in m) for m in
                      re.findall(r'^ (?:ZO1|ZH2|ZH3)\s+' + FLOAT + r'\s+' + FLOAT + r'\s+' + FLOAT, table, re.M)][:12]
            start = [placed[3 * f:3 * f + 3] for f in range(4)]
            w = {tag: geometry(out, 'COORDINATES OF %s' % head) for tag, head in
                 (('best', 'MINIMUM ENERGY GEOMETRY (ANGS):'), ('final', 'FINAL GEOMETRY (ANGS):'))}
            for tag in w:
                for f in (0, 2):
                    need(all(abs(a - b) < 1e-9 for p, q in zip(w[tag][f], start[f]) for a, b in zip(p, q)),
                         'fixed: fragment %d moved (%s geometry)' % (f + 1, tag))
            need(any(abs(a - b) > 1e-2 for p, q in zip(w['final'][1], start[1]) for a, b in zip(p, q)),
                 'fixed: fragment 2 never moved')
            need(out.count('USING ALPHA=.5000 TO UPDATE DMAT.') == acc, 'fixed: not one ALPHA update per acceptance')
        if name == 'qm':
            atoms = qm_atoms(out, 'COORDINATES OF FINAL GEOMETRY (ANGS):')
            need(len(atoms) == 3 and any(abs(a - b) > 1e-3 for (_, _, p), (_, _, q) in zip(atoms, QM_WATER)
                                         for a, b in zip(p, q)), 'qm: the QM atoms never moved')
            par = read('qm_np4')
            tail = lambda t: t.split('GAMR=', 1)[-1].split('END OF GLOBAL OPTIMIZATION')[0]
            stats = lambda t: re.findall(r'(?:ACCEPTED|REJECTED|ENERGY FOUND|ALERT) =.*', tail(t))
            need('GAMR=' in par and stats(out) == stats(par) and
                 geometry(out, 'COORDINATES OF FINAL GEOMETRY (ANGS):') ==
                 geometry(par, 'COORDINATES OF FINAL GEOMETRY (ANGS):'), 'qm_np4: another walk than on one process')
        if name == 'mcmin':
            need(out.count('EQUILIBRIUM GEOMETRY LOCATED') + out.count('FAILURE TO LOCATE STATIONARY POINT') == 3,
                 'mcmin: not three local minimisations (start, geometries 4 and 9)')
        if name == 'optn':
            parts = re.split(r'MINIMIZING ENERGY FROM ', out)
            need(len(parts) == 3, 'optn: not two final minimisations')
            if len(parts) == 3:
                for part, e0, tag in ((parts[1], final, 'final'), (parts[2], best, 'best')):
                    es = [float(x) for x in re.findall(r'NSERCH=\s*\d+\s+ENERGY=\s+' + FLOAT, part)]
                    # A search may run out of its NSTEP steps; it must only go downhill from the walk.
                    need(('EQUILIBRIUM GEOMETRY LOCATED' in part or 'TOO MANY STEPS' in part) and es and es[0] == round(e0, 7) and es[-1] <= e0 + 1e-7,
                         'optn: the minimisation from the %s geometry starts at %s, ends at %s'
                         % (tag, es[:1], es[-1:]))
        if name == 'rndini':
            search = out.split('RANDOMIZATION ARE THOSE BELOW AT NSERCH = 0.')[-1].split('ACCEPTED AT GLOBAL')[0]
            es = [float(x) for x in re.findall(r'NSERCH=\s*\d+\s+ENERGY=\s+' + FLOAT, search)]
            need('RNDINI IN PROGRESS...' in out and len(es) > 1 and es[-1] < es[0] and abs(es[-1] - start) < 1e-7,
                 'rndini: the walk does not start where the minimised random start ended (%s, %s)' % (es[-1:], start))
            walk0 = value(r'ENERGY ACCEPTED AT GLOBAL SEARCH POINT\s+0 IS\s+' + FLOAT, read('walk'))
            need(walk0 is None or abs(walk0 - start) > 1e-4, 'rndini: the start is the input cluster')
        if name == 'movie':
            irc = open('movie_scr/movie.irc').read()
            need(irc.count('ACCEPTED AT GLOBAL SEARCH POINT') == 0 and len(irc.strip()) > 0,
                 'movie: IRCDATA holds no movie frames, or energy lines')
    for scf in QUIET_SCF:
        quiet, loud = read('quiet_' + scf), read('loud_' + scf)
        banners = lambda t: len(re.findall(r'SCF CALCULATION *$', t, re.M))
        evals = value(r'NUMBER OF ENERGY EVALUATIONS =\s+(\d+)\s*\n(?:.*\n)*?\s*FINAL ENERGY FOUND', loud)
        need(banners(quiet) == 0 and not re.search(r'FINAL \S+ ENERGY IS|^ ITER ', quiet, re.M),
             'quiet_%s: the %s driver prints during a walk at NPRT=2' % (scf, scf.upper()))
        for text in ('END OF TWO-ELECTRON INTEGRALS', 'DFT CODE IS SWITCHING'):
            need(text not in quiet, 'quiet_%s: "%s" printed during a walk at NPRT=2' % (scf, text))
        need('END OF TWO-ELECTRON INTEGRALS' in loud and ('DFT CODE IS SWITCHING' in loud) == (scf == 'svwn'),
             'loud_%s: the integral end line or the grid switches missing at NPRT=1' % scf)
        need(evals is not None and banners(loud) >= evals,
             'loud_%s: %d SCF banners for %s energies at NPRT=1' % (scf, banners(loud), evals))
        ends = lambda t: re.findall(r'(?:FINAL|MINIMUM) ENERGY FOUND =.*', t)
        need(len(ends(quiet)) == 2 and ends(quiet) == ends(loud),
             'quiet_%s: another walk than at NPRT=1 (%s / %s)' % (scf, ends(quiet), ends(loud)))
    for b in bad:
        print('FAIL: ' + b)
    print('%d walk and %d refusal decks judged, %d faults' % (len(WALKS), len(ERRORS), len(bad)))
    return 1 if bad else 0


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else ''
    if what == 'decks':
        for n, g in WALKS.items():
            open(n + '.inp', 'w').write(walk_deck(n))
        open('walk_np4.inp', 'w').write(deck(WALKS['walk']))
        open('qm_np4.inp', 'w').write(qm_deck(WALKS['qm']))
        for n, (text, _) in ERRORS.items():
            open(n + '.inp', 'w').write(text)
        for n, text in QUIET.items():
            open(n + '.inp', 'w').write(text)
        print(' '.join(list(WALKS) + ['walk_np4', 'qm_np4'] + list(ERRORS) + list(QUIET)))
        return 0
    if what == 'points':
        points()
        return 0
    if what == 'check':
        return check()
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main())
