// Truncated Taylor numbers for the functional kernels: a value with its gradient (and, for O = 2,
// its Hessian) in N independent variables. Each kernel writes its energy expression once, as a
// template, and gets exact first and second derivatives by the chain rule of every operation.
#pragma once
#include <cmath>

namespace korvid::jet {

template <int N, int O>
struct Jet {
    static constexpr int kH = O == 2 ? N * N : 1;
    double v = 0;
    double g[N] = {};
    double h[kH] = {};

    Jet() = default;
    Jet(double x) : v(x) {}  // a constant
    static Jet var(int i, double x) {
        Jet r(x);
        r.g[i] = 1;
        return r;
    }
    double hess(int i, int j) const {
        if constexpr (O == 2)
            return h[i * N + j];
        else
            return 0.0 * i * j;
    }
};

// f(a) with f' = d1 and f'' = d2 at a.v. Terms that multiply a vanishing derivative are left out,
// so a constant argument at a singular point of f (a power of zero) stays a finite constant.
template <int N, int O>
inline Jet<N, O> chain(const Jet<N, O>& a, double f, double d1, double d2) {
    Jet<N, O> r(f);
    // Finite derivatives (the usual case) need no test per component: d1 * 0 is 0.
    if (std::isfinite(d1) && (O == 1 || std::isfinite(d2))) {
        for (int i = 0; i < N; ++i) r.g[i] = d1 * a.g[i];
        if constexpr (O == 2)
            for (int i = 0; i < N; ++i)
                for (int j = 0; j < N; ++j) r.h[i * N + j] = d1 * a.h[i * N + j] + d2 * a.g[i] * a.g[j];
        return r;
    }
    for (int i = 0; i < N; ++i) r.g[i] = a.g[i] != 0 ? d1 * a.g[i] : 0.0;
    if constexpr (O == 2) {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                const double gg = a.g[i] * a.g[j], hh = a.h[i * N + j];
                r.h[i * N + j] = (hh != 0 ? d1 * hh : 0.0) + (gg != 0 ? d2 * gg : 0.0);
            }
    }
    return r;
}

template <int N, int O>
inline Jet<N, O> operator+(const Jet<N, O>& a, const Jet<N, O>& b) {
    Jet<N, O> r(a.v + b.v);
    for (int i = 0; i < N; ++i) r.g[i] = a.g[i] + b.g[i];
    if constexpr (O == 2)
        for (int i = 0; i < N * N; ++i) r.h[i] = a.h[i] + b.h[i];
    return r;
}
template <int N, int O>
inline Jet<N, O> operator-(const Jet<N, O>& a, const Jet<N, O>& b) {
    Jet<N, O> r(a.v - b.v);
    for (int i = 0; i < N; ++i) r.g[i] = a.g[i] - b.g[i];
    if constexpr (O == 2)
        for (int i = 0; i < N * N; ++i) r.h[i] = a.h[i] - b.h[i];
    return r;
}
template <int N, int O>
inline Jet<N, O> operator-(const Jet<N, O>& a) {
    return Jet<N, O>(0.0) - a;
}
template <int N, int O>
inline Jet<N, O> operator*(const Jet<N, O>& a, const Jet<N, O>& b) {
    Jet<N, O> r(a.v * b.v);
    for (int i = 0; i < N; ++i) r.g[i] = a.g[i] * b.v + a.v * b.g[i];
    if constexpr (O == 2)
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
                r.h[i * N + j] = a.h[i * N + j] * b.v + a.v * b.h[i * N + j] + a.g[i] * b.g[j] + a.g[j] * b.g[i];
    return r;
}
template <int N, int O>
inline Jet<N, O> operator*(double s, const Jet<N, O>& a) {
    Jet<N, O> r(s * a.v);
    for (int i = 0; i < N; ++i) r.g[i] = s * a.g[i];
    if constexpr (O == 2)
        for (int i = 0; i < N * N; ++i) r.h[i] = s * a.h[i];
    return r;
}
template <int N, int O>
inline Jet<N, O> operator*(const Jet<N, O>& a, double s) {
    return s * a;
}
template <int N, int O>
inline Jet<N, O> operator+(const Jet<N, O>& a, double s) {
    Jet<N, O> r = a;
    r.v += s;
    return r;
}
template <int N, int O>
inline Jet<N, O> operator+(double s, const Jet<N, O>& a) {
    return a + s;
}
template <int N, int O>
inline Jet<N, O> operator-(const Jet<N, O>& a, double s) {
    return a + (-s);
}
template <int N, int O>
inline Jet<N, O> operator-(double s, const Jet<N, O>& a) {
    return (-a) + s;
}
template <int N, int O>
inline Jet<N, O> recip(const Jet<N, O>& a) {
    const double r = 1 / a.v;
    return chain(a, r, -r * r, 2 * r * r * r);
}
template <int N, int O>
inline Jet<N, O> operator/(const Jet<N, O>& a, const Jet<N, O>& b) {
    return a * recip(b);
}
template <int N, int O>
inline Jet<N, O> operator/(const Jet<N, O>& a, double s) {
    return (1 / s) * a;
}
template <int N, int O>
inline Jet<N, O> operator/(double s, const Jet<N, O>& a) {
    return s * recip(a);
}

// x^p for x >= 0; at x = 0 the value is 0 (p > 0) and the derivatives are those of p where finite.
template <int N, int O>
inline Jet<N, O> pow(const Jet<N, O>& a, double p) {
    if (a.v == 0) {
        const double d1 = p == 1 ? 1.0 : (p > 1 ? 0.0 : INFINITY);
        const double d2 = p == 2 ? 2.0 : (p > 2 || p == 1 ? 0.0 : INFINITY);
        return chain(a, 0.0, d1, d2);
    }
    const double f = std::pow(a.v, p);
    return chain(a, f, p * f / a.v, p * (p - 1) * f / (a.v * a.v));
}
template <int N, int O>
inline Jet<N, O> exp(const Jet<N, O>& a) {
    const double e = std::exp(a.v);
    return chain(a, e, e, e);
}
template <int N, int O>
inline Jet<N, O> log(const Jet<N, O>& a) {
    return chain(a, std::log(a.v), 1 / a.v, -1 / (a.v * a.v));
}
template <int N, int O>
inline Jet<N, O> log1p(const Jet<N, O>& a) {
    const double d = 1 / (1 + a.v);
    return chain(a, std::log1p(a.v), d, -d * d);
}
template <int N, int O>
inline Jet<N, O> expm1(const Jet<N, O>& a) {
    const double e = std::exp(a.v);
    return chain(a, std::expm1(a.v), e, e);
}
template <int N, int O>
inline Jet<N, O> sqrt(const Jet<N, O>& a) {
    const double s = std::sqrt(a.v);
    return chain(a, s, 0.5 / s, -0.25 / (s * a.v));
}
// sqrt whose derivatives are taken as 0 at exactly 0 (the limit where the square root only
// multiplies terms that vanish with it).
template <int N, int O>
inline Jet<N, O> sqrt0(const Jet<N, O>& a) {
    if (a.v <= 0) return Jet<N, O>(0.0);
    return sqrt(a);
}
template <int N, int O>
inline Jet<N, O> atan(const Jet<N, O>& a) {
    const double d = 1 / (1 + a.v * a.v);
    return chain(a, std::atan(a.v), d, -2 * a.v * d * d);
}
template <int N, int O>
inline Jet<N, O> asinh(const Jet<N, O>& a) {
    const double q = std::sqrt(1 + a.v * a.v);
    return chain(a, std::asinh(a.v), 1 / q, -a.v / (q * q * q));
}
// A jet clamped at zero: a negative value becomes the constant 0.
template <int N, int O>
inline Jet<N, O> clamp0(const Jet<N, O>& a) {
    return a.v < 0 ? Jet<N, O>(0.0) : a;
}

// s asinh(b s) as a function of u = s^2: even in s, so smooth in u at u = 0.
template <int N, int O>
inline Jet<N, O> sasinh(const Jet<N, O>& u, double b) {
    const double x = u.v, b2 = b * b;
    if (b2 * x < 1e-6) {
        const double b3 = b2 * b, b5 = b3 * b2, b7 = b5 * b2;
        const double f = b * x - b3 * x * x / 6 + 3 * b5 * x * x * x / 40 - 15 * b7 * x * x * x * x / 336;
        const double d1 = b - b3 * x / 3 + 9 * b5 * x * x / 40 - 60 * b7 * x * x * x / 336;
        const double d2 = -b3 / 3 + 9 * b5 * x / 20 - 180 * b7 * x * x / 336;
        return chain(u, f, d1, d2);
    }
    const double s = std::sqrt(x), as = std::asinh(b * s), q = std::sqrt(1 + b2 * x);
    const double nn = as + b * s / q, dn = b / q + b / (q * q * q);
    return chain(u, s * as, nn / (2 * s), (s * dn - nn) / (4 * s * s * s));
}

}  // namespace korvid::jet
