// The package's run-time services (control keywords, file versions, extensions and base names,
// free units, command-line arguments) and the text scanners and sorts of the keyword readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

using namespace korvid;

namespace {

// A fresh directory to work in for the length of one test.
struct InTempDir {
    // The directory to go back to, and the temporary one that the destructor deletes.
    std::string old, dir;
    // mkdtemp writes the chosen name over the XXXXXX, so the template is a local writable array,
    // not a pointer to a literal. After chdir, plain names such as "water.xyz" resolve inside the
    // new directory.
    InTempDir() {
        char buf[4096];
        old = getcwd(buf, sizeof buf);
        char tmpl[] = "/tmp/mm_services_XXXXXX";
        dir = mkdtemp(tmpl);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    // Goes back before deleting, so the process is not left standing in a directory that no longer
    // exists.
    ~InTempDir() {
        EXPECT_EQ(chdir(old.c_str()), 0);
        EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    }
};
// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call looks for the file. An existing file is overwritten.
void touch(const std::string& name, const std::string& text = "x\n") { std::ofstream(name) << text; }
// Names come back padded with blanks to their fixed length; trimtext gives the length without that
// padding.
std::string trim(const std::string& s) { return s.substr(0, size_t(trimtext(s))); }

}  // namespace

// The rows fix these rules: DEBUG turns on verbose as well, case does not matter, the later of
// SAVECYCLE and OVERWRITE wins, and a keyword must match as a whole word, so VERBOSEX and DEBUG-ME
// do nothing.
TEST(MmServices, ControlKeywords) {
    const struct {
        std::vector<std::string> lines;
        bool verbose, debug, versions, savecycle;
    } cases[] = {
        {{}, false, false, true, false},
        {{"DEBUG"}, true, true, true, false},
        {{"verbose"}, true, false, true, false},
        {{"SAVECYCLE", "OVERWRITE"}, false, false, true, false},
        {{"OVERWRITE", "SAVECYCLE"}, false, false, true, true},
        {{"NOVERSION"}, false, false, false, false},
        {{"VERBOSEX", "DEBUG-ME"}, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "none" : c.lines[0]);
        // set_keys adds to the lines already held, so each row starts from an empty set.
        KEYS = Keys{};
        // abort and archive start at the opposite of the expected result, so the checks pass only
        // if control itself sets them.
        INFORM.abort = true;
        OUTPUTT.archive = !c.versions;
        set_keys(c.lines);
        control();
        EXPECT_EQ(INFORM.verbose, c.verbose);
        EXPECT_EQ(INFORM.debug, c.debug);
        EXPECT_FALSE(INFORM.abort);
        EXPECT_EQ(OUTPUTT.archive, c.versions);
        EXPECT_EQ(OUTPUTT.savecycle, c.savecycle);
    }
}

TEST(MmServices, VersionedNames) {
    InTempDir here;
    OUTPUTT.archive = true;
    // version works in place: it may replace the name in f and it lowercases the status in s. The
    // 60-character length must survive the call.
    auto ask = [](const std::string& name, const char* status) {
        std::string f = fitted(name, 60), s = status;
        version(f, s);
        EXPECT_EQ(s, lowcase(status));
        EXPECT_EQ(f.size(), 60u);
        return trim(f);
    };
    EXPECT_EQ(ask("water.xyz", "new"), "water.xyz");  // no file: both leave the name
    EXPECT_EQ(ask("water.xyz", "OLD"), "water.xyz");
    touch("water.xyz");
    // The plain file counts as version 1, so the first new name after it is _2.
    EXPECT_EQ(ask("water.xyz", "new"), "water.xyz_2");
    EXPECT_EQ(ask("water.xyz", "old"), "water.xyz");
    touch("water.xyz_2");
    EXPECT_EQ(ask("water.xyz", "New"), "water.xyz_3");
    EXPECT_EQ(ask("water.xyz", "old"), "water.xyz_2");
    // The append status keeps the plain name even though _2 exists.
    EXPECT_EQ(ask("water.xyz", "append"), "water.xyz");
    // Going past 9 shows that versions are ordered by number: as text _10 would sort before _9,
    // yet old must give _10 and new _11.
    for (int v = 3; v <= 10; ++v) touch("water.xyz_" + std::to_string(v));
    EXPECT_EQ(ask("water.xyz", "new"), "water.xyz_11");
    EXPECT_EQ(ask("water.xyz", "old"), "water.xyz_10");
    // Versions off: old is the plain name; new takes the next command-line argument whose file
    // does not exist, else the name typed in answer to the prompt.
    OUTPUTT.archive = false;
    EXPECT_EQ(ask("water.xyz", "old"), "water.xyz");
    command_from({"tool", "fresh.xyz"});
    EXPECT_EQ(ask("water.xyz", "new"), "fresh.xyz");
    // The first answer names a file that exists and the second is blank, so both are refused; the
    // third is accepted, which makes the three prompts counted below.
    touch("answers", "water.xyz_2\n\nanswer.xyz\n");
    ASSERT_NE(std::freopen("answers", "r", stdin), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ask("water.xyz", "new"), "answer.xyz");  // the argument is used up
    const std::string out = testing::internal::GetCapturedStdout();
    size_t prompts = 0;
    for (size_t p = out.find("Enter File Name for Coordinate Output :  "); p != std::string::npos;
         p = out.find("Enter File Name for Coordinate Output :  ", p + 1))
        ++prompts;
    EXPECT_EQ(prompts, 3u);
    // OUTPUTT is shared by the tests in this process, so versions are turned back on.
    OUTPUTT.archive = true;
}

// With versions off, an existing file and no answer left on the input, the prompt stops the run.
TEST(MmServicesDeath, VersionPromptAtTheEndOfInput) {
    InTempDir here;
    touch("water.xyz");
    touch("empty", "");
    // The block runs in a child process. EXPECT_EXIT matches its pattern against standard error,
    // so dup2 sends standard output there too. Exit code 3 is reached only if version returns, and
    // then the test fails. Changes to OUTPUTT and stdin stay in the child.
    EXPECT_EXIT(
        {
            ASSERT_NE(std::freopen("empty", "r", stdin), nullptr);
            dup2(2, 1);
            OUTPUTT.archive = false;
            command_from({"tool"});
            std::string f = fitted("water.xyz", 60);
            std::string s = "new";
            version(f, s);
            std::exit(3);
        },
        testing::ExitedWithCode(143), "No File Name Given for Coordinate Output.*FELDOR is Unable to Continue");
}

// Versions on and every name up to _9999 taken: a new file stops the run rather than reuse one;
// the old version is the last of them.
TEST(MmServicesDeath, VersionsExhausted) {
    InTempDir here;
    touch("water.xyz");
    // The files are empty because only their existence matters here.
    for (int v = 2; v <= 9999; ++v) touch("water.xyz_" + std::to_string(v), "");
    OUTPUTT.archive = true;
    std::string f = fitted("water.xyz", 60), s = "old";
    version(f, s);
    EXPECT_EQ(trim(f), "water.xyz_9999");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            std::string g = fitted("water.xyz", 60);
            std::string t = "new";
            version(g, t);
            std::exit(3);
        },
        testing::ExitedWithCode(143), "Every Version of water.xyz up to _9999 Exists.*FELDOR is Unable to Continue");
}

TEST(MmServices, DefaultExtensions) {
    InTempDir here;
    // A dot in the directory part is not an extension: "dir.old/water" still gains ".xyz", while
    // "a.b/c.d" stays as it is.
    const struct {
        const char* name;
        const char* result;
    } cases[] = {
        {"water", "water.xyz"},     {"dir.old/water", "dir.old/water.xyz"},
        {"water.key", "water.key"}, {"a.b/c.d", "a.b/c.d"},
        {"made", "made"},  // a file of that name exists
    };
    touch("made");
    for (const auto& c : cases) {
        std::string f = fitted(c.name, 60);
        suffix(f, "xyz");
        EXPECT_EQ(trim(f), c.result) << c.name;
        EXPECT_EQ(f.size(), 60u);
    }
    std::string short_name = "abcdefgh";  // cut to its declared length
    suffix(short_name, "xyz");
    EXPECT_EQ(short_name, "abcdefgh");
    // Eight characters leave room here: "ab" and ".prm" take six, and two blanks keep the length.
    std::string room = "ab      ";
    suffix(room, "prm");
    EXPECT_EQ(room, "ab.prm  ");
}

TEST(MmServices, BaseNames) {
    InTempDir here;
    // leng stops before the last extension and ldir counts the leading part. In
    // "../runs/water.xyz" the part "../runs/" is 8 characters and "water" adds 5, giving 13. In
    // "dir.x/water" the dot belongs to the directory, so leng is the full 11.
    const struct {
        const char* name;
        int leng, ldir;
    } cases[] = {{"../runs/water.xyz", 13, 8}, {"a.b.c", 3, 2}, {"water", 5, 0}, {"dir.x/water", 11, 6}};
    for (const auto& c : cases) {
        basefile(c.name);
        EXPECT_EQ(FILES.leng, c.leng) << c.name;
        EXPECT_EQ(FILES.ldir, c.ldir) << c.name;
        EXPECT_EQ(trim(FILES.filename), c.name);
    }
    // The keyword lines of the base name's key file, and control applied to them.
    touch("model.key", "DEBUG\nPARAMETERS model\n");
    // The key file must exist before this call, which reads its two lines into KEYS and applies
    // them.
    basefile("model.xyz");
    EXPECT_EQ(KEYS.nkey, 2);
    EXPECT_TRUE(INFORM.debug);
}

TEST(MmServices, FreeUnits) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    IOUNIT = Iounit{};
    std::vector<int> bound;
    // Fills units 1 to 4 and remembers which ones were bound here, so that only those are released
    // at the end.
    for (int u = 1; u <= 4; ++u)
        if (unit_stream(u) == nullptr) set_unit_stream(u, f), bound.push_back(u);
    EXPECT_EQ(freeunit(), 7);  // input 5 and output 6 are skipped
    IOUNIT.input = 7;
    // With input moved to 7, unit 5 is no longer reserved. If no stream is bound to it the answer
    // is 5; if one is, 6 is output and 7 is input, so the answer is 5 + 3 = 8.
    EXPECT_EQ(freeunit(), 5 + 3 * (unit_stream(5) != nullptr));
    IOUNIT = Iounit{};
    // Unbinds before fclose, so the unit table never points to a closed stream.
    for (int u : bound) set_unit_stream(u, nullptr);
    std::fclose(f);
}

TEST(MmServicesDeath, NoFreeUnit) {
    // Unit 6 can stay unbound because freeunit skips the output unit anyway. The full table exists
    // only in the child process.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            std::FILE* f = std::tmpfile();
            for (int u = 1; u <= 99; ++u)
                if (u != 6) set_unit_stream(u, f);
            freeunit();
            std::exit(3);
        },
        testing::ExitedWithCode(143), "FREEUNIT  --  No Available.*FELDOR is Unable to Continue");
}

TEST(MmServices, CommandLineArguments) {
    // narg leaves out the program name, hence 4. "-k" and the value after it are marked as not
    // listed, so nextarg goes from "water" straight to "run".
    command_from({"tool", "water", "-k", "keys", "run"});
    EXPECT_EQ(ARGUE.narg, 4);
    EXPECT_FALSE(ARGUE.listarg[2]);
    EXPECT_FALSE(ARGUE.listarg[3]);
    // Filled with x so that the final check proves nextarg blanks the whole string when no
    // argument is left.
    std::string s(60, 'x');
    bool exist = false;
    nextarg(s, exist);
    EXPECT_TRUE(exist);
    EXPECT_EQ(trim(s), "water");
    nextarg(s, exist);
    EXPECT_EQ(trim(s), "run");
    nextarg(s, exist);
    EXPECT_FALSE(exist);
    EXPECT_EQ(s, std::string(60, ' '));
    // the last argument is never taken for an option; "-5" is no option
    command_from({"tool", "-5", "in", "-k"});
    std::vector<std::string> got;
    for (nextarg(s, exist); exist; nextarg(s, exist)) got.push_back(trim(s));
    EXPECT_EQ(got, (std::vector<std::string>{"-5", "in", "-k"}));
    // this process's own command line: argument 0 is the program
    command();
    EXPECT_NE(trim(ARGUE.arg[0]).find("mm_services_test"), std::string::npos);
    EXPECT_FALSE(ARGUE.listarg[0]);
}

TEST(MmServices, ClosingMessageAndTimes) {
    for (bool debug : {false, true}) {
        INFORM.debug = debug;
        testing::internal::CaptureStdout();
        finalt();
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find(" FELDOR is Exiting following Normal Termination of the Program") != std::string::npos,
                  debug);
    }
    INFORM.debug = false;
    setime();
    // volatile keeps the compiler from dropping the loop, which has to use up real processor time.
    volatile double x = 0;
    double spent = 0;
    for (long k = 0; spent < 0.05; ++k) {
        x = x + std::sqrt(double(k));
        // The clock is read only once in 100000 passes, so the time goes into the arithmetic.
        if (k % 100000 == 0) getime(spent);
    }
    EXPECT_GE(spent, 0.05);
    EXPECT_LT(spent, 5.0);
    int y, mo, d, h, mi, s;
    calendar(y, mo, d, h, mi, s);
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, while calendar gives the full year and months
    // from 1.
    EXPECT_EQ(y, tm.tm_year + 1900);
    EXPECT_EQ(mo, tm.tm_mon + 1);
    EXPECT_GE(s, 0);
    EXPECT_LE(s, 60);
}

TEST(MmText, NumbersAndNumerals) {
    INFORM.debug = false;
    // Leading blanks and zeros are accepted. Any other non-digit, a minus sign included, gives 0,
    // and so does "12345678901", which does not fit an int.
    const struct {
        const char* text;
        int value;
    } numbers[] = {{"  123", 123}, {"1x", 0}, {"-4", 0}, {"12345678901", 0}, {"0042", 42}, {"", 0}};
    for (const auto& c : numbers) EXPECT_EQ(number(c.text), c.value) << c.text;
    // Size 0 right-justifies with blanks and returns the digit count; size 5 gives five
    // zero-filled digits from the left. A size too small for the value grows, as 2 does to 6 for
    // 123456. A value wider than the string keeps its last six digits, and the sign is dropped
    // from both text and value.
    const struct {
        int value, size;
        const char* text;
        int size_after;
    } numerals[] = {{42, 0, "    42", 2}, {42, 5, "00042 ", 5},     {-7, 0, "     7", 1},
                    {0, 0, "     0", 1},  {123456, 2, "123456", 6}, {1234567, 0, "234567", 6}};
    for (const auto& c : numerals) {
        int v = c.value, size = c.size;
        std::string t(6, '?');
        numeral(v, t, size);
        EXPECT_EQ(t, c.text) << c.value;
        EXPECT_EQ(size, c.size_after) << c.value;
        EXPECT_EQ(v, std::abs(c.value));
    }
    EXPECT_EQ(lowcase("AbC-9z"), "abc-9z");
}

TEST(MmText, Sorts) {
    int32_t a[] = {5, 3, 8, 1};
    // Orders by remainder modulo 4, then by value: 8 gives 0, 1 and 5 give 1, 3 gives 3.
    sort5(4, a, 4);
    EXPECT_EQ(std::vector<int32_t>(a, a + 4), (std::vector<int32_t>{8, 1, 5, 3}));
    int32_t b[] = {4, -9, 2, 7, -1, 0, 3};
    sort(7, b);
    EXPECT_EQ(std::vector<int32_t>(b, b + 7), (std::vector<int32_t>{-9, -1, 0, 2, 3, 4, 7}));
    int32_t c[] = {4, -9, 2, 7, -1, 0, -3};
    // Orders by absolute value and keeps the signs, so -9 comes last.
    sort4(7, c);
    EXPECT_EQ(std::vector<int32_t>(c, c + 7), (std::vector<int32_t>{0, -1, 2, -3, 4, 7, -9}));
    double d[] = {0.5, -2.0, 3.25, 1.0, 0.0};
    int32_t key[5];
    // key receives the original positions counted from 1: -2.0 was second, so key starts with 2.
    sort2(5, d, key);
    EXPECT_EQ(std::vector<double>(d, d + 5), (std::vector<double>{-2.0, 0.0, 0.5, 1.0, 3.25}));
    EXPECT_EQ(std::vector<int32_t>(key, key + 5), (std::vector<int32_t>{2, 5, 1, 4, 3}));
    int32_t e[] = {30, 10, 20};
    sort3(3, e, key);
    EXPECT_EQ(std::vector<int32_t>(key, key + 3), (std::vector<int32_t>{2, 3, 1}));
    std::string t[] = {"HC ", "CT", "C", "OH ", "CA"};
    sort7(5, t, key);
    EXPECT_EQ(std::vector<std::string>(t, t + 5), (std::vector<std::string>{"C", "CA", "CT", "HC ", "OH "}));
    EXPECT_EQ(std::vector<int32_t>(key, key + 5), (std::vector<int32_t>{3, 5, 2, 1, 4}));
    std::string u[] = {"b", "a ", "a"};
    sort6(3, u);  // "a " and "a" are equal under the blank-padded order
    EXPECT_EQ(u[2], "b");
    EXPECT_EQ(trim(u[0]), "a");
    EXPECT_EQ(trim(u[1]), "a");
    // equal items: keys follow the heapsort (not a stable order)
    double f[] = {1.0, 1.0, 1.0};
    sort2(3, f, key);
    EXPECT_EQ(std::vector<int32_t>(key, key + 3), (std::vector<int32_t>{2, 3, 1}));
}

// The defaults print the banner once: framed lines between two pairs of 78-character rules.
TEST(MmServices, DefaultsPrintTheBanner) {
    testing::internal::CaptureStdout();
    initial();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const std::string rule = " " + std::string(78, '#');
    // ASSERT rather than EXPECT, because the lines indexed next must exist.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines.front(), "");
    EXPECT_EQ(lines[1], rule);
    EXPECT_EQ(lines[2], rule);
    int framed = 0, rules = 0;
    for (const auto& l : lines) {
        if (l == rule) ++rules;
        // A rule also begins with " ##", so it has to be excluded before counting framed lines.
        if (l != rule && l.rfind(" ##", 0) == 0) {
            ++framed;
            EXPECT_EQ(l.size(), 79u) << l;
            EXPECT_EQ(l.substr(77), "##") << l;
        }
    }
    EXPECT_EQ(rules, 4);
    EXPECT_EQ(framed, 8);
    EXPECT_NE(out.find("FELDOR"), std::string::npos);
    EXPECT_NE(out.find("\n --- "), std::string::npos);
    EXPECT_EQ(ATOMST.n, 0);
    EXPECT_EQ(IOUNIT.iout, 6);
}

// At most 4999 keyword lines are kept; the 5000th stops the run (blank lines are not counted).
TEST(MmServicesDeath, KeywordLineLimit) {
    KEYS = Keys{};
    std::vector<std::string> lines(4999, "VERBOSE");
    // 5000 lines go in, but the blank one is not kept, so the table is exactly full and the single
    // DEBUG added in the child overflows it.
    lines.insert(lines.begin(), "   ");
    set_keys(lines);
    EXPECT_EQ(KEYS.nkey, 4999);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            set_keys({"DEBUG"});
            std::exit(3);
        },
        testing::ExitedWithCode(143), "GETKEY  --  Keyfile Too Large; Increase MAXKEY.*FELDOR is Unable to Continue");
    // The parent still holds 4999 lines, which would carry over into any later test that adds
    // keywords.
    KEYS = Keys{};
}
