// $LMOTRAN recombinations and $LOCVBO atom restrictions of the start orbitals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/run.h"
#include "vb/kernels.h"
#include "vb/lmotran.h"
#include "vb/package.h"

namespace korvid {
namespace {

struct Input {
    explicit Input(const std::vector<const char*>& lines) {
        path = testing::TempDir() + "vb_lmotran_" + std::to_string(getpid()) + ".V80";
        std::remove(path.c_str());
        EXPECT_TRUE(vbopen_text(IOENGI_UNIT, path));
        for (const char* l : lines) vbwrite_line(IOENGI_UNIT, l);
        vbrewind(IOENGI_UNIT);
    }
    ~Input() {
        vbclose(IOENGI_UNIT);
        std::remove(path.c_str());
    }
    std::string path;
};

TEST(VbLmotran, CombinationsFromTheLmosAsTheyWere) {
    // Two functions, two atoms, three LMOs. New orbital for LMO 1: LMO1 + 2 LMO2; for LMO 2: the
    // old LMO 1 alone (not the new one), the coefficients over two records.
    Input in({"$LMOTRAN", "2", "1 2", "2", "1 2", "1.0 2.0", "1", "1", "-1.0"});
    std::vector<double> lmo{1, 0, 0, 1, 0.5, 0.5}, pop{1.0, 0.0, 0.2, 1.8, 1.0, 1.0}, e{-1.0, -0.5, -0.2};
    lmotrn(2, lmo, 2, pop, e, 3);
    EXPECT_EQ(lmo, (std::vector<double>{1, 2, -1, 0, 0.5, 0.5}));
    // Populations sum c^2 P: 1*(1,0) + 4*(0.2,1.8); energies sum c^2 e / sum c^2.
    EXPECT_NEAR(pop[0], 1.8, 1e-15);
    EXPECT_NEAR(pop[1], 7.2, 1e-15);
    EXPECT_NEAR(pop[2], 1.0, 1e-15);
    EXPECT_NEAR(pop[3], 0.0, 1e-15);
    EXPECT_NEAR(e[0], (-1.0 - 4 * 0.5) / 5, 1e-15);
    EXPECT_EQ(e[1], -1.0);
    EXPECT_EQ(e[2], -0.2);
}

TEST(VbLmotran, AbsentOrOutOfRange) {
    std::vector<double> lmo{1, 0, 0, 1}, pop{1, 0, 0, 1}, e{-1, -0.5};
    {
        Input in({"#! VB(2)/STO-3G", ""});
        lmotrn(2, lmo, 2, pop, e, 2);
        EXPECT_EQ(lmo, (std::vector<double>{1, 0, 0, 1}));
    }
    ENDPAUSE = 0;
    {
        Input in({"$LMOTRAN", "1", "1", "1", "3", "1.0"});
        EXPECT_EXIT(lmotrn(2, lmo, 2, pop, e, 2), testing::ExitedWithCode(911 & 255), "");
    }
}

double ov(const std::vector<double>& s, const std::vector<double>& c, int n, int p, int q) {
    double x = 0;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) x += c[a + p * n] * s[ij00(a + 1, b + 1)] * c[b + q * n];
    return x;
}

TEST(VbLocvbo, RestrictedThenLowdinPerAtom) {
    // Functions 1, 2 on atom 1, function 3 on atom 2. Orbitals 1 and 2 kept on atom 1 and
    // orthonormalised together; orbital 3 kept on atoms 2 and 1, alone under its tag: unchanged.
    const std::vector<int> atom_of{1, 1, 2};
    const std::vector<double> s{0, 1.0, 0.3, 1.0, 0.2, 0.4, 1.0};
    const std::vector<double> c0{0.9, 0.2, 0.3, 0.1, 0.8, -0.4, 0.5, 0.5, 0.5};
    std::vector<double> c = c0;
    {
        Input in({"$LOCVBO", "3", "1 1 1", "2 1", "1", "3 2 2 1"});
        locvbo(3, c, 3, 2, atom_of, s);
    }
    EXPECT_EQ(c[2], 0.0);
    EXPECT_EQ(c[5], 0.0);
    EXPECT_NEAR(ov(s, c, 3, 0, 0), 1.0, 1e-12);
    EXPECT_NEAR(ov(s, c, 3, 1, 1), 1.0, 1e-12);
    EXPECT_NEAR(ov(s, c, 3, 0, 1), 0.0, 1e-12);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(c[a + 6], c0[a + 6]);
    // $NOATMLWD: the restriction alone.
    c = c0;
    {
        Input in({"$LOCVBO", "1", "2 1 1", "$NOATMLWD"});
        locvbo(3, c, 3, 2, atom_of, s);
    }
    EXPECT_EQ(c, (std::vector<double>{0.9, 0.2, 0.3, 0.1, 0.8, 0.0, 0.5, 0.5, 0.5}));
    ENDPAUSE = 0;
    Input in({"$LOCVBO", "1", "4 1 1"});
    EXPECT_EXIT(locvbo(3, c, 3, 2, atom_of, s), testing::ExitedWithCode(911 & 255), "");
}

}  // namespace
}  // namespace korvid
