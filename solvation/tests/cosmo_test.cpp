// The COSMO segment surface: the icosahedral direction sets and the seed counts, a lone atom
// against the sphere's area, volume and conductor (Born) limit, two atoms apart and two
// intersecting, a linear molecule on the z axis, and water at two segment densities.
#include "core/records/cosmo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "properties/dma.h"
#include "solvation/cosmo.h"

namespace korvid {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kToBohr = 1.8897259877218677;
// The area of one basis point on the unit sphere: 4 pi / 1082 less 8e-7 relative.
constexpr double kPointArea = 0.011614011090573013;

struct Atom {
    double z, x, y, zc;  // nuclear charge, coordinates (bohr)
};

// Sets the molecule and the $COSYRV values, fills the constants and builds the surface.
std::vector<double> surface(const std::vector<Atom>& atoms, int nspa = 92, double epsi = 78.39) {
    INFOA = Infoa{};
    INFOA.nat = int32_t(atoms.size());
    for (size_t a = 0; a < atoms.size(); ++a) {
        INFOA.zan[a + 1] = atoms[a].z;
        INFOA.c[a + 1] = {atoms[a].x, atoms[a].y, atoms[a].zc};
    }
    SOLV1 = Solv1{};
    SOLV1.epsi = epsi;
    SOLV.nspa = nspa;
    svinit();
    std::vector<double> ainv;
    consts(INFOA.nat, INFOA.zan.data(), INFOA.c.data(), ainv);
    return ainv;
}

// Unpacks the column-packed symmetric inverse.
double packed(const std::vector<double>& p, int i, int j) {
    if (i > j) std::swap(i, j);
    return p[size_t(j) * (j + 1) / 2 + i];
}

// Position (angstrom) of a segment from its atom centre, radius and direction.
std::array<double, 3> segment_position(int k) {
    const int a = SOLVI.iatsp[k];
    const double rp = SOLV.srad[a] - SOLV.rds;
    std::array<double, 3> p{};
    for (int c = 0; c < 3; ++c) p[c] = INFOA.c[a][c] / kToBohr + rp * SOLV.cosurf[k][c];
    return p;
}

TEST(CosmoDirections, SetsOfTheAllowedCountsAreDistinctUnitVectors) {
    for (int n : {12, 32, 42, 92, 162, 362, 1082}) {
        std::vector<std::array<double, 3>> v(static_cast<size_t>(n));
        dvfill(n, v.data());
        double dmin = 10, dmax = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(std::hypot(v[i][0], v[i][1], v[i][2]), 1.0, 1e-14) << n;
            double near = 10;
            for (int j = 0; j < n; ++j)
                if (j != i) near = std::min(near, std::hypot(v[i][0] - v[j][0], v[i][1] - v[j][1], v[i][2] - v[j][2]));
            dmin = std::min(dmin, near);
            dmax = std::max(dmax, near);
        }
        // Evenly spread: nearest neighbours within 25 % of the mean spacing sqrt(4 pi / n).
        const double mean = std::sqrt(4 * kPi / n);
        EXPECT_GT(dmin, 0.75 * mean) << n;
        EXPECT_LT(dmax, 1.25 * mean) << n;
        if (n == 1082) {
            // The basis grid of every atom.
            EXPECT_GT(dmin, 0.085);
            EXPECT_LT(dmax, 0.127);
        }
    }
}

TEST(CosmoDirections, SeedCountsFollowTheSegmentDensity) {
    struct Case {
        int nspa, ndira, ndirh;
    };
    // 11 has no term (NDIRA 2, which the direction sets refuse); 1082 needs more hydrogen
    // directions than the table holds (checked by svinit).
    const Case cases[] = {{92, 92, 32},    {42, 42, 12},      {162, 162, 42}, {60, 42, 12},
                          {362, 362, 122}, {1082, 1082, 362}, {11, 2, 12},    {12, 12, 12}};
    for (const Case& c : cases) {
        int32_t a = 0, h = 0;
        cosmo_seed_counts(c.nspa, a, h);
        EXPECT_EQ(a, c.ndira) << c.nspa;
        EXPECT_EQ(h, c.ndirh) << c.nspa;
    }
}

TEST(CosmoSurface, LoneAtomCoversItsSphereAndScreensItsCharge) {
    const std::vector<double> ainv = surface({{3.0, 0, 0, 0}});
    const double rp = 1.80 + 1.2 - 1.0;  // Li radius + RSOLV - DELSC
    EXPECT_DOUBLE_EQ(SOLV.fepsi, 77.39 / 78.89);
    EXPECT_EQ(SOLV.nps, SOLV.npspher);  // no closure
    EXPECT_EQ(SOLV.nps, SOLVI.ndira);
    const double sphere = 1082 * kPointArea * rp * rp;
    EXPECT_NEAR(sphere / (4 * kPi * rp * rp), 1.0, 1e-6);
    EXPECT_NEAR(COSGEO.area_open, sphere, 1e-10);
    EXPECT_NEAR(COSGEO.area, sphere, 1e-10);
    EXPECT_NEAR(COSGEO.volume, 4 * kPi * rp * rp * rp / 3, 1e-8);
    double asum = 0;
    for (int k = 0; k < SOLV.nps; ++k) {
        asum += SOLV.ar[k];
        EXPECT_EQ(SOLVI.iatsp[k], 1);
    }
    EXPECT_NEAR(asum, sphere, 1e-10);
    // A unit charge at the centre: a conductor's charges q = A^-1 phi sum to 1 and their energy
    // 1/2 q.phi is the Born value 1/(2 R').
    std::vector<double> phi(static_cast<size_t>(SOLV.nps));
    for (int k = 0; k < SOLV.nps; ++k) {
        const auto p = segment_position(k);
        phi[k] = 1 / std::hypot(p[0] - INFOA.c[1][0] / kToBohr, p[1], p[2]);
    }
    double qsum = 0, e = 0;
    for (int i = 0; i < SOLV.nps; ++i) {
        double q = 0;
        for (int j = 0; j < SOLV.nps; ++j) q += packed(ainv, i, j) * phi[j];
        qsum += q;
        e += 0.5 * q * phi[i];
    }
    EXPECT_NEAR(qsum, 1.0, 0.02);
    EXPECT_NEAR(e * 2 * rp, 1.0, 0.03);
}

TEST(CosmoSurface, AtomsApartGetNoClosure) {
    surface({{1.0, 0, 0, 0}, {1.0, 0, 0, 20.0}});
    EXPECT_EQ(SOLV.npspher, SOLV.nps);
    EXPECT_EQ(SOLV.nps, 2 * SOLVI.ndirh);
    const double rp = 1.30 + 1.2 - 1.0;
    EXPECT_NEAR(COSGEO.area, 2 * 1082 * kPointArea * rp * rp, 1e-9);
}

TEST(CosmoSurface, TwoIntersectingAtomsGetOneRingOfTorusSegments) {
    // Li-H at 3 bohr, on the z axis: the frame of an axis along z is the mended case.
    surface({{3.0, 0, 0, 0}, {1.0, 0, 0, 3.0}});
    const int nclose = SOLV.nps - SOLV.npspher;
    ASSERT_EQ(nclose, 21);
    int of1 = 0, of2 = 0;
    for (int k = SOLV.npspher; k < SOLV.nps; ++k) (SOLVI.iatsp[k] == 1 ? of1 : of2)++;
    EXPECT_EQ(of2, 11);
    EXPECT_EQ(of1, 10);
    double asum = 0;
    for (int k = 0; k < SOLV.nps; ++k) {
        ASSERT_TRUE(std::isfinite(SOLV.ar[k]) && SOLV.ar[k] > 0) << k;
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(SOLV.cosurf[k][c])) << k;
        asum += SOLV.ar[k];
    }
    EXPECT_NEAR(asum, COSGEO.area, 1e-9);
    // Closing the crevice adds area; the open surface is what the two spheres expose.
    EXPECT_GT(COSGEO.area, COSGEO.area_open);
    // Ordinary segments of one atom are consecutive, in atom order.
    for (int k = 1; k < SOLV.npspher; ++k) EXPECT_LE(SOLVI.iatsp[k - 1], SOLVI.iatsp[k]);
}

TEST(CosmoSurface, WaterAtTwoDensitiesAndTheCoordinatesLeftAlone) {
    const std::vector<Atom> water = {
        {8.0, 0, 0, 0}, {1.0, 0, 1.430522676972, 1.109269235644}, {1.0, 0, -1.430522676972, 1.109269235644}};
    surface(water, 92);
    for (size_t a = 0; a < water.size(); ++a) {
        EXPECT_EQ(INFOA.c[a + 1][0], water[a].x);
        EXPECT_EQ(INFOA.c[a + 1][1], water[a].y);
        EXPECT_EQ(INFOA.c[a + 1][2], water[a].zc);
    }
    const double area92 = COSGEO.area, vol92 = COSGEO.volume;
    const int nps92 = SOLV.nps;
    EXPECT_GT(SOLV.nps, SOLV.npspher);
    surface(water, 162);
    EXPECT_GT(SOLV.nps, nps92);
    EXPECT_NEAR(COSGEO.area / area92, 1.0, 0.02);
    EXPECT_NEAR(COSGEO.volume / vol92, 1.0, 0.02);
    // The volume lies between the largest sphere's and the sum of the three.
    const double ro = 1.72 + 0.2, rh = 1.30 + 0.2;
    EXPECT_GT(vol92, 4 * kPi * ro * ro * ro / 3);
    EXPECT_LT(vol92, 4 * kPi * (ro * ro * ro + 2 * rh * rh * rh) / 3);
}

// Distribution table of point charges displaced from the atoms: each atom's moments about its
// nucleus in the layout of the numerical multipole analysis.
std::vector<double> point_charge_table(const std::vector<std::array<double, 4>>& charges) {
    std::vector<double> qd(size_t(NCOSDST) * INFOA.nat, 0.0);
    for (int a = 1; a <= INFOA.nat; ++a) {
        std::array<double, 26> m{};
        const auto& c = charges[size_t(a - 1)];
        double f[26];
        numprop_moment_functions(c[1], c[2], c[3], f);
        for (int k = 0; k < 26; ++k) m[k] = c[0] * f[k];
        std::array<double, 25> blk{};
        cosmo_block_of(m, blk);
        std::copy(blk.begin(), blk.end(), qd.begin() + size_t(a - 1) * NCOSDST);
    }
    return qd;
}

TEST(CosmoCharges, SegmentPotentialsAreThoseOfTheAtomicMultipoles) {
    // Charges 0.3 bohr off water's nuclei: the expansion to the hexadecapole gives their
    // potential at the segments (2 A away) to (0.3/3.8)**5.
    const std::vector<Atom> water = {
        {8.0, 0, 0, 0}, {1.0, 0, 1.430522676972, 1.109269235644}, {1.0, 0, -1.430522676972, 1.109269235644}};
    const std::vector<double> ainv = surface(water);
    const std::vector<std::array<double, 4>> charges = {
        {-0.8, 0.2, -0.1, 0.15}, {0.4, -0.1, 0.2, 0.1}, {0.4, 0.15, 0.05, -0.2}};
    const std::vector<double> qd = point_charge_table(charges);
    std::vector<double> b, cmat;
    btoc(INFOA.nat, INFOA.c.data(), ainv, b, cmat);
    decorr(INFOA.nat, ainv, b, cmat, qd.data());
    double worst = 0, scale = 0;
    for (int i = 0; i < SOLV.nps; ++i) {
        double v = 0;
        for (int a = 1; a <= 3; ++a) {
            const auto& c = charges[size_t(a - 1)];
            double d2 = 0;
            for (int k = 0; k < 3; ++k) {
                const double t = COSMO3.pos[i][k] - INFOA.c[a][k] - c[1 + k];
                d2 += t * t;
            }
            v += c[0] / std::sqrt(d2);
        }
        v *= kToBohr;  // e/bohr to e/angstrom
        worst = std::max(worst, std::abs(COSMO1.phi[i] - v));
        scale = std::max(scale, std::abs(v));
    }
    EXPECT_LT(worst, 1e-4 * scale);
    // The check energy is 0.2646 sum q*phi; the charges screen: sum q*phi < 0.
    EXPECT_LT(COSMO1.se2, 0);
    EXPECT_NEAR(COSMO1.edie, 0.2646 * 2 * COSMO1.se2, 1e-10 * std::abs(COSMO1.edie));
    EXPECT_NEAR(COSMO1.ediel, COSMO1.se2 * 0.52917724924, 1e-15);
    EXPECT_NEAR(COSMO1.qv, 2 * COSMO1.se2 * 0.5292, 1e-15);
    // The segment positions in bohr are the atom centre plus the direction times R'.
    const auto p0 = segment_position(0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(COSMO3.pos[0][k], p0[k] * kToBohr, 1e-12);
}

TEST(CosmoCharges, DielectricConstantOneGivesNoCharges) {
    const std::vector<double> ainv = surface({{3.0, 0, 0, 0}}, 92, 1.0);
    EXPECT_EQ(SOLV.fepsi, 0.0);
    const std::vector<double> qd = point_charge_table({{1.0, 0, 0, 0}});
    std::vector<double> b, cmat;
    btoc(INFOA.nat, INFOA.c.data(), ainv, b, cmat);
    decorr(INFOA.nat, ainv, b, cmat, qd.data());
    for (int i = 0; i < SOLV.nps; ++i) EXPECT_EQ(COSMO3.q[i], 0.0);
    EXPECT_EQ(COSMO1.se2, 0.0);
    EXPECT_EQ(COSMO1.edie, 0.0);
    // The potential is there all the same: the unit charge at the centre, 1/R' everywhere.
    EXPECT_NEAR(COSMO1.phi[0], 1 / 2.0, 1e-4);
}

}  // namespace
// The moments of a density over Gaussian shells, by brute force: a product Gauss-Legendre grid of
// 100 points a direction over [-9, 9] bohr around the origin, the basis functions evaluated
// point by point. Returns the 26 moment functions of numprop_moment_functions about centre c,
// integrated against the density p (packed) of the shell table in place.
std::array<double, 26> brute_moments(const std::vector<double>& p, const std::array<double, 3>& c) {
    const int ng = 100, n = INFOA.num;
    std::vector<double> t(ng), w(ng);
    glgqud(-9.0, 9.0, t.data(), w.data(), ng);
    std::array<double, 26> m{};
    std::vector<double> phi(static_cast<size_t>(n));
    double f[26];
    for (int ix = 0; ix < ng; ++ix)
        for (int iy = 0; iy < ng; ++iy)
            for (int iz = 0; iz < ng; ++iz) {
                const double r[3] = {t[ix], t[iy], t[iz]};
                for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
                    const auto& a = INFOA.c[NSHEL.katom[sh]];
                    const double d[3] = {r[0] - a[0], r[1] - a[1], r[2] - a[2]};
                    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                    for (int cmp = NSHEL.kmin[sh]; cmp <= NSHEL.kmax[sh]; ++cmp) {
                        const CartPow& pw = cart_powers(cmp);
                        double radial = 0;
                        for (int pg = NSHEL.kstart[sh]; pg < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++pg)
                            radial += component_coef(cmp, pg) * std::exp(-NSHEL.ex[pg] * r2);
                        phi[size_t(NSHEL.kloc[sh] + cmp - NSHEL.kmin[sh] - 1)] =
                            component_norm(cmp) * radial * std::pow(d[0], pw.lx) * std::pow(d[1], pw.ly) *
                            std::pow(d[2], pw.lz);
                    }
                }
                double rho = 0;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j)
                        rho += phi[size_t(i)] * phi[size_t(j)] *
                               p[size_t(std::max(i, j)) * (std::max(i, j) + 1) / 2 + std::min(i, j)];
                const double wt = w[ix] * w[iy] * w[iz] * rho;
                numprop_moment_functions(r[0] - c[0], r[1] - c[1], r[2] - c[2], f);
                for (int k = 0; k < 26; ++k) m[k] += wt * f[k];
            }
    return m;
}

// A symmetric density over n functions (packed), fixed pseudo-random entries, a dominant diagonal.
std::vector<double> some_density(int n) {
    std::vector<double> p(size_t(n) * (n + 1) / 2);
    size_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) p[k] = i == j ? 0.6 + 0.1 * (i % 3) : 0.15 * std::sin(1.7 * i + 2.9 * j);
    return p;
}

// The moments the COSMO pass takes of a quantum nucleus's density: s, p, d (and an s-p pair) on
// one centre go to its atom and equal the moments of the density itself.
TEST(CosmoDensityMoments, OneCentreEqualsTheDensityItself) {
    OUTPUT = Output{};
    using testing_shells::ShellSpec;
    const int n = testing_shells::build({{0.0, 0.3, -0.2, 0.1}, {8.0, 0.0, 0.0, 3.0}},
                                        {{1, 1, {2.1, 0.9}, {0.6, 0.5}, {}},
                                         {1, 2, {1.3}, {1.0}, {}},
                                         {1, 3, {1.6}, {1.0}, {}}});
    const std::vector<double> p = some_density(n);
    std::vector<std::array<double, 26>> atom(3);
    cosmo_density_moments(p.data(), atom);
    const std::array<double, 26> ref = brute_moments(p, INFOA.c[1]);
    for (int k = 0; k < 26; ++k) EXPECT_NEAR(atom[1][k], ref[k], 1e-9 * std::max(1.0, std::fabs(ref[k]))) << k;
    for (int k = 0; k < 26; ++k) EXPECT_EQ(atom[2][k], 0.0) << k;
    // A normalised s function alone carries one unit of charge.
    std::vector<double> ps(p.size(), 0.0);
    ps[0] = 1.0;
    std::vector<std::array<double, 26>> one(3);
    cosmo_density_moments(ps.data(), one);
    EXPECT_NEAR(one[1][0], 1.0, 1e-12);
}

// Pairs on two centres are shared between the two atoms: the charges add up to the density's, and
// the atoms' dipoles with their charges at the nuclei give the density's dipole about the origin.
TEST(CosmoDensityMoments, TwoCentresShareTheirPairs) {
    OUTPUT = Output{};
    const int n = testing_shells::build({{0.0, 0.4, 0.0, -0.3}, {0.0, -0.5, 0.6, 0.9}},
                                        {{1, 1, {1.4}, {1.0}, {}},
                                         {1, 2, {1.1}, {1.0}, {}},
                                         {2, 1, {1.8, 0.7}, {0.5, 0.6}, {}},
                                         {2, 2, {0.9}, {1.0}, {}}});
    const std::vector<double> p = some_density(n);
    std::vector<std::array<double, 26>> atom(3);
    cosmo_density_moments(p.data(), atom);
    const std::array<double, 26> ref = brute_moments(p, {0.0, 0.0, 0.0});
    EXPECT_NEAR(atom[1][0] + atom[2][0], ref[0], 1e-9);
    for (int k = 1; k <= 3; ++k) {
        const double mu = atom[1][k] + atom[1][0] * INFOA.c[1][k - 1] + atom[2][k] + atom[2][0] * INFOA.c[2][k - 1];
        EXPECT_NEAR(mu, ref[k], 1e-9) << k;
    }
    // Each atom holds a share: neither is empty.
    EXPECT_GT(std::fabs(atom[1][0]), 0.1);
    EXPECT_GT(std::fabs(atom[2][0]), 0.1);
}

}  // namespace korvid
