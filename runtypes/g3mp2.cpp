// RUNTYP=G3MP2. HF (or B3LYP) geometry and frequencies, the all-electron MP2 geometry (HF-based
// variant), frozen-core CCSD(T) and MP2 in 6-31G(d), then the swap to the large basis for the
// frozen-core MP2 that gives the basis correction; the empirical higher-level correction and the
// scaled zero-point energy complete the energy at 0 K.
#include <cmath>
#include <string>
#include <vector>

#include "cc/ccrec.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/g3stage.h"
#include "core/records/hssctl.h"
#include "core/records/molecule.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "derivatives/hessian.h"
#include "dft/dft.h"
#include "input/contrl.h"
#include "input/input.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "input/symmetry.h"
#include "pxj/pxj.h"
#include "runtypes/g3mp2.h"
#include "scf/off_forms.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

void stage_header(const char* title) {
    if (master()) fwrite(6, "(/,5X,50(1H-),/,5X,5(1H-),5X,A,/,5X,50(1H-))", std::string(title));
}

// The nuclear charges are held as reals, so the value is rounded to the nearest integer rather
// than cut: 7.9999999 gives 8, not 7. The index is 1-based, like the other atom loops here.
int atomic_number(int i) { return int(std::lround(INFOA.zan[size_t(i)])); }

// The input readers are reached through function pointers, and a null one stops the run with its
// group named instead of being called. The calls sit just before the step that needs the options,
// so the level and stage set by the caller are already in place when the reader runs.
void run_reader(void (*reader)(), const char* what) {
    if (!reader) {
        if (master()) fwrite(6, "(1X,'G3(MP2): THE ',A,' READER IS NOT CONNECTED')", std::string(what));
        abrt();
    }
    reader();
}

// The thermochemistry record is filled on the master by the vibrational analysis.
void share_thermochemistry() {
    // The root is process 0 and the call is skipped in a serial run. Each process later builds the
    // molecular energies from this record itself, so without the broadcast their values would
    // differ from the master's.
    if (PAR.nproc > 1) pxj_bcast(2640, 'F', CXTHRM.v.data(), int64_t(CXTHRM.v.size()), 0);
}

// Takes the run from a density functional back to plain Hartree-Fock. Setting the type to NONE is
// not enough: the grid switch, the functional weights and the links read by the SCF each hold
// their own copy of the choice. The exchange fraction is first cleared with the other weights and
// then set to 1, so that order has to stay.
void leave_dft() {
    WFNOPT.dfttyp = Word8("NONE");
    DFGRID.gridon = 0;
    DFTPAR.gfkind = DFTPAR.xlwgt = 0;
    DFTPAR.hfxfrc = DFTPAR.wb88 = DFTPAR.wdkx = DFTPAR.wcama = DFTPAR.wcamb = DFTPAR.wwig = DFTPAR.wws = 0;
    DFTPAR.wwexp = DFTPAR.wvwn = DFTPAR.wpwlc = DFTPAR.wlyp = 0;
    DFTPAR.wrsv.fill(0);
    // What the SCF sees of a run without a functional: full exact exchange, no grid.
    DFTPAR.hfxfrc = 1.0;
    SCFLINKS.hfscale = 1.0;
    SCFLINKS.dft = 0;
    SCFLINKS.lrc = 0;
}

}  // namespace

// Counts the doubly occupied orbitals left out of the correlation, by row of the periodic table.
// Carbon (6) gives 1, the 1s pair; chlorine (17) gives 5, for 1s, 2s and 2p. The d and f shells
// join the core only once they are filled and the p block begins or the next series starts: zinc
// (30) still gives 9, gallium (31) gives 14.
int g3_core_pairs(int z) {
    if (z <= 2) return 0;
    if (z <= 10) return 1;
    if (z <= 18) return 5;
    if (z <= 30) return 9;
    if (z <= 36) return 14;
    if (z <= 48) return 18;
    if (z <= 54) return 23;
    if (z <= 70) return 27;
    if (z <= 80) return 34;
    if (z <= 86) return 39;
    if (z <= 102) return 43;
    return 50;
}

// Parameter a multiplies the valence beta electrons and b the excess of alpha over beta, both in
// hartree. Atoms and molecules have separate sets, and so do the two geometry variants, so the
// pair must match the flags used for the rest of the energy.
G3Hlc g3_hlc_parameters(bool atom, bool b3lyp) {
    if (atom) return b3lyp ? G3Hlc{0.009749, 0.002134} : G3Hlc{0.009155, 0.001947};
    return b3lyp ? G3Hlc{0.009676, 0.004907} : G3Hlc{0.00917, 0.004455};
}

// Must be called after basiss has made its selection and with the stage already set, because the
// spherical-harmonic switch below tests it. The old dictionary file is deleted here, so whatever
// is still wanted from the small-basis run has to be in memory by then.
void resetb() {
    // These two are held in locals across the closing and reopening of the dictionary file and
    // written back afterwards, so the setup that follows starts from the molecule's own symmetry.
    const Word8 group = SYMMOL.group;
    const int32_t nt = SYMTRY.nt;
    closda("DELETE");
    openda(0);
    RESTAR.irest = 0;
    RUNOPT.nevals = 0;
    SYMMOL.group = group;
    SYMTRY.nt = nt;
    INFOA.ne += INFOA.ich;

    // The reopened dictionary file starts without the records of the earlier run, so the energies
    // (record 2) and the coordinates (record 1) are written again. The energy record is zero apart
    // from the nuclear repulsion in its first word.
    std::vector<double> e(NREC2, 0.0);
    e[0] = DRIVER_STEPS.enuc();
    dawrit(IOFILE.idaf, IOFILE.dir(), e.data(), NREC2, 2, 0);
    std::vector<double> c(3 * size_t(INFOA.nat));
    // The atom table is 1-based and the record is packed from 0, three words an atom: the x of
    // atom 2 goes to word 3.
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) c[3 * size_t(i - 1) + k] = INFOA.c[size_t(i)][size_t(k)];
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), 3 * INFOA.nat, 1, 0);

    // The integral options are read for the new basis: the label size of the integral file (one
    // word for up to 255 functions, two beyond) and the PK limit follow its function count, and a
    // swap that takes the molecule past 255 functions would otherwise pack its labels into bytes.
    chgbas();
    run_reader(INPUT_READERS.intin, "$INTGRL");
    setlab(1, nullptr);
    RELWFN.nbfs = INFOA.num;
    spdtr();
    rams(&MASSES.zmass[1], 0);
    // This coordinate code forces C1 here, and the same test further down skips symorb, so the two
    // conditions must be changed together.
    if (CTLOPT.coordcod == 4) {
        SYMMOL.group = Word8("C1");
        SYMTRY.nt = 1;
    }
    // RHF puts the electrons in pairs, so unequal alpha and beta counts cannot be run and the job
    // stops before any integral is computed.
    if (INFOA.na != INFOA.nb && WFNOPT.scftyp == "RHF") {
        if (master())
            fwrite(6,
                   "(/,1X,'AN ODD NUMBER OF ELECTRONS IS IMPOSSIBLE WITH RHF.',/,1X,'THIS RUN HAS',I4,' ALPHA AND',I4,"
                   "' BETA ELECTRONS.',/,1X,'PLEASE REVIEW YOUR SCFTYP,MULT,ICHARG INPUT VALUES,',/,1X,'AND CHECK THE "
                   "NUMBER OF ATOMS GENERATED IN $DATA')",
                   INFOA.na, INFOA.nb);
        abrt();
    }
    RESTAR.irest = 0;
    // Offsets of a packed lower triangle: element (i,j) with i >= j lies at ia[i] + j. For example
    // ia[4] is 6, so (4,2) is element 8. The largest entry, 8192*8191/2 = 33550336, still fits a
    // 32-bit integer.
    for (int i = 1; i <= 8192; ++i) IJPAIR.ia[size_t(i)] = i * (i - 1) / 2;
    // Spherical harmonics are switched on for the large-basis stage, ahead of symorb, so the
    // orbitals are set up with the switch already in force.
    if (RUNOPT.runtyp == "G3MP2" && G3STAGE.stage == 2) CTLOPT.ispher = 1;
    if (CTLOPT.coordcod != 4) symorb();
    if (master()) fwrite(6, "(/,1X,'..... DONE SETTING UP THE RUN .....')");
    timit(1);
}

// Runs the component calculations in a fixed order, each changing the shared option records for
// the next: geometry and frequencies, the MP2 geometry in the HF variant, CCSD(T) in the small
// basis, then MP2 in the large one. The energies are copied into locals as soon as each step ends,
// since the next step overwrites the records they come from.
void g3mp2x() {
    if (master())
        fwrite(6, "(/,5X,50(1H=),/,5X,10(1H-),5X,'G3(MP2) CALCULATIONS',5X,10(1H-),/,5X,50(1H=))");
    // Past this test alpha and beta counts are equal, so the second term of the higher-level
    // correction vanishes.
    if (INFOA.mul != 1) {
        if (master()) {
            fwrite(6, "(1X,A,A)", "***** ERROR:  G3(MP2) NOT IMPLEMENTED FOR OPEN-", "SHELLS ******");
            fwrite(6, "(1X)");
            fwrite(6, "(1X,'PLEASE WAIT FOR UCCSD(T)')");
        }
        abrt();
    }
    const int nat = INFOA.nat;
    const bool atom = nat == 1;
    // An atom whose spin-orbit cell holds no value would get a G3(MP2) energy without its
    // correction: refused before any work is done.
    double eso = 0;
    if (atom && !g3spnorb(atomic_number(1), INFOA.ich, eso)) {
        if (master())
            fwrite(6,
                   "(/,1X,'***** ERROR:  NO SPIN-ORBIT CORRECTION IS STORED FOR ATOM Z=',I3,' WITH CHARGE',I3,' *****')",
                   atomic_number(1), INFOA.ich);
        abrt();
    }

    // The level and the stage are set before basiss, which is called once per stage: stage 1 is
    // the 6-31G(d) part and stage 2 the large basis.
    WFNOPT.mplevl = 0;
    G3STAGE.stage = 1;
    G3STAGE.hessian = 1;
    RESTAR.irest = 0;
    stage_header("G3(MP2) HF OPTIMIZATION AND HESSIAN");
    basiss();
    // Noted before leave_dft can set the type to NONE. The flag later picks the correction
    // parameters, the zero-point scale and the printed labels.
    const bool b3lyp = !(WFNOPT.dfttyp == "NONE");

    double emp2 = 0;
    if (atom) {
        // The density functional only shapes a molecule's geometry and frequencies.
        if (b3lyp) leave_dft();
        // An atom has no geometry to search, so a single energy takes the place of the
        // optimisation.
        G3STAGE.stage = 1;
        WFNOPT.mplevl = 2;
        G3STAGE.hessian = 2;
        stage_header("G3(MP2) MP2 OPTIMIZATION");
        run_reader(INPUT_READERS.mp2inp, "$MP2");
        DRIVER_STEPS.energx();
        emp2 = ENRGMP.empt2;
    } else {
        // The search flag is raised only around the call to sigx and lowered straight after, so
        // the single energies that follow do not run with it set.
        G3STAGE.search = 1;
        DRIVER_STEPS.sigx(0);
        G3STAGE.search = 0;
        // The Hessian requests are dropped after the first search: the zero-point and thermal
        // terms come from this HF or B3LYP level, and the MP2 search needs only a geometry.
        HSSCTL.hssend = 0;
        HSSCTL.ihess = 0;
        share_thermochemistry();
        if (!b3lyp) {
            RESTAR.irest = 0;
            G3STAGE.stage = 1;
            WFNOPT.mplevl = 2;
            G3STAGE.hessian = 2;
            stage_header("G3(MP2) MP2 OPTIMIZATION");
            G3STAGE.search = 1;
            run_reader(INPUT_READERS.mp2inp, "$MP2");
            DRIVER_STEPS.sigx(0);
            G3STAGE.search = 0;
            emp2 = ENRGMP.empt2;
        } else {
            // The B3LYP geometry is kept as it stands, with no MP2 search. The functional must be
            // gone before the coupled-cluster step, which needs a Hartree-Fock reference.
            leave_dft();
            RESTAR.irest = 0;
            RUNOPT.nevals = 0;
            G3STAGE.hessian = 2;
        }
    }
    (void)emp2;

    stage_header("G3(MP2) CCSD(T)/6-31G(D)");
    RESTAR.irest = 0;
    RUNOPT.nevals = 0;
    WFNOPT.mplevl = 0;
    WFNOPT.cctyp = Word8("CCSD(T)");
    run_reader(INPUT_READERS.ccinp, "$CCINP");
    DRIVER_STEPS.energx();
    // One coupled-cluster run supplies both small-basis energies. They share the reference energy
    // and the frozen core, so their difference is purely one of correlation treatment.
    const double eref = ENRGYS.w[7];
    const double eccsdt = eref + CCENGY.ecorr;
    const double emp2_small = eref + CCENGY.embpt2;

    // Stage and level come first, then basiss, which settles the basis name printed below, then
    // resetb, which puts that basis in force.
    G3STAGE.stage = 2;
    WFNOPT.mplevl = 2;
    basiss();
    if (master())
        fwrite(6, "(/,1X,30(1H-),/,1X,'SWAPPING BASIS SET TO ',A8,/,1X,30(1H-))", G3STAGE.altbas.str());
    resetb();

    RESTAR.irest = 0;
    RUNOPT.nevals = 0;
    // Coupled cluster is switched off so that the large basis is used for MP2 alone.
    WFNOPT.cctyp = Word8("NONE");
    stage_header("G3(MP2) MP2/G3MP2LARGE");
    run_reader(INPUT_READERS.mp2inp, "$MP2");
    DRIVER_STEPS.energx();
    const double emp2_large = ENRGMP.empt2;

    int core = 0;
    for (int i = 1; i <= nat; ++i) core += g3_core_pairs(atomic_number(i));
    // The core is taken off both spins alike. Water has 5 alpha and 5 beta electrons and one core
    // pair, which leaves 4 and 4; in the HF variant the correction is then -0.00917 * 4 = -0.03668
    // hartree.
    const int na = INFOA.na - core, nb = INFOA.nb - core;
    const G3Hlc p = g3_hlc_parameters(atom, b3lyp);
    const double hlc = -p.a * nb - p.b * (na - nb);

    const double basis = emp2_large - emp2_small;
    const double scale = b3lyp ? 0.96 : 0.8929;
    double zpe0 = 0, te = 0, th = 0, tg = 0, e0 = 0, e298 = 0, h = 0, g = 0;
    if (atom) {
        te = G3_ATOM_ENERGY_298;
        th = G3_ATOM_ENTHALPY;
        // No vibrational analysis for an atom: its free energy comes from the translations alone.
        tg = g3_atom_free_energy(MASSES.zmass[1]);
        // The spin-orbit term enters for atoms only; the thermal terms are added to the 0 K energy
        // directly, as there is no zero-point energy to take out.
        e0 = eccsdt + basis + hlc + eso;
        e298 = e0 + te;
        h = e0 + th;
        g = e0 + tg;
    } else {
        // The zero-point energy is used as stored, while the three thermal terms are converted
        // from kcal/mol to hartree.
        zpe0 = CXTHRM.v[12];
        te = G3_KCAL_HARTREE * CXTHRM.v[9];
        th = G3_KCAL_HARTREE * CXTHRM.v[10];
        tg = G3_KCAL_HARTREE * CXTHRM.v[11];
        e0 = eccsdt + basis + scale * zpe0 + hlc;
        // The thermal terms contain the unscaled zero-point energy, and e0 already holds the
        // scaled one, so the unscaled value is subtracted to avoid counting it twice. With a
        // thermal energy of 0.023 and a zero-point energy of 0.020, e298 lies 0.003 above e0.
        e298 = e0 + te - zpe0;
        h = e0 + th - zpe0;
        g = e0 + tg - zpe0;
    }

    if (master()) {
        fwrite(6, "(/,4X,64(1H-),/,4X,A)",
               std::string(b3lyp ? "DETAILS OF G3(MP2)//B3LYP CALCULATIONS" : "DETAILS OF G3(MP2) CALCULATIONS"));
        fwrite(6,
               "(4X,64(1H-),/,4X,'E(G3(MP2))@0K   = E(CCSD(T))   + DE(BASIS)   + ','ZPE(SCALED) + HLC',/,4X,"
               "'E(G3(MP2))@298K = E(G3(MP2))@0K + (E(THERMAL) - ZPE)',/,4X,'H(G3(MP2))      = E(G3(MP2))@298K + KT',"
               "/,4X,'G(G3(MP2))      = H(G3(MP2)) - TDS',/,/,8X,'E(CCSD(T))      = CCSD(T)/6-31G(D)//MP2/6-31G(D) ',"
               "'FROZEN CORE',/,8X,'DE(BASIS)       = E(MP2/G3MP2LARGE) - ','E(MP2/6-31G(D)) FROZEN CORE',/,8X,"
               "'GEOMETRY MP2/6-31G(D) CORE CORRELATION INCLUDED')");
        if (b3lyp)
            fwrite(6,
                   "(8X,'ZPE AND OTHER THERMAL CALCULATIONS AT',' B3LYP/6-31G(D)',/,8X,'HLCS USED ARE:  A = ',F8.6,"
                   "'     B = ',F8.6,' HARTREE')",
                   p.a, p.b);
        else
            fwrite(6,
                   "(8X,'ZPE AND OTHER THERMAL CALCULATIONS AT HF/6-31G(D)',/,8X,'HLCS USED ARE:  A = ',F8.6,'     B "
                   "= ',F8.6,' HARTREE')",
                   p.a, p.b);
        if (atom)
            fwrite(6, "(8X,'THE FREE ENERGY OF AN ATOM HOLDS ITS TRANSLATIONAL TERMS ONLY')");
        fwrite(6, "(/,4X,64(1H-),/,4X,'SUMMARY OF G3(MP2) CALCULATIONS',/,4X,64(1H-))");
        const auto row = [](const char* a, double x, const char* b, double y) {
            fwrite(6, "(4X,A,F13.6,4X,A,F13.6)", std::string(a), x, std::string(b), y);
        };
        row("MP2/6-31G(D)    =", emp2_small, "CCSD(T)/6-31G(D) =", eccsdt);
        row("MP2/G3MP2LARGE  =", emp2_large, b3lyp ? "BASIS CONTRIBUT. =" : "BASIS CONTRIBUT  =", basis);
        row(b3lyp ? "ZPE B3LYP/6-31GD=" : "ZPE(HF/6-31G(D))=", zpe0, "ZPE SCALE FACTOR =", scale);
        row("HLC             =", hlc, "FREE ENERGY      =", tg);
        row("THERMAL ENERGY  =", te, "THERMAL ENTHALPY =", th);
        row("E(G3(MP2)) @ 0K =", e0, "E(G3(MP2)) @298K =", e298);
        row("H(G3(MP2))      =", h, "G(G3(MP2))       =", g);
        fwrite(6, "(4X,64(1H-))");
    }

    if (!atom) {
        std::vector<int> z(static_cast<size_t>(nat));
        for (int i = 1; i <= nat; ++i) z[size_t(i - 1)] = atomic_number(i);
        double hf0 = 0, hf298 = 0;
        // Called by each process, though only the master prints. A nonzero result is the atomic
        // number of an element without reference data; the two heats then keep their zeros and are
        // not printed.
        const int missing = heats(z.data(), nat, e0, h, hf0, hf298);
        if (master()) {
            if (missing != 0) {
                Word8 names[107];
                // The table is indexed by atomic number, which is why the value returned by heats
                // can be used as the subscript.
                setlab(3, names);
                fwrite(6,
                       "(/,1X,'NO HEATS OF FORMATION: THERE ARE NO G3(MP2) ATOMIC REFERENCE DATA FOR ',A,' (Z=',I3,"
                       "')')",
                       names[missing].trimmed(), missing);
            } else {
                fwrite(6, "(/,4X,64(1H-))");
                fwrite(6, "(4X,'HEAT OF FORMATION   (0K): ',F10.2,' KCAL/MOL')", hf0);
                fwrite(6, "(4X,'HEAT OF FORMATION (298K): ',F10.2,' KCAL/MOL')", hf298);
                fwrite(6, "(4X,64(1H-))");
                fwrite(6, "(4X,'ATOMIC HEATS OF FORMATION FROM THE NIST-JANAF',/,4X,'THERMOCHEMICAL TABLES')");
            }
        }
    }
    timit(1);
}

}  // namespace korvid
