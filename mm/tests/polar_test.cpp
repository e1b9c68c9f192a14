// Atomic multipoles, induced dipoles and the multipole reaction field: components against the
// independent evaluation of polar_reference.py and against OpenMM, gradients against central
// differences of the package's own energies, Hessian rows against differences of the gradient,
// the frame derivatives, invariances and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "input/cardio.h"
#include "mm/mm.h"
#include "mm/text.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";
constexpr int CM = 17, CP = 18, CR = 19, CQ = 14;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void setup(const std::string& fixture, const std::string& keys, const std::string& input = DATA + "fixture.inp") {
    setenv("INPUT", input.c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + slurp(DATA + fixture + ".xyz") + " $END\n $FELKEY\nPARAMETERS " + DATA +
                          "amoeba_wm\n" + keys + " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
}

struct Case {
    std::string name, fixture, keys;
};
std::vector<Case> cases() {
    std::vector<Case> out;
    std::ifstream in(DATA + "polar_cases.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts;
        std::istringstream s(line);
        for (std::string p; std::getline(s, p, '|');) parts.push_back(p);
        Case c;
        std::istringstream head(parts[0]);
        head >> c.name >> c.fixture;
        for (size_t i = 1; i < parts.size(); ++i) c.keys += parts[i] + "\n";
        out.push_back(c);
    }
    return out;
}
const Case& find_case(const std::vector<Case>& all, const std::string& name) {
    for (const Case& c : all)
        if (c.name == name) return c;
    throw std::runtime_error("no case " + name);
}

// name component value(s), the reference's lines and OpenMM's.
std::map<std::string, std::vector<double>> table(const std::string& file) {
    std::map<std::string, std::vector<double>> r;
    std::ifstream in(DATA + file);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string name, comp;
        w >> name >> comp;
        std::vector<double> v;
        for (double x; w >> x;) v.push_back(x);
        r[name + " " + comp] = v;
    }
    return r;
}

std::vector<double> gradient_now(double& e) {
    std::vector<double> g;
    gradient(e, g);
    return g;
}

// Atom a moved onto atom b, or onto the point f of the way from b to c.
void place(int a, int b, int c = 0, double f = 0) {
    for (auto* x : {&ATOMST.x, &ATOMST.y, &ATOMST.z}) (*x)[size_t(a)] = (*x)[size_t(b)] + (c ? f * ((*x)[size_t(c)] - (*x)[size_t(b)]) : 0.0);
}

void output_to_stderr() {
    std::fflush(stdout);
    dup2(2, 1);
}

void rotate_model(const double m[9], const double t[3]) {
    for (int i = 1; i <= ATOMST.n; ++i) {
        const double x = ATOMST.x[size_t(i)], y = ATOMST.y[size_t(i)], z = ATOMST.z[size_t(i)];
        ATOMST.x[size_t(i)] = m[0] * x + m[1] * y + m[2] * z + t[0];
        ATOMST.y[size_t(i)] = m[3] * x + m[4] * y + m[5] * z + t[1];
        ATOMST.z[size_t(i)] = m[6] * x + m[7] * y + m[8] * z + t[2];
    }
}

}  // namespace

// Every case's multipole, polarization and reaction-field energies and the model's dipole equal
// the independent evaluation; the energy and gradient drivers give the analysis's components
// (the gradient driver has no reaction field).
TEST(MmPolar, ComponentsMatchIndependentEvaluation) {
    const auto ref = table("polar_reference.txt");
    const auto all = cases();
    ASSERT_GE(all.size(), 11u);
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        // the reference solves for the mutual dipoles directly
        setup(c.fixture, c.keys + "POLAR-EPS 1e-10\n");
        double e = 0;
        analysis(e);
        ASSERT_TRUE(ref.count(c.name + " mpole"));
        EXPECT_NEAR(ENERGI.e[CM], ref.at(c.name + " mpole")[0], 1e-6);
        EXPECT_NEAR(ENERGI.e[CP], ref.at(c.name + " polar")[0], 1e-6);
        const bool rf = ref.count(c.name + " rxnfld") > 0;
        EXPECT_EQ(POTENT.use[T_RXNFLD], rf);
        if (rf) {
            EXPECT_NEAR(ENERGI.e[CR], ref.at(c.name + " rxnfld")[0], 1e-6);
        }
        const auto& mu = ref.at(c.name + " dipole");
        EXPECT_NEAR(MOMENT.netchg, 0.0, 1e-9);
        EXPECT_NEAR(MOMENT.xdpl, mu[0], 1e-5);
        EXPECT_NEAR(MOMENT.ydpl, mu[1], 1e-5);
        EXPECT_NEAR(MOMENT.zdpl, mu[2], 1e-5);
        // the global multipoles of the Z-then-X and bisector frames
        for (int st = 1; st <= MPOLE.npole && ref.count(c.name + " rpole1"); ++st) {
            const auto& g = ref.at(c.name + " rpole" + std::to_string(MPOLE.ipole[size_t(st)]));
            for (int m = 0; m < 13; ++m) EXPECT_NEAR(MPOLE.rpole[size_t(st)][size_t(m)], g[size_t(m)], 1e-9) << st << " " << m;
        }
        const double em = ENERGI.e[CM], ep = ENERGI.e[CP], er = ENERGI.e[CR];
        EXPECT_GT(ACTION.n[CM], 0);
        EXPECT_EQ(ACTION.n[CP], 2 * ACTION.n[CM]);
        energy();
        EXPECT_NEAR(ENERGI.e[CM], em, 1e-10);
        EXPECT_NEAR(ENERGI.e[CP], ep, 1e-10);
        EXPECT_NEAR(ENERGI.e[CR], er, 1e-10);
        gradient_now(e);
        EXPECT_NEAR(ENERGI.e[CM], em, 1e-10);
        EXPECT_NEAR(ENERGI.e[CP], ep, 1e-10);
        EXPECT_EQ(ENERGI.e[CR], 0.0);
    }
}

// OpenMM's AmoebaMultipoleForce (no cutoff, no damping) on the same global multipoles and
// polarizabilities: the water dimer in direct and mutual polarization. OpenMM couples the induced
// dipoles of one molecule to each other, which the package leaves out with the other bonded
// pairs; the mutual case therefore polarizes the oxygens only.
TEST(MmPolar, WaterDimerMatchesOpenMM) {
    const auto omm = table("openmm_polar.txt");
    const struct {
        const char* name;
        const char* keys;
    } runs[] = {{"direct", "POLAR-DAMP 0.0\nPOLARIZATION DIRECT\n"},
                {"mutual", "POLAR-DAMP 0.0\nPOLAR-EPS 1e-9\nPOLARIZE 2 0.0\n"}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        setup("water2", r.keys);
        energy();
        ASSERT_TRUE(omm.count(std::string(r.name) + " mpole"));
        EXPECT_NEAR(ENERGI.e[CM], omm.at(std::string(r.name) + " mpole")[0], 1e-4);
        EXPECT_NEAR(ENERGI.e[CP], omm.at(std::string(r.name) + " polar")[0], 1e-4);
    }
}

// Gradients (frame torques included) against central differences of the unrounded energies: the
// reference cases, and a 27-water cluster in a periodic box (minimum image with the taper window;
// replica cells with the sites' own images), with inactive atoms, and with atom groups.
TEST(MmPolar, GradientMatchesCentralDifferences) {
    const auto all = cases();
    std::vector<std::pair<std::string, std::string>> runs;
    for (const char* name : {"water_mutual", "water_direct", "water_undamped", "mw_mutual", "mw_direct", "mw_scaled",
                             "mw_with12", "mw_dielec"}) {
        const Case& c = find_case(all, name);
        runs.push_back({c.fixture, c.keys});
    }
    runs.push_back({"methanol_water", "CUTOFF 3.0\n"});
    runs.push_back({"water", "A-AXIS 12.0\nCUTOFF 5.5\n"});
    runs.push_back({"water", "A-AXIS 9.0\nB-AXIS 10.0\nC-AXIS 9.5\nCUTOFF 5.0\nTAPER 3.0\nPOLARIZATION DIRECT\n"});
    runs.push_back({"water", "INACTIVE -1 30 -40 81\nCUTOFF 6.0\n"});
    // Group weights scale the polarization energy but not the fields the dipoles answer to, so
    // that energy is no longer stationary in the dipoles and its gradient is not exact: the
    // multipoles alone here.
    runs.push_back({"methanol_water", "GROUP 1 -1 6\nGROUP 2 -7 9\nGROUP-INTER\nPOLARIZETERM NONE\n"});
    for (const auto& [fixture, keys] : runs) {
        SCOPED_TRACE(fixture + ": " + keys);
        setup(fixture, keys + "POLAR-EPS 1e-11\n");
        double e = 0;
        const auto g = gradient_now(e);
        const double gm = ENERGI.e[CM], gpz = ENERGI.e[CP];
        // Inside a taper window the charge-shift polynomial (coefficients up to 1e5) leaves
        // rounding noise of about 1e-10 kcal/mol in the energy: a longer step there.
        const bool window = keys.find("CUTOFF") != std::string::npos;
        const double step = window ? 2e-4 : 1e-5, tol = window ? 5e-6 : 1e-6;
        energy();
        EXPECT_NEAR(ENERGI.e[CM], gm, 1e-10);
        EXPECT_NEAR(ENERGI.e[CP], gpz, 1e-10);
        for (int comp : {CM, CP}) {
            SCOPED_TRACE(comp);
            static int which;
            which = comp;
            std::vector<double> fd;
            numgrad(+[] {
                energy();
                return ENERGI.e[size_t(which)];
            },
                    fd, step);
            gradient_now(e);
            double big = 0;
            for (int i = 1; i <= ATOMST.n; ++i)
                for (int j = 0; j < 3; ++j) {
                    const double a = DERIV.d[comp][size_t(i)][size_t(j)];
                    big = std::max(big, std::fabs(a));
                    EXPECT_NEAR(a, fd[size_t(3 * (i - 1) + j)], tol) << "atom " << i << " axis " << j;
                }
            if (POTENT.use[size_t(comp - 1)]) {
                EXPECT_GT(big, 0.1);
            } else {
                EXPECT_EQ(big, 0.0);
            }
        }
    }
}

// Charge-only multipoles give the charge-charge energy of the same charges (same exclusions and
// 1-4 scale, with and without a cutoff window).
TEST(MmPolar, ChargeOnlyMultipolesEqualChargeCharge) {
    const struct {
        int t, z, x;
        double q;
    } types[] = {{1, 2, -2, -0.51966}, {2, 1, 2, 0.25983}, {3, 5, 4, 0.04328},
                 {4, 3, 5, 0.056},     {5, 6, 3, -0.44145}, {6, 5, 3, 0.23017}};
    std::string keys = "POLARIZETERM NONE\nCHG-SCALE 1.5\n";
    for (const auto& t : types) {
        std::ostringstream s;
        s << "MULTIPOLE " << t.t << " " << t.z << " " << t.x << " " << t.q << "\n 0 0 0\n 0\n 0 0\n 0 0 0\n";
        s << "CHARGE " << t.t << " " << t.q << "\n";
        keys += s.str();
    }
    for (const char* extra : {"", "CUTOFF 3.0\n"}) {
        SCOPED_TRACE(extra);
        setup("methanol_water", keys + extra);
        ASSERT_TRUE(POTENT.use[T_MPOLE]);
        ASSERT_TRUE(POTENT.use[T_CHARGE]);
        double e = 0;
        analysis(e);
        EXPECT_NEAR(ENERGI.e[CM], ENERGI.e[CQ], 1e-10);
        EXPECT_GT(std::fabs(ENERGI.e[CQ]), 1.0);
        EXPECT_EQ(ACTION.n[CM], ACTION.n[CQ]);
        gradient_now(e);
        for (int i = 1; i <= ATOMST.n; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(DERIV.d[CM][size_t(i)][size_t(j)], DERIV.d[CQ][size_t(i)][size_t(j)], 1e-9);
    }
}

// A rigid rotation or translation of the whole model leaves both energies unchanged.
TEST(MmPolar, RigidMotionLeavesEnergiesUnchanged) {
    const double c = std::cos(0.7), s = std::sin(0.7), c2 = std::cos(-1.3), s2 = std::sin(-1.3);
    // rotation about z by 0.7 then about x by -1.3
    const double rz[9] = {c, -s, 0, s, c, 0, 0, 0, 1}, rx[9] = {1, 0, 0, 0, c2, -s2, 0, s2, c2};
    double m[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            m[3 * i + j] = 0;
            for (int k = 0; k < 3; ++k) m[3 * i + j] += rx[3 * i + k] * rz[3 * k + j];
        }
    const double none[3] = {0, 0, 0}, shift[3] = {3.5, -7.25, 12.0}, ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const char* keys : {"", "POLARIZATION DIRECT\n"}) {
        SCOPED_TRACE(keys);
        setup("methanol_water", std::string(keys) + "POLAR-EPS 1e-12\n");
        energy();
        const double em = ENERGI.e[CM], ep = ENERGI.e[CP];
        rotate_model(m, none);
        energy();
        EXPECT_NEAR(ENERGI.e[CM], em, 1e-8);
        EXPECT_NEAR(ENERGI.e[CP], ep, 1e-8);
        rotate_model(ident, shift);
        energy();
        EXPECT_NEAR(ENERGI.e[CM], em, 1e-8);
        EXPECT_NEAR(ENERGI.e[CP], ep, 1e-8);
    }
}

// The frame matrix is orthonormal and right-handed; its derivatives and those of the global
// multipoles equal differences of the frames; the Z-then-X z axis ignores the x-axis atom, the
// bisector's three atom blocks sum to zero, and both frames share the y axis.
TEST(MmPolar, FramesAndTheirDerivatives) {
    setup("methanol_water", "");
    ASSERT_EQ(MPOLE.npole, 9);
    int seen_bis = 0, seen_zx = 0;
    for (int s = 1; s <= MPOLE.npole; ++s) {
        SCOPED_TRACE(s);
        const std::string type = MPOLE.polaxe[size_t(s)];
        (type == "Bisector" ? seen_bis : seen_zx) += 1;
        double a[9];
        rotmatt(s, a);
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) {
                double d = 0;
                for (int r = 0; r < 3; ++r) d += a[r + 3 * p] * a[r + 3 * q];
                EXPECT_NEAR(d, p == q ? 1.0 : 0.0, 1e-12);
            }
        // column 2 = column 3 x column 1
        EXPECT_NEAR(a[3], a[7] * a[2] - a[8] * a[1], 1e-12);
        EXPECT_NEAR(a[4], a[8] * a[0] - a[6] * a[2], 1e-12);
        EXPECT_NEAR(a[5], a[6] * a[1] - a[7] * a[0], 1e-12);
        double d[81] = {};
        drotmat(s, d);
        rotpole(s, a);
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) drotpole(s, a, d, j, k);
        const int atoms[3] = {MPOLE.ipole[size_t(s)], MPOLE.zaxis[size_t(s)], MPOLE.xaxis[size_t(s)]};
        double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                const double keep = xyz[k][atoms[j]], h = 1e-6;
                double ap[9], am[9];
                std::array<double, 13> pp, pm;
                xyz[k][atoms[j]] = keep + h;
                rotmatt(s, ap);
                rotpole(s, ap);
                pp = MPOLE.rpole[size_t(s)];
                xyz[k][atoms[j]] = keep - h;
                rotmatt(s, am);
                rotpole(s, am);
                pm = MPOLE.rpole[size_t(s)];
                xyz[k][atoms[j]] = keep;
                for (int e = 0; e < 9; ++e) EXPECT_NEAR(d[e + 9 * j + 27 * k], (ap[e] - am[e]) / (2 * h), 1e-7);
                for (int m = 0; m < 13; ++m)
                    EXPECT_NEAR(MPOLE.dpole[size_t(s)][size_t(m + 13 * j + 39 * k)], (pp[size_t(m)] - pm[size_t(m)]) / (2 * h), 1e-7);
            }
        rotpole(s, a);
        for (int k = 0; k < 3; ++k)
            for (int e = 0; e < 9; ++e) {
                if (type == "Z-then-X" && e >= 6) {
                    EXPECT_EQ(d[e + 18 + 27 * k], 0.0);
                }
                if (type == "Bisector") {
                    EXPECT_NEAR(d[e + 27 * k] + d[e + 9 + 27 * k] + d[e + 18 + 27 * k], 0.0, 1e-14);
                }
            }
        // the same three atoms in the other frame give the same y axis
        const std::string other = type == "Bisector" ? "Z-then-X" : "Bisector";
        MPOLE.polaxe[size_t(s)] = other;
        double b[9];
        rotmatt(s, b);
        MPOLE.polaxe[size_t(s)] = type;
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(a[3 + r], b[3 + r], 1e-12);
        const auto& g = MPOLE.rpole[size_t(s)];
        EXPECT_EQ(g[0], MPOLE.pole[size_t(s)][0]);
        EXPECT_NEAR(g[5], g[7], 1e-15);
        EXPECT_NEAR(g[6], g[10], 1e-15);
        EXPECT_NEAR(g[9], g[11], 1e-15);
    }
    EXPECT_EQ(seen_bis, 1);  // the water oxygen
    EXPECT_EQ(seen_zx, 8);
    // An unknown frame word leaves d alone and keeps the passed x and z columns.
    MPOLE.polaxe[1] = "None    ";
    double a[9] = {1, 0, 0, 9, 9, 9, 0, 0, 1}, d[81];
    std::fill(d, d + 81, 7.0);
    rotmatt(1, a);
    drotmat(1, d);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[8], 1.0);
    EXPECT_EQ(a[4], 1.0);
    EXPECT_EQ(d[40], 7.0);
}

// The Hessian rows of the multipole term (forward differences inside) agree with central
// differences of the analytic gradient.
TEST(MmPolar, HessianRowsMatchDifferencesOfTheGradient) {
    setup("methanol_water", "POLARIZETERM NONE\n");
    ASSERT_FALSE(POTENT.use[T_POLAR]);
    const int n = ATOMST.n;
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    for (int t = 1; t <= n; ++t) {
        for (auto& r : HESSN.h)
            for (auto& v : r) v = {0, 0, 0};
        empole2(t);
        for (int c = 0; c < 3; ++c) {
            const double keep = xyz[c][t], h = 1e-5;
            double e = 0;
            xyz[c][t] = keep + h;
            gradient_now(e);
            std::vector<std::array<double, 3>> gp(DERIV.d[CM].begin(), DERIV.d[CM].begin() + n + 1);
            xyz[c][t] = keep - h;
            gradient_now(e);
            xyz[c][t] = keep;
            for (int k = 1; k <= n; ++k)
                for (int c2 = 0; c2 < 3; ++c2) {
                    const double fd = (gp[size_t(k)][size_t(c2)] - DERIV.d[CM][size_t(k)][size_t(c2)]) / (2 * h);
                    EXPECT_NEAR(HESSN.h[size_t(c)][size_t(k)][size_t(c2)], fd, 1e-4 * std::max(1.0, std::fabs(fd)))
                        << "row " << t << "," << c << " column " << k << "," << c2;
                }
        }
    }
}

// The sparse Hessian of the model carries the multipole rows: with the multipole term alone its
// diagonal is that of empole2's rows.
TEST(MmPolar, SparseHessianHoldsTheMultipoleRows) {
    setup("methanol_water", "MPOLETERM ONLY\n");
    ASSERT_TRUE(POTENT.use[T_MPOLE]);
    ASSERT_FALSE(POTENT.use[T_BOND]);
    SparseHessian hs;
    hessian(hs);
    double big = 0;
    for (int t = 1; t <= ATOMST.n; ++t) {
        for (auto& r : HESSN.h)
            for (auto& v : r) v = {0, 0, 0};
        empole2(t);
        for (int c = 0; c < 3; ++c) {
            const double d = HESSN.h[size_t(c)][size_t(t)][size_t(c)];
            big = std::max(big, std::fabs(d));
            EXPECT_NEAR(hs.hdiag[size_t(3 * (t - 1) + c)], d, 1e-9 * std::max(1.0, std::fabs(d)));
        }
    }
    EXPECT_GT(big, 1.0);
}

// A tighter POLAR-EPS moves the mutual energy by less than the default criterion allows: the
// dipoles of the default stop are within about 1e-6 debye of the converged ones, and the energy
// is stationary in them.
TEST(MmPolar, TighterCriterionChangesTheMutualEnergyLittle) {
    setup("methanol_water", "");
    energy();
    const double e0 = ENERGI.e[CP];
    setup("methanol_water", "POLAR-EPS 1e-12\n");
    energy();
    // f x (criterion / 4.8033324) x sqrt(sites) x a field of about 0.05 e/A^2: about 1e-5 kcal/mol
    EXPECT_NEAR(ENERGI.e[CP], e0, 1e-5);
    EXPECT_NE(ENERGI.e[CP], e0);
    // a criterion of 1 or more lets the direct dipoles stand
    setup("methanol_water", "POLAR-EPS 1.0\n");
    energy();
    const double eloose = ENERGI.e[CP];
    setup("methanol_water", "POLARIZATION DIRECT\n");
    energy();
    EXPECT_NEAR(eloose, ENERGI.e[CP], 1e-12);
}

// The reaction field of a cavity of 1e6 Angstrom is negligible; the analysis prints the
// "Reaction Field" line with the multipole and polarization lines.
TEST(MmPolar, ReactionFieldAndTheReport) {
    setup("methanol_water", "RXNFIELDTERM\nREACTIONFIELD 1000000.0 80.0 3\n");
    double e = 0;
    analysis(e);
    EXPECT_LT(std::fabs(ENERGI.e[CR]), 1e-6);
    EXPECT_EQ(ACTION.n[CR], 45);  // 9 sites with each other and themselves
    setup("methanol_water", "RXNFIELDTERM\nREACTIONFIELD 6.0 80.0 1\n");
    testing::internal::CaptureStdout();
    analyze();
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* line : {" Atomic Multipoles", " Polarization", " Reaction Field"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_NE(out.find("-0.2329            45"), std::string::npos) << out;
}

// The stops: frame atoms on one point or on one line, two sites on one point, the mutual
// iteration that diverges (with its error file), and a full multipole table.
TEST(MmPolarDeathTest, FaultsStopWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            output_to_stderr();
            setup("water2", "");
            place(2, 1);
            energy();
        },
        testing::ExitedWithCode(143), "ROTMAT  --  Undefined Local Frame at Atom");
    EXPECT_EXIT(
        {
            output_to_stderr();
            setup("water2", "");
            place(3, 1, 2, 0.5);  // the second hydrogen on the line through the oxygen and the first
            energy();
        },
        testing::ExitedWithCode(143), "Undefined Local Frame at Atom     1;");
    EXPECT_EXIT(
        {
            output_to_stderr();
            setup("water2", "");
            place(4, 2);
            energy();
        },
        testing::ExitedWithCode(143), "EMPOLE  --  Multipole Sites at Atoms     2 and     4 Coincide");
    const std::string dir = testing::TempDir() + "polar_induce";
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir + "/.err");
    EXPECT_EXIT(
        {
            output_to_stderr();
            setup("water2", "POLARIZE 1 40.0\nPOLAR-DAMP 0.0\n");
            // the error file takes the run's base name, here none, in the working directory
            if (chdir(dir.c_str()) != 0) std::abort();
            energy();
        },
        testing::ExitedWithCode(143), "INDUCE  --  Warning, Induced Dipoles not Converged.*Unable to Continue");
    EXPECT_TRUE(std::filesystem::exists(dir + "/.err"));
    std::string many;
    for (int t = 1; t <= 501; ++t) many += "MULTIPOLE 1 2 " + std::to_string(t + 10) + " 0.1\n 0 0 0\n 0\n 0 0\n 0 0 0\n";
    EXPECT_EXIT(
        {
            output_to_stderr();
            setup("water2", many);
        },
        testing::ExitedWithCode(143), "KMPOLE  --  Too many Atomic Multipole Parameters");
}
