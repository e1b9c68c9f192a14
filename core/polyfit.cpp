// Weighted polynomial least-squares fit by Cramer's rule on the normal equations.
#include "core/polyfit.h"

#include <utility>

#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {
constexpr int kMaxPoints = 20;
constexpr int kMaxTerms = 10;
}  // namespace

// Gaussian elimination: the determinant is the product of the pivots, with its sign flipped at
// each column swap. A swap happens only when the pivot is exactly zero; if the rest of its row is
// zero too, the matrix is singular and det is 0.
void poldet(double& det, double* array, int norder, int lda) {
    auto A = [&](int i, int j) -> double& { return array[size_t(j - 1) * lda + i - 1]; };
    det = 1.0;
    for (int k = 1; k <= norder; ++k) {
        if (A(k, k) == 0) {
            int l = k + 1;
            while (l <= norder && A(k, l) == 0) ++l;
            if (l > norder) {
                det = 0;
                return;
            }
            for (int i = k; i <= norder; ++i) std::swap(A(i, l), A(i, k));
            det = -det;
        }
        det *= A(k, k);
        for (int i = k + 1; i <= norder; ++i) {
            const double f = A(i, k) / A(k, k);
            // Entries below the pivot are left as they are, since later steps don't read them.
            for (int j = k + 1; j <= norder; ++j) A(i, j) -= f * A(k, j);
        }
    }
}

void polfit(int npts, int nterms, int mode, const double* x, const double* y, double* a, const double* sigmay,
            double& chisqr) {
    if (npts > kMaxPoints || nterms > kMaxTerms) {
        lwrite(6, "POLFIT: BOGUS POLYNOMIAL FIT ARGUMENTS");
        abrt();
    }
    // The normal matrix needs the weighted sums of x^0 up to x^(2 nterms - 2), so three terms take
    // five sums.
    const int nmax = 2 * nterms - 1;
    double sumx[2 * kMaxTerms] = {}, sumy[kMaxTerms] = {};
    double chisq = 0;
    for (int i = 0; i < npts; ++i) {
        double w = 1.0;
        if (mode < 0) {
            if (y[i] > 0) w = 1.0 / y[i];
            else if (y[i] < 0) w = 1.0 / -y[i];
        } else if (mode > 0) {
            w = 1.0 / (sigmay[i] * sigmay[i]);
        }
        double xt = w;
        for (int k = 0; k < nmax; ++k) {
            sumx[k] += xt;
            xt *= x[i];
        }
        double yt = w * y[i];
        for (int k = 0; k < nterms; ++k) {
            sumy[k] += yt;
            yt *= x[i];
        }
        chisq += w * y[i] * y[i];
    }
    double array[kMaxTerms * kMaxTerms];
    // Builds the normal matrix, with column replaced exchanged for the right-hand side; -1 matches
    // no column. It must run before each poldet, which overwrites array. For the points (0,1) and
    // (1,3) with two terms and unit weights, sumx is 2, 1, 1 and sumy is 4, 3; the determinants 1,
    // 1 and 2 give a = 1, 2.
    auto fill = [&](int replaced) {
        for (int j = 0; j < nterms; ++j)
            for (int k = 0; k < nterms; ++k) array[k * kMaxTerms + j] = k == replaced ? sumy[j] : sumx[j + k];
    };
    fill(-1);
    double delta;
    poldet(delta, array, nterms, kMaxTerms);
    if (delta == 0) {
        chisqr = 0;
        for (int l = 0; l < nterms; ++l) a[l] = 0;
        return;
    }
    for (int l = 0; l < nterms; ++l) {
        fill(l);
        double d;
        poldet(d, array, nterms, kMaxTerms);
        a[l] = d / delta;
    }
    // Expands the weighted sum of (y - fit)^2 into the sums already held, so the points aren't
    // read again. In the example above, 10 - 20 + 10 = 0.
    for (int j = 0; j < nterms; ++j) {
        chisq -= 2 * a[j] * sumy[j];
        for (int k = 0; k < nterms; ++k) chisq += a[j] * a[k] * sumx[j + k];
    }
    const int free = npts - nterms;
    // As many points as terms leave no degrees of freedom, so the sum is then divided by 1.
    chisqr = chisq / (free == 0 ? 1 : free);
}

}  // namespace korvid
