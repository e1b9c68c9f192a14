// The first quarter of the direct MP2 pass, taken from the shell quartets as they are computed.
#include <cmath>
#include <utility>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "mp2/mp2_internal.h"

namespace korvid {

// The first quarter of a direct pass taken from each quartet as the engine leaves it: the
// integrals that dirtrn would pass on, in the same order and with the same factors, added as
// onetrf adds them, without packing and unpacking labels in between. H(k, pair, lambda) for the
// m orbitals c (n rows), k fastest.
void direct_first_quarter(double* h, const double* c, int64_t l, int n, int m) {
    std::vector<double> ct(size_t(m) * n);
    for (int k = 0; k < m; ++k)
        for (int s = 0; s < n; ++s) ct[size_t(s) * m + k] = c[s + size_t(n) * k];
    std::vector<double> xints;
    schwarz_bounds(xints, false);
    const int64_t lam = int64_t(m) * l;
    const double cutoff = SHLT.cutoff;
    auto add = [&](double* y, double a, int r) {
        const double* x = ct.data() + size_t(r - 1) * m;
        for (int k = 0; k < m; ++k) y[k] += a * x[k];
    };
    direct_quartets(false, xints, nullptr, [&](const double* block) {
        const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
        const int64_t s1 = ERIOUT.ist, s2 = ERIOUT.jst, s3 = ERIOUT.kst, s4 = ERIOUT.lst;
        const bool iandj = A == B, kandl = C == D, same = A == C && B == D;
        const double* g = block + SHLEXC.norgsh[0];
        const int a0 = NSHEL.kmin[A], b0 = NSHEL.kmin[B], c0 = NSHEL.kmin[C], d0 = NSHEL.kmin[D];
        const int la = NSHEL.kloc[A] - a0, lb = NSHEL.kloc[B] - b0, lc = NSHEL.kloc[C] - c0, ld = NSHEL.kloc[D] - d0;
        int ab = 0;
        for (int a = a0; a <= NSHEL.kmax[A]; ++a)
            for (int b = b0; b <= (iandj ? a : NSHEL.kmax[B]); ++b) {
                ++ab;
                int cd = 0;
                const double* gab = g + (a - a0) * s1 + (b - b0) * s2;
                for (int cc = c0; cc <= NSHEL.kmax[C]; ++cc) {
                    bool done = false;
                    for (int dd = d0; dd <= (kandl ? cc : NSHEL.kmax[D]); ++dd) {
                        if (same && ++cd > ab) {
                            done = true;
                            break;
                        }
                        double v = gab[(cc - c0) * s3 + (dd - d0) * s4];
                        if (std::fabs(v) < cutoff) continue;
                        int i = la + a, j = lb + b, k = lc + cc, q = ld + dd;
                        if (i < j) std::swap(i, j);
                        if (k < q) std::swap(k, q);
                        if (i < k || (i == k && j < q)) {
                            std::swap(i, k);
                            std::swap(j, q);
                        }
                        if (i == j) v *= 0.5;
                        if (k == q) v *= 0.5;
                        if (i == k && j == q) v *= 0.5;
                        const double ee = i == j ? 2 * v : v, ff = k == q ? 2 * v : v;
                        double* bij = h + (int64_t(i) * (i - 1) / 2 + j - 1) * m;
                        double* bkl = h + (int64_t(k) * (k - 1) / 2 + q - 1) * m;
                        add(bij + lam * (k - 1), ee, q);
                        add(bij + lam * (q - 1), ee, k);
                        add(bkl + lam * (i - 1), ff, j);
                        add(bkl + lam * (j - 1), ff, i);
                    }
                    if (done) break;
                }
            }
    });
}

}  // namespace korvid
