// The lowest eigenvector of the augmented orbital Hessian by a Davidson iteration with a diagonal
// preconditioner. The matrix enters only through its product with a vector: from the packed matrix
// in memory, or formed on the fly from distributed integrals in a parallel run.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

// Forms y = A x from the lower triangle packed by rows, so row i starts at i(i+1)/2. Each
// off-diagonal element is used twice, once for y[i] and once for y[j]. Because y[i] is assigned
// when its own row is reached and only later rows add to it, y needs no clearing, but x and y must
// not overlap. With n = 2, y[0] is a[0]x[0], then gains a[1]x[1].
void dghntn(int n, const double* x, double* y, const double* a) {
    for (int i = 0; i < n; ++i) {
        const double* row = a + int64_t(i) * (i + 1) / 2;
        double s = 0;
        for (int j = 0; j < i; ++j) {
            s += row[j] * x[j];
            y[j] += row[j] * x[i];
        }
        y[i] = s + row[i] * x[i];
    }
}

// Returns the lowest root and leaves its normalised vector in the first column of vecs. A new
// vector is stored before the fullness test of the next pass, so vecs needs mxvec + 1 columns of
// length n, while prods needs mxvec and work one.
double ntndvd(const AhProduct& product, const double* diag, double* vecs, double* prods, double* work, int n, int mxvec,
              double tol, int maxit, bool print) {
    const int iw = IOFILE.iw;
    const bool talk = PAR.maswrk;
    auto vec = [&](int j) { return vecs + int64_t(j - 1) * n; };
    auto prd = [&](int j) { return prods + int64_t(j - 1) * n; };
    auto axpy = [&](double a, const double* x, double* y) {
        for (int i = 0; i < n; ++i) y[i] += a * x[i];
    };
    auto scale = [&](double a, double* x) {
        for (int i = 0; i < n; ++i) x[i] *= a;
    };
    auto dot = [&](const double* a, const double* b) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += a[i] * b[i];
        return s;
    };
    const int64_t nsub = int64_t(mxvec) * (mxvec + 1) / 2;
    std::vector<double> sub(static_cast<size_t>(nsub), 0.0), copy(static_cast<size_t>(nsub));
    std::vector<double> evec(size_t(mxvec) * mxvec), eig(static_cast<size_t>(mxvec)), wrk(size_t(8) * mxvec);
    std::vector<int> iwrk(static_cast<size_t>(mxvec));
    std::fill(vec(1), vec(1) + n, 0.0);
    vec(1)[0] = 1.0;
    int k = 1;
    double lambda = 0, rnorm = 0;
    // x = the normalised combination of the first kk vectors with the lowest subspace eigenvector.
    auto combine = [&](int kk, double* x) {
        double cn = 0;
        for (int j = 0; j < kk; ++j) cn += evec[size_t(j)] * evec[size_t(j)];
        cn = cn > 0 ? 1.0 / std::sqrt(cn) : 1.0;
        // The target is cleared before the sum, so it must not be one of the columns being
        // combined; callers build in work and copy afterwards.
        std::fill(x, x + n, 0.0);
        for (int j = 1; j <= kk; ++j) axpy(evec[size_t(j - 1)] * cn, vec(j), x);
    };
    for (int it = 1; it <= maxit; ++it) {
        if (print) fwrite(iw, "(' ITERATION ',I3,' WITH ',I3,' EXPANSION VECTORS.')", it, k);
        // With mxvec = 3, pass 3 stores column 4 and pass 4 restarts here. That column is dropped,
        // evec still holds the three coefficients of pass 3, and the product of the new first
        // column is formed again below.
        if (k > mxvec) {
            // Full: restart from the best vector of the last subspace.
            combine(mxvec, work);
            std::copy(work, work + n, vec(1));
            k = 1;
            if (print) fwrite(iw, "(' .... EXPANSION VECTORS RESET .... ')");
        }
        std::fill(prd(k), prd(k) + n, 0.0);
        product(vec(k), prd(k));
        // Older vectors do not change, so only row k of the projected matrix is new; for k = 3 it
        // starts at offset 3, after 1 + 2 elements. The diagonalisation gets a copy, which keeps
        // these rows for the next pass.
        double* row = sub.data() + int64_t(k) * (k - 1) / 2;
        for (int j = 1; j <= k; ++j) row[j - 1] = dot(prd(j), vec(k));
        const int64_t nk = int64_t(k) * (k + 1) / 2;
        std::copy(sub.begin(), sub.begin() + nk, copy.begin());
        int ierr = 0;
        gldiag(k, k, k, copy.data(), wrk.data(), eig.data(), evec.data(), ierr, iwrk.data());
        lambda = eig[0];
        // A failed small diagonalisation would give a meaningless step: stop instead.
        if (ierr != 0 || !std::isfinite(lambda)) {
            if (talk)
                fwrite(iw,
                       "(' -NTNDVD- COULD NOT DIAGONALIZE THE',I4,' BY',I4,' SUBSPACE MATRIX (IERR =',I5,')"
                       " DURING AUGMENTED HESSIAN MATRIX DIAGONALIZATION. STOP')",
                       k, k, ierr);
            abrt();
        }
        if (print) fwrite(iw, "(' FIRST ROOT  EIGENVALUE = ',F17.9)", lambda);
        // The residual A x - lambda x comes from the stored products, without another call to
        // product.
        std::fill(work, work + n, 0.0);
        for (int j = 1; j <= k; ++j) {
            const double c = evec[size_t(j - 1)];
            axpy(c, prd(j), work);
            axpy(-c * lambda, vec(j), work);
        }
        rnorm = std::sqrt(dot(work, work));
        if (print) fwrite(iw, "(' CONVERGENCE CHECK FOR STATE  IS = ',F15.8)", rnorm);
        if (rnorm < tol) {
            combine(k, work);
            std::copy(work, work + n, vec(1));
            return lambda;
        }
        if (it > 1) {
            for (int i = 0; i < n; ++i) {
                // A denominator below 1e-9 in size becomes +1e-9 whatever its sign, which keeps
                // the division finite.
                const double d = lambda - diag[i];
                work[i] /= std::fabs(d) < 1.0e-9 ? 1.0e-9 : d;
            }
            const double s = dot(work, work);
            if (s > 0) scale(1.0 / std::sqrt(s), work);
        }
        // Each projection uses work as already reduced by the earlier ones. The basis must stay
        // orthonormal because the subspace problem carries no overlap matrix.
        for (int j = 1; j <= k; ++j) axpy(-dot(vec(j), work), vec(j), work);
        const double r2 = dot(work, work);
        // This is a squared length, so the limit is 1e-9 in norm; the negated test also catches
        // NaN.
        if (!(r2 >= 1.0e-18)) {
            if (print) fwrite(iw, "(I3,' VECTOR(S) ADDED TO EXPANSION SET.')", 0);
            if (talk)
                fwrite(iw,
                       "(' NO VECTORS ADDED TO THE EXPANSION SET IN -NTNDVD- ',/,' EVEN THOUGH DIAGONALIZATION NOT "
                       "CONVERGED TO REQUESTED',' THRESHOLD.',/,' INCREASE CONVERGENCE THRESHOLD, IN',/,' NAMELIST "
                       "$NEWTON - STOP')");
            abrt();
        }
        scale(1.0 / std::sqrt(r2), work);
        if (print) fwrite(iw, "(I3,' VECTOR(S) ADDED TO EXPANSION SET.')", 1);
        std::copy(work, work + n, vec(k + 1));
        ++k;
    }
    if (talk)
        fwrite(iw,
               "(' EXCESSIVE NUMBER OF ITERATIONS IN -NTNDVD-',' DURING AUGMENTED HESSIAN MATRIX DIAGONALIZATION. "
               "STOP',/,' CVG = ',E12.4,' CVGTOL = ',E12.4)",
               rnorm, tol);
    abrt();
}

}  // namespace korvid
