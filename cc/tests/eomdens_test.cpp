// The one-particle densities of the EOM property pass on arbitrary vectors: the electron-count sum
// rule (a state's own density holds 2 NO correlated electrons, a transition density none), the
// occupied-virtual block that only the bra's reference weight gives; and the $CCDENS group's
// layout on the punch file (three triples a line, the remainder on a line of its own).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"
#include "core/daf.h"
#include "core/format.h"
#include "spinorbit/tests/capture.h"

namespace korvid {
namespace {

using Vec = std::vector<double>;

Vec filled(size_t n, double seed, double scale) {
    Vec v(n);
    for (size_t k = 0; k < n; ++k) v[k] = scale * std::sin(seed + 0.913 * double(k) + 0.007 * double(k * k % 23));
    return v;
}

struct Case {
    int no, nu;
    double x0, y0;
    bool same;
    bool ket;  // a ket vector (an excited state) or none (the ground state)
};

TEST(EomDensity, ElectronCountOfOwnAndTransitionDensities) {
    const Case cases[] = {
        {2, 3, 1.0, 1.0, true, false},   // ground state: lambda and T
        {2, 3, 0.0, 0.37, true, true},   // an excited state's own density
        {3, 2, 1.0, 0.37, false, true},  // ground to excited
        {2, 3, 0.0, -0.2, false, true},  // between two excited states
        {1, 3, 0.0, 0.5, true, true},    // one occupied orbital
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.no << "x" << c.nu << " x0=" << c.x0 << " same=" << c.same);
        const size_t n1 = size_t(c.no * c.nu), n = n1 + n1 * n1, nc = size_t(c.no + c.nu);
        const Vec x = filled(n, 0.3, 0.2), t = filled(n, 1.1, 0.1);
        const Vec y = c.ket ? filled(n, 2.3, 0.3) : Vec(n, 0.0);
        Vec d(nc * nc);
        eom_density(c.no, c.nu, x.data(), c.x0, y.data(), c.y0, t.data(), c.same, d.data());
        double trace = 0;
        for (size_t p = 0; p < nc; ++p) trace += d[p + nc * p];
        EXPECT_NEAR(trace, c.same ? 2.0 * c.no : 0.0, 1e-12);
    }
}

// With a bra of no reference weight and a ket of singles only (no doubles, no weight), the only
// occupied-virtual element left is the one contracted with the bra: the ket's singles do not enter
// alone.
TEST(EomDensity, KetSinglesEnterOnlyThroughTheBraWeight) {
    const int no = 2, nu = 2;
    const size_t n1 = size_t(no * nu), n = n1 + n1 * n1, nc = size_t(no + nu);
    Vec x(n, 0.0), y(n, 0.0), t(n, 0.0), d(nc * nc);
    y[1] = 0.7;  // y1(i=2, a=1)
    for (const double x0 : {0.0, 1.0}) {
        eom_density(no, nu, x.data(), x0, y.data(), 0.0, t.data(), false, d.data());
        // After the final transpose the block at D(NO+a, i) holds the accumulated G(i,a).
        EXPECT_NEAR(d[size_t(no + 0) + nc * 1], 2.0 * x0 * 0.7, 1e-15) << x0;
        double rest = 0;
        for (size_t k = 0; k < d.size(); ++k)
            if (k != size_t(no + 0) + nc * 1) rest += std::fabs(d[k]);
        EXPECT_EQ(rest, 0.0) << x0;
    }
}

// The $CCDENS group: the header line, " $CCDENS", the (NO+NU)^2 triples row by row, three a line,
// and " $END".
TEST(EomDensity, PunchedGroupLayout) {
    IOFILE.ip = 7;
    EOMWFE.resb[0] = 0.30952807;
    for (const auto& [no, nu, full, single] : {std::array<int, 4>{1, 2, 3, 0}, {1, 3, 5, 1}, {2, 3, 8, 1}}) {
        const int nc = no + nu;
        Vec d(size_t(nc * nc));
        for (size_t k = 0; k < d.size(); ++k) d[k] = 0.125 * double(k) - 1.0;
        UnitCapture cap(7);
        dens1sto(no, nu, 1, 0, d.data());
        const auto lines = cap.lines();
        ASSERT_EQ(lines.size(), size_t(2 + 1 + 1 + full + single + 1)) << nc;
        EXPECT_EQ(lines[2], " LEFT  STATE NR.  0 (ENERGY=   0.000 EV)  RIGHT STATE NR.  1 (ENERGY=   8.423 EV)");
        EXPECT_EQ(lines[3], " $CCDENS");
        EXPECT_EQ(lines.back(), " $END");
        // Row by row: element (p, q) is D(p,q), p the row.
        EXPECT_EQ(lines[4].substr(0, 10), "    1    1");
        EXPECT_EQ(lines[4].substr(29, 10), "    1    2");
        const std::string last = lines[lines.size() - 2];
        EXPECT_EQ(last.size() < 40, single == 1) << last;
        const std::string tail = single ? last.substr(0, 28) : last.substr(58, 28);
        EXPECT_EQ(std::stoi(tail.substr(0, 5)), nc);
        EXPECT_EQ(std::stoi(tail.substr(5, 5)), nc);
        std::string v = tail.substr(11, 17);
        for (char& ch : v)
            if (ch == 'D') ch = 'E';
        EXPECT_DOUBLE_EQ(std::stod(v), d[size_t(nc * nc - 1)]);
        // D(1,2) is the second triple of the first line: column 2 of row 1, at d[0 + nc * 1].
        std::string v12 = lines[4].substr(29 + 11, 17);
        for (char& ch : v12)
            if (ch == 'D') ch = 'E';
        EXPECT_DOUBLE_EQ(std::stod(v12), d[size_t(nc)]);
    }
}

}  // namespace
}  // namespace korvid
