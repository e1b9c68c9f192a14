// The tests' scratch folder: made fresh, removed with its contents at scope end, handed on by a
// move, kept on request, left alone by a forked child that exits, and removed all the same when
// its own process ends through exit() or _exit() before the scope does.
#include "core/tests/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvid::testing_util {
namespace {

namespace fs = std::filesystem;

// A file and a sub-folder with a file of its own, so that removal must recurse.
void fill(const ScratchDir& dir) {
    std::ofstream(dir / "job.F10") << "dictionary";
    fs::create_directory(dir / "scr");
    std::ofstream(dir / "scr/job.F08") << "integrals";
}

TEST(ScratchDir, MadeInTmpAndRemovedWithItsContents) {
    std::string path;
    {
        const ScratchDir dir("korvid-scratchtest-");
        path = dir.path();
        EXPECT_EQ(fs::path(path).parent_path(), fs::path("/tmp"));
        EXPECT_EQ(fs::path(path).filename().string().substr(0, 19), "korvid-scratchtest-");
        EXPECT_EQ(fs::path(path).filename().string().size(), 25u);
        EXPECT_TRUE(fs::is_directory(path));
        fill(dir);
        EXPECT_EQ(dir / "scr/job.F08", path + "/scr/job.F08");
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(ScratchDir, MovedFolderLivesAsLongAsItsNewOwner) {
    std::optional<ScratchDir> owner;
    std::string path;
    {
        ScratchDir dir("korvid-scratchtest-");
        path = dir.path();
        fill(dir);
        owner.emplace(std::move(dir));
    }
    EXPECT_TRUE(fs::exists(owner->path() + "/scr/job.F08"));
    EXPECT_EQ(owner->path(), path);
    ScratchDir next("korvid-scratchtest-");
    const std::string next_path = next.path();
    *owner = std::move(next);  // the folder it held goes
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_directory(next_path));
    owner.reset();
    EXPECT_FALSE(fs::exists(next_path));
}

TEST(ScratchDir, KeepSwitchLeavesTheFolder) {
    std::string path;
    setenv("KORVID_KEEP_WORK", "1", 1);
    {
        const ScratchDir dir("korvid-scratchtest-");
        path = dir.path();
        fill(dir);
    }
    unsetenv("KORVID_KEEP_WORK");
    EXPECT_TRUE(fs::exists(path + "/scr/job.F08"));
    fs::remove_all(path);
}

TEST(ScratchDir, ForkedChildLeavesTheParentsFolder) {
    static std::optional<ScratchDir> suite;  // a static, as a suite's folder is
    suite.emplace("korvid-scratchtest-");
    fill(*suite);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        suite.reset();
        std::exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_TRUE(fs::exists(suite->path() + "/scr/job.F08"));
    const std::string path = suite->path();
    suite.reset();
    EXPECT_FALSE(fs::exists(path));
}

// A child that ends through exit() inside its test, as abrt does, before its folder's scope
// ends: the folder goes all the same.
TEST(ScratchDir, ExitBeforeScopeEndRemovesTheFolder) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        const auto* dir = new ScratchDir("korvid-scratchtest-");
        fill(*dir);
        const std::string path = dir->path() + "\n";
        if (write(fds[1], path.data(), path.size()) != ssize_t(path.size())) _exit(4);
        std::exit(911);
    }
    close(fds[1]);
    std::string path;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') path += c;
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 911 & 0xFF);
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(fs::exists(path));
}

// A death test's child started as a program of its own makes its own folder (the fixture's)
// and ends in _exit, as abrt does: its watcher removes the folder after it. The child names its
// folder in a note in the parent's.
class ScratchDirDeathTest : public ::testing::Test {
  protected:
    ScratchDir dir_{"korvid-scratchtest-"};
};

TEST_F(ScratchDirDeathTest, ChildOfItsOwnEndingInUnderscoreExitLeavesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!std::getenv("KORVID_SCRATCHTEST_NOTE")) setenv("KORVID_SCRATCHTEST_NOTE", (dir_ / "note").c_str(), 1);
    EXPECT_EXIT(
        {
            fill(dir_);
            std::ofstream(std::getenv("KORVID_SCRATCHTEST_NOTE")) << dir_.path();
            _exit(911 & 0xFF);
        },
        ::testing::ExitedWithCode(911 & 0xFF), "");
    unsetenv("KORVID_SCRATCHTEST_NOTE");
    std::string child;
    std::ifstream(dir_ / "note") >> child;
    ASSERT_FALSE(child.empty());
    EXPECT_NE(child, dir_.path());
    // The watcher runs on its own after the child's end: give it a moment.
    for (int k = 0; k < 200 && fs::exists(child); ++k) usleep(10000);
    EXPECT_FALSE(fs::exists(child));
    EXPECT_TRUE(fs::exists(dir_.path()));
}

TEST(ScratchDir, FolderThatCannotBeMadeIsAnError) {
    EXPECT_THROW(ScratchDir("no-such-folder/run-"), std::runtime_error);
}

}  // namespace
}  // namespace korvid::testing_util
