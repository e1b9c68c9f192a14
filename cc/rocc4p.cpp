// The contractions with the four-virtual integrals, which are never held whole: VPPPP is read one
// record (one value of the last virtual index) at a time and each record enters one matrix
// product with the amplitudes or intermediates in memory.
#include <cstdint>

#include "cc/ccio.h"
#include "cc/cctensor.h"
#include "cc/rocc.h"

namespace korvid {

namespace {
void read_v(int64_t rec, int64_t len, double* w) { rdrle(CCOPIO.vpppp(), rec, len, w); }
}  // namespace

void ccmatmul4p(double* w, const double* t1, const double* t2, double* r, double* tau, int no, int nu, int ioff) {
    const int64_t o = no, u = nu, ou = o * u;
    if (no <= 0 || nu <= 0) return;
    veccop(ou * ou, tau, t2);
    ccmatmul(t1, t1, tau, int(ou), int(ou), 1, 0, 0);
    insitu(no, nu, no, nu, w, tau, 23);  // (i,a,j,b) -> (i,j,a,b)
    for (int k = 1; k <= nu; ++k) {
        read_v(ioff + k, u * u * u, w);
        tranmd(w, nu, nu, nu, 1, 13);  // w(e,c,d) = V_k(d,c,e)
        ccmatmul(tau + (k - 1) * o * o * u, w, r, int(o * o), int(u * u), nu, 0, 0);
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
