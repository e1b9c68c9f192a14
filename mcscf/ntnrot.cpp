// The rotations of the Newton-Raphson converger: which orbital pairs are independent parameters
// (numbered once per orbital step, the Hessian is built over these), and which of them carry a
// gradient large enough to enter the step (the augmented Hessian is built over these only).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

namespace {

bool frozen(const RotSpace& s, int k) { return std::find(s.mofrz.begin(), s.mofrz.end(), k) != s.mofrz.end(); }

bool norot_pair(const RotSpace& s, int i, int j) {
    for (const auto& p : s.norot)
        if (p[0] == i && p[1] == j) return true;
    return false;
}

}  // namespace

int64_t ntnpar_tables(const RotSpace& s, const int32_t* labels, int32_t* ioff, int32_t* irot) {
    const int norb = s.norb, nocc = s.nocc, ncore = s.ncore;
    for (int i = 1; i <= norb; ++i) ioff[i - 1] = (i - 1) * nocc;
    auto at = [&](int i, int j) -> int32_t& { return irot[(i - 1) + int64_t(j - 1) * norb]; };
    int32_t nrot = 0;
    for (int i = 1; i <= norb; ++i) {
        const int jend = std::min(i, nocc);
        // A frozen orbital keeps no pair, as row or as column: its entries stay 0.
        const bool row_frozen = frozen(s, i);
        for (int j = 1; j <= jend; ++j) {
            at(i, j) = 0;
            if (i <= nocc) at(j, i) = 0;
            if (row_frozen) continue;
            if (j == i || i <= ncore) continue;
            if (s.fors && j > ncore && i <= nocc) continue;
            if (labels[i - 1] != labels[j - 1]) continue;
            if (s.fcore && j <= ncore) continue;
            if (norot_pair(s, i, j) || frozen(s, j)) continue;
            ++nrot;
            at(i, j) = nrot;
            if (i <= nocc) at(j, i) = nrot;
        }
    }
    return nrot;
}

void ntnpar(int32_t& nrot, int64_t& nhess, int32_t* ioff, int32_t* irot, int32_t* labels, const RotSpace& s,
            bool print) {
    // Record 324 holds one 4-byte symmetry label per orbital, two to a word.
    std::vector<double> rec(size_t(s.norb + 1) / 2 + 1, 0.0);
    rd(rec.data(), (s.norb + 1) / 2, 324);
    std::memcpy(labels, rec.data(), sizeof(int32_t) * size_t(s.norb));
    nrot = int32_t(ntnpar_tables(s, labels, ioff, irot));
    nhess = int64_t(nrot) * (nrot + 1) / 2;
    if (print && PAR.maswrk) {
        const int iw = IOFILE.iw;
        fwrite(iw, "(1X,'ORBITAL PAIR ROTATION PARAMETERS = ')");
        std::vector<int32_t> row(size_t(s.nocc));
        for (int i = 1; i <= s.norb; ++i) {
            for (int j = 1; j <= s.nocc; ++j) row[size_t(j - 1)] = irot[(i - 1) + int64_t(j - 1) * s.norb];
            fwrite(iw, "(10X,40I3)", std::span<const int32_t>(row));
        }
    }
}

void ntnrot(double& demax, int& imax, int& jmax, const double* l, int32_t* imrot, const int32_t* irot, int32_t& mrot,
            int norb, int nocc, int nc, double acurcy, bool print, bool debug) {
    const double t = std::max(0.001 * acurcy, 1.0e-09);
    std::fill(imrot, imrot + int64_t(nocc) * norb, 0);
    mrot = 0;
    demax = 0.0;
    const bool talk = PAR.maswrk;
    auto L = [&](int j, int i) { return l[(j - 1) + int64_t(i - 1) * nocc]; };
    for (int i = nc + 2; i <= norb; ++i) {
        const int jend = std::min(i - 1, nocc);
        for (int j = nc + 1; j <= jend; ++j) {
            const double g = i <= nocc ? std::fabs(L(j, i) - L(i, j)) : std::fabs(L(j, i));
            if (g > demax) demax = g, imax = i, jmax = j;
            if (g < t) continue;
            // A large gradient on a pair that is no parameter (symmetry, frozen, excluded) keeps
            // DEMAX up but never enters the step.
            if (irot[(i - 1) + int64_t(j - 1) * norb] == 0) {
                if (print && talk)
                    fwrite(IOFILE.iw, "(1X,'GRAD=',1P,E14.6,0P,' FOR ORB. ROTATION I,J=',2I5,' EXCEEDS TOLERANCE.')", g,
                           i, j);
                continue;
            }
            ++mrot;
            imrot[(j - 1) + int64_t(i - 1) * nocc] = mrot;
            if (i <= nocc) imrot[(i - 1) + int64_t(j - 1) * nocc] = mrot;
        }
    }
    if (print && talk) fwrite(IOFILE.iw, "(' NUMBER OF INDEPENDENT ORBITAL ROTATION PARAMETERS = ',I5)", mrot);
    if (debug && talk) {
        fwrite(IOFILE.iw, "(' ORBITAL PAIR ROTATION PARAMETERS = ')");
        for (int i = 1; i <= norb; ++i)
            fwrite(IOFILE.iw, "(10X,40I3)", std::span<const int32_t>(imrot + int64_t(i - 1) * nocc, size_t(nocc)));
    }
}

}  // namespace korvid
