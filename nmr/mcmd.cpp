/*
 * Provides the parts of Gaussian two-electron integrals: component exponents and factors, Hermite
 * expansion coefficients, the Boys functions F_m and the Hermite Coulomb integrals built on them.
 * For a primitive pair eab must run before recurs, which starts from its three prefactors. For a
 * quartet foftj must run before rnlm, to at least the same order. Results go into arrays owned by
 * the caller, which must be large enough.
 */
#include "nmr/mcmd.h"

#include <cmath>

#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

namespace {

// Exponents of x, y and z, read as columns by component number less one: component 14 is column
// 13, (2, 1, 0). getklm does no range check, so its index must lie in 1 to 35.
constexpr int kx[35] = {0, 1, 0, 0, 2, 0, 0, 1, 1, 0, 3, 0, 0, 2, 2, 1, 0, 1, 0, 1, 4, 0, 0, 3, 3, 1, 0, 1, 0, 2, 2, 0, 2, 1, 1};
constexpr int ly[35] = {0, 0, 1, 0, 0, 2, 0, 1, 0, 1, 0, 3, 0, 1, 0, 2, 2, 0, 1, 1, 0, 4, 0, 1, 0, 3, 3, 0, 1, 2, 0, 2, 1, 2, 1};
constexpr int mz[35] = {0, 0, 0, 1, 0, 0, 2, 0, 1, 1, 0, 0, 3, 0, 1, 0, 1, 2, 2, 1, 0, 0, 4, 0, 1, 0, 1, 3, 3, 0, 2, 2, 1, 1, 2};

constexpr double S3 = 1.73205080756888, S5 = 2.23606797749979, S7 = 2.64575131106459;

// 0!, 1!, ..., 100!
struct Factorials {
    double v[101];
    constexpr Factorials() : v{} {
        v[0] = 1.0;
        for (int i = 1; i <= 100; ++i) v[i] = v[i - 1] * i;
    }
};
constexpr Factorials xgamma;

// Squares the base once per bit of n; for n = 5, binary 101, the result is x * x^4. n = 0 gives 1,
// as rnlm needs for order 0.
double ipow(double x, int n) {
    double r = 1.0, b = x;
    while (n > 0) {
        if (n & 1) r *= b;
        b *= b;
        n >>= 1;
    }
    return r;
}

}  // namespace

void getklm(int index, int& k, int& l, int& m) {
    k = kx[index - 1];
    l = ly[index - 1];
    m = mz[index - 1];
}

void eab(double* k, double a, double b, double x2, double y2, double z2) {
    const double mu = a * b / (a + b);
    k[0] = std::exp(-mu * x2);
    k[1] = std::exp(-mu * y2);
    k[2] = std::exp(-mu * z2);
}

void recurs(const double* k, double a, double b, double xab, double yab, double zab, int la, int lb, double* e,
            bool clear) {
    if (clear)
        for (int n = 0; n < MD_EDIM; ++n) e[n] = 0.0;
    const double h = 0.5 / (a + b);
    const double ab[3] = {xab, yab, zab};
    for (int c = 0; c < 3; ++c) {
        // Offsets of the product centre from the two atoms, found from their separation alone. As
        // 2h is 1 / (a + b), a = 1, b = 3 and ab = 2 give pa = -1.5 and pb = 0.5.
        const double pa = -2.0 * h * b * ab[c], pb = 2.0 * h * a * ab[c];
        e[md_e(c, 0, 0, 0)] = k[c];
        // Raise i with j = 0.
        for (int i = 0; i < la; ++i)
            for (int t = 0; t <= i + 1; ++t) {
                // The tests on t stand in for coefficients outside 0 to i, which are zero by
                // definition. This pass must reach la first, because raising j starts from its
                // results.
                double v = pa * (t <= i ? e[md_e(c, t, i, 0)] : 0.0);
                if (t > 0) v += h * e[md_e(c, t - 1, i, 0)];
                if (t + 1 <= i) v += (t + 1) * e[md_e(c, t + 1, i, 0)];
                e[md_e(c, t, i + 1, 0)] = v;
            }
        // Raise j for every i.
        for (int j = 0; j < lb; ++j)
            for (int i = 0; i <= la; ++i)
                for (int t = 0; t <= i + j + 1; ++t) {
                    double v = pb * (t <= i + j ? e[md_e(c, t, i, j)] : 0.0);
                    if (t > 0) v += h * e[md_e(c, t - 1, i, j)];
                    if (t + 1 <= i + j) v += (t + 1) * e[md_e(c, t + 1, i, j)];
                    e[md_e(c, t, i, j + 1)] = v;
                }
    }
}

double gamin(double a, double x) {
    double s = std::pow(x, a) / a;
    double sign = 1.0;
    for (int i = 1; i <= 100; ++i) {
        sign = -sign;
        s += sign * std::pow(x, a + i) / ((a + i) * xgamma.v[i]);
    }
    return s;
}

// The upward recursion of the incomplete gamma function loses a digit or more per order at small
// arguments (F_2(1e-6) is off by 5e-5 relative), so below the asymptotic range the highest order
// comes from its series of positive terms and the others by the downward recursion, which is
// stable for every order.
void foftj(int n, double t, double* f) {
    if (t < 1e-9) {
        for (int m = 0; m <= n; ++m) f[m] = 1.0 / (2 * m + 1);
        return;
    }
    const double et = std::exp(-t);
    if (t < 36.0) {
        double term = 1.0 / (2 * n + 1), sum = term;
        // Terms may grow at first and shrink once 2n + 2k + 1 passes 2t; the loop ends when a term
        // no longer changes the sum.
        for (int k = 1; k < 400; ++k) {
            term *= 2.0 * t / (2 * n + 2 * k + 1);
            sum += term;
            if (term < 1e-17 * sum) break;
        }
        f[n] = et * sum;
        for (int m = n - 1; m >= 0; --m) f[m] = (2.0 * t * f[m + 1] + et) / (2 * m + 1);
        return;
    }
    // erf(6) is 1 to the last bit; upward recursion is stable while the order stays below T.
    f[0] = 0.5 * std::sqrt(3.141592653589793 / t);
    for (int m = 0; m < n; ++m) f[m + 1] = ((2 * m + 1) * f[m] - et) / (2.0 * t);
}

void rnlm(int l, double x, double y, double z, double alpha, const double* f, double* r) {
    // Seeds with t = u = v = 0 for each order. For l = 1 the result is r(1, 0, 0, 0) = x * (-2
    // alpha) * f[1].
    for (int n = 0; n <= l; ++n) r[md_r(0, 0, 0, n)] = ipow(-2.0 * alpha, n) * f[n];
    // Order n from order n + 1, for every t + u + v <= l - n.
    for (int n = l - 1; n >= 0; --n) {
        // Order n + 1 holds index sums up to top - 1, just what raising one index needs, so n must
        // run downwards.
        const int top = l - n;
        for (int v = 0; v < top; ++v)
            r[md_r(0, 0, v + 1, n)] = (v > 0 ? v * r[md_r(0, 0, v - 1, n + 1)] : 0.0) + z * r[md_r(0, 0, v, n + 1)];
        for (int v = 0; v <= top; ++v)
            for (int u = 0; u + v < top; ++u)
                r[md_r(0, u + 1, v, n)] = (u > 0 ? u * r[md_r(0, u - 1, v, n + 1)] : 0.0) + y * r[md_r(0, u, v, n + 1)];
        for (int v = 0; v <= top; ++v)
            for (int u = 0; u + v <= top; ++u)
                for (int t = 0; t + u + v < top; ++t)
                    r[md_r(t + 1, u, v, n)] =
                        (t > 0 ? t * r[md_r(t - 1, u, v, n + 1)] : 0.0) + x * r[md_r(t, u, v, n + 1)];
    }
}

bool md_normalised() { return OUTPUT.normf != 1 || OUTPUT.normp != 1; }

double md_component_factor(int c) {
    // The tests depend on their order: 8 to 10 reach the second line and 14 to 19 the third.
    // Component 20, xyz, gets sqrt(15) = 3.873.
    if (c <= 7 || (c >= 11 && c <= 13) || (c >= 21 && c <= 23)) return 1.0;
    if (c <= 10) return S3;
    if (c <= 19) return S5;
    if (c == 20) return S5 * S3;
    if (c <= 29) return S7;
    if (c <= 32) return S7 * (S5 / S3);
    return S7 * (S5 / S3) * S3;
}

double md_coef(int c, int p, bool normalised) {
    const double co = component_coef(c, p);
    return normalised ? co * md_component_factor(c) : co;
}

}  // namespace korvid
