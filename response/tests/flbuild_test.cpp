// Fock-like matrices of several random symmetric densities in one integral pass (stored file,
// supermatrix file, direct with and without screening) against a plain contraction
// F(mn) = sum_ls D(ls) [(mn|ls) - 1/2 (ml|ns)] with libint2's integrals, over a table of small
// bases that give the shell-quartet cases that matter (one shell, four distinct shells, repeated
// shells, all-s, s to d and L shells). One density and several, interleaved element by element.
// Likewise the Coulomb and exchange matrices of non-symmetric transition densities of the
// CI-singles builds, from the file and a shell quartet at a time.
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
#include "response/cis_internal.h"
#include "response/response_internal.h"
#include "scf/direct.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

using testing_shells::build;

using testing_shells::libint_full;

// The bases of the table.
int one_d_shell() { return build({{8, 0.1, 0.2, 0.3}}, {{1, 3, {1.3, 0.4}, {0.6, 0.5}, {}}}); }
int four_s_shells() {
    return build({{1, 0.0, 0.0, 0.0}, {1, 1.4, 0.0, 0.0}, {1, 0.3, 1.2, 0.0}, {1, -0.4, 0.5, 1.1}},
                 {{1, 1, {3.4, 0.62, 0.17}, {0.15, 0.53, 0.44}, {}},
                  {2, 1, {1.1}, {1.0}, {}},
                  {3, 1, {0.5, 0.12}, {0.7, 0.4}, {}},
                  {4, 1, {2.2}, {1.0}, {}}});
}
int s_to_d() {
    return build({{6, 0.1, -0.2, 0.3}, {1, 1.5, 0.6, -0.8}},
                 {{1, 1, {12.0, 2.1}, {0.4, 0.7}, {}},
                  {1, 2, {3.1, 0.7}, {0.5, 0.6}, {}},
                  {1, 3, {0.9}, {1.0}, {}},
                  {2, 1, {0.8}, {1.0}, {}},
                  {2, 3, {1.4}, {1.0}, {}}});
}

struct Basis {
    const char* what;
    int (*make)();
};

class FockLike : public ::testing::Test {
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
    void store(int pk) {
        PKFIL.pk = pk;
        PKFIL.pandk = 0;
        OUTPUT.nopk = pk ? 0 : 1;
        if (OPNNFT.iopen[IOFILE.is]) seqclo(IOFILE.is, "DELETE");
        seqopn(IOFILE.is, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
        jandk();
    }
    testing_util::ScratchDir scratch_{"korvid_flm2_"};
    std::string dir_;
};

// ndens random symmetric densities, interleaved packed, and the reference Fock-like matrices.
void densities_and_reference(int n, int ndens, const std::vector<double>& eri, std::vector<double>& da,
                             std::vector<double>& ref) {
    const size_t l2 = size_t(n) * (n + 1) / 2;
    da.assign(l2 * ndens, 0.0);
    ref.assign(l2 * ndens, 0.0);
    std::mt19937 rng(7u + unsigned(ndens));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto g = [&](int i, int j, int k, int l) { return eri[((size_t(i) * n + j) * n + k) * n + l]; };
    for (int d = 0; d < ndens; ++d) {
        std::vector<double> sq(size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) sq[size_t(i) * n + j] = sq[size_t(j) * n + i] = u(rng);
        size_t e = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j, ++e) {
                da[e * ndens + d] = sq[size_t(i) * n + j];
                double f = 0;
                for (int l = 0; l < n; ++l)
                    for (int s = 0; s < n; ++s) f += sq[size_t(l) * n + s] * (g(i, j, l, s) - 0.5 * g(i, l, j, s));
                ref[e * ndens + d] = f;
            }
    }
}

using korvid::testing_util::max_diff;

TEST_F(FockLike, EqualsThePlainContractionOnEveryPath) {
    const Basis bases[] = {{"one d shell", one_d_shell},
                           {"four distinct s shells", four_s_shells},
                           {"s to d shells on two atoms", s_to_d},
                           {"water 6-31G(d), L shells", direct_testing::water_631gd}};
    for (const Basis& b : bases) {
        SCOPED_TRACE(b.what);
        // A fresh dictionary for every basis (the Schwarz record's length follows the shells).
        closda("DELETE");
        openda(0);
        const int n = b.make();
        const std::vector<double> eri = libint_full(n);
        for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
        for (int ndens : {1, 3}) {
            SCOPED_TRACE("NDENS " + std::to_string(ndens));
            std::vector<double> da, ref;
            densities_and_reference(n, ndens, eri, da, ref);
            const std::vector<double> da0 = da;
            std::vector<double> fa(da.size(), 9.0);
            int64_t nint = -1, nskip = -1;
            for (int pk : {0, 1}) {
                SCOPED_TRACE(pk ? "supermatrix file" : "stored integrals");
                OPTSCF.dirscf = 0;
                store(pk);
                aoflm2(da.data(), fa.data(), n, ndens, nint, nskip);
                EXPECT_LT(max_diff(fa, ref), 1e-12);
                EXPECT_EQ(da, da0) << "the densities came back changed";
            }
            OUTPUT.nopk = 1;
            SHLT.cutoff = 1e-20;
            for (int schwarz : {0, 1}) {
                SCOPED_TRACE(schwarz ? "direct, Schwarz screening" : "direct");
                OPTSCF.dirscf = 1;
                INTOPT.schwrz = schwarz;
                if (schwarz) direct_setup(true);
                std::fill(fa.begin(), fa.end(), 9.0);
                aoflm2(da.data(), fa.data(), n, ndens, nint, nskip);
                EXPECT_LT(max_diff(fa, ref), 1e-12);
                EXPECT_GT(nint, 0);
            }
            EXPECT_EQ(SHLT.cutoff, 1e-20);
            EXPECT_EQ(SYMTRY.nt, 1);
        }
    }
}

// Coulomb J(pq) = sum_rs (pq|rs) T(rs) and exchange K(pr) = sum_qs (pq|rs) T(qs) of nd random
// square densities without any symmetry, interleaved element by element, against the plain sums.
TEST_F(FockLike, TransitionDensityCoulombAndExchangeEqualThePlainContraction) {
    const Basis bases[] = {{"one d shell", one_d_shell},
                           {"four distinct s shells", four_s_shells},
                           {"s to d shells on two atoms", s_to_d},
                           {"water 6-31G(d), L shells", direct_testing::water_631gd}};
    for (const Basis& b : bases) {
        SCOPED_TRACE(b.what);
        closda("DELETE");
        openda(0);
        const int n = b.make();
        const std::vector<double> eri = libint_full(n);
        auto g = [&](int i, int j, int k, int l) { return eri[((size_t(i) * n + j) * n + k) * n + l]; };
        for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
        for (int nd : {1, 3}) {
            SCOPED_TRACE("densities " + std::to_string(nd));
            const size_t nn = size_t(n) * n;
            std::vector<double> t(nn * nd), jref(nn * nd, 0.0), kref(nn * nd, 0.0);
            std::mt19937 rng(11u + unsigned(nd));
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            for (double& v : t) v = u(rng);
            // Element (p,q) of density d at (q n + p) nd + d.
            auto at = [&](int p, int q, int d) { return (size_t(q) * n + p) * nd + d; };
            for (int d = 0; d < nd; ++d)
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q < n; ++q) {
                        double jv = 0, kv = 0;
                        for (int r = 0; r < n; ++r)
                            for (int s = 0; s < n; ++s) {
                                jv += g(p, q, r, s) * t[at(r, s, d)];
                                kv += g(p, r, q, s) * t[at(r, s, d)];
                            }
                        jref[at(p, q, d)] = jv;
                        kref[at(p, q, d)] = kv;
                    }
            struct Path {
                const char* what;
                int dirscf, schwarz;
            } paths[] = {{"stored integrals", 0, 0}, {"direct", 1, 0}, {"direct, Schwarz screening", 1, 1}};
            for (const Path& path : paths) {
                SCOPED_TRACE(path.what);
                OPTSCF.dirscf = path.dirscf;
                INTOPT.schwrz = path.schwarz;
                if (path.dirscf == 0) {
                    store(0);
                } else {
                    OUTPUT.nopk = 1;
                    SHLT.cutoff = 1e-20;
                    if (path.schwarz) direct_setup(true);
                }
                std::vector<double> jm(nn * nd, 7.0), km(nn * nd, 7.0);
                {
                    CisJK jk;
                    jk.build(t.data(), nd, n, jm.data(), km.data());
                }
                EXPECT_LT(max_diff(jm, jref), 1e-12);
                EXPECT_LT(max_diff(km, kref), 1e-12);
            }
        }
    }
}

// The direct build works without the point group and gives it back.
TEST_F(FockLike, RestoresTheSymmetryOperationsAndTheCutoff) {
    const int n = direct_testing::water_631gd();
    const std::vector<double> eri = libint_full(n);
    std::vector<double> da, ref;
    densities_and_reference(n, 2, eri, da, ref);
    std::vector<double> fa(da.size());
    OPTSCF.dirscf = 1;
    SHLT.cutoff = 1e-9;
    SYMTRY.nt = 4;  // a non-symmetric density must not be treated as a skeleton
    int64_t nint = 0, nskip = 0;
    aoflm2(da.data(), fa.data(), n, 2, nint, nskip);
    EXPECT_EQ(SYMTRY.nt, 4);
    EXPECT_EQ(SHLT.cutoff, 1e-9);
    // The pass itself used at most 1e-10: nothing of size 1e-9 was dropped.
    EXPECT_LT(max_diff(fa, ref), 1e-8);
}

}  // namespace
