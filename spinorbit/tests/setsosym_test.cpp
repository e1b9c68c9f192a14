// The state-symmetry tables of a transition run: states counted by irrep and numbered within
// their irrep, and the spin-orbit component flags over the pairs of CI blocks (C2v).
#include "spinorbit/setsosym.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/records/symmetry.h"
#include "core/run.h"

namespace korvid {
namespace {

void c2v_products() {
    SYMMUL = Symmul{};
    for (int a = 1; a <= 4; ++a)
        for (int b = 1; b <= 4; ++b) {
            SYMMUL.nmt[size_t(a)][size_t(b)] = 1;
            SYMMUL.mt[size_t(a)][size_t(b)][1] = {1, ((a - 1) ^ (b - 1)) + 1};
        }
}

TEST(Assorci, CountsAndNumbersStatesByIrrep) {
    // Block 1: words 0 and 19 (A1+B1) are not single irreps and share row 5; block 2 holds two
    // of its three slots.
    const int mxst = 4, nirr = 4;
    const std::vector<uint32_t> stsym = {0, 19, 2, 2, 3, 1, 7, 7};
    const std::vector<int32_t> iroots = {4, 2};
    std::vector<int32_t> nstirr, stord;
    assorci(stsym, mxst, 2, iroots, nirr, nstirr, stord);
    EXPECT_EQ(nstirr, (std::vector<int32_t>{0, 2, 0, 0, 2, 1, 0, 1, 0, 0}));
    EXPECT_EQ(stord, (std::vector<int32_t>{1, 2, 1, 2, 1, 1, 0, 0}));
}

TEST(Intsym, ComponentFlagsOverBlockPairs) {
    c2v_products();
    PAR.maswrk = 0;
    const int32_t lirrep[3] = {4, 3, 2};  // Lx B2, Ly B1, Lz A2
    struct Case {
        const char* what;
        std::vector<int32_t> mult, iroots;
        std::vector<uint32_t> words;  // mxst = 2 per block
        std::vector<int32_t> flags;
    };
    const Case cases[] = {
        {"two singlet blocks", {1, 1}, {2, 2}, {1, 2, 3, 4}, {0, 0, 0}},
        {"one triplet state", {3}, {1}, {1, 0}, {0, 0, 0}},
        {"multiplicities 1 and 5", {1, 5}, {1, 1}, {1, 0, 3, 0}, {0, 0, 0}},
        {"singlet A1 with triplet B1: Ly", {1, 3}, {1, 1}, {1, 0, 3, 0}, {0, 1, 0}},
        {"triplet A1 and A2 in one block: Lz", {3}, {2}, {1, 2}, {0, 0, 1}},
        {"singlet A1 with triplet B2: Lx", {1, 3}, {1, 1}, {1, 0, 4, 0}, {1, 0, 0}},
        {"a word of 0 couples through every component", {1, 3}, {1, 1}, {1, 0, 0, 0}, {1, 1, 1}},
        {"two triplet blocks of A1", {3, 3}, {1, 1}, {1, 0, 1, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t flags[3] = {7, 7, 7};
        intsym(c.mult, c.iroots, c.words, 2, lirrep, flags);
        EXPECT_EQ(std::vector<int32_t>(flags, flags + 3), c.flags);
    }
    PAR = Par{};
}

}  // namespace
}  // namespace korvid
