// One-dimensional Gauss-Hermite integrals of two primitives with one, two or three extra powers of
// the distance from the point of CSSTV, in the shared record STV as stvint takes it.
#include "core/tables.h"
#include "efp/efp.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

template <int P>
void powers_kernel() {
    Stv& s = STV;
    if (WERMIT.w[1] == 0) sethermite();
    const int npts = (s.ni + s.nj - 2 + P) / 2 + 1;
    const int base = npts * (npts - 1) / 2 + 1;
    const double* h = HERMIT.h.data() + base;
    const double* w = WERMIT.w.data() + base;
    const double c[3] = {CSSTV.point_x, CSSTV.point_y, CSSTV.point_z};
    const double x0[3] = {s.x0, s.y0, s.z0}, xi[3] = {s.xi, s.yi, s.zi}, xj[3] = {s.xj, s.yj, s.zj};
    double out[3] = {0, 0, 0};
    for (int d = 0; d < 3; ++d) {
        double sum = 0;
        for (int k = 0; k < npts; ++k) {
            const double x = x0[d] + s.t * h[k];
            const double dc = x - c[d];
            double f = dc;
            for (int q = 1; q < P; ++q) f *= dc;
            const double pi = x - xi[d], pj = x - xj[d];
            for (int q = 1; q < s.ni; ++q) f *= pi;
            for (int q = 1; q < s.nj; ++q) f *= pj;
            sum += w[k] * f;
        }
        out[d] = sum;
    }
    s.xint = out[0];
    s.yint = out[1];
    s.zint = out[2];
}

}  // namespace

void polxyz() { powers_kernel<1>(); }
void efqxyz() { powers_kernel<2>(); }
void efoxyz() { powers_kernel<3>(); }

}  // namespace korvid
