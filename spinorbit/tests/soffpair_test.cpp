// The pair and component rules of the form-factor route: skipped pairs and their counters, the
// components and spin projections, the banner, and the word limits.
#include "spinorbit/soffpair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "spinorbit/soffac.h"
#include "spinorbit/tests/capture.h"

namespace korvid {
namespace {

// Pins down the decisions taken around the form-factor kernels by calling each rule with small
// tables of arguments and expected results. Skipping, component choice, projections and the banner
// are plain calls checked by value or by captured text. The word limits end the process, so they
// run as death tests, and the environment declared here clears ENDPAUSE before any of them starts.
class NoPause : public ::testing::Environment {
    void SetUp() override { ENDPAUSE = 0; }
};
// Registration during static initialization makes SetUp run ahead of the first test. GoogleTest
// owns the object and deletes it.
const auto* const kNoPause = ::testing::AddGlobalTestEnvironment(new NoPause);

TEST(SoFfPairs, SkipRulesAndCounters) {
    struct Case {
        const char* what;
        bool same;
        int ma, mb, na, nb, nosym;
        bool skip;
        int64_t forbidden, diagonal;
    };
    // The expected counts are matrix elements, with a block of n states of multiplicity m having n
    // * m rows. Different blocks give the product, as (2 * 1) * (3 * 5) = 30 for singlet and
    // quintet; a block with itself gives the triangle, as 3 * 4 / 2 = 6 for one triplet state.
    // NOSYM=2 keeps pairs that 0 or 1 would skip.
    const Case cases[] = {
        {"two singlet blocks", false, 1, 1, 3, 2, 0, true, 6, 0},
        {"a singlet block with itself", true, 1, 1, 2, 2, 1, true, 3, 0},
        {"one state with itself", true, 3, 3, 1, 1, 0, true, 0, 6},
        {"singlet and quintet", false, 1, 5, 2, 3, 0, true, 30, 0},
        {"singlet and triplet", false, 1, 3, 2, 3, 0, false, 0, 0},
        {"triplet with itself, two states", true, 3, 3, 2, 2, 0, false, 0, 0},
        {"singlet and quintet with NOSYM=2", false, 1, 5, 2, 3, 2, false, 0, 0},
        {"two singlet blocks with NOSYM=2", false, 1, 1, 3, 2, 2, false, 0, 0},
    };
    for (const auto& c : cases) {
        SoFfSkipped cnt;
        EXPECT_EQ(so_ff_skip_pair(c.same, c.ma, c.mb, c.na, c.nb, c.nosym, cnt), c.skip) << c.what;
        EXPECT_EQ(cnt.forbidden, c.forbidden) << c.what;
        EXPECT_EQ(cnt.diagonal, c.diagonal) << c.what;
    }
}

TEST(SoFfPairs, ComponentsAndProjections) {
    // A request of -2 means both components, with 1 ahead of 0; the flag reduces that to component
    // 0.
    EXPECT_EQ(so_ff_components(-2, false), (std::vector<int>{1, 0}));
    EXPECT_EQ(so_ff_components(0, false), (std::vector<int>{0}));
    EXPECT_EQ(so_ff_components(1, false), (std::vector<int>{1}));
    EXPECT_EQ(so_ff_components(-2, true), (std::vector<int>{0}));
    // Spins and projections are passed doubled so that half-integers stay whole. For S = 1/2 and
    // S' = 3/2, component 0 gives m2p = 3 + 2 * (0 - 1) = 1.
    struct Case {
        bool sm;
        int c, s2, s2p, m2, m2p;
    };
    // Same multiplicity: the ket at M' = S', the bra lowered for c = 1; otherwise the bra at
    // M = S and the ket at M' = S' + c - 1.
    const Case cases[] = {{true, 1, 2, 2, 0, 2}, {true, 0, 2, 2, 2, 2}, {false, 1, 0, 2, 0, 2},
                          {false, 0, 0, 2, 0, 0}, {false, 1, 1, 3, 1, 3}, {false, 0, 1, 3, 1, 1}};
    for (const auto& c : cases) {
        // No case expects -9, so an output left unset fails.
        int m2 = -9, m2p = -9;
        so_ff_projections(c.sm, c.c, c.s2, c.s2p, m2, m2p);
        EXPECT_EQ(m2, c.m2) << c.sm << c.c << c.s2 << c.s2p;
        EXPECT_EQ(m2p, c.m2p) << c.sm << c.c << c.s2 << c.s2p;
    }
}

TEST(SoFfPairs, Banner) {
    const std::string dash(51, '-');
    struct Case {
        int s2, m2, s2p, m2p;
        bool allowed;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, 2, 2, true,
         " " + dash + "\n FORM FACTORS FOR S=0.0 MS= 0.0 AND S'=1.0 MS'= 1.0\n   SOME MATRIX ELEMENTS ARE ALLOWED   BY SYMMETRY\n " +
             dash + "\n"},
        {2, 0, 2, 2, false,
         " " + dash + "\n FORM FACTORS FOR S=1.0 MS= 0.0 AND S'=1.0 MS'= 1.0\n   ALL  MATRIX ELEMENTS ARE FORBIDDEN BY SYMMETRY\n " +
             dash + "\n"},
        {1, 1, 3, 1, true,
         " " + dash + "\n FORM FACTORS FOR S=0.5 MS= 0.5 AND S'=1.5 MS'= 0.5\n   SOME MATRIX ELEMENTS ARE ALLOWED   BY SYMMETRY\n " +
             dash + "\n"},
    };
    for (const auto& c : cases) {
        UnitCapture cap(6);
        so_ff_banner(c.s2, c.m2, c.s2p, c.m2p, c.allowed);
        EXPECT_EQ(cap.text(), c.text);
    }
}

TEST(SoFfPairs, WordLimits) {
    so_ff_limits(10, 65535);  // the largest that fits
    // The death test matches stderr, hence the redirection of unit 6 inside the child. The exit
    // status keeps eight bits, so 911 arrives as 143.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            so_ff_limits(11, 100);
        },
        ::testing::ExitedWithCode(911 & 255),
        " AT MOST 10 ACTIVE ORBITALS AND 65535 CSFS ARE ALLOWED FOR \n 32 BITS AN INTEGER WHEREAS YOU \nHAVE GOT   11 "
        "ACTIVE ORBITALS AND       100 CSFS");
    EXPECT_EXIT(so_ff_limits(4, 65536), ::testing::ExitedWithCode(911 & 255), "");
    // The form-factor pass refuses before it forms anything.
    std::vector<int32_t> list{70000};
    std::vector<int32_t> ibinp, known;
    SoFfPass p;
    // Four orbitals are within the limit, so the refusal comes from the list: its single entry,
    // 70000, is what the message reports, not the list's length.
    p.nact = 4, p.nbuf = 4, p.reclen = 30;
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            soffac(p, list, list, nullptr, ibinp, known, false, 272);
        },
        ::testing::ExitedWithCode(911 & 255), "HAVE GOT    4 ACTIVE ORBITALS AND     70000 CSFS");
}

}  // namespace
}  // namespace korvid
