// The dimer of fragments 1 and 2 that makemol builds from a fragment run's tables against the
// same molecule given as a plain $DATA deck: atoms, charge, multiplicity, electrons, the shell
// table and the overlap, kinetic and one-electron Hamiltonian matrices (1e-12), on one and two
// processes. A third water in fragment 3 stays out of the dimer.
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

RunResult run(const std::string& text, int np) {
    const korvid::testing_util::ScratchDir scratch("fmomol");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/mol.inp";
    std::ofstream(inp) << text;
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) + "/scripts/filenames.sh; korvid_bind_files " +
                            dir + " mol; export INPUT=" + inp + " PUNCH=" + dir + "/mol.dat PXJ_SCRATCH=" + dir +
                            "; unset OUTPUT; PXJKICK_TIMEOUT=120 timeout -s KILL 180 " + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + MAKEMOL_PROG_PATH + " -scr " + dir + "' 2>&1";
    return korvid::testing::run_shell(cmd);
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

}  // namespace
