// The first-order changes of the active operators under trial rotations that the determinant
// Hessian products read: the core-Fock block (from the core-rotation integrals and the core Fock
// matrix) and the first-index change of the active integrals (from the active-pair integrals).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/run.h"
#include "pxj/pxj.h"
#include "response/cpmcscf.h"

namespace korvid {

namespace {
// Gives the position, counted from 1, in a packed lower triangle and takes its arguments in either
// order: pr(3,2) and pr(2,3) are both 3 + 2 = 5. Array offsets need 1 subtracted.
inline int64_t pr(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }
constexpr double kSmall = 1.0e-9;
}  // namespace

// Fills p(r,c,xy), q(r,v,xy) and f(r,s), first index fastest; fmavec contracts p and f with kappa,
// hsscxo contracts q. The arrays are num long in r, but the loops stop at nqmt, so later rows keep
// the zeros from assign.
void cpmc_pq(const McOrbHessian& t, std::vector<double>& p, std::vector<double>& q, std::vector<double>& f) {
    const int num = t.num, nc = t.ncore, na = t.nact, nq = t.nqmt, n2 = na * (na + 1) / 2;
    p.assign(size_t(num) * nc * n2, 0.0);
    q.assign(size_t(num) * na * n2, 0.0);
    f.assign(size_t(num) * num, 0.0);
    for (int r = 1; r <= nq; ++r) {
        for (int s = 1; s <= nq; ++s) {
            double v = 0;
            if (t.fcore) {
                v = t.fcore[size_t(r - 1) + size_t(num) * (s - 1)];
            } else {
                v = t.h[pr(r, s) - 1];
                // Without a supplied core Fock matrix it is built here: each core orbital adds
                // twice its Coulomb and minus once its exchange integral to h.
                for (int c = 1; c <= nc; ++c) v += 2 * t.ints(r, s, c, c) - t.ints(r, c, c, s);
            }
            f[size_t(r - 1) + size_t(num) * (s - 1)] = v;
        }
        for (int x = 1; x <= na; ++x)
            for (int y = 1; y <= x; ++y) {
                const int X = nc + x, Y = nc + y;
                const size_t xy = size_t(pr(x, y) - 1);
                for (int c = 1; c <= nc; ++c)
                    p[size_t(r - 1) + size_t(num) * (size_t(c - 1) + size_t(nc) * xy)] =
                        4 * t.ints(r, c, X, Y) - t.ints(r, X, Y, c) - t.ints(r, Y, X, c);
                for (int v = 1; v <= na; ++v)
                    q[size_t(r - 1) + size_t(num) * (size_t(v - 1) + size_t(na) * xy)] = t.ints(r, nc + v, X, Y);
            }
    }
}

// Builds out(r,kl) for nresp responses at once, with kl a packed active pair. An irot entry is a
// signed rotation number: zero means no rotation, the magnitude picks the kappa column and the
// sign its direction. Only numbers from irlo to irhi contribute, so out holds just that range's
// share.
void fmavec(double* out, const double* kappa, const double* p, const double* f, const int32_t* irot, int num, int ncore,
            int nact, int nresp, int irlo, int irhi) {
    const int n2 = nact * (nact + 1) / 2;
    std::fill(out, out + size_t(nresp) * n2, 0.0);
    auto axpy = [&](double w, int n, int col) {
        const double* k = kappa + size_t(nresp) * (n - 1);
        double* o = out + size_t(nresp) * col;
        for (int r = 0; r < nresp; ++r) o[r] += w * k[r];
    };
    for (int row = 1; row <= num; ++row) {
        for (int c = 1; c <= ncore; ++c) {
            const int32_t n = irot[size_t(row - 1) + size_t(num) * (c - 1)];
            if (n == 0 || std::abs(n) < irlo || std::abs(n) > irhi) continue;
            for (int kl = 0; kl < n2; ++kl) {
                const double w =
                    (n > 0 ? 1.0 : -1.0) * p[size_t(row - 1) + size_t(num) * (size_t(c - 1) + size_t(ncore) * kl)];
                if (std::fabs(w) >= kSmall) axpy(w, std::abs(n), kl);
            }
        }
        for (int t = 1; t <= nact; ++t) {
            const int32_t n = irot[size_t(row - 1) + size_t(num) * (ncore + t - 1)];
            if (n == 0 || std::abs(n) < irlo || std::abs(n) > irhi) continue;
            for (int u = 1; u <= nact; ++u) {
                double w = (n > 0 ? 1.0 : -1.0) * f[size_t(row - 1) + size_t(num) * (ncore + u - 1)];
                if (std::fabs(w) < kSmall) continue;
                // An off-diagonal pair is reached twice, (2,1) as t=2,u=1 and as t=1,u=2, while
                // (2,2) is reached once. Doubling the diagonal stands in for the missing second
                // visit. The threshold is tested before the doubling.
                if (t == u) w *= 2;
                axpy(w, std::abs(n), int(pr(t, u) - 1));
            }
        }
    }
}

// Rotates only the first index t, giving out(r,t,u,kl). Since t and u are not interchangeable
// here, the full square of t,u is stored, while kl stays packed.
void hsscxo(double* out, const double* kappa, const double* q, const int32_t* irot, int nresp, int nact, int ncore,
            int num, int irlo, int irhi) {
    const int n2 = nact * (nact + 1) / 2;
    const size_t len = size_t(nresp) * nact * nact * n2;
    std::fill(out, out + len, 0.0);
    for (int t = 1; t <= nact; ++t)
        for (int row = 1; row <= num; ++row) {
            const int32_t n = irot[size_t(row - 1) + size_t(num) * (ncore + t - 1)];
            if (n == 0 || std::abs(n) < irlo || std::abs(n) > irhi) continue;
            const double sign = n > 0 ? 1.0 : -1.0;
            const double* k = kappa + size_t(nresp) * (std::abs(n) - 1);
            for (int u = 1; u <= nact; ++u)
                for (int kl = 0; kl < n2; ++kl) {
                    const double g = q[size_t(row - 1) + size_t(num) * (size_t(u - 1) + size_t(nact) * kl)];
                    if (std::fabs(g) < kSmall) continue;
                    double* o =
                        out + size_t(nresp) * (size_t(t - 1) + size_t(nact) * (size_t(u - 1) + size_t(nact) * kl));
                    for (int r = 0; r < nresp; ++r) o[r] += sign * g * k[r];
                }
        }
    // Each process has summed only its own irlo to irhi, starting from a zeroed array, so the
    // global sum completes out. Every process must take part with the same length.
    if (PAR.goparr()) pxj_gsumf(2970, out, int64_t(len));
}

}  // namespace korvid
