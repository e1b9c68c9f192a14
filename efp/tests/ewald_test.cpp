// Ewald sums of fragment multipoles: the reciprocal vectors, the self and exclusion energies, the
// independence of the total from the splitting parameter, the lattice sum of point dipoles in
// closed form, and the derivatives of the whole sum (real, reciprocal, surface) against central
// differences of rigid moves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "efp/erfc_screen.h"
#include "efp/ewald.h"
#include "efp/tests/efp_fixture.h"
#include "integrals/ecp_special.h"

namespace korvid {
namespace {

struct Lcg {
    uint64_t s = 4711;
    double next() {  // in [-1, 1)
        s = (1103515245 * s + 12345) % 2147483648ULL;
        return 2.0 * double(s) / 2147483648.0 - 1.0;
    }
};

struct Pt {
    double x[3];
    double q = 0;
    double mu[3] = {0, 0, 0};
    double quad[6] = {0, 0, 0, 0, 0, 0};
    double mass = 0;
    bool dip = false, qd = false;
};

// The fragments in a cubic box of side L (bohr), no cut-offs, no switching.
void place(const std::vector<std::vector<Pt>>& frags, double L) {
    FRGINF = Frginf{};
    DOMULT = Domult{};
    EFMULT = Efmult{};
    EFPPBC = Efppbc{};
    EFPPBC.box_x = EFPPBC.box_y = EFPPBC.box_z = L;
    SCRPAR = Scrpar{};
    POLTMP.fragtyp_mp2 = 0;
    EFPMP2.fragtyp_mp2new = 0;
    FRGTYP.n_types = 1;
    PAR.parall = 0;
    const int n = int(frags.size());
    FRGINF.nfrag = n;
    EFPAR.first = 1;
    EFPAR.last = n;
    int p = 0;
    FRGINF.first_mult_pt[1] = 1;
    for (int f = 1; f <= n; ++f) {
        FRGTYP.frag_type[f] = 1;
        FRGINF.n_mult_pts[f] = int(frags[f - 1].size());
        FRGINF.first_mult_pt[f + 1] = FRGINF.first_mult_pt[f] + FRGINF.n_mult_pts[f];
        for (const Pt& pt : frags[f - 1]) {
            ++p;
            for (int a = 0; a < 3; ++a) EFMULT.mult_xyz[p][a] = pt.x[a];
            EFMULT.mult_charge[p] = {pt.q, 0.0};
            for (int a = 0; a < 3; ++a) EFMULT.mult_dipole[p][a] = pt.mu[a];
            for (int a = 0; a < 6; ++a) EFMULT.mult_quad[p][a] = pt.quad[a];
            DOMULT.mult_has_charge[p] = 1;
            DOMULT.mult_has_dipole[p] = pt.dip ? 1 : 0;
            DOMULT.mult_has_quad[p] = pt.qd ? 1 : 0;
            FRGMSS.mult_mass[p] = pt.mass;
        }
    }
    FRGINF.total_mult_pts = p;
    efcm();
}

void ewald_on(double beta, int kmax, int level, bool tinfoil_boundary) {
    EWALD = Ewald{};
    EWALD.ifewld = 1;
    EWALD.beta = beta;
    EWALD.kmax = kmax;
    EWALD.level = level;
    EWALD.tnfoil = tinfoil_boundary ? 1 : 0;
    selfcc();
    kvectors();
}

struct Parts {
    double real = 0, self = 0, recip = 0, surface = 0;
    double total() const { return real + self + recip + surface; }
};

// The whole Ewald electrostatic energy of the placed fragments; with grad, EFPGES holds its
// derivatives.
Parts ewald_energy(bool grad) {
    Parts p;
    efcm();
    double e[8], r[7], t[3];
    ffelec(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], grad);
    p.real = e[0];
    p.self = SELFE.sum();
    recipr(r[0], r[1], r[2], r[3], r[4], r[5], r[6], grad ? 1 : 0);
    p.recip = r[0] + r[1] + r[2] + r[3];
    EXPECT_EQ(r[4] + r[5] + r[6], 0.0);
    tinfoil(t[0], t[1], t[2], grad ? 1 : 0);
    p.surface = t[0] + t[1] + t[2];
    return p;
}

// n neutral three-point fragments of every order up to LEVEL 3's, spread over the box on a
// jittered grid so that no two come closer than about 2 bohr.
std::vector<std::vector<Pt>> polar_fragments(int per_axis, double L, uint64_t seed) {
    Lcg g;
    g.s = seed;
    std::vector<std::vector<Pt>> fr;
    const double step = L / per_axis;
    for (int i = 0; i < per_axis; ++i)
        for (int j = 0; j < per_axis; ++j)
            for (int k = 0; k < per_axis; ++k) {
                const double c[3] = {(i + 0.5 + 0.15 * g.next()) * step, (j + 0.5 + 0.15 * g.next()) * step,
                                     (k + 0.5 + 0.15 * g.next()) * step};
                std::vector<Pt> f(3);
                double qsum = 0;
                for (int m = 0; m < 3; ++m) {
                    for (int a = 0; a < 3; ++a) f[m].x[a] = c[a] + 0.7 * g.next();
                    f[m].q = m < 2 ? 0.6 * g.next() : -qsum;
                    qsum += f[m].q;
                    for (int a = 0; a < 3; ++a) f[m].mu[a] = 0.3 * g.next();
                    for (int a = 0; a < 6; ++a) f[m].quad[a] = 0.3 * g.next();
                    f[m].dip = f[m].qd = true;
                    f[m].mass = 1.0 + 0.5 * (g.next() + 1);
                }
                fr.push_back(f);
            }
    return fr;
}

// Gaussian charge-penetration screening on every point and switching between 3.5 and 5 bohr.
void screened_and_switched() {
    FRGINF.screen_code = 2;
    for (int p = 1; p <= FRGINF.total_mult_pts; ++p) EFMULT.screen2_bmult[p] = 0.3, EFMULT.screen2_amult[p] = 0.7;
    EFPPBC.swr1 = 3.5, EFPPBC.swr2 = 5.0, EFPPBC.iswf = 1;
}

using efp_test::EfpFixture;

TEST_F(EfpFixture, EwaldVectorsAreOneOfEachPairOfTheCube) {
    place({{{{0, 0, 0}, 1.0, {0, 0, 0}, {}, 1.0}}}, 7.0);
    for (int kmax : {0, 1, 3, 10, 16}) {
        ewald_on(0.9, kmax, 1, true);
        const int n = 2 * kmax + 1;
        ASSERT_EQ(EWALD.nkvec, (n * n * n - 1) / 2) << kmax;
        std::set<std::tuple<long, long, long>> seen;
        for (int m = 0; m < EWALD.nkvec; ++m) {
            const auto& k = EWALD1.kvec[m];
            const long t[3] = {std::lround(k[0] * 7.0 / (2 * M_PI)), std::lround(k[1] * 7.0 / (2 * M_PI)),
                               std::lround(k[2] * 7.0 / (2 * M_PI))};
            for (int a = 0; a < 3; ++a) EXPECT_LE(std::labs(t[a]), kmax);
            // Neither the triple nor its negative seen before.
            EXPECT_TRUE(seen.insert({t[0], t[1], t[2]}).second);
            EXPECT_EQ(seen.count({-t[0], -t[1], -t[2]}), 0u) << t[0] << " " << t[1] << " " << t[2];
            const double k2 = k[0] * k[0] + k[1] * k[1] + k[2] * k[2];
            EXPECT_NEAR(EWALD1.kweight[m], 4 * M_PI / 343.0 * std::exp(-k2 / (4 * 0.81)) / k2, 1e-15);
        }
        if (kmax > 0) {
            // The member met first in the loop order: the corner of negative indices first,
            // (0, 0, -1) kept and not (0, 0, 1).
            EXPECT_NEAR(EWALD1.kvec[0][0], -2 * M_PI * kmax / 7.0, 1e-14);
            EXPECT_NEAR(EWALD1.kvec[0][2], -2 * M_PI * kmax / 7.0, 1e-14);
            EXPECT_EQ(seen.count({0, 0, -1}), 1u);
        }
    }
    // A second call keeps the vectors made.
    const double w0 = EWALD1.kweight[0];
    EWALD.beta = 0.1;
    kvectors();
    EXPECT_EQ(EWALD1.kweight[0], w0);
}

TEST_F(EfpFixture, EwaldSelfEnergiesOfSimpleFragments) {
    const double rpi = std::sqrt(M_PI), b = 0.7;
    struct Case {
        const char* what;
        std::vector<Pt> pts;
        int level;
        double elcnst, epsln;
        double want_selfcc;
    };
    Pt a{{1, 2, 3}, 0.8, {0.1, 0, 0}, {}, 1.0, true};
    Pt near{{1.0005, 2, 3}, -0.3};
    Pt dipole{{1, 2, 5}, -0.3, {0.2, 0.1, -0.4}, {}, 0, true};
    const std::vector<Case> cases = {
        {"one charge", {a}, 1, 1, 1, -b * 0.64 / rpi},
        {"one charge, ELCNST/EPSLN", {a}, 1, 2, 4, -0.5 * b * 0.64 / rpi},
        {"two points within 1e-3 bohr count as one", {a, near}, 2, 1, 1, -b * 0.25 / rpi},
    };
    for (const Case& c : cases) {
        place({c.pts}, 10.0);
        EWALD = Ewald{};
        EWALD.beta = b, EWALD.level = c.level, EWALD.elcnst = c.elcnst, EWALD.epsln = c.epsln;
        selfcc();
        EXPECT_NEAR(SELFE.eselfcc, c.want_selfcc, 1e-14) << c.what;
        EXPECT_EQ(SELFE.eexclcc, 0.0) << c.what;
        EXPECT_EQ(SELFE.eexclcd, 0.0) << c.what;
        EXPECT_EQ(SELFE.eexcldd, 0.0) << c.what;
    }
    // LEVEL 1 leaves the dipole terms out, LEVEL 2 takes them.
    place({{a, dipole}}, 10.0);
    EWALD = Ewald{};
    EWALD.beta = b;
    selfcc();
    EXPECT_EQ(SELFE.eselfdd, 0.0);
    EXPECT_EQ(SELFE.eexclcd, 0.0);
    EXPECT_NE(SELFE.eexclcc, 0.0);
    EWALD.level = 2;
    selfcc();
    EXPECT_NEAR(SELFE.eselfdd, -2 * b * b * b / (3 * rpi) * 0.22, 1e-14);
    EXPECT_NE(SELFE.eexclcd, 0.0);
    EXPECT_NE(SELFE.eexcldd, 0.0);
    EXPECT_NE(printed().find(" EEXCLCQ = "), std::string::npos);
}

// The splitting moves energy between the real and reciprocal sums; their total stays.
TEST_F(EfpFixture, EwaldTotalDoesNotDependOnBeta) {
    for (int level : {1, 2, 3}) {
        place(polar_fragments(2, 16.0, 99 + level), 16.0);
        ewald_on(0.55, 16, level, true);
        const Parts p1 = ewald_energy(false);
        ewald_on(0.65, 16, level, true);
        const Parts p2 = ewald_energy(false);
        EXPECT_GT(std::fabs(p1.recip - p2.recip), 1e-3) << level;
        EXPECT_NEAR(p1.total(), p2.total(), 1e-8) << level;
    }
}

// Every fragment moved by a lattice vector: the reciprocal sum cannot tell.
TEST_F(EfpFixture, EwaldReciprocalSumIsPeriodic) {
    place(polar_fragments(2, 9.0, 7), 9.0);
    ewald_on(0.7, 8, 3, true);
    double r[7], s[7];
    recipr(r[0], r[1], r[2], r[3], r[4], r[5], r[6], 0);
    for (int p = 1; p <= FRGINF.total_mult_pts; ++p) {
        EFMULT.mult_xyz[p][0] += 9.0 * ((p % 3) - 1);
        EFMULT.mult_xyz[p][2] -= 18.0 * (p % 2);
    }
    recipr(s[0], s[1], s[2], s[3], s[4], s[5], s[6], 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], s[i], 1e-11) << i;
    EXPECT_NE(r[1], 0.0);
    EXPECT_NE(r[2], 0.0);
    EXPECT_NE(r[3], 0.0);
}

// Charge-penetration screening is a short-range pair correction outside the lattice sum: it keeps
// the switching, so the energy does not jump where a pair leaves the switching range (swr2),
// while the screened charges' lattice sum itself is not switched.
TEST_F(EfpFixture, EwaldKeepsScreeningSwitched) {
    errt();
    const double L = 20.0, swr1 = 5.0, swr2 = 6.0;
    auto at = [&](double d) {
        std::vector<std::vector<Pt>> fr = {{Pt{{1.0, 1.0, 1.0}, 0.8, {0, 0, 0}, {}, 1.0}},
                                           {Pt{{1.0 + d, 1.0, 1.0}, -0.8, {0, 0, 0}, {}, 1.0}}};
        place(fr, L);
        FRGINF.screen_code = 2;  // Gaussian screening between fragments
        for (int p = 1; p <= 2; ++p) EFMULT.screen2_bmult[p] = 0.06, EFMULT.screen2_amult[p] = 1.0;
        EFPPBC.swr1 = swr1, EFPPBC.swr2 = swr2, EFPPBC.iswf = 1;
        ewald_on(1.5, 12, 1, true);
        return ewald_energy(false);
    };
    const Parts in = at(swr2 - 1e-7), out = at(swr2 + 1e-7), mid = at(0.5 * (swr1 + swr2));
    EXPECT_NEAR(in.total(), out.total(), 1e-8);  // the slope over 2e-7 bohr is 3e-9
    // The screening is felt between the switching radii: the pair's real-space part there is
    // not the bare erfc term alone.
    const double bare = -0.64 * std::erfc(1.5 * 5.5) / 5.5;
    EXPECT_GT(std::fabs(mid.real - bare), 1e-4);
}

// A simple cubic lattice of parallel point dipoles: the Lorentz sum vanishes, so the energy
// per cell is the surface term with its sign reversed, -(2 pi/3V) mu^2, in a conducting
// medium, and zero with the surface term.
TEST_F(EfpFixture, EwaldDipoleLatticeInClosedForm) {
    const double L = 8.0, mu[3] = {0.3, -0.2, 0.5}, mu2 = 0.38;
    Pt d{{1.0, 2.0, 3.0}, 0.0, {mu[0], mu[1], mu[2]}, {}, 1.0, true};
    Pt p2{{1.5, 2.0, 3.0}}, p3{{1.0, 2.6, 3.0}};
    place({{d, p2, p3}}, L);
    ewald_on(0.8, 10, 2, true);
    EXPECT_NEAR(ewald_energy(false).total(), -2 * M_PI / (3 * L * L * L) * mu2, 1e-10);
    ewald_on(0.8, 10, 2, false);
    const Parts p = ewald_energy(false);
    EXPECT_NEAR(p.surface, 2 * M_PI / (3 * L * L * L) * mu2, 1e-14);
    EXPECT_NEAR(p.total(), 0.0, 1e-10);
}

// EFPGES of the whole sum against central differences of rigid moves of every fragment.
TEST_F(EfpFixture, EwaldDerivativesMatchCentralDifferences) {
    errt();
    for (int level : {1, 2, 3})
        for (int variant : {0, 1, 2}) {
            const bool conducting = variant != 1, screened = variant == 2;
            const std::string what = "LEVEL " + std::to_string(level) + (conducting ? "" : " TNFOIL false") +
                                     (screened ? " screened and switched" : "");
            auto fr = polar_fragments(2, 10.0, 31 + level);
            fr.resize(4);
            // A charged pair of fragments, so that the cell has a charge dipole to turn and move.
            fr[0][0].q += 0.4;
            fr[3][1].q -= 0.4;
            place(fr, 10.0);
            if (screened) screened_and_switched();
            ewald_on(0.6, 8, level, conducting);
            ewald_energy(true);
            const Efpges want = EFPGES;
            const double h = 1.0e-4;
            double sum[3] = {0, 0, 0};
            for (int f = 1; f <= FRGINF.nfrag; ++f) {
                for (int a = 0; a < 3; ++a) sum[a] += want.ffgrad[f][a];
                for (int c = 0; c < 6; ++c) {
                    double t[3] = {0, 0, 0}, th[3] = {0, 0, 0};
                    double* v = c < 3 ? t + c : th + c - 3;
                    *v = h;
                    efdspl(f, t, th);
                    const double ep = ewald_energy(false).total();
                    *v = -2 * h;
                    efdspl(f, t, th);
                    const double em = ewald_energy(false).total();
                    *v = h;
                    efdspl(f, t, th);
                    EXPECT_NEAR(want.ffgrad[f][c], (ep - em) / (2 * h), 1e-7) << what << " fragment " << f << " " << c;
                }
            }
            // A neutral cell feels no net force.
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(sum[a], 0.0, 1e-9) << what;
        }
}

// The field at x of point charges in a cubic box by a direct Ewald sum of its own: every image to
// +-3 cells screened by erfc, the whole reciprocal cube to +-10 (tin-foil boundary).
std::array<double, 3> direct_ewald_field(const std::vector<std::array<double, 4>>& charges, const double* x, double L) {
    const double b = 0.8, V = L * L * L;
    std::array<double, 3> f{0, 0, 0};
    for (const auto& c : charges)
        for (int i = -3; i <= 3; ++i)
            for (int j = -3; j <= 3; ++j)
                for (int k = -3; k <= 3; ++k) {
                    const double d[3] = {x[0] - c[0] - i * L, x[1] - c[1] - j * L, x[2] - c[2] - k * L};
                    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r = std::sqrt(r2);
                    const double h = c[3] * (std::erfc(b * r) + 2 * b * r / std::sqrt(M_PI) * std::exp(-b * b * r2)) /
                                     (r2 * r);
                    for (int a = 0; a < 3; ++a) f[a] += h * d[a];
                }
    for (int i = -10; i <= 10; ++i)
        for (int j = -10; j <= 10; ++j)
            for (int k = -10; k <= 10; ++k) {
                if (i == 0 && j == 0 && k == 0) continue;
                const double kv[3] = {2 * M_PI * i / L, 2 * M_PI * j / L, 2 * M_PI * k / L};
                const double k2 = kv[0] * kv[0] + kv[1] * kv[1] + kv[2] * kv[2];
                double im = 0;  // Im sum_j q_j exp(i k.(x - r_j))
                for (const auto& c : charges)
                    im += c[3] * std::sin(kv[0] * (x[0] - c[0]) + kv[1] * (x[1] - c[1]) + kv[2] * (x[2] - c[2]));
                for (int a = 0; a < 3; ++a) f[a] += 4 * M_PI / V * std::exp(-k2 / (4 * b * b)) / k2 * kv[a] * im;
            }
    return f;
}

// One isotropic polarisable fragment in a rock-salt lattice of charges with the induced dipoles
// in Ewald fields: at the tetrahedral hole, whose symmetry leaves no field, it takes no dipole;
// off it, its dipole answers the lattice field of the charges and of its own images, whose sum at
// the site of a cubic lattice in a conducting medium is 4 pi mu/(3V): mu = alpha F/(1 - 4 pi
// alpha/(3V)), and the energy is -mu.F/2.
TEST_F(EfpFixture, EwaldFieldsPolariseAFragmentInAnIonLattice) {
    const double L = 8.0, alpha = 3.0;
    std::vector<std::vector<Pt>> fr;
    std::vector<std::array<double, 4>> charges;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const double q = (i + j + k) % 2 == 0 ? 1.0 : -1.0;
                fr.push_back({Pt{{4.0 * i, 4.0 * j, 4.0 * k}, q, {0, 0, 0}, {}, 1.0}});
                charges.push_back({4.0 * i, 4.0 * j, 4.0 * k, q});
            }
    for (const std::array<double, 3>& site : {std::array<double, 3>{2, 2, 2}, std::array<double, 3>{2.3, 2.1, 1.7}}) {
        auto all = fr;
        // The fragment's one multipole point carries nothing; its polarisable point is at the site.
        all.push_back({Pt{{site[0] + 0.5, site[1], site[2]}, 0.0, {0, 0, 0}, {}, 1.0}});
        place(all, L);
        FRGINF.has_polarizability = 1;
        FRGINF.n_pol_pts[9] = FRGINF.total_pol_pts = 1;
        PLSCR = Plscr{};
        INFOA.nat = 0;
        for (int a = 0; a < 3; ++a) EFPPAR.pol_xyz[1][a] = site[a];
        EFPPAR.pol_tensor[1] = {alpha, alpha, alpha, 0, 0, 0, 0, 0, 0};
        EFPPAR.induced_dipole[1] = EFPPAR.induced_dipole_conj[1] = {0, 0, 0};
        ewald_on(1.25, 16, 2, true);
        EWALD.ewldpl = 1;
        excl_field();
        ewald_energy(false);
        const double e = efppol();
        const auto F = direct_ewald_field(charges, site.data(), L);
        const double local = 1 - 4 * M_PI * alpha / (3 * L * L * L);
        double want_e = 0;
        for (int a = 0; a < 3; ++a) {
            const double mu = alpha * F[a] / local;
            EXPECT_NEAR(EFPPAR.induced_dipole[1][a], mu, 1e-8) << site[0] << " " << a;
            EXPECT_NEAR(EFPPAR.induced_dipole_conj[1][a], mu, 1e-8) << site[0] << " " << a;
            want_e -= 0.5 * mu * F[a];
        }
        EXPECT_NEAR(e, want_e, 1e-10) << site[0];
        if (site[0] == 2) {
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(EFPPAR.induced_dipole[1][a], 0.0, 1e-10);
        } else {
            EXPECT_GT(std::fabs(F[0]) + std::fabs(F[1]) + std::fabs(F[2]), 1e-2);
        }
    }
    EWALD = Ewald{};
}

// The polarisation energy's derivatives with the induced dipoles in Ewald fields (asymmetric
// tensors, so that the two dipole sets differ) against central differences of rigid moves, with
// and without the surface term; one fragment alone polarised by its own images as well.
TEST_F(EfpFixture, EwaldPolarisationDerivativesMatchCentralDifferences) {
    errt();
    for (int level : {2, 3})
        for (int variant : {0, 1, 2})
            for (int nf : {4, 1}) {
                const bool conducting = variant != 1, screened = variant == 2;
                if (nf == 1 && (level == 3 || screened)) continue;
                const std::string what = "LEVEL " + std::to_string(level) + (conducting ? "" : " TNFOIL false") +
                                         (screened ? " screened, damped and switched" : "") +
                                         (nf == 1 ? " one fragment" : "");
                auto fr = polar_fragments(2, 10.0, 57 + level);
                fr.resize(nf);
                place(fr, 10.0);
                Lcg g;
                g.s = 991;
                FRGINF.has_polarizability = 1;
                int p = 0;
                for (int f = 1; f <= nf; ++f) {
                    FRGINF.n_pol_pts[f] = 2;
                    for (int j = 0; j < 2; ++j) {
                        ++p;
                        for (int a = 0; a < 3; ++a) EFPPAR.pol_xyz[p][a] = FGRAD.efcent[f][a] + 0.8 * g.next();
                        auto& t = EFPPAR.pol_tensor[p];
                        for (int a = 0; a < 3; ++a) t[a] = 2.0 + 0.5 * g.next();
                        for (int a = 3; a < 9; ++a) t[a] = 0.3 * g.next();
                        EFPPAR.induced_dipole[p] = EFPPAR.induced_dipole_conj[p] = {0, 0, 0};
                    }
                }
                FRGINF.total_pol_pts = p;
                PLSCR = Plscr{};
                if (screened) {
                    screened_and_switched();
                    // Damped dipole fields between polarisable points.
                    PLSCR.polscr = 1;
                    for (int q = 1; q <= p; ++q) EFPPAR.pol_screen[q] = 0.6 + 0.1 * g.next();
                }
                INFOA.nat = 0;
                ewald_on(0.7, 10, level, conducting);
                EWALD.ewldpl = 1;
                auto energy = [] {
                    const double e = ewald_energy(false).total();
                    return e + efppol();
                };
                energy();
                ewald_energy(true);
                efp_pol_gradient();
                const Efpges want = EFPGES;
                const double h = 1.0e-4;
                double big = 0, sum[3] = {0, 0, 0};
                for (int f = 1; f <= nf; ++f) {
                    for (int a = 0; a < 3; ++a) sum[a] += want.ffgrad[f][a];
                    for (int c = 0; c < 6; ++c) {
                        big = std::max(big, std::fabs(want.ffgrad[f][c]));
                        double t[3] = {0, 0, 0}, th[3] = {0, 0, 0};
                        double* v = c < 3 ? t + c : th + c - 3;
                        *v = h;
                        efdspl(f, t, th);
                        const double ep = energy();
                        *v = -2 * h;
                        efdspl(f, t, th);
                        const double em = energy();
                        *v = h;
                        efdspl(f, t, th);
                        EXPECT_NEAR(want.ffgrad[f][c], (ep - em) / (2 * h), 1e-7) << what << " fragment " << f << " " << c;
                    }
                }
                EXPECT_GT(big, 1e-4) << what;
                for (int a = 0; a < 3; ++a) EXPECT_NEAR(sum[a], 0.0, 1e-9) << what;
            }
    EWALD = Ewald{};
}

// The AVX2 and AVX-512 loops of the reciprocal sums and fields against the plain loops, bit for
// bit: every LEVEL, box sides that differ per axis, vector runs whose length is not a multiple of
// four or eight (KMAX 5: runs of 11 and 5) and point counts that leave partial blocks of four and
// eight.
TEST_F(EfpFixture, EwaldVectorLoopsGiveThePlainLoopsBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here: the vector loops cannot be compared";
    for (int level : {1, 2, 3})
        for (int nf : {3, 8}) {
            const std::string what = "LEVEL " + std::to_string(level) + ", " + std::to_string(nf) + " fragments";
            auto fr = polar_fragments(2, 10.0, 311 + level);
            fr.resize(nf);
            place(fr, 10.0);
            EFPPBC.box_y = 11.0, EFPPBC.box_z = 9.5;
            Lcg g;
            g.s = 1234 + nf;
            FRGINF.has_polarizability = 1;
            int p = 0;
            for (int f = 1; f <= nf; ++f) {
                FRGINF.n_pol_pts[f] = 1 + f % 3;
                for (int j = 0; j < FRGINF.n_pol_pts[f]; ++j) {
                    ++p;
                    for (int a = 0; a < 3; ++a) EFPPAR.pol_xyz[p][a] = FGRAD.efcent[f][a] + 0.8 * g.next();
                    for (int a = 0; a < 3; ++a) EFPPAR.induced_dipole[p][a] = 0.2 * g.next();
                    for (int a = 0; a < 3; ++a) EFPPAR.induced_dipole_conj[p][a] = 0.2 * g.next();
                }
            }
            FRGINF.total_pol_pts = p;
            ewald_on(0.6, 5, level, true);
            EWALD.ewldpl = 1;
            struct Out {
                double e[7];
                Ewald2 sums;
                std::vector<std::array<double, 3>> stat, mu, mut;
            };
            auto run = [&](int width) {
                ewald_loop_width(width);
                Out o;
                recipr(o.e[0], o.e[1], o.e[2], o.e[3], o.e[4], o.e[5], o.e[6], 0);
                o.sums = EWALD2;
                recipr_field();
                recipr_iifld();
                o.stat = EWFLD.fld_rec_static, o.mu = EWFLD.fld_rec_mu, o.mut = EWFLD.fld_rec_mut;
                ewald_loop_width(8);
                return o;
            };
            const Out w = run(1);
            for (int width : {8, 4}) {
                const Out v = run(width);
                const std::string wl = what + ", " + std::to_string(width) + " lanes";
                for (int c = 0; c < 4; ++c) EXPECT_EQ(v.e[c], w.e[c]) << wl << " energy " << c;
                EXPECT_NE(v.e[level == 1 ? 0 : level], 0.0) << wl;
                for (int m = 0; m < EWALD.nkvec; ++m) {
                    EXPECT_EQ(v.sums.chg_cos[m], w.sums.chg_cos[m]) << wl << " vector " << m;
                    EXPECT_EQ(v.sums.chg_sin[m], w.sums.chg_sin[m]) << wl << " vector " << m;
                    EXPECT_EQ(v.sums.dip_cos[m], w.sums.dip_cos[m]) << wl << " vector " << m;
                    EXPECT_EQ(v.sums.dip_sin[m], w.sums.dip_sin[m]) << wl << " vector " << m;
                }
                double big = 0;
                for (int q = 1; q <= p; ++q)
                    for (int a = 0; a < 3; ++a) {
                        EXPECT_EQ(v.stat[q][a], w.stat[q][a]) << wl << " point " << q;
                        EXPECT_EQ(v.mu[q][a], w.mu[q][a]) << wl << " point " << q;
                        EXPECT_EQ(v.mut[q][a], w.mut[q][a]) << wl << " point " << q;
                        big = std::max(big, std::fabs(v.mu[q][a]));
                        if (level >= 2) big = std::max(big, std::fabs(v.stat[q][a]));
                    }
                if (level >= 2) {
                    EXPECT_GT(big, 1e-4) << wl;
                }
            }
        }
    EWALD = Ewald{};
}

// The induced-dipole lattice field of a sweep, group by group with the sums carried along by the
// dipole changes, against the fields made afresh from the current dipoles (reciprocal, self,
// own-fragment exclusion and surface): every group of a box of 27 fragments, after the groups
// before it have changed their dipoles; groups of neighbours in the list, then listed groups of
// scattered fragments (every fourth), as the sweep's steps take them.
TEST_F(EfpFixture, EwaldSweepFieldsFollowTheChangedDipoles) {
    const int nf = 27;
    auto fr = polar_fragments(3, 12.0, 77);
    place(fr, 12.0);
    Lcg g;
    g.s = 4242;
    FRGINF.has_polarizability = 1;
    int p = 0;
    for (int f = 1; f <= nf; ++f) {
        FRGINF.n_pol_pts[f] = 1 + f % 3;
        for (int j = 0; j < FRGINF.n_pol_pts[f]; ++j) {
            ++p;
            for (int a = 0; a < 3; ++a) EFPPAR.pol_xyz[p][a] = FGRAD.efcent[f][a] + 0.8 * g.next();
            for (int a = 0; a < 3; ++a) EFPPAR.induced_dipole[p][a] = 0.2 * g.next();
            for (int a = 0; a < 3; ++a) EFPPAR.induced_dipole_conj[p][a] = 0.2 * g.next();
        }
    }
    FRGINF.total_pol_pts = p;
    ewald_on(0.6, 5, 3, false);
    EWALD.ewldpl = 1;
    std::vector<int> first(nf + 2, 1);
    for (int f = 1; f <= nf; ++f) first[f + 1] = first[f] + FRGINF.n_pol_pts[f];
    int groups = 0;
    double big = 0;
    // The group's fields against the fresh ones, then its new dipoles into the sweep.
    auto check = [&](EwaldDipoleSweep& sweep, const std::vector<int>& group) {
        ++groups;
        recipr_iifld();
        self_field();
        tinfoil_field();
        const Ewfld& w = EWFLD;
        for (int f : group) {
            const int n = first[f + 1] - first[f];
            std::vector<double> fm(3 * n, 0.0), ft(3 * n, 0.0);
            sweep.add_field(f, fm.data(), ft.data());
            for (int i = first[f]; i < first[f + 1]; ++i)
                for (int a = 0; a < 3; ++a) {
                    const double want = w.fld_rec_mu[i][a] + w.fld_self_mu[i][a] + w.fld_excl_mu[i][a] + w.fld_tf_mu[a];
                    const double wantt =
                        w.fld_rec_mut[i][a] + w.fld_self_mut[i][a] + w.fld_excl_mut[i][a] + w.fld_tf_mut[a];
                    EXPECT_NEAR(fm[3 * (i - first[f]) + a], want, 1e-12) << "group " << groups << " point " << i;
                    EXPECT_NEAR(ft[3 * (i - first[f]) + a], wantt, 1e-12) << "group " << groups << " point " << i;
                    big = std::max(big, std::fabs(want));
                }
        }
        for (int f : group)
            for (int i = first[f]; i < first[f + 1]; ++i)
                for (int a = 0; a < 3; ++a) {
                    EFPPAR.induced_dipole[i][a] += 0.3 * g.next();
                    EFPPAR.induced_dipole_conj[i][a] += 0.3 * g.next();
                }
        sweep.moved();
    };
    {
        EwaldDipoleSweep sweep;
        for (int f1 = 1; f1 <= nf;) {
            const int f2 = sweep.start_group(f1, nf);
            ASSERT_GE(f2, f1);
            std::vector<int> group;
            for (int f = f1; f <= f2; ++f) group.push_back(f);
            check(sweep, group);
            f1 = f2 + 1;
        }
    }
    const int contiguous = groups;
    {
        EwaldDipoleSweep sweep;
        for (int s = 1; s <= 4; ++s) {
            std::vector<int> group;
            for (int f = s; f <= nf; f += 4) group.push_back(f);
            sweep.start_group(group);
            check(sweep, group);
        }
    }
    EXPECT_GT(contiguous, 2);
    EXPECT_GT(big, 1e-3);
    EWALD = Ewald{};
}

// The screened pairs' erfc from exp(-x^2) stays within a few units in the last place of the
// library's over its table, at the ends of every interval of the table, and is the library's
// outside it.
TEST(ErfcScreen, FollowsTheLibraryErfc) {
    for (int k = 0; k < 56 * 64; ++k) {
        for (const double x : {k / 512.0, std::nextafter((k + 1) / 512.0, 0.0), (k + 0.37) / 512.0}) {
            const double e = erfc_screen(x, std::exp(-(x * x)));
            ASSERT_LE(std::fabs(e - std::erfc(x)), 4.0e-16) << "x = " << x;
        }
    }
    for (const double x : {-0.5, 7.0, 9.25, 30.0})
        EXPECT_EQ(erfc_screen(x, std::exp(-(x * x))), std::erfc(x)) << "x = " << x;
    EXPECT_TRUE(std::isnan(erfc_screen(std::nan(""), std::nan(""))));
}

}  // namespace
}  // namespace korvid
