// Dense matrix utilities on column-major arrays with a leading dimension: Gauss-Jordan inversion
// with full pivoting, the lowest eigenpairs of a packed symmetric matrix (Householder
// tridiagonalisation, Sturm bisection, inverse iteration) and modified Gram-Schmidt.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/format.h"
#include "mm/mm.h"

namespace korvid {

namespace {
// Pivots and off-diagonals below this count as zero. The cutoff is absolute, which works because
// diagq() first scales its matrix so that no entry exceeds one in magnitude.
constexpr double TINY = 1.0000000000000001e-34;

[[noreturn]] void invert_stop(const char* what) {
    if (mm_master()) fwrite(IOUNIT.iout, what);
    fatal();
}
}  // namespace

// Inverts a in place, with n at most 100 and ld at least n. Each step swaps the largest remaining
// entry onto the diagonal and clears its column. For [[0,2],[4,0]] the first pivot is 4 at row 2,
// column 1; elimination leaves diag(0.25, 0.5), and undoing the swap gives [[0,0.25],[0.5,0]].
void invert(int n, int ld, double* a) {
    if (n > 100) invert_stop("(/,' INVERT  --  Matrix Too Large; Increase MAXINV')");
    auto A = [&](int r, int c) -> double& { return a[size_t(c - 1) * size_t(ld) + size_t(r - 1)]; };
    std::vector<int> use(size_t(n) + 1, 0), prow(size_t(n) + 1), pcol(size_t(n) + 1);
    for (int step = 1; step <= n; ++step) {
        double big = 0;
        int ir = 0, ic = 0;
        for (int j = 1; j <= n; ++j) {
            if (use[size_t(j)] == 1) continue;
            for (int k = 1; k <= n; ++k) {
                if (use[size_t(k)] > 1) invert_stop("(/,' INVERT  --  Cannot Invert',' a Singular Matrix')");
                // Equality is accepted, so a block of zeros still yields a position, and the
                // exact-zero test below stops the run. ir stays 0 if no comparison succeeds, as
                // when the entries are NaN.
                if (use[size_t(k)] == 0 && std::fabs(A(j, k)) >= big) big = std::fabs(A(j, k)), ir = j, ic = k;
            }
        }
        if (ir == 0) invert_stop("(/,' INVERT  --  Cannot Invert a Singular Matrix')");
        ++use[size_t(ic)];
        if (ir != ic)
            for (int l = 1; l <= n; ++l) std::swap(A(ir, l), A(ic, l));
        prow[size_t(step)] = ir, pcol[size_t(step)] = ic;
        if (A(ic, ic) == 0) invert_stop("(/,' INVERT  --  Cannot Invert a Singular Matrix')");
        const double piv = A(ic, ic);
        // Putting 1 here before the division leaves 1/piv in the slot, so a 1 by 1 matrix holding
        // 4 becomes 0.25. The column being cleared is reused in this way for the inverse.
        A(ic, ic) = 1.0;
        for (int l = 1; l <= n; ++l) A(ic, l) /= piv;
        for (int r = 1; r <= n; ++r) {
            if (r == ic) continue;
            const double t = A(r, ic);
            A(r, ic) = 0;
            for (int l = 1; l <= n; ++l) A(r, l) -= A(ic, l) * t;
        }
    }
    // Row swaps of the matrix turn into column swaps of the inverse, and they must be undone last
    // first.
    for (int step = n; step >= 1; --step)
        if (prow[size_t(step)] != pcol[size_t(step)])
            for (int k = 1; k <= n; ++k) std::swap(A(k, prow[size_t(step)]), A(k, pcol[size_t(step)]));
}

// Finds the lowest nv eigenpairs (nv at most n), with evals ascending and the vectors in columns
// of evecs that lie ld apart. packed holds the upper triangle row by row and is overwritten,
// finally by the reflection vectors. The seven work arrays need n entries each.
void diagq(int n, int ld, int nv, double* packed, double* evals, double* evecs, double* d, double* e, double* p,
           double* w, double* u1, double* u2, double* y) {
    // 1-based views
    d -= 1, e -= 1, p -= 1, w -= 1, u1 -= 1, u2 -= 1, y -= 1;
    const bool timed = INFORM.verbose && mm_master();
    if (timed) setime();
    // Offset of the diagonal entry of row i. For n = 4 the rows start at 0, 4, 7 and 9.
    auto start = [n](int i) { return size_t(i - 1) * size_t(n) - size_t(i - 1) * size_t(i - 2) / 2; };
    auto A = [&](int i, int j) -> double& {
        if (j < i) std::swap(i, j);
        return packed[start(i) + size_t(j - i)];
    };
    const size_t np = size_t(n) * size_t(n + 1) / 2;
    double m = 0;
    for (size_t k = 0; k < np; ++k) m = std::max(m, std::fabs(packed[k]));
    // A zero matrix cannot be scaled, so the call ends here and evals and evecs keep what the
    // caller had in them.
    if (m == 0) return;
    double K = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) {
            const double v = A(i, j) / m;
            K += i == j ? 0.5 * v * v : v * v;
        }
    // K holds half of the squared diagonal plus the squared upper triangle, so norm is the
    // Frobenius norm. Dividing by it puts the eigenvalues in [-1, 1], the bracket the bisection
    // starts from; evals are multiplied back at the end.
    const double norm = m * std::sqrt(2 * K);
    for (size_t k = 0; k < np; ++k) packed[k] /= norm;
    if (timed) {
        double t;
        getime(t);
        fwrite(IOUNIT.iout, "(' DIAGQ  --  Time for Initial Setup :',F13.2)", t);
        setime();
    }
    // Householder reduction; the reflection of row i is kept over a(i,i+1..n).
    for (int i = 1; i <= n - 1; ++i) {
        d[i] = A(i, i);
        if (i == n - 1) {
            e[i] = A(i, n);
            A(i, n) = 0;
            continue;
        }
        double J = 0;
        for (int k = i + 2; k <= n; ++k) J += A(i, k) * A(i, k);
        const double x = A(i, i + 1);
        // The row is already tridiagonal. The zero vector stored here makes its reflection an
        // identity in the final transformation.
        if (J <= 1e-34) {
            e[i] = x;
            for (int k = i + 1; k <= n; ++k) A(i, k) = 0;
            continue;
        }
        // w becomes the unit vector that reflects the row onto its first element. g takes the sign
        // of x so that the terms add instead of cancelling. A row (3, 4) gives s = 5, w = (0.894,
        // 0.447) and e = -5.
        const double s = std::sqrt(x * x + J), t = std::sqrt((1 + std::fabs(x) / s) / 2), g = x < 0 ? -1.0 : 1.0;
        w[i + 1] = t;
        for (int k = i + 2; k <= n; ++k) w[k] = g * A(i, k) / (2 * s * t);
        for (int k = i + 1; k <= n; ++k) A(i, k) = w[k];
        e[i] = -g * s;
        double c = 0;
        for (int r = i + 1; r <= n; ++r) {
            double v = 0;
            for (int k = i + 1; k <= n; ++k) v += A(r, k) * w[k];
            p[r] = v;
            c += v * w[r];
        }
        for (int r = i + 1; r <= n; ++r) p[r] -= c * w[r];
        for (int r = i + 1; r <= n; ++r)
            for (int k = r; k <= n; ++k) A(r, k) -= 2 * (p[r] * w[k] + w[r] * p[k]);
    }
    d[n] = A(n, n);
    e[n] = 0;
    if (timed) {
        double t;
        getime(t);
        fwrite(IOUNIT.iout, "(' DIAGQ  --  Time to Tridiagonalize :',F13.2)", t);
        setime();
    }
    // The Sturm count needs squared off-diagonals, the inverse iteration plain ones. e is later
    // overwritten with multipliers, so below() must not be called once the eigenvectors are
    // started.
    for (int k = 1; k <= n; ++k) w[k] = e[k], e[k] = e[k] * e[k];
    // Sturm count: the eigenvalues below h.
    auto below = [&](double h) {
        int count = n, j = 1;
        double q = d[1] - h;
        while (true) {
            // A vanishing q counts as non-negative and the next one as minus infinity, so the scan
            // jumps two rows. With d = (0, 0) and off-diagonal 0.5, h = 0 gives a count of 1,
            // matching the eigenvalues -0.5 and 0.5.
            if (std::fabs(q) < TINY) {
                --count;
                j += 2;
                if (j > n) break;
                q = d[j] - h;
                continue;
            }
            if (q >= 0) --count;
            if (++j > n) break;
            q = (d[j] - h) - e[j - 1] / q;
        }
        return count;
    };
    std::vector<double> slot(size_t(nv) + 1, 1.0);
    // lo carries over from one eigenvalue to the next, which is valid because they ascend. slot
    // collects upper limits found on the way: if cnt eigenvalues lie below h, then h also bounds
    // number cnt. Bisection ends when no double lies between the limits.
    double lo = -1.0;
    for (int i = 1; i <= nv; ++i) {
        double up = 1.0;
        for (int k = i; k <= nv; ++k) up = std::min(up, slot[size_t(k)]);
        while (true) {
            const double h = 0.5 * (up + lo);
            if (h == lo || h == up) break;
            const int cnt = below(h);
            if (cnt >= i) {
                up = h;
                slot[size_t(i)] = h;
                slot[size_t(std::min(cnt, nv))] = h;
            } else {
                lo = h;
            }
        }
        slot[size_t(i)] = up;
        evals[i - 1] = up;
    }
    if (timed) {
        double t;
        getime(t);
        fwrite(IOUNIT.iout, "(' DIAGQ  --  Time for Eigenvalues :',F15.2)", t);
        setime();
    }
    auto V = [&](int r, int j) -> double& { return evecs[size_t(j - 1) * size_t(ld) + size_t(r - 1)]; };
    std::vector<double> u3(size_t(n) + 3, 0.0);
    std::vector<char> swapped(size_t(n) + 1, 0);
    long seed = 8388605;
    int degenerate = 0;
    for (int j = 1; j <= nv; ++j) {
        const double lam = evals[j - 1];
        for (int k = 1; k <= n; ++k) y[k] = 1.0;
        // Counts the preceding eigenvalues of the same cluster, neighbours being less than 1e-14
        // apart. Such vectors get a pseudo-random start and are orthogonalised against the
        // cluster; otherwise the iteration would tend to return the same vector again.
        degenerate = (j == 1 || std::fabs(evals[j - 2] - lam) >= 1e-14) ? 0 : degenerate + 1;
        double c = d[1] - lam, z = w[1];
        for (int k = 1; k <= n - 1; ++k) {
            const double dk1 = d[k + 1] - lam, wk1 = k + 1 <= n ? w[k + 1] : 0.0;
            double f;
            // Partial pivoting: when the next row has the larger leading entry the two rows trade
            // places, which fills a third diagonal, u3. c and z hold the row still waiting to be
            // eliminated.
            if (std::fabs(w[k]) >= std::fabs(c)) {
                swapped[size_t(k)] = 1;
                u1[k] = w[k], u2[k] = dk1, u3[size_t(k)] = wk1;
                f = std::fabs(w[k]) <= TINY ? 1.0 : c / w[k];
                const double zn = -f * wk1;
                c = z - dk1 * f;
                z = zn;
            } else {
                swapped[size_t(k)] = 0;
                u1[k] = c, u2[k] = z, u3[size_t(k)] = 0;
                f = w[k] / c;
                const double zold = z;
                z = wk1;
                c = dk1 - zold * f;
            }
            e[k] = f;
        }
        u1[n] = c, u2[n] = 0, u3[size_t(n)] = 0;
        if (n > 1) u3[size_t(n - 1)] = 0;
        if (degenerate > 0)
            for (int k = 1; k <= n; ++k) {
                seed = (seed * 4099) % 8388608;
                y[k] = double(seed) * std::ldexp(1.0, -22) - 1.0;
            }
        auto back = [&]() {
            for (int k = n; k >= 1; --k) {
                auto resid = [&]() {
                    double r = y[k];
                    if (k + 1 <= n) r -= u2[k] * y[k + 1];
                    if (k + 2 <= n) r -= u3[size_t(k)] * y[k + 2];
                    return r;
                };
                double r = resid();
                // Only the direction of y matters, so the whole vector is shrunk before it can
                // overflow. The residual is then recomputed, since the later elements changed too.
                if (std::fabs(r) > 9999.999999999998) {
                    for (int l = 1; l <= n; ++l) y[l] *= 0.00010000000000000002;
                    r = resid();
                }
                double piv = u1[k];
                if (std::fabs(piv) < 9.999999999999999e-31) piv = 9.999999999999999e-31;
                y[k] = r / piv;
            }
        };
        back();
        // Between the two back substitutions the stored multipliers and row swaps are applied to
        // y, so the second solve is a complete one with the same factors.
        double t = y[1];
        for (int k = 1; k <= n - 1; ++k) {
            if (!swapped[size_t(k)]) {
                y[k] = t;
                t = y[k + 1] - t * e[k];
            } else {
                y[k] = y[k + 1];
                t = t - y[k + 1] * e[k];
            }
        }
        y[n] = t;
        back();
        for (int q = 1; q <= degenerate; ++q) {
            double s = 0;
            for (int k = 1; k <= n; ++k) s += V(k, j - q) * y[k];
            for (int k = 1; k <= n; ++k) y[k] -= s * V(k, j - q);
        }
        double F = 0;
        for (int k = 1; k <= n; ++k) F = std::max(F, std::fabs(y[k]));
        double s = 0;
        for (int k = 1; k <= n; ++k) s += (y[k] / F) * (y[k] / F);
        const double scale = F * std::sqrt(s);
        for (int k = 1; k <= n; ++k) {
            y[k] /= scale;
            if (std::fabs(y[k]) < 1e-18) y[k] = 0;
            V(k, j) = y[k];
        }
    }
    if (timed) {
        double t;
        getime(t);
        fwrite(IOUNIT.iout, "(' DIAGQ  --  Time for Eigenvectors :',F14.2)", t);
        setime();
    }
    for (int j = 1; j <= nv; ++j) {
        // The reflections are applied in reverse order, which takes the vectors back to the
        // original basis. Row n - 1 has none, so the loop starts at n - 2.
        for (int r = n - 2; r >= 1; --r) {
            double s = 0;
            for (int k = r + 1; k <= n; ++k) s += A(r, k) * V(k, j);
            for (int k = r + 1; k <= n; ++k) V(k, j) -= 2 * s * A(r, k);
        }
        double s = 0;
        for (int k = 1; k <= n; ++k) s += V(k, j) * V(k, j);
        s = std::sqrt(s);
        for (int k = 1; k <= n; ++k) V(k, j) /= s;
    }
    for (int j = 0; j < nv; ++j) evals[j] *= norm;
    if (timed) {
        double t;
        getime(t);
        fwrite(IOUNIT.iout, "(' DIAGQ  --  Time for Transformation :',F12.2)", t);
    }
}

// Makes the columns orthonormal from left to right. Each is normalised and at once removed from
// those after it, so a column is final once normalised. The columns must be linearly independent,
// because the division is by their remaining length.
void orthog(int n, int ld, int m, double* v) {
    auto V = [&](int r, int c) -> double& { return v[size_t(c - 1) * size_t(ld) + size_t(r - 1)]; };
    for (int i = 1; i <= m; ++i) {
        double s = 0;
        for (int k = 1; k <= n; ++k) s += V(k, i) * V(k, i);
        s = std::sqrt(s);
        for (int k = 1; k <= n; ++k) V(k, i) /= s;
        for (int j = i + 1; j <= m; ++j) {
            double dot = 0;
            for (int k = 1; k <= n; ++k) dot += V(k, j) * V(k, i);
            for (int k = 1; k <= n; ++k) V(k, j) -= dot * V(k, i);
        }
    }
}

}  // namespace korvid
