// The long-range correction against libxc's short-range exchange at mu = 0.33: with an exact error
// function the attenuated Slater piece equals lda_x_erf and the attenuated Becke-88 piece equals
// gga_x_ityh (energies and first derivatives, closed and open shells).
#include <gtest/gtest.h>
#include <xc.h>

#include <cmath>
#include <random>
#include <string>

#include "core/records/nlrc.h"
#include "dft/dft.h"

using namespace korvid;

namespace {

double exact_erf(double x) { return std::erf(x); }

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void near(double got, double want, double rel, const std::string& what) {
    EXPECT_LE(std::abs(got - want), rel * std::abs(want) + 1e-15) << what << " got " << got << " want " << want;
}

struct Case {
    const char* name;
    int id;
    bool gga;
};

class LongRangeVsLibxc : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        DFTEXC = Dftexc{};
        NLRC = Nlrc{};
    }
    void TearDown() override { NLRC = Nlrc{}; }
};

TEST_P(LongRangeVsLibxc, EnergiesAndPotentials) {
    const Case c = GetParam();
    const double mu = 0.33;
    std::mt19937_64 gen(33);
    std::uniform_real_distribution<double> lr(-3.0, 1.5), gr(-1.0, 1.0);
    for (bool closed : {true, false}) {
        xc_func_type f;
        ASSERT_EQ(xc_func_init(&f, c.id, closed ? XC_UNPOLARIZED : XC_POLARIZED), 0);
        xc_func_set_ext_params_name(&f, "_omega", mu);
        xc_func_set_dens_threshold(&f, 1e-30);
        for (int k = 0; k < 40; ++k) {
            XcPoint p;
            p.wt = 1;
            p.ra = std::pow(10.0, lr(gen));
            p.rb = closed ? p.ra : std::pow(10.0, lr(gen));
            for (int i = 0; i < 3; ++i) {
                p.ga[i] = c.gga ? gr(gen) * p.ra : 0.0;
                p.gb[i] = closed ? p.ga[i] : (c.gga ? gr(gen) * p.rb : 0.0);
            }
            if (k % 10 == 7) p.ga[0] = p.ga[1] = p.ga[2] = 0, p.gb[0] = p.gb[1] = p.gb[2] = 0;
            p.saa = dot(p.ga, p.ga);
            p.sbb = dot(p.gb, p.gb);
            p.sab = dot(p.ga, p.gb);
            const int rks = closed ? 1 : 0, uks = closed ? 0 : 1;
            // the unattenuated factors K, dK/dx from the plain piece, then the attenuation
            XcScratch s{};
            XcPoint plain = p;
            if (c.gga)
                b88xf(rks, uks, plain, s);
            else
                lsdslt(rks, uks, plain, s);
            NLRC.lc = 1;
            NLRC.emu = mu;
            lrcfun(rks, uks, p, s, 1.0, 1.0, c.gga, exact_erf);
            NLRC.lc = 0;
            const double e = p.ex1 + p.ex2;
            const std::string at = std::string(c.name) + (closed ? " closed" : " open") + " ra=" +
                                   std::to_string(p.ra) + " rb=" + std::to_string(p.rb);
            if (closed) {
                double rho = 2 * p.ra, sig = 4 * p.saa, zk = 0, vr = 0, vs = 0;
                if (c.gga)
                    xc_gga_exc_vxc(&f, 1, &rho, &sig, &zk, &vr, &vs);
                else
                    xc_lda_exc_vxc(&f, 1, &rho, &zk, &vr);
                near(e, zk * rho, 1e-11, at + " energy");
                near(p.vra, vr, 1e-11, at + " vrho");
                if (c.gga)
                    for (int i = 0; i < 3; ++i) near(p.vga[i], 4 * vs * p.ga[i], 1e-11, at + " vgrad");
            } else {
                double rho[2] = {p.ra, p.rb}, sig[3] = {p.saa, p.sab, p.sbb}, zk = 0, vr[2] = {}, vs[3] = {};
                if (c.gga)
                    xc_gga_exc_vxc(&f, 1, rho, sig, &zk, vr, vs);
                else
                    xc_lda_exc_vxc(&f, 1, rho, &zk, vr);
                near(e, zk * (rho[0] + rho[1]), 1e-11, at + " energy");
                near(p.vra, vr[0], 1e-11, at + " vrho_a");
                near(p.vrb, vr[1], 1e-11, at + " vrho_b");
                if (c.gga)
                    for (int i = 0; i < 3; ++i) {
                        near(p.vga[i], 2 * vs[0] * p.ga[i], 1e-11, at + " vgrad_a");
                        near(p.vgb[i], 2 * vs[2] * p.gb[i], 1e-11, at + " vgrad_b");
                    }
            }
        }
        xc_func_end(&f);
    }
}

INSTANTIATE_TEST_SUITE_P(ShortRangeExchange, LongRangeVsLibxc,
                         ::testing::Values(Case{"slater", XC_LDA_X_ERF, false}, Case{"b88", XC_GGA_X_ITYH, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
