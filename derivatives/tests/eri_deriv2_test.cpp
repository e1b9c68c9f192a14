// Second-derivative electron-repulsion integrals of the analytic Hessian: the per-centre
// derivatives against central differences of the first derivatives, and the atom-group
// derivatives (several centres moved together, some centres left alone) against sums of the
// per-centre ones, over s, L, p and d shells and every pattern of shared atoms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/records/contrl.h"
#include "derivatives/anahess.h"
#include "input/molecule.h"
#include "integrals/tests/shell_fixture.h"

using namespace korvid;

namespace {

// Shells 1-4 on four atoms off every axis, then more shells on atoms 1 and 2 so that quartets
// can share atoms: s3 (1), L3 (2), p1 (3), d1 (4), L2 (1), d1 (2), s1 (3), d2 (1).
void basis() {
    using testing_shells::build;
    OUTPUT = Output{};
    build({{8, 0.1, -0.2, 0.3}, {6, 0.9, 1.4, 1.0}, {7, -1.1, -0.4, 1.5}, {1, 1.3, -0.6, -0.8}},
          {{1, 1, {18.73, 2.825, 0.6401}, {0.0335, 0.2347, 0.8138}, {}},
           {2, 0, {15.54, 3.6, 0.976}, {-0.1108, -0.148, 1.131}, {0.0709, 0.3398, 0.7272}},
           {3, 2, {0.83}, {1.0}, {}},
           {4, 3, {0.8}, {1.0}, {}},
           {1, 0, {2.9, 0.61}, {-0.2, 1.05}, {0.3, 0.8}},
           {2, 3, {1.1}, {1.0}, {}},
           {3, 1, {0.45}, {1.0}, {}},
           {1, 3, {2.2, 0.55}, {0.4, 0.7}, {}}});
}

int nreq(int ng) { return 3 * ng + 3 * ng * (3 * ng + 1) / 2; }
int second(int k1, int k2, int nf) {
    if (k1 > k2) std::swap(k1, k2);
    return nf + k1 * nf - k1 * (k1 - 1) / 2 + (k2 - k1);
}

struct GroupCase {
    const char* what;
    int sh[4];
    int grp[3];
    int ng;
};

// Every group derivative equals the sum over its centres of the per-centre derivatives (first:
// sum of firsts; second of groups g, h: sum over centre pairs), whatever atoms the shells sit on.
TEST(SecondDerivativeIntegrals, AtomGroupsSumTheirCentres) {
    basis();
    const GroupCase cases[] = {
        {"four atoms, three groups", {2, 3, 4, 1}, {0, 1, 2}, 3},
        {"(aa|bc): centres 1 and 2 one group", {5, 1, 2, 3}, {0, 0, 1}, 2},
        {"(ab|ac): centre 3 left with the fourth", {5, 2, 8, 3}, {0, 1, -1}, 2},
        {"(aa|bb): one group of two", {5, 8, 6, 2}, {0, 0, -1}, 1},
        {"(ab|ab): centres 1 and 3 one group", {8, 6, 1, 2}, {0, 1, 0}, 2},
        {"(aa|ab): one centre differentiated", {2, 6, 6, 4}, {-1, -1, 0}, 1},
        {"d shells, groups out of order", {4, 6, 8, 3}, {1, -1, 0}, 2},
        {"one group of three centres", {8, 5, 1, 4}, {0, 0, 0}, 1},
    };
    for (const GroupCase& c : cases) {
        std::vector<double> per, grouped;
        const int all[3] = {0, 1, 2};
        eri_deriv2(c.sh, all, 3, per);
        eri_deriv2(c.sh, c.grp, c.ng, grouped);
        const int nq = int(per.size()) / nreq(3);
        ASSERT_EQ(grouped.size(), size_t(nq) * nreq(c.ng)) << c.what;
        const int nf = 3 * c.ng;
        double big = 0, worst = 0;
        for (int n = 0; n < nq; ++n) {
            const double* p = &per[size_t(n) * nreq(3)];
            const double* g = &grouped[size_t(n) * nreq(c.ng)];
            for (int k1 = 0; k1 < nf; ++k1) {
                double want = 0;
                for (int ce = 0; ce < 3; ++ce)
                    if (c.grp[ce] == k1 / 3) want += p[3 * ce + k1 % 3];
                worst = std::max(worst, std::fabs(g[k1] - want));
                big = std::max(big, std::fabs(want));
                for (int k2 = k1; k2 < nf; ++k2) {
                    double w2 = 0;
                    for (int c1 = 0; c1 < 3; ++c1)
                        for (int c2 = 0; c2 < 3; ++c2)
                            if (c.grp[c1] == k1 / 3 && c.grp[c2] == k2 / 3)
                                w2 += p[second(3 * c1 + k1 % 3, 3 * c2 + k2 % 3, 9)];
                    worst = std::max(worst, std::fabs(g[second(k1, k2, nf)] - w2));
                    big = std::max(big, std::fabs(w2));
                }
            }
        }
        EXPECT_GT(big, 1e-3) << c.what;
        EXPECT_LT(worst, 1e-12 * std::max(1.0, big)) << c.what;
    }
}

// The density-weighted form: its sums are the per-component requests contracted with the
// weights, its first derivatives those of the per-component form, for every group pattern, with
// and without the first derivatives, adding onto what the sums already hold.
TEST(SecondDerivativeIntegrals, WeightedSumsContractThePerComponentRequests) {
    basis();
    const GroupCase cases[] = {
        {"four atoms, three groups", {2, 3, 4, 1}, {0, 1, 2}, 3},
        {"(aa|bc): centres 1 and 2 one group", {5, 1, 2, 3}, {0, 0, 1}, 2},
        {"(ab|ac): centre 3 left with the fourth", {5, 2, 8, 3}, {0, 1, -1}, 2},
        {"(aa|bb): one group of two", {5, 8, 6, 2}, {0, 0, -1}, 1},
        {"d shells, groups out of order", {4, 6, 8, 3}, {1, -1, 0}, 2},
        {"(dd|dd): first centre left with the fourth", {4, 6, 8, 4}, {-1, 0, 1}, 2},
        {"one group of three centres", {8, 5, 1, 4}, {0, 0, 0}, 1},
    };
    for (const GroupCase& c : cases) {
        std::vector<double> per;
        eri_deriv2(c.sh, c.grp, c.ng, per);
        const int nr = nreq(c.ng), nf = 3 * c.ng, nq = int(per.size()) / nr;
        // Weights of both signs and different sizes, none alike.
        std::vector<double> gam(nq);
        for (int n = 0; n < nq; ++n) gam[n] = std::sin(1.3 * n + 0.7) * (1 + 0.1 * (n % 7));
        for (bool with_firsts : {true, false}) {
            double sums[54];
            for (int r = 0; r < 54; ++r) sums[r] = 0.25 * r;
            std::vector<double> firsts = {-1.0};
            eri_deriv2_weighted(c.sh, c.grp, c.ng, gam.data(), sums, with_firsts ? &firsts : nullptr);
            double big = 0, worst = 0;
            for (int r = 0; r < nr; ++r) {
                double want = 0.25 * r;
                for (int n = 0; n < nq; ++n) want += gam[n] * per[size_t(n) * nr + r];
                worst = std::max(worst, std::fabs(sums[r] - want));
                big = std::max(big, std::fabs(want - 0.25 * r));
            }
            EXPECT_GT(big, 1e-3) << c.what;
            EXPECT_LT(worst, 1e-12 * std::max(1.0, big)) << c.what;
            for (int r = nr; r < 54; ++r) EXPECT_EQ(sums[r], 0.25 * r) << c.what << " request " << r;
            if (!with_firsts) {
                EXPECT_EQ(firsts.size(), 1u) << c.what;
                continue;
            }
            ASSERT_EQ(firsts.size(), size_t(nq) * nf) << c.what;
            double fworst = 0;
            for (int n = 0; n < nq; ++n)
                for (int r = 0; r < nf; ++r)
                    fworst = std::max(fworst, std::fabs(firsts[size_t(n) * nf + r] - per[size_t(n) * nr + r]));
            EXPECT_LT(fworst, 1e-12 * std::max(1.0, big)) << c.what;
        }
    }
}

// Leaving out the primitive quartets whose bound times the largest weight is below 1e-15: with
// unit weights each quartet left out may move a sum by at most 1e-15, so the screened and full
// sums differ by less than 1e-15 times the number of primitive quartets; they do differ, so that
// quartets were left out. Tight contracted shells on atoms some bohr apart, every pattern of
// differentiated centres, s, L, p and d shells.
TEST(SecondDerivativeIntegrals, ScreenedPrimitivesMoveTheWeightedSumsByLessThanTheirBound) {
    using testing_shells::build;
    OUTPUT = Output{};
    const std::vector<double> core = {3047.52, 457.37, 103.95, 29.21, 9.287, 3.164};
    const std::vector<double> cc = {0.00183, 0.01404, 0.06884, 0.23218, 0.46794, 0.36231};
    build({{6, 0.0, 0.0, 0.0}, {6, 2.9, 0.1, 0.0}, {6, 0.3, 5.4, 0.4}, {1, 4.8, 6.1, -1.2}},
          {{1, 1, core, cc, {}},
           {2, 1, core, cc, {}},
           {3, 0, {7.868, 1.881, 0.544}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
           {4, 1, {18.73, 2.825, 0.6401}, {0.0335, 0.2347, 0.8138}, {}},
           {1, 3, {0.8}, {1.0}, {}},
           {3, 2, {12.0, 0.9}, {0.3, 0.8}, {}},
           {1, 0, {7.868, 1.881, 0.544}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}}});
    struct Case {
        const char* what;
        int sh[4];
        int grp[3];
        int ng;
        int nprim;
    } cases[] = {
        {"(ss|Ls) on four atoms", {1, 2, 3, 4}, {0, 1, 2}, 3, 6 * 6 * 3 * 3},
        {"(ss|ss), third centre with the fourth", {1, 2, 4, 4}, {0, 1, -1}, 2, 6 * 6 * 3 * 3},
        {"(Ls|sL): first and second centres one atom", {7, 1, 2, 3}, {0, 0, 1}, 2, 3 * 6 * 6 * 3},
        {"(sL|ss): core pair on one atom, far ket", {1, 7, 2, 4}, {0, 0, 1}, 2, 6 * 3 * 6 * 3},
        {"(ds|sp)", {5, 2, 1, 6}, {0, 1, 0}, 2, 1 * 6 * 6 * 2},
    };
    for (const Case& c : cases) {
        std::vector<double> per;
        eri_deriv2(c.sh, c.grp, c.ng, per);
        const int nr = nreq(c.ng), nq = int(per.size()) / nr;
        const std::vector<double> gam(nq, 1.0);
        double full[54] = {}, screened[54] = {};
        std::vector<double> f_full, f_screened;
        eri_deriv2_weighted(c.sh, c.grp, c.ng, gam.data(), full, &f_full, 0.0);
        eri_deriv2_weighted(c.sh, c.grp, c.ng, gam.data(), screened, &f_screened, 1.0);
        double worst = 0, big = 0;
        for (int r = 0; r < nr; ++r) {
            worst = std::max(worst, std::fabs(full[r] - screened[r]));
            big = std::max(big, std::fabs(full[r]));
        }
        ASSERT_EQ(f_full.size(), f_screened.size()) << c.what;
        for (size_t k = 0; k < f_full.size(); ++k) worst = std::max(worst, std::fabs(f_full[k] - f_screened[k]));
        EXPECT_GT(big, 1e-10) << c.what;
        EXPECT_GT(worst, 0.0) << c.what << ": nothing was left out";
        EXPECT_LT(worst, 1e-15 * c.nprim) << c.what;
    }
}

// The per-centre second derivatives against central differences of the first derivatives,
// moving one atom at a time; every shell of each quartet on its own atom, so that moving an atom
// moves one centre. Step 1e-4 bohr: differences good to about 1e-8.
TEST(SecondDerivativeIntegrals, PerCentreSecondDerivativesAreDifferencesOfTheFirst) {
    using testing_shells::build;
    struct Case {
        const char* what;
        int types[4];  // 0 L, 1 s, 2 p, 3 d
    } cases[] = {{"(sL|pd)", {1, 0, 2, 3}}, {"(dd|dd)", {3, 3, 3, 3}}, {"(LL|LL)", {0, 0, 0, 0}},
                 {"(ds|Lp)", {3, 1, 0, 2}}};
    for (const Case& c : cases) {
        std::vector<testing_shells::ShellSpec> shells;
        for (int s = 0; s < 4; ++s) {
            const int t = c.types[s];
            if (t == 0)
                shells.push_back({s + 1, 0, {3.6, 0.976}, {-0.148, 1.131}, {0.3398, 0.7272}});
            else
                shells.push_back({s + 1, t, {1.7 - 0.2 * s, 0.5}, {0.4, 0.7}, {}});
        }
        const std::vector<testing_shells::Atom> atoms = {
            {8, 0.1, -0.2, 0.3}, {6, 0.9, 1.4, 1.0}, {7, -1.1, -0.4, 1.5}, {1, 1.3, -0.6, -0.8}};
        OUTPUT = Output{};
        build(atoms, shells);
        const int sh[4] = {1, 2, 3, 4}, all[3] = {0, 1, 2};
        std::vector<double> ref, up, dn;
        eri_deriv2(sh, all, 3, ref);
        const int nq = int(ref.size()) / nreq(3);
        const double h = 1e-4;
        double worst = 0, big = 0;
        for (int k2 = 0; k2 < 9; ++k2) {
            INFOA.c[k2 / 3 + 1][k2 % 3] += h;
            eri_deriv2(sh, all, 3, up);
            INFOA.c[k2 / 3 + 1][k2 % 3] -= 2 * h;
            eri_deriv2(sh, all, 3, dn);
            INFOA.c[k2 / 3 + 1][k2 % 3] += h;
            for (int n = 0; n < nq; ++n)
                for (int k1 = 0; k1 < 9; ++k1) {
                    const size_t o = size_t(n) * nreq(3);
                    const double fd = (up[o + k1] - dn[o + k1]) / (2 * h);
                    const double an = ref[o + second(k1, k2, 9)];
                    worst = std::max(worst, std::fabs(fd - an));
                    big = std::max(big, std::fabs(an));
                }
        }
        EXPECT_GT(big, 1e-2) << c.what;
        EXPECT_LT(worst, 2e-7 * std::max(1.0, big)) << c.what;
    }
}

}  // namespace
