// The transformation after an RHF run of water 6-31G(d): the test program checks MOINTS against
// libint2's AO integrals transformed with korvid's orbitals; here the runs are chosen (spaces,
// frozen core, algorithm, symmetry, processes) and their printed lines and stops are checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

// Water in bohr; `group` is C1 or C2V; extra: further groups of the deck.
std::string deck(const std::string& group, const std::string& extra, const std::string& contrl = "",
                 const std::string& basis = "GBASIS=N31 NGAUSS=6 NDFUNC=1") {
    std::string d = " $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR ICUT=20 " + contrl +
                    "$END\n"
                    " $BASIS " +
                    basis +
                    " $END\n"
                    " $SCF CONV=1.0E-8 $END\n"
                    " $INTGRL SCHWRZ=.FALSE. $END\n" +
                    extra + " $DATA\nWATER\n";
    if (group == "C1")
        d += "C1\nO 8.0 0.0 0.0 0.2217\nH 1.0 0.0 1.4309 -0.8867\nH 1.0 0.0 -1.4309 -0.8867\n";
    else
        d += "CNV 2\n\nO 8.0 0.0 0.0 0.2217\nH 1.0 0.0 1.4309 -0.8867\n";
    return d + " $END\n";
}

// Runs the test program on the deck with TRFCALL = call on np processes.
RunResult run(const std::string& text, const std::string& call, int np = 1, const std::string& env = "") {
    const korvid::testing_util::ScratchDir scratch("trf");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/trf.inp";
    std::ofstream(inp) << text;
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) +
                            "/scripts/filenames.sh; korvid_bind_files " + dir + " trf; export INPUT=" + inp +
                            " PUNCH=" + dir + "/trf.dat PXJ_SCRATCH=" + dir + "; unset OUTPUT; export TRFCALL=\"" +
                            call + "\" " + env + "; PXJKICK_TIMEOUT=240 timeout -s KILL 300 " + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + TRANS_PROG_PATH + " -scr " + dir + "' 2>&1";
    RunResult r = korvid::testing::run_shell(cmd);
    return r;
}

bool has(const RunResult& r, const std::string& s) { return r.out.find(s) != std::string::npos; }

// Print -5: the run checks out and the transformation prints nothing.
void expect_good_quiet(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(r.out.find("FAIL") != std::string::npos) << r.out;
    EXPECT_TRUE(has(r, "CHECK missing 0 twice 0 unwanted 0")) << r.out;
    EXPECT_FALSE(has(r, "PARTIAL TWO ELECTRON INTEGRAL TRANSFORMATION")) << r.out;
    EXPECT_FALSE(has(r, "... END OF INTEGRAL TRANSFORMATION ...")) << r.out;
}

void expect_good(const RunResult& r, int np = 1) {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(has(r, "FAIL")) << r.out;
    for (int k = 0; k < np; ++k) EXPECT_TRUE(has(r, "DONE " + std::to_string(k) + "\n")) << r.out;
    EXPECT_TRUE(has(r, "... END OF INTEGRAL TRANSFORMATION ...")) << r.out;
    EXPECT_TRUE(has(r, "CHECK missing 0 twice 0 unwanted 0")) << r.out;
    if (std::getenv("TRF_SHOW")) std::printf("%s", r.out.c_str());
}

// Water 6-31G(d): 19 functions, 5 occupied, 1 core.
struct Case {
    const char* what;
    const char* group;
    const char* extra;  // further input groups
    const char* call;   // print ncore nocc nmo fcmode
    int np;
    const char* line;  // a line the run must print
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Transformation : public ::testing::TestWithParam<Case> {};

TEST_P(Transformation, MointsHoldsTheTransformedIntegrals) {
    const Case& c = GetParam();
    const RunResult r = run(deck(c.group, c.extra), c.call, c.np);
    expect_good(r, c.np);
    EXPECT_TRUE(has(r, c.line)) << c.what << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Water, Transformation,
    ::testing::Values(
        Case{"no core, in memory", "C1", "", "0 0 5 19 0", 1, "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"frozen core folded first", "C1", "", "0 1 5 19 0", 1, "----- FROZEN CORE ENERGY = "},
        Case{"core dropped without operator", "C1", "", "0 -1 5 19 0", 1,
             "TOTAL NUMBER OF MOLECULAR ORBITALS    =   19"},
        Case{"frozen core built in the pass", "C1", "", "0 1 5 19 1", 1, "----- FROZEN CORE ENERGY = "},
        Case{"C2v, frozen core", "CNV", "", "0 1 5 19 0", 1, "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        // The orbitals projected onto their irreps before the pass, and MOINTS over those.
        Case{"C2v, orbitals purified by symmetry", "CNV", " $TRANS IPURFY=2 $END\n", "0 1 5 19 1", 1,
             "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"C2v, core in the pass, all kept", "CNV", " $TRANS CUTTRF=0.0 $END\n", "0 1 5 19 1", 1,
             "TOTAL NUMBER OF TRANSFORMED 2E- INTEGRALS KEPT ="},
        Case{"no virtual orbitals", "C1", "", "0 1 5 5 1", 1, "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"segmented, one orbital per pass", "C1", " $TRANS MPTRAN=1 NWORD=66000 $END\n", "0 1 5 19 1", 1,
             "DISTRIBUTING   5 PASSES EACH CONTAINING   1 ORBITALS OVER   1 PROCESSORS."},
        Case{"an exact multiple of the record size", "C1", " $INTGRL SCHWRZ=.FALSE. NINTMX=1609 $END\n", "0 0 5 19 0",
             1, "CHECK rank 0 records 2 lastcount 0"},
        Case{"segmented, all in one pass", "CNV", " $TRANS MPTRAN=1 $END\n", "0 0 5 19 0", 1,
             "DISTRIBUTING   1 PASSES EACH CONTAINING   5 ORBITALS OVER   1 PROCESSORS."},
        Case{"bin sort", "C1", " $TRANS MPTRAN=2 NWORD=120000 $END\n", "0 1 5 19 1", 1,
             " CHOOSING OUT-OF-MEMORY BIN-SORT TRANSFORMATION..."},
        Case{"bin sort, core folded first", "CNV", " $TRANS MPTRAN=2 $END\n", "0 1 5 19 0", 1, " # PASSES     ="},
        // Under the shared counter a fast master may take both passes before the other process
        // asks: the fixed turn gives the second pass to the second process every time.
        Case{"two processes", "C1", " $SYSTEM BALTYP=LOOP $END\n", "0 1 5 19 1", 2, "ASSIGNING PASS #"},
        Case{"four processes, DIST", "CNV", " $TRANS AOINTS=DIST $END\n", "0 1 5 19 1", 4,
             "PARALLEL ONLY WORKS WITH THE SEGMENTED ALGORITHM."},
        Case{"four processes, five passes of one", "C1", " $TRANS NWORD=66000 $END\n $SYSTEM BALTYP=LOOP $END\n",
             "0 1 5 19 1", 4, "DISTRIBUTING   5 PASSES EACH CONTAINING   1 ORBITALS OVER   4 PROCESSORS."},
        Case{"direct, frozen core folded first", "C1", " $TRANS DIRTRF=.TRUE. $END\n", "0 1 5 19 0", 1,
             "AO INTEGRALS WILL BE CALCULATED IN DIRECT MODE..."},
        Case{"direct, C2v, core in the pass, segmented", "CNV", " $TRANS DIRTRF=.TRUE. MPTRAN=1 NWORD=111500 $END\n",
             "0 1 5 19 1", 1, "DISTRIBUTING   5 PASSES EACH CONTAINING   1 ORBITALS OVER   1 PROCESSORS."},
        Case{"direct, bin sort", "C1", " $TRANS DIRTRF=.TRUE. MPTRAN=2 NWORD=170000 $END\n", "0 1 5 19 1", 1,
             " CHOOSING OUT-OF-MEMORY BIN-SORT TRANSFORMATION..."},
        Case{"direct, three processes, shared counter", "C1", " $TRANS DIRTRF=.TRUE. NWORD=111500 $END\n", "0 1 5 19 1",
             3, "DISTRIBUTING   5 PASSES EACH CONTAINING   1 ORBITALS OVER   3 PROCESSORS."},
        Case{"direct, four processes in turn, core folded first", "CNV",
             " $TRANS DIRTRF=.TRUE. NWORD=111500 $END\n $SYSTEM BALTYP=LOOP $END\n", "0 1 5 19 0", 4,
             "ASSIGNING PASS #"},
        // The stored integrals of a C2v run are the symmetry-unique ones only.
        Case{"C2v orbitals, symmetry off", "CNV", " $TRANS NOSYM=1 $END\n", "0 1 5 19 1", 1,
             "NOSYM=1: THE STORED AO INTEGRALS ARE ONLY THE SYMMETRY-UNIQUE ONES, THEY ARE RECOMPUTED."},
        Case{"C2v orbitals, symmetry off, folded core, direct", "CNV", " $TRANS NOSYM=1 DIRTRF=.TRUE. $END\n",
             "0 1 5 19 0", 1, "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"distributed, every class, core included", "C1", "", "0 1 5 19 1 1 1 1 1 1 1 0 1", 1,
             "DIRECT 4-INDEX TRANSFORMATION"},
        Case{"distributed, active occupied only, two processes", "CNV", "", "0 1 5 19 1 1 1 1 1 1 1 0 0", 2,
             "CREATING DISTRIBUTED STORAGE FOR [VIR VIR|VIR OCC] INTEGRALS"},
        Case{"distributed, [OCC OCC|OCC OCC] alone, three processes", "C1", " $SYSTEM BALTYP=LOOP $END\n",
             "0 1 5 19 0 1 1 0 0 0 0 0 1", 3, "CREATING WORKSPACE OF SIZE VVOO"},
        Case{"in-core integrals, the rest on disk", "C1", " $INTGRL SCHWRZ=.FALSE. NINTIC=2000 $END\n", "0 1 5 19 1", 1,
             "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        // NINTIC above the integral count: no integral record exists, only the in-memory block.
        Case{"every integral in memory", "C1", " $INTGRL SCHWRZ=.FALSE. NINTIC=100000 $END\n", "0 1 5 19 1", 1,
             "ALL INTEGRALS FITTED INTO MEMORY ("},
        Case{"every integral in memory, two processes, DIST", "CNV",
             " $INTGRL SCHWRZ=.FALSE. NINTIC=100000 $END\n $TRANS AOINTS=DIST $END\n", "0 1 5 19 0", 2,
             "ALL INTEGRALS FITTED INTO MEMORY ("},
        Case{"in-core integrals on two processes", "CNV", " $INTGRL SCHWRZ=.FALSE. NINTIC=1000 $END\n", "0 1 5 19 1", 2,
             "CHOOSING SEGMENTED PARTIAL TRANSFORMATION..."},
        Case{"in-core integrals on three processes, DIST, segmented", "C1",
             " $INTGRL SCHWRZ=.FALSE. NINTIC=1000 $END\n $TRANS AOINTS=DIST MPTRAN=1 $END\n", "0 1 5 19 0", 3,
             "CHOOSING SEGMENTED PARTIAL TRANSFORMATION..."},
        // Every orbital: the sums of the arrays the wanted integrals come from.
        Case{"in-core integrals on three processes, DIST, reduced", "C1",
             " $INTGRL SCHWRZ=.FALSE. NINTIC=1000 $END\n $TRANS AOINTS=DIST $END\n", "0 1 5 19 0", 3,
             "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"C2v, every orbital, two processes, reduced", "CNV", "", "0 0 5 19 0", 2,
             "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"direct, every orbital, four processes, reduced", "C1", " $TRANS DIRTRF=.TRUE. $END\n", "0 1 5 19 0", 4,
             "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"two processes, shared counter, five passes", "CNV", " $TRANS NWORD=66000 $END\n", "0 1 5 19 1", 2,
             "DISTRIBUTING   5 PASSES EACH CONTAINING   1 ORBITALS OVER   2 PROCESSORS."},
        // Few orbitals beyond the occupied ones: each process's own AO integrals, the
        // half-transformed integrals summed, the pairs dealt out.
        Case{"occupied orbitals alone, two processes, summed", "C1", "", "0 1 5 5 0", 2,
             "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"four virtual orbitals, three processes, DIST, summed", "CNV", " $TRANS AOINTS=DIST $END\n", "0 1 5 9 0",
             3, "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"four virtual orbitals, direct, four processes, summed", "C1", " $TRANS DIRTRF=.TRUE. $END\n",
             "0 1 5 9 0", 4, "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"in-core integrals on two processes, summed", "CNV", " $INTGRL SCHWRZ=.FALSE. NINTIC=1000 $END\n",
             "0 0 5 8 0", 2, "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        // The own share taken as an even share of the records of all the processes' files, in
        // ranges that cross from one file into the next.
        Case{"three processes, reduced, short records", "C1", " $INTGRL SCHWRZ=.FALSE. NINTMX=700 $END\n",
             "0 1 5 19 0", 3, "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
        Case{"two processes, DIST, passes of two", "CNV", " $TRANS AOINTS=DIST NWORD=70000 $END\n", "0 1 5 19 0", 2,
             "DISTRIBUTING   2 PASSES EACH CONTAINING   2 ORBITALS OVER   2 PROCESSORS."}),
    [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

}  // namespace

namespace {

// Too little memory, and the bin sort asked for in parallel: the run stops with the shortfall.
// Water: A1 = 2 NINTMX + NPROC, A2 = 2*19 + 19^2, fixed work 31264, one orbital per pass 3610
// words, the bin sort 85 sort records and 95 words per AO pair of a batch.
struct Stop {
    const char* what;
    const char* extra;
    int np;
    const char* line;
    const char* env = "";
    const char* call = "0 1 5 19 1";
    const char* group = "C1";
};

void PrintTo(const Stop& c, std::ostream* os) { *os << c.what; }

class TransformationStops : public ::testing::TestWithParam<Stop> {};

// The serial in-memory algorithm with its half-transformed integrals in blocks of the
// first-quarter orbitals (TRFBLOCKS: a block of at most that many words, one orbital's rows being
// 190 x 19 = 3610 words): every integral once and right, record 1 and the frozen-core energy of
// the folded core operator, with blocks of one orbital, of the 256-bit rows and not, a short last
// block; and H that fits one block left whole.
struct Blocked {
    const char* what;
    const char* group;
    const char* call;
    int words;
    int blocks;
};

void PrintTo(const Blocked& c, std::ostream* os) { *os << c.what; }

class TransformationBlocked : public ::testing::TestWithParam<Blocked> {};

TEST_P(TransformationBlocked, EveryPairOnceFromTheBlocks) {
    const Blocked& c = GetParam();
    const RunResult r = run(deck(c.group, ""), c.call, 1, "TRFBLOCKS=" + std::to_string(c.words));
    expect_good(r);
    EXPECT_TRUE(has(r, "CHECK half blocks " + std::to_string(c.blocks) + "\n")) << c.what << "\n" << r.out;
    EXPECT_TRUE(has(r, "CHOOSING IN MEMORY PARTIAL TRANSFORMATION...")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Water, TransformationBlocked,
    ::testing::Values(
        // 18 orbitals after the core: blocks 5, 5, 5, 3 (8 would pass the cap).
        Blocked{"every orbital, blocks of five", "C1", "0 1 19 19 0", 5 * 3610, 4},
        // Blocks 8, 8, 2: the cap leaves room for whole 256-bit rows.
        Blocked{"every orbital, C2v, blocks of eight", "CNV", "0 1 19 19 0", 8 * 3610 + 100, 3},
        Blocked{"occupied first, one orbital a block", "C1", "0 1 5 19 0", 3610, 4},
        Blocked{"no core, blocks of two", "C1", "0 0 5 19 0", 2 * 3610, 3},
        Blocked{"H within one block", "C1", "0 1 19 19 0", 18 * 3610, 0}),
    [](const ::testing::TestParamInfo<Blocked>& i) { return "case" + std::to_string(i.index); });

// 6-311++G(2d,2p): 49 functions, 44 virtual orbitals, more virtual partners of a pass orbital than
// the segmented pass takes into one group of third-quarter products.
TEST(TransformationSegmented, ManyVirtualPartners) {
    const std::string basis = "GBASIS=N311 NGAUSS=6 NDFUNC=2 NPFUNC=2 DIFFSP=.TRUE. DIFFS=.TRUE.";
    for (const char* trans : {" $TRANS MPTRAN=1 $END\n", " $TRANS DIRTRF=.TRUE. MPTRAN=1 NWORD=500000 $END\n"}) {
        const RunResult r = run(deck("C1", trans, "", basis), "0 1 5 49 1");
        expect_good(r);
        EXPECT_TRUE(has(r, "TOTAL NUMBER OF ATOMIC ORBITALS       =   49")) << r.out;
        EXPECT_TRUE(has(r, "CHOOSING SEGMENTED PARTIAL TRANSFORMATION...")) << r.out;
    }
}

// Water with a hydrogen molecule 20 bohr away, 6-31G(d): 23 functions, 6 occupied; at the default
// cut-off the shell pairs across the gap that reach no quartet hold no rows in the direct passes.
std::string far_pair_deck(const std::string& extra) {
    return " $CONTRL SCFTYP=RHF RUNTYP=ENERGY UNITS=BOHR $END\n"
           " $BASIS GBASIS=N31 NGAUSS=6 NDFUNC=1 $END\n"
           " $SCF CONV=1.0E-8 $END\n" +
           extra +
           " $DATA\nWATER AND H2\nC1\nO 8.0 0.0 0.0 0.2217\nH 1.0 0.0 1.4309 -0.8867\nH 1.0 0.0 -1.4309 -0.8867\n"
           "H 1.0 0.0 0.0 20.0\nH 1.0 0.0 0.0 21.4\n $END\n";
}

// 200 of the 276 pairs are held: 4600 words an orbital instead of 6348, and NWORD=120000 (fixed
// part 107980) takes two orbitals a pass instead of one. A core operator built in the first pass
// reads every pair, so that pass keeps every pair's rows.
TEST(TransformationSegmented, DirectPassesHoldTheReachedPairsAlone) {
    const struct {
        const char* call;
        int np;
        const char* line;
    } cases[] = {
        {"0 0 6 23 0", 1, "DISTRIBUTING   3 PASSES EACH CONTAINING   2 ORBITALS OVER   1 PROCESSORS."},
        {"0 0 6 23 0", 2, "DISTRIBUTING   3 PASSES EACH CONTAINING   2 ORBITALS OVER   2 PROCESSORS."},
        {"0 1 6 23 1", 1, "DISTRIBUTING   6 PASSES EACH CONTAINING   1 ORBITALS OVER   1 PROCESSORS."},
    };
    for (const auto& c : cases) {
        const RunResult r = run(far_pair_deck(" $TRANS DIRTRF=.TRUE. MPTRAN=1 NWORD=120000 $END\n"), c.call, c.np);
        expect_good(r, c.np);
        EXPECT_TRUE(has(r, c.line)) << c.call << " on " << c.np << "\n" << r.out;
    }
}

TEST_P(TransformationStops, WithTheShortfall) {
    const Stop& c = GetParam();
    const RunResult r = run(deck(c.group, c.extra), c.call, c.np, c.env);
    EXPECT_EQ(r.status, 911 & 255) << r.out;
    EXPECT_TRUE(has(r, c.line)) << c.what << "\n" << r.out;
    EXPECT_FALSE(has(r, "DONE 0\n")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Water, TransformationStops,
    ::testing::Values(
        // 61800 - 30001 - 399 - 31264 - 85 = 51 words left, 95 needed.
        Stop{"serial, below the bin-sort minimum", " $TRANS NWORD=61800 $END\n", 1,
             "  NOT ENOUGH MEMORY TO TRANSFORM THE 2E-INTEGRALS\n  INCREASE MEMORY BY AT LEAST        45 WORDS"},
        // 61800 - (30002 + 399 + 31264) = 135 words for a pass of 3610.
        Stop{"parallel, below one orbital per pass", " $TRANS NWORD=61800 $END\n", 2,
             "  THERE IS NOT ENOUGH MEMORY TO RUN THE TRANSFORMATION\n  IN PARALLEL.  INCREASE MEMORY BY AT LEAST      "
             "3476 WORDS"},
        Stop{"bin sort in parallel", " $TRANS MPTRAN=2 $END\n", 2,
             "THE BIN SORT TRANSFORMATION DOES NOT RUN IN PARALLEL"},
        // A damaged AO integral record never reaches the kernels.
        Stop{"distributed [VV|VV] asked for", "", 2, " TRANPXJ: [VV|VV] ARE NOT AVAILABLE", "",
             "0 1 5 19 1 1 1 0 0 0 0 1 1"},
        Stop{"record count above NINTMX", "", 1, "AO INTEGRAL FILE /tmp/trf", "TRFCORRUPT=1"},
        Stop{"record count above NINTMX, every file read by every process", "", 2, "AO INTEGRAL FILE /tmp/trf",
             "TRFCORRUPT=1"},
        Stop{"record count above NINTMX, read in turn", " $TRANS AOINTS=DIST $END\n", 2, "PREADP: FILE /tmp/trf",
             "TRFCORRUPT=1"}),
    [](const ::testing::TestParamInfo<Stop>& i) { return "case" + std::to_string(i.index); });

}  // namespace

namespace {

// A check run sizes and reports but transforms nothing; the print levels add the vectors, the
// one-electron integrals and every integral written.
TEST(TransformationPrint, CheckRunAndPrintLevels) {
    const RunResult check = run(deck("C1", "", "EXETYP=CHECK "), "0 1 5 19 0");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(has(check, "CHOOSING IN MEMORY PARTIAL TRANSFORMATION...")) << check.out;
    EXPECT_TRUE(has(check, "TOTAL NUMBER OF TRANSFORMED 2E- INTEGRALS KEPT =         0")) << check.out;
    EXPECT_TRUE(has(check, "CHECK checkrun record2 0\n")) << check.out;
    EXPECT_FALSE(has(check, "EVALUATING THE FROZEN CORE ENERGY...")) << check.out;

    // The distributed path in a check run: the memory it would need, then the verdict. The
    // replicated figure is the same for every process count (each process holds the whole
    // Y(j ai, mu) of [VIR OCC|VIR OCC]). Water: 8 shells, largest shell 6 functions (36 words a
    // pair, 1296 a block), 19 functions, 14 virtual; fixed part 36 + 1296 + 44100 + 3*361 = 46515.
    // The AO pass is the peak, its [OCC OCC] rows gathered for all 190 AO pairs (and their order).
    // With [VIR OCC|VIR OCC] over all 5 occupied (NOV 70, 15 pairs):
    // 36*361 + 19*5 + 14*5 + 190 + 190*15 + 36*70 + 70*5*19 = 25371. Without it, over the 4 after
    // the core (NOV 56, 10 pairs): 36*361 + 19*4 + 14*4 + 190 + 190*10 = 15218.
    const std::pair<const char*, const char*> dists[] = {{"0 1 5 19 1 1 1 1 1 1 1 0 1", "     71886"},
                                                         {"0 1 5 19 1 1 1 1 1 0 1 0 0", "     61733"}};
    for (const auto& [dist, words] : dists) {
        const RunResult enough = run(deck("C1", " $SYSTEM MEMPXJ=5 $END\n", "EXETYP=CHECK "), dist, 2);
        EXPECT_EQ(enough.status, 0) << enough.out;
        EXPECT_TRUE(has(enough, "THE DISTRIBUTED MEMORY REQUIRED FOR THIS STEP IS MEMPXJ=     1 MWORDS")) << enough.out;
        for (const char* k : {"FOR    1 PROCESSORS", "FOR    2 PROCESSORS", "FOR    4 PROCESSORS",
                              "FOR    8 PROCESSORS", "FOR   16 PROCESSORS", "FOR   32 PROCESSORS"})
            EXPECT_TRUE(has(enough, std::string(k) + ", THE REPLICATED MEMORY NEEDED IS" + words + " WORDS."))
                << dist << "\n"
                << enough.out;
        EXPECT_TRUE(has(enough, "CHECK RUN SHOWS THE DISTRIBUTED MEMORY REQUEST IS SUFFICIENT.")) << enough.out;
        EXPECT_FALSE(has(enough, "CREATING DISTRIBUTED STORAGE")) << enough.out;
        EXPECT_FALSE(has(enough, "FAIL")) << enough.out;
    }
    const std::string dist = dists[0].first;
    const RunResult shortage = run(deck("C1", "", "EXETYP=CHECK "), dist, 2);
    EXPECT_EQ(shortage.status, 911 & 255) << shortage.out;
    EXPECT_TRUE(
        has(shortage, " * INSUFFICIENT DISTRIBUTED MEMORY REQUESTED *\n   MEMPXJ =          0 NEED =          1\n"))
        << shortage.out;

    const RunResult quiet = run(deck("C1", ""), "-5 1 5 19 0");
    expect_good_quiet(quiet);
    const RunResult debug = run(deck("C1", ""), "2 1 5 19 1");
    EXPECT_EQ(debug.status, 0) << debug.out;
    EXPECT_TRUE(has(debug, "TRANSFORMATION VECTORS")) << debug.out;
    EXPECT_TRUE(has(debug, "TRANSFORMED 1E-INTEGRALS")) << debug.out;
    EXPECT_TRUE(has(debug, " TOTAL NUMBER OF TRANSFORMED 2E-INTEGRALS KEPT = ")) << debug.out;
    // Three integrals a line: four labels, the position in the record, the value.
    EXPECT_TRUE(has(debug, "\n  1  1  2  2    1  0.1040")) << debug.out;
}

}  // namespace

namespace {

// With DIRTRF the Schwarz bounds come from record 54 when the integral step screened with them
// (schwarz argument 0) and are computed again otherwise. Zeroed bounds in record 54 are the
// witness: read back, every quartet is skipped and integrals go missing; recomputed, none do.
TEST(TransformationSchwarz, DirectPassesReuseRecord54) {
    std::string text = deck("C1", " $TRANS DIRTRF=.TRUE. $END\n");
    const std::string off = "SCHWRZ=.FALSE.";
    text.replace(text.find(off), off.size(), "SCHWRZ=.TRUE.");

    const RunResult reuse = run(text, "0 1 5 19 1");
    expect_good(reuse);

    const RunResult zeroed = run(text, "0 1 5 19 1", 1, "TRFZERO54=1");
    EXPECT_EQ(zeroed.status, 0) << zeroed.out;
    EXPECT_TRUE(has(zeroed, "CHECK missing ")) << zeroed.out;
    EXPECT_FALSE(has(zeroed, "CHECK missing 0 ")) << zeroed.out;

    const RunResult again = run(text, "0 1 5 19 1", 1, "TRFZERO54=1 TRFSCHWARZ=1");
    expect_good(again);

    // Without screening in the integral step there is no record 54 to read: computed here.
    const RunResult none = run(deck("C1", " $TRANS DIRTRF=.TRUE. $END\n"), "0 1 5 19 0", 1, "TRFZERO54=1");
    expect_good(none);
}

// The distributed transformation screens shell quartets by their bounds; a hydrogen molecule 40
// bohr from the water makes every quartet coupling it to the water negligible, and the rows those
// quartets leave out must hold zeros, not the values of an earlier shell pair (23 functions, 6
// occupied; the class arrays are checked against libint2 on every process).
TEST(TransformationSchwarz, DistributedScreenedQuartetsLeaveZeros) {
    std::string text = deck("C1", "");
    const std::string end = " $END\n";
    text.replace(text.rfind(end), end.size(), "H 1.0 40.0 0.0 0.0\nH 1.0 41.4 0.0 0.0\n" + end);
    for (int np : {1, 2}) {
        const RunResult r = run(text, "0 1 6 23 1 1 1 1 1 1 1 0 1", np);
        expect_good(r, np);
        EXPECT_TRUE(has(r, "SCHWARZ INEQUALITY TEST SKIPPED")) << r.out;
        EXPECT_FALSE(has(r, "SCHWARZ INEQUALITY TEST SKIPPED          0 ")) << r.out;
    }
}

}  // namespace

namespace {

// Two transformations in one run with a frozen core: the second over the same core takes the
// operator the first built, and over another core (the first two orbitals exchanged) builds its
// own; record 1 and the frozen-core energy of the second are checked either way.
struct Twice {
    const char* what;
    const char* group;
    const char* extra;
    const char* first;  // TRFFIRST
    int np;
};

void PrintTo(const Twice& c, std::ostream* os) { *os << c.what; }

class TransformationTwice : public ::testing::TestWithParam<Twice> {};

TEST_P(TransformationTwice, TheCoreOperatorFitsTheSecondPass) {
    const Twice& c = GetParam();
    const RunResult r = run(deck(c.group, c.extra), "0 1 5 19 0", c.np, std::string("TRFFIRST=") + c.first);
    expect_good(r, c.np);
    EXPECT_TRUE(has(r, "CHECK fcenergy ")) << c.what << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Water, TransformationTwice,
                         ::testing::Values(Twice{"same core", "C1", "", "same", 1},
                                           Twice{"another core", "C1", "", "swap", 1},
                                           Twice{"same core, C2v, three processes", "CNV", "", "same", 3},
                                           Twice{"another core, three processes", "C1", "", "swap", 3},
                                           Twice{"another core, direct", "CNV", " $TRANS DIRTRF=.TRUE. $END\n",
                                                 "swap", 1}));

}  // namespace

namespace {

// The first quarter taken ahead over the occupied orbitals (as a Newton-Raphson MCSCF iteration
// takes it with its CAS transformation): the next in-memory pass over the same orbitals takes it
// instead of reading the AO integrals (the file is damaged after the quarter was made, so a
// pass that reads it stops), and a pass over other orbitals, or one that builds the core
// operator from the integrals, reads them (the kept quarter taken there would give wrong
// integrals or a wrong core operator); MOINTS is checked against libint2 either way.
struct Ahead {
    const char* what;
    const char* call;
    const char* ahead;  // TRFAHEAD
};

void PrintTo(const Ahead& c, std::ostream* os) { *os << c.what; }

class TransformationAhead : public ::testing::TestWithParam<Ahead> {};

TEST_P(TransformationAhead, TakenOnlyForItsOrbitals) {
    const Ahead& c = GetParam();
    const RunResult r = run(deck("C1", ""), c.call, 1, std::string("TRFAHEAD=") + c.ahead);
    expect_good(r);
    EXPECT_FALSE(has(r, "AO INTEGRAL FILE")) << c.what << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Water, TransformationAhead,
                         ::testing::Values(Ahead{"same orbitals", "0 0 5 19 0", "taken"},
                                           Ahead{"first two orbitals exchanged", "0 0 5 19 0", "swap"},
                                           Ahead{"core operator built in the pass", "0 1 5 19 1", "same"}));

}  // namespace

namespace {

// Water cc-pVDZ with ISPHER=1: 25 Cartesian functions, 24 MOs kept (each d shell loses its
// r^2 component), so the transformed set is smaller than the AO basis; C2v puts the kept MOs in
// symmetry blocks of the spherical symmetry-adapted basis.
struct Spherical {
    const char* what;
    const char* group;
    const char* extra;
    const char* call;
    int np;
    const char* line;
};

void PrintTo(const Spherical& c, std::ostream* os) { *os << c.what; }

class SphericalTransformation : public ::testing::TestWithParam<Spherical> {};

TEST_P(SphericalTransformation, FewerMosThanAos) {
    const Spherical& c = GetParam();
    const RunResult r = run(deck(c.group, c.extra, "ISPHER=1 ", "GBASIS=CCD"), c.call, c.np);
    expect_good(r, c.np);
    EXPECT_TRUE(has(r, "TOTAL NUMBER OF ATOMIC ORBITALS       =   25")) << r.out;
    EXPECT_TRUE(has(r, c.line)) << c.what << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    WaterCcpvdz, SphericalTransformation,
    ::testing::Values(Spherical{"C1, frozen core folded first", "C1", "", "0 1 5 24 0", 1,
                                "TOTAL NUMBER OF MOLECULAR ORBITALS    =   24"},
                      Spherical{"C2v, frozen core in the pass", "CNV", "", "0 1 5 24 1", 1,
                                "CHOOSING IN MEMORY PARTIAL TRANSFORMATION..."},
                      Spherical{"C2v, segmented passes", "CNV", " $TRANS MPTRAN=1 NWORD=90000 $END\n", "0 1 5 24 1", 1,
                                "CHOOSING SEGMENTED PARTIAL TRANSFORMATION..."},
                      Spherical{"C1, bin sort", "C1", " $TRANS MPTRAN=2 $END\n", "0 1 5 24 0", 1,
                                " CHOOSING OUT-OF-MEMORY BIN-SORT TRANSFORMATION..."},
                      Spherical{"C2v, direct, two processes", "CNV",
                                " $TRANS DIRTRF=.TRUE. $END\n $SYSTEM BALTYP=LOOP $END\n", "0 1 5 24 1", 2,
                                "AO INTEGRALS WILL BE CALCULATED IN DIRECT MODE..."},
                      Spherical{"C2v, distributed, every class", "CNV", "", "0 1 5 24 1 1 1 1 1 1 1 0 1", 2,
                                "DIRECT 4-INDEX TRANSFORMATION"}),
    [](const ::testing::TestParamInfo<Spherical>& i) { return "case" + std::to_string(i.index); });

// Asking for more MOs than the basis kept is the caller's fault, refused by the symmetry step.
TEST(SphericalTransformation, MoreMosThanKeptStops) {
    const RunResult r = run(deck("C1", "", "ISPHER=1 ", "GBASIS=CCD"), "0 1 5 25 0");
    EXPECT_EQ(r.status, 911 & 255) << r.out;
    EXPECT_TRUE(has(r, "CONFUSION IN TRFSYM: NMO,NQO,NAO,LDQV=    25    24    25    25")) << r.out;
}

}  // namespace
