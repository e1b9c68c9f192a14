// Extended precision for the relativistic step: overlap and kinetic integrals and the two
// diagonalisations in long double (64-bit significand), with a largest-element Jacobi method.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"

namespace korvid {

namespace {
// Builds overlap and kinetic energy over the shell table in long double and diagonalises symmetric
// matrices in the same type. qsandt forms both matrices, stores the extended copies on the
// direct-access file and hands rounded ones to its caller. qkin2 reads the extended T back, so it
// needs an earlier qsandt with the same l2. From there control passes through dqdiag and qjacdg to
// the Jacobi loop and the sort, and eigenpairs are rounded to double only at the end. Symmetric
// matrices travel as packed lower triangles, element (i, j) at i(i+1)/2 + j counted from zero.
bool master() { return PAR.maswrk != 0; }
using QVec = std::vector<qreal>;
}  // namespace

namespace {

// Largest-element Jacobi on the full symmetric matrix a (n x n, column-major).
void qjacdia(QVec& a, qreal* v, int ldv, int n) {
    // Both triangles are kept equal and each rotation writes both, so elements can be read without
    // ordering the indices.
    auto A = [&](int i, int j) -> qreal& { return a[size_t(i) + size_t(n) * j]; };
    auto fab = [](qreal x) { return x < 0 ? -x : x; };
    const qreal eps = qepslon(1);
    // big[i] keeps the signed largest element of row i left of the diagonal and col[i] its column,
    // so the next pivot is found by comparing n numbers instead of the whole triangle. Both must
    // be exact after each rotation, or the loop could stop while a large element remains.
    std::vector<int> col(n, 0);
    std::vector<qreal> big(n, 0);
    auto scan = [&](int i) {
        big[i] = 0;
        col[i] = 0;
        for (int j = 0; j < i; ++j)
            if (fab(A(i, j)) > fab(big[i])) big[i] = A(i, j), col[i] = j;
    };
    for (int i = 1; i < n; ++i) scan(i);
    // The limit is 10 n(n+1) rotations but at least 500: n = 6 gives 420 and so 500, n = 10 gives
    // 1100.
    const long maxit = std::max<long>(500, 20L * n * (n + 1) / 2);
    for (long it = 0;; ++it) {
        // The stopping limit is absolute. It follows the smallest diagonal magnitude, capped at
        // 1.05 and held above 3e-12, so it lies between 3e-30 and 1.05e-18 before the floor of 64
        // eps applies.
        qreal sd = 1.05L;
        for (int i = 0; i < n; ++i) sd = std::min(sd, fab(A(i, i)));
        qreal test = std::max<qreal>(sd, 3.0e-12L) * 1.0e-18L;
        if (test < 64 * eps) test = 64 * eps;
        // p stays -1 when no off-diagonal element differs from zero, which includes n = 1, and the
        // loop then ends.
        int p = -1;
        qreal t = 0;
        for (int i = 1; i < n; ++i)
            if (fab(big[i]) > fab(t)) t = big[i], p = i;
        if (p < 0 || fab(t) < test) return;
        if (it > maxit) {
            if (master()) {
                lwrite(6, "JACOBI DIAGONALIZATION FAILS, DIMENSION=", n);
                fwrite(6, "(1X,'ITER=',I6,' T,TEST,SD=',1P,3E20.10)", int(it), double(fab(t)), double(test), double(sd));
            }
            abrt();
        }
        const int q = col[p];
        // The angle obeys tan(2 theta) = 2 A(p,q) / dif, which makes the new (p,q) element vanish.
        // With A(p,p) = 1, A(q,q) = 3 and A(p,q) = 1, tt is 0.5, c = 0.9239, s = 0.3827, and the
        // diagonal becomes 0.5858 and 3.4142.
        const qreal dif = A(q, q) - A(p, p);
        qreal c, s;
        if (fab(dif) > 4.0e-25L * fab(t)) {
            const qreal tt = A(p, q) / dif, t2 = tt * tt;
            // For small t2 the sine and cosine come from their power series in tt, with more terms
            // as t2 grows. The closed form would take s from 0.5 - x, a difference of nearly equal
            // numbers.
            if (t2 <= 2.0e-25L) {
                c = 1, s = tt;
            } else if (t2 <= 8.0e-16L) {
                c = 1 - t2 / 2, s = tt * (1 - 1.5L * t2);
            } else if (t2 <= 3.0e-12L) {
                c = 1 + t2 * (1.375L * t2 - 0.5L), s = tt * (1 + t2 * (3.875L * t2 - 1.5L));
            } else {
                // x is half the cosine of 2 theta, so the half-angle formulas give c and s. The
                // square root drops the sign of tt, which is then put back on s.
                const qreal x = 0.25L / std::sqrt(t2 + 0.25L);
                c = std::sqrt(0.5L + x);
                s = std::sqrt(0.5L - x);
                if (tt < 0) s = -s;
            }
        } else {
            c = s = 0.7071067811865476L;
        }
        // e'_q = c e_q + s e_p, e'_p = s e_q - c e_p.
        const qreal app = A(p, p), aqq = A(q, q), apq = A(p, q);
        for (int r = 0; r < n; ++r) {
            if (r == p || r == q) continue;
            const qreal rq = A(r, q), rp = A(r, p);
            A(r, q) = A(q, r) = c * rq + s * rp;
            A(r, p) = A(p, r) = s * rq - c * rp;
        }
        // The saved aqq, app and apq are needed because A(q,q) is overwritten before A(p,p) is
        // computed.
        A(q, q) = c * c * aqq + 2 * c * s * apq + s * s * app;
        A(p, p) = s * s * aqq - 2 * c * s * apq + c * c * app;
        A(p, q) = A(q, p) = 0;
        // Rotating the columns of v alike keeps column k paired with diagonal element k. The minus
        // sign on the p column makes each step a reflection, so the sign of an eigenvector carries
        // no meaning.
        for (int r = 0; r < n; ++r) {
            const qreal vq = v[r + size_t(ldv) * q], vp = v[r + size_t(ldv) * p];
            v[r + size_t(ldv) * q] = c * vq + s * vp;
            v[r + size_t(ldv) * p] = s * vq - c * vp;
        }
        scan(p);
        scan(q);
        for (int r = 1; r < n; ++r) {
            if (r == p || r == q) continue;
            // A row whose recorded maximum sat in column p or q may have lost it and is searched
            // again. In the remaining rows only the two changed elements can beat the old maximum.
            if (col[r] == p || col[r] == q) {
                scan(r);
                continue;
            }
            for (int j : {p, q})
                if (j < r && fab(A(r, j)) > fab(big[r])) big[r] = A(r, j), col[r] = j;
        }
    }
}

// Ascending by repeated selection of the smallest remaining value; vectors follow.
void qjacord(qreal* v, qreal* e, int n, int ldv) {
    for (int i = 0; i < n; ++i) {
        int k = i;
        for (int j = i + 1; j < n; ++j)
            if (e[j] < e[k]) k = j;
        // Values and columns must be exchanged together; the columns are n long but ldv apart.
        if (k == i) continue;
        std::swap(e[i], e[k]);
        for (int r = 0; r < n; ++r) std::swap(v[r + size_t(ldv) * i], v[r + size_t(ldv) * k]);
    }
}

}  // namespace

// The packed input is copied to a full square and left as it was. v starts as the unit matrix, so
// the accumulated rotations turn it into the eigenvectors.
void qjacdg(qreal* a, qreal* v, qreal* e, int ldv, int n) {
    QVec full(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) full[i + size_t(n) * j] = full[j + size_t(n) * i] = a[size_t(i) * (i + 1) / 2 + j];
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) v[i + size_t(ldv) * j] = i == j ? 1 : 0;
    qjacdia(full, v, ldv, n);
    for (int i = 0; i < n; ++i) e[i] = full[i + size_t(n) * i];
    qjacord(v, e, n, ldv);
}

// When aext is given, a is not read and may be null, as in the call from qkin2.
void dqdiag(const double* a, const qreal* aext, double* vec, double* eig, int ldv, int n) {
    const size_t l2 = size_t(n) * (n + 1) / 2;
    QVec qa(l2), qv(size_t(n) * n), qe(n);
    for (size_t k = 0; k < l2; ++k) qa[k] = aext ? aext[k] : qreal(a[k]);
    qjacdg(qa.data(), qv.data(), qe.data(), n, n);
    for (int i = 0; i < n; ++i) eig[i] = double(qe[i]);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) vec[i + size_t(ldv) * j] = double(qv[i + size_t(n) * j]);
}

void qstv_matrices(qreal* qs, qreal* qt, int64_t l2) {
    if (WERMIT.w[1] == 0) sethermite();
    std::fill(qs, qs + l2, qreal(0));
    std::fill(qt, qt + l2, qreal(0));
    // Primitive pairs whose factor exp(-arg) is below 10^-itol are skipped; itol = 20 puts the
    // limit on arg at 46.05.
    const qreal tol = OUTPUT.itol * std::log(10.0L);
    auto coef = [](int c, int p) -> qreal {
        if (c == 1) return NSHEL.cs[p];
        if (c <= 4) return NSHEL.cp[p];
        if (c <= 10) return NSHEL.cd[p];
        if (c <= 20) return NSHEL.cf[p];
        return NSHEL.cg[p];
    };
    qreal pnrm[85];
    for (int c = 1; c <= 84; ++c) pnrm[c] = component_norm(c);
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const int ia = NSHEL.katom[ii];
        const qreal A[3] = {INFOA.c[ia][0], INFOA.c[ia][1], INFOA.c[ia][2]};
        const int lit = NSHEL.ktype[ii], mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1, loci = NSHEL.kloc[ii] - mini;
        for (int jj = 1; jj <= ii; ++jj) {
            const int ja = NSHEL.katom[jj];
            const qreal B[3] = {INFOA.c[ja][0], INFOA.c[ja][1], INFOA.c[ja][2]};
            const int ljt = NSHEL.ktype[jj], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1, locj = NSHEL.kloc[jj] - minj;
            qreal rr = 0;
            for (int x = 0; x < 3; ++x) rr += (A[x] - B[x]) * (A[x] - B[x]);
            // The highest power met is lit - 1 from the first function plus ljt + 1 from the
            // second after the kinetic operator, and n Hermite points are exact to degree 2n - 1.
            // Two d shells (3 and 3) reach degree 6 and get 4 points, exact to 7.
            const int npts = (lit - 1 + ljt + 1) / 2 + 1;
            // Rules of 1, 2, 3... points lie one after another from index 1, so the 4-point rule
            // starts at 7.
            const int base = npts * (npts - 1) / 2 + 1;
            for (int pa = i1; pa <= i2; ++pa)
                for (int pb = j1; pb <= j2; ++pb) {
                    // Within one shell both orders of a primitive pair are visited, so no factor
                    // of two is applied.
                    const qreal ai = NSHEL.ex[pa], aj = NSHEL.ex[pb], a = ai + aj;
                    const qreal arg = ai * aj * rr / a;
                    if (arg > tol) continue;
                    const qreal e = std::exp(-arg), tp = 1 / std::sqrt(a);
                    // f[x][m][k], m < lit, k < ljt + 2.
                    qreal f[3][8][10] = {};
                    for (int x = 0; x < 3; ++x) {
                        const qreal P = (ai * A[x] + aj * B[x]) / a;
                        for (int h = 0; h < npts; ++h) {
                            // The substitution x = P + h / sqrt(a) turns the product Gaussian into
                            // the Hermite weight, hence tp on both the node and the weight.
                            const qreal u = tp * qreal(HERMIT.h[base + h]);
                            const qreal px = P + u - A[x], qx = P + u - B[x];
                            qreal pm = qreal(WERMIT.w[base + h]) * tp;
                            for (int m = 0; m < lit; ++m) {
                                qreal t = pm;
                                // k goes two beyond the highest power of the second shell because
                                // its second derivative raises the power by two.
                                for (int k = 0; k < ljt + 2; ++k) f[x][m][k] += t, t *= qx;
                                pm *= px;
                            }
                        }
                    }
                    for (int i = mini; i <= maxi; ++i)
                        for (int j = minj; j <= (ii == jj ? i : maxj); ++j) {
                            const CartPow& pi = cart_powers(i);
                            const CartPow& pj = cart_powers(j);
                            const int mi[3] = {pi.lx, pi.ly, pi.lz}, mj[3] = {pj.lx, pj.ly, pj.lz};
                            const qreal d = e * coef(i, pa) * pnrm[i] * coef(j, pb) * pnrm[j];
                            qreal s3[3], k3[3];
                            for (int x = 0; x < 3; ++x) {
                                const int m = mi[x], k = mj[x];
                                s3[x] = f[x][m][k];
                                // This is -1/2 d2/dx2 on x^k exp(-aj x^2), less its middle term aj
                                // (2k + 1) f(k). The middle terms of the three directions add up
                                // to aj (2 lj + 3) times the overlap, which is added once in kin:
                                // 3 aj for an s function, 7 aj for a d.
                                k3[x] = -2 * aj * aj * f[x][m][k + 2] + (k >= 2 ? -0.5L * k * (k - 1) * f[x][m][k - 2] : 0);
                            }
                            const qreal ov = s3[0] * s3[1] * s3[2];
                            const int lj = mj[0] + mj[1] + mj[2];
                            const qreal kin = aj * (2 * lj + 3) * ov + k3[0] * s3[1] * s3[2] + s3[0] * k3[1] * s3[2] +
                                              s3[0] * s3[1] * k3[2];
                            const int64_t n = loci + i, m = locj + j;
                            // n and m count functions from 1 and n >= m must hold; n = 3, m = 2
                            // gives position 4 from zero. Elements are added to because each
                            // primitive pair contributes.
                            const int64_t pos = n * (n - 1) / 2 + m - 1;
                            qs[pos] += d * ov;
                            qt[pos] += d * kin;
                        }
                }
        }
    }
}

void qsandt(double* s, double* t, qreal* qs, qreal* qt, int64_t l2, int print) {
    qstv_matrices(qs, qt, l2);
    // Sixteen bytes an element: two dictionary words.
    static_assert(sizeof(qreal) == 16);
    dawrit(IOFILE.idaf, IOFILE.dir(), reinterpret_cast<double*>(qs), 2 * l2, RELWFN.base + 24, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), reinterpret_cast<double*>(qt), 2 * l2, RELWFN.base + 25, 0);
    for (int64_t k = 0; k < l2; ++k) s[k] = double(qs[k]), t[k] = double(qt[k]);
    dawrit(IOFILE.idaf, IOFILE.dir(), s, l2, 12, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), t, l2, 13, 0);
    if (print) lwrite(6, "QUADRUPLE PRECISION RELATIVISTIC INTEGRALS WILL BE USED.");
}

// The columns of c are expansions in the orthonormal functions X, not in the l1 original ones, so
// only the first nq rows of each column are set.
void qkin2(const double* x, double* c, double* p2, int nq, int l1, int64_t l2) {
    QVec qt(l2);
    daread(IOFILE.idaf, IOFILE.dir(), reinterpret_cast<double*>(qt.data()), 2 * l2, RELWFN.base + 25, 0);
    // X^T T X in extended precision, packed.
    QVec tsq(size_t(l1) * l1), tx(size_t(l1) * nq), r(size_t(nq) * (nq + 1) / 2);
    for (int i = 0; i < l1; ++i)
        for (int j = 0; j <= i; ++j) tsq[i + size_t(l1) * j] = tsq[j + size_t(l1) * i] = qt[size_t(i) * (i + 1) / 2 + j];
    for (int b = 0; b < nq; ++b)
        for (int i = 0; i < l1; ++i) {
            qreal acc = 0;
            for (int k = 0; k < l1; ++k) acc += tsq[i + size_t(l1) * k] * qreal(x[k + size_t(l1) * b]);
            tx[i + size_t(l1) * b] = acc;
        }
    for (int a = 0; a < nq; ++a)
        for (int b = 0; b <= a; ++b) {
            qreal acc = 0;
            for (int k = 0; k < l1; ++k) acc += qreal(x[k + size_t(l1) * a]) * tx[k + size_t(l1) * b];
            // Anything below 1e-25 is stored as an exact zero, diagonal elements included.
            r[size_t(a) * (a + 1) / 2 + b] = std::fabs(acc) < 1.0e-25L ? 0 : acc;
        }
    std::vector<double> e(nq);
    dqdiag(nullptr, r.data(), c, e.data(), l1, nq);
    // T is p^2 / 2, so the eigenvalues of p^2 are twice those of T.
    for (int i = 0; i < nq; ++i) p2[i] = 2 * e[i];
}

}  // namespace korvid
