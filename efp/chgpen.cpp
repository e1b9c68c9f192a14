// The charge-penetration screening of a generated fragment potential: one damping exponent (and,
// for the Gaussian form, optionally a linear coefficient) per expansion point, fitted so that the
// screened distributed multipoles give the electronic electrostatic potential of the molecule on
// a grid of points around it. Powell's direction-set method with bracketing and Brent's search
// does the minimisation. Every process takes part in the potential on the grid (summed over the
// processes); the master then makes the first fit and process 1 the second, and the master writes
// both, as a single process would.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <immintrin.h>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "efp/chgpen.h"
#include "input/nameio.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "properties/dma.h"
#include "properties/esp.h"
#include "properties/properties.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Fits damping exponents so that point multipoles reproduce a quantum potential on a grid, and
// writes the resulting parameter sections. cgpx reads the options, fills a ScreenFit with centres,
// grid and reference potential, then runs up to two passes per grid. In a pass Powell proposes
// parameter vectors, objective writes them into the centres, fitted rebuilds the model potential
// and chisq turns the misfit into one number. The ScreenFit is the shared state: trial values stay
// in its centres, and fitted keeps a cache that reset_cache must drop whenever the grid changes.
// The reference potential and its difference from the unscreened one must be in place before the
// first objective call.
bool master() { return PAR.maswrk != 0; }
constexpr double kKcal = 627.52;
// cgpx stops the run above either limit. The parameter limit is tested after sharing, so 60 points
// of which 15 share another's values count as 45 parameters and pass.
constexpr int kMaxCentres = 200, kMaxParams = 50;

// out[g] = sum over the nc columns (stride apart, in column order) of col[g] for the m points
// from c. Each point is summed in the same order whatever the path, so the vector and scalar
// loops give the same bits.
[[gnu::target("avx2")]] void add_columns_avx2(const double* c, int nc, size_t stride, size_t m, double* out) {
    // Eight points held in registers over all the columns, then stored once.
    size_t g = 0;
    // Two registers of four doubles cover eight points, so a block of 128 points takes 16 turns
    // and leaves nothing for the tail loop.
    for (; g + 8 <= m; g += 8) {
        __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
        for (int l = 0; l < nc; ++l) {
            const double* col = c + size_t(l) * stride + g;
            a0 = _mm256_add_pd(a0, _mm256_loadu_pd(col));
            a1 = _mm256_add_pd(a1, _mm256_loadu_pd(col + 4));
        }
        _mm256_storeu_pd(out + g, a0);
        _mm256_storeu_pd(out + g + 4, a1);
    }
    // The points left over start from 0.0 and take the columns in the same order as a vector lane
    // does; with m = 13 the last five come through here.
    for (; g < m; ++g) {
        double v = 0.0;
        for (int l = 0; l < nc; ++l) v += c[size_t(l) * stride + g];
        out[g] = v;
    }
}
// The loops are nested the other way round, but each point still adds column 0, 1, 2 and so on to
// a zero start, which is what keeps the rounding equal to the vector version.
void add_columns_plain(const double* c, int nc, size_t stride, size_t m, double* out) {
    std::fill(out, out + m, 0.0);
    for (int l = 0; l < nc; ++l) {
        const double* col = c + size_t(l) * stride;
        for (size_t g = 0; g < m; ++g) out[g] += col[g];
    }
}
// The detection call comes first in the comma expression because this initialiser runs during
// start-up, when the processor data may not have been set yet. kExpFma follows in the same source,
// so it reads a finished kSumAvx2.
const bool kSumAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
const bool kExpFma = kSumAvx2 && __builtin_cpu_supports("fma");

// exp of four arguments in [-700, 0]: x = n ln2 + r with |r| <= ln2/2 (ln2 in two parts), the
// Taylor series of e^r to r^13 (truncation below 1e-17 relative), and 2^n put in the exponent.
[[gnu::target("avx2,fma")]] __m256d exp4(__m256d x) {
    // The floor keeps the exponent field built below positive: at -700 n is -1010, and -1010 +
    // 1023 = 13. Without it a more negative argument would run the field below zero and give a
    // meaningless number.
    x = _mm256_max_pd(x, _mm256_set1_pd(-700.0));
    // The multiplier is 1/ln2, so n is the nearest whole power of two. For x = -1 the product is
    // -1.4427, n is -1 and r becomes -1 + 0.6931 = -0.3069.
    const __m256d n = _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(1.4426950408889634)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // The large part of n ln2 goes first and the small remainder second; one rounded ln2
    // multiplied by an n near -1010 would cost r its last digits.
    __m256d r = _mm256_fnmadd_pd(n, _mm256_set1_pd(6.93147180369123816490e-01), x);
    r = _mm256_fnmadd_pd(n, _mm256_set1_pd(1.90821492927058770002e-10), r);
    static constexpr double c[14] = {1.0,
                                     1.0,
                                     1.0 / 2,
                                     1.0 / 6,
                                     1.0 / 24,
                                     1.0 / 120,
                                     1.0 / 720,
                                     1.0 / 5040,
                                     1.0 / 40320,
                                     1.0 / 362880,
                                     1.0 / 3628800,
                                     1.0 / 39916800,
                                     1.0 / 479001600,
                                     1.0 / 6227020800};
    __m256d p = _mm256_set1_pd(c[13]);
    // Horner's scheme from the highest term down, one fused step per coefficient.
    for (int k = 12; k >= 0; --k) p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(c[k]));
    // A double stores its exponent with 1023 added, from bit 52 up, so shifting n + 1023 there
    // gives 2^n directly. For n = -1 the field is 1022, which reads as 0.5.
    const __m256i e = _mm256_slli_epi64(
        _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(n)), _mm256_set1_epi64x(1023)), 52);
    return _mm256_mul_pd(p, _mm256_castsi256_pd(e));
}
[[gnu::target("avx2,fma")]] void exp_many_fma(const double* x, double* y, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(y + i, exp4(_mm256_loadu_pd(x + i)));
    // The last one to three arguments are padded with zeros and sent through exp4 too, so a
    // value's result does not depend on its place in the array or on n. With n = 6 the second call
    // carries two real arguments.
    if (i < n) {
        alignas(32) double in[4] = {0, 0, 0, 0}, out[4];
        for (int k = 0; i + k < n; ++k) in[k] = x[i + k];
        _mm256_store_pd(out, exp4(_mm256_load_pd(in)));
        for (int k = 0; i + k < n; ++k) y[i + k] = out[k];
    }
}

// The cached pieces of one expansion point's column, field by field over the grid points: r,
// q/r, dipole + quadrupole D part (the sum the damping factors take them in), quadrupole o part,
// octupole, r^2.
enum Field { kR, kQ1, kS23, kQ4, kQ5, kR2, kFields };
// The pointers look into ScreenFit's geo and own nothing; they hold until geo is assigned again.
struct ColumnPieces {
    const double* f[kFields];
};

// One expansion point's screened contribution at grid point k, from its cached pieces and the
// exponential ex of the form (exp(-a r), or exp(-a r^2) for the Gaussian). The damping factors are
// written out per form: the general expression gl * (e q1 + dd (q2 + q3) + o q4 + q5) with the
// factors that are 1 or 0 dropped (q4 is finite: no grid point sits on a centre).
template <int Form>
double screened_point(const ColumnPieces& c, int k, double a, double coef, double ex, double unscreened) {
    const double q1 = c.f[kQ1][k], s23 = c.f[kS23][k], q5 = c.f[kQ5][k];
    if constexpr (Form == 0) {
        // The Gaussian form scales the whole unscreened value, octupole included, by one factor.
        // The other forms damp the pieces separately and leave q5 as it is.
        return (1 - coef * ex) * unscreened;
    } else if constexpr (Form == 2) {
        return (1 - ex) * q1 + s23 + q5;
    } else if constexpr (Form == 4) {
        const double u = a * c.f[kR][k];
        // For u = 2 the exponential is 0.1353 and the charge factor 1 - 0.1353 * 2 = 0.729; the
        // dipole and quadrupole sum passes undamped.
        return (1 - ex * (1 + u / 2)) * q1 + s23 + q5;
    } else if constexpr (Form == 3) {
        const double u = a * c.f[kR][k];
        // The charge and the dipole and quadrupole sum get different factors, and the last damping
        // term acts on q4, the part of the quadrupole without its r^2 trace. All of it tends to
        // the unscreened sum as u grows.
        return (1 - ex) * q1 + (1 - ex * (1 + u)) * s23 + -ex * u * u * c.f[kQ4][k] + q5;
    } else {
        const double u = a * c.f[kR][k];
        return (1 - ex * (1 + u / 2)) * q1 + (1 - ex * (1 + u + u * u / 2)) * s23 + -ex * u * u * u / 2 * c.f[kQ4][k] + q5;
    }
}

// The two default forms four points at a time: the same operations (no fused multiply-adds), so the
// same bits as screened_point.
[[gnu::target("avx2")]] void single_exponential_avx2(const double* ex, const double* q1, const double* s23,
                                                       const double* q5, int m, double* out) {
    const __m256d one = _mm256_set1_pd(1.0);
    int k = 0;
    for (; k + 4 <= m; k += 4) {
        // The additions below go charge, s23, q5 from left to right as in the scalar expression;
        // another grouping could change the last bit.
        const __m256d d = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_loadu_pd(ex + k)), _mm256_loadu_pd(q1 + k));
        _mm256_storeu_pd(out + k, _mm256_add_pd(_mm256_add_pd(d, _mm256_loadu_pd(s23 + k)), _mm256_loadu_pd(q5 + k)));
    }
    for (; k < m; ++k) out[k] = (1 - ex[k]) * q1[k] + s23[k] + q5[k];
}
[[gnu::target("avx2")]] void gaussian_avx2(const double* ex, const double* u, double coef, int m, double* out) {
    const __m256d one = _mm256_set1_pd(1.0), c = _mm256_set1_pd(coef);
    int k = 0;
    for (; k + 4 <= m; k += 4)
        _mm256_storeu_pd(out + k, _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(c, _mm256_loadu_pd(ex + k))),
                                                _mm256_loadu_pd(u + k)));
    // The tail is the scalar form of the same two products and one subtraction, for m not a
    // multiple of four.
    for (; k < m; ++k) out[k] = (1 - coef * ex[k]) * u[k];
}

// The distance beyond which a damping term is at most 2^-54 of the unit it is taken from (in the
// units of the cached piece it multiplies: r, or r^2 for form 0), so that 1 - term rounds to
// exactly 1 and the screened value is the unscreened one bit for bit: exp(-37.5) < 2^-54 with room
// for the 2 ulp of the exponential, and u e^-u / 2 adds less than 1e-18 from u = 45 on. Forms 3
// and 5 damp an octupole-like term by an amount that never rounds away: no reach (infinity).
double damping_reach(int form, double coef) {
    // An infinite reach makes the comparison in screened_block fail for finite distances, so these
    // forms are computed at each point. A coefficient that is not finite also gets no shortcut, as
    // its product with a tiny exponential need not vanish.
    if (form == 3 || form == 5 || !std::isfinite(coef)) return HUGE_VAL;
    // A coefficient above 1 in size pushes the reach out by its logarithm: 20 gives 37.5 + 3.0 =
    // 40.5. Smaller ones are treated as 1, which only makes the test stricter.
    return form == 0 ? 37.5 + std::log(std::max(1.0, std::abs(coef))) : form == 4 ? 45.0 : 37.5;
}

// Points go in blocks of kColumnBlock: a block wholly beyond the damping's reach (lo: its least r,
// then its least r^2) takes the unscreened values u. Blocks of kSumBlock points (a part of one
// such block) are made for every column in turn and summed at once, while they are in the
// first-level cache.
constexpr int kColumnBlock = 256, kSumBlock = 128;
// Because of this a sum block lies inside a single column block, and g0 / kColumnBlock finds the
// least distance for all its points. Points 384 to 511, for example, all belong to column block 1,
// which starts at 256.
static_assert(kColumnBlock % kSumBlock == 0);

// Points g0 .. g0 + m - 1 of a point's column, the exponentials made together.
template <int Form>
void screened_block(const ColumnPieces& c, const double* u, const double* lo, int g0, int m, double a, double coef,
                    double* out) {
    // lo holds pairs, the least r and then the least r^2 of each column block, and the Gaussian
    // form needs the second. With a = 2 and a least r of 19 the product 38 passes 37.5, so form 2
    // copies the block without any exponential.
    if (a > 0 && a * lo[2 * (g0 / kColumnBlock) + (Form == 0 ? 1 : 0)] >= damping_reach(Form, coef)) {
        std::copy_n(u + g0, m, out + g0);
        return;
    }
    const double* x = c.f[Form == 0 ? kR2 : kR];
    // The scratch arrays have a fixed size on the stack, so m must not exceed kSumBlock; fitted
    // cuts its blocks to that length.
    double arg[kSumBlock], exs[kSumBlock];
    for (int k = 0; k < m; ++k) arg[k] = Form == 0 ? -a * x[g0 + k] : -(a * x[g0 + k]);
    screen_exp(arg, exs, m);
    // Only forms 2 and 0 have vector versions; the others, and processors without AVX2, take the
    // scalar template with the same exponentials.
    if (Form == 2 && kSumAvx2) {
        single_exponential_avx2(exs, c.f[kQ1] + g0, c.f[kS23] + g0, c.f[kQ5] + g0, m, out + g0);
    } else if (Form == 0 && kSumAvx2) {
        gaussian_avx2(exs, u + g0, coef, m, out + g0);
    } else {
        for (int k = 0; k < m; ++k) out[g0 + k] = screened_point<Form>(c, g0 + k, a, coef, exs[k], u[g0 + k]);
    }
}

}  // namespace

// The scalar path applies the same floor of -700, so both paths level off at the same tiny value.
// Their last bits may still differ, since std::exp and the series in exp4 round in their own ways.
void screen_exp(const double* x, double* y, int n) {
    if (kExpFma) {
        exp_many_fma(x, y, n);
        return;
    }
    for (int i = 0; i < n; ++i) y[i] = std::exp(std::max(x[i], -700.0));
}

// Unscreened potential of centre l at one point, from its charge, dipole, quadrupole and octupole;
// the exponent and coefficient play no part. The point must not lie on the centre, because each
// term divides by a power of r.
double ScreenFit::point_potential(int l, double x, double y, double z) const {
    const Centre& c = centres[size_t(l)];
    const double dx = x - c.xyz[0], dy = y - c.xyz[1], dz = z - c.xyz[2];
    const double r2 = dx * dx + dy * dy + dz * dz, r = std::sqrt(r2);
    const double d[3] = {dx, dy, dz};
    double v = c.q / r + (c.mu[0] * dx + c.mu[1] * dy + c.mu[2] * dz) / (r2 * r);
    const double* t = c.quad.data();
    double qd = 0;
    for (int a = 0; a < 3; ++a) qd += (3 * d[a] * d[a] - r2) * t[a];
    // The off-diagonal elements XY, XZ, YZ stand for two equal entries each, hence 6 rather than
    // 3.
    qd += 6 * (t[3] * dx * dy + t[4] * dx * dz + t[5] * dy * dz);
    // The 6 belongs to the way cgpx stores the tensor, as 3 S minus the trace. A second moment of
    // 1 in ZZ alone is stored as (-1, -1, 2); on the z axis qd is then 6 r^2 and the term 1/r^3,
    // the same as (3 z^2 - r^2) / (2 r^5).
    v += qd / (6 * r2 * r2 * r);
    v += octupole_term(l, dx, dy, dz, r2);
    return v;
}

// Takes the ten elements in the order XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ. A third moment of 1
// in ZZZ alone is stored as 2 there and -1 in XXZ and YYZ; on the z axis s sums to 10 r^3, and the
// term comes to 1/r^4.
double ScreenFit::octupole_term(int l, double dx, double dy, double dz, double r2) const {
    const double* o = centres[size_t(l)].oct.data();
    const double d[3] = {dx, dy, dz};
    double s = 0;
    for (int a = 0; a < 3; ++a) s += (5 * d[a] * d[a] * d[a] - 3 * d[a] * r2) * o[a];
    // XXY XXZ XYY YYZ XZZ YZZ as (a, b) pairs with a doubled.
    static constexpr int pa[6] = {0, 0, 1, 1, 2, 2}, pb[6] = {1, 2, 0, 2, 0, 1};
    // The factor 3 counts the equal orderings of an element with one index doubled. For k = 2 the
    // pair is (1, 0), that is XYY, with y squared and x once.
    for (int k = 0; k < 6; ++k) s += 3 * (5 * d[pa[k]] * d[pa[k]] * d[pb[k]] - d[pb[k]] * r2) * o[3 + k];
    // XYZ has six orderings, each with weight 5.
    s += 30 * dx * dy * dz * o[9];
    const double r = std::sqrt(r2);
    return s / (10 * r2 * r2 * r2 * r);
}

// Screened potential of one centre at any point, straight from its present exponent and
// coefficient, without reading or changing the cache of fitted. It writes out the general
// expression whose shortened forms screened_point uses.
double ScreenFit::screened_potential(int l, double x, double y, double z, int form) const {
    const Centre& c = centres[size_t(l)];
    const double dx = x - c.xyz[0], dy = y - c.xyz[1], dz = z - c.xyz[2];
    const double r2 = dx * dx + dy * dy + dz * dz, r = std::sqrt(r2);
    const double d[3] = {dx, dy, dz};
    const double a = c.alp;
    // These starting factors leave everything unscreened, so an exponent of zero or an unlisted
    // form gives the value of point_potential.
    double g = 1, e = 1, dd = 1, o = 0;
    if (a != 0) {
        const double u = a * r, ex = std::exp(-u);
        switch (form) {
            case 0: g = 1 - c.coef * std::exp(-a * r2); break;
            case 2: e = 1 - ex; break;
            case 3:
                e = 1 - ex;
                dd = 1 - ex * (1 + u);
                o = -ex * u * u;
                break;
            case 4: e = 1 - ex * (1 + u / 2); break;
            case 5:
                e = 1 - ex * (1 + u / 2);
                dd = 1 - ex * (1 + u + u * u / 2);
                o = -ex * u * u * u / 2;
                break;
            default: break;
        }
    }
    double v = e * c.q / r + dd * (c.mu[0] * dx + c.mu[1] * dy + c.mu[2] * dz) / (r2 * r);
    const double* t = c.quad.data();
    double qd = 0;
    // dd scales the whole quadrupole element while o reaches only its d d part, not the r^2 of the
    // trace. With dd = 1 and o = 0 the off-diagonal factor below becomes 2 * 3 = 6, as in
    // point_potential.
    for (int k = 0; k < 3; ++k) qd += (dd * (3 * d[k] * d[k] - r2) + o * d[k] * d[k]) * t[k];
    qd += 2 * (3 * dd + o) * (t[3] * dx * dy + t[4] * dx * dz + t[5] * dy * dz);
    v += qd / (6 * r2 * r2 * r);
    v += octupole_term(l, dx, dy, dz, r2);
    return g * v;
}

// Must be called when the grid or the multipoles change: fitted notices stale data only by the
// size of geo, so a new grid with the same number of points would be served with the old
// distances.
void ScreenFit::reset_cache() const {
    geo.clear();
    unscreened.clear();
    block_least.clear();
    contrib.clear();
    cached_alp.clear();
    cached_coef.clear();
    cached_form = -99;
}

// Per point pair the distance and the unscreened pieces that the damping factors multiply, made
// once per grid, with each block's least distance (so that a block the damping no longer reaches
// takes the unscreened values); per expansion point its contribution at the exponent it had last,
// so that a line search along one parameter remakes one point's column only.
void ScreenFit::fitted(int form, std::vector<double>& vfit) const {
    const int n = int(grid.size() / 3), nc = int(centres.size());
    // Rounded up, so a last partial block gets its own least distances; 10000 points make 40
    // blocks.
    const int nblk = (n + kColumnBlock - 1) / kColumnBlock;
    if (geo.size() != size_t(kFields) * nc * n) {
        reset_cache();
        // The fields lie one after another within a centre: field k of centre l starts at (6 l +
        // k) n. The pointers of ColumnPieces rely on this layout.
        geo.assign(size_t(kFields) * nc * n, 0.0);
        unscreened.assign(size_t(nc) * n, 0.0);
        // Starting from infinity lets the running minimum below take the first point of each
        // block.
        block_least.assign(size_t(2) * nc * nblk, HUGE_VAL);
        for (int l = 0; l < nc; ++l) {
            const Centre& c = centres[size_t(l)];
            double* f[kFields];
            for (int k = 0; k < kFields; ++k) f[k] = &geo[(size_t(l) * kFields + k) * n];
            for (int g = 0; g < n; ++g) {
                const double dx = grid[3 * g] - c.xyz[0], dy = grid[3 * g + 1] - c.xyz[1], dz = grid[3 * g + 2] - c.xyz[2];
                const double r2 = dx * dx + dy * dy + dz * dz, r = std::sqrt(r2), r5 = r2 * r2 * r;
                const double* t = c.quad.data();
                const double off = t[3] * dx * dy + t[4] * dx * dz + t[5] * dy * dz;
                const double q2 = (c.mu[0] * dx + c.mu[1] * dy + c.mu[2] * dz) / (r2 * r);
                const double q3 =
                    ((3 * dx * dx - r2) * t[0] + (3 * dy * dy - r2) * t[1] + (3 * dz * dz - r2) * t[2] + 6 * off) / (6 * r5);
                f[kR][g] = r;
                f[kQ1][g] = c.q / r;
                f[kS23][g] = q2 + q3;
                // The quadrupole sum without its trace part, which is what the o factor of forms 3
                // and 5 multiplies.
                f[kQ4][g] = (dx * dx * t[0] + dy * dy * t[1] + dz * dz * t[2] + 2 * off) / (6 * r5);
                f[kQ5][g] = octupole_term(l, dx, dy, dz, r2);
                f[kR2][g] = r2;
                // Added in the order screened_point uses, so that factors which round to 1 give
                // this very number. The copy of a far block in screened_block depends on it.
                unscreened[size_t(l) * n + g] = f[kQ1][g] + f[kS23][g] + f[kQ5][g];
                double* lo = &block_least[2 * (size_t(l) * nblk + g / kColumnBlock)];
                lo[0] = std::min(lo[0], r), lo[1] = std::min(lo[1], r2);
            }
        }
        contrib.assign(size_t(nc) * n, 0.0);
        cached_alp.assign(size_t(nc), -1.0);
        cached_coef.assign(size_t(nc), -1.0);
    }
    // The columns whose exponent or coefficient moved are remade, block by block with the sums.
    struct Remake {
        // One column to be made again, with its own copy of the parameters. A form of -1 here
        // means the unscreened values are copied.
        int l, form;
        double a, coef;
        ColumnPieces q;
    };
    std::vector<Remake> remake;
    for (int l = 0; l < nc; ++l) {
        const Centre& c = centres[size_t(l)];
        // The comparison is exact on purpose: a column is kept only if form, exponent and
        // coefficient are the very values it was made with.
        if (form == cached_form && c.alp == cached_alp[size_t(l)] && c.coef == cached_coef[size_t(l)]) continue;
        // An exponent of zero, a negative form, form 1 and forms past 5 all mean no damping, and
        // then the coefficient has no effect either.
        Remake r{l, c.alp == 0 || form < 0 || form == 1 || form > 5 ? -1 : form, c.alp, c.coef, {}};
        for (int k = 0; k < kFields; ++k) r.q.f[k] = &geo[(size_t(l) * kFields + k) * n];
        remake.push_back(r);
        // The column is marked as current before it is made, so the block loop below has to go
        // through the whole remake list.
        cached_alp[size_t(l)] = c.alp;
        cached_coef[size_t(l)] = c.coef;
    }
    // Set after the loop over the centres, because the test there still needs the old form; set
    // earlier, later centres would look current after a change of form.
    cached_form = form;
    vfit.resize(size_t(n));
    // Points are the outer loop and columns the inner one. The sum at the end takes in all
    // columns, the unchanged ones too, so vfit is formed afresh and gathers no rounding from
    // earlier updates.
    for (int g0 = 0; g0 < n; g0 += kSumBlock) {
        const int m = std::min(kSumBlock, n - g0);
        for (const Remake& r : remake) {
            const double* u = &unscreened[size_t(r.l) * n];
            const double* lo = &block_least[2 * size_t(r.l) * nblk];
            double* out = &contrib[size_t(r.l) * n];
            switch (r.form) {
                case 0: screened_block<0>(r.q, u, lo, g0, m, r.a, r.coef, out); break;
                case 2: screened_block<2>(r.q, u, lo, g0, m, r.a, r.coef, out); break;
                case 3: screened_block<3>(r.q, u, lo, g0, m, r.a, r.coef, out); break;
                case 4: screened_block<4>(r.q, u, lo, g0, m, r.a, r.coef, out); break;
                case 5: screened_block<5>(r.q, u, lo, g0, m, r.a, r.coef, out); break;
                default: std::copy_n(u + g0, m, out + g0);
            }
        }
        (kSumAvx2 ? add_columns_avx2 : add_columns_plain)(contrib.data() + g0, nc, size_t(n), size_t(m), vfit.data() + g0);
    }
}

// Returns a root mean square error in the units of kKcal, not a bare sum of squares. A potential
// off by 0.001 counts as 0.62752 before squaring, and there must be more than one point because of
// the n - 1.
double ScreenFit::chisq(const std::vector<double>& vfit) const {
    const int n = int(vfit.size());
    double s = 0;
    if (layer_weight.empty()) {
        for (int g = 0; g < n; ++g) s += std::pow((vqm[size_t(g)] - vfit[size_t(g)]) * kKcal, 2);
        return std::sqrt(s / (n - 1));
    }
    // Layer k covers points layer_bound[k] up to but not including layer_bound[k + 1], and its
    // squares count layer_weight[k] times. The divisor uses effective, the weighted count of
    // points, to match.
    for (size_t k = 0; k + 1 < layer_bound.size(); ++k) {
        double sk = 0;
        for (int g = layer_bound[k]; g < layer_bound[k + 1]; ++g)
            sk += std::pow((vqm[size_t(g)] - vfit[size_t(g)]) * kKcal, 2);
        s += layer_weight[k] * sk;
    }
    return std::sqrt(s / (effective - 1));
}

// Gauss-Jordan elimination with full pivoting: b becomes a^-1 b. False when a pivot is zero or
// below the scale of the matrix times the working precision (a singular normal matrix).
bool cgpinv(std::vector<double>& a, int n, std::vector<double>& b) {
    double scale = 0;
    for (double x : a) scale = std::max(scale, std::abs(x));
    std::vector<int> used(size_t(n), 0), row(static_cast<size_t>(n)), col(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        // Starting below zero lets an all-zero matrix still pick an element, which the test after
        // the search then rejects.
        double big = -1;
        int ir = -1, ic = -1;
        for (int i = 0; i < n; ++i)
            if (!used[size_t(i)])
                for (int j = 0; j < n; ++j)
                    if (!used[size_t(j)] && std::abs(a[size_t(i) * n + j]) > big) big = std::abs(a[size_t(i) * n + j]), ir = i, ic = j;
        // On failure a and b are left half reduced, so the caller must not use them. No pivot is
        // found at all when the remaining elements are not numbers, since such comparisons are
        // false.
        if (ic < 0 || big <= scale * 1e-14) return false;
        used[size_t(ic)] = 1;
        // The row swap moves the pivot onto the diagonal place of its column. The solution in b
        // therefore comes out in the order of the unknowns without a final reordering.
        if (ir != ic) {
            for (int j = 0; j < n; ++j) std::swap(a[size_t(ir) * n + j], a[size_t(ic) * n + j]);
            std::swap(b[size_t(ir)], b[size_t(ic)]);
        }
        row[size_t(k)] = ir;
        col[size_t(k)] = ic;
        const double piv = 1 / a[size_t(ic) * n + ic];
        // Putting 1 in the pivot's place before scaling, and 0 in its column below, builds the
        // inverse in the storage of the matrix itself.
        a[size_t(ic) * n + ic] = 1;
        for (int j = 0; j < n; ++j) a[size_t(ic) * n + j] *= piv;
        b[size_t(ic)] *= piv;
        for (int i = 0; i < n; ++i)
            if (i != ic) {
                const double f = a[size_t(i) * n + ic];
                a[size_t(i) * n + ic] = 0;
                for (int j = 0; j < n; ++j) a[size_t(i) * n + j] -= a[size_t(ic) * n + j] * f;
                b[size_t(i)] -= b[size_t(ic)] * f;
            }
    }
    return true;
}

// Puts trial parameters into the centres and returns their misfit. It leaves its trial behind in
// centres, vfit and chi, so whoever needs the values of a particular vector must make that call
// last.
double ScreenFit::objective(const std::vector<double>& p, int form, int fixc, std::vector<double>& vfit) {
    const int u = considered;
    // ieq is counted from 1 and 0 marks a point without a parameter. Points that share one have
    // equal numbers and so get the same exponent; those from considered on keep what they had.
    for (int i = 0; i < u; ++i)
        if (ieq[size_t(i)] != 0) centres[size_t(i)].alp = p[size_t(ieq[size_t(i)] - 1)];
    if (fixc == 1) {
        for (int i = 0; i < u; ++i) centres[size_t(i)].coef = 1.0;
    } else {
        // Least-squares coefficients of the Gaussian form for the current exponents.
        const int n = int(grid.size() / 3), nv = nvar;
        // phi has a row for each parameter over the grid points. Points with a common parameter
        // add into the same row, since they share one coefficient.
        std::vector<double> phi(size_t(nv) * n, 0.0), a(size_t(nv) * nv, 0.0), b(size_t(nv), 0.0);
        for (int l = 0; l < u; ++l) {
            const int k = ieq[size_t(l)];
            if (k == 0) continue;
            const Centre& c = centres[size_t(l)];
            for (int g = 0; g < n; ++g) {
                const double dx = grid[3 * g] - c.xyz[0], dy = grid[3 * g + 1] - c.xyz[1], dz = grid[3 * g + 2] - c.xyz[2];
                phi[size_t(k - 1) * n + g] += std::exp(-c.alp * (dx * dx + dy * dy + dz * dz)) *
                                              point_potential(l, grid[3 * g], grid[3 * g + 1], grid[3 * g + 2]);
            }
        }
        // The normal equations of the fit: element (k, m) is the product of rows k and m summed
        // over the grid.
        for (int k = 0; k < nv; ++k) {
            for (int m = 0; m < nv; ++m) {
                double s = 0;
                for (int g = 0; g < n; ++g) s += phi[size_t(k) * n + g] * phi[size_t(m) * n + g];
                a[size_t(k) * nv + m] = s;
            }
            double s = 0;
            for (int g = 0; g < n; ++g) s += phi[size_t(k) * n + g] * diff[size_t(g)];
            // The model is the unscreened potential minus coefficient times phi, so the
            // coefficients must make -phi times them match diff, and the right side takes a minus
            // sign.
            b[size_t(k)] = -s;
        }
        if (!cgpinv(a, nv, b)) {
            // The flag stays set until the next pass clears it, so that one warning can be printed
            // at the end; the search itself goes on with coefficients of 1.
            singular = true;
            for (int i = 0; i < u; ++i) centres[size_t(i)].coef = 1.0;
        } else {
            for (int i = 0; i < u; ++i)
                if (ieq[size_t(i)] != 0) centres[size_t(i)].coef = b[size_t(ieq[size_t(i)] - 1)];
        }
    }
    fitted(form, vfit);
    chi = chisq(vfit);
    return chi;
}

namespace {

struct Bounds {
    // Upper limit while bracketing, lower limit, and how far inside a limit a parameter is set
    // when it crosses one.
    double up_bracket, lo, margin;
};
// The Gaussian lower limit and margin are the 0.5 and 1.0 of the other forms put through
// 0.2709498091 a^2, the conversion fit_pass applies to the starting exponents.
Bounds bounds(int form) { return form <= 1 ? Bounds{10.2709498091, 0.067737452275, 0.2709498091} : Bounds{11.0, 0.5, 1.0}; }

// The minimiser: Powell's directions, golden bracketing without parabolic extrapolation, Brent.
struct Powell {
    ScreenFit& fit;
    int form, fixc, n;
    // Origin and direction of the present line, and the model potential of the latest trial. line
    // may change the first two in the middle of a search.
    std::vector<double> org, dir, vfit;
    int nfev = 0;

    // Misfit at org + t dir, with each parameter held inside its limits. A nonzero flag tells the
    // caller that the line itself has moved, so values from earlier t belong to another line.
    double line(double t, double ub, int& flag) {
        const Bounds b = bounds(form);
        std::vector<double> x(static_cast<size_t>(n));
        flag = 0;
        for (int j = 0; j < n; ++j) {
            x[size_t(j)] = org[size_t(j)] + t * dir[size_t(j)];
            if (x[size_t(j)] > ub) {
                // The parameter goes a margin inside the limit, its origin moves there too, and
                // its direction turns round at a tenth of the length. For form 2 with ub = 11, a
                // trial of 12 becomes 10 and a direction of 0.1 becomes -0.01.
                x[size_t(j)] = ub - b.margin, org[size_t(j)] = x[size_t(j)], dir[size_t(j)] *= -0.1, flag = 1;
            }
            if (x[size_t(j)] < b.lo) {
                x[size_t(j)] = b.lo + b.margin, org[size_t(j)] = x[size_t(j)], dir[size_t(j)] *= -0.1, flag = 1;
            }
        }
        ++nfev;
        return fit.objective(x, form, fixc, vfit);
    }

    // Brackets a minimum from 0 and 0.5; true (the flag) at a bound or without a bracket.
    bool mnbrak(double& a, double& b, double& c, double& fa, double& fb, double& fc) {
        const double gold = 1.618034, ub = bounds(form).up_bracket;
        int flag = 0;
        a = 0, b = 0.5;
        fa = line(a, ub, flag);
        fb = line(b, ub, flag);
        // Orders the two points so that going from a to b is downhill, which the extrapolation to
        // c needs.
        if (fb > fa) std::swap(a, b), std::swap(fa, fb);
        // From a = 0 and b = 0.5 this puts c at 1.309, and the next step u at 2.618; each step is
        // 1.618 times the one before.
        c = b + gold * (b - a);
        fc = line(c, ub, flag);
        for (int it = 0; it < 21; ++it) {
            // With fb no greater than fa and below fc, the middle point is lowest and the bracket
            // is complete.
            if (fc > fb) return false;
            const double u = c + gold * (c - b);
            const double fu = line(u, ub, flag);
            a = b, fa = fb, b = c, fb = fc, c = u, fc = fu;
            if (flag) {
                // line has shifted the origin at a limit, so the three points no longer describe
                // one line. The latest value is handed back as fb, which linmin takes as its
                // result.
                b = u, fb = fu;
                return true;
            }
        }
        if (master()) lwrite(IOFILE.iw, "MNBRAK: FAILED, MORE THAN 20 ITERATIONS");
        return true;
    }

    double brent(double ax, double bx, double cx, double tol, double& xmin) {
        const double cgold = 0.381966, zeps = 1.0e-5;
        int flag = 0;
        // a and b enclose the minimum, x is the best point so far, w the second best and v the
        // former w. d is the latest step and e the one before it.
        double a = std::min(ax, cx), b = std::max(ax, cx), x = bx, w = bx, v = bx, e = 0, d = 0;
        // The search passes 100.0 as the upper limit in place of the tighter one used for
        // bracketing; the lower limit stays the same.
        double fx = line(x, 100.0, flag), fw = fx, fv = fx;
        for (int it = 0; it < 100; ++it) {
            // The small constant keeps the tolerance above zero when x is close to 0.
            const double xm = 0.5 * (a + b), tol1 = tol * std::abs(x) + zeps, tol2 = 2 * tol1;
            if (std::abs(x - xm) <= tol2 - 0.5 * (b - a)) {
                xmin = x;
                return fx;
            }
            bool golden = true;
            // A parabola is tried only if the step before last was larger than the tolerance;
            // otherwise a golden section is taken.
            if (std::abs(e) > tol1) {
                double r = (x - w) * (fx - fv), q = (x - v) * (fx - fw), p = (x - v) * q - (x - w) * r;
                q = 2 * (q - r);
                // The sign is moved into p so that q is not negative and the tests below can
                // multiply by it instead of dividing.
                if (q > 0) p = -p;
                q = std::abs(q);
                const double etemp = e;
                e = d;
                // The parabola's step is refused if it is not shorter than half the step before
                // last or if it would leave the interval. Written as a negation, the test also
                // lets the golden step take over when q is 0.
                if (!(std::abs(p) >= std::abs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x))) {
                    d = p / q;
                    const double u = x + d;
                    if (u - a < tol2 || b - u < tol2) d = std::copysign(tol1, xm - x);
                    golden = false;
                }
            }
            if (golden) {
                // The golden step goes into the longer part of the interval. With a = 0, b = 1 and
                // x = 0.6, e is -0.6, d is -0.229 and the next point 0.371.
                e = x >= xm ? a - x : b - x;
                d = cgold * e;
            }
            // Trials are kept at least tol1 from x, as closer values would differ by little more
            // than rounding.
            const double u = std::abs(d) >= tol1 ? x + d : x + std::copysign(tol1, d);
            const double fu = line(u, 100.0, flag);
            if (fu <= fx) {
                if (u >= x) a = x; else b = x;
                v = w, fv = fw, w = x, fw = fx, x = u, fx = fu;
            } else {
                if (u < x) a = u; else b = u;
                // A trial worse than x can still replace w or v, which keeps the three points of
                // the next parabola recent and low.
                if (fu <= fw || w == x) {
                    v = w, fv = fw, w = u, fw = fu;
                } else if (fu <= fv || v == x || v == w) {
                    v = u, fv = fu;
                }
            }
        }
        if (master()) lwrite(IOFILE.iw, "BRENT EXCEED MAXIMUM ITERATIONS");
        abrt();
    }

    bool linmin(std::vector<double>& p, std::vector<double>& xit, double& fret) {
        // Moves p to the lowest point along xit and returns the displacement in xit. The result is
        // true when no bracket was found, and p and xit are then the origin and direction as line
        // left them.
        org = p, dir = xit;
        double a, b, c, fa, fb, fc;
        if (mnbrak(a, b, c, fa, fb, fc)) {
            fret = fb;
            p = org, xit = dir;
            return true;
        }
        double xmin = 0;
        fret = brent(a, b, c, 1.0e-4, xmin);
        // The direction is scaled to the step taken before it is added: with xmin = 2 an entry of
        // 0.1 becomes 0.2, and p moves by 0.2.
        for (int j = 0; j < n; ++j) xit[size_t(j)] *= xmin, p[size_t(j)] += xit[size_t(j)];
        return false;
    }

    void run(std::vector<double>& p, int maxit, double ftol) {
        const int iw = IOFILE.iw;
        std::vector<double> xi(size_t(n) * n, 0.0), pt = p, ptt(static_cast<size_t>(n)), xit(static_cast<size_t>(n));
        // The search starts along the parameter axes with length 0.1, so the first bracketing step
        // of 0.5 changes a parameter by 0.05.
        for (int i = 0; i < n; ++i) xi[size_t(i) * n + i] = 0.1;
        double fret = fit.objective(p, form, fixc, vfit);
        if (master()) fwrite(iw, "(1X,'INITIAL CHI^2 = ',F16.8)", fret);
        int iter = 0;
        for (;;) {
            const double fp = fret;
            // del and ibig record the largest change in one line search of this round and the
            // direction that gave it, the candidate for replacement below.
            double del = 0;
            int ibig = 0;
            bool flag = false;
            ++iter;
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) xit[size_t(j)] = xi[size_t(i) * n + j];
                const double fptt = fret;
                flag = linmin(p, xit, fret);
                if (std::abs(fptt - fret) > del) del = std::abs(fptt - fret), ibig = i;
            }
            // A relative test: at a misfit near 0.5 and ftol = 1e-6, a round that changes it by
            // 5e-7 or less ends the search.
            if (2 * std::abs(fp - fret) <= ftol * (std::abs(fp) + std::abs(fret))) {
                if (master()) {
                    fwrite(iw, "(1X,'FUNCTION WAS EVALUATED ',I6,' TIMES')", nfev);
                    // flag comes from the last line search of the round, so the "almost" message
                    // means that this one ended without a bracket.
                    if (flag)
                        fwrite(iw, "(1X,'POWELL MINIMIZATION PROCEDURE ALMOST CONVERGED',' IN',I6,' ITERATIONS')", iter - 1);
                    else
                        fwrite(iw, "(1X,'POWELL MINIMIZATION PROCEDURE CONVERGED',' IN',I6,' ITERATIONS')", iter);
                    fwrite(iw, "(1X,'FINAL VALUE OF CHI^2 IS',F16.8)", fret);
                    fwrite(iw, "(1X,'OPTIMIZED NONLINEAR PARAMETERS ARE')");
                    fwrite(iw, "(8F8.4)", std::span<const double>(p));
                }
                fit.iterations = iter;
                return;
            }
            // Reaching the limit is not an error; p stays where the last round left it and the
            // pass goes on to print it.
            if (iter == maxit) {
                if (master()) lwrite(iw, "POWELL EXCEEDING MAXIMUM ITERATIONS");
                fit.iterations = iter;
                return;
            }
            if (master()) fwrite(iw, "(1X,'POWELL PROCEDURE, ITERATION ',I6,' CHI^2 = ',F16.8)", iter, fret);
            bool positive = true;
            for (int j = 0; j < n; ++j) {
                // The point as far again beyond p as the round has moved: from 2.0 to 3.0 gives
                // 4.0. pt then becomes the start of the next round, whether or not the
                // extrapolation is used.
                ptt[size_t(j)] = 2 * p[size_t(j)] - pt[size_t(j)];
                xit[size_t(j)] = p[size_t(j)] - pt[size_t(j)];
                pt[size_t(j)] = p[size_t(j)];
                if (ptt[size_t(j)] <= 0) positive = false;
            }
            // An exponent of zero or less is not worth a trial, so the round ends with its
            // directions unchanged.
            if (!positive) continue;
            const double fptt = fit.objective(ptt, form, fixc, vfit);
            if (fptt >= fp) continue;
            // Powell's criterion: a negative t means the overall displacement is worth taking up
            // as a direction, with the gain not due mostly to one old direction or already used
            // up.
            const double t = 2 * (fp - 2 * fret + fptt) * std::pow(fp - fret - del, 2) - del * std::pow(fp - fptt, 2);
            if (t < 0) {
                linmin(p, xit, fret);
                // The new direction takes the place of the one with the largest change, which
                // tends to be its main component; keeping both would bring the set closer to
                // linear dependence.
                for (int j = 0; j < n; ++j) xi[size_t(ibig) * n + j] = xit[size_t(j)];
            }
        }
    }
};

const char* form_text(int f) {
    static const char* t[] = {"   GAUSSIAN", "ERROR FUNCT", "EXP. CH-CH ", "EXP.HIGHORD", "  NEW CH-CH", "NEW HIGHORD"};
    // Other numbers give blanks of the same width, so a pass that is switched off still prints in
    // its column.
    return f >= 0 && f <= 5 ? t[f] : "           ";
}

void statistics(const char* title, const std::vector<double>& vqm, const std::vector<double>& v, int effective,
                double thrsh) {
    const int iw = IOFILE.iw, n = int(v.size());
    std::vector<double> e(static_cast<size_t>(n));
    // Errors are in the same units as thrsh and the value chisq returns.
    for (int g = 0; g < n; ++g) e[size_t(g)] = (vqm[size_t(g)] - v[size_t(g)]) * kKcal;
    double sa = 0, s2 = 0;
    for (double x : e) sa += std::abs(x), s2 += x * x;
    fwrite(iw, "(/,1X,A)", std::string(title));
    fwrite(iw, "(1X,A)", std::string(std::string(title).size(), '-'));
    fwrite(iw, "(' AVERAGE UNSIGNED ERROR        (',I10,' PTS) = ',1P,E12.6)", n, sa / n);
    fwrite(iw, "(' RMS DEVIATION                 (',I10,' PTS) = ',1P,E12.6)", n, std::sqrt(s2 / (n - 1)));
    const char* lab[4] = {" RMS DEVIATION (ERR > THRSH/8) (", " RMS DEVIATION (ERR > THRSH/4) (",
                          " RMS DEVIATION (ERR > THRSH/2) (", " RMS DEVIATION (ERR > THRSH  ) ("};
    const double div[4] = {8, 4, 2, 1};
    // With the default thrsh of 100 the limits are 12.5, 25, 50 and 100. Fewer than two points
    // over a limit print 0, since the divisor is m - 1.
    for (int k = 0; k < 4; ++k) {
        int m = 0;
        double s = 0;
        for (double x : e)
            if (std::abs(x) > thrsh / div[k]) ++m, s += x * x;
        fwrite(iw, "(A,I10,' PTS) = ',1P,E12.6)", std::string(lab[k]), m, m < 2 ? 0.0 : std::sqrt(s / (m - 1)));
    }
    // The effective lines use the same sums as above with the weighted point count as divisor.
    fwrite(iw, "(' EFFECTIVE AV. UNSIGNED ERROR  (',I10,' PTS) = ',1P,E12.6)", effective, sa / effective);
    fwrite(iw, "(' EFFECTIVE RMS DEVIATION       (',I10,' PTS) = ',1P,E12.6)", effective, std::sqrt(s2 / (effective - 1)));
}

}  // namespace

// p holds the starting values on entry and the result on return. The centres keep the last trial,
// which need not be p, so call objective with p before reading them.
int screen_minimise(ScreenFit& fit, int form, int fixc, int maxit, std::vector<double>& p) {
    Powell pw{fit, form, fixc, int(p.size()), {}, {}, {}};
    pw.run(p, maxit, 1.0e-6);
    return fit.iterations;
}

// Called on all processes together, since the grid potential is a joint sum. Listings go to the
// run's output unit and the SCREEN sections to iout.
void cgpx(int iout) {
    const int iw = IOFILE.iw;
    const bool out = master();
    const Abiimg& img = ABIIMG;
    const int ncent = img.nsite;
    if (ncent > kMaxCentres) {
        if (out)
            fwrite(iw, "(1X,'*** ERROR *** THE SCREENING FIT TAKES AT MOST',I5,' EXPANSION POINTS, NOT',I6)", kMaxCentres,
                   ncent);
        abrt();
    }

    // $DAMP.
    int32_t iscchg = 0, maxit = 30, nmain = INFOA.nat, nrun = 1;
    double thrsh = 100.0;
    std::array<int32_t, 2> ifttyp{2, 0}, iftfix{1, 1};
    {
        constexpr int32_t I = NAMEIO_INTEGER, R = NAMEIO_REAL8;
        const Word8 names[] = {Word8("ISCCHG"), Word8("THRSH"), Word8("MAXIT"), Word8("IFTTYP"),
                               Word8("IFTFIX"), Word8("NMAIN"), Word8("NRUN")};
        const int32_t types[] = {I, R, I, 20 + I, 20 + I, I, I};
        void* const vars[] = {&iscchg, &thrsh, &maxit, ifttyp.data(), iftfix.data(), &nmain, &nrun};
        if (nameio(IOFILE.ir, Word8("DAMP"), 7, names, types, vars) == 2) {
            if (out) fwrite(iw, "(1X,'ERROR IN $DAMP NAMELIST INPUT - STOP')");
            abrt();
        }
    }
    // A negative form switches its pass off; past the last form there is no fit to make.
    for (int p = 0; p < 2; ++p)
        if (!keyword_in_range("DAMP", "IFTTYP", p + 1, ifttyp[size_t(p)], INT32_MIN, 5) ||
            !keyword_in_range("DAMP", "IFTFIX", p + 1, iftfix[size_t(p)], 0, 1))
            abrt();
    // nmain splits the centres into two groups by index, so it must stay within their number.
    nmain = std::clamp(nmain, 0, ncent);
    if (out) {
        fwrite(iw, "(/,5X,39(1H-),/,5X,'EFFECTIVE POTENTIAL SCREENING PARAMETER',/,14X,'OPTIMIZATION PROGRAM',/,5X,39(1H-))");
        fwrite(iw, "(1X,'THE $DAMP INPUT DATA FOR THIS RUN IS:',/,1X,'ISCCHG = ',I5,/,1X,'THRSH  = ',F5.1,/,1X,"
                   "'MAXIT  = ',I5,/,1X,'NMAIN  = ',I5)",
               iscchg, thrsh, maxit, nmain);
    }
    const char* coefs[2] = {"VARIABLE", "   FIXED"};
    for (int p = 0; p < 2; ++p) {
        // objective fits linear coefficients for Gaussian terms, and among the accepted forms only
        // 0 uses a coefficient. The exponential ones are therefore held fixed, with a warning.
        if (ifttyp[size_t(p)] > 1 && iftfix[size_t(p)] == 0) {
            if (out)
                fwrite(iw, "(1X,' WARNING! EXPONENTIAL FIT REQUIRES',/,1X,' FROZEN LINEAR COEFFICIENTS',/,1X,"
                           "' LINEAR COEFFICIENTS WILL NOT BE VARIED')");
            iftfix[size_t(p)] = 1;
        }
    }
    if (out) {
        fwrite(iw, "(1X,'INITIAL FIT WILL USE ',A11,' FORM WITH ',A8,' LINEAR COEFICIENTS')", std::string(form_text(ifttyp[0])),
               std::string(coefs[iftfix[0] == 1]));
        if (ifttyp[1] >= 0)
            fwrite(iw, "(1X,' SECOND FIT WILL USE ',A11,' FORM WITH ',A8,' LINEAR COEFICIENTS')",
                   std::string(form_text(ifttyp[1])), std::string(coefs[iftfix[1] == 1]));
        if (iscchg == 1)
            fwrite(iw, "(1X,43(1H*),/,1X,'NOTE: ONLY THE ATOMIC CENTERS ARE SCREENED!',/,1X,43(1H*))");
    }

    // The expansion points with their electronic moments, quadrupoles and octupoles made traceless.
    ScreenFit fit;
    fit.centres.resize(static_cast<size_t>(ncent));
    for (int l = 0; l < ncent; ++l) {
        ScreenFit::Centre& c = fit.centres[size_t(l)];
        for (int k = 0; k < 3; ++k) c.xyz[size_t(k)] = img.xyz[3 * size_t(l) + k], c.mu[size_t(k)] = img.dipole[3 * size_t(l) + k];
        c.q = img.charge[size_t(l)];
        const double* s = &img.second[6 * size_t(l)];
        const double tr = s[0] + s[1] + s[2];
        // Removes the trace: second moments (1, 2, 3) have trace 6 and become (-3, 0, 3), which
        // sum to zero.
        for (int k = 0; k < 3; ++k) c.quad[size_t(k)] = 3 * s[k] - tr;
        for (int k = 3; k < 6; ++k) c.quad[size_t(k)] = 3 * s[k];
        const double* o = &img.third[10 * size_t(l)];
        // XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ; T_a = O_axx + O_ayy + O_azz.
        const double tx = o[0] + o[5] + o[7], ty = o[3] + o[1] + o[8], tz = o[4] + o[6] + o[2];
        c.oct = {5 * o[0] - 3 * tx, 5 * o[1] - 3 * ty, 5 * o[2] - 3 * tz, 5 * o[3] - ty, 5 * o[4] - tz,
                 5 * o[5] - tx,     5 * o[6] - tz,     5 * o[7] - tx,     5 * o[8] - ty, 5 * o[9]};
        const bool screened = l < nmain;
        // With ISCCHG = 1 the centres after nmain get coefficient 0, which turns the Gaussian
        // factor into 1, and a steep exponent for the other forms. They stay outside the fit but
        // still add to the potential.
        c.coef = (!screened && iscchg == 1) ? 0.0 : 1.0;
        c.alp = screened ? 2.0 : (iscchg == 1 ? 10.0 : 4.0);
    }
    fit.considered = iscchg == 1 ? nmain : ncent;
    fit.nvar = fit.considered;
    // $DAMPGS: starting values of independent points, and points that share another's parameters.
    const int u = fit.considered;
    // -1 marks a point with parameters of its own; otherwise the index of the point it copies.
    std::vector<int> partner(static_cast<size_t>(ncent), -1);
    int nshared = 0;
    {
        if (PAR.maswrk) card_rewind(5);
        int32_t ieof = 0;
        fndgrp(5, Word8(" $DAMPGS"), ieof);
        if (ieof != 0) {
            if (out)
                fwrite(iw, "(/,25X,'*****   WARNING   *****',/,3X,'NO $DAMPGS CHARGE PENETRATION SCREENING',' INPUT WAS "
                           "FOUND, CONTINUING...',/,3X,'THIS INPUT GROUP LETS YOU ASSIGN EXACTLY EQUAL',' SCREENING "
                           "EXPONENTS',/,3X,'TO ANY SYMMETRY EQUIVALENT ATOMS AND BOND CENTERS,',' AND IT IS USUALLY',/,3X,"
                           "'A VERY GOOD IDEA TO ENTER THIS DATA.',/)");
        } else {
            // Trailing blanks are cut so that names compare equal, and an empty word means that
            // nothing more stands on the card.
            auto word = [] {
                std::string w;
                int32_t n = -8;
                gstrng(w, n);
                while (!w.empty() && w.back() == ' ') w.pop_back();
                return w;
            };
            auto name_of = [](int l) {
                // Station names are counted from 1 while the centres are counted from 0.
                std::string w = STNBUF.name[l + 1].str();
                while (!w.empty() && w.back() == ' ') w.pop_back();
                return w;
            };
            for (;;) {
                rdcard(Word8("DAMPGS"), ieof);
                if (ieof != 0) abrt();
                const std::string a = word();
                if (a == "$END") break;
                int i = -1;
                for (int l = 0; l < u && i < 0; ++l)
                    if (name_of(l) == a) i = l;
                if (i < 0) {
                    if (out) fwrite(iw, "(1X,'*** ERROR ***',/,1X,'POINT NAME ',A,' IS NOT RECOGNIZED')", a);
                    abrt();
                }
                const std::string b = word();
                if (!b.empty()) {
                    int j = -1;
                    for (int l = 0; l < u; ++l)
                        if (name_of(l) == b) j = l;
                    if (j < 0 || j == i) {
                        if (out)
                            fwrite(iw, "(1X,'*** ERROR ***',/,1X,'EQUIVALENT POINT NAME ',A,' FOR NEXT SCREENING POINT',I5,/,"
                                       "1X,'WAS NOT DEFINED EARLIER IN $DAMPGS')",
                                   b, i + 1);
                        abrt();
                    }
                    // Counted once per point, so naming a point twice does not lower the number of
                    // parameters twice.
                    if (partner[size_t(i)] < 0) ++nshared;
                    partner[size_t(i)] = j;
                } else {
                    // A name without a partner is followed by a card with its coefficient and then
                    // its exponent; the two reads must stay in this order.
                    rdcard(Word8("DAMPGS"), ieof);
                    if (ieof != 0) abrt();
                    int32_t e1 = 0, e2 = 0;
                    const double coef = rfind(Word8("DAMPGS"), e1), alp = rfind(Word8("DAMPGS"), e2);
                    if (e1 != 0 || e2 != 0) {
                        if (out) fwrite(iw, "(1X,'*** ERROR *** READING COEF AND ALPHA OF ',A,' IN $DAMPGS')", a);
                        abrt();
                    }
                    fit.centres[size_t(i)].coef = coef, fit.centres[size_t(i)].alp = alp;
                }
            }
        }
    }
    fit.nvar = u - nshared;
    if (out) fwrite(iw, "(1X,'NUMBER OF OPTIMIZED PARAMETERS IS',I3)", fit.nvar);
    if (out) fwrite(iw, "(1X,'INITIAL VALUES OF SCREENING PARAMETERS ARE:',/,1X,'NAME        COEF       EXP')");
    fit.ieq.assign(size_t(ncent), 0);
    for (int i = 0, k = 0; i < u; ++i) {
        const int j = partner[size_t(i)];
        if (j < 0) {
            fit.ieq[size_t(i)] = ++k;
            if (out) fwrite(iw, "(1X,A8,2F10.5)", STNBUF.name[i + 1], fit.centres[size_t(i)].coef, fit.centres[size_t(i)].alp);
        } else {
            // A partner listed after the point sharing it has no parameter number yet.
            if (fit.ieq[size_t(j)] == 0) {
                if (out)
                    fwrite(iw, "(1X,'*** ERROR *** ',A8,' SHARES THE PARAMETERS OF ',A8,', WHICH COMES AFTER IT;',/,1X,"
                               "'LIST THE PARTNER FIRST (IN $DATA ORDER) IN $DAMPGS.')",
                           STNBUF.name[i + 1], STNBUF.name[j + 1]);
                abrt();
            }
            // The partner already has its number here, so chains work as well: if B copies A and C
            // copies B, C ends up with A's number and values.
            fit.ieq[size_t(i)] = fit.ieq[size_t(j)];
            fit.centres[size_t(i)].alp = fit.centres[size_t(j)].alp;
            fit.centres[size_t(i)].coef = fit.centres[size_t(j)].coef;
            if (out) fwrite(iw, "(1X,A8,' = ',A8)", STNBUF.name[i + 1], STNBUF.name[j + 1]);
        }
    }
    if (fit.nvar > kMaxParams) {
        if (out)
            fwrite(iw, "(1X,'*** ERROR *** THE SCREENING FIT OPTIMISES AT MOST',I4,' PARAMETERS, NOT',I6,'.',/,1X,"
                       "'SHARE THE PARAMETERS OF EQUIVALENT POINTS ($DAMPGS), OR SCREEN ONLY THE ATOMS (ISCCHG=1).')",
                   kMaxParams, fit.nvar);
        abrt();
    }
    // Starting values are kept apart because a fit overwrites the centres, and each pass of each
    // grid must begin from the same ones.
    std::vector<double> alp0(static_cast<size_t>(ncent)), coef0(static_cast<size_t>(ncent));
    for (int l = 0; l < ncent; ++l) alp0[size_t(l)] = fit.centres[size_t(l)].alp, coef0[size_t(l)] = fit.centres[size_t(l)].coef;

    Pdcpar& pdc = PDCPAR;
    if (pdc.vdwscl == 0) pdc.vdwscl = 0.7;
    const bool check = RUNOPT.exetyp == "CHECK";
    // Each turn makes a new grid and repeats both passes with vdwscl larger by 0.1, so a start at
    // 0.7 with NRUN = 3 gives 0.7, 0.8 and 0.9.
    for (int run = 1; run <= nrun; ++run) {
        if (out) {
            fwrite(iw, "(/,1X,'QUANTUM ELECTROSTATIC POTENTIAL GRID IS',' GENERATED BY $PDC PTSEL=',A8)", pdc.ptsel);
            fwrite(iw, "(1X,'POINT SELECTION IS USING VDWSCL= ',F6.3)", pdc.vdwscl);
        }
        const int32_t maxpts = pdc.maxpdc > 0 ? pdc.maxpdc : 10000;
        std::vector<double> pts(3 * size_t(maxpts)), radii(size_t(INFOA.nat) + 1), sphere(3 * size_t(kSphereCapacity));
        std::vector<int32_t> bounds_out;
        pdcpts(pts.data(), radii.data(), sphere.data(), maxpts, &bounds_out);
        // maxpdc comes back as the number of points made. It is read first and then set to the
        // capacity again, or the next grid would be limited to the size of this one.
        const int npts = pdc.maxpdc;
        pdc.maxpdc = maxpts;
        fit.grid.assign(pts.begin(), pts.begin() + 3 * size_t(npts));
        // Needed even if the new grid has as many points as the last, since fitted would not
        // notice the change.
        fit.reset_cache();
        fit.layer_bound.clear();
        fit.layer_weight.clear();
        fit.effective = npts;
        if (pdc.ptsel == "GEODESIC" && !bounds_out.empty()) {
            fit.layer_bound = bounds_out;
            int s = 0;
            for (size_t k = 0; k + 1 < bounds_out.size(); ++k) {
                // Layer k is weighted by its squared scale relative to the first. With vdwscl =
                // 0.7 and vdwinc = 0.35 the second layer has 1.5^2 = 2.25, so 100 of its points
                // count as 225.
                const double w = std::pow((pdc.vdwscl + double(k) * pdc.vdwinc) / pdc.vdwscl, 2);
                fit.layer_weight.push_back(w);
                s += int((bounds_out[k + 1] - bounds_out[k]) * w);
            }
            fit.effective = s;
            if (out)
                fwrite(iw, "(1X,'TO SIMULATE EVEN POINT DENSITY IN GEODES GRID',/,1X,'TOTAL NUMBER OF POINTS WAS "
                           "ARTIFICIALLY INCREASED',/,1X,' TO ',I10)",
                       s);
        }
        // A check run makes the grid but computes no potential and no fit.
        if (check) continue;
        const int num = INFOA.num;
        // Length of a packed symmetric triangle: 100 basis functions need 5050 elements.
        const int64_t l2 = int64_t(num) * (num + 1) / 2;
        std::vector<double> p(static_cast<size_t>(l2)), scratch(static_cast<size_t>(l2));
        dendd1(p.data(), scratch.data(), l2);
        if (out) fwrite(iw, "(1X,'----- THE ELECTROSTATIC POTENTIAL GRID CONTAINS',I8,' POINTS -----')", npts);
        std::vector<double> v(static_cast<size_t>(npts));
        double t0 = 0, t1 = 0, t2 = 0;
        tsecnd(t0);
        epcalc(fit.grid.data(), v.data(), p.data(), npts);
        fit.vqm.resize(static_cast<size_t>(npts));
        // epcalc's values enter with the sign turned; chisq and diff compare this vqm with the
        // multipoles.
        for (int g = 0; g < npts; ++g) fit.vqm[size_t(g)] = -v[size_t(g)];
        tsecnd(t1);
        if (out) fwrite(iw, "(1X,'----- THE QUANTUM POTENTIAL HAS BEEN GENERATED',' ON THE GRID -----')");
        std::vector<double> vcls(static_cast<size_t>(npts));
        for (int g = 0; g < npts; ++g) {
            double s = 0;
            // All centres are summed, those outside the fit too, because fitted adds their columns
            // as well.
            for (int l = 0; l < ncent; ++l) s += fit.point_potential(l, fit.grid[3 * g], fit.grid[3 * g + 1], fit.grid[3 * g + 2]);
            vcls[size_t(g)] = s;
        }
        tsecnd(t2);
        if (out) {
            fwrite(iw, "(1X,'----- THE UNSCREENED CLASSICAL POTENTIAL GRID HAS',' BEEN GENERATED -----')");
            fwrite(iw, "(1X,'ELECTROSTATIC POTENTIAL CPU TIME: QUANTUM=',F8.1,', CLASSICAL=',F8.2)", t1 - t0, t2 - t1);
        }
        fit.diff.resize(static_cast<size_t>(npts));
        // What damping has to supply; objective uses it as the target for the linear coefficients.
        for (int g = 0; g < npts; ++g) fit.diff[size_t(g)] = fit.vqm[size_t(g)] - vcls[size_t(g)];

        // The two fits start from the same parameters and are independent. On one process the
        // master makes both; on several, process 1 makes the second beside the master's first, its
        // printed lines and sections captured, and the master writes them after the first's: the
        // same text. The other processes, waiting, leave the two a core each.
        const bool split = PAR.nproc > 1, beside = split && PAR.me == 1;
        if (!out && !beside) {
            // The next grid is every process's: each makes the potential at its share of its points.
            pdc.vdwscl += 0.1;
            continue;
        }
        auto fit_pass = [&](int pass) {
            // Both fitting processes write their text here, process 1 into memory, so the outer
            // flag, false on process 1, must not be used.
            const bool out = true;
            const int form = ifttyp[size_t(pass)], fixc = iftfix[size_t(pass)];
            // A negative form and form 1 end the pass with the closing line only, and no section
            // goes to iout.
            if (!(form == 0 || (form >= 2 && form <= 5))) {
                if (out) fwrite(iw, "(1X,'..... DONE WITH CHARGE PENETRATION SCREENING .....')");
                return;
            }
            if (out) {
                static const char* banner[6] = {" *** SINGLE GAUSSIAN USED AS DAMPING FUNCTION ***", "",
                                                " *** SINGLE EXPONENTIAL USED AS DAMPING FUNCTION ***",
                                                " *** EXPONENTIAL USED AS DAMPING FUNCTION ***",
                                                " *** EXP(-ALP*R)*(1+ALP*R/2) AS DAMPING FUNCTION ***",
                                                " *** EXP(-ALP*R)*(1+ALP*R/2) AS DAMPING FUNCTION ***"};
                fwrite(iw, "(/,A)", std::string(banner[form]));
                if (form == 2 || form == 4) fwrite(iw, "(A)", std::string(" CHARGE-CHARGE SCREENING WILL BE PERFORMED "));
                if (form == 3 || form == 5) fwrite(iw, "(A)", std::string(" HIGH-ORDER SCREENING WILL BE PERFORMED "));
                if (fixc != 1)
                    fwrite(iw, "(1X,'INITIAL FIT WILL RESTRICT LINEAR COEFS TO UNITY,',/,1X,'THIS RESTRICTION WILL BE "
                               "REMOVED IN THE SECOND FIT.')");
            }
            // Undoes what the pass before left in the centres. The cache needs no reset, because
            // fitted compares form and parameters itself.
            for (int l = 0; l < ncent; ++l) fit.centres[size_t(l)].alp = alp0[size_t(l)], fit.centres[size_t(l)].coef = coef0[size_t(l)];
            fit.singular = false;
            std::vector<double> vfit;
            if (fit.nvar > 0) {
                if (out) fwrite(iw, "(1X,'FITTING SCREENED MULTIPOLE CLASSICAL POTENTIAL',' TO THE QUANTUM POTENTIAL...')");
                std::vector<double> start;
                for (int i = 0; i < fit.considered; ++i) {
                    const double a = fit.centres[size_t(i)].alp;
                    start.push_back(form == 0 ? 0.2709498091 * a * a : a);
                }
                if (out) fwrite(iw, "(1X,'INITIAL ALPHAS ARE ',/,(15F8.3))", std::span<const double>(start));
                double p0 = 0, p1 = 0;
                tsecnd(p0);
                screen_minimise(fit, form, fixc, maxit, start);
                tsecnd(p1);
                if (out) fwrite(iw, "(1X,'POWELL PROCEDURE REQUIRED',F8.1,' SECONDS')", p1 - p0);
                // The last trial of the search is often not its result, so this puts the final
                // values into the centres, with their coefficients, before they are printed.
                fit.objective(start, form, fixc, vfit);
                fit.last = start;
                if (fit.singular && out)
                    fwrite(iw, "(1X,'*** WARNING *** THE NORMAL EQUATIONS OF THE LINEAR COEFFICIENTS WERE SINGULAR',/,1X,"
                               "'AT SOME EXPONENTS: THERE THE COEFFICIENTS WERE HELD AT 1.0.')");
            }
            // Fills vfit when there was nothing to fit; after a fit no column has moved and only
            // the sums are made again.
            fit.fitted(form, vfit);
            static const char* head[6] = {"SCREEN ", "", "SCREEN2", "SCREEN3", "SCREEN4", "SCREEN5"};
            if (out) {
                fwrite(iout, "(A7,6X,'(FROM VDWSCL=',F8.3,')')", std::string(head[form]), pdc.vdwscl);
                fwrite(iw, "(/,1X,'----- OPTIMIZED SCREENING PARAMETERS ----- ',/,1X,'NAME',11X,'X',8X,'Y',8X,'Z',16X,"
                           "'COEF',16X,'ALPHA')");
                for (int l = 0; l < ncent; ++l) {
                    const auto& c = fit.centres[size_t(l)];
                    fwrite(iw, "(1X,A8,3(1X,F8.4),2(1X,F20.10))", STNBUF.name[l + 1], c.xyz[0], c.xyz[1], c.xyz[2], c.coef,
                           c.alp);
                    fwrite(iout, "(1X,A8,2F14.9)", STNBUF.name[l + 1], c.coef, c.alp);
                }
                statistics("STATISTICS FOR UNSCREENED MULTIPOLES", fit.vqm, vcls, fit.effective, thrsh);
                statistics("STATISTICS FOR SCREENED MULTIPOLES", fit.vqm, vfit, fit.effective, thrsh);
                fwrite(iout, "('STOP')");
                fwrite(iw, "(1X,'..... DONE WITH CHARGE PENETRATION SCREENING .....')");
            }
        };
        if (!split) {
            fit_pass(0);
            fit_pass(1);
        } else if (out) {
            fit_pass(0);
            // The second fit's listing and sections, from process 1.
            for (int u : {iw, iout}) {
                int64_t len = 0;
                pxj_recv(&len, sizeof len, 1);
                std::string text(size_t(len), ' ');
                // An empty text has no second message, on either side; a receive here would wait
                // for one that is not sent.
                if (len > 0) pxj_recv(text.data(), len, 1);
                if (std::FILE* f = unit_stream(u)) std::fwrite(text.data(), 1, text.size(), f);
            }
        } else {
            // Written as the master would, into memory, then sent to it.
            char* buf[2] = {nullptr, nullptr};
            size_t len[2] = {0, 0};
            std::FILE* mem[2] = {open_memstream(&buf[0], &len[0]), open_memstream(&buf[1], &len[1])};
            std::FILE* kept[2] = {unit_stream(iw), unit_stream(iout)};
            const int32_t maswrk = PAR.maswrk;
            set_unit_stream(iw, mem[0]);
            set_unit_stream(iout, mem[1]);
            // The minimiser prints only where master() is true, so process 1 passes for the master
            // during its fit. The flag goes back before any other code can test it.
            PAR.maswrk = 1;
            fit_pass(1);
            PAR.maswrk = maswrk;
            // The units get their own streams back before the memory streams are closed, so no
            // unit is left pointing at a closed one.
            set_unit_stream(iw, kept[0]);
            set_unit_stream(iout, kept[1]);
            for (int k = 0; k < 2; ++k) {
                // Closing comes first, since buf and len are final only once the stream has been
                // flushed or closed.
                std::fclose(mem[k]);
                const int64_t n = int64_t(len[k]);
                pxj_send(&n, sizeof n, PAR.master);
                if (n > 0) pxj_send(buf[k], n, PAR.master);
                // The buffer of open_memstream belongs to the caller and outlives the stream, so
                // it is freed here after sending.
                std::free(buf[k]);
            }
        }
        pdc.vdwscl += 0.1;
    }
    if (check && out) fwrite(iw, "(1X,'..... DONE WITH CHARGE PENETRATION SCREENING .....')");
}

}  // namespace korvid
