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

// The batch kernels against libxc at random closed- and open-shell points: energy density, first
// and second derivatives.
#include "dft/kernels.h"

namespace {

struct KernelCase {
    const char* name;
    int id;
    void (*uks)(int, int, const double*, const double*, const double*, const double*, const double*,
                const korvid::UksGgaOut&);
    void (*rks)(int, int, const double*, const double*, const korvid::RksGgaOut&);
    double rel;
    bool second;
};

void uks_x_pw91_5(int o, int n, const double* a, const double* b, const double* x, const double* y, const double*,
                  const UksGgaOut& u) {
    uks_x_pw91(o, n, a, b, x, y, u);
}
void uks_x_pbe_5(int o, int n, const double* a, const double* b, const double* x, const double* y, const double*,
                 const UksGgaOut& u) {
    uks_x_pbe(o, n, a, b, x, y, u);
}

void kernel_vs_libxc(const KernelCase& c) {
    xc_func_type f;
    ASSERT_EQ(xc_func_init(&f, c.id, XC_POLARIZED), 0);
    xc_func_set_dens_threshold(&f, 1e-30);
    static const int slot_of[15] = {0, 2, 1, 0, 1, 2, 5, 4, 3, 0, 1, 2, 3, 4, 5};  // index into libxc arrays
    static const int kind[15] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2};     // rho2, rhosigma, sigma2
    for (const Pt& q : points()) {
        if (q.rb == 0) continue;  // libxc lifts an empty spin to its thresholds
        double rho[2] = {q.ra, q.rb}, sig[3] = {dot(q.ga, q.ga), dot(q.ga, q.gb), dot(q.gb, q.gb)};
        double zk = 0, vr[2], vs[3], v2r[3], v2rs[6], v2s[6];
        xc_gga_exc_vxc(&f, 1, rho, sig, &zk, vr, vs);
        xc_gga_fxc(&f, 1, rho, sig, v2r, v2rs, v2s);
        double o[21];
        UksGgaOut u{&o[0], {&o[1], &o[2], &o[3], &o[4], &o[5]}, {}};
        for (int k = 0; k < 15; ++k) u.v2[k] = &o[6 + k];
        c.uks(2, 1, &rho[0], &rho[1], &sig[0], &sig[2], &sig[1], u);
        const std::string at = std::string(c.name) + " ra=" + std::to_string(q.ra) + " rb=" + std::to_string(q.rb);
        const double scale = std::abs(zk * (rho[0] + rho[1]));
        near(o[0], zk * (rho[0] + rho[1]), c.rel, at + " f");
        near(o[1], vr[0], c.rel, at + " vra");
        near(o[2], vr[1], c.rel, at + " vrb");
        near(o[3], vs[0], c.rel, at + " vsaa");
        near(o[4], vs[2], c.rel, at + " vsbb");
        near(o[5], vs[1], c.rel, at + " vsab");
        // Second derivatives where libxc's own are exact derivatives of its energy (its PW91
        // exchange second derivatives are not: they differ from central differences of its first
        // derivatives by about 0.5%) and away from the zero-gradient limit of P86.
        const bool zero_grad = sig[0] == 0 && sig[2] == 0;
        if (c.second && !zero_grad) {
            double big = 0;
            for (int k = 0; k < 15; ++k) big = std::max(big, std::abs(o[6 + k]));
            for (int k = 0; k < 15; ++k) {
                const double* src = kind[k] == 0 ? v2r : kind[k] == 1 ? v2rs : v2s;
                const double want = src[slot_of[k]];
                EXPECT_LE(std::abs(o[6 + k] - want), 1e-9 * std::abs(want) + 1e-12 * big)
                    << at << " slot " << k + 1 << " got " << o[6 + k] << " want " << want;
            }
        }
        (void)scale;
        // The closed-shell form at rho = 2 ra.
        if (c.rks) {
            double r = 2 * q.ra, s = 4 * dot(q.ga, q.ga), co[6];
            c.rks(1, 1, &r, &s, {&co[0], &co[1], &co[2], &co[3], &co[4], &co[5]});
            xc_func_type g;
            ASSERT_EQ(xc_func_init(&g, c.id, XC_UNPOLARIZED), 0);
            xc_func_set_dens_threshold(&g, 1e-30);
            double z = 0, v = 0, w = 0;
            xc_gga_exc_vxc(&g, 1, &r, &s, &z, &v, &w);
            near(co[0], z * r, c.rel, at + " closed f");
            near(co[1], v, c.rel, at + " closed vrho");
            near(co[2], 4 * w, c.rel, at + " closed vsigma");
            xc_func_end(&g);
        }
    }
    xc_func_end(&f);
}

TEST(KernelsVsLibxc, GradientKernels) {
    const KernelCase cases[] = {
        {"gga_x_pw91", XC_GGA_X_PW91, uks_x_pw91_5, rks_x_pw91, 1e-12, false},
        {"gga_x_pbe", XC_GGA_X_PBE, uks_x_pbe_5, nullptr, 1e-12, true},
        {"gga_c_pbe", XC_GGA_C_PBE, uks_c_pbe, rks_c_pbe, 1e-12, true},
        {"gga_c_p86", XC_GGA_C_P86, uks_c_p86, rks_c_p86, 1e-12, true},
    };
    for (const KernelCase& c : cases) kernel_vs_libxc(c);
}

}  // namespace

namespace {

// Local kernels: VWN1-RPA (open shell too), PW92 and PZ81, first and second derivatives.
TEST(KernelsVsLibxc, LocalKernels) {
    struct Case {
        const char* name;
        int id;
        void (*uks)(int, int, const double*, const double*, const UksLdaOut&);
        void (*rks)(int, int, const double*, const RksLdaOut&);
    };
    const Case cases[] = {{"lda_c_vwn_rpa", XC_LDA_C_VWN_RPA, uks_c_vwn1rpa, rks_c_vwn1rpa},
                          {"lda_c_pw", XC_LDA_C_PW, uks_c_pw92, rks_c_pw92},
                          {"lda_c_pz", XC_LDA_C_PZ, uks_c_pz81, rks_c_pz81}};
    for (const Case& c : cases) {
        xc_func_type f, g;
        ASSERT_EQ(xc_func_init(&f, c.id, XC_POLARIZED), 0);
        ASSERT_EQ(xc_func_init(&g, c.id, XC_UNPOLARIZED), 0);
        xc_func_set_dens_threshold(&f, 1e-30);
        xc_func_set_dens_threshold(&g, 1e-30);
        for (const Pt& q : points()) {
            if (q.rb == 0) continue;
            double rho[2] = {q.ra, q.rb}, zk = 0, vr[2], v2[3];
            xc_lda_exc_vxc(&f, 1, rho, &zk, vr);
            xc_lda_fxc(&f, 1, rho, v2);
            double o[6];
            c.uks(2, 1, &rho[0], &rho[1], {&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]});
            const std::string at = std::string(c.name) + " ra=" + std::to_string(q.ra) + " rb=" + std::to_string(q.rb);
            near(o[0], zk * (rho[0] + rho[1]), 1e-12, at + " f");
            near(o[1], vr[0], 1e-12, at + " vra");
            near(o[2], vr[1], 1e-12, at + " vrb");
            near(o[3], v2[0], 1e-10, at + " v2aa");
            near(o[4], v2[2], 1e-10, at + " v2bb");
            near(o[5], v2[1], 1e-10, at + " v2ab");
            double r = 2 * q.ra, z = 0, v = 0, w = 0, co[3];
            xc_lda_exc_vxc(&g, 1, &r, &z, &v);
            xc_lda_fxc(&g, 1, &r, &w);
            c.rks(2, 1, &r, {&co[0], &co[1], &co[2]});
            near(co[0], z * r, 1e-12, at + " closed f");
            near(co[1], v, 1e-12, at + " closed vrho");
            near(co[2], 2 * w, 1e-10, at + " closed v2");
        }
        xc_func_end(&f);
        xc_func_end(&g);
    }
}

}  // namespace
