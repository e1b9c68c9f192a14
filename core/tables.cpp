/*
 * Provides numerical tables and the routines that build or use them: Gauss-Hermite roots and
 * weights, factorials, Clebsch-Gordan coefficients and Gauss-Legendre quadrature. The Hermite and
 * factorial tables are shared global state, filled by sethermite and inifac. clebsch reads the
 * factorials, so inifac must have run with a large enough limit, or clebsch stops the run. The
 * Legendre routine needs no table and works only on its arguments.
 */
#include "core/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

// Computed by Newton iteration on the Hermite polynomials in 50-digit arithmetic, weights
// from w = 2^(n-1) n! sqrt(pi) / (n H_{n-1}(x))^2.
// clang-format off
inline constexpr double kHermiteRoots[56] = {
    0.0,
    0.0,  // order 1
    -0.707106781186547524, 0.707106781186547524,  // order 2
    -1.22474487139158905, 0.0, 1.22474487139158905,  // order 3
    -1.65068012388578456, -0.524647623275290318, 0.524647623275290318, 1.65068012388578456,  // order 4
    -2.02018287045608563, -0.958572464613818507, 0.0, 0.958572464613818507, 2.02018287045608563,  // order 5
    -2.35060497367449222, -1.33584907401369695, -0.436077411927616509, 0.436077411927616509, 1.33584907401369695, 2.35060497367449222,  // order 6
    -2.65196135683523349, -1.67355162876747145, -0.816287882858964663, 0.0, 0.816287882858964663, 1.67355162876747145, 2.65196135683523349,  // order 7
    -2.93063742025724402, -1.98165675669584293, -1.15719371244678019, -0.381186990207322117, 0.381186990207322117, 1.15719371244678019, 1.98165675669584293, 2.93063742025724402,  // order 8
    -3.19099320178152761, -2.26658058453184311, -1.46855328921666793, -0.723551018752837573, 0.0, 0.723551018752837573, 1.46855328921666793, 2.26658058453184311, 3.19099320178152761,  // order 9
    -3.4361591188377376, -2.5327316742327898, -1.75668364929988177, -1.03661082978951365, -0.342901327223704609, 0.342901327223704609, 1.03661082978951365, 1.75668364929988177, 2.5327316742327898, 3.4361591188377376,  // order 10
};
// Each weight belongs to the root at the same index. Order n takes n entries from n(n-1)/2 + 1 on,
// so order 3 is 4..6. The weights of one order sum to sqrt(pi), which is a quick check after an
// edit.
inline constexpr double kHermiteWeights[56] = {
    0.0,
    1.77245385090551603,  // order 1
    0.886226925452758014, 0.886226925452758014,  // order 2
    0.295408975150919338, 1.18163590060367735, 0.295408975150919338,  // order 3
    0.0813128354472451771, 0.804914090005512837, 0.804914090005512837, 0.0813128354472451771,  // order 4
    0.0199532420590459132, 0.39361932315224116, 0.945308720482941881, 0.39361932315224116, 0.0199532420590459132,  // order 5
    0.00453000990550884564, 0.157067320322856644, 0.724629595224392524, 0.724629595224392524, 0.157067320322856644, 0.00453000990550884564,  // order 6
    0.000971781245099519154, 0.0545155828191270306, 0.425607252610127801, 0.810264617556807327, 0.425607252610127801, 0.0545155828191270306, 0.000971781245099519154,  // order 7
    0.000199604072211367619, 0.0170779830074134755, 0.20780232581489188, 0.661147012558241291, 0.661147012558241291, 0.20780232581489188, 0.0170779830074134755, 0.000199604072211367619,  // order 8
    0.0000396069772632643819, 0.00494362427553694722, 0.0884745273943765733, 0.43265155900255575, 0.720235215606050957, 0.43265155900255575, 0.0884745273943765733, 0.00494362427553694722, 0.0000396069772632643819,  // order 9
    0.00000764043285523262063, 0.00134364574678123269, 0.0338743944554810631, 0.240138611082314686, 0.610862633735325799, 0.610862633735325799, 0.240138611082314686, 0.0338743944554810631, 0.00134364574678123269, 0.00000764043285523262063,  // order 10
};
// clang-format on

}  // namespace

// Copies orders 1 to 10, 1 + 2 + ... + 10 = 55 entries, keeping the 1-based numbering.
void sethermite() {
    for (int i = 1; i <= 55; ++i) {
        HERMIT.h[i] = kHermiteRoots[i];
        WERMIT.w[i] = kHermiteWeights[i];
    }
}

// Stores k! at index k + 1, so n = 3 leaves 1, 1, 2, 6 in fac[1..4]. nfac records the largest k
// available, and a later call with a smaller n lowers it.
void inifac(int32_t n) {
    if (n > 100) {
        if (PAR.maswrk) {
            lwrite(6, "CANNOT CALCULATE MORE THAN 100 FACTORIALS.");
            lwrite(6, "PLEASE INCREASE THE SIZE OF THE INTERNAL ARRAY.");
        }
        abrt();
    }
    FACTS.fac[1] = 1.0;
    for (int k = 1; k <= n; ++k) FACTS.fac[k + 1] = k * FACTS.fac[k];
    FACTS.nfac = n;
}

// All arguments are twice the quantum numbers, so half-integers stay integers. For j1 = j2 = 1, m1
// = 1, m2 = -1, j = m = 0, the sum has the single term 1 and pre is 1/2, which gives 0.7071.
double clebsch(int32_t j1, int32_t j2, int32_t m1, int32_t m2, int32_t j, int32_t m) {
    if (j1 < 0 || j2 < 0 || j < 0) return 0.0;
    if (j1 < std::abs(m1) || j2 < std::abs(m2) || j < std::abs(m)) return 0.0;
    if (j < std::abs(j1 - j2) || j > j1 + j2 || m1 + m2 != m) return 0.0;
    // The prefactor reaches ((j1+j2+j)/2 + 1)!, beyond j + max(j1, j2) when j = 0 and j1 = j2.
    int32_t need = std::max(j + std::max(j1, j2), (j1 + j2 + j) / 2 + 1);
    // Tested after the selection rules, so a coefficient they make zero needs no table.
    if (FACTS.nfac < need) {
        if (PAR.maswrk) {
            lwrite(6, "INCREASE THE NUMBER OF FACTORIALS PRECALCULATED");
            lwrite(6, "HAVE", FACTS.nfac, " NEED", need);
        }
        abrt();
    }
    // Past this test the halvings below are exact, including those of j + m and j - m.
    if ((j1 - m1) % 2 != 0 || (j2 + m2) % 2 != 0 || (j1 + j2 - j) % 2 != 0) return 0.0;
    auto f = [](int32_t k) { return FACTS.fac[k + 1]; };
    int32_t a = (j1 - m1) / 2, b = (j2 + m2) / 2, c = (j1 + j2 - j) / 2;
    int32_t d = (j + m1 - j2) / 2, e = (j - j1 - m2) / 2;
    // These limits keep every factorial argument in the sum at zero or above. With j1 = j2 = 2, m1
    // = -2, m2 = 2, j = 0, both d and e are -2, so only k = 2 remains.
    int32_t kmin = std::max({0, -d, -e}), kmax = std::min({a, b, c});
    double sum = 0.0;
    for (int32_t k = kmin; k <= kmax; ++k) {
        double term = 1.0 / (f(k) * f(c - k) * f(a - k) * f(b - k) * f(d + k) * f(e + k));
        sum += (k % 2 == 0) ? term : -term;
    }
    double pre = (j + 1) * f((j1 + j - j2) / 2) * f(c) * f((j + j2 - j1) / 2) / f((j1 + j2 + j) / 2 + 1) *
                 f((j1 + m1) / 2) * f(a) * f(b) * f((j2 - m2) / 2) * f((j + m) / 2) * f((j - m) / 2);
    return std::sqrt(pre) * sum;
}

// Gauss-Legendre nodes (descending) and weights on [x1, x2], roots by Newton on P_n.
void glgqud(double x1, double x2, double* x, double* w, int n) {
    // xm and xl map a root z in [-1, 1] to xm + xl*z.
    const double xm = 0.5 * (x2 + x1), xl = 0.5 * (x2 - x1), pi = 3.141592653589793;
    // Roots come in pairs of opposite sign, so half of them suffice. For odd n the last pass
    // writes the middle node twice, at the same index.
    for (int i = 1; i <= (n + 1) / 2; ++i) {
        // The cosine is a close first guess: for n = 2 it is 0.588 against the root 0.577. step =
        // 1 only gets the loop started.
        double z = std::cos(pi * (4 * i - 1) / (4 * n + 2)), pp = 0, step = 1;
        while (std::abs(step) > 3.0e-14) {
            double p1 = 1, p2 = 0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                // The three-term recurrence leaves P_n in p1 and P_(n-1) in p2, and both are
                // needed for the derivative.
                p1 = ((2 * j - 1) * z * p2 - (j - 1) * p3) / j;
            }
            pp = n * (z * p1 - p2) / (z * z - 1);
            step = p1 / pp;
            z -= step;
        }
        // One more derivative at the converged root.
        double p1 = 1, p2 = 0;
        // pp from the loop belongs to the z before the last step, so both polynomials are
        // evaluated again.
        for (int j = 1; j <= n; ++j) {
            const double p3 = p2;
            p2 = p1;
            p1 = ((2 * j - 1) * z * p2 - (j - 1) * p3) / j;
        }
        pp = n * (z * p1 - p2) / (z * z - 1);
        x[i - 1] = xm + xl * z;
        x[n - i] = xm - xl * z;
        // For n = 2 on [0, 1], z*z = 1/3 and pp*pp = 3, so both weights are 0.5 and add up to the
        // interval length.
        w[i - 1] = w[n - i] = 2 * xl / ((1 - z * z) * pp * pp);
    }
}

}  // namespace korvid
