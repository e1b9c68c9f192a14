// Layout of the generated fits of the 1- to 5-point Rys rules (integrals/data/rys_fit.cpp).
#pragma once

namespace korvid::rysfit {

// One fitted function: coefficients kCoef[off .. off+deg] of a polynomial in Y = X - centre.
struct Poly {
    int off;
    int deg;
};
// Interval (previous hi, hi]: U_1..U_n then W_1..W_n. A corrected interval holds
// asymptotic form + exp(-X) * polynomial.
struct Interval {
    double hi;
    double centre;
    int corrected;
    Poly f[10];
};
struct FitSet {
    int nint;
    const Interval* iv;
    double small_a[10];  // below 3e-7: value = a - b X
    double small_b[10];
    double rho[5];       // squared positive nodes of the 2n-point Hermite rule
    double omega[5];     // their weights over sqrt(pi)/2
    double last;         // above this X the asymptotic form holds
};

extern const double kCoef[];
extern const FitSet kSets[6];

// The weight of the one-point rule alone (F0(X)), the same value rt123 gives for one root.
double weight1(double x);

}  // namespace korvid::rysfit
