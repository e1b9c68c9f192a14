// The QM-fragment multipole integrals: against a direct quadrature of the operator written as
// an integral over t of Gaussians (no Rys roots, moments in closed form), as differences of charge
// matrices at displaced points, the screening thresholds and the fragment-MO centre path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/tables.h"
#include "efp/efp.h"
#include "efp/tests/efp_fixture.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using efp_test::MultPoint;
using efp_test::place_points;

// s, L, d, f on the first atom, p, d on the second, s on the third; with g: a g shell as well.
int basis(bool with_g) {
    using testing_shells::build;
    std::vector<testing_shells::ShellSpec> shells = {
        {1, 1, {4.0, 0.5}, {0.4, 0.7}, {}},
        {1, 0, {2.1, 0.33}, {-0.2, 1.0}, {0.4, 0.8}},
        {1, 3, {1.1, 0.32}, {0.6, 0.5}, {}},
        {1, 4, {0.76}, {1.0}, {}},
        {2, 2, {5.9, 0.53}, {0.3, 0.8}, {}},
        {2, 3, {0.9}, {1.0}, {}},
        {3, 1, {0.5, 0.12}, {0.6, 0.5}, {}},
    };
    if (with_g) shells.push_back({2, 5, {1.8}, {1.0}, {}});
    return build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}}, shells);
}

// The integral of (x-A)^a (x-B)^b (x-C)^m exp(-g (x-x0)^2) over x, by the binomial expansion
// about x0 and the even Gaussian moments Gamma((k+1)/2) / g^((k+1)/2).
double moment1d(int a, int b, int m, double A, double B, double C, double x0, double g) {
    double poly[12] = {1.0};
    int deg = 0;
    auto times = [&](double shift, int power) {
        for (int k = 0; k < power; ++k) {
            poly[deg + 1] = 0.0;
            for (int i = deg + 1; i >= 1; --i) poly[i] = poly[i - 1] + poly[i] * shift;
            poly[0] *= shift;
            ++deg;
        }
    };
    times(x0 - A, a);
    times(x0 - B, b);
    times(x0 - C, m);
    // Gamma((k+1)/2) for k = 0, 2, 4 ...: sqrt(pi) (k-1)!! / 2^(k/2).
    double sum = 0, gk = std::sqrt(M_PI / g), step = 0.5 / g;
    for (int k = 0; k <= deg; k += 2) {
        sum += poly[k] * gk;
        gk *= (k + 1) * step;
    }
    return sum;
}

struct Prim {
    double e;
    const double* a;
    int l[3];
};

// The integrals of two primitives times (r-C)^(m) exp(-s |r-C|^2) for every m of up to mmax in
// each direction: the exponential and the one-dimensional moments are made once for all the m of
// a multipole's components, which share them.
struct Gauss3 {
    double e;
    double mom[3][4];
    Gauss3(const Prim& p, const Prim& q, const double* c, double s, int mmax) {
        const double g = p.e + q.e + s;
        double k = 0;
        for (int d = 0; d < 3; ++d) {
            const double x0 = (p.e * p.a[d] + q.e * q.a[d] + s * c[d]) / g;
            k += p.e * q.e * (p.a[d] - q.a[d]) * (p.a[d] - q.a[d]) + p.e * s * (p.a[d] - c[d]) * (p.a[d] - c[d]) +
                 q.e * s * (q.a[d] - c[d]) * (q.a[d] - c[d]);
            for (int m = 0; m <= mmax; ++m) mom[d][m] = moment1d(p.l[d], q.l[d], m, p.a[d], q.a[d], c[d], x0, g);
        }
        e = std::exp(-k / g);
    }
    double operator()(const int* m) const { return e * (mom[0][m[0]] * mom[1][m[1]] * mom[2][m[2]]); }
};

double gauss3(const Prim& p, const Prim& q, const int* m, const double* c, double s) {
    return Gauss3(p, q, c, s, std::max(m[0], std::max(m[1], m[2])))(m);
}

// The operator of one point and order, with R = r - C: -(1 - B exp(-alpha R^2)) times
// q/R, mu.R/R^3, Theta:RR/R^5 or Omega:RRR/R^7 (traceless tensors of the raw moments), the screened
// charge term carrying the electronic charge only. Written as (2/sqrt(pi))/(2n-1)!! times the
// integral over t of (2t^2)^n exp(-t^2 R^2), the t integral on 40 Gauss-Legendre panels of u,
// t = u/(1-u).
double reference_element(int n, const MultPoint& pt, const Prim& p, const Prim& q) {
    double th[3][3] = {}, om[3][3][3] = {};
    if (n == 2) {
        const double* Q = pt.quad;
        const double tr = Q[0] + Q[1] + Q[2];
        const double full[3][3] = {{Q[0], Q[3], Q[4]}, {Q[3], Q[1], Q[5]}, {Q[4], Q[5], Q[2]}};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) th[a][b] = 1.5 * full[a][b] - (a == b ? 0.5 * tr : 0.0);
    }
    if (n == 3) {
        const double* O = pt.oct;
        // XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ by the powers of x, y, z.
        const int pw[10][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                               {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};
        double raw[3][3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c) {
                    int cnt[3] = {0, 0, 0};
                    ++cnt[a], ++cnt[b], ++cnt[c];
                    for (int k = 0; k < 10; ++k)
                        if (pw[k][0] == cnt[0] && pw[k][1] == cnt[1] && pw[k][2] == cnt[2]) raw[a][b][c] = O[k];
                }
        double tr[3];
        for (int a = 0; a < 3; ++a) tr[a] = raw[a][0][0] + raw[a][1][1] + raw[a][2][2];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c)
                    om[a][b][c] = 2.5 * raw[a][b][c] - 0.5 * ((b == c) * tr[a] + (a == c) * tr[b] + (a == b) * tr[c]);
    }
    auto density = [&](double s, bool screened) {
        double sum = 0;
        int m[3] = {0, 0, 0};
        const Gauss3 gauss(p, q, pt.xyz, s, n);
        if (n == 0) return (screened ? pt.qe : pt.qe + pt.qn) * gauss(m);
        if (n == 1) {
            for (int a = 0; a < 3; ++a) {
                m[0] = m[1] = m[2] = 0;
                ++m[a];
                sum += pt.dip[a] * gauss(m);
            }
            return sum;
        }
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                if (n == 2) {
                    m[0] = m[1] = m[2] = 0;
                    ++m[a], ++m[b];
                    sum += th[a][b] * gauss(m);
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    m[0] = m[1] = m[2] = 0;
                    ++m[a], ++m[b], ++m[c];
                    sum += om[a][b][c] * gauss(m);
                }
            }
        return sum;
    };
    const double dfact = n == 0 ? 1.0 : n == 1 ? 1.0 : n == 2 ? 3.0 : 15.0;
    static std::vector<double> nodes, weights;
    if (nodes.empty()) {
        const int panels = 40, k = 10;
        double x[12], w[12];
        for (int i = 0; i < panels; ++i) {
            glgqud(double(i) / panels, double(i + 1) / panels, x, w, k);
            for (int j = 0; j < k; ++j) {
                nodes.push_back(x[j]);
                weights.push_back(w[j]);
            }
        }
    }
    double total = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const double u = nodes[i], t = u / (1 - u), dt = 1 / ((1 - u) * (1 - u));
        const double f = std::pow(2 * t * t, n) * dt;
        double v = -density(t * t, false);
        if (pt.alpha != 0.0) v += pt.b * density(t * t + pt.alpha, true);
        total += weights[i] * f * v;
    }
    return 1.1283791670955126 / dfact * total;
}

// The packed matrix of the reference operator over the shell table.
std::vector<double> reference_matrix(int n, const MultPoint& pt) {
    const int num = INFOA.num;
    std::vector<double> v(size_t(num) * (num + 1) / 2, 0.0);
    for (int i = 1; i <= NSHEL.nshell; ++i)
        for (int j = 1; j <= NSHEL.nshell; ++j)
            for (int ci = NSHEL.kmin[i]; ci <= NSHEL.kmax[i]; ++ci)
                for (int cj = NSHEL.kmin[j]; cj <= NSHEL.kmax[j]; ++cj) {
                    const int r = NSHEL.kloc[i] + ci - NSHEL.kmin[i], c = NSHEL.kloc[j] + cj - NSHEL.kmin[j];
                    if (c > r) continue;
                    double sum = 0;
                    for (int pa = NSHEL.kstart[i]; pa < NSHEL.kstart[i] + NSHEL.kng[i]; ++pa)
                        for (int pb = NSHEL.kstart[j]; pb < NSHEL.kstart[j] + NSHEL.kng[j]; ++pb) {
                            const CartPow& u = cart_powers(ci);
                            const CartPow& w = cart_powers(cj);
                            const Prim p{NSHEL.ex[pa], INFOA.c[NSHEL.katom[i]].data(), {u.lx, u.ly, u.lz}};
                            const Prim q{NSHEL.ex[pb], INFOA.c[NSHEL.katom[j]].data(), {w.lx, w.ly, w.lz}};
                            sum += component_coef(ci, pa) * component_norm(ci) * component_coef(cj, pb) *
                                   component_norm(cj) * reference_element(n, pt, p, q);
                        }
                    v[size_t(r) * (r - 1) / 2 + c - 1] = sum;
                }
    return v;
}

class EfpIntegrals : public efp_test::EfpFixture {
  protected:
    // The matrix of one order for these points, as record 89 receives it.
    std::vector<double> integrals(int n) {
        const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
        zero_records(l2);
        std::vector<double> v(static_cast<size_t>(l2)), w(static_cast<size_t>(l2));
        const FmoCentres none;
        if (n == 0) efcint(v.data(), w.data());
        if (n == 1) efdint(v.data(), w.data(), none);
        if (n == 2) efqint(v.data(), w.data(), none);
        if (n == 3) efoint(v.data(), w.data(), none);
        return record(89, l2);
    }
};

MultPoint test_point(const double* at, double alpha) {
    MultPoint p{{at[0], at[1], at[2]}};
    p.qe = -0.7, p.qn = 0.3;
    p.dip[0] = 0.3, p.dip[1] = -0.5, p.dip[2] = 0.2;
    const double q[6] = {0.6, -0.2, 0.3, 0.15, -0.25, 0.1};
    const double o[10] = {0.3, -0.1, 0.25, 0.12, -0.2, 0.05, 0.18, -0.07, 0.09, 0.11};
    for (int k = 0; k < 6; ++k) p.quad[k] = q[k];
    for (int k = 0; k < 10; ++k) p.oct[k] = o[k];
    p.alpha = alpha;
    p.b = alpha != 0.0 ? 0.8 : 0.0;
    return p;
}

// Every order over s to f shells (g for charges), a distant and a close point, bare and damped.
TEST_F(EfpIntegrals, MatchDirectQuadratureOfTheOperator) {
    const double far[3] = {2.1, -1.4, 2.0}, near[3] = {0.5, 0.3, 0.9};
    struct Case {
        int order;
        const double* at;
        double alpha;
    };
    const Case cases[] = {{0, far, 0.0}, {0, near, 0.6}, {1, far, 0.0}, {1, near, 0.45},
                          {2, far, 0.0}, {2, near, 0.7}, {3, far, 0.0}, {3, near, 0.35}};
    for (const Case& c : cases) {
        fresh_dictionary();
        basis(c.order == 0);
        const MultPoint pt = test_point(c.at, c.alpha);
        place_points({pt});
        const std::vector<double> got = integrals(c.order), want = reference_matrix(c.order, pt);
        double worst = 0, scale = 0;
        for (size_t k = 0; k < got.size(); ++k) {
            worst = std::max(worst, std::fabs(got[k] - want[k]));
            scale = std::max(scale, std::fabs(want[k]));
        }
        EXPECT_LT(worst, 1e-10) << "order " << c.order << " alpha " << c.alpha << " (largest element " << scale << ")";
        EXPECT_GT(scale, 1e-3) << "order " << c.order << ": the test point must be felt";
    }
}

// Points from 0.7 to 40 bohr of the first atom, every other one damped, in two groups of lanes:
// for the pairs of two shells on one atom some groups are wholly past the closed form's threshold
// (summed per atom), some partly, some not at all, and the damped points are cut per atom pair and
// shell pair before the per-primitive test. The matrix is the sum of the quadratures of the points.
TEST_F(EfpIntegrals, PointsAtGradedDistancesSumTheirQuadratures) {
    std::vector<MultPoint> pts;
    for (int k = 0; k < 10; ++k) {
        const double d = 0.7 * std::pow(1.57, k), th = 0.9 * k + 0.3, ph = 2.1 * k + 0.5;
        const double at[3] = {0.1 + d * std::sin(th) * std::cos(ph), -0.2 + d * std::sin(th) * std::sin(ph),
                              0.3 + d * std::cos(th)};
        pts.push_back(test_point(at, k % 2 == 0 ? 0.3 + 0.05 * k : 0.0));
    }
    for (int order : {0, 3}) {
        fresh_dictionary();
        basis(order == 0);
        place_points(pts);
        const std::vector<double> got = integrals(order);
        std::vector<double> want(got.size(), 0.0);
        for (const MultPoint& pt : pts) {
            const std::vector<double> one = reference_matrix(order, pt);
            for (size_t k = 0; k < want.size(); ++k) want[k] += one[k];
        }
        double worst = 0, scale = 0;
        for (size_t k = 0; k < got.size(); ++k) {
            worst = std::max(worst, std::fabs(got[k] - want[k]));
            scale = std::max(scale, std::fabs(want[k]));
        }
        EXPECT_LT(worst, 1e-10) << "order " << order << " (largest element " << scale << ")";
        EXPECT_GT(scale, 1e-3) << "order " << order;
    }
}

// A dipole, a traceless second and third moment are the first, second and third derivatives of
// the charge matrix with respect to the point's position: the operators -mu.R/R^3,
// -Theta:RR/R^5 and -Omega:RRR/R^7 are (mu.grad_C), (1/3)(Theta:grad_C grad_C) and
// (1/15)(Omega:grad_C grad_C grad_C) of -1/R. Central differences with Richardson extrapolation.
TEST_F(EfpIntegrals, MultipoleMatricesAreDerivativesOfChargeMatrices) {
    basis(false);
    const double c0[3] = {1.7, -1.1, 1.9};
    auto charge_matrix = [&](const double* c) {
        MultPoint p{{c[0], c[1], c[2]}};
        p.qe = 1.0;
        place_points({p});
        return integrals(0);
    };
    // d^k/dC_{i1}..dC_{ik} of the charge matrix at c, element by element, by nested central
    // differences.
    std::function<std::vector<double>(std::vector<int>, const double*, double)> deriv =
        [&](std::vector<int> dirs, const double* c, double h) {
            if (dirs.empty()) return charge_matrix(c);
            const int d = dirs.back();
            dirs.pop_back();
            double cp[3] = {c[0], c[1], c[2]}, cm[3] = {c[0], c[1], c[2]};
            cp[d] += h, cm[d] -= h;
            std::vector<double> a = deriv(dirs, cp, h), b = deriv(dirs, cm, h);
            for (size_t k = 0; k < a.size(); ++k) a[k] = (a[k] - b[k]) / (2 * h);
            return a;
        };
    auto richardson = [&](const std::vector<int>& dirs) {
        const double h = 2e-3;
        std::vector<double> a = deriv(dirs, c0, h), b = deriv(dirs, c0, h / 2);
        for (size_t k = 0; k < a.size(); ++k) a[k] = (4 * b[k] - a[k]) / 3;
        return a;
    };
    const double mu[3] = {0.3, -0.5, 0.2};
    // Traceless raw moments (no contact term in the differences): XX YY ZZ XY XZ YZ and
    // XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ with every trace T_a zero.
    const double q[6] = {0.5, -0.2, -0.3, 0.15, -0.1, 0.2};
    const double o[10] = {0.3, 0.25, -0.4, -0.15, 0.3, -0.1, 0.1, -0.2, -0.1, 0.12};
    std::vector<double> dip_fd, quad_fd, oct_fd;
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    dip_fd.assign(static_cast<size_t>(l2), 0.0);
    quad_fd.assign(static_cast<size_t>(l2), 0.0);
    oct_fd.assign(static_cast<size_t>(l2), 0.0);
    for (int a = 0; a < 3; ++a) {
        const std::vector<double> d1 = richardson({a});
        for (int64_t k = 0; k < l2; ++k) dip_fd[k] += mu[a] * d1[k];
    }
    const int q2[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    for (int k2 = 0; k2 < 6; ++k2) {
        const std::vector<double> d2 = richardson({q2[k2][0], q2[k2][1]});
        // Theta = 3/2 Q for traceless Q; off-diagonal pairs count twice.
        const double w = 1.5 * q[k2] * (k2 < 3 ? 1.0 : 2.0) / 3.0;
        for (int64_t k = 0; k < l2; ++k) quad_fd[k] += w * d2[k];
    }
    const int o3[10][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 0, 2},
                           {0, 1, 1}, {1, 1, 2}, {0, 2, 2}, {1, 2, 2}, {0, 1, 2}};
    const double mult[10] = {1, 1, 1, 3, 3, 3, 3, 3, 3, 6};
    for (int k3 = 0; k3 < 10; ++k3) {
        const std::vector<double> d3 = richardson({o3[k3][0], o3[k3][1], o3[k3][2]});
        // Omega = 5/2 O for traceless O.
        const double w = 2.5 * o[k3] * mult[k3] / 15.0;
        for (int64_t k = 0; k < l2; ++k) oct_fd[k] += w * d3[k];
    }
    MultPoint p{{c0[0], c0[1], c0[2]}};
    for (int c = 0; c < 3; ++c) p.dip[c] = mu[c];
    for (int c = 0; c < 6; ++c) p.quad[c] = q[c];
    for (int c = 0; c < 10; ++c) p.oct[c] = o[c];
    place_points({p});
    struct Check {
        const char* what;
        int order;
        const std::vector<double>* fd;
        double tol;
    };
    for (const Check& ch : {Check{"dipole", 1, &dip_fd, 1e-9}, Check{"quadrupole", 2, &quad_fd, 1e-8},
                            Check{"octupole", 3, &oct_fd, 2e-7}}) {
        const std::vector<double> got = integrals(ch.order);
        double worst = 0, scale = 0;
        for (int64_t k = 0; k < l2; ++k) {
            worst = std::max(worst, std::fabs(got[k] - (*ch.fd)[k]));
            scale = std::max(scale, std::fabs(got[k]));
        }
        EXPECT_LT(worst, ch.tol) << ch.what << " (largest element " << scale << ")";
        EXPECT_GT(scale, 1e-3) << ch.what;
    }
}

// A damping exponent at or below the threshold (1e-8 for charges, 1e-7 otherwise) adds nothing;
// twice the threshold adds the damped term.
TEST_F(EfpIntegrals, DampingStartsAboveItsThreshold) {
    basis(false);
    const double at[3] = {1.2, -0.4, 1.5};
    for (int order : {0, 1, 2, 3}) {
        const double lim = order == 0 ? 1e-8 : 1e-7;
        MultPoint bare = test_point(at, 0.0);
        place_points({bare});
        const std::vector<double> v0 = integrals(order);
        MultPoint at_lim = test_point(at, lim);
        at_lim.b = 1.0;
        place_points({at_lim});
        EXPECT_EQ(integrals(order), v0) << "order " << order << " alpha at the threshold";
        MultPoint above = test_point(at, 2 * lim);
        above.b = 1.0;
        place_points({above});
        const std::vector<double> v2 = integrals(order);
        double diff = 0;
        for (size_t k = 0; k < v0.size(); ++k) diff = std::max(diff, std::fabs(v2[k] - v0[k]));
        EXPECT_GT(diff, 0.0) << "order " << order << " alpha above the threshold";
    }
}

// Points whose order flag is off add nothing, whatever values they hold; records 11 and 89 both
// receive the matrix.
TEST_F(EfpIntegrals, OnlyFlaggedPointsEnterBothRecords) {
    basis(false);
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    const double at[3] = {1.2, -0.4, 1.5}, other[3] = {-0.8, 2.0, 0.4};
    for (int order : {0, 1, 2, 3}) {
        MultPoint p = test_point(at, 0.3);
        place_points({p});
        const std::vector<double> alone = integrals(order);
        MultPoint silent = test_point(other, 0.3);
        silent.has[order] = 0;
        place_points({p, silent});
        EXPECT_EQ(integrals(order), alone) << "order " << order;
        EXPECT_EQ(record(11, l2), alone) << "order " << order << ": record 11";
    }
}

// The orders in one pass (one root set per point, the hook's path) give the sum of the four
// routines.
TEST_F(EfpIntegrals, OnePassOfAllOrdersIsTheSumOfTheFour) {
    basis(false);
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    const double a[3] = {1.2, -0.4, 1.5}, b[3] = {-0.8, 2.0, 0.4};
    MultPoint p = test_point(a, 0.3), q = test_point(b, 0.0);
    q.has[1] = 0;  // a point with charges, second and third moments only
    place_points({p, q});
    std::vector<double> sum(static_cast<size_t>(l2), 0.0);
    for (int order : {0, 1, 2, 3}) {
        const std::vector<double> v = integrals(order);
        for (int64_t k = 0; k < l2; ++k) sum[k] += v[k];
    }
    zero_records(l2);
    std::vector<double> v(static_cast<size_t>(l2)), w(static_cast<size_t>(l2));
    efp_multipoles(v.data(), w.data());
    const std::vector<double> fused = record(89, l2);
    for (int64_t k = 0; k < l2; ++k) EXPECT_NEAR(fused[k], sum[k], 1e-14) << "element " << k;
    EXPECT_EQ(record(11, l2), fused);
}

// The fragment-MO environment: dipoles and second moments of the centres in use go to the
// accumulation matrix as the same multipoles at fragment points would go to the records; a centre
// flagged 0 adds nothing and the records are untouched.
TEST_F(EfpIntegrals, FragmentMoCentresAccumulateApart) {
    basis(false);
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    const double at[3] = {1.2, -0.4, 1.5};
    MultPoint p = test_point(at, 0.0);
    const double fc[6] = {at[0], at[1], at[2], -0.8, 2.0, 0.4};
    double fm[18] = {};
    for (int c = 0; c < 3; ++c) fm[c] = p.dip[c];
    for (int c = 0; c < 6; ++c) fm[3 + c] = p.quad[c];
    for (int c = 0; c < 9; ++c) fm[9 + c] = 0.7;  // the second centre, flagged off
    const int32_t ff[2] = {1, 0};
    for (int order : {1, 2}) {
        place_points({p});
        const std::vector<double> want = integrals(order);
        FRGINF.total_mult_pts = 0;
        zero_records(l2);
        std::vector<double> acc(static_cast<size_t>(l2), 0.0), v(static_cast<size_t>(l2)), w(static_cast<size_t>(l2));
        FmoCentres env;
        env.nfrag = 3, env.nfc = 2, env.ivmul = 3, env.ld = 9;
        env.fc = fc, env.fm = fm, env.ff = ff, env.acc = acc.data();
        if (order == 1) efdint(v.data(), w.data(), env);
        if (order == 2) efqint(v.data(), w.data(), env);
        double worst = 0;
        for (int64_t k = 0; k < l2; ++k) worst = std::max(worst, std::fabs(acc[k] - want[k]));
        EXPECT_LT(worst, 1e-14) << "order " << order;
        EXPECT_EQ(record(89, l2), std::vector<double>(static_cast<size_t>(l2), 0.0)) << "order " << order;
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// The integral over t of (2/sqrt(pi)) f(t^2) from 0 to infinity, on the panels of the reference
// above (t = u/(1-u)): 1/R = (2/sqrt(pi)) int exp(-t^2 R^2) dt.
double t_integral(const std::function<double(double)>& f) {
    static std::vector<double> nodes, weights;
    if (nodes.empty()) {
        double x[12], w[12];
        for (int i = 0; i < 40; ++i) {
            glgqud(i / 40.0, (i + 1) / 40.0, x, w, 10);
            for (int j = 0; j < 10; ++j) nodes.push_back(x[j]), weights.push_back(w[j]);
        }
    }
    double s = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const double u = nodes[i], t = u / (1 - u);
        s += weights[i] / ((1 - u) * (1 - u)) * f(t * t);
    }
    return 1.1283791670955126 * s;
}

// An element of the packed matrix of a one-primitive-pair operator, summed over the contractions.
std::vector<double> contracted(const std::function<double(const Prim&, const Prim&)>& element) {
    const int num = INFOA.num;
    std::vector<double> v(size_t(num) * (num + 1) / 2, 0.0);
    for (int i = 1; i <= NSHEL.nshell; ++i)
        for (int j = 1; j <= NSHEL.nshell; ++j)
            for (int ci = NSHEL.kmin[i]; ci <= NSHEL.kmax[i]; ++ci)
                for (int cj = NSHEL.kmin[j]; cj <= NSHEL.kmax[j]; ++cj) {
                    const int r = NSHEL.kloc[i] + ci - NSHEL.kmin[i], c = NSHEL.kloc[j] + cj - NSHEL.kmin[j];
                    if (c > r) continue;
                    double sum = 0;
                    for (int pa = NSHEL.kstart[i]; pa < NSHEL.kstart[i] + NSHEL.kng[i]; ++pa)
                        for (int pb = NSHEL.kstart[j]; pb < NSHEL.kstart[j] + NSHEL.kng[j]; ++pb) {
                            const CartPow& u = cart_powers(ci);
                            const CartPow& w = cart_powers(cj);
                            const Prim p{NSHEL.ex[pa], INFOA.c[NSHEL.katom[i]].data(), {u.lx, u.ly, u.lz}};
                            const Prim q{NSHEL.ex[pb], INFOA.c[NSHEL.katom[j]].data(), {w.lx, w.ly, w.lz}};
                            sum += component_coef(ci, pa) * component_norm(ci) * component_coef(cj, pb) *
                                   component_norm(cj) * element(p, q);
                        }
                    v[size_t(r) * (r - 1) / 2 + c - 1] = sum;
                }
    return v;
}

double worst_relative(const std::vector<double>& got, const std::vector<double>& want, double& scale) {
    double worst = 0;
    scale = 0;
    for (size_t k = 0; k < got.size(); ++k) {
        worst = std::max(worst, std::fabs(got[k] - want[k]));
        scale = std::max(scale, std::fabs(want[k]));
    }
    return worst / scale;
}

// The field integrals of a polarisable point: <mu| (c - c_p)/|r - r_p|^3 |nu> is minus the
// operator of a unit dipole along c at the point (the electron's energy in its potential), here
// by the quadrature over t; s to f shells, one and two centres, a far and a near point.
TEST_F(EfpIntegrals, FieldIntegralsOfAPolarisablePointAreTheFieldOperator) {
    basis(false);
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    const double pts[2][3] = {{2.1, -1.4, 2.0}, {0.5, 0.3, 0.9}};
    FRGINF = Frginf{};
    FRGINF.total_pol_pts = 2;
    for (int i = 0; i < 2; ++i) EFPPAR.pol_xyz[i + 1] = {pts[i][0], pts[i][1], pts[i][2]};
    seqopn(25, "EFPIND", "UNKNOWN", false, "UNFORMATTED");
    std::vector<double> x(l2), y(l2), z(l2);
    polint(x.data(), y.data(), z.data(), l2);
    seqrew(25);
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c) {
            std::vector<double> got(l2);
            int64_t len = l2;
            sqread(25, got.data(), len);
            ASSERT_EQ(len, l2);
            MultPoint unit{{pts[i][0], pts[i][1], pts[i][2]}};
            unit.dip[c] = 1.0;
            std::vector<double> want = reference_matrix(1, unit);
            for (double& w : want) w = -w;
            double scale = 0;
            EXPECT_LT(worst_relative(got, want, scale), 1e-10) << "point " << i + 1 << " component " << c;
            EXPECT_GT(scale, 1e-2);
        }
}

// The fitted repulsive potential: c exp(-zeta r^2) (type code 2) as a closed-form three-centre
// overlap, c exp(-zeta r^2)/r (any other code) as the quadrature over t of exp(-(t^2 + zeta) r^2);
// points on an atom and off the atoms, s to f shells of one and two centres.
TEST_F(EfpIntegrals, RepulsivePotentialIsTheQuadratureOfItsTerms) {
    struct Term {
        double c, zeta;
        int code;
    };
    struct Case {
        double at[3];
        std::vector<Term> terms;
    };
    const Case cases[] = {
        {{0.1, -0.2, 0.3}, {{0.7, 0.9, 2}}},                       // on the first atom, Gaussian
        {{0.1, -0.2, 0.3}, {{-0.4, 1.3, 3}}},                      // on the first atom, screened Coulomb
        {{1.2, 1.6, -0.4}, {{0.55, 0.6, 2}, {1.1, 0.45, 3}, {-0.3, 2.2, 3}}},  // off the atoms, both kinds
        {{-0.8, 0.9, 1.7}, {{2.0, 0.05, 3}}},                      // a wide screened term
    };
    basis(false);
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    for (const Case& cs : cases) {
        FRGINF = Frginf{};
        FRGINF.total_rep_pts = 1;
        REPPAR.rep_xyz[1] = {cs.at[0], cs.at[1], cs.at[2]};
        REPPAR.rep_first_term[1] = 1;
        REPPAR.rep_last_term[1] = int(cs.terms.size());
        for (size_t t = 0; t < cs.terms.size(); ++t) {
            REPPAR.rep_coef[t + 1] = cs.terms[t].c;
            REPPAR.rep_zeta[t + 1] = cs.terms[t].zeta;
            REPPAR.rep_power[t + 1] = cs.terms[t].code;
        }
        zero_records(l2);
        std::vector<double> got(l2), work(l2);
        repint(got.data(), work.data());
        const std::vector<double> want = contracted([&](const Prim& p, const Prim& q) {
            const int m[3] = {0, 0, 0};
            double s = 0;
            for (const Term& t : cs.terms)
                s += t.c * (t.code == 2 ? gauss3(p, q, m, cs.at, t.zeta)
                                        : t_integral([&](double t2) { return gauss3(p, q, m, cs.at, t2 + t.zeta); }));
            return s;
        });
        double scale = 0;
        EXPECT_LT(worst_relative(got, want, scale), 1e-9) << "point at " << cs.at[0] << " " << cs.at[1];
        EXPECT_GT(scale, 1e-2);
        // Record 11 received the matrix.
        const std::vector<double> h = record(11, l2);
        for (int64_t k = 0; k < l2; ++k) ASSERT_EQ(h[k], got[k]);
    }
}

// Both integral sets stop on a g shell of the QM basis (their tables end at f).
TEST_F(EfpIntegrals, FieldAndRepulsiveIntegralsRefuseGShells) {
    basis(true);
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    FRGINF = Frginf{};
    FRGINF.total_pol_pts = 1;
    FRGINF.total_rep_pts = 1;
    EFPPAR.pol_xyz[1] = {1.0, 1.0, 1.0};
    REPPAR.rep_xyz[1] = {1.0, 1.0, 1.0};
    REPPAR.rep_first_term[1] = REPPAR.rep_last_term[1] = 1;
    REPPAR.rep_coef[1] = 1.0, REPPAR.rep_zeta[1] = 1.0, REPPAR.rep_power[1] = 3;
    zero_records(l2);
    std::vector<double> a(l2), b(l2), c(l2);
    seqopn(25, "EFPIND", "UNKNOWN", false, "UNFORMATTED");
    EXPECT_EXIT(polint(a.data(), b.data(), c.data(), l2), ::testing::ExitedWithCode(911 & 255), "");
    EXPECT_EXIT(repint(a.data(), b.data()), ::testing::ExitedWithCode(911 & 255), "");
}

}  // namespace
}  // namespace korvid
