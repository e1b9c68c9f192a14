// The right-hand sides of one perturbation from full tensors over the MO basis: the orbital
// connection of the skeleton derivatives (symmetric orthonormalisation, first order), the
// derivative of the orbital gradient at fixed wave-function parameters, and the perturbed CAS
// Hamiltonian in the form the determinant right-hand sides read. Memory is nq^4 per perturbation:
// a path for small orbital spaces.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "response/cpmcscf.h"

namespace korvid {

namespace {
inline int64_t pr(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }
}  // namespace

void connect_first(const double* h, const double* g, const double* h1s, const double* g1s, const double* s1, int nq,
                   std::vector<double>& hx, std::vector<double>& gx) {
    const size_t n = size_t(nq), n2 = n * n, n4 = n2 * n2;
    hx.assign(h1s, h1s + n2);
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b) {
            double v = 0;
            for (size_t p = 0; p < n; ++p) v += s1[p + n * a] * h[p + n * b] + h[a + n * p] * s1[p + n * b];
            hx[a + n * b] -= 0.5 * v;
        }
    gx.assign(g1s, g1s + n4);
    const size_t stride[4] = {1, n, n2, n2 * n};
    for (size_t e = 0; e < n4; ++e) {
        const size_t idx[4] = {e % n, (e / n) % n, (e / n2) % n, e / (n2 * n)};
        double v = 0;
        for (int pos = 0; pos < 4; ++pos) {
            const size_t base = e - idx[pos] * stride[pos];
            for (size_t p = 0; p < n; ++p) v += s1[p + n * idx[pos]] * g[base + p * stride[pos]];
        }
        gx[e] -= 0.5 * v;
    }
}

double perturbed_rhs(const McOrbHessian& t, const std::vector<double>& hx, const std::vector<double>& gx, double* borb,
                     double* h1x, double* h2x) {
    const int nc = t.ncore, na = t.nact, nq = t.nqmt, num = t.num, norb = nc + na;
    const size_t n = size_t(nq);
    auto H = [&](int p, int q) { return hx[size_t(p - 1) + n * (q - 1)]; };
    auto G = [&](int p, int q, int r, int s) {
        return gx[size_t(p - 1) + n * (size_t(q - 1) + n * (size_t(r - 1) + n * (s - 1)))];
    };
    auto D = [&](int p, int q) -> double {
        if (p > norb || q > norb) return 0.0;
        if (p <= nc || q <= nc) return p == q ? 2.0 : 0.0;
        return t.d1[pr(p - nc, q - nc) - 1];
    };
    auto d = [&](int p, int q, int r, int s) -> double {
        if (p > nc && q > nc && r > nc && s > nc) return t.g2[pr(pr(p - nc, q - nc), pr(r - nc, s - nc)) - 1];
        return D(p, q) * D(r, s) - 0.5 * D(p, s) * D(r, q);
    };
    // F'(p,q) over occupied columns q.
    std::vector<double> f(n * size_t(norb), 0.0);
    for (int q = 1; q <= norb; ++q)
        for (int p = 1; p <= nq; ++p) {
            double v = 0;
            for (int r = 1; r <= norb; ++r) v += H(p, r) * D(q, r);
            for (int r = 1; r <= norb; ++r)
                for (int s = 1; s <= norb; ++s)
                    for (int u = 1; u <= norb; ++u) {
                        const double w = d(q, r, s, u);
                        if (w != 0.0) v += G(p, r, s, u) * w;
                    }
            f[size_t(p - 1) + n * (q - 1)] = v;
        }
    auto F = [&](int p, int q) { return q > norb ? 0.0 : f[size_t(p - 1) + n * (q - 1)]; };
    std::fill(borb, borb + t.nrot, 0.0);
    for (int q = 1; q <= nq; ++q)
        for (int p = 1; p <= nq; ++p) {
            const int32_t r = t.irot[size_t(p - 1) + size_t(num) * (q - 1)];
            if (r > 0) borb[r - 1] = 2 * (F(p, q) - F(q, p));
        }
    // The CAS Hamiltonian's change: core energy, core Fock over the active orbitals, active integrals.
    double ecore = 0;
    for (int c = 1; c <= nc; ++c) {
        ecore += 2 * H(c, c);
        for (int e = 1; e <= nc; ++e) ecore += 2 * G(c, c, e, e) - G(c, e, e, c);
    }
    for (int a = 1; a <= na; ++a)
        for (int b = 1; b <= a; ++b) {
            const int A = nc + a, B = nc + b;
            double v = H(A, B);
            for (int c = 1; c <= nc; ++c) v += 2 * G(A, B, c, c) - G(A, c, c, B);
            h1x[pr(a, b) - 1] = v;
            for (int k = 1; k <= na; ++k)
                for (int l = 1; l <= k; ++l)
                    if (pr(a, b) >= pr(k, l)) h2x[pr(pr(a, b), pr(k, l)) - 1] = G(A, B, nc + k, nc + l);
        }
    return ecore;
}

}  // namespace korvid
