// The dimer of fragments 1 and 2 that makemol builds from a fragment run's tables against the
// same molecule given as a plain $DATA deck: atoms, charge, multiplicity, electrons, the shell
// table and the overlap, kinetic and one-electron Hamiltonian matrices (1e-12), on one and two
// processes. A third water in fragment 3 stays out of the dimer. And the slot and basis tables of
// ethane cut at its C-C bond, against a count by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

// Two waters 3 A apart and a third far off, in bohr.
const char* kAtoms[9] = {"0.0 0.0 0.0",       "1.4305 1.1074 0.0",   "-1.4305 1.1074 0.0",
                         "0.0 0.0 5.6692",    "1.4305 1.1074 5.6692", "-1.4305 1.1074 5.6692",
                         "0.0 0.0 15.0",      "1.4305 1.1074 15.0",  "-1.4305 1.1074 15.0"};
const char* kZ[9] = {"8", "1", "1", "8", "1", "1", "8", "1", "1"};

std::string fragment_deck() {
    std::string d =
        " $CONTRL RUNTYP=ENERGY UNITS=BOHR $END\n"
        " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n"
        " $FMO    NFRAG=3 INDAT(1)=1,1,1,2,2,2,3,3,3 $END\n"
        " $FMOXYZ\n";
    for (int a = 0; a < 9; ++a) d += std::string(" A") + std::to_string(a + 1) + " " + kZ[a] + " " + kAtoms[a] + "\n";
    return d + " $END\n $DATA\nLibrary\nC1\nH 1\nO 8\n $END\n";
}

std::string plain_deck() {
    std::string d =
        " $CONTRL RUNTYP=ENERGY UNITS=BOHR $END\n"
        " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n"
        " $DATA\nWater dimer\nC1\n";
    for (int a = 0; a < 6; ++a) d += std::string(a == 0 || a == 3 ? "O " : "H ") + kZ[a] + ".0 " + kAtoms[a] + "\n";
    return d + " $END\n";
}

// The run's output, with the master's dump (written to a file of its own, so that no other
// process's output can cut its long lines) appended.
RunResult run(const std::string& text, int np) {
    const korvid::testing_util::ScratchDir scratch("fmomol");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/mol.inp";
    std::ofstream(inp) << text;
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) + "/scripts/filenames.sh; korvid_bind_files " +
                            dir + " mol; export INPUT=" + inp + " PUNCH=" + dir + "/mol.dat PXJ_SCRATCH=" + dir +
                            " MAKEMOL_DUMP=" + dir + "/dump.txt; unset OUTPUT; PXJKICK_TIMEOUT=120 timeout -s KILL 180 " +
                            PXJKICK_PATH + " " + std::to_string(np) + " " + MAKEMOL_PROG_PATH + " -scr " + dir + "' 2>&1";
    RunResult r = korvid::testing::run_shell(cmd);
    std::ifstream dump(dir + "/dump.txt");
    std::stringstream d;
    d << dump.rdbuf();
    r.out += "\n" + d.str();
    return r;
}

// The dumped lines by their first word, each a list of numbers.
std::multimap<std::string, std::vector<double>> parse(const std::string& out) {
    std::multimap<std::string, std::vector<double>> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string key;
        w >> key;
        if (key.size() < 2 || key[0] != '@') continue;
        key.erase(0, 1);
        std::vector<double> v;
        double x;
        while (w >> x) v.push_back(x);
        m.emplace(key, v);
    }
    return m;
}

TEST(FmoMakemol, DimerEqualsThePlainMolecule) {
    const RunResult plain = run(plain_deck(), 1);
    ASSERT_EQ(plain.status, 0) << plain.out;
    const auto want = parse(plain.out);
    ASSERT_EQ(want.count("ATOM"), 6u) << plain.out;
    ASSERT_EQ(want.count("S"), 1u) << plain.out;
    for (int np : {1, 2}) {
        SCOPED_TRACE(np);
        const RunResult frag = run(fragment_deck(), np);
        ASSERT_EQ(frag.status, 0) << frag.out;
        for (int k = 0; k < np; ++k) EXPECT_NE(frag.out.find("DONE " + std::to_string(k) + "\n"), std::string::npos);
        const auto got = parse(frag.out);
        EXPECT_EQ(got.count("TABLE_NATFRG"), 1u);
        for (const char* key : {"ATOM", "MOL", "SHELL", "PRIM", "S", "T", "H"}) {
            SCOPED_TRACE(key);
            ASSERT_EQ(got.count(key), want.count(key)) << frag.out;
            auto g = got.equal_range(key);
            auto w = want.equal_range(key);
            for (; g.first != g.second; ++g.first, ++w.first) {
                const std::vector<double>& a = g.first->second;
                const std::vector<double>& b = w.first->second;
                ASSERT_EQ(a.size(), b.size());
                for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << i;
            }
        }
    }
}

TEST(FmoMakemol, SlotTablesOfACutBondAndItsDimer) {
    // tests/decks/fmo_ethane_cut.inp: atoms 1-4 (C, 6-31G, and three H) fragment 1, atoms 5-8 (C of
    // basis set 2, a minimal basis, and three H) fragment 2; atom 1 detached, atom 5 attached.
    std::ifstream in(std::string(SOURCE_ROOT) + "/tests/decks/fmo_ethane_cut.inp");
    std::stringstream deck;
    deck << in.rdbuf();
    const RunResult r = run(deck.str(), 1);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto got = parse(r.out);
    auto table = [&](const char* name) {
        EXPECT_EQ(got.count(name), 1u) << name;
        auto it = got.find(name);
        return it == got.end() ? std::vector<double>{} : it->second;
    };
    using V = std::vector<double>;
    // Fragment 2 holds its own four atoms and one extra slot at the detached carbon.
    EXPECT_EQ(table("TABLE_LATFRG"), (V{1, 5}));
    EXPECT_EQ(table("TABLE_LEXFRG"), (V{5, 9}));
    EXPECT_EQ(table("TABLE_NOWFRG"), (V{4, 4}));
    EXPECT_EQ(table("TABLE_NATFRG"), (V{4, 5}));
    EXPECT_EQ(table("TABLE_IATSLT"), (V{1, 2, 3, 4, 5, 6, 7, 8, 1}));
    // The detached carbon keeps 5 of its charge; the extra slot carries the other 1.
    EXPECT_EQ(table("TABLE_ZANSLT"), (V{5, 1, 1, 1, 6, 1, 1, 1, 1}));
    // Atoms by fragment x 65536 + position; the bond's entry is the extra slot of fragment 2.
    const double f1 = 65536, f2 = 2 * 65536;
    EXPECT_EQ(table("TABLE_IFSFMO"), (V{f1 + 1, f1 + 2, f1 + 3, f1 + 4, f2 + 1, f2 + 2, f2 + 3, f2 + 4, f2 + 5}));
    // 9 + 3 x 2 for fragment 1; 5 + 3 x 2 + the 9 of the detached carbon for fragment 2.
    EXPECT_EQ(table("TABLE_NAOFRG"), (V{15, 20}));

    // The dimer is ethane again: eight atoms, the detached carbon whole, 18 electrons, 9 + 5 + 12
    // functions.
    auto mol = got.find("MOL");
    ASSERT_NE(mol, got.end());
    EXPECT_EQ(mol->second[0], 8);
    EXPECT_EQ(mol->second[1], 0);
    EXPECT_EQ(mol->second[2], 1);
    EXPECT_EQ(mol->second[3], 18);
    std::vector<double> charges;
    for (auto [a, e] = got.equal_range("ATOM"); a != e; ++a) charges.push_back(a->second[1]);
    EXPECT_EQ(charges, (V{6, 1, 1, 1, 6, 1, 1, 1}));
    auto s = got.find("S");
    ASSERT_NE(s, got.end());
    EXPECT_EQ(s->second[0], 26);
}

}  // namespace
