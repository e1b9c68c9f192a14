// The two-electron part of the CI Lagrangian from the square integral and density matrices over
// orbital pairs, against the sum over every orbital k and every ordered pair (r, s).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mcscf/mcscf_internal.h"

using namespace korvid;

namespace {

int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// A symmetric nt x nt square over pairs: an array with the eightfold symmetry of (pq|rs).
std::vector<double> square(int64_t nt, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> sq(size_t(nt * nt));
    for (int64_t a = 0; a < nt; ++a)
        for (int64_t b = 0; b <= a; ++b) sq[size_t(a + nt * b)] = sq[size_t(b + nt * a)] = u(gen);
    return sq;
}

}  // namespace

TEST(CiLagrangian, TwoElectronPartIsTheFullSum) {
    for (int n : {1, 2, 5}) {
        const int64_t nt = tri(n, n);
        std::vector<double> sqi = square(nt, 1), sqd = square(nt, 2);
        const std::vector<double> ints = sqi, dens = sqd;
        std::vector<double> l(size_t(n) * n);
        lgrcor(l.data(), sqi.data(), sqd.data(), n, nt);
        auto I = [&](int p, int q, int r, int s) { return ints[size_t(tri(p, q) - 1 + nt * (tri(r, s) - 1))]; };
        auto G = [&](int p, int q, int r, int s) { return dens[size_t(tri(p, q) - 1 + nt * (tri(r, s) - 1))]; };
        for (int m = 1; m <= n; ++m)
            for (int nn = 1; nn <= n; ++nn) {
                // Every ordered pair (r, s) once: the canonical weight w_rs of the pair r >= s.
                double want = 0;
                for (int k = 1; k <= n; ++k)
                    for (int r = 1; r <= n; ++r)
                        for (int s = 1; s <= n; ++s) want += I(m, k, r, s) * G(nn, k, r, s);
                EXPECT_NEAR(l[size_t(m - 1) + size_t(n) * (nn - 1)], want, 1e-12) << n << " " << m << " " << nn;
            }
    }
}
