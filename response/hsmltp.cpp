// The orbital-orbital block of the MCSCF Hessian times a set of trial rotations. The Hessian is
// not stored. The product of the response step forms its two-electron part on the fly from the
// columns of the four integral classes that the load-balance counters hand each process; the
// table form (McOrbProduct) carries it by Y(p,q,r,s) over occupied p, r and any q, s, formed once
// from classes held in memory, and gives single elements and the diagonal.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "response/cpmcscf.h"

namespace korvid {

namespace {
inline int64_t ia(int64_t i) { return i * (i - 1) / 2; }
inline int64_t pr(int64_t a, int64_t b) { return a >= b ? ia(a) + b : ia(b) + a; }
constexpr double kSmall = 1.0e-9;

// The distinct index orders of one integral (i j|k l): within the two pairs only (both = false),
// or also with the pairs exchanged.
int distinct_orders(int i, int j, int k, int l, bool both, std::array<std::array<int, 4>, 8>& out) {
    const std::array<std::array<int, 4>, 8> all = {{{i, j, k, l}, {j, i, k, l}, {i, j, l, k}, {j, i, l, k},
                                                    {k, l, i, j}, {l, k, i, j}, {k, l, j, i}, {l, k, j, i}}};
    int n = 0;
    for (int e = 0; e < (both ? 8 : 4); ++e) {
        bool seen = false;
        for (int f = 0; f < n && !seen; ++f) seen = out[size_t(f)] == all[size_t(e)];
        if (!seen) out[size_t(n++)] = all[size_t(e)];
    }
    return n;
}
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
    hsmltp(t, memory_sweep(t.ints), trial, prod, nv, one_electron);
}

void orbital_diagonal(const McOrbHessian& t, double* diag) {
    const McOrbProduct p(t);
    for (int r = 1; r <= t.nrot; ++r) diag[r - 1] = p.element(r, r, true);
}


// ---- The product over the distributed classes ----
// With the antisymmetric trial matrix K(r,s) (K(lower, upper) = the rotation's value) the
// two-electron part of row r1 (upper q, lower p) is W(p,q) - W(q,p), W(p,q) = sum over r, s of
// Y(p,q,r,s) K(r,s). Every ordered index tuple (a b|c d) of an integral adds to W(., a): through
// (qs|mn) when c, d are occupied, g MJ(c,d,b) with MJ(c,d,b)(p) = sum_r d(p,r,c,d) K(r,b), and
// through (qm|sn) when b, d are occupied, g NK(b,d,c) with NK(b,d,c)(p) = sum_r (d(p,b,r,d) +
// d(p,b,d,r)) K(r,c). MJ and NK come from the trial vectors alone, so each integral is one update
// of length nv * NORB, and only the column in hand is held.
void hsmltp(const McOrbHessian& t, const McColumnSweep& sw, const double* trial, double* prod, int nv,
            bool one_electron) {
    const int nc = t.ncore, norb = t.ncore + t.nact, nq = t.nqmt, num = t.num, nvir = nq - norb;
    std::fill(prod, prod + int64_t(nv) * t.nrot, 0.0);
    if (t.nrot == 0 || nv == 0) return;
    const size_t o = size_t(norb), q1 = size_t(nq), v1 = size_t(nv);
    // The rotations as (upper, lower) pairs.
    std::vector<std::pair<int, int>> rot(size_t(t.nrot) + 1, {0, 0});
    for (int q = 1; q <= nq; ++q)
        for (int p = 1; p <= q; ++p) {
            const int32_t r = std::abs(t.irot[size_t(q - 1) + size_t(num) * (p - 1)]);
            if (r != 0) rot[size_t(r)] = {q, p};
        }
    auto D = [&](int p, int q) -> double {
        if (p > norb || q > norb) return 0.0;
        if (p <= nc || q <= nc) return p == q ? 2.0 : 0.0;
        return t.d1[pr(p - nc, q - nc) - 1];
    };
    // One-electron and Lagrangian part, counted once: on the master.
    if (one_electron) {
        auto h = [&](int p, int q) { return t.h[pr(p, q) - 1]; };
        auto lag = [&](int p, int q) { return q > norb ? 0.0 : t.lag[size_t(p - 1) + size_t(num) * (q - 1)]; };
        for (int r2 = 1; r2 <= t.nrot; ++r2) {
            const int L = rot[size_t(r2)].first, K = rot[size_t(r2)].second;
            const double* x = trial + v1 * (r2 - 1);
            for (int r1 = 1; r1 <= t.nrot; ++r1) {
                const int I = rot[size_t(r1)].first, H = rot[size_t(r1)].second;
                double v = D(K, H) * h(L, I) + D(L, I) * h(K, H) - D(K, I) * h(L, H) - D(L, H) * h(K, I);
                if (I == K && L <= norb) v += lag(H, L);
                if (L == H) v += lag(I, K);
                if (I == L) v -= lag(H, K);
                if (K == H && L <= norb) v -= lag(I, L);
                if (v == 0.0) continue;
                double* out = prod + v1 * (r1 - 1);
                for (int e = 0; e < nv; ++e) out[e] += v * x[e];
            }
        }
    }
    if (norb == 0) return;
    // The trial matrix K (nv x nq x nq) and the occupied two-particle density.
    std::vector<double> km(v1 * q1 * q1, 0.0);
    for (int r = 1; r <= t.nrot; ++r) {
        const int up = rot[size_t(r)].first, lo = rot[size_t(r)].second;
        const double* x = trial + v1 * (r - 1);
        double* a = &km[v1 * (size_t(lo - 1) + q1 * (up - 1))];
        double* b = &km[v1 * (size_t(up - 1) + q1 * (lo - 1))];
        for (int e = 0; e < nv; ++e) a[e] = x[e], b[e] = -x[e];
    }
    std::vector<double> d4(o * o * o * o);
    auto at4 = [&](int p, int q, int r, int s) -> double& {
        return d4[size_t(p - 1) + o * (size_t(q - 1) + o * (size_t(r - 1) + o * (s - 1)))];
    };
    for (int p = 1; p <= norb; ++p)
        for (int q = 1; q <= norb; ++q)
            for (int r = 1; r <= norb; ++r)
                for (int s = 1; s <= norb; ++s)
                    at4(p, q, r, s) = p > nc && q > nc && r > nc && s > nc
                                          ? t.g2[pr(pr(p - nc, q - nc), pr(r - nc, s - nc)) - 1]
                                          : D(p, q) * D(r, s) - 0.5 * D(p, s) * D(r, q);
    // MJ and NK, blocks of nv * NORB (p slower than the vector index) at (x, y, z) = (c, d, b) and
    // (b, d, c): two occupied indices and one over every orbital.
    const size_t blk = v1 * o;
    auto at = [&](std::vector<double>& m, int occ1, int occ2, int any) {
        return &m[blk * (size_t(any - 1) + q1 * (size_t(occ1 - 1) + o * (occ2 - 1)))];
    };
    std::vector<double> mj(blk * q1 * o * o, 0.0), nk(blk * q1 * o * o, 0.0);
    for (int d = 1; d <= norb; ++d)
        for (int c = 1; c <= norb; ++c)
            for (int b = 1; b <= nq; ++b) {
                double* j = at(mj, c, d, b);
                double* k = at(nk, c, d, b);  // here c plays NK's b (occupied) and b its c
                for (int r = 1; r <= norb; ++r) {
                    const double* x = &km[v1 * (size_t(r - 1) + q1 * (b - 1))];
                    for (int p = 1; p <= norb; ++p) {
                        const double wj = at4(p, r, c, d), wk = at4(p, c, r, d) + at4(p, c, d, r);
                        double* jp = j + v1 * (p - 1);
                        double* kp = k + v1 * (p - 1);
                        if (wj != 0.0)
                            for (int e = 0; e < nv; ++e) jp[e] += wj * x[e];
                        if (wk != 0.0)
                            for (int e = 0; e < nv; ++e) kp[e] += wk * x[e];
                    }
                }
            }
    std::vector<double> w(blk * q1, 0.0);
    auto axpy = [&](double g, const double* src, int a) {
        double* dst = &w[blk * (a - 1)];
        for (size_t e = 0; e < blk; ++e) dst[e] += g * src[e];
    };
    auto occ = [&](int x) { return x <= norb; };
    auto visit = [&](const std::array<int, 4>& u, double g) {
        const int a = u[0], b = u[1], c = u[2], d = u[3];
        if (occ(c) && occ(d)) axpy(g, at(mj, c, d, b), a);
        if (occ(b) && occ(d)) axpy(g, at(nk, b, d, c), a);
    };
    // The column sweep: each owner's columns in turn, from the own ones on, handed out by the
    // owner's counter of the class.
    const size_t no2 = o * (o + 1) / 2, nv2 = size_t(nvir) * (nvir + 1) / 2;
    const std::array<size_t, 5> nrow = {0, no2, size_t(nvir), nv2, size_t(nvir) * nvir};
    std::vector<double> store(std::max<size_t>(*std::max_element(nrow.begin(), nrow.end()), 1)), block;
    constexpr int64_t kBlockWords = int64_t(1) << 20;
    std::vector<std::array<int, 2>> pairs(no2 + 1), vpairs(nv2 + 1);
    for (int a = 1; a <= norb; ++a)
        for (int b = 1; b <= a; ++b) pairs[size_t(pr(a, b))] = {a, b};
    for (int a = 1; a <= nvir; ++a)
        for (int b = 1; b <= a; ++b) vpairs[size_t(pr(a, b))] = {a, b};
    std::array<std::array<int, 4>, 8> ord{};
    auto all_orders = [&](int i, int j, int k, int l, bool both, double g) {
        if (std::fabs(g) < kSmall) return;
        const int m = distinct_orders(i, j, k, l, both, ord);
        for (int e = 0; e < m; ++e) visit(ord[size_t(e)], g);
    };
    auto column = [&](int k, int col, const double* buf) {
        if (k == 1) {
            // Both triangles of the pairs are held: the column's pair first covers every order.
            const auto [i, j] = pairs[size_t(col)];
            for (size_t r = 1; r <= no2; ++r) all_orders(i, j, pairs[r][0], pairs[r][1], false, buf[r - 1]);
        } else if (k == 2) {
            const int m = (col - 1) % norb + 1;
            const auto [i, j] = pairs[size_t((col - 1) / norb + 1)];
            for (int a = 1; a <= nvir; ++a) all_orders(norb + a, m, i, j, true, buf[size_t(a - 1)]);
        } else if (k == 3) {
            const auto [i, j] = pairs[size_t(col)];
            for (size_t r = 1; r <= nv2; ++r) all_orders(norb + vpairs[r][0], norb + vpairs[r][1], i, j, true, buf[r - 1]);
        } else {
            const auto [i, j] = pairs[size_t(col)];
            for (int b = 1; b <= nvir; ++b)
                for (int a = 1; a <= nvir; ++a) {
                    if (i == j && a < b) continue;  // (a i|b i) = (b i|a i): one of the two
                    all_orders(norb + a, i, norb + b, j, true, buf[size_t(a - 1) + size_t(nvir) * (b - 1)]);
                }
        }
    };
    for (int pass = 0; pass < sw.nproc; ++pass) {
        const int owner = (sw.me + pass) % sw.nproc;
        for (int k = 1; k <= 4; ++k) {
            int jlo = 1, jhi = 0;
            sw.range(k, owner, jlo, jhi);
            const int64_t ncol = nrow[size_t(k)] == 0 ? 0 : int64_t(jhi) - jlo + 1;
            // A lone process takes its columns in order and reads them a block at a time: every read
            // is a round trip to the data server.
            const bool blocks = sw.nproc == 1 && sw.get_block;
            int64_t held_lo = 0, held_hi = -1;
            for (int64_t task = sw.next(k, owner); task < ncol; task = sw.next(k, owner)) {
                const int64_t rows = int64_t(nrow[size_t(k)]);
                if (!blocks) {
                    sw.get(k, jlo + int(task), int(rows), store.data());
                    column(k, jlo + int(task), store.data());
                    continue;
                }
                if (task < held_lo || task > held_hi) {
                    held_lo = task;
                    held_hi = std::min(ncol - 1, task + std::max<int64_t>(1, kBlockWords / rows) - 1);
                    block.resize(size_t(rows * (held_hi - held_lo + 1)));
                    sw.get_block(k, jlo + int(held_lo), jlo + int(held_hi), int(rows), block.data());
                }
                column(k, jlo + int(task), block.data() + rows * (task - held_lo));
            }
        }
    }
    // Row r1 (upper q, lower p): W(p,q) - W(q,p), W zero for a virtual first index.
    for (int r1 = 1; r1 <= t.nrot; ++r1) {
        const int q = rot[size_t(r1)].first, p = rot[size_t(r1)].second;
        double* out = prod + v1 * (r1 - 1);
        const double* wpq = &w[blk * (q - 1) + v1 * (p - 1)];
        for (int e = 0; e < nv; ++e) out[e] += wpq[e];
        if (q <= norb) {
            const double* wqp = &w[blk * (p - 1) + v1 * (q - 1)];
            for (int e = 0; e < nv; ++e) out[e] -= wqp[e];
        }
    }
}

}  // namespace korvid
