// In-process checks of the layer's rules that need no running mesh: how patches are cut into
// owners and pieces, the even column split, node arguments, time sums and mesh introductions;
// and what the tests accept as a clean run of a launched test program.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <cstring>
#include <ostream>

#include "pxj/layer.h"
#include "pxj/testing/clean_run.h"

namespace {
using namespace korvid::pxjl;

// A patch shape and the pieces expected for it, in order. Both sides of a transfer cut the patch
// by themselves, so the order matters as much as the sizes.
struct PieceCase {
    int64_t rows, cols;
    std::vector<Piece> expect;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.rows << "x" << c.cols; }

class Pieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(Pieces, CutLikeBothSidesExpect) {
    // The size is asserted before the loop, because the loop indexes both vectors with the same k.
    const PieceCase& c = GetParam();
    std::vector<Piece> got = patch_pieces(c.rows, c.cols);
    ASSERT_EQ(got.size(), c.expect.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].row0, c.expect[k].row0) << k;
        EXPECT_EQ(got[k].nrows, c.expect[k].nrows) << k;
        EXPECT_EQ(got[k].col0, c.expect[k].col0) << k;
        EXPECT_EQ(got[k].ncols, c.expect[k].ncols) << k;
    }
}

// Expected pieces for a patch cut into count blocks of whole columns, all of the same width. A
// Piece lists first row, row count, first column, column count.
std::vector<Piece> column_blocks(int64_t rows, int64_t width, int64_t count) {
    std::vector<Piece> v;
    for (int64_t p = 0; p < count; ++p) v.push_back({0, rows, p * width, width});
    return v;
}

// Elements take 8 bytes. A column of 500,000 rows is 4,000,000 bytes, so two columns fit in a
// piece and five columns need three pieces: 2, 2 and 1. A column of 1,500,000 rows is 12,000,000
// bytes and exceeds the room alone, so it is halved, and both halves of a column come before the
// next column. With 1,000,001 rows the first half takes the odd row.
INSTANTIATE_TEST_SUITE_P(
    Pxj, Pieces,
    ::testing::Values(
        // Exactly 8,000,000 bytes travels whole; 8,000,008 bytes is cut in two.
        PieceCase{1000, 1000, {{0, 1000, 0, 1000}}},
        PieceCase{1000001, 1, {{0, 500001, 0, 1}, {500001, 500000, 0, 1}}},
        PieceCase{1000, 9000, column_blocks(1000, 1000, 9)},
        PieceCase{1200000, 1, {{0, 600000, 0, 1}, {600000, 600000, 0, 1}}},
        // Three pieces are needed for 5 columns of 500,000; the first ones take the remainder.
        PieceCase{500000, 5, {{0, 500000, 0, 2}, {0, 500000, 2, 2}, {0, 500000, 4, 1}}},
        // Long columns are each cut in turn.
        PieceCase{1500000, 2, {{0, 750000, 0, 1}, {750000, 750000, 0, 1}, {0, 750000, 1, 1}, {750000, 750000, 1, 1}}}));

TEST(PxjPieces, EveryElementTravelsOnceWithinTheRoom) {
    // The shapes cover a patch just under the room (999,999 elements, 7,999,992 bytes), short
    // columns in great number, columns of almost 24,000,000 bytes that must themselves be cut, and
    // a tiny patch.
    for (auto [rows, cols] : std::vector<std::pair<int64_t, int64_t>>{{1001, 999}, {3, 2700001}, {2999999, 3}, {7, 7}}) {
        int64_t total = 0;
        for (const Piece& p : patch_pieces(rows, cols)) {
            EXPECT_LE(p.nrows * p.ncols * 8, kXferRoom);
            total += p.nrows * p.ncols;
        }
        // The element counts of the pieces must add up to the patch, so an element left out shows
        // up as a smaller total.
        EXPECT_EQ(total, rows * cols);
    }
}

TEST(PxjSplit, EvenSplitGivesEarlyProcessesTheRemainder) {
    // The result has one entry more than there are processes: process p owns the columns from
    // entry p up to, but not including, entry p + 1. Ten columns on three processes give 4, 3 and
    // 3.
    EXPECT_EQ(even_split(10, 3), (std::vector<int>{0, 4, 7, 10}));
    EXPECT_EQ(even_split(2, 4), (std::vector<int>{0, 1, 2, 2, 2}));  // the last two own nothing
    EXPECT_EQ(even_split(8, 1), (std::vector<int>{0, 8}));
}

TEST(PxjSubpatch, OnePerOwnerInOwnerOrder) {
    std::vector<int> first = {0, 4, 7, 10};
    // The patch is rows 1 to 2 and columns 2 to 8, both ends included. Owner 0 holds columns 0 to
    // 3, so its share starts at 2 and ends at 3.
    auto s = subpatch(kGet, 3, 1, 2, 2, 8, first);
    ASSERT_EQ(s.size(), 3u);
    int expect[3][3] = {{0, 2, 3}, {1, 4, 6}, {2, 7, 8}};  // node, first column, last column
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s[size_t(k)].node, expect[k][0]);
        EXPECT_EQ(s[size_t(k)].req.jlo, expect[k][1]);
        EXPECT_EQ(s[size_t(k)].req.jhi, expect[k][2]);
        EXPECT_EQ(s[size_t(k)].req.handle, 3);
        EXPECT_EQ(s[size_t(k)].req.oper, kGet);
        // Size counts bytes: rows times columns times 8. The three requests come to 32, 48 and 32
        // bytes.
        EXPECT_EQ(s[size_t(k)].req.size, 2 * (expect[k][2] - expect[k][1] + 1) * 8);
    }
    // A patch inside one owner touches that owner only.
    s = subpatch(kPut, 0, 0, 0, 5, 6, first);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].node, 1);
}

// Owners are taken in a run from the one holding the first column to the one holding the last. An
// empty owner within that run gets a request of size 0, one beyond it gets none, so code that
// walks the list must accept a size of 0.
TEST(PxjSubpatch, OwnerWithoutColumnsGetsAnEmptyRequest) {
    std::vector<int> first = {0, 1, 2, 2, 2};
    // Patch 0..1 ends before column 2, where the two empty owners sit.
    auto s = subpatch(kGet, 0, 0, 0, 0, 1, first);
    ASSERT_EQ(s.size(), 2u);
    s = subpatch(kGet, 0, 0, 0, 1, 1, first);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].node, 1);
    // With first = {0, 1, 1, 2}, the empty owner at 1 is taken when the patch runs from 0 to 1.
    s = subpatch(kGet, 0, 0, 0, 0, 1, {0, 1, 1, 2});
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].node, 1);
    EXPECT_EQ(s[1].req.size, 0);
}

// One node argument and what parsing must give. host, cpus and netext are compared only where ok
// is true.
struct NodeCase {
    const char* arg;
    bool ok;
    const char* host;
    int cpus;
    std::vector<std::string> netext;
};

void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.arg; }

class NodeArgs : public ::testing::TestWithParam<NodeCase> {};

TEST_P(NodeArgs, Parse) {
    const NodeCase& c = GetParam();
    Node n;
    // The parser's complaints are caught to keep them out of the test log. The capture ends before
    // the first assertion, so a failing case cannot leave it switched on.
    testing::internal::CaptureStderr();
    bool ok = parse_node_arg(c.arg, 0, n);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(ok, c.ok);
    if (!ok) return;
    EXPECT_EQ(n.host, c.host);
    EXPECT_EQ(n.cpus, c.cpus);
    EXPECT_EQ(n.netext, c.netext);
}

// Options may come in either order, and a missing cpus means 1. An empty netext gives an empty
// list, not a list with one empty name. A cpus option that is zero, negative, not a number or
// without a value is refused.
INSTANTIATE_TEST_SUITE_P(Pxj, NodeArgs,
                         ::testing::Values(NodeCase{"node7", true, "node7", 1, {}},
                                           NodeCase{"node7:cpus=1", true, "node7", 1, {}},
                                           NodeCase{"node7:netext=-ib,-eth:cpus=3", true, "node7", 3, {"-ib", "-eth"}},
                                           NodeCase{"node7:netext=", true, "node7", 1, {}},
                                           NodeCase{"node7:cpus=0", false, "", 0, {}},
                                           NodeCase{"node7:cpus=-2", false, "", 0, {}},
                                           NodeCase{"node7:cpus", false, "", 0, {}},
                                           NodeCase{"node7:cpus=x", false, "", 0, {}}));

TEST(PxjTime, SumsCarryAndDifferencesBorrow) {
    // 600000 + 400000 microseconds make a full second, which is carried: 1 + 0 + 1 = 2 seconds and
    // 0 microseconds.
    TimeSum t = time_add(1, 600000, 0, 400000);  // 1.6 s + 0.4 s
    EXPECT_EQ(t.sec, 2);
    EXPECT_EQ(t.usec, 0);
    t = time_add(3, 250000, 4, 500000);
    EXPECT_EQ(t.sec, 7);
    EXPECT_EQ(t.usec, 750000);
    // 5.1 s - 2.3 s: 100000 - 300000 is negative, so a second is borrowed, which gives 800000
    // microseconds and 5 - 2 - 1 = 2 seconds.
    t = time_sub(5, 100000, 2, 300000);
    EXPECT_EQ(t.sec, 2);
    EXPECT_EQ(t.usec, 800000);
}

// The looks of a wait: quick yields (the process waited for ran on the core) go on until the look's
// time is up; a yield that came back late (another program kept the core for its slice) ends the
// look, and the next kSleepyWaits waits sleep at once without yielding; then they yield again.
TEST(PxjLook, ALateYieldSendsTheNextWaitsToSleep) {
    // Time here is a plain variable that moves forward only when the fake yield runs, so the test
    // does not depend on the machine's load. The lambdas capture by reference, so a later change
    // of step takes effect at once.
    int64_t t = 0;
    int yields = 0;
    int64_t step = 10000;  // what a yield takes, ns
    auto clock = [&] { return t; };
    auto yield = [&] { ++yields, t += step; };
    int left = 0;
    const int64_t until = t + kLookNs;
    int looks = 0;
    while (look_yield(until, left, yield, clock)) ++looks;
    // The yield that brings the clock to the end of the look returns false and is not counted. If
    // a look lasted 50000 ns, five yields would run and four would be counted.
    EXPECT_EQ(looks, int(kLookNs / step) - 1);
    EXPECT_EQ(left, 0);

    // A yield that takes 3 ms counts as late: the look ends after this one yield, and left is set
    // to kSleepyWaits.
    step = 3000000;
    yields = 0;
    EXPECT_FALSE(look_yield(t + kLookNs, left, yield, clock));
    EXPECT_EQ(yields, 1);
    EXPECT_EQ(left, kSleepyWaits);
    step = 10000;
    // Each of these calls returns false without yielding, although yields would be quick again,
    // and uses up one of the waits in left. The counter yields therefore stays at 1.
    for (int k = 0; k < kSleepyWaits; ++k) EXPECT_FALSE(look_yield(t + kLookNs, left, yield, clock));
    EXPECT_EQ(yields, 1);
    EXPECT_TRUE(look_yield(t + kLookNs, left, yield, clock));
    EXPECT_EQ(yields, 2);
}

// Two hex digits make one byte, first digit high, so digits 2 and 3 fill out[1]. A null pointer,
// which getenv returns for an unset variable, a short string and a non-hex digit even in the last
// place are refused.
TEST(PxjSecret, HexParsing) {
    unsigned char out[kSecretBytes];
    EXPECT_TRUE(parse_secret("00ff10a0000000000000000000000001", out));
    EXPECT_EQ(out[1], 0xff);
    EXPECT_EQ(out[3], 0xa0);
    EXPECT_EQ(out[15], 0x01);
    EXPECT_FALSE(parse_secret(nullptr, out));
    EXPECT_FALSE(parse_secret("00ff", out));
    EXPECT_FALSE(parse_secret("00ff10a000000000000000000000000g", out));
}

// A connected socket pair stands for one incoming connection: fds[0] is the side under test and
// fds[1] the peer that introduces itself.
class Introduction : public ::testing::Test {
  protected:
    int fds[2] = {-1, -1};
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // S() is state shared by the whole process, and read_introduction checks against the
        // secret in it, so it must be set before an introduction is read.
        for (int i = 0; i < kSecretBytes; ++i) S().secret[i] = (unsigned char)(3 * i + 1);
    }
    void TearDown() override {
        close(fds[0]);
        // A test that closes the peer itself sets fds[1] to -1, so that the descriptor is not
        // closed a second time.
        if (fds[1] >= 0) close(fds[1]);
    }
    // An introduction is the secret followed directly by the rank as four bytes in the host's byte
    // order.
    void send_intro(const unsigned char* secret, int32_t rank) {
        unsigned char msg[kSecretBytes + 4];
        std::memcpy(msg, secret, kSecretBytes);
        std::memcpy(msg + kSecretBytes, &rank, 4);
        ASSERT_EQ(write(fds[1], msg, sizeof msg), ssize_t(sizeof msg));
    }
};

TEST_F(Introduction, WithTheSecretGivesTheRank) {
    send_intro(S().secret, 5);
    EXPECT_EQ(read_introduction(fds[0], 1000), 5);
}

TEST_F(Introduction, WrongSecretIsRefused) {
    unsigned char other[kSecretBytes];
    std::memcpy(other, S().secret, kSecretBytes);
    // One flipped bit in the middle is enough for a refusal, so comparing just the beginning of
    // the secret would not pass.
    other[7] ^= 1;
    send_intro(other, 5);
    EXPECT_EQ(read_introduction(fds[0], 1000), -1);
}

TEST_F(Introduction, SilentPeerIsRefusedAfterTheWait) {
    // Nothing is written, so the call has to give up by itself. The result is the same -1 as for a
    // wrong secret.
    EXPECT_EQ(read_introduction(fds[0], 50), -1);
}

TEST_F(Introduction, ClosedPeerIsReportedApart) {
    // Four bytes are an incomplete introduction. A peer that hangs up gives -2 and not -1, so a
    // caller can tell it from one that was refused.
    ASSERT_EQ(write(fds[1], S().secret, 4), 4);
    close(fds[1]);
    fds[1] = -1;
    EXPECT_EQ(read_introduction(fds[0], 1000), -2);
}

TEST_F(Introduction, NegativeRankIsRefused) {
    // The right secret is not enough. A negative rank handed back as it came could be taken for
    // one of the negative results.
    send_intro(S().secret, -3);
    EXPECT_EQ(read_introduction(fds[0], 1000), -1);
}

// What a process makes of the connections arriving at its listening socket during start-up.
struct Arrival {
    bool secret;    // introduces itself with the run's secret
    int rank;       // -1: connects and closes at once
};
// expected is the number of peers that accept_peers must wait for. me may be np or more, which
// makes the process a data server.
struct AcceptCase {
    const char* name;
    int np, me, expected;
    std::vector<Arrival> arrivals;
    int status;
    const char* line;
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class MeshAccept : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(MeshAccept, Arrivals) {
    const AcceptCase& c = GetParam();
    // The secret is set and the socket listens before the fork. The child inherits both, and
    // connections can queue before it starts to accept.
    for (int i = 0; i < kSecretBytes; ++i) S().secret[i] = (unsigned char)(7 * i + 2);
    int port = 0;
    int lfd = soc_listen(true, port);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // accept_peers may end its process on an error, so it runs in a child whose status and output
    // can be examined.
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        State& s = S();
        s.started = true, s.np = c.np, s.me = c.me, s.local_run = true, s.listen_sock = lfd;
        // One entry for each compute process and each data server, with -1 for not connected.
        s.sockets.assign(size_t(2 * c.np), -1);
        accept_peers(c.expected);
        std::printf("ACCEPTED");
        for (int r = 0; r < c.np; ++r) std::printf(" %d", s.sockets[size_t(r)] >= 0 ? 1 : 0);
        std::printf("\n");
        // _exit does not write out stdio's buffer, and output to a pipe is buffered, so the text
        // would be lost without this flush.
        std::fflush(stdout);
        _exit(0);
    }
    // The read loop further down sees end of file only when no write end is left open, the
    // parent's included.
    close(out[1]);
    // The connections stay open until the child has ended, so that no peer appears to hang up
    // during start-up.
    std::vector<int> keep;
    for (const Arrival& a : c.arrivals) {
        int fd = soc_connect_try("127.0.0.1", port);
        ASSERT_GE(fd, 0);
        if (a.rank < 0) {
            close(fd);
            continue;
        }
        unsigned char msg[kSecretBytes + 4];
        // A stranger sends the bytes 0, 1, 2 and so on, which differ from the secret 2, 9, 16 from
        // the first byte.
        for (int i = 0; i < kSecretBytes; ++i) msg[i] = a.secret ? S().secret[i] : (unsigned char)i;
        int32_t r = a.rank;
        std::memcpy(msg + kSecretBytes, &r, 4);
        ASSERT_EQ(write(fd, msg, sizeof msg), ssize_t(sizeof msg));
        keep.push_back(fd);
    }
    int st = 0;
    // Polls for up to about 10 seconds (1000 times 10 ms), so a hanging child cannot block the
    // test.
    for (int k = 0; k < 1000 && waitpid(pid, &st, WNOHANG) == 0; ++k) usleep(10000);
    // If the loop has already reaped the child, this call returns -1 and not 0, and st keeps the
    // status found there. Only a child that is still running is killed.
    if (waitpid(pid, &st, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        FAIL() << "start-up did not finish";
    }
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    ASSERT_TRUE(WIFEXITED(st)) << text;
    EXPECT_EQ(WEXITSTATUS(st), c.status) << text;
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    for (int fd : keep) close(fd);
    close(out[0]);
    close(lfd);
}

// Strangers and connections closed at once do not count towards expected; the process goes on
// waiting for real peers. With np = 2, process 3 is a data server and takes ranks 0 and 1 in any
// order. A known secret with an impossible rank ends the start-up: rank 9 is outside the run, and
// compute process 1 accepts lower ranks, not rank 2.
INSTANTIATE_TEST_SUITE_P(
    Pxj, MeshAccept,
    ::testing::Values(
        AcceptCase{"strangers_are_dropped", 2, 1, 1, {{false, 0}, {true, -1}, {true, 0}}, 0, "ACCEPTED 1 0\n"},
        AcceptCase{"stranger_message", 2, 1, 1, {{false, 0}, {true, 0}}, 0,
                   " PXJ Process 1: Refused a connection without the run secret.\n"},
        AcceptCase{"data_server_takes_every_compute_rank", 2, 3, 2, {{true, 1}, {true, 0}}, 0, "ACCEPTED 1 1\n"},
        AcceptCase{"same_rank_twice", 3, 2, 2, {{true, 0}, {true, 0}}, 911 % 256,
                   " PXJ Process 2: Multiple PXJ processes connecting with the same rank.\n"},
        AcceptCase{"rank_outside_the_run", 2, 1, 1, {{true, 9}}, 911 % 256,
                   " PXJ Process 1: Improper socket introduction ... abort ...\n"},
        AcceptCase{"higher_rank_never_connects_down", 3, 1, 1, {{true, 2}}, 911 % 256,
                   " PXJ Process 1: Improper socket introduction ... abort ...\n"}),
    [](const ::testing::TestParamInfo<AcceptCase>& i) { return std::string(i.param.name); });

// The launcher's urgent byte: 1 leaves the process running, 0 ends it "upon request".
TEST(PxjUrgent, ByteOneIsIgnoredByteZeroEnds) {
    int port = 0;
    int lfd = soc_listen(true, port);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int fd = soc_connect_try("127.0.0.1", port);
        if (fd < 0) _exit(2);
        // The socket is stored before the handlers are installed, so a handler that runs right
        // away finds it set.
        S().launcher_sock = fd;
        install_handlers();
        char c;
        // The signal for an urgent byte can interrupt recv, which is no reason to stop, hence the
        // check for EINTR.
        while (recv(fd, &c, 1, 0) == 1 || errno == EINTR)
            if (c == 'a') send(fd, "A", 1, 0);
        // The codes 2 and 3 tell a failed connection and a lost one from the SIGURG status
        // expected at the end.
        _exit(3);
    }
    close(out[1]);
    int fd = accept(lfd, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    unsigned char one = 1, zero = 0;
    // MSG_OOB sends the byte as urgent data, apart from the normal stream, so the child's recv
    // loop does not take it for a request.
    ASSERT_EQ(send(fd, &one, 1, MSG_OOB), 1);
    ASSERT_EQ(send(fd, "a", 1, 0), 1);
    pollfd p{fd, POLLIN, 0};
    // The wait for the reply is limited to 10 seconds, since a child ended by the first byte would
    // not answer.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char reply = 0;
    ASSERT_EQ(recv(fd, &reply, 1, 0), 1);
    EXPECT_EQ(reply, 'A');  // still serving after byte 1
    ASSERT_EQ(send(fd, &zero, 1, MSG_OOB), 1);
    int st = 0;
    for (int k = 0; k < 1000 && waitpid(pid, &st, WNOHANG) == 0; ++k) usleep(10000);
    if (waitpid(pid, &st, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        FAIL() << "the urgent byte 0 did not end the process";
    }
    ASSERT_TRUE(WIFEXITED(st));
    // The child exits by itself with the signal's number as its status; it is not killed by the
    // signal, which WIFEXITED above confirms.
    EXPECT_EQ(WEXITSTATUS(st), SIGURG);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    // The child never sets its rank, so the message names process 0.
    EXPECT_NE(text.find(" PXJ Process 0: terminated upon request.\n"), std::string::npos) << text;
    close(out[0]);
    close(fd);
    close(lfd);
}

// A clean run: status 0, no FAIL line, a "DONE <rank>" line of each rank (not one of a rank that
// only starts with the same digits).
TEST(CleanRun, StatusFailLinesAndEveryRanksDone) {
    struct Case {
        const char* what;
        int status;
        const char* out;
        int np;
        bool clean;
    };
    // The clean case has its DONE lines out of rank order, as ranks finish in any order. In the
    // last case the final line has no newline, so it does not count as complete.
    const Case cases[] = {
        {"every rank done", 0, "CASE 1\nDONE 1\nDONE 0\n", 2, true},
        {"a non-zero status", 1, "DONE 0\nDONE 1\n", 2, false},
        {"a FAIL line", 0, "FAIL rank 1: x\nDONE 0\nDONE 1\n", 2, false},
        {"a rank without its line", 0, "DONE 0\n", 2, false},
        {"rank 10 is not rank 1", 0, "DONE 0\nDONE 10\n", 2, false},
        {"a line cut short", 0, "DONE 0\nDONE 1", 2, false},
    };
    for (const Case& c : cases) {
        korvid::testing::LaunchResult r;
        r.status = c.status, r.out = c.out;
        // The result is cast to bool so that it can be compared with the expected verdict, and
        // what names the case that failed.
        EXPECT_EQ(bool(korvid::testing::ran_clean(r, c.np)), c.clean) << c.what;
    }
}

}  // namespace
