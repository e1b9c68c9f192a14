// Exchange and correlation pieces at one grid point. Every exchange piece has the form
// e_s = -(1/2) rho_s^(4/3) K(x_s), x_s = |grad rho_s| / rho_s^(4/3), so one helper turns a factor
// K and its slope into the energy and the density and gradient derivatives.
#include <cmath>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/mgga.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

namespace {

double slater_c() { return 1.5 * std::cbrt(3.0 / (4.0 * DFTEXC.pival)); }

struct Spin {
    double e = 0;       // energy density -(1/2) rho^(4/3) K
    double vr = 0;      // d e / d rho
    double vg[3] = {};  // d e / d grad rho
};

// One spin of a gradient exchange piece with factor k(x) and slope dk(x). A zero density gives
// zero; a zero gradient gives the local derivative and no gradient derivative.
// r13 is the cube root of rho (read only when rho > 0).
template <class F>
Spin spin_exchange(double rho, double r13, const double* g, double& kout, double& dkout, F factor) {
    Spin s;
    if (rho <= 0) {
        factor(0.0, kout, dkout);
        return s;
    }
    const double r43 = rho * r13;
    const double gn = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    const double x = gn / r43;
    double k = 0, dk = 0;
    factor(x, k, dk);
    kout = k;
    dkout = dk;
    s.e = -0.5 * r43 * k;
    s.vr = -(2.0 / 3.0) * r13 * (k - x * dk);
    if (gn > 0)
        for (int i = 0; i < 3; ++i) s.vg[i] = -0.5 * dk * g[i] / gn;
    return s;
}

void add_spin(XcPoint& p, bool beta, const Spin& s, double scale) {
    if (beta) {
        p.vrb += scale * s.vr;
        for (int i = 0; i < 3; ++i) p.vgb[i] += scale * s.vg[i];
    } else {
        p.vra += scale * s.vr;
        for (int i = 0; i < 3; ++i) p.vga[i] += scale * s.vg[i];
    }
}

// Cube roots of the point's spin densities (0 where a density is not positive), taken once for
// every piece of the point.
struct Roots {
    double a = 0, b = 0;
};
Roots roots(const XcPoint& p, int uks) {
    Roots r;
    if (p.ra > 0) r.a = std::cbrt(p.ra);
    if (uks && p.rb > 0) r.b = std::cbrt(p.rb);
    return r;
}

// A gradient exchange piece split into its local part (factor 2C, to slot 13) and the rest
// (slot 14), the local part weighted by wl and the rest by wg; c2 is 2C.
template <class F>
void gga_exchange(int rks, int uks, XcPoint& p, XcScratch& sc, double wl, double wg, double guard, bool guard_alpha,
                  double c2, const Roots& rt, F factor) {
    auto one = [&](double rho, double r13, const double* g, bool beta, double mult, double& k, double& dk) {
        const bool low = rho < guard && (beta || guard_alpha);
        if (low) {
            k = c2;
            dk = 0;
            if (rho > 0) {
                const double el = -0.5 * rho * r13 * c2;
                p.ex1 += mult * wl * el * p.wt;
            }
            return;
        }
        const Spin s = spin_exchange(rho, r13, g, k, dk, factor);
        const double el = rho > 0 ? -0.5 * rho * r13 * c2 : 0.0;
        p.ex1 += mult * wl * el * p.wt;
        p.ex2 += mult * wg * (s.e - el) * p.wt;
        // The local and gradient parts may carry different weights.
        Spin loc;
        if (rho > 0) loc.vr = -(2.0 / 3.0) * r13 * c2;
        Spin grad = s;
        grad.vr -= loc.vr;
        add_spin(p, beta, loc, wl);
        add_spin(p, beta, grad, wg);
    };
    if (rks) {
        one(p.ra, rt.a, p.ga, false, 2.0, sc[0], sc[2]);
    } else if (uks) {
        one(p.ra, rt.a, p.ga, false, 1.0, sc[0], sc[2]);
        one(p.rb, rt.b, p.gb, true, 1.0, sc[1], sc[3]);
    }
}

constexpr double kB88Beta = 0.0042;

// Slater exchange without the long-range correction; c2 is 2C, w its weight.
void slater_plain(int rks, int uks, XcPoint& p, XcScratch& s, double c2, double w, const Roots& rt) {
    auto one = [&](double rho, double r13, double mult, double& e, double& v) {
        if (rho <= 0) return;
        e += mult * w * (-0.5 * rho * r13 * c2) * p.wt;
        v += w * (-(2.0 / 3.0) * r13 * c2);
    };
    if (rks) {
        one(p.ra, rt.a, 2.0, p.ex1, p.vra);
        s[0] = c2;
    } else if (uks) {
        one(p.ra, rt.a, 1.0, p.ex1, p.vra);
        one(p.rb, rt.b, 1.0, p.ex1, p.vrb);
        s[0] = s[1] = c2;
    }
}

// Becke-88 exchange into p (c is C, w the weight of both parts).
void b88_into(int rks, int uks, XcPoint& p, XcScratch& s, double c, double w, const Roots& rt) {
    const double b = kB88Beta;
    gga_exchange(rks, uks, p, s, w, w, 1.0e-15, false, 2 * c, rt, [&](double x, double& k, double& dk) {
        const double ash = std::asinh(x), d = 1 + 6 * b * x * ash;
        k = 2 * (c + b * x * x / d);
        dk = 2 * b * (2 * x * d - x * x * 6 * b * (ash + x / std::sqrt(1 + x * x))) / (d * d);
    });
}

}  // namespace

void xc_flags(int& rks, int& uks) {
    const Word8& t = WFNOPT.scftyp;
    rks = (t == "RHF" || t == "GVB") ? 1 : 0;
    uks = (t == "UHF" || t == "ROHF") ? 1 : 0;
}

void lsdslt(int rks, int uks, XcPoint& p, XcScratch& s) {
    const double c2 = 2 * slater_c(), w = DFTEXC.slwgt;
    if (NLRC.lc) {
        s[0] = c2;
        if (uks) s[1] = c2;
        lrcfun(rks, uks, p, s, w, w, false);
        return;
    }
    slater_plain(rks, uks, p, s, c2, w, roots(p, uks));
}

void b88xf(int rks, int uks, XcPoint& p, XcScratch& s) {
    const double w = DFTEXC.gxwgt;
    // With the long-range correction the plain piece only fills the factors.
    XcPoint plain = p;
    b88_into(rks, uks, NLRC.lc ? plain : p, s, slater_c(), w, roots(p, uks));
    if (NLRC.lc) lrcfun(rks, uks, p, s, w, w, true);
}

void g96xf(int rks, int uks, XcPoint& p, XcScratch& s) {
    const double c = slater_c();
    XcPoint plain = p;
    gga_exchange(rks, uks, NLRC.lc ? plain : p, s, DFTEXC.slwgt, DFTEXC.gxwgt, 1.0e-10, true, 2 * c, roots(p, uks),
                 [&](double x, double& k, double& dk) {
                     const double sx = std::sqrt(x);
                     k = 2 * (c + x * sx / 137.0);
                     dk = 3 * sx / 137.0;
                 });
    if (NLRC.lc) lrcfun(rks, uks, p, s, DFTEXC.slwgt, DFTEXC.gxwgt, true);
}

void pbexfop(int rks, int uks, XcPoint& p, XcScratch& s) {
    const double c2 = 2 * slater_c(), kap = 0.804, mu = 0.2195149727645171;
    const double sf = 1.0 / (2 * std::cbrt(6 * DFTEXC.pival * DFTEXC.pival));
    const double wl = CPBE0.wpbex * (rks ? DFTEXC.gxwgt : DFTEXC.slwgt), wg = CPBE0.wpbex * DFTEXC.gxwgt;
    gga_exchange(rks, uks, p, s, wl, wg, 1.0e-15, false, c2, roots(p, uks), [&](double x, double& k, double& dk) {
        const double ss = sf * x, d = 1 + mu * ss * ss / kap;
        k = c2 * (1 + kap - kap / d);
        dk = c2 * 2 * mu * ss / (d * d) * sf;
    });
}

void optxxf(int rks, int uks, XcPoint& p) {
    const double a2 = EXFACT.optxa2, gam = 0.006;
    XcScratch dummy{};
    auto one = [&](double rho, const double* g, bool beta, double mult) {
        double k = 0, dk = 0;
        const Spin s = spin_exchange(rho, rho > 0 ? std::cbrt(rho) : 0.0, g, k, dk, [&](double x, double& kk, double& dkk) {
            const double d = 1 + gam * x * x, u = gam * x * x / d, du = 2 * gam * x / (d * d);
            kk = 2 * a2 * u * u;
            dkk = 4 * a2 * u * du;
        });
        p.ex2 += mult * s.e * p.wt;
        add_spin(p, beta, s, 1.0);
    };
    (void)dummy;
    if (rks) {
        one(p.ra, p.ga, false, 2.0);
    } else if (uks) {
        one(p.ra, p.ga, false, 1.0);
        if (p.rb >= 1.0e-15) one(p.rb, p.gb, true, 1.0);
    }
}

namespace {

// One VWN fit, with the parts of its formula that do not depend on the point formed once (each
// as the same expression, so the same values).
struct VwnFit {
    double a, x0, b, c;
    double q, qq, xx0, k1, k2, k3, k4, k5;
    VwnFit(double a_, double x0_, double b_, double c_) : a(a_), x0(x0_), b(b_), c(c_) {
        q = std::sqrt(4 * c - b * b), qq = q * q, xx0 = x0 * x0 + b * x0 + c;
        k1 = 2 * b / q, k2 = b * x0 / xx0, k3 = 2 * (b + 2 * x0) / q, k4 = 4 * b, k5 = 4 * (b + 2 * x0);
    }
};
const VwnFit kVwnPara(0.0310907, -0.10498, 3.72744, 12.9352), kVwnFerro(0.01554535, -0.32500, 7.06042, 18.0578),
    kVwnStiff(-0.01688686, -0.0047584, 1.13107, 13.0045);

// The fit's energy per particle and its derivative in x = sqrt(r_s).
void vwn_fit(double x, const VwnFit& f, double& e, double& de) {
    const double a = f.a, x0 = f.x0, b = f.b, c = f.c, q = f.q;
    const double xx = x * x + b * x + c;
    const double at = std::atan(q / (2 * x + b)), t = 2 * x + b;
    e = a * (std::log(x * x / xx) + f.k1 * at - f.k2 * (std::log((x - x0) * (x - x0) / xx) + f.k3 * at));
    de = a * (2 / x - t / xx - f.k4 / (t * t + f.qq) - f.k2 * (2 / (x - x0) - t / xx - f.k5 / (t * t + f.qq)));
}

}  // namespace

void vwn5cf(int rks, int uks, XcPoint& p) {
    const double w = DFTEXC.c2wgt;
    if (!rks && !uks) return;
    const double rho = rks ? 2 * p.ra : p.ra + p.rb;
    if (rho <= 0) return;
    const double x = 0.7876233178997433 / std::pow(rho, 1.0 / 6.0);
    double ep, dep;
    vwn_fit(x, kVwnPara, ep, dep);
    if (rks) {
        p.ec += w * rho * ep * p.wt;
        p.vra += w * (ep - x / 6 * dep);
        return;
    }
    double ef, def, ac, dac;
    vwn_fit(x, kVwnFerro, ef, def);
    vwn_fit(x, kVwnStiff, ac, dac);
    const double z = (p.ra - p.rb) / rho;
    const double zp = std::cbrt(1 + z), zm = std::cbrt(1 - z);
    const double g = (1 + z) * zp + (1 - z) * zm - 2;
    const double dg = (4.0 / 3.0) * (zp - zm);
    const double den = std::cbrt(16.0) - 2;  // 2^(4/3) - 2
    const double f = g / den, df = dg / den, fr = 1.125 * g, dfr = 1.125 * dg;
    const double z3 = z * z * z, z4 = z3 * z;
    const double eps = ep + ac * fr * (1 - z4) + (ef - ep) * f * z4;
    const double deps_x = dep + dac * fr * (1 - z4) + (def - dep) * f * z4;
    const double deps_z = ac * (dfr * (1 - z4) - 4 * z3 * fr) + (ef - ep) * (df * z4 + 4 * z3 * f);
    p.ec += w * rho * eps * p.wt;
    const double common = eps - x / 6 * deps_x;
    p.vra += w * (common + (1 - z) * deps_z);
    p.vrb += w * (common - (1 + z) * deps_z);
}

namespace {

// LYP energy density and its derivatives in rho_a, rho_b, sigma_aa, sigma_ab, sigma_bb.
struct LypOut {
    double f = 0, fa = 0, fb = 0, faa = 0, fab = 0, fbb = 0;
};
// 2^(11/3) C_F, the one constant of the form that depends on the run's pi.
double lyp_c2() {
    const double pi = DFTEXC.pival, cf = 0.3 * std::pow(3 * pi * pi, 2.0 / 3.0);
    return std::pow(2.0, 11.0 / 3.0) * cf;
}
// With both = false only the derivative in rho_a is formed (a closed shell needs no other: the
// one in rho_b is the same there).
template <bool both>
LypOut lyp(double ra, double rb, double saa, double sab, double sbb, double c2) {
    const double a4d = 0.5636676217765043, abd = 0.018601031518624644, c = 0.2533, d = 0.349;
    LypOut o;
    const double r = ra + rb;
    if (r <= 0) return o;
    const double rm = 1 / std::cbrt(r), den = 1 / d + rm;  // (1 + d rho^-1/3) / d
    const double om = std::exp(-c * rm) / den * std::pow(r, -11.0 / 3.0);  // omega times d
    const double dl = c * rm + rm / den;
    const double dom = om * (dl - 11) / (3 * r);
    const double ddl = -(rm / (3 * r)) * (c + 1 / (d * den * den));
    const double ra83 = std::pow(ra, 8.0 / 3.0), rb83 = both ? std::pow(rb, 8.0 / 3.0) : ra83;
    const double gaa = ra * rb / 9 * (1 - 3 * dl - (dl - 11) * ra / r) - rb * rb;
    const double gbb = ra * rb / 9 * (1 - 3 * dl - (dl - 11) * rb / r) - ra * ra;
    const double gab = ra * rb * (47 - 7 * dl) / 9 - 4.0 / 3.0 * r * r;
    const double s = c2 * ra * rb * (ra83 + rb83) + gaa * saa + gab * sab + gbb * sbb;
    o.f = -a4d * ra * rb / (r * den) - abd * om * s;
    o.faa = -abd * om * gaa;
    o.fab = -abd * om * gab;
    o.fbb = -abd * om * gbb;
    // d(1/(r den))/dr = -1/(r^2 den) + rm/(3 r^2 den^2)
    const double dinv = -1 / (r * r * den) + rm / (3 * r * r * den * den);
    auto dside = [&](double x, double y, double sxx, double syy, double x83, double y83) {
        // derivative with respect to x (the other spin density y held fixed)
        const double dt1 = -a4d * (y / (r * den) + x * y * dinv);
        const double dgxx = y / 9 * (1 - 3 * dl - (dl - 11) * x / r) +
                            x * y / 9 * (-3 * ddl - ddl * x / r - (dl - 11) * y / (r * r));
        const double dgyy = y / 9 * (1 - 3 * dl - (dl - 11) * y / r) +
                            x * y / 9 * (-3 * ddl - ddl * y / r + (dl - 11) * y / (r * r)) - 2 * x;
        const double dgab = y * (47 - 7 * dl) / 9 - 7 * x * y * ddl / 9 - 8.0 / 3.0 * r;
        const double ds = c2 * (y * (x83 + y83) + x * y * (8.0 / 3.0) * std::pow(x, 5.0 / 3.0)) + dgxx * sxx +
                          dgab * sab + dgyy * syy;
        return dt1 - abd * (dom * s + om * ds);
    };
    o.fa = dside(ra, rb, saa, sbb, ra83, rb83);
    if (both) o.fb = dside(rb, ra, sbb, saa, rb83, ra83);
    return o;
}

// LYP into p, c2 from lyp_c2().
void lyp_into(int rks, int uks, XcPoint& p, double c2) {
    const double w = DFTEXC.c1wgt;
    if (rks) {
        const LypOut o = lyp<false>(p.ra, p.ra, p.saa, p.saa, p.saa, c2);
        p.ec += w * o.f * p.wt;
        p.vra += w * o.fa;
        for (int i = 0; i < 3; ++i) p.vga[i] += w * (2 * o.faa + o.fab) * p.ga[i];
    } else if (uks) {
        const LypOut o = lyp<true>(p.ra, p.rb, p.saa, p.sab, p.sbb, c2);
        p.ec += w * o.f * p.wt;
        p.vra += w * o.fa;
        p.vrb += w * o.fb;
        for (int i = 0; i < 3; ++i) {
            p.vga[i] += w * (2 * o.faa * p.ga[i] + o.fab * p.gb[i]);
            p.vgb[i] += w * (2 * o.fbb * p.gb[i] + o.fab * p.ga[i]);
        }
    }
}

}  // namespace

void lypcf(int rks, int uks, int nb, XcPoint& p) {
    (void)nb;  // the closed form divides by no spin density, so an empty beta set needs no care
    lyp_into(rks, uks, p, lyp_c2());
}

void opcor(int rks, int uks, XcPoint& p, const XcScratch& s) {
    const double q = DFTEXC.qop;
    if (!rks && !uks) return;
    const double ra = p.ra, rb = rks ? p.ra : p.rb;
    if (ra <= 0 || rb <= 0) return;
    if (uks && ra > 1.0e4 * rb) return;
    const double ka = s[0], kb = rks ? s[0] : s[1], dka = s[2], dkb = rks ? s[2] : s[3];
    const double a13 = std::cbrt(ra), b13 = std::cbrt(rb);
    const double A = a13 * ka, B = b13 * kb, sAB = A + B;
    const double beta = q * A * B / sAB;
    const double b2 = beta * beta, b3 = b2 * beta;
    const double num = 1.5214 * beta + 0.5764, den = b3 * beta + 1.1284 * b3 + 0.3183 * b2;
    const double R = num / den;
    const double dR = (1.5214 * den - num * (4 * b3 + 3 * 1.1284 * b2 + 2 * 0.3183 * beta)) / (den * den);
    const double e = -ra * rb * R;
    const double dbA = q * B * B / (sAB * sAB), dbB = q * A * A / (sAB * sAB);
    // A as a function of its spin's density and gradient norm.
    auto side = [&](double rho, double r13, double k, double dk, const double* g, double dbd, double other,
                    double& vr, double* vg) {
        const double gn = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        const double x = gn / (rho * r13);
        const double dAdr = k / (3 * r13 * r13) + r13 * dk * (-(4.0 / 3.0) * x / rho);
        vr += -other * R - ra * rb * dR * dbd * dAdr;
        if (gn > 0)
            for (int i = 0; i < 3; ++i) vg[i] += -ra * rb * dR * dbd * dk * g[i] / (gn * rho);
    };
    if (rks) {
        p.ec += e * p.wt;
        side(ra, a13, ka, dka, p.ga, dbA, rb, p.vra, p.vga);
    } else {
        p.ec += e * p.wt;
        side(ra, a13, ka, dka, p.ga, dbA, rb, p.vra, p.vga);
        side(rb, b13, kb, dkb, p.gb, dbB, ra, p.vrb, p.vgb);
    }
}

namespace {
// The meta-GGA kernels' view of the point record, their energy going to e.
MggaArgs mgga_args(int rks, int uks, XcPoint& p, double* e) {
    MggaArgs a;
    a.rks = rks, a.uks = uks;
    a.ra = p.ra, a.rb = p.rb, a.gaa = p.saa, a.gbb = p.sbb;
    a.dra = p.ga, a.drb = p.gb, a.w = p.wt;
    a.e = e, a.vra = &p.vra, a.vga = p.vga, a.vta = &p.vtaua, a.vrb = &p.vrb, a.vgb = p.vgb, a.vtb = &p.vtaub;
    a.ta = p.taua, a.tb = p.taub;
    return a;
}

void calcexc_flagged(XcPoint& p, int rks, int uks) {
    XcScratch s{};
    // A meta-GGA exchange and correlation of the same family go through one evaluation of the
    // point's spin quantities.
    const int ix = DFTEXC.ixfun;
    if (ix >= 11 && ix <= 13 && DFTEXC.icfun == ix) {
        const int set = ix == 11 ? CM05.m05set : CM06.m06set;
        mggaxcf(ix, mgga_args(rks, uks, p, &p.ex2), set, mgga_args(rks, uks, p, &p.ec), set);
        return;
    }
    switch (DFTEXC.ixfun) {
        case 0:
            if (DFTEXC.icfun == 7) {
                XcPoint d = p;
                b88xf(rks, uks, d, s);
            }
            break;
        case 1: lsdslt(rks, uks, p, s); break;
        case 2: b88xf(rks, uks, p, s); break;
        case 3: pw91xf(rks, uks, p); break;
        case 4: pbexfop(rks, uks, p, s); break;
        case 5: g96xf(rks, uks, p, s); break;
        case 6: pfree(rks, uks, p, s); break;
        case 7:
            lsdslt(rks, uks, p, s);
            optxxf(rks, uks, p);
            break;
        case 11: m05xf(mgga_args(rks, uks, p, &p.ex2), CM05.m05set); break;
        case 12: vs98xf(mgga_args(rks, uks, p, &p.ex2), CM06.m06set); break;
        case 13: m06xf(mgga_args(rks, uks, p, &p.ex2), CM06.m06set); break;
        case -1:
            lsdslt(rks, uks, p, s);
            b88xf(rks, uks, p, s);
            break;
        case -2:
            lsdslt(rks, uks, p, s);
            b88xf(rks, uks, p, s);
            pw91xf(rks, uks, p);
            break;
        default:
            if (PAR.maswrk) lwrite(IOFILE.iw, "CANNOT USE THIS EXCHANGE FUNCTIONAL");
            abrt();
    }
    switch (DFTEXC.icfun) {
        case 0: break;
        case 1: vwn5cf(rks, uks, p); break;
        case 2: lypcf(rks, uks, INFOA.nb, p); break;
        case 3: pw91cf(rks, uks, p); break;
        case 4: pbecf(rks, uks, p); break;
        case 5: vwn1cf(rks, uks, p); break;
        case 7: opcor(rks, uks, p, s); break;
        case 8: pw91ldacf(rks, uks, p); break;
        case 9: p86cf(rks, uks, p); break;
        case 10: pz81cf(rks, uks, p); break;
        case 11: m05cf(mgga_args(rks, uks, p, &p.ec), CM05.m05set); break;
        case 12: vs98cf(mgga_args(rks, uks, p, &p.ec), CM06.m06set); break;
        case 13: m06cf(mgga_args(rks, uks, p, &p.ec), CM06.m06set); break;
        case -3: nwpw91cf(rks, uks, p); break;
        case -1:
            vwn5cf(rks, uks, p);
            lypcf(rks, uks, INFOA.nb, p);
            break;
        case -2:
            vwn1cf(rks, uks, p);
            lypcf(rks, uks, INFOA.nb, p);
            break;
        default:
            if (PAR.maswrk) lwrite(IOFILE.iw, "CANNOT USE THIS CORRELATIONAL FUNCTIONAL");
            abrt();
    }
}

}  // namespace

void calcexc(XcPoint& p) {
    int rks = 0, uks = 0;
    xc_flags(rks, uks);
    calcexc_flagged(p, rks, uks);
}

void calcexc_points(XcPoint* pts, int n) {
    int rks = 0, uks = 0;
    xc_flags(rks, uks);
    const int ix = DFTEXC.ixfun, ic = DFTEXC.icfun;
    // Slater and Becke-88 exchange with VWN5 and LYP correlation (SVWN, BLYP, B3LYP and their
    // weightings): the constants once, each point's cube roots once for both exchange pieces.
    const bool slater = ix == 1 || ix == -1, b88 = ix == 2 || ix == -1;
    const bool vwn = ic == 1 || ic == -1, lypc = ic == 2 || ic == -1;
    const bool family = (slater || b88) && (ic == 0 || vwn || lypc) && !NLRC.lc && (rks || uks);
    if (!family) {
        // The wave-function flags once for the block, not at every point.
        for (int i = 0; i < n; ++i) calcexc_flagged(pts[i], rks, uks);
        return;
    }
    const double c = slater_c(), c2 = 2 * slater_c(), ws = DFTEXC.slwgt, wx = DFTEXC.gxwgt;
    const double lc2 = lypc ? lyp_c2() : 0.0;
    for (int i = 0; i < n; ++i) {
        XcPoint& p = pts[i];
        XcScratch s{};
        const Roots rt = roots(p, uks);
        if (slater) slater_plain(rks, uks, p, s, c2, ws, rt);
        if (b88) b88_into(rks, uks, p, s, c, wx, rt);
        if (vwn) vwn5cf(rks, uks, p);
        if (lypc) lyp_into(rks, uks, p, lc2);
    }
}

}  // namespace korvid
