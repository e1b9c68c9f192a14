// The Onsager step of one SCF iteration: the energy identity (the driver's energy with the
// perturbed Hamiltonian and the new constant is the bare energy plus the Born term minus G mu^2/2),
// the field and induced dipole, the scale factor of an ion, and the Fock-difference path, which
// hands the Fock matrices only the change of the field.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/energy.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/zrfpar.h"
#include "scf/scf.h"
#include "solvation/solvation.h"

namespace korvid {
namespace {

constexpr int kN = 3;
constexpr int kL2 = kN * (kN + 1) / 2;

struct Fixture {
    std::vector<double> x, y, z, h0;
    Fixture() {
        INFOA.nat = 2;
        INFOA.zan[1] = 8;
        INFOA.zan[2] = 1;
        INFOA.c[1] = {0.1, -0.2, 0.3};
        INFOA.c[2] = {0.4, 1.1, -0.9};
        for (int k = 0; k < kL2; ++k) {
            x.push_back(0.3 * std::sin(1.0 + k));
            y.push_back(0.2 * std::cos(2.0 * k));
            z.push_back(0.1 * k - 0.25);
            h0.push_back(-1.0 + 0.05 * k);
        }
        WFNOPT.scftyp = Word8("RHF");
        OPTSCF.dirscf = 0;
        OPTSCF.fdiff = 1;
        INDDIP = Inddip{};
        ZRFPAR = Zrfpar{};
        ZRFPAR.iscrf = 1;
        ZRFPAR.g = 0.018;
        ZRFPAR.eborn = -0.13;
    }
    std::vector<double> density(double s) const {
        std::vector<double> d(kL2);
        for (int k = 0; k < kL2; ++k) d[k] = 0.4 + s * std::cos(0.7 * k);
        return d;
    }
    // The total dipole that the step sees: -gnucf tr(D M) plus the nuclear dipole.
    void dipole(const std::vector<double>& d, double mu[3]) const {
        const std::vector<double>* m[3] = {&x, &y, &z};
        for (int k = 0; k < 3; ++k) {
            mu[k] = -ZRFPAR.gnucf * tracep(d.data(), m[k]->data(), kN);
            for (int a = 1; a <= INFOA.nat; ++a) mu[k] += INFOA.zan[a] * INFOA.c[a][k];
        }
    }
};

TEST(Rcnfld, EnergyFieldAndInducedDipoleForNeutralAndCharged) {
    for (double gnucf : {1.0, 10.0 / 9.0}) {
        Fixture f;
        ZRFPAR.gnucf = gnucf;
        const std::vector<double> d = f.density(0.2);
        std::vector<double> h = f.h0, scratch(kL2);
        CONV.iter = 1;
        CONV.enucr = 5.0;
        rcnfld(h.data(), nullptr, nullptr, d.data(), scratch.data(), scratch.data(), f.x.data(), f.y.data(), f.z.data(),
               kL2, kN, 1);
        double mu[3];
        f.dipole(d, mu);
        const double mu2 = mu[0] * mu[0] + mu[1] * mu[1] + mu[2] * mu[2];
        const double solvated = tracep(d.data(), h.data(), kN) + CONV.enucr;
        const double bare = tracep(d.data(), f.h0.data(), kN) + 5.0;
        EXPECT_NEAR(solvated - bare, ZRFPAR.eborn - 0.5 * ZRFPAR.g * mu2, 1e-13) << gnucf;
        EXPECT_DOUBLE_EQ(ENRGYS.w[1], CONV.enucr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(ZRFPAR.rfield[k], -ZRFPAR.g * mu[k], 1e-14);
            EXPECT_NEAR(INDDIP.v[k], -ZRFPAR.g * mu[k], 1e-14);
            EXPECT_NEAR(INDDIP.v[3 + k], -ZRFPAR.g * mu[k] * 2.541766, 1e-14);
        }
        // Later iterations keep the bare constant of the first one.
        std::vector<double> h2 = f.h0;
        CONV.iter = 2;
        rcnfld(h2.data(), nullptr, nullptr, d.data(), scratch.data(), scratch.data(), f.x.data(), f.y.data(),
               f.z.data(), kL2, kN, 2);
        EXPECT_NEAR(tracep(d.data(), h2.data(), kN) + CONV.enucr, solvated, 1e-13);
    }
}

TEST(Rcnfld, FockDifferencePathAddsOnlyTheChange) {
    for (const char* scf : {"RHF", "UHF"}) {
        Fixture f;
        WFNOPT.scftyp = Word8(scf);
        OPTSCF.dirscf = 1;
        const std::vector<double> d1 = f.density(0.2), d2 = f.density(-0.1);
        std::vector<double> p(kL2), ps(kL2, 7.0), fa(kL2, 0.0), fb(kL2, 0.0), h = f.h0;
        CONV.iter = 1;
        CONV.enucr = 1.0;
        rcnfld(h.data(), fa.data(), fb.data(), d1.data(), p.data(), ps.data(), f.x.data(), f.y.data(), f.z.data(), kL2,
               kN, 1);
        const std::vector<double> p1 = p;
        for (int k = 0; k < kL2; ++k) {
            EXPECT_NEAR(h[k] - f.h0[k], p1[k], 1e-15);
            EXPECT_NEAR(fa[k], p1[k], 1e-15);  // the stale PS of an earlier SCF is cleared
            EXPECT_EQ(fb[k], std::string(scf) == "RHF" ? 0.0 : p1[k]);
            EXPECT_EQ(ps[k], p1[k]);
        }
        std::fill(fa.begin(), fa.end(), 0.0);
        std::fill(fb.begin(), fb.end(), 0.0);
        h = f.h0;
        CONV.iter = 2;
        rcnfld(h.data(), fa.data(), fb.data(), d2.data(), p.data(), ps.data(), f.x.data(), f.y.data(), f.z.data(), kL2,
               kN, 2);
        double mu[3];
        f.dipole(d2, mu);
        for (int k = 0; k < kL2; ++k) {
            const double want = ZRFPAR.g * (mu[0] * f.x[k] + mu[1] * f.y[k] + mu[2] * f.z[k]);
            EXPECT_NEAR(p[k], want, 1e-15);
            EXPECT_NEAR(fa[k], p[k] - p1[k], 1e-15);
            EXPECT_NEAR(h[k] - f.h0[k], p[k], 1e-15);
        }
    }
}

}  // namespace
}  // namespace korvid
