// Meta-GGA kernels of the M05, VS98 and M06 families. Each energy density is written once as a
// function of the six spin variables (rho, gamma and T of each spin) in truncated Taylor numbers,
// which give the exact first partials.
//
// A spin whose density (or kinetic sum) is zero at a point that the grid keeps, such as the beta
// spin of a one-electron atom, would divide by zero: its same-spin terms vanish in the limit and
// are dropped, and the opposite-spin correlation is taken at its limit, where the uniform-gas
// opposite-spin energy is identically zero.
#include "dft/mgga.h"

#include <cmath>

#include "dft/dft.h"
#include "dft/jet.h"

namespace korvid {

namespace {

using J = jet::Jet<6, 1>;
using jet::pow;
using jet::log;

const double kPi = 4 * std::atan(1.0);
const double kRsC = std::cbrt(3 / (4 * kPi));
constexpr double kEmpty = 1.0e-20;

// ---- uniform-gas correlation -------------------------------------------------------------------

struct PwSet {
    double a, a1, b1, b2, b3, b4;
};
constexpr PwSet kEps0{0.0310907, 0.2137, 7.5957, 3.5876, 1.6382, 0.49294};
constexpr PwSet kEps1{0.01554535, 0.20548, 14.1189, 6.1977, 3.3662, 0.62517};
const PwSet kEpsA{1 / (6 * kPi * kPi), 0.11125, 10.357, 3.6231, 0.88026, 0.49671};
const double kFzS = 1 / (std::pow(2.0, 4.0 / 3.0) - 2);
const double kFpp = 9 * (std::cbrt(2.0) - 1) / 4;  // 1/f''(0)

template <class T>
T pw_g(const PwSet& s, const T& rs) {
    const T q = 2 * s.a * (s.b1 * sqrt(rs) + s.b2 * rs + s.b3 * pow(rs, 1.5) + s.b4 * rs * rs);
    return -2 * s.a * (1 + s.a1 * rs) * log(1 + 1 / q);
}

template <class T>
T fzeta(const T& z) {
    T g(-2.0);
    const T p = 1 + z, m = 1 - z;
    if (p.v > 1e-14) g = g + pow(p, 4.0 / 3.0);
    if (m.v > 1e-14) g = g + pow(m, 4.0 / 3.0);
    return kFzS * g;
}

template <class T>
T eps_c(const T& rs, const T& z) {
    const T g0 = pw_g(kEps0, rs), g1 = pw_g(kEps1, rs), ga = pw_g(kEpsA, rs);
    const T f = fzeta(z);
    const T z2 = z * z, f4 = f * z2 * z2;
    return g0 * (1 - f4) + g1 * f4 - ga * kFpp * (f - f4);
}

J rs_of(const J& rho) { return kRsC * pow(rho, -1.0 / 3.0); }

// rho eps_c(rs(rho), 1): the uniform-gas correlation of a fully polarised spin density.
J eueg_ss(const J& r) { return r * eps_c(rs_of(r), J(1.0)); }

// ---- the forms -----------------------------------------------------------------------------------

struct Spin {
    J r, g, t;
    bool empty;
};

// The VS98 form at x2 and z.
J h_vs98(const J& x2, const J& z, double alpha, const double* d) {
    const J g = 1 + alpha * (x2 + z);
    const J X = x2 / g, Z = z / g;
    return (d[0] + d[1] * X + d[2] * Z + d[3] * X * X + d[4] * X * Z + d[5] * Z * Z) / g;
}

// Unpolarised M05-form exchange of a density r with squared gradient g and kinetic sum t.
const double k3pi2 = 29.608813203268074;
const double kCx = -0.75 * std::cbrt(0.954929658551372);
const double kCtau = 0.3 * std::pow(k3pi2, 2.0 / 3.0);
const double kS2 = 1 / (4 * std::pow(k3pi2, 2.0 / 3.0));
constexpr double kMu = 0.2195149727645171, kMuK = 0.27302857309019535;

J ex_m05form(const J& r, const J& g, const J& t, const double* a) {
    const J s2 = kS2 * g / pow(r, 8.0 / 3.0);
    const J fpbe = 1 + kMu * s2 / (1 + kMuK * s2);
    const J tt = kCtau * pow(r, 5.0 / 3.0) / t;
    const J w = (tt - 1) / (tt + 1);
    J f(a[11]);
    for (int i = 10; i >= 0; --i) f = f * w + a[i];
    return kCx * pow(r, 4.0 / 3.0) * fpbe * f;
}

J poly4(const J& u, const double* c) { return c[0] + u * (c[1] + u * (c[2] + u * (c[3] + u * c[4]))); }

// M05-form correlation with series c_ab and c_ss (c0 included).
constexpr double kGab = 0.0031, kGss = 0.06;
J ec_m05form(const Spin& a, const Spin& b, const double* cab, const double* css) {
    J e(0.0), eu[2], chi[2];
    const Spin* s[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        if (s[k]->empty) continue;
        eu[k] = eueg_ss(s[k]->r);
        chi[k] = s[k]->g / pow(s[k]->r, 8.0 / 3.0);
        const J u = kGss * chi[k] / (1 + kGss * chi[k]);
        const J dsi = 1 - 0.25 * s[k]->g / (s[k]->r * s[k]->t);
        e = e + eu[k] * poly4(u, css) * dsi;
    }
    const J rho = a.r + b.r, zeta = (a.r - b.r) / rho;
    const J eab = rho * eps_c(rs_of(rho), zeta) - eu[0] - eu[1];
    if (a.empty || b.empty) {
        // u -> 1 as the empty spin's chi grows without bound.
        return e + eab * (cab[0] + cab[1] + cab[2] + cab[3] + cab[4]);
    }
    const J x2 = chi[0] + chi[1];
    const J u = kGab * x2 / (1 + kGab * x2);
    return e + eab * poly4(u, cab);
}

// VS98-form correlation with the opposite- and same-spin coefficients.
constexpr double kCF = 9.11559972, kAx = 0.00186726, kAab = 0.00304966, kAss = 0.00515088;
J ec_vs98form(const Spin& a, const Spin& b, const double* dab, const double* dss) {
    J e(0.0), eu[2], x2[2], z[2];
    const Spin* s[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        if (s[k]->empty) continue;
        eu[k] = eueg_ss(s[k]->r);
        x2[k] = s[k]->g / pow(s[k]->r, 8.0 / 3.0);
        z[k] = s[k]->t / pow(s[k]->r, 5.0 / 3.0) - kCF;
        const J dsi = 1 - x2[k] / (4 * (z[k] + kCF));
        e = e + eu[k] * dsi * h_vs98(x2[k], z[k], kAss, dss);
    }
    // With one spin empty, h of the opposite-spin term vanishes as x2 grows, and so does the term.
    if (a.empty || b.empty) return e;
    const J rho = a.r + b.r, zeta = (a.r - b.r) / rho;
    const J eab = rho * eps_c(rs_of(rho), zeta) - eu[0] - eu[1];
    return e + eab * h_vs98(x2[0] + x2[1], z[0] + z[1], kAab, dab);
}

J ex_vs98form(const Spin& s, const double* d) {
    if (s.empty) return J(0.0);
    const J x2 = s.g / pow(s.r, 8.0 / 3.0);
    const J z = s.t / pow(s.r, 5.0 / 3.0) - kCF;
    return pow(s.r, 4.0 / 3.0) * h_vs98(x2, z, kAx, d);
}

// Spin scaling of the M05-form exchange.
J ex_m05spin(const Spin& s, const double* a, double scale) {
    if (s.empty) return J(0.0);
    return 0.5 * scale * ex_m05form(2 * s.r, 4 * s.g, s.t, a);
}

// ---- parameter tables ----------------------------------------------------------------------------

constexpr double kM05a[2][12] = {
    {1, 0.08151, -0.43956, -3.22422, 2.01819, 8.79431, -0.00295, 9.82029, -4.82351, -48.17574, 3.64802, 34.02248},
    {1, -0.56833, -1.30057, 5.5007, 9.06402, -32.21075, -23.73298, 70.22996, 29.88614, -60.25778, -13.22205,
     15.23694}};
constexpr double kM05cab[2][5] = {{1, 3.78569, -14.15261, -7.46589, 17.94491},
                                  {1, 1.09297, -3.79171, 2.8281, -10.58909}};
constexpr double kM05css[2][5] = {{1, 3.77344, -26.04463, 30.69913, -9.22695},
                                  {1, -3.0543, 7.61854, 1.47665, -11.92365}};

constexpr double kVsX[4][6] = {
    {-0.9800683, -0.003556788, 0.006250326, -2.354518e-05, -0.0001282732, 0.0003574822},
    {-0.5594547775210458, -0.004418901088340805, 0.008035190230154005, 8.661391246533075e-06,
     -4.171371006688845e-05, 0},
    {0.10977709879945964, 0.00232631434087275, 0.010980808530648006, 0, 0, 0},
    {-0.1323260637055392, -0.0006858271514602761, 0.014901187899945673, 0, 0, 0}};
constexpr double kVsAb[5][6] = {{0.703501, 0.007694574, 0.05152765, 3.394308e-05, -0.00126942, 0.001296118},
                                {0.3957626, -0.5614546, 0.01403963, 0.0009831442, -0.003577176, 0},
                                {-0.6746338, -0.1534002, -0.09021521, -0.001292037, -0.0002352983, 0},
                                {-2.741539, -0.6720113, -0.07932688, 0.001918681, -0.002032902, 0},
                                {0.1166404, -0.09120847, -0.06726189, 6.72058e-05, 0.0008448011, 0}};
constexpr double kVsSs[5][6] = {{0.3270912, -0.03228915, -0.02942406, 0.002134222, -0.005451559, 0.01577575},
                                {0.4650534, 0.1617589, 0.1833657, 0.00046921, -0.004990573, 0},
                                {0.8976746, -0.234583, 0.2368173, -0.000991389, -0.01146165, 0},
                                {0.4905945, -0.1437348, 0.2357824, 0.001871015, -0.003788963, 0},
                                {0.6902145, 0.09847204, 0.2214797, -0.001968264, -0.006775479, 0}};

constexpr double kM06a[4][12] = {
    {0.3987756, 0.2548219, 0.3923994, -2.103655, -6.302147, 10.97615, 30.97273, -23.18489, -56.7348, 21.60364,
     34.21814, -9.049762},
    {0.1179732, -1.066708, -0.1462405, 7.481848, 3.776679, -44.36118, -18.30962, 100.3903, 38.6436, -98.06018,
     -25.57716, 35.90404},
    {0.5877943, -0.1371776, 0.2682367, -2.515898, -2.978892, 8.710679, 16.88195, -4.489724, -32.99983, -14.4905,
     20.43747, 12.56504},
    {0.46, -0.2206052, -0.09431788, 2.164494, -2.556466, -14.22133, 15.55044, 35.98078, -27.22754, -39.24093,
     15.22808, 15.22227}};
constexpr double kM06cab[4][5] = {{0.6042374, 177.6783, -251.3252, 76.35173, -12.55699},
                                  {1.674634, 57.32017, 59.55416, -231.1007, 125.5199},
                                  {3.741539, 218.7098, -453.1252, 293.6479, -62.8747},
                                  {0.8833596, 33.57972, -70.43548, 49.78271, -18.52891}};
constexpr double kM06css[4][5] = {{0.5349466, 0.539662, -31.61217, 51.49592, -29.19613},
                                  {0.1023254, -2.453783, 29.1318, -34.94358, 23.15955},
                                  {0.5094055, -1.491085, 17.23922, -38.59018, 28.45044},
                                  {0.3097855, -5.528642, 13.4742, -32.13623, 28.46742}};
constexpr double kZero5[5] = {1, 0, 0, 0, 0};

// ---- evaluation and accumulation -------------------------------------------------------------------

double tsum(const double* t) { return t[0] + t[1] + t[2]; }

// Runs energy(alpha, beta) at the point and adds the results by the accumulation rules.
template <class F>
void run(const MggaArgs& a, F&& energy) {
    if (!a.rks && !a.uks) return;
    const bool closed = a.rks != 0;
    const double ra = a.ra, gaa = a.gaa, ta = tsum(a.ta);
    const double rb = closed ? ra : a.rb, gbb = closed ? gaa : a.gbb, tb = closed ? ta : tsum(a.tb);
    Spin sa{J::var(0, ra), J::var(2, gaa), J::var(4, ta), !(ra > kEmpty) || !(ta > 0)};
    Spin sb{J::var(1, rb), J::var(3, gbb), J::var(5, tb), !(rb > kEmpty) || !(tb > 0)};
    const J e = energy(sa, sb);
    *a.e += a.w * e.v;
    *a.vra += e.g[0];
    *a.vta += e.g[4];
    for (int i = 0; i < 3; ++i) a.vga[i] += 2 * e.g[2] * a.dra[i];
    if (closed) return;
    *a.vrb += e.g[1];
    *a.vtb += e.g[5];
    for (int i = 0; i < 3; ++i) a.vgb[i] += 2 * e.g[3] * a.drb[i];
}

// Parameter indices out of range leave the series at their leading term (as a zero table would).
const double* pick(const double (*t)[5], int n, int i) { return i >= 1 && i <= n ? t[i - 1] : kZero5; }

}  // namespace

void lsdac(double rs, double zeta, double& ec, double& dec_drs, double& dec_dz) {
    using J2 = jet::Jet<2, 1>;
    const J2 e = eps_c(J2::var(0, rs), J2::var(1, zeta));
    ec = e.v;
    dec_drs = e.g[0];
    dec_dz = e.g[1];
}

void gvt4(double& h, double& dhdx, double& dhdz, double X, double Z, double g, double alpha_x, double alpha_z,
          const double d[6]) {
    const double g2 = g * g;
    h = (d[0] + d[1] * X + d[2] * Z + d[3] * X * X + d[4] * X * Z + d[5] * Z * Z) / g;
    dhdx = (d[1] * (1 - 2 * alpha_x * X) + d[3] * (2 * X - 3 * alpha_x * X * X) + d[4] * (Z - 3 * alpha_x * X * Z) -
            alpha_x * d[0] - 2 * alpha_x * d[2] * Z - 3 * alpha_x * d[5] * Z * Z) /
           g2;
    dhdz = (d[2] * (1 - 2 * alpha_z * Z) + d[5] * (2 * Z - 3 * alpha_z * Z * Z) + d[4] * (X - 3 * alpha_z * X * Z) -
            alpha_z * d[0] - 2 * alpha_z * d[1] * X - 3 * alpha_z * d[3] * X * X) /
           g2;
}

void m05xf(const MggaArgs& a, int set) {
    static constexpr double kOne[12] = {1};
    const double* c = set == 1 || set == 2 ? kM05a[set - 1] : kOne;
    const double sc = CM05.wm05x;
    run(a, [&](const Spin& x, const Spin& y) { return ex_m05spin(x, c, sc) + ex_m05spin(y, c, sc); });
}

void m05cf(const MggaArgs& a, int set) {
    const double* cab = pick(kM05cab, 2, set);
    const double* css = pick(kM05css, 2, set);
    run(a, [&](const Spin& x, const Spin& y) { return ec_m05form(x, y, cab, css); });
}

void vs98xf(const MggaArgs& a, int index) {
    if (index < 1 || index > 4) return;
    const double* d = kVsX[index - 1];
    run(a, [&](const Spin& x, const Spin& y) { return ex_vs98form(x, d) + ex_vs98form(y, d); });
}

void vs98cf(const MggaArgs& a, int index) {
    if (index < 1 || index > 5) return;
    const double *dab = kVsAb[index - 1], *dss = kVsSs[index - 1];
    run(a, [&](const Spin& x, const Spin& y) { return ec_vs98form(x, y, dab, dss); });
}

void m06xf(const MggaArgs& a, int index) {
    if (index < 1 || index > 4) return;
    if (index <= 3) vs98xf(a, index + 1);
    const double* c = kM06a[index - 1];
    run(a, [&](const Spin& x, const Spin& y) { return ex_m05spin(x, c, 1.0) + ex_m05spin(y, c, 1.0); });
}

void m06cf(const MggaArgs& a, int index) {
    if (index < 1 || index > 4) return;
    vs98cf(a, index + 1);
    const double *cab = kM06cab[index - 1], *css = kM06css[index - 1];
    run(a, [&](const Spin& x, const Spin& y) { return ec_m05form(x, y, cab, css); });
}

}  // namespace korvid
