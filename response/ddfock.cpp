// Distributed-data Fock-like builds: densities and Fock-like matrices of many perturbations held
// in distributed arrays (column (mu-1)*NDENS+d is column mu of matrix d), a process holding only
// the columns of the two shells of the shell pair it works on. Some integral quartets are computed
// up to three times, in the index orders that keep every contribution within those columns.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "pxj/dlbahead.h"
#include "pxj/pxj.h"
#include "response/response_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Work of the builds, sized once per basis. The integrals of the quartet in work are read as
// at[x*st[0] + y*st[1] + z*st[2] + w*st[3]] for the functions x, y, z, w of its four shells.
struct DdWork {
    std::vector<double> ghondo, block;
    int nfmax = 0;
    int64_t nshell = -1;
    const double* at = nullptr;
    int64_t st[4] = {0, 0, 0, 0};
};
DdWork DDW;

int first_fn(int sh) { return NSHEL.kloc[sh]; }
int nfun(int sh) { return NSHEL.kmax[sh] - NSHEL.kmin[sh] + 1; }

void size_work() {
    set_quartet_layout();
    int lmax = 0;
    baschk(lmax);
    DDW.nfmax = lmax <= 1 ? 4 : lmax == 2 ? 6 : lmax == 3 ? 10 : lmax == 4 ? 15 : lmax == 5 ? 21 : 28;
    const int64_t n = SHLEXC.nangm;
    DDW.ghondo.assign(size_t(n * n * n * n), 0.0);
    const int64_t f = DDW.nfmax;
    DDW.block.assign(size_t(f * f * f * f), 0.0);
    DDW.nshell = NSHEL.nshell;
}

// The integrals (AB|CD) in this order, over the four shells' functions, through DDW.at and
// DDW.st. The engine may take the shells in another order (the rotated-axis engine for s, p and L
// quartets, otherwise Rys quadrature) and fills only the canonical elements of equal shells. When
// no two shells of a pair, nor the two pairs, are the same, every element is canonical and the
// engine's buffer is read in place with permuted strides; otherwise each element of a dense block
// (block[((a*nb + b)*nc + c)*nd + d]) is taken from the canonical element it equals. False when
// the quartet vanishes.
bool quartet(int A, int B, int C, int D) {
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    SHLNOS.nij = 1;
    shellquart(A, B, C, D, DDW.ghondo.data());
    if (SHLNOS.nij == 0) return false;
    // Each canonical element the engine filled (in its shell order) is the integral of every
    // position of (AB|CD) whose shells match under one of the eight index symmetries of the
    // integral; those symmetries depend on the shells alone.
    const int sa = ERIOUT.ish, sb = ERIOUT.jsh, sc = ERIOUT.ksh, sd = ERIOUT.lsh;
    const int64_t s1 = ERIOUT.ist, s2 = ERIOUT.jst, s3 = ERIOUT.kst, s4 = ERIOUT.lst;
    const int want[4] = {A, B, C, D};
    const int n[4] = {nfun(A), nfun(B), nfun(C), nfun(D)};
    const int64_t m[4] = {int64_t(n[1]) * n[2] * n[3], int64_t(n[2]) * n[3], n[3], 1};
    const int sh[4] = {sa, sb, sc, sd};
    static constexpr int perm[8][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 3, 2}, {1, 0, 3, 2},
                                       {2, 3, 0, 1}, {3, 2, 0, 1}, {2, 3, 1, 0}, {3, 2, 1, 0}};
    // Strides of the block by the engine's four function offsets, one set per matching symmetry.
    int64_t st[8][4];
    int nst = 0;
    const int* first = nullptr;
    for (const auto& p : perm) {
        if (sh[p[0]] != want[0] || sh[p[1]] != want[1] || sh[p[2]] != want[2] || sh[p[3]] != want[3]) continue;
        for (int q = 0; q < 4; ++q) st[nst][p[q]] = m[q];
        if (nst == 0) first = p;
        ++nst;
    }
    if (nst == 1) {
        // Position q of (AB|CD) is the engine's position first[q].
        const int64_t es[4] = {s1, s2, s3, s4};
        for (int q = 0; q < 4; ++q) DDW.st[q] = es[first[q]];
        DDW.at = DDW.ghondo.data();
        return true;
    }
    for (int q = 0; q < 4; ++q) DDW.st[q] = m[q];
    DDW.at = DDW.block.data();
    const bool same = sa == sc && sb == sd;
    const int a0 = NSHEL.kmin[sa], b0 = NSHEL.kmin[sb], c0 = NSHEL.kmin[sc], d0 = NSHEL.kmin[sd];
    double* const block = DDW.block.data();
    const double* const g = DDW.ghondo.data();
    int ab = 0;
    for (int a = a0; a <= NSHEL.kmax[sa]; ++a)
        for (int b = b0; b <= (sa == sb ? a : NSHEL.kmax[sb]); ++b) {
            ++ab;
            int cd = 0;
            for (int c = c0; c <= NSHEL.kmax[sc]; ++c)
                for (int d = d0; d <= (sc == sd ? c : NSHEL.kmax[sd]); ++d) {
                    if (same && ++cd > ab) goto next_ab;
                    {
                        const int fa = a - a0, fb = b - b0, fc = c - c0, fd = d - d0;
                        const double v = g[size_t(fa * s1 + fb * s2 + fc * s3 + fd * s4)];
                        for (int t = 0; t < nst; ++t)
                            block[size_t(fa * st[t][0] + fb * st[t][1] + fc * st[t][2] + fd * st[t][3])] = v;
                    }
                }
        next_ab:;
        }
    return true;
}

// Local function pairs (x, y) of shells P, Q in loop order, y <= x when P = Q.
inline int pair_rank(int x, int y, int nq, bool tri) { return tri ? x * (x + 1) / 2 + y : x * nq + y; }

// Columns of one held shell: density and Fock-like buffers of NUM*stride*n words (room for NFMAX).
struct Held {
    int shell = 0;
    double* d = nullptr;
    double* f = nullptr;
};

struct Build {
    int num, ndens, hd, hf;
    // The buffers' stride over the densities: NDENS rounded up to the vector width of the update
    // kernels, so that their loops have no remainder; the padding holds zero densities (never
    // written) and its Fock-like elements are never sent.
    int stride;
    Held I, J;
    int64_t nint = 0;
    double cutoff = 0;
    std::vector<double> patch;
    // The density columns a later task holds in the I (0) or J (1) buffer, asked for while the
    // current task computes.
    struct Ahead {
        int shell = 0, request = 0;
        std::vector<double> cols;
    } ahead[2];
    std::vector<double> store;
    // The four buffers in one zeroed block, each on a cache line (the rows, a multiple of eight
    // doubles long, then never straddle two lines) and each a different quarter of a page past a
    // page boundary: a store to one buffer and a load from the same place in another would
    // otherwise share their low twelve address bits and the load would wait for the store.
    void size(int nfmax) {
        constexpr size_t page = 512, line = 8;  // in doubles
        const size_t words = (size_t(num) * stride * nfmax + page - 1) / page * page;
        store.assign(4 * words + 6 * page + line, 0.0);
        const size_t lead = (line - (reinterpret_cast<uintptr_t>(store.data()) / sizeof(double)) % line) % line;
        double* const base = store.data() + lead;
        const size_t skew = (page - (reinterpret_cast<uintptr_t>(base) / sizeof(double)) % page) % page;
        double* at[4];
        for (int b = 0; b < 4; ++b) at[b] = base + skew + size_t(b) * (words + page + page / 4);
        I.d = at[0], I.f = at[1], J.d = at[2], J.f = at[3];
        patch.resize(size_t(num) * ndens * nfmax);
        for (Ahead& a : ahead) a.cols.resize(patch.size());
    }
    // Element (row r, function c of the held shell, density k) of a buffer lies at
    // (c*NUM + r)*stride + k: the buffers keep the densities of one element together (the array's
    // columns are rearranged on the way in and out, eight rows at a time).
    void hold(Held& h, int shell) {
        if (h.shell == shell) return;
        if (h.shell != 0) flush(h);
        const int n = nfun(shell), c0 = (first_fn(shell) - 1) * ndens + 1;
        std::fill(h.f, h.f + size_t(num) * stride * n, 0.0);
        Ahead& a = ahead[&h == &I ? 0 : 1];
        const double* cols = patch.data();
        if (a.shell != 0) pxj_get_wait(a.request);
        if (a.shell == shell) cols = a.cols.data();
        else pxj_get(hd, 1, num, c0, c0 + n * ndens - 1, patch.data());
        a.shell = 0;
        double* const d = h.d;
        for (int c = 0; c < n; ++c)
            for (int r0 = 0; r0 < num; r0 += 8)
                for (int k = 0; k < ndens; ++k) {
                    const double* src = cols + (int64_t(c) * ndens + k) * num;
                    for (int r = r0; r < std::min(num, r0 + 8); ++r) d[(int64_t(c) * num + r) * stride + k] = src[r];
                }
        h.shell = shell;
    }
    // Asks for the density columns of `shell` for the buffer h, unless h holds them already.
    void ask(Held& h, int shell) {
        if (h.shell == shell) return;
        Ahead& a = ahead[&h == &I ? 0 : 1];
        if (a.shell != 0) pxj_get_wait(a.request);
        const int n = nfun(shell), c0 = (first_fn(shell) - 1) * ndens + 1;
        pxj_get_ahead(hd, 1, num, c0, c0 + n * ndens - 1, a.cols.data(), a.request);
        a.shell = shell;
    }
    void flush(Held& h) {
        if (h.shell == 0) return;
        const int n = nfun(h.shell), c0 = (first_fn(h.shell) - 1) * ndens + 1;
        const double* const f = h.f;
        for (int c = 0; c < n; ++c)
            for (int r0 = 0; r0 < num; r0 += 8)
                for (int k = 0; k < ndens; ++k) {
                    double* dst = patch.data() + (int64_t(c) * ndens + k) * num;
                    for (int r = r0; r < std::min(num, r0 + 8); ++r) dst[r] = f[(int64_t(c) * num + r) * stride + k];
                }
        pxj_acc(hf, 1, num, c0, c0 + n * ndens - 1, patch.data());
    }
};

// f -= y d over n densities.
[[gnu::always_inline]] inline void sub1(double* __restrict f, const double* __restrict d, double y, int n) {
    for (int q = 0; q < n; ++q) f[q] -= y * d[q];
}

// f1 -= y d1, f2 -= y d2, f3 -= y d3, f4 -= y d4 over n densities, the four targets distinct.
[[gnu::always_inline]] inline void sub4(double* __restrict f1, double* __restrict f2, double* __restrict f3, double* __restrict f4,
                 const double* __restrict d1, const double* __restrict d2, const double* __restrict d3,
                 const double* __restrict d4, double y, int n) {
    for (int q = 0; q < n; ++q) {
        f1[q] -= y * d1[q];
        f2[q] -= y * d2[q];
        f3[q] -= y * d3[q];
        f4[q] -= y * d4[q];
    }
}

// f1 += p d1, f2 += p d2 over n densities, the two targets distinct.
[[gnu::always_inline]] inline void add2(double* __restrict f1, double* __restrict f2, const double* __restrict d1,
                 const double* __restrict d2, double p, int n) {
    for (int q = 0; q < n; ++q) {
        f1[q] += p * d1[q];
        f2[q] += p * d2[q];
    }
}

// Exchange of (IJ|KL): F(l,i) -= y D(k,j); F(k,i) -= y D(l,j); F(l,j) -= y D(k,i); F(k,j) -= y D(l,i).
// i lies in the held shell I; j in the held shell J, or in I when the two shells are one.
[[gnu::always_inline]] inline void dirfck1_body(Build& b, int A, int B, int C, int D) {
    const int na = nfun(A), nb = nfun(B), nc = nfun(C), nd = nfun(D);
    const int fa = first_fn(A), fb = first_fn(B), fc = first_fn(C), fd = first_fn(D);
    const bool ab = A == B, cd = C == D, same = A == C && B == D;
    const int nden = b.stride;
    Held& hi = b.I;
    Held& hj = B == b.I.shell ? b.I : b.J;
    const size_t col = size_t(b.num) * nden;
    for (int x = 0; x < na; ++x)
        for (int y = 0; y < (ab ? x + 1 : nb); ++y) {
            const int i = fa + x, j = fb + y;
            const int ci = i - first_fn(hi.shell), cj = j - first_fn(hj.shell);
            double* const fi = hi.f + size_t(ci) * col;
            double* const fj = hj.f + size_t(cj) * col;
            const double* const di = hi.d + size_t(ci) * col;
            const double* const dj = hj.d + size_t(cj) * col;
            for (int z = 0; z < nc; ++z)
                for (int w = 0; w < (cd ? z + 1 : nd); ++w) {
                    if (same && pair_rank(z, w, nd, cd) > pair_rank(x, y, nb, ab)) continue;
                    const double g = DDW.at[x * DDW.st[0] + y * DDW.st[1] + z * DDW.st[2] + w * DDW.st[3]];
                    if (std::fabs(g) < b.cutoff) continue;
                    ++b.nint;
                    const int k = fc + z, l = fd + w;
                    double yv = g;
                    if (i == j) yv *= 0.5;
                    if (k == l) yv *= 0.5;
                    if (i == k && j == l) yv *= 0.5;
                    const size_t rk = size_t(k - 1) * nden, rl = size_t(l - 1) * nden;
                    double* fli = fi + rl;
                    double* fki = fi + rk;
                    double* flj = fj + rl;
                    double* fkj = fj + rk;
                    const double* dkj = dj + rk;
                    const double* dlj = dj + rl;
                    const double* dki = di + rk;
                    const double* dli = di + rl;
                    if (k != l && fi != fj) {
                        sub4(fli, fki, flj, fkj, dkj, dlj, dki, dli, yv, nden);
                        continue;
                    }
                    // Coinciding targets take their updates one after the other (each element
                    // of a target depends only on the same element of the others).
                    sub1(fli, dkj, yv, nden);
                    sub1(fki, dlj, yv, nden);
                    sub1(flj, dki, yv, nden);
                    sub1(fkj, dli, yv, nden);
                }
        }
}

// Coulomb of (AB|CD), A the held shell I, the held shell J third (fourth with `fourth`):
// F(b,a) += p D(o,h); F(o,h) += p D(b,a), h the function of J, o the other of c and d. The
// first target lies in the I buffers and the second in the J buffers (a copy of their own when
// I and J are one shell), so the two never coincide.
[[gnu::always_inline]] inline void dirfck2_body(Build& b, int A, int B, int C, int D, bool fourth) {
    const int na = nfun(A), nb = nfun(B), nc = nfun(C), nd = nfun(D);
    const int fa = first_fn(A), fb = first_fn(B), fc = first_fn(C), fd = first_fn(D);
    const bool ab = A == B, cd = C == D, same = A == C && B == D;
    const int nden = b.stride;
    const size_t col = size_t(b.num) * nden;
    const int fi0 = first_fn(b.I.shell), fj0 = first_fn(b.J.shell);
    for (int x = 0; x < na; ++x) {
        const int a = fa + x;
        double* const fa_col = b.I.f + size_t(a - fi0) * col;
        const double* const da_col = b.I.d + size_t(a - fi0) * col;
        for (int y = 0; y < (ab ? x + 1 : nb); ++y)
            for (int z = 0; z < nc; ++z)
                for (int w = 0; w < (cd ? z + 1 : nd); ++w) {
                    if (same && pair_rank(z, w, nd, cd) > pair_rank(x, y, nb, ab)) continue;
                    const double g = DDW.at[x * DDW.st[0] + y * DDW.st[1] + z * DDW.st[2] + w * DDW.st[3]];
                    if (std::fabs(g) < b.cutoff) continue;
                    ++b.nint;
                    const int bb = fb + y, c = fc + z, d = fd + w;
                    double p = 4.0 * g;
                    if (a == bb) p *= 0.5;
                    if (c == d) p *= 0.5;
                    if (a == c && bb == d) p *= 0.5;
                    const int h = fourth ? d : c, o = fourth ? c : d;
                    const size_t ch = size_t(h - fj0) * col;
                    add2(fa_col + size_t(bb - 1) * nden, b.J.f + ch + size_t(o - 1) * nden,
                         b.J.d + ch + size_t(o - 1) * nden, da_col + size_t(bb - 1) * nden, p, nden);
                }
    }
}

// The updates are separate multiplies and adds over the densities (no fused multiply-adds), so
// the wider vectors of AVX2 and AVX-512 give the same sums as the baseline build.
[[gnu::noinline]] void dirfck1_base(Build& b, int A, int B, int C, int D) { dirfck1_body(b, A, B, C, D); }
[[gnu::noinline, gnu::target("avx2")]] void dirfck1_avx2(Build& b, int A, int B, int C, int D) {
    dirfck1_body(b, A, B, C, D);
}
[[gnu::noinline, gnu::target("avx512f,prefer-vector-width=512")]] void dirfck1_avx512(Build& b, int A, int B, int C,
                                                                                      int D) {
    dirfck1_body(b, A, B, C, D);
}
[[gnu::noinline]] void dirfck2_base(Build& b, int A, int B, int C, int D, bool fourth) {
    dirfck2_body(b, A, B, C, D, fourth);
}
[[gnu::noinline, gnu::target("avx2")]] void dirfck2_avx2(Build& b, int A, int B, int C, int D, bool fourth) {
    dirfck2_body(b, A, B, C, D, fourth);
}
[[gnu::noinline, gnu::target("avx512f,prefer-vector-width=512")]] void dirfck2_avx512(Build& b, int A, int B, int C,
                                                                                      int D, bool fourth) {
    dirfck2_body(b, A, B, C, D, fourth);
}

// Vector width in doubles of the update kernels this processor runs (KORVID_DDVEC=2, 4 or 8
// caps it, for comparisons).
int kernel_width() {
    __builtin_cpu_init();
    int w = __builtin_cpu_supports("avx512f") ? 8 : __builtin_cpu_supports("avx2") ? 4 : 2;
    if (const char* cap = std::getenv("KORVID_DDVEC")) w = std::min(w, std::max(2, std::atoi(cap)));
    return w;
}
const int WIDTH = kernel_width();

void dd_dirfck1(Build& b, int A, int B, int C, int D) {
    if (WIDTH >= 8) dirfck1_avx512(b, A, B, C, D);
    else if (WIDTH >= 4) dirfck1_avx2(b, A, B, C, D);
    else dirfck1_base(b, A, B, C, D);
}
void dd_dirfck2(Build& b, int A, int B, int C, int D, bool fourth) {
    if (WIDTH >= 8) dirfck2_avx512(b, A, B, C, D, fourth);
    else if (WIDTH >= 4) dirfck2_avx2(b, A, B, C, D, fourth);
    else dirfck2_base(b, A, B, C, D, fourth);
}

}  // namespace

void dd_aoshld(const double* d, double* dsh, int num) {
    const int nshell = NSHEL.nshell;
    int64_t pos = 0;
    for (int ii = 1; ii <= nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj, ++pos) {
            double big = 0;
            for (int m = first_fn(ii); m < first_fn(ii) + nfun(ii); ++m)
                for (int v = first_fn(jj); v < first_fn(jj) + nfun(jj) && (ii != jj || v <= m); ++v)
                    big = std::max(big, std::fabs(d[size_t(v - 1) * num + m - 1]));
            dsh[pos] = std::max(dsh[pos], big);
        }
}

void dd_twoei(bool schwarz, int64_t& nint, int64_t& nskip, int num, const double* xints, const double* dsh,
              int ndens, int hd, int hf) {
    if (DDW.nshell != NSHEL.nshell || DDW.ghondo.empty()) size_work();
    Build b{num, ndens, hd, hf, (ndens + WIDTH - 1) / WIDTH * WIDTH, {}, {}, 0, SHLT.cutoff, {}, {}, {}};
    b.size(DDW.nfmax);
    nint = nskip = 0;
    const int nshell = NSHEL.nshell;
    const int32_t* ia = IJPAIR.ia.data();
    const bool dynamic = PAR.goparr() && PAR.ibtyp == 1;
    // Each task knows the number of this process's next one: in turn it is NPROC further on;
    // with the shared counter, it was drawn ahead while the previous task computed, and the one
    // after it is asked for now. The next task's density columns are asked for as well, so that
    // both round trips overlap the work.
    const int64_t ntask = int64_t(nshell) * (nshell + 1) / 2;
    int64_t t = -1, mine = -1;
    if (dynamic) pxj_dlbnext(mine);
    auto shells_of = [](int64_t task, int& i, int& j) {
        i = int((1.0 + std::sqrt(1.0 + 8.0 * double(task))) / 2.0);
        while (int64_t(i) * (i - 1) / 2 > task) --i;
        while (int64_t(i) * (i + 1) / 2 <= task) ++i;
        j = int(task - int64_t(i) * (i - 1) / 2) + 1;
    };
    auto sp = [](int p, int q) { return p >= q ? int64_t(p) * (p - 1) / 2 + q - 1 : int64_t(q) * (q - 1) / 2 + p - 1; };
    // Screening and evaluation of one quartet in the order given.
    auto compute = [&](int A, int B, int C, int D) {
        if (schwarz) {
            // The density factor takes the quartet in canonical order.
            int p = std::max(A, B), q = std::min(A, B), r = std::max(C, D), s = std::min(C, D);
            if (p < r || (p == r && q < s)) std::swap(p, r), std::swap(q, s);
            const double bound = xints[sp(A, B)] * xints[sp(C, D)] * schwdn(dsh, p, q, r, s, ia);
            if (bound < SHLT.cutoff) {
                ++nskip;
                return false;
            }
        }
        return quartet(A, B, C, D);
    };
    for (int I = 1; I <= nshell; ++I) {
        double cpu = 0;
        tsecnd(cpu);
        if (RESTAR.timlim > 0 && cpu >= RESTAR.timlim) {
            if (PAR.maswrk)
                fwrite(6, "(/,/,1X,'*** THIS JOB HAS EXHAUSTED ITS CPU TIME ***',/,1X,'     (WHILE COMPUTING 2E- "
                          "INTEGRALS)',/,/,/)");
            abrt();
        }
        for (int J = 1; J <= I; ++J) {
            ++t;
            int64_t next = t + 1;
            if (PAR.goparr()) {
                if (dynamic) {
                    if (t != mine) continue;
                    pxj_dlbnext(mine);
                    pxj_dlbahead();
                    next = mine;
                } else if ((PAR.me + t) % PAR.nproc != 0) {
                    continue;
                } else {
                    next = t + PAR.nproc;
                }
            }
            b.hold(b.I, I);
            b.hold(b.J, J);
            if (next < ntask) {
                int ni = 0, nj = 0;
                shells_of(next, ni, nj);
                b.ask(b.I, ni);
                b.ask(b.J, nj);
            }
            for (int K = 1; K <= I; ++K)
                for (int L = 1; L <= (K == I ? J : K); ++L) {
                    const bool perm_ii = K == J && J < I && L < J;
                    const bool abbc = perm_ii || (J < L && L == K && K < I);
                    const bool skip_second = J < L && L < K && K < I;
                    const bool comp_second = J < I && K < J && L < K;
                    if (compute(I, J, K, L)) dd_dirfck1(b, I, J, K, L);
                    if (!skip_second) {
                        if (perm_ii) {
                            if (compute(I, L, J, J)) dd_dirfck2(b, I, L, J, J, abbc);
                        } else {
                            const int jp = std::max(J, L), lp = std::min(J, L);
                            if (compute(I, K, jp, lp)) dd_dirfck2(b, I, K, jp, lp, abbc);
                        }
                    }
                    if (comp_second && compute(I, L, J, K)) dd_dirfck2(b, I, L, J, K, false);
                }
        }
    }
    b.flush(b.I);
    b.flush(b.J);
    nint = b.nint;
    pxj_sync(2410);
    if (dynamic) pxj_dlbreset();
}

void dd_aoflm2(int num, int ndens, int hd, int hf, const double* dsh, int64_t& nint, int64_t& nskip) {
    nint = nskip = 0;
    symoff();
    const bool schwarz = INTOPT.schwrz == 1;
    const int64_t nsh = NSHEL.nshell;
    std::vector<double> xints(size_t(nsh * (nsh + 1) / 2), 0.0);
    if (schwarz) daread(IOFILE.idaf, IOFILE.dir(), xints.data(), int64_t(xints.size()), 54, 0);
    dd_twoei(schwarz, nint, nskip, num, xints.data(), dsh, ndens, hd, hf);
    if (PAR.goparr()) {
        double c[2] = {double(nint), double(nskip)};
        pxj_gsumf(2411, c, 2);
        nint = int64_t(c[0]), nskip = int64_t(c[1]);
    }
    symon();
}

void dd_fock_build(const std::vector<std::vector<double>>& dens, int num, std::vector<std::vector<double>>& fock,
                   const std::vector<int>& wanted, int64_t& nint, int64_t& nskip, int64_t transfer_words) {
    const int ndens = int(dens.size());
    int hd = -1, hf = -1;
    pxj_create(num, num * ndens, hd);
    pxj_create(num, num * ndens, hf);
    const int64_t nsh = NSHEL.nshell;
    std::vector<double> dsh(size_t(nsh * (nsh + 1) / 2), 0.0);
    const bool schwarz = INTOPT.schwrz == 1;
    if (schwarz)
        for (int k = 0; k < ndens; ++k) dd_aoshld(dens[size_t(k)].data(), dsh.data(), num);
    // Transfers go in runs of whole columns.
    const int run = int(std::max<int64_t>(1, std::min<int64_t>(int64_t(num) * ndens, transfer_words / std::max(num, 1))));
    std::vector<double> patch;
    // Every process holds every density: each stores the columns its own data server keeps, a run
    // of columns per transfer, instead of one process sending the whole array a column at a time.
    {
        int np = 1, me = 0, ilo = 0, ihi = 0, jlo = 0, jhi = 0;
        pxj_nproc(np, me);
        pxj_distrib(hd, me, ilo, ihi, jlo, jhi);
        for (int c0 = jlo; c0 <= jhi; c0 += run) {
            const int c1 = std::min(jhi, c0 + run - 1);
            patch.resize(size_t(num) * size_t(c1 - c0 + 1));
            for (int col = c0; col <= c1; ++col) {
                const int mu = (col - 1) / ndens, k = (col - 1) % ndens;
                std::copy_n(dens[size_t(k)].data() + size_t(mu) * num, num, patch.data() + size_t(col - c0) * num);
            }
            pxj_put(hd, 1, num, c0, c1, patch.data());
        }
    }
    pxj_sync(2412);
    dd_aoflm2(num, ndens, hd, hf, dsh.data(), nint, nskip);
    fock.assign(size_t(ndens), {});
    // The columns of one Fock-like matrix are spread over the whole array: read it in runs of
    // columns (one request per data server a run) rather than a column at a time, and keep the
    // columns of the matrices this process works on.
    if (!wanted.empty()) {
        std::vector<std::vector<double>> raw(static_cast<size_t>(ndens));
        for (int k : wanted) raw[size_t(k)].resize(size_t(num) * num);
        const int last = num * ndens;
        for (int c0 = 1; c0 <= last; c0 += run) {
            const int c1 = std::min(last, c0 + run - 1);
            patch.resize(size_t(num) * size_t(c1 - c0 + 1));
            pxj_get(hf, 1, num, c0, c1, patch.data());
            for (int col = c0; col <= c1; ++col) {
                const int mu = (col - 1) / ndens, k = (col - 1) % ndens;
                if (!raw[size_t(k)].empty())
                    std::copy_n(patch.data() + size_t(col - c0) * num, num, raw[size_t(k)].data() + size_t(mu) * num);
            }
        }
        for (int k : wanted) {
            const std::vector<double>& sq = raw[size_t(k)];
            std::vector<double>& f = fock[size_t(k)];
            f.assign(size_t(num) * num, 0.0);
            for (int mu = 0; mu < num; ++mu)
                for (int nu = 0; nu <= mu; ++nu) {
                    const double v = mu == nu ? sq[size_t(mu) * num + mu]
                                              : 0.5 * (sq[size_t(nu) * num + mu] + sq[size_t(mu) * num + nu]);
                    f[size_t(nu) * num + mu] = f[size_t(mu) * num + nu] = v;
                }
        }
    }
    pxj_sync(2413);
    pxj_destroy(hf);
    pxj_destroy(hd);
}

}  // namespace korvid
