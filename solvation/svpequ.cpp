// Dense surface-charge equations A x = b: LU decomposition, or conjugate gradients on the normal
// equations with the products taken from the in-core matrix or streamed from the work files.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/blas.h"
#include "core/crout.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/run.h"
#include "solvation/svp.h"

namespace korvid {

namespace {

constexpr int kRows = 26, kCols = 27;

void stop(const char* text) {
    lwrite(IOFILE.iw, text);
    abrt();
}

void product_file(int unit, double* buf, const double* v, double* y, int32_t n) {
    seqrew(unit);
    for (int32_t i = 0; i < n; ++i) {
        int64_t len = n;
        sqread(unit, buf, len);
        y[i] = vdot(buf, v, n);
    }
    seqrew(unit);
}

}  // namespace

void svpaxi(double* a, const double* v, double* y, int32_t n) {
    const int nn = n, one = 1;
    const double alpha = 1.0, beta = 0.0;
    dgemv_("N", &nn, &nn, &alpha, a, &nn, v, &one, &beta, y, &one);
}

void svpxai(double* a, const double* v, double* y, int32_t n) {
    const int nn = n, one = 1;
    const double alpha = 1.0, beta = 0.0;
    dgemv_("T", &nn, &nn, &alpha, a, &nn, v, &one, &beta, y, &one);
}

void svpaxo(double* a, const double* v, double* y, int32_t n) { product_file(kRows, a, v, y, n); }
void svpxao(double* a, const double* v, double* y, int32_t n) { product_file(kCols, a, v, y, n); }

void svpeqg(const double* b, double* x, double* a2, double* a1, int32_t n, double* s, double* p, double* t, double* u,
            SvpProduct proda, SvpProduct prodat, double cvglin) {
    const double theta = n * cvglin * cvglin;
    for (int pass = 1;; ++pass) {
        proda(a1, x, t, n);
        for (int32_t i = 0; i < n; ++i) t[i] -= b[i];
        double rho = vdot(t, t, n);
        const double bb = vdot(b, b, n);
        // An exact iterate (x = 0 for a zero right-hand side, as with DIELST = 1) is the answer;
        // the search below would find no direction and stop as if the matrix were singular.
        if (rho == 0) return;
        prodat(a2, t, s, n);
        for (int32_t i = 0; i < n; ++i) {
            s[i] = -s[i];
            p[i] = s[i];
        }
        bool restart = false;
        for (int64_t iter = 0;;) {
            proda(a1, p, t, n);
            const double num = vdot(p, s, n), den = vdot(t, t, n);
            if (den == 0) stop("VERY SINGULAR MATRIX");
            const double alpha = num / den;
            for (int32_t i = 0; i < n; ++i) {
                t[i] = x[i];
                x[i] += alpha * p[i];
            }
            proda(a1, x, u, n);
            for (int32_t i = 0; i < n; ++i) u[i] -= b[i];
            const double rho1 = vdot(u, u, n);
            if (rho1 == rho) return;
            if (rho1 <= theta * bb) return;
            if (rho1 > rho) {
                for (int32_t i = 0; i < n; ++i) x[i] = t[i];
                if (pass <= 2) {
                    restart = true;
                    break;
                }
                return;
            }
            rho = rho1;
            prodat(a2, u, t, n);
            double sigma = 0, gamma = 0;
            for (int32_t i = 0; i < n; ++i) {
                sigma += s[i] * s[i];
                gamma += (s[i] + t[i]) * t[i];
            }
            if (sigma == 0) return;
            const double beta = gamma / sigma;
            for (int32_t i = 0; i < n; ++i) {
                s[i] = -t[i];
                p[i] = beta * p[i] - t[i];
            }
            if (++iter >= 10LL * n) stop("TOO MANY ITERATIONS");
        }
        if (!restart) return;
    }
}

void svpeql(double* a, int32_t np, double* x, int32_t n, int* pivots, double* scales, int& status) {
    double parity = 0;
    ludcmp(a, np, n, pivots, scales, parity, status);
    // A row of zeros leaves the pivot record unset: substituting with it would report a wrong
    // solution as a good one.
    if (status != 0) {
        lwrite(IOFILE.iw, "SVP SURFACE-CHARGE MATRIX HAS A ROW OF ZEROS, NO LU SOLUTION. STOP");
        abrt();
    }
    lubksb(a, np, n, pivots, x);
}

void svpequ(int64_t iaddr, int64_t ilast, int32_t lineq, double cvglin, int32_t ncav, bool symma, bool incora,
            bool incort, const double* b, double* a, double* bt, double* x) {
    static bool first_call = true;
    (void)ilast;
    const int32_t n = ncav;
    if (lineq == 0) {
        if (!incora) stop("LINEQ=0 REQUESTED BUT MATRIX NOT IN CORE. STOP");
        for (int32_t i = 0; i < n; ++i) x[i] = b[i];
        int status = 0;
        svpeql(a, n, x, n, FMCOM.ix(iaddr), FMCOM.x(iaddr + n), status);
    } else {
        double* s = FMCOM.x(iaddr);
        double* p = FMCOM.x(iaddr + n);
        double* t = FMCOM.x(iaddr + 2LL * n);
        double* u = FMCOM.x(iaddr + 3LL * n);
        if (lineq == 1) {
            if (!incora) stop("LINEQ=1 REQUESTED BUT MATRIX NOT IN CORE. STOP");
            if (symma) {
                svpeqg(b, x, a, a, n, s, p, t, u, svpxai, svpxai, cvglin);
            } else if (incort) {
                svpeqg(b, x, a, bt, n, s, p, t, u, svpxai, svpxai, cvglin);
            } else {
                if (first_call)
                    fwrite(IOFILE.iw,
                           "('WARNING: TRANSPOSE OF NONSYMMETRIC MATRIX NOT IN CORE ','MAY CAUSE SERIOUS PAGING "
                           "PROBLEMS FOR LINEQ=1 SOLUTION',' OF SVP SYSTEM EQUATION')");
                svpeqg(b, x, a, a, n, s, p, t, u, svpaxi, svpxai, cvglin);
            }
        } else {
            for (int32_t i = 0; i < n; ++i) x[i] = 0;
            if (incora) {
                std::vector<double> rec(n);
                seqrew(kRows);
                for (int32_t i = 0; i < n; ++i) {
                    for (int32_t k = 0; k < n; ++k) rec[k] = a[int64_t(k) * n + i];
                    sqwrit(kRows, rec.data(), n);
                }
                seqrew(kRows);
                if (!symma) {
                    seqrew(kCols);
                    for (int32_t i = 0; i < n; ++i) sqwrit(kCols, a + int64_t(i) * n, n);
                    seqrew(kCols);
                }
            }
            svpeqg(b, x, a, a, n, s, p, t, u, svpaxo, symma ? svpaxo : svpxao, cvglin);
        }
    }
    first_call = false;
}

}  // namespace korvid
