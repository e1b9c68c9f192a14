// Random-access work files: record sizing, placement of logical records on disk, writes into a
// record at an offset, the check run, and the refusals that keep records from spilling into
// their neighbours; the coupled-cluster and MP2 direct files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/file_bytes.h"
#include "core/tests/scratch_dir.h"

using namespace korvid;

namespace {

using korvid::testing_util::slurp;
using korvid::testing_util::file_size;
using korvid::testing_util::ramp;

// A parent process sees only the low 8 bits of an exit status, so exit(911) arrives as 911 - 3 *
// 256 = 143.
constexpr int kAbnormal = 911 & 0xFF;

// Words count from zero and take 8 bytes each. Nothing checks the range, so the caller must know
// that the file reaches past the word; memcpy avoids any alignment demand on the string's bytes.
double word_at(const std::string& bytes, int64_t word) {
    double v = 0;
    std::memcpy(&v, bytes.data() + word * 8, 8);
    return v;
}

// Binds each generic file name to a path such as job.DASORT in a new directory. The environment
// belongs to the whole process, so setenv overwrites what an earlier test bound, and the caller
// must hold the returned directory for as long as files are opened through these names.
testing_util::ScratchDir scratch() {
    testing_util::ScratchDir dir("korvid-ra-");
    for (const char* n : {"DASORT", "DAFL30", "FMODAT", "SOCCDAT", "CCREST", "MMPP"})
        setenv(n, (dir / (std::string("job.") + n)).c_str(), 1);
    ENDPAUSE = 0;
    return dir;
}

class Capture {
public:
    Capture() : f_(std::tmpfile()) { set_unit_stream(6, f_); }
    // Unit 6 goes back to stdout before the temporary file is closed, so it never refers to a
    // closed stream.
    ~Capture() {
        set_unit_stream(6, stdout);
        std::fclose(f_);
    }
    // After the flush the stream stands at the end of what was written, so ftell gives the length
    // to read back from the start.
    std::string text() {
        std::fflush(f_);
        long n = std::ftell(f_);
        std::string s(size_t(n), '\0');
        std::rewind(f_);
        s.resize(std::fread(s.data(), 1, s.size(), f_));
        return s;
    }

private:
    std::FILE* f_;
};

class RandomAccess : public ::testing::Test {
protected:
    void SetUp() override { dir_ = scratch_.emplace(scratch()).path(); }
    // Units and options are process-wide. A unit left open would make the next test's raopen keep
    // its index untouched instead of filling it with -1, so the units are closed first and the
    // tables reset after. It also runs after tests that opened nothing, so closing an unopened
    // unit has to be harmless.
    void TearDown() override {
        for (int u : {20, 30, 40}) raclos(u, "KEEP");
        for (int u = 1; u <= MXUNIT; ++u) seqclo(u, "KEEP");
        OPNNFT = Opnnft{};
        RUNOPT = Runopt{};
    }
    std::optional<testing_util::ScratchDir> scratch_;
    std::string dir_;
};

// The maximum of physical records is the number of logical records times the physical records that
// each one needs. 5000 words need three records of 2048, so 100 logical records give 300; 2049
// words already need two, so 3 give 6.
TEST_F(RandomAccess, PhysicalRecordSizeAndSizeLines) {
    // The flag second picks raopen2, which has its own name for unit 40 (SOCCDAT instead of
    // FMODAT) and pads DASORT with a blank in the printed line.
    struct Case {
        bool second;
        int unit, shrink, nrec;
        int64_t lrec;
        int32_t physical;
        const char* lines;
    } cases[] = {
        {false, 20, 0, 100, 5000, 2048,
         " OPENING FILE DASORT WITH     100 LOGICAL RECORDS OF    5000 WORDS\n"
         " WITH A MAXIMUM OF         300 PHYSICAL RECORDS OF    2048 WORDS\n"},
        {false, 20, 1, 100, 500, 500,
         " OPENING FILE DASORT WITH     100 LOGICAL RECORDS OF     500 WORDS\n"
         " WITH A MAXIMUM OF         100 PHYSICAL RECORDS OF     500 WORDS\n"},
        {false, 30, 1, 10, 4096, 2048,  // shrinking only helps records below 2048 words
         " OPENING FILE DAFL30 WITH      10 LOGICAL RECORDS OF    4096 WORDS\n"
         " WITH A MAXIMUM OF          20 PHYSICAL RECORDS OF    2048 WORDS\n"},
        {false, 40, 0, 3, 2049, 2048,
         " OPENING FILE FMODAT WITH       3 LOGICAL RECORDS OF    2049 WORDS\n"
         " WITH A MAXIMUM OF           6 PHYSICAL RECORDS OF    2048 WORDS\n"},
        {true, 40, 0, 3, 100, 2048,
         " OPENING FILE SOCCDAT WITH       3 LOGICAL RECORDS OF     100 WORDS\n"
         " WITH A MAXIMUM OF           3 PHYSICAL RECORDS OF    2048 WORDS\n"},
        {true, 20, 0, 3, 100, 2048,
         " OPENING FILE DASORT  WITH       3 LOGICAL RECORDS OF     100 WORDS\n"
         " WITH A MAXIMUM OF           3 PHYSICAL RECORDS OF    2048 WORDS\n"},
    };
    for (const auto& c : cases) {
        // Starts at 0, so the -1 expected below can only have come from the open.
        std::vector<int32_t> index(size_t(c.nrec), 0);
        Capture cap;
        (c.second ? raopen2 : raopen)(c.unit, index.data(), c.shrink, c.nrec, c.lrec, 0);
        EXPECT_EQ(cap.text(), c.lines);
        // The tables hold one slot per ten units: unit 20 uses slot 2. irecst is the next free
        // physical record, counted from 1.
        EXPECT_EQ(RAIOLN.irecln[size_t(c.unit / 10)], c.physical);
        EXPECT_EQ(RAIOLN.irecst[size_t(c.unit / 10)], 1);
        EXPECT_EQ(index, std::vector<int32_t>(size_t(c.nrec), -1));
        // Several cases use the same unit, and opening an open unit does not set it up again, so
        // each case must close its own.
        raclos(c.unit, "DELETE");
    }
    // -5 keeps quiet
    std::vector<int32_t> index(4, 0);
    Capture cap;
    raopen(20, index.data(), 0, 4, 10, -5);
    EXPECT_EQ(cap.text(), "");
}

// Space is handed out at the first write and not by record number: record 7 is written first and
// gets physical records 1 to 3, then record 3 gets 4 to 6. A record of 5000 words fills two
// physical records (4096 words) and 904 words of a third.
TEST_F(RandomAccess, LogicalRecordsTakePhysicalRecordsInWritingOrder) {
    std::vector<int32_t> index(10, 0);
    raopen(20, index.data(), 0, 10, 5000, -5);
    std::vector<double> a = ramp(5000, 1.0), b = ramp(5000, 100001.0);
    rawrit(20, index.data(), a.data(), 5000, 7, 0);
    rawrit(20, index.data(), b.data(), 5000, 3, 0);
    EXPECT_EQ(index[6], 1);  // record 7: physical records 1 to 3
    EXPECT_EQ(index[2], 4);  // record 3: physical records 4 to 6
    EXPECT_EQ(RAIOLN.irecst[2], 7);
    std::string bytes = slurp(dir_ + "/job.DASORT");
    // The last physical record is written in full, so the file has 6 * 2048 * 8 = 98304 bytes for
    // 10000 words of data. The assertion stops the test before word_at could read past a shorter
    // file.
    ASSERT_EQ(int64_t(bytes.size()), 6 * 2048 * 8);
    EXPECT_EQ(word_at(bytes, 0), 1.0);
    EXPECT_EQ(word_at(bytes, 2 * 2048 + 903), 5000.0);  // last word of record 7
    EXPECT_EQ(word_at(bytes, 2 * 2048 + 904), 0.0);     // rest of its last physical record
    EXPECT_EQ(word_at(bytes, 3 * 2048), 100001.0);
    std::vector<double> r(5000, 0.0);
    raread(20, index.data(), r.data(), 5000, 3, 0);
    EXPECT_EQ(r, b);
    // A read may ask for fewer words than the record holds and gets its beginning.
    std::vector<double> part(10, 0.0);
    raread(20, index.data(), part.data(), 10, 7, 0);
    EXPECT_EQ(part, std::vector<double>(a.begin(), a.begin() + 10));
    // a shorter rewrite stays in place
    std::vector<double> c = ramp(100, -50.0);
    rawrit(20, index.data(), c.data(), 100, 7, 0);
    EXPECT_EQ(index[6], 1);
    // The next free record is still 7, so the rewrite took no new space.
    EXPECT_EQ(RAIOLN.irecst[2], 7);
    raread(20, index.data(), part.data(), 10, 7, 0);
    EXPECT_EQ(part, std::vector<double>(c.begin(), c.begin() + 10));
}

// The offset of rawrite counts physical records and not words, and its fourth argument is the full
// length of the logical record, which decides how much space the first write reserves.
TEST_F(RandomAccess, WritesIntoARecordAtAnOffset) {
    std::vector<int32_t> index(4, 0);
    raopen(30, index.data(), 1, 4, 1000, -5);  // P = 1000
    std::vector<double> first(3, 9.0);
    rawrite(30, index.data(), first.data(), 1000, 3, 2, 0);
    rawrit(30, index.data(), first.data(), 3, 4, 0);  // record 4 comes next
    std::vector<double> piece = ramp(1500, 1.0);
    // a 3000-word record: the piece lands in its second and third physical records
    rawrite(30, index.data(), piece.data(), 3000, 1500, 1, 1);
    EXPECT_EQ(index[1], 1);
    EXPECT_EQ(index[3], 2);
    EXPECT_EQ(index[0], 3);
    std::string bytes = slurp(dir_ + "/job.DAFL30");
    // Physical records count from 1, hence the - 1: physical record 4 starts at word 3000 of the
    // file.
    EXPECT_EQ(word_at(bytes, (3 + 1 - 1) * 1000), 1.0);
    EXPECT_EQ(word_at(bytes, (3 + 2 - 1) * 1000 + 499), 1500.0);
    // rawrites writes the same way on the process's own copy
    rawrites(30, index.data(), piece.data(), 3000, 1000, 1, 0);
    std::vector<double> r(2500, 0.0);
    rareads(30, index.data(), r.data(), 2500, 1, 0);
    // The two writes meet here: words 0 to 999 come from the later write at offset 0, and word
    // 1000 is the first one of the earlier piece.
    EXPECT_EQ(r[999], 1000.0);
    EXPECT_EQ(r[1000], 1.0);
    EXPECT_EQ(r[2499], 1500.0);
}

// A check run must return before it touches the index, the disk or the output. The last argument
// is 0, which would print the size lines in a normal run; a file size of -1 means that there is no
// such file.
TEST_F(RandomAccess, CheckRunOpensNothing) {
    RUNOPT.exetyp = "CHECK";
    std::vector<int32_t> index = {5, 6, 7};
    Capture cap;
    raopen(20, index.data(), 0, 3, 100, 0);
    EXPECT_EQ(index, (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(file_size(dir_ + "/job.DASORT"), -1);
    EXPECT_EQ(cap.text(), "");
}

// A second open must not refill the index with -1, since that would lose the place of every record
// already written.
TEST_F(RandomAccess, OpenTwiceLeavesTheIndexAndCloseDeletes) {
    std::vector<int32_t> index(3, 0);
    raopen(20, index.data(), 0, 3, 10, -5);
    double v[10] = {};
    rawrit(20, index.data(), v, 10, 2, 0);
    raopen(20, index.data(), 0, 3, 10, -5);
    EXPECT_EQ(index[1], 1);
    raclos(20, "DELETE");
    EXPECT_EQ(file_size(dir_ + "/job.DASORT"), -1);
    EXPECT_EQ(OPNNFT.iopen[20], 0);
}

// These files are reached through a bare descriptor, with the record length given in words.
// Writing 800 bytes at byte 800 fills the second record of 100 words, so the kept file has 1600
// bytes although the first record was never written.
TEST_F(RandomAccess, CoupledClusterAndMp2DirectFiles) {
    ccopen(70, 100, "CCREST", "UNKNOWN");
    ASSERT_GE(direct_fd(70), 0);
    double v[100];
    std::iota(v, v + 100, 0.0);
    ASSERT_TRUE(pwrite_all(direct_fd(70), v, 800, 800));
    int fd = direct_fd(70);
    ccopen(70, 100, "CCREST", "UNKNOWN");  // already open: the same file
    // The same descriptor shows that the second open did not open the file again; after the close
    // direct_fd answers -1.
    EXPECT_EQ(direct_fd(70), fd);
    ccclos(70, "KEEP");
    EXPECT_EQ(file_size(dir_ + "/job.CCREST"), 1600);
    EXPECT_EQ(direct_fd(70), -1);
    mpopen(90, 10, "MMPP", "UNKNOWN");
    ASSERT_GE(direct_fd(90), 0);
    EXPECT_EQ(unit_path(90), dir_ + "/job.MMPP");
    mpclos(90, "DELETE");
    EXPECT_EQ(file_size(dir_ + "/job.MMPP"), -1);
}

// ---- abnormal ends --------------------------------------------------------------------------------

struct DeathCase {
    const char* name;
    void (*run)();
    const char* message;
};

// Each death case runs in a child process, so what a case writes here does not reach the next one.
std::vector<int32_t> g_index(10, 0);

// Shrinking is off, so each logical record of 100 words still takes a physical record of 2048
// words.
void open_sort_file() { raopen(20, g_index.data(), 0, 10, 100, -5); }

// Runs in the child only. EXPECT_EXIT matches its pattern against stderr, so unit 6 has to print
// there.
void run_in_child(const DeathCase& c) {
    set_unit_stream(6, stderr);
    c.run();
}

TEST(RandomAccessDeath, RefusedOpensWritesAndReads) {
    const testing_util::ScratchDir dir = scratch();
    const DeathCase cases[] = {
        {"unit without a name", [] { raopen(50, g_index.data(), 0, 10, 100, -5); },
         "^ ERROR IN RAOPEN WITH UNIT NUMBER +50\n"},
        {"second form, unit without a name", [] { raopen2(50, g_index.data(), 0, 10, 100, -5); },
         "^ ERROR IN RAOPEN2 WITH UNIT NUMBER +50\n"},
        {"unit above 99", [] { raopen(100, g_index.data(), 0, 10, 100, -5); },
         "^ RAOPEN: ATTEMPT TO OPEN FILE  100 GREATER THAN MAXIMUM   99\n"},
        {"close above 99", [] { raclos(120, "KEEP"); },
         "^ RACLOS: ATTEMPT TO CLOSE FILE  120 GREATER THAN MAXIMUM   99\n"},
        {"coupled-cluster above 99", [] { ccopen(101, 10, "CCREST", "UNKNOWN"); },
         "^ CCOPEN: ATTEMPT TO OPEN FILE  101 GREATER THAN MAXIMUM   99\n"},
        {"coupled-cluster close above 99", [] { ccclos(101, "KEEP"); },
         "^ CCCLOS: ATTEMPT TO CLOSE FILE  101 GREATER THAN MAXIMUM   99\n"},
        {"MP2 above 99", [] { mpopen(101, 10, "MMPP", "UNKNOWN"); },
         "^ MPOPEN: ATTEMPT TO OPEN FILE  101 GREATER THAN MAXIMUM   99\n"},
        {"MP2 close above 99", [] { mpclos(101, "KEEP"); },
         "^ MPCLOS: ATTEMPT TO CLOSE FILE  101 GREATER THAN MAXIMUM   99\n"},
        {"unbound name",
         [] {
             // Removed in the child only; the parent's binding stays for the cases that follow.
             unsetenv("DAFL30");
             raopen(30, g_index.data(), 0, 10, 100, -5);
         },
         "^ YOU MUST ASSIGN GENERIC NAME DAFL30 WITH A SETENV.\n"},
        {"MP2 unbound name",
         [] {
             unsetenv("MMPP");
             mpopen(90, 10, "MMPP", "UNKNOWN");
         },
         "^ YOU MUST ASSIGN GENERIC NAME MMPP WITH A SETENV.\n"},
        {"negative unit on write",
         [] {
             double v[1] = {0};
             // The last argument of the call, 17, comes back in the message and so tells which
             // call was wrong.
             rawrit(-20, g_index.data(), v, 1, 1, 17);
         },
         "^ BOGUS RAWRIT, NAVM= +17\n"},
        {"negative unit on read",
         [] {
             double v[1] = {0};
             raread(-20, g_index.data(), v, 1, 1, 18);
         },
         "^ BOGUS RAREAD, NAV= +18\n"},
        {"rewrite longer than the first write",
         [] {
             // Two records of 2048 words; rewriting the first with 2049 words would spill.
             open_sort_file();
             std::vector<double> v(2049, 1.0);
             rawrit(20, g_index.data(), v.data(), 2048, 1, 0);
             rawrit(20, g_index.data(), v.data(), 2048, 2, 0);
             rawrit(20, g_index.data(), v.data(), 2049, 1, 0);
         },
         "^ RAWRIT: WRITING      2049 WORDS TO RECORD     1 OF UNIT  20\n"
         " WOULD OVERWRITE THE NEXT RECORD: ITS FIRST WRITE GAVE IT      2048 WORDS - ABORT FORCED.\n"},
        {"write at an offset past the record",
         [] {
             open_sort_file();
             std::vector<double> v(10, 1.0);
             // The record has 4096 words, which is two physical records. Offset 2 starts at word
             // 4096, just past them, so the message counts 4096 + 10 = 4106 words.
             rawrite(20, g_index.data(), v.data(), 4096, 10, 1, 2);
         },
         "^ RAWRITE: WRITING      4106 WORDS TO RECORD     1 OF UNIT  20\n"},
        {"read of a record never written",
         [] {
             open_sort_file();
             double v[5];
             // The open set every index entry to -1, and that is how a record without a first
             // write is known.
             raread(20, g_index.data(), v, 5, 4, 0);
         },
         "^ RAREAD: ATTEMPT TO READ RECORD     4 OF UNIT  20 THAT WAS NEVER WRITTEN.\n"},
        {"read longer than written",
         [] {
             open_sort_file();
             std::vector<double> v(60, 1.0);
             rawrit(20, g_index.data(), v.data(), 50, 2, 0);
             // 60 words would fit in the physical record of 2048 words, but the limit is the 50
             // words that were written.
             raread(20, g_index.data(), v.data(), 60, 2, 0);
         },
         "^ RAREAD: ATTEMPT TO READ        60 WORDS FROM RECORD     2 OF UNIT  20\n"
         " WHICH HOLDS ONLY        50 WORDS.\n"},
        {"record number beyond the index",
         [] {
             open_sort_file();
             double v[1] = {0};
             // The index has ten entries, so record 11 would be looked up past its end.
             rawrit(20, g_index.data(), v, 1, 11, 0);
         },
         "^ RAWRIT: RECORD        11 OF UNIT  20 IS OUTSIDE 1 TO        10\n"},
        {"write to a unit never opened",
         [] {
             double v[1] = {0};
             rawrit(30, g_index.data(), v, 1, 1, 0);
         },
         "^ RAWRIT: UNIT  30 IS NOT OPEN AS A RANDOM ACCESS FILE\n"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(run_in_child(c), ::testing::ExitedWithCode(kAbnormal), c.message) << c.name;
}

}  // namespace
