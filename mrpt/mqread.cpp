// $MCQDPT: the options of one MC-QDPT calculation, defaulted from the CI input of the MCSCF
// ($DET, $DRT or $GEN), checked as a whole (every fault is reported before the run stops) and
// stored in MQ2PAR.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "ci/det.h"
#include "ci/genci.h"
#include "ci/guga.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/gugwfn.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/records/mp2par.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/nameio.h"
#include "input/system.h"
#include "integrals/integrals.h"
#include "mrpt/ivocas.h"
#include "mrpt/mcqdpt.h"
#include "scf/scf.h"

namespace korvid {

// Turns the MC-QDPT input group into one parameter record, starting from defaults and from the
// orbital counts of the reference CI. The reader collects the keywords in local variables, has the
// state list and the weights worked out by two helpers, and prints the resulting table. It then
// counts the faults, and only a run with none gets its values copied to the shared MQ2PAR. Two
// numberings of states run side by side: CI roots up to nstci, and the selected states, nstate of
// them. On the IVO-CAS road the orbitals are made last.
MqStates mq_states(const std::array<int32_t, MXMQST>& kstate, int nstate, int nsolut) {
    MqStates st;
    st.kstate = kstate;
    // The first entry alone decides whether KSTATE was given. Without it the lowest roots are
    // taken: NSTATE = 3 gives nstate = 3, and nstci is raised from 1 to 3 further down.
    if (kstate[0] == -1) {
        st.kstate.fill(1);
        st.nstci = 1;
        st.nstate = nstate == -1 ? 1 : nstate;
    } else {
        st.nstci = 1;
        // nstci is the position of the last entry given, even if that entry is 0, and NSTATE is
        // ignored on this branch. KSTATE = 1,0,1 gives nstci = 3 and nstate = 2.
        for (int i = 1; i <= MXMQST; ++i)
            if (kstate[size_t(i - 1)] != -1) st.nstci = i;
        st.nstate = 0;
        for (int i = 0; i < st.nstci; ++i) {
            // An entry left out inside the range counts as a state, so it is selected for the
            // weights too: the weights must stay in step with the states they belong to.
            if (st.kstate[size_t(i)] == -1) st.kstate[size_t(i)] = 1;
            if (st.kstate[size_t(i)] != 0) ++st.nstate;
        }
    }
    if (st.nstci < st.nstate) st.nstci = st.nstate;
    // The CI must solve for at least the highest root in use, so a smaller NSOLUT is raised to
    // nstci.
    st.nsolut = nsolut < st.nstci ? st.nstci : nsolut;
    return st;
}

// Keeps the weights in both numberings: wstate by CI root, with zeros for the roots left out, and
// swght packed over the selected states. With kstate 1,0,1 and unit weights the sum is 2, wstate
// becomes 0.5, 0, 0.5 and swght 0.5, 0.5. The sum returned is the one before normalisation, so the
// caller can detect an empty selection.
double mq_weights(const MqStates& st, std::array<double, MXMQST>& wstate, std::array<double, MXMQST>& swght,
                  bool normalise) {
    swght.fill(0);
    double sum = 0;
    int n = 0;
    // The second bound is needed because an NSTATE above MXMQST is only counted as a fault by
    // mqread, which still calls this before it stops.
    for (int s = 0; s < st.nstci && s < MXMQST; ++s) {
        if (st.kstate[size_t(s)] > 0) {
            swght[size_t(n++)] = wstate[size_t(s)];
            sum += wstate[size_t(s)];
        } else {
            wstate[size_t(s)] = 0;
        }
    }
    // A sum that is not positive leaves the weights undivided; the caller reports it.
    if (normalise && sum > 0) {
        for (double& w : wstate) w /= sum;
        for (double& w : swght) w /= sum;
    }
    return sum;
}

// Most faults are only counted, so that one run reports them together, but an unsuitable GENCI
// list, an unreadable group or a transition run without its group stops at once.
void mqread(const Word8& group, const Word8& vecgroup, bool print) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool transitn = RUNOPT.runtyp == "TRANSITN";
    Mq2par q;  // the defaults of the table

    // The reference CI of the MCSCF gives the orbital counts and the state symmetry; on SCF
    // orbitals (the IVO-CAS road) they come from $MCQDPT alone.
    const Word8 cistep = WFNOPT.scftyp == "MCSCF" ? MCINP.cistep : Word8("NONE");
    int32_t nmofzc = numcor(), nmodoc = -1, nmoact = -1, istsym = 0;
    if (cistep == "GUGA") {
        drtgen(-23, Word8("DRT"));
        const Gugwfn& g = GUGWFN;
        nmoact = g.ndoc + g.naos + g.nbos + g.nalp + g.nval;
        nmodoc = g.nmcc - nmofzc;
        // Fewer core orbitals in the CI than the default frozen core means that all of them are
        // frozen. With nmofzc = 2, nmcc = 5 gives 3 doubly occupied orbitals, while nmcc = 1 gives
        // 1 frozen and none doubly occupied.
        if (nmodoc < 0) {
            nmofzc = g.nmcc;
            nmodoc = 0;
        }
        istsym = ORBSET.isym;
    } else if (cistep == "ZEDET") {
        detinp(-23, Word8("DET"));
        const Detwfn& d = DETWFN;
        nmoact = d.nact;
        istsym = d.istsym;
        // The determinant CI numbers the irreps of C2h differently.
        if (d.group == "C2H" && (istsym == 2 || istsym == 3)) istsym = 5 - istsym;
        // The same split of the core as for GUGA, here from the determinant CI's ncore.
        nmodoc = d.ncore - nmofzc;
        if (nmodoc < 0) {
            nmofzc = d.ncore;
            nmodoc = 0;
        }
    } else if (cistep == "GENCI") {
        // This branch only tests the kind of list and copies no orbital counts or symmetry, so
        // those have to come from the input group.
        gciinp(-23, Word8("GEN"));
        if (!(DETWFN.glist == "SACAS")) {
            if (master) lwrite(iw, "GENERAL CI DOES NOT PERMIT MCQDPT");
            abrt();
        }
    }

    // The keywords are read into these locals, not into q, so the defaults here are what a keyword
    // left out keeps. Electron number and multiplicity default to those of the molecule.
    int32_t iforb = q.iforb, irot = q.irot, iselct = q.iselct, length = q.length, lpout = q.lpout, maxcsf = q.maxcsf,
            maxeri = q.maxeri, maxrow = q.maxrow, mdi = q.mdi, mult = INFOA.mul, mxbase = q.mxbase, mxtrfr = q.mxtrfr,
            nel = INFOA.ne, nmofzv = 0, nsolut = q.nsolut, nstate = -1, nosym = 0, nstop = q.nstop, refwgt = 0,
            paraio = 1, doord0 = 1, delscr = 0;
    double thrcon = q.thrcon, threne = q.threne, threri = q.threri, thrgen = q.thrgen, thrwgt = q.thrwgt,
           genzro = q.genzro;
    std::array<int32_t, 3> maincs{};
    std::array<double, 2> edshft{};
    std::array<double, MXMQST> wstate{};
    // Equal weights unless WSTATE is given.
    wstate.fill(1.0);
    std::array<int32_t, MXMQST> kstate{};
    // -1 marks an entry that was not given, which keeps it apart from an explicit 0 that leaves a
    // root out.
    kstate.fill(-1);

    // names, types and vars are parallel tables: entry k of each describes the same keyword. A new
    // keyword needs an entry at the same position in all three, and the count 36 changed in the
    // declarations and in the nameio call.
    static const Word8 names[36] = {"IFORB",  "IROT",   "ISELCT", "ISTSYM", "LENGTH", "LPOUT",  "MAXCSF", "MAXERI",
                                    "MAXROW", "MDI",    "MULT",   "MXBASE", "MXTRFR", "NEL",    "NMOACT", "NMODOC",
                                    "NMOFZC", "NMOFZV", "NSOLUT", "NSTATE", "NOSYM",  "NSTOP",  "REFWGT", "THRCON",
                                    "THRENE", "THRERI", "THRGEN", "THRWGT", "MAINCS", "WSTATE", "KSTATE", "PARAIO",
                                    "DOORD0", "DELSCR", "GENZRO", "EDSHFT"};
    const int32_t I = NAMEIO_INTEGER, R = NAMEIO_REAL8, L = NAMEIO_LOGICAL;
    const int32_t types[36] = {I, I, I, I, I, I, I, I, I, I, I,  I,    I,    I, I, I, I, I,
                               I, I, I, I, L, R, R, R, R, R, 31, 1003, 1001, L, L, L, R, 23};
    void* const vars[36] = {
        &iforb,  &irot,         &iselct,       &istsym,       &length, &lpout,  &maxcsf, &maxeri, &maxrow,
        &mdi,    &mult,         &mxbase,       &mxtrfr,       &nel,    &nmoact, &nmodoc, &nmofzc, &nmofzv,
        &nsolut, &nstate,       &nosym,        &nstop,        &refwgt, &thrcon, &threne, &threri, &thrgen,
        &thrwgt, maincs.data(), wstate.data(), kstate.data(), &paraio, &doord0, &delscr, &genzro, edshft.data()};
    const int status = nameio(IOFILE.ir, group, 36, names, types, vars);
    // Status 1 lets an ordinary run go on with the defaults, but a transition run stops, as it
    // needs a group for each of its blocks.
    if (status == 1) {
        if (transitn) {
            if (master) lwrite(iw, "PLEASE DEFINE ALL $MCQDX GROUPS AND RESUBMIT.");
            abrt();
        }
        fwrite(iw,
               "(1X,'WARNING! DEFAULT VALUES ARE USED FOR ',A8,' INPUT.',/,1X,'YOU MIGHT THINK ABOUT KSTATE, WSTATE, "
               "AND ISTSYM.')",
               group);
    } else if (status == 2) {
        if (master) {
            lwrite(iw, "*** ERROR READING MRPT/MCQDPT INPUT GROUP ***");
            lwrite(iw, "NOTE: KEYWORD -INORB- HAS BECOME THE FLAG -RDVECS- IN $MRMP");
        }
        abrt();
    }

    // The state counts are settled before anything is printed or checked, so the table shows the
    // derived values and not the raw input.
    MqStates st = mq_states(kstate, nstate, nsolut);
    // A transition run asks for the states of its block.
    // A transition run asks for the states of its block: the CI roots that follow the selected
    // ones are selected too.
    if (transitn && TRNMOM.nblkcnt > st.nstate && TRNMOM.nblkcnt <= MXMQST) {
        // The added roots go after position nstci, so roots left out earlier stay out. With KSTATE
        // = 1,0,1 and three states wanted, root 4 is added and nstci becomes 4.
        for (int extra = TRNMOM.nblkcnt - st.nstate; extra > 0 && st.nstci < MXMQST; --extra)
            st.kstate[size_t(st.nstci++)] = 1;
        st.nstate = TRNMOM.nblkcnt;
        // nstci may just have grown, so the rule that nsolut is not below it has to be restored.
        st.nsolut = std::max(st.nsolut, st.nstci);
    }
    int32_t clnreq = 0;
    // A negative NOSYM carries a second request: it is stored as nosym = 0 with clnreq set to 1.
    if (nosym < 0) {
        nosym = 0;
        clnreq = 1;
    }
    // Falls back to the number of basis functions while nqmt is not set.
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : INFOA.num;
    // What the other four classes leave over is external: 50 orbitals with 2 frozen, 3 doubly
    // occupied, 4 active and no frozen virtual ones leave 41. The sum is taken in 64 bits so that
    // extreme input cannot wrap around; the check below uses this value, and the clamped copy
    // serves the table and the record.
    const int64_t nmoext64 = int64_t(nqmt) - nmofzc - nmodoc - nmoact - nmofzv;
    const int32_t nmoext = int32_t(std::max<int64_t>(std::min<int64_t>(nmoext64, INT32_MAX), INT32_MIN));

    // The table comes before the checks, so that a run that is about to stop still shows the
    // values it was given.
    if (print) {
        fwrite(iw,
               "(/4X,'----------------------------'/4X,'MRMP/MCQDPT INPUT PARAMETERS'/4X,"
               "'----------------------------')");
        fwrite(iw, "(1X,'# OF ELECTRONS                =',I10)", nel);
        fwrite(iw, "(1X,'SPIN MULTIPLICITY             =',I10)", mult);
        fwrite(iw, "(1X,'SPATIAL STATE SYMMETRY        =',I10)", istsym);
        fwrite(iw, "(1X,'# OF STATES                   =',I10,' (DIMENSION OF EFFECTIVE HAMILTONIAN)')", st.nstate);
        fwrite(iw, "(1X,'# OF FROZEN CORE ORBITALS     =',I10)", nmofzc);
        fwrite(iw, "(1X,'# OF DOUBLY OCCUPIED ORBITALS =',I10)", nmodoc);
        fwrite(iw, "(1X,'# OF ACTIVE ORBITALS          =',I10)", nmoact);
        fwrite(iw, "(1X,'# OF EXTERNAL ORBITALS        =',I10)", nmoext);
        fwrite(iw, "(1X,'# OF FROZEN VIRTUAL ORBITALS  =',I10)", nmofzv);
        fwrite(iw, "(/,1X,A60,/,1X,6I10,/,1X,A60,A10,/,1X,7I10)",
               "     IFORB      IROT    ISELCT    LENGTH    MAXCSF    MAXERI", iforb, irot, iselct, length, maxcsf,
               maxeri, "    MAXROW       MDI    MXBASE    MXTRFR    NSOLUT     NSTCI", "     NSTOP", maxrow, mdi,
               mxbase, mxtrfr, st.nsolut, st.nstci, nstop);
        fwrite(iw, "(1X,A60,A10,/,1X,1P,6D10.3,L8)", "    GENZRO    THRCON    THRENE    THRERI    THRGEN    THRWGT",
               "    REFWGT", genzro, thrcon, threne, threri, thrgen, thrwgt, refwgt != 0);
        fwrite(iw, "(1X,A40,/,1X,I10,3L10)", "     NOSYM    PARAIO    DOORD0    DELSCR", nosym, paraio != 0,
               doord0 != 0, delscr != 0);
        // The threshold governs this message only; a smaller shift is stored all the same.
        if (std::fabs(edshft[0]) > 1.0e-6 || std::fabs(edshft[1]) > 1.0e-6)
            fwrite(iw,
                   "(/1X,'INTRUDER STATE FREE TECHNIQUE WILL BE USED,'/1X,'WITH PARAMETERS: ',F10.6,' (SPIN-FREE) "
                   "AND',F10.6,' (SPIN-ORBIT) (A.U.)'/)",
                   edshft[0], edshft[1]);
        // The weighted builders of the analysis never shift their denominators.
        if (refwgt && edshft[0] != 0)
            fwrite(iw,
                   "(1X,'*** ATTENTION IN SUB.MQREAD ***'/1X,'EDSHFT(1) IS IGNORED WITH REFWGT=.TRUE.: THE ENERGIES "
                   "AND THE ANALYSIS USE UNSHIFTED DENOMINATORS.')");
    }

    int nerr = 0;
    // The master alone prints, but every process counts, so that all of them come to the same
    // decision at the stop below.
    auto fail = [&](const char* fmt) {
        if (master) fwrite(iw, fmt);
        ++nerr;
    };
    if (MRPTIN.rdvecs) {
        int32_t ieof = 0;
        if (master) card_rewind(IOFILE.ir);
        // A nonzero ieof means that the orbital group was not found.
        fndgrp(IOFILE.ir, vecgroup, ieof);
        if (ieof != 0) {
            if (master) fwrite(iw, "(/1X,'YOU HAVE RDVECS=.TRUE., BUT NO ',A8,'!!'/)", vecgroup);
            ++nerr;
        }
    }
    // Record and buffer lengths, table sizes and limits that the later stages divide by or size with.
    {
        const std::string g = group.trimmed();
        const std::pair<const char*, int32_t> sizes[] = {{"LENGTH", length}, {"MAXCSF", maxcsf}, {"MAXERI", maxeri},
                                                         {"MAXROW", maxrow}, {"MDI", mdi},       {"MXBASE", mxbase},
                                                         {"MXTRFR", mxtrfr}, {"NSTOP", nstop},   {"NSOLUT", st.nsolut}};
        for (const auto& [name, v] : sizes)
            if (!keyword_in_range(g.c_str(), name, v, 1, INT32_MAX)) ++nerr;
        // Zero passes here because it stands for a symmetry that was never given, which the next
        // test reports with a message of its own.
        if (!keyword_in_range(g.c_str(), "ISTSYM", istsym, 0, 8)) ++nerr;
        for (int k = 0; k < 3; ++k)
            if (!keyword_in_range(g.c_str(), "MAINCS", k + 1, maincs[size_t(k)], 0, INT32_MAX)) ++nerr;
    }
    if (istsym == 0)
        fail(
            "(1X,'ERROR: SPATIAL STATE SYMMETRY WAS NOT INPUT,'/1X,'AND WAS NOT INHERITED FROM $DET OR $DRT.'/1X,"
            "'PLEASE PROVIDE -ISTSYM- IN YOUR $MCQDPT INPUT.')");
    // Core orbitals that already hold every electron leave none to correlate: 1 frozen and 3
    // doubly occupied orbitals take up all of 8 electrons.
    if (2 * int64_t(nmofzc) + 2 * int64_t(nmodoc) == nel) fail("(1X,'ERROR, MCQDPT HAS NO ACTIVE ELECTRONS.')");
    // The IVO-CAS road may use another charge or multiplicity than the molecule, and a transition
    // run another multiplicity, so these tests are skipped for them.
    if (!MROPT.ivocas) {
        if (nel != INFOA.ne) fail("(1X,'ERROR, MCQDPT MOLECULAR CHARGE IS INCONSISTENT')");
        if (mult != INFOA.mul && !transitn) fail("(1X,'ERROR, $MCQDPT -MULT- DOES NOT MATCH $CONTRL')");
    }
    // A negative IFORB would give the canonical-orbital stage no active treatment at all.
    if (iforb < 0) fail("(1X,'ERROR, $MCQDPT -IFORB- MUST NOT BE NEGATIVE.')");
    // Counts that the defaults cannot fill, or that do not fit the orbitals, would leave the
    // orbital ranges of every later stage wrong.
    if (nmoact <= 0 || nmodoc < 0 || nmofzc < 0 || nmofzv < 0)
        fail("(1X,'ERROR, $MCQDPT NEEDS NMOACT > 0 AND NMOFZC, NMODOC, NMOFZV NOT NEGATIVE.')");
    else if (nmoext64 < 0) {
        if (master) fwrite(iw, "(1X,'ERROR, $MCQDPT ORBITAL COUNTS EXCEED THE',I6,' ORBITALS OF THE MOLECULE.')", nqmt);
        ++nerr;
    }
    // More active electrons than the active orbitals hold, or fewer than none, leaves no CSF
    // space to build.
    const int64_t nelact = nel - 2 * (int64_t(nmofzc) + nmodoc);
    // Zero is left to the earlier test, and the upper limit is tried only with a valid nmoact, so
    // one mistake does not give two messages. With 10 electrons and 3 core orbitals, 4 are active,
    // which a single active orbital cannot hold.
    if (nelact != 0 && (nelact < 0 || (nmoact > 0 && nelact > 2 * int64_t(nmoact))))
        fail("(1X,'ERROR, $MCQDPT ACTIVE ELECTRONS DO NOT FIT THE ACTIVE ORBITALS.')");
    // Every spin-free energy denominator x enters as x / (x*x + EDSHFT(1)): a negative shift puts a pole at
    // x*x = -EDSHFT inside the range of the denominators.
    if (edshft[0] < 0) fail("(1X,'ERROR, $MCQDPT -EDSHFT- MUST NOT BE NEGATIVE.')");
    // The state arrays have MXMQST entries, hence the upper limits. A KSTATE of zeros only gives
    // nstate = 0 and is caught here as well.
    if (st.nstate < 1 || st.nstate > MXMQST || st.nstci > MXMQST)
        fail("(1X,'ERROR, $MCQDPT -NSTATE- MUST LIE BETWEEN 1 AND 100.')");
    // This is a note and not a fault, so the run goes on.
    if (TRFOPT.dirtrf && master) {
        lwrite(iw, "NOTE: MCQDPT RUNS CANNOT BE AO INTEGRAL DIRECT.");
        lwrite(iw, "AN AO INTEGRAL FILE WILL STILL BE GENERATED,");
        lwrite(iw, "BEFORE THE MCQDPT CALCULATION IS STARTED.");
    }
    {
        // sysinp is called for the two memory figures alone; aoints is saved and put back so that
        // the call cannot change the integral option.
        const int32_t aoints = TRFOPT.aoints;
        int64_t memory = 0;
        int32_t mempxj = 0;
        sysinp(memory, mempxj);
        TRFOPT.aoints = aoints;
        MQMEM.memory = memory;
        MQMEM.mempxj = mempxj;
    }
    std::array<double, MXMQST> swght{};
    // A transition run keeps its weights as they were typed; any other run has them scaled to a
    // sum of 1.
    const double sum = mq_weights(st, wstate, swght, !transitn);
    // Written as a negation so that a NaN sum fails too, along with a zero or negative one.
    if (!(sum > 0)) fail("(1X,'$MCQDPT WSTATE CONTAINS NO WEIGHTS')");
    if (print) {
        fwrite(iw, "(/1X,'THE WEIGHTS OF THE CAS STATES IN THE DENSITY MATRIX AVERAGING ARE')");
        // Five weights to a line, numbered by CI root, so the roots left out appear with weight
        // zero.
        for (int s0 = 1; s0 <= st.nstci; s0 += 5) {
            std::string line;
            for (int s = s0; s < s0 + 5 && s <= st.nstci; ++s)
                line += fformat("(1X,I3,'=',F10.6)", {s, wstate[size_t(s - 1)]});
            fwrite(iw, "(A)", line);
        }
    }
    if (refwgt && PAR.nproc > 1) fail("(1X,'REFWGT=.TRUE. IS NOT PROGRAMMED FOR PARALLEL EXECUTION.')");
    // No check follows this point, and until here MQ2PAR still holds what it held before the call.
    if (nerr > 0) abrt();
    // The averaged orbitals of a transition run are made over every block, the kept block last.
    if (transitn && iforb > 2 && TRNMOM.numvec != -TRNMOM.numci) {
        TRNMOM.numvec = -TRNMOM.numci;
        if (master) lwrite(iw, "WARNING: FOR IFORB>2 NUMVEC IS RESET TO", TRNMOM.numvec);
    }

    // q was made with the defaults, so a field that is not assigned below keeps its default.
    q.genzro = genzro;
    q.thrcon = thrcon;
    q.threne = threne;
    q.threri = threri;
    q.thrgen = thrgen;
    q.thrwgt = thrwgt;
    q.edshft = edshft;
    q.swght = swght;
    q.iforb = iforb;
    q.inofmt = 0;
    q.irot = irot;
    q.iselct = iselct;
    q.istsym = istsym;
    q.length = length;
    q.lpout = lpout;
    q.maxcsf = maxcsf;
    q.maxeri = maxeri;
    q.maxrow = maxrow;
    q.mdi = mdi;
    q.mult = mult;
    q.mxbase = mxbase;
    q.mxtrfr = mxtrfr;
    q.nel = nel;
    q.nmoact = nmoact;
    q.nmodoc = nmodoc;
    q.nmoext = nmoext;
    q.nmofzc = nmofzc;
    q.nmofzv = nmofzv;
    q.nsolut = st.nsolut;
    q.nstate = st.nstate;
    q.nstci = st.nstci;
    q.nstop = nstop;
    q.nosym = nosym;
    q.clnreq = clnreq;
    q.nintmx = INTFIL.nintmx;
    q.num = INFOA.num;
    q.maincs = maincs;
    // Entries beyond nstci are 1 whether KSTATE was given or not, since they hold either the fill
    // value 1 or the mark -1. KSTATE = 1,0 gives the flags 1,0,1,1 and so on, so a reader must
    // stop at nstci.
    for (int i = 0; i < MXMQST; ++i) q.kstflg[size_t(i)] = st.kstate[size_t(i)] != 0 ? 1 : 0;
    // Logical keywords are reduced to 0 or 1, whatever nonzero value the reader stored.
    q.refwgt = refwgt ? 1 : 0;
    q.paraio = paraio ? 1 : 0;
    q.doord0 = doord0 ? 1 : 0;
    q.delscr = delscr ? 1 : 0;
    // The record is replaced in one assignment, and before the IVO-CAS call, so it is already
    // complete when the orbitals are made.
    MQ2PAR = q;
    // SCF orbitals: the front end makes the orbitals the MC-QDPT stages take.
    if (MROPT.ivocas) ivocasci(nmofzc, nmodoc, nmoact);
}

}  // namespace korvid
