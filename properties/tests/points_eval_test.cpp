// The evaluators at points on water 6-31G(d) with a closed-shell density in the dictionary file:
// moments against libint2's multipole integrals traced with the density, the density of one
// orbital against the total, the signs of the field and its gradient from a point charge, and
// what is printed for the orders asked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/matrix.h"
#include "input/tests/harness.h"
#include "integrals/prcalc.h"
#include "properties/dma.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "properties/tests/points_fixture.h"

using namespace korvid;
using namespace korvid::points_testing;
using korvid::test::Capture;

namespace {

// The numbers on the printed line that follows the first line holding `label`, from `from` on.
std::vector<double> numbers_after(const std::string& out, const std::string& label, size_t& from) {
    const size_t at = out.find(label, from);
    if (at == std::string::npos) return {};
    const size_t start = out.find('\n', at) + 1;
    const size_t end = out.find('\n', start);
    from = end;
    std::istringstream in(out.substr(start, end - start));
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

class PointEvaluators : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        dir = start_run();
        punch = std::tmpfile();
        set_unit_stream(7, punch);
    }
    void TearDown() override {
        set_unit_stream(7, nullptr);
        std::fclose(punch);
        end_run();
    }
    std::string dir;
    std::FILE* punch = nullptr;
};

TEST_F(PointEvaluators, MomentsAreTracesOfLibintIntegralsPlusTheNuclei) {
    direct_testing::water_631gd();
    const Records r = write_records(5, 11);
    const std::array<double, 3> c{0.3, -0.4, 0.5};
    set_points({c});
    ELPROP.iemom = 3;
    ELPROP.wemom = Word8("POINTS");
    Capture cap;
    elmomc();
    const std::string out = cap.text();

    // Independent integrals about c.
    const testing_shells::Mapped m = testing_shells::map_basis();
    korvid::libint_ref::Engine engine(korvid::libint_ref::Operator::emultipole3, 10, 2, 0);
    engine.set_params(c);
    const int n = r.n;
    std::vector<std::vector<double>> mat(20, std::vector<double>(size_t(n) * n, 0.0));
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            engine.compute(m.shells[s1], m.shells[s2]);
            const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
            for (int k = 0; k < 20; ++k)
                for (int f1 = 0; f1 < n1; ++f1)
                    for (int f2 = 0; f2 < n2; ++f2) {
                        const int g1 = m.shell_first[s1] + f1, g2 = m.shell_first[s2] + f2;
                        mat[k][size_t(m.to_korvid[g1]) * n + m.to_korvid[g2]] =
                            engine.results()[k][f1 * n2 + f2] * m.factor[g1] * m.factor[g2];
                    }
        }
    const Mat psq = uhftest::unpack(r.p, n);
    auto moment = [&](int k, auto nuclear) {
        double v = 0;
        for (size_t e = 0; e < psq.size(); ++e) v -= psq[e] * mat[k][e];
        for (int a = 1; a <= INFOA.nat; ++a) {
            const double d[3] = {INFOA.c[a][0] - c[0], INFOA.c[a][1] - c[1], INFOA.c[a][2] - c[2]};
            v += INFOA.zan[a] * nuclear(d);
        }
        return v;
    };
    // libint2's components: 1, x y z, xx xy xz yy yz zz, xxx xxy xxz xyy xyz xzz yyy yyz yzz zzz.
    const double dip[3] = {moment(1, [](const double* d) { return d[0]; }),
                           moment(2, [](const double* d) { return d[1]; }),
                           moment(3, [](const double* d) { return d[2]; })};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(XYZPRP.dm[k], dip[k] * 2.541766, 1e-10) << k;
    const double sec[6] = {moment(4, [](const double* d) { return d[0] * d[0]; }),
                           moment(7, [](const double* d) { return d[1] * d[1]; }),
                           moment(9, [](const double* d) { return d[2] * d[2]; }),
                           moment(5, [](const double* d) { return d[0] * d[1]; }),
                           moment(6, [](const double* d) { return d[0] * d[2]; }),
                           moment(8, [](const double* d) { return d[1] * d[2]; })};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(XYZPRP.sm[k], sec[k] * 1.345044, 1e-10) << k;
    // Stored order xxx xxy xxz xyy yyy yyz xzz yzz zzz xyz.
    const int lib3[10] = {10, 11, 12, 13, 16, 17, 15, 18, 19, 14};
    const int pw[10][3] = {{3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 3, 0},
                           {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {0, 0, 3}, {1, 1, 1}};
    for (int k = 0; k < 10; ++k) {
        const double want = moment(lib3[k], [&](const double* d) {
            return std::pow(d[0], pw[k][0]) * std::pow(d[1], pw[k][1]) * std::pow(d[2], pw[k][2]);
        });
        EXPECT_NEAR(XYZPRP.tm[k], want * 0.7117668, 1e-10) << k;
    }
    // The traceless forms: Qxx+Qyy+Qzz = 0; Oxxx+Oxyy+Oxzz = 0 and likewise for y and z.
    EXPECT_NEAR(XYZPRP.qm[0] + XYZPRP.qm[1] + XYZPRP.qm[2], 0.0, 1e-12);
    EXPECT_NEAR(XYZPRP.qm[3], 1.5 * XYZPRP.sm[3], 1e-12);
    const auto& o = XYZPRP.om;
    EXPECT_NEAR(o[0] + o[3] + o[6], 0.0, 1e-11);
    EXPECT_NEAR(o[1] + o[4] + o[7], 0.0, 1e-11);
    EXPECT_NEAR(o[2] + o[5] + o[8], 0.0, 1e-11);
    EXPECT_NEAR(o[9], 2.5 * XYZPRP.tm[9], 1e-12);

    // Records 95 to 97 hold the dipole integrals about the point.
    std::vector<double> rec(r.l2);
    for (int k = 0; k < 3; ++k) {
        daread(IOFILE.idaf, IOFILE.dir(), rec.data(), r.l2, 95 + k, 0);
        double worst = 0;
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q)
                worst = std::max(worst, std::fabs(rec[size_t(p) * (p - 1) / 2 + q - 1] - mat[1 + k][size_t(p - 1) * n + q - 1]));
        EXPECT_LT(worst, 1e-11) << k;
    }
    // A neutral molecule: the charge is zero; the point printed with it.
    const size_t line = out.find("                 0.300000   -0.400000    0.500000     ");
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_EQ(out.substr(out.find('\n', line) - 11, 11), "0.00 (A.U.)") << out;
    size_t from = 0;
    const auto printed = numbers_after(out, "/D/  (DEBYE)", from);
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_NEAR(printed[2], XYZPRP.dm[2], 5e-7);
}

// A doubly occupied orbital asked for alone gives half of what it adds to the total density.
TEST_F(PointEvaluators, OneOrbitalGivesHalfItsShareOfTheDensity) {
    direct_testing::water_631gd();
    const Records r = write_records(5, 23);
    const std::vector<std::array<double, 3>> pts = {{0.1, 0.7, -0.3}, {-0.8, -1.1, 0.4}};
    set_points(pts);
    const int n = r.n;
    std::vector<double> d(r.l2), work(784), v(size_t(n) * n);
    std::vector<int32_t> ia(n);
    std::vector<double> total, third;
    for (const auto& c : pts) {
        XYZPRP.c = c;
        prcalc(Word8("ELDEN"), d.data(), work.data(), 1, r.l2, 0);
        double sum = 0, value = 0;
        for (int k = 1; k <= 5; ++k) {
            calcmo(k, d.data(), v.data(), ia.data(), n, value);
            sum += 2 * value;
            if (k == 3) third.push_back(value);
        }
        const double rho = tracep(r.p.data(), d.data(), n);
        EXPECT_NEAR(sum, rho, 1e-12 * rho);
        total.push_back(rho);
    }

    ELPROP.ieden = 1;
    ELPROP.weden = Word8("POINTS");
    for (int morb : {0, 3}) {
        ELPROP.morb = morb;
        Capture cap;
        eldenc();
        const std::vector<double>& want = morb == 0 ? total : third;
        for (size_t i = 0; i < pts.size(); ++i) {
            const std::string line = fformat("(1X,I5,2X,3F10.5,F17.6)", {int(i + 1), pts[i][0], pts[i][1], pts[i][2], want[i]});
            EXPECT_NE(cap.text().find(line + "\n"), std::string::npos) << line << "\n" << cap.text();
        }
    }
}

// The density-based multipoles take the density from the basis values at a point: phi^T P phi
// must be the trace of P with the property integrals' basis products, for the s, sp and
// Cartesian d shells of 6-31G(d), on a nucleus, between the atoms and far out in the tail.
TEST_F(PointEvaluators, BasisValuesGiveTheDensityOfTheProductIntegrals) {
    direct_testing::water_631gd();
    const Records r = write_records(5, 23);
    const int n = r.n;
    std::vector<double> d(r.l2), work(784), phi(n), full(size_t(n) * n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) full[size_t(i - 1) * n + j - 1] = full[size_t(j - 1) * n + i - 1] = r.p[size_t(i) * (i - 1) / 2 + j - 1];
    const double tol = OUTPUT.itol * 2.30258;
    const std::array<double, 3> oxygen = INFOA.c[1];
    const std::vector<std::array<double, 3>> pts = {
        oxygen, {0.1, 0.7, -0.3}, {-0.8, -1.1, 0.4}, {0.0, 0.0, 1.9}, {3.5, -4.0, 2.5}, {7.0, 6.0, -5.5}};
    for (const auto& c : pts) {
        XYZPRP.c = c;
        prcalc(Word8("ELDEN"), d.data(), work.data(), 1, r.l2, 0);
        const double want = tracep(r.p.data(), d.data(), n);
        denmul_basis_values(c[0], c[1], c[2], tol, phi.data());
        double got = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) got += phi[size_t(i)] * full[size_t(i) * n + j] * phi[size_t(j)];
        EXPECT_GT(want, 0.0);
        EXPECT_NEAR(got, want, 1e-12 * want + 1e-18) << c[0] << " " << c[1] << " " << c[2];
    }
}

// One nucleus of charge 2 with a very tight s function: without electrons the field is that of
// the bare charge, E = Z (C - J) / |C - J|**3, and the gradient its derivative (EFGXX = -2Z/d**3
// on the x axis); with two electrons in the tight function the cloud cancels it.
TEST_F(PointEvaluators, APointChargeFixesTheSignsOfFieldAndGradient) {
    testing_shells::build({{2.0, 0.0, 0.0, 0.0}}, {{1, 1, {1.0e7}, {1.0}, {}}});
    const double s = 1, c = 1;
    dawrit(IOFILE.idaf, IOFILE.dir(), &s, 1, 12, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), &c, 1, 15, 0);
    set_points({{1.5, 0.0, 0.0}, {0.0, 0.0, -2.0}, {0.01, 0.0, 0.0}});
    ELPROP.iefld = 2;
    ELPROP.wefld = Word8("POINTS");
    struct Case {
        double p;
        double ex1, exx1, eyy1, ez2, ezz2;
    };
    const Case cases[] = {{0.0, 2 / 2.25, -4 / 3.375, 2 / 3.375, -0.5, -0.5}, {2.0, 0, 0, 0, 0, 0}};
    for (const Case& k : cases) {
        dawrit(IOFILE.idaf, IOFILE.dir(), &k.p, 1, 16, 0);
        Capture cap;
        elfldc();
        const std::string out = cap.text();
        size_t from = 0;
        const auto f1 = numbers_after(out, "/EF/      (A.U.)", from);
        const auto g1 = numbers_after(out, "EFGYZ", from);
        const auto f2 = numbers_after(out, "/EF/      (A.U.)", from);
        const auto g2 = numbers_after(out, "EFGYZ", from);
        ASSERT_EQ(f1.size(), 4u) << out;
        ASSERT_EQ(g2.size(), 6u) << out;
        EXPECT_NEAR(f1[0], k.ex1, 1e-6);
        EXPECT_NEAR(f1[1], 0.0, 1e-6);
        EXPECT_NEAR(g1[0], k.exx1, 1e-6);
        EXPECT_NEAR(g1[1], k.eyy1, 1e-6);
        EXPECT_NEAR(g1[2], k.eyy1, 1e-6);
        EXPECT_NEAR(f2[2], k.ez2, 1e-6);
        EXPECT_NEAR(g2[2], k.ezz2, 1e-6);
        // 0.01 bohr from the nucleus: its term is left out with a warning.
        EXPECT_NE(out.find("\n *** WARNING - ELECTRIC FIELD/GRADIENT AT    0.01000   0.00000   0.00000.  "
                           "CONTRIBUTION FROM NUCLEUS   1 IGNORED\n"),
                  std::string::npos)
            << out;
    }
    // At the nuclei the own term goes without a warning.
    ELPROP.wefld = Word8("NUCLEI");
    Capture cap;
    elfldc();
    EXPECT_NE(cap.text().find("  THE CONTRIBUTION FROM EACH NUCLEUS AT ITS OWN POSITION IS NEGLECTED\n"), std::string::npos);
    EXPECT_EQ(cap.text().find("WARNING"), std::string::npos);
}

// Integral prints never go beyond the order computed; EXETYP=CHECK prints the titles only.
TEST_F(PointEvaluators, PrintsFollowTheOrdersAndTheRunKind) {
    direct_testing::water_631gd();
    write_records(5, 5);
    set_points({{0.2, 0.2, 0.2}});
    auto count = [](const std::string& out, const std::string& what) {
        int k = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++k;
        return k;
    };
    struct Case {
        const char* which;
        int order, intsw, integrals;
    };
    const Case cases[] = {{"ELMOM", 1, 3, 3}, {"ELMOM", 2, -3, 0}, {"ELMOM", 3, -2, 6}, {"ELMOM", 3, 2, 9},
                          {"ELFLD", 1, 2, 3},  {"ELFLD", 2, -2, 6}, {"ELFLD", 2, 1, 3}, {"ELFLD", 1, -2, 0}};
    for (const Case& c : cases) {
        ELPROP = Elprop{};
        ELPROP.wemom = ELPROP.wefld = Word8("POINTS");
        Capture cap;
        if (Word8(c.which) == "ELMOM") {
            ELPROP.iemom = c.order;
            ELPROP.iemint = c.intsw;
            elmomc();
        } else {
            ELPROP.iefld = c.order;
            ELPROP.iefint = c.intsw;
            elfldc();
        }
        EXPECT_EQ(count(cap.text(), " INTEGRALS\n"), c.integrals) << c.which << " " << c.order << " " << c.intsw;
    }
    RUNOPT.exetyp = Word8("CHECK");
    ELPROP = Elprop{};
    ELPROP.ieden = ELPROP.iefld = 1;
    ELPROP.weden = ELPROP.wefld = ELPROP.wemom = Word8("POINTS");
    Capture cap;
    elmomc();
    eldenc();
    elfldc();
    EXPECT_EQ(count(cap.text(), "ELECTROSTATIC MOMENTS"), 1);
    EXPECT_EQ(count(cap.text(), "ELECTRON DENSITY"), 1);
    EXPECT_EQ(count(cap.text(), "ELECTRIC FIELD"), 1);
    EXPECT_EQ(count(cap.text(), "POINT"), 1);  // the density's column heading only
}

using PointEvaluatorsDeathTest = PointEvaluators;

// Orders the evaluators cannot make stop the run.
TEST_F(PointEvaluatorsDeathTest, ImpossibleOrdersStop) {
    direct_testing::water_631gd();
    write_records(5, 5);
    set_points({{0.2, 0.2, 0.2}});
    set_unit_stream(6, stderr);
    ELPROP.wemom = ELPROP.wefld = Word8("POINTS");
    ELPROP.iefld = 3;
    EXPECT_EXIT(elfldc(), ::testing::ExitedWithCode(911 & 255), "ELFLDC: IMPOSSIBLE -IEFLD- VALUE");
    ELPROP.iemom = 4;
    EXPECT_EXIT(elmomc(), ::testing::ExitedWithCode(911 & 255), "ELMOMC: IMPOSSIBLE -IEMOM- VALUE");
    ELPROP.iemom = 2;
    ELPROP.iemint = 4;
    EXPECT_EXIT(elmomc(), ::testing::ExitedWithCode(911 & 255), "ELMOMC: IMPOSSIBLE -IEMINT- VALUE");
    set_unit_stream(6, stdout);
}

}  // namespace
