// The orbital connection of the perturbed MCSCF operators: the skeleton derivative pieces (the
// core Fock matrix, the active integrals and the generalised Fock matrix in the MO basis, and the
// core-energy derivative) receive the terms of the orbital change -S^x/2 that keeps the orbitals
// orthonormal; the overlap term of the force constants pairs the perturbations.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "response/cpmcscf.h"

namespace korvid {

namespace {
inline int64_t pr(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

constexpr double kScreen = 1.0e-9;

// The distinct index orders of one integral (i j|k l): within the two pairs only (both = false),
// or also with the pairs exchanged.
int orders(int i, int j, int k, int l, bool both, std::array<std::array<int, 4>, 8>& out) {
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

McColumnSweep memory_sweep(const McMoClasses& g) {
    McColumnSweep sw;
    const int64_t no2 = int64_t(g.norb) * (g.norb + 1) / 2, nv = g.nvir, nv2 = nv * (nv + 1) / 2;
    const std::array<int64_t, 5> rows = {0, no2, nv, nv2, nv * nv}, cols = {0, no2, no2 * g.norb, no2, no2};
    const std::array<const double*, 5> base = {nullptr, g.oooo, g.vooo, g.vvoo, g.vovo};
    auto taken = std::make_shared<std::array<int64_t, 5>>();
    taken->fill(0);
    sw.range = [cols](int k, int, int& jlo, int& jhi) { jlo = 1, jhi = int(cols[size_t(k)]); };
    sw.next = [taken](int k, int) { return (*taken)[size_t(k)]++; };
    sw.get = [rows, base](int k, int col, int n, double* buf) {
        const double* c = base[size_t(k)] + rows[size_t(k)] * (col - 1);
        std::copy(c, c + n, buf);
    };
    sw.gsum = [](double*, int64_t) {};
    sw.reset = [taken] { taken->fill(0); };
    return sw;
}

void pcpsdr(const McOrbHessian& t, McPerturbed& p) { pcpsdr(t, memory_sweep(t.ints), p); }

void pcpsdr(const McOrbHessian& t, const McColumnSweep& sw, McPerturbed& p) {
    const int nc = t.ncore, na = t.nact, nq = t.nqmt, num = t.num, norb = nc + na, nvir = nq - norb, nx = p.ncoord;
    const size_t n = size_t(num), o = size_t(norb), q1 = size_t(nq), l2 = n * (n + 1) / 2;
    const size_t n2a = size_t(na) * (na + 1) / 2, n4a = n2a * (n2a + 1) / 2, no2 = o * (o + 1) / 2;
    const size_t nv2 = size_t(nvir) * (nvir + 1) / 2;
    auto occ = [&](int a) { return a <= norb; };
    auto isc = [&](int a) { return a <= nc; };
    auto isa = [&](int a) { return a > nc && a <= norb; };
    // The occupied densities in the form of the generalised Fock matrix F(p,q) = sum_r h(p,r) D(q,r)
    // + sum_rst (pr|st) d(q,r,s,t), d made symmetric in its last two indices.
    auto Docc = [&](int a, int b) -> double {
        if (a <= nc || b <= nc) return a == b ? 2.0 : 0.0;
        return t.d1[pr(a - nc, b - nc) - 1];
    };
    auto d4 = [&](int a, int b, int c, int e) -> double {
        if (a > nc && b > nc && c > nc && e > nc) return t.g2[pr(pr(a - nc, b - nc), pr(c - nc, e - nc)) - 1];
        return Docc(a, b) * Docc(c, e) - 0.25 * (Docc(a, e) * Docc(c, b) + Docc(a, c) * Docc(e, b));
    };
    // Active one- and two-particle densities over active numbers.
    auto D = [&](int a, int b) { return t.d1[pr(a, b) - 1]; };
    auto G = [&](int a, int b, int c, int e) { return t.g2[pr(pr(a, b), pr(c, e)) - 1]; };
    auto rot = [&](int a, int b) { return std::abs(t.irot[size_t(a - 1) + n * (b - 1)]); };
    // The overlap derivatives with the perturbation index fastest, St(x, a, b).
    std::vector<double> st(size_t(nx) * q1 * q1);
    for (int x = 0; x < nx; ++x)
        for (int b = 1; b <= nq; ++b)
            for (int a = 1; a <= nq; ++a)
                st[size_t(x) + size_t(nx) * (size_t(a - 1) + q1 * (b - 1))] = p.s[size_t(x) * n * n + size_t(a - 1) + n * (b - 1)];
    auto S = [&](int a, int b) { return st.data() + size_t(nx) * (size_t(a - 1) + q1 * (b - 1)); };
    // Z1(x, q, a, b, c) = sum_r d(q,r,b,c) S^x(a,r) and Z2(x, q, m, a, c) = sum_r d(q,a,c,r) S^x(m,r):
    // the inner-index change of (p a|b c) at the first, and at the third or fourth index, as blocks
    // of nx * nqb values over the columns q0..q0+nqb-1 of the generalised Fock matrix in hand. When
    // they do not fit in sw.zwords for all occupied columns at once, the sweep is repeated for each
    // batch of columns, the later sweeps for the generalised Fock matrix alone.
    const size_t per_col = 2 * size_t(nx) * q1 * o * o;
    const int nqb = int(std::clamp<int64_t>(sw.zwords / int64_t(std::max<size_t>(per_col, 1)), 1, std::max(norb, 1)));
    const size_t blk = size_t(nx) * size_t(nqb);
    std::vector<double> z1(blk * q1 * o * o), z2(blk * q1 * o * o), dd(o);
    int q0 = 1;
    auto build_z = [&]() {
        std::fill(z1.begin(), z1.end(), 0.0);
        std::fill(z2.begin(), z2.end(), 0.0);
        for (int b = 1; b <= norb; ++b)
            for (int c = 1; c <= norb; ++c)
                for (int q = q0; q < std::min(q0 + nqb, norb + 1); ++q) {
                    for (int r = 1; r <= norb; ++r) dd[size_t(r - 1)] = d4(q, r, b, c);
                    for (int a = 1; a <= nq; ++a) {
                        double* z = z1.data() + blk * (size_t(a - 1) + q1 * (size_t(b - 1) + o * (c - 1))) + size_t(nx) * (q - q0);
                        for (int r = 1; r <= norb; ++r) {
                            const double f = dd[size_t(r - 1)];
                            if (f == 0.0) continue;
                            const double* s = S(a, r);
                            for (int x = 0; x < nx; ++x) z[x] += f * s[x];
                        }
                    }
                    // d(q,b,c,r) for Z2 with (a, c) -> (b, c).
                    for (int r = 1; r <= norb; ++r) dd[size_t(r - 1)] = d4(q, b, c, r);
                    for (int m = 1; m <= nq; ++m) {
                        double* z = z2.data() + blk * (size_t(m - 1) + q1 * (size_t(b - 1) + o * (c - 1))) + size_t(nx) * (q - q0);
                        for (int r = 1; r <= norb; ++r) {
                            const double f = dd[size_t(r - 1)];
                            if (f == 0.0) continue;
                            const double* s = S(m, r);
                            for (int x = 0; x < nx; ++x) z[x] += f * s[x];
                        }
                    }
                }
    };
    auto Z1 = [&](int a, int b, int c) { return z1.data() + blk * (size_t(a - 1) + q1 * (size_t(b - 1) + o * (c - 1))); };
    auto Z2 = [&](int m, int a, int c) { return z2.data() + blk * (size_t(m - 1) + q1 * (size_t(a - 1) + o * (c - 1))); };
    // Local sums: dF(x, q, p) over occupied columns q and rows p, dFc(x, pair) over the occupied
    // pairs, dA(x, pair of active pairs), and the perturbation-independent pieces.
    const size_t ldf = size_t(nx) * o;
    std::vector<double> dF(ldf * q1, 0.0), dFc(size_t(nx) * no2, 0.0), dA(size_t(nx) * std::max<size_t>(n4a, 1), 0.0);
    p.fi.assign(l2, 0.0);
    p.pv.assign(n * size_t(na) * std::max<size_t>(n2a, 1), 0.0);
    p.pca.assign(n * size_t(nc) * std::max<size_t>(n2a, 1), 0.0);
    p.diag.assign(size_t(t.nrot), 0.0);
    double* W = p.diag.data();
    auto axpy = [](double* y, double a, const double* x, size_t len) {
        for (size_t e = 0; e < len; ++e) y[e] += a * x[e];
    };
    // Everything one ordered integral (i j|k l) = g gives (every ordered form of every stored
    // integral is visited once over the sweep); fscreen: the generalised Fock terms are screened.
    bool first = true;
    auto visit = [&](int i, int j, int k, int l, double g, bool fscreen) {
        const bool big = std::fabs(g) >= kScreen;
        // Generalised Fock matrix, row i, the columns in hand.
        if (big || !fscreen) {
            const size_t len = size_t(nx) * size_t(std::min(nqb, norb + 1 - q0));
            double* f = dF.data() + ldf * (i - 1) + size_t(nx) * (q0 - 1);
            if (occ(k) && occ(l)) axpy(f, -0.5 * g, Z1(j, k, l), len);
            if (occ(j) && occ(l)) axpy(f, -0.5 * g, Z2(k, j, l), len);
            if (occ(j) && occ(k)) axpy(f, -0.5 * g, Z2(l, j, k), len);
        }
        if (!first) return;
        // Core Fock matrix over the occupied pairs: the core orbitals of its density.
        if (big) {
            if (occ(i) && occ(j) && i >= j && isc(l)) axpy(dFc.data() + size_t(nx) * (pr(i, j) - 1), -2 * g, S(k, l), size_t(nx));
            if (occ(i) && occ(k) && i >= k) {
                if (isc(l)) axpy(dFc.data() + size_t(nx) * (pr(i, k) - 1), 0.5 * g, S(j, l), size_t(nx));
                if (isc(j)) axpy(dFc.data() + size_t(nx) * (pr(i, k) - 1), 0.5 * g, S(l, j), size_t(nx));
            }
            // Active integrals: each index whose three partners are active, turned into every active
            // orbital, lands on the packed element when that is the stored order.
            const std::array<int, 4> v = {i, j, k, l};
            for (int pos = 0; pos < 4; ++pos) {
                bool rest = true;
                for (int e = 0; e < 4; ++e)
                    if (e != pos && !isa(v[size_t(e)])) rest = false;
                if (!rest) continue;
                for (int w = 1; w <= na; ++w) {
                    std::array<int, 4> u = v;
                    u[size_t(pos)] = nc + w;
                    const int a = u[0] - nc, b = u[1] - nc, c = u[2] - nc, e = u[3] - nc;
                    if (a < b || c < e || pr(a, b) < pr(c, e)) continue;
                    axpy(dA.data() + size_t(nx) * (pr(pr(a, b), pr(c, e)) - 1), -0.5 * g, S(v[size_t(pos)], nc + w), size_t(nx));
                }
            }
        }
        // Two-electron part of the core Fock matrix.
        if (i >= j && k == l && isc(k)) p.fi[size_t(pr(i, j) - 1)] += 2 * g;
        if (i >= k && j == l && isc(j)) p.fi[size_t(pr(i, k) - 1)] -= g;
        // (pv|tu) and the core-active combination.
        if (isa(j) && isa(k) && isa(l) && k >= l)
            p.pv[size_t(i - 1) + n * (size_t(j - nc - 1) + size_t(na) * (pr(k - nc, l - nc) - 1))] = g;
        if (isc(j) && isa(k) && isa(l) && k >= l)
            p.pca[size_t(i - 1) + n * (size_t(j - 1) + size_t(nc) * (pr(k - nc, l - nc) - 1))] += 4 * g;
        if (isa(j) && isa(k) && isc(l))
            p.pca[size_t(i - 1) + n * (size_t(l - 1) + size_t(nc) * (pr(j - nc, k - nc) - 1))] -= j == k ? 2 * g : g;
    };
    // The orbital diagonal from an ordered integral (i j|k l) = g over occupied orbitals.
    auto add = [&](int r, double v) {
        if (r > 0) W[r - 1] += v;
    };
    auto diag_oooo = [&](int i, int j, int k, int l, double g) {
        if (!first) return;
        const bool big = std::fabs(g) >= kScreen;
        // Active-core rotations, and the active-active ones (between ORMAS spaces) where they exist.
        if (i == j && isa(i) && k == l && isc(k)) {
            for (int c = 1; c <= nc; ++c) add(rot(i, c), 4 * g);
            add(rot(i, k), -2 * g);
            for (int o = 1; o <= na; ++o)
                if (nc + o != i) add(rot(i, nc + o), 2 * D(o, o) * g);
        }
        if (i == j && isa(i) && isa(k) && isa(l))
            for (int c = 1; c <= nc; ++c) add(rot(i, c), 2 * D(k - nc, l - nc) * g);
        if (isa(i) && isc(j) && isa(k) && l == j) add(rot(i, j), 2 * D(i - nc, k - nc) * g);
        if (i == j && isc(i) && k == l && isc(k))
            for (int s = 1; s <= na; ++s) add(rot(nc + s, i), 2 * D(s, s) * g);
        if (isa(i) && isa(j) && i > j && k == l && isc(k)) add(rot(i, j), -4 * D(i - nc, j - nc) * g);
        if (!big) return;
        if (isa(i) && isc(j) && k == i && l == j) {
            add(rot(i, j), 6 * g);
            for (int c = 1; c <= nc; ++c) add(rot(i, c), -2 * g);
            for (int o = 1; o <= na; ++o)
                if (nc + o != i) add(rot(i, nc + o), -D(o, o) * g);
        }
        if (isc(i) && isc(j) && k == i && l == j)
            for (int s = 1; s <= na; ++s) add(rot(nc + s, i), -D(s, s) * g);
        if (isa(i) && isc(j) && k == j && isa(l)) {
            add(rot(i, j), -8 * D(i - nc, l - nc) * g);
            if (i > l) add(rot(i, l), 2 * D(i - nc, l - nc) * g);
        }
        if (isa(i) && isa(j) && k == l && isc(k)) {
            add(rot(i, k), 2 * D(i - nc, j - nc) * g);
            for (int s = 1; s <= na; ++s) add(rot(nc + s, k), G(s, s, i - nc, j - nc) * g);
        }
        if (isa(i) && isa(j) && k == i && isa(l))
            for (int c = 1; c <= nc; ++c) add(rot(i, c), -D(l - nc, j - nc) * g);
        if (isa(i) && isc(j) && isa(k) && l == j)
            for (int s = 1; s <= na; ++s) add(rot(nc + s, j), 2 * G(k - nc, s, i - nc, s) * g);
        if (isa(i) && isa(j) && isa(k) && isa(l)) {
            const int I = i - nc, J = j - nc, K = k - nc, L = l - nc;
            for (int o = 1; o <= na; ++o) {
                if (o == I) continue;
                const int r = rot(i, nc + o);
                if (r == 0) continue;
                if (i == j) add(r, G(o, o, K, L) * g);
                if (k == i) add(r, 2 * G(L, o, o, J) * g);
            }
            if (i > j) add(rot(i, j), -2 * G(I, J, K, L) * g);
            if (i != k) add(rot(i, k), -2 * G(L, I, K, J) * g);
        }
    };
    // Column sweep.
    const std::array<size_t, 5> nrow = {0, no2, size_t(nvir), nv2, size_t(nvir) * nvir};
    std::vector<double> buf(std::max<size_t>(*std::max_element(nrow.begin(), nrow.end()), 1));
    std::vector<std::array<int, 2>> pairs(no2 + 1);
    for (int a = 1; a <= norb; ++a)
        for (int b = 1; b <= a; ++b) pairs[size_t(pr(a, b))] = {a, b};
    std::vector<std::array<int, 2>> vpairs(nv2 + 1);
    for (int a = 1; a <= nvir; ++a)
        for (int b = 1; b <= a; ++b) vpairs[size_t(pr(a, b))] = {a, b};
    std::array<std::array<int, 4>, 8> ord{};
    auto column = [&](int k, int col) {
        sw.get(k, col, int(nrow[size_t(k)]), buf.data());
        if (k == 1) {
            const auto [i, j] = pairs[size_t(col)];
            for (size_t r = 1; r <= no2; ++r) {
                const auto [a, b] = pairs[r];
                const double g = buf[r - 1];
                const int m = orders(i, j, a, b, false, ord);
                for (int e = 0; e < m; ++e) {
                    const auto& u = ord[size_t(e)];
                    visit(u[0], u[1], u[2], u[3], g, false);
                    diag_oooo(u[0], u[1], u[2], u[3], g);
                }
            }
        } else if (k == 2) {
            const int m = (col - 1) % norb + 1;
            const auto [kk, ll] = pairs[size_t((col - 1) / norb + 1)];
            for (int a = 1; a <= nvir; ++a) {
                const double g = buf[size_t(a - 1)];
                const int c = orders(norb + a, m, kk, ll, true, ord);
                for (int e = 0; e < c; ++e) visit(ord[size_t(e)][0], ord[size_t(e)][1], ord[size_t(e)][2], ord[size_t(e)][3], g, true);
            }
        } else if (k == 3) {
            const auto [kk, ll] = pairs[size_t(col)];
            for (size_t r = 1; r <= nv2; ++r) {
                const auto [a, b] = vpairs[r];
                const double g = buf[r - 1];
                const int c = orders(norb + a, norb + b, kk, ll, true, ord);
                for (int e = 0; e < c; ++e) visit(ord[size_t(e)][0], ord[size_t(e)][1], ord[size_t(e)][2], ord[size_t(e)][3], g, true);
                if (!first || a != b || std::fabs(g) < kScreen) continue;
                const int A = norb + a;
                if (kk == ll && isc(kk)) {
                    for (int c2 = 1; c2 <= nc; ++c2) add(rot(A, c2), 4 * g);
                    add(rot(A, kk), -2 * g);
                    for (int s = 1; s <= na; ++s) add(rot(A, nc + s), 2 * D(s, s) * g);
                } else if (isa(kk) && isa(ll)) {
                    const double mult = kk == ll ? 1.0 : 2.0;
                    for (int c2 = 1; c2 <= nc; ++c2) add(rot(A, c2), 2 * D(kk - nc, ll - nc) * g * mult);
                    for (int s = 1; s <= na; ++s) add(rot(A, nc + s), G(s, s, kk - nc, ll - nc) * g * mult);
                }
            }
        } else {
            const auto [i, j] = pairs[size_t(col)];
            for (int b = 1; b <= nvir; ++b)
                for (int a = 1; a <= nvir; ++a) {
                    if (i == j && a < b) continue;  // (a i|b i) = (b i|a i): one of the two
                    const double g = buf[size_t(a - 1) + size_t(nvir) * (b - 1)];
                    const int c = orders(norb + a, i, norb + b, j, true, ord);
                    for (int e = 0; e < c; ++e) visit(ord[size_t(e)][0], ord[size_t(e)][1], ord[size_t(e)][2], ord[size_t(e)][3], g, true);
                    if (!first || a != b || std::fabs(g) < kScreen) continue;
                    const int A = norb + a;
                    if (i == j && isc(i)) {
                        add(rot(A, i), 4 * g);
                        for (int c2 = 1; c2 <= nc; ++c2)
                            if (c2 != i) add(rot(A, c2), -2 * g);
                        for (int s = 1; s <= na; ++s) add(rot(A, nc + s), -D(s, s) * g);
                    } else if (isa(i) && isa(j)) {
                        const double mult = i == j ? 1.0 : 2.0;
                        for (int c2 = 1; c2 <= nc; ++c2) add(rot(A, c2), -D(i - nc, j - nc) * g * mult);
                        for (int s = 1; s <= na; ++s) add(rot(A, nc + s), 2 * G(s, i - nc, s, j - nc) * g * mult);
                    }
                }
        }
    };
    static const char* line[5] = {"", "(/,1X,'MASTER NODE HAS FINISHED WITH (OO|OO) INTEGRALS,',' T=',F7.1)",
                                  "(1X,'MASTER NODE HAS FINISHED WITH (VO|OO) INTEGRALS,',' T=',F7.1)",
                                  "(1X,'MASTER NODE HAS FINISHED WITH (VV|OO) INTEGRALS,',' T=',F7.1)",
                                  "(1X,'MASTER NODE HAS FINISHED WITH (VO|VO) INTEGRALS,',' T=',F7.1)"};
    double t0 = 0, t1 = 0;
    for (q0 = 1; q0 <= std::max(norb, 1); q0 += nqb) {
        first = q0 == 1;
        if (!first) sw.reset();
        build_z();
        tsecnd(t0);
        for (int pass = 0; pass < sw.nproc; ++pass) {
            const int owner = (sw.me + pass) % sw.nproc;
            for (int k = 1; k <= 4; ++k) {
                int jlo = 1, jhi = 0;
                sw.range(k, owner, jlo, jhi);
                const int64_t ncol = nrow[size_t(k)] == 0 ? 0 : int64_t(jhi) - jlo + 1;
                for (int64_t task = sw.next(k, owner); task < ncol; task = sw.next(k, owner)) column(k, jlo + int(task));
                tsecnd(t1);
                if (owner == sw.me && sw.master && sw.iw >= 0) {
                    fwrite(sw.iw, line[k], t1 - t0);
                    flshbf(sw.iw);
                }
                t0 = t1;
            }
        }
    }
    sw.gsum(dFc.data(), int64_t(dFc.size()));
    sw.gsum(dA.data(), int64_t(dA.size()));
    sw.gsum(dF.data(), int64_t(dF.size()));
    sw.gsum(p.fi.data(), int64_t(p.fi.size()));
    sw.gsum(p.pv.data(), int64_t(p.pv.size()));
    sw.gsum(p.diag.data(), int64_t(p.diag.size()));
    sw.gsum(p.pca.data(), int64_t(p.pca.size()));
    // Into the replicated per-perturbation blocks.
    for (int x = 0; x < nx; ++x) {
        double* gen = p.gen.data() + size_t(x) * n * n;
        for (int q = 1; q <= norb; ++q)
            for (int r = 1; r <= nq; ++r) gen[size_t(r - 1) + n * (q - 1)] += dF[size_t(x) + size_t(nx) * (q - 1) + ldf * (r - 1)];
        double* fc = p.fock.data() + size_t(x) * l2;
        for (size_t e = 0; e < no2; ++e) fc[e] += dFc[size_t(x) + size_t(nx) * e];
        double* act = p.act.data() + size_t(x) * n4a;
        for (size_t e = 0; e < n4a; ++e) act[e] += dA[size_t(x) + size_t(nx) * e];
    }
}

void jcpovr_connect(const McOrbHessian& t, McPerturbed& p, const McColumnSweep* sw) {
    const int nc = t.ncore, na = t.nact, nq = t.nqmt, num = t.num, norb = nc + na, nx = p.ncoord;
    const size_t n = size_t(num), l2 = n * (n + 1) / 2;
    if (sw)
        pcpsdr(t, *sw, p);
    else
        pcpsdr(t, p);
    // The unperturbed core Fock matrix over all orbitals and occupied columns: h and the
    // two-electron part of the sweep.
    std::vector<double> fc(n * norb, 0.0);
    for (int q = 1; q <= norb; ++q)
        for (int r = 1; r <= nq; ++r) fc[size_t(r - 1) + n * (q - 1)] = t.h[pr(r, q) - 1] + p.fi[size_t(pr(r, q) - 1)];
    auto h = [&](int a, int b) { return t.h[pr(a, b) - 1]; };
    auto D = [&](int a, int b) -> double {
        if (a <= nc || b <= nc) return a == b ? 2.0 : 0.0;
        return t.d1[pr(a - nc, b - nc) - 1];
    };
    // The one-electron part of the orbital diagonal: occupation times the diagonal of h of the other
    // orbital, less the Lagrangian diagonal, for each orbital of the rotation that is occupied.
    auto occn = [&](int a) { return a <= norb ? D(a, a) : 0.0; };
    for (int m = 1; m <= nq; ++m)
        for (int k = 1; k <= m; ++k) {
            const int r = std::abs(t.irot[size_t(m - 1) + n * (k - 1)]);
            if (r == 0) continue;
            double v = occn(k) * h(m, m) - t.lag[size_t(k - 1) + n * (k - 1)];
            if (m <= norb) v += occn(m) * h(k, k) - t.lag[size_t(m - 1) + n * (m - 1)];
            p.diag[size_t(r - 1)] += v;
        }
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
