// The batch kernels: PW91 exchange and correlation (two sets of local constants), PBE correlation
// and exchange, P86 correlation, and the local VWN1-RPA, PW92 and PZ81 correlation. Each functional is one template of its inputs; the
// batch loop, cut-offs and output layout are shared (dft/kernel_forms.h).
#include <cmath>

#include "dft/kernel_forms.h"
#include "dft/kernels.h"

namespace korvid {

namespace {

using namespace kforms;

constexpr double kPi = 3.141592653589793;
const double kXpre = -0.75 * std::cbrt(6.0 / kPi);                        // -(3/4)(6/pi)^(1/3)
const double kS2 = 1.0 / (4.0 * std::pow(6.0 * kPi * kPi, 2.0 / 3.0));  // s^2 = kS2 g / r^(8/3)

// PW91 exchange of one spin.
struct Pw91x {
    static constexpr bool kSingle = true;
    template <class T>
    static T e(const T& r, const T& g) {
        constexpr double a = 0.19645, b = 7.7956, c = 0.2743, d = 0.1508, al = 100, k = 0.004;
        const T r43 = pow(r, 4.0 / 3.0), u = kS2 * g / (r43 * r43);
        const T as = a * jet::sasinh(u, b);
        const T num = 1.0 + as + (c - d * exp(-al * u)) * u, den = 1.0 + as + k * u * u;
        return kXpre * r43 * num / den;
    }
    template <class T>
    T one(const T& r, const T& g) const {
        return e(r, g);
    }
    template <class T>
    T two(const T& ra, const T& rb, const T& saa, const T& sbb, const T&) const {
        return e(ra, saa) + e(rb, sbb);
    }
};

// PBE exchange of one spin.
struct Pbex {
    static constexpr bool kSingle = true;
    template <class T>
    static T e(const T& r, const T& g) {
        constexpr double kap = 0.804, mu = 0.21951497276451704;
        const T r43 = pow(r, 4.0 / 3.0), u = kS2 * g / (r43 * r43);
        return kXpre * r43 * (1.0 + kap - kap / (1.0 + (mu / kap) * u));
    }
    template <class T>
    T one(const T& r, const T& g) const {
        return e(r, g);
    }
    template <class T>
    T two(const T& ra, const T& rb, const T& saa, const T& sbb, const T&) const {
        return e(ra, saa) + e(rb, sbb);
    }
};

// Shared quantities of the PW91 and PBE correlation: rs, its root, the spin variables, sigma and
// t^2 = sigma / (4 phi^2 ks^2 rho^2) with ks^2 = 4 kF / pi.
template <class T>
struct GgaC {
    Spins<T> s;
    T rs, srs, sig, phi, t2;
    GgaC(const T& ra, const T& rb, const T& saa, const T& sbb, const T& sab) : s(ra, rb) {
        const T rm3 = pow(s.rho, -1.0 / 3.0);
        rs = kRs * rm3;
        srs = std::sqrt(kRs) * pow(s.rho, -1.0 / 6.0);
        sig = saa + sbb + 2.0 * sab;
        phi = s.phi();
        const double c = kPi / (16.0 * std::cbrt(3.0 * kPi * kPi));
        t2 = c * sig * rm3 / (phi * phi * s.rho * s.rho);
    }
};

// PW91 correlation, with the local constants of the set given.
struct Pw91c {
    static constexpr bool kSingle = true;
    Pw92Set set;
    template <class T>
    T two(const T& ra, const T& rb, const T& saa, const T& sbb, const T& sab) const {
        constexpr double al = 0.09, beta = 0.06672632268006112, nu = 15.755920349483144;
        constexpr double b2a = 0.02473556743557577, ab = 2.697586091519874, ab2 = 40.42761511756372;
        const GgaC<T> q(ra, rb, saa, sbb, sab);
        const T ec = pw92_eps(q.s, q.rs, q.srs, set);
        const T g3 = q.phi * q.phi * q.phi, t2 = q.t2, t4 = t2 * t2;
        const T A = ab / (exp(-ab2 * ec / g3) - 1.0);
        const T h0 = b2a * g3 * log(1.0 + ab * (t2 + A * t4) / (1.0 + A * t2 + A * A * t4));
        const T rs = q.rs;
        const T cxc = 0.001 * (2.568 + 23.266 * rs + 0.007389 * rs * rs) /
                      (1.0 + 8.723 * rs + 0.472 * rs * rs + 0.07389 * rs * rs * rs);
        // 100 g^4 (ks^2/kF^2) t^2 with ks^2/kF^2 = 4/(pi kF).
        const T kf = std::cbrt(3 * kPi * kPi) * pow(q.s.rho, 1.0 / 3.0);
        const T damp = 100.0 * g3 * q.phi * (4.0 / kPi) * t2 / kf;
        const T h1 = nu * (cxc - 0.001853571428571429) * g3 * t2 * exp(-damp);
        (void)al;
        (void)beta;
        return q.s.rho * (ec + h0 + h1);
    }
    template <class T>
    T one(const T& r, const T& g) const {
        return two(r, T(0.0), g, T(0.0), T(0.0));
    }
};

// PBE correlation.
struct Pbec {
    static constexpr bool kSingle = true;
    Pw92Set set;
    template <class T>
    T two(const T& ra, const T& rb, const T& saa, const T& sbb, const T& sab) const {
        constexpr double gam = 0.0310906908696549, bg = 2.1461263399673642;
        const GgaC<T> q(ra, rb, saa, sbb, sab);
        const T eu = pw92_eps(q.s, q.rs, q.srs, set);
        // With x = -eu/(gamma phi^3) and y = K t^2, the argument of the logarithm is exactly
        // e^x - (e^x - 1)/(1 + y + y^2), so eu + H = gamma phi^3 ln(1 - (1 - e^-x)/(1 + y + y^2)):
        // the same function without the cancellation of eu against H at low density.
        const T gp3 = gam * q.phi * q.phi * q.phi;
        const T x = -1.0 * eu / gp3;
        const T K = bg / expm1(x), y = K * q.t2;
        return q.s.rho * gp3 * log1p(expm1(-1.0 * x) / (1.0 + y + y * y));
    }
    template <class T>
    T one(const T& r, const T& g) const {
        return two(r, T(0.0), g, T(0.0), T(0.0));
    }
};

// PZ81 local correlation per electron of one parameter set.
struct Pz81Set {
    double gam, b1, b2, a, b, c, d;
};
constexpr Pz81Set kPzU{-0.1423, 1.0529, 0.3334, 0.0311, -0.048, 0.0020, -0.0116};
constexpr Pz81Set kPzP{-0.0843, 1.3981, 0.2611, 0.01555, -0.0269, 0.0007, -0.0048};

template <class T>
T pz81_eps(const T& rs, const T& srs, const Pz81Set& p) {
    const T lr = log(rs);
    return piecewise(rs.v >= 1, p.gam / (1.0 + p.b1 * srs + p.b2 * rs), p.a * lr + p.b + p.c * rs * lr + p.d * rs);
}
template <class T>
T pz81_energy(const T& ra, const T& rb) {
    const Spins<T> s(ra, rb);
    const T rs = kRs * pow(s.rho, -1.0 / 3.0), srs = std::sqrt(kRs) * pow(s.rho, -1.0 / 6.0);
    const T eu = pz81_eps(rs, srs, kPzU), ep = pz81_eps(rs, srs, kPzP);
    return s.rho * (eu + kFzInv * s.fraw() * (ep - eu));
}

// P86 correlation: PZ81 plus the gradient correction.
struct P86c {
    static constexpr bool kSingle = true;
    template <class T>
    T two(const T& ra, const T& rb, const T& saa, const T& sbb, const T& sab) const {
        const Spins<T> s(ra, rb);
        const T rs = kRs * pow(s.rho, -1.0 / 3.0);
        const T c = 0.001667 + (0.002568 + 0.023266 * rs + 7.389e-6 * rs * rs) /
                                   (1.0 + 8.723 * rs + 0.472 * rs * rs + 0.07389 * rs * rs * rs);
        // A total sigma made negative by rounding in the caller's sab is taken as zero.
        const T sig = jet::clamp0(saa + sbb + 2.0 * sab);
        const T phi = 0.00081290825 * jet::sqrt0(sig) / (c * pow(s.rho, 7.0 / 6.0));
        const T d = std::cbrt(2.0) * sqrt(pow(0.5 * s.opz, 5.0 / 3.0) + pow(0.5 * s.omz, 5.0 / 3.0));
        return pz81_energy(ra, rb) + exp(-phi) * c * sig / (d * pow(s.rho, 4.0 / 3.0));
    }
    template <class T>
    T one(const T& r, const T& g) const {
        return two(r, T(0.0), g, T(0.0), T(0.0));
    }
};

// Exact f''(0): the spin-stiffness term is 9/8 alpha_c [(1+z)^(4/3) + (1-z)^(4/3) - 2] (1 - z^4).
constexpr Pw92Set kPw91Set{{0.031091, 0.21370, 7.5957, 3.5876, 1.6382, 0.49294},
                           {0.015545, 0.20548, 14.1189, 6.1977, 3.3662, 0.62517},
                           {0.016887, 0.11125, 10.357, 3.6231, 0.88026, 0.49671},
                           9.0 / 8.0};
constexpr Pw92Set kNw91Set{{0.0310907, 0.21370, 7.5957, 3.5876, 1.6382, 0.49294},
                           {0.01554535, 0.20548, 14.1189, 6.1977, 3.3662, 0.62517},
                           {0.0168869, 0.11125, 10.357, 3.6231, 0.88026, 0.49671},
                           kFzInv / 1.709921};
constexpr Pw92Set kPbeSet{kNw91Set.p, kNw91Set.f, kNw91Set.a, 9.0 / 8.0};
// The PW92 kernel: the shorter A constants with the six-decimal f''(0).
constexpr Pw92Set kPw92Set{kPw91Set.p, kPw91Set.f, kPw91Set.a, kFzInv / 1.709921};

struct Pw92c {
    static constexpr bool kSingle = true;
    template <class T>
    T two(const T& ra, const T& rb) const {
        const Spins<T> s(ra, rb);
        const T rs = kRs * pow(s.rho, -1.0 / 3.0), srs = std::sqrt(kRs) * pow(s.rho, -1.0 / 6.0);
        return s.rho * pw92_eps(s, rs, srs, kPw92Set);
    }
    template <class T>
    T one(const T& r) const {
        return two(r, T(0.0));
    }
};

struct Pz81c {
    static constexpr bool kSingle = true;
    template <class T>
    T two(const T& ra, const T& rb) const {
        return pz81_energy(ra, rb);
    }
    template <class T>
    T one(const T& r) const {
        return two(r, T(0.0));
    }
};

// One VWN fit in x = sqrt(rs), with Q^2 = 4c - b^2 given as its exact decimal value.
struct VwnFit {
    double a, x0, b, c, q2;
};
template <class T>
T vwn_eps(const T& x, const VwnFit& f) {
    const double q = std::sqrt(f.q2), xx0 = f.x0 * f.x0 + f.b * f.x0 + f.c;
    const T X = x * x + f.b * x + f.c, at = atan(q / (2.0 * x + f.b));
    const T dx = x - f.x0;
    return f.a * (log(x * x / X) + (2 * f.b / q) * at -
                  (f.b * f.x0 / xx0) * (log(dx * dx / X) + (2 * (f.b + 2 * f.x0) / q) * at));
}
constexpr VwnFit kVwnP{0.0310907, -0.409286, 13.0720, 42.7198, 0.002016};
constexpr VwnFit kVwnF{0.01554535, -0.743294, 20.1231, 101.578, 1.37284639};

// VWN1-RPA: the paramagnetic and ferromagnetic fits joined by h(zeta) alone; no single-spin rule.
struct Vwn1c {
    static constexpr bool kSingle = false;
    template <class T>
    T two(const T& ra, const T& rb) const {
        const Spins<T> s(ra, rb);
        const T x = 0.7876233178997433 * pow(s.rho, -1.0 / 6.0);
        const T ep = vwn_eps(x, kVwnP), ef = vwn_eps(x, kVwnF);
        return s.rho * (ep + kFzInv * s.fraw() * (ef - ep));
    }
    template <class T>
    T one(const T& r) const {
        return two(r, T(0.0));
    }
};

}  // namespace

void rks_x_pw91(int order, int n, const double* rho, const double* sigma, const RksGgaOut& out) {
    rks_gga(Pw91x{}, order, n, rho, sigma, out);
}
void uks_x_pw91(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
                const UksGgaOut& out) {
    uks_gga(Pw91x{}, order, n, ra, rb, saa, sbb, nullptr, out);
}
void rks_c_pw91(int order, int n, const double* rho, const double* sigma, const RksGgaOut& out) {
    rks_gga(Pw91c{kPw91Set}, order, n, rho, sigma, out);
}
void uks_c_pw91(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
                const double* sab, const UksGgaOut& out) {
    uks_gga(Pw91c{kPw91Set}, order, n, ra, rb, saa, sbb, sab, out);
}
void rks_pw91c_nwchem(int order, int n, const double* rho, const double* sigma, const RksGgaOut& out) {
    rks_gga(Pw91c{kNw91Set}, order, n, rho, sigma, out);
}
void uks_pw91c_nwchem(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
                      const double* sab, const UksGgaOut& out) {
    uks_gga(Pw91c{kNw91Set}, order, n, ra, rb, saa, sbb, sab, out);
}
void rks_c_pbe(int order, int n, const double* rho, const double* sigma, const RksGgaOut& out) {
    rks_gga(Pbec{kPbeSet}, order, n, rho, sigma, out);
}
void uks_c_pbe(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
               const double* sab, const UksGgaOut& out) {
    uks_gga(Pbec{kPbeSet}, order, n, ra, rb, saa, sbb, sab, out);
}
void uks_x_pbe(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
               const UksGgaOut& out) {
    uks_gga(Pbex{}, order, n, ra, rb, saa, sbb, nullptr, out);
}
void rks_c_p86(int order, int n, const double* rho, const double* sigma, const RksGgaOut& out) {
    rks_gga(P86c{}, order, n, rho, sigma, out);
}
void uks_c_p86(int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
               const double* sab, const UksGgaOut& out) {
    uks_gga(P86c{}, order, n, ra, rb, saa, sbb, sab, out);
}


void rks_c_vwn1rpa(int order, int n, const double* rho, const RksLdaOut& out) {
    rks_lda(Vwn1c{}, order, n, rho, out);
}
void uks_c_vwn1rpa(int order, int n, const double* ra, const double* rb, const UksLdaOut& out) {
    uks_lda(Vwn1c{}, order, n, ra, rb, out);
}
void rks_c_pw92(int order, int n, const double* rho, const RksLdaOut& out) { rks_lda(Pw92c{}, order, n, rho, out); }
void uks_c_pw92(int order, int n, const double* ra, const double* rb, const UksLdaOut& out) {
    uks_lda(Pw92c{}, order, n, ra, rb, out);
}
void rks_c_pz81(int order, int n, const double* rho, const RksLdaOut& out) { rks_lda(Pz81c{}, order, n, rho, out); }
void uks_c_pz81(int order, int n, const double* ra, const double* rb, const UksLdaOut& out) {
    uks_lda(Pz81c{}, order, n, ra, rb, out);
}

}  // namespace korvid
