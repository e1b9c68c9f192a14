// Multipole moments of Gaussian pairs, rotation blocks and the z translations M2M, M2L, L2L.
#include "fmm/multipole.h"

#include <algorithm>
#include <cmath>

#include "fmm/fmm.h"

namespace korvid {

namespace {
using cplx = std::complex<double>;

// For example (2, 1) sits at 3 + 1 = 4. The position holds for m from 0 to l; a negative m would
// land in the row of the degree below, so callers that need one go through coef.
inline int64_t pk(int l, int m) { return int64_t(l) * (l + 1) / 2 + m; }
// std::complex<double> is laid out as two adjacent doubles, real part first, so the cast needs no
// copying and the pointer must start on a real part.
inline cplx* as_c(double* x) { return reinterpret_cast<cplx*>(x); }
inline const cplx* as_c(const double* x) { return reinterpret_cast<const cplx*>(x); }
// Coefficient (l, m) for either sign of m.
inline cplx coef(const cplx* x, int l, int m) {
    if (m >= 0) return x[pk(l, m)];
    return eo(m) * std::conj(x[pk(l, -m)]);
}
// Row m, column mp of block l. For l = 1, m = 0, mp = 1 the block starts at 1, so the element is 1
// + 1 + 3 * 2 = 8.
inline int64_t delem(int l, int m, int mp) { return rotation_block_start(l) + (m + l) + int64_t(2 * l + 1) * (mp + l); }
inline cplx dval(const double* re, const double* im, int l, int m, int mp) {
    const int64_t k = delem(l, m, mp);
    return {re[k], im[k]};
}

// Associated Legendre P_l^m(x), Condon-Shortley phase, m >= 0.
double legendre(int l, int m, double x) {
    // Start from the diagonal value P_m^m = (-1)^m (2m - 1)!! s^m, built as a product of m
    // factors, then climb in degree at fixed m.
    double pmm = 1.0;
    // s is sin(theta). The max keeps rounding from handing sqrt a negative number when x is at an
    // end of [-1, 1].
    const double s = std::sqrt(std::max(0.0, 1 - x * x));
    for (int k = 1; k <= m; ++k) pmm *= -(2 * k - 1) * s;
    if (l == m) return pmm;
    double pm1 = x * (2 * m + 1) * pmm;
    if (l == m + 1) return pm1;
    double pl = 0;
    // Here l is at least m + 2, so the loop runs at least once and pl is set. pmm and pm1 hold the
    // two preceding degrees, and the order of the two assignments below matters.
    for (int ll = m + 2; ll <= l; ++ll) {
        pl = ((2 * ll - 1) * x * pm1 - (ll + m - 1) * pmm) / (ll - m);
        pmm = pm1;
        pm1 = pl;
    }
    return pl;
}

// Gauss-Legendre nodes and weights on (-1, 1).
void gauss_legendre(int n, std::vector<double>& x, std::vector<double>& w) {
    x.assign(size_t(n), 0.0), w.assign(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        // The guess lies close to the i-th largest root of P_n, so Newton's method settles on a
        // different root for each i and the nodes come out in descending order.
        double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = z;
            // The three-term recurrence leaves P_n(z) in p1 and P_(n-1)(z) in p0, which is all
            // that the derivative formula below needs.
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1, p1 = p2;
            }
            const double pn = n == 1 ? z : p1, pn1 = n == 1 ? 1.0 : p0;
            dp = n * (z * pn - pn1) / (z * z - 1);
            const double dz = pn / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-16) break;
        }
        x[size_t(i)] = z;
        // dp is the derivative from the last Newton step, taken just before z moved by a final
        // correction that is negligible once the iteration has converged.
        w[size_t(i)] = 2 / ((1 - z * z) * dp * dp);
    }
}

// Exponents of components 1..10: s, x, y, z, xx, yy, zz, xy, xz, yz.
constexpr int POW[11][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0},
                            {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};

// Position of monomial (a, b, c) of degree n in the order a descending, then b descending.
int monomial_index(int a, int b, int n) {
    int k = 0;
    // Each higher power aa of x accounts for n - aa + 1 monomials. For xz (n = 2, a = 1, b = 0)
    // the loop adds 1 for xx and the return adds 1 for xy, giving position 2.
    for (int aa = n; aa > a; --aa) k += n - aa + 1;
    return k + (n - a - b);
}

double factorial(int n) {
    double f = 1;
    for (int k = 2; k <= n; ++k) f *= k;
    return f;
}
}  // namespace

// Building a rotation set of order p reads entries up to 2p, so n must be at least that.
std::vector<double> sqrt_table(int n) {
    std::vector<double> t(size_t(n + 1));
    for (int i = 0; i <= n; ++i) t[size_t(i)] = std::sqrt(double(i));
    return t;
}

// Keeping roots lets the translation tables form a factorial as f[k] * f[k] and a root of a
// product as a product of entries. They index up to 2p. The running factorial is a double and
// overflows from k = 171.
std::vector<double> factorial_root_table(int n) {
    std::vector<double> t(size_t(n + 1));
    double f = 1;
    for (int k = 0; k <= n; ++k) {
        // Skipping k = 0 matters: multiplying by it would turn the whole table to zero.
        if (k > 1) f *= k;
        t[size_t(k)] = std::sqrt(f);
    }
    return t;
}

// Fills FGLM by numerical quadrature and must run before momspc or angular_entry. Until then the
// binomials are zero and momspc produces nothing but zero moments.
void gxyzlm() {
    Fglm& t = FGLM;
    t.a.fill(0.0);
    // Block (n, l) holds (n + 1)(n + 2) / 2 monomials times l + 1 values of m, and the blocks
    // follow each other without gaps: (2, 2) starts at 14 and has 6 * 3 = 18 entries, so (3, 1)
    // starts at 32. A zero marks a pair with l > n or n - l odd, which has no block.
    const int starts[5][5] = {{1, 0, 0, 0, 0}, {0, 2, 0, 0, 0}, {8, 0, 14, 0, 0}, {0, 32, 0, 52, 0}, {92, 0, 107, 0, 152}};
    for (int n = 0; n <= 4; ++n)
        for (int l = 0; l <= 4; ++l) t.start[size_t(n)][size_t(l)] = starts[n][l];
    for (int l = 0; l <= 2; ++l)
        for (int k = 0; k <= l; ++k) t.binom[size_t(l)][size_t(k)] = factorial(l) / (factorial(k) * factorial(l - k));
    // G(k) is the integral of r^(k+2) exp(-r^2) from 0 to infinity; momspc scales it to other
    // exponents. G(0) is sqrt(pi) / 4.
    for (int k = 0; k <= 8; ++k) t.g[size_t(k)] = std::tgamma((k + 3) / 2.0) / 2;
    // The integrands are polynomials of degree at most 8 on the sphere: eight Legendre points in
    // cos(theta) and eighteen equal steps in phi integrate them exactly.
    std::vector<double> xg, wg;
    gauss_legendre(8, xg, wg);
    const int nphi = 18;
    for (int n = 0; n <= 4; ++n)
        for (int l = n % 2; l <= n; l += 2)
            for (int a = n; a >= 0; --a)
                for (int b = n - a; b >= 0; --b) {
                    const int c = n - a - b;
                    for (int m = 0; m <= l; ++m) {
                        cplx sum = 0;
                        // The same normalisation as that of the regular harmonics in the header,
                        // so that moments built from this table fit the translation formulas
                        // without further factors.
                        const double norm = std::sqrt(factorial(l - m) / factorial(l + m));
                        for (size_t q = 0; q < xg.size(); ++q) {
                            const double ct = xg[q], st = std::sqrt(1 - ct * ct);
                            const double plm = norm * legendre(l, m, ct);
                            for (int f = 0; f < nphi; ++f) {
                                const double phi = 2 * M_PI * f / nphi;
                                const double x = st * std::cos(phi), y = st * std::sin(phi);
                                const double mono = std::pow(x, a) * std::pow(y, b) * std::pow(ct, c);
                                // The phase has a minus sign because the moments are taken with
                                // the conjugate harmonic.
                                sum += wg[q] * (2 * M_PI / nphi) * mono * plm * std::polar(1.0, -m * phi);
                            }
                        }
                        // Entries of the wrong parity vanish; rounding is not kept.
                        if ((m - a - b) % 2 != 0) sum = 0;
                        t.a[size_t(starts[n][l] + monomial_index(a, b, n) * (l + 1) + m)] = sum;
                    }
                }
}

// Valid for n = a + b + c up to 4, l up to n with the parity of n, and m from 0 to l. For x z with
// l = 2, m = 1 the position is 14 + 2 * 3 + 1 = 21.
std::complex<double> angular_entry(int a, int b, int c, int l, int m) {
    const int n = a + b + c;
    return FGLM.a[size_t(FGLM.start[size_t(n)][size_t(l)] + monomial_index(a, b, n) * (l + 1) + m)];
}

void momspc(int ti, int tj, int ci, int cj, double* out, int np, const double pa[3], const double pb[3], double p,
            double c) {
    (void)ti, (void)tj;
    // The terms below accumulate into the expansion, so whatever the caller left there has to go
    // first.
    std::fill(out, out + expansion_doubles(np), 0.0);
    cplx* q = as_c(out);
    // The component numbers start at 1; row 0 of POW is a filler.
    const int* la = POW[ci];
    const int* lb = POW[cj];
    // Binomial expansion of every factor about P: term (j, k) per axis has power la - j + lb - k.
    for (int jx = 0; jx <= la[0]; ++jx)
        for (int kx = 0; kx <= lb[0]; ++kx)
            for (int jy = 0; jy <= la[1]; ++jy)
                for (int ky = 0; ky <= lb[1]; ++ky)
                    for (int jz = 0; jz <= la[2]; ++jz)
                        for (int kz = 0; kz <= lb[2]; ++kz) {
                            const auto& C = FGLM.binom;
                            // Each factor is written as (r - P) + (P - A), so j powers go to the
                            // constant pa and the rest stay with r - P. When P coincides with a
                            // centre, pow(0, 0) = 1 keeps the j = 0 term and the others vanish.
                            const double f = C[size_t(la[0])][size_t(jx)] * std::pow(pa[0], jx) *
                                             C[size_t(lb[0])][size_t(kx)] * std::pow(pb[0], kx) *
                                             C[size_t(la[1])][size_t(jy)] * std::pow(pa[1], jy) *
                                             C[size_t(lb[1])][size_t(ky)] * std::pow(pb[1], ky) *
                                             C[size_t(la[2])][size_t(jz)] * std::pow(pa[2], jz) *
                                             C[size_t(lb[2])][size_t(kz)] * std::pow(pb[2], kz);
                            const int a = la[0] - jx + lb[0] - kx, b = la[1] - jy + lb[1] - ky,
                                      cc = la[2] - jz + lb[2] - kz;
                            const int n = a + b + cc;
                            // A monomial of degree n overlaps only harmonics with l up to n and of
                            // the same parity, so the other degrees are skipped. The second bound
                            // drops moments beyond the order of the expansion.
                            for (int l = n % 2; l <= n && l <= np; l += 2) {
                                // The radial integral of r^(n+l+2) exp(-p r^2), got from G by
                                // substitution. For two s components the single term is -c *
                                // (sqrt(pi) / 4) * p^(-3/2) * 4 pi = -c (pi / p)^(3/2).
                                const double radial = FGLM.g[size_t(n + l)] * std::pow(p, -(n + l + 3) / 2.0);
                                // The phi integral vanishes unless m has the parity of a + b. With
                                // a + b odd and l = 0 the loop is empty, as it should be.
                                for (int m = (a + b) % 2; m <= l; m += 2)
                                    q[pk(l, m)] -= c * f * radial * angular_entry(a, b, cc, l, m);
                            }
                        }
}

void rotr(const double v[3], const double z[3], double r[9]) {
    const double nv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const double nz = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    const double ct = (v[0] * z[0] + v[1] * z[1] + v[2] * z[2]) / (nv * nz);
    // Rounding can push the cosine of parallel vectors slightly past 1, where acos would return
    // NaN.
    const double theta = std::acos(std::clamp(ct, -1.0, 1.0));
    std::fill(r, r + 9, 0.0);
    // A vector of zero length gives 0 / 0 and so a NaN cosine; it is treated like parallel
    // vectors, with the identity. Both cases must leave here because the cross product below would
    // have no direction.
    if (std::isnan(ct) || theta == 0.0) {
        r[0] = r[4] = r[8] = 1.0;
        return;
    }
    if (std::fabs(theta - M_PI) <= 1e-14) {
        // For opposite vectors the cross product gives no axis either. Minus the identity is an
        // inversion: it takes z to -z, and block l built from it is (-1)^l times the unit matrix.
        r[0] = r[4] = r[8] = -1.0;
        return;
    }
    // The axis is z x v, in that order; swapping the factors would turn the other way and miss v.
    double n[3] = {z[1] * v[2] - z[2] * v[1], z[2] * v[0] - z[0] * v[2], z[0] * v[1] - z[1] * v[0]};
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n) x /= nn;
    // Cosine and sine straight from the dot and cross products: near a half turn the angle from
    // the arc cosine has lost digits that these keep.
    const double st = nn / (nv * nz);
    const double cross[3][3] = {{0, -n[2], n[1]}, {n[2], 0, -n[0]}, {-n[1], n[0], 0}};
    // Rodrigues' formula. For z = (0, 0, 1) and v = (1, 0, 0) the axis is (0, 1, 0), ct = 0 and st
    // = 1, so the third column becomes (1, 0, 0), the direction of v.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i + 3 * j] = (i == j ? ct : 0.0) + (1 - ct) * n[i] * n[j] + st * cross[i][j];
}

void rotc(double* dre, double* dim, const double r[9]) {
    auto R = [&](int i, int j) { return r[(i - 1) + 3 * (j - 1)]; };
    const double s = 1 / std::sqrt(2.0);
    // R rewritten in the basis m = -1, 0, 1. The outer index of d is the column, which is why the
    // copy below reads d[col][row]. The identity gives the unit matrix.
    const cplx d[3][3] = {
        // column 1 (m' = -1), rows m = -1, 0, 1
        {{(R(1, 1) + R(2, 2)) / 2, (R(2, 1) - R(1, 2)) / 2}, {s * R(3, 1), -s * R(3, 2)},
         {(R(2, 2) - R(1, 1)) / 2, (R(2, 1) + R(1, 2)) / 2}},
        // column 2 (m' = 0)
        {{s * R(1, 3), s * R(2, 3)}, {R(3, 3), 0.0}, {-s * R(1, 3), s * R(2, 3)}},
        // column 3 (m' = 1)
        {{(R(2, 2) - R(1, 1)) / 2, -(R(2, 1) + R(1, 2)) / 2}, {-s * R(3, 1), -s * R(3, 2)},
         {(R(1, 1) + R(2, 2)) / 2, (R(1, 2) - R(2, 1)) / 2}}};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) {
            dre[row + 3 * col] = d[col][row].real();
            dim[row + 3 * col] = d[col][row].imag();
        }
}

void rotl(const double* d1re, const double* d1im, const double* pre, const double* pim, double* dre, double* dim,
          const double* sq, int l) {
    // Block l couples block 1 with block l - 1: D^l(M, M') = sum of c(mu, M) c(mu', M') D^1(mu, mu')
    // D^(l-1)(M - mu, M' - mu'), c the coupling coefficients <1 mu, l-1 M-mu | l M>.
    const int j = l - 1, n = 2 * l + 1, np = 2 * l - 1;
    // The coupling coefficients, one row of M per mu.
    std::vector<double> cgv(size_t(3 * n), 0.0);
    for (int mu = -1; mu <= 1; ++mu)
        for (int m = -l; m <= l; ++m) {
            double v = 0.0;
            // Outside this range block l - 1 has no such row and the square-root indices could go
            // negative: l = 2, m = -2, mu = 1 would read sq[-1]. The coefficient stays 0.
            if (std::abs(m - mu) <= j) {
                // For l = 2, m = 0 the squares of the three coefficients are 1/6, 2/3 and 1/6.
                // They add up to 1, which is a quick check after any change here.
                if (mu == 1) v = sq[j + m] * sq[j + m + 1] / (sq[2 * j + 1] * sq[2 * j + 2]);
                else if (mu == 0) v = sq[j - m + 1] * sq[j + m + 1] / (sq[2 * j + 1] * sq[j + 1]);
                else v = sq[j - m] * sq[j - m + 1] / (sq[2 * j + 1] * sq[2 * j + 2]);
            }
            cgv[size_t((mu + 1) * n + (m + l))] = v;
        }
    auto cg = [&](int mu, int m) { return cgv[size_t((mu + 1) * n + (m + l))]; };
    for (int mp = -l; mp <= l; ++mp)
        for (int m = -l; m <= l; ++m) {
            double sr = 0, si = 0;
            for (int mu = -1; mu <= 1; ++mu) {
                const double c1 = cg(mu, m);
                // This is more than a saving: a zero coefficient marks a row that block l - 1 does
                // not have, so going on would index outside it. The test on c2 does the same for
                // columns.
                if (c1 == 0.0) continue;
                for (int mup = -1; mup <= 1; ++mup) {
                    const double c2 = cg(mup, mp);
                    if (c2 == 0.0) continue;
                    const int k1 = (mu + 1) + 3 * (mup + 1);
                    const int64_t k2 = (m - mu + j) + int64_t(np) * (mp - mup + j);
                    const double c = c1 * c2;
                    const double ar = d1re[k1], ai = d1im[k1], br = pre[k2], bi = pim[k2];
                    sr += c * (ar * br - ai * bi);
                    si += c * (ar * bi + ai * br);
                }
            }
            dre[(m + l) + n * (mp + l)] = sr;
            dim[(m + l) + n * (mp + l)] = si;
        }
}

void getrot(double* re, double* im, const double r[9], int p, const double* sq) {
    // Block 0 is the number 1, since a monopole does not change under rotation. For p = 0 it fills
    // the whole set, so the return below keeps rotc from writing past the end.
    re[0] = 1.0, im[0] = 0.0;
    if (p < 1) return;
    rotc(re + 1, im + 1, r);
    // The degrees must ascend, because each block is made from block 1 and the one just finished.
    for (int l = 2; l <= p; ++l)
        rotl(re + 1, im + 1, re + rotation_block_start(l - 1), im + rotation_block_start(l - 1),
             re + rotation_block_start(l), im + rotation_block_start(l), sq, l);
}

void getd(int p, const double* sq, double* re, double* im) {
    const double z[3] = {0, 0, 1};
    const int64_t size = rotation_set_size(p);
    int k = 0;
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2) {
                const double v[3] = {double(sx), double(sy), double(sz)};
                double r[9];
                rotr(v, z, r);
                getrot(re + k * size, im + k * size, r, p, sq);
                // Direction (sx, sy, sz) ends up at set 4 (sx > 0) + 2 (sy > 0) + (sz > 0), the
                // numbering that whchbox uses, less its offset of 1.
                ++k;
            }
}

void getzll(double* z, double x, int n) {
    // Writes n + 1 entries. z[0] is 1 even for x = 0, so the M2M table of a zero shift reduces to
    // the identity.
    z[0] = 1.0;
    for (int k = 1; k <= n; ++k) z[k] = z[k - 1] * x;
}

void getctr(double side, int n, int ix, int iy, int iz, double centre[4]) {
    const double w = side / n;
    // Boxes count from 1 and the cube is centred on the origin. With side 8 and n = 4 the width is
    // 2, and indices 1 to 4 give -3, -1, 1 and 3.
    centre[0] = -side / 2 + w / 2 + w * (ix - 1);
    centre[1] = -side / 2 + w / 2 + w * (iy - 1);
    centre[2] = -side / 2 + w / 2 + w * (iz - 1);
    centre[3] = 0.0;
}

// An even index, counted from 1, is the upper half of the parent box along that axis. Box (2, 1,
// 1) gives 5, and set 5 - 1 = 4 of getd belongs to the direction (1, -1, -1) from the parent's
// centre to this one.
int whchbox(int ix, int iy, int iz) { return 1 + 4 * (ix % 2 == 0) + 2 * (iy % 2 == 0) + (iz % 2 == 0); }

void getcof2(int p, const double* f, const double* z, double* t) {
    // The table has no index of its own: ztrnsm reads it with the same running counter, so the two
    // loop nests must change together. For l = 1, m = 0 the entries are a and 1, so the new q_10
    // is a q_00 + q_10, the usual shift of a dipole.
    int64_t k = 0;
    for (int l = 0; l <= p; ++l)
        for (int m = 0; m <= l; ++m)
            for (int lam = m; lam <= l; ++lam)
                t[k++] = f[l + m] * f[l - m] * z[l - lam] / (f[l - lam] * f[l - lam] * f[lam - m] * f[lam + m]);
}

void getcof(int p, const double* f, const double* z, double* t12) {
    const int64_t size = m2l_table_size(p);
    // ztrnsml walks the table in this same order. The largest power used is l + lam + 1 = 2p + 1,
    // and the factorial roots go up to 2p.
    int64_t k = 0;
    for (int l = 0; l <= p; ++l)
        for (int m = 0; m <= l; ++m)
            for (int lam = m; lam <= p; ++lam) {
                const double t1 = eo(l + m) * f[l + lam] * f[l + lam] /
                                  (f[l + m] * f[l - m] * f[lam + m] * f[lam - m] * z[l + lam + 1]);
                t12[k] = t1;
                // T2 serves the opposite offset with the same rotation blocks: reversing the
                // direction multiplies degree l of either expansion by (-1)^l. For l = 0, lam = 1,
                // m = 0, T1 holds 1 / R^2 and T2 holds -1 / R^2.
                t12[size + k] = eo(l + lam) * t1;
                ++k;
            }
}

void rotmm(const double* in, double* out, const double* re, const double* im, int p) {
    const cplx* x = as_c(in);
    cplx* y = as_c(out);
    for (int l = 0; l <= p; ++l)
        for (int m = 0; m <= l; ++m) {
            cplx sum = 0;
            // The sum needs both signs of mp although m >= 0 alone is stored, hence coef. It reads
            // all of degree l for every m, so in and out must not be the same array; this holds
            // for all four rotation steps.
            for (int mp = -l; mp <= l; ++mp) sum += std::conj(dval(re, im, l, mp, m)) * coef(x, l, mp);
            y[pk(l, m)] = sum;
        }
}

void irotmm(const double* in, double* out, const double* re, const double* im, int p) {
    const cplx* x = as_c(in);
    cplx* y = as_c(out);
    for (int l = 0; l <= p; ++l)
        for (int m = 0; m <= l; ++m) {
            cplx sum = 0;
            for (int mp = -l; mp <= l; ++mp) sum += dval(re, im, l, m, mp) * coef(x, l, mp);
            y[pk(l, m)] = sum;
        }
}

void rotlt(const double* in, double* out, const double* re, const double* im, int p) {
    const cplx* x = as_c(in);
    cplx* y = as_c(out);
    for (int l = 0; l <= p; ++l)
        for (int m = 0; m <= l; ++m) {
            cplx sum = 0;
            // The transpose, not the adjoint used for moments: with q' = D^+ q and L' = D^T L, the
            // energy sum of L_lm q_lm keeps its value because D is unitary.
            for (int mp = -l; mp <= l; ++mp) sum += dval(re, im, l, mp, m) * coef(x, l, mp);
            y[pk(l, m)] = sum;
        }
}

void irotlt(const double* in, double* out, const double* re, const double* im, int p) {
    const cplx* x = as_c(in);
    cplx* y = as_c(out);
    for (int l = 0; l <= p; ++l)
        for (int m = 0; m <= l; ++m) {
            cplx sum = 0;
            // The inverse of the transpose of a unitary matrix is its conjugate, so this undoes
            // rotlt.
            for (int mp = -l; mp <= l; ++mp) sum += std::conj(dval(re, im, l, m, mp)) * coef(x, l, mp);
            y[pk(l, m)] = sum;
        }
}

void ztrnsm(const double* in, double* out, int p, const double* t) {
    const cplx* x = as_c(in);
    cplx* y = as_c(out);
    int64_t k = 0;
    for (int l = 0; l <= p; ++l)
        for (int m = 0; m <= l; ++m) {
            cplx sum = 0;
            // A moment of degree l draws on moments of degree l and below, so the shift loses
            // nothing to truncation. Since later degrees still read the lower ones, out must not
            // overlap in.
            for (int lam = m; lam <= l; ++lam) sum += t[k++] * x[pk(lam, m)];
            y[pk(l, m)] = sum;
        }
}

void ztrnsml(const double* in, double* out, int p, const double* t) {
    const cplx* x = as_c(in);
    cplx* y = as_c(out);
    int64_t k = 0;
    for (int l = 0; l <= p; ++l)
        for (int m = 0; m <= l; ++m) {
            cplx sum = 0;
            // Unlike M2M, every degree up to p contributes, so this is where truncation enters.
            // The conjugate gives the result the phase of a local coefficient, opposite to that of
            // a moment under a turn about z.
            for (int lam = m; lam <= p; ++lam) sum += t[k++] * std::conj(x[pk(lam, m)]);
            y[pk(l, m)] = sum;
        }
}

void ztrnsll(const double* in, double* out, int p, const double* f, const double* z) {
    const cplx* x = as_c(in);
    cplx* y = as_c(out);
    for (int l = 0; l <= p; ++l)
        for (int m = 0; m <= l; ++m) {
            cplx sum = 0;
            // A local coefficient draws on degrees l and above, up to p. The factors are formed
            // here rather than tabulated; with p = 1 the new L_00 is L_00 + a L_10, where a is the
            // length of the shift.
            for (int k = 0; k <= p - l; ++k)
                sum += f[l + k + m] * f[l + k - m] / (f[l + m] * f[l - m] * f[k] * f[k]) * z[k] * x[pk(l + k, m)];
            y[pk(l, m)] = sum;
        }
}

void ry2yir(const double* in, double* out, const double* re, const double* im, int p, const double* t) {
    // The input is read in the first step and the output written in the last, so with these two
    // scratch arrays in and out may be the same expansion. The other two drivers work the same
    // way.
    std::vector<double> a(size_t(expansion_doubles(p))), b(a.size());
    rotmm(in, a.data(), re, im, p);
    ztrnsm(a.data(), b.data(), p, t);
    irotmm(b.data(), out, re, im, p);
}

void ry2zir(const double* in, double* out, const double* re, const double* im, int p, const double* t) {
    std::vector<double> a(size_t(expansion_doubles(p))), b(a.size());
    rotmm(in, a.data(), re, im, p);
    ztrnsml(a.data(), b.data(), p, t);
    // The expansion changed kind in the middle step, so it goes back with the rotation for local
    // expansions, not with irotmm.
    irotlt(b.data(), out, re, im, p);
}

void rz2zir(const double* in, double* out, const double* re, const double* im, int p, const double* f,
            const double* z) {
    std::vector<double> a(size_t(expansion_doubles(p))), b(a.size());
    rotlt(in, a.data(), re, im, p);
    ztrnsll(a.data(), b.data(), p, f, z);
    irotlt(b.data(), out, re, im, p);
}

M2lOperator precom(int di, int dj, int dk, double eps, double s, int np, const double* sq, const double* f) {
    M2lOperator op;
    // ry2zir wants target minus source, so the minus signs mean that (di, dj, dk) counts boxes
    // from the target to the source. It must not be (0, 0, 0), since getcof divides by powers of
    // the distance.
    const double v[3] = {-di * s, -dj * s, -dk * s};
    const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The distance in box widths, against r in length units: di = 3 with s = 2 gives w = 3 and r =
    // 6.
    const double w = std::sqrt(double(di) * di + double(dj) * dj + double(dk) * dk);
    // A very distant pair may be asked for a negative order; the monopole is always kept.
    op.order = std::max(0, std::min(np, igetnp(eps, w, s)));
    const int p = op.order;
    // getcof reads powers up to 2p + 1, hence 2p + 2 entries. The tables sq and f passed in must
    // reach 2p.
    std::vector<double> z(size_t(2 * p + 2));
    getzll(z.data(), r, 2 * p + 1);
    op.t12.resize(size_t(2 * m2l_table_size(p)));
    getcof(p, f, z.data(), op.t12.data());
    const double zax[3] = {0, 0, 1};
    double rot[9];
    rotr(v, zax, rot);
    op.re.resize(size_t(rotation_set_size(p)));
    op.im.resize(op.re.size());
    getrot(op.re.data(), op.im.data(), rot, p, sq);
    return op;
}

}  // namespace korvid
