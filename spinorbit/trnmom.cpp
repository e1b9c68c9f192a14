// The transition-moment run: $TRANST, its checks and summary, and the phases in their order.
#include "spinorbit/trnmom.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>

#include "ci/guga.h"
#include "core/civec.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/records/gugwfn.h"
#include "core/records/intcoord.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/scf.h"
#include "spinorbit/citrox.h"
#include "spinorbit/mpivox.h"
#include "spinorbit/setsosym.h"
#include "spinorbit/setzeff.h"
#include "spinorbit/sobrtx.h"
#include "spinorbit/sozefx.h"
#include "spinorbit/spinorbit.h"
#include "spinorbit/transini.h"
#include "spinorbit/trnstx.h"

namespace korvid {

namespace {

// Carries a transition-moment or spin-orbit run from its input group to the closing of its files.
// trnmom_input sets defaults, lets read_transt overwrite them, turns the keywords into working
// settings and copies the shared ones to TRNMOM. trnmomx calls it first, because the sizes of its
// arrays come from there, then goes through the orbitals, the MC-QDPT or GUGA states, their
// symmetry and one of three operator phases. The states travel in a CiBlocks that is sized here
// and passed from phase to phase. Input errors are printed by the master and abort the run.
[[noreturn]] void stop(std::initializer_list<const char*> lines) {
    if (PAR.maswrk)
        for (const char* l : lines) fwrite(IOFILE.iw, "(1X,A)", l);
    abrt();
}

bool any_of_words(const Word8& w, std::initializer_list<const char*> list) {
    for (const char* s : list)
        if (w == s) return true;
    return false;
}

// Names, types and addresses are matched by position, so a new keyword goes to the same place in
// all three tables and the count of 42 rises with it. The addresses are untyped, so each type
// entry must agree with the field it points to. Defaults have to be in t before the call.
void read_transt(TranstInput& t) {
    // The type of an array is ten times its length plus the code of its elements: a length of 100
    // with element code 1 would give 1001.
    const int32_t ci1 = 10 * MXCI_TRN + NAMEIO_INTEGER;
    static const Word8 names[42] = {
        "NFZC",   "NUMVEC", "NUMCI",  "NOCC",   "IROOTS", "PRTCMO", "ZEFF",   "TOLZ",   "TOLE",  "PRTPRM", "SYMTOL",
        "TMOMNT", "RSTATE", "ZEFTYP", "NSTATE", "ETOL",   "OPERAT", "ADD2E",  "SAVDSK", "PARMP", "ACTION", "IVEX",
        "RECLEN", "NOSYM",  "IPRHSO", "SKIPDM", "MINMO",  "SLOWFF", "PHYSRC", "MODPAR", "JZ",    "ENGYST", "MCP2E",
        "ONECNT", "NISFSO", "PISFSO", "IREST",  "LVAL",   "HSOTOL", "EEQTOL", "NFFBUF", "UPPREN"};
    const int32_t types[42] = {NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               ci1,
                               NAMEIO_LOGICAL,
                               10 * MXATM_TRN + NAMEIO_REAL8,
                               NAMEIO_REAL8,
                               NAMEIO_REAL8,
                               NAMEIO_LOGICAL,
                               NAMEIO_REAL8,
                               NAMEIO_LOGICAL,
                               NAMEIO_INTEGER,
                               NAMEIO_TEXT8,
                               ci1,
                               NAMEIO_REAL8,
                               NAMEIO_TEXT8,
                               NAMEIO_LOGICAL,
                               NAMEIO_LOGICAL,
                               NAMEIO_INTEGER,
                               NAMEIO_TEXT8,
                               ci1,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_LOGICAL,
                               NAMEIO_INTEGER,
                               NAMEIO_LOGICAL,
                               NAMEIO_LOGICAL,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               10 * MXRT_TRN * MXCI_TRN + NAMEIO_REAL8,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               NAMEIO_INTEGER,
                               1003,
                               NAMEIO_INTEGER,
                               ci1,
                               NAMEIO_REAL8,
                               NAMEIO_REAL8,
                               NAMEIO_INTEGER,
                               NAMEIO_REAL8};
    void* const vars[42] = {
        &t.nfzc,         &t.numvec, &t.numci,      &t.nocc,         t.iroots.data(), &t.prtcmo, t.zeff.data(),
        &t.tolz,         &t.tole,   &t.prtprm,     &t.symtol,       &t.tmomnt,       &t.rstate, &t.zeftyp,
        t.nstate.data(), &t.etol,   &t.operat,     &t.add2e,        &t.savdsk,       &t.parmp,  &t.action,
        t.ivex.data(),   &t.reclen, &t.nosym,      &t.iprhso,       &t.skipdm,       &t.minmo,  &t.slowff,
        &t.physrc,       &t.modpar, &t.jz,         t.engyst.data(), &t.mcp2e,        &t.onecnt, &t.nisfso,
        t.pisfso.data(), &t.irest,  t.lval.data(), &t.hsotol,       &t.eeqtol,       &t.nffbuf, &t.uppren};
    const Word8 group("TRANST");
    const int status = nameio(IOFILE.ir, group, 42, names, types, vars);
    // Status 2 stands for a group with errors and status 1 for a group that is absent. Both end
    // the run, so the caller can go on without testing anything.
    if (status == 2) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'**** ERROR IN ',A,' GROUP...HALTING.')", group.trimmed());
        abrt();
    }
    if (status == 1) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,A,' GROUP IS REQUIRED FOR A SPIN-ORBIT RUN.')", group.trimmed());
        abrt();
    }
}

// Must run after TRNMOM is filled, since the orbital and block counts are taken from it. OPERAT is
// printed as the user gave it, for example HSO2, although TRNMOM then holds HSOZEFF.
void print_summary(const TranstRun& r) {
    const TranstInput& t = r.in;
    const int iw = IOFILE.iw;
    fwrite(iw,
           "(/5X,31('-')/5X,'INPUT FOR TRANSITION MOMENT RUN'/5X,31('-')/"
           "5X,'OPERAT=',A8,5X,'NFZC  =',I8,5X,'NOCC  =',I8/"
           "5X,'NUMCI =',I8,5X,'NUMVEC=',I8,5X,'SYMTOL=',1P,E10.1,0P/"
           "5X,'IPRHSO=',I8,5X,'NOSYM =',I8,5X,'ETOL  =',F13.6/"
           "5X,'UPPER ENERGY LIMIT FOR SPIN-ORBIT CI MATRIX   =',F13.3,' HARTREE.'/"
           "5X,'TMOMNT=',L8,5X,'SKIPDM=',L8,5X,'PRTPRM=',L8/"
           "5X,'SLOWFF=',L8,5X,'PHYSRC=',L8,5X,'MODPAR=',I8/"
           "5X,'JZ    =',I8,5X,'PARMP =',I8,5X,'ZEFTYP=',A8/"
           "5X,'MCP2E =',I8,5X,'ONECNT=',I8,5X,'NFFBUF=',I8/"
           "5X,'EEQTOL=',E11.2)",
           r.operat_given, TRNMOM.nfzc, TRNMOM.nocc, TRNMOM.numci, TRNMOM.numvec, TRNMOM.symtol, t.iprhso, t.nosym,
           t.etol, t.uppren, t.tmomnt != 0, t.skipdm != 0, t.prtprm != 0, t.slowff != 0, t.physrc != 0, t.modpar, t.jz,
           t.parmp, t.zeftyp, t.mcp2e, t.onecnt, t.nffbuf, t.eeqtol);
    // The lists are dimensioned for MXCI_TRN blocks, but just the first numci entries belong to
    // this run.
    const size_t n = size_t(TRNMOM.numci);
    auto ints = [&](const char* label, const std::vector<int32_t>& v) {
        fwrite(iw, std::string("(7X,'") + label + "',20I3/(14X,20I3))", std::span<const int32_t>(v.data(), n));
    };
    if (ZMAT.linear != 0) ints("L2VAL =", t.lval);
    ints("IROOTS=", t.iroots);
    ints("NSTATE=", t.nstate);
    ints("IVEX  =", t.ivex);
    if (!(TRNMOM.operat == "DM"))
        fwrite(iw, "(5X,'ZEFF  =',10F6.1/(12X,10F6.1))", std::span<const double>(t.zeff.data(), size_t(INFOA.nat)));
}

}  // namespace

// The order of the steps matters: defaults, reading, renaming of OPERAT, then the settings that
// depend on the new name and its level. TRNMOM is filled after NUMVEC has lost its sign and before
// the summary. Some checks come after the summary, so the user can see the values that were
// refused.
TranstRun trnmom_input() {
    TranstRun r;
    TranstInput& t = r.in;
    const int iw = IOFILE.iw;
    const bool mas = PAR.maswrk != 0;
    const int32_t mplevl = WFNOPT.mplevl;
    if (mas) fwrite(iw, "(/5X,24('-')/5X,'TRANSITION MOMENT DRIVER'/5X,24('-'))");
    if (mplevl == 0 && !(WFNOPT.cityp == "GUGA")) stop({"**** ERROR ***** THE ONLY CORRECT CITYP IS CITYP=GUGA"});
    const bool uncontract = !(RELWFN.method == "NONE") && RELWFN.modeqr % 2 != 0;

    // With both counts at the full orbital number there are no active orbitals unless the input
    // says otherwise.
    t.nocc = t.nfzc = INFOA.num;
    t.numvec = mplevl != 0 ? -1 : 1;
    // 1.0 marks energies as not given; the test near the end compares the first entry with it, so
    // a first energy of exactly 1.0 counts as absent.
    t.engyst[0] = 1.0;
    t.jz = ZMAT.linear != 0 ? 1 : 0;
    t.mcp2e = (CTLOPT.ecpcod == 5 || CTLOPT.ecpcod == 6) ? 1 : 0;
    read_transt(t);

    // The name is kept for the summary before the lines below replace it.
    r.operat_given = t.operat;
    // A block count of 0 means not chosen: one block for a dipole run, two for the spin-orbit
    // operators.
    if (t.numci == 0) t.numci = t.operat == "DM" ? 1 : 2;
    // HSO1, HSO2 and HSO2P become one operator, HSOZEFF, and differ from here on by oplevel. HSO2
    // sets it to 2 and HSO2P to 3, while HSO1 keeps the initial value.
    if (t.operat == "HSO1") {
        t.operat = Word8("HSOZEFF");
    } else if (t.operat == "HSO2") {
        t.operat = Word8("HSOZEFF");
        r.oplevel = 2;
    } else if (t.operat == "HSO2P") {
        t.operat = Word8("HSOZEFF");
        r.oplevel = 3;
    }
    // An operator the run does not know would otherwise run the whole CI and end as if it had
    // succeeded.
    if (!any_of_words(t.operat, {"DM", "HSOZEFF", "HSO2FF"})) {
        if (mas) fwrite(iw, "(1X,'UNKNOWN OPERAT=',A8)", t.operat);
        abrt();
    }
    // The blocks' DRT groups are named DRT1 to DRT99.
    if (t.numci < 1 || t.numci > 99) {
        if (mas) fwrite(iw, "(1X,'NUMCI=',I0,' IS OUT OF RANGE: A TRANSITION RUN HAS 1 TO 99 CI BLOCKS.')", t.numci);
        abrt();
    }
    // The states of each block and the reference state index the blocks' CI roots.
    {
        // Failures are gathered in ok and the abort comes at the end, so one run reports every
        // keyword that fails here.
        bool ok = true;
        for (int i = 0; i < t.numci && i < int(t.iroots.size()); ++i)
            if (t.iroots[size_t(i)] < 1)
                ok &= keyword_in_range("TRANST", "IROOTS", i + 1, t.iroots[size_t(i)], 1, INT32_MAX);
        // A block or state past the last has the operator phase's "ILLEGAL NZSPIN"; none at all
        // would pass it.
        const int32_t block = t.rstate / 1000, state = t.rstate % 1000;
        // RSTATE packs block and state as 1000*block + state: 2003 is state 3 of block 2.
        if (block < 1 || state < 1)
            ok &= keyword_in_range("TRANST", "RSTATE", t.rstate, 1001, 1000 * int64_t(t.numci) + 999);
        ok &= keyword_in_range("TRANST", "RECLEN", t.reclen, 0, INT32_MAX);
        ok &= keyword_in_range("TRANST", "NISFSO", t.nisfso, 0, INT32_MAX);
        if (!ok) abrt();
    }

    // The sign is a flag of its own: it is remembered in r and removed, so that later comparisons
    // see the bare level.
    if (RELWFN.nesoc < 0) {
        r.nesoc_negative = true;
        RELWFN.nesoc = -RELWFN.nesoc;
    }
    // The relativistic correction cannot go beyond the operator: NESOC = 2 with oplevel 1 becomes
    // 1.
    RELWFN.nesoc = std::min(RELWFN.nesoc, r.oplevel);
    // -2 means that PARMP was not chosen. MC-QDPT gets 3 and HSOZEFF with CI states gets 0, while
    // HSO2FF with CI states keeps -2, which the later range check accepts.
    if (t.parmp == -2) {
        if (t.operat == "HSOZEFF" && mplevl == 0) t.parmp = 0;
        if (mplevl != 0) t.parmp = 3;
    }
    // Comes after the default so that it applies to it too: HSO1 with MC-QDPT and no PARMP goes
    // from -2 to 3 and then to 1.
    if (t.operat == "HSOZEFF" && t.parmp == 3 && r.oplevel == 1) t.parmp = 1;
    if (RELWFN.method == "RESC") {
        if (mas) fwrite(iw, "(1X,'RESC SOC CORRECTION LEVEL ',I1,'E')", RELWFN.nesoc);
        // Other operators were refused above, so HSO2FF is the one that this stops.
        if (RELWFN.nesoc > 0 && !(t.operat == "HSOZEFF") && !(t.operat == "DM"))
            stop({"RESC SOC CORRECTIONS ARE ONLY AVAILABLE WITH", "HSO1, HSO2 OR HSO2P"});
    }
    if (RELWFN.method == "NESC" && RELWFN.nesoc > 1) stop({"ERROR: NESC 2E CORRECTIONS ARE NOT CODED YET"});
    if (t.mcp2e != 0 && !(t.operat == "HSOZEFF")) stop({"MCP 2E INTEGRALS CAN ONLY BE USED WITH OPERAT=HSO*"});
    if (r.oplevel == 2 && t.mcp2e == 1) stop({"MCP2E=1 AND OPERAT=HSO2 IS AN ILLEGAL COMBINATION"});
    if (uncontract && RELWFN.nesoc > 1)
        stop({"RELATIVISTIC 2E SOC CORRECTIONS ARE NOT CODED YET", "FOR INTERNAL UNCONTRACTION. SET NESOC TO 1."});
    // For MC-QDPT the size of NUMVEC may not exceed the block count, and either sign passes. For
    // CI states a negative value has another meaning, handled next.
    if (mplevl != 0) {
        if (t.numvec == 0 || std::abs(t.numvec) > t.numci)
            stop({"NUMVEC SHOULD BE EQUAL TO NEGATIVE $MCQD DECK NUMBER,",
                  "WHENCE THE ORBITALS ARE TAKEN (CANONICAL OR NOT)."});
        if (t.operat == "DM") stop({"OPERAT=DM CANNOT BE USED WITH MCQDPT"});
    }
    // A negative NUMVEC asks for the orbitals stored in the dictionary. The sign moves to
    // from_dictionary, so -1 goes on as 1 and the tests below need no special case.
    if (t.numvec < 0 && mplevl == 0) {
        t.numvec = -t.numvec;
        r.from_dictionary = true;
        if (t.numvec != 1) stop({"ONLY ONE $VEC IS CURRENTLY SUPPORTED WITH NUMVEC<0."});
        if (mas) lwrite(iw, "$VEC WILL BE READ FROM DAF");
    }
    baschk(r.lmax);
    if (r.lmax > 4) {
        if (mas) lwrite(iw, "RUNTYP=TRNSTN NOT CODED PAST SPDFG");
        abrt();
    }
    // No block may use fewer states than roots asked for: IROOTS = 3 with NSTATE = 1 gives 3. With
    // a single orbital set each block points to set 1 whatever IVEX said, which relies on NUMVEC
    // being positive by now.
    for (int i = 0; i < MXCI_TRN; ++i) {
        t.nstate[size_t(i)] = std::max(t.nstate[size_t(i)], t.iroots[size_t(i)]);
        if (t.numvec == 1 && mplevl == 0) t.ivex[size_t(i)] = 1;
    }
    if (!(t.operat == "DM")) setzeff(t.zeftyp, t.zeff);
    // Recorded before 3 turns into -1, so a run with NOSYM = 3 has the flag set although its nosym
    // is negative afterwards.
    r.nosym_positive = t.nosym > 0;
    if (t.nosym == 3) t.nosym = -1;
    const int32_t nact = t.nocc - t.nfzc;
    // A negative buffer size asks for the default, three per active orbital: 6 active orbitals
    // give 18.
    if (mplevl != 0 && t.nffbuf < 0) t.nffbuf = 3 * nact;

    // From here the other phases read these settings from TRNMOM, so the fields copied must
    // already have their final values.
    TRNMOM.operat = t.operat;
    TRNMOM.symtol = t.symtol;
    TRNMOM.nocc = t.nocc;
    TRNMOM.numci = t.numci;
    TRNMOM.nfzc = t.nfzc;
    TRNMOM.numvec = t.numvec;
    TRNMOM.icurci = 0;
    if (mas) print_summary(r);

    if (!any_of_words(t.action, {"NORMAL", "READ", "SAVE"})) {
        if (mas) fwrite(iw, "(1X,'UNRECOGNISED ACTION=',A8,'(NOT NORMAL,READ,SAVE)')", t.action);
        abrt();
    }
    // The accepted range depends on the operator: HSO2FF takes -2 to 1, HSOZEFF takes -1, 0, 1 and
    // 3, and DM is not tested.
    const bool parmp_ok = t.operat == "HSO2FF"    ? (t.parmp >= -2 && t.parmp <= 1)
                          : t.operat == "HSOZEFF" ? (t.parmp == -1 || t.parmp == 0 || t.parmp == 1 || t.parmp == 3)
                                                  : true;
    if (!parmp_ok) {
        if (mas) lwrite(iw, "ILLEGAL MS CHOSEN", t.parmp);
        abrt();
    }
    if (mplevl == 0) {
        if (t.numvec != 1 && t.numvec != 2) stop({"NUMVEC CAN ONLY TAKE VALUES OF 1 OR 2"});
        if (t.numvec == 2) {
            // drtgen has to run first, because the test uses the GUGWFN.next that belongs to the
            // DRT1 group.
            drtgen(-23, Word8("DRT1"));
            if (GUGWFN.next > 0)
                stop({"**** ERROR, A CORRESPONDING ORBITAL TRANSFORMATION",
                      "FOR FOCI OR SOCI WILL CHANGE THE WAVEFUNCTION.",
                      "FOCI/SOCI REQUIRE USE OF JUST ONE SET OF ORBITALS."});
        }
    }
    // Transition moments need the density matrices, so TMOMNT overrides SKIPDM. The summary is
    // already out and shows SKIPDM as it was given.
    if (t.tmomnt != 0) t.skipdm = 0;
    // mxst becomes the largest state count of the blocks in use and sets the per-block length of
    // the energy and symmetry arrays in trnmomx. Starting from one root count is enough, as nstate
    // is at least iroots in each block.
    TRNMOM.mxst = t.iroots[0];
    // IVEX names a block's orbital source, so it is limited by the number of blocks for MC-QDPT
    // and by the number of sets for CI.
    const int32_t lim = mplevl != 0 ? t.numci : t.numvec;
    for (int i = 0; i < t.numci; ++i) {
        TRNMOM.mxst = std::max(TRNMOM.mxst, t.nstate[size_t(i)]);
        if (t.ivex[size_t(i)] < 1 || t.ivex[size_t(i)] > lim) stop({"ILLEGAL IVEX GIVEN"});
        if (std::max(t.iroots[size_t(i)], t.nstate[size_t(i)]) > MXRT_TRN) {
            if (mas) lwrite(iw, "INTERNAL BUFFER FOR CI ROOTS IS TOO SMALL:", MXRT_TRN);
            abrt();
        }
    }
    r.energies_given = t.engyst[0] != 1.0;
    // The tolerance is shared out over the active orbitals, and the test avoids a division by zero
    // when there are none. SYMTOL = 1e-4 with 5 active orbitals gives 2e-5, and HSO2 halves that
    // to 1e-5.
    r.csf_threshold = nact > 0 ? t.symtol / nact : t.symtol;
    if (r.oplevel == 2) r.csf_threshold *= 0.5;
    return r;
}

// Each phase uses what the one before it left in TRNMOM, in the files or in st, so the calls
// cannot change places. PAR.dskwrk is set to 1 around work on files private to a process and put
// back from a saved copy.
void trnmomx() {
    TranstRun r = trnmom_input();
    const int32_t mplevl = WFNOPT.mplevl;
    const bool formfactors = TRNMOM.operat == "HSO2FF";
    // The form-factor driver reads CI vectors and determinant lists (CSFSAVE) that MC-QDPT states
    // do not leave, and it takes no MC-QDPT energies or mixing: the combination is refused.
    if (formfactors && mplevl != 0) {
        if (PAR.maswrk)
            fwrite(6,
                   "(/,1X,'*** ERROR *** OPERAT=HSO2FF TAKES CI STATES, NOT MC-QDPT STATES (MPLEVL=2).',/,"
                   "1X,'USE OPERAT=HSO1, HSO2 OR HSO2P WITH MC-QDPT STATES.')");
        abrt();
    }
    // A restart level above 0 skips the one-electron integrals. The step stands ahead of transini,
    // which starts by reading the overlap from the dictionary.
    if (RESTAR.irest <= 0) oneei();
    ENRGYS.w[1] = enuc_molecule();
    // Every process keeps its own SOCCDAT; record 6 of each block takes its states' symmetry words.
    {
        const int32_t dskwrk = PAR.dskwrk;
        PAR.dskwrk = 1;
        SOGUG.iunit = 40;
        SOGUG.nrecpb = 6;
        // Six records for each block: two blocks give an index of 12 entries, each starting at -1.
        SOGUG.index.assign(size_t(6 * TRNMOM.numci), -1);
        raopen2(SOGUG.iunit, SOGUG.index.data(), 0, 6 * TRNMOM.numci, 2048, -5);
        PAR.dskwrk = dskwrk;
    }
    std::vector<double> cmoovl;
    // TOLE goes in by reference and can come back changed, and cmoovl returns the orbital overlaps
    // that the later phases take.
    transini(r.in.prtcmo != 0, r.in.tolz, r.in.tole, INFOA.num, cmoovl, r.from_dictionary);
    CiBlocks st;
    st.csfthr = r.csf_threshold;
    const size_t nci = size_t(TRNMOM.numci);
    // Room for mxst states in each block, even where a block has fewer: mxst = 3 with two blocks
    // makes six entries, starting at zero.
    st.estate.assign(size_t(TRNMOM.mxst) * nci, 0.0);
    // Given energies are taken as one run of mxst*numci values with no gaps. With mxst = 3 and two
    // blocks the first six entries of ENGYST are used.
    if (r.energies_given) std::copy_n(r.in.engyst.begin(), st.estate.size(), st.estate.begin());
    st.ncsf.assign(nci, 0);
    st.mult.assign(nci, 0);
    st.iroots.assign(r.in.iroots.begin(), r.in.iroots.begin() + long(nci));
    st.ivex.assign(r.in.ivex.begin(), r.in.ivex.begin() + long(nci));
    st.nstate.assign(r.in.nstate.begin(), r.in.nstate.begin() + long(nci));
    st.ivcorb.assign(size_t(INFOA.num) * nci, 0);
    st.stsym.assign(size_t(TRNMOM.mxst) * nci, 0u);
    McqdptStates mq;
    if (mplevl != 0) {
        // Every process writes its own CSFSAVE.
        const int32_t dskwrk = PAR.dskwrk;
        PAR.dskwrk = 1;
        mpivox(CSFSAVE_UNIT, INFOA.num, INFOA.nqmt, r.in.nosym, st, mq, r.energies_given, r.in.irest);
        PAR.dskwrk = dskwrk;
    }
    // MODPAR bit 16 takes GUGA CI states on the MC-QDPT orbitals instead.
    if (mplevl == 0 || (r.in.modpar & 16) != 0) {
        // After an MC-QDPT step this clears ezero before citrox supplies the CI states. MODPAR =
        // 17 takes this way, since 17 & 16 is not zero.
        std::fill(mq.ezero.begin(), mq.ezero.end(), 0.0);
        citrox(CSFSAVE_UNIT, INFOA.num, r.in.nosym, cmoovl, st, r.energies_given, r.in.uppren);
    }
    StateSymmetry sym = setsosym(st);
    // A positive NOSYM turns every flag on. NOSYM = 3 has become -1 by now and leaves the flags as
    // setsosym made them.
    if (r.in.nosym > 0)
        for (int32_t& f : sym.flags) f = 1;
    // Every process keeps its own CSFSAVE and CI vector file during the operator phase.
    const int32_t dskwrk = PAR.dskwrk;
    // Stays in force through whichever operator phase runs and is put back after the last of them.
    PAR.dskwrk = 1;
    if (TRNMOM.operat == "DM") {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(/5X,27('-')/5X,'RADIATIVE TRANSITION MOMENT'/5X,27('-'))");
        trnstx(CSFSAVE_UNIT, cmoovl, st, st.stsym, sym.tirrep, r.in.nosym, r.in.iprhso);
    } else {
        if (mplevl != 0 && PAR.maswrk) {
            // Both indices are shifted by one to make room for PARMP = -1. oplevel 2 gives w[3],
            // 2E, and PARMP = 3 gives w[4], P2E, while the clamp keeps the second index between 0
            // and 4.
            static const char* const w[5] = {"1E", "NO", "1E", "2E", "P2E"};
            fwrite(IOFILE.iw,
                   "(/1X,57('-')/1X,'SPIN-ORBIT MULTI-CONFIGURATION QUASI-','DEGENERATE'/1X,"
                   "'PERTURBATION THEORY SO-MCQDPT',' (AKA SO-MRMS) (',I1,'ND ORDER)'/1X,"
                   "'0TH+1ST ORDER SO HAMILTONIAN: ',A,', 2ND ORDER: ',A/1X,'(P2E MEANS PARTIAL 2E)')",
                   mplevl, w[r.oplevel + 1], w[std::clamp(r.in.parmp, -1, 3) + 1]);
            if (r.in.parmp == 3 || r.in.parmp == -1)
                fwrite(IOFILE.iw, "(1X,'PARTIAL 2E INTEGRALS ARE BUILT FROM ',A)", r.in.parmp == 3 ? "MP2 CORE" : "CAS CORE");
            fwrite(IOFILE.iw, "(1X,57('-'))");
        }
        // HSO2FF has its own driver. sozefx takes the MC-QDPT data by pointer, and a null pointer
        // tells it that the states come from the CI.
        if (formfactors)
            sobrtx(r, st, sym, cmoovl);
        else
            sozefx(r, st, sym, cmoovl, mplevl != 0 ? &mq : nullptr);
    }
    PAR.dskwrk = dskwrk;
    seqclo(CSFSAVE_UNIT, "KEEP");
    // The processes meet here before the SOCCDAT unit is closed. Setting iunit to 0 afterwards
    // leaves no number of a closed file in SOGUG.
    pxj_sync(1353);
    raclos(SOGUG.iunit, "KEEP");
    SOGUG.iunit = 0;
    if (PAR.maswrk) fwrite(IOFILE.iw, "(/1X,'....... DONE WITH TRANSITION MOMENT .......')");
    timit(1);
}

}  // namespace korvid
