// The reaction-path integrators as functions of a slope field, the quick parabola fits of the
// stabilisation, and the GS2 step on the hypersphere.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/run.h"
#include "geometry/irc.h"

namespace korvid {

// Supplies the numerical core of path following: displacement formulas driven by a slope callback,
// parabola fits with a line search, and a constrained step built from eigenvalues and
// eigenvectors. The integrators work in mass-weighted displacements and take a signed step, so a
// caller going downhill passes a negative h. They keep nothing between calls; history slopes,
// energies and the geometry belong to the caller. The line search tries a two-energy fit first and
// falls back to a three-point parabola. Failures come back as a bool or a status code.
double ircdst(const double* x1, const double* x2, const double* sqm, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) {
        const double d = (x1[i] - x2[i]) / sqm[i];
        s += d * d;
    }
    return std::sqrt(s);
}

// One three-thousandth of the stride, held between 5.0e-5 and 2.0e-4: a stride of 0.3 gives
// 1.0e-4, while 0.9 would give 3.0e-4 and is cut to 2.0e-4.
double irc_default_gcut(double stride) { return std::max(5.0e-5, std::min(2.0e-4, stride * 0.0003333333333333334)); }
double irc_default_rcut(double stride) { return std::max(5.0e-4, std::min(2.0e-3, stride * 0.0033333333333333335)); }

// D doubles as scratch: each stage writes its trial displacement there before calling F, so after
// a false return it holds that trial and not a step. G1 to G3 go back to the caller, since ircstp
// seeds the AMPC4 history with them.
bool irc_rk4(double h, const std::vector<double>& gb, const IrcSlope& f, const IrcSym& sym, std::vector<double>& d,
             std::vector<double>& g1, std::vector<double>& g2, std::vector<double>& g3) {
    const size_t n = gb.size();
    std::vector<double> k1(n), k2(n), k3(n), k4(n);
    d.assign(n, 0.0);
    auto stage = [&](const std::vector<double>& k, double frac, std::vector<double>& g) {
        for (size_t i = 0; i < n; ++i) d[i] = k[i] * frac;
        if (sym) sym(d);
        return f(d, g);
    };
    for (size_t i = 0; i < n; ++i) k1[i] = h * gb[i];
    if (!stage(k1, 0.5, g1)) return false;
    for (size_t i = 0; i < n; ++i) k2[i] = h * g1[i];
    if (!stage(k2, 0.5, g2)) return false;
    for (size_t i = 0; i < n; ++i) k3[i] = h * g2[i];
    if (!stage(k3, 1.0, g3)) return false;
    for (size_t i = 0; i < n; ++i) k4[i] = h * g3[i];
    for (size_t i = 0; i < n; ++i) d[i] = (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]) / 6;
    if (sym) sym(d);
    return true;
}

// GA0 is the newest of the earlier slopes and GA2 the oldest. Both coefficient sets sum to 24, so
// equal slopes give H * GB from predictor and corrector alike.
bool irc_ampc4(double h, const std::vector<double>& gb, const std::vector<double>& ga0, const std::vector<double>& ga1,
               const std::vector<double>& ga2, const IrcSlope& f, const IrcSym& sym, std::vector<double>& d,
               bool& rescaled, double& err) {
    const size_t n = gb.size();
    std::vector<double> p(n), gs(n);
    rescaled = false;
    for (;;) {
        for (size_t i = 0; i < n; ++i) p[i] = h / 24 * (55 * gb[i] - 59 * ga0[i] + 37 * ga1[i] - 9 * ga2[i]);
        if (sym) sym(p);
        if (!f(p, gs)) return false;
        d.assign(n, 0.0);
        for (size_t i = 0; i < n; ++i) d[i] = h / 24 * (9 * gs[i] + 19 * gb[i] - 5 * ga0[i] + ga1[i]);
        if (sym) sym(d);
        double s = 0;
        for (size_t i = 0; i < n; ++i) s += (p[i] - d[i]) * (p[i] - d[i]);
        err = std::sqrt(s) / 14;
        if (err < 5.0e-6 || rescaled) return true;
        // ERR is at least 5.0e-6 here, so the factor is below one: an error of 1.0667e-4 gives
        // (1/64)^(1/6) = 0.5. RESCALED makes the second pass return whatever its error, which
        // limits the loop to two slope evaluations.
        h *= std::pow(1.6666666666666669e-6 / err, 1.0 / 6.0);
        rescaled = true;
    }
}

// SAB must not be zero. With STRIDE = SAB = 0.2, C is 0.1 and the step is -0.3 GB + 0.1 GA.
void irc_quad(double stride, double sab, const std::vector<double>& gb, const std::vector<double>& ga,
              std::vector<double>& d) {
    // The second-order term is the change of the path direction from QA to QB over SAB: its
    // gradient at QA enters with the opposite sign to that at QB, so that a straight path gives
    // a step of length STRIDE.
    const double c = stride * stride / (2 * sab);
    d.resize(gb.size());
    for (size_t i = 0; i < gb.size(); ++i) d[i] = -(stride + c) * gb[i] + c * ga[i];
}

// Fits E(0), the slope at 0 and E(X), with X positive. E0 = 0, SLOPE = -2 and E1 = -1 at X = 1
// give C2 = 1 and a stationary point at 1, inside the accepted range -X to 2X. A zero C2 makes
// TMIN infinite or no number, and the comparison rejects it.
bool qfit1v(double e0, double slope, double e1, double& c0, double& c1, double& c2, double x, int unit) {
    c0 = e0;
    c1 = slope;
    c2 = (e1 - e0 - x * slope) / (x * x);
    const double tmin = c1 / (-2 * c2);
    const bool ok = -x <= tmin && tmin <= 2 * x;
    if (!ok && PAR.maswrk && unit > 0)
        fwrite(unit,
               "(10X,'PARABOLIC FIT TO 2 ENERGIES AND 1 GRADIENT',' REJECTED DUE TO LARGE XMIN.',/,10X,"
               "'XMIN,EMIN=',F12.6,F16.9,2X,'C0,C1,C2=',3F16.10,/,10X,'EXPLICIT LINEAR SEARCH WILL BE PERFORMED')",
               tmin, c0 + tmin * (c1 + c2 * tmin), c0, c1, c2);
    return ok;
}

void irc_parabola(const double* s, const double* e, double& c0, double& c1, double& c2) {
    const double s1 = s[0], s2 = s[1], s3 = s[2], e1 = e[0], e2 = e[1], e3 = e[2];
    c2 = ((e1 - e2) * (s2 - s3) - (e2 - e3) * (s1 - s2)) /
         ((s1 * s1 - s2 * s2) * (s2 - s3) - (s2 * s2 - s3 * s3) * (s1 - s2));
    c1 = ((s2 * s2 - s1 * s1) * c2 + (e1 - e2)) / (s1 - s2);
    c0 = e1 - c2 * s1 * s1 - c1 * s1;
}

// Returns 0 with a fit, 1 when ten points gave none, 2 when an energy failed. POINTS counts the
// start as point 1, so at most nine energies are requested.
int irc_line_search(double delta, double e0, double slope, const IrcLineEnergy& f, double& c0, double& c1, double& c2,
                    int& points, int unit) {
    double ss[11] = {0}, es[11] = {0};
    es[1] = e0;
    int k = 1;
    double t = delta;
    for (;;) {
        ++k;
        points = k;
        if (k > 10) return 1;
        double e = 0;
        if (!f(k, t, e)) return 2;
        es[k] = e;
        ss[k] = t;
        if (k == 2 && qfit1v(es[1], slope, es[2], c0, c1, c2, t, unit)) return 0;
        if (es[k - 1] < es[k]) {
            if (k > 2) {
                // The middle of these three points is no higher than the first and lower than the
                // last, so the parabola's minimum is bracketed.
                irc_parabola(&ss[k - 2], &es[k - 2], c0, c1, c2);
                return 0;
            }
            // Uphill at +DELTA: the search turns round, with the trial point first in the table.
            std::swap(es[1], es[2]);
            std::swap(ss[1], ss[2]);
            // The table now runs +DELTA, 0 and the next trial is -DELTA; if that is lower still,
            // doubling goes on to -2 DELTA.
            t = -t;
        } else {
            t = 2 * t;
        }
    }
}

int gs2_sphere_step(const double* e, const double* v, int n, const double* d, const double* g, double r,
                    std::vector<double>& delta, double& lambda, double& b, double& lo, double& hi) {
    std::vector<double> ek(n), dk(n), gk(n);
    b = 0;
    bool have_b = false;
    for (int k = 0; k < n; ++k) {
        const double* vk = v + size_t(k) * n;
        double sd = 0, sg = 0;
        for (int i = 0; i < n; ++i) {
            sd += d[i] * vk[i];
            sg += g[i] * vk[i];
        }
        // A mode this flat is dropped, and the exact zero in EK marks it for the later loops; a
        // kept eigenvalue cannot be zero.
        if (std::fabs(e[k]) < 1.0e-9) {
            ek[k] = dk[k] = gk[k] = 0;
        } else {
            ek[k] = e[k];
            dk[k] = sd;
            gk[k] = sg;
            if (!have_b) {
                b = e[k];
                have_b = true;
            }
        }
    }
    auto f = [&](double lam) {
        double s = 0;
        for (int k = 0; k < n; ++k) {
            if (ek[k] == 0) continue;
            const double p = (ek[k] * dk[k] - gk[k]) / (ek[k] - lam);
            s += p * p;
        }
        return s - r * r;
    };
    const double eps = std::max(1.0e-16 * std::fabs(b), 1.0e-15);
    const double big = std::max(std::fabs(b), 1000.0);
    lo = b - 0.1;
    hi = b - 0.025;
    // The bracket widens geometrically; where the eigenvalue is so large that b - 0.1 rounds to
    // b itself the bounds never move, so a bracket that stops changing, or a function that is no
    // number, is a failure as much as bounds that reached their limits.
    for (int it = 0; f(lo) * f(hi) >= 0 || !std::isfinite(f(lo) * f(hi)); ++it) {
        const bool lo_held = lo <= -1000 * big, hi_held = hi >= b - eps;
        if ((lo_held && hi_held) || it >= 400 || !std::isfinite(f(lo) * f(hi))) return 1;
        const double lo_was = lo, hi_was = hi;
        lo = std::max(lo - (b - lo), -1000 * big);
        hi = std::min(hi + (b - hi) / 2, b - eps);
        if (lo == lo_was && hi == hi_was) return 1;
    }
    double mid = 0, prev = 0;
    double flo = f(lo);
    for (int it = 0;; ++it) {
        if (it > 1000) {
            lambda = mid;
            return 2;
        }
        mid = (lo + hi) / 2;
        if (std::fabs(mid - prev) < 1.0e-8) break;
        prev = mid;
        const double fm = f(mid);
        // FLO is kept beside LO, so each halving costs one evaluation of f.
        if (flo * fm <= 0) {
            hi = mid;
        } else {
            lo = mid;
            flo = fm;
        }
    }
    lambda = mid;
    if (std::fabs(b - lambda) < 1.0e-8) return 3;
    delta.assign(n, 0.0);
    for (int k = 0; k < n; ++k) {
        if (ek[k] == 0) continue;
        // Adding D's component turns this into (e d - g) / (e - LAMBDA), the term squared in f, so
        // D + DELTA has length R within the kept modes.
        const double c = (lambda * dk[k] - gk[k]) / (ek[k] - lambda);
        const double* vk = v + size_t(k) * n;
        for (int i = 0; i < n; ++i) delta[i] += c * vk[i];
    }
    return 0;
}

}  // namespace korvid
