// The dictionary file: its bytes on disk, records across physical records, the length and
// bogus-read stops, restarts and the refusal of a file that is not a dictionary; MCQD50 alike.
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
#include "core/run.h"
#include "core/tests/file_bytes.h"
#include "core/tests/scratch_dir.h"

using namespace korvid;

namespace {

using korvid::testing_util::slurp;
using korvid::testing_util::file_size;
using korvid::testing_util::at;
using korvid::testing_util::ramp;

constexpr int kAbnormal = 911 & 0xFF;
constexpr int64_t kRec = 4090 * 8;  // bytes per physical record

void fresh_records() {
    IOFILE = Iofile{};
    DAIOLN = Daioln{};
    MQIOFI = Mqiofi{};
    MQDAIO = Mqdaio{};
    ENDPAUSE = 0;
}

// A scratch directory with DICTNRY and MCQD50 bound into it; fresh records in memory.
testing_util::ScratchDir scratch_dictionary() {
    testing_util::ScratchDir dir("korvid-daf-");
    setenv("DICTNRY", (dir / "job.F10").c_str(), 1);
    setenv("MCQD50", (dir / "job.F50").c_str(), 1);
    fresh_records();
    return dir;
}

// The scratch directory of a group of child runs, removed when the parent is done.
struct ChildScratch {
    testing_util::ScratchDir scratch_ = scratch_dictionary();
    std::string dir = scratch_.path();
};

class Dictionary : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.emplace(scratch_dictionary()).path();
        path_ = dir_ + "/job.F10";
    }
    void TearDown() override {
        closda("KEEP");
        for (int u = 1; u <= MXUNIT; ++u) seqclo(u, "KEEP");
        OPNNFT = Opnnft{};
        FILELINKS = FileLinks{};
    }
    std::optional<testing_util::ScratchDir> scratch_;
    std::string dir_, path_;
};

TEST_F(Dictionary, NewFileHoldsAnEmptyDirectory) {
    openda(0);
    EXPECT_EQ(IOFILE.idaf, 10);
    EXPECT_EQ(DAIOLN.irecln, 4090);
    EXPECT_EQ(DAIOLN.irecrd, 2);
    std::string b = slurp(path_);
    ASSERT_EQ(int64_t(b.size()), kRec);
    EXPECT_EQ(at<int32_t>(b, 0), 2);                       // next free record
    for (int n = 1; n <= 950; ++n) ASSERT_EQ(at<int32_t>(b, 4 * size_t(n)), -1) << n;
    for (int n = 1; n <= 950; ++n) ASSERT_EQ(at<int32_t>(b, 4 * size_t(950 + n)), 0) << n;
    EXPECT_EQ(at<int32_t>(b, 4 * 1901), 8);                // AO-integral unit
    EXPECT_EQ(at<int32_t>(b, 4 * 1902), 9);                // MO-integral unit
    for (size_t i = 7612; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST_F(Dictionary, RecordSpansPhysicalRecordsAndRestarts) {
    openda(0);
    std::vector<double> v = ramp(10000, 1.0);
    dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), 10000, 15, 0);
    // 4090 + 4090 + 1820 words in physical records 2 to 4
    EXPECT_EQ(IOFILE.ioda[15], 2);
    EXPECT_EQ(DAIOLN.ifilen[15], 10000);
    EXPECT_EQ(DAIOLN.irecrd, 5);
    std::string b = slurp(path_);
    ASSERT_EQ(int64_t(b.size()), 4 * kRec);
    EXPECT_EQ(at<int32_t>(b, 0), 5);
    EXPECT_EQ(at<int32_t>(b, 4 * 15), 2);
    EXPECT_EQ(at<int32_t>(b, 4 * (950 + 15)), 10000);
    EXPECT_EQ(at<double>(b, size_t(kRec)), 1.0);                      // word 1
    EXPECT_EQ(at<double>(b, size_t(2 * kRec - 8)), 4090.0);           // word 4090
    EXPECT_EQ(at<double>(b, size_t(2 * kRec)), 4091.0);               // word 4091
    EXPECT_EQ(at<double>(b, size_t(3 * kRec + 1819 * 8)), 10000.0);   // word 10000
    EXPECT_EQ(at<double>(b, size_t(3 * kRec + 1820 * 8)), 0.0);       // nothing after it

    // A second record goes after it.
    std::vector<double> w = {3.5, -1.0};
    dawrit(10, IOFILE.dir(), w.data(), 2, 1, 0);
    EXPECT_EQ(IOFILE.ioda[1], 5);
    EXPECT_EQ(DAIOLN.irecrd, 6);

    // The first 5000 words.
    std::vector<double> r(5000, 0.0);
    daread(10, IOFILE.dir(), r.data(), 5000, 15, 0);
    EXPECT_EQ(r, std::vector<double>(v.begin(), v.begin() + 5000));

    // Rewriting with the same length reuses the physical records.
    std::vector<double> v2 = ramp(10000, -5.0);
    dawrit(10, IOFILE.dir(), v2.data(), 10000, 15, 0);
    EXPECT_EQ(IOFILE.ioda[15], 2);
    EXPECT_EQ(DAIOLN.irecrd, 6);
    EXPECT_EQ(file_size(path_), 5 * kRec);

    // A later run restarts from the file alone.
    IOFILE.is = 31;
    dawrit(10, IOFILE.dir(), w.data(), 2, 2, 0);  // a new record: the directory is rewritten
    closda("KEEP");
    IOFILE = Iofile{};
    DAIOLN = Daioln{};
    openda(1);
    EXPECT_EQ(DAIOLN.irecrd, 7);
    EXPECT_EQ(IOFILE.ioda[15], 2);
    EXPECT_EQ(IOFILE.ioda[1], 5);
    EXPECT_EQ(IOFILE.ioda[2], 6);
    EXPECT_EQ(IOFILE.ioda[3], -1);
    EXPECT_EQ(DAIOLN.ifilen[15], 10000);
    EXPECT_EQ(DAIOLN.ifilen[2], 2);
    EXPECT_EQ(IOFILE.is, 31);
    std::vector<double> all(10000, 0.0);
    daread(10, IOFILE.dir(), all.data(), 10000, 15, 0);
    EXPECT_EQ(all, v2);
    std::vector<double> two(2, 0.0);
    daread(10, IOFILE.dir(), two.data(), 2, 1, 0);
    EXPECT_EQ(two, w);
}

TEST_F(Dictionary, IntegerRecordsComeBackBitForBit) {
    openda(0);
    std::vector<int32_t> ints = {1, -2, 2147483647, -2147483647 - 1, 0, 77};  // 3 words
    dawrit(10, IOFILE.dir(), reinterpret_cast<const double*>(ints.data()), 3, 7, 1);
    std::vector<int32_t> back(6, 0);
    daread(10, IOFILE.dir(), reinterpret_cast<double*>(back.data()), 3, 7, 1);
    EXPECT_EQ(back, ints);
}

TEST_F(Dictionary, OtherUnitsGoToTheRandomAccessFiles) {
    setenv("DASORT", (dir_ + "/job.F20").c_str(), 1);
    std::vector<int32_t> index(10, 0);
    raopen(20, index.data(), 0, 10, 100, -5);
    std::vector<double> v = ramp(100, 0.5);
    dawrit(20, index.data(), v.data(), 100, 4, 0);
    EXPECT_EQ(index[3], 1);
    std::vector<double> r(100, 0.0);
    daread(20, index.data(), r.data(), 100, 4, 0);
    EXPECT_EQ(r, v);
    raclos(20, "DELETE");
}

TEST_F(Dictionary, CloseKeepsOrDeletes) {
    openda(0);
    closda("KEEP");
    EXPECT_EQ(file_size(path_), kRec);
    EXPECT_EQ(OPNNFT.iopen[10], 0);
    closda("KEEP");  // not open: nothing
    openda(0);
    closda("DELETE");
    EXPECT_EQ(file_size(path_), -1);
}

TEST_F(Dictionary, OlderFileIsStartedAfreshInANewRun) {
    openda(0);
    std::vector<double> v = ramp(9000, 1.0);
    dawrit(10, IOFILE.dir(), v.data(), 9000, 20, 0);
    closda("KEEP");
    openda(0);
    EXPECT_EQ(file_size(path_), kRec);
    EXPECT_EQ(IOFILE.ioda[20], -1);
}

// The earlier run is a process of its own that stops after writing; the restart has only the file.
void earlier_run_writes_and_stops() {
    fresh_records();
    openda(0);
    std::vector<double> one = {1.25, 2.5, 3.75};
    std::vector<double> fifteen = ramp(10000, 7.0);
    dawrit(10, IOFILE.dir(), one.data(), 3, 1, 0);
    dawrit(10, IOFILE.dir(), fifteen.data(), 10000, 15, 0);
    dawrit(10, IOFILE.dir(), one.data(), 2, 2, 0);
    std::_Exit(0);
}

TEST_F(Dictionary, RestartFindsWhatAnEarlierProcessWrote) {
    EXPECT_EXIT(earlier_run_writes_and_stops(), ::testing::ExitedWithCode(0), "");
    fresh_records();
    openda(1);
    EXPECT_EQ(DAIOLN.ifilen[1], 3);
    EXPECT_EQ(DAIOLN.ifilen[2], 2);
    EXPECT_EQ(DAIOLN.ifilen[15], 10000);
    EXPECT_EQ(DAIOLN.irecrd, 2 + 1 + 3 + 1);
    std::vector<double> r(10000, 0.0);
    daread(10, IOFILE.dir(), r.data(), 10000, 15, 0);
    EXPECT_EQ(r, ramp(10000, 7.0));
    daread(10, IOFILE.dir(), r.data(), 2, 2, 0);
    EXPECT_EQ(r[0], 1.25);
    EXPECT_EQ(r[1], 2.5);
    // Records written after the restart go after the old ones.
    dawrit(10, IOFILE.dir(), r.data(), 1, 3, 0);
    EXPECT_EQ(IOFILE.ioda[3], 7);
}

// Rewrites of short records must leave the same bytes as a file in which each record was
// written once with its last values: zeros after the words to the end of the physical record,
// whatever else was written into that record before (a raw physical write, or another run's
// bytes found at a restart).
TEST_F(Dictionary, ShortRecordRewritesLeaveTheBytesOfASingleWrite) {
    const std::vector<double> a1 = {1.5, -2.0, 3.0}, a2 = {-7.0, 8.25, 0.5}, b = ramp(4095, 2.0);
    const std::vector<double> junk = ramp(4090, 100.0);
    // What a file holds with each record written once: A (3 words) in physical record 2, B
    // (4095 words) in records 3 and 4.
    openda(0);
    dawrit(10, IOFILE.dir(), a2.data(), 3, 7, 0);
    dawrit(10, IOFILE.dir(), b.data(), 4095, 8, 0);
    closda("KEEP");
    const std::string once = slurp(path_);
    ASSERT_EQ(int64_t(once.size()), 4 * kRec);

    fresh_records();
    openda(0);
    dawrit(10, IOFILE.dir(), a1.data(), 3, 7, 0);
    dawrit(10, IOFILE.dir(), b.data(), 4095, 8, 0);
    for (int pass = 0; pass < 2; ++pass) {
        dawrit(10, IOFILE.dir(), a2.data(), 3, 7, 0);
        dawrit(10, IOFILE.dir(), b.data(), 4095, 8, 0);
    }
    EXPECT_EQ(slurp(path_), once) << "rewrites";
    // A raw write fills A's physical record and B's last one; the next writes pad again.
    dawrt(junk.data(), 4090, 10, 2);
    dawrt(junk.data(), 4090, 10, 4);
    dawrit(10, IOFILE.dir(), a2.data(), 3, 7, 0);
    dawrit(10, IOFILE.dir(), b.data(), 4095, 8, 0);
    EXPECT_EQ(slurp(path_), once) << "after raw writes";
    // Another run's words in the padding are overwritten after a restart, and after a close and
    // reopen of the same file.
    closda("KEEP");
    {
        std::FILE* raw = std::fopen(path_.c_str(), "r+b");
        ASSERT_NE(raw, nullptr);
        std::fseek(raw, long(kRec), SEEK_SET);
        std::fwrite(junk.data(), 8, junk.size(), raw);
        std::fclose(raw);
    }
    fresh_records();
    openda(1);
    dawrit(10, IOFILE.dir(), a2.data(), 3, 7, 0);
    EXPECT_EQ(slurp(path_), once) << "after a restart";
    std::vector<double> r(3, 0.0);
    daread(10, IOFILE.dir(), r.data(), 3, 7, 0);
    EXPECT_EQ(r, a2);
}

TEST_F(Dictionary, PhysicalRecordsBeyondTwoGigabytes) {
    openda(0);
    // Physical record 70,000 starts past 2^31 bytes; the file is sparse below it.
    std::vector<double> v = ramp(4090, 0.5), r(4090, 0.0);
    dawrt(v.data(), 4090, 10, 70000);
    EXPECT_EQ(file_size(path_), 70000 * kRec);
    dard(r.data(), 4090, 10, 70000, 0);
    EXPECT_EQ(r, v);
}

std::vector<int> g_scopes;

TEST_F(Dictionary, GroupRunsWriteInTheOwnGroupScope) {
    openda(0);
    FILELINKS.groups = 1;
    FILELINKS.dafscope = 1;
    FILELINKS.group_scope = [](int own) { g_scopes.push_back(own); };
    double v[2] = {1, 2};
    dawrit(10, IOFILE.dir(), v, 2, 5, 0);
    FILELINKS.dafscope = 0;
    dawrit(10, IOFILE.dir(), v, 2, 6, 0);
    FILELINKS = FileLinks{};
    EXPECT_EQ(g_scopes, (std::vector<int>{1, 0}));
}

// ---- abnormal ends --------------------------------------------------------------------------------

struct DeathCase {
    const char* name;
    void (*run)();
    const char* message;
};

void write15() {
    std::vector<double> v = ramp(10000, 1.0);
    openda(0);
    dawrit(10, IOFILE.dir(), v.data(), 10000, 15, 0);
}

void run_in_child(const DeathCase& c) {
    set_unit_stream(6, stderr);
    fresh_records();
    c.run();
}

const char* const kReadAdvice =
    "\n THIS ERROR IS LIKELY TO BE A BUG IN THE PROGRAM, BUT\n"
    " PLEASE CONSIDER INPUT ERRORS AS A POSSIBLE CAUSE, TOO.\n\n";

TEST(DictionaryDeath, WritesAndReadsThatStopTheRun) {
    ChildScratch scratch;
    static std::string never = std::string("^\n ERROR \\*\\*\\* ATTEMPTING A BOGUS READ OF A DAF RECORD.\n"
                                           " RECORD NUMBER   16 OF LENGTH      5000 WAS NEVER PREVIOUSLY WRITTEN.\n") +
                               kReadAdvice;
    static std::string nolength = "^\n ERROR \\*\\*\\* ATTEMPTING A BOGUS READ OF A DAF RECORD.\n"
                                  " RECORD NUMBER   15 OF LENGTH         0 HAS NO LENGTH.\n";
    static std::string toolong = "^\n ERROR \\*\\*\\* ATTEMPTING A BOGUS READ OF A DAF RECORD.\n"
                                 " ATTEMPTING TO READ     10001 WORDS FROM RECORD NUMBER   15\n"
                                 " BUT THIS RECORD WAS PREVIOUSLY WRITTEN WITH ONLY     10000 WORDS.\n";
    const DeathCase cases[] = {
        {"rewrite with another length",
         [] {
             write15();
             std::vector<double> v(9999, 0.0);
             dawrit(10, IOFILE.dir(), v.data(), 9999, 15, 0);
         },
         "^ \\*\\*\\* ERROR \\*\\*\\* IN -DAWRIT- ROUTINE ON NODE   0\n"
         " DAWRIT HAS REQUESTED A RECORD WITH LENGTH\n"
         " DIFFERENT THAN BEFORE - ABORT FORCED.\n"
         " DAF RECORD    15 NEW LENGTH =      9999 OLD LENGTH =     10000\n"},
        {"never written",
         [] {
             write15();
             std::vector<double> v(5000);
             daread(10, IOFILE.dir(), v.data(), 5000, 16, 0);
         },
         never.c_str()},
        {"no length",
         [] {
             write15();
             double v[1];
             daread(10, IOFILE.dir(), v, 0, 15, 0);
         },
         nolength.c_str()},
        {"longer than written",
         [] {
             write15();
             std::vector<double> v(10001);
             daread(10, IOFILE.dir(), v.data(), 10001, 15, 0);
         },
         toolong.c_str()},
        {"negative unit",
         [] {
             openda(0);
             double v[1] = {0};
             dawrit(-1, IOFILE.dir(), v, 1, 3, 1);
         },
         "^ BOGUS DAWRIT, IDTYP= +1\n"},
        {"record number outside the directory",
         [] {
             openda(0);
             double v[1] = {0};
             dawrit(10, IOFILE.dir(), v, 1, 951, 0);
         },
         "^ DAWRIT: RECORD NUMBER       951 IS OUTSIDE 1 TO  950\n"},
        {"negative length",
         [] {
             openda(0);
             double v[1] = {0};
             dawrit(10, IOFILE.dir(), v, -5, 3, 0);
         },
         "^ DAWRIT: RECORD LENGTH +-5 CANNOT BE STORED\n"},
        {"length beyond the 4-byte directory",
         [] {
             openda(0);
             double v[1] = {0};
             dawrit(10, IOFILE.dir(), v, int64_t(3) << 30, 3, 0);
         },
         "^ DAWRIT: RECORD LENGTH +3221225472 CANNOT BE STORED\n"},
        {"unbound name",
         [] {
             unsetenv("DICTNRY");
             openda(0);
         },
         "^ YOU MUST ASSIGN GENERIC NAME DICTNRY WITH A SETENV.\n"},
        {"MCQD50 rewrite with another length",
         [] {
             mqopda(0);
             std::vector<double> v(2500, 1.0);
             mqdawr(50, MQIOFI.dir(), v.data(), 2500, 3, 0);
             mqdawr(50, MQIOFI.dir(), v.data(), 2400, 3, 0);
         },
         "^ MQDAWR HAS REQUESTED A RECORD WITH LENGTH\n"
         " DIFFERENT THAN BEFORE - ABORT FORCED.\n"
         " MCQD50 RECORD     3 NEW LENGTH = 2400 OLD LENGTH = 2500\n"},
        {"MCQD50 never written",
         [] {
             mqopda(0);
             double v[4];
             mqdare(50, MQIOFI.dir(), v, 4, 9, 0);
         },
         "^ \\*\\*\\* ERROR \\*\\*\\*, ATTEMPT TO READ A -MCQD50- RECORD THAT WAS NEVER WRITTEN.\n"
         " NREC,LEN=    9         4\n"},
        {"MCQD50 longer than written",
         [] {
             mqopda(0);
             std::vector<double> v(2500, 1.0);
             mqdawr(50, MQIOFI.dir(), v.data(), 2500, 3, 0);
             mqdare(50, MQIOFI.dir(), v.data(), 2500 + 1, 3, 0);
         },
         "ATTEMPT TO READ      2501 WORDS FROM -MCQD50- RECORD    3"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(run_in_child(c), ::testing::ExitedWithCode(kAbnormal), c.message) << c.name;
}

// Files that are no dictionary: each is refused at a restart, none read as data.
TEST(DictionaryDeath, RestartRefusesWhatIsNoDictionary) {
    ChildScratch scratch;
    const DeathCase cases[] = {
        {"missing file",
         [] {
             unlink(std::getenv("DICTNRY"));
             openda(1);
         }, "IT IS TOO SHORT TO HOLD A DIRECTORY \\(0 BYTES\\)"},
        {"short file",
         [] {
             std::ofstream(std::getenv("DICTNRY")) << std::string(1000, 'x');
             openda(1);
         },
         "IT IS TOO SHORT TO HOLD A DIRECTORY \\(1000 BYTES\\)"},
        {"not whole records",
         [] {
             write15();
             closda("KEEP");
             std::ofstream(std::getenv("DICTNRY"), std::ios::app) << "tail";
             openda(1);
         },
         "NOT A WHOLE NUMBER OF PHYSICAL RECORDS"},
        {"text file",
         [] {
             std::ofstream(std::getenv("DICTNRY")) << std::string(kRec, 'x');
             openda(1);
         },
         "NEXT FREE RECORD [0-9]+ IS IMPOSSIBLE"},
        {"record beyond the file",
         [] {
             write15();
             closda("KEEP");
             // Directory entry 15 moved past the next free record.
             std::fstream f(std::getenv("DICTNRY"), std::ios::in | std::ios::out | std::ios::binary);
             int32_t bad = 4;
             f.seekp(4 * 15);
             f.write(reinterpret_cast<const char*>(&bad), 4);
             f.close();
             openda(1);
         },
         "RECORD 15 LIES OUTSIDE THE FILE"},
        {"two records on one physical record",
         [] {
             write15();
             std::vector<double> v(10, 1.0);
             dawrit(10, IOFILE.dir(), v.data(), 10, 20, 0);
             closda("KEEP");
             std::fstream f(std::getenv("DICTNRY"), std::ios::in | std::ios::out | std::ios::binary);
             int32_t bad = 3;
             f.seekp(4 * 20);
             f.write(reinterpret_cast<const char*>(&bad), 4);
             f.close();
             openda(1);
         },
         "TWO RECORDS SHARE PHYSICAL RECORD 3"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(run_in_child(c), ::testing::ExitedWithCode(kAbnormal),
                    std::string("^ \\*\\*\\* ERROR \\*\\*\\* FILE DICTNRY ASSIGNED TO /tmp/korvid-daf-[^/]+/job.F10\n"
                                " CANNOT BE USED FOR A RESTART: (.|\n)*") +
                        c.message)
            << c.name;
}

// ---- MCQD50 -------------------------------------------------------------------------------------

TEST_F(Dictionary, Mcqd50LayoutAndRestart) {
    const std::string p = dir_ + "/job.F50";
    const int64_t rec = 1023 * 8;
    mqopda(0);
    std::string b = slurp(p);
    ASSERT_EQ(int64_t(b.size()), rec);
    EXPECT_EQ(at<int32_t>(b, 0), 2);
    EXPECT_EQ(at<int32_t>(b, 4 * 400), -1);
    EXPECT_EQ(at<int32_t>(b, 4 * 801), 8);
    EXPECT_EQ(at<int32_t>(b, 4 * 802), 9);
    EXPECT_EQ(at<int32_t>(b, 4 * 803), 0);
    std::vector<double> v = ramp(2500, 1.0);
    mqdawr(50, MQIOFI.dir(), v.data(), 2500, 3, 0);  // 1023 + 1023 + 454 words
    EXPECT_EQ(MQIOFI.ioda[3], 2);
    EXPECT_EQ(MQDAIO.irecrd, 5);
    b = slurp(p);
    ASSERT_EQ(int64_t(b.size()), 4 * rec);
    EXPECT_EQ(at<int32_t>(b, 0), 5);
    EXPECT_EQ(at<int32_t>(b, 4 * 3), 2);
    EXPECT_EQ(at<int32_t>(b, 4 * (400 + 3)), 2500);
    EXPECT_EQ(at<double>(b, size_t(2 * rec)), 1024.0);
    EXPECT_EQ(at<double>(b, size_t(3 * rec + 453 * 8)), 2500.0);
    direct_close(50, "KEEP");
    OPNNFT.iopen[50] = 0;
    MQIOFI = Mqiofi{};
    MQDAIO = Mqdaio{};
    mqopda(1);
    EXPECT_EQ(MQDAIO.irecrd, 5);
    EXPECT_EQ(MQDAIO.ifilen[3], 2500);
    std::vector<double> r(2500, 0.0);
    mqdare(50, MQIOFI.dir(), r.data(), 2500, 3, 0);
    EXPECT_EQ(r, v);
    direct_close(50, "DELETE");
}

}  // namespace
