// The second-model fragment integrals and energies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "efp/efp2.h"

namespace korvid {
namespace {

// An L primitive gives its s coefficient to the s slot and its p coefficient to the p slots; every
// slot of a range holds one value and each call overwrites the whole table.
TEST(EfpSetcon, FillsEachRangeWithItsCoefficient) {
    const double cs[3] = {0, 0.7, -0.2}, cp[3] = {0, 0.3, 0.5}, cd[3] = {0, 1.1, 1.2}, cf[3] = {0, 2.1, 2.2},
                 cg[3] = {0, 3.1, 3.2};
    double t[35];
    std::fill(t, t + 35, 99.0);
    setcon(t, 1, cs, cp, cd, cf, cg);
    EXPECT_EQ(t[0], 0.7);
    for (int c = 1; c < 4; ++c) EXPECT_EQ(t[c], 0.3);
    for (int c = 4; c < 10; ++c) EXPECT_EQ(t[c], 1.1);
    for (int c = 10; c < 20; ++c) EXPECT_EQ(t[c], 2.1);
    for (int c = 20; c < 35; ++c) EXPECT_EQ(t[c], 3.1);
    setcon(t, 2, cs, cp, cd, cf, cg);
    EXPECT_EQ(t[0], -0.2);
    EXPECT_EQ(t[3], 0.5);
    EXPECT_EQ(t[34], 3.2);
}

// A small basis held in arrays indexed from 1, as the shell tables are.
struct Basis {
    std::vector<double> ex{0}, cs{0}, cp{0}, cd{0}, cf{0}, cg{0};
    std::vector<int32_t> kstart{0}, katom{0}, ktype{0}, kng{0}, kloc{0}, kmin{0}, kmax{0};
    std::vector<double> xyz;
    int nbf = 0;
    void centre(double x, double y, double z) { xyz.insert(xyz.end(), {x, y, z}); }
    // One shell of kind 'S', 'P', 'L', 'D' on centre `atom` (from 1) with primitives (exponent, c, cp).
    void shell(char kind, int atom, std::vector<std::array<double, 3>> prims) {
        const int type = kind == 'S' ? 1 : kind == 'D' ? 3 : 2;
        const int first = kind == 'S' || kind == 'L' ? 1 : kind == 'P' ? 2 : 5;
        const int last = kind == 'S' ? 1 : kind == 'D' ? 10 : 4;
        kstart.push_back(int32_t(ex.size()));
        katom.push_back(atom);
        ktype.push_back(type);
        kng.push_back(int32_t(prims.size()));
        kloc.push_back(nbf + 1);
        kmin.push_back(first);
        kmax.push_back(last);
        nbf += last - first + 1;
        for (const auto& p : prims) {
            ex.push_back(p[0]);
            cs.push_back(kind == 'S' || kind == 'L' ? p[1] : 0.0);
            cp.push_back(kind == 'P' ? p[1] : kind == 'L' ? p[2] : 0.0);
            cd.push_back(kind == 'D' ? p[1] : 0.0);
            cf.push_back(0.0);
            cg.push_back(0.0);
        }
    }
    EfpShells shells() const {
        EfpShells s;
        s.nshell = int32_t(kstart.size()) - 1;
        s.ex = ex.data(), s.cs = cs.data(), s.cp = cp.data(), s.cd = cd.data(), s.cf = cf.data(), s.cg = cg.data();
        s.kstart = kstart.data(), s.katom = katom.data(), s.ktype = ktype.data(), s.kng = kng.data();
        s.kloc = kloc.data(), s.kmin = kmin.data(), s.kmax = kmax.data();
        s.xyz = xyz.data();
        return s;
    }
};

// Normalised primitive coefficients of an s and a p Gaussian.
double ns(double a) { return std::pow(2 * a / M_PI, 0.75); }
double np(double a) { return std::pow(2 * a / M_PI, 0.75) * 2 * std::sqrt(a); }

class EfpIntegrals : public ::testing::Test {
  protected:
    void SetUp() override {
        OUTPUT.itol = 20;
        OUTPUT.normf = OUTPUT.normp = 0;
        FRGINF = Frginf{};
        EFMULT = Efmult{};
    }
    // One point charge q at r, on fragment 1 (a second fragment has none).
    void one_charge(double q, const std::array<double, 3>& r) {
        FRGINF.nfrag = 2;
        FRGINF.n_mult_pts[1] = 1;
        FRGINF.total_mult_pts = 1;
        FRGINF.first_mult_pt[1] = 1;
        FRGINF.first_mult_pt[2] = 2;
        EFMULT.mult_xyz[1] = r;
        EFMULT.mult_charge[1] = {q, 0.0};
    }
};

// One s primitive pair, normalised and on one point: the potential of a charge q at distance R is
// -q erf(sqrt(2 a) R) / R (a the shared exponent: the product density has exponent 2a).
TEST_F(EfpIntegrals, ChargePotentialOfAnSPairIsTheErrorFunction) {
    for (double R : {0.0, 0.7, 2.5}) {
        Basis b;
        b.centre(0.1, -0.2, 0.3);
        const double a = 0.9;
        b.shell('S', 1, {{a, ns(a), 0}});
        one_charge(-0.7, {0.1 + R, -0.2, 0.3});
        double v = 0;
        int32_t flags[1];
        efcef(&v, 0, 1, 1, b.shells(), b.shells(), flags);
        const double want = R == 0 ? 0.7 * 2 * std::sqrt(2 * a / M_PI) : 0.7 * std::erf(std::sqrt(2 * a) * R) / R;
        EXPECT_NEAR(v, want, 1e-12) << R;
    }
}

}  // namespace
}  // namespace korvid
