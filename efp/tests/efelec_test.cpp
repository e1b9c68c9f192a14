// The fragment-pair derivatives of EFPGES against central differences of the energies under rigid
// moves of one fragment (efdspl, +-1e-4 bohr or rad), for a table of fragment triples: charges,
// dipoles, quadrupoles, octupoles, the screening models, both switching forms; the fitted
// repulsion and dispersion and the dynamic dispersion likewise. Also the rotation matrix itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/energy.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "efp/efelec_pair.h"
#include "efp/efp.h"
#include "integrals/ecp_special.h"

namespace korvid {
namespace {

struct Lcg {
    uint64_t s = 12345;
    double next() {  // in [-1, 1)
        s = (1103515245 * s + 12345) % 2147483648ULL;
        return 2.0 * double(s) / 2147483648.0 - 1.0;
    }
};

struct Kind {
    std::string name;
    bool charge, dipole, quad, oct;
    int model;       // fragment-fragment screening model
    int iswf;        // 0: no switching
};

// Three fragments of three points, about 5.5 bohr apart, with the moments of the kind.
void three_fragments(const Kind& k) {
    FRGINF = Frginf{};
    DOMULT = Domult{};
    EFPPBC = Efppbc{};
    SCRPAR = Scrpar{};
    POLTMP.fragtyp_mp2 = 0;
    EFPMP2.fragtyp_mp2new = 0;
    FRGINF.nfrag = 3;
    FRGINF.screen_code = 2 * k.model;
    FRGTYP.n_types = 1;
    EFPAR.first = 1;
    EFPAR.last = 3;
    PAR.parall = 0;
    Lcg g;
    const double centre[3][3] = {{0, 0, 0}, {4.5, 2.0, 2.5}, {-1.0, 5.0, 2.0}};
    int p = 0;
    for (int f = 1; f <= 3; ++f) {
        FRGTYP.frag_type[f] = 1;
        FRGINF.n_mult_pts[f] = 3;
        for (int j = 0; j < 3; ++j) {
            ++p;
            for (int a = 0; a < 3; ++a) EFMULT.mult_xyz[p][a] = centre[f - 1][a] + 1.2 * g.next();
            FRGMSS.mult_mass[p] = 1.0 + 5.0 * (g.next() + 1);
            EFMULT.mult_charge[p] = {k.charge ? -0.5 + 0.3 * g.next() : 0.0, k.charge ? 0.6 + 0.2 * g.next() : 0.0};
            DOMULT.mult_has_charge[p] = k.charge ? 1 : 0;
            DOMULT.mult_has_dipole[p] = k.dipole ? 1 : 0;
            DOMULT.mult_has_quad[p] = k.quad ? 1 : 0;
            DOMULT.mult_has_oct[p] = k.oct ? 1 : 0;
            for (int a = 0; a < 3; ++a) EFMULT.mult_dipole[p][a] = k.dipole ? 0.3 * g.next() : 0.0;
            for (int a = 0; a < 6; ++a) EFMULT.mult_quad[p][a] = k.quad ? 0.4 * g.next() : 0.0;
            for (int a = 0; a < 10; ++a) EFMULT.mult_oct[p][a] = k.oct ? 0.3 * g.next() : 0.0;
            // Screening exponents (of R for the exponential models, of R^2 for the Gaussian one).
            EFMULT.screen2_bmult[p] = k.model == 1 ? 0.08 + 0.02 * g.next() : 1.6 + 0.4 * g.next();
            EFMULT.screen2_amult[p] = j == 2 ? 0.0 : 0.8 + 0.1 * g.next();  // one point unscreened
        }
    }
    FRGINF.total_mult_pts = p;
    if (k.iswf != 0) {
        EFPPBC.iswf = k.iswf;
        EFPPBC.swr1 = 4.0;
        EFPPBC.swr2 = 7.0;
    }
    efcm();
}

double electrostatics(bool grad) {
    double e[8];
    ffelec(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], grad);
    return e[0];
}

// Central differences of energy() against EFPGES as derivs() leaves it, every fragment and
// component.
void check_derivatives(const std::string& what, const std::function<double()>& energy,
                       const std::function<void()>& derivs, double tol) {
    derivs();
    const Efpges want = EFPGES;
    const double h = 1.0e-4;
    // The pairs interact: the derivatives compared are not all near zero.
    double big = 0;
    for (int f = 1; f <= FRGINF.nfrag; ++f)
        for (int c = 0; c < 6; ++c) big = std::max(big, std::fabs(want.ffgrad[f][c]));
    EXPECT_GT(big, 1e-5) << what;
    for (int f = 1; f <= FRGINF.nfrag; ++f)
        for (int c = 0; c < 6; ++c) {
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
            EXPECT_NEAR(want.ffgrad[f][c], (ep - em) / (2 * h), tol) << what << " fragment " << f << " component " << c;
        }
}

TEST(EfpPairDerivatives, ElectrostaticsMatchCentralDifferences) {
    errt();  // the error-function tables of the Gaussian screening
    const std::vector<Kind> kinds = {
        {"charges", true, false, false, false, 0, 0},       {"dipoles", true, true, false, false, 0, 0},
        {"quadrupoles", true, true, true, false, 0, 0},     {"octupoles", true, true, true, true, 0, 0},
        {"quadrupoles alone", false, false, true, false, 0, 0},
        {"gaussian screening", true, true, true, false, 1, 0}, {"exponential screening", true, true, true, true, 2, 0},
        {"higher-order screening", true, true, true, true, 3, 0}, {"switching 1", true, true, true, true, 0, 1},
        {"switching 2", true, true, true, true, 3, 2}};
    for (const Kind& k : kinds) {
        three_fragments(k);
        check_derivatives(k.name, [] { return electrostatics(false); }, [] { electrostatics(true); }, 1e-7);
    }
}

TEST(EfpPairDerivatives, FittedRepulsionAndDispersionMatchCentralDifferences) {
    for (int iswf : {0, 1, 2}) {
        three_fragments({"fit", true, false, false, false, 0, iswf});
        // Two repulsive and two dispersion points per fragment (one type: n = 3 with the centre).
        Lcg g;
        for (int f = 1; f <= 3; ++f) {
            FRGINF.n_rep_pts[f] = 2;
            POLTMP.n_disp_pts[f] = 2;
            for (int j = 0; j < 2; ++j) {
                const int q = 2 * (f - 1) + j + 1;
                for (int a = 0; a < 3; ++a) {
                    REPPAR.rep_xyz[q][a] = FGRAD.efcent[f][a] + 0.8 * g.next();
                    POL2.disp_xyz[q][a] = FGRAD.efcent[f][a] + 0.8 * g.next();
                }
            }
        }
        // The fitted dispersion belongs to the MP2 kinds of potential, whose moves take its points.
        EFPMP2.fragtyp_mp2new = 1;
        const int n = 3;
        std::vector<double> alpha(9), beta(9), b(9), a(9), c(9);
        for (int i = 0; i < 9; ++i) {
            alpha[i] = 1.0 + 0.3 * g.next();
            beta[i] = 2.0 + g.next();
            b[i] = 1.5 + 0.3 * g.next();
            a[i] = 0.8 + 0.1 * g.next();
            c[i] = -3.0 + g.next();
        }
        const std::string sw = " (ISWF " + std::to_string(iswf) + ")";
        check_derivatives("repulsion" + sw,
                          [&] {
                              double e;
                              erepul(e, alpha.data(), beta.data(), n);
                              return e;
                          },
                          [&] {
                              EFPGES = Efpges{};
                              double e;
                              erepul(e, alpha.data(), beta.data(), n);
                              drepul(alpha.data(), beta.data(), n);
                          },
                          1e-7);
        for (double power : {6.0, 8.0})
            check_derivatives("dispersion " + std::to_string(int(power)) + sw,
                              [&] {
                                  double e;
                                  edispr(e, b.data(), a.data(), c.data(), n, power);
                                  return e;
                              },
                              [&] {
                                  EFPGES = Efpges{};
                                  double e;
                                  edispr(e, b.data(), a.data(), c.data(), n, power);
                                  ddispr(b.data(), a.data(), c.data(), n, power);
                              },
                              1e-7);
        EFPMP2.fragtyp_mp2new = 0;
    }
}

TEST(EfpPairDerivatives, DynamicDispersionMatchesCentralDifferences) {
    three_fragments({"dyn", true, false, false, false, 0, 1});
    Lcg g;
    int q = 0, d = 0;
    for (int f = 1; f <= 3; ++f) {
        FRGINF.n_pol_pts[f] = 2;
        FRGINF.n_dyn_pts[f] = 24;
        for (int j = 0; j < 2; ++j) {
            ++q;
            for (int a = 0; a < 3; ++a) EFPPAR.pol_xyz[q][a] = FGRAD.efcent[f][a] + 0.9 * g.next();
        }
        for (int e = 0; e < 24; ++e) {
            ++d;
            for (int a = 0; a < 9; ++a) EFPPAR.dyn_tensor[d][a] = (a < 3 ? 2.0 : 0.3) * (1.2 + g.next()) / (1 + e / 2);
        }
    }
    FRGINF.total_pol_pts = q;
    FRGINF.total_dyn_pts = d;
    check_derivatives("dynamic dispersion", [] { return efpdyn(); },
                      [] {
                          EFPGES = Efpges{};
                          efpdyn();
                      },
                      1e-7);
    FRGINF.n_dyn_pts = {};
    FRGINF.total_dyn_pts = 0;
    FRGINF.n_pol_pts = {};
    FRGINF.total_pol_pts = 0;
}

TEST(EfpPairDerivatives, PolarisationMatchesCentralDifferences) {
    errt();
    RUNOPT.runtyp = Word8("OPTIMIZE");  // no induced-dipole print
    struct Case {
        std::string name;
        Kind kind;
        int polscr, indscr;
    };
    const std::vector<Case> cases = {{"charges", {"", true, false, false, false, 0, 0}, 0, 0},
                                     {"multipoles", {"", true, true, true, false, 0, 0}, 0, 0},
                                     {"gaussian screening", {"", true, true, true, false, 1, 0}, 0, 0},
                                     {"damped", {"", true, true, true, false, 3, 0}, 1, 0},
                                     {"induced-only damping", {"", true, true, true, false, 3, 0}, 1, 1},
                                     {"switching", {"", true, true, true, false, 0, 2}, 0, 0}};
    for (const Case& c : cases) {
        three_fragments(c.kind);
        PLSCR.polscr = c.polscr;
        PLSCR.indscr = c.indscr;
        Lcg g;
        int q = 0;
        for (int f = 1; f <= 3; ++f) {
            FRGINF.n_pol_pts[f] = 2;
            for (int j = 0; j < 2; ++j) {
                ++q;
                for (int a = 0; a < 3; ++a) EFPPAR.pol_xyz[q][a] = FGRAD.efcent[f][a] + 0.9 * g.next();
                for (int a = 0; a < 9; ++a) EFPPAR.pol_tensor[q][a] = (a < 3 ? 3.0 : 0.6) + (a < 3 ? 1.0 : 0.4) * g.next();
                EFPPAR.pol_screen[q] = 1.5 + 0.3 * g.next();
                EFPPAR.induced_dipole[q] = {0, 0, 0};
                EFPPAR.induced_dipole_conj[q] = {0, 0, 0};
            }
        }
        FRGINF.total_pol_pts = q;
        check_derivatives("polarisation, " + c.name, [] { return efppol(); },
                          [] {
                              EFPGES = Efpges{};
                              efppol();
                              efp_pol_gradient();
                          },
                          1e-7);
    }
    FRGINF.n_pol_pts = {};
    FRGINF.total_pol_pts = 0;
    PLSCR = Plscr{};
}

// FRAGTYP=MP2: the first pass polarises with the HF-level multipoles and every point's own
// tensor (the last point of each fragment has none), the second with the MP2-level multipoles,
// each fragment's last point alone carrying the fragment's tensor; the derivatives of both
// passes together against central differences of their summed energies.
TEST(EfpPairDerivatives, TwoPassPolarisationOfFragtypMp2MatchesCentralDifferences) {
    errt();
    RUNOPT.runtyp = Word8("OPTIMIZE");
    struct Case {
        std::string name;
        Kind kind;
        int polscr;
    };
    const std::vector<Case> cases = {{"bare", {"", true, true, true, false, 0, 0}, 0},
                                     {"damped", {"", true, true, true, false, 3, 0}, 1},
                                     {"switching", {"", true, true, true, false, 0, 1}, 0}};
    auto both_passes = [](double* second) {
        POLTMP.pol_first_pass = 1;
        const double e1 = efppol();
        POLTMP.pol_first_pass = 0;
        POLTMP.pol_second_pass = 1;
        const double e2 = efppol2();
        POLTMP.pol_second_pass = 0;
        if (second) *second = e2;
        return e1 + e2;
    };
    for (const Case& c : cases) {
        three_fragments(c.kind);
        POLTMP.fragtyp_mp2 = 1;
        PLSCR.polscr = c.polscr;
        PLSCR.indscr = 0;
        Lcg g;
        g.s = 777;
        for (int p = 1; p <= FRGINF.total_mult_pts; ++p) {
            POL2.mult2_charge[p] = {-0.4 + 0.3 * g.next(), EFMULT.mult_charge[p][1]};
            for (int a = 0; a < 3; ++a) POL2.mult2_dipole[p][a] = 0.3 * g.next();
            for (int a = 0; a < 6; ++a) POL2.mult2_quad[p][a] = 0.4 * g.next();
            POL2.mult2_screen2_bmult[p] = EFMULT.screen2_bmult[p] * (1 + 0.1 * g.next());
            POL2.mult2_screen2_amult[p] = EFMULT.screen2_amult[p];
        }
        int q = 0;
        for (int f = 1; f <= 3; ++f) {
            FRGINF.n_pol_pts[f] = 2;
            for (int j = 0; j < 2; ++j) {
                ++q;
                for (int a = 0; a < 3; ++a) EFPPAR.pol_xyz[q][a] = FGRAD.efcent[f][a] + 0.9 * g.next();
                for (int a = 0; a < 9; ++a)
                    EFPPAR.pol_tensor[q][a] = j == 1 ? 0.0 : (a < 3 ? 3.0 : 0.6) + (a < 3 ? 1.0 : 0.4) * g.next();
                EFPPAR.pol_screen[q] = 1.5 + 0.3 * g.next();
                EFPPAR.induced_dipole[q] = EFPPAR.induced_dipole_conj[q] = {0, 0, 0};
                POL2.induced_dipole2[q] = POL2.induced_dipole2_conj[q] = {0, 0, 0};
            }
            for (int a = 0; a < 9; ++a) POL2.frag_pol_tensor[f][a] = (a < 3 ? 8.0 : 1.5) + (a < 3 ? 2.0 : 1.0) * g.next();
        }
        FRGINF.total_pol_pts = q;
        // The second pass is no small part of the whole.
        double e2 = 0;
        both_passes(&e2);
        EXPECT_GT(std::fabs(e2), 1e-4) << c.name;
        check_derivatives("MP2 polarisation, " + c.name, [&] { return both_passes(nullptr); },
                          [&] {
                              EFPGES = Efpges{};
                              both_passes(nullptr);
                              efp_pol_gradient();
                          },
                          1e-7);
        EXPECT_EQ(POLTMP.pol_first_pass + POLTMP.pol_second_pass, 0) << "the pass words are left clear";
    }
    POLTMP.fragtyp_mp2 = 0;
    FRGINF.n_pol_pts = {};
    FRGINF.total_pol_pts = 0;
    PLSCR = Plscr{};
}

// Rigid SPC/E waters: sites O, H, H (charges -0.8476, 0.4238, 0.4238), the oxygens carrying
// the Lennard-Jones term.
void spce_waters(const std::vector<std::array<double, 3>>& oxygens, int iswf) {
    FRGINF = Frginf{};
    EFPPBC = Efppbc{};
    if (iswf != 0) {
        EFPPBC.iswf = iswf;
        EFPPBC.swr1 = 5.0;
        EFPPBC.swr2 = 9.0;
    }
    FRGINF.nfrag = int(oxygens.size());
    Lcg g;
    int p = 0;
    for (int f = 1; f <= FRGINF.nfrag; ++f) {
        FRGINF.n_mult_pts[f] = 3;
        // O-H 1.8897 bohr, the H-O-H angle 109.47 degrees, turned at random.
        double th[3] = {g.next(), g.next(), g.next()}, r[9];
        efrott(2 * th[0], 2 * th[1], 2 * th[2], r);
        const double h = 1.8897259877218677, c = std::cos(109.47 * M_PI / 360), s = std::sin(109.47 * M_PI / 360);
        const double own[3][3] = {{0, 0, 0}, {h * s, 0, h * c}, {-h * s, 0, h * c}};
        const double q[3] = {-0.8476, 0.4238, 0.4238}, m[3] = {15.9994, 1.008, 1.008};
        for (int j = 0; j < 3; ++j) {
            ++p;
            for (int a = 0; a < 3; ++a)
                EFMULT.mult_xyz[p][a] = oxygens[f - 1][a] + r[a] * own[j][0] + r[a + 3] * own[j][1] + r[a + 6] * own[j][2];
            EFMULT.mult_charge[p] = {q[j], 0.0};
            FRGMSS.mult_mass[p] = m[j];
        }
    }
    FRGINF.total_mult_pts = p;
    efcm();
}

// The SPC/E energy summed directly: every site pair's Coulomb term, the oxygens' 4 eps (t^2 - t).
double spce_direct(double s) {
    double e = 0;
    for (int i = 1; i <= FRGINF.nfrag; ++i)
        for (int j = i + 1; j <= FRGINF.nfrag; ++j) {
            double pair = 0;
            for (int a = 3 * i - 2; a <= 3 * i; ++a)
                for (int b = 3 * j - 2; b <= 3 * j; ++b) {
                    double r2 = 0;
                    for (int c = 0; c < 3; ++c) r2 += std::pow(EFMULT.mult_xyz[a][c] - EFMULT.mult_xyz[b][c], 2);
                    pair += EFMULT.mult_charge[a][0] * EFMULT.mult_charge[b][0] / std::sqrt(r2);
                    if (a == 3 * i - 2 && b == 3 * j - 2) {
                        const double t = std::pow(35.78475250758956 / r2, 3);
                        pair += 0.00099054640722857 * (t * t - t);
                    }
                }
            e += s * pair;
        }
    return e;
}

TEST(EfpSpce, EnergyIsTheSiteSumAndTheGradientItsDerivative) {
    const std::vector<std::array<double, 3>> o = {{0, 0, 0}, {5.2, 1.0, -0.5}, {1.5, 5.5, 2.0}};
    for (int iswf : {0, 1, 2}) {
        spce_waters(o, iswf);
        spceg();
        if (iswf == 0) {
            EXPECT_NEAR(FUNCT.e, spce_direct(1.0), 1e-13);
        }
        auto energy = [] {
            spceg();
            return FUNCT.e;
        };
        auto derivs = [] {
            spceg();
            spctgt();
            EFPGES = Efpges{};
            for (int f = 1; f <= FRGINF.nfrag; ++f)
                for (int c = 0; c < 3; ++c) {
                    EFPGES.ffgrad[f][c] = FGRAD.force[f][c];
                    EFPGES.ffgrad[f][3 + c] = FGRAD.torq[f][c];
                }
        };
        check_derivatives("SPC/E, ISWF " + std::to_string(iswf), energy, derivs, 1e-7);
        // The translational gradients of an isolated cluster add up to zero.
        if (iswf == 0) {
            derivs();
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(FGRAD.force[1][c] + FGRAD.force[2][c] + FGRAD.force[3][c], 0.0, 1e-14);
        }
    }
}

TEST(EfpSpce, LennardJonesVanishesAtSigmaAndIsMinusEpsilonAtItsMinimum) {
    const double sigma = std::sqrt(35.78475250758956), eps = 0.00099054640722857 / 4;
    for (const auto& [r, lj] : std::vector<std::pair<double, double>>{{sigma, 0.0}, {std::pow(2.0, 1.0 / 6) * sigma, -eps}}) {
        spce_waters({{0, 0, 0}, {r, 0, 0}}, 0);
        spceg();
        double coulomb = 0;
        for (int a = 1; a <= 3; ++a)
            for (int b = 4; b <= 6; ++b) {
                double r2 = 0;
                for (int c = 0; c < 3; ++c) r2 += std::pow(EFMULT.mult_xyz[a][c] - EFMULT.mult_xyz[b][c], 2);
                coulomb += EFMULT.mult_charge[a][0] * EFMULT.mult_charge[b][0] / std::sqrt(r2);
            }
        EXPECT_NEAR(FUNCT.e - coulomb, lj, 1e-15) << "O-O distance " << r;
    }
}

// The shell rule of a rigid move on one second-model fragment: a quarter turn about z takes a
// normalised xx function to yy and an L shell's p part as a vector (its s part stays); the basis
// centre and the centroid turn about the centre of mass; a zero rotation is a pure translation.
TEST(EfpRigidMove, OrbitalShellsTurnByTheirRule) {
    FRGINF = Frginf{};
    FRGINF.nfrag = 1;
    FRGINF.n_mult_pts[1] = FRGINF.total_mult_pts = 1;
    EFMULT.mult_xyz[1] = {0.5, -0.5, 0.25};
    FRGMSS.mult_mass[1] = 2.0;
    POLTMP.fragtyp_mp2 = 0;
    EFPMP2.fragtyp_mp2new = 0;
    FRGTYP.n_types = 1;
    FRGTYP.frag_type[1] = 1;
    EFPBAS.n_ao_centers[1] = 1;
    EFPBAS.n_shells[1] = 2;
    // An L shell (functions 1-4, components s x y z), then a d shell (functions 5-10).
    EFPBAS.shell_first_comp[1][1] = 1, EFPBAS.shell_last_comp[1][1] = 4, EFPBAS.shell_first_bf[1][1] = 1;
    EFPBAS.shell_first_comp[1][2] = 5, EFPBAS.shell_last_comp[1][2] = 10, EFPBAS.shell_first_bf[1][2] = 5;
    PAULMO.n_lmo[1] = 1;
    PAULMO.n_canon[1] = 0;
    EFPCMO.n_ao[1] = 0;
    struct Case {
        double t[3], th[3];
        double col[10], want[10];
        double centre_want[3], centroid_want[3];
    };
    const double q = M_PI / 2;
    const Case cases[] = {
        // Quarter turn about z through the centre of mass (0.5, -0.5, 0.25): (1.5, -0.5, 0.25) -> (0.5, 0.5, 0.25).
        {{0, 0, 0}, {0, 0, q}, {0.3, 1, 0, 0, 1, 0, 0, 0, 0, 0}, {0.3, 0, 1, 0, 0, 1, 0, 0, 0, 0}, {0.5, 0.5, 0.25},
         {-0.5, -0.5, 0.25}},
        // No rotation: everything as it was, the centre moved by t.
        {{0.1, 0.2, -0.3}, {0, 0, 0}, {0.3, 0.2, -0.1, 0.4, 0.5, 0.1, -0.2, 0.3, 0.05, -0.15},
         {0.3, 0.2, -0.1, 0.4, 0.5, 0.1, -0.2, 0.3, 0.05, -0.15}, {1.6, -0.3, -0.05}, {0.6, 0.7, -0.05}},
    };
    for (const Case& c : cases) {
        EFMULT.mult_xyz[1] = {0.5, -0.5, 0.25};
        EFPBAS.ao_center_xyz[1] = {1.5, -0.5, 0.25};
        PAULMO.lmo_centroid[1] = {0.5, 0.5, 0.25};
        efcm();
        double col[10];
        for (int k = 0; k < 10; ++k) col[k] = c.col[k];
        const EfpOrbitalColumns cols{col, nullptr, 10};
        efdspl(1, c.t, c.th, &cols);
        for (int k = 0; k < 10; ++k) EXPECT_NEAR(col[k], c.want[k], 1e-12) << "coefficient " << k;
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(EFPBAS.ao_center_xyz[1][a], c.centre_want[a], 1e-14);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(PAULMO.lmo_centroid[1][a], c.centroid_want[a], 1e-14);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(FGRAD.efcent[1][a], EFMULT.mult_xyz[1][a], 1e-14) << "centre remade";
    }
    double r[9];
    efrott(0, 0, 0, r);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(r[k], k % 4 == 0 ? 1.0 : 0.0);
    EFPBAS.n_ao_centers[1] = EFPBAS.n_shells[1] = 0;
    PAULMO.n_lmo[1] = 0;
}

TEST(EfpPairDerivatives, RotationMatrixIsTheTurnAboutTheAxis) {
    // A quarter turn about z takes x to y; a general vector gives an orthogonal matrix with the
    // axis fixed; a vector below 1e-8 gives the second-order limit.
    double r[9];
    efrott(0, 0, M_PI / 2, r);
    EXPECT_NEAR(r[0], 0, 1e-15);
    EXPECT_NEAR(r[1], 1, 1e-15);  // R(2,1): x goes to y
    EXPECT_NEAR(r[3], -1, 1e-15);
    const double th[3] = {0.3, -0.7, 1.1};
    efrott(th[0], th[1], th[2], r);
    for (int i = 0; i < 3; ++i) {
        double ax = 0;
        for (int j = 0; j < 3; ++j) {
            double o = 0;
            for (int k = 0; k < 3; ++k) o += r[k + 3 * i] * r[k + 3 * j];
            EXPECT_NEAR(o, i == j ? 1.0 : 0.0, 1e-14);
            ax += r[i + 3 * j] * th[j];
        }
        EXPECT_NEAR(ax, th[i], 1e-14);
    }
    efrott(1e-9, 0, 0, r);
    EXPECT_NEAR(r[5], 1e-9, 1e-20);   // R(3,2) = theta_x
    EXPECT_NEAR(r[7], -1e-9, 1e-20);  // R(2,3)
}

// The moments of a point turned by the small rotation whose three components are the dual
// directions first .. first + 2: mu + w x mu, and every index of Theta and Omega likewise.
efelec::Moments<Dual<9>> turned(const efelec::Point& p, int first) {
    using D9 = Dual<9>;
    D9 w[3];
    for (int a = 0; a < 3; ++a) w[a] = D9::var(0.0, first + a);
    D9 W[3][3];  // W v = w x v
    W[0][1] = -w[2];
    W[0][2] = w[1];
    W[1][0] = w[2];
    W[1][2] = -w[0];
    W[2][0] = -w[1];
    W[2][1] = w[0];
    efelec::Moments<D9> m;
    for (int a = 0; a < 3; ++a) {
        m.mu[a] = p.mu[a];
        for (int b = 0; b < 3; ++b) m.mu[a] += W[a][b] * p.mu[b];
    }
    constexpr int QA[6] = {0, 1, 2, 0, 0, 1}, QB[6] = {0, 1, 2, 1, 2, 2};
    double t2[3][3];
    for (int c = 0; c < 6; ++c) t2[QA[c]][QB[c]] = t2[QB[c]][QA[c]] = p.th[c];
    for (int c = 0; c < 6; ++c) {
        const int i = QA[c], j = QB[c];
        m.th[c] = p.th[c];
        for (int b = 0; b < 3; ++b) m.th[c] += W[i][b] * t2[b][j] + W[j][b] * t2[i][b];
    }
    static const int OI[10][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 0, 2},
                                  {0, 1, 1}, {1, 1, 2}, {0, 2, 2}, {1, 2, 2}, {0, 1, 2}};
    double t3[3][3][3];
    for (int c = 0; c < 10; ++c) {
        const int i = OI[c][0], j = OI[c][1], k = OI[c][2];
        t3[i][j][k] = t3[i][k][j] = t3[j][i][k] = t3[j][k][i] = t3[k][i][j] = t3[k][j][i] = p.om[c];
    }
    for (int c = 0; c < 10; ++c) {
        const int i = OI[c][0], j = OI[c][1], k = OI[c][2];
        m.om[c] = p.om[c];
        for (int b = 0; b < 3; ++b) m.om[c] += W[i][b] * t3[b][j][k] + W[j][b] * t3[i][b][k] + W[k][b] * t3[i][j][b];
    }
    return m;
}

// A point with the moments asked for (quadrupole and octupole made traceless as the fragments'
// are, unless kinds has p: the terms' trace parts then count too), screening exponent a and
// coefficient c.
efelec::Point pair_point(Lcg& g, const char* kinds, double a, double c) {
    efelec::Point p{};
    const std::string k = kinds;
    for (int i = 0; i < 3; ++i) p.x[i] = g.next();
    p.e = -0.6 + 0.2 * g.next();
    p.n = 0.8 + 0.2 * g.next();
    p.q = p.e + p.n;
    p.a = a;
    p.c = c;
    p.dip = k.find('d') != std::string::npos;
    p.quad = k.find('q') != std::string::npos;
    p.oct = k.find('o') != std::string::npos;
    std::array<double, 6> q{};
    std::array<double, 10> o{};
    for (int i = 0; i < 3; ++i) p.mu[i] = p.dip ? 0.5 * g.next() : 0.0;
    for (int i = 0; i < 6; ++i) q[i] = 0.6 * g.next();
    for (int i = 0; i < 10; ++i) o[i] = 0.5 * g.next();
    const bool plain = k.find('p') != std::string::npos;
    if (p.quad && plain) std::copy(q.begin(), q.end(), p.th);
    if (p.oct && plain) std::copy(o.begin(), o.end(), p.om);
    if (p.quad && !plain) efelec::traceless_quad(q, p.th);
    if (p.oct && !plain) efelec::traceless_oct(o, p.om);
    return p;
}

// The written-out derivatives of one point pair against forward-mode dual numbers carried through
// the energy terms themselves (translation of r and turns of both points' moments), with a
// different weight on every family, for a table of multipole orders, screening models and Ewald
// levels.
TEST(EfpPairDerivatives, PointPairDerivativesMatchDualNumbers) {
    errt();
    struct Case {
        const char* name;
        const char *k, *l;  // c: charges only, d dipole, q quadrupole, o octupole, p not traceless
        int model, ewald;
        double dist, ak, ck, al, cl;
    };
    const std::vector<Case> cases = {
        {"charges", "c", "c", 0, 0, 4.0, 0, 0, 0, 0},
        {"dipoles", "d", "d", 0, 0, 4.0, 0, 0, 0, 0},
        {"dipole and charge", "d", "c", 0, 0, 4.0, 0, 0, 0, 0},
        {"quadrupoles", "q", "q", 0, 0, 4.0, 0, 0, 0, 0},
        {"quadrupole and dipole", "q", "d", 0, 0, 4.0, 0, 0, 0, 0},
        {"octupole and charge", "o", "c", 0, 0, 4.0, 0, 0, 0, 0},
        {"charge and octupole", "c", "o", 0, 0, 4.0, 0, 0, 0, 0},
        {"everything bare", "dqo", "dqo", 0, 0, 3.0, 0, 0, 0, 0},
        {"gaussian", "dqo", "dqo", 1, 0, 2.5, 0.3, 0.9, 0.4, 0.7},
        {"gaussian, one unscreened", "dqo", "dq", 1, 0, 2.5, 0.3, 0.9, 0.4, 0.0},
        {"gaussian, the two-centre part alone", "dqo", "dqo", 1, 0, 9.5, 0.7, 0.9, 0.8, 0.7},
        {"gaussian, all below the cutoff", "dqo", "dqo", 1, 0, 9.5, 2.0, 0.9, 2.0, 0.7},
        {"exponential", "dqo", "dqo", 2, 0, 2.5, 1.6, 0.8, 2.1, 0.9},
        {"higher", "dqo", "dqo", 3, 0, 2.5, 1.6, 0.8, 2.1, 0.9},
        {"higher, equal exponents", "dqo", "dqo", 3, 0, 2.5, 1.7, 0.8, 1.7, 0.9},
        {"higher, one unscreened", "dqo", "dqo", 3, 0, 2.5, 1.7, 0.8, 1.2, 0.0},
        {"model 4", "dqo", "dqo", 4, 0, 2.5, 1.6, 0.8, 2.1, 0.9},
        {"model 5", "dqo", "dqo", 5, 0, 2.5, 1.6, 0.8, 2.1, 0.9},
        {"higher, beyond the screening", "dqo", "dqo", 3, 0, 12.0, 1.6, 0.8, 2.1, 0.9},
        {"ewald charges", "dqo", "dqo", 3, 1, 3.0, 1.6, 0.8, 2.1, 0.9},
        {"ewald dipoles", "dqo", "dqo", 3, 2, 3.0, 1.6, 0.8, 2.1, 0.9},
        {"ewald quadrupoles", "dqo", "dq", 0, 3, 3.0, 0, 0, 0, 0},
        {"moments with traces", "dqop", "dqop", 3, 3, 2.5, 1.6, 0.8, 2.1, 0.9},
    };
    using D9 = Dual<9>;
    for (const Case& c : cases) {
        Lcg g;
        const efelec::Point pk = pair_point(g, c.k, c.ak, c.ck), pl = pair_point(g, c.l, c.al, c.cl);
        double wt[efelec::NSUM];
        for (double& w : wt) w = 0.5 + 0.5 * g.next();
        efelec::EwaldReal ew;
        ew.level = c.ewald;
        ew.beta = c.ewald > 0 ? 0.35 : 0.0;
        const double scroff = 10.0;
        double r[3] = {g.next(), g.next(), g.next()};
        const double n = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        for (double& x : r) x *= c.dist / n;
        D9 r9[3], p9[efelec::NSUM];
        for (int a = 0; a < 3; ++a) r9[a] = D9::var(r[a], a);
        efelec::pair_terms(r9, pk, turned(pk, 3), pl, turned(pl, 6), c.model, scroff, ew, p9);
        D9 e = 0.0;
        for (int s = 0; s < efelec::NSUM; ++s) e += wt[s] * p9[s];
        double d[9];
        efelec::pair_derivatives(r, pk, pl, c.model, scroff, ew, wt, d, d + 3, d + 6);
        double big = 0;
        for (double x : e.d) big = std::max(big, std::fabs(x));
        EXPECT_GT(big, 1e-6) << c.name;
        for (int a = 0; a < 9; ++a) EXPECT_NEAR(d[a], e.d[a], 1e-12 * big) << c.name << " component " << a;
    }
}

}  // namespace
}  // namespace korvid
