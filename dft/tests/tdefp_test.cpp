// Fragment polarisation of TDDFT trial densities at a hand-made polarisable point: the field
// integrals give the field of a density (the change of its electrostatic potential at the point),
// and the response added to (A+B) is E(mn)' (alpha + alpha') F; an antisymmetric part of the tensor
// and an antisymmetric density add nothing, no points add nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/prcalc.h"
#include "integrals/tests/direct_fixture.h"
#include "properties/esp.h"

using namespace korvid;

namespace {

struct Scratch {
    testing_util::ScratchDir scratch_{"korvid_tdefp_"};
    std::string dir;
    int n = 0;
    Scratch() {
        dir = scratch_.path();
        direct_testing::reset_run(dir, dir + "/aoints");
        ::setenv("EFPIND", (dir + "/efpind").c_str(), 1);
        PAR = Par{};
        n = direct_testing::water_631gd();
    }
    ~Scratch() {
        if (OPNNFT.iopen[25]) seqclo(25, "DELETE");
    }
};

std::vector<double> random_square(int n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> d(size_t(n) * n);
    for (double& x : d) x = u(g);
    return d;
}

}  // namespace

TEST(TdEfp, InducedDipoleTermAtAPolarisablePoint) {
    Scratch s;
    const int n = s.n;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const size_t nn = size_t(n) * n;
    const double xyz[3] = {0.8, -1.1, 2.6};
    // xx yy zz xy xz yz yx zx zy, not symmetric
    const double pol[9] = {9.0, 7.5, 8.2, 0.6, -0.3, 0.4, 0.1, 0.2, -0.5};
    const TdPolPoints pts{1, xyz, pol};
    std::vector<double> ex(l2), ey(l2), ez(l2);
    tdefppolint(pts, ex.data(), ey.data(), ez.data(), l2);
    // Two densities, the second symmetric.
    std::vector<double> d = random_square(n, 3), d2 = random_square(n, 4);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) d2[size_t(i) * n + j] = d2[size_t(j) * n + i];
    d.insert(d.end(), d2.begin(), d2.end());
    std::vector<double> fp(size_t(2 * l2), 0.25), a(l2), b(l2), c(l2);
    tdefp(d.data(), fp.data(), a.data(), b.data(), c.data(), l2, n, 2, pts);
    // The integrals read back equal those written.
    EXPECT_EQ(a, ex);
    EXPECT_EQ(c, ez);
    // Field of each density from the integrals over the full square.
    const double al[3][3] = {{pol[0], pol[3], pol[4]}, {pol[6], pol[1], pol[5]}, {pol[7], pol[8], pol[2]}};
    const std::vector<double>* e[3] = {&ex, &ey, &ez};
    auto packed = [&](int m, int k) { return size_t(std::max(m, k)) * (std::max(m, k) + 1) / 2 + std::min(m, k); };
    for (int v = 0; v < 2; ++v) {
        const double* dv = d.data() + v * nn;
        double f[3] = {0, 0, 0};
        for (int m = 0; m < n; ++m)
            for (int k = 0; k < n; ++k)
                for (int q = 0; q < 3; ++q) f[q] += dv[size_t(k) * n + m] * (*e[q])[packed(m, k)];
        for (int64_t mk = 0; mk < l2; ++mk) {
            double t = 0;
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q) t += (*e[r])[size_t(mk)] * (al[r][q] + al[q][r]) * f[q];
            EXPECT_NEAR(fp[size_t(v * l2 + mk)] - 0.25, t, 1e-12 * (std::fabs(t) + 1));
        }
        if (v == 1) {
            // The field is the gradient of the density's electrostatic potential at the point (the
            // sign being the integrals' convention): central differences of that potential.
            std::vector<double> p(static_cast<size_t>(l2));
            for (int m = 0; m < n; ++m)
                for (int k = 0; k <= m; ++k) p[packed(m, k)] = dv[size_t(k) * n + m];
            const double h = 1.0e-4;
            double grad[3];
            for (int q = 0; q < 3; ++q) {
                double up[3] = {xyz[0], xyz[1], xyz[2]}, dn[3] = {xyz[0], xyz[1], xyz[2]};
                up[q] += h, dn[q] -= h;
                double vu = 0, vd = 0;
                epcalc(up, &vu, p.data(), 1);
                epcalc(dn, &vd, p.data(), 1);
                grad[q] = (vu - vd) / (2 * h);
            }
            const double sign = f[0] * grad[0] > 0 ? 1.0 : -1.0;
            for (int q = 0; q < 3; ++q) EXPECT_NEAR(f[q], sign * grad[q], 1e-7 * (std::fabs(grad[q]) + 1e-3)) << q;
            EXPECT_GT(std::fabs(f[0]) + std::fabs(f[1]) + std::fabs(f[2]), 1e-3);
        }
    }
    // A tensor with an antisymmetric part added gives the same response.
    const double skew[9] = {pol[0],       pol[1],       pol[2],       pol[3] + 0.7, pol[4] - 0.2,
                            pol[5] + 0.9, pol[6] - 0.7, pol[7] + 0.2, pol[8] - 0.9};
    std::vector<double> fs(size_t(2 * l2), 0.25);
    tdefp(d.data(), fs.data(), a.data(), b.data(), c.data(), l2, n, 2, TdPolPoints{1, xyz, skew});
    for (size_t k = 0; k < fs.size(); ++k) EXPECT_NEAR(fs[k], fp[k], 1e-12 * (std::fabs(fp[k]) + 1));
    // An antisymmetric density has no field and no response.
    std::vector<double> anti(nn);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) anti[size_t(j) * n + i] = d[size_t(j) * n + i] - d[size_t(i) * n + j];
    std::vector<double> fa(static_cast<size_t>(l2), 0.25);
    tdefp(anti.data(), fa.data(), a.data(), b.data(), c.data(), l2, n, 1, pts);
    for (double x : fa) EXPECT_NEAR(x, 0.25, 1e-14);
    // No points: nothing read, nothing added.
    std::vector<double> f0(static_cast<size_t>(l2), 0.25);
    tdefp(d.data(), f0.data(), a.data(), b.data(), c.data(), l2, n, 1, TdPolPoints{});
    for (double x : f0) EXPECT_EQ(x, 0.25);
}
