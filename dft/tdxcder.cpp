// Functional derivatives of the TDDFT kernel to third order: Slater, Becke-88 and its long-range
// corrected short-range part, VWN5, LYP and OP written once as templates of Taylor numbers (exact
// derivatives by the chain rule), the adapters to the spin-polarised kernels of the catalogue for
// the others (second order), and the dispatch by the functional of $DFT.
#include <cmath>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/nlrc.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/jet3.h"
#include "dft/kernels.h"
#include "dft/tddft_internal.h"

namespace korvid {

using jet::Jet;
using jet::Jet3;

namespace {

constexpr double kPi = 3.141592653589793;
// Cx = -3/2 (3 / (4 pi))^(1/3), about -0.9305. It is the constant for one spin, to be used with
// that spin's own density as Cx rho^(4/3).
const double kCx = -1.5 * std::cbrt(3.0 / (4.0 * (4.0 * std::atan(1.0))));
constexpr double kBeta88 = 0.0042;

// Row and column count from 1, and columns are nbat long: with nbat = 100, row 3 of column 2 is
// element 102.
inline double& at(double* der, int nbat, int64_t row, int col) { return der[size_t(col - 1) * nbat + size_t(row - 1)]; }
// Each spin owns four columns of length ld: the density (c = 0) and the three gradient components
// (c = 1 to 3). Points count from 1 and spins from 0, so the beta density starts at column 4.
inline double dens(const XcArgs& a, int64_t p, int spin, int c) { return a.rho[size_t(p - 1) + a.ld * (4 * spin + c)]; }
inline double dot_grad(const XcArgs& a, int64_t p, int s1, int s2) {
    double s = 0;
    for (int c = 1; c <= 3; ++c) s += dens(a, p, s1, c) * dens(a, p, s2, c);
    return s;
}

// ------------------------------------------------------------------ exchange
// Derivatives of one spin's term: e, then d/drho, d/dgamma, rr, rg, gg, rrr, rrg, rgg, ggg.
struct SpinDer {
    // The zeros matter: terms that do not depend on gamma, or jets without third derivatives,
    // leave their entries untouched and these are still added to the columns.
    double e = 0, d[9] = {};
};
// Exchange columns of each derivative of SpinDer, by spin.
constexpr int kXcolA[9] = {1, 3, 5, 6, 7, 11, 12, 13, 14};
// Both tables follow the order of SpinDer::d, so entry k names the same derivative for either
// spin. Entry 2, the second density derivative, is column 5 for alpha and 8 for beta.
constexpr int kXcolB[9] = {2, 4, 8, 9, 10, 15, 16, 17, 18};

template <class J>
SpinDer spin_from_jet(const J& f) {
    // The jet must have rho as variable 0 and gamma as variable 1. The third derivatives are
    // copied when the jet type offers them, which lets one template serve both orders.
    SpinDer s;
    s.e = f.v;
    s.d[0] = f.g[0], s.d[1] = f.g[1];
    s.d[2] = f.hess(0, 0), s.d[3] = f.hess(0, 1), s.d[4] = f.hess(1, 1);
    if constexpr (requires { f.third(0, 0, 0); }) {
        s.d[5] = f.third(0, 0, 0), s.d[6] = f.third(0, 0, 1), s.d[7] = f.third(0, 1, 1), s.d[8] = f.third(1, 1, 1);
    }
    return s;
}

// Adds the spin terms of every point: term(rho, gamma, order) gives the SpinDer of one spin, valid
// only when it says so (false: nothing added).
template <class Term>
void spin_exchange(double& ex, double* eden, double* der, const XcArgs& a, Term&& term) {
    // The number of entries grows with the order: 2 first, 3 second and 4 third derivatives, hence
    // 2, 5 or 9. Columns beyond the requested order are not touched.
    const int nd = a.order >= 3 ? 9 : a.order == 2 ? 5 : 2;
    for (int64_t p = a.first; p <= a.last; ++p) {
        const int64_t r = p - a.first + 1;
        for (int spin = 0; spin < (a.nspin == 1 ? 1 : 2); ++spin) {
            const double rho = dens(a, p, spin, 0);
            // The cut-off is applied to the density of this one spin, unlike in corr_points, which
            // tests the mean of both. The negated form also skips a density that is not a number.
            if (!(rho > a.cut)) continue;
            SpinDer s;
            if (!term(rho, dot_grad(a, p, spin, spin), s)) continue;
            // With one spin given, the energy is doubled to count the other spin. The derivatives
            // are not, because they are taken with respect to one spin's density and gamma.
            const double mult = a.nspin == 1 ? 2.0 : 1.0;
            eden[r - 1] += mult * s.e;
            ex += mult * a.wt[p - 1] * s.e;
            for (int k = 0; k < nd; ++k) {
                if (a.nspin == 1) {
                    at(der, a.nbat, r, xcol(kXcolA[k])) += s.d[k];
                    // The beta column is a copy of the accumulated alpha column, not a separate
                    // sum, so it stays right when several functionals are added one after the
                    // other.
                    at(der, a.nbat, r, xcol(kXcolB[k])) = at(der, a.nbat, r, xcol(kXcolA[k]));
                } else {
                    at(der, a.nbat, r, xcol((spin == 0 ? kXcolA : kXcolB)[k])) += s.d[k];
                }
            }
        }
    }
}

// h(u) = sqrt(u) asinh(sqrt(u)) and its first three derivatives: a power series in u near 0 (the
// function is smooth in u there although not in sqrt(u)), the closed form beyond.
void xasinhx(double u, double h[4]) {
    // In the closed form the derivatives divide by powers of sqrt(u), which fails at u = 0, the
    // case of a vanishing gradient. The series has no such division.
    if (u < 0.1) {
        // h = sum a_n u^(n+1), a_n = (-1)^n (2n)! / (4^n (n!)^2 (2n+1)); 40 terms reach far below
        // rounding at u = 0.1.
        double pw[42];
        pw[0] = 1;
        for (int k = 1; k < 42; ++k) pw[k] = pw[k - 1] * u;
        h[0] = h[1] = h[2] = h[3] = 0;
        double c = 1;
        for (int n = 0; n < 40; ++n) {
            // c is updated by the ratio of successive terms. For n = 1 it becomes -1/2 and an =
            // -1/6, so the series starts u - u^2/6.
            if (n > 0) c *= -(2.0 * n - 1) / (2.0 * n);
            const double an = c / (2 * n + 1);
            const int m = n + 1;
            h[0] += an * pw[m];
            h[1] += an * m * pw[m - 1];
            // The guards keep the index of pw from going negative; the skipped terms are zero
            // anyway, since their factor m - 1 or m - 2 vanishes or the power was already
            // differentiated away.
            if (m >= 2) h[2] += an * m * (m - 1) * pw[m - 2];
            if (m >= 3) h[3] += an * m * (m - 1) * (m - 2) * pw[m - 3];
        }
        return;
    }
    using J = Jet3<1>;
    // Here u is at least 0.1, so the square root can be differentiated directly and the jet
    // supplies all three derivatives.
    const J x = J::var(0, u), s = jet::sqrt(x), f = s * jet::asinh(s);
    h[0] = f.v, h[1] = f.g[0], h[2] = f.hess(0, 0), h[3] = f.third(0, 0, 0);
}

// The Becke-88 enhancement in u = gamma / rho^(8/3): g = Cx - beta u / (1 + 6 beta h(u)).
template <class T>
T b88_g(const T& u) {
    // The derivatives of h come from xasinhx at the value of u, and apply1 carries them to the
    // jet's own variables by the chain rule. At u = 0 the result is Cx, the Slater value.
    double h[4];
    xasinhx(u.v, h);
    const T hu = jet::apply1(u, h[0], h[1], h[2], h[3]);
    return kCx - kBeta88 * u / (1.0 + 6.0 * kBeta88 * hu);
}

template <class T>
T b88_spin(const T& rho, const T& gam) {
    // The negative power needs rho > 0, which the cut-off in spin_exchange has to ensure.
    const T u = gam * pow(rho, -8.0 / 3.0);
    return pow(rho, 4.0 / 3.0) * b88_g(u);
}

template <class J>
SpinDer b88_der(double rho, double gam, double f) {
    // The weight f multiplies the jet before the entries are taken out, so the energy and all
    // derivatives are scaled alike. The variable order is the one spin_from_jet expects.
    const J e = f * b88_spin(J::var(0, rho), J::var(1, gam));
    return spin_from_jet(e);
}

// The attenuation factor F(a) of the long-range correction and its first three derivatives; false
// when the short-range part vanishes (the exchange is all long-range).
bool lc_factor(double a, double F[4], bool& plain) {
    const double sp = std::sqrt(kPi);
    // a must be positive. It grows as the density falls, so the attenuation is strongest in the
    // tail of the density.
    const double q = 1 / (4 * a * a);
    // E stands for exp(-q) - 1. For q < 0.01, that is a > 5, the direct subtraction would lose
    // digits, so tayexp takes over.
    const double E = q < 0.01 ? tayexp(-q) : std::exp(-q) - 1;
    const double B = sp * dfterf(1 / (2 * a)) + 2 * a * (E - 2 * a * a * E - 0.5);
    const double t = std::fabs(8.0 / 3.0 * a * B);
    // For tiny a the factor is 1 within rounding. plain then tells lcb88_der to use the
    // unattenuated jet and skip the chain rule.
    plain = t < 1.0e-15;
    if (plain) {
        F[0] = 1, F[1] = F[2] = F[3] = 0;
        return true;
    }
    // Here F is zero within rounding, being the difference of two nearly equal numbers. Returning
    // false makes spin_exchange drop the point for this spin.
    if (t > 0.999999999999999) return false;
    F[0] = 1 - 8.0 / 3.0 * a * B;
    // In the derivative of B the terms in exp(-q) / a^2 cancel, leaving B' = -12 a^2 E - 3. F[1]
    // is then -8/3 (B + a B'), and F[2] and F[3] follow by differentiating again; a change to F[0]
    // must be carried through all of them.
    F[1] = -8.0 / 3.0 * (B - 12 * a * a * a * E - 3 * a);
    F[2] = 128 * a * a * E + 16 * E + 32;
    F[3] = 256 * a * E + 64 * (E + 1) / a + 8 * (E + 1) / (a * a * a);
    return true;
}

template <class J>
bool lcb88_der(double rho, double gam, SpinDer& out) {
    const J r = J::var(0, rho), g = J::var(1, gam);
    const J eb = b88_spin(r, g);
    // With eb = rho^(4/3) g this makes a = emu sqrt(-2 g) / (6 sqrt(pi) rho^(1/3)). The root below
    // is defined because g never rises above Cx, which is negative.
    const double c = NLRC.emu * std::sqrt(2.0) / (6 * std::sqrt(kPi));
    const J a = c * sqrt(-eb) / r;
    double F[4];
    bool plain = false;
    if (!lc_factor(a.v, F, plain)) return false;
    // a is itself a jet in rho and gamma, so the product contains the derivatives of the
    // attenuation factor as well as those of the exchange term.
    const J e = plain ? eb : eb * jet::apply1(a, F[0], F[1], F[2], F[3]);
    out = spin_from_jet(e);
    return true;
}

// ------------------------------------------------------------------ correlation
// Variables of a correlation jet (1 rho_a .. 5 g_ab) and the columns of their derivatives.
struct CorrCols {
    // nv is the number of jet variables in use and var maps each to its correlation variable. VWN5
    // uses {1, 2}; OP uses {1, 2, 3, 4}, as it does not depend on g_ab.
    int nv;
    int var[5];
};
// Adds the derivatives of jet f (whose variable i is correlation variable cols.var[i]) to row r.
template <class J>
void add_corr(const J& f, const CorrCols& cc, double* der, int nbat, int64_t r, int order, double scale) {
    // The loops run over i <= j <= k, so each mixed derivative is added once to its column rather
    // than once per ordering of the variables.
    for (int i = 0; i < cc.nv; ++i) at(der, nbat, r, ccol(cc.var[i])) += scale * f.g[i];
    if (order >= 2)
        for (int i = 0; i < cc.nv; ++i)
            for (int j = i; j < cc.nv; ++j) at(der, nbat, r, ccol(cder2(cc.var[i], cc.var[j]))) += scale * f.hess(i, j);
    if constexpr (requires { f.third(0, 0, 0); }) {
        if (order >= 3)
            for (int i = 0; i < cc.nv; ++i)
                for (int j = i; j < cc.nv; ++j)
                    for (int k = j; k < cc.nv; ++k)
                        at(der, nbat, r, ccol(cder3(cc.var[i], cc.var[j], cc.var[k]))) += scale * f.third(i, j, k);
    }
}

// Mirror (alpha <-> beta) of every correlation column.
struct CorrMirror {
    // There are 5 first, 15 second and 35 third derivatives of five variables, 55 in total; slot 0
    // is unused because columns count from 1.
    int m[56] = {};
    CorrMirror() {
        // Variables 1 and 2 (densities) swap, as do 3 and 4 (their gammas), while 5 is its own
        // mirror. Swapped indices may come out in descending order, as in cder2(2, 1), so cder2
        // and cder3 have to accept any order.
        const int sw[6] = {0, 2, 1, 4, 3, 5};
        for (int i = 1; i <= 5; ++i) {
            m[i] = sw[i];
            for (int j = i; j <= 5; ++j) {
                m[cder2(i, j)] = cder2(sw[i], sw[j]);
                for (int k = j; k <= 5; ++k) m[cder3(i, j, k)] = cder3(sw[i], sw[j], sw[k]);
            }
        }
    }
};
const CorrMirror& corr_mirror() {
    // Built on the first call and shared afterwards; it depends on the column numbering alone.
    static const CorrMirror m;
    return m;
}
// With one spin given, every beta column takes the value of its alpha mirror.
void mirror_corr(double* der, int nbat, int64_t r, int order) {
    // The loop ends at the last column of the requested order. Just the columns whose mirror has a
    // lower number are overwritten: column 2 takes column 1, while column 1 (mirror 2) and column
    // 5 (its own mirror) stay as they are.
    const int n = CDERIX.e[size_t(std::min(order, 3))];
    const CorrMirror& cm = corr_mirror();
    for (int c = 1; c <= n; ++c)
        if (cm.m[c] < c) at(der, nbat, r, ccol(c)) = at(der, nbat, r, ccol(cm.m[c]));
}

// Loops the points whose mean density passes the cut-off: body(row, ra, rb, gaa, gbb, gab, w)
// returns the energy density it added (already scaled).
template <class Body>
void corr_points(double& ec, double* eden, double* der, const XcArgs& a, Body&& body) {
    for (int64_t p = a.first; p <= a.last; ++p) {
        // p numbers the point in the whole grid arrays and indexes rho and wt; r numbers it within
        // the batch and indexes eden and der, starting at 1.
        const int64_t r = p - a.first + 1;
        // With one spin given, beta reads the alpha columns, so rb = ra and gaa = gbb = gab, and
        // the body needs no special case.
        const int sb = a.nspin == 1 ? 0 : 1;
        const double ra = dens(a, p, 0, 0), rb = dens(a, p, sb, 0);
        if (!(0.5 * (ra + rb) > a.cut)) continue;
        const double gaa = dot_grad(a, p, 0, 0), gbb = dot_grad(a, p, sb, sb), gab = dot_grad(a, p, 0, sb);
        // The body adds its derivatives to der itself; energy and weight are handled here.
        // mirror_corr has to run afterwards, as it copies the finished alpha columns.
        const double e = body(r, ra, rb, gaa, gbb, gab);
        eden[r - 1] += e;
        ec += a.wt[p - 1] * e;
        if (a.nspin == 1) mirror_corr(der, a.nbat, r, a.order);
    }
}

struct VwnSet {
    // Q has to equal sqrt(4c - b^2) for the other constants of its set: for kVwnP, 4 * 12.9352 -
    // 3.72744^2 = 37.847 and its root is 6.152.
    double A, x0, b, c, Q;
};
constexpr VwnSet kVwnP{0.0621814 / 2, -0.10498, 3.72744, 12.9352, 6.15199081975908};
constexpr VwnSet kVwnF{0.0621814 / 4, -0.325, 7.06042, 18.0578, 4.730926909560114};
// This set is for the spin stiffness, hence the negative A; kVwnP is for the unpolarised gas and
// kVwnF for the fully polarised one.
constexpr VwnSet kVwnA{-0.03377372 / 2, -0.0047584, 1.13107, 13.0045, 7.123108759029235};

template <class T>
T vwn_eps(const T& x, const VwnSet& s) {
    const T X = x * x + s.b * x + s.c;
    const double X0 = s.x0 * s.x0 + s.b * s.x0 + s.c;
    const T at = atan(s.Q / (2.0 * x + s.b));
    // This local named at is the arctangent term and hides the column accessor of the same name
    // inside this function.
    const T dx = x - s.x0;
    return s.A * (log(x * x / X) + (2 * s.b / s.Q) * at -
                  (s.b * s.x0 / X0) * (log(dx * dx / X) + (2 * (s.b + 2 * s.x0) / s.Q) * at));
}

template <class T>
T vwn5(const T& ra, const T& rb) {
    const T rho = ra + rb;
    // x is sqrt(rs): the constant is (3 / (4 pi))^(1/6).
    const T x = 0.7876233178997433 * pow(rho, -1.0 / 6.0);
    const T ep = vwn_eps(x, kVwnP), ef = vwn_eps(x, kVwnF), ea = vwn_eps(x, kVwnA);
    const T ir = 1.0 / rho;
    const T zeta = (ra - rb) * ir;
    // 1 + zeta and 1 - zeta are formed from the densities directly, which avoids subtracting
    // nearly equal numbers when one spin dominates.
    const T opz = 2.0 * ra * ir;
    const T omz = 2.0 * rb * ir;
    const T p1 = pow(opz, 4.0 / 3.0);
    // With no beta density every power of 1 - zeta is zero.
    const T p2 = rb.v > 0 ? pow(omz, 4.0 / 3.0) : T(0.0);
    // The constant is 1 / (2^(4/3) - 2), which scales fz to run from 0 to 1. With ra = rb both
    // powers are 1 and fz = 0, so eps = ep; with rb = 0 fz and z4 are 1, so eps = ef.
    const T fz = (p1 + p2 - 2.0) * 1.9236610509315362;
    const T z2 = zeta * zeta, z4 = z2 * z2;
    const T eps = ep + fz * (z4 * (ef - ep) + ea * (1.0 - z4) * 0.5848223622634646);
    return rho * eps;
}

// LYP as E0(ra, rb) + Gaa(ra, rb) gaa + Gbb gbb + Gab gab.
struct LypParts {
    template <class T>
    static void parts(const T& ra, const T& rb, T& e0, T& gaa, T& gbb, T& gab) {
        // The form is linear in the three gammas, so their coefficients depend on the two
        // densities alone. lyp_point relies on this. Exchanging ra and rb must exchange gaa with
        // gbb and leave e0 and gab unchanged.
        const double a = 0.04918, b = 0.132, c = 0.2533, d = 0.349;
        const double cf = 0.3 * std::pow(3 * kPi * kPi, 2.0 / 3.0), c11 = std::pow(2.0, 11.0 / 3.0);
        const T rho = ra + rb;
        const T rm = pow(rho, -1.0 / 3.0);
        const T den = 1.0 + d * rm;
        const T om = exp(-c * rm) / den * pow(rho, -11.0 / 3.0);
        const T dl = c * rm + d * rm / den;
        const T rab = ra * rb;
        e0 = -4 * a * rab / (rho * den) - c11 * cf * a * b * om * rab * (pow(ra, 8.0 / 3.0) + pow(rb, 8.0 / 3.0));
        const T abom = a * b * om;
        gaa = abom * (rb * rb - rab / 9.0 * (1.0 - 3.0 * dl + (11.0 - dl) * ra / rho));
        gbb = abom * (ra * ra - rab / 9.0 * (1.0 - 3.0 * dl + (11.0 - dl) * rb / rho));
        gab = abom * ((4.0 / 3.0) * rho * rho - rab / 9.0 * (47.0 - 7.0 * dl));
    }
};

template <class J>
double lyp_point(double* der, int nbat, int64_t r, int order, double f, double ra, double rb, double gaa, double gbb,
                 double gab) {
    // A jet in the two densities is enough here: derivatives involving gamma are read off the
    // coefficients, which is cheaper than a jet in five variables.
    J e0, ga, gb, gx;
    LypParts::parts(J::var(0, ra), J::var(1, rb), e0, ga, gb, gx);
    const J* G[3] = {&ga, &gb, &gx};
    // The density derivatives of the whole form, with the gamma factors as constants.
    J whole = e0 + gaa * ga + gbb * gb + gab * gx;
    // This covers the columns with density derivatives alone. The gammas enter as plain numbers,
    // so they are held fixed as the partial derivatives require.
    add_corr(whole, CorrCols{2, {1, 2}}, der, nbat, r, order, f);
    for (int k = 0; k < 3; ++k) {
        const int v = 3 + k;
        // The derivative with respect to a gamma is its coefficient, and the mixed ones are
        // density derivatives of that coefficient. Columns with two or more gammas get nothing,
        // because the form is linear in them.
        at(der, nbat, r, ccol(v)) += f * G[k]->v;
        if (order >= 2) {
            at(der, nbat, r, ccol(cder2(1, v))) += f * G[k]->g[0];
            at(der, nbat, r, ccol(cder2(2, v))) += f * G[k]->g[1];
        }
        if constexpr (requires { G[k]->third(0, 0, 0); }) {
            if (order >= 3) {
                at(der, nbat, r, ccol(cder3(1, 1, v))) += f * G[k]->hess(0, 0);
                at(der, nbat, r, ccol(cder3(1, 2, v))) += f * G[k]->hess(0, 1);
                at(der, nbat, r, ccol(cder3(2, 2, v))) += f * G[k]->hess(1, 1);
            }
        }
    }
    // The returned energy carries f, as corr_points expects; the derivatives were scaled when
    // added.
    return f * whole.v;
}

// OP: the pair parameter q and the exchange shape K of each spin (Slater: constant; Becke-88:
// -2 g(x)) give beta = q ua ub / (ua + ub), ua = Ka ra^(1/3).
template <class T>
T op_energy(const T& ra, const T& rb, const T& gaa, const T& gbb, bool b88, double q) {
    // For Slater exchange K ignores the gammas, so their derivative columns receive zeros. For
    // Becke-88 the gradient dependence of OP comes entirely through K.
    auto K = [&](const T& r, const T& g) -> T {
        if (!b88) return T(-2 * kCx);
        return -2.0 * b88_g(g * pow(r, -8.0 / 3.0));
    };
    const T ua = K(ra, gaa) * pow(ra, 1.0 / 3.0), ub = K(rb, gbb) * pow(rb, 1.0 / 3.0);
    // For equal spins ua = ub, so the expression reduces to q ua / 2.
    const T be = q * ua * ub / (ua + ub);
    const T b2 = be * be;
    return -ra * rb * (1.5214 * be + 0.5764) / (b2 * b2 + 1.1284 * b2 * be + 0.3183 * b2);
}

// ------------------------------------------------------------------ adapters
void gga_adapter(void (*kernel)(int, int, const double*, const double*, const double*, const double*, const double*,
                                const UksGgaOut&),
                 double& ec, double* eden, double* der, const XcArgs& a, double f) {
    // correlation columns of the kernel's outputs (the 5 first, then the 15 second in its order)
    static const int c2[15] = {6, 11, 7, 8, 10, 9, 13, 14, 12, 15, 17, 16, 20, 19, 18};
    corr_points(ec, eden, der, a, [&](int64_t r, double ra, double rb, double gaa, double gbb, double gab) {
        double e = 0, v[5] = {}, v2[15] = {};
        // The kernel writes through pointers to zeroed locals, and the results are then scaled by
        // f and added, so contributions already in der survive. The arrays take one point per
        // call.
        UksGgaOut o{&e, {&v[0], &v[1], &v[2], &v[3], &v[4]}, {}};
        for (int k = 0; k < 15; ++k) o.v2[k] = &v2[k];
        kernel(a.order, 1, &ra, &rb, &gaa, &gbb, &gab, o);
        for (int k = 0; k < 5; ++k) at(der, a.nbat, r, ccol(k + 1)) += f * v[k];
        if (a.order >= 2)
            for (int k = 0; k < 15; ++k) at(der, a.nbat, r, ccol(c2[k])) += f * v2[k];
        // The kernel orders its second derivatives differently from the columns, which c2
        // resolves: its second output, rho_b rho_b, goes to column 11 and its third, rho_a rho_b,
        // to column 7, the same places lda_adapter uses.
        return f * e;
    });
}

void lda_adapter(void (*kernel)(int, int, const double*, const double*, const UksLdaOut&), double& ec, double* eden,
                 double* der, const XcArgs& a, double f) {
    // The gammas are ignored, so the columns containing them keep what they had. Second
    // derivatives go to columns 6 (aa), 11 (bb) and 7 (ab).
    corr_points(ec, eden, der, a, [&](int64_t r, double ra, double rb, double, double, double) {
        double e = 0, va = 0, vb = 0, aa = 0, bb = 0, ab = 0;
        kernel(a.order, 1, &ra, &rb, UksLdaOut{&e, &va, &vb, &aa, &bb, &ab});
        at(der, a.nbat, r, ccol(1)) += f * va;
        at(der, a.nbat, r, ccol(2)) += f * vb;
        if (a.order >= 2) {
            at(der, a.nbat, r, ccol(6)) += f * aa;
            at(der, a.nbat, r, ccol(11)) += f * bb;
            at(der, a.nbat, r, ccol(7)) += f * ab;
        }
        return f * e;
    });
}

void x_adapter(void (*kernel)(int, int, const double*, const double*, const double*, const double*, const UksGgaOut&),
               double& ex, double* eden, double* der, const XcArgs& a, double f) {
    for (int64_t p = a.first; p <= a.last; ++p) {
        const int64_t r = p - a.first + 1;
        // The kernel takes both spins at once, so with one spin given the alpha values are passed
        // twice. The energy then already counts both spins and needs no doubling, unlike in
        // spin_exchange.
        const int sb = a.nspin == 1 ? 0 : 1;
        const double ra = dens(a, p, 0, 0), rb = dens(a, p, sb, 0);
        if (!(0.5 * (ra + rb) > a.cut)) continue;
        const double saa = dot_grad(a, p, 0, 0), sbb = dot_grad(a, p, sb, sb);
        double e = 0, v[5] = {}, v2[15] = {};
        UksGgaOut o{&e, {&v[0], &v[1], &v[2], &v[3], &v[4]}, {}};
        for (int k = 0; k < 15; ++k) o.v2[k] = &v2[k];
        kernel(a.order, 1, &ra, &rb, &saa, &sbb, o);
        eden[r - 1] += f * e;
        ex += f * a.wt[p - 1] * e;
        // Four first derivatives are taken: two densities and their own gammas. The fifth slot,
        // for g_ab, is passed to the kernel but not added.
        for (int k = 0; k < 4; ++k) at(der, a.nbat, r, xcol(k + 1)) += f * v[k];
        if (a.order >= 2) {
            // ra ra, rb rb, ra saa, rb sbb, saa saa, sbb sbb: slots 1, 2, 4, 7, 10, 15
            at(der, a.nbat, r, xcol(5)) += f * v2[0];
            at(der, a.nbat, r, xcol(8)) += f * v2[1];
            at(der, a.nbat, r, xcol(6)) += f * v2[3];
            at(der, a.nbat, r, xcol(9)) += f * v2[6];
            at(der, a.nbat, r, xcol(7)) += f * v2[9];
            at(der, a.nbat, r, xcol(10)) += f * v2[14];
        }
        if (a.nspin == 1)
            for (int k = 0; k < 9; ++k) at(der, a.nbat, r, xcol(kXcolB[k])) = at(der, a.nbat, r, xcol(kXcolA[k]));
    }
}

// Being noreturn, it lets callers carry on after a check without a fallback value or a break.
[[noreturn]] void refuse(const char* text) {
    lwrite(IOFILE.iw, text);
    abrt();
}

}  // namespace

// ------------------------------------------------------------------ closed forms
void ndfslt(double& ex, double* eden, double* der, const XcArgs& a, double f) {
    spin_exchange(ex, eden, der, a, [&](double rho, double, SpinDer& s) {
        // The entries are the derivatives of fc rho^(4/3). For rho = 8, r13 = 2 and they are 16 fc
        // for the energy, then 8/3 fc, fc/9 and -fc/108. The gamma entries stay zero.
        const double r13 = std::cbrt(rho), fc = f * kCx;
        s.e = fc * rho * r13;
        s.d[0] = 4.0 / 3.0 * fc * r13;
        if (a.order >= 2) s.d[2] = 4.0 / 9.0 * fc / (r13 * r13);
        if (a.order >= 3) s.d[5] = -8.0 / 27.0 * fc / (rho * r13 * r13);
        return true;
    });
}

void ndfb88(double& ex, double* eden, double* der, const XcArgs& a, double f) {
    spin_exchange(ex, eden, der, a, [&](double rho, double gam, SpinDer& s) {
        // The jet with third derivatives is used when they are wanted; the other one also serves
        // order 1, where spin_exchange discards the second derivatives.
        s = a.order >= 3 ? b88_der<Jet3<2>>(rho, gam, f) : b88_der<Jet<2, 2>>(rho, gam, f);
        return true;
    });
}

void ndflcb88(double& ex, double* eden, double* der, const XcArgs& a) {
    spin_exchange(ex, eden, der, a, [&](double rho, double gam, SpinDer& s) {
        // A false result is passed on, so such a point adds neither energy nor derivatives. No
        // weight is applied here, in contrast to ndfb88.
        return a.order >= 3 ? lcb88_der<Jet3<2>>(rho, gam, s) : lcb88_der<Jet<2, 2>>(rho, gam, s);
    });
}

void ndfvwn(double& ec, double* eden, double* der, const XcArgs& a, double f) {
    corr_points(ec, eden, der, a, [&](int64_t r, double ra, double rb, double, double, double) {
        // VWN5 depends on the densities alone, so a jet in two variables suffices and the gamma
        // columns are left alone.
        const CorrCols cc{2, {1, 2}};
        if (a.order >= 3) {
            using J = Jet3<2>;
            const J e = vwn5(J::var(0, ra), J::var(1, rb));
            add_corr(e, cc, der, a.nbat, r, a.order, f);
            return f * e.v;
        }
        using J = Jet<2, 2>;
        const J e = vwn5(J::var(0, ra), J::var(1, rb));
        add_corr(e, cc, der, a.nbat, r, a.order, f);
        return f * e.v;
    });
}

void ndflyp(double& ec, double* eden, double* der, const XcArgs& a, double f) {
    corr_points(ec, eden, der, a, [&](int64_t r, double ra, double rb, double gaa, double gbb, double gab) {
        return a.order >= 3 ? lyp_point<Jet3<2>>(der, a.nbat, r, a.order, f, ra, rb, gaa, gbb, gab)
                            : lyp_point<Jet<2, 2>>(der, a.nbat, r, a.order, f, ra, rb, gaa, gbb, gab);
    });
}

void ndfop(double& ec, double* eden, double* der, const XcArgs& a) {
    // OP takes its shape K and parameter q from the exchange in use, so a single exchange
    // functional has to be chosen. The combined choices, such as -1, are refused too.
    const int ix = DFTEXC.ixfun;
    if (ix != 1 && ix != 2) refuse("TDDFUN: OP CORRELATION IS SUPPORTED ONLY WITH SLATER OR B88 EXCHANGE");
    const bool b88 = ix == 2;
    const double q = b88 ? 2.367 : 2.5654;
    // The chosen q is also left in the shared functional record.
    DFTEXC.qop = q;
    corr_points(ec, eden, der, a, [&](int64_t r, double ra, double rb, double gaa, double gbb, double) {
        const CorrCols cc{4, {1, 2, 3, 4}};
        if (a.order >= 3) {
            using J = Jet3<4>;
            const J e = op_energy(J::var(0, ra), J::var(1, rb), J::var(2, gaa), J::var(3, gbb), b88, q);
            add_corr(e, cc, der, a.nbat, r, a.order, 1.0);
            return e.v;
        }
        using J = Jet<4, 2>;
        const J e = op_energy(J::var(0, ra), J::var(1, rb), J::var(2, gaa), J::var(3, gbb), b88, q);
        add_corr(e, cc, der, a.nbat, r, a.order, 1.0);
        return e.v;
    });
}

// ------------------------------------------------------------------ adapters
void ndfpw91cf(double& ec, double* eden, double* der, const XcArgs& a, double f) {
    // The wrappers from here on reach second order at most, because the adapters add no third
    // derivatives. dfxcset refuses order 3 before calling them.
    gga_adapter(uks_c_pw91, ec, eden, der, a, f);
}
void ndfpbecf(double& ec, double* eden, double* der, const XcArgs& a, double f) {
    gga_adapter(uks_c_pbe, ec, eden, der, a, f);
}
void ndfp86cf(double& ec, double* eden, double* der, const XcArgs& a, double f) {
    gga_adapter(uks_c_p86, ec, eden, der, a, f);
}
void ndfnwpw91cf(double& ec, double* eden, double* der, const XcArgs& a, double f) {
    gga_adapter(uks_pw91c_nwchem, ec, eden, der, a, f);
}
void ndfvwn1(double& ec, double* eden, double* der, const XcArgs& a, double f) {
    lda_adapter(uks_c_vwn1rpa, ec, eden, der, a, f);
}
void ndfpw91lda(double& ec, double* eden, double* der, const XcArgs& a, double f) {
    lda_adapter(uks_c_pw92, ec, eden, der, a, f);
}
void ndfpz81cf(double& ec, double* eden, double* der, const XcArgs& a, double f) {
    lda_adapter(uks_c_pz81, ec, eden, der, a, f);
}
void ndfpw91xf(double& ex, double* eden, double* der, const XcArgs& a, double f) {
    x_adapter(uks_x_pw91, ex, eden, der, a, f);
}
void ndfpbexf(double& ex, double* eden, double* der, const XcArgs& a, double f) {
    x_adapter(uks_x_pbe, ex, eden, der, a, f);
}

// ------------------------------------------------------------------ dispatch
void dfxcset(double* xeden, double* xder, double* ceden, double* cder, const double* rho, const double* wt, double cut,
             double& ex, double& ec, int nbat, int64_t ld, int nspin, int order, int64_t first, int64_t last) {
    // The clamped order is used for the number of columns to clear; the functionals receive order
    // as given.
    const int o = std::min(std::max(order, 1), 3);
    std::fill(xeden, xeden + nbat, 0.0);
    // The functionals add to these arrays, so they must be zeroed first. Points below the cut-off
    // are skipped and keep these zeros.
    std::fill(xder, xder + size_t(nbat) * XDERIX.e[size_t(o)], 0.0);
    std::fill(ceden, ceden + nbat, 0.0);
    std::fill(cder, cder + size_t(nbat) * CDERIX.e[size_t(o)], 0.0);
    ex = ec = 0;
    const XcArgs a{rho, wt, cut, nbat, ld, order, nspin, first, last};
    const char* third = "3RD FUNCTIONAL DERIVATIVES ARE NOT YET AVAILABLE";
    // Positive codes select one functional and negative codes a sum, whose parts accumulate in the
    // same arrays, each with its own weight. Order 3 is open to those parts that are built on
    // Taylor numbers or closed forms.
    switch (DFTEXC.ixfun) {
        case 1:
            ndfslt(ex, xeden, xder, a, DFTEXC.slwgt);
            break;
        case 2:
            if (NLRC.lc)
                ndflcb88(ex, xeden, xder, a);
            else
                ndfb88(ex, xeden, xder, a, DFTEXC.gxwgt);
            break;
        case 3:
            if (order == 3) refuse(third);
            ndfpw91xf(ex, xeden, xder, a, CX3LYP.wpw91x);
            break;
        case 4:
            if (order == 3) refuse(third);
            ndfpbexf(ex, xeden, xder, a, CPBE0.wpbex);
            break;
        case -1:
            ndfslt(ex, xeden, xder, a, DFTEXC.slwgt);
            ndfb88(ex, xeden, xder, a, DFTEXC.gxwgt);
            break;
        case -2:
            if (order == 3) refuse(third);
            ndfslt(ex, xeden, xder, a, DFTEXC.slwgt);
            ndfb88(ex, xeden, xder, a, DFTEXC.gxwgt);
            ndfpw91xf(ex, xeden, xder, a, CX3LYP.wpw91x);
            break;
        default:
            refuse("TDDFUN: EXCHANGE FUNCTIONAL IS NOT SUPPORTED");
    }
    // LYP gets its own copy of the arguments because at third order it uses a cut-off of 1.0e-10
    // in place of the caller's. The other functionals keep the given value, also when they are
    // summed with LYP.
    XcArgs al = a;
    if (order == 3) al.cut = 1.0e-10;
    switch (DFTEXC.icfun) {
        // Code 0 means no correlation: the arrays and ec stay zero as set above.
        case 0:
            break;
        case 1:
            ndfvwn(ec, ceden, cder, a, DFTEXC.c2wgt);
            break;
        case 2:
            ndflyp(ec, ceden, cder, al, DFTEXC.c1wgt);
            break;
        case 3:
            if (order == 3) refuse(third);
            ndfpw91cf(ec, ceden, cder, a, 1.0);
            break;
        case 4:
            if (order == 3) refuse(third);
            ndfpbecf(ec, ceden, cder, a, 1.0);
            break;
        case 5:
            if (order == 3) refuse(third);
            ndfvwn1(ec, ceden, cder, a, DFTEXC.c2wgt);
            break;
        case 7:
            ndfop(ec, ceden, cder, a);
            break;
        case 8:
            if (order == 3) refuse(third);
            ndfpw91lda(ec, ceden, cder, a, 1.0);
            break;
        case 9:
            if (order == 3) refuse(third);
            ndfp86cf(ec, ceden, cder, a, 1.0);
            break;
        case 10:
            if (order == 3) refuse(third);
            ndfpz81cf(ec, ceden, cder, a, 1.0);
            break;
        case -1:
            // Both parts allow order 3, so this sum does too. The sum under -2 uses ndfvwn1, which
            // goes through an adapter, and is therefore limited to second order.
            ndfvwn(ec, ceden, cder, a, DFTEXC.c2wgt);
            ndflyp(ec, ceden, cder, al, DFTEXC.c1wgt);
            break;
        case -2:
            if (order == 3) refuse(third);
            ndfvwn1(ec, ceden, cder, a, DFTEXC.c2wgt);
            ndflyp(ec, ceden, cder, al, DFTEXC.c1wgt);
            break;
        case -3:
            if (order == 3) refuse(third);
            ndfnwpw91cf(ec, ceden, cder, a, 1.0);
            break;
        default:
            refuse("TDDFUN: CORRELATION FUNCTIONAL IS NOT SUPPORTED");
    }
}

}  // namespace korvid
