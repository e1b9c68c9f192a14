// The grid point list of time-dependent DFT and the saved grid of a gradient: counting against
// listing (serial and split among processes), the DFTGRID records read back, basis functions at
// listed points against the energy step's electron count and against differences of themselves,
// and the weight term of wgtgrad against central differences of the weighted sum it
// differentiates.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/energy.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "dft/dft.h"
#include "dft/dftgrad.h"
#include "dft/grid.h"
#include "dft/gridlist.h"
#include "dft/tests/oh_basis.h"
#include "dft/xc.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

void molecule() {
    INFOA = Infoa{};
    INFOA.nat = 3;
    INFOA.zan[1] = 8, INFOA.zan[2] = 1, INFOA.zan[3] = 1;
    INFOA.c[1] = {0.0, 0.1, -0.2};
    INFOA.c[2] = {0.3, 1.4, 1.0};
    INFOA.c[3] = {0.1, -1.5, 0.9};
    INFOA.na = INFOA.nb = 5;
    NSHEL = Nshel{};
    dft_test::ShellTable t;
    t.add(1, 1, 1, 1, {{30.0, 0.3, 0}, {5.0, 0.7, 0}});
    t.add(1, 2, 1, 4, {{2.0, -0.2, 0.4}, {0.5, 0.9, 0.6}});
    t.add(1, 3, 5, 10, {{0.8, 1.0, 0}});
    t.add(2, 1, 1, 1, {{3.0, 0.4, 0}, {0.4, 0.6, 0}});
    t.add(3, 1, 1, 1, {{3.0, 0.4, 0}, {0.4, 0.6, 0}});
    t.add(3, 2, 2, 4, {{0.9, 1.0, 1.0}});
    INFOA.num = t.functions();
    OUTPUT = Output{};
    SCFOPT.conv = 1.0e-5;
    PAR = Par{};
    PAR.nproc = 1, PAR.me = 0, PAR.maswrk = 1;
    RUNOPT = Runopt{};
    DFGRID = Dfgrid{};
    DFLEB = Dfleb{};
    DFGRID.nrad = 30;
    DFLEB.nleb[1] = 86;
    DFGRID.nang[1] = 86;
    DFTEXC = Dftexc{};
    WFNOPT.scftyp = Word8("RHF");
}

std::vector<double> density(int n) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-0.6, 0.6);
    const int nocc = 4;
    std::vector<double> c(size_t(n) * nocc), d(size_t(n) * (n + 1) / 2, 0.0);
    for (double& x : c) x = u(gen);
    for (int i = 0, ij = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++ij)
            for (int k = 0; k < nocc; ++k) d[ij] += 2 * c[size_t(i) * nocc + k] * c[size_t(j) * nocc + k];
    return d;
}

struct List {
    std::vector<double> xyz, w;
    std::vector<int32_t> iatm;
    int64_t n = 0;
};
List listing() {
    List l;
    const size_t cap = size_t(INFOA.nat) * DFGRID.nrad * DFGRID.nang[1];
    l.xyz.resize(3 * cap), l.w.resize(cap), l.iatm.resize(cap);
    mgrdmng(l.xyz.data(), l.w.data(), l.iatm.data(), l.n, 1);
    l.xyz.resize(3 * l.n), l.w.resize(l.n), l.iatm.resize(l.n);
    return l;
}

// A file of this test program's scratch folder, which lasts as long as the program.
std::string scratch_file(const char* name) {
    static const testing_util::ScratchDir dir("korvid-gridlist-");
    const std::string p = dir / name;
    setenv("DFTGRID", p.c_str(), 1);
    return p;
}

TEST(GridList, CountEqualsListingSerialAndSplit) {
    molecule();
    const List whole = listing();
    int64_t count = 0;
    mgrdmng(nullptr, nullptr, nullptr, count, 0);
    EXPECT_EQ(count, whole.n);
    EXPECT_GT(whole.n, 1000);
    EXPECT_EQ(whole.iatm.front(), 1);
    EXPECT_EQ(whole.iatm.back(), 3);
    // Four processes: the shares add up to the list, and each process lists the whole grid with
    // every weight (none left at zero by the split).
    int64_t shares = 0;
    for (int me = 0; me < 4; ++me) {
        PAR.nproc = 4, PAR.me = me;
        int64_t n = 0;
        mgrdmng(nullptr, nullptr, nullptr, n, 0);
        shares += n;
        const List l = listing();
        ASSERT_EQ(l.n, whole.n);
        EXPECT_EQ(l.w, whole.w);
        EXPECT_EQ(l.xyz, whole.xyz);
        EXPECT_EQ(l.iatm, whole.iatm);
    }
    EXPECT_EQ(shares, whole.n);
}

TEST(GridList, FileReadsBackAndRefusesOtherLayouts) {
    molecule();
    const std::string path = scratch_file("gridlist_test_DFTGRID");
    const List l = listing();
    grdwt(22, l.xyz.data(), l.w.data(), l.iatm.data(), l.n);
    List r;
    r.xyz.resize(l.xyz.size()), r.w.resize(l.w.size()), r.iatm.assign(l.iatm.size(), -7);
    grdrd(22, r.xyz.data(), r.w.data(), r.iatm.data(), r.n, 1);
    EXPECT_EQ(r.n, l.n);
    EXPECT_EQ(r.xyz, l.xyz);
    EXPECT_EQ(r.w, l.w);
    EXPECT_EQ(r.iatm, l.iatm);
    // Without NEEDATM the atoms are left alone.
    std::vector<int32_t> untouched(l.iatm.size(), -7);
    grdrd(22, r.xyz.data(), r.w.data(), untouched.data(), r.n, 0);
    EXPECT_EQ(untouched, std::vector<int32_t>(l.iatm.size(), -7));
    // An empty list is one record of a 4-byte count.
    grdwt(22, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(std::filesystem::file_size(path), 20u);
    r.n = 99;
    grdrd(22, r.xyz.data(), r.w.data(), r.iatm.data(), r.n, 1);
    EXPECT_EQ(r.n, 0);
    // A saved grid is not a point list, nor the other way round.
    dftset();
    dftgrid_save();
    EXPECT_DEATH(grdrd(22, r.xyz.data(), r.w.data(), r.iatm.data(), r.n, 1), "");
    grdwt(22, l.xyz.data(), l.w.data(), l.iatm.data(), l.n);
    EXPECT_DEATH(dftgrid_read(), "");
    std::filesystem::remove(path);
}

TEST(GridList, SavedGridReadsBackAndChecksItsRun) {
    molecule();
    const std::string path = scratch_file("gridsave_test_DFTGRID");
    dftset();
    const MolGrid built = DFT_GRID;
    dftgrid_save();
    DFT_GRID = MolGrid{};
    dftgrid_read();
    EXPECT_EQ(DFT_GRID.x, built.x);
    EXPECT_EQ(DFT_GRID.w, built.w);
    EXPECT_EQ(DFT_GRID.wq, built.wq);
    EXPECT_EQ(DFT_GRID.atom, built.atom);
    // Another geometry, or a file cut short, is refused.
    INFOA.c[2][0] += 0.01;
    EXPECT_DEATH(dftgrid_read(), "");
    INFOA.c[2][0] -= 0.01;
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 100);
    EXPECT_DEATH(dftgrid_read(), "");
    std::filesystem::remove(path);
}

TEST(GridList, BasisFunctionsAtListedPoints) {
    molecule();
    const int n = INFOA.num, l2 = n * (n + 1) / 2;
    const List l = listing();
    const std::vector<double> d = density(n);
    // The electron count of the energy step, from the listed points and their functions.
    DFGRID.thresh = 1.0e-20;
    dftset();
    std::vector<double> va(l2), vb(l2);
    DFTEXC.ixfun = 1, DFTEXC.icfun = 1;
    double exc = 0, nel = 0;
    dftexcor(d.data(), nullptr, va.data(), vb.data(), exc, nel);
    const int blk = 50;
    std::vector<double> chi(size_t(4) * n * blk), chi2(size_t(10) * n * blk), aomax(n);
    double count = 0;
    for (int64_t k1 = 1; k1 <= l.n; k1 += blk) {
        const int64_t k2 = std::min<int64_t>(l.n, k1 + blk - 1);
        grdgao(k1, k2, l.xyz.data(), chi.data(), aomax.data(), n);
        for (int64_t p = 0; p <= k2 - k1; ++p) {
            double rho = 0;
            for (int i = 0, ij = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j, ++ij)
                    rho += (i == j ? 1 : 2) * d[ij] * chi[(p * n + i) * 4] * chi[(p * n + j) * 4];
            count += l.w[k1 - 1 + p] * rho;
        }
    }
    EXPECT_NEAR(count, nel, 1e-7 * nel);
    // Derivatives against differences of the values, on a block of one point and of three.
    const double h = 1.0e-5;
    for (int64_t k1 : {int64_t(1), int64_t(200)}) {
        const int64_t k2 = k1 == 1 ? 1 : k1 + 2;
        grdggao(k1, k2, l.xyz.data(), chi2.data(), aomax.data(), n);
        for (int mu = 0; mu < n; ++mu) {
            double m = 0;
            for (int64_t p = 0; p <= k2 - k1; ++p) m = std::max(m, std::abs(chi2[(p * n + mu) * 10]));
            EXPECT_EQ(aomax[mu], m);
        }
        for (int i = 0; i < 3; ++i) {
            std::vector<double> xp = l.xyz, xm = l.xyz, cp(chi2.size()), cm(chi2.size()), am(n);
            for (int64_t k = k1; k <= k2; ++k) xp[3 * (k - 1) + i] += h, xm[3 * (k - 1) + i] -= h;
            grdggao(k1, k2, xp.data(), cp.data(), am.data(), n);
            grdggao(k1, k2, xm.data(), cm.data(), am.data(), n);
            const int second[3][3] = {{4, 7, 9}, {7, 5, 8}, {9, 8, 6}};  // xx yy zz xy yz xz
            for (int64_t p = 0; p <= k2 - k1; ++p)
                for (int mu = 0; mu < n; ++mu) {
                    const size_t o = size_t(p * n + mu) * 10;
                    EXPECT_NEAR(chi2[o + 1 + i], (cp[o] - cm[o]) / (2 * h), 1e-8);
                    for (int j = 0; j < 3; ++j)
                        EXPECT_NEAR(chi2[o + second[i][j]], (cp[o + 1 + j] - cm[o + 1 + j]) / (2 * h), 1e-7);
                }
        }
    }
}

TEST(GridList, WeightTermOfTheExcitedStateGradient) {
    molecule();
    const int n = INFOA.num, nat = INFOA.nat;
    const List l = listing();
    const std::vector<double> d = density(n);
    // Alpha density at each listed point, and a smooth factor per point.
    std::vector<double> rho(l.n), fac(l.n), chi(size_t(4) * n), aomax(n);
    for (int64_t k = 0; k < l.n; ++k) {
        grdgao(k + 1, k + 1, l.xyz.data(), chi.data(), aomax.data(), n);
        double r = 0;
        for (int i = 0, ij = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j, ++ij) r += (i == j ? 1 : 2) * d[ij] * chi[i * 4] * chi[j * 4];
        rho[k] = 0.5 * r;
        fac[k] = -0.3 * std::cbrt(std::max(r, 0.0));
    }
    FUNCT = Funct{};
    double sum = 0;
    int64_t walked = 0;
    wgtgrad(sum, rho.data(), fac.data(), walked);
    EXPECT_EQ(walked, l.n);
    const double dcut = SCFOPT.conv / (double(nat) * 86 * 30);
    double nel = 0;
    for (int64_t k = 0; k < l.n; ++k)
        if (rho[k] >= dcut) nel += 2 * l.w[k] * rho[k];
    EXPECT_NEAR(sum, nel, 1e-10 * nel);
    // The weights of the listed points move with the atoms (each point keeps its place in the walk
    // over the whole grid); the sum of weight times factor is differenced with the factors held.
    dftset(0, false, false);
    std::vector<int64_t> where;  // walk index of each listed point
    const double lcut = 1.0e-8 / (double(nat) * 86 * 30);
    for (size_t k = 0; k < DFT_GRID.w.size(); ++k)
        if (DFT_GRID.w[k] >= lcut) where.push_back(int64_t(k));
    ASSERT_EQ(int64_t(where.size()), l.n);
    const double h = 1.0e-5;
    double total[3] = {0, 0, 0};
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) {
            total[k] += FUNCT.de[3 * (a - 1) + k + 1];
            double s[2];
            for (int t = 0; t < 2; ++t) {
                const double x0 = INFOA.c[a][k];
                INFOA.c[a][k] = x0 + (t == 0 ? h : -h);
                dftset(0, false, false);
                INFOA.c[a][k] = x0;
                s[t] = 0;
                for (int64_t q = 0; q < l.n; ++q)
                    if (rho[q] >= dcut) s[t] += DFT_GRID.w[where[q]] * fac[q];
            }
            EXPECT_NEAR(FUNCT.de[3 * (a - 1) + k + 1], (s[0] - s[1]) / (2 * h), 1e-7) << "atom " << a << " " << k;
        }
    for (double t : total) EXPECT_NEAR(t, 0.0, 1e-10);
}

// The gradient reads the grid its SCF saved or rebuilds it: the same terms either way; two processes
// splitting the rebuilt grid (the file layer names their copies only in a running parallel layer)
// add up to the serial terms.
// After the SCF's save the gradient takes the grid from memory; only while nothing has rebuilt the
// grid and the run (geometry, process) is the one of the save. A read makes memory current again.
TEST(GridList, SavedGridCountsAsInMemoryUntilTheNextBuild) {
    molecule();
    const std::string path = scratch_file("gridmem_test_DFTGRID");
    dftset();
    EXPECT_FALSE(dftgrid_in_memory());
    const MolGrid built = DFT_GRID;
    dftgrid_save();
    EXPECT_TRUE(dftgrid_in_memory());
    INFOA.c[2][0] += 0.01;
    EXPECT_FALSE(dftgrid_in_memory());
    INFOA.c[2][0] -= 0.01;
    PAR.me = 1, PAR.nproc = 2;
    EXPECT_FALSE(dftgrid_in_memory());
    PAR.me = 0, PAR.nproc = 1;
    EXPECT_TRUE(dftgrid_in_memory());
    dftset(0, true);
    EXPECT_FALSE(dftgrid_in_memory());
    DFT_GRID = MolGrid{};
    EXPECT_FALSE(dftgrid_in_memory());
    dftgrid_read();
    EXPECT_TRUE(dftgrid_in_memory());
    EXPECT_EQ(DFT_GRID.x, built.x);
    EXPECT_EQ(DFT_GRID.w, built.w);
    std::filesystem::remove(path);
}

TEST(GridList, GradientFromTheSavedGridEqualsTheRebuiltOne) {
    std::vector<double> serial;
    for (int nproc : {1, 2}) {
        std::vector<double> sum;
        for (int me = 0; me < nproc; ++me) {
            molecule();
            DFTEXC = Dftexc{};
            DFTEXC.ixfun = 2, DFTEXC.icfun = 2;
            DFTEXC.slwgt = DFTEXC.gxwgt = DFTEXC.c1wgt = DFTEXC.c2wgt = 1;
            PAR.nproc = nproc, PAR.me = me, PAR.ibtyp = 0;
            const int n = INFOA.num, nat = INFOA.nat;
            const std::vector<double> d = density(n);
            dftset();  // the SCF's fine grid
            std::vector<double> rebuilt(3 * nat, 0.0), read(3 * nat, 0.0);
            double e1 = 0, e2 = 0, n1 = 0, n2 = 0;
            if (nproc == 1) {
                const std::string path = scratch_file("gridgrad_test_DFTGRID");
                dftgrid_save();
                dftset(0, true);  // rebuilt as the gradient would
                dftgrad(d.data(), nullptr, rebuilt.data(), e1, n1);
                DFT_GRID = MolGrid{};
                dftgrid_read();
                std::filesystem::remove(path);
            } else {
                dftset(0, true);
            }
            dftgrad(d.data(), nullptr, read.data(), e2, n2);
            if (nproc == 1) {
                EXPECT_NEAR(e1, e2, 1e-12);
                for (int k = 0; k < 3 * nat; ++k) EXPECT_NEAR(read[k], rebuilt[k], 1e-10) << k;
            }
            sum.resize(3 * nat, 0.0);
            for (int k = 0; k < 3 * nat; ++k) sum[k] += read[k];
        }
        if (nproc == 1) serial = sum;
        for (size_t k = 0; k < serial.size(); ++k) EXPECT_NEAR(sum[k], serial[k], 1e-10) << k;
        EXPECT_GT(std::abs(serial[0]) + std::abs(serial[1]), 1e-4);
    }
    PAR.nproc = 1, PAR.me = 0, PAR.ibtyp = 1;
}

}  // namespace
