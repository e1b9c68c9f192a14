// The partition of the polarisability over localized orbitals and the frame of a bond.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "response/lpol_internal.h"

using namespace korvid;

namespace {

// A random orthogonal n x n matrix (Gram-Schmidt on random columns).
std::vector<double> orthogonal(int n, std::mt19937& g) {
    std::uniform_real_distribution<double> r(-1, 1);
    std::vector<double> t(size_t(n) * n);
    for (double& x : t) x = r(g);
    for (int j = 0; j < n; ++j) {
        double* c = t.data() + size_t(j) * n;
        for (int k = 0; k < j; ++k) {
            const double* b = t.data() + size_t(k) * n;
            double ov = 0;
            for (int i = 0; i < n; ++i) ov += b[i] * c[i];
            for (int i = 0; i < n; ++i) c[i] -= ov * b[i];
        }
        double nrm = 0;
        for (int i = 0; i < n; ++i) nrm += c[i] * c[i];
        for (int i = 0; i < n; ++i) c[i] /= std::sqrt(nrm);
    }
    return t;
}

}  // namespace

// The tensors of the localized orbitals and the core add up to -w sum_ia mu_j(a,i) U_i(i,a) over
// every occupied orbital, whatever the rotation; without the core only the localized part remains.
TEST(LocalizedPolarisability, PartsAddUpToTheWholeTensor) {
    std::mt19937 g(7);
    std::uniform_real_distribution<double> r(-1, 1);
    const int num = 9, nocc = 4, nvir = 5, mcore = 1, nlmo = nocc - mcore;
    const int64_t nx = int64_t(num) * (num + 1) / 2, nrot = int64_t(nocc) * nvir;
    std::vector<double> dmo(size_t(3 * nx)), u(size_t(3 * nrot));
    for (double& x : dmo) x = r(g);
    for (double& x : u) x = r(g);
    const std::vector<double> t = orthogonal(nlmo, g);
    struct Case {
        double weight;
        bool with_core;
    };
    for (const Case c : {Case{4.0, true}, Case{2.0, true}, Case{4.0, false}}) {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight << " core " << c.with_core);
        std::vector<double> wu(size_t(3 * nvir)), wd(wu.size()), alphak(size_t(9 * nlmo));
        double core[9], total[9];
        lpol::partition_closed(u.data(), dmo.data(), t.data(), wu.data(), wd.data(), alphak.data(), core, total, nx,
                               nocc, nvir, mcore, nlmo, c.weight, c.with_core);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double whole = 0, core_part = 0;
                for (int m = 0; m < nocc; ++m)
                    for (int a = 0; a < nvir; ++a) {
                        const double term = -c.weight * dmo[size_t(j * nx + lpol::tri(nocc + a, m))] *
                                            u[size_t(i * nrot + m + a * nocc)];
                        whole += term;
                        if (m < mcore) core_part += term;
                    }
                double sum = core[j + 3 * i];
                for (int k = 0; k < nlmo; ++k) sum += alphak[size_t(9 * k + j + 3 * i)];
                EXPECT_NEAR(sum, total[j + 3 * i], 1e-13);
                EXPECT_NEAR(core[j + 3 * i], c.with_core ? core_part : 0.0, 1e-13);
                EXPECT_NEAR(total[j + 3 * i], c.with_core ? whole : whole - core_part, 1e-12);
            }
    }
}

// The local frame puts its z axis along the bond: a bond on z keeps the molecular frame, a bond on
// x moves the xx element to zz, and any frame is orthonormal and keeps the trace.
TEST(LocalizedPolarisability, LocalFrameAlongTheBond) {
    const double a[9] = {1.0, 0.2, 0.3, 0.4, 2.0, 0.6, 0.7, 0.8, 3.0};
    struct Case {
        const char* what;
        double d[3];
    };
    const Case cases[] = {{"along z", {0, 0, 1.7}},
                          {"along -z", {0, 0, -0.5}},
                          {"along x", {2.0, 0, 0}},
                          {"general", {0.3, -1.1, 0.8}},
                          {"nearly on z", {1e-7, 0, 1.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double r[9];
        lpol::local_frame(c.d, r);
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) {
                double s = 0;
                for (int m = 0; m < 3; ++m) s += r[m + 3 * p] * r[m + 3 * q];
                EXPECT_NEAR(s, p == q ? 1.0 : 0.0, 1e-12);
            }
        const double len = std::sqrt(c.d[0] * c.d[0] + c.d[1] * c.d[1] + c.d[2] * c.d[2]);
        const bool on_axis = std::sqrt(c.d[0] * c.d[0] + c.d[1] * c.d[1]) / 2 <= 1e-6;
        for (int m = 0; m < 3; ++m) EXPECT_NEAR(r[6 + m], on_axis ? (m == 2 ? 1.0 : 0.0) : c.d[m] / len, 1e-12);
        double b[9];
        std::copy(a, a + 9, b);
        lpol::rotate_tensor(b, r);
        EXPECT_NEAR(b[0] + b[4] + b[8], a[0] + a[4] + a[8], 1e-12);
        if (on_axis) {
            for (int m = 0; m < 9; ++m) EXPECT_NEAR(b[m], a[m], 1e-14);
        }
        if (std::string(c.what) == "along x") {
            EXPECT_NEAR(b[8], a[0], 1e-14);
        }
    }
}

// The uncoupled response divides each dipole element by the orbital-energy difference.
TEST(LocalizedPolarisability, UncoupledResponse) {
    const int num = 5, nocc = 2, nvir = 3;
    const int64_t nx = int64_t(num) * (num + 1) / 2, nrot = nocc * nvir;
    std::vector<double> dmo(size_t(3 * nx));
    for (size_t k = 0; k < dmo.size(); ++k) dmo[k] = 0.1 * double(k % 7) - 0.25;
    const double e[5] = {-1.2, -0.5, 0.3, 0.7, 1.9};
    std::vector<double> u(size_t(3 * nrot), 99.0);
    lpol::uncoupled_response(u.data(), dmo.data(), e, nx, nocc, nvir);
    for (int c = 0; c < 3; ++c)
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < nocc; ++i)
                EXPECT_DOUBLE_EQ(u[size_t(c * nrot + i + a * nocc)],
                                 dmo[size_t(c * nx + lpol::tri(nocc + a, i))] / (e[i] - e[nocc + a]));
}

// The open-shell partition: with a rotation that mixes orbitals only within their own shell, the
// localized-orbital tensors and the core add up to 4 sum (F(p) - F(q)) U(pq) mu(pq) over every pair
// of orbitals of different shells.
TEST(LocalizedPolarisability, OpenShellPartsAddUpToTheWholeTensor) {
    std::mt19937 g(11);
    std::uniform_real_distribution<double> r(-1, 1);
    // 1 core, 3 closed (shell 1 with the core), 2 open (shell 2), 4 virtual (shell 3).
    const int num = 10, nq = 10, na = 6, mcore = 1, nlmo = na - mcore, nvx = num - mcore;
    std::vector<int> shell = {0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3};
    std::vector<double> occ = {0, 1.0, 1.0, 1.0, 1.0, 0.5, 0.5, 0, 0, 0, 0};
    std::vector<int32_t> irot(size_t(nq) * nq);
    const int64_t nrot = lpol::open_rotations(shell.data(), nq, irot.data());
    EXPECT_EQ(nrot, 4 * 2 + 4 * 4 + 2 * 4);
    const int64_t nx = int64_t(num) * (num + 1) / 2;
    std::vector<double> dmo(size_t(3 * nx)), u(size_t(3 * nrot));
    for (double& x : dmo) x = r(g);
    for (double& x : u) x = r(g);
    // Localizing rotation: the three closed LMOs over orbitals 2-4, the two open ones over 5-6.
    std::vector<double> t(size_t(nlmo) * nlmo, 0.0);
    const std::vector<double> tc = orthogonal(3, g), to = orthogonal(2, g);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) t[size_t(j) * nlmo + i] = tc[size_t(j) * 3 + i];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) t[size_t(3 + j) * nlmo + 3 + i] = to[size_t(j) * 2 + i];
    std::vector<double> wu(size_t(3 * nvx)), wd(wu.size()), alphak(size_t(9 * nlmo));
    double core[9], total[9];
    lpol::partition_open(u.data(), dmo.data(), t.data(), shell.data(), occ.data(), irot.data(), wu.data(), wd.data(),
                         alphak.data(), core, total, nx, nq, na, mcore, nlmo, nvx, true);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double whole = 0, sum = core[j + 3 * i];
            for (int p = 1; p <= nq; ++p)
                for (int q = 1; q < p; ++q) {
                    const int32_t rr = irot[size_t(p - 1) + size_t(q - 1) * nq];
                    if (rr == 0) continue;
                    whole += 4.0 * (occ[size_t(p)] - occ[size_t(q)]) * u[size_t(i * nrot + rr - 1)] *
                             dmo[size_t(j * nx + lpol::tri(p - 1, q - 1))];
                }
            for (int k = 0; k < nlmo; ++k) sum += alphak[size_t(9 * k + j + 3 * i)];
            EXPECT_NEAR(total[j + 3 * i], whole, 1e-12);
            EXPECT_NEAR(sum, whole, 1e-12);
        }
}
