// Static polarisabilities of RHF/6-31G(d) water and ammonia from the AO-driven response solvers,
// run by the test program after korvid's own SCF, against psi4 1.3.2 run here by hand:
// properties('scf', properties=['DIPOLE_POLARIZABILITIES']), scf_type pk, puream false,
// e_convergence 1e-12, d_convergence 1e-10, solver_convergence 1e-10, the same bohr geometries in
// C1, with the basis these runs print (exponents to seven decimals) typed into psi4 as a
// Cartesian basis. The DIIS solver converges to 1e-10 and is held to 1e-6; the conjugate-gradient
// solver stops at its fixed relative residual 5.0E-05, which moves the values by up to 3e-5.
// Also the $CPHF input errors, which the program's call of the reader reports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

const char* const WATER_C1 = "C1\nO 8.0 0.0 0.0 0.2217\nH 1.0 0.0 1.4309 -0.8867\nH 1.0 0.0 -1.4309 -0.8867\n";
const char* const WATER_C2V = "CNV 2\n\nO 8.0 0.0 0.0 0.2217\nH 1.0 0.0 1.4309 -0.8867\n";
const char* const WATER_DISPLACED = "C1\nO 8.0 0.1 0.05 0.25\nH 1.0 0.02 1.5 -0.8\nH 1.0 -0.03 -1.40 -0.95\n";
const char* const AMMONIA_C1 =
    "C1\nN 7.0 0.0 0.0 0.1889725988\nH 1.0 1.7763424285 0.0000000000 -0.5291232766\n"
    "H 1.0 -0.8881712142 1.5383576689 -0.5291232766\nH 1.0 -0.8881712143 -1.5383576689 -0.5291232766\n";
const char* const AMMONIA_C3V = "CNV 3\n\nN 7.0 0.0 0.0 0.1889725988\nH 1.0 1.7763424285 0.0 -0.5291232766\n";

// psi4 values, packed xx, yx, yy, zx, zy, zz.
constexpr std::array<double, 6> WATER_REF = {2.7693730634, 0.0, 6.8717692116, 0.0, 0.0, 4.9570298723};
constexpr std::array<double, 6> WATER_DISPLACED_REF = {2.7799441702, 0.0927513612, 7.1848413526,
                                                       0.2265662547, 0.4049258716, 5.1312850405};
constexpr std::array<double, 6> AMMONIA_REF = {9.2408948488, 0.0, 9.2408948488, 0.0, 0.0, 5.3548043922};

std::string deck(const std::string& data, const std::string& extra) {
    return " $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICUT=20 $END\n"
           " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n"
           " $SCF CONV=1.0E-9 " +
           extra + " $END\n $DATA\nMOLECULE\n" + data + " $END\n";
}

RunResult run(const std::string& text, int np = 1) {
    const korvid::testing_util::ScratchDir scratch("cppol");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/p.inp";
    std::ofstream(inp) << text;
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) +
                            "/scripts/filenames.sh; korvid_bind_files " + dir + " p; export INPUT=" + inp +
                            " PUNCH=" + dir + "/p.dat PXJ_SCRATCH=" + dir +
                            "; unset OUTPUT; PXJKICK_TIMEOUT=240 timeout -s KILL 300 " + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + POLAR_PROG_PATH + " -scr " + dir + "' 2>&1";
    RunResult r = korvid::testing::run_shell(cmd);
    return r;
}

bool alpha_of(const std::string& out, std::array<double, 6>& a) {
    const size_t k = out.find("\nALPHA ");
    if (k == std::string::npos) return false;
    std::istringstream in(out.substr(k + 7));
    for (double& x : a) in >> x;
    return bool(in);
}

struct Case {
    const char* what;
    const char* data;
    const char* extra;  // $SCF words and further groups
    int np;
    const std::array<double, 6>* ref;
    double tol;
};

TEST(StaticPolarisability, AgreesWithPsi4OnEveryPath) {
    const Case cases[] = {
        {"water, conjugate gradients, stored", WATER_C1, "", 1, &WATER_REF, 3e-5},
        {"water, DIIS, stored", WATER_C1, "$END\n $CPHF SOLVER=DIIS", 1, &WATER_REF, 1e-6},
        {"water from C2v input", WATER_C2V, "$END\n $CPHF SOLVER=DIIS", 1, &WATER_REF, 1e-6},
        {"water, direct integrals", WATER_C1, "DIRSCF=.TRUE. $END\n $CPHF SOLVER=DIIS", 1, &WATER_REF, 1e-6},
        {"water, direct, Schwarz screening", WATER_C1,
         "DIRSCF=.TRUE. $END\n $INTGRL SCHWRZ=.TRUE. $END\n $CPHF SOLVER=DIIS", 1, &WATER_REF, 1e-6},
        {"water displaced, conjugate gradients", WATER_DISPLACED, "", 1, &WATER_DISPLACED_REF, 3e-5},
        {"water displaced, DIIS", WATER_DISPLACED, "$END\n $CPHF SOLVER=DIIS", 1, &WATER_DISPLACED_REF, 1e-6},
        {"water displaced, DIIS, 2 processes", WATER_DISPLACED, "$END\n $CPHF SOLVER=DIIS", 2, &WATER_DISPLACED_REF,
         1e-6},
        {"water displaced, direct, 3 processes", WATER_DISPLACED, "DIRSCF=.TRUE. $END\n $CPHF SOLVER=DIIS", 3,
         &WATER_DISPLACED_REF, 1e-6},
        {"ammonia, conjugate gradients", AMMONIA_C1, "", 1, &AMMONIA_REF, 3e-5},
        {"ammonia, DIIS", AMMONIA_C1, "$END\n $CPHF SOLVER=DIIS", 1, &AMMONIA_REF, 1e-6},
        {"ammonia from C3v input, DIIS", AMMONIA_C3V, "$END\n $CPHF SOLVER=DIIS", 1, &AMMONIA_REF, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run(deck(c.data, c.extra), c.np);
        ASSERT_EQ(r.status, 0) << r.out;
        std::array<double, 6> a{};
        ASSERT_TRUE(alpha_of(r.out, a)) << r.out;
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(a[size_t(k)], (*c.ref)[size_t(k)], c.tol) << "element " << k;
        EXPECT_NE(r.out.find("THE CPHF HAS CONVERGED AFTER"), std::string::npos);
        for (int p = 0; p < c.np; ++p) EXPECT_NE(r.out.find("DONE " + std::to_string(p)), std::string::npos) << r.out;
    }
}

// Every $CPHF error is listed before the stop.
TEST(CphfInput, ErrorsAreAllReportedBeforeTheStop) {
    struct Bad {
        const char* group;
        std::vector<const char*> messages;
    };
    const Bad cases[] = {
        {" $CPHF CPHF=FAST $END", {"ILLEGAL CHOICE FOR -CPTYPE- IN $CPHF"}},
        {" $CPHF CPHF=AOPXJ $END", {"USE OF CPHF=AOPXJ REQUIRES DIRSCF=.T."}},
        {" $CPHF NWORD=ABC $END", {"ERROR IN $CPHF INPUT - STOP "}},
        {" $CPHF CPHF=AOPXJ POLAR=3 $END", {"USE OF CPHF=AOPXJ REQUIRES DIRSCF=.T.", "ERROR IN $CPHF INPUT - STOP "}},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.group);
        const RunResult r = run(deck(WATER_C1, std::string("$END\n") + b.group + "\n $SCF"));
        EXPECT_EQ(r.status, 911 & 255) << r.out;
        const size_t fix = r.out.find("PLEASE FIX ERROR(S) AND TRY AGAIN.");
        ASSERT_NE(fix, std::string::npos) << r.out;
        for (const char* m : b.messages) {
            const size_t k = r.out.find(m);
            ASSERT_NE(k, std::string::npos) << m << "\n" << r.out;
            EXPECT_LT(k, fix);
        }
        EXPECT_EQ(r.out.find("\nALPHA "), std::string::npos);
    }
    // AOPXJ is accepted with direct integrals, and the options are printed.
    const RunResult ok = run(deck(WATER_C1, "DIRSCF=.TRUE. $END\n $CPHF CPHF=AOPXJ POLAR=.TRUE. NWORD=5000 $END\n $SCF"));
    EXPECT_EQ(ok.out.find("PLEASE FIX ERROR(S)"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("     POLAR  =       T     NWORD  =    5000"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("     CPHF   =AOPXJ   "), std::string::npos) << ok.out;
}

}  // namespace
