// The spin-orbit interaction of the basis with model-core-potential core shells: the core shells
// of a basis are moved into MMP2, and the 4 J - 6 K matrices must equal 2 J - 3 (K - K^T) formed
// from the ordinary two-electron spin-orbit quartets over the basis with the core shells added
// (J over both triangles, so its antisymmetry and the lower-triangle halving are checked too);
// the one-centre switch, component flags, no core shells, mpbaschk, the per-process shares.
#include "spinorbit/mcp2e.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/records/contrl.h"
#include "core/records/mmp2.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "integrals/tests/shell_fixture.h"
#include "spinorbit/so1e.h"
#include "spinorbit/so2e.h"
#include "spinorbit/tests/capture.h"

namespace korvid {
namespace {

using testing_shells::build;
using testing_shells::ShellSpec;

// Valence basis of two atoms (s, L, p, d on atom 1; s, p, d on atom 2; an f shell on atom 1 when
// asked for), bohr.
bool g_with_f = false;
std::vector<ShellSpec> basis_shells() {
    std::vector<ShellSpec> b = {{1, 1, {4.2, 0.9}, {0.4, 0.7}, {}},
                                {1, 0, {1.3, 0.35}, {-0.2, 0.9}, {0.5, 0.6}},
                                {1, 2, {0.8}, {1.0}, {}},
                                {1, 3, {1.1}, {1.0}, {}},
                                {2, 1, {2.0, 0.5}, {0.5, 0.6}, {}},
                                {2, 2, {0.7}, {1.0}, {}},
                                {2, 3, {0.6}, {1.0}, {}}};
    if (g_with_f) b.insert(b.begin() + 4, ShellSpec{1, 4, {0.9}, {1.0}, {}});
    return b;
}
const std::vector<testing_shells::Atom> kAtoms = {{9, 0.0, 0.1, -0.2}, {3, 0.3, 1.1, 2.4}};

struct Layout {
    const char* name;
    std::vector<ShellSpec> core;  // appended after the basis shells
};

// The core shells into MMP2 (from the full shell table), NSHEL back to the basis alone.
// Returns the basis-function count.
int split_core(const Layout& c) {
    std::vector<ShellSpec> all = basis_shells();
    const int nbs = int(all.size());
    const int nb = build(kAtoms, all);
    all.insert(all.end(), c.core.begin(), c.core.end());
    build(kAtoms, all);
    MMP2 = Mmp2{};
    for (int a = 1; a <= INFOA.nat; ++a) MMP2.cnone[size_t(a)] = 1;
    int prim = 1, s = 0;
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int sh = nbs + 1; sh <= NSHEL.nshell; ++sh) {
            if (NSHEL.katom[sh] != a) continue;
            MMP2.cnone[size_t(a)] = 0;
            ++MMP2.ncsh[size_t(a)];
            ++s;
            MMP2.csfst[size_t(s)] = prim, MMP2.csnpr[size_t(s)] = NSHEL.kng[sh];
            MMP2.cstyp[size_t(s)] = NSHEL.ktype[sh], MMP2.csmin[size_t(s)] = NSHEL.kmin[sh];
            MMP2.csmax[size_t(s)] = NSHEL.kmax[sh], MMP2.csloc[size_t(s)] = NSHEL.kloc[sh];
            for (int g = 0; g < NSHEL.kng[sh]; ++g, ++prim) {
                const int p = NSHEL.kstart[sh] + g;
                MMP2.cex[size_t(prim)] = NSHEL.ex[size_t(p)], MMP2.ccs[size_t(prim)] = NSHEL.cs[size_t(p)];
                MMP2.ccp[size_t(prim)] = NSHEL.cp[size_t(p)], MMP2.ccd[size_t(prim)] = NSHEL.cd[size_t(p)];
                MMP2.ccf[size_t(prim)] = NSHEL.cf[size_t(p)];
            }
        }
    build(kAtoms, basis_shells());
    return nb;
}

// 2 J - 3 (K - K^T) from so2e_quartet over the full shell table (basis shells 1..nbs, core
// shells after them); onecnt keeps only quartets on one atom.
std::vector<double> direct(const Layout& c, int onecnt) {
    std::vector<ShellSpec> all = basis_shells();
    const int nbs = int(all.size());
    const int nb = build(kAtoms, all);
    all.insert(all.end(), c.core.begin(), c.core.end());
    build(kAtoms, all);
    setpnrm();
    const size_t n2 = size_t(nb) * nb;
    std::vector<double> j(3 * n2, 0.0), k(3 * n2, 0.0), block;
    const int nc = 15;
    block.resize(3 * size_t(nc) * nc * nc * nc);
    auto at = [&](int i, int jj, int kk, int ll) {
        return 3 * (size_t(i) + size_t(nc) * (size_t(jj) + size_t(nc) * (size_t(kk) + size_t(nc) * size_t(ll))));
    };
    auto ncomp = [](int s) { return NSHEL.kmax[s] - NSHEL.kmin[s] + 1; };
    for (int cc = nbs + 1; cc <= NSHEL.nshell; ++cc)
        for (int a = 1; a <= nbs; ++a)
            for (int b = 1; b <= nbs; ++b) {
                if (onecnt && (NSHEL.katom[a] != NSHEL.katom[cc] || NSHEL.katom[b] != NSHEL.katom[cc])) continue;
                // J: (a b | c c), both triangles (a = b gives the lower one only, then mirrored).
                std::fill(block.begin(), block.end(), 0.0);
                so2e_quartet(a, b, cc, cc, block.data(), nc);
                for (int i = 0; i < ncomp(a); ++i)
                    for (int jj = 0; jj < (a == b ? i : ncomp(b)); ++jj)
                        for (int q = 0; q < ncomp(cc); ++q)
                            for (int x = 0; x < 3; ++x) {
                                const size_t r = size_t(NSHEL.kloc[a] + i - 1), s = size_t(NSHEL.kloc[b] + jj - 1);
                                const double v = block[at(i, jj, q, q) + size_t(x)];
                                j[x * n2 + r + size_t(nb) * s] += v;
                                if (a == b) j[x * n2 + s + size_t(nb) * r] -= v;
                            }
                // K: (a c | b c).
                std::fill(block.begin(), block.end(), 0.0);
                so2e_quartet(a, cc, b, cc, block.data(), nc);
                for (int i = 0; i < ncomp(a); ++i)
                    for (int q = 0; q < ncomp(cc); ++q)
                        for (int m = 0; m < ncomp(b); ++m)
                            for (int x = 0; x < 3; ++x)
                                k[x * n2 + size_t(NSHEL.kloc[a] + i - 1) + size_t(nb) * size_t(NSHEL.kloc[b] + m - 1)] +=
                                    block[at(i, q, m, q) + size_t(x)];
            }
    std::vector<double> r(3 * n2);
    for (int x = 0; x < 3; ++x)
        for (int p = 0; p < nb; ++p)
            for (int q = 0; q < nb; ++q) {
                const size_t pq = x * n2 + size_t(p) + size_t(nb) * q, qp = x * n2 + size_t(q) + size_t(nb) * p;
                r[pq] = 2 * j[pq] - 3 * (k[pq] - k[qp]);
            }
    return r;
}

struct McpRun {
    std::vector<double> result, exch;
    std::string text;
};

McpRun run_mcp(int nb, const int* comp, int onecnt, bool print = false) {
    McpRun r;
    r.result.assign(3 * size_t(nb) * nb, 7.0);  // cleared by the routine
    r.exch.assign(r.result.size(), 7.0);
    std::vector<int32_t> catom(Mmp2::kShells + 1, 0);
    std::vector<double> gzero(Mmp2::kPrims + 1, 5.0);
    UnitCapture cap(6);
    mcp2eint(nb, r.result.data(), r.exch.data(), catom.data(), gzero.data(), comp, onecnt, print);
    r.text = cap.text();
    return r;
}

double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}
double max_abs(const std::vector<double>& a) {
    double d = 0;
    for (double v : a) d = std::max(d, std::fabs(v));
    return d;
}

class McpSo : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = PAR;
        PAR = Par{};
        OUTPUT.itol = 20;
        OUTPUT.normf = OUTPUT.normp = 0;
    }
    void TearDown() override {
        PAR = saved_;
        MMP2 = Mmp2{};
        g_with_f = false;
    }
    Par saved_;
};

const std::vector<Layout> kLayouts = {
    {"s_and_p_on_atom1", {{1, 1, {25.0, 7.0}, {0.3, 0.8}, {}}, {1, 2, {6.0}, {1.0}, {}}}},
    {"s_on_atom1_p_on_atom2", {{1, 1, {18.0}, {1.0}, {}}, {2, 2, {5.0, 1.8}, {0.4, 0.7}, {}}}},
    {"s_and_p_on_both", {{1, 1, {20.0}, {1.0}, {}}, {1, 2, {5.5}, {1.0}, {}}, {2, 1, {9.0}, {1.0}, {}},
                         {2, 2, {3.0}, {1.0}, {}}}},
};

TEST_F(McpSo, MatchesTheQuartetsOfTheBasisWithTheCoreShellsAdded) {
    const int all[3] = {1, 1, 1};
    for (const Layout& c : kLayouts)
        for (int onecnt : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " onecnt " + std::to_string(onecnt));
            const std::vector<double> want = direct(c, onecnt);
            const int nb = split_core(c);
            const McpRun got = run_mcp(nb, all, onecnt);
            ASSERT_GT(max_abs(want), 1e-3);
            EXPECT_LT(max_diff(got.result, want), 1e-10);
            EXPECT_NE(got.text.find("COULOMB-LIKE MCP 2E SOC INTEGRALS COMPUTED."), std::string::npos);
            EXPECT_NE(got.text.find("EXCHANGE-LIKE MCP 2E SOC INTEGRALS COMPUTED."), std::string::npos);
        }
}

TEST_F(McpSo, OneCentreSwitchDropsTheQuartetsOverTwoAtoms) {
    const int all[3] = {1, 1, 1};
    const Layout& c = kLayouts[0];  // core shells on atom 1 only
    const int nb = split_core(c);
    const McpRun full = run_mcp(nb, all, 0), one = run_mcp(nb, all, 1);
    const int nb1 = NSHEL.kloc[5] - 1;  // functions of atom 1
    double two = 0, same = 0, lost = 0;
    for (int x = 0; x < 3; ++x)
        for (int p = 0; p < nb; ++p)
            for (int q = 0; q < nb; ++q) {
                const size_t e = size_t(x) * nb * nb + p + size_t(nb) * q;
                if (p < nb1 && q < nb1) {
                    same = std::max(same, std::fabs(one.result[e]));
                    lost = std::max(lost, std::fabs(full.result[e] - one.result[e]));
                } else {
                    two = std::max(two, std::fabs(one.result[e]));
                    lost = std::max(lost, std::fabs(full.result[e]));
                }
            }
    EXPECT_EQ(two, 0.0);  // a function on atom 2 is in no one-atom quartet
    EXPECT_GT(same, 1e-3);
    EXPECT_GT(lost, 1e-6);  // the two-atom quartets carried something
}

TEST_F(McpSo, ComponentFlagsAndNoCoreShells) {
    const Layout& c = kLayouts[2];
    const int all[3] = {1, 1, 1};
    const int nb = split_core(c);
    const McpRun full = run_mcp(nb, all, 0);
    const size_t n2 = size_t(nb) * nb;
    struct Case {
        int comp[3];
    };
    for (const Case& t : std::vector<Case>{{{1, 0, 1}}, {{0, 1, 0}}, {{0, 0, 0}}}) {
        SCOPED_TRACE(std::to_string(t.comp[0]) + std::to_string(t.comp[1]) + std::to_string(t.comp[2]));
        const McpRun r = run_mcp(nb, t.comp, 0);
        for (int x = 0; x < 3; ++x) {
            const std::vector<double> a(r.result.begin() + x * n2, r.result.begin() + (x + 1) * n2);
            const std::vector<double> b(full.result.begin() + x * n2, full.result.begin() + (x + 1) * n2);
            if (t.comp[x]) {
                EXPECT_LT(max_diff(a, b), 1e-13) << x;
            } else {
                EXPECT_EQ(max_abs(a), 0.0) << x;
            }
        }
    }
    // Atoms all flagged as without a model core potential: nothing to add, shell counts ignored.
    for (int a = 1; a <= INFOA.nat; ++a) MMP2.cnone[size_t(a)] = 1;
    const McpRun none = run_mcp(nb, all, 0);
    EXPECT_EQ(max_abs(none.result), 0.0);
    EXPECT_EQ(max_abs(none.exch), 0.0);
    EXPECT_EQ(mpbaschk(), -1);
}

TEST_F(McpSo, HighestCoreAngularMomentum) {
    struct Case {
        const char* name;
        std::vector<int> nomcp, ncore, ktype;
        int want;
    };
    const std::vector<Case> cases = {
        {"none", {1, 1}, {0, 0}, {}, -1},
        {"s_only", {0, 1}, {1, 0}, {1}, 0},
        {"s_p", {0, 1}, {2, 0}, {1, 2}, 1},
        {"d_on_second", {0, 0}, {2, 1}, {1, 2, 3}, 2},
        // The shells of an atom without a model core potential are not counted: the d shell
        // beyond the first atom's two is not among the core shells then.
        {"flagged_atom_skipped", {0, 1}, {2, 1}, {1, 2, 3}, 1},
    };
    INFOA.nat = 2;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        MMP2 = Mmp2{};
        for (int a = 0; a < 2; ++a) MMP2.cnone[size_t(a + 1)] = t.nomcp[size_t(a)], MMP2.ncsh[size_t(a + 1)] = t.ncore[size_t(a)];
        for (size_t s = 0; s < t.ktype.size(); ++s) MMP2.cstyp[s + 1] = t.ktype[s];
        EXPECT_EQ(mpbaschk(), t.want);
    }
}

TEST_F(McpSo, ProcessSharesAddUpToTheSerialMatrices) {
    const int all[3] = {1, 1, 1};
    const Layout& c = kLayouts[2];
    const int nb = split_core(c);
    const McpRun serial = run_mcp(nb, all, 0);
    // Four processes without the global sum: each share is (4 J_r - 6 K_r) / 4, and the
    // replicated sum over the processes that the core terms make later restores 4 J - 6 K.
    std::vector<double> total(serial.result.size(), 0.0);
    int nonzero = 0;
    for (int r = 0; r < 4; ++r) {
        PAR.nproc = 4, PAR.me = r, PAR.maswrk = r == 0;
        const McpRun share = run_mcp(nb, all, 0);
        nonzero += max_abs(share.result) > 1e-6;
        for (size_t i = 0; i < total.size(); ++i) total[i] += 4 * share.result[i];
        EXPECT_EQ(share.text.empty(), r != 0) << r;  // the master alone prints
    }
    EXPECT_GE(nonzero, 2);
    EXPECT_LT(max_diff(total, serial.result), 1e-10);
}

TEST_F(McpSo, PrintSwitchHeadingsAndContractionVector) {
    const int all[3] = {1, 1, 1};
    const int nb = split_core(kLayouts[0]);
    const McpRun r = run_mcp(nb, all, 0, true);
    size_t at = 0;
    for (const char* h : {"COULOMB-LIKE SOC LX INTS", "EXCHANGE-LIKE SOC LX INTS", "COULOMB-LIKE SOC LY INTS",
                          "EXCHANGE-LIKE SOC LY INTS", "COULOMB-LIKE SOC LZ INTS", "EXCHANGE-LIKE SOC LZ INTS",
                          "EXCHANGE-LIKE MCP 2E SOC INTEGRALS COMPUTED."}) {
        const size_t p = r.text.find(h, at);
        ASSERT_NE(p, std::string::npos) << h;
        at = p;
    }
    EXPECT_EQ(run_mcp(nb, all, 0).text.find("SOC LX INTS"), std::string::npos);

    double s[3] = {0, 1.5, 0}, p[3] = {0, 2.5, 0}, d[3] = {0, 3.5, 0}, f[3] = {0, 4.5, 0}, g[3] = {0, 5.5, 0};
    double out[35];
    gsetcon(s, p, d, f, g, out, 1);
    for (int i = 0; i < 35; ++i) {
        const double want = i == 0 ? 1.5 : i < 4 ? 2.5 : i < 10 ? 3.5 : i < 20 ? 4.5 : 5.5;
        EXPECT_EQ(out[i], want) << i;
    }
}

// An f shell on the core atom: one-atom d-f quartets are skipped (they vanish by parity), d-d
// and f-f ones are computed; p-f ones are skipped by the angular-momentum rule (for Cartesian f
// functions, whose r^2 x part is p-like, the plain quartets do not vanish there).
TEST_F(McpSo, OneAtomSelectionWithAnFShell) {
    g_with_f = true;
    const int all[3] = {1, 1, 1};
    const Layout& c = kLayouts[0];  // core s and p on atom 1
    const std::vector<double> want = direct(c, 0);
    const int nb = split_core(c);
    const McpRun got = run_mcp(nb, all, 0);
    // Atom 1: s 1, L 2-5, p 6-8, d 9-14, f 15-24.
    auto cls = [](int f) { return f == 1 || f == 2 ? 's' : f <= 8 ? 'p' : f <= 14 ? 'd' : f <= 24 ? 'f' : 'o'; };
    double dd = 0, ff = 0, df = 0, rest = 0, pf = 0;
    for (int x = 0; x < 3; ++x)
        for (int p = 1; p <= nb; ++p)
            for (int q = 1; q <= nb; ++q) {
                const size_t e = size_t(x) * nb * nb + size_t(p - 1) + size_t(nb) * size_t(q - 1);
                const std::string k{cls(p), cls(q)};
                const double diff = std::fabs(got.result[e] - want[e]);
                if (k == "pf" || k == "fp") {
                    pf = std::max(pf, std::fabs(got.result[e]));
                    continue;
                }
                rest = std::max(rest, diff);
                if (k == "dd") dd = std::max(dd, std::fabs(got.result[e]));
                if (k == "ff") ff = std::max(ff, std::fabs(got.result[e]));
                if (k == "df" || k == "fd") df = std::max(df, std::fabs(want[e]) + std::fabs(got.result[e]));
            }
    EXPECT_LT(rest, 1e-10);
    EXPECT_GT(dd, 1e-3);
    EXPECT_GT(ff, 1e-3);
    EXPECT_LT(df, 1e-10);
    EXPECT_EQ(pf, 0.0);
}

TEST_F(McpSo, MatricesGoToThreeDictionaryRecords) {
    const testing_util::ScratchDir scratch("mcp2e");
    const std::string dir = scratch.path();
    setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
    DAIOLN = Daioln{};
    IOFILE.ioda.fill(-1);
    openda(0);
    const int all[3] = {1, 1, 1};
    const int nb = split_core(kLayouts[1]);
    const McpRun want = run_mcp(nb, all, 0);
    {
        UnitCapture cap(6);
        mcp2e_records(nb, 396, all, 0, false);
    }
    const size_t n2 = size_t(nb) * nb;
    for (int x = 0; x < 3; ++x) {
        std::vector<double> v(n2);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n2), 397 + x, 0);
        EXPECT_EQ(v, std::vector<double>(want.result.begin() + x * n2, want.result.begin() + (x + 1) * n2)) << x;
        EXPECT_GT(max_abs(v), 1e-3) << x;
    }
    // The core operator of the spin-orbit CI starts from the record: with no integral file the
    // operator is the record itself, and its orbital form C_bra^T L C_ket.
    const int ncmo = 3;
    std::vector<double> cb(size_t(nb) * ncmo), ck(cb.size()), dcore(n2, 0.0), lcore(n2, -1.0), lmo(size_t(ncmo) * ncmo);
    for (size_t i = 0; i < cb.size(); ++i) cb[i] = std::sin(0.7 * double(i) + 0.2), ck[i] = std::cos(1.3 * double(i));
    for (int comp = 1; comp <= 3; ++comp) {
        Tmoint2Args t;
        t.comp = comp, t.nbf = nb, t.ncmo = ncmo, t.mode = 1, t.core = true, t.nden = 1;
        t.cbra = cb.data(), t.cket = ck.data(), t.dcore = dcore.data(), t.lcore = lcore.data(), t.lmo = lmo.data();
        t.fromdict = 1, t.record = 396 + comp;
        {
            UnitCapture cap(6);
            tmoint2(t);
        }
        const double* m = want.result.data() + size_t(comp - 1) * n2;
        EXPECT_EQ(lcore, std::vector<double>(m, m + n2)) << comp;
        for (int p = 0; p < ncmo; ++p)
            for (int q = 0; q < ncmo; ++q) {
                double s = 0;
                for (int x = 0; x < nb; ++x)
                    for (int y = 0; y < nb; ++y) s += cb[size_t(x + nb * p)] * m[size_t(x + nb * y)] * ck[size_t(y + nb * q)];
                EXPECT_NEAR(lmo[size_t(p + ncmo * q)], s, 1e-12 * (1 + std::fabs(s))) << comp;
            }
    }
    closda("DELETE");
}

}  // namespace
}  // namespace korvid
