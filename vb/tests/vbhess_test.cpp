// Gradient and Hessian of the VB energy over orbital rotations and structure coefficients against
// central and second differences of the energy of the matrix-element code.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "vb/kernels.h"
#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/symgroup.h"
#include "vb/vbhess.h"

namespace korvid {
namespace {

// Integrals over ngrp orbitals kept as full arrays, so that an orbital can be mixed.
struct Full {
    int n;
    std::vector<double> s, h, g;  // n^2, n^2, n^4
    double& S(int i, int j) { return s[i * n + j]; }
    double& H(int i, int j) { return h[i * n + j]; }
    double& G(int i, int j, int k, int l) { return g[((size_t(i) * n + j) * n + k) * n + l]; }
};

// The integrals are random but keep the symmetries that the packed form relies on. S is a Gram
// matrix, H is mirrored across the diagonal, and G sums naux products b(ij) b(kl) with b symmetric
// in its orbital pair. G is therefore unchanged by swapping i with j, k with l, or the two pairs,
// and one stored element can serve them all.
Full random_full(int n, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1, 1);
    Full f{n, std::vector<double>(n * n), std::vector<double>(n * n), std::vector<double>(size_t(n) * n * n * n)};
    std::vector<double> a(n * (n + 2));
    for (auto& x : a) x = u(gen);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double v = 0;
            for (int k = 0; k < n + 2; ++k) v += a[i * (n + 2) + k] * a[j * (n + 2) + k];
            f.S(i, j) = v / (n + 2);
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) f.H(i, j) = f.H(j, i) = u(gen);
    const int naux = 3;
    std::vector<double> b(naux * n * n);
    for (int x = 0; x < naux; ++x)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) b[(x * n + i) * n + j] = b[(x * n + j) * n + i] = u(gen);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                for (int l = 0; l < n; ++l) {
                    double v = 0;
                    for (int x = 0; x < naux; ++x) v += b[(x * n + i) * n + j] * b[(x * n + k) * n + l];
                    f.G(i, j, k, l) = v;
                }
    return f;
}

// Orbitals a_k become a_k + x_k m_k, all at once (the old m_k).
struct Mix {
    int a, m;
    double x;
};
Full mixed(const Full& f, const std::vector<Mix>& mix) {
    const int n = f.n;
    std::vector<double> t(n * n, 0.0);  // t[k * n + i]: old orbital k in new orbital i
    for (int i = 0; i < n; ++i) t[i * n + i] = 1.0;
    // Adding rather than assigning lets two entries for the same pair sum, which the Hessian test
    // uses when both displacements are of one parameter.
    for (const auto& q : mix) t[q.m * n + q.a] += q.x;
    Full o = f;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double vs = 0, vh = 0;
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q) {
                    vs += t[p * n + i] * t[q * n + j] * f.s[p * n + q];
                    vh += t[p * n + i] * t[q * n + j] * f.h[p * n + q];
                }
            o.S(i, j) = vs;
            o.H(i, j) = vh;
        }
    // One index at a time: g'(..i..) = sum_p t(p, i) g(..p..).
    std::vector<double> cur = f.g, next(cur.size());
    const size_t stride[4] = {size_t(n) * n * n, size_t(n) * n, size_t(n), 1};
    for (int pos = 0; pos < 4; ++pos) {
        for (size_t e = 0; e < cur.size(); ++e) {
            // e is read as a four-digit number in base n, and i is its digit at pos. With n = 3
            // and e = 32 the digits are 1 0 1 2; at pos 2, i is 1 and base is 32 - 3 = 29, the
            // same element with that digit set to 0.
            const int i = int(e / stride[pos] % n);
            const size_t base = e - size_t(i) * stride[pos];
            double v = 0;
            for (int p = 0; p < n; ++p) v += t[p * n + i] * cur[base + size_t(p) * stride[pos]];
            next[e] = v;
        }
        // Each output needs n elements of the old array, so a pass cannot run in place. The swap
        // feeds its result to the next pass and leaves the final integrals in cur.
        std::swap(cur, next);
    }
    o.g = cur;
    return o;
}
Full mixed(const Full& f, int a, int m, double x) { return mixed(f, {{a, m, x}}); }

void packed(Full& f, std::vector<double>& s, std::vector<double>& h, std::vector<double>& g) {
    const int n = f.n, J = n * (n + 1) / 2;
    s.assign(J + 1, 0);
    h.assign(J + 1, 0);
    g.assign(J * (J + 1) / 2 + 1, 0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            s[ij00(i, j)] = f.S(i - 1, j - 1);
            h[ij00(i, j)] = f.H(i - 1, j - 1);
            // All pairs k, l are visited, so an element with ij != kl is written twice, with
            // values that agree up to rounding. For n = 3, J is 6 and g has 21 elements after the
            // unused slot 0.
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= k; ++l) g[ij00(ij00(i, j), ij00(k, l))] = f.G(i - 1, j - 1, k - 1, l - 1);
        }
}

// The reference energy comes from vbmatr, not from vbhess, whose derivatives are being checked. f
// is a copy because packed needs a mutable object and callers pass temporaries.
double energy(Full f, int nel, int twos, int nstr, const std::vector<int32_t>& str, const std::vector<double>& c) {
    std::vector<double> s, h, g;
    packed(f, s, h, g);
    return vbmatr(nel, twos, f.n, nstr, str, c, s, h, g, 4000000).energy;
}

struct Case {
    int nel, twos, ngrp;
    // Orbital numbers counted from 1, nel for each structure, one structure after another. With
    // nel = 2, {1, 2, 1, 1, 2, 2} holds three: 1 2, 1 1 and 2 2.
    std::vector<int32_t> str;
};

class VbGradient : public testing::TestWithParam<Case> {};

TEST_P(VbGradient, MatchesCentralDifferences) {
    const Case cs = GetParam();
    const std::string dir = testing::TempDir() + "vbhess_" + std::to_string(getpid()) + "_" +
                            std::to_string(cs.nel) + std::to_string(cs.twos);
    // Cases with equal nel and twos share a directory name, so whatever an earlier one left is
    // removed first.
    std::filesystem::remove_all(dir);
    setvbpath(dir);
    vb_fill_invers();
    yanghui();
    // LTAB is global and outlives a case, so it is reset before the first energy is computed.
    LTAB = Ltab{};
    std::mt19937 gen(100 * cs.nel + cs.twos);
    Full f = random_full(cs.ngrp, gen);
    const int nstr = int(cs.str.size()) / cs.nel;
    std::vector<double> c(nstr);
    for (auto& x : c) x = std::uniform_real_distribution<double>(0.3, 1.0)(gen);
    std::vector<double> s, h, g;
    packed(f, s, h, g);
    const BrillouinTable bt = britab(cs.ngrp, cs.ngrp);
    const VbhessResult r = vbhess(cs.nel, cs.twos, nstr, cs.str, c, cs.ngrp, bt, cs.ngrp, s, h, g, 1, 4000000);
    EXPECT_NEAR(r.energy, energy(f, cs.nel, cs.twos, nstr, cs.str, c), 1e-11);
    const double step = 1e-4;
    // The gradient counts from 1: elements 1 to nrot belong to the rotations in the order of
    // bt.pairs, the next nstr to the structure coefficients. The pairs hold orbital numbers from
    // 1, while mixed counts from 0.
    for (int k = 0; k < bt.nrot; ++k) {
        const int a = bt.pairs[k][0] - 1, m = bt.pairs[k][1] - 1;
        const double fd = (energy(mixed(f, a, m, step), cs.nel, cs.twos, nstr, cs.str, c) -
                           energy(mixed(f, a, m, -step), cs.nel, cs.twos, nstr, cs.str, c)) /
                          (2 * step);
        // The tolerance is absolute for small derivatives and relative above 1, so fd = 5 allows
        // 1e-5. The truncation error of the central difference scales as step squared, 1e-8.
        EXPECT_NEAR(r.grad[k + 1], fd, 2e-6 * std::max(1.0, std::abs(fd))) << "rotation " << a + 1 << "<-" << m + 1;
    }
    for (int I = 0; I < nstr; ++I) {
        auto cp = c, cm = c;
        cp[I] += step;
        cm[I] -= step;
        const double fd = (energy(f, cs.nel, cs.twos, nstr, cs.str, cp) - energy(f, cs.nel, cs.twos, nstr, cs.str, cm)) /
                          (2 * step);
        EXPECT_NEAR(r.grad[bt.nrot + I + 1], fd, 2e-6 * std::max(1.0, std::abs(fd))) << "structure " << I + 1;
    }
}

class VbHessian : public testing::TestWithParam<Case> {};

TEST_P(VbHessian, MatchesSecondDifferences) {
    const Case cs = GetParam();
    const std::string dir = testing::TempDir() + "vbhess2_" + std::to_string(getpid()) + "_" +
                            std::to_string(cs.nel) + std::to_string(cs.twos);
    std::filesystem::remove_all(dir);
    setvbpath(dir);
    vb_fill_invers();
    yanghui();
    LTAB = Ltab{};
    std::mt19937 gen(300 * cs.nel + cs.twos);
    Full f = random_full(cs.ngrp, gen);
    const int nstr = int(cs.str.size()) / cs.nel;
    std::vector<double> c(nstr);
    for (auto& x : c) x = std::uniform_real_distribution<double>(0.3, 1.0)(gen);
    std::vector<double> s, h, g;
    packed(f, s, h, g);
    const BrillouinTable bt = britab(cs.ngrp, cs.ngrp);
    const VbhessResult r = vbhess(cs.nel, cs.twos, nstr, cs.str, c, cs.ngrp, bt, cs.ngrp, s, h, g, 2, 4000000);
    const VbhessResult r1 = vbhess(cs.nel, cs.twos, nstr, cs.str, c, cs.ngrp, bt, cs.ngrp, s, h, g, 1, 4000000);
    // Mode 2 walks trees of levels up to 4, mode 1 up to 3: the same gradient up to rounding.
    ASSERT_EQ(r.grad.size(), r1.grad.size());
    for (size_t k = 1; k < r.grad.size(); ++k) EXPECT_NEAR(r.grad[k], r1.grad[k], 1e-10 * std::max(1.0, std::abs(r1.grad[k])));
    EXPECT_TRUE(r1.hess.empty());
    const int nrot = bt.nrot, nall = nrot + nstr;
    // E at displacement x of parameter i and y of parameter j (i may equal j).
    auto e_at = [&](int i, double x, int j, double y) {
        std::vector<Mix> mix;
        std::vector<double> cc = c;
        auto put = [&](int k, double d) {
            if (k <= nrot) mix.push_back({bt.pairs[k - 1][0] - 1, bt.pairs[k - 1][1] - 1, d});
            else cc[k - nrot - 1] += d;
        };
        // Both rotations go into one call of mixed. Applied in turn, 2<-3 and then 1<-2 would
        // carry x*y of orbital 3 into orbital 1 and add a first-derivative term to the mixed
        // second derivative.
        put(i, x);
        put(j, y);
        return energy(mixed(f, mix), cs.nel, cs.twos, nstr, cs.str, cc);
    };
    // Dividing by st*st = 4e-8 magnifies rounding in the energies: an error of 1e-15 becomes
    // 2.5e-8. A much smaller step would push this past the tolerance below.
    const double st = 2e-4;
    for (int i = 1; i <= nall; ++i)
        for (int j = 1; j <= i; ++j) {
            double fd;
            if (i == j) {
                fd = (e_at(i, st, i, 0) - 2 * e_at(i, 0, i, 0) + e_at(i, -st, i, 0)) / (st * st);
            } else {
                // For E = x*y each of the four signed terms gives st*st, so the quotient is 1;
                // parts that depend on x alone or y alone cancel.
                fd = (e_at(i, st, j, st) - e_at(i, st, j, -st) - e_at(i, -st, j, st) + e_at(i, -st, j, -st)) /
                     (4 * st * st);
            }
            EXPECT_NEAR(r.hess[ij00(i, j)], fd, 2e-5 * std::max(1.0, std::abs(fd))) << "(" << i << "," << j << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(Groups, VbHessian,
                         testing::Values(Case{2, 0, 3, {1, 2, 1, 1, 2, 2}}, Case{2, 0, 2, {1, 1}},
                                         Case{3, 1, 3, {1, 2, 3}}, Case{4, 0, 4, {1, 2, 3, 4, 1, 3, 2, 4}},
                                         Case{4, 2, 4, {1, 2, 3, 4}}),
                         [](const testing::TestParamInfo<Case>& i) {
                             // The index keeps the names unique, as gtest requires: the first two
                             // cases become N2S0_0 and N2S0_1.
                             return "N" + std::to_string(i.param.nel) + "S" + std::to_string(i.param.twos) + "_" +
                                    std::to_string(i.index);
                         });

// Some cases have more orbitals than their structures use: the three-electron one has ngrp = 4 but
// occupies just 1 to 3, so integrals over an empty orbital are present too.
INSTANTIATE_TEST_SUITE_P(Groups, VbGradient,
                         testing::Values(Case{2, 0, 3, {1, 2, 1, 1, 2, 2}},          // covalent and ionic
                                         Case{2, 0, 2, {1, 1}},                      // one closed shell
                                         Case{3, 1, 4, {1, 2, 3, 1, 3, 2}},
                                         Case{4, 0, 4, {1, 2, 3, 4, 1, 3, 2, 4}},    // two Rumer couplings
                                         Case{4, 2, 4, {1, 2, 3, 4}},
                                         Case{5, 1, 5, {1, 2, 3, 4, 5, 1, 1, 2, 3, 4}}),
                         [](const testing::TestParamInfo<Case>& i) {
                             return "N" + std::to_string(i.param.nel) + "S" + std::to_string(i.param.twos) + "_" +
                                    std::to_string(i.index);
                         });

}  // namespace
}  // namespace korvid
