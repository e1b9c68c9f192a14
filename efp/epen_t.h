// The charge-penetration damping forms of two points as templates over the number type, so that
// the fragment-pair derivatives can carry their distance dependence (efp/dual.h); epen.cpp gives
// the double versions.
#pragma once
#include <cmath>

namespace korvid::epen_forms {

// The two-exponent forms divide by a2 - b2 and lose their digits as the exponents meet; below this
// difference their limits for b going to a take over.
constexpr double kSame = 0.00001;
inline bool two(double d) { return d >= kSame; }

// f joins both exponents, gl takes q alone and gk p alone. At p = q = 0 all three are -1 in either
// branch.
template <class T>
void chch(const T& p, const T& q, double a2, double b2, double d, T& f, T& gl, T& gk) {
    using std::exp;
    // Called unqualified, so that a number type's own exp is found by argument lookup.
    const T ep = exp(-p);
    if (two(d)) {
        const T eq = exp(-q);
        f = b2 / (a2 - b2) * ep - a2 / (a2 - b2) * eq;
        gl = -eq;
        gk = -ep;
    } else {
        f = -(1.0 + p / 2.0) * ep;
        gl = gk = -ep;
    }
}

template <class T>
void chdip(const T& p, const T& q, double a2, double b2, double d, T& f, T& gl, T& gk) {
    using std::exp;
    const T ep = exp(-p);
    if (two(d)) {
        const T eq = exp(-q);
        f = b2 / (a2 - b2) * (1.0 + p) * ep - a2 / (a2 - b2) * (1.0 + q) * eq;
        gl = -(1.0 + q) * eq;
        gk = -(1.0 + p) * ep;
    } else {
        // p = 2 gives f = -5 exp(-2), about -0.677.
        f = -(1.0 + p + p * p / 2.0) * ep;
        gl = gk = -(1.0 + p) * ep;
    }
}

template <class T>
void chqu(const T& p, const T& q, double a2, double b2, double d, const T& r2, T& f, T& gl, T& gk) {
    using std::exp;
    // Both exponentials are made ahead of the branch because gl takes q even when f has the
    // one-exponent form.
    const T ep = exp(-p), eq = exp(-q);
    if (two(d)) {
        f = (b2 / (b2 - a2) * p * p * ep + a2 / (a2 - b2) * q * q * eq) / r2;
    } else {
        f = p * p * p * ep / (2.0 * r2);
    }
    gl = q * q * eq / r2;
    gk = p * p * ep / r2;
}

template <class T>
void choct(const T& p, const T& q, double a2, double b2, double d, const T& r7, T& f, T& gl, T& gk) {
    using std::exp;
    const T ep = exp(-p);
    if (two(d)) {
        const T eq = exp(-q);
        f = (b2 / (b2 - a2) * (p + 3.0) * p * p * ep + a2 / (a2 - b2) * (q + 3.0) * q * q * eq) / r7;
        gl = (q + 3.0) * q * q * eq / r7;
    } else {
        f = (1.0 + p / 2.0) * p * p * p * ep / r7;
        // Built from p, as eq is not made in this branch, so gl equals gk.
        gl = (p + 3.0) * p * p * ep / r7;
    }
    gk = (p + 3.0) * p * p * ep / r7;
}

}  // namespace korvid::epen_forms
