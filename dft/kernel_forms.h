// The batch loop shared by every kernel: clamping, the density cut-offs, the single-spin rule and
// the output layout, around a functional written once as a template of its inputs.
#pragma once
#include <cmath>

#include "dft/jet.h"
#include "dft/kernels.h"

namespace korvid::kforms {

using jet::Jet;
// Each batch driver walks the points, clamps the densities, writes zeros where the total density
// does not exceed kCut, and hands the remaining points to a routine instantiated for first- or
// second-order jets. That routine seeds the inputs as independent variables, calls the functional,
// and copies the value and derivatives to index i of the output arrays. Spins and the PW92
// functions are building blocks that functionals evaluate on the same jet type, so derivatives
// pass through them unaided. No state is carried from point to point, and order decides which
// arrays are written.
constexpr double kCut = 1.0e-20;
constexpr double kRs = 0.6203504908994;  // (3/(4 pi))^(1/3)

// A NaN fails the comparison and is returned unchanged, so it is not hidden as a zero density.
inline double pos(double x) { return x < 0 ? 0.0 : x; }

// Functional F of a gradient-corrected pair: F::two(ra, rb, saa, sbb, sab) of both spins and
// F::one(r, g) of one spin alone; F::kSingle says whether the single-spin rule applies.
template <class F, int O>
void uks_gga_point(const F& fn, double ra, double rb, double saa, double sbb, double sab, int i, int order,
                   const UksGgaOut& o) {
    // Slots count from 1 here, while the array index counts from 0: slot 7 lands in v2[6].
    auto put2 = [&](int slot, double v) {
        if (order == 2) o.v2[slot - 1][i] = v;
    };
    auto zero = [&]() {
        o.f[i] = 0;
        if (order >= 1)
            for (int k = 0; k < 5; ++k) o.v[k][i] = 0;
        if (order == 2)
            for (int k = 0; k < 15; ++k) o.v2[k][i] = 0;
    };
    // With one spin below the cut-off, only the other spin's density and sigma enter; the tiny
    // density, its sigma and sab are ignored. The test is on F::kSingle, so a functional without
    // the rule goes on to two.
    if (F::kSingle && (ra < kCut || rb < kCut)) {
        const bool beta = ra < kCut;
        using J = Jet<2, O>;
        const J f = fn.one(J::var(0, beta ? rb : ra), J::var(1, beta ? sbb : saa));
        // Clearing must come before the writes below: they fill just the surviving spin's entries,
        // and the other entries of this point would otherwise keep old contents.
        zero();
        o.f[i] = f.v;
        if (order >= 1) {
            o.v[beta ? 1 : 0][i] = f.g[0];
            o.v[beta ? 3 : 2][i] = f.g[1];
        }
        // The slots agree with the table ij further down: 1, 4 and 10 are the pairs (ra, ra), (ra,
        // saa) and (saa, saa); 2, 7 and 15 are their beta counterparts.
        put2(beta ? 2 : 1, f.hess(0, 0));
        put2(beta ? 7 : 4, f.hess(0, 1));
        put2(beta ? 15 : 10, f.hess(1, 1));
        return;
    }
    using J = Jet<5, O>;
    const J f = fn.two(J::var(0, ra), J::var(1, rb), J::var(2, saa), J::var(3, sbb), J::var(4, sab));
    o.f[i] = f.v;
    if (order >= 1)
        for (int k = 0; k < 5; ++k) o.v[k][i] = f.g[k];
    if (order == 2) {
        // Output order of the second derivatives, as pairs of input indices 0 ra, 1 rb, 2 saa, 3
        // sbb, 4 sab. The sequence is not sorted: {0, 4} comes before {0, 3}, so entry 4 is (ra,
        // sab) and entry 5 is (ra, sbb). It must stay in step with the slots used for a single
        // spin.
        static constexpr int ij[15][2] = {{0, 0}, {1, 1}, {0, 1}, {0, 2}, {0, 4}, {0, 3}, {1, 3}, {1, 4},
                                          {1, 2}, {2, 2}, {2, 4}, {2, 3}, {4, 4}, {4, 3}, {3, 3}};
        for (int k = 0; k < 15; ++k) o.v2[k][i] = f.hess(ij[k][0], ij[k][1]);
    }
}

template <class F>
void uks_gga(const F& fn, int order, int n, const double* ra, const double* rb, const double* saa, const double* sbb,
             const double* sab, const UksGgaOut& o) {
    // An order outside 0..2 returns with the outputs untouched.
    if (order < 0 || order > 2) return;
    for (int i = 0; i < n; ++i) {
        const double a = pos(ra[i]), b = pos(rb[i]);
        // Such points must be skipped before evaluation, because Spins divides by the total
        // density.
        if (a + b <= kCut) {
            o.f[i] = 0;
            if (order >= 1)
                for (int k = 0; k < 5; ++k) o.v[k][i] = 0;
            if (order == 2)
                for (int k = 0; k < 15; ++k) o.v2[k][i] = 0;
            continue;
        }
        // The mixed product sab may be negative and is therefore not clamped; a null pointer
        // stands for zero, as the exchange kernels pass.
        const double x = pos(saa[i]), y = pos(sbb[i]), z = sab ? sab[i] : 0.0;
        // Order 0 also runs the first-order jet; its gradient is computed but not stored.
        if (order == 2)
            uks_gga_point<F, 2>(fn, a, b, x, y, z, i, order, o);
        else
            uks_gga_point<F, 1>(fn, a, b, x, y, z, i, order, o);
    }
}

// Closed shell: f(rho, sigma) = F(rho/2, rho/2, sigma/4, sigma/4, sigma/4).
template <class F, int O>
void rks_gga_point(const F& fn, double r, double s, int i, int order, const RksGgaOut& o) {
    using J = Jet<2, O>;
    const J rho = J::var(0, r), sig = J::var(1, s);
    // The factors 0.5 and 0.25 enter the jets, so g and h of the result are derivatives with
    // respect to the total rho and sigma, not to one spin's share.
    const J h = 0.5 * rho, q = 0.25 * sig;
    const J f = fn.two(h, h, q, q, q);
    o.f[i] = f.v;
    if (order >= 1) {
        o.vrho[i] = f.g[0];
        // Scaled back to spin quantities: df/dsigma carries a factor 1/4, so 4 times it is the sum
        // of the saa, sbb and sab derivatives of F.
        o.vsig[i] = 4 * f.g[1];
    }
    if (order == 2) {
        // For an F symmetric in the spins, twice the second derivative in rho equals F_aa + F_ab.
        // The mixed term takes 4 and the sigma term 16 because each sigma derivative brings its
        // own 1/4.
        o.v2rr[i] = 2 * f.hess(0, 0);
        o.v2rs[i] = 4 * f.hess(0, 1);
        o.v2ss[i] = 16 * f.hess(1, 1);
    }
}

template <class F>
void rks_gga(const F& fn, int order, int n, const double* rho, const double* sigma, const RksGgaOut& o) {
    if (order < 0 || order > 2) return;
    for (int i = 0; i < n; ++i) {
        const double r = pos(rho[i]);
        if (r <= kCut) {
            o.f[i] = 0;
            if (order >= 1) o.vrho[i] = o.vsig[i] = 0;
            if (order == 2) o.v2rr[i] = o.v2rs[i] = o.v2ss[i] = 0;
            continue;
        }
        if (order == 2)
            rks_gga_point<F, 2>(fn, r, pos(sigma[i]), i, order, o);
        else
            rks_gga_point<F, 1>(fn, r, pos(sigma[i]), i, order, o);
    }
}

// Local functionals: F::two(ra, rb) and F::one(r).
template <class F, int O>
void uks_lda_point(const F& fn, double a, double b, int i, int order, const UksLdaOut& o) {
    // Same single-spin rule as for the gradient-corrected pair. Here the pointers are chosen by
    // spin, and the absent spin's derivatives and the mixed one are set to zero.
    if (F::kSingle && (a < kCut || b < kCut)) {
        const bool beta = a < kCut;
        using J = Jet<1, O>;
        const J f = fn.one(J::var(0, beta ? b : a));
        o.f[i] = f.v;
        if (order >= 1) {
            (beta ? o.vrb : o.vra)[i] = f.g[0];
            (beta ? o.vra : o.vrb)[i] = 0;
        }
        if (order == 2) {
            (beta ? o.v2bb : o.v2aa)[i] = f.hess(0, 0);
            (beta ? o.v2aa : o.v2bb)[i] = 0;
            o.v2ab[i] = 0;
        }
        return;
    }
    using J = Jet<2, O>;
    const J f = fn.two(J::var(0, a), J::var(1, b));
    o.f[i] = f.v;
    if (order >= 1) o.vra[i] = f.g[0], o.vrb[i] = f.g[1];
    if (order == 2) o.v2aa[i] = f.hess(0, 0), o.v2bb[i] = f.hess(1, 1), o.v2ab[i] = f.hess(0, 1);
}

template <class F>
void uks_lda(const F& fn, int order, int n, const double* ra, const double* rb, const UksLdaOut& o) {
    if (order < 0 || order > 2) return;
    for (int i = 0; i < n; ++i) {
        const double a = pos(ra[i]), b = pos(rb[i]);
        if (a + b <= kCut) {
            o.f[i] = 0;
            if (order >= 1) o.vra[i] = o.vrb[i] = 0;
            if (order == 2) o.v2aa[i] = o.v2bb[i] = o.v2ab[i] = 0;
            continue;
        }
        if (order == 2)
            uks_lda_point<F, 2>(fn, a, b, i, order, o);
        else
            uks_lda_point<F, 1>(fn, a, b, i, order, o);
    }
}

template <class F, int O>
void rks_lda_point(const F& fn, double r, int i, int order, const RksLdaOut& o) {
    using J = Jet<1, O>;
    const J rho = J::var(0, r), h = 0.5 * rho;
    const J f = fn.two(h, h);
    o.f[i] = f.v;
    if (order >= 1) o.vrho[i] = f.g[0];
    // Same scaling as the gradient-corrected form: F = (ra + rb)^2 gives f = rho^2 with second
    // derivative 2, and the stored 4 is F_aa + F_ab = 2 + 2.
    if (order == 2) o.v2rr[i] = 2 * f.hess(0, 0);
}

template <class F>
void rks_lda(const F& fn, int order, int n, const double* rho, const RksLdaOut& o) {
    if (order < 0 || order > 2) return;
    for (int i = 0; i < n; ++i) {
        const double r = pos(rho[i]);
        if (r <= kCut) {
            o.f[i] = 0;
            if (order >= 1) o.vrho[i] = 0;
            if (order == 2) o.v2rr[i] = 0;
            continue;
        }
        if (order == 2)
            rks_lda_point<F, 2>(fn, r, i, order, o);
        else
            rks_lda_point<F, 1>(fn, r, i, order, o);
    }
}

// Spin variables of a two-spin point: rho, 1 + zeta and 1 - zeta formed as 2 ra / rho and
// 2 rb / rho (they never round to zero while both spins are present), and zeta.
template <class T>
struct Spins {
    T rho, opz, omz, zeta;
    // Needs ra + rb nonzero. For ra = 0.3 and rb = 0.1: rho = 0.4, opz = 1.5, omz = 0.5 and zeta =
    // 0.5.
    Spins(const T& ra, const T& rb) {
        rho = ra + rb;
        const T ir = 1.0 / rho;
        opz = 2.0 * ra * ir;
        omz = 2.0 * rb * ir;
        zeta = (ra - rb) * ir;
    }
    // (1+z)^(4/3) + (1-z)^(4/3) - 2
    T fraw() const { return pow(opz, 4.0 / 3.0) + pow(omz, 4.0 / 3.0) - 2.0; }
    // [(1+z)^(2/3) + (1-z)^(2/3)] / 2
    T phi() const { return 0.5 * (pow(opz, 2.0 / 3.0) + pow(omz, 2.0 / 3.0)); }
};

// Scales fraw to run from 0 at zeta = 0 to 1 at full polarization, where fraw is 2^(4/3) - 2.
constexpr double kFzInv = 1.923661050931536;  // 1/(2^(4/3) - 2)

// One PW92 fit: -2A (1 + a1 rs) ln(1 + 1/(2A (b1 rs^1/2 + b2 rs + b3 rs^3/2 + b4 rs^2))).
struct Pw92Fit {
    double a, a1, b1, b2, b3, b4;
};
// srs must be the square root of the same rs; it is passed in so that rs^(1/2) and rs^(3/2) need
// no further root here.
template <class T>
T pw92_g(const T& rs, const T& srs, const Pw92Fit& p) {
    const T q = 2 * p.a * (p.b1 * srs + p.b2 * rs + p.b3 * rs * srs + p.b4 * rs * rs);
    return (-2 * p.a) * (1.0 + p.a1 * rs) * log(1.0 + 1.0 / q);
}
// PW92 local correlation per electron: the three fits and the coefficient c2 that multiplies
// alpha_c [(1+z)^(4/3) + (1-z)^(4/3) - 2] (1 - z^4).
struct Pw92Set {
    Pw92Fit p, f, a;
    double c2;
};
template <class T>
T pw92_eps(const Spins<T>& s, const T& rs, const T& srs, const Pw92Set& set) {
    // The third fit yields minus alpha_c, hence the sign change.
    const T e0 = pw92_g(rs, srs, set.p), e1 = pw92_g(rs, srs, set.f), ac = -pw92_g(rs, srs, set.a);
    const T fr = s.fraw(), z2 = s.zeta * s.zeta, z4 = z2 * z2;
    // At zeta = 0, fr vanishes and e0 remains. At zeta = 1 the factor 1 - z4 removes the stiffness
    // term and kFzInv * fr is 1, leaving e0 + (e1 - e0) = e1.
    return e0 + set.c2 * ac * fr * (1.0 - z4) + kFzInv * (e1 - e0) * fr * z4;
}
// The zeta = 0 limit of pw92_eps, obtained from the first fit alone without forming spin
// variables.
template <class T>
T pw92_eps0(const T& rs, const T& srs, const Pw92Set& set) {
    return pw92_g(rs, srs, set.p);
}

}  // namespace korvid::kforms
