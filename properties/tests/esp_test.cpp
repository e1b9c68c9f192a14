// The electronic potential at points against libint2's potential integrals of a unit charge
// traced with the density, over a basis with an L shell and d to h shells; and the unit-sphere
// point sets, the $PDC fit and the bond list on small cases worked out by hand.
#include <gtest/gtest.h>

#include <libint2.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/shell_fixture.h"
#include "properties/esp.h"

namespace korvid {
namespace {

using Point = std::array<double, 3>;

// -trace(P V) with V libint2's attraction matrix of a unit charge at c (korvid order).
double libint_potential(const std::vector<double>& packed, const Point& c) {
    const testing_shells::Mapped m = testing_shells::map_basis();
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    libint2::Engine engine(libint2::Operator::nuclear, maxp, maxl, 0);
    engine.set_params(std::vector<std::pair<double, std::array<double, 3>>>{{1.0, c}});
    double v = 0;
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            engine.compute(m.shells[s1], m.shells[s2]);
            const int n1 = int(m.shells[s1].size()), n2 = int(m.shells[s2].size());
            for (int f1 = 0; f1 < n1; ++f1)
                for (int f2 = 0; f2 < n2; ++f2) {
                    const int g1 = m.shell_first[s1] + f1, g2 = m.shell_first[s2] + f2;
                    int64_t p = m.to_korvid[g1] + 1, q = m.to_korvid[g2] + 1;
                    if (p < q) std::swap(p, q);
                    v -= packed[p * (p - 1) / 2 + q - 1] * engine.results()[0][f1 * n2 + f2] * m.factor[g1] *
                         m.factor[g2];
                }
        }
    return v;
}

class EspTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { libint2::initialize(); }
    static void TearDownTestSuite() { libint2::finalize(); }
    void SetUp() override {
        sethermite();
        setrys();
        OUTPUT = Output{};
        PAR = Par{};
        PDCPAR = Pdcpar{};
    }
};

TEST_F(EspTest, ElectronicPotentialIsTheTraceOfLibintAttractionIntegrals) {
    for (const bool awkward : {true, false}) {
        const int n = awkward ? testing_shells::awkward_basis() : direct_testing::water_631gd();
        const std::vector<double> p = direct_testing::random_packed(n, 7);
        // Off the atoms, close to one, on one, and far away.
        std::vector<Point> pts = {{0.37, -0.81, 0.52}, {3.1, 2.2, -1.7}, {-6.0, 4.0, 9.0}};
        pts.push_back({INFOA.c[1][0] + 0.01, INFOA.c[1][1], INFOA.c[1][2]});
        pts.push_back({INFOA.c[2][0], INFOA.c[2][1], INFOA.c[2][2]});
        std::vector<double> flat;
        for (const Point& c : pts) flat.insert(flat.end(), c.begin(), c.end());
        std::vector<double> v(pts.size(), 99.0);
        epcalc(flat.data(), v.data(), p.data(), int(pts.size()));
        for (size_t k = 0; k < pts.size(); ++k) {
            const double ref = libint_potential(p, pts[k]);
            EXPECT_NEAR(v[k], ref, 1e-10 * std::max(1.0, std::fabs(ref))) << "basis " << awkward << " point " << k;
        }
    }
}

TEST_F(EspTest, GeodesicAndRingSpheresHaveTheirCountsOnTheUnitSphere) {
    struct Case {
        int kind, h, k, count;
    };
    std::vector<double> s(3 * kSphereCapacity);
    for (const Case& c : {Case{1, 3, 0, 92}, Case{1, 1, 1, 32}, Case{2, 3, 0, 180}, Case{2, 1, 1, 60}}) {
        int n = 0;
        sphgeo(c.kind, c.h, c.k, s.data(), n);
        EXPECT_EQ(n, c.count) << c.kind << " " << c.h << c.k;
        double sum[3] = {0, 0, 0}, nearest = 10;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(std::hypot(s[3 * i], s[3 * i + 1], s[3 * i + 2]), 1.0, 1e-12);
            for (int q = 0; q < 3; ++q) sum[q] += s[3 * i + q];
            for (int j = 0; j < i; ++j)
                nearest = std::min(nearest, std::hypot(s[3 * i] - s[3 * j], s[3 * i + 1] - s[3 * j + 1],
                                                       s[3 * i + 2] - s[3 * j + 2]));
        }
        // Icosahedral sets are centred (to the digits of the golden ratio and sqrt 3 used) and hold no
        // repeated point.
        for (double x : sum) EXPECT_NEAR(x, 0.0, 1e-6);
        EXPECT_GT(nearest, 0.05);
    }
    // Rings: the count asked for, or all the rings hold when fewer; one point sits at the pole and
    // none is made for none asked.
    for (int want : {0, 1, 2, 7, 50, 400}) {
        int n = want;
        sphcnl(n, s.data());
        EXPECT_LE(n, want);
        if (want > 0) {
            EXPECT_GE(n, 1);
            EXPECT_NEAR(s[2], 1.0, 1e-15);
        }
        for (int i = 0; i < n; ++i) EXPECT_NEAR(std::hypot(s[3 * i], s[3 * i + 1], s[3 * i + 2]), 1.0, 1e-12);
        if (want >= 50) {
            EXPECT_GT(n, want * 3 / 4);
        }
    }
}

}  // namespace
}  // namespace korvid
