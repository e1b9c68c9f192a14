// The private memory area over the in-core integral buffer, and the symmetry weights of the
// integral-direct MP2 energy.
#include "mp2/mp2zuv.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/integrals.h"

using namespace korvid;

namespace {

constexpr int kAbnormalStatus = 911 & 0xFF;

void quiet_pool(int64_t n) {
    std::FILE* sink = std::tmpfile();
    set_unit_stream(6, sink);
    setfm(n);
    set_unit_stream(6, stdout);
    std::fclose(sink);
}

// A pool of 10000 words whose first words stand for an in-core buffer of nintic + nintmx values.
class Private : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        quiet_pool(10000);
        INT2IC.nintic = 100;
        INTFIL.nintmx = 50;
        PCKLAB.labsiz = 1;
        base = valfm();
        getfm(length());
        INT2IC.values = FMCOM.x(base + 1);
    }
    void TearDown() override {
        INT2IC = Int2ic{};
        INTFIL = Intfil{};
        setfmp(0, 0);
        int64_t m = -1;
        bigfm(m);
    }
    // 150 values and their labels, two to a word.
    static int64_t length() { return 150 + 149 / 2 + 1; }
    void choose(int64_t minimum) {
        std::FILE* sink = std::tmpfile();
        set_unit_stream(6, sink);
        setfmpi(minimum);
        std::fflush(sink);
        std::rewind(sink);
        char line[200] = {};
        printed = std::fgets(line, sizeof line, sink) ? line : "";
        set_unit_stream(6, stdout);
        std::fclose(sink);
    }
    int64_t base = 0;
    std::string printed;
};

TEST_F(Private, TakesTheBufferWhenItHoldsTheMinimum) {
    choose(length());  // the minimum equal to the buffer length still takes it
    EXPECT_EQ(printed, " USING       225 WORDS OF THE INCORE 2E INTEGRAL BUFFER.\n");
    EXPECT_EQ(FMPARP.origin, base);
    EXPECT_EQ(FMPARP.size, 225);
    const int64_t pool_top = valfm();
    EXPECT_EQ(valfmp(), base);
    getfmp(200);
    EXPECT_EQ(valfmp(), base + 200);
    EXPECT_EQ(gotfmp(), 25);
    getfmp(25);  // fills the area exactly: its last word is the buffer's last word
    EXPECT_EQ(valfmp(), base + length());
    EXPECT_EQ(gotfmp(), 0);
    EXPECT_EQ(valfm(), pool_top);  // the pool itself is untouched
    retfmp(225);
    EXPECT_EQ(FMPARP.inuse, 0);
}

TEST_F(Private, FallsBackToThePool) {
    struct Case {
        int64_t nintic, minimum;
    } cases[] = {{100, length() + 1}, {100, 0}, {100, -5}, {0, 1}};
    for (const auto& c : cases) {
        INT2IC.nintic = c.nintic;
        choose(c.minimum);
        EXPECT_FALSE(FMPARP.on) << c.nintic << " " << c.minimum;
        EXPECT_EQ(printed, "");
        const int64_t top = valfm(), free = gotfm();
        EXPECT_EQ(valfmp(), top);
        EXPECT_EQ(gotfmp(), free);
        getfmp(300);
        EXPECT_EQ(valfm(), top + 300);
        retfmp(300);
        EXPECT_EQ(valfm(), top);
    }
}

TEST_F(Private, OneWordPastTheAreaStops) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            setfmpi(1);
            getfmp(length());
            getfmp(1);
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        "\\*\\*\\*\\*\\* ERROR: PRIVATE MEMORY REQUEST EXCEEDS AVAILABLE MEMORY\n PROCESS NO.    0 WORDS REQUIRED=       226 "
        "AVAILABLE=       225");
}

TEST_F(Private, ReleasingMoreThanHeldStops) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            setfmpi(1);
            getfmp(10);
            retfmp(11);
        },
        ::testing::ExitedWithCode(kAbnormalStatus), "MEMORY PROBLEM, RETFMP: +-1 +11");
}

// Two shells and a group of order 2 whose operation swaps them.
class Weights : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        saved_nt = SYMTRY.nt;
        saved = SYMSHL;
        SYMTRY.nt = 2;
        for (int s = 1; s <= 2; ++s) SYMSHL.mapshl[s][1] = s;
        SYMSHL.mapshl[1][2] = 2, SYMSHL.mapshl[2][2] = 1;
    }
    void TearDown() override {
        SYMTRY.nt = saved_nt;
        SYMSHL = saved;
    }
    int saved_nt = 1;
    Symshl saved;
};

TEST_F(Weights, KeepOneRepresentativePerOrbit) {
    // Pairs (I,K): (2,1) and (1,2) swap; (1,1) and (2,2) swap. The larger index is kept.
    EXPECT_EQ(symik(2, 1, 2), 2.0);
    EXPECT_EQ(symik(1, 2, 2), 0.0);
    EXPECT_EQ(symik(2, 2, 2), 2.0);
    EXPECT_EQ(symik(1, 1, 2), 0.0);
    // (2 1|2 1)... as (I,K,L,J) = (2,2,1,1) maps to (1,2,1,2) (pair (1,2) canonical as (2,1)).
    EXPECT_EQ(symiklj(2, 2, 1, 1, 2), 2.0);
    EXPECT_EQ(symiklj(1, 2, 1, 2, 2), 0.0);
    // Every weight over the orbit representatives adds up to the number of quartets.
    double total = 0;
    for (int i = 1; i <= 2; ++i)
        for (int k = 1; k <= 2; ++k)
            for (int l = 1; l <= k; ++l)
                for (int j = 1; j <= 2; ++j) total += symiklj(i, k, l, j, 2);
    EXPECT_EQ(total, 2.0 * 2 * 3);
    SYMTRY.nt = 1;
    EXPECT_EQ(symiklj(1, 2, 1, 2, 2), 1.0);
}

TEST_F(Weights, NonIntegralWeightIsNamedBeforeTheStop) {
    // Three operations of which one fixes the pair: 3 / 2 is no weight.
    SYMTRY.nt = 3;
    SYMSHL.mapshl[1][2] = 1, SYMSHL.mapshl[2][2] = 2;
    SYMSHL.mapshl[1][3] = 1, SYMSHL.mapshl[2][3] = 1;
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            symik(2, 2, 2);
        },
        ::testing::ExitedWithCode(kAbnormalStatus),
        "NON-INTEGRAL SYMMETRY WEIGHT +1.500000000000 FOR SHELLS I,K,L,J= +2 +2 +0 +0");
}

}  // namespace
