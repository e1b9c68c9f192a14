// The rank-one intermediates of the quadruples: products of the CCSD doubles with themselves and
// with the integrals, formed once and stored on the quadruples files for the later terms.
//
// In the comments t(ij,ab) is the element T(i,a,b,j) of the doubles layout and H = T/2; every
// product is one matrix product over the contiguous extents of operands brought into order in
// place (permute4).
#include <algorithm>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccquad.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "cc/cccube.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

void fill_nn(int no, int nu) {
    const int64_t o = no, u = nu;
    NN.n = {0, o * o, o * o * o, o * o * o * o, u * u, u * u * u, u * u * u * u, o * u, o * o * u, o * o * o * u,
            o * u * u, o * u * u * u, o * o * u * u};
}

// QUADSVO set s from Z(x,y,q,p): the record of p is the contiguous slice of p.
void write_set(int s, int no, int nu, const double* z) {
    const int64_t slice = int64_t(nu) * nu * no;
    for (int p = 0; p < no; ++p) wccfl(NEWIO.unit[4], int64_t(no) * (s - 1) + p + 1, slice, z + slice * p);
}

}  // namespace

void rank1(int no, int nu, double* a, double* b, double* c, double* d) {
    fill_nn(no, nu);
    NEWIO.unit[1] = 61;
    const int64_t o = no, u = nu, x = o * o * u * u, ou = o * u, o2 = o * o, u2 = u * u, u3 = u2 * u;
    const int io = no, iu = nu, iou = int(ou), io2 = int(o2), iu2 = int(u2);
    const std::array<int, 4> ouuo{io, iu, iu, io};
    if (o * o * o > std::max(u3, x)) {
        fwrite(IOFILE.iw, "(1X,'RANK1 NEEDS AT MOST NU**2 OCCUPIED ORBITALS; NO =',I6,', NU =',I6)", no, nu);
        abrt();
    }
    auto load_t = [&](double* v) { ro2(1, no, nu, v); };
    auto load_h = [&](double* v) {
        ro2(1, no, nu, v);
        vecmul(v, x, 0.5);
    };

    // Ihh(i,j) = sum_{d,c,l} [2 t(il,dc) - t(li,dc)] H(j,d,c,l): (2T - T with i and l exchanged) H^T.
    load_h(b);
    load_t(c);
    symt21(c, io, iu, iu, io, 14);
    ccmatmult(c, b, d, io, io, int(ou * u), 1, 0);
    vrinthh(1, no, d);
    // Ipp(a,b) = -sum_{l,c,k} H(l,c,a,k) [2 T(l,c,b,k) - T(l,b,c,k)], both with (l,c,k) leading.
    load_t(d);
    symt21(d, io, iu, iu, io, 23);
    permute4(d, ouuo, "ijlk");
    permute4(b, ouuo, "ijlk");
    cctmatmul(b, d, c, iu, iu, int(ou * o), 1, 1);
    vrintpp(1, nu, c);

    // X1(p,x,y,q) = sum_{k,c} H(q,y,c,k) [2 T(k,c,x,p) - T(p,c,x,k)] - sum_{k,c} H(q,c,y,k) T(k,c,x,p);
    // the products give Z(q,y,x,p).
    load_h(b);
    load_t(c);
    symt21(c, io, iu, iu, io, 14);
    permute4(c, ouuo, "jikl");  // (c,k,x,p)
    ccmatmul(b, c, d, iou, iou, iou, 1, 0);
    load_t(c);
    permute4(c, ouuo, "jikl");
    permute4(b, ouuo, "ikjl");  // H(q,y,c,k) from H(q,c,y,k)
    ccmatmul(b, c, d, iou, iou, iou, 0, 1);
    permute4(d, ouuo, "kjil");
    write_set(1, no, nu, d);
    // X2(p,x,y,q) = -sum_{k,c} H(q,c,y,k) T(k,x,c,p) (b still holds H(q,c,y,k) as rows (q,y)),
    // X3(p,x,y,q) = sum_{k,c} H(q,y,c,k) T(k,x,c,p).
    load_t(c);
    permute4(c, ouuo, "jkil");  // (c,k,x,p) from T(k,x,c,p)
    ccmatmul(b, c, d, iou, iou, iou, 1, 1);
    permute4(d, ouuo, "kjil");
    write_set(2, no, nu, d);
    load_h(b);
    ccmatmul(b, c, d, iou, iou, iou, 1, 0);
    permute4(d, ouuo, "kjil");
    write_set(3, no, nu, d);

    // Ihhhh(i,j,k,l) = sum_{c,d} H(i,c,d,j) T(l,c,d,k): rows (i,j) over (c,d), one column (k,l) per record.
    load_h(b);
    permute4(b, ouuo, "iklj");  // (i,j,c,d)
    load_t(c);
    permute4(c, ouuo, "lijk");  // (c,d,k,l) from T(l,c,d,k)
    {
        const int64_t cols = std::max<int64_t>(1, std::min(o2, std::max(u3, x) / o2));
        for (int64_t c0 = 0; c0 < o2; c0 += cols) {
            const int64_t nc = std::min(cols, o2 - c0);
            ccmatmul(b, c + u2 * c0, d, io2, int(nc), iu2, 1, 0);
            for (int64_t e = 0; e < nc; ++e) wccfl(NEWIO.unit[2], c0 + e + 3, o2, d + o2 * e);
        }
    }

    // Pd(x,y,z) = sum_{k,l} T(k,x,z,l) H(k,y,d,l): with (k,l) leading both, the product gives (x,z,y).
    load_t(c);
    permute4(c, ouuo, "iklj");  // (k,l,x,z)
    load_h(b);
    permute4(b, ouuo, "iklj");  // (k,l,y,d)
    vrinpi_reset(nu);
    for (int dd = 1; dd <= nu; ++dd) {
        cctmatmul(c, b + o2 * u * (dd - 1), a, iu2, iu, io2, 1, 0);
        trant3(a, nu, 1);
        wrpd(dd, u3, a);
    }

    // X4(p,x,y,q) = sum_d sum_c Vd(c,x,y) H(p,c,d,q), Vd(x,y,z) = (dy|zx): Z(x,y,p,q) accumulated over d.
    load_h(b);
    permute4(b, ouuo, "jilk");  // (c,p,q,d)
    for (int dd = 1; dd <= nu; ++dd) {
        rdvpp(dd, no, nu, a);
        cctmatmul(a, b + u * o2 * (dd - 1), c, iu2, io2, iu, dd == 1 ? 1 : 0, 0);
    }
    permute4(c, {iu, iu, io, io}, "ijlk");
    write_set(4, no, nu, c);

    // X5(p,x,y,q) = sum_{k,l} H(k,y,x,l) (pk|ql): the record of p holds (pk|ql) at (q,k,l).
    load_h(b);
    permute4(b, ouuo, "ilkj");  // (k,l,x,y)
    for (int p = 0; p < no; ++p) {
        rccfl(CCFILE.ints, 4 * o + u + p + 1, o2 * o, d);
        trant3(d, no, 5);  // (k,l,q)
        cctmatmul(b, d, c + u2 * o * p, iu2, io, io2, 1, 0);
    }
    write_set(5, no, nu, c);  // Z(x,y,q,p)

    // X6(p,x,y,q) = sum_{k,c} [2 H(k,c,x,p) - H(k,x,c,p)] (ck|yq); Z(x,p,y,q).
    load_h(b);
    symt21(b, io, iu, iu, io, 23);
    ro2hpp(1, no, nu, d, c);
    cctmatmul(b, c, d, iou, iou, iou, 1, 0);
    permute4(d, {iu, io, iu, io}, "iljk");
    write_set(6, no, nu, d);
    // X7(p,x,y,q) = -sum_{k,c} H(k,c,x,p) (cy|qk), X8 with H(k,x,c,p); (cy|qk) = W2(k,c,y,q).
    ro2hpp(2, no, nu, d, c);
    load_h(b);
    cctmatmul(b, c, d, iou, iou, iou, 1, 1);
    permute4(d, {iu, io, iu, io}, "iljk");
    write_set(7, no, nu, d);
    permute4(b, ouuo, "ikjl");
    cctmatmul(b, c, d, iou, iou, iou, 1, 1);
    permute4(d, {iu, io, iu, io}, "iljk");
    write_set(8, no, nu, d);
}

void hpvvoe(int mode, int no, int nu, double* s, const double* y, double* c) {
    const int64_t u = nu, u3 = u * u * u, o2 = int64_t(no) * no, yd = o2 * u;
    for (int d = 1; d <= nu; ++d) {
        rdpd(d, u3, s);
        if (mode != 1) trant3(s, nu, 3);
        if (mode != 1 && mode != 2) symt21(s, nu, nu, nu, 1, 13);
        ccmatmul(s, y + yd * (d - 1), c, int(u * u), int(o2), nu, 0, 1);
    }
}

void vt4(int no, int nu, const double* r, double* s, double* c) {
    const int64_t u = nu;
    NN.n[4] = u * u;
    NN.n[5] = u * u * u;
    for (int cc = 1; cc <= nu; ++cc) {
        rdvpp(cc, no, nu, s);
        trant3(s, nu, 1);
        symt21(s, nu, nu, nu, 1, 13);
        ccmatmul(r, s, c + u * (cc - 1), 1, nu, int(u * u), 1, 1);
    }
}

void t2wt2sq(int no, int nu, double* ihh, double* ipp, double* s, double* t3a, double* t4a, double* ta, double* r,
             const double* eo, const double* ev, double half, int pass) {
    const int64_t o = no, u = nu, x = o * o * u * u, ou = o * u, o2 = o * o, u2 = u * u;
    const int io = no, iu = nu, iou = int(ou);
    const std::array<int, 4> ouuo{io, iu, iu, io}, ouou{io, iu, io, iu};
    const int64_t mx2 = std::max(u2 * u, x);

    // The pass amplitude tau: t plus the singles products (pass 1) or the singles products alone.
    ro2(1, no, nu, r);
    veccop(x, t3a, r);
    ro2hpp(1, no, nu, s, ta);
    veccop(x, t4a, t3a);
    if (pass == 2) {
        std::fill(t4a, t4a + x, 0.0);
        std::fill(t3a, t3a + x, 0.0);
    }
    ro1(1, no, nu, s);
    adt12(1, no, nu, s, t4a, 6);
    adt12(1, no, nu, s, t3a, 6);
    t2den(ta, eo, ev, no, nu);
    auto& q = RENOQ.r;
    ovrl(no, nu, r, t3a, q[1]);
    ovrl(no, nu, ta, t4a, q[2]);
    ovrl(no, nu, r, t4a, q[3]);
    ovrl(no, nu, ta, t3a, q[4]);
    ro2(1, no, nu, ta);
    vecmul(t4a, x, half);

    // I1(i,j) = sum_{c,d,k} [2 t(ik,cd) - t(ik,dc)] tau(kj,dc) / 2 and
    // I2(a,b) = -sum_{k,c,l} tau(kl,ca) [2 t(lk,bc) - t(lk,cb)] / 2, both with the halved tau.
    symt21(ta, io, iu, iu, io, 23);
    ccmatmult(ta, t4a, ihh, io, io, int(u2 * o), 1, 0);
    permute4(ta, ouuo, "ijlk");
    permute4(t4a, ouuo, "ijlk");
    cctmatmul(t4a, ta, ipp, iu, iu, int(ou * o), 1, 1);
    permute4(ta, ouou, "ijlk");
    permute4(t4a, ouou, "ijlk");
    // R(ij,ab) = sum_c tau(ij,cb) I2(a,c) - sum_k tau(ik,ab) I1(k,j), once with tau and the
    // intermediates of the halved tau and once the other way round: twice the products.
    for (int64_t bj = 0; bj < u * o; ++bj) ccmatmult(t3a + ou * bj, ipp, r + ou * bj, io, iu, iu, 1, 0);
    ccmatmul(t3a, ihh, r, int(ou * u), io, io, 0, 1);
    vecmul(r, x, 2.0);

    // Ring G(i,a,b,j) = sum_{k,c} tau(ik,ac) [t(kj,cb) - t(kj,bc)/2] - sum_{k,c} tau(ik,ca) t(kj,cb) / 2,
    // in ipp; then R(ij,ab) += sum_{k,c} G(i,a,c,k) [2 tau(kj,cb) - tau(jk,cb)].
    double* g = ipp;
    vecmul(ta, x, 0.5);                 // t(kj,cb) - t(kj,bc)/2 at (k,c,b,j)
    permute4(ta, ouuo, "jikl");         // (c,k,b,j)
    ccmatmul(t3a, ta, g, iou, iou, iou, 1, 0);
    ro2(1, no, nu, ta);
    permute4(ta, ouuo, "jikl");
    vecmul(ta, x, half);
    permute4(t3a, ouuo, "ikjl");        // tau(i,c,a,k) as rows (i,a)
    ccmatmul(t3a, ta, g, iou, iou, iou, 0, 1);
    permute4(t3a, ouuo, "ikjl");
    veccop(x, t4a, t3a);
    symt21(t4a, io, iu, iu, io, 23);
    permute4(t4a, ouuo, "jikl");
    ccmatmul(g, t4a, r, iou, iou, iou, 0, 0);

    // G2(i,a,b,j) = -sum_{k,c} tau(ik,ca) t(jk,cb) / 2; R(ij,ab) -= sum_{k,c} G2(i,a,c,k) tau(kj,cb)
    // and R(ij,ab) -= sum_{k,c} G2(i,b,c,k) tau(jk,ca).
    ro2(1, no, nu, ta);
    permute4(ta, ouuo, "jkil");         // t(k,b,c,j) at (c,k,b,j)
    vecmul(ta, x, half);
    permute4(t3a, ouuo, "ikjl");
    ccmatmul(t3a, ta, g, iou, iou, iou, 1, 1);
    permute4(t3a, ouuo, "ikjl");
    veccop(x, t4a, t3a);
    permute4(t4a, ouuo, "jikl");
    ccmatmul(g, t4a, r, iou, iou, iou, 0, 1);
    veccop(x, t4a, t3a);
    permute4(t4a, ouuo, "jkil");        // tau(k,a,c,j) at (c,k,a,j)
    ccmatmul(g, t4a, ta, iou, iou, iou, 1, 0);
    permute4(ta, ouuo, "ikjl");
    vecsub(r, ta, x);

    // Ladder G3(k,l,i,j) = sum_{c,d} t(kl,cd) tau(ij,dc) / 4; R(ij,ab) += 2 sum_{k,l} tau(lk,ab) G3(k,l,i,j),
    // by columns (i,j) as many at a time as the scratch holds.
    ro2(1, no, nu, ta);
    permute4(ta, ouuo, "iklj");         // (k,l,c,d)
    permute4(t3a, ouuo, "lijk");        // tau(l,c,d,k) at (c,d,k,l)
    const int64_t cols = std::max<int64_t>(1, std::min(o2, mx2 / std::max<int64_t>(o2, 1)));
    for (int64_t c0 = 0; c0 < o2; c0 += cols) {
        const int64_t nc = std::min(cols, o2 - c0);
        ccmatmul(ta, t3a + u2 * c0, ipp, int(o2), int(nc), int(u2), 1, 0);
        ccmatmul(t3a, ipp, t4a, int(u2), int(nc), int(o2), 1, 0);
        for (int64_t e = 0; e < nc; ++e) {
            const int64_t i = (c0 + e) % o, j = (c0 + e) / o;
            const double* qc = t4a + u2 * e;
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a) r[i + o * (a + u * (b + u * j))] += 0.5 * qc[a + u * b];
        }
    }

    symetr(r, no, nu);
    engy3(no, nu, r, t4a, s, eo, ev, pass);
}

}  // namespace korvid
