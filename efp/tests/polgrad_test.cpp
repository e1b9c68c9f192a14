// The QM side of the gradient of polarisable points and of the fitted repulsive potential: each
// routine against central differences of the integrals and fields it differentiates, over s to f
// shells, with the QM centres, the points and the turning of the induced dipoles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/files.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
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

double tol(double v) { return 1e-8 + 1e-6 * std::fabs(v); }

double central(const std::function<void(double)>& move, const std::function<double()>& e, double h) {
    move(h);
    const double ep = e();
    move(-2 * h);
    const double em = e();
    move(h);
    return (ep - em) / (2 * h);
}

void turn(double* v, int axis, double angle) {
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    const double c = std::cos(angle), s = std::sin(angle);
    const double a = v[i], b = v[j];
    v[i] = c * a - s * b;
    v[j] = s * a + c * b;
}

class PolRepGradient : public efp_test::EfpFixture {
  protected:
    // Two multipole points and, after them, two polarisable points and two repulsive points of one
    // fragment; the induced dipoles and their conjugates differ (a non-symmetric tensor).
    void set_up() {
        basis();
        const MultPoint m1{{1.2, -0.4, 1.5}}, m2{{-0.8, 2.0, 0.4}};
        place_points({m1, m2});
        Frginf& f = FRGINF;
        f.has_polarizability = 1;
        f.total_pol_pts = f.n_pol_pts[1] = 2;
        EFPPAR.pol_xyz[1] = {1.1, 1.3, -0.6};
        EFPPAR.pol_xyz[2] = {-0.4, -1.2, 2.1};
        EFPPAR.induced_dipole[1] = {0.21, -0.13, 0.34};
        EFPPAR.induced_dipole_conj[1] = {0.05, 0.17, 0.29};
        EFPPAR.induced_dipole[2] = {-0.3, 0.08, 0.12};
        EFPPAR.induced_dipole_conj[2] = {-0.22, 0.1, -0.07};
        f.has_repulsion = 1;
        f.total_rep_pts = f.n_rep_pts[1] = 2;
        REPPAR.rep_xyz[1] = {0.9, -0.1, 0.2};  // close to the first atom
        REPPAR.rep_xyz[2] = {1.6, 1.9, -0.3};
        const struct {
            double c, zeta;
            int code;
        } terms[4] = {{0.7, 0.9, 2}, {-0.4, 1.3, 3}, {0.55, 0.6, 2}, {1.1, 0.45, 1}};
        for (int t = 0; t < 4; ++t) {
            REPPAR.rep_coef[t + 1] = terms[t].c;
            REPPAR.rep_zeta[t + 1] = terms[t].zeta;
            REPPAR.rep_power[t + 1] = terms[t].code;
        }
        REPPAR.rep_first_term[1] = 1, REPPAR.rep_last_term[1] = 2;
        REPPAR.rep_first_term[2] = 3, REPPAR.rep_last_term[2] = 4;
        const int64_t num = INFOA.num;
        d_.assign(size_t(num * (num + 1) / 2), 0.0);
        for (size_t k = 0; k < d_.size(); ++k) d_[k] = 0.3 * std::sin(1.7 * double(k) + 0.4);
        l2_ = int64_t(num) * (num + 1) / 2;
        seqopn(25, "EFPIND", "UNKNOWN", false, "UNFORMATTED");
    }
    double trace(const std::vector<double>& m) const {
        double e = 0;
        for (int64_t r = 1, k = 0; r <= INFOA.num; ++r)
            for (int64_t c = 1; c <= r; ++c, ++k) e += (r == c ? 1.0 : 2.0) * d_[size_t(k)] * m[size_t(k)];
        return e;
    }
    // sum D<mu|V_rep|nu> as the SCF's integrals make it.
    double repulsion() {
        zero_records(l2_);
        std::vector<double> r(static_cast<size_t>(l2_)), h(static_cast<size_t>(l2_));
        repint(r.data(), h.data());
        return trace(r);
    }
    // -mu.F of every point with mu the mean of the two dipole sets, F the field of the density
    // (the SCF's field integrals) and, with nuclei, of the nuclei.
    double induced(bool electrons, bool nuclei) {
        std::vector<double> x(static_cast<size_t>(l2_)), y(static_cast<size_t>(l2_)), z(static_cast<size_t>(l2_));
        polint(x.data(), y.data(), z.data(), l2_);
        seqrew(25);
        efnucp(INFOA.nat, &INFOA.zan[1], INFOA.c[1].data());
        double e = 0;
        for (int p = 1; p <= 2; ++p) {
            std::vector<double> w[3] = {std::vector<double>(static_cast<size_t>(l2_)),
                                        std::vector<double>(static_cast<size_t>(l2_)),
                                        std::vector<double>(static_cast<size_t>(l2_))};
            for (auto& c : w) {
                int64_t len = l2_;
                sqread(25, c.data(), len);
            }
            for (int c = 0; c < 3; ++c) {
                const double mu = 0.5 * (EFPPAR.induced_dipole[p][c] + EFPPAR.induced_dipole_conj[p][c]);
                double field = 0;
                if (electrons) field += trace(w[c]);
                if (nuclei) field += EFP_PNUC.f[p][c];
                e -= mu * field;
            }
        }
        seqrew(25);
        return e;
    }
    std::vector<double> d_;
    int64_t l2_ = 0;
};

// The repulsive potential: the QM centres (the points held), each point (the atoms held); the
// multipole and polarisable rows of the point forces are left alone.
TEST_F(PolRepGradient, RepulsivePotentialMatchesDifferencesOfItsIntegrals) {
    set_up();
    for (int k = 1; k <= 4; ++k) FGRAD.ptforc[k] = {0.5, -0.25, 0.125};
    FGRAD.ptforc[5] = FGRAD.ptforc[6] = {0, 0, 0};
    std::vector<double> grad(3 * size_t(INFOA.nat), 0.0);
    repder(d_.data(), true, grad.data());
    const double h = 1e-4;
    double sum[3] = {0, 0, 0};
    for (int a = 1; a <= INFOA.nat; ++a)
        for (int c = 0; c < 3; ++c) {
            const double fd = central([&](double s) { INFOA.c[a][c] += s; }, [&] { return repulsion(); }, h);
            EXPECT_NEAR(grad[3 * (a - 1) + c], fd, tol(fd)) << "atom " << a << " component " << c;
            sum[c] += grad[3 * (a - 1) + c];
        }
    double largest = 0;
    for (int k = 1; k <= 2; ++k)
        for (int c = 0; c < 3; ++c) {
            const double fd = central([&](double s) { REPPAR.rep_xyz[k][c] += s; }, [&] { return repulsion(); }, h);
            EXPECT_NEAR(FGRAD.ptforc[4 + k][c], fd, tol(fd)) << "repulsive point " << k << " component " << c;
            sum[c] += FGRAD.ptforc[4 + k][c];
            largest = std::max(largest, std::fabs(fd));
        }
    EXPECT_GT(largest, 1e-2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c], 0.0, 1e-10);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(FGRAD.ptforc[k][1], -0.25);
    // Held points: the atoms' part alone (the differences leave the centres within rounding).
    std::vector<double> held(3 * size_t(INFOA.nat), 0.0);
    FGRAD.ptforc[5] = FGRAD.ptforc[6] = {0, 0, 0};
    repder(d_.data(), false, held.data());
    for (size_t k = 0; k < grad.size(); ++k) EXPECT_NEAR(held[k], grad[k], 1e-12);
    EXPECT_EQ(FGRAD.ptforc[5][0], 0.0);
}

// The induced dipoles with the density and with the nuclei: the QM centres, the polarisable
// points (rows after the multipole points) and the turning of both dipole sets together; the
// multipole points and their rows are as before the call.
TEST_F(PolRepGradient, InducedDipolesMatchDifferencesOfTheirFieldEnergy) {
    set_up();
    const Efmult keep_mult = EFMULT;
    const int keep_total = FRGINF.total_mult_pts;
    for (const bool electrons : {true, false}) {
        const char* what = electrons ? "density" : "nuclei";
        FGRAD.ptforc = {};
        FGRAD.torqac = {};
        FGRAD.ptforc[1] = {0.5, -0.25, 0.125};
        std::vector<double> grad(3 * size_t(INFOA.nat), 0.0);
        if (electrons)
            efpder(d_.data(), true, grad.data());
        else
            dnucp(INFOA.nat, &INFOA.zan[1], INFOA.c[1].data(), grad.data());
        auto e = [&] { return induced(electrons, !electrons); };
        const double h = 1e-4;
        double sum[3] = {0, 0, 0};
        for (int a = 1; a <= INFOA.nat; ++a)
            for (int c = 0; c < 3; ++c) {
                const double fd = central([&](double s) { INFOA.c[a][c] += s; }, e, h);
                EXPECT_NEAR(grad[3 * (a - 1) + c], fd, tol(fd)) << what << " atom " << a << " component " << c;
                sum[c] += grad[3 * (a - 1) + c];
            }
        for (int p = 1; p <= 2; ++p)
            for (int c = 0; c < 3; ++c) {
                const double fd = central([&](double s) { EFPPAR.pol_xyz[p][c] += s; }, e, h);
                EXPECT_NEAR(FGRAD.ptforc[2 + p][c], fd, tol(fd)) << what << " point " << p << " component " << c;
                sum[c] += FGRAD.ptforc[2 + p][c];
            }
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c], 0.0, 1e-10) << what;
        // Both sets turned about a lab axis, the points held: the orientation part of the torque.
        for (int axis = 0; axis < 3; ++axis) {
            const double fd = central(
                [&](double s) {
                    for (int p = 1; p <= 2; ++p) {
                        turn(EFPPAR.induced_dipole[p].data(), axis, s);
                        turn(EFPPAR.induced_dipole_conj[p].data(), axis, s);
                    }
                },
                e, 1e-4);
            EXPECT_NEAR(FGRAD.torqac[1][axis], fd, tol(fd)) << what << " turning about axis " << axis;
        }
        EXPECT_EQ(FGRAD.ptforc[1][1], -0.25) << what;
        EXPECT_EQ(FGRAD.ptforc[2][0], 0.0) << what;
        EXPECT_EQ(FRGINF.total_mult_pts, keep_total);
        EXPECT_EQ(FRGINF.has_charges, 1);
        for (int g = 1; g <= 2; ++g) {
            EXPECT_EQ(EFMULT.mult_xyz[g], keep_mult.mult_xyz[g]);
            EXPECT_EQ(EFMULT.mult_dipole[g], keep_mult.mult_dipole[g]);
        }
    }
}

// A g shell of the QM basis stops both density routines, each message naming its routine.
TEST_F(PolRepGradient, DensityRoutinesRefuseGShells) {
    set_up();
    testing_shells::spdfg_basis();
    std::vector<double> grad(3 * size_t(INFOA.nat), 0.0);
    d_.assign(size_t(INFOA.num) * (INFOA.num + 1) / 2, 0.1);
    for (const char* routine : {"REPDER", "EFPDER"}) {
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                if (routine[0] == 'R')
                    repder(d_.data(), true, grad.data());
                else
                    efpder(d_.data(), true, grad.data());
            },
            ::testing::ExitedWithCode(911 & 255),
            std::string(routine) + " TAKES SHELLS UP TO F ONLY: SHELL +[0-9]+ OF THE AB INITIO BASIS IS OF TYPE G");
    }
}

}  // namespace
}  // namespace korvid
