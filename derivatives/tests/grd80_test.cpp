// The derivative integrals of s, p and L quartets against the Rys-quadrature kernel, quartet by
// quartet and over whole gradients: every class, L and pure p shells, short and long contractions,
// coinciding shells and atoms, the choice between the two kernels, the screening and the check
// print, and a shell too long for the pair tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/nlrc.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "derivatives/grd80.h"
#include "derivatives/grd80_frame.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/shell_fixture.h"
#include "scf/off_forms.h"

using namespace korvid;

namespace {

constexpr double kTwoPi25 = 34.98683665524973;

void load_tables() {
    if (fmt_loaded()) return;
    std::FILE* sink = std::tmpfile();
    set_unit_stream(6, sink);
    eripre();
    set_unit_stream(6, stdout);
}

void plain_options(const char* grdtyp = "BEST") {
    OUTPUT = Output{};
    RUNOPT = Runopt{};
    CTLOPT.grdtyp = Word8(grdtyp);
    INTOPT = Intopt{};
    SHLT = Shlt{};
    SHLT.cutoff = 1e-9;
    SYMTRY.nt = 1;
    PAR = Par{};
    RESTAR = Restar{};
    RESTAR.timlim = 1e9;
    for (int s = 1; s <= NSHEL.nshell; ++s) SYMSHL.mapshl[s][1] = s;
    DSHLT = Dshlt{};
    load_tables();
}

// Shells on four atoms off every axis: s of 1, 3 and 6 primitives, pure p of 1 and 2, L of 2, 3
// and 6 (the 6-31G oxygen core and valence exponents among them).
int spl_basis() {
    using testing_shells::build;
    return build({{8, 0.1, -0.2, 0.3}, {1, 0.2, 1.4, 1.0}, {6, -1.1, -0.9, 1.7}, {7, 1.3, -0.6, -0.8}},
                 {{1, 1, {5484.67, 825.235, 188.047, 52.9645, 16.8976, 5.79964},
                   {0.00183107, 0.0139501, 0.0684451, 0.232714, 0.470193, 0.358521}, {}},  // 1: s6
                  {2, 1, {18.73, 2.825, 0.6401}, {0.0335, 0.2347, 0.8138}, {}},              // 2: s3
                  {3, 2, {0.83}, {1.0}, {}},                                                  // 3: p1
                  {1, 0, {15.54, 3.6, 0.976}, {-0.1108, -0.148, 1.131}, {0.0709, 0.3398, 0.7272}},  // 4: L3
                  {4, 1, {0.45}, {1.0}, {}},                                                  // 5: s1
                  {2, 2, {1.6, 0.42}, {0.45, 0.65}, {}},                                      // 6: p2
                  {3, 0, {2.9, 0.61}, {-0.2, 1.05}, {0.3, 0.8}},                              // 7: L2
                  {4, 0, {36.9, 9.2, 3.1, 1.1, 0.42, 0.15},
                   {-0.01, -0.05, -0.1, 0.2, 0.6, 0.4}, {0.02, 0.1, 0.3, 0.4, 0.3, 0.1}}});   // 8: L6
}

struct Result {
    std::vector<double> g;
    int kernel = 0;
    bool skipped = false;
};

// One quartet (driver order: i >= j, k >= l, (i,j) >= (k,l)) with random listed density factors,
// through the rotated-axis path or the Rys kernel.
Result quartet(int i, int j, int k, int l, bool rotated, unsigned seed) {
    Result r;
    r.g.assign(3 * size_t(INFOA.nat), 0.0);
    DerQuartet q;
    q.sh[0] = i, q.sh[1] = j, q.sh[2] = k, q.sh[3] = l;
    jkdatm(q, false);
    if (q.dcase == 1) {
        r.skipped = true;
        return r;
    }
    jkdshl_ndx(q);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> dab(q.list.size());
    double dmax = 0;
    for (double& d : dab) {
        d = u(rng);
        dmax = std::max(dmax, std::fabs(d));
    }
    if (rotated) {
        jkdg80_quartet(q, dab.data(), 1.0, dmax, r.g.data());
        r.kernel = GRD80_LAST_KERNEL;
    } else {
        PairTables pt;
        oedhnd(pt, 1e3, 0.0);
        RysWork w;
        w.size_for(1, 85);
        const int64_t ij = pair_index(i, j), kl = pair_index(k, l);
        jkdspd(q, pt.rec.data() + pt.start[ij], pt.count[ij], pt.rec.data() + pt.start[kl], pt.count[kl],
               dab.data(), kTwoPi25, 0.0, 0.0, dmax, w, r.g.data());
    }
    return r;
}

void expect_same(const std::vector<double>& a, const std::vector<double>& b, double rel, const std::string& what) {
    double big = 0;
    for (double v : b) big = std::max(big, std::fabs(v));
    ASSERT_GT(big, 0.0) << what;
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], rel * big) << what << " component " << k;
}

struct QuartetCase {
    int i, j, k, l;
    const char* what;
    bool one_atom = false;
};

class Grd80Quartets : public ::testing::TestWithParam<QuartetCase> {};

TEST_P(Grd80Quartets, MatchTheRysKernel) {
    const QuartetCase c = GetParam();
    spl_basis();
    plain_options();
    DSHLT.blkcut = DSHLT.paircut = DSHLT.primcut = 0;
    for (unsigned seed : {1u, 2u}) {
        const Result rot = quartet(c.i, c.j, c.k, c.l, true, seed);
        if (c.one_atom) {
            EXPECT_TRUE(rot.skipped) << c.what;
            continue;
        }
        const Result rys = quartet(c.i, c.j, c.k, c.l, false, seed);
        ASSERT_FALSE(rot.skipped);
        EXPECT_NE(rot.kernel, 0);
        expect_same(rot.g, rys.g, 1e-12, c.what);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, Grd80Quartets,
    ::testing::Values(
        QuartetCase{2, 1, 2, 1, "(s3 s6|s3 s6) same pair"}, QuartetCase{5, 2, 1, 1, "(s1 s3|s6 s6) K=L"},
        QuartetCase{5, 1, 2, 2, "(s1 s6|s3 s3)"}, QuartetCase{3, 1, 2, 1, "(p1 s6|s3 s6) class 4"},
        QuartetCase{5, 2, 3, 1, "(s1 s3|p1 s6) pairs swapped"}, QuartetCase{3, 2, 1, 1, "(p1 s3|s6 s6) class 2"},
        QuartetCase{4, 3, 2, 1, "(L3 p1|s3 s6) class 3"}, QuartetCase{5, 5, 4, 3, "(s1 s1|L3 p1) to class 3"},
        QuartetCase{4, 2, 3, 1, "(L3 s3|p1 s6) class 4"}, QuartetCase{6, 4, 5, 3, "(p2 L3|s1 p1) class 5"},
        QuartetCase{7, 5, 6, 4, "(L2 s1|p2 L3) class 5 reordered"}, QuartetCase{7, 6, 4, 3, "(L2 p2|L3 p1) class 6"},
        QuartetCase{8, 7, 6, 4, "(L6 L2|p2 L3) class 6 long"}, QuartetCase{8, 8, 7, 7, "(L6 L6|L2 L2) I=J, K=L"},
        QuartetCase{8, 7, 8, 7, "(L6 L2|L6 L2) same pair"}, QuartetCase{8, 8, 8, 8, "(L6 L6|L6 L6) one shell", true},
        QuartetCase{6, 6, 6, 3, "(p2 p2|p2 p1)"}, QuartetCase{8, 4, 7, 1, "(L6 L3|L2 s6)"},
        QuartetCase{4, 2, 4, 2, "(L3 s3|L3 s3) two atoms"},
        QuartetCase{4, 1, 4, 1, "(L3 s6|L3 s6) one atom", true}, QuartetCase{8, 5, 4, 1, "(L6 s1|L3 s6) three atoms"},
        QuartetCase{6, 1, 6, 1, "(p2 s6|p2 s6) two atoms"},
        QuartetCase{7, 4, 3, 1, "(L2 L3|p1 s6) I, K and J, L on one atom"},
        QuartetCase{7, 3, 2, 1, "(L2 p1|s3 s6) three shells on two atoms"},
        QuartetCase{4, 4, 1, 1, "(L3 L3|s6 s6) one atom", true}));

TEST(Grd80, KernelChoiceAtTheThresholdsAndBothKernelsAgree) {
    using testing_shells::build;
    // p shells of 1 to 5 primitives, s shells of 1 and 2, on four atoms.
    build({{8, 0.1, -0.2, 0.3}, {1, 0.2, 1.4, 1.0}, {6, -1.1, -0.9, 1.7}, {7, 1.3, -0.6, -0.8}},
          {{1, 2, {4.0, 1.5, 0.6, 0.3, 0.12}, {0.1, 0.3, 0.4, 0.3, 0.1}, {}},  // 1: p5
           {2, 2, {2.0, 0.7, 0.25}, {0.3, 0.5, 0.4}, {}},                     // 2: p3
           {3, 2, {1.2, 0.4}, {0.5, 0.6}, {}},                                // 3: p2
           {4, 2, {0.8}, {1.0}, {}},                                          // 4: p1
           {1, 1, {3.0, 0.5}, {0.4, 0.7}, {}},                                // 5: s2
           {2, 1, {0.9}, {1.0}, {}},                                          // 6: s1
           {3, 1, {1.1, 0.35}, {0.5, 0.6}, {}},                               // 7: s2
           {2, 2, {1.0, 0.3}, {0.5, 0.6}, {}}});                              // 8: p2
    plain_options();
    DSHLT.blkcut = DSHLT.paircut = DSHLT.primcut = 0;
    struct Choice {
        int i, j, k, l, jtype, kernel;
    };
    // (ps|ps): 2 x 2 IJ pairs times 2 x 1 KL pairs = 8 go to grdper; 3 x 1 times 2 x 1 = 6 do not.
    // (pp|pp): 5 x 1 times 2 x 2 = 20 go to grdper; 3 x 2 times 3 x 1 = 18 do not.
    for (const Choice& c :
         {Choice{3, 5, 4, 7, 4, 2}, Choice{2, 6, 3, 6, 4, 1}, Choice{4, 1, 8, 3, 6, 2}, Choice{3, 2, 2, 4, 6, 1}}) {
        const int i = std::max(c.i, c.j), j = std::min(c.i, c.j);
        const int k = std::max(c.k, c.l), l = std::min(c.k, c.l);
        const bool swap = pair_index(k, l) > pair_index(i, j);
        const Result rot = swap ? quartet(k, l, i, j, true, 5) : quartet(i, j, k, l, true, 5);
        const Result rys = swap ? quartet(k, l, i, j, false, 5) : quartet(i, j, k, l, false, 5);
        EXPECT_EQ(rot.kernel, c.kernel) << c.i << c.j << c.k << c.l;
        expect_same(rot.g, rys.g, 1e-12, "threshold case");
        // The other kernel on the same tables.
        double fd[3][4];
        std::copy(&JMSG80.fd[0][0], &JMSG80.fd[0][0] + 12, &fd[0][0]);
        for (auto& row : JMSG80.fd) std::fill(row, row + 4, 0.0);
        if (c.kernel == 2) grdg80(GSPG80.data(), c.jtype, c.jtype - 1);
        else grdper(GSPG80.data(), c.jtype, c.jtype - 1);
        for (int x = 0; x < 3; ++x)
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(JMSG80.fd[x][a], fd[x][a], 1e-12 * std::max(1.0, std::fabs(fd[x][a]))) << x << a;
    }
}

TEST(Grd80DeathTest, GrdperRefusesClassesOneAndTwo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [](int jtype) {
        set_unit_stream(6, stderr);
        DSHLT.print = true;
        grdper(GSPG80.data(), jtype, jtype);
    };
    EXPECT_EXIT(run(2), testing::ExitedWithCode(911 & 0xff), "GRDPER ONLY VALID FOR JTYPE= 3, 4, 5 OR 6");
    EXPECT_EXIT(run(1), testing::ExitedWithCode(911 & 0xff), "GRDPER ONLY VALID");
}

TEST(Grd80, CoincidentShellsFormEachPrimitivePairOnce) {
    spl_basis();
    plain_options();
    DSHLT.blkcut = DSHLT.paircut = DSHLT.primcut = 0;
    // (L2 L2|L2 L2): I = J and K = L with two primitives form (1,1), (2,1), (2,2), (2,1) doubled.
    quartet(7, 7, 6, 3, true, 3);
    const double a1 = NSHEL.ex[NSHEL.kstart[7]], a2 = NSHEL.ex[NSHEL.kstart[7] + 1];
    EXPECT_DOUBLE_EQ(JMSG80.ij.f[0], JMSG80.pi252 / (2 * a1));
    EXPECT_DOUBLE_EQ(JMSG80.ij.f[30], 2 * JMSG80.pi252 / (a1 + a2));
    EXPECT_DOUBLE_EQ(JMSG80.ij.f[31], JMSG80.pi252 / (2 * a2));
    // A same-pair quartet with I = J and K = L as well, against the Rys kernel's full loops.
    const Result rot = quartet(7, 6, 7, 6, true, 4), rys = quartet(7, 6, 7, 6, false, 4);
    expect_same(rot.g, rys.g, 1e-12, "same pair");
}

TEST(Grd80, ScreenedQuartetLeavesTheGradientAndPrintsNothing) {
    spl_basis();
    plain_options();
    DSHLT.print = true;
    std::FILE* out = std::tmpfile();
    set_unit_stream(6, out);
    std::vector<double> g(3 * size_t(INFOA.nat), 0.5);
    GSPG80.fill(1e-20);
    INDD80 = Indd80{};
    jkdg80(1e-20, 5, 2, 2, 1, 1, 4, 2, 2, 1, g.data());
    EXPECT_EQ(GRD80_LAST_KERNEL, 0);
    for (double v : g) EXPECT_EQ(v, 0.5);
    // Above the cut-off the quartet runs and prints its check lines.
    GSPG80.fill(0.3);
    jkdg80(0.3, 5, 2, 2, 1, 1, 4, 2, 2, 1, g.data());
    set_unit_stream(6, stdout);
    EXPECT_EQ(GRD80_LAST_KERNEL, 1);
    std::rewind(out);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out)) text += buf;
    EXPECT_NE(text.find(" SHELLS AND CENTERS    5   2   2   1   4   2   2   1"), std::string::npos) << text;
    EXPECT_NE(text.find(" ---- PARTIAL CONTRIBUTION"), std::string::npos);
    EXPECT_NE(text.find(" ---- GRADIENT UP TO THIS POINT"), std::string::npos);
    DSHLT.print = false;
}

// Whole two-electron gradients of random densities: the rotated-axis path against the Rys path.
// Each path drops its own small primitive quartets (bounds near 1e-10), so the two agree to some
// 1e-9 of the largest component rather than to rounding.
TEST(Grd80, WholeGradientMatchesRysQuadrature) {
    const int n = spl_basis();
    for (bool open : {false, true}) {
        const auto da = direct_testing::random_packed(n, 41);
        const auto db = direct_testing::random_packed(n, 42, 0.2);
        std::vector<double> best(3 * size_t(INFOA.nat), 0.0), rys(best.size(), 0.0);
        JkCounts c1, c2;
        plain_options("BEST");
        ASSERT_TRUE(jkder_quartets(da.data(), db.data(), open, best.data(), c1));
        plain_options("RYSQUAD");
        ASSERT_TRUE(jkder_quartets(da.data(), db.data(), open, rys.data(), c2));
        EXPECT_EQ(c1.computed, c2.computed);
        expect_same(best, rys, 1e-8, open ? "open" : "closed");
    }
}

// A contraction longer than the 30 x 30 pair tables takes the Rys kernel on the BEST path.
TEST(Grd80, ShellOfThirtyOnePrimitivesTakesTheRysKernel) {
    using testing_shells::build;
    std::vector<double> ex, c;
    for (int p = 0; p < 31; ++p) {
        ex.push_back(0.05 * std::pow(1.45, p));
        c.push_back(0.02 + 0.01 * (p % 7));
    }
    const int n = build({{8, 0.1, -0.2, 0.3}, {1, 0.2, 1.4, 1.0}, {6, -1.1, -0.9, 1.7}},
                        {{1, 1, ex, c, {}}, {2, 0, {1.2, 0.3}, {0.4, 0.7}, {0.5, 0.6}}, {3, 2, {0.7}, {1.0}, {}}});
    DerQuartet q;
    q.sh[0] = 1, q.sh[1] = 1, q.sh[2] = 1, q.sh[3] = 1;
    EXPECT_FALSE(jkdg80_fits(q));
    q.sh[0] = 3, q.sh[1] = 2, q.sh[2] = 2, q.sh[3] = 2;
    EXPECT_TRUE(jkdg80_fits(q));
    const auto da = direct_testing::random_packed(n, 51);
    std::vector<double> best(9, 0.0), rys(9, 0.0);
    JkCounts c1, c2;
    plain_options("BEST");
    ASSERT_TRUE(jkder_quartets(da.data(), nullptr, false, best.data(), c1));
    plain_options("RYSQUAD");
    ASSERT_TRUE(jkder_quartets(da.data(), nullptr, false, rys.data(), c2));
    expect_same(best, rys, 1e-8, "31 primitives");
}

}  // namespace

namespace {

// The attenuated operator erf(mu r)/r: with mu very large its derivatives are those of 1/r; with
// mu very small the operator is nearly 2 mu / sqrt(pi) times 1 - (mu r)^2 / 3, so the derivatives
// grow linearly with mu.
TEST(Grd80, AttenuatedOperatorTendsToTheCoulombOneForLargeMu) {
    spl_basis();
    plain_options();
    DSHLT.blkcut = DSHLT.paircut = DSHLT.primcut = 0;
    const Nlrc saved = NLRC;
    for (const QuartetCase& c : {QuartetCase{7, 6, 4, 3, "class 6"}, QuartetCase{3, 1, 2, 1, "class 4"},
                                 QuartetCase{5, 2, 1, 1, "class 1"}}) {
        NLRC = saved;
        const Result plain = quartet(c.i, c.j, c.k, c.l, true, 7);
        NLRC.lrcop = 1;
        NLRC.emu2 = 1e14;
        const Result big = quartet(c.i, c.j, c.k, c.l, true, 7);
        expect_same(big.g, plain.g, 1e-9, c.what);
        NLRC.emu2 = 1e-8;
        const Result mu1 = quartet(c.i, c.j, c.k, c.l, true, 7);
        NLRC.emu2 = 4e-8;
        const Result mu2 = quartet(c.i, c.j, c.k, c.l, true, 7);
        std::vector<double> twice(mu1.g.size());
        for (size_t k = 0; k < twice.size(); ++k) twice[k] = 2 * mu1.g[k];
        expect_same(mu2.g, twice, 1e-6, c.what);
    }
    NLRC = saved;
}

}  // namespace

namespace {

// Records the primitive quartets the shared derivative frame visits, in order, with the factor s it
// hands to the kernel (sqrt(1/(zeta+eta)) times the two pair factors, doubled for a quartet that
// stands for its bra-ket mirror image too).
struct VisitRecorder {
    struct Visit {
        int i, j, k, l;  // primitive numbers within each shell, from 1
        double s;
    };
    std::vector<Visit> seen;
    int i = 0, j = 0, k0 = 0;
    void ij(int ii, int jj) {
        i = ii - JMSG80.first[0] + 1;
        j = jj - JMSG80.first[1] + 1;
    }
    void k(int kk) { k0 = kk - JMSG80.first[2] + 1; }
    void eval(int l, double s, const grd80::Geo&, grd80::Idv& p0, grd80::Idv& p1) {
        p0 = grd80::Idv{};
        p1 = grd80::Idv{};
        seen.push_back({i, j, k0, l - JMSG80.first[3] + 1, s});
    }
};

struct VisitCase {
    int i, j, k, l;  // shells in driver order
    const char* what;
    // Expected primitive quartets ((i,j),(k,l)) in visit order; a 2 marks one that stands for itself
    // and its mirror image.
    std::vector<std::array<int, 5>> visits;
};

// When I = K and J = L, the quartets ((i,j),(k,l)) and ((k,l),(i,j)) are the same integral: the
// frame visits only the one whose ket pair does not come after its bra pair (in the order of the
// pair loops, (1,1) < (1,2) < (2,1) < (2,2)), doubling it when the two pairs differ. With two
// primitives on I and one on J that is ((2,1),(1,1)), never ((1,1),(2,1)). Shells I and K (and J
// and L) share atoms here, so the gradient alone cannot tell the two visits apart.
TEST(Grd80, SamePairQuartetsVisitOnlyTheKetPairNotAfterTheBraPair) {
    using testing_shells::build;
    build({{8, 0.1, -0.2, 0.3}, {1, 0.2, 1.4, 1.0}, {6, -1.1, -0.9, 1.7}},
          {{1, 1, {2.3, 0.5}, {0.45, 0.7}, {}},  // 1: s2
           {2, 1, {0.8}, {1.0}, {}},             // 2: s1
           {2, 2, {1.4, 0.35}, {0.5, 0.6}, {}},  // 3: p2
           {3, 1, {2.3, 0.5}, {0.45, 0.7}, {}},  // 4: s2, the exponents of shell 1 on another atom
           {3, 0, {0.9}, {1.0}, {1.0}}});        // 5: L1
    plain_options();
    DSHLT.blkcut = DSHLT.paircut = DSHLT.primcut = 0;
    const std::vector<VisitCase> cases = {
        {4, 2, 4, 2, "(s2 s1|s2 s1): two primitives on I", {{1, 1, 1, 1, 1}, {2, 1, 1, 1, 2}, {2, 1, 2, 1, 1}}},
        {2, 1, 2, 1, "(s1 s2|s1 s2): two primitives on J", {{1, 1, 1, 1, 1}, {1, 2, 1, 1, 2}, {1, 2, 1, 2, 1}}},
        {3, 1, 3, 1,
         "(p2 s2|p2 s2): two on each",
         {{1, 1, 1, 1, 1},
          {1, 2, 1, 1, 2},
          {1, 2, 1, 2, 1},
          {2, 1, 1, 1, 2},
          {2, 1, 1, 2, 2},
          {2, 1, 2, 1, 1},
          {2, 2, 1, 1, 2},
          {2, 2, 1, 2, 2},
          {2, 2, 2, 1, 2},
          {2, 2, 2, 2, 1}}},
        {5, 1, 5, 1, "(L1 s2|L1 s2): the p part too", {{1, 1, 1, 1, 1}, {1, 2, 1, 1, 2}, {1, 2, 1, 2, 1}}},
        // J = L but I != K (kernel order (p2 s1|s2 s1)): every pair with every pair, none doubled.
        {4, 2, 3, 2, "(s2 s1|p2 s1): I != K", {{1, 1, 1, 1, 1}, {1, 1, 2, 1, 1}, {2, 1, 1, 1, 1}, {2, 1, 2, 1, 1}}},
    };
    for (const VisitCase& c : cases) {
        // The driver fills the pair tables (and runs the kernel); the frame then walks them again.
        const Result r = quartet(c.i, c.j, c.k, c.l, true, 11);
        ASSERT_FALSE(r.skipped) << c.what;
        ASSERT_EQ(JMSG80.same, c.i == c.k && c.j == c.l) << c.what;
        VisitRecorder rec;
        grd80::frame(5, rec);
        ASSERT_EQ(rec.seen.size(), c.visits.size()) << c.what;
        for (size_t n = 0; n < c.visits.size(); ++n) {
            const auto& want = c.visits[n];
            const auto& got = rec.seen[n];
            EXPECT_EQ((std::array<int, 4>{got.i, got.j, got.k, got.l}),
                      (std::array<int, 4>{want[0], want[1], want[2], want[3]}))
                << c.what << " visit " << n;
            // The factor from the exponents and the pair factors of the tables.
            const int pij = 30 * (got.i - 1) + (got.j - 1), pkl = 30 * (got.k - 1) + (got.l - 1);
            const double zeta = NSHEL.ex[JMSG80.first[0] + got.i - 1] + NSHEL.ex[JMSG80.first[1] + got.j - 1];
            const double eta = NSHEL.ex[JMSG80.first[2] + got.k - 1] + NSHEL.ex[JMSG80.first[3] + got.l - 1];
            const double plain = std::sqrt(1.0 / (zeta + eta)) * JMSG80.ij.f[pij] * JMSG80.kl.f[pkl];
            EXPECT_NEAR(got.s, want[4] * plain, 1e-14 * plain) << c.what << " visit " << n;
        }
    }
}

}  // namespace

namespace {

// A long-range corrected functional: every quartet takes the exchange alone over erf(mu r)/r and
// the Coulomb term alone over 1/r. The two kernels reach the attenuated operator by different
// roads (scaled Boys values in the rotated axes, scaled roots in the Rys recurrences), so they
// check each other at an ordinary mu; at the two ends of mu the split gives back the Hartree-Fock
// gradient (mu large) and the Coulomb-only one (mu small).
struct LcCase {
    const char* what;
    double mu2;         // 0: the ordinary mu of the functionals
    double reference;   // exact-exchange fraction of the plain gradient it must equal; -1: none
};

std::vector<double> lc_gradient(const char* grdtyp, const std::vector<double>& da, const std::vector<double>& db,
                                bool open, bool lc, double mu2, double xf) {
    plain_options(grdtyp);
    WFNOPT.dfttyp = Word8(lc ? "LCBLYP" : "NONE");
    NLRC = Nlrc{};
    NLRC.lc = lc ? 1 : 0;
    if (mu2 > 0) NLRC.emu2 = mu2;
    SCFLINKS.dft = 1;
    SCFLINKS.hfscale = xf;
    std::vector<double> g(3 * size_t(INFOA.nat), 0.0);
    JkCounts c;
    EXPECT_TRUE(jkder_quartets(da.data(), db.data(), open, g.data(), c));
    EXPECT_EQ(NLRC.lrcop, 0);
    return g;
}

TEST(Grd80, LongRangeCorrectedGradientSplitsCoulombAndExchange) {
    const int n = spl_basis();
    const Nlrc nlrc = NLRC;
    const ScfLinks links = SCFLINKS;
    const Word8 dfttyp = WFNOPT.dfttyp;
    const auto da = direct_testing::random_packed(n, 61);
    const auto db = direct_testing::random_packed(n, 62, 0.2);
    const LcCase cases[] = {{"ordinary mu", 0, -1}, {"mu large", 1e14, 1.0}, {"mu small", 1e-20, 0.0}};
    for (bool open : {false, true})
        for (const LcCase& c : cases) {
            const std::string what = std::string(c.what) + (open ? ", open" : ", closed");
            const auto best = lc_gradient("BEST", da, db, open, true, c.mu2, 1.0);
            const auto rys = lc_gradient("RYSQUAD", da, db, open, true, c.mu2, 1.0);
            expect_same(best, rys, 1e-8, what);
            if (c.reference >= 0) {
                const auto plain = lc_gradient("RYSQUAD", da, db, open, false, 0, c.reference);
                expect_same(rys, plain, 1e-7, what + " against the plain gradient");
            } else {
                // The exchange over the attenuated operator is neither all nor none of it.
                const auto hf = lc_gradient("RYSQUAD", da, db, open, false, 0, 1.0);
                const auto coul = lc_gradient("RYSQUAD", da, db, open, false, 0, 0.0);
                double dhf = 0, dc = 0;
                for (size_t k = 0; k < hf.size(); ++k) dhf += std::fabs(rys[k] - hf[k]), dc += std::fabs(rys[k] - coul[k]);
                EXPECT_GT(dhf, 1e-4) << what;
                EXPECT_GT(dc, 1e-4) << what;
            }
        }
    NLRC = nlrc;
    SCFLINKS = links;
    WFNOPT.dfttyp = dfttyp;
}

}  // namespace
