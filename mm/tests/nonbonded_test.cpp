// The non-bonded terms: the van der Waals forms, charges and bond dipoles against OpenMM and the
// independent evaluation of nonbonded_reference.py, gradients against central differences of the
// package's own energies, cutoffs and switching, and periodic boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void setup(const std::string& xyz, const std::string& keys) {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + xyz + " $END\n $FELKEY\n" + keys + " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
}

// name: the structure NAME.xyz and the keyword lines of NAME_nb.key, plus extra lines.
void setup_fixture(const std::string& name, const std::string& extra = "") {
    setup(slurp(DATA + name + ".xyz"), slurp(DATA + name + "_nb.key") + extra);
}

std::map<std::string, double> openmm() {
    std::map<std::string, double> r;
    std::ifstream in(DATA + "openmm_nonbonded.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string name, term;
        double v = 0;
        w >> name >> term >> v;
        r[name + " " + term] = v;
    }
    return r;
}

struct Case {
    std::string name, fixture, keys;
};
// nonbonded_cases.txt: case and fixture, then the added keyword lines separated by |.
std::vector<Case> cases() {
    std::vector<Case> out;
    std::ifstream in(DATA + "nonbonded_cases.txt");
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

struct Ref {
    double e;
    int n;
};
std::map<std::string, Ref> reference() {
    std::map<std::string, Ref> r;
    std::ifstream in(DATA + "nonbonded_reference.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string name, comp;
        Ref x{};
        w >> name >> comp >> x.e >> x.n;
        r[name + " " + comp] = x;
    }
    return r;
}

const std::pair<int, const char*> COMPS[] = {{12, "vdw"}, {13, "vdw14"}, {14, "charge"}, {15, "chgdpl"}, {16, "dipole"}};

std::vector<double> gradient_now(double& e) {
    std::vector<double> g;
    gradient(e, g);
    return g;
}

// Inside a death test: the package output (standard output) joins standard error, where the
// death-test assertion reads the stop message.
void output_to_stderr() {
    std::fflush(stdout);
    dup2(2, 1);
}

}  // namespace

// Every non-bonded component and count of each case equals the independent evaluation, and the
// energy and gradient drivers give the same components as the analysis.
TEST(MmNonbonded, ComponentsMatchIndependentEvaluation) {
    const auto ref = reference();
    const auto all = cases();
    ASSERT_GE(all.size(), 19u);
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        setup_fixture(c.fixture, c.keys);
        double e = 0;
        analysis(e);
        std::array<double, NCOMP + 1> an = ENERGI.e;
        for (const auto& [comp, label] : COMPS) {
            const auto it = ref.find(c.name + " " + label);
            ASSERT_NE(it, ref.end()) << label;
            // A term the set-up switched off keeps no count of its own.
            if (!POTENT.use[size_t(comp == 12 ? 12 : comp - 1)]) {
                EXPECT_EQ(it->second.n, 0) << label;
                EXPECT_EQ(ENERGI.e[size_t(comp)], 0.0) << label;
                continue;
            }
            EXPECT_NEAR(ENERGI.e[size_t(comp)], it->second.e, 1e-8 * std::max(1.0, std::fabs(it->second.e))) << label;
            EXPECT_EQ(ACTION.n[size_t(comp)], it->second.n) << label;
            double part = 0;
            for (int i = 1; i <= ATOMST.n; ++i) part += ANALYZ.a[size_t(comp)][size_t(i)];
            EXPECT_NEAR(part, ENERGI.e[size_t(comp)], 1e-9 * std::max(1.0, std::fabs(part))) << label;
        }
        const double etot = energy();
        EXPECT_NEAR(etot, e, 1e-9 * std::max(1.0, std::fabs(e)));
        gradient_now(e);
        for (const auto& [comp, label] : COMPS) EXPECT_NEAR(ENERGI.e[size_t(comp)], an[size_t(comp)], 1e-9 * std::max(1.0, std::fabs(an[size_t(comp)]))) << label;
    }
}

// The analytic gradient of every case equals central differences of the package's energies,
// component by component.
TEST(MmNonbonded, GradientMatchesCentralDifferences) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        setup_fixture(c.fixture, c.keys);
        double e = 0;
        gradient_now(e);
        const Deriv d = DERIV;
        // Five-point differences: the taper polynomials of the charge terms have large coefficients
        // whose rounding (about 1e-12 of a pair energy) swamps steps much below 1e-3.
        const double h = 1e-3;
        std::array<double, NCOMP + 1> worst{};
        for (int i = 1; i <= ATOMST.n; ++i)
            for (int j = 0; j < 3; ++j) {
                double& x = j == 0 ? ATOMST.x[size_t(i)] : j == 1 ? ATOMST.y[size_t(i)] : ATOMST.z[size_t(i)];
                const double x0 = x;
                std::array<std::array<double, NCOMP + 1>, 4> at{};
                const double steps[4] = {2 * h, h, -h, -2 * h};
                for (int s = 0; s < 4; ++s) {
                    x = x0 + steps[s];
                    energy();
                    at[size_t(s)] = ENERGI.e;
                }
                x = x0;
                for (const auto& [comp, label] : COMPS) {
                    const size_t k = size_t(comp);
                    const double num = (-at[0][k] + 8 * at[1][k] - 8 * at[2][k] + at[3][k]) / (12 * h);
                    worst[k] = std::max(worst[k], std::fabs(num - d.d[comp][size_t(i)][size_t(j)]));
                }
            }
        for (const auto& [comp, label] : COMPS) EXPECT_LT(worst[size_t(comp)], 1e-6) << label;
    }
}

namespace {

// Sum of the five non-bonded gradient components, 3 per atom from index 3.
std::vector<double> nonbonded_gradient() {
    double e = 0;
    gradient_now(e);
    const int n = ATOMST.n;
    std::vector<double> g(size_t(3 * (n + 1)), 0.0);
    for (int comp : {12, 13, 14, 15, 16})
        for (int k = 1; k <= n; ++k)
            for (int l = 0; l < 3; ++l) g[size_t(3 * k + l)] += DERIV.d[comp][size_t(k)][size_t(l)];
    return g;
}

// The non-bonded Hessian rows of atom i into HESSN.
void nonbonded_rows(int i) {
    const int n = ATOMST.n;
    std::vector<double> xs(size_t(n + 1)), ys(xs.size()), zs(xs.size());
    for (int a = 1; a <= n; ++a) {
        const int p = VDW.ired[size_t(a)];
        const double f = p == a ? 1.0 : VDW.kred[size_t(a)];
        xs[size_t(a)] = ATOMST.x[size_t(p)] + f * (ATOMST.x[size_t(a)] - ATOMST.x[size_t(p)]);
        ys[size_t(a)] = ATOMST.y[size_t(p)] + f * (ATOMST.y[size_t(a)] - ATOMST.y[size_t(p)]);
        zs[size_t(a)] = ATOMST.z[size_t(p)] + f * (ATOMST.z[size_t(a)] - ATOMST.z[size_t(p)]);
    }
    for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
    if (POTENT.use[T_VDW]) evdw2(i, xs, ys, zs);
    if (POTENT.use[T_CHARGE]) echarge2(i);
    if (POTENT.use[T_CHGDPL]) echgdpl2(i);
    if (POTENT.use[T_DIPOLE]) edipole2(i);
}

// The largest difference, in units of max(1, |element|), between the non-bonded Hessian rows of
// every active atom of the current model and five-point differences of its gradient; largest:
// the largest element seen.
double hessian_mismatch(double& largest) {
    const int n = ATOMST.n;
    double worst = 0;
    largest = 0;
    for (int i = 1; i <= n; ++i) {
        if (!USAGE.use[size_t(i)]) continue;
        nonbonded_rows(i);
        // Steps small enough that no pair crosses a taper distance or a cutoff (the nearest, in
        // the water box, lies 6.2e-5 beyond its cutoff): there the second derivative of the
        // charge smoothing jumps, and differences over the jump are no derivative.
        const double h = 2.5e-5;
        // In a box the gradient driver may move a molecule by a box edge: every step starts from
        // the structure as it was.
        const auto x0s = ATOMST.x, y0s = ATOMST.y, z0s = ATOMST.z;
        for (int m = 0; m < 3; ++m) {
            std::vector<double> at[4];
            const double steps[4] = {2 * h, h, -h, -2 * h};
            for (int s = 0; s < 4; ++s) {
                ATOMST.x = x0s, ATOMST.y = y0s, ATOMST.z = z0s;
                (m == 0 ? ATOMST.x : m == 1 ? ATOMST.y : ATOMST.z)[size_t(i)] += steps[s];
                at[s] = nonbonded_gradient();
            }
            ATOMST.x = x0s, ATOMST.y = y0s, ATOMST.z = z0s;
            for (int k = 1; k <= n; ++k)
                for (int l = 0; l < 3; ++l) {
                    const size_t q = size_t(3 * k + l);
                    const double num = (-at[0][q] + 8 * at[1][q] - 8 * at[2][q] + at[3][q]) / (12 * h);
                    const double ana = HESSN.h[size_t(m)][size_t(k)][size_t(l)];
                    worst = std::max(worst, std::fabs(num - ana) / std::max(1.0, std::fabs(ana)));
                    largest = std::max(largest, std::fabs(ana));
                }
        }
    }
    return worst;
}

}  // namespace

// The Hessian rows of every active atom (van der Waals, charge-charge, charge-dipole and
// dipole-dipole) equal central differences of the analytic gradient of those components, to 1e-5
// of each element. The rows never test activity, so an inactive atom's rows are those of the
// model without INACTIVE; they cut off at the charge atoms, so neutral groups leave them as they
// are. Directional hydrogen bonds are left out: the rows hold the directional factor fixed.
TEST(MmNonbonded, HessianRowsMatchDifferencesOfTheGradient) {
    int checked = 0;
    auto all_rows = [](const std::string& fixture, const std::string& keys) {
        setup_fixture(fixture, keys);
        std::vector<double> rows;
        for (int i = 1; i <= ATOMST.n; ++i) {
            nonbonded_rows(i);
            for (const auto& r : HESSN.h)
                for (int k = 1; k <= ATOMST.n; ++k) rows.insert(rows.end(), r[size_t(k)].begin(), r[size_t(k)].end());
        }
        return rows;
    };
    auto without = [](std::string keys, const std::string& word) {
        const size_t at = keys.find(word);
        return keys.erase(at, keys.find('\n', at) - at + 1);
    };
    for (const Case& c : cases()) {
        if (c.keys.find("HBOND ") != std::string::npos) continue;
        SCOPED_TRACE(c.name);
        ++checked;
        for (const char* word : {"INACTIVE", "NEUTRAL-GROUPS"})
            if (c.keys.find(word) != std::string::npos) {
                const auto with = all_rows(c.fixture, c.keys), plain = all_rows(c.fixture, without(c.keys, word));
                ASSERT_EQ(with.size(), plain.size());
                for (size_t j = 0; j < with.size(); ++j) ASSERT_NEAR(with[j], plain[j], 1e-12) << word << " " << j;
            }
        if (c.keys.find("NEUTRAL-GROUPS") != std::string::npos) continue;
        setup_fixture(c.fixture, c.keys);
        double largest = 0;
        EXPECT_LT(hessian_mismatch(largest), 1e-5);
        EXPECT_GT(largest, 1e-3);  // rows with something in them
    }
    EXPECT_GE(checked, 20);
}

// Atom groups: the selections partition the pairs of every non-bonded component (intra-group 1,
// intra-group 2, between them), and weights scale each part; the central and the method-of-lights
// loops and the analysis agree, and gradient and Hessian rows carry the weights.
TEST(MmNonbonded, GroupWeightsScaleAndPartitionThePairs) {
    // ethanol: the methyl group (atoms 1, 4, 5, 6) and the rest, two bond dipoles, a taper window
    const std::string model = "DIPOLE 6 4 1.5 0.3\nDIPOLE 4 5 -1.2\nCUTOFF 3.4\nTAPER 2.2\n"
                              "GROUP 1 1 4 5 6\nGROUP 2 2 3 7 8 9\n";
    auto parts = [&](const std::string& select, bool lights) {
        setup_fixture("ethanol", model + select + (lights ? "LIGHTS\n" : ""));
        energy();
        return ENERGI.e;
    };
    for (bool lights : {false, true}) {
        SCOPED_TRACE(lights ? "lights" : "full loops");
        setup_fixture("ethanol", std::string("DIPOLE 6 4 1.5 0.3\nDIPOLE 4 5 -1.2\nCUTOFF 3.4\nTAPER 2.2\n") +
                                     (lights ? "LIGHTS\n" : ""));
        energy();
        const auto whole = ENERGI.e;
        const auto g11 = parts("SELECT-GROUP 1 1\n", lights), g22 = parts("SELECT-GROUP 2 2\n", lights),
                   g12 = parts("SELECT-GROUP 1 2\n", lights);
        const auto weighted = parts("SELECT-GROUP 1 1 0.3\nSELECT-GROUP 1 2 0.5\n", lights);
        for (const auto& [comp, label] : COMPS) {
            const size_t k = size_t(comp);
            EXPECT_NEAR(g11[k] + g22[k] + g12[k], whole[k], 1e-10) << label;
            EXPECT_NEAR(weighted[k], 0.3 * g11[k] + 0.5 * g12[k], 1e-10) << label;
        }
        // every component has pairs across the two groups
        for (int comp : {13, 14, 15}) EXPECT_NE(g12[size_t(comp)], 0.0) << comp;
        double e = 0;
        analysis(e);
        for (const auto& [comp, label] : COMPS) EXPECT_NEAR(ENERGI.e[size_t(comp)], weighted[size_t(comp)], 1e-10) << label;
        gradient_now(e);
        for (const auto& [comp, label] : COMPS) EXPECT_NEAR(ENERGI.e[size_t(comp)], weighted[size_t(comp)], 1e-10) << label;
    }
    setup_fixture("ethanol", model + "SELECT-GROUP 1 1 0.3\nSELECT-GROUP 1 2 0.5\nSELECT-GROUP 2 2 0.8\n");
    double largest = 0;
    EXPECT_LT(hessian_mismatch(largest), 1e-5);
    EXPECT_GT(largest, 1e-3);
}

// Lennard-Jones with R-min radii, arithmetic radii, geometric depths and 1-4 scaling, and
// Coulomb with 1-4 scaling, as OpenMM evaluates the same model.
TEST(MmNonbonded, LennardJonesAndCoulombMatchOpenMM) {
    const auto omm = openmm();
    ASSERT_EQ(omm.size(), 8u);
    for (const std::string name : {"butane", "ethanol"}) {
        SCOPED_TRACE(name);
        setup_fixture(name);
        double e = 0;
        analysis(e);
        EXPECT_NEAR(ENERGI.e[13], omm.at(name + " vdw14"), 1e-4);
        EXPECT_NEAR(ENERGI.e[12], omm.at(name + " vdw"), 1e-4);
        EXPECT_NEAR(ENERGI.e[14], omm.at(name + " charge"), 1e-4);
        EXPECT_EQ(ACTION.n[13], int(omm.at(name + " exceptions14")));
    }
}

namespace {

// Atoms of class 1 (argon-like, argon.prm) at the given x positions, plus keyword lines.
void atoms_at(std::initializer_list<double> xs, const std::string& keys = "") {
    std::string xyz = std::to_string(xs.size()) + " argon-like atoms\n";
    int i = 0;
    for (double x : xs) {
        char line[96];
        std::snprintf(line, sizeof line, "%3d Ar %18.12f 0.0 0.0 1\n", ++i, x);
        xyz += line;
    }
    setup(xyz, "PARAMETERS argon\n" + keys);
}

double vdw_now() {
    energy();
    return ENERGI.e[12] + ENERGI.e[13];
}

void keys_only(const std::string& text) {
    KEYS.keyline.clear();
    KEYS.nkey = 0;
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    set_keys(lines);
}

}  // namespace

// Cutoff and taper keywords: a taper below 1 is a fraction of its cutoff, a later line wins,
// TRUNCATE removes the window, an unreadable value changes nothing.
TEST(MmCutoffs, KeywordsSetCutoffsAndTapers) {
    const struct {
        const char* keys;
        double vc, vt, cc, ct, dc, dt;
        bool lights;
    } cases[] = {
        {"", 1e8, 9e7, 1e8, 6.5e7, 1e8, 7.5e7, false},
        {"CUTOFF 9", 9, 8.1, 9, 5.85, 9, 6.75, false},
        {"CUTOFF 9\nTAPER 7", 9, 7, 9, 7, 9, 7, false},
        {"CUTOFF 9\nTRUNCATE", 9, 9, 9, 9, 9, 9, false},
        {"VDW-CUTOFF 10\nCUTOFF 8", 8, 7.2, 8, 5.2, 8, 6.0, false},
        {"CUTOFF 8\nVDW-CUTOFF 10\nCHG-TAPER 0.5\nDPL-TAPER 3", 10, 9, 8, 4, 8, 3, false},
        {"CUTOFF abc\nLIGHTS", 1e8, 9e7, 1e8, 6.5e7, 1e8, 7.5e7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        keys_only(c.keys);
        cutoffs();
        EXPECT_DOUBLE_EQ(CUTOFF.vdwcut, c.vc);
        EXPECT_DOUBLE_EQ(CUTOFF.vdwtaper, c.vt);
        EXPECT_DOUBLE_EQ(CUTOFF.chgcut, c.cc);
        EXPECT_DOUBLE_EQ(CUTOFF.chgtaper, c.ct);
        EXPECT_DOUBLE_EQ(CUTOFF.dplcut, c.dc);
        EXPECT_DOUBLE_EQ(CUTOFF.dpltaper, c.dt);
        EXPECT_EQ(CUTOFF.use_lights, c.lights);
    }
    keys_only("CHG-CUTOFF 16\nDPL-CUTOFF 9\nTRUNCATE");
    cutoffs();
    switch_("CHGDPL");
    EXPECT_DOUBLE_EQ(SHUNT.off, 12.0);
    for (double c : SHUNT.c) EXPECT_EQ(c, 0.0);
}

// The taper polynomial is 1 at the taper distance and 0 at the cutoff with flat first and second
// derivatives; the additive polynomial of the charges and its derivatives vanish at both ends.
TEST(MmCutoffs, SwitchingPolynomials) {
    keys_only("CUTOFF 9");
    cutoffs();
    switch_("VDW");
    const double want[6] = {460000, -270000, 63333.333333333336, -7421.1248285322362, 434.38500228623684,
                            -10.161052685261814};
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(SHUNT.c[size_t(j)], want[j], 1e-9 * std::fabs(want[j]));
    auto p = [](const auto& c, double r, int der) {
        double s = 0;
        for (size_t j = size_t(der); j < c.size(); ++j) {
            double f = 1;
            for (int m = 0; m < der; ++m) f *= double(j - size_t(m));
            s += f * c[j] * std::pow(r, double(j) - der);
        }
        return s;
    };
    for (const char* cls : {"VDW", "CHARGE", "DIPOLE"}) {
        SCOPED_TRACE(cls);
        switch_(cls);
        const double cut = SHUNT.cut, off = SHUNT.off;
        EXPECT_NEAR(p(SHUNT.c, cut, 0), 1.0, 1e-8);
        EXPECT_NEAR(p(SHUNT.c, off, 0), 0.0, 1e-8);
        for (int der = 1; der <= 2; ++der)
            for (double r : {cut, off}) EXPECT_NEAR(p(SHUNT.c, r, der), 0.0, 1e-7);
        const bool charge = std::string(cls) == "CHARGE";
        for (int der = 0; der <= 2; ++der)
            for (double r : {cut, off}) {
                if (charge) EXPECT_NEAR(p(SHUNT.f, r, der), 0.0, 1e-8);
                else EXPECT_EQ(p(SHUNT.f, r, der), 0.0);
            }
    }
}

// Combining rules and radius conventions of the class-pair tables.
TEST(MmVdwParameters, CombiningRules) {
    const struct {
        const char* keys;
        double rad, eps;  // combined values of classes 1 (radius 1, depth 0.1) and 2 (2, 0.4)
    } cases[] = {
        {"", 3.0, 0.2},
        {"RADIUSRULE GEOMETRIC\nEPSILONRULE ARITHMETIC", 2 * std::sqrt(2.0), 0.25},
        {"RADIUSRULE CUBIC-MEAN\nEPSILONRULE HARMONIC", 3.6, 0.16},
        {"EPSILONRULE HHG", 3.0, 0.16 / 0.9},
        {"RADIUSRULE UNKNOWN\nEPSILONRULE UNKNOWN", 3.0, 0.2},
        {"RADIUSTYPE SIGMA\nRADIUSSIZE DIAMETER", 3.0 * 1.122462048309373 / 2, 0.2},
        // a negative depth is used by its size
        {"VDW 2 2.0 -0.4", 3.0, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        atoms_at({0.0, 5.0}, std::string("VDW 1 1.0 0.1\nVDW 2 2.0 0.4\n") + c.keys + "\n");
        EXPECT_NEAR(VDW.radmin[Vdw::at(1, 2)], c.rad, 1e-12);
        EXPECT_NEAR(VDW.radmin[Vdw::at(2, 1)], c.rad, 1e-12);
        EXPECT_NEAR(VDW.epsilon[Vdw::at(2, 1)], c.eps, 1e-12);
    }
    // A VDW line with class and radius only keeps the file's depth and reduction.
    atoms_at({0.0, 5.0}, "VDW 1 2.0\n");
    EXPECT_DOUBLE_EQ(VDW.radmin[Vdw::at(1, 1)], 4.0);
    EXPECT_DOUBLE_EQ(VDW.epsilon[Vdw::at(1, 1)], 0.25);
    // A special pair replaces both orders and is used without the radius conversions.
    atoms_at({0.0, 5.0}, "RADIUSTYPE SIGMA\nVDWPR 2 1 3.3 -0.07\n");
    EXPECT_DOUBLE_EQ(VDW.radmin[Vdw::at(1, 2)], 3.3);
    EXPECT_DOUBLE_EQ(VDW.radmin[Vdw::at(2, 1)], 3.3);
    EXPECT_DOUBLE_EQ(VDW.epsilon[Vdw::at(1, 2)], 0.07);
    EXPECT_DOUBLE_EQ(VDW.radmin[Vdw::at(1, 1)], 2 * 1.88 * 1.122462048309373);
}

// Sites, reduction partners and the special pair that makes a class without a radius a site.
TEST(MmVdwParameters, SitesAndReduction) {
    setup_fixture("ethanol");
    EXPECT_EQ(VDW.nvdw, 8);  // the hydroxyl hydrogen has no radius
    for (int s = 1; s <= VDW.nvdw; ++s) EXPECT_NE(VDW.ivdw[size_t(s)], 9);
    setup_fixture("ethanol", "VDWPR 4 5 2.9 0.05\n");
    EXPECT_EQ(VDW.nvdw, 9);
    EXPECT_DOUBLE_EQ(VDW.radmin[Vdw::at(5, 4)], 2.9);
    EXPECT_EQ(VDW.epsilon[Vdw::at(5, 1)], 0.0);
    setup_fixture("butane", "VDW 2 1.487 0.0157 0.92\n");
    EXPECT_EQ(VDW.ired[5], 1);
    EXPECT_DOUBLE_EQ(VDW.kred[5], 0.92);
    EXPECT_EQ(VDW.ired[1], 1);  // four neighbours: never reduced
    setup_fixture("butane");
    EXPECT_EQ(VDW.ired[5], 5);
}

// The pair energies at the combined radius, the cutoff rule and the continuity of the forms.
TEST(MmVdwTerms, PairEnergiesOfTheForms) {
    const double rmin = 2 * 1.88, eps = 0.25;
    const struct {
        const char* keys;
        double at_rmin;  // energy at r = R in units of the depth
    } forms[] = {
        {"", -1.0},
        {"VDWTYPE BUFFERED-14-7", -1.0},
        {"VDWTYPE GAUSSIAN\nGAUSSTYPE LJ-4", -1.0000},
        {"VDWTYPE GAUSSIAN\nGAUSSTYPE LJ-2", -1.0244},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.keys);
        atoms_at({0.0, rmin}, f.keys);
        EXPECT_NEAR(vdw_now() / eps, f.at_rmin, 5e-5);
        EXPECT_EQ(ENERGI.e[13], 0.0);
    }
    // With GAUSSTYPE NONE the Gaussian form has no terms.
    atoms_at({0.0, rmin}, "VDWTYPE GAUSSIAN");
    EXPECT_EQ(vdw_now(), 0.0);
    // Buckingham: the short-range wall meets the exp-6 energy at half the radius.
    const std::string buck = "VDWTYPE BUCKINGHAM\nA-EXPTERM 184000.0\nB-EXPTERM 12.0\nC-EXPTERM 2.25\n";
    atoms_at({0.0, rmin / 2}, buck);
    const double at_half = vdw_now();
    const double exp6 = eps * (184000.0 * std::exp(-6.0) - 2.25 * 64);
    EXPECT_NEAR(at_half, exp6, 1e-9 * std::fabs(exp6));
    atoms_at({0.0, rmin / 2 * (1 - 1e-9)}, buck);
    EXPECT_NEAR(vdw_now(), at_half, 1e-6 * std::fabs(at_half));
    // A pair exactly at the cutoff counts; beyond it does not; without a window none is tapered.
    atoms_at({0.0, 5.0}, "CUTOFF 5.0\nTRUNCATE");
    const double p6 = std::pow(rmin / 5.0, 6), lj5 = eps * (p6 * p6 - 2 * p6);
    EXPECT_NEAR(vdw_now(), lj5, 1e-15);
    double e = 0;
    analysis(e);
    EXPECT_EQ(ACTION.n[12], 1);
    atoms_at({0.0, 5.0 + 1e-12}, "CUTOFF 5.0\nTRUNCATE");
    EXPECT_EQ(vdw_now(), 0.0);
}

// Across the taper window the energy and the gradient change smoothly: differences of energies
// at 1e-4 Angstrom steps follow the gradient, with no jump at the taper distance or the cutoff.
TEST(MmVdwTerms, EnergyIsSmoothAcrossTheTaperWindow) {
    // A jump of d kcal/mol shows as d / 1e-4 here. The additive polynomial of the charges, summed
    // from large monomial coefficients, leaves rounding of about 1e-8 kcal/mol in the pair energy.
    const struct {
        const char* keys;
        double tol;
    } cases[] = {{"CUTOFF 6.0\nTAPER 5.0\nCHARGE 1 0.0\n", 1e-6},
                 {"CUTOFF 6.0\nTAPER 5.0\nCHARGE 1 0.0\nVDWTYPE BUFFERED-14-7\n", 1e-6},
                 {"CUTOFF 6.0\nTAPER 5.0\nVDWTERM NONE\n", 1e-3}};
    for (const auto& [keys, tol] : cases) {
        SCOPED_TRACE(keys);
        const double h = 1e-4;
        atoms_at({0.0, 4.8}, keys);
        double prev = 0, prev_g = 0, worst = 0, where = 0;
        for (int s = 0; s <= 13000; ++s) {
            ATOMST.x[2] = 4.8 + s * h;
            double e = 0;
            std::vector<double> g;
            gradient(e, g);
            // the difference quotient against the mean slope of the step
            const double err = std::fabs((e - prev) / h - 0.5 * (g[3] + prev_g));
            if (s > 0 && err > worst) worst = err, where = ATOMST.x[2];
            prev = e, prev_g = g[3];
        }
        EXPECT_LT(worst, tol) << "at " << where;
        // The pair ends at zero at the cutoff.
        ATOMST.x[2] = 6.0;
        EXPECT_NEAR(energy(), 0.0, 1e-7);
    }
}

// Charges by type, the later line winning, specific atoms, and the neutral-group references.
TEST(MmElectrostatics, ChargesAndNeutralGroups) {
    setup_fixture("butane", "CHARGE 2 0.05\nCHARGE 2 0.07\nCHARGE 0 1.0\nCHARGE 1\nCHARGE -4 -0.2\nCHARGE -99 1.0\n");
    ASSERT_EQ(CHARGE.nion, 14);
    EXPECT_DOUBLE_EQ(CHARGE.pchg[5], 0.07);   // atom 5, a hydrogen: the later type line
    EXPECT_DOUBLE_EQ(CHARGE.pchg[1], -0.1825);  // a line without its charge is ignored
    EXPECT_DOUBLE_EQ(CHARGE.pchg[4], -0.2);   // the specific-atom line
    // Without the two switches every site is its own reference.
    for (int s = 1; s <= CHARGE.nion; ++s) {
        EXPECT_EQ(CHARGE.jion[size_t(s)], CHARGE.iion[size_t(s)]);
        EXPECT_EQ(CHARGE.kion[size_t(s)], CHARGE.iion[size_t(s)]);
    }
    // A charged hydrogen on a carbon with further charged neighbours refers to the carbon.
    setup_fixture("butane", "GROUP-NEIGHBORS\n");
    EXPECT_EQ(CHARGE.jion[5], 1);
    EXPECT_EQ(CHARGE.kion[5], 5);
    EXPECT_EQ(CHARGE.jion[1], 1);
    setup_fixture("butane", "NEUTRAL-GROUPS\n");
    EXPECT_EQ(CHARGE.jion[5], 5);
    EXPECT_EQ(CHARGE.kion[5], 1);
    // A charged atom whose only charged neighbour has no other one keeps itself.
    setup_fixture("ethanol", "NEUTRAL-GROUPS\nCHARGE 1 0\nCHARGE 2 0\nCHARGE 3 0\nCHARGE 6 0\n");
    ASSERT_EQ(CHARGE.nion, 2);  // the hydroxyl oxygen and hydrogen
    EXPECT_EQ(CHARGE.kion[1], CHARGE.iion[1]);
    EXPECT_EQ(CHARGE.kion[2], CHARGE.iion[2]);
    // No charge at all switches the charge terms off.
    setup_fixture("water", "CHARGE 1 0\nCHARGE 2 0\n");
    EXPECT_FALSE(POTENT.use[T_CHARGE]);
    EXPECT_FALSE(POTENT.use[T_CHGDPL]);
}

// Bond dipoles: direction from the smaller type, a line in the other order stored reversed, the
// default position, specific bonds, and no dipole term without dipoles.
TEST(MmElectrostatics, BondDipoles) {
    setup_fixture("ethanol", "DIPOLE 6 4 1.5 0.3\nDIPOLE 4 5 -1.2\n");
    ASSERT_EQ(DIPOLET.ndipole, 2);
    // bond C2-O3 (types 6, 4): stored with the key of types 4 and 6 as -1.5 at 0.7 from the oxygen
    EXPECT_EQ(DIPOLET.idpl[1][0], 3);
    EXPECT_EQ(DIPOLET.idpl[1][1], 2);
    EXPECT_DOUBLE_EQ(DIPOLET.bdpl[1], -1.5);
    EXPECT_DOUBLE_EQ(DIPOLET.sdpl[1], 0.7);
    EXPECT_DOUBLE_EQ(DIPOLET.sdpl[2], 0.5);
    // A specific-bond line -a -b keeps its values when the bond's first stored atom is b and is
    // reversed otherwise (a position of 0 is the midpoint); a pair that is not bonded is ignored.
    setup_fixture("ethanol", "DIPOLE 6 4 1.5 0.3\nDIPOLE -2 -3 0.9 0.2\nDIPOLE -1 -3 5.0\n");
    ASSERT_EQ(DIPOLET.ndipole, 1);
    EXPECT_DOUBLE_EQ(DIPOLET.bdpl[1], 0.9);
    EXPECT_DOUBLE_EQ(DIPOLET.sdpl[1], 0.2);
    setup_fixture("ethanol", "DIPOLE 6 4 1.5 0.3\nDIPOLE -3 -2 0.9 0\n");
    EXPECT_DOUBLE_EQ(DIPOLET.bdpl[1], -0.9);
    EXPECT_DOUBLE_EQ(DIPOLET.sdpl[1], 0.5);
    setup_fixture("ethanol");
    EXPECT_EQ(DIPOLET.ndipole, 0);
    EXPECT_FALSE(POTENT.use[T_DIPOLE]);
    EXPECT_FALSE(POTENT.use[T_CHGDPL]);
}

// Point-dipole energies of two diatomics (argon.prm types 2-3) against the closed formulas.
TEST(MmElectrostatics, PointDipoleEnergies) {
    // Two X-Y molecules: bond along x at the origin, the second one 4 Angstrom up y, tilted.
    const std::string xyz = "5 two diatomics and a charge\n"
                            "  1 X   0.0 0.0 0.0 2 2\n  2 Y   1.2 0.0 0.0 3 1\n"
                            "  3 X   0.3 4.0 0.0 2 4\n  4 Y   1.1 4.0 0.9 3 3\n"
                            "  5 Ar  0.6 -3.0 0.5 1\n";
    setup(xyz, "PARAMETERS argon\nDIPOLE 2 3 1.3 0.4\nDIELECTRIC 2.0\nVDWTERM NONE\n");
    double e = 0;
    analysis(e);
    auto p = [](int i) { return std::array<double, 3>{ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]}; };
    auto site = [&](int a, int b, double s) {
        std::array<double, 3> r{};
        for (size_t k = 0; k < 3; ++k) r[k] = p(a)[k] + s * (p(b)[k] - p(a)[k]);
        return r;
    };
    auto unit = [&](int a, int b) {
        std::array<double, 3> r{};
        double n = 0;
        for (size_t k = 0; k < 3; ++k) r[k] = p(b)[k] - p(a)[k], n += r[k] * r[k];
        for (auto& v : r) v /= std::sqrt(n);
        return r;
    };
    auto dot3 = [](std::array<double, 3> a, std::array<double, 3> b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const auto s1 = site(1, 2, 0.4), s2 = site(3, 4, 0.4), u1 = unit(1, 2), u2 = unit(3, 4);
    std::array<double, 3> r{};
    for (size_t k = 0; k < 3; ++k) r[k] = s1[k] - s2[k];
    const double rho = std::sqrt(dot3(r, r));
    const double dd = 14.392067836797892 / 2.0 * 1.3 * 1.3 *
                      (dot3(u1, u2) - 3 * dot3(u1, r) * dot3(u2, r) / (rho * rho)) / (rho * rho * rho);
    EXPECT_NEAR(ENERGI.e[16], dd, 1e-12);
    EXPECT_EQ(ACTION.n[16], 1);
    double cd = 0;
    for (const auto& [a, b, s] : {std::tuple{1, 2, s1}, std::tuple{3, 4, s2}}) {
        std::array<double, 3> rc{};
        for (size_t k = 0; k < 3; ++k) rc[k] = p(5)[k] - s[k];
        const double rr = std::sqrt(dot3(rc, rc));
        cd += 69.12988574348924 / 2.0 * 0.5 * 1.3 * dot3(unit(a, b), rc) / (rr * rr * rr);
    }
    EXPECT_NEAR(ENERGI.e[15], cd, 1e-12);
    EXPECT_EQ(ACTION.n[15], 2);
    // The moment: the charge about the centre of mass, and each bond dipole from its second atom
    // toward its first.
    double m = 0, mx = 0;
    for (int i = 1; i <= 5; ++i) m += ATMTYP.mass[size_t(i)], mx += ATMTYP.mass[size_t(i)] * ATOMST.x[size_t(i)];
    EXPECT_NEAR(MOMENT.netchg, 0.5, 1e-15);
    EXPECT_NEAR(MOMENT.xdpl, 0.5 * 4.8033324 * (0.6 - mx / m) - 1.3 * (u1[0] + u2[0]), 1e-12);
}

// The box keywords: shape, periodic cutoffs and replica cells.
TEST(MmPeriodic, LatticeFromTheBoxKeywords) {
    const struct {
        const char* keys;
        bool periodic, replica;
        char shape;  // o orthogonal, m monoclinic, t triclinic, 8 octahedron
        int ncell;
        double vdwcut;
    } cases[] = {
        {"A-AXIS 20", true, false, 'o', 0, 10},
        {"B-AXIS 20", false, false, '-', 0, 1e8},
        {"A-AXIS 20\nCUTOFF 9.5", true, false, 'o', 0, 9.5},
        {"A-AXIS 30\nCUTOFF 1000000", true, false, 'o', 0, 10},
        {"A-AXIS 20\nBETA 100\nCUTOFF 9", true, false, 'm', 0, 9},
        // the slanted box is thinner than its edges: (a/2) sin(beta) is below 10
        {"A-AXIS 20\nBETA 100", true, true, 'm', 3, 10},
        {"A-AXIS 20\nALPHA 80\nCUTOFF 5", true, false, 't', 0, 5},
        {"A-AXIS 20\nCUTOFF 12", true, true, 'o', 7, 12},
        {"A-AXIS 20\nCUTOFF 10", true, false, 'o', 0, 10},  // a reach equal to the half-width
        {"A-AXIS 20\nOCTAHEDRON\nCUTOFF 8.6", true, false, '8', 0, 8.6},
        {"A-AXIS 20\nB-AXIS 18\nOCTAHEDRON\nCUTOFF 8", true, false, 'o', 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        atoms_at({0.0, 5.0}, c.keys);
        EXPECT_EQ(BOUND.use_bounds, c.periodic);
        EXPECT_EQ(BOUND.use_image, c.periodic);
        EXPECT_EQ(BOUND.use_replica, c.replica);
        EXPECT_DOUBLE_EQ(CUTOFF.vdwcut, c.vdwcut);
        if (!c.periodic) continue;
        EXPECT_EQ(BOXES.orthogonal, c.shape == 'o');
        EXPECT_EQ(BOXES.monoclinic, c.shape == 'm');
        EXPECT_EQ(BOXES.triclinic, c.shape == 't');
        EXPECT_EQ(BOXES.octahedron, c.shape == '8');
        if (c.replica && c.ncell > 0) EXPECT_EQ(CELL.ncell, c.ncell);
    }
    atoms_at({0.0, 5.0}, "A-AXIS 20\nCUTOFF 12");
    const std::array<int32_t, 3> order[7] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(CELL.icell[size_t(k)], order[k - 1]);
    EXPECT_DOUBLE_EQ(CELL.xcell, 40.0);
    atoms_at({0.0, 5.0}, "A-AXIS 20\nBETA 100");
    EXPECT_DOUBLE_EQ(BOXES.alpha, 90.0);
    EXPECT_DOUBLE_EQ(BOXES.gamma, 90.0);
    EXPECT_DOUBLE_EQ(BOXES.zbox, 20.0);
}

// Minimum image in an orthogonal box and in a truncated octahedron.
TEST(MmPeriodic, MinimumImage) {
    atoms_at({0.0, 5.0}, "A-AXIS 10\nCUTOFF 4");
    const struct {
        double in[3], out[3];
    } cases[] = {{{6, 0, 0}, {-4, 0, 0}}, {{5, 0, 0}, {5, 0, 0}}, {{-5, 0, 0}, {-5, 0, 0}}, {{-17, 3, 12}, {3, 3, 2}}};
    for (const auto& c : cases) {
        double v[3] = {c.in[0], c.in[1], c.in[2]};
        image(v[0], v[1], v[2], 0);
        for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(v[j], c.out[j]);
    }
    atoms_at({0.0, 5.0}, "A-AXIS 10\nOCTAHEDRON\nCUTOFF 4");
    ASSERT_TRUE(BOXES.octahedron);
    double v[3] = {4, 4, 0};
    image(v[0], v[1], v[2], 0);
    EXPECT_DOUBLE_EQ(v[0], -1);
    EXPECT_DOUBLE_EQ(v[1], -1);
    EXPECT_DOUBLE_EQ(v[2], -5);
}

// The replica cells see every partner within the reach once: terms whose own cutoff is below
// half the box give the minimum-image energy also when another term's reach needs replicas; and
// moving a molecule by a box edge changes nothing.
TEST(MmPeriodic, ReplicaCellsAgreeWithTheMinimumImage) {
    const std::string box = "A-AXIS 9.0\nB-AXIS 9.4\nC-AXIS 9.2\nVDW 2 1.6 0.02 0.92\n";
    setup_fixture("water", box + "VDW-CUTOFF 4.2\nCHG-CUTOFF 4.4\n");
    ASSERT_FALSE(BOUND.use_replica);
    energy();
    const auto plain = ENERGI.e;
    setup_fixture("water", box + "VDW-CUTOFF 4.2\nCHG-CUTOFF 4.4\nDIPOLE 1 2 0.3\nDPL-CUTOFF 6.0\n");
    ASSERT_TRUE(BOUND.use_replica);
    energy();
    EXPECT_NEAR(ENERGI.e[12], plain[12], 1e-10);
    EXPECT_NEAR(ENERGI.e[14], plain[14], 1e-10);
    const auto before = ENERGI.e;
    for (int i = 40; i <= 42; ++i) ATOMST.x[size_t(i)] += 9.0, ATOMST.z[size_t(i)] -= 9.2;
    energy();
    for (int c : {12, 14, 15, 16}) EXPECT_NEAR(ENERGI.e[size_t(c)], before[size_t(c)], 1e-9) << c;
    // bounds moved the molecule back whole
    EXPECT_LT(std::fabs(ATOMST.x[40]), 4.5);
    EXPECT_NEAR(ATOMST.x[41] - ATOMST.x[40], 0.938355 - 0.049035, 1e-9);
}

TEST(MmPeriodicDeath, BoxesThatCannotBeBuilt) {
    // An octahedron whose cutoff needs replicas, and more than 500 replica cells (a cutoff below
    // 1000000 is kept in a periodic box).
    const struct {
        const char* keys;
        const char* message;
    } cases[] = {{"A-AXIS 10\nOCTAHEDRON\nCUTOFF 9", "Truncated Octahedron cannot be Replicated"},
                 {"A-AXIS 2\nCUTOFF 20", "Increase MAXCELL"},
                 {"A-AXIS 30\nCUTOFF 999999", "Increase MAXCELL"}};
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                output_to_stderr();
                atoms_at({0.0, 1.0}, c.keys);
                std::exit(3);
            },
            testing::ExitedWithCode(143), std::string(c.message) + ".*Unable to Continue")
            << c.keys;
}

// Two atoms on one point: the energy is infinite or finite as the form says, the gradient stays
// finite, so a relaxation is never sent along NaN.
TEST(MmNonbondedFaults, CoincidentAtomsGiveNoNaNGradient) {
    const struct {
        const char* keys;
        bool finite_energy;
    } cases[] = {{"CHARGE 1 0.0", false},
                 {"CHARGE 1 0.0\nVDWTYPE BUFFERED-14-7", true},
                 {"CHARGE 1 0.0\nVDWTYPE GAUSSIAN\nGAUSSTYPE LJ-4", true},
                 {"CHARGE 1 0.0\nVDWTYPE BUCKINGHAM\nA-EXPTERM 184000\nB-EXPTERM 12\nC-EXPTERM 2.25", false},
                 {"VDWTERM NONE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        atoms_at({0.0, 0.0, 4.0}, c.keys);
        double e = 0;
        std::vector<double> g;
        gradient(e, g);
        EXPECT_EQ(std::isfinite(e), c.finite_energy);
        EXPECT_FALSE(std::isnan(e));
        for (double v : g) EXPECT_TRUE(std::isfinite(v));
        // the third atom still feels the other two
        EXPECT_NE(g[6], 0.0);
    }
}

// A special or hydrogen-bond pair naming a class beyond the class tables is refused with the
// class-limit message and stops the set-up, instead of writing past the tables.
TEST(MmNonbondedFaultsDeath, PairClassBeyondTheTables) {
    for (const char* keys : {"VDWPR 300 1 3.0 0.1", "HBOND 1 251 2.0 1.0", "VDW 251 1.9 0.1"})
        EXPECT_EXIT(
            {
                output_to_stderr();
                atoms_at({0.0, 4.0}, keys);
                std::exit(3);
            },
            testing::ExitedWithCode(143), "Only Atom Classes through +250 are Allowed")
            << keys;
    // The line is refused before anything is stored.
    atoms_at({0.0, 4.0});
    keys_only("VDWPR 300 1 3.0 0.1\n");
    INFORM.abort = false;
    kvdw();
    EXPECT_TRUE(INFORM.abort);
    EXPECT_TRUE(PARAMS.vdwpr.e.empty());
}

// The method of lights finds the same pairs as the full loops: energies and gradients agree,
// without a box, with the minimum image and with replica cells.
TEST(MmLights, SamePairsAsTheFullLoops) {
    const struct {
        const char* fixture;
        const char* keys;
    } cases[] = {
        {"butane", "CUTOFF 3.6\nCHG-TAPER 2.0\n"},
        {"butane", "VDWTYPE BUFFERED-14-7\nVDW 2 1.487 0.0157 0.92\nCUTOFF 4.0\n"},
        {"water", "A-AXIS 12.0\nCUTOFF 5.5\n"},
        {"water", "A-AXIS 12.0\nCUTOFF 5.5\nVDWTYPE MM3-HBOND\nA-EXPTERM 184000.0\nB-EXPTERM 12.0\nC-EXPTERM 2.25\n"
                  "HBOND 1 2 2.11 4.0\nVDW 2 1.6 0.02 0.92\n"},
        {"water", "A-AXIS 9.0\nB-AXIS 10.0\nC-AXIS 9.5\nCUTOFF 5.0\nTAPER 3.0\n"},
        {"water", "A-AXIS 11.0\nBETA 105.0\nCUTOFF 4.5\n"},
        {"water", "A-AXIS 11.0\nALPHA 80.0\nBETA 100.0\nGAMMA 95.0\nCUTOFF 4.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        setup_fixture(c.fixture, c.keys);
        double e0 = 0;
        std::vector<double> g0;
        gradient(e0, g0);
        const auto comps = ENERGI.e;
        const double en0 = energy();
        setup_fixture(c.fixture, std::string(c.keys) + "LIGHTS\n");
        ASSERT_TRUE(CUTOFF.use_lights);
        double e1 = 0;
        std::vector<double> g1;
        gradient(e1, g1);
        for (int k : {12, 13, 14}) EXPECT_NEAR(ENERGI.e[size_t(k)], comps[size_t(k)], 1e-10 * std::max(1.0, std::fabs(comps[size_t(k)]))) << k;
        EXPECT_NEAR(energy(), en0, 1e-10 * std::max(1.0, std::fabs(en0)));
        ASSERT_EQ(g0.size(), g1.size());
        double worst = 0;
        for (size_t j = 0; j < g0.size(); ++j) worst = std::max(worst, std::fabs(g0[j] - g1[j]));
        EXPECT_LT(worst, 1e-9);
    }
}

// The tables of lights hold 1000 sites and 8000 entries: a call with more sites, or with more
// sites and images than the entries, stops instead of writing past them.
namespace {
// lights over nsite sites along x in the model of two argon-like atoms with the given box keys.
void lights_over(const char* keys, int nsite) {
    atoms_at({0.0, 5.0}, keys);
    switch_("VDW");
    std::vector<int32_t> map;
    std::vector<double> x(size_t(8 * nsite + 1)), y(x.size()), z(x.size());
    for (int s = 1; s <= nsite; ++s) x[size_t(s)] = 0.01 * s;
    lights(nsite, map, x, y, z);
}
}  // namespace

TEST(MmLightsDeath, TooManySitesOrImages) {
    for (const char* keys : {"", "A-AXIS 20\nCUTOFF 12"})
        EXPECT_EXIT(
            {
                output_to_stderr();
                lights_over(keys, 1001);
                std::exit(3);
            },
            testing::ExitedWithCode(143), "LIGHTS  --  Too many Sites and Images for Method of Lights.*Unable to Continue")
            << keys;
    // At the limits the method runs: 1000 sites, and 1000 sites with seven replica cells.
    lights_over("", 1000);
    EXPECT_EQ(LIGHT.nlight, 1000);
    lights_over("A-AXIS 20\nCUTOFF 12", 1000);
    ASSERT_EQ(CELL.ncell, 7);
    EXPECT_EQ(LIGHT.nlight, 8000);
}

TEST(MmLightsDeath, BoxesTheMethodCannotSearch) {
    // Three replica cells along an axis, and a truncated octahedron.
    const struct {
        const char* keys;
        const char* message;
    } cases[] = {{"A-AXIS 9.0\nCUTOFF 9.5\nLIGHTS\n", "LIGHTS  --  Cutoff Distance is Too Large for Method of Lights"},
                 {"A-AXIS 30.0\nOCTAHEDRON\nCUTOFF 9.0\nLIGHTS\n", "LIGHTS  --  Method of Lights unsuitable for Truncated Octahedron"}};
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                setup_fixture("water", c.keys);
                output_to_stderr();
                energy();
                std::exit(3);
            },
            testing::ExitedWithCode(143), std::string(c.message) + ".*Unable to Continue")
            << c.keys;
}
