// The charge-penetration damping factors: their two forms meet where the exponents meet, the
// switch between them, and exponents so large that their terms vanish.
#include <gtest/gtest.h>

#include <cmath>

#include "efp/efp.h"

namespace korvid {
namespace {

struct Factors {
    double f, gl, gk;
};

// All seven functions at exponents a (point k) and b (point l), distance r; the single-output
// ones in f.
Factors eval(int which, double a, double b, double r, double d) {
    const double p = a * r, q = b * r, a2 = a * a, b2 = b * b;
    Factors x{0, 0, 0};
    switch (which) {
        case 0: epenchch(p, q, a2, b2, d, x.f, x.gl, x.gk); break;
        case 1: epenchdip(p, q, a2, b2, d, x.f, x.gl, x.gk); break;
        case 2: epenchqu(p, q, a2, b2, d, r * r, x.f, x.gl, x.gk); break;
        case 3: epenchoct(p, q, a2, b2, d, std::pow(r, 7), x.f, x.gl, x.gk); break;
        case 4: x.f = epenp4(p, q, a2, b2, d, r * r); break;
        case 5: x.f = epenp5(p, q, a2, b2, d, std::pow(r, 7)); break;
        case 6: x.f = epenp6(p, q, a2, b2, d, std::pow(r, 9)); break;
    }
    return x;
}

// The one-exponent forms are the limits of the two-exponent forms as b tends to a: a formula
// with a wrong term on either side parts them.
TEST(EfpDamping, OneExponentFormIsTheLimitOfTheTwoExponentForm) {
    const char* names[7] = {"epenchch", "epenchdip", "epenchqu", "epenchoct", "epenp4", "epenp5", "epenp6"};
    for (int which = 0; which < 7; ++which)
        for (double r : {0.6, 1.7, 3.2}) {
            const double a = 1.3, b = a * (1 + 1e-6);
            const Factors two = eval(which, a, b, r, b - a), one = eval(which, a, a, r, 0.0);
            const double scale = std::fabs(one.f) + 1e-300;
            EXPECT_NEAR(two.f, one.f, 1e-4 * scale) << names[which] << " r=" << r;
            if (which <= 3) {
                EXPECT_NEAR(two.gk, one.gk, 1e-4 * (std::fabs(one.gk) + 1e-300)) << names[which];
                EXPECT_NEAR(two.gl, one.gl, 1e-4 * (std::fabs(one.gl) + 1e-300)) << names[which];
            }
        }
}

// d = 1e-5 takes the two-exponent form; just below it the one-exponent form, whose G_l of the
// charge, dipole and octupole factors is built from p while that of the quadrupole uses q.
TEST(EfpDamping, SwitchesFormAtItsThreshold) {
    const double r = 1.4, a = 0.9;
    for (double d : {1e-5, 9.9999e-6}) {
        const double b = a + d;
        const double p = a * r, q = b * r;
        double f, gl, gk;
        epenchch(p, q, a * a, b * b, d, f, gl, gk);
        EXPECT_EQ(gl, d >= 1e-5 ? -std::exp(-q) : -std::exp(-p)) << d;
        epenchqu(p, q, a * a, b * b, d, r * r, f, gl, gk);
        EXPECT_EQ(gl, q * q * std::exp(-q) / (r * r)) << d;
        epenchoct(p, q, a * a, b * b, d, std::pow(r, 7), f, gl, gk);
        EXPECT_EQ(gl, d >= 1e-5 ? (q + 3) * q * q * std::exp(-q) / std::pow(r, 7)
                                : (p + 3) * p * p * std::exp(-p) / std::pow(r, 7))
            << d;
    }
}

// A point given the exponent 1e20 (no screening data) makes its side vanish: the charge factor
// is -exp(-q), its own G zero.
TEST(EfpDamping, HugeExponentSwitchesItsSideOff) {
    const double r = 2.0, b = 0.8, q = b * r;
    double f, gl, gk;
    epenchch(1e20 * r, q, 1e40, b * b, 1e20, f, gl, gk);
    EXPECT_NEAR(f, -std::exp(-q), 1e-16);
    EXPECT_EQ(gk, 0.0);
    EXPECT_EQ(gl, -std::exp(-q));
    // Equal exponents at short range: overlapping electronic charges do not interact.
    epenchch(1e-9, 1e-9, 1.0, 1.0, 0.0, f, gl, gk);
    EXPECT_NEAR(1 + f, 0.0, 1e-8);
}

}  // namespace
}  // namespace korvid
