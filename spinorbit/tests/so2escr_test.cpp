// The screen of the two-electron spin-orbit integrals: the curl-density self-repulsions against
// the ket derivatives of the quartet kernel, the charge self-repulsions against the Schwarz table
// of the ERI code, the bound against every integral, and the written files against the
// unscreened quartets on molecules where the screen drops quartets.
#include "spinorbit/so2escr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/shell_fixture.h"
#include "spinorbit/so1e.h"
#include "spinorbit/so2e.h"
#include "spinorbit/tests/so2e_files.h"

namespace korvid {
namespace {

using testing_shells::Atom;
using testing_shells::build;
using testing_shells::ShellSpec;

constexpr int kNc = 15;

int ncomp(int s) { return NSHEL.kmax[s] - NSHEL.kmin[s] + 1; }

double quartet_value(int ii, int jj, int kk, int ll, int x, int i, int j, int k, int l) {
    std::vector<double> b(size_t(3) * kNc * kNc * kNc * kNc, 0.0);
    so2e_quartet(ii, jj, kk, ll, b.data(), kNc);
    return b[size_t(x) + 3 * (size_t(i) + kNc * (size_t(j) + kNc * (size_t(k) + kNc * size_t(l))))];
}

// A shell pair (I on atom 1, J on atom 2) with copies of both shells on two atoms of no charge at
// the same places (the ket of the quartet kernel).
struct PairCase {
    const char* name;
    double b[3];  // position of atom 2 (atom 1 at the origin-ish point below)
    ShellSpec i, j;
};

// (w_ab,x | w_ab,x) = -(d/dA'_y d/dB'_z - d/dA'_z d/dB'_y) (ab|a'b')_x, where the kernel gives
// (ab|cd)_x = -(w_ab,x | cd) and a' b' are the pair's functions moved to A', B'.
TEST(So2eScreen, CurlSelfRepulsionIsTheKetDerivativeOfTheKernel) {
    const PairCase cases[] = {
        {"s s", {0.3, -0.9, 1.2}, {1, 1, {1.3}, {1.0}, {}}, {2, 1, {0.7}, {1.0}, {}}},
        {"p s", {1.1, 0.4, -0.5}, {1, 2, {0.9}, {1.0}, {}}, {2, 1, {1.4, 0.3}, {0.6, 0.5}, {}}},
        {"p p one centre", {0, 0, 0}, {1, 2, {0.8}, {1.0}, {}}, {2, 2, {0.8}, {1.0}, {}}},
        {"d p", {-0.6, 0.8, 0.7}, {1, 3, {1.1, 0.35}, {0.7, 0.4}, {}}, {2, 2, {0.6}, {1.0}, {}}},
        {"L L", {0.9, 0.2, 0.5}, {1, 0, {2.1, 0.5}, {0.4, 0.7}, {0.3, 0.8}}, {2, 0, {0.9}, {1.0}, {1.0}}},
        {"f d", {0.4, -0.3, -0.8}, {1, 4, {0.7}, {1.0}, {}}, {2, 3, {0.9}, {1.0}, {}}},
        {"g p", {0.2, 0.5, 0.6}, {1, 5, {0.6}, {1.0}, {}}, {2, 2, {1.2}, {1.0}, {}}},
        {"L d one centre", {0, 0, 0}, {1, 0, {1.5}, {1.0}, {1.0}}, {2, 3, {0.8}, {1.0}, {}}},
    };
    const double a[3] = {0.1, -0.2, 0.3};
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double b[3] = {a[0] + c.b[0], a[1] + c.b[1], a[2] + c.b[2]};
        ShellSpec i2 = c.i, j2 = c.j;
        i2.atom = 3, j2.atom = 4;
        build({{1, a[0], a[1], a[2]}, {1, b[0], b[1], b[2]}, {0, a[0], a[1], a[2]}, {0, b[0], b[1], b[2]}},
              {c.i, c.j, i2, j2});
        setpnrm();
        std::vector<double> w(size_t(3) * kNc * kNc), s(size_t(kNc) * kNc);
        ASSERT_TRUE(so2e_pair_self(1, 2, w.data(), s.data(), kNc));
        const double h = 1e-3;
        auto moved = [&](int x, int ci, int cj, int da, int db, int ya, int yb) {
            // The kernel value with A' moved by da h along ya and B' by db h along yb.
            INFOA.c[3] = {a[0], a[1], a[2]};
            INFOA.c[4] = {b[0], b[1], b[2]};
            INFOA.c[3][size_t(ya)] += da * h;
            INFOA.c[4][size_t(yb)] += db * h;
            return quartet_value(1, 2, 3, 4, x, ci, cj, ci, cj);
        };
        auto mixed = [&](int x, int ci, int cj, int ya, int yb) {
            return (moved(x, ci, cj, 1, 1, ya, yb) - moved(x, ci, cj, 1, -1, ya, yb) - moved(x, ci, cj, -1, 1, ya, yb) +
                    moved(x, ci, cj, -1, -1, ya, yb)) /
                   (4 * h * h);
        };
        double big = 0;
        for (int ci = 0; ci < ncomp(1); ++ci)
            for (int cj = 0; cj < ncomp(2); ++cj)
                for (int x = 0; x < 3; ++x) big = std::max(big, w[size_t(x) + 3 * (size_t(ci) + kNc * size_t(cj))]);
        ASSERT_GT(big, 1e-3);
        for (int ci = 0; ci < ncomp(1); ++ci)
            for (int cj = 0; cj < ncomp(2); ++cj)
                for (int x = 0; x < 3; ++x) {
                    const int y = (x + 1) % 3, z = (x + 2) % 3;
                    const double want = -(mixed(x, ci, cj, y, z) - mixed(x, ci, cj, z, y));
                    const double got = w[size_t(x) + 3 * (size_t(ci) + kNc * size_t(cj))];
                    EXPECT_NEAR(got, want, 2e-6 * big) << "components " << ci << " " << cj << " x " << x;
                    EXPECT_GE(got, -1e-12 * big);
                }
    }
}

// The molecules of the bound and writer checks: compact and spread out, contracted s and L shells,
// d, f and g shells, one-centre pairs.
struct Mol {
    const char* name;
    std::vector<Atom> atoms;
    std::vector<ShellSpec> shells;
};

std::vector<Mol> molecules() {
    return {
        {"oxygen hydrogen",
         {{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}},
         {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
          {1, 0, {1.3, 0.4}, {0.5, 0.6}, {0.3, 0.8}},
          {1, 3, {0.8}, {1.0}, {}},
          {2, 1, {0.9}, {1.0}, {}},
          {2, 2, {0.6}, {1.0}, {}}}},
        {"spread chain",
         {{6, 0, 0, 0}, {6, 0.4, 0.3, 3.8}, {1, -0.5, 0.2, 7.1}, {1, 0.3, -0.6, 10.9}},
         {{1, 1, {12.0, 2.5}, {0.3, 0.8}, {}},
          {1, 2, {1.8, 0.45}, {0.5, 0.6}, {}},
          {2, 0, {2.2, 0.5}, {0.4, 0.7}, {0.3, 0.8}},
          {2, 3, {0.9}, {1.0}, {}},
          {3, 1, {1.6, 0.35}, {0.4, 0.7}, {}},
          {3, 2, {1.0}, {1.0}, {}},
          {4, 1, {0.8}, {1.0}, {}}}},
        {"f and g apart",
         {{9, 0, 0, 0}, {7, 2.1, -2.6, 3.4}, {1, -3.0, 2.2, -2.5}},
         {{1, 4, {1.1}, {1.0}, {}},
          {1, 2, {3.0, 0.7}, {0.5, 0.6}, {}},
          {2, 5, {0.9}, {1.0}, {}},
          {2, 0, {1.4}, {1.0}, {1.0}},
          {3, 1, {2.0, 0.4}, {0.5, 0.6}, {}}}},
    };
}

TEST(So2eScreen, ChargeSelfRepulsionIsTheSchwarzTable) {
    const testing_util::ScratchDir scratch("so2escr");
    const std::string dir = scratch.path();
    direct_testing::reset_run(dir, dir + "/aoints");
    PAR = Par{};
    for (const Mol& m : molecules()) {
        SCOPED_TRACE(m.name);
        openda(0);  // the ERI code keeps its table on the dictionary
        build(m.atoms, m.shells);
        setpnrm();
        OUTPUT.itol = 20;
        OUTPUT.icut = 9;
        set_quartet_layout();
        const int nsh = NSHEL.nshell;
        const int64_t nsh2 = int64_t(nsh) * (nsh + 1) / 2;
        std::vector<double> ghondo(size_t(SHLEXC.nangm) * SHLEXC.nangm * SHLEXC.nangm * SHLEXC.nangm),
            ddij(RYS_PAIR_WORK), xints(static_cast<size_t>(nsh2));
        exchng(xints.data(), ghondo.data(), ddij.data(), nsh2, int64_t(ghondo.size()), 3);
        const So2eBounds bounds;
        for (int i = 1; i <= nsh; ++i)
            for (int j = 1; j <= i; ++j) {
                const double want = xints[size_t(i) * (i - 1) / 2 + j - 1];
                // The ERI code drops primitive pairs below exp(-75) of the largest.
                EXPECT_NEAR(bounds.charge(i, j), want, 1e-10 * want + 1e-14) << i << " " << j;
                EXPECT_EQ(bounds.charge(j, i), bounds.charge(i, j));
            }
        closda("DELETE");
    }
}

// Every integral of every quartet stays within the product of its pairs' bounds, and the bound
// of a pair's own quartet (I J | I J) is reached to within the Cauchy-Schwarz slack only.
TEST(So2eScreen, BoundHoldsForEveryIntegral) {
    for (const Mol& m : molecules()) {
        SCOPED_TRACE(m.name);
        build(m.atoms, m.shells);
        setpnrm();
        OUTPUT = Output{};
        OUTPUT.itol = 20;
        const So2eBounds bounds;
        const int nsh = NSHEL.nshell;
        std::vector<double> b(size_t(3) * kNc * kNc * kNc * kNc);
        double tightest = 0;
        for (int ii = 1; ii <= nsh; ++ii)
            for (int jj = 1; jj <= ii; ++jj)
                for (int kk = 1; kk <= nsh; ++kk)
                    for (int ll = 1; ll <= kk; ++ll) {
                        std::fill(b.begin(), b.end(), 0.0);
                        so2e_quartet(ii, jj, kk, ll, b.data(), kNc);
                        for (int x = 0; x < 3; ++x) {
                            const double bound = bounds.curl(ii, jj, x) * bounds.charge(kk, ll);
                            ASSERT_TRUE(std::isfinite(bound));
                            double vmax = 0;
                            for (int i = 0; i < ncomp(ii); ++i)
                                for (int j = 0; j < ncomp(jj); ++j)
                                    for (int k = 0; k < ncomp(kk); ++k)
                                        for (int l = 0; l < ncomp(ll); ++l)
                                            vmax = std::max(
                                                vmax,
                                                std::fabs(
                                                    b[size_t(x) +
                                                      3 * (size_t(i) +
                                                           kNc * (size_t(j) + kNc * (size_t(k) + kNc * size_t(l))))]));
                            EXPECT_LE(vmax, bound * (1 + 1e-12)) << ii << jj << kk << ll << " x " << x;
                            if (bound > 1e-6) tightest = std::max(tightest, vmax / bound);
                        }
                    }
        // A bound far above every integral would pass the check above and screen nothing.
        EXPECT_GT(tightest, 0.3);
    }
}

// The bounds taken from a pair's mirror image are the bounds the pair gives itself, bit for bit:
// one, two and three reflections, pairs of an atom and its image, pairs whose image turns round
// (computed then), and an atom a hair off the exact image place (computed too).
TEST(So2eScreen, MirrorPairsShareTheirBounds) {
    struct Case {
        const char* name;
        std::array<double, 3> at[4];
        size_t nrefl;
    };
    const Case cases[] = {
        {"plane, two mirrors", {{1.1, 0.8, 0}, {-1.1, 0.8, 0}, {1.1, -0.8, 0}, {-1.1, -0.8, 0}}, 3},
        {"tetrahedral, three mirrors", {{1.1, 0.8, 0.5}, {-1.1, 0.8, -0.5}, {1.1, -0.8, -0.5}, {-1.1, -0.8, 0.5}}, 3},
        {"one mirror", {{1.1, 0.8, 0.3}, {-1.1, 0.8, 0.3}, {1.4, -0.6, -0.2}, {-1.4, -0.6, -0.2}}, 1},
        {"inexact image", {{1.1, 0.8, 0}, {-1.1, 0.8, 0}, {1.1, -0.8, 0}, {-1.1 - 4e-13, -0.8, 0}}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ShellSpec> shells = {{1, 1, {5.0, 1.2}, {0.4, 0.7}, {}},
                                         {1, 0, {1.3, 0.4}, {0.5, 0.6}, {0.3, 0.8}},
                                         {1, 3, {0.8}, {1.0}, {}}};
        std::vector<Atom> atoms = {{6, 0, 0, 0}};
        for (int a = 2; a <= 5; ++a) {
            shells.push_back({a, 1, {1.5, 0.5}, {0.5, 0.6}, {}});
            shells.push_back({a, 2, {0.7}, {1.0}, {}});
            shells.push_back({a, 3, {1.1}, {1.0}, {}});
            atoms.push_back({1, c.at[a - 2][0], c.at[a - 2][1], c.at[a - 2][2]});
        }
        build(atoms, shells);
        setpnrm();
        const std::vector<So2eReflection> refl = so2e_reflections();
        ASSERT_EQ(refl.size(), c.nrefl);
        for (int onecnt = 0; onecnt <= 1; ++onecnt) {
            const So2eBounds plain(onecnt), mirrored(onecnt, refl);
            const int nsh = NSHEL.nshell;
            for (int ii = 1; ii <= nsh; ++ii)
                for (int jj = 1; jj <= ii; ++jj) {
                    EXPECT_EQ(mirrored.charge(ii, jj), plain.charge(ii, jj)) << onecnt << " " << ii << " " << jj;
                    for (int x = 0; x < 3; ++x)
                        EXPECT_EQ(mirrored.curl(ii, jj, x), plain.curl(ii, jj, x))
                            << onecnt << " " << ii << " " << jj << " x " << x;
                }
        }
    }
}

class So2eScreenFiles : public testing_so::So2eFileFixture {};

using Key = std::tuple<int, int, int, int, int>;  // component, i, j, k, l

// The written integrals are those of the unscreened quartets above the write threshold, the same
// set and the same values, for every component set and the one-centre option; the screen drops
// quartets on each molecule (else the check would not test it).
TEST_F(So2eScreenFiles, WrittenSetIsTheUnscreenedSet) {
    struct Opt {
        int32_t allowed[3];
        int onecnt;
    };
    const Opt opts[] = {{{1, 1, 1}, 0}, {{0, 1, 0}, 0}, {{1, 0, 1}, 1}};
    for (const Mol& m : molecules()) {
        build(m.atoms, m.shells);
        setpnrm();
        const int nsh = NSHEL.nshell;
        for (const Opt& o : opts) {
            SCOPED_TRACE(std::string(m.name) + " onecnt " + std::to_string(o.onecnt) + " y " +
                         std::to_string(o.allowed[1]));
            std::map<Key, double> want;
            std::vector<double> b(size_t(3) * kNc * kNc * kNc * kNc);
            int screened = 0;
            const So2eBounds bounds(o.onecnt);
            for (int ii = 1; ii <= nsh; ++ii)
                for (int jj = 1; jj <= ii; ++jj)
                    for (int kk = 1; kk <= nsh; ++kk)
                        for (int ll = 1; ll <= kk; ++ll) {
                            const int at[4] = {NSHEL.katom[ii], NSHEL.katom[jj], NSHEL.katom[kk], NSHEL.katom[ll]};
                            if (o.onecnt >= 1 && !(at[0] == at[1] && at[1] == at[2] && at[2] == at[3])) continue;
                            screened += bounds.below(ii, jj, kk, ll, o.allowed, kSo2eSkipBound);
                            std::fill(b.begin(), b.end(), 0.0);
                            so2e_quartet(ii, jj, kk, ll, b.data(), kNc);
                            for (int x = 0; x < 3; ++x) {
                                if (!o.allowed[x]) continue;
                                for (int i = 0; i < ncomp(ii); ++i)
                                    for (int j = 0; j < (ii == jj ? i : ncomp(jj)); ++j)
                                        for (int k = 0; k < ncomp(kk); ++k)
                                            for (int l = 0; l <= (kk == ll ? k : ncomp(ll) - 1); ++l) {
                                                const double v =
                                                    b[size_t(x) +
                                                      3 * (size_t(i) +
                                                           kNc * (size_t(j) + kNc * (size_t(k) + kNc * size_t(l))))];
                                                if (std::fabs(v) > 1e-8)
                                                    want[{x, NSHEL.kloc[ii] + i, NSHEL.kloc[jj] + j, NSHEL.kloc[kk] + k,
                                                          NSHEL.kloc[ll] + l}] = v;
                                            }
                            }
                        }
            if (o.onecnt == 0) {
                EXPECT_GT(screened, 0);
            }
            const int units[3] = {31, 32, 33};
            for (int x = 0; x < 3; ++x) seqrew(31 + x);
            int64_t totals[3] = {0, 0, 0};
            so2e_integrals(units, o.allowed, false, o.onecnt, 65504, 1, totals);
            std::map<Key, double> got;
            for (int x = 0; x < 3; ++x) {
                if (!o.allowed[x]) continue;
                seqrew(31 + x);
                so2e_read(31 + x, 1, 65504, [&](double v, int i, int j, int k, int l) {
                    EXPECT_TRUE(got.emplace(Key{x, i, j, k, l}, v).second);
                });
            }
            EXPECT_EQ(got.size(), want.size());
            int missing = 0, differ = 0;
            for (const auto& [key, v] : want) {
                const auto it = got.find(key);
                if (it == got.end()) {
                    ++missing;
                } else if (it->second != v) {
                    ++differ;
                }
            }
            EXPECT_EQ(missing, 0);
            EXPECT_EQ(differ, 0);
        }
    }
}

}  // namespace
}  // namespace korvid
