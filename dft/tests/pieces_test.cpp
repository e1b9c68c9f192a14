// Exchange and correlation pieces at the reference points of their design, the closed shell as
// the open shell at equal spins, the low-density guards and the dispatcher's mixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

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

// The functional over a batch of points gives at every point the bits of the point form, for
// the functionals that take the batch's shared constants and for one that goes point by point;
// closed and open shells, with points at the guards and limits among ordinary ones.
TEST_F(Pieces, BatchOfPointsMatchesThePointForm) {
    const struct {
        const char* name;
        int ix, ic;
        double sl, gx, c1, c2;
    } functionals[] = {
        {"SVWN", 1, 1, 1, 1, 1, 1},      {"BLYP", 2, 2, 1, 1, 1, 1},   {"B3LYP", -1, -1, 0.08, 0.72, 0.81, 0.19},
        {"BVWN", 2, 1, 1, 1, 1, 1},      {"SLATER", 1, 0, 1, 1, 1, 1}, {"X3-like", -1, -1, 0.073, 0.542, 0.871, 0.129},
        {"PBE (per point)", 4, 4, 1, 1, 1, 1},
    };
    // Points: ordinary ones, a zero gradient, an empty beta spin, densities at and below the
    // exchange guards, and a point with nothing in it.
    std::vector<XcPoint> base;
    unsigned seed = 12345;
    auto uniform = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) & 0xffff) / 65536.0;
    };
    for (int k = 0; k < 24; ++k) {
        XcPoint p;
        p.wt = 0.05 + uniform();
        p.ra = std::pow(10.0, -6 + 7 * uniform());
        p.rb = std::pow(10.0, -6 + 7 * uniform());
        for (int i = 0; i < 3; ++i) p.ga[i] = (uniform() - 0.5) * p.ra, p.gb[i] = (uniform() - 0.5) * p.rb;
        base.push_back(p);
    }
    XcPoint z = open_point();
    for (int i = 0; i < 3; ++i) z.ga[i] = z.gb[i] = 0;
    base.push_back(z);
    XcPoint e = open_point();
    e.rb = 0;
    for (int i = 0; i < 3; ++i) e.gb[i] = 0;
    base.push_back(e);
    XcPoint t = open_point();
    t.ra = 2e-15, t.rb = 5e-16;
    base.push_back(t);
    XcPoint n;
    n.wt = 1;
    base.push_back(n);
    for (const auto& f : functionals) {
        for (const char* scf : {"RHF", "UHF"}) {
            DFTEXC = Dftexc{};
            DFTEXC.ixfun = f.ix, DFTEXC.icfun = f.ic;
            DFTEXC.slwgt = f.sl, DFTEXC.gxwgt = f.gx, DFTEXC.c1wgt = f.c1, DFTEXC.c2wgt = f.c2;
            WFNOPT.scftyp = Word8(scf);
            INFOA.nb = 1;
            const bool open = scf[0] == 'U';
            std::vector<XcPoint> pts = base;
            for (XcPoint& p : pts) {
                if (!open) {
                    p.rb = p.ra;
                    for (int i = 0; i < 3; ++i) p.gb[i] = p.ga[i];
                }
                p.saa = p.ga[0] * p.ga[0] + p.ga[1] * p.ga[1] + p.ga[2] * p.ga[2];
                p.sbb = p.gb[0] * p.gb[0] + p.gb[1] * p.gb[1] + p.gb[2] * p.gb[2];
                p.sab = p.ga[0] * p.gb[0] + p.ga[1] * p.gb[1] + p.ga[2] * p.gb[2];
            }
            std::vector<XcPoint> one = pts;
            for (XcPoint& p : one) calcexc(p);
            calcexc_points(pts.data(), int(pts.size()));
            for (size_t k = 0; k < pts.size(); ++k) {
                const XcPoint &a = pts[k], &b = one[k];
                const double va[] = {a.ex1, a.ex2, a.ec, a.vra, a.vrb, a.vga[0], a.vga[1], a.vga[2],
                                     a.vgb[0], a.vgb[1], a.vgb[2]};
                const double vb[] = {b.ex1, b.ex2, b.ec, b.vra, b.vrb, b.vga[0], b.vga[1], b.vga[2],
                                     b.vgb[0], b.vgb[1], b.vgb[2]};
                for (int i = 0; i < 11; ++i)
                    EXPECT_EQ(std::memcmp(&va[i], &vb[i], sizeof(double)), 0)
                        << f.name << ' ' << scf << " point " << k << " slot " << i << ": " << va[i] << " vs "
                        << vb[i];
                EXPECT_TRUE(std::isfinite(a.vra) && std::isfinite(a.ex1 + a.ex2 + a.ec)) << f.name << ' ' << k;
            }
            // The batch is not a sum of nothing: the ordinary points carry energy.
            EXPECT_LT(pts[0].ex1 + pts[0].ex2 + pts[0].ec, 0.0) << f.name << ' ' << scf;
        }
    }
    WFNOPT.scftyp = Word8("RHF");
}

}  // namespace
