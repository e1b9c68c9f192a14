// Mass weighting, inertia and the projection of translations, rotations and the gradient
// direction, checked against projectors built here from orthonormalised rigid-body vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "derivatives/vibrations.h"
#include "input/molecule.h"

using namespace korvid;

namespace {

using Mat = std::vector<double>;

struct Molecule {
    std::vector<double> c, m;
    int nat() const { return int(m.size()); }
};

// Bent water, a non-planar four-atom molecule and a linear triatomic along z (bohr, amu).
const Molecule kWater{{0, 0, -0.1294, 0, 1.4941, 1.0274, 0, -1.4941, 1.0274}, {15.99491, 1.007825, 1.007825}};
const Molecule kAmmonia{{0.1, 0, -0.13, 1.8, 0, 0.6, -0.9, 1.56, 0.6, -0.9, -1.56, 0.64},
                        {14.00307, 1.007825, 1.007825, 2.014}};
const Molecule kLinear{{0, 0, -2.2, 0, 0, 0.1, 0, 0, 2.3}, {15.99491, 12.0, 31.97207}};

Mat random_symmetric(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Mat f(size_t(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) f[i + j * n] = f[j + i * n] = u(gen);
    return f;
}

// 1 - sum u u^T over an orthonormalised set of mass-weighted rigid-body vectors (and g).
Mat reference_projector(const Molecule& mol, bool rot, const std::vector<double>* g) {
    const int n = 3 * mol.nat();
    double tot = 0, com[3] = {0, 0, 0};
    for (int i = 0; i < mol.nat(); ++i) {
        tot += mol.m[i];
        for (int k = 0; k < 3; ++k) com[k] += mol.m[i] * mol.c[3 * i + k];
    }
    for (double& v : com) v /= tot;
    std::vector<std::vector<double>> vs;
    for (int a = 0; a < 3; ++a) {
        std::vector<double> v(n, 0.0);
        for (int i = 0; i < mol.nat(); ++i) v[3 * i + a] = std::sqrt(mol.m[i]);
        vs.push_back(v);
    }
    if (rot)
        for (int a = 0; a < 3; ++a) {
            std::vector<double> v(n, 0.0);
            for (int i = 0; i < mol.nat(); ++i) {
                double r[3];
                for (int k = 0; k < 3; ++k) r[k] = mol.c[3 * i + k] - com[k];
                const int b = (a + 1) % 3, c = (a + 2) % 3;  // e_a x r
                v[3 * i + b] = -r[c] * std::sqrt(mol.m[i]);
                v[3 * i + c] = r[b] * std::sqrt(mol.m[i]);
            }
            vs.push_back(v);
        }
    if (g) vs.push_back(*g);
    std::vector<std::vector<double>> basis;
    for (auto v : vs) {
        for (const auto& u : basis) {
            double d = 0;
            for (int k = 0; k < n; ++k) d += u[k] * v[k];
            for (int k = 0; k < n; ++k) v[k] -= d * u[k];
        }
        double s = 0;
        for (double x : v) s += x * x;
        if (s < 1e-12) continue;  // a linear molecule has only two rotations
        for (double& x : v) x /= std::sqrt(s);
        basis.push_back(v);
    }
    Mat p(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) p[i + i * n] = 1.0;
    for (const auto& u : basis)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) p[i + j * n] -= u[i] * u[j];
    return p;
}

Mat pfp(const Mat& p, const Mat& f, int n) {
    Mat t(size_t(n) * n, 0.0), r(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i) t[i + j * n] += f[i + k * n] * p[k + j * n];
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i) r[i + j * n] += p[k + i * n] * t[k + j * n];
    return r;
}

struct Prepared {
    std::vector<double> w, x;
    double total = 0, centre[3];
};
Prepared prepare(const Molecule& mol) {
    Prepared p;
    p.x.resize(3 * mol.nat());
    for (double m : mol.m)
        for (int k = 0; k < 3; ++k) p.w.push_back(1.0 / std::sqrt(m));
    cenmas(mol.nat(), 0, mol.c.data(), p.x.data(), p.total, p.centre, mol.m.data());
    return p;
}

// Projected matrices equal P F P with P from the orthonormalised rigid-body vectors: rotations
// on or off, with and without the gradient direction, bent, non-planar and linear molecules.
TEST(Projections, ForceConstantsMatchAnIndependentProjector) {
    struct Case {
        const Molecule* mol;
        bool rot, grad;
        int removed;  // rank of the projected-out space
    };
    const Case cases[] = {{&kWater, true, false, 6},  {&kWater, false, false, 3}, {&kWater, true, true, 7},
                          {&kAmmonia, true, false, 6}, {&kAmmonia, true, true, 7},  {&kLinear, true, false, 5},
                          {&kLinear, false, true, 4}};
    unsigned seed = 1;
    for (const Case& cs : cases) {
        const Molecule& mol = *cs.mol;
        const int n = 3 * mol.nat();
        Prepared pr = prepare(mol);
        Mat f = random_symmetric(n, seed++);
        std::vector<double> g(n);
        std::mt19937 gen(seed++);
        std::uniform_real_distribution<double> u(-1, 1);
        for (double& v : g) v = u(gen);
        // The gradient direction is taken orthogonal to the rigid motions, as a real one is.
        const Mat p0 = reference_projector(mol, true, nullptr);
        std::vector<double> gp(n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k) gp[i] += p0[i + k * n] * g[k];
        const Mat want = pfp(reference_projector(mol, cs.rot, cs.grad ? &gp : nullptr), f, n);
        Mat p(size_t(n) * n), t(size_t(n) * n);
        std::vector<double> gin = gp;
        prjfc(cs.grad, cs.rot, pr.total, f.data(), gin.data(), pr.x.data(), pr.w.data(), nullptr, p.data(), t.data(),
              mol.nat(), n, n);
        for (int k = 0; k < n * n; ++k) ASSERT_NEAR(f[k], want[k], 1e-10) << "case " << &cs - cases << " k " << k;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) ASSERT_EQ(f[i + j * n], f[j + i * n]);
        // The projector is 1 - Q with Q of the removed rank: its trace tells the rank.
        double trace = 0;
        for (int i = 0; i < n; ++i) trace += p[i + i * n];
        EXPECT_NEAR(n - trace, cs.removed, 1e-10) << "case " << &cs - cases;
        if (cs.grad) {
            double s = 0;
            for (double v : gin) s += v * v;
            EXPECT_NEAR(s, 1.0, 1e-14);
        }
    }
}

// Atoms and a rigid fragment: the projector removes the motions of the whole as one rigid body,
// the fragment turning right-handedly with the atoms (its rotation coordinates are those of its
// torques) and its centre moving with them; the fragment's own turn, not a motion of the whole,
// is kept in part.
TEST(Projections, AtomsWithAFragmentLoseTheirCommonRigidMotions) {
    const Molecule& mol = kWater;
    const int nat = mol.nat(), n3 = 3 * nat, n = n3 + 6;
    const double fm = 18.0153, fc[3] = {0.4, 3.1, -1.2};
    // The fragment's inertia tensor R diag(a) R^T, R a turn of 0.7 rad about z, and its roots.
    const double a[3] = {0.61, 1.15, 1.76}, cz = std::cos(0.7), sz = std::sin(0.7);
    const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    auto power = [&](double e, double* out) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double v = 0;
                for (int k = 0; k < 3; ++k) v += rz[i][k] * std::pow(a[k], e) * rz[j][k];
                out[i + 3 * j] = v;
            }
    };
    double inertia[9], root[9], inv_root[9];
    power(1.0, inertia);
    power(0.5, root);
    power(-0.5, inv_root);
    std::vector<double> w;
    for (double m : mol.m)
        for (int k = 0; k < 3; ++k) w.push_back(1.0 / std::sqrt(m));
    for (int k = 0; k < 3; ++k) w.push_back(1.0 / std::sqrt(fm));
    w.insert(w.end(), inv_root, inv_root + 9);
    w.insert(w.end(), root, root + 9);
    const double fragin[6] = {inertia[0], inertia[1], inertia[4], inertia[2], inertia[5], inertia[8]};
    std::vector<double> x(3 * (nat + 1));
    double total = 0, centre[3];
    cenmas(nat, 1, mol.c.data(), x.data(), total, centre, mol.m.data(), &fm, fc);
    Mat f(size_t(n) * n, 0.0), p(size_t(n) * n), t(size_t(n) * n);
    for (int i = 0; i < n; ++i) f[i + i * n] = 1.0;
    ASSERT_TRUE(
        prjfcm(false, true, total, f.data(), x.data(), nullptr, w.data(), fragin, p.data(), t.data(), nat, n3, n));
    auto project = [&](const std::vector<double>& v) {
        double s = 0;
        for (int i = 0; i < n; ++i) {
            double r = 0;
            for (int k = 0; k < n; ++k) r += p[i + k * n] * v[k];
            s += r * r;
        }
        return std::sqrt(s);
    };
    for (int e = 0; e < 3; ++e) {
        // A turn of the whole by a small angle about axis e, mass-weighted: every point moves by
        // e x (r - centre), the fragment turns by e.
        std::vector<double> turn(n, 0.0), own(n, 0.0);
        auto cross = [&](const double* r, double* out, double scale) {
            const double d[3] = {r[0] - centre[0], r[1] - centre[1], r[2] - centre[2]};
            const int b = (e + 1) % 3, c = (e + 2) % 3;
            out[b] = -d[c] * scale;
            out[c] = d[b] * scale;
        };
        for (int i = 0; i < nat; ++i) cross(&mol.c[3 * i], &turn[3 * i], std::sqrt(mol.m[i]));
        cross(fc, &turn[n3], std::sqrt(fm));
        for (int k = 0; k < 3; ++k) turn[n3 + 3 + k] = own[n3 + 3 + k] = root[k + 3 * e];
        EXPECT_LT(project(turn), 1e-12) << "axis " << e;
        EXPECT_GT(project(own), 0.1) << "axis " << e;
        std::vector<double> shift(n, 0.0);
        for (int i = 0; i < nat; ++i) shift[3 * i + e] = std::sqrt(mol.m[i]);
        shift[n3 + e] = std::sqrt(fm);
        EXPECT_LT(project(shift), 1e-12) << "axis " << e;
    }
    double trace = 0;
    for (int i = 0; i < n; ++i) trace += p[i + i * n];
    EXPECT_NEAR(n - trace, 6, 1e-10);
}

// A clean matrix (already projected) keeps exact zeros where the projector has them.
TEST(Projections, SmallProjectorElementsAreExactZeros) {
    const Molecule& mol = kWater;
    const int n = 9;
    Prepared pr = prepare(mol);
    Mat f(81, 0.0), p(81), t(81);
    for (int i = 0; i < n; ++i) f[i + i * n] = 1.0;
    prjfc(false, true, pr.total, f.data(), nullptr, pr.x.data(), pr.w.data(), nullptr, p.data(), t.data(), 3, n, n);
    // Water lies in the yz plane: x and the in-plane coordinates never mix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 1; k < 3; ++k) {
                EXPECT_EQ(p[3 * i + (3 * j + k) * n], 0.0);
                EXPECT_EQ(f[3 * i + (3 * j + k) * n], 0.0);
            }
}

TEST(Projections, SingleAtomIsLeftAloneWithAMessage) {
    PAR = Par{};
    const Molecule atom{{0.3, -0.2, 0.1}, {39.948}};
    Prepared pr = prepare(atom);
    Mat f = random_symmetric(3, 7), orig = f, p(9), t(9);
    std::FILE* out = std::tmpfile();
    std::FILE* saved = unit_stream(6);
    set_unit_stream(6, out);
    prjfc(false, true, pr.total, f.data(), nullptr, pr.x.data(), pr.w.data(), nullptr, p.data(), t.data(), 1, 3, 3);
    set_unit_stream(6, saved);
    std::rewind(out);
    char buf[256] = {};
    std::string text;
    while (std::fgets(buf, sizeof buf, out)) text += buf;
    std::fclose(out);
    EXPECT_NE(text.find(" PRJFCM: EVERY DIAGONAL ELEMENT IS ZERO?"), std::string::npos) << text;
    EXPECT_EQ(f, orig);
}

// The projected gradient carries no net force and no torque; a clean one comes back unchanged.
TEST(Projections, GradientLosesForceAndTorqueOnly) {
    PAR = Par{};
    INFOA = Infoa{};
    const double z[4] = {7, 1, 1, 1};
    const Molecule mol{kAmmonia.c, {14.00307, 1.007825, 1.007825, 1.007825}};
    INFOA.nat = 4;
    for (int i = 1; i <= 4; ++i) INFOA.zan[i] = INFOA.ian[i] = z[i - 1];
    std::vector<double> g = {0.3, -0.1, 0.2, -0.05, 0.04, 0.1, 0.02, -0.3, 0.07, 0.11, 0.2, -0.6};
    std::vector<double> x(12), wg(12), w(12), p(144);
    prjgrd(g.data(), mol.c.data(), x.data(), wg.data(), w.data(), p.data(), mol.m.data(), 4, 12, 12);
    double force[3] = {}, torque[3] = {}, com[3] = {}, tot = 0;
    for (int i = 0; i < 4; ++i) {
        tot += mol.m[i];
        for (int k = 0; k < 3; ++k) com[k] += mol.m[i] * mol.c[3 * i + k];
    }
    for (double& v : com) v /= tot;
    for (int i = 0; i < 4; ++i) {
        double r[3];
        for (int k = 0; k < 3; ++k) r[k] = mol.c[3 * i + k] - com[k];
        for (int k = 0; k < 3; ++k) force[k] += g[3 * i + k];
        torque[0] += r[1] * g[3 * i + 2] - r[2] * g[3 * i + 1];
        torque[1] += r[2] * g[3 * i] - r[0] * g[3 * i + 2];
        torque[2] += r[0] * g[3 * i + 1] - r[1] * g[3 * i];
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(force[k], 0.0, 1e-12);
        EXPECT_NEAR(torque[k], 0.0, 1e-12);
        EXPECT_DOUBLE_EQ(w[3 + k], 1.0 / std::sqrt(1.007825));
    }
    const std::vector<double> clean = g;
    prjgrd(g.data(), mol.c.data(), x.data(), wg.data(), w.data(), p.data(), mol.m.data(), 4, 12, 12);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(g[k], clean[k], 1e-13);
    // With effective fragments the gradient is not projected.
    std::vector<double> big(18, 0.0), gf = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    prjgrd(gf.data(), mol.c.data(), x.data(), big.data(), w.data(), p.data(), mol.m.data(), 4, 12, 18);
    EXPECT_EQ(gf[0], 1.0);
}

// Mass weighting and its inverse, with a fragment whose rotations carry 3x3 inertia factors.
TEST(Projections, MassWeightingAndItsInverse) {
    const int n3 = 6, nfrg = 1, n = n3 + 6 * nfrg;
    // Fragment inertia: a symmetric positive matrix, its inverse square root and square root.
    const double s[9] = {2.0, 0.3, 0.1, 0.3, 1.5, -0.2, 0.1, -0.2, 1.8};  // square root
    double inertia[9] = {}, inv[9] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) inertia[i + 3 * j] += s[i + 3 * k] * s[k + 3 * j];
    {
        // Inverse of s by cofactors.
        const double det = s[0] * (s[4] * s[8] - s[5] * s[7]) - s[3] * (s[1] * s[8] - s[2] * s[7]) +
                           s[6] * (s[1] * s[5] - s[2] * s[4]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
                inv[i + 3 * j] = (s[r0 + 3 * c0] * s[r1 + 3 * c1] - s[r0 + 3 * c1] * s[r1 + 3 * c0]) / det;
            }
    }
    std::vector<double> w = {0.25, 0.25, 0.25, 1.0, 1.0, 1.0, 0.1, 0.1, 0.1};
    w.insert(w.end(), inv, inv + 9);
    w.insert(w.end(), s, s + 9);
    // D: diagonal atoms and translations, inv block on the rotations.
    Mat d(size_t(n) * n, 0.0);
    for (int i = 0; i < 9; ++i) d[i + i * n] = w[i];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d[9 + i + (9 + j) * n] = inv[i + 3 * j];
    Mat f = random_symmetric(n, 11), orig = f;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < j; ++i) f[i + j * n] = 99.0;  // only the lower triangle is read
    Mat want(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k)
                for (int l = 0; l < n; ++l) want[i + j * n] += d[k + i * n] * orig[k + l * n] * d[l + j * n];
    std::vector<double> fp(n * (n + 1) / 2);
    hesmas(n3, n - n3, nfrg, f.data(), w.data(), fp.data(), 0);
    int ij = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++ij) {
            EXPECT_NEAR(f[i + j * n], want[i + j * n], 1e-13);
            EXPECT_NEAR(f[j + i * n], want[i + j * n], 1e-13);
            EXPECT_EQ(fp[ij], f[i + j * n]);
        }
    hesmas(n3, n - n3, nfrg, f.data(), w.data(), fp.data(), 1);
    for (int k = 0; k < n * n; ++k) EXPECT_NEAR(f[k], orig[k], 1e-12);

    std::vector<double> v = {1, 2, 3, 4, 5, 6, 0.5, -0.5, 2.0, 1.0, -1.0, 0.7}, out(n, -7.0), back(n, -7.0);
    efgrdm(n3, n - n3, nfrg, v.data(), w.data(), out.data(), 0);
    for (int k = 0; k < n3; ++k) EXPECT_EQ(out[k], -7.0);
    for (int a = 0; a < 3; ++a) {
        EXPECT_DOUBLE_EQ(out[6 + a], 0.1 * v[6 + a]);
        double r = 0;
        for (int b = 0; b < 3; ++b) r += inv[a + 3 * b] * v[9 + b];
        EXPECT_NEAR(out[9 + a], r, 1e-14);
    }
    efgrdm(n3, n - n3, nfrg, out.data(), w.data(), back.data(), 1);
    for (int k = n3; k < n; ++k) EXPECT_NEAR(back[k], v[k], 1e-13);
}

// Centre of mass, centred coordinates and principal moments of shapes with known moments.
TEST(Projections, CentreAndPrincipalMoments) {
    // Square of four equal masses in the xy plane about (1, 2, 3): moments 2ma^2, 2ma^2, 4ma^2.
    const double a = 1.3, m = 2.5;
    const double c[12] = {1 + a, 2, 3, 1 - a, 2, 3, 1, 2 + a, 3, 1, 2 - a, 3};
    const double masses[4] = {m, m, m, m};
    double xc[12], mom[3];
    inrtia(c, xc, masses, mom, 4);
    EXPECT_NEAR(mom[0], 2 * m * a * a, 1e-12);
    EXPECT_NEAR(mom[1], 2 * m * a * a, 1e-12);
    EXPECT_NEAR(mom[2], 4 * m * a * a, 1e-12);
    EXPECT_NEAR(xc[0], a, 1e-14);
    EXPECT_NEAR(xc[7], a, 1e-14);
    // Linear molecule: one zero moment, the others sum m_i z_i^2 about the centre.
    double xl[9], ml[3];
    inrtia(kLinear.c.data(), xl, kLinear.m.data(), ml, 3);
    double tot = 0, zc = 0;
    for (int i = 0; i < 3; ++i) tot += kLinear.m[i], zc += kLinear.m[i] * kLinear.c[3 * i + 2];
    zc /= tot;
    double iz = 0;
    for (int i = 0; i < 3; ++i) iz += kLinear.m[i] * std::pow(kLinear.c[3 * i + 2] - zc, 2);
    EXPECT_NEAR(ml[0], 0.0, 1e-12);
    EXPECT_NEAR(ml[1], iz, 1e-10);
    EXPECT_NEAR(ml[2], iz, 1e-10);
    // cenmas: a massless point gets factor 1.0; the centre ignores it.
    const double cc[6] = {0, 0, 1, 5, 5, 5}, mm[2] = {4.0, 0.0};
    double x[6], total, centre[3];
    cenmas(2, 0, cc, x, total, centre, mm);
    EXPECT_EQ(total, 4.0);
    EXPECT_EQ(centre[2], 1.0);
    EXPECT_EQ(x[2], 0.0);
    EXPECT_EQ(x[3], 5.0);
    EXPECT_EQ(x[5], 4.0);
}

}  // namespace
