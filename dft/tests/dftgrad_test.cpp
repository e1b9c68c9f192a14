// The exchange-correlation gradient at a fixed density matrix is the derivative of the grid energy
// with respect to the atoms' positions (basis functions and grid points moving with their atoms,
// the Becke partition following): central differences of the energy step's own energies check the
// orbital and the weight terms together, for local and gradient functionals, closed and open
// shells, s, L, p and d shells and a ghost atom with a basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "dft/dft.h"
#include "dft/dftgrad.h"
#include "dft/grid.h"
#include "dft/gridao.h"
#include "dft/tests/oh_basis.h"
#include "dft/xc.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

// Atoms 1 (O) and 2 (H) with s, L, d and s, p shells; with `ghost` a third centre of charge zero
// carrying an s shell.
void molecule(bool ghost, int nrad = 30, int nleb = 110) {
    dft_test::ShellTable t = dft_test::oh_basis();
    INFOA.nat = ghost ? 3 : 2;
    INFOA.zan[3] = 0;
    INFOA.c[3] = {-0.9, -1.1, 0.7};
    INFOA.na = 3, INFOA.nb = 2;
    if (ghost) t.add(3, 1, 1, 1, {{0.7, 1.0, 0}});
    INFOA.num = t.functions();
    OUTPUT = Output{};
    SCFOPT.conv = 1.0e-5;
    PAR.nproc = 1, PAR.me = 0;
    RUNOPT = Runopt{};
    DFGRID = Dfgrid{};
    DFLEB = Dfleb{};
    DFGRID.nrad = nrad;
    DFLEB.nleb[1] = nleb;
    DFGRID.nang[1] = nleb;
    DFGRID.thresh = 1.0e-20;
}

std::vector<double> density(int n, int nocc, double occ, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-0.6, 0.6);
    std::vector<double> c(size_t(n) * nocc), d(size_t(n) * (n + 1) / 2, 0.0);
    for (double& x : c) x = u(gen);
    for (int i = 0, ij = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++ij)
            for (int k = 0; k < nocc; ++k) d[ij] += occ * c[size_t(i) * nocc + k] * c[size_t(j) * nocc + k];
    return d;
}

struct Functional {
    const char* name;
    int ix, ic;
    double sl, gx, c1, c2;
};
const Functional kFunctionals[] = {{"svwn", 1, 1, 1, 1, 1, 1},
                                   {"blyp", 2, 2, 1, 1, 1, 1},
                                   {"b3lyp", -1, -1, 0.08, 0.72, 0.81, 0.19}};

void select(const Functional& f) {
    DFTEXC = Dftexc{};
    DFTEXC.ixfun = f.ix, DFTEXC.icfun = f.ic;
    DFTEXC.slwgt = f.sl, DFTEXC.gxwgt = f.gx, DFTEXC.c1wgt = f.c1, DFTEXC.c2wgt = f.c2;
}

double energy(const std::vector<double>& da, const std::vector<double>* db) {
    dftset();
    const int l2 = INFOA.num * (INFOA.num + 1) / 2;
    std::vector<double> va(l2), vb(l2);
    double exc = 0, nel = 0;
    dftexcor(da.data(), db ? db->data() : nullptr, va.data(), vb.data(), exc, nel);
    return exc;
}

struct Case {
    bool ghost;
    const char* scftyp;
};

TEST(DftGradient, EqualsCentralDifferencesOfTheGridEnergy) {
    for (const Case c : {Case{false, "RHF"}, Case{false, "UHF"}, Case{true, "RHF"}}) {
        for (const Functional& f : kFunctionals) {
            SCOPED_TRACE(std::string(f.name) + " " + c.scftyp + (c.ghost ? " ghost" : ""));
            molecule(c.ghost);
            WFNOPT.scftyp = Word8(c.scftyp);
            select(f);
            const bool open = WFNOPT.scftyp == "UHF";
            const int n = INFOA.num, nat = INFOA.nat;
            const std::vector<double> da = density(n, 3, open ? 1.0 : 2.0, 1), db = density(n, 2, 1.0, 2);
            const std::vector<double>* pb = open ? &db : nullptr;
            dftset();
            std::vector<double> de(3 * nat, 0.0), orb(3 * nat, 0.0);
            double exc = 0, nel = 0, exc2 = 0;
            dftgrad(da.data(), open ? db.data() : nullptr, de.data(), exc, nel);
            dftgrad(da.data(), open ? db.data() : nullptr, orb.data(), exc2, nel, false);
            EXPECT_NEAR(exc, energy(da, pb), 1e-10);
            double sum[3] = {0, 0, 0}, worst = 0;
            const double h = 1.0e-4;
            for (int a = 1; a <= nat; ++a)
                for (int k = 0; k < 3; ++k) {
                    sum[k] += de[3 * (a - 1) + k];
                    const double x0 = INFOA.c[a][k];
                    INFOA.c[a][k] = x0 + h;
                    const double ep = energy(da, pb);
                    INFOA.c[a][k] = x0 - h;
                    const double em = energy(da, pb);
                    INFOA.c[a][k] = x0;
                    const double fd = (ep - em) / (2 * h);
                    EXPECT_NEAR(de[3 * (a - 1) + k], fd, 2e-7) << "atom " << a << " xyz " << k;
                    worst = std::max(worst, std::abs(orb[3 * (a - 1) + k] - fd));
                }
            for (double s : sum) EXPECT_NEAR(s, 0.0, 1e-10);
            // The orbital term alone misses the moving partition.
            EXPECT_GT(worst, 1e-4);
        }
    }
}

TEST(DftGradient, SingleAtomGivesZero) {
    molecule(false);
    INFOA.nat = 1;
    NSHEL.nshell = 3;
    INFOA.num = 11;
    WFNOPT.scftyp = Word8("RHF");
    select(kFunctionals[1]);
    const std::vector<double> da = density(INFOA.num, 3, 2.0, 4);
    dftset();
    std::vector<double> de(3, 0.0);
    double exc = 0, nel = 0;
    dftgrad(da.data(), nullptr, de.data(), exc, nel);
    EXPECT_LT(exc, -0.1);
    for (double v : de) EXPECT_NEAR(v, 0.0, 1e-12);
}

// The weight of a point moving with its atom: the ghost's weight derivative is zero, and the rest
// equals central differences of the weight with the point displaced along with atom 1.
TEST(DftGradient, BeckeWeightDerivatives) {
    molecule(true);
    INFOA.zan[4] = 6;
    INFOA.c[4] = {1.4, -0.6, -0.8};
    INFOA.nat = 4;
    const double off[3] = {0.35, -0.2, 0.5}, wq = 0.7;
    for (int a : {1, 2, 4}) {
        SCOPED_TRACE(a);
        auto point = [&](double* p) {
            for (int k = 0; k < 3; ++k) p[k] = INFOA.c[a][k] + off[k];
        };
        double p[3];
        point(p);
        std::vector<double> dw, tmp;
        const double w = becke_weight_gradient(p, a, wq, dw);
        EXPECT_GT(w, 0.0);
        EXPECT_LT(w, wq);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(dw[3 * 2 + k], 0.0);
        const double h = 1.0e-5;
        for (int b = 1; b <= 4; ++b)
            for (int k = 0; k < 3; ++k) {
                const double x0 = INFOA.c[b][k];
                INFOA.c[b][k] = x0 + h;
                point(p);
                const double wp = becke_weight_gradient(p, a, wq, tmp);
                INFOA.c[b][k] = x0 - h;
                point(p);
                const double wm = becke_weight_gradient(p, a, wq, tmp);
                INFOA.c[b][k] = x0;
                EXPECT_NEAR(dw[3 * (b - 1) + k], (wp - wm) / (2 * h), 1e-8) << "atom " << b << " xyz " << k;
            }
    }
}

// The Becke weight with size adjustments straight from its definition: every pair of real atoms,
// no screening.
double plain_becke_weight(const double p[3], int A, double wq) {
    const int nat = INFOA.nat;
    std::vector<double> cell(nat + 1, 1.0), dist(nat + 1), rad(nat + 1);
    std::vector<bool> real(nat + 1);
    for (int i = 1; i <= nat; ++i) {
        real[i] = INFOA.zan[i] > 0;
        rad[i] = dft_radius(int(INFOA.zan[i] + 1e-8), false);
        dist[i] = std::hypot(p[0] - INFOA.c[i][0], p[1] - INFOA.c[i][1], p[2] - INFOA.c[i][2]);
    }
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j < i; ++j) {
            if (!real[i] || !real[j]) continue;
            const double R = std::hypot(INFOA.c[i][0] - INFOA.c[j][0], INFOA.c[i][1] - INFOA.c[j][1],
                                        INFOA.c[i][2] - INFOA.c[j][2]);
            const double chi = rad[i] / rad[j], u = (chi - 1) / (chi + 1);
            const double a = std::clamp(u / (u * u - 1), -0.5, 0.5);
            const double mu = (dist[i] - dist[j]) / R;
            double f = mu + a * (1 - mu * mu);
            for (int k = 0; k < 4; ++k) f = 1.5 * f - 0.5 * f * f * f;
            cell[i] *= 0.5 * (1 - f);
            cell[j] *= 0.5 * (1 + f);
        }
    double z = 0;
    for (int i = 1; i <= nat; ++i) z += real[i] ? cell[i] : 0.0;
    return wq * cell[A] / z;
}

// In a molecule of many atoms most cell products at a point are negligible and are left out of
// the weight derivatives: the weight still equals the unscreened one, and its derivatives equal
// central differences of it, for points near an atom, between atoms, at the far end of the
// chain from their own atom and outside the molecule.
TEST(DftGradient, BeckeWeightDerivativesInALargeMolecule) {
    molecule(false);
    const int nat = 14;
    INFOA.nat = nat;
    for (int a = 1; a <= nat; ++a) {
        INFOA.zan[a] = a == 9 ? 0 : (a % 3 == 1 ? 8 : 1);  // atom 9 a ghost
        INFOA.c[a] = {1.7 * a + 0.3 * std::sin(a), 0.9 * std::cos(1.3 * a), 0.4 * (a % 4)};
    }
    struct Case {
        int atom;
        double off[3];
    };
    const Case cases[] = {
        {1, {0.3, -0.2, 0.1}},    {4, {0.9, 0.4, -0.3}},   {5, {-0.8, 0.1, 0.2}},  {7, {0.85, -0.45, 0.2}},
        {10, {1.5, 1.0, -0.7}},   {13, {-4.0, 2.5, 1.5}},  {14, {6.0, -3.0, 2.0}}, {2, {12.0, 0.5, 0.3}},
        {7, {0.0, 0.0, 5.5}},     {11, {-0.05, 0.02, 0.0}},
    };
    const double wq = 0.9, h = 1.0e-5;
    int screened_points = 0;
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "atom " << cs.atom << " offset " << cs.off[0] << " " << cs.off[1]);
        auto point = [&](double* p) {
            for (int k = 0; k < 3; ++k) p[k] = INFOA.c[cs.atom][k] + cs.off[k];
        };
        double p[3];
        point(p);
        std::vector<double> dw;
        const double w = becke_weight_gradient(p, cs.atom, wq, dw);
        const double ref = plain_becke_weight(p, cs.atom, wq);
        EXPECT_NEAR(w, ref, 1e-13 * wq);
        if (ref < 1e-12) continue;
        ++screened_points;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(dw[3 * 8 + k], 0.0);  // the ghost
        for (int b = 1; b <= nat; ++b)
            for (int k = 0; k < 3; ++k) {
                const double x0 = INFOA.c[b][k];
                INFOA.c[b][k] = x0 + h;
                point(p);
                const double wp = plain_becke_weight(p, cs.atom, wq);
                INFOA.c[b][k] = x0 - h;
                point(p);
                const double wm = plain_becke_weight(p, cs.atom, wq);
                INFOA.c[b][k] = x0;
                EXPECT_NEAR(dw[3 * (b - 1) + k], (wp - wm) / (2 * h), 2e-8) << "atom " << b << " xyz " << k;
            }
    }
    EXPECT_GE(screened_points, 8);
}

// f and g shells on atom 2 (after those of molecule()), for the powers of the offsets up to 4.
void add_f_and_g_shells() {
    int prim = NSHEL.kstart[NSHEL.nshell] + NSHEL.kng[NSHEL.nshell] - 1, fn = INFOA.num + 1;
    auto shell = [&](int type, int kmin, int kmax, std::initializer_list<std::array<double, 2>> p) {
        const int sh = ++NSHEL.nshell;
        NSHEL.katom[sh] = 2, NSHEL.ktype[sh] = type, NSHEL.kmin[sh] = kmin, NSHEL.kmax[sh] = kmax;
        NSHEL.kstart[sh] = prim + 1, NSHEL.kng[sh] = int(p.size()), NSHEL.kloc[sh] = fn;
        for (const auto& q : p) {
            ++prim;
            NSHEL.ex[prim] = q[0];
            NSHEL.cf[prim] = NSHEL.cg[prim] = q[1];
        }
        fn += kmax - kmin + 1;
    };
    shell(4, 11, 20, {{1.1, 0.8}, {0.35, 0.5}});
    shell(5, 21, 35, {{0.7, 1.0}});
    INFOA.num = fn - 1;
}

// Basis-function derivatives against central differences of the values, blocks of one point
// included; with f and g shells the values also against x^l y^m z^n times the contraction, from
// the shell's own data.
TEST(DftGradient, BasisFunctionDerivatives) {
    const double px[3] = {0.4, -0.3, 1.0}, py[3] = {0.2, 0.9, -0.5}, pz[3] = {-0.1, 0.6, 0.8};
    for (bool high : {false, true})
    for (int np : {1, 3}) {
        SCOPED_TRACE(high ? "with f and g shells" : "s, p, d shells");
        molecule(false);
        if (high) add_f_and_g_shells();
        AoBlock b, bp, bm;
        ao_on_points(px, py, pz, np, 2, 1.0e6, b);
        for (int sh = 1; high && sh <= NSHEL.nshell; ++sh) {
            if (NSHEL.ktype[sh] < 4) continue;
            const int at = NSHEL.katom[sh];
            for (int c = NSHEL.kmin[sh]; c <= NSHEL.kmax[sh]; ++c)
                for (int p = 0; p < np; ++p) {
                    const double x = px[p] - INFOA.c[at][0], y = py[p] - INFOA.c[at][1], z = pz[p] - INFOA.c[at][2];
                    double g = 0;
                    for (int k = NSHEL.kstart[sh]; k < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++k)
                        g += (NSHEL.ktype[sh] == 4 ? NSHEL.cf[k] : NSHEL.cg[k]) *
                             std::exp(-NSHEL.ex[k] * (x * x + y * y + z * z));
                    const CartPow& q = cart_powers(c);
                    const double want =
                        component_norm(c) * g * std::pow(x, q.lx) * std::pow(y, q.ly) * std::pow(z, q.lz);
                    const int mu = NSHEL.kloc[sh] - 1 + c - NSHEL.kmin[sh];
                    EXPECT_NEAR(b.at(0, mu)[p], want, 1e-14 + 1e-13 * std::abs(want)) << "component " << c;
                }
        }
        const double h = 1.0e-5;
        for (int i = 0; i < 3; ++i) {
            double qx[3], qy[3], qz[3];
            for (int s : {1, -1}) {
                for (int p = 0; p < np; ++p) {
                    qx[p] = px[p] + (i == 0 ? s * h : 0);
                    qy[p] = py[p] + (i == 1 ? s * h : 0);
                    qz[p] = pz[p] + (i == 2 ? s * h : 0);
                }
                ao_on_points(qx, qy, qz, np, 1, 1.0e6, s > 0 ? bp : bm);
            }
            // Second-derivative slots of the pairs (i, j): xx yy zz xy xz yz.
            const int second[3][3] = {{4, 7, 8}, {7, 5, 9}, {8, 9, 6}};
            for (int mu = 0; mu < INFOA.num; ++mu)
                for (int p = 0; p < np; ++p) {
                    EXPECT_NEAR(b.at(1 + i, mu)[p], (bp.at(0, mu)[p] - bm.at(0, mu)[p]) / (2 * h), 1e-8);
                    for (int j = 0; j < 3; ++j)
                        EXPECT_NEAR(b.at(second[i][j], mu)[p], (bp.at(1 + j, mu)[p] - bm.at(1 + j, mu)[p]) / (2 * h),
                                    1e-7)
                            << "mu " << mu << " point " << p << " i " << i << " j " << j;
                }
        }
    }
}

// With need2 the second derivatives are formed for exactly the functions whose largest
// |value| + |gradient components| on the block passes it, to the bit as without it; the values and
// first derivatives of every function are unchanged. Points spread far apart, so that some
// functions pass and others do not.
TEST(DftGradient, SecondDerivativesOnlyWhereNeeded) {
    molecule(false);
    const double px[4] = {0.4, 3.0, -4.5, 6.0}, py[4] = {0.2, 2.5, 1.0, -5.0}, pz[4] = {-0.1, 1.5, 4.0, 5.5};
    for (const double need : {0.3, 0.5, 0.8}) {
        SCOPED_TRACE(need);
        AoBlock all, some;
        ao_on_points(px, py, pz, 4, 2, 1.0e6, all);
        some.need2 = need;
        for (int s = 0; s < 10; ++s) some.v[s].assign(size_t(4) * INFOA.num, -7.0);  // marks what is not written
        some.fill_dead = false;
        ao_on_points(px, py, pz, 4, 2, 1.0e6, some);
        int kept = 0, dropped = 0;
        for (int mu = 0; mu < INFOA.num; ++mu) {
            double top = 0;
            for (int p = 0; p < 4; ++p)
                top = std::max(top, std::abs(all.at(0, mu)[p]) + std::abs(all.at(1, mu)[p]) +
                                        std::abs(all.at(2, mu)[p]) + std::abs(all.at(3, mu)[p]));
            const bool want = top > need;
            kept += want, dropped += !want;
            for (int p = 0; p < 4; ++p) {
                for (int s = 0; s < 4; ++s) ASSERT_EQ(some.at(s, mu)[p], all.at(s, mu)[p]) << "mu " << mu << " slot " << s;
                for (int s = 4; s < 10; ++s)
                    ASSERT_EQ(some.at(s, mu)[p], want ? all.at(s, mu)[p] : -7.0) << "mu " << mu << " slot " << s;
            }
        }
        EXPECT_GT(kept, 0);
        EXPECT_GT(dropped, 0);
    }
}

// The kept functions of a block are those of the full form whose largest |value| + |gradient
// components| passes the screen, in function order, with the full form's numbers to the bit in
// every slot; the kept columns of a slot lie side by side. The same scratch serves blocks of
// different sizes one after another (a larger block, then a smaller one, then one point).
TEST(DftGradient, KeptFunctionsAreTheScreenedColumns) {
    const double px[4] = {0.4, 3.0, -4.5, 6.0}, py[4] = {0.2, 2.5, 1.0, -5.0}, pz[4] = {-0.1, 1.5, 4.0, 5.5};
    for (bool high : {false, true}) {
        molecule(false);
        if (high) add_f_and_g_shells();
        AoKept kept;
        for (const int order : {1, 2})
            for (const int np : {4, 2, 1})
                for (const double keep : {0.0, 0.3, 0.8}) {
                    SCOPED_TRACE(testing::Message() << (high ? "f, g " : "") << "order " << order << " np " << np
                                                    << " keep " << keep);
                    AoBlock all;
                    ao_on_points(px, py, pz, np, order, 30.0, all);
                    ao_kept_on_points(px, py, pz, np, order, 30.0, keep, kept);
                    std::vector<int> want;
                    for (int mu = 0; mu < INFOA.num; ++mu) {
                        double top = 0;
                        for (int p = 0; p < np; ++p)
                            top = std::max(top, std::abs(all.at(0, mu)[p]) + std::abs(all.at(1, mu)[p]) +
                                                    std::abs(all.at(2, mu)[p]) + std::abs(all.at(3, mu)[p]));
                        if (all.live[mu] && top > keep) want.push_back(mu);
                    }
                    ASSERT_EQ(kept.fn, want);
                    if (keep > 0 && np == 4) {
                        EXPECT_LT(want.size(), size_t(INFOA.num));
                    }
                    const int nslot = order == 1 ? 4 : 10;
                    for (size_t k = 0; k < want.size(); ++k)
                        for (int s = 0; s < nslot; ++s) {
                            ASSERT_EQ(kept.slot(s, int(k)), kept.slot(s, 0) + k * np);
                            for (int p = 0; p < np; ++p)
                                ASSERT_EQ(kept.slot(s, int(k))[p], all.at(s, want[k])[p])
                                    << "function " << want[k] << " slot " << s << " point " << p;
                        }
                }
    }
}

// Cut-offs of the gradient from GTHRE, THRESH and the grid size (N' = NRAD x angular points).
TEST(DftGradient, CutOffs) {
    struct Row {
        double gthre, thresh;
        double weight, density, potential, ao;
    };
    const double n = 96.0 * 302.0, s = 1 / n;
    const Row rows[] = {{1.0, 0.0, 3e-5 * s, 0.01 * s, 3e-4 * s, 0.1 * s},
                        {0.0, 0.0, 3e-5 * s, 0.01 * s, 3e-4 * s, 0.1 * s},
                        {1.005, 0.0, 3e-5 * s, 0.01 * s, 3e-4 * s, 0.1 * s},
                        {10.0, 0.0, 3e-6 * s, 0.001 * s, 3e-5 * s, 0.01 * s},
                        {1.0e-6, 0.0, 1e-6, 1e-6, 1e-6, 1e-6},
                        {10.0, 1.0e-20, 1e-15, 1e-15, 1e-15, 1e-15},
                        {1.0e-6, 1.0e-12, 1e-6, 1e-6, 1e-6, 1e-6}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.gthre);
        DFGRID = Dfgrid{};
        DFGRID.nrad = 96, DFGRID.nang[1] = 302;
        DFGRID.gthre = r.gthre, DFGRID.thresh = r.thresh;
        const DftGradCuts c = dft_grad_cuts();
        EXPECT_NEAR(c.weight, r.weight, 1e-12 * r.weight);
        EXPECT_NEAR(c.density, r.density, 1e-12 * r.density);
        EXPECT_NEAR(c.potential, r.potential, 1e-12 * r.potential);
        EXPECT_NEAR(c.ao, r.ao, 1e-12 * r.ao);
    }
}

// EXETYP=DERDFT: the energy step prints each grid atom's running energy and electron count; the
// last line holds the step's totals.
TEST(DftGradient, PerAtomLinesOfTheEnergyStep) {
    molecule(false);
    WFNOPT.scftyp = Word8("RHF");
    select(kFunctionals[1]);
    RUNOPT.exetyp = Word8("DERDFT");
    IOFILE.iw = 6;
    PAR.maswrk = 1;
    const std::vector<double> da = density(INFOA.num, 3, 2.0, 5);
    dftset();
    const int l2 = INFOA.num * (INFOA.num + 1) / 2;
    std::vector<double> va(l2), vb(l2);
    double exc = 0, nel = 0;
    std::string out;
    {
        korvid::test::Capture cap;
        dftexcor(da.data(), nullptr, va.data(), vb.data(), exc, nel);
        out = cap.text();
    }
    const size_t a1 = out.find("ATM       1 EXC="), a2 = out.find("ATM       2 EXC=");
    ASSERT_NE(a1, std::string::npos) << out;
    ASSERT_NE(a2, std::string::npos) << out;
    double e = 0, n = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + a2 + 16, "%lf TOTELE=%lf", &e, &n), 2) << out;
    EXPECT_NEAR(e, exc, 1e-9);
    EXPECT_NEAR(n, nel, 1e-9);
    RUNOPT.exetyp = Word8("RUN");
}

}  // namespace
