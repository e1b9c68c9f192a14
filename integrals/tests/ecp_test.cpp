// ECP integrals against a direct numerical evaluation: the potential's local part integrated over
// space and the projectors applied by angular quadrature around the ECP centre, with the
// harmonics taken from the standard library; the special functions against tabulated values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/ecp.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "core/run.h"
#include "integrals/ecp.h"
#include "integrals/integrals.h"
#include "integrals/tests/ecp_fixture.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::Atom;
using testing_shells::ShellSpec;

using testing_ecp::set_potential;
using testing_ecp::Term;

double coef_l(int l, int p) {
    const double* t[7] = {&NSHEL.cs[p], &NSHEL.cp[p], &NSHEL.cd[p], &NSHEL.cf[p], &NSHEL.cg[p], &NSHEL.ch[p], &NSHEL.ci[p]};
    return *t[l];
}
int comp_l(int c) { return c == 1 ? 0 : c <= 4 ? 1 : c <= 10 ? 2 : c <= 20 ? 3 : 4; }

// Values of every basis function at r (the radial sum of a shell made once for each angular
// momentum it holds).
void basis_values(const double* r, double* v) {
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
        const int a = NSHEL.katom[sh];
        const double dx = r[0] - INFOA.c[a][0], dy = r[1] - INFOA.c[a][1], dz = r[2] - INFOA.c[a][2];
        const double rr = dx * dx + dy * dy + dz * dz;
        double rad[7];
        const int lo = comp_l(NSHEL.kmin[sh]), hi = comp_l(NSHEL.kmax[sh]);
        for (int l = lo; l <= hi; ++l) {
            rad[l] = 0;
            for (int p = NSHEL.kstart[sh]; p < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++p)
                rad[l] += coef_l(l, p) * std::exp(-NSHEL.ex[p] * rr);
        }
        double px[7] = {1}, py[7] = {1}, pz[7] = {1};
        for (int k = 1; k <= hi; ++k) px[k] = px[k - 1] * dx, py[k] = py[k - 1] * dy, pz[k] = pz[k - 1] * dz;
        for (int c = NSHEL.kmin[sh]; c <= NSHEL.kmax[sh]; ++c) {
            const CartPow& e = cart_powers(c);
            v[NSHEL.kloc[sh] + c - NSHEL.kmin[sh] - 1] = component_norm(c) * rad[comp_l(c)] * px[e.lx] * py[e.ly] * pz[e.lz];
        }
    }
}

void gauss_legendre(int n, double a, double b, std::vector<double>& x, std::vector<double>& w) {
    for (int i = 0; i < n; ++i) {
        double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), pp = 0;
        for (int it = 0; it < 100; ++it) {
            double p1 = 1, p2 = 0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2 * j - 1) * z * p2 - (j - 1) * p3) / j;
            }
            pp = n * (z * p1 - p2) / (z * z - 1);
            const double dz = p1 / pp;
            z -= dz;
            if (std::abs(dz) < 1e-15) break;
        }
        x.push_back(a + 0.5 * (b - a) * (z + 1));
        w.push_back(0.5 * (b - a) * 2 / ((1 - z * z) * pp * pp));
    }
}

double pot(const std::vector<Term>& comp, double r) {
    double u = 0;
    for (const Term& t : comp) u += t.c * std::pow(r, t.n - 2) * std::exp(-t.z * r * r);
    return u;
}

// The full ECP matrix (square) of the potential at atom k by quadrature around it.
std::vector<double> numerical_matrix(const std::vector<std::vector<Term>>& comps, int k) {
    const int nbf = INFOA.num;
    const double C[3] = {INFOA.c[k][0], INFOA.c[k][1], INFOA.c[k][2]};
    std::vector<double> rx, rw;
    const double edges[] = {0, 0.2, 0.5, 1.0, 1.5, 2.0, 2.7, 3.5, 4.5, 5.7, 7.0, 9.0, 12.0};
    for (int q = 0; q + 1 < int(sizeof edges / sizeof edges[0]); ++q) gauss_legendre(20, edges[q], edges[q + 1], rx, rw);
    std::vector<double> tx, tw;
    gauss_legendre(72, -1, 1, tx, tw);
    const int nphi = 72;
    const int lmax = int(comps.size()) - 1;
    // Angular points with the real harmonics of the projectors.
    struct Ang {
        double u[3], w;
        std::vector<double> z;
    };
    std::vector<Ang> ang;
    for (size_t t = 0; t < tx.size(); ++t) {
        const double ct = tx[t], st = std::sqrt(1 - ct * ct), th = std::acos(ct);
        for (int f = 0; f < nphi; ++f) {
            const double ph = 2 * M_PI * f / nphi;
            Ang a{{st * std::cos(ph), st * std::sin(ph), ct}, tw[t] * 2 * M_PI / nphi, {}};
            for (int l = 0; l < lmax; ++l)
                for (int m = -l; m <= l; ++m) {
                    const double y = std::sph_legendre(l, std::abs(m), th);
                    a.z.push_back(m == 0 ? y : m > 0 ? std::sqrt(2.0) * y * std::cos(m * ph)
                                                     : std::sqrt(2.0) * y * std::sin(-m * ph));
                }
            ang.push_back(a);
        }
    }
    const int nlm = lmax * lmax, nang = int(ang.size());
    // The sums over the angular points of one shell of radius r are matrix products: the values
    // at every point (nbf x nang), weighted by the local potential, times their transpose, and
    // times the weighted harmonics (nang x nlm) for the projections.
    std::vector<double> zw(size_t(nang) * std::max(nlm, 1));
    for (int a = 0; a < nang; ++a)
        for (int q = 0; q < nlm; ++q) zw[size_t(q) * nang + a] = ang[a].w * ang[a].z[q];
    std::vector<double> out(size_t(nbf) * nbf, 0.0), vals(size_t(nbf) * nang), fvals(vals.size()),
        proj(size_t(nlm) * nbf);
    const double one = 1, zero = 0;
    for (size_t g = 0; g < rx.size(); ++g) {
        const double r = rx[g], wr = rw[g] * r * r;
        const double uloc = pot(comps[0], r);
        for (int a = 0; a < nang; ++a) {
            const double p[3] = {C[0] + r * ang[a].u[0], C[1] + r * ang[a].u[1], C[2] + r * ang[a].u[2]};
            double* v = &vals[size_t(a) * nbf];
            basis_values(p, v);
            const double f = wr * ang[a].w * uloc;
            for (int i = 0; i < nbf; ++i) fvals[size_t(a) * nbf + i] = f * v[i];
        }
        dgemm_("N", "T", &nbf, &nbf, &nang, &one, fvals.data(), &nbf, vals.data(), &nbf, &one, out.data(), &nbf);
        if (nlm > 0)
            dgemm_("N", "N", &nbf, &nlm, &nang, &one, vals.data(), &nbf, zw.data(), &nang, &zero, proj.data(), &nbf);
        for (int l = 0; l < lmax; ++l) {
            const double ul = wr * pot(comps[l + 1], r);
            for (int q = l * l; q < (l + 1) * (l + 1); ++q)
                for (int i = 0; i < nbf; ++i)
                    for (int j = 0; j < nbf; ++j) out[size_t(i) * nbf + j] += ul * proj[size_t(q) * nbf + i] * proj[size_t(q) * nbf + j];
        }
    }
    return out;
}

// Compares every shell-pair block with the quadrature, relative to the block's largest element
// (blocks that vanish by symmetry are held to 1e-14).
void compare_blocks(const std::vector<std::vector<Term>>& comps, int k, double tol) {
    const std::vector<double> ref = numerical_matrix(comps, k);
    const int nbf = INFOA.num;
    const double C[3] = {INFOA.c[k][0], INFOA.c[k][1], INFOA.c[k][2]};
    std::vector<double> blk;
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= NSHEL.nshell; ++jj) {
            ecp_block(ii, jj, k, C, blk);
            const int nj = NSHEL.kmax[jj] - NSHEL.kmin[jj] + 1;
            double big = 0, err = 0;
            for (int i = NSHEL.kmin[ii]; i <= NSHEL.kmax[ii]; ++i)
                for (int j = NSHEL.kmin[jj]; j <= NSHEL.kmax[jj]; ++j) {
                    const int fi = NSHEL.kloc[ii] + i - NSHEL.kmin[ii] - 1, fj = NSHEL.kloc[jj] + j - NSHEL.kmin[jj] - 1;
                    const double r = ref[size_t(fi) * nbf + fj];
                    const double got = blk[size_t(i - NSHEL.kmin[ii]) * nj + (j - NSHEL.kmin[jj])];
                    big = std::max(big, std::abs(r));
                    err = std::max(err, std::abs(got - r));
                }
            EXPECT_LE(err, tol * big + 1e-14) << "shells " << ii << "," << jj << " ECP atom " << k
                                                      << " largest " << big;
        }
}

// Local part and projectors s, p, d, f with the powers 0, 1 and 2.
const std::vector<std::vector<Term>> kPotential = {
    {{-2.1, 1, 1.3}, {-0.8, 2, 0.45}},
    {{6.2, 0, 3.4}, {9.1, 2, 1.1}},
    {{3.2, 0, 1.9}, {2.5, 2, 0.66}},
    {{-1.7, 0, 1.5}, {4.4, 2, 0.9}},
    {{-0.9, 1, 1.2}, {1.3, 2, 2.2}},
};

std::vector<ShellSpec> shells_on(int a, int b) {
    return {{a, 0, {1.6, 0.35}, {0.4, 0.7}, {0.3, 0.8}},
            {a, 3, {0.8}, {1.0}, {}},
            {a, 5, {0.9}, {1.0}, {}},
            {b, 1, {2.2, 0.4}, {0.5, 0.6}, {}},
            {b, 4, {0.7}, {1.0}, {}}};
}

class EcpBlocks : public ::testing::Test {
  protected:
    void SetUp() override { OUTPUT = Output{}; }
};

TEST_F(EcpBlocks, OneCentre) {
    testing_shells::build({{11, 0.1, -0.2, 0.3}}, shells_on(1, 1));
    set_potential(kPotential, {1});
    compare_blocks(kPotential, 1, 1e-10);
}

TEST_F(EcpBlocks, EcpOnOneShellCentre) {
    testing_shells::build({{11, 0.1, -0.2, 0.3}, {17, 1.3, 0.9, -1.4}}, shells_on(1, 2));
    set_potential(kPotential, {1});
    compare_blocks(kPotential, 1, 1e-10);  // the i shell's centre (and, swapped, the j shell's)
    set_potential(kPotential, {2});
    compare_blocks(kPotential, 2, 1e-10);
}

TEST_F(EcpBlocks, ThreeCentres) {
    testing_shells::build({{1, 0.1, -0.2, 0.3}, {1, 1.3, 0.9, -1.4}, {17, -0.7, 1.1, 0.6}}, shells_on(1, 2));
    set_potential(kPotential, {3});
    compare_blocks(kPotential, 3, 1e-10);
}

TEST_F(EcpBlocks, EcpAtProductCentre) {
    // Equal exponents on both sides put the product centre of those primitives on the ECP atom.
    testing_shells::build({{1, -1.0, 0.4, 0.2}, {1, 1.0, -0.4, -0.2}, {17, 0.0, 0.0, 0.0}},
                          {{1, 3, {0.8}, {1.0}, {}}, {2, 3, {0.8}, {1.0}, {}}, {2, 2, {0.8}, {1.0}, {}}});
    set_potential(kPotential, {3});
    compare_blocks(kPotential, 3, 1e-10);
}

TEST_F(EcpBlocks, NormalisationFlagsDropTheComponentFactors) {
    testing_shells::build({{1, 0.1, -0.2, 0.3}, {17, 1.3, 0.9, -1.4}}, {{1, 3, {0.8}, {1.0}, {}}});
    set_potential(kPotential, {2});
    const double C[3] = {1.3, 0.9, -1.4};
    std::vector<double> with, without;
    ecp_block(1, 1, 2, C, with);
    OUTPUT.normf = 1;
    OUTPUT.normp = 1;
    ecp_block(1, 1, 2, C, without);
    // d xy (component 8) against itself carries 3 with the factors, 1 without.
    EXPECT_NEAR(with[3 * 6 + 3], 3.0 * without[3 * 6 + 3], 1e-13 * std::abs(with[3 * 6 + 3]));
    EXPECT_NEAR(with[0], without[0], 1e-15);
    EXPECT_NE(without[3 * 6 + 3], 0.0);
}

// Zinc's SBKJC potential (an s projector of nearly cancelling terms) with its steep valence
// primitives, and a chlorine neighbour.
TEST_F(EcpBlocks, SteepPrimitivesAndCancellingProjector) {
    testing_shells::build({{30, 0.0, 0.0, 0.0}, {17, 0.0, 0.0, 3.9}},
        {{1, 0, {113.5, 8.308, 6.332, 2.146}, {-0.00428, -0.820232, 0.425006, 1.198077}, {-0.007429, -0.432605, 0.723451, 0.727217}},
         {1, 0, {2.906, 0.1623}, {-0.082356, 1.021574}, {-0.023001, 1.002824}},
         {1, 3, {65.99, 19.81, 6.945, 2.543}, {0.027653, 0.158794, 0.420971, 0.585277}, {}},
         {1, 3, {0.3264}, {1.0}, {}},
         {2, 0, {0.5, 0.13}, {0.3, 0.8}, {0.5, 0.6}}});
    const std::vector<std::vector<Term>> zn = {{{-3.91648, 1, 24.88705}}, {{3.43082, 0, 2.79159}, {244.31634, 2, 8.32676}, {-199.42711, 2, 7.09651}}, {{4.11473, 0, 75.70603}, {118.29936, 2, 16.07627}}};
    set_potential(zn, {1});
    compare_blocks(zn, 1, 1e-10);
}

// e^-z i_l(z) against mpmath (40 digits): sqrt(pi/2z) I_{l+1/2}(z) e^-z.
TEST(EcpSpecial, ScaledBessel) {
    struct Case {
        int l;
        double z, want;
    };
    const Case cases[] = {
        {0, 1e-3, 0.99900066633346662},  {0, 0.5, 0.63212055882855768},   {1, 0.5, 0.10363832351432696},
        {3, 2.0, 0.012822006076016621},  {0, 19.9, 0.025125628140703517}, {2, 20.1, 0.021347557896269008},
        {6, 35.0, 0.007785674880364474}, {4, 7.5, 0.016730794545460772},    {0, 5.0, 0.099995460007023752},
        {8, 5.0, 0.00014466705209076556}, {1, 15.0, 0.031111111111114438},   {5, 0.7, 8.1815218869364713e-6},
        {0, 0.6, 0.58233815673983159},    {7, 19.5, 0.005984516100803879},
        // Where the closed forms with the upward recurrence take over for each highest order.
        {2, 1.25, 0.033323122928343364},  {3, 3.0, 0.020675950968579979},    {4, 4.5, 0.011438828291731592},
        {5, 6.0, 0.0066598092000501677},  {8, 16.0, 0.003239762045265064},
    };
    double out[16];
    for (const Case& c : cases) {
        // Each order both as the highest asked for and below a higher one.
        for (int top : {c.l, 9}) {
            scaled_bessel(top, c.z, out);
            EXPECT_NEAR(out[c.l], c.want, 4e-15 * std::abs(c.want)) << "l=" << c.l << " z=" << c.z << " top=" << top;
        }
    }
}

TEST(EcpSpecial, HarmonicsAreOrthonormal) {
    // sum over m of Z_lm(u) Z_lm(u) = (2l+1)/(4 pi) at any direction.
    const double u[3] = {0.36, -0.48, 0.8};
    for (int l = 0; l <= 10; ++l) {
        double s = 0;
        for (int m = -l; m <= l; ++m) s += std::pow(real_harmonic(l, m, u[0], u[1], u[2]), 2);
        EXPECT_NEAR(s, (2 * l + 1) / (4 * M_PI), 1e-13) << l;
    }
    EXPECT_NEAR(sphere_monomial(2, 2, 2), 4 * M_PI / 105, 1e-15);
    EXPECT_EQ(sphere_monomial(1, 2, 2), 0.0);
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// The one-atom mode: the matrices of each atom's potential alone add up to the whole ECP matrix.
TEST(EcpOneAtom, AtomsAddUpToTheWholeMatrix) {
    OUTPUT = Output{};
    PAR = Par{};
    const int n = testing_shells::build({{11, 0.1, -0.2, 0.3}, {17, 1.3, 0.9, -1.4}, {1, -0.8, 0.6, 1.0}},
                                        shells_on(1, 2));
    set_potential(kPotential, {1, 2});
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> all(l2), one(l2), two(l2), none(l2);
    ecp_matrix(all.data(), l2);
    ecp_matrix(one.data(), l2, 1);
    ecp_matrix(two.data(), l2, 2);
    ecp_matrix(none.data(), l2, 3);  // the hydrogen carries no potential
    double d1 = 0, big = 0;
    for (int64_t k = 0; k < l2; ++k) {
        EXPECT_NEAR(one[k] + two[k], all[k], 1e-12 * std::max(1.0, std::abs(all[k]))) << k;
        EXPECT_EQ(none[k], 0.0);
        d1 = std::max(d1, std::abs(one[k] - all[k]));
        big = std::max(big, std::abs(all[k]));
    }
    EXPECT_GT(d1, 1e-3 * big);
}

}  // namespace
}  // namespace korvid
