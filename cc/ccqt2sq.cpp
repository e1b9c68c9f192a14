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

    // 9. Q2(p,x,y,q) = -sum_{c,m} t(mp,xc) X5(m,c,y,q) / 2;
    // R(ij,ab) -= sum_{c,m} [Q2(i,b,c,m) t(jm,ca) + Q2(i,a,c,m) t(jm,bc)].
    // Q2 enters twice, as N does in the particle-particle term: with the first contraction alone a
    // two-electron system keeps a quadruples energy of -(11|11) t^3 / 4 per amplitude product.
    load_t(w1);
    permute4(w1, ouuo, "ljki");  // t(mp,xc) at (p,x,c,m)
    ccmatmul(w1, w3, w2, iou, iou, iou, 1, 1);
    vecmul(w2, x, 0.5);
    load_t(w1);
    permute4(w1, ouuo, "jkil");  // t(jm,ca) = T(m,a,c,j) at (c,m,a,j)
    ccmatmul(w2, w1, w0, iou, iou, iou, 1, 0);
    permute4(w0, ouuo, "ikjl");
    vecsub(r, w0, x);
    load_t(w1);
    permute4(w1, ouuo, "jikl");  // t(jm,bc) = T(m,c,b,j) at (c,m,b,j)
    ccmatmul(w2, w1, r, iou, iou, iou, 0, 1);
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

void t2hpt2sq(int no, int nu, double* w0, double* w1, double* w2, double* w3, double* w4, double* w5, double* w6,
              double* w7, double* r) {
    const int64_t o = no, u = nu, x = o * o * u * u, o2 = o * o, u2 = u * u, u3 = u2 * u, ou = o * u;
    const int io = no, iu = nu, iou = int(ou), io2 = int(o2), iu2 = int(u2);
    const std::array<int, 4> ouuo{io, iu, iu, io}, uouo{iu, io, iu, io}, ouou{io, iu, io, iu}, oouu{io, io, iu, iu},
        uuoo{iu, iu, io, io}, oooo{io, io, io, io};
    if (no > nu) {
        fwrite(IOFILE.iw, "(1X,'T2HPT2SQ NEEDS AT LEAST AS MANY VIRTUAL AS OCCUPIED ORBITALS; NO =',I6,', NU =',I6)", no,
               nu);
        abrt();
    }
    std::vector<double> buf(static_cast<size_t>(o * u2)), ihh(static_cast<size_t>(o2)), ipp(static_cast<size_t>(u2)),
        um(static_cast<size_t>(u2)), hm(static_cast<size_t>(o2));
    auto ld_t = [&](double* v) { ro2(1, no, nu, v); };
    auto ld_w1 = [&](double* v) { ro2hpp(1, no, nu, buf.data(), v); };  // (ai|bj) at (i,a,b,j)
    auto ld_w2 = [&](double* v) { ro2hpp(2, no, nu, buf.data(), v); };  // (ab|ij) at (i,a,b,j)
    auto ld_x = [&](int set, double* v) { rintvo(set, no, nu, buf.data(), v); };
    auto sq = [&](const double* a, const double* b, double* c, int over, int sign) {
        ccmatmul(a, b, c, iou, iou, iou, over, sign);
    };
    auto tsq = [&](const double* a, const double* b, double* c, int over, int sign) {
        cctmatmul(a, b, c, iou, iou, iou, over, sign);
    };
    // R(i,a,b,j) += s z(...) for z held with the named index order.
    auto add_from = [&](double* z, const std::array<int, 4>& dims, const char* order, double sgn) {
        permute4(z, dims, order);
        for (int64_t k = 0; k < x; ++k) r[k] += sgn * z[k];
    };
    rinthh(1, no, ihh.data());
    rintpp(1, nu, ipp.data());

    // 1a and 3a. U(x,y) = -sum_{k,l} Ihh(k,l) [2 (yx|lk) - (yl|xk)]
    //   + sum_{c,l,m} {(xc|ml) [X1 - 2 X2](l,y,c,m) - 2 (xl|cm) [X1 - X2/2](l,y,c,m)};
    // R(ij,ab) += sum_c t(ij,cb) U(c,a).
    ld_w1(w0);
    ld_w2(w1);
    for (int64_t y = 0; y < u; ++y)
        for (int64_t xx = 0; xx < u; ++xx) {
            double sum = 0;
            for (int64_t k = 0; k < o; ++k)
                for (int64_t l = 0; l < o; ++l) {
                    const int64_t e = l + o * (y + u * (xx + u * k));
                    sum -= ihh[size_t(k + o * l)] * (2 * w1[e] - w0[e]);
                }
            um[size_t(xx + u * y)] = sum;
        }
    ld_x(1, w2);
    ld_x(2, w3);
    veccop(x, w4, w2);
    for (int64_t k = 0; k < x; ++k) {
        w4[k] -= 2 * w3[k];  // X1 - 2 X2
        w2[k] -= 0.5 * w3[k];  // X1 - X2/2
    }
    for (double* v : {w0, w1, w2, w4}) permute4(v, ouuo, "iljk");  // (l,c,m,x) from (l,x,c,m)
    cctmatmul(w1, w4, um.data(), iu, iu, int(ou * o), 0, 0);
    vecmul(w0, x, 2.0);
    cctmatmul(w0, w2, um.data(), iu, iu, int(ou * o), 0, 1);
    ld_t(w0);
    for (int64_t bj = 0; bj < u * o; ++bj) ccmatmul(w0 + ou * bj, um.data(), r + ou * bj, io, iu, iu, 0, 0);

    // 1b-d. U(p,q,x,y) = -sum_k Ihh(k,p) B(k,y,x,q), held as U(p,y,x,q), with B = 2 (yk|xq) - (yx|qk),
    // (yk|xq) and (yx|qk); R(ij,ab) += sum_{k,d} t(ki,da) U_b(k,j,b,d) - t(ik,da) U_c(k,j,b,d)
    // - t(ik,db) U_d(k,j,a,d).
    ld_w1(w1);
    ld_w2(w2);
    veccop(x, w3, w1);
    vecmul(w3, x, 2.0);
    vecsub(w3, w2, x);
    cctmatmul(ihh.data(), w3, w4, io, int(u2 * o), io, 1, 1);  // U_b
    cctmatmul(ihh.data(), w1, w5, io, int(u2 * o), io, 1, 1);  // U_c
    cctmatmul(ihh.data(), w2, w6, io, int(u2 * o), io, 1, 1);  // U_d
    // 8a. h(p,q) = -sum_{c,d} [2 (dc|pq) - (cp|dq)] Ipp(d,c); R(ij,ab) -= sum_k t(ki,ba) h(k,j).
    for (int64_t q = 0; q < o; ++q)
        for (int64_t p = 0; p < o; ++p) {
            double sum = 0;
            for (int64_t c = 0; c < u; ++c)
                for (int64_t d = 0; d < u; ++d)
                    sum -= (2 * w2[p + o * (d + u * (c + u * q))] - w1[p + o * (c + u * (d + u * q))]) *
                           ipp[size_t(d + u * c)];
            hm[size_t(p + o * q)] = sum;
        }
    ccmatmul(w0, hm.data(), r, int(ou * u), io, io, 0, 1);
    tsq(w0, w4, w7, 1, 0);  // Z(a,i,b,j)
    add_from(w7, uouo, "jikl", 1.0);
    veccop(x, w3, w0);
    permute4(w3, ouuo, "ikjl");  // t(ik,da) = T(k,a,d,i) at (k,d,a,i)
    tsq(w3, w5, w7, 1, 0);
    add_from(w7, uouo, "jikl", -1.0);
    tsq(w3, w6, w7, 1, 0);  // Z(b,i,a,j)
    add_from(w7, uouo, "kijl", -1.0);

    // 2a. U(p,q,x,y) = sum_{k,l} {[2 I(p,k,l,q) - I(k,p,l,q)] (yx|lk) - I(p,k,l,q) (yk|xl)},
    //     U'(p,q,x,y) = 2 sum_{k,l} I(k,p,l,q) (yk|xl), I = Ihhhh;
    //     R(ij,ab) += sum_{k,d} {U(i,k,b,d) t(jk,da) + [U + U'](i,k,a,d) t(jk,bd) - U'(i,k,a,d) t(jk,db) / 2}.
    double* i4 = w3;
    rinthh(3, io2, i4);
    double* a1 = w4;
    double* a2 = w5;
    double* a3 = w6;
    for (int64_t q = 0; q < o; ++q)
        for (int64_t p = 0; p < o; ++p)
            for (int64_t l = 0; l < o; ++l)
                for (int64_t k = 0; k < o; ++k) {
                    const double ipklq = i4[p + o * (k + o * (l + o * q))], ikplq = i4[k + o * (p + o * (l + o * q))];
                    const int64_t e = p + o * (q + o * (k + o * l));
                    a1[e] = 2 * ipklq - ikplq;
                    a2[e] = ipklq;
                    a3[e] = 2 * ikplq;
                }
    permute4(w2, ouuo, "jlki");  // (yx|lk) = W2(l,y,x,k) at (k,l,x,y)
    permute4(w1, ouuo, "ilkj");  // (yk|xl) = W1(k,y,x,l) at (k,l,x,y)
    ccmatmul(a1, w2, w7, io2, iu2, io2, 1, 0);
    ccmatmul(a2, w1, w7, io2, iu2, io2, 0, 1);  // U(p,q,x,y)
    ccmatmul(a3, w1, w4, io2, iu2, io2, 1, 0);  // U'(p,q,x,y)
    permute4(w7, oouu, "ikjl");  // U(i,k,b,d) at (i,b,k,d)
    permute4(w4, oouu, "ikjl");
    veccop(x, w5, w0);
    permute4(w5, ouuo, "ljki");  // t(jk,da) = T(j,d,a,k) at (k,d,a,j)
    ccmatmul(w7, w5, w6, iou, iou, iou, 1, 0);  // Z(i,b,a,j)
    add_from(w6, ouuo, "ikjl", 1.0);
    veccop(x, w6, w5);  // t(jk,db) at (k,d,b,j)
    vecadd(w7, w4, x);  // U + U'
    veccop(x, w5, w0);
    permute4(w5, ouuo, "lkji");  // t(jk,bd) = T(j,b,d,k) at (k,d,b,j)
    ccmatmul(w7, w5, r, iou, iou, iou, 0, 0);
    vecmul(w4, x, -0.5);
    ccmatmul(w4, w6, r, iou, iou, iou, 0, 0);

    // 2b. U(p,q,x,y) = sum_{k,l} I(p,q,l,k) t(kl,yx); R(ij,ab) -= sum_{k,d} U(i,k,a,d) (dk|bj)
    //     + sum_{k,d} U(k,i,a,d) [2 (dk|bj) - (db|jk)] - sum_{k,d} U(i,k,b,d) (da|jk).
    veccop(x, w5, w0);
    permute4(w5, ouuo, "jlki");  // t(kl,yx) = T(k,y,x,l) at (l,k,x,y)
    ccmatmul(i4, w5, w7, io2, iu2, io2, 1, 0);  // U(p,q,x,y)
    veccop(x, w4, w7);
    permute4(w7, oouu, "ikjl");  // U(i,k,a,d) at (i,a,k,d)
    permute4(w4, oouu, "kijl");  // U(k,i,a,d) at (i,a,k,d)
    ld_w1(w1);
    ld_w2(w2);
    ccmatmul(w7, w1, r, iou, iou, iou, 0, 1);
    veccop(x, w3, w1);
    vecmul(w3, x, 2.0);
    vecsub(w3, w2, x);
    ccmatmul(w4, w3, r, iou, iou, iou, 0, 0);
    ccmatmul(w7, w2, w6, iou, iou, iou, 1, 0);  // Z(i,b,a,j)
    add_from(w6, ouuo, "ikjl", -1.0);

    // 3b-d. With W1'(l,c,y,q) = (yl|cq) and W2(l,c,y,q) = (cy|ql), the products of X1 and X2 held
    // as (l,c,x,p) give Ut(x,p,y,q) = U(p,x,y,q):
    //   b: -X1 [W2 - W1'/2] - X2 [2 W1' - W2] / 2, R(ij,ab) += 2 sum_{c,l} U(l,a,c,i) t(lj,cb);
    //   c: -X1 W2 - X2 W1', R(ij,ab) -= sum_{c,l} U(l,a,c,i) t(lj,bc);
    //   d: -X1 W1' - X2 W2, R(ij,ab) -= sum_{c,l} U(l,b,c,i) t(lj,ac).
    permute4(w1, ouuo, "ikjl");  // W1'
    ld_x(1, w3);
    permute4(w3, ouuo, "ikjl");
    ld_x(2, w4);
    permute4(w4, ouuo, "ikjl");
    veccop(x, w5, w2);
    for (int64_t k = 0; k < x; ++k) w5[k] -= 0.5 * w1[k];
    tsq(w3, w5, w6, 1, 1);
    veccop(x, w5, w1);
    for (int64_t k = 0; k < x; ++k) w5[k] = -(w5[k] - 0.5 * w2[k]);  // -[2 W1' - W2] / 2
    tsq(w4, w5, w6, 0, 0);
    vecmul(w6, x, 2.0);
    permute4(w6, uouo, "iklj");  // Ut(a,l,c,i) at (a,i,l,c)
    ccmatmul(w6, w0, w7, iou, iou, iou, 1, 0);  // Z(a,i,b,j)
    add_from(w7, uouo, "jikl", 1.0);
    tsq(w3, w2, w6, 1, 1);
    tsq(w4, w1, w6, 0, 1);
    permute4(w6, uouo, "iklj");
    veccop(x, w5, w0);
    permute4(w5, ouuo, "ikjl");  // t(lj,bc) = T(l,b,c,j) at (l,c,b,j)
    ccmatmul(w6, w5, w7, iou, iou, iou, 1, 0);
    add_from(w7, uouo, "jikl", -1.0);
    tsq(w3, w1, w6, 1, 1);
    tsq(w4, w2, w6, 0, 1);
    permute4(w6, uouo, "iklj");  // (b,i,l,c)
    ccmatmul(w6, w5, w7, iou, iou, iou, 1, 0);  // Z(b,i,a,j)
    add_from(w7, uouo, "kijl", -1.0);

    // 4. For each a: U(x,y,z) = sum_{m,n} {(yx|nm) X1(m,a,z,n) - [2 (yx|nm) - (xm|yn)] X2(m,a,z,n)
    //    + X1(m,y,z,n) (xm|an)}; R(ij,ab) += sum_{c,d} t(ij,cd) U(d,b,c).
    ld_w2(w1);
    permute4(w1, ouuo, "ilkj");  // (yx|nm) = W2(m,y,x,n) at (m,n,x,y)
    ld_w1(w2);
    permute4(w2, ouuo, "iklj");  // (xm|yn) = W1(m,x,y,n) at (m,n,x,y)
    ld_x(1, w3);
    ld_x(2, w4);
    for (int64_t k = 0; k < x; ++k) w3[k] -= 2 * w4[k];  // X1 - 2 X2
    permute4(w3, ouuo, "ilkj");  // (m,n,z,a)
    permute4(w4, ouuo, "ilkj");
    ld_x(1, w6);
    permute4(w6, ouuo, "iklj");  // X1(m,y,z,n) at (m,n,y,z)
    veccop(x, w7, w0);
    permute4(w7, ouuo, "iklj");  // t(ij,cd) at (i,j,c,d)
    for (int64_t a = 0; a < u; ++a) {
        cctmatmul(w1, w3 + o2 * u * a, w5, iu2, iu, io2, 1, 0);
        cctmatmul(w2, w4 + o2 * u * a, w5, iu2, iu, io2, 0, 0);
        cctmatmul(w2 + o2 * u * a, w6, w5, iu, iu2, io2, 0, 0);
        trant3(w5, nu, 4);  // U(d,b,c) at (c,d,b)
        ccmatmul(w7, w5, buf.data(), io2, iu, iu2, 1, 0);  // o^2 nu <= o nu^2 words
        for (int64_t b = 0; b < u; ++b)
            for (int64_t j = 0; j < o; ++j)
                for (int64_t i = 0; i < o; ++i) r[i + o * (a + u * (b + u * j))] += buf[size_t(i + o * j + o2 * b)];
    }

    // 5a. U(p,x,q,y) = sum_{c,l} {[2 t(pl,xc) - t(pl,cx)] X1(q,y,c,l) - t(pl,xc) X2(q,y,c,l)};
    //     R(ij,ab) -= sum_{c,l} U(i,c,l,b) (ca|jl) + U(i,c,l,a) (cl|bj).
    // 5b. U(p,x,q,y) = -sum_{c,l} t(pl,cx) X2(q,y,c,l); R(ij,ab) -= sum_{c,l} U(i,c,l,a) [(cb|jl) - 2 (cl|bj)].
    ld_x(1, w3);
    permute4(w3, ouuo, "klij");  // X1(q,y,c,l) at (c,l,q,y)
    ld_x(2, w4);
    permute4(w4, ouuo, "klij");
    veccop(x, w1, w0);
    symt21(w1, io, iu, iu, io, 23);
    sq(w1, w3, w6, 1, 0);
    sq(w0, w4, w6, 0, 1);  // U(p,x,q,y)
    veccop(x, w1, w0);
    permute4(w1, ouuo, "ikjl");  // t(pl,cx) at (p,x,c,l)
    sq(w1, w4, w7, 1, 1);  // U5b
    permute4(w6, ouou, "iklj");  // U(i,c,l,b) at (i,b,c,l)
    permute4(w7, ouou, "iklj");
    ld_w2(w2);
    permute4(w2, ouuo, "jikl");  // (ca|jl) = W2(l,c,a,j) at (c,l,a,j)
    ld_w1(w1);
    permute4(w1, ouuo, "jikl");  // (cl|bj) = W1(l,c,b,j) at (c,l,b,j)
    sq(w6, w2, w3, 1, 0);  // Z(i,b,a,j)
    add_from(w3, ouuo, "ikjl", -1.0);
    sq(w6, w1, r, 0, 1);
    for (int64_t k = 0; k < x; ++k) w2[k] -= 2 * w1[k];
    sq(w7, w2, r, 0, 1);

    // 6. A8 = 2 X8 - X7 - X6:
    //   a: U(p,x,y,q) = sum_{c,l} A8(p,c,x,l) [2 t(lq,cy) - t(lq,yc)]; R(ij,ab) += sum_{k,d} t(ki,da) U(k,d,b,j);
    //   b: U = sum_{c,l} {A8(p,c,x,l) t(lq,cy) - X8(p,c,x,l) t(lq,yc)}; R(ij,ab) -= sum_{k,d} t(ik,da) U(k,d,b,j);
    //   c: U = sum_{c,l} [X6 + X7](p,c,x,l) t(ql,cy); R(ij,ab) += sum_{k,d} t(ik,db) U(k,d,a,j).
    ld_x(8, w1);
    ld_x(7, w2);
    ld_x(6, w3);
    for (int64_t k = 0; k < x; ++k) {
        const double x8 = w1[k], x67 = w2[k] + w3[k];
        w2[k] = 2 * x8 - x67;  // A8
        w3[k] = x67;
    }
    for (double* v : {w1, w2, w3}) permute4(v, ouuo, "ikjl");  // (p,x,c,l)
    veccop(x, w4, w0);
    symt21(w4, io, iu, iu, io, 23);
    permute4(w4, ouuo, "jikl");  // (c,l,y,q)
    sq(w2, w4, w6, 1, 0);
    tsq(w0, w6, w7, 1, 0);  // Z(a,i,b,j)
    add_from(w7, uouo, "jikl", 1.0);
    veccop(x, w4, w0);
    permute4(w4, ouuo, "jikl");  // t(lq,cy) at (c,l,y,q)
    veccop(x, w5, w0);
    permute4(w5, ouuo, "jkil");  // t(lq,yc) = T(l,y,c,q) at (c,l,y,q)
    sq(w2, w4, w6, 1, 0);
    sq(w1, w5, w6, 0, 1);
    veccop(x, w4, w0);
    permute4(w4, ouuo, "ikjl");  // t(ik,da) = T(k,a,d,i) at (k,d,a,i)
    tsq(w4, w6, w7, 1, 0);
    add_from(w7, uouo, "jikl", -1.0);
    sq(w3, w5, w6, 1, 0);  // t(ql,cy) = t(lq,yc)
    tsq(w4, w6, w7, 1, 0);  // t(ik,db) at (k,d,b,i): Z(b,i,a,j)
    add_from(w7, uouo, "kijl", 1.0);

    // 7a-c. With Wa(p,x,d,k) = (dx|pk) and Wb(p,x,d,k) = (dp|xk), and X1, X2 held as (d,k,y,q):
    //   a: U = -[Wa - Wb/2] X1 - [2 Wb - Wa] X2 / 2, R(ij,ab) += 2 sum_{c,l} U(l,a,c,i) t(jl,bc);
    //   b: U = -Wa X1 - Wb X2, R(ij,ab) -= sum_{c,l} U(l,a,c,i) t(jl,cb);
    //   c: U = -Wb X1 - Wa X2, R(ij,ab) -= sum_{c,l} U(l,b,c,i) t(jl,ca).
    ld_w2(w1);
    permute4(w1, ouuo, "ikjl");  // Wa: W2(p,d,x,k) at (p,x,d,k)
    ld_w1(w2);
    permute4(w2, ouuo, "ikjl");  // Wb: W1(p,d,x,k) at (p,x,d,k)
    ld_x(1, w3);
    permute4(w3, ouuo, "likj");  // X1(q,d,y,k) at (d,k,y,q)
    ld_x(2, w4);
    permute4(w4, ouuo, "likj");
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 0) {
            veccop(x, w5, w1);
            for (int64_t k = 0; k < x; ++k) w5[k] = -(w5[k] - 0.5 * w2[k]);
            sq(w5, w3, w6, 1, 0);
            for (int64_t k = 0; k < x; ++k) w5[k] = -(w2[k] - 0.5 * w1[k]);
            sq(w5, w4, w6, 0, 0);
            vecmul(w6, x, 2.0);
        } else {
            sq(pass == 1 ? w1 : w2, w3, w6, 1, 1);
            sq(pass == 1 ? w2 : w1, w4, w6, 0, 1);
        }
        permute4(w6, ouuo, "ikjl");  // U(l,a,c,i) at (l,c,a,i)
        veccop(x, w5, w0);
        if (pass == 0) permute4(w5, ouuo, "ijkl");  // t(jl,bc) = T(l,c,b,j) at (l,c,b,j)
        if (pass >= 1) permute4(w5, ouuo, "ikjl");  // t(jl,cb) = T(l,b,c,j) at (l,c,b,j)
        tsq(w6, w5, w7, 1, 0);
        add_from(w7, uouo, pass == 2 ? "kijl" : "jikl", pass == 0 ? 1.0 : -1.0);
    }

    // 7d. U(p,q,r,s) = sum_{c,d} {(dc|pq) X1(r,d,c,s) + (dq|cr) X1(p,d,c,s) - [2 (dc|pq) - (dq|cp)] X2(r,d,c,s)};
    //     R(ij,ab) += sum_{k,l} U(i,k,j,l) t(lk,ba).
    ld_w2(w1);
    permute4(w1, ouuo, "iklj");  // (dc|pq) = W2(p,d,c,q) at (p,q,d,c)
    ld_w1(w2);
    veccop(x, w5, w2);
    permute4(w2, ouuo, "iklj");  // (dq|cr) = W1(q,d,c,r) at (q,r,d,c)
    permute4(w5, ouuo, "jkli");  // (dq|cp) = W1(q,d,c,p) at (p,q,d,c)
    ld_x(1, w3);
    permute4(w3, ouuo, "kijl");  // X1(r,d,c,s) at (d,c,r,s)
    ld_x(2, w4);
    permute4(w4, ouuo, "kijl");
    ccmatmul(w2, w3, w6, io2, io2, iu2, 1, 0);  // V(q,r,p,s)
    permute4(w6, oooo, "jkil");
    ccmatmul(w1, w3, w6, io2, io2, iu2, 0, 0);
    for (int64_t k = 0; k < x; ++k) w5[k] = 2 * w1[k] - w5[k];
    ccmatmul(w5, w4, w6, io2, io2, iu2, 0, 1);
    permute4(w6, oooo, "ikjl");  // U(i,k,j,l) at (i,j,k,l)
    veccop(x, w5, w0);
    permute4(w5, ouuo, "iklj");  // t(lk,ba) = T(k,a,b,l) at (k,l,a,b)
    ccmatmul(w6, w5, w7, io2, iu2, io2, 1, 0);
    add_from(w7, oouu, "iljk", 1.0);

    // 9. U(p,q,r,s) = sum_{c,d} {t(qp,dc) [X6 + X7](r,d,c,s) + t(pq,dc) X8(r,d,c,s)};
    //    R(ij,ab) += sum_{k,l} U(i,j,k,l) t(lk,ab).
    ld_x(6, w3);
    ld_x(7, w4);
    vecadd(w3, w4, x);
    permute4(w3, ouuo, "kijl");  // (d,c,r,s)
    ld_x(8, w4);
    permute4(w4, ouuo, "kijl");
    veccop(x, w1, w0);
    permute4(w1, ouuo, "ilkj");  // t(qp,dc) = T(p,c,d,q) at (p,q,d,c)
    veccop(x, w2, w0);
    permute4(w2, ouuo, "iklj");  // t(pq,dc) = T(p,d,c,q) at (p,q,d,c)
    ccmatmul(w1, w3, w6, io2, io2, iu2, 1, 0);
    ccmatmul(w2, w4, w6, io2, io2, iu2, 0, 0);
    veccop(x, w5, w0);
    permute4(w5, ouuo, "jkli");  // t(lk,ab) = T(l,a,b,k) at (k,l,a,b)
    ccmatmul(w6, w5, w7, io2, iu2, io2, 1, 0);
    add_from(w7, oouu, "iljk", 1.0);

    // 7e. h(p,q) = sum_{c,d,m} {[X2 - 2 X1](p,c,d,m) (cq|dm) + [X1 - 2 X2](p,c,d,m) (dc|mq)};
    //     R(ij,ab) += sum_k t(ki,ba) h(j,k).
    ld_x(1, w3);
    ld_x(2, w4);
    for (int64_t k = 0; k < x; ++k) {
        const double x1 = w3[k], x2 = w4[k];
        w3[k] = x2 - 2 * x1;
        w4[k] = x1 - 2 * x2;
    }
    ld_w1(w1);
    ld_w2(w2);
    ccmatmult(w3, w1, hm.data(), io, io, int(u2 * o), 1, 0);
    ccmatmult(w4, w2, hm.data(), io, io, int(u2 * o), 0, 0);
    ccmatmult(w0, hm.data(), r, int(ou * u), io, io, 0, 0);

    // 8b-d. U(p,x,q,y) = sum_c B(p,x,c,q) Ipp(y,c), held as (p,x,y,q), with B = 2 (xp|cq) - (cx|pq),
    //   (xp|cq) and (cx|pq); R(ij,ab) += sum_{k,d} U_b(i,a,k,d) t(jk,bd) - U_c(i,a,k,d) t(jk,db)
    //   - U_d(i,b,k,d) t(jk,da).
    veccop(x, w3, w1);
    vecmul(w3, x, 2.0);
    vecsub(w3, w2, x);
    for (int64_t q = 0; q < o; ++q) {
        ccmatmult(w3 + ou * u * q, ipp.data(), w4 + ou * u * q, iou, iu, iu, 1, 0);
        ccmatmult(w1 + ou * u * q, ipp.data(), w5 + ou * u * q, iou, iu, iu, 1, 0);
        ccmatmult(w2 + ou * u * q, ipp.data(), w6 + ou * u * q, iou, iu, iu, 1, 0);
    }
    veccop(x, w7, w0);
    permute4(w7, ouuo, "jikl");  // t(jk,bd) = T(k,d,b,j) at (d,k,b,j)
    sq(w4, w7, r, 0, 0);
    veccop(x, w7, w0);
    permute4(w7, ouuo, "jkil");  // t(jk,db) = T(k,b,d,j) at (d,k,b,j)
    sq(w5, w7, r, 0, 1);
    sq(w6, w7, w3, 1, 0);  // Z(i,b,a,j)
    add_from(w3, ouuo, "ikjl", -1.0);

    // 10. For each virtual d, with Pd the packed particle block:
    //   Q(x,y,p,q) = -sum_{d,c} [2 Pd(x,y,c) - Pd(c,y,x)] (dc|pq) and C0, C1, C2 of hpvvoe with (zp|dq);
    //   R(ij,ab) -= sum_{k,e} {t(ki,ea) [Q + C0](b,e,k,j) + t(ik,eb) [Q - C1](a,e,k,j)}
    //             - sum_{k,e} t(ik,ea) C2(b,e,k,j).
    ld_w2(w1);
    permute4(w1, ouuo, "jlik");  // (dc|pq) = W2(p,d,c,q) at (c,p,q,d)
    std::fill(w2, w2 + x, 0.0);
    for (int d = 1; d <= nu; ++d) {
        rdpd(d, u3, w5);
        symt21(w5, nu, nu, nu, 1, 13);
        ccmatmul(w5, w1 + u * o2 * (d - 1), w2, iu2, io2, iu, 0, 1);
    }
    ld_w1(w1);
    permute4(w1, ouuo, "jilk");  // (zp|dq) = W1(p,z,d,q) at (z,p,q,d)
    veccop(x, w3, w2);
    veccop(x, w4, w2);
    hpvvoe(0, no, nu, w5, w1, w3);  // Q + C0
    std::fill(w6, w6 + x, 0.0);
    hpvvoe(1, no, nu, w5, w1, w6);  // C1
    vecsub(w4, w6, x);              // Q - C1
    std::fill(w6, w6 + x, 0.0);
    hpvvoe(2, no, nu, w5, w1, w6);  // C2
    for (double* v : {w3, w4, w6}) permute4(v, uuoo, "kijl");  // (b,e,k,j) at (e,k,b,j)
    veccop(x, w7, w0);
    permute4(w7, ouuo, "jikl");  // t(ki,ea) = T(k,e,a,i) at (e,k,a,i)
    cctmatmul(w7, w3, w2, iou, iou, iou, 1, 0);  // Z(a,i,b,j)
    add_from(w2, uouo, "jikl", -1.0);
    veccop(x, w7, w0);
    permute4(w7, ouuo, "jkil");  // t(ik,eb) = T(k,b,e,i) at (e,k,b,i)
    cctmatmul(w7, w4, w2, iou, iou, iou, 1, 0);  // Z(b,i,a,j)
    add_from(w2, uouo, "kijl", -1.0);
    cctmatmul(w7, w6, w2, iou, iou, iou, 1, 0);  // t(ik,ea) at (e,k,a,i): Z(a,i,b,j)
    add_from(w2, uouo, "jikl", 1.0);
}

}  // namespace korvid
