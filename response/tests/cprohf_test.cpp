// The open-shell response step of an analytic ROHF Hessian: the orbital Hessian built in column
// slices on the work file equals the one built in memory, column by column, and a debug run prints
// every intermediate of the step without changing the answer. Whole runs of the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

RunResult run(const std::string& text, int np = 1) {
    const korvid::testing_util::ScratchDir scratch("cprohf");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/p.inp";
    std::ofstream(inp) << text;
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) +
                            "/scripts/filenames.sh; korvid_bind_files " + dir + " p; export INPUT=" + inp +
                            " PUNCH=" + dir + "/p.dat PXJ_SCRATCH=" + dir +
                            "; unset OUTPUT; PXJKICK_TIMEOUT=240 timeout -s KILL 300 " + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + KORVID_PATH + " -scr " + dir + "' 2>&1";
    RunResult r = korvid::testing::run_shell(cmd);
    return r;
}

// NH2 doublet, ROHF/6-31G, near its minimum: 44 rotations between the core, open and virtual shells.
std::string deck(const std::string& contrl, const std::string& cphf) {
    return " $CONTRL SCFTYP=ROHF MULT=2 RUNTYP=HESSIAN UNITS=BOHR " + contrl +
           " $END\n $BASIS GBASIS=N31 NGAUSS=6 $END\n $SCF NCONV=10 $END\n $FORCE METHOD=ANALYTIC $END\n" + cphf +
           " $DATA\nNH2\nC1\nN 7.0 0.0 0.0 -0.169791413\nH 1.0 0.0 1.55491379 0.949895707\n"
           "H 1.0 0.0 -1.55491379 0.949895707\n $END\n";
}

using Matrix = std::map<std::pair<int, int>, double>;

// The matrix printed in blocks of columns after the line at pos; columns shifted by col0.
Matrix parse_matrix(const std::string& out, size_t pos, int col0) {
    Matrix m;
    std::istringstream in(out.substr(out.find('\n', pos) + 1));
    std::string line;
    std::vector<int> cols;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<std::string> tok;
        for (std::string t; ls >> t;) tok.push_back(t);
        if (tok.empty()) continue;
        bool ints = true, row = tok.size() > 1 && tok[0].find('.') == std::string::npos;
        for (const auto& t : tok) ints = ints && t.find_first_not_of("0123456789") == std::string::npos;
        for (size_t k = 1; row && k < tok.size(); ++k) row = tok[k].find('.') != std::string::npos;
        if (ints) {
            cols.clear();
            for (const auto& t : tok) cols.push_back(std::atoi(t.c_str()));
        } else if (row && tok.size() - 1 <= cols.size()) {
            const int r = std::atoi(tok[0].c_str());
            for (size_t k = 1; k < tok.size(); ++k) m[{r, cols[k - 1] + col0 - 1}] = std::atof(tok[k].c_str());
        } else {
            break;
        }
    }
    return m;
}

std::vector<double> frequencies(const std::string& out) {
    std::vector<double> f;
    size_t pos = 0;
    while ((pos = out.find("FREQUENCY:", pos)) != std::string::npos) {
        std::istringstream ls(out.substr(pos + 10, out.find('\n', pos) - pos - 10));
        for (double v; ls >> v;) f.push_back(v);
        ++pos;
    }
    return f;
}

TEST(CprohfSlices, SlicesEqualTheInMemoryHessianColumnByColumn) {
    const RunResult mem = run(deck("EXETYP=CPHF", ""));
    ASSERT_EQ(mem.status, 0) << mem.out;
    const size_t at = mem.out.find("THE CPHF -A- MATRIX IS");
    ASSERT_NE(at, std::string::npos) << mem.out;
    const Matrix a = parse_matrix(mem.out, at, 1);
    ASSERT_EQ(a.size(), size_t(44 * 44));
    // Symmetric, with a positive diagonal at a minimum.
    for (int r = 1; r <= 44; ++r) {
        EXPECT_GT(a.at({r, r}), 0.0) << r;
        for (int c = 1; c < r; ++c) EXPECT_EQ(a.at({r, c}), a.at({c, r})) << r << " " << c;
    }
    for (const char* what : {"NCO,NSETO,NOPEN,NPAIR,NORB,NHAM=   4   1   1   0   5   2", "    F=   1.00000   0.50000",
                             "GEN.LAG. -ZETA- FOR SHELL   2", "-W- FOR DERIVATIVE A=9", "THE CPHF -B- MATRIX IS",
                             "CPHF RESPONSE VECTORS -U-", "HESSIAN WITH NON-CPHF WA*UB TERMS",
                             "NUCLEAR HESSIAN WITH SA*EB TERMS"})
        EXPECT_NE(mem.out.find(what), std::string::npos) << what;

    const RunResult disk = run(deck("EXETYP=CPHF", " $CPHF SOLVER=ONDISK $END\n"));
    ASSERT_EQ(disk.status, 0) << disk.out;
    ASSERT_NE(disk.out.find("THE -A- MATRIX WILL BE FORMED IN    2 SLICES OF     22 COLUMNS."), std::string::npos)
        << disk.out;
    Matrix b;
    size_t pos = 0;
    int slices = 0;
    while ((pos = disk.out.find("SLICE OF -A- MATRIX FOR ROTATIONS", pos)) != std::string::npos) {
        const int first = std::atoi(disk.out.substr(pos + 33, 5).c_str());
        for (const auto& [k, v] : parse_matrix(disk.out, pos, first)) b[k] = v;
        ++slices;
        ++pos;
    }
    EXPECT_EQ(slices, 2);
    ASSERT_EQ(b.size(), a.size());
    for (const auto& [k, v] : a) EXPECT_NEAR(b.at(k), v, 1e-7) << k.first << " " << k.second;

    // Both give the frequencies of the normal run (psi4 1.3.2 five-point differences of analytic
    // ROHF gradients, as in the hess_rohf_nh2 deck: 1657.47, 3566.41, 3690.10 cm-1).
    const std::vector<double> fm = frequencies(mem.out), fd = frequencies(disk.out);
    ASSERT_EQ(fm.size(), size_t(9));
    ASSERT_EQ(fd.size(), size_t(9));
    const double want[3] = {1657.47, 3566.41, 3690.10};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(fm[6 + k], want[k], 0.015) << k;
        EXPECT_NEAR(fd[6 + k], want[k], 0.03) << k;
    }
}

}  // namespace
