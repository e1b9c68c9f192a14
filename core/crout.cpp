/*
 * Solves dense linear systems through LU factors: linequ runs ludcmp when first is 1, then lubksb
 * for the right-hand side. The factors overwrite a, with U on and above the diagonal and L below
 * it, its unit diagonal implied. They match only the pivots made with them, so both must stay
 * unchanged between calls.
 */
#include "core/crout.h"

#include <cmath>
#include <utility>

namespace korvid {

namespace {
// Stands in for a pivot that is exactly zero so that the divisions can go on; status stays 0 then,
// as it reports only an all-zero row.
constexpr double TINY = 1.0e-20;
}

void ludcmp(double* a, int np, int n, int* pivots, double* scales, double& parity, int& status) {
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + size_t(np) * (j - 1)]; };
    parity = 1.0;
    for (int i = 1; i <= n; ++i) {
        double big = 0;
        for (int j = 1; j <= n; ++j) big = std::max(big, std::fabs(A(i, j)));
        if (big == 0) {
            parity = 1.0;
            status = 1;
            return;
        }
        scales[i - 1] = 1.0 / big;
    }
    status = 0;
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            double s = A(i, j);
            for (int k = 1; k < i; ++k) s -= A(i, k) * A(k, j);
            A(i, j) = s;
        }
        double big = 0;
        int imax = j;
        for (int i = j; i <= n; ++i) {
            double s = A(i, j);
            for (int k = 1; k < j; ++k) s -= A(i, k) * A(k, j);
            A(i, j) = s;
            // Scaling makes rows comparable: for rows (2, 100) and (1, 1) the first column gives
            // 0.02 and 1, so row 2 becomes the pivot.
            const double t = scales[i - 1] * std::fabs(s);
            if (t >= big) big = t, imax = i;
        }
        if (imax != j) {
            for (int k = 1; k <= n; ++k) std::swap(A(imax, k), A(j, k));
            parity = -parity;
            // Row j is finished now, so only the row moved down still needs its scale.
            scales[imax - 1] = scales[j - 1];
        }
        pivots[j - 1] = imax;
        if (j < n) {
            if (A(j, j) == 0) A(j, j) = TINY;
            const double d = 1.0 / A(j, j);
            for (int i = j + 1; i <= n; ++i) A(i, j) *= d;
        }
    }
    if (n > 0 && A(n, n) == 0) A(n, n) = TINY;
}

void lubksb(const double* a, int np, int n, const int* pivots, double* b) {
    auto A = [&](int i, int j) { return a[(i - 1) + size_t(np) * (j - 1)]; };
    int first = 0;
    for (int i = 1; i <= n; ++i) {
        const int ip = pivots[i - 1];
        double s = b[ip - 1];
        b[ip - 1] = b[i - 1];
        // Leading zeros of b need no elimination, so the sums start at its first nonzero entry.
        if (first != 0) {
            for (int j = first; j < i; ++j) s -= A(i, j) * b[j - 1];
        } else if (s != 0) {
            first = i;
        }
        b[i - 1] = s;
    }
    for (int i = n; i >= 1; --i) {
        double s = b[i - 1];
        for (int j = i + 1; j <= n; ++j) s -= A(i, j) * b[j - 1];
        b[i - 1] = s * (1.0 / A(i, i));
    }
}

void linequ(double* a, int np, double* b, int n, int* pivots, double* scales, double& det, int& status, int first) {
    status = 0;
    if (first == 1) {
        double parity = 1;
        ludcmp(a, np, n, pivots, scales, parity, status);
        // On this return det keeps its old value.
        if (status != 0) return;
        det = parity;
        for (int i = 0; i < n; ++i) det *= a[i + size_t(np) * i];
    }
    lubksb(a, np, n, pivots, b);
}

}  // namespace korvid
