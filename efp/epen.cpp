// Charge-penetration damping of two expansion points with screening exponents a and b at
// distance R: p = aR, q = bR, A = a^2, B = b^2, d = |a - b|. With d below 1e-5 the forms of one
// exponent (built from p) are used.
#include <cmath>

#include "efp/efp.h"
#include "efp/epen_t.h"

namespace korvid {

namespace {
constexpr double kSame = 0.00001;
bool two(double d) { return d >= kSame; }
}  // namespace

void epenchch(double p, double q, double a2, double b2, double d, double& f, double& gl, double& gk) {
    epen_forms::chch(p, q, a2, b2, d, f, gl, gk);
}

void epenchdip(double p, double q, double a2, double b2, double d, double& f, double& gl, double& gk) {
    epen_forms::chdip(p, q, a2, b2, d, f, gl, gk);
}

void epenchqu(double p, double q, double a2, double b2, double d, double r2, double& f, double& gl, double& gk) {
    epen_forms::chqu(p, q, a2, b2, d, r2, f, gl, gk);
}

void epenchoct(double p, double q, double a2, double b2, double d, double r7, double& f, double& gl, double& gk) {
    epen_forms::choct(p, q, a2, b2, d, r7, f, gl, gk);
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
