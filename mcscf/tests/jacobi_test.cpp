// The JACOBI converger's pieces: the angle list under the orbital spaces, symmetry and the $MCSCF
// exclusions; the energy weights of the CI densities; the pair rotation of the integral lists
// against a fresh four-index transformation; the exact energy along a pair's angle; the grid
// bracket and the regula falsi; one sweep.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "mcscf/mcscf_internal.h"

using namespace korvid;

namespace {

int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }
int64_t at2(int p, int q, int r, int s) { return tri(tri(p, q), tri(r, s)) - 1; }

std::vector<double> random_vec(int64_t n, unsigned seed, double scale = 1.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v) x = u(gen);
    return v;
}

// The lists of n orbitals transformed with U (n x n, column-major: new orbital b = sum_a U(a,b) a).
void transform(const std::vector<double>& h1, const std::vector<double>& h2, const std::vector<double>& u, int n,
               std::vector<double>& g1, std::vector<double>& g2) {
    auto U = [&](int a, int b) { return u[size_t(a - 1) + size_t(n) * (b - 1)]; };
    g1.assign(h1.size(), 0.0);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) {
            double v = 0;
            for (int a = 1; a <= n; ++a)
                for (int b = 1; b <= n; ++b) v += U(a, p) * U(b, q) * h1[size_t(tri(a, b) - 1)];
            g1[size_t(tri(p, q) - 1)] = v;
        }
    // Quarter by quarter over a full four-index array.
    const size_t n4 = size_t(n) * n * n * n;
    std::vector<double> x(n4), y(n4);
    auto I = [&](int a, int b, int c, int d) {
        return size_t(a - 1) + n * (size_t(b - 1) + n * (size_t(c - 1) + n * size_t(d - 1)));
    };
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b)
            for (int c = 1; c <= n; ++c)
                for (int d = 1; d <= n; ++d) x[I(a, b, c, d)] = h2[size_t(at2(a, b, c, d))];
    for (int pass = 0; pass < 4; ++pass) {
        std::fill(y.begin(), y.end(), 0.0);
        // Transform the first index and rotate the index order (a b c d) -> (b c d p).
        for (int a = 1; a <= n; ++a)
            for (int b = 1; b <= n; ++b)
                for (int c = 1; c <= n; ++c)
                    for (int d = 1; d <= n; ++d) {
                        const double v = x[I(a, b, c, d)];
                        for (int p = 1; p <= n; ++p) y[I(b, c, d, p)] += U(a, p) * v;
                    }
        std::swap(x, y);
    }
    g2.assign(h2.size(), 0.0);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q)
            for (int r = 1; r <= n; ++r)
                for (int s = 1; s <= r; ++s)
                    if (tri(r, s) <= tri(p, q)) g2[size_t(at2(p, q, r, s))] = x[I(p, q, r, s)];
}

// The two-by-two rotation of the pair (i, j) as a transformation matrix.
std::vector<double> pair_rotation(int n, int i, int j, double t) {
    std::vector<double> u(size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) u[size_t(k) * (n + 1)] = 1;
    const double c = std::cos(t), s = std::sin(t);
    auto U = [&](int a, int b) -> double& { return u[size_t(a - 1) + size_t(n) * (b - 1)]; };
    U(i, i) = c, U(j, i) = -s, U(i, j) = s, U(j, j) = c;
    return u;
}

double maxdiff(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (size_t k = 0; k < a.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

double energy(const std::vector<double>& h1, const std::vector<double>& h2, const std::vector<double>& d1,
              const std::vector<double>& d2) {
    double e1 = 0, e2 = 0;
    geteny(h1.data(), h2.data(), d1.data(), d2.data(), int64_t(d1.size()), int64_t(d2.size()), e1, e2);
    return e1 + e2;
}

RotSpace space(int norb, int nocc, int ncore) {
    RotSpace s;
    s.norb = norb, s.nocc = nocc, s.ncore = ncore;
    return s;
}

}  // namespace

TEST(JacobiAngles, SpacesSymmetryAndExclusions) {
    using Pairs = std::vector<int32_t>;
    const std::vector<int32_t> c1(5, 1), split{1, 2, 1, 2, 1}, distinct{1, 2, 3, 4, 5};
    std::array<std::array<int32_t, 2>, 3> norot_hi{{{4, 2}, {0, 0}, {0, 0}}};
    std::array<std::array<int32_t, 2>, 3> norot_lo{{{2, 4}, {0, 0}, {0, 0}}};
    const std::array<int32_t, 2> frz5{5, 0}, frz1{1, 0};
    struct Case {
        const char* what;
        RotSpace s;
        const std::vector<int32_t>* labels;
        Pairs want;
    };
    // One core (1), two active (2, 3), two virtual (4, 5); partners from the top down.
    std::vector<Case> cases;
    cases.push_back(
        {"all of one symmetry", space(5, 3, 1), &c1, {1, 5, 1, 4, 1, 3, 1, 2, 2, 5, 2, 4, 2, 3, 3, 5, 3, 4}});
    {
        RotSpace s = space(5, 3, 1);
        s.fcore = true;
        cases.push_back({"FCORE: no core pair", s, &c1, {2, 5, 2, 4, 2, 3, 3, 5, 3, 4}});
    }
    cases.push_back({"two symmetries never mix", space(5, 3, 1), &split, {1, 5, 1, 3, 2, 4, 3, 5}});
    cases.push_back({"all labels different", space(5, 3, 1), &distinct, {}});
    {
        RotSpace s = space(5, 3, 1);
        s.norot = norot_hi;
        cases.push_back({"NOROT (4,2) removes that pair", s, &c1, {1, 5, 1, 4, 1, 3, 1, 2, 2, 5, 2, 3, 3, 5, 3, 4}});
    }
    {
        RotSpace s = space(5, 3, 1);
        s.norot = norot_lo;
        cases.push_back(
            {"NOROT (2,4) removes nothing", s, &c1, {1, 5, 1, 4, 1, 3, 1, 2, 2, 5, 2, 4, 2, 3, 3, 5, 3, 4}});
    }
    {
        RotSpace s = space(5, 3, 1);
        s.mofrz = frz5;
        cases.push_back({"MOFRZ 5: no pair with it", s, &c1, {1, 4, 1, 3, 1, 2, 2, 4, 2, 3, 3, 4}});
        RotSpace t = space(5, 3, 1);
        t.mofrz = frz1;
        cases.push_back({"MOFRZ 1: the core orbital stays", t, &c1, {2, 5, 2, 4, 2, 3, 3, 5, 3, 4}});
    }
    cases.push_back({"no virtual orbitals", space(3, 3, 1), &c1, {1, 3, 1, 2, 2, 3}});
    for (const Case& c : cases) EXPECT_EQ(jacobi_angles(c.s, c.labels->data()), c.want) << c.what;
}

// The energy weights: with the core and one active orbital doubly occupied and the other active
// orbital empty, the energy sum is that of the closed-shell determinant.
TEST(JacobiDensities, ClosedShellDeterminant) {
    const int ncore = 2, nact = 2, nocc = 4;
    const std::vector<double> h1 = random_vec(tri(nocc, nocc), 3),
                              h2 = random_vec(tri(tri(nocc, nocc), tri(nocc, nocc)), 4);
    std::vector<double> a1(size_t(tri(nact, nact)), 0.0), a2(size_t(tri(tri(nact, nact), tri(nact, nact))), 0.0);
    a1[size_t(tri(1, 1) - 1)] = 2.0;
    a2[size_t(at2(1, 1, 1, 1))] = 2.0;  // (1/2) G (11|11) = (11|11)
    modden(a1.data(), a2.data(), nact);
    std::vector<double> d1(size_t(tri(nocc, nocc))), d2(size_t(tri(tri(nocc, nocc), tri(nocc, nocc))));
    denpad(a1.data(), a2.data(), d1.data(), d2.data(), nact, ncore);
    const int occ[3] = {1, 2, 3};
    double want = 0;
    for (int i : occ) {
        want += 2 * h1[size_t(tri(i, i) - 1)];
        for (int j : occ) want += 2 * h2[size_t(at2(i, i, j, j))] - h2[size_t(at2(i, j, i, j))];
    }
    EXPECT_NEAR(energy(h1, h2, d1, d2), want, 1e-12);
}

// modden against the plain sums over every index ordering of a random active density.
TEST(JacobiDensities, EnergyWeights) {
    const int n = 3;
    const int64_t p = tri(n, n), p2 = tri(p, p);
    std::vector<double> d1 = random_vec(p, 5), d2 = random_vec(p2, 6);
    const std::vector<double> h1 = random_vec(p, 7), h2 = random_vec(p2, 8);
    double want = 0;
    for (int t = 1; t <= n; ++t)
        for (int u = 1; u <= n; ++u) {
            want += d1[size_t(tri(t, u) - 1)] * h1[size_t(tri(t, u) - 1)];
            for (int v = 1; v <= n; ++v)
                for (int w = 1; w <= n; ++w) want += 0.5 * d2[size_t(at2(t, u, v, w))] * h2[size_t(at2(t, u, v, w))];
        }
    modden(d1.data(), d2.data(), n);
    EXPECT_NEAR(energy(h1, h2, d1, d2), want, 1e-12);
}

// Every integral with i or j among its indices is listed once; a rotation of the lists equals the
// fresh transformation with the rotated orbitals, and t then -t restores them.
TEST(JacobiRotation, MatchesFreshTransformation) {
    struct Case {
        int norb, nocc, i, j;
        double t;
    };
    const Case cases[] = {
        {6, 4, 2, 3, 0.37},  // both occupied
        {6, 4, 1, 6, -1.1},  // j virtual
        {6, 6, 2, 5, 2.5},   // no virtual orbitals
        {2, 1, 1, 2, 0.8},   // two orbitals: the one-electron triple and the final six only
        {5, 2, 4, 5, 0.6},   // both virtual
    };
    for (const Case& c : cases) {
        const int64_t n1 = tri(c.norb, c.norb), n2 = tri(n1, n1);
        const std::vector<double> h1 = random_vec(n1, 11), h2 = random_vec(n2, 12);
        JacPair p;
        jacobi_pair_list(p, c.i, c.j, c.nocc, c.norb);
        EXPECT_EQ(int64_t(p.one.size() + p.two.size()), jacobi_pair_length(c.norb)) << c.norb;
        if (c.norb == 2) {
            EXPECT_EQ(jacobi_pair_length(2), 9);
        }
        if (c.nocc == c.norb) {
            EXPECT_EQ(p.nocc1, int64_t(p.one.size()));
            EXPECT_EQ(p.nocc2, int64_t(p.two.size()));
        }
        // Listed once each, and exactly those that carry i or j.
        std::vector<int> seen(size_t(n2), 0);
        for (const auto& m : p.two) ++seen[size_t(at2(m[0], m[1], m[2], m[3]))];
        for (int a = 1; a <= c.norb; ++a)
            for (int b = 1; b <= a; ++b)
                for (int d = 1; d <= c.norb; ++d)
                    for (int e = 1; e <= d; ++e) {
                        if (tri(d, e) > tri(a, b)) continue;
                        const bool carries = a == c.i || a == c.j || b == c.i || b == c.j || d == c.i || d == c.j ||
                                             e == c.i || e == c.j;
                        EXPECT_EQ(seen[size_t(at2(a, b, d, e))], carries ? 1 : 0);
                    }
        std::vector<double> r1 = h1, r2 = h2, scratch, g1, g2;
        jacobi_rotate(r1.data(), r2.data(), p, std::sin(c.t), std::cos(c.t), scratch);
        transform(h1, h2, pair_rotation(c.norb, c.i, c.j, c.t), c.norb, g1, g2);
        EXPECT_LT(maxdiff(r1, g1), 1e-11) << c.norb << " " << c.i << " " << c.j;
        EXPECT_LT(maxdiff(r2, g2), 1e-11) << c.norb << " " << c.i << " " << c.j;
        jacobi_rotate(r1.data(), r2.data(), p, std::sin(-c.t), std::cos(-c.t), scratch);
        EXPECT_LT(maxdiff(r1, h1), 1e-12);
        EXPECT_LT(maxdiff(r2, h2), 1e-12);
    }
}

TEST(JacobiRotation, OrbitalColumns) {
    const int n = 3;
    const std::vector<double> v0 = random_vec(n * 4, 13);
    std::vector<double> v = v0;
    adjtr(2, 4, n, 1.0, 0.0, v.data());
    EXPECT_EQ(v, v0);
    adjtr(2, 4, n, 0.0, 1.0, v.data());
    for (int r = 0; r < n; ++r) {
        EXPECT_EQ(v[size_t(n + r)], -v0[size_t(3 * n + r)]);
        EXPECT_EQ(v[size_t(3 * n + r)], v0[size_t(n + r)]);
        EXPECT_EQ(v[size_t(r)], v0[size_t(r)]);
    }
    adjtr(2, 4, 0, 0.5, 0.5, nullptr);  // no rows: nothing happens
}

// The polynomial of a pair gives the energy of the rotated lists with the densities fixed, for
// pairs with j occupied and j virtual, at angles over the whole circle; its derivative form is
// dE/dt.
TEST(JacobiEnergy, PolynomialIsTheRotatedEnergy) {
    const int norb = 6, nocc = 4;
    const int64_t n1 = tri(norb, norb), n2 = tri(n1, n1), o1 = tri(nocc, nocc), o2 = tri(o1, o1);
    const std::vector<double> h1 = random_vec(n1, 21), h2 = random_vec(n2, 22), d1 = random_vec(o1, 23),
                              d2 = random_vec(o2, 24);
    const double e0 = energy(h1, h2, d1, d2);
    const int pairs[][2] = {{1, 3}, {2, 4}, {3, 6}, {1, 5}};
    for (const auto& ij : pairs) {
        JacPair p;
        jacobi_pair_list(p, ij[0], ij[1], nocc, norb);
        double sums[14], e[9], de[9];
        jacobi_energy_poly(h1.data(), h2.data(), d1.data(), d2.data(), p, sums, e, de);
        for (double t : {-2.9, -1.0, 0.2, 1.5707963267948966, 2.4}) {
            std::vector<double> r1 = h1, r2 = h2, scratch;
            jacobi_rotate(r1.data(), r2.data(), p, std::sin(t), std::cos(t), scratch);
            const double want = energy(r1, r2, d1, d2) - e0;
            const double got = jacobi_func1(std::sin(t), std::cos(t), e) - jacobi_func1(0, 1, e);
            EXPECT_NEAR(got, want, 1e-11) << ij[0] << " " << ij[1] << " t=" << t;
            const double h = 1e-5;
            const double fd = (jacobi_func1(std::sin(t + h), std::cos(t + h), e) -
                               jacobi_func1(std::sin(t - h), std::cos(t - h), e)) /
                              (2 * h);
            EXPECT_NEAR(jacobi_func1(std::sin(t), std::cos(t), de), fd, 1e-7);
        }
    }
}

namespace {

// E(t) = -cos(2 (t - t0)) = -cos 2t0 (1 - 2 s^2) - sin 2t0 (2 s c): minima at t0 and t0 - pi.
void shifted_cos2(double t0, double* e, double* de) {
    std::fill(e, e + 9, 0.0);
    e[0] = -std::cos(2 * t0);
    e[2] = 2 * std::cos(2 * t0);
    e[6] = -2 * std::sin(2 * t0);
    jacobi_derivative(e, de);
}

}  // namespace

TEST(JacobiSearch, GridBracketAndRegulaFalsi) {
    double sn[65], cs[65];
    jacobi_grid(sn, cs);
    EXPECT_EQ(sn[32], 0.0);
    EXPECT_EQ(cs[32], 1.0);
    EXPECT_EQ(cs[0], -1.0);
    EXPECT_EQ(cs[64], -1.0);
    EXPECT_NEAR(sn[48], 1.0, 1e-15);  // t = pi/2
    struct Case {
        const char* what;
        double t0;
        int ncore, i;  // first orbital core when i <= ncore
        bool found;
        double tmin;  // the angle taken (0: no rotation)
    };
    const Case cases[] = {
        {"active, minimum near zero", 0.3, 0, 1, true, 0.3},
        {"active, the minimum nearer zero of two", 0.9, 0, 1, true, 0.9},
        // The sine flattens near pi/2: plain regula falsi needs more than 15 steps there.
        {"a search that does not converge: no rotation", 1.3, 0, 1, true, 0},
        {"active, the other one when nearer", 2.0, 0, 1, true, 2.0 - std::acos(-1.0)},
        {"core, minima beyond 3pi/8 not sought", 1.3, 1, 1, false, 0},
        {"core, within 3pi/8", -0.9, 1, 1, true, -0.9},
        {"minimum at zero: no rotation", 0.0, 0, 1, true, 0},
    };
    for (const Case& c : cases) {
        double e[9], de[9];
        shifted_cos2(c.t0, e, de);
        int ilo = 0, ihi = 0;
        const bool found = jacobi_bracket(c.ncore, c.i, de, sn, cs, ilo, ihi);
        ASSERT_EQ(found, c.found) << c.what;
        if (!found) continue;
        EXPECT_EQ(ihi, ilo + 1) << c.what;
        double s = 0, co = 1, dE = 0;
        jacobi_refine(e, de, sn[ilo - 1], sn[ihi - 1], s, co, dE);
        if (c.tmin == 0) {
            EXPECT_EQ(s, 0.0) << c.what;
            EXPECT_EQ(co, 1.0) << c.what;
            EXPECT_EQ(dE, 0.0) << c.what;
            continue;
        }
        EXPECT_NEAR(std::atan2(s, co), c.tmin, 1e-6) << c.what;
        EXPECT_NEAR(dE, -1.0 + std::cos(2 * c.t0), 1e-10) << c.what;
    }
    // A derivative that never changes sign from - to + on the grid: dE/dt = 0.
    double flat[9] = {}, dflat[9];
    jacobi_derivative(flat, dflat);
    int ilo = 0, ihi = 0;
    EXPECT_FALSE(jacobi_bracket(0, 1, dflat, sn, cs, ilo, ihi));
}

// One sweep: rotations below the threshold change nothing; applied ones lower the energy by what
// the sweep reports, and the orbitals follow the integrals.
TEST(JacobiSweep, ThresholdAndReportedChange) {
    const int norb = 5, nocc = 3, nact = 2, num = 5;
    const int64_t n1 = tri(norb, norb), n2 = tri(n1, n1), o1 = tri(nocc, nocc), o2 = tri(o1, o1);
    const std::vector<double> h1 = random_vec(n1, 31), h2 = random_vec(n2, 32), d1 = random_vec(o1, 33),
                              d2 = random_vec(o2, 34);
    const std::vector<int32_t> c1(norb, 1);
    const std::vector<int32_t> angles = jacobi_angles(space(norb, nocc, nocc - nact), c1.data());
    std::vector<double> eye(size_t(num) * num, 0.0);
    for (int k = 0; k < num; ++k) eye[size_t(k) * (num + 1)] = 1;
    {
        std::vector<double> r1 = h1, r2 = h2, c = eye;
        const JacSweep s =
            jacobi_sweep(r1.data(), r2.data(), d1.data(), d2.data(), nact, nocc, norb, -1e10, angles, c.data(), num);
        EXPECT_EQ(s.nrot, 0);
        EXPECT_EQ(s.de, 0.0);
        EXPECT_EQ(r1, h1);
        EXPECT_EQ(r2, h2);
        EXPECT_EQ(c, eye);
    }
    {
        std::vector<double> r1 = h1, r2 = h2, c = eye, g1, g2;
        const JacSweep s =
            jacobi_sweep(r1.data(), r2.data(), d1.data(), d2.data(), nact, nocc, norb, -1e-12, angles, c.data(), num);
        EXPECT_GT(s.nrot, 0);
        EXPECT_LT(s.de, 0.0);
        EXPECT_NEAR(energy(r1, r2, d1, d2) - energy(h1, h2, d1, d2), s.de, 1e-10);
        // The rotated orbitals (columns of c) transform the original lists into the swept ones.
        transform(h1, h2, c, norb, g1, g2);
        EXPECT_LT(maxdiff(r1, g1), 1e-10);
        EXPECT_LT(maxdiff(r2, g2), 1e-10);
    }
    {
        std::vector<double> r1 = h1, r2 = h2;
        const JacSweep s =
            jacobi_sweep(r1.data(), r2.data(), d1.data(), d2.data(), nact, nocc, norb, -1e-12, {}, nullptr, num);
        EXPECT_EQ(s.nrot, 0);
        EXPECT_EQ(s.de, 0.0);
    }
}
