// The explicit orbital-Hessian solver: A x = -B for many right-hand sides, scaled by the inverse
// diagonal, by LU decomposition when A is in memory and small, else by conjugate gradients on the
// normal equations with A in memory or streamed from a file of column slices; and the chunked
// global sum of long arrays.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/crout.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "response/response_internal.h"

namespace korvid {

namespace {

// y = A^T x over the active responses, the columns of A in memory or read slice by slice
// (buffer a of n*w words); y and x are n x mp. The active responses go through each block of
// columns together as one matrix product.
void apply_columns(double* a, const double* x, double* y, const int32_t* skip, bool incore, int unit, int n, int w,
                   int mp, const ColumnShare* share) {
    // Flags 0 and below take part in the product; 1 (zero solution) and 2 (finished) do not.
    std::vector<int> act;
    for (int j = 0; j < mp; ++j)
        if (skip[j] <= 0) act.push_back(j);
    const int ma = int(act.size());
    // With every response active the caller's arrays go to dgemm directly; otherwise the active
    // columns are packed into xs first and ys is unpacked at the end, so that y keeps its old
    // columns for the skipped responses.
    const bool all = ma == mp;
    std::vector<double> xs, ys;
    if (!all && ma > 0) {
        xs.resize(size_t(n) * ma);
        ys.resize(size_t(n) * ma);
        for (int q = 0; q < ma; ++q) std::copy(x + size_t(act[q]) * n, x + size_t(act[q] + 1) * n, &xs[size_t(q) * n]);
    }
    const double* xb = all ? x : xs.data();
    double* yb = all ? y : ys.data();
    // A block of columns c1..c1+width-1 of A yields just the rows with those numbers of y, so
    // separate blocks fill separate rows and can come in any order.
    auto block = [&](const double* cols, int c1, int width) {
        if (ma > 0) dgemm('T', 'N', width, ma, n, cols, n, xb, n, yb + (c1 - 1), n);
    };
    // A share takes precedence over incore and the unit.
    if (share) {
        // Each element of y is made on one process, the others add zeros: the sum is exact.
        std::fill(yb, yb + size_t(n) * ma, 0.0);
        // lo counts from 0 and block counts from 1. A process without columns skips the product
        // but still joins the sum below, which needs the same number of active responses on every
        // process.
        if (share->ncol > 0) block(share->cols, int(share->lo) + 1, int(share->ncol));
        if (ma > 0) pxj_gsumf(share->tag, yb, int64_t(n) * ma);
    } else if (incore) {
        block(a, 1, n);
    } else {
        // The slices must be read with the width they were written with. For n = 10 and w = 4 they
        // are columns 1-4, 5-8 and 9-10, of 40, 40 and 20 words.
        for (int c1 = 1; c1 <= n; c1 += w) {
            const int c2 = std::min(n, c1 + w - 1);
            int64_t len = int64_t(n) * (c2 - c1 + 1);
            // The slice where it lies in the file's pages when it can be taken there.
            const double* cols = sqread_in_place(unit, len);
            if (!cols) sqread(unit, a, len), cols = a;
            block(cols, c1, c2 - c1 + 1);
        }
        // Rewound so that the next product starts again at the first slice.
        seqrew(unit);
    }
    if (!all)
        for (int q = 0; q < ma; ++q) std::copy(&ys[size_t(q) * n], &ys[size_t(q + 1) * n], y + size_t(act[q]) * n);
}

bool any_open(const int32_t* skip, int mp) {
    for (int j = 0; j < mp; ++j)
        if (skip[j] == 0) return true;
    return false;
}

// Called when solvcg gives up. The master flushes the text before abrt ends the run, so that the
// reason reaches the output.
[[noreturn]] void too_many_iterations() {
    if (PAR.maswrk) {
        fwrite(6, "(/1X,'*** TOO MANY ITERATIONS IN SOLVCG *** MAXCP=',I5)", 50);
        fwrite(6, "(/1X)");
        fwrite(6, "(/1X,'THIS VALUE CANNOT BE RAISED BY THE INPUT BECAUSE MORE',' ITERATIONS WILL NOT HELP.')");
        fwrite(6, "(/1X,'THE FAILURE TO SOLVE IS DUE TO THE ILL CONDITIONED',' ORBITAL HESSIAN,')");
        fwrite(6, "(/1X,'MOST OFTEN THIS IS',' CAUSED BY USE OF AN INAPPROPRIATE WAVEFUNCTION.')");
        fwrite(6, "(/1X,'CHANGE SCFTYP, OR CHECK HOMO/LUMO FILLING ORDER.')");
        fwrite(6, "(/1X)");
        flshbf(6);
    }
    abrt();
}

}  // namespace

// With M = d.A this is the forward product M x, which relies on the orbital Hessian being
// symmetric because the columns are applied as A^T.
void sparax(double* a, const double* x, double* y, const double* d, const int32_t* skip, bool incore, int unit, int n,
            int w, int mp, const ColumnShare* share) {
    apply_columns(a, x, y, skip, incore, unit, n, w, mp, share);
    for (int j = 0; j < mp; ++j)
        if (skip[j] <= 0)
            for (int i = 0; i < n; ++i) y[size_t(j) * n + i] *= d[i];
}

// The transpose of the product in sparax, again for a symmetric A. The scaling of x stays in the
// caller's array, so solvcg may pass r here only once it has taken the norm of r.
void sparxa(double* a, double* x, double* y, const double* d, const int32_t* skip, bool incore, int unit, int n, int w,
            int mp, const ColumnShare* share) {
    for (int j = 0; j < mp; ++j)
        if (skip[j] <= 0)
            for (int i = 0; i < n; ++i) x[size_t(j) * n + i] *= d[i];
    apply_columns(a, x, y, skip, incore, unit, n, w, mp, share);
}

// Minimises |M x - b|^2 for M = d.A, each response with its own step lengths and flag, while the
// products are shared. An iteration costs three products: M p, the new residual and its gradient.
void solvcg(double* a, const double* b, double* x, const double* d, int n, int64_t& nupd, int64_t& npass, bool incore,
            int w, int unit, double* r, double* h, double* p, double* q, int32_t* skip, double* bnorm, double* rnorm,
            int mp, const ColumnShare* share) {
    // The test compares squared norms: n = 100 gives 1.0e-8, a residual of 1.0e-4 relative to the
    // norm of the scaled b.
    const double tol = n * 1.0e-10;
    if (!incore && !share) seqrew(unit);
    // r = M x - b is formed anew from x each time, not updated along p; this costs a product but
    // keeps rounding errors from piling up, and it restores the r that sparxa has scaled.
    auto residual = [&] {
        sparax(a, x, r, d, skip, incore, unit, n, w, mp, share);
        for (int j = 0; j < mp; ++j)
            if (skip[j] <= 0)
                for (int i = 0; i < n; ++i) r[size_t(j) * n + i] -= b[size_t(j) * n + i];
    };
    residual();
    for (int j = 0; j < mp; ++j) {
        if (skip[j] > 0) continue;
        bnorm[j] = vdot(b + size_t(j) * n, b + size_t(j) * n, n);
        rnorm[j] = vdot(r + size_t(j) * n, r + size_t(j) * n, n);
    }
    sparxa(a, r, q, d, skip, incore, unit, n, w, mp, share);
    // q is the gradient M^T r; h holds the negative gradient and p the search direction, which
    // start out equal.
    for (int j = 0; j < mp; ++j)
        if (skip[j] <= 0)
            for (int i = 0; i < n; ++i) p[size_t(j) * n + i] = h[size_t(j) * n + i] = -q[size_t(j) * n + i];
    int k = 0;
    npass = 1;
    double prev = 0, prev2 = 0;
    for (;;) {
        ++k;
        ++npass;
        // Tells whether the largest residue fell between the two iterations before this one; used
        // by the stopping rule at the end of the loop.
        const bool falling = prev < prev2;
        sparax(a, p, q, d, skip, incore, unit, n, w, mp, share);
        for (int j = 0; j < mp; ++j) {
            if (skip[j] > 0) continue;
            ++nupd;
            const size_t o = size_t(j) * n;
            // The exact line minimum along p is alpha = (h.p) / |M p|^2.
            const double s = vdot(h + o, p + o, n), u = vdot(q + o, q + o, n);
            double alpha = 1.0;
            // If M p and h.p both vanish, as for an exact start vector with p = 0, the step
            // changes nothing and the residue test below closes the response. A nonzero h.p with M
            // p = 0 means that M has a null direction, and the run stops.
            if (u == 0) {
                if (s != 0) {
                    if (PAR.maswrk) lwrite(6, "VERY SINGULAR MATRIX IN SOLVCG");
                    abrt();
                }
            } else {
                alpha = s / u;
            }
            for (int i = 0; i < n; ++i) x[o + i] += alpha * p[o + i];
        }
        residual();
        int improved = 0;
        double cur = 0;
        for (int j = 0; j < mp; ++j) {
            if (skip[j] > 0) continue;
            const size_t o = size_t(j) * n;
            const double rho = vdot(r + o, r + o, n);
            ++improved;
            cur = std::max(cur, rho);
            // A residue exactly equal to the last one also ends the response, since further steps
            // no longer change it; this covers a start vector whose residue is already zero.
            if (rho == rnorm[j] || rho <= tol * bnorm[j])
                skip[j] = 2;
            else
                rnorm[j] = rho;
        }
        if (PAR.maswrk) {
            fwrite(6, "(1X,'ITER',I4,' IMPROVED',I5,' RESPONSES, MAX RESIDUE=',1P,E15.7)", k, improved, cur);
            flshbf(6);
        }
        if (!any_open(skip, mp)) return;
        sparxa(a, r, q, d, skip, incore, unit, n, w, mp, share);
        for (int j = 0; j < mp; ++j) {
            if (skip[j] > 0) continue;
            const size_t o = size_t(j) * n;
            const double hh = vdot(h + o, h + o, n);
            // A zero old gradient would make beta a division by zero, so the response is closed
            // with the x it has.
            if (hh == 0) {
                skip[j] = 2;
                continue;
            }
            // Polak-Ribiere formula: h is still minus the old gradient, so q + h is the change of
            // the gradient. h must therefore be replaced after this sum.
            double num = 0;
            for (int i = 0; i < n; ++i) num += q[o + i] * (q[o + i] + h[o + i]);
            const double beta = num / hh;
            for (int i = 0; i < n; ++i) {
                h[o + i] = -q[o + i];
                p[o + i] = -q[o + i] + beta * p[o + i];
            }
        }
        if (!any_open(skip, mp)) return;
        if (k > 200) too_many_iterations();
        // Past 50 iterations the loop goes on only while the residue was falling or has not
        // doubled. With the last two maxima 1.0e-5 and then 2.0e-5, a new one of 3.0e-5 continues
        // and one of 5.0e-5 stops.
        if (!(k <= 50 || falling || cur < 2.0 * prev)) too_many_iterations();
        prev2 = prev;
        prev = cur;
    }
}

void solvcp(double* a, double* b, double* x, int n, int m, int32_t* skip, double* diag, double* w1, double* w2,
            double* w3, double* w4, double* w5, double* w6, int64_t& nupd, int64_t& npass, int nwidth, int mp,
            bool incore, int unit, int lulim, const ColumnShare* share) {
    // From here to the end diag holds the inverse diagonal, so no A(i,i) may be zero.
    if (incore)
        for (int i = 0; i < n; ++i) diag[i] = 1.0 / a[size_t(i) * n + i];
    else
        for (int i = 0; i < n; ++i) diag[i] = 1.0 / diag[i];
    const bool lu = incore && n <= lulim;
    // For LU the rows of A itself are scaled and then overwritten by the factors, so the caller's
    // matrix is lost; the conjugate gradients leave it alone and apply diag inside their products.
    if (lu)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) a[size_t(j) * n + i] *= diag[i];
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) b[size_t(j) * n + i] *= diag[i];
    for (int j = 0; j < m; ++j) {
        double* bj = b + size_t(j) * n;
        double* xj = x + size_t(j) * n;
        // Moves the minus sign of A x = -B into b. The scaled matrix has a unit diagonal, so b is
        // also a fair start vector; for LU the same copy is the right-hand side that linequ
        // replaces by the solution.
        if (skip[j] == 0) {
            double big = 0;
            for (int i = 0; i < n; ++i) {
                bj[i] = -bj[i];
                xj[i] = bj[i];
                big = std::max(big, std::fabs(bj[i]));
            }
            if (big < 1.0e-10) {
                skip[j] = 2;
                std::fill(xj, xj + n, 0.0);
            }
        } else if (skip[j] == 1) {
            std::fill(xj, xj + n, 0.0);
        }
    }
    // The first open response is solved with first = 1 and the later ones with 0, which reuse the
    // factors in a, the pivots in w1 and the scales in w2.
    if (lu) {
        int first = 1, status = 0;
        double det = 0;
        int* pivots = reinterpret_cast<int*>(w1);
        for (int j = 0; j < m; ++j) {
            if (skip[j] != 0) continue;
            linequ(a, n, x + size_t(j) * n, n, pivots, w2, det, status, first);
            first = 0;
        }
    } else {
        solvcg(a, b, x, diag, n, nupd, npass, incore, nwidth, unit, w1, w2, w3, w4, skip, w5, w6, mp, share);
    }
    // Flag 2 was only internal. It must go back to 0 before b is restored, because those columns
    // were negated and need the sign -1 below.
    for (int j = 0; j < m; ++j)
        if (skip[j] == 2) skip[j] = 0;
    // With A(i,i) = 4 and B = 2, b went to 0.5 and then -0.5; diag is 4 again here and the loop
    // below returns 2.
    for (int i = 0; i < n; ++i) diag[i] = 1.0 / diag[i];
    for (int j = 0; j < m; ++j) {
        const double sign = skip[j] == 0 ? -1.0 : 1.0;
        for (int i = 0; i < n; ++i) b[size_t(j) * n + i] *= sign * diag[i];
    }
}

void gsumcp(int tag, double* a, int64_t n, void (*sum)(int, double*, int64_t)) {
    constexpr int64_t piece = 5242880;
    if (n <= piece) {
        sum(tag, a, n);
        return;
    }
    // For n = 12,000,000 this gives 3 pieces of 5,242,880, 5,242,880 and 1,514,240 words; an exact
    // multiple of the piece ends with a call of length zero. The processes must agree on n to make
    // the same calls.
    const int64_t npieces = n / piece + 1;
    for (int64_t k = 0; k < npieces; ++k) sum(tag, a + k * piece, k + 1 < npieces ? piece : n % piece);
}

}  // namespace korvid
