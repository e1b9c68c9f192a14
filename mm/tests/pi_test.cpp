// The pi system: set-up from PISYSTEM, the pi-SCF bond orders and the rescaled bond and torsion
// parameters against the independent PPP evaluation of pi_reference.py (pi_reference.txt), the
// SCF repeated at each geometry, and the p-orbital plane failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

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

void setup_fixture(const std::string& name, const std::string& extra = "") {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + slurp(DATA + name + ".xyz") + " $END\n $FELKEY\n" + slurp(DATA + name + ".key") +
                          extra + " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
    piscf_reset();
}

// (fixture, kind, atom, atom) -> value
std::map<std::tuple<std::string, std::string, int, int>, double> reference() {
    std::map<std::tuple<std::string, std::string, int, int>, double> r;
    std::ifstream in(DATA + "pi_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string f, k;
        int a, b;
        double v;
        w >> f >> k >> a >> b >> v;
        r[{f, k, a, b}] = v;
    }
    return r;
}

}  // namespace

TEST(MmPiSystem, SetUpLists) {
    setup_fixture("butadiene");
    EXPECT_TRUE(POTENT.use[T_ORBIT]);
    ASSERT_EQ(PISTUF.norbit, 4);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(PISTUF.iorbit[size_t(i)], i);
    EXPECT_EQ(PISTUF.nbpi, 3);
    // Four torsions about each of the three pi bonds.
    EXPECT_EQ(PISTUF.ntpi, 12);
    EXPECT_EQ(PICALC.nfill, 2);
    EXPECT_NEAR(PICALC.w[1], 11.16 * 0.03675024898293686, 1e-15);
    // Each carbon's p orbital is perpendicular to the plane of its three neighbours.
    EXPECT_EQ(PISTUF.piperp[1], (std::array<int32_t, 3>{2, 5, 6}));
    // Two lines: the later one overwrites only the entries it gives.
    setup_fixture("benzene", "PISYSTEM 1 2\n");
    EXPECT_EQ(PISTUF.norbit, 2);  // -1 6 read first, then 1 2 over it: the list is 1 2
    setup_fixture("benzene", "PISYSTEM -5 3\n");
    EXPECT_TRUE(POTENT.use[T_ORBIT]);
    EXPECT_EQ(PISTUF.norbit, 0);
}

TEST(MmPiSystem, BondOrdersAndRescaledParametersMatchTheReference) {
    const auto ref = reference();
    ASSERT_EQ(ref.size(), 45u);
    for (const char* f : {"butadiene", "benzene"}) {
        SCOPED_TRACE(f);
        setup_fixture(f);
        const double base_k = BOND.bk[size_t(PISTUF.bpi[1][0])];
        std::vector<double> base2(size_t(PISTUF.ntpi + 1));
        for (int k = 1; k <= PISTUF.ntpi; ++k) base2[size_t(k)] = PITERM.torsp2[size_t(k)];
        // The first call of the process (the set-up forgets the carried Fock matrix).
        EXPECT_TRUE(piscf());
        for (int k = 1; k <= PISTUF.nbpi; ++k) {
            const int b = PISTUF.bpi[size_t(k)][0];
            const int a1 = BOND.ibnd[size_t(b)][0], a2 = BOND.ibnd[size_t(b)][1];
            SCOPED_TRACE(std::to_string(a1) + "-" + std::to_string(a2));
            // The reference follows the same iteration, so everything agrees to the ten digits
            // of its file; a resonance integral converted with 1/627.5095 instead of the Morse
            // fit's own kcal/mol factor shows here as ~5e-6 in the planar torsion factors.
            EXPECT_NEAR(PIBOND.pnpl[size_t(k)], ref.at({f, "order", a1, a2}), 1e-9);
            EXPECT_NEAR(PIBOND.pbpl[size_t(k)], ref.at({f, "torsfactor", a1, a2}), 1e-9);
            EXPECT_NEAR(BOND.bk[size_t(b)], ref.at({f, "force", a1, a2}), 1e-9);
            EXPECT_NEAR(BOND.bl[size_t(b)], ref.at({f, "length", a1, a2}), 1e-9);
        }
        for (int k = 1; k <= PISTUF.ntpi; ++k) {
            const int t = PISTUF.tpi[size_t(k)][0], kb = PISTUF.tpi[size_t(k)][1];
            EXPECT_DOUBLE_EQ(TORST.t[size_t(t)][2].v, base2[size_t(k)] * PIBOND.pbpl[size_t(kb)]);
        }
        EXPECT_NE(BOND.bk[size_t(PISTUF.bpi[1][0])], base_k);
    }
}

// The drivers run the pi-SCF before the terms at every geometry: stretching the central bond of
// butadiene changes its bond order and hence its force constant, and the gradient stays the
// derivative of the energy at fixed parameters only up to that change, so only the energy and
// the orders are checked here.
TEST(MmPiSystem, RepeatedAtEveryGeometry) {
    setup_fixture("butadiene");
    energy();
    const int b = PISTUF.bpi[2][0];
    const double k0 = BOND.bk[size_t(b)], p0 = PIBOND.pnpl[2];
    ATOMST.x[3] += 0.08;
    energy();
    EXPECT_LT(PIBOND.pnpl[2], p0);
    EXPECT_LT(BOND.bk[size_t(b)], k0);
    // Back at the first geometry the orders return to within the SCF's convergence (each call
    // starts from the Fock matrix of the last one and stops at an energy change of 1e-8).
    ATOMST.x[3] -= 0.08;
    energy();
    EXPECT_NEAR(PIBOND.pnpl[2], p0, 1e-4);
}

// Under DEBUG the SCF prints its passes, matrices and bond orders, and pialter the new values.
TEST(MmPiSystem, DebugPrintsTheBondOrders) {
    setup_fixture("butadiene", "DEBUG\n");
    testing::internal::CaptureStdout();
    piscf();
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* text : {" Planar SCF-MO Iteration", " Nonpln SCF-MO Iteration", " Orbital Energies", " Gamma Matrix",
                             " PI Bond Orders", " PIALTER  --  Bond", " PIALTER  --  Torsion"})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    char line[64];
    std::snprintf(line, sizeof line, "%9d%5d   %10.4f", 2, 3, PIBOND.pnpl[2]);
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(MmPiSystemDeath, AtomWithoutAPlaneStops) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            setup_fixture("butadiene", "PISYSTEM -1 5\n");
            std::exit(3);
        },
        testing::ExitedWithCode(143), "PIPLANE  --  Failure to Define a p-Orbital Plane for Atom     5");
}
