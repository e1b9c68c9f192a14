// The charge-derivative integrals of the solvent gradient: the per-atom derivatives of the
// electrons' interaction with point charges against finite differences of the potential
// integrals with the atoms moved, the per-tessera and summed forms against each other, zero
// charges, the run without derivatives, and the stop for shells beyond g.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "solvation/pcm.h"

namespace korvid {
namespace {

using testing_shells::build;

// Three atoms with s, p, L, d, f and g shells, so that every angular branch of the loops runs.
int spdfg_basis(int htype = 0) {
    std::vector<testing_shells::ShellSpec> shells = {
        {1, 1, {130.7, 23.8, 6.44}, {0.154, 0.535, 0.445}, {}},
        {1, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
        {1, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
        {1, 4, {0.761}, {1.0}, {}},
        {2, 5, {1.2, 0.35}, {0.4, 0.7}, {}},
        {2, 2, {5.956, 1.707, 0.5314}, {0.2433, 0.5817, 0.4318}, {}},
        {3, 1, {13.01, 1.962, 0.4446, 0.122}, {0.0197, 0.138, 0.478, 0.501}, {}},
        {3, 2, {0.5, 0.08}, {0.3, 0.8}, {}}};
    if (htype) shells.push_back({3, htype, {0.9}, {1.0}, {}});
    return build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}}, shells);
}

class ChargeDerivatives : public ::testing::Test {
  protected:
    void SetUp() override {
        OUTPUT = Output{};
        PAR = Par{};
        RUNOPT.runtyp = Word8("GRADIENT");
        n = spdfg_basis();
        for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
        std::mt19937 gen(29);
        std::uniform_real_distribution<double> u(-1, 1);
        d.resize(size_t(n) * (n + 1) / 2);
        for (double& e : d) e = u(gen);
        PCMDIM.nts = 4;
        for (int t = 0; t < 4; ++t) {
            x[t] = 3.0 * u(gen);
            y[t] = 3.0 * u(gen);
            z[t] = 3.0 * u(gen);
            q[t] = u(gen);
        }
    }
    void TearDown() override { RUNOPT.runtyp = Word8("ENERGY"); }
    // sum_t w_t Tr(D V(s_t)) with the atoms where INFOA has them.
    double interaction(const double* w) const {
        const size_t l2 = d.size();
        std::vector<double> v(l2);
        double e = 0;
        for (int t = 0; t < 4; ++t) {
            intmep(v.data(), x[t], y[t], z[t]);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= i; ++j) {
                    const size_t ij = IJPAIR.ia[i] + j - 1;
                    e += w[t] * (i == j ? 1.0 : 2.0) * d[ij] * v[ij];
                }
        }
        return e;
    }
    int n = 0;
    std::vector<double> d;
    double x[4], y[4], z[4], q[4];
};

// g(A, k) is the derivative of -sum_t q_t Tr(D V(s_t)) with the basis functions of atom A moved
// along k and the charges held: every component against central differences.
TEST_F(ChargeDerivatives, AtomTermsAreDerivativesOfTheInteraction) {
    const int nat = INFOA.nat;
    std::vector<double> g1(3 * nat, 0.0), g2(3 * nat, 5.0);
    chgder(d.data(), q, g1.data(), g2.data(), 1, x, y, z);
    for (double v : g2) EXPECT_EQ(v, 5.0);
    const double h = 1e-4;
    double mq[4];
    for (int t = 0; t < 4; ++t) mq[t] = -q[t];
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) {
            INFOA.c[a][k] += h;
            const double ep = interaction(mq);
            INFOA.c[a][k] -= 2 * h;
            const double em = interaction(mq);
            INFOA.c[a][k] += h;
            const double fd = (ep - em) / (2 * h);
            EXPECT_NEAR(g1[3 * (a - 1) + k], fd, 1e-7 * std::max(1.0, std::fabs(fd))) << a << " " << k;
        }
}

// The per-tessera array sums to the atom terms, and the second selector fills only its array.
TEST_F(ChargeDerivatives, TesseraTermsSumToTheAtomTerms) {
    const int nat = INFOA.nat;
    std::vector<double> eld(size_t(3) * nat * 4, 9.0), g1(3 * nat, -2.0), g2(3 * nat, 0.0);
    felecq(d.data(), q, eld.data(), x, y, z);
    chgder(d.data(), q, g1.data(), g2.data(), 2, x, y, z);
    for (double v : g1) EXPECT_EQ(v, -2.0);
    for (int a = 0; a < 3 * nat; ++a) {
        double s = 0;
        for (int t = 0; t < 4; ++t) s += eld[size_t(3) * nat * t + a];
        EXPECT_NEAR(s, g2[a], 1e-12 * std::max(1.0, std::fabs(s))) << a;
    }
    // One charge alone fills only its own tessera's block.
    const double one[4] = {0, q[1], 0, 0};
    felecq(d.data(), one, eld.data(), x, y, z);
    for (int t = 0; t < 4; ++t)
        for (int a = 0; a < 3 * nat; ++a) {
            const double v = eld[size_t(3) * nat * t + a];
            if (t == 1) {
                EXPECT_NE(v, 0.0) << a;
            } else {
                EXPECT_EQ(v, 0.0) << t << " " << a;
            }
        }
}

TEST_F(ChargeDerivatives, ZeroChargesGiveExactZeros) {
    const int nat = INFOA.nat;
    const double zero[4] = {0, 0, 0, 0};
    std::vector<double> g1(3 * nat, 3.0), g2(3 * nat, 3.0), eld(size_t(3) * nat * 4, 3.0);
    chgder(d.data(), zero, g1.data(), g2.data(), 1, x, y, z);
    felecq(d.data(), zero, eld.data(), x, y, z);
    for (double v : g1) EXPECT_EQ(v, 0.0);
    for (double v : eld) EXPECT_EQ(v, 0.0);
}

// A run without derivatives leaves the result arrays as they are.
TEST_F(ChargeDerivatives, NoDerivativesTouchNothing) {
    RUNOPT.runtyp = Word8("ENERGY");
    const int nat = INFOA.nat;
    std::vector<double> g1(3 * nat, 3.0), g2(3 * nat, 3.0), eld(size_t(3) * nat * 4, 3.0);
    chgder(d.data(), q, g1.data(), g2.data(), 1, x, y, z);
    felecq(d.data(), q, eld.data(), x, y, z);
    for (double v : g1) EXPECT_EQ(v, 3.0);
    for (double v : eld) EXPECT_EQ(v, 3.0);
}

void to_stderr() { set_unit_stream(6, stderr); }

using ChargeDerivativesDeathTest = ChargeDerivatives;

// The one-dimensional tables end at g: an h shell stops both routines.
TEST_F(ChargeDerivativesDeathTest, ShellsBeyondGStop) {
    spdfg_basis(6);
    const int nat = INFOA.nat;
    const int nbf = INFOA.num;
    std::vector<double> dh(size_t(nbf) * (nbf + 1) / 2, 0.1), g(3 * nat), eld(size_t(3) * nat * 4);
    EXPECT_EXIT((to_stderr(), chgder(dh.data(), q, g.data(), g.data(), 1, x, y, z)), ::testing::ExitedWithCode(143),
                "CHGDER: CODE IS SPDFG LIMITED");
    EXPECT_EXIT((to_stderr(), felecq(dh.data(), q, eld.data(), x, y, z)), ::testing::ExitedWithCode(143),
                "FELECQ: CODE IS SPDFG LIMITED");
}

}  // namespace
}  // namespace korvid
