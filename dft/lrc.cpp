// Long-range correction of the local and gradient exchange: each spin keeps the short-range part
// of its exchange, found by inserting the functional's exchange factor into the attenuated
// local exchange hole; the long-range part comes from exact exchange with erf-attenuated
// integrals.
#include <cmath>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"

namespace korvid {

namespace {

// ln Gamma(a) by the Lanczos series.
double gammln(double a) {
    static const double cof[6] = {76.18009172947146,  -86.50532032941677,    24.01409824083091,
                                  -1.231739572450155, 0.1208650973866179e-2, -0.5395239384953e-5};
    // y steps before each division, so the terms are cof[i] / (a + 1 + i). dfterf calls this with
    // a = 0.5, where the result is ln sqrt(pi) = 0.5724.
    double x = a, y = a, tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    for (double c : cof) ser += c / ++y;
    return -tmp + std::log(2.5066282746310005 * ser / x);
}

void say(const char* f, double v = 0, bool with = false) {
    if (!PAR.maswrk) return;
    if (with)
        fwrite(IOFILE.iw, f, v);
    else
        fwrite(IOFILE.iw, f);
}

}  // namespace

// Uses erf(x) = sign(x) P(1/2, x^2), with P the regularised lower incomplete gamma function,
// iterating to a relative tolerance of 3e-7. Zero returns early because log(x2) is taken below.
// Running out of iterations prints a message but does not stop the run.
double dfterf(double x) {
    if (x == 0) return 0;
    constexpr int itmax = 100;
    constexpr double eps = 3.0e-7, fpmin = 1.0e-30;
    const double a = 0.5, x2 = x * x, gln = gammln(a);
    double p = 0;
    if (x2 < 1.5) {
        // power series of the incomplete gamma function
        double ap = a, sum = 1 / a, del = sum;
        bool done = false;
        for (int n = 1; n <= itmax; ++n) {
            ap += 1;
            del *= x2 / ap;
            sum += del;
            if (std::abs(del) < std::abs(sum) * eps) {
                done = true;
                break;
            }
        }
        if (!done) say("('A TOO LARGE, ITMAX TOO SMALL IN GSER')");
        p = sum * std::exp(-x2 + a * std::log(x2) - gln);
    } else {
        // continued fraction, modified Lentz
        double b = x2 + 1 - a, c = 1 / fpmin, d = 1 / b, h = d;
        bool done = false;
        for (int i = 1; i <= itmax; ++i) {
            const double an = -i * (i - a);
            b += 2;
            d = an * d + b;
            if (std::abs(d) < fpmin) d = fpmin;
            c = b + an / c;
            if (std::abs(c) < fpmin) c = fpmin;
            d = 1 / d;
            const double del = d * c;
            h *= del;
            if (std::abs(del - 1) < eps) {
                done = true;
                break;
            }
        }
        if (!done) say("('A TOO LARGE, ITMAX TOO SMALL IN GCF')");
        p = 1 - std::exp(-x2 + a * std::log(x2) - gln) * h;
    }
    if (x < 0) p = -p;
    if (p > 1) say("('DFTERF VALUE > 1.0  DFTERF= ',E20.10)", p, true);
    return p;
}

// Gives exp(x) - 1 for small x. The series starts at the linear term, which avoids the digits lost
// when 1 is subtracted from a value close to 1.
double tayexp(double x) {
    double term = x, sum = x;
    for (int k = 2; k <= 16; ++k) {
        term *= x / k;
        sum += term;
    }
    return sum;
}

// Adds the short-range exchange to p: energies times the weight p.wt, potentials without it. s[0]
// and s[1] hold the exchange factor K of the two spins, s[2] and s[3] its derivative in x = |grad
// rho| / rho^(4/3). erfn must be an error function, because its derivative is coded analytically
// below.
void lrcfun(int rks, int uks, XcPoint& p, const XcScratch& s, double wl, double wg, bool grad,
            double (*erfn)(double)) {
    if (!rks && !uks) return;
    const double pi = DFTEXC.pival, mu = NLRC.emu, sp = std::sqrt(pi);
    const double c2 = 3.0 * std::cbrt(3.0 / (4.0 * pi));
    auto one = [&](double rho, const double* g, double k, double dk, double mult, double& vr, double* vg) {
        if (rho <= 0) return;
        if (!grad) dk = 0;
        const double r13 = std::cbrt(rho), r43 = rho * r13;
        const double gn = grad ? std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) : 0.0;
        const double x = gn / r43;
        // the weighted factor: local part by wl, gradient part by wg
        const double kw = wl * c2 + wg * (k - c2), dkw = wg * dk;
        const double a = mu * std::sqrt(k) / (6 * sp * r13);
        const double e1 = erfn(1 / (2 * a));
        const double q = 1 / (4 * a * a), ex = std::exp(-q);
        // a = 10 gives q = 0.0025 and takes the series; a = 1 gives q = 0.25 and takes the direct
        // difference. The next line multiplies m by 4a^2, which would magnify a cancellation error
        // at large a.
        const double m = q >= 0.01 ? ex - 1 : tayexp(-q);
        const double v = sp * e1 + a * (2 * m - 4 * a * a * m - 1);
        // t is the fraction of the exchange removed: it tends to 0 for small a (high density) and
        // to 1 for large a (low density).
        const double t = std::abs(8.0 / 3.0 * a * v);
        if (t < 1.0e-15) {
            // no attenuation: the plain weighted spin
            p.ex1 += mult * wl * (-0.5 * r43 * c2) * p.wt;
            p.ex2 += mult * wg * (-0.5 * r43 * (k - c2)) * p.wt;
            vr += -(2.0 / 3.0) * r13 * (kw - x * dkw);
            if (gn > 0)
                for (int i = 0; i < 3; ++i) vg[i] += -0.5 * dkw * g[i] / gn;
            return;
        }
        if (t > 0.999999999999999) return;  // exchange removed entirely
        const double f = 1 - 8.0 / 3.0 * a * v;
        const double de1 = -ex / (sp * a * a), dm = ex / (2 * a * a * a);
        const double dv = sp * de1 + (2 * m - 4 * a * a * m - 1) + a * (2 * dm - 8 * a * m - 4 * a * a * dm);
        const double df = -8.0 / 3.0 * (v + a * dv);
        p.ex1 += mult * wl * (-0.5 * r43 * c2) * f * p.wt;
        p.ex2 += mult * wg * (-0.5 * r43 * (k - c2)) * f * p.wt;
        // e(r, x) = -(1/2) r^(4/3) Kw(x) F(a(r, K(x)))
        const double de_dr = -(2.0 / 3.0) * r13 * kw * f - 0.5 * r43 * kw * df * (-a / (3 * rho));
        // K acts twice, through the weighted factor and through a, which goes as sqrt(K), so da/dx
        // = a dk / (2k). That second path takes the unweighted dk because a is built from the full
        // K.
        const double de_dx = -0.5 * r43 * (dkw * f + kw * df * a / (2 * k) * dk);
        vr += de_dr - (4.0 / 3.0) * x / rho * de_dx;
        if (gn > 0)
            for (int i = 0; i < 3; ++i) vg[i] += de_dx / r43 * g[i] / gn;
    };
    if (rks) {
        // One call stands for both spins: mult = 2 doubles the energy only, the potential stays
        // that of the alpha spin, and the beta potentials are not written.
        one(p.ra, p.ga, s[0], s[2], 2.0, p.vra, p.vga);
    } else {
        one(p.ra, p.ga, s[0], s[2], 1.0, p.vra, p.vga);
        one(p.rb, p.gb, s[1], s[3], 1.0, p.vrb, p.vgb);
    }
}

}  // namespace korvid
