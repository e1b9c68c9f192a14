// The data of the form-factor driver: the CSF lists and packed occupations of each block on
// SOCCDAT, the CI vectors of a block from CSFSAVE, and the spectator weights of two orbital sets.
#include "spinorbit/sobrtx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/rafile.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "spinorbit/soffac.h"
#include "spinorbit/tests/capture.h"

namespace korvid {
namespace {

// Round trips between what is written to the two scratch files and what the readers return. Each
// test gets fresh SOCCDAT and CSFSAVE paths and a reset SOGUG, because the coefficient table,
// record lengths and index in that global persist from one call to the next. The flow is savgso
// for a block first, then readcsf and readocc on the same block number; expected lists come from
// so_ff_csf_dets and so_ff_csf_list, expected occupations from words packed by hand. The CI vector
// test uses only CSFSAVE, and the weight test at the end needs no files.
class SoBrtxFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        PAR = Par{};
        dir_ = scratch_.path();
        setenv("SOCCDAT", (dir_ + "/SOCCDAT").c_str(), 1);
        setenv("CSFSAVE", (dir_ + "/CSFSAVE").c_str(), 1);
        SOGUG = Sogug{};
        SOGUG.iunit = 40;
        // Twelve index slots, the same count as passed to raopen2, which keeps using this storage;
        // assign must therefore come before the open, and the vector must not be resized while
        // unit 40 is open.
        SOGUG.index.assign(12, -1);
        raopen2(40, SOGUG.index.data(), 0, 12, 2048, -5);
    }
    void TearDown() override {
        raclos(40, "DELETE");
        SOGUG = Sogug{};
    }
    testing_util::ScratchDir scratch_{"korvid-sobrtx-"};
    std::string dir_;
};

TEST_F(SoBrtxFiles, ListsAndOccupationsOfTwoBlocks) {
    // Block 1: triplets of 2 electrons in 3 levels, the levels holding orbitals 3, 1, 2; block 2
    // a doublet over the levels in orbital order. Steps: 1 empty, 2/3 single, 4 double.
    struct Block {
        std::vector<std::vector<int8_t>> csfs;
        std::vector<int32_t> orbs;
        int mult;
        std::vector<int32_t> occ;  // 2 bits an orbital (0, 1, 3), orbital 1 highest
    };
    // First word traced: steps 2, 2, 1 over orbitals 3, 1, 2 put one electron in orbital 3 and one
    // in orbital 1, so the pairs for orbitals 1, 2, 3 are 01 00 01. Reading the steps in level
    // order would give 01 01 00 instead, which is why block 1 has its orbitals out of order.
    const Block blocks[] = {
        {{{2, 2, 1}, {2, 1, 2}, {1, 2, 2}}, {3, 1, 2}, 3, {0b010001, 0b000101, 0b010100}},
        {{{4, 2, 1}, {2, 4, 1}, {4, 1, 2}, {1, 2, 4}}, {1, 2, 3}, 2, {0b110100, 0b011100, 0b110001, 0b000111}},
    };
    for (int b = 0; b < 2; ++b) savgso(b + 1, blocks[b].csfs, blocks[b].orbs.data(), blocks[b].mult);
    // One length for each block and variant, 2 x 2 = 4.
    ASSERT_EQ(SOGUG.lens.size(), size_t(4));
    // The lists read back equal the lists built from the CSF expansions over the shared
    // coefficient table; the occupations are the hand-packed words.
    std::vector<double> coef;
    // The order, block outside and variant inside, matters: so_ff_csf_list takes coef by reference
    // and extends it, so another order could number the coefficients differently from the stored
    // lists.
    for (int b = 0; b < 2; ++b) {
        const Block& bl = blocks[b];
        for (int variant = 0; variant < 2; ++variant) {
            std::vector<std::vector<SoFfDet>> dets;
            for (const auto& s : bl.csfs) {
                std::vector<int32_t> st(s.begin(), s.end());
                dets.push_back(so_ff_csf_dets(3, st.data(), bl.orbs.data(), bl.mult, variant));
            }
            const std::vector<int32_t> want = so_ff_csf_list(3, dets, coef);
            EXPECT_EQ(readcsf(b + 1, variant, b == 0, false), want) << "block " << b + 1 << " variant " << variant;
        }
        EXPECT_EQ(readocc(b + 1, int(bl.csfs.size()), false), bl.occ) << "block " << b + 1;
        for (size_t w = 0; w < bl.csfs.size(); ++w) {
            std::vector<int32_t> st(bl.csfs[w].begin(), bl.csfs[w].end());
            EXPECT_EQ(int32_t(so_ff_packed_occupation(3, st.data(), bl.orbs.data())), bl.occ[w]);
        }
    }
    // Checked after both blocks, so the table must hold the entries of all four lists in the order
    // they were built.
    EXPECT_EQ(SOGUG.coef, coef);
    // A later run of block 1 starts the coefficient table afresh.
    savgso(1, blocks[1].csfs, blocks[1].orbs.data(), blocks[1].mult);
    // Block 1 now carries the CSFs of block 2, so an old record read back would not match. The
    // expected list is built on an empty table, unlike the same CSFs above, which came after block
    // 1.
    std::vector<double> fresh;
    std::vector<std::vector<SoFfDet>> d0;
    for (const auto& s : blocks[1].csfs) {
        std::vector<int32_t> st(s.begin(), s.end());
        d0.push_back(so_ff_csf_dets(3, st.data(), blocks[1].orbs.data(), 2, 0));
    }
    EXPECT_EQ(readcsf(1, 0, true, false), so_ff_csf_list(3, d0, fresh));
}

TEST_F(SoBrtxFiles, OccupationPrintIsOctal) {
    const std::vector<std::vector<int8_t>> csfs = {{4, 2, 1}, {1, 2, 4}};
    const int32_t orbs[] = {1, 2, 3};
    savgso(1, csfs, orbs, 2);
    std::string out;
    {
        UnitCapture cap(IOFILE.iw);
        readocc(1, 2, true);
        out = cap.text();
    }
    EXPECT_NE(out.find(std::string(41, ' ') + "TRIPLET CSF OCCUPATIONS"), std::string::npos) << out;
    // An octal digit covers three bits, so it cuts across the 2-bit orbitals: 110 100 for (2,1,0)
    // prints as 64 and 000 111 for (0,1,2) as 7, each padded with zeros to 13 digits.
    EXPECT_NE(out.find("  0000000000064  0000000000007"), std::string::npos) << out;
}

TEST_F(SoBrtxFiles, ListPrintNamesTheBraAndTheKet) {
    const std::vector<std::vector<int8_t>> csfs = {{4, 2, 1}};
    const int32_t orbs[] = {1, 2, 3};
    savgso(1, csfs, orbs, 2);
    for (const bool bra : {true, false}) {
        std::string out;
        std::vector<int32_t> list;
        {
            UnitCapture cap(IOFILE.iw);
            list = readcsf(1, 0, bra, true);
            out = cap.text();
        }
        char head[64];
        std::snprintf(head, sizeof head, " LIST OF %s %10d\n", bra ? "IBUFII (SINGLET CSFS)" : "IBUFJJ (TRIPLET CSFS)",
                      int(list.size()));
        // rfind with position 0 can match only at the start, so the heading has to be the first
        // thing printed.
        EXPECT_EQ(out.rfind(head, 0), size_t(0)) << out;
        // Five right-justified octal fields of 21 a line.
        char first[32];
        // The octal conversion takes an unsigned value; the cast keeps the 32-bit pattern of the
        // entry.
        std::snprintf(first, sizeof first, "%21o", uint32_t(list[0]));
        EXPECT_NE(out.find(std::string("\n") + first), std::string::npos) << out;
        // One heading line plus the entries rounded up to rows of five: 11 entries give 1 + 15 / 5
        // = 4 newlines.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + (long(list.size()) + 4) / 5) << out;
    }
}

TEST_F(SoBrtxFiles, CiVectorsOfALaterBlock) {
    seqopn(17, "CSFSAVE", "NEW", false, "UNFORMATTED");
    const int32_t ncsf[] = {3, 2, 4}, nroot[] = {2, 1, 3};
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < nroot[b]; ++k) {
            std::vector<double> v(size_t(ncsf[b]));
            // Block, root and CSF can be read off each value: block 3, root 2, CSF 4 holds 324, so
            // a vector taken from the wrong place shows where it came from.
            for (int i = 0; i < ncsf[b]; ++i) v[size_t(i)] = 100 * (b + 1) + 10 * (k + 1) + i + 1;
            sqwrit(17, v.data(), ncsf[b]);
        }
    for (int ci = 1; ci <= 3; ++ci) {
        // Longer than the largest block (4), so every column has rows past its CSFs. They must
        // keep the -1 fill, which shows that reapci writes no more than ncsf values a column.
        const int ld = 5;
        std::vector<double> got(size_t(ld) * nroot[ci - 1], -1.0);
        // No rewind stands between the writes and this call, or between calls, so reapci has to
        // position the unit itself and pass over the vectors of earlier blocks.
        reapci(17, ci, ncsf, nroot, got.data(), ld);
        for (int k = 0; k < nroot[ci - 1]; ++k)
            for (int i = 0; i < ld; ++i)
                EXPECT_EQ(got[size_t(k) * ld + i], i < ncsf[ci - 1] ? 100.0 * ci + 10 * (k + 1) + i + 1 : -1.0)
                    << ci << " " << k << " " << i;
    }
    seqclo(17, "DELETE");
}

// The weights of the ket electrons an entry leaves in place, orbital weights 0.9, 0.8, 0.7 of
// orbitals 1..3 (2 bits an orbital: 0 empty, 1 single, 3 double, orbital 1 highest).
TEST(SoFfWeight, SpectatorElectrons) {
    const double d[3] = {0.9, 0.8, 0.7};
    // Lowest bit of an orbital's pair: orbital 1 gives bit 4, orbital 3 gives bit 0.
    auto bit = [](int orbital) { return 1u << (2 * 3 - 2 * orbital); };
    // toggle marks the orbitals electrons are taken from, not where one is created: a+_3 a_1 sets
    // bit(1) alone.
    struct Case {
        const char* what;
        uint32_t occ, toggle;
        bool distinct;
        double want;
    };
    const uint32_t o210 = 0b110100, o111 = 0b010101;
    // The first and third cases share occ and toggle and differ only in distinct: with it the
    // electron left in orbital 1 counts, 0.9 * 0.8 = 0.72; without it orbital 1 drops out and 0.8
    // remains.
    const Case cases[] = {
        {"a+_3 a_1 on (2,1,0): one electron left in orbitals 1 and 2", o210, bit(1), true, 0.9 * 0.8},
        {"a+_2 a_2 on (2,1,0): orbital 1 double stays", o210, bit(2), false, 0.81},
        {"a+_1 a_1 on (2,1,0): the diagonal keeps orbital 2 only", o210, bit(1), false, 0.8},
        {"a_1 a_1 on (2,1,0): orbital 2 stays", o210, 3u * bit(1), false, 0.8},
        {"a_1 a_2 on (2,1,0): one electron of orbital 1 stays", o210, bit(1) | bit(2), true, 0.9},
        {"a_2 a_3 on (1,1,1): orbital 1 stays", o111, bit(2) | bit(3), true, 0.9},
        {"a+_1 a_3 on (1,1,1): orbitals 1 and 2 stay", o111, bit(3), true, 0.9 * 0.8},
    };
    for (const Case& c : cases) EXPECT_NEAR(so_ff_weight(c.occ, c.toggle, c.distinct, 3, d), c.want, 1e-15) << c.what;
}

}  // namespace
}  // namespace korvid
