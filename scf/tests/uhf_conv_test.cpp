// Decisions of the open-shell SCF: starting thresholds, the three convergence tests and how an
// unconverged iteration ends. Expected values are worked out by hand from the rules.
#include <gtest/gtest.h>

#include "scf/uhf.h"

using namespace korvid;

namespace {

// Compares pure decision functions with tables of hand-worked values. One derives the thresholds
// from CONV, the next judges an iteration's density, energy and DIIS figures against such
// thresholds, and the last chooses how an unconverged iteration ends. The judging test takes its
// limits from the first function, so a wrong threshold can fail there as well. The tests set no
// run state, and each row's text names it in a failure message.
TEST(UhfThresholds, ConventionalDirectAndLoosened) {
    struct Case {
        const char* what;
        bool dirscf;
        double rms;
        // Expected results. With a positive gradient etol2 becomes loosen times etol1 even when
        // the factor is 1, so at 0.001 it drops from 1e-7 to 1e-9.
        double convw, etol1, etol2, loosen;
    } cases[] = {
        {"conventional", false, 0, 1e-5, 1e-9, 1e-7, 1},
        {"direct doubles the density threshold", true, 0, 2e-5, 1e-8, 1e-6, 1},
        // f = 20: etol2 is f times the loosened etol1, so f^2 times its start.
        {"rms gradient 0.05", false, 0.05, 20e-5, 2e-8, 4e-7, 20},
        {"rms gradient 0.001", false, 0.001, 1e-5, 1e-9, 1e-9, 1},
        {"rms gradient 0.2, direct", true, 0.2, 100e-5, 50e-8, 2500e-8, 50},
        {"rms gradient 0.01", false, 0.01, 5e-5, 5e-9, 25e-9, 5},
    };
    for (const auto& c : cases) {
        const UhfThresholds t = uhf_thresholds(1e-5, c.dirscf, c.rms);
        EXPECT_NEAR(t.convw, c.convw, 1e-18) << c.what;
        EXPECT_NEAR(t.etol1, c.etol1, 1e-20) << c.what;
        EXPECT_NEAR(t.etol2, c.etol2, 1e-20) << c.what;
        EXPECT_EQ(t.loosen, c.loosen) << c.what;
    }
    // Factor boundaries are exclusive.
    EXPECT_EQ(uhf_loosening(0.1), 20);
    // A gradient of exactly 0.02 still gets the smaller factor 5, while 0.05 gets 20.
    EXPECT_EQ(uhf_loosening(0.02), 5);
    EXPECT_EQ(uhf_loosening(0.005), 1);
}

TEST(UhfTests, DensityEnergyAndDiisTests) {
    // Gives convw 1e-5, etol1 1e-9 and etol2 1e-7. The rows bracket these limits and also 1e-8,
    // ten times etol1, which bounds the energy change in the density test.
    const UhfThresholds t = uhf_thresholds(1e-5, false, 0);
    struct Case {
        const char* what;
        double denchg, dele;
        bool diis_on;
        double derr;
        // Expected density, energy and DIIS verdicts, in that order.
        bool d, e, g;
    } cases[] = {
        {"tiny density change converges whatever the energy does", 0.19e-5, 0.5, false, 0, true, false, false},
        {"density under CONV needs a small energy change", 0.5e-5, 0.99e-8, false, 0, true, false, false},
        {"density under CONV with a large energy change", 0.5e-5, 1.01e-8, false, 0, false, false, false},
        {"energy test at a density just under 2 CONV", 1.99e-5, 0.9e-9, false, 0, false, true, false},
        {"energy test fails at 2 CONV", 2.0e-5, 0.9e-9, false, 0, false, false, false},
        {"energy rise counts by its size", 1.99e-5, -0.9e-9, false, 0, false, true, false},
        {"DIIS error under ETOL2", 1.5e-5, 1e-3, true, 0.9e-7, false, false, true},
        {"DIIS error under ETOL2 but DIIS off", 1.5e-5, 1e-3, false, 0.9e-7, false, false, false},
        {"DIIS error above ETOL2", 1.5e-5, 1e-3, true, 1.1e-7, false, false, false},
    };
    for (const auto& c : cases) {
        const UhfTests r = uhf_tests(t, c.denchg, c.dele, c.diis_on, c.derr);
        EXPECT_EQ(r.density, c.d) << c.what;
        EXPECT_EQ(r.energy, c.e) << c.what;
        EXPECT_EQ(r.diis, c.g) << c.what;
        EXPECT_EQ(r.passed(), c.d || c.e || c.g) << c.what;
    }
}

TEST(UhfTests, AfterAnUnconvergedIteration) {
    struct Case {
        const char* what;
        int iter, maxit;
        // Time used covers all iterations so far: 3.0 over 3 averages 1.0, so more than 2.0 must
        // be left. After 30 iterations the average is 0.1, and 0.1 left is short of 0.2.
        double used, left;
        // Matters once time is short, where it separates almost_converged from too_little_time.
        bool passed;
        UhfNext next;
    } cases[] = {
        {"time enough, iterations left", 3, 30, 3.0, 100.0, false, UhfNext::next_iteration},
        {"time enough, last iteration done", 30, 30, 3.0, 100.0, false, UhfNext::too_many_iterations},
        // Two average iterations no longer fit in the time left.
        {"out of time, no test passed", 3, 30, 3.0, 2.0, false, UhfNext::too_little_time},
        {"out of time with a test passed", 3, 30, 3.0, 2.0, true, UhfNext::almost_converged},
        {"time check comes before the iteration limit", 30, 30, 3.0, 0.1, true, UhfNext::almost_converged},
        {"exactly two iterations' time left is not enough", 2, 30, 2.0, 2.0, false, UhfNext::too_little_time},
    };
    for (const auto& c : cases) EXPECT_EQ(uhf_after_iteration(c.iter, c.maxit, c.used, c.left, c.passed), c.next) << c.what;
}

}  // namespace
