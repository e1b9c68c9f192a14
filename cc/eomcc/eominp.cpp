// $EOMINP: the options of the excited-state coupled-cluster run, checked against the molecule's
// point group and the correlated orbital counts before any integral is computed.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "input/symmetry.h"

namespace korvid {

// Turns the $EOMINP group into the EOMPAR settings: defaults are set, nameio overwrites them, the
// checks count errors in nerr, and only an input without errors is stored and printed. SYMMOL, the
// CCPAR orbital counts, EOMPAR.maxccl and EOMPAR.ccprp are read here and must be set beforehand;
// ccprp can change before the checks are done. eom_default_group supplies the one group besides C1
// that the input may name: igroup 7 gives C2V when naxis is 2 but C1 when it is 3.
Word8 eom_default_group(int igroup, int naxis) {
    switch (igroup) {
        case 3:
            return Word8("CI");
        case 2:
            return Word8("CS");
        case 4:
            return Word8(naxis == 2 ? "C2" : "C1");
        case 8:
            return Word8(naxis == 2 ? "D2" : "C1");
        case 7:
            return Word8(naxis == 2 ? "C2V" : "C1");
        case 6:
            return Word8(naxis == 2 ? "C2H" : "C1");
        case 9:
            return Word8(naxis == 2 ? "D2H" : "C1");
        default:
            return Word8("C1");
    }
}

void eominp(const Word8& cctyp) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const bool crccl = cctyp == "CR-CCL";
    // Correlated orbitals run from ncore + 1 to ncore + no + nu: nmo = 25, nocc = 5, ncore = 1 and
    // nfzv = 0 give no = 4, nu = 20 and orbitals 2 to 25.
    const int no = CCPAR.nocc - CCPAR.ncore;
    const int nu = CCPAR.nmo - CCPAR.nfzv - CCPAR.nocc;
    const int ncorr = no + nu;
    const int ncore = CCPAR.ncore;

    const Word8 defgrp = eom_default_group(SYMMOL.igroup, SYMMOL.naxis);
    Word8 group = defgrp;
    // -100 marks NSTATE(1) as not entered, so that an explicit 0 can be told from the default
    // chosen after the read.
    std::array<int32_t, 8> nstate{-100, 0, 0, 0, 0, 0, 0, 0};
    int32_t noact = 0, nuact = 0, minit = 2, meom = 0, mci = 1, mtrip = 1, micci = 80, maxci = 50;
    int32_t maxeom = EOMPAR.maxccl == -1 ? 50 : EOMPAR.maxccl, miceom = 80;
    std::array<int32_t, 2> iroot{1, 0};
    double cvgeom = 1.0e-4, cvgci = 1.0e-4;
    if (crccl) {
        // 10 to the power ICONV by squaring is exact (up to 10^22), so its inverse is the
        // nearest double to 10^-ICONV.
        double p = 1.0, f = 10.0;
        // This sets only the default; a CVGEOM in the input still replaces it. For iconv = 6
        // (binary 110) p becomes 100 and then 100 * 10^4 = 10^6, giving 1.0e-6; an iconv of 0 or
        // less gives 1.
        for (int e = CCPAR.iconv; e > 0; e >>= 1, f *= f)
            if (e & 1) p *= f;
        cvgeom = 1.0 / p;
    }
    int32_t ccprpe = 0;
    std::vector<int32_t> moact(size_t(MXEOMACT), 0);

    // names, types and vars run in parallel, so a new keyword goes at the same place in each and
    // raises the count of 17. An array's type is ten times its length plus the element code:
    // NSTATE, of 8 integers, has 10 * 8 + NAMEIO_INTEGER.
    static const Word8 names[17] = {"MTRIP", "MCI",    "MEOM",  "NOACT",  "NUACT",  "GROUP", "NSTATE", "MOACT", "MINIT",
                                    "MICCI", "MICEOM", "CVGCI", "CVGEOM", "MAXEOM", "IROOT", "MAXCI",  "CCPRPE"};
    static const int32_t types[17] = {
        NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,          NAMEIO_INTEGER,
        NAMEIO_INTEGER, NAMEIO_TEXT8,   10 * 8 + NAMEIO_INTEGER, 10 * MXEOMACT + NAMEIO_INTEGER,
        NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,          NAMEIO_REAL8,
        NAMEIO_REAL8,   NAMEIO_INTEGER, 10 * 2 + NAMEIO_INTEGER, NAMEIO_INTEGER,
        NAMEIO_LOGICAL};
    void* const vars[17] = {&mtrip,        &mci,         &meom,        &noact, &nuact,  &group,
                            nstate.data(), moact.data(), &minit,       &micci, &miceom, &cvgci,
                            &cvgeom,       &maxeom,      iroot.data(), &maxci, &ccprpe};
    if (nameio(IOFILE.ir, Word8("EOMINP"), 17, names, types, vars) == 2) {
        if (master) fwrite(iw, "(1X,'ERROR IN $EOMINP GROUP, PLEASE FIX AND TRY AGAIN')");
        abrt();
    }
    // Done after the read so that it overrides a GROUP from the input; C1 then passes the check
    // below.
    if (!abelpt()) group = Word8("C1");

    // An unset NSTATE(1) becomes 1, except when EOMPAR.ccprp was already on and CCPRPE is off,
    // where it becomes 0. An entered value is kept, unless a CR-CCL run clears all the counts.
    if (ccprpe) {
        EOMPAR.ccprp = 1;
        if (nstate[0] == -100) nstate[0] = 1;
    } else if (EOMPAR.ccprp) {
        if (nstate[0] == -100) nstate[0] = 0;
    } else if (nstate[0] == -100) {
        nstate[0] = 1;
    }
    if (crccl) nstate.fill(0);

    int nerr = 0;
    if (!(group == "C1") && !(group == defgrp)) {
        if (master)
            fwrite(iw, "(1X,'GROUP MUST BE THE CURRENT $DATA ABELIAN GROUP ',A4,' OR ELSE C1')",
                   std::string(defgrp.c, 4));
        ++nerr;
    }

    // The solver's state table holds 100 states, and a negative count means nothing.
    int64_t total = 0;
    for (int k = 0; k < 8; ++k) {
        if (nstate[size_t(k)] < 0) {
            if (master) fwrite(iw, "(1X,'NSTATE(',I1,')=',I5,' CANNOT BE NEGATIVE.')", k + 1, nstate[size_t(k)]);
            ++nerr;
        }
        // Negative counts add nothing, so they cannot hide an excess: 101 and -5 still total 101.
        // 64 bits hold the sum of any eight 32-bit entries.
        total += std::max(0, nstate[size_t(k)]);
    }
    if (total > 100) {
        if (master) fwrite(iw, "(1X,'THE SUM OF NSTATE=',I5,' CANNOT EXCEED 100.')", total);
        ++nerr;
    }

    // The selected state: an irreducible representation of GROUP, and a state number that the
    // state table of 100 can hold (0 the ground state).
    {
        // 4 serves C2V, C2H and D2; the other groups are set by name.
        int nirr = 4;
        if (group == "C1") nirr = 1;
        if (group == "CI" || group == "CS" || group == "C2") nirr = 2;
        if (group == "D2H") nirr = 8;
        bool ok = keyword_in_range("EOMINP", "IROOT(1)", iroot[0], 1, nirr);
        // &= does not short-circuit, so each keyword is tested even after one has failed. Together
        // they add one to nerr, which is enough because only nerr > 0 matters.
        ok &= keyword_in_range("EOMINP", "IROOT(2)", iroot[1], 0, 100);
        ok &= keyword_in_range("EOMINP", "MINIT", minit, 1, 2);
        ok &= keyword_in_range("EOMINP", "MEOM", meom, 0, 4);
        ok &= keyword_in_range("EOMINP", "MCI", mci, 1, 2);
        ok &= keyword_in_range("EOMINP", "MAXEOM", maxeom, 1, INT32_MAX);
        ok &= keyword_in_range("EOMINP", "MICEOM", miceom, 0, INT32_MAX);
        ok &= keyword_in_range("EOMINP", "MAXCI", maxci, 1, INT32_MAX);
        ok &= keyword_in_range("EOMINP", "MICCI", micci, 1, INT32_MAX);
        if (!ok) ++nerr;
    }

    std::array<int32_t, MXEOMACT> actflg{};
    int nact = 0;
    if (minit == 1) {
        if (noact <= 0 || nuact <= 0) {
            if (master) fwrite(iw, "(1X,'ERROR, FOR MINIT=1, NOACT AND NUACT MUST BE INPUT')");
            ++nerr;
        }
        const char* bound = "(1X,A5,'=',I5,' CANNOT EXCEED',A2,'=',I5,'.')";
        if (noact > no) {
            if (master) fwrite(iw, bound, "NOACT", noact, "NO", no);
            ++nerr;
        }
        if (nuact > nu) {
            if (master) fwrite(iw, bound, "NUACT", nuact, "NU", nu);
            ++nerr;
        }
        // MOACT ends at its first 0. Its entries number the orbitals with the core included, while
        // actflg starts at the first correlated one: with ncore = 1, orbital 5 sets actflg[3].
        for (int k = 0; k < std::min(ncorr, MXEOMACT) && moact[size_t(k)] != 0; ++k) {
            const int m = moact[size_t(k)];
            // An orbital outside the correlated range has no flag to set.
            if (m <= ncore || m > ncore + ncorr) {
                if (master)
                    fwrite(iw, "(1X,'MOACT(',I4,')=',I6,' IS NOT A CORRELATED ORBITAL, WHICH ARE',I5,' TO',I5)", k + 1,
                           m, ncore + 1, ncore + ncorr);
                ++nerr;
            } else {
                actflg[size_t(m - ncore - 1)] = 1;
            }
            ++nact;
        }
        if (nact > 0) {
            if (noact + nuact != nact) {
                if (master)
                    fwrite(iw,
                           "(1X,'NUMBER OF ACTIVE MO-S DEFINED IN MOACT ARRAY=',I5,/,1X,'DOES NOT MATCH SUM OF "
                           "NOACT=',I5,' PLUS NUACT=',I5)",
                           nact, noact, nuact);
                ++nerr;
            }
        } else {
            // Without a list, the last noact occupied and the first nuact virtual orbitals are
            // active: no = 4, noact = 2 and nuact = 3 set flags 2 to 6. The max and min hold the
            // loops inside the correlated orbitals even for counts already reported as too large.
            for (int k = std::max(0, no - noact); k < no; ++k) actflg[size_t(k)] = 1;
            for (int k = no; k < std::min(no + std::max(0, nuact), std::min(ncorr, MXEOMACT)); ++k)
                actflg[size_t(k)] = 1;
        }
    } else {
        // Entered counts have no effect with MINIT=2 and are stored and printed as 0.
        noact = nuact = 0;
    }

    if (nerr > 0) {
        if (master) fwrite(iw, "(1X,'ERROR(S) WERE DETECTED IN $EOMINP.','  PLEASE FIX AND RESUBMIT.')");
        abrt();
    }

    EOMPAR.cvgci = cvgci;
    EOMPAR.cvgeom = cvgeom;
    EOMPAR.group = group;
    EOMPAR.nstate = nstate;
    EOMPAR.noact = noact;
    EOMPAR.nuact = nuact;
    EOMPAR.actflg = actflg;
    EOMPAR.mtrip = mtrip;
    EOMPAR.mci = mci;
    EOMPAR.meom = meom;
    EOMPAR.minit = minit;
    EOMPAR.maxci = maxci;
    EOMPAR.maxeom = maxeom;
    EOMPAR.micci = micci;
    EOMPAR.miceom = miceom;
    EOMPAR.iroot = iroot;
    EOMPAR.ccprpe = ccprpe ? 1 : 0;

    if (master) {
        const std::string rule(43, '-');
        fwrite(iw, "(/,5X,A,/,5X,'EQUATION OF MOTION INPUT FOR EXCITED STATES',/,5X,A)", rule, rule);
        fwrite(iw, "(5X,'OPTIONS FOR STATE SELECTION:')");
        fwrite(iw, "(5X,'GROUP =',A8,2X,'NSTATE=',7(I2,','),I2,4X,'IROOT =',I2,',',I2)", group,
               std::span<const int32_t>(nstate), iroot[0], iroot[1]);
        fwrite(iw, "(5X,'OPTIONS FOR THE EOM-CCSD:')");
        fwrite(iw, "(5X,'MEOM  =',I8,2X,'MAXEOM=',I8,2X,'MICEOM=',I8,2X,'CVGEOM=',1P,E8.1)", meom, maxeom, miceom,
               cvgeom);
        if (cctyp == "CR-EOM") {
            fwrite(iw, "(5X,'OPTIONS FOR THE TRIPLES CORRECTION:')");
            fwrite(iw, "(5X,'MTRIP =',I8)", mtrip);
            if (mtrip > 1)
                fwrite(iw, "(5X,'MCI   =',I8,2X,'MAXCI =',I8,2X,'MICCI =',I8,2X,'CVGCI =',1P,E8.1)", mci, maxci, micci,
                       cvgci);
        }
        fwrite(iw, "(5X,'OPTIONS FOR PROPERTIES:')");
        fwrite(iw, "(5X,'CCPRP =',L8,2X,'CCPRPE =',L8)", EOMPAR.ccprp != 0, ccprpe != 0);
        fwrite(iw, "(5X,'OPTIONS FOR INITIAL GUESSES:')");
        fwrite(iw, "(5X,'MINIT =',I8,2X,'NOACT =',I8,2X,'NUACT =',I8)", minit, noact, nuact);
        if (minit == 1 && nact > 0) {
            // 12X equals the width of 5X plus 'MOACT =', so later lines align with the first. 23
            // entries print as 10, 10 and 3.
            for (int k = 0; k < nact; k += 10)
                fwrite(iw, k == 0 ? "(5X,'MOACT =',10I5)" : "(12X,10I5)",
                       std::span<const int32_t>(moact.data() + k, size_t(std::min(10, nact - k))));
        } else if (minit == 1)
            fwrite(iw, "(5X,'ACTIVE ORBITALS DEFAULTED TO HOMO/LUMO BOUNDARY')");
        else
            fwrite(iw, "(5X,'NO DOUBLE EXCITATIONS WILL BE INCLUDED IN THE',' INITIAL GUESS')");
    }
    // ia[i] counts the pairs in the rows before row i of a lower triangle: 0, 1, 3, 6 for i = 1 to
    // 4, so pair (i,j) with j <= i is number ia[i] + j. The table's size ends the loop when
    // INFOA.num is larger.
    for (int i = 1; i <= INFOA.num && i < int(IJPAIR.ia.size()); ++i) IJPAIR.ia[size_t(i)] = i * (i - 1) / 2;
}

}  // namespace korvid
