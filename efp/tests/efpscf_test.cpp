// One SCF iteration's polarisation step for a given density: the dipoles it leaves are
// self-consistent in the field of the nuclei, the electrons (through the field integrals), the
// other fragments' multipoles and the other points' dipoles; the operator and the energy term add
// up to -1/2 sum mu.F; the operator is the derivative of that energy by the density, with and
// without mutual induction; a difference build receives the change of the operator; a nucleus on
// a point stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/matrix.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/records/zrfpar.h"
#include "efp/efp.h"
#include "efp/efpfmo.h"
#include "core/records/efpfmo.h"
#include "core/records/fmoinf.h"
#include "integrals/relativistic.h"
#include "scf/off_forms.h"
#include "efp/tests/efp_fixture.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

struct Site {
    int frag;
    double x[3];
};

// Row a, column b of a stored tensor (XX YY ZZ XY XZ YZ YX ZX ZY).
double at(const double* t, int a, int b) {
    static const int idx[3][3] = {{0, 3, 4}, {6, 1, 5}, {7, 8, 2}};
    return t[idx[a][b]];
}

class EfpPolStep : public efp_test::EfpFixture {
  protected:
    // A water-like molecule (s, L, d shells), and fragments with charges and dipoles at their
    // multipole sites and anisotropic, non-symmetric tensors at their polarisable points.
    void SetUp() override {
        EfpFixture::SetUp();
        using testing_shells::build;
        num_ = build({{8, 0.0, 0.0, -0.13}, {1, 0.0, -1.49, 1.03}, {1, 0.0, 1.49, 1.03}},
                     {{1, 1, {5.8, 1.2}, {0.4, 0.7}, {}},
                      {1, 0, {1.0, 0.27}, {-0.2, 1.0}, {0.4, 0.8}},
                      {1, 3, {0.8}, {1.0}, {}},
                      {2, 1, {2.8, 0.16}, {0.5, 0.6}, {}},
                      {3, 1, {2.8, 0.16}, {0.5, 0.6}, {}}});
        l2_ = int64_t(num_) * (num_ + 1) / 2;
        // A symmetric density of the size of the molecule's.
        d_.assign(l2_, 0.0);
        for (int i = 1; i <= num_; ++i)
            for (int j = 1; j <= i; ++j) d_[size_t(i) * (i - 1) / 2 + j - 1] = (i == j ? 0.9 : 0.25 * std::cos(1.3 * i + 0.7 * j));
        seqopn(25, "EFPIND", "UNKNOWN", false, "UNFORMATTED");
    }

    void fragments(const std::vector<Site>& mult, const std::vector<Site>& pol, int nfrag) {
        FRGINF = Frginf{};
        FRGINF.nfrag = nfrag;
        FRGINF.has_charges = FRGINF.has_dipoles = 1;
        FRGINF.has_polarizability = 1;
        EFPAR.first = 1, EFPAR.last = nfrag;
        EFPPBC = Efppbc{};
        PLSCR = Plscr{};
        POLTMP.fragtyp_mp2 = 0;
        for (int i = 1; i <= nfrag; ++i) FGRAD.efcent[i] = {0, 0, 0};
        FRGINF.total_mult_pts = int(mult.size());
        for (size_t k = 0; k < mult.size(); ++k) {
            const int g = int(k) + 1;
            FRGINF.n_mult_pts[mult[k].frag] += 1;
            EFMULT.mult_xyz[g] = {mult[k].x[0], mult[k].x[1], mult[k].x[2]};
            EFMULT.mult_charge[g] = {-0.6 + 0.2 * g, 0.1 * (g % 2)};
            EFMULT.mult_dipole[g] = {0.1 * g, -0.05, 0.07 * (3 - g)};
            DOMULT.mult_has_charge[g] = DOMULT.mult_has_dipole[g] = 1;
            DOMULT.mult_has_quad[g] = DOMULT.mult_has_oct[g] = 0;
        }
        FRGINF.total_pol_pts = int(pol.size());
        for (size_t k = 0; k < pol.size(); ++k) {
            const int g = int(k) + 1;
            FRGINF.n_pol_pts[pol[k].frag] += 1;
            EFPPAR.pol_xyz[g] = {pol[k].x[0], pol[k].x[1], pol[k].x[2]};
            const double s = 1.0 + 0.3 * g;
            EFPPAR.pol_tensor[g] = {3.0 * s, 2.2 * s, 2.6 * s, 0.3, -0.2, 0.15, 0.1, -0.35, 0.25};
            EFPPAR.induced_dipole[g] = {0, 0, 0};
            EFPPAR.induced_dipole_conj[g] = {0, 0, 0};
        }
    }

    // One step from the density d with the bare Hamiltonian zero: h returns the operator.
    double step(const std::vector<double>& d, std::vector<double>& h, bool first, double* fa = nullptr) {
        h.assign(l2_, 0.0);
        vnew_.assign(l2_, 0.0);
        if (first) vold_.assign(l2_, 0.0);
        EfpPolCall c;
        c.h = h.data();
        c.fa = fa;
        c.d = d.data();
        c.vnew = vnew_.data();
        c.vold = vold_.data();
        c.l2 = l2_;
        c.n = num_;
        c.first = first;
        return efpcmp(c);
    }

    // The three field-integral matrices of point i (1-based), from EFPIND.
    std::vector<std::vector<double>> field_integrals(int i) {
        seqrew(25);
        std::vector<std::vector<double>> w(3, std::vector<double>(l2_));
        for (int k = 1; k <= i; ++k)
            for (int c = 0; c < 3; ++c) {
                int64_t len = l2_;
                sqread(25, w[c].data(), len);
            }
        seqrew(25);
        return w;
    }

    int num_ = 0;
    int64_t l2_ = 0;
    std::vector<double> d_, vnew_, vold_;
};

// The field of the nuclei, of the multipole sites of the other fragments (charge and dipole),
// and the undamped dipole field of the other fragments' dipoles m, at point i.
void static_and_induced(int i, const std::vector<Site>& mult, const std::vector<Site>& pol,
                        const Pts<3, MXFGPT>& m, double* f) {
    const double* r = EFPPAR.pol_xyz[i].data();
    for (int a = 0; a < 3; ++a) f[a] = 0;
    for (int n = 1; n <= INFOA.nat; ++n) {
        double d[3], d2 = 0;
        for (int a = 0; a < 3; ++a) d[a] = r[a] - INFOA.c[n][a], d2 += d[a] * d[a];
        for (int a = 0; a < 3; ++a) f[a] += INFOA.zan[n] * d[a] / (d2 * std::sqrt(d2));
    }
    auto dip_field = [&](const double* d, const double* mu) {
        double d2 = 0, dm = 0;
        for (int a = 0; a < 3; ++a) d2 += d[a] * d[a], dm += d[a] * mu[a];
        const double rr = std::sqrt(d2);
        for (int a = 0; a < 3; ++a) f[a] += 3 * d[a] * dm / (d2 * d2 * rr) - mu[a] / (d2 * rr);
    };
    for (size_t k = 0; k < mult.size(); ++k) {
        if (mult[k].frag == pol[size_t(i - 1)].frag) continue;
        const int g = int(k) + 1;
        double d[3], d2 = 0;
        for (int a = 0; a < 3; ++a) d[a] = r[a] - mult[k].x[a], d2 += d[a] * d[a];
        const double q = EFMULT.mult_charge[g][0] + EFMULT.mult_charge[g][1];
        for (int a = 0; a < 3; ++a) f[a] += q * d[a] / (d2 * std::sqrt(d2));
        dip_field(d, EFMULT.mult_dipole[g].data());
    }
    for (size_t j = 0; j < pol.size(); ++j) {
        if (pol[j].frag == pol[size_t(i - 1)].frag) continue;
        double d[3];
        for (int a = 0; a < 3; ++a) d[a] = r[a] - pol[j].x[a];
        dip_field(d, m[j + 1].data());
    }
}

TEST_F(EfpPolStep, DipolesAreSelfConsistentAndTheEnergyIsMinusHalfMuDotF) {
    const std::vector<Site> mult = {{1, {4.0, 1.0, 0.5}}, {1, {4.8, 1.6, 0.2}}, {2, {-3.5, 2.0, 3.0}},
                                    {2, {-4.2, 2.4, 3.3}}};
    const std::vector<Site> pol = {{1, {4.2, 1.2, 0.4}}, {1, {4.6, 0.6, 0.9}}, {2, {-3.7, 2.2, 3.1}},
                                   {2, {-3.2, 1.5, 3.6}}};
    fragments(mult, pol, 2);
    std::vector<double> bx(l2_), by(l2_), bz(l2_);
    polint(bx.data(), by.data(), bz.data(), l2_);
    std::vector<double> h;
    const double inc = step(d_, h, true);
    double emu = 0;  // -1/2 sum mu.F of the static field
    for (int i = 1; i <= 4; ++i) {
        const auto w = field_integrals(i);
        double eel[3];
        for (int c = 0; c < 3; ++c) eel[c] = tracep(d_.data(), w[c].data(), num_);
        double f[3], ft[3];
        static_and_induced(i, mult, pol, EFPPAR.induced_dipole, f);
        static_and_induced(i, mult, pol, EFPPAR.induced_dipole_conj, ft);
        const double* t = EFPPAR.pol_tensor[i].data();
        for (int a = 0; a < 3; ++a) {
            double mu = 0, mut = 0;
            for (int b = 0; b < 3; ++b) {
                mu += at(t, a, b) * (f[b] + eel[b]);
                mut += at(t, b, a) * (ft[b] + eel[b]);
            }
            EXPECT_NEAR(EFPPAR.induced_dipole[i][a], mu, 1e-8) << "point " << i << " component " << a;
            EXPECT_NEAR(EFPPAR.induced_dipole_conj[i][a], mut, 1e-8) << "point " << i << " component " << a;
        }
        // The static part of the field: nuclei, electrons, multipoles.
        double fs[3];
        Pts<3, MXFGPT> none{};
        static_and_induced(i, mult, pol, none, fs);
        for (int a = 0; a < 3; ++a) emu -= 0.5 * EFPPAR.induced_dipole[i][a] * (fs[a] + eel[a]);
    }
    EXPECT_GT(std::fabs(emu), 1e-3);
    EXPECT_NEAR(tracep(d_.data(), h.data(), num_) + inc, emu, 1e-12);
    // The total induced dipole of the step.
    for (int a = 0; a < 3; ++a) {
        double s = 0;
        for (int i = 1; i <= 4; ++i) s += EFPPAR.induced_dipole[i][a];
        EXPECT_NEAR(INDDIP.v[a], s, 1e-15);
        EXPECT_NEAR(INDDIP.v[3 + a], s * 2.541766, 1e-14);
    }
}

// The energy is -1/2 mu.F_static with mu = alpha.(F_static + T.mu) and F_static linear in the
// density, so it is quadratic in the density and the operator must be its derivative,
// -(mu + mu~)/2 . W: with one fragment (no mutual induction) and with two fragments whose points
// polarise each other, where a term from the induced field would leave the SCF off its stationary
// point. Central differences in a few elements of the density (the packed trace weighs an
// off-diagonal element twice); the step is large since the energy is quadratic.
TEST_F(EfpPolStep, OperatorIsTheDerivativeOfItsEnergy) {
    struct Case {
        const char* name;
        std::vector<Site> mult, pol;
        int nfrag;
    };
    const std::vector<Case> cases = {
        {"one fragment", {{1, {3.0, 2.5, -1.0}}}, {{1, {3.3, 2.2, -0.6}}, {1, {2.6, 3.0, -1.4}}}, 1},
        {"two fragments, mutual induction",
         {{1, {3.0, 2.5, -1.0}}, {2, {-2.0, -2.5, 2.0}}},
         {{1, {3.3, 2.2, -0.6}}, {1, {2.6, 3.0, -1.4}}, {2, {-2.3, -2.2, 2.4}}, {2, {-1.6, -3.0, 1.5}}},
         2},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        fragments(cs.mult, cs.pol, cs.nfrag);
        std::vector<double> bx(l2_), by(l2_), bz(l2_);
        polint(bx.data(), by.data(), bz.data(), l2_);
        auto energy = [&](const std::vector<double>& d, std::vector<double>& h) {
            const double inc = step(d, h, true);
            return tracep(d.data(), h.data(), num_) + inc;
        };
        std::vector<double> h0;
        energy(d_, h0);
        const double eps = 1e-2;
        for (int64_t k : {int64_t(0), int64_t(2), int64_t(7), l2_ - 1, l2_ / 2}) {
            std::vector<double> dp = d_, dm = d_, h;
            dp[size_t(k)] += eps;
            dm[size_t(k)] -= eps;
            const double de = (energy(dp, h) - energy(dm, h)) / (2 * eps);
            int64_t row = 1;
            while (row * (row + 1) / 2 <= k) ++row;
            const bool diagonal = k == row * (row + 1) / 2 - 1;
            EXPECT_NEAR(de, (diagonal ? 1.0 : 2.0) * h0[size_t(k)], 1e-9) << "element " << k;
        }
    }
}

// With FDIFF the Fock matrix receives the change of the operator since the last iteration, and
// vold keeps the new operator.
TEST_F(EfpPolStep, DifferenceBuildTakesTheChangeOfTheOperator) {
    const std::vector<Site> mult = {{1, {4.0, 1.0, 0.5}}, {2, {-3.5, 2.0, 3.0}}};
    const std::vector<Site> pol = {{1, {4.2, 1.2, 0.4}}, {2, {-3.7, 2.2, 3.1}}};
    fragments(mult, pol, 2);
    std::vector<double> bx(l2_), by(l2_), bz(l2_);
    polint(bx.data(), by.data(), bz.data(), l2_);
    std::vector<double> fa(l2_, 0.0), h1, h2;
    step(d_, h1, true, fa.data());
    for (int64_t k = 0; k < l2_; ++k) ASSERT_EQ(fa[size_t(k)], h1[size_t(k)]);
    std::vector<double> d2 = d_;
    for (double& v : d2) v *= 0.8;
    std::fill(fa.begin(), fa.end(), 0.0);
    step(d2, h2, false, fa.data());
    double change = 0;
    for (int64_t k = 0; k < l2_; ++k) {
        EXPECT_NEAR(fa[size_t(k)], h2[size_t(k)] - h1[size_t(k)], 1e-15);
        EXPECT_EQ(vold_[size_t(k)], h2[size_t(k)]);
        change = std::max(change, std::fabs(h2[size_t(k)] - h1[size_t(k)]));
    }
    EXPECT_GT(change, 1e-6);
}

// The field integrals kept in memory drop the rows of basis-function pairs that vanish at every
// point (a third atom 60 bohr off shares no primitive pair above the cut-off with the others):
// the step from memory gives what the step from EFPIND gives, zero rows included, and the kept
// integrals come back whole.
TEST_F(EfpPolStep, KeptFieldIntegralsWithoutTheirZeroRowsGiveTheFileStep) {
    using testing_shells::build;
    num_ = build({{8, 0.0, 0.0, -0.13}, {1, 0.0, -1.49, 1.03}, {1, 60.0, 0.0, 0.0}},
                 {{1, 1, {5.8, 1.2}, {0.4, 0.7}, {}},
                  {1, 0, {1.0, 0.27}, {-0.2, 1.0}, {0.4, 0.8}},
                  {1, 3, {0.8}, {1.0}, {}},
                  {2, 1, {2.8, 0.16}, {0.5, 0.6}, {}},
                  {3, 1, {2.8, 0.16}, {0.5, 0.6}, {}}});
    l2_ = int64_t(num_) * (num_ + 1) / 2;
    d_.assign(l2_, 0.0);
    for (int i = 1; i <= num_; ++i)
        for (int j = 1; j <= i; ++j) d_[size_t(i) * (i - 1) / 2 + j - 1] = (i == j ? 0.9 : 0.25 * std::cos(1.3 * i + 0.7 * j));
    const std::vector<Site> mult = {{1, {4.0, 1.0, 0.5}}, {2, {56.0, 2.0, 3.0}}};
    const std::vector<Site> pol = {{1, {4.2, 1.2, 0.4}}, {1, {4.6, 0.6, 0.9}}, {2, {56.3, 2.2, 3.1}}};
    fragments(mult, pol, 2);
    std::vector<double> bx(l2_), by(l2_), bz(l2_);
    polint(bx.data(), by.data(), bz.data(), l2_);
    std::vector<double> kept;
    ASSERT_TRUE(efp_field_cache_get(kept, l2_));
    ASSERT_EQ(kept.size(), size_t(3 * 3 * l2_));
    size_t zero_rows = 0;
    for (int64_t k = 0; k < l2_; ++k) {
        bool zero = true;
        for (int j = 0; j < 9; ++j) zero = zero && kept[size_t(j * l2_ + k)] == 0.0;
        zero_rows += zero ? 1 : 0;
    }
    ASSERT_GT(zero_rows, 0u);
    for (int i = 1; i <= 3; ++i) {
        const auto w = field_integrals(i);
        for (int c = 0; c < 3; ++c)
            for (int64_t k = 0; k < l2_; ++k)
                ASSERT_EQ(kept[size_t((3 * (i - 1) + c) * l2_ + k)], w[c][size_t(k)]) << i << " " << c << " " << k;
    }
    std::vector<double> from_memory, from_file;
    const double e_memory = step(d_, from_memory, true);
    const auto mu_memory = EFPPAR.induced_dipole;
    for (int i = 1; i <= 3; ++i) EFPPAR.induced_dipole[i] = EFPPAR.induced_dipole_conj[i] = {0, 0, 0};
    // Kept for another basis size: the step reads the file.
    efp_field_cache_put(std::vector<double>(size_t(3 * l2_), 1.0), l2_ - 1);
    const double e_file = step(d_, from_file, true);
    EXPECT_NEAR(e_memory, e_file, 1e-14);
    EXPECT_GT(std::fabs(e_file), 1e-4);
    for (int i = 1; i <= 3; ++i)
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(mu_memory[i][a], EFPPAR.induced_dipole[i][a], 1e-14);
    for (int64_t k = 0; k < l2_; ++k) EXPECT_NEAR(from_memory[size_t(k)], from_file[size_t(k)], 1e-14) << k;
}

// A point near the molecule with a dipole above 0.3 a.u.: kept in the total dipole and counted
// for the summary's warning.
TEST_F(EfpPolStep, LargeDipoleIsKeptAndCounted) {
    const std::vector<Site> mult = {{1, {0.0, 2.6, 2.0}}};
    const std::vector<Site> pol = {{1, {0.0, 2.4, 1.8}}, {1, {0.0, 6.0, 4.0}}};
    fragments(mult, pol, 1);
    EFPPAR.pol_tensor[1] = {40, 40, 40, 0, 0, 0, 0, 0, 0};
    std::vector<double> bx(l2_), by(l2_), bz(l2_);
    polint(bx.data(), by.data(), bz.data(), l2_);
    std::vector<double> h;
    step(d_, h, true);
    const auto& mu = EFPPAR.induced_dipole;
    ASSERT_GT(std::sqrt(mu[1][0] * mu[1][0] + mu[1][1] * mu[1][1] + mu[1][2] * mu[1][2]), 0.3);
    ASSERT_LT(std::sqrt(mu[2][0] * mu[2][0] + mu[2][1] * mu[2][1] + mu[2][2] * mu[2][2]), 0.3);
    EXPECT_EQ(EFP_POL.large, 1);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(INDDIP.v[a], mu[1][a] + mu[2][a], 1e-15);
    EXPECT_NE(printed().find("POINT     1 HAS A LARGE INDUCED DIPOLE TOTAL:"), std::string::npos);
}

// With a covalent boundary the buffer atoms (the last two here) leave the nuclei's field at the
// points, except the bonded one, which enters with its charge in place of its nuclear charge.
TEST_F(EfpPolStep, BufferAtomsEnterTheNuclearFieldThroughTheirCharges) {
    const std::vector<Site> mult = {{1, {3.0, 0.0, 0.0}}};
    const std::vector<Site> pol = {{1, {2.5, 0.7, -1.1}}, {1, {-2.0, 1.4, 3.0}}};
    fragments(mult, pol, 1);
    const int nat = INFOA.nat;
    std::vector<double> c(3 * size_t(nat));
    for (int a = 0; a < nat; ++a)
        for (int k = 0; k < 3; ++k) c[3 * size_t(a) + k] = INFOA.c[size_t(a) + 1][size_t(k)];
    const double plain = efnucp(nat, &INFOA.zan[1], c.data());
    const auto plain_field = EFP_PNUC.f;
    EFPBUF.nbuffmo = 2;
    EFPBUF.n_buffer_atoms = 2;
    EFPBUF.n_bonded_buffer = 1;
    EFPBUF.bonded_buffer_atom[0] = 3;
    EFPBUF.buffer_charge[0] = 0.4;
    const double buffered = efnucp(nat, &INFOA.zan[1], c.data());
    const auto buffered_field = EFP_PNUC.f;
    EFPBUF = Efpbuf{};
    // The same nuclei given plainly: atom 1 as it is, atom 2 without charge, atom 3 with 0.4.
    const std::vector<double> z = {INFOA.zan[1], 0.0, 0.4};
    const double reference = efnucp(nat, z.data(), c.data());
    EXPECT_NEAR(buffered, reference, 1e-14);
    for (int p = 1; p <= 2; ++p)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(buffered_field[p][k], EFP_PNUC.f[p][k], 1e-14);
            EXPECT_GT(std::fabs(buffered_field[p][k] - plain_field[p][k]), 1e-3);
        }
    EXPECT_GT(std::fabs(buffered - plain), 1e-4);
}

TEST_F(EfpPolStep, NucleusOnAPolarisablePointStops) {
    const std::vector<Site> mult = {{1, {3.0, 0.0, 0.0}}};
    const std::vector<Site> pol = {{1, {0.0, 1.49 + 0.02, 1.03}}};
    fragments(mult, pol, 1);
    EXPECT_EXIT(efnucp(INFOA.nat, &INFOA.zan[1], INFOA.c[1].data()), ::testing::ExitedWithCode(911 & 255), "");
    // Just outside sqrt(0.001) bohr the field is taken.
    EFPPAR.pol_xyz[1] = {0.0, 1.49 + 0.032, 1.03};
    efnucp(INFOA.nat, &INFOA.zan[1], INFOA.c[1].data());
    EXPECT_GT(EFP_PNUC.f[1][1], 900.0);
}


// In an FMO run a monomer's SCF repeats on the same atoms in every charge cycle, and the fragment
// operator and field integrals are replayed: the records and the field integrals must be those a
// fresh build gives, on top of the Hamiltonian the record holds at the time, and a moved atom or
// fragment point must be built afresh.
class EfpOperatorReplay : public EfpPolStep {
  protected:
    struct Built {
        std::vector<double> h, v89, field;
        bool has_field = false;
    };
    Built build(const std::vector<double>& h0, int fmo) {
        EFPFMO.fmoefp_on = fmo;
        dawrit(IOFILE.idaf, IOFILE.dir(), h0.data(), l2_, 11, 0);
        // What the previous molecule left behind in memory must not be taken.
        efp_field_cache_put(std::vector<double>(size_t(3 * l2_), 7.0), l2_ - 1);
        ONEEI_STEPS.efp();
        Built b;
        b.h.resize(l2_), b.v89.resize(l2_);
        daread(IOFILE.idaf, IOFILE.dir(), b.h.data(), l2_, 11, 0);
        daread(IOFILE.idaf, IOFILE.dir(), b.v89.data(), l2_, 89, 0);
        b.has_field = efp_field_cache_get(b.field, l2_);
        EFPFMO.fmoefp_on = 0;
        return b;
    }
    void expect_same(const Built& a, const Built& b, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(a.has_field && b.has_field);
        for (int64_t k = 0; k < l2_; ++k) {
            ASSERT_EQ(a.h[k], b.h[k]) << k;
            ASSERT_EQ(a.v89[k], b.v89[k]) << k;
        }
        ASSERT_EQ(a.field, b.field);
    }
    void SetUp() override {
        EfpPolStep::SetUp();
        efp_install_hooks();
        const std::vector<Site> mult = {{1, {4.0, 1.0, 0.5}}, {2, {-3.5, 2.0, 3.0}}};
        const std::vector<Site> pol = {{1, {4.2, 1.2, 0.4}}, {2, {-3.7, 2.2, 3.1}}, {2, {-3.2, 1.5, 3.6}}};
        fragments(mult, pol, 2);
        SCFLINKS.nfrag = 2;
        FMORUN.istepf = 2;  // the monomer step
        efp_operator_cache_clear();
        h0_.resize(l2_), h1_.resize(l2_);
        for (int64_t k = 0; k < l2_; ++k) h0_[k] = -1.0 + 0.01 * double(k), h1_[k] = 0.3 - 0.02 * double(k);
    }
    void TearDown() override {
        efp_operator_cache_clear();
        SCFLINKS.nfrag = 0;
        FMORUN.istepf = 0;
        EfpPolStep::TearDown();
    }
    std::vector<double> h0_, h1_;
};

TEST_F(EfpOperatorReplay, ReplayEqualsAFreshBuildAndMovesAreNotReplayed) {
    const Built first = build(h0_, 1);
    // The fragment terms were added: the record is not the bare Hamiltonian.
    double moved = 0;
    for (int64_t k = 0; k < l2_; ++k) moved = std::max(moved, std::fabs(first.h[k] - h0_[k]));
    EXPECT_GT(moved, 1e-3);
    // The next cycle, on another Hamiltonian in record 11: replayed, as built without the cache.
    expect_same(build(h1_, 1), build(h1_, 0), "replay");
    // An atom moved by 0.01 bohr, then a multipole site and a polarisable point of a fragment.
    INFOA.c[2][1] += 0.01;
    expect_same(build(h1_, 1), build(h1_, 0), "atom moved");
    EFMULT.mult_xyz[2][0] += 0.05;
    expect_same(build(h1_, 1), build(h1_, 0), "multipole site moved");
    EFPPAR.pol_xyz[3][2] -= 0.05;
    expect_same(build(h1_, 1), build(h1_, 0), "polarisable point moved");
    // Back to the first geometry: the first entry again.
    INFOA.c[2][1] -= 0.01;
    EFMULT.mult_xyz[2][0] -= 0.05;
    EFPPAR.pol_xyz[3][2] += 0.05;
    const Built again = build(h0_, 1);
    expect_same(first, again, "first molecule again");
}

}  // namespace
}  // namespace korvid
