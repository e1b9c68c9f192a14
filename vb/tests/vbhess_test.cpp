// Gradient of the VB energy over orbital rotations and structure coefficients against central
// differences of the energy of the matrix-element code.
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

// Orbital a becomes a + x m.
Full mixed(Full f, int a, int m, double x) {
    const int n = f.n;
    auto t = [&](int k, int i) { return (k == i ? 1.0 : 0.0) + (i == a && k == m ? x : 0.0); };
    Full o = f;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double vs = 0, vh = 0;
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q) {
                    vs += t(p, i) * t(q, j) * f.S(p, q);
                    vh += t(p, i) * t(q, j) * f.H(p, q);
                }
            o.S(i, j) = vs;
            o.H(i, j) = vh;
        }
    // One index at a time.
    for (int pos = 0; pos < 4; ++pos) {
        Full w = o;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    for (int l = 0; l < n; ++l) {
                        int idx[4] = {i, j, k, l};
                        double v = w.G(i, j, k, l);
                        if (idx[pos] == a) {
                            idx[pos] = m;
                            v += x * w.G(idx[0], idx[1], idx[2], idx[3]);
                        }
                        o.G(i, j, k, l) = v;
                    }
    }
    return o;
}

void packed(Full& f, std::vector<double>& s, std::vector<double>& h, std::vector<double>& g) {
    const int n = f.n, J = n * (n + 1) / 2;
    s.assign(J + 1, 0);
    h.assign(J + 1, 0);
    g.assign(J * (J + 1) / 2 + 1, 0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            s[ij00(i, j)] = f.S(i - 1, j - 1);
            h[ij00(i, j)] = f.H(i - 1, j - 1);
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= k; ++l) g[ij00(ij00(i, j), ij00(k, l))] = f.G(i - 1, j - 1, k - 1, l - 1);
        }
}

double energy(Full f, int nel, int twos, int nstr, const std::vector<int32_t>& str, const std::vector<double>& c) {
    std::vector<double> s, h, g;
    packed(f, s, h, g);
    return vbmatr(nel, twos, f.n, nstr, str, c, s, h, g, 4000000).energy;
}

struct Case {
    int nel, twos, ngrp;
    std::vector<int32_t> str;
};

class VbGradient : public testing::TestWithParam<Case> {};

TEST_P(VbGradient, MatchesCentralDifferences) {
    const Case cs = GetParam();
    const std::string dir = testing::TempDir() + "vbhess_" + std::to_string(getpid()) + "_" +
                            std::to_string(cs.nel) + std::to_string(cs.twos);
    std::filesystem::remove_all(dir);
    setvbpath(dir);
    vb_fill_invers();
    yanghui();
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
    for (int k = 0; k < bt.nrot; ++k) {
        const int a = bt.pairs[k][0] - 1, m = bt.pairs[k][1] - 1;
        const double fd = (energy(mixed(f, a, m, step), cs.nel, cs.twos, nstr, cs.str, c) -
                           energy(mixed(f, a, m, -step), cs.nel, cs.twos, nstr, cs.str, c)) /
                          (2 * step);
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
