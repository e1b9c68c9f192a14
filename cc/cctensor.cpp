// Tensor kernels of the coupled-cluster codes.
#include "cc/cctensor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/blas.h"

namespace korvid {

namespace {

// Column-major view of a four-index array: the first index runs fastest, and s[r] is the distance
// in elements between neighbours along position r. The int64_t parameters widen int extents before
// they are multiplied, so n1 * n2 * n3 is formed in 64 bits.
struct Shape {
    int64_t d[4];
    int64_t s[4];
    Shape(int64_t n1, int64_t n2, int64_t n3, int64_t n4) : d{n1, n2, n3, n4}, s{1, n1, n1 * n2, n1 * n2 * n3} {}
    int64_t size() const { return d[0] * d[1] * d[2] * d[3]; }
};

// op(x, y) on every pair of elements that differ by the exchange of the indices at positions p
// and q (equal extents), each pair once.
template <class Op>
void pair_loop(double* a, const Shape& sh, int p, int q, Op op) {
    // The two positions not being exchanged, in ascending order, so rest[0] has the smaller stride
    // and goes in the inner loop.
    int rest[2], nr = 0;
    for (int r = 0; r < 4; ++r)
        if (r != p && r != q) rest[nr++] = r;
    // Only the extent at p is read. If the extent at q differed, the mirrored element would land
    // at an offset that does not belong to the pair.
    const int64_t sp = sh.s[p], sq = sh.s[q], n = sh.d[p];
    for (int64_t y = 0; y < sh.d[rest[1]]; ++y)
        for (int64_t x = 0; x < sh.d[rest[0]]; ++x) {
            double* b = a + x * sh.s[rest[0]] + y * sh.s[rest[1]];
            // Starting with w < u visits each pair once and skips the diagonal u == w, so op never
            // sees an element paired with itself. In op, the first argument has the larger index
            // at p.
            for (int64_t u = 1; u < n; ++u)
                for (int64_t w = 0; w < u; ++w) op(b[u * sp + w * sq], b[w * sp + u * sq]);
        }
}

void swap_positions(double* a, const Shape& sh, int p, int q) {
    pair_loop(a, sh, p, q, [](double& x, double& y) { std::swap(x, y); });
}

// new(x) = old(src(x)) in place for a permutation src of the positions among equal extents,
// cycle by cycle; each cycle is moved once, from its lowest element.
template <class Src>
void orbit_permute(double* a, const Shape& sh, Src src) {
    // src must map the extents onto themselves as well as the indices; otherwise the offset
    // computed from z would address a different element or leave the array. x[0] is innermost, so
    // p rises by one per iteration.
    int64_t x[4];
    for (x[3] = 0; x[3] < sh.d[3]; ++x[3])
        for (x[2] = 0; x[2] < sh.d[2]; ++x[2])
            for (x[1] = 0; x[1] < sh.d[1]; ++x[1])
                for (x[0] = 0; x[0] < sh.d[0]; ++x[0]) {
                    const int64_t p = x[0] + x[1] * sh.s[1] + x[2] * sh.s[2] + x[3] * sh.s[3];
                    // A permutation of four positions returns to its start after at most four
                    // applications, so at most three offsets are stored here and eight slots are
                    // ample.
                    int64_t y[4] = {x[0], x[1], x[2], x[3]}, cyc[8];
                    int len = 0;
                    bool leader = true;
                    for (;;) {
                        int64_t z[4];
                        src(y, z);
                        const int64_t q = z[0] + z[1] * sh.s[1] + z[2] * sh.s[2] + z[3] * sh.s[3];
                        // Back at the start: cyc now holds the rest of the cycle in source order.
                        // An element that maps to itself leaves len at 0 and needs no move.
                        if (q == p) break;
                        // A smaller offset means this cycle was already rotated when the scan
                        // reached that element. Moving it again would spoil the result.
                        if (q < p) {
                            leader = false;
                            break;
                        }
                        cyc[len++] = q;
                        std::copy(z, z + 4, y);
                    }
                    if (!leader || len == 0) continue;
                    // Each slot takes the value of its source, and the saved first value closes
                    // the cycle. With code 231 and extents of 2, offset 1 gives cyc = {4, 2}: a[1]
                    // takes a[4], a[4] takes a[2], and a[2] takes the old a[1].
                    const double first = a[p];
                    int64_t cur = p;
                    for (int e = 0; e < len; ++e) {
                        a[cur] = a[cyc[e]];
                        cur = cyc[e];
                    }
                    a[cur] = first;
                }
}

// 2x - y and its inverse on the pairs of positions p, q.
void symt_pairs(double* v, const Shape& sh, int p, int q) {
    pair_loop(v, sh, p, q, [](double& x, double& y) {
        const double a = x, b = y;
        x = 2 * a - b;
        y = 2 * b - a;
    });
}
// Undoes symt_pairs up to rounding. The pair (3, 1) becomes (5, -1) there; here (5 - 0.5) * 2/3 =
// 3 and (-1 + 2.5) * 2/3 = 1. The skipped diagonal again needs no change.
void desm_pairs(double* v, const Shape& sh, int p, int q) {
    constexpr double half = 0.5, third = 1.0 / 3.0;
    pair_loop(v, sh, p, q, [](double& x, double& y) {
        const double a = x, b = y;
        x = (a + half * b) * (2 * third);
        y = (b + half * a) * (2 * third);
    });
}

// Turns a code of two one-based positions into zero-based p and q. Any code not listed selects the
// second and third positions, and 24 is among those; the symt21q and desm21q overloads that take a
// code pick out 24 before reaching this.
void pairs_of_code(int code, int& p, int& q) {
    switch (code) {
        case 12:
            p = 0, q = 1;
            return;
        case 13:
            p = 0, q = 2;
            return;
        case 14:
            p = 0, q = 3;
            return;
        case 34:
            p = 2, q = 3;
            return;
        default:
            p = 1, q = 2;
            return;
    }
}

}  // namespace

// In-place permutation that keeps the extents, so the positions that trade places must have equal
// extents: n1 == n4 and n2 == n3 for 1234, n1 == n2 == n3 for 231 and 312, n1 == n3 == n4 for 341
// and 413. An unknown code leaves the array untouched.
void tranmd(double* a, int n1, int n2, int n3, int n4, int code) {
    const Shape sh(n1, n2, n3, n4);
    switch (code) {
        case 12:
            swap_positions(a, sh, 0, 1);
            return;
        case 13:
            swap_positions(a, sh, 0, 2);
            return;
        case 14:
            swap_positions(a, sh, 0, 3);
            return;
        case 23:
            swap_positions(a, sh, 1, 2);
            return;
        case 24:
            swap_positions(a, sh, 1, 3);
            return;
        case 34:
            swap_positions(a, sh, 2, 3);
            return;
        // The result at (i,j,k,l) is the old value at (j,k,i,l). Code 312 is the inverse, so
        // applying one after the other restores the array.
        case 231:
            orbit_permute(a, sh,
                          [](const int64_t* x, int64_t* z) { z[0] = x[1], z[1] = x[2], z[2] = x[0], z[3] = x[3]; });
            return;
        case 312:
            orbit_permute(a, sh,
                          [](const int64_t* x, int64_t* z) { z[0] = x[2], z[1] = x[0], z[2] = x[1], z[3] = x[3]; });
            return;
        // The result at (i,j,k,l) is the old value at (k,j,l,i), with the second index held fixed.
        // Code 413 undoes it.
        case 341:
            orbit_permute(a, sh,
                          [](const int64_t* x, int64_t* z) { z[0] = x[2], z[1] = x[1], z[2] = x[3], z[3] = x[0]; });
            return;
        case 413:
            orbit_permute(a, sh,
                          [](const int64_t* x, int64_t* z) { z[0] = x[3], z[1] = x[1], z[2] = x[0], z[3] = x[2]; });
            return;
        case 1234:
            orbit_permute(a, sh,
                          [](const int64_t* x, int64_t* z) { z[0] = x[3], z[1] = x[2], z[2] = x[1], z[3] = x[0]; });
            return;
        default:
            return;
    }
}

// Exchanges the first index with the second and the third with the fourth in one pass: the result
// at (i,j,k,l) is the old (j,i,l,k).
void mtra1(double* a, int n) {
    orbit_permute(a, Shape(n, n, n, n),
                  [](const int64_t* x, int64_t* z) { z[0] = x[1], z[1] = x[0], z[2] = x[3], z[3] = x[2]; });
}

// These codes are a numbering of their own: 23 here is a cycle of all four positions, with the
// result at (i,j,k,l) taken from the old (k,i,l,j), whereas 23 in tranmd is a plain exchange.
// Every code other than 11, 19 and 23 exchanges the middle two positions.
void mtrans(double* a, int n, int code) {
    const Shape sh(n, n, n, n);
    if (code == 11) {
        swap_positions(a, sh, 0, 3);
    } else if (code == 19) {
        mtra1(a, n);
    } else if (code == 23) {
        orbit_permute(a, sh, [](const int64_t* x, int64_t* z) { z[0] = x[2], z[1] = x[0], z[2] = x[3], z[3] = x[1]; });
    } else {
        swap_positions(a, sh, 1, 2);
    }
}

// Reorders v from (n1,n2,n3) to (n2,n1,n3). Because the extents may differ, it reads from a full
// copy in w, which must hold n1 * n2 * n3 elements and must not overlap v.
void insi12(int n1, int n2, int n3, double* w, double* v) {
    const int64_t m = int64_t(n1) * n2;
    std::memcpy(w, v, sizeof(double) * size_t(m * n3));
    for (int64_t k = 0; k < n3; ++k)
        for (int64_t j = 0; j < n2; ++j)
            for (int64_t i = 0; i < n1; ++i) v[j + n2 * i + m * k] = w[i + n1 * j + m * k];
}

// Reorders v from (n1,n2,n3) to (n3,n2,n1), with the same demands on w as insi12.
void insi13(int n1, int n2, int n3, double* w, double* v) {
    const int64_t m = int64_t(n1) * n2;
    std::memcpy(w, v, sizeof(double) * size_t(m * n3));
    for (int64_t k = 0; k < n3; ++k)
        for (int64_t j = 0; j < n2; ++j)
            for (int64_t i = 0; i < n1; ++i) v[k + n3 * j + int64_t(n3) * n2 * i] = w[i + n1 * j + m * k];
}

// Reorders v from (n1,n2,n3) to (n1,n3,n2). The first index keeps its place, so whole runs of n1
// elements are copied at once.
void insi23(int n1, int n2, int n3, double* w, double* v) {
    const int64_t m = int64_t(n1) * n2;
    std::memcpy(w, v, sizeof(double) * size_t(m * n3));
    for (int64_t k = 0; k < n3; ++k)
        for (int64_t j = 0; j < n2; ++j)
            std::memcpy(v + n1 * k + int64_t(n1) * n3 * j, w + n1 * j + m * k, sizeof(double) * size_t(n1));
}

// Applies the three-index reordering to each block of the fourth index separately, so w needs room
// for one block only, not the whole array. Codes other than 12 and 23 act as 13. Afterwards the
// caller must use the exchanged extents, as trmd does with d.
void insitu(int n1, int n2, int n3, int n4, double* w, double* v, int code) {
    const int64_t b = int64_t(n1) * n2 * n3;
    for (int64_t l = 0; l < n4; ++l) {
        double* blk = v + b * l;
        if (code == 12)
            insi12(n1, n2, n3, w, blk);
        else if (code == 23)
            insi23(n1, n2, n3, w, blk);
        else
            insi13(n1, n2, n3, w, blk);
    }
}

void symt21(double* v, int n1, int n2, int n3, int n4, int code) {
    int p, q;
    pairs_of_code(code, p, q);
    symt_pairs(v, Shape(n1, n2, n3, n4), p, q);
}

void desm21(double* v, int n1, int n2, int n3, int n4, int code) {
    int p, q;
    pairs_of_code(code, p, q);
    desm_pairs(v, Shape(n1, n2, n3, n4), p, q);
}

// Without a code, the pair is the second and fourth positions, so n2 must equal n4.
void symt21q(double* v, int n1, int n2, int n3, int n4) { symt_pairs(v, Shape(n1, n2, n3, n4), 1, 3); }
void desm21q(double* v, int n1, int n2, int n3, int n4) { desm_pairs(v, Shape(n1, n2, n3, n4), 1, 3); }

void symt21q(double* v, int n1, int n2, int n3, int n4, int code) {
    if (code == 24)
        symt21q(v, n1, n2, n3, n4);
    else
        symt21(v, n1, n2, n3, n4, code);
}

void desm21q(double* v, int n1, int n2, int n3, int n4, int code) {
    if (code == 24)
        desm21q(v, n1, n2, n3, n4);
    else
        desm21(v, n1, n2, n3, n4, code);
}

// Adds to v(i,a,b,j) its partner v(j,b,a,i) and stores the sum in both places, with extents n1,
// n2, n2, n1.
void symetr(double* v, int n1, int n2) {
    const int64_t o = n1, u = n2, s1 = o, s2 = o * u, s3 = o * u * u;
    for (int64_t i = 0; i < o; ++i)
        for (int64_t j = 0; j <= i; ++j)
            for (int64_t a = 0; a < u; ++a) {
                // For j < i the partner lies in the part with i and j exchanged, so every b is
                // needed. For i == j the partner is (i,b,a,i), and stopping at b == a keeps a pair
                // from being summed twice.
                const int64_t bmax = j < i ? u : a + 1;
                for (int64_t b = 0; b < bmax; ++b) {
                    double& x = v[i + a * s1 + b * s2 + j * s3];
                    double& y = v[j + b * s1 + a * s2 + i * s3];
                    // With i == j and a == b the element is its own partner and is doubled.
                    if (&x == &y) {
                        x += x;
                    } else {
                        const double s = x + y;
                        x = s;
                        y = s;
                    }
                }
            }
}

// Leaves v(i,a,b,j) - v(i,b,a,j) + v(j,b,a,i) - v(j,a,b,i), built from the old values. w must hold
// as many elements as v.
void symetr2(double* v, int n1, int n2, double* w) {
    const int64_t n = int64_t(n1) * n1 * n2 * n2;
    std::memcpy(w, v, sizeof(double) * size_t(n));
    // w is permuted cumulatively and never reloaded from v, which changes after the first
    // subtraction. The signs follow the order of these steps: (i,b,a,j), then (j,b,a,i), then
    // (j,a,b,i).
    tranmd(w, n1, n2, n2, n1, 23);
    vecsub(v, w, n);
    tranmd(w, n1, n2, n2, n1, 14);
    vecadd(v, w, n);
    tranmd(w, n1, n2, n2, n1, 23);
    vecsub(v, w, n);
}

// In-place transpose of an n by n matrix. trmd also uses it on four-index arrays by treating each
// index pair as one compound index.
void transq(double* v, int n) {
    for (int64_t j = 1; j < n; ++j)
        for (int64_t i = 0; i < j; ++i) std::swap(v[i + int64_t(n) * j], v[j + int64_t(n) * i]);
}

// Transposes b from n1 by n2 to n2 by n1; a is scratch for n1 * n2 elements and comes before the
// data in the argument list.
void trt1(int n1, int n2, double* a, double* b) {
    const int64_t m = int64_t(n1) * n2;
    std::memcpy(a, b, sizeof(double) * size_t(m));
    for (int64_t j = 0; j < n2; ++j)
        for (int64_t i = 0; i < n1; ++i) b[j + int64_t(n2) * i] = a[i + int64_t(n1) * j];
}

namespace {

// One step of a trmd sequence on the current extents d: a tranmd code, an insitu code on the
// first three indices, or the exchange of the index pairs (1,2) and (3,4).
enum class Op { tranmd, insitu, transq };
// Steps run in order, each on the extents left by the one before. A transq step needs the product
// of the first two extents to equal that of the last two; its code is unused.
struct Step {
    Op op;
    int code;
};
struct Code {
    int code;
    const char* shape;  // extents of the input, v = n1, o = n2
    Step steps[4];
    int nsteps;
};
// Code 2 as an example: (i,a,b,j) with extents ovvo becomes (b,j,i,a) by transq, then (j,b,i,a) by
// insitu 12, ending as ovov. Code 11 exchanges the pairs of a vvoo array, which transq cannot do
// directly as v*v and o*o may differ; insitu 13 first makes it ovvo, where both pairs have o*v
// elements, and a second insitu 13 ends at oovv.
constexpr Code kTrmd[] = {
    {1, "vovo", {{Op::tranmd, 24}}, 1},
    {2, "ovvo", {{Op::transq, 0}, {Op::insitu, 12}}, 2},
    {4, "ovov", {{Op::insitu, 12}, {Op::transq, 0}}, 2},
    {7, "voov", {{Op::tranmd, 14}, {Op::transq, 0}, {Op::insitu, 12}}, 3},
    {8, "vovo", {{Op::tranmd, 13}, {Op::insitu, 12}, {Op::transq, 0}}, 3},
    {10, "ovvo", {{Op::insitu, 13}}, 1},
    {11, "vvoo", {{Op::insitu, 13}, {Op::transq, 0}, {Op::insitu, 13}}, 3},
    {12, "oovv", {{Op::insitu, 13}, {Op::transq, 0}}, 2},
    {13, "vovo", {{Op::insitu, 23}}, 1},
    {14, "ovov", {{Op::insitu, 23}}, 1},
    {15, "oooo", {{Op::tranmd, 14}}, 1},
    {16, "oooo", {{Op::tranmd, 23}, {Op::transq, 0}}, 2},
    {17, "oovv", {{Op::tranmd, 12}}, 1},
    {18, "ovov", {{Op::tranmd, 13}, {Op::insitu, 23}}, 2},
    {19, "vvvv", {{Op::tranmd, 23}}, 1},
    {20, "oovv", {{Op::tranmd, 12}, {Op::insitu, 13}, {Op::transq, 0}, {Op::insitu, 12}}, 4},
    {21, "vovo", {{Op::tranmd, 13}, {Op::insitu, 12}}, 2},
    {22, "ooov", {{Op::tranmd, 13}}, 1},
    {23, "vovo", {{Op::tranmd, 24}, {Op::insitu, 12}, {Op::transq, 0}}, 3},
    {24, "vovo", {{Op::transq, 0}}, 1},
    {25, "vvvo", {{Op::tranmd, 13}}, 1},
    {26, "ovvo", {{Op::tranmd, 14}, {Op::insitu, 12}}, 2},
    {28, "oovv", {{Op::tranmd, 34}, {Op::insitu, 13}, {Op::transq, 0}}, 3},
    {29, "ovvo", {{Op::tranmd, 23}}, 1},
    {30, "vovo", {{Op::tranmd, 13}}, 1},
    {31, "ovov", {{Op::insitu, 12}}, 1},
    {34, "ovvo", {{Op::tranmd, 1234}, {Op::transq, 0}}, 2},
    {35, "ovov", {{Op::insitu, 12}, {Op::tranmd, 1234}}, 2},
    {37, "voov", {{Op::insitu, 12}}, 1},
    {38, "vvvo", {{Op::tranmd, 12}}, 1},
    {39, "ovvo", {{Op::transq, 0}, {Op::insitu, 13}}, 2},
    {40, "oovv", {{Op::tranmd, 12}, {Op::insitu, 13}, {Op::transq, 0}}, 3},
};

// Looks up the steps for a code after mapping aliases. Codes 5, 6 and 9 have no entry and would
// fall through to the first one, so trmd must deal with them beforehand.
const Code& trmd_code(int code) {
    // Codes sharing one result.
    if (code == 3 || code < 1 || code > 40) code = 1;
    if (code == 27 || code == 33) code = 2;
    if (code == 36) code = 21;
    if (code == 32) code = 30;
    for (const Code& c : kTrmd)
        if (c.code == code) return c;
    return kTrmd[0];
}

}  // namespace

// Reorders v in place by code, with n1 the extent of v and n2 that of o. Where a step or trt1 uses
// w, it must not overlap v and must hold the largest block copied: the whole array for codes 5 and
// 9, otherwise the product of the first three current extents of an insitu step.
void trmd(double* v, double* w, int n1, int n2, int code) {
    if (code == 5) {  // vo -> ov
        trt1(n1, n2, w, v);
        return;
    }
    if (code == 9) {  // ov -> vo
        trt1(n2, n1, w, v);
        return;
    }
    if (code == 6) {  // oo -> oo
        transq(v, n2);
        return;
    }
    const Code& c = trmd_code(code);
    int d[4];
    for (int k = 0; k < 4; ++k) d[k] = c.shape[k] == 'v' ? n1 : n2;
    for (int s = 0; s < c.nsteps; ++s) {
        const Step& st = c.steps[s];
        // tranmd permutes only among equal extents, so d stays as it is; the other two kinds of
        // step must update d or the next step would use wrong strides.
        if (st.op == Op::tranmd) {
            tranmd(v, d[0], d[1], d[2], d[3], st.code);
        } else if (st.op == Op::insitu) {
            insitu(d[0], d[1], d[2], d[3], w, v, st.code);
            if (st.code == 12)
                std::swap(d[0], d[1]);
            else if (st.code == 23)
                std::swap(d[1], d[2]);
            else
                std::swap(d[0], d[2]);
        } else {
            transq(v, d[0] * d[1]);
            std::swap(d[0], d[2]);
            std::swap(d[1], d[3]);
        }
    }
}

// The range is one-based and includes both ends: i1 = 3, i2 = 5 clears v[2], v[3] and v[4]. An i2
// below i1 is an empty range.
void zeroma(double* v, int64_t i1, int64_t i2) {
    if (i2 < i1) return;
    std::fill(v + (i1 - 1), v + i2, 0.0);
}
void vecadd(double* a, const double* b, int64_t n) {
    for (int64_t k = 0; k < n; ++k) a[k] += b[k];
}
void vecsub(double* a, const double* b, int64_t n) {
    for (int64_t k = 0; k < n; ++k) a[k] -= b[k];
}
// The destination comes before the source, and memmove allows the two to overlap.
void veccop(int64_t n, double* a, const double* b) {
    if (n > 0) std::memmove(a, b, sizeof(double) * size_t(n));
}
void vecmul(double* a, int64_t n, double s) {
    for (int64_t k = 0; k < n; ++k) a[k] *= s;
}

// Places the n by nb block src, stored without gaps, into dst with its top left corner at the
// one-based (irow, icol). ld is the column length of dst and must cover irow - 1 + n rows.
void blkcpy(const double* src, int n, int nb, double* dst, int ld, int irow, int icol) {
    for (int64_t j = 0; j < nb; ++j)
        std::memcpy(dst + (irow - 1) + int64_t(ld) * (icol - 1 + j), src + int64_t(n) * j, sizeof(double) * size_t(n));
}

// Packs the elements above the threshold to the front of v and records their one-based positions
// in ascending order. {0, 5, 0, 7} gives m = 2, idx = {2, 4} and v starting with 5, 7. m never
// passes k, so no unread element is overwritten; entries of v from m on are leftovers.
void store(int64_t n, int64_t& m, double* v, int32_t* idx) {
    m = 0;
    for (int64_t k = 0; k < n; ++k)
        if (std::fabs(v[k]) > 1.0e-13) {
            v[m] = v[k];
            idx[m] = int32_t(k + 1);
            ++m;
        }
}

// Expands what store packed, in place, with zeros for the dropped elements. idx must ascend: then
// idx[e] - 1 >= e, and going from the last entry down never overwrites a packed value still to be
// read. For {5, 7} with idx = {2, 4} and n = 4, 7 goes to v[3], v[2] is cleared, 5 goes to v[1],
// and the last loop clears v[0].
void scattr(int64_t n, int64_t m, double* v, const int32_t* idx) {
    int64_t next = n;  // positions at and above it are already final
    for (int64_t e = m - 1; e >= 0; --e) {
        const int64_t at = int64_t(idx[e]) - 1;
        const double x = v[e];
        for (int64_t k = at + 1; k < next; ++k) v[k] = 0.0;
        v[at] = x;
        next = at;
    }
    for (int64_t k = 0; k < next; ++k) v[k] = 0.0;
}

namespace {
// c is m by n with no gaps between columns. A nonzero iover replaces c, zero adds to it; a nonzero
// isign negates the product.
void gemm(char ta, char tb, const double* a, int lda, const double* b, int ldb, double* c, int m, int n, int k,
          int iover, int isign) {
    if (m <= 0 || n <= 0) return;
    const double alpha = isign != 0 ? -1.0 : 1.0, beta = iover != 0 ? 0.0 : 1.0;
    // An empty contraction contributes nothing, so c is only scaled by beta: cleared when
    // overwriting, kept when accumulating.
    if (k <= 0) {
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < m; ++i) c[i + int64_t(m) * j] *= beta;
        return;
    }
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &m);
}
}  // namespace

// a is stored m by k and b k by n. The variants below differ in storage only: ccmatmult takes b as
// n by k, cctmatmul takes a as k by m, and cctmatmult takes both that way.
void ccmatmul(const double* a, const double* b, double* c, int m, int n, int k, int iover, int isign) {
    gemm('N', 'N', a, std::max(1, m), b, std::max(1, k), c, m, n, k, iover, isign);
}
void ccmatmult(const double* a, const double* b, double* c, int m, int n, int k, int iover, int isign) {
    gemm('N', 'T', a, std::max(1, m), b, std::max(1, n), c, m, n, k, iover, isign);
}
void cctmatmul(const double* a, const double* b, double* c, int m, int n, int k, int iover, int isign) {
    gemm('T', 'N', a, std::max(1, k), b, std::max(1, k), c, m, n, k, iover, isign);
}
void cctmatmult(const double* a, const double* b, double* c, int m, int n, int k, int iover, int isign) {
    gemm('T', 'T', a, std::max(1, k), b, std::max(1, n), c, m, n, k, iover, isign);
}

// Divides t(i,a,b,j) by eo[i] + eo[j] - ev[a] - ev[b]; the part without i is formed once per
// column. No denominator is checked for zero.
void addden(int no, int nu, double* t, const double* eo, const double* ev) {
    const int64_t o = no, u = nu;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) {
                double* col = t + o * (a + u * (b + u * j));
                const double ejab = eo[j] - ev[a] - ev[b];
                for (int64_t i = 0; i < o; ++i) col[i] /= eo[i] + ejab;
            }
}

void addden1(int no, int nu, double* t, const double* eo, const double* ev) {
    for (int64_t a = 0; a < nu; ++a)
        for (int64_t i = 0; i < no; ++i) t[i + int64_t(no) * a] /= eo[i] - ev[a];
}

// Adds t(i,a) * t(j,b) to t2 over the full range of all four indices, or subtracts it when iop is
// 2. layout picks the index order of t2, and layout 1 also expects t1 stored as (a,i) rather than
// (i,a).
void adt12(int iop, int no, int nu, const double* t1, double* t2, int layout) {
    const double s = iop == 2 ? -1.0 : 1.0;
    const int64_t o = no, u = nu;
    // pos(i, j, a, b): where t(i,a) t(j,b) goes; t(i,a) from t1 as the layout passes it.
    auto sweep = [&](auto pos, auto t) {
        for (int64_t b = 0; b < u; ++b)
            for (int64_t j = 0; j < o; ++j) {
                const double tjb = s * t(j, b);
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) t2[pos(i, j, a, b)] += t(i, a) * tjb;
            }
    };
    auto ov = [&](int64_t i, int64_t a) { return t1[i + o * a]; };
    switch (layout) {
        // t2 is ordered (j,b,i,a) here, then (i,j,b,a), (i,j,a,b), (a,j,b,i) and (b,i,a,j) for
        // layouts 2 to 5, and (i,a,b,j) for any other value.
        case 1:
            sweep([&](int64_t i, int64_t j, int64_t a, int64_t b) { return j + o * (b + u * (i + o * a)); },
                  [&](int64_t i, int64_t a) { return t1[a + u * i]; });
            break;
        case 2:
            sweep([&](int64_t i, int64_t j, int64_t a, int64_t b) { return i + o * (j + o * (b + u * a)); }, ov);
            break;
        case 3:
            sweep([&](int64_t i, int64_t j, int64_t a, int64_t b) { return i + o * (j + o * (a + u * b)); }, ov);
            break;
        case 4:
            sweep([&](int64_t i, int64_t j, int64_t a, int64_t b) { return a + u * (j + o * (b + u * i)); }, ov);
            break;
        case 5:
            sweep([&](int64_t i, int64_t j, int64_t a, int64_t b) { return b + u * (i + o * (a + u * j)); }, ov);
            break;
        default:
            sweep([&](int64_t i, int64_t j, int64_t a, int64_t b) { return i + o * (a + u * (b + u * j)); }, ov);
            break;
    }
}

// Replaces a by the sum of itself and its transpose, so the diagonal doubles.
void symv1(double* a, int n) {
    for (int64_t j = 0; j < n; ++j) {
        a[j + int64_t(n) * j] *= 2;
        for (int64_t i = j + 1; i < n; ++i) {
            const double s = a[i + int64_t(n) * j] + a[j + int64_t(n) * i];
            a[i + int64_t(n) * j] = s;
            a[j + int64_t(n) * i] = s;
        }
    }
}

// Accumulates s, ordered (x,y,w,z), into r, ordered (x,y,z,w); w runs to m and the others to n.
// vmcp2 goes the opposite way and overwrites instead of adding.
void vmcp(int n, int m, double* r, const double* s) {
    const int64_t nn = int64_t(n) * n;
    for (int64_t w = 0; w < m; ++w)
        for (int64_t z = 0; z < n; ++z)
            for (int64_t xy = 0; xy < nn; ++xy) r[xy + nn * (z + n * w)] += s[xy + nn * (w + m * z)];
}

// Moves the leading pair to the end: s(x,y,z,w) is written to r(z,w,x,y). r and s must not
// overlap, since r is filled while s is still being read.
void vmcp1(int n, int m, double* r, const double* s) {
    const int64_t nn = int64_t(n) * n;
    for (int64_t w = 0; w < m; ++w)
        for (int64_t z = 0; z < n; ++z)
            for (int64_t y = 0; y < n; ++y)
                for (int64_t x = 0; x < n; ++x)
                    r[z + n * (w + m * (x + int64_t(n) * y))] = s[x + n * y + nn * (z + n * w)];
}

void vmcp2(int n, int m, double* r, const double* s) {
    const int64_t nn = int64_t(n) * n;
    for (int64_t w = 0; w < m; ++w)
        for (int64_t z = 0; z < n; ++z)
            for (int64_t xy = 0; xy < nn; ++xy) r[xy + nn * (w + m * z)] = s[xy + nn * (z + n * w)];
}

// Sums t(i,a,b,j) * (2 k(i,a,b,j) - k(i,b,a,j)). Both arrays must have the (i,a,b,j) order that
// addden uses; when no or nu is zero the result is 0.
double ovlap_energy(int no, int nu, const double* t, const double* k) {
    const int64_t o = no, u = nu;
    double e = 0;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i)
                    e += t[i + o * (a + u * (b + u * j))] *
                         (2 * k[i + o * (a + u * (b + u * j))] - k[i + o * (b + u * (a + u * j))]);
    return e;
}

}  // namespace korvid
