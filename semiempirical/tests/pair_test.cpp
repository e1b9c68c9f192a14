// Pair integrals, Slater overlaps and the Fock terms of small cases with known answers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "input/contrl.h"
#include "input/molecule.h"
#include "semiempirical/semiempirical.h"

namespace korvid {
namespace {

void load(const char* word) {
    std::memcpy(WFNOPT.semi, word, 4);
    mpcdat();
    const int m = method_code();
    method_parameters(m);
    MOLMEC.itype = m;
}

TEST(SemiOverlap, HydrogenPairIsTheExactOneSOverlap) {
    load("MNDO");
    EXPONT.zs[1] = 1.2;
    const double a[3] = {0, 0, 0}, b[3] = {0, 0, 0.74};
    double s[81];
    diat(1, 1, a, b, s);
    const double x = 1.2 * 0.74 * 1.889762589125928;
    EXPECT_NEAR(s[0], std::exp(-x) * (1 + x + x * x / 3), 1e-12);
    const double far[3] = {0, 0, 10.0};
    diat(1, 1, a, far, s);
    EXPECT_EQ(s[0], 0.0);
}

TEST(SemiOverlap, DirectionAndInterchange) {
    load("PM3 ");
    const double c[3] = {0, 0, 0};
    const double hz[3] = {0, 0, 1.09}, hx[3] = {1.09, 0, 0}, hy[3] = {0, -1.09, 0};
    double sz[81], sx[81], sy[81], st[81];
    diat(6, 1, c, hz, sz);
    diat(6, 1, c, hx, sx);
    diat(6, 1, c, hy, sy);
    EXPECT_GT(std::fabs(sz[0]), 0.1);
    EXPECT_GT(std::fabs(sz[3 * 9]), 0.1);
    EXPECT_EQ(sz[1 * 9], 0.0);
    EXPECT_EQ(sz[2 * 9], 0.0);
    EXPECT_NEAR(sx[1 * 9], sz[3 * 9], 1e-14);
    EXPECT_NEAR(sy[2 * 9], -sz[3 * 9], 1e-14);
    // Interchanging the atoms transposes the block.
    diat(1, 6, hz, c, st);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(st[i], sz[i * 9], 1e-14) << i;
}

TEST(SemiPair, TwoHydrogens) {
    load("AM1 ");
    const double a[3] = {0.1, 0.2, 0.3}, b[3] = {0.5, -0.1, 0.9};
    const double r = std::sqrt(0.16 + 0.09 + 0.36);
    std::vector<double> w(4, 0.0);
    int64_t kr = 1;
    double e1b[10], e2a[10], enuc = 0;
    rotate(1, 1, a, b, w.data(), kr, e1b, e2a, enuc, 1.0e10);
    const double rho = 0.5 / MULTIP.am[1];
    const double gam = 27.21 / std::sqrt(std::pow(r / 0.529167, 2) + 4 * rho * rho);
    EXPECT_NEAR(w[0], gam, 1e-12);
    EXPECT_EQ(kr, 2);
    EXPECT_NEAR(e1b[0], -gam, 1e-12);
    EXPECT_NEAR(e2a[0], -gam, 1e-12);
    // Core-core: MNDO form and the AM1 Gaussian terms of both atoms.
    double s = 2 * std::exp(-ALPHA.alp[1] * r) * gam;
    for (int atom = 0; atom < 2; ++atom)
        for (int k = 0; k < 10; ++k)
            if (IDEAS.fn1[1][k] != 0)
                s += IDEAS.fn1[1][k] * std::exp(-IDEAS.fn2[1][k] * std::pow(r - IDEAS.fn3[1][k], 2)) / r;
    EXPECT_NEAR(enuc, gam + s, 1e-10);
}

// The integrals of a heavy pair are the multilinear transform of the local ones: rotating both
// atoms together leaves every invariant of the block, and a pair on the z axis matches the same
// pair tilted by a tiny angle.
TEST(SemiPair, RotationLeavesTheInvariantsAndTheAxisIsContinuous) {
    load("PM3 ");
    auto block = [](const double* a, const double* b, double* w, double& enuc, double* e1b) {
        int64_t kr = 1;
        double e2a[10];
        rotate(8, 6, a, b, w, kr, e1b, e2a, enuc, 1.0e10);
    };
    const double o[3] = {0, 0, 0}, c1[3] = {0.3, -0.7, 1.0};
    const double ang = 0.7, cs = std::cos(ang), sn = std::sin(ang);
    const double c2[3] = {cs * c1[0] - sn * c1[1], sn * c1[0] + cs * c1[1], c1[2]};
    double w1[100], w2[100], e1[10], e2[10], n1 = 0, n2 = 0;
    block(c1, o, w1, n1, e1);
    block(c2, o, w2, n2, e2);
    EXPECT_NEAR(n1, n2, 1e-10);
    EXPECT_NEAR(w1[0], w2[0], 1e-12);
    // (ss|ss), and the traces (s s | p.p) and (p.p | p.p) over the molecular p orbitals.
    auto trace = [](const double* w, int row) { return w[row * 10 + 2] + w[row * 10 + 5] + w[row * 10 + 9]; };
    EXPECT_NEAR(trace(w1, 0), trace(w2, 0), 1e-10);
    const double t1 = trace(w1, 2) + trace(w1, 5) + trace(w1, 9), t2 = trace(w2, 2) + trace(w2, 5) + trace(w2, 9);
    EXPECT_NEAR(t1, t2, 1e-10);
    EXPECT_NEAR(e1[2] + e1[5] + e1[9], e2[2] + e2[5] + e2[9], 1e-10);
    // Tilts just inside and just outside the axis limit (direction cosine 0.99999999) see the
    // same integrals to first order in the angle between them.
    auto tilted = [](double t) { return std::array<double, 3>{1.2 * std::sin(t), 0, 1.2 * std::cos(t)}; };
    const auto zin = tilted(1.3e-4), zout = tilted(1.5e-4);
    double wz[100], wt[100], ez[10], et[10], nz = 0, nt = 0;
    block(zin.data(), o, wz, nz, ez);
    block(zout.data(), o, wt, nt, et);
    for (int k = 0; k < 100; ++k) EXPECT_NEAR(wz[k], wt[k], 2e-3) << k;
    EXPECT_NEAR(nz, nt, 1e-9);
}

TEST(SemiPair, NitrogenHydrogenCoreForm) {
    load("MNDO");
    const double n[3] = {0, 0, 0};
    for (double r : {1.0, 0.9}) {
        const double h[3] = {0, 0, r};
        std::vector<double> w(10);
        int64_t kr = 1;
        double e1b[10], e2a[10], enuc = 0;
        rotate(7, 1, n, h, w.data(), kr, e1b, e2a, enuc, 1.0e10);
        const double gam = w[0];
        const double f =
            std::exp(-ALPHA.alp[7] * r) + std::exp(-ALPHA.alp[1] * r) + (r - 1) * std::exp(-ALPHA.alp[7] * r);
        EXPECT_NEAR(enuc, 5 * gam * (1 + f), 1e-10) << r;
    }
}

// Pairs of the later light-metal sets: Z_A Z_B gamma (1 + 2 XFAC exp(-ALPB R)), with neither the
// atoms' own exponentials nor their Gaussian terms, in either order of the atoms; a pair of such an
// element without factors of its own keeps the usual form. Factors as mopac 22.0.6 prints them.
TEST(SemiPair, PairFactorsReplaceTheAtomTerms) {
    struct Case {
        const char* method;
        int za, zb;
        double r, alpb, xfac;  // xfac 0: the usual form
    } cases[] = {
        {"AM1 ", 12, 17, 2.18, 1.875713, 1.195314},
        {"AM1 ", 17, 12, 2.18, 1.875713, 1.195314},
        {"AM1 ", 12, 1, 1.70, 2.174856, 2.832813},
        {"PM3 ", 20, 8, 2.10, 1.934512, 0.480203},
        {"PM3 ", 19, 19, 3.9, 1.532875, 8.250024},
        {"MNDO", 3, 17, 2.02, 1.697747, 1.268099},
        {"MNDO", 1, 3, 1.60, 1.574938, 1.267656},
        {"AM1 ", 12, 30, 2.4, 0, 0},
        {"PM3 ", 12, 17, 2.18, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.za << "-" << c.zb);
        load(c.method);
        const double a[3] = {0, 0, 0}, b[3] = {0, 0, c.r};
        std::vector<double> w(100);
        int64_t kr = 1;
        double e1b[10], e2a[10], enuc = 0;
        rotate(c.za, c.zb, a, b, w.data(), kr, e1b, e2a, enuc, 1.0e10);
        const double e0 = MPCTAB.core[c.za] * MPCTAB.core[c.zb] * w[0];
        double want = 0;
        if (c.xfac != 0) {
            want = e0 * (1 + 2 * c.xfac * std::exp(-c.alpb * c.r));
        } else {
            want = e0 * (1 + std::exp(-ALPHA.alp[c.za] * c.r) + std::exp(-ALPHA.alp[c.zb] * c.r));
            for (int z : {c.za, c.zb})
                for (int k = 0; k < 10; ++k)
                    if (IDEAS.fn1[z][k] != 0)
                        want += MPCTAB.core[c.za] * MPCTAB.core[c.zb] / c.r * IDEAS.fn1[z][k] *
                                std::exp(-IDEAS.fn2[z][k] * std::pow(c.r - IDEAS.fn3[z][k], 2));
        }
        EXPECT_NEAR(enuc, want, 1e-10 * want);
    }
}

TEST(SemiPair, AM1BoronSetsByPartner) {
    load("AM1 ");
    struct Case {
        int partner;
        double k1;
    } cases[] = {{1, 0.412253}, {6, 0.261751}, {9, 0.359244}, {5, 0.182613}, {8, 0.182613}};
    const double a[3] = {0, 0, 0}, b[3] = {0, 0, 1.5};
    for (const Case& c : cases) {
        std::vector<double> w(100);
        int64_t kr = 1;
        double e1b[10], e2a[10], enuc = 0;
        rotate(5, c.partner, a, b, w.data(), kr, e1b, e2a, enuc, 1.0e10);
        EXPECT_EQ(IDEAS.fn1[5][0], c.k1) << c.partner;
    }
}

// H2 with RHF weights: F(1,1) = 0.5 P11 GSS + P22 gamma, F(2,1) = -0.5 P21 gamma, in hartree.
TEST(SemiFock, HydrogenMolecule) {
    load("PM3 ");
    MOLKST.numat = 2;
    MOLKST.nat[1] = MOLKST.nat[2] = 1;
    MOLKST.nfirst[1] = MOLKST.nmidle[1] = MOLKST.nlast[1] = 1;
    MOLKST.nfirst[2] = MOLKST.nmidle[2] = MOLKST.nlast[2] = 2;
    MOLKST.norbs = 2;
    INFOA.num = 2;
    WFNOPT.scftyp = Word8("RHF");
    const double gam = 9.5;
    double p[3] = {0.9, 0.8, 1.1}, f[3];
    const double w[1] = {gam};
    mpcg(f, f, p, nullptr, nullptr, w, -0.5);
    const double ev = 0.03674896327499705, gss = TWOELE.gss[1];
    EXPECT_NEAR(f[0], (0.5 * 0.9 * gss + 1.1 * gam) * ev, 1e-13);
    EXPECT_NEAR(f[1], -0.5 * 0.8 * gam * ev, 1e-13);
    EXPECT_NEAR(f[2], (0.5 * 1.1 * gss + 0.9 * gam) * ev, 1e-13);
    // UHF with half densities gives the RHF matrix in both spins.
    WFNOPT.scftyp = Word8("UHF");
    double pa[3] = {0.45, 0.4, 0.55}, fa[3], fb[3], pt[3];
    mpcg(fa, fb, pt, pa, pa, w, -1.0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(fa[k], f[k], 1e-13);
        EXPECT_NEAR(fb[k], f[k], 1e-13);
        EXPECT_NEAR(pt[k], p[k], 1e-15);
    }
    // A GVB open shell: Coulomb and exchange apart.
    WFNOPT.scftyp = Word8("GVB");
    double j[3], k[3];
    mpcg(j, k, p, nullptr, nullptr, w, 1.0);
    EXPECT_NEAR(j[0] + -0.5 * k[0], f[0], 1e-13);
    EXPECT_NEAR(j[1] - 0.5 * k[1], f[1], 1e-13);
    EXPECT_EQ(j[1], 0.0);
}

TEST(SemiGradient, DihedralAndHelect) {
    const double x[12] = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1};
    double angle = 0, sign = 0;
    dihed(x, 1, 2, 3, 4, angle, sign);
    EXPECT_NEAR(angle, std::acos(1 / std::sqrt(2.0)), 1e-12);
    const double planar[12] = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0};
    dihed(planar, 1, 2, 3, 4, angle, sign);
    EXPECT_NEAR(std::sin(angle), 0.0, 1e-12);
    const double p[3] = {2, 0.5, 1}, h[3] = {-1, -0.25, -0.5}, f[3] = {-0.5, 0.25, 0.1};
    EXPECT_NEAR(helect(2, p, h, f), 0.5 * 2 * (-1.5) + 0.5 * 0.0 + 0.5 * 1 * (-0.4), 1e-14);
}

}  // namespace
}  // namespace korvid
