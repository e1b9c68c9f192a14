// The triples kernels of the quadruples: one stored triples block per ordered occupied triple
// (i,j,k), not all equal, multiplied with one slice of an intermediate and accumulated into a
// doubles-, singles- or three-index array. Bank 1 of CCT3AMP holds the divided triples, bank 2
// the moment blocks; the "q" kernels read bank 2.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cc/cccube.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/ccquad.h"
#include "cc/cctensor.h"

namespace korvid {

namespace {

void read_block(bool moments, int i, int j, int k, int no, int nu, double* s) {
    if (moments)
        rdt3q(i, j, k, no, nu, s);
    else
        rdt3n(i, j, k, nu, s);
}

// Calls f(i,j,k) (from 1) for every ordered triple except i = j = k.
template <class F>
void each_triple(int no, F f) {
    for (int i = 1; i <= no; ++i)
        for (int j = 1; j <= no; ++j)
            for (int k = 1; k <= no; ++k)
                if (!(i == j && j == k)) f(i, j, k);
}

void t1wt3_kernel(bool moments, bool transpose, int no, int nu, double* a, double* s, double* b) {
    const int64_t o = no, u = nu, u2 = u * u;
    // B~(x,y,p,q) = B(p,x,y,q), spin-adapted over (x,y) while the kernel runs.
    permute4(b, {no, nu, nu, no}, "kijl");
    symt21(b, nu, nu, no, no, 12);
    each_triple(no, [&](int i, int j, int k) {
        read_block(moments, i, j, k, no, nu, s);
        const double* bjk = b + u2 * ((j - 1) + o * (k - 1));
        ccmatmul(s, bjk, a + u * (i - 1), nu, 1, int(u2), 0, 0);
        trant3(s, nu, 2);
        ccmatmul(s, bjk, a + u * (i - 1), nu, 1, int(u2), 0, 1);
    });
    desm21(b, nu, nu, no, no, 12);
    permute4(b, {nu, nu, no, no}, "jkil");
    if (transpose) permute4(a, {nu, no, 1, 1}, "jikl");
}

void t2ft3_kernel(bool moments, int no, int nu, double* a, double* s, const double* b) {
    const int64_t o = no, u = nu, u2 = u * u;
    each_triple(no, [&](int i, int j, int k) {
        read_block(moments, i, j, k, no, nu, s);
        symt3(s, nu, 6);
        ccmatmul(s, b + u * (k - 1), a + u2 * ((i - 1) + o * (j - 1)), int(u2), 1, nu, 0, 0);
    });
}

void t2wt3p_kernel(bool moments, int no, int nu, double* a, double* s, const double* b) {
    const int64_t o = no, u = nu, u2 = u * u;
    each_triple(no, [&](int i, int j, int k) {
        read_block(moments, i, j, k, no, nu, s);
        symt3(s, nu, 1);
        ccmatmul(b + u2 * u * (j - 1), s, a + u2 * ((k - 1) + o * (i - 1)), nu, nu, int(u2), 0, 0);
    });
}

// A(:,:,:,i) -= Bjk (2 X_jki) - Bjk X_kji, then with the two virtual indices of A exchanged
// A(:,:,:,i) += Bjk X_ijk; A has extents (m, NU, NU, NO), Bjk is the m x NU slice (j,k) of B.
void three_block_kernel(bool moments, int m, int no, int nu, double* a, double* s, const double* b) {
    const int64_t o = no, u = nu, u2 = u * u, mu = int64_t(m) * u;
    auto bjk = [&](int j, int k) { return b + mu * ((j - 1) + o * (k - 1)); };
    each_triple(no, [&](int i, int j, int k) {
        double* ai = a + mu * u * (i - 1);
        read_block(moments, j, k, i, no, nu, s);
        vecmul(s, u2 * u, 2.0);
        ccmatmul(bjk(j, k), s, ai, m, int(u2), nu, 0, 1);
        read_block(moments, k, j, i, no, nu, s);
        ccmatmul(bjk(j, k), s, ai, m, int(u2), nu, 0, 0);
    });
    tranmd(a, m, nu, nu, no, 23);
    each_triple(no, [&](int i, int j, int k) {
        read_block(moments, i, j, k, no, nu, s);
        ccmatmul(bjk(j, k), s, a + mu * u * (i - 1), m, int(u2), nu, 0, 0);
    });
    tranmd(a, m, nu, nu, no, 23);
}

}  // namespace

void symt3(double* v, int n, int code) {
    const int64_t nn = n;
    auto pos = [&](int64_t x, int64_t y, int64_t z) { return x + nn * (y + nn * z); };
    for (int64_t a = 0; a < nn; ++a)
        for (int64_t b = 0; b <= a; ++b)
            for (int64_t c = 0; c <= b; ++c) {
                const std::array<std::array<int64_t, 3>, 6> perm{{{a, b, c}, {a, c, b}, {b, a, c}, {b, c, a}, {c, a, b}, {c, b, a}}};
                std::array<double, 6> old{}, now{};
                for (std::size_t p = 0; p < 6; ++p) old[p] = v[pos(perm[p][0], perm[p][1], perm[p][2])];
                auto val = [&](int64_t x, int64_t y, int64_t z) {
                    for (std::size_t p = 0; p < 6; ++p)
                        if (perm[p][0] == x && perm[p][1] == y && perm[p][2] == z) return old[p];
                    return 0.0;
                };
                for (std::size_t p = 0; p < 6; ++p) {
                    const int64_t x = perm[p][0], y = perm[p][1], z = perm[p][2];
                    now[p] = 2 * val(x, y, z) - val(x, z, y) - (code == 6 ? val(z, y, x) : val(y, x, z));
                }
                for (std::size_t p = 0; p < 6; ++p) v[pos(perm[p][0], perm[p][1], perm[p][2])] = now[p];
            }
}

void t1wt3int(int no, int nu, double* s, double* a, double* b) { t1wt3_kernel(false, true, no, nu, a, s, b); }
void t1wt3q(int no, int nu, double* s, double* a, double* b) { t1wt3_kernel(true, false, no, nu, a, s, b); }
void t2ft3int(int no, int nu, double* a, double* s, const double* b) { t2ft3_kernel(false, no, nu, a, s, b); }
void t2ft3q(int no, int nu, double* a, double* s, const double* b) { t2ft3_kernel(true, no, nu, a, s, b); }
void t2wt3p(int no, int nu, double* a, double* s, const double* b) { t2wt3p_kernel(false, no, nu, a, s, b); }
void t2wt3pq(int no, int nu, double* a, double* s, const double* b) { t2wt3p_kernel(true, no, nu, a, s, b); }
void t2wt3h(int no, int nu, double* a, double* s, const double* b) { three_block_kernel(false, no, no, nu, a, s, b); }
void t2wt3hq(int no, int nu, double* a, double* s, const double* b) { three_block_kernel(true, no, no, nu, a, s, b); }
void vewt3(int no, int nu, double* a, double* s, const double* b) { three_block_kernel(false, nu, no, nu, a, s, b); }

void vmwt3(int no, int nu, double* a, double* s, const double* b) {
    const int64_t o = no, u = nu, u2 = u * u, ou = o * u;
    each_triple(no, [&](int i, int j, int k) {
        rdt3n(i, j, k, nu, s);
        symt3(s, nu, 1);
        ccmatmul(b + o * u2 * (j - 1), s, a + ou * ((k - 1) + o * (i - 1)), no, nu, int(u2), 0, 0);
    });
}

void wt1t3(int no, int nu, double* r, double* t1, double* x, double* tt, double* s, double* z) {
    const int64_t o = no, u = nu, ou = o * u, n = ou * ou;
    const int io = no, iu = nu, iou = int(ou);
    NN.n[7] = ou;
    NN.n[8] = o * ou;
    NN.n[10] = ou * u;
    NN.n[12] = n;
    NN.n[5] = u * u * u;
    ro1(1, no, nu, t1);
    ro2(1, no, nu, tt);
    std::fill(r, r + n, 0.0);

    // Z(b,j) = sum_{i,a} T1(i,a) [2 t(ij,ab) - t(ij,ba)] / 4; the moment blocks with Z into R held as (a,b,i,j).
    symt21(tt, io, iu, iu, io, 23);
    ccmatmul(t1, tt, z, 1, iou, iou, 1, 0);
    desm21(tt, io, iu, iu, io, 23);
    vecmul(z, ou, 0.25);
    t2ft3q(no, nu, r, s, z);
    permute4(r, {iu, iu, io, io}, "jkil");  // to the doubles layout

    // X(p,a,i,j) = sum_b T1(p,b) t(ij,ab) / 2 into the three-block kernel of the moments.
    vecmul(t1, ou, 0.5);
    permute4(tt, {io, iu, iu, io}, "kjil");  // t(ij,ab) at (b,a,i,j)
    ccmatmul(t1, tt, x, io, int(u * o * o), iu, 1, 0);
    permute4(tt, {iu, iu, io, io}, "kjil");
    t2wt3hq(no, nu, r, s, x);

    // X(x,a,b,j) = -sum_i T1(i,x) t(ij,ab) / 2 into the particle kernel of the moments, R held as (b,a,i,j).
    cctmatmul(t1, tt, x, iu, int(u * u * o), io, 1, 1);
    permute4(r, {io, iu, iu, io}, "kjil");
    t2wt3pq(no, nu, r, s, x);
    permute4(r, {iu, iu, io, io}, "kjil");

    // Z(b,j) of the singles kernel of the moments; R(ij,ab) += T1(i,a) Z(b,j) / 2.
    std::fill(z, z + ou, 0.0);
    t1wt3q(no, nu, x, z, tt);
    ccmatmul(t1, z, r, iou, iou, 1, 0, 0);
}

void drwt1t3(int no, int nu, double* v, int64_t need) {
    quads_layout_test(QuadsLayout::wt1t3, no, nu, need);
    const int64_t o = no, u = nu, x = o * o * u * u, ou = o * u;
    const int64_t mx3 = std::max(o * o * o * u, o * u * u * u);
    double* r = v;
    double* t1 = r + x;
    double* xw = t1 + ou;
    double* tt = xw + mx3;
    double* s = tt + x;
    double* z = s + u * u * u;
    wt1t3(no, nu, r, t1, xw, tt, s, z);
}

}  // namespace korvid
