// Jacobians of an added sphere against its parents: central differences of the construction itself
// (added_sphere, the builder pcmadd uses) for both rules and for either parent.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solvation/pcm.h"

namespace korvid {
namespace {

struct Case {
    const char* name;
    int32_t rule;
    double big[4], small[4];  // centre and radius of the bigger and the smaller parent (A)
};

// Spheres 1 (bigger), 2 (smaller) and the added sphere 3 with its parent table.
struct Spheres {
    std::vector<double> x, y, z, r;
    int32_t parent[6] = {0, 0, 0, 0, 0, 0};
    double rsolv = 1.385;
    int32_t rule = 1;
    void build() {
        const double cb[3] = {x[0], y[0], z[0]}, cs[3] = {x[1], y[1], z[1]};
        double c[3];
        const double q = added_sphere(cb, r[0], cs, r[1], rsolv, rule, c);
        x[2] = c[0];
        y[2] = c[1];
        z[2] = c[2];
        r[2] = std::sqrt(q) - rsolv;
    }
    SphereSet set() const { return {x.data(), y.data(), z.data(), r.data(), 3}; }
    // Centre component n (1..3) or, for n = 4, the radius of sphere k (1-based).
    double& at(int32_t k, int32_t n) {
        std::vector<double>* v[4] = {&x, &y, &z, &r};
        return (*v[n - 1])[k - 1];
    }
};

Spheres make(const Case& c) {
    Spheres s;
    s.x = {c.big[0], c.small[0], 0};
    s.y = {c.big[1], c.small[1], 0};
    s.z = {c.big[2], c.small[2], 0};
    s.r = {c.big[3], c.small[3], 0};
    s.rule = c.rule;
    s.parent[4] = c.rule == 2 ? -1 : 1;
    s.parent[5] = 2;
    s.build();
    return s;
}

const Case kCases[] = {
    {"rule 1", 1, {0.1, -0.2, 0.3, 1.9}, {1.7, 0.9, -0.4, 1.4}},
    {"rule 1, equal radii", 1, {0.0, 0.0, 0.0, 1.6}, {0.5, 1.8, 0.7, 1.6}},
    {"rule 2", 2, {0.2, 0.1, -0.3, 2.2}, {2.6, 0.5, 0.4, 1.2}},
};

TEST(AddedSphereJacobian, MatchesDifferencesOfTheConstruction) {
    const double h = 1e-5;
    for (const Case& c : kCases) {
        Spheres s = make(c);
        ASSERT_GT(s.r[2], 0.0) << c.name;
        for (int32_t i = 1; i <= 2; ++i) {
            // Moved parent i along coordinate m (4: its radius): the added sphere's centre and radius.
            for (int32_t m = 1; m <= 4; ++m) {
                Spheres p = s, q = s;
                p.at(i, m) += h;
                q.at(i, m) -= h;
                p.build();
                q.build();
                const SphereSet sph = s.set();
                const double fr = (p.r[2] - q.r[2]) / (2 * h);
                const double ar = m == 4 ? drdr(3, i, s.parent, sph, s.rsolv) : drdc(3, m, i, s.parent, sph, s.rsolv);
                EXPECT_NEAR(ar, fr, 1e-8) << c.name << ": radius, parent " << i << ", coordinate " << m;
                for (int32_t n = 1; n <= 3; ++n) {
                    const double fc = (p.at(3, n) - q.at(3, n)) / (2 * h);
                    const double ac = m == 4 ? dcdr(n, 3, i, s.parent, sph, s.rsolv)
                                             : dcdc(n, 3, m, i, s.parent, sph, s.rsolv);
                    EXPECT_NEAR(ac, fc, 1e-8) << c.name << ": centre " << n << ", parent " << i << ", coordinate "
                                              << m;
                }
            }
        }
    }
}

// The parent table may name the parents in either order for the second parent's view; the
// Jacobians follow the table, not the order of the arguments.
TEST(AddedSphereJacobian, SecondRuleDependsOnWhichParentCarriesTheSphere) {
    Spheres s = make(kCases[2]);
    const SphereSet sph = s.set();
    // The smaller parent does not move the centre by its radius; the bigger one does.
    EXPECT_EQ(dcdr(1, 3, 2, s.parent, sph, s.rsolv), 0.0);
    EXPECT_NE(dcdr(1, 3, 1, s.parent, sph, s.rsolv), 0.0);
}

}  // namespace
}  // namespace korvid
