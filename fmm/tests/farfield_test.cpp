// The far-field pass against the Coulomb matrix of two separated clusters of s and p functions,
// the potential of each cluster's density integrated by quadrature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fmm/farfield.h"
#include "fmm/fmm.h"
#include "fmm/multipole.h"
#include "fmm/tests/molecule_fixture.h"
#include "fmm/tree.h"

namespace korvid {
namespace {

void gauss_hermite(int n, std::vector<double>& x, std::vector<double>& w) {
    x.assign(size_t(n), 0), w.assign(size_t(n), 0);
    const double pim4 = 0.7511255444649425;
    double z = 0;
    for (int i = 0; i < (n + 1) / 2; ++i) {
        if (i == 0) z = std::sqrt(2.0 * n + 1) - 1.85575 * std::pow(2.0 * n + 1, -0.16667);
        else if (i == 1) z -= 1.14 * std::pow(double(n), 0.426) / z;
        else if (i == 2) z = 1.86 * z - 0.86 * x[0];
        else if (i == 3) z = 1.91 * z - 0.91 * x[1];
        else z = 2 * z - x[size_t(i - 2)];
        double pp = 0;
        for (int it = 0; it < 100; ++it) {
            double p1 = pim4, p2 = 0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = z * std::sqrt(2.0 / j) * p2 - std::sqrt((j - 1.0) / j) * p3;
            }
            pp = std::sqrt(2.0 * n) * p2;
            const double dz = p1 / pp;
            z -= dz;
            if (std::fabs(dz) < 1e-15) break;
        }
        x[size_t(i)] = z, x[size_t(n - 1 - i)] = -z;
        w[size_t(i)] = w[size_t(n - 1 - i)] = 2 / (pp * pp);
    }
}

// Cartesian factor of component c (1 s, 2-4 p) at displacement d.
double cart(int c, const double d[3]) { return c == 1 ? 1.0 : d[c - 2]; }

// Every ordered pair of shells on the given atoms, every pair of their primitives, every
// Gauss-Hermite node of the product Gaussian: visit(s1, s2, node, weight, d1, d2) with d1, d2 the
// node's displacements from the two atoms; weight holds the contraction coefficients, the product's
// prefactor and the node weight.
template <class Visit>
void product_nodes(const std::vector<int>& atoms, int npts, Visit visit) {
    std::vector<double> gx, gw;
    gauss_hermite(npts, gx, gw);
    auto on = [&](int s) { return std::find(atoms.begin(), atoms.end(), NSHEL.katom[size_t(s)]) != atoms.end(); };
    for (int s1 = 1; s1 <= NSHEL.nshell; ++s1)
        for (int s2 = 1; s2 <= NSHEL.nshell; ++s2) {
            if (!on(s1) || !on(s2)) continue;
            const auto& A = INFOA.c[size_t(NSHEL.katom[size_t(s1)])];
            const auto& B = INFOA.c[size_t(NSHEL.katom[size_t(s2)])];
            for (int g = 0; g < NSHEL.kng[size_t(s1)]; ++g)
                for (int h = 0; h < NSHEL.kng[size_t(s2)]; ++h) {
                    const int pg = NSHEL.kstart[size_t(s1)] + g, ph = NSHEL.kstart[size_t(s2)] + h;
                    const double a = NSHEL.ex[size_t(pg)], b = NSHEL.ex[size_t(ph)], p = a + b;
                    double P[3], r2 = 0;
                    for (int k = 0; k < 3; ++k) P[k] = (a * A[k] + b * B[k]) / p, r2 += (A[k] - B[k]) * (A[k] - B[k]);
                    const double pre = std::exp(-a * b / p * r2) / std::pow(p, 1.5);
                    const double c = component_coef(NSHEL.kmin[size_t(s1)], pg) * component_coef(NSHEL.kmin[size_t(s2)], ph);
                    for (size_t i = 0; i < gx.size(); ++i)
                        for (size_t j = 0; j < gx.size(); ++j)
                            for (size_t k = 0; k < gx.size(); ++k) {
                                const double r[3] = {P[0] + gx[i] / std::sqrt(p), P[1] + gx[j] / std::sqrt(p),
                                                     P[2] + gx[k] / std::sqrt(p)};
                                const double d1[3] = {r[0] - A[0], r[1] - A[1], r[2] - A[2]};
                                const double d2[3] = {r[0] - B[0], r[1] - B[1], r[2] - B[2]};
                                visit(s1, s2, r, c * pre * gw[i] * gw[j] * gw[k], d1, d2);
                            }
                }
        }
}

struct Charge {
    double r[3], q;
};

// The electron density of the given atoms' functions as point charges (negative).
std::vector<Charge> density_charges(const std::vector<int>& atoms, const std::vector<double>& d) {
    std::vector<Charge> out;
    product_nodes(atoms, 6, [&](int s1, int s2, const double* r, double w, const double* d1, const double* d2) {
        double v = 0;
        for (int c1 = NSHEL.kmin[size_t(s1)]; c1 <= NSHEL.kmax[size_t(s1)]; ++c1)
            for (int c2 = NSHEL.kmin[size_t(s2)]; c2 <= NSHEL.kmax[size_t(s2)]; ++c2) {
                const int mu = NSHEL.kloc[size_t(s1)] + c1 - NSHEL.kmin[size_t(s1)];
                const int nu = NSHEL.kloc[size_t(s2)] + c2 - NSHEL.kmin[size_t(s2)];
                const int hi = std::max(mu, nu), lo = std::min(mu, nu);
                v += d[size_t(hi * (hi - 1) / 2 + lo - 1)] * cart(c1, d1) * cart(c2, d2);
            }
        out.push_back({{r[0], r[1], r[2]}, -w * v});
    });
    return out;
}

// Coulomb matrix elements (mu, nu) on the given atoms in the field of the charges; packed.
void coulomb_in_field(const std::vector<int>& atoms, const std::vector<Charge>& field, std::vector<double>& j) {
    product_nodes(atoms, 6, [&](int s1, int s2, const double* r, double w, const double* d1, const double* d2) {
        double v = 0;
        for (const auto& c : field)
            v += c.q / std::sqrt((r[0] - c.r[0]) * (r[0] - c.r[0]) + (r[1] - c.r[1]) * (r[1] - c.r[1]) +
                                 (r[2] - c.r[2]) * (r[2] - c.r[2]));
        // An electron in the field of the (negative) density: the repulsion is -v.
        for (int c1 = NSHEL.kmin[size_t(s1)]; c1 <= NSHEL.kmax[size_t(s1)]; ++c1)
            for (int c2 = NSHEL.kmin[size_t(s2)]; c2 <= NSHEL.kmax[size_t(s2)]; ++c2) {
                const int mu = NSHEL.kloc[size_t(s1)] + c1 - NSHEL.kmin[size_t(s1)];
                const int nu = NSHEL.kloc[size_t(s2)] + c2 - NSHEL.kmin[size_t(s2)];
                if (mu < nu) continue;
                j[size_t(mu * (mu - 1) / 2 + nu - 1)] -= w * v * cart(c1, d1) * cart(c2, d2);
            }
    });
}

TEST(FarField, TwoSeparatedClustersMatchTheirCoulombMatrix) {
    fmm_defaults();
    // Two atoms in the lowest corner box and two in the highest of a 4 x 4 x 4 tree: every pair of
    // distributions across the clusters is well separated at level 2, no pair within a cluster is,
    // and no product of functions across the clusters survives the primitive-pair test.
    set_molecule({{-5.5, -5.4, -5.3}, {-4.6, -4.8, -4.5}, {5.6, 5.2, 5.0}, {4.7, 4.4, 5.8}},
                 {{1, {3.0, 0.8}}, {2, {1.2}}});
    QMFM.qops = 0, QMFM.np = 20, QMFM.ns = 2;
    IQMFM.ieps = 14, IQMFM.idpgd = 8;
    OUTPUT.itol = 14;
    initprmt(0);
    const int nbf = INFOA.num;
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> d(size_t(nbf * (nbf + 1) / 2), 0.0);
    const int half = nbf / 2;  // functions of atoms 1, 2 first
    for (int mu = 1; mu <= nbf; ++mu)
        for (int nu = 1; nu <= mu; ++nu)
            if ((mu <= half) == (nu <= half)) d[size_t(mu * (mu - 1) / 2 + nu - 1)] = u(gen) + (mu == nu ? 1.0 : 0.0);
    FmmTree t;
    qfmmup(d.data(), t);
    ASSERT_EQ(t.nb, 2);
    ASSERT_EQ(t.maxws, 2);
    FarField f;
    std::vector<double> fock(d.size(), 0.0);
    q_fmm(t, d.data(), nullptr, fock.data(), nullptr, f);
    // The Fock build's final scaling: halve, then double the diagonal.
    for (int mu = 1; mu <= nbf; ++mu)
        for (int nu = 1; nu <= mu; ++nu) fock[size_t(mu * (mu - 1) / 2 + nu - 1)] *= mu == nu ? 1.0 : 0.5;

    std::vector<double> want(d.size(), 0.0);
    coulomb_in_field({1, 2}, density_charges({3, 4}, d), want);
    coulomb_in_field({3, 4}, density_charges({1, 2}, d), want);
    double big = 0;
    for (double w : want) big = std::max(big, std::fabs(w));
    ASSERT_GT(big, 1e-3);
    for (size_t e = 0; e < want.size(); ++e) EXPECT_NEAR(fock[e], want[e], 1e-10 * big) << e;
}

TEST(FarField, ThreeLevelsWithParentsAndTheLimitOffset) {
    fmm_defaults();
    // One atom in each of the finest boxes (1,1,1), (4,1,1), (6,1,1) and (8,8,8) of an 8 x 8 x 8
    // tree. Pairs with box 8 are well separated already between the parents at level 2 (upward
    // and downward passes); (1) with (4) at level 3; (1) with (6) at level 3 through the offset at
    // the limit 5, whose parents are not well separated; (4) with (6) stays in the near field.
    set_molecule({{-5.4, -5.4, -5.4}, {-0.8, -5.4, -5.4}, {2.3, -5.4, -5.4}, {5.4, 5.4, 5.4}},
                 {{1, {4.0, 2.5}}, {2, {2.2}}});
    QMFM.qops = 0, QMFM.np = 20, QMFM.ns = 3;
    IQMFM.ieps = 14, IQMFM.idpgd = 8;
    OUTPUT.itol = 4;  // no product of functions of two atoms survives
    initprmt(0);
    const int nbf = INFOA.num, per = nbf / 4;
    std::mt19937 gen(23);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> d(size_t(nbf * (nbf + 1) / 2), 0.0);
    for (int mu = 1; mu <= nbf; ++mu)
        for (int nu = 1; nu <= mu; ++nu)
            if ((mu - 1) / per == (nu - 1) / per) d[size_t(mu * (mu - 1) / 2 + nu - 1)] = u(gen) + (mu == nu ? 1.0 : 0.0);
    FmmTree t;
    qfmmup(d.data(), t);
    ASSERT_EQ(t.nb, 4);
    ASSERT_EQ(t.maxws, 2);
    EXPECT_GT(t.box_at(3, 1, 1, 1), 0);
    EXPECT_GT(t.box_at(3, 4, 1, 1), 0);
    EXPECT_GT(t.box_at(3, 6, 1, 1), 0);
    EXPECT_GT(t.box_at(3, 8, 8, 8), 0);
    FarField f;
    std::vector<double> fa(d.size(), 0.0), fb(d.size(), 0.0);
    q_fmm(t, d.data(), nullptr, fa.data(), fb.data(), f);
    EXPECT_EQ(fa, fb);
    for (int mu = 1; mu <= nbf; ++mu)
        for (int nu = 1; nu <= mu; ++nu) fa[size_t(mu * (mu - 1) / 2 + nu - 1)] *= mu == nu ? 1.0 : 0.5;

    std::vector<std::vector<Charge>> rho;
    for (int a = 1; a <= 4; ++a) rho.push_back(density_charges({a}, d));
    const std::vector<std::vector<int>> partners = {{2, 3, 4}, {1, 4}, {1, 4}, {1, 2, 3}};
    std::vector<double> want(d.size(), 0.0);
    for (int a = 1; a <= 4; ++a) {
        std::vector<Charge> field;
        for (int b : partners[size_t(a - 1)]) field.insert(field.end(), rho[size_t(b - 1)].begin(), rho[size_t(b - 1)].end());
        coulomb_in_field({a}, field, want);
    }
    double big = 0;
    for (double w : want) big = std::max(big, std::fabs(w));
    ASSERT_GT(big, 1e-3);
    for (size_t e = 0; e < want.size(); ++e) EXPECT_NEAR(fa[e], want[e], 1e-9 * big) << e;
}

}  // namespace
}  // namespace korvid
