// Dipole-velocity integrals <n|d/dq|m> over the contracted Cartesian basis, packed by the lower
// triangle with the derivative on the function of lower index; the full matrices are
// antisymmetric.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tables.h"
#include "core/word.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

// Forms the three derivative integrals shell pair by shell pair. dipvel clears the outputs, fills
// the Hermite tables if needed and rejects shells that are too high, then calls overlap_1d once
// per direction for each primitive pair that passes the screening. Products of the one-dimensional
// results are summed in a local block, which goes to the packed arrays once the contraction is
// complete. The bound below sizes the one-dimensional tables, so the shell check has to come
// before the integral loop.
constexpr int kMaxL = 4;  // g shells

// s[p][q] = t sum_h w_h (x - a)^p (x - b)^q at x = c + t h_h, p <= li, q <= lj + 1.
void overlap_1d(int li, int lj, double t, double c, double a, double b, double s[kMaxL + 1][kMaxL + 2]) {
    // An n-point rule is exact up to degree 2n - 1, and the highest degree here is li + lj + 1.
    // Two p shells give degree 3 and npts = 2, which is just enough.
    const int npts = (li + lj + 1) / 2 + 1;
    // The rules lie one after another from entry 1, the n-point rule taking n entries: npts = 2
    // gives base 2 and uses entries 2 and 3.
    const int base = npts * (npts - 1) / 2 + 1;
    for (int p = 0; p <= li; ++p)
        for (int q = 0; q <= lj + 1; ++q) s[p][q] = 0;
    for (int h = 0; h < npts; ++h) {
        const double x = c + t * HERMIT.h[size_t(base + h)];
        // The factor t comes from dx = t dh; the constant exponential of the Gaussian product is
        // applied by the caller.
        double pa = WERMIT.w[size_t(base + h)] * t;
        for (int p = 0; p <= li; ++p) {
            double v = pa;
            for (int q = 0; q <= lj + 1; ++q) {
                s[p][q] += v;
                v *= x - b;
            }
            pa *= x - a;
        }
    }
}

}  // namespace

void dipvel(const Word8& word, double* dx, double* dy, double* dz, int num, int64_t l2) {
    const bool debug = word == "DEBUG" || (word == "DIPVEL" && PAR.maswrk);
    // 2.30258 is ln 10, so a primitive pair is dropped when its prefactor exp(-v) falls below
    // 10^-itol.
    const double tol = OUTPUT.itol * 2.30258;
    std::fill(dx, dx + l2, 0.0);
    std::fill(dy, dy + l2, 0.0);
    std::fill(dz, dz + l2, 0.0);
    // A zero weight in the one-point rule marks the tables as not yet filled.
    if (WERMIT.w[1] == 0) sethermite();
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        if (NSHEL.ktype[ii] - 1 > kMaxL) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'DIPVEL: SHELLS BEYOND G ARE NOT CODED')");
            abrt();
        }
    }
    double* out[3] = {dx, dy, dz};
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            const double* A = INFOA.c[size_t(NSHEL.katom[ii])].data();
            const double* B = INFOA.c[size_t(NSHEL.katom[jj])].data();
            const int li = NSHEL.ktype[ii] - 1, lj = NSHEL.ktype[jj] - 1;
            const int iloc = NSHEL.kloc[ii] - NSHEL.kmin[ii], jloc = NSHEL.kloc[jj] - NSHEL.kmin[jj];
            double rr = 0;
            for (int x = 0; x < 3; ++x) rr += (A[x] - B[x]) * (A[x] - B[x]);
            const int ni = NSHEL.kmax[ii] - NSHEL.kmin[ii] + 1, nj = NSHEL.kmax[jj] - NSHEL.kmin[jj] + 1;
            // Indexed from the lowest component of each shell; 35 is the count of Cartesian
            // components from s through g, 1 + 3 + 6 + 10 + 15.
            double acc[35][35][3] = {};
            for (int ig = NSHEL.kstart[ii]; ig < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++ig)
                for (int jg = NSHEL.kstart[jj]; jg < NSHEL.kstart[jj] + NSHEL.kng[jj]; ++jg) {
                    const double ai = NSHEL.ex[size_t(ig)], aj = NSHEL.ex[size_t(jg)], aa = ai + aj;
                    const double v = ai * aj * rr / aa;
                    if (v > tol) continue;
                    const double fac = std::exp(-v), t = 1 / std::sqrt(aa);
                    double s[3][kMaxL + 1][kMaxL + 2];
                    for (int x = 0; x < 3; ++x) overlap_1d(li, lj, t, (ai * A[x] + aj * B[x]) / aa, A[x], B[x], s[x]);
                    for (int i = NSHEL.kmin[ii]; i <= NSHEL.kmax[ii]; ++i) {
                        const CartPow& pi = cart_powers(i);
                        const int pw_i[3] = {pi.lx, pi.ly, pi.lz};
                        const double ci = fac * component_coef(i, ig) * component_norm(i);
                        const int jmax = ii == jj ? i : NSHEL.kmax[jj];
                        for (int j = NSHEL.kmin[jj]; j <= jmax; ++j) {
                            const CartPow& pj = cart_powers(j);
                            const int pw_j[3] = {pj.lx, pj.ly, pj.lz};
                            const double dij = ci * component_coef(j, jg) * component_norm(j);
                            double sv[3], d[3];
                            for (int x = 0; x < 3; ++x) {
                                const int p = pw_i[x], q = pw_j[x];
                                sv[x] = s[x][p][q];
                                // The derivative of (x - b)^q exp(-aj (x - b)^2) lowers and raises
                                // the power: q = 2 with aj = 0.5 gives 2 s[p][1] - s[p][3]. The
                                // raised power is why the table has a column lj + 1, and the test
                                // on q keeps column -1 from being read.
                                d[x] = (q > 0 ? q * s[x][p][q - 1] : 0.0) - 2 * aj * s[x][p][q + 1];
                            }
                            double* a3 = acc[i - NSHEL.kmin[ii]][j - NSHEL.kmin[jj]];
                            a3[0] += d[0] * sv[1] * sv[2] * dij;
                            a3[1] += sv[0] * d[1] * sv[2] * dij;
                            a3[2] += sv[0] * sv[1] * d[2] * dij;
                        }
                    }
                }
            for (int i = 0; i < ni; ++i) {
                const int jmax = ii == jj ? i + 1 : nj;
                for (int j = 0; j < jmax; ++j) {
                    const int64_t n = iloc + NSHEL.kmin[ii] + i, m = jloc + NSHEL.kmin[jj] + j;
                    // Zero-based position in the lower triangle, for n >= m: n = 3, m = 2 gives 3
                    // + 2 - 1 = 4.
                    const int64_t at = n * (n - 1) / 2 + m - 1;
                    for (int k = 0; k < 3; ++k) out[k][at] = acc[i][j][k];
                }
            }
        }
    if (debug) {
        const char* names[3] = {"D/DX DIPOLE VELOCITY INTEGRALS", "D/DY DIPOLE VELOCITY INTEGRALS",
                                "D/DZ DIPOLE VELOCITY INTEGRALS"};
        for (int k = 0; k < 3; ++k) {
            lwrite(IOFILE.iw, names[k]);
            prtril(out[k], num);
        }
    }
}

}  // namespace korvid
