// The dipole-derivative integrals in every mode: the plain words against the property code's
// moment integrals, the first and second derivatives against central differences (displacements
// that keep the centre of mass in place, since the moments are taken about it), the contraction
// words against contractions of the per-component arrays, the translation sum of the field term,
// the one-dimensional kernel, and the stops.
#include "derivatives/dipder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/vep.h"
#include "core/records/zrfpar.h"
#include "core/run.h"
#include "core/tables.h"
#include "derivatives/anahess.h"
#include "derivatives/derivatives.h"
#include "input/masses.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "integrals/tests/shell_fixture.h"
#include "properties/points.h"

namespace korvid {
namespace {

using testing_shells::build;

// Three centres with s, L, p, d and f shells (and a g shell when asked), placed so that their
// centre of mass is the origin.
int basis(bool with_g) {
    std::vector<testing_shells::ShellSpec> sh = {
        {1, 1, {13.0, 2.1, 0.45}, {0.15, 0.55, 0.45}, {}},
        {1, 0, {3.77, 0.88, 0.22}, {-0.12, -0.16, 1.14}, {0.07, 0.32, 0.74}},
        {1, 4, {0.8}, {1.0}, {}},
        {2, 2, {5.9, 1.2}, {0.4, 0.7}, {}},
        {2, 3, {0.9, 0.3}, {0.6, 0.5}, {}},
        {3, 1, {1.9, 0.4}, {0.5, 0.6}, {}},
        {3, 3, {0.7}, {1.0}, {}},
    };
    if (with_g) sh.push_back({2, 5, {1.1}, {1.0}, {}});
    const int n = build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}}, sh);
    for (int a = 1; a <= INFOA.nat; ++a) INFOA.ian[a] = int32_t(INFOA.zan[a]);
    double cm[3];
    calcom(cm[0], cm[1], cm[2]);
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int k = 0; k < 3; ++k) INFOA.c[a][k] -= cm[k];
    return n;
}

std::vector<double> masses() {
    std::vector<double> m(INFOA.nat + 1);
    rams(&m[1], 0);
    return m;
}

class Dipder : public ::testing::Test {
  protected:
    void SetUp() override {
        sethermite();
        setrys();
        OUTPUT = Output{};
        PAR = Par{};
        VEP.dir1 = 1;
        VEP.dir2 = 3;
        RUNOPT.runtyp = Word8("GRADIENT");
        RUNOPT.exetyp = Word8("RUN");
        ZRFPAR = Zrfpar{};
    }
    int n = 0;
    std::vector<double> per(const char* word, int nfld, int nxyz) {
        std::vector<double> x(size_t(nfld) * nxyz * n * n);
        dipder(nullptr, nullptr, nullptr, nullptr, 0, x.data(), n, nfld, nxyz, Word8(word));
        return x;
    }
    // The property code's moment integrals about c (order 1: x y z; order 2 adds xx yy zz xy xz yz).
    std::vector<double> moments(int order, const double c[3]) {
        const int64_t l2 = int64_t(n) * (n + 1) / 2;
        const int np = order == 1 ? 3 : 9;
        std::vector<double> prop(np * l2, 0.0), work(784 * np);
        XYZPRP.c = {c[0], c[1], c[2]};
        prcalc_order(Word8("ELMOM"), order, prop.data(), work.data(), np, l2, 0);
        return prop;
    }
    double packed(const std::vector<double>& p, int64_t off, int i, int j) const {
        if (i < j) std::swap(i, j);
        return p[off + int64_t(i) * (i + 1) / 2 + j];
    }
    // A symmetric density (packed) and its full square.
    std::vector<double> density(double s) const {
        std::vector<double> d(size_t(n) * (n + 1) / 2);
        for (size_t k = 0; k < d.size(); ++k) d[k] = 0.3 * std::sin(s + 0.37 * double(k));
        return d;
    }
};

// Index of XOUT(f, q, i, j).
inline size_t xi(int nfld, int nxyz, int n, int f, int q, int i, int j) {
    return size_t(f) + size_t(nfld) * (size_t(q) + size_t(nxyz) * (size_t(i) + size_t(n) * j));
}

TEST_F(Dipder, PlainWordsAreThePropertyMomentsAboutTheCentreOfMass) {
    n = basis(true);
    const double c0[3] = {0, 0, 0};
    const auto dip = per("DIPINT", 3, 1);
    const auto ref = moments(1, c0);
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    double worst = 0;
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                worst = std::max(worst, std::abs(dip[xi(3, 1, n, f, 0, i, j)] - packed(ref, f * l2, i, j)));
    EXPECT_LT(worst, 1e-12);
    // Quadrupoles xx xy xz yx yy yz zx zy zz against xx yy zz xy xz yz.
    const auto quad = per("QUAINT", 9, 1);
    const auto ref2 = moments(2, c0);
    const int slot[9] = {3, 6, 7, 6, 4, 8, 7, 8, 5};
    worst = 0;
    for (int f = 0; f < 9; ++f)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                worst = std::max(worst, std::abs(quad[xi(9, 1, n, f, 0, i, j)] - packed(ref2, slot[f] * l2, i, j)));
    EXPECT_LT(worst, 1e-12);
    // Two directions kept: x and y in that order.
    VEP.dir1 = 1;
    VEP.dir2 = 2;
    const auto xy = per("DIPINT", 2, 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(xy[xi(2, 1, n, 0, 0, i, j)], dip[xi(3, 1, n, 0, 0, i, j)]);
            EXPECT_EQ(xy[xi(2, 1, n, 1, 0, i, j)], dip[xi(3, 1, n, 1, 0, i, j)]);
        }
}

// Moves atom a by h in direction k and atom b against it so that the centre of mass stays put.
void move(int a, int b, int k, double h, const std::vector<double>& m) {
    INFOA.c[a][k] += h;
    INFOA.c[b][k] -= h * m[a] / m[b];
}

TEST_F(Dipder, FirstAndSecondDerivativesAreCentralDifferences) {
    // Central differences of steps h and h/2 combined (Richardson), so that the tight exponents'
    // third derivatives leave no trace.
    const double h = 1e-4;
    struct Case {
        bool with_g;
        const char* word;
        const char* lower;  // the word whose differences the derivatives are
        bool quad;
        double tol;
    };
    const Case cases[] = {{true, "DIPDINT", "DIPINT", false, 1e-7},
                          {true, "QUADINT", "QUAINT", true, 1e-7},
                          {false, "DIPD2INT", "DIPDINT", false, 1e-6}};
    for (const Case& cs : cases) {
        n = basis(cs.with_g);
        const int nat = INFOA.nat, nfld = cs.quad ? 9 : 3;
        const bool second = std::string(cs.word) == "DIPD2INT";
        const int nx_lo = second ? 3 * nat : 1, nx_hi = second ? 9 * (nat * (nat + 1) / 2) : 3 * nat;
        const auto m = masses();
        const auto d = per(cs.word, nfld, nx_hi);
        // Symmetric in i, j.
        double asym = 0;
        for (int q = 0; q < nx_hi; ++q)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < i; ++j)
                    asym =
                        std::max(asym, std::abs(d[xi(nfld, nx_hi, n, 0, q, i, j)] - d[xi(nfld, nx_hi, n, 0, q, j, i)]));
        EXPECT_EQ(asym, 0.0) << cs.word;
        double worst = 0;
        for (int a = 1; a <= nat; ++a)
            for (int k = 0; k < 3; ++k) {
                const int b = a % nat + 1;
                auto diff = [&](double step) {
                    move(a, b, k, step, m);
                    auto p = per(cs.lower, nfld, nx_lo);
                    move(a, b, k, -2 * step, m);
                    const auto mm = per(cs.lower, nfld, nx_lo);
                    move(a, b, k, step, m);
                    for (size_t e = 0; e < p.size(); ++e) p[e] = (p[e] - mm[e]) / (2 * step);
                    return p;
                };
                const auto d1 = diff(h), d2 = diff(h / 2);
                for (int q = 0; q < nx_lo; ++q)
                    for (int f = 0; f < nfld; ++f)
                        for (int i = 0; i < n; ++i)
                            for (int j = 0; j < n; ++j) {
                                const size_t e = xi(nfld, nx_lo, n, f, q, i, j);
                                const double fd = (4 * d2[e] - d1[e]) / 3;
                                // The analytic value of the same combined displacement.
                                auto an = [&](int atom) {
                                    if (!second) return d[xi(nfld, nx_hi, n, f, 3 * (atom - 1) + k, i, j)];
                                    const int qa = q / 3 + 1, kq = q % 3;
                                    const int hi = std::max(atom, qa), lo = std::min(atom, qa);
                                    const int khi = atom >= qa ? k : kq, klo = atom >= qa ? kq : k;
                                    const int blk = 9 * (hi * (hi - 1) / 2 + lo - 1);
                                    return d[xi(nfld, nx_hi, n, f, blk + 3 * khi + klo, i, j)];
                                };
                                const double want = an(a) - m[a] / m[b] * an(b);
                                worst = std::max(worst, std::abs(fd - want));
                            }
            }
        EXPECT_LT(worst, cs.tol) << cs.word;
    }
}

TEST_F(Dipder, ContractionWordsAreContractionsOfTheDerivativeIntegrals) {
    n = basis(true);
    const int nat = INFOA.nat;
    const auto x = per("DIPDINT", 3, 3 * nat);
    const std::vector<double> d1 = density(0.1), d2 = density(0.7), d3 = density(1.3);
    auto contract = [&](const std::vector<double>& d, int c, int q) {
        double s = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) s += packed(d, 0, i, j) * x[xi(3, 3 * nat, n, c, q, i, j)];
        return s;
    };
    std::vector<double> t(9 * nat);
    dipder(d1.data(), nullptr, nullptr, t.data(), 0, nullptr, n, 1, 1, Word8("DIPDM"));
    std::vector<double> t2(9 * nat);
    dipder_dipdm(d1.data(), t2.data());
    // The field words about the origin, which is the centre of mass here.
    ZRFPAR.rfield[0] = 0.013;
    ZRFPAR.rfield[1] = -0.021;
    ZRFPAR.rfield[2] = 0.008;
    ZRFPAR.gnucf = 1.1;
    std::fill(GRAD.de.begin(), GRAD.de.end(), 0.0);
    dipder(d1.data(), nullptr, nullptr, nullptr, 0, nullptr, 1, 1, 1, Word8("ZRF"));
    const std::vector<double> gz(GRAD.de.begin(), GRAD.de.begin() + 3 * nat);
    std::fill(GRAD.de.begin(), GRAD.de.end(), 0.0);
    dipder(d1.data(), d2.data(), d3.data(), nullptr, 0, nullptr, 1, 1, 1, Word8("DPAULI"));
    const std::vector<double> gp(GRAD.de.begin(), GRAD.de.begin() + 3 * nat);
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) {
            const int q = 3 * (a - 1) + k;
            double field = 0;
            for (int c = 0; c < 3; ++c) {
                const double want = (c == k ? INFOA.zan[a] : 0.0) - contract(d1, c, q);
                EXPECT_NEAR(t[9 * (a - 1) + 3 * k + c], want, 1e-11);
                EXPECT_EQ(t2[9 * (a - 1) + 3 * k + c], t[9 * (a - 1) + 3 * k + c]);
                field += ZRFPAR.rfield[c] * contract(d1, c, q);
            }
            EXPECT_NEAR(gz[q], -1.1 * field, 1e-12);
            EXPECT_NEAR(gp[q], contract(d1, 0, q) + contract(d2, 1, q) + contract(d3, 2, q), 1e-11);
        }
}

TEST_F(Dipder, FieldTermSumsToMinusTheFieldTimesTheElectronsAndCancelsTheNuclearTerm) {
    n = basis(false);
    const int nat = INFOA.nat;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> s(l2);
    one_electron_matrices(nullptr, s.data(), nullptr, nullptr, l2);
    const std::vector<double> d = density(0.4);
    double trds = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) trds += packed(d, 0, i, j) * packed(s, 0, i, j);
    // A density whose trace with S is the nuclear charge, as GNUCF makes it for an ion.
    const double ztot = INFOA.zan[1] + INFOA.zan[2] + INFOA.zan[3];
    ZRFPAR.gnucf = ztot / trds;
    const double v[3] = {0.02, -0.011, 0.007};
    for (int k = 0; k < 3; ++k) ZRFPAR.rfield[k] = v[k];
    std::fill(GRAD.de.begin(), GRAD.de.end(), 0.0);
    dipder(d.data(), nullptr, nullptr, nullptr, 0, nullptr, 1, 1, 1, Word8("ZRF"));
    for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (int a = 1; a <= nat; ++a) sum += GRAD.de[3 * (a - 1) + k];
        EXPECT_NEAR(sum, -v[k] * ztot, 1e-10);
    }
    dnucz(GRAD.de.data());
    for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (int a = 1; a <= nat; ++a) sum += GRAD.de[3 * (a - 1) + k];
        EXPECT_NEAR(sum, 0.0, 1e-10);
    }
    // An energy run needs no derivatives: the field word leaves the gradient alone.
    RUNOPT.runtyp = Word8("ENERGY");
    std::vector<double> before(GRAD.de.begin(), GRAD.de.begin() + 3 * nat);
    dipder(d.data(), nullptr, nullptr, nullptr, 0, nullptr, 1, 1, 1, Word8("ZRF"));
    for (int q = 0; q < 3 * nat; ++q) EXPECT_EQ(GRAD.de[q], before[q]);
}

TEST_F(Dipder, OneDimensionalKernelGivesTheGaussianMoments) {
    // NI = NJ = 1: sum W = sqrt(pi), the moments about C of a Gaussian of exponent p centred at P.
    STV = Stv{};
    STV.t = std::sqrt(1.7);
    STV.x0 = 0.3, STV.y0 = -0.4, STV.z0 = 1.1;
    STV.ni = STV.nj = 1;
    const double c[3] = {0.1, 0.2, -0.5}, p[3] = {0.3, -0.4, 1.1};
    double f[6];
    fldxyz(c[0], c[1], c[2], f, 2);
    const double sp = std::sqrt(M_PI);
    EXPECT_NEAR(STV.xint, sp, 1e-14);
    for (int x = 0; x < 3; ++x) {
        EXPECT_NEAR(f[x], sp * (p[x] - c[x]), 1e-13);
        EXPECT_NEAR(f[3 + x], sp * ((p[x] - c[x]) * (p[x] - c[x]) + 1 / (2 * 1.7)), 1e-13);
    }
    // Powers of the shell factors: (x - A)(x - B) about P = A = B is the second moment.
    STV.xi = STV.xj = 0.3;
    STV.ni = STV.nj = 2;
    fldxyz(c[0], c[1], c[2], f, 1);
    EXPECT_NEAR(STV.xint, sp / (2 * 1.7), 1e-14);
}

TEST_F(Dipder, MismatchedArgumentsAndUnprogrammedShellsStop) {
    n = basis(true);
    const int nat = INFOA.nat;
    std::vector<double> x(size_t(9) * 9 * nat * (nat + 1) / 2 * n * n);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(dipder(nullptr, nullptr, nullptr, nullptr, 0, x.data(), n, 2, 1, Word8("DIPINT")),
                ::testing::ExitedWithCode(911 & 255),
                "ERROR IN DIPDER : VALUE OF NFLD ARG \\(   2\\) DIFFERS FROM COMPUTED ONE \\(   3\\)");
    EXPECT_EXIT(dipder(nullptr, nullptr, nullptr, nullptr, 0, x.data(), n, 3, 1, Word8("DIPDINT")),
                ::testing::ExitedWithCode(911 & 255),
                "ERROR IN DIPDER : VALUE OF NXYZ ARG \\(   1\\) DIFFERS FROM COMPUTED ONE \\(   9\\)");
    EXPECT_EXIT(
        dipder(nullptr, nullptr, nullptr, nullptr, 0, x.data(), n, 9, 9 * (nat * (nat + 1) / 2), Word8("QUAD2INT")),
        ::testing::ExitedWithCode(911 & 255), "DIPDER: DEAD END NO.5");
    // A g shell has no room for second derivatives; an h shell none for any.
    EXPECT_EXIT(
        dipder(nullptr, nullptr, nullptr, nullptr, 0, x.data(), n, 3, 9 * (nat * (nat + 1) / 2), Word8("DIPD2INT")),
        ::testing::ExitedWithCode(911 & 255), "DIPDER: SECOND DERIVATIVES OF G SHELLS");
    n = build({{1, 0, 0, 0}}, {{1, 6, {1.0}, {1.0}, {}}});
    EXPECT_EXIT(dipder(nullptr, nullptr, nullptr, nullptr, 0, x.data(), n, 3, 3, Word8("DIPDINT")),
                ::testing::ExitedWithCode(911 & 255), "DIPDER: SHELLS ABOVE G ARE NOT PROGRAMMED");
    set_unit_stream(6, stdout);
}

}  // namespace
}  // namespace korvid
