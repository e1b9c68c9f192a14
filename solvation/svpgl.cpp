// Gauss-Laguerre rules of 1 to 25 points (weight exp(-x) on [0, inf)), nodes ascending with the
// weights scaled by exp(x), for the radial sums of the volume-polarisation layers. The rules are
// made once, by Newton's method on the Laguerre recurrence in extended precision.
#include <array>
#include <cmath>
#include <cstdint>

#include "solvation/svp.h"

namespace korvid {

namespace {

struct Rule {
    std::array<double, 25> x{}, w{};
};

// L_n(x) and L_{n-1}(x) by the three-term recurrence.
void laguerre(int n, long double x, long double& ln, long double& lm) {
    long double p0 = 1, p1 = 1 - x;
    if (n == 0) {
        ln = 1;
        lm = 0;
        return;
    }
    for (int k = 1; k < n; ++k) {
        const long double p2 = ((2 * k + 1 - x) * p1 - k * p0) / (k + 1);
        p0 = p1;
        p1 = p2;
    }
    ln = p1;
    lm = p0;
}

Rule make_rule(int n) {
    Rule r;
    long double z = 0;
    for (int i = 0; i < n; ++i) {
        // Starting values of the usual asymptotic form, each from the previous root.
        if (i == 0)
            z = 3.0L / (1.0L + 2.4L * n);
        else if (i == 1)
            z += 15.0L / (1.0L + 2.5L * n);
        else
            z += (1.0L + 2.55L * (i - 1)) / (1.9L * (i - 1)) * (z - r.x[i - 2]);
        for (int it = 0; it < 100; ++it) {
            long double ln, lm;
            laguerre(n, z, ln, lm);
            const long double d = n * (ln - lm) / z;  // L_n'(z)
            const long double step = ln / d;
            z -= step;
            if (std::fabs(step) <= 1e-18L * std::fabs(z)) break;
        }
        long double ln1, lnn;
        laguerre(n + 1, z, ln1, lnn);
        const long double w = z / ((n + 1.0L) * (n + 1.0L) * ln1 * ln1);
        r.x[i] = double(z);
        r.w[i] = double(w * std::exp(z));
    }
    return r;
}

}  // namespace

void svpgl(int32_t n, double* x, double* w) {
    if (n < 1 || n > 25) return;
    static const std::array<Rule, 26> rules = [] {
        std::array<Rule, 26> a{};
        for (int k = 1; k <= 25; ++k) a[k] = make_rule(k);
        return a;
    }();
    for (int i = 0; i < n; ++i) {
        x[i] = rules[n].x[i];
        w[i] = rules[n].w[i];
    }
}

void svp_eldelpot(int32_t n, const double* pts, double* rho, double* phi, const double* d) {
    if (n <= 0) return;
    svp_eldenc(n, pts, rho, d);
    svp_elpotc(n, pts, phi, d);
    for (int32_t ip = 0; ip < n; ++ip) {
        const double* c = pts + 3 * ip;
        double vnuc = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            const double dx = c[0] - INFOA.c[a][0], dy = c[1] - INFOA.c[a][1], dz = c[2] - INFOA.c[a][2];
            vnuc += INFOA.zan[a] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        phi[ip] = vnuc - phi[ip];
    }
}

}  // namespace korvid
