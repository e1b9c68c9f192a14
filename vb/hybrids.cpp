/*
 * Builds atom-centred starting orbitals from the occupied host orbitals by a chain of dense matrix
 * steps. guess2 is the entry point: it forms the density in an orthogonal basis with power, cuts
 * it into atom blocks and passes these, and later the products for atom pairs, to eigen_desc,
 * whose descending order lets it keep orbitals by taking leading columns. Square matrices are
 * zero-based and column-major, while the packed overlap and the per-atom arrays are 1-based, so
 * indices shift where the two meet. Listing records the stages in a file that guess2 opens first
 * and closes before it returns.
 */
#include "vb/hybrids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/format.h"
#include "vb/kernels.h"
#include "vb/package.h"

namespace korvid {

namespace {

using Mat = std::vector<double>;  // column-major

// Eigenpairs of the symmetric m x m matrix a, eigenvalues descending.
void eigen_desc(int m, const Mat& a, Mat& v, std::vector<double>& e) {
    // diag gets writable storage, so it works on a copy and the caller's matrix survives. Values
    // and columns are then reversed together: for m = 3, column 2 of v becomes column 0. An atom
    // without functions gives m = 0 and empty results.
    Mat w = a;
    v.assign(size_t(m) * m, 0.0);
    e.assign(m, 0.0);
    if (m == 0) return;
    diag(w.data(), v.data(), e.data(), m, m);
    std::reverse(e.begin(), e.end());
    Mat r(size_t(m) * m);
    for (int k = 0; k < m; ++k) std::copy(&v[size_t(m - 1 - k) * m], &v[size_t(m - k) * m], &r[size_t(k) * m]);
    v = r;
}

// A^(-x) of a symmetric positive matrix.
Mat power(int m, const Mat& a, double x) {
    // Forms V e^(-x) V^T, so x = 0.5 gives the inverse square root and x = -0.5 the square root.
    // With x = 0.5 a zero eigenvalue makes the factor infinite, so the columns behind an overlap
    // matrix must be linearly independent.
    Mat v;
    std::vector<double> e;
    eigen_desc(m, a, v, e);
    Mat out(size_t(m) * m, 0.0);
    for (int k = 0; k < m; ++k) {
        const double f = std::pow(e[k], -x);
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) out[i + size_t(j) * m] += v[i + size_t(k) * m] * f * v[j + size_t(k) * m];
    }
    return out;
}

// C = A^T B (A: r x p, B: r x q).
Mat atb(int r, int p, int q, const double* a, int lda, const double* b, int ldb) {
    Mat c(size_t(p) * q, 0.0);
    for (int j = 0; j < q; ++j)
        for (int i = 0; i < p; ++i) {
            double s = 0;
            for (int k = 0; k < r; ++k) s += a[k + size_t(i) * lda] * b[k + size_t(j) * ldb];
            c[i + size_t(j) * p] = s;
        }
    return c;
}

// C = A B (A: r x p, B: p x q).
Mat ab(int r, int p, int q, const Mat& a, const Mat& b) {
    Mat c(size_t(r) * q, 0.0);
    for (int j = 0; j < q; ++j)
        for (int k = 0; k < p; ++k) {
            const double bk = b[k + size_t(j) * p];
            // Atom-local matrices are mostly zero outside their own rows, so skipping zero factors
            // saves whole inner loops.
            if (bk == 0) continue;
            for (int i = 0; i < r; ++i) c[i + size_t(j) * r] += a[i + size_t(k) * r] * bk;
        }
    return c;
}

struct Listing {
    // Not owned: guess2 opens and closes it. With a null pointer both methods write nothing.
    std::FILE* f = nullptr;
    void line(const std::string& s) {
        if (f) std::fprintf(f, "%s\n", s.c_str());
    }
    // Rows of a matrix, ten columns a line, "(10F7.3)".
    void matrix(int rows, int cols, const Mat& a, int lda) {
        if (!f) return;
        for (int j0 = 0; j0 < cols; j0 += 10) {
            std::fprintf(f, "\n   ");
            for (int j = j0; j < std::min(cols, j0 + 10); ++j) std::fprintf(f, "    %3d", j + 1);
            std::fprintf(f, "\n\n");
            for (int i = 0; i < rows; ++i) {
                std::fprintf(f, " %2d  ", i + 1);
                for (int j = j0; j < std::min(cols, j0 + 10); ++j) std::fprintf(f, "%7.3f", a[i + size_t(j) * lda]);
                std::fprintf(f, "\n");
            }
        }
    }
};

}  // namespace

// Basis functions must be grouped by atom in atom order, because an atom's rows are found by
// adding up nbfat. nhybrids may be null; otherwise it receives K, the number of leading columns
// that hold hybrids.
std::vector<double> guess2(int nat, const std::vector<int32_t>& nbfat, int n, const std::vector<double>& mo,
                           const std::vector<double>& s, int nelec, const std::string& listing, int* nhybrids) {
    Listing out;
    out.f = std::fopen(listing.c_str(), "w");
    if (out.f == nullptr) {
        lwrite(6, "THE HYBRID LISTING CANNOT BE OPENED:", listing);
        abort0("GUESS201");
    }
    // The packed overlap, then the full square.
    {
        const size_t t = size_t(n) * (n + 1) / 2;
        for (size_t k = 0; k < t; k += 5) {
            for (size_t q = k; q < std::min(t, k + 5); ++q) std::fprintf(out.f, "%12.5f", s[q + 1]);
            std::fprintf(out.f, "\n");
        }
    }
    Mat sf(size_t(n) * n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) sf[(i - 1) + size_t(j - 1) * n] = s[ij00(i, j)];
    Mat p(size_t(n) * n, 0.0);
    // Each doubly occupied orbital enters once here; the factor 2 follows when d is formed. The
    // division drops an odd electron.
    for (int o = 0; o < nelec / 2; ++o)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) p[i + size_t(j) * n] += mo[i + size_t(o) * n] * mo[j + size_t(o) * n];
    out.line("U matrix is");
    out.matrix(n, n, mo, n);
    const Mat x = power(n, sf, 0.5), r = power(n, sf, -0.5);
    out.line("S matrix is");
    out.matrix(n, n, r, n);
    out.line("R matrix is");
    out.matrix(n, n, p, n);
    // S^(1/2) P S^(1/2) is the density over the orthogonalised basis. With orthonormal occupied
    // orbitals its trace, after the doubling, is the electron count: 5 orbitals give 10, which the
    // listing shows as a check.
    Mat d = ab(n, n, n, ab(n, n, n, r, p), r);
    for (double& v : d) v *= 2.0;
    out.line("P matrix is");
    out.matrix(n, n, d, n);
    double trace = 0;
    for (int i = 0; i < n; ++i) trace += d[i + size_t(i) * n];
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "Trace of whole dm =%12.8f", trace);
        out.line(buf);
    }
    // Atom blocks.
    out.line("Call LOCALIZE to get local nat orbs");
    std::vector<int> first(nat + 2, 0), core(nat + 1, 0), kept(nat + 1, 0), g(nat + 2, 0);
    // Zero-based row offsets: nbfat of 5, 1, 1 gives 0, 5, 6 and the end mark 7, which needs the
    // extra element.
    for (int a = 1; a <= nat; ++a) first[a + 1] = first[a] + nbfat[a];
    std::vector<Mat> ua(nat + 1);
    int K = 0;
    for (int a = 1; a <= nat; ++a) {
        const int m = nbfat[a], f = first[a];
        Mat blk(size_t(m) * m);
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) blk[i + size_t(j) * m] = d[(f + i) + size_t(f + j) * n];
        Mat v;
        std::vector<double> e;
        eigen_desc(m, blk, v, e);
        int c = 0, val = 0;
        // Occupations of 2.0, 1.95, 1.1, 0.9 and 0.02 give c = 2 and val = 2, and the last orbital
        // is dropped. As they descend, core and lone pairs fill the first columns and valence
        // orbitals follow, an order the target column below depends on.
        for (int k = 0; k < m; ++k) {
            if (e[k] >= 1.8)
                ++c;
            else if (e[k] >= 0.3)
                ++val;
        }
        core[a] = c;
        kept[a] = c + val;
        g[a] = K;
        K += kept[a];
        ua[a].assign(v.begin(), v.begin() + size_t(m) * kept[a]);
        char buf[96];
        std::snprintf(buf, sizeof buf, "On atom %2d there are%2d core and lp orbitals", a, c);
        out.line(buf);
        std::snprintf(buf, sizeof buf, "and%2d valence orbitals", val);
        out.line(buf);
        out.line("Orbitals (same order) are in cols of matrix below");
        out.matrix(m, kept[a], ua[a], m);
    }
    // The atom-local matrix U (n x K) and the density over it.
    Mat u(size_t(n) * std::max(K, 1), 0.0);
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < kept[a]; ++k)
            for (int i = 0; i < nbfat[a]; ++i) u[(first[a] + i) + size_t(g[a] + k) * n] = ua[a][i + size_t(k) * nbfat[a]];
    const Mat nd = atb(n, K, K, u.data(), n, ab(n, n, K, d, u).data(), n);
    out.line("Complete pnew is -");
    out.matrix(K, K, nd, K);
    // Directed hybrids.
    out.line("Call SINGVAL to get conventional (directed) hybrids");
    Mat h(size_t(n) * n, 0.0);
    for (int A = 1; A <= nat; ++A) {
        const int kA = kept[A], mA = nbfat[A];
        if (kA == 0) continue;
        // Hybrids are written into this copy but always computed from ua[A], so the result for one
        // neighbour does not depend on columns already replaced for another.
        Mat xa = ua[A];
        int j = 0;
        for (int B = 1; B <= nat; ++B) {
            if (B == A || kept[B] == 0) continue;
            const int kB = kept[B];
            Mat mblk(size_t(kA) * kB);
            double sq = 0;
            for (int q = 0; q < kB; ++q)
                for (int p2 = 0; p2 < kA; ++p2) {
                    const double v = nd[(g[A] + p2) + size_t(g[B] + q) * K];
                    mblk[p2 + size_t(q) * kA] = v;
                    sq += v * v;
                }
            // A weakly coupled pair is skipped before j is raised, so it takes up no hybrid
            // column.
            if (sq < 0.1) continue;
            {
                char buf[64];
                std::snprintf(buf, sizeof buf, "OFF-DIAG BLOCK OF P FOR NA1,NA2=%4d%4d", A, B);
                out.line(buf);
                out.matrix(kA, kB, mblk, kA);
            }
            ++j;
            // M M^T and M^T M share their nonzero eigenvalues, the squared singular values of the
            // block. The limit of 0.5 below thus means a singular value of about 0.707, and since
            // the values descend, pos1 and pos2 can only be 0 or -1.
            Mat mmt(size_t(kA) * kA, 0.0), mtm(size_t(kB) * kB, 0.0);
            for (int p2 = 0; p2 < kA; ++p2)
                for (int q = 0; q < kA; ++q)
                    for (int t = 0; t < kB; ++t) mmt[p2 + size_t(q) * kA] += mblk[p2 + size_t(t) * kA] * mblk[q + size_t(t) * kA];
            for (int p2 = 0; p2 < kB; ++p2)
                for (int q = 0; q < kB; ++q)
                    for (int t = 0; t < kA; ++t) mtm[p2 + size_t(q) * kB] += mblk[t + size_t(p2) * kA] * mblk[t + size_t(q) * kA];
            Mat v1, v2;
            std::vector<double> e1, e2;
            eigen_desc(kA, mmt, v1, e1);
            eigen_desc(kB, mtm, v2, e2);
            int pos1 = -1, pos2 = -1;
            for (int k = 0; k < kA && pos1 < 0; ++k)
                if (e1[k] >= 0.5) pos1 = k;
            for (int k = 0; k < kB && pos2 < 0; ++k)
                if (e2[k] >= 0.5) pos2 = k;
            // Hybrids go behind the core columns: with core 2, the first counted neighbour gets
            // zero-based column 2. A neighbour rejected just below has already raised j, so its
            // column keeps the original orbital.
            const int target = core[A] + j - 1;
            // A neighbour without a bond singular value, or one past the atom's orbitals, leaves
            // the columns as they are.
            if (pos1 < 0 || pos2 < 0 || std::fabs(e1[pos1] - e2[pos2]) > 1.0e-5 || target >= kA) continue;
            {
                char buf[96];
                std::snprintf(buf, sizeof buf, "nn1,NU =%4d%4d", kA, pos1 + 1);
                out.line(buf);
                std::snprintf(buf, sizeof buf, "nbon for this neighbour (na2) =%4d", j);
                out.line(buf);
                std::snprintf(buf, sizeof buf, "%3d-column of V1 becomes%3d-col of X", pos1 + 1, target + 1);
                out.line(buf);
            }
            for (int i = 0; i < mA; ++i) {
                double sum = 0;
                for (int k = 0; k < kA; ++k) sum += ua[A][i + size_t(k) * mA] * v1[k + size_t(pos1) * kA];
                xa[i + size_t(target) * mA] = sum;
            }
        }
        out.line("Modified U is");
        out.matrix(mA, kA, xa, mA);
        out.line("End of NA2 loop");
        // Symmetric orthonormalisation of the atom's columns.
        const Mat o = power(kA, atb(mA, kA, kA, xa.data(), mA, xa.data(), mA), 0.5);
        xa = ab(mA, kA, kA, xa, o);
        out.line("After ORTON, U is");
        out.matrix(mA, kA, xa, mA);
        for (int k = 0; k < kA; ++k)
            for (int i = 0; i < mA; ++i) h[(first[A] + i) + size_t(g[A] + k) * n] = xa[i + size_t(k) * mA];
    }
    out.line("End of NA1 loop - all atoms done");
    out.line("MATRIX BIGU, FOR GLOBAL BASIS TO HYBRIDS, IS:");
    out.matrix(n, K, h, n);
    // Back to the basis functions: C = S^(-1/2) H, then H := C (C^T S C)^(1/2).
    Mat c = ab(n, n, n, x, h);
    Mat hk(c.begin(), c.begin() + size_t(n) * K);
    const Mat sh = atb(n, K, K, hk.data(), n, ab(n, n, K, sf, hk).data(), n);
    out.line("S for cols of bigu is -");
    out.matrix(K, K, sh, K);
    // The columns of h are orthonormal and c is S^(-1/2) h, so sh is the unit matrix up to
    // rounding. Its square root, which power gives for x = -0.5, then leaves hk practically
    // unchanged.
    const Mat shh = power(K, sh, -0.5);
    const Mat res = ab(n, K, K, hk, shh);
    out.line("Referred to raw AOs, BIGU becomes -");
    out.matrix(n, K, res, n);
    std::fclose(out.f);
    Mat result(size_t(n) * n, 0.0);
    std::copy(res.begin(), res.end(), result.begin());
    if (nhybrids) *nhybrids = K;
    return result;
}

}  // namespace korvid
