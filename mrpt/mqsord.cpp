// The orbitals of an MC-QDPT calculation in class order (frozen core, doubly occupied, active,
// external), grouped by representation inside each class, with the blocks recorded in MQSYLB.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/orthog.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"

namespace korvid {

// Copies columns from cin to cout block by block, so the two must not share storage: cin is still
// being read after cout has been partly written. Inside a block the orbitals keep their input
// order. Labels in isymin must lie in 1..8, since an orbital with another label enters no block.
void mqsord(int iw, int lpout, int ngo, int nmo, int nmofzc, int nmodoc, int nmoact, int nmoext, int clnreq,
            double* cout, const double* cin, int32_t* isymout, const int32_t* isymin, const double* sp, double* w) {
    const bool master = PAR.maswrk != 0;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQSORD ***')");
        mqdebg(iw, {"   NGO", "   NMO", "NMOFZC", "NMODOC", "NMOACT", "NMOEXT", "     -"},
               {ngo, nmo, nmofzc, nmodoc, nmoact, nmoext, 0});
    }
    // Zero-based start of a class, indexed by the one-based class number, with entry 0 as padding.
    // Classes of 2, 3 and 4 orbitals put the starts at 0, 2, 5 and 9.
    const int begin[5] = {0, 0, nmofzc, nmofzc + nmodoc, nmofzc + nmodoc + nmoact};
    const int count[4] = {nmofzc, nmodoc, nmoact, nmoext};
    int p = 0;
    for (int c = 1; c <= 4; ++c)
        for (int s = 1; s <= 8; ++s) {
            const int first = p;
            for (int i = begin[c]; i < begin[c] + count[c - 1] && i < nmo; ++i) {
                if (isymin[i] != s) continue;
                std::copy(cin + size_t(ngo) * i, cin + size_t(ngo) * (i + 1), cout + size_t(ngo) * p);
                isymout[p++] = s;
            }
            // The bounds are one-based and inclusive. An empty block gets last = first - 1, for
            // example 3 and 2 after two orbitals have been placed, and the table printed below
            // recognises it by that.
            MQSYLB.w[size_t(16 * (c - 1) + 2 * (s - 1))] = first + 1;
            MQSYLB.w[size_t(16 * (c - 1) + 2 * (s - 1) + 1)] = p;
            // This works inside one block; overlap between different blocks is left alone here and
            // is caught by the test below.
            if (clnreq && p > first) schmidt(cout + size_t(ngo) * first, sp, w, ngo, p - first, ngo);
        }

    if (clnreq) {
        bool bad = false;
        std::vector<double> sc(static_cast<size_t>(ngo));
        for (int i = 1; i < nmo; ++i) {
            const double* ci = cout + size_t(ngo) * i;
            for (int mu = 0; mu < ngo; ++mu) {
                double x = 0;
                for (int nu = 0; nu < ngo; ++nu) {
                    // sp is a packed triangle, so the larger index selects the row: mu = 1 and nu
                    // = 3 read element 3*4/2 + 1 = 7.
                    const size_t hi = size_t(std::max(mu, nu)), lo = size_t(std::min(mu, nu));
                    x += sp[hi * (hi + 1) / 2 + lo] * ci[nu];
                }
                sc[size_t(mu)] = x;
            }
            for (int j = 0; j < i; ++j) {
                double o = 0;
                for (int mu = 0; mu < ngo; ++mu) o += cout[size_t(ngo) * j + mu] * sc[size_t(mu)];
                // The scan goes on after a hit, so the offending pairs are all listed before the
                // run stops. Norms are not tested.
                if (std::fabs(o) >= 1.0e-5) {
                    fwrite(iw, "(I4,' AND',I4,' IS NOT ORTHOGONAL.  DIFF = ',D10.3)", j + 1, i + 1, std::fabs(o));
                    bad = true;
                }
            }
        }
        if (bad) abrt();
        if (master) lwrite(iw, "PURIFIED ORBITALS ARE ORTHOGONAL.");
    }

    if (!master) return;
    fwrite(iw, "(/1X,'THE RESULTS OF REARRANGING THE ORBITALS BY SYMMETRY TYPE ARE')");
    fwrite(iw, "(' SYM.',8(7X,I1))", std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8});
    fwrite(iw, "(1X,71('-'))");
    static const char* const names[4] = {" FZC /", " DOC /", " ACT /", " EXT /"};
    for (int c = 1; c <= 4; ++c) {
        std::vector<int32_t> v;
        for (int s = 1; s <= 8; ++s) {
            const bool empty = MQSYLB.last(c, s) < MQSYLB.first(c, s);
            v.push_back(empty ? 0 : MQSYLB.first(c, s));
            v.push_back(empty ? 0 : MQSYLB.last(c, s));
        }
        fwrite(iw, std::string("('") + names[c - 1] + "',8(I3,'-',I3,'/'))", v);
    }
    fwrite(iw, "(1X,71('-'))");
}

}  // namespace korvid
