# Turns the REF lines of a psi4 output of prop_psi4_inputs.py into the checks of a prop_* deck:
#   python3 prop_expect_from_psi4.py water.out RHF 1 O,H,H
# (output, SCF kind, 1 when the molecule lies in a coordinate plane, the atom names).
import sys, re
def fr(x, w, d):  # Fortran Fw.d
    s = '%*.*f' % (w, d, x)
    if s.strip().startswith('-') and float(s) == 0: s = '%*.*f' % (w, d, 0.0)
    return s
def refs(out):
    R = {}
    for l in open(out):
        if l.startswith('REF '): R.setdefault(l.split()[1], []).append(l.split()[2:])
    return R
def exp_lines(out, names, kind, pi):
    R = refs(out); L = []
    e = ['E1'] + R['E1'][0]; v = dict(zip(e[0::2], map(float, e[1::2])))
    t = ['Etot'] + R['Etot'][0]; et = dict(zip(t[0::2], map(float, t[1::2])))
    L.append('value energy|FINAL %s ENERGY IS|%.10f' % (kind, et['Etot']))
    L.append('line ' + ' '*10 + '-'*17)
    L.append('line ' + ' '*10 + 'ENERGY COMPONENTS')
    L.append('value energy|WAVEFUNCTION NORMALIZATION =|1.0')
    L.append('value energy|ONE ELECTRON ENERGY =|%.10f' % v['E1'])
    L.append('value energy|TWO ELECTRON ENERGY =|%.10f' % v['E2'])
    L.append('value energy|NUCLEAR REPULSION ENERGY =|%.10f' % et['Enuc'])
    L.append('value energy|                      TOTAL ENERGY =|%.10f' % et['Etot'])
    L.append('value energy|ELECTRON-ELECTRON POTENTIAL ENERGY =|%.10f' % v['E2'])
    L.append('value energy|NUCLEUS-ELECTRON POTENTIAL ENERGY =|%.10f' % v['VNE'])
    L.append('value energy|TOTAL POTENTIAL ENERGY =|%.10f' % v['V'])
    L.append('value energy|TOTAL KINETIC ENERGY =|%.10f' % v['T'])
    L.append('value energy|VIRIAL RATIO (V/T) =|%.10f' % v['ratio'])
    if pi:
        p = R['PI']
        hdr = dict(zip(p[0][2::2], map(float, p[0][3::2])))
        L.append('line  ...... PI ENERGY ANALYSIS ......')
        L.append('value energy|FOCK ENERGY=|%.10f' % hdr['fock'])
        L.append('value energy|BARE H ENERGY=|%.10f' % hdr['bare'])
        L.append('value energy|ELECTRONIC ENERGY =|%.10f' % hdr['elec'])
        L.append('value energy|KINETIC ENERGY=|%.10f' % hdr['kin'])
        sg = p[1]; pp = p[2]
        L.append('value energy|SIGMA PART(1+2)=|%s' % sg[2])
        L.append('value energy|PI PART(1+2)=|%s' % pp[2])
        sk = p[4]
        L.append('value energy|SIGMA SKELETON, ERROR=|%s' % sk[1])
        L.append('line              MIXED PART= 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00')
        L.append('line  ...... END OF PI ENERGY ANALYSIS ......')
    else:
        L.append('absent PI ENERGY ANALYSIS')
    open_shell = kind in ('UHF', 'ROHF')
    if open_shell:
        L.append('line      ATOMIC SPIN POPULATION (ALPHA MINUS BETA)')
        for a, r in enumerate(R['SPIN']):
            m, l = float(r[1]), float(r[3])
            L.append('line ' + ' %4d %-10s%s%s%s' % (a+1, names[a], fr(m, 12, 6), ' '*17, fr(l, 12, 6)))
        if kind == 'UHF': L.append('line           ********* ALL ELECTRONS ********')
    L.append('line           ----- MULLIKEN ATOMIC OVERLAP POPULATIONS -----')
    for a, r in enumerate(R['Q']):
        q = list(map(float, r[1:]))
        L.append('line ' + '%5d ' % (a+1) + ''.join(fr(x, 12, 7) for x in q))
    L.append('line           TOTAL MULLIKEN AND LOWDIN ATOMIC POPULATIONS')
    tot = 0
    for a, r in enumerate(R['ALL']):
        x = list(map(float, r[1:]))
        tot += x[1]
        L.append('line ' + ' %4d %-10s%s%s     %s%s' % (a+1, names[a], fr(x[0], 12, 6), fr(x[1], 12, 6), fr(x[2], 12, 6), fr(x[3], 12, 6)))
    L.append('line  ...... END OF PROPERTY EVALUATION ......')
    L.append('prefix  EXECUTION OF KORVID TERMINATED NORMALLY')
    L.append('punch-line  POPULATION ANALYSIS')
    for a, r in enumerate(R['ALL']):
        x = list(map(float, r[1:]))
        L.append('punch-line ' + '%-10s' % names[a] + ''.join(fr(y, 10, 5) for y in x))
    return L
if __name__ == '__main__':
    out, kind, pi = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
    names = sys.argv[4].split(',')
    print('\n'.join(exp_lines(out, names, kind, pi)))
