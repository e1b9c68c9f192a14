// Core-potential derivative integrals: the skeleton derivative matrices against central
// differences of the ECP matrix itself (atom and its potential moved together), the gradient as
// their trace with a density, translational invariance, and the second derivatives against
// central differences of the gradient.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/ecp.h"
#include "core/frames.h"
#include "core/run.h"
#include "derivatives/ecp_grad.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/ecp.h"
#include "integrals/tests/ecp_fixture.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::Atom;
using testing_shells::ShellSpec;

using testing_ecp::set_potential;
using testing_ecp::Term;

// Shared by every test here: set_potential gives this same set of terms to each atom a case lists,
// so cases differ in which atoms carry it and in their shells.
const std::vector<std::vector<Term>> kPotential = {
    {{-2.1, 1, 1.3}, {-0.8, 2, 0.45}},
    {{6.2, 0, 3.4}, {9.1, 2, 1.1}},
    {{3.2, 0, 1.9}, {2.5, 2, 0.66}},
    {{-1.7, 0, 1.5}, {4.4, 2, 0.9}},
};

// One molecule with its shells. Atom numbers in the shells and in ecp_atoms count from 1, in the
// order of the atoms list.
struct Case {
    const char* name;
    std::vector<Atom> atoms;
    std::vector<ShellSpec> shells;
    std::vector<int> ecp_atoms;
    bool unnormalised;  // NORMF = NORMP = 1
};

// Builds the whole table anew on each call, so callers copy a case or use only its name, a string
// literal that outlives the temporary vector. The table's size sets the parameter range, so a case
// appended here runs in every parameterised test.
std::vector<Case> cases() {
    const std::vector<Atom> three = {{11, 0.1, -0.2, 0.3}, {1, 1.3, 0.9, -1.4}, {17, -0.7, 1.6, 1.1}};
    // L shells on both sides, d on and off a potential's atom, f and g on a bare atom.
    const std::vector<ShellSpec> mixed = {{1, 0, {1.6, 0.35}, {0.4, 0.7}, {0.3, 0.8}},
                                          {1, 3, {0.8}, {1.0}, {}},
                                          {2, 1, {2.2, 0.4}, {0.5, 0.6}, {}},
                                          {2, 2, {0.6}, {1.0}, {}},
                                          {3, 0, {1.1, 0.3}, {0.5, 0.6}, {0.4, 0.7}},
                                          {3, 3, {0.75}, {1.0}, {}}};
    // Both extra shells go on atom 2, which must stay without a potential in the case that uses
    // this list; that case puts its potential on atom 3.
    std::vector<ShellSpec> high = mixed;
    high.push_back({2, 4, {0.7}, {1.0}, {}});
    high.push_back({2, 5, {0.9}, {1.0}, {}});
    return {
        {"potentials on two of three atoms", three, mixed, {1, 3}, false},
        {"a potential on one atom only", three, high, {3}, false},
        {"every atom a potential, unnormalised", three, mixed, {1, 2, 3}, true},
        {"diatomic with the potential on the bra atom only", {{35, 0.0, 0.2, 0.0}, {1, 0.3, -0.1, 2.6}},
         {{1, 3, {1.3, 0.4}, {0.5, 0.6}, {}}, {1, 2, {0.9}, {1.0}, {}}, {2, 1, {1.2, 0.3}, {0.4, 0.7}, {}}},
         {1},
         false},
    };
}

// The parameter is an index into cases(). Geometry, basis and options sit in global records, so
// SetUp rebuilds them before each test and a displacement made by one test can't reach the next.
class EcpGradient : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        OUTPUT = Output{};
        RUNOPT = Runopt{};
        PAR = Par{};
        SYMTRY.nt = 1;
        const Case c = cases()[GetParam()];
        n_ = testing_shells::build(c.atoms, c.shells);
        INFOA.num = n_;
        // Set after the shells are built, so build runs with the default flags and only the later
        // integral calls see the changed ones.
        if (c.unnormalised) OUTPUT.normf = 1, OUTPUT.normp = 1;
        set_potential(kPotential, c.ecp_atoms);
        // Length of a packed lower triangle: 4 functions need 4 * 5 / 2 = 10 elements.
        l2_ = int64_t(n_) * (n_ + 1) / 2;
    }
    // Evaluates the potential matrix at whatever coordinates INFOA.c holds now, so callers
    // displace an atom first and then call this.
    std::vector<double> matrix() {
        std::vector<double> h(l2_);
        ecp_matrix(h.data(), l2_);
        return h;
    }
    int n_ = 0;
    int64_t l2_ = 0;
};

TEST_P(EcpGradient, DerivativeMatricesMatchDifferencesOfTheMatrix) {
    const int nat = INFOA.nat;
    std::vector<double> fd(size_t(3 * nat) * l2_, 0.0), d(l2_, 0.0), g(3 * nat, 0.0);
    // The density is all zeros because only the matrices in fd are examined here; the gradient in
    // g is ignored.
    ecp1d(g.data(), d.data(), l2_, fd.data(), 1);
    const double h = 1e-4;
    double worst = 0, largest = 0;
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) {
            const double x0 = INFOA.c[a][k];
            INFOA.c[a][k] = x0 + h;
            const std::vector<double> plus = matrix();
            INFOA.c[a][k] = x0 - h;
            const std::vector<double> minus = matrix();
            // The saved value is put back rather than h added again, so rounding can't build up
            // over the coordinates.
            INFOA.c[a][k] = x0;
            // One packed matrix per coordinate, x, y, z of atom 1 first: atom 2, y is block 3 * 1
            // + 1 = 4.
            const double* f = &fd[(3 * size_t(a - 1) + k) * l2_];
            for (int64_t q = 0; q < l2_; ++q) {
                const double num = (plus[q] - minus[q]) / (2 * h);
                worst = std::max(worst, std::abs(num - f[q]));
                largest = std::max(largest, std::abs(f[q]));
            }
        }
    EXPECT_LT(worst, 2e-7) << cases()[GetParam()].name;
    // Without this floor, two routines that both returned zeros would agree perfectly and pass.
    EXPECT_GT(largest, 1e-2) << cases()[GetParam()].name;
}

TEST_P(EcpGradient, GradientIsTheTraceOfTheDerivativeMatricesAndSumsToZero) {
    const int nat = INFOA.nat;
    std::vector<double> d(l2_), fd(size_t(3 * nat) * l2_, 0.0), g(3 * nat, 0.0), g0(3 * nat, 0.0);
    for (int64_t q = 0; q < l2_; ++q) d[q] = std::sin(0.7 * double(q) + 0.3) * 0.5;
    ecp1d(g.data(), d.data(), l2_, fd.data(), 1);
    // The same gradient without storing matrices; it must match the first bit for bit, so asking
    // for the matrices may not alter the sum.
    ecp1d(g0.data(), d.data(), l2_, nullptr, 0);
    std::vector<int64_t> diag;
    // Zero-based packed positions of the diagonal: i = 1, 2, 3 give 0, 2, 5.
    for (int i = 1; i <= n_; ++i) diag.push_back(int64_t(i) * (i + 1) / 2 - 1);
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) {
            const double* f = &fd[(3 * size_t(a - 1) + k) * l2_];
            double tr = 0;
            // The packed form holds each off-diagonal element once, though it counts twice in the
            // full trace. Everything is doubled, then the diagonal is taken off once: for two
            // functions this leaves f0 d0 + 2 f1 d1 + f2 d2.
            for (int64_t q = 0; q < l2_; ++q) tr += 2 * f[q] * d[q];
            for (int64_t q : diag) tr -= f[q] * d[q];
            EXPECT_NEAR(g[3 * (a - 1) + k], tr, 1e-11);
            EXPECT_EQ(g[3 * (a - 1) + k], g0[3 * (a - 1) + k]);
        }
    // Shifting all atoms together changes nothing, so each direction sums to zero over the atoms.
    // The floor on the largest component keeps a vanishing gradient from passing.
    for (int k = 0; k < 3; ++k) {
        double s = 0, big = 0;
        for (int a = 1; a <= nat; ++a) s += g[3 * (a - 1) + k], big = std::max(big, std::abs(g[3 * (a - 1) + k]));
        EXPECT_NEAR(s, 0.0, 1e-12 * std::max(1.0, big));
        EXPECT_GT(big, 1e-3);
    }
}

// The second derivatives against central differences of the analytic gradient (atom and its
// potential moved together), their symmetry and translational invariance.
TEST_P(EcpGradient, HessianMatchesDifferencesOfTheGradient) {
    const int nat = INFOA.nat, n3 = 3 * nat;
    std::vector<double> d(l2_), h(size_t(n3) * n3, 0.0);
    for (int64_t q = 0; q < l2_; ++q) d[q] = std::sin(0.7 * double(q) + 0.3) * 0.5;
    ecp2d(h.data(), d.data());
    // Both triangles of one term together make it symmetric.
    std::vector<double> hs(h.size());
    // Averages each element with its transpose for the comparison below; h itself stays as
    // returned, so its own asymmetry can still be measured.
    for (int r = 0; r < n3; ++r)
        for (int c = 0; c < n3; ++c) hs[size_t(r) * n3 + c] = 0.5 * (h[size_t(r) * n3 + c] + h[size_t(c) * n3 + r]);
    const double step = 2e-4;
    double worst = 0, largest = 0, asym = 0;
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) {
            const double x0 = INFOA.c[a][k];
            std::vector<double> gp(n3, 0.0), gm(n3, 0.0);
            INFOA.c[a][k] = x0 + step;
            ecp1d(gp.data(), d.data(), l2_, nullptr, 0);
            INFOA.c[a][k] = x0 - step;
            ecp1d(gm.data(), d.data(), l2_, nullptr, 0);
            INFOA.c[a][k] = x0;
            // The displaced coordinate picks the row and the gradient component the column: atom
            // 2, z is row 5.
            const int r = 3 * (a - 1) + k;
            for (int c = 0; c < n3; ++c) {
                const double num = (gp[c] - gm[c]) / (2 * step);
                worst = std::max(worst, std::abs(num - hs[size_t(r) * n3 + c]));
                largest = std::max(largest, std::abs(hs[size_t(r) * n3 + c]));
                asym = std::max(asym, std::abs(h[size_t(r) * n3 + c] - h[size_t(c) * n3 + r]));
            }
        }
    // The tolerance grows with the largest element once that exceeds 1: at 30 it is 3e-5.
    EXPECT_LT(worst, 1e-6 * std::max(1.0, largest)) << cases()[GetParam()].name;
    EXPECT_GT(largest, 1e-2) << cases()[GetParam()].name;
    // Each term alone is not symmetric (the reversed pair completes it); the sum is.
    EXPECT_LT(asym, 1e-10 * std::max(1.0, largest)) << cases()[GetParam()].name;
    // Uses the raw h: for each row, moving all atoms together along t must leave that gradient
    // component unchanged.
    for (int r = 0; r < n3; ++r)
        for (int t = 0; t < 3; ++t) {
            double sum = 0;
            for (int b = 1; b <= nat; ++b) sum += h[size_t(r) * n3 + 3 * (b - 1) + t];
            EXPECT_NEAR(sum, 0.0, 1e-10 * std::max(1.0, largest)) << cases()[GetParam()].name << " row " << r;
        }
}

// The Hessian run's entry: its gradient and derivative matrices are those of ecp1d, its Hessian
// that of ecp2d; EXETYP=CHECK adds nothing.
TEST_P(EcpGradient, HessianEntryAddsGradientMatricesAndSecondDerivatives) {
    const int nat = INFOA.nat, n3 = 3 * nat;
    std::vector<double> d(l2_);
    for (int64_t q = 0; q < l2_; ++q) d[q] = std::cos(0.3 * double(q)) * 0.4;
    std::vector<double> g(n3, 0.0), h(size_t(n3) * n3, 0.0), fd(size_t(n3) * l2_, 0.0);
    ecphes(Word8("CHECK"), 0, g.data(), h.data(), d.data(), fd.data());
    // These assertions end the test at once, because the RUN call below reuses the same arrays and
    // needs them still zero.
    for (double v : g) ASSERT_EQ(v, 0.0);
    for (double v : h) ASSERT_EQ(v, 0.0);
    for (double v : fd) ASSERT_EQ(v, 0.0);
    ecphes(Word8("RUN"), 0, g.data(), h.data(), d.data(), fd.data());
    std::vector<double> g1(n3, 0.0), h1(size_t(n3) * n3, 0.0), fd1(size_t(n3) * l2_, 0.0);
    ecp1d(g1.data(), d.data(), l2_, fd1.data(), 1);
    ecp2d(h1.data(), d.data());
    // Exact equality is intended: both paths start from zeros and must give identical sums.
    EXPECT_EQ(g, g1);
    EXPECT_EQ(h, h1);
    EXPECT_EQ(fd, fd1);
}

// The range excludes its upper end, so four cases give indices 0 to 3.
INSTANTIATE_TEST_SUITE_P(Molecules, EcpGradient, ::testing::Range(0, int(cases().size())));

// EXETYP=CHECK leaves the gradient untouched.
TEST(EcpGradientCheck, CheckRunAddsNothing) {
    // This test doesn't use the fixture, so it sets the global records itself.
    OUTPUT = Output{};
    PAR = Par{};
    SYMTRY.nt = 1;
    const int n = testing_shells::build({{11, 0, 0, 0}, {17, 0.2, 0.1, 4.4}},
                                        {{1, 0, {1.6, 0.35}, {0.4, 0.7}, {0.3, 0.8}}, {2, 3, {0.8}, {1.0}, {}}});
    INFOA.num = n;
    set_potential(kPotential, {1, 2});
    // Starting from 1.5 rather than zero tells an untouched gradient from one that was cleared.
    std::vector<double> d(size_t(n) * (n + 1) / 2, 0.3), g(6, 1.5);
    ecpgrd(g.data(), d.data(), Word8("CHECK"), 0);
    for (double v : g) EXPECT_EQ(v, 1.5);
    ecpgrd(g.data(), d.data(), Word8("RUN"), 0);
    EXPECT_NE(g[5], 1.5);
    // Elements 2 and 5 are the z components of the two atoms. The added parts cancel, leaving the
    // starting 1.5 + 1.5 = 3, which also shows that ecpgrd adds to what the array holds.
    EXPECT_NEAR(g[2] + g[5], 3.0, 1e-12);
}

}  // namespace
}  // namespace korvid
