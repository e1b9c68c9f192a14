// jobstacker's batch text, job names, carriage-return scan and settings file, without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/jobstacker/batch.h"

namespace {

namespace fs = std::filesystem;
using namespace jobstacker;

// Fixed values, so the expected lines do not depend on the machine or the hour.
const Stamp STAMP = {"hostA", "12/28/26", "05:31:12"};

// Gives each test a folder of its own; the process id and the test name in its path keep tests
// that run side by side apart.
class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("jobstacker_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off may have left a folder of the same name behind, so it is emptied
        // before use.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary stream closes at the end of its statement, so the file is complete when the
    // path is returned. A subfolder in `name` must exist already.
    std::string put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
    // A missing file reads as an empty string, so a comparison with expected text fails instead of
    // stopping the test.
    std::string bytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    fs::path dir;
};

// The edge cases are an inner dot that stays, a name without a dot, a dot in first place that
// leaves an empty job name, and a final dot with nothing after it.
TEST(JobNameOf, LastExtensionOff) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"h2o.inp", "h2o"}, {"a.b.inp", "a.b"}, {"deck", "deck"}, {".hidden", ""}, {"x.", "x"}};
    for (const auto& [name, job] : cases) EXPECT_EQ(JobNameOf(name), job) << name;
}

// Fixes the four lines that do not depend on the decks: two before them and two after.
TEST(MakeBatchText, EmptyListIsHeadAndTail) {
    const Settings s = {"1.0", "/opt/vandrelix/", "/tmp/run.sh"};
    EXPECT_EQ(MakeBatchText({}, s, STAMP), (std::vector<std::string>{"set +v", "echo Korvid runs on hostA using 1 CPU",
                                                                     "set +v", "echo All jobs processed."}));
}

TEST(MakeBatchText, SevenLinesPerDeckInOrder) {
    const Settings s = {"2026", "/opt/vandrelix/", "/tmp/run.sh"};
    const std::vector<std::string> b = MakeBatchText({"/home/c/decks/h2o.inp", "/home/c/a.b.inp"}, s, STAMP);
    const std::vector<std::string> want = {
        "set +v",
        "echo Korvid runs on hostA using 1 CPU",
        "echo Running h2o.inp ...",
        "cd /opt/vandrelix/temp",
        "rm -f h2o.*",
        "cd /opt/vandrelix/",
        "cp /home/c/decks/h2o.inp /opt/vandrelix/scratch/h2o.F05",
        "csh -f runscript.csh h2o 2026 1 /opt/vandrelix hostA 12/28/26 05:31:12 > /home/c/decks/h2o.out",
        "echo Job h2o.inp finished.",
        "echo Running a.b.inp ...",
        "cd /opt/vandrelix/temp",
        "rm -f a.b.*",
        "cd /opt/vandrelix/",
        "cp /home/c/a.b.inp /opt/vandrelix/scratch/a.b.F05",
        "csh -f runscript.csh a.b 2026 1 /opt/vandrelix hostA 12/28/26 05:31:12 > /home/c/a.b.out",
        "echo Job a.b.inp finished.",
        "set +v",
        "echo All jobs processed.",
    };
    EXPECT_EQ(b, want);
}

TEST(MakeBatchText, ProgramFolderAsTyped) {
    // Without its trailing separator the folder is joined as typed; one separator comes off for
    // the run script's folder argument, and only one.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"/opt/v",
         {"cd /opt/vtemp", "cd /opt/v", "cp /d/w.inp /opt/vscratch/w.F05",
          "csh -f runscript.csh w 1 1 /opt/v hostA 12/28/26 05:31:12 > /d/w.out"}},
        {"/opt/v//",
         {"cd /opt/v//temp", "cd /opt/v//", "cp /d/w.inp /opt/v//scratch/w.F05",
          "csh -f runscript.csh w 1 1 /opt/v/ hostA 12/28/26 05:31:12 > /d/w.out"}},
        {"",
         {"cd temp", "cd ''", "cp /d/w.inp scratch/w.F05",
          "csh -f runscript.csh w 1 1 '' hostA 12/28/26 05:31:12 > /d/w.out"}},
    };
    for (const auto& [folder, lines] : cases) {
        const std::vector<std::string> b = MakeBatchText({"/d/w.inp"}, {"1", folder, "x"}, STAMP);
        // With a single deck its lines start at index 2, so 3 and 5 are the two cd lines, 6 is the
        // cp and 7 the csh line. Index 4, the rm line, does not depend on the folder and is not
        // compared.
        EXPECT_EQ(b[3], lines[0]) << folder;
        EXPECT_EQ(b[5], lines[1]) << folder;
        EXPECT_EQ(b[6], lines[2]) << folder;
        EXPECT_EQ(b[7], lines[3]) << folder;
    }
    // A deck without a folder writes its output where the batch file stands.
    EXPECT_EQ(MakeBatchText({"w.inp"}, {"1", "/p/", "x"}, STAMP)[7],
              "csh -f runscript.csh w 1 1 /p hostA 12/28/26 05:31:12 > w.out");
}

// Runs the generated text for real, so it needs both sh and csh on the machine.
TEST_F(Files, PathsWithBlanksAndShellCharactersStayOneWord) {
    // The batch file runs with sh: a path that holds a blank, a quote or a ';' must not split or
    // run a second command.
    fs::create_directories(dir / "my decks");
    // If the quote in this name ended the word early, the shell would go on to run "touch
    // PWNED.inp" as a command of its own and leave that file behind.
    const std::string deck = put("my decks/it's;touch PWNED.inp", "deck\n");
    const Settings s = {"v 1", (dir / "prog folder").string() + "/", "x"};
    // MakeBatchText only names these folders in its lines; in the program make_folders creates
    // them, so here the test has to.
    fs::create_directories(dir / "prog folder" / "temp");
    fs::create_directories(dir / "prog folder" / "scratch");
    // A run script that only records its arguments, one a line.
    put("prog folder/runscript.csh", "foreach a ($argv:q)\n  echo \"[$a]\"\nend\n");
    // The time holds a blank and must still reach the run script as one argument.
    std::vector<std::string> b = MakeBatchText({deck}, s, {"hostA", "28.12.2026", "05:31:12 AM"});
    std::string script;
    for (const std::string& l : b) script += l + "\n";
    put("run.sh", script);
    // Starting in the test folder keeps stray files inside it, and said.txt keeps what the shell
    // printed for the failure message below.
    const std::string cmd = "cd '" + dir.string() + "' && sh run.sh > said.txt 2>&1";
    int st = std::system(cmd.c_str());
    // The exit status means something only after a normal exit, so that is checked first.
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << bytes((dir / "said.txt").string());
    // A stray touch would leave its file in the folder current at that moment: the test folder at
    // the start, or the program folder after the script's cd. Both are checked.
    EXPECT_FALSE(fs::exists(dir / "PWNED.inp"));
    EXPECT_FALSE(fs::exists(dir / "prog folder" / "PWNED.inp"));
    EXPECT_EQ(bytes((dir / "prog folder" / "scratch" / "it's;touch PWNED.F05").string()), "deck\n");
    // One bracketed line for each of the seven arguments, in the order the csh line gives them;
    // the folder has lost its final separator.
    EXPECT_EQ(bytes((dir / "my decks" / "it's;touch PWNED.out").string()),
              "[it's;touch PWNED]\n[v 1]\n[1]\n[" + (dir / "prog folder").string() +
                  "]\n[hostA]\n[28.12.2026]\n[05:31:12 AM]\n");
    EXPECT_NE(bytes((dir / "said.txt").string()).find("Job it's;touch PWNED.inp finished."), std::string::npos);
}

TEST_F(Files, CarriageReturnsFoundAndRemoved) {
    const std::string crlf = put("crlf.inp", " $CONTRL $END\r\n $DATA\r\n");
    const std::string lf = put("lf.inp", " $CONTRL $END\n $DATA\n");
    // A carriage return away from a line end goes too, so the text on its two sides is joined:
    // "a", 13, "b" becomes "ab".
    const std::string lone = put("lone.inp", "a\rb\n");
    // Starts as true so that the check below proves the call has set it to false.
    bool readable = true;
    EXPECT_TRUE(FileHasCR(crlf));
    EXPECT_FALSE(FileHasCR(lf));
    EXPECT_TRUE(FileHasCR(lone));
    EXPECT_FALSE(FileHasCR((dir / "missing.inp").string(), &readable));
    EXPECT_FALSE(readable);
    EXPECT_FALSE(AnyFileHasCR({}));
    EXPECT_FALSE(AnyFileHasCR({lf}));
    // The deck with LF ends comes first, so the scan has to go on past it.
    EXPECT_TRUE(AnyFileHasCR({lf, crlf}));

    // A rewrite goes through a new file that is renamed over the old one, which would give the
    // path another inode number; an equal number shows the file was left alone.
    struct stat before {};
    ::stat(lf.c_str(), &before);
    std::string error;
    ASSERT_TRUE(RemoveCarriageReturns({crlf, lf, lone}, error)) << error;
    EXPECT_EQ(bytes(crlf), " $CONTRL $END\n $DATA\n");
    EXPECT_EQ(bytes(lone), "ab\n");
    struct stat after {};
    ::stat(lf.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);  // an LF-only deck is never rewritten
    EXPECT_EQ(bytes(lf), " $CONTRL $END\n $DATA\n");

    // A deck reached through a link is rewritten where it lies; the link stays a link.
    const std::string target = put("real.inp", "x\r\n");
    fs::create_symlink(target, dir / "link.inp");
    ASSERT_TRUE(RemoveCarriageReturns({(dir / "link.inp").string()}, error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "link.inp"));
    EXPECT_EQ(bytes(target), "x\n");

    // The message has to name the deck, as the user may have listed many.
    EXPECT_FALSE(RemoveCarriageReturns({(dir / "missing.inp").string()}, error));
    EXPECT_NE(error.find("missing.inp"), std::string::npos);
}

// Covers an empty line, a line of blanks only, a CR LF line end and a last line without an end.
TEST(DeckLines, BlankLinesAreNoDecks) {
    EXPECT_EQ(deck_lines("/a/x.inp\n\n   \n/b/y.inp\r\n/c/z.inp"),
              (std::vector<std::string>{"/a/x.inp", "/b/y.inp", "/c/z.inp"}));
    EXPECT_TRUE(deck_lines("").empty());
}

TEST_F(Files, SettingsFile) {
    Settings s;
    std::string error;
    ASSERT_TRUE(read_settings(put("crlf.ini", "7.1\r\n/opt/v/\r\n/tmp/run.sh\r\n"), s, error)) << error;
    EXPECT_EQ(s.VersionString, "7.1");
    EXPECT_EQ(s.ProgramFolder, "/opt/v/");
    EXPECT_EQ(s.BatchFileName, "/tmp/run.sh");
    // The third line has no line end here and still counts.
    ASSERT_TRUE(read_settings(put("lf.ini", "7.2\n/p/\n/q.sh"), s, error)) << error;
    EXPECT_EQ(s.VersionString, "7.2");
    EXPECT_EQ(s.BatchFileName, "/q.sh");

    Settings kept = s;
    // The end of the second line does not open a third, so this file has two lines and is refused.
    EXPECT_FALSE(read_settings(put("short.ini", "1\r\n2\r\n"), s, error));
    EXPECT_NE(error.find("short.ini"), std::string::npos);
    EXPECT_EQ(s.VersionString, kept.VersionString);  // nothing taken from a short file
    EXPECT_FALSE(read_settings((dir / "none.ini").string(), s, error));

    ASSERT_TRUE(write_settings((dir / "out.ini").string(), {"v", "/f/", "/b.sh"}, error));
    // The settings file gets CR LF ends while the batch file gets bare LF, since sh would take a
    // carriage return as part of the last word on the line.
    EXPECT_EQ(bytes((dir / "out.ini").string()), "v\r\n/f/\r\n/b.sh\r\n");
    ASSERT_TRUE(write_batch((dir / "b.sh").string(), {"set +v", "echo x"}, error));
    EXPECT_EQ(bytes((dir / "b.sh").string()), "set +v\necho x\n");
    // Opening a file does not create the folders above it, so this write has to fail.
    EXPECT_FALSE(write_batch((dir / "no" / "such" / "b.sh").string(), {"x"}, error));
}

// The date and time change with the clock and the locale, so they are only checked for being
// filled.
TEST(Stamp, ComputerNameIsTheHostNameCutTo15) {
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const Stamp st = stamp_now();
    EXPECT_EQ(st.computer, std::string(host).substr(0, 15));
    EXPECT_FALSE(st.date.empty());
    EXPECT_FALSE(st.time.empty());
}

}  // namespace
