// General Rys quadrature: a discretised measure on Gauss-Legendre points, the Stieltjes
// procedure for its recurrence, and Golub-Welsch for the rule; Gauss-Hermite for large X.
#include <cmath>

#include "core/format.h"
#include "core/run.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {
// Gives the n roots and weights for integrals of f(t^2) exp(-X t^2) over t from 0 to 1. root6
// takes the count and X from ROOT, checks the result of rys_general and writes it back there.
// Large X scales a stored Hermite rule; otherwise a stored Legendre grid is weighted, rysds
// derives the recurrence coefficients and rysgw turns them into the rule. The tables in RYSPAR are
// built on first use by the same rysgw.
constexpr double kAsylim[MXRYS] = {29, 37, 43, 49, 55, 60, 65, 71, 76, 81, 86, 91, 96};
constexpr int kNlegpt[MXRYS] = {20, 25, 30, 30, 35, 40, 40, 40, 45, 50, 50, 55, 55};
// Column numbers count from 1 into kLegSizes, and the size found there must equal kNlegpt for the
// same n: n = 5 uses column 4, which holds 35 points.
constexpr int kLegcol[MXRYS] = {1, 2, 3, 3, 4, 5, 5, 5, 6, 7, 7, 8, 8};
constexpr int kLegSizes[8] = {20, 25, 30, 35, 40, 45, 50, 55};
constexpr int kMaxPts = 55;
constexpr int kMaxJacobi = 2 * MXRYS;
}  // namespace

// For large X the upper limit 1 can be moved to infinity, leaving a half-range Hermite rule scaled
// by X. With n = 1 and X = 50 the root is 0.5 / 50 = 0.01 and the weight 0.8862 / sqrt(50) =
// 0.1253.
void rysasy(int n, double x, double* y, double* w) {
    const double rx = std::sqrt(1.0 / x);
    for (int i = 1; i <= n; ++i) {
        y[i - 1] = RYSPAR.hermsq[n][i] / x;
        w[i - 1] = RYSPAR.hermwt[n][i] * rx;
    }
}

// ierr is 0 on success, 1 for n outside 1..m, k + 1 when step k grows past 1e40, and -(k + 1) when
// a norm falls below 1e-40. p0, p1 and p2 are work arrays of m words.
void rysds(int n, int m, const double* x, const double* w, double* alpha, double* beta, int& ierr, double* p0,
           double* p1, double* p2) {
    constexpr double huge = 1e40, tiny = 1e-40;
    if (n < 1 || n > m) {
        ierr = 1;
        return;
    }
    double s0 = 0, s1 = 0;
    for (int j = 0; j < m; ++j) {
        s0 += w[j];
        s1 += w[j] * x[j];
    }
    alpha[0] = s1 / s0;
    beta[0] = s0;
    ierr = 0;
    if (n == 1) return;
    for (int j = 0; j < m; ++j) {
        p1[j] = 0;
        p2[j] = 1;
    }
    double bprev = s0;
    for (int k = 0; k < n - 1; ++k) {
        double a = 0, b = 0;
        for (int j = 0; j < m; ++j) {
            // Points of zero weight keep stale polynomial values, which no sum reads.
            if (w[j] == 0) continue;
            p0[j] = p1[j];
            p1[j] = p2[j];
            // Three-term recurrence of the monic polynomials. In the first step p0 is zero, so
            // beta[0], which holds the total weight, has no effect here.
            p2[j] = (x[j] - alpha[k]) * p1[j] - beta[k] * p0[j];
            if (std::fabs(p2[j]) > huge) {
                ierr = k + 1;
                return;
            }
            const double t = w[j] * p2[j] * p2[j];
            b += t;
            a += x[j] * t;
            if (std::fabs(a) > huge) {
                ierr = k + 1;
                return;
            }
        }
        if (std::fabs(b) < tiny) {
            ierr = -(k + 1);
            return;
        }
        alpha[k + 1] = a / b;
        // beta is the ratio of successive squared norms, so bprev must hold the norm of the
        // preceding polynomial.
        beta[k + 1] = b / bprev;
        bprev = b;
    }
}

// Implicit QL on the tridiagonal matrix with diagonal alpha and off-diagonal sqrt(beta[k]), k >=
// 1. beta[0] is no matrix element but the integral of the weight function.
void rysgw(int n, const double* alpha, const double* beta, double eps, double* zero, double* weight, int& ierr,
           double* work) {
    if (n < 1) {
        ierr = -1;
        return;
    }
    ierr = 0;
    zero[0] = alpha[0];
    if (beta[0] < 0) {
        ierr = -2;
        return;
    }
    weight[0] = beta[0];
    if (n == 1) return;
    double* e = work;
    // weight carries only the first components of the eigenvectors, starting from the first unit
    // vector; the weights need nothing more.
    weight[0] = 1;
    e[n - 1] = 0;
    for (int k = 1; k < n; ++k) {
        zero[k] = alpha[k];
        if (beta[k] < 0) {
            ierr = -2;
            return;
        }
        e[k - 1] = std::sqrt(beta[k]);
        weight[k] = 0;
    }
    for (int l = 0; l < n; ++l) {
        int iter = 0;
        for (;;) {
            int m = l;
            // A negligible off-diagonal element splits the matrix, and the sweep works on rows l
            // to m. m == l means zero[l] has converged.
            for (; m < n - 1; ++m)
                if (std::fabs(e[m]) <= eps * (std::fabs(zero[m]) + std::fabs(zero[m + 1]))) break;
            double p = zero[l];
            if (m == l) break;
            if (iter == 30) {
                ierr = l + 1;
                return;
            }
            ++iter;
            // The shift comes from the leading 2 x 2 block; copysign gives both terms of the
            // denominator the same sign, so they cannot cancel.
            double g = (zero[l + 1] - p) / (2.0 * e[l]);
            double r = std::sqrt(g * g + 1.0);
            g = zero[m] - p + e[l] / (g + std::copysign(r, g));
            double s = 1, c = 1;
            p = 0;
            for (int i = m - 1; i >= l; --i) {
                double f = s * e[i];
                const double b = c * e[i];
                // Dividing the smaller by the larger keeps the ratio at or below 1 and the square
                // root from overflowing.
                if (std::fabs(f) < std::fabs(g)) {
                    s = f / g;
                    r = std::sqrt(s * s + 1.0);
                    e[i + 1] = g * r;
                    c = 1.0 / r;
                    s *= c;
                } else {
                    c = g / f;
                    r = std::sqrt(c * c + 1.0);
                    e[i + 1] = f * r;
                    s = 1.0 / r;
                    c *= s;
                }
                g = zero[i + 1] - p;
                r = (zero[i] - g) * s + 2.0 * c * b;
                p = s * r;
                zero[i + 1] = g + p;
                g = c * r - b;
                f = weight[i + 1];
                weight[i + 1] = s * weight[i] + c * f;
                weight[i] = c * weight[i] - s * f;
            }
            zero[l] -= p;
            e[l] = g;
            e[m] = 0;
        }
    }
    // Ascending order by selection; the first smallest value wins a tie.
    for (int i = 0; i < n - 1; ++i) {
        int k = i;
        double p = zero[i];
        for (int j = i + 1; j < n; ++j)
            if (zero[j] < p) {
                k = j;
                p = zero[j];
            }
        if (k != i) {
            zero[k] = zero[i];
            zero[i] = p;
            const double t = weight[i];
            weight[i] = weight[k];
            weight[k] = t;
        }
    }
    // Each weight is the total times the squared first component, so the weights add up to
    // beta[0].
    for (int i = 0; i < n; ++i) weight[i] = beta[0] * weight[i] * weight[i];
}

void build_rys_tables() {
    for (int n = 1; n <= MXRYS; ++n) {
        RYSPAR.asylim[n] = kAsylim[n - 1];
        RYSPAR.nlegpt[n] = kNlegpt[n - 1];
        RYSPAR.legcol[n] = kLegcol[n - 1];
    }
    double alpha[2 * kMaxPts], beta[2 * kMaxPts], z[2 * kMaxPts], wt[2 * kMaxPts], work[2 * kMaxPts];
    int ierr = 0;
    for (int n = 1; n <= MXRYS; ++n) {
        const int m = 2 * n;
        for (int k = 0; k < m; ++k) {
            alpha[k] = 0;
            beta[k] = k == 0 ? std::sqrt(M_PI) : 0.5 * k;
        }
        rysgw(m, alpha, beta, 1e-14, z, wt, ierr, work);
        for (int i = 1; i <= n; ++i) {
            // The 2n Hermite roots are symmetric about zero and sorted, so the upper half holds
            // the positive ones. For n = 1 they are -0.7071 and 0.7071, and 0.5 is stored.
            RYSPAR.hermsq[n][i] = z[n + i - 1] * z[n + i - 1];
            RYSPAR.hermwt[n][i] = wt[n + i - 1];
        }
    }
    for (int col = 1; col <= 8; ++col) {
        const int q = kLegSizes[col - 1];
        for (int k = 0; k < q; ++k) {
            alpha[k] = 0.5;
            // Legendre recurrence shifted from (-1, 1) to (0, 1): the centre is 0.5 and the first
            // coefficient 0.25 / 3 = 1/12.
            beta[k] = k == 0 ? 1.0 : 0.25 / (4.0 - 1.0 / (double(k) * k));
        }
        rysgw(q, alpha, beta, 1e-14, z, wt, ierr, work);
        for (int j = 1; j <= q; ++j) {
            RYSPAR.legnod[col][j] = z[j - 1];
            RYSPAR.legwgt[col][j] = wt[j - 1];
        }
    }
    RYSPAR.ready = true;
}

// n must lie within 1..13, which root6 checks beforehand. Returns 0, the rysds code, or 100 plus
// the rysgw code; 103 means the third eigenvalue did not converge.
int rys_general(int n, double x, double* y, double* w) {
    if (!RYSPAR.ready) build_rys_tables();
    if (x >= RYSPAR.asylim[n]) {
        rysasy(n, x, y, w);
        return 0;
    }
    const int q = RYSPAR.nlegpt[n];
    const int col = RYSPAR.legcol[n];
    double px[kMaxPts], pw[kMaxPts], p0[kMaxPts], p1[kMaxPts], p2[kMaxPts];
    for (int j = 0; j < q; ++j) {
        const double t = RYSPAR.legnod[col][j + 1];
        // The polynomials run in t^2 while the grid is in t, so the node is squared and the
        // Legendre weight kept.
        px[j] = t * t;
        pw[j] = RYSPAR.legwgt[col][j + 1] * std::exp(-x * px[j]);
    }
    double alpha[kMaxJacobi], beta[kMaxJacobi], work[kMaxJacobi];
    int ierr = 0;
    rysds(n, q, px, pw, alpha, beta, ierr, p0, p1, p2);
    if (ierr != 0) return ierr;
    rysgw(n, alpha, beta, 1e-14, y, w, ierr, work);
    if (ierr != 0) return 100 + ierr;
    return 0;
}

void root6() {
    const int n = ROOT.nroots;
    const double x = ROOT.xx;
    if (n < 1 || n > MXRYS) {
        if (PAR.maswrk) fwrite(6, "(1X,'ROOT6: RYS ROOT COUNT',I5,' IS OUTSIDE 1 TO 13')", n);
        abrt();
    }
    double y[MXRYS], w[MXRYS];
    const int status = rys_general(n, x, y, w);
    bool bad = status != 0;
    // Written as a negated condition so that a NaN root also counts as bad. A nonzero status skips
    // the loop, since y and w may then be unset.
    for (int i = 0; i < n && !bad; ++i) bad = !(y[i] > 0 && y[i] < 1 && w[i] > 0 && std::isfinite(w[i]));
    if (bad) {
        if (PAR.maswrk)
            fwrite(6, "(1X,'ROOT6: RYS QUADRATURE FAILED FOR NROOTS=',I3,' X=',1P,E20.12,' STATUS=',I5)", n, x,
                   status);
        abrt();
    }
    for (int i = 0; i < n; ++i) {
        // The integral code expects t^2 / (1 - t^2), which is why a root of 1 is refused above;
        // 0.2 becomes 0.25.
        ROOT.u[i + 1] = y[i] / (1.0 - y[i]);
        ROOT.w[i + 1] = w[i];
    }
}

}  // namespace korvid
