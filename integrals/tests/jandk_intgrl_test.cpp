// $INTGRL: defaults, the rules that force or grant the P/K file, the label size, the options box,
// the screened-integral mode, and the refusals (reader error, too many functions for P/K).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/daf.h"
#include "core/files.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"

namespace korvid {
namespace {

// The option blocks are globals that the reader fills, so what one test leaves behind would reach
// the next. SetUp resets those the tests feed in; the tests then look at what intin() made of
// them.
class IntgrlInput : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ::setenv("AOINTS", (dir_ + "/aoints").c_str(), 1);
        ENDPAUSE = 0;
        PAR = Par{};
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        OUTPUT = Output{};
        RESTAR = Restar{};
        CTLOPT = Ctlopt{};
        INFOA = Infoa{};
        // Three atoms and seven functions serve the tests that set no sizes: the option table
        // expects no Schwarz screening at this size, but does at six atoms.
        INFOA.nat = 3;
        INFOA.num = 7;
    }
    void TearDown() override {
        // Runs even when the test has already closed the unit itself, or has called the reader
        // only in a child process.
        seqclo(IOFILE.is, "DELETE");
    }
    // Reads the deck; returns the printed output.
    std::string read(const std::string& deck) {
        // The capture has to exist before intin() prints, and its text is taken before it goes out
        // of scope.
        test::Capture out;
        test::use_deck(deck);
        intin();
        return out.text();
    }
    // Runs the reader in a child process that must stop; returns its output.
    std::string read_stopping(const std::string& deck) {
        // The child's memory is its own after the fork, so its output comes back through a file.
        const std::string path = dir_ + "/child_out";
        // Text still buffered at the fork would be copied into the child and could be written
        // twice.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            std::FILE* f = std::fopen(path.c_str(), "w");
            set_unit_stream(6, f);
            test::use_deck(deck);
            intin();
            std::fclose(f);
            // Reached only if intin() returns. Status 0 then fails the parent's check, and _Exit
            // keeps the child from running the rest of the test program; it need not flush
            // streams, hence the fclose before it.
            std::_Exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        // An exit status keeps only the low eight bits: 911 = 3 * 256 + 143, so 143 is expected.
        EXPECT_EQ(WEXITSTATUS(status), 911 & 0xff) << "the reader must stop";
        std::FILE* f = std::fopen(path.c_str(), "r");
        std::string text;
        char buf[4096];
        // If the file can't be opened the text stays empty, and the caller's search for the
        // message fails.
        size_t n;
        while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        if (f) std::fclose(f);
        return text;
    }
    testing_util::ScratchDir scratch_{"korvid_intgrl_"};
    std::string dir_;
};

// The deck, SCF type and sizes go in; the fields from nopk onwards are the values expected after
// the read.
struct OptionCase {
    const char* name;
    const char* deck;
    const char* scftyp;
    int nat, num;
    int nopk, pk, pandk, nintmx, labsiz, schwrz;
};

TEST_F(IntgrlInput, DefaultsAndTheRulesOfThePkFile) {
    // In these rows pk is the opposite of nopk, and pandk is set only for UHF and ROHF with P/K,
    // where the default nintmx drops from 15000 to 10000. Labels take two words at 256 functions
    // without P/K, yet one at 361 with it.
    const OptionCase cases[] = {
        {"no group, three atoms", " $CONTRL SCFTYP=RHF $END\n", "RHF", 3, 7, 1, 0, 0, 15000, 1, 0},
        {"six atoms turn Schwarz on", "", "RHF", 6, 20, 1, 0, 0, 15000, 1, 1},
        {"Schwarz switched off by hand", " $INTGRL SCHWRZ=.FALSE. $END\n", "RHF", 6, 20, 1, 0, 0, 15000, 1, 0},
        {"P/K for RHF", " $INTGRL NOPK=0 $END\n", "RHF", 3, 7, 0, 1, 0, 15000, 1, 0},
        {"P and K apart for UHF", " $INTGRL NOPK=0 $END\n", "UHF", 3, 7, 0, 1, 1, 10000, 1, 0},
        {"NOPK=2 asks like 0", " $INTGRL NOPK=2 $END\n", "ROHF", 3, 7, 0, 1, 1, 10000, 1, 0},
        {"in-memory store overrides P/K", " $INTGRL NOPK=0 NINTIC=5000 $END\n", "RHF", 3, 7, 1, 0, 0, 15000, 1, 0},
        {"NINTMX given", " $INTGRL NINTMX=777 $END\n", "RHF", 3, 7, 1, 0, 0, 777, 1, 0},
        {"256 functions need two label words", "", "RHF", 10, 256, 1, 0, 0, 15000, 2, 1},
        {"P/K keeps one label word to 361", " $INTGRL NOPK=0 $END\n", "RHF", 3, 361, 0, 1, 0, 15000, 1, 0},
        {"SCREEN switches Schwarz off", " $INTGRL SCREEN=.TRUE. SCHWRZ=.TRUE. $END\n", "RHF", 6, 20, 1, 0, 0, 15000, 1, 0},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        WFNOPT.scftyp = Word8(c.scftyp);
        INFOA.nat = c.nat;
        INFOA.num = c.num;
        const std::string text = read(c.deck);
        EXPECT_EQ(OUTPUT.nopk, c.nopk);
        EXPECT_EQ(PKFIL.pk, c.pk);
        EXPECT_EQ(PKFIL.pandk, c.pandk);
        EXPECT_EQ(INTFIL.nintmx, c.nintmx);
        EXPECT_EQ(PCKLAB.labsiz, c.labsiz);
        EXPECT_EQ(INTOPT.schwrz, c.schwrz);
        const std::string box = "\n          ----------------------\n          INTEGRAL INPUT OPTIONS\n"
                                "          ----------------------\n";
        EXPECT_NE(text.find(box), std::string::npos) << text;
        char line[80];
        // The box must show the value settled on, not the one typed: the NOPK=2 row prints 0.
        std::snprintf(line, sizeof line, " NOPK  =%8d NORDER=%8d SCHWRZ=%8s\n", c.nopk, 0, c.schwrz ? "T" : "F");
        EXPECT_NE(text.find(line), std::string::npos) << text;
        // TearDown runs once, after the whole loop, so each row removes its file before the next
        // read.
        seqclo(IOFILE.is, "DELETE");
    }
}

TEST_F(IntgrlInput, RestartPositionAndOrderingOptionsAreTakenOver) {
    read(" $INTGRL IST=3 JST=2 KST=2 LST=1 NREC=4 INTLOC=17\n  NORDER=1 NDAR=300 NSQUAR=1 $END\n");
    EXPECT_EQ(RESTAR.ist, 3);
    EXPECT_EQ(RESTAR.jst, 2);
    EXPECT_EQ(RESTAR.kst, 2);
    EXPECT_EQ(RESTAR.lst, 1);
    EXPECT_EQ(RESTAR.nrec, 4);
    EXPECT_EQ(RESTAR.intloc, 17);
    EXPECT_EQ(ORDOPT.norder, 1);
    EXPECT_EQ(ORDOPT.ndar, 300);
    EXPECT_EQ(ORDOPT.nsquar, 1);
    // NBOXMX is not in the deck, so 200 is the default.
    EXPECT_EQ(ORDOPT.nboxmx, 200);
}

TEST_F(IntgrlInput, ScreenedIntegralModeIsTakenOverAndReported) {
    const std::string text = read(" $INTGRL SCREEN=.TRUE. VLAMB=0.25 $END\n");
    EXPECT_EQ(SCINP.screen, 1);
    EXPECT_DOUBLE_EQ(SCINP.vlamb, 0.25);
    EXPECT_NE(text.find("\n SCREENED INTEGRALS\n           SCREEN=       T VLAMB=  0.250\n\n"), std::string::npos)
        << text;
    seqclo(IOFILE.is, "DELETE");
    // Nothing resets SCINP between the two reads, so this shows that the reader itself turns the
    // mode off again when the group is absent.
    const std::string plain = read("");
    EXPECT_EQ(SCINP.screen, 0);
    EXPECT_EQ(plain.find("SCREENED INTEGRALS"), std::string::npos) << plain;
}

struct StopCase {
    const char* name;
    const char* deck;
    int num;
    const char* message;
};

TEST_F(IntgrlInput, RefusalsStopWithTheirMessages) {
    // 362 is the first size refused; the option table above accepts 361.
    const StopCase cases[] = {
        {"reader error", " $INTGRL NOPK=X $END\n", 7, " ERROR IN $INTGRL INPUT"},
        {"P/K above 361 functions", " $INTGRL NOPK=0 $END\n", 362, " TOO MANY AOS TO USE PK SUPERMATRIX."},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the fork, so the child inherits it; what the child's reader changes never
        // reaches the parent.
        INFOA.num = c.num;
        const std::string text = read_stopping(c.deck);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace korvid
