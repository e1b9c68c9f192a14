# NeH+ with built-in neon: the optimisation driven by the MCP gradient, and the semi-numerical
# Hessian built from it, against korvid's own energies along the bond.
#   python3 mcp_grad_neh_opt.py ROOT
# 1. RUNTYP=OPTIMIZE must end at a bond length r* whose energy is below the energies 2e-3 bohr on
#    either side, with the central difference there under OPTTOL.
# 2. RUNTYP=HESSIAN, METHOD=SEMINUM NVIB=2 (central differences of the gradient), at r*: the stretching frequency must equal the one from the
#    second difference of the energy (h = 5e-3 bohr) to 0.5 cm-1.
import math, os, re, subprocess, sys, tempfile

root = sys.argv[1]
work = tempfile.mkdtemp()
DECK = ''' $CONTRL SCFTYP=RHF RUNTYP=%s UNITS=BOHR ICUT=12 PP=MCP ICHARG=1 $END
 $SCF CONV=1.0E-10 $END
 $STATPT OPTTOL=1.0E-5 NSTEP=30 $END
 $FORCE METHOD=SEMINUM NVIB=2 $END
 $DATA
NEH+ WITH BUILT-IN NEON
C1
NE 10.0 0.0 0.0 0.0
MCP NR

H 1.0 0.0 0.0 %.10f
S 3
1 18.7311370 0.03349460
2 2.8253937 0.23472695
3 0.6401217 0.81375733
S 1
1 0.1612778 1.0

 $END
'''
BOHR = 0.52917724924


def run(runtyp, r, name):
    fn = os.path.join(work, name + '.inp')
    open(fn, 'w').write(DECK % (runtyp, r))
    p = subprocess.run([os.path.join(root, 'korvid-run'), fn], capture_output=True, text=True, cwd=work,
                       env=dict(os.environ, KORVID_NO_BUILD='1'))
    if p.returncode != 0:
        sys.exit('%s: korvid-run failed (%d)\n%s' % (name, p.returncode, p.stdout[-3000:]))
    return p.stdout


def energy(r):
    out = run('ENERGY', r, 'e%.6f' % r)
    return float(re.findall(r'FINAL RHF ENERGY IS\s+(-?\d+\.\d+)', out)[-1])


bad = 0
out = run('OPTIMIZE', 1.9, 'opt')
pos = out.find('EQUILIBRIUM GEOMETRY LOCATED')
if pos < 0:
    sys.exit('the optimisation did not converge')
z = [float(m) for m in re.findall(r'^ (?:NE|H)\s+\d+\.\d+\s+-?\d+\.\d+\s+-?\d+\.\d+\s+(-?\d+\.\d+)', out[pos:], re.M)[:2]]
r = (z[1] - z[0]) / BOHR
e0, ep, em = energy(r), energy(r + 2e-3), energy(r - 2e-3)
slope = (energy(r + 1e-3) - energy(r - 1e-3)) / 2e-3
print('r* = %.6f bohr, E = %.10f, E(+2e-3) - E = %.3e, E(-2e-3) - E = %.3e, dE/dr = %.2e' % (r, e0, ep - e0, em - e0, slope))
if not (ep > e0 and em > e0 and abs(slope) < 1e-5):
    bad += 1

h = 5e-3
k = (energy(r + h) - 2 * e0 + energy(r - h)) / (h * h)
out = run('HESSIAN', r, 'hess')
masses = [float(m) for m in re.findall(r'^\s+\d\s+(?:NE|H)\s+(\d+\.\d+)\s*$', out[out.find('ATOMIC WEIGHTS'):], re.M)[:2]]
mu = masses[0] * masses[1] / (masses[0] + masses[1])
freq_fd = math.sqrt(k / (mu * 1822.888486)) * 219474.6314
freqs = [float(f) for l in re.findall(r'FREQUENCY:(.*)', out) for f in l.split() if re.match(r'^\d+\.\d+$', f)]
freq = max(freqs)
print('stretch %.2f cm-1 from the Hessian, %.2f cm-1 from the second difference (k = %.6f)' % (freq, freq_fd, k))
bad += abs(freq - freq_fd) > 0.5
sys.exit(1 if bad else 0)
