// Symmetric eigensolvers on packed storage.
#include "core/eigen.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/blas.h"
#include "core/format.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

// The rounding unit at the size of x, |x| * 2^-52. It is 0 for x = 0, so a threshold built from it
// can vanish for a zero matrix.
double epslon(double x) { return std::fabs(x) * 2.220446049250313e-16; }

namespace {

// Relative size below which imtqlv and tql2 take a coupling as zero. The inverse iteration of
// giveis also scales its smallest pivot by it.
constexpr double kFixedPrecision = 8.881784197001252e-16;  // 2^-50

// The square root of a*a + b*b without forming the squares, which could overflow or underflow.
double pythag(double a, double b) { return std::hypot(a, b); }

void parameter_block(int unit, int n, int nvect, int lena, int nv, int iorder, int ierr) {
    fwrite(unit, "(1X,'*** EVVRSP PARAMETERS ***')");
    fwrite(unit, "(' ***      N = ',I8,' ***')", n);
    fwrite(unit, "(' ***  NVECT = ',I8,' ***')", nvect);
    fwrite(unit, "(' ***   LENA = ',I8,' ***')", lena);
    fwrite(unit, "(' ***     NV = ',I8,' ***')", nv);
    fwrite(unit, "(' *** IORDER = ',I8,' ***')", iorder);
    fwrite(unit, "(' ***   IERR = ',I8,' ***')", ierr);
}

}  // namespace

// Householder reduction of the packed matrix, last row first. d, e, e2 are 1-based views.
// Rows that are already tridiagonal, or whose off-diagonal part is negligible against the largest
// diagonal met so far, get no reflection; their stored reflection length is then 0.
void etred3(int n, double* a, double* d, double* e, double* e2, bool skip_tridiagonal) {
    // Element (i,j) with j <= i sits at i(i-1)/2 + j of the packed triangle. For row 4, iz is 6,
    // so element (4,2) is number 8.
    auto A = [&](int k) -> double& { return a[k - 1]; };
    auto D = [&](int k) -> double& { return d[k - 1]; };
    auto E = [&](int k) -> double& { return e[k - 1]; };
    auto E2 = [&](int k) -> double& { return e2[k - 1]; };
    double amax = 0;
    for (int i = n; i >= 1; --i) {
        const int l = i - 1;
        int iz = (i * l) / 2;
        // The diagonal is read after the updates made by the higher rows, so amax follows the
        // matrix as it is being reduced.
        amax = std::max(amax, std::fabs(A(iz + i)));
        double h = 0, scale = 0;
        bool reflect = false;
        if (l >= 1) {
            for (int k = 1; k <= l; ++k) {
                // D(1..l) serves as scratch for the row. The final diagonals sit above it, in
                // D(i+1..n), and are not touched again.
                D(k) = A(iz + k);
                scale += std::fabs(D(k));
            }
            if (scale == 0) {
                E(i) = 0;
                E2(i) = 0;
            } else if (skip_tridiagonal && scale == std::fabs(D(l))) {
                // The sum equals its last term only when the other elements are zero or lost in
                // rounding, so the row already has tridiagonal form and D(l) is its coupling.
                E(i) = D(l);
                E2(i) = D(l) * D(l);
            } else if (skip_tridiagonal && amax + scale == amax) {
                // The whole row vanishes when added to the largest diagonal, for example a sum of
                // 1e-17 beside 1. The zero coupling splits the matrix into blocks here.
                E(i) = 0;
                E2(i) = 0;
            } else {
                reflect = true;
            }
        } else {
            E(i) = 0;
            E2(i) = 0;
        }
        if (reflect) {
            for (int k = 1; k <= l; ++k) {
                // Scaling by the sum of magnitudes keeps the squares in range. The scale is
                // multiplied back into E, E2 and the stored vector.
                D(k) /= scale;
                h += D(k) * D(k);
            }
            E2(i) = scale * scale * h;
            double f = D(l);
            // g takes the sign opposite to f, so f - g adds magnitudes and cannot cancel. For a
            // row (3,4): scale 7, h = 25/49, g = -5/7 and E = -5; then h becomes 45/49, half the
            // squared length of the vector (3/7, 9/7).
            double g = -std::copysign(std::sqrt(h), f);
            E(i) = scale * g;
            h -= f * g;
            D(l) = f - g;
            // Only the last element of the row changes: the other elements of scale * u are the
            // original ones. In the example the row now holds (3,9).
            A(iz + l) = scale * D(l);
            // With l = 1 the reflection only flips a sign, which leaves the single remaining
            // diagonal as it was.
            if (l > 1) {
                // p = A u / h over the packed triangle, rows taken four at a time: their four
                // running sums side by side, and each E(k) gets the rows' terms in row order, so
                // every sum is formed as row by row.
                int j = 1;
                for (; j + 3 <= l; j += 4) {
                    const double* r0 = a + (j * (j - 1)) / 2;
                    const double* r1 = r0 + j;
                    const double* r2 = r1 + j + 1;
                    const double* r3 = r2 + j + 2;
                    const double f0 = D(j), f1 = D(j + 1), f2 = D(j + 2), f3 = D(j + 3);
                    double g0 = 0, g1 = 0, g2 = 0, g3 = 0;
                    for (int k = 0; k < j - 1; ++k) {
                        const double dk = d[k];
                        g0 += r0[k] * dk;
                        g1 += r1[k] * dk;
                        g2 += r2[k] * dk;
                        g3 += r3[k] * dk;
                        double ek = e[k];
                        ek += r0[k] * f0;
                        ek += r1[k] * f1;
                        ek += r2[k] * f2;
                        ek += r3[k] * f3;
                        e[k] = ek;
                    }
                    // The corner: row j + q's terms at columns j .. j + q - 1, then its diagonal.
                    const double* rows[4] = {r0, r1, r2, r3};
                    const double fs[4] = {f0, f1, f2, f3};
                    double gs[4] = {g0, g1, g2, g3};
                    for (int q = 0; q < 4; ++q) {
                        const double* r = rows[q];
                        for (int k = j - 1; k < j - 1 + q; ++k) {
                            gs[q] += r[k] * d[k];
                            e[k] += r[k] * fs[q];
                        }
                        // An assignment and not a sum: E(j) gets its first value when row j is
                        // reached, and later rows add to it. This is why the rows must go upwards
                        // and E needs no clearing.
                        e[j - 1 + q] = gs[q] + r[j - 1 + q] * fs[q];
                    }
                }
                // The one to three rows left over from the groups of four, starting at the packed
                // position of row j.
                int jk = (j * (j - 1)) / 2 + 1;
                for (; j <= l; ++j) {
                    f = D(j);
                    g = 0;
                    for (int k = 1; k <= j - 1; ++k) {
                        g += A(jk) * D(k);
                        E(k) += A(jk) * f;
                        ++jk;
                    }
                    E(j) = g + A(jk) * f;
                    ++jk;
                }
                f = 0;
                for (int j = 1; j <= l; ++j) {
                    E(j) /= h;
                    f += E(j) * D(j);
                }
                // Takes half of the projection on u out of p, so that the two-sided reflection
                // becomes the single symmetric update A - u q' - q u' below.
                const double hh = f / (h + h);
                for (int j = 1; j <= l; ++j) E(j) -= hh * D(j);
                // Rank-2 update of the remaining triangle.
                jk = 1;
                for (int j = 1; j <= l; ++j) {
                    f = D(j);
                    g = E(j);
                    for (int k = 1; k <= j; ++k) {
                        A(jk) = A(jk) - f * E(k) - g * D(k);
                        ++jk;
                    }
                }
            }
        }
        D(i) = A(iz + i);
        // The diagonal slot is free once D(i) is saved and now keeps the reflection length, the
        // square root of 45 for the row (3,4). Zero means no reflection, which etrbk3 tests; a
        // must therefore reach etrbk3 unchanged.
        A(iz + i) = reflect ? scale * std::sqrt(h) : 0.0;
    }
}

// Back-transformation of m vectors by the Householder vectors kept in a.
// Each vector is transformed on its own by the reflections i = 2..n in turn, so the vectors are
// taken in groups through all the reflections: the group stays in cache while the reflections
// stream past, and its dot products run side by side. Every vector sees the same operations in
// the same order as when it is transformed alone.
void etrbk3(int n, const double* a, int m, double* z, int ldz) {
    // Eight vectors at a time are copied row by row into a block, where each pair of vectors
    // is one two-lane register: every lane does the single vector's multiplications, additions
    // and divisions in its order.
    typedef double Pair __attribute__((vector_size(16)));
    // j runs on through three loops: groups of eight, then of four, then single vectors. Thirteen
    // vectors are taken as 8 + 4 + 1. With n = 1 there are no reflections and every loop leaves z
    // as it is.
    int j = 0;
    if (n > 1 && m >= 8) {
        std::vector<Pair> block(size_t(n) * 4);
        for (; j + 8 <= m; j += 8) {
            for (int k = 0; k < n; ++k)
                for (int q = 0; q < 4; ++q)
                    block[size_t(k) * 4 + q] =
                        Pair{z[size_t(j + 2 * q) * ldz + k], z[size_t(j + 2 * q + 1) * ldz + k]};
            // The reduction went from row n down to row 2, so going back to the original basis
            // applies the reflections in the opposite order, row 2 first.
            for (int i = 2; i <= n; ++i) {
                const int l = i - 1;
                const int iz = (i * l) / 2;
                const double h = a[iz + i - 1];
                // A zero length marks a row that etred3 left without a reflection; the division
                // below would fail on it.
                if (h == 0) continue;
                const double* u = a + iz;
                Pair s0 = {0, 0}, s1 = {0, 0}, s2 = {0, 0}, s3 = {0, 0};
                const Pair* b = block.data();
                for (int k = 0; k < l; ++k) {
                    const Pair uk = {u[k], u[k]};
                    s0 += uk * b[4 * k];
                    s1 += uk * b[4 * k + 1];
                    s2 += uk * b[4 * k + 2];
                    s3 += uk * b[4 * k + 3];
                }
                const Pair hh = {h, h};
                // The square of h is half the squared length of the stored vector, 45 for (3,9).
                // Dividing twice by h avoids forming that square, which could overflow or
                // underflow.
                s0 = (s0 / hh) / hh;
                s1 = (s1 / hh) / hh;
                s2 = (s2 / hh) / hh;
                s3 = (s3 / hh) / hh;
                Pair* w = block.data();
                for (int k = 0; k < l; ++k) {
                    const Pair uk = {u[k], u[k]};
                    w[4 * k] -= s0 * uk;
                    w[4 * k + 1] -= s1 * uk;
                    w[4 * k + 2] -= s2 * uk;
                    w[4 * k + 3] -= s3 * uk;
                }
            }
            // The vectors lived in the block through all reflections, so z gets its result only
            // here.
            for (int k = 0; k < n; ++k)
                for (int q = 0; q < 4; ++q) {
                    z[size_t(j + 2 * q) * ldz + k] = block[size_t(k) * 4 + q][0];
                    z[size_t(j + 2 * q + 1) * ldz + k] = block[size_t(k) * 4 + q][1];
                }
        }
    }
    for (; j + 4 <= m; j += 4) {
        double* c0 = z + size_t(j) * ldz;
        double* c1 = c0 + ldz;
        double* c2 = c1 + ldz;
        double* c3 = c2 + ldz;
        for (int i = 2; i <= n; ++i) {
            const int l = i - 1;
            const int iz = (i * l) / 2;
            const double h = a[iz + i - 1];
            if (h == 0) continue;
            const double* u = a + iz;
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (int k = 0; k < l; ++k) {
                const double uk = u[k];
                s0 += uk * c0[k];
                s1 += uk * c1[k];
                s2 += uk * c2[k];
                s3 += uk * c3[k];
            }
            s0 = (s0 / h) / h;
            s1 = (s1 / h) / h;
            s2 = (s2 / h) / h;
            s3 = (s3 / h) / h;
            for (int k = 0; k < l; ++k) {
                const double uk = u[k];
                c0[k] -= s0 * uk;
                c1[k] -= s1 * uk;
                c2[k] -= s2 * uk;
                c3[k] -= s3 * uk;
            }
        }
    }
    // The last up to three vectors, transformed one by one with the same formula.
    for (; j < m; ++j) {
        double* col = z + size_t(j) * ldz;
        for (int i = 2; i <= n; ++i) {
            const int l = i - 1;
            const int iz = (i * l) / 2;
            const double h = a[iz + i - 1];
            if (h == 0) continue;
            const double* u = a + iz;
            double s = 0;
            for (int k = 0; k < l; ++k) s += u[k] * col[k];
            s = (s / h) / h;
            for (int k = 0; k < l; ++k) col[k] -= s * u[k];
        }
    }
}

namespace {

// Inserts eigenvalue p with its block number into the ascending list w/ind (1-based, first l-1 filled).
void insert_root(double p, int tag, int l, double* w, int* ind) {
    int i = l;
    // The strict comparison puts a new root behind equal ones. Since block numbers grow as roots
    // are found, equal roots stay in ascending block order.
    while (i > 1 && p < w[i - 2]) {
        w[i - 1] = w[i - 2];
        ind[i - 1] = ind[i - 2];
        --i;
    }
    w[i - 1] = p;
    ind[i - 1] = tag;
}

// Rational QL. d (diagonal), e2 (squared off-diagonal, e2(i) couples i-1 and i) are 1-based arrays;
// w receives the roots ascending, ind their block numbers; work holds n doubles. Block boundaries
// are marked by zeros in e2. Returns 0 or the index of the root that did not converge.
int eqlrat(int n, const double* d, double* e2, double* w, int* ind, double* work) {
    auto W = [&](int k) -> double& { return w[k - 1]; };
    auto Q = [&](int k) -> double& { return work[k - 1]; };
    for (int i = 1; i <= n; ++i) W(i) = d[i - 1];
    // Shifts the couplings down by one, so that Q(i) joins i and i+1. The last entry becomes a
    // zero that stands for no neighbour.
    for (int i = 2; i <= n; ++i) Q(i - 1) = e2[i - 1];
    Q(n) = 0;
    double f = 0, t = 0, b = 0, c = 0;
    int k = 0, tag = 0;
    // Roots are found in W(l) but kept sorted in w[1..l-1]; keep the current diagonal separately.
    std::vector<double> dd(w, w + n);
    auto DD = [&](int k2) -> double& { return dd[k2 - 1]; };
    for (int l = 1; l <= n; ++l) {
        int j = 0;
        // t is the largest size met so far and b its rounding unit. The couplings are held
        // squared, so they are compared with c = b * b: t = 1 gives b = 2.2e-16 and c = 4.9e-32.
        const double h = std::fabs(DD(l)) + std::sqrt(Q(l));
        if (t < h) {
            t = h;
            b = epslon(t);
            c = b * b;
        }
        int m = l;
        while (m < n && !(Q(m) <= c)) ++m;
        // A split beyond the last known one starts a new block. The zero-based e2[m] is the
        // coupling between m and m+1; clearing it leaves the mark by which inverse_iteration finds
        // the same blocks and numbers again.
        if (m > k) {
            if (m != n) e2[m] = 0;
            k = m;
            ++tag;
        }
        const double guard = b / 64;
        if (m != l) {
            for (;;) {
                // After 30 sweeps without convergence the 1-based index of the root is returned;
                // only the roots before it are in the sorted list.
                if (j == 30) return l;
                ++j;
                const int l1 = l + 1;
                double s = std::sqrt(Q(l));
                double g = DD(l);
                double p = (DD(l1) - g) / (2.0 * s);
                double r = pythag(p, 1.0);
                // The shift hh is the eigenvalue of the leading 2 by 2 block nearer to its first
                // diagonal. Diagonals 2 and 2 with coupling 1 give p = 0 and r = 1, so the shift
                // is 1, one of the eigenvalues 1 and 3.
                DD(l) = s / (p + std::copysign(r, p));
                double hh = g - DD(l);
                // The shift is taken from all later diagonals, also beyond this block, because the
                // running total f is added to every later root.
                for (int i = l1; i <= n; ++i) DD(i) -= hh;
                f += hh;
                g = DD(m) + guard;
                // g divides in the next step of the sweep, so a zero pivot is replaced by the
                // rounding unit.
                if (g == 0) g = b;
                hh = g;
                s = 0;
                for (int i = m - 1; i >= l; --i) {
                    p = g * hh;
                    r = p + Q(i);
                    Q(i + 1) = s * r;
                    s = Q(i) / r;
                    DD(i + 1) = hh + s * (hh + DD(i));
                    g = DD(i) - Q(i) / g + guard;
                    if (g == 0) g = b;
                    hh = g * p / r;
                }
                Q(l) = s * g;
                DD(l) = hh;
                // At this point the squared coupling is hh * Q(l). The test against c is written
                // as a division so that the product cannot underflow unseen, and hh = 0 must be
                // caught before it.
                if (hh == 0) break;
                if (std::fabs(Q(l)) <= std::fabs(c / hh)) break;
                Q(l) = hh * Q(l);
                if (Q(l) == 0) break;
            }
        }
        insert_root(DD(l) + f, tag, l, w, ind);
    }
    return 0;
}

// Implicit QL for the roots of the tridiagonal (d, e with e(i) coupling i-1 and i), with block numbers.
int imtqlv(int n, const double* d, const double* e, double* e2, double* w, int* ind, double* rv1) {
    // The sweeps work on copies, since d and e are needed again for the inverse iteration and for
    // tql2. Only e2 is changed, to mark the blocks.
    std::vector<double> dd(d, d + n);
    auto DD = [&](int k) -> double& { return dd[k - 1]; };
    auto R = [&](int k) -> double& { return rv1[k - 1]; };
    for (int i = 2; i <= n; ++i) R(i - 1) = e[i - 1];
    R(n) = 0;
    e2[0] = 0;
    int k = 0, tag = 0;
    for (int l = 1; l <= n; ++l) {
        int j = 0;
        for (;;) {
            int m = l;
            // Looks for the first negligible coupling from l on. A zero already present in e2
            // counts as a split too, so the earlier marks hold.
            for (; m < n; ++m) {
                const double tst1 = std::fabs(DD(m)) + std::fabs(DD(m + 1));
                if (R(m) == 0 || std::fabs(R(m)) <= kFixedPrecision * tst1 || e2[m] == 0) break;
            }
            if (m > k) {
                if (m != n) e2[m] = 0;
                k = m;
                ++tag;
            }
            double p = DD(l);
            if (m == l) break;
            if (j == 30) return l;
            ++j;
            // The shift comes from the 2 by 2 block at the top, l and l+1. It is not subtracted
            // from the diagonals but enters through the first rotation, so no total has to be
            // added to the roots.
            double g = (DD(l + 1) - p) / (2.0 * R(l));
            double r = pythag(g, 1.0);
            g = DD(m) - p + R(l) / (g + std::copysign(r, g));
            double s = 1, c = 1;
            p = 0;
            bool underflow = false;
            int i = m - 1;
            for (; i >= l; --i) {
                const double f = s * R(i);
                const double bb = c * R(i);
                r = pythag(f, g);
                R(i + 1) = r;
                if (r == 0) {
                    underflow = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = DD(i + 1) - p;
                r = (DD(i) - g) * s + 2.0 * c * bb;
                p = s * r;
                DD(i + 1) = g + p;
                g = c * r - bb;
            }
            // Both parts of the rotation vanished and the sweep broke off at i. The pending
            // correction p is taken from the diagonal it belongs to, the coupling at m is dropped
            // and the search for a split starts again.
            if (underflow) {
                DD(i + 1) -= p;
                R(m) = 0;
                continue;
            }
            DD(l) -= p;
            R(l) = g;
            R(m) = 0;
        }
        insert_root(DD(l), tag, l, w, ind);
    }
    return 0;
}

// Performance index of a vector that did not converge: |(T - lambda I) x|_1 over the block,
// relative to the rounding of the block.
double estpi(int p, int q, const double* d, const double* e, double lambda, const double* x) {
    // Row sums give the norm of the block, and couplings across its ends p and q are left out
    // because they belong to other blocks.
    const int m = q - p + 1;
    double tnorm = 0;
    for (int i = p; i <= q; ++i) {
        double row = std::fabs(d[i - 1]);
        if (i > p) row += std::fabs(e[i - 1]);
        if (i < q) row += std::fabs(e[i]);
        tnorm = std::max(tnorm, row);
    }
    if (tnorm == 0) tnorm = 1;
    double rnorm = 0, xnorm = 0;
    for (int i = p; i <= q; ++i) {
        double r = (d[i - 1] - lambda) * x[i - 1];
        if (i > p) r += e[i - 1] * x[i - 2];
        if (i < q) r += e[i] * x[i];
        rnorm += std::fabs(r);
        xnorm += std::fabs(x[i - 1]);
    }
    // The residual is measured in units of rounding: a block of 10 allows epslon(100) = 2.2e-14
    // times both norms. A result of 1 is rounding size, and inverse_iteration takes more than 100
    // as failure.
    const double denom = epslon(10.0 * m) * tnorm * xnorm;
    return denom == 0 ? 0 : rnorm / denom;
}

// A vector that did not converge, with its last iterate norm and performance index.
struct Unconverged {
    int r;
    double norm, pi;
};

// Inverse iteration for the first m roots of the tridiagonal. evvrsp_form: eps3 is half the
// rounding of the block norm, failed vectors are kept normalised and judged by estpi (those with
// an index of 10 or more are listed in slow); otherwise eps3 is 2^-50 times the norm and failed
// vectors are zeroed. rv holds 5n doubles.
int inverse_iteration(int n, const double* d, const double* e, const double* e2, int m, const double* w,
                      const int* ind, double* z, int ldz, double* rv, bool evvrsp_form,
                      std::vector<Unconverged>* slow) {
    int ierr = 0;
    if (m <= 0) return 0;
    double* rv1 = rv;
    double* rv2 = rv + n;
    double* rv3 = rv + 2 * n;
    double* rv4 = rv + 3 * n;
    double* rv6 = rv + 4 * n;
    auto D = [&](int k) { return d[k - 1]; };
    auto E = [&](int k) { return e[k - 1]; };
    auto RV1 = [&](int k) -> double& { return rv1[k - 1]; };
    auto RV2 = [&](int k) -> double& { return rv2[k - 1]; };
    auto RV3 = [&](int k) -> double& { return rv3[k - 1]; };
    auto RV4 = [&](int k) -> double& { return rv4[k - 1]; };
    auto RV6 = [&](int k) -> double& { return rv6[k - 1]; };
    auto Z = [&](int i, int j) -> double& { return z[size_t(j - 1) * ldz + (i - 1)]; };
    // The caller passes the order of the roots in e2[0]: 0 gives +1 for ascending and 2 gives -1
    // for descending. It must be set before the call.
    const double order = 1.0 - e2[0];
    int q = 0, tag = 0;
    double x0 = 0;
    while (q < n) {
        const int p = q + 1;
        // The blocks are found again from the zeros in e2 and counted in the same order as by the
        // root finder, so tag agrees with the numbers in ind.
        for (q = p; q < n; ++q)
            if (e2[q] == 0) break;
        ++tag;
        int s = 0;
        double norm = 0, eps2 = 0, eps3 = 0, eps4 = 0, uk = 0;
        int group = 0;
        for (int r = 1; r <= m; ++r) {
            if (ind[r - 1] != tag) continue;
            int its = 1;
            double x1 = w[r - 1];
            double xu = 1.0;
            if (s == 0) {
                // A block of size one needs no iteration; its vector is a unit vector.
                if (p == q) {
                    RV6(p) = 1.0;
                    for (int i = 1; i <= n; ++i) Z(i, r) = 0;
                    Z(p, r) = RV6(p) * xu;
                    x0 = x1;
                    continue;
                }
                norm = std::fabs(D(p));
                for (int i = p + 1; i <= q; ++i) norm = std::max(norm, std::fabs(D(i)) + std::fabs(E(i)));
                // eps2 decides which roots are close enough to be orthogonalised, eps3 replaces a
                // zero pivot and separates equal roots, eps4 is the size of a rescaled iterate.
                // For a block of 4, eps4 is 4 eps3 and the start vector has entries of 2 eps3.
                eps2 = 1.0e-3 * norm;
                eps3 = evvrsp_form ? 0.5 * epslon(norm) : kFixedPrecision * norm;
                const double bs = q - p + 1;
                eps4 = bs * eps3;
                uk = eps4 / std::sqrt(bs);
                s = p;
                group = 0;
            } else if (std::fabs(x1 - x0) >= eps2) {
                group = 0;
            } else {
                // group counts the preceding vectors of the cluster. Neighbours are compared, so
                // with a norm of 1 three roots spaced by 0.0006 form one group although its ends
                // are 0.0012 apart.
                ++group;
                // Equal roots would give the same factors and the same vector. The later one is
                // moved by eps3 past its predecessor; this touches the local x1 and not the
                // eigenvalue in w.
                if (order * (x1 - x0) <= 0) x1 = x0 + order * eps3;
            }
            // Elimination with interchanges; start vector.
            double u = 0, v = 0;
            for (int i = p; i <= q; ++i) {
                RV6(i) = uk;
                if (i != p) {
                    // Row i becomes the pivot row when its coupling is at least as large as the
                    // pivot. RV1, RV2 and RV3 hold the diagonal and the two upper diagonals of the
                    // factor, RV4 the multipliers.
                    if (std::fabs(E(i)) >= std::fabs(u)) {
                        xu = u / E(i);
                        RV4(i) = xu;
                        RV1(i - 1) = E(i);
                        RV2(i - 1) = D(i) - x1;
                        RV3(i - 1) = (i != q) ? E(i + 1) : 0.0;
                        u = v - xu * RV2(i - 1);
                        v = -xu * RV3(i - 1);
                        continue;
                    }
                    xu = E(i) / u;
                    RV4(i) = xu;
                    RV1(i - 1) = u;
                    RV2(i - 1) = v;
                    RV3(i - 1) = 0.0;
                }
                u = D(i) - x1 - xu * v;
                if (i != q) v = E(i + 1);
            }
            // An exactly singular shifted block gets the pivot eps3, which makes the back
            // substitution grow strongly along the wanted vector.
            if (u == 0) u = eps3;
            RV1(q) = u;
            RV2(q) = 0;
            RV3(q) = 0;
            bool converged = false;
            double vnorm = 0;
            for (;;) {
                // Back substitution.
                for (int i = q; i >= p; --i) {
                    // u and v carry the two components solved last. Their starting values do not
                    // matter, since RV2 and RV3 are zero at q and RV3 is zero at q-1.
                    RV6(i) = (RV6(i) - u * RV2(i) - v * RV3(i)) / RV1(i);
                    v = u;
                    u = RV6(i);
                }
                // Orthogonalise against earlier members of the group.
                int jcol = r;
                for (int jj = 1; jj <= group; ++jj) {
                    // Steps back over columns of other blocks that lie between in the sorted list;
                    // their entries in this block's rows are zero.
                    do --jcol;
                    while (ind[jcol - 1] != tag);
                    double dot = 0;
                    for (int i = p; i <= q; ++i) dot += RV6(i) * Z(i, jcol);
                    for (int i = p; i <= q; ++i) RV6(i) -= dot * Z(i, jcol);
                }
                vnorm = 0;
                for (int i = p; i <= q; ++i) vnorm += std::fabs(RV6(i));
                // The right-hand side is of rounding size, so growth to a norm of 1 in one solve
                // shows that x1 is an eigenvalue to working accuracy.
                if (vnorm >= 1.0) {
                    converged = true;
                    break;
                }
                if (its == 5) break;
                // Orthogonalisation left nothing, so the next attempt starts from a single spike,
                // at a different position each time it happens.
                if (vnorm == 0) {
                    RV6(s) = eps4;
                    ++s;
                    if (s > q) s = p;
                } else {
                    const double sc = eps4 / vnorm;
                    for (int i = p; i <= q; ++i) RV6(i) *= sc;
                }
                // The new right-hand side goes through the stored elimination before the next back
                // substitution. The start vector skipped this step, as it was taken to be
                // eliminated already.
                for (int i = p + 1; i <= q; ++i) {
                    double uu = RV6(i);
                    // Equality shows that the rows were interchanged: the pivot is then E(i)
                    // itself, while without an interchange it is strictly larger in magnitude.
                    if (RV1(i - 1) == E(i)) {
                        uu = RV6(i - 1);
                        RV6(i - 1) = RV6(i);
                    }
                    RV6(i) = uu - RV4(i) * RV6(i - 1);
                }
                ++its;
            }
            double scale;
            if (converged || evvrsp_form) {
                double len = 0;
                for (int i = p; i <= q; ++i) len = pythag(len, RV6(i));
                scale = len == 0 ? 0.0 : 1.0 / len;
                if (!converged) {
                    // A vector short of the growth test is still kept and judged by its residual.
                    // An index from 10 on is listed for a message; above 100, ierr becomes the
                    // negative vector number, and a later failure replaces an earlier one.
                    double pi = estpi(p, q, d, e, x1, rv6);
                    if (pi >= 10.0 && slow) slow->push_back({r, vnorm, pi});
                    if (pi > 100.0) ierr = -r;
                }
            } else {
                ierr = -r;
                scale = 0;
            }
            // The vector belongs to one block, so its rows outside p..q are zero.
            for (int i = 1; i <= n; ++i) Z(i, r) = 0;
            for (int i = p; i <= q; ++i) Z(i, r) = RV6(i) * scale;
            x0 = x1;
        }
    }
    return ierr;
}

// QL with accumulated transformations on the tridiagonal (d, e with e(i) coupling i-1 and i);
// z starts as the unit matrix. Roots ascending with their vectors into w and z.
int tql2(int n, const double* d, const double* e, double* w, double* z, int ldz, double* work) {
    auto DD = [&](int k) -> double& { return w[k - 1]; };
    auto EE = [&](int k) -> double& { return work[k - 1]; };
    auto Z = [&](int i, int j) -> double& { return z[size_t(j - 1) * ldz + (i - 1)]; };
    // w and work hold the running tridiagonal, so d and e stay as they were.
    for (int i = 1; i <= n; ++i) DD(i) = d[i - 1];
    for (int i = 2; i <= n; ++i) EE(i - 1) = e[i - 1];
    EE(n) = 0;
    double f = 0, tst1 = 0;
    for (int l = 1; l <= n; ++l) {
        int j = 0;
        // The threshold follows the largest size met so far and does not shrink again when later
        // rows are small.
        const double h = std::fabs(DD(l)) + std::fabs(EE(l));
        tst1 = std::max(tst1, h);
        int m = l;
        while (m < n && !(std::fabs(EE(m)) <= kFixedPrecision * tst1)) ++m;
        if (m != l) {
            do {
                if (j == 30) return l;
                ++j;
                const int l1 = l + 1, l2 = l1 + 1;
                double g = DD(l);
                double p = (DD(l1) - g) / (2.0 * EE(l));
                double r = pythag(p, 1.0);
                DD(l) = EE(l) / (p + std::copysign(r, p));
                DD(l1) = EE(l) * (p + std::copysign(r, p));
                const double dl1 = DD(l1);
                double hh = g - DD(l);
                // The first two diagonals were already set to their shifted values above, so the
                // subtraction starts at l+2. The total f is added to each root when it has
                // converged.
                for (int i = l2; i <= n; ++i) DD(i) -= hh;
                f += hh;
                p = DD(m);
                double c = 1, c2 = 1, c3 = 1, s = 0, s2 = 0;
                const double el1 = EE(l1);
                for (int i = m - 1; i >= l; --i) {
                    c3 = c2;
                    c2 = c;
                    s2 = s;
                    g = c * EE(i);
                    hh = c * p;
                    r = pythag(p, EE(i));
                    EE(i + 1) = s * r;
                    s = EE(i) / r;
                    c = p / r;
                    p = c * DD(i) - s * g;
                    DD(i + 1) = hh + s * (c * g + s * DD(i));
                    // Each plane rotation of the tridiagonal is applied to columns i and i+1 of z
                    // as well, which turns the unit matrix into the eigenvectors.
                    for (int kk = 1; kk <= n; ++kk) {
                        hh = Z(kk, i + 1);
                        Z(kk, i + 1) = s * Z(kk, i) + c * hh;
                        Z(kk, i) = c * Z(kk, i) - s * hh;
                    }
                }
                p = -s * s2 * c3 * el1 * EE(l) / dl1;
                EE(l) = s * p;
                DD(l) = c * p;
            } while (std::fabs(EE(l)) > kFixedPrecision * tst1);
        }
        DD(l) += f;
    }
    // The roots come out unsorted. Selection sort exchanges each pair once together with its
    // vector columns, and equal roots cause no exchange.
    for (int ii = 2; ii <= n; ++ii) {
        const int i = ii - 1;
        int k = i;
        double p = DD(i);
        for (int jj = ii; jj <= n; ++jj)
            if (DD(jj) < p) {
                k = jj;
                p = DD(jj);
            }
        if (k == i) continue;
        DD(k) = DD(i);
        DD(i) = p;
        for (int jj = 1; jj <= n; ++jj) std::swap(Z(jj, i), Z(jj, k));
    }
    return 0;
}

}  // namespace

// Reduces a, finds the roots, then iterates for the vectors and transforms them back. wrk is cut
// into d, e, e2 and a rest rv: eigenvalues alone need 4n doubles, vectors 8n. iwrk takes n block
// numbers. a is overwritten by the reflections.
void evvrsp(int msgunit, int n, int nvect, int lena, int nv, double* a, double* wrk, int* iwrk, double* eig,
            double* vec, int iorder, int& ierr) {
    // Unit 0 stands for 6 and a negative unit silences the messages; the error codes are set in
    // either case.
    const int unit = msgunit == 0 ? 6 : msgunit;
    const bool talk = unit >= 0 && PAR.maswrk;
    auto fail = [&](const char* line1, const char* line2) {
        if (!talk) return;
        lwrite(unit, line1);
        if (line2) lwrite(unit, line2);
        parameter_block(unit, n, nvect, lena, nv, iorder, ierr);
    };
    if (n < 1) {
        ierr = n - 1;
        fail("VALUE OF N IS LESS THAN OR EQUAL ZERO", nullptr);
        return;
    }
    // Preset for the length test that follows and replaced by the result of eqlrat once the test
    // is passed. The product is formed in 64 bits because n * (n + 1) can exceed 32.
    ierr = n + 1;
    if (int64_t(lena) < int64_t(n) * (n + 1) / 2) {
        fail("VALUE OF LENA IS LESS THAN (N*N+N)/2", nullptr);
        return;
    }
    double* d = wrk;
    double* e = wrk + n;
    double* e2 = wrk + 2 * n;
    double* rv = wrk + 3 * n;
    etred3(n, a, d, e, e2, true);
    ierr = eqlrat(n, d, e2, eig, iwrk, rv);
    if (ierr != 0) {
        if (talk) {
            fwrite(unit, "(1X,'EQLRAT HAS FAILED TO CONVERGE FOR ROOT',I5)", ierr);
            parameter_block(unit, n, nvect, lena, nv, iorder, ierr);
        }
        return;
    }
    if (iorder == 2) {
        std::reverse(eig, eig + n);
        std::reverse(iwrk, iwrk + n);
        // Turning the list round also turns the block numbers among equal roots, so each such run
        // is turned back. Roots 1,2,2 with blocks 3,1,2 become 2,2,1 with blocks 1,2,3.
        for (int i = 0; i < n;) {
            int j = i + 1;
            while (j < n && eig[j] == eig[i]) ++j;
            std::reverse(iwrk + i, iwrk + j);
            i = j;
        }
    } else if (iorder != 0) {
        ierr = -1;
        fail("VALUE OF IORDER MUST BE 0 (SMALLEST ROOT FIRST) OR", "2 (LARGEST ROOT FIRST)");
        return;
    }
    // The slot of the first coupling is unused, so it carries the order to inverse_iteration,
    // which needs it to move equal roots in the right direction.
    e2[0] = iorder;
    if (nvect <= 0) return;
    // Vectors that do not fit the array are a failure, not a silent success without vectors.
    if (nv < n) {
        ierr = -(n + 1);
        fail("NV IS LESS THAN N", nullptr);
        return;
    }
    if (nvect > n) {
        ierr = -(n + 1);
        fail("NVECT IS GREATER THAN N", nullptr);
        return;
    }
    std::vector<Unconverged> slow;
    ierr = inverse_iteration(n, d, e, e2, nvect, eig, iwrk, vec, nv, rv, true, &slow);
    if (ierr != 0) {
        // Inverse iteration can lose a vector of a cluster of nearly equal roots: when the shifted
        // tridiagonal's factors hide one of the cluster's directions, every iterate of the later
        // vector is orthogonalised to rounding noise. QL with accumulated rotations has no such
        // failure; its vectors (roots in the same order) replace all of them, so the set stays
        // orthonormal.
        std::vector<double> zq(size_t(n) * n, 0.0), wq(n);
        for (int j = 0; j < n; ++j) zq[size_t(j) * n + j] = 1.0;
        // d and e still hold the reduced matrix, since the earlier steps changed only e2. The
        // roots of this solver go to wq and are dropped; eig keeps those of eqlrat.
        if (tql2(n, d, e, wq.data(), zq.data(), n, rv) == 0) {
            for (int j = 0; j < nvect; ++j) {
                // The replacement vectors are in ascending order. For descending output with n =
                // 5, vector 0 is taken from column 4.
                const int from = iorder == 2 ? n - 1 - j : j;
                std::copy(zq.begin() + size_t(from) * n, zq.begin() + size_t(from + 1) * n, vec + size_t(j) * nv);
            }
            ierr = 0;
            slow.clear();
        }
    }
    if (unit > 0 && PAR.maswrk)
        for (const auto& u : slow) {
            fwrite(unit,
                   "(1X,'EIGENVECTOR ROUTINE EINVIT DID NOT CONVERGE FOR VECTOR',I5,'.  NORM =',1P,"
                   "E10.2,' PERFORMANCE INDEX =',E10.2)",
                   u.r, u.norm, u.pi);
            fwrite(unit, "(1X,'(AN ERROR HALT WILL OCCUR IF THE PI IS GREATER THAN 100)')");
        }
    if (ierr != 0 && unit > 0 && PAR.maswrk) fwrite(unit, "(1X,'EINVIT HAS FAILED TO CONVERGE FOR VECTOR',I5)", -ierr);
    // The vectors so far are those of the tridiagonal matrix; the reflections kept in a carry them
    // to the original basis.
    etrbk3(n, a, nvect, vec, nv);
}

// Diagonalises a full copy with the LAPACK divide-and-conquer routine, so a is left unchanged. The
// result is all roots ascending with all vectors; -2 reports n < 1 and other nonzero values come
// from LAPACK.
int evdsyd(int n, const double* a, double* eig, double* vec, int ldv) {
    if (n < 1) return -2;
    std::vector<double> sq(size_t(n) * n);
    for (int i = 0, k = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) sq[size_t(i) * n + j] = sq[size_t(j) * n + i] = a[k];
    // Lengths of -1 ask the routine only for its best workspace sizes, returned in wq and iq; the
    // second call does the work.
    int lwork = -1, liwork = -1, info = 0, iq = 0;
    double wq = 0;
    dsyevd_("V", "L", &n, sq.data(), &n, eig, &wq, &lwork, &iq, &liwork, &info);
    if (info != 0) return info;
    lwork = int(wq);
    liwork = iq;
    std::vector<double> work(std::max(lwork, 1));
    std::vector<int> iwork(std::max(liwork, 1));
    dsyevd_("V", "L", &n, sq.data(), &n, eig, work.data(), &lwork, iwork.data(), &liwork, &info);
    if (info != 0) return info;
    for (int j = 0; j < n; ++j) std::copy_n(sq.data() + size_t(j) * n, n, vec + size_t(j) * ldv);
    return 0;
}

// The same path as evvrsp with other parts: etred3 reflects every nonzero row, imtqlv finds the
// roots, and the order is always ascending. wrk is cut in the same way. For n < 1 it returns ierr
// = 0 and touches nothing else.
void giveis(int n, int nvect, int nv, double* a, double* wrk, int* iwrk, double* eig, double* vec, int& ierr) {
    ierr = 0;
    if (n < 1) return;
    double* d = wrk;
    double* e = wrk + n;
    double* e2 = wrk + 2 * n;
    double* rv = wrk + 3 * n;
    etred3(n, a, d, e, e2, false);
    ierr = imtqlv(n, d, e, e2, eig, iwrk, rv);
    if (ierr != 0 || nvect <= 0) return;
    if (nv < n || nvect > n) {
        ierr = -(n + 1);
        return;
    }
    e2[0] = 0;
    ierr = inverse_iteration(n, d, e, e2, nvect, eig, iwrk, vec, nv, rv, false, nullptr);
    if (ierr != 0) {
        // The fallback builds its vectors in place in vec, which needs all n columns. With fewer
        // vectors asked for, the negative vector number is returned instead.
        if (nvect != n) return;
        for (int j = 0; j < n; ++j) {
            double* col = vec + size_t(j) * nv;
            std::fill(col, col + n, 0.0);
            col[j] = 1.0;
        }
        std::vector<double> w(n);
        ierr = tql2(n, d, e, w.data(), vec, nv, rv);
        // The roots are replaced too, so that they match the vectors that tql2 sorted.
        std::copy(w.begin(), w.begin() + nvect, eig);
        if (ierr != 0) return;
    }
    etrbk3(n, a, nvect, vec, nv);
}

// Jacobi rotations on the packed matrix f, which ends up with the roots on its diagonal. bigval
// and jbig keep for each row its largest element left of the diagonal and its column, so a step
// need not search the whole triangle. vec must hold a start basis, and its columns are rotated
// along.
void jacdia(double* f, double* vec, int n, int /*nb*/, int ldvect, int first_row, int last_col, double* bigval,
            int* jbig) {
    auto A = [&](int i, int j) -> double& {  // i >= j
        return f[size_t(i) * (i - 1) / 2 + j - 1];
    };
    auto V = [&](int i, int j) -> double& { return vec[size_t(j - 1) * ldvect + (i - 1)]; };
    // Row 1 has nothing left of the diagonal, so pivots are taken from row 2 at the earliest.
    const int r0 = std::max(first_row, 2);
    auto scan_row = [&](int i) {
        bigval[i - 1] = 0;
        jbig[i - 1] = 0;
        const int jmax = std::min(i - 1, last_col);
        // Starting below zero makes a row of zeros record column 1 and not the empty mark 0.
        double best = -1;
        for (int j = 1; j <= jmax; ++j) {
            if (std::fabs(A(i, j)) > best) {
                best = std::fabs(A(i, j));
                bigval[i - 1] = A(i, j);
                jbig[i - 1] = j;
            }
        }
    };
    for (int i = 1; i <= n; ++i) {
        if (i < r0) {
            bigval[i - 1] = 0;
            jbig[i - 1] = 0;
        } else {
            scan_row(i);
        }
    }
    const double floor_t = 64 * epslon(1.0);
    const long maxit = std::max<long>(500, 20L * n * (n + 1) / 2);
    long iter = 0;
    for (;;) {
        double sd = 1.05;
        for (int i = 1; i <= n; ++i) sd = std::min(sd, std::fabs(A(i, i)));
        // The threshold follows the smallest diagonal magnitude, capped at 1.05, but not below 64
        // rounding units. A smallest diagonal of 0.001 would give 1e-15, so the floor of 1.4e-14
        // holds.
        const double t = std::max(1.0e-12 * std::max(sd, 3.0e-6), floor_t);
        double test = 0;
        int v = 0;
        for (int i = r0; i <= n; ++i)
            if (v == 0 || std::fabs(bigval[i - 1]) > test) {
                test = std::fabs(bigval[i - 1]);
                v = i;
            }
        // The normal end: the largest recorded element is below the threshold, or there is no row
        // to rotate, as for n = 1.
        if (v == 0 || test < t) return;
        ++iter;
        if (iter > maxit) {
            if (PAR.maswrk) {
                lwrite(6, "JACOBI DIAGONALIZATION FAILS, DIMENSION=", n);
                fwrite(6, "(1X,'ITER=',I6,' T,TEST,SD=',1P,3E20.10)", iter, t, test, sd);
            }
            abrt();
        }
        const int b = jbig[v - 1];
        const double dif = A(b, b) - A(v, v);
        double s, c;
        // The angle satisfies tan(2 angle) = 2 A(v,b) / dif. When the two diagonals agree to
        // rounding the quotient is useless and a turn of 45 degrees is taken.
        if (std::fabs(dif) > 4.0e-16 * test) {
            const double x = A(v, b) / dif;
            const double g2 = x * x;
            // For small angles a series replaces the square roots, where 0.5 - g would lose
            // digits; the number of terms grows with g2.
            if (g2 <= 2.0e-16) {
                s = x;
                c = 1.0;
            } else if (g2 <= 8.0e-9) {
                s = x * (1.0 - 1.5 * g2);
                c = 1.0 - 0.5 * g2;
            } else if (g2 <= 3.0e-6) {
                s = x * (1.0 + g2 * (3.875 * g2 - 1.5));
                c = 1.0 + g2 * (1.375 * g2 - 0.5);
            } else {
                // The closed form for larger angles: g2 = 0.75 gives g = 0.25, s = 0.5 and c =
                // 0.866, a turn of 30 degrees.
                const double g = 0.25 / std::sqrt(g2 + 0.25);
                s = std::copysign(std::sqrt(0.5 - g), x);
                c = std::sqrt(0.5 + g);
            }
        } else {
            s = c = 0.707106781186548;
        }
        // Rotate rows and columns b and v: new b = c b + s v, new v = s b - c v.
        const double abb = A(b, b), avv = A(v, v), avb = A(v, b);
        for (int l = 1; l <= n; ++l) {
            if (l == b || l == v) continue;
            // Only the lower triangle is stored, so the element shared by l and b lies in the row
            // of the larger index; the same holds for v.
            double& alb = l > b ? A(l, b) : A(b, l);
            double& alv = l > v ? A(l, v) : A(v, l);
            const double ob = alb, ov = alv;
            alb = c * ob + s * ov;
            alv = s * ob - c * ov;
            if (l < r0 || l < b) continue;  // rows b, v and rows above b are rescanned or unaffected
            // Row l changed in column b (l > b) and in column v when l > v.
            const int jl = jbig[l - 1];
            double cand = -1;
            int cj = 0;
            if (b <= std::min(l - 1, last_col)) {
                cand = std::fabs(alb);
                cj = b;
            }
            if (l > v && v <= std::min(l - 1, last_col) && std::fabs(alv) > cand) {
                cand = std::fabs(alv);
                cj = v;
            }
            if (cj == 0) continue;
            // A changed element at least as large as the recorded one becomes the row's new
            // maximum. If it is smaller, a search is needed only when the old maximum stood in one
            // of the two changed columns; otherwise the record still holds.
            if (cand >= std::fabs(bigval[l - 1])) {
                bigval[l - 1] = A(l, cj);
                jbig[l - 1] = cj;
            } else if (jl == b || jl == v) {
                scan_row(l);
            }
        }
        A(b, b) = c * c * abb + 2 * c * s * avb + s * s * avv;
        A(v, v) = s * s * abb - 2 * c * s * avb + c * c * avv;
        // Set to exactly zero, since the rotation was chosen to remove it and a rounding remainder
        // could be picked again.
        A(v, b) = 0;
        // Every element of rows b and v may have changed, so their records are built anew, after
        // the pivot is cleared.
        if (b >= r0) scan_row(b);
        scan_row(v);
        for (int i = 1; i <= n; ++i) {
            const double ob = V(i, b), ov = V(i, v);
            V(i, b) = c * ob + s * ov;
            V(i, v) = s * ob - c * ov;
        }
    }
}

// Selection sort into ascending order. Each root moves together with its vector column, and equal
// roots are not exchanged.
void jacord(double* vec, double* eig, int n, int ldvect) {
    for (int i = 0; i < n; ++i) {
        int k = i;
        for (int j = i + 1; j < n; ++j)
            if (eig[j] < eig[k]) k = j;
        if (k == i) continue;
        std::swap(eig[i], eig[k]);
        std::swap_ranges(vec + size_t(i) * ldvect, vec + size_t(i) * ldvect + n, vec + size_t(k) * ldvect);
    }
}

// Full diagonalisation by Jacobi: vec starts as the unit matrix and all rows and columns are open
// to rotation. a is overwritten, and wrk and iwrk each hold n entries for the row maxima.
void jacdg(double* a, double* vec, double* eig, int* iwrk, double* wrk, int ldvect, int n) {
    std::fill(vec, vec + size_t(ldvect) * n, 0.0);
    for (int i = 0; i < n; ++i) vec[size_t(i) * ldvect + i] = 1.0;
    jacdia(a, vec, n, n * (n + 1) / 2, ldvect, 1, n, wrk, iwrk);
    // The diagonal element of row i is number i(i+1)/2 of the packed triangle, for example 6 for
    // row 3.
    for (int i = 1; i <= n; ++i) eig[i - 1] = a[size_t(i) * (i + 1) / 2 - 1];
    jacord(vec, eig, n, ldvect);
}

void gldiag(int ldvect, int nvect, int n, double* a, double* wrk, double* eig, double* vec, int& ierr, int* iwrk) {
    // The hundreds of kdiag say where to solve and the last two digits how. 102 means giveis on
    // the master process with the result sent to the others, while 2 means giveis on every
    // process.
    const int q = MACHSW.kdiag / 100;
    const int r = MACHSW.kdiag % 100;
    if (q == 0 || PAR.maswrk) {
        ierr = 0;
        if (r == 2) {
            giveis(n, nvect, ldvect, a, wrk, iwrk, eig, vec, ierr);
        } else if (r == 3) {
            // The Jacobi path produces all n vectors in vec, so a request for fewer, or a column
            // length below n, stops the run.
            if (nvect != n || ldvect < n) {
                if (PAR.maswrk) {
                    fwrite(6, "(1X,'IN -GLDIAG-, N,NVECT,LDVECT=',3I8)", n, nvect, ldvect);
                    lwrite(6, "THE JACOBI CODE CANNOT COPE WITH N.NE.NVECT!");
                    lwrite(6, "SO THIS RUN DOES NOT PERMIT KDIAG=3.");
                }
                abrt();
            }
            jacdg(a, vec, eig, iwrk, wrk, ldvect, n);
        } else {
            evvrsp(6, n, nvect, n * (n + 1) / 2, ldvect, a, wrk, iwrk, eig, vec, 0, ierr);
        }
    }
    // Every process has to take part in the same broadcasts in the same order. ierr, the roots and
    // the vectors are sent; a and the work arrays are not, so they differ between the master and
    // the others afterwards.
    if (q != 0 && PAR.goparr()) {
        pxj_bcast(2421, 'I', &ierr, 1, PAR.master);
        pxj_bcast(2421, 'F', eig, n, PAR.master);
        if (nvect > 0) pxj_bcast(2421, 'F', vec, int64_t(ldvect) * nvect, PAR.master);
    }
}

}  // namespace korvid
