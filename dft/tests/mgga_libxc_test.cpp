// The meta-GGA kernels against libxc at random closed- and open-shell points (energies, density,
// gradient and kinetic derivatives), including one-orbital and uniform-gas spin densities. libxc
// takes tau = T/2, so its d/d tau is twice the kernels' d/dT. Exchange agrees to rounding; the
// correlation keeps the exact stiffness amplitude 1/(6 pi^2) and its own C_F literal, which libxc
// rounds differently, hence the looser tolerance there.
#include <gtest/gtest.h>
#include <xc.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dft/dft.h"
#include "dft/mgga.h"

using namespace korvid;

namespace {

struct Pt {
    double r[2], g[2][3], t[2];
};

const double kCtau = 0.3 * std::pow(3 * M_PI * M_PI, 2.0 / 3.0);

double sq(const double* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// Random spin densities with T at or above its one-orbital bound gamma/(4 rho); every fifth point
// is one-orbital in a spin, every seventh has no gradient and the uniform-gas T.
std::vector<Pt> points() {
    std::mt19937_64 gen(5220261217);
    std::uniform_real_distribution<double> lr(-3.0, 1.0), gr(-1.5, 1.5), tr(0.05, 3.0);
    std::vector<Pt> v;
    for (int k = 0; k < 40; ++k) {
        Pt p{};
        for (int s = 0; s < 2; ++s) {
            p.r[s] = std::pow(10.0, lr(gen));
            for (int i = 0; i < 3; ++i) p.g[s][i] = gr(gen) * p.r[s];
            const double bound = sq(p.g[s]) / (4 * p.r[s]);
            p.t[s] = bound + tr(gen) * kCtau * std::pow(2 * p.r[s], 5.0 / 3.0);
            if (k % 5 == 2 && s == 1) p.t[s] = bound;
            if (k % 7 == 3) {
                for (int i = 0; i < 3; ++i) p.g[s][i] = 0;
                p.t[s] = kCtau * std::pow(2 * p.r[s], 5.0 / 3.0);
            }
        }
        // Every other point has equal spin densities (zeta = 0) but its own gradients and T per spin.
        if (k % 2 == 1) {
            p.r[1] = p.r[0];
            p.t[1] = sq(p.g[1]) / (4 * p.r[1]) + tr(gen) * kCtau * std::pow(2 * p.r[1], 5.0 / 3.0);
        }
        v.push_back(p);
    }
    return v;
}

struct Sums {
    double e = 0, vr[2] = {}, vg[2][3] = {}, vt[2] = {};
};

Sums run(const std::function<void(const MggaArgs&)>& k, const Pt& p, bool closed) {
    Sums s;
    double ta[3] = {p.t[0] * 0.2, p.t[0] * 0.5, p.t[0] * 0.3};
    double tb[3] = {p.t[1] * 0.6, p.t[1] * 0.1, p.t[1] * 0.3};
    MggaArgs a;
    a.rks = closed, a.uks = !closed;
    a.ra = p.r[0], a.rb = closed ? p.r[0] : p.r[1];
    a.gaa = sq(p.g[0]), a.gbb = closed ? a.gaa : sq(p.g[1]);
    a.dra = p.g[0], a.drb = closed ? p.g[0] : p.g[1], a.w = 1;
    a.e = &s.e, a.vra = &s.vr[0], a.vga = s.vg[0], a.vta = &s.vt[0];
    a.vrb = &s.vr[1], a.vgb = s.vg[1], a.vtb = &s.vt[1];
    a.ta = ta, a.tb = closed ? ta : tb;
    k(a);
    return s;
}

// Natural sizes of each result at a point (those of local exchange or of local correlation),
// added to |want| so that a result that cancels to near zero is judged against the size of its
// parts rather than against its own rounding.
struct Scale {
    double e, vr, vt[2], vg[2];
};
Scale scales(const Pt& p, bool closed, bool exchange) {
    const double ra = p.r[0], rb = closed ? p.r[0] : p.r[1], rho = ra + rb;
    double ec = 1, d1, d2;
    if (!exchange) lsdac(std::cbrt(3 / (4 * M_PI * rho)), 0, ec, d1, d2);
    const double per = exchange ? std::cbrt(rho) : std::abs(ec);  // energy per electron
    Scale s{};
    s.e = rho * per, s.vr = per;
    const double r[2] = {ra, rb}, t[2] = {p.t[0], closed ? p.t[0] : p.t[1]};
    for (int k = 0; k < 2; ++k) {
        const double gn = std::sqrt(sq(p.g[closed ? 0 : k]));
        s.vt[k] = r[k] * per / t[k];
        s.vg[k] = gn > 0 ? r[k] * per / gn : 0;
    }
    return s;
}

void near(double got, double want, double rel, double scale, const std::string& what) {
    EXPECT_LE(std::abs(got - want), rel * (std::abs(want) + scale)) << what << " got " << got << " want " << want;
}

// rel holds for closed shells and for open shells at zeta = 0; relz for open shells elsewhere.
void compare(const char* name, int id, const std::function<void(const MggaArgs&)>& k, double rel, bool exchange,
             double relz) {
    for (int closed = 0; closed <= 1; ++closed) {
        xc_func_type f;
        ASSERT_EQ(xc_func_init(&f, id, closed ? XC_UNPOLARIZED : XC_POLARIZED), 0);
        xc_func_set_dens_threshold(&f, 1e-30);
        for (const Pt& p : points()) {
            const Sums s = run(k, p, closed);
            double zk = 0, vrho[2] = {}, vsig[3] = {}, vlap[2] = {}, vtau[2] = {};
            double rho[2], sig[3], lap[2] = {0, 0}, tau[2];
            if (closed) {
                rho[0] = 2 * p.r[0], sig[0] = 4 * sq(p.g[0]), tau[0] = p.t[0];
            } else {
                rho[0] = p.r[0], rho[1] = p.r[1];
                sig[0] = sq(p.g[0]), sig[1] = 0, sig[2] = sq(p.g[1]);
                tau[0] = p.t[0] / 2, tau[1] = p.t[1] / 2;
            }
            xc_mgga_exc_vxc(&f, 1, rho, sig, lap, tau, &zk, vrho, vsig, vlap, vtau);
            const double n = closed ? rho[0] : rho[0] + rho[1];
            const std::string at = std::string(name) + (closed ? " closed" : " open") + " ra=" +
                                   std::to_string(p.r[0]) + " rb=" + std::to_string(p.r[1]);
            const Scale sc = scales(p, closed, exchange);
            const double tol = closed || p.r[0] == p.r[1] ? rel : relz;
            near(s.e, zk * n, tol, sc.e, at + " e");
            near(s.vr[0], vrho[0], tol, sc.vr, at + " vra");
            const double ga = closed ? 4 * vsig[0] : 2 * vsig[0];
            for (int i = 0; i < 3; ++i) near(s.vg[0][i], ga * p.g[0][i], tol, sc.vg[0], at + " vga");
            near(s.vt[0], vtau[0] / 2, tol, sc.vt[0], at + " vta");
            if (closed) continue;
            EXPECT_EQ(vsig[1], 0);
            near(s.vr[1], vrho[1], tol, sc.vr, at + " vrb");
            for (int i = 0; i < 3; ++i) near(s.vg[1][i], 2 * vsig[2] * p.g[1][i], tol, sc.vg[1], at + " vgb");
            near(s.vt[1], vtau[1] / 2, tol, sc.vt[1], at + " vtb");
        }
        xc_func_end(&f);
    }
}

std::function<void(const MggaArgs&)> m05x(int set, double scale) {
    return [=](const MggaArgs& a) {
        const double keep = CM05.wm05x;
        CM05.wm05x = scale;
        m05xf(a, set);
        CM05.wm05x = keep;
    };
}

// The M05 form agrees to rounding. The VS98 form keeps its literal C_F = 9.11559972, where libxc
// takes (3/5)(6 pi^2)^(2/3) = 9.1155997447 (2.7e-9 relative), so every exchange that holds a VS98
// term agrees to 1e-8.
TEST(MggaLibxc, Exchange) {
    compare("m05", XC_HYB_MGGA_X_M05, m05x(1, 0.72), 1e-10, true, 1e-10);
    compare("m05-2x", XC_HYB_MGGA_X_M05_2X, m05x(2, 1 - 0.56), 1e-10, true, 1e-10);
    compare("m06-2x", XC_HYB_MGGA_X_M06_2X, [](const MggaArgs& a) { m06xf(a, 4); }, 1e-10, true, 1e-10);
    compare("vs98", XC_MGGA_X_GVT4, [](const MggaArgs& a) { vs98xf(a, 1); }, 1e-8, true, 1e-8);
    compare("m06-l", XC_MGGA_X_M06_L, [](const MggaArgs& a) { m06xf(a, 1); }, 1e-8, true, 1e-8);
    compare("m06-hf", XC_HYB_MGGA_X_M06_HF, [](const MggaArgs& a) { m06xf(a, 2); }, 1e-8, true, 1e-8);
    compare("m06", XC_HYB_MGGA_X_M06, [](const MggaArgs& a) { m06xf(a, 3); }, 1e-8, true, 1e-8);
}

// The spin-stiffness amplitude is the exact 1/(6 pi^2) here and the literal 0.0168869 in libxc
// (2.1e-6 relative). It drops out at zeta = 0, where the agreement is 2e-7; elsewhere it enters
// the opposite-spin term, whose cancellation magnifies it, and the agreement is 2e-5.
TEST(MggaLibxc, Correlation) {
    compare("m05", XC_MGGA_C_M05, [](const MggaArgs& a) { m05cf(a, 1); }, 2e-7, false, 2e-5);
    compare("m05-2x", XC_MGGA_C_M05_2X, [](const MggaArgs& a) { m05cf(a, 2); }, 2e-7, false, 2e-5);
    compare("vsxc", XC_MGGA_C_VSXC, [](const MggaArgs& a) { vs98cf(a, 1); }, 2e-7, false, 2e-5);
    compare("m06-l", XC_MGGA_C_M06_L, [](const MggaArgs& a) { m06cf(a, 1); }, 2e-7, false, 2e-5);
    compare("m06-hf", XC_MGGA_C_M06_HF, [](const MggaArgs& a) { m06cf(a, 2); }, 2e-7, false, 2e-5);
    compare("m06", XC_MGGA_C_M06, [](const MggaArgs& a) { m06cf(a, 3); }, 2e-7, false, 2e-5);
    compare("m06-2x", XC_MGGA_C_M06_2X, [](const MggaArgs& a) { m06cf(a, 4); }, 2e-7, false, 2e-5);
}

}  // namespace
