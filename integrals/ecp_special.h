// Special functions of the ECP radial integrals, also a service of other code: Dawson's integral
// F, the Dawson-type integral of the error function H, erf, the Gaussian radial moments and the
// table of monomial integrals over the unit sphere.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// A piecewise polynomial in powers of |x| on intervals [k h, (k+1) h): coefficients back to back,
// first and last coefficient of each interval (counted from 1), and the width.
template <int NC, int NI>
struct PiecewiseTable {
    std::array<double, NC + 1> c{};
    std::array<int32_t, NI + 1> first{}, last{};
    double h = 0;
};
inline PiecewiseTable<249, 40> DAWFCM;
inline PiecewiseTable<246, 40> DERFCM;
inline PiecewiseTable<142, 20> ERRFCM;

void dawt();
void dawert();
void errt();
// F(x) = exp(-x^2) int_0^x exp(v^2) dv.
double dawf(double x);
// H(x) = exp(-x^2) int_0^|x| exp(v^2) erf(v) dv.
double dawerf(double x);
// erf(x); exactly +-1 from |x| = 4.86 on. errt must have run once in the process.
double errf(double x);
// int_0^inf r^n exp(-a r^2) dr for n = 0..17.
double fa(int n, double a);
// Fills the 25 x 25 x 25 table (first index fastest) of int x^p y^q z^s over the unit sphere for
// p, q, s up to 4 lmax; stops the run when 4 lmax + 1 exceeds 25.
void ftab(double* table, int lmax);

namespace ecp_tables {
extern const int DAWSON_DEGREE[40];
extern const double DAWSON_COEF[249];
extern const int DAWSON_ERF_DEGREE[40];
extern const double DAWSON_ERF_COEF[246];
extern const int ERF_DEGREE[20];
extern const double ERF_COEF[142];
}  // namespace ecp_tables

}  // namespace korvid
