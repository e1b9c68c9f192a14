// Potential smoothing: the charge-charge interaction of Gaussian-spread charges (Coulomb screened
// by the error function of the deformation), in energy, gradient, Hessian-row and analysis forms.
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/text.h"

namespace korvid {

namespace {

// Sums the smoothed charge energy over pairs of charge sites, or adds one atom's second
// derivatives. Both paths tag the bonded neighbours of the current site in a marker array, skip or
// scale partners by those tags, drop pairs beyond the cutoff and take the radial terms from a
// Screen. The Screen reads WARP when it is built, so the deformation must be set before the call.
// Results go to the shared arrays of ENERGI, DERIV, ANALYZ and HESSN.
constexpr int C = T_CHARGE + 1;  // component 14
constexpr double SQRTPI = 1.772453850905516;

// Exclusion markers around the reference atom xi of a site on atom ii.
void mark_around(std::vector<int32_t>& mark, int ii, int xi) {
    // Each tag is ii times a factor, and the pair loops test it for ii (skip the pair) and -ii
    // (divide its charge product by c14scale). With ii = 7 a factor of -1 gives -7, a scaled pair.
    // The reference atom's own tag is ii, which keeps a site from pairing with itself in echarge8.
    // An atom in several lists keeps the last tag written.
    mark[size_t(xi)] = ii;
    for (int j = 1; j <= COUPLE.n12[size_t(xi)]; ++j) mark[size_t(COUPLE.i12[size_t(xi)][size_t(j)])] = ELECTR.c2scale * ii;
    for (int j : COUPLE.i13[size_t(xi)]) mark[size_t(j)] = ELECTR.c3scale * ii;
    for (int j : COUPLE.i14[size_t(xi)]) mark[size_t(j)] = ELECTR.c4scale * ii;
}

struct Screen {
    double tq = 0, a = 0;
    bool on = false;
    Screen() {
        // A zero tq would make a infinite, so no deformation means plain Coulomb. With deform 4
        // and diffc 1, tq = 4 and a = 0.25; at r = 4 the energy is erf(1) = 0.843 of the bare one.
        if (WARP.deform != 0) on = true, tq = WARP.deform * WARP.diffc, a = 1 / (2 * std::sqrt(tq));
    }
    // Energy and its first and second derivatives by r of fik / r, screened.
    void eval(double fik, double r, double& e, double& de, double& d2e) const {
        const double r2 = r * r;
        if (!on) {
            e = fik / r, de = -fik / r2, d2e = 2 * fik / (r2 * r);
            return;
        }
        const double ef = std::erf(a * r);
        const double u = -r2 / (4 * tq);
        // The derivative of erf(a r) by r, as a^2 r^2 = r^2 / (4 tq). Past an exponent of -50 the
        // exponential is below 2e-22 and is dropped.
        const double g = u > -50 ? std::exp(u) / (SQRTPI * std::sqrt(tq)) : 0.0;
        e = fik * ef / r;
        de = -fik * ef / r2 + fik * g / r;
        // Uses dg/dr = -r g / (2 tq); the remaining terms gather into de.
        d2e = -2 * de / r - fik * g / (2 * tq);
    }
};

void smooth_charge(int form) {
    const int n = ATOMST.n, nion = CHARGE.nion;
    // Cleared before the test on nion, so a system without charges reports zero and not the values
    // of an earlier call.
    ENERGI.e[C] = 0;
    if (form == 1)
        for (int i = 1; i <= n; ++i) DERIV.d[C][size_t(i)] = {0, 0, 0};
    if (form == 3) {
        ACTION.n[C] = 0;
        for (int i = 1; i <= n; ++i) ANALYZ.a[C][size_t(i)] = 0;
    }
    if (nion == 0) return;
    std::vector<int32_t> mark(size_t(n + 1), 0);
    const double f = 332.05382 / ELECTR.dielec;
    switch_("CHARGE");
    const Screen sc;
    bool header = false;
    for (int i = 1; i < nion; ++i) {
        const int ii = CHARGE.iion[size_t(i)], xi = CHARGE.jion[size_t(i)];
        const bool usei = USAGE.use[size_t(ii)];
        mark_around(mark, ii, xi);
        const double fi = f * CHARGE.pchg[size_t(i)];
        for (int k = i + 1; k <= nion; ++k) {
            const int kk = CHARGE.iion[size_t(k)], xk = CHARGE.jion[size_t(k)];
            double w = 1;
            if (GROUP.use_group && !groups(w, 2, ii, kk)) continue;
            if (!usei && !USAGE.use[size_t(kk)]) continue;
            // Exclusion goes by the reference atoms, the distance by the atoms of the sites.
            if (mark[size_t(xk)] == ii) continue;
            const double xr = ATOMST.x[size_t(ii)] - ATOMST.x[size_t(kk)], yr = ATOMST.y[size_t(ii)] - ATOMST.y[size_t(kk)],
                         zr = ATOMST.z[size_t(ii)] - ATOMST.z[size_t(kk)];
            const double r2 = xr * xr + yr * yr + zr * zr;
            // A sharp cutoff: the pairs kept are neither shifted nor tapered, unlike those of
            // gb_pair.
            if (r2 > SHUNT.off2) continue;
            const double r = std::sqrt(r2);
            double fik = fi * CHARGE.pchg[size_t(k)];
            if (mark[size_t(xk)] == -ii) fik /= ELECTR.c14scale;
            double e, de, d2e;
            sc.eval(fik, r, e, de, d2e);
            if (GROUP.use_group) e *= w, de *= w;
            ENERGI.e[C] += e;
            if (form == 1) {
                const double g = de / r;
                auto& di = DERIV.d[C][size_t(ii)];
                auto& dk = DERIV.d[C][size_t(kk)];
                di[0] += g * xr, di[1] += g * yr, di[2] += g * zr;
                dk[0] -= g * xr, dk[1] -= g * yr, dk[2] -= g * zr;
            } else if (form == 3) {
                ++ACTION.n[C];
                // Half to each atom, so the atomic values add up to the total.
                ANALYZ.a[C][size_t(ii)] += 0.5 * e, ANALYZ.a[C][size_t(kk)] += 0.5 * e;
                if (INFORM.debug || (INFORM.verbose && std::fabs(e) > 100.0)) {
                    if (!header)
                        fwrite(IOUNIT.iout, "(/,' Individual Charge-Charge',' Interactions :',/,/,' Type',11X,'Atom Names',"
                                            "16X,'Charges',5X,'Distance',5X,'Energy',/)");
                    header = true;
                    fwrite(IOUNIT.iout, "(' Charge   ',I5,'-',A3,1X,I5,'-',A3,8X,2F7.2,F10.4,F12.4)", ii,
                           fitted(ATMTYP.name[size_t(ii)], 3), kk, fitted(ATMTYP.name[size_t(kk)], 3),
                           CHARGE.pchg[size_t(i)], CHARGE.pchg[size_t(k)], r, e);
                }
            }
        }
        // The markers of this site are cleared for the next one.
        mark[size_t(xi)] = 0;
        for (int j = 1; j <= COUPLE.n12[size_t(xi)]; ++j) mark[size_t(COUPLE.i12[size_t(xi)][size_t(j)])] = 0;
        for (int j : COUPLE.i13[size_t(xi)]) mark[size_t(j)] = 0;
        for (int j : COUPLE.i14[size_t(xi)]) mark[size_t(j)] = 0;
    }
}

}  // namespace

void torsion_damping(double w[7]) {
    const double b = WARP.deform * WARP.difftors;
    // The damping grows with the square of the periodicity k: for b = 0.225, w[1] = 0.80, w[2] =
    // 0.41 and w[3] = 0.13, while w[0] stays 1.
    for (int k = 0; k <= 6; ++k) w[k] = WARP.use_smooth ? std::exp(-double(k * k) * b) : 1.0;
}

void echarge6() { smooth_charge(0); }
void echarge7() { smooth_charge(1); }
void echarge9() { smooth_charge(3); }

void echarge8(int i) {
    const int n = ATOMST.n, nion = CHARGE.nion;
    int a = 0;
    for (int s = 1; s <= nion && a == 0; ++s)
        if (CHARGE.iion[size_t(s)] == i) a = s;
    // An atom without a charge site adds nothing to the Hessian.
    if (a == 0) return;
    const double fi = 332.05382 * CHARGE.pchg[size_t(a)] / ELECTR.dielec;
    std::vector<int32_t> mark(size_t(n + 1), 0);
    mark_around(mark, i, CHARGE.jion[size_t(a)]);
    switch_("CHARGE");
    const Screen sc;
    for (int k = 1; k <= nion; ++k) {
        const int kk = CHARGE.iion[size_t(k)], xk = CHARGE.jion[size_t(k)];
        double w = 1;
        if (GROUP.use_group && !groups(w, 2, i, kk)) continue;
        if (mark[size_t(xk)] == i) continue;
        const double d[3] = {ATOMST.x[size_t(i)] - ATOMST.x[size_t(kk)], ATOMST.y[size_t(i)] - ATOMST.y[size_t(kk)],
                             ATOMST.z[size_t(i)] - ATOMST.z[size_t(kk)]};
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (r2 > SHUNT.off2 || r2 == 0) continue;
        const double r = std::sqrt(r2);
        double fik = fi * CHARGE.pchg[size_t(k)];
        if (mark[size_t(xk)] == -i) fik /= ELECTR.c14scale;
        double e, de, d2e;
        sc.eval(fik, r, e, de, d2e);
        if (GROUP.use_group) de *= w, d2e *= w;
        // The block is h d d^T + g I. For a bare pair with fik = 1 and d = (2, 0, 0), g = -0.125
        // and h = 0.09375, so xx = 0.25, which is d2e, and yy = zz = -0.125.
        const double g = de / r, h = (d2e - g) / r2;
        for (int m = 0; m < 3; ++m)
            for (int c = 0; c < 3; ++c) {
                const double v = h * d[m] * d[c] + (m == c ? g : 0.0);
                HESSN.h[size_t(m)][size_t(i)][size_t(c)] += v;
                // The energy depends on the difference of the two positions, hence the opposite
                // sign for kk.
                HESSN.h[size_t(m)][size_t(kk)][size_t(c)] -= v;
            }
    }
}

}  // namespace korvid
