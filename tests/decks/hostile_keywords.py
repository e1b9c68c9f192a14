#!/usr/bin/env python3
"""hostile_keywords.py ROOT BUILD [--jobs J] [--only DECK,...] [--keep DIR]: every integer keyword
of the correlated-method, excited-state, solvent and localisation groups given 0, -1 and 2147483648
(and 1E30, see below), one run each through korvid-run on one process.

Each row of the table names a base deck, a keyword (with its subscript for an array) and which of
0 and -1 are legal values there. A value that is not legal must end with status 143 (the
launcher's view of the error stop), the abnormal-end line, no trapped signal or C++ exception, and
a message: for 2147483648 and 1E30 the reader's line naming the keyword; for 0 and -1 the row's
own text, or by default the range check's "KEY=value IS OUT OF RANGE". The namelist reader takes
every number as a real and checks the range when it stores an integer keyword, so 1E30 meets the
same check as 2147483648 (the reader's own tests hold both): 1E30 runs for the first keyword of
each base deck, 2147483648 for every keyword; the card groups, read otherwise, take both. A legal
value must end with status 0; where the row marks it "same" it must give the base deck's energy
(the value means the default). Every base deck also runs as it stands, each keyword at its
default, and must end with status 0.

Many decks run at once (--jobs); most stop in the input phase within a second.
"""
import argparse, concurrent.futures, os, re, shutil, subprocess, sys, tempfile

# Water in C2v at the usual bohr geometry, with STO-3G or 6-31G from the basis library.
WATER = ''' $DATA
WATER
CNV 2

O 8.0 0.0 0.0 0.0
H 1.0 0.0 1.430522676972 1.109269235644
 $END
'''
STO = ' $BASIS GBASIS=STO NGAUSS=3 $END\n'
N31 = ' $BASIS GBASIS=N31 NGAUSS=6 $END\n'
# The energy that the property step prints after every wave function.
TOTAL = '                       TOTAL ENERGY ='

# name: (deck text with @ where the keyword goes, the label of the energy compared for "same")
DECKS = {
    'ccsd': (' $CONTRL SCFTYP=RHF CCTYP=CCSD UNITS=BOHR $END\n' + N31 + ' $CCINP @ $END\n' + WATER,
             'COUPLED-CLUSTER ENERGY E(CCSD) ='),
    'ccrohf': (' $CONTRL SCFTYP=ROHF CCTYP=CCSD MULT=2 ICHARG=1 UNITS=BOHR $END\n' + N31 + ' $CCINP @ $END\n' +
               WATER, 'CCSD ENERGY:'),
    'eom': (' $CONTRL SCFTYP=RHF CCTYP=CR-EOM UNITS=BOHR $END\n' + N31 +
            ' $EOMINP NSTATE(1)=1,0,1 MINIT=1 NOACT=1 NUACT=1 MTRIP=2 @ $END\n' + WATER, 'CR-EOMCCSD(T)ID  TOTAL ENERGY'),
    'cidrt': (' $CONTRL SCFTYP=RHF CITYP=GUGA UNITS=BOHR $END\n' + STO +
              ' $CIDRT GROUP=C2V NFZC=1 NDOC=4 NVAL=2 IEXCIT=2 @ $END\n' + WATER, TOTAL),
    'cidrtsoci': (' $CONTRL SCFTYP=RHF CITYP=GUGA UNITS=BOHR $END\n' + STO +
                  ' $CIDRT GROUP=C2V SOCI=.TRUE. NFZC=1 NDOC=4 NVAL=1 NEXT=-1 @ $END\n' + WATER, TOTAL),
    'drt': (' $CONTRL SCFTYP=MCSCF UNITS=BOHR $END\n' + STO + ' $MCSCF CISTEP=GUGA @ $END\n' +
            ' $DRT GROUP=C2V FORS=.TRUE. NMCC=3 NDOC=2 NVAL=2 $END\n' + WATER, TOTAL),
    'drtkw': (' $CONTRL SCFTYP=MCSCF UNITS=BOHR $END\n' + STO + ' $MCSCF CISTEP=GUGA $END\n' +
              ' $DRT GROUP=C2V FORS=.TRUE. NMCC=3 NDOC=2 NVAL=2 @ $END\n' + WATER, TOTAL),
    'det': (' $CONTRL SCFTYP=MCSCF UNITS=BOHR $END\n' + STO + ' $DET NCORE=3 NACT=4 NELS=4 @ $END\n' + WATER,
            TOTAL),
    'cidet': (' $CONTRL SCFTYP=RHF CITYP=ZEDET UNITS=BOHR $END\n' + STO +
              ' $CIDET NCORE=1 NACT=6 NELS=8 NSTATE=2 @ $END\n' + WATER, TOTAL),
    'ormas': (' $CONTRL SCFTYP=RHF CITYP=ORMAS UNITS=BOHR $END\n' + STO + ' $CIDET NCORE=1 NACT=6 NELS=8 $END\n' +
              ' $ORMAS NSPACE=2 MSTART(1)=2,6 MINE(1)=6,0 MAXE(1)=8,2 @ $END\n' + WATER, TOTAL),
    'gci': (' $CONTRL SCFTYP=RHF CITYP=GENCI UNITS=BOHR $END\n' + STO + ' $CIGEN NCORE=3 NACT=4 NELS=4 @ $END\n' +
            ' $GCILST\n4 0\n2 2 0 0\n2 0 2 0\n2 0 0 2\n0 2 2 0\n $END\n' + WATER, TOTAL),
    'tddft': (' $CONTRL SCFTYP=RHF TDDFT=EXCITE UNITS=BOHR $END\n' + STO + ' $TDDFT NSTATE=2 @ $END\n' + WATER,
              'TOTAL ENERGY ='),
    'tdhf': (' $CONTRL SCFTYP=RHF RUNTYP=TDHF UNITS=BOHR $END\n' + STO + ' $TDHF @ $END\n' + WATER,
             'FINAL RHF ENERGY IS'),
    'pcm': (' $CONTRL SCFTYP=RHF UNITS=BOHR $END\n' + STO + ' $PCM SOLVNT=WATER @ $END\n' + WATER,
            'FINAL RHF ENERGY IS'),
    'tescav': (' $CONTRL SCFTYP=RHF UNITS=BOHR $END\n' + STO + ' $PCM SOLVNT=WATER $END\n $TESCAV @ $END\n' +
               WATER, 'FINAL RHF ENERGY IS'),
    'cosmo': (' $CONTRL SCFTYP=RHF UNITS=BOHR $END\n' + STO + ' $COSYRV EPSI=78.39 @ $END\n' + WATER,
              'FINAL RHF ENERGY IS'),
    'svp': (' $CONTRL SCFTYP=RHF UNITS=BOHR $END\n' + STO + ' $SVP DIELST=78.39 @ $END\n' + WATER,
            'FINAL RHF ENERGY IS'),
    'local': (' $CONTRL SCFTYP=RHF LOCAL=BOYS UNITS=BOHR $END\n' + STO + ' $LOCAL FCORE=.FALSE. @ $END\n' + WATER,
              'FINAL RHF ENERGY IS'),
    'transt': (' $CONTRL SCFTYP=NONE CITYP=GUGA RUNTYP=TRANSITN UNITS=BOHR MULT=2 $END\n'
               ' $TRANST OPERAT=HSO1 NFZC=0 NOCC=3 NUMCI=1 IROOTS(1)=3 NSTATE(1)=3 JZ=0 @ $END\n'
               ' $DRT1 GROUP=C1 FORS=.TRUE. NFZC=0 NDOC=0 NALP=1 NVAL=2 $END\n $DATA\nONE P ELECTRON\nC1\n'
               'H 1.0 0.0 0.0 0.0\nP 1\n1 0.5 1.0\n\n $END\n $VEC1\n'
               ' 1  1 1.00000000E+00 0.00000000E+00 0.00000000E+00\n'
               ' 2  1 0.00000000E+00 1.00000000E+00 0.00000000E+00\n'
               ' 3  1 0.00000000E+00 0.00000000E+00 1.00000000E+00\n $END\n', 'STATE #    1  ENERGY ='),
    'mcqdpt': (' $CONTRL SCFTYP=MCSCF MPLEVL=2 UNITS=BOHR $END\n' + STO + ' $MRMP MRPT=MCQDPT $END\n' +
               ' $DET NCORE=3 NACT=4 NELS=4 $END\n $MCQDPT NMOFZC=1 NMODOC=2 NMOACT=4 @ $END\n' + WATER,
               'E(MP2)='),
    'gmcpt': (' $CONTRL SCFTYP=MCSCF MPLEVL=2 UNITS=BOHR $END\n' + N31 + ' $MRMP MRPT=GMCPT $END\n' +
              ' $DET NCORE=3 NACT=4 NELS=4 $END\n $GMCPT NMOFZC=1 NMODOC=2 NMOACT=4 REFTYP=ORMAS NSPACE=1\n'
              ' MSTART(1)=4 MINE(1)=4 MAXE(1)=4 @ $END\n' + WATER, 'E(GMC-PT2)='),
}

# deck, keyword, legal values of 0 and -1 ("same": the default's energy too), messages for 0 and -1
# (a text some output line holds; without one, a line naming the keyword).
ROWS = [
    ('ccsd', 'NCORE', {0: 'runs'}, {}),
    ('ccsd', 'NFZV', {0: 'same'}, {}),
    ('ccsd', 'MAXCC', {}, {}),
    ('ccsd', 'NWORD', {0: 'same'}, {}),
    ('ccsd', 'ICONV', {}, {}),
    ('ccsd', 'IREST', {0: 'same', -1: 'same'}, {}),
    ('ccsd', 'MXDIIS', {0: 'runs', -1: 'same'}, {}),
    ('ccsd', 'MAXCCL', {-1: 'same'}, {}),
    ('ccsd', 'KMICRO', {0: 'same'}, {}),
    ('ccsd', 'KREST', {0: 'same', -1: 'same'}, {}),
    ('ccsd', 'LMICRO', {0: 'same'}, {}),
    ('ccsd', 'LREST', {0: 'same', -1: 'same'}, {}),
    ('ccsd', 'IOPMET', {0: 'same', -1: 'same'}, {}),
    ('ccsd', 'MULT', {}, {}),
    ('ccsd', 'IKCUT', {0: 'same', -1: 'same'}, {}),
    ('ccrohf', 'NCORE', {0: 'runs'}, {}),
    ('ccrohf', 'NFZV', {0: 'same'}, {}),
    ('ccrohf', 'KMICRO', {}, {0: 'THE CCSD ITERATIONS DID NOT CONVERGE'}),
    ('ccrohf', 'LMICRO', {0: 'same'}, {}),
    ('eom', 'MTRIP', {0: 'runs', -1: 'runs'}, {}),
    ('eom', 'MCI', {}, {}),
    ('eom', 'MEOM', {0: 'same'}, {}),
    ('eom', 'NOACT', {}, {0: 'ERROR, FOR MINIT=1, NOACT AND NUACT MUST BE INPUT',
                          -1: 'ERROR, FOR MINIT=1, NOACT AND NUACT MUST BE INPUT'}),
    ('eom', 'NUACT', {}, {0: 'ERROR, FOR MINIT=1, NOACT AND NUACT MUST BE INPUT',
                          -1: 'ERROR, FOR MINIT=1, NOACT AND NUACT MUST BE INPUT'}),
    ('eom', 'NSTATE(1)', {0: 'runs'}, {-1: 'NSTATE(1)=   -1 CANNOT BE NEGATIVE.'}),
    ('eom', 'NSTATE(8)', {0: 'same'}, {-1: 'NSTATE(8)=   -1 CANNOT BE NEGATIVE.'}),
    ('eom', 'MOACT(1)', {0: 'same'}, {-1: 'MOACT(   1)=    -1 IS NOT A CORRELATED ORBITAL'}),
    ('eom', 'MINIT', {}, {}),
    ('eom', 'MICCI', {}, {}),
    ('eom', 'MICEOM', {0: 'runs'}, {}),
    ('eom', 'MAXEOM', {}, {}),
    ('eom', 'IROOT(1)', {}, {}),
    ('eom', 'IROOT(2)', {0: 'runs'}, {}),
    ('eom', 'MAXCI', {}, {}),
]
ROWS += [('cidrt', k, {}, {}) for k in ('MXNINT', 'MXNEME')]
ROWS += [
    ('cidrt', 'NPRT', {0: 'same', -1: 'same'}, {}),
    ('cidrt', 'IEXCIT', {}, {0: 'IEXCIT IS A REQUIRED ENTRY', -1: 'IEXCIT IS A REQUIRED ENTRY'}),
    ('cidrt', 'NFZC', {}, {0: 'INCONSISTENT CHARGE/MULTIPLICITY', -1: 'NEGATIVE ORBITAL COUNT'}),
    ('cidrt', 'NMCC', {0: 'same'}, {-1: 'NEGATIVE ORBITAL COUNT'}),
    ('cidrt', 'NDOC', {}, {0: 'INCONSISTENT CHARGE/MULTIPLICITY', -1: 'NEGATIVE ORBITAL COUNT'}),
    ('cidrt', 'NALP', {0: 'same'}, {-1: 'NEGATIVE ORBITAL COUNT'}),
    ('cidrt', 'NAOS', {0: 'same'}, {-1: 'NEGATIVE ORBITAL COUNT'}),
    ('cidrt', 'NBOS', {0: 'same'}, {-1: 'NEGATIVE ORBITAL COUNT'}),
    ('cidrt', 'NVAL', {0: 'runs'}, {-1: 'NEGATIVE ORBITAL COUNT'}),
    ('cidrt', 'NFZV', {0: 'same'}, {-1: 'NEGATIVE ORBITAL COUNT'}),
    ('cidrt', 'NOIRR', {0: 'same', -1: 'same'}, {}),
    ('cidrt', 'ISTSYM', {0: 'same'}, {}),
    ('cidrtsoci', 'NEXT', {0: 'runs', -1: 'same'}, {}),
]
ROWS += [
    ('drt', 'MAXIT', {0: 'same'}, {}),
    ('drt', 'MICIT', {0: 'same'}, {}),
    ('drt', 'NWORD', {0: 'same'}, {}),
    ('drt', 'NORB', {}, {}),
    ('drt', 'NOROT(1)', {0: 'same'}, {}),
    ('drt', 'NPUNCH', {0: 'same', -1: 'same'}, {}),
    ('drt', 'NRMCAS', {0: 'same', -1: 'same'}, {}),
    ('drt', 'NPFLG(1)', {0: 'same', -1: 'same'}, {}),
    ('drt', 'NOFO', {0: 'same', -1: 'same'}, {}),
    ('drt', 'MOFRZ(1)', {0: 'same'}, {}),
    ('drt', 'MCFMO', {0: 'same', -1: 'same'}, {}),
    ('drtkw', 'NMCC', {}, {0: 'INCONSISTENT CHARGE/MULTIPLICITY', -1: 'NEGATIVE ORBITAL COUNT'}),
    ('drtkw', 'NDOC', {}, {0: 'INCONSISTENT CHARGE/MULTIPLICITY', -1: 'NEGATIVE ORBITAL COUNT'}),
    ('drtkw', 'NVAL', {0: 'runs'}, {-1: 'NEGATIVE ORBITAL COUNT'}),
]
for deck in ('det', 'cidet'):
    ROWS += [
        (deck, 'ISTSYM', {}, {0: 'STATE SYMM IS NOT CORRECT IRREP', -1: 'STATE SYMM IS NOT CORRECT IRREP'}),
        (deck, 'NCORE', {}, {0: 'IS INCONSISTENT WITH $CONTRL', -1: 'DOES NOT CORRECTLY SPECIFY'}),
        (deck, 'NACT', {}, {0: 'DOES NOT CORRECTLY SPECIFY', -1: 'DOES NOT CORRECTLY SPECIFY'}),
        (deck, 'NELS', {}, {0: 'DOES NOT CORRECTLY SPECIFY', -1: 'DOES NOT CORRECTLY SPECIFY'}),
        (deck, 'NSTATE', {}, {0: 'REQUESTED NUMBER OF CI ROOTS=    0', -1: 'REQUESTED NUMBER OF CI ROOTS=   -1'}),
        (deck, 'NSTGSS', {0: 'same', -1: 'same'}, {}),
        (deck, 'NHGSS', {}, {0: 'EXCEEDS THE SIZE OF THE INITIAL', -1: 'EXCEEDS THE SIZE OF THE INITIAL'}),
        (deck, 'MXXPAN', {0: 'same', -1: 'same'}, {}),
        (deck, 'ITERMX', {}, {}),
        (deck, 'NFLGDM(1)', {0: 'same', -1: 'same'}, {}),
    ]
ROWS += [
    ('det', 'IROOT', {0: 'same'}, {-1: 'IS NOT A ROOT OF THIS CI'}),
    ('cidet', 'IROOT', {}, {0: 'IS NOT A ROOT OF THIS CI', -1: 'IS NOT A ROOT OF THIS CI'}),
]
ROWS += [
    ('ormas', 'NSPACE', {}, {0: 'MUST LIE BETWEEN 1 AND', -1: 'MUST LIE BETWEEN 1 AND'}),
    ('ormas', 'MSTART(1)', {}, {0: 'MUST BE THE FIRST ACTIVE ORBITAL', -1: 'MUST BE THE FIRST ACTIVE ORBITAL'}),
    ('ormas', 'MSTART(2)', {}, {0: 'MUST BE BIGGER THAN ZERO', -1: 'MUST BE BIGGER THAN ZERO'}),
    ('ormas', 'MINE(1)', {0: 'same'}, {}),
    ('ormas', 'MINE(2)', {0: 'same'}, {}),
    ('ormas', 'MAXE(1)', {}, {0: 'TOTAL NUMBER OF MAXIMUM ELECTRONS'}),
    ('ormas', 'MAXE(2)', {0: 'runs'}, {}),
]

ROWS += [
    ('gci', 'ISTSYM', {}, {0: 'STATE SYMM IS NOT CORRECT IRREP', -1: 'STATE SYMM IS NOT CORRECT IRREP'}),
    ('gci', 'NCORE', {}, {}),
    ('gci', 'NACT', {}, {}),
    ('gci', 'NELS', {}, {}),
    ('gci', 'NSTATE', {}, {0: 'REQUESTED NUMBER OF CI ROOTS=    0', -1: 'REQUESTED NUMBER OF CI ROOTS=   -1'}),
    ('gci', 'NSTGSS', {0: 'same', -1: 'same'}, {}),
    ('gci', 'NHGSS', {}, {}),
    ('gci', 'MXXPAN', {0: 'same', -1: 'same'}, {}),
    ('gci', 'ITERMX', {}, {}),
    ('gci', 'IROOT', {}, {}),
    ('gci', 'NFLGDM(1)', {0: 'same', -1: 'same'}, {}),
    ('gci', 'IRREPS(1)', {0: 'same'}, {}),
]
# $TDDFT: 0 grid points in the polar directions or NLEB=0 ask for the default Lebedev grid.
ROWS += [('tddft', k, {}, {}) for k in ('NSTATE', 'IROOT', 'MAXVEC', 'NTRIAL', 'MAXGRD', 'ILENG', 'NRAD')]
ROWS += [
    ('tddft', 'MULT', {}, {0: 'ONLY MULT=1 OR 3 CAN BE REACHED', -1: 'ONLY MULT=1 OR 3 CAN BE REACHED'}),
    ('tddft', 'NTHE', {0: 'same'}, {-1: 'INSENSIBLY SMALL'}),
    ('tddft', 'NPHI', {0: 'same'}, {-1: 'INSENSIBLY SMALL'}),
    ('tddft', 'NLEB', {0: 'same'}, {-1: 'INSENSIBLY SMALL'}),
]
ROWS += [
    # MAXITA=0 runs one iteration, as MAXITU=1 does; a limit below runs one as well.
    ('tdhf', 'MAXITA', {0: 'same', -1: 'same'}, {}),
    ('tdhf', 'MAXITU', {0: 'same', -1: 'same'}, {}),
    ('tdhf', 'NFREQ', {}, {}),
    ('tdhf', 'INIB', {0: 'same'}, {}),
    ('tdhf', 'INIG', {0: 'same'}, {}),
    ('tdhf', 'ILOCF', {0: 'same', -1: 'same'}, {}),
]
# $PCM: 0 is the default or a method of each switch; IEF=-1 is refused by the reader itself.
ROWS += [('pcm', k, {0: 'runs'}, {}) for k in ('ICOMP', 'IFIELD', 'ICAV', 'IDISP', 'IREP', 'IDP')]
ROWS += [('pcm', k, {0: 'same'}, {}) for k in ('NESFP', 'NAB', 'NAC', 'MXSP', 'MXTS')]
ROWS += [
    ('pcm', 'IEF', {0: 'runs'}, {-1: 'CHOOSE IEF ITERATIVE PROCEDURE ONLY FOR ISOTROPIC IEF'}),
    ('pcm', 'IPRINT', {0: 'same', -1: 'same'}, {}),
    ('pcm', 'IFMO', {0: 'same'}, {-1: 'SET IFMO=0 FOR NON-FMO RUNS!'}),
    ('pcm', 'MODPAR', {0: 'same', -1: 'same'}, {}),
]
ROWS += [
    ('tescav', 'NTSALL', {}, {}),
    ('tescav', 'MTHALL', {}, {}),
    ('tescav', 'MTHAUT', {0: 'runs'}, {}),
    ('tescav', 'NTSFRZ', {}, {}),
    ('tescav', 'KEEPSM', {0: 'same'}, {}),
]
ROWS += [('cosmo', 'NSPA', {}, {0: 'VALUE OF NPPA NOT ALLOWED', -1: 'VALUE OF NPPA NOT ALLOWED'})]
# $SVP: the reader refuses every negative option with one line; 0 is an option of most.
SVP_BAD = 'ILLEGAL VALUE REQUESTED FOR SOME SVP PARAMETER'
ROWS += [('svp', k, {0: 'runs'}, {-1: SVP_BAD})
         for k in ('MTHSVP', 'IQORP', 'NSTAGE', 'IRENRM', 'ICVICK', 'IFRQUP', 'IONSTR', 'ICRD', 'IEX')]
ROWS += [('svp', k, {0: 'runs'}, {}) for k in ('IOPPRD', 'ISHAPE', 'NDRCAV', 'IRDRF', 'INTCAV', 'IROTGR', 'LINEQ',
                                               'IPNRF', 'NVLPL')]
ROWS += [('svp', k, {0: 'runs', -1: 'runs'}, {}) for k in ('IPRRF', 'IPNDN', 'IPRDN', 'IFPNCH')]
ROWS += [('svp', k, {}, {}) for k in ('ITRCAV', 'NPTLEB', 'NPTTHE', 'NPTPHI', 'ITRNGR')]
# $LOCAL: 0 is "none" for every count and list; the beta lists of a closed shell, the orbital lists
# of a count that is 0 and the lists of analyses not asked for are not read, so -1 there changes
# nothing either.
ROWS += [('local', 'NOUTA', {0: 'same'}, {}), ('local', 'MAXLOC', {}, {})]
ROWS += [('local', k, {0: 'same', -1: 'same'}, {})
         for k in ('NOUTB', 'MOOUTA(1)', 'MOOUTB(1)', 'NINA', 'NINB', 'MOINA(1)', 'MOINB(1)', 'IJMO(1)', 'MOIJ(1)',
                   'NMOIJ(1)', 'IPROT(1)', 'NOPATM(1)', 'KPOINT(1)', 'NODENS(1)', 'NDPFRQ', 'NPRDTL')]
ROWS += [
    ('transt', 'NFZC', {0: 'same'}, {}),
    ('transt', 'NUMVEC', {}, {}),
    ('transt', 'NUMCI', {}, {}),
    ('transt', 'NOCC', {}, {}),
    ('transt', 'IROOTS(1)', {}, {}),
    ('transt', 'RSTATE', {}, {}),
    ('transt', 'NSTATE(1)', {0: 'same', -1: 'same'}, {}),
    # With one orbital set and no MC-QDPT every block takes set 1 whatever IVEX says.
    ('transt', 'IVEX(1)', {0: 'same', -1: 'same'}, {}),
    ('transt', 'RECLEN', {0: 'same'}, {}),
    ('transt', 'NISFSO', {0: 'same'}, {}),
]
# Print levels, mode bits and switches the operator phases take as they stand.
ROWS += [('transt', k, {0: 'same', -1: 'same'}, {}) for k in ('PARMP', 'NOSYM', 'IPRHSO', 'MINMO', 'MODPAR', 'JZ',
                                                              'MCP2E', 'ONECNT', 'IREST', 'LVAL(1)', 'NFFBUF')]
ROWS += [('mcqdpt', k, {}, {}) for k in ('LENGTH', 'MAXCSF', 'MAXERI', 'MAXROW', 'MDI', 'MXBASE', 'MXTRFR',
                                          'NSTOP', 'MULT', 'NMOACT')]
ROWS += [
    ('mcqdpt', 'IFORB', {0: 'runs'}, {}),
    ('mcqdpt', 'IROT', {0: 'same', -1: 'runs'}, {}),
    ('mcqdpt', 'ISELCT', {0: 'same', -1: 'runs'}, {}),
    ('mcqdpt', 'ISTSYM', {}, {0: 'SPATIAL STATE SYMMETRY WAS NOT INPUT'}),
    ('mcqdpt', 'LPOUT', {0: 'same', -1: 'same'}, {}),
    # NSOLUT is raised to the CI states wanted; NEL is checked against the molecule's electrons.
    ('mcqdpt', 'NSOLUT', {0: 'same', -1: 'same'}, {}),
    ('mcqdpt', 'NEL', {}, {0: 'MOLECULAR CHARGE IS INCONSISTENT', -1: 'MOLECULAR CHARGE IS INCONSISTENT'}),
    # Fewer core orbitals leave more active electrons in the same active orbitals: another CAS.
    ('mcqdpt', 'NMODOC', {0: 'runs'}, {}),
    ('mcqdpt', 'NMOFZC', {0: 'runs'}, {}),
    ('mcqdpt', 'NMOFZV', {0: 'same'}, {}),
    ('mcqdpt', 'NSTATE', {-1: 'same'}, {}),
    ('mcqdpt', 'NOSYM', {0: 'same', -1: 'same'}, {}),
    ('mcqdpt', 'MAINCS(1)', {0: 'same'}, {}),
    ('mcqdpt', 'KSTATE(1)', {-1: 'same'}, {0: 'WSTATE CONTAINS NO WEIGHTS'}),
]
ROWS += [('gmcpt', k, {}, {}) for k in ('MAXBAS', 'MXITER', 'MDI', 'NSPACE', 'MSTART(1)',
                                         'NILOOP')]
GMC_UNEQUAL = 'Numbers of alpha and beta spin-orbitals are not equal'
GMC_COUNTS = 'Inconsistent orbital counts'
ROWS += [
    ('gmcpt', 'NMOFZC', {}, {0: GMC_UNEQUAL, -1: GMC_COUNTS}),
    ('gmcpt', 'NMODOC', {}, {0: GMC_UNEQUAL, -1: GMC_COUNTS}),
    ('gmcpt', 'NMOACT', {}, {0: 'Inconsistent active electron count', -1: 'nmoact =        -1'}),
    ('gmcpt', 'MAXE(1)', {}, {0: 'Error in diagonalization'}),
    ('gmcpt', 'LPOUT', {0: 'same', -1: 'same'}, {}),
    # A negative MULT or ISTSYM(1) is found from the parent determinants, or defaulted.
    ('gmcpt', 'MULT', {-1: 'same'}, {}),
    ('gmcpt', 'ISTSYM(1)', {-1: 'runs'}, {}),
    ('gmcpt', 'NMOFZV', {0: 'same'}, {}),
    ('gmcpt', 'NELACT', {-1: 'same'}, {0: '# of electrons < 1.'}),
    # The parent determinants and excitation level of the other reference types, and the holes
    # and particles of MRVX/MRXOS, are not read by an ORMAS reference.
    ('gmcpt', 'NPDET', {0: 'same', -1: 'same'}, {}),
    ('gmcpt', 'NEXCIT', {0: 'same', -1: 'same'}, {}),
    ('gmcpt', 'ISPINA', {0: 'same', -1: 'runs'}, {}),
    ('gmcpt', 'KSTATE(1)', {-1: 'same'}, {0: 'KSTATE SELECTS NO TARGET STATE'}),
    ('gmcpt', 'MOSPN(1)', {0: 'same'}, {-1: GMC_UNEQUAL}),
    ('gmcpt', 'IWGT', {0: 'same', -1: 'same'}, {}),
    ('gmcpt', 'NMOCOR', {-1: 'same'}, {0: GMC_COUNTS}),
    ('gmcpt', 'MINE(1)', {0: 'same'}, {}),
    ('gmcpt', 'NSOLUT', {0: 'same', -1: 'same'}, {}),
    ('gmcpt', 'MXHOLE(1)', {0: 'same'}, {}),
    ('gmcpt', 'MXPART(1)', {0: 'same'}, {}),
]

# Stops of 0 and -1 with a message of their own: (deck, keyword) -> {value: text}.
CI_SPACE = 'DOES NOT CORRECTLY SPECIFY THE CI SPACE'
TESCAV_BAD = 'PLEASE FIX THE ERROR(S) IN $TESCAV'
MQ_COUNTS = 'NEEDS NMOACT > 0 AND NMOFZC, NMODOC, NMOFZV NOT NEGATIVE'
PART_MESSAGES = {
    ('gci', 'NCORE'): {0: 'IS INCONSISTENT WITH $CONTRL', -1: CI_SPACE},
    ('gci', 'NACT'): {0: CI_SPACE, -1: CI_SPACE},
    ('gci', 'NELS'): {0: CI_SPACE, -1: CI_SPACE},
    ('tddft', 'NSTATE'): {0: 'IROOT MUST LIE BETWEEN 1 AND NSTATE=       0',
                          -1: 'IROOT MUST LIE BETWEEN 1 AND NSTATE=      -1'},
    ('tddft', 'IROOT'): {0: 'IROOT MUST LIE BETWEEN 1 AND NSTATE', -1: 'IROOT MUST LIE BETWEEN 1 AND NSTATE'},
    ('tddft', 'MAXVEC'): {0: 'MAXVEC MUST BE AT LEAST 1.', -1: 'MAXVEC MUST BE AT LEAST 1.'},
    ('tddft', 'ILENG'): {0: 'ILENG MUST BE AT LEAST 1.', -1: 'ILENG MUST BE AT LEAST 1.'},
    ('tddft', 'NRAD'): {0: 'ARE INSENSIBLY SMALL', -1: 'ARE INSENSIBLY SMALL'},
    ('tdhf', 'NFREQ'): {0: 'IN $TDHF: FREQ HOLDS 1 TO 10 PHOTON ENERGIES',
                        -1: 'IN $TDHF: FREQ HOLDS 1 TO 10 PHOTON ENERGIES'},
    ('tescav', 'NTSALL'): {0: 'NUMBERS IN INITS MUST BE 60, 240 OR 960', -1: 'NUMBERS IN INITS MUST BE 60, 240 OR 960'},
    ('tescav', 'MTHALL'): {0: 'NUMBERS IN METHOD MUST BE 1 OR 2 OR 3', -1: 'NUMBERS IN METHOD MUST BE 1 OR 2 OR 3'},
    ('tescav', 'MTHAUT'): {-1: TESCAV_BAD},
    ('tescav', 'NTSFRZ'): {0: TESCAV_BAD, -1: TESCAV_BAD},
    ('tescav', 'KEEPSM'): {-1: TESCAV_BAD},
    ('svp', 'ITRCAV'): {0: 'MAXIT EXCEEDED FINDING ISODENSITY CONTOUR', -1: SVP_BAD},
    ('svp', 'ITRNGR'): {0: 'IROTGR.EQ.2 IS INCONSISTENT WITH ITRNGR.NE.2', -1: SVP_BAD},
    ('local', 'NOUTA'): {-1: 'ERROR! NOUTA=    -1 IS OUTSIDE 0 TO THE'},
    ('transt', 'NFZC'): {-1: 'THESE MUST MATCH.'},
    ('transt', 'NUMVEC'): {0: 'NUMVEC CAN ONLY TAKE VALUES OF 1 OR 2',
                           # -1 reads the orbitals from the dictionary file, which this deck has not written.
                           -1: 'ATTEMPTING A BOGUS READ OF A DAF RECORD'},
    ('transt', 'NUMCI'): {0: 'REQUIRES A FREE FORMAT $DRT2'},
    ('transt', 'NOCC'): {0: 'CHECK THE NUMBER OF ACTIVE ORBITALS', -1: 'INDEPENDENT VECTORS FOUND'},
    ('mcqdpt', 'MULT'): {0: '$MCQDPT -MULT- DOES NOT MATCH $CONTRL', -1: '$MCQDPT -MULT- DOES NOT MATCH $CONTRL'},
    ('mcqdpt', 'NMOACT'): {0: MQ_COUNTS, -1: MQ_COUNTS},
    ('mcqdpt', 'NMODOC'): {-1: MQ_COUNTS},
    ('mcqdpt', 'NMOFZC'): {-1: MQ_COUNTS},
    ('mcqdpt', 'NMOFZV'): {-1: MQ_COUNTS},
    ('mcqdpt', 'IFORB'): {-1: '$MCQDPT -IFORB- MUST NOT BE NEGATIVE'},
    ('mcqdpt', 'NSTATE'): {0: '$MCQDPT -NSTATE- MUST LIE BETWEEN 1 AND 100'},
}
for k in ('IOPPRD', 'ISHAPE', 'NDRCAV', 'IRDRF', 'INTCAV', 'IROTGR', 'LINEQ', 'IPNRF', 'NVLPL'):
    PART_MESSAGES[('svp', k)] = {-1: SVP_BAD}
for k in ('NPTLEB', 'NPTTHE', 'NPTPHI'):
    PART_MESSAGES[('svp', k)] = {0: SVP_BAD, -1: SVP_BAD}
ROWS = [(d, k, legal, {**PART_MESSAGES.get((d, k), {}), **messages}) for d, k, legal, messages in ROWS]

# Values past these that once crashed or ended normally: deck, keyword, value, a text some line holds.
EXTRA = [
    ('eom', 'NSTATE(1)', '2147483647', 'CANNOT EXCEED 100'),
    ('eom', 'IROOT(1)', '2147483647', '$EOMINP IROOT(1)=2147483647 IS OUT OF RANGE'),
    ('eom', 'IROOT(1)', '1000', '$EOMINP IROOT(1)=1000 IS OUT OF RANGE'),
    ('ccsd', 'NCORE', '2147483647', '$CCINP NCORE=2147483647 IS OUT OF RANGE'),
    ('ccsd', 'NCORE', '5', 'THE NUMBER OF CORRELATED OCCUPIED ORBITALS=     0'),
    ('cidrt', 'NDOC', '2147483647', '$CIDRT NDOC=2147483647 IS OUT OF RANGE'),
    ('det', 'NSTGSS', '2147483647', 'EXCEEDS THE SIZE OF THE INITIAL'),
]

# Integers of the card groups, read with the card reader: deck, card text with # for the value,
# the field's name, legal values of 0 and -1, messages (for 0, -1 and the two huge values, which the
# card reader takes as 2147483647).
GCI = DECKS['gci'][0].replace('@', '')
TDHFX = (' $CONTRL SCFTYP=RHF RUNTYP=TDHFX UNITS=BOHR $END\n' + STO + ' $TDHFX\n ITERMAX #\n ALPHA 0.0\n $END\n' +
         WATER)
CARDS = [
    (GCI.replace('\n4 0\n', '\n# 0\n'), 'LSTSZE', {}, {0: 'STOPPING RUN NOW', -1: 'STOPPING RUN NOW',
                                                          'huge': 'ERROR READING SPACE FUNCTION     5'}),
    # Any ISYMO but 0 and 2 keeps every product.
    (GCI.replace('\n4 0\n', '\n4 #\n'), 'ISYMO', {0: 'runs', -1: 'runs'}, {'huge': 'runs'}),
    (GCI.replace('\n2 2 0 0\n', '\n2 2 # 0\n'), 'occupation', {0: 'runs'},
     {-1: 'ORBITAL OCCUPATION NOT CORRECT IN PRODUCT', 'huge': 'ORBITAL OCCUPATION NOT CORRECT IN PRODUCT'}),
    # ITERMAX 0 (or below) lets every response cycle run one iteration.
    (TDHFX, 'ITERMAX', {0: 'runs', -1: 'runs'}, {'huge': 'MEMORY REQUEST EXCEEDS AVAILABLE MEMORY'}),
    (TDHFX.replace('ITERMAX #', 'DIR #'), 'DIR', {}, {0: 'READPARAMETERS', -1: 'READPARAMETERS',
                                                    'huge': 'READPARAMETERS'}),
]

HUGE = ('2147483648', '1E30')
SIGNAL = re.compile(r'SIGSEGV|SIGBUS|SIGILL|SIGFPE|SIGABRT|trapped a|terminate called|Segmentation fault|'
                    r'AddressSanitizer|runtime error:|core dumped')
ABNORMAL = 'EXECUTION OF KORVID TERMINATED -ABNORMALLY-'
NORMAL = 'EXECUTION OF KORVID TERMINATED NORMALLY'


def run(root, build, name, text):
    """Runs one deck text on one process: (status, output)."""
    work = tempfile.mkdtemp(prefix='korvid-hostile-')
    try:
        with open(os.path.join(work, name + '.inp'), 'w') as f:
            f.write(text)
        env = dict(os.environ, KORVID_NO_BUILD='1', KORVID_BUILD=build, TMPDIR=work)
        env.pop('KORVID_SCRATCH', None)
        p = subprocess.run([os.path.join(root, 'korvid-run'), name + '.inp', '1'], cwd=work, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        return p.returncode, p.stdout.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired:
        return 'hung', ''
    finally:
        shutil.rmtree(work, ignore_errors=True)


def energy(out, label):
    """The number after the last line holding label, or None."""
    value = None
    for line in out.split('\n'):
        k = line.find(label)
        if k >= 0:
            m = re.search(r'[-+]?\d+\.\d+', line[k + len(label):])
            if m:
                value = float(m.group(0))
    return value


def printed(out, deck):
    """The output less the echo of the deck's cards."""
    cards = set(l.strip() for l in deck.split('\n') if l.strip())
    return [l for l in out.split('\n') if 'INPUT CARD>' not in l and l.strip() not in cards]


def judge(case, status, out, base_energy):
    """'' when the run did what the table says, else what went wrong."""
    deck_name, key, value, want, message, text = case
    if status == 'hung':
        return 'still running after 600 s'
    if SIGNAL.search(out):
        return 'a signal or exception: ' + SIGNAL.search(out).group(0)
    if want == 'stop':
        if status != 143:
            return 'status %s, expected 143' % status
        if ABNORMAL not in out:
            return 'no abnormal-end line'
        lines = printed(out, text)
        if not any(message in l for l in lines):
            return 'no line holding [%s]' % message
        return ''
    if status != 0 or NORMAL not in out:
        return 'status %s, expected a normal end' % status
    if want == 'same':
        label = DECKS[deck_name][1]
        e = energy(out, label)
        if e is None or base_energy is None or abs(e - base_energy) > 1e-8:
            return 'energy %s after [%s], the default gives %s' % (e, label, base_energy)
    return ''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('root')
    ap.add_argument('build')
    ap.add_argument('--jobs', type=int, default=8)
    ap.add_argument('--only', default='', help='only these base decks (comma-separated)')
    ap.add_argument('--keep', default='', help='folder for the outputs of failed cases')
    args = ap.parse_args()
    only = set(args.only.split(',')) if args.only else set(DECKS) | {'cards'}

    cases = []
    first_key = {}
    for deck_name, key, _, _ in ROWS:
        first_key.setdefault(deck_name, key)
    for deck_name in DECKS:
        if deck_name in only:
            text = DECKS[deck_name][0].replace('@', '')
            cases.append((deck_name, '(defaults)', '', 'runs', '', text))
    for deck_name, key, legal, messages in ROWS:
        if deck_name not in only:
            continue
        base = DECKS[deck_name][0]
        name = key.split('(')[0]
        for value in ('0', '-1') + (HUGE if first_key[deck_name] == key else HUGE[:1]):
            text = base.replace('@', '\n %s=%s' % (key, value))
            v = int(value) if value in ('0', '-1') else None
            if v is not None and v in legal:
                cases.append((deck_name, key, value, legal[v], '', text))
            elif v is not None:
                cases.append((deck_name, key, value, 'stop', messages.get(v, '%s=%s IS OUT OF RANGE' % (key, value)),
                              text))
            else:
                msg = 'THE VALUE OF INTEGER KEYWORD %s IS OUTSIDE -2147483648 TO 2147483647' % name
                cases.append((deck_name, key, value, 'stop', msg, text))

    if 'cards' in only:
        for text, field, legal, messages in CARDS:
            for value in ('0', '-1') + HUGE:
                v = int(value) if value in ('0', '-1') else 'huge'
                want = legal.get(v, messages.get(v, 'stop'))
                if want in ('runs', 'same'):
                    cases.append(('cards', field, value, want, '', text.replace('#', value)))
                else:
                    cases.append(('cards', field, value, 'stop', messages.get(v, field), text.replace('#', value)))
    for deck_name, key, value, message in EXTRA:
        if deck_name in only:
            cases.append((deck_name, key, value, 'stop', message, DECKS[deck_name][0].replace('@', '\n ' + key + '=' + value)))

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda c: run(args.root, args.build, 'h_' + c[0], c[5]), cases))
    base_energy = {}
    for case, (status, out) in zip(cases, results):
        if case[1] == '(defaults)':
            base_energy[case[0]] = energy(out, DECKS[case[0]][1])
    failed = 0
    for n, (case, (status, out)) in enumerate(zip(cases, results)):
        why = judge(case, status, out, base_energy.get(case[0]))
        if case[1] == '(defaults)' and not why and base_energy.get(case[0]) is None:
            why = 'no energy after [%s]' % DECKS[case[0]][1]
        tag = '%-10s %-11s %-11s' % (case[0], case[1], case[2])
        if why:
            failed += 1
            print('FAIL %s %s' % (tag, why))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                with open(os.path.join(args.keep, '%03d_%s_%s.out' % (n, case[0], re.sub(r'\W', '', case[1]))),
                          'w') as f:
                    f.write(case[5] + '\n' + '-' * 72 + '\n' + out)
        else:
            print('ok   %s' % tag)
    print('%d passed, %d failed' % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
