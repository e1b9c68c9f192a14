// Gauss-Hermite tables, factorials and Clebsch-Gordan coefficients.
#include "core/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core/format.h"
#include "core/run.h"

using namespace korvid;

namespace {

// exit(911) as a parent sees it: the status keeps its low 8 bits.
constexpr int kAbnormalStatus = 911 & 0xFF;

const double kPi = 3.14159265358979323846;

// Physicists' Hermite polynomial by its three-term recurrence.
double hermite(int n, double x) {
    double h0 = 1, h1 = 2 * x;
    if (n == 0) return h0;
    for (int k = 1; k < n; ++k) {
        double h2 = 2 * x * h1 - 2 * k * h0;
        h0 = h1;
        h1 = h2;
    }
    return h1;
}

TEST(Hermite, ValuesGivenForLowOrders) {
    sethermite();
    // Closed forms: order 1 root 0 weight sqrt(pi); order 2 roots +-1/sqrt(2), weights sqrt(pi)/2;
    // order 3 roots 0, +-sqrt(3/2), weights sqrt(pi)/6 and 2 sqrt(pi)/3.
    struct Case {
        int pos;
        double root, weight;
    };
    const Case cases[] = {
        {1, 0.0, std::sqrt(kPi)},
        {2, -std::sqrt(0.5), std::sqrt(kPi) / 2},
        {3, std::sqrt(0.5), std::sqrt(kPi) / 2},
        {4, -std::sqrt(1.5), std::sqrt(kPi) / 6},
        {5, 0.0, 2 * std::sqrt(kPi) / 3},
        {6, std::sqrt(1.5), std::sqrt(kPi) / 6},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(HERMIT.h[c.pos], c.root, 1e-15) << c.pos;
        EXPECT_NEAR(WERMIT.w[c.pos], c.weight, 1e-15) << c.pos;
    }
}

TEST(Hermite, EveryOrderIsTheGaussRule) {
    sethermite();
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        int first = n * (n - 1) / 2 + 1;
        const double* x = &HERMIT.h[first];
        const double* w = &WERMIT.w[first];
        // Roots ascending, symmetric, zeros of H_n (scaled by the polynomial's size there).
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                EXPECT_LT(x[i - 1], x[i]);
            }
            EXPECT_NEAR(x[i], -x[n - 1 - i], 1e-15);
            EXPECT_NEAR(w[i], w[n - 1 - i], 1e-15);
            double scale = std::abs(hermite(n - 1, x[i])) * 2 * n;  // |H_n'(x_i)|
            EXPECT_LT(std::abs(hermite(n, x[i])) / scale, 1e-15);
        }
        // Exact for x^(2k) exp(-x^2), 2k <= 2n - 1: the moment is Gamma(k + 1/2).
        for (int k = 0; 2 * k <= 2 * n - 1; ++k) {
            double sum = 0;
            for (int i = 0; i < n; ++i) sum += w[i] * std::pow(x[i], 2 * k);
            double exact = std::tgamma(k + 0.5);
            EXPECT_NEAR(sum / exact, 1.0, 5e-15) << "moment " << 2 * k;
        }
    }
}

TEST(Factorials, FilledUpToTheOrderAsked) {
    inifac(100);
    EXPECT_EQ(FACTS.nfac, 100);
    EXPECT_EQ(FACTS.fac[1], 1.0);                                  // 0!
    EXPECT_EQ(FACTS.fac[2], 1.0);                                  // 1!
    EXPECT_EQ(FACTS.fac[11], 3628800.0);                           // 10!
    EXPECT_EQ(FACTS.fac[21], 2432902008176640000.0);               // 20!, exact in a double
    EXPECT_NEAR(FACTS.fac[101] / std::tgamma(101.0), 1.0, 1e-13);  // 100! = Gamma(101)
    inifac(5);
    EXPECT_EQ(FACTS.nfac, 5);
    EXPECT_EQ(FACTS.fac[6], 120.0);
}

TEST(FactorialsDeath, MoreThanAHundredStops) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            inifac(101);
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        "CANNOT CALCULATE MORE THAN 100 FACTORIALS\\.\n PLEASE INCREASE THE SIZE OF THE INTERNAL ARRAY\\.\n"
        " EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT ");
}

TEST(Clebsch, ClosedForms) {
    inifac(100);
    const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0), r6 = std::sqrt(6.0);
    struct Case {
        int j1, j2, m1, m2, j, m;
        double expect;
    };
    // Doubled arguments. Values from the standard tables (Condon-Shortley phases):
    // two spins 1/2; spin 1 with 1/2 (<j1 m-1/2, 1/2 1/2|j1+1/2 m> = sqrt((j1+m+1/2)/(2j1+1)) and its partners);
    // two spins 1 to j = 0, 1, 2.
    const Case cases[] = {
        {1, 1, 1, -1, 0, 0, 1 / r2},
        {1, 1, -1, 1, 0, 0, -1 / r2},
        {1, 1, 1, -1, 2, 0, 1 / r2},
        {1, 1, 1, 1, 2, 2, 1.0},
        {2, 1, 0, 1, 3, 1, std::sqrt(2.0 / 3.0)},
        {2, 1, 2, -1, 3, 1, 1 / r3},
        {2, 1, 2, -1, 1, 1, std::sqrt(2.0 / 3.0)},
        {2, 1, 0, 1, 1, 1, -1 / r3},
        {2, 2, 2, -2, 0, 0, 1 / r3},
        {2, 2, 0, 0, 0, 0, -1 / r3},
        {2, 2, 2, -2, 2, 0, 1 / r2},
        {2, 2, 0, 0, 2, 0, 0.0},
        {2, 2, 2, -2, 4, 0, 1 / r6},
        {2, 2, 0, 0, 4, 0, std::sqrt(2.0 / 3.0)},
        {2, 2, 2, 0, 4, 2, 1 / r2},
        // Invalid couplings give 0.
        {1, 1, 1, 1, 0, 0, 0.0},   // m1 + m2 != m
        {2, 2, 2, 0, 6, 2, 0.0},   // j beyond j1 + j2
        {2, 2, 4, -2, 2, 2, 0.0},  // |m1| > j1
        {2, 1, 1, 0, 1, 1, 0.0},   // half-integer m1 on an integer j1
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(clebsch(c.j1, c.j2, c.m1, c.m2, c.j, c.m), c.expect, 1e-14)
            << c.j1 << ' ' << c.j2 << ' ' << c.m1 << ' ' << c.m2 << ' ' << c.j << ' ' << c.m;
    }
}

TEST(Clebsch, CouplingIsOrthonormal) {
    inifac(100);
    // sum over m1, m2 of <j1 m1 j2 m2|J M><j1 m1 j2 m2|J' M> = delta(J, J').
    for (int j1 = 0; j1 <= 6; ++j1) {
        for (int j2 = 0; j2 <= 5; ++j2) {
            for (int j = std::abs(j1 - j2); j <= j1 + j2; j += 2) {
                for (int jp = std::abs(j1 - j2); jp <= j1 + j2; jp += 2) {
                    for (int m = -std::min(j, jp); m <= std::min(j, jp); m += 2) {
                        double sum = 0;
                        for (int m1 = -j1; m1 <= j1; m1 += 2)
                            sum += clebsch(j1, j2, m1, m - m1, j, m) * clebsch(j1, j2, m1, m - m1, jp, m);
                        EXPECT_NEAR(sum, j == jp ? 1.0 : 0.0, 1e-13) << j1 << ' ' << j2 << ' ' << j << ' ' << jp;
                    }
                }
            }
        }
    }
}

TEST(Clebsch, SingletCouplingNeedsOnlyWhatItUses) {
    // j1 = j2 = 3/2 coupled to 0 reads 4!; a table of 3! holds too little.
    inifac(4);
    EXPECT_NEAR(clebsch(3, 3, 3, -3, 0, 0), 0.5, 1e-15);  // (-1)^(j1-m1)/sqrt(2 j1 + 1)
    EXPECT_NEAR(clebsch(3, 3, 1, -1, 0, 0), -0.5, 1e-15);
    inifac(100);
}

TEST(ClebschDeath, ShortFactorialTableStops) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            inifac(3);
            clebsch(3, 3, 3, -3, 0, 0);
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        "INCREASE THE NUMBER OF FACTORIALS PRECALCULATED\n HAVE +3 +NEED +4\n");
}

TEST(Clebsch, MismatchedProjectionIsZeroBeforeTheTableIsRead) {
    FACTS.nfac = -1;  // no table at all
    EXPECT_EQ(clebsch(1, 1, 1, 1, 0, 0), 0.0);
    inifac(100);
}

}  // namespace
