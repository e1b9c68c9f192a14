// The index-string contractions of the open-shell code against a plain loop over every index:
// operands and results in orders a matrix product takes as they stand, transposed, or only after
// a copy; no summed index (outer products), no free index of one operand, full sums; beta 0 and
// 1; the reordering copy and the full dot product; and the work arena's own stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cc/rocctc.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {
namespace {

constexpr int kAbnormal = 911 & 0xFF;
// Alpha occupied 2, alpha virtual 3, beta occupied 1, beta virtual 4: every class its own extent.
const Letters L(2, 3, 1, 4);

std::vector<double> fill(const char* idx, double seed) {
    const int64_t n = L.size(idx);
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) v[size_t(k)] = std::sin(seed + 0.37 * double(k)) + 0.1 * seed;
    return v;
}

// Position of the element named by values of the letters in an array of letters idx.
int64_t pos(const char* idx, const std::map<char, int>& val) {
    int64_t p = 0, st = 1;
    for (const char* c = idx; *c; ++c) {
        p += st * val.at(*c);
        st *= L.ext[size_t(*c)];
    }
    return p;
}

// c := beta c + alpha sum a b, every letter looped.
void naive(double alpha, const std::vector<double>& a, const char* ia, const std::vector<double>& b, const char* ib,
           double beta, std::vector<double>& c, const char* ic) {
    std::string all;
    for (const char* s : {ia, ib, ic})
        for (const char* x = s; *x; ++x)
            if (all.find(*x) == std::string::npos) all += *x;
    for (double& x : c) x *= beta;
    std::map<char, int> val;
    for (char x : all) val[x] = 0;
    for (;;) {
        c[size_t(pos(ic, val))] += alpha * a[size_t(pos(ia, val))] * b[size_t(pos(ib, val))];
        size_t q = 0;
        for (; q < all.size(); ++q) {
            if (++val[all[q]] < L.ext[size_t(all[q])]) break;
            val[all[q]] = 0;
        }
        if (q == all.size()) return;
    }
}

struct Arr {
    std::vector<double> w;
    Arena ar;
    explicit Arr(int64_t words) : w(static_cast<size_t>(words)) { ar.add(w.data(), words); }
};

TEST(OpenShellContraction, AgreesWithTheLoopsInEveryArrangement) {
    struct Case {
        const char *ia, *ib, *ic;
    };
    const Case cases[] = {
        {"ia", "ab", "ib"},        // plain product
        {"ai", "ab", "ib"},        // first operand transposed
        {"ia", "ba", "ib"},        // second operand transposed
        {"ia", "ab", "bi"},        // result transposed
        {"jb", "ajbi", "ia"},      // summed pair in the middle of the second operand
        {"iabk", "akbj", "ij"},    // two summed letters, one split
        {"iaAI", "ajAI", "ij"},    // mixed spins
        {"klib", "jbal", "ijka"},  // result in a third order
        {"ia", "IA", "iaAI"},      // outer product, no summed letter
        {"AI", "aiAI", "ia"},      // the second operand's free letters split
        {"ibcj", "cbak", "ijka"},  // same-spin ring of the Z intermediates
        {"iaBI", "aBjA", "iIjA"},  // mixed ring
        {"ia", "ia", ""},          // a full sum
        {"ijkl", "la", "ijka"},    // nothing free in the second operand but one letter
    };
    for (const Case& c : cases) {
        const std::vector<double> a = fill(c.ia, 1.0), b = fill(c.ib, 2.0);
        for (double beta : {0.0, 1.0}) {
            std::vector<double> want = fill(c.ic, 3.0), got = want;
            naive(-0.75, a, c.ia, b, c.ib, beta, want, c.ic);
            Arr work(L.size(c.ia) + L.size(c.ib) + L.size(c.ic));
            ctr(L, work.ar, -0.75, a.data(), c.ia, b.data(), c.ib, beta, got.data(), c.ic);
            for (size_t k = 0; k < want.size(); ++k)
                ASSERT_NEAR(got[k], want[k], 1e-13) << c.ia << "," << c.ib << "->" << c.ic << " beta " << beta;
            EXPECT_EQ(work.ar.largest_free(), int64_t(work.w.size())) << "work not given back";
        }
    }
}

TEST(OpenShellContraction, OrdersThatServeNeedNoWork) {
    // Operands and result in product order: the arena may be empty.
    const std::vector<double> a = fill("ijka", 1.0), b = fill("ab", 2.0);
    std::vector<double> want(static_cast<size_t>(L.size("ijkb")), 0.0), got = want;
    naive(1.0, a, "ijka", b, "ab", 0.0, want, "ijkb");
    Arena none;
    ctr(L, none, 1.0, a.data(), "ijka", b.data(), "ab", 0.0, got.data(), "ijkb");
    for (size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(got[k], want[k], 1e-13);
    // Transposed operands as well.
    const std::vector<double> at = fill("aijk", 1.0);
    std::vector<double> want2(static_cast<size_t>(L.size("bijk")), 0.0), got2 = want2;
    naive(1.0, at, "aijk", b, "ab", 0.0, want2, "bijk");
    ctr(L, none, 1.0, b.data(), "ab", at.data(), "aijk", 0.0, got2.data(), "bijk");
    for (size_t k = 0; k < want2.size(); ++k) ASSERT_NEAR(got2[k], want2[k], 1e-13);
}

TEST(OpenShellContraction, ReorderingCopyAndDotProduct) {
    const std::vector<double> a = fill("iaAI", 1.0);
    std::vector<double> c = fill("AIai", 2.0);
    const std::vector<double> c0 = c;
    padd(L, 2.0, a.data(), "iaAI", 0.5, c.data(), "AIai");
    for (int i = 0; i < 2; ++i)
        for (int aa = 0; aa < 3; ++aa)
            for (int A = 0; A < 4; ++A) {
                const std::map<char, int> v{{'i', i}, {'a', aa}, {'A', A}, {'I', 0}};
                const int64_t p = pos("AIai", v);
                ASSERT_NEAR(c[size_t(p)], 0.5 * c0[size_t(p)] + 2.0 * a[size_t(pos("iaAI", v))], 1e-14);
            }
    // Larger extents, so that the tiled walk of the copy runs over several tiles.
    const Letters big(40, 37, 3, 5);
    std::vector<double> x(40 * 37 * 5), y(x.size());
    for (size_t k = 0; k < x.size(); ++k) x[k] = double(k);
    padd(big, 1.0, x.data(), "iaA", 0.0, y.data(), "aAi");
    for (int i = 0; i < 40; ++i)
        for (int aa = 0; aa < 37; ++aa)
            for (int A = 0; A < 5; ++A) ASSERT_EQ(y[size_t(aa + 37 * (A + 5 * i))], x[size_t(i + 40 * (aa + 37 * A))]);
    Arr work(L.size("iaAI"));
    double want = 0;
    const std::vector<double> b = fill("AIai", 3.0);
    std::vector<double> prod(1, 0.0);
    naive(1.0, a, "iaAI", b, "AIai", 0.0, prod, "");
    want = prod[0];
    EXPECT_NEAR(dotp(L, work.ar, a.data(), "iaAI", b.data(), "AIai"), want, 1e-13);
    EXPECT_NEAR(
        dotp(L, work.ar, a.data(), "iaAI", a.data(), "iaAI"),
        [&] {
            double s = 0;
            for (double v : a) s += v * v;
            return s;
        }(),
        1e-13);
}

TEST(OpenShellContraction, ZeroExtentsOnlyScaleTheResult) {
    const Letters z(2, 0, 1, 4);
    std::vector<double> a(1), b(1, 1.0), c(2, 2.0);
    Arena none;
    ctr(z, none, 1.0, a.data(), "ia", b.data(), "aI", 0.5, c.data(), "iI");  // summed extent 0
    for (double v : c) EXPECT_EQ(v, 1.0);
}

TEST(OpenShellContraction, TheArenaStopsOnMisuse) {
    EXPECT_EXIT(
        {
            ENDPAUSE = 0;
            set_unit_stream(6, stderr);
            Arr w(10);
            w.ar.take(11);
        },
        ::testing::ExitedWithCode(kAbnormal), "WORK SPACE OF 11 WORDS NOT AVAILABLE");
    EXPECT_EXIT(
        {
            ENDPAUSE = 0;
            set_unit_stream(6, stderr);
            Arr w(10);
            double* p = w.ar.take(3);
            w.ar.take(3);
            w.ar.give(p);
        },
        ::testing::ExitedWithCode(kAbnormal), "RETURNED OUT OF ORDER");
    EXPECT_EXIT(
        {
            ENDPAUSE = 0;
            set_unit_stream(6, stderr);
            std::vector<double> a(4);
            std::vector<double> b(9);
            std::vector<double> c(6);
            Arena none;
            ctr(L, none, 1.0, a.data(), "ij", b.data(), "ab", 0.0, c.data(), "ia");  // j summed? b lacks it
        },
        ::testing::ExitedWithCode(kAbnormal), "BAD CONTRACTION");
}

TEST(OpenShellContraction, SegmentsAreUsedInOrderAndGivenBack) {
    std::vector<double> s1(4), s2(10);
    Arena ar;
    ar.add(s1.data(), 4);
    ar.add(s2.data(), 10);
    double* p = ar.take(3);  // first segment
    EXPECT_EQ(p, s1.data());
    double* q = ar.take(3);  // does not fit the rest of the first
    EXPECT_EQ(q, s2.data());
    double* r = ar.take(1);  // the first has one word left
    EXPECT_EQ(r, s1.data() + 3);
    ar.give(r);
    ar.give(q);
    ar.give(p);
    EXPECT_EQ(ar.largest_free(), 10);
}

}  // namespace
}  // namespace korvid
