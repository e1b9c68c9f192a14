/*
 * Sets up a run from the input deck: control options first, then memory and the dictionary file,
 * the basis and molecule, and the groups that the chosen methods need. Results pass between the
 * steps through shared records such as WFNOPT, RUNOPT, CTLOPT and INFOA, so a step may rely only
 * on what earlier ones have filled. Many readers are function pointers in INPUT_READERS, tested
 * before use, often with a fallback routine for a reader that is not connected. Once the options
 * are known, start checks their combinations and stops the run on those that are not programmed.
 * The closing steps prepare the internal coordinates, the triangular index table and the symmetry
 * matrices.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/records/efp.h"
#include "core/records/intcoord.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/mcp_steps.h"
#include "core/neo_steps.h"
#include "core/records/mcscf.h"
#include "core/records/mp2par.h"
#include "core/records/qmmm.h"
#include "core/records/svp.h"
#include "core/records/zrfpar.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/elginp.h"
#include "input/efield.h"
#include "input/groups.h"
#include "input/masses.h"
#include "input/input.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "input/relwfn.h"
#include "input/symmetry.h"
#include "input/system.h"
#include "input/zmat.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The smallest principal moment of inertia about the centre of mass (amu bohr^2).
double smallest_moment_of_inertia() {
    const int n = INFOA.nat;
    double total = 0, s[3] = {0, 0, 0};
    for (int i = 1; i <= n; ++i) {
        total += MASSES.zmass[size_t(i)];
        for (int k = 0; k < 3; ++k) s[k] += MASSES.zmass[size_t(i)] * INFOA.c[size_t(i)][size_t(k)];
    }
    double t[6] = {};  // xx, xy, yy, xz, yz, zz
    for (int i = 1; i <= n; ++i) {
        double x[3];
        // With a total mass of zero the centre cannot be formed, so the coordinates are taken
        // about the origin.
        for (int k = 0; k < 3; ++k) x[k] = INFOA.c[size_t(i)][size_t(k)] - (total != 0 ? s[k] / total : 0.0);
        const double m = MASSES.zmass[size_t(i)];
        // Unit masses at z = 1 and z = -1 give 2 for xx and yy and 0 for zz, so a molecule on a
        // line has a smallest moment of zero whatever its direction.
        t[0] += m * (x[1] * x[1] + x[2] * x[2]);
        t[1] -= m * x[0] * x[1];
        t[2] += m * (x[0] * x[0] + x[2] * x[2]);
        t[3] -= m * x[0] * x[2];
        t[4] -= m * x[1] * x[2];
        t[5] += m * (x[0] * x[0] + x[1] * x[1]);
    }
    double wrk[24], vec[9], eig[3];
    int iwrk[3], ierr = 0;
    gldiag(3, 3, 3, t, wrk, eig, vec, ierr, iwrk);
    if (ierr != 0) abrt();
    // Taking the minimum of all three avoids relying on the order in which the eigenvalues come
    // back.
    return std::min({eig[0], eig[1], eig[2]});
}

}  // namespace

// Declared ahead of its definition, and outside the unnamed namespace, because gradient_checks
// calls it further up than it is defined.
void print_master(std::string_view format);

namespace {

bool master() { return PAR.maswrk != 0; }

// Counts the correlation methods chosen, so that start can refuse more than one. G3MP2 counts as
// none and therefore passes that test whatever else is set. DFTTYP set together with MPLEVL=2
// gives 2.
int correlation_count() {
    if (RUNOPT.runtyp == "G3MP2") return 0;
    int n = 0;
    if (!(WFNOPT.dfttyp == "NONE")) ++n;
    if (!(WFNOPT.vbtyp == "NONE")) ++n;
    if (!(WFNOPT.cityp == "NONE")) ++n;
    if (!(WFNOPT.cctyp == "NONE")) ++n;
    if (WFNOPT.mplevl > 0) ++n;
    return n;
}

// Only the master prints, but every process that gets here calls abrt.
void stop_with(std::string_view format) {
    if (master()) fwrite(6, format);
    abrt();
}

void print_summaries(int64_t memory, int32_t mempxj) {
    if (!master()) return;
    fwrite(6,
           "(/,5X,'$CONTRL OPTIONS',/,5X,15(1H-),/,1X,'SCFTYP=',A8,5X,'RUNTYP=',A8,5X,'EXETYP=',A8,/,1X,'MPLEVL=',I8,"
           "5X,'CITYP =',A8,5X,'CCTYP =',A8,5X,'VBTYP =',A8,/,1X,'DFTTYP=',A8,5X,'TDDFT =',A8,/,1X,'MULT  =',I8,5X,"
           "'ICHARG=',I8,5X,'NZVAR =',I8,5X,'COORD =',A8,/,1X,'PP    =',A8,5X,'RELWFN=',A8,5X,'LOCAL =',A8,5X,"
           "'NUMGRD=',L8,/,1X,'ISPHER=',I8,5X,'NOSYM =',I8,5X,'MAXIT =',I8,5X,'UNITS =',A8,/,1X,'MIRVEN=',L8,5X,"
           "'PLOVAK=',L8,5X,'AIMPAC=',L8,5X,'FRIEND=',A8,/,1X,'NPRINT=',I8,5X,'IREST =',I8,5X,'GEOM  =',A8,/,1X,"
           "'NORMF =',I8,5X,'NORMP =',I8,5X,'ITOL  =',I8,5X,'ICUT  =',I8,/,1X,'INTTYP=',A8,5X,'GRDTYP=',A8,5X,"
           "'QMTTOL=',1P,E8.1,0P)",
           WFNOPT.scftyp.str(), RUNOPT.runtyp.str(), RUNOPT.exetyp.str(), WFNOPT.mplevl, WFNOPT.cityp.str(),
           WFNOPT.cctyp.str(), WFNOPT.vbtyp.str(), WFNOPT.dfttyp.str(), WFNOPT.tddft.str(), INFOA.mul, INFOA.ich,
           CTLOPT.nzvar, CTLOPT.coord.str(), CTLOPT.ecp.str(), CTLOPT.relwfn.str(), CTLOPT.local.str(),
           CTLOPT.numgrd != 0, CTLOPT.ispher, CTLOPT.nosym, CTLOPT.maxit, CTLOPT.units.str(), INTRFC.mirven != 0,
           INTRFC.plovak != 0, INTRFC.aimpac != 0, INTRFC.frnd.str(), OUTPUT.nprint, RESTAR.irest, CTLOPT.geom.str(),
           OUTPUT.normf, OUTPUT.normp, OUTPUT.itol, OUTPUT.icut, CTLOPT.inttyp.str(), CTLOPT.grdtyp.str(),
           CTLOPT.qmttol);
    if (CTLOPT.noso == 1) lwrite(6, "UNDOCUMENTED OPTION -NOSO- SELECTED");
    // Keeps the division below from dividing by zero when no process count is set.
    int64_t nproc = PAR.nproc > 0 ? PAR.nproc : 1;
    // The product is formed in 64 bits, as 3000 million words would overflow 32. MEMPXJ=100 on 8
    // processes gives 12500000 words each; a remainder is dropped.
    int64_t per = int64_t(mempxj) * 1000000 / nproc;
    fwrite(6,
           "(/,5X,'$SYSTEM OPTIONS',/,5X,15(1H-),/,1X,' REPLICATED MEMORY=',I12,' WORDS (ON EVERY NODE).',/,1X,"
           "'DISTRIBUTED MEMPXJ=',I12,' MILLION WORDS IN AGGREGATE,',/,1X,'MEMPXJ DISTRIBUTED OVER',I4,' PROCESSORS "
           "IS',I12,' WORDS/PROCESSOR.',/,1X,'TOTAL MEMORY REQUESTED ON EACH PROCESSOR=',I12,' WORDS.',/,1X,'TIMLIM=',"
           "F15.2,' MINUTES, OR ',F8.2,' DAYS.',/,1X,'PARALL=',L2,'  BALTYP=',A8,'  KDIAG=',I5,'  COREFL=',L2)",
           memory, mempxj, nproc, per, memory + per, RESTAR.timlim / 60, RESTAR.timlim / 86400, PAR.parall != 0,
           Word8(PAR.ibtyp == 1 ? "NXTVAL" : "LOOP").str(), MACHSW.kdiag, MACHSW.corefl != 0);
}

// Methods without analytic gradients, for a run that needs them; returns how many.
int gradient_checks() {
    // The checks do not stop at the first failure, so the user sees each reason in one run. The
    // caller decides whether a nonzero count ends the run.
    int n = 0;
    const Word8& scf = WFNOPT.scftyp;
    if (!(WFNOPT.cctyp == "NONE")) {
        print_master("(/,1X,'CCTYP HAS NO ANALYTIC NUCLEAR GRADIENT PROGRAMMED.')");
        ++n;
    }
    // ROHF passes only with the ZAPT form of MP2; RHF and UHF pass without a further condition.
    if (WFNOPT.mplevl == 2 && !(scf == "RHF" || scf == "UHF" || (scf == "ROHF" && MP2PAR.ospt == "ZAPT"))) {
        print_master(
            "(/,1X,'MPLEVL=2 HAS ANALYTIC NUCLEAR GRADIENTS ONLY FOR',' THE FOLLOWING CASES:',/,1X,'SCFTYP=RHF, "
            "SCFTYP=UHF, OR SCFTYP=ROHF OSPT=ZAPT.')");
        ++n;
    }
    const Word8& ci = WFNOPT.cityp;
    if (!(ci == "NONE")) {
        if (!(scf == "RHF" && (ci == "GUGA" || ci == "CIS"))) {
            print_master(
                "(/,1X,'CITYP HAS NO ANALYTIC NUCLEAR GRADIENT PROGRAMMED,',/,1X,'EXCEPT FOR SCFTYP=RHF WITH "
                "CITYP=GUGA OR CITYP=CIS.')");
            ++n;
        } else if (!(ci == "CIS") && PAR.nproc > 1) {
            // Only GUGA can arrive here, since the test above has turned away everything but GUGA
            // and CIS with RHF. It is accepted on one process and counted as a failure on more.
            print_master("(/,1X,'ONLY THE GRADIENTS FOR CITYP=CIS RUN IN PARALLEL.')");
            ++n;
        }
    }
    if (!(WFNOPT.vbtyp == "NONE")) {
        print_master("(/,1X,'VALENCE BOND COMPUTATION HAS NO ANALYTIC GRADIENT.')");
        ++n;
    }
    if (SVPOPT.isvp != 0) {
        print_master("(/,1X,'SVP SOLVATION MODEL HAS NO ANALYTIC GRADIENT.')");
        ++n;
    }
    return n;
}

}  // namespace

void print_master(std::string_view format) {
    if (PAR.maswrk) fwrite(6, format);
}

namespace {

// This process's block of the effective fragments: the quotient of fragments by processes
// each, the last (fragments modulo processes) processes one more.
void share_fragments() {
    const int32_t nproc = PAR.nproc, nfrag = FRGINF.nfrag;
    if (PAR.goparr() && nproc > 1024) {
        if (master()) lwrite(6, "ERROR IN PARALLEL EFP, MXCPUEFP,NPROC=", 1024, nproc);
        abrt();
    }
    const int32_t q = nfrag / nproc, r = nfrag % nproc, me = PAR.me;
    // The larger blocks belong to the last r processes, so extra counts those of them that come
    // before this one. Ten fragments on 4 processes give q = 2 and r = 2: the blocks are 1-2, 3-4,
    // 5-7 and 8-10, and process 3 has extra = 1 and starts at 3 * 2 + 1 + 1 = 8.
    const int32_t extra = std::max(0, me - (nproc - r));
    EFPAR.count = q + (me >= nproc - r ? 1 : 0);
    EFPAR.first = me * q + extra + 1;
    // A process without fragments gets last = first - 1, so a loop from first to last does
    // nothing.
    EFPAR.last = EFPAR.first + EFPAR.count - 1;
}

// A QM/MM run: the checks of its options, then the molecular-mechanics model and its links.
void qmmm_start(bool fmo) {
    // The option checks come before the model is set up, so a refused run never reaches
    // qmmm_setup. The coordinate rules here apply to ordinary runs only, while a fragment run has
    // its own test for IMOMM.
    const Word8& coord = CTLOPT.coord;
    if (!fmo && RUNOPT.runtyp == "OPTIMIZE" && !(coord == "FELDOR") && !(coord == "UNIQUE"))
    {
        if (master())
            fwrite(6, "(/,1X,'ERROR: COORD=',A8,' WAS CHOSEN',/,1X,'USE ONLY COORD=FELDOR OR COORD=UNIQUE FOR QMMM',' "
                      "OPTIMIZATIONS',/)",
                   coord);
        abrt();
    }
    if (!fmo && CTLOPT.nzvar <= 0)
        stop_with("(/,1X,'ERROR: CURRENT QMMM IMPLEMENTATION REQUIRES DLC',' COORDINATES (SEE $ZMAT)',/)");
    // A fragment run has no internal coordinates (their set-up skips fragment runs), and IMOMM
    // moves its frontier atoms and gradients through them.
    if (fmo && QMMM1.imomm != 0)
        stop_with("(/,1X,'ERROR: IMOMM LINKS IN AN FMO RUN ARE NOT PART OF KORVID:',/,1X,'IMOMM WORKS IN THE "
                  "PRIMITIVE INTERNAL COORDINATES OF DELOCALISED ONES,',/,1X,'WHICH A FRAGMENT RUN DOES NOT SET "
                  "UP. USE SIMOMM=.TRUE. IN $LINK.',/)");
    // The run types whose energy and gradient evaluations take in the MM environment; any other
    // would report the QM molecule alone as the coupled system.
    const Word8& rt = RUNOPT.runtyp;
    // A fragment run is allowed the first three run types only; saddle points, reaction paths and
    // Hessians need an ordinary QM/MM run.
    const bool coupled = fmo ? rt == "ENERGY" || rt == "GRADIENT" || rt == "OPTIMIZE"
                             : rt == "ENERGY" || rt == "GRADIENT" || rt == "OPTIMIZE" || rt == "SADPOINT" ||
                                   rt == "IRC" || rt == "HESSIAN";
    if (!coupled) {
        if (master())
            fwrite(6, "(/,1X,'ERROR: RUNTYP=',A8,' DOES NOT TAKE IN THE MM ENVIRONMENT OF A QMMM',A,' RUN',/)", rt,
                   std::string(fmo ? " FMO" : ""));
        abrt();
    }
    // The fragment driver reads the model itself, when it takes its atoms from the QM region.
    if (!fmo) INPUT_READERS.qmmm_setup();
}

}  // namespace

// Runs the whole set-up in a fixed order and returns nothing: a failed check ends in abrt, and
// success leaves the shared records filled.
void start() {
    const int ir = 5;

    // Text past column 80 is never read: said before any reader trips over what it lost.
    warn_text_past_column_80();
    // Repeated groups are told of when they are read.
    count_deck_groups();

    // 1. Defaults; a $FMO group changes two of them.
    int32_t ieof = 0;
    // The search for $FMO starts from the top of the deck. An ieof of 0 after it means the group
    // was found.
    card_rewind(ir);
    fndgrp(ir, Word8(" $FMO   "), ieof);
    const bool fmo = ieof == 0;
    // nfg is 1 or 0 here simply to record whether the group is present.
    FMOINF.nfg = fmo ? 1 : 0;
    contrl_defaults(fmo);

    // 2, 3. $CONTRL.
    if (contrl_read(ir) == 2) {
        if (master()) fwrite(6, "(1X,'TYPING ERROR IN $CONTRL INPUT - CHECK NEAR $ MARKER')");
        abrt();
    }
    if (contrl_check() > 0)
        stop_with(
            "(/,1X,'             *** ERROR(S) DETECTED ***',/,1X,'YOUR $CONTRL INPUT HAS AT LEAST ONE SPELLING OR',' "
            "LOGIC MISTAKE.',/,1X,'PLEASE REVIEW THE REASON(S) JUST LISTED, AND TRY',' YOUR RUN AGAIN.',/)");

    // 4 - 7.
    if (INPUT_READERS.linkin) {
        // FELOPT.qmmm is tested only after the link reader has run. Without a connected reader
        // linkin_off is called instead, and qmmm_start is not reached.
        INPUT_READERS.linkin(0);
        if (FELOPT.qmmm != 0) qmmm_start(fmo);
    } else {
        linkin_off();
    }
    elginp();
    gpxjinp();
    int64_t memory = 0;
    int32_t mempxj = 0;
    sysinp(memory, mempxj);

    // 8 - 10. Distributed memory, the pool, the dictionary file.
    const int32_t given_mempxj = mempxj;
    // A CHECK run asks for no distributed memory. given_mempxj keeps the figure from the input,
    // which is the one the option summary prints.
    if (RUNOPT.exetyp == "CHECK") mempxj = 0;
    // In a group run the two scope calls bracket the memory request, 0 before and 1 after, so they
    // have to stay paired around it.
    if (GPXJST.grprun) gpxj_scope_off(0);
    pxj_memory(double(mempxj));
    if (GPXJST.grprun) gpxj_scope_off(1);
    setfm(memory);
    // The sign of irest is dropped for the opening; a negative value stays in the record until it
    // is reset to 0 near the end.
    openda(std::abs(RESTAR.irest));

    // 11. A deck for another program is collected, never run.
    if (!INTRFC.frnd.blank()) {
        if (master())
            fwrite(6, "(/,1X,'---- FRIEND=',A8,2X,' FORCES EXETYP=',A8,/)", INTRFC.frnd.str(), Word8("CHECK").str());
        // The run type of execution is changed in the shared record, so later tests on exetyp
        // treat this as a CHECK run.
        RUNOPT.exetyp = Word8("CHECK");
        seqopn(16, "WORK16", "UNKNOWN", false, "FORMATTED");
    }

    // 13, 14. Basis, DFT and the molecule.
    basiss();
    if (INPUT_READERS.dftinp)
        INPUT_READERS.dftinp(Word8("NONE"));
    else
        dftinp_off();
    // Called with 1 here, before the molecule is read, and again with 0 once atoms and masses are
    // in place.
    if (NEO_STEPS.neoinp) NEO_STEPS.neoinp(1);
    // A run of fragments only has no molecule of its own, so the reading of $DATA, the linearity
    // test and the symmetry matrices at the end are all skipped for it.
    const bool fragonly = CTLOPT.coordcod == 4;
    const bool nesc = CTLOPT.relwfn == "NESC";
    if (!fragonly && nesc) {
        // The small- and large-component bases first, unnormalised; $DATA last, so that the run
        // goes on with its molecule and basis (the NESC integrals load the copies they need).
        mole(Word8(" $DATAS "), CTLOPT.unitcod, CTLOPT.coordcod, 0);
        // Each relsave belongs to the mole call just before it and has to run before the next one
        // reads another basis.
        relsave(4);
        mole(Word8(" $DATAL "), CTLOPT.unitcod, CTLOPT.coordcod, 0);
        relsave(0);
    }
    if (!fragonly) mole(Word8(" $DATA  "), CTLOPT.unitcod, CTLOPT.coordcod, 1);
    if (!fragonly && nesc) relsave(3);
    // Applies to any RELWFN other than NONE, NESC included, and comes after $DATA because it works
    // on the basis of the run.
    if (!fragonly && !(CTLOPT.relwfn == "NONE")) buncon();

    // 15. Atomic numbers; the linear-molecule flag from the principal moments of inertia (a lone
    // atom counts as linear, an empty molecule does not).
    for (int i = 1; i <= INFOA.nat; ++i) INFOA.ian[i] = int32_t(INFOA.zan[i] + 0.001);
    // The atom arrays count from 1, hence the address of element 1. This has to come before the
    // moment of inertia, which weights each atom by its zmass.
    rams(&MASSES.zmass[1], 0);
    ZMAT.linear = 0;
    // A lone atom among effective fragments is not linear.
    if (INFOA.nat > 0 && !fragonly && !(INFOA.nat == 1 && group_present("EFRAG"))) {
        // The limit allows for rounding in the coordinates. A unit mass 0.005 bohr off the axis of
        // much heavier atoms adds about 2.5e-5 and still counts as linear; at 0.02 bohr it adds
        // about 4e-4 and does not.
        ZMAT.linear = smallest_moment_of_inertia() < 1.0e-4 ? 1 : 0;
        if (ZMAT.linear != 0 && master() && !fmo) fwrite(6, "(/,1X,'THIS MOLECULE IS RECOGNIZED AS BEING LINEAR.')");
    }

    // 16.
    if (NEO_STEPS.neoinp) NEO_STEPS.neoinp(0);
    inpef(CTLOPT.nosym, CTLOPT.nzvar, RUNOPT.runtyp);

    // 18. Symmetry off: the group becomes C1 with its one operation (the atoms already generated
    // stay), so that nothing downstream averages over operations a field or NOSYM breaks.
    if (CTLOPT.nosym == 1 && SYMTRY.nt > 1) {
        // The group name, its number, the axis order and the operation count change together so
        // that they agree. With nt at 1, loops over operations such as those in sphtrf and sphcut
        // handle the first block alone.
        SYMMOL.group = Word8("C1");
        SYMMOL.igroup = 1;
        SYMMOL.naxis = 0;
        SYMTRY.nt = 1;
    }

    // 19. The option summaries.
    print_summaries(memory, given_mempxj);

    // 20.
    if (WFNOPT.scftyp == "RHF" && INFOA.na != INFOA.nb) {
        // The test compares the two electron counts, so multiplicity matters as well as charge: 5
        // alpha and 4 beta stop the run, 5 and 5 pass.
        if (master())
            fwrite(6,
                   "(/,1X,'ERROR: AN ODD NUMBER OF ELECTRONS IS IMPOSSIBLE',' WITH RHF.',/,1X,'THIS RUN HAS',I4,' "
                   "ALPHA AND',I4,' BETA ELECTRONS.',/,1X,'PLEASE REVIEW YOUR SCFTYP,MULT,ICHARG INPUT VALUES,',/,1X,"
                   "'AND CHECK THE NUMBER OF ATOMS GENERATED IN $DATA',/)",
                   INFOA.na, INFOA.nb);
        abrt();
    }

    // 21 - 23.
    const Word8& runtyp = RUNOPT.runtyp;
    // Only these run types read the options of a geometry search or vibrational analysis here; the
    // others leave the reader uncalled.
    if (runtyp == "OPTIMIZE" || runtyp == "SADPOINT" || runtyp == "HESSIAN" || runtyp == "VSCF") {
        if (INPUT_READERS.sigini) INPUT_READERS.sigini(); else sigini_off();
    }
    RUNOPT.ihesskind = 0;
    RUNOPT.numgrd = CTLOPT.numgrd ? 1 : 0;
    if (INPUT_READERS.ecppar)
        INPUT_READERS.ecppar();
    else
        ecppar_off();
    if (CTLOPT.ecpcod == 5) {
        if (MCP_STEPS.mmpcor == nullptr) not_connected_off("MODEL CORE POTENTIALS (PP=MCP)");
        MCP_STEPS.mmpcor(0);
    }
    // For the solvent models an unconnected reader is not simply passed over:
    // group_reader_unconnected is given the group name and the wording for a message.
    if (INPUT_READERS.zrfinp) INPUT_READERS.zrfinp(); else group_reader_unconnected("SCRF", "ONSAGER SOLVATION ($SCRF)");
    // efp is filled by the reader and stays 0 when none is connected, so the later tests for efp
    // == 1 then fail. The first argument passes on whether the unit code is 1.
    int32_t efp = 0;
    if (INPUT_READERS.efinp)
        INPUT_READERS.efinp(CTLOPT.unitcod == 1 ? 1 : 0, efp);
    else
        group_reader_unconnected("EFRAG", "EFFECTIVE FRAGMENTS ($EFRAG)");
    // A quantum nucleus has no fragment term and its classical charge is gone, so the fragments
    // would see the molecule without the charge of its quantum protons.
    if (efp == 1 && NEOJOB.neorun == 1) {
        if (master()) {
            lwrite(6, "EFFECTIVE FRAGMENTS ($EFRAG) ARE NOT PLACED BESIDE QUANTUM NUCLEI ($NEO):");
            lwrite(6, "NO FRAGMENT TERM ACTS ON A QUANTUM NUCLEUS, WHOSE CLASSICAL CHARGE IS REMOVED, SO THE "
                      "FRAGMENTS WOULD SEE THE MOLECULE WITHOUT ITS QUANTUM PROTONS.");
        }
        abrt();
    }
    int32_t pcm = 0;
    if (INPUT_READERS.pcminp) pcm = INPUT_READERS.pcminp(); else group_reader_unconnected("PCM", "PCM SOLVATION ($PCM)");
    int32_t cosmo = 0;
    if (INPUT_READERS.cosmin) cosmo = INPUT_READERS.cosmin(); else group_reader_unconnected("COSYRV", "COSMO SOLVATION ($COSYRV)");
    int32_t svp = 0;
    if (INPUT_READERS.svpinp) svp = INPUT_READERS.svpinp(); else group_reader_unconnected("SVP", "SS(V)PE SOLVATION ($SVP)");
    // Has to follow the five solvent readers, whose flags it combines. The TDDFT, solvent and
    // NACME checks below depend on nsolv.
    const int32_t nsolv = solvent_off(efp, pcm, svp, ZRFPAR.iscrf, cosmo);
    // 24. The fragments shared out among the processes in contiguous blocks.
    if (efp == 1 && FRGINF.nfrag > 0) share_fragments();
    // inppcm is called without a test of its own pointer. pcm can be 1 only if pcminp was
    // connected and returned it, so the two readers have to be connected together.
    if (pcm == 1) INPUT_READERS.inppcm(derchk_off(), 2000, INFOA.nat);
    if (efp == 1 && INPUT_READERS.effmo) INPUT_READERS.effmo();

    // 25 - 34. The method readers the options select.
    if (runtyp == "MEX") {
        if (INPUT_READERS.mexinp) INPUT_READERS.mexinp(); else mexinp_off();
    }
    if (INPUT_READERS.propin) INPUT_READERS.propin(); else propin_off();
    // SCF options are read for every wavefunction but MCSCF, which has its own reader below. miinp
    // is considered only after scfin has run.
    if (!(WFNOPT.scftyp == "MCSCF")) {
        if (INPUT_READERS.scfin) {
            INPUT_READERS.scfin();
            if (INPUT_READERS.miinp) INPUT_READERS.miinp(); else scfmi_off();
        } else {
            scfin_off();
        }
    }
    if (INPUT_READERS.trfin) INPUT_READERS.trfin(); else trfin_off();
    if (WFNOPT.scftyp == "MCSCF") {
        if (INPUT_READERS.mcin) INPUT_READERS.mcin(); else mcin_off();
        // cistep is tested after mcin has had its turn, because that reader handles the MCSCF
        // options. The NACME check further down reads the same field.
        if (MCINP.cistep == "GMCCI" && INPUT_READERS.gmcinp) INPUT_READERS.gmcinp();
    }
    if (INPUT_READERS.lmoinp) INPUT_READERS.lmoinp();
    if (INPUT_READERS.intin) INPUT_READERS.intin(); else intin_off();
    if (WFNOPT.mplevl == 2) {
        if (INPUT_READERS.mp2inp) INPUT_READERS.mp2inp(); else mp2_readers_off();
    }
    if (WFNOPT.cityp == "CIS") {
        if (INPUT_READERS.cisinp) INPUT_READERS.cisinp(); else cisinp_off();
    }
    // The next three readers have no fallback, so an unconnected one is passed over here without a
    // message.
    if (WFNOPT.cityp == "ORMAS" && INPUT_READERS.ceeischk) INPUT_READERS.ceeischk();
    if (!(WFNOPT.cctyp == "NONE") && INPUT_READERS.ccinp) INPUT_READERS.ccinp();
    if (eom_cctyp(WFNOPT.cctyp) && INPUT_READERS.eominp) INPUT_READERS.eominp(WFNOPT.cctyp);
    if (!(WFNOPT.vbtyp == "NONE")) {
        if (INPUT_READERS.vbinp) INPUT_READERS.vbinp(); else vbyrv_off();
    }
    if (!(WFNOPT.tddft == "NONE")) {
        if (INPUT_READERS.tddinp) INPUT_READERS.tddinp(); else tddinp_off();
    }

    // 35. Analytic gradients.
    const int32_t nder = derchk_off();
    if (nder > 0) {
        // A gradient by finite differences of energies needs no analytic gradient of the method.
        int n = CTLOPT.numgrd ? 0 : gradient_checks();
        // This stop does not depend on n: with NUMGRD set the analytic checks are skipped and n is
        // 0, yet a fragment run still cannot go on.
        if (fmo && CTLOPT.numgrd) stop_with("(/,1X,'FMO DOES NOT SUPPORT NUMGRD=.TRUE.')");
        if (n > 0) {
            // GRDTST lets the run continue despite the failures, whose messages have already been
            // printed.
            if (CTLOPT.grdtst) {
                if (master()) lwrite(6, "TEST RUN BEING ALLOWED TO PROCEED ANYWAY");
            } else {
                if (master())
                    fwrite(6,
                           "(/,12X,'* * * ERROR * * *',/,1X,'YOUR RUNTYP=',A8,' REQUIRES NUCLEAR GRADIENTS,',/,1X,"
                           "'WHICH ARE NOT AVAILABLE ANALYTICALLY (SEE ABOVE).',/,1X,'IF THE NUMBER OF SYMMETRY "
                           "UNIQUE ATOMS IS RATHER',' SMALL,',/,1X,'YOU MIGHT CONSIDER NUMERICAL DERIVATIVES:',/,1X,"
                           "' $CONTRL NUMGRD=.T. $END',/,1X,'YOU MUST EXPLICITLY ASK FOR THIS OPTION BECAUSE IT',' "
                           "IS SO TIME CONSUMING.',/)",
                           runtyp.str());
                abrt();
            }
        }
    }

    // 36. Combinations that cannot run.
    const int ncorr = correlation_count();
    const Word8& scf = WFNOPT.scftyp;
    // The length of 4 is given explicitly, so the field needs no terminating null.
    const std::string semi(WFNOPT.semi, 4);
    if (ncorr > 1)
        stop_with(
            "(/,1X,'ERROR: YOU MAY CHOOSE AT MOST ONE CORRELATION',' METHOD FROM',/,1X,'DFTTYP, CITYP, MPLEVL, OR "
            "CCTYP IN $CONTRL.',/)");
    if (semi != "NONE" && (scf == "MCSCF" || ncorr == 1 || CTLOPT.loccod != 0 || PAR.nproc > 1)) {
        if (master())
            fwrite(6,
                   "(/,1X,'ERROR: THE VESKA PARAMETERIZATION REQUESTED IS ',A4,/,1X,'IT CANNOT BE COMBINED WITH "
                   "MCSCF, A CORRELATION METHOD,',' LOCALIZATION,',/,1X,'GRID PROPERTIES, OR PARALLEL EXECUTION.',/)",
                   semi);
        abrt();
    }
    if (!(WFNOPT.tddft == "NONE")) {
        // nt here counts objections to the TDDFT request and has nothing to do with the operation
        // count in SYMTRY.nt.
        int nt = 0;
        if (!(scf == "RHF" || scf == "UHF")) ++nt;
        // Concerns analytic first derivatives only: UHF passes for energies, or when NUMGRD
        // supplies the gradient.
        if (!(scf == "RHF") && nder == 1 && !CTLOPT.numgrd) ++nt;
        // Any solvent model raises nt by itself, so TDDFT with a solvent stops whatever the two
        // inner tests find.
        if (nsolv > 0) {
            ++nt;
            if (!(scf == "RHF")) ++nt;
            if (nder > 0 && !CTLOPT.numgrd) ++nt;
        }
        // ibtyp 1 is the NXTVAL setting. A CHECK run is held to the same rule even on one process.
        if ((PAR.nproc > 1 || RUNOPT.exetyp == "CHECK") && PAR.ibtyp != 1) {
            if (master())
                fwrite(6,
                       "(/,1X,'PLEASE USE ONLY DYNAMIC LOAD BALANCING FOR TD-DFT',/,1X,'THIS IS REQUESTED BY "
                       "BALTYP=NXTVAL IN $SYSTEM')");
            ++nt;
        }
        if (nt > 0) {
            if (master())
                fwrite(6,
                       "(/,1X,'ERROR: TDDFT=',A8,' WAS REQUESTED, WITH',/,1X,'SCFTYP=',A8,' RUNTYP=',A8,' NUMGRD=',L2,"
                       "/,1X,'WHICH IS NOT A PROGRAMMED COMBINATION (SEE ABOVE).',/)",
                       WFNOPT.tddft.str(), scf.str(), runtyp.str(), CTLOPT.numgrd != 0);
            abrt();
        }
    }
    // DFTTYP is not among the conditions, so a DFT run may use PROP; MCSCF, valence bond, MP, CI
    // and coupled cluster may not.
    if (runtyp == "PROP" && (scf == "MCSCF" || !(WFNOPT.vbtyp == "NONE") || WFNOPT.mplevl > 0 ||
                             !(WFNOPT.cityp == "NONE") || !(WFNOPT.cctyp == "NONE")))
        stop_with(
            "(/,1X,'ERROR: NOT ENOUGH INFORMATION FOR RUNTYP=PROP.',/,1X,'ONLY SCF DENSITIES CAN BE READ BACK; "
            "CHOOSE',' NO CORRELATION METHOD',/,1X,'AND AN SCFTYP OTHER THAN MCSCF.',/)");
    // The bonding analysis takes H to Ar, all-electron RHF, and no correlation but its own ORMAS CI.
    const auto beyond_ar = [] {
        // The margin of 0.001 keeps argon, stored as a floating-point 18, on the accepted side.
        for (int i = 1; i <= INFOA.nat; ++i)
            if (INFOA.zan[size_t(i)] > 18.001) return true;
        return false;
    };
    // When the count is 1 and CITYP is ORMAS, that CI is the one method counted, so no other can
    // be hidden behind it.
    const bool bond_corr = ncorr == 0 || (ncorr == 1 && WFNOPT.cityp == "ORMAS");
    if (runtyp == "BONDANAL" && !(scf == "RHF" && CTLOPT.ecpcod <= 0 && bond_corr && !beyond_ar()))
        stop_with(
            "(1X,'RUNTYP=BONDANAL HAS THE FOLLOWING LIMITATIONS:',/,5X,'SCFTYP=RHF ONLY (WITH NO E- CORRELATION "
            "METHODS),',/,5X,'USE ONLY ALL ELECTRON BASIS SETS (NO ECP OR MCP),',/,5X,'USE ONLY ELEMENTS UP TO AR "
            "(AT.NO. <= 18).')");
    if (runtyp == "TDHFX" && (!(scf == "RHF") || PAR.nproc > 1 || ncorr > 0))
        stop_with(
            "(1X,'*** ERROR *** INCORRECT USE OF RUNTYP=TDHFX',/,1X,'IT RUNS ONLY WITH SCFTYP=RHF, ON ONE PROCESS,',"
            "' WITHOUT A CORRELATION METHOD.')");
    // The last condition concerns MP gradients in a solvent. They are refused when analytic, but
    // allowed with NUMGRD=.T. or when effective fragments are present.
    if (nsolv > 0 && (!(WFNOPT.vbtyp == "NONE") || !(WFNOPT.cityp == "NONE") || !(WFNOPT.cctyp == "NONE") ||
                      semi != "NONE" || (WFNOPT.mplevl > 0 && scf == "MCSCF") ||
                      (WFNOPT.mplevl > 0 && nder == 1 && !CTLOPT.numgrd && !efp))) {
        if (master())
            fwrite(6,
                   "(/,1X,'ERROR: INAPPROPRIATE SOLVENT CALCULATION.',/,1X,'SCFTYP=',A8,' MPLEVL=',I4,' CITYP=',A8,"
                   "/,1X,'CCTYP=',A8,' VBTYP=',A8,' SEMI-EMPIRICAL=',A4,/)",
                   scf.str(), WFNOPT.mplevl, WFNOPT.cityp.str(), WFNOPT.cctyp.str(), WFNOPT.vbtyp.str(), semi);
        abrt();
    }
    if (runtyp == "NACME" && (!(scf == "MCSCF") || nsolv > 0 || ncorr > 0 || !(MCINP.cistep == "ZEDET")))
        stop_with(
            "(/,1X,'*** ERROR ***',/,1X,'RUNTYP=NACME IS PROGRAMMED ONLY FOR:',/,1X,'SCFTYP=MCSCF WITH CISTEP=ZEDET,',"
            "' WITHOUT SOLVENT OR A CORRELATION METHOD.',/)");

    // 37.
    if (baschk_off() > 4) {
        // 4 is the angular momentum of G, the highest one the spherical tables SPHERI and SYMSPD
        // cover.
        if (master()) lwrite(6, "NO H OR I FUNCTIONS ALLOWED");
        abrt();
    }

    // 38. Internal coordinates; the triangular index table.
    if (CTLOPT.nzvar > 0 && !(runtyp == "HESSIAN") && !fmo) {
        // Internal coordinates are skipped for HESSIAN and fragment runs. The second branch serves
        // runs with NZVAR=0 whose $DATA coordinates have left internal coordinates in ZMTALT.
        if (INPUT_READERS.zmatin) INPUT_READERS.zmatin(); else zmatin_off();
    } else if (CTLOPT.nzvar == 0 && !(runtyp == "HESSIAN") && CTLOPT.coordcod > 1 && ZMTALT.nint > 0 &&
               INPUT_READERS.zmatin_data) {
        INPUT_READERS.zmatin_data();
    }
    // Has to stay after openda, which still needs the magnitude of a negative irest; from here on
    // the value is zero or more.
    if (RESTAR.irest < 0) RESTAR.irest = 0;
    // ia[i] is the number of elements in the rows before row i of a packed lower triangle, so
    // element (i, j) with j <= i sits at ia[i] + j. For (4, 2) that is 6 + 2 = 8. At i = 8192 the
    // product is 67100672, well within 32 bits.
    for (int i = 1; i <= 8192; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;

    // 40. Orbital symmetry and shell transformation matrices.
    if (!fragonly) {
        symorb();
        spdtr();
    }

    // 41 - 43.
    warn_unread_groups();
    // Printed after the warning about unread groups, which can be right only once the readers
    // above have all had their turn.
    if (master()) fwrite(6, "(/,1X,'..... DONE SETTING UP THE RUN .....')");
    // A group run leaves start with the scope set by 0; here, unlike around the memory request, no
    // call with 1 follows.
    if (GPXJST.grprun) gpxj_scope_off(0);
    timit(1);
}

}  // namespace korvid
