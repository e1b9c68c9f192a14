/*
 * Supplies the dense linear algebra and the two-electron Fock build, and runs the self-consistent
 * field loop on top of them. Symmetric matrices are packed by ij00, which counts from 1; some
 * arrays keep that base and others start at 0, so the offset must be checked at each use. Full
 * matrices are stored by columns. The SCF loop takes its Fock contribution from a callback, mixes
 * densities to steady the iteration and leaves the eigenproblem to eg.
 */
#include "vb/kernels.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"

namespace korvid {

// Element 0 of `s` is never read, since ij00 starts at 1. `b` is written while `a` is still being
// read, so the two must not overlap.
void matsym(int n, int m, const double* s, const double* a, double* b) {
    for (int c = 0; c < m; ++c)
        for (int i = 1; i <= n; ++i) {
            double x = 0;
            for (int k = 1; k <= n; ++k) x += s[ij00(i, k)] * a[(k - 1) + size_t(c) * n];
            b[(i - 1) + size_t(c) * n] = x;
        }
}

// Differs from matsym only in the index into `a`, which is read by rows here, so no transposed
// copy is needed.
void matsym2(int n, int m, const double* s, const double* a, double* b) {
    for (int c = 0; c < m; ++c)
        for (int i = 1; i <= n; ++i) {
            double x = 0;
            for (int k = 1; k <= n; ++k) x += s[ij00(i, k)] * a[c + size_t(k - 1) * m];
            b[(i - 1) + size_t(c) * n] = x;
        }
}

int diag(double* a, double* v, double* e, int n, int ld, int max_sweeps) {
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + size_t(j - 1) * ld]; };
    auto V = [&](int i, int j) -> double& { return v[(i - 1) + size_t(j - 1) * ld]; };
    // The whole ld x ld block is set, so `v` needs ld * ld elements even when n is smaller.
    for (int i = 1; i <= ld; ++i)
        for (int j = 1; j <= ld; ++j) V(i, j) = i == j ? 1.0 : 0.0;
    int sweeps = 0;
    if (n > 1) {
        while (true) {
            ++sweeps;
            double largest = 0;
            for (int i = 2; i <= n; ++i)
                for (int j = 1; j < i; ++j) {
                    const double aij = A(i, j);
                    // The size is noted before the rotation, so the loop ends only after a full
                    // sweep that met nothing above the threshold. A diagonal matrix therefore
                    // returns 1 sweep, and n = 1 returns 0.
                    largest = std::max(largest, aij * aij);
                    if (aij * aij <= 1.0e-30) continue;
                    const double d = A(i, i) - A(j, j);
                    const double sg = d >= 0 ? 1.0 : -1.0;
                    // This form picks the smaller rotation, with |t| at most 1, and does not
                    // divide by zero when the diagonal elements are equal. For aii = ajj = 2 and
                    // aij = 1 it gives t = 1, and the new diagonal is 3 and 1.
                    const double t = 2 * aij * sg / (std::abs(d) + std::sqrt(d * d + 4 * aij * aij));
                    const double c = 1 / std::sqrt(1 + t * t), s = t * c;
                    for (int k = 1; k <= n; ++k) {
                        const double vi = V(k, i), vj = V(k, j);
                        V(k, i) = c * vi + s * vj;
                        V(k, j) = c * vj - s * vi;
                    }
                    for (int k = 1; k <= n; ++k) {
                        if (k == i || k == j) continue;
                        const double ki = A(k, i), kj = A(k, j);
                        // Both halves are written because later rotations read elements from
                        // either side of the diagonal.
                        A(k, i) = A(i, k) = c * ki + s * kj;
                        A(k, j) = A(j, k) = c * kj - s * ki;
                    }
                    // Both old diagonal values are saved first, since each new one depends on the
                    // two of them.
                    const double aii = A(i, i), ajj = A(j, j);
                    A(i, i) = c * c * aii + s * s * ajj + 2 * s * c * aij;
                    A(j, j) = s * s * aii + c * c * ajj - 2 * s * c * aij;
                    A(i, j) = A(j, i) = 0;
                }
            if (largest <= 1.0e-30) break;
            // The threshold is on the square of the element; a matrix that cannot reach it would
            // sweep for ever.
            if (sweeps >= max_sweeps) {
                fwrite(6, "(1X,'JACOBI DIAGONALISATION NOT CONVERGED AFTER',I5,' SWEEPS, LARGEST ELEMENT',1P,E12.4)",
                       sweeps, std::sqrt(largest));
                abort0("DIAG000001");
            }
        }
    }
    for (int k = 1; k <= n; ++k) e[k - 1] = A(k, k);
    // Ascending, equal values keep their order; the columns of V follow.
    std::vector<int> perm(n);
    for (int k = 0; k < n; ++k) perm[k] = k;
    std::stable_sort(perm.begin(), perm.end(), [&](int x, int y) { return e[x] < e[y]; });
    std::vector<double> es(n), vs(size_t(ld) * n);
    for (int k = 0; k < n; ++k) {
        es[k] = e[perm[k]];
        for (int r = 0; r < ld; ++r) vs[r + size_t(k) * ld] = v[r + size_t(perm[k]) * ld];
    }
    for (int k = 0; k < n; ++k) {
        e[k] = es[k];
        // The sorted vectors are written to `a` as well as `v`, so the first n columns of `a` hold
        // eigenvectors on return.
        for (int r = 0; r < ld; ++r) v[r + size_t(k) * ld] = a[r + size_t(k) * ld] = vs[r + size_t(k) * ld];
    }
    return sweeps;
}

// Works in place in three passes. The factorisation reads the upper triangle of B and writes L
// below the diagonal: for B with rows 4 2 and 2 5, d becomes 2 and 2, and L21 is 2 / 2 = 1.
void reduc1(int n, double* a, double* b, double* d) {
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + size_t(j - 1) * n]; };
    auto B = [&](int i, int j) -> double& { return b[(i - 1) + size_t(j - 1) * n]; };
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) {
            double x = B(i, j);
            for (int k = 1; k < i; ++k) x -= B(i, k) * B(j, k);
            if (j == i) {
                // A pivot that is not positive: the metric is not positive definite.
                if (x <= 0) {
                    fwrite(6, "(1X,'THE OVERLAP MATRIX IS NOT POSITIVE DEFINITE AT ROW',I6,', PIVOT',1P,E12.4)", i, x);
                    abort0("REDUC10001");
                }
                d[i - 1] = std::sqrt(x);
            } else {
                B(j, i) = x / d[i - 1];
            }
        }
    // Forward substitution reads the untouched upper triangle of A and stores the result
    // transposed in the lower one, so no scratch matrix is needed.
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) {
            double x = A(i, j);
            for (int k = 1; k < i; ++k) x -= B(i, k) * A(j, k);
            A(j, i) = x / d[i - 1];
        }
    // Columns and rows must both go upwards. The first sum uses final values higher in this
    // column, the second uses final values from earlier columns through symmetry.
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) {
            double x = A(i, j);
            for (int k = j; k < i; ++k) x -= A(k, j) * B(i, k);
            for (int k = 1; k < j; ++k) x -= A(j, k) * B(i, k);
            A(i, j) = x / d[i - 1];
        }
}

// `g` is resized and cleared first, so it ends up with the contribution of this list alone. Each
// distinct integral should appear once, in any index order; a repeat would be counted again.
void fkengi_entries(std::vector<double>& g, const std::vector<double>& p, int n, int nmat,
                    const std::vector<AoIntegral>& ints) {
    const int64_t t = int64_t(n) * (n + 1) / 2;
    g.assign(size_t(t) * nmat, 0.0);
    for (const auto& x : ints) {
        int I = std::max(x.i, x.j), J = std::min(x.i, x.j), K = std::max(x.k, x.l), L = std::min(x.k, x.l);
        if (K > I || (K == I && L > J)) {
            std::swap(I, K);
            std::swap(J, L);
        }
        double D = x.v;
        // One stored integral stands for up to eight index permutations, and each coincidence
        // halves that number. For (11|11) = v and P = 1, D is v/8, the six updates add up to 4D =
        // v/2, and that is v - v/2 as the formula asks.
        if (I == J) D *= 0.5;
        if (K == L) D *= 0.5;
        if (I == K && J == L) D *= 0.5;
        const int64_t ij = ij00(I, J) - 1, kl = ij00(K, L) - 1, ik = ij00(I, K) - 1, il = ij00(I, L) - 1;
        const int64_t jk = ij00(J, K) - 1, jl = ij00(J, L) - 1;
        for (int m = 0; m < nmat; ++m) {
            double* G = g.data() + size_t(m) * t;
            const double* P = p.data() + size_t(m) * t;
            G[ij] += 4 * D * P[kl];
            G[kl] += 4 * D * P[ij];
            G[ik] -= D * P[jl];
            G[il] -= D * P[jk];
            G[jk] -= D * P[il];
            G[jl] -= D * P[ik];
        }
    }
    for (int m = 0; m < nmat; ++m)
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                double& x = g[size_t(m) * t + ij00(i, j) - 1];
                // Off-diagonal elements are halved, while the diagonal is halved and doubled back,
                // so it stays unchanged.
                x *= 0.5;
                if (i == j) x *= 2.0;
            }
}

}  // namespace korvid

#include "vb/structure.h"

namespace korvid {

// `s` and `h` are packed from index 1, while the densities and Fock matrices start at 0, hence the
// q + 1 below.
HfscfResult hfscf_core(int nel, int nopen, const std::vector<double>& s, const std::vector<double>& h, int n,
                       int maxit, double e0, const std::function<void(const std::vector<double>&, std::vector<double>&)>& fock,
                       std::vector<double> occ) {
    const int64_t t = int64_t(n) * (n + 1) / 2;
    HfscfResult r;
    r.c.assign(size_t(n) * n, 0.0);
    r.p.assign(t, 0.0);
    // The first pass has no orbitals yet, so it starts from the electrons spread evenly over the
    // diagonal.
    for (int i = 1; i <= n; ++i) r.p[ij00(i, i) - 1] = double(nel) / n;
    const int ndocc = (nel - nopen) / 2;
    int nocc = ndocc + nopen;
    if (occ.empty()) {
        occ.assign(n, 0.0);
        for (int k = 0; k < ndocc; ++k) occ[k] = 2.0;
        for (int k = ndocc; k < nocc && k < n; ++k) occ[k] = 1.0;
    } else {
        nocc = 0;
        // The sum over orbitals runs to the last nonzero occupation, so gaps are allowed: 2, 0, 1
        // gives nocc = 3.
        for (int k = 0; k < int(occ.size()); ++k)
            if (occ[k] != 0) nocc = k + 1;
    }
    std::vector<double> pold(t, 0.0), g, f(t);
    double damp = 0.7, eprev = 0;
    for (int it = 1;; ++it) {
        double e = e0;
        if (it >= 2) {
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= i; ++j) {
                    double x = 0;
                    for (int k = 0; k < nocc; ++k) x += occ[k] * r.c[(i - 1) + size_t(k) * n] * r.c[(j - 1) + size_t(k) * n];
                    r.p[ij00(i, j) - 1] = x;
                }
        }
        double cmax = 0;
        for (int64_t q = 0; q < t; ++q) cmax = std::max(cmax, std::abs(r.p[q] - pold[q]));
        // The change cmax is taken before this mixing; measured afterwards, a small damp could
        // pass for convergence.
        if (it >= 2)
            for (int64_t q = 0; q < t; ++q) r.p[q] = pold[q] + damp * (r.p[q] - pold[q]);
        fock(r.p, g);
        for (int64_t q = 0; q < t; ++q) f[q] = h[q + 1] + g[q];
        for (int64_t q = 0; q < t; ++q) e += (f[q] + h[q + 1]) * r.p[q];
        for (int i = 1; i <= n; ++i) {
            const int64_t q = ij00(i, i) - 1;
            // The packed sum counts each off-diagonal pair once, which already equals half of its
            // two full-matrix terms. The diagonal was added whole, so half is taken off again.
            e -= 0.5 * (f[q] + h[q + 1]) * r.p[q];
        }
        const double de = e - eprev;
        // A rising energy shortens the step and a falling one lengthens it by about 5 percent, up
        // to 1. With eprev starting at 0, a negative first energy already lifts damp from 0.7 to
        // about 0.737.
        if (de > 0) damp *= 0.7;
        else if (de < 0) damp *= 1.0526315789473684;
        damp = std::min(damp, 1.0);
        eprev = e;
        r.energy = e;
        r.iterations = it;
        r.dmax = cmax;
        // Both exits come before eg, so c and eps belong to the previous pass while p is the mixed
        // density of this one. The it > 1 tests make sure orbitals exist even when maxit is 0.
        if (cmax < 1.0e-5 && it > 1) break;
        if (it > maxit && it > 1) break;
        if (it >= maxit && cmax > 1.0e-5) lwrite(6, "UNCONVERGED AFTER", it, "ITERATIONS");
        std::vector<double> fa(size_t(n) * n), sa(size_t(n) * n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                fa[(i - 1) + size_t(j - 1) * n] = f[ij00(i, j) - 1];
                sa[(i - 1) + size_t(j - 1) * n] = s[ij00(i, j)];
            }
        eg(n, fa, sa, r.eps, r.c);
        pold = r.p;
    }
    fwrite(6, "(1X,'Number of iter =',I3,', DMAX =  ',F20.12)", r.iterations, r.dmax);
    fwrite(6, "(1X,'Final Hartree-Fock Energy =',F22.12)", r.energy);
    return r;
}

}  // namespace korvid
