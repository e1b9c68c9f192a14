// The second-model fragment integrals and energies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "efp/efp2.h"

namespace korvid {
namespace {

// An L primitive gives its s coefficient to the s slot and its p coefficient to the p slots; every
// slot of a range holds one value and each call overwrites the whole table.
TEST(EfpSetcon, FillsEachRangeWithItsCoefficient) {
    const double cs[3] = {0, 0.7, -0.2}, cp[3] = {0, 0.3, 0.5}, cd[3] = {0, 1.1, 1.2}, cf[3] = {0, 2.1, 2.2},
                 cg[3] = {0, 3.1, 3.2};
    double t[35];
    std::fill(t, t + 35, 99.0);
    setcon(t, 1, cs, cp, cd, cf, cg);
    EXPECT_EQ(t[0], 0.7);
    for (int c = 1; c < 4; ++c) EXPECT_EQ(t[c], 0.3);
    for (int c = 4; c < 10; ++c) EXPECT_EQ(t[c], 1.1);
    for (int c = 10; c < 20; ++c) EXPECT_EQ(t[c], 2.1);
    for (int c = 20; c < 35; ++c) EXPECT_EQ(t[c], 3.1);
    setcon(t, 2, cs, cp, cd, cf, cg);
    EXPECT_EQ(t[0], -0.2);
    EXPECT_EQ(t[3], 0.5);
    EXPECT_EQ(t[34], 3.2);
}

// A small basis held in arrays indexed from 1, as the shell tables are.
struct Basis {
    std::vector<double> ex{0}, cs{0}, cp{0}, cd{0}, cf{0}, cg{0};
    std::vector<int32_t> kstart{0}, katom{0}, ktype{0}, kng{0}, kloc{0}, kmin{0}, kmax{0};
    std::vector<double> xyz;
    int nbf = 0;
    void centre(double x, double y, double z) { xyz.insert(xyz.end(), {x, y, z}); }
    // One shell of kind 'S', 'P', 'L', 'D' on centre `atom` (from 1) with primitives (exponent, c, cp).
    void shell(char kind, int atom, std::vector<std::array<double, 3>> prims) {
        const int type = kind == 'S' ? 1 : kind == 'D' ? 3 : 2;
        const int first = kind == 'S' || kind == 'L' ? 1 : kind == 'P' ? 2 : 5;
        const int last = kind == 'S' ? 1 : kind == 'D' ? 10 : 4;
        kstart.push_back(int32_t(ex.size()));
        katom.push_back(atom);
        ktype.push_back(type);
        kng.push_back(int32_t(prims.size()));
        kloc.push_back(nbf + 1);
        kmin.push_back(first);
        kmax.push_back(last);
        nbf += last - first + 1;
        for (const auto& p : prims) {
            ex.push_back(p[0]);
            cs.push_back(kind == 'S' || kind == 'L' ? p[1] : 0.0);
            cp.push_back(kind == 'P' ? p[1] : kind == 'L' ? p[2] : 0.0);
            cd.push_back(kind == 'D' ? p[1] : 0.0);
            cf.push_back(0.0);
            cg.push_back(0.0);
        }
    }
    EfpShells shells() const {
        EfpShells s;
        s.nshell = int32_t(kstart.size()) - 1;
        s.ex = ex.data(), s.cs = cs.data(), s.cp = cp.data(), s.cd = cd.data(), s.cf = cf.data(), s.cg = cg.data();
        s.kstart = kstart.data(), s.katom = katom.data(), s.ktype = ktype.data(), s.kng = kng.data();
        s.kloc = kloc.data(), s.kmin = kmin.data(), s.kmax = kmax.data();
        s.xyz = xyz.data();
        return s;
    }
};

// Normalised primitive coefficients of an s and a p Gaussian.
double ns(double a) { return std::pow(2 * a / M_PI, 0.75); }
double np(double a) { return std::pow(2 * a / M_PI, 0.75) * 2 * std::sqrt(a); }

class EfpIntegrals : public ::testing::Test {
  protected:
    void SetUp() override {
        OUTPUT.itol = 20;
        OUTPUT.normf = OUTPUT.normp = 0;
        FRGINF = Frginf{};
        EFMULT = Efmult{};
    }
    // One point charge q at r, on fragment 1 (a second fragment has none).
    void one_charge(double q, const std::array<double, 3>& r) {
        FRGINF.nfrag = 2;
        FRGINF.n_mult_pts[1] = 1;
        FRGINF.total_mult_pts = 1;
        FRGINF.first_mult_pt[1] = 1;
        FRGINF.first_mult_pt[2] = 2;
        EFMULT.mult_xyz[1] = r;
        EFMULT.mult_charge[1] = {q, 0.0};
    }
};

// One s primitive pair, normalised and on one point: the potential of a charge q at distance R is
// -q erf(sqrt(2 a) R) / R (a the shared exponent: the product density has exponent 2a).
TEST_F(EfpIntegrals, ChargePotentialOfAnSPairIsTheErrorFunction) {
    for (double R : {0.0, 0.7, 2.5}) {
        Basis b;
        b.centre(0.1, -0.2, 0.3);
        const double a = 0.9;
        b.shell('S', 1, {{a, ns(a), 0}});
        one_charge(-0.7, {0.1 + R, -0.2, 0.3});
        double v = 0;
        int32_t flags[1];
        efcef(&v, 0, 1, 1, b.shells(), b.shells(), flags);
        const double want = R == 0 ? 0.7 * 2 * std::sqrt(2 * a / M_PI) : 0.7 * std::erf(std::sqrt(2 * a) * R) / R;
        EXPECT_NEAR(v, want, 1e-12) << R;
    }
}

// A basis of an L, a p and a d shell on two centres.
Basis mixed_basis() {
    Basis b;
    b.centre(0.1, -0.2, 0.3);
    b.centre(1.2, 0.4, -0.5);
    b.shell('L', 1, {{1.3, 0.4 * ns(1.3), 0.5 * np(1.3)}, {0.35, 0.7 * ns(0.35), 0.6 * np(0.35)}});
    b.shell('P', 2, {{0.8, np(0.8), 0}});
    b.shell('D', 2, {{0.9, np(0.9) * 2 * std::sqrt(0.9) / std::sqrt(3.0), 0}});
    return b;
}

// One basis against itself: S and T symmetric; a normalised s primitive has 1 on the diagonal, a
// normalised d primitive too (every component, with its factor); T = 3 beta / 2 for one s pair.
TEST_F(EfpIntegrals, OverlapAndKineticOfOneBasisWithItself) {
    const Basis b = mixed_basis();
    const int n = b.nbf, ld = n + 2;
    std::vector<double> s(ld * (n + 1), -1.0), t(s.size(), -1.0);
    stint(s.data(), t.data(), n + 1, ld, b.shells(), b.shells());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            EXPECT_NEAR(s[i + ld * j], s[j + ld * i], 1e-14) << i << " " << j;
            EXPECT_NEAR(t[i + ld * j], t[j + ld * i], 1e-13) << i << " " << j;
        }
    for (int i = 7; i < 13; ++i) EXPECT_NEAR(s[i + ld * i], 1.0, 1e-13) << "d component " << i;
    for (int i = 4; i < 7; ++i) EXPECT_NEAR(s[i + ld * i], 1.0, 1e-13) << "p component " << i;
    // Rows past the basis stay cleared.
    EXPECT_EQ(s[n + ld * 0], 0.0);
    EXPECT_EQ(t[n + 1 + ld * n], 0.0);

    Basis one;
    one.centre(0.0, 0.0, 0.0);
    one.shell('S', 1, {{0.7, ns(0.7), 0}});
    double s1 = 0, t1 = 0;
    stint(&s1, &t1, 1, 1, one.shells(), one.shells());
    EXPECT_NEAR(s1, 1.0, 1e-14);
    EXPECT_NEAR(t1, 1.5 * 0.7 * s1, 1e-14);
}

// An L shell pairs its s component with the s coefficients and its p components with the p ones:
// scaling the p coefficients scales only the p rows.
TEST_F(EfpIntegrals, LShellTakesItsOwnCoefficientsForEachPart) {
    Basis a = mixed_basis(), b = mixed_basis();
    for (size_t k = 1; k <= 2; ++k) b.cp[k] *= 2;
    const int n = a.nbf;
    std::vector<double> sa(n * n), ta(n * n), sb(n * n), tb(n * n);
    stint(sa.data(), ta.data(), n, n, a.shells(), a.shells());
    stint(sb.data(), tb.data(), n, n, a.shells(), b.shells());
    for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(sb[0 + n * j], sa[0 + n * j], 1e-14);
        for (int i = 1; i < 4; ++i) EXPECT_NEAR(sb[i + n * j], 2 * sa[i + n * j], 1e-14);
    }
}

class EfpPotential : public EfpIntegrals {
  protected:
    void SetUp() override {
        EfpIntegrals::SetUp();
        FRGINF.nfrag = 2;
        FRGINF.n_mult_pts[1] = 2;
        FRGINF.n_mult_pts[2] = 1;
        FRGINF.total_mult_pts = 3;
        FRGINF.first_mult_pt[1] = 1;
        FRGINF.first_mult_pt[2] = 3;
        const std::array<double, 3> r[3] = {{0.5, 1.5, -0.7}, {-1.1, 0.2, 0.9}, {2.0, -1.0, 1.4}};
        for (int p = 1; p <= 3; ++p) {
            EFMULT.mult_xyz[p] = r[p - 1];
            EFMULT.mult_charge[p] = {-0.3 * p, 0.2};
            EFMULT.mult_dipole[p] = {0.1 * p, -0.2, 0.15};
            EFMULT.mult_quad[p] = {0.3, -0.1 * p, 0.2, 0.05, -0.07, 0.11};
        }
    }
    std::vector<double> potential(int sel, const Basis& b) {
        const int n = b.nbf;
        std::vector<double> v(n * n, 0.0), quad(18);
        int32_t flags[3];
        efcef(v.data(), sel, n, n, b.shells(), b.shells(), flags);
        efdef(v.data(), sel, n, n, b.shells(), b.shells(), flags);
        efqef(v.data(), sel, n, n, b.shells(), b.shells(), flags, quad.data());
        return v;
    }
};

// The points of fragment 1 plus those of every fragment but 1 are all points; the matrix over one
// basis is symmetric.
TEST_F(EfpPotential, SelectionsAddUpAndTheMatrixIsSymmetric) {
    const Basis b = mixed_basis();
    const int n = b.nbf;
    const auto v1 = potential(1, b), v2 = potential(-1, b), v0 = potential(0, b);
    double big = 0;
    for (int k = 0; k < n * n; ++k) {
        EXPECT_NEAR(v1[k] + v2[k], v0[k], 1e-13) << k;
        big = std::max(big, std::fabs(v0[k]));
    }
    EXPECT_GT(big, 0.05);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) EXPECT_NEAR(v0[i + n * j], v0[j + n * i], 1e-13) << i << " " << j;
}

// A second moment proportional to the unit matrix has no traceless part: it adds nothing; nor do
// zero dipoles. The charge member overwrites, the others add.
TEST_F(EfpPotential, IsotropicMomentAndZeroDipoleAddNothing) {
    const Basis b = mixed_basis();
    const int n = b.nbf;
    for (int p = 1; p <= 3; ++p) {
        EFMULT.mult_quad[p] = {0.4, 0.4, 0.4, 0, 0, 0};
        EFMULT.mult_dipole[p] = {0, 0, 0};
    }
    std::vector<double> v(n * n, 7.0), w(n * n, 0.0), quad(18);
    int32_t flags[3];
    efcef(v.data(), 0, n, n, b.shells(), b.shells(), flags);
    w = v;
    efdef(v.data(), 0, n, n, b.shells(), b.shells(), flags);
    efqef(v.data(), 0, n, n, b.shells(), b.shells(), flags, quad.data());
    for (int k = 0; k < n * n; ++k) EXPECT_NEAR(v[k], w[k], 1e-15) << k;
    EXPECT_NE(w[0], 7.0);
}

// With S = T = 0 every term of either direction is 2 c^2 / (e_i - T_nn); a denominator that is
// not positive is reported, not divided by.
TEST(EfpEchtr, ReducesWithoutOverlapAndReportsABadDenominator) {
    const int k = 3, nocc = 1, nvir = 2;
    std::vector<double> z(k * k, 0.0), ta(k * k, 0.0), tb(k * k, 0.0), c(k * k, 0.0), e(k * k, 0.0);
    ta[1 + k * 1] = 0.8, ta[2 + k * 2] = 1.3;
    tb[1 + k * 1] = 0.6, tb[2 + k * 2] = 1.1;
    c[0 + k * 1] = 0.02, c[0 + k * 2] = -0.03;
    e[1 + k * 0] = 0.04, e[2 + k * 0] = 0.01;
    const double ea[1] = {-0.5}, eb[1] = {-0.45};
    double eab = 0, eba = 0;
    EchtrFault fault;
    echtr(z.data(), z.data(), ta.data(), tb.data(), c.data(), e.data(), z.data(), z.data(), ea, eb, eab, eba, nocc,
          nvir, nocc, nvir, k, &fault);
    EXPECT_FALSE(fault.bad);
    EXPECT_NEAR(eab, 2 * 0.02 * 0.02 / (-0.5 - 0.6) + 2 * 0.03 * 0.03 / (-0.5 - 1.1), 1e-16);
    EXPECT_NEAR(eba, 2 * 0.04 * 0.04 / (-0.45 - 0.8) + 2 * 0.01 * 0.01 / (-0.45 - 1.3), 1e-16);
    // An occupied energy above an acceptor's kinetic energy.
    const double high[1] = {0.7};
    echtr(z.data(), z.data(), ta.data(), tb.data(), c.data(), e.data(), z.data(), z.data(), high, eb, eab, eba, nocc,
          nvir, nocc, nvir, k, &fault);
    EXPECT_TRUE(fault.bad);
    EXPECT_EQ(fault.direction, 1);
    EXPECT_EQ(fault.vir, 2);
    EXPECT_NEAR(fault.energy_gap, 0.6 - 0.7, 1e-15);
    EXPECT_EQ(eab, 0.0);
    // Orbitals whose overlaps fill the virtual's norm.
    std::vector<double> s(k * k, 0.0);
    s[0 + k * 1] = 0.8, s[1 + k * 1] = 0.6;
    fault = EchtrFault{};
    echtr(s.data(), z.data(), ta.data(), tb.data(), c.data(), e.data(), z.data(), z.data(), ea, eb, eab, eba, nocc,
          nvir, nocc, nvir, k, &fault);
    EXPECT_TRUE(fault.bad);
    EXPECT_NEAR(fault.overlap_term, 0.0, 1e-15);
}

// The four occupation cases of a doublet (5 orbitals, the last singly occupied) and a closed
// shell (4 orbitals).
TEST(EfpMulcal, CasesOfADoubletBesideAClosedShell) {
    PAULMO.n_lmo[1] = 5, PAULMO.n_lmo[2] = 4;
    EFPIO.frag_mult[1] = 2, EFPIO.frag_mult[2] = 1;
    struct Case {
        int icase, w, nocc, a, b, e, f;
    };
    const Case want[4] = {{1, 2, 2, 1, 4, 1, 4}, {2, 1, 2, 1, 4, 5, 4}, {3, 1, 2, 5, 5, 1, 4}, {4, 1, 1, 5, 5, 5, 4}};
    for (const Case& c : want) {
        int nsj, nsi, w, nocc, a, b, e, f;
        mulcal(1, 2, c.icase, nsj, nsi, w, nocc, a, b, e, f);
        EXPECT_EQ(nsi, 1);
        EXPECT_EQ(nsj, 0);
        EXPECT_EQ(w, c.w) << c.icase;
        EXPECT_EQ(nocc, c.nocc) << c.icase;
        EXPECT_EQ(a, c.a) << c.icase;
        EXPECT_EQ(b, c.b) << c.icase;
        EXPECT_EQ(e, c.e) << c.icase;
        EXPECT_EQ(f, c.f) << c.icase;
    }
}

}  // namespace
}  // namespace korvid
