// Grid-free functionals as matrix functions: the definition on small matrices, potentials as
// density derivatives of the energy, the local correlation against the grid pieces, and the
// reductions of the gradient-corrected forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "core/blas.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/gridfree.h"
#include "input/contrl.h"

namespace korvid {
namespace {

using Vec = std::vector<double>;
using Two = void (*)(double*, double*, double*, double*, bool, int);

// A random orthogonal n x n matrix (Gram-Schmidt of random columns).
Vec orthogonal(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec q(size_t(n) * n);
    for (double& v : q) v = u(rng);
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < j; ++k) {
            double d = 0;
            for (int i = 0; i < n; ++i) d += q[size_t(j) * n + i] * q[size_t(k) * n + i];
            for (int i = 0; i < n; ++i) q[size_t(j) * n + i] -= d * q[size_t(k) * n + i];
        }
        double s = 0;
        for (int i = 0; i < n; ++i) s += q[size_t(j) * n + i] * q[size_t(j) * n + i];
        for (int i = 0; i < n; ++i) q[size_t(j) * n + i] /= std::sqrt(s);
    }
    return q;
}

// Q diag(d) Q^T
Vec with_eigen(const Vec& q, const Vec& d) {
    const int n = int(d.size());
    Vec m(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) m[size_t(j) * n + i] += q[size_t(k) * n + i] * d[k] * q[size_t(k) * n + j];
    return m;
}

void expect_matrix_near(const Vec& a, const Vec& b, double tol, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " element " << i;
}

class GridFreeFunctionals : public ::testing::Test {
  protected:
    void SetUp() override { PAR = Par{}; }
};

TEST_F(GridFreeFunctionals, XalphaIsTheMatrixFunctionOfItsDefinition) {
    const int n = 4;
    const Vec q = orthogonal(n, 3);
    const Vec lam = {0.8, 0.05, 2.5e-3, 1.7};
    Vec r = with_eigen(q, lam), e(size_t(n) * n);
    xalpha(r.data(), e.data(), n);
    Vec f(n);
    for (int k = 0; k < n; ++k) f[k] = -1.2407009817988 * std::cbrt(lam[k]);
    const Vec ref = with_eigen(q, f);
    expect_matrix_near(r, ref, 1e-13, "V");
    for (size_t i = 0; i < e.size(); ++i) EXPECT_NEAR(e[i], 0.75 * ref[i], 1e-13);
    // No electrons: the 1.0E-9 floor, not zero.
    Vec z(size_t(n) * n, 0.0), ez(size_t(n) * n);
    xalpha(z.data(), ez.data(), n);
    const double v0 = -1.2407009817988 * std::cbrt(1.0e-9);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            EXPECT_NEAR(z[size_t(j) * n + i], i == j ? v0 : 0.0, 1e-15);
            EXPECT_NEAR(ez[size_t(j) * n + i], i == j ? 0.75 * v0 : 0.0, 1e-15);
        }
}

// One-function (1 x 1) calls: E(lambda) the energy per particle, V(lambda) the potential. For a
// closed shell lambda is the spin density, so V = d(lambda E)/d lambda.
double call1(Two f, double lam, bool want_e) {
    double r = lam, e = 0, rb = 0, eb = 0;
    f(&r, &e, &rb, &eb, false, 1);
    return want_e ? e : r;
}

TEST_F(GridFreeFunctionals, LocalPotentialsAreDensityDerivativesOfTheEnergy) {
    struct Case {
        const char* name;
        Two f;
    };
    for (const Case& c : {Case{"wigner", wigner}, Case{"wsdft", wsdft}, Case{"wigexp", wigexp}, Case{"vwn", vwn},
                          Case{"pwloc", pwloc}}) {
        for (double lam : {1e-4, 0.03, 0.4, 7.0}) {
            const double h = 1e-5 * lam;
            const double dn = ((lam + h) * call1(c.f, lam + h, true) - (lam - h) * call1(c.f, lam - h, true)) / (2 * h);
            EXPECT_NEAR(call1(c.f, lam, false), dn, 1e-7 * std::max(1.0, std::fabs(dn))) << c.name << " " << lam;
        }
    }
    // xalpha too, per spin.
    for (double lam : {1e-3, 0.5, 3.0}) {
        auto ex = [](double l) {
            double r = l, e = 0;
            xalpha(&r, &e, 1);
            return e;
        };
        double r = lam, e = 0;
        xalpha(&r, &e, 1);
        const double h = 1e-5 * lam;
        EXPECT_NEAR(r, ((lam + h) * ex(lam + h) - (lam - h) * ex(lam - h)) / (2 * h), 1e-8);
    }
}

TEST_F(GridFreeFunctionals, OpenShellLocalCorrelationPotentialsAreSpinDerivatives) {
    for (Two f : {vwn, pwloc}) {
        for (auto [a, b] : {std::pair{0.3, 0.1}, std::pair{0.02, 0.05}, std::pair{1.5, 1.49}}) {
            auto energy = [&](double ra, double rb) {
                double x = ra, y = rb, ea = 0, eb = 0;
                f(&x, &ea, &y, &eb, true, 1);
                EXPECT_EQ(ea, eb);
                return (ra + rb) * ea;
            };
            double x = a, y = b, ea = 0, eb = 0;
            f(&x, &ea, &y, &eb, true, 1);
            const double h = 1e-6;
            EXPECT_NEAR(x, (energy(a + h, b) - energy(a - h, b)) / (2 * h), 1e-7) << a << " " << b;
            EXPECT_NEAR(y, (energy(a, b + h) - energy(a, b - h)) / (2 * h), 1e-7) << a << " " << b;
        }
    }
}

// A direction in which the total density is nearly empty (an eigenvalue below the 1.0E-9 floor,
// as a diffuse auxiliary function far from the molecule gives) must not decide the spin
// polarisation of the occupied directions. Its spin density is bounded by its total density, but
// the inverse of a 5e-10 eigenvalue would multiply it by 2e9 and clamp the polarisation matrix to
// +-1 in directions that carry real density. The well-occupied block must come out as it does
// with the empty direction left out, for both spin-polarised local correlations.
TEST_F(GridFreeFunctionals, NearlyEmptyDirectionLeavesTheSpinPolarisationAlone) {
    const int n = 4;
    const size_t nn = size_t(n) * n;
    // Alpha and beta blocks of three well-occupied directions.
    const Vec q = orthogonal(3, 21);
    const Vec ba = with_eigen(q, {0.5, 0.12, 0.03}), bb = with_eigen(q, {0.2, 0.1, 0.004});
    struct Case {
        double tiny;  // total density of direction 4
        double c;     // its spin-density coupling to the block (opposite for the two spins), small
                      // enough that both spin matrices stay positive semidefinite
    };
    for (const Case& k : {Case{5e-10, 3e-7}, Case{2e-10, 1e-7}, Case{8e-10, 4e-7}}) {
        for (Two f : {vwn, pwloc}) {
            Vec ra(nn, 0.0), rb(nn, 0.0), ea(nn), eb(nn);
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    ra[size_t(j) * n + i] = ba[size_t(j) * 3 + i], rb[size_t(j) * n + i] = bb[size_t(j) * 3 + i];
            ra[nn - 1] = rb[nn - 1] = 0.5 * k.tiny;
            // Rt keeps direction 4 as an exact eigenvector; Rs couples it to the block.
            for (int i = 0; i < 3; ++i) {
                ra[size_t(3) * n + i] = ra[size_t(i) * n + 3] = k.c;
                rb[size_t(3) * n + i] = rb[size_t(i) * n + 3] = -k.c;
            }
            Vec a3(ba), b3(bb), e3a(9), e3b(9);
            f(ra.data(), ea.data(), rb.data(), eb.data(), true, n);
            f(a3.data(), e3a.data(), b3.data(), e3b.data(), true, 3);
            double worst = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    const size_t o = size_t(j) * n + i, o3 = size_t(j) * 3 + i;
                    for (double d : {ra[o] - a3[o3], rb[o] - b3[o3], ea[o] - e3a[o3]})
                        worst = std::max(worst, std::fabs(d));
                }
            EXPECT_LT(worst, 1e-9) << "tiny " << k.tiny << " coupling " << k.c;
        }
    }
}

TEST_F(GridFreeFunctionals, EqualSpinsGiveTheClosedShellLocalCorrelation) {
    const int n = 3;
    const Vec q = orthogonal(n, 11);
    const Vec ra = with_eigen(q, {0.6, 0.02, 0.15});
    for (Two f : {vwn, pwloc}) {
        Vec a = ra, b = ra, ea(9), eb(9), c = ra, ec(9), dummy(9);
        f(a.data(), ea.data(), b.data(), eb.data(), true, n);
        f(c.data(), ec.data(), dummy.data(), dummy.data(), false, n);
        expect_matrix_near(a, b, 1e-12, "Va = Vb");
        expect_matrix_near(a, c, 1e-10, "V open = closed");
        expect_matrix_near(ea, ec, 1e-10, "E open = closed");
    }
}

// The grid piece VWN5 at one point: energy density and potential of the same densities. The
// grid-free form keeps its own ferromagnetic A (0.01553535 against 0.01554535) and its rounded
// f''(0), so polarised densities agree to about 1e-5 only.
TEST_F(GridFreeFunctionals, VwnAgreesWithTheGridPiece) {
    for (auto [a, b] : {std::pair{0.3, 0.3}, std::pair{0.3, 0.1}, std::pair{0.02, 0.5}}) {
        const double tol = a == b ? 1e-8 : 3e-4;
        XcPoint p;
        p.ra = a, p.rb = b, p.wt = 1.0;
        WFNOPT.scftyp = Word8("UHF");
        vwn5cf(0, 1, p);
        double x = a, y = b, ea = 0, eb = 0;
        vwn(&x, &ea, &y, &eb, true, 1);
        EXPECT_NEAR((a + b) * ea, p.ec, tol) << a << " " << b;
        EXPECT_NEAR(x, p.vra, tol) << a << " " << b;
        EXPECT_NEAR(y, p.vrb, tol) << a << " " << b;
    }
}

TEST_F(GridFreeFunctionals, ClosedShellWignerZeroBelowTheFloorWhileWsdftFloors) {
    double r = 5.0e-10, e = 1, rb = 0, eb = 0;
    wigner(&r, &e, &rb, &eb, false, 1);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(e, 0.0);
    double r2 = 5.0e-10, e2 = 0;
    wsdft(&r2, &e2, &rb, &eb, false, 1);
    const double h = std::cbrt(2.0e-9);
    EXPECT_NEAR(e2, -0.93222 * h * (1 - 0.00947362 * h * std::log(1 + 105.55627099250339 / h)), 1e-15);
    // Open shell: beta outputs are copies of alpha.
    double a = 0.2, ea = 0, bb = 0.1, ebb = 0;
    wigexp(&a, &ea, &bb, &ebb, true, 1);
    EXPECT_EQ(a, bb);
    EXPECT_EQ(ea, ebb);
}

TEST_F(GridFreeFunctionals, PwHelpersDerivativesAndSpinInterpolation) {
    using F = double (*)(double);
    const F val[6] = {pwloc1, pwloc2, pwloc3, vwnfun1, vwnfun2, vwnfun3};
    const F der[6] = {pwloc4, pwloc5, pwloc6, vwnfun4, vwnfun5, vwnfun6};
    for (int k = 0; k < 6; ++k)
        for (double x : {0.3, 1.0, 2.7}) {
            const double h = 1e-6;
            EXPECT_NEAR(der[k](x), (val[k](x + h) - val[k](x - h)) / (2 * h), 1e-8) << k << " " << x;
        }
    for (double x : {0.5, 1.8}) {
        const double h = 1e-6;
        EXPECT_NEAR(pwloc8(x), (pwloc7(x + h) - pwloc7(x - h)) / (2 * h), 1e-7);
        EXPECT_NEAR(vwnfun8(x), (vwnfun7(x + h) - vwnfun7(x - h)) / (2 * h), 1e-7);
    }
    // Unpolarised PW92 at rs = 1: -0.0598 hartree (Perdew-Wang 1992).
    EXPECT_NEAR(pwloc1(1.0), -0.0598, 2e-4);
}

// Random antisymmetric derivative operators.
std::array<Vec, 3> antisym(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::array<Vec, 3> g;
    for (Vec& m : g) {
        m.assign(size_t(n) * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) {
                const double v = u(rng);
                m[size_t(j) * n + i] = v;
                m[size_t(i) * n + j] = -v;
            }
    }
    return g;
}

TEST_F(GridFreeFunctionals, GradientFormsReduceWithoutGradientOrWithUniformDensity) {
    const int n = 4;
    const size_t nn = size_t(n) * n;
    const Vec q = orthogonal(n, 5);
    const Vec r0 = with_eigen(q, {0.9, 0.04, 0.3, 1e-3});
    Vec zero(nn, 0.0);
    const double* g0[3] = {zero.data(), zero.data(), zero.data()};
    Vec vx = r0, ex(nn);
    xalpha(vx.data(), ex.data(), n);
    for (GgaX k : {GgaX::becke88, GgaX::depristo, GgaX::cama}) {
        Vec v = r0, e(nn);
        gga_exchange(k, v.data(), e.data(), g0, n);
        expect_matrix_near(v, vx, 1e-13, "Gd = 0: V = xalpha");
        expect_matrix_near(e, ex, 1e-13, "Gd = 0: E = xalpha");
    }
    // R proportional to the identity commutes with any derivative operator.
    const auto g = antisym(n, 9);
    const double* gp[3] = {g[0].data(), g[1].data(), g[2].data()};
    Vec id(nn, 0.0);
    for (int i = 0; i < n; ++i) id[size_t(i) * n + i] = 0.37;
    for (GgaX k : {GgaX::becke88, GgaX::depristo, GgaX::cama, GgaX::camb}) {
        Vec a = id, ea(nn), b = id, eb(nn);
        gga_exchange(k, a.data(), ea.data(), gp, n);
        gga_exchange(k, b.data(), eb.data(), g0, n);
        expect_matrix_near(a, b, 1e-13, "R = cI: no gradient term (V)");
        expect_matrix_near(ea, eb, 1e-13, "R = cI: no gradient term (E)");
    }
    // lyp without gradient: the local parts, whose potential is d(rho e)/d rho of the total density.
    auto lyp1 = [&](double lam, bool want_e) {
        double r = lam, e = 0, rb = 0, eb = 0;
        const double z = 0;
        const double* gz[3] = {&z, &z, &z};
        lyp(&r, &e, &rb, &eb, gz, false, 1);
        return want_e ? e : r;
    };
    for (double lam : {0.01, 0.2, 3.0}) {
        const double h = 1e-5 * lam;
        const double dn = ((lam + h) * lyp1(lam + h, true) - (lam - h) * lyp1(lam - h, true)) / (2 * h);
        EXPECT_NEAR(lyp1(lam, false), dn, 1e-8) << lam;
    }
    // A gradient changes becke88 when R is not uniform, and its energy term lowers the energy
    // per particle on the diagonal (Becke's correction is negative).
    Vec vb = r0, eb(nn);
    gga_exchange(GgaX::becke88, vb.data(), eb.data(), gp, n);
    double tr_b = 0, tr_x = 0;
    for (int i = 0; i < n; ++i) tr_b += eb[size_t(i) * n + i], tr_x += ex[size_t(i) * n + i];
    EXPECT_LT(tr_b, tr_x);
    // Open-shell lyp gives identical alpha and beta outputs.
    Vec a = r0, ea(nn), b = with_eigen(q, {0.3, 0.01, 0.2, 1e-3}), ebb(nn);
    lyp(a.data(), ea.data(), b.data(), ebb.data(), gp, true, n);
    expect_matrix_near(a, b, 0, "lyp Va = Vb");
    expect_matrix_near(ea, ebb, 0, "lyp Ea = Eb");
}

// The gradient-corrected forms against their matrix formulas written out literally (a plain
// eigensolver, every product and anticommutator as written): the products the routines save by
// symmetry (one product per anticommutator, Ad from one product, Y as one symmetric update, only
// the triangle of the matrix functions) must give the same matrices.
namespace literal {
Vec mul(const Vec& a, const Vec& b, int n) {
    Vec c(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i) c[size_t(j) * n + i] += a[size_t(k) * n + i] * b[size_t(j) * n + k];
    return c;
}
Vec tr(const Vec& a, int n) {
    Vec t(a.size());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) t[size_t(i) * n + j] = a[size_t(j) * n + i];
    return t;
}
Vec add(const Vec& a, const Vec& b, double s = 1) {
    Vec c(a);
    for (size_t i = 0; i < c.size(); ++i) c[i] += s * b[i];
    return c;
}
Vec anti(const Vec& m, const Vec& l, int n) { return add(mul(m, l, n), mul(l, m, n)); }
// f(M) for the symmetric m through the plain LAPACK solver.
Vec fun(const Vec& m, int n, const std::function<double(double)>& f) {
    Vec u(m), w(n), work(64 * size_t(n));
    int info = 0, lw = int(work.size());
    dsyev_("V", "L", &n, u.data(), &n, w.data(), work.data(), &lw, &info);
    Vec r(size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) {
        const double fk = f(w[k]);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) r[size_t(j) * n + i] += fk * u[size_t(k) * n + i] * u[size_t(k) * n + j];
    }
    return r;
}
// Ri = R^(-1/3) with the floor; Ad, Y, Z.
void gradients(const Vec& ri, const std::array<Vec, 3>& g, int n, Vec& y, Vec& z) {
    y.assign(size_t(n) * n, 0.0), z.assign(size_t(n) * n, 0.0);
    for (int d = 0; d < 3; ++d) {
        const Vec a = add(mul(ri, g[d], n), mul(g[d], ri, n), -1);
        const Vec ad = add(a, a, 2);  // 3 (Ri Gd - Gd Ri)
        y = add(y, mul(ad, ad, n));
        z = add(z, mul(ad, g[d], n));
    }
}
double fl(double x) { return x < 1e-9 ? 1e-9 : x; }
}  // namespace literal

TEST_F(GridFreeFunctionals, GradientFormsFollowTheirMatrixFormulas) {
    using namespace literal;
    const int n = 7;
    const size_t nn = size_t(n) * n;
    const Vec r0 = with_eigen(orthogonal(n, 21), {0.9, 0.04, 0.3, 1e-3, 2.2, 0.11, 2e-10});
    auto g = antisym(n, 23);
    for (Vec& m : g)
        for (double& v : m) v *= 0.6;
    const double* gp[3] = {g[0].data(), g[1].data(), g[2].data()};
    auto worst = [&](const Vec& a, const Vec& b) {
        double w = 0, big = 0;
        for (size_t i = 0; i < nn; ++i) w = std::max(w, std::fabs(a[i] - b[i])), big = std::max(big, std::fabs(b[i]));
        EXPECT_GT(big, 1e-3);
        return w / big;
    };
    // becke88 of one spin.
    {
        constexpr double c = 1.2407009817988, k = 0.4029979885041174;
        const Vec vl = fun(r0, n, [&](double l) { return -c * std::cbrt(fl(l)); });
        const Vec el = fun(r0, n, [&](double l) { return -0.75 * c * std::cbrt(fl(l)); });
        const Vec ri = fun(r0, n, [&](double l) { return 1 / std::cbrt(fl(l)); });
        Vec y, z;
        gradients(ri, g, n, y, z);
        auto H = [](double y) {
            const double x = std::sqrt(y), s = std::log(x + std::sqrt(1 + y));
            return 1 / (1 + 0.0252 * x * s);
        };
        const Vec A = fun(y, n, [&](double y) {
            if (y <= 1e-11) return 0.0;
            const double x = std::sqrt(y), sq = std::sqrt(1 + y), s = std::log(x + sq);
            return H(y) * H(y) * (0.00010584 * (y / sq - x * s) - 0.0084);
        });
        const Vec B = fun(y, n, [&](double y) {
            if (y <= 1e-11) return 0.0;
            return -k * H(y) * H(y) * y * (0.0056 - 0.00014112 * y / std::sqrt(1 + y));
        });
        const Vec Ge = fun(y, n, [&](double y) { return y <= 1e-11 ? 0.0 : 0.0042 * y * H(y); });
        const Vec want_v = add(add(vl, anti(B, vl, n)), add(mul(A, z, n), mul(tr(z, n), A, n)));
        const Vec want_e = add(el, anti(Ge, vl, n), k);
        Vec v = r0, e(nn);
        becke88(v.data(), e.data(), gp, n);
        EXPECT_LT(worst(v, want_v), 1e-12) << "becke88 V";
        EXPECT_LT(worst(e, want_e), 1e-12) << "becke88 E";
        // The gradient terms are not negligible in this fixture.
        EXPECT_GT(worst(vl, want_v), 1e-3);
    }
    // lyp of the closed shell (total density 2 R).
    {
        const Vec rt = add(r0, r0);
        const double a = 0.04918, c = 0.2533, d = 0.349;
        struct F {
            double q, G, ex, om, del;
        };
        auto f = [&](double l) {
            F s;
            const double r = std::cbrt(fl(l));
            s.q = 1 / r, s.G = 1 + d * s.q, s.ex = std::exp(-c * s.q), s.om = s.ex / s.G;
            s.del = c * s.q + d * s.q / s.G;
            return s;
        };
        const Vec ri = fun(rt, n, [&](double l) { return f(l).q; });
        const Vec el = fun(rt, n, [&](double l) {
            const F s = f(l);
            return -a / s.G - 0.018639362033061695 * s.om;
        });
        const Vec O = fun(rt, n, [&](double l) {
            const F s = f(l);
            return 0.00649176 * s.om * (1.0 / 24 + 7 * s.del / 72);
        });
        const Vec P4 = fun(rt, n, [&](double l) {
            const F s = f(l);
            return 0.00649176 / 18 * s.q * s.om * (3 + 7 * s.del);
        });
        const Vec P3 = fun(rt, n, [&](double l) {
            const F s = f(l);
            const double poly = 0.029467233333333332 * s.q * s.q - 1.0789 * s.q - 11.0 / 3.0;
            return 0.00649176 / 144 *
                   (s.om * (12 + 28 * s.del -
                            14 * s.q * (0.20076666666666668 + 0.058934466666666664 * s.q + 0.010284064433 * s.q * s.q) /
                                (s.G * s.G)) +
                    (6 + 14 * s.del) * s.ex * poly / (s.G * s.G));
        });
        const Vec vloc = fun(rt, n, [&](double l) {
            const F s = f(l);
            const double r = 1 / s.q, poly = 0.029467233333333332 * s.q * s.q - 1.0789 * s.q - 11.0 / 3.0;
            return -a * (1 + 0.11633333333333333 / (r + d)) / s.G -
                   0.23670514319438601 * s.ex *
                       (std::pow(0.5, 11.0 / 3.0) * poly / (s.G * s.G) + (7.0 / 3.0) * std::pow(0.5, 8.0 / 3.0) / s.G);
        });
        Vec y, z;
        gradients(ri, g, n, y, z);
        const Vec want_e = add(el, anti(y, O, n), 0.5);
        const Vec want_v = add(vloc, add(add(mul(tr(z, n), P4, n), mul(P4, z, n)), anti(y, P3, n)), 0.5);
        Vec v = r0, e(nn), vb(nn), eb(nn);
        lyp(v.data(), e.data(), vb.data(), eb.data(), gp, false, n);
        EXPECT_LT(worst(v, want_v), 1e-12) << "lyp V";
        EXPECT_LT(worst(e, want_e), 1e-12) << "lyp E";
        EXPECT_GT(worst(vloc, want_v), 1e-3);
    }
}

}  // namespace
}  // namespace korvid
