/*
 * Evaluates Dawson-type and error functions from piecewise polynomials, and gives closed-form
 * Gaussian radial moments and integrals of monomials over the unit sphere. The three table loaders
 * share one filler and must run before the matching evaluator, which reads the filled global
 * table. Beyond the tabulated range the evaluators switch to an asymptotic series or a constant.
 */
#include "integrals/ecp_special.h"

#include <cmath>

#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

// Packs the coefficients end to end from index 1, lowest power first; interval k owns
// first[k]..last[k], one entry more than its degree.
template <int NC, int NI>
void fill(PiecewiseTable<NC, NI>& t, const int* degree, const double* coef) {
    int pos = 0;
    for (int k = 1; k <= NI; ++k) {
        t.first[k] = pos + 1;
        for (int j = 0; j <= degree[k - 1]; ++j) {
            t.c[pos + 1] = coef[pos];
            ++pos;
        }
        t.last[k] = pos;
    }
    t.h = 0.25;
}

// Horner evaluation in b itself, not in an offset from the interval's start. Needs 0 <= b < NI*h:
// b = 0.6 gives k = 3.
template <int NC, int NI>
double piece(const PiecewiseTable<NC, NI>& t, double b) {
    const int k = int(b / t.h) + 1;
    double v = 0;
    for (int i = t.last[k]; i >= t.first[k]; --i) v = v * b + t.c[i];
    return v;
}

// (1/(2x)) sum_{n=0..9} (2n-1)!!/(2x^2)^n.
double asymptotic(double x) {
    const double u = 1.0 / (x * x);
    double s = 1.0;
    for (int n = 9; n >= 1; --n) s = 1.0 + (n - 0.5) * u * s;
    return s / (2 * x);
}

}  // namespace

void dawt() { fill(DAWFCM, ecp_tables::DAWSON_DEGREE, ecp_tables::DAWSON_COEF); }
void dawert() { fill(DERFCM, ecp_tables::DAWSON_ERF_DEGREE, ecp_tables::DAWSON_ERF_COEF); }
void errt() { fill(ERRFCM, ecp_tables::ERF_DEGREE, ecp_tables::ERF_COEF); }

double dawf(double x) {
    const double b = std::abs(x);
    if (b >= 10.0) return asymptotic(x);
    const double v = piece(DAWFCM, b);
    return x < 0 ? -v : v;
}

double dawerf(double x) {
    const double b = std::abs(x);
    // Passing b rather than x keeps the result even, whereas dawf passes x to keep its sign.
    if (b >= 10.0) return asymptotic(b);
    return piece(DERFCM, b);
}

double errf(double x) {
    if (x >= 4.86) return 1.0;
    if (x <= -4.86) return -1.0;
    const double v = piece(ERRFCM, std::abs(x));
    return x < 0 ? -v : v;
}

// Integral of r^n exp(-a r^2) over r from 0 to infinity, for a > 0 and n = 0..17; n = 3 gives
// 0.5/a^2.
double fa(int n, double a) {
    static constexpr double gammo[9] = {0.5, 0.5, 1, 3, 12, 60, 360, 2520, 20160};
    static constexpr double gamme[9] = {0.5,     0.25,       0.375,       0.9375,       3.28125,
                                        14.765625, 81.2109375, 527.87109375, 3959.033203125};
    const double sqrpi = 1.7724538509055160273;
    const int k = n / 2;
    // a^(k+1) by repeated squaring.
    double p = 1, base = a;
    for (int e = k + 1; e > 0; e >>= 1) {
        if (e & 1) p *= base;
        base *= base;
    }
    return n % 2 ? gammo[k] / p : sqrpi * gamme[k] * std::sqrt(a) / p;
}

void ftab(double* t, int lmax) {
    const int n = 4 * lmax + 1;
    if (n > 25) {
        fwrite(6, "(' FTAB: NMAX TOO LARGE =',I3)", lmax);
        abrt();
    }
    // The stride stays 25 whatever lmax is, so t needs room for 25^3 values.
    auto at = [t](int p, int q, int s) -> double& { return t[p + 25 * (q + 25 * s)]; };
    for (int s = 0; s < n; ++s)
        for (int q = 0; q < n; ++q)
            for (int p = 0; p < n; ++p) at(p, q, s) = 0.0;
    at(0, 0, 0) = 12.566370614359;
    // Odd powers integrate to zero and stay so. Each even power follows from the one two lower:
    // x^2 gives 4 pi/3, x^2 y^2 then 4 pi/15.
    for (int s = 0; s < n; s += 2) {
        if (s > 0) at(0, 0, s) = at(0, 0, s - 2) * (s - 1) / double(s + 1);
        for (int q = 0; q < n; q += 2) {
            if (q > 0) at(0, q, s) = at(0, q - 2, s) * (q - 1) / double(q + s + 1);
            for (int p = 2; p < n; p += 2) at(p, q, s) = at(p - 2, q, s) * (p - 1) / double(p + q + s + 1);
        }
    }
}

}  // namespace korvid
