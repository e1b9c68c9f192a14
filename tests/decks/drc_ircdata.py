# drc_ircdata.py REF IRCDATA OUTPUT: checks the trajectory file of a DRC run (without NMANAL)
# against the reference table (lines "STEP time energy x... v..."): one report per step, each with
# the energy header, time, kinetic, potential and total energy, the coordinate and velocity
# header, one line per atom (charge, coordinates, velocities) and a closing rule. The printed
# values (F9.4, F10.5, F11.5) must equal the reference rounded to the printed digits (within half
# a unit of the last digit and 1e-8); the kinetic energy is that of the reference velocities with
# the masses the run printed; the charges those of the run's atoms.
import sys

ref = [[float(v) for v in l.split()[1:]] for l in open(sys.argv[1]) if l.startswith('STEP')]
irc = open(sys.argv[2]).read().split('\n')
out = open(sys.argv[3]).read().split('\n')
masses, charges = [], []
for k, l in enumerate(out):
    if l.startswith(' ATOMIC ISOTOPES USED DURING THIS CALCULATION ARE'):
        j = k + 1
        while '=' in out[j]:
            masses += [float(t.split()[0]) for t in out[j].split('=')[1:]]
            j += 1
    if l.startswith(' ATOM      ATOMIC                      COORDINATES') and not charges:
        j = k + 2
        while out[j].strip():
            charges.append(float(out[j].split()[1]))
            j += 1
nat = len(masses)
n3 = 3 * nat
head1 = '   TIME        KINETIC       POTENTIAL       TOTAL'
head2 = '               ENERGY        ENERGY          ENERGY'
head3 = '           CARTESIAN COORDINATES (BOHR)               VELOCITY (BOHR/FS)'
rule = ' ' + '-' * 75
block = 5 + nat
bad = []
if len(irc) < len(ref) * block or any(l.strip() for l in irc[len(ref) * block:]):
    bad.append('%d lines for %d reports of %d lines' % (len(irc), len(ref), block))
worst = 0.0
for k, r in enumerate(ref[:len(irc) // block]):
    b = irc[k * block:(k + 1) * block]
    if b[0] != head1 or b[1] != head2 or b[3] != head3 or b[4 + nat] != rule:
        bad.append('report %d: headers or rule' % k)
        continue
    v = r[2 + n3:]
    ke = 0.5 * sum(masses[q // 3] * v[q] ** 2 for q in range(n3)) * 1.0665881297306923
    t, kin, pot, tot = [float(x) for x in b[2].split()]
    for got, want, half in ((t, r[0], 5e-5), (kin, ke, 5e-6), (pot, r[1], 5e-6), (tot, ke + r[1], 1e-5)):
        worst = max(worst, abs(got - want) - half)
        if abs(got - want) > half + 1e-8:
            bad.append('report %d: energy line %s' % (k, b[2]))
    for a in range(nat):
        f = [float(x) for x in b[4 + a].split()]
        if abs(f[0] - charges[a]) > 1e-9:
            bad.append('report %d atom %d: charge %s' % (k, a + 1, f[0]))
        for c in range(3):
            for got, want in ((f[1 + c], r[2 + 3 * a + c]), (f[4 + c], v[3 * a + c])):
                if abs(got - want) > 5e-6 + 1e-8:
                    bad.append('report %d atom %d: %s' % (k, a + 1, b[4 + a]))
print('%d reports checked' % len(ref))
for b in bad[:10]:
    print(b)
sys.exit(1 if bad else 0)
