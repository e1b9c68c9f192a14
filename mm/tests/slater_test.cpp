// Slater-type orbital overlaps against numerical quadrature of the same orbital pairs and the
// published carbon-carbon values, and the Jacobi diagonalisation on a table of symmetric matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mm/mm.h"

using namespace korvid;

namespace {

// Gauss-Legendre nodes and weights on [-1, 1].
void gauss_legendre(int n, std::vector<double>& x, std::vector<double>& w) {
    x.resize(size_t(n)), w.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = z;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1, p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1);
            const double dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-16) break;
        }
        x[size_t(i)] = z, w[size_t(i)] = 2 / ((1 - z * z) * dp * dp);
    }
}

double fact(int n) { return n <= 1 ? 1.0 : n * fact(n - 1); }

// The overlap of two normalised Slater orbitals (principal n, exponent z) of s or p type on
// centres at -r/2 and +r/2 on the z axis, by quadrature in prolate spheroidal coordinates: kind 0
// s-s, 1 p-sigma (both p orbitals along the axis, the same way), 2 p-pi. The angular factors are
// taken with the package's seven-digit normalisation constants (0.7071068 for s, 1.224745 for p
// sigma, 0.8660254 for p pi, each a factor of the orbital's spherical-harmonic normalisation
// over 1/sqrt(4 pi)), so the comparison tests the integrals themselves.
double quadrature(int na, double za, int nb, double zb, double r, int kind) {
    const double h = r / 2;
    std::vector<double> gx, gw;
    gauss_legendre(40, gx, gw);
    const double na_r = std::sqrt(std::pow(2 * za, 2 * na + 1) / fact(2 * na));
    const double nb_r = std::sqrt(std::pow(2 * zb, 2 * nb + 1) / fact(2 * nb));
    const double alpha = (za + zb) * h;
    double sum = 0;
    const int panels = 80;
    const double top = 1 + 80.0 / alpha;
    for (int pxi = 0; pxi < panels; ++pxi) {
        const double x0 = 1 + (top - 1) * pxi / panels, x1 = 1 + (top - 1) * (pxi + 1) / panels;
        for (int peta = 0; peta < 4; ++peta) {
            const double e0 = -1 + 0.5 * peta, e1 = e0 + 0.5;
            for (size_t i = 0; i < gx.size(); ++i)
                for (size_t j = 0; j < gx.size(); ++j) {
                    const double xi = 0.5 * (x0 + x1) + 0.5 * (x1 - x0) * gx[i];
                    const double eta = 0.5 * (e0 + e1) + 0.5 * (e1 - e0) * gx[j];
                    const double wt = 0.25 * (x1 - x0) * (e1 - e0) * gw[i] * gw[j];
                    const double ra = h * (xi + eta), rb = h * (xi - eta);
                    const double zc = h * xi * eta;  // z of the point, centres at -h and +h
                    const double rho2 = h * h * (xi * xi - 1) * (1 - eta * eta);
                    double ang;
                    if (kind == 0) ang = 2 * M_PI / (4 * M_PI) * 2 * 0.7071068 * 0.7071068;
                    else if (kind == 1)
                        ang = 2 * M_PI / (4 * M_PI) * 2 * 1.224745 * 1.224745 * ((zc + h) / ra) * ((zc - h) / rb);
                    else ang = M_PI / (4 * M_PI) * 4 * 0.8660254 * 0.8660254 * rho2 / (ra * rb);
                    const double f = std::pow(ra, na - 1) * std::pow(rb, nb - 1) * std::exp(-za * ra - zb * rb) * ang;
                    sum += wt * h * h * h * (xi * xi - eta * eta) * f;
                }
        }
    }
    return na_r * nb_r * sum;
}

}  // namespace

TEST(MmSlater, AuxiliaryIntegrals) {
    std::vector<double> b;
    bset(0.0, 4, b);
    EXPECT_DOUBLE_EQ(b[0], 2.0);
    EXPECT_DOUBLE_EQ(b[1], 0.0);
    EXPECT_DOUBLE_EQ(b[2], 2.0 / 3.0);
    // Downward (small beta) and upward (large beta) recursions against direct quadrature.
    std::vector<double> gx, gw;
    gauss_legendre(60, gx, gw);
    for (double beta : {-3.0, -0.4, 0.3, 1.1, 2.5, 6.0}) {
        bset(beta, 6, b);
        for (int k = 0; k <= 6; ++k) {
            double q = 0;
            for (size_t i = 0; i < gx.size(); ++i) q += gw[i] * std::pow(gx[i], k) * std::exp(-beta * gx[i]);
            EXPECT_NEAR(b[size_t(k)], q, 1e-7 * std::max(1.0, std::fabs(q))) << beta << " " << k;
        }
    }
    std::vector<double> a;
    aset(2.0, 3, a);
    EXPECT_NEAR(a[0], std::exp(-2.0) / 2, 1e-15);
    EXPECT_NEAR(a[3], std::exp(-2.0) * (1.0 / 2 + 3.0 / 4 + 6.0 / 8 + 6.0 / 16), 1e-15);
    // (xi + eta)^2 (xi - eta)^1 = xi^3 + xi^2 eta - xi eta^2 - eta^3
    EXPECT_DOUBLE_EQ(cjkm(3, 2, 1), 1.0);
    EXPECT_DOUBLE_EQ(cjkm(2, 2, 1), 1.0);
    EXPECT_DOUBLE_EQ(cjkm(1, 2, 1), -1.0);
    EXPECT_DOUBLE_EQ(cjkm(0, 2, 1), -1.0);
}

TEST(MmSlater, OverlapsMatchQuadrature) {
    const struct {
        int na;
        double za;
        int nb;
        double zb;
        double r;
    } cases[] = {{1, 1.0, 1, 1.0, 1.4}, {2, 1.625, 2, 1.625, 2.64}, {2, 1.625, 2, 1.95, 2.5},
                 {3, 2.033, 3, 2.033, 3.8}, {2, 1.625, 3, 1.60, 3.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.na) + " " + std::to_string(c.nb) + " r " + std::to_string(c.r));
        double s[3];
        if (c.na == 1) {
            slatert(c.na, 0, c.za, c.nb, 0, c.zb, c.r, s);
            EXPECT_NEAR(s[0], quadrature(c.na, c.za, c.nb, c.zb, c.r, 0), 1e-10);
            continue;
        }
        slatert(c.na, 1, c.za, c.nb, 1, c.zb, c.r, s);
        EXPECT_NEAR(s[1], quadrature(c.na, c.za, c.nb, c.zb, c.r, 2), 1e-10);
        EXPECT_NEAR(s[0], quadrature(c.na, c.za, c.nb, c.zb, c.r, 1), 1e-10);
        EXPECT_EQ(s[2], 0.0);
    }
    double s[3];
    slatert(1, 0, 1.0, 1, 0, 1.0, 1.4, s);
    EXPECT_NEAR(s[0], 0.75294, 5e-6);
    slatert(1, 0, 1.0, 1, 0, 1.0, 0.0, s);
    EXPECT_NEAR(s[0], 1.0, 1e-15);
}

TEST(MmSlater, CarbonPiOverlap) {
    double o = 0;
    overlap(6, 6, 1.397, o);
    EXPECT_NEAR(o, 0.24554, 5e-6);
    overlap(6, 6, 2.0, o);
    EXPECT_NEAR(o, 0.08105, 5e-6);
    double s[3];
    slatert(2, 1, double(1.625f), 2, 1, double(1.625f), 1.397 * 1.8897259885789233, s);
    EXPECT_NEAR(s[0], -0.33079, 5e-6);
}

TEST(MmJacobi, AscendingOrthonormalEigenvectors) {
    const std::vector<std::vector<double>> mats = {
        {5.0},
        {2, 1, 1, 2},
        {3, 0, 0, 0, 1, 0, 0, 0, 2},                  // diagonal: no rotation
        {2, 1, 1, 1, 2, 1, 1, 1, 2},                  // eigenvalues 1, 1, 4
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},  // 0 three times, 4
        {4, -2, 0, 1, -2, 3, 0.5, 0, 0, 0.5, 1, -1, 1, 0, -1, 2},
        // a six-membered ring's adjacency: -2, -1, -1, 1, 1, 2
        {0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0}};
    for (const auto& m0 : mats) {
        const int n = int(std::lround(std::sqrt(double(m0.size()))));
        SCOPED_TRACE(n);
        std::vector<double> a = m0, d, v;
        ASSERT_TRUE(fdl_jacobi(n, a, d, v));
        for (int i = 0; i + 1 < n; ++i) EXPECT_LE(d[size_t(i)], d[size_t(i + 1)]);
        for (int k = 0; k < n; ++k)
            for (int l = 0; l < n; ++l) {
                double dotkl = 0;
                for (int j = 0; j < n; ++j) dotkl += v[size_t(j + n * k)] * v[size_t(j + n * l)];
                EXPECT_NEAR(dotkl, k == l ? 1.0 : 0.0, 1e-12);
            }
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i) {
                double av = 0;
                for (int j = 0; j < n; ++j) av += m0[size_t(i + n * j)] * v[size_t(j + n * k)];
                EXPECT_NEAR(av, d[size_t(k)] * v[size_t(i + n * k)], 1e-12);
            }
        // The diagonal and lower triangle are left as they were.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) EXPECT_EQ(a[size_t(i + n * j)], m0[size_t(i + n * j)]);
    }
    std::vector<double> a = mats.back(), d, v;
    fdl_jacobi(6, a, d, v);
    const double ring[6] = {-2, -1, -1, 1, 1, 2};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(d[size_t(k)], ring[k], 1e-13);
    a = {2, 1, 1, 2};
    fdl_jacobi(2, a, d, v);
    EXPECT_NEAR(d[0], 1.0, 1e-15);
    EXPECT_NEAR(d[1], 3.0, 1e-15);
    a = {3, 0, 0, 0, 1, 0, 0, 0, 2};
    fdl_jacobi(3, a, d, v);
    EXPECT_EQ(d, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(v, (std::vector<double>{0, 1, 0, 0, 0, 1, 1, 0, 0}));
}

// A matrix with a NaN element is reported as not diagonalised (rotations would zero the element
// and end as if converged), and the sweeps are bounded.
TEST(MmJacobi, NonConvergenceIsReported) {
    std::vector<double> a = {1, std::nan(""), std::nan(""), 2}, d, v;
    testing::internal::CaptureStdout();
    const bool ok = fdl_jacobi(2, a, d, v);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find(" JACOBI  --  Matrix Diagonalization not Converged"), std::string::npos) << out;
}
