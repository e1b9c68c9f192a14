// Traces, densities, work memory and derivative reordering of the extended response package.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "response/tdxstore.h"
#include "response/tdxwork.h"

namespace korvid {

using tdx::gemm;

namespace {

// Supplies the dense-matrix tools of the response builders: traces taken without forming the
// product, the closed-shell density, stack-like work memory, and the reordering of derivative
// arrays with an optional turn from Cartesian coordinates to normal modes. Matrices are stored by
// columns with an explicit leading dimension. The trace routines fold their letters to upper case
// here, check them and the dimensions, and abort before touching the data if either is wrong. The
// reordering routines check nothing, so their callers must pass arrays of matching sizes.
char kind(char c) { return char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// Accepts N, T and S in either case, S marking a symmetric matrix. The abort tag ends in 1 or 2
// for the first or second letter; check_dims continues with the form numbers 3 to 6.
void check_letters(const char* who, char ta, char tb) {
    for (int k = 0; k < 2; ++k) {
        const char c = kind(k == 0 ? ta : tb);
        if (c != 'N' && c != 'S' && c != 'T') {
            lwrite(IOFILE.iw, std::string("Wrong type for ") + (k == 0 ? "TRANSA [" : "TRANSB [") + c + "] in " + who);
            abrtx(std::string(who) + (k == 0 ? ":1" : ":2"));
        }
    }
}

// The dimension check of one form: rows ra of A within lda, rb of B within ldb.
void check_dims(const char* who, int form, char ta, char tb, const char* na, int ra, int lda, const char* nb, int rb,
                int ldb) {
    if (ra <= lda && rb <= ldb) return;
    (void)ta;
    (void)tb;
    lwrite(IOFILE.iw, std::string(na) + "(", ra, ") must be <= LDA(", lda, ") and");
    lwrite(IOFILE.iw, std::string(nb) + "(", rb, ") must be <= LDB(", ldb, ") in " + std::string(who) + "!");
    abrtx(std::string(who) + ":" + std::to_string(form));
}

// Stride 1 walks down a column, a stride equal to the leading dimension walks along a row.
double dot(int64_t n, const double* x, int64_t incx, const double* y, int64_t incy) {
    double s = 0.0;
    for (int64_t k = 0; k < n; ++k) s += x[k * incx] * y[k * incy];
    return s;
}

}  // namespace

// Returns the trace of op(A) op(B), where n is the order of the product and m the length summed
// over. The cost is n times m multiplications. A matrix marked S fits either reading, and the
// tests below then pick a form that runs down columns: S with T, for example, takes the A B^T
// form.
double dtrace(char transa, char transb, const double* a, int lda, const double* b, int ldb, int n, int m) {
    check_letters("DTRACE", transa, transb);
    const char ta = kind(transa), tb = kind(transb);
    double s = 0.0;
    if (ta == 'N' && tb == 'N') {
        // A n by m, B m by n: sum_k sum_i A(i,k) B(k,i)
        check_dims("DTRACE", 3, ta, tb, "N", n, lda, "M", m, ldb);
        // Column k of A meets row k of B. For A = (1 2; 3 4) and B = (5 6; 7 8), k = 0 gives 1*5 +
        // 3*6 = 23 and k = 1 gives 2*7 + 4*8 = 46, together the trace 69.
        for (int k = 0; k < m; ++k) s += dot(n, a + size_t(k) * lda, 1, b + k, ldb);
    } else if (ta != 'N' && tb != 'T') {
        // A^T B, both m by n
        check_dims("DTRACE", 4, ta, tb, "M", m, lda, "M", m, ldb);
        // Without gaps between the columns both matrices are plain arrays in the same order, so
        // one long product does.
        if (lda == m && ldb == m) return dot(int64_t(n) * m, a, 1, b, 1);
        for (int j = 0; j < n; ++j) s += dot(m, a + size_t(j) * lda, 1, b + size_t(j) * ldb, 1);
    } else if (ta != 'T' && tb != 'N') {
        // A B^T, both n by m
        check_dims("DTRACE", 5, ta, tb, "N", n, lda, "N", n, ldb);
        if (lda == n && ldb == n) return dot(int64_t(n) * m, a, 1, b, 1);
        for (int j = 0; j < m; ++j) s += dot(n, a + size_t(j) * lda, 1, b + size_t(j) * ldb, 1);
    } else {
        // A^T B^T: A m by n, B n by m, sum_j sum_i A(i,j) B(j,i)
        check_dims("DTRACE", 6, ta, tb, "M", m, lda, "N", n, ldb);
        for (int j = 0; j < n; ++j) s += dot(m, a + size_t(j) * lda, 1, b + j, ldb);
    }
    return s;
}

// Puts the n diagonal elements of op(A) op(B) into v; their sum is what dtrace returns. Here S is
// handled like N.
void vtrace(double* v, char transa, char transb, const double* a, int lda, const double* b, int ldb, int n, int m) {
    check_letters("VTRACE", transa, transb);
    const bool ta = kind(transa) == 'T', tb = kind(transb) == 'T';
    std::fill(v, v + n, 0.0);
    if (!ta && !tb) {
        check_dims("VTRACE", 3, 'N', 'N', "N", n, lda, "M", m, ldb);
        for (int i = 0; i < n; ++i) v[i] = dot(m, a + i, lda, b + size_t(i) * ldb, 1);
    } else if (ta && !tb) {
        check_dims("VTRACE", 4, 'T', 'N', "M", m, lda, "M", m, ldb);
        for (int i = 0; i < n; ++i) v[i] = dot(m, a + size_t(i) * lda, 1, b + size_t(i) * ldb, 1);
    } else if (!ta && tb) {
        check_dims("VTRACE", 5, 'N', 'T', "N", n, lda, "N", n, ldb);
        for (int i = 0; i < n; ++i) v[i] = dot(m, a + i, lda, b + i, ldb);
    } else {
        check_dims("VTRACE", 6, 'T', 'T', "M", m, lda, "N", n, ldb);
        for (int i = 0; i < n; ++i) v[i] = dot(m, a + size_t(i) * lda, 1, b + i, ldb);
    }
}

void maked0(double* d, const double* c, int nocc, int nmo, int nao) {
    (void)nmo;
    std::fill(d, d + size_t(nao) * nao, 0.0);
    // D = 2 C C^T over the first nocc columns of C, so the occupied orbitals must come first. A
    // single orbital (0.6, 0.8) gives the diagonal 0.72 and 1.28 and 0.96 off it. With nocc = 0
    // the zeros filled in above are the result.
    if (nocc > 0) gemm('N', 'T', nao, nao, nocc, 2.0, c, nao, c, nao, 0.0, d, nao);
}

double dsum(int n, const double* x, int inc) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += x[size_t(k) * inc];
    return s;
}

// Takes a block from the top of the pool and returns the 1-based offset of its first word. Blocks
// must go back through deletemem in reverse order.
void newmem(int64_t& offset, int64_t size) {
    if (size <= 0) {
        fwrite(IOFILE.iw, "('Could not allocate block of size <= 0!(isize=',I10,')')", size);
        abrtx("NEW");
    }
    offset = valfm() + 1;
    getfm(size);
}

void deletemem(int64_t offset, int64_t size) {
    retfm(size);
    // After the release the top must lie just below the block. With the top at 100, blocks of 50
    // and 20 start at 101 and 151; freeing the first one first leaves the top at 120, and 121
    // differs from 101.
    if (offset != valfm() + 1) {
        lwrite(IOFILE.iw, "Deallocate non consistent");
        abrtx("DELETE");
    }
}

// Turns S, where direction runs fastest, then coordinate, then matrix element, into T, where the n
// elements of one matrix lie together. With nx = m = 3, element 2 of coordinate 1 and direction 0
// moves from 21 to 3n + 2.
void dxtoda(const double* l, int withmodes, const double* s, double* t, int n, int nx, int nc, int m) {
    const size_t nn = size_t(n);
    if (withmodes == 0) {
        for (int x = 0; x < nx; ++x)
            for (int d = 0; d < m; ++d) {
                double* out = t + (size_t(x) * m + d) * nn;
                for (size_t k = 0; k < nn; ++k) out[k] = s[(k * nx + x) * m + d];
            }
        return;
    }
    // T(k,(d,t)) = sum_x S(k,(d,x)) L(x,t): one product per direction over the strided S.
    std::vector<double> sd(nn * nx);
    for (int d = 0; d < m; ++d) {
        for (int x = 0; x < nx; ++x)
            for (size_t k = 0; k < nn; ++k) sd[size_t(x) * nn + k] = s[(k * nx + x) * m + d];
        std::vector<double> td(nn * nc);
        gemm('N', 'N', n, nc, nx, 1.0, sd.data(), n, l, nx, 0.0, td.data(), n);
        // Mode c and direction d go to block c*m + d, the same layout as without modes.
        for (int c = 0; c < nc; ++c) std::copy_n(td.data() + size_t(c) * nn, nn, t + (size_t(c) * m + d) * nn);
    }
}

void dxytodab(const double* l, int withmodes, const double* s, double* t, int n, int nat, int nc, int m) {
    const size_t nn = size_t(n);
    const int nx = 3 * nat;
    // Nine components for each atom pair a >= b, so two atoms give 27.
    const int64_t ncomp = 9 * int64_t(nat) * (nat + 1) / 2;
    // component of the coordinate pair (x, y) in the element-major array
    auto comp = [](int x, int y) {
        int a = x / 3, p = x % 3, b = y / 3, q = y % 3;
        if (a < b) {
            // Swapping the atoms must swap their axes too. Coordinates 1 and 5 (atom 0 y, atom 1
            // z) become a = 1, p = 2, b = 0, q = 1 and give component 16, just as 5 and 1 do.
            std::swap(a, b);
            std::swap(p, q);
        }
        return (int64_t(a) * (a + 1) / 2 + b) * 9 + 3 * p + q;
    };
    if (withmodes == 0) {
        int64_t pair = 0;
        for (int x = 0; x < nx; ++x)
            for (int y = 0; y <= x; ++y, ++pair) {
                const int64_t c = comp(x, y);
                for (int d = 0; d < m; ++d) {
                    double* out = t + size_t(pair * m + d) * nn;
                    for (size_t k = 0; k < nn; ++k) out[k] = s[(int64_t(k) * ncomp + c) * m + d];
                }
            }
        return;
    }
    std::vector<double> v(size_t(nx) * nx), w(size_t(nx) * nc), r(size_t(nc) * nc);
    for (int d = 0; d < m; ++d)
        for (size_t k = 0; k < nn; ++k) {
            // The square V is filled from the pair storage for one matrix element at a time, so
            // that both products with L can be ordinary ones.
            for (int x = 0; x < nx; ++x)
                for (int y = 0; y < nx; ++y) v[size_t(y) * nx + x] = s[(int64_t(k) * ncomp + comp(x, y)) * m + d];
            // R = L^T V L
            gemm('N', 'N', nx, nc, nx, 1.0, v.data(), nx, l, nx, 0.0, w.data(), nx);
            gemm('T', 'N', nc, nc, nx, 1.0, l, nx, w.data(), nx, 0.0, r.data(), nc);
            int64_t pair = 0;
            // R is symmetric in the modes, so the lower triangle is enough; pairs run as (0,0),
            // (1,0), (1,1).
            for (int a = 0; a < nc; ++a)
                for (int b = 0; b <= a; ++b, ++pair) t[size_t(pair * m + d) * nn + k] = r[size_t(b) * nc + a];
        }
}

// Forms T = S L for m consecutive sets, each n by nx on entry and n by nq on return. S and T must
// not overlap.
void project2q(const double* l, const double* s, double* t, int nx, int nq, int n, int m) {
    for (int i = 0; i < m; ++i)
        gemm('N', 'N', n, nq, nx, 1.0, s + size_t(i) * nx * n, n, l, nx, 0.0, t + size_t(i) * nq * n, n);
}

void project2qq(const double* l, const double* s, double* t, int nx, int nq, int n, int m) {
    const size_t nn = size_t(n);
    const size_t px = size_t(nx) * (nx + 1) / 2, pq = size_t(nq) * (nq + 1) / 2;
    // Position of a pair in the lower triangle, whichever index is larger: (1,3) and (3,1) both
    // give 3*4/2 + 1 = 7.
    auto packed = [](int x, int y) { return x >= y ? size_t(x) * (x + 1) / 2 + y : size_t(y) * (y + 1) / 2 + x; };
    // W_(x,u) = sum_y S_pair(x,y) L(y,u), then T_(t,u) = sum_x L(x,t) W_(x,u)
    std::vector<double> w(size_t(nx) * nq * nn);
    for (int i = 0; i < m; ++i) {
        const double* si = s + i * px * nn;
        double* ti = t + i * pq * nn;
        // W gathers sums, so it has to start from zero for each of the m sets.
        std::fill(w.begin(), w.end(), 0.0);
        for (int x = 0; x < nx; ++x)
            for (int u = 0; u < nq; ++u) {
                double* wxu = w.data() + (size_t(u) * nx + x) * nn;
                for (int y = 0; y < nx; ++y) {
                    const double f = l[size_t(u) * nx + y];
                    const double* sxy = si + packed(x, y) * nn;
                    for (size_t k = 0; k < nn; ++k) wxu[k] += f * sxy[k];
                }
            }
        size_t pair = 0;
        for (int a = 0; a < nq; ++a)
            for (int b = 0; b <= a; ++b, ++pair) {
                double* out = ti + pair * nn;
                std::fill(out, out + nn, 0.0);
                for (int x = 0; x < nx; ++x) {
                    const double f = l[size_t(a) * nx + x];
                    const double* wxb = w.data() + (size_t(b) * nx + x) * nn;
                    for (size_t k = 0; k < nn; ++k) out[k] += f * wxb[k];
                }
            }
    }
}

}  // namespace korvid
