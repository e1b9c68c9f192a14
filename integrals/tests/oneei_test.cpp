// The one-electron driver end to end (records, printed lines), the one-dimensional kernel and
// the limits the integral codes refuse.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/records/hssctl.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

std::string read_all(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, k);
    return s;
}

class OneeiDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ::setenv("DICTNRY", (dir_ + "/dict").c_str(), 1);
        OUTPUT = Output{};
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        PAR = Par{};
        int64_t words = 0;
        setfm(words);
        openda(0);
        out_ = std::tmpfile();
        set_unit_stream(6, out_);
    }
    void TearDown() override {
        set_unit_stream(6, stdout);
        std::fclose(out_);
        closda("DELETE");
        int64_t hw = 0;
        bigfm(hw);
    }
    testing_util::ScratchDir scratch_{"korvid_oneei_"};
    std::string dir_;
    std::FILE* out_ = nullptr;
};

// Records 11 to 13 hold exactly the matrices of the computing routine; the banner and the closing
// line are printed, and no time line appears when no further term is active.
TEST_F(OneeiDriver, WritesRecordsAndPrintsBannerAndClosingLine) {
    const int n = testing_shells::water_sto3g();
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> h(l2), s(l2), t(l2);
    one_electron_matrices(h.data(), s.data(), t.data(), nullptr, l2);
    const int64_t before = valfm();
    oneei();
    EXPECT_EQ(valfm(), before) << "work block not returned";
    for (auto [rec, ref] : {std::pair{11, &h}, std::pair{12, &s}, std::pair{13, &t}}) {
        std::vector<double> got(l2, -1.0);
        daread(IOFILE.idaf, IOFILE.dir(), got.data(), l2, rec, 0);
        for (int64_t p = 0; p < l2; ++p) EXPECT_EQ(got[p], (*ref)[p]) << "record " << rec << " word " << p;
    }
    EXPECT_EQ(DAIOLN.ifilen[379], 0) << "record 379 is for linear molecules only";
    const std::string text = read_all(out_);
    EXPECT_NE(text.find("\n          ********************\n          1 ELECTRON INTEGRALS\n"
                        "          ********************\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n ...... END OF ONE-ELECTRON INTEGRALS ......\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("TIME TO DO"), std::string::npos) << text;
}

// In the uncontracted mode the contracted Hamiltonian is symmetrised over the shells of the
// contracted basis: the symmetrisation step sees that shell table and the matrix of record 11.
struct SymhSeen {
    int nshell = 0;
    std::vector<double> h;
};
SymhSeen symh_seen;

TEST_F(OneeiDriver, UncontractedModeSymmetrisesOverTheContractedShells) {
    const int n = testing_shells::water_sto3g();
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const int contracted = NSHEL.nshell;
    RELWFN = Relwfn{};
    RELWFN.method = Word8("DK");
    RELWFN.modeqr = 1;
    buncon();
    ASSERT_GT(RELWFN.nbfs, n);
    symh_seen = SymhSeen{};
    ONEEI_STEPS.symh = [](double* h, double*, const int32_t*) {
        symh_seen.nshell = NSHEL.nshell;
        symh_seen.h.assign(h, h + INFOA.num * (INFOA.num + 1) / 2);
    };
    oneei();
    ONEEI_STEPS.symh = nullptr;
    EXPECT_EQ(symh_seen.nshell, contracted);
    EXPECT_EQ(NSHEL.nshell, contracted);
    std::vector<double> r11(l2);
    daread(IOFILE.idaf, IOFILE.dir(), r11.data(), l2, 11, 0);
    EXPECT_EQ(symh_seen.h, r11);
    RELWFN = Relwfn{};
}

TEST_F(OneeiDriver, PrintLevelsSilenceBannerAndClosingLine) {
    struct Case {
        int nprint;
        bool banner, closing;
    };
    for (const Case& c : {Case{-5, false, true}, Case{-2183, false, false}, Case{7, true, true}}) {
        testing_shells::water_sto3g();
        OUTPUT.nprint = c.nprint;
        const long start = std::ftell(out_);
        oneei();
        std::string text = read_all(out_).substr(size_t(start));
        std::fseek(out_, 0, SEEK_END);
        EXPECT_EQ(text.find("1 ELECTRON INTEGRALS") != std::string::npos, c.banner) << c.nprint << text;
        EXPECT_EQ(text.find("END OF ONE-ELECTRON INTEGRALS") != std::string::npos, c.closing) << c.nprint << text;
    }
}

// Lz = x d/dy - y d/dx about the z axis turns p_y of a centre on that axis into p_x and p_x into
// -p_y, so <p_x(A)|Lz|p_y(B)> = S_xx(A,B) and <p_y(A)|Lz|p_x(B)> = -S_xx(A,B); for single
// normalised primitives S_xx = (2 sqrt(ab)/(a+b))^(5/2) exp(-ab R^2/(a+b)).
TEST(ZAngularMomentum, MapsPyOntoPxForCentresOnTheAxis) {
    OUTPUT = Output{};
    const double a = 0.8, b = 0.35, r = 1.7;
    const int n = testing_shells::build({{1, 0, 0, 0}, {1, 0, 0, r}},
                                        {{1, 2, {a}, {1.0}, {}}, {2, 2, {b}, {1.0}, {}}});
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> h(l2), s(l2), t(l2), lz(l2, 99.0);
    one_electron_matrices(h.data(), s.data(), t.data(), lz.data(), l2);
    auto at = [&](int i, int j) { return lz[size_t(i) * (i - 1) / 2 + j - 1]; };  // i >= j, 1-based
    const double sxx = std::pow(2 * std::sqrt(a * b) / (a + b), 2.5) * std::exp(-a * b * r * r / (a + b));
    // Functions: px, py, pz of A are 1-3, of B 4-6.
    EXPECT_NEAR(at(5, 1), -sxx, 1e-14) << "<py(B)|Lz|px(A)>";
    EXPECT_NEAR(at(4, 2), sxx, 1e-14) << "<px(B)|Lz|py(A)>";
    EXPECT_NEAR(at(2, 1), -1.0, 1e-14) << "<py(A)|Lz|px(A)>";
    EXPECT_NEAR(at(5, 4), -1.0, 1e-14) << "<py(B)|Lz|px(B)>";
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(at(i, i), 0.0);
    EXPECT_NEAR(at(6, 3), 0.0, 1e-15);
    EXPECT_NEAR(at(4, 1), 0.0, 1e-15);
}

TEST(DerivativeOrder, FollowsRuntyp) {
    struct Case {
        const char* runtyp;
        int nder;
    };
    for (const Case& c : {Case{"ENERGY", 0}, Case{"HESSIAN", 2}, Case{"GRADIENT", 1}, Case{"OPTIMIZE", 1},
                          Case{"SADPOINT", 1}, Case{"IRC", 1}, Case{"NACME", 1}, Case{"RAMAN", 1},
                          Case{"MD", 1}, Case{"PROP", 0}}) {
        RUNOPT.runtyp = Word8(c.runtyp);
        int nder = -1;
        derchk(nder);
        EXPECT_EQ(nder, c.nder) << c.runtyp;
    }
    // A Hessian being produced sets the order whatever the run type: an analytic one inside a
    // geometry search (HESS=CALC, HSSEND) needs second derivatives, a semi-numerical one gradients.
    for (const Case& c : {Case{"OPTIMIZE", 2}, Case{"HESSIAN", 1}}) {
        RUNOPT.runtyp = Word8(c.runtyp);
        HSSCTL.ihess = c.nder;
        int nder = -1;
        derchk(nder);
        EXPECT_EQ(nder, c.nder) << c.runtyp;
    }
    HSSCTL = Hssctl{};
    RUNOPT = Runopt{};
}

// The one-dimensional kernel integrates polynomials times exp(-x^2) exactly:
// sum_h W_h (T h)^k = T^k Gamma((k+1)/2) for even k, 0 for odd k.
TEST(Stvint, IntegratesMonomialsExactly) {
    const double t = 0.7;
    for (int ni = 1; ni <= 7; ++ni)
        for (int nj = 1; nj <= 9; ++nj) {
            STV = Stv{};
            STV.t = t;
            STV.x0 = 0.3, STV.xi = 0.3, STV.xj = 0.3;  // all powers about one centre
            STV.y0 = 1.0, STV.yi = 1.0, STV.yj = 2.0;  // (y-1)^a (y-2)^b: checked by expansion below
            STV.ni = ni;
            STV.nj = nj;
            stvint();
            const int k = ni + nj - 2;
            const double ref = k % 2 ? 0.0 : std::pow(t, k) * std::tgamma((k + 1) / 2.0);
            EXPECT_NEAR(STV.xint, ref, 1e-13 * std::max(1.0, std::fabs(ref))) << ni << " " << nj;
            // (u)^(ni-1) (u - 1)^(nj-1) expanded binomially.
            double yref = 0;
            for (int j = 0; j <= nj - 1; ++j) {
                const int p = ni - 1 + j;
                const double binom = std::tgamma(nj) / (std::tgamma(j + 1) * std::tgamma(nj - j));
                const double mom = p % 2 ? 0.0 : std::pow(t, p) * std::tgamma((p + 1) / 2.0);
                yref += binom * std::pow(-1.0, nj - 1 - j) * mom;
            }
            EXPECT_NEAR(STV.yint, yref, 1e-12 * std::max(1.0, std::fabs(yref))) << ni << " " << nj;
        }
}

void compute_with_bad_shell(int type, int nprim) {
    set_unit_stream(6, stderr);
    const int n = testing_shells::water_sto3g();
    NSHEL.ktype[2] = type;
    NSHEL.kng[2] = nprim;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> a(l2), b(l2), d(l2);
    one_electron_matrices(a.data(), b.data(), d.data(), nullptr, l2);
}

TEST(IntegralLimitsDeathTest, RefusedWithMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            STV.ni = 8;
            STV.nj = 1;
            stvint();
        },
        testing::ExitedWithCode(911 & 0xff), "STVINT: EXCEEDED LIMITATIONS, WITH NI,NJ=    8    1");
    // A shell of 31 primitives and a shell above i are refused before any integral is formed.
    struct Case {
        int type, nprim;
        const char* message;
    };
    for (const Case& c : {Case{2, 31, "SHELL     2 CANNOT BE USED BY THE INTEGRAL CODES: PRIMITIVE COUNT"},
                          Case{8, 1, "SHELL     2 CANNOT BE USED BY THE INTEGRAL CODES: ANGULAR TYPE"}}) {
        EXPECT_EXIT(compute_with_bad_shell(c.type, c.nprim), testing::ExitedWithCode(911 & 0xff), c.message);
    }
}

}  // namespace
}  // namespace korvid
