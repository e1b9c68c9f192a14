// The cube utilities of the triples against explicit index loops, over a table of cube sizes,
// the triple numbering, the singles contractions over the index orders of a triple, and the
// triples records read back in the orientation of any order of the triple.
#include "cc/cccube.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "core/files.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

using Cube = std::vector<double>;

// Holds the cube routines, the triple numbering and the triples records to plain index loops
// written out here. distinct fills a cube so that each element differs, and permuted builds the
// expected reordering from a string over "xyz"; most expectations come from these two. The singles
// contractions are compared with singles_by_loops, which turns the block explicitly for each index
// order. The record tests run in a fixture that points the file names at a scratch directory
// before opening the units and deletes them afterwards. Values rise strictly with the position, by
// at least 0.731 - 0.0013 * 96, so a misplaced element shows.
Cube distinct(int n, double seed) {
    Cube v(size_t(n) * n * n);
    for (size_t k = 0; k < v.size(); ++k) v[k] = seed + 0.731 * double(k) + 0.0013 * double((k * 7919) % 97);
    return v;
}
// The first index runs fastest: for n = 3, element (1,2,0) is at 1 + 3 * 2 = 7.
double& el(Cube& v, int n, int x, int y, int z) { return v[size_t(x + n * (y + n * z))]; }
double el(const Cube& v, int n, int x, int y, int z) { return v[size_t(x + n * (y + n * z))]; }

// new(x,y,z) = old at the positions named by s over "xyz" ("yxz" reads old(y,x,z)).
Cube permuted(const Cube& old, int n, const std::string& s) {
    // A separate output is needed, because old elements are read after their positions in the
    // result would have been written.
    Cube out(old.size());
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int p[3] = {x, y, z};
                // Each letter picks a loop index: "yzx" makes new(x,y,z) = old(y,z,x), so
                // new(0,1,2) reads old(1,2,0).
                el(out, n, x, y, z) = el(old, n, p[s[0] - 'x'], p[s[1] - 'x'], p[s[2] - 'x']);
            }
    return out;
}

const int kSizes[] = {1, 2, 3, 5, 8};

TEST(Trant3, EveryCodeAgainstTheIndexLoop) {
    struct Case {
        int code;
        const char* src;
    };
    // Codes 0 and 7 are expected to act like code 1, which pins down what a code outside 1 to 5
    // does.
    const Case cases[] = {{2, "yxz"}, {3, "zyx"}, {4, "yzx"}, {5, "zxy"}, {1, "xzy"}, {0, "xzy"}, {7, "xzy"}};
    for (int n : kSizes)
        for (const Case& c : cases) {
            const Cube a = distinct(n, 1.0 + c.code);
            Cube b = a;
            trant3(b.data(), n, c.code);
            // Exact equality is right, as a reordering moves values without arithmetic.
            EXPECT_EQ(b, permuted(a, n, c.src)) << "code " << c.code << " n " << n;
        }
}

// Code 4 gives new(x,y,z) = old(y,z,x) and code 5 gives new(x,y,z) = old(z,x,y), so one after the
// other restores the cube in either sequence. Codes 1, 2 and 3 each swap two indices and undo
// themselves.
TEST(Trant3, CyclicCodesAreInverseAndExchangesTheirOwn) {
    for (int n : kSizes) {
        const Cube a = distinct(n, 3.0);
        Cube b = a;
        trant3(b.data(), n, 4);
        trant3(b.data(), n, 5);
        EXPECT_EQ(b, a) << n;
        trant3(b.data(), n, 5);
        trant3(b.data(), n, 4);
        EXPECT_EQ(b, a) << n;
        for (int code : {1, 2, 3}) {
            trant3(b.data(), n, code);
            trant3(b.data(), n, code);
            EXPECT_EQ(b, a) << "code " << code << " n " << n;
        }
    }
}

TEST(Symt311, PairSumsAgainstTheIndexLoop) {
    struct Case {
        int code;
        const char* partner;
    };
    // The partner is the cube with the two numbered positions exchanged; code 0 is expected to act
    // like 23.
    const Case cases[] = {{12, "yxz"}, {13, "zyx"}, {23, "xzy"}, {0, "xzy"}};
    for (int n : kSizes)
        for (const Case& c : cases) {
            const Cube a = distinct(n, 2.0);
            // The partner comes from the untouched cube, since symt311 overwrites its argument.
            const Cube p = permuted(a, n, c.partner);
            Cube want(a.size());
            for (size_t k = 0; k < a.size(); ++k) want[k] = a[k] + p[k];
            Cube b = a;
            symt311(b.data(), n, c.code);
            for (size_t k = 0; k < a.size(); ++k) ASSERT_DOUBLE_EQ(b[k], want[k]) << c.code << " n " << n;
        }
    // The pair's diagonal is doubled: A(x,x,z) = 1, all else 0, becomes 2 there.
    const int n = 4;
    Cube d(size_t(n) * n * n, 0.0);
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) el(d, n, x, x, z) = 1.0;
    // A diagonal element is its own partner, so 1 + 1 = 2 is expected; a result of 1 would mean
    // the diagonal had been skipped.
    symt311(d.data(), n, 12);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) EXPECT_EQ(el(d, n, x, y, z), x == y ? 2.0 : 0.0);
}

TEST(CubeElements, ZeroDiagonalDenominatorAndFourTermCombination) {
    for (int n : kSizes) {
        const Cube a = distinct(n, 0.5);
        Cube z = a;
        zerot3(z.data(), n);
        // Only the n elements with all three indices equal are cleared; one with just two equal,
        // such as (0,0,1), must keep its value.
        for (int c = 0; c < n; ++c)
            for (int b = 0; b < n; ++b)
                for (int x = 0; x < n; ++x) EXPECT_EQ(el(z, n, x, b, c), x == b && b == c ? 0.0 : el(a, n, x, b, c));
        std::vector<double> e(static_cast<size_t>(n));
        for (int x = 0; x < n; ++x) e[size_t(x)] = 0.3 + 0.11 * x;
        // The energies start at 0.3, so each denominator is at most -2.5 - 0.9 = -3.4 and no
        // division comes near zero.
        const double d = -2.5;
        Cube q = a;
        adt3den(n, d, q.data(), e.data());
        for (int c = 0; c < n; ++c)
            for (int b = 0; b < n; ++b)
                for (int x = 0; x < n; ++x)
                    EXPECT_NEAR(el(q, n, x, b, c), el(a, n, x, b, c) / (d - e[size_t(x)] - e[size_t(b)] - e[size_t(c)]),
                                1e-14 * std::abs(el(q, n, x, b, c)));
        // The target starts at -7 so that a routine adding to it, instead of overwriting it, would
        // fail.
        Cube s(a.size(), -7.0);
        smt3four(n, s.data(), a.data());
        for (int c = 0; c < n; ++c)
            for (int b = 0; b < n; ++b)
                for (int x = 0; x < n; ++x)
                    EXPECT_DOUBLE_EQ(el(s, n, x, b, c), 2 * (el(a, n, x, b, c) - el(a, n, b, x, c)) -
                                                            el(a, n, x, c, b) + el(a, n, b, c, x));
    }
}

// Triples have i >= j >= k and are numbered from 1, leaving out those with all three equal.
TEST(It3, NumbersTheTriplesInOrder) {
    struct Case {
        int i, j, k, number;
    };
    for (const Case& c : {Case{2, 1, 1, 1}, Case{2, 2, 1, 2}, Case{3, 1, 1, 3}, Case{3, 2, 1, 4}, Case{3, 2, 2, 5},
                          Case{3, 3, 1, 6}, Case{3, 3, 2, 7}, Case{4, 1, 1, 8}})
        EXPECT_EQ(it3(c.i, c.j, c.k), c.number) << c.i << c.j << c.k;
    // A triple of three equal indices has no number of its own: the formula gives it that of the
    // next triple, so it3(2,2,2) equals it3(3,1,1) = 3. Code that loops over triples has to skip
    // it, or two blocks would share a record.
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(it3(i, i, i), it3(i + 1, 1, 1));
    // The visiting order of i, then j, then k ascending gives 1, 2, 3, ... without gaps.
    for (int no : {2, 3, 5, 7}) {
        int next = 1;
        for (int i = 1; i <= no; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= j; ++k) {
                    if (i == j && j == k) continue;
                    EXPECT_EQ(it3(i, j, k), next++) << i << j << k;
                }
        // The bank size is the count of numbered triples, no(no+1)(no+2)/6 - no: 35 - 5 = 30 for
        // five occupied and 1 - 1 = 0 for one.
        EXPECT_EQ(t3_bank(no), next - 1);
    }
    EXPECT_EQ(t3_bank(5), 30);
    EXPECT_EQ(t3_bank(1), 0);
}

// Z(a,I) += sum over b,c of smt3four(T_I)(a,b,c) B(b,c,J,K), T_I the block turned to (I,J,K).
void singles_by_loops(int i, int j, int k, int no, int nu, const std::vector<double>& b, const Cube& t3,
                      std::vector<double>& z, const std::vector<std::array<int, 3>>& orders) {
    // The occupied indices count from 1; ord lists which of them stands first, second and third in
    // the turned block.
    const int occ[3] = {i, j, k};
    for (const auto& ord : orders) {
        // The block turned to the order: its position n holds the virtual index of occ[ord[n]].
        Cube t(t3.size());
        for (int c = 0; c < nu; ++c)
            for (int bb = 0; bb < nu; ++bb)
                for (int a = 0; a < nu; ++a) {
                    int p[3];
                    const int v[3] = {a, bb, c};
                    // For ord {2,0,1}, p[2] = a, p[0] = bb and p[1] = c, so t(a,bb,c) reads
                    // t3(bb,c,a) and the sum goes to column k of z.
                    for (int n = 0; n < 3; ++n) p[ord[size_t(n)]] = v[n];
                    el(t, nu, a, bb, c) = el(t3, nu, p[0], p[1], p[2]);
                }
        const int ii = occ[ord[0]], jj = occ[ord[1]], kk = occ[ord[2]];
        for (int a = 0; a < nu; ++a) {
            double sum = 0;
            for (int c = 0; c < nu; ++c)
                for (int bb = 0; bb < nu; ++bb) {
                    // The combination that smt3four forms is spelled out, so this reference does
                    // not depend on that routine.
                    const double sm =
                        2 * (el(t, nu, a, bb, c) - el(t, nu, bb, a, c)) - el(t, nu, a, c, bb) + el(t, nu, bb, c, a);
                    // b is laid out as (bb, c, jj, kk), with 1 taken off the occupied indices for
                    // the zero-based array.
                    sum += sm * b[size_t(bb + nu * (c + nu * ((jj - 1) + no * (kk - 1))))];
                }
            z[size_t(a + nu * (ii - 1))] += sum;
        }
    }
}

TEST(SinglesOfATriple, EveryIndexOrderAgainstTheLoops) {
    const int no = 4, nu = 5;
    std::vector<double> b(size_t(nu) * nu * no * no);
    for (size_t k = 0; k < b.size(); ++k) b[k] = std::sin(0.37 * double(k) + 0.2);
    const Cube t3 = distinct(nu, 0.1);
    struct Case {
        const char* what;
        int i, j, k;
        std::function<void(double*, double*, double*)> run;
        std::vector<std::array<int, 3>> orders;
    };
    // Three different occupied indices have six orders, a triple with two equal only three:
    // (3,2,2), (2,3,2) and (2,2,3) for the second case. The cube is not symmetric in the equal
    // pair, so it matters which of the equivalent orders is listed.
    const std::vector<Case> cases = {
        {"ijk",
         4,
         2,
         1,
         [&](double* z, double* t, double* s) { drt1wt3ijk(4, 2, 1, no, nu, z, b.data(), t, s); },
         {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}},
        {"ij",
         3,
         2,
         2,
         [&](double* z, double* t, double* s) { drt1wt3ij(3, 2, no, nu, z, b.data(), t, s); },
         {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}}},
        {"jk",
         4,
         4,
         1,
         [&](double* z, double* t, double* s) { drt1wt3jk(4, 1, no, nu, z, b.data(), t, s); },
         {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}}},
    };
    for (const Case& c : cases) {
        // Both start from 0.25, so a routine that overwrites z instead of adding to it is caught.
        std::vector<double> z(size_t(nu) * no, 0.25), want = z;
        // The routine gets its own copy of the cube through a writable pointer; the reference
        // loops read the untouched t3.
        Cube t = t3, s(t3.size());
        c.run(z.data(), t.data(), s.data());
        singles_by_loops(c.i, c.j, c.k, no, nu, b, t3, want, c.orders);
        for (size_t e = 0; e < z.size(); ++e) EXPECT_NEAR(z[e], want[e], 1e-12) << c.what << " element " << e;
    }
}

class TriplesRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        // The names must be in the environment before cc_open_files runs; the last argument of 1
        // replaces values already set.
        for (const char* n : {"CCREST", "CCDIIS", "CCINTS", "CCT1AMP", "CCT2AMP", "CCT3AMP", "CCVM", "CCVE"})
            setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
        cc_open_files(kNo, kNu, 0);
    }
    // Closes the eight units with "DELETE", so the next test starts with new files.
    void TearDown() override {
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77}) cc_close(u, "DELETE");
    }
    static constexpr int kNo = 4, kNu = 3;
    testing_util::ScratchDir scratch_{"korvid-cccube-"};
    std::string dir_;
};

TEST_F(TriplesRecords, BlocksComeBackInTheOrderAsked) {
    const int nu = kNu, no = kNo;
    const int64_t nt = t3_bank(no);
    // Four occupied give 20 - 4 = 16 triples, so the second bank starts after record 16.
    ASSERT_EQ(nt, 16);
    // Block of the sorted triple (3,2,1) in bank 1 and of (4,4,2) in bank 2.
    // The block of (4,4,2) is symmetric in its first two positions, as blocks of such triples are.
    const Cube a = distinct(nu, 1.0);
    // Summing the cube with its exchanged partner makes it symmetric in the first two positions,
    // the ones that belong to the two equal indices.
    Cube q = distinct(nu, 50.0);
    symt311(q.data(), nu, 12);
    wrt3(it3(3, 2, 1), nu, a.data());
    wrt3q(it3(4, 4, 2), no, nu, q.data());
    Cube direct(a.size());
    // Reading at the bank offset without the q routine shows where wrt3q put the block: it3(4,4,2)
    // is 15, so record 31.
    rdt3(nt + it3(4, 4, 2), nu, direct.data());
    EXPECT_EQ(direct, q);
    struct Case {
        int i, j, k;
        const char* src;  // X(x,y,z) = S at these positions
    };
    // The string names where the sorted block S is read. For (1,3,2), x belongs to 1, y to 3 and z
    // to 2, and S is ordered (3,2,1), so X(x,y,z) = S(y,z,x).
    for (const Case& c : {Case{3, 2, 1, "xyz"}, Case{2, 3, 1, "yxz"}, Case{1, 2, 3, "zyx"}, Case{3, 1, 2, "xzy"},
                          Case{1, 3, 2, "yzx"}, Case{2, 1, 3, "zxy"}}) {
        Cube x(a.size());
        rdt3n(c.i, c.j, c.k, nu, x.data());
        EXPECT_EQ(x, permuted(a, nu, c.src)) << c.i << c.j << c.k;
    }
    // A triple with two equal indices: (2,4,4) is (4,4,2) with the first and last exchanged.
    Cube x(a.size());
    rdt3q(2, 4, 4, no, nu, x.data());
    EXPECT_EQ(x, permuted(q, nu, "zyx"));
    // Here x and z belong to the equal indices and y to 2, giving S(x,z,y); S(z,x,y) would be the
    // same by the symmetry of the block.
    rdt3q(4, 2, 4, no, nu, x.data());
    EXPECT_EQ(x, permuted(q, nu, "xzy"));
}

TEST_F(TriplesRecords, SinglesCorrectionFromRecordOne) {
    const int no = kNo, nu = kNu, n = no * nu;
    std::vector<double> t1(static_cast<size_t>(n)), z(static_cast<size_t>(n)), buf(static_cast<size_t>(n), 0.0);
    double want = 0;
    for (int e = 0; e < n; ++e) {
        t1[size_t(e)] = 0.01 * (e + 1);
        z[size_t(e)] = -0.3 + 0.05 * e;
        // The expected value is twice the dot product of the amplitudes and z.
        want += 2 * t1[size_t(e)] * z[size_t(e)];
    }
    // The amplitudes have to be on file first, as t1sq gets only a zeroed buffer and must fill it
    // from there.
    wo1(1, no, nu, t1.data());
    // A start of 99 shows that the entry is set, not added to.
    CCRENO.reno[16] = 99.0;
    t1sq(no, nu, buf.data(), z.data());
    EXPECT_EQ(buf, t1);
    EXPECT_NEAR(CCRENO.reno[16], want, 1e-15);
}

}  // namespace
}  // namespace korvid
