// The energy an FMO2 run hands on (to a geometry search, to later steps): the two-body total it
// prints, on every process; 0.0 when a pair's SCF did not converge, whatever total is printed.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

// Propane (6-31G, angstrom) cut at both C-C bonds into three one-carbon fragments, with the hybrid
// set of tests/decks/fmo_hybrid_sets.py. The two pairs across a cut start from the guess and need
// 13 SCF iterations; the monomers at most 12 (the first sweep, from the guess), the far pair 10.
// (With two fragments a failed pair would make the printed total 0 as well, and hide whether the
// zero handed on is the failure's.)
std::string deck(const std::string& contrl) {
    return " $CONTRL RUNTYP=ENERGY NPRINT=-5 " + contrl +
           " $END\n"
           " $SCF CONV=1.0E-09 $END\n"
           " $BASIS GBASIS=N31 NGAUSS=6 $END\n"
           " $FMO    NFRAG=3 INDAT(1)=1,1,1,1,2,2,2,3,3,3,3 $END\n"
           " $FMOHYB\n"
           " C631 9 5\n"
           " 1 0  -0.069673   0.187252  -0.000000  -0.000000\n"
           "       0.378348   0.191016  -0.000000  -0.000000   0.192055\n"
           " 0 1   1.005848   0.003937   0.000000  -0.000000\n"
           "      -0.000000  -0.038595   0.000000  -0.000000  -0.000000\n"
           " 0 1  -0.069673   0.187252  -0.178355   0.308919\n"
           "      -0.126116   0.191016  -0.090536   0.156812  -0.064018\n"
           " 0 1  -0.069673   0.187252   0.356709   0.000000\n"
           "      -0.126116   0.191016   0.181071   0.000000  -0.064018\n"
           " 0 1  -0.069673   0.187252  -0.178355  -0.308919\n"
           "      -0.126116   0.191016  -0.090536  -0.156812  -0.064018\n"
           " $END\n"
           " $FMOBND\n"
           " -1 5 C631 C631\n"
           " -8 5 C631 C631\n"
           " $END\n"
           " $FMOXYZ\n"
           " C 6 0.883346 0.883346 0.883346\n"
           " H 1 0.522888 1.911311 0.845151\n"
           " H 1 1.911311 0.845151 0.522888\n"
           " H 1 0.845151 0.522888 1.911311\n"
           " C 6 0.000000 0.000000 0.000000\n"
           " H 1 -0.629312 0.629312 -0.629312\n"
           " H 1 -0.629312 -0.629312 0.629312\n"
           " C 6 0.883346 -0.883346 -0.883346\n"
           " H 1 1.663345 -0.274922 -1.341082\n"
           " H 1 0.274922 -1.341082 -1.663345\n"
           " H 1 1.341082 -1.663345 -0.274922\n"
           " $END\n"
           " $DATA\nLibrary\nC1\nH 1\nC 6\n $END\n";
}

RunResult run(const std::string& text, int np) {
    const korvid::testing_util::ScratchDir scratch("fmoene");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/ene.inp";
    std::ofstream(inp) << text;
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) + "/scripts/filenames.sh; korvid_bind_files " +
                            dir + " ene; export INPUT=" + inp + " PUNCH=" + dir + "/ene.dat PXJ_SCRATCH=" + dir +
                            "; unset OUTPUT; PXJKICK_TIMEOUT=120 timeout -s KILL 180 " + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + FMO_ENERGY_PROG_PATH + " -scr " + dir + "' 2>&1";
    return korvid::testing::run_shell(cmd);
}

// The printed two-body total, and per process the two energies handed on.
double printed(const std::string& out) {
    std::smatch m;
    const std::regex re("Total energy of the molecule: Euncorr\\(2\\)= +(-?[0-9.]+)");
    double e = 1.0;
    for (auto it = out.cbegin(); std::regex_search(it, out.cend(), m, re); it = m.suffix().first) e = std::stod(m[1]);
    return e;
}

std::vector<std::pair<double, double>> handed(const std::string& out, int np) {
    std::vector<std::pair<double, double>> v(size_t(np), {1.0, 1.0});
    const std::regex re("@ENERGY ([0-9]+) (-?[0-9.]+) (-?[0-9.]+)");
    std::smatch m;
    for (auto it = out.cbegin(); std::regex_search(it, out.cend(), m, re); it = m.suffix().first) {
        const int k = std::stoi(m[1]);
        if (k >= 0 && k < np) v[size_t(k)] = {std::stod(m[2]), std::stod(m[3])};
    }
    return v;
}

TEST(FmoEnergy, TheTwoBodyTotalOrZeroWhenAPairFailed) {
    struct Case {
        const char* what;
        const char* contrl;
        bool fails;
    } cases[] = {
        {"all converged", "", false},
        {"two pairs' SCFs stop at MAXIT=12", "MAXIT=12", true},
    };
    for (const Case& c : cases)
        for (int np : {1, 2}) {
            SCOPED_TRACE(c.what + std::string(", processes ") + std::to_string(np));
            const RunResult r = run(deck(c.contrl), np);
            ASSERT_EQ(r.status, 0) << r.out;
            const double e2 = printed(r.out);
            // Converged: near the RHF energy of propane; failed: a sum with two zero pair
            // energies, far from it and from 0.
            if (c.fails)
                ASSERT_GT(std::fabs(e2), 1.0) << r.out;
            else
                ASSERT_LT(e2, -100.0) << r.out;
            EXPECT_EQ(r.out.find("     2 of 2-body energies diverged!!!") != std::string::npos, c.fails) << r.out;
            for (const auto& [funct, w3] : handed(r.out, np)) {
                if (c.fails) {
                    EXPECT_EQ(funct, 0.0);
                    EXPECT_EQ(w3, 0.0);
                } else {
                    EXPECT_NEAR(funct, e2, 1e-8);
                    EXPECT_NEAR(w3, e2, 1e-8);
                }
            }
        }
}

}  // namespace
