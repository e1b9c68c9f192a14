// The molecular grid: the quadrature rules, what a grid integrates, Becke's partition of unity,
// ghost atoms, check runs, the grid exchange and the radial-grid advice.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"

using namespace korvid;

namespace {

void molecule(std::initializer_list<std::array<double, 4>> atoms) {
    INFOA = Infoa{};
    int k = 0;
    for (const auto& a : atoms) {
        ++k;
        INFOA.zan[k] = a[0];
        INFOA.c[k] = {a[1], a[2], a[3]};
    }
    INFOA.nat = k;
    RUNOPT = Runopt{};
    PAR.nproc = 1;
    PAR.me = 0;
    DFGRID = Dfgrid{};
    DFLEB = Dfleb{};
    DFTEXC = Dftexc{};
}

// Sum over the grid of w f(x, y, z).
template <class F>
double integrate(F f) {
    double s = 0;
    const MolGrid& g = DFT_GRID;
    for (size_t k = 0; k < g.w.size(); ++k) s += g.w[k] * f(g.x[k], g.y[k], g.z[k]);
    return s;
}

TEST(Grid, Rules) {
    double x[2], w[2];
    glgqud(-1, 1, x, w, 2);
    EXPECT_NEAR(x[0], 0.5773502691896258, 1e-15);
    EXPECT_NEAR(x[1], -0.5773502691896258, 1e-15);
    EXPECT_NEAR(w[0], 1.0, 1e-15);
    EXPECT_NEAR(w[1], 1.0, 1e-15);
    double gx[7], gw[7];
    glgqud(0, 2, gx, gw, 7);  // exact for x^13 on [0, 2]
    double s = 0;
    for (int i = 0; i < 7; ++i) s += gw[i] * std::pow(gx[i], 13);
    EXPECT_NEAR(s, std::pow(2.0, 14) / 14, 1e-10);
    double r[1], rw[1];
    radpt(r, rw, 1);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(rw[0], 4.0);
}

// One atom: the radial rule (weight r^2 dr) times 4 pi Lebedev weights integrate a Gaussian.
TEST(Grid, OneAtomIntegratesAGaussian) {
    for (int nleb : {110, 302}) {
        molecule({{8.0, 0.1, -0.2, 0.3}});
        DFGRID.nrad = 96;
        DFLEB.nleb[1] = nleb;
        dftset();
        EXPECT_EQ(DFT_GRID.w.size(), size_t(96 * nleb));
        const double v = integrate([](double x, double y, double z) {
            const double dx = x - 0.1, dy = y + 0.2, dz = z - 0.3;
            return std::exp(-1.3 * (dx * dx + dy * dy + dz * dz));
        });
        EXPECT_NEAR(v, std::pow(3.141592653589793 / 1.3, 1.5), 1e-9);
    }
    // Polar grid NTHE x NPHI.
    molecule({{1.0, 0, 0, 0}});
    DFGRID.nrad = 96;
    DFGRID.nthe = 12;
    DFGRID.nphi = 24;
    dftset();
    EXPECT_EQ(DFT_GRID.w.size(), size_t(96 * 12 * 24));
    EXPECT_NEAR(integrate([](double x, double y, double z) { return std::exp(-(x * x + y * y + z * z)); }),
                std::pow(3.141592653589793, 1.5), 1e-9);
}

// Becke cells share space: a function spread over three atoms integrates to its exact value, and
// a ghost atom changes nothing.
TEST(Grid, PartitionOfUnityAndGhosts) {
    auto f = [](double x, double y, double z) {
        const double a = x * x + y * y + (z - 0.5) * (z - 0.5);
        return std::exp(-0.8 * a);
    };
    const double exact = std::pow(3.141592653589793 / 0.8, 1.5);
    molecule({{8.0, 0, 0, -0.19}, {1.0, 0, 1.42, 0.94}, {1.0, 0, -1.42, 0.94}});
    DFGRID.nrad = 96;
    DFLEB.nleb[1] = 302;
    dftset();
    const double v = integrate(f);
    EXPECT_NEAR(v, exact, 2e-6 * exact);
    const MolGrid plain = DFT_GRID;
    molecule({{8.0, 0, 0, -0.19}, {1.0, 0, 1.42, 0.94}, {0.0, 0.5, 0.5, 0.5}, {1.0, 0, -1.42, 0.94}});
    DFGRID.nrad = 96;
    DFLEB.nleb[1] = 302;
    dftset();
    ASSERT_EQ(DFT_GRID.w.size(), plain.w.size());
    for (size_t k = 0; k < plain.w.size(); k += 97) EXPECT_NEAR(DFT_GRID.w[k], plain.w[k], 1e-15 + 1e-13 * plain.w[k]);
    // A check run keeps every point at weight 0.1.
    RUNOPT.exetyp = Word8("CHECK");
    dftset();
    for (size_t k = 0; k < DFT_GRID.w.size(); k += 101) EXPECT_EQ(DFT_GRID.w[k], 0.1);
}

// Processes share the points; together they hold the serial grid.
TEST(Grid, ProcessesSplitThePoints) {
    molecule({{8.0, 0, 0, -0.19}, {1.0, 0, 1.42, 0.94}});
    DFGRID.nrad = 24;
    DFLEB.nleb[1] = 110;
    dftset();
    const MolGrid serial = DFT_GRID;
    size_t total = 0;
    double wsum = 0;
    for (int me = 0; me < 3; ++me) {
        PAR.nproc = 3;
        PAR.me = me;
        dftset();
        total += DFT_GRID.w.size();
        for (double w : DFT_GRID.w) wsum += w;
    }
    double ssum = 0;
    for (double w : serial.w) ssum += w;
    EXPECT_EQ(total, serial.w.size());
    EXPECT_NEAR(wsum, ssum, 1e-12 * ssum);
    PAR.nproc = 1;
    PAR.me = 0;
}

// SG-1: 50 shells; hydrogen's regions 6, 38, 86, 194, 86 points walking outward; beyond argon
// every shell has 38 points.
TEST(Grid, StandardGridOne) {
    int region = 1;
    std::vector<int> counts;
    double rr[50], rw[50];
    radpt(rr, rw, 50);
    for (int i = 0; i < 50; ++i) counts.push_back(sg1_region_points(1, rr[i], region));
    EXPECT_EQ(counts.front(), 6);
    EXPECT_EQ(counts.back(), 86);
    for (int i = 0; i < 50; ++i) {
        const int want = rr[i] < 0.25 ? 6 : rr[i] < 0.5 ? 38 : rr[i] < 1.0 ? 86 : rr[i] < 4.5 ? 194 : 86;
        EXPECT_EQ(counts[i], want) << i;
    }
    region = 1;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(sg1_region_points(36, rr[i], region), 38);
    molecule({{1.0, 0, 0, 0}});
    DFGRID.sg1 = 1;
    dftset();
    size_t total = 0;
    for (int c : counts) total += c;
    EXPECT_EQ(DFGRID.nrad, 50);
    EXPECT_EQ(DFT_GRID.w.size(), total);
    EXPECT_NEAR(integrate([](double x, double y, double z) { return std::exp(-(x * x + y * y + z * z)); }),
                std::pow(3.141592653589793, 1.5), 1e-6);
    // A check run builds the standard grid in full.
    RUNOPT.exetyp = Word8("CHECK");
    dftset();
    EXPECT_NE(DFT_GRID.w[0], 0.1);
}

TEST(Grid, SwgridTwiceRestores) {
    molecule({{1.0, 0, 0, 0}});
    DFGRID.nrad = 96;
    DFGRID.nrad0 = 24;
    DFLEB.nleb[1] = 302;
    DFLEB.nleb0[1] = 110;
    swgrid();
    EXPECT_EQ(DFGRID.nrad, 24);
    EXPECT_EQ(DFLEB.nleb[1], 110);
    EXPECT_EQ(DFGRID.nang[1], 110);
    swgrid();
    EXPECT_EQ(DFGRID.nrad, 96);
    EXPECT_EQ(DFLEB.nleb[1], 302);
    EXPECT_EQ(DFGRID.nrad0, 24);
    EXPECT_EQ(DFLEB.nleb0[1], 110);
    DFGRID.sg1 = 1;
    swgrid();
    EXPECT_EQ(DFGRID.nrad, 96);
}

TEST(Grid, RadialAdvice) {
    molecule({{1.0, 0, 0, 0}});
    NSHEL = Nshel{};
    NSHEL.nshell = 2;
    NSHEL.kstart[1] = 1, NSHEL.kng[1] = 1, NSHEL.katom[1] = 1, NSHEL.ex[1] = 2.0e6;
    NSHEL.kstart[2] = 2, NSHEL.kng[2] = 1, NSHEL.katom[2] = 1, NSHEL.ex[2] = 0.5;
    IOFILE.iw = 6;
    struct Case {
        int nrad;
        bool large;
    };
    for (const Case c : {Case{96, true}, Case{125, false}}) {
        DFGRID.nrad = c.nrad;
        korvid::test::Capture cap;
        chkrgrid();
        const std::string out = cap.text();
        EXPECT_EQ(out.find("QUESTIONABLE SELECTION OF RADIAL GRID") != std::string::npos, c.large) << c.nrad;
        EXPECT_EQ(out.find(" ATOM=    1 HAS LARGE EXPONENT=") != std::string::npos, c.large) << c.nrad;
    }
}

}  // namespace
