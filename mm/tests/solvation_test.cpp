// Implicit solvation: the accessible surface against closed forms, the SASA, E-M and GBSA
// energies, per-atom shares and Born radii against the independent evaluation of
// solv_reference.py, gradients against central differences of the package's own energies, the
// generalized-Born Hessian rows against differences of its gradient, the Born-radius interval,
// and the error functions against the C library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "input/cardio.h"
#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/text.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";
constexpr double PI = 3.141592653589793;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void setup(const std::string& name, const std::string& keys, const std::string& prm = "alkanol_nb") {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + slurp(DATA + name + ".xyz") + " $END\n $FELKEY\n" + "PARAMETERS " + prm +
                          "\n" + keys + " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
    reset_born();
}

void output_to_stderr() {
    std::fflush(stdout);
    dup2(2, 1);
}

// Bare spheres for the surface routines: centres and all atoms active.
void spheres(const std::vector<std::array<double, 3>>& c) {
    ATOMST.n = int(c.size());
    for (size_t i = 0; i < c.size(); ++i) {
        ATOMST.x[i + 1] = c[i][0], ATOMST.y[i + 1] = c[i][1], ATOMST.z[i + 1] = c[i][2];
        USAGE.use[i + 1] = true;
    }
}

struct Areas {
    double total = 0;
    std::vector<double> a;
    std::vector<std::array<double, 3>> d;
};
Areas areas(const std::vector<double>& r, const std::vector<double>& w, double probe) {
    Areas s;
    surface(s.total, s.a, s.d, r, w, probe);
    return s;
}

std::map<std::string, double> reference() {
    std::map<std::string, double> r;
    std::ifstream in(DATA + "solv_reference.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string name, what, idx;
        double v = 0;
        w >> name >> what;
        if (what == "total") {
            w >> v;
            r[name + " total"] = v;
        } else {
            w >> idx >> v;
            r[name + " " + what + " " + idx] = v;
        }
    }
    return r;
}

struct Case {
    const char* name;
    const char* structure;
    const char* keys;
};
const Case CASES[] = {
    {"ethanol_em", "ethanol", "SOLVATE\nINACTIVE 1 4 5 6\n"},
    {"ethanol_sasa", "ethanol", "SOLVATE SASA\nINACTIVE 1 4 5 6\n"},
    {"ethanol_gbsa", "ethanol", "SOLVATE GBSA\nINACTIVE 1 4 5 6\n"},
    {"ethanol_gbsa_pair", "ethanol", "SOLVATE GBSA 0\nINACTIVE 1 4 5 6\n"},
    {"butane_em", "butane", "SOLVATE E-M\nINACTIVE 1 5 6 7\n"},
    {"butane_sasa", "butane", "SOLVATE SASA\nINACTIVE 1 5 6 7\n"},
    {"butane_gbsa", "butane", "SOLVATE GBSA\nINACTIVE 1 5 6 7\n"},
    {"butane_gbsa_pair", "butane", "SOLVATE GBSA 0\nINACTIVE 1 5 6 7\n"},
    {"ethanol_gbsa_all", "ethanol", "SOLVATE GBSA\n"},
    {"ethanol_gbsa_imomm", "ethanol", "SOLVATE GBSA\nINACTIVE 1 2 4 5 6\n"},
};

double* coord(int i, int j) {
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    return &xyz[j][i];
}

}  // namespace

// Closed forms: an isolated sphere, two spheres apart, two overlapping spheres (caps), a sphere
// inside another, radius 0, a neighbour straight above.
TEST(MmSurface, ClosedForms) {
    const double r = 1.7, p = 1.4, R = r + p;
    spheres({{0.3, -0.2, 0.5}});
    Areas s = areas({0, r}, {0, 0.25}, p);
    EXPECT_NEAR(s.a[1], 4 * PI * R * R * 0.25, 1e-10);
    EXPECT_NEAR(s.total, s.a[1], 1e-14);
    for (double v : s.d[1]) EXPECT_EQ(v, 0.0);

    // Two spheres farther apart than their radii plus two probes: the sum.
    spheres({{0, 0, 0}, {3.0, 4.0, 5.0}});  // 7.07 apart, beyond 3.1 + 2.6
    s = areas({0, r, 1.2}, {0, 1, 1}, p);
    EXPECT_NEAR(s.total, 4 * PI * (R * R + (1.2 + p) * (1.2 + p)), 1e-10);

    // Overlapping: each keeps 2 pi R^2 (1 + g); the derivatives are opposite along the line.
    const double R2 = 1.5 + p, D = 4.1;
    for (const auto& dir : std::vector<std::array<double, 3>>{{1, 0, 0}, {0.6, 0.0, 0.8}, {0, 0, 1}, {0.36, 0.48, 0.8}}) {
        SCOPED_TRACE(dir[2]);
        spheres({{0.1, 0.2, 0.3}, {0.1 + D * dir[0], 0.2 + D * dir[1], 0.3 + D * dir[2]}});
        s = areas({0, r, 1.5}, {0, 0.5, 2.0}, p);
        const double g1 = (D * D + R * R - R2 * R2) / (2 * R * D), g2 = (D * D + R2 * R2 - R * R) / (2 * R2 * D);
        // A neighbour straight above is moved 0.01 Angstrom aside, which the cap then sees.
        const double tol = dir[2] == 1 ? 1e-3 : 1e-10;
        EXPECT_NEAR(s.a[1], 2 * PI * R * R * (1 + g1) * 0.5, tol);
        EXPECT_NEAR(s.a[2], 2 * PI * R2 * R2 * (1 + g2) * 2.0, tol);
        // d/dD of both caps, along the line from atom 1 to atom 2.
        const double dA = 0.5 * 2 * PI * R * R * (D * D - R * R + R2 * R2) / (2 * R * D * D) +
                          2.0 * 2 * PI * R2 * R2 * (D * D - R2 * R2 + R * R) / (2 * R2 * D * D);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(s.d[1][size_t(c)] + s.d[2][size_t(c)], 0.0, 1e-10);
            if (dir[2] != 1) EXPECT_NEAR(s.d[2][size_t(c)], dA * dir[size_t(c)], 1e-9);
        }
    }
    // A sphere inside another: area 0, no derivatives (finite), the outer one whole.
    spheres({{0, 0, 0}, {0.3, 0, 0}});
    s = areas({0, 2.0, 0.5}, {0, 1, 1}, p);
    EXPECT_EQ(s.a[2], 0.0);
    EXPECT_NEAR(s.a[1], 4 * PI * 3.4 * 3.4, 1e-10);
    for (int i = 1; i <= 2; ++i)
        for (double v : s.d[size_t(i)]) EXPECT_EQ(v, 0.0);
    // Radius 0: no area in either routine and no part as a neighbour.
    s = areas({0, 2.0, 0.0}, {0, 1, 1}, p);
    EXPECT_EQ(s.a[2], 0.0);
    double a = -1;
    surfatom(2, a, {0, 2.0, 0.0});
    EXPECT_EQ(a, 0.0);
    surfatom(1, a, {0, 2.0, 0.0});
    EXPECT_NEAR(a, 4 * PI * 4.0, 1e-10);
}

// Many overlapping spheres (a buried centre among them): the derivatives equal central
// differences of the total for every atom, inactive ones included (they keep their area, and the
// QM/MM coupling takes the forces on them); atoms far from every active atom get no area.
TEST(MmSurface, ClusterDerivativesMatchDifferences) {
    std::vector<std::array<double, 3>> c;
    for (int k = 0; k < 12; ++k) {
        const double t = 0.7 * k, zz = 0.35 * k - 2.0;
        c.push_back({1.6 * std::cos(t), 1.6 * std::sin(t), zz});
    }
    c.push_back({0.05, 0.02, 0.0});
    c.push_back({40, 40, 40});  // far away, inactive
    spheres(c);
    const int n = ATOMST.n;
    USAGE.use[3] = false, USAGE.use[size_t(n)] = false;
    std::vector<double> r(size_t(n + 1), 1.5), w(size_t(n + 1), 0.0);
    r[13] = 0.4;
    for (int i = 1; i <= n; ++i) w[size_t(i)] = 0.01 * i - 0.05;
    Areas s = areas(r, w, 1.4);
    EXPECT_EQ(s.a[13], 0.0);  // buried
    EXPECT_EQ(s.a[size_t(n)], 0.0);
    EXPECT_NE(s.a[3], 0.0);
    EXPECT_NE(s.d[3][0], 0.0);
    const double h = 1e-5;
    for (int i = 1; i < n; ++i) {
        for (int j = 0; j < 3; ++j) {
            double* x = coord(i, j);
            const double x0 = *x;
            *x = x0 + h;
            const double ep = areas(r, w, 1.4).total;
            *x = x0 - h;
            const double em = areas(r, w, 1.4).total;
            *x = x0;
            EXPECT_NEAR(s.d[size_t(i)][size_t(j)], (ep - em) / (2 * h), 1e-6) << "atom " << i << " coord " << j;
        }
    }
}

// The SASA, E-M and GBSA energies, per-atom shares and Born radii of ethanol and n-butane with
// their QM methyl inactive equal the independent evaluation; the energy, gradient and analysis
// forms give the same energy.
TEST(MmSolvation, ComponentsMatchIndependentEvaluation) {
    const auto ref = reference();
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        setup(c.structure, c.keys);
        ASSERT_TRUE(POTENT.use[T_SOLV]);
        const bool gb = std::string(c.keys).find("GBSA") != std::string::npos;
        EXPECT_EQ(POTENT.use[T_BORN], gb);
        double e = 0;
        analysis(e);
        const std::string key = std::string(c.name) + " ";
        ASSERT_TRUE(ref.count(key + "total"));
        // The quadrature's error is a few 1e-6 square Angstrom times weights below 1.
        EXPECT_NEAR(ENERGI.e[C_SOLV], ref.at(key + "total"), 2e-5);
        for (int i = 1; i <= ATOMST.n; ++i) {
            EXPECT_NEAR(ANALYZ.a[C_SOLV][size_t(i)], ref.at(key + "atom " + std::to_string(i)), 1e-5) << i;
            if (gb) EXPECT_NEAR(SOLUTE.rborn[size_t(i)], ref.at(key + "born " + std::to_string(i)), 1e-6) << i;
        }
        const double ea = ENERGI.e[C_SOLV];
        energy();
        EXPECT_NEAR(ENERGI.e[C_SOLV], ea, 1e-10);
        std::vector<double> g;
        gradient(e, g);
        EXPECT_NEAR(ENERGI.e[C_SOLV], ea, 1e-10);
    }
}

// The gradient of the whole solvation term equals central differences of the package's own
// energies for every atom, active or not, also with a charge cutoff whose taper window holds
// pairs: with the Born radii held (interval 0: they are constants of the energy) and with the
// radii computed at every structure (interval 1: their change with the coordinates, by surface
// integration or pairwise descreening, enters the gradient).
TEST(MmSolvation, GradientMatchesCentralDifferences) {
    std::vector<Case> runs(std::begin(CASES), std::end(CASES));
    runs.push_back({"butane_gbsa_taper", "butane", "SOLVATE GBSA\nCUTOFF 3.5\nTAPER 2.0\nINACTIVE 1 5 6 7\n"});
    for (const int interval : {0, 1})
    for (const Case& c : runs) {
        SCOPED_TRACE(std::string(c.name) + (interval ? " radii computed" : " radii held"));
        setup(c.structure, c.keys);
        double e = 0;
        std::vector<double> g;
        gradient(e, g);  // fresh Born radii
        SOLUTE.reborn = interval;
        gradient(e, g);
        const auto de = DERIV.d[C_SOLV];
        const double h = 1e-5;
        // The area of a growing Born shell has kinks where the shell meets a circle of
        // intersection tangentially (its derivative rises like a square root on one side):
        // differences across 2e-5 Angstrom then miss the slope by a few 1e-6.
        const double tol = interval ? 1e-5 : 1e-6;
        for (int i = 1; i <= ATOMST.n; ++i) {
            for (int j = 0; j < 3; ++j) {
                double* x = coord(i, j);
                const double x0 = *x;
                *x = x0 + h;
                energy();
                const double ep = ENERGI.e[C_SOLV];
                *x = x0 - h;
                energy();
                const double em = ENERGI.e[C_SOLV];
                *x = x0;
                EXPECT_NEAR(de[size_t(i)][size_t(j)], (ep - em) / (2 * h), tol) << "atom " << i << " coord " << j;
            }
        }
    }
}

// The generalized-Born Hessian rows of every atom equal central differences of the
// generalized-Born gradient (all partners, active or not), with and without a taper window.
// Under the isobaric switch the generalized-Born pairs give the diagonal virial: the derivative
// of the energy (Born radii held) under a stretch of all coordinates along one axis; the gradient
// driver clears it first, and without the switch it is left alone.
TEST(MmSolvation, GeneralizedBornVirial) {
    for (const char* name : {"ethanol_gbsa", "butane_gbsa_pair"}) {
        SCOPED_TRACE(name);
        const Case* c = nullptr;
        for (const Case& k : CASES)
            if (std::string(k.name) == name) c = &k;
        ASSERT_NE(c, nullptr);
        setup(c->structure, c->keys);
        double e = 0;
        std::vector<double> g;
        gradient(e, g);  // fresh Born radii
        SOLUTE.reborn = 0;
        MMVIRIAL.vir = {7, 7, 7};
        gradient(e, g);
        EXPECT_EQ(MMVIRIAL.vir[0], 7.0);
        BATH.isobaric = true;
        gradient(e, g);
        BATH.isobaric = false;
        const auto vir = MMVIRIAL.vir;
        const double h = 1e-5;
        for (int j = 0; j < 3; ++j) {
            double ee[2];
            for (int s = 0; s < 2; ++s) {
                const double f = s == 0 ? 1 + h : 1 - h;
                for (int i = 1; i <= ATOMST.n; ++i) *coord(i, j) *= f;
                egbsa(ee[s]);
                for (int i = 1; i <= ATOMST.n; ++i) *coord(i, j) /= f;
            }
            const double fd = (ee[0] - ee[1]) / (2 * h);
            EXPECT_NEAR(vir[size_t(j)], fd, 1e-6 * std::max(1.0, std::fabs(fd))) << j;
            EXPECT_GT(std::fabs(vir[size_t(j)]), 1e-3) << j;
        }
    }
}

TEST(MmSolvation, HessianRowsMatchDifferencesOfTheGradient) {
    for (const char* keys : {"SOLVATE GBSA\nINACTIVE 1 5 6 7\n", "SOLVATE GBSA\nCUTOFF 3.5\nTAPER 2.0\n"}) {
        SCOPED_TRACE(keys);
        setup("butane", keys);
        for (int i = 1; i <= ATOMST.n; ++i) USAGE.use[size_t(i)] = true;  // differences see every pair
        born();
        SOLUTE.reborn = 0;
        const int n = ATOMST.n;
        const double h = 1e-5;
        for (int i = 1; i <= n; ++i) {
            for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
            esolv2(i);
            for (int r = 0; r < 3; ++r) {
                double* x = coord(i, r);
                const double x0 = *x;
                std::vector<std::array<double, 3>> gp, gm;
                double e = 0;
                *x = x0 + h;
                egbsa1(e, gp);
                *x = x0 - h;
                egbsa1(e, gm);
                *x = x0;
                for (int k = 1; k <= n; ++k)
                    for (int cc = 0; cc < 3; ++cc)
                        EXPECT_NEAR(HESSN.h[size_t(r)][size_t(k)][size_t(cc)],
                                    (gp[size_t(k)][size_t(cc)] - gm[size_t(k)][size_t(cc)]) / (2 * h), 1e-5)
                            << "row " << i << "," << r << " atom " << k << "," << cc;
            }
        }
    }
}

// Identities of the Born term: one charged atom alone gets (f q^2 (1/R - 1/gm)) / 2 and no
// gradient; a surface-only model adds no Hessian rows; the sum of the per-atom shares is the
// energy and the report shows the line.
TEST(MmSolvation, SingleChargeAndSurfaceOnlyModels) {
    setup("ethanol", "SOLVATE GBSA\nINACTIVE 1 2 3 4 5 6 7 8\n");
    // Only the hydroxyl hydrogen's charge stays; all others are removed from the sites.
    int keep = 0;
    for (int s = 1; s <= CHARGE.nion; ++s)
        if (CHARGE.iion[size_t(s)] == 9) keep = s;
    ASSERT_GT(keep, 0);
    const double q = CHARGE.pchg[size_t(keep)];
    CHARGE.pchg[1] = q, CHARGE.iion[1] = 9, CHARGE.nion = 1;
    born();
    double e = 0;
    std::vector<std::array<double, 3>> de;
    egbsa1(e, de);
    const double R = SOLUTE.rborn[9], rm = (1e8 + 0.65e8) / 2;
    const double gm = std::sqrt(rm * rm + R * R * std::exp(-rm * rm / (4 * R * R)));
    EXPECT_NEAR(e, -332.05382 * (1 - 1 / 78.3) * q * q * (1 / R - 1 / gm) / 2, 1e-12);
    for (int i = 1; i <= ATOMST.n; ++i)
        for (double v : de[size_t(i)]) EXPECT_EQ(v, 0.0);

    setup("ethanol", "SOLVATE SASA\n");
    EXPECT_FALSE(POTENT.use[T_BORN]);
    for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
    for (int i = 1; i <= ATOMST.n; ++i) esolv2(i);
    for (const auto& row : HESSN.h)
        for (int k = 1; k <= ATOMST.n; ++k)
            for (double v : row[size_t(k)]) EXPECT_EQ(v, 0.0);

    setup("butane", "SOLVATE GBSA\nINACTIVE 1 5 6 7\n");
    testing::internal::CaptureStdout();
    analyze();
    const std::string out = testing::internal::GetCapturedStdout();
    double sum = 0;
    for (int i = 1; i <= ATOMST.n; ++i) sum += ANALYZ.a[C_SOLV][size_t(i)];
    EXPECT_NEAR(sum, ENERGI.e[C_SOLV], 1e-10);
    char line[80];
    std::snprintf(line, sizeof line, " Macroscopic Solvation%25.4f%14d", ENERGI.e[C_SOLV], ACTION.n[C_SOLV]);
    EXPECT_NE(out.find(line), std::string::npos) << out;
}

// The keyword: the last SOLVATE line picks the parameters, the Born switch stays on once GBSA
// was named; a GBSA number sets the atom-count threshold; without SOLVATE the term is off.
TEST(MmSolvation, KeywordSelectsTheModel) {
    setup("ethanol", "SOLVATE GBSA 5000\nSOLVATE SASA\n");
    EXPECT_TRUE(POTENT.use[T_SOLV]);
    EXPECT_TRUE(POTENT.use[T_BORN]);
    EXPECT_EQ(SOLUTE.bornmax, 5000);
    EXPECT_DOUBLE_EQ(SOLUTE.rsolv[3], 1.4);    // hydroxyl oxygen, SASA
    EXPECT_DOUBLE_EQ(SOLUTE.asolv[3], -0.172);  // two bonds
    EXPECT_DOUBLE_EQ(SOLUTE.rsolv[1], 2.0);
    EXPECT_EQ(SOLUTE.nsolv, 3);  // hydrogens have no SASA rule
    setup("ethanol", "SOLVATE GBSA x\n");
    EXPECT_EQ(SOLUTE.bornmax, 300);
    EXPECT_DOUBLE_EQ(SOLUTE.rsolv[9], 1.15);  // hydrogen on oxygen
    EXPECT_DOUBLE_EQ(SOLUTE.rsolv[4], 1.21);
    EXPECT_DOUBLE_EQ(SOLUTE.rsolv[3], 1.535);
    EXPECT_EQ(SOLUTE.nsolv, 9);
    setup("ethanol", "SOLVATE SOMETHING\n");
    EXPECT_FALSE(POTENT.use[T_BORN]);
    EXPECT_DOUBLE_EQ(SOLUTE.asolv[3], -0.113);  // E-M
    setup("ethanol", "");
    EXPECT_FALSE(POTENT.use[T_SOLV]);
    EXPECT_FALSE(POTENT.use[T_BORN]);
}

// The Born radii follow the recompute interval: 0 never, 3 on every third call.
TEST(MmSolvation, BornRadiiFollowTheInterval) {
    setup("ethanol", "SOLVATE GBSA\n");
    born();
    const double r0 = SOLUTE.rborn[3];
    auto moved = [] { ATOMST.x[9] += 0.2; };
    SOLUTE.reborn = 0;
    moved();
    for (int k = 0; k < 4; ++k) born();
    EXPECT_EQ(SOLUTE.rborn[3], r0);
    reset_born();
    SOLUTE.reborn = 3;
    born();
    born();
    EXPECT_EQ(SOLUTE.rborn[3], r0);
    born();
    const double r1 = SOLUTE.rborn[3];
    EXPECT_NE(r1, r0);
    moved();
    born();
    born();
    EXPECT_EQ(SOLUTE.rborn[3], r1);
    born();
    EXPECT_NE(SOLUTE.rborn[3], r1);
}

// erf and erfc equal the C library over a table of arguments across the three ranges and their
// joins; erfinv inverts the C library's erf.
TEST(MmErrorFunctions, MatchTheCLibrary) {
    std::vector<double> xs = {0.0, 1e-17, 1e-10, 0.1, 0.3, 0.46875, 0.46876, 0.5, 1.0, 2.5, 3.99999, 4.0, 4.00001,
                              5.0, 8.0, 12.0, 26.0, 26.543, 30.0};
    for (double x0 : xs)
        for (double x : {x0, -x0}) {
            SCOPED_TRACE(x);
            EXPECT_NEAR(erf_(x), std::erf(x), 1e-14);
            EXPECT_NEAR(erfc_(x), std::erfc(x), 1e-14 * std::max(1.0, std::erfc(x)));
            if (std::fabs(x) < 26) EXPECT_NEAR(erfc_(x), std::erfc(x), 1e-13 * std::erfc(x));
        }
    EXPECT_EQ(erfc_(26.543), 0.0);
    EXPECT_EQ(erf_(26.543), 1.0);
    EXPECT_EQ(erf_(-30.0), -1.0);
    for (double x : {-0.999999, -0.9, -0.7000001, -0.7, -0.3, 0.0, 1e-8, 0.2, 0.7, 0.7000001, 0.95, 0.999999}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(std::erf(erfinv(x)), x, 1e-14);
    }
}

// The Maxwell-Boltzmann speed from three uniform deviates (replayed from the seeded generator and
// inverted by bisection on the C library's erf), and the moments of many draws: <v^2> = 3kT/m
// and <v> = sqrt(8kT/(pi m)).
TEST(MmErrorFunctions, MaxwellSpeeds) {
    set_keys({"RANDOMSEED 4711"});
    random_reset();
    double u[3];
    for (double& x : u) x = korvid::random();
    random_reset();
    const double v = maxwell(12.0, 300.0);
    auto inverse = [](double x) {
        double lo = 0, hi = 10;
        for (int k = 0; k < 200; ++k) {
            const double mid = 0.5 * (lo + hi);
            (std::erf(mid) < x ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    };
    double s = 0;
    for (double x : u) s += inverse(x) * inverse(x);
    EXPECT_NEAR(v, std::sqrt(1.6628687e24 * 300.0 / 12.0 * s), 1e-12 * v);

    const double kt_m = 8.3144626e23 * 298.15 / 16.0;  // kT/m in Angstrom^2/s^2
    double v1 = 0, v2 = 0;
    const int n = 40000;
    for (int k = 0; k < n; ++k) {
        const double w = maxwell(16.0, 298.15);
        v1 += w, v2 += w * w;
    }
    EXPECT_NEAR(v2 / n, 3 * kt_m, 0.02 * 3 * kt_m);
    EXPECT_NEAR(v1 / n, std::sqrt(8 * kt_m / PI), 0.01 * std::sqrt(8 * kt_m / PI));
    KEYS = Keys{};
}

// The normal fraction: mean + g width while three widths fit on that side of the mean, else
// three narrowed widths reach 0 or 1; limited to [0, 1] (the deviates g replayed from the seeded
// generator).
TEST(MmErrorFunctions, NormalFractions) {
    struct Case {
        double mean, width, below, above;  // the width used for g < 0 and g >= 0
    };
    const Case cases[] = {{0.5, 0.1, 0.1, 0.1}, {0.1, 0.1, 0.1 / 3, 0.1}, {0.95, 0.1, 0.1, 0.05 / 3}, {0.5, 0.2, 0.5 / 3, 0.5 / 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mean * 100 + c.width);
        set_keys({"RANDOMSEED 97531"});
        random_reset();
        std::vector<double> g(20000);
        for (double& x : g) x = normal();
        random_reset();
        int clipped = 0;
        for (double x : g) {
            const double f = fracdist(c.mean, c.width);
            const double raw = c.mean + x * (x < 0 ? c.below : c.above);
            EXPECT_NEAR(f, std::clamp(raw, 0.0, 1.0), 1e-15);
            EXPECT_GE(f, 0.0);
            EXPECT_LE(f, 1.0);
            if (raw < 0 || raw > 1) ++clipped;
        }
        // A narrowed side reaches its bound at three deviations, so a few draws are limited;
        // with the full width on both sides none is.
        if (c.below != c.width || c.above != c.width) EXPECT_GT(clipped, 0);
        else EXPECT_EQ(clipped, 0);
    }
    KEYS = Keys{};
}

TEST(MmErrorFunctionsDeathTest, InverseOutsideTheRangeStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (double x : {1.0, -1.0, 1.5})
        EXPECT_EXIT(
            {
                output_to_stderr();
                erfinv(x);
            },
            testing::ExitedWithCode(143), "ERFINV  --  Illegal Argument to Inverse Error Function");
}

// More than 300 neighbours stops the surface with its message.
namespace {
void crowded_surface() {
    output_to_stderr();
    std::vector<std::array<double, 3>> c = {{0, 0, 0}};
    for (int k = 0; k < 301; ++k) {
        const double t = 2.39996 * k, zz = 1 - 2 * (k + 0.5) / 301;
        const double s = std::sqrt(1 - zz * zz);
        c.push_back({3.5 * s * std::cos(t), 3.5 * s * std::sin(t), 3.5 * zz});
    }
    spheres(c);
    std::vector<double> r(c.size() + 1, 0.3), w(c.size() + 1, 1.0);
    r[1] = 2.0;
    Areas s = areas(r, w, 1.4);
    std::printf("%g\n", s.total);
}
}  // namespace

TEST(MmSurfaceDeathTest, TooManyNeighbours) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(crowded_surface(), testing::ExitedWithCode(143), "SURFACE  --  Increase the Value of MAXARC");
}

namespace {

// The plain (unshifted) charge sum with the model's exclusions, screened by erf(r / (2 sqrt(t D)))
// when t is not 0, and the sum of the pair factors; the torsion sum with each Fourier term
// damped by exp(-n^2 t D).
struct Plain {
    double charge = 0, fsum = 0, torsion = 0;
};
Plain plain_sums(double t) {
    Plain p;
    const double f = 332.05382 / ELECTR.dielec;
    for (int i = 1; i < CHARGE.nion; ++i)
        for (int k = i + 1; k <= CHARGE.nion; ++k) {
            const int a = CHARGE.iion[size_t(i)], b = CHARGE.iion[size_t(k)];
            if (!USAGE.use[size_t(a)] && !USAGE.use[size_t(b)]) continue;
            bool excluded = false, one4 = false;
            for (int j = 1; j <= COUPLE.n12[size_t(a)]; ++j) excluded |= COUPLE.i12[size_t(a)][size_t(j)] == b;
            for (int j : COUPLE.i13[size_t(a)]) excluded |= j == b;
            for (int j : COUPLE.i14[size_t(a)]) one4 |= j == b;
            if (excluded) continue;
            double fik = f * CHARGE.pchg[size_t(i)] * CHARGE.pchg[size_t(k)];
            if (one4) fik /= ELECTR.c14scale;
            const double r = std::sqrt(std::pow(ATOMST.x[size_t(a)] - ATOMST.x[size_t(b)], 2) +
                                       std::pow(ATOMST.y[size_t(a)] - ATOMST.y[size_t(b)], 2) +
                                       std::pow(ATOMST.z[size_t(a)] - ATOMST.z[size_t(b)], 2));
            p.charge += t == 0 ? fik / r : fik * std::erf(r / (2 * std::sqrt(t * WARP.diffc))) / r;
            p.fsum += fik;
        }
    for (int i = 1; i <= TORST.ntors; ++i) {
        const auto at = TORST.itors[size_t(i)];
        const double phi = dihedral(at[0], at[1], at[2], at[3]) / 57.29577951308232;
        for (int n = 1; n <= 6; ++n) {
            const Fourier& q = TORST.t[size_t(i)][size_t(n)];
            p.torsion += q.v * std::exp(-n * n * t * WARP.difftors) * (1 + std::cos(n * phi) * q.c + std::sin(n * phi) * q.s);
        }
    }
    return p;
}

}  // namespace

// The smoothing keywords: a force field named SMOOTH switches smoothing on and DEFORM gives the
// deformation; DIFFUSE-... lines set their coefficients, an unreadable value leaves the default.
TEST(MmSmoothing, KeywordsFillTheSettings) {
    setup("butane", "DEFORM 0.3\nDIFFUSE-TORSION 0.01\nDIFFUSE-CHARGE x\nDIFFUSE-VDW 0.5\n", "alkanol_smooth");
    EXPECT_TRUE(WARP.use_smooth);
    EXPECT_DOUBLE_EQ(WARP.deform, 0.3);
    EXPECT_DOUBLE_EQ(WARP.difftors, 0.01);
    EXPECT_DOUBLE_EQ(WARP.diffc, 1.0);
    EXPECT_DOUBLE_EQ(WARP.diffvdw, 0.5);
    EXPECT_DOUBLE_EQ(WARP.difft, 0.000156);
    setup("butane", "DEFORM 0.3\n");
    EXPECT_FALSE(WARP.use_smooth);
}

// Deformation 0: the smoothed charge energy is the plain Coulomb sum, the unsmoothed one minus its
// shift (1e-10), and the torsions are undamped; deformation 0.1: every Fourier term is damped by
// exp(-n^2 t D) and the charges screened by erf.  Both for all atoms and with the QM methyl
// inactive.
TEST(MmSmoothing, DeformationZeroAndDamping) {
    for (const char* act : {"", "INACTIVE 1 5 6 7\n"}) {
        SCOPED_TRACE(act);
        setup("butane", std::string("DEFORM 0.0\n") + act, "alkanol_smooth");
        ASSERT_TRUE(WARP.use_smooth);
        energy();
        const double es = ENERGI.e[T_CHARGE + 1], ts = ENERGI.e[T_TORSION];
        const Plain p0 = plain_sums(0.0);
        EXPECT_NEAR(es, p0.charge, 1e-10);
        WARP.use_smooth = false;
        energy();
        const double s0 = 1 / ((1e8 + 0.65e8) / 2);
        EXPECT_NEAR(ENERGI.e[T_CHARGE + 1], es - s0 * p0.fsum, 1e-10);
        EXPECT_NEAR(ENERGI.e[T_TORSION], ts, 1e-10);
        WARP.use_smooth = true, WARP.deform = 0.1;
        energy();
        const Plain p1 = plain_sums(0.1);
        EXPECT_NEAR(ENERGI.e[T_TORSION], p1.torsion, 1e-10);
        EXPECT_NEAR(ENERGI.e[T_CHARGE + 1], p1.charge, 1e-10);
        EXPECT_LT(std::fabs(ENERGI.e[T_TORSION]), std::fabs(ts));
        double e = 0;
        analysis(e);
        double sum = 0;
        for (int i = 1; i <= ATOMST.n; ++i) sum += ANALYZ.a[T_CHARGE + 1][size_t(i)];
        EXPECT_NEAR(sum, p1.charge, 1e-10);
    }
}

// With smoothing on (t = 0.1 and 0) the smoothed charge and damped torsion gradients equal central
// differences of the energies, and their Hessian rows differences of the gradient.
TEST(MmSmoothing, GradientAndHessianRows) {
    for (double t : {0.1, 0.0}) {
        SCOPED_TRACE(t);
        setup("butane", "DEFORM " + std::to_string(t) + "\nINACTIVE 1 5 6 7\n", "alkanol_smooth");
        double e = 0;
        std::vector<double> g;
        gradient(e, g);
        const auto dq = DERIV.d[T_CHARGE + 1];
        const auto dt = DERIV.d[T_TORSION];
        const double h = 1e-5;
        for (int i = 1; i <= ATOMST.n; ++i) {
            if (!USAGE.use[size_t(i)]) continue;
            for (int j = 0; j < 3; ++j) {
                double* x = coord(i, j);
                const double x0 = *x;
                *x = x0 + h;
                energy();
                const double qp = ENERGI.e[T_CHARGE + 1], tp = ENERGI.e[T_TORSION];
                *x = x0 - h;
                energy();
                const double qm = ENERGI.e[T_CHARGE + 1], tm = ENERGI.e[T_TORSION];
                *x = x0;
                EXPECT_NEAR(dq[size_t(i)][size_t(j)], (qp - qm) / (2 * h), 1e-6) << i << " " << j;
                EXPECT_NEAR(dt[size_t(i)][size_t(j)], (tp - tm) / (2 * h), 1e-6) << i << " " << j;
            }
        }
        for (int i = 1; i <= ATOMST.n; ++i) USAGE.use[size_t(i)] = true;
        for (int i = 1; i <= ATOMST.n; ++i) {
            for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
            echarge8(i);
            etors2(i);
            for (int r = 0; r < 3; ++r) {
                double* x = coord(i, r);
                const double x0 = *x;
                std::vector<double> gp, gm;
                *x = x0 + h;
                gradient(e, gp);
                const auto qp = DERIV.d[T_CHARGE + 1], tp = DERIV.d[T_TORSION];
                *x = x0 - h;
                gradient(e, gm);
                const auto qm = DERIV.d[T_CHARGE + 1], tm = DERIV.d[T_TORSION];
                *x = x0;
                for (int k = 1; k <= ATOMST.n; ++k)
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(HESSN.h[size_t(r)][size_t(k)][size_t(c)],
                                    (qp[size_t(k)][size_t(c)] + tp[size_t(k)][size_t(c)] - qm[size_t(k)][size_t(c)] -
                                     tm[size_t(k)][size_t(c)]) / (2 * h),
                                    1e-5)
                            << i << "," << r << " " << k << "," << c;
            }
        }
    }
}

// Excluded-volume derivatives: an isolated sphere has none; two overlapping spheres give the
// area of their intersection disk, pi a^2, along the line of centres (to 1%, the resolution of
// the 0.06 A slices);
// coincident atoms ignore each other in volume1; the rows of volume2 equal central differences of
// volume1 for every atom of a cluster.
TEST(MmVolume, DerivativesOfTheExcludedVolume) {
    spheres({{0.2, 0.1, -0.3}});
    std::vector<std::array<double, 3>> d, hx, hy, hz;
    volume1(d, {0, 1.6}, 1.4);
    for (double v : d[1]) EXPECT_EQ(v, 0.0);
    volume2(hx, hy, hz, 1, {0, 1.6}, 1.4);
    for (double v : hx[1]) EXPECT_EQ(v, 0.0);

    const double R1 = 3.0, R2 = 2.5, D = 4.2;
    const double dir[3] = {0.48, 0.6, 0.64};
    spheres({{0.1, 0.2, 0.3}, {0.1 + D * dir[0], 0.2 + D * dir[1], 0.3 + D * dir[2]}});
    volume1(d, {0, 1.6, 1.1}, 1.4);
    const double x = (D * D + R1 * R1 - R2 * R2) / (2 * D), a2 = R1 * R1 - x * x;
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(d[1][size_t(c)], -PI * a2 * dir[c], 1e-2 * PI * a2) << c;
        EXPECT_NEAR(d[2][size_t(c)], PI * a2 * dir[c], 1e-2 * PI * a2) << c;
    }
    spheres({{0, 0, 0}, {0, 0, 0}});
    volume1(d, {0, 1.6, 1.1}, 1.4);
    for (int i = 1; i <= 2; ++i)
        for (double v : d[size_t(i)]) EXPECT_EQ(v, 0.0);

    std::vector<std::array<double, 3>> c;
    for (int k = 0; k < 7; ++k) c.push_back({1.7 * std::cos(1.1 * k), 1.5 * std::sin(1.1 * k), 0.6 * k - 1.8});
    spheres(c);
    std::vector<double> r = {0, 1.7, 1.2, 1.5, 1.9, 1.1, 1.6, 1.3};
    const double h = 1e-6;
    for (int i = 1; i <= ATOMST.n; ++i) {
        volume2(hx, hy, hz, i, r, 1.4);
        for (int p = 1; p <= ATOMST.n; ++p)
            for (int j = 0; j < 3; ++j) {
                double* xc = coord(p, j);
                const double x0 = *xc;
                std::vector<std::array<double, 3>> dp, dm;
                *xc = x0 + h;
                volume1(dp, r, 1.4);
                *xc = x0 - h;
                volume1(dm, r, 1.4);
                *xc = x0;
                const double fx = (dp[size_t(i)][0] - dm[size_t(i)][0]) / (2 * h),
                             fy = (dp[size_t(i)][1] - dm[size_t(i)][1]) / (2 * h),
                             fz = (dp[size_t(i)][2] - dm[size_t(i)][2]) / (2 * h);
                EXPECT_NEAR(hx[size_t(p)][size_t(j)], fx, 1e-6 * std::max(1.0, std::fabs(fx))) << i << " " << p << " " << j;
                EXPECT_NEAR(hy[size_t(p)][size_t(j)], fy, 1e-6 * std::max(1.0, std::fabs(fy))) << i << " " << p << " " << j;
                EXPECT_NEAR(hz[size_t(p)][size_t(j)], fz, 1e-6 * std::max(1.0, std::fabs(fz))) << i << " " << p << " " << j;
            }
    }
}

// The Gaussian van der Waals form under smoothing (t = 0.1): its gradient equals central
// differences of its energy and its Hessian rows differences of the gradient; every Gaussian is
// lowered, so the energy differs from the undiffused one, which t = 0 gives back.
TEST(MmSmoothing, DiffusedGaussianVanDerWaals) {
    setup("butane", "VDWTYPE GAUSSIAN\nGAUSSTYPE LJ-4\nDEFORM 0.1\n", "alkanol_smooth");
    ASSERT_TRUE(WARP.use_smooth);
    auto vdw = [] {
        energy();
        return ENERGI.e[T_VDW] + ENERGI.e[T_VDW + 1];
    };
    const double e1 = vdw();
    WARP.deform = 0;
    const double e0 = vdw();
    WARP.use_smooth = false;
    EXPECT_NEAR(vdw(), e0, 1e-12);
    EXPECT_GT(std::fabs(e1 - e0), 1e-4);
    WARP.use_smooth = true, WARP.deform = 0.1;
    double e = 0;
    std::vector<double> g;
    gradient(e, g);
    std::vector<std::array<double, 3>> dv(size_t(ATOMST.n + 1));
    for (int i = 1; i <= ATOMST.n; ++i)
        for (int c = 0; c < 3; ++c) dv[size_t(i)][size_t(c)] = DERIV.d[T_VDW][size_t(i)][size_t(c)] + DERIV.d[T_VDW + 1][size_t(i)][size_t(c)];
    const double h = 1e-5;
    std::vector<double> xs(size_t(ATOMST.n + 1)), ys = xs, zs = xs;
    for (int i = 1; i <= ATOMST.n; ++i) {
        for (int j = 0; j < 3; ++j) {
            double* x = coord(i, j);
            const double x0 = *x;
            *x = x0 + h;
            const double ep = vdw();
            *x = x0 - h;
            const double em = vdw();
            *x = x0;
            EXPECT_NEAR(dv[size_t(i)][size_t(j)], (ep - em) / (2 * h), 1e-6) << i << " " << j;
        }
    }
    for (int i = 1; i <= ATOMST.n; ++i) {
        for (int k = 1; k <= ATOMST.n; ++k) xs[size_t(k)] = ATOMST.x[size_t(k)], ys[size_t(k)] = ATOMST.y[size_t(k)], zs[size_t(k)] = ATOMST.z[size_t(k)];
        for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
        evdw2(i, xs, ys, zs);
        for (int r = 0; r < 3; ++r) {
            double* x = coord(i, r);
            const double x0 = *x;
            std::vector<double> gp, gm;
            *x = x0 + h;
            gradient(e, gp);
            const auto p12 = DERIV.d[T_VDW], p13 = DERIV.d[T_VDW + 1];
            *x = x0 - h;
            gradient(e, gm);
            const auto m12 = DERIV.d[T_VDW], m13 = DERIV.d[T_VDW + 1];
            *x = x0;
            for (int k = 1; k <= ATOMST.n; ++k)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(HESSN.h[size_t(r)][size_t(k)][size_t(c)],
                                (p12[size_t(k)][size_t(c)] + p13[size_t(k)][size_t(c)] - m12[size_t(k)][size_t(c)] -
                                 m13[size_t(k)][size_t(c)]) / (2 * h),
                                1e-5)
                        << i << "," << r << " " << k << "," << c;
        }
    }
}
