// The pieces that reach the batch kernels (one point, first derivatives, folded into the point
// record), PFREE exchange with its kinetic-energy models, and the long-range attenuation of the
// local and gradient exchange.
#include <cmath>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/jet.h"
#include "dft/kernels.h"

namespace korvid {

namespace {

using RksGgaK = void (*)(int, int, const double*, const double*, const RksGgaOut&);
using UksGgaK = void (*)(int, int, const double*, const double*, const double*, const double*, const double*,
                         const UksGgaOut&);
using RksLdaK = void (*)(int, int, const double*, const RksLdaOut&);
using UksLdaK = void (*)(int, int, const double*, const double*, const UksLdaOut&);

// One gradient-corrected kernel pair at one point; exchange kernels get no sab and their energy
// goes to slot 14, correlation to slot 23.
void gga_wrap(int rks, int uks, XcPoint& p, RksGgaK rk, UksGgaK uk, double w, bool exchange) {
    double* e = exchange ? &p.ex2 : &p.ec;
    if (rks) {
        // The point record holds one spin, so the closed-shell total density is twice ra and the
        // squared gradient four times saa: a spin gradient of 0.1 gives saa = 0.01, a total
        // gradient of 0.2 and sig = 0.04.
        const double rho = 2 * p.ra, sig = 4 * p.saa;
        double f = 0, vr = 0, vs = 0, d2[3];
        rk(1, 1, &rho, &sig, {&f, &vr, &vs, &d2[0], &d2[1], &d2[2]});
        // Derivatives are added with the functional weight w alone; the quadrature weight p.wt
        // enters only the energy.
        p.vra += w * vr;
        for (int i = 0; i < 3; ++i) p.vga[i] += w * vs * p.ga[i];
        *e += w * f * p.wt;
    } else if (uks) {
        double f = 0, v[5] = {}, d2[15];
        UksGgaOut o{&f, {&v[0], &v[1], &v[2], &v[3], &v[4]}, {}};
        // The output record takes an address for every second derivative, so these point at
        // scratch that is not read afterwards.
        for (int k = 0; k < 15; ++k) o.v2[k] = &d2[k];
        uk(1, 1, &p.ra, &p.rb, &p.saa, &p.sbb, exchange ? nullptr : &p.sab, o);
        p.vra += w * v[0];
        p.vrb += w * v[1];
        const double xa = exchange ? 0.0 : v[4];
        for (int i = 0; i < 3; ++i) {
            // The gradient of saa with respect to ga is 2 ga and that of sab is gb, hence the
            // factor 2 on the same-spin term and the crossed gradient in the mixed one.
            p.vga[i] += w * (2 * v[2] * p.ga[i] + xa * p.gb[i]);
            p.vgb[i] += w * (2 * v[3] * p.gb[i] + xa * p.ga[i]);
        }
        *e += w * f * p.wt;
    }
}

// The exchange kernel takes no sab: route its calls through the correlation signature.
void uks_x_pw91_5(int o, int n, const double* a, const double* b, const double* x, const double* y, const double*,
                  const UksGgaOut& u) {
    uks_x_pw91(o, n, a, b, x, y, u);
}

// rho_closed is the total density and serves only the closed-shell branch; the open-shell one
// reads ra and rb from the record. The energy goes to p.ec in both.
void lda_wrap(int rks, int uks, XcPoint& p, RksLdaK rk, UksLdaK uk, double w, double rho_closed) {
    if (rks) {
        double f = 0, vr = 0, d2 = 0;
        rk(1, 1, &rho_closed, {&f, &vr, &d2});
        p.vra += w * vr;
        p.ec += w * f * p.wt;
    } else if (uks) {
        double f = 0, va = 0, vb = 0, d2[3];
        uk(1, 1, &p.ra, &p.rb, {&f, &va, &vb, &d2[0], &d2[1], &d2[2]});
        p.vra += w * va;
        p.vrb += w * vb;
        p.ec += w * f * p.wt;
    }
}

// With pival as pi this is about 1.861, the value pfree's K takes at zero gradient, where k = a /
// ct = 16.965 / 9.116.
double slater2c() { return 3.0 * std::cbrt(3.0 / (4.0 * DFTEXC.pival)); }

}  // namespace

void pw91xf(int rks, int uks, XcPoint& p) { gga_wrap(rks, uks, p, rks_x_pw91, uks_x_pw91_5, CX3LYP.wpw91x, true); }
void pw91cf(int rks, int uks, XcPoint& p) { gga_wrap(rks, uks, p, rks_c_pw91, uks_c_pw91, 1.0, false); }
void pbecf(int rks, int uks, XcPoint& p) { gga_wrap(rks, uks, p, rks_c_pbe, uks_c_pbe, 1.0, false); }
void p86cf(int rks, int uks, XcPoint& p) { gga_wrap(rks, uks, p, rks_c_p86, uks_c_p86, 1.0, false); }
void nwpw91cf(int rks, int uks, XcPoint& p) {
    gga_wrap(rks, uks, p, rks_pw91c_nwchem, uks_pw91c_nwchem, 1.0, false);
}
void vwn1cf(int rks, int uks, XcPoint& p) {
    lda_wrap(rks, uks, p, rks_c_vwn1rpa, uks_c_vwn1rpa, DFTEXC.c2wgt, 2 * p.ra);
}
void pw91ldacf(int rks, int uks, XcPoint& p) {
    lda_wrap(rks, uks, p, rks_c_pw92, uks_c_pw92, CPW91L.wpw92c, p.ra + p.rb);
}
void pz81cf(int rks, int uks, XcPoint& p) { lda_wrap(rks, uks, p, rks_c_pz81, uks_c_pz81, 1.0, 2 * p.ra); }

// Evaluates the chosen model on a one-variable first-order jet, so t and its derivative dt by x
// come from the same expression. In model 1, x = 6 gives t = ct + 1 and dt = 1/3.
void kinetic(double x, double x2, double ct, double& t, double& dt) {
    using J = jet::Jet<1, 1>;
    const J xx = J::var(0, x);
    J r;
    switch (DFTEXC.npffg) {
        case 1: r = J(ct) + xx * xx / 36.0; break;
        case 2: r = J(ct) + 0.02484722222222222 * xx * xx; break;
        case 3: r = ct * (1.0 + 0.0044188 * xx * xx / (1.0 + 0.0253 * xx * asinh(xx))); break;
        case 4:
            // The term linear in x leaves a slope of -0.072 ct at x = 0, where the other models
            // are flat.
            r = ct * (1.0 + 0.0055 * xx * xx / (1.0 + 0.0253 * xx * asinh(xx)) -
                      0.072 * xx / (1.0 + std::pow(2.0, 5.0 / 3.0) * xx));
            break;
        case 5: {
            // For small e the quotient is about ct (1 + e) = ct + x^2/36, so this model joins
            // model 1 at low gradient.
            const J e = xx * xx / (36 * ct), e2 = e * e, e3 = e2 * e;
            r = ct * (1.0 + 0.95 * e + 14.28111 * e2 - 19.57962 * e3 + 26.64765 * e2 * e2) /
                (1.0 - 0.05 * e + 9.99802 * e2 + 2.96085 * e3);
            break;
        }
        default:
            if (PAR.maswrk) lwrite(IOFILE.iw, "INVALID NUMBER OF NPFFG =", DFTEXC.npffg);
            abrt();
    }
    (void)x2;
    t = r.v;
    dt = r.g[0];
}

void pfree(int rks, int uks, XcPoint& p, XcScratch& s) {
    if (!rks && !uks) return;
    const double pi = DFTEXC.pival, c2 = slater2c(), w = DFTEXC.gxwgt;
    const double ct = 0.6 * std::pow(6 * pi * pi, 2.0 / 3.0);
    // Handles one spin: adds its energy and potentials to the record and hands back K and dK/dx in
    // ks and dks. mult scales the energy only, since the closed-shell call must count both spins
    // while its potentials are per spin.
    auto one = [&](double rho, const double* g, double mult, double& vr, double* vg, double& ks, double& dks) {
        ks = c2;
        dks = 0;
        // An empty spin keeps the uniform values set above, and the divisions by r43 are never
        // reached.
        if (rho <= 0) return;
        const double r13 = std::cbrt(rho), r43 = rho * r13;
        const double gn = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        const double x = gn / r43;
        double t = 0, dt = 0;
        kinetic(x, x * x, ct, t, dt);
        const double a = 27 * pi / 5;
        const double k = a / t * (1 + 7 * x * x / (108 * t));
        // Product rule on k with t depending on x: the first term comes from 1/t, the other two
        // from x^2/t^2.
        const double dk = a * (-dt / (t * t) + 14 * x / (108 * t * t) - 14 * x * x * dt / (108 * t * t * t));
        p.ex2 += mult * w * (-0.5 * r43 * k) * p.wt;
        // The energy density is -0.5 rho^(4/3) K(x) with dx/drho = -(4/3) x / rho; the two parts
        // share the factor -(2/3) rho^(1/3).
        vr += w * (-(2.0 / 3.0) * r13 * (k - x * dk));
        // The gradient's direction g / gn is undefined at gn = 0, so nothing is added there.
        if (gn > 0)
            for (int i = 0; i < 3; ++i) vg[i] += w * (-0.5 * dk * g[i] / gn);
        // Only the stored K is held at or above c2, with slope 0 at that floor; the energy and
        // potentials above have already used the unclamped k.
        if (k > c2) ks = k, dks = dk;
    };
    if (rks) {
        one(p.ra, p.ga, 2.0, p.vra, p.vga, s[0], s[2]);
    } else {
        one(p.ra, p.ga, 1.0, p.vra, p.vga, s[0], s[2]);
        // A negligible beta density adds nothing to the record, but its scratch slots still get
        // the uniform values, so they never keep those of an earlier point.
        if (p.rb >= 1.0e-15)
            one(p.rb, p.gb, 1.0, p.vrb, p.vgb, s[1], s[3]);
        else
            s[1] = c2, s[3] = 0;
    }
}

}  // namespace korvid
