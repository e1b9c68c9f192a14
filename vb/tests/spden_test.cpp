// The spin density of a VB group from its determinant expansion.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/run.h"
#include "vb/groups.h"
#include "vb/kernels.h"
#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/spden.h"
#include "vb/structures.h"

namespace korvid {
namespace {

double trace_with(const std::vector<double>& d, const std::vector<double>& s, int m) {
    double t = 0;
    for (int p = 1; p <= m; ++p)
        for (int q = 1; q <= m; ++q) t += d[ij00(p, q)] * s[ij00(p, q)];
    return t;
}

TEST(VbSpinDensity, ChargeDensityAgreesWithTheStructureMatrices) {
    // Three non-orthogonal functions, three electrons (doublet) in all CASVB structures: the
    // charge density of the expansion into determinants is the density that the symmetric-group
    // matrix elements give for the same root; the spin density traces to 1.
    const std::string dir = testing::TempDir() + "vbspden_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    setvbpath(dir);
    vb_fill_invers();
    yanghui();
    LTAB = Ltab{};
    const int m = 3;
    GroupIntegrals gi;
    gi.nbf = m;
    gi.s = {0, 1.0, 0.41, 1.0, 0.17, 0.33, 1.0};
    gi.h = {0, -1.3, -0.62, -1.1, -0.25, -0.47, -0.9};
    const int J = m * (m + 1) / 2;
    gi.eri.assign(J * (J + 1) / 2 + 1, 0.0);
    for (int k = 1; k < int(gi.eri.size()); ++k) gi.eri[k] = 0.05 + 0.3 / k;
    std::vector<AoIntegral> all;
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= m; ++k)
                for (int l = 1; l <= k; ++l)
                    if (ij00(k, l) <= ij00(i, j)) all.push_back({i, j, k, l, gi.eri[ij00(ij00(i, j), ij00(k, l))]});
    gi.list = &all;
    const std::vector<double> c{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const GroupStructures cas = setcasvb(3, 1, m, 1, "$01", false);
    ASSERT_GT(cas.count, 2);
    const std::vector<double> zero(J + 1, 0.0);
    const ResonaResult r = resona_core(3, 1, m, cas.count, cas.table, c, gi, zero, 1, 0);
    std::vector<double> charge;
    const std::vector<double> spin = spden(3, 1, cas.count, cas.table.data(), r.c.data(), gi.s, m, &charge);
    for (int k = 1; k <= J; ++k) EXPECT_NEAR(charge[k], r.d1[k], 1e-10) << "element " << k;
    EXPECT_NEAR(trace_with(charge, gi.s, m), 3.0, 1e-10);
    EXPECT_NEAR(trace_with(spin, gi.s, m), 1.0, 1e-10);
    std::filesystem::remove_all(dir);
}

TEST(VbSpinDensity, OrthonormalLimitsAndHighSpin) {
    // Orbital 1 doubly occupied, orbital 2 singly, orthonormal: the ROHF spin density, orbital 2's.
    const std::vector<double> unit{0, 1, 0, 1};
    const int32_t rohf[3] = {1, 1, 2};
    const double one = 1.0;
    std::vector<double> charge;
    std::vector<double> s = spden(3, 1, 1, rohf, &one, unit, 2, &charge);
    EXPECT_NEAR(s[ij00(1, 1)], 0.0, 1e-14);
    EXPECT_NEAR(s[ij00(2, 1)], 0.0, 1e-14);
    EXPECT_NEAR(s[ij00(2, 2)], 1.0, 1e-14);
    EXPECT_NEAR(charge[ij00(1, 1)], 2.0, 1e-14);
    // A singlet pair has no spin density on any orbitals; all spins unpaired: spin = charge.
    const std::vector<double> ov{0, 1.0, 0.6, 1.0};
    const int32_t pair[2] = {1, 2};
    s = spden(2, 0, 1, pair, &one, ov, 2, &charge);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(s[k], 0.0, 1e-14);
    EXPECT_NEAR(trace_with(charge, ov, 2), 2.0, 1e-12);
    s = spden(2, 2, 1, pair, &one, ov, 2, &charge);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(s[k], charge[k], 1e-14);
    EXPECT_NEAR(trace_with(s, ov, 2), 2.0, 1e-12);
}

TEST(VbSpinDensity, MoreThanTwentyElectronsStop) {
    ENDPAUSE = 0;
    std::vector<int32_t> str(21, 1);
    const double one = 1.0;
    const std::vector<double> s{0, 1.0};
    EXPECT_EXIT(spden(21, 1, 1, str.data(), &one, s, 1), testing::ExitedWithCode(911 & 255), "");
}

}  // namespace
}  // namespace korvid
