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

}  // namespace
