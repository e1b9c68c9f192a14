// Memory pool: reservation arithmetic, the high-water mark, overflow and release.
#include "core/pool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <vector>

#include "core/format.h"
#include "core/run.h"

using namespace korvid;

namespace {

// exit(911) as a parent sees it: the status keeps its low 8 bits.
constexpr int kAbnormalStatus = 911 & 0xFF;

// Output of a death-test child goes to stderr, where the test reads it.
void child_setup() {
    set_unit_stream(6, stderr);
    ENDPAUSE = 0;
}

class Pool : public ::testing::Test {
  protected:
    void SetUp() override { ENDPAUSE = 0; }
    void TearDown() override {
        int64_t m = -1;
        bigfm(m);
    }
    void make(int64_t n) {
        std::FILE* sink = std::tmpfile();
        set_unit_stream(6, sink);
        setfm(n);
        set_unit_stream(6, stdout);
        std::fclose(sink);
    }
};

TEST_F(Pool, DefaultSizeAndRecords) {
    int64_t n = 0;
    std::FILE* sink = std::tmpfile();
    set_unit_stream(6, sink);
    setfm(n);
    set_unit_stream(6, stdout);
    std::fclose(sink);
    EXPECT_EQ(n, 1000000);
    EXPECT_EQ(FMPARM.ready, 99);
    EXPECT_EQ(FMPARM.navail, 1000000);
    EXPECT_EQ(MACHIN.nfmwrd, 1000000);
    EXPECT_EQ(MACHIN.lastix, FMPARM.base + 1000000);
    EXPECT_EQ(gotfm(), 1000000);
    EXPECT_EQ(valfm(), FMPARM.base);
}

TEST_F(Pool, NegativeSizeMeansDefault) {
    int64_t n = -5;
    make(n);
    EXPECT_EQ(FMPARM.navail, 1000000);
}

TEST_F(Pool, StackArithmeticAndWholeWordsUsable) {
    make(1000);
    int64_t l0 = valfm();
    getfm(10);
    EXPECT_EQ(valfm(), l0 + 10);
    EXPECT_EQ(gotfm(), 990);
    getfm(990);
    EXPECT_EQ(gotfm(), 0);
    // Every word from base+1 to base+N holds its own value.
    for (int64_t i = FMPARM.base + 1; i <= FMPARM.base + 1000; ++i) FMCOM[i] = double(i);
    for (int64_t i = FMPARM.base + 1; i <= FMPARM.base + 1000; ++i) ASSERT_EQ(FMCOM[i], double(i));
    // Integers carved from the pool take MACHIN.nwdvar to a word.
    int32_t* iv = FMCOM.ix(FMPARM.base + 1);
    iv[0] = 7;
    iv[1] = -3;
    EXPECT_EQ(reinterpret_cast<int32_t*>(FMCOM.x(FMPARM.base + 1))[1], -3);
    retfm(990);
    retfm(10);
    EXPECT_EQ(valfm(), l0);
}

TEST_F(Pool, HighWaterMarkSurvivesRelease) {
    make(1000);
    getfm(100);
    retfm(100);
    getfm(40);
    EXPECT_EQ(FMPARM.maxuse, 100);
    retfm(40);
    std::FILE* sink = std::tmpfile();
    set_unit_stream(6, sink);
    int64_t m = 0;
    bigfm(m);
    std::fflush(sink);
    std::rewind(sink);
    char buf[200] = {};
    std::fgets(buf, sizeof buf, sink);
    set_unit_stream(6, stdout);
    std::fclose(sink);
    EXPECT_EQ(m, 100);
    EXPECT_TRUE(std::regex_search(buf, std::regex("[^0-9]100 +WORDS OF DYNAMIC MEMORY USED"))) << buf;
    EXPECT_EQ(FMPARM.ready, 0);
}

TEST_F(Pool, BigfmWithoutPoolLeavesArgumentAlone) {
    int64_t m = 12345;
    bigfm(m);  // never created
    EXPECT_EQ(m, 12345);
    make(50);
    getfm(5);
    retfm(5);
    std::FILE* sink = std::tmpfile();
    set_unit_stream(6, sink);
    bigfm(m);
    EXPECT_EQ(m, 5);
    long after_first = std::ftell(sink);
    m = 777;
    bigfm(m);  // second call
    EXPECT_EQ(m, 777);
    EXPECT_EQ(std::ftell(sink), after_first);  // printed nothing
    set_unit_stream(6, stdout);
    std::fclose(sink);
    EXPECT_EQ(gotfm(), 0);  // nothing can be handed out from a pool that is gone
}

TEST(PoolDeath, RequestPastThePoolStops) {
    EXPECT_EXIT(
        {
            child_setup();
            int64_t n = 1000;
            setfm(n);
            getfm(1000);
            getfm(1);
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        "MEMORY REQUEST EXCEEDS AVAILABLE MEMORY\n PROCESS NO.    0 WORDS REQUIRED=      1001 AVAILABLE=      1000"
        "(.|\n)*EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT ");
}

TEST(PoolDeath, RequestWithoutPoolStops) {
    EXPECT_EXIT(
        {
            child_setup();
            getfm(1);
        },
        ::testing::ExitedWithCode(kAbnormalStatus), "WORDS REQUIRED=         1 AVAILABLE=         0");
}

TEST(PoolDeath, OverReleaseStops) {
    EXPECT_EXIT(
        {
            child_setup();
            int64_t n = 100;
            setfm(n);
            getfm(10);
            retfm(11);
        },
        ::testing::ExitedWithCode(kAbnormalStatus), "RELEASE OF        11 WORDS EXCEEDS THE        10 WORDS IN USE");
}

TEST(PoolDeath, AbnormalEndReleasesThePool) {
    EXPECT_EXIT(
        {
            child_setup();
            int64_t n = 100;
            setfm(n);
            getfm(60);
            abrt();
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        "TERMINATED -ABNORMALLY- AT (.|\n)*[^0-9]60 +WORDS OF DYNAMIC MEMORY USED");
}

TEST(PoolDeath, HeapRefusalStops) {
    // 2^55 words is more than any heap here gives; 2^61 words does not even fit a byte count.
    for (int64_t n : {int64_t(1) << 55, int64_t(1) << 61}) {
        SCOPED_TRACE(n);
        EXPECT_EXIT(
            {
                child_setup();
                int64_t size = n;
                setfm(size);
            },
            ::testing::ExitedWithCode(kAbnormalStatus),
            "[0-9]+ +WORDS OF MEMORY UNAVAILABLE\n EXECUTION OF KORVID TERMINATED -ABNORMALLY- AT ");
    }
    EXPECT_EQ(memget(-1), nullptr);
}

// Fresh zeros whatever the array held, from none to a large array.
TEST(LargeArray, ZeroedLargeReplacesTheContents) {
    for (const size_t n : {size_t(0), size_t(7), size_t(3) << 20}) {
        std::vector<double> v(n + 5, 2.5);
        zeroed_large(v, n);
        ASSERT_EQ(v.size(), n);
        size_t nonzero = 0;
        for (double x : v) nonzero += x != 0.0;
        EXPECT_EQ(nonzero, 0u) << n;
        if (n > 0) v[n - 1] = 1.0;  // writable to its end
    }
}

}  // namespace
