// The fragment multipole gradient: the QM density's terms on the QM centres, on the fragment
// points and on the turning of the moments, and the nuclei with the fragment points, each
// against central differences of the energies they differentiate (s to f shells, damped and
// undamped points, every order).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/records/efp.h"
#include "core/run.h"
#include "efp/efp.h"
#include "efp/tests/efp_fixture.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using efp_test::MultPoint;
using efp_test::place_points;

// s, L, d, f on the first atom, p, d on the second, s on the third.
void basis() {
    using testing_shells::build;
    build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}},
          {{1, 1, {4.0, 0.5}, {0.4, 0.7}, {}},
           {1, 0, {2.1, 0.33}, {-0.2, 1.0}, {0.4, 0.8}},
           {1, 3, {1.1, 0.32}, {0.6, 0.5}, {}},
           {1, 4, {0.76}, {1.0}, {}},
           {2, 2, {5.9, 0.53}, {0.3, 0.8}, {}},
           {2, 3, {0.9}, {1.0}, {}},
           {3, 1, {0.5, 0.12}, {0.6, 0.5}, {}}});
}

MultPoint point(const double* at, double alpha, double b) {
    MultPoint p{{at[0], at[1], at[2]}};
    p.qe = -0.7, p.qn = 0.3;
    p.dip[0] = 0.3, p.dip[1] = -0.5, p.dip[2] = 0.2;
    const double q[6] = {0.6, -0.2, 0.3, 0.15, -0.25, 0.1};
    const double o[10] = {0.3, -0.1, 0.25, 0.12, -0.2, 0.05, 0.18, -0.07, 0.09, 0.11};
    for (int c = 0; c < 6; ++c) p.quad[c] = q[c];
    for (int c = 0; c < 10; ++c) p.oct[c] = o[c];
    p.alpha = alpha, p.b = b;
    return p;
}

class EfpGradient : public efp_test::EfpFixture {
  protected:
    // Two points of one fragment (one damped, exponent alpha), every order, with masses for a
    // centre; shift moves both along (1, 1, 1), far enough at 7 for the tight pairs on one atom to
    // take the far-field sum and the diffuse ones not.
    void set_up(const int* orders, double shift = 0.0, double alpha = 0.3) {
        basis();
        const double a[3] = {1.2 + shift, -0.4 + shift, 1.5 + shift}, b[3] = {-0.8 + shift, 2.0 + shift, 0.4 + shift};
        place_points({point(a, alpha, 0.8), point(b, 0.0, 0.0)});
        FRGINF.has_charges = orders[0], FRGINF.has_dipoles = orders[1];
        FRGINF.has_quadrupoles = orders[2], FRGINF.has_octupoles = orders[3];
        FRGMSS.mult_mass[1] = 12.0, FRGMSS.mult_mass[2] = 5.0;
        efcm();
        const int64_t num = INFOA.num;
        d_.assign(size_t(num * (num + 1) / 2), 0.0);
        for (size_t k = 0; k < d_.size(); ++k) d_[k] = 0.3 * std::sin(1.7 * double(k) + 0.4);
    }
    // sum D<mu|V|nu> over the square, V the fragment operator as the integrals make it.
    double energy() {
        const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
        zero_records(l2);
        std::vector<double> v(static_cast<size_t>(l2)), w(static_cast<size_t>(l2));
        efp_multipoles(v.data(), w.data());
        const std::vector<double> m = record(89, l2);
        double e = 0;
        for (int64_t r = 1, k = 0; r <= INFOA.num; ++r)
            for (int64_t c = 1; c <= r; ++c, ++k) e += (r == c ? 1.0 : 2.0) * d_[size_t(k)] * m[size_t(k)];
        return e;
    }
    std::vector<double> d_;
};

// Central differences of step h: exact to h^2 times the third derivative, so the tolerance grows
// with the size of the value.
double tol(double v) { return 1e-8 + 1e-6 * std::fabs(v); }

double central(const std::function<void(double)>& move, const std::function<double()>& e, double h) {
    move(h);
    const double ep = e();
    move(-2 * h);
    const double em = e();
    move(h);
    return (ep - em) / (2 * h);
}

TEST_F(EfpGradient, DensityTermsMatchDifferencesOfTheIntegrals) {
    const int cases[5][4] = {{1, 1, 1, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const double h = 1e-4;
    // The damping wider than most of the basis' primitive pairs, and tighter than most (a damping
    // tighter than a pair is expanded about the joined centre, a wider one moved to the pair's).
    for (const double alpha : {0.3, 3.0}) {
        for (const double shift : {0.0, 7.0}) {
            for (const auto& orders : cases) {
                set_up(orders, shift, alpha);
                const std::string what = "orders " + std::to_string(orders[0]) + std::to_string(orders[1]) +
                                         std::to_string(orders[2]) + std::to_string(orders[3]) + " shift " +
                                         std::to_string(shift) + " alpha " + std::to_string(alpha);
                FGRAD.ptforc = {};
                FGRAD.torqac = {};
                std::vector<double> grad(3 * size_t(INFOA.nat), 0.0);
                const double e = efp_multipole_gradient(d_.data(), true, grad.data());
                const double e0 = energy();
                EXPECT_NEAR(e, e0, 1e-12 * std::max(1.0, std::fabs(e0))) << what;
                // The QM centres: every atom carries shells.
                double sum[3] = {0, 0, 0};
                for (int a = 1; a <= INFOA.nat; ++a)
                    for (int c = 0; c < 3; ++c) {
                        const double fd = central([&](double s) { INFOA.c[a][c] += s; }, [&] { return energy(); }, h);
                        EXPECT_NEAR(grad[3 * (a - 1) + c], fd, tol(fd)) << what << " atom " << a << " component " << c;
                        sum[c] += grad[3 * (a - 1) + c];
                    }
                // The points: each moved alone; with the atoms they move nothing as a whole.
                for (int g = 1; g <= 2; ++g)
                    for (int c = 0; c < 3; ++c) {
                        const double fd =
                            central([&](double s) { EFMULT.mult_xyz[g][c] += s; }, [&] { return energy(); }, h);
                        EXPECT_NEAR(FGRAD.ptforc[g][c], fd, tol(fd)) << what << " point " << g << " component " << c;
                        sum[c] += FGRAD.ptforc[g][c];
                    }
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c], 0.0, 1e-10) << what;
                // Turning the fragment about its centre: the points' places and the moments' turning.
                for (int c = 0; c < 3; ++c) {
                    double tq = FGRAD.torqac[1][c];
                    for (int g = 1; g <= 2; ++g) {
                        double r[3];
                        for (int k = 0; k < 3; ++k) r[k] = EFMULT.mult_xyz[g][k] - FGRAD.efcent[1][k];
                        const double* f = FGRAD.ptforc[g].data();
                        const double cross[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                                                 r[0] * f[1] - r[1] * f[0]};
                        tq += cross[c];
                    }
                    const double fd = central(
                        [&](double s) {
                            double t[3] = {0, 0, 0}, th[3] = {0, 0, 0};
                            th[c] = s;
                            efdspl(1, t, th);
                        },
                        [&] { return energy(); }, h);
                    EXPECT_NEAR(tq, fd, tol(fd)) << what << " rotation " << c;
                }
                // Charges have no orientation.
                if (orders[1] + orders[2] + orders[3] == 0) {
                    for (int c = 0; c < 3; ++c) EXPECT_EQ(FGRAD.torqac[1][c], 0.0) << what;
                }
            }
        }
    }
}

TEST_F(EfpGradient, FixedFragmentsGetNothing) {
    const int all[4] = {1, 1, 1, 1};
    set_up(all);
    FGRAD.ptforc = {};
    FGRAD.torqac = {};
    std::vector<double> grad(3 * size_t(INFOA.nat), 0.0);
    efp_multipole_gradient(d_.data(), false, grad.data());
    double big = 0;
    for (double g : grad) big = std::max(big, std::fabs(g));
    EXPECT_GT(big, 1e-4);
    for (int g = 1; g <= 2; ++g)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(FGRAD.ptforc[g][c], 0.0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(FGRAD.torqac[1][c], 0.0);
}

// EXETYP=CHECK makes no gradient: the QM gradient and the fragment accumulators keep what they
// held; the same call of a real run changes both.
TEST_F(EfpGradient, CheckRunLeavesTheGradientsAlone) {
    const int all[4] = {1, 1, 1, 1};
    set_up(all);
    EFPOTD.position = 1;
    const Word8 exetyp = RUNOPT.exetyp;
    for (int pass = 0; pass < 2; ++pass) {
        RUNOPT.exetyp = Word8(pass == 0 ? "CHECK" : "RUN");
        std::vector<double> grad(3 * size_t(INFOA.nat), 0.25);
        for (int g = 1; g <= 2; ++g) FGRAD.ptforc[g] = {0.5, -0.5, 0.75};
        FGRAD.torqac[1] = {0.125, 0.5, -0.25};
        frgder(d_.data(), grad.data());
        double moved = 0;
        for (double g : grad) moved = std::max(moved, std::fabs(g - 0.25));
        for (int g = 1; g <= 2; ++g) moved = std::max(moved, std::fabs(FGRAD.ptforc[g][0] - 0.5));
        moved = std::max(moved, std::fabs(FGRAD.torqac[1][0] - 0.125));
        if (pass == 0)
            EXPECT_EQ(moved, 0.0);
        else
            EXPECT_GT(moved, 1e-4);
    }
    RUNOPT.exetyp = exetyp;
}

// The nuclei with the points, in the forms of the nuclear energy (damped and undamped points);
// with a covalent boundary the last two atoms are buffer atoms and only the last, with its
// listed charge, enters: the other one's row stays zero.
TEST_F(EfpGradient, NucleusTermsMatchDifferencesOfTheNuclearEnergy) {
    for (int buffered = 0; buffered < 2; ++buffered) {
        SCOPED_TRACE(buffered ? "covalent boundary" : "all nuclei");
        const int all[4] = {1, 1, 1, 1};
        set_up(all);
        const int nat = INFOA.nat;
        ASSERT_GE(nat, 3);
        EFPBUF = Efpbuf{};
        if (buffered) {
            EFPBUF.nbuffmo = 1;
            EFPBUF.n_buffer_atoms = 2;
            EFPBUF.n_bonded_buffer = 1;
            EFPBUF.bonded_buffer_atom[0] = nat;
            EFPBUF.buffer_charge[0] = 0.4;
        }
        std::vector<double> zan(nat), c(3 * size_t(nat));
        auto load = [&] {
            for (int a = 1; a <= nat; ++a) {
                zan[a - 1] = INFOA.zan[a];
                for (int k = 0; k < 3; ++k) c[3 * (a - 1) + k] = INFOA.c[a][k];
            }
        };
        auto enuc = [&] {
            load();
            double q = 0;
            enucq(q, nat, zan.data(), c.data());
            return enucc(nat, zan.data(), c.data()) + enucd(nat, zan.data(), c.data()) + q +
                   enuco(nat, zan.data(), c.data());
        };
        load();
        FGRAD.ptforc = {};
        FGRAD.torqac = {};
        std::vector<double> grad(3 * size_t(nat), 0.0);
        efp_nuclear_gradient(nat, zan.data(), c.data(), grad.data());
        const double h = 1e-5;
        for (int a = 1; a <= nat; ++a)
            for (int k = 0; k < 3; ++k) {
                const double fd = central([&](double s) { INFOA.c[a][k] += s; }, enuc, h);
                EXPECT_NEAR(grad[3 * (a - 1) + k], fd, tol(fd)) << "atom " << a << " component " << k;
            }
        for (int g = 1; g <= 2; ++g)
            for (int k = 0; k < 3; ++k) {
                const double fd = central([&](double s) { EFMULT.mult_xyz[g][k] += s; }, enuc, h);
                EXPECT_NEAR(FGRAD.ptforc[g][k], fd, tol(fd)) << "point " << g << " component " << k;
            }
        for (int k = 0; k < 3; ++k) {
            double tq = FGRAD.torqac[1][k];
            for (int g = 1; g <= 2; ++g) {
                double r[3];
                for (int m = 0; m < 3; ++m) r[m] = EFMULT.mult_xyz[g][m] - FGRAD.efcent[1][m];
                const double* f = FGRAD.ptforc[g].data();
                const double cross[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                                         r[0] * f[1] - r[1] * f[0]};
                tq += cross[k];
            }
            const double fd = central(
                [&](double s) {
                    double t[3] = {0, 0, 0}, th[3] = {0, 0, 0};
                    th[k] = s;
                    efdspl(1, t, th);
                },
                enuc, h);
            EXPECT_NEAR(tq, fd, tol(fd)) << "rotation " << k;
        }
        if (buffered) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(grad[3 * (nat - 2) + k], 0.0);
        }
        EFPBUF = Efpbuf{};
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// The fragment table: the form of fragment potentials in hartree/bohr with the total of the
// translations, and that of the water models in kcal/mol/angstrom without it.
TEST_F(EfpGradient, FragmentTableForms) {
    FRGINF = Frginf{};
    FRGINF.nfrag = 2;
    const double f[6] = {0.001, -0.002, 0.003, 0.0005, 0.0, -0.0015};
    const double t[6] = {0.01, 0.02, -0.03, 0.0, 0.004, 0.005};
    const double ft[3] = {0.0015, -0.002, 0.0015};
    EFPOTD.polmethd = 2;
    efout(f, ft, t);
    std::string out = printed();
    EXPECT_NE(out.find("      FRAGMENT NO.    2     E'X               E'Y               E'Z "), std::string::npos)
        << out;
    EXPECT_NE(out.find("      TOTALS           0.000500000       0.000000000      -0.001500000"), std::string::npos)
        << out;
    EXPECT_NE(out.find("      TORQUE           0.010000000       0.020000000      -0.030000000"), std::string::npos)
        << out;
    EXPECT_NE(out.find("      FORCE            0.001500000      -0.002000000       0.001500000"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("KCAL"), std::string::npos);
    EFPOTD.polmethd = 4;
    efout(f, ft, t);
    out = printed();
    EXPECT_NE(out.find(" GRADIENTS (KCAL/MOL*ANG) WRT. ELECTROSTATIC TERM..."), std::string::npos) << out;
    // 0.001 hartree/bohr in kcal/mol/angstrom.
    EXPECT_NE(out.find("     TRANSLATIONAL :       1.1858210      -2.3716420       3.5574630"), std::string::npos)
        << out;
    EXPECT_NE(out.find("        ROTATIONAL :       0.0000000       4.7432840       5.9291050"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("TOTAL FORCE ON ALL FRAGMENTS", out.find("KCAL")), std::string::npos) << out;
    EFPOTD = Efpotd{};
}

}  // namespace
}  // namespace korvid
