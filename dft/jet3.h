// Truncated Taylor numbers to third order in N independent variables: a value, its gradient, its
// Hessian and its tensor of third derivatives (all index orders stored), for the kernel-derivative
// routines that need third derivatives of a functional written once as a template. apply1 puts a
// univariate function given by its value and first three derivatives on a number of either kind
// (the second-order numbers of jet.h drop the third).
#pragma once
#include <cmath>

#include "dft/jet.h"

namespace korvid::jet {

template <int N>
struct Jet3 {
    double v = 0;
    double g[N] = {};
    double h[N * N] = {};
    double t[N * N * N] = {};

    Jet3() = default;
    // Implicit on purpose of use: a plain double becomes a constant with zero derivatives, so
    // T(0.0) works in a template.
    Jet3(double x) : v(x) {}
    // The index must lie in 0..N-1; it is not checked. Second and third derivatives of an input
    // are zero.
    static Jet3 var(int i, double x) {
        Jet3 r(x);
        r.g[i] = 1;
        return r;
    }
    double hess(int i, int j) const { return h[i * N + j]; }
    // Row-major with k fastest: for N = 2, third(1, 0, 1) reads t[(1 * 2 + 0) * 2 + 1] = t[5].
    double third(int i, int j, int k) const { return t[(i * N + j) * N + k]; }
};

// The derivatives f, d1, d2 and d3 must be taken at a.v. Example with one variable: a = x * x at x
// = 1 has g = 2, h = 2, t = 0; the logarithm gives d1 = 1, d2 = -1, d3 = 2, hence g = 2, h = 2 - 4
// = -2 and t = -12 + 16 = 4, the derivatives of 2 ln x.
template <int N>
inline Jet3<N> apply1(const Jet3<N>& a, double f, double d1, double d2, double d3) {
    Jet3<N> r(f);
    for (int i = 0; i < N; ++i) r.g[i] = d1 * a.g[i];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) r.h[i * N + j] = d1 * a.h[i * N + j] + d2 * a.g[i] * a.g[j];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k)
                r.t[(i * N + j) * N + k] =
                    d1 * a.t[(i * N + j) * N + k] +
                    d2 * (a.h[i * N + j] * a.g[k] + a.h[i * N + k] * a.g[j] + a.h[j * N + k] * a.g[i]) +
                    d3 * a.g[i] * a.g[j] * a.g[k];
    return r;
}
template <int N, int O>
inline Jet<N, O> apply1(const Jet<N, O>& a, double f, double d1, double d2, double) {
    return chain(a, f, d1, d2);
}
// A plain number has no derivatives to propagate, so the value already computed by the caller is
// the answer.
inline double apply1(double, double f, double, double, double) { return f; }

template <int N>
inline Jet3<N> operator+(const Jet3<N>& a, const Jet3<N>& b) {
    Jet3<N> r(a.v + b.v);
    for (int i = 0; i < N; ++i) r.g[i] = a.g[i] + b.g[i];
    for (int i = 0; i < N * N; ++i) r.h[i] = a.h[i] + b.h[i];
    for (int i = 0; i < N * N * N; ++i) r.t[i] = a.t[i] + b.t[i];
    return r;
}
template <int N>
inline Jet3<N> operator*(double s, const Jet3<N>& a) {
    Jet3<N> r(s * a.v);
    for (int i = 0; i < N; ++i) r.g[i] = s * a.g[i];
    for (int i = 0; i < N * N; ++i) r.h[i] = s * a.h[i];
    for (int i = 0; i < N * N * N; ++i) r.t[i] = s * a.t[i];
    return r;
}
template <int N>
inline Jet3<N> operator*(const Jet3<N>& a, double s) {
    return s * a;
}
template <int N>
inline Jet3<N> operator-(const Jet3<N>& a) {
    return -1.0 * a;
}
template <int N>
inline Jet3<N> operator-(const Jet3<N>& a, const Jet3<N>& b) {
    return a + (-b);
}
template <int N>
inline Jet3<N> operator+(const Jet3<N>& a, double s) {
    Jet3<N> r = a;
    // A constant shifts the value alone; g, h and t stay as copied.
    r.v += s;
    return r;
}
template <int N>
inline Jet3<N> operator+(double s, const Jet3<N>& a) {
    return a + s;
}
template <int N>
inline Jet3<N> operator-(const Jet3<N>& a, double s) {
    return a + (-s);
}
template <int N>
inline Jet3<N> operator-(double s, const Jet3<N>& a) {
    return (-a) + s;
}
template <int N>
inline Jet3<N> operator*(const Jet3<N>& a, const Jet3<N>& b) {
    Jet3<N> r(a.v * b.v);
    for (int i = 0; i < N; ++i) r.g[i] = a.g[i] * b.v + a.v * b.g[i];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            r.h[i * N + j] = a.h[i * N + j] * b.v + a.v * b.h[i * N + j] + a.g[i] * b.g[j] + a.g[j] * b.g[i];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            for (int k = 0; k < N; ++k) {
                const int ijk = (i * N + j) * N + k;
                // Leibniz rule over three indices: eight terms, by which factor takes each
                // derivative. For x times x * x at x = 3 only the three a.g * b.h terms survive, 3
                // * (1 * 2) = 6, the third derivative of x^3.
                r.t[ijk] = a.t[ijk] * b.v + a.v * b.t[ijk] + a.h[i * N + j] * b.g[k] + a.h[i * N + k] * b.g[j] +
                           a.h[j * N + k] * b.g[i] + a.g[i] * b.h[j * N + k] + a.g[j] * b.h[i * N + k] +
                           a.g[k] * b.h[i * N + j];
            }
    return r;
}
// Needs a.v nonzero; both division operators with a jet denominator inherit this.
template <int N>
inline Jet3<N> recip(const Jet3<N>& a) {
    const double r = 1 / a.v;
    return apply1(a, r, -r * r, 2 * r * r * r, -6 * r * r * r * r);
}
template <int N>
inline Jet3<N> operator/(const Jet3<N>& a, const Jet3<N>& b) {
    return a * recip(b);
}
template <int N>
inline Jet3<N> operator/(const Jet3<N>& a, double s) {
    return (1 / s) * a;
}
template <int N>
inline Jet3<N> operator/(double s, const Jet3<N>& a) {
    return s * recip(a);
}
template <int N>
inline Jet3<N> pow(const Jet3<N>& a, double p) {
    // The derivatives are obtained by dividing f by powers of x, which saves further pow calls but
    // requires a.v nonzero, and positive when p is not an integer.
    const double f = std::pow(a.v, p), x = a.v;
    return apply1(a, f, p * f / x, p * (p - 1) * f / (x * x), p * (p - 1) * (p - 2) * f / (x * x * x));
}
template <int N>
inline Jet3<N> exp(const Jet3<N>& a) {
    const double e = std::exp(a.v);
    return apply1(a, e, e, e, e);
}
template <int N>
inline Jet3<N> log(const Jet3<N>& a) {
    const double r = 1 / a.v;
    return apply1(a, std::log(a.v), r, -r * r, 2 * r * r * r);
}
template <int N>
inline Jet3<N> sqrt(const Jet3<N>& a) {
    // Needs a.v above zero, since each derivative divides by the root.
    const double s = std::sqrt(a.v), x = a.v;
    return apply1(a, s, 0.5 / s, -0.25 / (s * x), 0.375 / (s * x * x));
}
template <int N>
inline Jet3<N> atan(const Jet3<N>& a) {
    const double x = a.v, d = 1 / (1 + x * x);
    // At x = 0 the derivatives are 1, 0 and -2, matching the series x - x^3/3.
    return apply1(a, std::atan(x), d, -2 * x * d * d, (6 * x * x - 2) * d * d * d);
}
template <int N>
inline Jet3<N> asinh(const Jet3<N>& a) {
    const double x = a.v, q = std::sqrt(1 + x * x), q3 = q * q * q;
    // The derivatives are 1/q, -x/q^3 and (2x^2 - 1)/q^5; q is at least 1, so no argument makes a
    // denominator vanish.
    return apply1(a, std::asinh(x), 1 / q, -x / q3, (2 * x * x - 1) / (q3 * q * q));
}

}  // namespace korvid::jet
