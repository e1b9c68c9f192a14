// $CIDET and $DET: the orbital space, electron counts, roots, Davidson settings and state weights
// of a determinant CI, checked against the molecule, with the orbital irreps of the CI stored on
// the dictionary file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ci/det.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/guga.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/fmoinf.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/nameio.h"
#include "integrals/integrals.h"

namespace korvid {

// Turns the $CIDET or $DET keywords into the DETWFN record that the determinant CI works from,
// after testing them against the molecule's orbitals, electrons and multiplicity. The main reader
// settles the point group first, then stores the orbital irreps on the dictionary file, and only
// then derives the active space, the Davidson sizes and the state weights. Later steps rely on
// that order, since the state irrep is tested against the group and the weights against the number
// of roots. Errors are printed by the master process but end the run on each process that meets
// them. The small printer here lists the orbital labels, core first and active after, as the last
// lines of the summary.
void mosypr(const Lab4* label, int ncore, int nact) {
    if (!PAR.maswrk) return;
    auto group = [&](const char* head, int first, int count) {
        std::vector<std::string> v;
        for (int i = 0; i < count; ++i) v.emplace_back(label[first + i].sv());
        fwrite(IOFILE.iw, std::string("(/1X,'") + head + "',10(1X,A4,1X)/(10X,10(1X,A4,1X)))", v);
    };
    if (ncore > 0) group("    CORE=", 0, ncore);
    if (nact > 0) group("  ACTIVE=", ncore, nact);
}

// The group offered before the input is read. An axial group is kept only when its axis order is
// 2, so igroup 7 with naxis 2 gives C2V while naxis 3 falls back to C1. The first test wins over
// the molecule's own group.
Word8 det_default_group() {
    if ((RUNOPT.runtyp == "HESSIAN" && RUNOPT.ihesskind >= 1) || SYMTRY.nt == 1) return Word8("C1");
    const int g = SYMMOL.igroup, n = SYMMOL.naxis;
    switch (g) {
        case 2:
            return Word8("CS");
        case 3:
            return Word8("CI");
        case 4:
            return Word8(n == 2 ? "C2" : "C1");
        case 6:
            return Word8(n == 2 ? "C2H" : "C1");
        case 7:
            return Word8(n == 2 ? "C2V" : "C1");
        case 8:
            return Word8(n == 2 ? "D2" : "C1");
        case 9:
            return Word8(n == 2 ? "D2H" : "C1");
        default:
            return Word8("C1");
    }
}

// Fills irr and lab with num entries each, of which only the first nqmt are handed to the
// assigning routine; the rest keep irrep 1 and label A. It reads the orbitals and symmetry data
// back from the dictionary file, so those records must already exist there.
void det_orbital_irreps(const Word8& group, std::vector<int32_t>& irr, std::vector<Lab4>& lab, bool labels255) {
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const int64_t nwork = 4 * int64_t(num) + 2 * int64_t(num) * num + int64_t(num) * (num + 1) / 2;
    // Reserves the words from the pool's account; the matching retfm at the end must return the
    // same nwork.
    getfm(nwork);
    irr.assign(size_t(num), 1);
    lab.assign(size_t(num), Lab4("A"));
    if (group == "C1") {
        // C1 needs no integrals or transformation, so the dictionary file is not read in this
        // branch.
        c1det(irr.data(), lab.data(), nqmt);
    } else {
        const int64_t t = int64_t(num) * (num + 1) / 2;
        std::vector<double> v(size_t(num) * num), s(static_cast<size_t>(t)), q(size_t(num) * num, 0.0),
            w(size_t(8) * num * num + 64);
        std::vector<int32_t> dim(size_t(num), 0);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, 15, 0);
        daread(IOFILE.idaf, IOFILE.dir(), s.data(), t, 12, 0);
        daread(IOFILE.idaf, IOFILE.dir(), q.data(), int64_t(num) * nqmt, 45, 0);
        // Offsets into a packed lower triangle with 1-based rows: ia[3] is 3, so element (3,2)
        // sits at 3 + 2 = 5. The loop also stops at the end of the shared table, which may be
        // shorter than num.
        for (int i = 1; i <= num && i < int(IJPAIR.ia.size()); ++i) IJPAIR.ia[size_t(i)] = i * (i - 1) / 2;
        trfsym(lab.data(), irr.data(), dim.data(), q.data(), s.data(), v.data(), w.data(), IJPAIR.ia.data(), nqmt, num,
               nqmt, num);
    }
    if (labels255 && !(group == "C1")) {
        std::vector<double> rec(size_t(num), 0.0);
        // Each four-character label takes the first four bytes of a double and the other four stay
        // zero, because the record is written in units of doubles. A reader has to copy the bytes
        // back, not use the number.
        for (int i = 0; i < num; ++i) std::memcpy(&rec[size_t(i)], lab[size_t(i)].c, 4);
        dawrit(IOFILE.idaf, IOFILE.dir(), rec.data(), num, 255, 1);
    }
    // This runs before the store, so record 262 and the caller's irr hold the same values. The CI
    // vector printout reads that record again to rebuild its determinant space.
    gajasw(irr.data(), num, group);
    write_ints(irr, num, 262);
    retfm(nwork);
}

namespace {

// Callers depend on this not returning: the code after each test uses the group and irrep as
// already valid.
[[noreturn]] void stop_list(bool print, const char* text) {
    if (print) lwrite(IOFILE.iw, text);
    abrt();
}

}  // namespace

// With print at -23 the input is still read and DETWFN filled, but the orbital irreps, the checks
// of the space and of the Davidson sizes, and the derivative tests are skipped. With -5 the
// banner, warnings and summary are silenced while errors still appear. INFOA.na and INFOA.nb are
// overwritten in both cases.
void detinp(int print, const Word8& gname) {
    const int iw = IOFILE.iw;
    const bool quick = print == -23;
    const bool prt = PAR.maswrk && print != -5 && !quick;
    Detwfn& d = DETWFN;
    if (prt)
        fwrite(iw, "(/1X,50('-')/11X,'DETERMINANT FULL CI INPUT'/11X,'READ FROM THE $',A,' GROUP'/1X,50('-'))",
               gname.trimmed());

    int nder = 0;
    derchk(nder);
    const bool fragment = FMOINF.nfg != 0;
    double cvgtol = 1.0e-5;
    // Gradients, perturbation theory, a CI step after this one or a fragment run tighten the
    // default tenfold. It is set before the group is read, so a CVGTOL in the input still replaces
    // it.
    if (nder > 0 || WFNOPT.mplevl > 0 || !(WFNOPT.cityp == "NONE") || fragment) cvgtol = 1.0e-6;

    // Defaults, then the group.
    Word8 group = det_default_group();
    int32_t istsym = 1, ncore = 0, nact = 0, nels = 0, nstate = 1, nstgss = 1, nhgss = 300, mxxpan = 10, itermx = 100;
    // The default projection is the highest for the multiplicity: mul = 3 gives sz = 1.0.
    double sz = (INFOA.mul - 1) / 2.0, prttol = 0.05;
    int32_t iroot = PSILVL.level == 1 ? 1 : 0;
    std::array<int32_t, MXDETST> nflgdm{};
    std::array<double, MXDETST> wstate{};
    // Without NFLGDM and WSTATE in the input, the first root alone has a density option and
    // carries the whole weight.
    nflgdm[0] = 1;
    wstate[0] = 1.0;
    int32_t pures = 1, wtsok = 0, analys = 0, clobbr = 0;
    // The names, types and addresses are three parallel tables. A new keyword needs an entry at
    // the same position in each, and the length 20 changed here and in the nameio call. The
    // logical keywords are received in int32_t variables, not bool.
    static const Word8 names[20] = {"GROUP",  "ISTSYM", "NCORE",  "NACT",   "NELS",   "SZ",     "NSTATE",
                                    "NSTGSS", "NHGSS",  "MXXPAN", "ITERMX", "CVGTOL", "PRTTOL", "IROOT",
                                    "NFLGDM", "PURES",  "WSTATE", "WTSOK",  "ANALYS", "CLOBBR"};
    const int32_t types[20] = {NAMEIO_TEXT8,   NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                               NAMEIO_REAL8,   NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
                               NAMEIO_INTEGER, NAMEIO_REAL8,   NAMEIO_REAL8,   NAMEIO_INTEGER, 1001,
                               NAMEIO_LOGICAL, 1003,           NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_LOGICAL};
    void* const vars[20] = {&group,        &istsym, &ncore,        &nact,   &nels,   &sz,     &nstate,
                            &nstgss,       &nhgss,  &mxxpan,       &itermx, &cvgtol, &prttol, &iroot,
                            nflgdm.data(), &pures,  wstate.data(), &wtsok,  &analys, &clobbr};
    const int status = nameio(IOFILE.ir, gname, 20, names, types, vars);
    // A fragment run with a negative FMORUN.word may go on without the group, because its active
    // space is built from the multiplicity further down.
    if (status == 2 && !(fragment && FMORUN.word < 0)) {
        if (PAR.maswrk) fwrite(iw, "(1X,'**** ERROR, THIS RUN REQUIRES INPUT OF A $',A8,' GROUP')", gname.str());
        abrt();
    }

    // A molecule without symmetry, or a Hessian that needs it off, runs in C1.
    if ((RUNOPT.runtyp == "HESSIAN" && RUNOPT.ihesskind >= 1) || SYMTRY.nt == 1) {
        // The default already did this, but GROUP or ISTSYM in the input may have replaced it, so
        // both are forced again after the read.
        group = Word8("C1");
        istsym = 1;
    }
    // Swaps irreps 2 and 3 of C2H between the input numbering and the one used from here on: 5 - 2
    // = 3 and 5 - 3 = 2. It must precede the label lookup, which uses the swapped number.
    if (group == "C2H" && (istsym == 2 || istsym == 3)) istsym = 5 - istsym;
    const int gidx = detgroup_index(group);
    if (gidx == 0) stop_list(PAR.maswrk, "$DET POINT GROUP IS UNRECOGNIZED!");
    const int ngen = detgroup_ngen(gidx);
    if ((group == "C1" && istsym > 1) || istsym < 1) stop_list(PAR.maswrk, "$DET STATE SYMM IS NOT CORRECT IRREP");
    // A group with ngen generators has 2^ngen irreps, so ngen = 2 allows 1 to 4 and stops at 5.
    if (istsym > (1 << ngen)) stop_list(PAR.maswrk, "$DET STATE SYMMETRY IS TOO LARGE FOR THIS GROUP");
    d.group = group;
    d.ngen = ngen;
    d.istsym = istsym;
    d.stlabl = detgroup_label(gidx, istsym);

    std::vector<int32_t> irr;
    std::vector<Lab4> lab;
    // In the quick mode lab stays empty, which is harmless because that mode returns before the
    // summary that prints it. The false argument leaves record 255 untouched.
    if (!quick) det_orbital_irreps(group, irr, lab, false);

    if (fragment) {
        if (FMORUN.word < 0) {
            // This changes the molecule's multiplicity for the rest of the run, not just for this
            // routine. With ne = 10 and mul = 1 it becomes 3, giving two active orbitals with two
            // electrons, ncore = 4 and sz = 1.
            if (INFOA.mul == 1) INFOA.mul = 3;
            nact = nels = INFOA.mul - 1;
            ncore = (INFOA.ne - nels) / 2;
            sz = nels / 2.0;
        } else if (FMORUN.step > 2) {
            ncore += FMORUN.word;
        }
    }

    // The space: a positive active space that the orbitals and electrons can fill.
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : INFOA.num;
    // Twice Sz as an integer; the small addend keeps a value such as 1.99999 from being cut to 1.
    // With nels = 6 and sz = 1, x is 2, so there are 2 beta and 4 alpha active electrons.
    const int x = int(2.0 * sz + 0.0001);
    const int32_t nbeact = (nels - x) / 2, nalact = nbeact + x;
    // The orbital sum is formed in 64 bits so that a huge NCORE cannot wrap and pass the test.
    if (!quick && (ncore < 0 || nact <= 0 || nels <= 0 || int64_t(ncore) + nact > nqmt || nalact > nact)) {
        if (PAR.maswrk)
            fwrite(iw,
                   "(/1X,'**** ERROR, THIS RUN DOES NOT CORRECTLY SPECIFY',' THE FULL CI SPACE'/1X,'CHECK $',A8,"
                   "' INPUT: NCORE=',I4,' NACT=',I4,' NELS=',I4)",
                   gname.str(), ncore, nact, nels);
        abrt();
    }
    d.ncore = d.ncstr = ncore;
    d.nact = nact;
    d.norbst = ncore + nact;
    d.nalact = nalact;
    d.nbeact = nbeact;
    d.sz = sz;
    // The totals include the core, whereas d.nalact and d.nbeact count active electrons only.
    INFOA.na = nalact + ncore;
    INFOA.nb = nbeact + ncore;
    // Catches a parity clash between NELS and SZ, which the integer division hides: nels = 5 with
    // sz = 1 gives 1 beta and 3 alpha, and their sum 4 differs from 5. A negative SZ can leave
    // fewer alpha than beta electrons and is refused too.
    if (!quick && (INFOA.ne != nalact + nbeact + 2 * ncore || nalact + nbeact != nels || nalact < nbeact ||
                   nalact <= 0 || nbeact < 0)) {
        if (PAR.maswrk)
            fwrite(iw,
                   "(/1X,'**** ERROR, $ZEDET INPUT NCORE=',I4,' NELS=',I4,' SZ=',F6.3/' IS INCONSISTENT WITH $CONTRL "
                   "INPUT ICH=',I4,' MULT=',I4)",
                   ncore, nels, sz, INFOA.ich, INFOA.mul);
        abrt();
    }

    // Davidson settings.
    d.spinmu = (INFOA.mul - 1) / 2.0;
    // There are at least as many starting vectors as roots, and the expansion space below holds at
    // least twice that number: six roots raise the default MXXPAN of 10 to 12.
    d.nstart = std::max(nstate, nstgss);
    // Formed wide: twice a huge NSTGSS must not wrap below NHGSS.
    const int64_t maxexp = std::max<int64_t>(mxxpan, 2 * int64_t(d.nstart));
    d.maxexp = int32_t(std::min<int64_t>(maxexp, INT32_MAX));
    d.nstate = nstate, d.nhgss = nhgss, d.itermx = itermx, d.cvgtol = cvgtol, d.prttol = prttol;
    if (!quick) {
        if (!keyword_in_range(gname.trimmed().c_str(), "ITERMX", itermx, 1, INT32_MAX)) abrt();
        if (nstate > MXDETST || nstate < 1) {
            if (PAR.maswrk)
                fwrite(iw,
                       "(/1X,'***** ERROR, REQUESTED NUMBER OF CI ROOTS=',I5/1X,'EXCEEDS THE DIMENSION LIMIT FOR "
                       "NUMBER OF STATES',I5)",
                       nstate, MXDETST);
            abrt();
        }
        // The small eigenproblem holds at most NHGSS vectors.
        if (maxexp > nhgss) {
            if (PAR.maswrk)
                fwrite(iw,
                       "(/1X,'***** ERROR, MAX. NO. OF CI EXPANSION VECTORS=',I5/1X,'EXCEEDS THE SIZE OF THE INITIAL "
                       "CI GUESS MATRIX NHGSS=',I5)",
                       d.maxexp, nhgss);
            abrt();
        }
    }

    // Roots and weights.
    DETPAR.clobbr = clobbr;
    DETPAR.analys = analys;
    auto root_error = [&](const char* second, int value) {
        if (PAR.maswrk)
            fwrite(iw, std::string("(/1X,'**** ERROR, YOUR STATE SELECTED FOR PROPERTIES=',I5/1X,'") + second + "',I5)",
                   iroot, value);
        abrt();
    };
    if (iroot > nstate) root_error("EXCEEDS THE NUMBER OF ROOTS YOU REQUESTED=", nstate);
    if (iroot > MXDETST) root_error("EXCEEDS THE DIMENSION LIMIT FOR NUMBER OF STATES", MXDETST);
    // The root chosen for properties gets a density option even if the input set it to zero; a
    // nonzero choice is kept. The two tests above must come first, as they keep iroot inside the
    // array.
    if (iroot >= 1 && nflgdm[size_t(iroot - 1)] == 0) nflgdm[size_t(iroot - 1)] = 1;
    d.pures = pures ? 1 : 0;
    double sum = 0;
    int navg = 0;
    d.avglst.fill(0);
    // Scans the full weight array, not just nstate entries, so a positive weight on a root that is
    // not computed is refused instead of dropped.
    for (int k = 1; k <= MXDETST; ++k) {
        const double w = wstate[size_t(k - 1)];
        if (w > 0 && k > nstate) {
            if (PAR.maswrk)
                fwrite(iw, "(/1X,'**** ERROR, WEIGHTS ASSIGNED TO STATES HIGHER',' THAN NSTATE=',I5)", nstate);
            abrt();
        }
        if (w > 0) {
            sum += w;
            // The list starts at index 1 and skips zero weights: with nstate = 3 and weights 1, 0,
            // 1, avglst[1] = 1, avglst[2] = 3 and navg = 2.
            d.avglst[size_t(++navg)] = k;
        }
        if (w < 0) {
            if (PAR.maswrk) fwrite(iw, "(/1X,'**** ERROR, NEGATIVE VALUE FOR -WSTATE- \?\?\?')");
            abrt();
        }
    }
    // Weights that are all zero cannot be normalised.
    if (!(sum > 0)) {
        if (PAR.maswrk) fwrite(iw, "(/1X,'**** ERROR, EVERY -WSTATE- WEIGHT IS ZERO, NO STATE TO AVERAGE OVER')");
        abrt();
    }
    d.wstate.fill(0);
    d.nflgdm.fill(0);
    for (int k = 1; k <= MXDETST; ++k) {
        // Moves from the 0-based input arrays to the 1-based record and scales the sum to one, so
        // weights 1, 0, 1 become 0.5, 0, 0.5.
        d.wstate[size_t(k)] = wstate[size_t(k - 1)] / sum;
        d.nflgdm[size_t(k)] = nflgdm[size_t(k - 1)];
    }
    d.iroot = iroot;
    if (iroot > navg) {
        if (PAR.maswrk)
            fwrite(iw, "(/1X,'YOUR INPUT ASKS FOR IROOT=',I4,' BUT ONLY',I4,' STATE WEIGHTS GIVEN IN WSTATE')", iroot,
                   navg);
        abrt();
    }
    // A CI run reports the energy and properties of one root: none, or a negative one, is refused.
    if (iroot < 0 || (iroot == 0 && gname == "CIDET")) root_error("IS NOT A ROOT OF THIS CI, THE FIRST ROOT IS", 1);
    if (quick) return;

    // Derivatives of an average of states.
    if (!(RUNOPT.runtyp == "NACME")) {
        // Warnings follow the print level; errors are printed whatever it is.
        const bool pf = PAR.maswrk && print != -5;
        const std::string rt = RUNOPT.runtyp.str();
        // A gradient of a state average passes only with NUMGRD set, or with WTSOK, which turns
        // the error into a warning.
        if (navg > 1 && nder == 1 && RUNOPT.numgrd != 1) {
            if (!wtsok) {
                if (PAR.maswrk)
                    fwrite(iw,
                           "(/1X,'**** ERROR, RUNTYP=',A8,' REQUIRES NUCLEAR GRADIENT.'/1X,'THIS IS IMPOSSIBLE WHILE "
                           "STATE AVERAGING. NAVG=',I5/1X,'A POSSIBLE RECOURSE, FOR VERY SMALL MOLECULES, IS',' TO "
                           "SELECT'/1X,'A SPECIFIC STATE ENERGY TO BE NUMERICALLY',' DIFFERENTIATED:'/1X,' $DET    "
                           "IROOT=NNN'/1X,' $CONTRL NUMGRD=.TRUE.')",
                           rt, navg);
                abrt();
            }
            if (pf)
                fwrite(
                    iw,
                    "(/1X,'**** WARNING ****'/1X,'RUNTYP=',A8,' INVOLVING A NUCLEAR GRADIENT'/1X,'HAS BEEN REQUESTED "
                    "FOR A RUN AVERAGING OVER',I4,' STATES.'/1X,'THIS MAKES SENSE ONLY IF THE STATES ARE "
                    "DEGENERATE.'/1X,'THE RUN IS ALLOWED TO PROCEED BECAUSE USER INPUT'/1X,'REQUESTS THIS.  PLEASE "
                    "CHECK THAT THE STATES ARE IN'/1X,'FACT DEGENERATE, AFTER THEY ARE COMPUTED BELOW.')",
                    rt, navg);
        }
        if (navg > 1 && nder == 2 && RUNOPT.ihesskind != 2) {
            if (!wtsok) {
                if (PAR.maswrk)
                    fwrite(iw,
                           "(/1X,'**** ERROR, RUNTYP=',A8,' REQUIRES NUCLEAR HESSIAN.'/1X,'THIS IS IMPOSSIBLE WHILE "
                           "STATE AVERAGING. NAVG=',I5/1X,'A POSSIBLE RECOURSE, FOR VERY SMALL MOLECULES, IS',' TO "
                           "SELECT'/1X,'A SPECIFIC STATE ENERGY TO BE NUMERICALLY',' DIFFERENTIATED:'/1X,' $DET  "
                           "IROOT=NNN'/1X,' $HESS METHOD=FULLNUM')",
                           rt, navg);
                abrt();
            }
            if (pf)
                fwrite(iw,
                       "(/1X,'**** WARNING ****'/1X,'RUNTYP=',A8,' INVOLVING A NUCLEAR HESSIAN'/1X,'HAS BEEN REQUESTED "
                       "FOR A RUN AVERAGING OVER',I4,' STATES.'/1X,'THE RUN IS ALLOWED TO PROCEED BECAUSE THE '/1X,"
                       "'USER SHOULD BE REQUESTING A SAMCSCF GRADIENT OR'/1X,'NACME CALCULATION.  IF THIS IS NOT THE "
                       "CASE, YOUR'/1X,'HESSIAN RESULTS ARE MEANINGLESS!')",
                       rt, navg);
        }
        // A numerical derivative or any selected Hessian kind follows one state's energy, so IROOT
        // may not stay at zero here.
        if (nder > 0 && iroot == 0 && RUNOPT.numgrd + RUNOPT.ihesskind > 0) {
            if (PAR.maswrk)
                fwrite(iw,
                       "(/1X,'**** ERROR, YOUR SA-MCSCF REQUESTS ENERGY',' DERIVATIVES, BUT YOU DID'/1X,'NOT SPECIFY "
                       "(BY -IROOT-) WHICH SPECIFIC STATE YOU',' WANT.')");
            abrt();
        }
    }

    // Summary.
    if (!prt) return;
    fwrite(iw, "(/1X,'THE POINT GROUP                  =',3X,A8)", d.group.str());
    fwrite(iw, "(1X,'THE STATE SYMMETRY               =',3X,A8)", d.stlabl.str());
    fwrite(iw, "(1X,'NUMBER OF CORE ORBITALS          =',I5)", ncore);
    fwrite(iw, "(1X,'NUMBER OF ACTIVE ORBITALS        =',I5)", nact);
    fwrite(iw, "(1X,'NUMBER OF ALPHA ELECTRONS        =',I5,' (',I4,' ACTIVE)')", INFOA.na, nalact);
    fwrite(iw, "(1X,'NUMBER OF BETA ELECTRONS         =',I5,' (',I4,' ACTIVE)')", INFOA.nb, nbeact);
    fwrite(iw, "(1X,'NUMBER OF OCCUPIED ORBITALS      =',I5)", ncore + nact);
    fwrite(iw, "(1X,'NUMBER OF CI STATES REQUESTED    =',I5)", nstate);
    fwrite(iw, "(1X,'NUMBER OF CI STARTING VECTORS    =',I5)", d.nstart);
    fwrite(iw, "(1X,'MAX. NO. OF CI EXPANSION VECTORS =',I5)", d.maxexp);
    fwrite(iw, "(1X,'SIZE OF INITIAL CI GUESS MATRIX  =',I5)", nhgss);
    fwrite(iw, "(1X,'MAX. NO. OF CI ITERS/STATE       =',I5)", itermx);
    fwrite(iw, "(1X,'CI DIAGONALIZATION CRITERION     =',1P,E9.2)", cvgtol);
    if (gname == "CIDET") {
        fwrite(iw, "(1X,'CI PROPERTIES WILL BE FOUND FOR ROOT NUMBER',I4)", iroot);
        // Index 0 of the record is unused, hence the shift by one; nstate has already been held to
        // MXDETST.
        std::vector<int32_t> f(d.nflgdm.begin() + 1, d.nflgdm.begin() + 1 + nstate);
        fwrite(iw, "(1X,'1E- DENSITY MATRIX OPTIONS ARE'/(1X,20I2))", f);
    }
    if (gname == "DET") {
        fwrite(iw, "(1X,'PURE SPIN STATE AVERAGED 1E- AND 2E- DENSITY MATRIX',' OPTION=.',L1,'.')", pures != 0);
        for (int k = 1; k <= navg; ++k) {
            const int r = d.avglst[size_t(k)];
            // The trailing $ keeps the line open after an odd entry, giving two states per line.
            // With navg = 3 the third is left open, and the write after the loop closes it.
            fwrite(iw, k % 2 ? "(1X,'STATE=',I4,' DM2 WEIGHT=',F10.5,$)" : "(1X,'STATE=',I4,' DM2 WEIGHT=',F10.5)", r,
                   d.wstate[size_t(r)]);
        }
        if (navg % 2) fwrite(iw, "(1X)");
        if (navg > 1) fwrite(iw, "(1X,'STATE-AVERAGED MCSCF USING IROOT=',I3,' AS ITS STATE-SPECIFIC E')", iroot);
    }
    fwrite(iw, "(1X,'CORRELATION ENERGY ANALYSIS      =',L5)", analys != 0);
    fwrite(iw, "(/1X,'SYMMETRIES FOR THE',I4,' CORE,',I4,' ACTIVE ARE')", ncore, nact);
    mosypr(lab.data(), ncore, nact);
}

}  // namespace korvid
