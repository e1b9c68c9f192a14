// Rotated-axis engine for quartets of s, p and L shells: the quartet is put into one of six
// canonical classes, a local frame puts the bra pair on z and the ket pair in a plane parallel to
// xz, the generated class code accumulates a few intermediates over the primitive quartets and
// assembles the local-frame integrals, which are then rotated back to the molecular axes.
#include "integrals/genr70.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/cpu.h"
#include "core/records/nlrc.h"
#include "integrals/boys.h"
#include "integrals/genr70_classes.h"
#include "integrals/genr70_ctx.h"
#include "integrals/off_forms.h"
#include "integrals/rys2e.h"

namespace korvid {

void boys_reference(double t, int m, double* f) {
    // Downward recursion from F_m with the exact exponential is stable for every T; F_m itself
    // from the positive series, or from the large-T form where exp(-T) is below 1e-80.
    long double fm;
    const long double tl = t;
    if (t < 180) {
        fm = ftmval(tl, m);
    } else {
        fm = std::sqrt(3.14159265358979323846264338327950288L / (4 * tl));
        for (int k = 1; k <= m; ++k) fm *= (2 * k - 1) / (2 * tl);
    }
    const long double e = std::exp(-tl);
    f[m] = double(fm);
    for (int k = m - 1; k >= 0; --k) {
        fm = (2 * tl * fm + e) / (2 * k + 1);
        f[k] = double(fm);
    }
}

namespace {

using g70::G70Bra;
using g70::G70Ket;

// Engine order (caller shell at each engine position) and class, by n = 8tI + 4tJ + 2tK + tL.
struct Order {
    int at[4];
    int cls;
};
constexpr Order ORDERS[16] = {{{0, 1, 2, 3}, 1}, {{0, 1, 2, 3}, 2}, {{0, 1, 3, 2}, 2}, {{0, 1, 2, 3}, 3},
                              {{2, 3, 0, 1}, 2}, {{0, 1, 2, 3}, 4}, {{0, 1, 3, 2}, 4}, {{0, 1, 2, 3}, 5},
                              {{2, 3, 1, 0}, 2}, {{1, 0, 2, 3}, 4}, {{1, 0, 3, 2}, 4}, {{1, 0, 2, 3}, 5},
                              {{2, 3, 0, 1}, 3}, {{2, 3, 0, 1}, 5}, {{3, 2, 0, 1}, 5}, {{0, 1, 2, 3}, 6}};

// Which engine shells are p-type, per class.
constexpr bool PTYPE[7][4] = {{false, false, false, false}, {false, false, false, false}, {false, false, false, true},
                              {false, false, true, true},   {false, true, false, true},   {false, true, true, true},
                              {true, true, true, true}};

// Intermediates per class: with p or L shells, and with pure p shells only.
constexpr int KI3_SIZE[2][7] = {
    {0, g70::KI3_SIZE_1, g70::KI3_SIZE_2, g70::KI3_SIZE_3, g70::KI3_SIZE_4, g70::KI3_SIZE_5, g70::KI3_SIZE_6},
    {0, g70::KI3_SIZE_1, g70::KI3_SIZE_2p, g70::KI3_SIZE_3p, g70::KI3_SIZE_4p, g70::KI3_SIZE_5p, g70::KI3_SIZE_6p}};

struct EngineShell {
    int ng;
    double ex[30], cs[30], cp[30], mx[30];
};

// Working records of one quartet.
struct Work {
    EngineShell sh[4];
    G70Bra bra;
    G70Ket ket;
    double ki3[400];
};
Work W;

// The quartet genr70 ordered last, for the read-back of the quartet loop's road: its order
// (8tI + 4tJ + 2tK + tL, t = 1 for p-type shells) and whether it has s and pure p shells only
// (then the order is also the mask of its pure p shells).
struct LastQuartet {
    int order;
    bool s_and_p;
};
LastQuartet LAST{};

template <BoysSource S, bool ONE>
void sp0s1s(int cls, bool pure, const G70Bra& b, const G70Ket& q, double* ki3) {
    if (pure) {
        switch (cls) {
            case 2:
                g70::sp0s1s_2p<S, ONE>(b, q, ki3);
                return;
            case 3:
                g70::sp0s1s_3p<S, ONE>(b, q, ki3);
                return;
            case 4:
                g70::sp0s1s_4p<S, ONE>(b, q, ki3);
                return;
            case 5:
                g70::sp0s1s_5p<S, ONE>(b, q, ki3);
                return;
            case 6:
                g70::sp0s1s_6p<S, ONE>(b, q, ki3);
                return;
            default:
                break;
        }
    }
    switch (cls) {
        case 1:
            g70::sp0s1s_1<S, ONE>(b, q, ki3);
            break;
        case 2:
            g70::sp0s1s_2<S, ONE>(b, q, ki3);
            break;
        case 3:
            g70::sp0s1s_3<S, ONE>(b, q, ki3);
            break;
        case 4:
            g70::sp0s1s_4<S, ONE>(b, q, ki3);
            break;
        case 5:
            g70::sp0s1s_5<S, ONE>(b, q, ki3);
            break;
        case 6:
            g70::sp0s1s_6<S, ONE>(b, q, ki3);
            break;
        default:
            break;
    }
}

void mcdav(int cls, bool pure, double* blk, double dx, double dz) {
    if (pure) {
        switch (cls) {
            case 2:
                g70::mcdav_2p(W.ki3, dx, dz, blk);
                return;
            case 3:
                g70::mcdav_3p(W.ki3, dx, dz, blk);
                return;
            case 4:
                g70::mcdav_4p(W.ki3, dx, dz, blk);
                return;
            case 5:
                g70::mcdav_5p(W.ki3, dx, dz, blk);
                return;
            case 6:
                g70::mcdav_6p(W.ki3, dx, dz, blk);
                return;
            default:
                break;
        }
    }
    switch (cls) {
        case 1:
            g70::mcdav_1(W.ki3, dx, dz, blk);
            break;
        case 2:
            g70::mcdav_2(W.ki3, dx, dz, blk);
            break;
        case 3:
            g70::mcdav_3(W.ki3, dx, dz, blk);
            break;
        case 4:
            g70::mcdav_4(W.ki3, dx, dz, blk);
            break;
        case 5:
            g70::mcdav_5(W.ki3, dx, dz, blk);
            break;
        case 6:
            g70::mcdav_6(W.ki3, dx, dz, blk);
            break;
        default:
            break;
    }
}

using V2 = double __attribute__((vector_size(16)));

// One pass: the x, y, z components of engine shell N over every combination of the other shells'
// components from lo to hi (compile-time bounds, so the compiler lays the pass out flat). Each
// element takes m0 lx + m3 ly + m6 lz (and the same for y, z) in that order; the pass runs two
// elements per vector operation, along the last shell's components where N < 3 and over the new
// x and y components where N = 3, without changing an operation of either element.
template <int N, int LO0, int HI0, int LO1, int HI1, int LO2, int HI2, int LO3, int HI3>
inline void rotate_pass(double* blk, const double* m) {
    constexpr int STRIDE[4] = {64, 16, 4, 1};
    constexpr int s = STRIDE[N];
    if constexpr (N == 3) {
        const V2 mx = {m[0], m[1]}, my = {m[3], m[4]}, mz = {m[6], m[7]};
        for (int a = LO0; a <= HI0; ++a)
            for (int b = LO1; b <= HI1; ++b)
                for (int c = LO2; c <= HI2; ++c) {
                    double* e = blk + a * 64 + b * 16 + c * 4 + 1;
                    const double lx = e[0], ly = e[1], lz = e[2];
                    const V2 vx = {lx, lx}, vy = {ly, ly}, vz = {lz, lz};
                    const V2 xy = mx * vx + my * vy + mz * vz;
                    e[2] = m[2] * lx + m[5] * ly + m[8] * lz;
                    __builtin_memcpy(e, &xy, sizeof xy);
                }
    } else {
        const V2 m0 = {m[0], m[0]}, m1 = {m[1], m[1]}, m2 = {m[2], m[2]};
        const V2 m3 = {m[3], m[3]}, m4 = {m[4], m[4]}, m5 = {m[5], m[5]};
        const V2 m6 = {m[6], m[6]}, m7 = {m[7], m[7]}, m8 = {m[8], m[8]};
        for (int a = LO0; a <= HI0; ++a)
            for (int b = LO1; b <= HI1; ++b)
                for (int c = LO2; c <= HI2; ++c) {
                    int d = LO3;
                    for (; d + 1 <= HI3; d += 2) {
                        double* e = blk + a * 64 + b * 16 + c * 4 + d;
                        V2 lx, ly, lz;
                        __builtin_memcpy(&lx, e, sizeof lx);
                        __builtin_memcpy(&ly, e + s, sizeof ly);
                        __builtin_memcpy(&lz, e + 2 * s, sizeof lz);
                        const V2 nx = m0 * lx + m3 * ly + m6 * lz;
                        const V2 ny = m1 * lx + m4 * ly + m7 * lz;
                        const V2 nz = m2 * lx + m5 * ly + m8 * lz;
                        __builtin_memcpy(e, &nx, sizeof nx);
                        __builtin_memcpy(e + s, &ny, sizeof ny);
                        __builtin_memcpy(e + 2 * s, &nz, sizeof nz);
                    }
                    if (d <= HI3) {
                        double* e = blk + a * 64 + b * 16 + c * 4 + d;
                        const double lx = e[0], ly = e[s], lz = e[2 * s];
                        e[0] = m[0] * lx + m[3] * ly + m[6] * lz;
                        e[s] = m[1] * lx + m[4] * ly + m[7] * lz;
                        e[2 * s] = m[2] * lx + m[5] * ly + m[8] * lz;
                    }
                }
    }
}

// The same pass four elements per 256-bit operation: along the last shell's components where
// N < 3, and with the last shell's x, y, z as the lanes where N = 3. The s slot of a pure p shell,
// which is neither formed nor read, rides in lane 0 and is put back as it was before the store
// (whole-vector stores, which later loads can take from the store buffer; masked ones cannot).
// Without fused multiply-add every element takes the operations of rotate_pass in their order, so
// both give the same bits.
template <int N, int LO0, int HI0, int LO1, int HI1, int LO2, int HI2, int LO3, int HI3>
[[gnu::target("avx2"), gnu::always_inline]] inline void rotate_pass_avx2(double* blk, const double* m) {
    constexpr int STRIDE[4] = {64, 16, 4, 1};
    constexpr int s = STRIDE[N];
    static_assert(HI3 == 3 || N == 3, "the last engine shell is p-type in every class with a rotation");
    if constexpr (N == 3) {
        const __m256d cx = _mm256_setr_pd(0.0, m[0], m[1], m[2]), cy = _mm256_setr_pd(0.0, m[3], m[4], m[5]);
        const __m256d cz = _mm256_setr_pd(0.0, m[6], m[7], m[8]);
        for (int a = LO0; a <= HI0; ++a)
            for (int b = LO1; b <= HI1; ++b)
                for (int c = LO2; c <= HI2; ++c) {
                    double* e = blk + a * 64 + b * 16 + c * 4;
                    const __m256d v = _mm256_loadu_pd(e);
                    const __m256d r = cx * _mm256_permute4x64_pd(v, 0x55) + cy * _mm256_permute4x64_pd(v, 0xaa) +
                                      cz * _mm256_permute4x64_pd(v, 0xff);
                    _mm256_storeu_pd(e, _mm256_blend_pd(r, v, 1));
                }
    } else {
        const __m256d m0 = _mm256_set1_pd(m[0]), m1 = _mm256_set1_pd(m[1]), m2 = _mm256_set1_pd(m[2]);
        const __m256d m3 = _mm256_set1_pd(m[3]), m4 = _mm256_set1_pd(m[4]), m5 = _mm256_set1_pd(m[5]);
        const __m256d m6 = _mm256_set1_pd(m[6]), m7 = _mm256_set1_pd(m[7]), m8 = _mm256_set1_pd(m[8]);
        for (int a = LO0; a <= HI0; ++a)
            for (int b = LO1; b <= HI1; ++b)
                for (int c = LO2; c <= HI2; ++c) {
                    double* e = blk + a * 64 + b * 16 + c * 4;
                    const __m256d lx = _mm256_loadu_pd(e), ly = _mm256_loadu_pd(e + s), lz = _mm256_loadu_pd(e + 2 * s);
                    __m256d nx = m0 * lx + m3 * ly + m6 * lz;
                    __m256d ny = m1 * lx + m4 * ly + m7 * lz;
                    __m256d nz = m2 * lx + m5 * ly + m8 * lz;
                    if constexpr (LO3 == 1) {
                        nx = _mm256_blend_pd(nx, lx, 1), ny = _mm256_blend_pd(ny, ly, 1);
                        nz = _mm256_blend_pd(nz, lz, 1);
                    }
                    _mm256_storeu_pd(e, nx), _mm256_storeu_pd(e + s, ny), _mm256_storeu_pd(e + 2 * s, nz);
                }
    }
}

// Every p-type engine shell of the class in turn; LO is the first component of the other p-type
// shells that is formed (1 when they are pure p shells, whose s components are neither formed
// nor read, 0 otherwise).
template <int CLS, int LO>
void rotate_class(double* blk, const double* m) {
    constexpr int H0 = PTYPE[CLS][0] ? 3 : 0, H1 = PTYPE[CLS][1] ? 3 : 0;
    constexpr int H2 = PTYPE[CLS][2] ? 3 : 0, H3 = PTYPE[CLS][3] ? 3 : 0;
    constexpr int L0 = PTYPE[CLS][0] ? LO : 0, L1 = PTYPE[CLS][1] ? LO : 0;
    constexpr int L2 = PTYPE[CLS][2] ? LO : 0, L3 = PTYPE[CLS][3] ? LO : 0;
    if constexpr (PTYPE[CLS][0]) rotate_pass<0, 1, 1, L1, H1, L2, H2, L3, H3>(blk, m);
    if constexpr (PTYPE[CLS][1]) rotate_pass<1, L0, H0, 1, 1, L2, H2, L3, H3>(blk, m);
    if constexpr (PTYPE[CLS][2]) rotate_pass<2, L0, H0, L1, H1, 1, 1, L3, H3>(blk, m);
    if constexpr (PTYPE[CLS][3]) rotate_pass<3, L0, H0, L1, H1, L2, H2, 1, 1>(blk, m);
}
template <int CLS, int LO>
[[gnu::target("avx2"), gnu::noinline]] void rotate_class_avx2(double* blk, const double* m) {
    constexpr int H0 = PTYPE[CLS][0] ? 3 : 0, H1 = PTYPE[CLS][1] ? 3 : 0;
    constexpr int H2 = PTYPE[CLS][2] ? 3 : 0, H3 = PTYPE[CLS][3] ? 3 : 0;
    constexpr int L0 = PTYPE[CLS][0] ? LO : 0, L1 = PTYPE[CLS][1] ? LO : 0;
    constexpr int L2 = PTYPE[CLS][2] ? LO : 0, L3 = PTYPE[CLS][3] ? LO : 0;
    if constexpr (PTYPE[CLS][0]) rotate_pass_avx2<0, 1, 1, L1, H1, L2, H2, L3, H3>(blk, m);
    if constexpr (PTYPE[CLS][1]) rotate_pass_avx2<1, L0, H0, 1, 1, L2, H2, L3, H3>(blk, m);
    if constexpr (PTYPE[CLS][2]) rotate_pass_avx2<2, L0, H0, L1, H1, 1, 1, L3, H3>(blk, m);
    if constexpr (PTYPE[CLS][3]) rotate_pass_avx2<3, L0, H0, L1, H1, L2, H2, 1, 1>(blk, m);
}

// The passes of a quartet of s and pure p shells with the rows of the block in registers: each
// row (the last shell's s, x, y, z as the lanes) is loaded once, takes the passes of the first
// three shells as combinations of whole rows and the last shell's pass across its lanes, and is
// stored once with its s lane as it was. Every element takes the operations of rotate_pass in
// the same pass order, so the bits are those of the pass-by-pass forms. (pp|pp) holds 27 rows,
// more than the registers: its first two shells' passes run over the nine rows of each component
// of the third shell, then the last two shells' passes over the three rows of each pair of the
// first two.
struct WideRotation {
    __m256d m[9];        // every matrix element in every lane
    __m256d cx, cy, cz;  // the last shell's pass: lanes 1-3 take column x, y, z
};

[[gnu::target("avx2"), gnu::always_inline]] inline void wide_mix(__m256d& lx, __m256d& ly, __m256d& lz,
                                                                 const WideRotation& w) {
    const __m256d nx = w.m[0] * lx + w.m[3] * ly + w.m[6] * lz;
    const __m256d ny = w.m[1] * lx + w.m[4] * ly + w.m[7] * lz;
    const __m256d nz = w.m[2] * lx + w.m[5] * ly + w.m[8] * lz;
    lx = nx, ly = ny, lz = nz;
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d wide_lanes(__m256d v, const WideRotation& w) {
    return w.cx * _mm256_permute4x64_pd(v, 0x55) + w.cy * _mm256_permute4x64_pd(v, 0xaa) +
           w.cz * _mm256_permute4x64_pd(v, 0xff);
}

// Stores row v at e with the s lane that e holds.
[[gnu::target("avx2"), gnu::always_inline]] inline void wide_store(double* e, __m256d v) {
    _mm256_storeu_pd(e, _mm256_blend_pd(v, _mm256_loadu_pd(e), 1));
}

template <int CLS>
[[gnu::target("avx2"), gnu::noinline]] void rotate_pure_avx2(double* blk, const double* m) {
    WideRotation w;
#pragma GCC unroll 9
    for (int i = 0; i < 9; ++i) w.m[i] = _mm256_set1_pd(m[i]);
    w.cx = _mm256_setr_pd(0.0, m[0], m[1], m[2]), w.cy = _mm256_setr_pd(0.0, m[3], m[4], m[5]);
    w.cz = _mm256_setr_pd(0.0, m[6], m[7], m[8]);
    if constexpr (CLS == 6) {
        // The rows between the two stages go through a local array (the s lanes they carry
        // there are never read), so only the final stores put the block's s lanes back.
        alignas(32) double t[3][3][3][4];
        for (int c = 1; c <= 3; ++c) {
            __m256d v[3][3];
#pragma GCC unroll 3
            for (int a = 0; a < 3; ++a)
#pragma GCC unroll 3
                for (int b = 0; b < 3; ++b) v[a][b] = _mm256_loadu_pd(blk + (a + 1) * 64 + (b + 1) * 16 + c * 4);
#pragma GCC unroll 3
            for (int b = 0; b < 3; ++b) wide_mix(v[0][b], v[1][b], v[2][b], w);
#pragma GCC unroll 3
            for (int a = 0; a < 3; ++a) wide_mix(v[a][0], v[a][1], v[a][2], w);
#pragma GCC unroll 3
            for (int a = 0; a < 3; ++a)
#pragma GCC unroll 3
                for (int b = 0; b < 3; ++b) _mm256_store_pd(t[a][b][c - 1], v[a][b]);
        }
        for (int a = 1; a <= 3; ++a)
#pragma GCC unroll 3
            for (int b = 1; b <= 3; ++b) {
                double* e = blk + a * 64 + b * 16;
                const double(&r)[3][4] = t[a - 1][b - 1];
                __m256d x = _mm256_load_pd(r[0]), y = _mm256_load_pd(r[1]), z = _mm256_load_pd(r[2]);
                wide_mix(x, y, z, w);
                wide_store(e + 4, wide_lanes(x, w)), wide_store(e + 8, wide_lanes(y, w));
                wide_store(e + 12, wide_lanes(z, w));
            }
    } else if constexpr (CLS == 5) {
        __m256d v[3][3];
#pragma GCC unroll 3
        for (int b = 0; b < 3; ++b)
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c) v[b][c] = _mm256_loadu_pd(blk + (b + 1) * 16 + (c + 1) * 4);
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) wide_mix(v[0][c], v[1][c], v[2][c], w);
#pragma GCC unroll 3
        for (int b = 0; b < 3; ++b) wide_mix(v[b][0], v[b][1], v[b][2], w);
#pragma GCC unroll 3
        for (int b = 0; b < 3; ++b)
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c) wide_store(blk + (b + 1) * 16 + (c + 1) * 4, wide_lanes(v[b][c], w));
    } else {
        // Classes 2-4: one p-type shell among the first three (the second in class 4, the third
        // in class 3) or none (class 2).
        constexpr int S = CLS == 4 ? 16 : 4;
        if constexpr (CLS == 2) {
            wide_store(blk, wide_lanes(_mm256_loadu_pd(blk), w));
        } else {
            __m256d x = _mm256_loadu_pd(blk + S), y = _mm256_loadu_pd(blk + 2 * S), z = _mm256_loadu_pd(blk + 3 * S);
            wide_mix(x, y, z, w);
            wide_store(blk + S, wide_lanes(x, w)), wide_store(blk + 2 * S, wide_lanes(y, w));
            wide_store(blk + 3 * S, wide_lanes(z, w));
        }
    }
}

bool USE_AVX2 = CPU_AVX2;  // the AVX forms of the rotation passes and of the one-primitive road

template <int CLS, int LO>
inline void rotate_any(double* blk, const double* m) {
    if (!USE_AVX2)
        rotate_class<CLS, LO>(blk, m);
    else if constexpr (LO == 1)
        rotate_pure_avx2<CLS>(blk, m);
    else
        rotate_class_avx2<CLS, LO>(blk, m);
}

// Rotates the x, y, z components of every p-type engine shell to the molecular axes; r[row][col]
// holds local axis row in molecular coordinates. A quartet mixing pure p and L shells rotates
// every component.
void r30s1s(int cls, bool pure, double* blk, const double r[3][3]) {
    const double* m = &r[0][0];  // m[3 row + col]
    switch (cls * 2 + (pure ? 1 : 0)) {
        case 4:
            rotate_any<2, 0>(blk, m);
            break;
        case 5:
            rotate_any<2, 1>(blk, m);
            break;
        case 6:
            rotate_any<3, 0>(blk, m);
            break;
        case 7:
            rotate_any<3, 1>(blk, m);
            break;
        case 8:
            rotate_any<4, 0>(blk, m);
            break;
        case 9:
            rotate_any<4, 1>(blk, m);
            break;
        case 10:
            rotate_any<5, 0>(blk, m);
            break;
        case 11:
            rotate_any<5, 1>(blk, m);
            break;
        case 12:
            rotate_any<6, 0>(blk, m);
            break;
        case 13:
            rotate_any<6, 1>(blk, m);
            break;
        default:
            break;
    }
}

// len = sqrt(len2), the vector's length.
void unit_vector(const double v[3], double len2, double len, double e[3]) {
    if (len2 == 0.0) {
        e[0] = 0, e[1] = 0, e[2] = 1;
        return;
    }
    const double f = 1.0 / len;
    for (int c = 0; c < 3; ++c) e[c] = v[c] * f;
}

// Stride in the block of caller shell m's components under order n (what genr70 puts in POPOUT).
constexpr int popout_of(int n, int m) {
    for (int p = 0; p < 4; ++p)
        if (ORDERS[n].at[p] == m) return 1 << (2 * (3 - p));
    return 0;
}

// The read-back of a quartet of s and pure p shells from the engine's block into the quartet
// buffer, st[m] the buffer stride of caller shell m. M = 8tI + 4tJ + 2tK + tL (t = 1 for p) is
// also the quartet's order, so the block's strides and offsets are known at compile time. Where
// the last shell is a p shell at stride 1 on both sides its three components move as one row.
// N > 0: the buffer's strides are N^3, N^2, N, 1 (N components a shell at most), known at
// compile time; N = 0 takes them from st.
template <int M, int N>
void read_back(double* out, const double* g, const int64_t* st) {
    constexpr int N0 = (M & 8) ? 3 : 1, N1 = (M & 4) ? 3 : 1, N2 = (M & 2) ? 3 : 1, N3 = (M & 1) ? 3 : 1;
    constexpr int P0 = popout_of(M, 0), P1 = popout_of(M, 1), P2 = popout_of(M, 2), P3 = popout_of(M, 3);
    // A p shell's first component is its second slot.
    constexpr int BASE = (N0 == 3 ? P0 : 0) + (N1 == 3 ? P1 : 0) + (N2 == 3 ? P2 : 0) + (N3 == 3 ? P3 : 0);
    const double* src = g + BASE;
    const int64_t s0 = N ? N * N * N : st[0], s1 = N ? N * N : st[1], s2 = N ? N : st[2], s3 = N ? 1 : st[3];
    auto copy = [&](auto rows) {
#pragma GCC unroll 3
        for (int a = 0; a < N0; ++a) {
            double* oa = out + a * s0;
#pragma GCC unroll 3
            for (int b = 0; b < N1; ++b) {
                double* ob = oa + b * s1;
#pragma GCC unroll 3
                for (int c = 0; c < N2; ++c) {
                    double* o = ob + c * s2;
                    const double* f = src + a * P0 + b * P1 + c * P2;
                    if constexpr (decltype(rows)::value) {
                        __builtin_memcpy(o, f, 3 * sizeof(double));
                    } else {
                        o[0] = f[0];
                        if constexpr (N3 == 3) o[s3] = f[P3], o[2 * s3] = f[2 * P3];
                    }
                }
            }
        }
    };
    if (N3 == 3 && P3 == 1 && s3 == 1)
        copy(std::true_type{});
    else
        copy(std::false_type{});
}

using ReadBack = void (*)(double*, const double*, const int64_t*);
// By the buffer's component count (4 for s, p, L bases, 6 with d shells, any other from the
// strides) and mask of the positions holding a pure p shell (8 for the first).
template <int N>
constexpr ReadBack READ_BACK[16] = {read_back<0, N>,  read_back<1, N>,  read_back<2, N>,  read_back<3, N>,
                                    read_back<4, N>,  read_back<5, N>,  read_back<6, N>,  read_back<7, N>,
                                    read_back<8, N>,  read_back<9, N>,  read_back<10, N>, read_back<11, N>,
                                    read_back<12, N>, read_back<13, N>, read_back<14, N>, read_back<15, N>};

// The local frame of a quartet: z along AB, the CD direction in the xz plane.
struct Frame {
    double ab2, cd2, rab, rcd, cosv, sinv, cx, cy, cz;
    double r[3][3];
    // Class 1 needs no frame: only |P - Q|, from the parts of C - A and of the CD direction
    // across AB.
    double cperp[3], dperp[3];
};

[[gnu::always_inline]] inline void local_frame(int cls, const double (&ctr)[4][3], Frame& f) {
    double ab[3], cd[3];
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) ab[c] = ctr[1][c] - ctr[0][c], cd[c] = ctr[3][c] - ctr[2][c];
    const double ab2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    const double cd2 = cd[0] * cd[0] + cd[1] * cd[1] + cd[2] * cd[2];
    const double rab = std::sqrt(ab2), rcd = std::sqrt(cd2);
    f.ab2 = ab2, f.cd2 = cd2, f.rab = rab, f.rcd = rcd;
    double eab[3], ecd[3];
    unit_vector(ab, ab2, rab, eab);
    unit_vector(cd, cd2, rcd, ecd);
    double cosv = eab[0] * ecd[0] + eab[1] * ecd[1] + eab[2] * ecd[2];
    cosv = std::clamp(cosv, -1.0, 1.0);
    f.cosv = cosv;
    double ca[3];
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) ca[c] = ctr[2][c] - ctr[0][c];
    double(&r)[3][3] = f.r;
#pragma GCC unroll 4
    for (int a = 0; a < 3; ++a)
#pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) r[a][c] = 0.0;
    double sinv = 0.0, cx = 0.0, cy = 0.0, cz = 0.0;
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) f.cperp[c] = 0.0, f.dperp[c] = 0.0;
    if (cls == 1) {
        cz = eab[0] * ca[0] + eab[1] * ca[1] + eab[2] * ca[2];
#pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) f.cperp[c] = ca[c] - cz * eab[c], f.dperp[c] = ecd[c] - cosv * eab[c];
    } else {
        const double u[3] = {eab[1] * ecd[2] - eab[2] * ecd[1], eab[2] * ecd[0] - eab[0] * ecd[2],
                             eab[0] * ecd[1] - eab[1] * ecd[0]};
        sinv = std::fabs(cosv) <= 0.9 ? std::sqrt(1.0 - cosv * cosv)
                                      : std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
#pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) r[2][c] = eab[c];
        if (std::fabs(cosv) > 0.9 && sinv < 1e-12) {
            if (std::fabs(eab[0]) <= 0.7) {
                const double g = 1.0 / std::sqrt(1.0 - eab[0] * eab[0]);
                r[1][0] = 0.0, r[1][1] = eab[2] * g, r[1][2] = -eab[1] * g;
            } else {
                const double g = 1.0 / std::sqrt(1.0 - eab[2] * eab[2]);
                r[1][0] = eab[1] * g, r[1][1] = -eab[0] * g, r[1][2] = 0.0;
            }
        } else {
            const double g = 1.0 / sinv;
#pragma GCC unroll 4
            for (int c = 0; c < 3; ++c) r[1][c] = u[c] * g;
        }
        // x = y cross z
        r[0][0] = r[1][1] * r[2][2] - r[1][2] * r[2][1];
        r[0][1] = r[1][2] * r[2][0] - r[1][0] * r[2][2];
        r[0][2] = r[1][0] * r[2][1] - r[1][1] * r[2][0];
        cx = r[0][0] * ca[0] + r[0][1] * ca[1] + r[0][2] * ca[2];
        cy = r[1][0] * ca[0] + r[1][1] * ca[1] + r[1][2] * ca[2];
        cz = r[2][0] * ca[0] + r[2][1] * ca[1] + r[2][2] * ca[2];
        if (std::fabs(cy) <= 1e-10) cy = 0.0;
    }
    f.sinv = sinv, f.cx = cx, f.cy = cy, f.cz = cz;
}

// The pair screens in force: small-pair and skip thresholds, largest exponent argument kept.
struct Screens {
    double small, skip, xmax;
};

// Bra primitive pair k of exponents a, bb (coefficients and maxima of both shells): its
// screening flag and weights (pure: only the weight of the p parts, which is all the class code of
// pure p shells reads).
[[gnu::always_inline]] inline void bra_pair(int cls, bool pure, const Frame& f, const Screens& sc, int k, double a,
                                            double bb, double csi, double cpi, double mxi, double csj, double cpj,
                                            double mxj, G70Bra& b) {
    const double small = sc.small, skipthr = sc.skip, xmax = sc.xmax;
    const double zeta = a + bb, rz = 1.0 / zeta;
    b.zeta[k] = zeta;
    b.h[k] = 0.5 * rz;
    b.paz[k] = bb * f.rab * rz;
    b.pbz[k] = b.paz[k] - f.rab;
    const double x = a * bb * f.ab2 * rz;
    int flag = 2;
    double e = 0.0;
    if (x <= xmax) {
        e = std::exp(-x);
        const double p = mxi * e * rz * mxj;
        flag = p <= small ? 1 : 0;
        if (p <= skipthr) flag = 2;
    }
    b.flag[k] = flag;
    const double kk = 34.9868366552497 * e * rz;
    const double ss = csi * csj * kk, sp = csi * cpj * kk;
    const double ps = cpi * csj * kk, pp = cpi * cpj * kk;
    if (cls <= 3) {
        b.wb[k] = ss;
    } else if (cls <= 5) {
        b.wb[k] = sp;
        if (!pure) b.w1[k] = sp != 0.0 ? ss / sp : ss;
    } else {
        b.wb[k] = pp;
        if (pure) return;
        const double g = pp != 0.0 ? 1.0 / pp : 1.0;
        b.w1[k] = ss * g, b.w2[k] = sp * g, b.w3[k] = ps * g;
    }
}

// Ket primitive pair of exponents c, d in the local frame; false when it is screened out. pure:
// only the coefficient product the class code of pure p shells reads (pp, or sp for an s p ket).
[[gnu::always_inline]] inline bool ket_pair(int cls, bool pure, const Frame& f, const Screens& sc, double c, double d,
                                            double csk, double cpk, double mxk, double csl, double cpl, double mxl,
                                            G70Ket& q) {
    const double small = sc.small, skipthr = sc.skip, xmax = sc.xmax;
    const double eta = c + d, reta = 1.0 / eta;
    const double y = c * d * f.cd2 * reta;
    if (y > xmax) return false;
    const double e = std::exp(-y) * reta;
    const double p = mxk * e * mxl;
    if (p <= skipthr) return false;
    q.flag = p <= small ? 1 : 0;
    MAXC.ket = q.flag;
    q.eta = eta, q.reta = reta;
    q.kappa = c * reta, q.lambda = d * reta;
    const double off = q.lambda * f.rcd;
    q.qz = f.cz + f.cosv * off;
    if (cls == 1) {
        const double w0 = f.cperp[0] + off * f.dperp[0], w1 = f.cperp[1] + off * f.dperp[1],
                     w2 = f.cperp[2] + off * f.dperp[2];
        q.qx = 0.0;
        q.qperp2 = w0 * w0 + w1 * w1 + w2 * w2;
    } else {
        q.qx = f.cx + f.sinv * off;
        q.qperp2 = q.qx * q.qx + f.cy * f.cy;
    }
    if (pure) {
        if (cls == 2 || cls == 4)
            q.j[1] = csk * cpl * e;
        else
            q.j[3] = cpk * cpl * e;
        return true;
    }
    q.j[0] = csk * csl * e;
    q.j[1] = csk * cpl * e;
    q.j[2] = cpk * csl * e;
    q.j[3] = cpk * cpl * e;
    return true;
}

// A quartet of one primitive quartet: the class code's intermediates stay in this function's
// frame and go straight into the assembly (formed false: the ket pair was screened out, so
// every intermediate is zero).
template <BoysSource S, int CLS, bool PURE>
[[gnu::always_inline]] inline void one_class_body(const G70Bra& b, const G70Ket& q, bool formed, double dx, double dz,
                                                  double* blk) {
    if (!formed) {
        constexpr int N = PURE ? KI3_SIZE[1][CLS] : KI3_SIZE[0][CLS];
        double ki3[N];
        for (int i = 0; i < N; ++i) ki3[i] = 0.0;
        if constexpr (CLS == 1) g70::mcdav_1_in(ki3, dx, dz, blk);
        if constexpr (PURE) {
            if constexpr (CLS == 2) g70::mcdav_2p_in(ki3, dx, dz, blk);
            if constexpr (CLS == 3) g70::mcdav_3p_in(ki3, dx, dz, blk);
            if constexpr (CLS == 4) g70::mcdav_4p_in(ki3, dx, dz, blk);
            if constexpr (CLS == 5) g70::mcdav_5p_in(ki3, dx, dz, blk);
            if constexpr (CLS == 6) g70::mcdav_6p_in(ki3, dx, dz, blk);
        } else {
            if constexpr (CLS == 2) g70::mcdav_2_in(ki3, dx, dz, blk);
            if constexpr (CLS == 3) g70::mcdav_3_in(ki3, dx, dz, blk);
            if constexpr (CLS == 4) g70::mcdav_4_in(ki3, dx, dz, blk);
            if constexpr (CLS == 5) g70::mcdav_5_in(ki3, dx, dz, blk);
            if constexpr (CLS == 6) g70::mcdav_6_in(ki3, dx, dz, blk);
        }
        return;
    }
    if constexpr (CLS == 1) g70::one_1_in<S>(b, q, dx, dz, blk);
    if constexpr (PURE) {
        if constexpr (CLS == 2) g70::one_2p_in<S>(b, q, dx, dz, blk);
        if constexpr (CLS == 3) g70::one_3p_in<S>(b, q, dx, dz, blk);
        if constexpr (CLS == 4) g70::one_4p_in<S>(b, q, dx, dz, blk);
        if constexpr (CLS == 5) g70::one_5p_in<S>(b, q, dx, dz, blk);
        if constexpr (CLS == 6) g70::one_6p_in<S>(b, q, dx, dz, blk);
    } else {
        if constexpr (CLS == 2) g70::one_2_in<S>(b, q, dx, dz, blk);
        if constexpr (CLS == 3) g70::one_3_in<S>(b, q, dx, dz, blk);
        if constexpr (CLS == 4) g70::one_4_in<S>(b, q, dx, dz, blk);
        if constexpr (CLS == 5) g70::one_5_in<S>(b, q, dx, dz, blk);
        if constexpr (CLS == 6) g70::one_6_in<S>(b, q, dx, dz, blk);
    }
}

// The class code of one primitive quartet compiled twice: for the base instruction set and, taken
// where the processor has it, with the three-operand AVX encoding (no fused multiply-add, so both
// give the same bits; the second needs fewer register copies).
template <BoysSource S, int CLS, bool PURE>
[[gnu::flatten]] void one_class(const G70Bra& b, const G70Ket& q, bool formed, double dx, double dz, double* blk) {
    one_class_body<S, CLS, PURE>(b, q, formed, dx, dz, blk);
}
template <BoysSource S, int CLS, bool PURE>
[[gnu::target("avx2"), gnu::flatten]] void one_class_avx2(const G70Bra& b, const G70Ket& q, bool formed, double dx,
                                                          double dz, double* blk) {
    one_class_body<S, CLS, PURE>(b, q, formed, dx, dz, blk);
}
template <BoysSource S, int CLS, bool PURE, bool WIDE>
inline void one_class_in(const G70Bra& b, const G70Ket& q, bool formed, double dx, double dz, double* blk) {
    if constexpr (WIDE)
        one_class_avx2<S, CLS, PURE>(b, q, formed, dx, dz, blk);
    else
        one_class<S, CLS, PURE>(b, q, formed, dx, dz, blk);
}

template <BoysSource S, bool WIDE>
void one_class_of(int cls, bool pure, const G70Bra& b, const G70Ket& q, bool formed, double dx, double dz,
                  double* blk) {
    switch (cls * 2 + (pure ? 1 : 0)) {
        case 2:
        case 3:
            return one_class_in<S, 1, false, WIDE>(b, q, formed, dx, dz, blk);
        case 4:
            return one_class_in<S, 2, false, WIDE>(b, q, formed, dx, dz, blk);
        case 5:
            return one_class_in<S, 2, true, WIDE>(b, q, formed, dx, dz, blk);
        case 6:
            return one_class_in<S, 3, false, WIDE>(b, q, formed, dx, dz, blk);
        case 7:
            return one_class_in<S, 3, true, WIDE>(b, q, formed, dx, dz, blk);
        case 8:
            return one_class_in<S, 4, false, WIDE>(b, q, formed, dx, dz, blk);
        case 9:
            return one_class_in<S, 4, true, WIDE>(b, q, formed, dx, dz, blk);
        case 10:
            return one_class_in<S, 5, false, WIDE>(b, q, formed, dx, dz, blk);
        case 11:
            return one_class_in<S, 5, true, WIDE>(b, q, formed, dx, dz, blk);
        case 12:
            return one_class_in<S, 6, false, WIDE>(b, q, formed, dx, dz, blk);
        case 13:
            return one_class_in<S, 6, true, WIDE>(b, q, formed, dx, dz, blk);
        default:
            break;
    }
}

// Every shell of one primitive: no pair loops and no shell copies; the shell data are read once.
// WIDE: the class code in its AVX form (the caller is the AVX form of this road).
template <bool WIDE>
[[gnu::always_inline]] inline void one_primitive_body(int cls, bool pure, const int* shl, double qf) {
    double ex[4], cs[4], cp[4], mx[4];
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
        const size_t k = size_t(NSHEL.kstart[shl[p]]);
        ex[p] = NSHEL.ex[k];
        if (p == 2) {
            cs[p] = NSHEL.cs[k] * qf, cp[p] = NSHEL.cp[k] * qf, mx[p] = MAXC.prim[k] * qf;
        } else {
            cs[p] = NSHEL.cs[k], cp[p] = NSHEL.cp[k], mx[p] = MAXC.prim[k];
        }
        MAXC.shell[size_t(p)][0] = mx[p];
    }
    double ctr[4][3];
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p)
#pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) ctr[p][c] = INFOA.c[size_t(NSHEL.katom[shl[p]])][size_t(c)];
    Frame f;
    local_frame(cls, ctr, f);

    G70Bra& b = W.bra;
    b.n = 1;
    const Screens sc{INTAC2.v[0], INTAC2.v[1], INTAC2.v[2]};
    bra_pair(cls, pure, f, sc, 0, ex[0], ex[1], cs[0], cp[0], mx[0], cs[1], cp[1], mx[1], b);
    MAXC.bra[0] = b.flag[0];

    G70Ket q;
    nlrc_state(q.att, q.mu2);
    q.cy = f.cy;
    const bool formed = ket_pair(cls, pure, f, sc, ex[2], ex[3], cs[2], cp[2], mx[2], cs[3], cp[3], mx[3], q);

    double* blk = GOUT.g.data() + GOUT.offset;
    const double dx = f.rcd * f.sinv, dz = f.rcd * f.cosv;
    if (BOYS_SOURCE == BoysSource::table)
        one_class_of<BoysSource::table, WIDE>(cls, pure, b, q, formed, dx, dz, blk);
    else
        one_class_of<BoysSource::reference, WIDE>(cls, pure, b, q, formed, dx, dz, blk);
    r30s1s(cls, pure, blk, f.r);
}

// The road for the base instruction set and its AVX form (no fused multiply-add: the same bits).
void one_primitive_quartet(int cls, bool pure, const int* shl, double qf) {
    one_primitive_body<false>(cls, pure, shl, qf);
}
[[gnu::target("avx2")]] void one_primitive_quartet_avx2(int cls, bool pure, const int* shl, double qf) {
    one_primitive_body<true>(cls, pure, shl, qf);
}

// A quartet with a contracted shell: shell copies, pair loops and the class code's intermediates
// summed over the primitive quartets (out of genr70, whose one-primitive road then needs no
// frame for them).
[[gnu::noinline]] void contracted_quartet(int cls, bool pure, const int* shl, double qf) {
    // Shell copies in engine order; shell 3 carries the quartet factor.
    for (int p = 0; p < 4; ++p) {
        const int s = shl[p];
        EngineShell& e = W.sh[p];
        e.ng = NSHEL.kng[s];
        const double f = p == 2 ? qf : 1.0;
        for (int i = 0; i < e.ng; ++i) {
            const size_t k = size_t(NSHEL.kstart[s] + i);
            e.ex[i] = NSHEL.ex[k];
            e.cs[i] = NSHEL.cs[k] * f;
            e.cp[i] = NSHEL.cp[k] * f;
            e.mx[i] = MAXC.prim[k] * f;
            MAXC.shell[size_t(p)][size_t(i)] = e.mx[i];
        }
    }

    // Geometry and the local frame.
    double ctr[4][3];
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 3; ++c) ctr[p][c] = INFOA.c[size_t(NSHEL.katom[shl[p]])][size_t(c)];
    Frame f;
    local_frame(cls, ctr, f);

    // Bra primitive pairs, their screening flags and weights.
    const EngineShell &s1 = W.sh[0], &s2 = W.sh[1], &s3 = W.sh[2], &s4 = W.sh[3];
    G70Bra& b = W.bra;
    b.n = s1.ng * s2.ng;
    const Screens sc{INTAC2.v[0], INTAC2.v[1], INTAC2.v[2]};
    for (int i = 0; i < s1.ng; ++i)
        for (int j = 0; j < s2.ng; ++j)
            bra_pair(cls, pure, f, sc, i * s2.ng + j, s1.ex[i], s2.ex[j], s1.cs[i], s1.cp[i], s1.mx[i], s2.cs[j],
                     s2.cp[j], s2.mx[j], b);
    std::copy(b.flag, b.flag + b.n, MAXC.bra.begin());

    // One bra pair and one ket pair: the ket pair's share is the intermediates themselves
    // (cleared only when the pair is screened out).
    const bool single = b.n == 1 && s3.ng == 1 && s4.ng == 1;
    bool formed = false;
    if (!single) std::fill(W.ki3, W.ki3 + KI3_SIZE[pure][cls], 0.0);

    // Ket primitive pairs: each surviving one runs the bra loop of the class.
    G70Ket& q = W.ket;
    nlrc_state(q.att, q.mu2);
    q.cy = f.cy;
    const BoysSource source = BOYS_SOURCE;
    for (int kc = 0; kc < s3.ng; ++kc)
        for (int ld = 0; ld < s4.ng; ++ld) {
            if (!ket_pair(cls, pure, f, sc, s3.ex[kc], s4.ex[ld], s3.cs[kc], s3.cp[kc], s3.mx[kc], s4.cs[ld], s4.cp[ld],
                          s4.mx[ld], q))
                continue;
            if (single) {
                if (source == BoysSource::table)
                    sp0s1s<BoysSource::table, true>(cls, pure, b, q, W.ki3);
                else
                    sp0s1s<BoysSource::reference, true>(cls, pure, b, q, W.ki3);
                formed = true;
            } else if (source == BoysSource::table) {
                sp0s1s<BoysSource::table, false>(cls, pure, b, q, W.ki3);
            } else {
                sp0s1s<BoysSource::reference, false>(cls, pure, b, q, W.ki3);
            }
        }
    if (single && !formed) std::fill(W.ki3, W.ki3 + KI3_SIZE[pure][cls], 0.0);

    double* blk = GOUT.g.data() + GOUT.offset;
    mcdav(cls, pure, blk, f.rcd * f.sinv, f.rcd * f.cosv);
    r30s1s(cls, pure, blk, f.r);
}

}  // namespace

void genr70_wide(bool on) { USE_AVX2 = on && CPU_AVX2; }

void genr70(int slot, int skip) {
    int t[4];
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m) t[m] = NSHEL.ktype[SHLG70.sh[size_t(m)]] - 1;
    const Order& o = ORDERS[8 * t[0] + 4 * t[1] + 2 * t[2] + t[3]];
    const int cls = o.cls;
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
        const int caller = o.at[p];
        SHLG70.sh[size_t(4 + p)] = SHLG70.sh[size_t(caller)];
        FLIPS.f[size_t(slot - 1)][size_t(caller)] = p + 1;
        POPOUT.p[size_t(caller)] = 1 << (2 * (3 - p));
    }
    // Pure p shells everywhere a p-type shell stands: their s components are neither formed nor read.
    bool pure = cls > 1;
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p)
        if (PTYPE[cls][p] && NSHEL.kmin[SHLG70.sh[size_t(4 + p)]] != 2) pure = false;
    LAST = {8 * t[0] + 4 * t[1] + 2 * t[2] + t[3], pure || cls == 1};
    if (skip != 0) return;

    const double qf = SHLNOS.qq4;
    int shl[4];
    bool one = true;
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
        shl[p] = SHLG70.sh[size_t(4 + p)];
        if (NSHEL.kng[shl[p]] != 1) one = false;
    }
    if (one) {
        if (USE_AVX2)
            one_primitive_quartet_avx2(cls, pure, shl, qf);
        else
            one_primitive_quartet(cls, pure, shl, qf);
        return;
    }

    contracted_quartet(cls, pure, shl, qf);
}

void rotated_axis_quartet(int i, int j, int k, int l, double* ghondo) {
    SHLG70.sh = {i, j, k, l, 0, 0, 0, 0};
    const int type = SHLEXC.iexch;
    GOUT.offset = SHLEXC.norgsh[2] != 0 ? 256 * (type - 1) : 0;
    genr70(1, 0);
    const int64_t s1 = SHLEXC.ngth[0], s2 = SHLEXC.ngth[1], s3 = SHLEXC.ngth[2], s4 = SHLEXC.ngth[3];
    ERIOUT.ish = i, ERIOUT.jsh = j, ERIOUT.ksh = k, ERIOUT.lsh = l;
    ERIOUT.ist = int32_t(s1), ERIOUT.jst = int32_t(s2), ERIOUT.kst = int32_t(s3), ERIOUT.lst = int32_t(s4);
    double* out = ghondo + SHLEXC.norgsh[type - 1];
    const double* g = GOUT.g.data() + GOUT.offset;
    if (LAST.s_and_p) {
        if (LAST.order == 0) {
            // (ss|ss): one element.
            out[0] = g[0];
            return;
        }
        const int64_t st[4] = {s1, s2, s3, s4};
        if (s4 == 1 && s3 == 4 && s2 == 16 && s1 == 64)
            READ_BACK<4>[LAST.order](out, g, st);
        else if (s4 == 1 && s3 == 6 && s2 == 36 && s1 == 216)
            READ_BACK<6>[LAST.order](out, g, st);
        else
            READ_BACK<0>[LAST.order](out, g, st);
        return;
    }
    const int sh[4] = {i, j, k, l};
    int n[4];
#pragma GCC unroll 4
    for (int m = 0; m < 4; ++m) n[m] = NSHEL.kmax[sh[m]] - NSHEL.kmin[sh[m]] + 1;
    // Offsets in the quartet buffer and in the engine's block of each component of each shell;
    // the last shell's components (stride 1 in the buffer) run in a loop of compile-time length.
    const int64_t stride[4] = {s1, s2, s3, s4};
    int64_t to[4][4];
    int from[4][4];
    for (int m = 0; m < 4; ++m) {
        for (int c = 0; c < n[m]; ++c) {
            to[m][c] = c * stride[m];
            from[m][c] = (NSHEL.kmin[sh[m]] - 1 + c) * POPOUT.p[size_t(m)];
        }
    }
    auto copy = [&](auto last) {
        constexpr int N3 = decltype(last)::value;
        const int f3 = from[3][0], p3 = POPOUT.p[3];
        for (int a = 0; a < n[0]; ++a)
            for (int b = 0; b < n[1]; ++b) {
                const int64_t tab = to[0][a] + to[1][b];
                const int fab = from[0][a] + from[1][b] + f3;
                for (int c = 0; c < n[2]; ++c) {
                    double* o = out + tab + to[2][c];
                    const double* src = g + fab + from[2][c];
                    if (s4 == 1)
                        for (int d = 0; d < N3; ++d) o[d] = src[d * p3];
                    else
                        for (int d = 0; d < N3; ++d) o[d * s4] = src[d * p3];
                }
            }
    };
    if (n[3] == 1) copy(std::integral_constant<int, 1>{});
    else if (n[3] == 3) copy(std::integral_constant<int, 3>{});
    else copy(std::integral_constant<int, 4>{});
}

double rotated_axis_exchange(int i, int j, int32_t& npos) {
    const Intac2 saved = INTAC2;
    INTAC2.v[0] = 1e-17, INTAC2.v[1] = 1e-17, INTAC2.v[2] = 50.0;
    const double qf = SHLNOS.qq4;
    SHLNOS.qq4 = 1.0;
    GOUT.offset = 0;
    SHLG70.sh = {i, j, i, j, 0, 0, 0, 0};
    genr70(1, 0);
    double vmax = 0.0;
    const int pi = POPOUT.p[0] + POPOUT.p[2], pj = POPOUT.p[1] + POPOUT.p[3];
    for (int a = NSHEL.kmin[i]; a <= NSHEL.kmax[i]; ++a)
        for (int b = NSHEL.kmin[j]; b <= (i == j ? a : NSHEL.kmax[j]); ++b) {
            const double v = GOUT.g[size_t((a - 1) * pi + (b - 1) * pj)];
            if (v > 0) ++npos;
            vmax = std::max(vmax, v);
        }
    INTAC2 = saved;
    SHLNOS.qq4 = qf;
    return vmax;
}

}  // namespace korvid
