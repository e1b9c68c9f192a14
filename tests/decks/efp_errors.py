# Writes the decks of efp_input_errors.sh, one NAME.inp and NAME.expect per case of the table
# below, in the current directory, and prints the case names. Each case changes one small deck
# (water STO-3G, bohr, C1, beside one fragment) and names the lines the run must print, in
# order, and its exit status.
WATER = '''O 8.0 0.0 0.0 -0.1294
H 1.0 0.0 -1.4941 1.0274
H 1.0 0.0 1.4941 1.0274'''

# A three-point group (charges and a dipole) and its three $EFRAG cards, 5 bohr away.
GROUP = ''' $W1
THREE POINTS
COORDINATES
 A1 0.0 0.0 0.0 15.99 8.0
 A2 1.4 0.0 0.8 1.0 1.0
 A3 -1.4 0.0 0.8 1.0 1.0
STOP
MONOPOLES
 A1 -0.8 0.0
 A2 0.4 0.0
 A3 0.4 0.0
STOP
DIPOLES
 A2 0.1 0.0 0.1
STOP
 $END'''
CARDS = ''' A1 0.0 0.0 5.0
 A2 1.4 0.0 5.8
 A3 -1.4 0.0 5.8'''
H2O_CARDS = ''' O1 0.0 0.0 5.0
 H2 -1.4 0.0 6.0
 H3 1.4 0.0 6.0'''


def group_with(*sections, name='W1'):
    """The three-point group with other sections in place of its multipoles."""
    head = GROUP.split('MONOPOLES')[0].replace(' $W1', ' $' + name)
    return head + ''.join(s + '\n' for s in sections) + ' $END'


def efrag(options, body):
    return ' $EFRAG\n%s\n%s\n $END' % (options, body)


def deck(name, efrag_text, groups='', contrl='', data='C1\n' + WATER, basis=' $BASIS GBASIS=STO NGAUSS=3 $END'):
    return ''' $CONTRL SCFTYP=RHF UNITS=BOHR %s $END
%s
 $DATA
FRAGMENT INPUT CHECK %s
%s
 $END
%s
%s
''' % (contrl, basis, name, data, efrag_text, groups)


def big_group(name, n):
    """A group of n points spread over a surface, without multipoles."""
    lines = [' $' + name, 'MANY POINTS', 'COORDINATES']
    lines += [' P%d %.2f %.2f %.4f 1.0 1.0' % (k, 0.1 * (k % 40), 0.1 * (k // 40), 0.01 * (k % 40) ** 2)
              for k in range(1, n + 1)]
    lines += ['STOP', ' $END']
    return '\n'.join(lines)


def fragonly_deck(name, efrag_text, groups):
    return ''' $CONTRL SCFTYP=RHF COORD=FRAGONLY $END
%s
%s
''' % (efrag_text, groups)


ABNORMAL = 'prefix  EXECUTION OF KORVID TERMINATED -ABNORMALLY-'
NA = ' IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.'

cases = []


def case(name, text, status, lines, absent=('FINAL RHF ENERGY IS',)):
    cases.append((name, text, status, lines, absent))


g = GROUP
std = efrag('COORD=CART', 'FRAGNAME=W1\n' + CARDS)
# The options card.
case('keyword', deck('keyword', efrag('COORD=CART BOGUS=1', 'FRAGNAME=W1\n' + CARDS), g), 143,
     ['line  $EFRAG: UNRECOGNIZED KEYWORD=BOGUS'])
for key, word in (('COORD', 'POLAR'), ('POSITION', 'FLOAT'), ('POLMETHD', 'GUESS'), ('FRAGTYP', 'CCSD')):
    case('illegal_' + key.lower(), deck(key, efrag('%s=%s' % (key, word), 'FRAGNAME=W1\n' + CARDS), g), 143,
         ['line  $EFRAG: ILLEGAL %s=%s' % (key, word)])
case('unreadable', deck('unreadable', efrag('NBUFFMO=ONE', 'FRAGNAME=W1\n' + CARDS), g), 143,
     ['prefix  **** ERROR READING VARIABLE', 'line  $EFRAG: UNREADABLE VALUE OF NBUFFMO'])
# Fragment cards.
case('fragname', deck('fragname', efrag('', 'FRAGMENT=W1\n' + CARDS), g), 143,
     ['line  ERROR...READING FRAGMENT   1', 'line  EXPECTED KEYWORD "FRAGNAME", FOUND "FRAGMENT".'])
case('sixth_type', deck('sixth', efrag('', '\n'.join('FRAGNAME=T%d\n%s' % (k, CARDS) for k in range(1, 7))), g), 143,
     ['line  READING COORDINATES OF FRAGMENT   6 NAMED T6', 'line  ERROR...THERE ARE TOO MANY FRAGMENT TYPES IN USE',
      'line  INCREASE MAXIMUM FRAGMENT TYPE -MXDFG- FROM   5'])
case('znuc', deck('znuc', efrag('', 'FRAGNAME=W1\n A1 0.0 0.0 5.0 8.0\n A2 1.4 0.0 5.8\n A3 -1.4 0.0 5.8'), g), 143,
     ['line  *** ERROR ***', 'line  FOUND 4 COORDINATES FOR POINT A1 IN FRAGMENT W1',
      'line  CHECK TO SEE IF -ZNUC- WAS ACCIDENTALLY GIVEN.'])
case('int_reference', deck('intref', efrag('COORD=INT', 'FRAGNAME=W1\n A1 1 2.5 2 110.0 3 150.0\n'
                                                        ' A2 5 1.0 4 100.0 1 30.0\n A3 4 1.0 5 100.0 1 -30.0'), g),
     143, ['line  ERROR...POINT A2       OF FRAGMENT    1 REFERS TO POSITION       5,',
           'line  WHICH IS NEITHER AN ATOM NOR A FRAGMENT POINT GIVEN BEFORE IT.'])
# Potential groups.
case('no_group', deck('nogroup', efrag('', 'FRAGNAME=NOSUCH\n' + CARDS), g), 143,
     ['line   $NOSUCHNOT FOUND, PLEASE CHECK FOR ERRORS'])
case('no_coordinates', deck('nocoord', std, g.replace(' A3 0.4 0.0', ' X9 0.4 0.0')), 143,
     ['line  POINT X9       HAS NOT BEEN GIVEN COORDINATES'])
case('order', deck('order', std, ' $W1\nTITLE\nMONOPOLES\n A1 1.0 0.0\nSTOP\n $END'), 143,
     ['line  YOU MUST GIVE THE NUMBER OF POINTS TO BE READ IN BEFORE       GIVING THE PERTINENT POINTS'])
case('section_word', deck('section', std, group_with('BOGUS')), 143, ['line  BOGUS    IS AN UNRECOGNIZED KEYWORD'])
case('screen_twice', deck('screens', std, group_with('SCREEN2\n A1 1.0 2.0\nSTOP', 'SCREEN3\n A1 1.0 2.0\nSTOP')), 143,
     ['line  ERROR, READING SCREEN3 GROUP BUT SCREEN2 GROUP           WAS FOUND ALREADY'])
case('term_capacity', deck('terms', std, group_with('REPULSIVE POTENTIAL\nA1 9000')), 143,
     ['line  ERROR IN READING REPULSIVE POINT A1       OF FRAGMENT    1: ITS    9000 TERMS WOULD EXCEED THE  8000 TERMS A '
      'FRAGMENT MAY HOLD'])
# Capacities of one fragment's tables, each refused at the entry past it: placed points, projection
# shells, primitives (refused on the shell card, before its primitives), dynamic polarisable
# entries.
mono = 'MONOPOLES\n A1 1.0 0.0\nSTOP'
shells = 'PROJECTION BASIS SET\nC1 0.0 0.0 0.0 8.0\n' + 'S 1\n 1 1.0 1.0\n' * 5001 + '\nSTOP'
dyn = 'DYNAMIC POLARIZABLE POINTS\n' + 'D1 0.0 0.0 0.0\n 1.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 1.0\n' * 24001 + 'STOP'
for name, groups, line in (
        ('points_2001', big_group('W1', 2001), 'ERROR IN READING COORDINATES OF FRAGMENT   1 EXCEEDED MXPT= 2000'),
        ('shells_5001', group_with(mono, shells), 'ERROR IN READING -PROJECTION BASIS SET- OF FRAGMENT    1: MORE THAN'
                                                  '  5000 SHELLS'),
        ('primitives_20001', group_with(mono, 'PROJECTION BASIS SET\nC1 0.0 0.0 0.0 8.0\nS 20001\n 1 1.0 1.0\n\nSTOP'),
         'ERROR IN READING -PROJECTION BASIS SET- OF FRAGMENT    1: MORE THAN 20000 PRIMITIVES'),
        ('dynamic_24001', group_with(mono, dyn), 'ERROR IN READING DYNAMIC POLARIZABLE                          POINTS FOR'
                                                 ' FRAGMENT   1 EXCEEDED MXPT=24000')):
    case(name, deck(name, efrag('NOEXREP', 'FRAGNAME=W1\n' + CARDS), groups), 143, ['line  ' + line])
# The model.
efp2_part = ('PROJECTION BASIS SET\nC1 0.0 0.0 0.0 8.0\nS 1\n 1 1.0 1.0\n\nSTOP\nPROJECTION WAVEFUNCTION 1 1\n'
             ' 1  1 1.00000000E+00\nFOCK MATRIX ELEMENTS\n -0.5\nLMO CENTROIDS\nCT1 0.0 0.0 0.0\nSTOP')
case('efp1_efp2', deck('models', efrag('NOEXREP', 'FRAGNAME=W1\n' + CARDS),
                       group_with('REPULSIVE POTENTIAL\nA1 1\n 0.5 1.5 0\nSTOP', efp2_part)), 143,
     ['line  YOU HAVE SELECTED BOTH EFP1 AND EFP2 POTENTIALS.', 'line  THIS IS NOT SENSIBLE, PLEASE FIX YOUR POTENTIALS'])
# A gradient with the second model's orbitals runs (tests/decks/efp2_qm_gradient.sh checks it).
case('efp2_gradient', deck('m3', std, group_with('MONOPOLES\n A1 1.0 0.0\nSTOP', efp2_part), contrl='RUNTYP=GRADIENT'),
     0, ['line                      FRAGMENT GRADIENT INFORMATION'], absent=('THIS RUN WITH AB INITIO ATOMS REQUESTING A GRADIENT',))
# The closed-shell driver alone takes the exchange repulsion with the QM region; there is no
# such term for the other wave functions.
case('efp2_qm', deck('efp2', std, group_with('MONOPOLES\n A1 1.0 0.0\nSTOP', efp2_part), contrl='SCFTYP=UHF'), 143,
     ['line  TOTAL NUMBER OF EFP MOS            =         1  (EFP2 PAULI REPULSION)',
      'line  THE EXCHANGE REPULSION OF SECOND-MODEL FRAGMENTS WITH A WAVE FUNCTION OTHER THAN RHF IS NOT PART OF KORVID.',
      'line  (NOEXREP IN $EFRAG LEAVES IT OUT.)'])
# The periodic box.
case('box_negative', deck('boxneg', efrag('XBOX=-1.0', 'FRAGNAME=W1\n' + CARDS), g), 143,
     ['line      PBC BOX SIZE =      -1.000000      0.000000      0.000000 ANGSTROMS, ERROR'])
case('box_switching', deck('boxswr', efrag('XBOX=10 YBOX=10 ZBOX=10 SWR1=6 SWR2=5', 'FRAGNAME=W1\n' + CARDS), g), 143,
     ['line      SWITCHING FUNCTIONS =       6.000000      5.000000 ANGSTROMS, ERROR'])
case('box_cutoffs', deck('boxcut', efrag('XBOX=10 YBOX=10 ZBOX=10', 'FRAGNAME=W1\n' + CARDS), g), 143,
     ['line      SWR2 AND XCUT,YCUT,ZCUT SHOULD NOT EXCEED BOX SIZE, ERROR'])
case('box_qm', deck('boxqm', efrag('XBOX=10 YBOX=10 ZBOX=10 SWR1=4 SWR2=5', 'FRAGNAME=W1\n' + CARDS), g), 143,
     ['line      PERIODIC BOUNDARY CONDITIONS WILL BE APPLIED', 'line      BOX SIZE IS =    10.0000   10.0000   10.0000 ANGSTROMS',
      'line      SWITCHING FUNCTIONS WILL BE APPLIED BETWEEN     4.0000 AND     5.0000 ANGSTROMS',
      'line  PERIODIC BOUNDARY CONDITIONS CAN ONLY BE USED IN A SIMULATION',
      'line  INVOLVING -EFP- PARTICLES ONLY: COORD=FRAGONLY'])
# Capacities: 12000 placed multipole points are accepted, 12001 stop; 1050 fragments, not 1051.
big = big_group('BIG', 1999) + '\n' + big_group('SMALL', 6) + '\n' + big_group('SEVEN', 7)
trio = '\n P1 0.1 0.0 0.01\n P2 0.2 0.0 0.04\n P3 0.3 0.0 0.09'
for name, last, status, lines in (
        ('points_12000', 'SMALL', 0, ['line  TOTAL NUMBER OF MULTIPOLE POINTS   =     12000  (EFP1/EFP2 ELECTROSTATICS)',
                                      'prefix                  FINAL EFP ENERGY      =']),
        ('points_12001', 'SEVEN', 143, ['line  ONE OF THE EFP DIMENSIONS HAS JUST EXCEEDED MXGFPT.',
                                        'line  WHILE SETTING UP EFP NO.     7 OF     7 TOTAL EFPS.',
                                        'line            MULTIPOLE POINTS=   12001',
                                        'line     BUT PARAMETER MXFGPT WAS   12000 AT COMPILE TIME'])):
    # Each fragment 40 angstrom from the last: no two points of different fragments meet.
    body = '\n'.join('FRAGNAME=' + (last if k == 6 else 'BIG') + trio.replace(' 0.0 ', ' %d.0 ' % (40 * k))
                      for k in range(7))
    case(name, fragonly_deck(name, efrag('NOEXREP', body), big), status, lines, absent=())
spc = ' ZO1 0.0 0.0 %.1f\n ZH2 0.0 -1.5 %.1f\n ZH3 0.0 1.5 %.1f'
for n, lines in ((1050, ['line  FINISHED READING $EFRAG GROUP, *** FRAGMENTS WILL BE USED.',
                         'line  POTNRG CALLED BY MISTAKE']),
                 (1051, ['line  READING COORDINATES OF FRAGMENT1050 NAMED H2OSPC', 'line  EXCEEDED MXFRG=        1050'])):
    body = '\n'.join('FRAGNAME=H2OSPC\n' + spc % (5.0 * k, 5.0 * k - 1, 5.0 * k - 1) for k in range(n))
    case('fragments_%d' % n, fragonly_deck('fr', efrag('POLMETHD=SPCE', body), ''), 143, lines, absent=())
# Placement.
case('collinear', deck('line', efrag('', 'FRAGNAME=W1\n A1 0.0 0.0 5.0\n A2 0.0 0.0 6.0\n A3 0.0 0.0 7.5'), g), 143,
     ['line  *** ERROR *** THE POSITIONING POINTS A1       A2       A3       OF FRAGMENT    1 (W1)',
      'line  COINCIDE OR LIE ON ONE LINE IN $EFRAG: THEY DEFINE NO ORIENTATION.'])
case('coincident_own', deck('same', std, g.replace(' A3 -1.4 0.0 0.8 1.0 1.0', ' A3 0.0 0.0 0.0 1.0 1.0')), 143,
     ['line  *** ERROR *** THE POSITIONING POINTS A1       A2       A3       OF FRAGMENT    1 (W1)',
      'line  COINCIDE OR LIE ON ONE LINE IN ITS POTENTIAL GROUP: THEY DEFINE NO ORIENTATION.'])
case('point_not_found', deck('pnf', efrag('', 'FRAGNAME=W1\n A1 0.0 0.0 5.0\n A2 1.4 0.0 5.8\n Q3 -1.4 0.0 5.8'), g), 143,
     ['line  ****Q3       NOT FOUND IN  $W1    ****'])
# Shells beyond the kernels: a g shell with fragment dipoles.
gdata = '''C1
O 8.0 0.0 0.0 -0.1294
S 3
 1 130.70932 0.15432897
 2 23.808861 0.53532814
 3 6.4436083 0.44463454
G 1
 1 1.2 1.0

H 1.0 0.0 -1.4941 1.0274
S 1
 1 0.5 1.0

H 1.0 0.0 1.4941 1.0274
S 1
 1 0.5 1.0
'''
case('g_shell', deck('gshell', std, g, data=gdata, basis=''), 143,
     ['line  THE EFFECTIVE FRAGMENT DIPOLE INTEGRALS TAKE SHELLS UP TO F ONLY: SHELL     2 IS OF TYPE G.'])
# The summary of a potential with every first-model term, and its energy.
case('h2orhf_polarisable', deck('pol', efrag('', 'FRAGNAME=H2ORHF\n' + H2O_CARDS)), 0,
     ['line      SUMMARY OF THE EFFECTIVE FRAGMENT POTENTIAL MODEL CHOSEN',
      'line  TOTAL NUMBER OF MULTIPOLE POINTS   =         8  (EFP1/EFP2 ELECTROSTATICS)',
      'line  TOTAL NUMBER OF POLARIZABLE POINTS =         5  (EFP1/EFP2 INDUCTION)',
      'line  TOTAL NUMBER OF REPULSIVE POINTS   =         3  (EFP1 REPULSION/ETC.)',
      'line  THIS IS A -EFP1- TYPE RUN, WITH PAULI REPULSION, CHARGE TRANSFER, AND',
      'line  HIGHER ORDER EFFECTS COLLECTED IN A FITTED REPULSIVE POTENTIAL.',
      'line  OPTIONS FOR SCREENING OF ELECTROSTATIC AND POLARIZABILITY POTENTIALS:',
      'line      AB INITIO-EFP GAUSSIAN SCREENING IS ON',
      'line      EFP-EFP SCREENING CHOICE IS GAUSSIAN, FOR CHARGE/CHARGE',
      'line      EFP-EFP POLARIZABILITY SCREENING IS OFF',
      'prefix  FINAL RHF ENERGY IS', 'line                  INDUCED DIPOLE    ATOMIC UNITS   DEBYE'],
     absent=('NOT AVAILABLE',))
# The QM gradient with the built-in water's induced dipoles and fitted repulsive potential runs
# (its values are checked against energy differences by efp_polrep_gradient.sh).
case('h2orhf_gradient', deck('polgrad', efrag('', 'FRAGNAME=H2ORHF\n' + H2O_CARDS), contrl='RUNTYP=GRADIENT'), 0,
     ['line                  INDUCED DIPOLE    ATOMIC UNITS   DEBYE', 'line       TOTAL FORCE ON ALL FRAGMENTS',
      'prefix ..... END OF SINGLE POINT GRADIENT .....'], absent=('NOT AVAILABLE',))
case('h2orhf_repulsive_gradient', deck('repgrad', efrag('NOPOL', 'FRAGNAME=H2ORHF\n' + H2O_CARDS),
                                       contrl='RUNTYP=GRADIENT'), 0,
     ['line       TOTAL FORCE ON ALL FRAGMENTS', 'prefix ..... END OF SINGLE POINT GRADIENT .....'],
     absent=('NOT AVAILABLE', 'INDUCED DIPOLE'))
# Two polarisable fragments polarise each other beside the molecule: the gradient runs (its values
# are checked against energy differences by efp_polrep_gradient.sh).
case('h2orhf_two_gradient', deck('pol2grad', efrag('NOEXREP', 'FRAGNAME=H2ORHF\n' + H2O_CARDS + '\nFRAGNAME=H2ORHF\n' +
                                                  H2O_CARDS.replace(' 5.0', ' -5.0').replace(' 6.0', ' -6.0')),
                                 contrl='RUNTYP=GRADIENT'), 0,
     ['line                  INDUCED DIPOLE    ATOMIC UNITS   DEBYE', 'line       TOTAL FORCE ON ALL FRAGMENTS',
      'prefix ..... END OF SINGLE POINT GRADIENT .....'], absent=('NOT AVAILABLE',))
case('noescr', deck('noescr', efrag('NOPOL NOEXREP NOESCR', 'FRAGNAME=H2ORHF\n' + H2O_CARDS)), 0,
     ['line      AB INITIO-EFP GAUSSIAN SCREENING IS OFF', 'line      EFP-EFP SCREENING CHOICE IS NO ELECTROSTATIC SCREENING',
      'prefix  FINAL RHF ENERGY IS'], absent=('NOT AVAILABLE',))
case('two_fragments', deck('two', efrag('NOEXREP', 'FRAGNAME=W1\n' + CARDS + '\nFRAGNAME=W1\n' + CARDS.replace(' 5.', ' -9.')), g),
     0, ['prefix    -- EFP CHARGE     - EFP CHARGE       =', 'prefix    -- TOTAL INTERFRAGMENT INTERACTION   =',
         'prefix  FINAL RHF ENERGY IS'], absent=('NOT AVAILABLE',))
# A covalent boundary takes its buffer orbitals from $VEC: without them the run stops.
case('nbuffmo', deck('buf', efrag('NBUFFMO=2', 'FRAGNAME=W1\n' + CARDS), g), 143,
     ['line  NBUFFMO=   2: THE BUFFER ORBITALS ARE THE FIRST ORBITALS OF $VEC,',
      'line  BUT NO $VEC ORBITALS WERE READ (USE GUESS=MOREAD)'])
# Only the RHF, UHF, ROHF, GVB and MCSCF drivers leave the buffer orbitals' fragment terms out of
# their energies, GVB and MCSCF only outside a continuum. SCF-MI and
# continuum gradients have no buffer term at all: they say why and stop. Semi-empirical methods,
# COSMO and the Onsager field are refused beside any fragment.
buf = efrag('NBUFFMO=2', 'FRAGNAME=W1\n' + CARDS)
pcm = g + '\n $PCM SOLVNT=WATER IEF=-3 $END'
two_models = ['line  ERROR: MULTIPLE SOLVENT MODELS SELECTED.']
for name, groups, contrl, basis, lines in [
        # The MCSCF energy runs across a boundary too (deck_makefp_truncate) and wants $VEC here.
        ('nbuffmo_mcscf', g + '\n $DET NCORE=4 NACT=2 NELS=2 $END', 'SCFTYP=MCSCF', None,
         ['line  NBUFFMO=   2: THE BUFFER ORBITALS ARE THE FIRST ORBITALS OF $VEC,']),
        # The GVB energy and gradient run across a boundary, in a continuum too
        # (deck_makefp_truncate), and want $VEC here.
        ('nbuffmo_gvb', g + '\n $SCF NCO=5 $END', 'SCFTYP=GVB', None,
         ['line  NBUFFMO=   2: THE BUFFER ORBITALS ARE THE FIRST ORBITALS OF $VEC,']),
        ('nbuffmo_gvb_grad', g + '\n $SCF NCO=5 $END', 'SCFTYP=GVB RUNTYP=GRADIENT', None,
         ['line  NBUFFMO=   2: THE BUFFER ORBITALS ARE THE FIRST ORBITALS OF $VEC,']),
        ('nbuffmo_gvb_pcm', pcm + '\n $SCF NCO=5 $END', 'SCFTYP=GVB', None,
         ['line  NBUFFMO=   2: THE BUFFER ORBITALS ARE THE FIRST ORBITALS OF $VEC,']),
        # The open-shell gradients run across a boundary (deck_makefp_truncate); here they want $VEC.
        ('nbuffmo_uhf_grad', g, 'SCFTYP=UHF RUNTYP=GRADIENT', None,
         ['line  NBUFFMO=   2: THE BUFFER ORBITALS ARE THE FIRST ORBITALS OF $VEC,']),
        ('nbuffmo_rohf_grad', g, 'SCFTYP=ROHF RUNTYP=GRADIENT', None,
         ['line  NBUFFMO=   2: THE BUFFER ORBITALS ARE THE FIRST ORBITALS OF $VEC,']),
        # The MCSCF energy runs across a boundary (deck_makefp_truncate); its gradient, whose buffer
        # orbitals $MCSCF cannot freeze, stops before the orbitals are wanted.
        ('nbuffmo_mcscf_grad', g, 'SCFTYP=MCSCF RUNTYP=GRADIENT', None,
         ['line  NO MCSCF GRADIENT IS MADE ACROSS A COVALENT BOUNDARY (NBUFFMO): ITS BUFFER ORBITALS CAN BE FROZEN '
          'ONLY IN AN ENERGY RUN,',
          'line  AND WITH RELAXED BUFFER ORBITALS THE ENERGY IS NOT STATIONARY IN THEM, SO IT HAS NO ANALYTIC GRADIENT.']),
        # The PCM energy runs across a boundary (deck_makefp_truncate); here it too wants $VEC.
        ('nbuffmo_pcm', pcm, '', None, ['line  NBUFFMO=   2: THE BUFFER ORBITALS ARE THE FIRST ORBITALS OF $VEC,']),
        ('nbuffmo_scfmi', g + '\n $SCFMI NFRAGS=2 NF(1)=4,1 MF(1)=6,1 $END', '', None,
         ['line  A COVALENT BOUNDARY (NBUFFMO) IS NOT MADE IN SCF-MI:',
          'line  ITS FRAGMENT-BLOCKED FOCK MATRICES HAVE NO TERM THAT LEAVES THE BUFFER ORBITALS OUT.']),
        ('nbuffmo_pcm_grad', pcm, 'RUNTYP=GRADIENT', None,
         ['line  NO GRADIENT IN A CONTINUUM IS MADE ACROSS A COVALENT BOUNDARY (NBUFFMO):',
          "line  THE CONTINUUM'S FORCES TAKE THE WHOLE DENSITY, WITH NO WAY TO LEAVE THE BUFFER ORBITALS OUT."]),
        ('nbuffmo_am1', g, '', ' $BASIS GBASIS=AM1 $END', ['line  ERROR: INAPPROPRIATE SOLVENT CALCULATION.']),
        ('nbuffmo_cosmo', g + '\n $COSYRV EPSI=78.4 $END', '', None, two_models),
        ('nbuffmo_onsager', g + '\n $SCRF DIELEC=78.4 RADIUS=3.0 $END', '', None, two_models)]:
    text = deck(name, buf, groups, contrl=contrl) if basis is None else deck(name, buf, groups, contrl=contrl, basis=basis)
    case(name, text, 143, lines, absent=('FINAL RHF ENERGY IS', 'FINAL UHF ENERGY IS', 'FINAL ROHF ENERGY IS', 'FINAL GVB ENERGY IS',
                                         'FINAL MCSCF ENERGY IS'))
# No fragment term acts on a quantum nucleus, whose classical charge is removed: refused at input.
case('neo', deck('neo', std, g + '\n $NEO NUNIQN=1 IUNIQN(1)=2 NEOSCF=DIAGZN $END'), 143,
     ['line  EFFECTIVE FRAGMENTS ($EFRAG) ARE NOT PLACED BESIDE QUANTUM NUCLEI ($NEO):',
      'line  NO FRAGMENT TERM ACTS ON A QUANTUM NUCLEUS, WHOSE CLASSICAL CHARGE IS REMOVED, SO THE FRAGMENTS WOULD '
      'SEE THE MOLECULE WITHOUT ITS QUANTUM PROTONS.'])
# A single gradient runs (its values are checked by efp_gradient.sh); searches and Hessians that
# move fragments stop at input.
case('gradient', deck('grad', std, g, contrl='RUNTYP=GRADIENT'), 0,
     ['line  READY TO DO 1E- PART OF GRAD WRT FRAGMENT', 'line                      FRAGMENT GRADIENT INFORMATION',
      'line       TOTAL FORCE ON ALL FRAGMENTS', 'prefix ..... END OF SINGLE POINT GRADIENT .....'],
     absent=('NOT AVAILABLE',))
# POSITION=FIXED: the QM gradient holds the fragment terms, the fragment gets no force.
case('gradient_fixed', deck('gradfix', efrag('COORD=CART POSITION=FIXED', 'FRAGNAME=W1\n' + CARDS), g,
                            contrl='RUNTYP=GRADIENT'), 0,
     ['prefix ..... END OF SINGLE POINT GRADIENT .....'],
     absent=('NOT AVAILABLE', 'FRAGMENT GRADIENT INFORMATION', 'READY TO DO 1E- PART OF GRAD WRT FRAGMENT'))
# A Hessian of fixed fragments displaces the atoms only, in the fragments' field: no fragment point,
# no fragment force, no one-pass route.
case('hessian_fixed', deck('hessfix', efrag('COORD=CART POSITION=FIXED', 'FRAGNAME=W1\n' + CARDS), g,
                           contrl='RUNTYP=HESSIAN'), 0,
     ['prefix  ...... END OF NUMERICAL HESSIAN CALCULATION ......', 'prefix  EXECUTION OF KORVID TERMINATED NORMALLY'],
     absent=('NOT AVAILABLE', 'SPECIAL CODE WILL BE USED FOR RHF + FRAGMENT', ' FRAGMENT  1 ',
             'FRAGMENT GRADIENT INFORMATION', 'READY TO DO 1E- PART OF GRAD WRT FRAGMENT'))
# EXETYP=CHECK: the Hessian of moving fragments walks its set-up and stops normally.
case('hessian_check', deck('hesschk', std, g, contrl='RUNTYP=HESSIAN EXETYP=CHECK'), 0,
     ['line  SPECIAL CODE WILL BE USED FOR RHF + FRAGMENT DISPLACEMENTS:',
      'prefix  ...... END OF NUMERICAL HESSIAN CALCULATION ......', 'prefix  EXECUTION OF KORVID TERMINATED NORMALLY'],
     absent=('NOT AVAILABLE', 'FRAGMENT GRADIENT INFORMATION'))
case('gradient_check', deck('gradchk', std, g, contrl='RUNTYP=GRADIENT EXETYP=CHECK'), 0,
     ['prefix  EXECUTION OF KORVID TERMINATED NORMALLY'],
     absent=('NOT AVAILABLE', 'FRAGMENT GRADIENT INFORMATION', 'READY TO DO 1E- PART OF GRAD WRT FRAGMENT'))
# The gradient routines of the fragment multipoles take QM shells up to f: a g shell stops them
# (the charge integrals of the energy take it).
charges_only = group_with('MONOPOLES\n A1 -0.8 0.0\n A2 0.4 0.0\n A3 0.4 0.0\nSTOP')
case('gradient_g_shell', deck('ggrad', std, charges_only, data=gdata, basis='', contrl='RUNTYP=GRADIENT'), 143,
     ['line  *** ERROR *** EFCDER TAKES SHELLS UP TO F ONLY: SHELL     2 OF THE AB INITIO BASIS IS OF TYPE G.'],
     absent=('FRAGMENT GRADIENT INFORMATION',))
# A fragment of massless points has no centre of mass for its torque.
massless = GROUP.replace('15.99 8.0', '0.0 8.0').replace(' 1.0 1.0', ' 0.0 1.0')
case('gradient_massless', deck('nomass', std, massless, contrl='RUNTYP=GRADIENT'), 143,
     ['line  *** ERROR *** FRAGMENT    1 (W1) HAS NO MASS: EVERY POINT OF ITS POTENTIAL HAS MASS ZERO,',
      'line  SO IT HAS NO CENTRE OF MASS TO MOVE OR TURN ABOUT.'], absent=('FRAGMENT GRADIENT INFORMATION',))
# A nucleus on a fragment point: the energy leaves the pair out, its gradient has no value.
on_nucleus = efrag('COORD=CART', 'FRAGNAME=W1\n A1 0.0 0.0 -0.1294\n A2 1.4 0.0 0.6706\n A3 -1.4 0.0 0.6706')
case('gradient_nucleus_on_point', deck('onnuc', on_nucleus, g, contrl='RUNTYP=GRADIENT'), 143,
     ['line  *** ERROR *** ATOM    1 LIES ON MULTIPOLE POINT A1 (    1) OF FRAGMENT    1.',
      'line  THE NUCLEUS-FRAGMENT GRADIENT THERE IS SINGULAR.'], absent=('FRAGMENT GRADIENT INFORMATION',))
# The fully numerical Hessian displaces atoms only: refused beside a molecule and for fragments
# alone (which met an empty Hessian record).
for name, text in (('fullnum', deck('fullnum', std, g, contrl='RUNTYP=HESSIAN')),
                   ('fullnum_fragonly', fragonly_deck('fullnumf', std, g)
                    .replace('COORD=FRAGONLY', 'COORD=FRAGONLY RUNTYP=HESSIAN'))):
    case(name, text.replace(' $CONTRL', ' $FORCE METHOD=FULLNUM $END\n $CONTRL', 1), 143,
         ['line  FULLY NUMERIC HESSIAN NOT AVAILABLE WITH EFP'], absent=('BOGUS READ',))
# The sub-iterations take the fragments' forces from an analytic gradient of the held wave
# function: a numerical one has none.
case('efopt_numgrd', deck('efoptn', efrag('COORD=CART POSITION=EFOPT', 'FRAGNAME=W1\n' + CARDS), g,
                          contrl='RUNTYP=OPTIMIZE NUMGRD=.TRUE.'), 143,
     ['line  A SEARCH WITH FRAGMENT SUB-ITERATIONS (POSITION=EFOPT) AND A NUMERICAL GRADIENT, FRAGMENT MOLECULAR '
      'ORBITALS OR A SEMI-EMPIRICAL WAVE FUNCTION IS NOT PART OF KORVID.',
      'line  POSITION=OPTIMIZE MOVES THE FRAGMENTS WITH THE ATOMS.'])
# Searches that have no rule for moving fragments: Schlegel's vectors hold the atoms alone; an
# internal-coordinate search has no fragment rows for a computed Hessian, at the start or
# recomputed. (The hypersphere walk takes fragments: tests/decks/efp_conopt_water.inp.)
for name, contrl, extra, lines in (
        ('search_schlegel', 'RUNTYP=OPTIMIZE', ' $STATPT METHOD=SCHLEGEL $END',
         ['line  METHOD=SCHLEGEL IN $STATPT WITH EFFECTIVE FRAGMENTS IS NOT PART OF KORVID.',
          'line  METHOD=RFO, QA, NR OR CONOPT MOVE THE FRAGMENTS.']),
        ('search_internal', 'RUNTYP=OPTIMIZE NZVAR=3', ' $ZMAT DLC=.TRUE. AUTO=.TRUE. $END\n $STATPT HESS=CALC $END',
         ['line  A HESSIAN READ OR COMPUTED FOR AN INTERNAL-COORDINATE SEARCH WITH EFFECTIVE FRAGMENTS',
          'line  (HESS=CALC IN $STATPT) IS NOT PART OF KORVID.']),
        ('search_internal_ihrep', 'RUNTYP=OPTIMIZE NZVAR=3', ' $ZMAT DLC=.TRUE. AUTO=.TRUE. $END\n $STATPT IHREP=2 $END',
         ['line  A HESSIAN RECOMPUTED DURING AN INTERNAL-COORDINATE SEARCH (IHREP IN $STATPT) WITH EFFECTIVE FRAGMENTS '
          'IS NOT PART OF KORVID.',
          'line  A CARTESIAN SEARCH (NZVAR=0), OR IHREP=0 WITH THE GUESSED HESSIAN, MOVES THE FRAGMENTS.']),
        # A gradient run type that has no rule for fragments, and the crossing-point search's own refusal.
        ('gradient_gradextr', 'RUNTYP=GRADEXTR', '',
         ['line  THE EFFECTIVE-FRAGMENT GRADIENT OF RUNTYP=GRADEXTR IS NOT PART OF KORVID.',
          'line  RUNTYP=GRADIENT, OPTIMIZE, SADPOINT, HESSIAN, IRC, DRC AND MD TAKE FRAGMENTS.']),
        ('gradient_mex', 'RUNTYP=MEX', ' $MEX SCF1=RHF SCF2=ROHF MULT2=3 $END',
         ['line  *** RUNTYP=MEX LACKS ANY CODING FOR -EFP- RUNS ***'])):
    case(name, deck(name, std, g + '\n' + extra, contrl=contrl), 143, lines)
# The dynamic reaction coordinate moves the atoms alone, beside fragments held in place.
case('drc_fragonly', fragonly_deck('drcf', std, g + '\n $DRC NSTEP=2 $END')
     .replace('COORD=FRAGONLY', 'COORD=FRAGONLY RUNTYP=DRC'), 143,
     ['line  *** A DYNAMIC REACTION COORDINATE MOVES THE ATOMS ALONE, AND THIS RUN HAS EFFECTIVE FRAGMENTS ONLY '
      '(RUNTYP=MD MOVES FRAGMENTS)'], absent=('FINAL EFP ENERGY',))
# A reaction path steps the fragments with GS2 only: fragments alone have nothing else to step.
case('irc_fragonly_linear', fragonly_deck('ircl', std, g + '\n $IRC PACE=LINEAR $END')
     .replace('COORD=FRAGONLY', 'COORD=FRAGONLY RUNTYP=IRC'), 143,
     ['line  *** A REACTION PATH OF EFFECTIVE FRAGMENTS ALONE NEEDS PACE=GS2 AND FRAGMENTS THAT MOVE '
      '(POSITION NOT FIXED)'], absent=('FINAL EFP ENERGY',))
case('symmetry', deck('sym', std, g, data='CNV 2\n\nO 8.0 0.0 0.0 -0.1294\nH 1.0 0.0 -1.4941 1.0274'), 143,
     ['line  *** ERROR *** EFFECTIVE FRAGMENTS NEED THE AB INITIO MOLECULE IN POINT GROUP C1',
      'line  (GIVE C1 AS THE POINT GROUP OF $DATA).'])
# Ewald sums asked for without a periodic box: refused, not ignored.
case('ewald', deck('ewald', std, g + '\n $EWALD IFEWLD=.TRUE. LEVEL=2 $END'), 143,
     ['line      $EWALD OPTIONS', 'line  ERROR: $EWALD SUMS NEED THE PERIODIC BOX OF $EFRAG (XBOX, YBOX AND ZBOX)'])
# The nonequilibrium continuum beside fragments: refused at input, before its file of slow charges
# is looked for.
for ief in (5, 8):
    case('continuum_noneq%d' % ief, deck('pcm%d' % ief, std, g + '\n $PCM SOLVNT=WATER IEF=%d $END' % ief), 143,
         ['line  FRAGMENTS BESIDE AN AB INITIO MOLECULE IN A NONEQUILIBRIUM CONTINUUM (IEF=5 OR 8) ARE NOT PART OF KORVID.',
          'line  RUN THEM IN AN EQUILIBRIUM CONTINUUM (IEF=0, 1, 2, 3, 10, -3 OR -10), OR THE NONEQUILIBRIUM ONE WITHOUT '
          'THE FRAGMENTS.'], absent=('ASCOR', 'NOT AVAILABLE'))
# Fragments alone see the isotropic solver only: the anisotropic and ionic media are refused, not
# taken as a plain dielectric.
for ief, grp in ((1, ' $IEFPCM EPS1=2.0 EPS2=2.0 EPS3=20.0 EUTHE=0.5 $END'), (2, ' $IEFPCM DISM=0.5 $END')):
    case('continuum_medium%d' % ief, fragonly_deck('pcmmed%d' % ief, std, g + '\n $PCM SOLVNT=WATER IEF=%d $END\n%s' % (ief, grp)),
         143, ['line  *** ERROR *** FRAGMENTS ALONE IN A CONTINUUM (COORD=FRAGONLY) SEE AN ISOTROPIC DIELECTRIC ONLY:',
               'line  THE ANISOTROPIC AND IONIC MEDIA (IEF=1 AND 2) ARE REFUSED.'], absent=('FINAL EFPPCM ENERGY',))
# The continuum's gradient of fragments is the variable-tessera-number method's alone.
case('continuum_gradient_dpcm', fragonly_deck('pcmdpcm', std, g + '\n $PCM SOLVNT=WATER IEF=0 $END')
     .replace('COORD=FRAGONLY', 'COORD=FRAGONLY RUNTYP=GRADIENT'), 143,
     ['line  ONLY VTN GRADIENTS RUN FOR COMBINED EFP/PCM', 'line  PLEASE FIX THE ERROR(S) IN $PCMGRD'],
     absent=('FINAL EFPPCM ENERGY',))
# Fragments alone: the induced dipoles and the potentials the polarisation cannot take.
def pol_group(name, pol, extra=''):
    sections = ['MONOPOLES\n A1 -0.8 0.0\n A2 0.4 0.0\n A3 0.4 0.0\nSTOP', 'POLARIZABLE POINTS\n' + pol + 'STOP']
    return group_with(*(sections + ([extra] if extra else [])), name=name)


ISO40 = ' 40.0 40.0 40.0 0.0 0.0 0.0 0.0 0.0 0.0\n'
# Two points of 40 bohr^3 two bohr apart: the iteration runs away.
case('dipit_diverges', fragonly_deck('div', efrag('NOEXREP', 'FRAGNAME=W1\n' + CARDS + '\nFRAGNAME=W1\n' +
                                                  CARDS.replace(' 5.', ' 6.')),
                                     pol_group('W1', ' P1 0.0 0.0 0.5\n' + ISO40)), 143,
     ['line  DIPIT FAILED TO CONVERGE IN   61ITERATIONS, NACC=   0'], absent=('FINAL EFP ENERGY',))
# The polarisable point of the second fragment sits on the first fragment's point A1.
case('pol_on_point', fragonly_deck('onpt', efrag('NOEXREP', 'FRAGNAME=W1\n' + CARDS + '\nFRAGNAME=W1\n' +
                                                 CARDS.replace(' 5.', ' 7.')),
                                   pol_group('W1', ' P1 0.0 0.0 -3.7794519754437354\n' + ISO40.replace('40.0', '1.0'))), 143,
     ['line  *** ERROR *** POLARIZABLE POINT P1       (    2) OF FRAGMENT    2 LIES ON MULTIPOLE POINT A1       (    1) '
      'OF FRAGMENT    1:', 'line  THE FIELD BETWEEN THEM IS SINGULAR.'], absent=('FINAL EFP ENERGY',))
# Three dynamic entries for one polarisable point: twelve frequencies are needed.
case('dynamic_count', fragonly_deck('dyn', efrag('NOEXREP', 'FRAGNAME=W1\n' + CARDS + '\nFRAGNAME=W1\n' +
                                                 CARDS.replace(' 5.', ' 9.')),
                                    pol_group('W1', ' P1 0.0 0.0 0.5\n' + ISO40.replace('40.0', '1.0'),
                                              'DYNAMIC POLARIZABLE POINTS\n' +
                                              ''.join(' D%d 0.0 0.0 0.5\n 1.0 1.0 1.0 0 0 0 0 0 0\n' % k
                                                      for k in range(1, 4)) + 'STOP')), 143,
     ['line  *** ERROR *** FRAGMENT    1 (W1      ) HAS     3 DYNAMIC POLARIZABLE POINTS:',
      'line  TWELVE FREQUENCIES FOR EACH OF ITS    1 POLARIZABLE POINTS (    12) ARE NEEDED.'])

# The water models of dynamics have no energy outside it.
for model in ('TIP3P', 'TIP4P', 'SPCE'):
    case('potnrg_' + model.lower(), fragonly_deck('pot', efrag('NOEXREP POLMETHD=' + model, 'FRAGNAME=W1\n' + CARDS +
                                                               '\nFRAGNAME=W1\n' + CARDS.replace(' 5.', ' 9.')), g),
         143, ['line  POTNRG CALLED BY MISTAKE'], absent=('FINAL EFP ENERGY',))
# A numerical gradient of fragments alone is refused by the fragment gradient itself.
case('numgrd_fragonly', fragonly_deck('numg', efrag('NOEXREP', 'FRAGNAME=W1\n' + CARDS + '\nFRAGNAME=W1\n' +
                                                    CARDS.replace(' 5.', ' 9.')), g).replace(
    'COORD=FRAGONLY', 'COORD=FRAGONLY RUNTYP=GRADIENT NUMGRD=.TRUE.'), 143,
     ['line  NO NUMERICAL GRADIENT WITH FRAGMENTS'], absent=('FRAGMENT GRADIENT INFORMATION',))

for name, text, status, lines, absent in cases:
    with open(name + '.inp', 'w') as f:
        f.write(text)
    with open(name + '.expect', 'w') as f:
        f.write('status %d\n' % status)
        for l in lines:
            f.write(l + '\n')
        if status != 0:
            f.write(ABNORMAL + '\n')
        for a in absent:
            f.write('absent %s\n' % a)
        f.write('absent NaN\n')
    print(name)
