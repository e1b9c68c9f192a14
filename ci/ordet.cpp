// The ORMAS determinant CI (CITYP=ORMAS): the run driver with the Davidson+Q estimate, the input
// reader and space checker, the CI step, and the vector print, reference weight and one-particle
// density that complete it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ci/ceeis.h"
#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/ormas.h"
#include "ci/ormas_internal.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The record arrays keep slot 0 unused and count spaces from 1, so slots 1 to n are copied into a
// plain vector that one repeated format field can print.
std::vector<int32_t> spaces(const Fccwfn::Spaces& a, int n) {
    return std::vector<int32_t>(a.begin() + 1, a.begin() + 1 + n);
}

// Prints whatever partition FCCWFN holds at the moment, so nspace and norbsp must be current.
// fcinput calls it for the input partition before fccheck tightens the limits, and ordet calls it
// for the reference partition after rebuilding norbsp.
void print_partition(int iw) {
    const Fccwfn& f = FCCWFN;
    const int n = f.nspace;
    fwrite(iw, "(/1X,'THE NUMBER OF SPACES             =',I4)", n);
    fwrite(iw, "(1X,'EACH SPACE STARTS AT ORBITAL     =',50I4)", spaces(f.mstart, n));
    fwrite(iw, "(1X,'NO OF ORBITALS IN EACH SPACE     =',50I4)", spaces(f.norbsp, n));
    fwrite(iw, "(1X,'MIN NO OF ELECS IN EACH SPACE    =',50I4)", spaces(f.mine, n));
    fwrite(iw, "(1X,'MAX NO OF ELECS IN EACH SPACE    =',50I4)", spaces(f.maxe, n));
}

// Called outside the master-only print tests, so every process ends and not just the one that
// wrote the message.
[[noreturn]] void stop() { abrt(); }

}  // namespace

// Works in two phases. The first stops the run on limits that no distribution of the na + nb
// electrons can meet; the second tightens mine and maxe in place and derives the limits per spin
// from them. All arrays are 0-based with nspace entries, so callers holding 1-based records pass
// data() + 1. Since mine and maxe are changed, the caller must not expect its input values back.
void fccheck(int iw, bool print, int nspace, const int32_t* norbsp, int32_t* mine, int32_t* maxe, int32_t* mina,
             int32_t* maxa, int32_t* minb, int32_t* maxb, int na, int nb) {
    const int n = na + nb;
    const bool m = PAR.maswrk;
    const std::vector<int32_t> norb(norbsp, norbsp + nspace);
    for (int i = 0; i < nspace; ++i)
        if (norbsp[i] < 1) {
            if (m)
                fwrite(iw,
                       "(/1X,'NO. ORBITALS IN EACH SPACE MUST BE BIGGER THAN ZERO'/1X,'THESE WERE INPUT AS :',50I4)",
                       norb);
            stop();
        }
    for (int i = 0; i < nspace; ++i)
        if (mine[i] > 2 * norbsp[i]) {
            if (m)
                fwrite(iw,
                       "(/1X,'MINIMUM NO OF ELECTRONS IN SPACE ',I4/1X,'IS LARGER THAN CAPACITY OF THIS SPACE'/1X,"
                       "'INPUT MINIMUM        = ',I4/1X,'INPUT NO OF ORBITALS = ',I4)",
                       i + 1, mine[i], norbsp[i]);
            stop();
        }
    // The electron count n has to lie between the sum of the minima and the sum of the maxima. The
    // tightening further down relies on both tests having passed.
    int smin = 0, smax = 0;
    for (int i = 0; i < nspace; ++i) smin += mine[i], smax += maxe[i];
    if (smin > n) {
        if (m)
            fwrite(iw,
                   "(/1X,'TOTAL NUMBER OF MINIMUM ELECTRONS IS LARGER THAN',' NUMBER OF ACTIVE ELECTRONS'/1X,"
                   "'TOTAL NUMBER OF MINIMUM ELECTRONS = ',I4/1X,'TOTAL NUMBER OF ACTIVE  ELECTRONS = ',I4)",
                   smin, n);
        stop();
    }
    if (smax < n) {
        if (m)
            fwrite(iw,
                   "(/1X,'TOTAL NUMBER OF MAXIMUM ELECTRONS IS LESS THAN',' NUMBER OF ACTIVE ELECTRONS'/1X,"
                   "'TOTAL NUMBER OF MAXIMUM ELECTRONS = ',I4/1X,'TOTAL NUMBER OF ACTIVE  ELECTRONS = ',I4)",
                   smax, n);
        stop();
    }
    for (int i = 0; i < nspace; ++i) {
        if (maxe[i] > 2 * norbsp[i]) {
            if (m)
                fwrite(iw,
                       "(/1X,'MAXIMUM NO OF ELECTONS IN SPACE ',I4/1X,'IS LARGER THAN CAPACITY OF THIS SPACE'/1X,"
                       "'INPUT MAXIMUM        = ',I4/1X,'INPUT NO OF ORBITALS = ',I4)",
                       i + 1, maxe[i], norbsp[i]);
            stop();
        }
        if (maxe[i] > n) {
            if (m)
                fwrite(iw,
                       "(/1X,'MAXIMUM NO OF ELECTRONS IN SPACE ',I4/1X,'IS LARGER THAN NUMBER OF ACTIVE ELECTRONS'/1X,"
                       "'INPUT MAXIMUM                    = ',I4/1X,'TOTAL NUMBER OF ACTIVE ELECTRONS = ',I4)",
                       i + 1, maxe[i], n);
            stop();
        }
        if (maxe[i] < mine[i]) {
            if (m)
                fwrite(iw,
                       "(/1X,'ERROR IN SPECIFICATION FOR SPACE ',I4/1X,'MAXIMUM NUMBER OF ELECTRONS IS LESS THAN',"
                       "' MINIMUM NUMBER.'/1X,'MAXI = ',I4/1X,'MINI = ',I4)",
                       i + 1, maxe[i], mine[i]);
            stop();
        }
    }
    if (print) fwrite(iw, "(/1X,'SPACE SPECIFICATIONS HAVE PASSED PRELIMINARY CHECKS')");
    // Maxima are tightened first, because the new minima are computed from them. With n = 6,
    // minima 2,0 and maxima 6,2 the slack x is 4, so the maxima stay 6,2; space 1 must then hold
    // at least 6 - 2 = 4 electrons and the minima become 4,0.
    bool changed = false;
    const int x = n - smin;
    for (int i = 0; i < nspace; ++i) {
        // With every other space at its minimum, this space can take at most the slack x above its
        // own. The cut cannot push the sum of the maxima below n, since a space cut to mine + x
        // plus the minima of the rest already gives n.
        const int v = std::min(maxe[i], mine[i] + x);
        changed |= v != maxe[i];
        maxe[i] = v;
    }
    for (int i = 0; i < nspace; ++i) {
        int others = 0;
        for (int j = 0; j < nspace; ++j)
            if (j != i) others += maxe[j];
        // What the other spaces cannot hold even at their maxima must sit here. Only maxe is read
        // for the others, so the order of the spaces does not matter, and the result cannot pass
        // maxe[i] because the maxima add up to at least n.
        const int v = std::max(mine[i], n - others);
        changed |= v != mine[i];
        mine[i] = v;
    }
    if (changed && print) {
        fwrite(iw, "(/1X,'REDUNCANCIES FOUND, MAXIMUM/MINIMUM NUMBERS OF',' ELECTRONS HAVE BEEN ADJUSTED.')");
        fwrite(iw, "(1X,'MAX NO OF ELECS IN EACH SPACE    = ',50I4)", std::vector<int32_t>(maxe, maxe + nspace));
        fwrite(iw, "(1X,'MIN NO OF ELECS IN EACH SPACE    = ',50I4)", std::vector<int32_t>(mine, mine + nspace));
    }
    for (int i = 0; i < nspace; ++i) {
        // Electrons of one spin can occupy each orbital once, so a space takes at most norbsp of
        // them, and never more than its total limit or the number of electrons of that spin.
        const int mm = std::min(maxe[i], norbsp[i]);
        maxa[i] = std::min(mm, na);
        maxb[i] = std::min(mm, nb);
    }
    for (int i = 0; i < nspace; ++i) {
        int oa = 0, ob = 0;
        for (int j = 0; j < nspace; ++j)
            if (j != i) oa += maxa[j], ob += maxb[j];
        // Alpha electrons are forced into a space in two ways: the beta electrons alone cannot
        // reach its minimum, or the other spaces cannot take all of the alpha ones. For 3 and 2
        // orbitals, na = nb = 3 and minima 4,0, maxa and maxb are 3,2, so mina[0] = max(4 - 3, 0,
        // 3 - 2) = 1 and mina[1] = 0.
        mina[i] = std::max({mine[i] - maxb[i], 0, na - oa});
        // These limits bound each spin alone. A pair of strings can satisfy both and still miss
        // the total limits: one alpha and one beta electron in a space with minimum 4 give only 2.
        // That is why mine and maxe are still needed when the tables are built.
        minb[i] = std::max({mine[i] - maxa[i], 0, nb - ob});
    }
    if (print) {
        fwrite(iw, "(/1X,'ALL VALID DETERMINANTS WILL BE EXPRESSED',' AS PAIRS OF ALPHA AND BETA STRINGS.')");
        fwrite(iw, "(/1X,'MIN NO OF ALPHA ELECS = ',50I4)", std::vector<int32_t>(mina, mina + nspace));
        fwrite(iw, "(1X,'MAX NO OF ALPHA ELECS = ',50I4)", std::vector<int32_t>(maxa, maxa + nspace));
        fwrite(iw, "(/1X,'MIN NO OF BETA  ELECS = ',50I4)", std::vector<int32_t>(minb, minb + nspace));
        fwrite(iw, "(1X,'MAX NO OF BETA  ELECS = ',50I4)", std::vector<int32_t>(maxb, maxb + nspace));
    }
}

// Fills FCCWFN from the ORMAS group after detinp has filled DETWFN from the determinant group. A
// print value of -5 silences the output; -23 also returns early, once the keywords are stored and
// the Davidson+Q flag is settled but before the space sizes and spin limits are worked out.
void fcinput(int print, const Word8& detgroup, const Word8& ormasgroup) {
    const int iw = IOFILE.iw;
    const bool quick = print == -23;
    const bool prt = PAR.maswrk && print != -5 && !quick;
    if (prt)
        fwrite(iw,
               "(/5X,60('-')/5X,'  DIRECT DETERMINANT ORMAS-CI INPUT SORTER'/5X,"
               "'  ORMAS = OCCUPATION RESTRICTED MULTIPLE ACTIVE SPACE'/5X,60('-'))");
    // The determinant keywords, checks and orbital irreps are those of the full CI.
    detinp(quick ? -23 : -5, detgroup);
    const Detwfn& d = DETWFN;
    Fccwfn& f = FCCWFN;
    const int ncore = d.ncore, nact = d.nact, nels = d.nalact + d.nbeact;
    // The default is one space that covers all active orbitals and holds all active electrons,
    // which is the full CI. mstart carries one entry more than there are spaces, the orbital just
    // past the last one.
    f.nspace = 1;
    f.mstart.fill(0), f.mine.fill(0), f.maxe.fill(0), f.norbsp.fill(0);
    f.mstart[1] = ncore + 1;
    f.mstart[2] = ncore + nact + 1;
    f.norbsp[1] = nact;
    f.mine[1] = f.maxe[1] = nels;
    // The default for the fully direct option depends on which determinant group is being read.
    // With any other group name the value already in the record becomes the default.
    if (detgroup == "CIDET") f.fdirct = 1;
    if (detgroup == "DET") f.fdirct = 0;
    f.qcorr = 1;
    int32_t nspace = 1;
    // The reader fills local 0-based arrays; they go to the 1-based record only after nspace has
    // been checked. Only space 1 gets default electron limits, so a further space whose MINE and
    // MAXE are not given has both at zero.
    std::array<int32_t, MXORSP + 1> mstart{}, mine{}, maxe{};
    mstart[0] = ncore + 1, mine[0] = maxe[0] = nels;
    int32_t fdirct = f.fdirct, qcorr = 1;
    static const Word8 names[6] = {"NSPACE", "MSTART", "MINE", "MAXE", "FDIRCT", "QCORR"};
    const int32_t types[6] = {NAMEIO_INTEGER, 511, 511, 511, NAMEIO_LOGICAL, NAMEIO_LOGICAL};
    void* const vars[6] = {&nspace, mstart.data(), mine.data(), maxe.data(), &fdirct, &qcorr};
    const int status = nameio(IOFILE.ir, ormasgroup, 6, names, types, vars);
    if (status == 2) {
        if (PAR.maswrk) fwrite(iw, "(1X,'ERROR READING ',A8,' INPUT GROUP, PLEASE FIX IT.')", ormasgroup.str());
        abrt();
    }
    // nspace bounds every later loop over the fixed-size arrays, so it is checked before its first
    // use as an index limit.
    if (nspace < 1 || nspace > MXORSP) {
        if (PAR.maswrk)
            fwrite(iw, "(/1X,'**** ERROR, $ORMAS NSPACE=',I4,' MUST LIE BETWEEN 1 AND',I4)", nspace, MXORSP);
        abrt();
    }
    f.nspace = nspace;
    {
        // The &= form evaluates both range tests for every space, so all entries are examined
        // before the run stops, not just those up to the first bad one.
        bool ok = true;
        const std::string g = ormasgroup.trimmed();
        for (int i = 0; i < nspace; ++i) {
            ok &= keyword_in_range(g.c_str(), "MINE", i + 1, mine[size_t(i)], 0, INT32_MAX);
            ok &= keyword_in_range(g.c_str(), "MAXE", i + 1, maxe[size_t(i)], 0, INT32_MAX);
        }
        if (!ok) abrt();
    }
    for (int i = 0; i < nspace; ++i) {
        f.mstart[size_t(i + 1)] = mstart[size_t(i)];
        f.mine[size_t(i + 1)] = mine[size_t(i)];
        f.maxe[size_t(i + 1)] = maxe[size_t(i)];
    }
    f.fdirct = fdirct ? 1 : 0;
    f.qcorr = qcorr ? 1 : 0;
    // The estimate is switched off whatever the input says for the DET group and during the
    // extrapolation controlled by CEEIS0.
    if (detgroup == "DET" || CEEIS0.ceeison) f.qcorr = 0;
    if (f.qcorr) {
        // The estimate needs a last space that is empty or holds up to two electrons, and a first
        // space that may lose exactly two. Only then does dropping the last space and filling the
        // first leave a reference without those excitations.
        bool fits = (nspace == 2 || nspace == 3) && f.maxe[size_t(nspace)] == 2 && f.mine[size_t(nspace)] == 0 &&
                    f.maxe[1] == f.mine[1] + 2;
        // The reference space of the estimate (the last space dropped, two more electrons in space 1
        // and, of three spaces, the middle one's range narrowed by two at each end) must be one
        // the CI can run: limits in order, within the capacities and around NELS.
        if (fits) {
            // This repeats on local copies the change that ordet later makes to the record. With 8
            // electrons, space 1 of four orbitals limited to 6..8 and space 2 to 0..2, one space
            // is left with limits 8..8, capacity 8 and sum 8, so it fits.
            const int n = nspace - 1;
            std::array<int32_t, 3> lo{}, hi{};
            for (int i = 1; i <= n; ++i) lo[size_t(i)] = f.mine[size_t(i)], hi[size_t(i)] = f.maxe[size_t(i)];
            if (n > 1) lo[size_t(n)] += 2, hi[size_t(n)] -= 2;
            lo[1] += 2, hi[1] = lo[1];
            int sum_lo = 0, sum_hi = 0;
            for (int i = 1; i <= n; ++i) {
                // Capacities come from the starts because norbsp does not yet describe the input
                // partition. The entry past the last space is not set yet either, but the loop
                // stops one space short and never reads it.
                const int cap = 2 * (f.mstart[size_t(i + 1)] - f.mstart[size_t(i)]);
                fits = fits && lo[size_t(i)] <= hi[size_t(i)] && lo[size_t(i)] <= cap;
                sum_lo += lo[size_t(i)], sum_hi += std::min<int>(hi[size_t(i)], cap);
            }
            fits = fits && sum_lo <= nels && sum_hi >= nels;
        }
        // A partition that does not fit only loses the estimate; the CI itself still runs.
        if (!fits) {
            f.qcorr = 0;
            if (PAR.maswrk && print != -5)
                fwrite(iw, "(/1X,'**** DAVIDSON + Q CORRECTION MEANINGLESS FOR ','CURRENT ORMAS PARITIONING.')");
        }
    }
    if (quick) return;
    // The labels of the summary; every process assigns them, as the reader did.
    std::vector<int32_t> irr;
    std::vector<Lab4> lab;
    det_orbital_irreps(d.group, irr, lab, false);
    if (prt) {
        fwrite(iw, "(/1X,'THE POINT GROUP                  =',3X,A8)", d.group.str());
        fwrite(iw, "(1X,'THE STATE SYMMETRY               =',3X,A8)", d.stlabl.str());
        fwrite(iw, "(1X,'NUMBER OF CORE ORBITALS          =',I5)", ncore);
        fwrite(iw, "(1X,'NUMBER OF ACTIVE ORBITALS        =',I5)", nact);
        fwrite(iw, "(1X,'NUMBER OF ALPHA ELECTRONS        =',I5,' (',I4,' ACTIVE)')", ncore + d.nalact, d.nalact);
        fwrite(iw, "(1X,'NUMBER OF BETA ELECTRONS         =',I5,' (',I4,' ACTIVE)')", ncore + d.nbeact, d.nbeact);
        fwrite(iw, "(1X,'NUMBER OF OCCUPIED ORBITALS      =',I5)", ncore + nact);
        fwrite(iw, "(1X,'NUMBER OF CI STATES REQUESTED    =',I5)", d.nstate);
        fwrite(iw, "(1X,'NUMBER OF CI STARTING VECTORS    =',I5)", d.nstart);
        fwrite(iw, "(1X,'MAX. NO. OF CI EXPANSION VECTORS =',I5)", d.maxexp);
        fwrite(iw, "(1X,'SIZE OF INITIAL CI GUESS MATRIX  =',I5)", d.nhgss);
        fwrite(iw, "(1X,'MAX. NO. OF CI ITERS/STATE       =',I5)", d.itermx);
        fwrite(iw, "(1X,'CI DIAGONALIZATION CRITERION     =',1P,E9.2)", d.cvgtol);
        if (detgroup == "CIDET") {
            fwrite(iw, "(1X,'CI PROPERTIES WILL BE FOUND FOR ROOT NUMBER',I4)", d.iroot);
            std::vector<int32_t> fl(d.nflgdm.begin() + 1, d.nflgdm.begin() + 1 + d.nstate);
            fwrite(iw, "(1X,'1E- DENSITY MATRIX OPTIONS ARE'/(1X,20I2))", fl);
        }
        if (detgroup == "DET") {
            fwrite(iw, "(1X,'PURE SPIN STATE AVERAGED 1E- AND 2E- DENSITY MATRIX',' OPTION=.',L1,'.')", d.pures != 0);
            // avglst is a list of state numbers ended by the first entry that is not positive, so
            // its used length has to be counted here.
            int navg = 0;
            for (int k = 1; k <= MXDETST && d.avglst[size_t(k)] > 0; ++k) ++navg;
            for (int k = 1; k <= navg; ++k) {
                const int r = d.avglst[size_t(k)];
                // Two states share an output line: odd entries use the $ edit to hold the line
                // open and even ones close it. An odd total leaves a line open, which the blank
                // write after the loop ends.
                fwrite(iw, k % 2 ? "(1X,'STATE=',I4,' DM2 WEIGHT=',F10.5,$)" : "(1X,'STATE=',I4,' DM2 WEIGHT=',F10.5)",
                       r, d.wstate[size_t(r)]);
            }
            if (navg % 2) fwrite(iw, "(1X)");
            if (navg > 1) fwrite(iw, "(1X,'STATE-AVERAGED MCSCF USING IROOT=',I3,' AS ITS STATE-SPECIFIC E')", d.iroot);
        }
        fwrite(iw, "(1X,'CORRELATION ENERGY ANALYSIS      =',L5)", DETPAR.analys != 0);
        fwrite(iw, "(1X,'FULLY DIRECT OPTION              =',L5)", f.fdirct != 0);
        fwrite(iw, "(1X,'CALC. OF DAVIDSON Q CORRECTION   =',L5)", f.qcorr != 0);
        fwrite(iw, "(/1X,'SYMMETRIES FOR THE',I4,' CORE,',I4,' ACTIVE ARE')", ncore, nact);
        mosypr(lab.data(), ncore, nact);
    }
    // The closing entry must be set before the sizes are taken, as each size is the difference of
    // two neighbouring starts. For starts 6 and 9 with 5 core and 5 active orbitals the entry is
    // 11, giving sizes 3 and 2.
    f.mstart[size_t(nspace + 1)] = ncore + nact + 1;
    for (int i = 1; i <= nspace; ++i) f.norbsp[size_t(i)] = f.mstart[size_t(i + 1)] - f.mstart[size_t(i)];
    // Spaces must follow one another inside the active orbitals.
    if (f.mstart[1] != ncore + 1) {
        if (PAR.maswrk)
            fwrite(iw, "(/1X,'**** ERROR, $ORMAS MSTART(1)=',I4,' MUST BE THE FIRST ACTIVE ORBITAL',I4)", f.mstart[1],
                   ncore + 1);
        abrt();
    }
    if (prt) print_partition(iw);
    // Starts that do not rise give a size below one, which fccheck rejects. Together with the
    // fixed first start and the closing entry, this makes the sizes positive and their sum equal
    // to nact.
    fccheck(iw, prt, nspace, f.norbsp.data() + 1, f.mine.data() + 1, f.maxe.data() + 1, f.mina.data() + 1,
            f.maxa.data() + 1, f.minb.data() + 1, f.maxb.data() + 1, d.nalact, d.nbeact);
}

void cicopy(const double* src, double* dst, int64_t n) { std::copy(src, src + n, dst); }

// Sums the squared coefficients of the determinants that pair the first alpha group with the first
// beta group and leaves the result in FCCWFN.refwt. It reads just the vector that c points to,
// which for both calls in defcci is the first state.
void refwe(const double* c, const OrTables& t) {
    double w = 0;
    for (int a = t.igsta[0]; a < t.igsta[1]; ++a) {
        // Each alpha string is combined with beta strings of a single irrep, the partner of its
        // own. The irrep labels are 1-based, hence the shift by one.
        const int sb = t.partner[size_t(t.isyma[size_t(a)] - 1)];
        if (!t.pair(1, 1)) break;
        // The coefficients of one alpha string with one beta group are stored contiguously, so an
        // offset and a length are enough. A forbidden pair of groups has no such block, and the
        // loop ends with the weight at zero.
        const int64_t off = t.iciofa[size_t(a)] + t.bofs(sb, 1, 1);
        const int32_t n = t.nsymgb[size_t(sb - 1)];
        for (int32_t k = 0; k < n; ++k) w += c[off + k] * c[off + k];
    }
    FCCWFN.refwt = w;
}

namespace {

// One vector: the coefficients by decreasing magnitude (mode 1: at most count of them, mode 2:
// those not below prttol), each with its strings grouped by space; printed ones are zeroed.
void maspri(int iw, int mode, int64_t count, double* c, const OrSpace& sp) {
    const OrTables& t = sp.tables();
    const int nspace = t.nspace;
    int wa = 1, wb = 1;
    // Each space gets three columns for every electron it can hold, plus one leading column
    // overall. Limits of 3 and 2 alpha electrons give a width of 1 + 9 + 6 = 16.
    for (int i = 0; i < nspace; ++i) wa += 3 * t.maxa[size_t(i)], wb += 3 * t.maxb[size_t(i)];
    if (wa > 500 || wb > 500) {
        lwrite(iw, "TOO MANY ORBITALS TO PRINT ORMAS CI VECTOR");
        return;
    }
    if (!PAR.maswrk) return;
    // Writes text at a 1-based column and drops characters outside the buffer, so headings may
    // overhang a narrow field. With no alpha electrons the width is 1 and ALPHA starts at column
    // -2, so only its fourth letter is kept.
    auto place = [](std::string& buf, int col, const std::string& text) {
        for (size_t k = 0; k < text.size(); ++k) {
            const int at = col + int(k);
            if (at >= 1 && at <= int(buf.size())) buf[size_t(at - 1)] = text[k];
        }
    };
    std::string fa(size_t(wa), ' '), fb(size_t(wb), ' ');
    place(fa, (wa - 1) / 2 - 2, "ALPHA");
    place(fb, (wb - 1) / 2 - 1, "BETA ");
    fwrite(iw, "(4A)", fa, "|", fb, "| COEFFICIENT");
    fa.assign(size_t(wa), ' '), fb.assign(size_t(wb), ' ');
    for (int i = 0, pa = 1, pb = 1; i < nspace; ++i) {
        const std::string k = std::to_string(i + 1);
        place(fa, pa + 1, k), place(fb, pb + 1, k);
        pa += 3 * t.maxa[size_t(i)], pb += 3 * t.maxb[size_t(i)];
    }
    fwrite(iw, "(4A)", fa, "|", fb, "|");
    fwrite(iw, "(4A)", std::string(size_t(wa), '-'), "|", std::string(size_t(wb), '-'), "|------------");
    const double prttol = DETWFN.prttol;
    const int64_t passes = mode == 1 ? count : t.nci;
    // Lays out one string with every space starting at a fixed column, so a space holding fewer
    // electrons than its limit leaves blanks. For limits 3,2 and spaces starting at orbitals 1 and
    // 4, the string 1 2 5 puts 1 and 2 in columns 1-6 and 5 in columns 10-12. Orbitals must come
    // in rising order because the space counter only moves forward.
    auto field = [&](const int32_t* s, int nel, const std::vector<int32_t>& maxo, int w) {
        std::string buf(size_t(w), ' ');
        int space = 0, cell = 1, used = 0;
        for (int e = 0; e < nel; ++e) {
            while (s[e] >= t.mstart[size_t(space + 1)]) cell += 3 * maxo[size_t(space)], ++space, used = 0;
            char num[8];
            std::snprintf(num, sizeof num, "%3d", s[e]);
            place(buf, cell + 3 * used, num);
            ++used;
        }
        return buf;
    };
    // Each pass scans the whole vector for the largest coefficient still left, which avoids a
    // sorted index at the price of one scan per printed line. The strict comparison gives ties to
    // the lower position, and a vector with nothing but zeros left ends the loop early.
    for (int64_t pass = 0; pass < passes; ++pass) {
        int64_t best = -1;
        double big = 0;
        for (int64_t p = 0; p < t.nci; ++p)
            if (std::fabs(c[p]) > big) big = std::fabs(c[p]), best = p;
        if (best < 0 || (mode == 2 && big < prttol)) break;
        const int32_t *sa = sp.alpha().string(sp.alpha_of(best)), *sb = sp.beta().string(sp.beta_of(best));
        fwrite(iw, "(4A,F10.7)", field(sa, t.na, t.maxa, wa), "|", field(sb, t.nb, t.maxb, wb), "|  ", c[best]);
        // Zeroing marks the coefficient as printed so that the next pass finds the next largest.
        // It also destroys the vector, so callers have to hand over a copy they can spare.
        c[best] = 0;
    }
}

}  // namespace

// Prints the states stored one after another in c, ndet coefficients apart, and leaves zeros where
// it printed. PAR.dskwrk is held at 0 meanwhile and restored at the end, so a return added in
// between would have to restore it too.
void masprt(int iw, bool print, double* c, const OrSpace& sp) {
    const Detwfn& d = DETWFN;
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    if (print) fwrite(iw, "(/,1X,'CI EIGENVECTORS WILL BE LABELED IN GROUP=',A8)", d.group.str());
    const int64_t n = sp.ndet();
    // Up to 20 determinants, every nonzero coefficient is printed; beyond that only those of at
    // least prttol. Mode 2 does not use count, which is why it can be zero.
    int mode = 1;
    int64_t count = n;
    if (n > 20) {
        mode = 2, count = 0;
        if (print) fwrite(iw, "(1X,'PRINTING CI COEFFICIENTS LARGER THAN',F10.6)", d.prttol);
    } else if (print) {
        fwrite(iw, "(1X,'PRINTING ALL NON-ZERO CI COEFFICIENTS')");
    }
    // The energy of state i is read from slot 14 + i, where defcci stored it. Indices are capped
    // at MXDETST, so states beyond that repeat the last slot.
    for (int i = 1; i <= d.nstate && print; ++i) {
        fwrite(iw, "(/,1X,'STATE',I4,'  ENERGY= ',F20.10,'  S=',F6.2,'  SZ=',F6.2,:,'  SPACE SYM=',A4,/)", i,
               ENRGYS.w[size_t(14 + std::min(i, MXDETST))], d.stspin[size_t(std::min(i, MXDETST))], d.sz,
               d.stlabl.str().substr(0, 4));
        if (!(RUNOPT.exetyp == "CHECK")) maspri(iw, mode, count, c + n * (i - 1), sp);
    }
    PAR.dskwrk = dsk;
}

// Builds the packed one-particle density of one state by walking from every determinant through
// the single replacements of its alpha string, then of its beta string. For two determinants with
// coefficients 0.8 and 0.6 linked by one replacement of sign +1, both directions add 0.48 to the
// same element, and the final halving brings 0.96 back to 0.48.
void masdm1(const OrSpace& sp, const double* c, double* den) {
    const OrTables& t = sp.tables();
    const int64_t np = int64_t(t.nact) * (t.nact + 1) / 2;
    std::fill(den, den + np, 0.0);
    for (int64_t p = 0; p < t.nci; ++p) {
        if (c[p] == 0.0) continue;
        const int ia = sp.alpha_of(p), ib = sp.beta_of(p);
        for (int spin = 0; spin < 2; ++spin) {
            const bool alpha = spin == 0;
            const int me = alpha ? ia : ib;
            const auto& st = sp.rep_start(alpha);
            const auto& rp = sp.reps(alpha);
            for (int64_t r = st[size_t(me)]; r < st[size_t(me) + 1]; ++r) {
                const OrRep& e = rp[size_t(r)];
                // The replacement changes one spin's string and keeps the other. The resulting
                // pair may lie outside the ORMAS space, in which case the position is negative and
                // the term is dropped.
                const int64_t q = alpha ? sp.at(e.target, ib) : sp.at(ia, e.target);
                // e.pair is already a 0-based packed index, whereas pair_index used in the halving
                // loop counts from 1.
                if (q >= 0) den[e.pair] += e.sign * c[p] * c[q];
            }
        }
    }
    // The list holds E(i,j) and E(j,i) of every pair i > j.
    for (int i = 1; i <= t.nact; ++i)
        for (int j = 1; j < i; ++j) den[pair_index(i, j) - 1] *= 0.5;
}

// Chooses the roots to average, forms their weighted one- and two-particle densities and writes
// them to the file on unit nft15. It needs the energies and spins that defcci has stored, and
// vectors that lie nd coefficients apart.
void masdm2(int iw, int print, const double* c, const OrSpace& sp) {
    const bool prt = PAR.maswrk && print != -5;
    const Detwfn& d = DETWFN;
    const bool check = RUNOPT.exetyp == "CHECK";
    const int ncore = d.ncore, n = d.nact, num = INFOA.num, nocc = ncore + n;
    const int64_t nd = sp.ndet();
    if (prt) fwrite(iw, "(/1X,50('-')/1X,' ONE AND TWO PARTICLE DENSITY MATRIX COMPUTATION'/1X,50('-'))");
    // The averaged roots: the weighted ones among those of the target spin (all with PURES off).
    std::vector<int> roots;
    std::vector<double> w;
    // k counts only the roots that pass the spin test, and the weights are indexed by k rather
    // than by r. If three roots have S = 0, 1, 0 and the target is 0, the second weight belongs to
    // root 3.
    int k = 0;
    // The stored energy is rebuilt as the weighted sum over the chosen roots, so it must start
    // from zero.
    FUNCT.e = 0;
    for (int r = 1; r <= d.nstate; ++r) {
        if (d.pures && std::fabs(d.stspin[size_t(std::min(r, MXDETST))] - d.spinmu) > 0.03) continue;
        ++k;
        const double wk = d.wstate[size_t(std::min(k, MXDETST))];
        if (wk > 0) {
            roots.push_back(r), w.push_back(wk);
            const double e = ENRGYS.w[size_t(14 + std::min(r, MXDETST))];
            FUNCT.e += wk * e;
            if (prt)
                fwrite(iw, "(1X,'STATE=',I4,'   ENERGY=',F20.10,'   WEIGHT=',F8.5,'   S=',F6.2)", r, e, wk,
                       d.stspin[size_t(std::min(r, MXDETST))]);
        }
    }
    int wanted = 0;
    for (int q = 1; q <= MXDETST; ++q)
        if (d.wstate[size_t(q)] > 0) ++wanted;
    // Too few roots of the target spin would leave some weights unused and the average incomplete,
    // so the run stops instead of averaging over the rest.
    if (int(roots.size()) < wanted) {
        if (PAR.maswrk) {
            fwrite(iw, "(/1X,'***** ERROR *****'/1X,'THIS RUN FOUND',I5,' CI EIGENVECTORS WITH S=',F5.2,',')", k,
                   d.spinmu);
            fwrite(iw,
                   "(1X,'BUT YOU REQUESTED STATE AVERAGING OF',I5,' ROOTS.'/1X,'PLEASE EXAMINE YOUR CHOICE OF "
                   "-NSTATE- INPUT DATA.'/)",
                   wanted);
        }
        abrt();
    }
    if (prt) fwrite(iw, "(1X,'THE DENSITIES ARE STATE AVERAGED OVER',I4,' ROOT(S)')", int(roots.size()));
    // The densities are packed: four active orbitals give npair = 10 and np2 = 55. nfull is the
    // triangle over core and active orbitals together.
    const int64_t npair = int64_t(n) * (n + 1) / 2, np2 = npair * (npair + 1) / 2,
                  nfull = int64_t(nocc) * (nocc + 1) / 2;
    const int64_t nintmx = INTFIL.nintmx;
    PoolFrame f;
    double* d1 = f.take(npair);
    double* d2 = f.take(np2);
    double* vbuf = f.take(nintmx);
    int32_t* lbuf = reinterpret_cast<int32_t*>(f.take(nintmx));
    double* full = f.take(nfull);
    int32_t* labw = reinterpret_cast<int32_t*>(f.take(num));
    int32_t* sieve = f.take_ints(n);
    int32_t* gtabs = reinterpret_cast<int32_t*>(f.take(24));
    Word8 gname;
    int32_t nsub = 0, nlab = 0;
    Lab4 glab[12];
    detgrp(d.group, labw, sieve, gname, gtabs, glab, nsub, nlab, num, n, ncore);
    if (check) {
        // A check run computes no vectors but still passes through the writing step, so both
        // arrays need defined contents.
        std::fill(d1, d1 + npair, 0.0);
        std::fill(d2, d2 + np2, 0.0);
    } else {
        std::vector<double> vecs(size_t(nd) * roots.size());
        // The chosen roots need not be neighbours in c, so they are gathered without gaps, in the
        // same order as their weights in w.
        for (size_t q = 0; q < roots.size(); ++q)
            std::copy_n(c + nd * (roots[q] - 1), nd, vecs.data() + nd * int64_t(q));
        const int64_t n2 = int64_t(n) * n;
        // These are the unpacked forms; g2 has n to the fourth power elements, 10000 for ten
        // orbitals. det_density_forms then turns them into the packed d1 and d2.
        std::vector<double> gam(static_cast<size_t>(n2)), g2(static_cast<size_t>(n2 * n2));
        ormas_two_density(sp, vecs.data(), int(roots.size()), w.data(), gam.data(), g2.data());
        det_density_forms(n, gam.data(), g2.data(), d1, d2);
    }
    if (prt)
        fwrite(iw, "(/1X,'SIEVING THE ',A4,' SYMMETRY NONZERO DENSITY ELEMENTS IN GROUP ',A8)",
               std::string(glab[0].sv()), gname.str());
    const int u15 = CIFILS.nft15;
    seqopn(u15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    seqrew(u15);
    int nbuf = 0;
    int64_t nelem = 0;
    // The print setting fixes the cutoff but cannot push it below 1.0e-11: icut = 9 gives 1.0e-9,
    // while icut = 12 still gives 1.0e-11.
    const double cutoff = std::max(std::pow(10.0, -OUTPUT.icut), 1.0e-11);
    wtdm12(RUNOPT.exetyp, d1, d2, sieve, vbuf, lbuf, nintmx, PCKLAB.labsiz, n, npair, np2, full, nfull, ncore, cutoff,
           u15, nbuf, nelem);
    // The unit is left rewound so that the next reader starts at the first record.
    seqrew(u15);
    if (prt) fwrite(iw, "(1X,I10,' NONZERO DM2 ELEMENTS WRITTEN IN',I8,' RECORDS TO FILE',I3)", nelem, nbuf, u15);
    f.release();
    if (prt) fwrite(iw, "(/1X,'..... DONE WITH 1 AND 2 PARTICLE DENSITY MATRIX .....')");
    timit(prt ? 1 : 0);
}

// Runs one CI for the partition in FCCWFN: it builds the determinant tables, plans the memory,
// diagonalises and stores energies and spins. With dm1 or dm2 positive it goes on to write the
// vector file, print the vectors and form the densities. The limits per spin must already have
// been set by fccheck.
void defcci(int print, int distrib, int parallel, int dm1, int dm2, int pdm1, int pdm2, int coreoff) {
    (void)parallel;
    const int iw = IOFILE.iw;
    // The extrapolation may ask for the memory plan alone.
    const bool memonly = CEEIS3.memonly != 0;
    const bool prt = PAR.maswrk && print != -5;
    Detwfn& d = DETWFN;
    Fccwfn& f = FCCWFN;
    const bool check = RUNOPT.exetyp == "CHECK";
    // This constant is added to every eigenvalue to give the stored total energy. It is read
    // before the integrals are loaded, so both slots must be set before the call.
    const double econst = ENRGYS.w[1] + ENRGYS.w[6];
    d.ncstr = 0;
    d.norbst = d.nact;
    const int ncore = d.ncore, nact = d.nact, na = d.nalact, nb = d.nbeact, nspace = f.nspace;
    const int nir = d.ngen > 0 ? 1 << d.ngen : 1;
    // The tables count orbitals from the first active one, while the record counts from the first
    // core orbital. With ncore = 5, starts 6, 9 and closing entry 11 become 1, 4 and 6. The
    // destructor undoes the shift on each return path, including the memory-only and no-density
    // ones, so the next CI step does not shift twice.
    struct Shift {
        Fccwfn& f;
        int n, by;
        Shift(Fccwfn& ff, int nn, int b) : f(ff), n(nn), by(b) {
            for (int i = 1; i <= n + 1; ++i) f.mstart[size_t(i)] -= by;
        }
        ~Shift() {
            for (int i = 1; i <= n + 1; ++i) f.mstart[size_t(i)] += by;
        }
    } shift(f, nspace, ncore);
    int64_t nbin = 0;
    for (int i = 1; i <= nspace; ++i) {
        f.maxab[size_t(i)] = std::max(f.maxa[size_t(i)], f.maxb[size_t(i)]);
        // iboff is the 1-based start of each space's block of binomial coefficients. A space with
        // 3 orbitals and up to 3 electrons of one spin takes 4 * 4 = 16 entries, so the next block
        // starts at 17.
        f.iboff[size_t(i)] = int32_t(nbin + 1);
        nbin += int64_t(f.maxab[size_t(i)] + 1) * (f.norbsp[size_t(i)] + 1);
    }
    if (prt) {
        fwrite(iw, "(/1X,50('-')/5X,'            DIRECT DETERMINANT ORMAS-CI '/1X,50('-')/)");
        fwrite(iw, "(1X,'STORAGE OF BINOMIAL COEFFICIENTS REQUIRES',I12,' WORDS')", (nbin + 1) / 2);
    }
    std::vector<int32_t> orbsym = read_ints(INFOA.num, 262);
    cortra(orbsym.data(), ncore + nact, ncore);
    orbsym.resize(size_t(nact));
    double c0 = 0;
    tsecnd(c0);
    OrTables t;
    maktabs(iw, prt, nspace, na, nb, f.mstart.data() + 1, f.mina.data() + 1, f.maxa.data() + 1, f.minb.data() + 1,
            f.maxb.data() + 1, f.mine.data() + 1, f.maxe.data() + 1, orbsym.data(), nact, d.ngen, d.istsym,
            f.fdirct != 0, t);
    // The determinant count is narrowed to 32 bits further down, for ndetsy, for the header of the
    // vector file and for the phase routine, so larger expansions must stop here.
    if (t.nci > INT32_MAX) {
        if (PAR.maswrk) fwrite(iw, "(/1X,'***** ERROR, THE ORMAS DETERMINANTS PASS THE 32-BIT INTEGER RANGE.')");
        abrt();
    }
    if (prt) {
        fwrite(iw, "(1X,'TOTAL NUMBER OF ALPHA GROUPS  = ',I12)", t.nga);
        fwrite(iw, "(1X,'TOTAL NUMBER OF BETA  GROUPS  = ',I12)", t.ngb);
        fwrite(iw, "(1X,'TOTAL NUMBER OF ALPHA STRINGS = ',I12)", t.nstra);
        fwrite(iw, "(1X,'TOTAL NUMBER OF BETA  STRINGS = ',I12)", t.nstrb);
    }
    // This count feeds only the printed sizes and the memory total; no array is allocated from it.
    // It is in 32-bit integers and is halved, rounding up, wherever words are reported.
    const int64_t ntab = 43 + nir + int64_t(nir) * nir + 4 * int64_t(na) + 2 * int64_t(nir) * (t.nga + t.ngb) +
                         int64_t(nspace) * (t.nga + t.ngb) + t.nga + t.ngb + 2 + 2 * (int64_t(t.nstra) + t.nstrb) +
                         int64_t(t.nga) * t.ngb + 2 * int64_t(t.nstra) + t.nstrb + int64_t(nir) * t.nga * t.ngb +
                         int64_t(nir + 1) * (t.nga + t.ngb) + t.nstra + t.nstrb + 5 * int64_t(nspace) + ncore + nact;
    if (prt) {
        fwrite(iw, "(1X,'STORAGE OF TABLES REQUIRES              ',I12,' WORDS')", (ntab + 1) / 2);
        double c1 = 0;
        tsecnd(c1);
        fwrite(iw, "(1X,'TIME FOR SETTING UP TABLE SET 1 :',F13.1)", c1 - c0);
        fwrite(iw,
               "(/1X,'THE NUMBER OF DETERMINANTS HAVING SPACE SYMMETRY ',A3/1X,'IN POINT GROUP ',A4,' WITH SZ=',F5.1,"
               "' IS',I15)",
               d.stlabl.str().substr(0, 3), d.group.str().substr(0, 4), d.sz, t.nci);
    }
    // Limits that leave no determinant of the state irrep have nothing to diagonalise.
    if (t.nci == 0) {
        if (PAR.maswrk)
            fwrite(iw, "(/1X,'***** ERROR, THE ORMAS SPACES HOLD NO DETERMINANT OF STATE SYMMETRY ',A4)",
                   d.stlabl.str().substr(0, 4));
        abrt();
    }
    d.ndetsy = int32_t(t.nci);
    const int64_t nci = std::max<int64_t>(t.nci, 1);

    // Work: integrals and their buffers, then the diagonaliser's arrays.
    const int p = nact * (nact + 1) / 2;
    const int64_t p2 = int64_t(p) * (p + 1) / 2;
    const int64_t nintmx = INTFIL.nintmx;
    const int nall = ncore + nact;
    // With distributed integrals the buffer holds one triangle over all orbitals and no labels are
    // needed. Otherwise it holds one record of nintmx values with two label integers for each.
    const int64_t nbuf = distrib ? int64_t(nall) * (nall + 1) / 2 : nintmx;
    const int64_t nlab = distrib ? 0 : 2 * nintmx;
    // The guess size is raised to at least maxexp, and davci receives the raised value, so the
    // arrays sized by nhg also cover the largest expansion.
    const int mx = d.maxexp, nhg = std::max(d.nhgss, mx);
    const int64_t nint = p + p2 + (p + 1) / 2 + std::max<int64_t>(nbuf, p) + (std::max<int64_t>(nlab, 1) + 1) / 2;
    // The rest of the block: the diagonaliser's arrays, then the integer lists (two to a word,
    // each list rounded up): the alpha replacement work lists, small work lists, the pair index
    // table, and the beta replacement lists with their pointer table (one word when fully direct).
    auto words = [](int64_t nint32) { return (nint32 + 1) / 2; };
    const int64_t nalw = int64_t(na) * (nact - na) * nir;
    const int64_t nbeta = 4 * words(t.nbexc) + words(int64_t(nb) * (nact - nb)) +
                          (f.fdirct ? 1 : words(int64_t(nir + 1) * (int64_t(t.nstrb) + 1)));
    const int64_t ndav = 2 * int64_t(mx) * nci + nci + 8 * int64_t(nhg) + int64_t(nhg) * nhg +
                         int64_t(nhg) * (nhg + 1) / 2 + int64_t(mx) * mx + mx + 2 * int64_t(nhg) + 4 * words(nalw) +
                         words(2 * int64_t(nhg)) + words(nhg) + words(na + nb) + words(na) + words(int64_t(p) + 1) +
                         words(nir) + words(d.nstate) + nbeta;
    // This sum should follow any change to the work arrays below, since the memory-only call
    // reports it as the requirement.
    const int64_t total = nint + ndav + (nbin + 1) / 2 + (ntab + 1) / 2;
    if (prt) {
        fwrite(iw, "(/1X,'INTEGRAL STORAGE REQUIRES        ',I12,' WORDS')", nint);
        fwrite(iw, "(1X,'EXTRA ORMAS STORAGE REQUIRES     ',I12,' WORDS')", ndav);
        fwrite(iw, "(1X,'(EXTRA ORMAS STORAGE INCLUDES THAT FOR MXXPAN =',I3,')')", mx);
        fwrite(iw, "(1X,'TOTAL ORMAS CALCULATION REQUIRES ',I12,' WORDS')", total);
        if (!f.fdirct) fwrite(iw, "(1X,'FULLY DIRECT WOULD REQUIRE       ',I12,' WORDS')", total - nbeta);
    }
    // The plan needs the determinant count, so the tables have already been built here, but no
    // work array has been taken and no integral read.
    if (memonly) {
        CEEIS3.memreq = total;
        return;
    }
    PoolFrame work;
    double* h1 = work.take(p);
    double* h2 = work.take(p2);
    int32_t* ia = work.take_ints(p);
    double* buf = work.take(std::max<int64_t>(nbuf, p));
    int32_t* labels = work.take_ints(std::max<int64_t>(nlab, 1));
    DavArgs a;
    // b and s each have room for maxexp vectors of nci coefficients. After the diagonalisation the
    // states stand at the front of b, one after another.
    a.b = work.take(int64_t(mx) * nci);
    a.s = work.take(int64_t(mx) * nci);
    a.diag = work.take(nci);
    a.wrk = work.take(8 * int64_t(nhg));
    a.u = work.take(int64_t(nhg) * nhg);
    a.gpk = work.take(int64_t(nhg) * (nhg + 1) / 2);
    a.uold = work.take(int64_t(mx) * mx);
    a.resid = work.take(mx);
    a.eig = work.take(nhg);
    a.spin = work.take(nhg);
    a.iwrk = work.take_ints(nhg);

    OrSpace sp(t);
    // A reference to the shared flag, so what davci reports is also visible outside this function.
    int32_t& notconv = JACOBI.cinotc;
    const int nroot = std::min(d.nstate, MXDETST);
    if (check) {
        // A check run skips integrals and diagonalisation, and supplies zero vectors, zero
        // energies and the target spin so that the later steps have something defined to work on.
        std::fill(a.b, a.b + int64_t(d.nstate) * nci, 0.0);
        for (int r = 1; r <= nroot; ++r) {
            ENRGYS.w[size_t(14 + r)] = 0.0;
            d.stspin[size_t(r)] = d.spinmu;
        }
    } else {
        rdci12(distrib, IOFILE.ipk, h1, h2, distrib || coreoff ? ncore : 0, nact, p, p2, ia, buf, labels, nintmx);
        a.iw = iw, a.print = prt, a.econst = econst, a.h1 = h1, a.h2 = h2, a.ops = &sp, a.text = &ORMAS_TEXT;
        a.nstate = d.nstate, a.nstart = d.nstart, a.maxexp = mx, a.nhgss = nhg, a.itermx = d.itermx;
        a.cvgtol = d.cvgtol;
        davci(a, notconv);
        // davci works on its own copies of these two settings; the values it ends with are put
        // back into the record.
        d.nstart = a.nstart;
        d.cvgtol = a.cvgtol;
        for (int r = 1; r <= nroot; ++r) {
            ENRGYS.w[size_t(14 + r)] = a.eig[r - 1] + econst;
            d.stspin[size_t(r)] = a.spin[r - 1];
        }
    }
    // An iroot below one falls back to the first state. The selected state supplies the general
    // energy and spin slots; w[5] is S(S+1), so S = 1 stores 2.
    const int ir = std::max(d.iroot, 1);
    ENRGYS.w[3] = ENRGYS.w[size_t(14 + ir)];
    ENRGYS.w[2] = ENRGYS.w[3] - ENRGYS.w[1];
    ENRGYS.w[4] = d.stspin[size_t(ir)];
    ENRGYS.w[5] = d.stspin[size_t(ir)] * (d.stspin[size_t(ir)] + 1.0);
    ENRGYS.w[115] = d.nstate;
    // The weight is taken before the vectors get their phase, which leaves it as it is; without
    // densities the Davidson+Q estimate still needs it.
    if (f.qcorr && dm1 <= 0 && dm2 <= 0) refwe(a.b, t);
    // Returning here leaves the vector file alone. ordet relies on this for its reference CI,
    // which would otherwise overwrite the vectors of the full expansion.
    if (dm1 <= 0 && dm2 <= 0) return;

    // The vector file: the header, then every state with its phase fixed.
    const int unit = CIFILS.nft12;
    civec_open(unit);
    // ormas_print_ci compares these two numbers with its own tables before it reads the vectors.
    civec_write_header(unit, d.nstate, int32_t(t.nci));
    {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        for (int r = 0; r < d.nstate; ++r) {
            double* v = a.b + int64_t(r) * nci;
            // The phase is fixed in memory before the write, on every process, so the file, the
            // printout and the densities all use the same signs. Only the master writes.
            stfase(v, int(t.nci), int(t.nci), 1);
            if (PAR.maswrk) sqwrit(unit, v, t.nci);
        }
        seqrew(unit);
        PAR.dskwrk = dsk;
    }
    if (f.qcorr) {
        if (prt) fwrite(iw, "(/1X,'DETERMINING REFERENCE WEIGHT FOR ','DAVIDSON + Q CORRECTION')");
        refwe(a.b, t);
    }
    // Printing zeroes the coefficients it shows, and the densities still need b. The second work
    // block is no longer used once davci has finished, so it serves as the copy.
    cicopy(a.b, a.s, int64_t(d.nstate) * t.nci);
    masprt(iw, prt, a.s, sp);
    // The analysis needs a converged vector and the integrals in h1 and h2, so it has to run
    // before the density step reuses h1.
    if (DETPAR.analys && prt && !check && notconv == 0) {
        // As for the full CI, the reference is the first determinant of the vector; a determinant
        // outside the ORMAS space contributes nothing.
        std::vector<int32_t> sa0(size_t(t.na) + 1), sb0(size_t(t.nb) + 1);
        sp.strings_of(0, sa0.data(), sb0.data());
        auto coef = [&](const int32_t* sa, const int32_t* sb) {
            const int64_t at = sp.position_of(sa, sb);
            return at >= 0 ? a.b[at] : 0.0;
        };
        ecorr_run(iw, ENRGYS.w[15], econst, h1, h2, nact, t.na, t.nb, t.orbsym.data(), t.prod.data(), t.nir, sa0.data(),
                  sb0.data(), a.b[0], true, coef, false);
    }
    if (prt) fwrite(iw, "(/1X,'..... DONE WITH ORMAS-CI COMPUTATION .....')");
    timit(prt ? 1 : 0);

    if (dm1 > 0) {
        const int num = INFOA.num;
        const int64_t np = p, l2 = int64_t(num) * (num + 1) / 2;
        // States follow each other in b, so the selected root starts ir - 1 vectors in.
        double* c = a.b + int64_t(ir - 1) * nci;
        if (check)
            std::fill(h1, h1 + np, 0.0);
        else
            masdm1(sp, c, h1);
        if (prt && d.nflgdm[size_t(std::min(ir, MXDETST))] == 2) {
            fwrite(iw, "(/1X,'1-PARTICLE DENSITY MATRIX IN MO BASIS')");
            prtri(h1, nact);
        }
        (void)pdm1;
        PoolFrame nw;
        double* dwork = nw.take(l2);
        double* mo = nw.take(int64_t(num) * num);
        double* no = nw.take(int64_t(num) * num);
        double* occ = nw.take(num);
        int32_t* iwrk = nw.take_ints(nact);
        double* wrk8 = nw.take(8 * int64_t(std::max(nact, num)));
        double* eig = nw.take(nact);
        std::vector<double> energies(size_t(d.nstate));
        for (int r = 1; r <= d.nstate; ++r) energies[size_t(r - 1)] = ENRGYS.w[size_t(14 + std::min(r, MXDETST))];
        detno(prt ? 1 : 0, h1, dwork, mo, no, occ, iwrk, wrk8, eig, energies.data(), d.iroot, ir, ncore, nact, nact, np,
              num, l2);
        nw.release();
        if (prt) fwrite(iw, "(/1X,'..... DONE WITH ONE PARTICLE DENSITY MATRIX .....')");
        timit(prt ? 1 : 0);
    }
    // Must run before the release below, because the vectors are in the work frame.
    if (dm2 > 0) masdm2(iw, pdm2, a.b, sp);
    work.release();
    // The stop comes only after vectors and densities have been produced. An MCSCF run carries on
    // with an unconverged CI, and a check run never set the flag.
    if (!check && notconv != 0 && !(WFNOPT.scftyp == "MCSCF")) {
        if (PAR.maswrk) fwrite(iw, "(/1X,'CI COMPUTATION DID NOT CONVERGE, JOB CANNOT CONTINUE')");
        abrt();
    }
}

// Prints vectors from an existing file. The file holds bare coefficients whose meaning depends on
// their position, so the tables are rebuilt with the same arguments as in defcci to recover the
// strings of each one.
void ormas_print_ci(int iw, int unit, bool print) {
    Detwfn& d = DETWFN;
    Fccwfn& f = FCCWFN;
    const int ncore = d.ncore, nact = d.nact, nspace = f.nspace;
    // The tables number the spaces from the first active orbital, as in the CI step.
    for (int i = 1; i <= nspace + 1; ++i) f.mstart[size_t(i)] -= ncore;
    std::vector<int32_t> orbsym = read_ints(INFOA.num, 262);
    cortra(orbsym.data(), ncore + nact, ncore);
    orbsym.resize(size_t(nact));
    OrTables t;
    maktabs(iw, false, nspace, d.nalact, d.nbeact, f.mstart.data() + 1, f.mina.data() + 1, f.maxa.data() + 1,
            f.minb.data() + 1, f.maxb.data() + 1, f.mine.data() + 1, f.maxe.data() + 1, orbsym.data(), nact, d.ngen,
            d.istsym, f.fdirct != 0, t);
    // Puts back the starts as soon as the tables exist, so the shared record is whole again before
    // any of the later steps.
    for (int i = 1; i <= nspace + 1; ++i) f.mstart[size_t(i)] += ncore;
    seqrew(unit);
    int32_t nvec = 0, ndet = 0;
    civec_header(unit, nvec, ndet);
    // A file written for another partition or state count would assign coefficients to the wrong
    // determinants. Equal counts are therefore required before anything is read.
    if (nvec != d.nstate || int64_t(ndet) != t.nci) {
        if (PAR.maswrk)
            fwrite(iw, "(/,1X,'***** ERROR, THE CI VECTOR FILE HOLDS',I5,' VECTORS OF',I10,' DETERMINANTS, NOT',I5,' OF',I10)",
                   nvec, ndet, d.nstate, t.nci);
        abrt();
    }
    std::vector<double> c(size_t(std::max<int64_t>(t.nci, 1)) * size_t(std::max(nvec, 1)));
    for (int r = 0; r < nvec; ++r) civec_read(unit, c.data() + size_t(r) * size_t(t.nci), t.nci);
    seqrew(unit);
    OrSpace sp(t);
    masprt(iw, print, c.data(), sp);
}

// Runs the whole job: input, integral transformation, the CI step and, for a single state, a
// second and smaller CI for the Davidson+Q estimate. The transformation has to come before defcci,
// which reads its integrals.
void ordet(int32_t* nrnfg, int32_t* npflg) {
    const int iw = IOFILE.iw;
    // The valence CI of a bonding analysis is defined by the analysis itself, not by the input.
    if (!(RUNOPT.runtyp == "BONDANAL") || VVOPAR.bondanal == "ORMAS") fcinput(npflg[0], Word8("CIDET"), Word8("ORMAS"));
    const Detwfn& d = DETWFN;
    Fccwfn& f = FCCWFN;
    const int32_t distrib = PAR.goparr() ? 1 : 0;
    const int norb = d.ncore + d.nact;
    trfmcx(npflg[1], d.ncore, norb, norb, 0, WFNOPT.scftyp == "NONE" ? 1 : 0, distrib, 1, 0, 0, 0, 0, 0, 1);
    defcci(npflg[2], distrib, PAR.goparr() ? 1 : 0, nrnfg[4], nrnfg[5], npflg[4], npflg[5]);
    // refwt describes the first state only, so the estimate is limited to runs with one state.
    if (f.qcorr && d.nstate == 1) {
        // Energy and weight must be saved now. The reference CI writes its own energy to slot 15
        // and, since qcorr is still set, replaces refwt as well.
        const double ecisd = ENRGYS.w[15], w = f.refwt;
        const bool m = PAR.maswrk;
        if (m) {
            fwrite(iw, "(/1X,44('-')/3X,'  DETERMINATION OF DAVIDSON + Q CORRECTION'/1X,44('-'))");
            fwrite(iw, "(1X,'E(MR-CISD) =    ',F20.10)", ecisd);
            fwrite(iw, "(1X,'REF WEIGHT =    ',F20.10)", w);
        }
        // The partition in the record is reduced to the reference space: the last space goes, a
        // remaining middle space loses two at each end of its range, and space 1 is fixed two
        // above its minimum. Limits 6..8 and 0..2 become a single space with 8..8.
        f.nspace -= 1;
        const int n = f.nspace;
        if (n > 1) {
            f.mine[size_t(n)] += 2;
            f.maxe[size_t(n)] -= 2;
        }
        f.mine[1] += 2;
        f.maxe[1] = f.mine[1];
        // The start of the dropped space now serves as the closing entry of the last one kept, so
        // the sizes follow from the starts as before.
        for (int i = 1; i <= n; ++i) f.norbsp[size_t(i)] = f.mstart[size_t(i + 1)] - f.mstart[size_t(i)];
        if (m) {
            fwrite(iw, "(/1X,'*** CALCULATION OF REFERENCE ENERGY     ***')");
            print_partition(iw);
        }
        // The limits per spin still belong to the larger partition and must be derived again
        // before defcci builds its tables.
        fccheck(iw, false, n, f.norbsp.data() + 1, f.mine.data() + 1, f.maxe.data() + 1, f.mina.data() + 1,
                f.maxa.data() + 1, f.minb.data() + 1, f.maxb.data() + 1, d.nalact, d.nbeact);
        // The reference CI starts from its own guess: the vector file holds the full expansion.
        const int32_t clobbr = DETPAR.clobbr;
        DETPAR.clobbr = 1;
        // Both density switches are zero, so this run only leaves energies and spins behind and
        // does not touch the vector file.
        defcci(-5, distrib, PAR.goparr() ? 1 : 0, 0, 0, 0, 0);
        DETPAR.clobbr = clobbr;
        const double eref = ENRGYS.w[15];
        // The energy gained over the reference is scaled by (1 - w) / w and added. With w = 0.9, a
        // reference energy of -100.00 and a CI energy of -100.18 the correction is -0.02, giving
        // -100.20.
        const double eq = ecisd - (1.0 - w) * (eref - ecisd) / w;
        if (m) {
            fwrite(iw, "(1X,'E(REF)      =   ',F20.10)", eref);
            fwrite(iw, "(1X,'*** END OF REFERENCE ENERGY CALCULATION ***')");
            fwrite(iw, "(/1X,'E(MRCISD + Q) = ',F20.10)", eq);
            fwrite(iw, "(1X,'  END OF DAVIDSON + Q CORRECTION CALC ')");
            fwrite(iw, "(1X,44('-'))");
        }
        // The reference run has overwritten these slots, so the CI energy is put back. The
        // corrected energy is only printed and does not enter the record.
        ENRGYS.w[15] = ecisd;
        ENRGYS.w[3] = ecisd;
        ENRGYS.w[2] = ecisd - ENRGYS.w[1];
    }
    // The distributed integrals are kept until here because the reference CI reads them too.
    // Setting the handle to -1 marks the array as gone, so it is not destroyed a second time.
    if (distrib != 0 && TRFDMS.handle[1] >= 0) {
        if (PAR.maswrk) fwrite(iw, "(/1X,'DESTROYING PXJ ARRAY [',I2,'] OF [OO|OO] INTEGRALS')", TRFDMS.handle[1]);
        pxj_destroy(TRFDMS.handle[1]);
        TRFDMS.handle[1] = -1;
    }
}

}  // namespace korvid
