// The non-bonded terms: the van der Waals forms, charges and bond dipoles against OpenMM and the
// independent evaluation of nonbonded_reference.py, gradients against central differences of the
// package's own energies, cutoffs and switching, and periodic boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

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
