// Regional localisation (RAO-LMO) of one orbital space: the A-A and B-B blocks of the space's
// density in the Loewdin basis give the regional orbitals; a block Jacobi rotation among them
// makes the density block-diagonal (this space against the rest), and the rotated orbitals,
// taken back to the AO basis, replace the canonical ones. They span the same space, which the
// rebuilt density checks.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/elongation.h"
#include "core/run.h"
#include "elongation/elg_internal.h"
#include "elongation/elongation.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// The result is a 0-based offset although i and j count from 1: (3,2) and (2,3) both give 3 + 2 -
// 1 = 4. The product is formed in 64 bits so that large bases do not overflow it.
int64_t tri(int i, int j) {  // 1-based, packed lower triangle by rows
    if (i < j) std::swap(i, j);
    return int64_t(i) * (i - 1) / 2 + j - 1;
}

// Columns first to last are 1-based and inclusive, each counted with occupation 2. Every packed
// element is assigned, so an empty range yields a zero density rather than leaving old values in
// d.
void density_of(double* d, const double* c, int first, int last, int n) {
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            double s = 0;
            for (int k = first; k <= last; ++k) s += c[size_t(k - 1) * n + i - 1] * c[size_t(k - 1) * n + j - 1];
            d[tri(i, j)] = 2 * s;
        }
}

}  // namespace

void dao(double* d, const double* c, int nocc, int nf, int n, int /*namo*/) { density_of(d, c, 1, nocc - nf, n); }

// The sum starts just after the nocc - nf columns that dao would take. With nocc = 6, nf = 1 and
// namo = 9 it covers columns 6 to 9.
void daovac(double* d, const double* c, int nocc, int nf, int n, int namo) {
    density_of(d, c, nocc - nf + 1, namo, n);
}

// Selection sort into descending order, each eigenvector column moving with its eigenvalue.
// Searching for the largest first keeps the column swaps to at most n - 1.
void gjacord(double* v, double* e, int n, int ld) {
    for (int k = 0; k < n; ++k) {
        int best = k;
        for (int m = k + 1; m < n; ++m)
            if (e[m] > e[best]) best = m;
        if (best != k) {
            std::swap(e[k], e[best]);
            for (int r = 0; r < n; ++r) std::swap(v[size_t(k) * ld + r], v[size_t(best) * ld + r]);
        }
    }
}

// Jacobi rotations restricted to pairs with p in the first nblk indices and q in the rest, so
// couplings inside either block survive and diag holds diagonal elements, not eigenvalues in
// general. Only the diagonal and upper triangle of a are read and updated; the lower triangle
// keeps its input values. On return v holds the accumulated rotation, with leading dimension n
// rather than ld.
void bdjac(double* a, int n, int ld, int nblk, double* diag, double* v, int& nrot, bool& ok, double& off,
           int keepdiag) {
    auto A = [&](int i, int j) -> double& { return a[size_t(j - 1) * ld + i - 1]; };
    auto V = [&](int i, int j) -> double& { return v[size_t(j - 1) * n + i - 1]; };
    std::vector<double> b(size_t(n) + 1), z(size_t(n) + 1, 0.0);
    // Shifted by one so that d[1] to d[n] address diag[0] to diag[n-1].
    double* d = diag - 1;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) V(i, j) = i == j ? 1.0 : 0.0;
        b[i] = d[i] = A(i, i);
    }
    nrot = 0;
    ok = false;
    double sm = 0;
    for (int sweep = 1; sweep <= 100; ++sweep) {
        sm = 0;
        for (int p = 1; p <= nblk; ++p)
            for (int q = nblk + 1; q <= n; ++q) sm += std::abs(A(p, q));
        // The test precedes the rotations, so convergence is recognised at the start of the
        // following sweep. If one block is empty the sum is zero and v stays the unit matrix.
        if (sm < 1.0e-10) {
            ok = true;
            break;
        }
        // The first three sweeps skip small couplings and spend rotations on large ones: with n =
        // 10 and sm = 5 the limit is 0.2 * 5 / 100 = 0.01. Later sweeps rotate any nonzero
        // element.
        const double tresh = sweep < 4 ? 0.2 * sm / (double(n) * n) : 0.0;
        for (int p = 1; p <= nblk; ++p)
            for (int q = nblk + 1; q <= n; ++q) {
                const double g = 100 * std::abs(A(p, q));
                // After four sweeps, an element so small that even 100 times its size does not
                // change either diagonal in floating point is cleared without a rotation.
                if (sweep > 4 && std::abs(d[p]) + g == std::abs(d[p]) && std::abs(d[q]) + g == std::abs(d[q])) {
                    A(p, q) = 0;
                } else if (std::abs(A(p, q)) > tresh) {
                    double h = d[q] - d[p], t;
                    // For a coupling negligible beside the gap, t is simply the ratio; this avoids
                    // squaring a huge theta.
                    if (std::abs(h) + g == std::abs(h)) {
                        t = A(p, q) / h;
                    } else {
                        const double theta = 0.5 * h / A(p, q);
                        // The smaller root keeps |t| at most 1, a turn of no more than 45 degrees.
                        // Equal diagonals 1 and 1 coupled by 0.5 give theta = 0 and t = 1, and the
                        // diagonals become 0.5 and 1.5.
                        t = 1 / (std::abs(theta) + std::sqrt(theta * theta + 1));
                        if (theta < 0) t = -t;
                    }
                    const double c = 1 / std::sqrt(t * t + 1), s = t * c, tau = s / (1 + c);
                    h = t * A(p, q);
                    z[p] -= h, z[q] += h, d[p] -= h, d[q] += h;
                    A(p, q) = 0;
                    // Equivalent to x' = c*x - s*y and y' = s*x + c*y, written as corrections to
                    // the old values to limit rounding. Both inputs are copied first because both
                    // are overwritten.
                    auto rot = [&](double& x, double& y) {
                        const double gx = x, hy = y;
                        x = gx - s * (hy + gx * tau);
                        y = hy + s * (gx - hy * tau);
                    };
                    // The three loops split at p and q so that each element is addressed above the
                    // diagonal, where the current values are.
                    for (int j = 1; j < p; ++j) rot(A(j, p), A(j, q));
                    for (int j = p + 1; j < q; ++j) rot(A(p, j), A(j, q));
                    for (int j = q + 1; j <= n; ++j) rot(A(p, j), A(q, j));
                    for (int j = 1; j <= n; ++j) rot(V(j, p), V(j, q));
                    ++nrot;
                }
            }
        // The diagonal is rebuilt from its value at the start of the sweep plus the summed
        // changes, which keeps rounding from piling up over many small updates.
        for (int i = 1; i <= n; ++i) {
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0;
        }
    }
    off = sm;
    if (keepdiag == 0)
        for (int i = 1; i <= n; ++i) A(i, i) = d[i];
}

// Overwrites a with the eigenvectors as columns, and w with the eigenvalues, largest first. The
// first dsyev call, with lwork = -1, only asks for the workspace size. For n <= 0 nothing is
// touched.
void sym_eigen_desc(int n, double* a, int lda, double* w) {
    if (n <= 0) return;
    int lwork = -1, info = 0;
    double q = 0;
    dsyev_("V", "U", &n, a, &lda, w, &q, &lwork, &info);
    lwork = std::max(1, int(q));
    std::vector<double> work(size_t(lwork), 0.0);
    dsyev_("V", "U", &n, a, &lda, w, work.data(), &lwork, &info);
    if (info != 0) {
        if (master()) lwrite(6, "ELONGATION: THE SYMMETRIC EIGENSOLVER FAILED, INFO=", info);
        abrt();
    }
    // LAPACK returns ascending eigenvalues, while the callers rely on the largest coming first.
    gjacord(a, w, n, lda);
}

namespace {

// One repair of a misassigned pair of regional orbitals.
void bdchk(double* eig, double* t, const double* dp, int n, int nact, int it) {
    // Looks for the least filled column among the first nact and the most filled one among the
    // rest. An index left at 0 means that side offered no candidate, and the pair is then left
    // alone.
    int jo = 0, jv = 0;
    double occmin = 100.0, virmax = 0.0;
    for (int k = 1; k <= nact; ++k)
        if (eig[k - 1] <= occmin) occmin = eig[k - 1], jo = k;
    for (int k = nact + 1; k <= n; ++k)
        if (eig[k - 1] >= virmax) virmax = eig[k - 1], jv = k;
    if (occmin - virmax > 0.001 || jo == 0 || jv == 0) {
        if (master()) fwrite(6, "('NO BAD FOUND FOR IT=',I4)", it);
        return;
    }
    double* to = t + size_t(jo - 1) * n;
    double* tv = t + size_t(jv - 1) * n;
    if (std::abs(occmin - virmax) > 1.0e-5) {
        if (master())
            fwrite(6, "(I4,2X,I4,F12.5,4X,I4,F12.5,'  EXCHANGE THESE TWO BAD T COLUMNS')", it, jo, occmin, jv, virmax);
        for (int r = 0; r < n; ++r) std::swap(to[r], tv[r]);
        // The eigenvalues must follow their columns, since the next call searches eig again to
        // find its pair.
        std::swap(eig[jo - 1], eig[jv - 1]);
        return;
    }
    // A degenerate pair: the two columns mixed so that one carries the space's density.
    double m[4] = {0, 0, 0, 0};
    std::vector<double> w1(size_t(n), 0.0), w2(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double a = 0, b = 0;
        for (int j = 0; j < n; ++j) a += dp[size_t(j) * n + i] * to[j], b += dp[size_t(j) * n + i] * tv[j];
        w1[i] = a, w2[i] = b;
    }
    // The 2 by 2 matrix of dp between the two columns, stored by columns; m[2] mirrors m[1] by
    // symmetry.
    for (int i = 0; i < n; ++i) m[0] += to[i] * w1[i], m[1] += tv[i] * w1[i], m[3] += tv[i] * w2[i];
    m[2] = m[1];
    double ev[2];
    sym_eigen_desc(2, m, 2, ev);
    for (int i = 0; i < n; ++i) {
        const double x = to[i], y = tv[i];
        to[i] = x * m[0] + y * m[1];
        tv[i] = x * m[2] + y * m[3];
    }
    // The larger eigenvalue comes first, so the better filled mixture lands in the active column
    // jo.
    eig[jo - 1] = ev[0];
    eig[jv - 1] = ev[1];
    if (master()) {
        lwrite(6, "T(AO,RAO) AND EIGS AFTER REMOVING DEGENERACY");
        writn4(n, n, t, n);
        writn4(n, 1, eig, 1);
    }
}

// The output c must not overlap a or b, hence the separate work matrices at the calls.
void sq_product(char ta, char tb, int n, const double* a, const double* b, double* c) {
    dgemm(ta, tb, n, n, n, a, n, b, n, c, n);
}

}  // namespace

// Overwrites nact columns of c in place and aborts if the density they give differs too much from
// the initial one. The first iend functions form A, the others B. A null s12 or sm12 skips the
// corresponding basis change.
void raolmo(double* c, int n, int namo, const RaoSpace& sp, const double* s12, const double* sm12, int iend) {
    const int N = n, nA = iend, nB = n - iend;
    const int nact = sp.nspace - sp.nf;
    const bool deep = ELGPMT.ipri == 3 && master();
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> d(size_t(l2), 0.0), dsq(size_t(N) * N), w(size_t(N) * N), dp(size_t(N) * N);
    if (sp.occ)
        dao(d.data(), c, sp.nspace, sp.nf, n, namo);
    else
        daovac(d.data(), c, n - sp.nspace, sp.nfo, n, namo);
    if (deep) {
        lwrite(6, " D-MAT AT THE BEGINNING OF RAOLMO");
        prtril(d.data(), n);
    }
    expnd(d.data(), dsq.data(), n, 0);
    if (s12) {
        sq_product('N', 'N', N, s12, dsq.data(), w.data());
        sq_product('N', 'N', N, w.data(), s12, dp.data());
    } else {
        dp = dsq;
    }
    std::vector<double> t(size_t(N) * N, 0.0), eig(size_t(N), 0.0);
    // Diagonalises one diagonal block of dp and stores its vectors in that block's rows of t,
    // leaving the other rows zero, so each column belongs to one region. target_of maps the k-th
    // largest eigenvalue to a 1-based column; the two maps together must hit every column once.
    auto place = [&](int first_row, int nblock, int target_of(int, const RaoSpace&, int, int), const char* label) {
        if (nblock <= 0) return;
        std::vector<double> blk(size_t(nblock) * nblock), ev(size_t(nblock), 0.0);
        for (int j = 0; j < nblock; ++j)
            for (int i = 0; i < nblock; ++i) blk[size_t(j) * nblock + i] = dp[size_t(first_row + j) * N + first_row + i];
        sym_eigen_desc(nblock, blk.data(), nblock, ev.data());
        if (deep) {
            lwrite(6, label);
            writn4(nblock, 1, ev.data(), 1);
            writn4(nblock, nblock, blk.data(), nblock);
        }
        for (int k = 1; k <= nblock; ++k) {
            const int col = target_of(k, sp, nact, N);
            for (int i = 0; i < nblock; ++i) t[size_t(col - 1) * N + first_row + i] = blk[size_t(k - 1) * nblock + i];
            eig[col - 1] = ev[k - 1];
        }
    };
    // With N = 10, nA = 5, na = 3, nao = 1, nb = 2 and nact = 5, A's vectors go to columns 1, 2,
    // 3, 6 and 10. B's then fill 4, 5, 7, 8 and 9.
    place(0, nA,
          [](int k, const RaoSpace& s, int na_ct, int nn) {
              if (k <= s.na) return k;
              if (k <= s.na + s.nao) return na_ct + k - s.na;
              return nn - (k - s.na - s.nao) + 1;
          },
          "EIGENVALUES/VECTORS OF DA-MATRIX");
    place(nA, nB,
          [](int k, const RaoSpace& s, int, int) { return k <= s.nb ? s.na + k : s.na + s.nao + k; },
          "EIGENVALUES/VECTORS OF DB-MATRIX");
    if (deep) {
        lwrite(6, "T-MAT");
        writn4(N, N, t.data(), N);
    }
    int nbad = 0;
    // Full occupation is 2 here, so an active column below 1.0 is less than half filled. The count
    // also sets how many repair passes run, each treating at most one pair.
    for (int k = 1; k <= nact; ++k)
        if (eig[k - 1] < 1.0) {
            ++nbad;
            if (master()) fwrite(6, "('      POSSIBLE BAD EIGS:',I4,2X,F12.5)", k, eig[k - 1]);
        }
    if (nbad > 0 && master()) {
        fwrite(6, "('TOTAL POSSIBLE BAD EIGS:',I4)", nbad);
        fwrite(6, "('   IT ','  JO     OCCMIN',6X,'JV      VIRMAX')");
    }
    for (int it = 1; it <= nbad; ++it) bdchk(eig.data(), t.data(), dp.data(), N, nact, it);

    // Density in the regional basis, brought to block-diagonal form.
    std::vector<double> dro(size_t(N) * N), v(size_t(N) * N), diagv(size_t(N), 0.0);
    sq_product('N', 'N', N, dp.data(), t.data(), w.data());
    sq_product('T', 'N', N, t.data(), w.data(), dro.data());
    if (deep) {
        lwrite(6, "RO-BASIS D-MAT");
        writn4(N, N, dro.data(), N);
    }
    int nrot = 0;
    bool ok = false;
    double off = 0;
    bdjac(dro.data(), N, N, nact, diagv.data(), v.data(), nrot, ok, off, 0);
    if (!ok) {
        if (master()) lwrite(6, "BLOCK DIAG NOT SUCCESSFUL");
        abrt();
    }
    if (deep) {
        lwrite(6, "DIAGONALIZED D-MAT BY RLMO?");
        writn4(N, N, dro.data(), N);
        lwrite(6, "EIGENVECTOR OF RLMO-D-MAT");
        writn4(N, N, v.data(), N);
    }
    // Back to the AO basis.
    std::vector<double> u(size_t(N) * N);
    if (sm12)
        sq_product('N', 'N', N, sm12, t.data(), u.data());
    else
        u = t;
    // Start of the columns to replace, matching the range dao or daovac sums: for the vacant case
    // N = 10, nspace = 4 and nfo = 1 give column 6.
    const int first = sp.occ ? 1 : (N - sp.nspace - sp.nfo) + 1;
    if (nact > 0) dgemm('N', 'N', N, nact, N, u.data(), N, v.data(), N, c + size_t(first - 1) * n, n);
    std::vector<double> da(size_t(l2), 0.0);
    if (sp.occ)
        dao(da.data(), c, sp.nspace, sp.nf, n, namo);
    else
        daovac(da.data(), c, n - sp.nspace, sp.nfo, n, namo);
    if (deep) {
        lwrite(6, " D-MAT CALC FROM AO-BASIS RLMOS");
        prtril(da.data(), n);
    }
    // Starting big at -1 lets the first element set the indices even when all differences are
    // zero.
    double sum = 0, big = -1;
    int bi = 1, bj = 1;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            const double x = std::abs(da[tri(i, j)] - d[tri(i, j)]);
            sum += x;
            if (x > big) big = x, bi = i, bj = j;
        }
    const double avg = sum / (double(n) * n);
    if (master()) {
        fwrite(6, "(1X,'MAX DIFFERENCE IN D-MATS: ',E12.5,' ,FOR I,J=',I4,1X,I4)", std::max(big, 0.0), bi, bj);
        fwrite(6, "(1X,'      AVERAGE DIFFERENCE: ',E12.5,/)", avg);
    }
    // The average decides, not the maximum printed above. It divides the sum over the lower
    // triangle by n * n, so for n = 2 three differences are divided by 4.
    if (avg > 0.0001) {
        if (master()) lwrite(6, "LOCALIZATION IS NOT UNITARY TRANSFORMATION");
        abrt();
    }
}

}  // namespace korvid
