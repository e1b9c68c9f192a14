// The molecular grid: the quadrature rules, what a grid integrates, Becke's partition of unity,
// ghost atoms, check runs, the grid exchange and the radial-grid advice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"

using namespace korvid;

namespace {

void molecule(std::initializer_list<std::array<double, 4>> atoms) {
    INFOA = Infoa{};
    int k = 0;
    for (const auto& a : atoms) {
        ++k;
        INFOA.zan[k] = a[0];
        INFOA.c[k] = {a[1], a[2], a[3]};
    }
    INFOA.nat = k;
    RUNOPT = Runopt{};
    PAR.nproc = 1;
    PAR.me = 0;
    DFGRID = Dfgrid{};
    DFLEB = Dfleb{};
    DFTEXC = Dftexc{};
}

// Sum over the grid of w f(x, y, z).
template <class F>
double integrate(F f) {
    double s = 0;
    const MolGrid& g = DFT_GRID;
    for (size_t k = 0; k < g.w.size(); ++k) s += g.w[k] * f(g.x[k], g.y[k], g.z[k]);
    return s;
}

// Water in the yz plane with its C2v operations: the oxygen on the z axis, the two hydrogens
// images of each other.
void water_c2v(double x0 = 0.0) {
    molecule({{8.0, x0, 0, -0.19}, {1.0, x0, 1.42, 0.94}, {1.0, x0, -1.42, 0.94}});
    SYMMOL.group = Word8("CNV");
    SYMMOL.naxis = 2;
    SYMTRY.nt = 4;
    for (int t = 1; t <= 4; ++t) {
        SYMTRY.mapctr[1][t] = 1;
        SYMTRY.mapctr[2][t] = t == 1 || t == 4 ? 2 : 3;  // E, C2, sigma(xz), sigma(yz)
        SYMTRY.mapctr[3][t] = t == 1 || t == 4 ? 3 : 2;
    }
    const double diag[4][3] = {{1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}};
    SYMSPD = Symspd{};
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k) SYMSPD.ptr[9 * t + 4 * k] = diag[t][k];
    FRAME = Frame{};
    IOFILE.iw = 6;
}

void no_symmetry() {
    SYMTRY.nt = 1;
    SYMMOL.group = Word8("C1");
    SYMMOL.naxis = 0;
}

// Points per atom of the last build.
std::array<int64_t, 4> points_per_atom() {
    std::array<int64_t, 4> n{};
    for (int a : DFT_GRID.atom) ++n[a];
    return n;
}

// A C2v molecule in the yz plane on the polar grid 12 x 24: octant subgroup C2V; the oxygen on the
// z axis keeps octants 1 and 2 (72 points a shell, factor 4), the hydrogen off the axis octants 1
// to 4 (144 points, factor 2, times its class of 2); the other hydrogen carries no grid. NPHI=22
// does not fit the subgroup: a warning and all 264 points. Either way the reduced grid integrates
// a symmetric function as the whole grid of the C1 molecule does.
TEST(GridSymmetry, PolarOctantsOfAC2vMolecule) {
    auto f = [](double x, double y, double z) {
        return std::exp(-0.7 * (x * x + y * y + (z - 0.3) * (z - 0.3))) * (1 + 0.3 * y * y + 0.2 * x * x * z);
    };
    struct Case {
        int nphi, o, h;
        bool warn;
    };
    for (const Case c : {Case{24, 72, 144, false}, Case{22, 264, 264, true}}) {
        no_symmetry();
        molecule({{8.0, 0, 0, -0.19}, {1.0, 0, 1.42, 0.94}, {1.0, 0, -1.42, 0.94}});
        DFGRID.nrad = 12, DFGRID.nthe = 12, DFGRID.nphi = c.nphi;
        dftset(0, false, false);
        double whole = 0;
        for (size_t k = 0; k < DFT_GRID.w.size(); ++k) whole += DFT_GRID.w[k] * f(DFT_GRID.x[k], DFT_GRID.y[k], DFT_GRID.z[k]);

        water_c2v();
        DFGRID.nrad = 12, DFGRID.nthe = 12, DFGRID.nphi = c.nphi;
        korvid::test::Capture cap;
        dftset(1, false, false);
        const std::string out = cap.text();
        EXPECT_EQ(out.find("FOR GREATER EFFICIENCY, NTHE HAS TO BE A MULTIPLE OF 1 AND NPHI OF 4") != std::string::npos,
                  c.warn);
        if (c.warn) {
            EXPECT_NE(out.find("USING C1  ABELIAN SUBGROUP FOR OCTANTS, AND FULL SYMMETRY FOR ATOMS."), std::string::npos) << out;
        }
        EXPECT_EQ(GRIDSYM.subgroup, c.warn ? "C1" : "C2V");
        const auto n = points_per_atom();
        EXPECT_EQ(n[1], 12 * c.o);
        EXPECT_EQ(n[2], 12 * c.h);
        EXPECT_EQ(n[3], 0);
        EXPECT_EQ(GRIDSYM.iunique[3], 0);
        EXPECT_EQ(DFT_GRID.fac[1], c.warn ? 1.0 : 4.0);
        EXPECT_EQ(DFT_GRID.fac[2], c.warn ? 2.0 : 4.0);
        double reduced = 0;
        for (size_t k = 0; k < DFT_GRID.w.size(); ++k)
            reduced += DFT_GRID.w[k] * DFT_GRID.fac[DFT_GRID.atom[k]] * f(DFT_GRID.x[k], DFT_GRID.y[k], DFT_GRID.z[k]);
        EXPECT_NEAR(reduced, whole, 1e-12 * std::abs(whole)) << c.nphi;
        // The gradient's grid keeps every octant: the whole grid of the unique atoms.
        dftset(0, true, false);
        const auto u = points_per_atom();
        EXPECT_EQ(u[1], 12 * 12 * c.nphi);
        EXPECT_EQ(u[2], 12 * 12 * c.nphi);
        EXPECT_EQ(DFT_GRID.fac[2], 2.0);
    }
    no_symmetry();
}

// The site symmetry rules: every octant subgroup flag, atoms on axes, in planes and at the origin.
TEST(GridSymmetry, SiteSymmetryOfAtoms) {
    no_symmetry();
    molecule({{1.0, 0, 0, 0}, {1.0, 0, 0, 1.5}, {1.0, 0, 1.5, 0}, {1.0, 1.5, 0, 0}, {1.0, 0, 1, 1}, {1.0, 1, 1, 1}});
    GRIDSYM.isymc1 = 0;
    GRIDSYM.isymxy = GRIDSYM.isymxz = GRIDSYM.isymyz = GRIDSYM.isymrx = GRIDSYM.isymry = GRIDSYM.isymrz =
        GRIDSYM.isymi = 1;  // D2h
    GRIDSYM.ifact.clear();
    // origin: 8; z axis: 4 (octants 1, 2); y axis: 4 (1, 3); x axis: 4 (1, 5); yz plane: 2; general: 1.
    const int want[6] = {8, 4, 4, 4, 2, 1};
    const std::array<int, 8> kept[6] = {{1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0, 0, 0},
                                        {1, 0, 0, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}};
    for (int a = 1; a <= 6; ++a) {
        EXPECT_EQ(symfct(a), want[a - 1]) << a;
        EXPECT_EQ(GRIDSYM.octant[a], kept[a - 1]) << a;
    }
    // C2 about z only: the atom on the axis keeps the half with positive x.
    GRIDSYM.isymxy = GRIDSYM.isymxz = GRIDSYM.isymyz = GRIDSYM.isymrx = GRIDSYM.isymry = GRIDSYM.isymi = 0;
    EXPECT_EQ(symfct(2), 2);
    EXPECT_EQ(GRIDSYM.octant[2], (std::array<int, 8>{1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(symfct(5), 1);
}

// Lebedev grids use the unique atoms only; the summary line says so. A point group without an
// octant subgroup stops a polar grid; a moved frame gives a warning and no octant symmetry.
TEST(GridSymmetry, LebedevUniqueAtomsAndRefusals) {
    water_c2v();
    DFGRID.nrad = 12, DFLEB.nleb[1] = 110;
    {
        korvid::test::Capture cap;
        dftset(1);
        EXPECT_NE(cap.text().find("USING FULL SYMMETRY FOR ATOMS, BUT NO OCTANT SYMMETRY,"), std::string::npos);
    }
    const auto n = points_per_atom();
    EXPECT_EQ(n[3], 0);
    EXPECT_EQ(GRIDSYM.nsymat, 2);
    EXPECT_EQ(GRIDSYM.ifactr[2], 2);
    EXPECT_EQ(GRIDSYM.indeg[2], 2);
    EXPECT_EQ(GRIDSYM.ineqatm[2], (std::vector<int>{2, 3}));
    EXPECT_EQ(DFT_GRID.fac[2], 2.0);

    water_c2v();
    DFGRID.nrad = 12, DFGRID.nthe = 12, DFGRID.nphi = 24;
    FRAME.u1[0] = 0, FRAME.u1[1] = 1, FRAME.u2[0] = -1, FRAME.u2[1] = 0;
    {
        korvid::test::Capture cap;
        dftset(1, false, false);
        EXPECT_NE(cap.text().find("WARNING: LOCAL FRAME CHANGE IS DETECTED!"), std::string::npos);
    }
    EXPECT_EQ(GRIDSYM.isymc1, 1);
    EXPECT_EQ(points_per_atom()[1], 12 * 12 * 24);

    // A threefold axis does not map a Lebedev rule onto itself: every atom keeps its own grid.
    water_c2v();
    const double c = -0.5, sn = std::sqrt(3.0) / 2;
    const double rot[9] = {c, sn, 0, -sn, c, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) SYMSPD.ptr[9 + k] = rot[k];
    DFGRID.nrad = 12, DFLEB.nleb[1] = 110;
    dftset(0, false, false);
    EXPECT_EQ(points_per_atom()[3], 12 * 110);
    EXPECT_EQ(DFT_GRID.fac[2], 1.0);

    water_c2v();
    SYMMOL.group = Word8("DINFH");
    DFGRID.nrad = 12, DFGRID.nthe = 12, DFGRID.nphi = 24;
    EXPECT_EXIT(dftset(1), ::testing::ExitedWithCode(911 & 255), "");
    // C2 subgroup with NPHI = 6: the atom on the axis needs quarter ranges.
    water_c2v();
    SYMMOL.group = Word8("CN");
    DFGRID.nrad = 12, DFGRID.nthe = 12, DFGRID.nphi = 6;
    EXPECT_EXIT(dftset(1), ::testing::ExitedWithCode(911 & 255), "");
    no_symmetry();
}

TEST(Grid, Rules) {
    double x[2], w[2];
    glgqud(-1, 1, x, w, 2);
    EXPECT_NEAR(x[0], 0.5773502691896258, 1e-15);
    EXPECT_NEAR(x[1], -0.5773502691896258, 1e-15);
    EXPECT_NEAR(w[0], 1.0, 1e-15);
    EXPECT_NEAR(w[1], 1.0, 1e-15);
    double gx[7], gw[7];
    glgqud(0, 2, gx, gw, 7);  // exact for x^13 on [0, 2]
    double s = 0;
    for (int i = 0; i < 7; ++i) s += gw[i] * std::pow(gx[i], 13);
    EXPECT_NEAR(s, std::pow(2.0, 14) / 14, 1e-10);
    double r[1], rw[1];
    radpt(r, rw, 1);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(rw[0], 4.0);
}

// One atom: the radial rule (weight r^2 dr) times 4 pi Lebedev weights integrate a Gaussian.
TEST(Grid, OneAtomIntegratesAGaussian) {
    for (int nleb : {110, 302}) {
        molecule({{8.0, 0.1, -0.2, 0.3}});
        DFGRID.nrad = 96;
        DFLEB.nleb[1] = nleb;
        dftset(0, false, false);
        EXPECT_EQ(DFT_GRID.w.size(), size_t(96 * nleb));
        const double v = integrate([](double x, double y, double z) {
            const double dx = x - 0.1, dy = y + 0.2, dz = z - 0.3;
            return std::exp(-1.3 * (dx * dx + dy * dy + dz * dz));
        });
        EXPECT_NEAR(v, std::pow(3.141592653589793 / 1.3, 1.5), 1e-9);
    }
    // Polar grid NTHE x NPHI.
    molecule({{1.0, 0, 0, 0}});
    DFGRID.nrad = 96;
    DFGRID.nthe = 12;
    DFGRID.nphi = 24;
    dftset(0, false, false);
    EXPECT_EQ(DFT_GRID.w.size(), size_t(96 * 12 * 24));
    EXPECT_NEAR(integrate([](double x, double y, double z) { return std::exp(-(x * x + y * y + z * z)); }),
                std::pow(3.141592653589793, 1.5), 1e-9);
}

// Becke cells share space: a function spread over three atoms integrates to its exact value, and
// a ghost atom changes nothing.
TEST(Grid, PartitionOfUnityAndGhosts) {
    auto f = [](double x, double y, double z) {
        const double a = x * x + y * y + (z - 0.5) * (z - 0.5);
        return std::exp(-0.8 * a);
    };
    const double exact = std::pow(3.141592653589793 / 0.8, 1.5);
    molecule({{8.0, 0, 0, -0.19}, {1.0, 0, 1.42, 0.94}, {1.0, 0, -1.42, 0.94}});
    DFGRID.nrad = 96;
    DFLEB.nleb[1] = 302;
    dftset(0, false, false);
    const double v = integrate(f);
    EXPECT_NEAR(v, exact, 2e-6 * exact);
    const MolGrid plain = DFT_GRID;
    molecule({{8.0, 0, 0, -0.19}, {1.0, 0, 1.42, 0.94}, {0.0, 0.5, 0.5, 0.5}, {1.0, 0, -1.42, 0.94}});
    DFGRID.nrad = 96;
    DFLEB.nleb[1] = 302;
    dftset(0, false, false);
    ASSERT_EQ(DFT_GRID.w.size(), plain.w.size());
    for (size_t k = 0; k < plain.w.size(); k += 97) EXPECT_NEAR(DFT_GRID.w[k], plain.w[k], 1e-15 + 1e-13 * plain.w[k]);
    // A check run keeps every point at weight 0.1.
    RUNOPT.exetyp = Word8("CHECK");
    dftset();
    for (size_t k = 0; k < DFT_GRID.w.size(); k += 101) EXPECT_EQ(DFT_GRID.w[k], 0.1);
}

// The weights of the build are Becke's pair products formed the plain way, bit for bit: every
// pair of real atoms (a ghost between them takes no part), each cell's factors in the order of the
// partner atom, the size adjustments of unlike atoms.
TEST(Grid, PartitionWeightsAreThePlainPairProducts) {
    molecule({{8.0, 0, 0, -0.19}, {1.0, 0, 1.42, 0.94}, {0.0, 0.4, 0.3, 0.2}, {1.0, 0, -1.42, 0.94},
              {7.0, 2.1, 0.3, 1.7}, {1.0, 2.6, -1.2, 2.3}});
    DFGRID.nrad = 24;
    DFLEB.nleb[1] = 110;
    dftset(0, false, false);
    const MolGrid& g = DFT_GRID;
    const int nat = INFOA.nat;
    std::vector<double> rad(nat + 1);
    std::vector<int> real(nat + 1);
    for (int a = 1; a <= nat; ++a) {
        real[a] = INFOA.zan[a] > 0;
        rad[a] = dft_radius(int(INFOA.zan[a] + 1e-8), false);
    }
    auto dist = [](int a, double x, double y, double z) {
        const double dx = x - INFOA.c[a][0], dy = y - INFOA.c[a][1], dz = z - INFOA.c[a][2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    ASSERT_EQ(g.w.size(), size_t(5 * 24 * 110));
    size_t differ = 0;
    for (size_t k = 0; k < g.w.size(); ++k) {
        std::vector<double> cell(nat + 1, 1.0);
        for (int i = 1; i <= nat; ++i) {
            if (!real[i]) continue;
            for (int j = 1; j < i; ++j) {
                if (!real[j]) continue;
                const double chi = rad[i] / rad[j], u = (chi - 1) / (chi + 1);
                const double a = std::clamp(u / (u * u - 1), -0.5, 0.5);
                const double dx = INFOA.c[i][0] - INFOA.c[j][0], dy = INFOA.c[i][1] - INFOA.c[j][1],
                             dz = INFOA.c[i][2] - INFOA.c[j][2];
                const double mu = (dist(i, g.x[k], g.y[k], g.z[k]) - dist(j, g.x[k], g.y[k], g.z[k])) /
                                  std::sqrt(dx * dx + dy * dy + dz * dz);
                double f = mu + a * (1 - mu * mu);
                for (int it = 0; it < 4; ++it) f = 1.5 * f - 0.5 * f * f * f;
                cell[i] *= 0.5 * (1 - f);
                cell[j] *= 0.5 * (1 + f);
            }
        }
        double sum = 0;
        for (int c = 1; c <= nat; ++c) sum += real[c] ? cell[c] : 0.0;
        differ += g.w[k] != g.wq[k] * cell[g.atom[k]] / sum;
    }
    EXPECT_EQ(differ, 0u);
}

// Processes share the points; together they hold the serial grid.
TEST(Grid, ProcessesSplitThePoints) {
    molecule({{8.0, 0, 0, -0.19}, {1.0, 0, 1.42, 0.94}});
    DFGRID.nrad = 24;
    DFLEB.nleb[1] = 110;
    dftset();
    const MolGrid serial = DFT_GRID;
    size_t total = 0;
    double wsum = 0;
    for (int me = 0; me < 3; ++me) {
        PAR.nproc = 3;
        PAR.me = me;
        dftset();
        total += DFT_GRID.w.size();
        for (double w : DFT_GRID.w) wsum += w;
    }
    double ssum = 0;
    for (double w : serial.w) ssum += w;
    EXPECT_EQ(total, serial.w.size());
    EXPECT_NEAR(wsum, ssum, 1e-12 * ssum);
    PAR.nproc = 1;
    PAR.me = 0;
}

// A process's list is taken in chunks that cover it once, in order, each a quarter of what is left
// (at least two items, or the last one), so the last few are small for whoever gets there first.
TEST(Grid, ListChunksShrinkTowardsTheEnd) {
    struct Case {
        int64_t n;
        std::vector<int64_t> cut;  // empty: only the rules are checked
    };
    const Case cases[] = {
        {0, {0}},
        {1, {0, 1}},
        {2, {0, 2}},
        {3, {0, 2, 3}},
        {9, {0, 2, 4, 6, 8, 9}},
        {20, {0, 5, 8, 11, 13, 15, 17, 19, 20}},
        {340, {}},
        {100000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const std::vector<int64_t> cut = shrinking_chunks(c.n);
        if (!c.cut.empty()) {
            EXPECT_EQ(cut, c.cut);
        }
        ASSERT_FALSE(cut.empty());
        EXPECT_EQ(cut.front(), 0);
        EXPECT_EQ(cut.back(), c.n);
        for (size_t t = 0; t + 1 < cut.size(); ++t)
            EXPECT_EQ(cut[t + 1] - cut[t], std::min(c.n - cut[t], std::max<int64_t>(2, (c.n - cut[t]) / 4)));
    }
    // A long list takes a few dozen chunks, not one per item.
    EXPECT_LT(shrinking_chunks(100000).size(), 60u);
}

// The blocked grid is the walk's grid sorted by 2-bohr box (x, then y, then z), the walk's order
// kept within a box, cut into blocks of 128 consecutive points of that order; points too light for
// any integration are left out and nothing else. Cases: a small molecule with a ghost, a radial
// grid so long that the packed box indices and the point's index no longer fit one word, and one
// whose outer boxes lie beyond 2^20 boxes from the origin.
TEST(Grid, BlocksAreTheWalkSortedByBox) {
    struct Case {
        int nrad, nleb;
        bool far;
    };
    for (const Case c : {Case{40, 110, false}, Case{600, 6, false}, Case{1600, 6, true}}) {
        if (c.nleb == 6)
            molecule({{1.0, 0.3, -0.2, 0.1}});
        else
            molecule({{8.0, 0, 0, -0.19}, {1.0, 0, 1.42, 0.94}, {0.0, 0.4, 0.3, 0.2}, {1.0, 0, -1.42, 0.94},
                      {7.0, 2.1, 0.3, 1.7}});
        DFGRID.nrad = c.nrad;
        DFLEB.nleb[1] = c.nleb;
        dftset(0, false, false);
        const MolGrid walk = DFT_GRID;
        dftset();
        const MolGrid& g = DFT_GRID;
        const int64_t n = int64_t(walk.w.size());
        auto box = [&](int64_t k) {
            return std::array<int64_t, 3>{int64_t(std::floor(walk.x[k] / 2)), int64_t(std::floor(walk.y[k] / 2)),
                                          int64_t(std::floor(walk.z[k] / 2))};
        };
        double far = 0;
        for (int64_t k = 0; k < n; ++k) far = std::max(far, std::abs(walk.x[k]));
        EXPECT_EQ(far > 2.0 * (1 << 20), c.far);
        std::vector<int64_t> sorted(n);
        for (int64_t k = 0; k < n; ++k) sorted[k] = k;
        if (!c.far)
            std::stable_sort(sorted.begin(), sorted.end(), [&](int64_t a, int64_t b) { return box(a) < box(b); });
        // Each kept point in turn is the next point of the sorted walk that is not left out.
        const double light = 1.0e-8 / double(g.full);
        std::vector<int64_t> place;
        std::vector<char> taken(n, 0);
        int64_t s = 0;
        size_t misplaced = 0, heavy_dropped = 0;
        for (size_t k = 0; k < g.w.size(); ++k) {
            auto same = [&](int64_t q) {
                return walk.x[q] == g.x[k] && walk.y[q] == g.y[k] && walk.z[q] == g.z[k] && walk.w[q] == g.w[k] &&
                       walk.wq[q] == g.wq[k] && walk.atom[q] == g.atom[k];
            };
            if (c.far) {
                // Beyond that range only the points themselves are checked, not their order.
                int64_t q = 0;
                while (q < n && (taken[q] || !same(q))) ++q;
                misplaced += q == n;
                if (q < n) taken[q] = 1;
                continue;
            }
            while (s < n && !same(sorted[s])) {
                heavy_dropped += walk.w[sorted[s]] * walk.fac[walk.atom[sorted[s]]] >= light;
                ++s;
            }
            misplaced += s == n;
            place.push_back(s++);
        }
        EXPECT_EQ(misplaced, 0u);
        EXPECT_EQ(heavy_dropped, 0u);
        if (c.far) {
            for (int64_t q = 0; q < n; ++q) {
                if (!taken[q]) {
                    EXPECT_LT(walk.w[q] * walk.fac[walk.atom[q]], light);
                }
            }
            continue;
        }
        for (; s < n; ++s) heavy_dropped += walk.w[sorted[s]] * walk.fac[walk.atom[sorted[s]]] >= light;
        EXPECT_EQ(heavy_dropped, 0u);
        // A block's points come from one run of 128 sorted points, the blocks in the order of the runs.
        ASSERT_EQ(size_t(g.bstart.back()), place.size());
        int64_t last = -1;
        for (int64_t b = 0; b < g.nblock(); ++b) {
            const int64_t run = place[g.bstart[b]] / 128;
            EXPECT_GT(run, last) << b;
            EXPECT_EQ(place[g.bstart[b + 1] - 1] / 128, run) << b;
            last = run;
        }
    }
}

// The walk (the grid before the box order): atom after atom, radial shell after shell, the angular
// rule's points in order, each at centre + (R r_i) u_j with quadrature weight (4 pi w_j)(R^3 w_i),
// bit for bit. Cases: a Lebedev rule on three atoms, and SG-1, whose rule changes with the shell.
TEST(Grid, TheWalkIsAtomShellAndRulePointInOrder) {
    struct Case {
        bool sg1;
        int nrad, nleb;
    };
    for (const Case c : {Case{false, 7, 110}, Case{true, 50, 0}}) {
        molecule({{8.0, 0.1, -0.3, -0.19}, {1.0, 0, 1.42, 0.94}, {6.0, -1.7, 0.2, 1.1}});
        no_symmetry();
        if (c.sg1) {
            DFGRID.sg1 = 1;
        } else {
            DFGRID.nrad = c.nrad;
            DFLEB.nleb[1] = c.nleb;
        }
        dftset(0, false, false);
        const MolGrid& g = DFT_GRID;
        std::vector<double> rr(c.nrad), wr(c.nrad);
        radpt(rr.data(), wr.data(), c.nrad);
        const double pi = DFTEXC.pival;
        size_t k = 0, wrong = 0;
        for (int a = 1; a <= 3; ++a) {
            const int z = int(INFOA.zan[a] + 1e-8);
            const double R = dft_radius(z, false);
            int region = 1;
            for (int i = 0; i < c.nrad; ++i) {
                const int m = c.sg1 ? sg1_region_points(z, rr[i], region) : c.nleb;
                std::vector<double> u(3 * m), w(m);
                lebptw(u.data(), w.data(), m);
                const double r = R * rr[i], wrad = R * R * R * wr[i];
                for (int j = 0; j < m; ++j, ++k) {
                    if (k >= g.w.size()) break;
                    wrong += !(g.x[k] == INFOA.c[a][0] + r * u[3 * j] && g.y[k] == INFOA.c[a][1] + r * u[3 * j + 1] &&
                               g.z[k] == INFOA.c[a][2] + r * u[3 * j + 2] && g.wq[k] == 4 * pi * w[j] * wrad &&
                               g.atom[k] == a);
                }
            }
        }
        EXPECT_EQ(g.w.size(), k) << c.sg1;
        EXPECT_EQ(wrong, 0u) << c.sg1;
    }
}

// SG-1: 50 shells; hydrogen's regions 6, 38, 86, 194, 86 points walking outward; beyond argon
// every shell has 38 points.
TEST(Grid, StandardGridOne) {
    int region = 1;
    std::vector<int> counts;
    double rr[50], rw[50];
    radpt(rr, rw, 50);
    for (int i = 0; i < 50; ++i) counts.push_back(sg1_region_points(1, rr[i], region));
    EXPECT_EQ(counts.front(), 6);
    EXPECT_EQ(counts.back(), 86);
    for (int i = 0; i < 50; ++i) {
        const int want = rr[i] < 0.25 ? 6 : rr[i] < 0.5 ? 38 : rr[i] < 1.0 ? 86 : rr[i] < 4.5 ? 194 : 86;
        EXPECT_EQ(counts[i], want) << i;
    }
    region = 1;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(sg1_region_points(36, rr[i], region), 38);
    molecule({{1.0, 0, 0, 0}});
    DFGRID.sg1 = 1;
    dftset();
    size_t total = 0;
    for (int c : counts) total += c;
    EXPECT_EQ(DFGRID.nrad, 50);
    EXPECT_EQ(DFT_GRID.w.size(), total);
    EXPECT_NEAR(integrate([](double x, double y, double z) { return std::exp(-(x * x + y * y + z * z)); }),
                std::pow(3.141592653589793, 1.5), 1e-6);
    // A check run builds the standard grid in full.
    RUNOPT.exetyp = Word8("CHECK");
    dftset();
    EXPECT_NE(DFT_GRID.w[0], 0.1);
}

TEST(Grid, SwgridTwiceRestores) {
    molecule({{1.0, 0, 0, 0}});
    DFGRID.nrad = 96;
    DFGRID.nrad0 = 24;
    DFLEB.nleb[1] = 302;
    DFLEB.nleb0[1] = 110;
    swgrid();
    EXPECT_EQ(DFGRID.nrad, 24);
    EXPECT_EQ(DFLEB.nleb[1], 110);
    EXPECT_EQ(DFGRID.nang[1], 110);
    swgrid();
    EXPECT_EQ(DFGRID.nrad, 96);
    EXPECT_EQ(DFLEB.nleb[1], 302);
    EXPECT_EQ(DFGRID.nrad0, 24);
    EXPECT_EQ(DFLEB.nleb0[1], 110);
    DFGRID.sg1 = 1;
    swgrid();
    EXPECT_EQ(DFGRID.nrad, 96);
}

TEST(Grid, RadialAdvice) {
    molecule({{1.0, 0, 0, 0}});
    NSHEL = Nshel{};
    NSHEL.nshell = 2;
    NSHEL.kstart[1] = 1, NSHEL.kng[1] = 1, NSHEL.katom[1] = 1, NSHEL.ex[1] = 2.0e6;
    NSHEL.kstart[2] = 2, NSHEL.kng[2] = 1, NSHEL.katom[2] = 1, NSHEL.ex[2] = 0.5;
    IOFILE.iw = 6;
    struct Case {
        int nrad;
        bool large;
    };
    for (const Case c : {Case{96, true}, Case{125, false}}) {
        DFGRID.nrad = c.nrad;
        korvid::test::Capture cap;
        chkrgrid();
        const std::string out = cap.text();
        EXPECT_EQ(out.find("QUESTIONABLE SELECTION OF RADIAL GRID") != std::string::npos, c.large) << c.nrad;
        EXPECT_EQ(out.find(" ATOM=    1 HAS LARGE EXPONENT=") != std::string::npos, c.large) << c.nrad;
    }
}

}  // namespace
