// Round trips of the work-file block records: the kept elements come back at their positions,
// everything else as zero, with both label sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "core/trfrec.h"

namespace korvid {
namespace {

class TrfRecords : public ::testing::Test {
protected:
    // Runs with the members already built, so scratch_ has made its folder. PAR is saved whole
    // before two of its fields change, because it is a global shared with the other tests in the
    // program.
    void SetUp() override {
        dir_ = scratch_.path();
        saved_ = PAR;
        PAR.maswrk = 1;
        PAR.dskwrk = 0;
        FILELINKS = FileLinks{};
        setenv("WORK16", (dir_ + "/w16").c_str(), 1);
        seqopn(16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
    }
    // The unit is closed while PAR still holds the values it was opened under, and PAR goes back
    // last. GoogleTest destroys the fixture after this returns, so the folder is removed only once
    // the file in it is closed.
    void TearDown() override {
        seqclo(16, "DELETE");
        OPNNFT = Opnnft{};
        FILELINKS = FileLinks{};
        PAR = saved_;
    }
    testing_util::ScratchDir scratch_{"korvid-trf-"};
    std::string dir_;
    Par saved_;
};

struct Case {
    const char* what;
    int labsiz;
    std::vector<double> block;
    double cutoff;
    int32_t m, k;      // header the writer must give
    int64_t nread;     // block length the reader is given (>= the writer's)
};

TEST_F(TrfRecords, WriteThenReadTable) {
    // In the first row positions 1, 3, 5, 7 and 8 pass the cutoff, so m = 5. With 16-bit labels
    // two pairs and a single label make k = 3 words; with 32-bit labels each takes its own word
    // and k = 5.
    const std::vector<Case> cases = {
        {"m odd, 16-bit labels", 1, {0.5, 0, -2.0, 1e-12, 3.0, 0, 4.0, -5.0, 0}, 1e-9, 5, 3, 9},
        {"m odd, 32-bit labels", 2, {0.5, 0, -2.0, 1e-12, 3.0, 0, 4.0, -5.0, 0}, 1e-9, 5, 5, 9},
        {"m = 1, 16-bit labels", 1, {0, 0, 0, 7.25}, 1e-9, 1, 1, 4},
        {"all below the cutoff", 1, {1e-12, -1e-11, 0}, 1e-9, 0, 0, 3},
        {"exactly at the cutoff, by magnitude", 1, {1e-9, -1e-9, 0.5e-9, 2}, 1e-9, 3, 2, 4},
        {"cutoff 0 keeps zeros", 2, {0, 1, 0}, 0.0, 3, 3, 3},
        {"longer read length pads zeros", 1, {1, 2}, 1e-9, 2, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILELINKS.labsiz = c.labsiz;
        seqrew(16);
        // A copy, because trfwtm compacts its buffer in place and the original block is needed for
        // the comparison below.
        std::vector<double> buf = c.block;
        std::vector<int32_t> ib(buf.size() + 1);
        int32_t m = -1, k = -1;
        trfwtm(16, buf.data(), m, ib.data(), k, int64_t(buf.size()), 1, c.cutoff);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(k, c.k);
        seqrew(16);
        // The fill values 99 and -7 cannot pass for results: a position trfrd failed to clear
        // would show, above all past the written block or when nothing was kept.
        std::vector<double> back(size_t(c.nread), 99.0);
        std::vector<int32_t> lab(size_t(c.nread), -7);
        int32_t rm = -1, rk = -1;
        trfrd(16, back.data(), rm, lab.data(), rk, c.nread);
        EXPECT_EQ(rm, c.m);
        EXPECT_EQ(rk, c.k);
        for (size_t p = 0; p < back.size(); ++p) {
            const double want = p < c.block.size() && std::fabs(c.block[p]) >= c.cutoff ? c.block[p] : 0.0;
            EXPECT_EQ(back[p], want) << "position " << p + 1;
        }
        // The labels come back unpacked and in order.
        int32_t j = 0;
        for (size_t p = 0; p < c.block.size(); ++p)
            if (std::fabs(c.block[p]) >= c.cutoff) {
                EXPECT_EQ(lab[size_t(j++)], int32_t(p + 1));
            }
    }
}

// 65535 and 3 pack to 0xFFFF0003, which is -65533 as an int32_t. Unpacking must shift it as
// unsigned, since a sign-extending shift would give -1 instead of 65535.
TEST(TrfPacking, HighLabelMakesTheWordNegativeAndStillUnpacks) {
    std::vector<int32_t> ib = {65535, 3, 65534};
    const int32_t k = trf_pack(ib.data(), 3, 1);
    ASSERT_EQ(k, 2);
    EXPECT_LT(ib[0], 0);
    EXPECT_EQ(ib[1], 65534);  // the odd last label, unshifted
    trf_unpack(ib.data(), 3, k, 1);
    EXPECT_EQ(ib, (std::vector<int32_t>{65535, 3, 65534}));
}

// The middle block keeps nothing and is written as a header alone. Reading it must not consume the
// third block's header, or the blocks after it would be out of step.
TEST_F(TrfRecords, SeveralBlocksReadBackInOrder) {
    FILELINKS.labsiz = 1;
    const std::vector<std::vector<double>> blocks = {{1, 0, 2}, {0, 0, 0}, {0, 3, 0}};
    std::vector<int32_t> ib(4);
    for (auto b : blocks) {
        int32_t m = 0, k = 0;
        trfwtm(16, b.data(), m, ib.data(), k, 3, 1, 1e-9);
    }
    seqrew(16);
    for (const auto& b : blocks) {
        std::vector<double> back(3);
        int32_t m = 0, k = 0;
        trfrd(16, back.data(), m, ib.data(), k, 3);
        EXPECT_EQ(back, b);
    }
}

}  // namespace
}  // namespace korvid
