// Schlegel's method: the eigenvalue bounds and signs, the store of points, and the choice of the
// displacement vectors with its discard messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "geometry/schlegel.h"

namespace korvid {
namespace {

// The printed output of f as one string.
template <class F>
std::string captured(F f) {
    std::FILE* t = std::tmpfile();
    set_unit_stream(6, t);
    f();
    std::fflush(t);
    std::rewind(t);
    std::string s;
    char buf[512];
    while (std::fgets(buf, sizeof buf, t)) s += buf;
    set_unit_stream(6, stdout);
    std::fclose(t);
    return s;
}

TEST(SchlegelBounds, MinimumSearch) {
    std::vector<double> e = {-3.0, 0.0005, 0.5, 40.0};
    std::string out = captured([&] { EXPECT_TRUE(schlegel_bound(e.data(), 4, 0, false, 0.001, 25.0)); });
    EXPECT_DOUBLE_EQ(e[0], 3.0);
    EXPECT_DOUBLE_EQ(e[1], 0.001);
    EXPECT_DOUBLE_EQ(e[2], 0.5);
    EXPECT_DOUBLE_EQ(e[3], 25.0);
    EXPECT_NE(out.find(" EIGENVALUE  1=   -3.00000 IS OUT OF BOUNDS. RESET TO    3.00000"), std::string::npos) << out;
    EXPECT_NE(out.find(" EIGENVALUE  4=   40.00000 IS OUT OF BOUNDS. RESET TO   25.00000"), std::string::npos) << out;
    EXPECT_EQ(out.find("EIGENVALUE  3"), std::string::npos) << out;
}

TEST(SchlegelBounds, SaddleSearchMakesTheLowestNegative) {
    std::vector<double> e = {0.2, 0.3, 0.0};
    captured([&] { schlegel_bound(e.data(), 3, 1, false, 0.001, 25.0); });
    EXPECT_DOUBLE_EQ(e[0], -0.2);
    EXPECT_DOUBLE_EQ(e[1], 0.3);
    EXPECT_DOUBLE_EQ(e[2], 0.001);  // zero takes the plus sign
}

TEST(SchlegelBounds, CartesianSearchLeavesTheSixRigidModes) {
    std::vector<double> e(9, 1.0e-9);
    e[0] = -0.5;
    e[7] = 0.0001;
    e[8] = 0.4;
    captured([&] { schlegel_bound(e.data(), 9, 1, true, 0.001, 25.0); });
    EXPECT_DOUBLE_EQ(e[0], -0.5);
    for (int i = 1; i <= 6; ++i) EXPECT_DOUBLE_EQ(e[i], 1.0e-9) << i;
    EXPECT_DOUBLE_EQ(e[7], 0.001);
}

TEST(SchlegelStore, TheTwentyFirstPointDropsTheOldest) {
    SchlegelStore s;
    const int n = 2;
    s.x.assign(20 * n, 0.0);
    s.f.assign(20 * n, 0.0);
    for (int k = 0; k < 21; ++k) {
        const double x[2] = {double(k), -double(k)}, f[2] = {0.1 * k, 0.2 * k};
        schlegel_push(s, n, x, f, -1.0 - k, k);
        EXPECT_EQ(s.p, std::min(k + 1, 20));
    }
    EXPECT_EQ(s.nsave[0], 20);   // the newest first
    EXPECT_EQ(s.nsave[19], 1);   // point 0 has gone
    EXPECT_DOUBLE_EQ(s.x[0], 20.0);
    EXPECT_DOUBLE_EQ(s.x[19 * n + 1], -1.0);
    EXPECT_DOUBLE_EQ(s.f[19 * n + 1], 0.2);
    EXPECT_DOUBLE_EQ(s.e[19], -2.0);
}

TEST(SchlegelVectors, DiscardsWithTheirMessages) {
    // Current point at the origin (n = 4); the stored points' displacements, newest first.
    const std::vector<std::vector<double>> d = {
        {0.02, 0.0, 0.0, 0.0},     // accepted first
        {0.001, 0.0, 0.0, 0.0},    // too close: RMS 5e-4 < RMIN
        {0.0, 0.5, 0.0, 0.0},      // too far for a second vector: RMS 0.25 > RMAX
        {0.04, 0.001, 0.0, 0.0},   // nearly parallel to the first: RR < RLIM
        {0.0, 0.0, 0.03, 0.01},    // accepted second
    };
    const std::vector<int32_t> ns = {9, 8, 7, 6, 5};
    std::vector<std::vector<double>> u;
    std::vector<int> kept;
    std::string out = captured([&] { EXPECT_EQ(schvec(d, ns, 0.0015, 0.1, 0.07, u, kept), 2); });
    EXPECT_EQ(kept, (std::vector<int>{0, 4}));
    EXPECT_NE(out.find("          DISCARDING POINT  8, TOO CLOSE TO CURRENT POINT (RMS= 5.00E-04 .LT. RMIN= 1.50E-03)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("          DISCARDING POINT  7, TOO FAR FROM CURRENT POINT (RMS= 2.50E-01 .GT. RMAX= 1.00E-01)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("DISCARDING POINT  6, CANNOT FIND LINEARLY INDEPENDENT VECTOR (RR= 2.50E-02 .LT. RLIM= 7.00E-02)"),
              std::string::npos)
        << out;
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += u[0][i] * u[1][i];
    EXPECT_NEAR(dot, 0.0, 1e-14);
}

TEST(SchlegelVectors, OneStoredPointIsUsedHoweverClose) {
    const std::vector<std::vector<double>> d = {{1.0e-6, 0.0}};
    std::vector<std::vector<double>> u;
    std::vector<int> kept;
    captured([&] { EXPECT_EQ(schvec(d, {3}, 0.0015, 0.1, 0.07, u, kept), 1); });
    EXPECT_DOUBLE_EQ(u[0][0], 1.0);
}

}  // namespace
}  // namespace korvid
