// The spin-mixed states of the effective-charge path: the Jz analysis of a 2Pi doublet under
// zeta Lz Sz (Omega = 1/2 below, 3/2 above), the composition and purity rules, the transform
// into the spin-mixed basis, and the moments between spin-mixed states (unitary invariance).
#include "spinorbit/spndia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/records/contrl.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "spinorbit/tests/capture.h"
#include "spinorbit/zblas.h"

namespace korvid {
namespace {

// spndia and spntmx take part of their input from the globals PAR and TRNMOM, so both are reset
// before and after a test. A test that sets numci or mxst would otherwise leave them to the next
// one.
class Spndia : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        TRNMOM = Trnmom{};
        RESTAR.timlim = 1e9;  // the time check at the end of spndia
    }
    void TearDown() override {
        PAR = Par{};
        TRNMOM = Trnmom{};
    }
};

// Fills the upper triangle column by column and mirrors it with the conjugate, a(i,j) being stored
// at j * n + i. The fixed seed makes the matrix the same in every run.
std::vector<cplx> random_hermitian(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<cplx> a(size_t(n * n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) {
            // A Hermitian matrix has a real diagonal. With a zero imaginary part the two writes
            // below, which hit the same element when i == j, also agree.
            const cplx v = i == j ? cplx(u(gen), 0) : cplx(u(gen), u(gen));
            a[size_t(j * n + i)] = v;
            a[size_t(i * n + j)] = std::conj(v);
        }
    return a;
}

TEST(Ztfsqu, TransformsIntoTheBasisOfTheColumns) {
    const int n = 5;
    std::vector<cplx> u = random_hermitian(n, 3u), a = random_hermitian(n, 4u);
    // A unitary u: the eigenvectors of a Hermitian matrix.
    std::vector<double> eig(n), rwork(3 * n);
    // zheev needs at least 2n - 1 complex and 3n - 2 real work elements, 9 and 13 for n = 5; 20
    // and 15 are given.
    std::vector<cplx> work(4 * n);
    int lwork = 4 * n, info = 0;
    // With "V" the matrix u is overwritten by its orthonormal eigenvectors, one per column. Only
    // that makes it unitary; before the call it is merely Hermitian.
    zheev_("V", "L", &n, u.data(), &n, eig.data(), work.data(), &lwork, rwork.data(), &info);
    ASSERT_EQ(info, 0);
    // ztfsqu replaces its first argument by the result, so the untouched a is kept for the direct
    // sum below.
    std::vector<cplx> b = a;
    ztfsqu(b.data(), u.data(), n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Element (i,j) of U^H A U written out: u[i * n + r] is row r of column i. Exchanging
            // the roles of rows and columns, or conjugating the wrong factor, would give another
            // matrix.
            cplx s = 0;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    s += std::conj(u[size_t(i * n + r)]) * a[size_t(c * n + r)] * u[size_t(j * n + c)];
            EXPECT_NEAR(std::abs(b[size_t(j * n + i)] - s), 0, 1e-13);
        }
}

TEST(JzRules, CompositionSlots) {
    struct Case {
        const char* what;
        std::vector<double> weights, eig;
        double tol;
        bool ge;
        std::vector<double> want;  // value, percent pairs
    };
    // The weights are walked in order. In the first case 0.0004 finds no open slot and is lost,
    // 0.4996 opens -1, and the two weights 0.25 share slot 1, so the percentages add up to 99.96
    // and not 100. In the last case 0.0001 is added to the 0.9 before it, giving 90.01, although
    // its eigenvalue is 1.5.
    const Case cases[] = {
        {"a weight before the first slot is dropped; equal eigenvalues share a slot",
         {0.0004, 0.4996, 0.25, 0.25},
         {-1, -1, 1, 1},
         1e-3,
         false,
         {-1, 49.96, 1, 50}},
        {"a weight at the tolerance joins the current slot", {0.75, 0.25}, {0, 1}, 0.25, false, {0, 100}},
        {"a weight at the tolerance opens a slot (at-or-above rule)", {0.75, 0.25}, {0, 1}, 0.25, true, {0, 75, 1, 25}},
        {"a small weight of another eigenvalue joins the current slot",
         {0.9, 0.0001, 0.0999},
         {0.5, 1.5, 2.5},
         1e-3,
         false,
         {0.5, 90.01, 2.5, 9.99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<cplx> row;
        // jz_composition squares amplitudes, so the square roots go in. The tolerance cases rely
        // on 0.25 surviving this exactly: its root is 0.5 and 0.5 squared is 0.25 again.
        for (double w : c.weights) row.push_back(std::sqrt(w));
        const auto s = jz_composition(row.data(), 1, int(row.size()), c.eig.data(), c.tol, c.ge);
        // Fatal on purpose, because the loop below indexes c.want by the number of slots returned.
        ASSERT_EQ(2 * s.size(), c.want.size());
        for (size_t k = 0; k < s.size(); ++k) {
            EXPECT_DOUBLE_EQ(s[k].value, c.want[2 * k]);
            EXPECT_NEAR(s[k].percent, c.want[2 * k + 1], 1e-10);
        }
    }
}

TEST(JzRules, Purity) {
    struct Case {
        std::vector<JzSlot> slots;
        double want;
    };
    const Case cases[] = {
        {{{1.5, 50}, {-1.5, 50}}, 1.5},                // equal |Jz| of both signs
        {{{0.5, 60}, {1.5, 40}}, -0.5},                // mixed: negative
        {{{-0.5, 50}, {0.5, 49.2}, {1.5, 0.8}}, 0.5},  // 99.2 percent: pure
        {{{0.5, 98.5}, {1.5, 1.5}}, -0.5},             // 98.5 percent: not pure
        {{{1.5, 30}, {0.5, 40}, {-1.5, 30}}, -0.5},    // the largest single slot decides the |Jz|
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(jz_assign(c.slots, 1e-3), c.want);
}

TEST_F(Spndia, PiDoubletJzAnalysis) {
    // Pi_x, Pi_y of one doublet block; Lz|x> = i|y>. lz holds the real matrix whose (0, -lz) is Lz.
    TRNMOM.numci = 1;
    TRNMOM.mxst = 2;
    const int32_t mult[] = {2}, nstate[] = {2}, lval[] = {1};
    const double e[] = {-0.3, -0.3};
    // n counts spin-orbit states, two orbital components times two spin components, and ns counts
    // the spin-free states.
    const int n = 4, ns = 2;
    const double lz[] = {0.0, -1.0, 1.0, 0.0};  // column-major: lz(x,y) = 1, lz(y,x) = -1
    const double zeta = 120.0;
    std::vector<cplx> h(16);
    // The same operator as lz above: (0, -lz(x,y)) = -i for <x|Lz|y>, and +i for <y|Lz|x>. The two
    // must stay in step, since H is built from this one and the analysis uses the other.
    const cplx lzm[2][2] = {{0.0, cplx(0, -1)}, {cplx(0, 1), 0.0}};  // <a|Lz|b>
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int s = 0; s < 2; ++s)
                h[size_t((2 * b + s) * n + 2 * a + s)] = zeta * lzm[a][b] * (s == 0 ? 0.5 : -0.5);
    std::vector<double> w(4, 0.0), full(4, 0.0), d(12, 0.0), jzval(4, 0.0);
    SpndiaArgs a;
    // The arguments hold plain pointers, so the arrays behind them must outlive the call. The
    // members full and one share a single buffer here.
    a.norb = 3, a.jz = 1, a.lzflag = true, a.lz = lz, a.lval = lval, a.e = e, a.full = full.data(), a.one = full.data(),
    a.d = d.data(), a.prtvec = 1;
    UnitCapture out(6), pun(7);
    spndia(n, ns, h.data(), w.data(), mult, nstate, a, jzval.data());
    // Lz Sz is +1/2 or -1/2, giving two pairs of levels at -60 and +60. They come out in ascending
    // order, so the first and the last value cover both pairs.
    EXPECT_NEAR(w[0], -zeta / 2, 1e-10);
    EXPECT_NEAR(w[3], zeta / 2, 1e-10);
    // The lower pair has Lz and Sz of opposite sign, 1 - 1/2 = 1/2, and the upper pair of equal
    // sign, 1 + 1/2 = 3/2. Within a degenerate pair +Jz and -Jz may mix freely, but |Jz| is still
    // well defined and the value stays positive.
    const double want[] = {0.5, 0.5, 1.5, 1.5};  // pure |Jz| (positive), from eigenvalues of Jz
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(jzval[size_t(k)], want[k], 1e-12);
    const std::string t = out.text();
    // The label 1001 is state 1 of block 1. A real Pi component is an equal mixture of Lz = -1 and
    // Lz = +1, hence 50 percent of each.
    EXPECT_NE(t.find(" STATE  1001: <LZ> INPUT: 1, ACTUAL   -1.0( 50.0%)   1.0( 50.0%)"), std::string::npos) << t;
    EXPECT_NE(t.find(" STATE  1002: <LZ> INPUT: 1, ACTUAL   -1.0( 50.0%)   1.0( 50.0%)"), std::string::npos) << t;
    EXPECT_NE(t.find(" ASSIGNMENT OF JZ VALUES TO THE EIGENVECTORS OF SO   CI   HAMILTONIAN:"), std::string::npos);
    // The Jz eigenvector rows carry the labels of their own spin-mixed states.
    EXPECT_NE(t.find("\n    1 < 1001>       R"), std::string::npos) << t;
    // Pi_x and Pi_y have equal weight in this state, so the check stops before the last digit and
    // accepts 1001 as well as 1002.
    EXPECT_NE(t.find("\n    4 < 100"), std::string::npos) << t;
    EXPECT_NE(t.find("  STATE   JZ   ---     -1.5000    -0.5000     0.5000     1.5000"), std::string::npos) << t;
}

TEST_F(Spndia, MomentsBetweenSpinMixedStatesKeepTheirSumOfSquares) {
    // Blocks: singlet (2 states), triplet (2), singlet (1); a random Hermitian spin-orbit matrix.
    TRNMOM.numci = 3;
    TRNMOM.mxst = 2;
    const int32_t mult[] = {1, 3, 1}, nstate[] = {2, 2, 1};
    const int n = 2 + 6 + 1, ns = 5;
    std::vector<cplx> h = random_hermitian(n, 9u);
    // The scaling spreads the levels, so that energy differences printed with two decimals can
    // tell the states apart.
    for (auto& x : h) x *= 200.0;
    std::mt19937 gen(21u);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> d(size_t(3 * ns * ns));
    for (int j = 0; j < ns; ++j)
        for (int i = 0; i < ns; ++i)
            for (int k = 0; k < 3; ++k) d[size_t(k + 3 * (i + ns * j))] = i <= j ? u(gen) : 99.0;  // lower never read
    const double e[] = {0, 0, 0, 0, 0, 0};
    std::vector<double> w(size_t(n), 0.0), full(size_t(2 * 2 * 9), 0.0), jzval(size_t(n), 0.0);
    SpndiaArgs a;
    a.norb = 7, a.tmom = 1, a.e = e, a.full = full.data(), a.one = full.data(), a.d = d.data();
    UnitCapture out(6), pun(7);
    spndia(n, ns, h.data(), w.data(), mult, nstate, a, jzval.data());
    // sum over ordered spin-mixed pairs of |T|^2 = sum over ordered equal-multiplicity spin-free
    // pairs of MULT |D|^2.
    const int blk[] = {1, 1, 2, 2, 3};
    // The moment operator leaves the spin alone, so a spin-free pair of equal multiplicity appears
    // once per spin component: weight 1 for singlets, 3 for triplets. A unitary change of basis
    // keeps the sum of |T|^2, so no eigenvector needs to be known.
    double want = 0;
    for (int i = 0; i < ns; ++i)
        for (int j = 0; j < ns; ++j) {
            if (mult[blk[i] - 1] != mult[blk[j] - 1]) continue;
            for (int k = 0; k < 3; ++k)
                want += mult[blk[i] - 1] * std::pow(d[size_t(k + 3 * (std::min(i, j) + ns * std::max(i, j)))], 2);
        }
    const auto pl = pun.lines();
    ASSERT_GE(pl.size(), 2u);
    size_t k = 0;
    while (k < pl.size() && pl[k] != " $SPNTRN MOMENT") ++k;
    ASSERT_LT(k, pl.size());
    double got = 0;
    int pairs = 0;
    for (++k; k < pl.size() && pl[k] != " $END"; ++k) {
        // A punched row holds two states with their labels, the energy difference, the real and
        // imaginary parts of x, y and z, and last the length of that vector.
        std::istringstream in(pl[k]);
        int a1, l1, b1, l2;
        double de, v[7];
        in >> a1 >> l1 >> b1 >> l2 >> de;
        for (double& x : v) in >> x;
        ASSERT_TRUE(in) << pl[k];
        double s = 0;
        for (int c = 0; c < 6; ++c) s += v[c] * v[c];
        EXPECT_NEAR(std::sqrt(s), v[6], 2e-6);
        // State numbers are 1-based and the difference is second minus first. The tolerance is
        // just above the 0.005 that rounding to two decimals can cost.
        EXPECT_NEAR(de, w[size_t(b1 - 1)] - w[size_t(a1 - 1)], 0.006);
        // A pair is punched once, so an off-diagonal row stands for both T(a,b) and T(b,a), which
        // have equal size. A diagonal row counts once.
        got += (a1 == b1 ? 1 : 2) * s;
        ++pairs;
    }
    EXPECT_EQ(pl.back(), " $END");
    // More rows than the 9 possible diagonal ones, so real transitions were punched too.
    EXPECT_GT(pairs, n);
    EXPECT_NEAR(got, want, 1e-5 * want);
    EXPECT_NE(out.text().find(" NUMBER OF ORBITALS            =    7\n DIMENSION OF HSO MATRIX       =    9\n"
                              " NUMBER OF SPIN-MULTIPLICITIES =    3"),
              std::string::npos);
}

// The moments are all zero, so no pair is listed. The punch group must still be opened and closed,
// which the exact comparison of unit 7 checks.
TEST_F(Spndia, NoMomentsPrintsTheNoTransitionLine) {
    TRNMOM.numci = 1;
    TRNMOM.mxst = 2;
    const int32_t mult[] = {1}, nstate[] = {2};
    std::vector<cplx> u = {1.0, 0.0, 0.0, 1.0};
    const double w[] = {0, 10}, d[12] = {};
    const int32_t label[] = {1001, 1002};
    UnitCapture out(6), pun(7);
    spntmx(4, 2, 2, u.data(), w, d, label, mult, nstate, "  CI  ");
    EXPECT_NE(out.text().find(" NO EFFECTIVE TRANSITIONS AMONG THESE STATES !"), std::string::npos);
    EXPECT_EQ(pun.text(), " $SPNTRN MOMENT\n $END\n");
}

TEST_F(Spndia, PermanentMomentsAppearWithZeroEnergyDifference) {
    TRNMOM.numci = 1;
    TRNMOM.mxst = 2;
    const int32_t mult[] = {3}, nstate[] = {2};
    std::vector<cplx> u(36);
    // In a 6 by 6 matrix the diagonal elements lie 7 apart. With this identity the spin-mixed
    // states are the spin-free ones, so the expected rows can be read off directly.
    for (int i = 0; i < 6; ++i) u[size_t(i * 7)] = 1.0;
    const double w[] = {0, 0, 0, 5, 5, 5};
    double d[12] = {};
    // The index is k + 3 * (i + ns * j), so 2 means k = 2 with i = j = 0.
    d[2] = 0.75;  // z of state 1 with itself
    const int32_t label[] = {1001, 1001, 1001, 1002, 1002, 1002};
    UnitCapture out(6), pun(7);
    spntmx(4, 6, 2, u.data(), w, d, label, mult, nstate, "  CI  ");
    const std::string t = out.text();
    // The three spin components of state 1 share its moment, but there is none between different
    // components. The row of pair (1,1) is therefore followed at once by (2,2).
    EXPECT_NE(t.find("\n    1( 1001)   1( 1001)        0.00    0.00000    0.00000I    0.00000    0.00000I    0.75000"
                     "    0.00000I    0.75000\n    2( 1001)   2( 1001)"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("   4( 1002)"), std::string::npos);  // state 2 has no moment
}

}  // namespace
}  // namespace korvid
