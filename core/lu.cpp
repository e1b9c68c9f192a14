// LU factorisation, condition estimate, solve, determinant and inverse.
#include "core/lu.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/blas.h"

namespace korvid {

namespace {
// Factors a dense matrix in place by elimination with row pivoting, then uses the factors for
// solves, a condition estimate, the determinant and the inverse. dgefa leaves U on and above the
// diagonal, the negated multipliers below it and the pivot rows in ipvt. dgeco calls dgefa itself,
// while dgesl and dgedi expect its result, so a factorisation has to come first. Row swaps are not
// carried back into the multipliers of earlier columns, so the later routines must mix swaps and
// elimination steps in matching order.
void scal(int n, double s, double* x) {
    for (int i = 0; i < n; ++i) x[i] *= s;
}
void axpy(int n, double t, const double* x, double* y) {
    for (int i = 0; i < n; ++i) y[i] += t * x[i];
}
double dot(int n, const double* x, const double* y) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}
double asum(int n, const double* x) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += std::fabs(x[i]);
    return s;
}
}  // namespace

// For rows (1,2) and (4,3) the pivot is row 2, so ipvt[0] = 2, U holds 4, 3 and 1.25, and the
// stored multiplier is -0.25.
void dgefa(double* a, int lda, int n, int* ipvt, int& info) {
    auto A = [&](int i, int j) -> double& { return a[size_t(j - 1) * lda + i - 1]; };
    info = 0;
    for (int k = 1; k <= n - 1; ++k) {
        int l = k;
        double big = std::fabs(A(k, k));
        for (int i = k + 1; i <= n; ++i)
            if (std::fabs(A(i, k)) > big) {
                big = std::fabs(A(i, k));
                l = i;
            }
        ipvt[k - 1] = l;
        if (A(l, k) == 0) {
            // A zero pivot column needs no elimination, so the work goes on. info ends as the last
            // such k, and 0 means U has no zero on its diagonal.
            info = k;
            continue;
        }
        if (l != k) std::swap(A(l, k), A(k, k));
        // Storing the multipliers negated lets each later update be a plain axpy with a positive
        // sign.
        scal(n - k, -1.0 / A(k, k), &A(k + 1, k));
        for (int j = k + 1; j <= n; ++j) {
            const double t = A(l, j);
            if (l != k) {
                A(l, j) = A(k, j);
                A(k, j) = t;
            }
            axpy(n - k, t, &A(k + 1, k), &A(k + 1, j));
        }
    }
    if (n >= 1) {
        ipvt[n - 1] = n;
        if (A(n, n) == 0) info = n;
    }
}

void dgeco(double* a, int lda, int n, int* ipvt, double& rcond, double* z) {
    auto A = [&](int i, int j) -> double& { return a[size_t(j - 1) * lda + i - 1]; };
    auto Z = [&](int i) -> double& { return z[i - 1]; };
    double anorm = 0;
    // The 1-norm must be taken now, because dgefa overwrites a.
    for (int j = 1; j <= n; ++j) anorm = std::max(anorm, asum(n, &A(1, j)));
    int info;
    dgefa(a, lda, n, ipvt, info);
    // Solve trans(U) w = e, e of plus and minus ones chosen for growth.
    double ek = 1.0;
    for (int j = 1; j <= n; ++j) Z(j) = 0;
    for (int k = 1; k <= n; ++k) {
        if (Z(k) != 0) ek = std::copysign(ek, -Z(k));
        // Shrinking the whole vector whenever a quotient would exceed 1 keeps a tiny pivot from
        // overflowing it.
        if (std::fabs(ek - Z(k)) > std::fabs(A(k, k))) {
            const double s = std::fabs(A(k, k)) / std::fabs(ek - Z(k));
            scal(n, s, z);
            ek *= s;
        }
        // Both signs of e are tried, and the one that makes the remaining sums larger is kept,
        // since growth reveals a small pivot.
        double wk = ek - Z(k), wkm = -ek - Z(k);
        double s = std::fabs(wk), sm = std::fabs(wkm);
        if (A(k, k) != 0) {
            wk /= A(k, k);
            wkm /= A(k, k);
        } else {
            wk = 1.0;
            wkm = 1.0;
        }
        if (k + 1 <= n) {
            for (int j = k + 1; j <= n; ++j) {
                sm += std::fabs(Z(j) + wkm * A(k, j));
                Z(j) += wk * A(k, j);
                s += std::fabs(Z(j));
            }
            if (s < sm) {
                const double t = wkm - wk;
                wk = wkm;
                for (int j = k + 1; j <= n; ++j) Z(j) += t * A(k, j);
            }
        }
        Z(k) = wk;
    }
    if (n < 1) {
        rcond = 0;
        return;
    }
    scal(n, 1.0 / asum(n, z), z);
    // Solve trans(L) y = w.
    for (int k = n; k >= 1; --k) {
        if (k < n) Z(k) += dot(n - k, &A(k + 1, k), &Z(k + 1));
        if (std::fabs(Z(k)) > 1.0) scal(n, 1.0 / std::fabs(Z(k)), z);
        const int l = ipvt[k - 1];
        std::swap(Z(l), Z(k));
    }
    scal(n, 1.0 / asum(n, z), z);
    // From here each scaling is also applied to ynorm, so that it records how much the solution
    // grew.
    double ynorm = 1.0;
    // Solve L v = y.
    for (int k = 1; k <= n; ++k) {
        const int l = ipvt[k - 1];
        const double t = Z(l);
        Z(l) = Z(k);
        Z(k) = t;
        if (k < n) axpy(n - k, t, &A(k + 1, k), &Z(k + 1));
        if (std::fabs(Z(k)) > 1.0) {
            const double s = 1.0 / std::fabs(Z(k));
            scal(n, s, z);
            ynorm *= s;
        }
    }
    double s = 1.0 / asum(n, z);
    scal(n, s, z);
    ynorm *= s;
    // Solve U z = v.
    for (int k = n; k >= 1; --k) {
        // With a zero pivot and a nonzero Z(k) the factor s is 0. That clears ynorm, and rcond
        // comes out as 0 for the singular matrix.
        if (std::fabs(Z(k)) > std::fabs(A(k, k))) {
            s = std::fabs(A(k, k)) / std::fabs(Z(k));
            scal(n, s, z);
            ynorm *= s;
        }
        Z(k) = A(k, k) != 0 ? Z(k) / A(k, k) : 1.0;
        axpy(k - 1, -Z(k), &A(1, k), z);
    }
    s = 1.0 / asum(n, z);
    scal(n, s, z);
    ynorm *= s;
    rcond = anorm != 0 ? ynorm / anorm : 0.0;
}

// Neither branch tests the diagonal before dividing, so the factor must come with info 0. With the
// factors of (1,2), (4,3) and b = (3,7), the forward pass gives (7, 1.25) and the back pass x =
// (1, 1).
void dgesl(const double* a, int lda, int n, const int* ipvt, double* b, int job) {
    auto A = [&](int i, int j) { return a + size_t(j - 1) * lda + i - 1; };
    auto B = [&](int i) -> double& { return b[i - 1]; };
    if (job == 0) {
        for (int k = 1; k <= n - 1; ++k) {
            const int l = ipvt[k - 1];
            const double t = B(l);
            if (l != k) {
                B(l) = B(k);
                B(k) = t;
            }
            axpy(n - k, t, A(k + 1, k), &B(k + 1));
        }
        for (int k = n; k >= 1; --k) {
            B(k) /= *A(k, k);
            axpy(k - 1, -B(k), A(1, k), b);
        }
        return;
    }
    // The transposed system runs the other way round: U first from the top, then the multipliers
    // from the bottom, with each swap after its step.
    for (int k = 1; k <= n; ++k) B(k) = (B(k) - dot(k - 1, A(1, k), b)) / *A(k, k);
    for (int k = n - 1; k >= 1; --k) {
        B(k) += dot(n - k, A(k + 1, k), &B(k + 1));
        const int l = ipvt[k - 1];
        if (l != k) std::swap(B(l), B(k));
    }
}

void dgedi(double* a, int lda, int n, const int* ipvt, double* det, double* work, int job) {
    auto A = [&](int i, int j) -> double& { return a[size_t(j - 1) * lda + i - 1]; };
    if (job / 10 != 0) {
        det[0] = 1.0;
        det[1] = 0.0;
        for (int i = 1; i <= n; ++i) {
            // Every real row swap changes the sign of the determinant.
            if (ipvt[i - 1] != i) det[0] = -det[0];
            det[0] *= A(i, i);
            if (det[0] == 0) break;
            // The mantissa is kept at 1 <= |det[0]| < 10, so a long product cannot overflow: 250
            // becomes 2.5 with det[1] = 2.
            while (std::fabs(det[0]) < 1.0) {
                det[0] *= 10.0;
                det[1] -= 1.0;
            }
            while (std::fabs(det[0]) >= 10.0) {
                det[0] *= 0.1;
                det[1] += 1.0;
            }
        }
    }
    if (job % 10 == 0) return;
    // U is inverted in place first. This destroys the diagonal, which is why the determinant is
    // formed before it.
    for (int k = 1; k <= n; ++k) {
        A(k, k) = 1.0 / A(k, k);
        scal(k - 1, -A(k, k), &A(1, k));
        for (int j = k + 1; j <= n; ++j) {
            const double t = A(k, j);
            A(k, j) = 0;
            axpy(k, t, &A(1, k), &A(1, j));
        }
    }
    // Next inv(U) is multiplied by inv(L). work saves the multipliers of column k before they are
    // cleared, and the row swaps return as column swaps in reverse order.
    for (int k = n - 1; k >= 1; --k) {
        for (int i = k + 1; i <= n; ++i) {
            work[i - 1] = A(i, k);
            A(i, k) = 0;
        }
        for (int j = k + 1; j <= n; ++j) axpy(n, work[j - 1], &A(1, j), &A(1, k));
        const int l = ipvt[k - 1];
        if (l != k)
            for (int i = 1; i <= n; ++i) std::swap(A(i, k), A(i, l));
    }
}

// a is overwritten even when the matrix proves singular, so a caller that needs it again must keep
// a copy.
void slvleq(double* a, double* b, int* ipvt, int n, int lda, int job, int& info) {
    info = 0;
    dgefa(a, lda, n, ipvt, info);
    if (info == 0) dgesl(a, lda, n, ipvt, b, job);
}

}  // namespace korvid
