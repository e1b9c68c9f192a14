// Kernel products on the grid: the product of a response density is the derivative of the
// Kohn-Sham potential matrix along it (singlet: both spins alike; triplet: the spins opposite; the
// order-3 product: the second derivative), for local, gradient, hybrid and long-range corrected
// functionals; the orbital and density-matrix routes and the solver's block form agree; the
// cut-offs of the density test and of an empty grid.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/pool.h"
#include "core/records/nlrc.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "dft/gridlist.h"
#include "dft/tddft.h"
#include "dft/tddft_internal.h"
#include "dft/tests/oh_basis.h"
#include "dft/xc.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

void molecule() {
    dft_test::ShellTable t = dft_test::oh_basis();
    INFOA.na = INFOA.nb = 3;
    INFOA.num = INFOA.nqmt = t.functions();
    OUTPUT = Output{};
    SCFOPT.conv = 1.0e-5;
    PAR = Par{};
    RUNOPT = Runopt{};
    DFGRID = Dfgrid{};
    DFLEB = Dfleb{};
    DFGRID.nrad = 36;
    DFLEB.nleb[1] = 110;
    DFGRID.thresh = 1.0e-20;
    WFNOPT.scftyp = Word8("RHF");
    INFOTD = Infotd{};
    INFGRD = Infgrd{};
    xcindx();
    ENDPAUSE = 0;
}

struct Functional {
    const char* name;
    int ix, ic;
    bool lc;
};
void choose(const Functional& f) {
    DFTEXC = Dftexc{};
    NLRC = Nlrc{};
    CPBE0 = Cpbe0{};
    CX3LYP = Cx3lyp{};
    DFTEXC.ixfun = f.ix, DFTEXC.icfun = f.ic;
    if (f.ix == -1) DFTEXC.slwgt = 0.08, DFTEXC.gxwgt = 0.72, DFTEXC.c1wgt = 0.81, DFTEXC.c2wgt = 0.19;
    NLRC.lc = f.lc ? 1 : 0;
    NLRC.emu = 0.33, NLRC.emu2 = 0.33 * 0.33;
}

// A pool for memgrd, and DFTGRID in a file of this process.
struct Scratch {
    testing_util::ScratchDir dir{"korvid-tdkernel-"};
    std::string path = dir / "DFTGRID";
    Scratch() {
        setenv("DFTGRID", path.c_str(), 1);
        if (!FMPARM.ready) {
            int64_t words = 20000000;
            setfm(words);
        }
    }
};

std::vector<double> random_matrix(int r, int c, unsigned seed, double span) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-span, span);
    std::vector<double> m(size_t(r) * c);
    for (double& x : m) x = u(gen);
    return m;
}

// Packed total density 2 C_occ C_occ' + s (M + M') of the first na columns of c (num x num).
std::vector<double> total_density(const std::vector<double>& c, const std::vector<double>& m, double s) {
    const int n = INFOA.num, na = INFOA.na;
    std::vector<double> d(size_t(n) * (n + 1) / 2, 0.0);
    for (int i = 0, ij = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++ij) {
            for (int k = 0; k < na; ++k) d[ij] += 2 * c[size_t(k) * n + i] * c[size_t(k) * n + j];
            d[ij] += s * (m[size_t(j) * n + i] + m[size_t(i) * n + j]);
        }
    return d;
}

// The Kohn-Sham potential matrix of the closed shell (alpha), or of the alpha spin of an open shell
// whose spin densities are D/2 +- s (M + M')/2.
std::vector<double> potential(const std::vector<double>& c, const std::vector<double>& m, double s, bool spin) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> va(l2), vb(l2);
    double exc = 0, nel = 0;
    if (!spin) {
        WFNOPT.scftyp = Word8("RHF");
        const std::vector<double> d = total_density(c, m, s);
        dftexcor(d.data(), nullptr, va.data(), vb.data(), exc, nel);
    } else {
        WFNOPT.scftyp = Word8("UHF");
        std::vector<double> da = total_density(c, m, 0.0), db = da;
        const std::vector<double> dm = total_density(std::vector<double>(c.size(), 0.0), m, 1.0);
        for (int64_t k = 0; k < l2; ++k) {
            da[size_t(k)] = 0.5 * da[size_t(k)] + 0.5 * s * dm[size_t(k)];
            db[size_t(k)] = 0.5 * db[size_t(k)] - 0.5 * s * dm[size_t(k)];
        }
        dftexcor(da.data(), db.data(), va.data(), vb.data(), exc, nel);
        WFNOPT.scftyp = Word8("RHF");
    }
    return va;
}

double max_abs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// The symmetric response density whose alpha change is Delta = (M + M')/2 (square).
std::vector<double> square_sym(const std::vector<double>& m) {
    const int n = INFOA.num;
    std::vector<double> d(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) d[size_t(j) * n + i] = 0.5 * (m[size_t(j) * n + i] + m[size_t(i) * n + j]);
    return d;
}

}  // namespace

TEST(TdKernel, ProductIsTheDerivativeOfThePotential) {
    molecule();
    Scratch scratch;
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const std::vector<double> c = random_matrix(n, n, 11, 0.5), m = random_matrix(n, n, 5, 0.2);
    const std::vector<double> delta = square_sym(m);
    const Functional funcs[] = {{"svwn", 1, 1, false},
                                {"blyp", 2, 2, false},
                                {"b3lyp", -1, -1, false},
                                {"pbe", 4, 4, false},
                                {"lc-blyp", 2, 2, true}};
    for (const Functional& f : funcs)
        for (bool triplet : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (triplet ? " triplet" : " singlet"));
            choose(f);
            memgrd();
            KernelGrid g;
            tddftset(g, c.data(), n);
            EXPECT_GT(g.nel, 0.0);
            INFOTD.triplet = triplet;
            std::vector<double> fxc(l2);
            double nel = 0;
            tdfxcp(fxc.data(), nel, g, delta.data(), nullptr, 0, 0, 2, 2);
            EXPECT_NEAR(nel, g.nel, 1e-12 * g.nel);
            // Central difference of the potential: the total density moves by 2 Delta (singlet), or
            // the alpha density by Delta and the beta by -Delta (triplet).
            // Small steps: the random change is large against the density in the diffuse regions.
            const double h = 1.0e-5;
            const std::vector<double> vp = potential(c, m, h, triplet), vm = potential(c, m, -h, triplet);
            std::vector<double> fd(static_cast<size_t>(l2));
            for (int64_t k = 0; k < l2; ++k) fd[size_t(k)] = (vp[size_t(k)] - vm[size_t(k)]) / (2 * h);
            const double scale = max_abs(fd);
            EXPECT_GT(scale, 1e-3);
            for (int64_t k = 0; k < l2; ++k)
                EXPECT_NEAR(fxc[size_t(k)], fd[size_t(k)], 1e-6 * scale) << "element " << k;
            // The solver's block form gives the same product.
            TdKernel kern(c.data(), n, triplet);
            std::vector<double> fb(l2);
            kern.apply(delta.data(), 1, fb.data());
            for (int64_t k = 0; k < l2; ++k) EXPECT_NEAR(fb[size_t(k)], fxc[size_t(k)], 1e-9 * scale);
            EXPECT_NEAR(kern.electrons(), g.nel, 1e-9 * g.nel);
            INFOTD.triplet = 0;
        }
}

// The kernel derivative (order 3) is the second derivative of the potential along the density.
TEST(TdKernel, DerivativeIsTheSecondDifferenceOfThePotential) {
    molecule();
    Scratch scratch;
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const std::vector<double> c = random_matrix(n, n, 11, 0.5), m = random_matrix(n, n, 5, 0.2);
    const std::vector<double> delta = square_sym(m);
    for (const Functional& f :
         {Functional{"svwn", 1, 1, false}, Functional{"blyp", 2, 2, false}, Functional{"b3lyp", -1, -1, false}}) {
        SCOPED_TRACE(f.name);
        choose(f);
        memgrd();
        KernelGrid g;
        tddftset(g, c.data(), n);
        std::vector<double> d3(l2);
        double nel = 0;
        tdfxcp(d3.data(), nel, g, delta.data(), nullptr, 0, 0, 3, 2);
        // Second differences at two steps, their h^2 errors removed (Richardson).
        const std::vector<double> v0 = potential(c, m, 0.0, false);
        auto second = [&](double h) {
            const std::vector<double> vp = potential(c, m, h, false), vm = potential(c, m, -h, false);
            std::vector<double> r(static_cast<size_t>(l2));
            for (int64_t k = 0; k < l2; ++k)
                r[size_t(k)] = (vp[size_t(k)] - 2 * v0[size_t(k)] + vm[size_t(k)]) / (h * h);
            return r;
        };
        const double h0 = 1.0e-3;
        const std::vector<double> a = second(h0), b = second(h0 / 2);
        std::vector<double> fd(static_cast<size_t>(l2));
        for (int64_t k = 0; k < l2; ++k) fd[size_t(k)] = (4 * b[size_t(k)] - a[size_t(k)]) / 3;
        const double scale = max_abs(fd);
        EXPECT_GT(scale, 1e-3);
        for (int64_t k = 0; k < l2; ++k) EXPECT_NEAR(d3[size_t(k)], fd[size_t(k)], 1e-6 * scale) << "element " << k;
    }
}

// The orbital route of a trial vector, the density-matrix route of its AO density (not symmetric)
// and of that density's symmetric part give the same product; so does the block form.
TEST(TdKernel, RoutesAgree) {
    molecule();
    Scratch scratch;
    const int n = INFOA.num, na = INFOA.na, nv = n - na;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    choose({"blyp", 2, 2, false});
    const std::vector<double> c = random_matrix(n, n, 11, 0.5), x = random_matrix(na, nv, 9, 0.3);
    memgrd();
    KernelGrid g;
    tddftset(g, c.data(), n);
    // Y(i, mu) = sum_a X(i, a) C(mu, a); D(mu, nu) = sum_ia C(mu, i) X(i, a) C(nu, a).
    std::vector<double> y(size_t(n) * n, 0.0), d(size_t(n) * n, 0.0), ds(size_t(n) * n);
    for (int i = 0; i < na; ++i)
        for (int a = 0; a < nv; ++a) {
            const double xia = x[size_t(a) * na + i];
            for (int mu = 0; mu < n; ++mu) y[size_t(mu) * n + i] += xia * c[size_t(na + a) * n + mu];
        }
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu < n; ++nu)
            for (int i = 0; i < na; ++i) d[size_t(nu) * n + mu] += c[size_t(i) * n + mu] * y[size_t(nu) * n + i];
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu < n; ++nu)
            ds[size_t(nu) * n + mu] = 0.5 * (d[size_t(nu) * n + mu] + d[size_t(mu) * n + nu]);
    std::vector<double> f1(l2), f2(l2), f3(l2), f4(l2);
    double e1 = 0, e2 = 0, e3 = 0;
    tdfxcp(f1.data(), e1, g, y.data(), c.data(), n, n, 2, 1);
    tdfxcp(f2.data(), e2, g, d.data(), nullptr, 0, 0, 2, 2);
    tdfxcp(f3.data(), e3, g, ds.data(), nullptr, 0, 0, 2, 2);
    TdKernel kern(c.data(), n, false);
    kern.apply(d.data(), 1, f4.data());
    const double scale = max_abs(f1);
    EXPECT_GT(scale, 1e-3);
    for (int64_t k = 0; k < l2; ++k) {
        EXPECT_NEAR(f2[size_t(k)], f1[size_t(k)], 1e-8 * scale);
        EXPECT_NEAR(f3[size_t(k)], f2[size_t(k)], 1e-12 * scale);
        EXPECT_NEAR(f4[size_t(k)], f1[size_t(k)], 1e-8 * scale);
    }
    EXPECT_EQ(e1, e2);
    // Several densities at once give each one's product.
    std::vector<double> two(2 * size_t(n) * n), out(2 * size_t(l2));
    std::copy(ds.begin(), ds.end(), two.begin());
    for (size_t k = 0; k < ds.size(); ++k) two[ds.size() + k] = -3 * ds[k];
    kern.apply(two.data(), 2, out.data());
    for (int64_t k = 0; k < l2; ++k) {
        EXPECT_NEAR(out[size_t(k)], f4[size_t(k)], 1e-12 * scale);
        EXPECT_NEAR(out[size_t(l2 + k)], -3 * f4[size_t(k)], 1e-11 * scale);
    }
}

// A point whose density lies between half the cut-off and the cut-off counts its electrons but adds
// nothing to the product; the kernel derivative's cut-off stays 1e-12; an empty grid gives zeros.
TEST(TdKernel, DensityTestAndEmptyGrid) {
    molecule();
    Scratch scratch;
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    choose({"svwn", 1, 1, false});
    const std::vector<double> c = random_matrix(n, n, 11, 0.5), m = random_matrix(n, n, 5, 0.2);
    const std::vector<double> delta = square_sym(m);
    const double xyz[3] = {0.7, 0.6, 0.5}, w = 0.01;
    const int32_t atm = 1;
    INFGRD.maxgrd = 1;
    grdwt(22, xyz, &w, &atm, 1);
    KernelGrid g;
    SCFOPT.conv = 1.0e-30;
    tddftset(g, c.data(), n);
    const double rho = g.rho[0];
    ASSERT_GT(rho, 1e-3);
    // cut-off at 1.5 rho: 2 rho passes, rho does not
    SCFOPT.conv = 1.5 * rho * double(DFGRID.nrad) * DFLEB.nleb[1] * INFOA.nat;
    std::vector<double> f(l2, 9.0);
    double nel = 0;
    tdfxcp(f.data(), nel, g, delta.data(), nullptr, 0, 0, 2, 2);
    EXPECT_NEAR(nel, 2 * rho * w, 1e-15);
    for (double x : f) EXPECT_EQ(x, 0.0);
    tdfxcp(f.data(), nel, g, delta.data(), nullptr, 0, 0, 3, 2);
    EXPECT_GT(max_abs(f), 0.0);
    // no points
    grdwt(22, nullptr, nullptr, nullptr, 0);
    KernelGrid e;
    tddftset(e, c.data(), n);
    EXPECT_EQ(e.npts, 0);
    std::fill(f.begin(), f.end(), 9.0);
    tdfxcp(f.data(), nel, e, delta.data(), nullptr, 0, 0, 2, 2);
    EXPECT_EQ(nel, 0.0);
    for (double x : f) EXPECT_EQ(x, 0.0);
    TdKernel kern(c.data(), n, false);
    kern.apply(delta.data(), 1, f.data());
    for (double x : f) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(kern.electrons(), 0.0);
}

TEST(TdKernel, PackedSquareAndScreens) {
    const int n = 4;
    std::vector<double> p(10), s(16);
    for (int k = 0; k < 10; ++k) p[size_t(k)] = k + 1;
    cantogen(p.data(), s.data(), n);
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], 2.0);          // (2,1)
    EXPECT_EQ(s[4], 2.0);          // (1,2)
    EXPECT_EQ(s[15], 10.0);        // (4,4)
    EXPECT_EQ(s[2 * n + 3], 9.0);  // (4,3)
    const double aomax[4] = {1e-7, 2e-6, 0.5, 3e-6};
    int32_t list[4];
    const int nl = aoserch(1.0e-6, aomax, list, 4);
    ASSERT_EQ(nl, 3);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], 3);
    EXPECT_EQ(list[2], 4);
    // pairs (mu, nu) in list order kept by |max max D| > 1e-11
    std::vector<double> d(16, 1.0);
    d[size_t(3) * n + 1] = 1e-3;  // D(2,4): 2e-6 3e-6 1e-3 below
    int32_t pairs[32];
    const int64_t np = selectpr(1.0e-11, d.data(), aomax, pairs, list, nl, n);
    EXPECT_EQ(np, 5);  // (2,3) (3,2) (3,3) (3,4) (4,3)
    EXPECT_EQ(pairs[0], 2);
    EXPECT_EQ(pairs[1], 3);
    EXPECT_EQ(pairs[8], 4);
    EXPECT_EQ(pairs[9], 3);
}
