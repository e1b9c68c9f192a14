// Meta-GGA kernels of the M05, VS98 and M06 families. Each energy density is written once as a
// function of the six spin variables (rho, gamma and T of each spin; a closed shell of the three
// alpha ones) in truncated Taylor numbers, which give the exact first partials.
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

using jet::log;
using jet::sqrt;

const double kPi = 4 * std::atan(1.0);
const double kRsC = std::cbrt(3 / (4 * kPi));
const double kRs2 = 1 / std::cbrt(2.0), kSrs2 = std::sqrt(kRs2);  // rs and sqrt(rs) of twice the density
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

// x^(1/3) of a positive jet: the powers of the densities are built from it by products, which
// costs far less than a general power each.
template <class T>
T cbrt_j(const T& a) {
    const double c = std::cbrt(a.v);
    return jet::chain(a, c, c / (3 * a.v), -2 * c / (9 * a.v * a.v));
}

// G(rs) of one parameter set, from rs and its square root.
template <class T>
T pw_g(const PwSet& s, const T& rs, const T& srs) {
    const T q = 2 * s.a * (srs * (s.b1 + s.b3 * rs) + rs * (s.b2 + s.b4 * rs));
    return -2 * s.a * (1 + s.a1 * rs) * log(1 + 1 / q);
}

template <class T>
T fzeta(const T& z) {
    T g(-2.0);
    const T p = 1 + z, m = 1 - z;
    if (p.v > 1e-14) g = g + p * cbrt_j(p);
    if (m.v > 1e-14) g = g + m * cbrt_j(m);
    return kFzS * g;
}

template <class T>
T eps_c(const T& rs, const T& z) {
    const T srs = sqrt(rs);
    const T g0 = pw_g(kEps0, rs, srs), g1 = pw_g(kEps1, rs, srs), ga = pw_g(kEpsA, rs, srs);
    const T f = fzeta(z);
    const T z2 = z * z, f4 = f * z2 * z2;
    return g0 * (1 - f4) + g1 * f4 - ga * kFpp * (f - f4);
}

// ---- per-point quantities ---------------------------------------------------------------------------

// One spin: its variables, the powers of its density and the reduced variables of the forms.
template <class T>
struct Spin {
    bool empty = true;
    T r, g, t;
    T r13, r43, r53, r83;
    T x2;  // gamma / rho^(8/3)
    T z;   // T / rho^(5/3) - C_F
};

constexpr double kCF = 9.11559972, kAx = 0.00186726, kAab = 0.00304966, kAss = 0.00515088;

template <class T>
Spin<T> make_spin(const T& r, const T& g, const T& t) {
    Spin<T> s;
    s.r = r, s.g = g, s.t = t;
    s.empty = !(r.v > kEmpty) || !(t.v > 0);
    if (s.empty) return s;
    s.r13 = cbrt_j(r);
    s.r43 = r * s.r13;
    s.r53 = s.r43 * s.r13;
    s.r83 = s.r53 * r;
    s.x2 = g / s.r83;
    s.z = t / s.r53 - kCF;
    return s;
}

// The uniform-gas pieces of the correlation: rho_s eps_c(rs_s, 1) per spin, and the opposite-spin
// remainder rho eps_c(rs, zeta) - both same-spin pieces. A closed shell passes one spin twice.
template <class T>
struct Ueg {
    T eu[2], eab;
};
template <class T>
T eueg_spin(const Spin<T>& s) {
    if (s.empty) return T(0.0);
    const T rs = kRsC / s.r13;
    return s.r * pw_g(kEps1, rs, sqrt(rs));  // eps_c(rs, 1) is G1 alone
}
template <class T>
Ueg<T> ueg(const Spin<T>& a, const Spin<T>& b, bool closed) {
    Ueg<T> u;
    const T rho = a.r + b.r;
    if (closed) {
        // At zeta = 0 the spin interpolation vanishes exactly: eps_c is the paramagnetic G alone.
        // The total density is twice the spin's, so its rs is 2^(-1/3) that of the spin.
        if (a.empty) {
            u.eu[0] = u.eu[1] = T(0.0);
            const T rs = kRsC / cbrt_j(rho);
            u.eab = rho * pw_g(kEps0, rs, sqrt(rs));
            return u;
        }
        const T rs1 = kRsC / a.r13, srs1 = sqrt(rs1);
        u.eu[0] = u.eu[1] = a.r * pw_g(kEps1, rs1, srs1);
        u.eab = rho * pw_g(kEps0, kRs2 * rs1, kSrs2 * srs1) - 2 * u.eu[0];
        return u;
    }
    u.eu[0] = eueg_spin(a);
    u.eu[1] = eueg_spin(b);
    const T zeta = (a.r - b.r) / rho;
    u.eab = rho * eps_c(kRsC / cbrt_j(rho), zeta) - u.eu[0] - u.eu[1];
    return u;
}

// ---- the forms ---------------------------------------------------------------------------------------

// The VS98 form at x2 and z.
template <class T>
T h_vs98(const T& x2, const T& z, double alpha, const double* d) {
    const T gi = 1 / (1 + alpha * (x2 + z));
    const T X = x2 * gi, Z = z * gi;
    return (d[0] + X * (d[1] + d[3] * X + d[4] * Z) + Z * (d[2] + d[5] * Z)) * gi;
}

const double k3pi2 = 29.608813203268074;
const double kCx = -0.75 * std::cbrt(0.954929658551372);
const double kCtau = 0.3 * std::pow(k3pi2, 2.0 / 3.0);
const double kS2 = 1 / (4 * std::pow(k3pi2, 2.0 / 3.0));
constexpr double kMu = 0.2195149727645171, kMuK = 0.27302857309019535;
const double k2p13 = std::cbrt(2.0);

// The M05-form exchange of one spin, (1/2) e_x(2 rho_s, 4 gamma_s, T_s), with its series a.
template <class T>
T ex_m05spin(const Spin<T>& s, const double* a, double scale) {
    if (s.empty) return T(0.0);
    // s^2 of the doubled density: 4 gamma / (2 rho)^(8/3) = 2^(-2/3) x2.
    const T s2 = (kS2 / (k2p13 * k2p13)) * s.x2;
    const T fpbe = 1 + kMu * s2 / (1 + kMuK * s2);
    const T tt = (kCtau * 2 * k2p13 * k2p13) * s.r53 / s.t;  // C_tau (2 rho)^(5/3) / T
    const T w = (tt - 1) / (tt + 1);
    T f(a[11]);
    for (int i = 10; i >= 0; --i) f = f * w + a[i];
    return (0.5 * scale * kCx * 2 * k2p13) * s.r43 * fpbe * f;
}

template <class T>
T ex_vs98spin(const Spin<T>& s, const double* d) {
    if (s.empty) return T(0.0);
    return s.r43 * h_vs98(s.x2, s.z, kAx, d);
}

template <class T>
T poly4(const T& u, const double* c) {
    return c[0] + u * (c[1] + u * (c[2] + u * (c[3] + u * c[4])));
}

// The sum of the same-spin correlation terms same(s, k) of spin s (index k) over the spins that
// are not empty. In a closed shell both spins give the same term: it is formed once (t + t is the
// sum of the two).
template <class T, class Same>
T same_spin_sum(const Spin<T>& a, const Spin<T>& b, bool closed, Same same) {
    T e(0.0);
    if (closed) {
        if (!a.empty) {
            const T t = same(a, 0);
            e = t + t;
        }
        return e;
    }
    if (!a.empty) e = e + same(a, 0);
    if (!b.empty) e = e + same(b, 1);
    return e;
}

// M05-form correlation with series c_ab and c_ss (c0 included).
constexpr double kGab = 0.0031, kGss = 0.06;
template <class T>
T ec_m05form(const Spin<T>& a, const Spin<T>& b, const Ueg<T>& ue, const double* cab, const double* css,
             bool closed) {
    const T e = same_spin_sum(a, b, closed, [&](const Spin<T>& s, int k) {
        const T u = kGss * s.x2 / (1 + kGss * s.x2);
        const T dsi = 1 - 0.25 * s.g / (s.r * s.t);
        return ue.eu[k] * poly4(u, css) * dsi;
    });
    // With one spin empty its x2 grows without bound, so u -> 1.
    if (a.empty || b.empty) return e + ue.eab * (cab[0] + cab[1] + cab[2] + cab[3] + cab[4]);
    const T x2 = a.x2 + b.x2;
    const T u = kGab * x2 / (1 + kGab * x2);
    return e + ue.eab * poly4(u, cab);
}

// VS98-form correlation with the opposite- and same-spin coefficients.
template <class T>
T ec_vs98form(const Spin<T>& a, const Spin<T>& b, const Ueg<T>& ue, const double* dab, const double* dss,
              bool closed) {
    const T e = same_spin_sum(a, b, closed, [&](const Spin<T>& s, int k) {
        const T dsi = 1 - s.x2 / (4 * (s.z + kCF));
        return ue.eu[k] * dsi * h_vs98(s.x2, s.z, kAss, dss);
    });
    // With one spin empty, h of the opposite-spin term vanishes as x2 grows, and so does the term.
    if (a.empty || b.empty) return e;
    return e + ue.eab * h_vs98(a.x2 + b.x2, a.z + b.z, kAab, dab);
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

// Adds the energy e of a point and its partials into the sums of a, by the accumulation rules of
// the closed shell (partials in the three alpha variables: rho, gamma, T) or the open shell (six,
// alpha and beta interleaved).
template <int N>
void put(const MggaArgs& a, const jet::Jet<N, 1>& e) {
    *a.e += a.w * e.v;
    if constexpr (N == 3) {
        *a.vra += 0.5 * e.g[0];
        *a.vta += 0.5 * e.g[2];
        for (int i = 0; i < 3; ++i) a.vga[i] += e.g[1] * a.dra[i];
    } else {
        *a.vra += e.g[0];
        *a.vta += e.g[4];
        for (int i = 0; i < 3; ++i) a.vga[i] += 2 * e.g[2] * a.dra[i];
        *a.vrb += e.g[1];
        *a.vtb += e.g[5];
        for (int i = 0; i < 3; ++i) a.vgb[i] += 2 * e.g[3] * a.drb[i];
    }
}

// Calls visit(alpha, beta, closed) with the spin quantities of the point. A closed shell is
// evaluated on the alpha variables alone with both spins the same: the partial at fixed beta is
// then half the derivative of that symmetric energy (put halves it).
template <class V>
void on_spins(const MggaArgs& a, V&& visit) {
    if (!a.rks && !a.uks) return;
    const double ra = a.ra, gaa = a.gaa, ta = tsum(a.ta);
    if (a.rks) {
        using J3 = jet::Jet<3, 1>;
        const Spin<J3> s = make_spin(J3::var(0, ra), J3::var(1, gaa), J3::var(2, ta));
        visit(s, s, true);
        return;
    }
    using J6 = jet::Jet<6, 1>;
    const Spin<J6> sa = make_spin(J6::var(0, ra), J6::var(2, gaa), J6::var(4, ta));
    const Spin<J6> sb = make_spin(J6::var(1, a.rb), J6::var(3, a.gbb), J6::var(5, tsum(a.tb)));
    visit(sa, sb, false);
}

// Runs energy(alpha, beta, closed) at the point and adds the results by the accumulation rules.
template <class F>
void run(const MggaArgs& a, F&& energy) {
    on_spins(a, [&](const auto& x, const auto& y, bool closed) { put(a, energy(x, y, closed)); });
}

// An exchange and a correlation piece of one family at one point: the spin quantities (the powers
// of the densities and the reduced variables) are formed once for both; the exchange results are
// added first, as by two separate calls.
template <class FX, class FC>
void run2(const MggaArgs& ax, FX&& ex, const MggaArgs& ac, FC&& ec) {
    on_spins(ax, [&](const auto& x, const auto& y, bool closed) {
        put(ax, ex(x, y, closed));
        put(ac, ec(x, y, closed));
    });
}

// Parameter indices out of range leave the series at their leading term (as a zero table would).
const double* pick(const double (*t)[5], int n, int i) { return i >= 1 && i <= n ? t[i - 1] : kZero5; }

}  // namespace

// The build's default cost model vectorises no loop whose trip count needs a remainder; the loops
// over the block's points take the one that weighs it.
[[gnu::optimize("vect-cost-model=dynamic")]] void tau_block_sums(const double* u, int np, int nv, const double* l,
                                                                 double* rho, double* const g[3], double* t) {
    const size_t ld = size_t(4) * np;
    for (int i = 0; i < nv; ++i) {
        const double li = l[i];
        const double* __restrict ui = u + size_t(i) * ld;
        double* __restrict r = rho;
        for (int p = 0; p < np; ++p) r[p] += li * ui[p] * ui[p];
        for (int d = 0; d < 3; ++d) {
            const double* __restrict ud = ui + size_t(d + 1) * np;
            double* __restrict gd = g[d];
            double* __restrict td = t + size_t(d) * np;
            for (int p = 0; p < np; ++p) {
                gd[p] += 2 * li * ui[p] * ud[p];
                td[p] += li * ud[p] * ud[p];
            }
        }
    }
}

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

namespace {

// The energies of the pieces, as functions of the two spins' quantities.
struct M05x {
    const double* c;
    double scale;
    template <class T>
    T operator()(const Spin<T>& x, const Spin<T>& y, bool closed) const {
        if (closed) {
            const T t = ex_m05spin(x, c, scale);
            return t + t;
        }
        return ex_m05spin(x, c, scale) + ex_m05spin(y, c, scale);
    }
};
struct M05c {
    const double *cab, *css;
    template <class T>
    T operator()(const Spin<T>& x, const Spin<T>& y, bool closed) const {
        return ec_m05form(x, y, ueg(x, y, closed), cab, css, closed);
    }
};
struct Vs98x {
    const double* d;
    template <class T>
    T operator()(const Spin<T>& x, const Spin<T>& y, bool closed) const {
        if (closed) {
            const T t = ex_vs98spin(x, d);
            return t + t;
        }
        return ex_vs98spin(x, d) + ex_vs98spin(y, d);
    }
};
struct Vs98c {
    const double *dab, *dss;
    template <class T>
    T operator()(const Spin<T>& x, const Spin<T>& y, bool closed) const {
        return ec_vs98form(x, y, ueg(x, y, closed), dab, dss, closed);
    }
};
// The M06 family adds an M05-form term to a VS98-form one (none in M06-2X exchange); both are
// evaluated in one pass over the point's quantities.
struct M06x {
    const double *c, *d;
    template <class T>
    T operator()(const Spin<T>& x, const Spin<T>& y, bool closed) const {
        if (closed) {
            const T t = ex_m05spin(x, c, 1.0);
            T e = t + t;
            if (d) {
                const T v = ex_vs98spin(x, d);
                e = e + v + v;
            }
            return e;
        }
        T e = ex_m05spin(x, c, 1.0) + ex_m05spin(y, c, 1.0);
        if (d) e = e + ex_vs98spin(x, d) + ex_vs98spin(y, d);
        return e;
    }
};
// The correlation is the sum of the VS98-form and M05-form ones on the same uniform-gas pieces;
// each spin's term of both carries the same factor D = 1 - gamma / (4 rho T), so the sum is taken
// term by term: e_s D (h_ss + g_ss) per spin and e_ab (h_ab + g_ab).
struct M06c {
    const double *cab, *css, *dab, *dss;
    template <class T>
    T operator()(const Spin<T>& x, const Spin<T>& y, bool closed) const {
        const Ueg<T> ue = ueg(x, y, closed);
        const T e = same_spin_sum(x, y, closed, [&](const Spin<T>& s, int k) {
            const T u = kGss * s.x2 / (1 + kGss * s.x2);
            const T dsi = 1 - 0.25 * s.g / (s.r * s.t);
            return ue.eu[k] * dsi * (h_vs98(s.x2, s.z, kAss, dss) + poly4(u, css));
        });
        // With one spin empty the VS98-form opposite-spin term vanishes and u -> 1 in the other.
        if (x.empty || y.empty) return e + ue.eab * (cab[0] + cab[1] + cab[2] + cab[3] + cab[4]);
        const T x2 = x.x2 + y.x2;
        const T u = kGab * x2 / (1 + kGab * x2);
        return e + ue.eab * (h_vs98(x2, x.z + y.z, kAab, dab) + poly4(u, cab));
    }
};

M05x m05x(int set) {
    static constexpr double kOne[12] = {1};
    return {set == 1 || set == 2 ? kM05a[set - 1] : kOne, CM05.wm05x};
}
M05c m05c(int set) { return {pick(kM05cab, 2, set), pick(kM05css, 2, set)}; }
Vs98x vs98x(int index) { return {kVsX[index - 1]}; }
Vs98c vs98c(int index) { return {kVsAb[index - 1], kVsSs[index - 1]}; }
M06x m06x(int index) { return {kM06a[index - 1], index <= 3 ? kVsX[index] : nullptr}; }
M06c m06c(int index) { return {kM06cab[index - 1], kM06css[index - 1], kVsAb[index], kVsSs[index]}; }

bool in(int i, int lo, int hi) { return i >= lo && i <= hi; }

}  // namespace

void m05xf(const MggaArgs& a, int set) { run(a, m05x(set)); }
void m05cf(const MggaArgs& a, int set) { run(a, m05c(set)); }

void vs98xf(const MggaArgs& a, int index) {
    if (in(index, 1, 4)) run(a, vs98x(index));
}
void vs98cf(const MggaArgs& a, int index) {
    if (in(index, 1, 5)) run(a, vs98c(index));
}

void m06xf(const MggaArgs& a, int index) {
    if (in(index, 1, 4)) run(a, m06x(index));
}
void m06cf(const MggaArgs& a, int index) {
    if (in(index, 1, 4)) run(a, m06c(index));
}

void mggaxcf(int family, const MggaArgs& ax, int xset, const MggaArgs& ac, int cset) {
    switch (family) {
        case 11: run2(ax, m05x(xset), ac, m05c(cset)); return;
        case 12:
            if (in(xset, 1, 4) && in(cset, 1, 5)) return run2(ax, vs98x(xset), ac, vs98c(cset));
            vs98xf(ax, xset);
            vs98cf(ac, cset);
            return;
        case 13:
            if (in(xset, 1, 4) && in(cset, 1, 4)) return run2(ax, m06x(xset), ac, m06c(cset));
            m06xf(ax, xset);
            m06cf(ac, cset);
            return;
        default: return;
    }
}

}  // namespace korvid
