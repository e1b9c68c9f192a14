// The linear algebra of the regional localisation and of the starting orbitals.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

#include "elongation/elg_internal.h"
#include "elongation/elongation.h"

namespace korvid {
namespace {

std::vector<double> random_symmetric(int n, unsigned seed, double diag_shift) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a(size_t(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) a[size_t(j) * n + i] = a[size_t(i) * n + j] = u(gen) + (i == j ? diag_shift : 0);
    return a;
}

// V^T A V: the block Jacobi result must be this product, with the coupling block gone.
TEST(Bdjac, BlockDiagonalisesWithAnOrthogonalRotation) {
    for (int nblk : {1, 2, 4}) {
        const int n = 6;
        std::vector<double> a0 = random_symmetric(n, 7 + nblk, 0.0);
        for (int i = 0; i < n; ++i) a0[size_t(i) * n + i] += i < nblk ? 3.0 : -3.0;  // separated blocks
        std::vector<double> a = a0, v(size_t(n) * n, 0.0), d(size_t(n), 0.0);
        int nrot = 0;
        bool ok = false;
        double off = 1;
        bdjac(a.data(), n, n, nblk, d.data(), v.data(), nrot, ok, off, 0);
        ASSERT_TRUE(ok) << nblk;
        EXPECT_LT(off, 1e-10);
        EXPECT_GT(nrot, 0);
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q) {
                double vtav = 0, vtv = 0;
                for (int i = 0; i < n; ++i) {
                    vtv += v[size_t(p) * n + i] * v[size_t(q) * n + i];
                    for (int j = 0; j < n; ++j) vtav += v[size_t(p) * n + i] * a0[size_t(j) * n + i] * v[size_t(q) * n + j];
                }
                EXPECT_NEAR(vtv, p == q ? 1.0 : 0.0, 1e-12);
                const bool coupling = (p < nblk) != (q < nblk);
                if (coupling) {
                    EXPECT_NEAR(vtav, 0.0, 1e-9) << nblk << " " << p << " " << q;
                } else if (p <= q) {
                    EXPECT_NEAR(vtav, a[size_t(q) * n + p], 1e-9) << nblk << " " << p << " " << q;
                }
            }
    }
}

TEST(Bdjac, EmptyCouplingBlockSucceedsAtOnce) {
    const int n = 3;
    std::vector<double> a = random_symmetric(n, 3, 0.0), a0 = a, v(9), d(3);
    int nrot = -1;
    bool ok = false;
    double off = 1;
    bdjac(a.data(), n, n, 0, d.data(), v.data(), nrot, ok, off, 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(nrot, 0);
    EXPECT_EQ(a, a0);
}

TEST(Gjacord, DecreasingOrderFirstOfEqualValuesStays) {
    std::vector<double> e{1.0, 3.0, 3.0, 2.0};
    std::vector<double> v{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gjacord(v.data(), e.data(), 4, 4);
    EXPECT_EQ(e, (std::vector<double>{3.0, 3.0, 2.0, 1.0}));
    // Column 2 (the first 3.0) comes first, then column 3.
    EXPECT_EQ(v[1], 1.0);
    EXPECT_EQ(v[4 + 2], 1.0);
    EXPECT_EQ(v[8 + 3], 1.0);
    EXPECT_EQ(v[12 + 0], 1.0);
}

std::vector<double> packed(const std::vector<double>& sq, int n) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) p.push_back(sq[size_t(j) * n + i]);
    return p;
}

// Orbitals whose Gram matrix G lies below the identity (part of their norm on a cut-off
// fragment): their Loewdin-orthonormalised set V G^-1/2 goes back to V itself, and a rotation
// V Q of them is left as it is, so the result keeps G, rotated.
TEST(KeepFragmentNorms, NearestRotationOfTheScfOrbitals) {
    const int n = 6, m = 3;
    std::vector<double> s = random_symmetric(n, 21, 0.0);
    for (int i = 0; i < n; ++i) s[size_t(i) * n + i] = 4.0;
    auto gram = [&](const std::vector<double>& c) {
        std::vector<double> g(size_t(m) * m, 0.0);
        for (int p = 0; p < m; ++p)
            for (int q = 0; q < m; ++q)
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) g[size_t(q) * m + p] += c[size_t(p) * n + i] * s[size_t(j) * n + i] * c[size_t(q) * n + j];
        return g;
    };
    auto times = [&](const std::vector<double>& c, const std::vector<double>& x) {  // c (n x m) x (m x m)
        std::vector<double> out(size_t(n) * m, 0.0);
        for (int q = 0; q < m; ++q)
            for (int k = 0; k < m; ++k)
                for (int i = 0; i < n; ++i) out[size_t(q) * n + i] += c[size_t(k) * n + i] * x[size_t(q) * m + k];
        return out;
    };
    // V: orthonormal columns scaled and mixed a little, so that G = V^T S V is not the identity.
    std::vector<double> v(size_t(n) * m, 0.0);
    for (int k = 0; k < m; ++k) v[size_t(k) * n + k] = 0.5;
    v[size_t(0) * n + 3] = 0.05, v[size_t(1) * n + 4] = -0.03, v[size_t(2) * n + 5] = 0.02;
    const std::vector<double> g = gram(v);
    EXPECT_GT(std::abs(g[0] - 1.0), 1e-3);
    const std::vector<double> lowdin = times(v, sym_power(g, m, -0.5, "test"));
    const std::vector<double> gl = gram(lowdin);
    for (int p = 0; p < m; ++p) EXPECT_NEAR(gl[size_t(p) * m + p], 1.0, 1e-12);
    std::vector<double> b = lowdin;
    keep_fragment_norms(b.data(), v.data(), n, m, s.data());
    for (size_t e = 0; e < b.size(); ++e) EXPECT_NEAR(b[e], v[e], 1e-12) << e;
    const double c = std::cos(0.3), sn = std::sin(0.3);
    const std::vector<double> q{c, sn, 0, -sn, c, 0, 0, 0, 1};
    const std::vector<double> vq = times(v, q);
    b = vq;
    keep_fragment_norms(b.data(), v.data(), n, m, s.data());
    for (size_t e = 0; e < b.size(); ++e) EXPECT_NEAR(b[e], vq[e], 1e-12) << e;
}

// The skipped columns stay; the others come out orthonormal in the metric and orthogonal to them.
TEST(Newschmelg, OrthonormalInTheMetricSkippedColumnsKept) {
    const int n = 5;
    std::vector<double> s = random_symmetric(n, 11, 0.0);
    for (int i = 0; i < n; ++i) s[size_t(i) * n + i] = 4.0;  // diagonally dominant: positive definite
    const std::vector<double> sp = packed(s, n);
    std::vector<double> c(size_t(n) * n, 0.0);
    // Column 1: s-normalised unit vector; the rest: unit vectors.
    c[0] = 1 / std::sqrt(4.0);
    for (int k = 1; k < n; ++k) c[size_t(k) * n + k] = 1.0;
    const std::vector<double> c0 = c;
    newschmelg(c.data(), sp.data(), n, n, n, 1);
    for (int i = 0; i < n; ++i) EXPECT_EQ(c[size_t(i)], c0[size_t(i)]);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
            double x = 0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) x += c[size_t(p) * n + i] * s[size_t(j) * n + i] * c[size_t(q) * n + j];
            EXPECT_NEAR(x, p == q ? 1.0 : 0.0, 1e-12) << p << " " << q;
        }
    std::vector<double> same = c;
    newschmelg(same.data(), sp.data(), n, n, n, n);
    EXPECT_EQ(same, c);
}

// dao takes the first nocc - nf columns, daovac the rest, both with the factor 2.
TEST(Dao, DensitiesOfTheTwoSpaces) {
    const int n = 3, namo = 3;
    std::vector<double> c{1, 0, 0, 0, 0.6, 0.8, 0, -0.8, 0.6};
    std::vector<double> d(6), dv(6);
    dao(d.data(), c.data(), 2, 1, n, namo);  // column 1 only
    EXPECT_EQ(d, (std::vector<double>{2, 0, 0, 0, 0, 0}));
    daovac(dv.data(), c.data(), 2, 1, n, namo);  // columns 2 and 3
    EXPECT_NEAR(dv[2], 2.0, 1e-15);               // (2,2)
    EXPECT_NEAR(dv[5], 2.0, 1e-15);               // (3,3)
    EXPECT_NEAR(dv[4], 0.0, 1e-15);               // (3,2)
    EXPECT_NEAR(dv[0], 0.0, 1e-15);
}

// Packed matrices lower triangle by rows: element (i, j) = 10 i + j (0-based), so that every
// kept element shows where it came from.
TEST(Cutsht, DropsTheLeadingRowsAndColumns) {
    struct Case {
        int n, ncut;
    } cases[] = {{4, 1}, {4, 3}, {5, 0}, {3, 3}};
    for (const Case& k : cases) {
        std::vector<double> p;
        for (int i = 0; i < k.n; ++i)
            for (int j = 0; j <= i; ++j) p.push_back(10 * i + j);
        const std::vector<double> out = cutsht(p.data(), k.n, k.ncut);
        const int m = k.n - k.ncut;
        ASSERT_EQ(out.size(), size_t(m) * (m + 1) / 2) << k.n << " " << k.ncut;
        size_t e = 0;
        for (int i = k.ncut; i < k.n; ++i)
            for (int j = k.ncut; j <= i; ++j, ++e) EXPECT_EQ(out[e], 10 * i + j) << k.n << " " << k.ncut;
    }
}

// The frozen set after a cut: the cut unit's occupied and vacant columns leave, the rest keep
// their order, every column and the active ones lose the cut rows; p2 is the cut occupied
// orbitals' density over the kept rows, rows past the arrays' own zero.
TEST(AomocutReorganise, ColumnsRowsAndCutDensity) {
    const int naao = 4, jxx = 5, jww = 1, natoc = 3, nctao = 2, nocut = 1, nvcut = 1, nrow = 5;
    std::vector<double> areg(size_t(naao) * jxx), breg{0.1, 0.2, 0.3, 0.4};
    for (int c = 0; c < jxx; ++c)
        for (int r = 0; r < naao; ++r) areg[size_t(c) * naao + r] = 10 * c + r;  // column c, row r
    const CutArrays out = aomocut_reorganise(areg.data(), breg.data(), naao, jxx, jww, natoc, nctao, nocut, nvcut, nrow);
    EXPECT_EQ(out.naao, 2);
    EXPECT_EQ(out.jxx, 3);
    // Old occupied columns 0 1 2, vacant 3 4: column 0 (occupied) and 3 (vacant) are cut.
    const int from[3] = {1, 2, 4};
    for (int c = 0; c < out.jxx; ++c)
        for (int r = 0; r < out.naao; ++r)
            EXPECT_EQ(out.areg[size_t(c) * out.naao + r], 10 * from[c] + r + nctao) << c << " " << r;
    EXPECT_EQ(out.breg[0], 0.3);
    EXPECT_EQ(out.breg[1], 0.4);
    // Kept rows 2, 3 and 4 (4 past the arrays): 2 C(i,0) C(j,0) with C(r,0) = r.
    const std::vector<double> want{2 * 2 * 2, 2 * 3 * 2, 2 * 3 * 3, 0, 0, 0};
    ASSERT_EQ(out.p2.size(), want.size());
    for (size_t e = 0; e < want.size(); ++e) EXPECT_EQ(out.p2[e], want[e]) << e;
}

// ROHF: doubly occupied columns 0-2 (oldest step first), singly occupied 3-4 (newest first, so
// column 4 is the cut step's), vacant 5-6. The cut takes column 0, column 4 when the cut step
// holds a singly occupied orbital, and vacant column 5; alpha's cut density has all cut occupied
// orbitals, beta's the doubly occupied one.
TEST(AomocutReorganiseRohf, CutsEachOccupationWhereItLies) {
    const int naao = 4, jxx = 7, jww = 1, ndoubly = 3, natoc = 5, nctao = 2, nvcut = 1, nrow = 4;
    std::vector<double> areg(size_t(naao) * jxx), breg{0.1, 0.2, 0.3, 0.4};
    for (int c = 0; c < jxx; ++c)
        for (int r = 0; r < naao; ++r) areg[size_t(c) * naao + r] = 10 * c + r;
    // C(i,c) C(j,c) summed over the columns, packed over rows 2 and 3.
    auto density = [&](std::initializer_list<int> cols) {
        std::vector<double> p(3, 0.0);
        for (int c : cols) {
            const double x = 10 * c + 2, y = 10 * c + 3;
            p[0] += x * x, p[1] += y * x, p[2] += y * y;
        }
        return p;
    };
    struct Case {
        int nocut, nocutb;
        std::vector<int> kept;
        std::vector<double> p2, p2b;
    } cases[] = {{2, 1, {1, 2, 3, 6}, density({0, 4}), density({0})},
                 {1, 1, {1, 2, 3, 4, 6}, density({0}), density({0})}};
    for (const Case& k : cases) {
        const CutArrays out = aomocut_reorganise_rohf(areg.data(), breg.data(), naao, jxx, jww, ndoubly, natoc, nctao,
                                                      k.nocut, k.nocutb, nvcut, nrow);
        ASSERT_EQ(out.jxx, int(k.kept.size())) << k.nocut;
        ASSERT_EQ(out.naao, 2);
        for (int c = 0; c < out.jxx; ++c)
            for (int r = 0; r < out.naao; ++r)
                EXPECT_EQ(out.areg[size_t(c) * out.naao + r], 10 * k.kept[size_t(c)] + r + nctao)
                    << k.nocut << " column " << c;
        EXPECT_EQ(out.breg[0], 0.3);
        EXPECT_EQ(out.p2, k.p2) << k.nocut;
        EXPECT_EQ(out.p2b, k.p2b) << k.nocut;
    }
}

TEST(CutElectrons, ChargeTakenFromTheFragmentRoundedToPairs) {
    struct Case {
        int z, charge, want;
    } cases[] = {{2, 0, 2}, {16, 1, 14}, {16, -1, 16}, {3, 0, 2}, {16, 2, 14}};
    for (const Case& k : cases) EXPECT_EQ(cut_electrons(k.z, k.charge), k.want) << k.z << " " << k.charge;
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// Region B of three functions, the third on the terminal atom: an occupied orbital on function
// 1 and the bonding/antibonding pair of functions 2 and 3. Cutting the terminal function removes
// one direction; the bond's pair leaves with it, so the kept occupied orbital is function 1's and
// function 2 stays as a vacant orbital.
TEST(Mormv, TerminalFunctionTakesItsBondPair) {
    const double r = 1 / std::sqrt(2.0);
    std::vector<double> b{1, 0, 0, 0, r, r, 0, r, -r};
    const std::vector<double> s{1, 0, 0, 0, 1, 0, 0, 0, 1};
    int nocc2 = 2;
    const int kept = mormv(3, 2, 3, nocc2, b.data(), s.data(), 3, 1, 1);
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(nocc2, 1);
    EXPECT_NEAR(std::abs(b[0]), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(b[3 + 1]), 1.0, 1e-12);
    EXPECT_NEAR(b[3 + 0], 0.0, 1e-12);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(b[size_t(c) * 3 + 2], 0.0);  // no weight on the cut row
}

// On a cut chain orbital 1 (functions c1 and c2 current, t terminal) lies on c1 and, by
// a = 0.01, on a cut-off function whose part of it stays in the fragment's frozen density: over
// the current functions it keeps 1 - a^2 of its norm (to a^4), not the whole, which would count
// that part twice. The bond pair on c2 and t leaves as without a fragment, and the vacant
// direction with no part on the fragment stays normalised.
TEST(Mormv, KeptDirectionsKeepTheirPartOnTheFragment) {
    const double a = 0.01, beta = std::sqrt(1 - a * a), r = 1 / std::sqrt(2.0);
    const std::vector<double> s{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<double> b0{beta, 0, 0, 0, r, r, 0, r, -r};
    const std::vector<double> lost{a * a, 0, 0, 0, 0, 0, 0, 0, 0};
    for (bool with_lost : {false, true}) {
        std::vector<double> b = b0;
        int nocc2 = 2;
        const int kept = mormv(3, 2, 3, nocc2, b.data(), s.data(), 3, 1, 1, with_lost ? lost : std::vector<double>{});
        EXPECT_EQ(kept, 2);
        EXPECT_EQ(nocc2, 1);
        EXPECT_NEAR(b[0] * b[0] + b[1] * b[1], with_lost ? 1 - a * a : 1.0, 2 * a * a * a * a) << with_lost;
        EXPECT_NEAR(b[3 + 0] * b[3 + 0] + b[3 + 1] * b[3 + 1], 1.0, 1e-12) << with_lost;
        EXPECT_NEAR(b[0] * b[3] + b[1] * b[4], 0.0, 1e-12) << with_lost;
        EXPECT_EQ(b[2], 0.0);
    }
}

// The weight sums absolute terms: orbital 2's cross terms are negative (S12 < 0) and would lower
// a signed sum to 0.75. Rows past the unit and padding rows do not count.
TEST(AoCutWeight, AbsoluteTermsOverTheUnitOnly) {
    const int ld = 4, n = 3;
    // S over 3 functions (lds 3); the third function lies outside the unit.
    const std::vector<double> s{1.0, -0.5, 0.2, -0.5, 1.0, 0.3, 0.2, 0.3, 1.0};
    // The third row would dominate if it were counted, the fourth is padding.
    const std::vector<double> c{1.0, 0.0, 5.0, 99.0, 0.5, 1.0, 7.0, 99.0};
    // Orbital 1: |1*1*1| = 1. Orbital 2: 0.25 + 1 + 2 * |0.5 * -0.5 * 1| = 1.75.
    EXPECT_NEAR(aocut_weight(c.data(), ld, 2, 2, s.data(), n), 2.75, 1e-14);
    EXPECT_NEAR(aocut_weight(c.data(), ld, 1, 2, s.data(), n), 1.0, 1e-14);
    EXPECT_EQ(aocut_weight(c.data(), ld, 2, 0, s.data(), n), 0.0);
}

// The decision: nothing before the second step, nothing at or above the threshold or with
// NCT = 0, otherwise the size of the oldest uncut unit (after earlier cuts, the next one).
TEST(AomocutDecide, ThresholdStepsAndSwitch) {
    const int n = 3;
    std::vector<double> s{kCutThreshold, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<double> c{1.0, 0.0, 0.0};  // one orbital, all its weight on function 1
    const std::vector<int32_t> nfzoc{1, 2, 1}, nfzvt{0, 1, 3};
    struct Case {
        double s11;
        int ncycle, ncutx, nct, want;
    } cases[] = {
        {kCutThreshold, 2, 0, 1, 0},         // exactly the threshold: kept
        {0.999 * kCutThreshold, 2, 0, 1, 1},  // below: the first unit (1 + 0 functions) goes
        {0.0, 1, 0, 1, 0},                   // a first step never cuts
        {0.0, 2, 0, 0, 0},                   // NCT = 0 forbids it
        {0.0, 3, 1, 1, 3},                   // one unit cut before: the second unit, 2 + 1 functions
        {0.0, 3, 3, 1, 0},                   // every listed unit already cut
    };
    for (const Case& k : cases) {
        s[0] = k.s11;
        EXPECT_EQ(aomocut_decide(s.data(), n, c.data(), n, 1, nfzoc, nfzvt, k.ncycle, k.ncutx, k.nct), k.want)
            << k.s11 << " " << k.ncycle << " " << k.ncutx << " " << k.nct;
    }
    // A unit wider than the rows the active orbitals carry is never cut.
    const std::vector<int32_t> wide{4, 4};
    s[0] = 0.0;
    EXPECT_EQ(aomocut_decide(s.data(), n, c.data(), n, 1, wide, nfzvt, 2, 0, 1), 0);
}

}  // namespace
}  // namespace korvid
