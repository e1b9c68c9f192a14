// Numerical atomic multipoles: the density on atom-centred grids cut into fuzzy cells sized by the
// Bragg radii, integrated atom by atom to rank 4 about each nucleus and about the origin for the
// molecule; the report and the atomic block of the COSMO code.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/dma.h"
#include "properties/properties.h"
#include "properties/work.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

constexpr double kBragg[37] = {0,    0.35, 0.35, 1.45, 1.05, 0.85, 0.70, 0.65, 0.60, 0.50, 0.45, 1.80, 1.50,
                               1.25, 1.10, 1.00, 1.00, 1.00, 1.00, 2.20, 1.80, 1.60, 1.40, 1.35, 1.40, 1.40,
                               1.40, 1.35, 1.35, 1.35, 1.35, 1.30, 1.25, 1.15, 1.15, 1.15, 1.15};
constexpr int kLegendre[16] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 20, 24, 32, 48, 64};

// The 25 moment functions of (x, y, z): charge, dipole, quadrupole xx yy zz xy xz yz (traceless
// 3/2 form), octupole Q30..Q33S, hexadecapole Q40..Q44S.
void moment_functions(double x, double y, double z, double* f) {
    const double* s = SQRS.s.data();
    const double r2 = x * x + y * y + z * z, z2 = z * z;
    f[0] = 1, f[1] = x, f[2] = y, f[3] = z;
    f[4] = 1.5 * x * x - 0.5 * r2, f[5] = 1.5 * y * y - 0.5 * r2, f[6] = 1.5 * z2 - 0.5 * r2;
    f[7] = 1.5 * x * y, f[8] = 1.5 * x * z, f[9] = 1.5 * y * z;
    f[10] = 2.5 * z2 * z - 1.5 * z * r2;
    f[11] = s[1] * x * (5 * z2 - r2), f[12] = s[1] * y * (5 * z2 - r2);
    f[13] = s[2] * z * (x * x - y * y), f[14] = s[3] * x * y * z;
    f[15] = s[4] * x * (x * x - 3 * y * y), f[16] = s[4] * y * (3 * x * x - y * y);
    f[17] = (35 * z2 * z2 - 30 * z2 * r2 + 3 * r2 * r2) / 8;
    f[18] = s[4] * x * z * (7 * z2 - 3 * r2), f[19] = s[4] * y * z * (7 * z2 - 3 * r2);
    f[20] = s[5] * (x * x - y * y) * (7 * z2 - r2), f[21] = s[6] * x * y * (7 * z2 - r2);
    f[22] = s[7] * x * z * (x * x - 3 * y * y), f[23] = s[7] * y * z * (3 * x * x - y * y);
    f[24] = s[8] * (x * x * x * x - 6 * x * x * y * y + y * y * y * y);
    f[25] = s[9] * x * y * (x * x - y * y);
}

void set_sqrs() {
    for (int i = 1; i <= 9; ++i) SQRS.s[i] = 0;
    SQRS.s[1] = std::sqrt(3.0 / 8), SQRS.s[2] = std::sqrt(15.0) / 2, SQRS.s[3] = std::sqrt(15.0);
    SQRS.s[4] = std::sqrt(5.0 / 8), SQRS.s[5] = std::sqrt(5.0) / 4, SQRS.s[6] = std::sqrt(5.0) / 2;
    SQRS.s[7] = std::sqrt(35.0 / 8), SQRS.s[8] = std::sqrt(35.0) / 8, SQRS.s[9] = std::sqrt(35.0) / 2;
}

// Traceless Cartesian quadrupole (xx yy zz xy xz yz) to the five spherical components.
void spherical_quadrupole(const double* q, double* s) {
    const double c1 = 1.1547005383792515, c2 = 0.5773502691896257;
    s[0] = q[2], s[1] = c1 * q[4], s[2] = c1 * q[5], s[3] = c2 * (q[0] - q[1]), s[4] = c1 * q[3];
}

}  // namespace

void numprop_moment_functions(double x, double y, double z, double* f) {
    set_sqrs();
    moment_functions(x, y, z, f);
}

void cosmo_block_of(const std::array<double, 26>& m, std::array<double, 25>& b) {
    b[0] = m[0], b[1] = m[1], b[2] = m[2], b[3] = m[3];
    spherical_quadrupole(m.data() + 4, &b[4]);
    for (int c = 0; c < 16; ++c) b[9 + c] = m[10 + c];
}

double bragg_radius(double z) {
    const int iz = int(std::lround(z));
    if (iz < 1 || iz > 36) {
        if (master())
            fwrite(IOFILE.iw, "(1X,'NUMERICAL MULTIPOLES: NO BRAGG RADIUS FOR NUCLEAR CHARGE',F8.2,' (1 TO 36 ONLY)')",
                   z);
        abrt();
    }
    return kBragg[iz];
}

int64_t nfac(int n) {
    int64_t r = 1;
    for (int i = 2; i <= n; ++i) r *= i;
    return r;
}

void legwt(int& n, double* w, double* t) {
    int best = 1;
    for (int k : kLegendre)
        if (k <= n) best = k;
    n = best;
    glgqud(-1.0, 1.0, t, w, n);
}

int symdf2(int& n, int m, int nphi_base) {
    if (n >= m)
        n = m;
    else if (n > 6) {
        const int steps[][2] = {{8, 8}, {10, 10}, {12, 12}, {14, 14}, {16, 16}, {20, 20}, {24, 24}, {32, 32}, {48, 48}};
        int v = 64;
        for (const auto& s : steps)
            if (n <= s[0]) {
                v = s[1];
                break;
            }
        n = v;
    }
    n = 2 * ((n + 1) / 2);
    return nphi_base == 2 * m ? 2 * n : nphi_base;
}

namespace {

struct Partition {
    int nat = 0;
    std::vector<double> rinv, a;  // per pair A > B, packed (A-1)(A-2)/2 + B
    double c[11] = {}, as = 0;
};

Partition make_partition(const double* radii) {
    Partition p;
    p.nat = INFOA.nat;
    double sum = 0;
    for (int j = 0; j <= 10; ++j) {
        const double binom = double(nfac(10)) / double(nfac(j) * nfac(10 - j));
        p.c[j] = (j % 2 ? -1.0 : 1.0) * binom / (2 * j + 1);
        sum += p.c[j];
    }
    p.as = 0.5 / sum;
    for (int A = 2; A <= p.nat; ++A)
        for (int B = 1; B < A; ++B) {
            const auto& ra = INFOA.c[A];
            const auto& rb = INFOA.c[B];
            p.rinv.push_back(1 / std::sqrt((ra[0] - rb[0]) * (ra[0] - rb[0]) + (ra[1] - rb[1]) * (ra[1] - rb[1]) +
                                           (ra[2] - rb[2]) * (ra[2] - rb[2])));
            const double chi = radii[A] / radii[B], u = (chi - 1) / (chi + 1);
            p.a.push_back(std::clamp(u / (u * u - 1), -0.5, 0.5));
        }
    return p;
}

void cell_weights(const Partition& p, const double* x, double* w) {
    const int nat = p.nat;
    std::vector<double> d(nat + 1);
    for (int A = 1; A <= nat; ++A) {
        const auto& r = INFOA.c[A];
        d[A] = std::sqrt((x[0] - r[0]) * (x[0] - r[0]) + (x[1] - r[1]) * (x[1] - r[1]) + (x[2] - r[2]) * (x[2] - r[2]));
        w[A] = 1;
    }
    size_t k = 0;
    for (int A = 2; A <= nat; ++A)
        for (int B = 1; B < A; ++B, ++k) {
            const double mu = (d[A] - d[B]) * p.rinv[k], nu = mu + p.a[k] * (1 - mu * mu);
            double f = 0, pw = nu;
            for (int j = 0; j <= 10; ++j, pw *= nu * nu) f += p.c[j] * pw;
            w[A] *= 0.5 - p.as * f;
            w[B] *= 0.5 + p.as * f;
        }
    double s = 0;
    for (int A = 1; A <= nat; ++A) s += w[A];
    for (int A = 1; A <= nat; ++A) w[A] /= s;
}

// exp(-a r2) over a row of points, 0 where a r2 reaches 46 (below 1e-20). Four points at a time
// where the processor has AVX2: exp(x) = 2^m 2^(j/16) exp(s), n = 16 m + j the integer nearest
// 16 x / ln 2 and s = x - n ln 2 / 16 (|s| <= ln 2 / 32, ln 2 / 16 in two parts so that n times
// the first is exact), exp(s) by its Taylor sum to s^7 (truncation near 1e-18 of the value); the
// result is within two units of the last place of the library's.
constexpr double kInvFact[8] = {1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040};
alignas(32) constexpr double kPow2Sixteenths[16] = {
    1.0,
    1.0442737824274138,
    1.0905077326652577,
    1.1387886347566916,
    1.189207115002721,
    1.241857812073484,
    1.2968395546510096,
    1.3542555469368927,
    1.4142135623730951,
    1.4768261459394993,
    1.5422108254079407,
    1.6104903319492543,
    1.681792830507429,
    1.7562521603732995,
    1.8340080864093424,
    1.9152065613971474};
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d exp_four(__m256d t) {
    const __m256d lim = _mm256_set1_pd(46.0), scale = _mm256_set1_pd(23.083120654223414);
    const __m256d c1 = _mm256_set1_pd(0.043321698787622154), c2 = _mm256_set1_pd(-2.625571920425678e-12);
    const __m256d live = _mm256_cmp_pd(t, lim, _CMP_LT_OQ);
    const __m256d x = _mm256_sub_pd(_mm256_setzero_pd(), _mm256_min_pd(t, lim));
    const __m256d n = _mm256_round_pd(_mm256_mul_pd(x, scale), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_sub_pd(x, _mm256_mul_pd(n, c1));
    r = _mm256_sub_pd(r, _mm256_mul_pd(n, c2));
    __m256d q = _mm256_set1_pd(kInvFact[7]);
    for (int k = 6; k >= 0; --k) q = _mm256_add_pd(_mm256_mul_pd(q, r), _mm256_set1_pd(kInvFact[k]));
    const __m128i ni = _mm256_cvtpd_epi32(n);
    const __m256d tab = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), kPow2Sixteenths, _mm_and_si128(ni, _mm_set1_epi32(15)),
                                                  _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
    const __m256i bits = _mm256_slli_epi64(
        _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm_srai_epi32(ni, 4)), _mm256_set1_epi64x(1023)), 52);
    return _mm256_and_pd(_mm256_mul_pd(_mm256_mul_pd(q, tab), _mm256_castsi256_pd(bits)), live);
}
[[gnu::target("avx2")]] void exp_row_avx2(double a, const double* __restrict r2, double* __restrict e, int np) {
    const __m256d va = _mm256_set1_pd(a);
    int p = 0;
    for (; p + 4 <= np; p += 4) _mm256_storeu_pd(e + p, exp_four(_mm256_mul_pd(va, _mm256_loadu_pd(r2 + p))));
    if (p < np) {
        double t[4] = {46, 46, 46, 46}, o[4];
        for (int k = 0; p + k < np; ++k) t[k] = a * r2[p + k];
        _mm256_storeu_pd(o, exp_four(_mm256_loadu_pd(t)));
        for (int k = 0; p + k < np; ++k) e[p + k] = o[k];
    }
}
const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

}  // namespace

void numprop_exp_row(double a, const double* r2, double* e, int np) {
    if (kHaveAvx2) return exp_row_avx2(a, r2, e, np);
    for (int p = 0; p < np; ++p) {
        const double t = a * r2[p];
        e[p] = t < 46 ? std::exp(-t) : 0.0;
    }
}

namespace {

// The cell weights of a row of points, the arithmetic of cell_weights point by point: the
// distances to one atom, and one pair's step of the product of cell functions.
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void distance_row(
    const double* __restrict x, const double* __restrict y, const double* __restrict z, const double* r,
    double* __restrict d, int np) {
    const double rx = r[0], ry = r[1], rz = r[2];
    for (int p = 0; p < np; ++p)
        d[p] = std::sqrt((x[p] - rx) * (x[p] - rx) + (y[p] - ry) * (y[p] - ry) + (z[p] - rz) * (z[p] - rz));
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void pair_step(
    const double* __restrict da, const double* __restrict db, double rinv, double a, const double* c, double as,
    double* __restrict wa, double* __restrict wb, int np) {
    const double c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4], c5 = c[5], c6 = c[6], c7 = c[7], c8 = c[8],
                 c9 = c[9], c10 = c[10];
    for (int p = 0; p < np; ++p) {
        const double mu = (da[p] - db[p]) * rinv, nu = mu + a * (1 - mu * mu), nu2 = nu * nu;
        double f = 0, pw = nu;
        f += c0 * pw, pw *= nu2;
        f += c1 * pw, pw *= nu2;
        f += c2 * pw, pw *= nu2;
        f += c3 * pw, pw *= nu2;
        f += c4 * pw, pw *= nu2;
        f += c5 * pw, pw *= nu2;
        f += c6 * pw, pw *= nu2;
        f += c7 * pw, pw *= nu2;
        f += c8 * pw, pw *= nu2;
        f += c9 * pw, pw *= nu2;
        f += c10 * pw;
        wa[p] *= 0.5 - as * f;
        wb[p] *= 0.5 + as * f;
    }
}

// Point loops of the batch density, straight arithmetic over the points (each point's sums keep
// their order, so the vector forms give the scalar numbers).
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void offsets(
    const double* __restrict x, double c, double* __restrict t, int np) {
    for (int p = 0; p < np; ++p) t[p] = x[p] - c;
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void squares(
    const double* __restrict x, const double* __restrict y, const double* __restrict z, double* __restrict r2,
    int np) {
    for (int p = 0; p < np; ++p) r2[p] = x[p] * x[p] + y[p] * y[p] + z[p] * z[p];
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void multiply_rows(
    const double* __restrict a, const double* __restrict b, double* __restrict c, int np) {
    for (int p = 0; p < np; ++p) c[p] = a[p] * b[p];
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void add_scaled_row(
    double c, const double* __restrict e, double* __restrict y, int np) {
    for (int p = 0; p < np; ++p) y[p] += c * e[p];
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void component_row(
    double nrm, const double* __restrict rad, const double* __restrict px, const double* __restrict py,
    const double* __restrict pz, double* __restrict phi, int np) {
    for (int p = 0; p < np; ++p) phi[p] = rad[p] * (nrm * px[p] * py[p] * pz[p]);
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void add_product_row(
    const double* __restrict a, const double* __restrict b, double* __restrict rho, int np) {
    for (int p = 0; p < np; ++p) rho[p] += a[p] * b[p];
}
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void add_square_row(
    double lam, const double* __restrict x, double* __restrict rho, int np) {
    for (int p = 0; p < np; ++p) rho[p] += lam * (x[p] * x[p]);
}

// The cell weight of atom A at np points (coordinates in three rows), as cell_weights gives it.
void cell_weights_of(const Partition& p, int A, const double* x, const double* y, const double* z, int np,
                     std::vector<double>& d, std::vector<double>& w, double* wa) {
    const int nat = p.nat;
    const size_t n = size_t(np);
    d.resize(size_t(nat + 1) * n);
    w.assign(size_t(nat + 1) * n, 1.0);
    for (int B = 1; B <= nat; ++B) distance_row(x, y, z, INFOA.c[B].data(), &d[size_t(B) * n], np);
    size_t k = 0;
    for (int P = 2; P <= nat; ++P)
        for (int Q = 1; Q < P; ++Q, ++k)
            pair_step(&d[size_t(P) * n], &d[size_t(Q) * n], p.rinv[k], p.a[k], p.c, p.as, &w[size_t(P) * n],
                      &w[size_t(Q) * n], np);
    for (size_t q = 0; q < n; ++q) {
        double s = 0;
        for (int B = 1; B <= nat; ++B) s += w[size_t(B) * n + q];
        wa[q] = w[size_t(A) * n + q] / s;
    }
}

// Densities of a packed total density at batches of points: the basis functions that reach a
// batch are evaluated there, and one product with their block of D gives the densities. D is
// also held as sum_k lam_k v_k v_k^T over its eigenvectors with non-negligible eigenvalues: an
// SCF density has as many as there are occupied orbitals, and where a batch sees more functions
// than that, rho = sum_k lam_k (v_k . phi)^2 is the cheaper product.
class BatchDensity {
  public:
    explicit BatchDensity(const double* d) : num_(INFOA.num), dfull_(size_t(num_) * num_) {
        int64_t ij = 0;
        for (int i = 0; i < num_; ++i)
            for (int j = 0; j <= i; ++j, ++ij) dfull_[size_t(i) * num_ + j] = dfull_[size_t(j) * num_ + i] = d[ij];
        plan_shells();
        factor();
    }
    int rank() const { return rank_; }
    void density(const double* pts, int np, double* rho) {
        sel_.clear();
        ++stamp_;
        const size_t n = size_t(np);
        if (phi_.size() < size_t(num_) * n) phi_.resize(size_t(num_) * n);
        if (ones_.size() < n) ones_.assign(n, 1.0);
        xyz_.resize(3 * n);
        for (int p = 0; p < np; ++p)
            for (int k = 0; k < 3; ++k) xyz_[size_t(k) * n + size_t(p)] = pts[3 * p + k];
        for (const ShellPlan& sp : shells_) {
            AtomBlock& blk = atom_block(sp.atom, np);
            // exp(-46) is below 1e-20: the shell does not reach the batch.
            if (sp.amin * blk.r2min > 46) continue;
            const AtomBlock& ab = powers(blk, np);
            const double* r2 = ab.r2.data();
            // Each primitive's exponentials, zero where alpha r^2 reaches 46; a primitive that
            // reaches none of the points gives a row of zeros and is left out of the sums.
            ek_.resize(size_t(sp.nprim) * n);
            live_.assign(size_t(sp.nprim), 0);
            for (int k = 0; k < sp.nprim; ++k) {
                const double a = NSHEL.ex[sp.k1 + k];
                if (a * ab.r2min >= 46) continue;
                live_[size_t(k)] = 1;
                numprop_exp_row(a, r2, &ek_[size_t(k) * n], np);
            }
            // The radial part of each coefficient set (one for a d or f shell, the s and the p
            // part of an sp shell).
            rad_.resize(sp.sets.size() * n);
            for (size_t c = 0; c < sp.sets.size(); ++c) {
                double* rad = &rad_[c * n];
                std::fill(rad, rad + np, 0.0);
                for (int k = 0; k < sp.nprim; ++k)
                    if (live_[size_t(k)]) add_scaled_row(sp.sets[c][size_t(k)], &ek_[size_t(k) * n], rad, np);
            }
            for (const ShellPlan::Comp& cp : sp.comps) {
                const double* px = power(ab, cp.lx, 0, n);
                const double* py = power(ab, cp.ly, 1, n);
                const double* pz = power(ab, cp.lz, 2, n);
                component_row(cp.nrm, &rad_[size_t(cp.set) * n], px, py, pz, &phi_[sel_.size() * n], np);
                sel_.push_back(cp.fn);
            }
        }
        // phi_ holds one row of np values per selected function: as a column-major matrix it is
        // np x nsel. rho_p = sum_ij phi_pi D_ij phi_pj.
        const int ns = int(sel_.size());
        std::fill(rho, rho + np, 0.0);
        if (ns == 0 || np == 0) return;
        const double one = 1, zero = 0;
        if (rank_ < ns) {
            const int r = rank_;
            if (r == 0) return;
            // The selected functions' rows of the eigenvectors, r values each: an r x ns matrix.
            vsub_.resize(size_t(ns) * r);
            for (int i = 0; i < ns; ++i)
                std::copy_n(&vrow_[size_t(sel_[size_t(i)]) * r], r, &vsub_[size_t(i) * r]);
            x_.resize(n * r);
            dgemm_("N", "T", &np, &r, &ns, &one, phi_.data(), &np, vsub_.data(), &r, &zero, x_.data(), &np);
            for (int k = 0; k < r; ++k) add_square_row(lam_[size_t(k)], &x_[size_t(k) * n], rho, np);
            return;
        }
        dsub_.resize(size_t(ns) * ns);
        for (int j = 0; j < ns; ++j)
            for (int i = 0; i < ns; ++i)
                dsub_[size_t(j) * ns + i] = dfull_[size_t(sel_[size_t(j)]) * num_ + sel_[size_t(i)]];
        x_.resize(n * ns);
        dgemm_("N", "N", &np, &ns, &ns, &one, phi_.data(), &np, dsub_.data(), &ns, &zero, x_.data(), &np);
        for (int j = 0; j < ns; ++j) add_product_row(&phi_[size_t(j) * n], &x_[size_t(j) * n], rho, np);
    }

  private:
    // Per shell, formed once: its atom, primitives and least exponent, its distinct contraction
    // coefficient sets and, per component, the function, powers, norm and set.
    struct ShellPlan {
        struct Comp {
            int fn, lx, ly, lz, set;
            double nrm;
        };
        int atom = 0, k1 = 0, nprim = 0;
        double amin = 0;
        std::vector<std::vector<double>> sets;
        std::vector<Comp> comps;
    };
    void plan_shells() {
        lmax_ = 0;
        for (int s = 1; s <= NSHEL.nshell; ++s) {
            ShellPlan sp;
            sp.atom = NSHEL.katom[s];
            sp.k1 = NSHEL.kstart[s];
            sp.nprim = NSHEL.kng[s];
            sp.amin = 1e300;
            for (int k = 0; k < sp.nprim; ++k) sp.amin = std::min(sp.amin, NSHEL.ex[sp.k1 + k]);
            const int loc = NSHEL.kloc[s] - NSHEL.kmin[s];
            std::vector<double> coef(size_t(sp.nprim));
            for (int comp = NSHEL.kmin[s]; comp <= NSHEL.kmax[s]; ++comp) {
                for (int k = 0; k < sp.nprim; ++k) coef[size_t(k)] = component_coef(comp, sp.k1 + k);
                if (sp.sets.empty() || sp.sets.back() != coef) sp.sets.push_back(coef);
                const CartPow& q = cart_powers(comp);
                lmax_ = std::max({lmax_, int(q.lx), int(q.ly), int(q.lz)});
                sp.comps.push_back(
                    {loc + comp - 1, int(q.lx), int(q.ly), int(q.lz), int(sp.sets.size()) - 1, component_norm(comp)});
            }
            shells_.push_back(std::move(sp));
        }
    }
    // Eigenvectors of D whose eigenvalues pass 1e-13 of the largest in size.
    void factor() {
        rank_ = num_;
        if (num_ == 0) return;
        std::vector<double> a = dfull_, w(static_cast<size_t>(num_));
        int lwork = -1, liwork = -1, info = 0, iw = 0;
        double wq = 0;
        dsyevd_("V", "L", &num_, a.data(), &num_, w.data(), &wq, &lwork, &iw, &liwork, &info);
        lwork = int(wq), liwork = iw;
        std::vector<double> work(size_t(std::max(lwork, 1)));
        std::vector<int> iwork(size_t(std::max(liwork, 1)));
        dsyevd_("V", "L", &num_, a.data(), &num_, w.data(), work.data(), &lwork, iwork.data(), &liwork, &info);
        if (info != 0) return;  // the full D serves
        double big = 0;
        for (double v : w) big = std::max(big, std::abs(v));
        std::vector<int> kept;
        for (int k = 0; k < num_; ++k)
            if (std::abs(w[size_t(k)]) > 1e-13 * big) kept.push_back(k);
        rank_ = int(kept.size());
        // By function: row mu holds v_k(mu) for the kept k.
        vrow_.assign(size_t(num_) * rank_, 0.0);
        for (int k = 0; k < rank_; ++k) {
            lam_.push_back(w[size_t(kept[size_t(k)])]);
            for (int mu = 0; mu < num_; ++mu)
                vrow_[size_t(mu) * rank_ + k] = a[size_t(kept[size_t(k)]) * num_ + mu];
        }
    }
    // Per atom and batch: the offsets of the points, their squared distances and least value,
    // and, once a shell of the atom reaches the batch, the higher powers of the offsets, formed
    // once for all its shells.
    struct AtomBlock {
        long stamp = -1, pw_stamp = -1;
        double r2min = 0;
        std::vector<double> off, r2, pw;
    };
    AtomBlock& atom_block(int a, int np) {
        if (blocks_.size() < size_t(INFOA.nat) + 1) blocks_.resize(size_t(INFOA.nat) + 1);
        AtomBlock& ab = blocks_[size_t(a)];
        if (ab.stamp == stamp_) return ab;
        ab.stamp = stamp_;
        const size_t n = size_t(np);
        ab.off.resize(3 * n);
        ab.r2.resize(n);
        for (int k = 0; k < 3; ++k) offsets(&xyz_[size_t(k) * n], INFOA.c[a][k], &ab.off[size_t(k) * n], np);
        squares(&ab.off[0], &ab.off[n], &ab.off[2 * n], ab.r2.data(), np);
        ab.r2min = *std::min_element(ab.r2.begin(), ab.r2.end());
        return ab;
    }
    // Powers 2..lmax of the offsets (pw[((l - 2) * 3 + k) * np + p]); the power 0 is the row of
    // ones, the power 1 the offsets themselves.
    const AtomBlock& powers(AtomBlock& ab, int np) {
        if (ab.pw_stamp == stamp_) return ab;
        ab.pw_stamp = stamp_;
        const size_t n = size_t(np);
        ab.pw.resize(size_t(std::max(lmax_ - 1, 0)) * 3 * n);
        for (int k = 0; k < 3; ++k)
            for (int l = 2; l <= lmax_; ++l)
                multiply_rows(power(ab, l - 1, k, n), &ab.off[size_t(k) * n], &ab.pw[(size_t(l - 2) * 3 + k) * n], np);
        return ab;
    }
    const double* power(const AtomBlock& ab, int l, int k, size_t n) const {
        return l == 0 ? ones_.data() : l == 1 ? &ab.off[size_t(k) * n] : &ab.pw[(size_t(l - 2) * 3 + k) * n];
    }
    int num_;
    long stamp_ = 0;
    int lmax_ = 0, rank_ = 0;
    std::vector<ShellPlan> shells_;
    std::vector<AtomBlock> blocks_;
    std::vector<double> dfull_, lam_, vrow_, phi_, dsub_, vsub_, x_, ek_, rad_, xyz_, ones_;
    std::vector<int> sel_;
    std::vector<char> live_;
};

// The points of one radial shell of one atom with their weights (quadrature times cell weight).
struct GridShell {
    int atom = 0;
    std::vector<double> pts, pw;
};
struct GridCache {
    std::vector<double> key;  // coordinates, charges and radii of the molecule it was built for
    std::vector<GridShell> shells;
    int dropped = 0;
};

GridCache& grid_cache(const double* radii) {
    static GridCache g;
    const int nat = INFOA.nat;
    std::vector<double> key;
    for (int A = 1; A <= nat; ++A)
        key.insert(key.end(), {INFOA.c[A][0], INFOA.c[A][1], INFOA.c[A][2], INFOA.zan[A], radii[A]});
    if (key == g.key) return g;
    g = GridCache{};
    g.key = key;
    const Partition part = make_partition(radii);
    std::vector<double> tw(64), tt(64), px, py, pz, wq, wa, dw, ww;
    const int M = 24;
    for (int A = 1; A <= nat; ++A) {
        const double ra = radii[A], rb = ra * 1.8897259885789233;
        const int nr = INFOA.zan[A] <= 10.5 ? 64 : 74;
        for (int i = 1; i <= nr; ++i) {
            const double x = double(i) / (nr + 1), r = rb * (x / (1 - x)) * (x / (1 - x));
            if (r > 20.0) {
                g.dropped += nr - i + 1;
                break;
            }
            int nth = int(std::lround(5.0 * M * r * 0.529177249 / ra)) + 1;
            const int nphi = symdf2(nth, M, 48);
            legwt(nth, tw.data(), tt.data());
            GridShell sh;
            sh.atom = A;
            const int nang = nth * nphi;
            px.resize(size_t(nang)), py.resize(size_t(nang)), pz.resize(size_t(nang)), wq.resize(size_t(nang));
            wa.resize(size_t(nang));
            for (int j = 0, q = 0; j < nth; ++j) {
                const double wt = (1.0 / nphi) * 6.2831853071796 * 2 * rb * rb * rb * std::pow(x, 5) /
                                  std::pow(1 - x, 7) * (1.0 / (nr + 1)) * tw[j];
                const double ct = tt[j], st = std::sqrt(1 - ct * ct);
                for (int k = 1; k <= nphi; ++k, ++q) {
                    const double ph = ((2.0 * k) / nphi - 1) * 3.1415926535898;
                    px[size_t(q)] = INFOA.c[A][0] + r * st * std::cos(ph);
                    py[size_t(q)] = INFOA.c[A][1] + r * st * std::sin(ph);
                    pz[size_t(q)] = INFOA.c[A][2] + r * ct;
                    wq[size_t(q)] = wt;
                }
            }
            cell_weights_of(part, A, px.data(), py.data(), pz.data(), nang, dw, ww, wa.data());
            for (int q = 0; q < nang; ++q) {
                // Deep in another atom's cell the weight is below 1e-12: nothing the moments
                // print (or the COSMO potentials carry) depends on such points.
                if (wa[size_t(q)] < 1e-12) continue;
                sh.pts.insert(sh.pts.end(), {px[size_t(q)], py[size_t(q)], pz[size_t(q)]});
                sh.pw.push_back(wq[size_t(q)] * wa[size_t(q)]);
            }
            g.shells.push_back(std::move(sh));
        }
    }
    return g;
}

}  // namespace

void bragg_cell_weights(const double* p, const double* radii, double* w) {
    const Partition part = make_partition(radii);
    cell_weights(part, p, w);
}

// Atomic moments (26 per atom, about the nucleus) and molecular moments about the origin of the
// packed total density d, nuclei included; radii in angstrom (1-based).
constexpr int kBlock = 96;

namespace {

// The 26 moment functions at np points (rows of np values, function after function), the
// formulas of moment_functions.
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void moment_rows(
    const double* __restrict x, const double* __restrict y, const double* __restrict z, int np,
    double* __restrict f) {
    const double s1 = SQRS.s[1], s2 = SQRS.s[2], s3 = SQRS.s[3], s4 = SQRS.s[4], s5 = SQRS.s[5], s6 = SQRS.s[6],
                 s7 = SQRS.s[7], s8 = SQRS.s[8], s9 = SQRS.s[9];
    const size_t n = size_t(np);
    for (int p = 0; p < np; ++p) {
        const double X = x[p], Y = y[p], Z = z[p];
        const double r2 = X * X + Y * Y + Z * Z, z2 = Z * Z;
        f[p] = 1, f[n + p] = X, f[2 * n + p] = Y, f[3 * n + p] = Z;
        f[4 * n + p] = 1.5 * X * X - 0.5 * r2, f[5 * n + p] = 1.5 * Y * Y - 0.5 * r2, f[6 * n + p] = 1.5 * z2 - 0.5 * r2;
        f[7 * n + p] = 1.5 * X * Y, f[8 * n + p] = 1.5 * X * Z, f[9 * n + p] = 1.5 * Y * Z;
        f[10 * n + p] = 2.5 * z2 * Z - 1.5 * Z * r2;
        f[11 * n + p] = s1 * X * (5 * z2 - r2), f[12 * n + p] = s1 * Y * (5 * z2 - r2);
        f[13 * n + p] = s2 * Z * (X * X - Y * Y), f[14 * n + p] = s3 * X * Y * Z;
        f[15 * n + p] = s4 * X * (X * X - 3 * Y * Y), f[16 * n + p] = s4 * Y * (3 * X * X - Y * Y);
        f[17 * n + p] = (35 * z2 * z2 - 30 * z2 * r2 + 3 * r2 * r2) / 8;
        f[18 * n + p] = s4 * X * Z * (7 * z2 - 3 * r2), f[19 * n + p] = s4 * Y * Z * (7 * z2 - 3 * r2);
        f[20 * n + p] = s5 * (X * X - Y * Y) * (7 * z2 - r2), f[21 * n + p] = s6 * X * Y * (7 * z2 - r2);
        f[22 * n + p] = s7 * X * Z * (X * X - 3 * Y * Y), f[23 * n + p] = s7 * Y * Z * (3 * X * X - Y * Y);
        f[24 * n + p] = s8 * (X * X * X * X - 6 * X * X * Y * Y + Y * Y * Y * Y);
        f[25 * n + p] = s9 * X * Y * (X * X - Y * Y);
    }
}

// m -= F^T q: the 26 moments of the weighted densities q at np points with the rows F.
void subtract_moments(const std::vector<double>& f, const std::vector<double>& q, int np, double* m) {
    const int nm = 26, one = 1;
    const double minus = -1, plus = 1;
    dgemv_("T", &np, &nm, &minus, f.data(), &np, q.data(), &one, &plus, m, &one);
}

}  // namespace

void numprop_integrate(const double* d, const double* radii, std::vector<std::array<double, 26>>& atom,
                       std::array<double, 26>& mol, int& dropped, bool molecular) {
    const int nat = INFOA.nat;
    set_sqrs();
    atom.assign(nat + 1, {});
    mol.fill(0.0);
    double f[26];
    if (molecular)
        for (int A = 1; A <= nat; ++A) {
            moment_functions(INFOA.c[A][0], INFOA.c[A][1], INFOA.c[A][2], f);
            for (int q = 1; q < 26; ++q) mol[q] += INFOA.zan[A] * f[q];
        }
    // The grid and its cell weights depend only on the molecule: a repeated call at the same
    // geometry (the COSMO pass of every SCF iteration) reuses them.
    GridCache& g = grid_cache(radii);
    std::vector<double> rho, q, xyz, rows;
    BatchDensity batch(d);
    dropped = g.dropped;
    for (const GridShell& sh : g.shells) {
        const int A = sh.atom, np = int(sh.pw.size());
        if (np == 0) continue;
        const size_t n = size_t(np);
        rho.resize(n);
        // Blocks of neighbouring points (the order runs over theta, then phi): the functions of
        // distant atoms drop out of a block.
        for (int k0 = 0; k0 < np; k0 += kBlock)
            batch.density(&sh.pts[size_t(3) * k0], std::min(kBlock, np - k0), &rho[size_t(k0)]);
        q.resize(n);
        for (size_t k = 0; k < n; ++k) q[k] = sh.pw[k] * rho[k];
        xyz.resize(3 * n);
        rows.resize(26 * n);
        for (size_t k = 0; k < n; ++k)
            for (int c = 0; c < 3; ++c) xyz[size_t(c) * n + k] = sh.pts[3 * k + size_t(c)] - INFOA.c[A][c];
        moment_rows(&xyz[0], &xyz[n], &xyz[2 * n], np, rows.data());
        subtract_moments(rows, q, np, atom[A].data());
        if (molecular) {
            for (size_t k = 0; k < n; ++k)
                for (int c = 0; c < 3; ++c) xyz[size_t(c) * n + k] = sh.pts[3 * k + size_t(c)];
            moment_rows(&xyz[0], &xyz[n], &xyz[2 * n], np, rows.data());
            subtract_moments(rows, q, np, mol.data());
        }
    }
    for (int A = 1; A <= nat; ++A) atom[A][0] += INFOA.zan[A];
}

void numprop() {
    const int nat = INFOA.nat, num = INFOA.num;
    const int64_t l2 = prop::packed_size(num);
    const bool out = master();
    if (out) {
        lwrite(IOFILE.iw);
        lwrite(IOFILE.iw, "************************");
        lwrite(IOFILE.iw, "EVALUATING MULTIPOLES...");
        lwrite(IOFILE.iw, "************************");
        lwrite(IOFILE.iw);
    }
    COSMO_MULTIPOLES.switch_on = 1;
    prop::PoolWork work(2 * l2);
    double* d = work.at(0);
    double* db = work.at(l2);
    daread(IOFILE.idaf, IOFILE.dir(), d, l2, 16, 0);
    const Word8& scf = WFNOPT.scftyp;
    if (!(scf == "RHF" || scf == "MCSCF" || scf == "CI")) {
        daread(IOFILE.idaf, IOFILE.dir(), db, l2, 20, 0);
        for (int64_t i = 0; i < l2; ++i) d[i] += db[i];
    }
    if (out) fwrite(IOFILE.iw, "(/,'NUMERICAL ANALYSIS WITH ORIGINAL BRAGG RADIUS')");
    std::vector<double> radii(nat + 1);
    for (int A = 1; A <= nat; ++A) {
        radii[A] = bragg_radius(INFOA.zan[A]);
        if (out) fwrite(IOFILE.iw, "('RADIUS ',' = ',F13.6)", radii[A]);
    }
    if (out) {
        lwrite(IOFILE.iw, "CALLING GRIDMAKE, IVECL =", 256);
        lwrite(IOFILE.iw, "NRTYP1 DETERMINES THE COARSENESS OF THE QUADRATURE GRID");
    }
    std::vector<std::array<double, 26>> atom;
    std::array<double, 26> mol{};
    int dropped = 0;
    numprop_integrate(d, radii.data(), atom, mol, dropped);
    if (dropped > 0 && out)
        fwrite(IOFILE.iw, "(1X,I6,' RADIAL SHELLS BEYOND 20 BOHR ARE LEFT OUT OF THE INTEGRATION')", dropped);
    for (int A = 1; A <= nat; ++A) cosmo_block_of(atom[A], COSMO_MULTIPOLES.block[A]);
    NumpropMolecule& nm = NUMPROP_MOLECULE;
    nm.charge = mol[0];
    for (int c = 0; c < 3; ++c) nm.dipole[c] = mol[1 + c];
    nm.quad = {mol[4], mol[7], mol[5], mol[8], mol[9], mol[6]};
    for (int c = 0; c < 7; ++c) nm.oct[c] = mol[10 + c];
    for (int c = 0; c < 9; ++c) nm.hex[c] = mol[17 + c];
    nm.dropped = dropped;
    if (!out) return;
    const int iw = IOFILE.iw;
    double s[5];
    fwrite(iw, "('ISECD1 =',I5)", 7);
    fwrite(iw, "(1X,'TOTAL NUMBER OF ELECTRONS ',F10.5)", -mol[0]);
    fwrite(iw, "(1X,'DIPOLE         X          Y         Z ')");
    fwrite(iw, "(10X,3F10.5)", mol[1], mol[2], mol[3]);
    fwrite(iw, "(1X,'QUADRUPOLE    XX        XY        YY        XZ','        YZ        ZZ')");
    fwrite(iw, "(10X,6F10.5)", mol[4], mol[7], mol[5], mol[8], mol[9], mol[6]);
    fwrite(iw, "(1X,'SPHERICAL QUADRUPOLE ')");
    spherical_quadrupole(&mol[4], s);
    fwrite(iw, "(10X,5F10.5)", std::span<const double>(s, 5));
    fwrite(iw,
           "(1X,'MOLECULAR SPHERICAL HARMONIC OCTOPOLES',/,6X,'Q30       Q31C      Q31S      Q32C      Q32S',"
           "'      Q33C      Q33S',/,1X,7F10.5)",
           std::span<const double>(&mol[10], 7));
    fwrite(iw,
           "(1X,'MOLECULAR SPHERICAL HARMONIC HEXADECAPOLES',/,6X,'Q40       Q41C      Q41S      Q42C      Q42S',"
           "'      Q43C      Q43S      Q44C      Q44S',/,1X,9F10.5)",
           std::span<const double>(&mol[17], 9));
    fwrite(iw, "(' ATOMIC CHARGES')");
    for (int A = 1; A <= nat; ++A) fwrite(iw, "(2X,I2,2X,F10.5)", A, atom[A][0]);
    fwrite(iw, "(' ATOMIC DIPOLES',/,12X,'X        Y         Z')");
    for (int A = 1; A <= nat; ++A) fwrite(iw, "(2X,I2,2X,3F10.5)", A, std::span<const double>(&atom[A][1], 3));
    fwrite(iw, "(' ATOMIC QUADRUPOLES',/,11X,'XX        XY        YY','        XZ        YZ        ZZ')");
    for (int A = 1; A <= nat; ++A) {
        const double* m = atom[A].data();
        fwrite(iw, "(2X,I2,2X,6F10.5)", A, m[4], m[7], m[5], m[8], m[9], m[6]);
    }
    fwrite(iw, "(' ATOMIC SPHERICAL QUADRUPOLES')");
    for (int A = 1; A <= nat; ++A)
        fwrite(iw, "(2X,I2,2X,5F10.5)", A, std::span<const double>(&COSMO_MULTIPOLES.block[A][4], 5));
    fwrite(iw,
           "(1X,'ATOMIC SPHERICAL HARMONIC OCTOPOLES',/,11X,'Q30       Q31C      Q31S      Q32C      Q32S',"
           "'      Q33C      Q33S')");
    for (int A = 1; A <= nat; ++A) fwrite(iw, "(2X,I2,2X,7F10.5)", A, std::span<const double>(&atom[A][10], 7));
    fwrite(iw,
           "(1X,'ATOMIC SPHERICAL HARMONIC HEXADECAPOLES',/,11X,'Q40       Q41C      Q41S      Q42C      Q42S',"
           "'      Q43C      Q43S      Q44C      Q44S')");
    for (int A = 1; A <= nat; ++A) fwrite(iw, "(2X,I2,2X,9F10.5)", A, std::span<const double>(&atom[A][17], 9));
}

}  // namespace korvid
