// Runs the layer test program through pxjkick on loopback and checks what the processes print
// and the status the launcher returns. Every run is bounded: pxjkick gets a time limit, and the
// whole process group is killed if even that is overrun.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace {

// An exit status keeps its low eight bits, so a process that exits with 911 is seen as 911 - 3 *
// 256 = 143. This is the number WEXITSTATUS yields in run.
constexpr int kFailedStatus = 911 % 256;  // what a shell sees of 911

// The default status of -1 equals neither 0 nor kFailedStatus, so a Result that was never filled
// in fails the tests' status checks.
struct Result {
    int status = -1;  // exit code, or 128 + signal
    std::string out;  // standard output and standard error together
};

// Seconds from the monotonic clock, which setting the wall clock does not move; a deadline built
// on it cannot jump.
double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Forks a child that leads its own process group and executes args[0] with both output streams on
// one pipe, then collects the text until end of file or the deadline. args must not be empty, and
// args[0] must be a path, since execv does not search PATH. Entries of env have the form
// NAME=value.
Result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        // Parent and child both make this call, so the group exists before either goes on,
        // whichever runs first. kill(-pid) below depends on it.
        setpgid(0, 0);
        // Both streams share one pipe, so their text arrives merged. The two original descriptors
        // are closed afterwards so that they do not hold the pipe open in the executed program.
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        // The launcher's 60 seconds end before the 90 seconds of this function, which leaves it
        // time to stop the run and report it by itself.
        setenv("PXJKICK_TIMEOUT", "60", 1);
        // Values inherited from the caller's shell would change the outcome: the direct start that
        // expects a missing run secret needs PXJ_SECRET unset. The removal comes before env is
        // applied, so a test can still set these names.
        unsetenv("PXJ_SECRET");
        unsetenv("PXJ_SCRATCH");
        unsetenv("PXJ_HOSTS");
        // putenv keeps the pointer it is given, hence a copy that is not freed; execv replaces the
        // whole image anyway. An entry such as "OMP_NUM_THREADS=" sets an empty value and does not
        // remove the variable.
        for (const auto& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> av;
        for (const auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the argument list by this null pointer.
        av.push_back(nullptr);
        execv(av[0], av.data());
        // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process, and 127 differs from both statuses the tests expect.
        _exit(127);
    }
    setpgid(pid, pid);
    // While the parent held a write end, read would not report end of file and the loop would last
    // until the deadline.
    close(pipefd[1]);
    Result r;
    const double deadline = now() + 90;
    char buf[4096];
    for (;;) {
        pollfd p{pipefd[0], POLLIN, 0};
        // Waking after 200 ms at the latest lets the deadline be checked even when the run prints
        // nothing.
        int rc = poll(&p, 1, 200);
        if (rc > 0) {
            // End of file comes when the last process holding the write end has closed it, not
            // when the launcher exits; output of processes that outlive the launcher is still
            // collected.
            ssize_t n = read(pipefd[0], buf, sizeof buf);
            if (n <= 0) break;
            r.out.append(buf, size_t(n));
        }
        if (now() > deadline) {
            // The negative id addresses the whole process group, so processes started by the
            // launcher that stayed in its group die with it.
            kill(-pid, SIGKILL);
            r.out += "\n[run killed by the test's own limit]\n";
            break;
        }
    }
    close(pipefd[0]);
    int st = 0;
    // This waits for the launcher alone, so Result::status is the launcher's and not that of a
    // rank.
    waitpid(pid, &st, 0);
    // The group outlives its reaped leader as long as it has members. When none are left, kill
    // fails and the result is ignored.
    kill(-pid, SIGKILL);  // nothing of the run survives the test
    // Death by SIGKILL, for example, becomes 128 + 9 = 137, as a shell reports it.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

const char* kInvalidArguments = " PXJ: Invalid command-line arguments!\n Are you using the pxjkick program??\n";

// A plain substring search: line ends count where the caller writes them. "DONE 1" would also be
// found in "DONE 10", which is why callers put "\n" behind numbers.
bool has(const std::string& out, const std::string& line) { return out.find(line) != std::string::npos; }

// Builds the launcher's command line in the order launcher, process count, program, mode, extra
// arguments. np counts compute processes; the run has twice as many, because of the data servers.
std::vector<std::string> kick(int np, const std::string& mode, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {PXJKICK_PATH, std::to_string(np), LAYER_PROG_PATH, mode};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// Processes whose command line still holds the marker.
int survivors(const std::string& marker) {
    int found = 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        // Numeric names under /proc are process ids; the other entries are skipped.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        // Any process of the machine may end while it is read (the read then fails with ESRCH):
        // whatever could be read counts, a failed read is a process that has gone.
        const int fd = open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY);
        if (fd < 0) continue;
        std::string cmd;
        char buf[4096];
        // Arguments in cmdline are separated by NUL bytes, so the text is appended by length. The
        // marker is found as long as it lies within one argument.
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) cmd.append(buf, size_t(n));
        close(fd);
        if (cmd.find(marker) != std::string::npos) ++found;
    }
    closedir(d);
    return found;
}

// The common verdict on a successful run of np compute processes: status 0, no FAIL anywhere, a
// DONE line from each rank, and a CPU report of the right length.
void expect_orderly(const Result& r, int np) {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(has(r.out, "FAIL")) << r.out;
    for (int k = 0; k < np; ++k) EXPECT_TRUE(has(r.out, "DONE " + std::to_string(k) + "\n")) << r.out;
    // The CPU report has one line per process, data servers last.
    EXPECT_TRUE(has(r.out, "\n CPU timing information for all processes\n ========================================"))
        << r.out;
    for (int k = 0; k < 2 * np; ++k) EXPECT_TRUE(has(r.out, "\n " + std::to_string(k) + ": ")) << r.out;
    EXPECT_FALSE(has(r.out, "\n " + std::to_string(2 * np) + ": ")) << r.out;
}

class LayerAtSize : public ::testing::TestWithParam<int> {};

TEST_P(LayerAtSize, CollectivesAndCounter) {
    const int np = GetParam();
    Result r = run(kick(np, "collectives"));
    expect_orderly(r, np);
    for (int k = 0; k < np; ++k) {
        // The ranks 0 to np - 1 add up to np * (np - 1) / 2, which is 6 for four processes. Each
        // rank must hold the sum, not just the root.
        EXPECT_TRUE(has(r.out, "RANKSUM " + std::to_string(k) + " " + std::to_string(np * (np - 1) / 2) + "\n"))
            << r.out;
        // The expected root is rank 2 where it exists and the last rank otherwise: 0 for one
        // process, 1 for two, 2 for three and four.
        EXPECT_TRUE(has(r.out, "BCAST " + std::to_string(k) + " root " + std::to_string(np > 2 ? 2 : np - 1)))
            << r.out;
    }
}

TEST_P(LayerAtSize, DistributedArrays) {
    const int np = GetParam();
    Result r = run(kick(np, "arrays"));
    expect_orderly(r, np);
    EXPECT_TRUE(has(r.out, " PXJ: Creating Array [0] - 5x10=50.\n")) << r.out;
    // At 8 bytes an element this array takes 72,000,000 bytes. A patch of this shape is cut into
    // nine pieces in the unit tests.
    EXPECT_TRUE(has(r.out, " PXJ: Creating Array [1] - 1000x9000=9000000.\n")) << r.out;
    EXPECT_TRUE(has(r.out, " bytes remain on the memory stack") == false) << r.out;
    EXPECT_TRUE(has(r.out, " used by master data server.\n")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Pxj, LayerAtSize, ::testing::Values(1, 2, 3, 4));

class CrossingPatches : public ::testing::TestWithParam<int> {};

TEST_P(CrossingPatches, EveryProcessMovesLargePatchesThroughEveryServerAtOnce) {
    const int np = GetParam();
    Result r = run(kick(np, "crossed"));
    expect_orderly(r, np);
    EXPECT_FALSE(has(r.out, " bytes remain on the memory stack")) << r.out;
}

// Crossing traffic needs a second compute process, so the sizes start at 2.
INSTANTIATE_TEST_SUITE_P(Pxj, CrossingPatches, ::testing::Values(2, 3, 4));

class CounterAhead : public ::testing::TestWithParam<int> {};

TEST_P(CounterAhead, NextNumberAskedWhileTheTaskTalksToTheServers) {
    const int np = GetParam();
    Result r = run(kick(np, "ahead"));
    // No text of this mode is compared here. The verdict rests on the absence of FAIL and on a
    // DONE line from each rank, so the program has to print FAIL for a wrong value.
    expect_orderly(r, np);
}

INSTANTIATE_TEST_SUITE_P(Pxj, CounterAhead, ::testing::Values(1, 2, 4));

class ReadList : public ::testing::TestWithParam<int> {};

TEST_P(ReadList, EveryPatchAsSingleReadsGiveIt) {
    const int np = GetParam();
    Result r = run(kick(np, "getlist"));
    expect_orderly(r, np);
}

INSTANTIATE_TEST_SUITE_P(Pxj, ReadList, ::testing::Values(1, 2, 3, 4));

class DeferredGets : public ::testing::TestWithParam<int> {};

// Besides the verdict of the ranks, this checks that nothing is reported as left on the memory
// stack once the run is over.
TEST_P(DeferredGets, DataReadLaterIsTheDataAtTheRequest) {
    const int np = GetParam();
    Result r = run(kick(np, "deferred"));
    expect_orderly(r, np);
    EXPECT_FALSE(has(r.out, " bytes remain on the memory stack")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Pxj, DeferredGets, ::testing::Values(1, 2, 3));

class SharedWindow : public ::testing::TestWithParam<int> {};

TEST_P(SharedWindow, EveryRoundReadsEachSlotAsItsOwnerWroteIt) {
    const int np = GetParam();
    Result r = run(kick(np, "window"));
    expect_orderly(r, np);
}

INSTANTIATE_TEST_SUITE_P(Pxj, SharedWindow, ::testing::Values(1, 2, 3, 4));

TEST(PxjRun, TenColumnsOnThreeRanksSplitFourThreeThree) {
    // The printed line holds the rank and its first and last column counted from 1. Rank 1 owns
    // columns 4 to 6 counted from 0, hence "1 5 7"; the end value equals the next owner's first
    // column counted from 0.
    Result r = run(kick(3, "arrays"));
    EXPECT_EQ(r.status, 0) << r.out;
    // First columns 0, 4, 7 and closing entry 10, printed 1-based.
    // Ranks print their own lines, so their order in the merged output is not fixed.
    for (const char* line : {"DISTRIB 0 1 4\n", "DISTRIB 1 5 7\n", "DISTRIB 2 8 10\n"})
        EXPECT_TRUE(has(r.out, line)) << r.out;
}

TEST(PxjRun, GroupsPrintTheirListAndSwitchScope) {
    Result r = run(kick(4, "groups"));
    expect_orderly(r, 4);
    EXPECT_TRUE(has(r.out, " list = { 0,1,0,1 }")) << r.out;
    // Ids: world 0, group 1, masters 2; masters of ranks 0 and 2 form group 0 of that split.
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(has(r.out, "GROUPS " + std::to_string(k) + " 0 1 2\n")) << r.out;
    // The fields are world rank, size of the new communicator, rank within it and group number.
    // Ranks 0 and 2 become 0 and 1 of group 0, and ranks 1 and 3 become 0 and 1 of group 1.
    EXPECT_TRUE(has(r.out, "MASTERS 0 2 0 0\n")) << r.out;
    EXPECT_TRUE(has(r.out, "MASTERS 2 2 1 0\n")) << r.out;
    EXPECT_TRUE(has(r.out, "MASTERS 1 2 0 1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "MASTERS 3 2 1 1\n")) << r.out;
    // Rank 0's view as one block, so the order of the fields is checked too. Data servers follow
    // the compute processes, which puts the server of rank k at k + 4: ranks 0 and 2 have servers
    // 4 and 6.
    EXPECT_TRUE(has(r.out, "\n---------------------\nPXJ Communicator Info\n---------------------\n id = 2\n np = 2\n"
                           " me = 0\n nn = 2\n my = 0\n np_local = 1\n me_local = 0\n ngroups  = 2\n mygroup  = 0\n"
                           " global_pid = {0,2,}\n global_nid = {0,2,}\n local_nid = {0,1,}\n global_dsid = {4,6,}\n"
                           " node_master = {0,2,}\n"))
        << r.out;
}

TEST(PxjRun, NodeLocalArraysAndTheirCleanup) {
    Result r = run(kick(1, "smp"));
    expect_orderly(r, 1);
    // Ids are never reused; what is left is freed newest first at the end.
    EXPECT_TRUE(has(r.out, "SMP 1 2 3\n")) << r.out;
    // Both lines stand in one search string, so array 3 must be reported directly before array 2.
    // Two separate searches would accept either order.
    EXPECT_TRUE(has(r.out, " PXJ Process 0: Cleaning up leftover SMP Array 3.\n PXJ Process 0: Cleaning up leftover SMP Array 2.\n"))
        << r.out;
}

TEST(PxjRun, KorvidWithoutTheLauncherStops) {
    const std::string korvid = KORVID_PATH;
    // The path is defined even in a build without the program, so the file itself decides whether
    // the test is skipped.
    if (access(korvid.c_str(), X_OK) != 0) GTEST_SKIP() << "korvid is not part of this build";
    Result r = run({korvid});
    EXPECT_EQ(r.status, kFailedStatus) << r.out;
    EXPECT_TRUE(has(r.out, kInvalidArguments)) << r.out;
}

TEST(PxjRun, TimerReportCoversComputeProcesses) {
    Result r = run(kick(2, "timer"));
    expect_orderly(r, 2);
    EXPECT_TRUE(has(r.out, "\n CPU timing information for all compute processes\n")) << r.out;
    // Four spaces before the rank tell these lines from those of the closing report in
    // expect_orderly, which have one.
    EXPECT_TRUE(has(r.out, "\n    0: ")) << r.out;
    EXPECT_TRUE(has(r.out, "\n    1: ")) << r.out;
    EXPECT_TRUE(has(r.out, "\n Wall: ")) << r.out;
}

// One way to make a run fail: each entry of lines must appear, and of each list in one_of at least
// one entry.
struct FailCase {
    const char* mode;
    int np;
    std::vector<const char*> lines;
    std::vector<std::vector<const char*>> one_of = {};  // processes racing to fail: one line suffices
};

// GoogleTest finds this overload by the type of its argument and uses it to name the case in its
// messages.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.mode << " at " << c.np; }

class LayerFailure : public ::testing::TestWithParam<FailCase> {};

// A failure in one process must bring down the run with status 143, without a rank reaching its
// end.
TEST_P(LayerFailure, StopsTheRunWithItsMessage) {
    const FailCase& c = GetParam();
    Result r = run(kick(c.np, c.mode));
    EXPECT_EQ(r.status, kFailedStatus) << r.out;
    for (const char* line : c.lines) EXPECT_TRUE(has(r.out, line)) << "missing: " << line << "\n" << r.out;
    for (const auto& any : c.one_of) {
        bool found = false;
        for (const char* line : any) found |= has(r.out, line);
        // front() needs a non-empty list, so a case must not put an empty list into one_of.
        EXPECT_TRUE(found) << "missing all of: " << any.front() << " ...\n" << r.out;
    }
    EXPECT_FALSE(has(r.out, "DONE")) << r.out;
    // Without this check a hung run ended by the launcher's timer could pass for one stopped by
    // its error.
    EXPECT_FALSE(has(r.out, "time limit")) << r.out;
}

// In "overflow", two servers lack 2 * 262808 = 525616 bytes, which is 65702 words of 8 bytes and
// is reported as 1 MWord. In "too-many", ids start at 0, so array [15] is the sixteenth and the
// next one exceeds the limit. In "bad-patch", rows 0:3 reach a fourth row of an array with rows 0
// to 2. In "bad-request", process 2 is the data server of rank 0, as two compute processes come
// before it.
INSTANTIATE_TEST_SUITE_P(
    Pxj, LayerFailure,
    ::testing::Values(
        // (3001 + 3011) / 2 = 3006.
        FailCase{"tags", 2, {},
                 {{" ERROR PXJ_Sync: tag 3001 mismatched on rank 0 (3006).\n",
                   " ERROR PXJ_Sync: tag 3011 mismatched on rank 1 (3006).\n"}}},
        FailCase{"too-many", 2,
                 {" PXJ: Creating Array [15] - 1x2=2.\n",
                  " PXJ Error:  The maximum number of distributed arrays [16] has been reached.\n",
                  " Information:  The maximum number of distributed arrays is a PXJ compile-time option.\n"}},
        // The stack is short by 262808 bytes per server, 0.07 MWords in all: rounded up.
        FailCase{"overflow", 2,
                 {" unable to create PXJ array number 0.\n", " PXJ array 0 will require 3 MWords more.\n",
                  " Therefore, increase MEMPXJ by at least 1 MWords.\n"}},
        FailCase{"out-of-order", 2,
                 {"\n PXJ Warning: Destroying arrays out of sequence!\n",
                  " PXJ_DESTROY was called to delete array 0,\n", " but PXJ arrays from 0 to 1 now exist.\n",
                  " Arrays greater than 0 may become corrupt.\n"}},
        FailCase{"bad-patch", 2, {" PXJ Process 0: Patch 0:3,0:2 lies outside PXJ array 0 (3x3).\n"}},
        FailCase{"bad-request", 2,
                 {" PXJ Process 2: Refused a request from PXJ Process 0 (code 3, array 0): rows outside the patch held.\n",
                  " PXJ Process 0: Detected a problem on another PXJ process.\n"}},
        FailCase{"bad-type", 1, {" PXJ Process 0: Unknown type passed in PXJ_BCast\n"}},
        FailCase{"fatal", 3, {" A fatal error occurred on PXJ Process 2.\n"}},
        FailCase{"window-stop", 3,
                 {" A fatal error occurred on PXJ Process 2.\n",
                  " PXJ Process 0: Detected a problem on another PXJ process.\n",
                  " PXJ Process 1: Detected a problem on another PXJ process.\n"}},
        // World rank 2 is rank 0 of the second group.
        FailCase{"gdlb-in-group", 4,
                 {" PXJ Error: group dlb counter must be reset in PXJ_WORLD scope.\n",
                  " A fatal error occurred on PXJ Process 0 (2).\n"}}),
    [](const ::testing::TestParamInfo<FailCase>& i) {
        // Test names may not contain a dash, so "too-many" becomes "too_many". Names must also be
        // unique, so a mode can stand in the list once.
        std::string n = i.param.mode;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

TEST(PxjRun, KilledProcessEndsTheWholeRun) {
    std::mt19937_64 rng(std::random_device{}());
    // A random number keeps processes of another run of this test on the same machine out of the
    // count.
    const std::string marker = "run-" + std::to_string(rng());
    Result r = run(kick(4, "kill", {marker}));
    EXPECT_EQ(r.status, kFailedStatus) << r.out;
    // The launcher noticed the death itself, not through its time limit.
    EXPECT_TRUE(has(r.out, "pxjkick: a process was killed by signal 9 (process 2)") ||
                has(r.out, "pxjkick: a process lost its connection (process 2)"))
        << r.out;
    EXPECT_FALSE(has(r.out, "time limit")) << r.out;
    // The search goes by command line and not by process group, so a process that had left the
    // group would still be counted.
    EXPECT_EQ(survivors(marker), 0);
}

TEST(PxjRun, ForeignConnectionIsRefusedAndTheRunGoesOn) {
    Result r = run(kick(2, "foreign"));
    expect_orderly(r, 2);
    EXPECT_TRUE(has(r.out, "pxjkick: refused a connection without the run secret.\n")) << r.out;
}

TEST(PxjRun, ScratchDirectory) {
    // mkdtemp writes the final name over the X characters, so these must be writable arrays and
    // not pointers to literals.
    char a[] = "/tmp/pxj-scr-a-XXXXXX", b[] = "/tmp/pxj-scr-b-XXXXXX";
    ASSERT_NE(mkdtemp(a), nullptr);
    ASSERT_NE(mkdtemp(b), nullptr);
    // The first -scr wins over a second one and over PXJ_SCRATCH.
    Result r = run(kick(2, "cwd", {"-scr", a, "-scr", b}), {std::string("PXJ_SCRATCH=") + b});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, std::string("CWD 0 ") + a + "\n")) << r.out;
    EXPECT_TRUE(has(r.out, std::string("CWD 1 ") + a + "\n")) << r.out;
    // With no -scr on the command line, the environment variable decides.
    r = run(kick(1, "cwd"), {std::string("PXJ_SCRATCH=") + b});
    EXPECT_TRUE(has(r.out, std::string("CWD 0 ") + b + "\n")) << r.out;
    // rmdir removes a directory only while it is empty.
    rmdir(a);
    rmdir(b);
}

// The processes of one host share its cores as BLAS threads; a thread count the user gave the
// library reaches every process unchanged.
TEST(PxjRun, OneBlasThreadPerProcessUnlessTheUserChose) {
    const int share = 1;
    // Empty values hide whatever the caller's environment holds. The first run shows that an empty
    // value does not count as a choice: each rank still gets the launcher's own count.
    const std::vector<std::string> none = {"OPENBLAS_NUM_THREADS=", "GOTO_NUM_THREADS=", "OMP_NUM_THREADS="};
    Result r = run(kick(2, "blas-env"), none);
    EXPECT_EQ(r.status, 0) << r.out;
    for (int k = 0; k < 2; ++k)
        EXPECT_TRUE(has(r.out, "BLAS " + std::to_string(k) + " " + std::to_string(share) + "\n")) << r.out;
    std::vector<std::string> own = none;
    own[0] = "OPENBLAS_NUM_THREADS=3";
    r = run(kick(2, "blas-env"), own);
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(has(r.out, "BLAS " + std::to_string(k) + " 3\n")) << r.out;
    own[0] = "OPENBLAS_NUM_THREADS=";
    // The choice now stands in another variable. The ranks print an empty value, so the launcher
    // must not fill in a count once any of these variables holds one.
    own[2] = "OMP_NUM_THREADS=2";
    r = run(kick(2, "blas-env"), own);
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(has(r.out, "BLAS " + std::to_string(k) + " \n")) << r.out;
}

// args follow the program's path on the command line, and each of lines must appear in the output.
struct DirectCase {
    std::vector<std::string> args;
    std::vector<const char*> lines;
};

void PrintTo(const DirectCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << a << ' ';
}

class DirectStart : public ::testing::TestWithParam<DirectCase> {};

// Started without the launcher: the argument block is checked before any connection.
TEST_P(DirectStart, RefusesBadArgumentBlocks) {
    // The program is executed directly, so the -pxj block that follows is written by hand.
    std::vector<std::string> a = {LAYER_PROG_PATH};
    a.insert(a.end(), GetParam().args.begin(), GetParam().args.end());
    Result r = run(a);
    EXPECT_EQ(r.status, kFailedStatus) << r.out;
    for (const char* line : GetParam().lines) EXPECT_TRUE(has(r.out, line)) << "missing: " << line << "\n" << r.out;
}


// The first three cases lack a usable block: no arguments, no -pxj, and nothing behind -pxj. The
// others carry a full block and differ in the node argument. No listener is needed at the given
// port, because the run must stop before it connects. The last block passes the argument checks
// and fails at the missing secret, which works because run removes PXJ_SECRET from the
// environment.
INSTANTIATE_TEST_SUITE_P(
    Pxj, DirectStart,
    ::testing::Values(
        DirectCase{{}, {kInvalidArguments}}, DirectCase{{"cwd"}, {kInvalidArguments}}, DirectCase{{"cwd", "-pxj"}, {kInvalidArguments}},
        DirectCase{{"cwd", "-pxj", "127.0.0.1", "5000", "0", "0", "1", "1", "localhost:cpus=0"},
                   {" Parse Error: Invalid value for cpus=0 in node argument 0.\n",
                    " PXJ Process 0: Error while parsing node arguments.\n"}},
        DirectCase{{"cwd", "-pxj", "127.0.0.1", "5000", "0", "0", "1", "1", "localhost:cpus"},
                   {" Parse error: Unable to read the number of cpus for node argument 0.\n"}},
        DirectCase{{"cwd", "-pxj", "127.0.0.1", "5000", "0", "0", "1", "1", "localhost:colour=red"},
                   {" ERROR: unrecognized option found after hostname, :colour,\n",
                    " but the only valid options are :cpus and :netext.\n"}},
        DirectCase{{"cwd", "-pxj", "127.0.0.1", "5000", "0", "0", "1", "1", "localhost:cpus=2"},
                   {"Error: detected :cpus in the pxj argument list, however, PXJ was not compiled using -DUSE_SYSV.  "
                    "The program is\nconfused.  Either recompile PXJ using shared-memory or generate a proper "
                    "argument list.\n"}},
        DirectCase{{"cwd", "-pxj", "127.0.0.1", "5000", "0", "0", "1", "1", "localhost"},
                   {" PXJ Process 0: No run secret in the environment; processes must be started by pxjkick.\n"}}));

}  // namespace
