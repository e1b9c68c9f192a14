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
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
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

void t2wwt3(int no, int nu, double* z, double* s, double* vea, double* h, double* wm, double* r, const double* eo,
            const double* ev) {
    const int64_t o = no, u = nu, u2 = u * u, u3 = u2 * u, ou = o * u, x = ou * ou, o3u = o * o * ou;
    const int io = no, iu = nu, iu2 = int(u2);
    if (no > nu) {
        fwrite(IOFILE.iw, "(1X,'T2WWT3 NEEDS AT LEAST AS MANY VIRTUAL AS OCCUPIED ORBITALS; NO =',I6,', NU =',I6)", no,
               nu);
        abrt();
    }
    std::vector<double> buf(static_cast<size_t>(std::max(u3, o * o * o))), cube(static_cast<size_t>(u3)),
        cube2(static_cast<size_t>(u3)), tk(static_cast<size_t>(u2 * o)), tkp(static_cast<size_t>(u2 * o)),
        q(static_cast<size_t>(u2 * o));
    // VE(a,b,c,i) = (ab|ci) and VM(j,k,l,a) = (jk|la).
    auto load_ve = [&](double* v) { rdvem4(0, no, nu, buf.data(), v); };
    auto load_vm = [&](double* v) { rdvem4(1, nu, no, buf.data(), v); };
    auto T = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return h[i + o * (a + u * (b + u * j))]; };

    // 1-2. H = t/2; Zk(i,c) of the singles kernel with the divided triples.
    ro2(1, no, nu, h);
    vecmul(h, x, 0.5);
    std::fill(r, r + x, 0.0);
    std::fill(z, z + ou, 0.0);
    t1wt3int(no, nu, s, z, h);

    // 3. R(ij,ab) = sum_c Zk(i,c) (ca|bj) - sum_k Zk(k,b) (jk|ia).
    load_ve(vea);
    ccmatmul(z, vea, r, io, int(u2 * o), iu, 1, 0);
    load_vm(wm);
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    double sum = 0;
                    for (int64_t k = 0; k < o; ++k) sum += z[k + o * b] * wm[j + o * (k + o * (i + o * a))];
                    r[i + o * (a + u * (b + u * j))] -= sum;
                }

    // 4. Z2(x,p) = sum_{c,d,l} [2 (xc|dl) - (xd|cl)] t(lp,dc) / 4 - sum_{k,l,e} [2 (pk|le) - (pl|ke)] t(kl,xe) / 4,
    //    into the doubles kernel with R held as (a,b,i,j).
    symt21(vea, iu, iu, iu, io, 23);
    permute4(h, {io, iu, iu, io}, "kjil");  // t(lp,dc) = T(l,d,c,p) at (c,d,l,p)
    ccmatmul(vea, h, z, iu, io, int(u2 * o), 1, 0);
    permute4(h, {iu, iu, io, io}, "kjil");
    vecmul(z, ou, 0.5);  // H is t/2: the 1/4 of the formula
    for (int64_t p = 0; p < o; ++p)
        for (int64_t xx = 0; xx < u; ++xx) {
            double sum = 0;
            for (int64_t k = 0; k < o; ++k)
                for (int64_t l = 0; l < o; ++l)
                    for (int64_t e = 0; e < u; ++e)
                        sum += (2 * wm[p + o * (k + o * (l + o * e))] - wm[p + o * (l + o * (k + o * e))]) *
                               T(k, xx, e, l);
            z[xx + u * p] -= 0.5 * sum;
        }
    permute4(r, {io, iu, iu, io}, "kijl");
    t2ft3int(no, nu, r, s, z);
    permute4(r, {iu, iu, io, io}, "jkil");

    // 5. B(r,x,p,q) = Wm(p,q,x,r) = sum_{c,d} t(pq,dc) (xd|cr) / 2 + sum_{l,d} (qr|ld) [2 t(lp,dx) - t(lp,xd)] / 2
    //    - sum_{l,d} (ql|rd) t(lp,dx) / 2 - sum_{l,d} (pl|rd) t(lq,xd) / 2, into the three-block kernel.
    load_ve(vea);
    permute4(vea, {iu, iu, iu, io}, "kijl");  // (xd|cr) at (d,c,x,r)
    permute4(h, {io, iu, iu, io}, "kijl");    // t(pq,dc) = T(p,d,c,q) at (d,c,p,q)
    double* bm = s;  // (r,x,p,q): NO^3 NU words
    cctmatmul(vea, h, bm, int(ou), int(o * o), iu2, 1, 0);  // (x,r,p,q), with the 1/2 of H
    permute4(h, {iu, iu, io, io}, "jkil");
    permute4(bm, {iu, io, io, io}, "jikl");
    for (int64_t qq = 0; qq < o; ++qq)
        for (int64_t p = 0; p < o; ++p)
            for (int64_t xx = 0; xx < u; ++xx)
                for (int64_t rr = 0; rr < o; ++rr) {
                    double sum = 0;
                    for (int64_t l = 0; l < o; ++l)
                        for (int64_t d = 0; d < u; ++d)
                            sum += wm[qq + o * (rr + o * (l + o * d))] * (2 * T(l, d, xx, p) - T(l, xx, d, p)) -
                                   wm[qq + o * (l + o * (rr + o * d))] * T(l, d, xx, p) -
                                   wm[p + o * (l + o * (rr + o * d))] * T(l, xx, d, qq);
                    bm[rr + o * (xx + u * (p + o * qq))] += sum;
                }
    veccop(o3u, vea, bm);  // the kernel's cube buffer is s
    t2wt3h(no, nu, r, s, vea);

    // 6. VEa(x,y,z,l) = sum_{k,m} t(km,yx) (lm|kz) / 2 + sum_{c,k} (zy|ck) [2 t(kl,cx) - t(kl,xc)] / 2
    //    - sum_{c,k} (cy|zk) t(kl,cx) / 2 - sum_{c,k} (cx|zk) t(kl,yc) / 2, stored at (z,y,x,l); into the
    //    particle kernel with R held as (b,a,i,j).
    permute4(h, {io, iu, iu, io}, "iklj");  // t(km,yx) = T(k,y,x,m) at (k,m,y,x)
    permute4(wm, {io, io, io, iu}, "ljik");  // (lm|kz) = VM(l,m,k,z) at (k,m,z,l)
    cctmatmul(h, wm, vea, iu2, int(ou), int(o * o), 1, 0);  // (y,x,z,l)
    permute4(wm, {io, io, iu, io}, "kjli");
    permute4(h, {io, io, iu, iu}, "iljk");
    permute4(vea, {iu, iu, iu, io}, "jkil");  // to (z,y,x,l)
    for (int64_t k = 0; k < o; ++k) {
        rccfl(CCFILE.ints, 3 * o + k + 1, u3, s);  // (ab|ck) at (a,b,c)
        for (int64_t l = 0; l < o; ++l)
            for (int64_t xx = 0; xx < u; ++xx)
                for (int64_t c = 0; c < u; ++c) {
                    tk[size_t(c + u * (xx + u * l))] = T(k, c, xx, l);
                    tkp[size_t(c + u * (xx + u * l))] = T(k, xx, c, l);
                }
        for (int64_t e = 0; e < u2 * o; ++e) q[size_t(e)] = 2 * tk[size_t(e)] - tkp[size_t(e)];
        ccmatmul(s, q.data(), vea, iu2, int(ou), iu, 0, 0);  // (zy|ck) [2 t(kl,cx) - t(kl,xc)], H halves it
        veccop(u3, cube.data(), s);
        trant3(cube.data(), nu, 3);  // (cy|zk) at (z,y,c)
        ccmatmul(cube.data(), tk.data(), vea, iu2, int(ou), iu, 0, 1);
        for (int64_t l = 0; l < o; ++l) {
            // Q(z,x,y) = sum_c (cx|zk) t(kl,yc) of this l.
            ccmatmul(cube.data(), tkp.data() + u2 * l, cube2.data(), iu2, iu, iu, 1, 0);
            for (int64_t y = 0; y < u; ++y)
                for (int64_t xx = 0; xx < u; ++xx)
                    for (int64_t zz = 0; zz < u; ++zz)
                        vea[zz + u * (y + u * (xx + u * l))] -= cube2[size_t(zz + u * (xx + u * y))];
        }
    }
    permute4(r, {io, iu, iu, io}, "kjil");
    t2wt3p(no, nu, r, s, vea);
    permute4(r, {iu, iu, io, io}, "kjil");

    // 7. Wk(m,d,k,i) of the hole kernel with H; R(ij,ab) -= sum_{m,d} (da|bm) Wk(m,d,i,j)
    //    + sum_{m,n} {-2 Wk(m,a,i,n) (mn|jb) + Wk(m,a,i,n) (jn|mb) + Wk(m,a,n,i) (mn|jb) + Wk(m,b,n,i) (jn|ma)}.
    std::fill(wm, wm + o3u, 0.0);
    vmwt3(no, nu, wm, s, h);
    load_ve(vea);
    permute4(vea, {iu, iu, iu, io}, "jkli");  // (da|bm) = VE(d,a,b,m) at (m,d,a,b)
    cctmatmul(wm, vea, s, int(o * o), iu2, int(ou), 1, 0);  // Y(i,j,a,b)
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) r[i + o * (a + u * (b + u * j))] -= s[i + o * (j + o * (a + u * b))];
    load_vm(s);
    auto VM = [&](int64_t p, int64_t qv, int64_t rr, int64_t a) { return s[p + o * (qv + o * (rr + o * a))]; };
    auto WK = [&](int64_t m, int64_t d, int64_t k, int64_t i) { return wm[m + o * (d + u * (k + o * i))]; };
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    double sum = 0;
                    for (int64_t n = 0; n < o; ++n)
                        for (int64_t m = 0; m < o; ++m)
                            sum += WK(m, a, i, n) * (VM(j, n, m, b) - 2 * VM(m, n, j, b)) + WK(m, a, n, i) * VM(m, n, j, b) +
                                   WK(m, b, n, i) * VM(j, n, m, a);
                    r[i + o * (a + u * (b + u * j))] += sum;
                }

    // 8. Ek(x,y,z,l) of the particle three-block kernel with H held as (b,a,i,j);
    //    R(ij,ab) -= sum_{d,m} Ek(d,a,b,m) (jm|id) - 2 sum_{c,d} (cd|ai) Ek(c,d,b,j) + sum (ad|ci) Ek(c,d,b,j)
    //              + sum (cd|ai) Ek(c,b,d,j) + sum (bd|ci) Ek(c,a,d,j)   (the last four added).
    permute4(h, {io, iu, iu, io}, "kjil");
    std::fill(vea, vea + o * u3, 0.0);
    vewt3(no, nu, vea, s, h);
    permute4(h, {iu, iu, io, io}, "kjil");
    load_vm(wm);
    permute4(wm, {io, io, io, iu}, "ljki");   // (jm|id) = VM(j,m,i,d) at (d,m,i,j)
    permute4(vea, {iu, iu, iu, io}, "iklj");  // Ek(d,a,b,m) at (d,m,a,b)
    cctmatmul(vea, wm, h, iu2, int(o * o), int(ou), 1, 0);  // Y(a,b,i,j)
    permute4(vea, {iu, io, iu, iu}, "iljk");
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) r[i + o * (a + u * (b + u * j))] -= h[a + u * (b + u * (i + o * j))];
    for (int64_t i = 0; i < o; ++i) {
        rccfl(CCFILE.ints, 3 * o + i + 1, u3, s);  // VE_i(c,d,a) = (cd|ai)
        veccop(u3, cube.data(), s);
        trant3(cube.data(), nu, 3);  // VE'_i(c,d,a) = (ad|ci)
        for (int64_t e = 0; e < u3; ++e) cube2[size_t(e)] = cube[size_t(e)] - 2 * s[e];
        for (int64_t j = 0; j < o; ++j) {
            const double* ek = vea + u3 * j;
            std::vector<double>& ekp = tk;  // Ek'_j(c,d,b) = Ek(c,b,d,j), NU^3 <= NU^2 NO words needed
            ekp.resize(static_cast<size_t>(std::max(u3, u2 * o)));
            veccop(u3, ekp.data(), ek);
            trant3(ekp.data(), nu, 1);
            cctmatmul(cube2.data(), ek, q.data(), iu, iu, iu2, 1, 0);   // Y(a,b)
            cctmatmul(s, ekp.data(), q.data(), iu, iu, iu2, 0, 0);
            cctmatmul(cube.data(), ekp.data(), buf.data(), iu, iu, iu2, 1, 0);  // Y2(b,a)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    r[i + o * (a + u * (b + u * j))] += q[size_t(a + u * b)] + buf[size_t(b + u * a)];
        }
    }

    // 9. R := P(R); its two contractions into EN51; R cleared; ET3 := EN51.
    symetr(r, no, nu);
    engy1(no, nu, vea, r, h, eo, ev);
    std::fill(r, r + x, 0.0);
    ET3.e[1] = EN51.e[1];
    ET3.e[2] = EN51.e[2];
}

}  // namespace korvid
