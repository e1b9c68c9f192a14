// Matrix products, transforms, packed/square conversions and small vector routines.
#include "core/matrix.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Multiplies, transforms and repacks dense column-major matrices and packed triangles, with small
// vector helpers at the end. A packed triangle holds the lower triangle row by row, and nearly
// every conversion goes through packed(). The transforms tftri, tfsqu and tfsqb run whole on one
// process or, above kSplitOrder in a parallel run, in blocks of kBlock columns or rows shared out
// by BlockTurns. In the split form each process leaves zeros where it did no work, and a global
// sum completes the result on all of them. The routines that take a record number read their
// matrix from the dictionary file into a PoolFrame and then use the same products.
constexpr double kTransformCut = 1.0e-11;
constexpr double kPackCut = 1.0e-10;
constexpr int kBlock = 5;
constexpr int kSplitOrder = 150;
constexpr int kSumTag = 2423;

// Element (3,2) lies at 3*2/2 + 2 - 1 = 4. The order matters, as (2,3) would give another
// element's place, and packed(n, n) + 1 is the length of the triangle.
inline size_t packed(int i, int j) { return size_t(i) * (i - 1) / 2 + j - 1; }  // 1-based, i >= j
inline double cut(double x, double c) { return std::fabs(x) < c ? 0.0 : x; }
// A negative stride starts at the far end, as in BLAS: n = 4 with inc = -2 starts at 6 and visits
// 6, 4, 2, 0.
inline int64_t start(int n, int inc) { return inc < 0 ? int64_t(1 - n) * inc : 0; }


// The global sum is collective, so all processes must get the same answer here and therefore pass
// the same order. Order 150 still runs whole.
bool split_applies(int n) { return PAR.goparr() && n > kSplitOrder; }

// Whether the leading n x n block of t (leading dimension ld) is a signed permutation: column j
// holds one nonzero, sign[j] (+1 or -1), in row row[j], every row once. Products with it only move
// and negate elements, exactly (zeros aside, which the cut makes +0 either way), so the transforms
// move them instead: a semi-empirical run's orthonormal basis is such a matrix.
bool signed_permutation(const double* t, int n, int ld, std::vector<int>& row, std::vector<double>& sign) {
    row.assign(n, -1);
    sign.assign(n, 0.0);
    std::vector<char> taken(n, 0);
    for (int j = 0; j < n; ++j) {
        const double* c = t + size_t(j) * ld;
        for (int i = 0; i < n; ++i) {
            if (c[i] == 0) continue;
            // Three things rule the matrix out: a value other than 1 or -1, a second nonzero in
            // the column, or a row already used. A dense matrix usually fails within its first
            // column, so the test costs little.
            if ((c[i] != 1.0 && c[i] != -1.0) || row[j] >= 0 || taken[i]) return false;
            row[j] = i;
            sign[j] = c[i];
            taken[i] = 1;
        }
        if (row[j] < 0) return false;
    }
    return true;
}

// Work space of the transforms, kept between calls: fresh pages for every call cost more than the
// products themselves. A very large one is given back when its call ends.
thread_local std::vector<double> scratch_words;
// The limit counts doubles, not bytes: 32 * 2^20 words are 256 MiB.
constexpr size_t kKeptScratch = size_t(32) << 20;

// All objects on a thread share one buffer, so only one may be alive at a time: a second, larger
// one would move the storage under the first one's pointers. The words hold whatever the last user
// left.
class Scratch {
public:
    explicit Scratch(size_t words) {
        if (scratch_words.size() < words) {
            // Releasing the old block before growing avoids copying stale words and holding both
            // blocks at once.
            scratch_words.clear();
            scratch_words.shrink_to_fit();
            scratch_words.resize(words);
        }
    }
    ~Scratch() {
        if (scratch_words.size() > kKeptScratch) {
            scratch_words.clear();
            scratch_words.shrink_to_fit();
        }
    }
    double* data() { return scratch_words.data(); }
};

// The master_only flag limits only the message. The stop is called on every process that gets
// here.
void product_error(const char* title, const char* names, int a, int b, int c, int d, int e, int f, bool master_only) {
    if (!master_only || PAR.maswrk) {
        lwrite(6, title);
        fwrite(6, std::string("(1X,'") + names + "',6I10)", a, b, c, d, e, f);
    }
    abrt();
}

}  // namespace

void dgemm(char ta, char tb, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
           int ldc, double beta) {
    if (m <= 0 || n <= 0) return;
    const double one = 1.0;
    // An empty inner dimension makes the product zero, which leaves only the scaling by beta. Beta
    // 0 stores zeros instead of multiplying, so c need not be set beforehand.
    if (k <= 0) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) {
                double& x = c[i + size_t(j) * ldc];
                x = beta == 0.0 ? 0.0 : x * beta;
            }
        return;
    }
    dgemm_(&ta, &tb, &m, &n, &k, &one, a, &lda, b, &ldb, &beta, c, &ldc);
}

BlockTurns::BlockTurns() : dlb_(PAR.ibtyp == 1), me_(PAR.me), np_(std::max(PAR.nproc, 1)) {}

// Call this with k rising from 0. Under dynamic balance a process holds one counter value and
// draws the next only when k has passed it. Under the fixed turn, rank 1 of 4 takes blocks 3, 7,
// 11, since (1 + k) % 4 must be 0.
bool BlockTurns::mine(int k) {
    if (dlb_) {
        if (k > next_) pxj_dlbnext(next_);
        return next_ == k;
    }
    return (me_ + k) % np_ == 0;
}

// The shared counter must go back to its start before the next loop draws from it. The transforms
// call this after their global sum, when all processes have done their drawing.
void BlockTurns::finish() {
    if (dlb_) pxj_dlbreset();
}

// C (na x mb) = A (na x ma) * B (ma x mb).
void mrarbr(const double* a, int lda, int na, int ma, const double* b, int ldb, int mb, double* c, int ldc) {
    if (lda < na || ldb < ma || ldc < na)
        product_error("ERROR IN CALL TO -MRARBR-", "LDA,NA,MA,LDB,MB,LDC=", lda, na, ma, ldb, mb, ldc, true);
    dgemm('N', 'N', na, mb, ma, a, lda, b, ldb, c, ldc);
}

// C (ll x nn) = A (ll x mm) * transpose of B (nn x mm).
void mrartr(const double* a, int lda, int ll, int mm, const double* b, int ldb, int nn, double* c, int ldc) {
    if (lda < ll || ldb < nn || ldc < ll)
        product_error("ERROR IN CALL TO -MRARTR-", "LDA,LL,MM,LDB,NN,LDC=", lda, ll, mm, ldb, nn, ldc, true);
    dgemm('N', 'T', ll, nn, mm, a, lda, b, ldb, c, ldc);
}

// C (ma x mb) = transpose of A (na x ma) * B (na x mb). A wrong dimension is reported by every
// process here, not just the master.
void mrtrbr(const double* a, int lda, int na, int ma, const double* b, int ldb, int mb, double* c, int ldc) {
    if (lda < na || ldb < na || ldc < ma)
        product_error("ERROR CALLING -MRTRBR-", "LDA,NA,MA,LDB,MB,LDC=", lda, na, ma, ldb, mb, ldc, false);
    dgemm('T', 'N', ma, mb, na, a, lda, b, ldb, c, ldc);
}

// Computes the packed lower triangle of A^T B from element (first_row, first_col) to the end, with
// c[0] holding that first element. Only the lower half is formed, so the product has to be
// symmetric for the triangle to stand for all of it.
void mrtrbt(const double* a, int naa, int na, int ma, const double* b, int nb, double* c, int first_row,
            int first_col) {
    if (naa < na || nb < na) {
        fwrite(6, "('0NAA,NA,MA,NB',6I10)", naa, na, ma, nb);
        fwrite(6, "('0MATRIX A')");
        fwrite(6, "(1X,10F13.6)", std::span<const double>(a, size_t(naa) * std::max(ma, 0)));
        fwrite(6, "('0MATRIX B')");
        fwrite(6, "(1X,10F13.6)", std::span<const double>(b, size_t(nb) * std::max(ma, 0)));
        abrt();
    }
    if (first_row > ma) return;
    // For ma = 3 and a start at (2,2) this is 6 - 2 = 4 elements: (2,2), (3,1), (3,2) and (3,3).
    const size_t total = packed(ma, ma) + 1 - packed(first_row, first_col);
    std::fill(c, c + total, 0.0);
    double* out = c;
    for (int i = first_row; i <= ma; ++i) {
        // Only the first row can start inside the row, and the later ones begin at column 1.
        const int j0 = i == first_row ? first_col : 1;
        const int cnt = i - j0 + 1;
        const double* bi = b + size_t(i - 1) * nb;
        for (int k = 0; k < na; ++k) {
            const double bki = bi[k];
            if (bki == 0) continue;
            for (int j = 0; j < cnt; ++j) out[j] += bki * a[size_t(j0 - 1 + j) * naa + k];
        }
        out += cnt;
    }
}

// C = A B for a symmetric packed A of order n, whose elements lie inc words apart, and B (n x m).
void mtarbr(const double* a, int n, const double* b, int m, double* c, int ldc, int inc) {
    for (int i = 1; i <= n; ++i) {
        const double aii = a[packed(i, i) * inc];
        // The diagonal pass assigns c, so it must come before the loops that add to it.
        for (int j = 0; j < m; ++j) c[size_t(j) * ldc + i - 1] = aii * b[size_t(j) * n + i - 1];
    }
    for (int i = 2; i <= n; ++i) {
        for (int k = 1; k < i; ++k) {
            const double aik = a[packed(i, k) * inc];
            if (aik == 0) continue;
            // One stored element serves both (i,k) and (k,i). The vectors are rows of b and c,
            // hence the strides n and ldc.
            daxpy_(&m, &aik, b + k - 1, &n, c + i - 1, &ldc);
            daxpy_(&m, &aik, b + i - 1, &n, c + k - 1, &ldc);
        }
    }
}

// H = T^T F T, with F packed of order n, T (n x m) and H packed of order m. h must not overlap f,
// because the permutation shortcut writes h while it still reads f.
void tftri(double* h, const double* f, const double* t, double* /*wrk*/, int m, int n, int ldt) {
    if (m <= 0) return;
    const size_t nh = packed(m, m) + 1;
    const bool split = split_applies(n);
    if (std::vector<int> row; !split && m == n) {
        // H(i, j) = s(i) s(j) F(row(i), row(j)).
        std::vector<double> sign;
        if (signed_permutation(t, n, ldt, row, sign)) {
            for (int j = 1; j <= m; ++j)
                for (int i = 1; i <= j; ++i) {
                    // row counts from 0 and packed() from 1 with the larger index first, hence the
                    // + 1 and the max and min.
                    const int a = std::max(row[i - 1], row[j - 1]) + 1, b = std::min(row[i - 1], row[j - 1]) + 1;
                    h[packed(j, i)] = cut(sign[i - 1] * sign[j - 1] * f[packed(a, b)], kTransformCut);
                }
            return;
        }
    }
    const int cols = split ? kBlock : m;
    // F square (later reused for the M x M result), F T for the columns in hand.
    const size_t nsq = std::max(size_t(n) * n, size_t(m) * cols);
    Scratch work(nsq + size_t(n) * cols);
    double* fsq = work.data();
    double* w = fsq + nsq;
    cpytsq(f, fsq, n, 1);
    if (!split) {
        dgemm('N', 'N', n, m, n, fsq, n, t, ldt, w, n);
        // Once F T is in w the square F is no longer needed, so its space takes the result.
        double* hs = fsq;
        dgemm('T', 'N', m, m, n, t, ldt, w, n, hs, m);
        for (int j = 1; j <= m; ++j)
            for (int i = 1; i <= j; ++i) h[packed(j, i)] = cut(hs[size_t(j - 1) * m + i - 1], kTransformCut);
        return;
    }
    // The blocks of other processes must be zero here, or the global sum would add old contents of
    // h.
    std::fill(h, h + nh, 0.0);
    std::vector<double> x(size_t(m) * kBlock);
    BlockTurns turns;
    for (int jb = 1, k = 0; jb <= m; jb += kBlock, ++k) {
        if (!turns.mine(k)) continue;
        const int je = std::min(m, jb + kBlock - 1), nb = je - jb + 1;
        dgemm('N', 'N', n, nb, n, fsq, n, t + size_t(jb - 1) * ldt, ldt, w, n);
        // Rows past je lie below the diagonal of this block and are not needed, so x has je rows.
        // With m = 12 the blocks are columns 1-5, 6-10 and 11-12.
        dgemm('T', 'N', je, nb, n, t, ldt, w, n, x.data(), je);
        for (int j = jb; j <= je; ++j)
            for (int i = 1; i <= j; ++i) h[packed(j, i)] = cut(x[size_t(j - jb) * je + i - 1], kTransformCut);
    }
    pxj_gsumf(kSumTag, h, int64_t(nh));
    turns.finish();
}

// G = V^T F V for a full square F, which need not be symmetric. Unlike tftri it returns all m x m
// elements and cuts no small values.
void tfsqu(double* g, const double* f, const double* v, double* /*wrk*/, int n, int m) {
    if (m <= 0) return;
    if (!split_applies(n)) {
        Scratch x(size_t(n) * m);
        dgemm('N', 'N', n, m, n, f, n, v, n, x.data(), n);
        dgemm('T', 'N', m, m, n, v, n, x.data(), n, g, m);
        return;
    }
    std::vector<double> y(size_t(kBlock) * n);
    BlockTurns turns;
    for (int jb = 1, k = 0; jb <= m; jb += kBlock, ++k) {
        const int je = std::min(m, jb + kBlock - 1), nb = je - jb + 1;
        if (!turns.mine(k)) {
            // A block here is a set of rows of G, so the rows of a block that another process owns
            // are cleared for the sum.
            for (int j = jb; j <= je; ++j)
                for (int i = 0; i < m; ++i) g[size_t(i) * m + j - 1] = 0;
            continue;
        }
        dgemm('T', 'N', nb, n, n, v + size_t(jb - 1) * n, n, f, n, y.data(), nb);
        dgemm('N', 'N', nb, m, n, y.data(), nb, v, n, g + jb - 1, m);
    }
    pxj_gsumf(kSumTag, g, int64_t(m) * m);
    turns.finish();
}

// Replaces V by Q V in place. V comes in as m x m and leaves as n x m, and Q (n x m) shares its
// leading dimension ldv, which must cover both n and m.
void tfsqb(double* v, const double* q, double* /*wrk*/, int m, int n, int ldv) {
    if (m <= 0 || n <= 0) return;
    auto cut_columns = [&](int j0, int j1) {
        for (int j = j0; j <= j1; ++j)
            for (int i = 0; i < n; ++i) {
                double& x = v[size_t(j - 1) * ldv + i];
                x = cut(x, kTransformCut);
            }
    };
    if (std::vector<int> row; !split_applies(n) && m == n) {
        // V(row(k), j) = s(k) V(k, j).
        std::vector<double> sign;
        if (signed_permutation(q, n, ldv, row, sign)) {
            std::vector<double> col(n);
            for (int j = 0; j < m; ++j) {
                double* vj = v + size_t(j) * ldv;
                // Row k of V moves to row row[k] with its sign. The column is built aside because
                // a move could overwrite an element not yet read.
                for (int k = 0; k < n; ++k) col[row[k]] = sign[k] * vj[k];
                std::copy(col.begin(), col.end(), vj);
            }
            cut_columns(1, m);
            return;
        }
    }
    if (!split_applies(n)) {
        Scratch s(size_t(m) * m);
        // The product writes over its own input, so V is copied first.
        for (int j = 0; j < m; ++j) std::copy_n(v + size_t(j) * ldv, m, s.data() + size_t(j) * m);
        dgemm('N', 'N', n, m, m, q, ldv, s.data(), m, v, ldv);
        cut_columns(1, m);
        return;
    }
    std::vector<double> s(size_t(m) * kBlock);
    BlockTurns turns;
    for (int jb = 1, k = 0; jb <= m; jb += kBlock, ++k) {
        const int je = std::min(m, jb + kBlock - 1), nb = je - jb + 1;
        if (!turns.mine(k)) {
            for (int j = jb; j <= je; ++j) std::fill_n(v + size_t(j - 1) * ldv, n, 0.0);
            continue;
        }
        // Only the block's own columns are saved, since no other column of V is read or changed by
        // this product.
        for (int j = 0; j < nb; ++j) std::copy_n(v + size_t(jb - 1 + j) * ldv, m, s.data() + size_t(j) * m);
        dgemm('N', 'N', n, nb, m, q, ldv, s.data(), m, v + size_t(jb - 1) * ldv, ldv);
        cut_columns(jb, je);
    }
    // The sum covers all ldv words of each column. The rows below n are therefore cleared, or they
    // would come back added up over the processes.
    for (int j = 0; j < m; ++j) std::fill(v + size_t(j) * ldv + n, v + size_t(j) * ldv + ldv, 0.0);
    pxj_gsumf(kSumTag, v, int64_t(ldv) * m);
    turns.finish();
}

// H = (S C) F (S C)^T takes F from the m columns of C back to the basis of order n. trposq turns
// the full n x n square, so w1 needs n * n words even when m is smaller.
void tftrib(double* h, const double* f, const double* s, const double* c, double* w1, double* w2, int m, int n) {
    mtarbr(s, n, c, m, w1, n, 1);
    trposq(w1, n);
    tftri(h, f, w1, w2, n, m, n);
}

// Forms only the diagonal of V^T A V, one matrix-vector product per column, with wrk holding n
// words.
void tfdiag(const double* a, const double* v, double* e, double* wrk, int n, int /*ignored*/, int ldv, int m) {
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    for (int i = 0; i < m; ++i) {
        const double* vi = v + size_t(i) * ldv;
        // The lower triangle packed by rows has the same layout as the upper one packed by
        // columns, hence "U".
        dspmv_("U", &n, &one, a, vi, &inc, &zero, wrk, &inc);
        e[i] = ddot_(&n, vi, &inc, wrk, &inc);
    }
}

namespace {

// Pool words of a transform that reads its matrix from the dictionary file; given back on leaving.
class PoolFrame {
public:
    // The first free word must be noted before getfm moves the mark. Frames have to be released in
    // the reverse order of their creation, which nested scopes ensure.
    explicit PoolFrame(int64_t words) : words_(words), first_(valfm() + 1) { getfm(words_); }
    ~PoolFrame() { retfm(words_); }
    double* at(int64_t offset) const { return FMCOM.x(first_ + offset); }

private:
    int64_t words_, first_;
};

void read_record(double* v, int64_t len, int record) { daread(IOFILE.idaf, IOFILE.dir(), v, len, record, 0); }

// Packed lower triangle of an order-n square with leading dimension ld.
void pack_square(const double* a, int ld, int n, double* tri) {
    // Only the lower triangle of the square is read, so the upper one may hold anything.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) tri[packed(i, j)] = a[size_t(j - 1) * ld + i - 1];
}

// Both triangles of an order-n square with leading dimension ld from a packed triangle.
void unpack_square(const double* tri, int n, double* a, int ld) {
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) a[size_t(j - 1) * ld + i - 1] = a[size_t(i - 1) * ld + j - 1] = tri[packed(i, j)];
}

void print_gradient(const char* title, const double* g, int n) {
    if (OUTPUT.nprint != 1 || !PAR.maswrk) return;
    lwrite(6, title);
    fwrite(6, "(1X,6E14.7)", std::span<const double>(g, size_t(std::max(n, 0))));
}

}  // namespace

// hout = V^T hin V, with V (n x m) read from the record. hin has order n and goes with ld1, hout
// has order m and goes with ld2.
void tfhb(const double* hin, double* hout, int n, int m, int ld1, int ld2, int record) {
    if (ld1 < n || ld2 < m) abrt();
    const int64_t nn = int64_t(n) * (n + 1) / 2, mm = int64_t(m) * (m + 1) / 2;
    PoolFrame pool(int64_t(n) * m + nn + mm + n);
    double* v = pool.at(0);
    double* hp = pool.at(int64_t(n) * m);
    double* op = hp + nn;
    double* wrk = op + mm;
    read_record(v, int64_t(n) * m, record);
    pack_square(hin, ld1, n, hp);
    tftri(op, hp, v, wrk, m, n, n);
    unpack_square(op, m, hout, ld2);
}

// The counterpart of tfhb, from order m to order n: hout = W^T hin W with W (m x n). The leading
// dimensions keep their meaning, so here hin goes with ld2 and hout with ld1.
void tfhf(const double* hin, double* hout, int n, int m, int ld1, int ld2, int record) {
    if (ld1 < n || ld2 < m) abrt();
    const int64_t nn = int64_t(n) * (n + 1) / 2, mm = int64_t(m) * (m + 1) / 2;
    PoolFrame pool(int64_t(n) * m + nn + mm + m);
    double* w = pool.at(0);
    double* hp = pool.at(int64_t(n) * m);
    double* op = hp + mm;
    double* wrk = op + nn;
    read_record(w, int64_t(n) * m, record);
    pack_square(hin, ld2, m, hp);
    tftri(op, hp, w, wrk, n, m, m);
    unpack_square(op, n, hout, ld1);
}

namespace {
// g(1..n) = B^T g(1..m), B (m x n) the given record.
void gradient_back(double* g, int m, int n, int record) {
    PoolFrame pool(int64_t(n) * m + n);
    double* b = pool.at(0);
    double* out = pool.at(int64_t(n) * m);
    read_record(b, int64_t(n) * m, record);
    dgemm('T', 'N', n, 1, m, b, m, g, m, out, n);
    // The product cannot be formed on top of its own input, so it is built in the pool. g must
    // have room for the longer of the two vectors.
    std::copy_n(out, n, g);
}
}  // namespace

void trang(double* g, int n, int m) {
    gradient_back(g, m, n, 50);
    print_gradient("TRANG: TRANSFORMED GRADIENT", g, n);
}

void trangb(double* g, int m, int n) {
    // The arguments come as m, n here but as n, m in trang. The result, n long, is also written to
    // record 3.
    gradient_back(g, m, n, 49);
    dawrit(IOFILE.idaf, IOFILE.dir(), g, n, 3, 0);
    print_gradient("PURIFIED GRADIENT", g, n);
}

// d(1..m) = B d(1..n), with the same record as trang but not transposed. d needs room for the
// larger of n and m.
void tfds(double* d, int n, int m) {
    PoolFrame pool(int64_t(n) * m + m);
    double* b = pool.at(0);
    double* out = pool.at(int64_t(n) * m);
    read_record(b, int64_t(n) * m, 50);
    dgemm('N', 'N', m, 1, n, b, m, d, n, out, m);
    std::copy_n(out, m, d);
}

// Flag 0 gives a symmetric square. Any other value gives an antisymmetric one, with the stored
// value above the diagonal, its negative below and zeros on it.
void expnd(const double* tri, double* sq, int n, int flag) {
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j < i; ++j) {
            const double x = tri[packed(i, j)];
            sq[size_t(i - 1) * n + j - 1] = x;  // (j,i)
            sq[size_t(j - 1) * n + i - 1] = flag == 0 ? x : -x;
        }
        sq[size_t(i - 1) * n + i - 1] = flag == 0 ? tri[packed(i, i)] : 0.0;
    }
}

// The square is always filled symmetrically; inc is the distance between neighbouring triangle
// elements.
void cpytsq(const double* tri, double* sq, int n, int inc) {
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            const double x = tri[packed(i, j) * inc];
            sq[size_t(j - 1) * n + i - 1] = x;
            sq[size_t(i - 1) * n + j - 1] = x;
        }
}

// Takes the lower triangle as it stands and sets values below kPackCut to zero. symsqt averages
// both halves instead and cuts nothing.
void cpysqt(const double* sq, double* tri, int n, int inc) {
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) tri[packed(i, j) * inc] = cut(sq[size_t(j - 1) * n + i - 1], kPackCut);
}

void symsqt(int n, const double* a, int lda, double* b, int inc) {
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            b[packed(i, j) * inc] = 0.5 * (a[size_t(j - 1) * lda + i - 1] + a[size_t(i - 1) * lda + j - 1]);
}

void symtrze(double* a, int lda, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            double& x = a[size_t(j) * lda + i];
            double& y = a[size_t(i) * lda + j];
            x = y = 0.5 * (x + y);
        }
}

// avg is the mean of |a(i,j) + a(j,i)| over the lower triangle with its diagonal, so it is 0 for
// an antisymmetric input. It has to be taken before the loop overwrites a. For n = 2 with a(1,2) =
// 3, a(2,1) = -1 and a zero diagonal, avg is 2/3 and the elements become 2 and -2.
void asymtrze(double* a, int lda, int n, double& avg) {
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) sum += std::fabs(a[size_t(j) * lda + i] + a[size_t(i) * lda + j]);
    avg = n > 0 ? sum / (double(n) * (n + 1) / 2) : 0.0;
    for (int i = 0; i < n; ++i) {
        a[size_t(i) * lda + i] = 0;
        for (int j = 0; j < i; ++j) {
            double& x = a[size_t(j) * lda + i];
            double& y = a[size_t(i) * lda + j];
            const double d = 0.5 * (x - y);
            x = d;
            y = -d;
        }
    }
}

// b receives the m x n transpose of a (n x m) and must be separate storage. A nonzero flag also
// copies it back over a.
void trpose(double* a, double* b, int n, int m, int flag) {
    if (n <= 0 || m <= 0) return;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) b[size_t(i) * m + j] = a[size_t(j) * n + i];
    if (flag != 0) std::copy_n(b, size_t(n) * m, a);
}

void trposq(double* a, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) std::swap(a[size_t(j) * n + i], a[size_t(i) * n + j]);
}

void runitv(int n, int m, double* a) {
    for (int j = 0; j < m; ++j) {
        std::fill_n(a + size_t(j) * n, n, 0.0);
        // Columns past the n-th have no diagonal element and stay zero.
        if (j < n) a[size_t(j) * n + j] = 1.0;
    }
}

double tracep(const double* a, const double* b, int n) {
    double all = 0, diag = 0;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= i; ++j) all += a[packed(i, j)] * b[packed(i, j)];
        diag += a[packed(i, i)] * b[packed(i, i)];
    }
    // Each off-diagonal pair is stored once but counts twice in the trace of a product of
    // symmetric matrices, while the diagonal counts once.
    return 2 * all - diag;
}

double tracew(const double* a, int inc, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[(size_t(i) * n + i) * inc];
    return s;
}

void vclr(double* a, int inc, int n) {
    // The absolute stride reaches the same elements as a negative one started from the far end,
    // and order does not matter for clearing.
    const int64_t s = std::abs(inc);
    for (int k = 0; k < n; ++k) a[k * s] = 0;
}

void viclr(int32_t* ia, int inc, int n) {
    const int64_t s = std::abs(inc);
    for (int k = 0; k < n; ++k) ia[k * s] = 0;
}

void vadd(const double* a, int inca, const double* b, int incb, double* c, int incc, int n) {
    if (inca == 1 && incb == 1 && incc == 1) {
        for (int k = 0; k < n; ++k) c[k] = a[k] + b[k];
        return;
    }
    int64_t ia = start(n, inca), ib = start(n, incb), ic = start(n, incc);
    for (int k = 0; k < n; ++k, ia += inca, ib += incb, ic += incc) c[ic] = a[ia] + b[ib];
}

void vsub(const double* a, int inca, const double* b, int incb, double* c, int incc, int n) {
    if (inca == 1 && incb == 1 && incc == 1) {
        // The result is b - a, the second operand minus the first.
        for (int k = 0; k < n; ++k) c[k] = b[k] - a[k];
        return;
    }
    int64_t ia = start(n, inca), ib = start(n, incb), ic = start(n, incc);
    for (int k = 0; k < n; ++k, ia += inca, ib += incb, ic += incc) c[ic] = b[ib] - a[ia];
}

void dacopy(int n, double x, double* y, int inc) {
    const int64_t s = std::abs(inc);
    for (int k = 0; k < n; ++k) y[k * s] = x;
}

// The lengths come in the opposite order to the arrays: nc belongs to c and na to a.
void zerod(double* a, double* b, double* c, int nc, int nb, int na) {
    if (nc > 0) std::fill_n(c, nc, 0.0);
    if (nb > 0) std::fill_n(b, nb, 0.0);
    if (na > 0) std::fill_n(a, na, 0.0);
}

int32_t ixftch(const int32_t* ia, int i) { return ia[i - 1]; }
void ixstor(int32_t* ia, int i, int32_t value) { ia[i - 1] = value; }

// Returns the position, from 1, of the first pair that differs by more than tol, or 0 when none
// does.
int komvec(int n, double tol, const double* a, const double* b, int inc) {
    const int64_t s = std::abs(inc);
    for (int k = 0; k < n; ++k)
        if (std::fabs(a[k * s] - b[k * s]) > tol) return k + 1;
    return 0;
}

// Shell sort in ascending order. For n = 10 the gaps are 7, 3 and 1, and the last pass with gap 1
// is a plain insertion sort that completes the order.
void sortin(int32_t* ia, int n) {
    if (n < 2) return;
    int gap = 1;
    while (2 * (gap + 1) <= n) gap = 2 * (gap + 1) - 1;  // largest 2^k - 1 with 2^k <= n
    for (; gap >= 1; gap = (gap + 1) / 2 - 1) {
        for (int i = gap; i < n; ++i) {
            const int32_t x = ia[i];
            int j = i;
            while (j >= gap && ia[j - gap] > x) {
                ia[j] = ia[j - gap];
                j -= gap;
            }
            ia[j] = x;
        }
    }
}

// Counts the characters before the first blank, not up to the last nonblank: "AB CD" gives 2.
int lstrng(const char* str, int len) {
    for (int k = 0; k < len; ++k)
        if (str[k] == ' ') return k;
    return len;
}

bool chk2gb() { return false; }

}  // namespace korvid
