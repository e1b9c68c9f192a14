// Derivatives of the spheres of a cavity: the Jacobians of an added sphere against its parents,
// against central differences of the construction itself (added_sphere, the builder pcmadd
// uses) for both rules and for either parent; the centres and radii of every sphere when one
// atom moves, against differences of the whole added-sphere search; the slide of a tessera
// vertex when the sphere that cuts it moves or grows; the derivatives of the whole tessellation
// when one atom moves, against differences of the rebuilt cavity.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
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
                    const double ac =
                        m == 4 ? dcdr(n, 3, i, s.parent, sph, s.rsolv) : dcdc(n, 3, m, i, s.parent, sph, s.rsolv);
                    EXPECT_NEAR(ac, fc, 1e-8) << c.name << ": centre " << n << ", parent " << i << ", coordinate " << m;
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

// Atomic spheres (A) through pcmadd with a small RET: the spheres with their parent table.
struct Built {
    std::vector<double> x, y, z, r;
    std::vector<int32_t> parent;
    int32_t nsph = 0;
};

Built build_spheres(const std::vector<std::array<double, 4>>& atoms, double ret) {
    PCMOPT = Pcmopt{};
    PCMOPT.rsolv = 1.385;
    PCMOPT.ret = ret;
    PCMDIM.mxsp = 60;
    pcm_size_spheres(PCMDIM.mxsp);
    PcmCavity& c = PCMCAV;
    for (size_t k = 0; k < atoms.size(); ++k) {
        c.xe[k] = atoms[k][0];
        c.ye[k] = atoms[k][1];
        c.ze[k] = atoms[k][2];
        c.re[k] = atoms[k][3];
    }
    PCMPLY.nsph = int32_t(atoms.size());
    Built b;
    b.parent.assign(size_t(PCMDIM.mxsp) * 2, 0);
    pcmadd(b.parent);
    b.nsph = PCMPLY.nsph;
    b.x.assign(c.xe.begin(), c.xe.begin() + b.nsph);
    b.y.assign(c.ye.begin(), c.ye.begin() + b.nsph);
    b.z.assign(c.ze.begin(), c.ze.begin() + b.nsph);
    b.r.assign(c.re.begin(), c.re.begin() + b.nsph);
    return b;
}

TEST(SphereDerivatives, FollowTheAtomsThroughEveryGeneration) {
    // Three atoms with wide crevices: spheres added between atoms and between added spheres and
    // their parents.
    const std::vector<std::array<double, 4>> atoms = {
        {0.0, 0.0, 0.0, 1.8}, {4.3, 0.3, 0.1, 1.5}, {2.15, 2.9, -0.2, 1.7}};
    const double ret = 0.05, h = 1e-5;
    const Built b = build_spheres(atoms, ret);
    const int32_t nat = int32_t(atoms.size());
    // The cavity must hold an added sphere with an added parent, or the test shows nothing deep.
    bool deep = false;
    for (int32_t j = nat + 1; j <= b.nsph; ++j)
        if (std::abs(b.parent[2 * (j - 1)]) > nat || b.parent[2 * (j - 1) + 1] > nat) deep = true;
    std::string table;
    for (int32_t j = nat + 1; j <= b.nsph; ++j)
        table += " " + std::to_string(b.parent[2 * (j - 1)]) + "/" + std::to_string(b.parent[2 * (j - 1) + 1]);
    SCOPED_TRACE(table);
    ASSERT_TRUE(deep) << b.nsph << " spheres, parents" << table;
    const SphereSet sph{b.x.data(), b.y.data(), b.z.data(), b.r.data(), b.nsph};
    std::vector<double> dc(size_t(9) * nat * b.nsph, -7.0), dr(size_t(3) * nat * b.nsph, -7.0);
    for (int32_t i = 1; i <= nat; ++i)
        for (int32_t c = 1; c <= 3; ++c)
            sphere_derivatives(i, c, nat, nat, b.parent.data(), sph, PCMOPT.rsolv, dc.data(), dr.data());
    for (int32_t i = 1; i <= nat; ++i)
        for (int32_t c = 1; c <= 3; ++c) {
            auto moved = atoms;
            moved[i - 1][c - 1] += h;
            const Built p = build_spheres(moved, ret);
            moved[i - 1][c - 1] -= 2 * h;
            const Built m = build_spheres(moved, ret);
            ASSERT_EQ(p.nsph, b.nsph);
            ASSERT_EQ(m.nsph, b.nsph);
            ASSERT_EQ(p.parent, b.parent);
            ASSERT_EQ(m.parent, b.parent);
            for (int32_t k = 1; k <= b.nsph; ++k) {
                const size_t ir = size_t(k - 1) + size_t(b.nsph) * ((i - 1) + size_t(nat) * (c - 1));
                EXPECT_NEAR(dr[ir], (p.r[k - 1] - m.r[k - 1]) / (2 * h), 1e-7)
                    << "sphere " << k << " atom " << i << " axis " << c;
                const double* pc[3] = {p.x.data(), p.y.data(), p.z.data()};
                const double* mc[3] = {m.x.data(), m.y.data(), m.z.data()};
                for (int32_t n = 1; n <= 3; ++n) {
                    const size_t ic =
                        size_t(k - 1) + size_t(b.nsph) * ((i - 1) + size_t(nat) * ((c - 1) + 3 * size_t(n - 1)));
                    EXPECT_NEAR(dc[ic], (pc[n - 1][k - 1] - mc[n - 1][k - 1]) / (2 * h), 1e-7)
                        << "sphere " << k << " atom " << i << " axis " << c << " component " << n;
                }
            }
        }
}

TEST(SphereDerivatives, WithoutAddedSpheresOnlyTheOwnSphereMoves) {
    const std::vector<std::array<double, 4>> atoms = {{0.0, 0.0, 0.0, 1.8}, {2.4, 0.3, 0.1, 1.5}};
    const Built b = build_spheres(atoms, 100.0);
    ASSERT_EQ(b.nsph, 2);
    const SphereSet sph{b.x.data(), b.y.data(), b.z.data(), b.r.data(), b.nsph};
    std::vector<double> dc(9 * 2 * 2, -7.0), dr(3 * 2 * 2, -7.0);
    for (int32_t i = 1; i <= 2; ++i)
        for (int32_t c = 1; c <= 3; ++c)
            sphere_derivatives(i, c, 2, 2, b.parent.data(), sph, 1.385, dc.data(), dr.data());
    for (int32_t k = 1; k <= 2; ++k)
        for (int32_t i = 1; i <= 2; ++i)
            for (int32_t c = 1; c <= 3; ++c) {
                EXPECT_EQ(dr[(k - 1) + 2 * ((i - 1) + 2 * (c - 1))], 0.0);
                for (int32_t n = 1; n <= 3; ++n)
                    EXPECT_EQ(dc[(k - 1) + 2 * ((i - 1) + 2 * ((c - 1) + 3 * (n - 1)))], k == i && n == c ? 1.0 : 0.0);
            }
}

// A vertex where an arc of sphere 1 crosses sphere 2: moving or growing sphere 2 slides it along
// the arc's circle, as the crossing point of the tessellation (inter) shows.
TEST(VertexDerivatives, SlideAlongTheOtherCircle) {
    std::vector<double> x = {0.0, 1.2}, y = {0.0, 1.0}, z = {0.0, 0.2}, r = {1.5, 1.0};
    const double a[3] = {0.0, 0.0, 0.0};
    const double p1[3] = {1.5 * std::cos(-0.5), 1.5 * std::sin(-0.5), 0.0};
    const double p2[3] = {1.5 * std::cos(1.2), 1.5 * std::sin(1.2), 0.0};
    auto crossing = [&](double* v) {
        const SphereSet sph{x.data(), y.data(), z.data(), r.data(), 2};
        double pa[3] = {p1[0], p1[1], p1[2]}, pb[3] = {p2[0], p2[1], p2[2]}, pc[3] = {a[0], a[1], a[2]};
        inter(pa, pb, pc, v, 2, 0, sph);
    };
    auto outside = [&](const double* p) { return std::hypot(p[0] - x[1], p[1] - y[1], p[2] - z[1]) > r[1]; };
    ASSERT_TRUE(outside(p1));
    ASSERT_FALSE(outside(p2));
    double v[3];
    crossing(v);
    const double h = 1e-4;
    for (int32_t m = 1; m <= 4; ++m) {
        std::vector<double>* coord[4] = {&x, &y, &z, &r};
        double vp[3], vm[3], dv[3];
        (*coord[m - 1])[1] += h;
        crossing(vp);
        (*coord[m - 1])[1] -= 2 * h;
        crossing(vm);
        (*coord[m - 1])[1] += h;
        const double ck[3] = {x[1], y[1], z[1]};
        if (m <= 3)
            derver(m, v, a, p1, ck, dv);
        else
            derver1(v, a, p1, ck, r[1], dv);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(dv[i], (vp[i] - vm[i]) / (2 * h), 1e-5) << "motion " << m << ", component " << i;
    }
}

// The arc of sphere 1 cut by sphere 2 between its crossings v1, v2 with two great circles of
// sphere 1 (through p1 and q1, centre the origin), its circle centre a, the arc term
// R_1^2 phi cos(theta) and the turning angle beta at v1 from the great circle to the cut arc.
struct CutArc {
    std::vector<double> x = {0.0, 1.2}, y = {0.0, 1.0}, z = {0.0, 0.2}, r = {1.5, 1.0};
    double p1[3] = {1.5 * std::cos(-0.5), 1.5 * std::sin(-0.5), 0.0};
    double p2[3] = {1.5 * std::cos(1.2), 1.5 * std::sin(1.2), 0.0};
    double q1[3] = {0.0, 0.0, 1.5};
    double q2[3] = {1.5 * 1.2 / std::sqrt(2.48), 1.5 * 1.0 / std::sqrt(2.48), 1.5 * 0.2 / std::sqrt(2.48)};
    double v1[3], v2[3], a[3], term = 0, beta = 0;
    void build() {
        const SphereSet sph{x.data(), y.data(), z.data(), r.data(), 2};
        double pa[3] = {p1[0], p1[1], p1[2]}, pb[3] = {p2[0], p2[1], p2[2]}, o[3] = {0, 0, 0};
        inter(pa, pb, o, v1, 2, 0, sph);
        double qa[3] = {q1[0], q1[1], q1[2]}, qb[3] = {q2[0], q2[1], q2[2]};
        inter(qa, qb, o, v2, 2, 0, sph);
        const double ck[3] = {x[1], y[1], z[1]}, d2 = ck[0] * ck[0] + ck[1] * ck[1] + ck[2] * ck[2];
        const double kappa = (d2 + r[0] * r[0] - r[1] * r[1]) / (2 * d2);
        double u[3], w[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = kappa * ck[i];
            u[i] = v1[i] - a[i];
            w[i] = v2[i] - a[i];
        }
        const double phi =
            std::acos((u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]));
        const double ctheta = (v1[0] * ck[0] + v1[1] * ck[1] + v1[2] * ck[2]) / (r[0] * std::sqrt(d2));
        term = r[0] * r[0] * phi * ctheta;
        // The corner of the Gauss-Bonnet area (gaubon) at v1: PI less the angle between the
        // tangents of the great-circle arc p1-v1 (centre the origin) and the cut arc v1-v2.
        auto tangent = [](const double* x, const double* y, double* t) {
            const double n[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
            t[0] = x[1] * n[2] - x[2] * n[1];
            t[1] = x[2] * n[0] - x[0] * n[2];
            t[2] = x[0] * n[1] - x[1] * n[0];
        };
        double t1[3], t2[3];
        tangent(v1, p1, t1);
        tangent(u, w, t2);
        const double c = (t1[0] * t2[0] + t1[1] * t2[1] + t1[2] * t2[2]) /
                         (std::hypot(t1[0], t1[1], t1[2]) * std::hypot(t2[0], t2[1], t2[2]));
        beta = 3.1415927 - std::acos(c);
    }
    double& coord(int32_t m) {
        std::vector<double>* v[4] = {&x, &y, &z, &r};
        return (*v[m - 1])[1];
    }
    // Central differences of the arc term (which = 0) or of R_1^2 beta (which = 1) for motion m
    // of sphere 2 (1..3 its centre, 4 its radius).
    double difference(int32_t m, int which, double h) {
        CutArc p = *this, q = *this;
        p.coord(m) += h;
        q.coord(m) -= h;
        p.build();
        q.build();
        return which == 0 ? (p.term - q.term) / (2 * h) : r[0] * r[0] * (p.beta - q.beta) / (2 * h);
    }
    // The slides of v1 and v2 for motion m.
    void slides(int32_t m, double* dv1, double* dv2) const {
        const double o[3] = {0, 0, 0}, ck[3] = {x[1], y[1], z[1]};
        if (m <= 3) {
            derver(m, v1, o, p1, ck, dv1);
            derver(m, v2, o, q1, ck, dv2);
        } else {
            derver1(v1, o, p1, ck, r[1], dv1);
            derver1(v2, o, q1, ck, r[1], dv2);
        }
    }
};

// The arc term and the turning angle follow sphere 2 when it moves or grows.
TEST(ArcDerivatives, FollowTheCuttingSphere) {
    CutArc c;
    c.build();
    // Both crossings lie on sphere 2, and the arc and the turn are real ones.
    for (const double* v : {c.v1, c.v2})
        EXPECT_NEAR(std::hypot(v[0] - c.x[1], v[1] - c.y[1], v[2] - c.z[1]), c.r[1], 1e-9);
    ASSERT_GT(std::fabs(c.term), 0.1);
    ASSERT_GT(c.beta, 0.1);
    const double cs[3] = {0, 0, 0}, ck[3] = {c.x[1], c.y[1], c.z[1]}, zero[3] = {0, 0, 0}, o[3] = {0, 0, 0};
    for (int32_t m = 1; m <= 4; ++m) {
        double dv1[3], dv2[3];
        c.slides(m, dv1, dv2);
        const double arc = m <= 3 ? derphi(m, true, c.v1, c.v2, dv1, dv2, c.a, cs, c.r[0], ck, c.r[1])
                                  : derphi1(true, c.v1, c.v2, dv1, dv2, c.a, cs, c.r[0], ck);
        EXPECT_NEAR(arc, c.difference(m, 0, 1e-4), 1e-5) << "arc term, motion " << m;
        // At v1 the first arc is the great circle through p1 (fixed), the second the cut arc.
        const double turn = m <= 3 ? derbeta(m, 2, c.p1, c.v1, c.v2, zero, dv1, dv2, o, c.a, cs, c.r[0], ck, c.r[1])
                                   : derbeta1(2, c.p1, c.v1, c.v2, zero, dv1, dv2, o, c.a, cs, c.r[0], ck, c.r[1]);
        EXPECT_NEAR(turn, c.difference(m, 1, 1e-4), 1e-5) << "vertex term, motion " << m;
    }
}

// A triangle of the polyhedron on sphere 1 cut by sphere 2 (tessera): its area and point follow
// sphere 2 as the cut tessera rebuilt at the moved sphere shows.
TEST(TesseraDerivatives, FollowTheCuttingSphere) {
    std::vector<double> x = {0.0, 1.2}, y = {0.0, 1.0}, z = {0.0, 0.2}, r = {1.5, 1.0};
    double pts[122][3];
    int32_t faces[60][6];
    polyhedron(pts, faces);
    struct Cut {
        SphPoly poly;
        double pt[3], area = 0;
    };
    auto cut = [&](int f) {
        const SphereSet sph{x.data(), y.data(), z.data(), r.data(), 2};
        Cut c;
        c.poly.nv = 3;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) c.poly.v[k][i] = 1.5 * pts[faces[f][k] - 1][i];
        double pp[3];
        tessera(1, c.poly, c.pt, pp, c.area, sph, 1e-4);
        return c;
    };
    int tested = 0;
    for (int f = 0; f < 60; ++f) {
        const Cut c = cut(f);
        bool by2 = false;
        for (int e = 0; e < c.poly.nv; ++e) by2 = by2 || c.poly.s[e] == 2;
        if (c.area <= 0.0 || !by2) continue;
        ++tested;
        const SphereSet sph{x.data(), y.data(), z.data(), r.data(), 2};
        std::vector<double>* coord[4] = {&x, &y, &z, &r};
        const double h = 1e-4;  // the crossings of tessera converge to 1e-10
        for (int32_t m = 1; m <= 4; ++m) {
            (*coord[m - 1])[1] += h;
            const Cut p = cut(f);
            (*coord[m - 1])[1] -= 2 * h;
            const Cut q = cut(f);
            (*coord[m - 1])[1] += h;
            ASSERT_EQ(p.poly.nv, c.poly.nv);
            ASSERT_EQ(q.poly.nv, c.poly.nv);
            double da = 0, dt[3];
            if (m <= 3)
                dsdx(c.poly, 1, m, 2, c.pt, sph, da, dt);
            else
                dsdr(c.poly, 1, 2, c.pt, sph, da, dt);
            EXPECT_NEAR(da, (p.area - q.area) / (2 * h), 1e-5) << "face " << f << ", motion " << m;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(dt[i], (p.pt[i] - q.pt[i]) / (2 * h), 1e-5)
                    << "face " << f << ", motion " << m << ", point " << i;
        }
    }
    EXPECT_GT(tested, 0);
}

// The whole cavity of atomic spheres (centres and radii in A, one sphere an atom) with its added
// spheres, GEPOL-GB with 60 triangles a sphere, quietly; the tesserae in A.
struct Tessellation {
    int32_t nts = 0, nsph = 0;
    std::vector<int32_t> tsph, nvt, cut;  // cut: the tessera has an arc of another sphere
    std::vector<double> at, rel;          // areas, points less their sphere's centre (3 a tessera)
    std::vector<double> arc;              // the shortest arc of each tessera (chord, A)
    double shortest = 1e300;              // and of them all
};

Tessellation tessellate(const std::vector<std::array<double, 4>>& atoms, double ret, int32_t method = 1) {
    PCMOPT = Pcmopt{};
    PCMOPT.rsolv = 1.385;
    PCMOPT.ret = ret;
    PCMPAR = Pcmpar{};
    PCMITR = Pcmitr{};
    OUTPUT.nprint = 817;
    PCMDIM.mxsp = 60;
    PCMDIM.mxts = 60 * 60;
    pcm_size_spheres(PCMDIM.mxsp);
    pcm_size_tesserae(PCMDIM.mxts);
    PcmCavity& c = PCMCAV;
    for (size_t k = 0; k < atoms.size(); ++k) {
        c.xe[k] = atoms[k][0] * PCM_TOBOHR;
        c.ye[k] = atoms[k][1] * PCM_TOBOHR;
        c.ze[k] = atoms[k][2] * PCM_TOBOHR;
        c.rin[k] = atoms[k][3];
    }
    for (int k = 0; k < PCMDIM.mxsp; ++k) {
        c.alpha[k] = 1.0;
        c.inits[k] = 60;
        c.method[k] = method;
    }
    PCMPLY.nsph = int32_t(atoms.size());
    pedram();
    Tessellation t;
    t.nts = PCMDIM.nts;
    t.nsph = PCMPLY.nsph;
    for (int32_t i = 0; i < t.nts; ++i) {
        const int32_t s = c.tsph[i];
        t.tsph.push_back(s);
        t.nvt.push_back(c.nvt[i]);
        t.at.push_back(c.at[i] / PCM_TOBOHR2);
        t.rel.push_back((c.xt[i] - c.xe[s - 1]) / PCM_TOBOHR);
        t.rel.push_back((c.yt[i] - c.ye[s - 1]) / PCM_TOBOHR);
        t.rel.push_back((c.zt[i] - c.ze[s - 1]) / PCM_TOBOHR);
        bool cut = false;
        double arc = 1e300;
        for (int k = 0; k < c.nvt[i]; ++k) {
            cut = cut || c.tas[size_t(20) * i + k] != s;
            const size_t a = size_t(60) * i + 3 * k, b = size_t(60) * i + 3 * ((k + 1) % c.nvt[i]);
            arc = std::min(arc, std::hypot(c.tvx[a] - c.tvx[b], c.tvx[a + 1] - c.tvx[b + 1], c.tvx[a + 2] - c.tvx[b + 2]) /
                                    PCM_TOBOHR);
        }
        t.arc.push_back(arc);
        t.shortest = std::min(t.shortest, arc);
        t.cut.push_back(cut ? 1 : 0);
    }
    return t;
}

struct CavityCase {
    const char* name;
    std::vector<std::array<double, 4>> atoms;
    double ret;
    int32_t added;  // spheres the search adds
    bool rt;        // GEPOL-RT keeps the same tesserae over the difference step
    // Two circles meet on a third at a vertex: an arc of zero length there, and the tesserae beside
    // it gain or lose a vanishing arc with the step (their vertex counts change, their points jump,
    // their areas are smooth to first order only, so the differences are off by O(h)).
    bool triple = false;
};

const CavityCase kCavities[] = {
    {"two spheres", {{0.0, 0.0, 0.0, 1.5}, {0.31, 0.17, 2.03, 1.2}}, 100.0, 0, true},
    {"a free sphere beside a pair",
     {{0.0, 0.0, 0.0, 1.5}, {0.31, 0.17, 2.03, 1.2}, {6.5, 0.4, -0.3, 1.4}},
     100.0,
     0,
     true},
    {"an added sphere in the crevice", {{0.0, 0.0, 0.0, 1.5}, {0.13, 0.21, 2.27, 1.5}}, 0.2, 1, false},
    {"three atoms and their crevices",
     {{0.0, 0.0, 0.0, 1.6}, {2.9, 0.2, 0.1, 1.5}, {1.3, 2.4, -0.2, 1.7}},
     0.2,
     -1,
     false},
    {"added spheres of added spheres",
     {{0.0, 0.0, 0.0, 1.8}, {4.3, 0.3, 0.1, 1.5}, {2.15, 2.9, -0.2, 1.7}},
     0.05,
     11,
     true},
    // Water's default cavity: the circles of the two hydrogen spheres meet on the oxygen sphere
    // at a vertex of its tessellation, on the mirror plane.
    {"two equal spheres cutting a third symmetrically",
     {{0.0, 0.0, -0.1, 1.8}, {0.0, 0.75, 0.5, 1.44}, {0.0, -0.75, 0.5, 1.44}},
     100.0,
     0,
     false,
     true},
};

const char* const kMethods[3] = {", GEPOL-GB", ", GEPOL-AS", ", GEPOL-RT"};

class CavityDerivatives : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        int64_t words = 20000000;
        setfm(words);
    }
    void SetUp() override { PAR = Par{}; }
};

// GEPOL-GB (method 1), GEPOL-AS (method 2, which shrinks close tesserae of different spheres) and
// GEPOL-RT (method 3, which refines the triangles near the boundaries).
TEST_F(CavityDerivatives, MatchDifferencesOfTheRebuiltTessellation) {
    const double h = 1e-4;  // the crossings of the tessellation converge to 1e-10
    for (const int32_t method : {1, 2, 3})
        for (const CavityCase& cc : kCavities) {
            SCOPED_TRACE(std::string(cc.name) + kMethods[method - 1]);
            if (method == 3 && !cc.rt) continue;  // its refinement changes with the step
            const int32_t nat = int32_t(cc.atoms.size());
            const Tessellation t0 = tessellate(cc.atoms, cc.ret, method);
            if (cc.added >= 0) {
                ASSERT_EQ(t0.nsph, nat + cc.added);
            } else {
                ASSERT_GT(t0.nsph, nat);
            }
            // The triple point is there: an arc no longer than the crossing search's accuracy.
            const bool triple = cc.triple;
            if (triple) {
                ASSERT_LT(t0.shortest, 1e-7);
            } else {
                ASSERT_GT(t0.shortest, 1e-5);
            }
            std::vector<double> dt, da, dc, dr;
            ASSERT_EQ(cavity_derivatives(nat, dt, da, dc, dr), 0);
            const size_t nts = size_t(t0.nts), nsph = size_t(t0.nsph);
            for (int32_t i = 1; i <= nat; ++i)
                for (int32_t c = 1; c <= 3; ++c) {
                    // Steps h and, at a triple point, 2h: there the differences D(h) are off by a
                    // term linear in h, which 2 D(h) - D(2h) removes.
                    std::vector<Tessellation> moved(triple ? 4 : 2);
                    for (size_t l = 0; l < moved.size(); ++l) {
                        auto at = cc.atoms;
                        at[i - 1][c - 1] += (l % 2 == 0 ? 1 : -1) * h * double(1 + l / 2);
                        moved[l] = tessellate(at, cc.ret, method);
                        ASSERT_EQ(moved[l].tsph, t0.tsph);
                        if (!triple) {
                            ASSERT_EQ(moved[l].nvt, t0.nvt);
                        }
                    }
                    auto diff = [&](const std::vector<double> Tessellation::*v, size_t e) {
                        const double d1 = ((moved[0].*v)[e] - (moved[1].*v)[e]) / (2 * h);
                        if (!triple) return d1;
                        return 2 * d1 - ((moved[2].*v)[e] - (moved[3].*v)[e]) / (4 * h);
                    };
                    for (size_t s = 0; s < nts; ++s) {
                        const size_t ia = s + nts * ((i - 1) + size_t(nat) * (c - 1));
                        // The area of the tessera that carries the zero-length arc has a noise of
                        // 4e-8 A**2 of its own (the corners of that arc), which the differences
                        // feel as 5e-4.
                        const double tol = t0.arc[s] < 1e-7 ? 2e-3 : 2e-5;
                        EXPECT_NEAR(da[ia], diff(&Tessellation::at, s), tol)
                            << "tessera " << s + 1 << " atom " << i << " axis " << c;
                        // A point jumps when its tessera gains or loses a vertex.
                        bool same = true;
                        for (const Tessellation& t : moved) same = same && t.nvt[s] == t0.nvt[s];
                        if (!same) continue;
                        for (int32_t m = 1; m <= 3; ++m) {
                            const size_t it = s + nts * ((i - 1) + size_t(nat) * ((c - 1) + 3 * size_t(m - 1)));
                            EXPECT_NEAR(dt[it], diff(&Tessellation::rel, 3 * s + m - 1), 2e-5)
                                << "tessera " << s + 1 << " atom " << i << " axis " << c << " component " << m;
                        }
                    }
                }
            // With no added sphere only the atom's own sphere moves, exactly.
            if (t0.nsph != nat) continue;
            for (size_t k = 1; k <= nsph; ++k)
                for (int32_t i = 1; i <= nat; ++i)
                    for (int32_t c = 1; c <= 3; ++c) {
                        EXPECT_EQ(dr[(k - 1) + nsph * ((i - 1) + size_t(nat) * (c - 1))], 0.0);
                        for (int32_t m = 1; m <= 3; ++m)
                            EXPECT_EQ(dc[(k - 1) + nsph * ((i - 1) + size_t(nat) * ((c - 1) + 3 * size_t(m - 1)))],
                                      int32_t(k) == i && m == c ? 1.0 : 0.0);
                    }
        }
}

TEST_F(CavityDerivatives, TranslationAndUncutTesseraeLeaveTheTesseraeAlone) {
    for (const int32_t method : {1, 2, 3})
        for (const CavityCase& cc : kCavities) {
            SCOPED_TRACE(std::string(cc.name) + kMethods[method - 1]);
            const int32_t nat = int32_t(cc.atoms.size());
            const Tessellation t0 = tessellate(cc.atoms, cc.ret, method);
            std::vector<double> dt, da, dc, dr;
            ASSERT_EQ(cavity_derivatives(nat, dt, da, dc, dr), 0);
            const size_t nts = size_t(t0.nts), nsph = size_t(t0.nsph);
            // A tessera of an atom's sphere that no other sphere cuts moves rigidly with it (an added
            // sphere's own tesserae grow with it).
            std::vector<bool> free(nts);
            for (size_t s = 0; s < nts; ++s) free[s] = !t0.cut[s] && t0.tsph[s] <= nat;
            bool uncut = false;
            for (size_t s = 0; s < nts; ++s)
                for (int32_t c = 1; c <= 3; ++c) {
                    double sa = 0, st[3] = {0, 0, 0};
                    for (int32_t i = 1; i <= nat; ++i) {
                        const double a = da[s + nts * ((i - 1) + size_t(nat) * (c - 1))];
                        sa += a;
                        for (int32_t m = 1; m <= 3; ++m) {
                            const double x = dt[s + nts * ((i - 1) + size_t(nat) * ((c - 1) + 3 * size_t(m - 1)))];
                            st[m - 1] += x;
                            if (free[s]) {
                                EXPECT_EQ(x, 0.0) << "uncut tessera " << s + 1;
                            }
                        }
                        if (free[s]) {
                            EXPECT_EQ(a, 0.0) << "uncut tessera " << s + 1;
                        }
                    }
                    uncut = uncut || free[s];
                    EXPECT_NEAR(sa, 0.0, 1e-10) << "tessera " << s + 1 << " axis " << c;
                    for (double x : st) EXPECT_NEAR(x, 0.0, 1e-10) << "tessera " << s + 1 << " axis " << c;
                }
            EXPECT_TRUE(uncut);
            // Every sphere follows a translation rigidly.
            for (size_t k = 1; k <= nsph; ++k)
                for (int32_t c = 1; c <= 3; ++c) {
                    double sr = 0, sc[3] = {0, 0, 0};
                    for (int32_t i = 1; i <= nat; ++i) {
                        sr += dr[(k - 1) + nsph * ((i - 1) + size_t(nat) * (c - 1))];
                        for (int32_t m = 1; m <= 3; ++m)
                            sc[m - 1] += dc[(k - 1) + nsph * ((i - 1) + size_t(nat) * ((c - 1) + 3 * size_t(m - 1)))];
                    }
                    EXPECT_NEAR(sr, 0.0, 1e-12) << "sphere " << k;
                    for (int32_t m = 1; m <= 3; ++m)
                        EXPECT_NEAR(sc[m - 1], m == c ? 1.0 : 0.0, 1e-12) << "sphere " << k;
                }
        }
}

// Mirror-image atoms (y -> -y takes atom 2 to atom 3) move the area of a symmetric cavity alike:
// summed over the tesserae, along x and z the same, along y opposite, whether or not the
// tessellation puts the zero-length arc of the triple point on one side only.
TEST_F(CavityDerivatives, MirrorImageAtomsMoveTheAreaAlike) {
    for (const CavityCase& cc : kCavities) {
        if (!cc.triple) continue;
        for (const int32_t method : {1, 2}) {
            SCOPED_TRACE(std::string(cc.name) + kMethods[method - 1]);
            const Tessellation t0 = tessellate(cc.atoms, cc.ret, method);
            ASSERT_LT(t0.shortest, 1e-7);
            std::vector<double> dt, da, dc, dr;
            ASSERT_EQ(cavity_derivatives(3, dt, da, dc, dr), 0);
            const size_t nts = size_t(t0.nts);
            for (int32_t c = 1; c <= 3; ++c) {
                double s2 = 0, s3 = 0;
                for (size_t s = 0; s < nts; ++s) {
                    s2 += da[s + nts * (1 + 3 * size_t(c - 1))];
                    s3 += da[s + nts * (2 + 3 * size_t(c - 1))];
                }
                if (c > 1) {  // x leaves the plane of the atoms
                    EXPECT_GT(std::abs(s2), 0.1) << "axis " << c;
                }
                EXPECT_NEAR(s2, c == 2 ? -s3 : s3, 1e-8) << "axis " << c;
            }
        }
    }
}

// Spheres of 40 A: the tesserae are so large that the area of a cut one changes by more than
// 10 A**2 per A, and those derivatives are zeroed with a warning; the others stay exact.
TEST_F(CavityDerivatives, LargeAreaDerivativesAreZeroedWithAWarning) {
    const std::vector<std::array<double, 4>> atoms = {{0.0, 0.0, 0.0, 40.0}, {9.3, 5.1, 61.0, 36.0}};
    const double h = 1e-4;
    const Tessellation t0 = tessellate(atoms, 100.0);
    ASSERT_EQ(t0.nsph, 2);
    std::vector<double> dt, da, dc, dr;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    set_unit_stream(IOFILE.iw, out);
    const int32_t zeroed = cavity_derivatives(2, dt, da, dc, dr);
    set_unit_stream(IOFILE.iw, stdout);
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += char(ch);
    std::fclose(out);
    ASSERT_GT(zeroed, 0);
    EXPECT_NE(text.find(" WARNING.  THE PCM GRADIENT MAY NOT BE STABLE DUE\n TO LARGE GEOMETRIC DERIVATIVES OF THE "
                        "TESSERAE.\n ZEROED"),
              std::string::npos)
        << text;
    const size_t nts = size_t(t0.nts);
    int32_t large = 0;
    for (int32_t i = 1; i <= 2; ++i)
        for (int32_t c = 1; c <= 3; ++c) {
            auto moved = atoms;
            moved[i - 1][c - 1] += h;
            const Tessellation p = tessellate(moved, 100.0);
            moved[i - 1][c - 1] -= 2 * h;
            const Tessellation q = tessellate(moved, 100.0);
            ASSERT_EQ(p.nvt, t0.nvt);
            ASSERT_EQ(q.nvt, t0.nvt);
            for (size_t s = 0; s < nts; ++s) {
                const double fd = (p.at[s] - q.at[s]) / (2 * h), a = da[s + nts * ((i - 1) + 2 * size_t(c - 1))];
                if (std::abs(fd) > 10.0) {
                    ++large;
                    EXPECT_EQ(a, 0.0) << "tessera " << s + 1 << " atom " << i << " axis " << c;
                } else {
                    EXPECT_NEAR(a, fd, 1e-3) << "tessera " << s + 1 << " atom " << i << " axis " << c;
                }
            }
        }
    EXPECT_EQ(large, zeroed);
}

void to_stderr() { set_unit_stream(6, stderr); }

// The vertex (1, 0, 0) of the unit circle about the origin in the xy plane slides along y; a
// sphere centred at (2, 0, 0.5) meets that direction at a right angle.
TEST(VertexDerivativesDeathTest, TangentSlidingDirectionStops) {
    const double v[3] = {1, 0, 0}, a[3] = {0, 0, 0}, w[3] = {0, 1, 0}, ck[3] = {2, 0, 0.5};
    double dv[3] = {7, 7, 7};
    // Moving the sphere along y keeps the vertex on it: no motion, no stop.
    derver(2, v, a, w, ck, dv);
    for (double d : dv) EXPECT_EQ(d, 0.0);
    EXPECT_EXIT((to_stderr(), derver(1, v, a, w, ck, dv)), ::testing::ExitedWithCode(143), "DEATH IN ROUTINE DERVER");
    EXPECT_EXIT((to_stderr(), derver1(v, a, w, ck, 1.1, dv)), ::testing::ExitedWithCode(143),
                "DEATH IN ROUTINE DERVER1");
}

// Two spheres with a third added between them, given for three atoms: the third atom has no
// sphere (sphere 3 is the added one) and moves nothing; the others move as with two atoms.
TEST_F(CavityDerivatives, AnAtomWithoutASphereMovesNothing) {
    const std::vector<std::array<double, 4>> spheres = {{0.0, 0.0, 0.0, 1.5}, {0.13, 0.21, 2.27, 1.5}};
    const Tessellation t0 = tessellate(spheres, 0.2);
    ASSERT_EQ(t0.nsph, 3);
    std::vector<double> dt, da, dc, dr, dt2, da2, dc2, dr2;
    ASSERT_EQ(cavity_derivatives(3, dt, da, dc, dr), 0);
    ASSERT_EQ(cavity_derivatives(2, dt2, da2, dc2, dr2), 0);
    const size_t nts = size_t(t0.nts);
    for (size_t s = 0; s < nts; ++s)
        for (int32_t c = 1; c <= 3; ++c) {
            EXPECT_EQ(da[s + nts * (2 + 3 * size_t(c - 1))], 0.0) << "tessera " << s + 1;
            for (int32_t i = 1; i <= 2; ++i)
                EXPECT_EQ(da[s + nts * ((i - 1) + 3 * size_t(c - 1))], da2[s + nts * ((i - 1) + 2 * size_t(c - 1))]);
            for (int32_t m = 1; m <= 3; ++m)
                EXPECT_EQ(dt[s + nts * (2 + 3 * ((c - 1) + 3 * size_t(m - 1)))], 0.0) << "tessera " << s + 1;
        }
    for (size_t k = 0; k < 3; ++k)
        for (int32_t c = 1; c <= 3; ++c) {
            EXPECT_EQ(dr[k + 3 * (2 + 3 * size_t(c - 1))], 0.0);
            for (int32_t m = 1; m <= 3; ++m) EXPECT_EQ(dc[k + 3 * (2 + 3 * ((c - 1) + 3 * size_t(m - 1)))], 0.0);
        }
}

// Three spheres given for two atoms: the spheres cannot be the atoms'.
class CavityDerivativesDeathTest : public CavityDerivatives {};

TEST_F(CavityDerivativesDeathTest, MoreSpheresThanAtomsStops) {
    tessellate({{0.0, 0.0, 0.0, 1.5}, {0.31, 0.17, 2.03, 1.2}, {2.1, 0.4, -0.3, 1.4}}, 100.0);
    std::vector<double> dt, da, dc, dr;
    EXPECT_EXIT((to_stderr(), cavity_derivatives(2, dt, da, dc, dr)), ::testing::ExitedWithCode(143),
                "PEDRA: CONFUSION ABOUT SPHERE COUNTS. NESFP,NAT=     3     2");
}

// A gradient run of a fragment-molecular-orbital calculation has no cavity of its own to move:
// the cavity-derivative records stop it, before the memory line.
TEST_F(CavityDerivativesDeathTest, FragmentRunsStopBeforeTheRecords) {
    tessellate({{0.0, 0.0, 0.0, 1.5}, {0.31, 0.17, 2.03, 1.2}}, 100.0);
    INFOA.nat = 2;
    RUNOPT.runtyp = Word8("GRADIENT");
    PCMOPT.ipcder = 1;
    ASSERT_TRUE(pcm_cavity_records());
    PCMOPT.ipcder = 2;
    EXPECT_FALSE(pcm_cavity_records());
    PCMOPT.ipcder = 1;
    PCMPAR.ifmo = 1;
    // The stop's own lines follow the marker on unit 6 at once.
    EXPECT_EXIT((to_stderr(), std::fputs("STOP", stderr), std::fflush(stderr), pcm_write_cavity_records()),
                ::testing::ExitedWithCode(143), "^STOP EXECUTION OF KORVID TERMINATED -ABNORMALLY-");
    PCMPAR.ifmo = 0;
    RUNOPT.runtyp = Word8("ENERGY");
    EXPECT_FALSE(pcm_cavity_records());
    INFOA.nat = 0;
}

}  // namespace
}  // namespace korvid
