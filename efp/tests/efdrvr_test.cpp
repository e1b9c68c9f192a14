// The induced-dipole solver on small systems of polarisable points whose answer is known: a lone
// fragment (no partner: mu = alpha E0 and the conjugate set alpha^T E0), and two fragments whose
// points sit in pairs at +p and -p in a field odd under inversion, so that every fragment's
// summed dipole is zero at every sweep while its points still change.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/energy.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "efp/efp.h"
#include "efp/tests/efp_fixture.h"
#include "geometry/geometry.h"

namespace korvid {
namespace {

struct PolPoint {
    int frag;
    double x[3];
    double t[9];  // XX YY ZZ XY XZ YZ YX ZX ZY
};

void set_points(const std::vector<PolPoint>& pts, int nfrag) {
    FRGINF = Frginf{};
    FRGINF.nfrag = nfrag;
    FRGINF.total_pol_pts = int(pts.size());
    EFPAR.first = 1;
    EFPAR.last = nfrag;
    EFPPBC = Efppbc{};
    PLSCR = Plscr{};
    POLTMP.fragtyp_mp2 = 0;
    INFOA.nat = 0;
    for (int i = 1; i <= nfrag; ++i) FGRAD.efcent[i] = {0, 0, 0};
    for (size_t k = 0; k < pts.size(); ++k) {
        const int g = int(k) + 1;
        FRGINF.n_pol_pts[pts[k].frag] += 1;
        for (int a = 0; a < 3; ++a) EFPPAR.pol_xyz[g][a] = pts[k].x[a];
        for (int a = 0; a < 9; ++a) EFPPAR.pol_tensor[g][a] = pts[k].t[a];
        EFPPAR.induced_dipole[g] = {0, 0, 0};
        EFPPAR.induced_dipole_conj[g] = {0, 0, 0};
    }
}

// Row a, column b of a stored tensor.
double at(const double* t, int a, int b) {
    static const int idx[3][3] = {{0, 3, 4}, {6, 1, 5}, {7, 8, 2}};
    return t[idx[a][b]];
}

TEST(EfpDipit, LoneFragmentTakesAlphaTimesTheField) {
    const PolPoint p{1, {0.3, -0.2, 0.5}, {1.3, 0.9, 1.6, 0.1, -0.2, 0.05, 0.15, -0.1, 0.08}};
    set_points({p, {1, {-1.0, 0.4, 0.2}, {2.0, 1.0, 0.5, 0.3, 0.0, -0.1, -0.2, 0.0, 0.4}}}, 1);
    const std::vector<double> e0 = {0.01, -0.02, 0.03, -0.005, 0.004, 0.012};
    std::vector<double> find(6);
    dipit(e0.data(), find.data());
    for (int g = 1; g <= 2; ++g) {
        const double* t = EFPPAR.pol_tensor[g].data();
        for (int a = 0; a < 3; ++a) {
            double mu = 0, mut = 0;
            for (int b = 0; b < 3; ++b) {
                mu += at(t, a, b) * e0[3 * (g - 1) + b];
                mut += at(t, b, a) * e0[3 * (g - 1) + b];
            }
            EXPECT_NEAR(EFPPAR.induced_dipole[g][a], mu, 1e-15);
            EXPECT_NEAR(EFPPAR.induced_dipole_conj[g][a], mut, 1e-15);
        }
    }
}

TEST(EfpDipit, ConvergesOnEveryPointNotOnTheFragmentSum) {
    // Isotropic points at +p and -p of each fragment; the field at -p is minus the field at +p.
    const double iso[9] = {2.0, 2.0, 2.0, 0, 0, 0, 0, 0, 0};
    auto point = [&](int f, double x, double y, double z) {
        PolPoint p{f, {x, y, z}, {}};
        for (int a = 0; a < 9; ++a) p.t[a] = iso[a];
        return p;
    };
    const std::vector<PolPoint> pts = {point(1, 1.5, 0.2, 0.3), point(1, -1.5, -0.2, -0.3), point(2, 0.4, 2.5, -0.7),
                                       point(2, -0.4, -2.5, 0.7)};
    set_points(pts, 2);
    const std::vector<double> e0 = {0.02, -0.01, 0.015, -0.02, 0.01, -0.015, 0.005, 0.03, -0.01, -0.005, -0.03, 0.01};
    std::vector<double> find(12);
    dipit(e0.data(), find.data());
    // Every point's dipole solves mu_i = alpha (E0_i + sum over the other fragment of T_ij mu_j).
    for (int i = 1; i <= 4; ++i) {
        double f[3] = {e0[3 * (i - 1)], e0[3 * (i - 1) + 1], e0[3 * (i - 1) + 2]};
        for (int j = 1; j <= 4; ++j) {
            if (pts[i - 1].frag == pts[j - 1].frag) continue;
            double r[3], r2 = 0;
            for (int a = 0; a < 3; ++a) {
                r[a] = pts[i - 1].x[a] - pts[j - 1].x[a];
                r2 += r[a] * r[a];
            }
            const double rr = std::sqrt(r2);
            const auto& m = EFPPAR.induced_dipole[j];
            const double rm = r[0] * m[0] + r[1] * m[1] + r[2] * m[2];
            for (int a = 0; a < 3; ++a) f[a] += 3 * r[a] * rm / (r2 * r2 * rr) - m[a] / (r2 * rr);
        }
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(EFPPAR.induced_dipole[i][a], 2.0 * f[a], 1e-9) << "point " << i;
    }
    // The sums that the fragment test would have watched stay zero throughout.
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(EFPPAR.induced_dipole[1][a] + EFPPAR.induced_dipole[2][a], 0.0, 1e-15);
}

// Every point's dipole and conjugate solve the coupled system with the point's own
// (non-symmetric) tensor and its transpose, to the solver's threshold.
void expect_coupled(const std::vector<PolPoint>& pts, const std::vector<double>& e0, const char* what) {
    const int n = int(pts.size());
    for (int conj = 0; conj < 2; ++conj) {
        const auto& mu = conj ? EFPPAR.induced_dipole_conj : EFPPAR.induced_dipole;
        for (int i = 1; i <= n; ++i) {
            double f[3] = {e0[3 * (i - 1)], e0[3 * (i - 1) + 1], e0[3 * (i - 1) + 2]};
            for (int j = 1; j <= n; ++j) {
                if (pts[i - 1].frag == pts[j - 1].frag) continue;
                double r[3], r2 = 0;
                for (int a = 0; a < 3; ++a) {
                    r[a] = pts[i - 1].x[a] - pts[j - 1].x[a];
                    r2 += r[a] * r[a];
                }
                const double rr = std::sqrt(r2);
                const double rm = r[0] * mu[j][0] + r[1] * mu[j][1] + r[2] * mu[j][2];
                for (int a = 0; a < 3; ++a) f[a] += 3 * r[a] * rm / (r2 * r2 * rr) - mu[j][a] / (r2 * rr);
            }
            const double* t = EFPPAR.pol_tensor[i].data();
            for (int a = 0; a < 3; ++a) {
                double want = 0;
                for (int b = 0; b < 3; ++b) want += (conj ? at(t, b, a) : at(t, a, b)) * f[b];
                EXPECT_NEAR(mu[i][a], want, 1e-9) << what << (conj ? ", conjugate" : "") << ", point " << i;
            }
        }
    }
}

// nfrag fragments of per points each on a loose lattice, tensors varying by fragment and point.
std::vector<PolPoint> lattice_points(int nfrag, int per) {
    std::vector<PolPoint> pts;
    for (int f = 1; f <= nfrag; ++f) {
        const double c[3] = {5.0 * (f % 3), 5.0 * ((f / 3) % 3), 5.0 * (f / 9)};
        for (int j = 0; j < per; ++j) {
            PolPoint p{f, {c[0] + 0.7 * j, c[1] - 0.4 * j + 0.05 * f, c[2] + 0.3 * j}, {}};
            const double t[9] = {1.6 + 0.02 * f, 1.2, 0.9 + 0.1 * j, 0.2, -0.1, 0.05, -0.15, 0.12, -0.04};
            for (int a = 0; a < 9; ++a) p.t[a] = t[a];
            pts.push_back(p);
        }
    }
    return pts;
}

std::vector<double> odd_field(int n) {
    std::vector<double> e0(3 * size_t(n));
    for (int k = 0; k < 3 * n; ++k) e0[k] = 0.01 * std::sin(1.3 * k + 0.4);
    return e0;
}

// More fragments than a sweep has steps, so that several fragments share a step and take their
// partners' dipoles from the step before: at convergence the coupled system still holds.
TEST(EfpDipit, FragmentsSharingASweepStepSolveTheCoupledSystem) {
    const std::vector<PolPoint> pts = lattice_points(21, 2);
    set_points(pts, 21);
    const std::vector<double> e0 = odd_field(int(pts.size()));
    std::vector<double> find(e0.size());
    dipit(e0.data(), find.data());
    expect_coupled(pts, e0, "21 fragments");
}

// The sweeps keep each pair's distance factors between solves: a solve after a point has moved,
// or after the same points have been grouped into other fragments (pairs that were within one
// fragment now meet), must not use the factors of before; the first set again solves as it did.
TEST(EfpDipit, KeptPairFactorsFollowThePointsAndTheirFragments) {
    const std::vector<PolPoint> base = lattice_points(21, 2);
    const std::vector<double> e0 = odd_field(int(base.size()));
    std::vector<double> find(e0.size());
    set_points(base, 21);
    dipit(e0.data(), find.data());
    expect_coupled(base, e0, "first set");
    const std::vector<double> first = find;

    std::vector<PolPoint> moved = base;
    moved[7].x[1] += 0.8;  // towards its lattice neighbours
    set_points(moved, 21);
    dipit(e0.data(), find.data());
    expect_coupled(moved, e0, "one point moved");

    std::vector<PolPoint> regrouped = base;
    // Points of one old fragment sit 0.86 bohr apart: smaller tensors keep the new pairs
    // across fragments away from the polarisation catastrophe.
    for (size_t k = 0; k < regrouped.size(); ++k) {
        regrouped[k].frag = int(k / 3) + 1;
        for (double& t : regrouped[k].t) t *= 0.1;
    }
    set_points(regrouped, 14);
    dipit(e0.data(), find.data());
    expect_coupled(regrouped, e0, "regrouped in threes");

    set_points(base, 21);
    dipit(e0.data(), find.data());
    expect_coupled(base, e0, "first set again");
    for (size_t c = 0; c < find.size(); ++c) EXPECT_EQ(find[c], first[c]) << "field word " << c;
}

TEST(EfpDipit, SecondPassMovesOnlyEachFragmentsLastPointWithItsMolecularTensor) {
    // FRAGTYP=MP2, second pass: the last point of each fragment carries the fragment's tensor and
    // feels the undamped field of the other fragments' last points, whatever the damping switch.
    const double none[9] = {5, 5, 5, 0, 0, 0, 0, 0, 0};
    std::vector<PolPoint> pts;
    for (int f = 1; f <= 2; ++f)
        for (int j = 0; j < 2; ++j) {
            PolPoint p{f, {0.3 * j + 4.0 * (f - 1), 0.2 * j, 1.5 * (f - 1)}, {}};
            for (int a = 0; a < 9; ++a) p.t[a] = none[a];
            pts.push_back(p);
        }
    set_points(pts, 2);
    PLSCR.polscr = 1;
    for (int g = 1; g <= 4; ++g) EFPPAR.pol_screen[g] = 1.0;
    POLTMP.fragtyp_mp2 = 1;
    POLTMP.pol_second_pass = 1;
    const double t1[9] = {1.2, 0.8, 1.5, 0.1, -0.05, 0.02, 0.12, -0.03, 0.04};
    const double t2[9] = {0.9, 1.4, 1.1, -0.2, 0.1, 0.05, -0.1, 0.08, 0.0};
    for (int a = 0; a < 9; ++a) {
        POL2.frag_pol_tensor[1][a] = t1[a];
        POL2.frag_pol_tensor[2][a] = t2[a];
    }
    for (int g = 1; g <= 4; ++g) POL2.induced_dipole2[g] = POL2.induced_dipole2_conj[g] = {0, 0, 0};
    const std::vector<double> e0 = {0.5, 0.5, 0.5, 0.01, 0.02, -0.01, 0.5, 0.5, 0.5, -0.02, 0.01, 0.03};
    std::vector<double> find(12);
    dipit(e0.data(), find.data());
    POLTMP.fragtyp_mp2 = 0;
    POLTMP.pol_second_pass = 0;
    PLSCR = Plscr{};
    // The first points keep no dipole; the last ones solve mu = alpha2 (E0 + T mu_other), T bare.
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(POL2.induced_dipole2[1][a], 0.0);
        EXPECT_EQ(POL2.induced_dipole2[3][a], 0.0);
        EXPECT_EQ(EFPPAR.induced_dipole[2][a], 0.0);  // the first-pass set is not touched
    }
    const int last[2] = {2, 4};
    for (int s = 0; s < 2; ++s) {
        const int i = last[s], j = last[1 - s];
        double r[3], r2 = 0;
        for (int a = 0; a < 3; ++a) {
            r[a] = pts[i - 1].x[a] - pts[j - 1].x[a];
            r2 += r[a] * r[a];
        }
        const double rr = std::sqrt(r2);
        const auto& m = POL2.induced_dipole2[j];
        const double rm = r[0] * m[0] + r[1] * m[1] + r[2] * m[2];
        double f[3];
        for (int a = 0; a < 3; ++a) f[a] = e0[3 * (i - 1) + a] + 3 * r[a] * rm / (r2 * r2 * rr) - m[a] / (r2 * rr);
        const double* t = POL2.frag_pol_tensor[s + 1].data();
        for (int a = 0; a < 3; ++a) {
            double want = 0;
            for (int b = 0; b < 3; ++b) want += at(t, a, b) * f[b];
            EXPECT_NEAR(POL2.induced_dipole2[i][a], want, 1e-10) << "point " << i;
        }
    }
}

// Two polarisable points of different fragments on one spot: the field between them has no value,
// and the run stops (naming them) rather than going on with infinities; apart, the same points
// converge.
TEST(EfpDipit, CoincidingPointsOfTwoFragmentsStop) {
    const double iso[9] = {0.1, 0.1, 0.1, 0, 0, 0, 0, 0, 0};
    for (double gap : {0.0, 3.0}) {
        std::vector<PolPoint> pts = {{1, {0, 0, 0}, {}}, {1, {0, 0, 2}, {}}, {2, {0, 0, gap}, {}}};
        for (auto& p : pts)
            for (int a = 0; a < 9; ++a) p.t[a] = iso[a];
        set_points(pts, 2);
        const std::vector<double> e0 = {0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1};
        std::vector<double> find(9);
        if (gap == 0.0) {
            EXPECT_EXIT(dipit(e0.data(), find.data()), ::testing::ExitedWithCode(911 & 255), "");
        } else {
            dipit(e0.data(), find.data());
            EXPECT_TRUE(std::isfinite(EFPPAR.induced_dipole[3][0]));
            EXPECT_GT(std::fabs(EFPPAR.induced_dipole[3][2]), 0.005);
        }
    }
}

// The energy table's print control: the full layout (families first) in single points and the
// first point of a saddle search, leaving the control word at 2; the short layout in Hessians and
// later saddle points, which sets it to 1 so that every later evaluation prints the FINAL line
// alone; nothing in dynamics. The energy is stored whatever is printed.
class EfpTable : public efp_test::EfpFixture {};

TEST_F(EfpTable, LayoutAndPrintControlFollowTheRunType) {
    struct Step {
        int nserch;
        bool header, families, terms, final_line;
        int control_after;
    };
    struct Case {
        const char* runtyp;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"ENERGY", {{0, true, true, true, true, 2}, {0, true, true, true, true, 2}}},
        {"HESSIAN", {{0, true, false, true, true, 1}, {0, false, false, false, true, 1}}},
        {"SADPOINT", {{0, true, true, true, true, 2}, {1, true, false, true, true, 1}, {2, false, false, false, true, 1}}},
        {"MD", {{0, false, false, false, false, 2}}},
    };
    for (const Case& c : cases) {
        // Two fragments of one charge each, 6 bohr apart.
        std::vector<efp_test::MultPoint> pts(2);
        pts[0].xyz[0] = 0, pts[0].xyz[1] = 0, pts[0].xyz[2] = 0, pts[0].qe = -0.4, pts[0].qn = 1.0;
        pts[1].xyz[0] = 0, pts[1].xyz[1] = 0, pts[1].xyz[2] = 6, pts[1].qe = -0.2, pts[1].qn = 0.5;
        efp_test::place_points(pts);
        FRGINF.nfrag = 2;
        FRGINF.n_mult_pts[1] = FRGINF.n_mult_pts[2] = 1;
        FRGINF.has_dipoles = FRGINF.has_quadrupoles = FRGINF.has_octupoles = 0;
        for (int g = 1; g <= 2; ++g) {
            DOMULT.mult_has_dipole[g] = DOMULT.mult_has_quad[g] = DOMULT.mult_has_oct[g] = 0;
            FRGMSS.mult_mass[g] = 1.0;
            EFMULT.screen2_bmult[g] = EFMULT.screen2_amult[g] = 0.0;
        }
        FRGTYP.n_types = 1;
        EFPAR.first = 1;
        EFPAR.last = 2;
        EFPPBC = Efppbc{};
        POLTMP.fragtyp_mp2 = 0;
        EFPMP2.fragtyp_mp2new = 0;
        INFOA.nat = 0;
        RUNOPT.runtyp = Word8(c.runtyp);
        EFPSIM.print_table = 2;
        size_t seen = printed().size();
        for (const Step& st : c.steps) {
            OPTGRD.nserch = st.nserch;
            FUNCT.e = 0;
            efsp();
            const std::string out = printed().substr(seen);
            seen += out.size();
            const std::string what = std::string(c.runtyp) + " at NSERCH " + std::to_string(st.nserch);
            EXPECT_EQ(out.find("FRAGMENT-FRAGMENT INTERACTION ENERGIES") != std::string::npos, st.header) << what;
            EXPECT_EQ(out.find("CHARGE-CHARGE         = ") != std::string::npos, st.families) << what;
            EXPECT_EQ(out.find("ELECTROSTATIC ENERGY  = ") != std::string::npos, st.terms) << what;
            EXPECT_EQ(out.find("FINAL EFP ENERGY      = ") != std::string::npos, st.final_line) << what;
            EXPECT_EQ(EFPSIM.print_table, st.control_after) << what;
            // (1 - 0.4)(0.5 - 0.2) / 6 hartree, printed or not.
            EXPECT_NEAR(FUNCT.e, 0.6 * 0.3 / 6.0, 1e-14) << what;
        }
    }
    RUNOPT.runtyp = Word8("ENERGY");
    EFPSIM.print_table = 2;
    OPTGRD.nserch = 0;
}

}  // namespace
}  // namespace korvid
