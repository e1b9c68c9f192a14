// Constant tables: Gauss-Hermite quadrature (orders 1 to 10), factorials and Clebsch-Gordan
// coefficients.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// Roots (HERMIT) and weights (WERMIT) of the Gauss-Hermite rules for weight exp(-x^2), orders
// 1 to 10 packed by order: order n at positions n(n-1)/2 + 1 to n(n+1)/2, roots ascending.
// Indexed from 1; element 0 is unused.
struct Hermit {
    std::array<double, 56> h{};
};
inline Hermit HERMIT;
struct Wermit {
    std::array<double, 56> w{};
};
inline Wermit WERMIT;

// Factorials: fac[k + 1] holds k! for k = 0..100 (element 0 unused); nfac is the highest
// order filled so far.
struct Facts {
    std::array<double, 102> fac{};
    int32_t nfac = -1;
};
inline Facts FACTS;

// Fills HERMIT and WERMIT.
void sethermite();

// One-dimensional Gauss-Hermite sums: out[m][k] = scale * sum_h W_h (c + T h - a)^m (c + T h - b)^k
// for m < mi, k < nk with the rule of order npts (exact for the degrees asked).
template <int R, int C>
inline void hermite_1d(int mi, int nk, int npts, double tscale, double c, double a, double b, double scale,
                       double (&out)[R][C]) {
    const int base = npts * (npts - 1) / 2 + 1;
    for (int m = 0; m < mi; ++m)
        for (int k = 0; k < nk; ++k) out[m][k] = 0;
    for (int h = 0; h < npts; ++h) {
        const double u = tscale * HERMIT.h[base + h];
        const double px = c + u - a, qx = c + u - b;
        double pm = WERMIT.w[base + h] * scale;
        for (int m = 0; m < mi; ++m) {
            double t = pm;
            for (int k = 0; k < nk; ++k) {
                out[m][k] += t;
                t *= qx;
            }
            pm *= px;
        }
    }
}
// Fills 0! to n! into FACTS; more than 100 stops the run.
void inifac(int32_t n);
// The coefficient coupling (j1 m1) and (j2 m2) to (j m); every argument is twice the quantum
// number. Invalid couplings give 0; a factorial table too short for the request stops the run.
double clebsch(int32_t j1, int32_t j2, int32_t m1, int32_t m2, int32_t j, int32_t m);

// The N-point Gauss-Legendre rule on [x1, x2], nodes in descending order.
void glgqud(double x1, double x2, double* x, double* w, int n);

}  // namespace korvid
