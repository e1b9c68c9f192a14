// The surface-charge system matrices of the SS(V)PE model, built from the Coulomb kernel S and the
// normal-derivative kernel K of the surface points: in core with a scratch matrix, in core in one
// matrix, or out of core as rows on SVPWRK1 and columns on SVPWRK2.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/blas.h"
#include "core/files.h"
#include "solvation/svp.h"

namespace korvid {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kSqrt4Pi = 3.5449077018110318;
constexpr double kInvFourPi2 = 0.025330295910584447;
constexpr int kRows = 26, kCols = 27;

// A view on the caller's arrays that owns nothing; c and nrm hold x, y, z triples. Builders pass
// null for what they do not need: without nrm, k and sigma must not be called, and without fgam,
// sdiag must not be called.
struct Surf {
    int32_t n;
    const double* c;
    const double* w;
    const double* nrm;
    const double* fgam;
    double dist(int i, int j) const {
        const double x = c[3 * i] - c[3 * j], y = c[3 * i + 1] - c[3 * j + 1], z = c[3 * i + 2] - c[3 * j + 2];
        return std::sqrt(x * x + y * y + z * z);
    }
    // K(j,i): normal at j.
    double k(int j, int i) const {
        // The vector runs from j to i, and the normal belongs to the first index, so K is not
        // symmetric. Equal indices would divide by zero; callers skip them and take the diagonal
        // from the sum rule.
        const double x = c[3 * i] - c[3 * j], y = c[3 * i + 1] - c[3 * j + 1], z = c[3 * i + 2] - c[3 * j + 2];
        const double r = std::sqrt(x * x + y * y + z * z);
        return (nrm[3 * j] * x + nrm[3 * j + 1] * y + nrm[3 * j + 2] * z) / (r * r * r);
    }
    // Self-interaction of a surface element, which replaces the infinite 1/r: fgam 1 and w 0.04
    // give 3.5449 / 0.2 = 17.72.
    double sdiag(int i) const { return fgam[i] * kSqrt4Pi / std::sqrt(w[i]); }
    // Sum over j /= i of w_j K(j,i).
    double sigma(int i) const {
        // The sum rule fixes the diagonal of K by making the full weighted sum equal to -2 pi, so
        // w_i K(i,i) = -(sigma(i) + 2 pi).
        double s = 0;
        for (int j = 0; j < n; ++j)
            if (j != i) s += w[j] * k(j, i);
        return s;
    }
};

// Zero at eps = 1, where the dielectric has no effect, and close to 1/(2 pi) for large eps: eps =
// 80 gives 79/81 * 0.159155 = 0.155225.
double gfac(double eps) { return (eps - 1) / (eps + 1) * kInvTwoPi; }

// A rewind before writing starts the file at its first record, and the one in end leaves it ready
// to be read from there.
void begin(int unit) { seqrew(unit); }
void end(int unit) { seqrew(unit); }

// The IOPPRD treatment of T0 = S - g SWK in core. For IOPPRD 3 a holds S - SWK on entry (g = 1
// in the product) and s(i,k) gives S, so that the eps -> 1 limit stays finite.
template <class SFun>
void treat_t(double* a, int32_t n, int32_t iopprd, double eps, SFun s) {
    // Storage is by columns, as the BLAS calls expect: row i, column k.
    auto at = [&](int i, int k) -> double& { return a[int64_t(k) * n + i]; };
    if (iopprd == 3) {
        // With P = SWK recovered as S minus the entry, the diagonal becomes S - g P. The
        // off-diagonal formula agrees with it, since c (1 - eps) = -g.
        const double g = gfac(eps), c = 1.0 / (kTwoPi * (eps + 1));
        for (int i = 0; i < n; ++i) at(i, i) = s(i, i) - g * (s(i, i) - at(i, i));
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < i; ++k) {
                // Both products are taken before either element is overwritten, because each new
                // element needs both old ones.
                const double sik = s(i, k), pik = sik - at(i, k), pki = sik - at(k, i);
                at(i, k) = sik + c * (pik - eps * pki);
                at(k, i) = sik + c * (pki - eps * pik);
            }
        return;
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < i; ++k) {
            // Option 0 replaces a pair by its mean, so 3 and 5 both become 4. Option 2 transposes,
            // and visiting each pair once matters there, as a second swap would undo the first.
            // Option 1 leaves the matrix as it is.
            if (iopprd == 0) {
                const double m = 0.5 * (at(i, k) + at(k, i));
                at(i, k) = at(k, i) = m;
            } else if (iopprd == 2) {
                std::swap(at(i, k), at(k, i));
            }
        }
}

// A = I - g W K (K with its sum-rule diagonal); optionally B = S.
void i_minus_gwk(const Surf& p, double g, double* a, double* b) {
    // The first sweep stores plain K and, when b is given, S. The scaling waits for a second
    // sweep. Column i can be finished in one go because its diagonal depends only on the elements
    // of that same column.
    const int32_t n = p.n;
    for (int i = 0; i < n; ++i) {
        double sig = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            if (b) b[int64_t(i) * n + j] = 1.0 / p.dist(j, i);
            const double kji = p.k(j, i);
            a[int64_t(i) * n + j] = kji;
            sig += p.w[j] * kji;
        }
        if (b) b[int64_t(i) * n + i] = p.sdiag(i);
        a[int64_t(i) * n + i] = -(sig + kTwoPi) / p.w[i];
    }
    for (int j = 0; j < n; ++j) {
        // Row r is scaled by its own weight, diagonal included, and the unit matrix is added
        // afterwards so that it is not scaled too.
        for (int r = 0; r < n; ++r) a[int64_t(j) * n + r] = -(g * p.w[r] * a[int64_t(j) * n + r]);
        a[int64_t(j) * n + j] += 1.0;
    }
}

}  // namespace

void svpsi(int32_t n, const double* cavc, const double* cavw, const double* fgam, double* a) {
    const Surf p{n, cavc, cavw, nullptr, fgam};
    for (int i = 0; i < n; ++i) {
        // S is symmetric, so one distance serves both triangles.
        for (int j = 0; j < i; ++j) a[int64_t(i) * n + j] = a[int64_t(j) * n + i] = 1.0 / p.dist(i, j);
        a[int64_t(i) * n + i] = p.sdiag(i);
    }
}

// Writes S one row per record, with b1 as the buffer of n values. Since S is symmetric, a record
// can equally be read as a column, and no second file is needed.
void svpso(int32_t n, const double* cavc, const double* cavw, const double* fgam, double* b1) {
    const Surf p{n, cavc, cavw, nullptr, fgam};
    begin(kRows);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) b1[j] = j == i ? p.sdiag(i) : 1.0 / p.dist(i, j);
        sqwrit(kRows, b1, n);
    }
    end(kRows);
}

// On return a holds the finished matrix and b still holds S. v is scratch space of nv values and
// must have room for at least n, because a smaller nv is treated as n.
void svptii(double eps, int32_t n, int32_t iopprd, const double* cavc, const double* cavw, const double* cavn,
            const double* fgam, double* a, double* b, double* v, int64_t nv) {
    const Surf p{n, cavc, cavw, cavn, fgam};
    // For option 3 the product is formed with g = 1, which lets treat_t get SWK back as S minus
    // the entry without dividing by a g that vanishes at eps = 1.
    i_minus_gwk(p, iopprd == 3 ? 1.0 : gfac(eps), a, b);
    const int nn = n, one = 1;
    const double alpha = 1.0, beta = 0.0;
    // S times the columns of I - g W K, by dgemm on panels of nb columns copied into v when it holds
    // at least eight columns.
    const int64_t nb = std::min<int64_t>({256, n, std::max<int64_t>(nv, n) / std::max<int64_t>(n, 1)});
    // With n = 1000 and nv = 100000 the panels have 100 columns and dgemm runs ten times. With nv
    // = n just one column fits, and the plain matrix-vector branch is used.
    if (nb >= 8) {
        for (int32_t k0 = 0; k0 < n; k0 += int32_t(nb)) {
            const int kb = int(std::min<int64_t>(nb, n - k0));
            // The product is written over the same columns of a, and BLAS does not allow input and
            // output to overlap, so the input is copied out first.
            for (int k = 0; k < kb; ++k)
                for (int r = 0; r < n; ++r) v[int64_t(k) * n + r] = a[int64_t(k0 + k) * n + r];
            // Since S is symmetric, the transposed form gives the same product.
            dgemm_("T", "N", &nn, &kb, &nn, &alpha, b, &nn, v, &nn, &beta, a + int64_t(k0) * n, &nn);
        }
    } else {
        for (int k = 0; k < n; ++k) {
            for (int r = 0; r < n; ++r) v[r] = a[int64_t(k) * n + r];
            dgemv_("T", &nn, &nn, &alpha, b, &nn, v, &one, &beta, a + int64_t(k) * n, &one);
        }
    }
    treat_t(a, n, iopprd, eps, [&](int i, int k) { return b[int64_t(k) * n + i]; });
}

// Saves the second matrix of svptii by computing the elements of S again whenever they are needed,
// which trades time for memory.
void svptio(double eps, int32_t n, int32_t iopprd, const double* cavc, const double* cavw, const double* cavn,
            const double* fgam, double* a, double* v, int64_t nv) {
    const Surf p{n, cavc, cavw, cavn, fgam};
    i_minus_gwk(p, iopprd == 3 ? 1.0 : gfac(eps), a, nullptr);
    auto s_el = [&](int i, int k) { return i == k ? p.sdiag(i) : 1.0 / p.dist(i, k); };
    // With room for two panels, S is formed panel by panel and applied by dgemm: n / nb passes
    // over the Coulomb elements instead of one per column.
    const int64_t nb = std::min<int64_t>({128, n, std::max<int64_t>(nv, n) / (2 * int64_t(n))});
    // v is split into two panels of n * nb values, hence the factor 2 in nb: n = 1000 and nv =
    // 200000 give nb = 100.
    if (nb >= 8) {
        double* cols = v;                    // n x nb: the columns of I - g W K in hand
        double* srow = v + int64_t(n) * nb;  // nb x n: rows of S
        const double one = 1.0, zero = 0.0;
        for (int32_t k0 = 0; k0 < n; k0 += int32_t(nb)) {
            const int kb = int(std::min<int64_t>(nb, n - k0));
            for (int k = 0; k < kb; ++k)
                for (int r = 0; r < n; ++r) cols[int64_t(k) * n + r] = a[int64_t(k0 + k) * n + r];
            // Only the columns saved in cols are overwritten, so the later panels of a still hold
            // I - g W K when their turn comes.
            for (int32_t r0 = 0; r0 < n; r0 += int32_t(nb)) {
                const int rb = int(std::min<int64_t>(nb, n - r0));
                // The block is packed with rb as its leading dimension, so a shorter last block
                // stays contiguous and matches the dgemm call.
                for (int l = 0; l < n; ++l)
                    for (int i = 0; i < rb; ++i) srow[int64_t(l) * rb + i] = s_el(r0 + i, l);
                const int nn = n;
                dgemm_("N", "N", &rb, &kb, &nn, &one, srow, &rb, cols, &nn, &zero, a + int64_t(k0) * n + r0, &nn);
            }
        }
    } else {
        // Each column needs all distances again, so this branch evaluates about n^3 of them.
        for (int k = 0; k < n; ++k) {
            for (int r = 0; r < n; ++r) v[r] = a[int64_t(k) * n + r];
            for (int r = 0; r < n; ++r) {
                double s = p.sdiag(r) * v[r];
                for (int l = 0; l < n; ++l)
                    if (l != r) s += v[l] / p.dist(r, l);
                a[int64_t(k) * n + r] = s;
            }
        }
    }
    treat_t(a, n, iopprd, eps, s_el);
}

// Forms each row and the matching column directly from the kernels with four buffers of n values,
// at a cost of order n^3 kernel evaluations. The treatment that treat_t applies afterwards is
// built into the coefficients here.
void svptoo(double eps, int32_t n, int32_t iopprd, const double* cavc, const double* cavw, const double* cavn,
            const double* fgam, double* b1, double* b2, double* y, double* z) {
    const Surf p{n, cavc, cavw, cavn, fgam};
    const double g = gfac(eps);
    // ca weights SWK(i,k) and cb weights SWK(k,i). Equal halves give the symmetric mean, swapping
    // the two gives the transpose, and the option 3 pair repeats the formula of treat_t.
    double ca = -g / 2, cb = -g / 2;
    if (iopprd == 1) ca = -g, cb = 0;
    if (iopprd == 2) ca = 0, cb = -g;
    if (iopprd == 3) ca = 1.0 / (kTwoPi * (eps + 1)), cb = -eps / (kTwoPi * (eps + 1));
    std::vector<double> sig(n);
    // Each row needs the diagonal of K for all k. Computing these sums once avoids another n^2
    // evaluations per row.
    for (int k = 0; k < n; ++k) sig[k] = p.sigma(k);
    begin(kRows);
    if (iopprd >= 1) begin(kCols);
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            // z becomes row i of S W and y column i of W K, so that both orders of the product can
            // be summed in the same loop over l.
            z[j] = p.w[j] / p.dist(i, j);
            y[j] = p.w[j] * p.k(j, i);
            s += y[j];
        }
        // This is the diagonal of S times w_i, with one square root of the weight cancelled.
        z[i] = p.fgam[i] * kSqrt4Pi * std::sqrt(p.w[i]);
        y[i] = -(s + kTwoPi);
        for (int k = 0; k < n; ++k) {
            double p1 = 0, p2 = 0;
            for (int l = 0; l < n; ++l) {
                if (l == k) continue;
                p1 += z[l] * p.k(l, k);
                p2 += y[l] / p.dist(k, l);
            }
            // The term left out of the sum, l = k, is added here with the sum-rule diagonal K(k,k)
            // = -(sig[k] + 2 pi) / w_k.
            const double swk_ik = p1 - (sig[k] + kTwoPi) * z[k] / p.w[k];
            const double swk_ki = p2 + p.sdiag(k) * y[k];
            const double sik = z[k] / p.w[k];
            b1[k] = sik + ca * swk_ik + cb * swk_ki;
            b2[k] = sik + ca * swk_ki + cb * swk_ik;
        }
        sqwrit(kRows, b1, n);
        // For option 0 the matrix is symmetric, b2 equals b1, and the column file is not written.
        if (iopprd >= 1) sqwrit(kCols, b2, n);
    }
    end(kRows);
    if (iopprd >= 1) end(kCols);
}

namespace {

// F, G or M: element (i,j) and (j,i) from K; kind 0 F, 1 G, 2 M.
double fgm_offdiag(int kind, double g, double kji_for_col) {
    // kind 2 has the fixed factor 1/(2 pi), which is the limit of g for infinite eps, so M is G in
    // that limit.
    return kind == 2 ? -kji_for_col * kInvTwoPi : -g * kji_for_col;
}

void fgm_in_core(int kind, double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn,
                 double* a) {
    const Surf p{n, cavc, cavw, cavn, nullptr};
    const double g = gfac(eps), c = kind == 2 ? kInvTwoPi : g;
    // F is W^-1 - g K, and G has K transposed. One pass over K(j,i) serves both; only the place
    // where the element is stored differs.
    for (int i = 0; i < n; ++i) {
        double sig = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const double kji = p.k(j, i);
            sig += p.w[j] * kji;
            const double e = fgm_offdiag(kind, g, kji);
            if (kind == 0)
                a[int64_t(i) * n + j] = e;  // F(j,i), column i
            else
                a[int64_t(j) * n + i] = e;  // G(i,j) or M(i,j), row i
        }
        // Both K and its transpose have the same diagonal, so one formula serves all three kinds.
        a[int64_t(i) * n + i] = 1.0 / p.w[i] + c * (sig + kTwoPi) / p.w[i];
    }
}

void fgm_out_of_core(int kind, double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn,
                     double* b1, double* b2) {
    const Surf p{n, cavc, cavw, cavn, nullptr};
    const double g = gfac(eps), c = kind == 2 ? kInvTwoPi : g;
    begin(kRows);
    begin(kCols);
    for (int i = 0; i < n; ++i) {
        double sig = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            // Row i and column i need K in both index orders, so each pair is evaluated twice over
            // the whole run. The sum for the diagonal uses K(j,i) whatever the kind.
            const double kji = p.k(j, i), kij = p.k(i, j);
            sig += p.w[j] * kji;
            if (kind == 0) {
                b1[j] = fgm_offdiag(kind, g, kij);  // F(i,j) = -g K(i,j)
                b2[j] = fgm_offdiag(kind, g, kji);  // F(j,i)
            } else {
                b1[j] = fgm_offdiag(kind, g, kji);  // G(i,j), M(i,j) from K(j,i)
                b2[j] = fgm_offdiag(kind, g, kij);  // (j,i) from K(i,j)
            }
        }
        b1[i] = b2[i] = 1.0 / p.w[i] + c * (sig + kTwoPi) / p.w[i];
        sqwrit(kRows, b1, n);
        sqwrit(kCols, b2, n);
    }
    end(kRows);
    end(kCols);
}

}  // namespace

void svpfi(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* a) {
    fgm_in_core(0, eps, n, cavc, cavw, cavn, a);
}
void svpgi(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* a) {
    fgm_in_core(1, eps, n, cavc, cavw, cavn, a);
}
void svpmi(int32_t n, const double* cavc, const double* cavw, const double* cavn, double* a) {
    // The 1.0 is a dummy eps: kind 2 does not use the g computed from it.
    fgm_in_core(2, 1.0, n, cavc, cavw, cavn, a);
}
void svpfo(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* b1, double* b2) {
    fgm_out_of_core(0, eps, n, cavc, cavw, cavn, b1, b2);
}
void svpgo(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* b1, double* b2) {
    fgm_out_of_core(1, eps, n, cavc, cavw, cavn, b1, b2);
}
void svpmo(int32_t n, const double* cavc, const double* cavw, const double* cavn, double* b1, double* b2) {
    fgm_out_of_core(2, 1.0, n, cavc, cavw, cavn, b1, b2);
}

// Builds W^-1 - ac K^T + bc K^T W K^T in a. b is left holding W K^T, and v is scratch space for n
// values.
void svpdii(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* a, double* b,
            double* v) {
    const Surf p{n, cavc, cavw, cavn, nullptr};
    // At eps = 1 the quadratic factor bc vanishes and ac is 1/(2 pi); at eps = 80, ac is 160/81 *
    // 0.159155 = 0.31438.
    const double ac = 2 * eps / (eps + 1) * kInvTwoPi, bc = (eps - 1) / (eps + 1) * kInvFourPi2;
    for (int i = 0; i < n; ++i) {
        double sig = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const double kji = p.k(j, i);
            a[int64_t(j) * n + i] = kji;
            b[int64_t(j) * n + i] = p.w[i] * kji;
            sig += p.w[j] * kji;
        }
        // b gets the diagonal already multiplied by the weight, and a takes the same value with
        // the weight divided out.
        b[int64_t(i) * n + i] = -(sig + kTwoPi);
        a[int64_t(i) * n + i] = b[int64_t(i) * n + i] / p.w[i];
    }
    const int nn = n, one = 1;
    const double alpha = bc, beta = -ac;
    // Row m depends only on its own old values and on b, which does not change, so the rows can be
    // replaced one after another. The copy in v is needed because dgemv writes over the row it
    // starts from.
    for (int m = 0; m < n; ++m) {
        for (int t = 0; t < n; ++t) v[t] = a[int64_t(t) * n + m];
        // Row m of A: b (B^T v) - a A(m, :).
        dgemv_("T", &nn, &nn, &alpha, b, &nn, v, &one, &beta, a + m, &nn);
        // Added after the product, since beta would otherwise multiply the inverse weight by -ac.
        a[int64_t(m) * n + m] += 1.0 / p.w[m];
    }
}

// Gives the same matrix as svpdii without the second n by n array: K is evaluated again inside the
// loops, and column i of the result is finished in one pass.
void svpdio(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* a, double* y,
            double* z) {
    const Surf p{n, cavc, cavw, cavn, nullptr};
    const double ac = 2 * eps / (eps + 1) * kInvTwoPi, bc = (eps - 1) / (eps + 1) * kInvFourPi2;
    std::vector<double> sig(n);
    for (int k = 0; k < n; ++k) sig[k] = p.sigma(k);
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            y[j] = p.w[j] * p.k(j, i);
            z[j] = p.k(i, j);
            s += y[j];
        }
        // y serves here just to build the diagonal. z is row i of K, and its diagonal element is
        // y[i] with the weight removed.
        y[i] = -(s + kTwoPi);
        z[i] = y[i] / p.w[i];
        for (int k = 0; k < n; ++k) {
            double pp = 0;
            for (int l = 0; l < n; ++l)
                if (l != k) pp += z[l] * p.w[l] * p.k(l, k);
            // The bracket adds the omitted term l = k: z[k] times w_k K(k,k), where the weight
            // cancels against the one in the sum-rule diagonal.
            a[int64_t(i) * n + k] = bc * (pp - (sig[k] + kTwoPi) * z[k]) - ac * z[k];
        }
        a[int64_t(i) * n + i] += 1.0 / p.w[i];
    }
}

// Writes the matrix of svpdii with b1 as row i and b2 as column i. Both products are needed
// because the matrix is not symmetric in general.
void svpdoo(double eps, int32_t n, const double* cavc, const double* cavw, const double* cavn, double* b1, double* b2,
            double* y, double* z) {
    const Surf p{n, cavc, cavw, cavn, nullptr};
    const double ac = 2 * eps / (eps + 1) * kInvTwoPi, bc = (eps - 1) / (eps + 1) * kInvFourPi2;
    std::vector<double> sig(n);
    for (int k = 0; k < n; ++k) sig[k] = p.sigma(k);
    begin(kRows);
    begin(kCols);
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            y[j] = p.w[j] * p.k(j, i);
            z[j] = p.k(i, j);
            s += y[j];
        }
        y[i] = -(s + kTwoPi);
        z[i] = y[i] / p.w[i];
        for (int k = 0; k < n; ++k) {
            double pp = 0, r = 0;
            for (int l = 0; l < n; ++l) {
                if (l == k) continue;
                pp += z[l] * p.w[l] * p.k(l, k);
                r += y[l] * p.k(k, l);
            }
            // q is w_k K(k,k). The column sum uses it directly, since z carries no weight, while
            // the row sum divides by w_k because y already contains one.
            const double q = -(sig[k] + kTwoPi);
            b1[k] = bc * (r + y[k] * q / p.w[k]) - ac * y[k] / p.w[k];
            b2[k] = bc * (pp + q * z[k]) - ac * z[k];
        }
        // The inverse weights must go in before the two buffers are written, as the loop reuses
        // them for the next row.
        b1[i] += 1.0 / p.w[i];
        b2[i] += 1.0 / p.w[i];
        sqwrit(kRows, b1, n);
        sqwrit(kCols, b2, n);
    }
    end(kRows);
    end(kCols);
}

}  // namespace korvid
