// The response step of an analytic Hessian up to its memory plan: which responses it solves (one
// atom of each equivalent set, no charge-free centre, the field with POLAR), the sizes it prints,
// the stops for too little replicated or distributed memory, EXETYP=CHECK, and the wave
// functions it does not treat. Run by a test program after korvid's own SCF.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

const char* const WATER_C1 = "C1\nO 8.0 0.0 0.0 0.2217\nH 1.0 0.0 1.4309 -0.8867\nH 1.0 0.0 -1.4309 -0.8867\n";
const char* const WATER_C2V = "CNV 2\n\nO 8.0 0.0 0.0 0.2217\nH 1.0 0.0 1.4309 -0.8867\n";
const char* const AMMONIA_C3V = "CNV 3\n\nN 7.0 0.0 0.0 0.1889725988\nH 1.0 1.7763424285 0.0 -0.5291232766\n";

std::string deck(const std::string& data, const std::string& contrl, const std::string& extra) {
    return " $CONTRL SCFTYP=RHF RUNTYP=HESSIAN UNITS=BOHR " + contrl +
           " $END\n $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n" + extra + " $DATA\nMOLECULE\n" + data + " $END\n";
}

RunResult run(const std::string& text, int np = 1, const std::string& env = "") {
    const korvid::testing_util::ScratchDir scratch("cphfx");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/p.inp";
    std::ofstream(inp) << text;
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) +
                            "/scripts/filenames.sh; korvid_bind_files " + dir + " p; export INPUT=" + inp +
                            " PUNCH=" + dir + "/p.dat PXJ_SCRATCH=" + dir +
                            "; unset OUTPUT; " + env + " PXJKICK_TIMEOUT=240 timeout -s KILL 300 " + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + CPHFX_PROG_PATH + " -scr " + dir + "' 2>&1";
    RunResult r = korvid::testing::run_shell(cmd);
    return r;
}

bool has(const RunResult& r, const std::string& s) { return r.out.find(s) != std::string::npos; }

// EXETYP=CHECK: the counts and sizes are printed and the step ends without solving anything or
// writing the polarisability.
TEST(CphfPlan, ResponsesCountedAndSizesPrintedUnderCheck) {
    struct Case {
        const char* what;
        const char* data;
        const char* cphf;
        const char* solving;
    };
    const Case cases[] = {
        {"water from C2v input, POLAR", WATER_C2V, " $CPHF POLAR=.TRUE. $END\n",
         " SOLVING FOR    6 NUCLEAR RESPONSES AND 3 ELECTRIC FIELD RESPONSES"},
        {"water in C1, POLAR", WATER_C1, " $CPHF POLAR=.TRUE. $END\n",
         " SOLVING FOR    9 NUCLEAR RESPONSES AND 3 ELECTRIC FIELD RESPONSES"},
        {"water in C1", WATER_C1, "", " SOLVING FOR    9 NUCLEAR RESPONSES AND 0 ELECTRIC FIELD RESPONSES"},
        {"ammonia from C3v input", AMMONIA_C3V, "", " SOLVING FOR    6 NUCLEAR RESPONSES AND 0 ELECTRIC FIELD RESPONSES"},
        {"water with a charge-free centre", "C1\nO 8.0 0.0 0.0 0.2217\nH 1.0 0.0 1.4309 -0.8867\n"
                                            "H 1.0 0.0 -1.4309 -0.8867\nH 0.0 0.0 0.0 3.0\n",
         "", " SOLVING FOR    9 NUCLEAR RESPONSES AND 0 ELECTRIC FIELD RESPONSES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run(deck(c.data, "EXETYP=CHECK", c.cphf));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r, c.solving)) << r.out;
        EXPECT_TRUE(has(r, "     COUPLED-PERTURBED CLOSED SHELL HARTREE-FOCK")) << r.out;
        EXPECT_TRUE(has(r, "           -FA- WILL USE")) << r.out;
        EXPECT_TRUE(has(r, " -WXY- AND -YA- WILL USE")) << r.out;
        EXPECT_TRUE(has(r, " WORDS OF REPLICATED MEMORY AVAILABLE.")) << r.out;
        EXPECT_TRUE(has(r, "...... DONE WITH CPHF CONTRIBUTIONS ......")) << r.out;
        EXPECT_FALSE(has(r, "PRECONDITIONED CONJUGATE GRADIENT SOLVER")) << r.out;
        EXPECT_TRUE(has(r, "RECORDS 1 1 0")) << r.out;
    }
}

// NWORD below the plan stops with both numbers, GOT being NWORD.
TEST(CphfPlan, TooLittleMemoryStopsWithBothNumbers) {
    const RunResult r = run(deck(WATER_C1, "", " $CPHF POLAR=.TRUE. NWORD=2000 $END\n"));
    EXPECT_EQ(r.status, 911 & 255) << r.out;
    const size_t k = r.out.find(" NOT ENOUGH MEMORY TO DO CPHF, NEED=");
    ASSERT_NE(k, std::string::npos) << r.out;
    int need = 0, got = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + k, " NOT ENOUGH MEMORY TO DO CPHF, NEED=%d GOT=%d", &need, &got), 2);
    EXPECT_EQ(got, 2000);
    EXPECT_GT(need, 2000);
    EXPECT_TRUE(has(r, "     THERE ARE      2000 WORDS OF REPLICATED MEMORY AVAILABLE.")) << r.out;
}

// AOPXJ checks the distributed memory; with none it stops.
TEST(CphfPlan, DistributedMemoryIsChecked) {
    const RunResult r =
        run(deck(WATER_C1, "EXETYP=CHECK", " $SCF DIRSCF=.TRUE. $END\n $CPHF CPHF=AOPXJ POLAR=.TRUE. $END\n"));
    EXPECT_EQ(r.status, 911 & 255) << r.out;
    EXPECT_TRUE(has(r, " DISTRIBUTED DATA CPHF")) << r.out;
    EXPECT_TRUE(has(r, " REQUIRED DISTRIBUTED MEMORY=           1 MWORDS,")) << r.out;
    EXPECT_TRUE(has(r, "AVAILABLE DISTRIBUTED MEMORY=           0 MWORDS.")) << r.out;
    EXPECT_TRUE(has(r, "INCREASE -MEMPXJ- IN YOUR INPUT")) << r.out;
    const RunResult ok = run(deck(WATER_C1, "EXETYP=CHECK",
                                  " $SYSTEM MEMPXJ=1 $END\n $SCF DIRSCF=.TRUE. $END\n $CPHF CPHF=AOPXJ $END\n"));
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_FALSE(has(ok, "INCREASE -MEMPXJ-")) << ok.out;
}

// The whole step with every derivative input zero: the nuclear responses have right-hand sides of
// zero, solved as zero, and leave the force constants and dipole derivatives zero; the field
// responses give the static polarisability, against psi4 1.3.2 (properties('scf',
// properties=['DIPOLE_POLARIZABILITIES']), the values and settings of polar_test.cpp). The
// conjugate-gradient path stops at its fixed relative residual 5.0E-05, DIIS converges fully.
TEST(CphfStep, PolarisabilityThroughTheHessianResponseStep) {
    const double ref[6] = {2.7693730634, 0.0, 6.8717692116, 0.0, 0.0, 4.9570298723};
    struct Case {
        const char* what;
        const char* data;
        const char* extra;
        int np;
        double tol;
    };
    const Case cases[] = {
        {"C1, conjugate gradients", WATER_C1, " $CPHF POLAR=.TRUE. $END\n", 1, 3e-5},
        {"C1, DIIS", WATER_C1, " $CPHF POLAR=.TRUE. SOLVER=DIIS $END\n", 1, 1e-6},
        {"C2v input, DIIS", WATER_C2V, " $CPHF POLAR=.TRUE. SOLVER=DIIS $END\n", 1, 1e-6},
        {"C2v input, stored, 2 processes", WATER_C2V, " $CPHF POLAR=.TRUE. SOLVER=DIIS $END\n", 2, 1e-6},
        {"C2v input, direct, 2 processes", WATER_C2V,
         " $SCF DIRSCF=.TRUE. $END\n $CPHF POLAR=.TRUE. SOLVER=DIIS $END\n", 2, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run(deck(c.data, "ICUT=20", " $SCF CONV=1.0E-9 $END\n" + std::string(c.extra)), c.np,
                                "CPHFX_ZERO=1");
        ASSERT_EQ(r.status, 0) << r.out;
        const size_t k = r.out.find("\nALPHA ");
        ASSERT_NE(k, std::string::npos) << r.out;
        double a[6];
        double largest = -1;
        ASSERT_EQ(std::sscanf(r.out.c_str() + k, "\nALPHA %lf %lf %lf %lf %lf %lf LARGEST %lf", &a[0], &a[1], &a[2],
                              &a[3], &a[4], &a[5], &largest),
                  7);
        for (int q = 0; q < 6; ++q) EXPECT_NEAR(a[q], ref[q], c.tol) << q;
        EXPECT_EQ(largest, 0.0);
        EXPECT_TRUE(has(r, "RECORDS 1 1 1")) << r.out;
        EXPECT_TRUE(has(r, "        TIME FOR -YA-   =")) << r.out;
    }
    // Without POLAR the polarisability record is never written.
    const RunResult r = run(deck(WATER_C1, "", ""), 1, "CPHFX_ZERO=1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "RECORDS 1 1 0")) << r.out;
    EXPECT_TRUE(has(r, "THE CPHF HAS CONVERGED AFTER  1 ITERATIONS.")) << r.out;
}

std::vector<double> values(const RunResult& r) {
    std::vector<double> v;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("FCMDDM ", 0) == 0) {
            std::istringstream f(line.substr(7));
            double x;
            while (f >> x) v.push_back(x);
        }
    return v;
}

// Arbitrary derivative inputs (the same perturbations whatever the orbital phases of a run): every
// path of the step gives the same force constants and dipole derivatives. The conjugate-gradient
// paths differ only in the order of their sums; the DIIS solver converges further than the
// conjugate gradients' fixed relative residual 5.0E-05.
TEST(CphfStep, PathsAgreeOnArbitraryInputs) {
    const std::string stored = " $SCF CONV=1.0E-9 $END\n $CPHF POLAR=.TRUE. $END\n";
    const std::string direct = " $SCF CONV=1.0E-9 DIRSCF=.TRUE. $END\n $CPHF POLAR=.TRUE. $END\n";
    const std::string pxj = " $SYSTEM MEMPXJ=5 $END\n $SCF CONV=1.0E-9 DIRSCF=.TRUE. $END\n"
                            " $CPHF POLAR=.TRUE. CPHF=AOPXJ $END\n";
    const RunResult ref = run(deck(WATER_C1, "ICUT=20", stored), 1, "CPHFX_RANDOM=5");
    ASSERT_EQ(ref.status, 0) << ref.out;
    const std::vector<double> want = values(ref);
    ASSERT_EQ(want.size(), size_t(81 + 27));
    double scale = 0;
    for (double x : want) scale = std::max(scale, std::fabs(x));
    EXPECT_GT(scale, 1.0);
    struct Case {
        const char* what;
        std::string extra;
        int np;
        const char* env;
        double tol;
    };
    const Case cases[] = {
        {"stored, 2 processes", stored, 2, "", 1e-8},
        {"direct", direct, 1, "", 1e-8},
        {"direct, 3 processes", direct, 3, "", 1e-8},
        {"direct, 3 processes, static load balance", " $SYSTEM BALTYP=LOOP $END\n" + direct, 3, "", 1e-8},
        {"AOPXJ", pxj, 1, "", 1e-8},
        {"AOPXJ, 2 processes", pxj, 2, "", 1e-8},
        {"AOPXJ, 4 processes, static load balance", " $SYSTEM BALTYP=LOOP $END\n" + pxj, 4, "", 1e-8},
        {"DIIS", " $SCF CONV=1.0E-9 $END\n $CPHF POLAR=.TRUE. SOLVER=DIIS $END\n", 1, "", 5e-5 * scale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run(deck(WATER_C1, "ICUT=20", c.extra), c.np, std::string("CPHFX_RANDOM=5 ") + c.env);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<double> got = values(r);
        ASSERT_EQ(got.size(), want.size()) << r.out;
        double worst = 0;
        for (size_t k = 0; k < got.size(); ++k) worst = std::max(worst, std::fabs(got[k] - want[k]));
        EXPECT_LT(worst, c.tol);
    }
}

// A UHF wave function reaching the step stops with a message naming it.
TEST(CphfPlan, UnsupportedWaveFunctionsStopWithAMessage) {
    const RunResult r = run(" $CONTRL SCFTYP=UHF MULT=2 ICHARG=1 RUNTYP=HESSIAN UNITS=BOHR $END\n"
                            " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n $DATA\nMOLECULE\n" +
                            std::string(WATER_C1) + " $END\n");
    EXPECT_EQ(r.status, 911 & 255) << r.out;
    EXPECT_TRUE(has(r, "COUPLED-PERTURBED HARTREE-FOCK IS NOT PROGRAMMED FOR SCFTYP=UHF")) << r.out;
    EXPECT_FALSE(has(r, "...... DONE WITH CPHF CONTRIBUTIONS")) << r.out;
}

// Without virtual orbitals the counts are printed and nothing else happens.
TEST(CphfStep, NoVirtualOrbitalsNothingToSolve) {
    const RunResult r = run(" $CONTRL SCFTYP=RHF RUNTYP=HESSIAN UNITS=BOHR $END\n $BASIS GBASIS=STO NGAUSS=3 $END\n"
                            " $CPHF POLAR=.TRUE. $END\n $DATA\nHELIUM\nC1\nHE 2.0 0.0 0.0 0.0\n $END\n",
                            1, "CPHFX_ZERO=1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, " THE CPHF HAS       0 INDEPENDENT ORBITAL ROTATIONS.")) << r.out;
    EXPECT_TRUE(has(r, " SOLVING FOR    3 NUCLEAR RESPONSES AND 3 ELECTRIC FIELD RESPONSES")) << r.out;
    EXPECT_FALSE(has(r, "WILL USE")) << r.out;
    EXPECT_TRUE(has(r, "...... DONE WITH CPHF CONTRIBUTIONS ......")) << r.out;
    EXPECT_TRUE(has(r, "RECORDS 1 1 0")) << r.out;
}

}  // namespace
