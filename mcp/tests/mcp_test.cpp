// The library's contract, the contraction strings and the core projector of d and f shells.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/mmp2.h"
#include "core/records/molecule.h"
#include "mcp/mcp.h"

namespace korvid {
namespace {

TEST(McpContraction, StringsAgainstPrimitiveCounts) {
    struct Case {
        const char* s;
        int nprm, status;
        std::vector<int> functions;
    };
    const Case cases[] = {
        {"211", 4, 0, {2, 1, 1}}, {"22", 4, 0, {2, 2}},   {"4", 4, 0, {4}},      {"931", 13, 0, {9, 3, 1}},
        {"121", 13, 0, {12, 1}},  {"1", 10, 0, {10}},     {"A", 10, 0, {10}},    {"301", 4, 0, {3}},
        {"32", 4, 2, {}},         {"3X", 4, 1, {}},       {"31  9", 4, 0, {3, 1}},
    };
    for (const Case& c : cases) {
        int d[20];
        std::string s(c.s);
        s.resize(20, ' ');
        EXPECT_EQ(mcp_contraction(s, c.nprm, d), c.status) << c.s;
        if (c.status != 0) continue;
        std::vector<int> got;
        for (int k = 0; k < 20 && d[k] != 0; ++k) got.push_back(d[k]);
        EXPECT_EQ(got, c.functions) << c.s;
    }
}

TEST(McpLibrary, StatusAndCodes) {
    struct Case {
        int iz, code, istat;
        std::vector<int> codes;  // icodes expected (only when the element is in the library)
    };
    const Case cases[] = {
        {1, 111, 1, {}},          {2, 111, 1, {}},        {0, 111, 1, {}},   {87, 111, 1, {}},
        {11, 111, 2, {112}},      {6, 112, 2, {111}},     {10, -1, 2, {111}}, {31, -1, 2, {111, 122}},
        {57, 121, 2, {122}},      {25, -1, 2, {111, 112}}, {50, 111, 2, {121, 122}},
    };
    for (const Case& c : cases) {
        McpArgs a;
        a.icodes.fill(77);
        a.mode = 1, a.iz = c.iz, a.icode = c.code;
        a.nmp0 = -5;
        mcplib(a);
        EXPECT_EQ(a.istat, c.istat) << c.iz;
        EXPECT_EQ(a.nmp0, -5) << "nothing but icodes and istat written for Z " << c.iz;
        if (c.istat == 1) continue;
        for (size_t k = 0; k < 10; ++k) EXPECT_EQ(a.icodes[k], k < c.codes.size() ? c.codes[k] : 0) << c.iz;
    }
}

TEST(McpLibrary, NeonSets) {
    McpArgs core;
    core.mode = 1, core.iz = 10, core.icode = 111;
    core.vlabel = "KEEP";
    mcplib(core);
    ASSERT_EQ(core.istat, 0);
    EXPECT_EQ(core.ncore, 2.0);
    EXPECT_EQ(core.nmp0, 2);
    EXPECT_EQ(core.nmp1, 0);
    EXPECT_EQ(core.nshl, 1);
    EXPECT_EQ(core.ityp[0], 1);
    EXPECT_EQ(core.nprm[0], 7);
    EXPECT_EQ(core.bcore[0], 65.54485);
    EXPECT_EQ(core.expn[4], 17.711633);
    EXPECT_EQ(core.vlabel, "KEEP");
    McpArgs val;
    val.mode = 0, val.iz = 10, val.icode = 111;
    mcplib(val);
    ASSERT_EQ(val.istat, 0);
    EXPECT_EQ(val.vlabel, "2S/2P" + std::string(15, ' '));
    EXPECT_EQ(val.defcon[0], "31" + std::string(18, ' '));
    EXPECT_EQ(val.defcon[1], "31" + std::string(18, ' '));
    EXPECT_EQ(val.nshl, 2);
    EXPECT_EQ(val.ityp[1], 2);
    EXPECT_EQ(val.coef[7], 0.35837653);
    EXPECT_EQ(val.nmp0, 0);
}

// One atom at the origin with a one-primitive core shell of type t and exponent a; the basis is
// one s shell and one shell of the core's own type and exponent.
struct ProjectorCase {
    int type;  // 3 d, 4 f
    int ncart, nsph;
};

class McpProjector : public ::testing::TestWithParam<ProjectorCase> {};

TEST_P(McpProjector, SphericalRankAndNoSLikePart) {
    const ProjectorCase pc = GetParam();
    const double a = 0.8, b = 3.0;
    OUTPUT = Output{};
    INFOA = Infoa{};
    INFOA.nat = 1;
    INFOA.zan[1] = 10.0;
    NSHEL = Nshel{};
    const int lmin[5] = {0, 1, 2, 5, 11}, lmax[5] = {0, 1, 4, 10, 20};
    // s shell (1 primitive) and the shell of the core's type.
    NSHEL.nshell = 2;
    for (int s = 1; s <= 2; ++s) {
        const int t = s == 1 ? 1 : pc.type;
        NSHEL.kstart[s] = s, NSHEL.katom[s] = 1, NSHEL.ktype[s] = t, NSHEL.kng[s] = 1;
        NSHEL.kmin[s] = lmin[t], NSHEL.kmax[s] = lmax[t];
        NSHEL.kloc[s] = s == 1 ? 1 : 2;
        NSHEL.ex[s] = a;
    }
    double cs[1] = {1.0}, cp[1] = {0}, cd[1] = {0}, cf[1] = {0};
    double ex[1] = {a};
    mmpnor(10, 1, 0, 0, 1, 1, ex, cs, cp, cd, cf);
    NSHEL.cs[1] = cs[0];
    double ds[1] = {0}, dp[1] = {0}, dd[1] = {pc.type == 3 ? 1.0 : 0.0}, df[1] = {pc.type == 4 ? 1.0 : 0.0};
    mmpnor(10, 1, 0, 0, 1, 1, ex, ds, dp, dd, df);
    NSHEL.cd[2] = dd[0], NSHEL.cf[2] = df[0];
    INFOA.num = 1 + pc.ncart;
    MMP2 = Mmp2{};
    MMP2.cnone[1] = 0, MMP2.ncsh[1] = 1;
    MMP2.bcore[1] = b, MMP2.csfst[1] = 1, MMP2.csnpr[1] = 1, MMP2.cstyp[1] = pc.type;
    MMP2.csmin[1] = lmin[pc.type], MMP2.csmax[1] = lmax[pc.type], MMP2.csloc[1] = 1, MMP2.csloc[2] = 1 + pc.ncart;
    MMP2.cex[1] = a, MMP2.ccd[1] = dd[0], MMP2.ccf[1] = df[0];
    const int n = INFOA.num, mpsiz = 20;
    std::vector<double> smp(size_t(mpsiz * n), 0.0), h(size_t(n * (n + 1) / 2), 0.0);
    mcp_core_overlaps(smp.data(), mpsiz, n);
    mcp_projector_matrix(h.data(), smp.data(), mpsiz, n);
    // The s function overlaps xx, yy, zz of the core shell equally and nothing else: the
    // projector onto the spherical components gives it nothing.
    if (pc.type == 3) EXPECT_GT(std::fabs(smp[0]), 0.1);
    for (int p = 1; p <= n; ++p) EXPECT_NEAR(h[size_t(p * (p - 1) / 2)], 0.0, 1e-12) << p;
    // On the shell that equals the core function, the projector is B times an idempotent of
    // rank 2l+1 in the shell's metric: tr(S^-1 P) = B (2l+1) and P S^-1 P = B P. S is the
    // overlap block (the SMP columns of the shell), found with a plain Gauss-Jordan inverse.
    const int m = pc.ncart;
    std::vector<double> S(size_t(m * m)), P(size_t(m * m)), Si(size_t(m * m), 0.0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            S[size_t(i * m + j)] = smp[size_t(i + mpsiz * (1 + j))];
            const int p = std::max(i, j) + 2, q = std::min(i, j) + 2;
            P[size_t(i * m + j)] = h[size_t(p * (p - 1) / 2 + q - 1)];
        }
    std::vector<double> w = S;
    for (int i = 0; i < m; ++i) Si[size_t(i * m + i)] = 1.0;
    for (int c = 0; c < m; ++c) {
        int piv = c;
        for (int r = c; r < m; ++r)
            if (std::fabs(w[size_t(r * m + c)]) > std::fabs(w[size_t(piv * m + c)])) piv = r;
        for (int k = 0; k < m; ++k) std::swap(w[size_t(c * m + k)], w[size_t(piv * m + k)]), std::swap(Si[size_t(c * m + k)], Si[size_t(piv * m + k)]);
        const double d = w[size_t(c * m + c)];
        for (int k = 0; k < m; ++k) w[size_t(c * m + k)] /= d, Si[size_t(c * m + k)] /= d;
        for (int r = 0; r < m; ++r) {
            if (r == c) continue;
            const double f = w[size_t(r * m + c)];
            for (int k = 0; k < m; ++k) w[size_t(r * m + k)] -= f * w[size_t(c * m + k)], Si[size_t(r * m + k)] -= f * Si[size_t(c * m + k)];
        }
    }
    double tr = 0;
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < m; ++k) tr += Si[size_t(i * m + k)] * P[size_t(k * m + i)];
    EXPECT_NEAR(tr, b * pc.nsph, 1e-10);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            double v = 0;
            for (int k = 0; k < m; ++k)
                for (int l = 0; l < m; ++l) v += P[size_t(i * m + k)] * Si[size_t(k * m + l)] * P[size_t(l * m + j)];
            EXPECT_NEAR(v, b * P[size_t(i * m + j)], 1e-10) << i << " " << j;
        }
}

INSTANTIATE_TEST_SUITE_P(Shells, McpProjector, ::testing::Values(ProjectorCase{3, 6, 5}, ProjectorCase{4, 10, 7}));

}  // namespace
}  // namespace korvid
