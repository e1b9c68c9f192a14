// Clocks and their timing lines, the time limit, the bit utilities, the date, the normal and
// abnormal ends and the linear-algebra error hook.
#include "core/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"

using namespace korvid;

namespace {

// exit(911) as a parent sees it: the status keeps its low 8 bits.
constexpr int kAbnormalStatus = 911 & 0xFF;

// A scripted clock: each reading returns the next (cpu, wall) pair.
std::vector<ClockReading> script;
size_t script_pos = 0;
// Once the script is used up the last pair is repeated, so code may read the clock more often than
// the script foresees: with two pairs, the third reading equals the second. The script must not be
// empty, or size() - 1 would wrap around.
ClockReading scripted() { return script[script_pos < script.size() ? script_pos++ : script.size() - 1]; }

// 60 CPU seconds used after the origin.
void use_out_of_time_clock() {
    // The first pair becomes the origin. The second is repeated from then on, so every later
    // reading, also those taken on the way out, still shows 60 seconds.
    script = {{0.0, 0.0}, {60.0, 61.0}};
    script_pos = 0;
    set_clock_source(scripted);
}

// dgemm with an illegal first argument.
void bad_product() {
    // The arguments go by address, as Fortran expects. All except the "Q" are legal for matrices
    // of size 1, so the error can only name parameter 1.
    double a = 1, b = 1, c = 0, one = 1, zero = 0;
    int n = 1;
    dgemm_("Q", "N", &n, &n, &n, &one, &a, &n, &b, &n, &zero, &c, &n);
}

// Collects what unit 6 prints while alive.
class Capture {
  public:
    Capture() : f_(std::tmpfile()) { set_unit_stream(6, f_); }
    ~Capture() {
        // Unit 6 leaves the temporary file before the file is closed.
        set_unit_stream(6, stdout);
        std::fclose(f_);
    }
    std::string text() {
        std::fflush(f_);
        long n = std::ftell(f_);
        std::string s(size_t(n), '\0');
        std::rewind(f_);
        size_t got = std::fread(s.data(), 1, s.size(), f_);
        s.resize(got);
        // C requires a positioning call between reading and writing on one stream; with it, output
        // can go on after text() and is appended.
        std::fseek(f_, 0, SEEK_END);
        return s;
    }

  private:
    std::FILE* f_;
};

// The clocks, their totals and the process flags are globals, so each test starts with cleared
// totals and puts PAR and the real clock back at its end. Without that, a scripted clock would
// leak into later tests.
class Clocks : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = PAR;
        TMVALS = Tmvals{};
        ENDPAUSE = 0;
    }
    void TearDown() override {
        PAR = saved_;
        TMVALS = Tmvals{};
        // A null source selects the real clocks.
        set_clock_source(nullptr);
    }
    // The first pair serves as the origin, so a script needs one pair more than the number of
    // times to be measured.
    void run_script(std::vector<ClockReading> readings) {
        script = std::move(readings);
        script_pos = 0;
        set_clock_source(scripted);
    }
    Par saved_;
};

// ti is the total since the origin and tim the step since the previous call. The third reading
// gives ti = 12.25 - 5 = 7.25 and tim = 7.25 - 2.5 = 4.75.
TEST_F(Clocks, TimitKeepsStepAndTotalFromTheFirstReading) {
    // Origin at cpu 5, wall 100; the times below are relative to it.
    run_script({{5.0, 100.0}, {7.5, 104.0}, {12.25, 110.0}});
    Capture cap;
    timit(0);
    EXPECT_DOUBLE_EQ(TMVALS.ti, 0.0);
    timit(0);
    EXPECT_DOUBLE_EQ(TMVALS.ti, 2.5);
    EXPECT_DOUBLE_EQ(TMVALS.tim, 2.5);
    // Wall time counts from the same first reading: 104 - 100 = 4.
    EXPECT_DOUBLE_EQ(TIMING.wall, 4.0);
    timit(0);
    EXPECT_DOUBLE_EQ(TMVALS.ti, 7.25);
    EXPECT_DOUBLE_EQ(TMVALS.tim, 4.75);
    EXPECT_DOUBLE_EQ(TMVALS.tim0, 7.25);
    EXPECT_DOUBLE_EQ(TIMING.cpu, 7.25);
    EXPECT_EQ(cap.text(), "");  // flag 0 prints nothing
}

TEST_F(Clocks, TimingLineForms) {
    // second is the reading that the printing call gets; the origin is {0, 0} in each case, so its
    // numbers are also the totals. In the case without wall time the percentage cannot be worked
    // out by division and is set to 100, and 3 seconds are 0.05 minutes, printed as 0.1.
    struct Case {
        const char* what;
        int maswrk, parall, iptim, me;
        ClockReading second;
        std::string expect;
    };
    // Expected lines worked by hand from the quoted formats: step 90 s of a total of 90 s over
    // 120 s of wall time gives 1.5 minutes and 75.00 percent.
    const std::vector<Case> cases = {
        {"plain",
         1,
         0,
         0,
         0,
         {90.0, 120.0},
         " STEP CPU TIME =    90.00 TOTAL CPU TIME =       90.0 (    1.5 MIN)\n"
         " TOTAL WALL CLOCK TIME=      120.0 SECONDS, CPU UTILIZATION IS  75.00%\n"},
        {"parallel flag on one process",
         1,
         1,
         0,
         0,
         {90.0, 120.0},
         " ON NODE     0 STEP CPU TIME=    90.00 TOTAL CPU TIME=       90.0 (    1.5 MIN)\n"
         " TOTAL WALL CLOCK TIME=      120.0 SECONDS, CPU UTILIZATION IS  75.00%\n"},
        {"no wall time counts as full use",
         1,
         0,
         0,
         0,
         {3.0, 0.0},
         " STEP CPU TIME =     3.00 TOTAL CPU TIME =        3.0 (    0.1 MIN)\n"
         " TOTAL WALL CLOCK TIME=        0.0 SECONDS, CPU UTILIZATION IS 100.00%\n"},
        {"non-master without PTIME is silent", 0, 1, 0, 3, {90.0, 120.0}, ""},
        {"non-master with PTIME prints its rank",
         0,
         1,
         1,
         3,
         {90.0, 120.0},
         " ON NODE     3 STEP CPU TIME=    90.00 TOTAL CPU TIME=       90.0 (    1.5 MIN)\n"
         " TOTAL WALL CLOCK TIME=      120.0 SECONDS, CPU UTILIZATION IS  75.00%\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PAR.maswrk = c.maswrk;
        PAR.parall = c.parall;
        PAR.iptim = c.iptim;
        PAR.me = c.me;
        // Cleared for each case, or the origin and totals of the case before would enter this
        // one's step time.
        TMVALS = Tmvals{};
        run_script({{0.0, 0.0}, c.second});
        Capture cap;
        // The first call only takes the origin and prints nothing; the second prints the lines.
        timit(0);
        timit(1);
        EXPECT_EQ(cap.text(), c.expect);
    }
}

TEST_F(Clocks, RealClocksAdvanceAndDoNotRunBackwards) {
    set_clock_source(nullptr);
    double c0 = 0, w0 = 0, c1 = 0, w1 = 0;
    tsecnd_wall(c0, w0);
    // volatile keeps the compiler from dropping the loop, which has to burn enough CPU time for
    // both clocks to move.
    volatile double x = 0;
    for (int i = 0; i < 20000000; ++i) x = x + 1e-9 * i;
    tsecnd_wall(c1, w1);
    // Exactly zero, since the first reading after the reset is its own origin.
    EXPECT_EQ(c0, 0.0);
    EXPECT_EQ(w0, 0.0);
    EXPECT_GT(c1, 0.0);
    EXPECT_GT(w1, 0.0);
    // Starts at -1, so a field that etime left unset would fail the checks below.
    float t[2] = {-1, -1};
    float e = etime(t);
    EXPECT_GE(t[0], 0.0f);
    EXPECT_GE(t[1], 0.0f);
    EXPECT_GT(e, 0.0f);
}

TEST_F(Clocks, TimeLimitIsStrict) {
    // A limit above the CPU used returns; equal stops the run.
    RESTAR.timlim = 60.0;
    // timit takes the origin and texit the second reading: 59.5 seconds is below the limit of 60,
    // so texit returns and the check after it is reached.
    run_script({{0.0, 0.0}, {59.5, 70.0}});
    timit(0);
    texit(0, 1);
    EXPECT_DOUBLE_EQ(TMVALS.ti, 59.5);
}

// The scripted clock shows 60 seconds against a limit of 60, and equality is enough to stop. The
// restart values 2, 17 and 42 differ from their neighbours, so a value printed in the wrong column
// would not match, and the changed globals stay in the child.
TEST(ClocksDeath, ExhaustedAllotmentStopsWithRestartLine) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            RESTAR = Restar{};
            RESTAR.timlim = 60.0;
            RESTAR.ist = 2;
            RESTAR.jst = 1;
            RESTAR.kst = 1;
            RESTAR.lst = 1;
            RESTAR.nrec = 17;
            RESTAR.intloc = 42;
            OUTPUT = Output{};
            use_out_of_time_clock();
            timit(0);
            texit(0, 1);
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        // (F10.0,11I3,I10,2I5): limit, NPRINT ITOL ICUT NORMF NORMP NOPK, IREST, IST..LST, NREC,
        // INTLOC, NINTMX (0 until the integral input exists).
        "\\*\\*\\*\\* JOB HAS EXHAUSTED ITS CPU ALLOTMENT \\*\\*\\*\\*\n"
        "       60\\.  7 20  9  0  0  1  1  2  1  1  1        17   42    0\n"
        "(.|\n)*EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT ");
}

// A positive count shifts left and a negative one right, so 3 by 4 gives 3 * 16 = 48 and -1 by -28
// leaves the top four bits, 15. Counts of 32 or more must give 0 in both directions; the plain C++
// shift operators leave these undefined.
TEST(Bits, ShiftsAndLogic) {
    struct Case {
        int32_t value, count, expect;
    };
    const Case cases[] = {
        {1, 31, INT32_MIN},  // the sign bit
        {-1, -28, 15},       // logical: zeros come in from the left
        {5, 0, 5},          {3, 4, 48}, {0x70000000, 1, int32_t(0xE0000000u)}, {123, 32, 0}, {-1, -32, 0}, {-1, 40, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(logshf(c.value, c.count), c.expect) << c.value << " by " << c.count;
    EXPECT_EQ(logand(0x0F0F, 0x00FF), 0x000F);
    EXPECT_EQ(logor(0x0F00, 0x00F0), 0x0FF0);
    EXPECT_EQ(logxor(-1, 0x0F), int32_t(0xFFFFFFF0u));
    // Both values follow 3n + 1: 3 * 2000 + 1 = 6001, and 1 for n = 0.
    EXPECT_EQ(igetgrdveclen(2000), 6001);
    EXPECT_EQ(igetgrdveclen(0), 1);
}

// The text has 24 characters, as ctime gives without its newline. The day is padded with a blank,
// and the seconds pattern also admits a leap second.
TEST(Date, CtimeShape) {
    std::string d = tmdate();
    ASSERT_EQ(d.size(), 24u);
    EXPECT_TRUE(std::regex_match(d, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
                                               "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                               "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
        << d;
}

// l0 marks the top of the pool before anything is reserved. normal_end compares the current top
// with it, and the 7 words never given back are reported as a leak. This is only a warning:
// normal_end returns and the status stays 0.
TEST(EndDeath, NormalEndWarnsOfLeakAndExitsZero) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            int64_t n = 500;
            setfm(n);
            int64_t l0 = valfm();
            getfm(7);
            normal_end(l0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\n\n\n\\* \\* \\* \\* ERROR \\* \\* \\* \\*\n MEMORY LEAK DETECTED\\.         7 WORDS ARE STILL ALLOCATED "
        "SOMEWHERE\n"
        "\n\n\n(.|\n)*[^0-9]7 +WORDS OF DYNAMIC MEMORY USED\n EXECUTION OF KORVID TERMINATED NORMALLY "
        "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) ");
}

// The pattern joins the pool lines and the closing line with single newlines, so a leak warning
// between them would break the match. The line AFTER END shows that normal_end returns to its
// caller, and status 3 would show that the pool was still there.
TEST(EndDeath, BalancedRunHasNoLeakWarning) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            int64_t n = 500;
            setfm(n);
            int64_t l0 = valfm();
            getfm(7);
            retfm(7);
            normal_end(l0);
            if (FMPARM.ready != 0) std::exit(3);
            std::fprintf(stderr, "AFTER END\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        " +500 WORDS OF MEMORY AVAILABLE\n[^\n]*7 +WORDS OF DYNAMIC MEMORY USED\n"
        " EXECUTION OF KORVID TERMINATED NORMALLY [^\n]*\nAFTER END\n");
}

// Runs on the real clocks, so the pattern fixes the form of the date and the timing line but not
// their digits. The timing line must come directly after the closing line.
TEST(EndDeath, AbnormalEndPrintsTimingAndExits911) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            TMVALS = Tmvals{};
            set_clock_source(nullptr);
            abrt();
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        "EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} [0-9]{4}\n"
        " STEP CPU TIME = +[0-9.]+ TOTAL CPU TIME =");
}

// The error is raised inside the library, not by a direct call of the hook as in the next test.
// DGEMM is padded to six characters, which gives the two blanks after it.
TEST(EndDeath, LinearAlgebraParameterErrorReachesTheHook) {
    // A matrix product with an illegal first argument: LAPACK's convention names the routine
    // and the position of the bad argument.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            bad_product();
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        " \\*\\* ON ENTRY TO DGEMM  PARAMETER NUMBER  1 HAD AN ILLEGAL VALUE\n"
        " EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT ");
}

// The name has seven characters and is cut to DSYEVR, which fills the field and leaves one blank
// before PARAMETER.
TEST(EndDeath, HookTakesSixCharactersOfTheName) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENDPAUSE = 0;
            xerrblas("DSYEVRX", 12);
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        " \\*\\* ON ENTRY TO DSYEVR PARAMETER NUMBER 12 HAD AN ILLEGAL VALUE\n");
}

// Option combinations refused before any work, in the order MP2, parallel CI, time limit.
struct OptionCase {
    const char* what;
    const char* runtyp;
    int mplevl;
    const char* cityp;
    int parall;
    double timlim;
    const char* message;  // nullptr: the run goes on
};

// ti stands for 30 seconds already used, so a limit of 30.0 is spent, 30.5 leaves half a second
// and 1e9 keeps the time check out of the other cases.
void set_options(const OptionCase& c) {
    RUNOPT.runtyp = Word8(c.runtyp);
    WFNOPT.mplevl = c.mplevl;
    WFNOPT.cityp = Word8(c.cityp);
    PAR.parall = c.parall;
    PAR.maswrk = 1;
    RESTAR.timlim = c.timlim;
    TMVALS.ti = 30.0;
}

// Option words are printed at their full width of eight: TDHF is followed by four blanks and the
// separating one, while MOROKUMA fills the field. Parentheses, dollars and stars in a message need
// care, as it is matched as a regular expression.
const OptionCase kOptionCases[] = {
    {"TDHF with MP2", "TDHF", 2, "NONE", 0, 1e9,
     "\n \\*\\*\\*\\*\\* ERROR \\*\\*\\*\\*\\* KORVID DOES NOT PERMIT RUNTYP=TDHF     WITH MP2\n"},
    {"MOROKUMA with MP2", "MOROKUMA", 2, "NONE", 0, 1e9, "KORVID DOES NOT PERMIT RUNTYP=MOROKUMA WITH MP2\n"},
    {"TDHF without MP2", "TDHF", 0, "NONE", 0, 1e9, nullptr},
    {"ENERGY with MP2", "ENERGY", 2, "NONE", 0, 1e9, nullptr},
    {"GENCI in parallel", "ENERGY", 0, "GENCI", 1, 1e9,
     "\n \\*\\*\\*\\* ERROR \\*\\*\\*\\*\\*\n CI PROGRAM CITYP=GENCI    DOES NOT RUN IN PARALLEL\\.\n"
     " PARALLEL CI IS \\$CONTRL CITYP=CIS/ZEDET/ORMAS/GUGA\\.\n"},
    {"FSOCI in parallel", "ENERGY", 0, "FSOCI", 1, 1e9, "CITYP=FSOCI    DOES NOT RUN IN PARALLEL"},
    {"GENCI on one process", "ENERGY", 0, "GENCI", 0, 1e9, nullptr},
    {"GUGA in parallel", "ENERGY", 0, "GUGA", 1, 1e9, nullptr},
    {"limit used up", "ENERGY", 0, "NONE", 0, 30.0, "OUT OF TIME, SEE TIMLIM IN \\$SYSTEM"},
    {"limit left", "ENERGY", 0, "NONE", 0, 30.5, nullptr},
    // The first check that applies is the only message.
    {"MP2 before parallel CI", "TDHF", 1, "GENCI", 1, 0.0, "WITH MP2\n EXECUTION OF KORVID TERMINATED -ABNORMALLY-"},
    {"parallel CI before time", "ENERGY", 0, "GENCI", 1, 0.0, "GUGA\\.\n EXECUTION OF KORVID TERMINATED -ABNORMALLY-"},
};

// Cases that pass run in this process and change the real globals, hence the copies put back at
// the end. Refused cases end their process, so they run in a child and their changes are lost with
// it.
TEST(RunOptions, RefusedCombinationsStopWithTheirMessage) {
    const Par saved_par = PAR;
    const Runopt saved_runopt = RUNOPT;
    const Wfnopt saved_wfnopt = WFNOPT;
    const Restar saved_restar = RESTAR;
    for (const OptionCase& c : kOptionCases) {
        SCOPED_TRACE(c.what);
        if (c.message == nullptr) {
            set_options(c);
            Capture cap;
            refuse_run_options();  // returns
            // An accepted combination must also be silent.
            EXPECT_EQ(cap.text(), "");
        } else {
            EXPECT_EXIT(
                {
                    set_unit_stream(6, stderr);
                    ENDPAUSE = 0;
                    set_options(c);
                    refuse_run_options();
                },
                ::testing::ExitedWithCode(kAbnormalStatus), c.message);
        }
    }
    PAR = saved_par;
    RUNOPT = saved_runopt;
    WFNOPT = saved_wfnopt;
    RESTAR = saved_restar;
}

// Dispatch: which drivers a run reaches, in which order, and the RUNTYP each one sees.
std::vector<std::string> calls;
// Notes the RUNTYP in force at the moment of the call, because dispatch_run changes it for a while
// in GLOBOP runs and a look afterwards would not show that.
void record_fmox(int32_t mode) {
    calls.push_back("fmox(" + std::to_string(mode) + ") sees " + RUNOPT.runtyp.trimmed());
}
// Keeps the word passed in and the global RUNTYP apart, so a difference between the two would
// show.
void record_brnchx(const Word8& w) { calls.push_back("brnchx " + w.trimmed() + " sees " + RUNOPT.runtyp.trimmed()); }
void record_neocal(const Word8& w) { calls.push_back("neocal " + w.trimmed()); }
void record_surfx() { calls.push_back("surfx"); }

// nfg is looked at first: GRADIENT with nfg 3 and neojob 1 goes to the fragment driver. Without
// fragments neojob comes before the run type, so SURFACE with neojob 1 reaches neocal and not
// surfx.
TEST(Dispatch, EachRunReachesItsDrivers) {
    struct Case {
        const char* runtyp;
        int32_t nfg, neojob;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        {"ENERGY", 0, 0, {"brnchx ENERGY sees ENERGY"}},
        {"SURFACE", 0, 0, {"surfx"}},
        {"OPTIMIZE", 0, 1, {"neocal OPTIMIZE"}},
        {"SURFACE", 0, 1, {"neocal SURFACE"}},
        // Fragment runs: the fragment driver alone for ENERGY and GRADIENT, followed by the
        // optimiser for OPTIMIZE and SADPOINT; OPTFMO and FMO0 go to their own driver only;
        // GLOBOP has the fragment driver see ENERGY and the optimiser GLOBOP again.
        {"ENERGY", 3, 0, {"fmox(0) sees ENERGY"}},
        {"GRADIENT", 3, 1, {"fmox(0) sees GRADIENT"}},
        {"OPTIMIZE", 3, 0, {"fmox(0) sees OPTIMIZE", "brnchx OPTIMIZE sees OPTIMIZE"}},
        {"SADPOINT", 3, 0, {"fmox(0) sees SADPOINT", "brnchx SADPOINT sees SADPOINT"}},
        {"OPTFMO", 3, 0, {"brnchx OPTFMO sees OPTFMO"}},
        {"FMO0", 3, 0, {"brnchx FMO0 sees FMO0"}},
        {"GLOBOP", 3, 0, {"fmox(0) sees ENERGY", "brnchx GLOBOP sees GLOBOP"}},
        {"SURFACE", 3, 0, {"fmox(0) sees SURFACE"}},
    };
    const Runopt saved = RUNOPT;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.runtyp) + " nfg=" + std::to_string(c.nfg) + " neojob=" + std::to_string(c.neojob));
        // The log is shared by all cases and would otherwise still hold the calls of the previous
        // one.
        calls.clear();
        RUNOPT.runtyp = Word8(c.runtyp);
        dispatch_run(RunDrivers{record_fmox, record_brnchx, record_neocal, record_surfx}, c.nfg, c.neojob);
        // Comparing whole vectors checks the order of the calls and also that no further driver
        // was reached.
        EXPECT_EQ(calls, c.expect);
        EXPECT_EQ(RUNOPT.runtyp, Word8(c.runtyp));  // restored after the GLOBOP detour
    }
    RUNOPT = saved;
}

}  // namespace
