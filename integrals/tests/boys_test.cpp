// The Boys-function tables: the evaluation rule on the committed ERICFMT against extended
// precision and libint2's Boys engine, the generator's pieces, the reader's refusals, and the
// start-up's constants.
#include "integrals/boys.h"

#include <gtest/gtest.h>
#include <libint2/boys.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/molecule.h"
#include "integrals/genr70.h"
#include "integrals/genr70_ctx.h"
#include "integrals/rys2e.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

// The largest relative error of the table's rule over both branches (see the report of the
// committed table): F_16 and the exp(-T) table near 7e-13 feed the recursions.
constexpr double kTableBound = 1.5e-12;

std::string committed_table() {
    std::ifstream in(KORVID_ERICFMT_PATH);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void load_committed() {
    if (fmt_loaded()) return;
    ::setenv("ERICFMT", KORVID_ERICFMT_PATH, 1);
    std::FILE* sink = std::tmpfile();
    set_unit_stream(6, sink);
    eripre();
    set_unit_stream(6, stdout);
}

double rel(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

// eripre: strides from the largest shell, DFACT up to the highest order, screening constants from
// the cut-off, coefficient maxima; the banner only on the first call.
TEST(Eripre, ConstantsPerBasisAndBannerOnce) {
    ::setenv("ERICFMT", KORVID_ERICFMT_PATH, 1);
    std::FILE* out = std::tmpfile();
    set_unit_stream(6, out);
    const bool first = !fmt_loaded();
    testing_shells::water_sto3g();
    SHLT.cutoff = 1e-9;
    eripre();
    EXPECT_EQ(ERIDAT.len, (std::array<int32_t, 4>{1, 4, 16, 64}));
    EXPECT_EQ(FMTTBL.nfit, 4);
    EXPECT_EQ(FMTTBL.dfact[4], 105.0);
    EXPECT_DOUBLE_EQ(INTAC2.v[0], 1e-11);
    EXPECT_DOUBLE_EQ(INTAC2.v[1], 1e-13);
    EXPECT_EQ(INTAC2.v[2], 57.5645);
    EXPECT_EQ(FMTTBL.recodd[15], 1.0 / 31);
    // Primitive 5 is the second of the L shell: its larger coefficient.
    EXPECT_EQ(MAXC.prim[5], std::max(std::fabs(NSHEL.cs[5]), std::fabs(NSHEL.cp[5])));
    testing_shells::build({{6, 0, 0, 0}}, {{1, 5, {1.1}, {1.0}, {}}});
    eripre();
    EXPECT_EQ(ERIDAT.len, (std::array<int32_t, 4>{1, 15, 225, 3375}));
    EXPECT_DOUBLE_EQ(FMTTBL.dfact[16], 191898783962510625.0);
    testing_shells::build({{6, 0, 0, 0}}, {{1, 6, {1.1}, {1.0}, {}}});
    eripre();
    EXPECT_EQ(ERIDAT.len[1], 21);
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out)) text += buf;
    set_unit_stream(6, stdout);
    size_t n = 0;
    for (size_t p = text.find("AO INTEGRAL TECHNOLOGY"); p != std::string::npos;
         p = text.find("AO INTEGRAL TECHNOLOGY", p + 1))
        ++n;
    EXPECT_EQ(n, first ? 1u : 0u);
}

// F_0 .. F_m for every top order the kernels use, at 10^5 random T in [0, 60] and at the edges of
// the branches and of the points: against extended precision, and libint2 as a second opinion.
TEST(BoysTable, RuleMatchesReferenceOnBothBranches) {
    load_committed();
    const double tmax = FMTTBL.tmax;
    std::vector<double> ts = {0.0, tmax, std::nextafter(tmax, 1e9), tmax + 1e-9, 1e-300, 60.0};
    for (int b = 0; b < FMT_BLOCKS; ++b)
        for (double x : {0.5, 1.5, 100.5, 223.5})
            if (x / FMTTBL.finc[b] <= tmax) ts.push_back(x / FMTTBL.finc[b]);
    std::mt19937_64 rng(27);
    std::uniform_real_distribution<double> u(0.0, 60.0);
    for (int i = 0; i < 100000; ++i) ts.push_back(u(rng));
    const auto libint = libint2::FmEval_Chebyshev7<double>::instance(16);
    double worst = 0, worst_t = 0;
    int worst_m = 0;
    for (int top : {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16}) {
        for (double t : ts) {
            double f[17], ref[17], li[17];
            fmt_values(t, top, f);
            boys_reference(t, top, ref);
            libint->eval(li, t, top);
            for (int m = 0; m <= top; ++m) {
                const double e = rel(f[m], ref[m]);
                if (e > worst) worst = e, worst_t = t, worst_m = m;
                ASSERT_LT(rel(ref[m], li[m]), 1e-13) << "reference and libint2 disagree, T " << t << " m " << m;
                ASSERT_LT(e, kTableBound) << "T " << t << " top " << top << " m " << m;
            }
        }
    }
    std::printf("largest relative error of the table rule: %.2e (F_%d at T = %.6f)\n", worst, worst_m, worst_t);
}

// The alternating power series in doubles is useless near T = 26 (F_8 eight times too large);
// the positive-term series keeps every digit.
TEST(BoysTable, FtmvalIsStableAtLargeT) {
    double li[17];
    libint2::FmEval_Chebyshev7<double>::instance(16)->eval(li, 26.3, 16);
    for (int m : {0, 1, 8, 16}) EXPECT_LT(rel(double(ftmval(26.3L, m)), li[m]), 1e-14) << m;
    for (int m : {0, 3, 16}) EXPECT_EQ(double(ftmval(0.0L, m)), 1.0 / (2 * m + 1));
    // Above the table the closed form alone would be off by 2e-5 for F_8 at T = 27; the rule keeps
    // the exp(-T) terms.
    load_committed();
    double f[9];
    fmt_values(27.0, 8, f);
    libint2::FmEval_Chebyshev7<double>::instance(16)->eval(li, 27.0, 8);
    for (int m = 0; m <= 8; ++m) EXPECT_LT(rel(f[m], li[m]), 1e-13) << m;
    // A NaN argument (a broken geometry) gives NaN values, not a read outside the tables.
    fmt_values(std::nan(""), 4, f);
    EXPECT_TRUE(std::isnan(f[0]) && std::isnan(f[4]));
}

// Above the limits of FMT_EXP_DROP the recursion leaves out exp(-T): every value must keep the bits
// of the recursion that subtracts it, at each limit, just above it and far beyond; a limit set too
// low (exp(-T) still felt in the last bit of some order) fails here. Below the limits the accuracy
// test above holds the term in.
TEST(BoysTable, DroppedExponentialLeavesEveryBit) {
    load_committed();
    std::mt19937_64 rng(50);
    for (int m = 0; m <= 16; ++m) {
        const double lo = std::max(FMT_EXP_DROP[m], std::nextafter(FMTTBL.tmax, 1e9));
        std::vector<double> ts = {lo, std::nextafter(lo, 1e9), lo + 0.125, lo + 1, 100.0, 700.0, 750.0};
        std::uniform_real_distribution<double> u(lo, lo + 40.0);
        for (int i = 0; i < 20000; ++i) ts.push_back(u(rng));
        for (double t : ts) {
            double f[17], g[17];
            fmt_values(t, m, f);
            const double e = std::exp(-t), r = 0.5 / t, st = std::sqrt(t);
            g[0] = 0.886226925452758014 / st * (st >= 6.0 ? 1.0 : std::erf(st));
            for (int k = 1; k <= m; ++k) g[k] = ((2 * k - 1) * g[k - 1] - e) * r;
            for (int k = 0; k <= m; ++k) ASSERT_EQ(f[k], g[k]) << "T " << t << " m " << m << " k " << k;
        }
    }
}

// The generator's sizes: degree 4 to 1e-12 gives the increments the layout is known for, and a
// TMAX beyond the 451 points of the order-0 block is refused without touching the tables.
TEST(BoysGenerator, IncrementsAndRefusal) {
    load_committed();
    const Fmttbl before = FMTTBL;
    EXPECT_FALSE(cheby(16, 4, 12.0, 27.0));
    EXPECT_EQ(FMTTBL.fgrid, before.fgrid);
    EXPECT_EQ(FMTTBL.tmax, before.tmax);
    ASSERT_TRUE(cheby(16, 4, 12.0, 26.0));
    EXPECT_NEAR(FMTTBL.finc[0], 17.14, 0.01);
    EXPECT_NEAR(FMTTBL.finc[2], 16.11, 0.01);
    EXPECT_NEAR(FMTTBL.finc[4], 15.37, 0.01);
    EXPECT_NEAR(FMTTBL.finc[5], 14.32, 0.01);
    EXPECT_NEAR(FMTTBL.xinc, 27.69, 0.01);
    // A point's quartic reproduces F_m at its centre and at the ends of its interval.
    for (int b : {0, 5}) {
        const int m = FMT_ORDER[b];
        for (double x : {200.0, 199.5, 200.4999}) {
            double f[17];
            fmt_values(x / FMTTBL.finc[b], m, f);
            EXPECT_LT(rel(f[m], double(ftmval(x / FMTTBL.finc[b], m))), 1e-11) << b << " " << x;
        }
    }
    FMTTBL = before;
    // The committed file is the text of the committed tables, as the generator writes it.
    EXPECT_EQ(ericfmt_text(), committed_table());
}

// A missing, short, unreadable or out-of-range table stops the run with a message naming the file.
class BoysReaderDeathTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testing_util::ScratchDir scratch_{"korvid-boys-"};
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = scratch_ / name;
        std::ofstream(path) << text;
        return path;
    }
    static void load(const std::string& path) {
        ::setenv("ERICFMT", path.c_str(), 1);
        set_unit_stream(6, stderr);
        gridin();
        std::exit(0);
    }
};

TEST_F(BoysReaderDeathTest, RefusesBadFiles) {
    const std::string good = committed_table();
    EXPECT_EXIT(load("/nonexistent/ericfmt.dat"), testing::ExitedWithCode(911 & 0xff), "ERICFMT");
    const std::string shortf = write("short.dat", good.substr(0, good.rfind('\n', good.size() / 2) + 1));
    EXPECT_EXIT(load(shortf), testing::ExitedWithCode(911 & 0xff),
                "ERICFMT = .*short.dat(.|\n)*THE FILE ENDS IN THE FGRID TABLE");
    std::string bad = good;
    const size_t at = bad.find("FGRID TABLE\n") + 12;
    bad.replace(at, 25, "   1.00000000000000ABCDEF");
    EXPECT_EXIT(load(write("bad.dat", bad)), testing::ExitedWithCode(911 & 0xff), "CANNOT BE READ");
    // TMAX 40 would index past the 451 points of the order-0 block.
    std::string far = good;
    const size_t x = far.find("XGRID INCREMENT, TMAX VALUE\n") + 28;
    far.replace(x + 25, 25, fformat("(1P,E25.16)", {40.0}));
    EXPECT_EXIT(load(write("far.dat", far)), testing::ExitedWithCode(911 & 0xff), "OUTSIDE THE 451 POINTS");
    // The committed file loads.
    EXPECT_EXIT(load(KORVID_ERICFMT_PATH), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvid
