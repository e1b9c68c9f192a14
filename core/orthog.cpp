// Orthonormalisation and orbital ordering.
#include "core/orthog.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"

namespace korvid {

namespace {

// Smallest overlap eigenvalue accepted, and the cut for squared norms in schmd: 1.0e-10 on a
// square means 1.0e-5 on a length.
constexpr double kDependence = 1.0e-10;
constexpr double kStoreCut = 1.0e-11;

double dot(int n, const double* x, const double* y) {
    const int one = 1;
    return ddot_(&n, x, &one, y, &one);
}
void axpy(int n, double a, const double* x, double* y) {
    const int one = 1;
    daxpy_(&n, &a, x, &one, y, &one);
}

void dashes(int n) {
    fwrite(6, "(5X,A)", std::string(n, '-'));
}

[[noreturn]] void redundant(int have, int n) {
    if (PAR.maswrk) {
        lwrite(6, "ORTHOGONALIZING FOUND A REDUNDANT SET OF VECTORS");
        fwrite(6, "(1X,'ONLY',I5,' INDEPENDENT VECTORS FOUND')", have);
        fwrite(6, "(1X,'BUT THERE SHOULD BE',I5,' TOTAL MOS')", n);
    }
    abrt();
}

}  // namespace

// Scales each eigenvector of S by 1/sqrt(its eigenvalue), so that Q^T S Q = 1; an eigenvalue of
// 0.25 gives the factor 2. On return e holds these factors, not the eigenvalues.
void qmatrx(const double* s, double* q, double* e, double* wrk, int* iwrk, int& nqmt, int n, int l, bool print) {
    // The diagonaliser gets a copy because the caller's packed S must survive.
    std::vector<double> a(s, s + size_t(l) * (l + 1) / 2);
    int ierr = 0;
    gldiag(l, n, l, a.data(), wrk, e, q, ierr, iwrk);
    if (ierr != 0) abrt();
    if (print && PAR.maswrk) {
        dashes(17);
        fwrite(6, "(5X,'EIGENVECTORS OF S')");
        dashes(17);
        prevnl(q, e, n, l, l);
    }
    // Read before the loop below overwrites e with the inverse roots; taking e[0] as the smallest
    // relies on ascending eigenvalues.
    const double emin = e[0];
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (e[i] < kDependence) continue;
        e[kept] = 1.0 / std::sqrt(e[i]);
        if (kept != i) std::copy_n(q + size_t(i) * l, l, q + size_t(kept) * l);
        ++kept;
    }
    const int dropped = n - kept;
    nqmt = kept;
    if (dropped > 0) {
        if (PAR.maswrk) {
            fwrite(6, "(1X,'..... WARNING .....')");
            fwrite(6, "(1X,'THE SMALLEST EIGENVALUE OF THE OVERLAP MATRIX IS',F15.8)", emin);
            fwrite(6, "(1X,'THERE IS(ARE)',I5,' EIGENVALUE(S) LESS THAN',1P,E10.2)", dropped, kDependence);
            fwrite(6, "(1X,'THE NUMBER OF CANONICAL ORBITALS KEPT IS',I5)", nqmt);
            // The warning alone reads as if the run went on with fewer orbitals.
            fwrite(6, "(1X,'THE FUNCTIONS ARE LINEARLY DEPENDENT (ATOMS TOO CLOSE, A DUPLICATED ATOM',"
                      "' OR TOO DIFFUSE A BASIS):',/,1X,'NO ORBITAL IS DROPPED AND THE RUN STOPS.')");
        }
        // One eigenvalue under the cut is enough to stop, so a normal return has nqmt equal to n.
        abrt();
    }
    for (int j = 0; j < nqmt; ++j)
        for (int i = 0; i < l; ++i) {
            double& x = q[size_t(j) * l + i];
            x *= e[j];
            if (std::fabs(x) < kStoreCut) x = 0;
        }
    if (print && PAR.maswrk) {
        dashes(30);
        fwrite(6, "(5X,'CANONICAL ORTHONORMAL ORBITALS')");
        dashes(30);
        prevnl(q, e, nqmt, l, l);
    }
}

// Orthonormalises the first m columns under a unit metric, then fills columns m to n-1 from unit
// vectors; v therefore needs room for n columns.
void schmd(double* v, int m, int n, int ldv) {
    auto col = [&](int j) { return v + size_t(j) * ldv; };
    std::vector<double> entry(std::max(m, 0));
    // Squared lengths on entry make the dependence test relative, so a short but independent
    // column passes.
    for (int i = 0; i < m; ++i) entry[i] = dot(n, col(i), col(i));
    for (int i = 0; i < m; ++i) {
        // A null column, or one left with nothing of its own by the earlier ones, would become
        // NaN or noise: refuse it as a redundant set.
        const double nn = dot(n, col(i), col(i));
        // Written as a negated comparison so that a null column (0 > 0 is false) and a NaN both
        // stop here.
        if (!(nn > kDependence * entry[i])) redundant(i, n);
        const double inv = 1.0 / std::sqrt(nn);
        for (int k = 0; k < n; ++k) col(i)[k] *= inv;
        for (int j = i + 1; j < m; ++j) axpy(n, -dot(n, col(i), col(j)), col(i), col(j));
    }
    // k runs on across the new columns: a unit vector rejected once lies in the span of the
    // earlier columns, which only grows, so retrying it is pointless.
    int k = 0;
    for (int c = m; c < n; ++c) {
        bool found = false;
        while (k < n && !found) {
            double* x = col(c);
            std::fill_n(x, n, 0.0);
            x[k++] = 1.0;
            for (int j = 0; j < c; ++j) axpy(n, -dot(n, col(j), x), col(j), x);
            const double nn = dot(n, x, x);
            if (nn >= kDependence) {
                const double inv = 1.0 / std::sqrt(nn);
                for (int i = 0; i < n; ++i) x[i] *= inv;
                found = true;
            }
        }
        if (!found) redundant(c, n);
    }
}

// Replaces each column x by Q^T S x, its components in the orthonormal set Q, then lets schmd
// complete the n by n matrix. Columns come in with l elements and leave with n.
void ortho(const double* q, const double* s, double* v, double* wrk, int m, int n, int l, int /*ignored*/, int ldv) {
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    for (int j = 0; j < m; ++j) {
        double* x = v + size_t(j) * ldv;
        // "U" fits the lower triangle packed by rows, as that is the upper triangle packed by
        // columns.
        dspmv_("U", &l, &one, s, x, &inc, &zero, wrk, &inc);
        dgemv_("T", &l, &n, &one, q, &l, wrk, &inc, &zero, x, &inc);
    }
    schmd(v, m, n, ldv);
}

// Gram-Schmidt in the metric S, in column order: earlier columns keep their span, later ones give
// way.
void schmidt(double* c, const double* s, double* wrk, int n, int m, int ldc) {
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    int failures = 0;
    for (int b = 0; b < m; ++b) {
        double* cb = c + size_t(b) * ldc;
        dspmv_("U", &n, &one, s, cb, &inc, &zero, wrk, &inc);
        for (int j = 0; j < b; ++j) {
            const double* cj = c + size_t(j) * ldc;
            axpy(n, -dot(n, wrk, cj), cj, cb);
        }
        // wrk still holds S times the column before projection. The removed parts are orthogonal
        // to what remains, so this is still the squared norm: with S = 1, (3,4) less (1,0) leaves
        // (0,4), and 3*0 + 4*4 = 16.
        const double x = dot(n, wrk, cb);
        const double len = std::sqrt(x);
        // A slightly negative x makes len NaN, which fails this test and counts as a failure. The
        // stop waits until every column has been reported.
        if (len >= 1.0e-15) {
            for (int i = 0; i < n; ++i) cb[i] /= len;
        } else {
            if (PAR.maswrk) fwrite(6, "(1X,'SCHMIDT: VECTOR NORM TOO SMALL FOR ORBITAL',I5)", b + 1);
            ++failures;
        }
    }
    if (failures > 0) abrt();
}

// Null columns are counted in nnull and left zero instead of stopping the run; only a norm of
// exactly zero counts as null.
void onvmgs(int n, int m, double* v, int& nnull) {
    nnull = 0;
    for (int i = 0; i < m; ++i) {
        double* vi = v + size_t(i) * n;
        const double nn = dot(n, vi, vi);
        if (nn == 0) {
            std::fill_n(vi, n, 0.0);
            ++nnull;
            continue;
        }
        const double inv = 1.0 / std::sqrt(nn);
        for (int k = 0; k < n; ++k) vi[k] *= inv;
        for (int j = i + 1; j < m; ++j) {
            double* vj = v + size_t(j) * n;
            axpy(n, -dot(n, vi, vj), vi, vj);
        }
    }
}

// Sorts e ascending and carries the columns along, but only the lowest nfirst keep that order.
// With e = 3,1,2 and nfirst = 1, iord goes from 2,3,1 to 2,1,3 and e ends as 1,3,2.
void orderv(double* v, double* e, int* iord, double* wrk, int n, int nfirst, int len) {
    for (int k = 0; k < n; ++k) iord[k] = k + 1;
    for (int i = 1; i < n; ++i) {
        const double x = e[i];
        const int ix = iord[i];
        int j = i;
        // The strict comparison leaves equal values in their original order.
        while (j > 0 && e[j - 1] > x) {
            e[j] = e[j - 1];
            iord[j] = iord[j - 1];
            --j;
        }
        e[j] = x;
        iord[j] = ix;
    }
    // The entries after the first nfirst go back to their original relative order.
    for (int i = std::max(nfirst, 0) + 1; i < n; ++i) {
        const double x = e[i];
        const int ix = iord[i];
        int j = i;
        while (j > nfirst && iord[j - 1] > ix) {
            e[j] = e[j - 1];
            iord[j] = iord[j - 1];
            --j;
        }
        e[j] = x;
        iord[j] = ix;
    }
    // Permute the columns in place, one cycle at a time: new column k is old column iord(k).
    auto col = [&](int k) { return v + size_t(k - 1) * len; };
    for (int start = 1; start <= n; ++start) {
        if (iord[start - 1] < 0 || iord[start - 1] == start) continue;
        std::copy_n(col(start), len, wrk);
        int k = start;
        for (;;) {
            const int from = iord[k - 1];
            // A negative entry marks a column already placed, so later starts skip its cycle; the
            // signs are restored at the end.
            iord[k - 1] = -from;
            if (from == start) {
                std::copy_n(wrk, len, col(k));
                break;
            }
            std::copy_n(col(from), len, col(k));
            k = from;
        }
    }
    for (int k = 0; k < n; ++k) iord[k] = std::abs(iord[k]);
}

// Sign of the first element within 1.0e-5 (relative) of the largest magnitude, so rounding between
// equal elements can't flip the choice: 0.5, -0.500001 gives 1. A zero vector gives 1.
int orbital_phase(const double* c, int n) {
    double big = 0;
    for (int k = 0; k < n; ++k) big = std::max(big, std::fabs(c[k]));
    const double near = big * (1.0 - 1.0e-5);
    for (int k = 0; k < n; ++k)
        if (std::fabs(c[k]) >= near && big > 0) return c[k] < 0 ? -1 : 1;
    return 1;
}

// Makes that leading element positive in each of the m columns and returns how many were negated.
int fix_orbital_phases(double* v, int ldv, int n, int m) {
    int turned = 0;
    for (int j = 0; j < m; ++j) {
        double* c = v + int64_t(ldv) * j;
        if (orbital_phase(c, n) > 0) continue;
        for (int k = 0; k < n; ++k) c[k] = -c[k];
        ++turned;
    }
    return turned;
}

}  // namespace korvid
