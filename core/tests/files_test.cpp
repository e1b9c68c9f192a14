// Generic names and their paths, sequential word records, integral buffer records and $VIB entries.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <numeric>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/file_bytes.h"
#include "core/tests/scratch_dir.h"

using namespace korvid;

namespace {

using korvid::testing_util::slurp;
using korvid::testing_util::file_size;
using korvid::testing_util::at;

// exit(911) as a parent sees it.
constexpr int kAbnormal = 911 & 0xFF;

// Collects what a unit prints while alive.
class Capture {
public:
    explicit Capture(int unit = 6) : unit_(unit), f_(std::tmpfile()) { set_unit_stream(unit, f_); }
    ~Capture() {
        set_unit_stream(unit_, unit_ == 6 ? stdout : nullptr);
        std::fclose(f_);
    }
    std::string text() {
        std::fflush(f_);
        long n = std::ftell(f_);
        std::string s(size_t(n), '\0');
        std::rewind(f_);
        s.resize(std::fread(s.data(), 1, s.size(), f_));
        std::fseek(f_, 0, SEEK_END);
        return s;
    }

private:
    int unit_;
    std::FILE* f_;
};

// A scratch directory and a clean file layer for each test.
class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch_.path();
        saved_par_ = PAR;
        ENDPAUSE = 0;
        FILELINKS = FileLinks{};
        for (const char* n : {"INPUT", "OUTPUT", "PUNCH", "AOINTS", "WORK15", "WORK16", "IRCDATA", "NMRINT1",
                              "MCQD61", "AOINTS2", "AOINTS3", "AOINTS4"})
            unsetenv(n);
    }
    void TearDown() override {
        for (int u = 1; u <= MXUNIT; ++u) seqclo(u, "KEEP");
        OPNNFT = Opnnft{};
        FILELINKS = FileLinks{};
        PAR = saved_par_;
    }
    std::string bind(const char* name, const std::string& file) {
        std::string p = dir_ + "/" + file;
        setenv(name, p.c_str(), 1);
        return p;
    }
    testing_util::ScratchDir scratch_{"korvid-files-"};
    std::string dir_;
    Par saved_par_;
};

#ifndef KORVID_FILES_PARALLEL

// ---- names -----------------------------------------------------------------------------------

TEST(PerProcessName, DigitsFollowTheProcessCount) {
    struct Case {
        const char* base;
        int rank, nproc;
        const char* expect;
    } cases[] = {
        {"job.F08", 2, 4, "job.F08.002"},
        {"job.F08", 7, 8, "job.F08.007"},
        {"job.F08", 998, 999, "job.F08.998"},
        {"job.F08", 5, 1000, "job.F08.0005"},
        {"job.F08", 9998, 9999, "job.F08.9998"},
        {"job.F08", 12, 10000, "job.F08.00012"},
        {"job.F08", 99998, 99999, "job.F08.99998"},
        {"job.F08", 1, 100000, ""},  // too many processes
    };
    for (const auto& c : cases)
        EXPECT_EQ(per_process_name(c.base, c.rank, c.nproc), c.expect) << c.rank << " of " << c.nproc;
}

TEST(PerProcessName, BaseIsWhatFollowsTheLastSlash) {
    EXPECT_EQ(path_base("/scr/u/job.F08"), "job.F08");
    EXPECT_EQ(path_base("job.F08"), "job.F08");
    EXPECT_EQ(path_base("/scr/u/"), "");
}

TEST(GroupSuffix, WidthAndDiskSpreading) {
    struct Case {
        std::string path;
        int number, world, ndisks, idigit;
        const char* expect;  // nullptr: refused
    } cases[] = {
        {"/scr/job.F08", 3, 12, 0, 0, "/scr/job.F08.003"},
        {"/scr/job.F08", 3, 999, 0, 0, "/scr/job.F08.003"},
        {"/scr/job.F08", 3, 1000, 0, 0, "/scr/job.F08.0003"},   // digits of 1001
        {"/scr/job.F08", 3, 9998, 0, 0, "/scr/job.F08.0003"},   // digits of 9999
        {"/scr/job.F08", 3, 9999, 0, 0, "/scr/job.F08.00003"},  // digits of 10000
        {std::string("/scr/a\0junk", 11), 1, 4, 0, 0, "/scr/a.001"},  // a zero byte ends the path
        {"/scr/a   ", 1, 4, 0, 0, "/scr/a.001"},                      // so do trailing blanks
        {"/d0/job", 5, 12, 2, 3, "/d1/job.005"},   // 0 + 5 mod 2
        {"/d0/job", 6, 12, 2, 3, "/d0/job.006"},   // 0 + 6 mod 2
        {"/d4/job", 7, 12, 4, 3, "/d7/job.007"},   // 4 + 7 mod 4
        {"/d0/job", 5, 12, 2, 30, "/d0/job.005"},  // position beyond the path: no spreading
        {"/dx/job", 5, 12, 2, 3, nullptr},         // not a digit
        {"/d9/job", 5, 12, 2, 3, nullptr},         // 9 + 1 is no digit
        {"", 1, 4, 0, 0, nullptr},
        {std::string(253, 'a'), 1, 4, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SuffixResult r = group_suffixed(c.path, c.number, c.world, c.ndisks, c.idigit);
        if (c.expect == nullptr) {
            EXPECT_FALSE(r.ok) << c.path;
            EXPECT_FALSE(r.why.empty());
        } else {
            EXPECT_TRUE(r.ok) << c.path << ": " << r.why;
            EXPECT_EQ(r.path, c.expect);
        }
    }
    EXPECT_EQ(group_suffixed(std::string(252, 'a'), 1, 4, 0, 0).path, std::string(252, 'a') + ".001");
    EXPECT_EQ(group_suffixed(std::string("\0abc", 4), 1, 4, 0, 0).why,
              "ADDNANODE: ERROR, PLEASE PRESTORE YOUR FILE NAME.");
}

TEST_F(FileLayer, EnvironmentLookup) {
    setenv("WORK15", "/scr/u/job.F15  ", 1);
    EXPECT_EQ(yrv_getenv("WORK15"), "/scr/u/job.F15");
    EXPECT_EQ(yrv_getenv("WORK15  "), "/scr/u/job.F15");
    EXPECT_EQ(yrv_getenv("WORK16"), "");
    setenv("WORK16", "/scr/my files/job.F16", 1);
    EXPECT_EQ(yrv_getenv("WORK16"), "/scr/my files/job.F16");  // an inner blank stays
}

TEST(FileLayerDeath, EmptyGenericNameStops) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            yrv_getenv("   ");
        },
        ::testing::ExitedWithCode(kAbnormal), "^ --ERROR CALLING YRV_GETENV--\n");
}

TEST(FileLayerDeath, OverlongPathStops) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            setenv("WORK15", ("/" + std::string(300, 'x')).c_str(), 1);
            yrv_getenv("WORK15");
        },
        ::testing::ExitedWithCode(kAbnormal), "GENERIC NAME WORK15 IS LONGER THAN 256 CHARACTERS");
}

TEST_F(FileLayer, GroupTableBindsEveryListedName) {
    bind("AOINTS", "job.F08");
    bind("MCQD61", "job.F61");
    bind("NMRINT1", "job.nmr");
    bind("INPUT", "job.inp");
    storenv();
    EXPECT_EQ(ENVIR.path[8], dir_ + "/job.F08");
    EXPECT_EQ(ENVIR.path[5], dir_ + "/job.inp");
    EXPECT_EQ(ENVIR.path[61], dir_ + "/job.nmr");  // NMRINT1 comes after MCQD61
    EXPECT_EQ(ENVIR.path[17], "");                 // no name for unit 17
    EXPECT_EQ(ENVIR.path[15], "");                 // WORK15 unset
    EXPECT_EQ(envir_name(10), "DICTNRY");
    EXPECT_EQ(envir_name(61), "NMRINT1");
    EXPECT_EQ(envir_name(24), "");
}

TEST_F(FileLayer, GroupRunAppendsTheWorldRankExceptToSuffixFreeUnits) {
    ENVIR.path[5] = bind("INPUT", "job.inp");
    ENVIR.path[8] = dir_ + "/job.F08";
    std::ofstream(ENVIR.path[5]) << " $CONTRL $END\n";
    FILELINKS.groups = 1;
    FILELINKS.parout = 1;
    FILELINKS.world_rank = 3;
    FILELINKS.world_nproc = 12;
    seqopn(5, "INPUT", "OLD", true, "FORMATTED");
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    EXPECT_EQ(unit_path(5), dir_ + "/job.inp");
    EXPECT_EQ(unit_path(8), dir_ + "/job.F08.003");
    EXPECT_EQ(file_size(dir_ + "/job.F08.003"), 0);
    // Every process of the group holds the file, but only the master or a process working on
    // its own copy writes to it.
    double v[2] = {1, 2};
    PAR.maswrk = 0;
    PAR.me = 3;
    sqwrit(8, v, 2);
    seqrew(8);
    EXPECT_EQ(file_size(dir_ + "/job.F08.003"), 0);
    PAR.dskwrk = 1;
    sqwrit(8, v, 2);
    seqrew(8);
    EXPECT_EQ(file_size(dir_ + "/job.F08.003"), 32);
}

TEST_F(FileLayer, PerProcessRuleSkipsWhatIsTheMastersAlone) {
    int skip = 7;
    std::string path = "/scr/u/job.F08";
    parenv("AOINTS", path, skip);  // one process: the master opens
    EXPECT_EQ(skip, 0);
    EXPECT_EQ(path, "/scr/u/job.F08");
    PAR.maswrk = 0;
    PAR.me = 2;
    PAR.nproc = 4;
    PAR.dskwrk = 1;
    for (const char* n : {"INPUT", "OUTPUT", "PUNCH", "IRCDATA"}) {
        std::string p;
        skip = 0;
        parenv(n, p, skip);
        EXPECT_EQ(skip, 1) << n;
    }
    PAR.dskwrk = 0;
    std::string p;
    skip = 0;
    parenv("AOINTS", p, skip);
    EXPECT_EQ(skip, 1);
}

// ---- opening and closing -----------------------------------------------------------------------

TEST_F(FileLayer, OutputStaysOnStandardOutputUnlessBound) {
    seqopn(6, "OUTPUT", "UNKNOWN", false, "FORMATTED");
    EXPECT_EQ(unit_stream(6), stdout);
    seqclo(6, "KEEP");
    setenv("OUTPUT", "OUTPUT.log", 1);  // begins with the word OUTPUT
    seqopn(6, "OUTPUT", "UNKNOWN", false, "FORMATTED");
    EXPECT_EQ(unit_stream(6), stdout);
    seqclo(6, "KEEP");
    std::string path = bind("OUTPUT", "job.log");
    seqopn(6, "OUTPUT", "UNKNOWN", false, "FORMATTED");
    ASSERT_NE(unit_stream(6), stdout);
    fwrite(6, "(1X,'HELLO')");
    seqclo(6, "KEEP");
    EXPECT_EQ(unit_stream(6), stdout);
    EXPECT_EQ(slurp(path), " HELLO\n");
    // A longer output of an earlier run leaves nothing behind the new lines.
    std::ofstream(path) << std::string(500, 'x') << "\n";
    seqopn(6, "OUTPUT", "UNKNOWN", false, "FORMATTED");
    fwrite(6, "(1X,'AGAIN')");
    seqclo(6, "KEEP");
    EXPECT_EQ(slurp(path), " AGAIN\n");
    // Reading a formatted file and closing it changes nothing.
    std::ofstream(path) << "ONE\nTWO\n";
    seqopn(6, "OUTPUT", "UNKNOWN", false, "FORMATTED");
    std::string line;
    ASSERT_TRUE(seqread_line(6, line));
    EXPECT_EQ(line, "ONE");
    seqclo(6, "KEEP");
    EXPECT_EQ(slurp(path), "ONE\nTWO\n");
}

TEST_F(FileLayer, OpeningInputResetsTheLayerAndWarnsWhenWritable) {
    std::string in = bind("INPUT", "job.inp");
    std::ofstream(in) << " $CONTRL RUNTYP=ENERGY $END\nSECOND\n";
    OPNNFT.iopen[15] = 1;
    OPNNFT.nosufx[15] = 1;
    {
        Capture cap;
        seqopn(5, "INPUT", "OLD", true, "FORMATTED");
        EXPECT_EQ(cap.text(), "");
    }
    EXPECT_EQ(OPNNFT.iopen[15], 0);
    EXPECT_EQ(OPNNFT.nosufx[15], 0);
    EXPECT_EQ(OPNNFT.nosufx[2], 1);
    EXPECT_EQ(OPNNFT.nosufx[5], 1);
    EXPECT_EQ(OPNNFT.iopen[5], 1);
    std::string line;
    ASSERT_TRUE(seqread_line(5, line));
    EXPECT_EQ(line, " $CONTRL RUNTYP=ENERGY $END");
    ASSERT_TRUE(seqread_line(5, line));
    EXPECT_EQ(line, "SECOND");
    EXPECT_FALSE(seqread_line(5, line));
    seqrew(5);
    ASSERT_TRUE(seqread_line(5, line));
    EXPECT_EQ(line, " $CONTRL RUNTYP=ENERGY $END");
    seqclo(5, "KEEP");
    Capture cap;
    seqopn(5, "INPUT", "OLD", false, "FORMATTED");
    EXPECT_EQ(cap.text(), " CAUTION, INPUT FILE NOT READ ONLY\n");
}

// Lines read at once are those seqread_line gives one at a time (line ends and a carriage return
// dropped, empty lines kept, the last line without its end); the next read goes on after them,
// fewer come at the end of the file, and a line written after them replaces what followed.
TEST_F(FileLayer, LinesReadAtOnceAreTheLinesReadOneByOne) {
    std::string path = bind("OUTPUT", "table.dat");
    const std::string text = "ONE\r\n\nTHREE\nFOUR\nFIVE";
    std::ofstream(path) << text;
    seqopn(6, "OUTPUT", "UNKNOWN", false, "FORMATTED");
    const std::vector<std::string> two = seqread_lines(6, 2);
    EXPECT_EQ(two, (std::vector<std::string>{"ONE", ""}));
    std::string line;
    ASSERT_TRUE(seqread_line(6, line));
    EXPECT_EQ(line, "THREE");
    EXPECT_EQ(seqread_lines(6, 10), (std::vector<std::string>{"FOUR", "FIVE"}));
    EXPECT_TRUE(seqread_lines(6, 3).empty());
    EXPECT_FALSE(seqread_line(6, line));
    seqrew(6);
    EXPECT_EQ(seqread_lines(6, 3), (std::vector<std::string>{"ONE", "", "THREE"}));
    fwrite(6, "(A)", std::string_view("NEW"));
    seqclo(6, "KEEP");
    EXPECT_EQ(slurp(path), "ONE\r\n\nTHREE\nNEW\n");
}

TEST_F(FileLayer, SecondOpenWithoutCloseDoesNothing) {
    std::string first = bind("WORK15", "first.F15");
    seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    double v[2] = {1, 2};
    sqwrit(15, v, 2);
    bind("WORK15", "second.F15");
    seqopn(15, "WORK15", "NEW", false, "UNFORMATTED");
    sqwrit(15, v, 2);
    seqclo(15, "KEEP");
    EXPECT_EQ(file_size(first), 2 * (16 + 16));
    EXPECT_EQ(file_size(dir_ + "/second.F15"), -1);
}

TEST_F(FileLayer, CloseOfAnUnopenedUnitDoesNothingAndDeleteRemoves) {
    seqclo(16, "DELETE");
    EXPECT_EQ(OPNNFT.iopen[16], 0);
    std::string p = bind("WORK16", "job.F16");
    seqopn(16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
    EXPECT_EQ(file_size(p), 0);
    seqclo(16, "DELETE");
    EXPECT_EQ(file_size(p), -1);
    EXPECT_EQ(OPNNFT.iopen[16], 0);
}

TEST_F(FileLayer, OldScratchFilesOfTheSameJobDoNotGetInTheWay) {
    std::string p = bind("WORK15", "job.F15");
    std::vector<double> v = {1, 2, 3};
    for (const char* status : {"UNKNOWN", "NEW"}) {
        // An earlier run left three records.
        seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        for (int i = 0; i < 3; ++i) sqwrit(15, v.data(), 3);
        seqclo(15, "KEEP");
        seqopn(15, "WORK15", status, false, "UNFORMATTED");
        double w[3] = {7, 8, 9};
        sqwrit(15, w, 3);
        seqrew(15);
        double r[3] = {};
        int64_t len = 3;
        sqread(15, r, len);
        EXPECT_EQ(len, 3);
        EXPECT_EQ(r[0], 7);
        len = 3;
        sqread(15, r, len);
        EXPECT_EQ(len, 0) << status << ": records of the older run are gone";
        seqclo(15, "KEEP");
        EXPECT_EQ(file_size(p), 40);
    }
}

TEST(FileLayerDeath, AbnormalOpens) {
    struct Case {
        const char* name;
        void (*run)();
        const char* message;
    } cases[] = {
        {"unbound name",
         [] {
             unsetenv("AOINTS");
             seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
         },
         "^ YOU MUST ASSIGN GENERIC NAME AOINTS WITH A SETENV.\n"},
        {"old file missing",
         [] {
             setenv("WORK15", "/nonexistent-korvid-dir/job.F15", 1);
             seqopn(15, "WORK15", "OLD", false, "UNFORMATTED");
         },
         "^\n\n ERROR OPENING PRE-EXISTING FILE WORK15,\n"
         " ASSIGNED TO EXPLICIT FILE NAME /nonexistent-korvid-dir/job.F15,\n"
         " PLEASE CHECK THE -SETENV- FILE ASSIGNMENTS IN YOUR -RUNYRV- SCRIPT.\n"},
        {"new file in a missing directory",
         [] {
             setenv("WORK16", "/nonexistent-korvid-dir/job.F16", 1);
             seqopn(16, "WORK16", "NEW", false, "FORMATTED");
         },
         "^\n\n ERROR OPENING NEW FILE WORK16,\n"},
        {"unit above 99", [] { seqopn(100, "WORK15", "NEW", false, "FORMATTED"); },
         "^ SEQOPN: ATTEMPT TO OPEN FILE  100 GREATER THAN MAXIMUM   99\n"},
        {"close above 99", [] { seqclo(120, "KEEP"); },
         "^ SEQCLO: ATTEMPT TO CLOSE FILE  120 GREATER THAN MAXIMUM   99\n"},
        {"unit below the store's", [] { seqopn(200, "WORK15", "NEW", false, "UNFORMATTED"); },
         "^ SEQOPN: ATTEMPT TO OPEN FILE  200 GREATER THAN MAXIMUM   99\n"},
        {"unit above the store's", [] { seqopn(265, "WORK15", "NEW", false, "UNFORMATTED"); },
         "^ SEQOPN: ATTEMPT TO OPEN FILE  265 GREATER THAN MAXIMUM  264\n"},
        {"close above the store's", [] { seqclo(265, "KEEP"); },
         "^ SEQCLO: ATTEMPT TO CLOSE FILE  265 GREATER THAN MAXIMUM  264\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                ENDPAUSE = 0;
                c.run();
            },
            ::testing::ExitedWithCode(kAbnormal), c.message)
            << c.name;
    }
}

// The response store's slot files sit on units 201 to 264: the first and the last of them keep
// their records across a close and a read-only reopen, beside an ordinary unit.
TEST_F(FileLayer, StoreUnitsHoldRecordsAcrossReopens) {
    bind("WORK15", "job.F15");
    for (int unit : {201, 264}) {
        std::string name = "VEP" + std::to_string(unit);
        std::string p = bind(name.c_str(), "job.F" + std::to_string(unit));
        seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        seqopn(unit, name, "UNKNOWN", false, "UNFORMATTED");
        double a[3] = {1.5, -2.25, 3e300}, b[2] = {4, 5}, other = 6;
        sqwrit(unit, a, 3);
        sqwrit(15, &other, 1);
        sqwrit(unit, b, 2);
        seqclo(unit, "KEEP");
        seqclo(15, "DELETE");
        EXPECT_EQ(file_size(p), 5 * 8 + 2 * 16);
        seqopn(unit, name, "UNKNOWN", true, "UNFORMATTED");
        seqadv(unit);
        double r[2] = {};
        int64_t len = 2;
        sqread(unit, r, len);
        ASSERT_EQ(len, 2);
        EXPECT_EQ(r[0], 4);
        EXPECT_EQ(r[1], 5);
        seqrew(unit);
        len = 3;
        double r3[3] = {};
        sqread(unit, r3, len);
        EXPECT_EQ(std::vector<double>(r3, r3 + 3), std::vector<double>(a, a + 3));
        seqclo(unit, "KEEP");
        EXPECT_EQ(OPNNFT.iopen[size_t(unit)], 0);
    }
}

// ---- word records ----------------------------------------------------------------------------

TEST_F(FileLayer, WordRecordsRoundTripAndEndOfFile) {
    std::string p = bind("WORK15", "job.F15");
    seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    double a[3] = {1.5, -2.25, 3e300};
    double b[5] = {9, 8, 7, 6, 5};
    sqwrit(15, a, 3);
    sqwrit(15, b, 5);
    seqrew(15);
    EXPECT_EQ(file_size(p), 3 * 8 + 16 + 5 * 8 + 16);
    double r[5] = {};
    int64_t len = 3;
    sqread(15, r, len);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(std::vector<double>(r, r + 3), std::vector<double>(a, a + 3));
    len = 2;  // the first words of a longer record; the rest is passed over
    sqread(15, r, len);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(r[0], 9);
    EXPECT_EQ(r[1], 8);
    len = 5;
    sqread(15, r, len);
    EXPECT_EQ(len, 0);
    seqrew(15);
    seqadv(15);
    len = 5;
    sqread(15, r, len);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(r[4], 5);
}

TEST_F(FileLayer, LongVectorsTravelInChunks) {
    std::string p = bind("WORK15", "job.F15");
    seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    std::vector<double> v(600000);
    std::iota(v.begin(), v.end(), 1.0);
    sqwrch(15, v.data(), int64_t(v.size()));
    seqrew(15);
    // three records: 250,000, 250,000 and 100,000 words
    EXPECT_EQ(file_size(p), 600000 * 8 + 3 * 16);
    std::string bytes = slurp(p);
    EXPECT_EQ(at<int64_t>(bytes, 0), 250000 * 8);
    EXPECT_EQ(at<int64_t>(bytes, 2 * (250000 * 8 + 16)), 100000 * 8);
    std::vector<double> r(600000, 0.0);
    int64_t len = 600000;
    sqrdch(15, r.data(), len);
    EXPECT_EQ(len, 600000);
    EXPECT_EQ(r, v);
    // a file of two chunks meets its end at the third
    seqclo(15, "KEEP");
    seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    sqwrch(15, v.data(), 500000);
    seqrew(15);
    len = 600000;
    sqrdch(15, r.data(), len);
    EXPECT_EQ(len, 0);
}

// The scratch directory of a group of child runs, made and removed by the parent.
struct ChildScratch {
    testing_util::ScratchDir scratch_{"korvid-files-"};
    std::string dir = scratch_.path();
    ChildScratch() {
        setenv("WORK15", (dir + "/job.F15").c_str(), 1);
        setenv("AOINTS", (dir + "/job.F08").c_str(), 1);
    }
};

void read_past_record() {
    seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    double a[2] = {1, 2};
    sqwrit(15, a, 2);
    seqrew(15);
    double r[3];
    int64_t len = 3;
    sqread(15, r, len);
}

TEST(FileLayerDeath, ReadingMoreThanARecordHoldsStops) {
    ChildScratch scratch;
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            read_past_record();
        },
        ::testing::ExitedWithCode(kAbnormal), "^ ERROR READING FILE  15 ON NODE    0 LENGTH=         3\n");
}

// ---- integral buffers -----------------------------------------------------------------------------

TEST(LabelCount, PerLabelSizeAndPacking) {
    struct Case {
        int labsiz;
        int64_t nintmx;
        int nwdvar;
        int64_t expect;
    } cases[] = {
        {1, 4, 2, 4}, {1, 5, 1, 3}, {2, 4, 2, 8}, {2, 4, 1, 4}, {0, 4, 2, -1}, {3, 4, 2, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(label_count(c.labsiz, c.nintmx, c.nwdvar), c.expect) << c.labsiz;
}

TEST_F(FileLayer, IntegralBufferLayoutOnDisk) {
    std::string p = bind("AOINTS", "job.F08");
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    const int32_t ix[4] = {11, 22, 33, 44};
    const double val[4] = {0.5, -0.25, 1e-12, 4.0};
    pwrit(8, val, ix, -37, 4);
    seqrew(8);
    // one record: count, 4 labels, 4 values = 4 + 16 + 32 bytes inside 8-byte length marks
    ASSERT_EQ(file_size(p), 52 + 16);
    std::string bytes = slurp(p);
    EXPECT_EQ(at<int64_t>(bytes, 0), 52);
    EXPECT_EQ(at<int32_t>(bytes, 8), -37);
    EXPECT_EQ(at<int32_t>(bytes, 12), 11);
    EXPECT_EQ(at<int32_t>(bytes, 24), 44);
    EXPECT_EQ(at<double>(bytes, 28), 0.5);
    EXPECT_EQ(at<double>(bytes, 52), 4.0);
    EXPECT_EQ(at<int64_t>(bytes, 60), 52);
    int32_t rix[4] = {};
    double rval[4] = {};
    int32_t count = 0;
    pread(8, rval, rix, count, 4);
    EXPECT_EQ(count, -37);
    EXPECT_EQ(std::vector<int32_t>(rix, rix + 4), std::vector<int32_t>(ix, ix + 4));
    EXPECT_EQ(std::vector<double>(rval, rval + 4), std::vector<double>(val, val + 4));

    // Two label integers per integral double the label part.
    FILELINKS.labsiz = 2;
    seqrew(8);
    const int32_t ix2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    pwrit(8, val, ix2, 4, 4);
    seqrew(8);
    EXPECT_EQ(file_size(p), 4 + 32 + 32 + 16);
}

// The record read in place: the count, labels and values of each record as written, the unit moved
// past it (so plain reads carry on from there), and the file's current contents after it has been
// rewritten at the same or another length. A record of another length, or a unit just written, is
// left to the plain read.
TEST_F(FileLayer, RecordsReadInPlaceAreThoseWritten) {
    bind("AOINTS", "job.F08");
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    constexpr int64_t nintmx = 5;
    auto write_file = [](int nrec, double base) {
        seqrew(8);
        for (int r = 0; r < nrec; ++r) {
            int32_t ix[nintmx];
            double v[nintmx];
            for (int m = 0; m < nintmx; ++m) {
                ix[m] = 1000 * r + m;
                v[m] = base + 10 * r + m + 0.125;
            }
            pwrit(8, v, ix, r + 1 == nrec ? -(r + 1) : int32_t(nintmx), nintmx);
        }
    };
    auto expect_record = [](int r, double base, int32_t count, const int32_t* ix, const unsigned char* v,
                            int nrec) {
        EXPECT_EQ(count, r + 1 == nrec ? -(r + 1) : int32_t(nintmx)) << r;
        for (int m = 0; m < nintmx; ++m) {
            double x;
            std::memcpy(&x, v + 8 * m, 8);
            EXPECT_EQ(ix[m], 1000 * r + m) << r << ' ' << m;
            EXPECT_EQ(x, base + 10 * r + m + 0.125) << r << ' ' << m;
        }
    };
    const unsigned char* v = nullptr;
    const int32_t* ix = nullptr;
    int32_t count = 0;

    write_file(4, 0.0);
    EXPECT_FALSE(pread_in_place(8, v, ix, count, nintmx));  // just written: the plain read takes it
    seqrew(8);
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        if (r == 2) {
            // A plain read in between takes the record that follows.
            int32_t rix[nintmx];
            double rv[nintmx];
            pread(8, rv, rix, count, nintmx);
            expect_record(r, 0.0, count, rix, reinterpret_cast<const unsigned char*>(rv), 4);
            continue;
        }
        ASSERT_TRUE(pread_in_place(8, v, ix, count, nintmx));
        expect_record(r, 0.0, count, ix, v, 4);
    }
    EXPECT_FALSE(pread_in_place(8, v, ix, count, nintmx));  // end of the file

    // Rewritten at the same length, then shorter, then longer (by more than a page, so a view of the
    // old length cannot reach the new records): the current contents each time.
    for (const auto& [nrec, base] : {std::pair{4, 500.0}, std::pair{2, -300.0}, std::pair{100, 70.0}}) {
        SCOPED_TRACE(nrec);
        write_file(nrec, base);
        seqrew(8);
        for (int r = 0; r < nrec; ++r) {
            ASSERT_TRUE(pread_in_place(8, v, ix, count, nintmx));
            expect_record(r, base, count, ix, v, nrec);
        }
        EXPECT_FALSE(pread_in_place(8, v, ix, count, nintmx));
    }

    // A record of three integrals is not one of five: the unit stays at it for the plain read.
    seqrew(8);
    const int32_t six[3] = {7, 8, 9};
    const double sv[3] = {1.5, 2.5, 3.5};
    pwrit(8, sv, six, -3, 3);
    seqrew(8);
    EXPECT_FALSE(pread_in_place(8, v, ix, count, nintmx));
    int32_t rix[3];
    double rv[3];
    pread(8, rv, rix, count, 3);
    EXPECT_EQ(count, -3);
    EXPECT_EQ(rix[2], 9);
    EXPECT_EQ(rv[1], 2.5);
}

// Word records read in place: each record's words as written, whether the records before it were
// read in place or copied; a record of another length, a unit just written and the end of the
// file are left to sqread, which then reads from where the unit stood.
TEST_F(FileLayer, WordRecordsReadInPlaceAreThoseWritten) {
    bind("WORK16", "job.F16");
    seqopn(16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
    // Records of 1000, 1000, 7 and 1000 words: record r word k holds r + k / 1024.
    const int64_t lens[] = {1000, 1000, 7, 1000};
    auto word = [](int r, int64_t k) { return r + double(k) / 1024; };
    for (int r = 0; r < 4; ++r) {
        std::vector<double> w(size_t(lens[r]));
        for (int64_t k = 0; k < lens[r]; ++k) w[size_t(k)] = word(r, k);
        sqwrit(16, w.data(), lens[r]);
    }
    EXPECT_EQ(sqread_in_place(16, 1000), nullptr);  // just written
    std::vector<double> copy(1000);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        seqrew(16);
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(r);
            // The second pass copies record 1: the in-place reads on either side of it still match.
            const bool copied = lens[r] != 1000 || (pass == 1 && r == 1);
            const double* v = pass == 1 && r == 1 ? nullptr : sqread_in_place(16, 1000);
            if (copied) {
                EXPECT_EQ(v, nullptr);
                int64_t len = lens[r];
                sqread(16, copy.data(), len);
                ASSERT_EQ(len, lens[r]);
                v = copy.data();
            } else {
                ASSERT_NE(v, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 8, 0u);
            }
            for (int64_t k = 0; k < lens[r]; ++k) ASSERT_EQ(v[k], word(r, k)) << k;
        }
        EXPECT_EQ(sqread_in_place(16, 1000), nullptr);  // end of the file
        int64_t len = 1000;
        sqread(16, copy.data(), len);
        EXPECT_EQ(len, 0);
    }
    // Written again, shorter and with other words: the view follows the file.
    seqrew(16);
    std::vector<double> w(1000, -2.5);
    sqwrit(16, w.data(), 1000);
    seqrew(16);
    const double* v = sqread_in_place(16, 1000);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], -2.5);
    EXPECT_EQ(v[999], -2.5);
    EXPECT_EQ(sqread_in_place(16, 1000), nullptr);
    seqclo(16, "DELETE");
}

TEST(PieceName, NumberInCharactersSevenAndEight) {
    const struct {
        const char* base;
        int piece;
        const char* name;
    } cases[] = {{"AOINTS", 1, "AOINTS"},   {"AOINTS", 2, "AOINTS2 "},  {"EGINTA", 9, "EGINTA9 "},
                 {"EGINTB", 10, "EGINTB10"}, {"AOINTS", 99, "AOINTS99"}, {"EGINTA  ", 3, "EGINTA3 "}};
    for (const auto& c : cases) EXPECT_EQ(piece_name(c.base, c.piece), c.name) << c.base << ' ' << c.piece;
}

// A series of pieces of three records: every way of reading crosses into the next piece where the
// writer did, a rewind goes back to the first, and a shorter series written over it leaves no
// piece of the longer one behind.
TEST_F(FileLayer, SeriesGoesOnInNumberedPieces) {
    const std::string p1 = bind("AOINTS", "job.F08"), p2 = bind("AOINTS2", "job.F08.p2"),
                      p3 = bind("AOINTS3", "job.F08.p3"), p4 = bind("AOINTS4", "job.F08.p4");
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    piece_series(8, "AOINTS", 3);
    constexpr int64_t nintmx = 2;
    constexpr int64_t record_bytes = 16 + 4 + 4 * nintmx + 8 * nintmx;  // labsiz 1, one label a value
    auto write_series = [](int nrec) {
        seqrew(8);
        for (int r = 0; r < nrec; ++r) {
            const int32_t ix[nintmx] = {100 * r, 100 * r + 1};
            const double v[nintmx] = {r + 0.25, r + 0.5};
            pwrit(8, v, ix, r + 1 == nrec ? -1 : int32_t(nintmx), nintmx);
        }
        piece_series_trim(8);
    };
    auto check = [](int r, int nrec, int32_t count, const int32_t* ix, const double* v) {
        EXPECT_EQ(count, r + 1 == nrec ? -1 : int32_t(nintmx)) << r;
        EXPECT_EQ(ix[0], 100 * r) << r;
        EXPECT_EQ(v[1], r + 0.5) << r;
    };
    {
        Capture cap;
        write_series(7);
        const std::string t = cap.text();
        EXPECT_NE(t.find(" NEXT FILE WITH INTEGRALS IS OPENED NFILE =   2\n"), std::string::npos) << t;
        EXPECT_NE(t.find(" NEXT FILE WITH INTEGRALS IS OPENED NFILE =   3\n"), std::string::npos) << t;
        EXPECT_EQ(t.find("NFILE =   4"), std::string::npos) << t;
    }
    EXPECT_EQ(piece_number(8), 3);
    seqrew(8);
    EXPECT_EQ(piece_number(8), 1);
    EXPECT_EQ(file_size(p1), 3 * record_bytes);
    EXPECT_EQ(file_size(p2), 3 * record_bytes);
    EXPECT_EQ(file_size(p3), 1 * record_bytes);
    EXPECT_EQ(::access(p4.c_str(), F_OK), -1);

    // Copying reads, then reads in place with a copying read at a boundary.
    int32_t ix[nintmx], count = 0;
    double v[nintmx];
    for (int r = 0; r < 7; ++r) {
        pread(8, v, ix, count, nintmx);
        check(r, 7, count, ix, v);
    }
    seqrew(8);
    for (int r = 0; r < 7; ++r) {
        if (r == 3) {
            pread(8, v, ix, count, nintmx);
            check(r, 7, count, ix, v);
            continue;
        }
        const unsigned char* pv = nullptr;
        const int32_t* pix = nullptr;
        ASSERT_TRUE(pread_in_place(8, pv, pix, count, nintmx)) << r;
        double x[nintmx];
        std::memcpy(x, pv, sizeof x);
        check(r, 7, count, pix, x);
    }
    // Positioning by passing records (a restart), and counting them through the series.
    seqrew(8);
    for (int r = 0; r < 4; ++r) seqadv(8);
    pread(8, v, ix, count, nintmx);
    check(4, 7, count, ix, v);
    seqrew(8);
    int passed = 0;
    while (seqskip(8)) ++passed;
    EXPECT_EQ(passed, 7);
    EXPECT_EQ(piece_number(8), 3);

    // A series of exactly one full piece: its last record ends it, no second piece is opened.
    write_series(3);
    EXPECT_EQ(::access(p2.c_str(), F_OK), -1);
    EXPECT_EQ(::access(p3.c_str(), F_OK), -1);
    seqrew(8);
    for (int r = 0; r < 3; ++r) {
        pread(8, v, ix, count, nintmx);
        check(r, 3, count, ix, v);
    }
    seqrew(8);
    EXPECT_EQ(::access(p2.c_str(), F_OK), -1);

    // Closed with DELETE, every piece goes, the current one and the others.
    write_series(5);
    EXPECT_EQ(piece_number(8), 2);
    seqclo(8, "DELETE");
    for (const std::string& p : {p1, p2}) EXPECT_EQ(::access(p.c_str(), F_OK), -1) << p;
    // Reopened, the unit is a plain file until it is made a series again.
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    for (int r = 0; r < 5; ++r) {
        const int32_t lab[nintmx] = {r, r};
        pwrit(8, v, lab, int32_t(nintmx), nintmx);
    }
    seqrew(8);
    EXPECT_EQ(file_size(p1), 5 * record_bytes);
    EXPECT_EQ(::access(p2.c_str(), F_OK), -1);
}

TEST(FileLayerDeath, SeriesPieceWithoutABindingStops) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            const std::string dir = ::testing::TempDir();
            setenv("AOINTS", (dir + "/korvid-series-stop.F08").c_str(), 1);
            unsetenv("AOINTS2");
            seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
            piece_series(8, "AOINTS", 1);
            const int32_t ix[1] = {1};
            const double v[1] = {1.0};
            pwrit(8, v, ix, 1, 1);
            pwrit(8, v, ix, -1, 1);
        },
        ::testing::ExitedWithCode(kAbnormal), "YOU MUST ASSIGN GENERIC NAME AOINTS2 WITH A SETENV.");
}

TEST_F(FileLayer, PairedAndTwoArrayBuffers) {
    std::string p = bind("AOINTS", "job.F08");
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    const int32_t ix[3] = {1, 2, 3};
    const double a[3] = {1, 2, 3}, b[3] = {-1, -2, -3};
    pkwrit(8, a, b, ix, 3, 3);
    pxwrit(8, a, b, -2, 3);
    seqrew(8);
    std::string bytes = slurp(p);
    const size_t pk = 4 + 12 + 24 + 24;
    ASSERT_EQ(bytes.size(), pk + 16 + 48 + 4 + 16);
    EXPECT_EQ(at<double>(bytes, 8 + 4 + 12 + 24), -1.0);    // second values follow the first
    EXPECT_EQ(at<double>(bytes, pk + 16 + 8), 1.0);         // no count ahead of the values
    EXPECT_EQ(at<int32_t>(bytes, pk + 16 + 8 + 48), -2);    // the count comes last
    int32_t rix[3];
    double ra[3], rb[3];
    int32_t count = 0;
    pkread(8, ra, rb, rix, count, 3);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rb[2], -3);
    EXPECT_EQ(rix[1], 2);
    pxread(8, ra, rb, count, 3);
    EXPECT_EQ(count, -2);
    EXPECT_EQ(ra[0], 1);
    EXPECT_EQ(rb[1], -2);
}

TEST_F(FileLayer, WarnsWhenNoIntegralsAreReadWithInMemoryStorage) {
    bind("AOINTS", "job.F08");
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    const int32_t ix[2] = {0, 0};
    const double v[2] = {0, 0};
    pwrit(8, v, ix, 0, 2);
    pwrit(8, v, ix, 0, 2);
    seqrew(8);
    int32_t rix[2];
    double rv[2];
    int32_t count = 5;
    {
        Capture cap;
        pread(8, rv, rix, count, 2);
        EXPECT_EQ(cap.text(), "");
    }
    FILELINKS.nintic = 1000;
    Capture cap;
    pread(8, rv, rix, count, 2);
    EXPECT_EQ(cap.text(), " WARNING: NO INTEGRALS TO READ: NINTIC BUG?\n");
}

TEST_F(FileLayer, AllProcessesIntegralFilesInTurn) {
    // One process: its file holds a full buffer, then the last one.
    bind("AOINTS", "job.F08");
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    const int32_t ix[2] = {5, 6};
    const double v[2] = {1.0, 2.0};
    pwrit(8, v, ix, 2, 2);
    pwrit(8, v, ix, -1, 2);
    seqrew(8);
    int32_t rix[2];
    double rv[2];
    int32_t count = 0, last[1] = {1};
    int iproc = -1, anyread = 0;
    preadp(8, rv, rix, count, 2, iproc, anyread, last, 1);
    EXPECT_EQ(iproc, 0);
    EXPECT_EQ(count, 2);
    preadp(8, rv, rix, count, 2, iproc, anyread, last, 1);
    EXPECT_EQ(iproc, 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(last[0], -1);
    // Nothing positive is left: one fresh sweep, then the end.
    preadp(8, rv, rix, count, 2, iproc, anyread, last, 1);
    EXPECT_EQ(iproc, 1);
    EXPECT_EQ(anyread, 0);

    // Several processes: the sweep passes over exhausted ones.
    int32_t lasts[4] = {-3, 0, 5, -1};
    iproc = 0;
    anyread = 0;
    PAR.me = 9;  // reads nothing itself here
    count = 5;
    preadp(8, rv, rix, count, 2, iproc, anyread, lasts, 4);
    EXPECT_EQ(iproc, 2);
    EXPECT_EQ(anyread, 1);
    int32_t none[3] = {-1, 0, -2};
    iproc = 1;
    anyread = 1;
    preadp(8, rv, rix, count, 2, iproc, anyread, none, 3);
    EXPECT_EQ(iproc, 3);
}

void open_integral_file_and(void (*run)(int32_t*, double*)) {
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    int32_t ix[4] = {};
    double v[4] = {};
    run(ix, v);
}

TEST(FileLayerDeath, IntegralRecordFaults) {
    ChildScratch scratch;
    struct Case {
        const char* name;
        void (*run)(int32_t*, double*);
        const char* message;
    } cases[] = {
        {"write label size", [](int32_t* ix, double* v) { FILELINKS.labsiz = 3, pwrit(8, v, ix, 1, 2); },
         "^ PWRIT: CONFUSION WITH -LABSIZ-\n"},
        {"read label size", [](int32_t* ix, double* v) { FILELINKS.labsiz = 0, pread(8, v, ix, ix[0], 2); },
         "^ PREAD: CONFUSION WITH -LABSIZ-\n"},
        {"paired write label size", [](int32_t* ix, double* v) { FILELINKS.labsiz = 3, pkwrit(8, v, v, ix, 1, 2); },
         "^ PKWRIT: CONFUSION WITH -LABSIZ-\n"},
        {"paired read label size", [](int32_t* ix, double* v) { FILELINKS.labsiz = 3, pkread(8, v, v, ix, ix[0], 2); },
         "^ PKREAD: CONFUSION WITH -LABSIZ-\n"},
        {"sweep label size",
         [](int32_t* ix, double* v) {
             FILELINKS.labsiz = 3;
             int ip = -1, any = 0;
             int32_t last[1] = {1};
             preadp(8, v, ix, ix[0], 2, ip, any, last, 1);
         },
         "^ PREADP: CONFUSION WITH -LABSIZ-\n"},
        {"end of file", [](int32_t* ix, double* v) { pread(8, v, ix, ix[0], 2); },
         "^ PRD: NODE   0 ENCOUNTERED UNEXPECTED END OF FILE READING UNIT   8\n"},
        {"paired end of file", [](int32_t* ix, double* v) { pkread(8, v, v, ix, ix[0], 2); },
         "^ PKRD: NODE   0 ENCOUNTERED UNEXPECTED END OF FILE READING UNIT   8\n"},
        {"two-array end of file", [](int32_t* ix, double* v) { pxread(8, v, v, ix[0], 2); },
         "^ PXREAD: NODE   0 ENCOUNTERED UNEXPECTED END OF FILE READING UNIT   8\n"},
        {"buffer size differs",
         [](int32_t* ix, double* v) {
             pwrit(8, v, ix, 1, 2);
             seqrew(8);
             pread(8, v, ix, ix[0], 1);
         },
         "^ PRD: NODE   0 ENCOUNTERED I/O ERROR READING UNIT   8\n"},
        {"write to a unit never opened", [](int32_t* ix, double* v) { pwrit(9, v, ix, 1, 2); },
         "^ PWRT: NODE   0 ENCOUNTERED I/O ERROR WRITING UNIT   9\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                ENDPAUSE = 0;
                open_integral_file_and(c.run);
            },
            ::testing::ExitedWithCode(kAbnormal), c.message)
            << c.name;
    }
}

// Records that sit in the stream's buffer when the disk refuses them must stop the run as a
// failed write when the buffer is emptied, not pass unnoticed and turn up later as a damaged
// record read back ("I/O ERROR READING"). A file-size limit of 1024 bytes stands in for a full
// disk: each record below (200 values) fits the stream's buffer but not the limit, so the write
// calls succeed and the failure comes when the buffer is emptied; the messages stay below it.
void big_records_then(void (*run)(int32_t*, double*)) {
    static int32_t ix[400];
    static double v[400];
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    run(ix, v);
}

TEST(FileLayerDeath, BufferedWritesThatCannotReachTheFileStopAsWriteErrors) {
    ChildScratch scratch;
    struct Case {
        const char* name;
        void (*run)(int32_t*, double*);
        const char* message;
    } cases[] = {
        {"rewind after an integral record", [](int32_t* ix, double* v) { pwrit(8, v, ix, 200, 200), seqrew(8); },
         "^ SEQREW: NODE   0 ENCOUNTERED I/O ERROR WRITING UNIT   8\n"},
        {"read straight after an integral record",
         [](int32_t* ix, double* v) { pwrit(8, v, ix, 200, 200), pread(8, v, ix, ix[0], 200); },
         "^ PRD: NODE   0 ENCOUNTERED I/O ERROR WRITING UNIT   8\n"},
        {"paired record then read",
         [](int32_t* ix, double* v) { pkwrit(8, v, v + 200, ix, 200, 200), pkread(8, v, v + 200, ix, ix[0], 200); },
         "^ PKRD: NODE   0 ENCOUNTERED I/O ERROR WRITING UNIT   8\n"},
        {"word record then read",
         [](int32_t*, double* v) {
             int64_t len = 200;
             sqwrit(8, v, 200), sqread(8, v, len);
         },
         "^ SQWRIT: NODE   0 ENCOUNTERED I/O ERROR WRITING UNIT   8\n"},
        {"record then skip", [](int32_t*, double* v) { sqwrit(8, v, 200), seqadv(8); },
         "^ SEQADV: NODE   0 ENCOUNTERED I/O ERROR WRITING UNIT   8\n"},
        {"record then close, kept", [](int32_t* ix, double* v) { pwrit(8, v, ix, 200, 200), seqclo(8, "KEEP"); },
         "^ SEQCLO: NODE   0 ENCOUNTERED I/O ERROR WRITING UNIT   8\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                signal(SIGXFSZ, SIG_IGN);
                rlimit small;
                small.rlim_cur = small.rlim_max = 1024;
                setrlimit(RLIMIT_FSIZE, &small);
                set_unit_stream(6, stderr);
                ENDPAUSE = 0;
                FILELINKS.labsiz = 1;
                big_records_then(c.run);
                std::exit(0);
            },
            ::testing::ExitedWithCode(kAbnormal), c.message)
            << c.name;
    }
}

// ---- $VIB entries ---------------------------------------------------------------------------------

TEST_F(FileLayer, VibEntryOnPunchAndEcho) {
    std::string p = bind("PUNCH", "job.dat");
    seqopn(7, "PUNCH", "UNKNOWN", false, "FORMATTED");
    const double grad[6] = {0.5, -1.25, 0.0, 1e-3, -2.5e-7, 3.0};
    const double dip[3] = {0.1, 0.0, -0.2};
    puvib(7, 6, 0, 6, 1, 2, 3, -76.0123456789, grad, dip);  // SIMDAT off: nothing
    EXPECT_EQ(slurp(p), "");
    FILELINKS.simdat9 = 1;
    std::string echo;
    {
        Capture cap;
        puvib(7, 6, 0, 6, 0, 2, 3, -76.0123456789, grad, dip);
        echo = cap.text();
    }
    // Hand-formatted: A8 blanks, I4 fields, F20.10; 1P E16.9 five a line.
    const std::string entry = std::string(9, ' ') + "IVIB=   0 IATOM=   2 ICOORD=   3 E=      -76.0123456789";
    const std::string g1 = " 5.000000000E-01-1.250000000E+00 0.000000000E+00 1.000000000E-03-2.500000000E-07";
    const std::string g2 = " 3.000000000E+00";
    const std::string d = " 1.000000000E-01 0.000000000E+00-2.000000000E-01";
    const std::string body = g1 + "\n" + g2 + "\n" + d + "\n";
    EXPECT_EQ(slurp(p), " $VIB   \n" + entry + "\n" + body);
    EXPECT_EQ(echo, "  $VIB   \n " + entry + "\n " + g1 + "\n " + g2 + "\n " + d + "\n");
    // No echo, and no group line after the first entry.
    Capture cap;
    puvib(7, 6, 1, 6, 4, 2, 3, -76.0123456789, grad, dip);
    EXPECT_EQ(cap.text(), "");
    const std::string second = std::string(9, ' ') + "IVIB=   4 IATOM=   2 ICOORD=   3 E=      -76.0123456789\n" + body;
    EXPECT_EQ(slurp(p), " $VIB   \n" + entry + "\n" + body + second);
}

// ---- the run script's binding table ---------------------------------------------------------

std::map<std::string, std::string> bound_names(const std::string& prelude) {
    std::string cmd = "bash -c '" + prelude + "; source " KORVID_SOURCE_DIR
                      "/scripts/filenames.sh && korvid_bind_files /scr/u job && env'";
    std::map<std::string, std::string> env;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return env;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        size_t eq = l.find('=');
        if (eq != std::string::npos) env[l.substr(0, eq)] = l.substr(eq + 1);
    }
    pclose(p);
    return env;
}

TEST(RunScript, BindsEveryGenericNameToAPathOfItsOwn) {
    auto env = bound_names("unset EXTBAS");
    std::vector<std::string> names = {"MCQD61", "FMODAT", "SOCCDAT", "DASORT", "DAFL30", "DICTNRY", "MCQD50"};
    for (int u = 1; u <= MXUNIT; ++u) {
        std::string n(envir_name(u));
        if (!n.empty() && n != "INPUT" && n != "OUTPUT" && n != "PUNCH") names.push_back(n);
    }
    std::set<std::string> paths;
    for (const auto& n : names) {
        ASSERT_TRUE(env.count(n)) << n << " is not bound";
        EXPECT_FALSE(env[n].empty()) << n;
        if (n != "ERICFMT") {
            EXPECT_EQ(env[n].rfind("/scr/u/job.", 0), 0u) << n << "=" << env[n];
        }
        paths.insert(env[n]);
    }
    std::set<std::string> unique_names(names.begin(), names.end());
    EXPECT_EQ(paths.size(), unique_names.size()) << "two generic names share a file";
    // The user's external basis file is left alone.
    EXPECT_EQ(bound_names("export EXTBAS=/home/me/basis.txt")["EXTBAS"], "/home/me/basis.txt");
}

#else  // the runs over the message-passing layer

// ---- several processes ------------------------------------------------------------------------

// A compute process of a run that pxjkick starts from the test below.
void child_run(const std::string& mode) {
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t at = 0; at < cmd.size();) {
        size_t z = cmd.find('\0', at);
        if (z == std::string::npos) z = cmd.size();
        args.push_back(cmd.substr(at, z - at));
        at = z + 1;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ENDPAUSE = 0;
    beging(int(args.size()), argv.data());
    std::string fails;
    auto check = [&](bool ok, const char* what) {
        if (!ok) fails += std::string(" ") + what;
    };

    // Every process writes and reads a copy of its own.
    PAR.dskwrk = 1;
    seqopn(8, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    double mine[2] = {double(PAR.me), 42.0};
    sqwrit(8, mine, 2);
    seqrew(8);
    double back[2] = {-1, -1};
    int64_t len = 2;
    sqread(8, back, len);
    check(len == 2 && back[0] == double(PAR.me) && back[1] == 42.0, "own-copy");
    seqclo(8, "KEEP");
    PAR.dskwrk = 0;
    if (mode == "unbound") return;

    // Integral files of all processes read in turn: rank k holds k + 1 full buffers, then its last.
    PAR.dskwrk = 1;
    seqopn(9, "MOINTS", "UNKNOWN", false, "UNFORMATTED");
    const int np = PAR.nproc;
    for (int b = 0; b <= PAR.me + 1; ++b) {
        double v[2] = {100.0 * PAR.me + b, 0.5};
        int32_t ix[2] = {PAR.me, b};
        pwrit(9, v, ix, b == PAR.me + 1 ? -2 : 2, 2);
    }
    seqrew(9);
    std::vector<int32_t> last(size_t(np), 1);
    std::vector<int> seen(size_t(np), 0);
    int iproc = -1, anyread = 0, calls = 0;
    for (;;) {
        double v[2] = {-1, -1};
        int32_t ix[2] = {-1, -1}, count = 0;
        preadp(9, v, ix, count, 2, iproc, anyread, last.data(), np);
        if (iproc >= np || ++calls > 100) break;
        int& b = seen[size_t(iproc)];
        check(v[0] == 100.0 * iproc + b && ix[0] == iproc && ix[1] == b, "sweep-data");
        check(count == (b == iproc + 1 ? -2 : 2), "sweep-count");
        ++b;
    }
    for (int k = 0; k < np; ++k) check(seen[size_t(k)] == k + 2, "sweep-complete");
    seqclo(9, "DELETE");
    PAR.dskwrk = 0;

    // The group path table comes from the master alone.
    storenv();
    check(ENVIR.path[8] == std::getenv("AOINTS") && ENVIR.path[20] == "", "path-table");

    // A master-only file: the master reads, the others receive its words.
    seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    double words[3] = {1.5, 2.5, 3.5};
    sqwrit(15, words, 3);
    seqrew(15);
    double got[3] = {};
    len = 3;
    sqread(15, got, len);
    check(got[0] == 1.5 && got[2] == 3.5, "master-only");
    seqclo(15, "DELETE");

    // The dictionary: only the master touches the file, every process gets the records.
    openda(0);
    std::vector<double> rec(5000);
    std::iota(rec.begin(), rec.end(), 3.0);
    dawrit(10, IOFILE.dir(), rec.data(), 5000, 15, 0);
    std::vector<int32_t> ints = {7, -8, 2147483647, -2147483647 - 1};
    dawrit(10, IOFILE.dir(), reinterpret_cast<const double*>(ints.data()), 2, 16, 1);
    std::vector<double> r(5000, 0.0);
    daread(10, IOFILE.dir(), r.data(), 5000, 15, 0);
    check(r == rec, "dictionary-reals");
    std::vector<int32_t> ri(4, 0);
    daread(10, IOFILE.dir(), reinterpret_cast<double*>(ri.data()), 2, 16, 1);
    check(ri == ints, "dictionary-integers");
    // A restart: the master reads the directory, the others receive it.
    closda("KEEP");
    IOFILE = Iofile{};
    DAIOLN = Daioln{};
    openda(1);
    check(IOFILE.ioda[15] == 2 && DAIOLN.ifilen[16] == 2 && DAIOLN.irecrd == 5, "restart-directory");
    std::fill(r.begin(), r.end(), 0.0);
    daread(10, IOFILE.dir(), r.data(), 5000, 15, 0);
    check(r == rec, "restart-record");
    closda("DELETE");

    std::printf("FILES %s %d%s\n", fails.empty() ? "OK" : "FAIL", PAR.me, fails.c_str());
    std::fflush(stdout);
    ending();
    std::fflush(nullptr);
    std::_Exit(0);
}

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs this test program under pxjkick on loopback, bounded in time.
RunResult kick(int np, const std::vector<std::string>& env) {
    std::string self(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    self.resize(n > 0 ? size_t(n) : 0);
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        setenv("PXJKICK_TIMEOUT", "60", 1);
        unsetenv("PXJ_SECRET");
        unsetenv("PXJ_HOSTS");
        for (const char* name : {"AOINTS", "MOINTS", "WORK15", "DICTNRY", "DASORT"}) unsetenv(name);
        for (const auto& e : env) putenv(strdup(e.c_str()));
        std::string filter = "--gtest_filter=FileLayerParallel.PerProcessCopiesAndBroadcastReads";
        std::string procs = std::to_string(np);
        execl(PXJKICK_PATH, PXJKICK_PATH, procs.c_str(), self.c_str(), filter.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    RunResult r;
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(got));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    kill(-pid, SIGKILL);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

double first_word(const std::string& path) {
    std::string b = slurp(path);
    return b.size() >= 16 ? at<double>(b, 8) : -1.0;
}

TEST(FileLayerParallel, PerProcessCopiesAndBroadcastReads) {
    if (const char* mode = std::getenv("KORVID_FILES_CHILD")) {
        child_run(mode);
        std::_Exit(3);  // a child run that comes back has gone wrong
    }
    const testing_util::ScratchDir scratch("korvid-par-");
    const std::string dir = scratch.path();
    RunResult r = kick(3, {"KORVID_FILES_CHILD=run", "PXJ_SCRATCH=" + dir, "AOINTS=" + dir + "/job.F08",
                           "MOINTS=" + dir + "/job.F09", "WORK15=" + dir + "/job.F15", "DICTNRY=" + dir + "/job.F10"});
    EXPECT_EQ(r.status, 0) << r.out;
    for (int k = 0; k < 3; ++k) EXPECT_NE(r.out.find("FILES OK " + std::to_string(k) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    // The master keeps its path; the others work in their directory on the base name, point, rank.
    EXPECT_EQ(first_word(dir + "/job.F08"), 0.0);
    EXPECT_EQ(first_word(dir + "/job.F08.001"), 1.0);
    EXPECT_EQ(first_word(dir + "/job.F08.002"), 2.0);
    EXPECT_EQ(file_size(dir + "/job.F10"), -1);
}

TEST(FileLayerParallel, UnboundPerProcessNameStopsEveryProcess) {
    const testing_util::ScratchDir scratch("korvid-par-");
    const std::string dir = scratch.path();
    RunResult r = kick(2, {"KORVID_FILES_CHILD=unbound", "PXJ_SCRATCH=" + dir});
    EXPECT_EQ(r.status, kAbnormal) << r.out;
    const std::string msg = " YOU MUST ASSIGN GENERIC NAME AOINTS WITH A SETENV.\n";
    size_t first = r.out.find(msg);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(msg, first + 1), std::string::npos) << "printed by the master only\n" << r.out;
    EXPECT_EQ(r.out.find("FILES OK"), std::string::npos) << r.out;
}

#endif

}  // namespace
