// The ROHF branch of the open-shell excitation driver after a real ROHF run (the input phase takes
// no excitations with ROHF, so the test program calls the TDDFT step itself): triplet CH2 and H2+
// in 6-31G(d), TDHF with direct integrals. The branch takes the alpha orbitals and orbital
// energies for both spins, whatever records 19 and 21 hold: it gives the states of the UHF path
// fed the alpha set twice (ROHF orbitals are no UHF solution: three of CH2's squared roots are
// negative, carried as their moduli); and for H2+, whose one electron makes the ROHF and UHF
// orbitals the same, the states of a UHF run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

const char* const kCh2 = "C 6.0 0.0 0.0 0.0\nH 1.0 0.0 1.869619439483 0.794558026162\n"
                         "H 1.0 0.0 -1.869619439483 0.794558026162\n";
const char* const kH2p = "H 1.0 0.0 0.0 1.0\nH 1.0 0.0 0.0 -1.0\n";

std::string deck(const std::string& scf, const std::string& charge_mult, const std::string& atoms) {
    return " $CONTRL SCFTYP=" + scf + " " + charge_mult +
           " RUNTYP=ENERGY UNITS=BOHR ICUT=20 $END\n"
           " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n"
           " $SCF CONV=1.0E-10 DIRSCF=.TRUE. $END\n"
           " $DATA\nOPEN SHELL\nC1\n" +
           atoms + " $END\n";
}

// Runs the test program on the deck with UTDMODE = mode and UTDSTATES = states.
RunResult run(const std::string& text, const std::string& mode, int states) {
    const korvid::testing_util::ScratchDir scratch("utdrohf");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/utd.inp";
    std::ofstream(inp) << text;
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) +
                            "/scripts/filenames.sh; korvid_bind_files " + dir + " utd; export INPUT=" + inp +
                            " PUNCH=" + dir + "/utd.dat PXJ_SCRATCH=" + dir + "; unset OUTPUT; export UTDMODE=" +
                            mode + " UTDSTATES=" + std::to_string(states) +
                            "; PXJKICK_TIMEOUT=240 timeout -s KILL 300 " + PXJKICK_PATH + " 1 " + UTDDFT_PROG_PATH +
                            " -scr " + dir + "' 2>&1";
    RunResult r = korvid::testing::run_shell(cmd);
    return r;
}

std::map<std::string, double> checks(const RunResult& r) {
    std::map<std::string, double> m;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string tag, name;
        double v = 0;
        if (l >> tag >> name >> v && tag == "CHECK") m[name] = v;
    }
    return m;
}

bool has(const RunResult& r, const std::string& s) { return r.out.find(s) != std::string::npos; }

std::string lines_with(const RunResult& r, const std::string& s) {
    std::istringstream in(r.out);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find(s) != std::string::npos) out += line + "\n";
    return out;
}

struct Case {
    const char* what;
    const char* atoms;
    const char* charge_mult;
    int states;
    const char* other_scf;   // the reference of the run compared with
    const char* other_mode;  // and what its TDDFT step sees
};

}  // namespace

TEST(UtdRohfBranch, EqualsTheUhfPathOnTheSameOrbitals) {
    const Case cases[] = {
        {"triplet CH2: the alpha set for both spins", kCh2, "MULT=3", 5, "ROHF", "alpha"},
        {"H2+: ROHF and UHF orbitals coincide", kH2p, "ICHARG=1 MULT=2", 3, "UHF", "asis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult rohf = run(deck("ROHF", c.charge_mult, c.atoms), "junk", c.states);
        const RunResult other = run(deck(c.other_scf, c.charge_mult, c.atoms), c.other_mode, c.states);
        for (const RunResult* r : {&rohf, &other}) {
            ASSERT_EQ(r->status, 0) << r->out;
            EXPECT_TRUE(has(*r, "DONE")) << r->out;
            EXPECT_FALSE(has(*r, "FAILED IN TDDFT STEP")) << r->out;
        }
        EXPECT_TRUE(has(rohf, "TDHF CALCULATION FOR SCFTYP=ROHF")) << rohf.out;
        EXPECT_TRUE(has(rohf, "TD-DFT/ROHF-NONE     CALCULATION CONVERGED")) << rohf.out;
        EXPECT_TRUE(has(other, "TD-DFT/UHF -NONE     CALCULATION CONVERGED")) << other.out;
        const std::map<std::string, double> a = checks(rohf), b = checks(other);
        for (int k = 1; k <= c.states; ++k) {
            for (const char* q : {"w", "f"}) {
                const std::string name = std::string(q) + std::to_string(k);
                ASSERT_TRUE(a.count(name) && b.count(name)) << name << "\n" << rohf.out << other.out;
                EXPECT_NEAR(a.at(name), b.at(name), 1e-10) << name;
            }
        }
        EXPECT_EQ(a.count("w" + std::to_string(c.states + 1)), 0u);
        // The initial vectors by the alpha orbital energies: the same table.
        EXPECT_EQ(lines_with(rohf, "TRIAL VEC."), lines_with(other, "TRIAL VEC."));
        EXPECT_FALSE(lines_with(rohf, "TRIAL VEC.").empty());
    }
}
