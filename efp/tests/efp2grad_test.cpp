// The derivative pieces of the second-model fragment gradients: the orbital rotation derivatives
// and the derivative overlap and kinetic integrals, against finite rotations and differences.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "efp/efp2.h"
#include "integrals/integrals.h"

namespace korvid {
namespace {

// A basis held in arrays indexed from 1 as the shell tables are; shells of kind S, P, L, D, F, G.
struct Basis {
    std::vector<double> ex{0}, cs{0}, cp{0}, cd{0}, cf{0}, cg{0};
    std::vector<int32_t> kstart{0}, katom{0}, ktype{0}, kng{0}, kloc{0}, kmin{0}, kmax{0};
    std::vector<double> xyz;
    int nbf = 0;
    void centre(double x, double y, double z) { xyz.insert(xyz.end(), {x, y, z}); }
    // Primitives (exponent, coefficient, and for L the p coefficient).
    void shell(char kind, int atom, std::vector<std::array<double, 3>> prims) {
        int type = 1, first = 1, last = 1;
        switch (kind) {
            case 'P': type = 2, first = 2, last = 4; break;
            case 'L': type = 2, first = 1, last = 4; break;
            case 'D': type = 3, first = 5, last = 10; break;
            case 'F': type = 4, first = 11, last = 20; break;
            case 'G': type = 5, first = 21, last = 35; break;
            default: break;
        }
        kstart.push_back(int32_t(ex.size()));
        katom.push_back(atom);
        ktype.push_back(type);
        kng.push_back(int32_t(prims.size()));
        kloc.push_back(nbf + 1);
        kmin.push_back(first);
        kmax.push_back(last);
        nbf += last - first + 1;
        for (const auto& p : prims) {
            ex.push_back(p[0]);
            cs.push_back(kind == 'S' || kind == 'L' ? p[1] : 0.0);
            cp.push_back(kind == 'P' ? p[1] : kind == 'L' ? p[2] : 0.0);
            cd.push_back(kind == 'D' ? p[1] : 0.0);
            cf.push_back(kind == 'F' ? p[1] : 0.0);
            cg.push_back(kind == 'G' ? p[1] : 0.0);
        }
    }
    EfpShells shells() const {
        EfpShells s;
        s.nshell = int32_t(kstart.size()) - 1;
        s.ex = ex.data(), s.cs = cs.data(), s.cp = cp.data(), s.cd = cd.data(), s.cf = cf.data(), s.cg = cg.data();
        s.kstart = kstart.data(), s.katom = katom.data(), s.ktype = ktype.data(), s.kng = kng.data();
        s.kloc = kloc.data(), s.kmin = kmin.data(), s.kmax = kmax.data();
        s.xyz = xyz.data();
        return s;
    }
};

// ---------------------------------------------------------------- dervec

// Fragment type 1 with one shell of each kind S, P, L, D, F, G (39 functions) in EFPBAS.
struct ShellSpan {
    int first_bf, first_comp, last_comp;
};
const std::vector<ShellSpan> kSpans = {{1, 1, 1}, {2, 2, 4}, {5, 1, 4}, {9, 5, 10}, {15, 11, 20}, {25, 21, 35}};
constexpr int kNbf = 39;

class Dervec : public ::testing::Test {
  protected:
    void SetUp() override {
        EFPBAS = Efpbas{};
        FRGINF = Frginf{};
        FRGTYP = Frgtyp{};
        PAULMO = Paulmo{};
        EFPCMO = Efpcmo{};
        EFPBAS.n_shells[1] = int32_t(kSpans.size());
        for (size_t s = 0; s < kSpans.size(); ++s) {
            EFPBAS.shell_first_bf[1][s + 1] = kSpans[s].first_bf;
            EFPBAS.shell_first_comp[1][s + 1] = kSpans[s].first_comp;
            EFPBAS.shell_last_comp[1][s + 1] = kSpans[s].last_comp;
        }
        FRGINF.nfrag = 2;
        FRGTYP.frag_type[1] = FRGTYP.frag_type[2] = 1;
    }
};

double odd_fact(int n) {
    double v = 1;
    for (int k = 2 * n - 1; k > 1; k -= 2) v *= k;
    return v;
}
// The angular part of a shell's share of an orbital at r: sum c(m) N(m) x^a y^b z^c.
double shell_value(const std::vector<double>& c, const ShellSpan& sp, int row0, const double* r) {
    double v = 0;
    for (int comp = sp.first_comp; comp <= sp.last_comp; ++comp) {
        const CartPow& p = cart_powers(comp);
        const double n = 1 / std::sqrt(odd_fact(p.lx) * odd_fact(p.ly) * odd_fact(p.lz));
        v += c[row0 + comp - sp.first_comp] * n * std::pow(r[0], p.lx) * std::pow(r[1], p.ly) * std::pow(r[2], p.lz);
    }
    return v;
}

// A p shell (0, cz, -cy), (-cz, 0, cx), (cy, -cx, 0); an L shell the same on its p part with the
// s entry left 0; s rows zero; fragment 1 with no LMOs owns no columns in mode 1.
TEST_F(Dervec, PBlocksAndColumnsOfEachFragment) {
    PAULMO.n_lmo[1] = 0;
    PAULMO.n_lmo[2] = 1;
    std::vector<double> c(kNbf, 0.0), dc(3 * kNbf, -9.0);
    c[0] = 0.8;                                    // s
    c[1] = 0.3, c[2] = -0.5, c[3] = 0.7;           // p
    c[4] = 0.4, c[5] = 0.2, c[6] = 0.6, c[7] = -0.1;  // L
    dervec(1, dc.data(), c.data(), kNbf, 1);
    const double want[3][3] = {{0, 0.7, 0.5}, {-0.7, 0, 0.3}, {-0.5, -0.3, 0}};
    const double wantl[3][3] = {{0, -0.1, -0.6}, {0.1, 0, 0.2}, {0.6, -0.2, 0}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(dc[k * kNbf + 0], 0.0) << k;
        EXPECT_EQ(dc[k * kNbf + 4], 0.0) << k;
        for (int a = 0; a < 3; ++a) {
            EXPECT_DOUBLE_EQ(dc[k * kNbf + 1 + a], want[k][a]) << k << a;
            EXPECT_DOUBLE_EQ(dc[k * kNbf + 5 + a], wantl[k][a]) << k << a;
        }
    }
    // Mode 2: one canonical column per fragment of the type, so two columns.
    EFPCMO.n_ao[1] = 1;
    std::vector<double> c2(2 * kNbf, 0.0), dc2(6 * kNbf, -9.0);
    c2[kNbf + 1] = 1.0;  // second fragment's column: p_x only
    dervec(2, dc2.data(), c2.data(), kNbf, 2);
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < kNbf; ++r) EXPECT_EQ(dc2[(k * 2 + 0) * kNbf + r], 0.0);
    EXPECT_DOUBLE_EQ(dc2[(1 * 2 + 1) * kNbf + 3], 1.0);   // y block: z entry = c(x)
    EXPECT_DOUBLE_EQ(dc2[(2 * 2 + 1) * kNbf + 2], -1.0);  // z block: y entry = -c(x)
}

// d, f and g shells: each block is minus the first-order change of the shell function under a
// right-handed rotation about its axis, by central differences of the rotated function at
// scattered points; and two entries of the d shell's y block by value.
TEST_F(Dervec, HigherShellsAreMinusTheChangeUnderRotation) {
    PAULMO.n_lmo[1] = 1;
    PAULMO.n_lmo[2] = 0;
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> c(kNbf), dc(3 * kNbf);
    for (auto& v : c) v = u(gen);
    dervec(1, dc.data(), c.data(), kNbf, 1);
    const double h = 1e-4;
    for (size_t s = 3; s < kSpans.size(); ++s) {
        const int row0 = kSpans[s].first_bf - 1;
        for (int k = 0; k < 3; ++k) {
            std::vector<double> dk(dc.begin() + k * kNbf, dc.begin() + (k + 1) * kNbf);
            for (int pt = 0; pt < 6; ++pt) {
                const double r[3] = {u(gen), u(gen), u(gen)};
                // phi rotated by t: phi(R(-t) r).
                auto rotated = [&](double t) {
                    const int i = (k + 1) % 3, j = (k + 2) % 3;
                    double q[3] = {r[0], r[1], r[2]};
                    q[i] = std::cos(t) * r[i] + std::sin(t) * r[j];
                    q[j] = -std::sin(t) * r[i] + std::cos(t) * r[j];
                    return shell_value(c, kSpans[s], row0, q);
                };
                const double change = (rotated(h) - rotated(-h)) / (2 * h);
                EXPECT_NEAR(shell_value(dk, kSpans[s], row0, r), -change, 1e-7) << "shell " << s << " axis " << k;
            }
        }
    }
    // y block of the d shell: xx = -sqrt3 c(xz), xz = (2/sqrt3)(c(xx) - c(zz)).
    const int d0 = kSpans[3].first_bf - 1;
    EXPECT_NEAR(dc[kNbf + d0 + 0], -1.73205080756888 * c[d0 + 4], 1e-14);
    EXPECT_NEAR(dc[kNbf + d0 + 4], 1.1547005383792497 * (c[d0 + 0] - c[d0 + 2]), 1e-14);
}

// ---------------------------------------------------------------- dstint

// Two centres per side with L, P, D and F shells.
Basis row_basis(double dx, double dy, double dz) {
    Basis b;
    b.centre(0.1 + dx, -0.2 + dy, 0.3 + dz);
    b.centre(1.0 + dx, 0.5 + dy, -0.4 + dz);
    b.shell('L', 1, {{1.3, 0.4, 0.5}, {0.35, 0.7, 0.6}});
    b.shell('D', 2, {{0.9, 0.8, 0}});
    b.shell('F', 1, {{0.7, 0.6, 0}});
    return b;
}
Basis col_basis() {
    Basis b;
    b.centre(1.9, -1.1, 0.6);
    b.centre(0.4, 0.9, 1.5);
    b.shell('S', 1, {{2.1, 0.5, 0}, {0.5, 0.6, 0}});
    b.shell('P', 2, {{0.8, 0.9, 0}});
    b.shell('D', 1, {{0.6, 0.7, 0}});
    b.shell('G', 2, {{0.9, 0.5, 0}});
    return b;
}

class Dstint : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        OUTPUT.itol = 20;
        OUTPUT.normf = OUTPUT.normp = GetParam();
        FGRAD = Fgrad{};
        FGRAD.efcent[1] = {0.4, 0.1, -0.3};
    }
};

// Blocks 1-3 are the central differences of stint under a translation of the row centres, blocks
// 4-6 minus those under a right-handed rotation of the row centres about the centre of mass
// (orientation held), for the overlap and the kinetic energy alike.
TEST_P(Dstint, BlocksEqualDifferencesOfStint) {
    const Basis rb = row_basis(0, 0, 0), cb = col_basis();
    const int nr = rb.nbf, nc = cb.nbf, ld = nr + 1;
    const int64_t blk = int64_t(nc) * ld;
    std::vector<double> ds(6 * blk), dt(6 * blk);
    dstint(1, ds.data(), dt.data(), nc, ld, cb.shells(), rb.shells());
    const double h = 1e-4;
    std::vector<double> sp(blk), tp(blk), sm(blk), tm(blk);
    for (int k = 0; k < 6; ++k) {
        auto moved = [&](double t) {
            Basis b = rb;
            const auto& R = FGRAD.efcent[1];
            for (size_t a = 0; a < b.xyz.size(); a += 3) {
                if (k < 3) {
                    b.xyz[a + k] += t;
                } else {
                    const int i = (k - 3 + 1) % 3, j = (k - 3 + 2) % 3;
                    const double ri = b.xyz[a + i] - R[i], rj = b.xyz[a + j] - R[j];
                    b.xyz[a + i] = R[i] + std::cos(t) * ri - std::sin(t) * rj;
                    b.xyz[a + j] = R[j] + std::sin(t) * ri + std::cos(t) * rj;
                }
            }
            return b;
        };
        const Basis bp = moved(h), bm = moved(-h);
        stint(sp.data(), tp.data(), nc, ld, cb.shells(), bp.shells());
        stint(sm.data(), tm.data(), nc, ld, cb.shells(), bm.shells());
        const double sign = k < 3 ? 1 : -1;
        double big = 0;
        for (int nu = 0; nu < nc; ++nu)
            for (int mu = 0; mu < nr; ++mu) {
                const int64_t at = mu + int64_t(ld) * nu;
                EXPECT_NEAR(ds[k * blk + at], sign * (sp[at] - sm[at]) / (2 * h), 1e-7) << k << " " << mu << " " << nu;
                EXPECT_NEAR(dt[k * blk + at], sign * (tp[at] - tm[at]) / (2 * h), 1e-7) << k << " " << mu << " " << nu;
                big = std::max(big, std::abs(ds[k * blk + at]));
            }
        EXPECT_GT(big, 1e-3) << k;  // the pair overlaps: the block is not empty
        for (int nu = 0; nu < nc; ++nu) EXPECT_EQ(ds[k * blk + nr + int64_t(ld) * nu], 0.0);  // padding row
    }
}

// Exchanging the roles gives the derivatives for the column centres: minus blocks 1-3.
TEST_P(Dstint, ColumnCentreDerivativeIsMinusTheRowOne) {
    const Basis rb = row_basis(0, 0, 0), cb = col_basis();
    const int nr = rb.nbf, nc = cb.nbf;
    std::vector<double> ds(6 * nc * nr), dt(ds.size()), es(6 * nr * nc), et(es.size());
    dstint(1, ds.data(), dt.data(), nc, nr, cb.shells(), rb.shells());
    dstint(1, es.data(), et.data(), nr, nc, rb.shells(), cb.shells());
    for (int k = 0; k < 3; ++k)
        for (int nu = 0; nu < nc; ++nu)
            for (int mu = 0; mu < nr; ++mu) {
                EXPECT_NEAR(ds[k * nc * nr + mu + nr * nu], -es[k * nr * nc + nu + nc * mu], 1e-10);
                EXPECT_NEAR(dt[k * nc * nr + mu + nr * nu], -et[k * nr * nc + nu + nc * mu], 1e-10);
            }
}

// Rows centred at the centre of mass have no rotational part; sets far apart give twelve zero
// blocks; for two s primitives block 1 is -2 a b (A - B)_x / p times their overlap.
TEST_P(Dstint, CentredRowsFarSetsAndAnSPair) {
    Basis at_r;
    at_r.centre(0.4, 0.1, -0.3);
    at_r.shell('D', 1, {{0.9, 1.0, 0}});
    const Basis cb = col_basis();
    const int nr = at_r.nbf, nc = cb.nbf;
    std::vector<double> ds(6 * nc * nr), dt(ds.size());
    dstint(1, ds.data(), dt.data(), nc, nr, cb.shells(), at_r.shells());
    for (int64_t i = 3 * nc * nr; i < 6 * nc * nr; ++i) {
        EXPECT_NEAR(ds[i], 0.0, 1e-15);
        EXPECT_NEAR(dt[i], 0.0, 1e-15);
    }
    const Basis far = row_basis(60, 0, 0);
    std::vector<double> fs(6 * nc * far.nbf, 1.0), ft(fs.size(), 1.0);
    dstint(1, fs.data(), ft.data(), nc, far.nbf, cb.shells(), far.shells());
    for (size_t i = 0; i < fs.size(); ++i) {
        EXPECT_EQ(fs[i], 0.0);
        EXPECT_EQ(ft[i], 0.0);
    }
    Basis a, b;
    a.centre(0.3, 0.2, -0.1);
    b.centre(1.1, -0.4, 0.5);
    a.shell('S', 1, {{0.8, 1.0, 0}});
    b.shell('S', 1, {{1.4, 1.0, 0}});
    double s = 0, t = 0, d[6], e[6];
    stint(&s, &t, 1, 1, b.shells(), a.shells());
    dstint(1, d, e, 1, 1, b.shells(), a.shells());
    EXPECT_NEAR(d[0], -2 * 0.8 * 1.4 * (0.3 - 1.1) / 2.2 * s, 1e-14);
}

INSTANTIATE_TEST_SUITE_P(Normalisation, Dstint, ::testing::Values(0, 1));

// ---------------------------------------------------------------- defcef, defdef, defqef

// Fragment 1 (moving, centre of mass R) owns points 1 and 2, fragment 2 point 3; each point has a
// charge, a dipole and a second moment.
class DerivativePotential : public ::testing::Test {
  protected:
    void SetUp() override {
        OUTPUT.itol = 20;
        OUTPUT.normf = OUTPUT.normp = 0;
        FRGINF = Frginf{};
        EFMULT = Efmult{};
        FGRAD = Fgrad{};
        FGRAD.efcent[1] = {0.4, 0.1, -0.3};
        FRGINF.nfrag = 2;
        FRGINF.n_mult_pts[1] = 2;
        FRGINF.n_mult_pts[2] = 1;
        FRGINF.total_mult_pts = 3;
        FRGINF.first_mult_pt[1] = 1;
        FRGINF.first_mult_pt[2] = 3;
        const std::array<double, 3> r[3] = {{0.5, 1.5, -0.7}, {-1.1, 0.2, 0.9}, {2.0, -1.0, 1.4}};
        for (int p = 1; p <= 3; ++p) {
            EFMULT.mult_xyz[p] = r[p - 1];
            EFMULT.mult_charge[p] = {-0.3 * p, 0.2};
            EFMULT.mult_dipole[p] = {0.1 * p, -0.2, 0.15};
            EFMULT.mult_quad[p] = {0.3, -0.1 * p, 0.2, 0.05, -0.07, 0.11};
        }
    }
    // The three energy members over rows `row` and columns `col`, points sel.
    static std::vector<double> potential(int sel, const Basis& col, const Basis& row, int ld) {
        std::vector<double> v(size_t(ld) * col.nbf, 0.0), quad(18);
        int32_t flags[3];
        efcef(v.data(), sel, col.nbf, ld, col.shells(), row.shells(), flags);
        efdef(v.data(), sel, col.nbf, ld, col.shells(), row.shells(), flags);
        efqef(v.data(), sel, col.nbf, ld, col.shells(), row.shells(), flags, quad.data());
        return v;
    }
    // The three derivative members added into der.
    static void derivative(std::vector<double>& der, int mode, int jfrg, int l1, int l2, const Basis& set1,
                           const Basis& set2) {
        std::vector<double> quad(18);
        int32_t flags[3];
        defcef(mode, 1, der.data(), jfrg, l1, l2, set1.shells(), set2.shells(), flags);
        defdef(mode, 1, der.data(), jfrg, l1, l2, set1.shells(), set2.shells(), flags);
        defqef(mode, 1, der.data(), jfrg, l1, l2, set1.shells(), set2.shells(), flags, quad.data());
    }
    // Basis b moved rigidly: k < 3 translation by t along k, else a right-handed turn by t about
    // axis k - 3 through R.
    static void move_points(std::vector<double>& xyz, int k, double t) {
        const auto& R = FGRAD.efcent[1];
        for (size_t a = 0; a < xyz.size(); a += 3) {
            if (k < 3) {
                xyz[a + k] += t;
                continue;
            }
            const int i = (k - 3 + 1) % 3, j = (k - 3 + 2) % 3;
            const double ri = xyz[a + i] - R[i], rj = xyz[a + j] - R[j];
            xyz[a + i] = R[i] + std::cos(t) * ri - std::sin(t) * rj;
            xyz[a + j] = R[j] + std::sin(t) * ri + std::cos(t) * rj;
        }
    }
};

// Mode 2 (moving rows, the other fragment's points) for all six blocks and mode 1 (the moving
// basis on both sides) for the translations, against central differences of the potential; the
// mode-1 blocks are symmetric.
TEST_F(DerivativePotential, ModesOneAndTwoEqualDifferencesOfThePotential) {
    const Basis rb = row_basis(0, 0, 0), cb = col_basis();
    const int nr = rb.nbf, nc = cb.nbf;
    const double h = 1e-4;
    std::vector<double> der2(size_t(6) * nr * nc, 0.0), der1(size_t(6) * nr * nr, 0.0);
    derivative(der2, 2, 2, nr, nc, cb, rb);
    derivative(der1, 1, 2, nr, nr, rb, rb);
    for (int k = 0; k < 6; ++k) {
        Basis p = rb, m = rb;
        move_points(p.xyz, k, h);
        move_points(m.xyz, k, -h);
        const auto vp = potential(2, cb, p, nr), vm = potential(2, cb, m, nr);
        const double sign = k < 3 ? 1 : -1;
        double big = 0;
        for (int j = 0; j < nc; ++j)
            for (int i = 0; i < nr; ++i) {
                const double fd = sign * (vp[i + nr * j] - vm[i + nr * j]) / (2 * h);
                EXPECT_NEAR(der2[i + nr * j + k * nr * nc], fd, 1e-7) << k << " " << i << " " << j;
                big = std::max(big, std::abs(fd));
            }
        EXPECT_GT(big, 1e-3) << k;
        const auto wp = potential(2, p, p, nr), wm = potential(2, m, m, nr);
        for (int j = 0; j < nr; ++j)
            for (int i = 0; i < nr; ++i) {
                const double fd = sign * (wp[i + nr * j] - wm[i + nr * j]) / (2 * h);
                EXPECT_NEAR(der1[i + nr * j + k * nr * nr], fd, 1e-7) << k << " " << i << " " << j;
                EXPECT_NEAR(der1[i + nr * j + k * nr * nr], der1[j + nr * i + k * nr * nr], 1e-12);
            }
    }
}

// Moving the points equals moving the functions the other way: mode 1 plus mode 21 on the same
// basis and points gives zero translation, and mode 21 alone is the difference of the potential
// under a translation of the points; mode 22 (the other fragment's basis as set 2) is the
// translation of the moving fragment's basis together with its points.
TEST_F(DerivativePotential, PointModesAndTheTranslationSumRule) {
    const Basis rb = row_basis(0, 0, 0), cb = col_basis();
    const int nr = rb.nbf, nc = cb.nbf;
    const double h = 1e-4;
    std::vector<double> d1(size_t(6) * nc * nc, 0.0), d21(d1.size(), 0.0);
    derivative(d1, 1, 1, nc, nc, cb, cb);
    derivative(d21, 21, 1, nc, nc, cb, cb);
    for (int k = 0; k < 3; ++k) {
        Efmult saved = EFMULT;
        std::vector<double> pts;
        for (int p = 1; p <= 2; ++p) pts.insert(pts.end(), EFMULT.mult_xyz[p].begin(), EFMULT.mult_xyz[p].end());
        auto at = [&](double t) {
            std::vector<double> q = pts;
            move_points(q, k, t);
            for (int p = 1; p <= 2; ++p) EFMULT.mult_xyz[p] = {q[3 * p - 3], q[3 * p - 2], q[3 * p - 1]};
            auto v = potential(1, cb, cb, nc);
            EFMULT = saved;
            return v;
        };
        const auto vp = at(h), vm = at(-h);
        for (int i = 0; i < nc * nc; ++i) {
            EXPECT_NEAR(d1[i + k * nc * nc] + d21[i + k * nc * nc], 0.0, 1e-10) << k << " " << i;
            EXPECT_NEAR(d21[i + k * nc * nc], (vp[i] - vm[i]) / (2 * h), 1e-7) << k << " " << i;
        }
    }
    // Rows of the moving fragment (first index), the other's basis as columns.
    std::vector<double> d(size_t(6) * nr * nc, 0.0);
    derivative(d, 22, 1, nr, nc, rb, cb);
    for (int k = 0; k < 3; ++k) {
        Efmult saved = EFMULT;
        auto at = [&](double t) {
            Basis b = rb;
            move_points(b.xyz, k, t);
            for (int p = 1; p <= 2; ++p) EFMULT.mult_xyz[p][k] += t;
            auto v = potential(1, cb, b, nr);
            EFMULT = saved;
            return v;
        };
        const auto vp = at(h), vm = at(-h);
        for (int i = 0; i < nr * nc; ++i)
            EXPECT_NEAR(d[i + k * nr * nc], (vp[i] - vm[i]) / (2 * h), 1e-7) << k << " " << i;
    }
}

// The points of fragment 1 and those of every fragment but 1 add up to all points; points
// without strength add nothing; pairs beyond the cut-off add nothing.
TEST_F(DerivativePotential, SelectionsZeroStrengthAndFarPairs) {
    const Basis cb = col_basis(), far = row_basis(60, 0, 0);
    const int nc = cb.nbf, nf = far.nbf;
    {
        const Basis rb = row_basis(0, 0, 0);
        const size_t n = size_t(6) * rb.nbf * nc;
        std::vector<double> all(n, 0.0), part(n, 0.0);
        derivative(all, 2, 0, rb.nbf, nc, cb, rb);
        derivative(part, 2, 1, rb.nbf, nc, cb, rb);
        derivative(part, 2, -1, rb.nbf, nc, cb, rb);
        for (size_t i = 0; i < n; ++i) EXPECT_NEAR(all[i], part[i], 1e-13) << i;
    }
    std::vector<double> d(size_t(6) * nf * nc, 0.25);
    derivative(d, 2, 0, nf, nc, cb, far);
    for (double v : d) EXPECT_EQ(v, 0.25);
    for (int p = 1; p <= 3; ++p) {
        EFMULT.mult_charge[p] = {0, 0};
        EFMULT.mult_dipole[p] = {0, 0, 0};
        EFMULT.mult_quad[p] = {0.4, 0.4, 0.4, 0, 0, 0};
    }
    const Basis rb = row_basis(0, 0, 0);
    std::vector<double> e(size_t(6) * rb.nbf * nc, 0.25);
    derivative(e, 2, 0, rb.nbf, nc, cb, rb);
    for (double v : e) EXPECT_NEAR(v, 0.25, 1e-15);
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// ---------------------------------------------------------------- gchtr

// Random pair matrices (A: 2 occupied + 3 virtual, B: 3 + 2, leading dimension 7) and six random
// derivative directions: each block of the gradient is the difference of echtr's energies along
// its direction; the entries of B balance A's forces and torques; a bad denominator is reported
// as by echtr.
TEST(EfpGchtr, DerivativesEqualDifferencesOfEchtr) {
    const int k = 7, noa = 2, nva = 3, nob = 3, nvb = 2;
    const size_t kk = size_t(k) * k;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    auto rnd = [&](double scale) {
        std::vector<double> m(kk);
        for (auto& v : m) v = scale * u(gen);
        return m;
    };
    std::vector<double> s = rnd(0.1), t = rnd(0.2), ta = rnd(0.1), tb = rnd(0.1), c = rnd(0.3), e = rnd(0.3),
                        f = rnd(0.3), g = rnd(0.3);
    for (int n = 0; n < k; ++n) ta[n + k * n] = tb[n + k * n] = 1.5 + 0.1 * n;
    const double epsa[5] = {-1.2, -0.6, 0.2, 0.4, 0.6}, epsb[5] = {-1.0, -0.8, -0.5, 0.3, 0.5};
    std::vector<std::vector<double>> d(6);
    for (auto& m : d) {
        m.resize(6 * kk);
        for (auto& v : m) v = u(gen);
    }
    FRGINF = Frginf{};
    FRGINF.nfrag = 3;
    FGRAD = Fgrad{};
    FGRAD.efcent[1] = {0.2, -0.4, 0.9};
    FGRAD.efcent[3] = {1.7, 3.1, -0.6};
    std::vector<double> jg(6 * 9, 0.0);
    double e1 = 0, e2 = 0;
    EchtrFault fault;
    gchtr(1, 3, s.data(), t.data(), ta.data(), tb.data(), c.data(), e.data(), f.data(), g.data(), epsa, epsb, e1, e2,
          d[0].data(), d[1].data(), d[2].data(), d[3].data(), d[4].data(), d[5].data(), jg.data(), noa, nva, nob, nvb,
          k, &fault);
    ASSERT_FALSE(fault.bad);
    double r1 = 0, r2 = 0;
    echtr(s.data(), t.data(), ta.data(), tb.data(), c.data(), e.data(), f.data(), g.data(), epsa, epsb, r1, r2, noa,
          nva, nob, nvb, k, nullptr);
    EXPECT_NEAR(e1, r1, 1e-14);
    EXPECT_NEAR(e2, r2, 1e-14);
    auto J = [&](int q, int n, int m) { return jg[q + 6 * ((n - 1) + 3 * (m - 1))]; };
    const double h = 1e-5;
    for (int q = 0; q < 6; ++q) {
        auto energy = [&](double step) {
            std::vector<std::vector<double>> m = {s, t, c, e, f, g};
            for (int w = 0; w < 6; ++w)
                for (size_t x = 0; x < kk; ++x) m[w][x] += step * d[w][q * kk + x];
            double a = 0, b = 0;
            echtr(m[0].data(), m[1].data(), ta.data(), tb.data(), m[2].data(), m[3].data(), m[4].data(), m[5].data(),
                  epsa, epsb, a, b, noa, nva, nob, nvb, k, nullptr);
            return a + b;
        };
        const double fd = (energy(h) - energy(-h)) / (2 * h);
        EXPECT_NEAR(q < 3 ? J(q, 3, 1) : -J(q, 3, 1), fd, 1e-8) << q;
        EXPECT_GT(std::abs(fd), 1e-4) << q;
    }
    const auto &ra = FGRAD.efcent[1], &rb = FGRAD.efcent[3];
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(J(a, 1, 3) + J(a, 3, 1), 0.0, 1e-15);
        const int b = (a + 1) % 3, c3 = (a + 2) % 3;
        const double torque = ra[b] * J(c3, 3, 1) - ra[c3] * J(b, 3, 1) + J(3 + a, 3, 1) + rb[b] * J(c3, 1, 3) -
                              rb[c3] * J(b, 1, 3) + J(3 + a, 1, 3);
        EXPECT_NEAR(torque, 0.0, 1e-14) << a;
    }
    // An occupied energy above the acceptor's kinetic energy: reported, nothing written.
    std::vector<double> kept = jg;
    const double high[5] = {-1.2, 2.0, 0.2, 0.4, 0.6};
    gchtr(1, 3, s.data(), t.data(), ta.data(), tb.data(), c.data(), e.data(), f.data(), g.data(), high, epsb, e1, e2,
          d[0].data(), d[1].data(), d[2].data(), d[3].data(), d[4].data(), d[5].data(), jg.data(), noa, nva, nob, nvb,
          k, &fault);
    EXPECT_TRUE(fault.bad);
    EXPECT_EQ(fault.direction, 1);
    EXPECT_EQ(fault.occ, 2);
    EXPECT_EQ(e1 + e2, 0.0);
    EXPECT_EQ(jg, kept);
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// The pair tables of the two gradients come from the pool: a pool too small stops with the pool's
// own message before the orbital records are read.
TEST(EfpPairTables, APoolTooSmallStopsWithThePoolMessage) {
    for (int which = 0; which < 2; ++which) {
        auto run = [&]() {
            set_unit_stream(6, stderr);
            int64_t n = 20;
            setfm(n);
            FRGINF = Frginf{};
            FRGINF.nfrag = 2;
            PAULMO.total_lmo = 2;
            EFPCMO.total_ao = 2;
            if (which == 0) efp_exrep_gradient();
            else efp_chgtrn_gradient();
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(911 & 255), "MEMORY REQUEST EXCEEDS AVAILABLE MEMORY") << which;
    }
}

}  // namespace
}  // namespace korvid
