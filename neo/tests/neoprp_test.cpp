// The populations of a nuclear density: Mulliken and Loewdin populations of every function, both
// adding up to tr(P S), the number of quantum nuclei of the density, and their sums over the
// functions of each centre (a function of no centre counts for none).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "neo/neo_internal.h"

namespace korvid {
namespace {

int64_t tri(int i, int j) { return int64_t(i) * (i - 1) / 2 + j; }

// Six functions, a non-diagonal overlap (Gaussians on a line) and the density of two orthonormal
// occupied orbitals: tr(P S) = 2.
TEST(NeoNuclearPopulations, SumsGiveTheNucleiAndTheCentresTheirShares) {
    const int n = 6, ncentre = 3;
    const double x[n] = {0.0, 0.1, 0.0, 0.2, 1.5, 1.6};
    std::vector<double> s(size_t(tri(n, n))), sq(size_t(n * n));
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            const double d = x[i - 1] - x[j - 1];
            const double v = std::exp(-0.8 * d * d) * (i == j ? 1.0 : 0.9);
            s[size_t(tri(i, j) - 1)] = v;
            sq[size_t((i - 1) * n + j - 1)] = sq[size_t((j - 1) * n + i - 1)] = v;
        }
    // Two trial vectors made S-orthonormal by Gram-Schmidt in the S metric.
    std::vector<std::vector<double>> c = {{1.0, 0.3, -0.2, 0.1, 0.05, 0.0}, {0.0, 0.2, 0.1, -0.3, 0.9, 0.4}};
    auto dot = [&](const std::vector<double>& a, const std::vector<double>& b) {
        double t = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) t += a[i] * sq[size_t(i * n + j)] * b[j];
        return t;
    };
    for (size_t k = 0; k < c.size(); ++k) {
        for (size_t l = 0; l < k; ++l) {
            const double o = dot(c[k], c[l]);
            for (int i = 0; i < n; ++i) c[k][i] -= o * c[l][i];
        }
        const double nrm = std::sqrt(dot(c[k], c[k]));
        for (double& v : c[k]) v /= nrm;
    }
    std::vector<double> p(size_t(tri(n, n)), 0.0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (const auto& ck : c) p[size_t(tri(i, j) - 1)] += ck[i - 1] * ck[j - 1];
    // Centres 1, 2, 3 own functions 1-2, 3-4, 5; function 6 belongs to none.
    const int centre[n] = {1, 1, 2, 2, 3, 0};
    std::vector<double> gm(n), gl(n), mq(ncentre), lq(ncentre);
    neo_nuclear_populations(s.data(), p.data(), n, centre, ncentre, gm.data(), gl.data(), mq.data(), lq.data());
    double sm = 0, sl = 0;
    for (int i = 0; i < n; ++i) sm += gm[i], sl += gl[i];
    EXPECT_NEAR(sm, 2.0, 1e-12);
    EXPECT_NEAR(sl, 2.0, 1e-12);
    for (int i = 0; i < n; ++i) EXPECT_GE(gl[i], -1e-14) << "a Loewdin population is never negative";
    EXPECT_NEAR(mq[0], gm[0] + gm[1], 1e-14);
    EXPECT_NEAR(mq[1], gm[2] + gm[3], 1e-14);
    EXPECT_NEAR(mq[2], gm[4], 1e-14);
    EXPECT_NEAR(lq[0] + lq[1] + lq[2], sl - gl[5], 1e-13);
    // The Loewdin populations are those of the symmetric orthonormalisation, not Mulliken's.
    EXPECT_GT(std::fabs(gl[0] - gm[0]), 1e-3);
}

}  // namespace
}  // namespace korvid
