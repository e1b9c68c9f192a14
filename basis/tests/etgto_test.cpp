// The internal even-tempered minimal basis: shell layouts of the edge elements, the even-tempered
// exponents, primitive normalisation, the contraction check and the tabulated rows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basis/etgto.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {
namespace {

constexpr double kPi32 = 5.5683279968317;

struct Built {
    std::vector<double> ex, cs, cp, csinp, cpinp;
    std::vector<int32_t> ityp, kstart, katom, ktype, kng, kloc, kmin, kmax, ns;
    int32_t loc = 0, nprim = 0, nshell = 0, ovfsh = 0, ovfpr = 0;
};

Built build(int z, int extra, int normf, int mxprim = 200, int mxshell = 20) {
    PAR.maswrk = 1;
    OUTPUT.normf = normf;
    INFOA.nat = 2;  // the shells belong to the second atom
    static const int32_t nangm[4] = {1, 2, 3, 4}, nbfs[4] = {1, 3, 6, 10}, minf[4] = {1, 2, 5, 11},
                         maxf[4] = {1, 4, 10, 20};
    Built b;
    for (auto* v : {&b.ex, &b.cs, &b.cp, &b.csinp, &b.cpinp}) v->assign(200, 0.0);
    for (auto* v : {&b.ityp, &b.kstart, &b.katom, &b.ktype, &b.kng, &b.kloc, &b.kmin, &b.kmax}) v->assign(20, 0);
    b.ns.assign(3, 0);
    etgto(z, extra, b.csinp.data(), b.cpinp.data(), b.ovfsh, b.ovfpr, b.loc, b.ityp.data(), nangm, nbfs, minf, maxf,
          b.ns.data(), b.ex.data(), b.cs.data(), b.cp.data(), b.kstart.data(), b.katom.data(), b.ktype.data(),
          b.kng.data(), b.kloc.data(), b.kmin.data(), b.kmax.data(), b.nprim, b.nshell, mxprim, mxshell);
    return b;
}

// <phi|phi> of shell n (from 0) from the unnormalised-primitive coefficients.
double norm_of(const Built& b, int n) {
    const int g0 = b.kstart[n] - 1, m = b.kng[n];
    const bool p = b.ityp[n] == 2;
    double s = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            const double zz = b.ex[g0 + i] + b.ex[g0 + j];
            s += p ? b.cp[g0 + i] * b.cp[g0 + j] * 0.5 * kPi32 / std::pow(zz, 2.5)
                   : b.cs[g0 + i] * b.cs[g0 + j] * kPi32 / std::pow(zz, 1.5);
        }
    return s;
}

TEST(Etgto, ShellLayoutsOfTheEdgeElements) {
    struct Case {
        int z, extra;
        std::vector<int32_t> types, prims;
        int functions;
    };
    const Case cases[] = {
        {1, 0, {1}, {8}, 1},
        {1, 1, {1, 1}, {8, 1}, 2},
        {4, 1, {1, 1, 1}, {14, 14, 1}, 3},
        {6, 1, {1, 1, 2, 1, 2}, {14, 14, 7, 1, 1}, 9},
        {11, 0, {1, 1, 2, 1}, {18, 18, 9, 18}, 6},
        {11, 1, {1, 1, 2, 1, 1}, {18, 18, 9, 18, 1}, 7},
        {18, 0, {1, 1, 2, 1, 2}, {18, 18, 12, 18, 12}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Z=" + std::to_string(c.z) + " extra=" + std::to_string(c.extra));
        const Built b = build(c.z, c.extra, 0);
        ASSERT_EQ(b.nshell, int(c.types.size()));
        EXPECT_EQ(b.ns[1], b.nshell);
        EXPECT_EQ(b.loc, c.functions);
        int first = 1, loc = 1;
        for (int n = 0; n < b.nshell; ++n) {
            EXPECT_EQ(b.ityp[n], c.types[n]);
            EXPECT_EQ(b.kng[n], c.prims[n]);
            EXPECT_EQ(b.kstart[n], first);
            EXPECT_EQ(b.kloc[n], loc);
            EXPECT_EQ(b.katom[n], 2);
            EXPECT_EQ(b.kmin[n], c.types[n] == 1 ? 1 : 2);
            EXPECT_EQ(b.kmax[n], c.types[n] == 1 ? 1 : 4);
            first += c.prims[n];
            loc += c.types[n] == 1 ? 1 : 3;
        }
        EXPECT_EQ(b.nprim, first - 1);
    }
}

TEST(Etgto, EvenTemperedExponentsAndTheExtraShell) {
    const Built b = build(1, 1, 0);
    for (int k = 1; k <= 8; ++k) EXPECT_NEAR(b.ex[k - 1], 0.0304322 * std::pow(2.84371, k), 1e-12 * b.ex[k - 1]);
    EXPECT_NEAR(b.ex[0], 0.0865, 1e-4);
    EXPECT_NEAR(b.ex[7], 130.1, 0.1);
    // The extra shell: the most diffuse exponent alone, normalised by its own factors.
    EXPECT_DOUBLE_EQ(b.ex[8], b.ex[0]);
    EXPECT_NEAR(b.csinp[8], 1.0, 1e-12);
    EXPECT_NEAR(norm_of(b, 1), 1.0, 1e-12);
    // Carbon's extra P shell takes the first exponent of its p set.
    const Built c = build(6, 1, 0);
    EXPECT_NEAR(c.ex[c.kstart[4] - 1], 0.03229 * 2.81511, 1e-12);
}

TEST(Etgto, EveryTabulatedContractionIsNormalisedOnItsOwn) {
    // With NORMF=1 no factor is applied: the tables themselves must hold normalised contractions,
    // and the primitive factors are the only change from the tabulated numbers.
    for (int z = 1; z <= 18; ++z) {
        SCOPED_TRACE("Z=" + std::to_string(z));
        const Built b = build(z, 1, 1);
        for (int n = 0; n < b.nshell; ++n) {
            EXPECT_NEAR(norm_of(b, n), 1.0, 1.0e-6) << "shell " << n + 1;
            const int g = b.kstart[n] - 1;
            const double zeta = b.ex[g];
            if (b.ityp[n] == 1)
                EXPECT_NEAR(b.cs[g], b.csinp[g] * std::pow(2 * zeta / M_PI, 0.75), 1e-12 * std::abs(b.cs[g]) + 1e-300);
            else
                EXPECT_NEAR(b.cp[g], b.cpinp[g] * std::pow(2 * zeta / M_PI, 0.75) * 2 * std::sqrt(zeta),
                            1e-12 * std::abs(b.cp[g]) + 1e-300);
        }
        // With the check on, the factor brings every shell to 1 within rounding.
        const Built c = build(z, 1, 0);
        for (int n = 0; n < c.nshell; ++n) EXPECT_NEAR(norm_of(c, n), 1.0, 1.0e-12) << "shell " << n + 1;
    }
}

TEST(Etgto, PublishedHydrogenAndHeliumRows) {
    double ex[30], cf[80];
    etone(ex, cf, 1);
    EXPECT_DOUBLE_EQ(cf[0], 0.278547941);
    EXPECT_DOUBLE_EQ(cf[7], 0.000892506013);
    EXPECT_DOUBLE_EQ(cf[8], 1.0);
    etone(ex, cf, 2);
    EXPECT_DOUBLE_EQ(cf[1], 0.468136547);
    EXPECT_NEAR(ex[0], 0.061317 * 3.0693, 1e-15);
}

TEST(Etgto, LimitsSetTheOverflowFlags) {
    Built b = build(11, 1, 0, 200, 3);
    EXPECT_EQ(b.ovfsh, 1);
    EXPECT_EQ(b.ovfpr, 0);
    b = build(11, 1, 0, 40, 20);
    EXPECT_EQ(b.ovfpr, 1);
    EXPECT_EQ(b.ovfsh, 0);
}

}  // namespace
}  // namespace korvid
