// The integrals of one shell pair of the distributed transformation with every other pair, and
// the symmetry weight of a shell quartet.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/format.h"
#include "core/daf.h"
#include "core/frames.h"
#include "core/run.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "mp2/mp2pxj.h"
#include "mp2/mp2zuv_internal.h"

namespace korvid {

namespace {

inline int64_t T(int64_t n) { return n * (n + 1) / 2; }
inline int64_t pk(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// Prints what the symmetry tables gave before the run stops on a weight that is not an integer.
[[noreturn]] void bad_weight(int s1, int s2, int s3, int s4, double q) {
    if (PAR.maswrk)
        fwrite(IOFILE.iw, "(/1X,'*** ERROR: SYMMETRY WEIGHT',F12.6,' OF SHELLS',4I6,' IS NOT AN INTEGER'/"
                          "1X,'THE SYMMETRY TABLES OF THIS MOLECULE ARE INCONSISTENT.')",
               q, s1, s2, s3, s4);
    abrt();
}

}  // namespace

double symijkl(int mm, int nn, int ll, int ss, int64_t sp) {
    const int nt = SYMTRY.nt;
    if (nt <= 1) return 1.0;
    int64_t img[48];
    for (int it = 2; it <= nt; ++it) {
        const auto& s = SYMSHL.mapshl;
        img[it - 2] = (pk(s[mm][it], s[nn][it]) - 1) * sp + pk(s[ll][it], s[ss][it]);
    }
    const double q = orbit_weight((pk(mm, nn) - 1) * sp + pk(ll, ss), img, nt);
    if (!integral_weight(q)) bad_weight(mm, nn, ll, ss, q);
    return q;
}

bool pair_integrals(int mm, int nn, const double* schwarz, double cutoff, double* g, double* pairwork,
                    std::vector<double>& xq, int32_t& skipped) {
    const int n = INFOA.num, nsh = NSHEL.nshell;
    const int64_t sp = T(nsh);
    const int nm = NSHEL.kmax[mm] - NSHEL.kmin[mm] + 1, nnf = NSHEL.kmax[nn] - NSHEL.kmin[nn] + 1;
    const int npair = mm == nn ? int(T(nm)) : nm * nnf;
    // One fill of the whole stack: most blocks of a pair stay zero once the far quartets are
    // screened out, and the computed ones are written over it.
    xq.assign(size_t(n) * n * npair, 0.0);
    const size_t ldx = size_t(n) * npair;
    // Only s, p and L quartets of BEST or ROTAXIS runs take the rotated-axis route, which has no
    // primitive-pair list; the first quartet that needs one decides for the whole pair.
    const bool sp_pair = NSHEL.ktype[mm] <= 2 && NSHEL.ktype[nn] <= 2 && INTFIL.inttyp <= 1;
    bool prims_known = false;
    for (int ll = 1; ll <= nsh; ++ll)
        for (int ss = 1; ss <= ll; ++ss) {
            const double q = symijkl(mm, nn, ll, ss, sp);
            if (q <= 0) continue;
            if (q * schwarz[pk(mm, nn) - 1] * schwarz[pk(ll, ss) - 1] < cutoff) {
                ++skipped;
                continue;
            }
            if (!prims_known && !(sp_pair && NSHEL.ktype[ll] <= 2 && NSHEL.ktype[ss] <= 2)) {
                shells(1, mm, nn, mm, nn, true);
                ijprim(pairwork);
                if (SHLNOS.nij == 0) return false;
                prims_known = true;
            }
            shellquart(mm, nn, ll, ss, g);
            QuartetLookup qt;
            qt.setup(mm, nn, ll, ss);
            const int l0 = NSHEL.kloc[ll], nl = NSHEL.kmax[ll] - NSHEL.kmin[ll] + 1;
            const int s0 = NSHEL.kloc[ss], ns = NSHEL.kmax[ss] - NSHEL.kmin[ss] + 1;
            int ij = 0;
            for (int i = 0; i < nm; ++i)
                for (int j = 0; j < (mm == nn ? i + 1 : nnf); ++j, ++ij) {
                    double* xm = xq.data() + size_t(n) * ij;
                    for (int k = 0; k < nl; ++k)
                        for (int l = 0; l < (ll == ss ? k + 1 : ns); ++l) {
                            // la >= si: shell L comes after shell S, or l <= k within one shell.
                            const int la = l0 + k - 1, si = s0 + l - 1;
                            xm[la + ldx * si] = xm[si + ldx * la] = q * qt.get(g, i, j, k, l);
                        }
                }
        }
    return true;
}

}  // namespace korvid
