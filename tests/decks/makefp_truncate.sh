#!/usr/bin/env bash
# makefp_truncate.sh ROOT BUILD: $TRUNCN truncation of chosen canonical orbitals of the 9-atom
# chain (STO-3G, bohr), the tail on atoms 1, 4, 5, 6 removed:
#  - PLAIN with NPUNOP=2: the chosen orbitals first, exactly 0 on the removed atoms' functions and
#    unchanged elsewhere, then the other occupied orbitals unchanged in their old order;
#  - projection with NPUNOP=2 (given as ILAT, unsorted) and IZAT (the same atoms): each is
#    orthonormal in the overlap, 0 on the removed functions, its residual V - T T^T S V is
#    orthogonal to every kept function (the span is the projection of the chosen orbitals), and
#    T^T S V is symmetric (the symmetric orthonormalisation); the same on 2 processes (1e-8);
#  - NPUNOP=1: the chosen columns replaced in place by those orbitals, the others unchanged;
#  - NPUNOP=3: the projected orbitals over the kept functions alone; PLAIN: the ILAT atoms'
#    coefficients in list order;
#  - IMOPR not given: every occupied orbital; two orbitals kept on one function of H9 cannot be
#    orthonormalised and stop with their message;
#  - the orbitals chosen from their atoms (ILAT O3, H9): Boys orbitals assigned here (MOIDON off),
#    or by the localisation's own identification (MOIDON on), and canonical orbitals with AUTOID,
#    with IXCORL and IXLONE excluding O3's one-centre orbitals or its lone pairs: IMOPR is what
#    Mulliken populations of the punched orbitals over psi4's overlap give (atoms at 0.15 or more,
#    all in ILAT), and the truncated set is orthonormal; on 4 processes the same orbitals are truncated;
#  - a split molecule (the chain reordered: O3 H9 | C2 H7 H8 | C1 H4 H5 H6, NATAB=2, NATBF=3,
#    Boys orbitals): the buffer's own orbitals are chosen, the effective charge of each buffer
#    atom and the capping atoms are those the orbital-to-atom table of the punched orbitals
#    gives (psi4's overlap permuted to the new atom order); with NPUNOP=3 the run ends with the
#    truncated orbitals; capping atoms given in the input are kept and none are added;
#  - its punched decks (NPUNOP=2; bohr input with $BASIS STO-3G, and angstrom input with 6-31G(d)
#    in $DATA): every card of the QM/fragment deck (NCORE, IFRZ, NBUFFMO, the last three atoms in
#    angstrom, $STATPT coordinates 7-15), the two $DATA groups (atoms 1-5 and 3-9, the capping atom
#    C2 with its effective charge and its library shells written out in the second), the orbitals
#    of the quantum region (the truncated ones first, then the Boys orbitals on atoms 1-5) and the
#    fragment-making vectors (the same truncated orbitals over the basis of atoms 3-9); NPUNOP=1
#    punches the same decks; 2 processes the same cards and orbitals (up to order and sign); a
#    capping atom given in ICAPBK is written out in the QM/fragment deck's $DATA alone; the
#    fragment-making deck, its question marks answered, runs its frozen-orbital SCF and its
#    MAKEFP to the end; its $DATA with C2's charge put back gives the energy of the same atoms with
#    the family card (1e-7: the shells are punched with 8 decimals);
#  - the QM/MM buffer of that deck's $STONE (all three frozen orbitals, and two of them): the
#    buffer atoms, capping charges, zero-occupation orbitals, expansion points and their nuclear
#    charges are those the Mulliken populations printed for its localized orbitals give, the
#    monopoles add up to the kept nuclear charges less the electrons outside the buffer orbitals
#    (1e-8), the polarizable points are those of the deck without the buffer (1e-6); the same
#    with overlap-region, no-density and boundary atoms of $LOCAL; 2 processes give the same
#    buffer and multipoles (1e-8); an energy run prints the same charges at the points; its
#    EXETYP=CHECK run inserts the read orbitals and ends normally, writing the real run's
#    polarizable points with zero tensors; more
#    buffer orbitals than are frozen, buffer orbitals the localisation may change, no
#    localisation, and buffer atoms that do not open the molecule stop with their messages;
#  - the QM/fragment deck, answered, as an energy with a multipole-only potential of the
#    fragment-making deck: with NBUFFMO=3 the buffer atoms are those of the three frozen orbitals
#    and the bonded one keeps the charge the other orbitals leave on it (the Mulliken table of the
#    read orbitals); the four nuclear-fragment terms equal a recomputation from the written
#    potential with O3, H9 and that charge (NBUFFMO=0: all five nuclei), 1e-7; the two energies
#    differ by those terms and by the buffer electrons' energy in the fragment's field (the
#    energy of the buffer orbitals alone beside the fragment less that without it and less their
#    nuclear terms), 1e-8; 2 processes give the same (1e-8); a potential with polarizable points
#    gives the same buffer and terms; the gradient of O3, H9 and the buffer atom H7 equals
#    central differences of the energy (2e-7), on 2 processes the same (1e-8), and with the
#    polarizable points that of O3 and H7; the radical dication's UHF and ROHF gradients the
#    same on the same atoms (2e-7; 2 processes 1e-8); without $MOFRZ the gradient stops with its message;
#    EXETYP=CHECK ends normally with a zero gradient; in water (IEF=-10, iterative) the buffer term
#    equals the gas-phase buffer electrons' energy in the fragment's field (1e-8), the surface
#    charges answer a solute 6 electrons short (NBUFFMO=0: neutral), 2 processes the same (1e-8),
#    and the stored solver (IEF=10) gives the same energy (1e-7);
#    a Hessian and an MP2 gradient stop with their messages, and RUNTYP=HESSIAN with the
#    frequencies given or a Hessian read (RDHESS) reaches the normal coordinate analysis; the same
#    deck as a radical dication (MULT=2), UHF and ROHF: the same nuclear-fragment terms, NBUFFMO=3
#    and 0 differ by them and the same buffer electrons' term (1e-8), and 2 processes give the
#    same energy (1e-8); in the same water, UHF and ROHF: the gas-phase buffer term (1e-8),
#    surface charges that answer a solute 7 electrons short, 2 processes the same (1e-8) and the
#    stored solver the iterative one's energy (1e-7); the cation as a one-pair GVB (the O-H bond)
#    beside the frozen buffer orbitals in its core: the same terms and buffer electrons' term
#    (1e-8), 2 processes the same (1e-8), and all eight orbitals in the core the RHF energy (1e-8);
#    its gradient with second-order steps (a pair of occupation 0.016; the Lagrangian's block of
#    the buffer orbitals without the fragment's field) equals central differences on the same
#    atoms (2e-7), 2 processes the same (1e-8);
#    in the same water all eight in the core give the RHF energy with the iterative and the stored
#    solver (1e-8) and charges that answer a solute 6 electrons short, and the one pair the same
#    energy with both solvers and on 2 processes (1e-8).
#    The same deck as a CASSCF (two electrons in
#    two orbitals over seven core orbitals, the three buffer orbitals first, held by MOFRZ; the
#    read orbitals and the RHF virtual ones): the same nuclear-fragment terms, NBUFFMO=3 and 0
#    differ by them and the same buffer electrons' term (1e-8), 2 processes and the JACOBI
#    converger give the same energy (1e-8), and with CANONC=.F. the punched orbitals keep the read
#    buffer orbitals (FULLNR and JACOBI, 1e-8); with one doubly occupied active orbital it is the RHF
#    energy (1e-8), also with the polarizable points; in the same water one doubly occupied active
#    orbital gives the RHF energy (1e-8; with the polarizable points too, with both solvers), the
#    stored solver the iterative one's energy, 2 processes
#    the same (1e-8), and the surface charges answer a solute 6 electrons short; a gradient, FOCAS
#    and FULLNR without the buffer orbitals in MOFRZ stop with their messages.
# The overlap matrix is psi4's (tests/decks/truncate_psi4.py wrote makefp_truncn.overlap); its
# STO-3G digits differ from korvid's in the last places, hence the 1e-6 tolerances where it is used.
set -uo pipefail
root=$1 build=$2
. "$root/tests/decks/lib/deck.sh"
deck_scratch truncate
fail=0

deck() {  # deck NAME TRUNCN
  cat >"$1.inp" <<END
 \$CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR \$END
 \$BASIS GBASIS=STO NGAUSS=3 \$END
 \$SCF NPUNCH=2 CONV=1E-9 \$END
 \$TRUNCN $2 \$END
 \$DATA
ETHANOL-LIKE CHAIN
C1
C1 6.0 0.0000 0.0000 0.0000
C2 6.0 2.8700 0.0000 0.0000
O3 8.0 3.7400 2.5100 0.0000
H4 1.0 -0.6900 1.9500 0.0000
H5 1.0 -0.6900 -0.9700 1.6900
H6 1.0 -0.6900 -0.9700 -1.6900
H7 1.0 3.5600 -0.9700 1.6900
H8 1.0 3.5600 -0.9700 -1.6900
H9 1.0 5.5600 2.5100 0.0000
 \$END
END
}
deck plain2 "DOPROJ=.T. IZAT(1)=1,4,5,6 IMOPR(1)=9,2,3 PLAIN=.T."
deck proj2 "DOPROJ=.T. ILAT(1)=3,2,9,8,7 IMOPR(1)=9,2,3"
deck proj2_np2 "DOPROJ=.T. ILAT(1)=3,2,9,8,7 IMOPR(1)=9,2,3"
deck boys_np4 "DOPROJ=.T. ILAT(1)=9,3"
sed -i 's/RUNTYP=ENERGY/RUNTYP=ENERGY LOCAL=BOYS/' boys_np4.inp
deck proj1 "DOPROJ=.T. IZAT(1)=1,4,5,6 IMOPR(1)=9,2,3 NPUNOP=1"
deck proj3 "DOPROJ=.T. IZAT(1)=1,4,5,6 IMOPR(1)=9,2,3 NPUNOP=3"
deck plain3 "DOPROJ=.T. ILAT(1)=3,2,9,8,7 IMOPR(1)=9,2,3 NPUNOP=3 PLAIN=.T."
deck every "DOPROJ=.T. IZAT(1)=1,4,5,6"
deck vanish "DOPROJ=.T. ILAT(1)=9 IMOPR(1)=1,2"
deck auto "DOPROJ=.T. ILAT(1)=3,9 AUTOID=.T."
for v in "boys:" "boys_xcorl:IXCORL(1)=3" "boys_xlone:IXLONE(1)=3" "boys_moid:"; do
  name=${v%%:*}
  deck "$name" "DOPROJ=.T. ILAT(1)=9,3 ${v#*:}"
  sed -i 's/RUNTYP=ENERGY/RUNTYP=ENERGY LOCAL=BOYS/' "$name.inp"
done
sed -i 's/^ \$SCF/ $LOCAL MOIDON=.T. $END\n $SCF/' boys_moid.inp
# split NAME TRUNCN: the reordered chain with Boys orbitals.
split() {
  deck "$1" "$2"
  sed -i 's/RUNTYP=ENERGY/RUNTYP=ENERGY LOCAL=BOYS/' "$1.inp"
  python3 - "$1.inp" <<'PY'
import sys
t = open(sys.argv[1]).read().split('\n')
a = t.index('C1') + 1
cards = t[a:a + 9]
t[a:a + 9] = [cards[k] for k in (2, 8, 1, 6, 7, 0, 3, 4, 5)]
open(sys.argv[1], 'w').write('\n'.join(t))
PY
}
split split3 "DOPROJ=.T. NATAB=2 NATBF=3 NPUNOP=3"
split split2 "DOPROJ=.T. NATAB=2 NATBF=3"
split splitcap "DOPROJ=.T. NATAB=2 NATBF=3 NPUNOP=3 ICAPBK(1)=4"
split split1 "DOPROJ=.T. NATAB=2 NATBF=3 NPUNOP=1"
split split2_np2 "DOPROJ=.T. NATAB=2 NATBF=3"
split splitcapbk "DOPROJ=.T. NATAB=2 NATBF=3 ICAPBK(1)=4"
# The same split molecule in angstrom with its 6-31G(d) basis in $DATA (family cards and an
# explicit d shell on each heavy atom).
split splitdata "DOPROJ=.T. NATAB=2 NATBF=3"
python3 - splitdata.inp <<'PY'
import sys
t = open(sys.argv[1]).read().split('\n')
t = [l.replace(' UNITS=BOHR', '') for l in t if not l.startswith(' $BASIS')]
a = t.index('C1') + 1
out = t[:a]
for card in t[a:a + 9]:
    name, z, x, y, w = card.split()
    out.append('%s %s %.10f %.10f %.10f' % (name, z, float(x) * 0.52917724924, float(y) * 0.52917724924, float(w) * 0.52917724924))
    out.append('   N31 6')
    if float(z) > 1:
        out += ['   D 1', '     1 0.8 1.0']
    out.append('')
open(sys.argv[1], 'w').write('\n'.join(out + t[a + 9:]))
PY
run() {
  case $1 in
    qm_grad_np2 | quhf_grad_np2 | qrohf_grad_np2 | qgvb_grad_np2) deck_run "$1" 2 "NaN\|NOT AVAILABLE\|\*\*\* ERROR" "ERROR|NOT AVAILABLE" "did not end normally" ;;
    qm_np2 | qm_pcm_np2 | qmc_pcm_np2) deck_run "$1" 2 "NaN\|NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not end normally" ;;
    quhf_np2 | qrohf_np2 | quhf_pcm_np2 | qrohf_pcm_np2 | qgvb_np2 | qgvb_pcm_np2) deck_run "$1" 2 "NaN\|NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not end normally" ;;
    *_qmmmbuf_np2) "$root/korvid-run" "$1.inp" 2 >"$1.out" 2>&1; echo $? >"$1.status" ;;
    *_np2) deck_run "$1" 2 "ERROR\|NaN" "ERROR|NOT AVAILABLE" "did not end normally" ;;
    *_np4) deck_run "$1" 4 "ERROR\|NaN" "ERROR|NOT AVAILABLE" "did not end normally" ;;
    # their SCF prints a DIIS ERROR column
    bufrag | bufpol | qm | qm0 | qm_pol | qm_vec | qm_bufonly | qm_bufnone | quhf | quhf0 | qrohf | qrohf0 | qm_pcm | qm0_pcm | qm_pcm_stored | qm_pol_pcm | quhf_pcm | quhf_pcm_stored | qrohf_pcm | qrohf_pcm_stored | qgvb | qgvb0 | qgvbc | qgvbc_pcm | qgvbc_pcm_stored | qgvb_pcm | qgvb_pcm_stored) deck_run "$1" 1 "NaN\|NOT AVAILABLE" "ERROR|NOT AVAILABLE" "did not end normally" ;;
    qm_grad | qm_fd_* | qmpol_grad | qmpol_fd_* | qm_check | quhf_grad | qrohf_grad | quhf_fd_* | qrohf_fd_* | qgvb_grad | qgvb_fd_*) deck_run "$1" 1 "NaN\|NOT AVAILABLE\|\*\*\* ERROR" "ERROR|NOT AVAILABLE" "did not end normally" ;;
    vanish | *_qmmmbuf* | qm_grad_nofrz | qm_hess | qm_mp2grad | qmc_grad | qmc_nofrz | qmc_focas) "$root/korvid-run" "$1.inp" 1 >"$1.out" 2>&1; echo $? >"$1.status" ;;
    *) deck_run "$1" 1 "ERROR\|NaN" "ERROR|NOT AVAILABLE" "did not end normally" ;;
  esac
}
runs plain2 proj2 proj2_np2 proj1 proj3 plain3 every vanish auto boys boys_np4 boys_xcorl boys_xlone boys_moid split3 split2 splitcap splitdata split1 split2_np2 splitcapbk
[ $fail = 0 ] || exit 1

# The decks the split runs punched, run as they stand once their question marks are answered:
# the fragment-making deck (its $DATA and vectors) up to the QM/MM buffer of $STONE, and its
# $DATA group as a plain RHF cation with the capping atom given its carbon charge back, once with
# the written-out shells and once with the family card they stand for.
for name in split2 splitdata; do
  python3 - "$name" <<'PY'
import sys
name = sys.argv[1]
t = open(name + '.dat').read()
a = t.index('!BELOW ARE A FEW INPUT CARDS FOR THE MAKEFP RUN')
deck = [l for l in t[a:].split('\n')[1:] if not l.startswith(' --VECTORS FOR THE MAKEFP RUN--')]
deck = '\n'.join(deck).replace('ICHARG=?', 'ICHARG=-1').replace('LOCAL=?', 'LOCAL=BOYS')
open(name + '_qmmmbuf.inp', 'w').write(deck)
if name == 'split2':
    # Two buffer orbitals of the three frozen ones, one more than are frozen, the buffer orbitals
    # left to the localisation (only the first kept out), no localisation in an energy run, and
    # the Boys orbitals in an energy run.
    card = '\n  QMMMBUF\n'
    assert card in deck
    open('split2_qmmmbuf2.inp', 'w').write(deck.replace(card, '\n  QMMMBUF 2\n'))
    open('split2_qmmmbuf4.inp', 'w').write(deck.replace(card, '\n  QMMMBUF 4\n'))
    open('split2_qmmmbuf_np2.inp', 'w').write(deck)
    open('split2_qmmmbufx.inp', 'w').write(deck.replace(' $LOCAL FCORE=.T.', ' $LOCAL FCORE=.T. NOPATM(1)=7 NODENS(1)=6 KPOINT(1)=4'))
    # C1 first: its atom card and its five functions in every vector, so that the buffer atoms
    # no longer open the molecule.
    d = deck.index(' $DATA')
    e = deck.index('\n $END', d)
    head = deck[d:e].split('\n')[:3]
    blocks, cur = [], []
    for l in deck[d:e].split('\n')[3:]:
        cur.append(l)
        if not l.strip():
            blocks.append(cur)
            cur = []
    blocks = [blocks[3]] + blocks[:3] + blocks[4:]
    moved = deck[:d] + '\n'.join(head + sum(blocks, [])) + deck[e:]
    v = moved.index(' $VEC')
    w = moved.index('\n $END', v)
    vecs = {}
    for l in moved[v:w].split('\n')[1:]:
        vecs.setdefault(int(l[:2]), []).extend(float(l[5 + 15 * i:20 + 15 * i]) for i in range((len(l.rstrip()) - 5) // 15))
    cards = []
    for k, c in vecs.items():
        c = c[7:12] + c[:7] + c[12:]
        cards += ['%2d%3d' % (k % 100, n // 5 + 1) + ''.join('%15.8E' % x for x in c[n:n + 5]) for n in range(0, len(c), 5)]
    open('split2_qmmmbufc1.inp', 'w').write(moved[:v] + '\n'.join([' $VEC'] + cards) + moved[w:])
    open('split2_qmmmbufmix.inp', 'w').write(deck.replace(' $LOCAL FCORE=.T.', ' $LOCAL FCORE=.F. NOUTA=1 MOOUTA(1)=1'))
    energy = deck.replace('RUNTYP=MAKEFP', 'RUNTYP=ENERGY')
    open('split2_qmmmbufe.inp', 'w').write(energy)
    open('split2_qmmmbufchk.inp', 'w').write(deck.replace('RUNTYP=MAKEFP', 'RUNTYP=MAKEFP EXETYP=CHECK'))
    open('split2_qmmmbufnone.inp', 'w').write(energy.replace('LOCAL=BOYS', 'LOCAL=NONE'))
d = t.index(' $DATA', a)
lines = t[d:t.index('\n $END', d) + 6].split('\n')
i = [k for k, l in enumerate(lines) if l.startswith('C2 ')][0]
j = i + 1
while lines[j].strip():
    j += 1
fam = '   STO    3' if name == 'split2' else '   N31    6\n   D      1\n     1         0.8000000000  1.00000000'
hdr = ' $CONTRL SCFTYP=RHF ICHARG=1 $END\n $SCF CONV=1E-10 $END\n'
c2 = 'C2          6.0' + lines[i][15:]
open(name + '_capx.inp', 'w').write(hdr + '\n'.join(lines[:i] + [c2] + lines[i + 1:]) + '\n')
open(name + '_capf.inp', 'w').write(hdr + '\n'.join(lines[:i] + [c2, fam] + lines[j:]) + '\n')
PY
done
# A fragment potential of the fragment-making deck (multipoles only, without the QM/MM buffer of
# $STONE), and the QM/fragment deck with it: an energy with NBUFFMO, the same with NBUFFMO=0, and
# a gradient run, which stops.
python3 - <<'PY'
t = open('split2.dat').read()
a = t.index('!BELOW ARE A FEW INPUT CARDS FOR THE MAKEFP RUN')
deck = [l for l in t[a:].split('\n')[1:] if not l.startswith(' --VECTORS FOR THE MAKEFP RUN--')]
s = '\n'.join(deck).replace('ICHARG=?', 'ICHARG=-1').replace('LOCAL=?', 'LOCAL=BOYS')
i = s.index(' $STONE')
s = s[:i] + ' $MAKEFP FRAG=BUFRAG POL=.F. DISP=.F. EXREP=.F. SCREEN=.F. $END\n' + s[s.index(' $END', i) + 6:]
open('bufrag.inp', 'w').write(s)
open('bufpol.inp', 'w').write(s.replace('FRAG=BUFRAG POL=.F.', 'FRAG=BUFRAG POL=.T.'))
PY
runs split2_qmmmbuf split2_qmmmbuf_np2 split2_qmmmbufx split2_qmmmbufc1 split2_qmmmbuf2 split2_qmmmbuf4 split2_qmmmbufmix split2_qmmmbufe split2_qmmmbufchk split2_qmmmbufnone splitdata_qmmmbuf split2_capx split2_capf splitdata_capx splitdata_capf bufrag bufpol
[ $fail = 0 ] || exit 1
python3 - <<'PY'
t = open('split2.dat').read()
q = t[t.index('!BELOW ARE SOME INPUT CARDS FOR THE QM/MM RUN'):t.index('!BELOW ARE A FEW INPUT CARDS FOR THE MAKEFP RUN')]
q = q.replace('ICHARG=?', 'ICHARG=1').replace('RUNTYP=OPTIMIZE', 'RUNTYP=ENERGY').replace('FRAGNAME=XXXX', 'FRAGNAME=BUFRAG')
for k, name in ((7, 'H4'), (8, 'H5'), (9, 'H6')):
    q = q.replace('<H%2d>' % k, name)
q = '\n'.join(l for l in q.split('\n') if l[:1] not in ('!', '=') and not l.startswith(' TRUNCATED AND CHOPPED'))
efp = open('bufrag.efp').read()
q += '\n' + efp[efp.index(' $BUFRAG'):]
open('qm.inp', 'w').write(q)
open('qm0.inp', 'w').write(q.replace('NBUFFMO= 3', 'NBUFFMO= 0'))
open('qm_np2.inp', 'w').write(q)
# Every orbital of the converged RHF, for the virtual orbitals of the MCSCF below.
open('qm_vec.inp', 'w').write(q.replace('NPUNCH=1', 'NPUNCH=2'))
assert 'NPUNCH=2' in open('qm_vec.inp').read()
# The buffer orbitals alone (ICHARG=11: the three frozen orbitals are all the occupied ones, so
# the density is theirs), beside the fragment with NBUFFMO=0 and without it: the difference less
# the nuclear-fragment terms is the buffer electrons' energy in the fragment's field.
b = q.replace('NBUFFMO= 3', 'NBUFFMO= 0').replace('ICHARG=1 ', 'ICHARG=11 ')
assert b != q.replace('NBUFFMO= 3', 'NBUFFMO= 0')
open('qm_bufonly.inp', 'w').write(b)
i = b.index(' $EFRAG')
b = b[:i] + b[b.index(' $END', i) + 6:]
open('qm_bufnone.inp', 'w').write(b[:b.index(' $BUFRAG')])
# The radical dication (MULT=2), UHF and ROHF: the frozen buffer orbitals stay doubly occupied,
# so NBUFFMO=3 and 0 differ by the same buffer electrons' term. UHF reads its beta orbitals
# after the alpha ones.
o = q.replace('ICHARG=1 ', 'ICHARG=2 MULT=2 ')
a = o.index(' $VEC\n') + 6
vec = o[a:o.index(' $END', a)]
assert o != q and vec.count('\n') == 24
for name, text in (('quhf', o.replace('SCFTYP=RHF', 'SCFTYP=UHF', 1)[:a] + vec + o[a:]),
                   ('qrohf', o.replace('SCFTYP=RHF', 'SCFTYP=ROHF', 1))):
    assert text.startswith(' $CONTRL SCFTYP=%s ' % name[1:].upper())
    open(name + '.inp', 'w').write(text)
    open(name + '_np2.inp', 'w').write(text)
    open(name + '0.inp', 'w').write(text.replace('NBUFFMO= 3', 'NBUFFMO= 0'))
# The cation as a one-pair GVB beside the frozen buffer orbitals, which stay in the core: the O-H
# bond orbital (the sixth read, H9's share the largest) is the pair's first orbital, its partner
# the same orbital with the oxygen's coefficients turned, which the reader orthonormalises to the
# others (an antibonding start); the pair's energy settles to 1e-10 only with CONV=1E-8 (some 60
# iterations). All eight orbitals in the core are the RHF wave function.
a = q.index(' $VEC\n') + 6
b = q.index(' $END', a)
vecs = {}
for l in q[a:b].rstrip('\n').split('\n'):
    vecs.setdefault(int(l[:2]), []).extend(float(l[5 + 15 * i:20 + 15 * i]) for i in range((len(l.rstrip()) - 5) // 15))
assert sorted(vecs) == list(range(1, 9)) and max(range(4, 9), key=lambda k: abs(vecs[k][5])) == 6
pair = [vecs[k] for k in (1, 2, 3, 4, 5, 7, 8, 6)] + [[-x for x in vecs[6][:5]] + vecs[6][5:]]
cards = ['%2d%3d' % (k, n // 5 + 1) + ''.join('%15.8E' % x for x in c[n:n + 5])
         for k, c in enumerate(pair, 1) for n in range(0, len(c), 5)]
g = (q[:a] + '\n'.join(cards) + '\n' + q[b:]).replace('SCFTYP=RHF', 'SCFTYP=GVB', 1).replace(
    ' $GUESS GUESS=MOREAD $END', ' $GUESS GUESS=MOREAD NORB=9 $END').replace(
    ' $SCF DIIS=.T.', ' $SCF NCO=7 NPAIR=1 CONV=1E-8\n      DIIS=.T.').replace('MAXIT=70', 'MAXIT=200')
assert g.startswith(' $CONTRL SCFTYP=GVB ') and g.count('NORB=9') == 1 and g.count('NPAIR=1') == 1 and 'MAXIT=200' in g
for name in ('qgvb', 'qgvb_np2'):
    open(name + '.inp', 'w').write(g)
open('qgvb0.inp', 'w').write(g.replace('NBUFFMO= 3', 'NBUFFMO= 0'))
c = q.replace('SCFTYP=RHF', 'SCFTYP=GVB', 1).replace(' $SCF DIIS=.T.', ' $SCF NCO=8 CONV=1E-8\n      DIIS=.T.')
assert c.count('NCO=8') == 1
open('qgvbc.inp', 'w').write(c)
# The gradient, and central differences of the energy (steps of 1e-3 and 2e-3 angstrom) for
# coordinates of O3 and H9 and of the buffer atom H7, which carries no charge of its own but
# moves the frozen buffer orbitals (the atoms on fragment points are left out: the energy of a
# nucleus beside a point is singular there).
t = q.replace('FDIFF=.F. $END', 'FDIFF=.F. CONV=1E-10 $END')
assert t != q
open('qm_grad.inp', 'w').write(t.replace('RUNTYP=ENERGY', 'RUNTYP=GRADIENT'))
open('qm_grad_np2.inp', 'w').write(t.replace('RUNTYP=ENERGY', 'RUNTYP=GRADIENT'))
open('qm_check.inp', 'w').write(t.replace('RUNTYP=ENERGY', 'RUNTYP=GRADIENT EXETYP=CHECK'))
open('qm_hess.inp', 'w').write(t.replace('RUNTYP=ENERGY', 'RUNTYP=HESSIAN'))
# Frequencies given, or a Hessian read (a diagonal one): none is made, so nothing is displaced
# and the normal coordinate analysis runs.
h = t.replace('RUNTYP=ENERGY', 'RUNTYP=HESSIAN')
open('qm_hfreq.inp', 'w').write(h.replace(
    ' $CONTRL', ' $FORCE FREQ(1)=0,0,0,0,0,0,300,500,800,1000,1200,1500,1600,3650,3750 $END\n $CONTRL', 1))
hess = [' $HESS', 'A DIAGONAL HESSIAN'] + ['%2d%3d' % (i, c) + ''.join('%15.8f' % (0.5 if 5 * (c - 1) + m + 1 == i else 0.0)
                                                                    for m in range(5))
                                          for i in range(1, 16) for c in range(1, 4)] + [' $END']
open('qm_hrd.inp', 'w').write(h.replace(' $CONTRL', ' $FORCE RDHESS=.TRUE. $END\n $CONTRL', 1) + '\n' + '\n'.join(hess) + '\n')
open('qm_mp2grad.inp', 'w').write(t.replace('RUNTYP=ENERGY', 'RUNTYP=GRADIENT MPLEVL=2').replace('$MP2 NCORE=', '$MP2 NACORE='))
i = t.index(' $MOFRZ')
open('qm_grad_nofrz.inp', 'w').write((t[:i] + t[t.index('$END', i) + 5:]).replace('RUNTYP=ENERGY', 'RUNTYP=GRADIENT'))
names = []
def differences(prefix, text, coords):
    lines = text.split('\n')
    for atom, k in coords:
        i = [j for j, l in enumerate(lines) if l.startswith(atom + ' ') and '.' in l][0]
        w = lines[i].split()
        for m in (1, 2):
            for sign in (1, -1):
                x = [float(v) for v in w[2:5]]
                x[k] += sign * m * 1e-3
                d = lines[:]
                d[i] = '%-8s %6.1f %20.12f %20.12f %20.12f' % (w[0], float(w[1]), x[0], x[1], x[2])
                name = '%s_fd_%s%d%s%d' % (prefix, atom, k, 'pm'[sign < 0], m)
                open(name + '.inp', 'w').write('\n'.join(d))
                names.append(name)
differences('qm', t, (('O3', 0), ('O3', 1), ('H9', 0), ('H7', 0), ('H7', 2)))
pol = open('bufpol.efp').read()
open('qm_pol.inp', 'w').write(q[:q.index(' $BUFRAG')] + pol[pol.index(' $BUFRAG'):])
# The gradient with the induced dipoles too, and its differences for O3 (the nuclei's field at
# the polarisable points) and H7.
t = q[:q.index(' $BUFRAG')].replace('FDIFF=.F. $END', 'FDIFF=.F. CONV=1E-10 $END') + pol[pol.index(' $BUFRAG'):]
open('qmpol_grad.inp', 'w').write(t.replace('RUNTYP=ENERGY', 'RUNTYP=GRADIENT'))
differences('qmpol', t, (('O3', 0), ('H7', 0)))
# The radical dication's UHF and ROHF gradients, with the same frozen buffer orbitals, against
# differences of their energies on the same atoms.
for name in ('quhf', 'qrohf'):
    t = open(name + '.inp').read().replace('FDIFF=.F. $END', 'FDIFF=.F. CONV=1E-10 $END')
    assert 'CONV=1E-10' in t
    open(name + '_grad.inp', 'w').write(t.replace('RUNTYP=ENERGY', 'RUNTYP=GRADIENT'))
    open(name + '_grad_np2.inp', 'w').write(t.replace('RUNTYP=ENERGY', 'RUNTYP=GRADIENT'))
    differences(name, t, (('O3', 0), ('O3', 1), ('H9', 0), ('H7', 0), ('H7', 2)))
# The one-pair GVB gradient with second-order steps: the first-order ones settle on a pair of
# occupation 2e-5, where the energy hardly depends on the weak orbital, and the displaced runs'
# differences would not be that of one stationary point.
t = g.replace('DIIS=.T. SOSCF=.F.', 'DIIS=.F. SOSCF=.T.')
assert t != g
for name in ('qgvb_grad', 'qgvb_grad_np2'):
    open(name + '.inp', 'w').write(t.replace('RUNTYP=ENERGY', 'RUNTYP=GRADIENT'))
differences('qgvb', t, (('O3', 0), ('O3', 1), ('H9', 0), ('H7', 0), ('H7', 2)))
open('fd.list', 'w').write(' '.join(names))
# The same energy in a conductor-like continuum (water) with the iterative solver (the fragment's
# capped C2 has no tabulated radius of its own, hence VDWEFP), with NBUFFMO=3 and 0, and with the
# stored response matrix; NPRINT=5 prints the traces of each iteration, from which the buffer term
# is read.
p = q.replace('FDIFF=.F. $END', 'FDIFF=.F. CONV=1E-9 $END').replace(
    ' $GUESS', ' $PCM SOLVNT=WATER IEF=-10 $END\n $PCMITR THRES=1E-10 $END\n $PCMCAV RADII=VDWEFP $END\n $GUESS', 1)
assert p.count('$PCM ') == 1
open('qm_pcm.inp', 'w').write(p.replace('RUNTYP=ENERGY', 'RUNTYP=ENERGY NPRINT=5'))
open('qm_pcm_np2.inp', 'w').write(p.replace('RUNTYP=ENERGY', 'RUNTYP=ENERGY NPRINT=5'))
open('qm0_pcm.inp', 'w').write(p.replace('NBUFFMO= 3', 'NBUFFMO= 0'))
open('qm_pcm_stored.inp', 'w').write(p.replace('IEF=-10', 'IEF=10'))
# With the polarizable points too, for the CASSCF's one-orbital limit.
open('qm_pol_pcm.inp', 'w').write(p[:p.index(' $BUFRAG')] + pol[pol.index(' $BUFRAG'):])
# The radical dication in the same continuum, UHF and ROHF.
for name in ('quhf', 'qrohf'):
    u = open(name + '.inp').read().replace('FDIFF=.F. $END', 'FDIFF=.F. CONV=1E-9 $END').replace(
        ' $GUESS', ' $PCM SOLVNT=WATER IEF=-10 $END\n $PCMITR THRES=1E-10 $END\n $PCMCAV RADII=VDWEFP $END\n $GUESS', 1)
    assert u.count('$PCM ') == 1 and 'CONV=1E-9' in u
    for x in ('_pcm', '_pcm_np2'):
        open(name + x + '.inp', 'w').write(u.replace('RUNTYP=ENERGY', 'RUNTYP=ENERGY NPRINT=5'))
    open(name + '_pcm_stored.inp', 'w').write(u.replace('IEF=-10', 'IEF=10'))
# The GVB cation in the same continuum: all eight orbitals in the core and the one-pair GVB, each
# with the iterative and the stored solver, the pair on 2 processes too. In the continuum the
# pair's DIIS wanders for some 200 iterations; without it the pair settles in some 40 on a bond
# pair 24 mEh below the core's energy.
for name, text in (('qgvbc', c), ('qgvb', g.replace('DIIS=.T.', 'DIIS=.F.'))):
    u = text.replace(' $GUESS', ' $PCM SOLVNT=WATER IEF=-10 $END\n $PCMITR THRES=1E-10 $END\n $PCMCAV RADII=VDWEFP $END\n $GUESS', 1)
    assert u.count('$PCM ') == 1 and u.count('DIIS=.') == 1
    open(name + '_pcm.inp', 'w').write(u)
    open(name + '_pcm_stored.inp', 'w').write(u.replace('IEF=-10', 'IEF=10'))
open('qgvb_pcm_np2.inp', 'w').write(open('qgvb_pcm.inp').read())
PY
runs qgvbc_pcm qgvbc_pcm_stored qgvb_pcm qgvb_pcm_stored qgvb_pcm_np2 qm qm_vec qm0 quhf quhf0 quhf_np2 qrohf qrohf0 qrohf_np2 qgvb qgvb0 qgvb_np2 qgvbc quhf_grad quhf_grad_np2 qrohf_grad qrohf_grad_np2 qgvb_grad qgvb_grad_np2 qm_pcm qm_pcm_np2 qm0_pcm qm_pcm_stored qm_pol_pcm quhf_pcm quhf_pcm_np2 quhf_pcm_stored qrohf_pcm qrohf_pcm_np2 qrohf_pcm_stored qm_grad qm_np2 qm_pol qm_grad_np2 qm_grad_nofrz qm_bufonly qm_bufnone qmpol_grad qm_check qm_hess qm_hfreq qm_hrd qm_mp2grad $(cat fd.list)
[ $fail = 0 ] || exit 1
# The same deck as a CASSCF: two electrons in two orbitals over seven core orbitals, the three
# buffer orbitals first, held by MOFRZ (FULLNR, and JACOBI). Its orbitals are the read ones (the
# buffer atoms and charges come from them) and the RHF's virtual ones. CANONC=.F. keeps the core
# orbitals of the final pass as the iterations left them (canonical ones mix the buffer orbitals
# with the other core orbitals), so the punched ones show the buffer held. With one doubly occupied
# active orbital it is the frozen-buffer RHF, in the gas phase and in qm_pcm's water. A gradient,
# FOCAS and FULLNR without every buffer orbital in MOFRZ stop.
python3 - <<'PY'
def vec_block(t):
    a = t.index('\n', t.index(' $VEC')) + 1
    return a, t.index(' $END', a)
q = open('qm.inp').read()
a, b = vec_block(q)
d = open('qm_vec.dat').read()
x, y = vec_block(d)
virtual = [l for l in d[x:y].split('\n') if l.strip() and int(l[:2]) > 8]
assert q[a:b].count('\n') == 24 and len(virtual) == 15
m = q[:b] + '\n'.join(virtual) + '\n' + q[b:]
m = m.replace('SCFTYP=RHF', 'SCFTYP=MCSCF', 1).replace(' $GUESS GUESS=MOREAD', ' $GUESS GUESS=MOREAD NORB=13', 1).replace(
    ' $GUESS', ' $MCSCF FULLNR=.T. MOFRZ(1)=1,2,3 ACURCY=1E-7 ENGTOL=1E-11 $END\n $DET NCORE=7 NACT=2 NELS=2 $END\n $GUESS', 1)
assert m.startswith(' $CONTRL SCFTYP=MCSCF ') and 'NORB=13' in m and m.count('$MCSCF') == 1
one = m.replace('NACT=2 NELS=2', 'NACT=1 NELS=2')
pol = open('bufpol.efp').read()
one_pol = one[:one.index(' $BUFRAG')] + pol[pol.index(' $BUFRAG'):]
# qm_pcm's water.
pcm = ' $PCM SOLVNT=WATER IEF=-10 $END\n $PCMITR THRES=1E-10 $END\n $PCMCAV RADII=VDWEFP $END\n $GUESS'
for name, text in (('qmc', m), ('qmc_np2', m), ('qmc0', m.replace('NBUFFMO= 3', 'NBUFFMO= 0')),
                   ('qmc_nc', m.replace('FULLNR=.T.', 'FULLNR=.T. CANONC=.F.')),
                   ('qmc_jac', m.replace('FULLNR=.T.', 'JACOBI=.T. CANONC=.F.')), ('qmc1', one),
                   ('qmc1_pol', one_pol),
                   ('qmc_grad', m.replace(' MOFRZ(1)=1,2,3', '').replace('RUNTYP=ENERGY', 'RUNTYP=GRADIENT')),
                   ('qmc_nofrz', m.replace(' MOFRZ(1)=1,2,3', ' MOFRZ(1)=1,2')),
                   ('qmc_focas', m.replace('FULLNR=.T. MOFRZ(1)=1,2,3', 'FOCAS=.T.')),
                   ('qmc_pcm', m.replace(' $GUESS', pcm, 1)), ('qmc_pcm_np2', m.replace(' $GUESS', pcm, 1)),
                   ('qmc_pcm_stored', m.replace(' $GUESS', pcm.replace('IEF=-10', 'IEF=10'), 1)),
                   ('qmc1_pcm', one.replace(' $GUESS', pcm, 1)),
                   ('qmc1_pcm0', one.replace(' $GUESS', pcm, 1).replace('NBUFFMO= 3', 'NBUFFMO= 0')),
                   ('qmc1_pol_pcm', one_pol.replace(' $GUESS', pcm, 1)),
                   ('qmc1_pol_pcm_stored', one_pol.replace(' $GUESS', pcm.replace('IEF=-10', 'IEF=10'), 1))):
    assert (text != m) == (name not in ('qmc', 'qmc_np2'))
    open(name + '.inp', 'w').write(text)
PY
runs qmc qmc_np2 qmc0 qmc_nc qmc_jac qmc1 qmc1_pol qmc_grad qmc_nofrz qmc_focas qmc_pcm qmc_pcm_np2 qmc_pcm_stored qmc1_pcm qmc1_pcm0 qmc1_pol_pcm qmc1_pol_pcm_stored
[ $fail = 0 ] || exit 1

python3 - "$root/tests/decks/makefp_truncn.overlap" <<'PY' || fail=1
import sys
bad = []
vals = open(sys.argv[1]).read().split()
n = int(vals[0])
S = [[0.0] * n for _ in range(n)]
k = 1
for i in range(n):
    for j in range(i + 1):
        S[i][j] = S[j][i] = float(vals[k])
        k += 1
NA = 13
# Basis functions of each atom (C, O: 5; H: 1), in atom order.
sizes = [5, 5, 5, 1, 1, 1, 1, 1, 1]
first = [sum(sizes[:a]) for a in range(9)]
removed = set()
for a in (1, 4, 5, 6):
    removed.update(range(first[a - 1], first[a - 1] + sizes[a - 1]))
kept = [m for m in range(n) if m not in removed]

def vec_sets(name):
    """Every $VEC group of the punch, each a list of orbitals (coefficient lists)."""
    text = open(name + '.dat').read()
    groups = []
    pos = 0
    while True:
        a = text.find(' $VEC', pos)
        if a < 0:
            return groups
        b = text.index(' $END', a)
        orbs, order = {}, []
        for line in text[a:b].splitlines()[1:]:
            key = int(line[:2])
            if key not in orbs:
                orbs[key] = []
                order.append(key)
            orbs[key].extend(float(line[5 + 15 * i:20 + 15 * i]) for i in range((len(line) - 5) // 15))
        groups.append([orbs[key] for key in order])
        pos = b
def sdot(x, y):
    return sum(x[i] * sum(S[i][j] * y[j] for j in range(n)) for i in range(n))
def close(what, a, b, tol):
    """Equal up to the orbital's sign: the orbitals the run ends with (which the truncation reads)
    may differ in sign from those its SCF punched."""
    if len(a) != len(b):
        bad.append('%s: %d coefficients, expected %d' % (what, len(a), len(b)))
        return
    d = min(max(abs(x - y) for x, y in zip(a, b)), max(abs(x + y) for x, y in zip(a, b)))
    if d > tol:
        bad.append('%s: differ (largest %g)' % (what, d))

chosen = [9, 2, 3]
others = [m for m in range(1, NA + 1) if m not in chosen]
for name in ('plain2', 'proj2', 'proj2_np2', 'proj1', 'proj3', 'plain3', 'every'):
    g = vec_sets(name)
    if len(g) != 2:
        bad.append('%s: %d $VEC groups punched, expected the SCF one and the truncated one' % (name, len(g)))
        continue
    if name != 'proj3' and name != 'plain3' and len(g[1]) != NA:
        bad.append('%s: %d truncated-set orbitals, expected %d' % (name, len(g[1]), NA))

scf = vec_sets('plain2')[0]
V = [scf[m - 1] for m in chosen]
# Zeroing.
t = vec_sets('plain2')[1]
for j, v in enumerate(V):
    want = [0.0 if m in removed else v[m] for m in range(n)]
    close('plain2 orbital %d' % (j + 1), t[j], want, 0.0)
for j, m in enumerate(others):
    close('plain2 orbital %d (SCF orbital %d)' % (j + 4, m), t[j + 3], scf[m - 1], 0.0)
# Projection.
T = vec_sets('proj2')[1]
for j in range(3):
    if any(T[j][m] != 0.0 for m in removed):
        bad.append('proj2 orbital %d: weight on a removed function' % (j + 1))
    for i in range(3):
        x = sdot(T[i], T[j])
        if abs(x - (1.0 if i == j else 0.0)) > 1e-6:
            bad.append('proj2: <%d|S|%d> = %.9f' % (i + 1, j + 1, x))
    # Residual of V_j after its projection on the truncated span, against each kept function.
    c = [sdot(T[i], V[j]) for i in range(3)]
    r = [V[j][m] - sum(c[i] * T[i][m] for i in range(3)) for m in range(n)]
    worst = max(abs(sum(S[mu][nu] * r[nu] for nu in range(n))) for mu in kept)
    if worst > 1e-6:
        bad.append('proj2 orbital %d: residual not orthogonal to the kept functions (%g)' % (j + 1, worst))
# T^T S V is positive definite for the orbitals that were read; the punched ones may differ in sign.
sign = [1.0 if sdot(T[j], V[j]) > 0 else -1.0 for j in range(3)]
for i in range(3):
    for j in range(i):
        if abs(sign[j] * sdot(T[i], V[j]) - sign[i] * sdot(T[j], V[i])) > 1e-6:
            bad.append('proj2: T^T S V not symmetric at (%d,%d)' % (i + 1, j + 1))
for j, m in enumerate(others):
    close('proj2 orbital %d (SCF orbital %d)' % (j + 4, m), T[j + 3], scf[m - 1], 0.0)
for j in range(NA):
    close('proj2 on 2 processes, orbital %d' % (j + 1), vec_sets('proj2_np2')[1][j], T[j], 1e-8)
# In place.
P1 = vec_sets('proj1')[1]
for m in range(1, NA + 1):
    want = T[chosen.index(m)] if m in chosen else scf[m - 1]
    close('proj1 orbital %d' % m, P1[m - 1], want, 1e-8)
# Over the kept functions alone.
P3 = vec_sets('proj3')[1]
if len(P3) != 3:
    bad.append('proj3: %d orbitals' % len(P3))
else:
    for j in range(3):
        close('proj3 orbital %d' % (j + 1), P3[j], [T[j][m] for m in kept], 1e-8)
Z3 = vec_sets('plain3')[1]
order = [m for a in (2, 3, 7, 8, 9) for m in range(first[a - 1], first[a - 1] + sizes[a - 1])]
if len(Z3) != 3:
    bad.append('plain3: %d orbitals' % len(Z3))
else:
    for j in range(3):
        close('plain3 orbital %d' % (j + 1), Z3[j], [V[j][m] for m in order], 0.0)
# Every occupied orbital: the same projection of all of them, all orthonormal.
E = vec_sets('every')[1]
for i in range(NA):
    for j in range(i + 1):
        x = sdot(E[i], E[j])
        if abs(x - (1.0 if i == j else 0.0)) > 1e-6:
            bad.append('every: <%d|S|%d> = %.9f' % (i + 1, j + 1, x))
out = open('proj2.out').read()
for line in ('PLAIN=    F', 'NPUNOP=   2', 'IMOPR =   9   2   3', 'IZAT  =   1   4   5   6', 'ILAT  =   2   3   7   8   9',
             'LOCALIZATION IS OFF', "'THE TAIL' IS PROJECTED ONTO THE REST OF THE MO", 'DONE TRUNCATING MO TAIL'):
    if line not in out:
        bad.append('proj2: no line [%s]' % line)
if "'THE TAIL' IS SIMPLY ZEROED OUT" not in open('plain2.out').read():
    bad.append('plain2: no zeroing line')
if 'NMOPR =  13' not in open('every.out').read():
    bad.append('every: IMOPR is not every occupied orbital')
# The orbitals chosen from their atoms.
import re
def populations(orb):
    sc = [sum(S[m][k] * orb[k] for k in range(n)) for m in range(n)]
    return [sum(orb[m] * sc[m] for m in range(first[a], first[a] + sizes[a])) for a in range(9)]
def expected(orbs, ilat, skip):
    got = []
    for k, orb in enumerate(orbs[:NA], 1):
        atoms = [a + 1 for a, p in enumerate(populations(orb)) if p >= 0.15]
        if all(a in ilat for a in atoms) and not skip(k, atoms):
            got.append(k)
    return got
def printed(name):
    m = re.search(r'IMOPR =((?:\s+\d+)+)', open(name + '.out').read())
    return [int(x) for x in m.group(1).split()] if m else None
ncore = 3
for name, which, skip in [('auto', 0, lambda k, a: False), ('boys', 1, lambda k, a: False),
                          ('boys_moid', 1, lambda k, a: False), ('boys_xcorl', 1, lambda k, a: a == [3]),
                          ('boys_xlone', 1, lambda k, a: a == [3] and k > ncore)]:
    g = vec_sets(name)
    want = expected(g[which], (3, 9), skip)
    if printed(name) != want or not want:
        bad.append('%s: IMOPR %s, expected %s' % (name, printed(name), want))
    T = g[-1]
    for i in range(len(want)):
        for j in range(i + 1):
            x = sdot(T[i], T[j])
            if abs(x - (1.0 if i == j else 0.0)) > 1e-6:
                bad.append('%s: <%d|S|%d> = %.9f' % (name, i + 1, j + 1, x))
# 4 processes: the localisation may number the orbitals otherwise; the choice follows its own
# orbitals, and the truncated orbitals are the same ones (in some order, up to sign).
g4 = vec_sets('boys_np4')
if printed('boys_np4') != expected(g4[1], (3, 9), lambda k, a: False):
    bad.append('boys on 4 processes: IMOPR %s, expected %s' % (printed('boys_np4'), expected(g4[1], (3, 9), lambda k, a: False)))
t1, t4 = vec_sets('boys')[-1][:len(printed('boys') or [])], g4[-1][:len(printed('boys_np4') or [])]
if len(t1) != len(t4) or not t1:
    bad.append('boys on 4 processes: %d truncated orbitals, on 1: %d' % (len(t4), len(t1)))
else:
    for j, a in enumerate(t4):
        d = min(min(max(abs(x - y) for x, y in zip(a, b)), max(abs(x + y) for x, y in zip(a, b))) for b in t1)
        if d > 1e-6:
            bad.append('boys on 4 processes: truncated orbital %d is none of the 1-process ones (%g)' % (j + 1, d))
if 'AUTOID WILL BE SWITCHED ON' not in open('boys.out').read() or 'AUTOID WILL' in open('boys_moid.out').read():
    bad.append('boys/boys_moid: the AUTOID note is not printed where MOIDON is off alone')
if len(printed('boys_xcorl') or []) >= len(printed('boys_xlone') or []) or len(printed('boys_xlone') or []) >= len(printed('boys') or []):
    bad.append('IXCORL and IXLONE do not each remove orbitals: %s %s %s' % (printed('boys'), printed('boys_xlone'), printed('boys_xcorl')))
# The split molecule: S over the new atom order.
old = [3, 9, 2, 7, 8, 1, 4, 5, 6]
perm = [m for a in old for m in range(first[a - 1], first[a - 1] + sizes[a - 1])]
S = [[S[i][j] for j in perm] for i in perm]
sizes = [sizes[a - 1] for a in old]
first = [sum(sizes[:a]) for a in range(9)]
zan = [8, 1, 6, 1, 1, 6, 1, 1, 1]
lmos = vec_sets('split3')[1][:NA]
table = []
for orb in lmos:
    atoms = [a + 1 for a, p in enumerate(populations(orb)) if p >= 0.15]
    table.append(atoms)
natab, natbf = 2, 3
buffer = range(natab + 1, natab + natbf + 1)
chosen = [k for k, atoms in enumerate(table, 1) if all(a in buffer for a in atoms)]
if printed('split3') != chosen:
    bad.append('split3: IMOPR %s, expected %s' % (printed('split3'), chosen))
charges = {}
for i in buffer:
    s_ = sum(2.0 / len(table[k - 1]) for k in chosen if i in table[k - 1])
    t_ = sum(2.0 / len(atoms) for atoms in table if i in atoms)
    z = zan[i - 1]
    x = s_ if abs(t_ - z) <= 1e-5 or t_ - s_ >= 1.5 else s_ - (t_ - z)
    if abs(x - z) > 1e-5:
        charges[i] = x
capfr, capbk = [], []
for i in sorted(charges):
    for atoms in table:
        if i not in atoms:
            continue
        ab = any(a != i and a <= natab for a in atoms)
        zone = any(a != i and a > natab + natbf for a in atoms)
        if ab or zone:
            (capfr if ab else capbk).append(i)
            break
out3 = open('split3.out').read()
found = {int(a): float(c) for a, c in re.findall(r'ATOM =\s*(\d+)  CHARGE=\s*(-?\d+\.\d+)', out3)}
if not charges or found.keys() != charges.keys() or any(abs(found[a] - charges[a]) > 1e-3 for a in charges):
    bad.append('split3: effective charges %s, expected %s' % (found, charges))
def listed(out, key):
    m = re.search(key + r'=((?:\s+\d+)+)', out)
    return [int(x) for x in m.group(1).split()] if m else []
if listed(out3, 'ICAPFR') != capfr or listed(out3, 'ICAPBK') != capbk or not (capfr or capbk):
    bad.append('split3: capping atoms FR %s BK %s, expected %s %s' % (listed(out3, 'ICAPFR'), listed(out3, 'ICAPBK'), capfr, capbk))
for line in ('NATAB =   2', 'NATBF =   3', 'IZAT  =   1   2   6   7   8   9', 'ILAT  =   3   4   5', 'LOCALIZATION IS ON',
             'KORVID WILL PUNCH OUT INPUT DECKS TO PERFORM QM/MM (EFP) AND MAKEFP RUNS'):
    if line not in out3:
        bad.append('split3: no line [%s]' % line)
P = vec_sets('split3')[-1]
keptb = [m for a in buffer for m in range(first[a - 1], first[a - 1] + sizes[a - 1])]
if len(P) != len(chosen) or any(len(v) != len(keptb) for v in P):
    bad.append('split3: %d truncated orbitals punched' % len(P))
else:
    for i in range(len(P)):
        for j in range(i + 1):
            x = sum(P[i][a] * S[keptb[a]][keptb[b]] * P[j][b] for a in range(len(keptb)) for b in range(len(keptb)))
            if abs(x - (1.0 if i == j else 0.0)) > 1e-6:
                bad.append('split3: <%d|S|%d> = %.9f' % (i + 1, j + 1, x))
# The punched decks of the split molecule (NPUNOP=2): bohr input (split2, STO-3G from $BASIS)
# and angstrom input (splitdata, 6-31G(d) in $DATA).
chain = {}
for card in open('split2.inp').read().split('\n'):
    f = card.split()
    if len(f) == 5 and f[0][0] in 'CHO' and f[0][1:].isdigit():
        chain[len(chain) + 1] = (f[0], float(f[1]), [float(x) * 0.52917724924 for x in f[2:]])
NCORE = 1 + len(chosen)  # O3's core orbital and the truncated ones
def deck_lines(text, start):
    a = text.index(start)
    return text[a:].split('\n')
# The QM/MM buffer of a fragment-making run with nb buffer orbitals, from the Mulliken populations
# that the run prints for its localized orbitals (atoms at 0.15 or more share an orbital's two
# electrons evenly): the buffer atoms are those of the first nb orbitals, a buffer atom keeps as
# capping charge what its buffer orbitals leave of its nuclear charge (less what all orbitals
# together leave, unless they reach 1.5 beyond the buffer's), the others lose charge and point,
# and so do the bonds that touch them (the points of the plain potential bufrag.efp of the same
# molecule otherwise). The overlap-region atoms of $LOCAL go as well, its no-density atoms keep
# their points without charge and their orbitals, like the one-centre orbitals of its KPOINT
# atoms, leave the density with the buffer orbitals. The written monopoles add up to the kept
# nuclear charges less the electrons of the other orbitals (1e-8).
def section(text, title):
    a = re.search('^' + re.escape(title) + ' *$', text, re.M).start()
    rows = text[a:text.index(' STOP', a)].split('\n')[1:]
    return [r for r in rows if r.strip()]
def buffer_check(run, nb, polref=None):
    out = open(run + '.out').read()
    inp = open(run + '.inp').read()
    d = inp.index(' $DATA')
    cards = inp[d:inp.index('\n $END', d)].split('\n')[3:]
    atoms = [(c.split()[0], float(c.split()[1])) for c in cards if c[:1].strip()]
    nat = len(atoms)
    charge = int(re.search(r'ICHARG=(-?\d+)', inp).group(1))
    nelec = round(sum(z for _, z in atoms)) - charge
    s = out.index('STONE INPUT KEYWORD=QMMMBUF')
    if 'THE NUMBER OF BUFFER MO-S IS %3d' % nb not in out[s:]:
        bad.append('%s: no buffer of %d orbitals printed' % (run, nb))
        return
    p = out.index('NORMALIZED MULL. POP. FOR EACH LMO', s)
    rows = out[p:].split('\n')[1:nelec // 2 + 1]
    pops = [[float(r[6 + 6 * a:12 + 6 * a]) for a in range(nat)] for r in rows]
    if any(abs(x - 0.15) < 0.005 for row in pops for x in row):
        bad.append('%s: a population too near the threshold to tell' % run)
    table = [[a + 1 for a in range(nat) if x[a] >= 0.15] for x in pops]
    share = lambda orbs, b: sum(2.0 / len(at) for at in orbs if b in at)
    atoms_of = lambda key: [int(x) for x in re.search(key + r'\(1\)=([\d,]+)', inp).group(1).split(',')] \
        if key + '(1)=' in inp else []
    ovl, nodens, kpoint = atoms_of('NOPATM'), atoms_of('NODENS'), atoms_of('KPOINT')
    boundary = [k for k, at in enumerate(table, 1) if len(at) == 1 and at[0] in kpoint]
    zeros = [k for k, at in enumerate(table, 1) if k <= nb or k in boundary or any(a in nodens for a in at)]
    buf = sorted({a for at in table[:nb] for a in at})
    cap = {}
    for b in buf:
        z = atoms[b - 1][1]
        sbuf, sall = share(table[:nb], b), share(table, b)
        if abs(sall - z) > 1e-5 and sall - sbuf < 1.5:
            sbuf -= sall - z
        cap[b] = z - sbuf if abs(sbuf - z) > 1e-5 else 0.0
    m = re.search(r'THE NUMBER OF ATOMS IN THE QM/MM BUFFER REGION IS\s*(\d+)\n\s+THEIR NUMBERS ARE:(.*)', out[s:])
    if not m or int(m.group(1)) != len(buf) or [int(x) for x in m.group(2).split()] != buf:
        bad.append('%s: buffer atoms printed %s, expected %s' % (run, m.groups() if m else None, buf))
    caps = {int(a): float(q) for a, q in re.findall(
        r'ATOM\s+(\d+) IS A CAPPING \(FRONTIER\) ATOM\n\s+WITH A FORMAL NUCLEAR CHARGE IN MM REGION\s*([\d.]+)', out[s:])}
    want = {b: q for b, q in cap.items() if q > 1e-5}
    if sorted(caps) != sorted(want) or any(abs(caps[b] - want[b]) > 0.005 for b in want):
        bad.append('%s: capping charges printed %s, expected %s' % (run, caps, want))
    def printed_list(title):
        m = re.search(title + r'\s*(\d+)(\n\s+THEIR NUMBERS ARE:(.*))?', out[s:])
        return [int(x) for x in m.group(3).split()] if m and m.group(3) else ([] if m else None)
    for title, want in (('THE NUMBER OF MOS WITH ZERO OCCUPATION NUMBER IS', zeros),
                        ('THE NUMBER OF "BOUNDARY" CORE MOS IS', boundary),
                        ('THE NUMBER OF ATOMS IN THE OVERLAP REGION IS', ovl)):
        if printed_list(title) != want:
            bad.append('%s: "%s" %s, expected %s' % (run, title, printed_list(title), want))
    m = re.search(r'NUMXTR=\s*(\d+)\n((\s+\d+)*)', out[s:])
    if not m or int(m.group(1)) != len(nodens) or [int(x) for x in m.group(2).split()] != nodens:
        bad.append('%s: no-density atoms printed %s, expected %s' % (run, m.groups() if m else None, nodens))
    gone = {b for b in buf if cap[b] < 1e-5} | set(ovl)
    plain = [r.split()[0] for r in section(open('bufrag.efp').read(), ' COORDINATES (BOHR)')]
    names = [a for a, _ in atoms]
    bonds = [n for n in plain if n not in names]
    kept = [n for n in bonds if int(n[2]) not in gone and int(n[3]) not in gone]
    points = [n for i, n in enumerate(names, 1) if i not in gone] + kept
    znuc = [cap[i] if cap.get(i, 0) > 1e-5 else (0.0 if i in nodens else z)
            for i, (n, z) in enumerate(atoms, 1) if i not in gone] + [0.0] * len(kept)
    found = re.search(r'PROGRAM ORIGINALLY FOUND\s+(\d+) TWO-CENTER BONDS,\n\s+OUT OF WHICH\s+(\d+)', out[s:])
    if not found or (int(found.group(1)), int(found.group(2))) != (len(bonds), len(bonds) - len(kept)):
        bad.append('%s: bonds found/left out %s, expected %d/%d' % (run, found.groups() if found else None,
                                                                    len(bonds), len(bonds) - len(kept)))
    efp = open(run + '.efp').read()
    got = [r.split()[0] for r in section(efp, ' COORDINATES (BOHR)')]
    mono = [r.split() for r in section(efp, ' MONOPOLES')]
    if got != points or [r[0] for r in mono] != points:
        bad.append('%s: expansion points %s, expected %s' % (run, got, points))
    elif any(abs(float(r[2]) - z) > 1e-9 for r, z in zip(mono, znuc)):
        bad.append('%s: point nuclear charges %s, expected %s' % (run, [r[2] for r in mono], znuc))
    total = sum(float(r[1]) + float(r[2]) for r in mono)
    if abs(total - (sum(znuc) - (nelec - 2 * len(zeros)))) > 1e-8:
        bad.append('%s: the monopoles add up to %.10f, expected %.10f' % (run, total, sum(znuc) - (nelec - 2 * len(zeros))))
    # The polarizable points check that the buffer orbitals open the molecule.
    if 'NUMBER OF BUFFER MO-S IS %4d\n NUMBER OF ATOMS IN THE BUFFER IS %5d' % (nb, max(a for at in table[:nb] for a in at)) not in out:
        bad.append('%s: the buffer of the polarizable points is not printed' % run)
    # The steps after the multipoles see the whole molecule again: the polarizable points are
    # those of the same deck without the buffer.
    if polref is not None:
        one, two = section(efp, ' POLARIZABLE POINTS'), section(open(polref).read(), ' POLARIZABLE POINTS')
        num = lambda rows: [float(x) if re.match(r'^-?\d+\.\d+$', x) else float('nan')
                            for r in rows for x in r.replace('>', ' ').split() if not x.startswith('CT')]
        if len(one) != len(two) or not all(abs(x - y) <= 1e-6 for x, y in zip(num(one), num(two))):
            bad.append('%s: the polarizable points differ from those of %s' % (run, polref))
for name in ('split2', 'splitdata'):
    dat = open(name + '.dat').read()
    out = open(name + '.out').read()
    if 'DONE TRUNCATING MO TAIL' not in out:
        bad.append('%s: the truncation did not finish' % name)
        continue
    L = deck_lines(dat, '!BELOW ARE SOME INPUT CARDS FOR THE QM/MM RUN')
    coords = ['<H%2d>%18.10f%18.10f%18.10f' % ((a,) + tuple(chain[a][2])) for a in (7, 8, 9)]
    want = ['!BELOW ARE SOME INPUT CARDS FOR THE QM/MM RUN'.ljust(45), ' $CONTRL SCFTYP=RHF UNITS=ANGS MAXIT=70'.ljust(45),
            '  ICHARG=? RUNTYP=OPTIMIZE $END'.ljust(45), ' $SYSTEM MWORDS=100                   $END'.ljust(45),
            ' $MP2 NCORE=%3d $END' % NCORE, ' $MOFRZ FRZ=.T. IFRZ(1)=' + ''.join('%3d' % k for k in range(1, len(chosen) + 1)),
            '         $END', ' $GUESS GUESS=MOREAD $END'.ljust(45),
            ' $SCF DIIS=.T. SOSCF=.F. NPUNCH=1 DIRSCF=.T. FDIFF=.F. $END', ' $EFRAG',
            ' POSITION=FIXED NBUFFMO=%2d' % len(chosen), ' FRAGNAME=XXXX'] + coords + [
            ' $END', '!**ATTENTION** REPLACE BRACKETS ABOVE WITH'.ljust(45), '! THE CENTERS FROM THE EFP LIST'.ljust(45),
            '! (COORDINATES SHOULD BE IN ANGSTROMS)'.ljust(45), ' $STATPT IFREEZ(1)=' + ''.join('%4d' % k for k in range(7, 16)),
            ' NSTEP=200 NPUN=-2 NPRT=-2  $END'.ljust(45),
            '!IF YOU HAVE ECP-S ON THE CAPPING ATOM(S), YOU HAVE TO INPUT THEM MANUALLY IN THE $ECP GROUP!', ' $DATA']
    if dat[dat.index(L[0]) - 61:dat.index(L[0])] != '=' * 60 + '\n':
        bad.append('%s: the QM/MM deck does not begin with its rule' % name)
    for k, w in enumerate(want):
        if L[k] != w:
            bad.append('%s: QM/MM deck card %d [%s], expected [%s]' % (name, k + 1, L[k], w))
    # The two $DATA groups: atom cards 1-5, then 3-9; the capping atom C2 with its effective
    # charge in the second alone; the family card for every other atom.
    def data_group(start):
        d = dat.index(' $DATA', dat.index(start))
        cards = dat[d:dat.index('\n $END', d)].split('\n')[3:]
        atoms, cur = [], None
        for c in cards:
            if c[:1].strip():
                cur = [c[:10].strip(), float(c[10:15]), [float(c[15 + 18 * i:33 + 18 * i]) for i in range(3)], []]
                atoms.append(cur)
            elif c.strip():
                cur[3].append(c)
        return atoms
    fam = ['   STO    3'] if name == 'split2' else ['   N31    6']
    for start, numbers in (('!BELOW ARE SOME', range(1, 6)), ('!BELOW ARE A FEW', range(3, 10))):
        atoms = data_group(start)
        if [a[0] for a in atoms] != [chain[i][0] for i in numbers]:
            bad.append('%s: $DATA atoms %s' % (name, [a[0] for a in atoms]))
            continue
        for a, i in zip(atoms, numbers):
            capping = start == '!BELOW ARE A FEW' and i in capfr
            z = round(charges[i], 1) if capping else chain[i][1]
            if a[1] != z or max(abs(x - y) for x, y in zip(a[2], chain[i][2])) > 1e-9:
                bad.append('%s: $DATA atom %s %s %s, expected %s %s' % (name, a[0], a[1], a[2], z, chain[i][2]))
            if capping == (a[3][:len(fam)] == fam):
                bad.append('%s: $DATA atom %s basis %s' % (name, a[0], a[3][:2]))
    # The QM/MM orbitals: truncated ones first, then the occupied orbitals of the ab initio and
    # buffer atoms, over their functions; the fragment-making vectors are the truncated orbitals
    # over the basis of atoms 3-9.
    g = vec_sets(name)
    m = re.search(r'TRUNCATED AND CHOPPED ORBITALS TO INPUT INTO EFP RUN, NMOPR=\s*(\d+) NBAS=\s*(\d+) NMOS=\s*(\d+)', dat)
    qm, frag = g[-2], g[-1]
    first_bf = (5 + 1) if name == 'split2' else (15 + 2)
    if not m or int(m.group(1)) != len(chosen) or int(m.group(2)) != (13 if name == 'split2' else 36) or int(m.group(3)) != len(qm):
        bad.append('%s: chopped-orbital header %s with %d orbitals' % (name, m and m.groups(), len(qm)))
        continue
    nb = int(m.group(2))
    if len(frag) != len(chosen) or any(len(v) != len(frag[0]) for v in frag) or any(len(v) != nb for v in qm):
        bad.append('%s: %d fragment-making vectors, QM/MM vectors of %s functions' % (name, len(frag), set(len(v) for v in qm)))
        continue
    for k in range(len(chosen)):
        if max(abs(x) for x in qm[k][:first_bf]) > 0 or max(abs(x) for x in frag[k][nb - first_bf:]) > 0 \
                or max(abs(x - y) for x, y in zip(qm[k][first_bf:], frag[k])) > 0:
            bad.append('%s: truncated orbital %d differs between the two decks' % (name, k + 1))
    if name == 'split2':
        # The other occupied orbitals of the QM/MM run: the Boys orbitals lying on atoms 1-5.
        lmos2 = vec_sets('split2')[1][:NA]
        rest = [k for k, atoms in enumerate(table, 1) if k not in chosen and all(a <= 5 for a in atoms)]
        if len(qm) != len(chosen) + len(rest):
            bad.append('split2: %d QM/MM orbitals, expected %d + %s' % (len(qm), len(chosen), rest))
        else:
            for v, k in zip(qm[len(chosen):], rest):
                if max(abs(x - y) for x, y in zip(v, lmos2[k - 1][:nb])) > 0:
                    bad.append('split2: QM/MM orbital is not Boys orbital %d' % k)
            for i in range(len(chosen)):
                for j in range(i + 1):
                    x = sum(qm[i][a] * S[a][b] * qm[j][b] for a in range(nb) for b in range(nb))
                    if abs(x - (1.0 if i == j else 0.0)) > 1e-6:
                        bad.append('split2: QM/MM <%d|S|%d> = %.9f' % (i + 1, j + 1, x))
    # The fragment-making run: its SCF keeps the inserted orbitals frozen, and the QM/MM buffer
    # of $STONE is the one its localized orbitals give.
    run = open(name + '_qmmmbuf.out').read()
    if open(name + '_qmmmbuf.status').read().strip() != '0' or '**** MO FREEZING IN EFFECT ****' not in run \
            or 'FINAL RHF ENERGY IS' not in run or 'EXECUTION OF KORVID TERMINATED NORMALLY' not in run:
        bad.append('%s: the fragment-making deck did not end normally' % name)
    else:
        # Up to sign, and up to the guess's cleaning of near-equal coefficients (TOLE 1e-5).
        final = vec_sets(name + '_qmmmbuf')[-1]
        for k in range(len(chosen)):
            d = min(max(abs(x - s * y) for x, y in zip(final[k], frag[k])) for s in (1, -1))
            if d > 2e-5:
                bad.append('%s: frozen orbital %d moved in the fragment-making run (%.2e)' % (name, k + 1, d))
        buffer_check(name + '_qmmmbuf', len(chosen), 'bufpol.efp' if name == 'split2' else None)
    # The truncated orbitals put back in place (NPUNOP=1) still come first in both decks.
    if name == 'split2':
        d1 = open('split1.dat').read()
        start = '!BELOW ARE SOME INPUT CARDS FOR THE QM/MM RUN'
        if start not in d1 or d1[d1.index(start):] != dat[dat.index(start):]:
            bad.append('split1: the decks of NPUNOP=1 differ from those of NPUNOP=2')
    # On 2 processes: the same cards, and the same orbitals (the localisation may number them
    # otherwise and flip signs).
    if name == 'split2':
        d2 = open('split2_np2.dat').read()
        start = '!BELOW ARE SOME INPUT CARDS FOR THE QM/MM RUN'
        strip = lambda t: [l for l in t[t.index(start):].split('\n') if not re.match(r'^[ \d]\d[ \d]{2}\d[ -]\d', l)]
        if start not in d2 or strip(d2) != strip(dat):
            bad.append('split2_np2: the deck cards differ from those of 1 process')
        g2 = vec_sets('split2_np2')
        for one, two, what in ((qm, g2[-2], 'QM/MM'), (frag, g2[-1], 'fragment-making')):
            if len(one) != len(two) or any(min(min(max(abs(x - s * y) for x, y in zip(a, b)) for b in one) for s in (1, -1)) > 1e-7 for a in two):
                bad.append('split2_np2: the %s orbitals differ from those of 1 process' % what)
    e = []
    for v in ('capx', 'capf'):
        r = re.search(r'FINAL RHF ENERGY IS\s+(-?\d+\.\d+)', open('%s_%s.out' % (name, v)).read())
        e.append(float(r.group(1)) if r else None)
    if None in e or abs(e[0] - e[1]) > 1e-7:
        bad.append('%s: capping atom written out %s, with its family card %s' % (name, e[0], e[1]))
# Two of the three frozen orbitals as the buffer: their shared atom becomes a capping atom. An
# energy run prints the same buffer and charges at the points as the MAKEFP run. The stops: more
# buffer orbitals than are frozen, buffer orbitals the localisation was let to change, an energy
# run without localized orbitals, and buffer atoms that do not open the molecule (C1 put first),
# which the polarizable points refuse.
buffer_check('split2_qmmmbuf2', 2, 'bufpol.efp')
buffer_check('split2_qmmmbufx', 3)
# On 2 processes (the fragment-making deck's guess reads its $VEC group on the master): the
# same buffer and multipoles (1e-8).
if open('split2_qmmmbuf_np2.status').read().strip() != '0':
    bad.append('split2_qmmmbuf_np2: the fragment-making deck did not end normally on 2 processes')
else:
    buffer_check('split2_qmmmbuf_np2', 3)
    moments = lambda f: [float(x) for r in sum((section(open(f).read(), ' ' + k) for k in
                         ('MONOPOLES', 'DIPOLES', 'QUADRUPOLES', 'OCTUPOLES')), []) for x in r.replace('>', ' ').split()
                         if re.match(r'^-?\d+\.\d+$', x)]
    one, two = moments('split2_qmmmbuf.efp'), moments('split2_qmmmbuf_np2.efp')
    if len(one) != len(two) or max(abs(x - y) for x, y in zip(one, two)) > 1e-8:
        bad.append('split2_qmmmbuf_np2: the multipoles differ from those of 1 process')
def net_charges(out):
    a = out.index('NET CHARGES AT POINTS')
    rows = out[a:out.index('THE DISTRIBUTED MULTIPOLE ANALYSIS IS FOR', a)].split('\n')[4:]
    return [r.split() for r in rows if r.strip()]
e, m = open('split2_qmmmbufe.out').read(), open('split2_qmmmbuf.out').read()
if open('split2_qmmmbufe.status').read().strip() != '0' or 'NET CHARGES AT POINTS' not in e \
        or 'NET CHARGES AT POINTS' not in m or net_charges(e) != net_charges(m):
    bad.append('split2_qmmmbufe: the energy run does not print the charges of the MAKEFP run')
# The check run of the punched deck: the orbitals are inserted into the core-Hamiltonian guess,
# and the potential has the points of the real run with zero tensors.
c = open('split2_qmmmbufchk.out').read()
def pol_points(efp):
    a = efp.index('POLARIZABLE POINTS')
    rows = efp[a:efp.index('STOP', a)].split('\n')[1:]
    return [r.split()[0] for r in rows if r.startswith('CT')], \
        [float(x) for r in rows if not r.startswith('CT') for x in r.replace('>', ' ').split()]
try:
    names, tensors = pol_points(open('split2_qmmmbufchk.efp').read())
    real = pol_points(open('split2_qmmmbuf.efp').read())[0]
except (OSError, ValueError):
    names, tensors, real = None, None, []
if open('split2_qmmmbufchk.status').read().strip() != '0' or 'EXECUTION OF KORVID TERMINATED NORMALLY' not in c \
        or 'THE MIXED HUCKEL/MOREAD GUESS WILL BE PERFORMED, INSORB=  3' not in c \
        or 'THE ORBITALS WILL BE MADE BY GUESS=HCORE' not in c or 'ERROR' in c \
        or not real or names != real or len(tensors) != 9 * len(real) or any(tensors):
    bad.append('split2_qmmmbufchk: the check run does not end normally with the points of the real run')
for run, text in (('split2_qmmmbuf4', 'BUFMO HAS TO BE LESS OR EQUAL TO THE NUMBER OF FROZEN MO-S IN $MOFRZ'),
                  ('split2_qmmmbufmix', 'THE LOCALIZATION CHANGED THE   3 BUFFER MO-S (THE FIRST FROZEN MO-S),'),
                  ('split2_qmmmbufnone', 'THE QM/MM BUFFER (QMMMBUF) NEEDS LOCALIZED ORBITALS,'),
                  ('split2_qmmmbufc1', ' THE FIRST BUFFER ATOM IS NOT THE FIRST ATOM \n IN $DATA  (BUT #    2)')):
    out = open(run + '.out').read()
    # all but the last stop before the MAKEFP localisation, the last in the polarizable points
    late = run == 'split2_qmmmbufc1'
    if open(run + '.status').read().strip() == '0' or text not in out \
            or ('RUNTYP=MAKEFP IS NOW GENERATING LOCALIZED' in out) != late:
        bad.append('%s: no stop with "%s"' % (run, text))
# The QM/fragment run with NBUFFMO=3: the buffer atoms are those of the three frozen orbitals,
# and an atom among them keeps the charge the other orbitals leave on it (from the Mulliken
# table of the read orbitals over atoms 1-5, shares 2/n); the nuclear-fragment terms take O3 and
# H9 with their charges and the bonded buffer atoms with theirs (recomputed from the written
# potential, placed where it was made); NBUFFMO=0 takes all five nuclei, and the two energies
# differ by the nuclear-fragment terms alone.
qmv = vec_sets('split2')[-2]
nb5 = sum(sizes[:5])
def table5(orb):
    sc = [sum(S[m][k] * orb[k] for k in range(nb5)) for m in range(nb5)]
    pops = [sum(orb[m] * sc[m] for m in range(first[a], first[a] + sizes[a])) for a in range(5)]
    return [a + 1 for a, p in enumerate(pops) if p >= 0.15]
tab5 = [table5(v) for v in qmv]
nbuf = 3
bufatoms = sorted({a for atoms in tab5[:nbuf] for a in atoms})
def share(a, last):
    return sum(2.0 / len(atoms) for atoms in tab5[:last] if a in atoms)
capping = []
for a in bufatoms:
    h = zan[a - 1] - share(a, nbuf)
    r = zan[a - 1] - share(a, len(tab5))
    x = h if abs(r) <= 1e-5 or abs(r - h) >= 1.5 else h - r
    if abs(x) > 1e-5:
        capping.append((a, x))
qmo = open('qm.out').read()
m = re.search(r'THERE ARE\s+(\d+) ATOMS IN THE BUFFER ZONE:\n((?:\s+\d+)+)\n', qmo)
m2 = re.search(r'CONNECTED TO AB INITIO REGION:\n((?:\s+\d+)+)\n\n THEIR CHARGES OUTSIDE BUFFER LMO-S ARE RESPECTIVELY:\n(.*)\n', qmo)
got_buf = [int(x) for x in m.group(2).split()] if m else None
got_cap = list(zip([int(x) for x in m2.group(1).split()], [float(x) for x in m2.group(2).split()])) if m2 else None
if bufatoms != [3, 4, 5] or got_buf != bufatoms or not got_cap or [a for a, _ in got_cap] != [a for a, _ in capping] \
        or any(abs(x - y) > 1e-3 for (_, x), (_, y) in zip(got_cap, capping)):
    bad.append('qm: buffer atoms %s bonded %s, expected %s and %s' % (got_buf, got_cap, bufatoms, capping))
def potential(text):
    sec, pts = None, {}
    order = []
    for line in text.split('\n'):
        w = line.split()
        if not w:
            continue
        if w[0] in ('COORDINATES', 'MONOPOLES', 'DIPOLES', 'QUADRUPOLES', 'OCTUPOLES'):
            sec = w[0]
            continue
        if w[0] in ('STOP', 'POLARIZABLE', 'PROJECTION', 'MULTIPLICITY', 'CANONVEC', '$END') or sec is None:
            sec = None
            continue
        vals = [float(x) for x in w if x != '>' and not x[0].isalpha()]
        if line[0] != ' ':
            cur = w[0]
            if sec == 'COORDINATES':
                order.append(cur)
            pts.setdefault(cur, {}).setdefault(sec, [])
        pts[cur][sec] += vals
    return order, pts
order, pts = potential(open('bufrag.efp').read())
def nuclear_terms(nuclei):
    e = [0.0] * 4
    for name in order:
        p = pts[name]
        P = p['COORDINATES'][:3]
        for z, A in nuclei:
            d = [A[i] - P[i] for i in range(3)]
            r2 = sum(x * x for x in d)
            r = r2 ** 0.5
            if 'MONOPOLES' in p and r >= 1e-7:
                e[0] += z * sum(p['MONOPOLES'][:2]) / r
            if r2 < 1e-14:
                continue
            if 'DIPOLES' in p:
                e[1] += z * sum(a * b for a, b in zip(p['DIPOLES'], d)) / (r * r2)
            if 'QUADRUPOLES' in p:
                Q = p['QUADRUPOLES']
                tr = Q[0] + Q[1] + Q[2]
                T = [(3 * Q[i] - tr) * 0.5 for i in range(3)] + [1.5 * x for x in Q[3:6]]
                s3 = sum(T[i] * d[i] ** 2 for i in range(3))
                s6 = T[3] * d[0] * d[1] + T[4] * d[0] * d[2] + T[5] * d[1] * d[2]
                e[2] += z * (3 * s3 + 6 * s6) / (3 * r2 ** 2 * r)
            if 'OCTUPOLES' in p:
                O = dict(zip(('xxx', 'yyy', 'zzz', 'xxy', 'xxz', 'xyy', 'yyz', 'xzz', 'yzz', 'xyz'), p['OCTUPOLES']))
                X = {'x': 0, 'y': 1, 'z': 2}
                t = {'x': O['xxx'] + O['xyy'] + O['xzz'], 'y': O['xxy'] + O['yyy'] + O['yzz'], 'z': O['xxz'] + O['yyz'] + O['zzz']}
                s = sum((5 * O[a * 3] - 3 * t[a]) / 2 * (5 * d[X[a]] ** 3 - 3 * r2 * d[X[a]]) for a in 'xyz')
                for key, a, b in (('xxy', 'x', 'y'), ('xxz', 'x', 'z'), ('xyy', 'y', 'x'), ('yyz', 'y', 'z'), ('xzz', 'z', 'x'), ('yzz', 'z', 'y')):
                    s += 3 * (5 * O[key] - t[b]) / 2 * (5 * d[X[a]] ** 2 * d[X[b]] - r2 * d[X[b]])
                s += 6 * 5 * O['xyz'] / 2 * 5 * d[0] * d[1] * d[2]
                e[3] += z * s / (5 * r2 ** 3 * r)
    return e
def printed_terms(out):
    r = [re.search(r'NUCLEAR CHARGE - EFP %s\s*=\s*(-?\d+\.\d+)' % k, out) for k in ('CHARGE', 'DIPOLE', 'QUADRUPOLE', 'OCTUPOLE')]
    e = re.search(r'FINAL (?:RHF|UHF|ROHF|GVB|MCSCF) ENERGY IS\s+(-?\d+\.\d+)', out)
    return ([float(x.group(1)) for x in r] if all(r) else None), (float(e.group(1)) if e else None)
qm0o = open('qm0.out').read()
coords = {i: [x / 0.52917724924 for x in chain[i][2]] for i in range(1, 6)}
want = nuclear_terms([(zan[0], coords[1]), (zan[1], coords[2])] + [(x, coords[a]) for a, x in capping])
want0 = nuclear_terms([(zan[i - 1], coords[i]) for i in range(1, 6)])
(t1, e1), (t0, e0) = printed_terms(qmo), printed_terms(qm0o)
if t1 is None or t0 is None or e1 is None or e0 is None:
    bad.append('qm/qm0: no nuclear-fragment terms or energy')
else:
    for name, got, w in (('qm', t1, want), ('qm0', t0, want0)):
        if any(abs(x - y) > 1e-7 for x, y in zip(got, w)):
            bad.append('%s: nuclear-fragment terms %s, recomputed %s' % (name, got, w))
    # The same orbitals in both runs; NBUFFMO also leaves out the buffer electrons' energy in
    # the fragment's field, which already holds their charge.
    tb, eb = printed_terms(open('qm_bufonly.out').read())
    en = printed_terms(open('qm_bufnone.out').read())[1]
    ebuf = (eb - en - sum(tb)) if tb and eb is not None and en is not None else None
    if ebuf is None or abs(ebuf) < 1e-2 or abs((e1 - e0) - (sum(t1) - sum(t0) - ebuf)) > 1e-8 \
            or 'THE PROGRAM FOUND THERE ARE' in qm0o:
        bad.append('qm/qm0: energies %.10f %.10f differ otherwise than their nuclear-fragment terms and the '
                   'buffer electrons\' term %s' % (e1, e0, ebuf))
    # The open-shell radical: the nuclear-fragment terms of the cation (its singly occupied orbital
    # 8 has no share on the buffer atoms), the same buffer electrons' term between NBUFFMO=3 and
    # 0, the same energy on 2 processes.
    for name, label in (('quhf', 'UHF'), ('qrohf', 'ROHF')):
        outs = [open(name + x + '.out').read() for x in ('', '0', '_np2')]
        (u1, f1), (u0, f0), (u2, f2) = [printed_terms(x) for x in outs]
        if any('FINAL %s ENERGY IS' % label not in x for x in outs) or None in (u1, u0, u2, f1, f0, f2) \
                or any(abs(x - y) > 1e-7 for x, y in zip(u1 + u0, want + want0)) \
                or ebuf is None or abs((f1 - f0) - (sum(u1) - sum(u0) - ebuf)) > 1e-8 \
                or max(abs(x - y) for x, y in zip(u1 + [f1], u2 + [f2])) > 1e-8:
            bad.append('%s/%s0/%s_np2: %s energies %s %s %s, terms %s %s, buffer electrons\' term %s'
                       % (name, name, name, label, f1, f0, f2, u1, u0, ebuf))
    # The one-pair GVB: the cation's nuclear-fragment terms, the same buffer electrons' term
    # between NBUFFMO=3 and 0, the same energy on 2 processes, and a pair that lowers the energy
    # below that of all orbitals in the core, which is the RHF energy (1e-8: the GVB and RHF
    # drivers' energies of the cation beside the fragment differ by some 3e-9 with or without a
    # buffer).
    outs = [open('qgvb' + x + '.out').read() for x in ('', '0', '_np2', 'c')]
    (u1, f1), (u0, f0), (u2, f2), (uc, fc) = [printed_terms(x) for x in outs]
    if any('FINAL GVB ENERGY IS' not in x for x in outs) or 'PAIR INFORMATION' not in outs[0] \
            or None in (u1, u0, u2, uc, f1, f0, f2, fc) \
            or any(abs(x - y) > 1e-7 for x, y in zip(u1 + u0 + uc, want + want0 + want)) \
            or ebuf is None or abs((f1 - f0) - (sum(u1) - sum(u0) - ebuf)) > 1e-8 \
            or max(abs(x - y) for x, y in zip(u1 + [f1], u2 + [f2])) > 1e-8 \
            or abs(fc - e1) > 1e-8 or not f1 < fc - 1e-6:
        bad.append('qgvb/qgvb0/qgvb_np2/qgvbc: GVB energies %s %s %s, all in the core %s (RHF %s), terms %s %s %s, '
                   'buffer electrons\' term %s' % (f1, f0, f2, fc, e1, u1, u0, uc, ebuf))
    # The CASSCF: the RHF's nuclear-fragment terms (the read orbitals count as its leading
    # determinant's), the same buffer electrons' term between NBUFFMO=3 and 0, the same energy on
    # 2 processes and with JACOBI, below that of one doubly occupied active orbital, which is the
    # RHF energy (qm_grad's tighter SCF), with the polarizable points too (qm_pol).
    outs = [open(x + '.out').read() for x in ('qmc', 'qmc0', 'qmc_np2', 'qmc_jac', 'qmc_nc')]
    (c1, g1), (c0, g0), (c2, g2), (cj, gj), (_, gn) = [printed_terms(x) for x in outs]
    e_rhf, e_one = printed_terms(open('qm_grad.out').read())[1], printed_terms(open('qmc1.out').read())[1]
    e_pol, e_onepol = printed_terms(open('qm_pol.out').read())[1], printed_terms(open('qmc1_pol.out').read())[1]
    if any('FINAL MCSCF ENERGY IS' not in x for x in outs) or None in (c1, c0, c2, cj, g1, g0, g2, gj, e_rhf, e_one, e_pol, e_onepol):
        bad.append('qmc: no MCSCF energy or terms')
    elif any(abs(x - y) > 1e-7 for x, y in zip(c1 + c0 + c2 + cj, want + want0 + want + want)) \
            or ebuf is None or abs((g1 - g0) - (sum(c1) - sum(c0) - ebuf)) > 1e-8 \
            or gn is None or max(abs(g1 - g2), abs(g1 - gj), abs(g1 - gn)) > 1e-8 or not g1 < e_one - 1e-3 \
            or abs(e_one - e_rhf) > 1e-8 or abs(e_onepol - e_pol) > 1e-8:
        bad.append('qmc/qmc0/qmc_np2/qmc_jac/qmc_nc: MCSCF energies %s %s %s %s %s, terms %s %s, buffer electrons\' '
                   'term %s; one active orbital %s (RHF %s), with polarizable points %s (RHF %s)'
                   % (g1, g0, g2, gj, gn, c1, c0, ebuf, e_one, e_rhf, e_onepol, e_pol))
    # Through the orbital steps the buffer orbitals stay the read ones (FULLNR and JACOBI), each up
    # to its sign: an orbital's phase is free, and which one comes back follows the BLAS kernels.
    def punched(text, head):
        a = text.index('\n', text.index(' $VEC', text.index(head))) + 1
        rows = {}
        for l in text[a:text.index(' $END', a)].split('\n'):
            if l.strip():
                rows.setdefault(int(l[:2]), []).extend(float(l[5 + 15 * i:20 + 15 * i]) for i in range((len(l.rstrip()) - 5) // 15))
        return rows
    read = punched(open('qmc.inp').read(), '$GUESS')
    for name in ('qmc_nc', 'qmc_jac'):
        got = punched(open(name + '.dat').read(), '--- OPTIMIZED MCSCF MO-S ---')
        diff = max(min(max(abs(x - y) for x, y in zip(read[k], got[k])), max(abs(x + y) for x, y in zip(read[k], got[k])))
                   for k in (1, 2, 3))
        if len(got[1]) != 13 or diff > 1e-8:
            bad.append('%s: the buffer orbitals moved by %.2e' % (name, diff))
t2, e2 = printed_terms(open('qm_np2.out').read())
if t2 is None or e2 is None or t1 is None or e1 is None or max(abs(x - y) for x, y in zip(t1 + [e1], t2 + [e2])) > 1e-8:
    bad.append('qm_np2: terms %s and energy %s, on 1 process %s %s' % (t2, e2, t1, e1))
# In the continuum: the buffer term (half the traces with the Fock matrix and the Hamiltonian
# less the electronic energy, last iteration) is the buffer electrons' energy in the fragment's
# field of the gas-phase runs, 1e-8: the surface charges stay out of it. The continuum sees the
# density without the buffer orbitals, so its charges answer 2 NBUFFMO electrons fewer: their sum
# is -6 (eps-1)/eps (escaped charge aside), and that of NBUFFMO=0 (a neutral whole) near 0.
# 2 processes give the same energy and term (1e-8). The stored solver, which holds the nuclei's
# and the fragment's surface charges in the Hamiltonian, gives the iterative solver's energy
# (1e-7; the buffer electrons' whole interaction with those charges would be 10 Eh off).
def pcm_run(name, label='RHF'):
    out = open(name + '.out').read()
    t = re.findall(r'EHF1 =\s*(-?\d+\.\d+) EHF2 =\s*(-?\d+\.\d+) EHF =\s*(-?\d+\.\d+)', out)
    a = re.findall(r'PCM ASC=\s*(-?\d+\.\d+)', out)
    # The SCF in the continuum follows one in the gas phase: its numbers are the last ones.
    e = re.findall(r'FINAL %s ENERGY IS\s+(-?\d+\.\d+)' % label, out)
    e = float(e[-1]) if len(e) == 2 else None
    b = (float(t[-1][0]) + float(t[-1][1])) / 2 - float(t[-1][2]) if t else None
    return e, b, (float(a[-1]) if a else None)
tb, eb = printed_terms(open('qm_bufonly.out').read())
en = printed_terms(open('qm_bufnone.out').read())[1]
gas = (eb - en - sum(tb)) if tb and eb is not None and en is not None else None
(ep, bp, ap), (ep2, bp2, _) = pcm_run('qm_pcm'), pcm_run('qm_pcm_np2')
e0p, _, a0p = pcm_run('qm0_pcm')
eps = 78.39
if None in (gas, ep, bp, ap, ep2, bp2, e0p, a0p) or abs(bp - gas) > 1e-8:
    bad.append('qm_pcm: buffer term %s, gas-phase buffer electrons\' energy in the fragment field %s' % (bp, gas))
elif abs(ap + 6 * (eps - 1) / eps) > 0.01 or abs(a0p) > 0.01:
    bad.append('qm_pcm: surface charges %.6f (NBUFFMO=0: %.6f), not those of a solute 6 electrons short' % (ap, a0p))
elif abs(ep - ep2) > 1e-8 or abs(bp - bp2) > 1e-8:
    bad.append('qm_pcm_np2: energy %.10f and buffer term %.10f, on 1 process %.10f %.10f' % (ep2, bp2, ep, bp))
es = pcm_run('qm_pcm_stored')[0]
if es is None or ep is None or abs(es - ep) > 1e-7:
    bad.append('qm_pcm_stored: energy %s, iterative solver %s' % (es, ep))
# The CASSCF in the same continuum: with one doubly occupied active orbital the RHF's energy
# (1e-8), the stored solver the iterative one's (1e-8; the buffer electrons' whole interaction with
# the surface charges the Hamiltonian holds would be Eh off), 2 processes the same, the charges
# those of a solute 6 electrons short, and the CAS below the one-orbital energy.
(mp, _, amp), (mp2, _, _) = pcm_run('qmc_pcm', 'MCSCF'), pcm_run('qmc_pcm_np2', 'MCSCF')
mps, m1p = pcm_run('qmc_pcm_stored', 'MCSCF')[0], pcm_run('qmc1_pcm', 'MCSCF')[0]
if None in (ep, mp, amp, mp2, mps, m1p) or abs(m1p - ep) > 1e-8 or abs(mps - mp) > 1e-8 or abs(mp2 - mp) > 1e-8 \
        or abs(amp + 6 * (eps - 1) / eps) > 0.01 or not mp < m1p - 1e-3:
    bad.append('qmc_pcm: MCSCF energy %s (2 processes %s, stored solver %s), surface charges %s; one active orbital '
               '%s, RHF %s' % (mp, mp2, mps, amp, m1p, ep))
# Without a buffer (NBUFFMO=0) the orbitals MOFRZ holds are the read ones too: the one-orbital
# MCSCF in the continuum is the RHF beside the same frozen orbitals.
e0m = pcm_run('qmc1_pcm0', 'MCSCF')[0]
if None in (e0m, e0p) or abs(e0m - e0p) > 1e-8:
    bad.append('qmc1_pcm0: MCSCF energy %s, RHF %s (NBUFFMO=0, frozen orbitals in the continuum)' % (e0m, e0p))
# The same limit with the polarizable points, whose induced dipoles meet the surface charges too,
# with both solvers.
eqp, m1q, m1qs = pcm_run('qm_pol_pcm')[0], pcm_run('qmc1_pol_pcm', 'MCSCF')[0], pcm_run('qmc1_pol_pcm_stored', 'MCSCF')[0]
if None in (eqp, m1q, m1qs) or abs(m1q - eqp) > 1e-8 or abs(m1qs - eqp) > 1e-8:
    bad.append('qmc1_pol_pcm: MCSCF energy %s (stored solver %s), RHF %s' % (m1q, m1qs, eqp))
# The GVB cation in the same continuum: all orbitals in the core give the RHF energy with each
# solver (1e-8: the drivers' closed-shell energies beside the fragment differ by some 3e-9), and
# the charges answer the density without the buffer orbitals; the one pair, its Lagrangian
# symmetric (converged), the same energy with both solvers and on 2 processes (1e-8), below the
# core's energy.
def gvb_pcm(name):
    out = open(name + '.out').read()
    e, _, a = pcm_run(name, 'GVB')
    s = re.findall(r'THE MAXIMUM LAGRANGIAN ASYMMETRY IS\s*(\S+)', out)
    return e, a, (float(s[-1].replace('D', 'E')) if s else None)
(gc, ac, _), (gcs, _, _) = gvb_pcm('qgvbc_pcm'), gvb_pcm('qgvbc_pcm_stored')
(gp, ap1, sp), (gps, _, sps), (gp2, _, _) = [gvb_pcm('qgvb_pcm' + x) for x in ('', '_stored', '_np2')]
if None in (ep, gc, ac, gcs, gp, ap1, sp, gps, sps, gp2) or abs(gc - ep) > 1e-8 or abs(gcs - ep) > 1e-8 \
        or abs(ac + 6 * (eps - 1) / eps) > 0.01 or abs(ap1 + 6 * (eps - 1) / eps) > 0.01 \
        or max(sp, sps) > 1e-6 or abs(gps - gp) > 1e-8 or abs(gp2 - gp) > 1e-8 or not gp < gc - 1e-3:
    bad.append('qgvb_pcm: GVB energies all in the core %s (stored solver %s; RHF %s), one pair %s (stored solver %s, '
               '2 processes %s), Lagrangian asymmetries %s %s, surface charges %s %s'
               % (gc, gcs, ep, gp, gps, gp2, sp, sps, ac, ap1))
# The radical dication (UHF, ROHF) in the same continuum: the same buffer term (its frozen
# orbitals stay doubly occupied), charges that answer a solute of charge +1 less the 6 buffer
# electrons, 2 processes the same, and the stored solver the iterative one's energy.
for name, label in (('quhf', 'UHF'), ('qrohf', 'ROHF')):
    (eo, bo, ao), (eo2, bo2, _) = pcm_run(name + '_pcm', label), pcm_run(name + '_pcm_np2', label)
    eos = pcm_run(name + '_pcm_stored', label)[0]
    if None in (gas, eo, bo, ao, eo2, bo2, eos) or abs(bo - gas) > 1e-8 or abs(ao + 7 * (eps - 1) / eps) > 0.01 \
            or abs(eo - eo2) > 1e-8 or abs(bo - bo2) > 1e-8 or abs(eos - eo) > 1e-7:
        bad.append('%s_pcm: %s energy %s (2 processes %s, stored solver %s), buffer term %s (2 processes %s; gas '
                   'phase %s), surface charges %s' % (name, label, eo, eo2, eos, bo, bo2, gas, ao))
# The gradient: O3, H9 and H7 against central differences of the energy (Richardson's
# combination of the two steps, so the step's error is below the tolerance); 2 processes the
# same gradient.
def gradient(out):
    a = out.rindex('GRADIENT OF THE ENERGY')
    rows = re.findall(r'^\s+\d+ \S+\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)$', out[a:a + 2000], re.M)
    return [[float(x) for x in r] for r in rows]
def against_differences(prefix, g, coords):
    for atom, row, k in coords:
        e = {}
        for m in (1, 2):
            for c in 'pm':
                e[c, m] = printed_terms(open('%s_fd_%s%d%s%d.out' % (prefix, atom, k, c, m)).read())[1]
        if None in e.values():
            bad.append('%s_fd %s %d: no energy' % (prefix, atom, k))
            continue
        d1 = (e['p', 1] - e['m', 1]) / (2e-3 / 0.52917724924)
        d2 = (e['p', 2] - e['m', 2]) / (4e-3 / 0.52917724924)
        fd = (4 * d1 - d2) / 3
        if abs(fd - g[row][k]) > 2e-7:
            bad.append('%s_grad: %s component %d %.9f, central differences %.9f' % (prefix, atom, k, g[row][k], fd))
g1, g2 = gradient(open('qm_grad.out').read()), gradient(open('qm_grad_np2.out').read())
if len(g1) != 5 or len(g2) != 5 or max(abs(x - y) for r1, r2 in zip(g1, g2) for x, y in zip(r1, r2)) > 1e-8:
    bad.append('qm_grad: gradient %s, on 2 processes %s' % (g1, g2))
else:
    against_differences('qm', g1, (('O3', 0, 0), ('O3', 0, 1), ('H9', 1, 0), ('H7', 3, 0), ('H7', 3, 2)))
for name in ('quhf', 'qrohf', 'qgvb'):
    g1, g2 = gradient(open(name + '_grad.out').read()), gradient(open(name + '_grad_np2.out').read())
    if len(g1) != 5 or len(g2) != 5 or max(abs(x - y) for r1, r2 in zip(g1, g2) for x, y in zip(r1, r2)) > 1e-8:
        bad.append('%s_grad: gradient %s, on 2 processes %s' % (name, g1, g2))
    else:
        against_differences(name, g1, (('O3', 0, 0), ('O3', 0, 1), ('H9', 1, 0), ('H7', 3, 0), ('H7', 3, 2)))
# A Hessian would displace the buffer atoms that sit on the fragment's points: it stops.
if open('qm_hess.status').read().strip() == '0' or 'NO HESSIAN IS MADE ACROSS A COVALENT BOUNDARY (NBUFFMO): THE ' \
        "BUFFER ATOMS SIT ON THE FRAGMENT'S OWN POINTS," not in open('qm_hess.out').read():
    bad.append('qm_hess: the Hessian did not stop with its message')
for run, text in (('qm_hfreq', 'HESSIAN COMPUTATION WILL BE SKIPPED AS'), ('qm_hrd', '$HESS GROUP READ FROM CARDS')):
    qf = open(run + '.out').read()
    if text not in qf or 'THERMOCHEMISTRY AT T=  298.15 K' not in qf or 'END OF NORMAL COORDINATE ANALYSIS' not in qf \
            or 'NO HESSIAN IS MADE' in qf:
        bad.append('%s: no normal coordinate analysis after [%s]' % (run, text))
# The MP2 gradient has no frozen-orbital Lagrangian (it was 9e-4 off the differences of the MP2
# energy for O3): it stops.
text = 'A CORRELATED OR EXCITED-STATE GRADIENT (MP2, CI, TDDFT, CC) IS NOT MADE WITH FROZEN ORBITALS ($MOFRZ):'
if open('qm_mp2grad.status').read().strip() == '0' or text not in open('qm_mp2grad.out').read():
    bad.append('qm_mp2grad: no stop with [%s]' % text)
# A check run of the gradient ends normally with zeros.
gc = gradient(open('qm_check.out').read())
if len(gc) != 5 or any(x != 0.0 for r in gc for x in r):
    bad.append('qm_check: gradient %s' % gc)
gp = gradient(open('qmpol_grad.out').read())
if len(gp) != 5 or 'INDUCED DIPOLE' not in open('qmpol_grad.out').read():
    bad.append('qmpol_grad: gradient %s' % gp)
else:
    against_differences('qmpol', gp, (('O3', 0, 0), ('H7', 3, 0)))
# Without $MOFRZ the buffer orbitals relax and the gradient has no Lagrangian for them: it stops.
if open('qm_grad_nofrz.status').read().strip() == '0' or 'A GRADIENT ACROSS A COVALENT BOUNDARY (NBUFFMO) NEEDS THE ' \
        'BUFFER ORBITALS FROZEN BY $MOFRZ' not in open('qm_grad_nofrz.out').read():
    bad.append('qm_grad_nofrz: the gradient without frozen buffer orbitals did not stop with its message')
# An MCSCF gradient and an orbital step that does not hold the buffer orbitals (FOCAS, FULLNR with
# two of the three in MOFRZ) stop before the iterations.
for run, text in (('qmc_grad', 'NO MCSCF GRADIENT IS MADE ACROSS A COVALENT BOUNDARY (NBUFFMO): ITS BUFFER ORBITALS CAN '
                               'BE FROZEN ONLY IN AN ENERGY RUN,'),
                  ('qmc_nofrz', 'AN MCSCF ACROSS A COVALENT BOUNDARY (NBUFFMO) NEEDS THE BUFFER ORBITALS FROZEN IN ITS CORE:'),
                  ('qmc_focas', 'AN MCSCF ACROSS A COVALENT BOUNDARY (NBUFFMO) NEEDS THE BUFFER ORBITALS FROZEN IN ITS CORE:')):
    qf = open(run + '.out').read()
    if open(run + '.status').read().strip() == '0' or text not in qf or 'FINAL MCSCF ENERGY IS' in qf:
        bad.append('%s: no stop with [%s] before the iterations' % (run, text))
# With polarizable points too: the same buffer and nuclear-fragment terms (the multipoles come
# from the same wave function), and the induced dipoles converge.
qpo = open('qm_pol.out').read()
tp, ep = printed_terms(qpo)
if 'POLARIZABLE POINTS' not in open('bufpol.efp').read() or tp is None or ep is None \
        or max(abs(x - y) for x, y in zip(tp, t1 or [0] * 4)) > 1e-8 or qpo.count('CONNECTED TO AB INITIO REGION:\n   3\n') == 0:
    bad.append('qm_pol: terms %s, energy %s, with the multipoles alone %s' % (tp, ep, t1))
# A capping atom given for the QM/fragment run (ICAPBK=4, H7): written out with its effective
# charge (none was found for it: 0) in that deck's $DATA alone; the fragment-making deck then has
# no capping atom.
dk = open('splitcapbk.dat').read()
def atom_block(text, start, name):
    d = text.index(' $DATA', text.index(start))
    cards = text[d:text.index('\n $END', d)].split('\n')
    i = [k for k, l in enumerate(cards) if l.startswith(name + ' ')][0]
    j = i + 1
    while cards[j].strip():
        j += 1
    return cards[i], cards[i + 1:j]
c1, b1 = atom_block(dk, '!BELOW ARE SOME', 'H7')
c2, b2 = atom_block(dk, '!BELOW ARE A FEW', 'H7')
cc, bc = atom_block(dk, '!BELOW ARE A FEW', 'C2')
if float(c1[10:15]) != 0.0 or b1[0] != '   S      3' or len(b1) != 4 or float(c2[10:15]) != 1.0 or b2 != ['   STO    3'] \
        or float(cc[10:15]) != 6.0 or bc != ['   STO    3']:
    bad.append('splitcapbk: H7 [%s] %s / [%s] %s, C2 [%s] %s' % (c1, b1, c2, b2, cc, bc))
outc = open('splitcap.out').read()
if listed(outc, 'ICAPBK') != [4] or 'NCAPFR' in outc:
    bad.append('splitcap: capping atoms %s / %s, expected the given 4 alone' % (listed(outc, 'ICAPBK'), listed(outc, 'ICAPFR')))
v = open('vanish.out').read()
if open('vanish.status').read().strip() == '0' or 'NO INDEPENDENT WEIGHT ON THE KEPT' not in v:
    bad.append('vanish: no stop with the no-weight message')
for b in bad:
    print('FAIL:', b)
raise SystemExit(1 if bad else 0)
PY
[ $fail = 0 ] || exit 1
