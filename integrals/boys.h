// Boys function F_m(T) = integral_0^1 u^(2m) exp(-T u^2) du: the interpolation tables every fast
// engine reads (FMTTBL, loaded from ERICFMT by gridin), the one evaluator that applies them, the
// fit generator that makes the file, and the start-up of the fast engines (eripre).
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace korvid {

inline constexpr int FMT_POINTS = 451;    // points of each F_m block
inline constexpr int FMT_XPOINTS = 1001;  // points of the exp(-T) table
inline constexpr int FMT_BLOCKS = 8;      // orders 0, 1, 2, 3, 4, 8, 12, 16
inline constexpr int FMT_ORDER[FMT_BLOCKS] = {0, 1, 2, 3, 4, 8, 12, 16};

struct Fmttbl {
    // fgrid[(block * 451 + point) * 5 + coefficient], block 0..7: F_m ~ c1 + c2 x + ... + c5 x^4, x = finc * T
    std::array<double, FMT_BLOCKS * FMT_POINTS * 5> fgrid{};
    std::array<double, FMT_XPOINTS * 5> xgrid{};  // exp(-T) the same way with xinc
    double tmax = 0;                              // the tables serve T <= tmax
    std::array<double, FMT_BLOCKS> finc{};        // points per unit of T of each block
    double xinc = 0;                              // points per unit of T of the exp(-T) table
    std::array<double, 16> recodd{};              // 1/(2k+1), k = 0..15
    std::array<double, 17> dfact{};               // (2i-1)!!, i = 0..16
    int32_t nfit = 0;                             // polynomial degree of the fits
};
inline Fmttbl FMTTBL;

// Output-block strides of the class-specialised driver: 1, NC, NC^2, NC^3.
struct Eridat {
    std::array<int32_t, 4> len{1, 4, 16, 64};
};
inline Eridat ERIDAT;

// Screening constants of the rotated-axis engine: small-pair threshold, skip threshold, largest
// exponent argument kept, and a fourth word the start-up leaves alone.
struct Intac2 {
    std::array<double, 4> v{1e-11, 1e-13, 57.5645, 0.0};
};
inline Intac2 INTAC2;

// Reads ERICFMT on the master and broadcasts the tables. Stops the run, naming the file, when it
// is missing, short, unreadable, or reaches beyond the table sizes.
void gridin();
// Start-up of the fast engines for an integral run: the banner and the table load on the first
// call of the process, then strides, constant tables, screening constants and coefficient maxima.
void eripre();
// Whether the tables are loaded (eripre has run in this process).
bool fmt_loaded();

// ---- the fit generator (preparation step; no integral run calls it) ----------------------------

// F_n(T) by a series of positive terms in extended precision: exact to about 1e-18 relative for
// every T the tables need (and beyond, more slowly).
long double ftmval(long double t, int n);
// Coefficient of T_v(y) in the Chebyshev expansion of F_m(T0 + B y), y in [-1, 1].
long double chebyg(long double b, long double t0, int v, int m);
// The same for exp(-(T0 + B y)).
long double chebyx(long double b, long double t0, int v);
// Fills the fit tables of FMTTBL for orders up to mreq (13..16 for the 8 blocks), fits of degree
// nord (<= 4), target accuracy 10^-iexp, table range up to tmax. Returns false, leaving FMTTBL
// as it was, when a block would need more points than the table holds.
bool cheby(int mreq, int nord, double iexp, double tmax);
// The ERICFMT text of the current FMTTBL tables.
std::string ericfmt_text();

// ---- evaluation ------------------------------------------------------------------------------

namespace boys_detail {
inline double poly(const double* c, double x) { return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4]))); }
inline double table(int block, double t) {
    const double x = FMTTBL.finc[block] * t;
    const int n = int(x + 0.5);
    return poly(&FMTTBL.fgrid[(size_t(block) * FMT_POINTS + n) * 5], x);
}
inline double exp_table(double t) {
    const double x = FMTTBL.xinc * t;
    const int n = int(x + 0.5);
    return poly(&FMTTBL.xgrid[size_t(n) * 5], x);
}
}  // namespace boys_detail

// From T = FMT_EXP_DROP[m] on, exp(-T) lies below 2^-58 of (2k-1) F_{k-1}(T) for every k <= m (the
// smallest of them is the one of k = m once T > m): the upward recursion's subtraction then returns
// its first operand to the last bit, so exp(-T) is not formed there. F_0 alone never needs it.
inline constexpr double FMT_EXP_DROP[17] = {0, 43, 47, 50, 53, 55, 58, 60, 63, 65, 67, 70, 72, 74, 76, 78, 80};

// F_0..F_m at T (m <= 16) into f[0..m]. T <= TMAX: the highest order from its block (or from the
// next tabulated order above it) and downward recursion with the tabulated exp(-T). Above TMAX:
// F_0 = sqrt(pi/4T) erf(sqrt T) and upward recursion with exp(-T), stable for every order from
// T = 10 on; the bare closed form (2m-1)!!/(2T)^m sqrt(pi/T)/2 drops the exp(-T) terms and is off
// by a few 1e-7 at the end of a table of 451 points of degree 4.
inline void fmt_values(double t, int m, double* f) {
    // Written so that a NaN argument takes the closed branch and never indexes the tables.
    if (!(t <= FMTTBL.tmax)) {
        const double e = t < FMT_EXP_DROP[m] ? std::exp(-t) : 0.0, r = 0.5 / t, st = std::sqrt(t);
        // erf rounds to 1 from sqrt T = 6 on (erfc(6) < 2^-54).
        f[0] = 0.886226925452758014 / st * (st >= 6.0 ? 1.0 : std::erf(st));
        for (int k = 1; k <= m; ++k) f[k] = ((2 * k - 1) * f[k - 1] - e) * r;
        return;
    }
    int block = m, top = m;
    if (m > 4) {
        block = m <= 8 ? 5 : (m <= 12 ? 6 : 7);
        top = FMT_ORDER[block];
    }
    double ftop = boys_detail::table(block, t);
    if (top == m) {
        f[m] = ftop;
        if (m == 0) return;
    }
    const double e = boys_detail::exp_table(t), t2 = 2.0 * t;
    for (int k = top - 1; k >= 0; --k) {
        ftop = (t2 * ftop + e) * FMTTBL.recodd[k];
        if (k <= m) f[k] = ftop;
    }
}

}  // namespace korvid
