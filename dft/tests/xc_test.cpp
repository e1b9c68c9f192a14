// The exchange-correlation matrix is the derivative of the exchange-correlation energy with respect
// to the density matrix, for closed and open shells, local, gradient and kinetic-energy-density
// (meta-GGA) functionals, over s, p, L and d shells; the electron count is the trace of D S on the
// grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "dft/tests/oh_basis.h"
#include "dft/xc.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

// Two atoms: on the first an s, an L and a d shell, on the second an s and a p shell (any
// coefficients serve: the test compares derivatives of one and the same energy).
void small_molecule() {
    dft_test::ShellTable t = dft_test::oh_basis();
    INFOA.na = 3, INFOA.nb = 2;
    INFOA.num = t.functions();
    OUTPUT = Output{};
    SCFOPT.conv = 1.0e-5;
    PAR.nproc = 1, PAR.me = 0;
    RUNOPT = Runopt{};
    DFGRID = Dfgrid{};
    DFLEB = Dfleb{};
    DFGRID.nrad = 40;
    DFLEB.nleb[1] = 110;
    DFGRID.thresh = 1.0e-20;  // every cut-off off: the derivative must hold to rounding
    DFTEXC = Dftexc{};
    dftset();
}

// A density matrix from a few random orbitals (packed, lower triangle by rows).
std::vector<double> density(int n, int nocc, double occ, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-0.6, 0.6);
    std::vector<double> c(size_t(n) * nocc), d(size_t(n) * (n + 1) / 2, 0.0);
    for (double& x : c) x = u(gen);
    for (int i = 0, ij = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++ij)
            for (int k = 0; k < nocc; ++k) d[ij] += occ * c[size_t(i) * nocc + k] * c[size_t(j) * nocc + k];
    return d;
}

// Sum over the full square of V and a symmetric change given packed.
double contract(const std::vector<double>& v, const std::vector<double>& dd, int n) {
    double s = 0;
    for (int i = 0, ij = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++ij) s += (i == j ? 1.0 : 2.0) * v[ij] * dd[ij];
    return s;
}

struct Functional {
    const char* name;
    int ix, ic;
};

TEST(XcMatrix, IsTheDerivativeOfTheEnergy) {
    small_molecule();
    const int n = INFOA.num, l2 = n * (n + 1) / 2;
    const std::vector<double> step = density(n, 2, 1.0, 7);
    for (const Functional f : {Functional{"slater+vwn5", 1, 1}, Functional{"b3lyp", -1, -1}, Functional{"pbe", 4, 0},
                               Functional{"g96+op", 5, 7}, Functional{"optx+lyp", 7, 2}, Functional{"m05", 11, 11},
                               Functional{"vs98", 12, 12}, Functional{"m06", 13, 13}, Functional{"m06-2x", 13, 13}}) {
        for (const char* scftyp : {"RHF", "UHF"}) {
            SCOPED_TRACE(std::string(f.name) + " " + scftyp);
            WFNOPT.scftyp = Word8(scftyp);
            DFTEXC = Dftexc{};
            DFTEXC.ixfun = f.ix, DFTEXC.icfun = f.ic, DFTEXC.qop = 2.4167;
            if (f.ix == -1) DFTEXC.slwgt = 0.08, DFTEXC.gxwgt = 0.72, DFTEXC.c1wgt = 0.81, DFTEXC.c2wgt = 0.19;
            if (f.ix == 7) DFTEXC.slwgt = 1.05151;
            // Meta-GGA: the kinetic sums on, the parameter sets of the named words.
            METGGA.tauon = f.ix >= 11 ? 1 : 0;
            CM05.wm05x = 0.72, CM05.m05set = 1;
            CM06.m06set = std::string(f.name) == "m06-2x" ? 4 : f.ix == 12 ? 1 : 3;
            const bool open = WFNOPT.scftyp == "UHF";
            std::vector<double> da = density(n, 3, open ? 1.0 : 2.0, 1), db = density(n, 2, 1.0, 2);
            std::vector<double> va(l2), vb(l2), wa(l2), wb(l2);
            double exc = 0, nel = 0;
            dftexcor(da.data(), open ? db.data() : nullptr, va.data(), vb.data(), exc, nel);
            EXPECT_LT(exc, 0.0);
            // Central differences along the same change of each spin density.
            const double h = 1.0e-5;
            for (int spin = 0; spin < (open ? 2 : 1); ++spin) {
                double e[2];
                for (int k = 0; k < 2; ++k) {
                    std::vector<double> a = da, b = db;
                    std::vector<double>& x = spin == 0 ? a : b;
                    for (int i = 0; i < l2; ++i) x[i] += (k == 0 ? h : -h) * step[i];
                    double nn = 0;
                    dftexcor(a.data(), open ? b.data() : nullptr, wa.data(), wb.data(), e[k], nn);
                }
                const double fd = (e[0] - e[1]) / (2 * h);
                const double an = contract(spin == 0 ? va : vb, step, n);
                EXPECT_NEAR(fd, an, 1e-7 * std::max(1.0, std::abs(an))) << "spin " << spin;
            }
        }
    }
}

// The basis-function values kept from the first call on a grid serve the calls after it: every
// call gives, to the bit, what a call without kept values gives, also when the functional changes
// between gradient and local forms on the same grid and when the grid is rebuilt at a new geometry.
TEST(XcMatrix, KeptBasisValuesGiveTheSameMatrix) {
    small_molecule();
    const int n = INFOA.num, l2 = n * (n + 1) / 2;
    const std::vector<double> da = density(n, 3, 1.0, 1), db = density(n, 2, 1.0, 2);
    struct Call {
        Functional f;
        const char* scftyp;
        bool moved;  // rebuild the grid at a new geometry first
    };
    const Call calls[] = {{{"b3lyp", -1, -1}, "RHF", false},      {{"b3lyp", -1, -1}, "RHF", false},
                          {{"slater+vwn5", 1, 1}, "UHF", false},  {{"b3lyp", -1, -1}, "UHF", false},
                          {{"m06-2x", 13, 13}, "UHF", false},     {{"b3lyp", -1, -1}, "RHF", true},
                          {{"slater+vwn5", 1, 1}, "RHF", false}};
    for (const Call& c : calls) {
        SCOPED_TRACE(std::string(c.f.name) + " " + c.scftyp + (c.moved ? " moved" : ""));
        if (c.moved) {
            INFOA.c[2] = {0.5, 1.0, 1.3};
            dftset();
        }
        WFNOPT.scftyp = Word8(c.scftyp);
        DFTEXC = Dftexc{};
        DFTEXC.ixfun = c.f.ix, DFTEXC.icfun = c.f.ic;
        if (c.f.ix == -1) DFTEXC.slwgt = 0.08, DFTEXC.gxwgt = 0.72, DFTEXC.c1wgt = 0.81, DFTEXC.c2wgt = 0.19;
        METGGA.tauon = c.f.ix >= 11 ? 1 : 0;
        CM06.m06set = 4;
        const bool open = WFNOPT.scftyp == "UHF";
        std::vector<double> va(l2), vb(l2), wa(l2), wb(l2);
        double exc = 0, nel = 0, e2 = 0, n2 = 0;
        // This call finds what the calls before it kept, when they kept anything for this grid.
        dftexcor(da.data(), open ? db.data() : nullptr, va.data(), vb.data(), exc, nel);
        dftexcor_release();
        dftexcor(da.data(), open ? db.data() : nullptr, wa.data(), wb.data(), e2, n2);
        EXPECT_LT(exc, 0.0);
        EXPECT_EQ(exc, e2);
        EXPECT_EQ(nel, n2);
        for (int i = 0; i < l2; ++i) {
            ASSERT_EQ(va[i], wa[i]) << "alpha " << i;
            if (open) {
                ASSERT_EQ(vb[i], wb[i]) << "beta " << i;
            }
        }
    }
    METGGA.tauon = 0;
}

// The integrated kinetic-energy density of a density matrix is tr(D T) with the kinetic-energy
// integrals, for closed and open shells, with a functional that does not itself need the kinetic
// sums (as PRTTAU asks for them) and with one that does.
TEST(XcMatrix, KineticSumIsTheKineticEnergy) {
    small_molecule();
    DFGRID.nrad = 150;
    DFLEB.nleb[1] = 974;
    dftset();
    const int n = INFOA.num, l2 = n * (n + 1) / 2;
    std::vector<double> h(l2), sm(l2), t(l2);
    one_electron_matrices(h.data(), sm.data(), t.data(), nullptr, l2);
    for (const int ix : {-1, 13}) {
        for (const char* scftyp : {"RHF", "UHF"}) {
            SCOPED_TRACE(std::string(scftyp) + " ixfun " + std::to_string(ix));
            WFNOPT.scftyp = Word8(scftyp);
            DFTEXC = Dftexc{};
            DFTEXC.ixfun = DFTEXC.icfun = ix;
            CM06.m06set = 4;
            METGGA.tauon = 1;
            const bool open = WFNOPT.scftyp == "UHF";
            std::vector<double> da = density(n, 3, open ? 1.0 : 2.0, 1), db = density(n, 2, 1.0, 2);
            std::vector<double> va(l2), vb(l2);
            double exc = 0, nel = 0, kin = 0;
            dftexcor(da.data(), open ? db.data() : nullptr, va.data(), vb.data(), exc, nel, &kin);
            std::vector<double> d = da;
            if (open)
                for (int i = 0; i < l2; ++i) d[i] += db[i];
            const double want = contract(t, d, n);
            EXPECT_GT(want, 1.0);
            EXPECT_NEAR(kin, want, 1e-6 * want);
            // Without the switch nothing is summed.
            METGGA.tauon = 0;
            if (ix == -1) {
                dftexcor(da.data(), open ? db.data() : nullptr, va.data(), vb.data(), exc, nel, &kin);
                EXPECT_EQ(kin, 0.0);
            }
        }
    }
    // An indefinite matrix (no density of orbitals, so no Cholesky factor): the signed factor
    // still gives tr(D T); a factor that drops the negative part does not.
    WFNOPT.scftyp = Word8("RHF");
    DFTEXC = Dftexc{};
    DFTEXC.ixfun = DFTEXC.icfun = -1;
    METGGA.tauon = 1;
    std::vector<double> d = density(n, 3, 2.0, 1);
    const std::vector<double> e = density(n, 2, 1.0, 2);
    for (int i = 0; i < l2; ++i) d[i] -= 0.6 * e[i];
    std::vector<double> va(l2), vb(l2);
    double exc = 0, nel = 0, kin = 0;
    dftexcor(d.data(), nullptr, va.data(), vb.data(), exc, nel, &kin);
    const double want = contract(t, d, n);
    EXPECT_NEAR(kin, want, 1e-6 * std::abs(want));
    METGGA.tauon = 0;
}

// A block leaves a function out of its kinetic Fock update only when the bound on every element of
// its row is below the Fock threshold, so a large threshold moves no element by more than the
// threshold once per block; the energy and the electron count, taken from the densities, do not
// move at all. Compared with a run whose threshold is just above the off limit (the same other
// cut-offs, no function left out), closed and open shells (where the alpha rows are a copy and
// the beta ones are moved within the block's columns).
TEST(XcMatrix, KineticScreeningStaysBelowTheFockThreshold) {
    small_molecule();
    const int n = INFOA.num, l2 = n * (n + 1) / 2;
    const double big = 1.0e-6;
    for (const char* scftyp : {"RHF", "UHF"}) {
        SCOPED_TRACE(scftyp);
        WFNOPT.scftyp = Word8(scftyp);
        DFTEXC = Dftexc{};
        DFTEXC.ixfun = DFTEXC.icfun = 13;
        CM06.m06set = 4;
        METGGA.tauon = 1;
        const bool open = WFNOPT.scftyp == "UHF";
        const std::vector<double> da = density(n, 3, open ? 1.0 : 2.0, 1), db = density(n, 2, 1.0, 2);
        std::vector<double> va[2], vb[2];
        double exc[2], nel[2];
        const double thresh[2] = {1.2e-15, big};
        for (int k = 0; k < 2; ++k) {
            DFGRID.thresh = thresh[k];
            va[k].assign(l2, 0.0), vb[k].assign(l2, 0.0);
            dftexcor(da.data(), open ? db.data() : nullptr, va[k].data(), vb[k].data(), exc[k], nel[k]);
        }
        DFGRID.thresh = 1.0e-20;
        EXPECT_EQ(exc[1], exc[0]);
        EXPECT_EQ(nel[1], nel[0]);
        const double bound = double(DFT_GRID.nblock()) * big;
        double moved = 0;
        for (int i = 0; i < l2; ++i) {
            EXPECT_LE(std::abs(va[1][i] - va[0][i]), bound) << "alpha element " << i;
            moved = std::max(moved, std::abs(va[1][i] - va[0][i]));
            if (open) {
                EXPECT_LE(std::abs(vb[1][i] - vb[0][i]), bound) << "beta element " << i;
                moved = std::max(moved, std::abs(vb[1][i] - vb[0][i]));
            }
        }
        // The large threshold does leave functions out (else nothing above is tested).
        EXPECT_GT(moved, 0.0);
    }
    METGGA.tauon = 0;
}

// The kinetic sums factor the density matrix; a density with a NaN element (a diverged SCF) used to
// hang in the eigensolver and one with an infinite element to go on with NaN factors. Both stop.
TEST(XcMatrixDeathTest, NonFiniteDensityStopsTheKineticFactor) {
    small_molecule();
    const int n = INFOA.num, l2 = n * (n + 1) / 2;
    WFNOPT.scftyp = Word8("RHF");
    DFTEXC = Dftexc{};
    DFTEXC.ixfun = DFTEXC.icfun = 13;
    CM06.m06set = 4;
    METGGA.tauon = 1;
    std::vector<double> va(l2), vb(l2);
    double exc = 0, nel = 0;
    // The good density factors and integrates.
    std::vector<double> da = density(n, 3, 2.0, 1);
    dftexcor(da.data(), nullptr, va.data(), vb.data(), exc, nel);
    EXPECT_TRUE(std::isfinite(exc));
    for (const double bad : {std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(bad);
        std::vector<double> d = da;
        d[4] = bad;
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                dftexcor(d.data(), nullptr, va.data(), vb.data(), exc, nel);
            },
            ::testing::ExitedWithCode(911 & 255), "DENSITY MATRIX HOLDS A NON-FINITE ELEMENT");
    }
    METGGA.tauon = 0;
}

}  // namespace

// The block products give the library's products bit for bit, at the shapes of the blocks (up to
// 128 points, with one or four rows per function, and up to 200 active functions) inside and
// outside the shapes formed by the chains, both kinds; so do the density and gradient sums taken
// from the product's tiles.
TEST(BlockProducts, GiveTheLibrarysBits) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    struct Shape {
        int np, na, rows;  // points, active functions, rows per function
    };
    const Shape shapes[] = {{128, 75, 4}, {128, 102, 1}, {125, 40, 4}, {120, 190, 4}, {117, 35, 1}, {64, 64, 4},
                            {61, 34, 4},  {37, 150, 4},  {33, 90, 4},  {13, 7, 1},    {8, 200, 4},  {1, 1, 4},
                            {2, 120, 1},  {100, 193, 4}, {128, 201, 4}, {29, 3, 4}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE("np " + std::to_string(s.np) + " na " + std::to_string(s.na) + " rows " + std::to_string(s.rows));
        const int lda = s.rows * s.np;
        std::vector<double> a(size_t(lda) * s.na), d(size_t(s.na) * s.na), y(size_t(s.np) * s.na);
        for (double& x : a) x = u(gen);
        for (double& x : y) x = u(gen);
        // d: the submatrix of a larger square over every third function left out.
        const int nbf = s.na + (s.na + 1) / 2;
        std::vector<int> act;
        for (int i = 0; int(act.size()) < s.na; ++i)
            if (i % 3 != 1 || int(act.size()) + (nbf - i) <= s.na) act.push_back(i);
        std::vector<double> full(size_t(nbf) * nbf);
        for (double& x : full) x = u(gen);
        for (int k = 0; k < s.na; ++k)
            for (int l = 0; l < s.na; ++l) d[size_t(k) * s.na + l] = full[size_t(act[k]) * nbf + act[l]];
        const double one = 1, zero = 0;
        const char nt = 'N', tr = 'T';
        std::vector<double> x0(size_t(s.np) * s.na), x1(x0.size(), -7.0);
        dgemm_(&nt, &nt, &s.np, &s.na, &s.na, &one, a.data(), &lda, d.data(), &s.na, &zero, x0.data(), &s.np);
        block_product_nn(s.np, s.na, s.na, a.data(), lda, d.data(), s.na, x1.data(), s.np);
        std::vector<double> f0(size_t(s.na) * s.na), f1(f0.size(), -7.0);
        dgemm_(&tr, &nt, &s.na, &s.na, &s.np, &one, a.data(), &lda, y.data(), &s.np, &zero, f0.data(), &s.na);
        block_product_tn(s.na, s.na, s.np, a.data(), lda, y.data(), s.np, f1.data(), s.na);
        int nn_off = 0, tn_off = 0;
        for (size_t i = 0; i < x0.size(); ++i) nn_off += std::memcmp(&x0[i], &x1[i], sizeof(double)) != 0;
        for (size_t i = 0; i < f0.size(); ++i) tn_off += std::memcmp(&f0[i], &f1[i], sizeof(double)) != 0;
        EXPECT_EQ(nn_off, 0);
        EXPECT_EQ(tn_off, 0);
        // The closed shell's density and gradient sums from the tiles of X (when they are formed
        // so) against X from the library and the point loop, function by function.
        if (s.rows != 4) continue;
        std::vector<double> r0(size_t(4) * s.np, 0.0), r1(size_t(4) * s.np, 0.0);
        for (int k = 0; k < s.na; ++k) {
            const double* c = a.data() + size_t(k) * lda;
            block_add_density(x0.data() + size_t(k) * s.np, c, r0.data(), s.np);
            block_add_gradient(x0.data() + size_t(k) * s.np, c + s.np, c + 2 * s.np, c + 3 * s.np, r0.data() + s.np,
                               r0.data() + 2 * s.np, r0.data() + 3 * s.np, s.np);
        }
        double* g = r1.data();
        if (!block_density_gradient(s.np, s.na, a.data(), lda, full.data(), nbf, act.data(), g, g + s.np, g + 2 * s.np,
                                    g + 3 * s.np)) {
            EXPECT_FALSE(block_product_nn_fits(s.np, s.na, s.na));
            continue;
        }
        int sum_off = 0;
        for (size_t i = 0; i < r0.size(); ++i) sum_off += std::memcmp(&r0[i], &r1[i], sizeof(double)) != 0;
        EXPECT_EQ(sum_off, 0);
    }
}
