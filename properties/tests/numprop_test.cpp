// The numerical atomic multipoles: the molecule's charge and dipole from the Bragg-partitioned
// grid against the analytic moments of the distributed expansion, the partition of unity, and the
// quadrature pieces (Gauss-Legendre, angular counts, radius table).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/shell_fixture.h"
#include "properties/dma.h"

namespace korvid {
namespace {

class NumpropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sethermite();
        OUTPUT = Output{};
        PAR = Par{};
        RUNOPT = Runopt{};
        IOFILE.iw = 6;
        ENDPAUSE = 0;
        STNBUF = Stnbuf{};
        prefin();
    }
    // Analytic electronic charge and dipole about the origin: every product's moments at one point
    // at the origin.
    std::array<double, 4> analytic(const std::vector<double>& d) {
        STNBUF.npts = 1;
        STNBUF.xyz[1] = {0, 0, 0};
        std::vector<double> dp = d;
        for (int i = 1; i <= INFOA.num; ++i)
            for (int j = 1; j < i; ++j) dp[size_t(i) * (i - 1) / 2 + j - 1] *= 2;
        std::vector<double> zpt(MXSTNP + 1), mass(MXSTNP + 1), mom(20);
        test::Capture out;
        stnmom(dp.data(), mom.data(), zpt.data(), mass.data(), StoneGrid{}, 7, "NONE", StoneMode{});
        return {mom[0], mom[1], mom[2], mom[3]};
    }
};

TEST_F(NumpropTest, ChargesAndDipoleMatchTheAnalyticMoments) {
    struct Case {
        const char* name;
        int (*make)();
    };
    const Case cases[] = {{"water", direct_testing::water_631gd}, {"ammonia", [] {
                              using testing_shells::build;
                              const std::vector<double> hx = {3.42525091, 0.62391373, 0.16885540};
                              const std::vector<double> hc = {0.15432897, 0.53532814, 0.44463454};
                              return build({{7, 0, 0, 0.2}, {1, 0, 1.77, -0.52}, {1, 1.53, -0.885, -0.52},
                                            {1, -1.53, -0.885, -0.52}},
                                           {{1, 1, {99.106169, 18.052312, 4.8856602}, hc, {}},
                                            {1, 0, {3.7804559, 0.8784966, 0.2857144},
                                             {-0.09996723, 0.39951283, 0.70011547}, {0.15591627, 0.60768372, 0.39195739}},
                                            {1, 3, {0.8}, {1.0}, {}},
                                            {2, 1, hx, hc, {}},
                                            {3, 1, hx, hc, {}},
                                            {4, 1, hx, hc, {}}});
                          }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.make();
        // A density of the molecule's electrons: diagonal-dominant, scaled to its electron count.
        std::vector<double> d = direct_testing::random_packed(n, 4, 0.05);
        const std::array<double, 4> ref0 = analytic(d);
        double zsum = 0;
        for (int a = 1; a <= INFOA.nat; ++a) zsum += INFOA.zan[a];
        for (double& v : d) v *= zsum / -ref0[0];
        const std::array<double, 4> ref = analytic(d);
        std::vector<double> radii(INFOA.nat + 1);
        for (int a = 1; a <= INFOA.nat; ++a) radii[a] = bragg_radius(INFOA.zan[a]);
        std::vector<std::array<double, 26>> atom;
        std::array<double, 26> mol{};
        int dropped = -1;
        numprop_integrate(d.data(), radii.data(), atom, mol, dropped);
        EXPECT_GT(dropped, 0);  // the outermost shells of the radial map lie beyond 20 bohr and are counted
        // Without the molecular moments the atomic ones are the same.
        std::vector<std::array<double, 26>> atom_only;
        std::array<double, 26> none{};
        none.fill(1.0);
        int dropped_too = -1;
        numprop_integrate(d.data(), radii.data(), atom_only, none, dropped_too, false);
        EXPECT_EQ(dropped_too, dropped);
        for (double v : none) EXPECT_EQ(v, 0.0);
        for (int a = 1; a <= INFOA.nat; ++a)
            for (int q = 0; q < 26; ++q) EXPECT_EQ(atom_only[size_t(a)][size_t(q)], atom[size_t(a)][size_t(q)]);
        double qsum = 0;
        for (int a = 1; a <= INFOA.nat; ++a) qsum += atom[a][0];
        EXPECT_NEAR(qsum, 0.0, 1e-6);
        EXPECT_NEAR(mol[0], ref[0], 1e-6);
        for (int k = 0; k < 3; ++k) {
            double nuc = 0;
            for (int a = 1; a <= INFOA.nat; ++a) nuc += INFOA.zan[a] * INFOA.c[a][k];
            EXPECT_NEAR(mol[1 + k], nuc + ref[1 + k], 1e-5) << "dipole " << k;
        }
    }
}

// The densities come by two products: the full D over a batch's functions, or, where D has fewer
// non-negligible eigenvalues than the batch has functions (an SCF density), its eigenvectors.
// The electronic moments are linear in D whichever product serves each density.
TEST_F(NumpropTest, MomentsAreLinearInTheDensityWhateverItsRank) {
    const int n = direct_testing::water_631gd();
    std::vector<double> radii(INFOA.nat + 1);
    for (int a = 1; a <= INFOA.nat; ++a) radii[a] = bragg_radius(INFOA.zan[a]);
    // Rank 3 with one negative occupation, as a relaxed density may have.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-0.4, 0.4);
    const double occ[3] = {2.0, 2.0, -0.3};
    std::vector<double> c(size_t(n) * 3);
    for (double& v : c) v = u(rng);
    std::vector<double> low(size_t(n) * (n + 1) / 2, 0.0);
    for (int i = 0, ij = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++ij)
            for (int k = 0; k < 3; ++k) low[size_t(ij)] += occ[k] * c[size_t(k) * n + i] * c[size_t(k) * n + j];
    const std::vector<double> full = direct_testing::random_packed(n, 5, 0.05);
    std::vector<double> sum(full.size());
    for (size_t k = 0; k < sum.size(); ++k) sum[k] = low[k] + full[k];
    auto electronic = [&](const std::vector<double>& d) {
        std::vector<std::array<double, 26>> atom;
        std::array<double, 26> mol{};
        int dropped = 0;
        numprop_integrate(d.data(), radii.data(), atom, mol, dropped);
        for (int a = 1; a <= INFOA.nat; ++a) atom[size_t(a)][0] -= INFOA.zan[a];
        return atom;
    };
    const auto el = electronic(low), ef = electronic(full), es = electronic(sum);
    double big = 0;
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int q = 0; q < 26; ++q) big = std::max(big, std::abs(el[size_t(a)][size_t(q)]));
    ASSERT_GT(big, 1e-3);  // the low-rank density carries charge and moments
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int q = 0; q < 26; ++q)
            EXPECT_NEAR(es[size_t(a)][size_t(q)], el[size_t(a)][size_t(q)] + ef[size_t(a)][size_t(q)], 1e-11)
                << "atom " << a << " moment " << q;
}

// The exponentials of the batch density: the library's values to a few units in the last place,
// and zero from 46 on, whatever the row length (four at a time, then the rest).
TEST_F(NumpropTest, ExponentialRowsMatchTheLibrary) {
    const double t[] = {0.0, 1e-300, 1e-9, 0.3465735902799726, 0.34657359027997270, 0.5, 1.0, 2.0794415416798357,
                        7.25, 20.0, 33.3, 45.0, 45.9999999, 46.0, 46.5, 700.0, 1e300};
    const int nt = int(std::size(t));
    for (double a : {1.0, 0.37, 2500.0}) {
        for (int np : {1, 3, 4, 5, nt}) {
            SCOPED_TRACE(testing::Message() << "a " << a << " np " << np);
            std::vector<double> r2(static_cast<size_t>(np)), e(static_cast<size_t>(np), -1.0);
            for (int p = 0; p < np; ++p) r2[size_t(p)] = t[(p * 5 + int(a)) % nt] / a;
            numprop_exp_row(a, r2.data(), e.data(), np);
            for (int p = 0; p < np; ++p) {
                const double x = a * r2[size_t(p)];
                if (x >= 46) {
                    EXPECT_EQ(e[size_t(p)], 0.0) << x;
                } else {
                    EXPECT_NEAR(e[size_t(p)], std::exp(-x), 6e-16 * std::exp(-x)) << x;
                }
            }
        }
    }
    // A sweep over the whole range, every residue of the reduction met many times.
    const int np = 20011;
    std::vector<double> r2(static_cast<size_t>(np)), e(static_cast<size_t>(np));
    for (int p = 0; p < np; ++p) r2[size_t(p)] = 46.0 * p / (np - 1);
    numprop_exp_row(1.0, r2.data(), e.data(), np);
    double worst = 0;
    for (int p = 0; p + 1 < np; ++p) worst = std::max(worst, std::abs(e[size_t(p)] / std::exp(-r2[size_t(p)]) - 1));
    EXPECT_LT(worst, 6e-16);
    EXPECT_EQ(e[size_t(np - 1)], 0.0);
}

TEST_F(NumpropTest, CellWeightsArePartitionsOfUnity) {
    testing_shells::build({{8, 0, 0, 0.2}, {1, 0, 1.4, -0.9}, {19, 3.0, -1.0, 0.5}, {1, -2.0, 0.3, 1.1}}, {});
    std::vector<double> radii = {0, 0.6, 0.35, 2.2, 0.35};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    std::vector<double> w(5);
    for (int t = 0; t < 50; ++t) {
        const double p[3] = {u(rng), u(rng), u(rng)};
        bragg_cell_weights(p, radii.data(), w.data());
        double s = 0;
        for (int a = 1; a <= 4; ++a) {
            EXPECT_GE(w[a], -1e-15);  // the step polynomial rounds near its ends
            s += w[a];
        }
        EXPECT_NEAR(s, 1.0, 1e-12);
    }
    // Close to a nucleus the cell is that atom's.
    const double near[3] = {0, 0, 0.21};
    bragg_cell_weights(near, radii.data(), w.data());
    EXPECT_GT(w[1], 0.999);
}

TEST_F(NumpropTest, GaussLegendreAndAngularCounts) {
    for (int want : {1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 20, 24, 32, 48, 64}) {
        std::vector<double> w(64), t(64);
        int n = want;
        legwt(n, w.data(), t.data());
        EXPECT_EQ(n, want);
        // Exact for x^(2n-2); nodes descending.
        double s0 = 0, s = 0;
        for (int i = 0; i < n; ++i) {
            s0 += w[i];
            s += w[i] * std::pow(t[i], 2 * n - 2);
            if (i > 0) {
                EXPECT_LT(t[i], t[i - 1]);
            }
        }
        EXPECT_NEAR(s0, 2.0, 1e-14) << n;
        EXPECT_NEAR(s, 2.0 / (2 * n - 1), 1e-14) << n;
    }
    std::vector<double> w(64), t(64);
    int n = 7;
    legwt(n, w.data(), t.data());
    EXPECT_EQ(n, 6);
    EXPECT_NEAR(t[0], 0.9324695142031521, 1e-15);
    // Theta counts: small counts stay, the rest go up the ladder, then even; phi twice theta.
    const int in[] = {1, 3, 6, 7, 9, 13, 17, 21, 23, 24, 30};
    const int out[] = {2, 4, 6, 8, 10, 14, 20, 24, 24, 24, 24};
    for (size_t k = 0; k < std::size(in); ++k) {
        int th = in[k];
        const int phi = symdf2(th, 24, 48);
        EXPECT_EQ(th, out[k]) << in[k];
        EXPECT_EQ(phi, 2 * out[k]);
    }
    EXPECT_EQ(nfac(0), 1);
    EXPECT_EQ(nfac(10), 3628800);
}

TEST_F(NumpropTest, BraggRadiiAndTheirRange) {
    EXPECT_EQ(bragg_radius(1), 0.35);
    EXPECT_EQ(bragg_radius(9), 0.50);
    EXPECT_EQ(bragg_radius(36), 1.15);
    EXPECT_EXIT(bragg_radius(0), ::testing::ExitedWithCode(911 % 256), "");
    EXPECT_EXIT(bragg_radius(37), ::testing::ExitedWithCode(911 % 256), "");
}

}  // namespace
}  // namespace korvid
