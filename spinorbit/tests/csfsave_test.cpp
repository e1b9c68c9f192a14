// The spin-orbit layout of the CSF save file: the records written per block, the threshold on
// the coefficients, the occupation in orbital order, and positioning at a later block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "spinorbit/citrox.h"

namespace korvid {
namespace {

class SoCsfSave : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        dir_ = scratch_.path();
        setenv("CSFSAVE", (dir_ + "/CSFSAVE").c_str(), 1);
        seqopn(17, "CSFSAVE", "NEW", false, "UNFORMATTED");
    }
    void TearDown() override {
        seqclo(17, "DELETE");
    }
    testing_util::ScratchDir scratch_{"socsf"};
    std::string dir_;
};

TEST_F(SoCsfSave, BlocksRoundTrip) {
    // Block 1: three walks over three levels, two states; levels 1..3 hold orbitals 3, 2, 4 with
    // one core orbital, so the occupations come in the order of levels 2, 1, 3.
    const std::vector<std::vector<int8_t>> w1 = {{4, 2, 1}, {2, 4, 1}, {1, 2, 4}};
    const double c1[6] = {0.9, 0.05, -0.02, 0.1, 0.07, 0.95};  // walk 2 stays below 0.08 in both
    const int32_t ivc1[3] = {3, 2, 4};
    EXPECT_EQ(save_so_csfs(17, "DRT1", w1, c1, 3, 2, ivc1, 1, 0.08, 0), 2);
    // Block 2: every walk with NOSYM 2, one state.
    const std::vector<std::vector<int8_t>> w2 = {{2, 2, 2}, {4, 2, 1}};
    const double c2[2] = {1e-9, 1.0};
    const int32_t ivc2[3] = {2, 3, 4};
    EXPECT_EQ(save_so_csfs(17, "DRT2", w2, c2, 2, 1, ivc2, 1, 0.08, 2), 2);
    const int32_t ncsf[2] = {2, 2};

    struct Want {
        int block, k;
        int32_t jopen;
        std::vector<int32_t> steps, occ;
        std::vector<double> coef;
    };
    const Want wants[] = {
        {2, 0, 3, {2, 2, 2}, {1, 1, 1}, {1e-9}},
        {2, 1, 1, {4, 2, 1}, {2, 1, 0}, {1.0}},
        {1, 0, 1, {4, 2, 1}, {1, 2, 0}, {0.9, 0.1}},
        {1, 1, 1, {1, 2, 4}, {1, 0, 2}, {-0.02, 0.95}},
    };
    int block = 0;
    for (const Want& w : wants) {
        SCOPED_TRACE(testing::Message() << "block " << w.block << " CSF " << w.k);
        if (w.block != block) f17pnt(17, w.block, ncsf), block = w.block;
        SoCsfRecord r;
        ASSERT_TRUE(read_so_csf(17, 3, int(w.coef.size()), r));
        EXPECT_EQ(r.jopen, w.jopen);
        EXPECT_EQ(r.steps, w.steps);
        EXPECT_EQ(r.occ, w.occ);
        EXPECT_EQ(r.coef, w.coef);
    }
    SoCsfRecord r;
    EXPECT_FALSE(read_so_csf(17, 3, 1, r));  // the end of block 2 is the end of the file
    // A block that is not on the file, and CSF counts that do not match the file.
    EXPECT_EXIT(f17pnt(17, 3, ncsf), ::testing::ExitedWithCode(911 & 255), "");
    const int32_t wrong[2] = {1, 2};
    EXPECT_EXIT(f17pnt(17, 2, wrong), ::testing::ExitedWithCode(911 & 255), "");
    const int32_t toomany[2] = {5, 2};
    EXPECT_EXIT(f17pnt(17, 2, toomany), ::testing::ExitedWithCode(911 & 255), "");
}

TEST_F(SoCsfSave, BlocksOutOfOrder) {
    // The MC-QDPT states write the block of the kept orbitals last: block 2 (three CSFs) lies
    // before block 1 (one CSF), and each block is still found after the other's records.
    const std::vector<std::vector<int8_t>> w2 = {{2, 2, 1}, {2, 1, 2}, {1, 2, 2}};
    const double c2[3] = {0.6, 0.7, 0.3};
    const int32_t ivc[3] = {2, 3, 4};
    EXPECT_EQ(save_so_csfs(17, "DRT2", w2, c2, 3, 1, ivc, 1, 0.0, 0), 3);
    const std::vector<std::vector<int8_t>> w1 = {{4, 1, 1}};
    const double c1[1] = {1.0};
    EXPECT_EQ(save_so_csfs(17, "DRT1", w1, c1, 1, 1, ivc, 1, 0.0, 0), 1);
    const int32_t ncsf[2] = {1, 3};
    SoCsfRecord r;
    f17pnt(17, 1, ncsf);
    ASSERT_TRUE(read_so_csf(17, 3, 1, r));
    EXPECT_EQ(r.steps, (std::vector<int32_t>{4, 1, 1}));
    f17pnt(17, 2, ncsf);
    ASSERT_TRUE(read_so_csf(17, 3, 1, r));
    EXPECT_EQ(r.steps, (std::vector<int32_t>{2, 2, 1}));
    EXPECT_EQ(r.coef, (std::vector<double>{0.6}));
    // Block 2 skipped by the count of block 1 would land inside its own records.
    const int32_t swapped[2] = {3, 1};
    EXPECT_EXIT(f17pnt(17, 1, swapped), ::testing::ExitedWithCode(911 & 255), "");
}

}  // namespace
}  // namespace korvid
