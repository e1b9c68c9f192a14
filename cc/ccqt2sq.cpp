// The T2-squared terms of the quadruples energy: products of two doubles amplitudes, with the
// rank-one intermediates and the integrals, accumulated into a doubles-shaped result.
//
// t(ij,ab) is the element T(i,a,b,j) of the doubles layout, R(ij,ab) the element (i,a,b,j) of the
// result, (pq|rs) a two-electron integral. Every product is one matrix product over contiguous
// extents after the operands are brought into order in place (permute4).
#include <algorithm>
#include <array>
#include <vector>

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

}  // namespace korvid
