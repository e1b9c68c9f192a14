// Direct Fock builds against the builds from the stored integral file (AOINTS through hstar and
// hstaru, whose integrals the integral tests check against libint2), with and without screening,
// and the small closed cases of the per-quartet accumulation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/direct_fixture.h"
#include "scf/direct.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {
void dirfck(const Word8& scftyp, const int32_t* ia, const double* d1, double* f1, const double* d2, double* f2,
            const double* ghondo, int64_t l2, int64_t& nint, int32_t nfock);
void shlden(const Word8& scftyp, const double* da, const double* db, const double* dgvb, double* dsh,
            const int32_t* ia, int offset, int64_t l2, int ndm);
}  // namespace korvid

using namespace korvid;
using namespace korvid::direct_testing;

namespace {

double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double w = 0;
    for (size_t k = 0; k < a.size(); ++k) w = std::max(w, std::fabs(a[k] - b[k]));
    return w;
}

class DirectFock : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        aoints_ = dir_ + "/aoints";
        reset_run(dir_, aoints_);
        PAR = Par{};
        SCFLINKS = ScfLinks{};
        int64_t words = 0;
        setfm(words);
        openda(0);
    }
    void TearDown() override {
        if (OPNNFT.iopen[IOFILE.is]) seqclo(IOFILE.is, "DELETE");
        closda("DELETE");
        int64_t hw = 0;
        bigfm(hw);
    }
    // Stores every integral of the molecule on AOINTS (P/K supermatrices when pk is set).
    void store_integrals(int pk = 0, int pandk = 0) {
        PKFIL.pk = pk;
        PKFIL.pandk = pandk;
        seqopn(IOFILE.is, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
        jandk();
    }
    // G(D) from the file: RHF (db empty) or UHF.
    void from_file(std::vector<double> da, std::vector<double> db, std::vector<double>& fa, std::vector<double>& fb,
                   int nopk = 1) {
        const int n = INFOA.num;
        const size_t l2 = size_t(n) * (n + 1) / 2;
        const int64_t nintmx = INTFIL.nintmx;
        std::vector<double> buf(nintmx), kbuf(nintmx);
        std::vector<int32_t> ix(2 * nintmx);
        fa.assign(l2, 0.0);
        fb.assign(l2, 0.0);
        if (db.empty())
            hstar(da.data(), fa.data(), buf.data(), ix.data(), nintmx, IJPAIR.ia.data(), nopk, 0);
        else
            hstaru(da.data(), fa.data(), db.data(), fb.data(), buf.data(), ix.data(), buf.data(),
                   PKFIL.pandk ? kbuf.data() : nullptr, nintmx, IJPAIR.ia.data(), nopk);
    }
    testing_util::ScratchDir scratch_{"korvid_direct_"};
    std::string dir_, aoints_;
};

// Water 6-31G(d) and a basis of every shell type from s to h (the small shells of which the
// build contracts as whole blocks, the large ones integral by integral, and the engines that hand
// the shells in their own order): RHF and UHF densities, Schwarz screening off and on; the direct
// skeleton matrices equal the file builds. Screening may drop only what cannot reach 1e-10. A
// hybrid's share of exchange and a functional without exact exchange (Coulomb blocks alone) give
// the combinations of the Coulomb and exchange parts that UHF with an empty beta density yields:
// FB = J, FA = J - 2K, so RHF with the share x is J - x K.
TEST_F(DirectFock, EqualsTheBuildFromTheStoredFile) {
    const struct {
        const char* name;
        int (*basis)();
    } bases[] = {{"water 6-31g(d)", water_631gd}, {"awkward basis up to h", testing_shells::awkward_basis}};
    for (const auto& basis : bases) {
        SCOPED_TRACE(basis.name);
        if (OPNNFT.iopen[IOFILE.is]) seqclo(IOFILE.is, "DELETE");
        closda("DELETE");
        openda(0);
        const int n = basis.basis();
        // The file keeps what the direct build keeps: every integral of at least 1e-10.
        OUTPUT.icut = 10;
        store_integrals();
        const std::vector<double> da = random_packed(n, 11), db = random_packed(n, 12);
        std::vector<double> ra, rb, ua, ub;
        from_file(da, {}, ra, rb);
        from_file(da, db, ua, ub);
        for (bool schwarz : {false, true}) {
            SCOPED_TRACE(schwarz ? "schwarz" : "no screening");
            direct_setup(schwarz);
            const size_t l2 = da.size();
            std::vector<double> fa(l2, 7.0), fb(l2, 7.0), unused(l2, 5.0);
            int64_t nint = -1, nskip = -1;
            direct_fock("RHF", da.data(), nullptr, fa.data(), unused.data(), schwarz, false, nint, nskip);
            EXPECT_LT(max_diff(fa, ra), 1e-10);
            EXPECT_EQ(unused, std::vector<double>(l2, 5.0)) << "RHF touched the second Fock matrix";
            EXPECT_GT(nint, 0);
            if (!schwarz) {
                EXPECT_EQ(nskip, 0);
            }
            direct_fock("UHF", da.data(), db.data(), fa.data(), fb.data(), schwarz, false, nint, nskip);
            EXPECT_LT(max_diff(fa, ua), 1e-10);
            EXPECT_LT(max_diff(fb, ub), 1e-10);
            direct_fock("ROHF", da.data(), db.data(), fa.data(), fb.data(), schwarz, true, nint, nskip);
            EXPECT_LT(max_diff(fa, ua), 1e-10);
            EXPECT_LT(max_diff(fb, ub), 1e-10);
            const std::vector<double> zero(l2, 0.0);
            std::vector<double> ja(l2), jb(l2);
            direct_fock("UHF", da.data(), zero.data(), ja.data(), jb.data(), schwarz, false, nint, nskip);
            for (double share : {0.25, 0.0}) {
                SCOPED_TRACE(share);
                SCFLINKS.hfscale = share;
                direct_fock("RHF", da.data(), nullptr, fa.data(), nullptr, schwarz, false, nint, nskip);
                SCFLINKS.hfscale = 1.0;
                std::vector<double> want(l2);
                for (size_t e = 0; e < l2; ++e) want[e] = jb[e] - share * 0.5 * (jb[e] - ja[e]);
                EXPECT_LT(max_diff(fa, want), 1e-10);
            }
        }
    }
    // The build lowers the cut-off only for its own time.
    EXPECT_EQ(SHLT.cutoff, 1e-10);
}

// The 256-bit and the portable forms of the block contractions give the same bits (on a processor
// without AVX2 both are the portable form).
TEST_F(DirectFock, WideAndPortableBlockContractionsGiveTheSameBits) {
    const int n = water_631gd();
    OUTPUT.icut = 12;
    direct_setup(false);
    const std::vector<double> da = random_packed(n, 41), db = random_packed(n, 42);
    const size_t l2 = da.size();
    std::vector<double> fa[2], fb[2];
    int64_t nint = 0, nskip = 0;
    for (int wide : {0, 1}) {
        dirfck_wide(wide != 0);
        std::vector<double> r(l2), ua(l2), ub(l2);
        direct_fock("RHF", da.data(), nullptr, r.data(), nullptr, false, false, nint, nskip);
        direct_fock("UHF", da.data(), db.data(), ua.data(), ub.data(), false, false, nint, nskip);
        fa[wide] = r;
        fa[wide].insert(fa[wide].end(), ua.begin(), ua.end());
        fb[wide] = ub;
    }
    dirfck_wide(true);
    EXPECT_EQ(fa[0], fa[1]);
    EXPECT_EQ(fb[0], fb[1]);
}

// A small density skips quartets under the Schwarz test with the density factor; a large one
// keeps them. The result still equals the file build to the cut-off.
TEST_F(DirectFock, DensityScreeningSkipsQuartetsOfASmallDensity) {
    const int n = water_chain(2);
    OUTPUT.icut = 10;
    store_integrals();
    direct_setup(true);
    std::vector<double> d = random_packed(n, 5);
    // Couplings between the two molecules are tiny.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            if ((i > n / 2) != (j > n / 2)) d[size_t(i) * (i - 1) / 2 + j - 1] *= 1e-9;
    std::vector<double> ref, unused;
    from_file(d, {}, ref, unused);
    std::vector<double> f(d.size());
    int64_t nint = 0, nskip = 0, nskip_big = 0;
    direct_fock("RHF", d.data(), nullptr, f.data(), nullptr, true, false, nint, nskip);
    EXPECT_LT(max_diff(f, ref), 1e-10);
    std::vector<double> big(d);
    for (double& x : big) x *= 1e6;
    direct_fock("RHF", big.data(), nullptr, f.data(), nullptr, true, false, nint, nskip_big);
    EXPECT_GT(nskip, 0);
    EXPECT_GT(nskip, nskip_big);
}

// The screened and computed blocks of a direct build, whole rows of which the loop may skip at
// once and of whose other rows it may visit only some shells, are those of testing every quartet
// type one by one with its own integral bound and density factor, and the computed blocks come in
// the order of the full loop (which fixes the order of the Fock sums). A chain of four waters with
// a density that decays with distance has rows of every kind: all screened, some screened, none
// screened; without the density (the test of stored integrals) the Schwarz bound alone screens.
struct Block {
    int i, j, k, l, type;
    bool operator==(const Block& o) const {
        return i == o.i && j == o.j && k == o.k && l == o.l && type == o.type;
    }
};
std::vector<Block> COMPUTED_BLOCKS;
void count_block(const Word8&, const int32_t*, const double*, double*, const double*, double*, const double*, int64_t,
                 int64_t&, int32_t) {
    // The engine may hand the shells in its own order; the quadruple sorted from the highest shell
    // and the type name the block.
    int q[4] = {ERIOUT.ish, ERIOUT.jsh, ERIOUT.ksh, ERIOUT.lsh};
    std::sort(q, q + 4, [](int x, int y) { return x > y; });
    COMPUTED_BLOCKS.push_back({q[0], q[1], q[2], q[3], SHLEXC.iexch});
}

// A line of hydrogen atoms with one s shell each: long rows of which only a few shells pass.
int hydrogen_line(int natom) {
    std::vector<testing_shells::Atom> atoms;
    std::vector<testing_shells::ShellSpec> sh;
    for (int a = 0; a < natom; ++a) {
        atoms.push_back({1, 1.6 * a, 0.0, 0.0});
        sh.push_back({a + 1, 1, {1.2}, {1.0}, {}});
    }
    return testing_shells::build(atoms, sh);
}

// Every block the direct build of the molecule of n functions screens or computes, against the
// test of each quartet type alone, and the order of the computed blocks.
void expect_blocks_of_testing_every_quartet_alone(int n) {
    OUTPUT.icut = 9;
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    const int nsh = NSHEL.nshell;
    std::vector<int> centre(n + 1);
    for (int sh = 1; sh <= nsh; ++sh)
        for (int f = NSHEL.kloc[sh]; f <= NSHEL.kloc[sh] + NSHEL.kmax[sh] - NSHEL.kmin[sh]; ++f)
            centre[f] = NSHEL.katom[sh];
    std::vector<double> d = random_packed(n, 11);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            double r2 = 0;
            for (int x = 0; x < 3; ++x) r2 += std::pow(INFOA.c[centre[i]][x] - INFOA.c[centre[j]][x], 2);
            d[size_t(i) * (i - 1) / 2 + j - 1] *= std::exp(-0.3 * r2);
        }
    set_quartet_layout();
    const int64_t nsh2 = int64_t(nsh) * (nsh + 1) / 2, l2 = int64_t(d.size());
    std::vector<double> ghondo(size_t(SHLEXC.nangm) * SHLEXC.nangm * SHLEXC.nangm * SHLEXC.nangm),
        ddij(RYS_PAIR_WORK), xints(nsh2), dsh(nsh2), f(l2, 0.0);
    exchng(xints.data(), ghondo.data(), ddij.data(), nsh2, int64_t(ghondo.size()), 3);
    // The same density with large elements between the first and the last water and magnitudes
    // spread over eight decades: the largest of the six density blocks of a quartet is then any of
    // them in turn.
    std::vector<double> spiky = d;
    const int last = *std::max_element(centre.begin(), centre.end());
    uint32_t seed = 12345;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            double& e = spiky[size_t(i) * (i - 1) / 2 + j - 1];
            if (centre[i] > last - 3 && centre[j] <= 3) e = 10.0;
            seed = seed * 1664525u + 1013904223u;
            e *= std::pow(10.0, -8.0 * double(seed >> 8) / double(1u << 24));
        }
    const double cut = SHLT.cutoff;
    auto pair_at = [](int p, int q) {
        return p >= q ? size_t(p) * (p - 1) / 2 + q - 1 : size_t(q) * (q - 1) / 2 + p - 1;
    };
    // With the density factor (smooth and spiky), and with the Schwarz bound alone at a cut-off
    // that leaves rows partly screened.
    const struct {
        const char* name;
        const std::vector<double>* density;
        double cutoff;
    } cases[] = {{"density", &d, cut}, {"spiky density", &spiky, cut}, {"Schwarz alone", nullptr, 1e-6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SHLT.cutoff = c.cutoff;
        if (c.density) shlden("RHF", c.density->data(), nullptr, nullptr, dsh.data(), IJPAIR.ia.data(), 0, l2, 0);
        int64_t want_skipped = 0;
        std::vector<Block> want;
        for (int i = 1; i <= nsh; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= j; ++k)
                    for (int l = 1; l <= k; ++l) {
                        const bool f1 = j == k, f2 = i == k || j == l, f3 = i == j || k == l;
                        const bool distinct = !f1 && !f2 && !f3;
                        const int types[3][4] = {{i, j, k, l}, {i, k, j, l}, {i, l, j, k}};
                        const double factors[3] = {1.0 + int(distinct && f1) + int(distinct && f2),
                                                   1.0 + int(distinct && f3), 1.0};
                        const bool tested[3] = {true, !f1, !(f2 || f3)};
                        for (int t = 0; t < 3; ++t) {
                            if (!tested[t]) continue;
                            const int* q = types[t];
                            double est = xints[pair_at(q[0], q[1])] * factors[t] * xints[pair_at(q[2], q[3])];
                            if (c.density) est *= schwdn(dsh.data(), q[0], q[1], q[2], q[3], IJPAIR.ia.data());
                            if (c.cutoff > est) ++want_skipped;
                            else want.push_back({i, j, k, l, t + 1});
                        }
                    }
        ASSERT_GT(want_skipped, 0);
        ASSERT_FALSE(want.empty());
        COMPUTED_BLOCKS.clear();
        int64_t nint = 0;
        int64_t nschwz = 0;
        twoei("RHF", true, false, false, false, 3, true, nint, nschwz, 0, l2, nullptr, nullptr, nullptr, 0,
              xints.data(), nsh2, ghondo.data(), int64_t(ghondo.size()), ddij.data(), IJPAIR.ia.data(), d.data(),
              f.data(), nullptr, nullptr, c.density ? dsh.data() : nullptr, nullptr, nullptr, 1, &count_block);
        EXPECT_EQ(nschwz, want_skipped);
        ASSERT_EQ(COMPUTED_BLOCKS.size(), want.size());
        size_t first_wrong = 0;
        while (first_wrong < want.size() && COMPUTED_BLOCKS[first_wrong] == want[first_wrong]) ++first_wrong;
        EXPECT_EQ(first_wrong, want.size()) << "first block out of order or missing at " << first_wrong;
    }
    SHLT.cutoff = cut;
}

TEST_F(DirectFock, ScreenedBlocksAreThoseOfTestingEveryQuartetAlone) {
    expect_blocks_of_testing_every_quartet_alone(water_chain(4));
}

TEST_F(DirectFock, ScreenedBlocksOfALongLineAreThoseOfTestingEveryQuartetAlone) {
    expect_blocks_of_testing_every_quartet_alone(hydrogen_line(48));
}

// UHF with equal spin densities gives FA = FB = the RHF matrix of the total density.
TEST_F(DirectFock, EqualSpinDensitiesGiveTheClosedShellMatrix) {
    const int n = water_631gd();
    OUTPUT.icut = 12;
    direct_setup(false);
    const std::vector<double> da = random_packed(n, 3);
    std::vector<double> total(da.size());
    for (size_t k = 0; k < da.size(); ++k) total[k] = 2 * da[k];
    std::vector<double> fa(da.size()), fb(da.size()), fr(da.size());
    int64_t nint = 0, nskip = 0;
    direct_fock("UHF", da.data(), da.data(), fa.data(), fb.data(), false, false, nint, nskip);
    direct_fock("RHF", total.data(), nullptr, fr.data(), nullptr, false, false, nint, nskip);
    EXPECT_LT(max_diff(fa, fr), 1e-12);
    EXPECT_LT(max_diff(fb, fr), 1e-12);
}

// One s function of exponent a: (11|11) = 2 sqrt(a/pi) (closed form), so F(1,1) = D(1,1) sqrt(a/pi).
TEST_F(DirectFock, SingleSFunctionGetsHalfTheCoulombMinusExchange) {
    const double a = 1.3;
    testing_shells::build({{1, 0, 0, 0}}, {{1, 1, {a}, {1.0}, {}}});
    direct_setup(false);
    std::vector<double> d = {0.8}, f = {3.0};
    int64_t nint = 0, nskip = 0;
    direct_fock("RHF", d.data(), nullptr, f.data(), nullptr, false, false, nint, nskip);
    EXPECT_NEAR(f[0], 0.8 * std::sqrt(a / M_PI), 1e-13);
    EXPECT_EQ(nint, 1);
}

// Two s functions far apart: (11|22) is kept, (12|12) vanishes below the cut-off and (11|12) with
// it, so the counter sees only the integrals at or above the cut-off. Without screening the
// quartets are still computed.
TEST_F(DirectFock, IntegralsBelowTheCutOffAreNeitherUsedNorCounted) {
    testing_shells::build({{1, 0, 0, 0}, {1, 0, 0, 30.0}}, {{1, 1, {2.0}, {1.0}, {}}, {2, 1, {2.0}, {1.0}, {}}});
    direct_setup(false);
    std::vector<double> d = {1.0, 0.5, 1.0}, f(3);
    int64_t nint = 0, nskip = 0;
    direct_fock("RHF", d.data(), nullptr, f.data(), nullptr, false, false, nint, nskip);
    // (11|11), (22|22) and (22|11).
    EXPECT_EQ(nint, 3);
    const double self = 2 * std::sqrt(2.0 / M_PI), coul = 1.0 / 30.0;
    // F(1,1) = D11 (11|11)/2 + D22 (11|22); F(2,1) = -D21 (11|22)/2.
    EXPECT_NEAR(f[0], 0.5 * self * 1.0 + coul * 1.0, 1e-10);
    EXPECT_NEAR(f[1], -0.5 * coul * 0.5, 1e-12);
}

// Two RHF matrices interleaved element by element are built independently.
TEST_F(DirectFock, InterleavedMatricesAreIndependent) {
    const int n = water_631gd();
    OUTPUT.icut = 12;
    direct_setup(false);
    const size_t l2 = size_t(n) * (n + 1) / 2;
    const std::vector<double> d1 = random_packed(n, 21), d2 = random_packed(n, 22);
    std::vector<double> f1(l2), f2(l2);
    int64_t nint = 0, nskip = 0;
    direct_fock("RHF", d1.data(), nullptr, f1.data(), nullptr, false, false, nint, nskip);
    direct_fock("RHF", d2.data(), nullptr, f2.data(), nullptr, false, false, nint, nskip);
    std::vector<double> dd(2 * l2), ff(2 * l2, 0.0);
    for (size_t e = 0; e < l2; ++e) dd[2 * e] = d1[e], dd[2 * e + 1] = d2[e];
    // Quartets through the loop with two matrices, then the same final scaling.
    set_quartet_layout();
    std::vector<double> ghondo(size_t(SHLEXC.nangm) * SHLEXC.nangm * SHLEXC.nangm * SHLEXC.nangm),
        ddij(RYS_PAIR_WORK);
    const double cut = SHLT.cutoff;
    SHLT.cutoff = std::min(cut, 1e-10);
    int64_t nschwz = 0;
    twoei("RHF", true, false, false, false, 3, false, nint, nschwz, 0, int64_t(l2), nullptr, nullptr, nullptr, 0,
          nullptr, 0, ghondo.data(), int64_t(ghondo.size()), ddij.data(), IJPAIR.ia.data(), dd.data(), ff.data(),
          nullptr, nullptr, nullptr, nullptr, nullptr, 2, &dirfck);
    SHLT.cutoff = cut;
    for (size_t e = 0; e < l2; ++e) ff[2 * e] *= 0.5, ff[2 * e + 1] *= 0.5;
    for (int i = 1; i <= n; ++i) {
        const size_t e = IJPAIR.ia[i] + i - 1;
        ff[2 * e] *= 2, ff[2 * e + 1] *= 2;
    }
    for (size_t e = 0; e < l2; ++e) {
        EXPECT_NEAR(ff[2 * e], f1[e], 1e-12);
        EXPECT_NEAR(ff[2 * e + 1], f2[e], 1e-12);
    }
}

// Shell-pair density maxima: RHF reads DA only, UHF/ROHF both, GVB every density, other words none.
TEST_F(DirectFock, ShellPairDensityMaxima) {
    const int n = water_631gd();
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    const size_t l2 = size_t(n) * (n + 1) / 2;
    const int nsh = NSHEL.nshell;
    std::vector<double> da = random_packed(n, 1), db = random_packed(n, 2);
    for (double& x : db) x *= 3;
    std::vector<double> gvb(3 * l2);
    for (size_t e = 0; e < l2; ++e) gvb[e] = da[e], gvb[l2 + e] = db[e], gvb[2 * l2 + e] = -4 * da[e];
    auto expect = [&](const std::vector<const double*>& dens, const std::vector<double>& dsh) {
        size_t pos = 0;
        for (int ii = 1; ii <= nsh; ++ii)
            for (int jj = 1; jj <= ii; ++jj, ++pos) {
                double big = 0;
                for (int p = NSHEL.kloc[ii]; p <= NSHEL.kloc[ii] + NSHEL.kmax[ii] - NSHEL.kmin[ii]; ++p)
                    for (int q = NSHEL.kloc[jj]; q <= NSHEL.kloc[jj] + NSHEL.kmax[jj] - NSHEL.kmin[jj]; ++q) {
                        if (q > p) continue;
                        for (const double* m : dens) big = std::max(big, std::fabs(m[size_t(p) * (p - 1) / 2 + q - 1]));
                    }
                ASSERT_EQ(dsh[pos], big) << ii << " " << jj;
            }
    };
    std::vector<double> dsh(size_t(nsh) * (nsh + 1) / 2, -1.0);
    shlden("RHF", da.data(), db.data(), nullptr, dsh.data(), IJPAIR.ia.data(), 0, int64_t(l2), 0);
    expect({da.data()}, dsh);
    shlden("UHF", da.data(), db.data(), nullptr, dsh.data(), IJPAIR.ia.data(), 0, int64_t(l2), 0);
    expect({da.data(), db.data()}, dsh);
    shlden("GVB", nullptr, nullptr, gvb.data(), dsh.data(), IJPAIR.ia.data(), 0, int64_t(l2), 3);
    expect({gvb.data(), gvb.data() + l2, gvb.data() + 2 * l2}, dsh);
    shlden("MCSCF", da.data(), db.data(), nullptr, dsh.data(), IJPAIR.ia.data(), 0, int64_t(l2), 0);
    for (double x : dsh) EXPECT_EQ(x, 0.0);
}

// GVB layout: core Fock from the core density with the closed-shell terms; each open shell gets a
// Coulomb matrix 2 J(D_m) and an exchange matrix K(D_m) (exchange added), related to the UHF
// build of the same densities: F_uhf(DA, DB) = J(DA+DB) - K(DA) in skeleton units.
TEST_F(DirectFock, GvbLayoutHoldsCoreThenCoulombAndExchangePerOpenShell) {
    const int n = water_631gd();
    OUTPUT.icut = 12;
    direct_setup(false);
    const size_t l2 = size_t(n) * (n + 1) / 2;
    const std::vector<double> dc = random_packed(n, 31), dm = random_packed(n, 32);
    GVBWFN = Gvbwfn{};
    GVBWFN.nco = 2;
    GVBWFN.nham = 2;
    std::vector<double> d(2 * l2), f(3 * l2, 0.0);
    std::copy(dc.begin(), dc.end(), d.begin());
    std::copy(dm.begin(), dm.end(), d.begin() + l2);
    set_quartet_layout();
    std::vector<double> ghondo(size_t(SHLEXC.nangm) * SHLEXC.nangm * SHLEXC.nangm * SHLEXC.nangm),
        ddij(RYS_PAIR_WORK);
    const double cut = SHLT.cutoff;
    SHLT.cutoff = 1e-10;
    int64_t nint = 0;
    int64_t nschwz = 0;
    twoei("GVB", true, false, false, false, 3, false, nint, nschwz, 0, int64_t(l2), nullptr, nullptr, nullptr, 0,
          nullptr, 0, ghondo.data(), int64_t(ghondo.size()), ddij.data(), IJPAIR.ia.data(), d.data(), f.data(),
          nullptr, nullptr, nullptr, nullptr, nullptr, 1, &dirfck);
    SHLT.cutoff = cut;
    auto finish = [&](double* m) {
        for (size_t e = 0; e < l2; ++e) m[e] *= 0.5;
        for (int i = 1; i <= n; ++i) m[IJPAIR.ia[i] + i - 1] *= 2;
    };
    for (int m = 0; m < 3; ++m) finish(f.data() + m * l2);
    // The core Fock matrix is the closed-shell build of the core density.
    std::vector<double> fr(l2);
    int64_t ni = 0, ns = 0;
    direct_fock("RHF", dc.data(), nullptr, fr.data(), nullptr, false, false, ni, ns);
    for (size_t e = 0; e < l2; ++e) EXPECT_NEAR(f[e], fr[e], 1e-12);
    // UHF with DA = D_m, DB = 0: FB holds the Coulomb terms alone, FA the Coulomb terms less twice
    // the exchange terms.
    std::vector<double> zero(l2, 0.0), fa(l2), fb(l2);
    direct_fock("UHF", dm.data(), zero.data(), fa.data(), fb.data(), false, false, ni, ns);
    for (size_t e = 0; e < l2; ++e) {
        EXPECT_NEAR(fb[e], f[l2 + e], 1e-12);
        EXPECT_NEAR(fa[e], f[l2 + e] - 2 * f[2 * l2 + e], 1e-12);
    }
    GVBWFN = Gvbwfn{};
}

}  // namespace

namespace {

// The P/K supermatrix file read by the closed-shell (P only) and open-shell (P and K apart) builds
// gives the matrices of the plain integral file; each supermatrix element is stored once, IJ >= KL.
TEST_F(DirectFock, SupermatrixFileGivesTheMatricesOfThePlainFile) {
    struct Case {
        const char* name;
        int (*basis)();
        int labsiz;
        int nintmx;
        bool with_k;  // also the file with P and K apart (large for the dense awkward basis)
    };
    const Case cases[] = {{"water 6-31g(d)", water_631gd, 1, 15000, true},
                          {"water 6-31g(d), two label words, short records", water_631gd, 2, 377, true},
                          {"awkward basis up to h", testing_shells::awkward_basis, 1, 15000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closda("DELETE");
        openda(0);
        const int n = c.basis();
        OUTPUT.icut = 12;
        PCKLAB.labsiz = FILELINKS.labsiz = c.labsiz;
        INTFIL.nintmx = c.nintmx;
        const std::vector<double> da = random_packed(n, 51), db = random_packed(n, 52);
        std::vector<double> ra, rb, ua, ub, pa, pb, qa, qb;
        store_integrals();
        from_file(da, {}, ra, rb);
        from_file(da, db, ua, ub);
        seqclo(IOFILE.is, "DELETE");
        for (int pandk : {0, 1}) {
            if (pandk && !c.with_k) continue;
            store_integrals(1, pandk);
            if (pandk) {
                from_file(da, db, qa, qb, 0);
                EXPECT_LT(max_diff(qa, ua), 1e-10);
                EXPECT_LT(max_diff(qb, ub), 1e-10);
            } else {
                from_file(da, {}, pa, pb, 0);
                EXPECT_LT(max_diff(pa, ra), 1e-10);
            }
            seqclo(IOFILE.is, "KEEP");
            const FileEntries f = read_integral_file(aoints_, c.labsiz, c.nintmx, true, pandk != 0);
            std::vector<int64_t> keys;
            keys.reserve(f.entries.size());
            int64_t below = 0;
            for (const auto& [key, v] : f.entries) {
                const int ij = std::get<0>(key), kl = std::get<1>(key);
                if (ij < kl) ++below;
                keys.push_back(int64_t(ij) << 32 | kl);
            }
            EXPECT_EQ(below, 0) << "labels with IJ < KL";
            std::sort(keys.begin(), keys.end());
            EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "an element stored twice";
            EXPECT_GT(f.entries.size(), 0u);
            std::remove(aoints_.c_str());
        }
        PKFIL = Pkfil{};
    }
}

}  // namespace
