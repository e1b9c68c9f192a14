// The saved form-factor file: its layout over several pairs of CI blocks, a save and a later
// read through record 1, and the check of the saved parameters.
#include "spinorbit/sodafl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/rafile.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "spinorbit/tests/capture.h"

namespace korvid {
namespace {

// Checks the record bookkeeping around the saved form-factor file and the text printed with it.
// SaveThenReadEveryPair writes DAFL30 through one index array, closes it and reads it back through
// a second one; the other tests open no file and compare returned values and the text captured
// from unit 6 with tables of cases. The environment points DAFL30 into a scratch directory before
// the first test and removes the directory after the last. Expected stops run in a child process
// through EXPECT_EXIT and show up as exit status 911 & 255 = 143.
class Scratch : public ::testing::Environment {
    void SetUp() override {
        ENDPAUSE = 0;
        dir_ = scratch_.emplace("korvid-sodafl-").path();
        // The last argument 1 replaces a DAFL30 inherited from the shell, so the tests do not
        // write to a file named there.
        setenv("DAFL30", (dir_ + "/job.DAFL30").c_str(), 1);
    }
    void TearDown() override { scratch_.reset(); }
    // An optional, because the object is built during static initialisation while the directory is
    // to appear in SetUp and vanish in TearDown.
    std::optional<testing_util::ScratchDir> scratch_;
    std::string dir_;
};
// GoogleTest owns the environment and deletes it, so this pointer must not be deleted; the
// variable gives the registration an initialiser to run in before main.
const auto* const kScratch = ::testing::AddGlobalTestEnvironment(new Scratch);

TEST(SoDafl, LayoutOverPairsOfBlocks) {
    struct Case {
        const char* action;
        int ncomp, npairs, nbin;
        // For SAVE and READ, reserved is 1 + ncomp * npairs and nrec adds ncomp * npairs * nbin: 2
        // components over 3 pairs give 7 and 7 + 6 * 272 = 1639. NORMAL reserves nothing and
        // expects a single set of 272 bins even for 2 components and 3 pairs.
        int reserved, nrec;
    };
    const Case cases[] = {
        {"NORMAL", 2, 3, 272, 0, 272},
        {"SAVE", 1, 1, 272, 2, 2 + 272},
        {"SAVE", 2, 1, 272, 3, 3 + 2 * 272},
        {"READ", 2, 3, 272, 7, 7 + 6 * 272},
        {"SAVE", 1, 6, 20, 7, 7 + 6 * 20},
    };
    for (const auto& c : cases) {
        const SoFfLayout l = so_ff_layout(c.action, c.ncomp, c.npairs, c.nbin);
        EXPECT_EQ(l.reserved, c.reserved) << c.action << c.ncomp << c.npairs;
        EXPECT_EQ(l.nrec, c.nrec) << c.action << c.ncomp << c.npairs;
        if (std::string(c.action) == "NORMAL") continue;
        // Count record K (from 2) and bins B + 1 .. B + NBIN of every component never meet.
        std::set<int> used;
        int base = l.reserved;
        for (int k = 2; k <= 1 + c.ncomp * c.npairs; ++k) {
            // insert().second is false for a number already taken, so the one set catches a count
            // record meeting a bin as well as two bins meeting.
            EXPECT_TRUE(used.insert(k).second);
            EXPECT_LE(k, l.reserved);
            for (int b = 1; b <= c.nbin; ++b) EXPECT_TRUE(used.insert(base + b).second) << k << " " << b;
            base += c.nbin;
        }
        // The last bin must be the last record, which rules out a gap or spare records at the end.
        EXPECT_EQ(base, l.nrec);
    }
}

// A save over three pairs of blocks with two components each, closed, opened anew and read back
// through record 1, as a later run does.
TEST(SoDafl, SaveThenReadEveryPair) {
    const int nbin = 20, ncomp = 2, npairs = 3, reclen = 64;
    const SoFfLayout l = so_ff_layout("SAVE", ncomp, npairs, nbin);
    const int n1 = so_ff_record1_length(l.nrec);
    std::vector<int32_t> idx(size_t(n1) + 2, -1), counts(nbin, 0);
    const double pi = std::acos(-1.0);
    {
        UnitCapture cap(6);
        raopen2(30, idx.data(), 1, l.nrec, reclen, -5);
        // Here idx is both the index and the data of record 1. What it holds now is provisional:
        // the records below are still to be written, so record 1 is written again after savepar.
        putdainf(idx.data(), idx.data(), n1, 1, reclen, 2048, false);
        // The count records go out as zeros first, at their full length of nbin words, and are
        // overwritten in place of the same length once the bins of their component are done.
        for (int k = 2; k <= l.reserved; ++k) putdainf(idx.data(), counts.data(), nbin, k, reclen, 2048, false);
        int base = l.reserved;
        for (int k = 2; k <= l.reserved; ++k) {
            for (int b = 1; b <= nbin; ++b) {
                // Gives bins of 0, 2 or 4 words: for k = 2, bin 1 is empty, bin 2 has 2 words and
                // bin 3 has 4. The count is stored before the test for zero, or an empty bin would
                // keep the count of the previous k.
                const int words = 2 * ((b + k) % 3);
                counts[b - 1] = words;
                if (words == 0) continue;
                std::vector<double> v(size_t(words), double(100 * k + b));
                rawrite(30, idx.data(), v.data(), reclen, words, base + b, 0);
            }
            putdainf(idx.data(), counts.data(), nbin, k, reclen, 2048, false);
            base += nbin;
        }
        // The parameters are stored inside idx itself, so this has to come before the final write
        // of record 1 to reach the disk.
        savepar(idx.data(), l.nrec, -2, 4, 1, 0, pi);
        putdainf(idx.data(), idx.data(), n1, 1, reclen, 2048, false);
        raclos(30, "KEEP");
    }
    // A fresh index: whatever the reading half knows about the file has to come from record 1.
    std::vector<int32_t> back(size_t(n1) + 2, -1);
    std::string out;
    {
        UnitCapture cap(6);
        raopen2(30, back.data(), 1, l.nrec, reclen, -5);
        // Must precede the reads below, which look their records up in back.
        getdainf(back.data(), back.data(), n1, 1, false);
        checkpar(back.data(), l.nrec, -2, 4, 1, 0, pi);
        out = cap.text();
    }
    EXPECT_NE(out.find(" SAVED PARAMETERS PASS THE INTERNAL CHECK EXACTLY ON NODE  0"), std::string::npos) << out;
    int base = l.reserved;
    for (int k = 2; k <= l.reserved; ++k) {
        // The start value -1 is never an expected count (0, 2 or 4), so a read that leaves words
        // untouched is noticed.
        std::vector<int32_t> c(nbin, -1);
        getdainf(back.data(), c.data(), nbin, k, false);
        for (int b = 1; b <= nbin; ++b) {
            EXPECT_EQ(c[b - 1], 2 * ((b + k) % 3)) << k << " " << b;
            if (c[b - 1] == 0) continue;
            std::vector<double> v(size_t(c[b - 1]), 0.0);
            raread(30, back.data(), v.data(), c[b - 1], base + b, 0);
            for (double x : v) EXPECT_EQ(x, double(100 * k + b)) << k << " " << b;
        }
        base += nbin;
    }
    raclos(30, "DELETE");
}

TEST(SoDafl, SavedParameterCheck) {
    const double pi = std::acos(-1.0);
    struct Case {
        const char* what;
        int parmp, nact, nproc, rank;
        double pi;
        bool stops;
        const char* line;
    };
    // The stored set is (-2, 4, 2, 1, pi) and a row changes at most one value of it. Integers that
    // differ stop the run, except -3 for -2, which passes; pi one representable step higher gives
    // a warning and goes on.
    const Case cases[] = {
        {"same", -2, 4, 2, 1, pi, false, " SAVED PARAMETERS PASS THE INTERNAL CHECK EXACTLY ON NODE  1"},
        {"both components, other word", -3, 4, 2, 1, pi, false, "EXACTLY ON NODE  1"},
        {"pi off in the last digit", -2, 4, 2, 1, std::nextafter(pi, 4.0), false,
         " *** WARNING: SAVED PARAMETERS SLIGHTLY MISMATCH ON NODE  1"},
        {"other process count", -2, 4, 4, 1, pi, true, ""},
        {"other active space", -2, 5, 2, 1, pi, true, ""},
        {"other component", 0, 4, 2, 1, pi, true, ""},
        {"other rank", -2, 4, 2, 0, pi, true, ""},
    };
    const int nrec = 5;
    std::vector<int32_t> idx(so_ff_record1_length(nrec), 0);
    savepar(idx.data(), nrec, -2, 4, 2, 1, pi);
    for (const auto& c : cases) {
        if (c.stops) {
            // The stop happens in the child process, so idx stays usable for the following rows.
            // The empty pattern accepts any error output.
            EXPECT_EXIT(checkpar(idx.data(), nrec, c.parmp, c.nact, c.nproc, c.rank, c.pi),
                        ::testing::ExitedWithCode(911 & 255), "")
                << c.what;
            continue;
        }
        UnitCapture cap(6);
        checkpar(idx.data(), nrec, c.parmp, c.nact, c.nproc, c.rank, c.pi);
        const std::string out = cap.text();
        EXPECT_NE(out.find(c.line), std::string::npos) << c.what << out;
    }
    // The mismatch table names the stored and the current values (printed to standard error here
    // so that the stop can be matched).
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            checkpar(idx.data(), nrec, -2, 4, 4, 1, pi);
        },
        ::testing::ExitedWithCode(911 & 255),
        "SAVED PARAMETERS DO NOT MATCH THE CURRENT SETTINGS ON NODE  1\n +READ {22}CURRENT\n MS    -2 {25} -2\n"
        " NAO    4 {25}  4\n NPROC  2 {25}  4\n NODE   1 {25}  1\n PI   3.141592653589793 {10}3.141592653589793\n\n"
        " YOUR DA FILE CANNOT BE USED");
}

TEST(SoDafl, SortBuffersFromTheFreeMemory) {
    struct Case {
        const char* what;
        // Words of free memory per bin, before any rounding to a buffer length.
        int64_t reclen, perbin;
        bool physrc;
        const char* action;
        int64_t nbuf, lphys;
        bool slowff;
        const char* lines;  // what the master prints
    };
    const int nbin = 272;
    // nbuf is the free memory per bin cut to the record length (5000 to 30), to whole physical
    // records (5000 to 2 * 2048 = 4096) or, with physrc, to an even length (1001 to 1000) that
    // becomes lphys. With 1000 words the shortfall printed is (2048 - 1000) * 272 = 285056. slowff
    // is false in the rows where nbuf is a multiple of lphys.
    const Case cases[] = {
        {"whole sort in memory", 30, 5000, false, "NORMAL", 30, 2048, true,
         " THE SIZE OF THE SORTING BUFFERS IS        30\n THE MAXIMUM PREDICTED BUFFER SIZE IS      30\n"
         " PERCENTAGE OF FFS SORTED IN-MEMORY       100.%\n"},
        {"whole physical records", 999998, 5000, false, "SAVE", 4096, 2048, false,
         " THE SIZE OF THE SORTING BUFFERS IS      4096\n THE MAXIMUM PREDICTED BUFFER SIZE IS  999998\n"
         " PERCENTAGE OF FFS SORTED IN-MEMORY         0.%\n"},
        {"less than a physical record", 999998, 1000, false, "NORMAL", 1000, 2048, true,
         " WARNING: BECAUSE OF INSUFFICENT MEMORY EXPECT EXCESSIVE I/O TRAFFIC.\n (    285056 MORE WORDS WOULD HELP, "
         "OR TRY PHYSRC=.T.)\n THE SIZE OF THE SORTING BUFFERS IS      1000\n"},
        {"physical records of the buffer length", 999998, 1001, true, "NORMAL", 1000, 1000, false,
         " THE SIZE OF THE SORTING BUFFERS IS      1000\n"},
        {"reading saved factors needs no buffers", 999998, 1, false, "READ", 1, 2048, true,
         " WARNING: BECAUSE OF INSUFFICENT MEMORY EXPECT"},
    };
    for (const auto& c : cases) {
        UnitCapture cap(6);
        const SoFfSortPlan p = so_ff_sort_plan(c.reclen, nbin, 1000 + c.perbin * nbin, 1000, c.physrc, false, c.action);
        const std::string out = cap.text();
        EXPECT_EQ(p.nbuf, c.nbuf) << c.what;
        EXPECT_EQ(p.lphys, c.lphys) << c.what;
        EXPECT_EQ(p.slowff, c.slowff) << c.what;
        EXPECT_NE(out.find(c.lines), std::string::npos) << c.what << "\n" << out;
        if (std::string(c.action) == "READ") {
            EXPECT_EQ(out.find("SORTING BUFFERS"), std::string::npos) << c.what;
        }
    }
    // One word per bin is too little for a sort: 1000 + 272 = 1272 words are there and 1000 + 2 *
    // 272 = 1544 are needed. The READ row above gets by with one.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            so_ff_sort_plan(999998, nbin, 1000 + nbin, 1000, false, false, "NORMAL");
        },
        ::testing::ExitedWithCode(911 & 255), "NOT ENOUGH MEMORY TO DO SOCC\n +1272 WORDS AVAILABLE +1544 WORDS NEEDED");
}

TEST(SoDafl, LoadBalancingAndRequestList) {
    struct Case {
        bool parallel;
        int modpar, ibtyp;
        bool physrc;
        int lb;
        bool physrc_after, line;
    };
    // The expected balance is 1 for a parallel run with ibtyp 1 and modpar 1 or 3. It excludes
    // physrc, which is then cleared, and the message appears just when there was something to
    // clear.
    const Case cases[] = {
        {false, 1, 1, true, 0, true, false},  {true, 1, 1, true, 1, false, true}, {true, 1, 0, true, 0, true, false},
        {true, 0, 1, false, 0, false, false}, {true, 3, 1, false, 1, false, false},
    };
    for (const auto& c : cases) {
        // so_ff_balance changes this argument, hence a copy of the constant case.
        bool physrc = c.physrc;
        UnitCapture cap(6);
        EXPECT_EQ(so_ff_balance(c.parallel, c.modpar, c.ibtyp, physrc), c.lb);
        EXPECT_EQ(physrc, c.physrc_after);
        EXPECT_EQ(cap.text().find("SETTING PHYSRC TO .FALSE.") != std::string::npos, c.line);
    }
    struct Req {
        const char* action;
        bool savdsk;
        int parmp;
        const char* text;
    };
    const Req reqs[] = {
        {"NORMAL", false, -2,
         " YOU HAVE DEIGNED TO REQUEST TO:\n * CALCULATE FORM FACTORS (FFS)\n * CALCULATE MATRIX ELEMENTS OF HSO\n"
         " * CALCULATE SPIN-ORBIT COUPLING CONSTANTS (SOCCS)\n * DIAGONALISE HSO MATRIX\n"},
        {"READ", false, 0, " YOU HAVE DEIGNED TO REQUEST TO:\n * READ FFS FROM DISK\n * CALCULATE MATRIX ELEMENTS OF HSO\n"},
        {"SAVE", true, 1,
         " YOU HAVE DEIGNED TO REQUEST TO:\n * CALCULATE FORM FACTORS (FFS)\n * CALCULATE FORM FACTORS (FFS)\n"
         " * SAVE DISK SPACE IF POSSIBLE\n * CALCULATE MATRIX ELEMENTS OF HSO\n * SAVE FFS TO DISK FOR FUTURE CALCULATIONS\n"},
    };
    for (const auto& r : reqs) {
        UnitCapture cap(6);
        so_ff_request_list(r.action, r.savdsk, r.parmp);
        EXPECT_EQ(cap.text(), r.text) << r.action;
    }
}

}  // namespace
}  // namespace korvid
