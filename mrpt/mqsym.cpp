// CSF symmetry flags, the CSF selection by weight, and the state print-outs of the MC-QDPT
// CAS-CI.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"

namespace korvid {

// Flags the CSFs whose spatial symmetry equals istsym. The symmetry depends on the orbital
// occupation alone, so it is worked out once per occupation and given to the whole range of CSFs
// built on it. The result has one entry per CSF, 1 or 0, and the run stops when no CSF qualifies.
std::vector<int32_t> mqsym(int iw, int lpout, int ndoub, int istsym, const MqCsfSpace& sp,
                           const std::vector<int32_t>& isym) {
    const bool master = PAR.maswrk != 0;
    const int na = sp.nmoact;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQSYM ***')");
        mqdebg(iw, {"INIACT", "LASACT", "  NOCF", "  NCSF", "ISTSYM", "   NMO", "     -"},
               {ndoub + 1, ndoub + na, sp.nocf, sp.ncsf, istsym, int64_t(isym.size()), 0});
    }
    std::vector<int32_t> flags(size_t(sp.ncsf), 0);
    int count = 0;
    for (int c = 1; c <= sp.nocf; ++c) {
        int label = 1;
        // Occupation code 2 marks a singly occupied orbital. Empty and doubly occupied orbitals
        // contribute the totally symmetric label and can be skipped. Labels multiply by XOR after
        // subtracting one: 2 and 3 give (1 ^ 2) + 1 = 4.
        for (int k = 0; k < na; ++k)
            if (sp.iocc[size_t(na + 1) * (c - 1) + k] == 2) label = ((label - 1) ^ (isym[size_t(ndoub + k)] - 1)) + 1;
        if (label != istsym) continue;
        // nsnsf holds running CSF offsets, so occupation c owns the half-open range from entry c-1
        // to entry c.
        for (int i = sp.nsnsf[size_t(c - 1)]; i < sp.nsnsf[size_t(c)]; ++i) flags[size_t(i)] = 1, ++count;
    }
    if (master) fwrite(iw, "(1X,'TOTAL NUMBER OF SYMMETRY ADAPTED CSFS =',I10)", count);
    if (count == 0) {
        if (master)
            fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQSYM *** # OF SYMMETRY ADAPTED CSFS MUST BE GREATER THAN 0.')");
        abrt();
    }
    return flags;
}

std::vector<int32_t> mqslt2(int iw, int lpout, int ncsf, int nstate, double thrwgt, const double* ci,
                            const std::vector<int32_t>& csfsym) {
    const bool master = PAR.maswrk != 0;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQSLT2 ***')");
        mqdebg(iw, {"  NCSF", "NSTATE", "     -", "     -", "     -", "     -", "     -"},
               {ncsf, nstate, 0, 0, 0, 0, 0});
    }
    // A weight is a squared coefficient, so its root is compared with |c|; a weight of 1.0e-8
    // means a coefficient of 1.0e-4.
    const double x = std::sqrt(thrwgt);
    if (master) {
        fwrite(iw, "(/1X,'SELECTING THE IMPORTANT CSFS FOR INCLUSION IN THE PERTURBATION CALCULATION.')");
        fwrite(iw, "(1X,'CSF SELECTION THRESHOLD =',F15.8,' (BY CI COEF),',F11.8,' (BY WEIGHT)')", x, thrwgt);
    }
    std::vector<int32_t> sel(size_t(ncsf), 0);
    int nsel = 0, nflag = 0;
    for (int i = 0; i < ncsf; ++i) {
        bool big = false;
        // One state above the threshold is enough to keep the CSF for the whole set of states.
        for (int k = 0; k < nstate; ++k) big = big || std::fabs(ci[size_t(ncsf) * k + i]) > x;
        // The value comes from csfsym, so a CSF with a zero flag stays out however large its
        // coefficient is.
        sel[size_t(i)] = big ? csfsym[size_t(i)] : 0;
        nsel += sel[size_t(i)] != 0;
        nflag += csfsym[size_t(i)] != 0;
    }
    if (master)
        fwrite(iw,
               "(1X,I13,' CSFS SELECTED, OUT OF A TOTAL OF',I13,' CSFS.'/1X,'NOW, THE CAS-CI MUST BE REPEATED FOR "
               "THE SELECTED CSF LIST.')",
               nsel, nflag);
    return sel;
}

void mqprwf(int iw, int nstate, const MqCsfSpace& sp, const double* e, const double* ci) {
    if (!PAR.maswrk) return;
    const int na = sp.nmoact, ncsf = sp.ncsf;
    for (int k = 0; k < nstate; ++k) {
        fwrite(iw, "(/1X,'STATE #',I5,'  ENERGY =',F18.9/)", k + 1, e[k]);
        fwrite(iw,
               "(6X,'CSF',6X,'COEF',4X,'OCCUPANCY (IGNORING CORE)'/6X,'---',6X,'----',4X,"
               "'--------- --------- -----')");
        for (int i = 1; i <= ncsf; ++i) {
            const double v = ci[size_t(ncsf) * k + (i - 1)];
            // Written as a negated test so that a NaN coefficient is skipped as well.
            if (!(std::fabs(v) > 0.05)) continue;
            const int c = sp.iocsf[2 * size_t(i - 1)], s = sp.iocsf[2 * size_t(i - 1) + 1];
            const int32_t* occ = sp.iocc.data() + size_t(na + 1) * (c - 1);
            const int n = occ[na];
            // Spin codes are right-aligned in a field of maxsoc entries. With maxsoc = 6 and two
            // open shells the string starts at offset 4.
            const int32_t* spin = sp.ispin.data() + size_t(sp.maxsoc + 1) * (s - 1) + (sp.maxsoc - n);
            std::string str;
            // Advances at singly occupied orbitals alone, because the spin string has no entry for
            // the others.
            int open = 0;
            for (int a = 0; a < na; ++a)
                str += occ[a] == 1 ? '0' : (occ[a] == 3 ? '2' : (spin[open++] == 2 ? '+' : '-'));
            std::string line = fformat("(1X,I8,F12.6)", {i, v}) + "  " + str.substr(0, 50);
            // The 23 blanks match the first line: 1 + 8 + 12 columns from the format and two
            // separating spaces.
            for (size_t at = 50; at < str.size(); at += 50) line += "\n" + std::string(23, ' ') + str.substr(at, 50);
            fwrite(iw, "(A)", line);
        }
    }
}

// Finds the leading coefficients by repeated scans, each taking the largest magnitude strictly
// below the previous one. Coefficients of equal magnitude are therefore represented by the first
// of them. idx and coef are filled on all processes; printing is left to the master.
void mqmxwr(int iw, int ncsf, int nstate, int nprt, const double* ci, int32_t* idx, double* coef) {
    for (int k = 0; k < nstate; ++k) {
        const double* col = ci + size_t(ncsf) * k;
        double below = INFINITY;
        for (int m = 0; m < nprt; ++m) {
            int best = -1;
            for (int i = 0; i < ncsf; ++i) {
                const double a = std::fabs(col[i]);
                if (a < below && (best < 0 || a > std::fabs(col[best]))) best = i;
            }
            // Fewer distinct magnitudes than nprt: the previous entry is repeated to fill the
            // list. The first scan must find something, so ncsf has to be at least 1.
            if (best < 0) {
                idx[size_t(nprt) * k + m] = idx[size_t(nprt) * k + m - 1];
                coef[size_t(nprt) * k + m] = coef[size_t(nprt) * k + m - 1];
                continue;
            }
            idx[size_t(nprt) * k + m] = best + 1;
            coef[size_t(nprt) * k + m] = col[best];
            below = std::fabs(col[best]);
        }
    }
    if (!PAR.maswrk) return;
    for (int k = 0; k < nstate; ++k) {
        fwrite(iw, "(/1X,'WAVEFUNCTION FOR STATE',I4)", k + 1);
        for (int m = 0; m < nprt; m += 5) {
            const int n = std::min(5, nprt - m);
            fwrite(iw, "(1X,'CSF ',5(2X,I10))",
                   std::vector<int32_t>(idx + size_t(nprt) * k + m, idx + size_t(nprt) * k + m + n));
            fwrite(iw, "(1X,'COEF',1P,5(2X,E10.3))",
                   std::vector<double>(coef + size_t(nprt) * k + m, coef + size_t(nprt) * k + m + n));
        }
    }
}

}  // namespace korvid
