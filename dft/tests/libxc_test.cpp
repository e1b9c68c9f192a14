// The exchange and correlation pieces against libxc at random closed- and open-shell points,
// energies and potentials, including points without beta density and with zero gradients.
#include <gtest/gtest.h>
#include <xc.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dft/dft.h"

using namespace korvid;

namespace {

struct Pt {
    double ra, rb, ga[3], gb[3];
};

std::vector<Pt> points() {
    std::mt19937_64 gen(20261217);
    std::uniform_real_distribution<double> lr(-4.0, 1.0), gr(-1.0, 1.0);
    std::vector<Pt> v;
    for (int k = 0; k < 40; ++k) {
        Pt p{};
        p.ra = std::pow(10.0, lr(gen));
        p.rb = std::pow(10.0, lr(gen));
        for (int i = 0; i < 3; ++i) {
            p.ga[i] = gr(gen) * p.ra;
            p.gb[i] = gr(gen) * p.rb;
        }
        if (k % 10 == 3) p.rb = 0, p.gb[0] = p.gb[1] = p.gb[2] = 0;          // no beta density
        if (k % 10 == 7) p.ga[0] = p.ga[1] = p.ga[2] = 0, p.gb[0] = p.gb[1] = p.gb[2] = 0;  // zero gradients
        v.push_back(p);
    }
    return v;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

XcPoint make(const Pt& q, bool closed) {
    XcPoint p;
    p.ra = q.ra;
    p.rb = closed ? q.ra : q.rb;
    p.wt = 1;
    for (int i = 0; i < 3; ++i) {
        p.ga[i] = q.ga[i];
        p.gb[i] = closed ? q.ga[i] : q.gb[i];
    }
    p.saa = dot(p.ga, p.ga);
    p.sbb = dot(p.gb, p.gb);
    p.sab = dot(p.ga, p.gb);
    return p;
}

void near(double got, double want, double rel, const std::string& what) {
    EXPECT_LE(std::abs(got - want), rel * std::abs(want) + 1e-14) << what << " got " << got << " want " << want;
}

// piece: fills p for the flags; id: libxc functional; gga: whether sigma is passed.
void compare(const char* name, int id, bool gga, bool closed, const std::function<void(int, int, XcPoint&)>& piece,
             double rel = 1e-12, const std::function<bool(const Pt&)>& skip = nullptr) {
    xc_func_type f;
    ASSERT_EQ(xc_func_init(&f, id, closed ? XC_UNPOLARIZED : XC_POLARIZED), 0);
    xc_func_set_dens_threshold(&f, 1e-30);
    for (const Pt& q : points()) {
        if (closed && q.ra < 1e-10) continue;
        if (!closed && skip && skip(q)) continue;
        XcPoint p = make(q, closed);
        piece(closed ? 1 : 0, closed ? 0 : 1, p);
        const double e = p.ex1 + p.ex2 + p.ec;
        const std::string at = std::string(name) + (closed ? " closed" : " open") + " ra=" + std::to_string(q.ra) +
                               " rb=" + std::to_string(p.rb);
        if (closed) {
            double rho = 2 * p.ra, sig = 4 * p.saa, zk = 0, vr = 0, vs = 0;
            if (gga)
                xc_gga_exc_vxc(&f, 1, &rho, &sig, &zk, &vr, &vs);
            else
                xc_lda_exc_vxc(&f, 1, &rho, &zk, &vr);
            near(e, zk * rho, rel, at + " energy");
            near(p.vra, vr, rel, at + " vrho");
            if (gga)
                for (int i = 0; i < 3; ++i) near(p.vga[i], 4 * vs * p.ga[i], rel, at + " vgrad");
            for (int i = 0; i < 3; ++i) EXPECT_EQ(p.vgb[i], 0.0);
            EXPECT_EQ(p.vrb, 0.0);
        } else {
            double rho[2] = {p.ra, p.rb}, sig[3] = {p.saa, p.sab, p.sbb}, zk = 0, vr[2] = {}, vs[3] = {};
            if (gga)
                xc_gga_exc_vxc(&f, 1, rho, sig, &zk, vr, vs);
            else
                xc_lda_exc_vxc(&f, 1, rho, &zk, vr);
            near(e, zk * (rho[0] + rho[1]), rel, at + " energy");
            near(p.vra, vr[0], rel, at + " vrho_a");
            if (p.rb > 0) near(p.vrb, vr[1], rel, at + " vrho_b");
            if (gga) {
                for (int i = 0; i < 3; ++i) {
                    near(p.vga[i], 2 * vs[0] * p.ga[i] + vs[1] * p.gb[i], rel, at + " vgrad_a");
                    if (p.rb > 0) near(p.vgb[i], 2 * vs[2] * p.gb[i] + vs[1] * p.ga[i], rel, at + " vgrad_b");
                }
            }
        }
        EXPECT_TRUE(std::isfinite(e) && std::isfinite(p.vra) && std::isfinite(p.vrb)) << at;
    }
    xc_func_end(&f);
}

void unit_weights() {
    DFTEXC = Dftexc{};
    CPBE0 = Cpbe0{};
    EXFACT = Exfact{};
}

TEST(PiecesVsLibxc, Exchange) {
    unit_weights();
    for (bool closed : {true, false}) {
        XcScratch s{};
        compare("slater", XC_LDA_X, false, closed, [&](int r, int u, XcPoint& p) { lsdslt(r, u, p, s); });
        compare("b88", XC_GGA_X_B88, true, closed, [&](int r, int u, XcPoint& p) { b88xf(r, u, p, s); });
        compare("g96", XC_GGA_X_G96, true, closed, [&](int r, int u, XcPoint& p) { g96xf(r, u, p, s); });
        compare("pbe", XC_GGA_X_PBE, true, closed, [&](int r, int u, XcPoint& p) { pbexfop(r, u, p, s); });
        DFTEXC.slwgt = 1.05151;
        compare("optx", XC_GGA_X_OPTX, true, closed, [&](int r, int u, XcPoint& p) {
            lsdslt(r, u, p, s);
            optxxf(r, u, p);
        });
        DFTEXC.slwgt = 1;
    }
}

TEST(PiecesVsLibxc, Correlation) {
    unit_weights();
    for (bool closed : {true, false}) {
        // libxc lifts an empty beta density to its thresholds; the exact fully polarised LYP is
        // zero, checked with the other limits of the pieces.
        compare("lyp", XC_GGA_C_LYP, true, closed, [&](int r, int u, XcPoint& p) { lypcf(r, u, 1, p); }, 1e-12,
                [](const Pt& q) { return q.rb == 0; });
        DFTEXC.qop = 2.367;
        compare("op_b88", XC_GGA_C_OP_B88, true, closed, [&](int r, int u, XcPoint& p) {
            XcScratch s{};
            XcPoint d = p;
            b88xf(r, u, d, s);
            opcor(r, u, p, s);
        }, 1e-12, [](const Pt& q) { return q.rb == 0 || q.ra > 1e4 * q.rb; });  // OP drops such points
    }
    // VWN5: closed shell to libxc; the open shell keeps the prefactor -0.01688686 of the spin
    // stiffness where libxc has -1/(6 pi^2): energies then differ by about 1e-9 relative and
    // potentials by up to 2e-7 (with libxc's prefactor the two agree to 1e-12).
    compare("vwn5", XC_LDA_C_VWN, false, true, [&](int r, int u, XcPoint& p) { vwn5cf(r, u, p); });
    compare("vwn5", XC_LDA_C_VWN, false, false, [&](int r, int u, XcPoint& p) { vwn5cf(r, u, p); }, 5e-7);
}

}  // namespace
