// Multipole operators against direct evaluation: rotation blocks against solid harmonics of the
// rotated point, the M2M, M2L and L2L chain against the direct Coulomb energy of two separated
// groups of charges, and the Gaussian moments against quadrature.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "fmm/fmm.h"
#include "fmm/multipole.h"

namespace korvid {
namespace {
using cplx = std::complex<double>;

// Regular solid harmonic R_lm(r) = r^l sqrt((l-m)!/(l+m)!) P_l^m(cos theta) e^(i m phi), any m,
// from the upward recursion of the normalised functions (independent of the operator code).
cplx solid(int l, int m, const double r[3]) {
    // Negative orders come from R_l,-m = (-1)^m conj(R_l,m). The call recurses once at most, since
    // -m is then positive, and everything below may assume m >= 0.
    if (m < 0) return ((-m) % 2 ? -1.0 : 1.0) * std::conj(solid(l, -m, r));
    const double rho2 = r[0] * r[0] + r[1] * r[1];
    const double rr2 = rho2 + r[2] * r[2];
    // Sectoral term: R_mm = (-1)^m (x + i y)^m / sqrt((2m)!) * (2m-1)!! / ... built step by step:
    // R_m,m = -(x + i y) sqrt((2m-1)/(2m)) R_m-1,m-1.
    cplx rmm = 1.0;
    // For m = 0 the loop does not run and the value stays 1; for m = 1 it gives -(x + i y) /
    // sqrt(2).
    for (int k = 1; k <= m; ++k) rmm *= -cplx(r[0], r[1]) * std::sqrt((2.0 * k - 1) / (2.0 * k));
    if (l == m) return rmm;
    // R_l,m = ((2l-1) z R_l-1,m - sqrt((l-1)^2 - m^2) r^2 R_l-2,m) / sqrt(l^2 - m^2).
    cplx prev = rmm, cur = r[2] * std::sqrt(2.0 * m + 1) * rmm;
    // For l = m + 1 the loop is skipped and cur is already the answer. Example for l = 2, m = 0:
    // prev = 1 and cur = z, so next = (3 z z - r^2) / 2.
    for (int ll = m + 2; ll <= l; ++ll) {
        const cplx next = ((2.0 * ll - 1) * r[2] * cur - std::sqrt(double((ll - 1) * (ll - 1) - m * m)) * rr2 * prev) /
                          std::sqrt(double(ll * ll - m * m));
        prev = cur;
        cur = next;
    }
    return cur;
}

// Moments of point charges about o, order p.
std::vector<double> point_moments(const std::vector<std::array<double, 4>>& q, const double o[3], int p) {
    // Only m >= 0 is stored, as real and imaginary pairs in a packed triangle: entry (l, m) is
    // complex number l (l + 1) / 2 + m, so (2, 1) is number 4. The buffer must start at zero
    // because the charges are accumulated into it.
    std::vector<double> out(size_t(expansion_doubles(p)), 0.0);
    auto* c = reinterpret_cast<cplx*>(out.data());
    for (const auto& s : q) {
        const double d[3] = {s[0] - o[0], s[1] - o[1], s[2] - o[2]};
        for (int l = 0; l <= p; ++l)
            for (int m = 0; m <= l; ++m) c[l * (l + 1) / 2 + m] += s[3] * std::conj(solid(l, m, d));
    }
    return out;
}

// E = sum over l, m = -l..l of L_lm q_lm.
double contract(const std::vector<double>& loc, const std::vector<double>& mom, int p) {
    const auto* L = reinterpret_cast<const cplx*>(loc.data());
    const auto* q = reinterpret_cast<const cplx*>(mom.data());
    double e = 0;
    for (int l = 0; l <= p; ++l) {
        // The m = 0 term counts once. Each m > 0 term stands for the pair +m and -m: both factors
        // change to (-1)^m times their conjugate, the signs cancel, and the two terms add up to
        // twice the real part.
        e += (L[l * (l + 1) / 2] * q[l * (l + 1) / 2]).real();
        for (int m = 1; m <= l; ++m) e += 2 * (L[l * (l + 1) / 2 + m] * q[l * (l + 1) / 2 + m]).real();
    }
    return e;
}

// Charges of both signs, uniform in a cube of half side half about c. The braced list draws x, y,
// z and charge in that order, and the caller's generator advances, so an extra call changes every
// later cloud of the same test.
std::vector<std::array<double, 4>> cloud(std::mt19937& gen, const double c[3], double half, int n) {
    std::uniform_real_distribution<double> u(-half, half), qd(-1.0, 1.0);
    std::vector<std::array<double, 4>> out;
    for (int i = 0; i < n; ++i) out.push_back({c[0] + u(gen), c[1] + u(gen), c[2] + u(gen), qd(gen)});
    return out;
}

// Real and imaginary parts of the rotation blocks for l = 0..p, kept in two separate arrays that
// share one index.
struct Rotation {
    std::vector<double> re, im;
};
// Builds the blocks for the rotation that carries +z onto the direction of v. The vector need not
// have unit length, and the zero-shift test passes a zero vector through here.
Rotation rotation_for(const double v[3], int p) {
    const auto sq = sqrt_table(2 * p + 2);
    const double z[3] = {0, 0, 1};
    double r[9];
    rotr(v, z, r);
    Rotation rot{std::vector<double>(size_t(rotation_set_size(p))), std::vector<double>(size_t(rotation_set_size(p)))};
    getrot(rot.re.data(), rot.im.data(), r, p, sq.data());
    return rot;
}

std::vector<double> m2m(const std::vector<double>& in, const double from[3], const double to[3], int p) {
    // A charge at d from the old centre is at d + (from - to) from the new one, so the shift runs
    // from the new centre back to the old. l2l uses the opposite sign.
    const double v[3] = {from[0] - to[0], from[1] - to[1], from[2] - to[2]};
    const double a = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const auto f = factorial_root_table(2 * p + 1);
    std::vector<double> z(size_t(2 * p + 2)), t(size_t(m2m_table_size(p))), out(in.size());
    getzll(z.data(), a, 2 * p + 1);
    getcof2(p, f.data(), z.data(), t.data());
    const auto rot = rotation_for(v, p);
    // The result is compared with moments taken directly in the original axes, so the expansion
    // goes in and comes out unrotated; the rotation matters only inside the call.
    ry2yir(in.data(), out.data(), rot.re.data(), rot.im.data(), p, t.data());
    return out;
}

// M2L from source centre s to target centre t; opposite = use the rotation of s - t with T2.
std::vector<double> m2l(const std::vector<double>& in, const double s[3], const double t[3], int p, bool opposite) {
    const double v[3] = {t[0] - s[0], t[1] - s[1], t[2] - s[2]};
    const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const auto f = factorial_root_table(2 * p + 1);
    // tab holds two M2L tables back to back, each m2l_table_size(p) long: the first goes with the
    // rotation onto t - s, the second with the rotation onto s - t.
    std::vector<double> z(size_t(2 * p + 2)), tab(size_t(2 * m2l_table_size(p))), out(in.size());
    getzll(z.data(), r, 2 * p + 1);
    getcof(p, f.data(), z.data(), tab.data());
    const double w[3] = {-v[0], -v[1], -v[2]};
    const auto rot = rotation_for(opposite ? w : v, p);
    // The rotation and the table half must be switched together. Both choices have to give the
    // same local expansion, which lets one rotation set serve a direction and its reverse.
    ry2zir(in.data(), out.data(), rot.re.data(), rot.im.data(), p, tab.data() + (opposite ? m2l_table_size(p) : 0));
    return out;
}

std::vector<double> l2l(const std::vector<double>& in, const double from[3], const double to[3], int p) {
    // The shift runs from the old centre to the new one. Unlike the other two helpers, no
    // coefficient table is built: the factorial roots and the getzll values go straight to rz2zir,
    // and z needs only p + 1 entries.
    const double v[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const auto f = factorial_root_table(2 * p + 1);
    std::vector<double> z(size_t(p + 1)), out(in.size());
    getzll(z.data(), r, p);
    const auto rot = rotation_for(v, p);
    rz2zir(in.data(), out.data(), rot.re.data(), rot.im.data(), p, f.data(), z.data());
    return out;
}

// Sums over cross pairs only, so neither group's internal energy is included. No point of a may
// coincide with a point of b, or the distance in the divisor is zero.
double direct(const std::vector<std::array<double, 4>>& a, const std::vector<std::array<double, 4>>& b) {
    double e = 0;
    for (const auto& x : a)
        for (const auto& y : b)
            e += x[3] * y[3] / std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) +
                                         (x[2] - y[2]) * (x[2] - y[2]));
    return e;
}

TEST(Rotations, BlocksCarryMomentsOfTheRotatedPoint) {
    std::mt19937 gen(3);
    std::normal_distribution<double> nd;
    const int p = 15;
    const auto sq = sqrt_table(2 * p + 2);
    const double zax[3] = {0, 0, 1};
    // Besides general directions, the list holds the cases where an axis-to-axis rotation can
    // degenerate: v along +z, exactly along -z, and nearly along -z.
    const std::vector<std::array<double, 3>> dirs = {
        {0.3, -0.7, 0.2}, {0, 0, 2}, {0, 0, -1}, {1, 0, 0}, {-1, 1, -1}, {0, 1e-3, -1}};
    for (const auto& d : dirs) {
        double r[9];
        rotr(d.data(), zax, r);
        // R maps +z onto the direction of d.
        const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i + 6], d[size_t(i)] / n, 1e-14);
        std::vector<double> re(size_t(rotation_set_size(p))), im(re.size());
        getrot(re.data(), im.data(), r, p, sq.data());
        const double u[3] = {nd(gen), nd(gen), nd(gen)};
        double ru[3];
        // r is stored by columns, so element (i, j) is r[i + 3 j]. That is why r[i + 6], the third
        // column, is the image of +z checked above.
        for (int i = 0; i < 3; ++i) ru[i] = r[i] * u[0] + r[i + 3] * u[1] + r[i + 6] * u[2];
        for (int l = 0; l <= p; ++l) {
            // Block l is a square of side k = 2 l + 1 stored by columns, with m as the row and mp
            // as the column, both shifted by l. For l = 1, m = 0, mp = 1 the element is s + 1 + 3
            // * 2 = s + 7.
            const int64_t s = rotation_block_start(l), k = 2 * l + 1;
            for (int m = -l; m <= l; ++m) {
                cplx sum = 0;
                for (int mp = -l; mp <= l; ++mp) {
                    const int64_t e = s + (m + l) + k * (mp + l);
                    sum += cplx(re[size_t(e)], im[size_t(e)]) * std::conj(solid(l, mp, u));
                }
                const cplx want = std::conj(solid(l, m, ru));
                // The point is not normalised, so the harmonics scale as |u|^l. The factor 1 +
                // |want| makes the bound relative for large values and absolute for small ones.
                EXPECT_LT(std::abs(sum - want), 1e-11 * (1 + std::abs(want))) << "l=" << l << " m=" << m;
            }
        }
    }
}

TEST(Rotations, BlocksAreUnitaryUpToOrder45) {
    const int p = 45;
    const auto sq = sqrt_table(2 * p + 2);
    const double v[3] = {0.41, -0.27, -0.87}, zax[3] = {0, 0, 1};
    double r[9];
    rotr(v, zax, r);
    // R itself is orthogonal with determinant 1.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += r[k + 3 * i] * r[k + 3 * j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
        }
    std::vector<double> re(size_t(rotation_set_size(p))), im(re.size());
    getrot(re.data(), im.data(), r, p, sq.data());
    double worst = 0;
    for (int l = 0; l <= p; ++l) {
        const int64_t s = rotation_block_start(l), k = 2 * l + 1;
        for (int a = 0; a < k; ++a)
            for (int b = 0; b < k; ++b) {
                // Inner product of columns a and b of the block, which must be 1 for a = b and 0
                // otherwise. This needs no reference harmonics, so it tests the recursion at high
                // order on its own terms.
                cplx sum = 0;
                for (int c = 0; c < k; ++c)
                    sum += std::conj(cplx(re[size_t(s + c + k * a)], im[size_t(s + c + k * a)])) *
                           cplx(re[size_t(s + c + k * b)], im[size_t(s + c + k * b)]);
                worst = std::max(worst, std::abs(sum - (a == b ? 1.0 : 0.0)));
            }
    }
    EXPECT_LT(worst, 1e-12);
}

struct ChainCase {
    const char* what;
    int p;
    std::array<double, 3> source, target;  // parent centres; the children sit 0.5 off
    double half;                           // half side of the charge clouds
    double tol;                            // relative to the energy of the charges' magnitudes
};

TEST(Translations, ChainReproducesDirectEnergy) {
    // Child offset and cloud together keep each charge within sqrt(3) = 1.73 of its parent centre.
    // At separation 20 the expansion ratio is about 3.46 / 20 = 0.17, and its 16th power is near
    // 7e-13, well under the 1e-10 allowed. The last case is closer, at 10.5, and relies on its
    // higher order.
    const std::vector<ChainCase> cases = {
        {"general direction, order 15", 15, {0, 0, 0}, {13, -9, 16}, 0.5, 1e-10},
        {"along +z", 15, {0, 0, 0}, {0, 0, 20}, 0.5, 1e-10},
        {"along -z", 15, {1, 1, 1}, {1, 1, -19}, 0.5, 1e-10},
        {"along x", 15, {0, 0, 0}, {-20, 0, 0}, 0.5, 1e-10},
        {"order 44, beyond the tables of order 40", 44, {0, 0, 0}, {6, 5, -7}, 0.5, 1e-11},
    };
    std::mt19937 gen(5);
    for (const auto& k : cases) {
        const double s0[3] = {k.source[0] + 0.5, k.source[1] - 0.5, k.source[2] + 0.5};
        const double t0[3] = {k.target[0] - 0.5, k.target[1] + 0.5, k.target[2] - 0.5};
        const auto src = cloud(gen, s0, k.half, 12);
        const auto tgt = cloud(gen, t0, k.half, 9);
        const double want = direct(src, tgt);
        // Takes its argument by value, so the signed charges in src and tgt stay as they are.
        auto magnitudes = [](std::vector<std::array<double, 4>> c) {
            for (auto& x : c) x[3] = std::fabs(x[3]);
            return c;
        };
        // Signed charges can cancel and leave an energy near zero, which would make a relative
        // bound meaningless. The energy of the magnitudes cannot cancel, so it sets the scale.
        const double scale = direct(magnitudes(src), magnitudes(tgt));
        const auto q0 = point_moments(src, s0, k.p);
        // Moments moved to the parent must equal the moments taken there directly.
        const auto q = m2m(q0, s0, k.source.data(), k.p);
        const auto qref = point_moments(src, k.source.data(), k.p);
        for (size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], qref[i], 10 * k.tol * (1 + std::fabs(qref[i]))) << k.what;
        for (bool opposite : {false, true}) {
            const auto loc = m2l(q, k.source.data(), k.target.data(), k.p, opposite);
            const auto loc0 = l2l(loc, k.target.data(), t0, k.p);
            // The local expansion and the target moments must refer to the same centre, here the
            // target child t0.
            const double e = contract(loc0, point_moments(tgt, t0, k.p), k.p);
            EXPECT_NEAR(e, want, k.tol * scale) << k.what << (opposite ? " (opposite table)" : "");
        }
    }
}

TEST(Translations, PointChargeAndZeroShift) {
    const int p = 6;
    // Q at the source centre, unit charge at the target: E = Q / R at order 0 already.
    const double s[3] = {0, 0, 0}, t[3] = {3, 4, 0};
    const auto q = point_moments({{0, 0, 0, 2.0}}, s, 0);
    const auto loc = m2l(q, s, t, 0, false);
    EXPECT_NEAR(reinterpret_cast<const cplx*>(loc.data())[0].real(), 2.0 / 5.0, 1e-15);
    // A zero translation leaves an expansion as it is.
    std::mt19937 gen(9);
    const auto c = cloud(gen, s, 0.7, 5);
    const auto q6 = point_moments(c, s, p);
    const auto same = m2m(q6, s, s, p);
    for (size_t i = 0; i < q6.size(); ++i) EXPECT_NEAR(same[i], q6[i], 1e-15);
    // L_00 and L_10 of a unit charge at distance R on the -z side.
    const double below[3] = {0, 0, -2};
    // The potential near the origin is 1 / (z + 2) = 1/2 - z/4 + ..., and the (1, 0) moment is z
    // itself, so L_00 = 0.5 and L_10 = -0.25.
    const auto l1 = m2l(point_moments({{0, 0, -2, 1.0}}, below, 1), below, s, 1, false);
    const auto* L = reinterpret_cast<const cplx*>(l1.data());
    EXPECT_NEAR(L[0].real(), 0.5, 1e-15);
    EXPECT_NEAR(L[1].real(), -0.25, 1e-15);
}

TEST(Translations, OctantSetsServeTheChildren) {
    const int p = 10;
    const auto sq = sqrt_table(2 * p + 2);
    const auto f = factorial_root_table(2 * p + 1);
    std::vector<double> re(size_t(8 * rotation_set_size(p))), im(re.size());
    // Eight rotation sets in a row, one for each octant a child can lie in as seen from its
    // parent.
    getd(p, sq.data(), re.data(), im.data());
    const double side = 8.0;
    // Parent (2, 1, 2) at level 1 (2 boxes per axis); its children at level 2.
    double parent[4];
    getctr(side, 2, 2, 1, 2, parent);
    std::mt19937 gen(13);
    // Box numbers start at 1, so parent b has children 2b - 1 and 2b on each axis: 2 gives 3 and
    // 4, 1 gives 1 and 2.
    for (int cx = 3; cx <= 4; ++cx)
        for (int cy = 1; cy <= 2; ++cy)
            for (int cz = 3; cz <= 4; ++cz) {
                double child[4];
                getctr(side, 4, cx, cy, cz, child);
                const int w = whchbox(cx, cy, cz);
                const double dir[3] = {child[0] - parent[0], child[1] - parent[1], child[2] - parent[2]};
                // The octant number puts x in the fours, y in the twos and z in the ones, plus 1.
                // An offset with signs +, -, + gives 1 + 4 + 0 + 1 = 6.
                EXPECT_EQ(w, 1 + 4 * (dir[0] > 0) + 2 * (dir[1] > 0) + (dir[2] > 0));
                // Boxes at this level have side 8 / 4 = 2, so a half side of 0.9 keeps the charges
                // inside the child.
                const auto c = cloud(gen, child, 0.9, 4);
                const auto q0 = point_moments(c, child, p);
                const double a = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                std::vector<double> z(size_t(p + 1)), t(size_t(m2m_table_size(p))), out(q0.size());
                getzll(z.data(), a, p);
                getcof2(p, f.data(), z.data(), t.data());
                // w counts from 1, so octant 6 starts after five whole sets.
                const int64_t off = (w - 1) * rotation_set_size(p);
                ry2yir(q0.data(), out.data(), re.data() + off, im.data() + off, p, t.data());
                const auto want = point_moments(c, parent, p);
                for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], want[i], 1e-10 * (1 + std::fabs(want[i])));
            }
}

TEST(AngularTable, PublishedEntries) {
    // Fills the tables read below, so it has to run before the first angular_entry or FGLM access.
    gxyzlm();
    EXPECT_NEAR(angular_entry(0, 0, 0, 0, 0).real(), 12.566370614359172, 1e-13);
    // The arguments are the powers of x, y and z, then l and m. The mean of x^2 over the sphere is
    // 1/3 and conj(R_11) = -(x - i y) / sqrt(2), so x gives -(4 pi / 3) / sqrt(2) = -2.96 and y
    // gives the same size, positive and imaginary.
    EXPECT_NEAR(angular_entry(1, 0, 0, 1, 1).real(), -2.9619219587722436, 1e-13);
    EXPECT_NEAR(angular_entry(0, 1, 0, 1, 1).imag(), 2.9619219587722436, 1e-13);
    EXPECT_NEAR(angular_entry(0, 1, 0, 1, 1).real(), 0.0, 1e-15);
    EXPECT_NEAR(angular_entry(0, 0, 1, 1, 0).real(), 4.1887902047863905, 1e-13);
    EXPECT_NEAR(FGLM.g[0], 0.44311346272637897, 1e-16);
    // x^2 + y^2 + z^2 = 1 on the sphere: its l = 2 parts cancel and its l = 0 parts sum to 4 pi.
    for (int m = 0; m <= 2; ++m) {
        const cplx s = angular_entry(2, 0, 0, 2, m) + angular_entry(0, 2, 0, 2, m) + angular_entry(0, 0, 2, 2, m);
        EXPECT_LT(std::abs(s), 1e-13);
    }
    const cplx s0 = angular_entry(2, 0, 0, 0, 0) + angular_entry(0, 2, 0, 0, 0) + angular_entry(0, 0, 2, 0, 0);
    EXPECT_NEAR(s0.real(), 4 * M_PI, 1e-13);
}

// Gauss-Hermite nodes and weights for the weight exp(-x^2).
void gauss_hermite(int n, std::vector<double>& x, std::vector<double>& w) {
    x.assign(size_t(n), 0), w.assign(size_t(n), 0);
    // This is pi^(-1/4), the normalised Hermite function of degree 0 without its exponential. The
    // recurrence starts from it, and the weights depend on this normalisation.
    const double pim4 = 0.7511255444649425;
    double z = 0;
    // Nodes are symmetric about 0, so only the upper half is solved, largest first. Each starting
    // guess extrapolates from earlier roots, through z or x, so the order of i cannot change.
    for (int i = 0; i < (n + 1) / 2; ++i) {
        if (i == 0) z = std::sqrt(2.0 * n + 1) - 1.85575 * std::pow(2.0 * n + 1, -0.16667);
        else if (i == 1) z -= 1.14 * std::pow(double(n), 0.426) / z;
        else if (i == 2) z = 1.86 * z - 0.86 * x[0];
        else if (i == 3) z = 1.91 * z - 0.91 * x[1];
        else z = 2 * z - x[size_t(i - 2)];
        double pp = 0;
        for (int it = 0; it < 100; ++it) {
            double p1 = pim4, p2 = 0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = z * std::sqrt(2.0 / j) * p2 - std::sqrt((j - 1.0) / j) * p3;
            }
            // After the recurrence p1 is the polynomial of degree n and p2 that of degree n - 1,
            // from which the derivative follows. The same pp gives the weight below: for n = 1 it
            // is 2 / pp^2 = 1 / pim4^2 = sqrt(pi).
            pp = std::sqrt(2.0 * n) * p2;
            const double dz = p1 / pp;
            z -= dz;
            if (std::fabs(dz) < 1e-15) break;
        }
        x[size_t(i)] = z, x[size_t(n - 1 - i)] = -z;
        w[size_t(i)] = w[size_t(n - 1 - i)] = 2 / (pp * pp);
    }
}

TEST(GaussianMoments, AgainstQuadrature) {
    gxyzlm();
    const int np = 6;
    std::vector<double> gx, gw;
    // Twelve nodes integrate polynomials up to degree 23 exactly. Here the degree per axis is at
    // most 6 + 2 + 2 = 10, so the reference is exact apart from rounding; a larger np or higher
    // shells must stay within 23.
    gauss_hermite(12, gx, gw);
    // Powers of x, y and z by component number, counted from 1: s, then the three p, then xx, yy,
    // zz, xy, xz, yz. Row 0 is only padding.
    const int pow_of[11][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0},
                               {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    struct Pair {
        int ti, tj, ci, cj;
    };
    const std::vector<Pair> pairs = {{1, 1, 1, 1}, {2, 1, 3, 1}, {2, 2, 2, 4}, {3, 2, 8, 3}, {3, 3, 5, 10}, {3, 3, 7, 7}};
    const double A[3] = {0.3, -0.2, 0.5}, B[3] = {-0.4, 0.6, 0.1};
    const double a = 1.3, b = 0.7, p = a + b, c = 0.8;
    double P[3], pa[3], pb[3];
    // P is the centre of the product Gaussian; the comma operator sets P[k] before pa and pb read
    // it. Along x, P = (1.3 * 0.3 - 0.7 * 0.4) / 2 = 0.055, so pa = -0.245 and pb = 0.455.
    for (int k = 0; k < 3; ++k) P[k] = (a * A[k] + b * B[k]) / p, pa[k] = P[k] - A[k], pb[k] = P[k] - B[k];
    for (const auto& pr : pairs) {
        std::vector<double> got(size_t(expansion_doubles(np)));
        momspc(pr.ti, pr.tj, pr.ci, pr.cj, got.data(), np, pa, pb, p, c);
        std::vector<cplx> want(size_t((np + 1) * (np + 2) / 2), 0.0);
        for (size_t i = 0; i < gx.size(); ++i)
            for (size_t j = 0; j < gx.size(); ++j)
                for (size_t k = 0; k < gx.size(); ++k) {
                    const double u[3] = {gx[i] / std::sqrt(p), gx[j] / std::sqrt(p), gx[k] / std::sqrt(p)};
                    // Substituting u = x / sqrt(p) turns exp(-p u^2) into the quadrature weight
                    // and brings a factor p^(-1/2) per axis, p^(-3/2) in all. The minus sign
                    // matches the sign convention of momspc.
                    double f = -c * gw[i] * gw[j] * gw[k] / std::pow(p, 1.5);
                    for (int d = 0; d < 3; ++d)
                        f *= std::pow(P[d] + u[d] - A[d], pow_of[pr.ci][d]) * std::pow(P[d] + u[d] - B[d], pow_of[pr.cj][d]);
                    for (int l = 0; l <= np; ++l)
                        for (int m = 0; m <= l; ++m) want[size_t(l * (l + 1) / 2 + m)] += f * std::conj(solid(l, m, u));
                }
        const auto* g = reinterpret_cast<const cplx*>(got.data());
        for (int l = 0; l <= np; ++l)
            for (int m = 0; m <= l; ++m) {
                const cplx w = want[size_t(l * (l + 1) / 2 + m)];
                EXPECT_LT(std::abs(g[l * (l + 1) / 2 + m] - w), 1e-12 * (1 + std::abs(w)))
                    << pr.ci << "," << pr.cj << " l=" << l << " m=" << m;
            }
        if (pr.ci == 1 && pr.cj == 1) {
            // For two s functions the zeroth moment is the plain Gaussian integral: with p = 2 and
            // c = 0.8 it is -0.8 * (pi / 2)^1.5, about -1.575.
            EXPECT_NEAR(g[0].real(), -c * std::pow(M_PI / p, 1.5), 1e-14);
        }
    }
}

}  // namespace
}  // namespace korvid
