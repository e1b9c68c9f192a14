// Auxiliary basis of the grid-free method: the generated shells of water and methane checked by
// hand against the parameter tables, normalisation by the Gaussian moment integral, charges
// without an entry, and the symmetry map of C2v water.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/frames.h"
#include "dft/gfaux.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {
namespace {

struct Shells {
    int32_t ns = 0, nbf = 0;
    std::vector<int32_t> atom, type, first;
    std::vector<double> ex, nrm;
};

Shells build(const std::vector<double>& charges, int num, double auxset) {
    INFOA.nat = int(charges.size());
    INFOA.num = num;
    for (size_t i = 0; i < charges.size(); ++i) INFOA.zan[i + 1] = charges[i];
    Shells s;
    dftax1(0, nullptr, nullptr, nullptr, nullptr, s.ns, s.nbf, nullptr, auxset);
    s.atom.assign(s.ns, -1), s.type.assign(s.ns, -1), s.first.assign(s.ns, -1);
    s.ex.assign(s.ns, 0), s.nrm.assign(s.ns, 0);
    int32_t ns1 = 0, nbf1 = 0;
    dftax1(1, s.atom.data(), s.type.data(), s.ex.data(), s.nrm.data(), ns1, nbf1, s.first.data(), auxset);
    EXPECT_EQ(ns1, s.ns);
    EXPECT_EQ(nbf1, s.nbf);
    return s;
}

// Expected shells of one atom: (type, count, first exponent, ratio), written out by hand.
struct Block {
    int type, n;
    double a0, beta;
};

void expect_atom(const Shells& s, int& k, int& idx, int at, const std::vector<Block>& blocks) {
    static const int ncomp[] = {0, 1, 3, 6, 10, 15};
    for (const Block& b : blocks)
        for (int i = 0; i < b.n; ++i, ++k) {
            ASSERT_LT(k, s.ns);
            EXPECT_EQ(s.atom[k], at) << k;
            EXPECT_EQ(s.type[k], b.type) << k;
            EXPECT_NEAR(s.ex[k], b.a0 * std::pow(b.beta, i), 1e-12 * s.ex[k]) << k;
            EXPECT_EQ(s.first[k], idx) << k;
            idx += ncomp[b.type];
        }
}

// O: s 139.48*64 + 575.17*8 - 1801.3, p 0.26511*64 + 0.47448*8 - 2.9524, d 0.045125*64 - 0.30736*8
// + 0.75814; H: s 25.35 - 12.34, p 0.548 + 0.179.
const double kOs = 11726.78, kOp = 17.81048, kOd = 1.18726, kHs = 13.01, kHp = 0.727;
const double kBs = 0.2666693538008, kBp = 0.2507885875822, kBd = 0.278212222366;

TEST(GfAux, WaterAux1ByHand) {
    const Shells s = build({8.0, 1.0, 1.0}, 13, 1.0);
    // O 10 s + 5 p + 2 d = 37 functions in 17 shells; H 5 s + 2 p = 11 in 7 each.
    EXPECT_EQ(s.ns, 31);
    EXPECT_EQ(s.nbf, 59);
    int k = 0, idx = 14;
    expect_atom(s, k, idx, 1, {{1, 10, kOs, kBs}, {2, 5, kOp, kBp}, {3, 2, kOd, kBd}});
    for (int h = 2; h <= 3; ++h)
        expect_atom(s, k, idx, h, {{1, 5, kHs, 0.2135992178372}, {2, 2, kHp, 0.1939542573563}});
    EXPECT_EQ(idx, 13 + 59 + 1);
}

TEST(GfAux, WaterAux2AndAux3AddTighterShells) {
    for (double set : {2.0, 3.0}) {
        const Shells s = build({8.0, 1.0, 1.0}, 13, set);
        // O 10 s + 8 p + 4 d = 58 in 22; H 10 s + 5 p = 25 in 15 each.
        EXPECT_EQ(s.ns, 52);
        EXPECT_EQ(s.nbf, 108);
        int k = 0, idx = 14;
        expect_atom(s, k, idx, 1,
                    {{1, 10, kOs, kBs}, {2, 8, kOp / std::pow(kBp, 3), kBp}, {3, 4, kOd / (kBd * kBd), kBd}});
        for (int h = 2; h <= 3; ++h)
            expect_atom(s, k, idx, h,
                        {{1, 10, kHs, 0.46216795414351264},
                         {2, 5, kHp * 0.1939542573563 / std::pow(0.44040238118827196, 3), 0.44040238118827196}});
        // The AUX1 p and d exponents of oxygen are among the second set's (the last five and two).
        const Shells a1 = build({8.0, 1.0, 1.0}, 13, 1.0);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(s.ex[13 + i], a1.ex[10 + i], 1e-7 * a1.ex[10 + i]);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(s.ex[20 + i], a1.ex[15 + i], 1e-7 * a1.ex[15 + i]);
    }
}

TEST(GfAux, MethaneCounts) {
    // C: s 139.48*36 + 575.17*6 - 1801.3, p 0.26511*36 + 0.47448*6 - 2.9524.
    const Shells s1 = build({6.0, 1.0, 1.0, 1.0, 1.0}, 17, 1.0);
    EXPECT_EQ(s1.ns, 17 + 4 * 7);
    EXPECT_EQ(s1.nbf, 37 + 4 * 11);
    EXPECT_NEAR(s1.ex[0], 6671.0, 1e-9);
    EXPECT_NEAR(s1.ex[10], 9.43844, 1e-12);
    EXPECT_EQ(s1.first[17], 18 + 37);
    const Shells s3 = build({6.0, 1.0, 1.0, 1.0, 1.0}, 17, 3.0);
    EXPECT_EQ(s3.ns, 22 + 4 * 15);
    EXPECT_EQ(s3.nbf, 58 + 4 * 25);
    EXPECT_EQ(s3.first.back(), 17 + 158 - 2);  // last H p shell: its three components end the basis
}

TEST(GfAux, ChargesWithoutEntryGetNoShells) {
    // Ghost (0), potassium (19), and a charge truncated, not rounded: 1.9 is hydrogen, 18.99 argon.
    const Shells g = build({0.0, 19.0, 1.9, 18.99, -1.0}, 5, 3.0);
    ASSERT_EQ(g.ns, 15 + 30);
    EXPECT_EQ(g.nbf, 25 + 14 + 36 + 24);
    EXPECT_EQ(g.atom[0], 3);
    EXPECT_NEAR(g.ex[0], 13.01, 1e-12);
    EXPECT_EQ(g.atom[15], 4);
    EXPECT_NEAR(g.ex[15], 340.0 * 324 + 5744.0 * 18 - 68030.0, 1e-8);
    EXPECT_EQ(g.first[0], 6);
    // Set 0 and AUX0-like values below 0.1 generate nothing.
    const Shells none = build({8.0, 1.0}, 5, 0.0);
    EXPECT_EQ(none.ns, 0);
    EXPECT_EQ(none.nbf, 0);
}

TEST(GfAux, SecondRowCountsAndExponents) {
    // Cl (17): AUX1 s13 p9 d2, the second set s14 p12 d4.
    const Shells a = build({17.0}, 0, 1.0);
    EXPECT_EQ(a.ns, 24);
    EXPECT_EQ(a.nbf, 13 + 27 + 12);
    EXPECT_NEAR(a.ex[13], -7.4143 * 289 + 262.57 * 17 - 1903.0, 1e-9);
    const Shells b = build({17.0}, 0, 3.0);
    EXPECT_EQ(b.ns, 30);
    EXPECT_EQ(b.nbf, 14 + 36 + 24);
    EXPECT_NEAR(b.ex[14] * std::pow(0.3106353753392, 3), a.ex[13], 1e-7 * a.ex[13]);
}

TEST(GfAux, NormalisationIsTheAxialMoment) {
    // N^2 * integral of x^(2l) exp(-2a r^2) = 1, with the integral (2l-1)!! / (4a)^l (pi/2a)^(3/2).
    for (int l = 1; l <= 5; ++l)
        for (double a : {0.05, 1.3, 4000.0}) {
            double dfac = 1;
            for (int k = 2 * (l - 1) - 1; k > 1; k -= 2) dfac *= k;
            const double mom = dfac / std::pow(4 * a, l - 1) * std::pow(M_PI / (2 * a), 1.5);
            const double nn = auxnrm(l, a);
            EXPECT_NEAR(nn * nn * mom, 1.0, 1e-12) << l << " " << a;
        }
    const Shells s = build({8.0, 1.0}, 2, 3.0);
    for (int k = 0; k < s.ns; ++k) EXPECT_DOUBLE_EQ(s.nrm[k], auxnrm(s.type[k], s.ex[k]));
}

TEST(GfAux, SymmetryMapOfC2vWater) {
    // Atoms O, H, H; operations E, C2, sigma(xz), sigma(yz): the C2 and one plane swap the hydrogens.
    const Shells s = build({8.0, 1.0, 1.0}, 13, 3.0);
    SYMTRY.nt = 4;
    const int img[4][4] = {{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 2, 3, 3}, {0, 3, 2, 2}};
    for (int a = 1; a <= 3; ++a) {
        SYMTRY.mapctr[a][1] = a;
        SYMTRY.mapctr[a][2] = img[a][2];
        SYMTRY.mapctr[a][3] = img[a][3];
        SYMTRY.mapctr[a][4] = a == 1 ? 1 : a;
    }
    std::vector<int32_t> map(48 * size_t(s.ns), -7);
    dftax3(map.data(), s.atom.data(), s.ns);
    for (int sh = 1; sh <= s.ns; ++sh) {
        EXPECT_EQ(map[sh - 1], sh);
        for (int op = 1; op <= 4; ++op) {
            const int m = map[(sh - 1) + size_t(s.ns) * (op - 1)];
            ASSERT_GE(m, 1);
            // Image shell sits on the image atom with the same type and exponent.
            EXPECT_EQ(s.atom[m - 1], SYMTRY.mapctr[s.atom[sh - 1]][op]);
            EXPECT_EQ(s.type[m - 1], s.type[sh - 1]);
            EXPECT_EQ(s.ex[m - 1], s.ex[sh - 1]);
        }
        for (int op = 5; op <= 48; ++op) EXPECT_EQ(map[(sh - 1) + size_t(s.ns) * (op - 1)], 0);
    }
    // Shell 23 is the first H shell of atom 2; C2 sends it to the first shell of atom 3 (23 + 15).
    EXPECT_EQ(map[22 + s.ns], 38);
    EXPECT_EQ(map[37 + s.ns], 23);
    SYMTRY.nt = 1;
}

TEST(GfAux, ImageAtomWithOtherShellsStops) {
    // An operation that claims to carry the oxygen onto a hydrogen: the shell lists differ.
    const Shells s = build({8.0, 1.0, 1.0}, 13, 3.0);
    SYMTRY.nt = 2;
    for (int a = 1; a <= 3; ++a) SYMTRY.mapctr[a][1] = a, SYMTRY.mapctr[a][2] = a % 3 + 1;
    std::vector<int32_t> map(48 * size_t(s.ns));
    EXPECT_EXIT(dftax3(map.data(), s.atom.data(), s.ns), ::testing::ExitedWithCode(911 & 255), "");
    SYMTRY.nt = 1;
}

TEST(GfAux, SetAboveThreeStops) {
    std::vector<double> a0(kAuxZ * kAuxL), b(kAuxZ * kAuxL);
    std::vector<int32_t> n(kAuxZ * kAuxL);
    EXPECT_EXIT(dftax2(a0.data(), b.data(), n.data(), 3.2), ::testing::ExitedWithCode(911 & 255), "");
}

// Two hydrogens; the orbital basis is a copy of atom 1's AUX3 shells (one primitive each, the
// auxiliary normalisation as contraction coefficient), so the orbital/auxiliary integrals must
// equal the auxiliary/auxiliary ones of the copied shells.
struct Combined {
    Shells s;
    int n = 0, t = 0;
    std::vector<double> S, dx, dy, dz;
};

Combined combined(double shift_x = 0) {
    Combined c;
    OUTPUT.itol = 20;
    INFOA.c[1] = {0.0 + shift_x, 0.0, 0.0};
    INFOA.c[2] = {0.3, 0.4, 1.1};
    c.s = build({1.0, 1.0}, 0, 3.0);
    // Orbital shells: the 15 shells of atom 1.
    int nsh = 0, loc = 1;
    for (int k = 0; k < c.s.ns && c.s.atom[k] == 1; ++k) {
        ++nsh;
        const int l = c.s.type[k];
        NSHEL.ex[nsh] = c.s.ex[k];
        NSHEL.cs[nsh] = l == 1 ? c.s.nrm[k] : 0;
        NSHEL.cp[nsh] = l == 2 ? c.s.nrm[k] : 0;
        NSHEL.cd[nsh] = 0;
        NSHEL.kstart[nsh] = nsh, NSHEL.katom[nsh] = 1, NSHEL.ktype[nsh] = l, NSHEL.kng[nsh] = 1;
        NSHEL.kloc[nsh] = loc, NSHEL.kmin[nsh] = l == 1 ? 1 : 2, NSHEL.kmax[nsh] = l == 1 ? 1 : 4;
        loc += l == 1 ? 1 : 3;
    }
    NSHEL.nshell = nsh;
    c.n = loc - 1;
    c.s = build({1.0, 1.0}, c.n, 3.0);
    c.t = c.n + c.s.nbf;
    const size_t ntri = size_t(c.t) * (c.t + 1) / 2;
    c.S.assign(ntri, 0), c.dx.assign(ntri, 0), c.dy.assign(ntri, 0), c.dz.assign(ntri, 0);
    dftax4a(c.dx.data(), c.dy.data(), c.dz.data(), c.S.data(), c.s.atom.data(), c.s.type.data(), c.s.ex.data(),
            c.s.nrm.data(), c.s.first.data(), c.s.ns);
    dftax4b(c.dx.data(), c.dy.data(), c.dz.data(), c.S.data(), c.s.atom.data(), c.s.type.data(), c.s.ex.data(),
            c.s.nrm.data(), c.s.first.data(), c.s.ns);
    // The orbital block, as record 12 would hold it: the auxiliary block of the copied shells.
    for (int p = 1; p <= c.n; ++p)
        for (int q = 1; q <= p; ++q) c.S[size_t(p) * (p - 1) / 2 + q - 1] = c.S[size_t(p + c.n) * (p + c.n - 1) / 2 + q + c.n - 1];
    return c;
}
inline size_t pk(int p, int q) { return p >= q ? size_t(p) * (p - 1) / 2 + q - 1 : size_t(q) * (q - 1) / 2 + p - 1; }

TEST(GfAuxIntegrals, NormalisedDiagonalAndOrbitalCopyAgrees) {
    const Combined c = combined();
    ASSERT_EQ(c.n, 25);
    ASSERT_EQ(c.t, 75);
    for (int p = c.n + 1; p <= c.t; ++p) {
        EXPECT_NEAR(c.S[pk(p, p)], 1.0, 1e-12) << p;  // every component, with its factor
        EXPECT_NEAR(c.dx[pk(p, p)], 0.0, 1e-12);
        EXPECT_NEAR(c.dz[pk(p, p)], 0.0, 1e-12);
    }
    // Orbital function q is auxiliary function q + n: all four triangles agree on the (atom 2, q) rows.
    for (int p = 2 * c.n + 1; p <= c.t; ++p)
        for (int q = 1; q <= c.n; ++q) {
            EXPECT_NEAR(c.S[pk(p, q)], c.S[pk(p, q + c.n)], 1e-13);
            EXPECT_NEAR(c.dx[pk(p, q)], c.dx[pk(p, q + c.n)], 1e-12);
            EXPECT_NEAR(c.dy[pk(p, q)], c.dy[pk(p, q + c.n)], 1e-12);
            EXPECT_NEAR(c.dz[pk(p, q)], c.dz[pk(p, q + c.n)], 1e-12);
        }
    // Two s functions on one centre: N_a N_b (pi/(a+b))^(3/2).
    const double a = c.s.ex[0], b = c.s.ex[3];
    EXPECT_NEAR(c.S[pk(c.n + 4, 1)], auxnrm(1, a) * auxnrm(1, b) * std::pow(M_PI / (a + b), 1.5), 1e-14);
    EXPECT_EQ(c.dx[pk(c.n + 4, 1)], 0.0);
}

TEST(GfAuxIntegrals, DipoleVelocityIsTheCentreDerivativeOfTheOverlap) {
    // Element (p, q), p on atom 2 and q on atom 1, is the integral of p times the derivative of q,
    // i.e. minus the derivative of S(p, q) with respect to q's centre.
    const double h = 1e-4;
    const Combined c0 = combined(), cp = combined(h), cm = combined(-h);
    for (int p = 2 * c0.n + 1; p <= c0.t; ++p)
        for (int q = 1; q <= c0.n; ++q) {
            const double fd = -(cp.S[pk(p, q)] - cm.S[pk(p, q)]) / (2 * h);
            EXPECT_NEAR(c0.dx[pk(p, q)], fd, 2e-7) << p << " " << q;
        }
}

TEST(GfAuxIntegrals, OrthonormalisationDropsCopiesAndPacksLeft) {
    const Combined c = combined();
    const int n = c.n, t = c.t, nbf = c.s.nbf;
    std::vector<double> S(size_t(t) * t);
    for (int i = 1; i <= t; ++i)
        for (int j = 1; j <= t; ++j) S[size_t(j - 1) * t + i - 1] = c.S[pk(i, j)];
    // Q: Gram-Schmidt of the orbital functions in their own metric.
    std::vector<double> q(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j) {
        q[size_t(j) * n + j] = 1;
        for (int k = 0; k < j; ++k) {
            double w = 0;
            for (int i = 0; i < n; ++i)
                for (int m = 0; m < n; ++m) w += q[size_t(k) * n + i] * S[size_t(m) * t + i] * q[size_t(j) * n + m];
            for (int i = 0; i < n; ++i) q[size_t(j) * n + i] -= w * q[size_t(k) * n + i];
        }
        double nn = 0;
        for (int i = 0; i < n; ++i)
            for (int m = 0; m < n; ++m) nn += q[size_t(j) * n + i] * S[size_t(m) * t + i] * q[size_t(j) * n + m];
        for (int i = 0; i < n; ++i) q[size_t(j) * n + i] /= std::sqrt(nn);
    }
    std::vector<double> v(size_t(t) * t), w(t);
    dfttrn3(q.data(), v.data(), n, nbf);
    dftax6(w.data(), v.data(), S.data(), n, nbf);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < t; ++i) EXPECT_EQ(v[size_t(j) * t + i], i < n ? q[size_t(j) * n + i] : 0.0);
    auto col_zero = [&](int j) {
        for (int i = 0; i < t; ++i)
            if (v[size_t(j) * t + i] != 0.0) return false;
        return true;
    };
    int kept = n;
    while (kept < t && !col_zero(kept)) ++kept;
    for (int j = kept; j < t; ++j) EXPECT_TRUE(col_zero(j)) << j;
    // Atom 1's auxiliary functions copy the orbital ones and are all dropped; atom 2's 25 stay.
    EXPECT_EQ(kept - n, 25);
    for (int a = 0; a < kept; ++a)
        for (int b = 0; b <= a; ++b) {
            double x = 0;
            for (int i = 0; i < t; ++i)
                for (int m = 0; m < t; ++m) x += v[size_t(a) * t + i] * S[size_t(m) * t + i] * v[size_t(b) * t + m];
            EXPECT_NEAR(x, a == b ? 1.0 : 0.0, 1e-10) << a << " " << b;
        }
}

TEST(GfAuxIntegrals, ScreeningClosedForms) {
    const Combined c = combined();
    std::vector<double> qa(size_t(NSHEL.nshell) * c.s.ns), qb(size_t(c.s.ns) * (c.s.ns + 1) / 2);
    dftax9a(c.s.ns, c.s.atom.data(), c.s.type.data(), c.s.ex.data(), c.s.nrm.data(), qa.data());
    dftax9b(c.s.ns, c.s.atom.data(), c.s.type.data(), c.s.ex.data(), c.s.nrm.data(), qb.data());
    // s orbital shell 2 and s auxiliary shell 5 on one atom: N_J^2 c^2 (pi/(2a + 2b))^(3/2).
    const double a = NSHEL.ex[2], b = c.s.ex[4];
    const double want = std::pow(c.s.nrm[4] * NSHEL.cs[2], 2) * std::pow(M_PI / (2 * a + 2 * b), 1.5);
    EXPECT_NEAR(qa[1 + size_t(NSHEL.nshell) * 4], want, 1e-12 * want);
    // The copy of auxiliary shell k as orbital shell k gives the same value for every partner.
    for (int k = 1; k <= NSHEL.nshell; ++k)
        for (int j = 1; j <= c.s.ns; ++j) {
            const double x = qa[k - 1 + size_t(NSHEL.nshell) * (j - 1)], y = qb[pk(std::max(k, j), std::min(k, j))];
            if (k >= j) {
                EXPECT_NEAR(x, y, 1e-12 * std::fabs(y) + 1e-300) << k << " " << j;
            }
        }
    // The value is the overlap of the squared axial functions along the bond: the two transverse
    // directions give pi/(2(a+b)), the axis a one-dimensional quadrature.
    const double* A = INFOA.c[1].data();
    const double* B = INFOA.c[2].data();
    const double r = std::sqrt(std::pow(A[0] - B[0], 2) + std::pow(A[1] - B[1], 2) + std::pow(A[2] - B[2], 2));
    for (int ii = 15; ii < c.s.ns; ++ii)      // shells of atom 2
        for (int jj = 0; jj < 15; jj += 2) {  // some shells of atom 1
            const double ea = c.s.ex[ii], eb = c.s.ex[jj];
            const int la = c.s.type[ii] - 1, lb = c.s.type[jj] - 1;
            // Axis from atom 2 (at 0) to atom 1 (at r).
            double sum = 0;
            const double lo = -12.0 / std::sqrt(ea + eb) + r / 2, step = 24.0 / std::sqrt(ea + eb) / 40000;
            for (int k = 0; k <= 40000; ++k) {
                const double x = lo + k * step;
                const double f = std::pow(x, 2 * la) * std::pow(x - r, 2 * lb) * std::exp(-2 * ea * x * x - 2 * eb * (x - r) * (x - r));
                sum += (k == 0 || k == 40000 ? 0.5 : 1.0) * f;
            }
            const double want1 = std::pow(c.s.nrm[ii] * c.s.nrm[jj], 2) * M_PI / (2 * (ea + eb)) * sum * step;
            EXPECT_NEAR(qb[pk(ii + 1, jj + 1)], want1, 1e-8 * want1 + 1e-300) << ii << " " << jj;
        }
}

}  // namespace
}  // namespace korvid
