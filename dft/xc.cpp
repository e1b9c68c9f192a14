// The exchange-correlation step of a Kohn-Sham iteration. Points are taken in blocks: the basis
// functions that matter anywhere in the block are evaluated on all its points, densities come from
// one matrix product with the density matrix (with the kinetic sums: with the few vectors of its factor),
// and the Fock contribution of the block is one more product (BLAS-3) added into the square matrix.
#include "dft/xc.h"

#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "core/thread_scratch.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "dft/gridao.h"
#include "dft/mgga.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

extern "C" void dpstrf_(const char* uplo, const int* n, double* a, const int* lda, int* piv, int* rank,
                        const double* tol, double* work, int* info);

// The library's own thread control, looked up weakly (absent from other BLAS builds).
extern "C" void openblas_set_num_threads(int) __attribute__((weak));
extern "C" int openblas_get_num_threads() __attribute__((weak));

namespace korvid {

namespace {

constexpr int kBlock = 128;

// The block products are small: a threaded BLAS would spend more time waking its threads than
// multiplying, so the step runs them on one thread and gives the count back afterwards.
struct OneBlasThread {
    int saved = 0;
    OneBlasThread() {
        if (openblas_get_num_threads && openblas_set_num_threads) {
            saved = openblas_get_num_threads();
            openblas_set_num_threads(1);
        }
    }
    ~OneBlasThread() {
        if (saved > 0) openblas_set_num_threads(saved);
    }
};

// Grows a work array to at least n words and never shrinks it: the blocks' sizes change from one
// block to the next, and a shrink followed by a growth would clear the new words every time (no
// word is read before it is written in its block).
inline void hold(std::vector<double>& v, size_t n) {
    if (v.size() < n) v.resize(n);
}
inline void hold_points(std::vector<XcPoint>& v, size_t n) {
    if (v.size() < n) v.resize(n);
}

// One Cartesian component of a shell over a block: the radial sum and its derivative factor at
// every point, the tabled powers of the offsets (a row of zeros below power 0) and the
// derivative factors lx, ly, lz. Straight arithmetic over the points, vectorised apart (with a
// 256-bit clone, as the block loops below).
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void component_on_block(
    const double* __restrict rs, const double* __restrict ds, double nrm, const double* __restrict dx,
    const double* __restrict dy, const double* __restrict dz, const double* __restrict xl,
    const double* __restrict ym, const double* __restrict zn, const double* __restrict xd1,
    const double* __restrict yd1, const double* __restrict zd1, double fx, double fy, double fz, bool grad,
    double* __restrict v, double* __restrict gx, double* __restrict gy, double* __restrict gz, int np) {
    if (!grad) {
        for (int p = 0; p < np; ++p) v[p] = (rs[p] * nrm) * (xl[p] * ym[p] * zn[p]);
        return;
    }
    for (int p = 0; p < np; ++p) {
        const double rad = rs[p] * nrm, drad = ds[p] * nrm;
        const double mono = xl[p] * ym[p] * zn[p];
        const double xd = fx * xd1[p], yd = fy * yd1[p], zd = fz * zd1[p];
        v[p] = rad * mono;
        gx[p] = rad * xd * ym[p] * zn[p] + drad * dx[p] * mono;
        gy[p] = rad * xl[p] * yd * zn[p] + drad * dy[p] * mono;
        gz[p] = rad * xl[p] * ym[p] * zd + drad * dz[p] * mono;
    }
}

// The largest of a function's values over a block (with gradients: of the value and of the
// gradient's 1-norm, whichever is larger); four running maxima side by side (a maximum does not
// depend on the order it is taken in).
double block_peak(const double* a, const double* x, const double* y, const double* z, bool grad, int np) {
    double m4[4] = {0, 0, 0, 0};
    int p = 0;
    if (grad) {
        for (; p + 4 <= np; p += 4)
            for (int j = 0; j < 4; ++j)
                m4[j] = std::max(m4[j], std::max(std::abs(a[p + j]), std::abs(x[p + j]) + std::abs(y[p + j]) +
                                                                         std::abs(z[p + j])));
        for (; p < np; ++p)
            m4[0] = std::max(m4[0], std::max(std::abs(a[p]), std::abs(x[p]) + std::abs(y[p]) + std::abs(z[p])));
    } else {
        for (; p + 4 <= np; p += 4)
            for (int j = 0; j < 4; ++j) m4[j] = std::max(m4[j], std::abs(a[p + j]));
        for (; p < np; ++p) m4[0] = std::max(m4[0], std::abs(a[p]));
    }
    return std::max(std::max(m4[0], m4[1]), std::max(m4[2], m4[3]));
}

// The block's active functions: those whose peak over the block (block_peak) exceeds aocut, in
// ascending order, with their peaks, and their values (with gradients: then the x, y and z
// derivatives) as one column of ld = nc np words each in cb (room for all nbf), point index
// fastest. Shells are taken in the order of their first function; each component is formed
// straight into the next free column and kept there only when it passes.
void active_on_block(const double* px, const double* py, const double* pz, int np, bool grad, double aocut,
                     const std::vector<int>& shells, std::vector<int>& act, std::vector<double>& amax,
                     double* cb) {
    const size_t ld = size_t(grad ? 4 : 1) * np;
    act.clear();
    amax.clear();
    const double cut = 1.15129 * OUTPUT.itol;
    double rs[kBlock], rp[kBlock], ds[kBlock], dp[kBlock], dx[kBlock], dy[kBlock], dz[kBlock];
    // Powers 0 .. 4 of each offset (g shells at most), each row formed as a running power, then a
    // row of zeros.
    constexpr int kRows = 6;
    static thread_local ThreadScratch<double, 3 * kRows * kBlock> pw_store;
    auto pw = reinterpret_cast<double (*)[kRows][kBlock]>(pw_store.get());
    for (int p = 0; p < kBlock; ++p) pw[0][kRows - 1][p] = 0;
    const double* zero = pw[0][kRows - 1];
    auto power = [&](int axis, int l) -> const double* { return l < 0 ? zero : pw[axis][l]; };
    const double* off[3] = {dx, dy, dz};
    double cs[32], c1[32], cp[32], q1[32];
    // The block's bounding sphere: a shell whose most diffuse primitive has died out at the
    // sphere's nearest point adds nothing to any point of the block.
    double cx = 0, cy = 0, cz = 0, rb = 0;
    for (int p = 0; p < np; ++p) cx += px[p], cy += py[p], cz += pz[p];
    cx /= np, cy /= np, cz /= np;
    for (int p = 0; p < np; ++p)
        rb = std::max(rb, (px[p] - cx) * (px[p] - cx) + (py[p] - cy) * (py[p] - cy) + (pz[p] - cz) * (pz[p] - cz));
    rb = std::sqrt(rb);
    for (int s : shells) {
        const int at = NSHEL.katom[s], k0 = NSHEL.kstart[s], ng = NSHEL.kng[s];
        double amin = NSHEL.ex[k0];
        for (int k = k0; k < k0 + ng; ++k) amin = std::min(amin, NSHEL.ex[k]);
        const double ax = INFOA.c[at][0] - cx, ay = INFOA.c[at][1] - cy, az = INFOA.c[at][2] - cz;
        const double dmin = std::max(0.0, std::sqrt(ax * ax + ay * ay + az * az) - rb);
        if (amin * dmin * dmin > cut) continue;
        const int mini = NSHEL.kmin[s], maxi = NSHEL.kmax[s], loc = NSHEL.kloc[s];
        const int type = NSHEL.ktype[s];
        const bool lshell = type == 2 && mini == 1;
        // Each primitive's coefficients of the radial sum and of its derivative factor, once per
        // shell (a contraction longer than the table takes the point loop's own products).
        const bool table = ng <= 32;
        for (int i = 0; table && i < ng; ++i) {
            const int k = k0 + i;
            const double a = NSHEL.ex[k];
            double c, d;
            primitive_coefficients(type, lshell, k, c, d);
            cs[i] = c, c1[i] = -2 * a * c, cp[i] = d, q1[i] = -2 * a * d;
        }
        bool any = false;
        for (int p = 0; p < np; ++p) {
            dx[p] = px[p] - INFOA.c[at][0];
            dy[p] = py[p] - INFOA.c[at][1];
            dz[p] = pz[p] - INFOA.c[at][2];
            const double r2 = dx[p] * dx[p] + dy[p] * dy[p] + dz[p] * dz[p];
            rs[p] = rp[p] = ds[p] = dp[p] = 0;
            for (int i = 0; i < ng; ++i) {
                const int k = k0 + i;
                const double a = NSHEL.ex[k];
                if (a * r2 > cut) continue;
                const double e = std::exp(-a * r2);
                double c, d, f, g;
                if (table) {
                    c = cs[i], f = c1[i], d = cp[i], g = q1[i];
                } else {
                    primitive_coefficients(type, lshell, k, c, d);
                    f = -2 * a * c, g = -2 * a * d;
                }
                rs[p] += c * e;
                ds[p] += f * e;
                if (lshell) {
                    rp[p] += d * e;
                    dp[p] += g * e;
                }
                any = true;
            }
        }
        if (!any) continue;
        int lmax = 0;
        for (int c = mini; c <= maxi; ++c) {
            const CartPow& q = cart_powers(c);
            lmax = std::max({lmax, int(q.lx), int(q.ly), int(q.lz)});
        }
        for (int axis = 0; axis < 3; ++axis) {
            for (int p = 0; p < np; ++p) pw[axis][0][p] = 1.0;
            for (int l = 1; l <= lmax; ++l)
                for (int p = 0; p < np; ++p) pw[axis][l][p] = pw[axis][l - 1][p] * off[axis][p];
        }
        for (int c = mini; c <= maxi; ++c) {
            const CartPow& q = cart_powers(c);
            const double nrm = component_norm(c);
            const bool usep = lshell && c > 1;
            double* col = cb + ld * act.size();
            double *gxc = grad ? col + np : nullptr, *gyc = grad ? col + 2 * np : nullptr,
                   *gzc = grad ? col + 3 * np : nullptr;
            component_on_block(usep ? rp : rs, usep ? dp : ds, nrm, dx, dy, dz, power(0, q.lx), power(1, q.ly),
                               power(2, q.lz), power(0, q.lx - 1), power(1, q.ly - 1), power(2, q.lz - 1), q.lx,
                               q.ly, q.lz, grad, col, gxc, gyc, gzc, np);
            const double mx = block_peak(col, gxc, gyc, gzc, grad, np);
            if (mx > aocut) {
                act.push_back(loc - 1 + c - mini);
                amax.push_back(mx);
            }
        }
    }
}

// The shells in the order of their first basis function.
std::vector<int> shells_by_function() {
    std::vector<int> s(NSHEL.nshell);
    for (int i = 0; i < NSHEL.nshell; ++i) s[i] = i + 1;
    std::stable_sort(s.begin(), s.end(), [](int a, int b) { return NSHEL.kloc[a] < NSHEL.kloc[b]; });
    return s;
}

// A symmetric matrix as sum_i l_i v_i v_i^T, leaving out only what is zero to rounding.
struct Factor {
    std::vector<double> l, v;  // v: one column of nbf values per term
};
// A density of occupied orbitals is positive semidefinite of low rank r: the pivoted Cholesky
// factor D = P L L^T P^T (all l_i = 1) costs n r^2 instead of the n^3 of an eigensolver, and every
// process forms it in every step. It stops once the largest remaining diagonal element is below
// 1e-14 of the largest one; for a semidefinite matrix that bounds every element left out. Any other
// matrix (the residual D - V V^T is not zero to rounding) goes to the eigensolver.
bool cholesky_factor(const std::vector<double>& sq, int n, Factor& f) {
    double dmax = 0, big = 0;
    for (int i = 0; i < n; ++i) dmax = std::max(dmax, sq[size_t(i) * n + i]);
    for (double x : sq) big = std::max(big, std::abs(x));
    if (!(dmax > 0)) return false;
    std::vector<double> a = sq, work(2 * size_t(n));
    std::vector<int> piv(n);
    int rank = 0, info = 0;
    const double tol = 1e-14 * dmax;
    dpstrf_("L", &n, a.data(), &n, piv.data(), &rank, &tol, work.data(), &info);
    if (info < 0 || rank <= 0) return false;
    std::vector<double> v(size_t(n) * rank, 0.0);
    for (int j = 0; j < rank; ++j)
        for (int i = j; i < n; ++i) v[size_t(j) * n + piv[i] - 1] = a[size_t(j) * n + i];
    std::vector<double> r = sq;
    const double minus = -1, one = 1;
    dsyrk_("L", "N", &n, &rank, &minus, v.data(), &n, &one, r.data(), &n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i)
            if (std::abs(r[size_t(j) * n + i]) > 1e-12 * big) return false;
    f.l.assign(rank, 1.0);
    f.v = std::move(v);
    return true;
}

// Otherwise all eigenpairs by the relatively robust representations solver (a third to a half of
// the time of the QR one at 100 to 200 functions).
Factor factor(const std::vector<double>& sq, int n) {
    Factor f;
    // The eigensolver never returns on a NaN element (it loops), so such a density stops here.
    for (double x : sq)
        if (!std::isfinite(x)) {
            lwrite(IOFILE.iw, "DFTEXCOR: THE DENSITY MATRIX HOLDS A NON-FINITE ELEMENT; IT CANNOT BE FACTORED FOR THE "
                              "KINETIC-ENERGY DENSITY.");
            abrt();
        }
    if (cholesky_factor(sq, n, f)) return f;
    std::vector<double> a = sq, w(n), vec(size_t(n) * n);
    std::vector<int> isuppz(2 * size_t(n));
    int m = 0, lwork = -1, liwork = -1, qi = 0, info = 0;
    const int il = 0, iu = 0;
    const double vl = 0, vu = 0, abstol = 0;
    double q = 0;
    dsyevr_("V", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, w.data(), vec.data(), &n, isuppz.data(),
            &q, &lwork, &qi, &liwork, &info);
    lwork = std::max(1, int(q));
    liwork = std::max(1, qi);
    std::vector<double> work(lwork);
    std::vector<int> iwork(liwork);
    dsyevr_("V", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, w.data(), vec.data(), &n, isuppz.data(),
            work.data(), &lwork, iwork.data(), &liwork, &info);
    if (info != 0) {
        fwrite(IOFILE.iw, "(1X,'DFTEXCOR: DSYEVR FAILED WITH INFO=',I6,' FACTORING THE DENSITY MATRIX FOR THE',"
                          "' KINETIC-ENERGY DENSITY.')",
               info);
        abrt();
    }
    double big = 0;
    for (double x : w) big = std::max(big, std::abs(x));
    for (int i = 0; i < n; ++i) {
        if (std::abs(w[i]) <= 1e-14 * big) continue;
        f.l.push_back(w[i]);
        f.v.insert(f.v.end(), vec.begin() + size_t(i) * n, vec.begin() + size_t(i + 1) * n);
    }
    return f;
}

// r = f g over three rows of np points (f the factor of each point), and g = f g. The build's
// default cost model vectorises no loop whose trip count needs a remainder; these take the one
// that weighs it.
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void scale_rows(
    const double* __restrict f, const double* __restrict g, double* __restrict r, int np) {
    for (int d = 0; d < 3; ++d)
        for (int p = 0; p < np; ++p) r[size_t(d) * np + p] = f[p] * g[size_t(d) * np + p];
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void scale_rows(
    const double* __restrict f, double* __restrict g, int np) {
    for (int d = 0; d < 3; ++d)
        for (int p = 0; p < np; ++p) g[size_t(d) * np + p] *= f[p];
}

}  // namespace

// Apart, with their arrays declared distinct, these loops take the cost model that weighs a
// remainder loop (the build's default leaves them scalar). Each has a 256-bit clone chosen at run
// time where the processor has it: lane by lane the same products and sums (no fused
// multiply-add), so the same bits.
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void block_add_density(
    const double* __restrict x, const double* __restrict c, double* __restrict r, int np) {
    for (int p = 0; p < np; ++p) r[p] += x[p] * c[p];
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void block_add_gradient(
    const double* __restrict x, const double* __restrict d0, const double* __restrict d1,
    const double* __restrict d2, double* __restrict g0, double* __restrict g1, double* __restrict g2, int np) {
    for (int p = 0; p < np; ++p) {
        g0[p] += 2 * x[p] * d0[p];
        g1[p] += 2 * x[p] * d1[p];
        g2[p] += 2 * x[p] * d2[p];
    }
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void block_potential_row(
    const double* __restrict w, const double* __restrict hv, const double* __restrict vg,
    const double* __restrict c, bool grad, double* __restrict y, int np) {
    if (!grad) {
        for (int p = 0; p < np; ++p) y[p] = w[p] * (hv[p] * c[p]);
        return;
    }
    const double *__restrict vx = vg, *__restrict vy = vg + np, *__restrict vz = vg + 2 * np;
    const double *__restrict dx = c + np, *__restrict dy = c + 2 * np, *__restrict dz = c + 3 * np;
    for (int p = 0; p < np; ++p) y[p] = w[p] * (hv[p] * c[p] + (vx[p] * dx[p] + vy[p] * dy[p] + vz[p] * dz[p]));
}

namespace {

// A run of n active functions whose indices follow one another, from place l0.
struct Run {
    int l0, n;
};

// block_add_density and block_add_gradient of one function in one pass over its column c (values,
// then the x, y and z derivatives): each sum gets the same products in the same order.
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void block_add_density_gradient(
    const double* __restrict x, const double* __restrict c, double* __restrict r, double* __restrict g0,
    double* __restrict g1, double* __restrict g2, int np) {
    const double *__restrict d0 = c + np, *__restrict d1 = c + 2 * np, *__restrict d2 = c + 3 * np;
    for (int p = 0; p < np; ++p) {
        r[p] += x[p] * c[p];
        g0[p] += 2 * x[p] * d0[p];
        g1[p] += 2 * x[p] * d1[p];
        g2[p] += 2 * x[p] * d2[p];
    }
}

}  // namespace

// Block products C = A B and C = A^T B (beta 0, alpha 1; column-major) for the shapes whose
// library product sums each element as one chain of fused multiply-adds in the order of the inner
// index from zero: the same chain here, in the 512-bit registers (tiles of up to 32 rows by 6
// columns of C, the rows of A packed first), so the same bits in a half to a third less time at
// a block's shapes. Which shapes those are is the library's own choice of kernel for the shape
// (block_product_nn_fits, block_product_tn_fits); any other shape, a processor without the
// 512-bit instructions, or a library whose products of a few such shapes are not these chains
// bit for bit (checked once, at the first use) goes to the library.
namespace {

template <int R, int J>
[[gnu::target("avx512f"), gnu::always_inline]] inline void nn_tile(int k, const double* __restrict a, int lda,
                                                                   const double* __restrict b, int ldb,
                                                                   double* __restrict c, int ldc, __mmask8 last) {
    __m512d acc[J][R];
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j)
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) acc[j][r] = _mm512_setzero_pd();
    for (int l = 0; l < k; ++l) {
        const double* al = a + size_t(l) * lda;
        __m512d av[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            av[r] = r == R - 1 ? _mm512_maskz_loadu_pd(last, al + 8 * r) : _mm512_loadu_pd(al + 8 * r);
#pragma GCC unroll 8
        for (int j = 0; j < J; ++j) {
            const __m512d bv = _mm512_set1_pd(b[size_t(j) * ldb + l]);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) acc[j][r] = _mm512_fmadd_pd(av[r], bv, acc[j][r]);
        }
    }
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j)
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            double* cj = c + size_t(j) * ldc + 8 * r;
            if (r == R - 1)
                _mm512_mask_storeu_pd(cj, last, acc[j][r]);
            else
                _mm512_storeu_pd(cj, acc[j][r]);
        }
}

template <int R>
[[gnu::target("avx512f")]] void nn_rows(int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
                                        int ldc, __mmask8 last) {
    int j = 0;
    for (; j + 6 <= n; j += 6) nn_tile<R, 6>(k, a, lda, b + size_t(j) * ldb, ldb, c + size_t(j) * ldc, ldc, last);
    const double* bj = b + size_t(j) * ldb;
    double* cj = c + size_t(j) * ldc;
    switch (n - j) {
        case 5:
            nn_tile<R, 5>(k, a, lda, bj, ldb, cj, ldc, last);
            break;
        case 4:
            nn_tile<R, 4>(k, a, lda, bj, ldb, cj, ldc, last);
            break;
        case 3:
            nn_tile<R, 3>(k, a, lda, bj, ldb, cj, ldc, last);
            break;
        case 2:
            nn_tile<R, 2>(k, a, lda, bj, ldb, cj, ldc, last);
            break;
        case 1:
            nn_tile<R, 1>(k, a, lda, bj, ldb, cj, ldc, last);
            break;
        default:
            break;
    }
}

// ta: A is given as its transpose (A(i, l) at a[i lda + l]) and packed from there.
template <bool ta>
[[gnu::target("avx512f")]] void chains(int m, int n, int k, const double* a, int lda, const double* b, int ldb,
                                       double* c, int ldc) {
    // Each panel of 32 rows of A packed (its columns lie a whole block's column apart, of which
    // the first-level cache holds only a few), then taken by every tile of columns.
    static thread_local ThreadScratch<double, 32 * 200, 64> pk_store;
    double* pk = pk_store.get();
    for (int i = 0; i < m; i += 32) {
        const int rows = std::min(32, m - i), R = (rows + 7) / 8, lp = 8 * R;
        const __mmask8 last = __mmask8((1u << (rows - 8 * (R - 1))) - 1u);
        if (ta) {
            for (int r = rows; r < lp; ++r)
                for (int l = 0; l < k; ++l) pk[size_t(l) * lp + r] = 0;
            for (int r = 0; r < rows; ++r) {
                const double* src = a + size_t(i + r) * lda;
                for (int l = 0; l < k; ++l) pk[size_t(l) * lp + r] = src[l];
            }
        } else {
            for (int l = 0; l < k; ++l)
#pragma GCC unroll 8
                for (int r = 0; r < R; ++r) {
                    const double* src = a + size_t(l) * lda + i + 8 * r;
                    const __m512d v = r == R - 1 ? _mm512_maskz_loadu_pd(last, src) : _mm512_loadu_pd(src);
                    _mm512_store_pd(pk + size_t(l) * lp + 8 * r, v);
                }
        }
        double* ci = c + i;
        switch (R) {
            case 4:
                nn_rows<4>(n, k, pk, lp, b, ldb, ci, ldc, last);
                break;
            case 3:
                nn_rows<3>(n, k, pk, lp, b, ldb, ci, ldc, last);
                break;
            case 2:
                nn_rows<2>(n, k, pk, lp, b, ldb, ci, ldc, last);
                break;
            default:
                nn_rows<1>(n, k, pk, lp, b, ldb, ci, ldc, last);
                break;
        }
    }
}

// The closed shell's density and gradient sums fed straight from the chains of X = phi D: a tile
// of X (up to 32 points by 6 functions) is added into the points' sums while it is in registers,
// function by function in ascending order, with the products and sums of
// block_add_density_gradient (r += x c and g += (2 x) d, no fused multiply-add), so each point's
// sums are the same (the multiplies and adds are kept apart: no contraction into fused ones
// here). The tiles go over the functions in the outer loop, so the derivative rows of
// the block's columns are read in the order they lie in memory.
template <int R, int J>
[[gnu::target("avx512f"), gnu::optimize("fp-contract=off"), gnu::always_inline]] inline void density_tile(
    int k, const double* __restrict a, int lda, const double* const* __restrict bc, const int* __restrict ri,
    const double* __restrict col, size_t ld, int np, double* __restrict r0, double* __restrict g0,
    double* __restrict g1, double* __restrict g2, __mmask8 last) {
    __m512d acc[J][R];
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j)
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) acc[j][r] = _mm512_setzero_pd();
    for (int l = 0; l < k; ++l) {
        const double* al = a + size_t(l) * lda;
        __m512d av[R];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) av[r] = _mm512_load_pd(al + 8 * r);
#pragma GCC unroll 8
        for (int j = 0; j < J; ++j) {
            const __m512d bv = _mm512_set1_pd(bc[j][ri[l]]);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) acc[j][r] = _mm512_fmadd_pd(av[r], bv, acc[j][r]);
        }
    }
    const __m512d two = _mm512_set1_pd(2.0);
    double* const g[3] = {g0, g1, g2};
#pragma GCC unroll 8
    for (int j = 0; j < J; ++j) {
        const double* c = col + size_t(j) * ld;
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __mmask8 m = r == R - 1 ? last : __mmask8(0xff);
            const __m512d x = acc[j][r], x2 = _mm512_mul_pd(two, x);
            const __m512d rv = _mm512_maskz_loadu_pd(m, r0 + 8 * r);
            _mm512_mask_storeu_pd(r0 + 8 * r, m,
                                  _mm512_add_pd(rv, _mm512_mul_pd(x, _mm512_maskz_loadu_pd(m, c + 8 * r))));
#pragma GCC unroll 3
            for (int d = 0; d < 3; ++d) {
                const __m512d gv = _mm512_maskz_loadu_pd(m, g[d] + 8 * r);
                const __m512d dv = _mm512_maskz_loadu_pd(m, c + size_t(d + 1) * np + 8 * r);
                _mm512_mask_storeu_pd(g[d] + 8 * r, m, _mm512_add_pd(gv, _mm512_mul_pd(x2, dv)));
            }
        }
    }
}

template <int R>
[[gnu::target("avx512f"), gnu::optimize("fp-contract=off")]] void density_cols(int J, int k, const double* a, int lda,
                                                                               const double* const* bc, const int* ri,
                                                                               const double* col, size_t ld, int np,
                                                                               double* r0, double* g0, double* g1,
                                                                               double* g2, __mmask8 last) {
    switch (J) {
        case 6:
            density_tile<R, 6>(k, a, lda, bc, ri, col, ld, np, r0, g0, g1, g2, last);
            break;
        case 5:
            density_tile<R, 5>(k, a, lda, bc, ri, col, ld, np, r0, g0, g1, g2, last);
            break;
        case 4:
            density_tile<R, 4>(k, a, lda, bc, ri, col, ld, np, r0, g0, g1, g2, last);
            break;
        case 3:
            density_tile<R, 3>(k, a, lda, bc, ri, col, ld, np, r0, g0, g1, g2, last);
            break;
        case 2:
            density_tile<R, 2>(k, a, lda, bc, ri, col, ld, np, r0, g0, g1, g2, last);
            break;
        default:
            density_tile<R, 1>(k, a, lda, bc, ri, col, ld, np, r0, g0, g1, g2, last);
            break;
    }
}

[[gnu::target("avx512f"), gnu::optimize("fp-contract=off")]] void density_chains(int np, int na, const double* cb,
                                                                                 size_t ld, const double* d, int ldd,
                                                                                 const int* act, double* r0, double* g0,
                                                                                 double* g1, double* g2) {
    // Every panel of 32 points of the value rows packed once (up to 128 points by 200 functions).
    static thread_local ThreadScratch<double, 128 * 200, 64> pk_store;
    double* pk = pk_store.get();
    // X's second factor read in place: column j of the submatrix is row act[j] of D, its element l
    // at act[l] (the gather of the submatrix left out).
    const double* bc[200];
    for (int j = 0; j < na; ++j) bc[j] = d + size_t(act[j]) * ldd;
    const int nt = (np + 31) / 32;
    for (int t = 0; t < nt; ++t) {
        const int i = 32 * t, rows = std::min(32, np - i), R = (rows + 7) / 8, lp = 8 * R;
        const __mmask8 last = __mmask8((1u << (rows - 8 * (R - 1))) - 1u);
        double* to = pk + size_t(32) * na * t;
        for (int l = 0; l < na; ++l)
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const double* src = cb + size_t(l) * ld + i + 8 * r;
                const __m512d v = r == R - 1 ? _mm512_maskz_loadu_pd(last, src) : _mm512_loadu_pd(src);
                _mm512_store_pd(to + size_t(l) * lp + 8 * r, v);
            }
    }
    for (int j = 0; j < na; j += 6) {
        const int J = std::min(6, na - j);
        const double* cj = cb + size_t(j) * ld;
        for (int t = 0; t < nt; ++t) {
            const int i = 32 * t, rows = std::min(32, np - i), R = (rows + 7) / 8, lp = 8 * R;
            const __mmask8 last = __mmask8((1u << (rows - 8 * (R - 1))) - 1u);
            const double* at = pk + size_t(32) * na * t;
            switch (R) {
                case 4:
                    density_cols<4>(J, na, at, lp, bc + j, act, cj + i, ld, np, r0 + i, g0 + i, g1 + i, g2 + i, last);
                    break;
                case 3:
                    density_cols<3>(J, na, at, lp, bc + j, act, cj + i, ld, np, r0 + i, g0 + i, g1 + i, g2 + i, last);
                    break;
                case 2:
                    density_cols<2>(J, na, at, lp, bc + j, act, cj + i, ld, np, r0 + i, g0 + i, g1 + i, g2 + i, last);
                    break;
                default:
                    density_cols<1>(J, na, at, lp, bc + j, act, cj + i, ld, np, r0 + i, g0 + i, g1 + i, g2 + i, last);
                    break;
            }
        }
    }
}

// The chains against the library on a few shapes of each kind, with values that make every
// rounding count (any other order of the sums changes bits).
[[gnu::target("avx512f")]] bool chains_are_the_library() {
    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(int64_t(state >> 11) - (int64_t(1) << 52)) / double(int64_t(1) << 52);
    };
    // Each point count left over by eight that the chains take (0, 5, 6, 7), the ends of the
    // function counts of both kinds, one and many points.
    static constexpr int kShapes[][4] = {{0, 128, 75, 512}, {0, 125, 40, 125}, {0, 13, 102, 52},  {0, 6, 200, 24},
                                         {0, 31, 2, 124},   {0, 7, 1, 7},      {1, 128, 75, 512}, {1, 37, 190, 148},
                                         {1, 64, 35, 64},   {1, 1, 36, 4},     {1, 128, 190, 128}};
    for (const auto& sh : kShapes) {
        const bool t = sh[0] == 1;
        const int np = sh[1], na = sh[2], lda = sh[3];
        std::vector<double> a(size_t(lda) * na), b(size_t(np) * na + size_t(na) * na), c(size_t(na) * std::max(np, na)),
            d(c.size());
        for (double& x : a) x = next();
        for (double& x : b) x = next();
        const double one = 1, zero = 0;
        if (t) {
            const char tr = 'T', nt = 'N';
            dgemm_(&tr, &nt, &na, &na, &np, &one, a.data(), &lda, b.data(), &np, &zero, c.data(), &na);
            chains<true>(na, na, np, a.data(), lda, b.data(), np, d.data(), na);
        } else {
            const char nt = 'N';
            dgemm_(&nt, &nt, &np, &na, &na, &one, a.data(), &lda, b.data(), &na, &zero, c.data(), &np);
            chains<false>(np, na, na, a.data(), lda, b.data(), na, d.data(), np);
        }
        for (size_t i = 0; i < c.size(); ++i)
            if (std::memcmp(&c[i], &d[i], sizeof(double)) != 0) return false;
    }
    return true;
}

bool chains_on() {
    static const bool on = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && chains_are_the_library();
    }();
    return on;
}

}  // namespace

bool block_product_nn_fits(int m, int n, int k) {
    return m >= 1 && m <= 128 && (m % 8 == 0 || m % 8 >= 5) && n >= 1 && n <= 200 && k >= 1 && k <= 200 && chains_on();
}

void block_product_nn(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
    if (!block_product_nn_fits(m, n, k)) {
        const char t = 'N';
        const double one = 1, zero = 0;
        dgemm_(&t, &t, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc);
        return;
    }
    chains<false>(m, n, k, a, lda, b, ldb, c, ldc);
}

bool block_product_tn_fits(int m, int n, int k) {
    return m >= 35 && m <= 190 && n >= 35 && n <= 190 && k >= 1 && k <= 128 && chains_on();
}

void block_product_tn(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
    if (!block_product_tn_fits(m, n, k)) {
        const char t = 'T', nt = 'N';
        const double one = 1, zero = 0;
        dgemm_(&t, &nt, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc);
        return;
    }
    chains<true>(m, n, k, a, lda, b, ldb, c, ldc);
}

bool block_density_gradient(int np, int na, const double* cb, int ld, const double* d, int ldd, const int* act,
                            double* r, double* g0, double* g1, double* g2) {
    if (ld != 4 * np || !block_product_nn_fits(np, na, na)) return false;
    density_chains(np, na, cb, size_t(ld), d, ldd, act, r, g0, g1, g2);
    return true;
}

namespace {

void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double beta, double* c, int ldc) {
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

// The active functions and their values (and gradients) on each block of a grid, kept from the
// first call on that grid for the calls after it: the grid's points do not move while it is
// current, so an SCF evaluates the basis functions once per grid instead of once per iteration.
// A process keeps the blocks it integrates, as far as its share of kCacheWords (the processes
// share one machine's memory) allows. With the task
// counter the first call deals the blocks out as usual; the calls after it give every process
// the blocks it keeps (the split of the first call, which the counter balanced) and deal out only
// the others.
constexpr size_t kCacheWords = size_t(128) << 20;  // 1 GiB over all processes

// The kept columns live in regions of 8 MiB handed out in order (a block's words are never given
// back on their own; all go together with the cache). Each region is mapped with its pages filled
// in one call, where the blocks' own allocations took a page fault every 4 KiB of the first call
// on a grid. (Huge pages were tried: fewer translation misses in the later calls, but on this
// kernel clearing them cost more system time than that saved.) Filling a region's pages is the
// kernel's work of some milliseconds (benzene's fine grid: 26-28 ms a process at eight processes,
// 195 ms at one): a thread of the arena's own maps the next region while the current one fills.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    Arena(Arena&& o) noexcept { swap(o); }
    Arena& operator=(Arena&& o) noexcept {
        Arena t(std::move(o));
        swap(t);
        return *this;
    }
    ~Arena() {
        settle();
        for (auto& r : regions_) munmap(r.first, r.second);
        if (ahead_) munmap(ahead_, kRegion);
    }
    // Where the next n words would go (64-byte aligned; the region holds them), not yet taken:
    // commit takes what was used of them.
    double* room(size_t n) {
        const size_t bytes = (n * sizeof(double) + 63) & ~size_t(63);
        if (left_ < bytes) {
            const size_t size = std::max(kRegion, (bytes + kPage - 1) & ~(kPage - 1));
            settle();
            void* p = nullptr;
            if (ahead_ && size == kRegion) {
                p = ahead_;
            } else {
                if (ahead_) munmap(ahead_, kRegion);
                p = map(size);
                if (!p) throw std::bad_alloc();
            }
            ahead_ = nullptr;
            regions_.emplace_back(p, size);
            next_ = static_cast<char*>(p);
            left_ = size;
            // From the second region on, the next one is mapped while this one fills (none when no
            // thread is to be had); a cache of one region (a coarse grid over several processes)
            // has no thread beside it.
            if (regions_.size() >= 2) {
                try {
                    helper_ = std::thread([this] { ahead_ = map(kRegion); });
                } catch (const std::system_error&) {
                }
            }
        }
        return reinterpret_cast<double*>(next_);
    }
    void commit(size_t n) {
        const size_t bytes = (n * sizeof(double) + 63) & ~size_t(63);
        next_ += bytes;
        left_ -= bytes;
    }

private:
    static constexpr size_t kPage = size_t(4) << 10, kRegion = size_t(8) << 20;
    static void* map(size_t size) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // The region being mapped ahead is there (or not) once the helper is through.
    void settle() {
        if (helper_.joinable()) helper_.join();
    }
    void swap(Arena& o) noexcept {
        settle();
        o.settle();
        std::swap(regions_, o.regions_);
        std::swap(next_, o.next_);
        std::swap(left_, o.left_);
        std::swap(ahead_, o.ahead_);
    }
    std::vector<std::pair<void*, size_t>> regions_;
    char* next_ = nullptr;
    size_t left_ = 0;
    void* ahead_ = nullptr;  // a region of kRegion bytes mapped ahead, not yet handed out
    std::thread helper_;     // maps it
};

struct BlockCache {
    struct Entry {
        std::vector<int> act;
        std::vector<double> amax;
        const double* cb = nullptr;  // ncb words in the arena
        size_t ncb = 0;
    };
    int64_t serial = -1;
    bool needgr = false;
    double aocut = 0;
    int nbf = 0, nshell = 0, itol = 0;
    bool filling = false;  // the first call on the grid: blocks are being kept
    bool taking = false;   // the call after the split: the blocks handed over are being kept
    bool split = false;    // the blocks kept by each process are known to all
    size_t words = 0;
    std::vector<Entry> entry;
    std::vector<char> have;
    Arena arena;
    std::vector<int64_t> own, rest;
    std::vector<std::vector<int64_t>> owns;  // once split: every process's own blocks (owns[rank])
    ListCounters lists;                        // the lists' counters (from the first pass over owns)

    void begin(const MolGrid& g, bool gr, double cut) {
        const int64_t nb = g.nblock();
        if (g.serial != serial || gr != needgr || cut != aocut || nbf != INFOA.num || nshell != NSHEL.nshell || itol != OUTPUT.itol ||
            int64_t(have.size()) != nb) {
            // A new grid (or another functional form or basis): start afresh, every block dealt.
            free_list_counters(lists);
            *this = BlockCache{};
            serial = g.serial, needgr = gr, aocut = cut, nbf = INFOA.num, nshell = NSHEL.nshell, itol = OUTPUT.itol;
            entry.resize(nb);
            have.assign(nb, 0);
            filling = true;
            if (g.dynamic)
                for (int64_t b = 0; b < nb; ++b) rest.push_back(b);
            return;
        }
        filling = false;
        taking = false;
        if (!g.dynamic || split) return;
        // Who keeps which block: each process marks its own (rank + 1) and its size, the sums
        // tell them apart. A process that took more than its share in the first call (its core
        // was less busy then) gives the blocks beyond 1.05 shares back and drops them.
        std::vector<double> mark(2 * size_t(nb), 0.0);
        for (int64_t b = 0; b < nb; ++b)
            if (have[b]) mark[b] = PAR.me + 1, mark[nb + b] = double(entry[b].ncb + entry[b].act.size());
        pxj_gsumf(2331, mark.data(), 2 * nb);
        const int np = std::max<int>(PAR.nproc, 1);
        double total = 0;
        for (int64_t b = 0; b < nb; ++b) total += mark[nb + b];
        const double share = 1.05 * total / np;
        std::vector<double> run(np + 1, 0.0), held(np + 1, 0.0);
        std::vector<int64_t> back;
        own.clear(), rest.clear();
        owns.assign(np, {});
        for (int64_t b = 0; b < nb; ++b) {
            const int o = int(mark[b]);
            if (o > 0) run[o] += mark[nb + b];
            if (o == 0) {
                rest.push_back(b);
            } else if (run[o] > share) {
                back.push_back(b);
                if (o == PAR.me + 1) drop(b);
            } else {
                held[o] += mark[nb + b];
                owns[o - 1].push_back(b);
            }
        }
        // The blocks given back go first to the processes below 0.95 shares, in turn, up to that
        // level (they evaluate and keep them in the next call); only what is left stays with the
        // counter, the part of the work that is balanced anew in every call.
        const double fill = 0.95 * total / np;
        int r = 1;
        for (int64_t b : back) {
            const double size = mark[nb + b];
            while (r <= np && held[r] + size > fill) ++r;
            if (r > np) {
                rest.push_back(b);
                continue;
            }
            held[r] += size;
            owns[r - 1].push_back(b);
        }
        std::sort(rest.begin(), rest.end());
        own = owns[PAR.me];
        taking = true;
        split = true;
    }
    void drop(int64_t b) {
        words -= entry[b].ncb + 2 * entry[b].act.size();
        entry[b] = Entry{};
        have[b] = 0;
    }
    const Entry* find(int64_t b) const { return have[b] ? &entry[b] : nullptr; }
    bool may_keep(size_t n, size_t nact) const {
        const size_t most = kCacheWords / size_t(std::max<int>(PAR.nproc, 1));
        return (filling || taking) && words + n + 2 * nact <= most;
    }
    // Room for a block's columns of at most n words in the arena, or null when no block is being
    // kept (or none of that size would fit): the block is then formed in the caller's own array.
    double* room(size_t n) { return may_keep(n, 0) ? arena.room(n) : nullptr; }
    // The block's n words of columns at cb (in the room given above, or anywhere else) kept, if
    // they fit.
    void keep(int64_t b, const std::vector<int>& act, const std::vector<double>& amax, const double* cb, size_t n) {
        if (!may_keep(n, act.size())) return;
        entry[b].act = act;
        entry[b].amax = amax;
        double* to = arena.room(n);
        if (to != cb) std::copy_n(cb, n, to);
        arena.commit(n);
        entry[b].cb = to;
        entry[b].ncb = n;
        words += n + 2 * act.size();
        have[b] = 1;
    }
};
BlockCache& block_cache() {
    static BlockCache c;
    return c;
}

}  // namespace

void dftexcor_release() {
    BlockCache& cache = block_cache();
    free_list_counters(cache.lists);
    // The kept columns (up to 1 GiB over the processes) take milliseconds to give back to the
    // system (benzene: 50 ms at one process, up to 10 ms a process at eight): a thread of their own
    // gives them back while the run goes on (nothing reads them any more).
    try {
        std::thread([old = std::move(cache)]() mutable { old = BlockCache{}; }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: given back here.
    }
    cache = BlockCache{};
}

void dftexcor(const double* da, const double* db, double* fa, double* fb, double& exc, double& totele,
              double* totkin) {
    const int nbf = INFOA.num, l2 = nbf * (nbf + 1) / 2;
    const bool open = db != nullptr;
    const int ic = DFTEXC.icfun;
    const bool local_c = ic == 0 || ic == 1 || ic == 5 || ic == 8 || ic == 10;
    const bool tau = METGGA.tauon == 1;
    const bool needgr = !(DFTEXC.ixfun == 1 && local_c) || tau;
    // The kinetic sums enter the Fock matrix only for a functional that depends on them.
    const bool vtau = DFTEXC.ixfun >= 11 || DFTEXC.icfun >= 11;
    const OneBlasThread one_thread;
    exc = totele = 0;
    if (totkin) *totkin = 0;
    std::fill(fa, fa + l2, 0.0);
    if (open) std::fill(fb, fb + l2, 0.0);
    const MolGrid& g = DFT_GRID;
    const double n = double(std::max<int64_t>(g.full, 1));
    double tfock = DFGRID.thresh == 0 ? 1.0e-4 / n : DFGRID.thresh;
    const bool off = tfock < 1.1e-15;
    const double wcut = off ? 1.0e-15 : 1.0e-8 / n;
    const double dcut = off ? 1.0e-15 : SCFOPT.conv / n;
    const double aocut = off ? 1.0e-15 : 1.0e-3 / n;

    // Square densities: alpha (closed shell: half the total) and beta.
    std::vector<double> sa(size_t(nbf) * nbf), sb(open ? size_t(nbf) * nbf : 0);
    const double half = open ? 1.0 : 0.5;
    for (int i = 0, ij = 0; i < nbf; ++i)
        for (int j = 0; j <= i; ++j, ++ij) {
            sa[size_t(i) * nbf + j] = sa[size_t(j) * nbf + i] = half * da[ij];
            if (open) sb[size_t(i) * nbf + j] = sb[size_t(j) * nbf + i] = db[ij];
        }
    std::vector<double> va(size_t(nbf) * nbf, 0.0), vb(open ? size_t(nbf) * nbf : 0, 0.0);
    // With the kinetic sums each density is written as sum_i l_i v_i v_i^T (its Cholesky or
    // eigenvector factor): T_d = sum_i l_i (d_d phi . v_i)^2, and the density and its gradient, then come
    // from one product with the few vectors instead of one with the whole matrix.
    Factor fa_tau, fb_tau;
    if (tau) {
        fa_tau = factor(sa, nbf);
        if (open) fb_tau = factor(sb, nbf);
    }

    // Per unique atom (debug words): energy, electrons and kinetic sum of this process's points.
    const bool debug = RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "DERDFT";
    std::vector<double> per_atom(debug ? 3 * size_t(INFOA.nat + 1) : 0, 0.0);
    double* byatom = debug ? per_atom.data() : nullptr;
    std::vector<Run> runs;
    std::vector<double> cb, dsub, xa, xb, ya, yb, fsub, tsym, sq, rows;
    // Per spin the kinetic Fock factors and kinetic sums; per point the summed quantities.
    std::vector<double> za, zb, tpa, tpb, vsub, usub, pr, pv, fewrows, fewrowsb, sqb;
    std::vector<int> act, pidx, pidxb, slota, slotb;
    std::vector<XcPoint> qs;
    std::vector<int> kept;
    std::vector<double> amax;
    const std::vector<int> shells = shells_by_function();
    BlockCache& cache = block_cache();
    cache.begin(g, needgr, aocut);
    const auto body = [&](int64_t blk) {
        const int64_t b0 = g.bstart[blk];
        const int np = int(g.bstart[blk + 1] - b0);
        const int nc = needgr ? 4 : 1;
        const size_t ld = size_t(nc) * np;
        // The block's active functions (ac, ascending), their peaks (am) and their columns (cbd):
        // kept from the first call on this grid, or formed now (and kept if there is room).
        const BlockCache::Entry* hit = cache.find(blk);
        const int* ac;
        const double* am;
        const double* cbd;
        int na;
        if (hit) {
            ac = hit->act.data(), am = hit->amax.data(), na = int(hit->act.size());
            cbd = hit->cb;
            if (tau && vtau) {
                // The kinetic update scales the block's gradients in place: it works on a copy.
                hold(cb, hit->ncb);
                std::copy_n(hit->cb, hit->ncb, cb.begin());
                cbd = cb.data();
            }
        } else {
            // Formed straight into the room the block will be kept in, unless the kinetic update
            // is to scale it in place.
            double* at = tau && vtau ? nullptr : cache.room(ld * size_t(nbf));
            if (!at) {
                hold(cb, ld * size_t(nbf));
                at = cb.data();
            }
            active_on_block(&g.x[b0], &g.y[b0], &g.z[b0], np, needgr, aocut, shells, act, amax, at);
            cbd = at;
            cache.keep(blk, act, amax, cbd, ld * act.size());
            ac = act.data(), am = amax.data(), na = int(act.size());
        }
        if (na == 0) return;
        const int ldi = int(ld);
        // Runs of consecutive functions among the active ones: the gathers of the density go run
        // by run.
        runs.clear();
        for (int l = 0; l < na; ++l) {
            if (l > 0 && ac[l] == ac[l - 1] + 1)
                ++runs.back().n;
            else
                runs.push_back(Run{l, 1});
        }
        // Densities, gradients and (with the kinetic sums) T of every point.
        pr.assign(size_t(8) * np, 0.0);
        double *ra_p = pr.data(), *rb_p = ra_p + np, *gxa = rb_p + np, *gya = gxa + np, *gza = gya + np;
        double *gxb = gza + np, *gyb = gxb + np, *gzb = gyb + np;
        if (tau) {
            // From the factors: with U = [phi; grad phi] v_i over the active functions,
            // rho = sum_i l_i u_i^2, grad rho = 2 sum_i l_i u_i grad u_i and
            // T_d = sum_i l_i (d_d u_i)^2; one product gives all four rows of every vector.
            auto from_factor = [&](const Factor& f, double* rho, double* g0, double* g1, double* g2,
                                   std::vector<double>& tp) {
                tp.assign(size_t(3) * np, 0.0);
                const int nv = int(f.l.size());
                if (nv == 0) return;
                hold(vsub, size_t(na) * nv);
                for (int i = 0; i < nv; ++i)
                    for (int k = 0; k < na; ++k) vsub[size_t(i) * na + k] = f.v[size_t(i) * nbf + ac[k]];
                hold(usub, ld * nv);
                gemm('N', 'N', ldi, nv, na, 1.0, cbd, ldi, vsub.data(), na, 0.0, usub.data(), ldi);
                double* const gd[3] = {g0, g1, g2};
                tau_block_sums(usub.data(), np, nv, f.l.data(), rho, gd, tp.data());
            };
            from_factor(fa_tau, ra_p, gxa, gya, gza, tpa);
            if (open) from_factor(fb_tau, rb_p, gxb, gyb, gzb, tpb);
            if (vtau) {
                za.assign(size_t(np), 0.0);
                if (open) zb.assign(size_t(np), 0.0);
            }
        } else {
            // X = phi D for each spin (np x na).
            // The density's submatrix over the active functions, gathered run by run.
            auto gather = [&](const std::vector<double>& sq) {
                hold(dsub, size_t(na) * na);
                for (int k = 0; k < na; ++k) {
                    const double* row = sq.data() + size_t(ac[k]) * nbf;
                    double* to = dsub.data() + size_t(k) * na;
                    for (const Run& r : runs) std::copy_n(row + ac[r.l0], r.n, to + r.l0);
                }
            };
            auto density = [&](const std::vector<double>& sq, std::vector<double>& x) {
                gather(sq);
                hold(x, size_t(np) * na);
                block_product_nn(np, na, na, cbd, ldi, dsub.data(), na, x.data(), np);
            };
            // Closed shell with gradients: the sums straight from the product's tiles where the
            // product is formed here (reading the density matrix in place).
            if (needgr && !open && block_product_nn_fits(np, na, na)) {
                block_density_gradient(np, na, cbd, ldi, sa.data(), nbf, ac, ra_p, gxa, gya, gza);
            } else {
                density(sa, xa);
                if (open) density(sb, xb);
                // Function index outer, so that the inner loops run over contiguous points (the sums
                // keep the function order of a per-point loop).
                for (int k = 0; k < na; ++k) {
                    const double* c = cbd + size_t(k) * ld;
                    const double* x = xa.data() + size_t(k) * np;
                    if (needgr && !open) {
                        // The next function's derivative rows, which no earlier pass over the block read.
                        if (k + 1 < na)
                            for (size_t o = 0; o < size_t(3) * np; o += 8) __builtin_prefetch(c + ld + np + o);
                        block_add_density_gradient(x, c, ra_p, gxa, gya, gza, np);
                        continue;
                    }
                    block_add_density(x, c, ra_p, np);
                    if (open) block_add_density(xb.data() + size_t(k) * np, c, rb_p, np);
                    if (needgr) {
                        block_add_gradient(x, c + np, c + 2 * np, c + 3 * np, gxa, gya, gza, np);
                        if (open)
                            block_add_gradient(xb.data() + size_t(k) * np, c + np, c + 2 * np, c + 3 * np, gxb, gyb,
                                               gzb, np);
                    }
                }
            }
        }
        // Per point: weight, half the density derivative and the gradient derivatives of each
        // spin; zero at points that are left out, so they add nothing below.
        pv.assign(size_t(9) * np, 0.0);
        double *wp = pv.data(), *hva = wp + np, *hvb = hva + np, *vxa = hvb + np, *vya = vxa + np, *vza = vya + np;
        double *vxb = vza + np, *vyb = vxb + np, *vzb = vyb + np;
        bool used = false;
        // The points that are kept, gathered for the functional, then taken in the same order.
        hold_points(qs, np);
        kept.clear();
        for (int p = 0; p < np; ++p) {
            const int atom = g.atom[b0 + p];
            const double w = g.w[b0 + p] * g.fac[atom];
            if (std::abs(w) < wcut) continue;
            XcPoint& q = qs[kept.size()];
            q = XcPoint{};
            q.wt = w;
            q.ra = ra_p[p];
            if (open) q.rb = rb_p[p];
            if (needgr) {
                q.ga[0] = gxa[p], q.ga[1] = gya[p], q.ga[2] = gza[p];
                if (open) q.gb[0] = gxb[p], q.gb[1] = gyb[p], q.gb[2] = gzb[p];
            }
            if (tau)
                for (int d = 0; d < 3; ++d) {
                    q.taua[d] = tpa[size_t(d) * np + p];
                    if (open) q.taub[d] = tpb[size_t(d) * np + p];
                }
            if (!open) {
                q.rb = q.ra;
                for (int i = 0; i < 3; ++i) q.gb[i] = q.ga[i], q.taub[i] = q.taua[i];
            }
            if (std::abs(q.ra + q.rb) < dcut) continue;
            q.saa = q.ga[0] * q.ga[0] + q.ga[1] * q.ga[1] + q.ga[2] * q.ga[2];
            q.sbb = q.gb[0] * q.gb[0] + q.gb[1] * q.gb[1] + q.gb[2] * q.gb[2];
            q.sab = q.ga[0] * q.gb[0] + q.ga[1] * q.gb[1] + q.ga[2] * q.gb[2];
            kept.push_back(p);
        }
        const int nq = int(kept.size());
        calcexc_points(qs.data(), nq);
        for (int j = 0; j < nq; ++j) {
            XcPoint& q = qs[j];
            const int p = kept[j];
            const int atom = g.atom[b0 + p];
            const double w = q.wt;
            if (open && INFOA.nb == 0) q.vrb = 0;
            exc += q.ex1 + q.ex2 + q.ec;
            totele += w * (q.ra + q.rb);
            if (byatom) {
                byatom[3 * atom] += q.ex1 + q.ex2 + q.ec;
                byatom[3 * atom + 1] += w * (q.ra + q.rb);
                if (tau) byatom[3 * atom + 2] += 0.5 * w * (q.taua[0] + q.taua[1] + q.taua[2] + q.taub[0] + q.taub[1] + q.taub[2]);
            }
            if (totkin && tau)
                *totkin += 0.5 * w * (q.taua[0] + q.taua[1] + q.taua[2] + q.taub[0] + q.taub[1] + q.taub[2]);
            if (open && INFOA.nb == 0) q.vtaub = 0;
            if (tau && vtau) {
                za[p] = 0.5 * w * q.vtaua;
                if (open) zb[p] = 0.5 * w * q.vtaub;
            }
            used = true;
            wp[p] = w;
            hva[p] = 0.5 * q.vra;
            vxa[p] = q.vga[0], vya[p] = q.vga[1], vza[p] = q.vga[2];
            if (open) {
                hvb[p] = 0.5 * q.vrb;
                vxb[p] = q.vgb[0], vyb[p] = q.vgb[1], vzb[p] = q.vgb[2];
            }
        }
        if (!used) return;
        // The kinetic term sum_p w vT grad phi_mu . grad phi_nu is symmetric: with the points split
        // by the sign of z = w vT / 2, it is the difference of two symmetric rank-k updates of the
        // rows sqrt(2|z|) grad phi (half the work of a general product), kept as the upper triangle
        // of tsym (element (l, k) at tsym[j_k nk + j_l], j the places below). Most points of a
        // block share one sign (all but a few per cent): that update takes every point, the others
        // with a zero factor. The few points of the other sign are gathered on their own. When no
        // later step reads the block's function gradients (in place: the closed shell, and the
        // beta spin), they are scaled where they stand and the update reads them from the block's
        // columns, else from a scaled copy. Both are formed in the pass that builds Y, which reads
        // the gradients anyway.
        struct Kin {
            bool on = false, pos = true, in_place = false;
            int nk = 0;                        // functions the update takes
            const int* slot = nullptr;         // each function's place among them, -1 if left out
            int m = 0;                         // points of the other sign
            double* few = nullptr;             // their rows, 3m per function
            double* copy = nullptr;            // the scaled copy (3 np per function) unless in place
        };
        // A function is left out of the update when no element of its row can reach the Fock
        // threshold: |sum_p 2 z_p grad phi_mu . grad phi_nu| <= Z max|grad phi_mu| max|grad phi_nu|
        // with Z = sum_p 2 |z_p|, the maxima bounded by those taken in choosing the active functions.
        auto kin_split = [&](const std::vector<double>& z, bool in_place, std::vector<double>& s,
                             std::vector<int>& idx, std::vector<double>& few, std::vector<double>& copy,
                             std::vector<int>& slot) {
            Kin kn;
            int npos = 0, nneg = 0;
            double zsum = 0;
            for (int p = 0; p < np; ++p) npos += z[p] > 0, nneg += z[p] < 0, zsum += 2 * std::abs(z[p]);
            if (npos + nneg == 0) return kn;
            slot.assign(na, -1);
            double big = 0;
            for (int k = 0; k < na; ++k) big = std::max(big, am[k]);
            for (int k = 0; k < na; ++k)
                if (off || zsum * am[k] * big >= tfock) slot[k] = kn.nk++;
            if (kn.nk == 0) return kn;
            kn.slot = slot.data();
            kn.on = true;
            kn.in_place = in_place;
            kn.pos = npos >= nneg;
            kn.m = kn.pos ? nneg : npos;
            // s: the factors of the update of the common sign at all np points (zero at the
            // others), then those of the m points of the other sign.
            hold(s, size_t(np) + kn.m);
            idx.clear();
            for (int p = 0; p < np; ++p)
                if (kn.pos ? z[p] < 0 : z[p] > 0) idx.push_back(p);
            for (int j = 0; j < kn.m; ++j) s[np + j] = std::sqrt(2 * std::abs(z[idx[j]]));
            for (int p = 0; p < np; ++p)
                s[p] = (kn.pos ? z[p] > 0 : z[p] < 0) ? std::sqrt(2 * std::abs(z[p])) : 0.0;
            if (kn.m > 0) {
                hold(few, size_t(3) * kn.m * kn.nk);
                kn.few = few.data();
            }
            if (!in_place) {
                hold(copy, size_t(3) * np * kn.nk);
                kn.copy = copy.data();
            }
            return kn;
        };
        // Function k's kinetic rows, in its place j among the functions the update takes: the
        // other sign's gathered first (from the unscaled gradients). In place, the scaled
        // gradients go to the gradient rows of the block's column j (j <= k: that column's own
        // were read before, in this pass).
        auto kin_rows = [&](const Kin& kn, const std::vector<double>& s, const std::vector<int>& idx, int k) {
            if (!kn.on) return;
            const int j = kn.slot[k];
            if (j < 0) return;
            double* g = cb.data() + size_t(k) * ld + np;
            const int m = kn.m;
            if (m > 0) {
                double* r = kn.few + size_t(j) * 3 * m;
                for (int d = 0; d < 3; ++d)
                    for (int q = 0; q < m; ++q) r[size_t(d) * m + q] = s[np + q] * g[size_t(d) * np + idx[q]];
            }
            if (kn.in_place && j == k)
                scale_rows(s.data(), g, np);
            else
                scale_rows(s.data(), g, kn.in_place ? cb.data() + size_t(j) * ld + np : kn.copy + size_t(j) * 3 * np,
                           np);
        };
        Kin kna, knb;
        if (tau && vtau) {
            kna = kin_split(za, !open, sq, pidx, fewrows, rows, slota);
            if (open) knb = kin_split(zb, true, sqb, pidxb, fewrowsb, rows, slotb);
        }
        // Y = w (v/2 phi + vgrad . grad phi); the block adds phi^T Y + Y^T phi.
        hold(ya, size_t(np) * na);
        if (open) hold(yb, size_t(np) * na);
        for (int k = 0; k < na; ++k) {
            const double* c = cbd + size_t(k) * ld;
            block_potential_row(wp, hva, vxa, c, needgr, ya.data() + size_t(k) * np, np);
            if (open) block_potential_row(wp, hvb, vxb, c, needgr, yb.data() + size_t(k) * np, np);
            // Alpha first: in an open shell its copy is taken before beta scales in place.
            kin_rows(kna, sq, pidx, k);
            kin_rows(knb, sqb, pidxb, k);
        }
        auto kinetic_fock = [&](const Kin& kn) {
            if (!kn.on) return false;
            int n = kn.nk;
            std::fill_n(tsym.begin(), size_t(n) * n, 0.0);
            const double one = 1.0;
            const double* a = kn.in_place ? cb.data() + np : kn.copy;
            const int lda = kn.in_place ? ldi : 3 * np;
            int k3 = 3 * np;
            double alpha = kn.pos ? 1.0 : -1.0;
            dsyrk_("U", "T", &n, &k3, &alpha, a, &lda, &one, tsym.data(), &n);
            if (kn.m == 0) return true;
            k3 = 3 * kn.m;
            alpha = -alpha;
            dsyrk_("U", "T", &n, &k3, &alpha, kn.few, &k3, &one, tsym.data(), &n);
            return true;
        };
        auto fock = [&](const std::vector<double>& y, std::vector<double>& v, const Kin& kn) {
            hold(fsub, size_t(na) * na);
            block_product_tn(na, na, np, cbd, ldi, y.data(), np, fsub.data(), na);
            bool kin = false;
            if (tau && vtau) {
                hold(tsym, size_t(na) * na);
                kin = kinetic_fock(kn);
            }
            // Only the lower triangle of v is read at the end (act is ascending, so k >= l there);
            // each element gets the same sum that its mirror image would.
            // The kinetic part of element (k, l) is at tsym[j_k nk + j_l] (j the places).
            for (int k = 0; k < na; ++k) {
                double* __restrict vk = v.data() + size_t(ac[k]) * nbf;
                const double* __restrict fk = fsub.data() + size_t(k) * na;
                const int jk = kin ? kn.slot[k] : -1;
                if (jk < 0) {
                    for (int l = 0; l <= k; ++l) vk[ac[l]] += fk[l] + fsub[size_t(l) * na + k];
                    continue;
                }
                const double* __restrict tk = tsym.data() + size_t(jk) * kn.nk;
                const int* __restrict jl = kn.slot;
                for (int l = 0; l <= k; ++l) {
                    double t = fk[l] + fsub[size_t(l) * na + k];
                    if (jl[l] >= 0) t += tk[jl[l]];
                    vk[ac[l]] += t;
                }
            }
        };
        fock(ya, va, kna);
        if (open) fock(yb, vb, knb);
    };
    // Once every process's blocks are kept, a process that is through with its own and the dealt
    // ones takes over the blocks another has not reached yet (forming their functions itself).
    if (cache.split && !cache.taking)
        grid_blocks(g, cache.owns, cache.rest, cache.lists, body);
    else
        grid_blocks(g, cache.own, cache.rest, body);
    for (int i = 0, ij = 0; i < nbf; ++i)
        for (int j = 0; j <= i; ++j, ++ij) {
            fa[ij] = va[size_t(i) * nbf + j];
            if (open) fb[ij] = vb[size_t(i) * nbf + j];
        }
    if (debug && PAR.maswrk) {
        double run[3] = {0, 0, 0};
        for (int a = 1; a <= INFOA.nat; ++a) {
            if (a >= int(GRIDSYM.iunique.size()) || GRIDSYM.iunique[a] == 0) continue;
            for (int k = 0; k < 3; ++k) run[k] += per_atom[3 * a + k];
            fwrite(IOFILE.iw, "(/,5X,'ATM',I8,' EXC=',F20.10,5X,'TOTELE=',F20.10,'TOTKIN=',F20.10)", a, run[0],
                   run[1], run[2]);
        }
    }
}

}  // namespace korvid
