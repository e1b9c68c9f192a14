// The EOM driver's working switches and the record lengths of its work files.
#include <gtest/gtest.h>

#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"

namespace korvid {
namespace {

TEST(EomDriver, RecordLengthsOfTheWorkFiles) {
    struct Case {
        int no, nu;
        int64_t star, vec1, vec2, pppp, mmpp, mmhpp;
    };
    // Singles plus all doubles, one virtual cube, and the larger of the two triples pieces.
    const Case cases[] = {
        {5, 20, 10100, 100, 10000, 8000, 800, 4000}, {4, 3, 156, 12, 144, 27, 32, 96}, {1, 1, 2, 1, 1, 1, 2, 2}};
    for (const Case& c : cases) {
        const EomFileSizes s = eom_file_sizes(c.no, c.nu);
        EXPECT_EQ(s.star, c.star) << c.no << " " << c.nu;
        EXPECT_EQ(s.vec1, c.vec1);
        EXPECT_EQ(s.vec2, c.vec2);
        EXPECT_EQ(s.pppp, c.pppp);
        EXPECT_EQ(s.mmpp, c.mmpp);
        EXPECT_EQ(s.mmhpp, c.mmhpp);
    }
}

TEST(EomDriver, WorkingSwitches) {
    EOMPAR = Eompar{};
    EOMPAR.nstate = {3, 0, 2, 0, 0, 0, 0, 0};
    EOMPAR.maxeom = 35;
    EOMPAR.miceom = 0;
    EOMPAR.meom = 2;
    EOMPAR.noact = 2;
    EOMPAR.nuact = 3;
    eom_switches();
    EXPECT_EQ(EOMINF.nstot, 5);
    EXPECT_EQ(EOMINF.miceom, 35);
    EXPECT_EQ(EOMINF.maxeom, 35);
    EXPECT_EQ(EOMINF.meom, 2);
    EXPECT_EQ(EOMINF.noact, 2);
    EXPECT_EQ(EOMINF.nuact, 3);
    EOMPAR.miceom = 12;
    eom_switches();
    EXPECT_EQ(EOMINF.miceom, 12);
    EOMPAR = Eompar{};
}

}  // namespace
}  // namespace korvid
