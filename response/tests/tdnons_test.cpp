// The two-electron response G(D) = J(D) - K(D)/2 of random non-symmetric densities, from the
// stored integral list and from shell quartets computed here (with and without the Schwarz and
// density screens), against a plain contraction with libint2's integrals, over a table of small
// bases that give the shell-quartet cases that matter (one shell, four distinct shells, repeated
// shells, s to g and L shells), one density and several. Also the integral cut-off, a symmetric
// density, and the incremental builds of the TDHF iterations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/linalg_test_util.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "response/tdhf.h"
#include "response/tdhf_internal.h"
#include "scf/direct.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

using testing_shells::build;
using testing_shells::libint_full;

int one_d_shell() { return build({{8, 0.1, 0.2, 0.3}}, {{1, 3, {1.3, 0.4}, {0.6, 0.5}, {}}}); }
int four_s_shells() {
    return build({{1, 0.0, 0.0, 0.0}, {1, 1.4, 0.0, 0.0}, {1, 0.3, 1.2, 0.0}, {1, -0.4, 0.5, 1.1}},
                 {{1, 1, {3.4, 0.62, 0.17}, {0.15, 0.53, 0.44}, {}},
                  {2, 1, {1.1}, {1.0}, {}},
                  {3, 1, {0.5, 0.12}, {0.7, 0.4}, {}},
                  {4, 1, {2.2}, {1.0}, {}}});
}
int s_to_d() {
    return build({{6, 0.1, -0.2, 0.3}, {1, 1.5, 0.6, -0.8}}, {{1, 1, {12.0, 2.1}, {0.4, 0.7}, {}},
                                                              {1, 2, {3.1, 0.7}, {0.5, 0.6}, {}},
                                                              {1, 3, {0.9}, {1.0}, {}},
                                                              {2, 1, {0.8}, {1.0}, {}},
                                                              {2, 3, {1.4}, {1.0}, {}}});
}

// An f shell (the largest that the block road takes) and a g shell (which takes the integral by
// integral road).
int f_and_g() {
    return build({{8, 0.0, 0.1, -0.2}, {1, 1.1, -0.4, 0.7}}, {{1, 1, {2.5, 0.6}, {0.5, 0.6}, {}},
                                                              {1, 4, {0.9}, {1.0}, {}},
                                                              {2, 5, {1.2}, {1.0}, {}},
                                                              {2, 1, {0.7}, {1.0}, {}}});
}

struct Basis {
    const char* what;
    int (*make)();
};
const Basis kBases[] = {{"one d shell", one_d_shell},
                        {"four distinct s shells", four_s_shells},
                        {"s to d shells on two atoms", s_to_d},
                        {"f and g shells", f_and_g},
                        {"water 6-31G(d), L shells", direct_testing::water_631gd}};

class NonSymmetric : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        direct_testing::reset_run(dir_, dir_ + "/aoints");
        PAR = Par{};
        SCFLINKS = ScfLinks{};
        OPTSCF = Optscf{};
        OUTPUT.icut = 20;
        int64_t words = 0;
        setfm(words);
        openda(0);
        korvid::libint_ref::initialize();
    }
    void TearDown() override {
        korvid::libint_ref::finalize();
        if (OPNNFT.iopen[IOFILE.is]) seqclo(IOFILE.is, "DELETE");
        closda("DELETE");
        int64_t hw = 0;
        bigfm(hw);
    }
    // A fresh dictionary and the basis.
    int basis(const Basis& b) {
        closda("DELETE");
        openda(0);
        const int n = b.make();
        for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
        return n;
    }
    // The integral list stored with the cut-off 10^-icut.
    void store(int icut) {
        OPTSCF.dirscf = 0;
        PKFIL.pk = 0;
        PKFIL.pandk = 0;
        OUTPUT.nopk = 1;
        OUTPUT.icut = icut;
        if (OPNNFT.iopen[IOFILE.is]) seqclo(IOFILE.is, "DELETE");
        seqopn(IOFILE.is, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
        jandk();
    }
    void direct(bool schwarz, double cutoff) {
        OPTSCF.dirscf = 1;
        OUTPUT.nopk = 1;
        INTOPT.schwrz = schwarz ? 1 : 0;
        SHLT.cutoff = cutoff;
        if (schwarz) direct_setup(true);
    }
    testing_util::ScratchDir scratch_{"korvid_nons_"};
    std::string dir_;
};

// nd random square densities, N*N apart, column-major.
std::vector<double> random_densities(int n, int nd, unsigned seed) {
    std::vector<double> d(size_t(n) * n * nd);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& v : d) v = u(rng);
    return d;
}

// F(p,q) = sum_rs D(r,s) [(pq|rs) - (pr|qs)/2], the integrals below the cut-off left out.
std::vector<double> plain(const std::vector<double>& eri, const std::vector<double>& d, int n, int nd,
                          double cutoff = 0.0) {
    auto g = [&](int i, int j, int k, int l) {
        const double v = eri[((size_t(i) * n + j) * n + k) * n + l];
        return std::fabs(v) < cutoff ? 0.0 : v;
    };
    const size_t nn = size_t(n) * n;
    std::vector<double> f(nn * nd, 0.0);
    for (int m = 0; m < nd; ++m)
        for (int q = 0; q < n; ++q)
            for (int p = 0; p < n; ++p) {
                double s = 0.0;
                for (int r = 0; r < n; ++r)
                    for (int t = 0; t < n; ++t)
                        s += d[m * nn + size_t(t) * n + r] * (g(p, q, r, t) - 0.5 * g(p, r, q, t));
                f[m * nn + size_t(q) * n + p] = s;
            }
    return f;
}

using korvid::testing_util::max_diff;

TEST_F(NonSymmetric, EqualsThePlainContractionOnEveryPath) {
    for (const Basis& b : kBases) {
        SCOPED_TRACE(b.what);
        const int n = basis(b);
        const std::vector<double> eri = libint_full(n);
        // 3 and 6 take the unrolled updates, 4 the general ones.
        for (int nd : {1, 3, 4, 6}) {
            SCOPED_TRACE("densities " + std::to_string(nd));
            const std::vector<double> d = random_densities(n, nd, 5u + unsigned(nd));
            const std::vector<double> ref = plain(eri, d, n, nd);
            const std::vector<double> d0 = d;
            std::vector<double> f(d.size(), 9.0);

            store(20);
            gnons(d.data(), f.data(), n, nd);
            EXPECT_LT(max_diff(f, ref), 1e-12) << "stored list";
            // f2nons adds to what F holds.
            std::vector<double> buf(size_t(INTFIL.nintmx)), added(d.size(), 1.0);
            std::vector<int32_t> ix(size_t(2 * INTFIL.nintmx));
            f2nons(d.data(), added.data(), buf.data(), ix.data(), INTFIL.nintmx, 1, nd);
            for (double& v : added) v -= 1.0;
            EXPECT_LT(max_diff(added, ref), 1e-12) << "f2nons";

            for (bool schwarz : {false, true}) {
                SCOPED_TRACE(schwarz ? "direct, Schwarz and density screens" : "direct");
                direct(schwarz, 1e-20);
                std::fill(f.begin(), f.end(), 9.0);
                gnons(d.data(), f.data(), n, nd);
                EXPECT_LT(max_diff(f, ref), 1e-12);
            }
            EXPECT_EQ(d, d0) << "the densities came back changed";
            EXPECT_EQ(SYMTRY.nt, 1);
        }
    }
}

// Integrals below the cut-off change nothing, from the list (written with the cut-off) and
// direct (tested per integral), whatever the density screen does.
TEST_F(NonSymmetric, LeavesOutTheIntegralsBelowTheCutoff) {
    const int n = basis(kBases[4]);
    const std::vector<double> eri = libint_full(n);
    const double cutoff = 1e-3;
    const std::vector<double> d = random_densities(n, 2, 3u);
    const std::vector<double> ref = plain(eri, d, n, 2, cutoff);
    // With every integral the result differs: the test sees the cut-off.
    ASSERT_GT(max_diff(plain(eri, d, n, 2), ref), 1e-3);
    std::vector<double> f(d.size());
    store(3);
    ASSERT_EQ(SHLT.cutoff, cutoff);
    gnons(d.data(), f.data(), n, 2);
    EXPECT_LT(max_diff(f, ref), 1e-12) << "stored list";
    for (bool schwarz : {false, true}) {
        direct(schwarz, cutoff);
        gnons(d.data(), f.data(), n, 2);
        EXPECT_LT(max_diff(f, ref), 1e-12) << (schwarz ? "direct, screened" : "direct");
    }
}

// A symmetric density has a symmetric response; a symmetric run's operations are given back.
TEST_F(NonSymmetric, SymmetricDensityGivesSymmetricResponse) {
    const int n = basis(kBases[4]);
    std::vector<double> d = random_densities(n, 1, 9u);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < p; ++q) d[size_t(q) * n + p] = d[size_t(p) * n + q];
    std::vector<double> f(d.size());
    direct(true, 1e-20);
    SYMTRY.nt = 4;
    gnons(d.data(), f.data(), n, 1);
    EXPECT_EQ(SYMTRY.nt, 4);
    SYMTRY.nt = 1;
    double asym = 0.0, big = 0.0;
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
            asym = std::max(asym, std::fabs(f[size_t(q) * n + p] - f[size_t(p) * n + q]));
            big = std::max(big, std::fabs(f[size_t(q) * n + p]));
        }
    EXPECT_GT(big, 1e-2);
    EXPECT_LT(asym, 1e-13);
}

// The builds of the iterations: a direct run adds the response of each change of a slot's density
// to the one before; the result equals the whole response of the density, slot by slot, however
// the slots are grouped.
TEST_F(NonSymmetric, IncrementalBuildsEqualWholeBuilds) {
    const int n = basis(kBases[4]);
    const std::vector<double> eri = libint_full(n);
    const size_t nn = size_t(n) * n;
    for (int dirscf : {0, 1}) {
        SCOPED_TRACE(dirscf ? "direct: increments" : "stored list: whole densities");
        if (dirscf)
            direct(true, 1e-20);
        else
            store(20);
        TdResponse rb(n, 3);
        for (int step = 0; step < 4; ++step) {
            // Slots 0 and 2 in every step, slot 1 only in the first two.
            const int nb = step < 2 ? 3 : 2;
            const int which[3] = {0, step < 2 ? 1 : 2, 2};
            const std::vector<double> d = random_densities(n, nb, 40u + unsigned(step));
            std::vector<double> g(d.size(), 7.0);
            const double* dp[3];
            double* gp[3];
            for (int b = 0; b < nb; ++b) dp[b] = d.data() + b * nn, gp[b] = g.data() + b * nn;
            rb.build(dp, gp, which, nb);
            EXPECT_LT(max_diff(g, plain(eri, d, n, nb)), 1e-11) << "step " << step;
        }
    }
}

}  // namespace
