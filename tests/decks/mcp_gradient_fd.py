# The model-core-potential gradient against central differences (h = 1e-3 bohr) of korvid's own
# energies: no program at hand has model core potentials, so the energies are the reference.
#   python3 mcp_gradient_fd.py ROOT DECK.inp [NPROC]
# DECK is a RUNTYP=GRADIENT deck with $DATA in bohr (SCF, or GUGA CI: its first root's energy).
# Every Cartesian component of every atom is compared (1e-6 Eh/bohr); the gradient must also
# sum to zero over the atoms (1e-9, no field). The first atom is not displaced: the energy does not
# change when the whole molecule moves, so its differences are minus the sum of the others'; that
# invariance is checked by one energy of the molecule moved by T = (0.37, -0.23, 0.51) bohr against
# the gradient run's (at most 1e-6 Eh per bohr of |T|), one run in place of six. With EXETYP=GRD1 in the deck the four partial MCP
# tables must add up to the printed total (to the print's rounding).
import atexit, os, re, shutil, subprocess, sys, tempfile

root, deck = sys.argv[1], sys.argv[2]
nproc = sys.argv[3] if len(sys.argv) > 3 else None
tpl = open(deck).read()
lines = tpl.split('\n')
idx = [i for i, l in enumerate(lines) if re.match(r'^[A-Z][A-Za-z0-9]*\s+\d+\.\d*\s+-?\d', l)]
work = tempfile.mkdtemp()
atexit.register(shutil.rmtree, work, True)
H = 1.0e-3


def run(text, name):
    fn = os.path.join(work, name + '.inp')
    open(fn, 'w').write(text)
    cmd = [os.path.join(root, 'korvid-run'), fn] + ([nproc] if nproc else [])
    r = subprocess.run(cmd, capture_output=True, text=True, cwd=work, env=dict(os.environ, KORVID_NO_BUILD='1'))
    if r.returncode != 0:
        sys.exit('%s: korvid-run failed (%d)\n%s' % (name, r.returncode, r.stdout[-3000:]))
    return r.stdout


def table(out, heading):
    """The atom rows of the table after heading (last occurrence), as 3-vectors."""
    pos = out.rfind(heading)
    if pos < 0:
        sys.exit('no "%s" in the output' % heading)
    rows = []
    for l in out[pos:].split('\n')[1:]:
        m = re.match(r'^\s*(\d+)\s+\S+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*$', l)
        if m:
            rows.append([float(m.group(k)) for k in (2, 3, 4)])
        elif rows:
            break
    return rows


def energy_of(out):
    ci = re.findall(r'CI EIGENSTATE\s+1 TOTAL ENERGY =\s+(-?\d+\.\d+)', out)
    e = ci or re.findall(r'FINAL \S+ ENERGY IS\s+(-?\d+\.\d+)', out)
    if not e:
        sys.exit('no energy in the output')
    return float(e[-1])


def energy(name, moves):
    ls = list(lines)
    for atom, comp, dx in moves:
        p = ls[idx[atom]].split()
        p[2 + comp] = repr(float(p[2 + comp]) + dx)
        ls[idx[atom]] = ' '.join(p)
    text = '\n'.join(ls).replace('RUNTYP=GRADIENT', 'RUNTYP=ENERGY').replace('EXETYP=GRD1', '')
    return energy_of(run(text, name))


out = run(tpl, 'grad')
grad = table(out, 'GRADIENT OF THE ENERGY\n')
if len(grad) != len(idx):
    sys.exit('gradient table has %d rows for %d atoms' % (len(grad), len(idx)))
bad = 0
T = (0.37, -0.23, 0.51)
shift = abs(energy('moved', [(a, c, T[c]) for a in range(len(idx)) for c in range(3)]) - energy_of(out))
shift /= sum(t * t for t in T) ** 0.5
print('energy of the molecule moved by T less the gradient run\'s, per bohr: %.2e %s' % (shift, 'ok' if shift <= 1e-6 else 'BAD'))
bad += shift > 1e-6
fd = [[0.0] * 3 for _ in idx]
for a in range(1, len(idx)):
    for c in range(3):
        fd[a][c] = (energy('d%d_%d_p' % (a, c), [(a, c, H)]) - energy('d%d_%d_m' % (a, c), [(a, c, -H)])) / (2 * H)
        fd[0][c] -= fd[a][c]
for a in range(len(idx)):
    for c in range(3):
        ok = abs(fd[a][c] - grad[a][c]) <= 1e-6
        bad += not ok
        print('atom %d comp %d analytic %.9f difference %.9f %s%s' % (a + 1, c, grad[a][c], fd[a][c], 'ok' if ok else 'BAD',
                                                                   '' if a else ' (minus the others)'))
for c in range(3):
    s = sum(g[c] for g in grad)
    if abs(s) > 1e-9:
        print('gradient does not sum to zero along %d: %.3e' % (c, s))
        bad += 1
if 'EXETYP=GRD1' in tpl:
    parts = [table(out, h) for h in ('=== WF-CONTRIBUTION OF MCP-C&D TERMS ===', '=== WF-CONTRIBUTION OF MCP- E  TERM  ===',
                                     '=== HF-CONTRIBUTION OF MCP-C&D TERMS ===', '=== HF-CONTRIBUTION OF MCP- E  TERM  ===')]
    total = table(out, '=== THE TOTAL MCP CONTRIBUTION TO EG ===')
    if ' TIME TO DO      MCP GRADIENT INTEGRALS=' not in out:
        print('no MCP timing line'); bad += 1
    for a in range(len(idx)):
        for c in range(3):
            s = sum(p[a][c] for p in parts)
            # five numbers printed to 9 decimals: 2.5e-9 of rounding at most
            if abs(s - total[a][c]) > 3e-9 or any(len(p) != len(idx) for p in parts):
                print('partial tables of atom %d comp %d add to %.10f, total %.10f' % (a + 1, c, s, total[a][c]))
                bad += 1
sys.exit(1 if bad else 0)
