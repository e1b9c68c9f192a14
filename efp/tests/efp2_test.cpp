// The second-model fragment integrals and energies.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "efp/efp.h"
#include "efp/efp2.h"
#include "efp/tests/efp_fixture.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "integrals/integrals.h"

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

// Two normalised s primitives R apart: S = (4ab/(a+b)^2)^(3/4) exp(-mu R^2) and T = mu (3 - 2 mu R^2) S
// with mu = ab/(a+b). T is the kinetic energy <a|-1/2 nabla^2|b>: positive near, and of the other
// sign than S once R^2 > 3/(2 mu) (the far pairs of the exchange repulsion).
TEST_F(EfpIntegrals, OverlapAndKineticOfTwoSPrimitivesApart) {
    struct Case {
        double a, b, R;
    };
    for (const Case c : {Case{0.7, 0.7, 0.0}, Case{0.27, 0.16, 1.5}, Case{0.27, 0.16, 4.0}, Case{0.27, 1.01, 5.2},
                         Case{0.27, 0.27, 9.0}}) {
        Basis i, j;
        i.centre(0.3, -0.1, 0.2);
        i.shell('S', 1, {{c.a, ns(c.a), 0}});
        // Along a slanted line, so that all three axes take part.
        const double u[3] = {0.48, 0.6, 0.64};
        j.centre(0.3 + c.R * u[0], -0.1 + c.R * u[1], 0.2 + c.R * u[2]);
        j.shell('S', 1, {{c.b, ns(c.b), 0}});
        const double mu = c.a * c.b / (c.a + c.b);
        const double s_want = std::pow(4 * c.a * c.b / ((c.a + c.b) * (c.a + c.b)), 0.75) * std::exp(-mu * c.R * c.R);
        const double t_want = mu * (3 - 2 * mu * c.R * c.R) * s_want;
        double s = 0, t = 0;
        stint(&s, &t, 1, 1, j.shells(), i.shells());
        EXPECT_NEAR(s, s_want, 1e-13 * std::max(1.0, std::abs(s_want)) + 1e-16) << c.R;
        EXPECT_NEAR(t, t_want, 1e-13 * std::max(1.0, std::abs(t_want)) + 1e-16) << c.R;
        EXPECT_EQ(std::signbit(t), c.R * c.R > 3 / (2 * mu)) << "T changes sign at R^2 = 3/(2 mu); R = " << c.R;
    }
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

// psi4's S and T between a QM basis (s, p, d on one centre) and a fragment basis (s, p, d on
// another), tests/decks/efp2_sandt.txt: sandt gives them with korvid's component factors (the d
// components other than xx, yy, zz carry sqrt(3) more than psi4's), and with NORMF = NORMP = 1 with
// none.
TEST_F(EfpIntegrals, SandtEqualsPsi4BetweenTheTwoBases) {
    std::ifstream in(std::string(KORVID_SOURCE_DIR) + "/tests/decks/efp2_sandt.txt");
    ASSERT_TRUE(in.good());
    struct Shell {
        int centre, am;
        std::vector<std::pair<double, double>> prims;
    };
    std::vector<Shell> shells;
    std::vector<std::vector<double>> ps(20, std::vector<double>(20)), pt = ps;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string key;
        w >> key;
        if (key == "shell") {
            Shell sh;
            int n;
            w >> sh.centre >> sh.am >> n;
            for (int k = 0; k < n; ++k) {
                double e, c;
                w >> e >> c;
                sh.prims.push_back({e, c});
            }
            shells.push_back(sh);
        } else if (key == "st") {
            int i, j;
            w >> i >> j;
            w >> ps[i][j] >> pt[i][j];
        }
    }
    ASSERT_EQ(shells.size(), 6u);
    // QM side: NSHEL and INFOA with the first centre's shells.
    NSHEL = Nshel{};
    INFOA = Infoa{};
    INFOA.nat = 1;
    INFOA.num = 10;
    INFOA.c[1] = {0.1, -0.2, 0.3};
    Basis frag;
    frag.centre(1.3, 0.6, -0.4);
    int nprim = 0, nbf = 0;
    for (const Shell& sh : shells) {
        if (sh.centre == 2) {
            std::vector<std::array<double, 3>> p;
            for (auto [e, c] : sh.prims) p.push_back({e, c, 0});
            frag.shell("SPD"[sh.am], 1, p);
            continue;
        }
        const int k = ++NSHEL.nshell;
        NSHEL.kstart[k] = nprim + 1;
        NSHEL.katom[k] = 1;
        NSHEL.ktype[k] = sh.am + 1;
        NSHEL.kng[k] = int(sh.prims.size());
        NSHEL.kloc[k] = nbf + 1;
        NSHEL.kmin[k] = sh.am == 0 ? 1 : sh.am == 1 ? 2 : 5;
        NSHEL.kmax[k] = sh.am == 0 ? 1 : sh.am == 1 ? 4 : 10;
        nbf += NSHEL.kmax[k] - NSHEL.kmin[k] + 1;
        for (auto [e, c] : sh.prims) {
            ++nprim;
            NSHEL.ex[nprim] = e;
            (sh.am == 0 ? NSHEL.cs : sh.am == 1 ? NSHEL.cp : NSHEL.cd)[nprim] = c;
        }
    }
    // psi4's Cartesian d order xx xy xz yy yz zz against xx yy zz xy xz yz.
    const int dmap[6] = {0, 3, 5, 1, 2, 4};
    auto psi_index = [&](int f) { return f < 4 ? f : 4 + dmap[f - 4]; };
    for (int norm = 0; norm < 2; ++norm) {
        OUTPUT.normf = OUTPUT.normp = norm;
        std::vector<double> s(10 * 12, -1.0), t(s.size(), -1.0);
        sandt(1, s.data(), t.data(), 12, 10, frag.shells());
        for (int mu = 0; mu < 10; ++mu)
            for (int nu = 0; nu < 10; ++nu) {
                // Functions 0..9 are components 1..10 (s, p, d).
                const double f = norm == 1 ? 1.0 : component_norm(mu + 1) * component_norm(nu + 1);
                const int a = psi_index(mu), b = 10 + psi_index(nu);
                EXPECT_NEAR(s[mu + 10 * nu], f * ps[a][b], 1e-12) << norm << " " << mu << " " << nu;
                EXPECT_NEAR(t[mu + 10 * nu], f * pt[a][b], 1e-12) << norm << " " << mu << " " << nu;
            }
        EXPECT_EQ(s[10 * 11], 0.0) << "columns past the fragment basis are cleared";
    }
}

// Two second-model waters read from the hand-made potential, for the pair rule of the exchange
// repulsion.
class EfpPairRule : public efp_test::EfpFixture {
  protected:
    void SetUp() override {
        EfpFixture::SetUp();
        INFOA = Infoa{};
        NSHEL = Nshel{};
        group_ = read_group("efp2_water.grp");
    }
    static std::string read_group(const char* file) {
        std::ifstream in(std::string(KORVID_SOURCE_DIR) + "/tests/decks/" + file);
        std::stringstream g;
        g << in.rdbuf();
        return g.str();
    }
    // Places the water at the origin and its copy at t, in that $EFRAG order or the other.
    void place(const std::array<double, 3>& t, const std::string& name, const std::string& group, bool swap) {
        const double own[3][3] = {{0.0, 0.0, -0.1294}, {1.4305, 0.0, 1.0267}, {-1.4305, 0.0, 1.0267}};
        const char* names[3] = {"O1", "H2", "H3"};
        std::string deck = " $EFRAG\nCOORD=CART\n";
        char buf[256];
        for (int k = 0; k < 2; ++k) {
            const int f = swap ? 1 - k : k;
            deck += "FRAGNAME=" + name + "\n";
            for (int a = 0; a < 3; ++a) {
                std::snprintf(buf, sizeof buf, " %s %.16f %.16f %.16f\n", names[a],
                              (own[a][0] + f * t[0]) / 1.8897259877218677, (own[a][1] + f * t[1]) / 1.8897259877218677,
                              (own[a][2] + f * t[2]) / 1.8897259877218677);
                deck += buf;
            }
        }
        deck += " $END\n" + group;
        fresh_dictionary();
        reset_card_reader();
        bind_card_text(5, deck);
        opncrd(5, -6);
        int32_t present = -1;
        efinp(1, present);  // $EFRAG in angstrom, as a deck in angstrom has it
        EXPECT_EQ(present, 1);
        efcm();
    }
    // Exchange repulsion of the water at its own place and its copy moved by t (bohr); with
    // cm, the second centre of mass is set to the first plus cm exactly (the pair rule decides on
    // the centres).
    double energy(const std::array<double, 3>& t, const Efppbc& pbc, const std::array<double, 3>* cm = nullptr) {
        place(t, "WATEF2", group_, false);
        if (cm)
            for (int x = 0; x < 3; ++x) FGRAD.efcent[2][x] = FGRAD.efcent[1][x] + (*cm)[x];
        EFPPBC = pbc;
        // Everything the pair moves is back in place, to the bit.
        const auto centres = EFPBAS.ao_center_xyz;
        const auto centroids = PAULMO.lmo_centroid;
        const auto cms = FGRAD.efcent;
        const double e = efp_exrep_energy();
        EXPECT_TRUE(centres == EFPBAS.ao_center_xyz);
        EXPECT_TRUE(centroids == PAULMO.lmo_centroid);
        EXPECT_TRUE(cms == FGRAD.efcent);
        return e;
    }
    std::string group_;
};

TEST_F(EfpPairRule, ImagesCutOffsAndSwitchingOfTheExchangeRepulsion) {
    const Efppbc none;
    const std::array<double, 3> t0 = {0.3, 5.2, 0.4};
    const double e0 = energy(t0, none);
    EXPECT_NEAR(e0, -0.001290593025, 1e-11) << "the psi4 recomputation of efp2_water_gen.py";
    const double r = std::sqrt(t0[0] * t0[0] + t0[1] * t0[1] + t0[2] * t0[2]);
    auto with = [&](auto set) {
        Efppbc p;
        set(p);
        return p;
    };
    struct Case {
        const char* what;
        std::array<double, 3> t;
        Efppbc pbc;
        const std::array<double, 3>* cm;
        double want;
    };
    const std::array<double, 3> half = {0, 0, 5};
    const double x = (r * r - (r - 0.5) * (r - 0.5)) / ((r + 0.5) * (r + 0.5) - (r - 0.5) * (r - 0.5));
    const Case cases[] = {
        // Box 10 bohr along z, centres 9 apart: the partner's image 1 bohr the other side.
        {"image", {0, 0, 9}, with([](Efppbc& p) { p.box_z = 10; }), nullptr, energy({0, 0, -1}, none)},
        // Centres at d/L = -0.5: halves round away from zero, the shift is -L and the partner (8
        // bohr away) comes to -2; rounded towards zero it would stay where it adds nothing.
        {"half", {0, 0, 8}, with([](Efppbc& p) { p.box_z = 10; }), &half, energy({0, 0, -2}, none)},
        {"rcut", t0, with([&](Efppbc& p) { p.rcut_sq = r * r * 0.99; }), nullptr, 0.0},
        {"zcut", t0, with([](Efppbc& p) { p.cut_z = 0.39; }), nullptr, 0.0},
        {"at rcut", t0, with([&](Efppbc& p) { p.rcut_sq = r * r * 1.0000001; }), nullptr, e0},
        {"iswf 1", t0, with([&](Efppbc& p) { p.swr1 = r - 0.5, p.swr2 = r + 0.5, p.iswf = 1; }), nullptr,
         e0 * (1 - 10 * x * x * x + 15 * x * x * x * x - 6 * x * x * x * x * x)},
        {"iswf 2", t0, with([&](Efppbc& p) { p.swr1 = r - 0.5, p.swr2 = r + 0.5, p.iswf = 2; }), nullptr,
         e0 * 0.5 * (1 + std::cos(M_PI * 0.5))},
        {"at swr1", t0, with([&](Efppbc& p) { p.swr1 = r * 1.0000001, p.swr2 = r + 1, p.iswf = 1; }), nullptr, e0},
        {"at swr2", t0, with([&](Efppbc& p) { p.swr1 = r - 1, p.swr2 = r * 1.0000001, p.iswf = 2; }), nullptr, 0.0},
    };
    for (const Case& c : cases) {
        const double e = energy(c.t, c.pbc, c.cm);
        EXPECT_NEAR(e, c.want, 1e-13 + 1e-9 * std::fabs(c.want)) << c.what;
    }
    EXPECT_LT(std::fabs(energy({0, 0, 8}, none)), 1e-3 * std::fabs(energy({0, 0, -2}, none)))
        << "the half case tells the direction of the shift";
}

// Charge transfer of the translated pair in both $EFRAG orders: the directions change places and
// the sum stays; each direction is the psi4 recomputation of efp2_water_gen.py.
TEST_F(EfpPairRule, ExchangingTheFragmentsExchangesTheDirections) {
    const std::string g = read_group("efp2_water_mult.grp");
    std::vector<EfpCtTerm> ab, ba;
    place({0.3, 5.2, 0.4}, "WATEFM", g, false);
    const double e1 = efp_chgtrn_energy(&ab);
    place({0.3, 5.2, 0.4}, "WATEFM", g, true);
    const double e2 = efp_chgtrn_energy(&ba);
    ASSERT_EQ(ab.size(), 1u);
    ASSERT_EQ(ba.size(), 1u);
    EXPECT_NEAR(ab[0].eab, 0.000113446077, 2e-12);
    EXPECT_NEAR(ab[0].eba, 0.000032759611, 2e-12);
    EXPECT_NEAR(ba[0].eab, ab[0].eba, 1e-14);
    EXPECT_NEAR(ba[0].eba, ab[0].eab, 1e-14);
    EXPECT_NEAR(e1, 0.000146205687, 2e-12);
    EXPECT_NEAR(e2, e1, 1e-14);
}

// With polarisable points the QM LMO Fock matrix takes record 14 less the polarisation operator
// (80), plus record 87, less the fragments' electrostatic operator (89); without, 14 - 89.
TEST_F(EfpPairRule, LmoFockOfTheQmRegionCombinesItsRecords) {
    const int64_t l2 = 6;
    const double r14[6] = {1, 2, 3, 4, 5, 6}, r80[6] = {0.5, 0.1, 0, 0.2, 0, 0.3}, r87[6] = {0, 1, 0, 2, 0, 3},
                 r89[6] = {0.25, 0, 0.5, 0, 0.75, 0};
    dawrit(IOFILE.idaf, IOFILE.dir(), r14, l2, 14, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), r80, l2, 80, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), r87, l2, 87, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), r89, l2, 89, 0);
    double f[6];
    FRGINF = Frginf{};
    FRGINF.has_polarizability = 1;
    FRGINF.total_pol_pts = 3;
    efp_qm_lmo_fock_ao(f, l2);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(f[k], r14[k] - r80[k] + r87[k] - r89[k]) << k;
    FRGINF.has_polarizability = 0;
    FRGINF.total_pol_pts = 0;
    efp_qm_lmo_fock_ao(f, l2);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(f[k], r14[k] - r89[k]) << k;
}

}  // namespace
}  // namespace korvid
