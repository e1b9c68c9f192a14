// The orbital-orbital block of the MCSCF Hessian times a set of trial rotations. The Hessian is
// not stored: its two-electron part is carried by the table Y(p,q,r,s) over occupied p, r and
// any q, s, formed once per product from the integral classes, and every coupling of two
// rotations is one update of length nv.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "response/cpmcscf.h"

namespace korvid {

namespace {
inline int64_t ia(int64_t i) { return i * (i - 1) / 2; }
inline int64_t pr(int64_t a, int64_t b) { return a >= b ? ia(a) + b : ia(b) + a; }
}  // namespace

double McMoClasses::operator()(int p, int q, int r, int s) const {
    const auto occ = [&](int x) { return x <= norb; };
    const int nv = int(occ(p) == false) + int(occ(q) == false) + int(occ(r) == false) + int(occ(s) == false);
    const int64_t no2 = int64_t(norb) * (norb + 1) / 2;
    if (nv == 0) return oooo[(pr(p, q) - 1) + no2 * (pr(r, s) - 1)];
    if (!occ(r) || !occ(s)) std::swap(p, r), std::swap(q, s);  // the virtual ones in the first pair
    if (nv == 1) {
        if (!occ(q)) std::swap(p, q);
        return vooo[(p - norb - 1) + int64_t(nvir) * ((pr(r, s) - 1) * norb + (q - 1))];
    }
    if (!occ(p) && !occ(q)) {
        const int64_t nv2 = int64_t(nvir) * (nvir + 1) / 2;
        return vvoo[(pr(p - norb, q - norb) - 1) + nv2 * (pr(r, s) - 1)];
    }
    // One virtual in each pair: (a m|b n).
    int a = p, m = q, b = r, n = s;
    if (occ(a)) std::swap(a, m);
    if (occ(b)) std::swap(b, n);
    if (m < n) std::swap(a, b), std::swap(m, n);
    return vovo[(a - norb - 1) + int64_t(nvir) * (b - norb - 1) + int64_t(nvir) * nvir * (pr(m, n) - 1)];
}

namespace {

// The product (trial and prod set) or the diagonal (diag set) of the orbital-orbital block.
void orbital_hessian(const McOrbHessian& t, const double* trial, double* prod, int nv, bool one_electron,
                     double* diag) {
    const int nc = t.ncore, norb = t.ncore + t.nact, nq = t.nqmt, num = t.num;
    if (prod) std::fill(prod, prod + int64_t(nv) * t.nrot, 0.0);
    // Occupied one-particle density, and the two-particle density over the occupied orbitals.
    auto D = [&](int p, int q) -> double {
        if (p > norb || q > norb) return 0.0;
        if (p <= nc || q <= nc) return p == q ? 2.0 : 0.0;
        return t.d1[pr(p - nc, q - nc) - 1];
    };
    std::vector<double> d4(size_t(norb) * norb * norb * norb);
    auto at4 = [&](int p, int q, int r, int s) -> double& {
        return d4[size_t(p - 1) +
                  size_t(norb) * (size_t(q - 1) + size_t(norb) * (size_t(r - 1) + size_t(norb) * (s - 1)))];
    };
    for (int p = 1; p <= norb; ++p)
        for (int q = 1; q <= norb; ++q)
            for (int r = 1; r <= norb; ++r)
                for (int s = 1; s <= norb; ++s) {
                    if (p > nc && q > nc && r > nc && s > nc)
                        at4(p, q, r, s) = t.g2[pr(pr(p - nc, q - nc), pr(r - nc, s - nc)) - 1];
                    else
                        at4(p, q, r, s) = D(p, q) * D(r, s) - 0.5 * D(p, s) * D(r, q);
                }
    // The integrals with two occupied indices m, n: K(q,m,s,n) = (qm|sn) and J(q,s,m,n) = (qs|mn).
    const size_t o2 = size_t(norb) * norb, q2 = size_t(nq) * nq;
    std::vector<double> kx(q2 * o2), jx(q2 * o2);
    for (int n = 1; n <= norb; ++n)
        for (int m = 1; m <= norb; ++m)
            for (int s = 1; s <= nq; ++s)
                for (int q = 1; q <= nq; ++q) {
                    const size_t qs = size_t(q - 1) + size_t(nq) * (s - 1), mn = size_t(m - 1) + size_t(norb) * (n - 1);
                    kx[qs + q2 * mn] = t.ints(q, m, s, n);
                    jx[qs + q2 * mn] = t.ints(q, s, m, n);
                }
    // Y(p,q,r,s) = sum over occupied m, n of (d(p,m,r,n) + d(p,m,n,r)) (qm|sn) + d(p,r,m,n) (qs|mn).
    std::vector<double> y(o2 * q2, 0.0);
    auto yat = [&](int p, int q, int r, int s) -> size_t {
        return size_t(p - 1) + size_t(norb) * (size_t(r - 1) + size_t(norb) * (size_t(q - 1) + size_t(nq) * (s - 1)));
    };
    for (int p = 1; p <= norb; ++p)
        for (int r = 1; r <= norb; ++r)
            for (int n = 1; n <= norb; ++n)
                for (int m = 1; m <= norb; ++m) {
                    const double wk = at4(p, m, r, n) + at4(p, m, n, r), wj = at4(p, r, m, n);
                    if (wk == 0.0 && wj == 0.0) continue;
                    const size_t mn = size_t(m - 1) + size_t(norb) * (n - 1);
                    const double* k = &kx[q2 * mn];
                    const double* j = &jx[q2 * mn];
                    for (int s = 1; s <= nq; ++s)
                        for (int q = 1; q <= nq; ++q) {
                            const size_t qs = size_t(q - 1) + size_t(nq) * (s - 1);
                            y[yat(p, q, r, s)] += wk * k[qs] + wj * j[qs];
                        }
                }
    auto Y = [&](int p, int q, int r, int s) { return p > norb || r > norb ? 0.0 : y[yat(p, q, r, s)]; };
    auto h = [&](int p, int q) { return t.h[pr(p, q) - 1]; };
    auto lag = [&](int p, int q) { return q > norb ? 0.0 : t.lag[size_t(p - 1) + size_t(num) * (q - 1)]; };
    // The rotations as (upper, lower) pairs.
    std::vector<std::pair<int, int>> rot(size_t(t.nrot) + 1);
    for (int q = 1; q <= nq; ++q)
        for (int p = 1; p <= q; ++p) {
            const int32_t r = std::abs(t.irot[size_t(q - 1) + size_t(num) * (p - 1)]);
            if (r != 0) rot[size_t(r)] = {q, p};
        }
    auto element = [&](int r1, int r2) {
        const int I = rot[size_t(r1)].first, H = rot[size_t(r1)].second;
        const int L = rot[size_t(r2)].first, K = rot[size_t(r2)].second;
        double v = Y(H, I, K, L) - Y(I, H, K, L) - Y(H, I, L, K) + Y(I, H, L, K);
        if (one_electron) {
            v += D(K, H) * h(L, I) + D(L, I) * h(K, H) - D(K, I) * h(L, H) - D(L, H) * h(K, I);
            if (I == K && L <= norb) v += lag(H, L);
            if (L == H) v += lag(I, K);
            if (I == L) v -= lag(H, K);
            if (K == H && L <= norb) v -= lag(I, L);
        }
        return v;
    };
    if (diag)
        for (int r = 1; r <= t.nrot; ++r) diag[r - 1] = element(r, r);
    if (!prod) return;
    for (int r1 = 1; r1 <= t.nrot; ++r1) {
        double* out = prod + size_t(nv) * (r1 - 1);
        for (int r2 = 1; r2 <= t.nrot; ++r2) {
            const double v = element(r1, r2);
            if (v == 0.0) continue;
            const double* x = trial + size_t(nv) * (r2 - 1);
            for (int e = 0; e < nv; ++e) out[e] += v * x[e];
        }
    }
}

}  // namespace

void hsmltp(const McOrbHessian& t, const double* trial, double* prod, int nv, bool one_electron) {
    orbital_hessian(t, trial, prod, nv, one_electron, nullptr);
}

void orbital_diagonal(const McOrbHessian& t, double* diag) { orbital_hessian(t, nullptr, nullptr, 0, true, diag); }

}  // namespace korvid
