// Matrix services of SCF-MI on small hand-made cases: the generalized eigenproblem, the guarded
// inverse, the level shift and the DIIS error, the fragment layout and the blocked first guess.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/lu.h"
#include "scf/scfmi.h"

namespace korvid {
namespace {

// Symmetric positive definite m x m matrix and a symmetric one, column-major.
std::vector<double> spd(int m, double off) {
    std::vector<double> s(size_t(m) * m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) s[i + j * m] = i == j ? 1.0 : off / (1 + std::abs(i - j));
    return s;
}
std::vector<double> sym(int m) {
    std::vector<double> f(size_t(m) * m);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) f[i + j * m] = i == j ? -2.0 + 0.7 * i : 0.1 * (i + j + 1) / (1 + i * j);
    return f;
}

TEST(ScfmiMatrices, GeneralizedEigenproblemIsSolved) {
    for (int m : {1, 3, 6}) {
        const auto s = spd(m, 0.3), f = sym(m);
        std::vector<double> e(m), v(size_t(m) * m);
        vbsolve(f.data(), s.data(), e.data(), v.data(), m);
        for (int k = 0; k < m; ++k) {
            if (k > 0) {
                EXPECT_LE(e[k - 1], e[k]);
            }
            // F v = e S v and v^T S v = 1.
            double norm = 0;
            for (int i = 0; i < m; ++i) {
                double fv = 0, sv = 0;
                for (int j = 0; j < m; ++j) {
                    fv += f[i + j * m] * v[j + k * m];
                    sv += s[i + j * m] * v[j + k * m];
                }
                EXPECT_NEAR(fv, e[k] * sv, 1e-12);
                norm += v[i + k * m] * sv;
            }
            EXPECT_NEAR(norm, 1.0, 1e-12);
        }
    }
}

TEST(ScfmiMatrices, InverseRefusesDependentColumns) {
    // Overlap of three vectors, the third a combination of the first two plus a trace of noise:
    // the pivots are not zero, yet the inverse carries no digits.
    struct Case {
        double eps;
        bool invertible;
    };
    for (Case c : {Case{1.0, true}, Case{1e-3, true}, Case{1e-9, false}, Case{0.0, false}}) {
        const double a[3][3] = {{1, 0.2, 0}, {0.1, 1, 0.3}, {0.3, -0.4, 0.9}};
        double v[3][3];
        for (int j = 0; j < 3; ++j) v[2][j] = 0.5 * a[0][j] + 0.5 * a[1][j] + c.eps * a[2][j];
        for (int j = 0; j < 3; ++j) v[0][j] = a[0][j], v[1][j] = a[1][j];
        std::vector<double> m(9), m0(9);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                for (int k = 0; k < 3; ++k) s += v[i][k] * v[j][k];
                m[i + 3 * j] = m0[i + 3 * j] = s;
            }
        if (c.eps > 0) {
            // The plain factorisation meets no zero pivot even where the inverse is noise.
            std::vector<double> lu = m;
            int ipvt[3], info = -1;
            dgefa(lu.data(), 3, 3, ipvt, info);
            EXPECT_EQ(info, 0) << c.eps;
        }
        EXPECT_EQ(mimxinv_try(m.data(), 3), c.invertible) << c.eps;
        if (c.invertible) {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    double s = 0;
                    for (int k = 0; k < 3; ++k) s += m0[i + 3 * k] * m[k + 3 * j];
                    EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9);
                }
        }
    }
}

TEST(ScfmiMatrices, LevelShiftRaisesOnlyTheVirtualSpace) {
    const int m = 5, nf = 2;
    const auto s = spd(m, 0.2), f = sym(m);
    std::vector<double> e(m), v(size_t(m) * m), e2(m), v2(size_t(m) * m);
    vbsolve(f.data(), s.data(), e.data(), v.data(), m);
    auto fs = f;
    levelshift(fs.data(), s.data(), v.data(), m, 0.5, nf);
    vbsolve(fs.data(), s.data(), e2.data(), v2.data(), m);
    for (int k = 0; k < m; ++k) EXPECT_NEAR(e2[k], k < nf ? e[k] : e[k] + 0.5, 1e-10) << k;
}

TEST(ScfmiMatrices, DiisErrorVanishesAtTheSolution) {
    const int m = 4, nf = 2;
    const auto s = spd(m, 0.25), f = sym(m);
    std::vector<double> e(m), v(size_t(m) * m), err(size_t(m) * m, 7.0);
    vbsolve(f.data(), s.data(), e.data(), v.data(), m);
    errore(v.data(), s.data(), f.data(), err.data(), m, nf);
    for (int k = 0; k < m * m; ++k) EXPECT_NEAR(err[k], 0.0, 1e-12);
    // Mixing an occupied vector with a virtual one gives an error of that size.
    for (int i = 0; i < m; ++i) v[i] = std::cos(0.1) * v[i] + std::sin(0.1) * v[i + 3 * m];
    errore(v.data(), s.data(), f.data(), err.data(), m, nf);
    double big = 0;
    for (int k = 0; k < m * m; ++k) big = std::max(big, std::abs(err[k]));
    EXPECT_GT(big, 1e-3);
}

// Each diagonalisation gives the occupied vectors a sign (and equal eigenvalues a rotation) of its
// own; DIIS combines errors of many iterations, so the error must not follow either.
TEST(ScfmiMatrices, DiisErrorIgnoresSignAndRotationOfTheOccupiedVectors) {
    const int m = 5, nf = 3;
    const auto s = spd(m, 0.2), f = sym(m);
    std::vector<double> e(m), v(size_t(m) * m);
    vbsolve(f.data(), s.data(), e.data(), v.data(), m);
    // Away from the solution: mix a virtual vector into the occupied ones.
    for (int j = 0; j < nf; ++j)
        for (int i = 0; i < m; ++i) v[i + j * m] += 0.05 * (j + 1) * v[i + 4 * m];
    std::vector<double> ref(size_t(m) * m), got(size_t(m) * m);
    errore(v.data(), s.data(), f.data(), ref.data(), m, nf);
    double big = 0;
    for (double x : ref) big = std::max(big, std::abs(x));
    ASSERT_GT(big, 1e-3);
    struct Case {
        const char* what;
        double c, sn, sign2;  // rotation of vectors 1 and 2 by (c, sn), then vector 3 times sign2
    };
    for (const Case& k : {Case{"sign of one vector", 1.0, 0.0, -1.0}, Case{"rotation of two", 0.8, 0.6, 1.0},
                          Case{"rotation and sign", 0.6, -0.8, -1.0}}) {
        auto w = v;
        for (int i = 0; i < m; ++i) {
            w[i] = k.c * v[i] + k.sn * v[i + m];
            w[i + m] = -k.sn * v[i] + k.c * v[i + m];
            w[i + 2 * m] = k.sign2 * v[i + 2 * m];
        }
        errore(w.data(), s.data(), f.data(), got.data(), m, nf);
        for (int q = 0; q < m * m; ++q) EXPECT_NEAR(got[q], ref[q], 1e-12) << k.what << " element " << q;
    }
}

TEST(ScfmiGuess, LocalisedOrbitalsGoToTheirFragmentsAndAreCut) {
    const int32_t nf[3] = {2, 1, 1}, mf[3] = {3, 2, 2};
    const MiBlocks b = mi_blocks(3, nf, mf);
    ASSERT_EQ(b.nbf, 7);
    ASSERT_EQ(b.nocc, 4);
    EXPECT_EQ(b.a, (std::vector<int>{0, 3, 5}));
    EXPECT_EQ(b.o, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(b.smf2, 17);
    // Localised orbitals: every one a full column; populations pick the owners 3, 1, 2, 1, the
    // last orbital tied between fragments 1 and 3 (the first wins).
    std::vector<double> c(7 * 7);
    for (size_t k = 0; k < c.size(); ++k) c[k] = 1.0 + 0.01 * double(k);
    const double pop[4 * 3] = {0.1, 0.2, 1.7, 1.8, 0.1, 0.1, 0.2, 1.6, 0.2, 0.9, 0.2, 0.9};
    std::vector<double> cb(7 * 4, -1.0), v(49, -1.0);
    miassign(c.data(), pop, b, cb.data(), v.data());
    // Fragment 1 holds orbitals 2 and 4, fragment 2 orbital 3, fragment 3 orbital 1.
    const int from[4] = {1, 3, 2, 0};
    for (int i = 0; i < 4; ++i) {
        const int k = b.frag_of_orb[i];
        for (int r = 0; r < 7; ++r) {
            const bool inside = r >= b.a[k] && r < b.a[k] + b.mf[k];
            EXPECT_EQ(cb[r + 7 * i], inside ? c[r + 7 * from[i]] : 0.0) << i << " " << r;
        }
    }
    // V holds the same columns in the fragment places, nothing else.
    for (int col = 0; col < 7; ++col)
        for (int r = 0; r < 7; ++r) {
            int orb = -1;
            for (int k = 0; k < 3; ++k)
                if (col >= b.a[k] && col < b.a[k] + b.nf[k]) orb = b.o[k] + col - b.a[k];
            EXPECT_EQ(v[r + 7 * col], orb < 0 ? 0.0 : cb[r + 7 * orb]) << col << " " << r;
        }
}

TEST(ScfmiGuess, SurplusOrbitalsOfOneFragmentLeaveAnEmptyColumnElsewhere) {
    const int32_t nf[2] = {1, 1}, mf[2] = {2, 2};
    const MiBlocks b = mi_blocks(2, nf, mf);
    std::vector<double> c(16, 1.0), cb(8), v(16);
    const double pop[4] = {2.0, 0.0, 1.9, 0.1};  // both orbitals on fragment 1
    miassign(c.data(), pop, b, cb.data(), v.data());
    for (int r = 0; r < 4; ++r) EXPECT_EQ(cb[r + 4], 0.0);  // fragment 2's orbital stays empty
    for (int r = 0; r < 4; ++r) EXPECT_EQ(cb[r], r < 2 ? 1.0 : 0.0);
}

TEST(ScfmiGuess, IndexSortKeepsEqualValuesInOrder) {
    const double e[6] = {0.3, -1.0, 0.3, -2.0, 5.0, -1.0};
    int idx[6];
    miindx(6, e, idx);
    const int want[6] = {3, 1, 5, 0, 2, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(idx[i], want[i]);
}

}  // namespace
}  // namespace korvid
