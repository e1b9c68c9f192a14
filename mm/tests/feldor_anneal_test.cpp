// The Bulirsch-Stoer integrator of density annealing on a harmonic oscillator.
#include <gtest/gtest.h>

#include <cmath>

#include "mm/mm.h"

using namespace korvid;

namespace {

// One atom: (x, y) turn as a harmonic oscillator of angular frequency W, z stays, the width grows
// linearly; the annealing variable runs from 1.
constexpr double W = 1.3;
void oscillator(double, const double* y, double* dydx) {
    dydx[0] = W * y[1];
    dydx[1] = -W * y[0];
    dydx[2] = 0;
    dydx[3] = 0.1;
}

void one_atom() {
    ATOMST.n = 1;
    POTENT = Potent{};
    OUTPUTT.coordtype = "none";
}

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

// Forward from 1 to 11 and back: x = cos(W (t - 1)), y = -sin(W (t - 1)) to 1e-8 at the end,
// the last step cut to land on the limit exactly, one statistics line a step, the normal end.
TEST(FeldorAnnealing, BulirschStoerFollowsTheHarmonicOscillator) {
    one_atom();
    for (int direction = 0; direction < 2; ++direction) {
        SCOPED_TRACE(direction);
        const double t0 = direction == 0 ? 1.0 : 11.0, t1 = direction == 0 ? 11.0 : 1.0;
        const double p0 = W * (t0 - 1);
        double y[4] = {std::cos(p0), -std::sin(p0), 0.5, 1.0 + 0.1 * (t0 - 1)};
        int nok = 0, nbad = 0;
        testing::internal::CaptureStdout();
        diffeq(4, y, t0, t1, 1e-11, 0.5, 1e-9, nok, nbad, oscillator);
        const std::string out = testing::internal::GetCapturedStdout();
        const double p1 = W * (t1 - 1);
        EXPECT_NEAR(y[0], std::cos(p1), 1e-8);
        EXPECT_NEAR(y[1], -std::sin(p1), 1e-8);
        EXPECT_EQ(y[2], 0.5);
        EXPECT_NEAR(y[3], 1.0 + 0.1 * (t1 - 1), 1e-10);
        EXPECT_GT(nok, 3);
        EXPECT_EQ(count(out, "Success") + count(out, " Retry "), nok + nbad);
        EXPECT_EQ(count(out, "Success"), nok);
        EXPECT_NE(out.find("\n DIFFEQ  --  Normal Termination at Integration Limit"), std::string::npos) << out;
        // the last line: log10 of the limit, energy 0, radius of gyration 0, log10 of the width
        char last[80];
        std::snprintf(last, sizeof last, "%13.4f%13.4f%13.4f%13.4f", std::log10(t1), 0.0, 0.0, std::log10(y[3]));
        EXPECT_NE(out.find(last), std::string::npos) << out;
        // the model holds the final state
        EXPECT_EQ(ATOMST.x[1], y[0]);
        EXPECT_EQ(WARP.m2[1], y[3]);
    }
}

// A first step far too long is reduced (a " Retry " step) and the result stays accurate; a
// smallest step above the proposed one ends the run with "SmallStep".
TEST(FeldorAnnealing, RetriesAndTheSmallStepStop) {
    one_atom();
    double y[4] = {1.0, 0.0, 0.0, 1.0};
    int nok = 0, nbad = 0;
    testing::internal::CaptureStdout();
    diffeq(4, y, 1.0, 11.0, 1e-11, 10.0, 1e-9, nok, nbad, oscillator);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(nbad, 1);
    EXPECT_NE(out.find(" Retry "), std::string::npos);
    EXPECT_NEAR(y[0], std::cos(W * 10), 1e-8);

    double z[4] = {1.0, 0.0, 0.0, 1.0};
    testing::internal::CaptureStdout();
    diffeq(4, z, 1.0, 11.0, 1e-11, 0.01, 100.0, nok, nbad, oscillator);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nok + nbad, 1);
    EXPECT_NE(out.find("\n DIFFEQ  --  Incomplete Integration due to SmallStep"), std::string::npos) << out;
    EXPECT_EQ(out.find("Normal Termination"), std::string::npos);
}
