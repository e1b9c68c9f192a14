// The orbital connection of the perturbed MCSCF operators: the skeleton derivative pieces (the
// core Fock matrix, the active integrals and the generalised Fock matrix in the MO basis, and the
// core-energy derivative) receive the terms of the orbital change -S^x/2 that keeps the orbitals
// orthonormal; the overlap term of the force constants pairs the perturbations.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "response/cpmcscf.h"

namespace korvid {

namespace {
inline int64_t pr(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }
}  // namespace

void pcpsdr(const McOrbHessian& t, McPerturbed& p) {
    const int nc = t.ncore, na = t.nact, nq = t.nqmt, num = t.num, norb = nc + na, nx = p.ncoord;
    const size_t n = size_t(num), l2 = n * (n + 1) / 2, n2a = size_t(na) * (na + 1) / 2, n4a = n2a * (n2a + 1) / 2;
    const McMoClasses& g = t.ints;
    auto S = [&](int x, int a, int b) { return p.s[size_t(x) * n * n + size_t(a - 1) + n * (b - 1)]; };
    // The occupied densities in the form of the generalised Fock matrix F(p,q) = sum_r h(p,r) D(q,r)
    // + sum_rst (pr|st) d(q,r,s,t).
    auto D = [&](int a, int b) -> double {
        if (a <= nc || b <= nc) return a == b ? 2.0 : 0.0;
        return t.d1[pr(a - nc, b - nc) - 1];
    };
    const size_t o = size_t(norb);
    std::vector<double> d4(o * o * o * o);
    for (int a = 1; a <= norb; ++a)
        for (int b = 1; b <= norb; ++b)
            for (int c = 1; c <= norb; ++c)
                for (int e = 1; e <= norb; ++e) {
                    double v;
                    if (a > nc && b > nc && c > nc && e > nc)
                        v = t.g2[pr(pr(a - nc, b - nc), pr(c - nc, e - nc)) - 1];
                    else
                        v = D(a, b) * D(c, e) - 0.5 * D(a, e) * D(c, b);
                    d4[size_t(a - 1) + o * (size_t(b - 1) + o * (size_t(c - 1) + o * (e - 1)))] = v;
                }
    // Generalised Fock matrix: the change of the inner indices (r, s, t) under -S/2.
    std::vector<double> a1(size_t(nq) * o * o), a2(o * nq * o), xr(o * o * o), x2(o * o * o);
    for (int row = 1; row <= nq; ++row) {
        for (int m = 1; m <= nq; ++m)
            for (int s = 1; s <= norb; ++s)
                for (int u = 1; u <= norb; ++u) {
                    a1[size_t(m - 1) + nq * (size_t(s - 1) + o * (u - 1))] = g(row, m, s, u);
                    a2[size_t(s - 1) + o * (size_t(m - 1) + nq * (u - 1))] = g(row, s, m, u);
                }
        for (int x = 0; x < nx; ++x) {
            // xr(r,s,u) = sum_m S(m,r) (row m|s u) + S(m,s) (row r|m u) + S(m,u) (row r|s m), the
            // occupied columns of S^x (leading dimension NUM) against a1 and a2.
            const double* so = p.s.data() + size_t(x) * n * n;
            const int oo = norb * norb, ld = num;
            const double one = 1.0, zero = 0.0;
            dgemm_("T", "N", &norb, &oo, &nq, &one, so, &ld, a1.data(), &nq, &zero, xr.data(), &norb);
            for (int u = 0; u < norb; ++u)
                dgemm_("N", "N", &norb, &norb, &nq, &one, a2.data() + o * nq * u, &norb, so, &ld, &zero,
                       x2.data() + o * o * u, &norb);
            for (int u = 0; u < norb; ++u)
                for (int s2 = 0; s2 < norb; ++s2)
                    for (int r = 0; r < norb; ++r)
                        xr[size_t(r) + o * (size_t(s2) + o * u)] +=
                            x2[size_t(r) + o * (size_t(s2) + o * u)] + x2[size_t(r) + o * (size_t(u) + o * s2)];
            // gen(row, q) -= 1/2 sum_rsu d(q,r,s,u) xr(r,s,u).
            const int ooo = norb * oo, inc = 1, ldn = num;
            const double mhalf = -0.5;
            double* f = p.gen.data() + size_t(x) * n * n + (row - 1);
            dgemv_("N", &norb, &ooo, &mhalf, d4.data(), &norb, xr.data(), &inc, &one, f, &ldn);
        }
    }
    // Core Fock matrix over the occupied orbitals: the change of the core density's orbitals.
    for (int x = 0; x < nx; ++x) {
        double* fc = p.fock.data() + size_t(x) * l2;
        for (int a = 1; a <= norb; ++a)
            for (int b = 1; b <= a; ++b) {
                double v = 0;
                for (int c = 1; c <= nc; ++c)
                    for (int r = 1; r <= nq; ++r) {
                        const double sr = S(x, r, c);
                        if (sr == 0.0) continue;
                        v += sr * (-2 * g(a, b, r, c) + 0.5 * (g(a, r, b, c) + g(a, c, b, r)));
                    }
                fc[pr(a, b) - 1] += v;
            }
        // Active integrals: every index.
        double* act = p.act.data() + size_t(x) * n4a;
        for (int tt = 1; tt <= na; ++tt)
            for (int u = 1; u <= tt; ++u)
                for (int v = 1; v <= na; ++v)
                    for (int w = 1; w <= v; ++w) {
                        if (pr(tt, u) < pr(v, w)) continue;
                        const int T = nc + tt, U = nc + u, V = nc + v, W = nc + w;
                        double s = 0;
                        for (int r = 1; r <= nq; ++r)
                            s += S(x, r, T) * g(r, U, V, W) + S(x, r, U) * g(T, r, V, W) + S(x, r, V) * g(T, U, r, W) +
                                 S(x, r, W) * g(T, U, V, r);
                        act[pr(pr(tt, u), pr(v, w)) - 1] -= 0.5 * s;
                    }
    }
    (void)n2a;
}

void jcpovr_connect(const McOrbHessian& t, McPerturbed& p) {
    const int nc = t.ncore, na = t.nact, nq = t.nqmt, num = t.num, norb = nc + na, nx = p.ncoord;
    const size_t n = size_t(num), l2 = n * (n + 1) / 2;
    pcpsdr(t, p);
    // The unperturbed core Fock matrix over all orbitals and occupied columns.
    std::vector<double> fc(n * norb, 0.0);
    for (int q = 1; q <= norb; ++q)
        for (int r = 1; r <= nq; ++r) {
            double v = t.h[pr(r, q) - 1];
            for (int c = 1; c <= nc; ++c) v += 2 * t.ints(r, q, c, c) - t.ints(r, c, c, q);
            fc[size_t(r - 1) + n * (q - 1)] = v;
        }
    auto h = [&](int a, int b) { return t.h[pr(a, b) - 1]; };
    auto D = [&](int a, int b) -> double {
        if (a <= nc || b <= nc) return a == b ? 2.0 : 0.0;
        return t.d1[pr(a - nc, b - nc) - 1];
    };
    std::vector<double> hs(n * norb), sl(n * norb);
    for (int x = 0; x < nx; ++x) {
        const double* s = p.s.data() + size_t(x) * n * n;
        auto S = [&](int a, int b) { return s[size_t(a - 1) + n * (b - 1)]; };
        // Core Fock: the change of its two outer orbitals.
        double* f = p.fock.data() + size_t(x) * l2;
        for (int a = 1; a <= norb; ++a)
            for (int b = 1; b <= a; ++b) {
                double v = 0;
                for (int i = 1; i <= nq; ++i) v += fc[size_t(i - 1) + n * (b - 1)] * S(i, a) + fc[size_t(i - 1) + n * (a - 1)] * S(i, b);
                f[pr(a, b) - 1] -= 0.5 * v;
            }
        // Core energy: the core Fock diagonal and the one-electron diagonal, each connected.
        for (int c = 1; c <= nc; ++c) {
            double v = f[pr(c, c) - 1];
            for (int j = 1; j <= nq; ++j) v -= h(c, j) * S(j, c);
            p.ecore[size_t(x)] += v;
        }
        // Generalised Fock matrix: the one-electron inner index and the row orbital.
        for (int q = 1; q <= norb; ++q)
            for (int i = 1; i <= nq; ++i) {
                double v = 0, w = 0;
                for (int j = 1; j <= nq; ++j) v += h(i, j) * S(j, q);
                for (int j = 1; j <= nq; ++j) w += S(i, j) * t.lag[size_t(j - 1) + n * (q - 1)];
                hs[size_t(i - 1) + n * (q - 1)] = v;
                sl[size_t(i - 1) + n * (q - 1)] = w;
            }
        double* gen = p.gen.data() + size_t(x) * n * n;
        for (int q = 1; q <= norb; ++q)
            for (int i = 1; i <= nq; ++i) {
                double v = 0;
                for (int r = 1; r <= norb; ++r) v += hs[size_t(i - 1) + n * (r - 1)] * D(q, r);
                gen[size_t(i - 1) + n * (q - 1)] -= 0.5 * v + 0.5 * sl[size_t(i - 1) + n * (q - 1)];
            }
    }
}

void jcpovr_overlap_fcm(const McOrbHessian& t, const McPerturbed& p, double* fcm) {
    const int norb = t.ncore + t.nact, nq = t.nqmt, nx = p.ncoord;
    const size_t n = size_t(t.num);
    std::vector<double> w(n * norb);
    for (int x = 0; x < nx; ++x) {
        const double* s = p.s.data() + size_t(x) * n * n;
        const double* fx = p.gen.data() + size_t(x) * n * n;
        for (int i = 1; i <= norb; ++i)
            for (int j = 1; j <= nq; ++j) {
                double v = 0;
                for (int m = 1; m <= nq; ++m) v += s[size_t(j - 1) + n * (m - 1)] * t.lag[size_t(m - 1) + n * (i - 1)];
                w[size_t(j - 1) + n * (i - 1)] = v - fx[size_t(j - 1) + n * (i - 1)];
            }
        for (int y = 0; y < nx; ++y) {
            const double* sy = p.s.data() + size_t(y) * n * n;
            double v = 0;
            for (int i = 1; i <= norb; ++i)
                for (int j = 1; j <= nq; ++j) v += w[size_t(j - 1) + n * (i - 1)] * sy[size_t(j - 1) + n * (i - 1)];
            fcm[size_t(y) + size_t(nx) * x] += v;
        }
    }
}

}  // namespace korvid
