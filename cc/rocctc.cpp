// Index-string contractions: the matrix product of two operands after bringing each (and the
// result) into an order the product can take, choosing the orders that copy the fewest words.
#include "cc/rocctc.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

// Evaluates contractions, reordered additions and dot products on dense arrays whose indices are
// named by letters. An index string becomes a Shape of extents and strides, and permute is the one
// routine that reorders data; ctr, padd and dotp build on both. ctr sorts the letters into summed
// and free ones, picks an order for each group, copies whatever does not fit into Arena blocks and
// hands one product to dgemm_. Arena blocks have to go back in the reverse order of taking. Bad
// index strings and exhausted work space end in this function, which logs the message and does not
// return.
[[noreturn]] void internal(const std::string& what) {
    lwrite(IOFILE.iw, "OPEN-SHELL CC INTERNAL ERROR: " + what);
    abrt();
}

constexpr int kMaxDim = 6;

// Extents and strides of one index string. With extents 5, 5 and 3 the strides are 1, 5 and 25 and
// the size is 75; an empty string gives n = 0 and size 1, a scalar.
struct Shape {
    int n = 0;
    char idx[kMaxDim]{};
    int64_t ext[kMaxDim]{};
    int64_t stride[kMaxDim]{};
    int64_t size = 1;
};

Shape shape(const Letters& l, const char* idx) {
    Shape s;
    s.n = int(std::strlen(idx));
    if (s.n > kMaxDim) internal(std::string("TOO MANY INDICES IN ") + idx);
    int64_t st = 1;
    for (int k = 0; k < s.n; ++k) {
        s.idx[k] = idx[k];
        s.ext[k] = l.ext[size_t(uint8_t(idx[k]))];
        s.stride[k] = st;
        st *= s.ext[k];
    }
    s.size = st;
    return s;
}

int find(const Shape& s, char c) {
    for (int k = 0; k < s.n; ++k)
        if (s.idx[k] == c) return k;
    return -1;
}

// dst[didx] = beta dst + alpha src[sidx], both dense in their own orders.
void permute(const Shape& src, const double* a, const Shape& dst, double* c, double alpha, double beta) {
    // Both shapes must be orders of the same letters, because the position found below is used as
    // a subscript without a test; padd checks this before it calls.
    const int n = dst.n;
    // A zero extent has to leave here, since the outer count further down divides by extents.
    if (dst.size == 0) return;
    int64_t ext[kMaxDim], ss[kMaxDim];  // per destination position: extent and source stride
    for (int k = 0; k < n; ++k) {
        const int q = find(src, dst.idx[k]);
        ext[k] = dst.ext[k];
        // For a source "ai" with extents 5 and 3 and a destination "ia", ext becomes {3, 5} and ss
        // {5, 1}.
        ss[k] = src.stride[q];
    }
    // The destination position of the source's fastest index: when it is not the first, the two
    // are walked in tiles so that both sides stay in cache.
    int q0 = 0;
    // An index of extent 1 has the same stride as the one after it, so the extent test leaves at
    // most one match: the index that really walks consecutive source words.
    for (int k = 0; k < n; ++k)
        if (ss[k] == 1 && ext[k] > 1) q0 = k;
    const int64_t inner = n > 0 ? ext[0] : 1;
    const int64_t s0 = n > 0 ? ss[0] : 0;
    // One run along the destination's first index. The beta == 0 branches never read y, so a block
    // fresh from the arena, or one holding NaN, is a valid target.
    auto row = [&](const double* x, double* y, int64_t len, int64_t stride) {
        if (beta == 0.0) {
            if (alpha == 1.0) {
                if (stride == 1) {
                    std::memcpy(y, x, size_t(len) * sizeof(double));
                } else {
                    for (int64_t t = 0; t < len; ++t) y[t] = x[t * stride];
                }
            } else {
                for (int64_t t = 0; t < len; ++t) y[t] = alpha * x[t * stride];
            }
        } else if (beta == 1.0) {
            for (int64_t t = 0; t < len; ++t) y[t] += alpha * x[t * stride];
        } else {
            for (int64_t t = 0; t < len; ++t) y[t] = beta * y[t] + alpha * x[t * stride];
        }
    };
    // A scalar or a vector is a single run; for n = 0 inner is 1, so one element is handled.
    if (n <= 1) {
        row(a, c, inner, n == 1 ? s0 : 1);
        return;
    }
    // Outer positions other than 0 (and q0 when tiling).
    const bool tile = q0 != 0 && s0 != 1;
    // Tiles are 32 by 32 elements; the std::min calls below shorten the last one in each
    // direction.
    constexpr int64_t T = 32;
    int64_t idx[kMaxDim] = {};
    // With destination extents 40, 10, 50 and q0 = 2, 20000 / 40 / 50 leaves 10 outer passes; the
    // tile loops cover the other two indices.
    const int64_t total_outer = dst.size / inner / (tile ? ext[q0] : 1);
    for (int64_t o = 0; o < total_outer; ++o) {
        // idx[1..n-1] except q0 (when tiling) from o.
        int64_t r = o;
        // Decodes o as a mixed-radix number, lowest position first: o = 7 over extents 3 and 4
        // gives 7 % 3 = 1, then 2 % 4 = 2.
        for (int k = 1; k < n; ++k) {
            if (tile && k == q0) continue;
            idx[k] = r % ext[k];
            r /= ext[k];
        }
        int64_t sbase = 0, dbase = 0;
        for (int k = 1; k < n; ++k) {
            if (tile && k == q0) continue;
            sbase += idx[k] * ss[k];
            dbase += idx[k] * dst.stride[k];
        }
        if (!tile) {
            row(a + sbase, c + dbase, inner, s0);
            continue;
        }
        const int64_t eq = ext[q0], dq = dst.stride[q0];
        for (int64_t q = 0; q < eq; q += T) {
            const int64_t qe = std::min(eq, q + T);
            for (int64_t i = 0; i < inner; i += T) {
                const int64_t ie = std::min(inner, i + T);
                for (int64_t qq = q; qq < qe; ++qq) {
                    const double* x = a + sbase + qq;  // source stride of q0 is 1
                    double* y = c + dbase + qq * dq;
                    for (int64_t ii = i; ii < ie; ++ii) {
                        const double v = alpha * x[ii * s0];
                        // As in row, a zero beta must not multiply the old value, or a NaN there
                        // would survive.
                        y[ii] = beta == 0.0 ? v : beta * y[ii] + v;
                    }
                }
            }
        }
    }
}

// The result follows the order of s, not of pick: letters "abij" with pick "jb" give "bj". ctr
// relies on this to get the same group in the order of different arrays.
std::string letters_of(const Shape& s, const std::string& pick) {
    std::string r;
    for (int k = 0; k < s.n; ++k)
        if (pick.find(s.idx[k]) != std::string::npos) r += s.idx[k];
    return r;
}

std::string str(const Shape& s) { return std::string(s.idx, size_t(s.n)); }

int64_t prod(const Letters& l, const std::string& x) {
    int64_t p = 1;
    for (char c : x) p *= l.ext[size_t(uint8_t(c))];
    return p;
}

// BLAS takes int here, so each dimension has to fit in one. Leading dimensions are raised to 1,
// the least BLAS accepts.
void gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
          const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    const int im = int(m), in = int(n), ik = int(k), ia = int(std::max<int64_t>(lda, 1)),
              ib = int(std::max<int64_t>(ldb, 1)), ic = int(std::max<int64_t>(ldc, 1));
    dgemm_(&ta, &tb, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
}

void scale(double* c, int64_t n, double beta) {
    if (beta == 1.0) return;
    // Filling instead of multiplying clears NaN and infinity too.
    if (beta == 0.0) {
        std::fill(c, c + n, 0.0);
    } else {
        for (int64_t t = 0; t < n; ++t) c[t] *= beta;
    }
}

}  // namespace

// Letters outside the four classes keep the extent 0 from the initializer, so an array named with
// one has size 0.
Letters::Letters(int noa, int nua, int nob, int nub) {
    for (char c : std::string("ijklmn")) ext[size_t(c)] = noa;
    for (char c : std::string("IJKLMN")) ext[size_t(c)] = nob;
    for (char c : std::string("abcdef")) ext[size_t(c)] = nua;
    for (char c : std::string("ABCDEF")) ext[size_t(c)] = nub;
}

int64_t Letters::size(const char* idx) const {
    int64_t p = 1;
    for (const char* c = idx; *c; ++c) p *= ext[size_t(uint8_t(*c))];
    return p;
}

// Segments are searched in the order they are added. The arena only keeps the pointer; the memory
// stays the caller's.
void Arena::add(double* p, int64_t words) {
    if (nseg_ >= int(seg_.size())) internal("TOO MANY WORK SEGMENTS");
    seg_[size_t(nseg_++)] = Seg{p, words, 0};
}

// First fit, with contents left as they are. With segments of 100 and 500 words, requests for 80,
// 50 and 20 land in the first, the second and again the first.
double* Arena::take(int64_t words) {
    if (depth_ >= int(stack_.size())) internal("WORK STACK TOO DEEP");
    for (int s = 0; s < nseg_; ++s) {
        Seg& g = seg_[size_t(s)];
        if (g.cap - g.used >= words) {
            double* p = g.p + g.used;
            g.used += words;
            stack_[size_t(depth_++)] = Taken{s, words, p};
            return p;
        }
    }
    internal("WORK SPACE OF " + std::to_string(words) + " WORDS NOT AVAILABLE");
}

void Arena::give(double* p) {
    // Only the latest block can go back: used is a plain high-water mark per segment, so lowering
    // it out of order would free words still held by another block.
    if (depth_ == 0 || stack_[size_t(depth_ - 1)].p != p) internal("WORK SPACE RETURNED OUT OF ORDER");
    const Taken& t = stack_[size_t(--depth_)];
    seg_[size_t(t.seg)].used -= t.words;
}

// The largest single request that would fit, not the sum of the free words, as a block never spans
// segments.
int64_t Arena::largest_free() const {
    int64_t m = 0;
    for (int s = 0; s < nseg_; ++s) m = std::max(m, seg_[size_t(s)].cap - seg_[size_t(s)].used);
    return m;
}

// The arrays a and c must not overlap, since c is written while a is still being read.
void padd(const Letters& l, double alpha, const double* a, const char* ia, double beta, double* c, const char* ic) {
    const Shape sa = shape(l, ia), sc = shape(l, ic);
    if (sa.n != sc.n) internal(std::string("NOT A PERMUTATION: ") + ia + " " + ic);
    for (int k = 0; k < sc.n; ++k)
        if (find(sa, sc.idx[k]) < 0) internal(std::string("NOT A PERMUTATION: ") + ia + " " + ic);
    permute(sa, a, sc, c, alpha, beta);
}

double dotp(const Letters& l, Arena& ar, const double* a, const char* ia, const double* b, const char* ib) {
    const Shape sa = shape(l, ia), sb = shape(l, ib);
    const int n = int(sa.size);
    if (str(sa) == str(sb)) {
        const int one = 1;
        return n > 0 ? ddot_(&n, a, &one, b, &one) : 0.0;
    }
    // Only b is copied, into the order of a; the block returns to the arena when t leaves scope.
    // Equal index strings need no work space at all.
    Tmp t(ar, sa.size);
    permute(sb, b, sa, t, 1.0, 0.0);
    const int one = 1;
    return n > 0 ? ddot_(&n, a, &one, t.p(), &one) : 0.0;
}

void ctr(const Letters& l, Arena& ar, double alpha, const double* a, const char* ia, const double* b, const char* ib,
         double beta, double* c, const char* ic) {
    // Each letter must occur in exactly two of the three strings. For "aeim" times "mebj" into
    // "abij", e and m are summed, a and i come from the first operand, b and j from the second.
    const Shape sa = shape(l, ia), sb = shape(l, ib), sc = shape(l, ic);
    std::string k, fa, fb;
    for (int t = 0; t < sa.n; ++t) {
        const char x = sa.idx[t];
        const bool inb = find(sb, x) >= 0, inc = find(sc, x) >= 0;
        // True when the letter is in both other strings or in neither; neither case is a plain
        // matrix product.
        if (inb == inc) internal(std::string("BAD CONTRACTION ") + ia + "," + ib + "->" + ic);
        if (inb) k += x;
    }
    for (int t = 0; t < sb.n; ++t) {
        const char x = sb.idx[t];
        if (find(sa, x) < 0 && find(sc, x) < 0) internal(std::string("BAD CONTRACTION ") + ia + "," + ib + "->" + ic);
    }
    for (int t = 0; t < sc.n; ++t)
        if ((find(sa, sc.idx[t]) >= 0) == (find(sb, sc.idx[t]) >= 0))
            internal(std::string("BAD CONTRACTION ") + ia + "," + ib + "->" + ic);
    fa = letters_of(sc, str(sa));
    fb = letters_of(sc, str(sb));
    const int64_t m = prod(l, fa), n = prod(l, fb), kk = prod(l, k);
    if (sc.size == 0) return;
    // The result is not empty here, so an empty sum is what remains: nothing is added, but beta
    // still applies.
    if (m == 0 || n == 0 || kk == 0) {
        scale(c, sc.size, beta);
        return;
    }

    // Candidate orders of the free and summed letters; the cheapest in copied words wins.
    const std::string sia = str(sa), sib = str(sb), sic = str(sc);
    const std::string fa_opts[2] = {fa, letters_of(sa, fa)};
    const std::string fb_opts[2] = {fb, letters_of(sb, fb)};
    // In the example above the summed letters are tried as "em" and "me"; "me" lets "mebj" be used
    // as it stands, so only the first operand and the result are reordered.
    const std::string k_opts[2] = {letters_of(sa, k), letters_of(sb, k)};
    int64_t best = -1;
    std::string bfa, bfb, bk;
    for (const std::string& xa : fa_opts)
        for (const std::string& xb : fb_opts)
            for (const std::string& xk : k_opts) {
                int64_t cost = 0;
                if (!(sia == xa + xk || sia == xk + xa)) cost += sa.size;
                if (!(sib == xk + xb || sib == xb + xk)) cost += sb.size;
                // A result out of order counts double: the product fills a work block, which
                // permute then goes through again to update c.
                if (!(sic == xa + xb || sic == xb + xa)) cost += 2 * sc.size;
                // The strict comparison keeps the first of equally cheap choices.
                if (best < 0 || cost < best) best = cost, bfa = xa, bfb = xb, bk = xk;
            }

    // Operands as matrices: A (m x k) or its transpose, B (k x n) or its transpose.
    const double* pa = a;
    const double* pb = b;
    char ta = 'N', tb = 'N';
    int64_t lda = m, ldb = kk;
    double* ca = nullptr;
    double* cb = nullptr;
    double* cc = nullptr;
    const bool a_direct = sia == bfa + bk || sia == bk + bfa;
    const bool b_direct = sib == bk + bfb || sib == bfb + bk;
    const bool c_direct = sic == bfa + bfb || sic == bfb + bfa;
    // Takes from the arena in the order a, b, c and gives back in reverse.
    if (!a_direct) ca = ar.take(sa.size);
    if (!b_direct) cb = ar.take(sb.size);
    if (!c_direct) cc = ar.take(sc.size);
    if (a_direct) {
        if (sia == bfa + bk) {
            ta = 'N', lda = m;
        } else {
            // Stored with the summed letters first, the operand is a kk x m matrix, so its leading
            // dimension is kk and the product takes its transpose.
            ta = 'T', lda = kk;
        }
    } else {
        // A copy is written in the untransposed layout, so only direct operands can need 'T'.
        const std::string o = bfa + bk;
        permute(sa, a, shape(l, o.c_str()), ca, 1.0, 0.0);
        pa = ca, ta = 'N', lda = m;
    }
    if (b_direct) {
        if (sib == bk + bfb) {
            tb = 'N', ldb = kk;
        } else {
            tb = 'T', ldb = n;
        }
    } else {
        const std::string o = bk + bfb;
        permute(sb, b, shape(l, o.c_str()), cb, 1.0, 0.0);
        pb = cb, tb = 'N', ldb = kk;
    }
    if (c_direct && sic == bfa + bfb) {
        gemm(ta, tb, m, n, kk, alpha, pa, lda, pb, ldb, beta, c, m);
    } else if (c_direct) {
        // C (n x m) = B^T A^T.
        gemm(tb == 'N' ? 'T' : 'N', ta == 'N' ? 'T' : 'N', n, m, kk, alpha, pb, ldb, pa, lda, beta, c, n);
    } else {
        // The work block starts with undefined contents, hence beta 0 here; alpha and beta are
        // applied once, in the permute into c.
        gemm(ta, tb, m, n, kk, 1.0, pa, lda, pb, ldb, 0.0, cc, m);
        const std::string o = bfa + bfb;
        permute(shape(l, o.c_str()), cc, sc, c, alpha, beta);
    }
    // A null pointer marks an array that was used in place and took no block.
    if (cc) ar.give(cc);
    if (cb) ar.give(cb);
    if (ca) ar.give(ca);
}

}  // namespace korvid
