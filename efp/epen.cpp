// Charge-penetration damping of two expansion points with screening exponents a and b at
// distance R: p = aR, q = bR, A = a^2, B = b^2, d = |a - b|. With d below 1e-5 the forms of one
// exponent (built from p) are used.
#include <cmath>

#include "efp/efp.h"

namespace korvid {

namespace {
constexpr double kSame = 0.00001;
bool two(double d) { return d >= kSame; }
}  // namespace

void epenchch(double p, double q, double a2, double b2, double d, double& f, double& gl, double& gk) {
    const double ep = std::exp(-p);
    if (two(d)) {
        const double eq = std::exp(-q);
        f = b2 / (a2 - b2) * ep - a2 / (a2 - b2) * eq;
        gl = -eq;
        gk = -ep;
    } else {
        f = -(1.0 + p / 2.0) * ep;
        gl = gk = -ep;
    }
}

void epenchdip(double p, double q, double a2, double b2, double d, double& f, double& gl, double& gk) {
    const double ep = std::exp(-p);
    if (two(d)) {
        const double eq = std::exp(-q);
        f = b2 / (a2 - b2) * (1.0 + p) * ep - a2 / (a2 - b2) * (1.0 + q) * eq;
        gl = -(1.0 + q) * eq;
        gk = -(1.0 + p) * ep;
    } else {
        f = -(1.0 + p + p * p / 2.0) * ep;
        gl = gk = -(1.0 + p) * ep;
    }
}

void epenchqu(double p, double q, double a2, double b2, double d, double r2, double& f, double& gl, double& gk) {
    const double ep = std::exp(-p), eq = std::exp(-q);
    if (two(d)) {
        f = (b2 / (b2 - a2) * p * p * ep + a2 / (a2 - b2) * q * q * eq) / r2;
    } else {
        f = p * p * p * ep / (2.0 * r2);
    }
    gl = q * q * eq / r2;
    gk = p * p * ep / r2;
}

void epenchoct(double p, double q, double a2, double b2, double d, double r7, double& f, double& gl, double& gk) {
    const double ep = std::exp(-p);
    if (two(d)) {
        const double eq = std::exp(-q);
        f = (b2 / (b2 - a2) * (p + 3.0) * p * p * ep + a2 / (a2 - b2) * (q + 3.0) * q * q * eq) / r7;
        gl = (q + 3.0) * q * q * eq / r7;
    } else {
        f = (1.0 + p / 2.0) * p * p * p * ep / r7;
        gl = (p + 3.0) * p * p * ep / r7;
    }
    gk = (p + 3.0) * p * p * ep / r7;
}

double epenp4(double p, double q, double a2, double b2, double d, double r2) {
    const double r4 = r2 * r2, ep = std::exp(-p);
    if (two(d)) {
        const double eq = std::exp(-q);
        return -(a2 / (a2 - b2) * q * q * q * eq + b2 / (b2 - a2) * p * p * p * ep) / r4;
    }
    return (1.0 - p) * p * p * p * ep / (2.0 * r4);
}

double epenp5(double p, double q, double a2, double b2, double d, double r7) {
    const double ep = std::exp(-p);
    if (two(d)) {
        const double eq = std::exp(-q);
        return -(3.0 / r7) * (b2 / (b2 - a2) * (p * p + 5.0 * p + 5.0) * ep + a2 / (a2 - b2) * (q * q + 5.0 * q + 5.0) * eq);
    }
    return -(3.0 / (2.0 * r7)) * (p * p * p + 5.0 * p * p + 10.0 * p + 10.0) * ep;
}

double epenp6(double p, double q, double a2, double b2, double d, double r9) {
    const double ep = std::exp(-p);
    if (two(d)) {
        const double eq = std::exp(-q);
        return -(1.0 / r9) * (a2 / (a2 - b2) * (q * q + 7.0 * q + 15.0) * q * q * eq +
                              b2 / (b2 - a2) * (p * p + 7.0 * p + 15.0) * p * p * ep);
    }
    return -(4.0 + 5.0 * p / 2.0 + p * p / 2.0) * p * p * p * ep / r9;
}

}  // namespace korvid
