// The matrix elements between non-orthogonal NEO determinants, checked against the orthogonal
// Slater-Condon rules, against the textbook Loewdin formula with the inverse overlap, and at
// orthogonal (singular) pairs against the limit of nearby non-singular pairs; and the solution of
// HC = SCE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/format.h"
#include "neo/neonci_core.h"

namespace korvid::neonci {
namespace {

// Random symmetric one-particle matrices and integrals with the permutational symmetry of real
// orbitals; the metric is the unit matrix, the orbitals orthonormal columns.
struct Fixture {
    int num = 5, nn = 3, noce = 2, nq = 1;
    Sets sets;
    Ints ints;
    std::mt19937 rng{11};
    double r() { return std::uniform_real_distribution<double>(-1, 1)(rng); }
    std::vector<double> orthonormal(int n) {
        std::vector<double> q(size_t(n) * n);
        for (double& x : q) x = r();
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < j; ++k) {
                double d = 0;
                for (int i = 0; i < n; ++i) d += q[size_t(j) * n + i] * q[size_t(k) * n + i];
                for (int i = 0; i < n; ++i) q[size_t(j) * n + i] -= d * q[size_t(k) * n + i];
            }
            double d = 0;
            for (int i = 0; i < n; ++i) d += q[size_t(j) * n + i] * q[size_t(j) * n + i];
            for (int i = 0; i < n; ++i) q[size_t(j) * n + i] /= std::sqrt(d);
        }
        return q;
    }
    std::vector<double> sym(int n, double diag) {
        std::vector<double> a(size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) a[size_t(i) * n + j] = a[size_t(j) * n + i] = r() + (i == j ? diag : 0.0);
        return a;
    }
    explicit Fixture(int nq_ = 1) : nq(nq_) {
        sets.num = num, sets.nn = nn, sets.noce = noce, sets.nq = nq;
        sets.le = orthonormal(num), sets.re = orthonormal(num), sets.ln = orthonormal(nn), sets.rn = orthonormal(nn);
        ints.num = num, ints.nn = nn;
        ints.se.assign(size_t(num) * num, 0.0), ints.sn.assign(size_t(nn) * nn, 0.0);
        for (int i = 0; i < num; ++i) ints.se[size_t(i) * num + i] = 1;
        for (int i = 0; i < nn; ++i) ints.sn[size_t(i) * nn + i] = 1;
        ints.he = sym(num, -2.0), ints.hn = sym(nn, 1.0);
        ints.gee.assign(eri_size(size_t(num)), 0.0);
        for (int p = 0; p < num; ++p)
            for (int q = 0; q <= p; ++q)
                for (int s = 0; s < num; ++s)
                    for (int t = 0; t <= s; ++t)
                        if (p * num + q >= s * num + t) ints.set_ee(p, q, s, t, 0.3 * r() + (p == q && s == t ? 0.5 : 0));
        ints.gen.assign(size_t(num) * num * nn * nn, 0.0);
        ints.genp.assign(size_t(num) * (num + 1) / 2 * (size_t(nn) * (nn + 1) / 2), 0.0);
        for (int p = 0; p < num; ++p)
            for (int q = 0; q <= p; ++q)
                for (int a = 0; a < nn; ++a)
                    for (int b = 0; b <= a; ++b) ints.set_en(p, q, a, b, 0.3 * r() + (p == q && a == b ? 0.4 : 0));
        if (nq > 1) {
            ints.gnn.assign(eri_size(size_t(nn)), 0.0);
            for (int p = 0; p < nn; ++p)
                for (int q = 0; q <= p; ++q)
                    for (int s = 0; s < nn; ++s)
                        for (int t = 0; t <= s; ++t)
                            if (p * nn + q >= s * nn + t) ints.set_nn(p, q, s, t, 0.2 * r() + (p == q && s == t ? 0.3 : 0));
        }
        ints.enuc = 0.7;
    }
    // MO integrals over columns of the left set.
    double c(const std::vector<double>& m, int n, int p, int i) const { return m[size_t(i) * n + p]; }
    double hmo(int i, int j) const {
        double x = 0;
        for (int p = 0; p < num; ++p)
            for (int q = 0; q < num; ++q) x += c(sets.le, num, p, i) * ints.he[size_t(p) * num + q] * c(sets.le, num, q, j);
        return x;
    }
    double eri(int i, int j, int k, int l) const {
        double x = 0;
        for (int p = 0; p < num; ++p)
            for (int q = 0; q < num; ++q)
                for (int s = 0; s < num; ++s)
                    for (int t = 0; t < num; ++t)
                        x += c(sets.le, num, p, i) * c(sets.le, num, q, j) * c(sets.le, num, s, k) * c(sets.le, num, t, l) *
                             ints.gee[eri_at(size_t(num), p, q, s, t)];
        return x;
    }
    double hn(int a, int b) const {
        double x = 0;
        for (int p = 0; p < nn; ++p)
            for (int q = 0; q < nn; ++q) x += c(sets.ln, nn, p, a) * ints.hn[size_t(p) * nn + q] * c(sets.ln, nn, q, b);
        return x;
    }
    double en(int i, int j, int a, int b) const {
        double x = 0;
        for (int p = 0; p < num; ++p)
            for (int q = 0; q < num; ++q)
                for (int s = 0; s < nn; ++s)
                    for (int t = 0; t < nn; ++t)
                        x += c(sets.le, num, p, i) * c(sets.le, num, q, j) * c(sets.ln, nn, s, a) * c(sets.ln, nn, t, b) *
                             ints.gen[((size_t(p) * num + q) * nn + s) * nn + t];
        return x;
    }
};

Det left(int eo = 1, int ev = 1, int po = 1, int pv = 1) { return Det{false, eo, ev, po, pv}; }

TEST(NeoNciElement, OrthogonalLimitIsTheOrdinaryCi) {
    Fixture f;
    const int o = f.noce;
    // The reference: 2 h_ii + (2J - K) + the nuclear one-particle term + the attraction + Enuc.
    double e0 = f.ints.enuc + f.hn(0, 0);
    for (int i = 0; i < o; ++i) {
        e0 += 2 * f.hmo(i, i) - 2 * f.en(i, i, 0, 0);
        for (int j = 0; j < o; ++j) e0 += 2 * f.eri(i, i, j, j) - f.eri(i, j, j, i);
    }
    struct Case {
        const char* what;
        Det ket;
        double h, s;
    };
    const Case cases[] = {
        {"reference", left(), e0, 1.0},
        // orbital 1 replaced by 4 in both spins: a double replacement, (14|14)
        {"electronic pair", left(1, 4), f.eri(0, 3, 0, 3), 0.0},
        // the nucleus moved to orbital 2: its Fock element in the electronic field
        {"nuclear single", left(1, 1, 1, 2), f.hn(0, 1) - 2 * (f.en(0, 0, 0, 1) + f.en(1, 1, 0, 1)), 0.0},
        // both at once: three particles change, no two-particle operator reaches them
        {"both", left(2, 5, 1, 3), 0.0, 0.0},
        // a replacement between occupied orbitals leaves the determinant (up to sign)
        {"occupied swap", left(1, 2), e0, 1.0},
    };
    for (const Case& c : cases) {
        const Element el = element(f.sets, f.ints, left(), c.ket);
        EXPECT_NEAR(std::fabs(el.h), std::fabs(c.h), 1e-12) << c.what;
        EXPECT_NEAR(std::fabs(el.s), c.s, 1e-12) << c.what;
        EXPECT_TRUE(std::isfinite(el.h)) << c.what;
    }
}

// The textbook route for a non-singular pair: transition densities through the inverse overlap.
double loewdin(const Fixture& f, const std::vector<double>& be, const std::vector<double>& ke,
               const std::vector<double>& bn, const std::vector<double>& kn) {
    const int n = f.num, o = f.noce, m = f.nn;
    // 2 x 2 overlaps here: o = 2 electrons orbitals, one nucleus.
    double ov[4];
    for (int i = 0; i < o; ++i)
        for (int j = 0; j < o; ++j) {
            double x = 0;
            for (int p = 0; p < n; ++p) x += be[size_t(i) * n + p] * ke[size_t(j) * n + p];
            ov[i * 2 + j] = x;
        }
    const double det = ov[0] * ov[3] - ov[1] * ov[2];
    const double inv[4] = {ov[3] / det, -ov[1] / det, -ov[2] / det, ov[0] / det};
    std::vector<double> p(size_t(n) * n, 0.0);  // P(q,p) = sum ket_j(q) inv(j,i) bra_i(p)
    for (int i = 0; i < o; ++i)
        for (int j = 0; j < o; ++j)
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) p[size_t(a) * n + b] += ke[size_t(j) * n + b] * inv[j * 2 + i] * be[size_t(i) * n + a];
    double sn = 0;
    for (int q = 0; q < m; ++q) sn += bn[size_t(q)] * kn[size_t(q)];
    std::vector<double> pn(size_t(m) * m);
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) pn[size_t(a) * m + b] = kn[size_t(b)] * bn[size_t(a)] / sn;
    double e1 = 0, j = 0, k = 0, n1 = 0, een = 0;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) e1 += 2 * f.ints.he[size_t(a) * n + b] * p[size_t(a) * n + b];
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            for (int c = 0; c < n; ++c)
                for (int d = 0; d < n; ++d) {
                    const double g = f.ints.gee[eri_at(size_t(n), a, b, c, d)];
                    j += g * p[size_t(a) * n + b] * p[size_t(c) * n + d];
                    k += g * p[size_t(a) * n + d] * p[size_t(c) * n + b];
                }
    for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) n1 += f.ints.hn[size_t(a) * m + b] * pn[size_t(a) * m + b];
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            for (int c = 0; c < m; ++c)
                for (int d = 0; d < m; ++d)
                    een -= 2 * f.ints.gen[((size_t(a) * n + b) * m + c) * m + d] * p[size_t(a) * n + b] * pn[size_t(c) * m + d];
    return det * det * sn * (f.ints.enuc + e1 + 2 * j - k + n1 + een);
}

std::vector<double> cols(const std::vector<double>& c, int n, int o, int a = 1, int b = 1) {
    std::vector<double> x(c);
    for (int i = 0; i < n; ++i) std::swap(x[size_t(a - 1) * n + i], x[size_t(b - 1) * n + i]);
    x.resize(size_t(n) * o);
    return x;
}

TEST(NeoNciElement, NonOrthogonalPairsFollowLoewdin) {
    Fixture f;
    const struct {
        Det bra, ket;
    } pairs[] = {{left(), Det{true}}, {Det{true, 2, 3}, left(1, 1, 1, 2)}, {left(1, 5, 1, 3), Det{true, 1, 4, 1, 2}}};
    for (const auto& pr : pairs) {
        const Element el = element(f.sets, f.ints, pr.bra, pr.ket);
        const auto& be = pr.bra.right ? f.sets.re : f.sets.le;
        const auto& ke = pr.ket.right ? f.sets.re : f.sets.le;
        const auto& bn = pr.bra.right ? f.sets.rn : f.sets.ln;
        const auto& kn = pr.ket.right ? f.sets.rn : f.sets.ln;
        const double ref = loewdin(f, cols(be, f.num, 2, pr.bra.eo, pr.bra.ev), cols(ke, f.num, 2, pr.ket.eo, pr.ket.ev),
                                   cols(bn, f.nn, 1, pr.bra.po, pr.bra.pv), cols(kn, f.nn, 1, pr.ket.po, pr.ket.pv));
        EXPECT_NEAR(el.h, ref, 1e-11 * std::max(1.0, std::fabs(ref)));
        // The element is symmetric.
        EXPECT_NEAR(element(f.sets, f.ints, pr.ket, pr.bra).h, el.h, 1e-12);
    }
}

TEST(NeoNciMatrices, WholeSpaceEqualsPairByPairElements) {
    // The batched matrices against the single-pair evaluation over spaces that mix both sides,
    // both kinds of replacement and orthogonal (singular) pairs, with one and two quantum nuclei.
    // skew: the left electronic orbitals not orthonormal, so the electronic two-particle terms
    // cannot be formed over the used orbitals alone. turn > 0: the right sets are the left ones
    // turned by that angle, so that the left-right orbital overlaps of replaced configurations
    // are near singular (singular values of order turn: neither clearly regular nor of lower
    // rank) or exactly singular (turn 0 with same: left = right).
    const struct {
        int nq, numexe, numexp, noce;
        bool nucfci, skew, same;
        double turn;
    } cases[] = {{1, 2, 1, 2, false, false, false, 0},   {1, 1, 0, 2, true, false, false, 0},
                 {2, 1, 2, 2, false, false, false, 0},   {1, 2, 1, 2, false, true, false, 0},
                 {1, 2, 1, 3, false, false, false, 0},   {1, 2, 1, 3, false, false, true, 0},
                 {1, 2, 1, 3, false, false, true, 1e-6}, {2, 2, 1, 2, false, false, true, 1e-3}};
    for (const auto& cs : cases) {
        Fixture f(cs.nq);
        f.sets.noce = cs.noce;
        if (cs.skew)
            for (int i = 0; i < f.num; ++i) f.sets.le[size_t(f.num) + i] += 0.3 * f.sets.le[size_t(i)];
        if (cs.same) {
            f.sets.re = f.sets.le, f.sets.rn = f.sets.ln;
            // A turn in the plane of the first and the last orbital of each kind.
            auto turn = [&](std::vector<double>& c, int n) {
                const double cs_ = std::cos(cs.turn), sn = std::sin(cs.turn);
                for (int p = 0; p < n; ++p) {
                    const double x = c[size_t(p)], y = c[size_t(n - 1) * n + p];
                    c[size_t(p)] = cs_ * x - sn * y, c[size_t(n - 1) * n + p] = sn * x + cs_ * y;
                }
            };
            turn(f.sets.re, f.num), turn(f.sets.rn, f.nn);
        }
        const int32_t iexe[40] = {2, 4, 1, 5}, iexp[40] = {cs.nq, 3, 1, 3};
        const Space sp = make_space(cs.numexe, cs.numexp, iexe, iexp, cs.nucfci);
        const int nd = int(sp.dets.size());
        const Matrices m = matrices(f.sets, f.ints, sp);
        ASSERT_EQ(m.h.size(), size_t(nd) * nd);
        EXPECT_EQ(m.used_orbitals, !cs.skew);
        // The attraction formed a few nuclear pairs at a time gives the same matrices.
        const Matrices b = matrices(f.sets, f.ints, sp, 2);
        for (size_t at = 0; at < m.h.size(); ++at) {
            EXPECT_NEAR(b.h[at], m.h[at], 1e-12);
            EXPECT_EQ(b.s[at], m.s[at]);
        }
        // The electron-nucleus integrals given as the full tensor only (folded here) and over
        // packed pairs only (as set_en filled them) give the same numbers.
        Ints full = f.ints, packed = f.ints;
        full.genp.clear(), packed.gen.clear();
        const Matrices mf = matrices(f.sets, full, sp), mp = matrices(f.sets, packed, sp);
        for (size_t at = 0; at < m.h.size(); ++at) {
            EXPECT_EQ(mf.h[at], m.h[at]);
            EXPECT_EQ(mp.h[at], m.h[at]);
        }
        int singular = 0;
        for (int i = 0; i < nd; ++i)
            for (int j = 0; j < nd; ++j) {
                const Element el = element(f.sets, f.ints, sp.dets[size_t(std::max(i, j))], sp.dets[size_t(std::min(i, j))]);
                const size_t at = size_t(i) * nd + j;
                EXPECT_NEAR(m.h[at], el.h, 1e-11 * std::max(1.0, std::fabs(el.h))) << "nq " << cs.nq << " pair " << i << " " << j;
                EXPECT_NEAR(m.s[at], el.s, 1e-13);
                EXPECT_NEAR(m.se(i, j), el.se, 1e-13);
                EXPECT_NEAR(m.sp(i, j), el.sp, 1e-13);
                if (std::fabs(el.s) < 1e-12 && std::fabs(el.h) > 1e-6) ++singular;
            }
        EXPECT_GT(singular, 0) << "the space has no orthogonal pair with a non-zero element";
    }
}

TEST(NeoNciElement, SingularPairsAreTheLimitOfNearbyPairs) {
    // Left reference against left with one or two orbitals replaced (singular overlaps) equals the
    // mean of the elements with the right set = left set turned by +-t (non-singular), to O(t^2).
    for (int nq : {1, 2}) {
        Fixture f(nq);
        const double t = 1e-4;
        auto turned = [&](double a) {
            Sets s = f.sets;
            // a small rotation mixing every pair of columns of both kinds
            auto turn = [&](std::vector<double>& c, int n) {
                for (int i = 0; i < n; ++i)
                    for (int j = i + 1; j < n; ++j) {
                        const double ang = a * (1 + 0.1 * i + 0.07 * j), cs = std::cos(ang), sn = std::sin(ang);
                        for (int p = 0; p < n; ++p) {
                            const double x = c[size_t(i) * n + p], y = c[size_t(j) * n + p];
                            c[size_t(i) * n + p] = cs * x - sn * y, c[size_t(j) * n + p] = sn * x + cs * y;
                        }
                    }
            };
            s.re = s.le, s.rn = s.ln;
            turn(s.re, f.num), turn(s.rn, f.nn);
            return s;
        };
        const Sets plus = turned(t), minus = turned(-t);
        for (const Det& ket : {Det{true, 1, 4}, Det{true, 2, 5, 1, 3}, Det{true, 1, 1, nq, 3}, Det{true}}) {
            Sets same = f.sets;
            same.re = same.le, same.rn = same.ln;
            const Element at = element(same, f.ints, left(), ket);
            const double mean = 0.5 * (element(plus, f.ints, left(), ket).h + element(minus, f.ints, left(), ket).h);
            EXPECT_TRUE(std::isfinite(at.h));
            EXPECT_NEAR(at.h, mean, 1e-6) << "nq " << nq << " ket " << ket.eo << ket.ev << ket.po << ket.pv;
        }
    }
}

TEST(NeoNciSolve, GeneralisedTwoByTwoAndDependentCombinations) {
    const double h11 = -1.3, h12 = -0.9, h22 = -1.1, s12 = 0.6;
    const Solution sol = solve({h11, h12, h12, h22}, {1, s12, s12, 1}, 2, 2);
    const double a = 1 - s12 * s12, b = -(h11 + h22 - 2 * h12 * s12), c = h11 * h22 - h12 * h12;
    const double d = std::sqrt(b * b - 4 * a * c);
    ASSERT_EQ(sol.e.size(), 2u);
    EXPECT_NEAR(sol.e[0], (-b - d) / (2 * a), 1e-13);
    EXPECT_NEAR(sol.e[1], (-b + d) / (2 * a), 1e-13);
    EXPECT_EQ(sol.dropped, 0);
    // C^T S C = 1 for the determinant-basis vectors.
    for (int k = 0; k < 2; ++k) {
        const double* x = sol.cdet.data() + 2 * k;
        EXPECT_NEAR(x[0] * x[0] + x[1] * x[1] + 2 * s12 * x[0] * x[1], 1.0, 1e-12);
    }
    // The printed matrix is S^(-1/2) H S^(-1/2), and the printed vectors are its eigenvectors.
    const double a2 = 1 / std::sqrt(1 + s12), b2 = 1 / std::sqrt(1 - s12);
    const double xs[4] = {0.5 * (a2 + b2), 0.5 * (a2 - b2), 0.5 * (a2 - b2), 0.5 * (a2 + b2)};
    const double hm[4] = {h11, h12, h12, h22};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double x = 0;
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l) x += xs[2 * i + k] * hm[2 * k + l] * xs[2 * l + j];
            EXPECT_NEAR(sol.hortho[size_t(2 * i + j)], x, 1e-13);
        }
    for (int k = 0; k < 2; ++k) {
        const double* v = sol.c.data() + 2 * k;
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1], 1.0, 1e-12);
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(sol.hortho[size_t(2 * i)] * v[0] + sol.hortho[size_t(2 * i + 1)] * v[1], sol.e[size_t(k)] * v[i], 1e-12);
    }
    // Two equal determinants: one combination dropped, one state at the diagonal element.
    const Solution one = solve({h11, h11, h11, h11}, {1, 1, 1, 1}, 2, 2);
    EXPECT_EQ(one.dropped, 1);
    ASSERT_EQ(one.e.size(), 1u);
    EXPECT_NEAR(one.e[0], h11, 1e-12);
}

TEST(NeoNciSolve, LowestRootsOfALargerProblem) {
    // A random positive definite S and symmetric H: the lowest three roots asked for are the
    // lowest three of all, and each satisfies H c = E S c with c^T S c = 1.
    const int n = 6;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(n * n), s(n * n), h(n * n);
    for (double& x : a) x = u(rng);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double x = i == j ? 0.5 : 0.0;
            for (int k = 0; k < n; ++k) x += a[size_t(k) * n + i] * a[size_t(k) * n + j];
            s[size_t(i) * n + j] = x;
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) h[size_t(i) * n + j] = h[size_t(j) * n + i] = u(rng) - (i == j ? 2.0 : 0.0);
    const Solution all = solve(h, s, n, n), low = solve(h, s, n, 3);
    ASSERT_EQ(all.e.size(), size_t(n));
    ASSERT_EQ(low.e.size(), 3u);
    EXPECT_EQ(low.kept, n);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(low.e[size_t(k)], all.e[size_t(k)], 1e-12);
        const double* c = low.cdet.data() + size_t(k) * n;
        double norm = 0;
        for (int i = 0; i < n; ++i) {
            double hc = 0, sc = 0;
            for (int j = 0; j < n; ++j) hc += h[size_t(i) * n + j] * c[j], sc += s[size_t(i) * n + j] * c[j];
            EXPECT_NEAR(hc, low.e[size_t(k)] * sc, 1e-10);
            norm += c[i] * sc;
        }
        EXPECT_NEAR(norm, 1.0, 1e-12);
    }
    for (int k = 1; k < n; ++k) EXPECT_LE(all.e[size_t(k - 1)], all.e[size_t(k)]);
}

TEST(NeoNciSolve, FewRootsOfALargeProblemMatchTheDenseRoute) {
    // Orders where a few roots are found by iterations, S = 1. "coupled": a dense random H
    // around a spread diagonal, checked against all its roots from the dense route, three of them
    // and eight (where the iterations' space fills and restarts from the vectors found). "hidden":
    // the lowest root lives on the two largest diagonal elements, decoupled from the rest, where
    // iterations started from the low diagonal never look; it must still come first.
    struct Case {
        const char* name;
        int n, roots;
        bool hidden;
    };
    for (const Case& cs : {Case{"coupled", 300, 3, false}, Case{"coupled, eight roots", 300, 8, false},
                           Case{"hidden", 320, 3, true}}) {
        SCOPED_TRACE(cs.name);
        const int n = cs.n;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> h(size_t(n) * n, 0.0), s(size_t(n) * n, 0.0);
        for (int i = 0; i < n; ++i) {
            s[size_t(i) * n + i] = 1.0;
            h[size_t(i) * n + i] = -50.0 + 0.1 * i;
            if (!cs.hidden)
                for (int j = 0; j < i; ++j) h[size_t(i) * n + j] = h[size_t(j) * n + i] = 0.05 * u(rng);
        }
        if (cs.hidden) {
            // The block [d b; b d] at the end, b = d + 60: roots -60 and 2 d + 60.
            const double d = h[size_t(n - 2) * n + n - 2];
            h[size_t(n - 1) * n + n - 1] = d;
            h[size_t(n - 1) * n + n - 2] = h[size_t(n - 2) * n + n - 1] = d + 60.0;
        }
        const Solution low = solve(h, s, n, cs.roots), all = solve(h, s, n, n);
        ASSERT_EQ(low.e.size(), size_t(cs.roots));
        ASSERT_EQ(all.e.size(), size_t(n));
        if (cs.hidden) {
            EXPECT_NEAR(low.e[0], -60.0, 1e-10);
            EXPECT_NEAR(low.e[1], -50.0, 1e-10);
            EXPECT_NEAR(low.e[2], -49.9, 1e-10);
        }
        for (int k = 0; k < cs.roots; ++k) {
            EXPECT_NEAR(low.e[size_t(k)], all.e[size_t(k)], 1e-10);
            // The same vector up to its sign, and an eigenvector of H.
            const double* c = low.cdet.data() + size_t(k) * n;
            const double* ref = all.cdet.data() + size_t(k) * n;
            double dot = 0;
            for (int i = 0; i < n; ++i) dot += c[i] * ref[i];
            EXPECT_NEAR(std::fabs(dot), 1.0, 1e-10);
            double res = 0;
            for (int i = 0; i < n; ++i) {
                double hc = 0;
                for (int j = 0; j < n; ++j) hc += h[size_t(j) * n + i] * c[j];
                res = std::max(res, std::fabs(hc - low.e[size_t(k)] * c[i]));
            }
            EXPECT_LT(res, 1e-9);
        }
    }
}

// The eigenvalues of a symmetric matrix of order m at or below sigma, by the dense route.
int roots_at_or_below(std::vector<double> a, int m, double sigma) {
    std::vector<double> w(static_cast<size_t>(m));
    int info = 0, lwork = -1;
    double q = 0;
    dsyev_("N", "U", &m, a.data(), &m, w.data(), &q, &lwork, &info);
    lwork = int(q) + 1;
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("N", "U", &m, a.data(), &m, w.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return int(std::count_if(w.begin(), w.end(), [&](double x) { return x <= sigma; }));
}

TEST(NeoNciSolve, BlockBoundOnRootsBelowAShift) {
    // At most k = 2 roots at or below sigma = 0, shown on the np = 20 lowest rows: the bound
    // says so for a matrix that has two, and never for one that has three, wherever the third
    // comes from. Two low rows, 18 more near 1, 100 rows from 3 up, all weakly coupled.
    const int m = 120, np = 20, k = 2;
    struct Case {
        const char* name;
        int below;  // roots at or below sigma
        bool shown;
    };
    auto base = [&](std::mt19937& rng, double coupling) {
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<double> a(size_t(m) * m);
        for (int i = 0; i < m; ++i) {
            a[size_t(i) * m + i] = i < 2 ? -1.0 + 0.2 * i : i < np ? 0.5 + 0.05 * i : 3.0 + 0.05 * i;
            for (int j = 0; j < i; ++j) a[size_t(i) * m + j] = a[size_t(j) * m + i] = coupling * u(rng);
        }
        return a;
    };
    auto couple = [&](std::vector<double>& a, int i, int j, double c) { a[size_t(i) * m + j] = a[size_t(j) * m + i] = c; };
    // Its upper triangle only: the lower one is spoilt first.
    auto shown = [&](std::vector<double> a) {
        std::vector<double> d(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i) d[size_t(i)] = a[size_t(i) * m + i];
        for (int c = 0; c < m; ++c)
            for (int r = c + 1; r < m; ++r) a[size_t(c) * m + r] = 1e300;
        std::vector<int> ord(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i) ord[size_t(i)] = i;
        std::stable_sort(ord.begin(), ord.end(), [&](int x, int y) { return d[size_t(x)] < d[size_t(y)]; });
        return detail::few_below_by_blocks(a, m, d, ord, np, 0.0, k);
    };
    for (const Case& cs : {Case{"two", 2, true}, Case{"third in P", 3, false}, Case{"third across P and Q", 3, false},
                           Case{"third through coupled Q rows", 3, false}, Case{"third in Q", 3, false},
                           Case{"third on a star of Q rows after its centre", 3, false},
                           Case{"third on a star of Q rows before its centre", 3, false},
                           Case{"many low rows", 25, false}, Case{"low rows past the block", 6, false}}) {
        SCOPED_TRACE(cs.name);
        std::mt19937 rng(3);
        std::vector<double> a = base(rng, 0.01);
        const std::string name = cs.name;
        if (name == "third in P") a[5 * m + 5] = -0.5;
        // Row 10 (near 1) and row 60 (near 6) coupled by 3: their pair's lower root near -0.4.
        if (name == "third across P and Q") couple(a, 10, 60, 3.0);
        // Rows 60 and 61 coupled by 5 (their difference near 1, within the bound), row 10 to
        // that difference only: a root near -0.4 that D^-1 alone would hide.
        if (name == "third through coupled Q rows") {
            couple(a, 60, 61, 5.0), couple(a, 10, 60, 1.0), couple(a, 10, 61, -1.0);
            a[61 * m + 61] = a[60 * m + 60];
        }
        // Rows 80 and 81 (near 7) coupled by 8: a root near -1 among the high rows.
        if (name == "third in Q") couple(a, 80, 81, 8.0);
        // Row 80 coupled by 1.3 to each of the 39 rows after it, which meet no other large
        // element (or row 119 by 1.6 to the 39 before it): the star's lower root below zero.
        if (name == "third on a star of Q rows after its centre")
            for (int i = 81; i < m; ++i) couple(a, 80, i, 1.3);
        if (name == "third on a star of Q rows before its centre")
            for (int i = 80; i < m - 1; ++i) couple(a, m - 1, i, 1.6);
        if (name == "many low rows")
            for (int i = 0; i < 25; ++i) a[size_t(i) * m + i] = -1.0 + 0.01 * i;
        // The 20 rows of the block all below zero but one root only among them, and five
        // uncoupled rows past it just below zero.
        if (name == "low rows past the block")
            for (int i = 0; i < 25; ++i)
                for (int j = 0; j < 25; ++j) {
                    const double v = i >= np ? (i == j ? -0.005 : 0.0) : j >= np ? 0.0 : i == j ? -0.01 : -1.0;
                    a[size_t(i) * m + j] = v;
                    if (i >= np && i != j) a[size_t(j) * m + i] = 0.0;
                }
        ASSERT_EQ(roots_at_or_below(a, m, 0.0), cs.below);
        EXPECT_EQ(shown(a), cs.shown);
    }
    // Stronger couplings and a P-Q pair near the point where it brings a third root below zero:
    // what the bound shows holds.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0, 1);
    int told = 0;
    for (int t = 0; t < 200; ++t) {
        std::vector<double> a = base(rng, 0.02 + 0.04 * u(rng));
        const double c = std::sqrt(a[10 * m + 10] * a[60 * m + 60]) * (0.7 + 0.4 * u(rng));
        couple(a, 10, 60, c);
        if (!shown(a)) continue;
        ++told;
        EXPECT_LE(roots_at_or_below(a, m, 0.0), k) << "matrix " << t;
    }
    EXPECT_GT(told, 20);
}

TEST(NeoNciSolve, FactorisedOverlapGivesTheFullSolution) {
    // Orthonormal sets and distinct replacements: each side's determinants are orthonormal and
    // the solver takes S^(-1/2) from the two small left-right overlaps. Everything it returns
    // equals the eigen-decomposition of the whole S (vectors up to their sign).
    for (int nq : {1, 2}) {
        Fixture f(nq);
        const int32_t iexe[40] = {2, 4, 1, 5, 2, 3}, iexp[40] = {nq, 3, 1, 3};
        const Space sp = make_space(3, nq == 1 ? 1 : 2, iexe, iexp, false);
        const int nd = int(sp.dets.size());
        const Matrices m = matrices(f.sets, f.ints, sp);
        const Factors fac{4, nq == 1 ? 2 : 3, &m};
        const std::optional<Solution> q = solve_factored(m.h, m.s, nd, 3, fac);
        ASSERT_TRUE(q.has_value()) << "nq " << nq;
        const Solution ref = solve(m.h, m.s, nd, 3);
        ASSERT_EQ(ref.dropped, 0);
        EXPECT_EQ(q->kept, nd);
        ASSERT_EQ(q->e.size(), ref.e.size());
        for (size_t k = 0; k < ref.e.size(); ++k) EXPECT_NEAR(q->e[k], ref.e[k], 1e-11);
        for (size_t at = 0; at < ref.hortho.size(); ++at) EXPECT_NEAR(q->hortho[at], ref.hortho[at], 1e-11);
        // Both routes' orthogonalised H symmetric to the last bit: the print reads one triangle
        // for the other.
        for (const Solution* x : {&*q, &ref})
            for (int c = 0; c < nd; ++c)
                for (int r = 0; r < c; ++r) EXPECT_EQ(x->hortho[size_t(c) * nd + r], x->hortho[size_t(r) * nd + c]);
        for (size_t k = 0; k < ref.e.size(); ++k) {
            const double* a = q->c.data() + k * nd;
            const double* b = ref.c.data() + k * nd;
            const double sg = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] >= 0 ? 1.0 : -1.0;
            for (int d = 0; d < nd; ++d) {
                EXPECT_NEAR(a[d], sg * b[d], 1e-9);
                EXPECT_NEAR(q->cdet[k * nd + d], sg * ref.cdet[k * nd + d], 1e-9);
            }
        }
        // solve() takes the same path when given the factors, also when it works in storage
        // given up by the caller, S's own (emptied) or another matrix's (its old numbers unused).
        Matrices lent = m;
        std::vector<double> other(lent.h.size(), 1e300);
        for (std::vector<double>* spare : {static_cast<std::vector<double>*>(nullptr), &other, &lent.s}) {
            const Solution via = solve(m.h, lent.s, nd, 3, &fac, spare);
            ASSERT_EQ(via.e.size(), q->e.size());
            for (size_t k = 0; k < q->e.size(); ++k) EXPECT_EQ(via.e[k], q->e[k]);
            for (size_t at = 0; at < ref.hortho.size(); ++at) EXPECT_EQ(via.hortho[at], q->hortho[at]);
            for (size_t at = 0; at < q->c.size(); ++at) EXPECT_EQ(via.c[at], q->c[at]);
            if (spare) {
                EXPECT_TRUE(spare->empty()) << "the storage was not taken";
            }
        }
    }
}

TEST(NeoNciSolve, FactorisedPathDeclinesOtherOverlaps) {
    Fixture f;
    const int32_t iexe[40] = {2, 4}, iexp[40] = {1, 3};
    const Space sp = make_space(1, 1, iexe, iexp, false);
    const int nd = int(sp.dets.size());
    Matrices m = matrices(f.sets, f.ints, sp);
    const Factors fac{2, 2, &m};
    ASSERT_TRUE(solve_factored(m.h, m.s, nd, 2, fac).has_value());
    // Two same-side determinants that overlap.
    std::vector<double> s = m.s;
    s[size_t(2) * nd + 0] = s[size_t(0) * nd + 2] = 1e-6;
    EXPECT_FALSE(solve_factored(m.h, s, nd, 2, fac).has_value());
    // A cross overlap that is not the product of its electronic and nuclear factors.
    s = m.s;
    s[size_t(3) * nd + 0] = s[size_t(0) * nd + 3] = m.s[size_t(3) * nd + 0] + 1e-6;
    EXPECT_FALSE(solve_factored(m.h, s, nd, 2, fac).has_value());
    // Left set = right set: dependent combinations go to the general path, which drops them.
    Fixture g;
    g.sets.re = g.sets.le, g.sets.rn = g.sets.ln;
    m = matrices(g.sets, g.ints, sp);
    const Factors same{2, 2, &m};
    EXPECT_FALSE(solve_factored(m.h, m.s, nd, 2, same).has_value());
    const Solution sol = solve(m.h, m.s, nd, 2, &same);
    EXPECT_EQ(sol.dropped, nd / 2);
}

TEST(NeoNciSpace, DeterminantOrder) {
    const int32_t iexe[40] = {2, 5}, iexp[40] = {};
    const Space sp = make_space(1, 0, iexe, iexp, false);
    ASSERT_EQ(sp.dets.size(), 4u);
    const bool right[4] = {false, true, false, true};
    const int eo[4] = {1, 1, 2, 2}, ev[4] = {1, 1, 5, 5};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(sp.dets[size_t(k)].right, right[k]);
        EXPECT_EQ(sp.dets[size_t(k)].eo, eo[k]);
        EXPECT_EQ(sp.dets[size_t(k)].ev, ev[k]);
    }
    // NUCFCI: the nucleus in orbital 1, 2, 3 for the three nuclear configurations.
    const Space fci = make_space(0, 2, iexe, iexp, true);
    ASSERT_EQ(fci.dets.size(), 6u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(fci.dets[size_t(k)].pv, k / 2 + 1);
}

// The matrix prints' own F12.7 against the general writer: the same 12 characters wherever it
// takes the number, ordinary values always taken, and the ones it cannot do handed back.
TEST(NeoNciInput, CardFieldsReadAsSscanfDoes) {
    // The orbital groups' fields, their unusual cousins and some that hold no number: the same
    // success and the same bits as sscanf with "%lf" (D exponents as E) and "%d".
    auto by_sscanf = [](std::string f, double& x) {
        for (char& c : f)
            if (c == 'D' || c == 'd') c = 'E';
        return std::sscanf(f.c_str(), "%lf", &x) == 1;
    };
    auto same = [&](const std::string& f) {
        double a = -7, b = -7;
        const bool ra = card_real(f.data(), f.size(), a), rb = by_sscanf(f, b);
        EXPECT_EQ(ra, rb) << "[" << f << "]";
        if (ra && rb) {
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "[" << f << "] " << a << " " << b;
        }
    };
    for (const char* f : {" 1.23456789E-01", "-9.87654321D+02", "  0.00000000E+00", " -0.00000000E+00", "+1.50000000E+03",
                          "   .5", "5.", "1.5E+", "1.5E", "1.5 2.5", "+-1.0", "-+1.0", "--1", "+", "-", ".", "E5",
                          "               ", "", "1E400", "-1e-400", "4.9e-324", "0x1p3", "inf", " NaN", "1.0Q+01",
                          "12345678901234567890", "1.2.3", " 1.0E+01abc"})
        same(f);
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> mant(-10, 10);
    std::uniform_int_distribution<int> ex(-30, 30);
    char buf[64];
    for (int t = 0; t < 20000; ++t) {
        const double x = mant(rng) * std::pow(10.0, ex(rng));
        std::snprintf(buf, sizeof buf, t % 3 == 0 ? "%15.8E" : t % 3 == 1 ? "%15.12e" : "%+15.9E", x);
        std::string f(buf);
        if (t % 2 == 0)
            for (char& c : f)
                if (c == 'E') c = 'D';
        same(f);
    }
    for (const char* f : {" 1", "12", "  7", " -3", "+4", "1.5", "  ", "x1", "1x", "007", " 99999999", "999999999"}) {
        int a = -7, b = -7;
        const bool ra = card_int(f, std::strlen(f), a), rb = std::sscanf(f, "%d", &b) == 1;
        EXPECT_EQ(ra, rb) << "[" << f << "]";
        if (ra && rb) {
            EXPECT_EQ(a, b) << "[" << f << "]";
        }
    }
}

TEST(NeoNciPrint, FixedSevenMatchesTheWriter) {
    const std::vector<double> ordinary = {0.0,          1.0,          -1.0,        0.1,           -0.3,
                                          0.49e-7,      -0.51e-7,     1.7e-7,      -2.3e-7,       123.45678914,
                                          -999.9999999, 999.99999994, -0.00012346, 199.4275340818, -199.4268594008,
                                          1.0e-300,     -1.0e-12,     9.99999996,  -0.9999999449, 0.0500000049};
    // Both ways through (zeros in their own branch or through the digits) alike.
    auto same = [](double x) {
        char out[12], mixed[12];
        const bool ok = fixed7(x, out);
        EXPECT_EQ(fixed7<false>(x, mixed), ok) << x;
        if (!ok) return false;
        EXPECT_EQ(std::string(out, 12), fformat("(F12.7)", {FArg(x)})) << x;
        EXPECT_EQ(std::string(mixed, 12), std::string(out, 12)) << x;
        return true;
    };
    for (double x : ordinary) EXPECT_TRUE(same(x)) << x;
    // Random values over the printed range, at every scale down to below the last digit.
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 20000; ++k) same(std::ldexp(u(g), -int(g() % 45) + 9));
    // Beyond the field's digits, not finite, or at a rounding tie: the writer's.
    char out[12];
    for (double x : {1000.0, -1000.0, 12345.678, std::nan(""), HUGE_VAL, -HUGE_VAL, 0.5e-7, 1.00000005, -2.50000005})
        EXPECT_FALSE(fixed7(x, out) || fixed7<false>(x, out)) << x;
}

}  // namespace
}  // namespace korvid::neonci
