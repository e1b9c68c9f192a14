// The rotation tables of the Newton-Raphson converger: which orbital pairs are parameters under
// the orbital spaces, symmetry and the $MCSCF exclusions, and which of them the gradient selects.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "input/tests/harness.h"
#include "mcscf/mcscf_internal.h"

using namespace korvid;

namespace {

// Six orbitals: one core, three active (2..4), two virtual (5, 6).
constexpr int kNorb = 6, kNocc = 4, kNcore = 1;

struct Tables {
    std::vector<int32_t> ioff = std::vector<int32_t>(kNorb), irot = std::vector<int32_t>(kNorb * kNocc, -1);
    int64_t nrot = 0;
    int32_t at(int i, int j) const { return irot[(i - 1) + (j - 1) * kNorb]; }
};

Tables tables(const RotSpace& s, const std::vector<int32_t>& labels) {
    Tables t;
    t.nrot = ntnpar_tables(s, labels.data(), t.ioff.data(), t.irot.data());
    return t;
}

RotSpace space() {
    RotSpace s;
    s.norb = kNorb, s.nocc = kNocc, s.ncore = kNcore;
    return s;
}

const std::vector<int32_t> kC1(kNorb, 1);

}  // namespace

// The count of parameters and the pairs that must (not) be among them, case by case.
TEST(NtnPar, ExclusionsRemoveExactlyTheirPairs) {
    const std::vector<std::array<int32_t, 2>> none, n52{{5, 2}}, n25{{2, 5}};
    const std::vector<int32_t> f5{0, 5, 0}, f2{2};
    struct Case {
        const char* name;
        bool fors, fcore;
        std::vector<int32_t> labels;
        const std::vector<std::array<int32_t, 2>>* norot;
        const std::vector<int32_t>* mofrz;
        int64_t nrot;
        std::vector<std::array<int, 2>> in, out;
    };
    const std::vector<int32_t> sym{1, 1, 2, 1, 2, 1};
    const std::vector<Case> cases{
        // core-active 3, occupied-virtual 4 x 2
        {"FORS", true, false, kC1, &none, nullptr, 11, {{2, 1}, {6, 4}, {5, 1}}, {{3, 2}, {4, 3}}},
        {"non-FORS", false, false, kC1, &none, nullptr, 14, {{3, 2}, {4, 2}, {4, 3}}, {}},
        // only the active orbitals rotate into the virtual ones
        {"FCORE", true, true, kC1, &none, nullptr, 6, {{5, 2}, {6, 4}}, {{2, 1}, {5, 1}, {6, 1}}},
        // pairs of equal labels: (2,1) (4,1) (6,1) (5,3) (6,2) (6,4)
        {"symmetry", true, false, sym, &none, nullptr, 6, {{5, 3}, {6, 4}}, {{3, 1}, {5, 1}, {5, 2}, {6, 3}}},
        {"NOROT", true, false, kC1, &n52, nullptr, 10, {{5, 1}, {6, 2}}, {{5, 2}}},
        {"NOROT lower first", true, false, kC1, &n25, nullptr, 11, {{5, 2}}, {}},
        {"MOFRZ row", true, false, kC1, &none, &f5, 7, {{6, 1}}, {{5, 1}, {5, 2}, {5, 4}}},
        {"MOFRZ column", true, false, kC1, &none, &f2, 8, {{3, 1}}, {{2, 1}, {5, 2}, {6, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RotSpace s = space();
        s.fors = c.fors, s.fcore = c.fcore;
        s.norot = *c.norot;
        if (c.mofrz) s.mofrz = *c.mofrz;
        const Tables t = tables(s, c.labels);
        EXPECT_EQ(t.nrot, c.nrot);
        for (auto [i, j] : c.in) EXPECT_GT(t.at(i, j), 0) << i << "," << j;
        for (auto [i, j] : c.out) EXPECT_EQ(t.at(i, j), 0) << i << "," << j;
    }
}

// Every entry is written; parameters are numbered 1..NROT in the order i outer, j inner (the order
// of the Hessian rows), and an occupied pair carries its number at both (i, j) and (j, i).
TEST(NtnPar, NumberingOrderAndMirror) {
    RotSpace s = space();
    s.fors = false;
    const Tables t = tables(s, kC1);
    for (int i = 1; i <= kNorb; ++i) EXPECT_EQ(t.ioff[size_t(i - 1)], (i - 1) * kNocc);
    int32_t next = 1;
    for (int i = 1; i <= kNorb; ++i)
        for (int j = 1; j <= std::min(i, kNocc); ++j) {
            if (t.at(i, j) == 0) continue;
            EXPECT_EQ(t.at(i, j), next++) << i << "," << j;
            if (i <= kNocc) {
                EXPECT_EQ(t.at(j, i), t.at(i, j));
            }
        }
    EXPECT_EQ(next - 1, t.nrot);
    for (int32_t v : t.irot) EXPECT_GE(v, 0);  // no entry left as it was
    for (int i = 1; i <= kNocc; ++i) EXPECT_EQ(t.at(i, i), 0);
}

namespace {

// A Lagrangian with chosen asymmetries: L(j,i) - L(i,j) = g for occupied i, L(j,i) = g for
// virtual i, every other element a symmetric background.
struct Lag {
    std::vector<double> l = std::vector<double>(kNocc * kNorb, 0.0);
    Lag() {
        for (int j = 1; j <= kNocc; ++j)
            for (int i = 1; i <= kNocc; ++i) at(j, i) = 0.3 + 0.01 * (i + j);
    }
    double& at(int j, int i) { return l[(j - 1) + (i - 1) * kNocc]; }
    void grad(int i, int j, double g) {
        if (i <= kNocc)
            at(j, i) = at(i, j) + g;
        else
            at(j, i) = g;
    }
};

struct Selection {
    std::vector<int32_t> imrot = std::vector<int32_t>(kNocc * kNorb, -1);
    double demax = -1;
    int imax = -1, jmax = -1;
    int32_t mrot = -1;
    int32_t at(int j, int i) const { return imrot[(j - 1) + (i - 1) * kNocc]; }
};

Selection select(const Lag& g, const Tables& t, int nc, bool print = false) {
    Selection s;
    ntnrot(s.demax, s.imax, s.jmax, g.l.data(), s.imrot.data(), t.irot.data(), s.mrot, kNorb, kNocc, nc, 1.0e-5, print,
           false);
    return s;
}

}  // namespace

// DEMAX covers the active-active pair that FORS keeps out of the step; the selection takes the
// parameters at or above max(0.001 ACURCY, 1e-9) only.
TEST(NtnRot, LargestAsymmetryAndSelection) {
    const Tables t = tables(space(), kC1);
    Lag g;
    g.grad(3, 2, -0.5);  // active-active: in DEMAX, not a parameter
    g.grad(5, 2, 0.2);   // selected
    g.grad(2, 1, 1e-3);  // selected, occupied pair mirrored
    g.grad(6, 1, 2e-8);  // just above the threshold 1e-8
    g.grad(6, 4, 5e-9);  // below it
    const Selection s = select(g, t, 0);
    EXPECT_DOUBLE_EQ(s.demax, 0.5);
    EXPECT_EQ(s.imax, 3);
    EXPECT_EQ(s.jmax, 2);
    EXPECT_EQ(s.mrot, 3);
    EXPECT_EQ(s.at(1, 2), 1);  // (2,1) first in the loop order
    EXPECT_EQ(s.at(2, 1), 1);
    EXPECT_EQ(s.at(2, 5), 2);
    EXPECT_EQ(s.at(1, 6), 3);
    EXPECT_EQ(s.at(4, 6), 0);
    EXPECT_EQ(s.at(2, 3), 0);
    for (int32_t v : s.imrot) EXPECT_GE(v, 0);
}

// With FCORE the core orbital neither rotates nor counts in DEMAX, whatever its gradient.
TEST(NtnRot, ExcludedCoreLeavesDemax) {
    RotSpace sp = space();
    sp.fcore = true;
    const Tables t = tables(sp, kC1);
    Lag g;
    g.grad(5, 1, 0.9);
    g.grad(6, 3, 0.01);
    const Selection s = select(g, t, kNcore);
    EXPECT_DOUBLE_EQ(s.demax, 0.01);
    EXPECT_EQ(s.imax, 6);
    EXPECT_EQ(s.jmax, 3);
    EXPECT_EQ(s.mrot, 1);
    EXPECT_EQ(s.at(1, 5), 0);
}

// Equal maxima report the pair met first; a gradient wholly below the threshold selects nothing
// although parameters exist.
TEST(NtnRot, TiesAndEmptySelection) {
    const Tables t = tables(space(), kC1);
    Lag g;
    g.grad(6, 2, 1e-10);
    g.grad(5, 3, -1e-10);
    const Selection s = select(g, t, 0);
    EXPECT_EQ(s.imax, 5);
    EXPECT_EQ(s.jmax, 3);
    EXPECT_EQ(s.mrot, 0);
    EXPECT_GT(t.nrot, 0);
    for (int32_t v : s.imrot) EXPECT_EQ(v, 0);
}

// A large gradient on a pair that is no parameter is named when printing, never selected.
TEST(NtnRot, ReportsGradientOnFrozenPair) {
    RotSpace sp = space();
    const std::vector<std::array<int32_t, 2>> n{{5, 2}};
    sp.norot = n;
    const Tables t = tables(sp, kC1);
    Lag g;
    g.grad(5, 2, 0.25);
    korvid::test::Capture cap;
    const Selection s = select(g, t, 0, true);
    const std::string out = cap.text();
    EXPECT_NE(out.find(" GRAD=  2.500000E-01 FOR ORB. ROTATION I,J=    5    2 EXCEEDS TOLERANCE."), std::string::npos)
        << out;
    EXPECT_NE(out.find(" NUMBER OF INDEPENDENT ORBITAL ROTATION PARAMETERS =     0"), std::string::npos) << out;
    EXPECT_EQ(s.mrot, 0);
    EXPECT_DOUBLE_EQ(s.demax, 0.25);
}
