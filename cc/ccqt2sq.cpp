// The T2-squared terms of the quadruples energy: products of two doubles amplitudes, with the
// rank-one intermediates and the integrals, accumulated into a doubles-shaped result.
//
// t(ij,ab) is the element T(i,a,b,j) of the doubles layout, R(ij,ab) the element (i,a,b,j) of the
// result, (pq|rs) a two-electron integral. Every product is one matrix product over contiguous
// extents after the operands are brought into order in place (permute4).
#include <algorithm>
#include <array>
#include <vector>

#include "cc/cccube.h"
#include "cc/ccio.h"
#include "cc/ccquad.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

void t2hht2sq(int no, int nu, double* w0, double* w1, double* w2, double* w3, double* w4, double* r) {
    const int64_t o = no, u = nu, x = o * o * u * u, o2 = o * o, o4 = o2 * o2, u2 = u * u, ou = o * u;
    const int io = no, iu = nu, iou = int(ou), io2 = int(o2), iu2 = int(u2);
    const std::array<int, 4> ouuo{io, iu, iu, io}, oooo{io, io, io, io}, uuoo{iu, iu, io, io}, uouo{iu, io, iu, io};
    if (no > nu) {
        fwrite(IOFILE.iw, "(1X,'T2HHT2SQ NEEDS AT LEAST AS MANY VIRTUAL AS OCCUPIED ORBITALS; NO =',I6,', NU =',I6)", no,
               nu);
        abrt();
    }
    std::vector<double> buf(static_cast<size_t>(o * u2)), ihh(static_cast<size_t>(o2)), h(static_cast<size_t>(o2));
    auto load_t = [&](double* v) { ro2(1, no, nu, v); };
    auto load_x = [&](int set, double* v) { rintvo(set, no, nu, buf.data(), v); };
    // O(p,q,r,s) = (pq|rs) over the occupied orbitals: the record of i holds (ik|jl) at (j,k,l).
    double* oi = w4;
    for (int64_t i = 0; i < o; ++i) {
        rccfl(CCFILE.ints, 4 * o + u + i + 1, o2 * o, w0);
        for (int64_t l = 0; l < o; ++l)
            for (int64_t k = 0; k < o; ++k)
                for (int64_t j = 0; j < o; ++j) oi[i + o * (k + o * (j + o * l))] = w0[j + o * (k + o * l)];
    }
    auto O = [&](int64_t p, int64_t q, int64_t rr, int64_t s) { return oi[p + o * (q + o * (rr + o * s))]; };
    rinthh(1, no, ihh.data());

    // 1. h(p,q) = sum_{k,l} Ihh(k,l) [(lq|kp) - 2 (lk|qp)]; R(ij,ab) -= sum_k h(i,k) t(kj,ab).
    for (int64_t q = 0; q < o; ++q)
        for (int64_t p = 0; p < o; ++p) {
            double s = 0;
            for (int64_t l = 0; l < o; ++l)
                for (int64_t k = 0; k < o; ++k) s += ihh[size_t(k + o * l)] * (O(l, q, k, p) - 2 * O(l, k, q, p));
            h[size_t(p + o * q)] = s;
        }
    load_t(w1);
    ccmatmul(h.data(), w1, r, io, int(u2 * o), io, 0, 1);

    // 2 and 7. G(p,q,r,s) = -sum_l (lq|rp) Ihh(l,s) and
    // F(p,q,r,s) = sum_{k,l} {(lq|kp) I(r,k,l,s) + (ls|kp) I(k,r,l,q) - (lk|qp) [2 I(r,k,l,s) - I(k,r,l,s)]}
    // with I = Ihhhh; R(ij,ab) += sum_{k,l} [G(i,j,k,l) + F(i,k,j,l)] t(kl,ab).
    double* i4 = w2;
    double* gt = w3;
    rinthh(3, io2, i4);
    auto I = [&](int64_t p, int64_t q, int64_t rr, int64_t s) { return i4[p + o * (q + o * (rr + o * s))]; };
    for (int64_t s = 0; s < o; ++s)
        for (int64_t rr = 0; rr < o; ++rr)
            for (int64_t q = 0; q < o; ++q)
                for (int64_t p = 0; p < o; ++p) {
                    double g = 0;
                    for (int64_t l = 0; l < o; ++l) g -= O(l, q, rr, p) * ihh[size_t(l + o * s)];
                    gt[p + o * (q + o * (rr + o * s))] = g;
                }
    for (int64_t s = 0; s < o; ++s)
        for (int64_t rr = 0; rr < o; ++rr)
            for (int64_t q = 0; q < o; ++q)
                for (int64_t p = 0; p < o; ++p) {
                    double f = 0;
                    for (int64_t l = 0; l < o; ++l)
                        for (int64_t k = 0; k < o; ++k)
                            f += O(l, q, k, p) * I(rr, k, l, s) + O(l, s, k, p) * I(k, rr, l, q) -
                                 O(l, k, q, p) * (2 * I(rr, k, l, s) - I(k, rr, l, s));
                    gt[p + o * (rr + o * (q + o * s))] += f;
                }
    permute4(w1, ouuo, "iklj");  // t(kl,ab) at (k,l,a,b)
    ccmatmul(gt, w1, w2, io2, iu2, io2, 1, 0);
    permute4(w2, {io, io, iu, iu}, "iljk");
    vecadd(r, w2, x);

    // 3. Y1(x,y,p,q) = sum_{k,l} X1(k,y,x,l) (ql|pk); R(ij,ab) += sum_{c,m} Y1(c,a,i,m) [2 t(mj,cb) - t(mj,bc)].
    load_x(1, w1);
    permute4(w1, ouuo, "ilkj");  // (k,l,x,y)
    veccop(o4, w3, oi);
    permute4(w3, oooo, "ljki");  // (ql|pk) at (k,l,p,q)
    cctmatmul(w1, w3, w2, iu2, io2, io2, 1, 0);
    permute4(w2, uuoo, "kijl");  // Y1(c,a,i,m) at (a,i,c,m)
    load_t(w1);
    symt21(w1, io, iu, iu, io, 23);
    permute4(w1, ouuo, "jikl");  // (c,m,b,j)
    ccmatmul(w2, w1, w3, iou, iou, iou, 1, 0);
    permute4(w3, uouo, "jikl");
    vecadd(r, w3, x);

    // 4. Y2(x,y,p,q) = sum_{k,l} X1(k,y,x,l) (qp|lk) - sum_{k,l} X2(k,y,x,l) [2 (qp|lk) - (ql|pk)];
    // R(ij,ab) -= sum_{c,m} [Y2(c,a,i,m) t(mj,cb) + Y2(c,b,i,m) t(mj,ac)].
    load_x(1, w1);
    permute4(w1, ouuo, "ilkj");
    veccop(o4, w3, oi);
    permute4(w3, oooo, "lkji");  // (qp|lk) at (k,l,p,q)
    cctmatmul(w1, w3, w2, iu2, io2, io2, 1, 0);
    veccop(o4, w0, oi);
    permute4(w0, oooo, "ljki");
    vecmul(w0, o4, -1.0);
    for (int64_t k = 0; k < o4; ++k) w0[k] += 2 * w3[k];
    load_x(2, w1);
    permute4(w1, ouuo, "ilkj");
    cctmatmul(w1, w0, w2, iu2, io2, io2, 0, 1);
    permute4(w2, uuoo, "kijl");  // (a,i,c,m)
    load_t(w1);
    permute4(w1, ouuo, "jikl");  // t(mj,cb) at (c,m,b,j)
    ccmatmul(w2, w1, w3, iou, iou, iou, 1, 0);
    permute4(w3, uouo, "jikl");
    vecsub(r, w3, x);
    load_t(w1);
    permute4(w1, ouuo, "jkil");  // t(mj,ac) at (c,m,a,j)
    ccmatmul(w2, w1, w3, iou, iou, iou, 1, 0);
    permute4(w3, uouo, "kijl");
    vecsub(r, w3, x);

    // 5. K(p,x,y,q) = sum_{c,m} X1(p,x,c,m) [t(mq,cy) - t(mq,yc)/2]
    //                 - sum_{c,m} [X2(p,x,c,m) t(mq,cy) + X2(p,y,c,m) t(mq,xc)] / 2;
    // R(ij,ab) += sum_{k,l} K(k,a,b,l) (jl|ik).
    load_x(1, w1);
    load_t(w3);
    symt21(w3, io, iu, iu, io, 23);
    vecmul(w3, x, 0.5);
    permute4(w3, ouuo, "jikl");
    ccmatmul(w1, w3, w2, iou, iou, iou, 1, 0);
    load_x(2, w1);
    load_t(w3);
    vecmul(w3, x, 0.5);
    permute4(w3, ouuo, "jikl");
    ccmatmul(w1, w3, w2, iou, iou, iou, 0, 1);
    load_t(w3);
    vecmul(w3, x, 0.5);
    permute4(w3, ouuo, "jkil");  // t(mq,xc) at (c,m,x,q)
    ccmatmul(w1, w3, w0, iou, iou, iou, 1, 0);
    permute4(w0, ouuo, "ikjl");
    vecsub(w2, w0, x);
    permute4(w2, ouuo, "kijl");  // K(k,a,b,l) at (a,b,k,l)
    veccop(o4, w3, oi);
    permute4(w3, oooo, "ljki");  // (jl|ik) at (k,l,i,j)
    ccmatmul(w2, w3, w0, iu2, io2, io2, 1, 0);
    permute4(w0, uuoo, "jkil");
    vecadd(r, w0, x);

    // 6. h2(p,q) = sum_{c,d,m} [2 t(pm,cd) - t(pm,dc)] X5(m,c,d,q); R(ij,ab) -= sum_m t(im,ab) h2(j,m).
    load_t(w1);
    symt21(w1, io, iu, iu, io, 23);
    load_x(5, w3);
    permute4(w3, ouuo, "kijl");  // (c,d,m,q)
    ccmatmul(w1, w3, h.data(), io, io, int(u2 * o), 1, 0);
    load_t(w1);
    ccmatmult(w1, h.data(), r, int(o * u2), io, io, 0, 1);

    // 8. Q(p,x,y,q) = sum_{c,m} {[2 t(mp,cx) - t(mp,xc)] X5(m,y,c,q) - t(mp,cx) X5(m,c,y,q)};
    // R(ij,ab) += sum_{c,m} Q(i,a,c,m) [t(jm,bc) - t(jm,cb)/2].
    symt21(w1, io, iu, iu, io, 23);
    permute4(w1, ouuo, "lkji");  // (p,x,c,m)
    load_x(5, w3);
    permute4(w3, ouuo, "jkil");  // X5(m,y,c,q) at (c,m,y,q)
    ccmatmul(w1, w3, w2, iou, iou, iou, 1, 0);
    load_t(w1);
    permute4(w1, ouuo, "lkji");
    load_x(5, w3);
    permute4(w3, ouuo, "jikl");  // X5(m,c,y,q) at (c,m,y,q)
    ccmatmul(w1, w3, w2, iou, iou, iou, 0, 1);
    load_t(w1);
    symt21(w1, io, iu, iu, io, 23);
    vecmul(w1, x, 0.5);
    permute4(w1, ouuo, "jikl");
    ccmatmul(w2, w1, r, iou, iou, iou, 0, 0);

    // 9. Q2(p,x,y,q) = -sum_{c,m} t(mp,xc) X5(m,c,y,q) / 2; R(ij,ab) -= sum_{c,m} Q2(i,b,c,m) t(jm,ca).
    load_t(w1);
    permute4(w1, ouuo, "ljki");  // t(mp,xc) at (p,x,c,m)
    ccmatmul(w1, w3, w2, iou, iou, iou, 1, 1);
    vecmul(w2, x, 0.5);
    load_t(w1);
    permute4(w1, ouuo, "jkil");  // t(jm,ca) = T(m,a,c,j) at (c,m,a,j)
    ccmatmul(w2, w1, w0, iou, iou, iou, 1, 0);
    permute4(w0, ouuo, "ikjl");
    vecsub(r, w0, x);
}

void t2ppt2sq(int no, int nu, double* w0, double* w1, double* w2, double* w3, double* w4, double* w5, double* w6,
              double* r) {
    const int64_t o = no, u = nu, x = o * o * u * u, o2 = o * o, u2 = u * u, u3 = u2 * u, ou = o * u;
    const int io = no, iu = nu, iou = int(ou), io2 = int(o2), iu2 = int(u2);
    const std::array<int, 4> ouuo{io, iu, iu, io}, uouo{iu, io, iu, io}, oouu{io, io, iu, iu};
    std::vector<double> buf(static_cast<size_t>(o * u2)), ipp(static_cast<size_t>(u2)), z(static_cast<size_t>(u2)),
        hm(static_cast<size_t>(u2)), tlm(static_cast<size_t>(u2)), a2(static_cast<size_t>(u2)),
        a3(static_cast<size_t>(u2));
    auto load_t = [&](double* v) { ro2(1, no, nu, v); };
    auto load_x = [&](int set, double* v) { rintvo(set, no, nu, buf.data(), v); };
    rintpp(1, nu, ipp.data());

    // 1 and 5. Z(e,a) = -sum_{x,y} Ipp(x,y) [2 (ae|xy) - (ax|ye)] and
    // H(x,y) = -sum_{k,l,e} [2 X4(l,e,x,k) - X4(k,e,x,l)] t(kl,ey); R(ij,ab) += sum_e t(ij,eb) [Z + H](e,a).
    vt4(no, nu, ipp.data(), w0, z.data());
    load_x(4, w1);
    symt21(w1, io, iu, iu, io, 14);
    permute4(w1, ouuo, "ijlk");  // (l,e,k,x)
    load_t(w3);
    permute4(w3, ouuo, "iljk");  // t(kl,ey) = T(l,y,e,k) at (l,e,k,y)
    cctmatmul(w1, w3, hm.data(), iu, iu, int(ou * o), 1, 1);
    for (int64_t k = 0; k < u2; ++k) z[size_t(k)] += hm[size_t(k)];
    load_t(w3);
    for (int64_t bj = 0; bj < u * o; ++bj) ccmatmul(w3 + ou * bj, z.data(), r + ou * bj, io, iu, iu, 0, 0);

    // 2. D(i,j,e,d) = sum_f t(ij,ef) Ipp(f,d), held as D'(i,e,d,j); R(ij,ab) += sum_e (db|ae) D(i,j,e,d).
    for (int64_t q = 0; q < o; ++q) ccmatmul(w3 + ou * u * q, ipp.data(), w1 + ou * u * q, iou, iu, iu, 1, 0);
    permute4(w1, ouuo, "ijlk");  // (i,e,j,d)
    for (int d = 1; d <= nu; ++d) {
        rdvpp(d, no, nu, w0);
        trant3(w0, nu, 1);  // (db|ae) at (e,a,b)
        for (int64_t j = 0; j < o; ++j)
            ccmatmul(w1 + ou * (j + o * (d - 1)), w0, r + o * u2 * j, io, iu2, iu, 0, 0);
    }

    // 3 and 4. G(p,x,y,q) = sum_{e,m} {[2 t(pm,xe) - t(pm,ex)] X1(q,y,e,m) - t(pm,xe) X2(q,y,e,m)} / 2 and
    // G'(p,x,y,q) = -sum_{e,m} t(pm,ex) X2(q,y,e,m) / 2; for each a:
    // R(ij,ab) += sum_{e,f} [G(i,f,e,j) (af|be) + G'(i,f,e,j) (ae|bf)].
    load_t(w1);
    symt21(w1, io, iu, iu, io, 23);
    load_x(1, w6);
    permute4(w6, ouuo, "lkij");  // X1(q,y,e,m) at (e,m,y,q)
    ccmatmul(w1, w6, w2, iou, iou, iou, 1, 0);
    load_t(w1);
    load_x(2, w6);
    permute4(w6, ouuo, "lkij");
    ccmatmul(w1, w6, w2, iou, iou, iou, 0, 1);
    vecmul(w2, x, 0.5);
    permute4(w1, ouuo, "ikjl");  // t(pm,ex) at (p,x,e,m)
    ccmatmul(w1, w6, w4, iou, iou, iou, 1, 1);
    vecmul(w4, x, 0.5);
    permute4(w2, ouuo, "iklj");  // G(i,f,e,j) at (i,j,f,e)
    permute4(w4, ouuo, "iklj");
    for (int a = 1; a <= nu; ++a) {
        rdvpp(a, no, nu, w0);  // (ay|zx) at (x,y,z): (ae|bf) at (f,e,b)
        ccmatmul(w4, w0, w5, io2, iu, iu2, 1, 0);
        trant3(w0, nu, 2);  // (af|be) at (f,e,b)
        ccmatmul(w2, w0, w5, io2, iu, iu2, 0, 0);
        for (int64_t b = 0; b < u; ++b)
            for (int64_t j = 0; j < o; ++j)
                for (int64_t i = 0; i < o; ++i) r[i + o * ((a - 1) + u * (b + u * j))] += w5[i + o * j + o2 * b];
    }

    // 6. For each d: S_d(x,a,b) = sum_{l,m,c} {t(lm,cx) K(b,a,c) + t(ml,cx) K(a,b,c)
    //    - [2 t(ml,cx) - t(ml,xc)] K(a,c,b)} / 2 with K(x,y,z) = sum_e t(lm,xe) (dz|ye) of the pair (l,m);
    //    R(ij,ab) += sum_x S_d(x,a,b) t(ji,dx).
    load_t(w1);
    for (int d = 1; d <= nu; ++d) {
        rdvpp(d, no, nu, w0);
        trant3(w0, nu, 1);  // (dz|ye) at (e,y,z)
        std::fill(w5, w5 + u3, 0.0);
        for (int64_t m = 0; m < o; ++m)
            for (int64_t l = 0; l < o; ++l) {
                for (int64_t e = 0; e < u; ++e)
                    for (int64_t xx = 0; xx < u; ++xx) tlm[size_t(xx + u * e)] = w1[l + o * (xx + u * (e + u * m))];
                for (int64_t c = 0; c < u; ++c)
                    for (int64_t xx = 0; xx < u; ++xx) {
                        a2[size_t(xx + u * c)] = 0.5 * tlm[size_t(xx + u * c)];
                        a3[size_t(xx + u * c)] = -(tlm[size_t(xx + u * c)] - 0.5 * tlm[size_t(c + u * xx)]);
                    }
                ccmatmul(tlm.data(), w0, w2, iu, iu2, iu, 1, 0);  // K(x,y,z)
                veccop(u3, w4, w2);
                trant3(w4, nu, 3);  // K(b,a,c) at (c,a,b)
                cctmatmul(a2.data(), w4, w5, iu, iu2, iu, 0, 0);
                veccop(u3, w4, w2);
                trant3(w4, nu, 4);  // K(a,b,c) at (c,a,b)
                ccmatmul(a2.data(), w4, w5, iu, iu2, iu, 0, 0);
                trant3(w2, nu, 2);  // K(a,c,b) at (c,a,b)
                ccmatmul(a3.data(), w2, w5, iu, iu2, iu, 0, 0);
            }
        for (int64_t j = 0; j < o; ++j) ccmatmul(w1 + ou * ((d - 1) + u * j), w5, r + o * u2 * j, io, iu2, iu, 0, 0);
    }

    // 7. M(p,x,y,q) = sum_{m,e} {[2 X4(m,x,e,p) - X4(p,x,e,m)] t(mq,ey) - X4(m,x,e,p) t(mq,ye)};
    //    R(ij,ab) += sum_{e,m} [t(im,ae) - t(im,ea)/2] M(m,e,b,j).
    load_x(4, w3);
    symt21(w3, io, iu, iu, io, 14);
    permute4(w3, ouuo, "ikjl");  // (m,e,x,p)
    load_t(w1);
    cctmatmul(w3, w1, w6, iou, iou, iou, 1, 0);  // (x,p,y,q)
    load_x(4, w3);
    permute4(w3, ouuo, "ikjl");
    permute4(w1, ouuo, "ikjl");  // t(mq,ye) at (m,e,y,q)
    cctmatmul(w3, w1, w6, iou, iou, iou, 0, 1);
    permute4(w6, uouo, "jikl");  // M(p,x,y,q)
    permute4(w6, ouuo, "jikl");  // M(m,e,b,j) at (e,m,b,j)
    load_t(w1);
    symt21(w1, io, iu, iu, io, 23);
    vecmul(w1, x, 0.5);
    ccmatmul(w1, w6, r, iou, iou, iou, 0, 0);

    // 8. N(p,x,y,q) = sum_{m,e} X4(p,x,e,m) t(mq,ye) / 2;
    //    R(ij,ab) += sum_{e,m} [t(im,ae) N(m,e,b,j) + t(im,eb) N(m,e,a,j)].
    load_x(4, w3);
    load_t(w1);
    permute4(w1, ouuo, "jkil");  // t(mq,ye) at (e,m,y,q)
    ccmatmul(w3, w1, w6, iou, iou, iou, 1, 0);
    vecmul(w6, x, 0.5);
    permute4(w6, ouuo, "jikl");  // N(m,e,b,j) at (e,m,b,j)
    load_t(w1);
    ccmatmul(w1, w6, r, iou, iou, iou, 0, 0);
    permute4(w1, ouuo, "ikjl");  // t(im,eb) at (i,b,e,m)
    ccmatmul(w1, w6, w3, iou, iou, iou, 1, 0);
    permute4(w3, ouuo, "ikjl");
    vecadd(r, w3, x);

    // 9 and 10. For each d: F(p,q,x,d) = sum_{e,f} X1(p,f,e,q) (de|fx) and
    // F2(p,q,x,d) = sum_{e,f} {X1(p,f,e,q) (dx|fe) + X2(p,f,e,q) (de|fx) - 2 X2(p,f,e,q) (dx|fe)};
    // R(ij,ab) += sum_{e,m} [2 t(im,ae) - t(im,ea)] F(j,m,b,e)
    //           - sum_{e,m} [t(im,ae) F2(j,m,b,e) + t(im,eb) F2(j,m,a,e)].
    load_x(1, w3);
    permute4(w3, ouuo, "iklj");  // X1(p,f,e,q) at (p,q,f,e)
    load_x(2, w6);
    permute4(w6, ouuo, "iklj");
    for (int d = 1; d <= nu; ++d) {
        rdvpp(d, no, nu, w0);  // (dy|zx) at (x,y,z)
        veccop(u3, w4, w0);
        trant3(w0, nu, 3);  // (de|fx) at (f,e,x)
        trant3(w4, nu, 4);  // (dx|fe) at (f,e,x)
        double* f = w2 + o2 * u * (d - 1);
        double* f2 = w1 + o2 * u * (d - 1);
        ccmatmul(w3, w0, f, io2, iu, iu2, 1, 0);
        ccmatmul(w3, w4, f2, io2, iu, iu2, 1, 0);
        ccmatmul(w6, w0, f2, io2, iu, iu2, 0, 0);
        vecmul(w4, u3, 2.0);
        ccmatmul(w6, w4, f2, io2, iu, iu2, 0, 1);
    }
    permute4(w2, oouu, "ljki");  // F(j,m,b,e) at (e,m,b,j)
    permute4(w1, oouu, "ljki");
    load_t(w3);
    symt21(w3, io, iu, iu, io, 23);
    ccmatmul(w3, w2, r, iou, iou, iou, 0, 0);
    load_t(w3);
    ccmatmul(w3, w1, r, iou, iou, iou, 0, 1);
    permute4(w3, ouuo, "ikjl");  // t(im,eb) at (i,b,e,m)
    ccmatmul(w3, w1, w2, iou, iou, iou, 1, 0);
    permute4(w2, ouuo, "ikjl");
    vecsub(r, w2, x);
}

}  // namespace korvid
