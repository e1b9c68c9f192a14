// The GUGA CI densities of water/6-31G after RHF, checked by the test program against libint2's
// integrals: the MO-basis two-particle density rebuilds the CI energy, and its AO-basis file, by
// each way of the back-transformation and sort, holds the plain four-index back-transform and
// gives the two-electron energy; on one and four processes, for CISD and a state-averaged CAS-CI.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

// Water in bohr, 6-31G on the cards; `group` C2V or C1; extra: further input groups.
std::string deck(const std::string& group, const std::string& cidrt, const std::string& extra,
                 const std::string& contrl = "") {
    std::string d = " $CONTRL SCFTYP=RHF CITYP=GUGA RUNTYP=ENERGY UNITS=BOHR ICUT=11 $END\n" +
                    (contrl.empty() ? "" : " $CONTRL " + contrl + " $END\n") +
                    " $SYSTEM MWORDS=10 $END\n $SCF NCONV=10 $END\n $CIDRT GROUP=" + group + " " + cidrt +
                    " $END\n $CIINP NRNFG(6)=1 $END\n $GUGDIA CVGTOL=1.0E-7 NSTATE=2 $END\n" + extra +
                    " $DATA\nWATER\n";
    const std::string o =
        "O 8.0 0.0 0.0 -0.12\nS 6\n1 5484.6717000 0.0018311\n2 825.2349500 0.0139501\n3 188.0469600 0.0684451\n"
        "4 52.9645000 0.2327143\n5 16.8975700 0.4701930\n6 5.7996353 0.3585209\nL 3\n1 15.5396160 -0.1107775 "
        "0.0708743\n2 3.5999336 -0.1480263 0.3397528\n3 1.0137618 1.1307670 0.7271586\nL 1\n1 0.2700058 1.0000000 "
        "1.0000000\n\n";
    auto hyd = [](const std::string& y) {
        return "H 1.0 0.0 " + y +
               " 0.98\nS 3\n1 18.7311370 0.03349460\n2 2.8253937 0.23472695\n3 0.6401217 0.81375733\nS 1\n1 "
               "0.1612778 1.0000000\n\n";
    };
    if (group == "C1")
        d += "C1\n" + o + hyd("1.43") + hyd("-1.43");
    else
        d += "CNV 2\n\n" + o + hyd("1.43");
    return d + " $END\n";
}

RunResult run(const std::string& text, int np, const std::string& cutoff = "1.0E-9") {
    // NOMEM in $TRFDM2 sends the AO elements through the bin sort, which screens them bare.
    const size_t trf = text.find("$TRFDM2");
    const bool presorted = trf != std::string::npos && text.find("NOMEM=", trf) < text.find("$END", trf);
    const korvid::testing_util::ScratchDir scratch("gugden");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/gd.inp";
    std::ofstream(inp) << text;
    const std::string cmd =
        "bash -c 'source " + std::string(SOURCE_ROOT) + "/scripts/filenames.sh; korvid_bind_files " + dir +
        " gd; export INPUT=" + inp + " PUNCH=" + dir + "/gd.dat PXJ_SCRATCH=" + dir + " GUGDEN_CUTOFF=" + cutoff +
        " GUGDEN_PRESORTED=" + (presorted ? "1" : "0") + "; unset OUTPUT; PXJKICK_TIMEOUT=240 timeout -s KILL 300 " +
        PXJKICK_PATH + " " + std::to_string(np) + " " + GUGDEN_PROG_PATH + " -scr " + dir + "' 2>&1";
    RunResult r = korvid::testing::run_shell(cmd);
    return r;
}

bool has(const RunResult& r, const std::string& s) { return r.out.find(s) != std::string::npos; }

struct Case {
    const char* what;
    const char* group;
    const char* cidrt;
    const char* extra;  // further groups: $GUGDM2, $TRFDM2
    int np;
    const char* lines[3];  // lines the run must print
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class GugaDensities : public ::testing::TestWithParam<Case> {};

constexpr const char* kCisd = "IEXCIT=2 NFZC=1 NDOC=4 NVAL=8";
constexpr const char* kCas = "FORS=.TRUE. NFZC=1 NDOC=4 NVAL=4";
// Elements are kept down to 1e-12, so that the two-electron energy of the file is complete to 1e-10.

TEST_P(GugaDensities, RebuildTheEnergyAndBackTransform) {
    const Case& c = GetParam();
    const RunResult r = run(deck(c.group, c.cidrt, c.extra), c.np, "1.0E-12");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(has(r, "FAIL")) << r.out;
    for (int k = 0; k < c.np; ++k) EXPECT_TRUE(has(r, "DONE " + std::to_string(k) + "\n")) << r.out;
    for (const char* l : c.lines) {
        if (l == nullptr) continue;
        EXPECT_TRUE(has(r, l)) << c.what << ": " << l << "\n" << r.out;
    }
    if (std::getenv("GUGDEN_SHOW")) std::printf("%s", r.out.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Water, GugaDensities,
    ::testing::Values(
        Case{"CISD, in memory",
             "C2V",
             kCisd,
             " $GUGDM2 CUTOFF=1.0E-12 $END\n $TRFDM2 CUTOFF=1.0E-12 $END\n",
             1,
             {"CHOOSING IN MEMORY ORDERING...", "CHOOSING IN MEMORY TRANSFORM AND IN MEMORY SORT...", nullptr}},
        Case{"CISD, four processes",
             "C2V",
             kCisd,
             " $GUGDM2 CUTOFF=1.0E-12 $END\n $TRFDM2 CUTOFF=1.0E-12 $END\n",
             4,
             {"CHOOSING IN MEMORY ORDERING...", "CHOOSING IN MEMORY TRANSFORM AND IN MEMORY SORT...", nullptr}},
        Case{"CISD, out-of-memory ordering, transform and sort",
             "C2V",
             kCisd,
             " $GUGDM2 NOMEM=1 CUTOFF=1.0E-12 LDAR=100 NDAR=100 NWORD=40000 NBOXMX=5 $END\n"
             " $TRFDM2 NOMEM=2 CUTOFF=1.0E-12 $END\n",
             1,
             {"CHOOSING OUT OF MEMORY ORDERING...", "WORDS NEEDED TO TRANSFORM DM2 OUT OF MEMORY",
              "TOTAL NUMBER OF SORTED -DM2- ELEMENTS IN AO BASIS ="}},
        // Root 1 is psi4 1.3.2 detci's -76.024498355001 (guga_water_fors.expect), printed to ten decimals.
        Case{"CAS-CI averaged, in memory",
             "C2V",
             kCas,
             " $GUGDM2 WSTATE(1)=0.5,0.5 CUTOFF=1.0E-12 $END\n $TRFDM2 CUTOFF=1.0E-12 $END\n",
             1,
             {"2 BODY DENSITY IS AN AVERAGE OF  2 STATE(S).",
              "   STATE    WEIGHT          ENERGY\n    1    0.500000      -76.0244983550\n", nullptr}},
        Case{"CAS-CI averaged, in-memory transform, sort through DASORT",
             "C2V",
             kCas,
             " $GUGDM2 WSTATE(1)=0.5,0.5 CUTOFF=1.0E-12 $END\n $TRFDM2 NOMEM=1 CUTOFF=1.0E-12 LDAR=64 $END\n",
             1,
             {"CHOOSING IN MEMORY TRANSFORM, OUT OF MEMORY SORT...", " NUMBER OF PASSES        =          1", nullptr}},
        Case{"CAS-CI averaged, four processes",
             "C2V",
             kCas,
             " $GUGDM2 WSTATE(1)=0.5,0.5 CUTOFF=1.0E-12 $END\n $TRFDM2 CUTOFF=1.0E-12 $END\n",
             4,
             {"CHOOSING IN MEMORY ORDERING...", nullptr, nullptr}},
        Case{"no symmetry, in memory",
             "C1",
             kCas,
             " $GUGDM2 WSTATE(1)=0.5,0.5 CUTOFF=1.0E-12 $END\n $TRFDM2 CUTOFF=1.0E-12 $END\n",
             1,
             {"CHOOSING IN MEMORY TRANSFORM AND IN MEMORY SORT...", nullptr, nullptr}},
        Case{"no symmetry, sort through DASORT",
             "C1",
             kCas,
             " $GUGDM2 WSTATE(1)=0.5,0.5 CUTOFF=1.0E-12 $END\n $TRFDM2 CUTOFF=1.0E-12 NOMEM=1 $END\n",
             1,
             {"CHOOSING IN MEMORY TRANSFORM, OUT OF MEMORY SORT...", nullptr, nullptr}},
        Case{"no symmetry, strips through DASORT",
             "C1",
             kCas,
             " $GUGDM2 WSTATE(1)=0.5,0.5 CUTOFF=1.0E-12 $END\n $TRFDM2 CUTOFF=1.0E-12 NOMEM=2 $END\n",
             1,
             {"WORDS NEEDED TO TRANSFORM DM2 OUT OF MEMORY", nullptr, nullptr}}),
    [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

// EXETYP=CHECK: the densities are sized and nothing a later step would read is written.
TEST(GugaDensitiesCheck, SizesAndWritesNothing) {
    const RunResult r = run(deck("C2V", kCisd, "", "EXETYP=CHECK"), 1);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(has(r, "FAIL")) << r.out;
    EXPECT_TRUE(has(r, "CHECK check-run work15 78 0 0.0e+00")) << r.out;
    EXPECT_TRUE(has(r, "CHECK check-run work16 kept")) << r.out;
    EXPECT_TRUE(has(r, "WORDS NEEDED TO TRANSFORM AND SORT DM2 IN MEMORY")) << r.out;
    EXPECT_TRUE(has(r, "WORDS NEEDED TO LABEL DM2 MATRIX")) << r.out;
}

// Too little memory for the strips: the stop names the shortfall.
TEST(GugaDensitiesCheck, TooLittleMemoryForTheStrips) {
    const RunResult r = run(deck("C2V", kCisd, " $TRFDM2 NWORD=20000 $END\n"), 1);
    EXPECT_EQ(r.status, 911 & 255) << r.out;
    EXPECT_TRUE(has(r, "NEED MORE MEMORY. INCREASE BY AT LEAST")) << r.out;
    EXPECT_FALSE(has(r, "CHOOSING IN MEMORY TRANSFORM")) << r.out;
}

// The stops of the two-particle step that need a whole run: the bin-sort ordering on several
// processes, and a nuclear gradient of a state average that the input did not allow.
TEST(GugaDensitiesCheck, StopsOfTheRun) {
    const RunResult par = run(deck("C2V", kCas, " $GUGDM2 WSTATE(1)=0.5,0.5 NOMEM=1 $END\n"), 2);
    EXPECT_NE(par.status, 0) << par.out;
    EXPECT_TRUE(has(par, "---- DM2 ORDERING IN PARALLEL MUST BE IN MEMORY ----")) << par.out;
    EXPECT_FALSE(has(par, "DONE 0")) << par.out;
    const RunResult grad = run(deck("C2V", kCisd, " $GUGDM2 WSTATE(1)=0.5,0.5 $END\n", "RUNTYP=GRADIENT"), 1);
    EXPECT_EQ(grad.status, 911 & 255) << grad.out;
    EXPECT_TRUE(has(grad, "THIS IS IMPOSSIBLE WHILE STATE AVERAGING. NAVG=    2")) << grad.out;
    EXPECT_FALSE(has(grad, "DONE 0")) << grad.out;
}

// An atom: every quartet lies on one centre, so the file holds only its empty last record, by the
// in-memory write and by the bin sort alike, and the one-centre part is the whole two-electron energy.
TEST(GugaDensitiesCheck, AnAtomWritesOnlyTheLastRecord) {
    for (const char* trf : {" $TRFDM2 CUTOFF=1.0E-12 $END\n", " $TRFDM2 CUTOFF=1.0E-12 NOMEM=1 $END\n"}) {
        const std::string d = std::string(
                                  " $CONTRL SCFTYP=RHF CITYP=GUGA RUNTYP=ENERGY ICUT=11 $END\n"
                                  " $SYSTEM MWORDS=10 $END\n $SCF NCONV=10 $END\n"
                                  " $BASIS GBASIS=N31 NGAUSS=6 $END\n"
                                  " $CIDRT GROUP=C1 IEXCIT=2 NFZC=1 NDOC=4 NVAL=4 $END\n"
                                  " $CIINP NRNFG(6)=1 $END\n $GUGDIA CVGTOL=1.0E-7 $END\n"
                                  " $GUGDM2 CUTOFF=1.0E-12 $END\n") +
                              trf + " $DATA\nNEON\nC1\nNE 10.0 0.0 0.0 0.0\n $END\n";
        const RunResult r = run(d, 1, "1.0E-12");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(has(r, "FAIL")) << r.out;
        EXPECT_TRUE(has(r, "CHECK rank 0 quartets 0 entries 0 records 1")) << r.out;
        EXPECT_TRUE(has(r, "DONE 0")) << r.out;
    }
}

}  // namespace
