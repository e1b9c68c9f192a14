// Overlap integrals of Slater-type orbitals on two centres (sigma, pi and delta, for s, p and d
// orbitals) in prolate spheroidal coordinates, the pi overlap of two atoms' valence p orbitals,
// and the package's cyclic Jacobi diagonalisation of a real symmetric matrix.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/format.h"
#include "mm/mm.h"

namespace korvid {

namespace {

// A polynomial in xi and eta: coefficient, power of xi, power of eta per term.
struct Poly {
    // The three vectors run in parallel and must keep equal length.
    std::vector<double> c;
    std::vector<int> ia, ib;
};

// The table holds 0! to 14!, so n must lie in 0 to 14. slatert asks for 2 * na, which limits na
// and nb to 7.
double factorial(int n) {
    static const std::array<double, 15> f = [] {
        std::array<double, 15> t{};
        t[0] = 1;
        for (int i = 1; i < 15; ++i) t[size_t(i)] = t[size_t(i - 1)] * i;
        return t;
    }();
    return f[size_t(n)];
}
// Zero outside 0 <= k <= n, so such terms drop out and factorial gets no negative index.
double binom(int n, int k) {
    if (k < 0 || k > n) return 0;
    return factorial(n) / (factorial(k) * factorial(n - k));
}

void multiply(Poly& p, const Poly& f) {
    polyp(p.c, p.ia, p.ib, f.c, f.ia, f.ib);
}

// Numerators of the angular factors. With r_A proportional to xi + eta, cos A is (1 + xi eta) /
// (xi + eta); the denominators cancel against powers of r that slatert leaves out of its radial
// polynomial.
const Poly COS_A{{1, 1}, {0, 1}, {0, 1}};
const Poly COS_B{{-1, 1}, {0, 1}, {0, 1}};
const Poly DSIG_A{{3, 4, 3, -1, -1}, {0, 1, 2, 2, 0}, {0, 1, 2, 0, 2}};
const Poly DSIG_B{{3, -4, 3, -1, -1}, {0, 1, 2, 2, 0}, {0, 1, 2, 0, 2}};
// This is (xi^2 - 1)(1 - eta^2), the numerator of sin A sin B.
const Poly SIN_AB{{-1, 1, 1, -1}, {0, 2, 0, 2}, {0, 0, 2, 2}};

// Angular normalisation by l(l+1)/2 + m.
const double ANGNORM[7] = {0, 0.7071068, 1.224745, 0.8660254, 0.7905694, 1.9364916, 0.9682458};

// Integrates term by term: a[i] is the xi integral of power i and b[i] the eta integral. Here m
// counts from 1 for sigma, 2 for pi and 3 for delta, so l = 1 with pi uses ANGNORM[3].
double sum_terms(const Poly& p, const std::vector<double>& a, const std::vector<double>& b, int la, int lb, int m) {
    double s = 0;
    for (size_t i = 0; i < p.c.size(); ++i)
        if (std::fabs(p.c[i]) >= 1e-8) s += p.c[i] * a[size_t(p.ia[i])] * b[size_t(p.ib[i])];
    return s * ANGNORM[la * (la + 1) / 2 + m] * ANGNORM[lb * (lb + 1) / 2 + m];
}

}  // namespace

// Integrals of xi^k exp(-alpha xi) from 1 to infinity, by upward recursion. alpha must be
// positive. For alpha = 1 the values start 0.3679, 0.7358, 1.8394.
void aset(double alpha, int n, std::vector<double>& a) {
    a.assign(size_t(n + 1), 0.0);
    a[0] = std::exp(-alpha) / alpha;
    for (int k = 1; k <= n; ++k) a[size_t(k)] = a[0] + k * a[size_t(k - 1)] / alpha;
}

// Sums the power series for the integral of eta^m exp(-beta eta) from -1 to 1. The part of the
// exponential with the wrong parity integrates to zero, so the series moves in steps of beta^2.
double bmax(double beta, int m) {
    const bool even = m % 2 == 0;
    double term = even ? 1.0 / (m + 1) : beta / (m + 2);
    double f = even ? m + 1 : m + 2, g = even ? 2 : 3, sum = term;
    // The series converges for any beta; the count bound only guards against a NaN argument.
    for (int it = 0; it < 10000 && std::fabs(term) > 1e-7; ++it) {
        term *= f * beta * beta / (g * (g - 1) * (f + 2));
        sum += term;
        f += 2, g += 2;
    }
    return even ? 2 * sum : -2 * sum;
}

// Same integrals for powers 0 to n. Near beta = 0 the exponential is taken as 1, which leaves 2 /
// (k + 1) for even k and 0 for odd k.
void bset(double beta, int n, std::vector<double>& b) {
    b.assign(size_t(n + 1), 0.0);
    if (std::fabs(beta) < 1e-6) {
        for (int k = 0; k <= n; ++k) b[size_t(k)] = k % 2 == 0 ? 2.0 / (k + 1) : 0.0;
        return;
    }
    const double ep = std::exp(beta), em = std::exp(-beta);
    // The upward recursion divides differences by beta and loses digits when beta is small against
    // n. Up to the limit, about 1.74 for n = 4, the top value comes from the series and the
    // recursion runs downward.
    if (std::fabs(beta) <= n * 0.4347826086956522) {
        b[size_t(n)] = bmax(beta, n);
        for (int k = n; k >= 1; --k) b[size_t(k - 1)] = (beta * b[size_t(k)] + em - (k % 2 == 0 ? 1 : -1) * ep) / k;
        return;
    }
    b[0] = (ep - em) / beta;
    for (int k = 1; k <= n; ++k) b[size_t(k)] = (k * b[size_t(k - 1)] + (k % 2 == 0 ? 1 : -1) * ep - em) / beta;
}

// Coefficient of xi^j eta^(k+m-j) in (xi + eta)^k (xi - eta)^m. For k = m = 1 the values for j =
// 0, 1, 2 are -1, 0, 1, which is xi^2 - eta^2.
double cjkm(int j, int k, int m) {
    double s = 0;
    for (int i = std::max(0, j - m); i <= std::min(j, k); ++i) s += (i % 2 == 0 ? 1 : -1) * binom(k, i) * binom(m, j - i);
    return ((m - j) % 2 == 0 ? 1 : -1) * s;
}

// Multiplies term by term into new arrays and swaps them in. Like powers are not merged, so n
// terms times m terms stay n * m entries.
void polyp(std::vector<double>& c, std::vector<int>& ia, std::vector<int>& ib, const std::vector<double>& coef,
           const std::vector<int>& ja, const std::vector<int>& jb) {
    const size_t n = c.size(), m = coef.size();
    std::vector<double> c2(n * m);
    std::vector<int> a2(n * m), b2(n * m);
    for (size_t t = 0; t < m; ++t)
        for (size_t i = 0; i < n; ++i) {
            c2[i + n * t] = c[i] * coef[t];
            a2[i + n * t] = ia[i] + ja[t];
            b2[i + n * t] = ib[i] + jb[t];
        }
    c.swap(c2), ia.swap(a2), ib.swap(b2);
}

// Fills s with the sigma, pi and delta overlaps. r and the exponents must be in matching units,
// and na >= la and nb >= lb must hold.
void slatert(int na, int la, double za, int nb, int lb, double zb, double r, double s[3]) {
    const double norm = std::sqrt(std::pow(2 * za, 2 * na + 1) / factorial(2 * na) * std::pow(2 * zb, 2 * nb + 1) /
                                  factorial(2 * nb));
    s[1] = s[2] = 0;
    if (r < 1e-6) {
        s[0] = factorial(na + nb) / std::pow(za + zb, na + nb + 1) * norm;
        s[1] *= norm, s[2] *= norm;
        return;
    }
    s[0] = 0;
    const double h = 0.5 * r, p = h * (za + zb), t = h * (za - zb);
    std::vector<double> a, b;
    // Radial and angular factors together reach power na + nb at most, so both tables end there.
    aset(p, na + nb, a);
    bset(t, na + nb, b);
    Poly radial;
    // The angular numerators already take up la and lb powers of r, so the radial part keeps na -
    // la and nb - lb. For 2p with 2p it is xi^2 - eta^2.
    const int K = (na - la) + (nb - lb);
    for (int j = 0; j <= K; ++j) {
        radial.c.push_back(cjkm(j, na - la, nb - lb));
        radial.ia.push_back(j);
        radial.ib.push_back(K - j);
    }
    Poly q = radial;
    if (la == 1) multiply(q, COS_A);
    if (la == 2) multiply(q, DSIG_A);
    if (lb == 1) multiply(q, COS_B);
    if (lb == 2) multiply(q, DSIG_B);
    s[0] = sum_terms(q, a, b, la, lb, 1);
    if (la >= 1 && lb >= 1) {
        // Each symmetry starts again from the radial part, because multiply changes q in place.
        q = radial;
        multiply(q, SIN_AB);
        if (la == 2) multiply(q, COS_A);
        if (lb == 2) multiply(q, COS_B);
        s[1] = sum_terms(q, a, b, la, lb, 2);
    }
    if (la == 2 && lb == 2) {
        q = radial;
        multiply(q, SIN_AB);
        multiply(q, SIN_AB);
        s[2] = sum_terms(q, a, b, la, lb, 3);
    }
    const double f = norm * std::pow(h, na + nb + 1);
    for (int k = 0; k < 3; ++k) s[k] *= f;
}

void overlap(int a, int b, double rang, double& ovlap) {
    // Exponents by atomic number 1..18, as single-precision values.
    static const float ZETA[19] = {0,     1.0f,   1.70f,  0.65f,  0.975f, 1.30f,  1.625f, 1.95f,  2.275f, 2.60f,
                                   2.925f, 0.733f, 0.950f, 1.167f, 1.383f, 1.60f, 1.817f, 2.033f, 2.25f};
    if (a < 1 || a > 18 || b < 1 || b > 18) {
        // Beyond the exponent table there is no Slater orbital to take.
        fwrite(IOUNIT.iout, "(/,' OVERLAP  --  No Slater Exponent for Atomic Number',I5)", a < 1 || a > 18 ? a : b);
        fatal();
    }
    // Both rows are handled as p orbitals; hydrogen falls under 2 here as well.
    const int na = a <= 10 ? 2 : 3, nb = b <= 10 ? 2 : 3;
    double s[3];
    slatert(na, 1, double(ZETA[a]), nb, 1, double(ZETA[b]), rang * 1.8897259885789233, s);
    ovlap = s[1];
}

// Diagonalises by plane rotations. Off the diagonal it reads and overwrites just the upper
// triangle of a. d returns the eigenvalues in ascending order and column i of v belongs to d[i].
// For the matrix 2 1 / 1 2 one rotation with t = 1 gives 1 and 3.
bool fdl_jacobi(int n, std::vector<double>& a, std::vector<double>& d, std::vector<double>& v) {
    // a and v are n x n, column-major: a(p,q) = a[p + n q] (0-based).
    auto A = [&](int p, int q) -> double& { return a[size_t(p + n * q)]; };
    auto V = [&](int p, int q) -> double& { return v[size_t(p + n * q)]; };
    v.assign(size_t(n * n), 0.0);
    d.assign(size_t(n), 0.0);
    std::vector<double> b(static_cast<size_t>(n), 0.0), z(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) V(i, i) = 1, b[size_t(i)] = d[size_t(i)] = A(i, i);
    bool converged = false;
    for (int sweep = 1; sweep <= 100; ++sweep) {
        double sm = 0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q) sm += std::fabs(A(p, q));
        if (sm == 0) {
            converged = true;
            break;
        }
        // A matrix holding NaN or infinity cannot be diagonalised: rotating it would zero the
        // offending elements and end as if converged.
        if (!std::isfinite(sm)) break;
        // The first three sweeps skip small elements: for n = 3 and sm = 9 the limit is 0.2.
        const double thresh = sweep < 4 ? 0.2 * sm / (double(n) * n) : 0.0;
        for (int p = 0; p < n - 1; ++p)
            for (int q = p + 1; q < n; ++q) {
                const double g = 100.0 * std::fabs(A(p, q));
                const double dp = std::fabs(d[size_t(p)]), dq = std::fabs(d[size_t(q)]);
                // From the fifth sweep, an element too small to change either diagonal value is
                // set to zero, which lets sm reach exactly 0.
                if (sweep > 4 && dp + g == dp && dq + g == dq) {
                    A(p, q) = 0;
                    continue;
                }
                // With thresh = 0 this still skips zero elements, by which theta would be divided.
                if (std::fabs(A(p, q)) <= thresh) continue;
                const double hd = d[size_t(q)] - d[size_t(p)];
                double t;
                if (std::fabs(hd) + g == std::fabs(hd)) {
                    t = A(p, q) / hd;
                } else {
                    const double theta = 0.5 * hd / A(p, q);
                    // The smaller root keeps |t| <= 1, a turn of at most 45 degrees. Equal
                    // diagonal values give theta = 0 and t = 1.
                    t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                    if (theta < 0) t = -t;
                }
                const double c = 1.0 / std::sqrt(1 + t * t), s = t * c, tau = s / (1 + c), hh = t * A(p, q);
                z[size_t(p)] -= hh, z[size_t(q)] += hh, d[size_t(p)] -= hh, d[size_t(q)] += hh;
                A(p, q) = 0;
                auto rot = [&](double& x, double& y) {
                    const double gx = x, hy = y;
                    x = gx - s * (hy + gx * tau);
                    y = hy + s * (gx - hy * tau);
                };
                // Three loops, because the partner elements lie in column p or row p, and column q
                // or row q, depending on j; this way the lower triangle is not touched.
                for (int j = 0; j < p; ++j) rot(A(j, p), A(j, q));
                for (int j = p + 1; j < q; ++j) rot(A(p, j), A(j, q));
                for (int j = q + 1; j < n; ++j) rot(A(p, j), A(q, j));
                for (int j = 0; j < n; ++j) rot(V(j, p), V(j, q));
            }
        // d is rebuilt from the sweep's starting values plus the summed changes in z, which keeps
        // rounding errors from piling up.
        for (int p = 0; p < n; ++p) b[size_t(p)] += z[size_t(p)], d[size_t(p)] = b[size_t(p)], z[size_t(p)] = 0;
    }
    if (!converged) fwrite(IOUNIT.iout, "(/,' JACOBI  --  Matrix Diagonalization not Converged')");
    // Sorts by selection and moves each vector with its value. This also runs without convergence,
    // so the caller has to check the result.
    for (int i = 0; i < n - 1; ++i) {
        int k = i;
        for (int j = i + 1; j < n; ++j)
            if (d[size_t(j)] < d[size_t(k)]) k = j;
        if (k != i) {
            std::swap(d[size_t(i)], d[size_t(k)]);
            for (int j = 0; j < n; ++j) std::swap(V(j, i), V(j, k));
        }
    }
    return converged;
}

}  // namespace korvid
