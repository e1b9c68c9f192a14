// Exchange and correlation pieces at the reference points of their design, the closed shell as
// the open shell at equal spins, the low-density guards and the dispatcher's mixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "dft/dft.h"
#include "input/contrl.h"
#include "input/molecule.h"

using namespace korvid;

namespace {

XcPoint open_point() {
    XcPoint p;
    p.ra = 0.3;
    p.rb = 0.1;
    p.wt = 1;
    const double ga[3] = {0.1, 0.2, 0.05}, gb[3] = {0.02, -0.03, 0.01};
    for (int i = 0; i < 3; ++i) p.ga[i] = ga[i], p.gb[i] = gb[i];
    p.saa = 0.1 * 0.1 + 0.2 * 0.2 + 0.05 * 0.05;
    p.sbb = 0.02 * 0.02 + 0.03 * 0.03 + 0.01 * 0.01;
    p.sab = 0.1 * 0.02 - 0.2 * 0.03 + 0.05 * 0.01;
    return p;
}
XcPoint closed_point() {
    XcPoint p = open_point();
    p.rb = p.ra;
    for (int i = 0; i < 3; ++i) p.gb[i] = p.ga[i];
    p.sbb = p.sab = p.saa;
    return p;
}

class Pieces : public ::testing::Test {
  protected:
    void SetUp() override {
        DFTEXC = Dftexc{};
        CPBE0 = Cpbe0{};
        EXFACT = Exfact{};
    }
};

TEST_F(Pieces, ReferenceValues) {
    XcScratch s{};
    XcPoint p = closed_point();
    lsdslt(1, 0, p, s);
    EXPECT_NEAR(p.ex1, -0.3737547532869367, 1e-15);
    EXPECT_NEAR(p.vra, -0.8305661184154147, 1e-15);
    EXPECT_NEAR(s[0], 1.8610514726982, 1e-12);

    s = {};
    p = open_point();
    b88xf(0, 1, p, s);
    EXPECT_NEAR(p.ex1, -0.23006855531574, 1e-13);
    EXPECT_NEAR(p.ex2, -0.00119273941525, 1e-13);
    EXPECT_NEAR(p.vra, -0.82604934317, 1e-10);
    EXPECT_NEAR(s[0], 1.87168662663724, 1e-13);

    p = open_point();
    lypcf(0, 1, 1, p);
    EXPECT_NEAR(p.ec, -0.0142611900552, 1e-12);
    EXPECT_NEAR(p.vra, -0.0242042769, 1e-10);
    EXPECT_NEAR(p.vrb, -0.0883503599, 1e-10);
    p = closed_point();
    lypcf(1, 0, 1, p);
    EXPECT_NEAR(p.ec, -0.0265637548380, 1e-12);

    p = open_point();
    vwn5cf(0, 1, p);
    EXPECT_NEAR(p.ec, -0.0234430420427, 1e-12);
    EXPECT_NEAR(p.vra, -0.0543721054, 1e-10);
    EXPECT_NEAR(p.vrb, -0.1007585216, 1e-10);
    p = closed_point();
    vwn5cf(1, 0, p);
    EXPECT_NEAR(p.ec, -0.0404255062888, 1e-12);
    EXPECT_NEAR(p.vra, -0.0755376047, 1e-10);

    DFTEXC.qop = 2.367;
    s = {};
    p = open_point();
    XcPoint d = p;
    b88xf(0, 1, d, s);
    opcor(0, 1, p, s);
    EXPECT_NEAR(p.ec, -0.0156562685, 1e-10);
    p = open_point();
    p.rb = 2.9e-5;
    opcor(0, 1, p, s);
    EXPECT_EQ(p.ec, 0.0);
    EXPECT_EQ(p.vra, 0.0);
}

// The closed-shell branch of every piece is its open-shell branch at equal spins.
TEST_F(Pieces, ClosedShellIsOpenShellAtEqualSpins) {
    DFTEXC.qop = 2.367;
    using Piece = void (*)(int, int, XcPoint&);
    const struct {
        const char* name;
        Piece f;
    } pieces[] = {
        {"slater", [](int r, int u, XcPoint& p) { XcScratch s{}; lsdslt(r, u, p, s); }},
        {"b88", [](int r, int u, XcPoint& p) { XcScratch s{}; b88xf(r, u, p, s); }},
        {"g96", [](int r, int u, XcPoint& p) { XcScratch s{}; g96xf(r, u, p, s); }},
        {"pbe", [](int r, int u, XcPoint& p) { XcScratch s{}; pbexfop(r, u, p, s); }},
        {"optx", [](int r, int u, XcPoint& p) { optxxf(r, u, p); }},
        {"lyp", [](int r, int u, XcPoint& p) { lypcf(r, u, 1, p); }},
        {"vwn5", [](int r, int u, XcPoint& p) { vwn5cf(r, u, p); }},
        {"op", [](int r, int u, XcPoint& p) {
             XcScratch s{};
             XcPoint d = p;
             b88xf(r, u, d, s);
             opcor(r, u, p, s);
         }},
    };
    for (const auto& c : pieces) {
        XcPoint a = closed_point(), b = closed_point();
        c.f(1, 0, a);
        c.f(0, 1, b);
        const double ea = a.ex1 + a.ex2 + a.ec, eb = b.ex1 + b.ex2 + b.ec;
        EXPECT_NEAR(ea, eb, 1e-14 * std::abs(eb) + 1e-16) << c.name;
        EXPECT_NEAR(a.vra, b.vra, 1e-13 * std::abs(b.vra) + 1e-16) << c.name;
        EXPECT_NEAR(b.vra, b.vrb, 1e-13 * std::abs(b.vra) + 1e-16) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.vga[i], b.vga[i], 1e-13) << c.name;
        EXPECT_EQ(a.vrb, 0.0) << c.name;  // the closed shell leaves the beta slots alone
    }
}

TEST_F(Pieces, GuardsAndLimits) {
    XcScratch s{};
    // Gill-96 below its density guard: the beta spin adds only its local energy.
    XcPoint p = open_point();
    p.rb = 9.0e-11;
    g96xf(0, 1, p, s);
    EXPECT_EQ(p.vrb, 0.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.vgb[i], 0.0);
    EXPECT_DOUBLE_EQ(s[1], 2 * 1.5 * std::cbrt(3 / (4 * DFTEXC.pival)));
    // OPTX without beta density adds only alpha terms.
    p = open_point();
    p.rb = 0;
    XcPoint q = p;
    optxxf(0, 1, p);
    EXPECT_EQ(p.vrb, 0.0);
    EXPECT_LT(p.ex2, 0.0);
    // PBE exchange weighted by 0.75 is 0.75 of the unweighted piece.
    p = open_point();
    q = open_point();
    pbexfop(0, 1, p, s);
    CPBE0.wpbex = 0.75;
    pbexfop(0, 1, q, s);
    EXPECT_NEAR(q.ex1 + q.ex2, 0.75 * (p.ex1 + p.ex2), 1e-15);
    EXPECT_NEAR(q.vra, 0.75 * p.vra, 1e-15);
    // Zero gradients give the local limits; a fully polarised VWN5 point is finite.
    CPBE0 = Cpbe0{};
    for (auto f : {b88xf, g96xf, pbexfop}) {
        XcPoint z = open_point();
        for (int i = 0; i < 3; ++i) z.ga[i] = z.gb[i] = 0;
        z.saa = z.sbb = z.sab = 0;
        f(0, 1, z, s);
        EXPECT_TRUE(std::isfinite(z.vra) && std::isfinite(z.vrb));
        EXPECT_NEAR(z.vra, -(2.0 / 3.0) * std::cbrt(0.3) * 2 * 1.5 * std::cbrt(3 / (4 * DFTEXC.pival)), 1e-14);
    }
    XcPoint z = closed_point();
    for (int i = 0; i < 3; ++i) z.ga[i] = z.gb[i] = 0;
    z.saa = z.sbb = z.sab = 0;
    lypcf(1, 0, 1, z);
    EXPECT_TRUE(std::isfinite(z.vra) && std::isfinite(z.ec));
    // A fully polarised point has no LYP correlation.
    XcPoint y = open_point();
    y.rb = 0;
    for (int i = 0; i < 3; ++i) y.gb[i] = 0;
    y.sbb = y.sab = 0;
    lypcf(0, 1, 0, y);
    EXPECT_EQ(y.ec, 0.0);
    EXPECT_TRUE(std::isfinite(y.vra) && std::isfinite(y.vrb));
    XcPoint v = open_point();
    v.rb = 0;
    vwn5cf(0, 1, v);
    EXPECT_TRUE(std::isfinite(v.ec) && std::isfinite(v.vra) && std::isfinite(v.vrb));
    EXPECT_LT(v.ec, 0);
}

// B3LYP through the dispatcher is the weighted sum of its four pieces.
TEST_F(Pieces, DispatcherMixture) {
    WFNOPT.scftyp = Word8("UHF");
    INFOA.nb = 1;
    DFTEXC.ixfun = -1;
    DFTEXC.icfun = -1;
    DFTEXC.slwgt = 0.08;
    DFTEXC.gxwgt = 0.72;
    DFTEXC.c1wgt = 0.81;
    DFTEXC.c2wgt = 0.19;
    XcPoint all = open_point();
    calcexc(all);
    DFTEXC = Dftexc{};
    double e = 0, va = 0;
    const double w[4] = {0.08, 0.72, 0.19, 0.81};
    for (int k = 0; k < 4; ++k) {
        XcPoint p = open_point();
        XcScratch s{};
        if (k == 0) lsdslt(0, 1, p, s);
        if (k == 1) b88xf(0, 1, p, s);
        if (k == 2) vwn5cf(0, 1, p);
        if (k == 3) lypcf(0, 1, 1, p);
        e += w[k] * (p.ex1 + p.ex2 + p.ec);
        va += w[k] * p.vra;
    }
    EXPECT_NEAR(all.ex1 + all.ex2 + all.ec, e, 1e-15);
    EXPECT_NEAR(all.vra, va, 1e-15);
    // GVB is evaluated as a closed shell, any other SCFTYP adds nothing.
    DFTEXC.ixfun = 1;
    DFTEXC.icfun = 0;
    WFNOPT.scftyp = Word8("GVB");
    XcPoint g = closed_point();
    calcexc(g);
    EXPECT_NEAR(g.ex1, -0.3737547532869367, 1e-15);
    WFNOPT.scftyp = Word8("MCSCF");
    XcPoint m = closed_point();
    calcexc(m);
    EXPECT_EQ(m.ex1, 0.0);
    WFNOPT.scftyp = Word8("RHF");
}

}  // namespace
