// The long-range attenuation of the exchange pieces, its error function and series, and PFREE
// exchange with its kinetic-energy models, at the reference points of their design.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dft/dft.h"

using namespace korvid;

namespace {

XcPoint point(double ra, double rb, bool grad) {
    XcPoint p;
    p.ra = ra;
    p.rb = rb;
    p.wt = 1;
    if (grad) {
        const double ga[3] = {0.1, 0.2, 0.05}, gb[3] = {0.02, -0.03, 0.01};
        for (int i = 0; i < 3; ++i) p.ga[i] = ga[i], p.gb[i] = gb[i];
    }
    p.saa = p.ga[0] * p.ga[0] + p.ga[1] * p.ga[1] + p.ga[2] * p.ga[2];
    p.sbb = p.gb[0] * p.gb[0] + p.gb[1] * p.gb[1] + p.gb[2] * p.gb[2];
    p.sab = p.ga[0] * p.gb[0] + p.ga[1] * p.gb[1] + p.ga[2] * p.gb[2];
    return p;
}

class LongRange : public ::testing::Test {
  protected:
    void SetUp() override {
        DFTEXC = Dftexc{};
        NLRC = Nlrc{};
        NLRC.lc = 1;
    }
    void TearDown() override { NLRC = Nlrc{}; }
};

TEST_F(LongRange, SlaterReferencePoints) {
    struct Row {
        double ra, rb;
        int rks;
        double e, tol, va;
    };
    const Row rows[] = {{0.3, 0.3, 1, -0.273937759257, 1e-12, -0.65766832230},
                        {5.0, 5.0, 1, -14.1278890506, 1e-10, 0},
                        {0.3, 0.1, 0, -0.164383921, 1e-9, 0},
                        {1e-9, 1e-9, 1, -2.8848e-17, 1e-21, 0}};
    for (const Row& r : rows) {
        XcPoint p = point(r.ra, r.rb, false);
        XcScratch s{};
        lsdslt(r.rks, !r.rks, p, s);
        EXPECT_NEAR(p.ex1 + p.ex2, r.e, r.tol) << r.ra;
        if (r.va != 0) { EXPECT_NEAR(p.vra, r.va, 1e-10); }
        EXPECT_NEAR(s[0], 1.8610514726982, 1e-12);  // the factors stay unattenuated
    }
}

// The density derivative of the attenuated Slater and Becke-88 pieces against central differences
// of their energies (closed shell: the alpha derivative of half the energy).
TEST_F(LongRange, DerivativesAgreeWithDifferences) {
    for (int piece = 0; piece < 2; ++piece)
        for (double ra : {0.003, 0.3, 4.0}) {
            auto energy = [&](double r, double gscale) {
                XcPoint p = point(r, r, true);
                for (int i = 0; i < 3; ++i) p.ga[i] *= gscale, p.gb[i] *= gscale;
                p.saa *= gscale * gscale, p.sbb *= gscale * gscale, p.sab *= gscale * gscale;
                XcScratch s{};
                if (piece == 0)
                    lsdslt(1, 0, p, s);
                else
                    b88xf(1, 0, p, s);
                return p;
            };
            const XcPoint p = energy(ra, 1.0);
            const double h = 1e-6 * ra;
            const double fd = (energy(ra + h, 1).ex1 + energy(ra + h, 1).ex2 - energy(ra - h, 1).ex1 -
                               energy(ra - h, 1).ex2) / (2 * h) / 2;
            EXPECT_NEAR(p.vra, fd, 1e-6 * std::abs(fd)) << piece << " " << ra;
            if (piece == 1) {
                // d e / d |grad rho_a| along the gradient direction, from a scaled gradient.
                const double gn = std::sqrt(p.saa), k = 1e-6;
                const double fg = (energy(ra, 1 + k).ex1 + energy(ra, 1 + k).ex2 - energy(ra, 1 - k).ex1 -
                                   energy(ra, 1 - k).ex2) / (2 * k * gn) / 2;
                const double an = (p.vga[0] * p.ga[0] + p.vga[1] * p.ga[1] + p.vga[2] * p.ga[2]) / gn;
                // The energy goes through the 3e-7 error function, the derivatives through the exact
                // slope of erf, so the two agree to a few parts in 1e5 only.
                EXPECT_NEAR(an, fg, 5e-5 * std::abs(fg)) << ra;
            }
        }
}

// Each piece's own weight applies once in both branches: B3LYP1 with LC gives the same energy
// for a closed shell and for the open shell at equal spins.
TEST_F(LongRange, WeightsAgreeBetweenClosedAndOpenShells) {
    DFTEXC.slwgt = 0.08;
    DFTEXC.gxwgt = 0.72;
    XcPoint c = point(0.3, 0.3, true), o = point(0.3, 0.3, true);
    for (int i = 0; i < 3; ++i) o.gb[i] = o.ga[i];
    o.sbb = o.sab = o.saa;
    XcScratch s{};
    lsdslt(1, 0, c, s);
    b88xf(1, 0, c, s);
    s = {};
    lsdslt(0, 1, o, s);
    b88xf(0, 1, o, s);
    EXPECT_NEAR(c.ex1 + c.ex2, o.ex1 + o.ex2, 1e-14);
    EXPECT_NEAR(c.vra, o.vra, 1e-14);
    // and the Slater part carries its own weight alone
    XcPoint a = point(0.3, 0.3, false), b = a;
    s = {};
    lsdslt(1, 0, a, s);
    DFTEXC.slwgt = 1;
    lsdslt(1, 0, b, s);
    EXPECT_NEAR(a.ex1, 0.08 * b.ex1, 1e-15);
}

TEST(LongRangeHelpers, ErrorFunctionAndSeries) {
    EXPECT_EQ(dfterf(0.0), 0.0);
    EXPECT_NEAR(dfterf(-0.5), -0.52049988, 5e-9);
    EXPECT_NEAR(dfterf(3.0), 0.99997791, 5e-9);
    EXPECT_NEAR(dfterf(1.0), 0.84270079, 5e-9);
    for (double x : {0.01, 0.3, 1.2, 1.23, 2.5, 6.0}) EXPECT_NEAR(dfterf(x), std::erf(x), 3e-7 * std::erf(x)) << x;
    EXPECT_DOUBLE_EQ(tayexp(1.0), 1.7182818284590422);
    EXPECT_NEAR(tayexp(-0.005), std::expm1(-0.005), 1e-18);
}

class Pfree : public ::testing::Test {
  protected:
    void SetUp() override { DFTEXC = Dftexc{}; }
};

TEST_F(Pfree, KineticModelsAtTheReferencePoint) {
    struct Row {
        int npffg;
        double e;
    };
    const Row rows[] = {{1, -0.231159609669}, {2, -0.231247732043}, {3, -0.230816001262}, {4, -0.234642421638},
                        {5, -0.231146392541}};
    for (const Row& r : rows) {
        DFTEXC.npffg = r.npffg;
        XcPoint p = point(0.3, 0.1, true);
        XcScratch s{};
        pfree(0, 1, p, s);
        EXPECT_EQ(p.ex1, 0.0);
        EXPECT_NEAR(p.ex2, r.e, 1e-12) << r.npffg;
        if (r.npffg == 1) {
            EXPECT_NEAR(p.vra, -0.82631565922, 1e-10);
            EXPECT_NEAR(s[0], 1.87078745052, 1e-11);
        }
        // density derivative against central differences
        const double h = 1e-6;
        XcPoint a = point(0.3 + h, 0.1, true), b = point(0.3 - h, 0.1, true);
        XcScratch t{};
        pfree(0, 1, a, t);
        pfree(0, 1, b, t);
        EXPECT_NEAR(p.vra, (a.ex2 - b.ex2) / (2 * h), 1e-7) << r.npffg;
    }
    // Closed shell at a low density with a large gradient: K below 2C, the scratch takes 2C.
    DFTEXC.npffg = 1;
    XcPoint p = point(0.01, 0.01, false);
    p.ga[0] = 1;
    p.saa = 1;
    XcScratch s{};
    pfree(1, 0, p, s);
    EXPECT_NEAR(p.ex2, -2.0305e-5, 5e-10);
    EXPECT_NEAR(s[0], 1.8610514726982, 1e-12);
    EXPECT_EQ(s[2], 0.0);
}

}  // namespace
