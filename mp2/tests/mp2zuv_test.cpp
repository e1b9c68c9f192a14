// The private memory area over the in-core integral buffer, the symmetry weights of the
// integral-direct MP2 energy and the GMRES solver of its gradient.
#include "mp2/mp2zuv.h"
#include "mp2/mp2zuv_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/integrals.h"

using namespace korvid;

namespace {

constexpr int kAbnormalStatus = 911 & 0xFF;

void quiet_pool(int64_t n) {
    std::FILE* sink = std::tmpfile();
    set_unit_stream(6, sink);
    setfm(n);
    set_unit_stream(6, stdout);
    std::fclose(sink);
}

// A pool of 10000 words whose first words stand for an in-core buffer of nintic + nintmx values.
class Private : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        quiet_pool(10000);
        INT2IC.nintic = 100;
        INTFIL.nintmx = 50;
        PCKLAB.labsiz = 1;
        base = valfm();
        getfm(length());
        INT2IC.values = FMCOM.x(base + 1);
    }
    void TearDown() override {
        INT2IC = Int2ic{};
        INTFIL = Intfil{};
        setfmp(0, 0);
        int64_t m = -1;
        bigfm(m);
    }
    // 150 values and their labels, two to a word.
    static int64_t length() { return 150 + 149 / 2 + 1; }
    void choose(int64_t minimum) {
        std::FILE* sink = std::tmpfile();
        set_unit_stream(6, sink);
        setfmpi(minimum);
        std::fflush(sink);
        std::rewind(sink);
        char line[200] = {};
        printed = std::fgets(line, sizeof line, sink) ? line : "";
        set_unit_stream(6, stdout);
        std::fclose(sink);
    }
    int64_t base = 0;
    std::string printed;
};

TEST_F(Private, TakesTheBufferWhenItHoldsTheMinimum) {
    choose(length());  // the minimum equal to the buffer length still takes it
    EXPECT_EQ(printed, " USING       225 WORDS OF THE INCORE 2E INTEGRAL BUFFER.\n");
    EXPECT_EQ(FMPARP.origin, base);
    EXPECT_EQ(FMPARP.size, 225);
    const int64_t pool_top = valfm();
    EXPECT_EQ(valfmp(), base);
    getfmp(200);
    EXPECT_EQ(valfmp(), base + 200);
    EXPECT_EQ(gotfmp(), 25);
    getfmp(25);  // fills the area exactly: its last word is the buffer's last word
    EXPECT_EQ(valfmp(), base + length());
    EXPECT_EQ(gotfmp(), 0);
    EXPECT_EQ(valfm(), pool_top);  // the pool itself is untouched
    retfmp(225);
    EXPECT_EQ(FMPARP.inuse, 0);
}

TEST_F(Private, FallsBackToThePool) {
    struct Case {
        int64_t nintic, minimum;
    } cases[] = {{100, length() + 1}, {100, 0}, {100, -5}, {0, 1}};
    for (const auto& c : cases) {
        INT2IC.nintic = c.nintic;
        choose(c.minimum);
        EXPECT_FALSE(FMPARP.on) << c.nintic << " " << c.minimum;
        EXPECT_EQ(printed, "");
        const int64_t top = valfm(), free = gotfm();
        EXPECT_EQ(valfmp(), top);
        EXPECT_EQ(gotfmp(), free);
        getfmp(300);
        EXPECT_EQ(valfm(), top + 300);
        retfmp(300);
        EXPECT_EQ(valfm(), top);
    }
}

TEST_F(Private, OneWordPastTheAreaStops) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            setfmpi(1);
            getfmp(length());
            getfmp(1);
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        "\\*\\*\\*\\*\\* ERROR: PRIVATE MEMORY REQUEST EXCEEDS AVAILABLE MEMORY\n PROCESS NO.    0 WORDS REQUIRED=       226 "
        "AVAILABLE=       225");
}

TEST_F(Private, ReleasingMoreThanHeldStops) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            setfmpi(1);
            getfmp(10);
            retfmp(11);
        },
        ::testing::ExitedWithCode(kAbnormalStatus), "MEMORY PROBLEM, RETFMP: +-1 +11");
}

// Two shells and a group of order 2 whose operation swaps them.
class Weights : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        saved_nt = SYMTRY.nt;
        saved = SYMSHL;
        SYMTRY.nt = 2;
        for (int s = 1; s <= 2; ++s) SYMSHL.mapshl[s][1] = s;
        SYMSHL.mapshl[1][2] = 2, SYMSHL.mapshl[2][2] = 1;
    }
    void TearDown() override {
        SYMTRY.nt = saved_nt;
        SYMSHL = saved;
    }
    int saved_nt = 1;
    Symshl saved;
};

TEST_F(Weights, KeepOneRepresentativePerOrbit) {
    // Pairs (I,K): (2,1) and (1,2) swap; (1,1) and (2,2) swap. The larger index is kept.
    EXPECT_EQ(symik(2, 1, 2), 2.0);
    EXPECT_EQ(symik(1, 2, 2), 0.0);
    EXPECT_EQ(symik(2, 2, 2), 2.0);
    EXPECT_EQ(symik(1, 1, 2), 0.0);
    // (2 1|2 1)... as (I,K,L,J) = (2,2,1,1) maps to (1,2,1,2) (pair (1,2) canonical as (2,1)).
    EXPECT_EQ(symiklj(2, 2, 1, 1, 2), 2.0);
    EXPECT_EQ(symiklj(1, 2, 1, 2, 2), 0.0);
    // Every weight over the orbit representatives adds up to the number of quartets.
    double total = 0;
    for (int i = 1; i <= 2; ++i)
        for (int k = 1; k <= 2; ++k)
            for (int l = 1; l <= k; ++l)
                for (int j = 1; j <= 2; ++j) total += symiklj(i, k, l, j, 2);
    EXPECT_EQ(total, 2.0 * 2 * 3);
    SYMTRY.nt = 1;
    EXPECT_EQ(symiklj(1, 2, 1, 2, 2), 1.0);
}

TEST_F(Weights, NonIntegralWeightIsNamedBeforeTheStop) {
    // Three operations of which one fixes the pair: 3 / 2 is no weight.
    SYMTRY.nt = 3;
    SYMSHL.mapshl[1][2] = 1, SYMSHL.mapshl[2][2] = 2;
    SYMSHL.mapshl[1][3] = 1, SYMSHL.mapshl[2][3] = 1;
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            symik(2, 2, 2);
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        "NON-INTEGRAL SYMMETRY WEIGHT +1.500000000000 FOR SHELLS I,K,L,J= +2 +2 +0 +0");
}

}  // namespace

// ---- first-index shells in groups -------------------------------------------------------------------

namespace {

// Shells of 1, 4, 4, 6, 1 and 1 components (s, L, L, d, s, s); a group is a run of consecutive
// shells of the list whose components add up to at most the cap.
TEST(ZuvGroups, ConsecutiveShellsUpToTheCap) {
    const auto saved = NSHEL;
    const int comps[7] = {0, 1, 4, 4, 6, 1, 1};
    for (int s = 1; s <= 6; ++s) NSHEL.kmin[s] = 1, NSHEL.kmax[s] = comps[s];
    using G = std::vector<std::pair<int, int>>;
    const std::vector<int> all = {1, 2, 3, 4, 5, 6};
    const struct {
        std::vector<int> shells;
        int64_t cap;
        G want;
    } cases[] = {
        {all, 16, G{{1, 5}, {6, 6}}},           // 1+4+4+6+1 = 16 exactly, the last s left over
        {all, 100, G{{1, 6}}},                  // one group
        {all, 9, G{{1, 3}, {4, 6}}},            // 1+4+4 = 9, then 6+1+1
        {all, 8, G{{1, 2}, {3, 3}, {4, 6}}},      // 4 + 6 is past the cap; 6+1+1 = 8 exactly
        {all, 5, {}},                           // the d shell alone does not fit: no grouping
        {{1, 2, 4, 5}, 100, G{{1, 2}, {4, 5}}}, // a gap in the list ends a group
        {{2, 3}, 4, {}},                        // every group one shell: nothing to spare
        {{}, 10, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(zuv_groups(c.shells, c.cap), c.want) << "cap " << c.cap;
    NSHEL = saved;
}

// The same shells in the falling order of one process's list (and the snake lists of several):
// a run is consecutive positions whose shells step by one in one direction, at most cap
// components; a shell wider than the cap stands alone. Results are positions in the list.
TEST(ZuvRuns, ShellsSteppingByOneInOneDirectionUpToTheCap) {
    const auto saved = NSHEL;
    const int comps[7] = {0, 1, 4, 4, 6, 1, 1};
    for (int s = 1; s <= 6; ++s) NSHEL.kmin[s] = 1, NSHEL.kmax[s] = comps[s];
    using R = std::vector<std::pair<int, int>>;
    const std::vector<int> down = {6, 5, 4, 3, 2, 1};
    const struct {
        std::vector<int> shells;
        int64_t cap;
        R want;
    } cases[] = {
        {down, 100, R{{0, 5}}},                  // one run over the whole falling list
        {down, 8, R{{0, 2}, {3, 4}, {5, 5}}},    // 1+1+6 = 8 exactly, then 4+4, then 1
        {down, 5, R{{0, 1}, {2, 2}, {3, 3}, {4, 5}}},  // the d shell alone; 4+4 is past the cap, 4+1 = 5
        {{1, 2, 3, 4, 5, 6}, 100, R{{0, 5}}},    // rising lists run as well
        {{6, 5, 6, 5}, 100, R{{0, 1}, {2, 3}}},  // a change of direction ends a run
        {{6, 3, 2, 5}, 100, R{{0, 0}, {1, 2}, {3, 3}}},  // a gap ends a run
        {{}, 10, R{}},
    };
    for (const auto& c : cases) EXPECT_EQ(zuv_runs(c.shells, c.cap), c.want) << "cap " << c.cap;
    NSHEL = saved;
}

}  // namespace

// ---- GMRES of the Z-vector equations ---------------------------------------------------------------

namespace {

// y = A x for a dense column-major n x n matrix.
std::function<void(const double*, double*)> product(const std::vector<double>& a, int n, int* calls = nullptr) {
    return [&a, n, calls](const double* x, double* y) {
        if (calls) ++*calls;
        for (int i = 0; i < n; ++i) {
            double s = 0;
            for (int j = 0; j < n; ++j) s += a[size_t(i) + size_t(n) * j] * x[j];
            y[i] = s;
        }
    };
}

}  // namespace

TEST(ZuvGmres, SolvesNonsymmetricSystemWithKnownSolution) {
    // A nonsymmetric, diagonally dominant matrix and the right-hand side of z = (1, -2, 3, -4, 5).
    const int n = 5;
    std::vector<double> a(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[size_t(i) + size_t(n) * j] = i == j ? 4.0 + i : 0.3 * (i + 1) - 0.2 * (j + 2) + 0.1 * i * j;
    const std::vector<double> want = {1, -2, 3, -4, 5};
    std::vector<double> b(static_cast<size_t>(n)), z(static_cast<size_t>(n));
    product(a, n)(want.data(), b.data());
    const ZuvGmres r = zuv_gmres(product(a, n), b.data(), z.data(), n, 50, false);
    EXPECT_TRUE(r.converged);
    EXPECT_LE(r.iterations, n);
    EXPECT_LT(std::fabs(r.residual), 1e-10);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(z[size_t(i)], want[size_t(i)], 1e-9) << i;
}

TEST(ZuvGmres, ZeroRightHandSideIsTheSolutionWithoutIterating) {
    const int n = 4;
    std::vector<double> a(size_t(n) * n, 0.5);
    for (int i = 0; i < n; ++i) a[size_t(i) * (n + 1)] = 3.0;
    const std::vector<double> b(static_cast<size_t>(n), 0.0);
    std::vector<double> z(static_cast<size_t>(n), 7.0);
    int calls = 0;
    const ZuvGmres r = zuv_gmres(product(a, n, &calls), b.data(), z.data(), n, 10, false);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(calls, 1);  // only the start residual
    for (double x : z) EXPECT_EQ(x, 0.0);
}

TEST(ZuvGmres, InvariantKrylovSpaceFinishesWithTheExactSolution) {
    // A = 1 + diag(1, 2, 2, 2): the start residual r0 = x0 - A x0 of x0 = (0, 1, 1, 0) is an
    // eigenvector, so the second Krylov vector vanishes; the solution is already in the space.
    const int n = 4;
    std::vector<double> a(size_t(n) * n, 0.0);
    const double d[4] = {2, 3, 3, 3};
    for (int i = 0; i < n; ++i) a[size_t(i) * (n + 1)] = d[i];
    const std::vector<double> b = {0, 1, 1, 0};
    std::vector<double> z(static_cast<size_t>(n));
    const ZuvGmres r = zuv_gmres(product(a, n), b.data(), z.data(), n, 10, false);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 1);
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(std::isfinite(z[size_t(i)]));
        EXPECT_NEAR(z[size_t(i)], b[size_t(i)] / d[i], 1e-14) << i;
    }
}

TEST(ZuvGmres, MaxitReachedReportsNonConvergenceWithTheResidual) {
    const int n = 6;
    std::vector<double> a(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[size_t(i) + size_t(n) * j] = (i == j ? 2.0 : 0.0) + 0.4 * std::sin(1.0 + i + 2.0 * j);
    std::vector<double> b(static_cast<size_t>(n)), z(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) b[size_t(i)] = 1.0 + i;
    const ZuvGmres one = zuv_gmres(product(a, n), b.data(), z.data(), n, 1, false);
    EXPECT_FALSE(one.converged);
    EXPECT_EQ(one.iterations, 1);
    EXPECT_GT(std::fabs(one.residual), 1e-10);
    // With room to finish the same system converges, and its true residual is as small as reported.
    const ZuvGmres all = zuv_gmres(product(a, n), b.data(), z.data(), n, 20, false);
    EXPECT_TRUE(all.converged);
    std::vector<double> az(static_cast<size_t>(n));
    product(a, n)(z.data(), az.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(az[size_t(i)], b[size_t(i)], 1e-9) << i;
}

// The list sum takes entries four at a time: every remainder (0 to 3 left over), repeated AO
// numbers, the last AO and a row length that is not a multiple of anything must give the plain sum.
TEST(ZuvListSum, EqualsThePlainSumForEveryRemainder) {
    const int nao = 7, ld = 5, len = 3;
    std::vector<double> rows(size_t(ld) * nao);
    for (size_t k = 0; k < rows.size(); ++k) rows[k] = std::sin(1.0 + double(k));
    const int32_t ix[9] = {7, 1, 3, 3, 6, 2, 7, 5, 4};
    const double v[9] = {0.5, -1.25, 2.0, 0.75, -3.0, 1.5, 0.125, -0.5, 2.5};
    for (int cnt = 0; cnt <= 9; ++cnt) {
        std::vector<double> out(len, 99.0);
        zuv_listsum(v, ix, cnt, rows.data(), ld, len, out.data());
        for (int k = 0; k < len; ++k) {
            double want = 0;
            for (int e = 0; e < cnt; ++e) want += v[e] * rows[size_t(ld) * (ix[e] - 1) + k];
            EXPECT_NEAR(out[k], want, 1e-14) << "entries " << cnt << " row " << k;
        }
    }
}

// The same sums for row lengths that leave every remainder of the two- and four-element vector
// forms, compared bit for bit with the element loop in the same grouping (four entries summed, then
// added), which is what both vector forms must reproduce: the one this processor runs and the
// two-element form of processors without AVX2.
TEST(ZuvListSum, VectorFormRoundsAsTheElementLoop) {
    using Sum = void (*)(const double*, const int32_t*, int, const double*, int64_t, int, double*);
    for (const Sum sum : {Sum(zuv_listsum), Sum(zuv_listsum_v<dpair>)}) {
        const int nao = 6, ld = 7;
        std::vector<double> rows(size_t(ld) * nao);
        for (size_t k = 0; k < rows.size(); ++k) rows[k] = std::cos(0.3 + 1.7 * double(k)) / (1.0 + double(k % 5));
        const int32_t ix[7] = {2, 6, 1, 2, 5, 3, 4};
        const double v[7] = {1.0 / 3.0, -0.7, 2.2, 1e-3, -5.5, 0.9, 3.1};
        for (int len : {1, 2, 3, 4, 5, 6, 7}) {
            for (int cnt : {4, 6, 7}) {
                std::vector<double> out(size_t(len), -1.0), want(size_t(len), 0.0);
                sum(v, ix, cnt, rows.data(), ld, len, out.data());
                auto r = [&](int e, int k) { return rows[size_t(ld) * (ix[e] - 1) + k]; };
                for (int k = 0; k < len; ++k) {
                    int e = 0;
                    for (; e + 4 <= cnt; e += 4)
                        want[k] +=
                            v[e] * r(e, k) + v[e + 1] * r(e + 1, k) + v[e + 2] * r(e + 2, k) + v[e + 3] * r(e + 3, k);
                    for (; e < cnt; ++e) want[k] += v[e] * r(e, k);
                    EXPECT_EQ(out[size_t(k)], want[size_t(k)])
                        << "length " << len << " entries " << cnt << " element " << k;
                }
            }
        }
    }
}

// One pair row of the second quarter: the off-diagonal weight on the first j-1 elements, the
// diagonal weight on the last, for every row length, into two rows or twice into one row (the
// lam = sig case), bit for bit as the element loop that adds to the first row, then the second.
TEST(ZuvPairRow, EqualsTheElementLoopForEveryLengthAndForOneSharedRow) {
    const double wo = std::sqrt(2.0) * -0.37, wd = -0.37;
    for (int j = 1; j <= 9; ++j) {
        for (bool shared : {false, true}) {
            const size_t nj = static_cast<size_t>(j);
            std::vector<double> cl(nj), cs(nj), a(nj), b(nj);
            for (int k = 0; k < j; ++k) {
                cl[size_t(k)] = std::sin(0.5 + k);
                cs[size_t(k)] = shared ? cl[size_t(k)] : std::cos(1.5 * k);
                a[size_t(k)] = 0.1 * k - 0.25;
                b[size_t(k)] = 0.3 - 0.05 * k;
            }
            std::vector<double> wa = a, wb = b;
            double* ws = wa.data();
            double* wl = shared ? wa.data() : wb.data();
            for (int k = 0; k < j; ++k) {
                const double w = k < j - 1 ? wo : wd;
                ws[k] += w * cl[size_t(k)];
                wl[k] += w * cs[size_t(k)];
            }
            // The form this processor runs and the two-element form of processors without AVX2.
            using Row = void (*)(double*, double*, double, double, const double*, const double*, int);
            for (const Row row : {Row(zuv_pair_row), Row(zuv_pair_row_v<dpair>)}) {
                std::vector<double> ra = a, rb = b;
                double* ps = ra.data();
                double* pl = shared ? ra.data() : rb.data();
                row(ps, pl, wo, wd, cl.data(), cs.data(), j);
                for (int k = 0; k < j; ++k) {
                    EXPECT_EQ(ra[size_t(k)], wa[size_t(k)]) << "j " << j << " shared " << shared << " element " << k;
                    if (!shared) {
                        EXPECT_EQ(rb[size_t(k)], wb[size_t(k)]) << "j " << j << " element " << k;
                    }
                }
            }
        }
    }
}
