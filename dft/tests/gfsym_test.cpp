// The totally symmetric part of a grid-free spin density: the density function of the symmetrised
// matrix must be the group average of the density function of the matrix, checked point by point
// with basis functions evaluated from their Cartesian monomials (no transformation table involved).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "core/frames.h"
#include "core/run.h"
#include "dft/gridfree.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/scf.h"

namespace korvid {
namespace {

using Vec = std::vector<double>;
using Op = std::array<double, 9>;  // x' = t0 x + t1 y + t2 z, ...

// Cartesian powers of components 1..35 in the shell table's order.
constexpr int kPow[36][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
                             {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                             {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4},
                             {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3}, {0, 1, 3}, {2, 2, 0}, {2, 0, 2},
                             {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};

// Shell kinds: s, L (s and p of one exponent), p, d, f.
enum Kind { S, L, P, D, F };
struct ShellSpec {
    Kind kind;
    double ex;
};
struct AtomSpec {
    std::array<double, 3> r;
    int kind;  // index into the per-kind shell lists (equivalent atoms share one)
};
struct Molecule {
    const char* name;
    std::vector<Op> ops;
    std::vector<AtomSpec> atoms;
    std::vector<std::vector<ShellSpec>> shells;  // per atom kind
};

struct Shell {
    int atom, kmin, kmax, first;  // first: 0-based basis index
    double ex;
};

double dfact(int k) {
    double r = 1;
    for (int m = 2 * k - 1; m > 1; m -= 2) r *= m;
    return r;
}

std::array<double, 3> apply(const Op& m, const std::array<double, 3>& x) {
    return {m[0] * x[0] + m[1] * x[1] + m[2] * x[2], m[3] * x[0] + m[4] * x[1] + m[5] * x[2],
            m[6] * x[0] + m[7] * x[1] + m[8] * x[2]};
}

bool same_point(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) < 1e-9;
}

// Installs the operations, the shell table and the shell images (the shell of the same place on
// the atom the operation carries the shell's atom to); returns the shells.
std::vector<Shell> install(const Molecule& m) {
    SYMTRY.nt = int(m.ops.size());
    for (size_t t = 0; t < m.ops.size(); ++t)
        for (int k = 0; k < 9; ++k) SYMTRY.t[9 * t + 1 + k] = m.ops[t][k];
    FRAME = Frame{};
    std::vector<Shell> sh;
    std::vector<int> first_shell;  // per atom, 0-based index into sh
    int next = 0;
    for (size_t a = 0; a < m.atoms.size(); ++a) {
        first_shell.push_back(int(sh.size()));
        for (const ShellSpec& s : m.shells[m.atoms[a].kind]) {
            const int kmin = s.kind == S || s.kind == L ? 1 : s.kind == P ? 2 : s.kind == D ? 5 : 11;
            const int kmax = s.kind == S ? 1 : s.kind == L || s.kind == P ? 4 : s.kind == D ? 10 : 20;
            sh.push_back({int(a), kmin, kmax, next, s.ex});
            next += kmax - kmin + 1;
        }
    }
    NSHEL.nshell = int(sh.size());
    for (size_t i = 0; i < sh.size(); ++i) {
        const int s = int(i) + 1;
        NSHEL.katom[s] = sh[i].atom + 1;
        NSHEL.kmin[s] = sh[i].kmin, NSHEL.kmax[s] = sh[i].kmax;
        NSHEL.ktype[s] = sh[i].kmax == 1 ? 1 : sh[i].kmax == 4 ? 2 : sh[i].kmax == 10 ? 3 : 4;
        NSHEL.kloc[s] = sh[i].first + 1;
        NSHEL.kng[s] = 1;
        for (size_t t = 0; t < m.ops.size(); ++t) {
            const auto img = apply(m.ops[t], m.atoms[sh[i].atom].r);
            int b = -1;
            for (size_t a = 0; a < m.atoms.size(); ++a)
                if (same_point(img, m.atoms[a].r)) b = int(a);
            EXPECT_GE(b, 0) << m.name << ": operation " << t + 1 << " does not carry atom " << sh[i].atom + 1;
            if (b < 0) b = sh[i].atom;
            SYMSHL.mapshl[s][t + 1] = first_shell[b] + s - 1 - first_shell[sh[i].atom] + 1;
        }
    }
    // Inverse of each operation (the transpose of an orthogonal matrix).
    for (size_t t = 0; t < m.ops.size(); ++t)
        for (size_t u = 0; u < m.ops.size(); ++u) {
            bool inv = true;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) inv = inv && std::fabs(m.ops[u][3 * r + c] - m.ops[t][3 * c + r]) < 1e-12;
            if (inv) SYMSHL.invt[t + 1] = int(u) + 1;
        }
    OUTPUT.normf = OUTPUT.normp = 0;
    trmat();
    INFOA.num = next;
    for (int i = 1; i <= next; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    return sh;
}

// Values of every basis function at x: normalised Cartesian components of one primitive.
Vec basis_values(const Molecule& m, const std::vector<Shell>& sh, const std::array<double, 3>& x) {
    Vec v;
    for (const Shell& s : sh) {
        const auto& a = m.atoms[s.atom].r;
        const double d[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
        const double g = std::exp(-s.ex * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        for (int c = s.kmin; c <= s.kmax; ++c) {
            const int* p = kPow[c];
            const double norm = 1.0 / std::sqrt(dfact(p[0]) * dfact(p[1]) * dfact(p[2]));
            v.push_back(norm * std::pow(d[0], p[0]) * std::pow(d[1], p[1]) * std::pow(d[2], p[2]) * g);
        }
    }
    return v;
}

double density(const Vec& p, const Vec& phi) {
    const size_t n = phi.size();
    double r = 0;
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i) r += p[j * n + i] * phi[i] * phi[j];
    return r;
}

Vec random_density(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec p(size_t(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) p[size_t(j) * n + i] = p[size_t(i) * n + j] = u(rng);
    return p;
}

Op rot_z(double a) { return {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1}; }
// Reflection in the plane that holds the z axis and the direction at angle a in the xy plane.
Op mirror_z(double a) { return {std::cos(2 * a), std::sin(2 * a), 0, std::sin(2 * a), -std::cos(2 * a), 0, 0, 0, 1}; }

std::vector<Molecule> molecules() {
    const double c3 = 2 * M_PI / 3;
    std::vector<Molecule> ms;
    // Water in the yz plane: an s, an L, a p and a d shell on oxygen, s and p on each hydrogen.
    ms.push_back({"C2v",
                  {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                   {-1, 0, 0, 0, -1, 0, 0, 0, 1},
                   {1, 0, 0, 0, -1, 0, 0, 0, 1},
                   {-1, 0, 0, 0, 1, 0, 0, 0, 1}},
                  {{{0, 0, 0.12}, 0}, {{0, 1.43, -0.9}, 1}, {{0, -1.43, -0.9}, 1}},
                  {{{S, 0.9}, {L, 0.55}, {P, 0.3}, {D, 0.7}}, {{S, 0.5}, {P, 0.8}}}});
    // Ethylene on the x axis: s, L and d on each carbon, s and p on each hydrogen; eight operations.
    std::vector<Op> d2h;
    for (int sx : {1, -1})
        for (int sy : {1, -1})
            for (int sz : {1, -1}) d2h.push_back({double(sx), 0, 0, 0, double(sy), 0, 0, 0, double(sz)});
    ms.push_back({"D2h",
                  d2h,
                  {{{1.26, 0, 0}, 0},
                   {{-1.26, 0, 0}, 0},
                   {{2.33, 1.74, 0}, 1},
                   {{2.33, -1.74, 0}, 1},
                   {{-2.33, 1.74, 0}, 1},
                   {{-2.33, -1.74, 0}, 1}},
                  {{{S, 0.8}, {L, 0.45}, {D, 0.6}}, {{S, 0.5}, {P, 0.9}}}});
    // Ammonia: the three-fold axis mixes the Cartesian d and f components of nitrogen (no
    // orthonormal set of them is carried into itself), and moves the hydrogen p shells.
    ms.push_back({"C3v",
                  {rot_z(0), rot_z(c3), rot_z(-c3), mirror_z(0), mirror_z(c3 / 2), mirror_z(-c3 / 2)},
                  {{{0, 0, 0.21}, 0},
                   {{1.77, 0, -0.48}, 1},
                   {{1.77 * std::cos(c3), 1.77 * std::sin(c3), -0.48}, 1},
                   {{1.77 * std::cos(c3), -1.77 * std::sin(c3), -0.48}, 1}},
                  {{{S, 0.9}, {L, 0.5}, {D, 0.65}, {F, 0.8}}, {{S, 0.55}, {P, 0.7}}}});
    return ms;
}

TEST(GfSymmetricPart, DensityFunctionBecomesItsGroupAverage) {
    for (const Molecule& m : molecules()) {
        SCOPED_TRACE(m.name);
        const std::vector<Shell> sh = install(m);
        const int n = INFOA.num, nt = SYMTRY.nt;
        const Vec p0 = random_density(n, 31 + nt);
        Vec p = p0;
        symmetric_part(p.data(), n);
        Vec twice = p;
        symmetric_part(twice.data(), n);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-2.5, 2.5);
        double worst = 0, spread = 0;
        for (int k = 0; k < 40; ++k) {
            const std::array<double, 3> x = {u(rng), u(rng), u(rng)};
            double avg = 0;
            for (int t = 0; t < nt; ++t) avg += density(p0, basis_values(m, sh, apply(m.ops[t], x))) / nt;
            const Vec phi = basis_values(m, sh, x);
            const double got = density(p, phi);
            const double scale = std::max(1.0, std::fabs(avg));
            worst = std::max(worst, std::fabs(got - avg) / scale);
            // A symmetric density is left as it is.
            EXPECT_NEAR(density(twice, phi), got, 1e-12 * scale) << "point " << k;
            // The fixture must make the symmetrisation matter.
            spread = std::max(spread, std::fabs(density(p0, phi) - avg) / scale);
        }
        EXPECT_LT(worst, 1e-12);
        EXPECT_GT(spread, 1e-2);
        // The symmetrised matrix stays symmetric.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < j; ++i) EXPECT_NEAR(p[size_t(j) * n + i], p[size_t(i) * n + j], 1e-14);
    }
    SYMTRY.nt = 1;
}

TEST(GfSymmetricPart, OneOperationLeavesTheMatrixAlone) {
    Molecule m = molecules()[0];
    m.ops.resize(1);
    install(m);
    const int n = INFOA.num;
    const Vec p0 = random_density(n, 3);
    Vec p = p0;
    symmetric_part(p.data(), n);
    EXPECT_EQ(p, p0);
}

}  // namespace
}  // namespace korvid
