// The electrostatic potential of a given density at a list of points (the continuum surface),
// added with a caller's scale: attraction integrals by Rys quadrature, contracted at once.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/dma.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// epoten loops over shell pairs, primitive pairs and points, and adds s times the contracted
// integrals straight into v, so no integral matrix is stored. v is neither cleared nor summed over
// the processes: in a parallel run it gains only the shell pairs this process took. No nuclear
// term is added. The packed density d is altered during the work and put back at the end. Each
// point goes to rys_roots through the shared ROOT, and hermite_table supplies the one-dimensional
// factors.
constexpr double kTwoOverSqrtPi = 1.1283791670955126;

// sum over Hermite roots of (x_r - a)^m (x_r - b)^k, x_r = c + h t_r, for m < 5, k < 5.
void hermite_table(int li, int lj, double h, double c, double a, double b, double out[5][5]) {
    for (int m = 0; m <= li; ++m)
        for (int k = 0; k <= lj; ++k) {
            // A rule of this many points is exact up to degree 2 * order - 1, which covers m + k.
            // The rules are packed one after another from index 1: m = 2, k = 3 needs order 3,
            // found at 4 to 6.
            const int order = (m + k) / 2 + 1;
            const int base = order * (order - 1) / 2 + 1;
            double s = 0;
            for (int r = 0; r < order; ++r) {
                const double x = c + h * HERMIT.h[base + r];
                s += WERMIT.w[base + r] * std::pow(x - a, m) * std::pow(x - b, k);
            }
            out[m][k] = s;
        }
}

}  // namespace

void epoten(double s, const double* x, const double* y, const double* z, double* v, double* d, int32_t n) {
    int lmax = 0;
    baschk(lmax);
    if (lmax > 4) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "EPOTEN: CODE IS SPDFG LIMITED");
        abrt();
    }
    if (WERMIT.w[1] == 0) sethermite();
    // 2.30258 is ln 10, so primitive pairs whose factor exp(-arg) falls below 10**-itol are
    // skipped.
    const double tol = OUTPUT.itol * 2.30258;
    const int num = INFOA.num;
    // Indices count from 1 and need a >= b, hence the swap of mu and nu below.
    auto at = [](int64_t a, int64_t b) { return a * (a - 1) / 2 + b - 1; };
    // Off-diagonal elements are doubled because a pair of functions is visited only once.
    for (int i = 1; i <= num; ++i)
        for (int j = 1; j < i; ++j) d[at(i, j)] *= 2;

    const int nproc = std::max(1, int(PAR.nproc));
    const bool dynamic = nproc > 1 && PAR.ibtyp == 1;
    int64_t task = -1, next = 0;
    if (dynamic) pxj_dlbnext(next);
    struct Comp {
        int pi[3], pj[3];
        int i, j;
        double dens;
    };
    std::vector<Comp> comps;
    std::vector<double> w;
    const int nsh = NSHEL.nshell;
    for (int ii = 1; ii <= nsh; ++ii) {
        const double* A = INFOA.c[NSHEL.katom[ii]].data();
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], li = NSHEL.ktype[ii] - 1;
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1, loci = NSHEL.kloc[ii] - mini;
        for (int jj = 1; jj <= ii; ++jj) {
            // Counted on every process before any skip, so the numbers agree. Without dynamic
            // balancing, process 1 of 4 takes tasks 1, 5, 9 and so on.
            ++task;
            if (nproc > 1) {
                if (dynamic) {
                    if (task != next) continue;
                    pxj_dlbnext(next);
                } else if (task % nproc != PAR.me) {
                    continue;
                }
            }
            const double* B = INFOA.c[NSHEL.katom[jj]].data();
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj], lj = NSHEL.ktype[jj] - 1;
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1, locj = NSHEL.kloc[jj] - minj;
            const bool same = ii == jj;
            const double rr = (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                              (A[2] - B[2]) * (A[2] - B[2]);
            const int nroots = (li + lj) / 2 + 1;
            comps.clear();
            for (int i = mini; i <= maxi; ++i)
                for (int j = minj; j <= (same ? i : maxj); ++j) {
                    int64_t mu = loci + i, nu = locj + j;
                    if (mu < nu) std::swap(mu, nu);
                    const CartPow& pi = cart_powers(i);
                    const CartPow& pj = cart_powers(j);
                    comps.push_back({{pi.lx, pi.ly, pi.lz}, {pj.lx, pj.ly, pj.lz}, i, j, d[at(mu, nu)]});
                }
            w.resize(comps.size());
            for (int pg = i1; pg <= i2; ++pg) {
                const double al = NSHEL.ex[pg];
                for (int ph = j1; ph <= (same ? pg : j2); ++ph) {
                    const double be = NSHEL.ex[ph], p = al + be, arg = al * be * rr / p;
                    if (arg > tol) continue;
                    const double P[3] = {(al * A[0] + be * B[0]) / p, (al * A[1] + be * B[1]) / p,
                                         (al * A[2] + be * B[2]) / p};
                    const double f = kTwoOverSqrtPi * std::exp(-arg) / p;
                    for (size_t c = 0; c < comps.size(); ++c) {
                        const int i = comps[c].i, j = comps[c].j;
                        double cc = component_coef(i, pg) * component_coef(j, ph);
                        // Within one shell only ph <= pg is visited. Both functions share a
                        // centre, so the exchanged primitives give the same integral and only
                        // their coefficients need adding.
                        if (same && pg != ph) cc += component_coef(i, ph) * component_coef(j, pg);
                        w[c] = comps[c].dens * cc * component_norm(i) * component_norm(j);
                    }
                    for (int k = 0; k < n; ++k) {
                        const double C[3] = {x[k], y[k], z[k]};
                        // rys_roots reads xx and nroots from ROOT and leaves its roots and weights
                        // there, so both must be set afresh for each point.
                        ROOT.xx = p * ((P[0] - C[0]) * (P[0] - C[0]) + (P[1] - C[1]) * (P[1] - C[1]) +
                                       (P[2] - C[2]) * (P[2] - C[2]));
                        ROOT.nroots = nroots;
                        rys_roots();
                        double sum = 0;
                        for (int r = 1; r <= nroots; ++r) {
                            // The root u shifts the centre from P towards the point C and narrows
                            // the Gaussian: u = 1 puts it halfway, with h**2 = 1/(2p).
                            const double u = ROOT.u[r], h = std::sqrt(1.0 / (p * (1 + u)));
                            double t[3][5][5];
                            for (int dd = 0; dd < 3; ++dd)
                                hermite_table(li, lj, h, (P[dd] + u * C[dd]) / (1 + u), A[dd], B[dd], t[dd]);
                            double part = 0;
                            for (size_t c = 0; c < comps.size(); ++c) {
                                const Comp& q = comps[c];
                                part += w[c] * t[0][q.pi[0]][q.pj[0]] * t[1][q.pi[1]][q.pj[1]] * t[2][q.pi[2]][q.pj[2]];
                            }
                            sum += ROOT.w[r] * part;
                        }
                        v[k] += s * f * sum;
                    }
                }
            }
        }
    }
    if (dynamic) pxj_dlbreset();
    // Undoes the doubling; factors of 2 and 0.5 lose no digits in binary arithmetic, so the caller
    // gets its density back unchanged.
    for (int i = 1; i <= num; ++i)
        for (int j = 1; j < i; ++j) d[at(i, j)] *= 0.5;
}

}  // namespace korvid
