// The two-electron spin-orbit quartet kernel (plain integrals contracted over the primitives, then
// transferred to the second centres) against a Rys scheme that takes the derivatives and the
// transfers root by root in one dimension, primitive quartet by primitive quartet (kept below as
// the reference): every entry of the block, over a table of shell quartets from s to g, L shells,
// contracted shells, primitives dropped at the exponent cutoff, quartets with a shell twice and
// one-centre quartets, and over every class of contracted s, p, d, f and L shells; and the partial
// stored sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "spinorbit/so1e.h"

namespace korvid {
namespace {

constexpr int kMaxL = 4;
constexpr int kN = kMaxL + 2;
constexpr int kNc = 15;

// One coordinate of a two-electron quartet at one root: G(n, m) for electron 1 from A (n up to
// li + lj + 2) and electron 2 from C (m up to lk + ll), transferred to I(i, j, k, l) with the
// electron-1 derivatives.
struct RefXyz2 {
    double i[kN][kN][kN - 1][kN - 1];   // [i][j][k][l], i <= li + 1, j <= lj + 1
    double da[kN][kN][kN - 1][kN - 1];  // derivative on the function of I
    double db[kN][kN][kN - 1][kN - 1];  // derivative on the function of J
};

void ref_xyz2e(RefXyz2& r, const int* l, double b00, double b10, double b01, double c00, double c00p, double ab, double cd,
           double start, double ag, double ah) {
    const int n1 = l[0] + l[1] + 2, n2 = l[2] + l[3];
    // Every element read below is written first: no clearing.
    double g[2 * kN][2 * kN - 2];
    g[0][0] = start;
    for (int n = 0; n < n1; ++n) g[n + 1][0] = c00 * g[n][0] + (n > 0 ? n * b10 * g[n - 1][0] : 0.0);
    for (int m = 0; m < n2; ++m)
        for (int n = 0; n <= n1; ++n)
            g[n][m + 1] =
                c00p * g[n][m] + (m > 0 ? m * b01 * g[n][m - 1] : 0.0) + (n > 0 ? n * b00 * g[n - 1][m] : 0.0);
    // Electron 2: (y - D) = (y - C) + (C - D); then electron 1 likewise with (A - B).
    double h[2 * kN][kN - 1][kN - 1];
    for (int n = 0; n <= n1; ++n) {
        double t[2 * kN - 2][kN - 1];
        for (int m = 0; m <= n2; ++m) t[m][0] = g[n][m];
        for (int q = 0; q < l[3]; ++q)
            for (int m = 0; m <= n2 - q - 1; ++m) t[m][q + 1] = t[m + 1][q] + cd * t[m][q];
        for (int k = 0; k <= l[2]; ++k)
            for (int q = 0; q <= l[3]; ++q) h[n][k][q] = t[k][q];
    }
    for (int k = 0; k <= l[2]; ++k)
        for (int q = 0; q <= l[3]; ++q) {
            double t[2 * kN][kN];
            for (int n = 0; n <= n1; ++n) t[n][0] = h[n][k][q];
            for (int j = 0; j <= l[1]; ++j)
                for (int n = 0; n <= n1 - j - 1; ++n) t[n][j + 1] = t[n + 1][j] + ab * t[n][j];
            for (int i = 0; i <= l[0] + 1; ++i)
                for (int j = 0; j <= l[1] + 1 && i + j <= n1; ++j) r.i[i][j][k][q] = t[i][j];
            for (int i = 0; i <= l[0]; ++i)
                for (int j = 0; j <= l[1]; ++j) {
                    r.da[i][j][k][q] = (i > 0 ? i * t[i - 1][j] : 0.0) - 2 * ag * t[i + 1][j];
                    r.db[i][j][k][q] = (j > 0 ? j * t[i][j - 1] : 0.0) - 2 * ah * t[i][j + 1];
                }
        }
}

bool reference_quartet(int ii, int jj, int kk, int ll, double* block, int nc) {
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double cutoff = OUTPUT.itol * 2.30258;
    const int sh[4] = {ii, jj, kk, ll};
    const double* ctr[4];
    int l[4];
    for (int s = 0; s < 4; ++s) {
        ctr[s] = INFOA.c[size_t(NSHEL.katom[sh[s]])].data();
        l[s] = NSHEL.ktype[sh[s]] - 1;
    }
    double ab2 = 0, cd2 = 0;
    for (int x = 0; x < 3; ++x) {
        ab2 += (ctr[0][x] - ctr[1][x]) * (ctr[0][x] - ctr[1][x]);
        cd2 += (ctr[2][x] - ctr[3][x]) * (ctr[2][x] - ctr[3][x]);
    }
    const int mn[4] = {NSHEL.kmin[ii], NSHEL.kmin[jj], NSHEL.kmin[kk], NSHEL.kmin[ll]};
    const int mx[4] = {NSHEL.kmax[ii], NSHEL.kmax[jj], NSHEL.kmax[kk], NSHEL.kmax[ll]};
    // The component quadruples the quartet stores (the lower triangle of a shell with itself),
    // with their powers, once per quartet.
    struct Quad {
        int ox, oy, oz;  // offsets of the x, y and z one-dimensional elements in an Xyz2 array
        int c[4];        // components from the first of each shell
        size_t at;       // offset of the three values in the block
    };
    auto offset = [](int i, int j, int k, int m) { return ((i * kN + j) * (kN - 1) + k) * (kN - 1) + m; };
    std::vector<Quad> quads;
    quads.reserve(size_t(mx[0] - mn[0] + 1) * (mx[1] - mn[1] + 1) * (mx[2] - mn[2] + 1) * (mx[3] - mn[3] + 1));
    for (int i = mn[0]; i <= mx[0]; ++i)
        for (int j = mn[1]; j <= (ii == jj ? i - 1 : mx[1]); ++j)
            for (int k = mn[2]; k <= mx[2]; ++k)
                for (int m = mn[3]; m <= (kk == ll ? k : mx[3]); ++m) {
                    const int cc[4] = {i, j, k, m};
                    Quad q{};
                    int px[4], py[4], pz[4];
                    for (int s = 0; s < 4; ++s) {
                        const CartPow& pw = cart_powers(cc[s]);
                        px[s] = pw.lx, py[s] = pw.ly, pz[s] = pw.lz;
                        q.c[s] = cc[s] - mn[s];
                    }
                    q.ox = offset(px[0], px[1], px[2], px[3]);
                    q.oy = offset(py[0], py[1], py[2], py[3]);
                    q.oz = offset(pz[0], pz[1], pz[2], pz[3]);
                    q.at = 3 * (size_t(q.c[0]) + size_t(nc) * (size_t(q.c[1]) + size_t(nc) * (size_t(q.c[2]) + size_t(nc) * size_t(q.c[3]))));
                    quads.push_back(q);
                }
    // The contraction coefficients of the shell's own components, per primitive.
    std::array<std::array<double, kNc>, 4> cf{};
    auto coefs = [&](int s, int g) {
        for (int c = mn[s]; c <= mx[s]; ++c) cf[size_t(s)][size_t(c - mn[s])] = component_coef(c, g);
    };
    std::vector<double> nfs(quads.size());
    bool any = false;
    const double twopi52 = 2 * std::pow(M_PI, 2.5);
    for (int ig = NSHEL.kstart[ii]; ig < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++ig)
        for (int jg = NSHEL.kstart[jj]; jg < NSHEL.kstart[jj] + NSHEL.kng[jj]; ++jg) {
            const double ag = NSHEL.ex[size_t(ig)], ah = NSHEL.ex[size_t(jg)], a = ag + ah;
            const double eab = ag * ah * ab2 / a;
            if (eab > cutoff) continue;
            coefs(0, ig);
            coefs(1, jg);
            for (int kg = NSHEL.kstart[kk]; kg < NSHEL.kstart[kk] + NSHEL.kng[kk]; ++kg) {
                coefs(2, kg);
                for (int lg = NSHEL.kstart[ll]; lg < NSHEL.kstart[ll] + NSHEL.kng[ll]; ++lg) {
                    const double ap = NSHEL.ex[size_t(kg)], aq = NSHEL.ex[size_t(lg)], b = ap + aq;
                    const double e = eab + ap * aq * cd2 / b;
                    if (e > cutoff) continue;
                    any = true;
                    coefs(3, lg);
                    double p[3], q[3], pq2 = 0;
                    for (int x = 0; x < 3; ++x) {
                        p[x] = (ag * ctr[0][x] + ah * ctr[1][x]) / a;
                        q[x] = (ap * ctr[2][x] + aq * ctr[3][x]) / b;
                        pq2 += (p[x] - q[x]) * (p[x] - q[x]);
                    }
                    const double rho = a * b / (a + b);
                    const double f = twopi52 * std::exp(-e) / (a * b * std::sqrt(a + b));
                    ROOT.xx = rho * pq2;
                    ROOT.nroots = (l[0] + l[1] + l[2] + l[3] + 1) / 2 + 1;
                    rys_roots();
                    for (size_t n = 0; n < quads.size(); ++n) {
                        const Quad& u = quads[n];
                        nfs[n] = cf[0][size_t(u.c[0])] * cf[1][size_t(u.c[1])] * cf[2][size_t(u.c[2])] *
                                 cf[3][size_t(u.c[3])];
                    }
                    for (int r = 1; r <= ROOT.nroots; ++r) {
                        const double w = rho * ROOT.u[size_t(r)];
                        const double d = 2 * (a * b + (a + b) * w);
                        const double b00 = w / d, b10 = (w + b) / d, b01 = (w + a) / d;
                        RefXyz2 t[3];
                        for (int x = 0; x < 3; ++x) {
                            const double c00 = (p[x] - ctr[0][x]) + 2 * b * (w / d) * (q[x] - p[x]);
                            const double c00p = (q[x] - ctr[2][x]) - 2 * a * (w / d) * (q[x] - p[x]);
                            ref_xyz2e(t[x], l, b00, b10, b01, c00, c00p, ctr[0][x] - ctr[1][x], ctr[2][x] - ctr[3][x],
                                  x == 2 ? f * ROOT.w[size_t(r)] : 1.0, ag, ah);
                        }
                        const double *xi = &t[0].i[0][0][0][0], *xda = &t[0].da[0][0][0][0], *xdb = &t[0].db[0][0][0][0];
                        const double *yi = &t[1].i[0][0][0][0], *yda = &t[1].da[0][0][0][0], *ydb = &t[1].db[0][0][0][0];
                        const double *zi = &t[2].i[0][0][0][0], *zda = &t[2].da[0][0][0][0], *zdb = &t[2].db[0][0][0][0];
                        for (size_t n = 0; n < quads.size(); ++n) {
                            const Quad& u = quads[n];
                            const double xa = xda[u.ox], xb = xdb[u.ox];
                            const double ya = yda[u.oy], yb = ydb[u.oy];
                            const double za = zda[u.oz], zb = zdb[u.oz];
                            const double lx = xi[u.ox] * (ya * zb - yb * za);
                            const double ly = yi[u.oy] * (za * xb - zb * xa);
                            const double lz = zi[u.oz] * (xa * yb - xb * ya);
                            double* v = block + u.at;
                            v[0] -= nfs[n] * lx;
                            v[1] -= nfs[n] * ly;
                            v[2] -= nfs[n] * lz;
                        }
                    }
                }
            }
        }
    // Component normalisation of the stored entries.
    if (any)
        for (const Quad& u : quads) {
            const double nf = SHLNRM.pnrm[size_t(u.c[0] + mn[0])] * SHLNRM.pnrm[size_t(u.c[1] + mn[1])] *
                              SHLNRM.pnrm[size_t(u.c[2] + mn[2])] * SHLNRM.pnrm[size_t(u.c[3] + mn[3])];
            double* v = block + u.at;
            for (int x = 0; x < 3; ++x) v[x] *= nf;
        }
    return any;
}


using testing_shells::build;
using testing_shells::ShellSpec;

// How far the two schemes may differ, relative to the largest entry: 1e-13 up to a total
// angular momentum of 4, twice that for each two units above (the transfers to the second
// centres over the contracted sums amplify the rounding with the powers they move; a g g | g g
// quartet on two centres 1.5 bohr apart reaches 1e-12, its own antisymmetry in a and b likewise).
double agreement(const std::array<int, 4>& q) {
    int lsum = 0;
    for (int s : q) lsum += NSHEL.ktype[s] - 1;
    return 1e-13 * std::pow(2.0, std::max(0, lsum - 4) / 2.0);
}

struct QuartetCase {
    const char* name;
    std::vector<testing_shells::Atom> atoms;
    std::vector<ShellSpec> shells;
    std::array<int, 4> q;  // shells of the quartet (I J | K L)
};

// Every entry of the kernel's block for quartet q of the shells built against the reference, to
// rel times the largest entry.
void expect_reference_block(const std::array<int, 4>& q, double rel) {
    setpnrm();
    const size_t n = size_t(3) * kNc * kNc * kNc * kNc;
    std::vector<double> got(n, 0.0), want(n, 0.0);
    const bool a = so2e_quartet(q[0], q[1], q[2], q[3], got.data(), kNc);
    const bool b = reference_quartet(q[0], q[1], q[2], q[3], want.data(), kNc);
    EXPECT_EQ(a, b);
    double big = 0;
    for (double v : want) big = std::max(big, std::abs(v));
    ASSERT_GT(big, 1e-6);  // every case has entries that do not vanish
    const double tol = rel * big;
    int bad = 0;
    for (size_t k = 0; k < n; ++k)
        if (std::abs(got[k] - want[k]) > tol + 1e-15 * std::abs(want[k]))
            if (++bad <= 5) ADD_FAILURE() << "entry " << k << ": " << got[k] << " against " << want[k];
    EXPECT_EQ(bad, 0);
}

TEST(So2eQuartet, KernelEqualsTheReference) {
    const std::vector<testing_shells::Atom> four = {
        {1, 0.1, -0.2, 0.3}, {1, 1.0, 0.4, -0.6}, {1, -0.7, 1.1, 0.2}, {1, 0.5, -0.9, 1.3}};
    const std::vector<testing_shells::Atom> two = {{1, 0.0, 0.0, 0.0}, {1, 0.6, -0.8, 1.1}};
    const std::vector<testing_shells::Atom> one = {{1, 0.2, 0.1, -0.3}};
    // A B and C D 2.5 bohr apart: the tight primitives of each pair drop at the cutoff.
    const std::vector<testing_shells::Atom> far = {
        {1, 0.0, 0.0, 0.0}, {1, 1.5, -1.2, 1.5}, {1, 0.3, 1.0, -0.4}, {1, -1.4, 2.1, 1.2}};
    auto sh = [](int atom, int type, std::vector<double> ex, std::vector<double> c1, std::vector<double> c2 = {}) {
        return ShellSpec{atom, type, std::move(ex), std::move(c1), std::move(c2)};
    };
    const std::vector<QuartetCase> cases = {
        {"s s | s s", four, {sh(1, 1, {1.3}, {1}), sh(2, 1, {0.7}, {1}), sh(3, 1, {0.9}, {1}), sh(4, 1, {2.1}, {1})},
         {1, 2, 3, 4}},
        {"p s | p s contracted", four,
         {sh(1, 2, {1.9, 0.4}, {0.5, 0.6}), sh(2, 1, {3.0, 0.8, 0.2}, {0.2, 0.5, 0.4}), sh(3, 2, {0.9}, {1}),
          sh(4, 1, {1.2, 0.3}, {0.6, 0.5})},
         {1, 2, 3, 4}},
        {"p p | p p", four, {sh(1, 2, {0.8}, {1}), sh(2, 2, {1.1}, {1}), sh(3, 2, {0.6}, {1}), sh(4, 2, {1.4}, {1})},
         {1, 2, 3, 4}},
        {"d d | d d", four, {sh(1, 3, {0.8}, {1}), sh(2, 3, {1.1}, {1}), sh(3, 3, {0.6}, {1}), sh(4, 3, {1.4}, {1})},
         {1, 2, 3, 4}},
        {"f d | p s", four,
         {sh(1, 4, {0.7}, {1}), sh(2, 3, {0.9, 0.3}, {0.6, 0.5}), sh(3, 2, {1.3}, {1}), sh(4, 1, {0.5}, {1})},
         {1, 2, 3, 4}},
        {"s p | d f", four,
         {sh(1, 1, {0.5}, {1}), sh(2, 2, {1.3}, {1}), sh(3, 3, {0.9}, {1}), sh(4, 4, {0.7}, {1})}, {1, 2, 3, 4}},
        {"g p | d s", four,
         {sh(1, 5, {0.6}, {1}), sh(2, 2, {1.2}, {1}), sh(3, 3, {0.8, 0.25}, {0.7, 0.4}), sh(4, 1, {1.0}, {1})},
         {1, 2, 3, 4}},
        {"g g | g g", two, {sh(1, 5, {0.6}, {1}), sh(2, 5, {0.9}, {1})}, {1, 2, 2, 1}},
        {"f f | g d", two, {sh(1, 4, {0.7}, {1}), sh(2, 4, {0.9}, {1}), sh(1, 5, {0.5}, {1}), sh(2, 3, {1.1}, {1})},
         {2, 1, 3, 4}},
        {"L L | L L", four,
         {sh(1, 0, {2.1, 0.5}, {0.4, 0.7}, {0.3, 0.8}), sh(2, 0, {0.9}, {1}, {1}),
          sh(3, 0, {1.7, 0.4, 0.1}, {-0.2, 0.6, 0.5}, {0.3, 0.6, 0.3}), sh(4, 0, {0.6}, {1}, {1})},
         {1, 2, 3, 4}},
        {"L d | f L", four,
         {sh(1, 0, {1.5, 0.3}, {0.5, 0.6}, {0.4, 0.7}), sh(2, 3, {0.8}, {1}), sh(3, 4, {0.6}, {1}),
          sh(4, 0, {0.7}, {1}, {1})},
         {1, 2, 3, 4}},
        {"I I | K K (a shell twice on each electron)", two,
         {sh(1, 3, {0.9, 0.3}, {0.6, 0.5}), sh(2, 0, {1.2, 0.35}, {0.5, 0.6}, {0.4, 0.7})}, {1, 1, 2, 2}},
        {"I J | I J", two, {sh(1, 2, {0.9}, {1}), sh(2, 4, {0.7}, {1})}, {2, 1, 2, 1}},
        {"one centre d p | p d", one, {sh(1, 3, {0.8}, {1}), sh(1, 2, {1.3}, {1}), sh(1, 2, {0.4}, {1})},
         {1, 2, 3, 1}},
        {"one centre L L | d s", one,
         {sh(1, 0, {1.5, 0.4}, {0.5, 0.6}, {0.4, 0.7}), sh(1, 0, {0.3}, {1}, {1}), sh(1, 3, {0.9}, {1}),
          sh(1, 1, {2.0}, {1})},
         {1, 2, 3, 4}},
        {"one centre g f | f g", one, {sh(1, 5, {0.6}, {1}), sh(1, 4, {0.8}, {1})}, {1, 2, 2, 1}},
        {"d L | p d, every shell contracted", four,
         {sh(1, 3, {2.4, 0.7, 0.2}, {0.3, 0.6, 0.3}), sh(2, 0, {3.1, 0.9, 0.25}, {-0.1, 0.5, 0.6}, {0.2, 0.6, 0.4}),
          sh(3, 2, {1.8, 0.45}, {0.4, 0.7}), sh(4, 3, {1.2, 0.35}, {0.5, 0.6})},
         {1, 2, 3, 4}},
        {"far pairs: primitives dropped at the cutoff", far,
         {sh(1, 2, {40.0, 0.3}, {0.3, 0.8}), sh(2, 0, {30.0, 0.25}, {0.4, 0.7}, {0.3, 0.8}), sh(3, 3, {0.5}, {1}),
          sh(4, 1, {25.0, 0.4}, {0.5, 0.6})},
         {1, 2, 3, 4}},
        {"two centres p d | d p", two, {sh(1, 2, {0.9}, {1}), sh(2, 3, {0.7}, {1}), sh(1, 3, {1.2}, {1})},
         {1, 2, 3, 1}},
    };
    for (const QuartetCase& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.atoms, c.shells);
        expect_reference_block(c.q, agreement(c.q));
    }
}

// Each class (la lb | lc ld) of s, p, d, f and L shells on four centres, every shell of two
// primitives (the L shells with s and p coefficients that are not proportional): the transfers of
// every ket pair shape (an s s ket pair taken as it is, the others written with the ket pairs
// contiguous) and every bra weight. With every shell contracted the transfers over the contracted
// sums lose more than in the table above: relative to the largest entry 6e-14 up to a total
// angular momentum of 4 (an L shell counted as 1), 6e-13 for d d | L d, 1.6e-12 at 8, 6.7e-12
// for f f | d f; the bound is 2e-13 and doubles with each unit above 4.
TEST(So2eQuartet, EveryClassUpToFEqualsTheReference) {
    const std::vector<testing_shells::Atom> four = {
        {1, 0.1, -0.2, 0.3}, {1, 1.0, 0.4, -0.6}, {1, -0.7, 1.1, 0.2}, {1, 0.5, -0.9, 1.3}};
    const int types[5] = {1, 2, 3, 4, 0};  // s, p, d, f, L
    const char* names = "spdfL";
    const double ex[4][2] = {{1.6, 0.45}, {2.2, 0.6}, {1.1, 0.35}, {1.9, 0.5}};
    for (int t0 = 0; t0 < 5; ++t0)
        for (int t1 = 0; t1 < 5; ++t1)
            for (int t2 = 0; t2 < 5; ++t2)
                for (int t3 = 0; t3 < 5; ++t3) {
                    const int t[4] = {t0, t1, t2, t3};
                    std::string name;
                    std::vector<ShellSpec> shells;
                    for (int s = 0; s < 4; ++s) {
                        name += names[t[s]];
                        const int type = types[t[s]];
                        shells.push_back(ShellSpec{s + 1, type, {ex[s][0], ex[s][1]}, {0.45, 0.65},
                                                   type == 0 ? std::vector<double>{0.3, 0.8} : std::vector<double>{}});
                    }
                    SCOPED_TRACE(name);
                    build(four, shells);
                    int lsum = 0;
                    for (int s = 1; s <= 4; ++s) lsum += NSHEL.ktype[s] - 1;
                    expect_reference_block({1, 2, 3, 4}, 2e-13 * std::pow(2.0, std::max(0, lsum - 4)));
                }
}

// The partial stored sets of so2e_quartet_sets: pick 1 keeps l = k, pick 2 keeps l = j (the fourth
// shell the second one), each with and without the lower triangle of the bra; the kept entries
// are those of the reference, every other entry is left alone.
TEST(So2eQuartet, PartialSetsKeepTheirEntriesOnly) {
    const std::vector<testing_shells::Atom> three = {{1, 0.1, -0.2, 0.3}, {1, 1.0, 0.4, -0.6}, {1, -0.7, 1.1, 0.2}};
    build(three, {ShellSpec{1, 0, {1.5, 0.3}, {0.5, 0.6}, {0.4, 0.7}}, ShellSpec{2, 3, {0.8, 0.25}, {0.7, 0.4}, {}},
                  ShellSpec{3, 4, {0.6}, {1}, {}}});
    setpnrm();
    const ShellSet b = nshel_set();
    const ShellSet* sets[4] = {&b, &b, &b, &b};
    struct Row {
        std::array<int, 4> q;
        bool same12, same34;
        int pick;
    };
    for (const Row& r : std::vector<Row>{{{1, 2, 3, 3}, false, true, 1},
                                         {{2, 2, 3, 3}, true, true, 1},
                                         {{3, 2, 1, 2}, false, false, 2},
                                         {{2, 2, 1, 2}, true, false, 2}}) {
        SCOPED_TRACE(r.pick);
        const size_t n = size_t(3) * kNc * kNc * kNc * kNc;
        std::vector<double> got(n, 7.0), want(n, 0.0);
        ASSERT_TRUE(so2e_quartet_sets(sets, r.q.data(), r.same12, r.same34, r.pick, got.data(), kNc));
        reference_quartet(r.q[0], r.q[1], r.q[2], r.q[3], want.data(), kNc);
        double big = 0;
        for (double v : want) big = std::max(big, std::abs(v));
        const double tol = agreement(r.q) * big;
        int bad = 0, kept = 0;
        for (int i = 0; i < kNc; ++i)
            for (int j = 0; j < kNc; ++j)
                for (int k = 0; k < kNc; ++k)
                    for (int m = 0; m < kNc; ++m) {
                        const int in[4] = {i, j, k, m};
                        bool keep = true;
                        for (int s = 0; s < 4; ++s)
                            keep = keep && in[s] <= NSHEL.kmax[r.q[s]] - NSHEL.kmin[r.q[s]];
                        keep = keep && (!r.same12 || j < i) && (r.pick == 1 ? m == k : m == j);
                        for (int x = 0; x < 3; ++x) {
                            const size_t at = size_t(x) + 3 * (size_t(i) + kNc * (size_t(j) + kNc * (size_t(k) + kNc * size_t(m))));
                            // a kept entry is added to what the block held
                            const double expect = keep ? 7.0 + want[at] : 7.0;
                            kept += keep && std::abs(want[at]) > 1e-6;
                            // (the block's 7 adds its own rounding, 1e-15)
                            if (std::abs(got[at] - expect) > tol + 4e-15 && ++bad <= 5)
                                ADD_FAILURE() << "entry " << at << ": " << got[at] << " against " << expect;
                        }
                    }
        EXPECT_EQ(bad, 0);
        EXPECT_GT(kept, 0);
    }
}

// Quartets whose four centres lie in coordinate planes through the origin: the reflection through
// such a plane maps each function of the quartet onto plus or minus itself, so an entry vanishes
// unless the powers of its four components along the plane's normal add up to an odd number for
// the two operator components in the plane and to an even one for the component along the normal.
// The integral writer reads only the entries of that parity. Every entry it reads is the
// reference's, added to what the block held; every entry it never reads is left as the block held
// it, and the reference finds those zero. Before each planar quartet the same shells are computed
// off the planes, so the kernel's work arrays hold values that do not vanish.
TEST(So2eQuartet, PlanarQuartetsFormTheEntriesTheWriterReads) {
    auto sh = [](int atom, int type, std::vector<double> ex, std::vector<double> c1, std::vector<double> c2 = {}) {
        return ShellSpec{atom, type, std::move(ex), std::move(c1), std::move(c2)};
    };
    const std::vector<testing_shells::Atom> generic = {
        {1, 0.1, -0.2, 0.3}, {1, 1.0, 0.4, -0.6}, {1, -0.7, 1.1, 0.2}, {1, 0.5, -0.9, 1.3}};
    const std::vector<ShellSpec> ldpl = {sh(1, 0, {1.5, 0.3}, {0.5, 0.6}, {0.4, 0.7}), sh(2, 3, {0.8, 0.25}, {0.7, 0.4}),
                                         sh(3, 2, {1.3}, {1}), sh(4, 0, {1.7, 0.4}, {-0.2, 0.6}, {0.3, 0.6})};
    const std::vector<ShellSpec> fddp = {sh(1, 4, {0.7}, {1}), sh(2, 3, {0.9, 0.3}, {0.6, 0.5}),
                                         sh(3, 3, {1.1}, {1}), sh(4, 2, {0.6, 0.2}, {0.5, 0.6})};
    const std::vector<ShellSpec> dpls = {sh(1, 3, {0.8}, {1}), sh(2, 2, {1.2, 0.4}, {0.5, 0.6}),
                                         sh(3, 0, {0.9, 0.3}, {0.4, 0.7}, {0.5, 0.6}), sh(4, 1, {1.4, 0.5}, {0.6, 0.5})};
    struct PlaneCase {
        const char* name;
        int normals;  // bit a: every centre has coordinate a zero
        std::vector<testing_shells::Atom> atoms;
        std::vector<ShellSpec> shells;
        // The centres of the quartet computed just before (default: off every plane), whose values
        // the buffers of the kernel then hold.
        std::vector<testing_shells::Atom> before = {};
    };
    const std::vector<PlaneCase> cases = {
        {"z = 0: L d | p L", 4, {{1, 0.1, -0.2, 0}, {1, 1.0, 0.4, 0}, {1, -0.7, 1.1, 0}, {1, 0.5, -0.9, 0}}, ldpl},
        {"x = 0: f d | d p", 1, {{1, 0, -0.2, 0.3}, {1, 0, 0.4, -0.6}, {1, 0, 1.1, 0.2}, {1, 0, -0.9, 1.3}}, fddp},
        {"y = 0: d p | L s", 2, {{1, 0.1, 0, 0.3}, {1, 1.0, 0, -0.6}, {1, -0.7, 0, 0.2}, {1, 0.5, 0, 1.3}}, dpls},
        {"z axis: L d | p L", 3, {{1, 0, 0, 0.3}, {1, 0, 0, -0.6}, {1, 0, 0, 1.1}, {1, 0, 0, 0.5}}, ldpl},
        {"z = 0, the bra on one centre: f d | d p", 4,
         {{1, 0.4, -0.3, 0}, {1, 0.4, -0.3, 0}, {1, -0.7, 1.1, 0}, {1, 0.5, -0.9, 0}}, fddp},
        {"the origin, every plane: d p | L s", 7, {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}, dpls},
        {"three centres in z = 0, the last off it: L d | p L", 0,
         {{1, 0.1, -0.2, 0}, {1, 1.0, 0.4, 0}, {1, -0.7, 1.1, 0}, {1, 0.5, -0.9, 0.4}}, ldpl},
        {"z = 0 after other centres in z = 0: L d | p L", 4,
         {{1, 0.1, -0.2, 0}, {1, 1.0, 0.4, 0}, {1, -0.7, 1.1, 0}, {1, 0.5, -0.9, 0}}, ldpl,
         {{1, -0.6, 0.3, 0}, {1, 0.2, -1.0, 0}, {1, 1.2, 0.5, 0}, {1, -0.4, 0.8, 0}}},
        {"x = 0 after z = 0: f d | d p", 1, {{1, 0, -0.2, 0.3}, {1, 0, 0.4, -0.6}, {1, 0, 1.1, 0.2}, {1, 0, -0.9, 1.3}},
         fddp, {{1, 0.1, -0.2, 0}, {1, 1.0, 0.4, 0}, {1, -0.7, 1.1, 0}, {1, 0.5, -0.9, 0}}},
    };
    for (const PlaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = size_t(3) * kNc * kNc * kNc * kNc;
        std::vector<double> got(n, 0.0), want(n, 0.0);
        build(c.before.empty() ? generic : c.before, c.shells);
        setpnrm();
        so2e_quartet(1, 2, 3, 4, got.data(), kNc);
        build(c.atoms, c.shells);
        std::fill(got.begin(), got.end(), 7.0);
        ASSERT_TRUE(so2e_quartet(1, 2, 3, 4, got.data(), kNc));
        reference_quartet(1, 2, 3, 4, want.data(), kNc);
        double big = 0;
        for (double v : want) big = std::max(big, std::abs(v));
        const double tol = agreement({1, 2, 3, 4}) * big;
        int bad = 0, read = 0, unread = 0;
        for (int i = 0; i <= NSHEL.kmax[1] - NSHEL.kmin[1]; ++i)
            for (int j = 0; j <= NSHEL.kmax[2] - NSHEL.kmin[2]; ++j)
                for (int k = 0; k <= NSHEL.kmax[3] - NSHEL.kmin[3]; ++k)
                    for (int m = 0; m <= NSHEL.kmax[4] - NSHEL.kmin[4]; ++m) {
                        const int comp[4] = {NSHEL.kmin[1] + i, NSHEL.kmin[2] + j, NSHEL.kmin[3] + k, NSHEL.kmin[4] + m};
                        int sum[3] = {0, 0, 0};
                        for (int cc : comp) {
                            const CartPow& pw = cart_powers(cc);
                            sum[0] += pw.lx, sum[1] += pw.ly, sum[2] += pw.lz;
                        }
                        for (int x = 0; x < 3; ++x) {
                            bool reads = true;
                            for (int a = 0; a < 3; ++a)
                                if (c.normals >> a & 1) reads = reads && sum[a] % 2 == (x == a ? 0 : 1);
                            const size_t at =
                                size_t(x) + 3 * (size_t(i) + kNc * (size_t(j) + kNc * (size_t(k) + kNc * size_t(m))));
                            if (reads) {
                                read += std::abs(want[at]) > 1e-6;
                                if (std::abs(got[at] - (7.0 + want[at])) > tol + 4e-15 && ++bad <= 5)
                                    ADD_FAILURE() << "read entry " << at << ": " << got[at] << " against "
                                                  << 7.0 + want[at];
                            } else {
                                ++unread;
                                if ((got[at] != 7.0 || std::abs(want[at]) > 1e-15 * big) && ++bad <= 5)
                                    ADD_FAILURE() << "unread entry " << at << ": " << got[at] << ", reference "
                                                  << want[at];
                            }
                        }
                    }
        EXPECT_EQ(bad, 0);
        EXPECT_GT(read, 0);
        EXPECT_EQ(unread > 0, c.normals != 0);
    }
}

}  // namespace
}  // namespace korvid
