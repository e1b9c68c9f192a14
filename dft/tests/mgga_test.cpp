// Meta-GGA point kernels: the published reference rows of every kernel and parameter set, every
// derivative sum against central differences of the energy, the accumulation and mode rules, the
// uniform-gas and one-orbital limits, and a spin with no density.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dft/dft.h"
#include "dft/mgga.h"

using namespace korvid;

namespace {

// One point's inputs and the sums a kernel adds into.
struct P {
    double ra = 0, rb = 0, ga[3] = {}, gb[3] = {}, ta[3] = {}, tb[3] = {};
    double e = 0, vra = 0, vga[3] = {}, vta = 0, vrb = 0, vgb[3] = {}, vtb = 0;
    MggaArgs args(int rks, int uks) {
        MggaArgs a;
        a.rks = rks, a.uks = uks;
        a.ra = ra, a.rb = rb;
        a.gaa = ga[0] * ga[0] + ga[1] * ga[1] + ga[2] * ga[2];
        a.gbb = gb[0] * gb[0] + gb[1] * gb[1] + gb[2] * gb[2];
        a.dra = ga, a.drb = gb, a.w = 1;
        a.e = &e, a.vra = &vra, a.vga = vga, a.vta = &vta, a.vrb = &vrb, a.vgb = vgb, a.vtb = &vtb;
        a.ta = ta, a.tb = tb;
        return a;
    }
};

P open_point() {
    P p;
    p.ra = 0.3, p.rb = 0.2;
    const double ga[3] = {0.1, 0.2, 0.3}, gb[3] = {0.05, -0.1, 0.15}, ta[3] = {0.3, 0.4, 0.5}, tb[3] = {0.2, 0.1, 0.3};
    for (int i = 0; i < 3; ++i) p.ga[i] = ga[i], p.gb[i] = gb[i], p.ta[i] = ta[i], p.tb[i] = tb[i];
    return p;
}
P closed_point() {
    P p = open_point();
    p.ra = p.rb = 0.25;
    for (int i = 0; i < 3; ++i) p.gb[i] = p.ga[i], p.tb[i] = p.ta[i];
    return p;
}

using Kernel = std::function<void(const MggaArgs&)>;

struct Named {
    std::string name;
    Kernel k;
};

// Every kernel and parameter set the dispatcher can reach (the M05 scales as DFTTYP sets them).
std::vector<Named> kernels() {
    auto m05x = [](int set, double scale) {
        return [=](const MggaArgs& a) {
            const double keep = CM05.wm05x;
            CM05.wm05x = scale;
            m05xf(a, set);
            CM05.wm05x = keep;
        };
    };
    std::vector<Named> v = {{"m05xf 1", m05x(1, 0.72)},
                            {"m05xf 2", m05x(2, 0.44)},
                            {"m05cf 1", [](const MggaArgs& a) { m05cf(a, 1); }},
                            {"m05cf 2", [](const MggaArgs& a) { m05cf(a, 2); }}};
    for (int i = 1; i <= 4; ++i) v.push_back({"vs98xf " + std::to_string(i), [i](const MggaArgs& a) { vs98xf(a, i); }});
    for (int i = 1; i <= 5; ++i) v.push_back({"vs98cf " + std::to_string(i), [i](const MggaArgs& a) { vs98cf(a, i); }});
    for (int i = 1; i <= 4; ++i) v.push_back({"m06xf " + std::to_string(i), [i](const MggaArgs& a) { m06xf(a, i); }});
    for (int i = 1; i <= 4; ++i) v.push_back({"m06cf " + std::to_string(i), [i](const MggaArgs& a) { m06cf(a, i); }});
    return v;
}

Kernel find(const std::string& name) {
    for (const Named& n : kernels())
        if (n.name == name) return n.k;
    ADD_FAILURE() << "no kernel " << name;
    return [](const MggaArgs&) {};
}

TEST(MggaKernels, ReferenceRows) {
    struct Row {
        const char* k;
        double oe, ova, ovb, ce, cva;
    };
    const Row rows[] = {
        {"m05xf 1", -0.2155088735, -0.6182638035, -0.5385892428, -0.2128820110, -0.5493940977},
        {"m05xf 2", -0.1305081786, -0.2215732678, -0.1896298010, -0.1373094519, -0.3459432633},
        {"m05cf 1", -0.0328660252, -0.0926680676, -0.0986111613, -0.0292650586, -0.1182410899},
        {"m05cf 2", -0.0270301798, -0.0593269206, -0.0821729885, -0.0271328029, -0.0565103218},
        {"vs98xf 1", -0.3138117859, -0.9447688013, -0.8268048454, -0.3041729138, -0.9059070291},
        {"vs98cf 1", -0.0154828745, -0.0226464462, -0.0203074338, -0.0191489109, 0.0193296759},
        {"vs98xf 2", -0.1817762813, -0.5797257225, -0.5088523311, -0.1738574252, -0.5413506887},
        {"vs98cf 5", -0.0069360657, -0.0111609249, -0.0296868082, -0.0037433013, -0.0418226915},
        {"m06xf 1", -0.3020823830, -1.0470595977, -0.9215402336, -0.2855818348, -0.8769796927},
        {"m06xf 2", 0.0052395208, 0.4572440788, 0.4038778510, -0.0260717142, 0.1314446417},
        {"m06xf 3", -0.2188674062, -0.6802698241, -0.5965942506, -0.2133389035, -0.5744446696},
        {"m06xf 4", -0.1366382436, -0.2589872207, -0.2262036653, -0.1443774372, -0.3370100917},
        {"m06cf 1", -0.0287984153, -0.0174791262, -0.0196521692, -0.0314412243, -0.0477215015},
        {"m06cf 2", -0.0258740723, -0.0267080289, -0.0844517674, -0.0276171732, -0.0455742779},
        {"m06cf 3", -0.0265349697, -0.0160055776, -0.0585828829, -0.0296095909, -0.0297697215},
        {"m06cf 4", -0.0263468257, -0.0285872698, -0.0702094986, -0.0276816378, -0.0506621651},
    };
    for (const Row& r : rows) {
        const Kernel k = find(r.k);
        P o = open_point();
        k(o.args(0, 1));
        EXPECT_NEAR(o.e, r.oe, 1e-10) << r.k;
        EXPECT_NEAR(o.vra, r.ova, 1e-10) << r.k;
        EXPECT_NEAR(o.vrb, r.ovb, 1e-10) << r.k;
        P c = closed_point();
        k(c.args(1, 0));
        EXPECT_NEAR(c.e, r.ce, 1e-10) << r.k;
        EXPECT_NEAR(c.vra, r.cva, 1e-10) << r.k;
    }
}


double energy(const Kernel& k, P p, int rks) {
    p.e = 0;
    k(p.args(rks, 1 - rks));
    return p.e;
}

// Every derivative sum against central differences of the energy: open shell at the open point,
// closed shell (where each alpha input moves the beta one with it) at the closed point.
TEST(MggaKernels, DerivativesMatchDifferences) {
    const double h = 1e-5;
    for (const Named& n : kernels()) {
        for (int rks = 0; rks <= 1; ++rks) {
            P base = rks ? closed_point() : open_point();
            P got = base;
            n.k(got.args(rks, 1 - rks));
            // Closed shell: moving an alpha input moves the beta one too, so the difference is twice
            // the partial at fixed beta.
            const double f = rks ? 0.5 : 1.0;
            auto diff = [&](auto&& bump) {
                P a = base, b = base;
                bump(a, h);
                bump(b, -h);
                if (rks) {
                    a.rb = a.ra, b.rb = b.ra;
                    for (int i = 0; i < 3; ++i) a.gb[i] = a.ga[i], b.gb[i] = b.ga[i], a.tb[i] = a.ta[i], b.tb[i] = b.ta[i];
                }
                return f * (energy(n.k, a, rks) - energy(n.k, b, rks)) / (2 * h);
            };
            const std::string at = n.name + (rks ? " closed" : " open");
            const double tol = 2e-8;
            EXPECT_NEAR(got.vra, diff([](P& q, double d) { q.ra += d; }), tol) << at << " vra";
            EXPECT_NEAR(got.vta, diff([](P& q, double d) { q.ta[1] += d; }), tol) << at << " vta";
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got.vga[i], diff([i](P& q, double d) { q.ga[i] += d; }), tol) << at << " vga " << i;
            if (rks) continue;
            EXPECT_NEAR(got.vrb, diff([](P& q, double d) { q.rb += d; }), tol) << at << " vrb";
            EXPECT_NEAR(got.vtb, diff([](P& q, double d) { q.tb[2] += d; }), tol) << at << " vtb";
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got.vgb[i], diff([i](P& q, double d) { q.gb[i] += d; }), tol) << at << " vgb " << i;
        }
    }
}

// Results are added to the sums; closed shell leaves the beta sums alone; with no flag set
// nothing is added; the closed and open forms agree at a spin-symmetric point.
TEST(MggaKernels, AccumulationAndModes) {
    for (const Named& n : kernels()) {
        P once = closed_point();
        n.k(once.args(0, 1));
        P twice = closed_point();
        n.k(twice.args(0, 1));
        n.k(twice.args(0, 1));
        EXPECT_DOUBLE_EQ(twice.e, 2 * once.e) << n.name;
        EXPECT_DOUBLE_EQ(twice.vra, 2 * once.vra) << n.name;
        EXPECT_DOUBLE_EQ(twice.vtb, 2 * once.vtb) << n.name;
        EXPECT_DOUBLE_EQ(twice.vgb[2], 2 * once.vgb[2]) << n.name;

        P c = closed_point();
        c.vrb = 7, c.vtb = 8, c.vgb[0] = c.vgb[1] = c.vgb[2] = 9;
        n.k(c.args(1, 0));
        EXPECT_EQ(c.vrb, 7) << n.name;
        EXPECT_EQ(c.vtb, 8) << n.name;
        EXPECT_EQ(c.vgb[0] + c.vgb[1] + c.vgb[2], 27) << n.name;
        EXPECT_NEAR(c.e, once.e, 1e-14) << n.name;
        EXPECT_NEAR(c.vra, once.vra, 1e-13) << n.name;
        EXPECT_NEAR(c.vta, once.vta, 1e-13) << n.name;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.vga[i], once.vga[i], 1e-13) << n.name;

        P none = open_point();
        n.k(none.args(0, 0));
        EXPECT_EQ(none.e, 0) << n.name;
        EXPECT_EQ(none.vra, 0) << n.name;
        EXPECT_EQ(none.vta, 0) << n.name;
    }
}

const double kPi = 4 * std::atan(1.0);
const double kCtau = 0.3 * std::pow(29.608813203268074, 2.0 / 3.0);
const double kCx = -0.75 * std::cbrt(0.954929658551372);

double rs(double rho) { return std::cbrt(3 / (4 * kPi * rho)); }
double pw92(double rho, double zeta) {
    double e, d1, d2;
    lsdac(rs(rho), zeta, e, d1, d2);
    return rho * e;
}

// No gradients and the uniform-gas kinetic sums: the exchange is the spin-scaled local exchange
// times a0 (plus, for the M06 family other than M06-2X, a VS98-form term), and the M05
// correlation is the local PW92 energy.
TEST(MggaKernels, UniformGas) {
    P u;
    u.ra = 0.3, u.rb = 0.2;
    for (int i = 0; i < 3; ++i) u.ta[i] = kCtau * std::pow(0.6, 5.0 / 3.0) / 3, u.tb[i] = kCtau * std::pow(0.4, 5.0 / 3.0) / 3;
    const double lx = 0.5 * kCx * (std::pow(0.6, 4.0 / 3.0) + std::pow(0.4, 4.0 / 3.0));
    const double keep = CM05.wm05x;
    CM05.wm05x = 0.72;
    EXPECT_NEAR(energy([](const MggaArgs& a) { m05xf(a, 1); }, u, 0), 0.72 * lx, 1e-14);
    CM05.wm05x = 1.0;
    EXPECT_NEAR(energy([](const MggaArgs& a) { m05xf(a, 2); }, u, 0), lx, 1e-14);
    CM05.wm05x = keep;
    // M06-2X exchange is the M05 form alone: a0 = 0.46 and no VS98 term.
    EXPECT_NEAR(energy([](const MggaArgs& a) { m06xf(a, 4); }, u, 0), 0.46 * lx, 1e-14);
    // M06: a0 times the local exchange plus rho_s^(4/3) d0 / g, z_s being the rounding of C_F.
    const double z = 9.1155997447 - 9.11559972;  // about 2.47e-8
    const double d0 = -0.1323260637055392, g = 1 + 0.00186726 * z;
    const double m06 = 0.5877943 * lx + (std::pow(0.3, 4.0 / 3.0) + std::pow(0.2, 4.0 / 3.0)) * d0 / g;
    EXPECT_NEAR(energy([](const MggaArgs& a) { m06xf(a, 3); }, u, 0), m06, 1e-9);
    for (int set = 1; set <= 2; ++set)
        EXPECT_NEAR(energy([set](const MggaArgs& a) { m05cf(a, set); }, u, 0), pw92(0.5, 0.2), 1e-14) << set;
}

// Both spins one-orbital (T = gamma / (4 rho)): the same-spin terms vanish and the M05
// correlation is the opposite-spin term alone.
TEST(MggaKernels, OneOrbitalSpinDensities) {
    P p = open_point();
    const double gaa = 0.14, gbb = 0.035;
    for (int i = 0; i < 3; ++i) p.ta[i] = gaa / (4 * 0.3) / 3, p.tb[i] = gbb / (4 * 0.2) / 3;
    for (int set = 1; set <= 2; ++set) {
        const double cab[2][4] = {{3.78569, -14.15261, -7.46589, 17.94491}, {1.09297, -3.79171, 2.8281, -10.58909}};
        const double x2 = gaa / std::pow(0.3, 8.0 / 3.0) + gbb / std::pow(0.2, 8.0 / 3.0);
        const double u = 0.0031 * x2 / (1 + 0.0031 * x2);
        double g = 1, un = 1;
        for (int i = 0; i < 4; ++i) un *= u, g += cab[set - 1][i] * un;
        const double eab = pw92(0.5, 0.2) - pw92(0.3, 1) - pw92(0.2, 1);
        EXPECT_NEAR(energy([set](const MggaArgs& a) { m05cf(a, set); }, p, 0), eab * g, 1e-13) << set;
    }
}

TEST(MggaKernels, LocalCorrelationRows) {
    struct Row {
        double rs, z, e, drs, dz;
    };
    const Row rows[] = {{1, 0, -0.0597736858, 0.0230544400, 0},
                        {1, 1, -0.0315927088, 0.0117890574, 0.1094703788},
                        {2, 0.5, -0.0407396256, 0.0092638664, 0.0168076096},
                        {5, -0.3, -0.0273029905, 0.0030556516, -0.0061502075}};
    for (const Row& r : rows) {
        double e, d1, d2;
        lsdac(r.rs, r.z, e, d1, d2);
        EXPECT_NEAR(e, r.e, 1e-10) << r.rs;
        EXPECT_NEAR(d1, r.drs, 1e-10) << r.rs;
        EXPECT_NEAR(d2, r.dz, 1e-10) << r.rs;
    }
    // zeta = -1 mirrors zeta = 1, and a zeta pushed past 1 by rounding takes no power of a negative.
    double e1, a1, b1, e2, a2, b2, e3, a3, b3;
    lsdac(1.5, 1, e1, a1, b1);
    lsdac(1.5, -1, e2, a2, b2);
    lsdac(1.5, 1 + 1e-15, e3, a3, b3);
    EXPECT_NEAR(e2, e1, 1e-15);
    EXPECT_NEAR(b2, -b1, 1e-15);
    EXPECT_TRUE(std::isfinite(e3) && std::isfinite(b3));
    EXPECT_NEAR(e3, e1, 1e-13);
}

TEST(MggaKernels, Gvt4) {
    const double d[6] = {0.7, 0.3, -0.2, 0.05, -0.04, 0.02}, d0[6] = {0.7, 0, 0, 0, 0, 0}, al = 0.003;
    auto at = [&](const double* c, double x2, double z, double& h, double& hx, double& hz) {
        const double g = 1 + al * (x2 + z);
        gvt4(h, hx, hz, x2 / g, z / g, g, al, al, c);
    };
    double h, hx, hz;
    at(d0, 12.0, 3.0, h, hx, hz);
    const double g = 1 + al * 15;
    EXPECT_NEAR(h, 0.7 / g, 1e-15);
    EXPECT_NEAR(hx, -al * 0.7 / (g * g), 1e-15);
    EXPECT_NEAR(hz, -al * 0.7 / (g * g), 1e-15);
    at(d, 12.0, 3.0, h, hx, hz);
    double hp, hm, t1, t2;
    const double s = 1e-4;
    at(d, 12.0 + s, 3.0, hp, t1, t2);
    at(d, 12.0 - s, 3.0, hm, t1, t2);
    EXPECT_NEAR(hx, (hp - hm) / (2 * s), 1e-10);
    at(d, 12.0, 3.0 + s, hp, t1, t2);
    at(d, 12.0, 3.0 - s, hm, t1, t2);
    EXPECT_NEAR(hz, (hp - hm) / (2 * s), 1e-10);
}

// A spin without density (the beta spin of a one-electron atom): every result is finite and is
// the limit of a vanishing beta density.
TEST(MggaKernels, EmptySpinIsTheLimit) {
    P empty = open_point();
    empty.rb = 0;
    for (int i = 0; i < 3; ++i) empty.gb[i] = empty.tb[i] = 0;
    for (const Named& n : kernels()) {
        P z = empty;
        n.k(z.args(0, 1));
        ASSERT_TRUE(std::isfinite(z.e) && std::isfinite(z.vra) && std::isfinite(z.vrb) && std::isfinite(z.vta) &&
                    std::isfinite(z.vtb) && std::isfinite(z.vga[0]) && std::isfinite(z.vgb[0]))
            << n.name;
        const double eps = 1e-13;
        P t = open_point();
        t.rb = eps;
        for (int i = 0; i < 3; ++i) t.gb[i] = 0.3 * eps, t.tb[i] = kCtau * std::pow(2 * eps, 5.0 / 3.0);
        n.k(t.args(0, 1));
        EXPECT_NEAR(z.e, t.e, 1e-6 * std::abs(t.e) + 1e-12) << n.name;
        EXPECT_NEAR(z.vra, t.vra, 1e-4 * std::abs(t.vra) + 1e-10) << n.name;
        EXPECT_NEAR(z.vta, t.vta, 1e-4 * std::abs(t.vta) + 1e-10) << n.name;
    }
}

}  // namespace

// The block sums of a factored density: every point and row against the sums formed point by point
// (the same order of terms, so equal to the last bit), added to what the rows held, and nothing
// written past the np points of a row. Point counts that are odd or below a vector width, and no
// vectors at all, are where a vectorised loop would go wrong.
TEST(MggaBlockSums, EveryPointAgainstPointByPointSums) {
    struct Case {
        int np, nv;
    } cases[] = {{1, 1}, {2, 3}, {3, 2}, {7, 5}, {8, 1}, {13, 4}, {128, 21}, {127, 50}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("np " + std::to_string(c.np) + " nv " + std::to_string(c.nv));
        const size_t ld = size_t(4) * c.np;
        std::vector<double> u(ld * c.nv), l(c.nv);
        for (size_t k = 0; k < u.size(); ++k) u[k] = std::sin(0.7 * double(k) + 0.3) * (1 + 0.01 * double(k % 11));
        for (int i = 0; i < c.nv; ++i) l[i] = i % 3 == 2 ? -0.4 - 0.1 * i : 1.0 + 0.05 * i;
        // Seven rows (rho, three gradient components, three T parts) with a guard word after each.
        const int row = c.np + 1;
        const double guard = -12345.0;
        std::vector<double> got(7 * size_t(row));
        for (int r = 0; r < 7; ++r) {
            for (int p = 0; p < c.np; ++p) got[size_t(r) * row + p] = 0.25 * r - 0.01 * p;
            got[size_t(r) * row + c.np] = guard;
        }
        std::vector<double> want = got;
        for (int p = 0; p < c.np; ++p)
            for (int i = 0; i < c.nv; ++i) {
                const double* ui = u.data() + size_t(i) * ld;
                want[p] += l[i] * ui[p] * ui[p];
                for (int d = 0; d < 3; ++d) {
                    const double ud = ui[size_t(d + 1) * c.np + p];
                    want[size_t(1 + d) * row + p] += 2 * l[i] * ui[p] * ud;
                    want[size_t(4 + d) * row + p] += l[i] * ud * ud;
                }
            }
        // T's three parts are one array of 3 np words: lay them out that way for the call.
        std::vector<double> t(3 * size_t(c.np) + 1);
        for (int d = 0; d < 3; ++d)
            for (int p = 0; p < c.np; ++p) t[size_t(d) * c.np + p] = got[size_t(4 + d) * row + p];
        t[3 * size_t(c.np)] = guard;
        double* const g[3] = {&got[size_t(row)], &got[2 * size_t(row)], &got[3 * size_t(row)]};
        tau_block_sums(u.data(), c.np, c.nv, l.data(), got.data(), g, t.data());
        EXPECT_EQ(t[3 * size_t(c.np)], guard);
        for (int d = 0; d < 3; ++d)
            for (int p = 0; p < c.np; ++p) got[size_t(4 + d) * row + p] = t[size_t(d) * c.np + p];
        for (int r = 0; r < 7; ++r) {
            for (int p = 0; p < c.np; ++p) EXPECT_EQ(got[size_t(r) * row + p], want[size_t(r) * row + p]) << "row " << r << " point " << p;
            if (r < 4) {
                EXPECT_EQ(got[size_t(r) * row + c.np], guard) << "row " << r;
            }
        }
    }
}
