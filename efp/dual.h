// Forward-mode derivatives: a value with its first derivatives along N directions, so that one
// evaluation of a pair term gives its gradient exactly (the fragment-pair derivatives).
#pragma once
#include <cmath>

namespace korvid {

// Carries a value v and its N partial derivatives through ordinary arithmetic, so a formula
// written once as a template yields energy and gradient together. A variable is seeded by var,
// while a plain double converts to a constant with zero derivatives. The compound operators hold
// the sum, product and quotient rules and the binary ones mostly build on them; sqrt, exp, erf and
// erfc go through chain.
template <int N>
struct Dual {
    double v = 0;
    double d[N] = {};
    Dual() = default;
    Dual(double x) : v(x) {}  // NOLINT: constants mix freely with variables
    // k must lie in 0..N-1; seeding x, y, z with k = 0, 1, 2 makes d the gradient on that vector.
    static Dual var(double x, int k) {
        Dual r(x);
        r.d[k] = 1;
        return r;
    }
    Dual& operator+=(const Dual& o) {
        v += o.v;
        for (int i = 0; i < N; ++i) d[i] += o.d[i];
        return *this;
    }
    Dual& operator-=(const Dual& o) {
        v -= o.v;
        for (int i = 0; i < N; ++i) d[i] -= o.d[i];
        return *this;
    }
    Dual& operator*=(const Dual& o) {
        // The derivatives come first because they need the old v: (3, d 1) times (2, d 5) gives
        // 1*2 + 3*5 = 17, then v = 6.
        for (int i = 0; i < N; ++i) d[i] = d[i] * o.v + v * o.d[i];
        v *= o.v;
        return *this;
    }
    Dual& operator/=(const Dual& o) {
        const double inv = 1.0 / o.v;
        // Here v * inv is the quotient, so v must still be the numerator.
        for (int i = 0; i < N; ++i) d[i] = (d[i] - v * inv * o.d[i]) * inv;
        v *= inv;
        return *this;
    }
};

template <int N> Dual<N> operator+(Dual<N> a, const Dual<N>& b) { return a += b; }
template <int N> Dual<N> operator-(Dual<N> a, const Dual<N>& b) { return a -= b; }
template <int N> Dual<N> operator*(Dual<N> a, const Dual<N>& b) { return a *= b; }
template <int N> Dual<N> operator/(Dual<N> a, const Dual<N>& b) { return a /= b; }
template <int N> Dual<N> operator+(Dual<N> a, double b) { a.v += b; return a; }
template <int N> Dual<N> operator+(double b, Dual<N> a) { a.v += b; return a; }
template <int N> Dual<N> operator-(Dual<N> a, double b) { a.v -= b; return a; }
template <int N> Dual<N> operator-(double b, const Dual<N>& a) { Dual<N> r(b); return r -= a; }
template <int N> Dual<N> operator*(Dual<N> a, double b) {
    a.v *= b;
    for (int i = 0; i < N; ++i) a.d[i] *= b;
    return a;
}
template <int N> Dual<N> operator*(double b, Dual<N> a) { return a * b; }
// Multiplying by the reciprocal can differ from a true division in the last bit.
template <int N> Dual<N> operator/(Dual<N> a, double b) { return a * (1.0 / b); }
template <int N> Dual<N> operator/(double b, const Dual<N>& a) { Dual<N> r(b); return r /= a; }
template <int N> Dual<N> operator-(Dual<N> a) { return a * -1.0; }

// The caller supplies f and df already evaluated at a.v.
template <int N> Dual<N> chain(const Dual<N>& a, double f, double df) {
    Dual<N> r(f);
    for (int i = 0; i < N; ++i) r.d[i] = df * a.d[i];
    return r;
}
template <int N> Dual<N> sqrt(const Dual<N>& a) {
    // Needs a.v > 0: at zero the slope 0.5 / s is infinite. At 4 it is 0.25.
    const double s = std::sqrt(a.v);
    return chain(a, s, 0.5 / s);
}
template <int N> Dual<N> exp(const Dual<N>& a) {
    const double e = std::exp(a.v);
    return chain(a, e, e);
}
template <int N> Dual<N> erf(const Dual<N>& a) {
    return chain(a, std::erf(a.v), 2.0 / std::sqrt(M_PI) * std::exp(-a.v * a.v));
}
template <int N> Dual<N> erfc(const Dual<N>& a) {
    return chain(a, std::erfc(a.v), -2.0 / std::sqrt(M_PI) * std::exp(-a.v * a.v));
}

// Lets templates branch on a magnitude, such as a cut-off test, for either number type.
inline double value(double x) { return x; }
template <int N> double value(const Dual<N>& x) { return x.v; }

}  // namespace korvid
