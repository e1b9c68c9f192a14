// The special functions against mpmath (30 digits) within the accuracy they promise, their switch
// points and symmetries, the radial moments and the sphere-integral table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integrals/ecp_special.h"

namespace korvid {
namespace {

TEST(EcpSpecialFunctions, AgainstReferenceValues) {
    dawt();
    dawert();
    errt();
    struct Case {
        double (*f)(double);
        double x, want, tol;
    };
    const Case cases[] = {
        {dawf, 0.3, 0.28263166502131193, 5.4e-11},   {dawf, 2.0, 0.30134038892379197, 5.4e-11},
        {dawf, 4.1, 0.12596465843434613, 5.4e-11},   {dawf, 6.3, 0.080405294895388341, 5.4e-11},
        {dawf, 9.99, 0.050304668236845247, 5.4e-11}, {dawf, 12.0, 0.04181287645398826, 5.4e-11},
        {dawf, -12.0, -0.04181287645398826, 5.4e-11}, {dawerf, 1.0, 0.29996614486586458, 4.7e-11},
        {dawerf, -1.0, 0.29996614486586458, 4.7e-11}, {dawerf, 0.01, 5.6415197235063152e-5, 4.7e-11},
        {dawerf, 3.7, 0.14074969818364755, 4.7e-11}, {dawerf, 9.9, 0.050766750651804699, 4.7e-11},
        {errf, 0.1, 0.11246291601828489, 3e-11},     {errf, 2.0, 0.99532226501895273, 3e-11},
        {errf, -2.0, -0.99532226501895273, 3e-11},   {errf, 3.3, 0.99999694229020356, 3e-11},
        {errf, 4.85, 0.99999999999306246, 3e-11},
    };
    // The tolerances are absolute, so small values are held less tightly in relative terms:
    // dawerf(0.01) is about 5.6e-5, and 4.7e-11 on it is roughly 8e-7 relative.
    for (const Case& c : cases) EXPECT_NEAR(c.f(c.x), c.want, c.tol) << c.x;
    // erf(4.85) is 6.9e-12 short of 1, already within 3e-11, so only exact equality shows that the
    // constant 1 has taken over by 4.86.
    EXPECT_EQ(errf(4.86), 1.0);
    EXPECT_EQ(errf(-4.86), -1.0);
    EXPECT_EQ(errf(-2.0), -errf(2.0));
    EXPECT_EQ(dawerf(-1.0), dawerf(1.0));
    // Dense sweep: erf through its whole table.
    for (double x = 0; x < 4.86; x += 0.0137) EXPECT_NEAR(errf(x), std::erf(x), 3e-11) << x;
}

TEST(EcpSpecialFunctions, RadialMoments) {
    for (double a : {0.3, 1.0, 7.5}) {
        // The integral of x^n exp(-a x^2) from 0 to infinity; the tolerance scales with fa because
        // the moments span many decades.
        for (int n = 0; n <= 17; ++n)
            EXPECT_NEAR(fa(n, a), std::tgamma((n + 1) / 2.0) / (2 * std::pow(a, (n + 1) / 2.0)),
                        1e-11 * fa(n, a))
                << n << " " << a;
        // For n = 17 the gamma factor is 8! = 40320, halved to 20160.
        EXPECT_NEAR(fa(17, a), 20160 / std::pow(a, 9), 1e-13 * fa(17, a));
    }
}

TEST(EcpSpecialFunctions, SphereTable) {
    // No sphere integral of a monomial with these powers is negative, so -1 marks an unwritten
    // entry.
    std::vector<double> t(25 * 25 * 25, -1.0);
    ftab(t.data(), 6);
    auto at = [&](int p, int q, int s) { return t[p + 25 * (q + 25 * s)]; };
    // Full 4 pi is 1.7e-13 larger; a third of that, 5.7e-14, would exceed the 1e-14 allowed at
    // (2,0,0).
    const double four_pi = 12.566370614359;
    EXPECT_NEAR(at(2, 0, 0), four_pi / 3, 1e-14);
    EXPECT_NEAR(at(2, 2, 0), four_pi / 15, 1e-14);
    EXPECT_NEAR(at(2, 2, 2), four_pi / 105, 1e-14);
    EXPECT_NEAR(at(24, 0, 0), four_pi / 25, 1e-14);
    // Double factorials: 3!! 5!! 1!! over (4+6+2+1)!! = 13!!.
    EXPECT_NEAR(at(4, 6, 2), four_pi * 3 * 15 * 1 / (13.0 * 11 * 9 * 7 * 5 * 3), 1e-15);
    EXPECT_EQ(at(1, 0, 0), 0.0);
    // One odd power is enough to make the integral vanish.
    EXPECT_EQ(at(23, 24, 24), 0.0);
    for (double v : t) EXPECT_NE(v, -1.0);  // every entry filled with LMAX 6
}

}  // namespace
}  // namespace korvid
