// The orbital-orbital block of the MCSCF Hessian times a set of trial rotations. The Hessian is
// not stored: its two-electron part is carried by the table Y(p,q,r,s) over occupied p, r and
// any q, s, formed once from the integral classes (once per solve, when the table is kept), and
// every coupling of two rotations is one update of length nv.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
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

// The two-electron table Y and the rotation pairs of the orbital-orbital block.
struct McOrbProduct::Table {
    int norb = 0, nq = 0;
    std::vector<double> d4, y;
    std::vector<std::pair<int, int>> rot;
};

McOrbProduct::McOrbProduct(const McOrbHessian& h) : t(h) {
    const int nc = t.ncore, norb = t.ncore + t.nact, nq = t.nqmt;
    auto made = std::make_shared<Table>();
    Table& T = *made;
    T.norb = norb, T.nq = nq;
    // Occupied one-particle density, and the two-particle density over the occupied orbitals.
    auto D = [&](int p, int q) -> double {
        if (p > norb || q > norb) return 0.0;
        if (p <= nc || q <= nc) return p == q ? 2.0 : 0.0;
        return t.d1[pr(p - nc, q - nc) - 1];
    };
    T.d4.assign(size_t(norb) * norb * norb * norb, 0.0);
    auto at4 = [&](int p, int q, int r, int s) -> double& {
        return T.d4[size_t(p - 1) +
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
    T.y.assign(o2 * q2, 0.0);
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
                            T.y[size_t(p - 1) + size_t(norb) * (size_t(r - 1) + size_t(norb) * (size_t(q - 1) + size_t(nq) * (s - 1)))] +=
                                wk * k[qs] + wj * j[qs];
                        }
                }
    // The rotations as (upper, lower) pairs.
    T.rot.assign(size_t(t.nrot) + 1, {0, 0});
    for (int q = 1; q <= nq; ++q)
        for (int p = 1; p <= q; ++p) {
            const int32_t r = std::abs(t.irot[size_t(q - 1) + size_t(t.num) * (p - 1)]);
            if (r != 0) T.rot[size_t(r)] = {q, p};
        }
    tab = made;
}

double McOrbProduct::element(int r1, int r2, bool one_electron) const {
    const Table& T = *tab;
    const int nc = t.ncore, norb = T.norb, nq = T.nq, num = t.num;
    auto D = [&](int p, int q) -> double {
        if (p > norb || q > norb) return 0.0;
        if (p <= nc || q <= nc) return p == q ? 2.0 : 0.0;
        return t.d1[pr(p - nc, q - nc) - 1];
    };
    auto Y = [&](int p, int q, int r, int s) {
        return p > norb || r > norb
                   ? 0.0
                   : T.y[size_t(p - 1) + size_t(norb) * (size_t(r - 1) + size_t(norb) * (size_t(q - 1) + size_t(nq) * (s - 1)))];
    };
    auto h = [&](int p, int q) { return t.h[pr(p, q) - 1]; };
    auto lag = [&](int p, int q) { return q > norb ? 0.0 : t.lag[size_t(p - 1) + size_t(num) * (q - 1)]; };
    const int I = T.rot[size_t(r1)].first, H = T.rot[size_t(r1)].second;
    const int L = T.rot[size_t(r2)].first, K = T.rot[size_t(r2)].second;
    double v = Y(H, I, K, L) - Y(I, H, K, L) - Y(H, I, L, K) + Y(I, H, L, K);
    if (one_electron) {
        v += D(K, H) * h(L, I) + D(L, I) * h(K, H) - D(K, I) * h(L, H) - D(L, H) * h(K, I);
        if (I == K && L <= norb) v += lag(H, L);
        if (L == H) v += lag(I, K);
        if (I == L) v -= lag(H, K);
        if (K == H && L <= norb) v -= lag(I, L);
    }
    return v;
}

void McOrbProduct::apply(const double* trial, double* prod, int nv, bool one_electron, int first, int last) const {
    std::fill(prod, prod + int64_t(nv) * t.nrot, 0.0);
    for (int r1 = std::max(first, 1); r1 <= std::min(last, t.nrot); ++r1) {
        double* out = prod + size_t(nv) * (r1 - 1);
        for (int r2 = 1; r2 <= t.nrot; ++r2) {
            const double v = element(r1, r2, one_electron);
            if (v == 0.0) continue;
            const double* x = trial + size_t(nv) * (r2 - 1);
            for (int e = 0; e < nv; ++e) out[e] += v * x[e];
        }
    }
}

void hsmltp(const McOrbHessian& t, const double* trial, double* prod, int nv, bool one_electron) {
    const McOrbProduct p(t);
    p.apply(trial, prod, nv, one_electron, 1, t.nrot);
}

void orbital_diagonal(const McOrbHessian& t, double* diag) {
    const McOrbProduct p(t);
    for (int r = 1; r <= t.nrot; ++r) diag[r - 1] = p.element(r, r, true);
}

}  // namespace korvid
