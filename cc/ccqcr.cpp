// The completely renormalised quadruples terms: the rank-one intermediates with the first-order
// doubles, the four-hole two-particle intermediate per occupied pair, and the particle kernel on
// the particle-particle records.
//
// t(ij,ab) is the element T(i,a,b,j) of the doubles layout, t1st the first-order doubles; every
// product is one matrix product after the operands are brought into order in place (permute4).
#include <algorithm>
#include <array>
#include <vector>

#include "cc/cccube.h"
#include "cc/ccio.h"
#include "cc/ccquad.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

// QUADSVO set s from Z(x,y,q,p): the record of p is the contiguous slice of p.
void write_set_cr(int s, int no, int nu, const double* z) {
    const int64_t slice = int64_t(nu) * nu * no;
    for (int p = 0; p < no; ++p) wccfl(NEWIO.unit[4], int64_t(no) * (s - 1) + p + 1, slice, z + slice * p);
}

}  // namespace

void rank1cr(int no, int nu, double* a, double* b, double* c, double* d, const double* eo, const double* ev) {
    const int64_t o = no, u = nu, x = o * o * u * u, ou = o * u, o2 = o * o, u2 = u * u, u3 = u2 * u;
    const int io = no, iu = nu, iou = int(ou), io2 = int(o2), iu2 = int(u2);
    const std::array<int, 4> ouuo{io, iu, iu, io};
    // The values of Ihh, Ihhhh, Ipp, X1, X2 and the packed blocks Pd are those rank1 stored; the
    // records below are the ones the first-order doubles change.
    auto load_t = [&](double* v) { ro2(1, no, nu, v); };
    auto load_t1h = [&](double* v) {  // t1st / 2, a (NO NU^2) the read buffer
        first_order_doubles(no, nu, a, v, eo, ev);
        vecmul(v, x, 0.5);
    };

    // Ihh2(i,j) = sum_{l,c,d} [2 t(il,dc) - t(li,dc)] t1st(lj,cd) / 2 (AABB41 record 2).
    load_t1h(b);
    load_t(c);
    symt21(c, io, iu, iu, io, 14);
    ccmatmult(c, b, d, io, io, int(ou * u), 1, 0);
    vrinthh(2, no, d);
    // Ihhhh2(i,j,k,l) = sum_{c,d} t(ij,cd) t1st(kl,dc) / 2 (AABB41 set 4).
    load_t(b);
    vecmul(b, x, 0.5);
    permute4(b, ouuo, "iklj");  // (i,j,c,d)
    load_t1h(c);
    vecmul(c, x, 2.0);
    permute4(c, ouuo, "lijk");  // t1st(kl,dc) = t1st(l,c,d,k) at (c,d,k,l)
    {
        const int64_t cols = std::max<int64_t>(1, std::min(o2, std::max(u3, x) / o2));
        for (int64_t c0 = 0; c0 < o2; c0 += cols) {
            const int64_t nc = std::min(cols, o2 - c0);
            ccmatmul(b, c + u2 * c0, d, io2, int(nc), iu2, 1, 0);
            for (int64_t e = 0; e < nc; ++e) wccfl(NEWIO.unit[2], o2 + c0 + e + 3, o2, d + o2 * e);
        }
    }

    // X5'(p,x,y,q) = sum_{k,c} t1st(qk,yc) [2 t(kp,cx) - t(pk,cx)] / 2 - sum_{k,c} t1st(qk,cy) t(kp,cx) / 2;
    // X6'(p,x,y,q) = -sum_{k,c} t1st(qk,cy) t(kp,xc) / 2 (sets 5 and 6); products give Z(q,y,x,p).
    load_t1h(b);
    load_t(c);
    symt21(c, io, iu, iu, io, 14);
    permute4(c, ouuo, "jikl");  // (c,k,x,p)
    ccmatmul(b, c, d, iou, iou, iou, 1, 0);
    load_t(c);
    permute4(c, ouuo, "jikl");
    permute4(b, ouuo, "ikjl");  // t1st(q,c,y,k) / 2 as rows (q,y)
    ccmatmul(b, c, d, iou, iou, iou, 0, 1);
    permute4(d, ouuo, "kjil");
    write_set_cr(5, no, nu, d);
    load_t(c);
    permute4(c, ouuo, "jkil");  // t(k,x,c,p) at (c,k,x,p)
    ccmatmul(b, c, d, iou, iou, iou, 1, 1);
    permute4(d, ouuo, "kjil");
    write_set_cr(6, no, nu, d);

    // X4'(p,x,y,q) = sum_{c,d} t(pq,cd) E_d(c,y,x) / 2, E_d the particle-particle record of d;
    // Z(x,y,p,q) accumulated over d (set 4).
    load_t(b);
    vecmul(b, x, 0.5);
    permute4(b, ouuo, "jilk");  // (c,p,q,d)
    for (int dd = 1; dd <= nu; ++dd) {
        rdvppi(dd, nu, d);
        trant3(d, nu, 1);  // E_d(c,y,x) at (c,x,y)
        cctmatmul(d, b + u * o2 * (dd - 1), c, iu2, io2, iu, dd == 1 ? 1 : 0, 0);
    }
    if (nu > 0) {
        permute4(c, {iu, iu, io, io}, "ijlk");
        write_set_cr(4, no, nu, c);
    }
}

void vt4cr(int nu, const double* r, double* s, double* c) {
    const int64_t u = nu;
    for (int cc = 1; cc <= nu; ++cc) {
        rdvppi(cc, nu, s);
        symt21(s, nu, nu, nu, 1, 23);
        ccmatmul(r, s, c + u * (cc - 1), 1, nu, int(u * u), 1, 1);
    }
}

void inth4p2m(int no, int nu, double* s, double* t, double* uu, double* v, double* w, double* hh, double* b) {
    const int64_t o = no, u = nu, x = o * o * u * u, ou = o * u, o2 = o * o, u2 = u * u;
    const int io = no, iu = nu, iou = int(ou);
    const std::array<int, 4> ouuo{io, iu, iu, io};
    NN.n = {0, o2, o2 * o, o2 * o2, u2, u2 * u, u2 * u2, ou, o2 * u, o2 * ou, ou * u, ou * u2, x};
    ro2(1, no, nu, t);
    veccop(x, uu, t);
    permute4(t, ouuo, "kijl");  // t(pi,cx) = T(p,c,x,i) at (c,x,p,i)
    ro2(6, no, nu, v);
    permute4(v, ouuo, "ljik");  // R6(j,y,c,q) at (c,y,q,j)
    ro2(7, no, nu, w);
    permute4(w, ouuo, "ljik");  // R7(p,x,c,q) at (c,x,q,p)
    rccfl(EOMFIL.unit[5], 3, o2 * o2, hh);
    permute4(hh, {io, io, io, io}, "klij");  // Whh(j,p,k,q) at (k,q,j,p)
    vecmul(hh, o2 * o2, -0.5);
    std::vector<double> tji(static_cast<size_t>(u2));
    for (int64_t j = 0; j < o; ++j)
        for (int64_t i = 0; i < o; ++i) {
            for (int64_t cc = 0; cc < u; ++cc)
                for (int64_t y = 0; y < u; ++y) tji[size_t(cc + u * y)] = uu[j + o * (y + u * (cc + u * i))];
            for (int64_t p = 0; p < o; ++p) {
                double* bp = b + u2 * o * p;  // B_ij(x,y,q) of this p
                // sum_c t(pi,cx) R6(jq,yc)
                cctmatmul(t + u2 * (p + o * i), v + u2 * o * j, bp, iu, iou, iu, 1, 0);
                // sum_c t(ji,yc) R7(pq,xc) at (y,x,q), then - sum_k t(ki,yx) Whh(j,p,k,q) / 2
                cctmatmul(tji.data(), w + u2 * o * p, s, iu, iou, iu, 1, 0);
                cctmatmul(uu + o * u2 * i, hh + o2 * (j + o * p), s, int(u2), io, io, 0, 0);
                for (int64_t q = 0; q < o; ++q)
                    for (int64_t y = 0; y < u; ++y)
                        for (int64_t xx = 0; xx < u; ++xx) bp[xx + u * (y + u * q)] += s[y + u * (xx + u * q)];
            }
            wccfl(NEWIO.unit[5], i + o * j + 1, x, b);
        }
    symvt(no, nu, t, uu);
}

void symvt(int no, int nu, double* r, double* s) {
    const int64_t o = no, u = nu, x = o * o * u * u, ou2 = o * u * u;
    for (int64_t c = 0; c < o; ++c)
        for (int64_t i = 0; i <= c; ++i) {
            rccfl(NEWIO.unit[5], i + o * c + 1, x, r);
            rccfl(NEWIO.unit[5], c + o * i + 1, x, s);
            for (int64_t p = 0; p < o; ++p)
                for (int64_t q = 0; q < o; ++q)
                    for (int64_t y = 0; y < u; ++y)
                        for (int64_t xx = 0; xx < u; ++xx) {
                            if (i == c && y > xx) continue;
                            const int64_t e = xx + u * (y + u * q) + ou2 * p, f = y + u * (xx + u * q) + ou2 * p;
                            // Each element of the one record and its partner in the other become their sum.
                            double* partner = i == c ? r : s;
                            if (e == f && i == c) {
                                r[e] += r[e];
                            } else {
                                const double sum = r[e] + partner[f];
                                r[e] = sum;
                                partner[f] = sum;
                            }
                        }
            wccfl(NEWIO.unit[5], i + o * c + 1, x, r);
            if (i != c) wccfl(NEWIO.unit[5], c + o * i + 1, x, s);
        }
}

void t2ppt2sqcr(int no, int nu, double* w0, double* w1, double* w2, double* w3, double* w4, double* w5, double* w6,
                double* r, const double* eo, const double* ev) {
    const int64_t o = no, u = nu, x = o * o * u * u, o2 = o * o, u2 = u * u, u3 = u2 * u, ou = o * u;
    const int io = no, iu = nu, iou = int(ou), io2 = int(o2), iu2 = int(u2);
    const std::array<int, 4> ouuo{io, iu, iu, io}, oouu{io, io, iu, iu};
    std::vector<double> buf(static_cast<size_t>(o * u2)), ipp(static_cast<size_t>(u2)), z(static_cast<size_t>(u2)),
        hm(static_cast<size_t>(u2)), tlm(static_cast<size_t>(u2)), a1(static_cast<size_t>(u2)),
        a2(static_cast<size_t>(u2));
    auto load_t = [&](double* v) { ro2(1, no, nu, v); };
    auto load_x = [&](int set, double* v) { rintvo(set, no, nu, buf.data(), v); };
    auto scatter_b = [&](int64_t b, const double* y, bool ji) {  // R(i,a,b,j) += y(a,i,j) or y(a,j,i)
        for (int64_t j = 0; j < o; ++j)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t a = 0; a < u; ++a)
                    r[i + o * (a + u * (b + u * j))] += ji ? y[a + u * (j + o * i)] : y[a + u * (i + o * j)];
    };
    rintpp(1, nu, ipp.data());
    std::fill(r, r + x, 0.0);

    // 1 and 5. Zc(e,a) = -sum_{x,y} Ipp(x,y) [2 E_a(x,y,e) - E_a(x,e,y)] and H(x,y) of the particle ladder X4';
    // R(ij,ab) = sum_e t(ij,eb) [Zc + H](e,a).
    vt4cr(nu, ipp.data(), w4, z.data());
    load_x(4, w1);
    symt21(w1, io, iu, iu, io, 14);
    permute4(w1, ouuo, "ijlk");
    load_t(w3);
    permute4(w3, ouuo, "iljk");
    cctmatmul(w1, w3, hm.data(), iu, iu, int(ou * o), 1, 1);
    for (int64_t k = 0; k < u2; ++k) z[size_t(k)] += hm[size_t(k)];
    load_t(w3);
    for (int64_t bj = 0; bj < u * o; ++bj) ccmatmul(w3 + ou * bj, z.data(), r + ou * bj, io, iu, iu, 0, 0);

    // 2. D(p,q,x,y) = sum_e t(pq,xe) Ipp(e,y), held as D'(p,x,y,q); for each b:
    //    R(ij,ab) += sum_{e,f} E_b(a,f,e) D(j,i,e,f).
    for (int64_t q = 0; q < o; ++q) ccmatmul(w3 + ou * u * q, ipp.data(), w1 + ou * u * q, iou, iu, iu, 1, 0);
    permute4(w1, ouuo, "kjil");  // D(j,i,e,f) = D'(j,e,f,i) at (f,e,j,i)
    for (int b = 1; b <= nu; ++b) {
        rdvppi(b, nu, w4);
        ccmatmul(w4, w1, w0, iu, io2, iu2, 1, 0);  // (a,j,i)
        scatter_b(b - 1, w0, true);
    }

    // 3 and 4. G and G' of the particle-particle term; for each a:
    //    R(ij,ab) += sum_{e,f} [E_a(b,f,e) G(j,f,e,i) + E_a(b,e,f) G'(j,f,e,i)].
    load_t(w1);
    symt21(w1, io, iu, iu, io, 23);
    load_x(1, w6);
    permute4(w6, ouuo, "lkij");
    ccmatmul(w1, w6, w2, iou, iou, iou, 1, 0);
    load_t(w1);
    load_x(2, w6);
    permute4(w6, ouuo, "lkij");
    ccmatmul(w1, w6, w2, iou, iou, iou, 0, 1);
    vecmul(w2, x, 0.5);
    permute4(w1, ouuo, "ikjl");
    ccmatmul(w1, w6, w3, iou, iou, iou, 1, 1);
    vecmul(w3, x, 0.5);
    permute4(w2, ouuo, "kijl");  // G(j,f,e,i) at (f,e,j,i)
    permute4(w3, ouuo, "kijl");
    for (int a = 1; a <= nu; ++a) {
        rdvppi(a, nu, w4);
        veccop(u3, w5, w4);
        trant3(w5, nu, 1);  // E_a(b,e,f) at (b,f,e)
        ccmatmul(w4, w2, w0, iu, io2, iu2, 1, 0);
        ccmatmul(w5, w3, w0, iu, io2, iu2, 0, 0);  // (b,j,i)
        for (int64_t j = 0; j < o; ++j)
            for (int64_t i = 0; i < o; ++i)
                for (int64_t b = 0; b < u; ++b) r[i + o * ((a - 1) + u * (b + u * j))] += w0[b + u * (j + o * i)];
    }

    // 6. For each b, over all pairs (l,m), with T(l,m) the matrix t(lm,xf):
    //    K(x,y,z) = sum_f [2 t(lm,fx) - t(lm,xf)] E_b(y,f,z) - sum_f t(ml,xf) E_b(y,z,f),
    //    S1(x,c,d) -= sum_e K(x,e,c) t(ml,de) / 2, R(ij,ab) += sum_{c,d} S1(a,c,d) t(ji,cd);
    //    K2(x,y,z) = -sum_f t(lm,xf) E_b(y,z,f), S2 likewise, R(ij,ab) += sum_{c,d} S2(a,c,d) t(ji,dc).
    load_t(w1);
    load_t(w3);
    permute4(w3, ouuo, "lijk");  // t(ji,cd) = T(j,c,d,i) at (c,d,i,j)
    load_t(w6);
    permute4(w6, ouuo, "kijl");  // t(ji,dc) = T(i,c,d,j) at (c,d,i,j)
    for (int b = 1; b <= nu; ++b) {
        for (int pass = 1; pass <= 2; ++pass) {
            rdvppi(b, nu, w4);
            veccop(u3, w5, w4);
            trant3(w5, nu, 2);  // E_b(y,f,z) at (f,y,z)
            trant3(w4, nu, 4);  // E_b(y,z,f) at (f,y,z)
            std::fill(w2, w2 + u3, 0.0);
            for (int64_t m = 0; m < o; ++m)
                for (int64_t l = 0; l < o; ++l) {
                    for (int64_t f = 0; f < u; ++f)
                        for (int64_t xx = 0; xx < u; ++xx) tlm[size_t(xx + u * f)] = w1[l + o * (xx + u * (f + u * m))];
                    for (int64_t f = 0; f < u; ++f)
                        for (int64_t xx = 0; xx < u; ++xx) {
                            a1[size_t(xx + u * f)] = 2 * tlm[size_t(f + u * xx)] - tlm[size_t(xx + u * f)];
                            a2[size_t(xx + u * f)] = tlm[size_t(f + u * xx)];  // t(ml,xf) = t(lm,fx)
                        }
                    if (pass == 1) {
                        ccmatmul(a1.data(), w5, w0, iu, iu2, iu, 1, 0);
                        ccmatmul(a2.data(), w4, w0, iu, iu2, iu, 0, 1);
                    } else {
                        ccmatmul(tlm.data(), w4, w0, iu, iu2, iu, 1, 1);
                    }
                    trant3(w0, nu, 1);  // K(x,e,c) at (x,c,e)
                    vecmul(w0, u3, 0.5);
                    // t(ml,de) = t(lm,ed): tlm(e,d).
                    ccmatmul(w0, tlm.data(), w2, iu2, iu, iu, 0, 1);
                }
            ccmatmul(w2, pass == 1 ? w3 : w6, w0, iu, io2, iu2, 1, 0);  // (a,i,j)
            scatter_b(b - 1, w0, false);
        }
    }

    // 7 and 8. M and N of the particle-particle term with X4'.
    load_x(4, w3);
    symt21(w3, io, iu, iu, io, 14);
    permute4(w3, ouuo, "ikjl");
    load_t(w1);
    cctmatmul(w3, w1, w6, iou, iou, iou, 1, 0);
    load_x(4, w3);
    permute4(w3, ouuo, "ikjl");
    permute4(w1, ouuo, "ikjl");
    cctmatmul(w3, w1, w6, iou, iou, iou, 0, 1);
    permute4(w6, {iu, io, iu, io}, "jikl");
    permute4(w6, ouuo, "jikl");
    load_t(w1);
    symt21(w1, io, iu, iu, io, 23);
    vecmul(w1, x, 0.5);
    ccmatmul(w1, w6, r, iou, iou, iou, 0, 0);
    load_x(4, w3);
    load_t(w1);
    permute4(w1, ouuo, "jkil");
    ccmatmul(w3, w1, w6, iou, iou, iou, 1, 0);
    vecmul(w6, x, 0.5);
    permute4(w6, ouuo, "jikl");
    load_t(w1);
    ccmatmul(w1, w6, r, iou, iou, iou, 0, 0);
    permute4(w1, ouuo, "ikjl");
    ccmatmul(w1, w6, w3, iou, iou, iou, 1, 0);
    permute4(w3, ouuo, "ikjl");
    vecadd(r, w3, x);

    // 9 and 10. For each d: F(p,q,x,d) = sum_{e,f} X1(p,e,f,q) E_d(e,x,f) and
    //    F2(p,q,x,d) = sum_{e,f} {X1(p,f,e,q) E_d(e,f,x) + X2(p,f,e,q) E_d(e,x,f) - 2 X2(p,f,e,q) E_d(e,f,x)};
    //    R(ij,ab) += sum_{e,m} [2 t(im,ae) - t(im,ea)] F(m,j,e,b) - t(im,ae) F2(j,m,e,b) - t(im,eb) F2(j,m,e,a).
    load_x(1, w1);
    permute4(w1, ouuo, "iklj");  // (p,q,x,y)
    load_x(2, w6);
    permute4(w6, ouuo, "iklj");
    for (int d = 1; d <= nu; ++d) {
        rdvppi(d, nu, w4);
        veccop(u3, w5, w4);
        veccop(u3, w0, w4);
        trant3(w4, nu, 1);  // E_d(e,x,f) at (e,f,x)
        trant3(w5, nu, 2);  // E_d(e,f,x) at (f,e,x)
        trant3(w0, nu, 4);  // E_d(e,x,f) at (f,e,x)
        double* f = w2 + o2 * u * (d - 1);
        double* f2 = w3 + o2 * u * (d - 1);
        ccmatmul(w1, w4, f, io2, iu, iu2, 1, 0);
        ccmatmul(w1, w5, f2, io2, iu, iu2, 1, 0);
        ccmatmul(w6, w0, f2, io2, iu, iu2, 0, 0);
        vecmul(w5, u3, 2.0);
        ccmatmul(w6, w5, f2, io2, iu, iu2, 0, 1);
    }
    permute4(w2, oouu, "jlik");  // F(m,j,e,b) at (e,m,b,j)
    permute4(w3, oouu, "ljik");  // F2(j,m,e,b) at (e,m,b,j)
    load_t(w1);
    symt21(w1, io, iu, iu, io, 23);
    ccmatmul(w1, w2, r, iou, iou, iou, 0, 0);
    load_t(w1);
    ccmatmul(w1, w3, r, iou, iou, iou, 0, 1);
    permute4(w1, ouuo, "ikjl");
    ccmatmul(w1, w3, w0, iou, iou, iou, 1, 0);
    permute4(w0, ouuo, "ikjl");
    vecsub(r, w0, x);

    engy1cr(no, nu, r, w0, w1, eo, ev);
}

void t2hhvt(int no, int nu, double* s, double* ihh2, double* h1, double* h2, double* h3, double* h4, double* x2a,
            double* x6a, double* x1a, double* x5a, double* k1, double* k2, double* r, double* rq, const double* eo,
            const double* ev) {
    const int64_t o = no, u = nu, x = o * o * u * u, o2 = o * o;
    (void)h3;
    (void)h4;
    std::vector<double> ihh(static_cast<size_t>(o2));
    // The hole intermediates: Ihhhh and Ihhhh2 (AABB41 sets 3 and 4), Ihh and Ihh2 (records 1 and 2);
    // the pair products X1, X2, X5', X6' (QUADSVO sets 1, 2, 5, 6).
    rinthh(3, int(o2), h1);
    rinthh(4, int(o2), h2);
    rinthh(1, no, ihh.data());
    rinthh(2, no, ihh2);
    rintvo(1, no, nu, s, x1a);
    rintvo(2, no, nu, s, x2a);
    rintvo(5, no, nu, s, x5a);
    rintvo(6, no, nu, s, x6a);
    std::fill(r, r + x, 0.0);
    std::fill(rq, rq + x, 0.0);
    // Every line of the term that reads the pair record Gs_{g,h}, with (I4, X1, X2, I2) the hole
    // intermediates of the result (Ihhhh, X1, X2, Ihh for R; Ihhhh2, X5', X6', Ihh2 for Rq). The
    // pair-independent operands are reordered once per result: XA and XB to (a,c,k,l), XB also to
    // (c,k,b,l), and Y = XA - 2 XB to (a,c,k,l); every product is then one matrix product.
    const int64_t u2 = u * u, uo = u * o, x1 = u2 * o2;
    struct Prepared {
        std::vector<double> xa, xb, xbq, y;
    };
    auto prepare = [&](const double* xa, const double* xb) {
        Prepared pr{std::vector<double>(static_cast<size_t>(x)), std::vector<double>(static_cast<size_t>(x)),
                    std::vector<double>(static_cast<size_t>(x)), std::vector<double>(static_cast<size_t>(x))};
        for (int64_t l = 0; l < o; ++l)
            for (int64_t c = 0; c < u; ++c)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t k = 0; k < o; ++k) {
                        const int64_t from = k + o * (a + u * (c + u * l)), acl = a + u * (c + u * (k + o * l));
                        pr.xa[size_t(acl)] = xa[from];
                        pr.xb[size_t(acl)] = xb[from];
                        pr.y[size_t(acl)] = xa[from] - 2 * xb[from];
                        pr.xbq[size_t(c + u * (k + o * (a + u * l)))] = xb[from];
                    }
        return pr;
    };
    const Prepared pr_r = prepare(x1a, x2a), pr_q = prepare(x5a, x6a);
    std::vector<double> gck(static_cast<size_t>(x1)), gtck(static_cast<size_t>(x1)), gc(static_cast<size_t>(x1)),
        tb(static_cast<size_t>(x1)), nm(static_cast<size_t>(o2 * o)), c1(static_cast<size_t>(u2)),
        c2(static_cast<size_t>(u2));
    auto mm = [](char ta, char tb_, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                 const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
        const int im = int(m), in = int(n), ik = int(k), ia = int(lda), ib = int(ldb), ic = int(ldc);
        dgemm_(&ta, &tb_, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
    };
    auto lines = [&](int64_t g, int64_t h, const double* gs, const double* i4, const Prepared& pr, const double* i2,
                     double* res) {
        // R(ij,ab) -= sum_k Gs_{g,h}(a,b,k,j) I4(k,i,h,g) for every (i,j).
        const double* m1 = i4 + o2 * (h + o * g);
        for (int64_t j = 0; j < o; ++j)
            mm('T', 'T', o, u2, o, -1.0, m1, o, gs + u2 * o * j, u2, 1.0, res + o * u2 * j, o);
        // Into R(i,a,b,g) for every i, the pair (j,l) = (g,h), built as T(a,b,i).
        for (int64_t i = 0; i < o; ++i)
            for (int64_t k = 0; k < o; ++k)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t c = 0; c < u; ++c) {
                        const double gv = gs[c + u * (b + u * (k + o * i))], gx = gs[b + u * (c + u * (k + o * i))];
                        const int64_t to = c + u * (k + o * (b + u * i));
                        gck[size_t(to)] = gv;
                        gtck[size_t(to)] = 2 * gv - gx;
                    }
        mm('N', 'N', u, uo, uo, -1.0, pr.xa.data() + u2 * o * h, u, gtck.data(), uo, 0.0, tb.data(), u);
        mm('N', 'N', u, uo, uo, 1.0, pr.xb.data() + u2 * o * h, u, gck.data(), uo, 1.0, tb.data(), u);
        for (int64_t i = 0; i < o; ++i)
            mm('N', 'N', u, u, uo, 1.0, gs + u2 * o * i, u, pr.xbq.data() + u2 * o * h, uo, 1.0, tb.data() + u2 * i, u);
        for (int64_t i = 0; i < o; ++i)
            for (int64_t m = 0; m < o; ++m)
                for (int64_t k = 0; k < o; ++k)
                    nm[size_t(k + o * (m + o * i))] =
                        2 * i4[k + o * (i + o * (h + o * m))] - i4[i + o * (k + o * (h + o * m))];
        mm('N', 'N', u2, o, o2, 1.0, gs, u2, nm.data(), o2, 1.0, tb.data(), u2);
        for (int64_t i = 0; i < o; ++i)
            mm('N', 'N', u2, 1, o, 1.0, gs + u2 * o * i, u2, i2 + o * h, o, 1.0, tb.data() + u2 * i, u2);
        double* rg = res + o * u2 * g;
        for (int64_t i = 0; i < o; ++i)
            for (int64_t ab = 0; ab < u2; ++ab) rg[i + o * ab] += tb[size_t(ab + u2 * i)];
        // Into R(h,a,b,g), the pair (j,i) = (g,h).
        mm('N', 'N', u2, 1, o2, 1.0, gs, u2, i2, o2, 0.0, c1.data(), u2);
        for (int64_t l = 0; l < o; ++l)
            for (int64_t k = 0; k < o; ++k)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t c = 0; c < u; ++c)
                        gc[size_t(c + u * (k + o * (l + o * b)))] = gs[c + u * (b + u * (k + o * l))];
        mm('N', 'N', u, u, u * o2, 1.0, pr.y.data(), u, gc.data(), u * o2, 0.0, c2.data(), u);
        for (int64_t ab = 0; ab < u2; ++ab) res[h + o * (ab + u2 * g)] += c2[size_t(ab)] - c1[size_t(ab)];
    };
    for (int64_t g = 0; g < o; ++g)
        for (int64_t h = 0; h < o; ++h) {
            // The record of the pair (h,g) (record i + NO (j-1) of the pair (i,j)) enters the lines as
            // Gs_{g,h}: the lines pair the first virtual index of a record with its second occupied
            // pair index, and the records hold Gs_{h,g}(x,y,q,p) = Gs_{g,h}(y,x,q,p).
            rccfl(NEWIO.unit[5], h + o * g + 1, x, k1);
            lines(g, h, k1, h1, pr_r, ihh.data(), r);
            lines(g, h, k1, h2, pr_q, ihh2, rq);
        }
    (void)k2;
    engy1cra(no, nu, r, rq, k1);
    engy1cr(no, nu, r, rq, k1, eo, ev);
}

}  // namespace korvid
