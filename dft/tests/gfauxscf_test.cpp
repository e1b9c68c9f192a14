// Auxiliary blocks of the grid-free density operators: the orbital/auxiliary and auxiliary/
// auxiliary blocks against four-function overlaps built by the orbital-basis quartet code on a
// basis that holds copies of the auxiliary shells; the incremental build against a build from
// scratch; the shell table read back from its record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "dft/dft.h"
#include "dft/gfaux.h"
#include "dft/gfovl.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {
namespace {

using Vec = std::vector<double>;
using Key = std::array<int, 4>;
constexpr int kMin[6] = {0, 1, 2, 5, 11, 21};
constexpr int kMax[6] = {0, 1, 4, 10, 20, 35};

// Two atoms; orbital shells s (two primitives) and p on each; auxiliary s, p and d on each.
struct GfAuxScf : ::testing::Test {
    testing_util::ScratchDir scratch_{"gfauxscf"};  // the test's dictionary
    int n = 0, t = 0, nsh = 0;
    double zsep = 1.3;  // z of the second atom
    AuxShells aux;
    std::map<Key, double> ref;  // integrals over combined-basis functions, indices sorted down

    void add_shell(int atom, int l, const std::vector<double>& ex, const std::vector<double>& c, int& loc, int& prim) {
        ++nsh;
        NSHEL.katom[nsh] = atom, NSHEL.ktype[nsh] = l, NSHEL.kng[nsh] = int(ex.size()), NSHEL.kstart[nsh] = prim;
        NSHEL.kloc[nsh] = loc, NSHEL.kmin[nsh] = kMin[l], NSHEL.kmax[nsh] = kMax[l];
        for (size_t g = 0; g < ex.size(); ++g, ++prim) {
            NSHEL.ex[prim] = ex[g];
            NSHEL.cs[prim] = l == 1 ? c[g] : 0;
            NSHEL.cp[prim] = l == 2 ? c[g] : 0;
            NSHEL.cd[prim] = l == 3 ? c[g] : 0;
        }
        loc += kMax[l] - kMin[l] + 1;
    }

    void SetUp() override {
        const std::string& dir = scratch_.path();
        setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
        ENDPAUSE = 0;
        PAR = Par{};
        openda(0);
        OUTPUT.itol = 20, OUTPUT.normf = 0, OUTPUT.normp = 0;
        RESTAR.timlim = 1e9;
        SYMTRY.nt = 1;
        INFOA.nat = 2;
        INFOA.zan[1] = INFOA.zan[2] = 1.0;
        INFOA.c[1] = {0.0, 0.0, 0.0};
        INFOA.c[2] = {0.3, -0.2, zsep};
        gf_set_magnification(1.0);
        // Orbital basis (functions 1..8), then copies of the auxiliary shells (9..28).
        int loc = 1, prim = 1;
        nsh = 0;
        for (int a = 1; a <= 2; ++a) {
            add_shell(a, 1, {3.4, 0.6}, {0.35, 0.45}, loc, prim);
            add_shell(a, 2, {0.9}, {0.8}, loc, prim);
        }
        const int norb = nsh;
        n = loc - 1;
        const double aex[4] = {0, 1.1, 0.7, 0.5};
        aux.ns = 0;
        for (int a = 1; a <= 2; ++a)
            for (int l = 1; l <= 3; ++l) {
                aux.atom.push_back(a), aux.type.push_back(l), aux.ex.push_back(aex[l]);
                aux.cnorm.push_back(auxnrm(l, aex[l])), aux.first.push_back(loc);
                add_shell(a, l, {aex[l]}, {auxnrm(l, aex[l])}, loc, prim);
                ++aux.ns;
            }
        aux.map.assign(size_t(48) * aux.ns, 0);
        for (int s = 1; s <= aux.ns; ++s) aux.map[s - 1] = s;
        t = loc - 1;
        NSHEL.nshell = nsh;
        // Reference integrals, every shell quartet in descending order.
        std::vector<double> blk(50625);
        for (int a = 1; a <= nsh; ++a)
            for (int b = 1; b <= a; ++b)
                for (int c = 1; c <= b; ++c)
                    for (int d = 1; d <= c; ++d) {
                        quartet_block(a, b, c, d, gf_tol(), blk.data());
                        int e = 0;
                        const int sh[4] = {a, b, c, d};
                        auto f = [&](int m, int k) { return NSHEL.kloc[sh[m]] + k - NSHEL.kmin[sh[m]]; };
                        for (int i = NSHEL.kmin[a]; i <= NSHEL.kmax[a]; ++i)
                            for (int j = NSHEL.kmin[b]; j <= NSHEL.kmax[b] && f(1, j) <= f(0, i); ++j)
                                for (int k = NSHEL.kmin[c]; k <= NSHEL.kmax[c] && f(2, k) <= f(1, j); ++k)
                                    for (int l = NSHEL.kmin[d]; l <= NSHEL.kmax[d] && f(3, l) <= f(2, k); ++l)
                                        ref[{f(0, i), f(1, j), f(2, k), f(3, l)}] = blk[e++];
                    }
        // From here on the orbital basis alone.
        NSHEL.nshell = nsh = norb;
        INFOA.num = n;
        DFTPAR.nauxbf = t - n, DFTPAR.nauxsh = aux.ns;
        for (int s = 1; s <= nsh; ++s) SYMSHL.mapshl[s][1] = s;
    }

    double I(int a, int b, int c, int d) const {
        Key k{a, b, c, d};
        std::sort(k.begin(), k.end(), std::greater<int>());
        return ref.at(k);
    }

    Vec density(unsigned seed) const {
        std::mt19937 g(seed);
        std::uniform_real_distribution<double> u(-0.4, 0.6);
        Vec d(size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) d[size_t(i) * n + j] = d[size_t(j) * n + i] = u(g);
        return d;
    }

    // One SCF iteration of the auxiliary blocks, closed shell, orbital block zero.
    Vec build(const Vec& d, int iter) {
        CONV.iter = iter;
        Vec r(size_t(t) * t, 0.0), dd(d.size()), dmax(size_t(nsh) * nsh), blk(50625), work(size_t(n) * (t - n));
        Vec scr(size_t(nsh) * (nsh + 1) / 2), q353(size_t(nsh) * aux.ns), q354(size_t(aux.ns) * (aux.ns + 1) / 2);
        shell_pair_screen(scr.data(), blk.data());
        dftax9a(aux.ns, aux.atom.data(), aux.type.data(), aux.ex.data(), aux.cnorm.data(), q353.data());
        dftax9b(aux.ns, aux.atom.data(), aux.type.data(), aux.ex.data(), aux.cnorm.data(), q354.data());
        dftax5a(dd.data(), nullptr, blk.data(), t - n, aux, r.data(), nullptr, d.data(), nullptr, dmax.data(), false,
                scr.data(), q353.data());
        dftax5b(dd.data(), nullptr, blk.data(), t - n, aux, r.data(), nullptr, dmax.data(), false, scr.data(),
                q353.data(), q354.data(), work.data());
        return r;
    }
};

TEST_F(GfAuxScf, BlocksAreTheFourFunctionOverlapsOfTheDensity) {
    ASSERT_EQ(n, 8);
    ASSERT_EQ(t, 28);
    const Vec d = density(7);
    const Vec r = build(d, 1);
    double big = 0;
    for (int p = 1; p <= t; ++p)
        for (int c = n + 1; c <= t; ++c) {
            double want = 0;
            for (int m = 1; m <= n; ++m)
                for (int v = 1; v <= n; ++v) want += d[size_t(v - 1) * n + m - 1] * I(p, c, m, v);
            big = std::max(big, std::fabs(want));
            // Symmetric, both triangles.
            EXPECT_NEAR(r[size_t(c - 1) * t + p - 1], want, 1e-8) << p << " " << c;
            EXPECT_EQ(r[size_t(c - 1) * t + p - 1], r[size_t(p - 1) * t + c - 1]);
        }
    EXPECT_GT(big, 1e-2);  // the fixture is not trivially small
    // The orbital block is not touched.
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q) EXPECT_EQ(r[size_t(q - 1) * t + p - 1], 0.0);
}

// The second atom far out: many four-function overlaps lie between 1e-17 and 1e-9.
struct GfAuxScfFar : GfAuxScf {
    GfAuxScfFar() { zsep = 7.5; }
};

// Near-dependent auxiliary functions carry errors of the blocks into the functionals multiplied
// by the magnification: the cut must shrink with it, or the density operator of a benzene AUX3
// run turns indefinite. Each block element against the direct contraction, at several
// magnifications; the plain cut (magnification 1) must visibly leave something out here.
TEST_F(GfAuxScfFar, CutsShrinkWithTheMagnification) {
    const Vec d = density(7);
    auto worst = [&](double m) {
        gf_set_magnification(m);
        EXPECT_EQ(gf_magnification(), std::max(1.0, m));
        const Vec r = build(d, 1);
        double big = 0;
        for (int p = 1; p <= t; ++p)
            for (int c = n + 1; c <= t; ++c) {
                double want = 0;
                for (int m1 = 1; m1 <= n; ++m1)
                    for (int v = 1; v <= n; ++v) want += d[size_t(v - 1) * n + m1 - 1] * I(p, c, m1, v);
                big = std::max(big, std::fabs(r[size_t(c - 1) * t + p - 1] - want));
            }
        return big;
    };
    const double plain = worst(1.0);
    EXPECT_GT(plain, 1e-12);  // the fixture exercises the cut
    EXPECT_LT(plain, 1e-7);
    struct Case {
        double m, bound;
    };
    for (const Case& c : {Case{0.5, 1e-7}, Case{1e4, 1e-11}, Case{1e8, 1e-15}}) {
        const double w = worst(c.m);
        EXPECT_LT(w, c.bound) << "magnification " << c.m;
    }
    gf_set_magnification(1.0);
}

// The magnification is the square of the largest auxiliary coefficient, never below 1.
TEST(GfAuxMagnification, SquareOfTheLargestCoefficient) {
    struct Case {
        Vec x;
        double want;
    };
    const Case cases[] = {{{0.1, -0.3, 0.2}, 1.0}, {{0.5, -40.0, 3.0}, 1600.0}, {{}, 1.0}, {{2.0, 0.0}, 4.0}};
    for (const Case& c : cases) EXPECT_EQ(aux_magnification(c.x.data(), int64_t(c.x.size())), c.want);
}

TEST_F(GfAuxScf, IncrementalBuildEqualsBuildFromScratch) {
    const Vec d1 = density(3), d2 = density(11);
    build(d1, 1);
    const Vec step = build(d2, 2);
    const Vec again = build(d2, 3);  // no change: the stored blocks come back unchanged
    const Vec fresh = build(d2, 1);
    for (size_t i = 0; i < step.size(); ++i) {
        EXPECT_NEAR(step[i], fresh[i], 1e-12) << i;
        EXPECT_NEAR(again[i], fresh[i], 1e-12) << i;
    }
    // Record 351 holds the density of the last iteration.
    Vec d(d2.size());
    daread(IOFILE.idaf, IOFILE.dir(), d.data(), int64_t(d.size()), 351, 0);
    EXPECT_EQ(d, d2);
}

// A converging SCF: ever smaller density changes. The blocks are the sums of all the changes, so
// each iteration must keep the integrals the first one kept; a cut that grew as the change shrank
// dropped the small steps and left the blocks those of an older density.
TEST_F(GfAuxScf, SmallStepsOfAConvergingScfAddUpToTheBuildFromScratch) {
    const Vec d1 = density(3), d2 = density(11);
    Vec d(d1.size()), last;
    for (int k = 0; k <= 9; ++k) {
        const double f = std::pow(10.0, -k);
        for (size_t i = 0; i < d.size(); ++i) d[i] = d2[i] + f * (d1[i] - d2[i]);
        last = build(d, k + 1);
    }
    const Vec fresh = build(d, 1);
    double worst = 0;
    for (size_t i = 0; i < last.size(); ++i) worst = std::max(worst, std::fabs(last[i] - fresh[i]));
    EXPECT_LT(worst, 1e-12);
}

TEST_F(GfAuxScf, TimeLimitEndsTheRunInsteadOfLeavingBlocksIncomplete) {
    // Incomplete blocks must never reach the functionals: the run stops with the time-limit stop.
    // A re-executed child has spent CPU time on its set-up; a forked one may read a clock of 0.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    RESTAR.timlim = 1e-9;
    const Vec d = density(5);
    EXPECT_EXIT(build(d, 1), ::testing::ExitedWithCode(911 & 255), "");
    RESTAR.timlim = 1e9;
}

TEST_F(GfAuxScf, SymmetrisersOfTheTrivialGroupAndEmbedding) {
    Vec r(size_t(t) * t), w(size_t(n) * (t - n), 0.0);
    for (size_t i = 0; i < r.size(); ++i) r[i] = std::sin(double(i));
    const Vec before = r;
    dftax8a(r.data(), w.data(), aux);
    dftax8b(r.data(), w.data(), aux);
    EXPECT_EQ(r, before);
    Vec a(size_t(n) * n), b(size_t(t) * t, 5.0);
    for (size_t i = 0; i < a.size(); ++i) a[i] = double(i) + 1;
    dftrn4(a.data(), b.data(), n, t - n);
    for (int j = 0; j < t; ++j)
        for (int i = 0; i < t; ++i)
            EXPECT_EQ(b[size_t(j) * t + i], i < n && j < n ? a[size_t(j) * n + i] : 0.0) << i << " " << j;
    std::vector<double> f(36, 0.0);
    dftax7(2.0, 3, f.data());
    EXPECT_EQ(f[5], 2.0);
    EXPECT_EQ(f[8], 2.0 * 1.73205080756888);
    EXPECT_EQ(f[1], 0.0);
}

TEST_F(GfAuxScf, ShellTableReadBackFromItsRecord) {
    // A check run stops after writing the table: it must read back as generated.
    RUNOPT.exetyp = "CHECK";
    INFOA.zan[2] = 8.0;
    DFTPAR.auxset = 1.0;
    FMPARM.navail = int64_t(1) << 30;
    for (int a = 1; a <= 2; ++a) SYMTRY.mapctr[a][1] = a;
    dftaxdrv(false);
    RUNOPT.exetyp = "RUN";
    AuxShells back;
    back.read();
    int32_t ns = 0, nbf = 0;
    dftax1(0, nullptr, nullptr, nullptr, nullptr, ns, nbf, nullptr, DFTPAR.auxset);
    ASSERT_EQ(back.ns, ns);
    ASSERT_GT(ns, 0);
    std::vector<int32_t> atom(ns), type(ns), first(ns), map(size_t(48) * ns);
    Vec ex(ns), cn(ns);
    dftax1(1, atom.data(), type.data(), ex.data(), cn.data(), ns, nbf, first.data(), DFTPAR.auxset);
    dftax3(map.data(), atom.data(), ns);
    EXPECT_EQ(back.atom, atom);
    EXPECT_EQ(back.type, type);
    EXPECT_EQ(back.first, first);
    EXPECT_EQ(back.ex, ex);
    EXPECT_EQ(back.cnorm, cn);
    EXPECT_EQ(back.map, map);
    INFOA.zan[2] = 1.0;
}

// The screen shared out over the processes must deal each process exactly the units the round
// robin deals it over the whole walk, in the same order. Runs longer than a word and across word
// boundaries, rows capped inside a run (the pair blocks) and one uncapped row (the triple
// blocks), runs failing whole, chunks passing nothing or everything, several process counts; the
// processes' sums are done here by adding their buffers.
TEST(GfAuxSharedScreen, DealsEachProcessTheUnitsOfTheRoundRobinOverTheWholeWalk) {
    const std::vector<int> lo = {1, 4, 74, 81}, hi = {3, 73, 80, 90};
    std::vector<int> triangle;
    for (int a = 1; a <= 90; ++a) triangle.push_back(a);
    const std::vector<std::vector<int>> caps = {triangle, {90}, {2, 90, 70}};
    const int64_t nchunk = 23;
    auto run_pass = [](int64_t c, int row, int k) { return c == 7 || (c != 4 && (c * 7 + row * 3 + k) % 5 != 0); };
    auto shell_pass = [](int64_t c, int row, int b) {
        const uint32_t h = uint32_t(c * 2654435761u) ^ uint32_t(row * 40503u) ^ uint32_t(b * 2246822519u);
        return c == 7 || (h >> 7) % 3 != 0;
    };
    for (const std::vector<int>& cap : caps)
        for (int np : {1, 2, 3, 5, 8}) {
            // What the round robin deals over the serial walk.
            std::vector<std::vector<std::array<int64_t, 3>>> want(static_cast<size_t>(np));
            int64_t total = 0;
            for (int me = 0; me < np; ++me) {
                RoundRobin rr(np > 1, me, np);
                for (int64_t c = 0; c < nchunk; ++c)
                    for (int row = 0; row < int(cap.size()); ++row)
                        for (size_t k = 0; k < lo.size() && lo[k] <= cap[size_t(row)]; ++k) {
                            if (!run_pass(c, row, int(k))) continue;
                            for (int b = lo[k]; b <= std::min(hi[k], cap[size_t(row)]); ++b)
                                if (shell_pass(c, row, b) && rr.take()) want[size_t(me)].push_back({c, row, b});
                        }
                total += int64_t(want[size_t(me)].size());
            }
            ASSERT_GT(total, 500);  // the fixture is not trivially small
            std::vector<SharedScreen> sc;
            sc.reserve(size_t(np));
            for (int me = 0; me < np; ++me) sc.emplace_back(np, me, nchunk, lo, hi, cap);
            for (int me = 0; me < np; ++me)
                for (int64_t c = 0; c < nchunk; ++c) {
                    SharedScreen& s = sc[size_t(me)];
                    if (!s.mine(c)) continue;
                    s.start(c);
                    for (int row = 0; row < s.rows(); ++row)
                        for (int k = 0; k < s.nruns(row); ++k) {
                            if (!run_pass(c, row, k)) continue;
                            s.pass_run(row, k);
                            for (int b = lo[size_t(k)]; b <= s.last(row, k); ++b) s.shell(shell_pass(c, row, b));
                        }
                    s.finish();
                }
            std::vector<int32_t> counts(size_t(2 * nchunk), 0);
            for (SharedScreen& s : sc)
                for (size_t i = 0; i < counts.size(); ++i) counts[i] += s.counts()[i];
            std::vector<uint64_t> bits;
            std::vector<std::vector<uint64_t>*> laid;
            for (SharedScreen& s : sc) {
                s.counts() = counts;
                laid.push_back(&s.lay_out());
                const std::vector<uint64_t>& own = *laid.back();
                bits.resize(own.size(), 0);
                for (size_t i = 0; i < own.size(); ++i) {
                    EXPECT_FALSE(bits[i] & own[i]) << "word " << i << " written by two processes";
                    bits[i] |= own[i];
                }
            }
            for (int me = 0; me < np; ++me) {
                SharedScreen& s = sc[size_t(me)];
                *laid[size_t(me)] = bits;
                std::vector<std::array<int64_t, 3>> got;
                for (int64_t c = 0; c < nchunk; ++c) s.units(c, [&](int row, int b) { got.push_back({c, row, b}); });
                EXPECT_EQ(got, want[size_t(me)]) << "process " << me << " of " << np << ", " << cap.size() << " rows";
                // The same units taken in bands of rows, the chunks of each band in reverse: chunk by
                // chunk, the units of the bands in turn are those of the whole walk.
                for (int width : {1, 2, 3, 1000}) {
                    std::vector<SharedScreen::Mark> mark(static_cast<size_t>(nchunk));
                    std::vector<std::vector<std::array<int64_t, 3>>> by_chunk(static_cast<size_t>(nchunk));
                    for (int row_end = width;; row_end += width) {
                        for (int64_t c = nchunk - 1; c >= 0; --c)
                            s.band(c, row_end, mark[size_t(c)], [&](int row, int b) {
                                EXPECT_LT(row, row_end);
                                EXPECT_GE(row, row_end - width);
                                by_chunk[size_t(c)].push_back({c, row, b});
                            });
                        if (row_end >= s.rows()) break;
                    }
                    std::vector<std::array<int64_t, 3>> banded;
                    for (const auto& v : by_chunk) banded.insert(banded.end(), v.begin(), v.end());
                    EXPECT_EQ(banded, want[size_t(me)]) << "bands of " << width << " rows, process " << me << " of " << np;
                }
            }
        }
}

}  // namespace
}  // namespace korvid
