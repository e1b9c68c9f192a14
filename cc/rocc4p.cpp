// The contractions with the four-virtual integrals, which are never held whole: VPPPP is read one
// record (one value of the last virtual index) at a time and each record enters one matrix
// product with the amplitudes or intermediates in memory.
#include <algorithm>
#include <cstdint>

#include "cc/ccio.h"
#include "cc/cctensor.h"
#include "cc/rocc.h"
#include "core/blas.h"

namespace korvid {

namespace {
void read_v(int64_t rec, int64_t len, double* w) { rdrle(CCOPIO.vpppp(), rec, len, w); }
// c(m x n) += a(m x k) b(n x k)^T.
void gemm_nt(int64_t m, int64_t n, int64_t k, const double* a, int64_t lda, const double* b, int64_t ldb, double* c,
             int64_t ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    const char ta = 'N', tb = 'T';
    const int im = int(m), in = int(n), ik = int(k), ia = int(lda), ib = int(ldb), ic = int(ldc);
    const double one = 1.0;
    dgemm_(&ta, &tb, &im, &in, &ik, &one, a, &ia, b, &ib, &one, c, &ic);
}
}  // namespace

void ccmatmul4p(double* w, const double* t1, const double* t2, double* r, double* tau, int no, int nu, int ioff) {
    // R(i,j,c,d) += sum over e, k of tau(i,j,e,k) V_k(d,c,e), tau(i,j,e,k) = T2(i,e,j,k) + T1(i,e) T1(j,k).
    // The same-spin records hold <dc||ek>, antisymmetric in (d,c) and in (e,k): the sum runs over
    // e < k with the antisymmetric part D of tau, and the result is made for c < d only, a
    // quarter of the plain product. D fills the first half of TAU (for each k the block of
    // e < k), the packed result the second; each record is packed in place to its c < d part.
    const int64_t o = no, u = nu, o2 = o * o, npair = u * (u - 1) / 2;
    if (no <= 0 || nu <= 1) return;
    double* d = tau;
    double* rp = tau + o2 * npair;
    auto t2at = [&](int64_t i, int64_t e, int64_t j, int64_t k) { return t2[i + o * (e + u * (j + o * k))]; };
    for (int64_t k = 1; k < u; ++k)
        for (int64_t e = 0; e < k; ++e) {
            double* col = d + o2 * (k * (k - 1) / 2 + e);
            for (int64_t j = 0; j < o; ++j)
                for (int64_t i = 0; i < o; ++i)
                    col[i + o * j] = t2at(i, e, j, k) - t2at(i, k, j, e) + t1[i + o * e] * t1[j + o * k] -
                                     t1[i + o * k] * t1[j + o * e];
        }
    std::fill(rp, rp + o2 * npair, 0.0);
    for (int k = 2; k <= nu; ++k) {
        const int64_t ne = k - 1;  // e < k
        read_v(ioff + k, u * u * u, w);
        // w(p,e) = V_k(d,c,e) for c < d, packed in place in the order the record is read.
        int64_t p = 0;
        for (int64_t e = 0; e < ne; ++e)
            for (int64_t c = 0; c < u; ++c)
                for (int64_t dd = c + 1; dd < u; ++dd) w[p++] = w[dd + u * (c + u * e)];
        gemm_nt(o2, npair, ne, d + o2 * ((k - 1) * (k - 2) / 2), o2, w, npair, rp, o2);
    }
    int64_t p = 0;
    for (int64_t c = 0; c < u; ++c)
        for (int64_t dd = c + 1; dd < u; ++dd, ++p) {
            const double* x = rp + o2 * p;
            double* rcd = r + o2 * (c + u * dd);
            double* rdc = r + o2 * (dd + u * c);
            for (int64_t ij = 0; ij < o2; ++ij) {
                rcd[ij] += x[ij];
                rdc[ij] -= x[ij];
            }
        }
}

void ccmatmul4pab(double* w, const double* t1a, const double* t1b, const double* t2ab, double* tau, double* r, int noa,
                  int nob, int nua, int nub) {
    const int64_t oa = noa, ob = nob, ua = nua, ub = nub;
    if (noa <= 0 || nob <= 0 || nua <= 0 || nub <= 0) return;
    veccop(oa * ua * ob * ub, tau, t2ab);
    ccmatmul(t1a, t1b, tau, int(oa * ua), int(ob * ub), 1, 0, 0);
    insitu(noa, nua, nob, nub, w, tau, 12);  // (i,a,j,b) -> (a,i,j,b)
    for (int k = 1; k <= nub; ++k) {
        read_v(ua + ub + k, ua * ua * ub, w);
        ccmatmul(w, tau + (k - 1) * ua * oa * ob, r, int(ua * ub), int(oa * ob), nua, 0, 0);
    }
}

void ccmatmul4p_ve(double* w, const double* a, double* c, int n, int nu, int ioff) {
    const int64_t u = nu;
    for (int k = 1; k <= nu; ++k) {
        read_v(ioff + k, u * u * u, w);
        ccmatmul(w, a, c + (k - 1) * u * u * n, int(u * u), n, nu, 0, 0);
    }
}

void ccmatmul4p_veab(double* w, const double* b, double* c, int n, int x, int y, int ioff) {
    const int64_t len = int64_t(y) * y * x;
    for (int k = 1; k <= x; ++k) {
        read_v(ioff + k, len, w);
        ccmatmul(w, b + int64_t(k - 1) * n, c, int(len), n, 1, 0, 0);
    }
}

void ccmatmul4p_veba(double* w, const double* a, double* c, int n, int y, int x, int ioff) {
    const int64_t len = int64_t(y) * y * x;
    for (int k = 1; k <= x; ++k) {
        read_v(ioff + k, len, w);
        tranmd(w, y, x, y, 1, 13);
        ccmatmul(a, w, c + int64_t(k - 1) * n * x * y, n, x * y, y, 0, 0);
    }
}

void hbar4p(double* w, const double* a, const double* b, const double* c, const double* d, const double* e, int no,
            int nu, int ioff) {
    const int64_t o = no, u = nu;
    for (int k = 1; k <= nu; ++k) {
        read_v(ioff + k, u * u * u, w);
        ccmatmul(b, c + (k - 1) * o * o * u, w, int(u * u), nu, int(o * o), 0, 0);
        tranmd(w, nu, nu, nu, 1, 12);
        ccmatmul(a, e + (k - 1) * o * u * u, w, nu, int(u * u), no, 0, 0);
        tranmd(w, nu, nu, nu, 1, 12);
        ccmatmul(a, d + (k - 1) * o * u * u, w, nu, int(u * u), no, 0, 1);
        wrrle(CCOPIO.interm3(), ioff + k, u * u * u, w);
    }
}

void hbar4p_ab(double* w, const double* a, const double* b, const double* c, const double* d, const double* e,
               const double* f, double* g, int p3, int p4, int p5, int p6, int ioff) {
    const int64_t len = int64_t(p6) * p4 * p4;
    for (int k = 1; k <= p6; ++k) {
        read_v(ioff + k, len, w);
        ccmatmul(c, d + int64_t(k - 1) * p3 * p5 * p4, w, p4 * p6, p4, p3 * p5, 0, 0);
        insitu(p4, p6, p4, 1, g, w, 12);
        ccmatmul(b, f + int64_t(k - 1) * p5 * p4 * p4, w, p6, p4 * p4, p5, 0, 1);
        insitu(p6, p4, p4, 1, g, w, 12);
        ccmatmul(a, e + int64_t(k - 1) * p3 * p6 * p4, w, p4, p6 * p4, p3, 0, 1);
        wrrle(CCOPIO.interm3(), ioff + k, len, w);
    }
}

}  // namespace korvid
