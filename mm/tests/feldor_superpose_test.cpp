// Superposition of structures, principal axes and the radius of gyration.
#include <gtest/gtest.h>

#include <cmath>

#include "mm/mm.h"

using namespace korvid;

namespace {

struct Coords {
    std::vector<double> x, y, z;  // from index 1
    explicit Coords(int n) : x(size_t(n + 1)), y(size_t(n + 1)), z(size_t(n + 1)) {}
};

// A rotation (from a unit quaternion) and a translation applied to every atom.
void move(Coords& c, int n, const double q_in[4], const double t[3]) {
    double q[4], s = 0;
    for (int k = 0; k < 4; ++k) s += q_in[k] * q_in[k];
    for (int k = 0; k < 4; ++k) q[k] = q_in[k] / std::sqrt(s);
    const double r[3][3] = {
        {q[0] * q[0] + q[1] * q[1] - q[2] * q[2] - q[3] * q[3], 2 * (q[1] * q[2] - q[0] * q[3]), 2 * (q[1] * q[3] + q[0] * q[2])},
        {2 * (q[1] * q[2] + q[0] * q[3]), q[0] * q[0] - q[1] * q[1] + q[2] * q[2] - q[3] * q[3], 2 * (q[2] * q[3] - q[0] * q[1])},
        {2 * (q[1] * q[3] - q[0] * q[2]), 2 * (q[2] * q[3] + q[0] * q[1]), q[0] * q[0] - q[1] * q[1] - q[2] * q[2] + q[3] * q[3]}};
    for (int i = 1; i <= n; ++i) {
        const double a[3] = {c.x[size_t(i)], c.y[size_t(i)], c.z[size_t(i)]};
        c.x[size_t(i)] = r[0][0] * a[0] + r[0][1] * a[1] + r[0][2] * a[2] + t[0];
        c.y[size_t(i)] = r[1][0] * a[0] + r[1][1] * a[1] + r[1][2] * a[2] + t[1];
        c.z[size_t(i)] = r[2][0] * a[0] + r[2][1] * a[1] + r[2][2] * a[2] + t[2];
    }
}

Coords cloud(int n) {
    Coords c(n);
    for (int i = 1; i <= n; ++i) {
        c.x[size_t(i)] = 2.0 * std::sin(1.7 * i);
        c.y[size_t(i)] = 1.5 * std::cos(2.3 * i + 0.4);
        c.z[size_t(i)] = std::sin(0.9 * i * i);
    }
    return c;
}

double rms_between(const Coords& a, const Coords& b, int n) {
    double s = 0;
    for (int i = 1; i <= n; ++i) {
        const double dx = a.x[size_t(i)] - b.x[size_t(i)], dy = a.y[size_t(i)] - b.y[size_t(i)],
                     dz = a.z[size_t(i)] - b.z[size_t(i)];
        s += dx * dx + dy * dy + dz * dz;
    }
    return std::sqrt(s / n);
}

// Benzene (C-C 1.397, C-H 1.084 Angstrom) turned and shifted away from its own frame.
void benzene_model() {
    const double rc = 1.397, rh = 1.397 + 1.084;
    ATOMST.n = 12;
    Coords c(12);
    for (int k = 0; k < 6; ++k) {
        const double phi = k * M_PI / 3;
        c.x[size_t(k + 1)] = rc * std::cos(phi), c.y[size_t(k + 1)] = rc * std::sin(phi), c.z[size_t(k + 1)] = 0;
        c.x[size_t(k + 7)] = rh * std::cos(phi), c.y[size_t(k + 7)] = rh * std::sin(phi), c.z[size_t(k + 7)] = 0;
        ATMTYP.mass[size_t(k + 1)] = 12.011;
        ATMTYP.mass[size_t(k + 7)] = 1.008;
    }
    const double q[4] = {0.8, 0.3, -0.5, 0.2}, t[3] = {1.5, -2.0, 0.7};
    move(c, 12, q, t);
    for (int i = 1; i <= 12; ++i) ATOMST.x[size_t(i)] = c.x[size_t(i)], ATOMST.y[size_t(i)] = c.y[size_t(i)], ATOMST.z[size_t(i)] = c.z[size_t(i)];
}

}  // namespace

// A rigidly turned and shifted copy superposes with RMS 0 and lands on the first structure,
// which does not move; the verbose report gives the three stages. Without a pair list atom i
// is fitted on atom i, a list of zero weights is fitted with unit weights.
TEST(FeldorSuperposition, RigidCopySuperposesExactly) {
    const int n = 10;
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        ALIGN.nfit = 0;
        if (variant == 1) {
            ALIGN.nfit = 6;
            for (int k = 1; k <= 6; ++k) ALIGN.ifit[size_t(k)] = {k + 2, k + 2}, ALIGN.wfit[size_t(k)] = 0;
        }
        Coords a = cloud(n), b = cloud(n);
        const Coords a0 = a;
        const double q[4] = {0.4, -0.7, 0.2, 0.55}, t[3] = {3.0, -1.0, 2.5};
        move(b, n, q, t);
        INFORM.verbose = true;
        double rms = -1;
        testing::internal::CaptureStdout();
        impose(n, a.x.data(), a.y.data(), a.z.data(), n, b.x.data(), b.y.data(), b.z.data(), rms);
        const std::string out = testing::internal::GetCapturedStdout();
        INFORM.verbose = false;
        EXPECT_LT(rms, 1e-10);
        EXPECT_LT(rms_between(a, b, n), 1e-10);
        EXPECT_LT(rms_between(a, a0, n), 1e-12);
        EXPECT_EQ(ALIGN.nfit, variant == 0 ? n : 6);
        for (int k = 1; k <= ALIGN.nfit; ++k) EXPECT_EQ(ALIGN.wfit[size_t(k)], 1.0);
        EXPECT_NE(out.find("\n IMPOSE  --  Input Coordinates"), std::string::npos) << out;
        EXPECT_NE(out.find(" IMPOSE  --  After Translation"), std::string::npos);
        EXPECT_NE(out.find(" IMPOSE  --  After Rotation" + std::string(15, ' ') + "    0.000000\n"), std::string::npos) << out;
    }
}

// With the copy also distorted the fit is optimal: its RMS is below that of undoing the known
// motion, and it equals the RMS that rmsfit measures afterwards; weights pull the fit to the
// heavily weighted atoms.
TEST(FeldorSuperposition, DistortedCopyFitsAtLeastAsWellAsTheKnownMotion) {
    const int n = 10;
    Coords a = cloud(n), b = cloud(n);
    for (int i = 1; i <= n; ++i) b.x[size_t(i)] += 0.1 * std::cos(3.1 * i), b.z[size_t(i)] -= 0.05 * i / n;
    const double undone = rms_between(a, b, n);
    const double q[4] = {0.1, 0.9, -0.3, 0.2}, t[3] = {-4.0, 0.5, 1.0};
    move(b, n, q, t);
    ALIGN.nfit = 0;
    double rms = 0;
    impose(n, a.x.data(), a.y.data(), a.z.data(), n, b.x.data(), b.y.data(), b.z.data(), rms);
    EXPECT_LE(rms, undone + 1e-12);
    EXPECT_GT(rms, 0.01);
    EXPECT_NEAR(rms, rms_between(a, b, n), 1e-12);
    // atoms 1-3 weighted 1000 times the others: the weighted RMS falls from its value after
    // the unweighted fit, and their own fit is closer
    auto rms3 = [&]() {
        Coords a3(3), b3(3);
        for (int i = 1; i <= 3; ++i)
            a3.x[size_t(i)] = a.x[size_t(i)], a3.y[size_t(i)] = a.y[size_t(i)], a3.z[size_t(i)] = a.z[size_t(i)],
            b3.x[size_t(i)] = b.x[size_t(i)], b3.y[size_t(i)] = b.y[size_t(i)], b3.z[size_t(i)] = b.z[size_t(i)];
        return rms_between(a3, b3, 3);
    };
    const double unweighted = rms3();
    ALIGN.nfit = n;
    for (int k = 1; k <= n; ++k) ALIGN.ifit[size_t(k)] = {k, k}, ALIGN.wfit[size_t(k)] = k <= 3 ? 1000.0 : 1.0;
    const double before = rmsfit(a.x.data(), a.y.data(), a.z.data(), b.x.data(), b.y.data(), b.z.data());
    impose(n, a.x.data(), a.y.data(), a.z.data(), n, b.x.data(), b.y.data(), b.z.data(), rms);
    EXPECT_LT(rms, before - 0.01);
    EXPECT_LT(rms3(), unweighted - 0.01);
    ALIGN.nfit = 0;
}

// Benzene: moments 3 m_C R_C^2 + 3 m_H R_H^2 (twice, in-plane) and twice that (normal), the
// report in its layout, the normal as the third axis, and after mode 2 the ring in the plane
// z = 0 about the origin; the radius of gyration is sqrt((R_C^2 + R_H^2) / 2).
TEST(FeldorSuperposition, BenzeneMomentsAndRadiusOfGyration) {
    const double rc = 1.397, rh = 2.481;
    const double in_plane = 3 * 12.011 * rc * rc + 3 * 1.008 * rh * rh;
    benzene_model();
    double rg = 0;
    gyrate(rg);
    EXPECT_NEAR(rg, std::sqrt((rc * rc + rh * rh) / 2), 1e-12);
    testing::internal::CaptureStdout();
    inertia(3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n Moments of Inertia and Principal Axes :\n\n         Moment           X-, Y- and Z-Components of Axis\n"),
              std::string::npos)
        << out;
    char line[64];
    std::snprintf(line, sizeof line, "\n%16.4f     ", in_plane);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    std::snprintf(line, sizeof line, "\n%16.4f     ", 2 * in_plane);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    double cx = 0, cy = 0;
    for (int i = 1; i <= 12; ++i) {
        EXPECT_NEAR(ATOMST.z[size_t(i)], 0.0, 1e-10);
        cx += ATOMST.x[size_t(i)], cy += ATOMST.y[size_t(i)];
        const double r = std::hypot(ATOMST.x[size_t(i)], ATOMST.y[size_t(i)]);
        EXPECT_NEAR(r, i <= 6 ? rc : rh, 1e-10);
    }
    EXPECT_NEAR(cx, 0.0, 1e-10);
    EXPECT_NEAR(cy, 0.0, 1e-10);
    gyrate(rg);
    EXPECT_NEAR(rg, std::sqrt((rc * rc + rh * rh) / 2), 1e-12);
}

// A linear molecule has a zero smallest moment and after mode 2 lies on the first axis, the
// first atom on its positive side; one atom has radius of gyration 0.
TEST(FeldorSuperposition, LinearMoleculeAndSingleAtom) {
    ATOMST.n = 3;
    const double dir[3] = {0.3, -0.5, 0.8};
    for (int i = 1; i <= 3; ++i) {
        const double s = (i == 1 ? 2.0 : i == 2 ? -0.5 : -1.6);
        ATOMST.x[size_t(i)] = 1.0 + s * dir[0], ATOMST.y[size_t(i)] = 2.0 + s * dir[1], ATOMST.z[size_t(i)] = -1.0 + s * dir[2];
        ATMTYP.mass[size_t(i)] = i == 2 ? 15.999 : 12.011;
    }
    testing::internal::CaptureStdout();
    inertia(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(ATOMST.y[size_t(i)], 0.0, 1e-10);
        EXPECT_NEAR(ATOMST.z[size_t(i)], 0.0, 1e-10);
    }
    EXPECT_GT(ATOMST.x[1], 0.0);
    ATOMST.n = 1;
    double rg = -1;
    gyrate(rg);
    EXPECT_EQ(rg, 0.0);
}
