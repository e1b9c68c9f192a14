// The tensor kernels of the coupled-cluster codes against explicit index loops: every
// permutation code on arrays of distinct values, the spin-adapted combinations, the packing of
// the restart file, and the small array routines of the iterations.
#include "cc/cctensor.h"

#include "cc/ccquad.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace korvid {
namespace {

using Idx = std::array<int, 4>;

// A 4-index array of distinct, irregular values.
std::vector<double> filled(const Idx& d) {
    // Casting the first extent to size_t makes the whole product size_t arithmetic; the remaining
    // ints are converted as they are multiplied in.
    std::vector<double> v(size_t(d[0]) * d[1] * d[2] * d[3]);
    // The step of 0.37 outweighs the last term, which stays between 0 and 0.1, so the values rise
    // strictly with k from 1.0 (k = 1 gives 1.37 + 0.041 = 1.411). No two elements are equal and
    // none is zero or negative, so a misplaced element cannot pass a comparison, and -1.0 can
    // serve as a marker elsewhere.
    for (size_t k = 0; k < v.size(); ++k) v[k] = 1.0 + 0.37 * double(k) + 0.001 * double((k * 7919) % 101);
    return v;
}

// Offset with the first index running fastest, as in Fortran; the last extent d[3] does not enter.
// For d = {2,3,4,5} and x = {1,2,3,4} it is 1 + 2*(2 + 3*(3 + 4*4)) = 119, the last of 120
// elements.
int64_t at(const Idx& d, const Idx& x) {
    return x[0] + int64_t(d[0]) * (x[1] + int64_t(d[1]) * (x[2] + int64_t(d[2]) * x[3]));
}

// The result of new(i,j,k,l) = old(src(i,j,k,l)) by the loop over the new shape.
std::vector<double> expected(const std::vector<double>& old, const Idx& din, const Idx& dout,
                             const std::function<Idx(const Idx&)>& src) {
    // The output takes its length from the input, so din and dout must hold the same number of
    // elements; they may differ in the order of the extents.
    std::vector<double> out(old.size());
    Idx x;
    // The loop runs over the new shape and src gives the old position to read, so each new element
    // is written exactly once if src is a permutation that fits both shapes.
    for (x[3] = 0; x[3] < dout[3]; ++x[3])
        for (x[2] = 0; x[2] < dout[2]; ++x[2])
            for (x[1] = 0; x[1] < dout[1]; ++x[1])
                for (x[0] = 0; x[0] < dout[0]; ++x[0]) out[size_t(at(dout, x))] = old[size_t(at(din, src(x)))];
    return out;
}

// new(i,j,k,l) = old at the letters of s ("jikl" reads old(j,i,k,l)).
std::function<Idx(const Idx&)> letters(const std::string& s) {
    // The string is captured by value because the returned function outlives the argument, which
    // is often a temporary made from a literal.
    return [s](const Idx& x) {
        Idx y;
        // The letter at old position p picks which new index is used there, 'i' to 'l' standing
        // for 0 to 3. With "kijl" the new index (1,2,0,3) reads old (0,1,2,3).
        for (int p = 0; p < 4; ++p) y[p] = x[s[size_t(p)] - 'i'];
        return y;
    };
}

// The kernel permutes in place and keeps the shape, so each case gives equal extents to the
// indices that change places and, where it can, another extent to the rest. Codes 99 and 0 are not
// permutations and must leave the data as it was.
TEST(Tranmd, EveryCodeAndTheOthersLeaveTheArray) {
    struct Case {
        int code;
        Idx dims;
        const char* src;
    };
    const Case cases[] = {
        {12, {3, 3, 2, 4}, "jikl"},  {13, {3, 2, 3, 4}, "kjil"},   {14, {3, 2, 4, 3}, "ljki"},
        {23, {2, 3, 3, 4}, "ikjl"},  {24, {2, 3, 4, 3}, "ilkj"},   {34, {2, 4, 3, 3}, "ijlk"},
        {231, {3, 3, 3, 2}, "jkil"}, {312, {3, 3, 3, 2}, "kijl"},  {341, {3, 2, 3, 3}, "kjli"},
        {413, {3, 2, 3, 3}, "ljik"}, {1234, {3, 2, 2, 3}, "lkji"}, {99, {2, 3, 4, 5}, "ijkl"},
        {0, {2, 2, 2, 2}, "ijkl"},
    };
    for (const Case& c : cases) {
        std::vector<double> v = filled(c.dims);
        const std::vector<double> want = expected(v, c.dims, c.dims, letters(c.src));
        tranmd(v.data(), c.dims[0], c.dims[1], c.dims[2], c.dims[3], c.code);
        // Exact equality is right here, since a permutation only moves values and does no
        // arithmetic.
        EXPECT_EQ(v, want) << "code " << c.code;
    }
    // The two three-cycles are each other's inverse.
    const Idx d{4, 4, 4, 3};
    std::vector<double> v = filled(d);
    const std::vector<double> start = v;
    tranmd(v.data(), 4, 4, 4, 3, 231);
    // This guards the round trip: without it, two calls that did nothing would also give back the
    // start.
    EXPECT_NE(v, start);
    // Code 231 gives new(i,j,k) = old(j,k,i) and 312 gives new(i,j,k) = old(k,i,j); inserting one
    // in the other yields old(i,j,k) again.
    tranmd(v.data(), 4, 4, 4, 3, 312);
    EXPECT_EQ(v, start);
}

TEST(Mtrans, CodesOfTheN4Array) {
    const int n = 3;
    const Idx d{n, n, n, n};
    struct Case {
        int code;
        const char* src;
    };
    // Code 99 stands for an unknown code, which here falls back to the j-k swap of code 7, unlike
    // tranmd, which leaves the array alone.
    const Case cases[] = {{11, "ljki"}, {19, "jilk"}, {23, "kilj"}, {7, "ikjl"}, {99, "ikjl"}};
    for (const Case& c : cases) {
        std::vector<double> v = filled(d);
        const std::vector<double> want = expected(v, d, d, letters(c.src));
        mtrans(v.data(), n, c.code);
        EXPECT_EQ(v, want) << "code " << c.code;
    }
    std::vector<double> v = filled(d);
    const std::vector<double> want = expected(v, d, d, letters("jilk"));
    // mtra1 takes no code and must agree with code 19 of mtrans, the swap within both pairs at
    // once.
    mtra1(v.data(), n);
    EXPECT_EQ(v, want);
}

TEST(Insitu, BlocksOfTheFirstThreeIndices) {
    // The first three extents all differ, so the result has a new shape, and a kernel that mixed
    // up two extents would put elements at wrong offsets.
    const int n1 = 2, n2 = 3, n3 = 4, n4 = 3;
    struct Case {
        int code;
        Idx dout;
        const char* src;
    };
    // The extents in dout are those of the rearranged array. Code 99, unknown, has to act like
    // code 13 and exchange the first and third index.
    const Case cases[] = {{12, {n2, n1, n3, n4}, "jikl"},
                          {23, {n1, n3, n2, n4}, "ikjl"},
                          {13, {n3, n2, n1, n4}, "kjil"},
                          {99, {n3, n2, n1, n4}, "kjil"}};
    const Idx din{n1, n2, n3, n4};
    // The scratch space holds one block of the first three indices, not the whole array. It is
    // shared by the cases and not cleared, so the result must not depend on what an earlier call
    // left in it.
    std::vector<double> w(size_t(n1) * n2 * n3);
    for (const Case& c : cases) {
        std::vector<double> v = filled(din);
        const std::vector<double> want = expected(v, din, c.dout, letters(c.src));
        insitu(n1, n2, n3, n4, w.data(), v.data(), c.code);
        EXPECT_EQ(v, want) << "code " << c.code;
    }
}

TEST(Trmd, EveryCodeOfTheDispatcher) {
    const int nv = 3, no = 2;  // n1 the virtual, n2 the occupied extent
    // Turns a shape such as "ovvo" into extents, here {2,3,3,2}; a letter other than 'v' counts as
    // occupied.
    auto dims = [&](const char* shape) {
        Idx d;
        for (int p = 0; p < 4; ++p) d[p] = shape[p] == 'v' ? nv : no;
        return d;
    };
    struct Case {
        std::vector<int> codes;
        const char* in;
        const char* out;
        const char* src;
    };
    // Codes with the same effect share a row, and 0, 41 and 99 go with code 1. In each row the
    // letter at old position p must name a new index of the same kind as in[p]: for code 2, "klji"
    // reads old(k,l,j,i), so k and i are occupied, l and j virtual, which gives "ovov". Codes 5, 6
    // and 9 are absent because they act on two-index arrays and follow below.
    const std::vector<Case> cases = {
        {{1, 3, 0, 41, 99}, "vovo", "vovo", "ilkj"},
        {{2, 27, 33}, "ovvo", "ovov", "klji"},
        {{4}, "ovov", "ovvo", "lkij"},
        {{7}, "voov", "vovo", "iljk"},
        {{8}, "vovo", "voov", "iklj"},
        {{10}, "ovvo", "vvoo", "kjil"},
        {{11}, "vvoo", "oovv", "klij"},
        {{12}, "oovv", "ovvo", "ilkj"},
        {{13}, "vovo", "vvoo", "ikjl"},
        {{14}, "ovov", "oovv", "ikjl"},
        {{15}, "oooo", "oooo", "ljki"},
        {{16}, "oooo", "oooo", "kilj"},
        {{17}, "oovv", "oovv", "jikl"},
        {{18}, "ovov", "oovv", "jkil"},
        {{19}, "vvvv", "vvvv", "ikjl"},
        {{20}, "oovv", "vovo", "ljki"},
        {{21, 36}, "vovo", "ovvo", "kijl"},
        {{22}, "ooov", "ooov", "kjil"},
        {{23}, "vovo", "voov", "ljik"},
        {{24}, "vovo", "vovo", "klij"},
        {{25}, "vvvo", "vvvo", "kjil"},
        {{26}, "ovvo", "vovo", "likj"},
        {{28}, "oovv", "ovvo", "iljk"},
        {{29}, "ovvo", "ovvo", "ikjl"},
        {{30, 32}, "vovo", "vovo", "kjil"},
        {{31}, "ovov", "voov", "jikl"},
        {{34}, "ovvo", "voov", "jilk"},
        {{35}, "ovov", "voov", "klji"},
        {{37}, "voov", "ovov", "jikl"},
        {{38}, "vvvo", "vvvo", "jikl"},
        {{39}, "ovvo", "oovv", "ilkj"},
        {{40}, "oovv", "ovvo", "likj"},
    };
    // This is 3*3*2 = 18 elements, all the scratch the dispatcher gets here, also for the vvvv
    // shape with its 81 elements. A code that needed a full vvv block of 27 would run past the
    // end.
    std::vector<double> w(size_t(std::max(nv, no)) * nv * no);
    for (const Case& c : cases)
        for (int code : c.codes) {
            const Idx din = dims(c.in), dout = dims(c.out);
            std::vector<double> v = filled(din);
            const std::vector<double> want = expected(v, din, dout, letters(c.src));
            trmd(v.data(), w.data(), nv, no, code);
            EXPECT_EQ(v, want) << "code " << code << " " << c.in << " -> " << c.out;
        }
    // The two-index codes: 5 vo -> ov, 9 ov -> vo, 6 the occupied square.
    struct Two {
        int code, r, c;
    };
    // The extents r and c are those before the call. For code 5 the element (1,0) of the 3 x 2
    // array moves from offset 1 to offset 0 + 2*1 = 2 of the 2 x 3 result.
    for (const Two& t : {Two{5, nv, no}, Two{9, no, nv}, Two{6, no, no}}) {
        // Two trailing extents of 1 make the four-index filler produce a plain matrix.
        std::vector<double> v = filled({t.r, t.c, 1, 1}), want(v.size());
        for (int j = 0; j < t.c; ++j)
            for (int i = 0; i < t.r; ++i) want[size_t(j + t.c * i)] = v[size_t(i + t.r * j)];
        trmd(v.data(), w.data(), nv, no, t.code);
        EXPECT_EQ(v, want) << "code " << t.code;
    }
}

TEST(Symt21, PairsOfEachCodeAndTheirUndoing) {
    struct Case {
        int code;
        Idx dims;
        const char* partner;
    };
    // The exchanged indices have equal extents, so the partner of each element lies in the same
    // array. The unknown code 99 is expected to act like 23.
    const Case cases[] = {{12, {3, 3, 2, 2}, "jikl"}, {13, {3, 2, 3, 2}, "kjil"}, {14, {3, 2, 2, 3}, "ljki"},
                          {34, {2, 2, 3, 3}, "ijlk"}, {23, {2, 3, 3, 2}, "ikjl"}, {99, {2, 3, 3, 2}, "ikjl"}};
    for (const Case& c : cases) {
        const std::vector<double> start = filled(c.dims);
        const std::vector<double> partner = expected(start, c.dims, c.dims, letters(c.partner));
        std::vector<double> want(start.size());
        // With P the exchange, S = 2T - PT is undone by T = (2S + PS)/3. A pair (5, 1) becomes (9,
        // -3), and (18 - 3)/3 = 5 and (-6 + 9)/3 = 1 return it. An element that is its own partner
        // stays unchanged.
        for (size_t k = 0; k < start.size(); ++k) want[k] = 2 * start[k] - partner[k];
        std::vector<double> v = start;
        symt21(v.data(), c.dims[0], c.dims[1], c.dims[2], c.dims[3], c.code);
        for (size_t k = 0; k < v.size(); ++k) ASSERT_DOUBLE_EQ(v[k], want[k]) << "code " << c.code << " at " << k;
        desm21(v.data(), c.dims[0], c.dims[1], c.dims[2], c.dims[3], c.code);
        // The way back brings rounding, so the bound is relative to the starting value, which is
        // at least 1 and so gives a positive tolerance.
        for (size_t k = 0; k < v.size(); ++k) ASSERT_NEAR(v[k], start[k], 1e-12 * std::abs(start[k])) << c.code;
    }
    const Idx d{2, 3, 2, 3};
    const std::vector<double> start = filled(d);
    const std::vector<double> partner = expected(start, d, d, letters("ilkj"));
    std::vector<double> v = start;
    // Called without a code, this form pairs the second and fourth index, whose extents are both 3
    // here.
    symt21q(v.data(), 2, 3, 2, 3);
    for (size_t k = 0; k < v.size(); ++k) ASSERT_DOUBLE_EQ(v[k], 2 * start[k] - partner[k]);
    desm21q(v.data(), 2, 3, 2, 3);
    for (size_t k = 0; k < v.size(); ++k) ASSERT_NEAR(v[k], start[k], 1e-12 * std::abs(start[k]));
}

TEST(Symetr, PairSumsAndTheAntisymmetrisedCombination) {
    const int no = 3, nu = 2;
    const Idx d{no, nu, nu, no};
    const std::vector<double> start = filled(d);
    std::vector<double> v = start;
    symetr(v.data(), no, nu);
    // The partner exchanges both pairs at once: (i,a,b,j) goes with (j,b,a,i), which fits the
    // shape (no,nu,nu,no) for unequal no and nu.
    const std::vector<double> partner = expected(start, d, d, letters("lkji"));
    for (size_t k = 0; k < v.size(); ++k) ASSERT_DOUBLE_EQ(v[k], start[k] + partner[k]);
    // The single element of a 1 x 1 case is its own partner: doubled.
    double one = 2.5;
    symetr(&one, 1, 1);
    EXPECT_DOUBLE_EQ(one, 5.0);

    // The previous kernel worked in place, so the input has to be restored first.
    v = start;
    std::vector<double> w(v.size());
    // This builds (1 - Pab)(1 - Pij) applied to the array, which is why the double exchange enters
    // with a plus sign. The work array given here is as large as the data.
    symetr2(v.data(), no, nu, w.data());
    const std::vector<double> pab = expected(start, d, d, letters("ikjl")),
                              pij = expected(start, d, d, letters("ljki")),
                              both = expected(start, d, d, letters("lkji"));
    // Elements with a = b or i = j cancel to zero, where a comparison by units in the last place
    // would reject mere rounding; hence an absolute bound.
    for (size_t k = 0; k < v.size(); ++k) ASSERT_NEAR(v[k], start[k] - pab[k] - pij[k] + both[k], 1e-12);
}

TEST(TwoIndex, TransposesAndBlocks) {
    std::vector<double> sq = filled({4, 4, 1, 1}), want(16);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) want[size_t(j + 4 * i)] = sq[size_t(i + 4 * j)];
    transq(sq.data(), 4);
    EXPECT_EQ(sq, want);

    std::vector<double> b = filled({3, 5, 1, 1}), a(15), bt(15);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 3; ++i) bt[size_t(j + 5 * i)] = b[size_t(i + 3 * j)];
    const std::vector<double> old = b;
    // The second array is transposed in place from 3 x 5 to 5 x 3, and the first receives its
    // contents from before the call.
    trt1(3, 5, a.data(), b.data());
    EXPECT_EQ(b, bt);
    EXPECT_EQ(a, old);

    const std::vector<double> src = filled({2, 3, 1, 1});
    // The marker -1.0 does not occur in the source, so a write outside the block is seen.
    std::vector<double> dst(5 * 4, -1.0);
    // The block's origin in the target is given as row 2, column 2, counted from 1. Source element
    // (0,0) therefore lands at offset 1 + 5*1 = 6 of the array with 5 rows.
    blkcpy(src.data(), 2, 3, dst.data(), 5, 2, 2);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i) {
            const bool inside = i >= 1 && i <= 2 && j >= 1 && j <= 3;
            EXPECT_EQ(dst[size_t(i + 5 * j)], inside ? src[size_t((i - 1) + 2 * (j - 1))] : -1.0) << i << "," << j;
        }

    std::vector<double> z(6, 1.0);
    // The two numbers are first and last position, counted from 1 and both included. A first
    // beyond the last is an empty range and changes nothing, while 2 to 4 clears z[1] to z[3].
    zeroma(z.data(), 5, 4);
    EXPECT_EQ(z, std::vector<double>(6, 1.0));
    zeroma(z.data(), 2, 4);
    EXPECT_EQ(z, (std::vector<double>{1, 0, 0, 0, 1, 1}));
}

TEST(StoreScattr, PackAboveTheThresholdAndBack) {
    // The values enclose the threshold by magnitude: -1.0e-13 is dropped and 4.0e-13 is kept, as
    // is the negative -3.0.
    std::vector<double> v = {0.0, 2.0, 1.0e-14, -3.0, 0.0, -1.0e-13, 4.0e-13, 5.0};
    const std::vector<double> kept = {0.0, 2.0, 0.0, -3.0, 0.0, 0.0, 4.0e-13, 5.0};
    std::vector<int32_t> idx(v.size());
    // A count that cannot result from packing shows that store sets m itself and does not add to
    // it.
    int64_t m = -1;
    store(int64_t(v.size()), m, v.data(), idx.data());
    ASSERT_EQ(m, 4);
    // The stored positions count from 1 and rise, so 2.0 from v[1] is recorded as 2.
    EXPECT_EQ(std::vector<int32_t>(idx.begin(), idx.begin() + 4), (std::vector<int32_t>{2, 4, 7, 8}));
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 4), (std::vector<double>{2.0, -3.0, 4.0e-13, 5.0}));
    // Packed values and full array share the same storage. Moving 2.0 from slot 0 to slot 1 first
    // would destroy the -3.0 still waiting there, so the order of the moves matters. Slots without
    // a stored index must come out as zero, whatever packed value they held.
    scattr(int64_t(v.size()), m, v.data(), idx.data());
    EXPECT_EQ(v, kept);

    std::vector<double> small(5, 1.0e-14);
    store(5, m, small.data(), idx.data());
    EXPECT_EQ(m, 0);
    // With a count of zero no index is used, and the whole array must still be cleared of the
    // small values that store left out.
    scattr(5, 0, small.data(), idx.data());
    EXPECT_EQ(small, std::vector<double>(5, 0.0));
}

TEST(Adt12, EveryLayoutOfTheProducts) {
    const int no = 2, nu = 3;
    std::vector<double> t1(no * nu);
    // The amplitudes run from -0.15 to 0.35, so products of both signs occur.
    for (int k = 0; k < no * nu; ++k) t1[size_t(k)] = 0.1 * (k + 1) - 0.25;
    auto t = [&](int i, int a) { return t1[size_t(i + no * a)]; };
    struct Case {
        int layout;
        Idx dims;
        std::function<Idx(int, int, int, int)> pos;  // position of t(i,a) t(j,b)
    };
    // Layouts 2 and 3 differ in which virtual index comes third. Layouts 4 and 5 describe the same
    // update: exchanging (i,a) with (j,b) turns one position into the other and leaves the product
    // unchanged.
    const Case cases[] = {
        {2,
         {no, no, nu, nu},
         [](int i, int j, int a, int b) {
             return Idx{i, j, b, a};
         }},
        {3,
         {no, no, nu, nu},
         [](int i, int j, int a, int b) {
             return Idx{i, j, a, b};
         }},
        {4,
         {nu, no, nu, no},
         [](int i, int j, int a, int b) {
             return Idx{a, j, b, i};
         }},
        {5,
         {nu, no, nu, no},
         [](int i, int j, int a, int b) {
             return Idx{b, i, a, j};
         }},
        {6,
         {no, nu, nu, no},
         [](int i, int j, int a, int b) {
             return Idx{i, a, b, j};
         }},
    };
    for (const Case& c : cases) {
        // Starting from non-zero data shows that the products are added to the array and do not
        // replace it.
        std::vector<double> v = filled(c.dims), want = v;
        for (int i = 0; i < no; ++i)
            for (int j = 0; j < no; ++j)
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nu; ++b) want[size_t(at(c.dims, c.pos(i, j, a, b)))] += t(i, a) * t(j, b);
        adt12(1, no, nu, t1.data(), v.data(), c.layout);
        for (size_t k = 0; k < v.size(); ++k) ASSERT_NEAR(v[k], want[k], 1e-13) << "layout " << c.layout;
        // Mode 2 subtracts what mode 1 added, so the second call must lead back to the filled
        // array within rounding.
        adt12(2, no, nu, t1.data(), v.data(), c.layout);
        const std::vector<double> start = filled(c.dims);
        for (size_t k = 0; k < v.size(); ++k) ASSERT_NEAR(v[k], start[k], 1e-13) << "layout " << c.layout;
    }
    // Layout 1 takes T1 as nu x no and adds at (j,b,i,a) of (no,nu,no,nu).
    std::vector<double> t1t(nu * no);
    for (int i = 0; i < no; ++i)
        for (int a = 0; a < nu; ++a) t1t[size_t(a + nu * i)] = t(i, a);
    const Idx d{no, nu, no, nu};
    // From a zero start the result is the product itself, at most about 0.12 in size, which allows
    // the tighter bound of 1e-15.
    std::vector<double> v(size_t(no * nu * no * nu), 0.0);
    adt12(1, no, nu, t1t.data(), v.data(), 1);
    for (int i = 0; i < no; ++i)
        for (int j = 0; j < no; ++j)
            for (int a = 0; a < nu; ++a)
                for (int b = 0; b < nu; ++b) EXPECT_NEAR(v[size_t(at(d, {j, b, i, a}))], t(i, a) * t(j, b), 1e-15);
}

TEST(SmallKernels, DenominatorsPairSumsAndCopies) {
    const int no = 2, nu = 3;
    // Occupied energies are negative and virtual ones positive, so no denominator vanishes; the
    // one smallest in size is -0.7 - 0.7 - 0.3 - 0.3 = -2.0.
    const double eo[2] = {-1.5, -0.7}, ev[3] = {0.3, 0.9, 1.4};
    const Idx d{no, nu, nu, no};
    std::vector<double> t = filled(d);
    const std::vector<double> start = t;
    addden(no, nu, t.data(), eo, ev);
    for (int j = 0; j < no; ++j)
        for (int b = 0; b < nu; ++b)
            for (int a = 0; a < nu; ++a)
                for (int i = 0; i < no; ++i) {
                    const size_t k = size_t(at(d, {i, a, b, j}));
                    ASSERT_DOUBLE_EQ(t[k], start[k] / (eo[i] + eo[j] - ev[a] - ev[b]));
                }
    // Each value is its offset plus one, so the check can rebuild the input as i + no*a + 1 after
    // the division in place.
    std::vector<double> t1 = {1, 2, 3, 4, 5, 6};
    addden1(no, nu, t1.data(), eo, ev);
    for (int a = 0; a < nu; ++a)
        for (int i = 0; i < no; ++i) EXPECT_DOUBLE_EQ(t1[size_t(i + no * a)], double(i + no * a + 1) / (eo[i] - ev[a]));

    std::vector<double> m = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The matrix becomes the sum of itself and its transpose: 2 and 4 both turn into 6, and the
    // diagonal is doubled.
    symv1(m.data(), 3);
    EXPECT_EQ(m, (std::vector<double>{2, 6, 10, 6, 10, 14, 10, 14, 18}));

    const int n = 2, mm = 3;
    const std::vector<double> s = filled({n, n, n, mm}), s2 = filled({n, n, mm, n});
    std::vector<double> r = filled({n, n, n, mm});
    const std::vector<double> r0 = r;
    // vmcp adds s2, with its last two indices exchanged, to what r already holds, hence the copy
    // r0. The other two only rearrange s: vmcp1 moves the last pair to the front, vmcp2 exchanges
    // the last two indices.
    vmcp(n, mm, r.data(), s2.data());
    std::vector<double> r1(static_cast<size_t>(n * mm * n * n)), r2(static_cast<size_t>(n * n * mm * n));
    vmcp1(n, mm, r1.data(), s.data());
    vmcp2(n, mm, r2.data(), s.data());
    for (int w = 0; w < mm; ++w)
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const size_t k = size_t(at({n, n, n, mm}, {x, y, z, w}));
                    EXPECT_DOUBLE_EQ(r[k], r0[k] + s2[size_t(at({n, n, mm, n}, {x, y, w, z}))]);
                    EXPECT_EQ(r1[size_t(at({n, mm, n, n}, {z, w, x, y}))], s[k]);
                    EXPECT_EQ(r2[size_t(at({n, n, mm, n}, {x, y, w, z}))], s[k]);
                }
}

TEST(MatrixProducts, SignsOverwriteAndTransposes) {
    // a (2x3), b (3x2), c (2x2); the transposed forms read the transposed operands.
    const std::vector<double> a = {1, 2, 3, 4, 5, 6}, b = {1, 0, -1, 2, 1, 0};
    std::vector<double> at3(6), bt(6);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) at3[size_t(j + 3 * i)] = a[size_t(i + 2 * j)];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) bt[size_t(j + 2 * i)] = b[size_t(i + 3 * j)];
    // The plain product is {-4, -4, 5, 8} in column order. Added to c = {10, 20, 30, 40} it gives
    // {6, 16, 35, 48}, subtracted {14, 24, 25, 32}.
    std::vector<double> ab(4, 0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k) ab[size_t(i + 2 * j)] += a[size_t(i + 2 * k)] * b[size_t(k + 3 * j)];
    struct Case {
        int iover, isign;
        double s, c0;
    };
    // The expected result is s*ab + c0*c: iover = 1 drops the old contents of c, and isign = 1
    // reverses the sign of the product.
    for (const Case& k : {Case{0, 0, 1, 1}, Case{0, 1, -1, 1}, Case{1, 0, 1, 0}, Case{1, 1, -1, 0}}) {
        using Fn = void (*)(const double*, const double*, double*, int, int, int, int, int);
        // The four forms share one signature and must give the same result; they differ only in
        // which operand is passed transposed.
        const std::pair<Fn, std::pair<const double*, const double*>> forms[] = {
            {ccmatmul, {a.data(), b.data()}},
            {ccmatmult, {a.data(), bt.data()}},
            {cctmatmul, {at3.data(), b.data()}},
            {cctmatmult, {at3.data(), bt.data()}},
        };
        for (const auto& f : forms) {
            // The target is rebuilt for each form, because the accumulating cases would otherwise
            // carry over the previous result.
            std::vector<double> c = {10, 20, 30, 40};
            // The extents 2, 2 are those of the result and 3 is the summed one, the same for all
            // forms, transposed or not.
            f.first(f.second.first, f.second.second, c.data(), 2, 2, 3, k.iover, k.isign);
            for (int e = 0; e < 4; ++e)
                EXPECT_DOUBLE_EQ(c[size_t(e)], k.s * ab[size_t(e)] + k.c0 * (10.0 * (e + 1))) << k.iover << k.isign;
        }
    }
}

TEST(OvlapEnergy, SpinSummedContraction) {
    const int no = 2, nu = 2;
    const Idx d{no, nu, nu, no};
    const std::vector<double> t = filled(d), k = filled({no, nu, nu, no});
    // Each amplitude is multiplied by twice the integral at the same position minus the one with
    // the two virtual indices exchanged.
    double want = 0;
    for (int j = 0; j < no; ++j)
        for (int b = 0; b < nu; ++b)
            for (int a = 0; a < nu; ++a)
                for (int i = 0; i < no; ++i)
                    want += t[size_t(at(d, {i, a, b, j}))] *
                            (2 * k[size_t(at(d, {i, a, b, j}))] - k[size_t(at(d, {i, b, a, j}))]);
    EXPECT_DOUBLE_EQ(ovlap_energy(no, nu, t.data(), k.data()), want);
}


TEST(Permute4, UnequalExtentsInEveryOrderOfATable) {
    const Idx d{2, 3, 4, 5};
    const std::vector<double> start = filled(d);
    // The strings cover the identity, single swaps, double swaps, three-cycles and, with "jkli", a
    // four-cycle. Cycles tell a permutation from its inverse, which swaps cannot do.
    for (const char* s : {"ijkl", "jikl", "ikjl", "ljki", "lkji", "kijl", "jkil", "iklj", "jilk", "ilkj", "jkli"}) {
        // The new extent of the index named at old position p is d[p].
        Idx nd{};
        // For "kijl" and d = {2,3,4,5}, old extent 2 goes to new k, 3 to i, 4 to j and 5 to l, so
        // the new shape is {3,4,2,5}.
        for (int p = 0; p < 4; ++p) nd[size_t(s[p] - 'i')] = d[size_t(p)];
        std::vector<double> v = start;
        permute4(v.data(), d, s);
        const std::function<Idx(const Idx&)> src = letters(s);
        EXPECT_EQ(v, expected(start, d, nd, src)) << s;
    }
}

TEST(Mtransq, EveryCodeOfTheQuadruplesAndTheOthersSwapTheLastPair) {
    // The codes 0, 16 and -3 lie outside 1 to 14 and 15 and must act like code 1, the swap of the
    // last pair; mtrans falls back to the j-k swap instead.
    const struct {
        int code;
        const char* src;
    } cases[] = {{1, "ijlk"},  {2, "iljk"},  {3, "iklj"},  {4, "lkij"},  {5, "kjli"},  {6, "jikl"},
                 {7, "ikjl"},  {8, "kjil"},  {9, "klij"},  {10, "ilkj"}, {11, "ljki"}, {12, "kijl"},
                 {13, "jkil"}, {14, "ljik"}, {15, "likj"}, {0, "ijlk"},  {16, "ijlk"}, {-3, "ijlk"}};
    // The extent 1 is the limiting case: a single element that no code may change.
    for (int n : {1, 2, 3, 4}) {
        const Idx d{n, n, n, n};
        const std::vector<double> start = filled(d);
        for (const auto& c : cases) {
            std::vector<double> v = start;
            mtransq(v.data(), n, c.code);
            EXPECT_EQ(v, expected(start, d, d, letters(c.src))) << "code " << c.code << " n " << n;
        }
    }
}

TEST(Symt21q, AllSixPairsAndTheirUndoing) {
    // The unknown code 77 pairs the second and third index, whereas leaving the code out pairs the
    // second and fourth, so the two fallbacks must not be confused.
    const struct {
        int code;
        Idx dims;
        const char* partner;
    } cases[] = {{12, {3, 3, 2, 2}, "jikl"}, {13, {3, 2, 3, 2}, "kjil"}, {14, {3, 2, 2, 3}, "ljki"},
                 {23, {2, 3, 3, 2}, "ikjl"}, {24, {2, 3, 2, 3}, "ilkj"}, {34, {2, 2, 3, 3}, "ijlk"},
                 {77, {2, 3, 3, 2}, "ikjl"}};
    for (const auto& c : cases) {
        const std::vector<double> start = filled(c.dims);
        const std::vector<double> partner = expected(start, c.dims, c.dims, letters(c.partner));
        std::vector<double> v = start;
        symt21q(v.data(), c.dims[0], c.dims[1], c.dims[2], c.dims[3], c.code);
        for (size_t k = 0; k < v.size(); ++k) ASSERT_DOUBLE_EQ(v[k], 2 * start[k] - partner[k]) << c.code;
        desm21q(v.data(), c.dims[0], c.dims[1], c.dims[2], c.dims[3], c.code);
        for (size_t k = 0; k < v.size(); ++k) ASSERT_NEAR(v[k], start[k], 1e-12 * std::abs(start[k])) << c.code;
    }
}

TEST(QuadruplesReorders, TrnsAndTheDoublesDenominators) {
    const int no = 2, nu = 3;
    const Idx din{nu, nu, no, no}, dout{no, nu, no, nu};
    const std::vector<double> r = filled(din);
    // The result goes to a separate array, and the marker -1.0 would reveal any element left
    // unwritten.
    std::vector<double> s(r.size(), -1.0);
    trns(no, nu, r.data(), s.data());
    // In terms of orbitals, r(a,b,i,j) becomes s(i,a,j,b).
    EXPECT_EQ(s, expected(r, din, dout, letters("jlik")));

    const double eo[no] = {-1.5, -0.6}, ev[nu] = {0.3, 0.8, 1.7};
    const Idx dt{no, nu, nu, no};
    std::vector<double> t = filled(dt);
    const std::vector<double> t0 = t;
    // The division is the one addden performs on the same layout, but here the energies come
    // before the extents in the argument list.
    t2den(t.data(), eo, ev, no, nu);
    for (int j = 0; j < no; ++j)
        for (int b = 0; b < nu; ++b)
            for (int a = 0; a < nu; ++a)
                for (int i = 0; i < no; ++i) {
                    const size_t k = size_t(at(dt, {i, a, b, j}));
                    ASSERT_DOUBLE_EQ(t[k], t0[k] / (eo[i] + eo[j] - ev[a] - ev[b]));
                }
}

}  // namespace
}  // namespace korvid
