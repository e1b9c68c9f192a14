// Mayer bond orders and valences: against psi4's Mayer indices from psi4's own densities, the
// printed bond list and valence table, and when the analysis runs at all.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "properties/bonds.h"
#include "properties/tests/bonds_fixture.h"
#include "properties/tests/bonds_psi4_data.h"

using namespace korvid;
using namespace korvid::bondtest;

namespace {

// Maps functions to atoms from each atom's 0-based first function. The last atom whose start is at
// or below k wins, so the starts must ascend: with starts 0, 5, 6 and seven functions the result
// is 1 1 1 1 1 2 3. The atom numbers count from 1, as molecule() expects them.
std::vector<int> atoms_of(const int* first, int nat, int num) {
    std::vector<int> a(num);
    for (int k = 0; k < num; ++k)
        for (int i = 0; i < nat; ++i)
            if (k >= first[i]) a[k] = i + 1;
    return a;
}

// One reference molecule. The densities and the overlap are packed lower triangles of
// num*(num+1)/2 elements, while bo is a full nat x nat square. A null pb marks a closed shell.
struct Psi4Case {
    const char* name;
    const char* scftyp;
    int num, nat;
    const int* first;
    const double *pa, *pb, *s, *bo, *valence, *vtot;
};
// UhfThroughTheDictionaryRecords picks the OH entry by its index 1, so the order of the entries
// matters.
const Psi4Case kPsi4[] = {
    {"water RHF", "RHF", bonds_ref::water_rhf_num, bonds_ref::water_rhf_nat, bonds_ref::water_rhf_first,
     bonds_ref::water_rhf_p, nullptr, bonds_ref::water_rhf_s, bonds_ref::water_rhf_bo, bonds_ref::water_rhf_valence,
     bonds_ref::water_rhf_vtot},
    {"OH UHF", "UHF", bonds_ref::oh_uhf_num, bonds_ref::oh_uhf_nat, bonds_ref::oh_uhf_first, bonds_ref::oh_uhf_pa,
     bonds_ref::oh_uhf_pb, bonds_ref::oh_uhf_s, bonds_ref::oh_uhf_bo, bonds_ref::oh_uhf_valence,
     bonds_ref::oh_uhf_vtot},
    {"CH2 ROHF", "ROHF", bonds_ref::ch2_rohf_num, bonds_ref::ch2_rohf_nat, bonds_ref::ch2_rohf_first,
     bonds_ref::ch2_rohf_pa, bonds_ref::ch2_rohf_pb, bonds_ref::ch2_rohf_s, bonds_ref::ch2_rohf_bo,
     bonds_ref::ch2_rohf_valence, bonds_ref::ch2_rohf_vtot},
};

// The positions and charges are made up. The indices are compared for the densities and overlaps
// handed in, so the molecule mainly has to carry the right function-to-atom map; the 1.8 bohr
// spacing shows up as the printed distance 0.953.
void set_psi4_molecule(const Psi4Case& c) {
    std::vector<std::array<double, 3>> xyz;
    for (int a = 0; a < c.nat; ++a) xyz.push_back({0.0, 0.0, 1.8 * a});
    molecule(xyz, std::vector<double>(c.nat, 1.0), atoms_of(c.first, c.nat, c.num));
    WFNOPT.scftyp = Word8(c.scftyp);
}

TEST(BondOrders, MayerIndicesOfPsi4Densities) {
    for (const Psi4Case& c : kPsi4) {
        SCOPED_TRACE(c.name);
        fresh_run();
        set_psi4_molecule(c);
        const int n = c.num, nat = c.nat;
        const int64_t l2 = int64_t(n) * (n + 1) / 2;
        // The start value -99 makes any element that bndord leaves unwritten fail the comparison
        // below, which covers the whole square including the diagonal.
        std::vector<double> ps(n * n), psb(n * n), bo(nat * nat, -99), vtot(nat), vbnd(nat);
        printed([&] {
            // A closed shell has no separate second density, so the same array is passed in both
            // places.
            bndord(c.pa, c.pb ? c.pb : c.pa, c.s, ps.data(), psb.data(), bo.data(), vtot.data(), vbnd.data(), n, l2,
                   nat, 0);
        });
        for (int a = 0; a < nat; ++a) {
            for (int b = 0; b < nat; ++b) EXPECT_NEAR(bo[a * nat + b], c.bo[a * nat + b], 1e-10) << a << " " << b;
            EXPECT_NEAR(vbnd[a], c.valence[a], 1e-7) << a;  // psi4 prints its valences to 7 decimals
            EXPECT_NEAR(vtot[a], c.vtot[a], 1e-10) << a;
        }
    }
}

// The open case of the records path: records 16, 20 and 12 as a UHF run leaves them.
TEST(BondOrders, UhfThroughTheDictionaryRecords) {
    const Psi4Case& c = kPsi4[1];
    fresh_run();
    set_psi4_molecule(c);
    const int64_t l2 = int64_t(c.num) * (c.num + 1) / 2;
    // Only the packed length l2 may be copied, since the reference arrays are bare pointers that
    // carry no size.
    put(std::vector<double>(c.pa, c.pa + l2), 16);
    put(std::vector<double>(c.pb, c.pb + l2), 20);
    put(std::vector<double>(c.s, c.s + l2), 12);
    int32_t sw = 0;
    const auto out = printed([&] { bndorm(sw); });
    ASSERT_GE(out.size(), 12u);
    // Seven heading lines come before the first bond line, hence index 7. A blank line and two
    // table headings follow the single bond, which puts the first atom at index 11.
    EXPECT_EQ(out[7], "    1   2  0.953  0.766");
    // The columns are total, bonded and free valence, with free = total - bonded: 1.775 - 0.766 =
    // 1.009 here and 0.769 - 0.766 = 0.003 for the second atom.
    EXPECT_EQ(out[11], "    1 X                 1.775       0.766       1.009");
    EXPECT_EQ(out[12], "    2 Y                 0.769       0.766       0.003");
}

// Hydrogen molecule in a minimal basis: P = (1+s)^-1 everywhere, PS = 1 everywhere.
struct Minimal {
    // Both are packed lower triangles in the order 11, 21, 22.
    std::vector<double> p, s;
};
// For an overlap of 0.6593 x is 0.6027, and each element of PS is x * (1 + 0.6593) = 1. The bond
// order (PS)12 * (PS)21 is therefore exactly 1, whatever the overlap.
Minimal h2(double ov) {
    const double x = 1 / (1 + ov);
    return {{x, x, x}, {1.0, ov, 1.0}};
}

// Pins the complete listing, blank lines included, because the other tests address its lines by
// index. The distance is printed in angstrom: 1.4 bohr gives 0.741.
TEST(BondOrders, PrintedLayout) {
    fresh_run();
    molecule({{0, 0, 0}, {0, 0, 1.4}}, {1, 1}, {1, 2});
    const Minimal m = h2(0.6593);
    std::vector<double> ps(4), psb(4), bo(4), vt(2), vb(2);
    const auto out = printed([&] {
        bndord(m.p.data(), m.p.data(), m.s.data(), ps.data(), psb.data(), bo.data(), vt.data(), vb.data(), 2, 3, 2, 0);
    });
    const std::vector<std::string> want = {
        "",
        "          -------------------------------",
        "          BOND ORDER AND VALENCE ANALYSIS     BOND ORDER THRESHOLD=0.050",
        "          -------------------------------",
        "",
        "                   BOND                       BOND                       BOND",
        "  ATOM PAIR DIST  ORDER      ATOM PAIR DIST  ORDER      ATOM PAIR DIST  ORDER",
        "    1   2  0.741  1.000",
        "",
        "                       TOTAL       BONDED        FREE",
        "      ATOM            VALENCE     VALENCE     VALENCE",
        "    1 X                 1.000       1.000       0.000",
        "    2 Y                 1.000       1.000       0.000",
    };
    // printed() has stripped the trailing blanks, so the expected lines must not have any either.
    EXPECT_EQ(out, want);
    EXPECT_NEAR(bo[1], 1.0, 1e-14);
    // With both electrons paired in the one bond, nothing is left over as free valence.
    EXPECT_NEAR(vt[0] - vb[0], 0.0, 1e-14);
}

// The bond lines of one s function per atom with packed P and S.
std::vector<std::string> bond_lines(int nat, const std::vector<double>& p, const std::vector<double>& s) {
    std::vector<std::array<double, 3>> xyz;
    std::vector<int> fn;
    // Neighbours are 2 bohr apart, so the printed distances are multiples of 1.058: 1.058, 2.117
    // and 3.175.
    for (int a = 0; a < nat; ++a) xyz.push_back({0.0, 0.0, 2.0 * a}), fn.push_back(a + 1);
    molecule(xyz, std::vector<double>(nat, 1.0), fn);
    std::vector<double> ps(nat * nat), psb(nat * nat), bo(nat * nat), vt(nat), vb(nat);
    auto out = printed([&] {
        bndord(p.data(), p.data(), s.data(), ps.data(), psb.data(), bo.data(), vt.data(), vb.data(), nat,
               int64_t(p.size()), nat, 0);
    });
    std::vector<std::string> lines;
    // The list starts after the seven heading lines and ends at the blank line ahead of the
    // valence table. When no pair is listed, that blank line is already at index 7 and the result
    // is empty.
    for (size_t k = 7; k < out.size() && !out[k].empty(); ++k) lines.push_back(out[k]);
    return lines;
}

// Each bond_lines call sets up its own molecule, so one fresh run serves all the cases. The
// negative bond order below shows that the threshold applies to the magnitude, not to the signed
// value.
TEST(BondOrders, ThresholdAndLinesOfThree) {
    fresh_run();
    // P = diag(1, 20), S12 = 0.05: (PS)21 = 1 and (PS)12 = 0.05, so the bond order is exactly the
    // threshold: not listed.
    EXPECT_TRUE(bond_lines(2, {1.0, 0.0, 20.0}, {1.0, 0.05, 1.0}).empty());
    // The bond order is now 20.0001 * 0.05 * 0.05 = 0.05000025, just over the threshold, so the
    // comparison is strict.
    EXPECT_TRUE(bond_lines(2, {1.0, 0.0, 20.0001}, {1.0, 0.05, 1.0}).size() == 1);
    // P = [[1, -0.2], [-0.2, 0]], S12 = 0.5: bond order -0.2 * 0.3 = -0.06, listed.
    EXPECT_EQ(bond_lines(2, {1.0, -0.2, 0.0}, {1.0, 0.5, 1.0}), std::vector<std::string>{"    1   2  1.058 -0.060"});
    // Four pairs of 0.25 (1-2, 1-3, 1-4, 2-3): a full line of three, then one pair.
    const std::vector<double> p = {1, 0.5, 1, 0.5, 0.5, 1, 0.5, 0, 0, 1}, s = {1, 0, 1, 0, 0, 1, 0, 0, 0, 1};
    // The overlap is the unit matrix, so PS = P and each bond order is the square of the density
    // element: 0.5 * 0.5 = 0.25. Pairs 2-4 and 3-4 have a zero element and are left out.
    EXPECT_EQ(bond_lines(4, p, s),
              (std::vector<std::string>{"    1   2  1.058  0.250        1   3  2.117  0.250        1   4  3.175  0.250",
                                        "    2   3  1.058  0.250"}));
}

// An atom without basis functions ahead of the others keeps every later atom's functions.
TEST(BondOrders, AtomWithoutFunctionsFirst) {
    fresh_run();
    // Functions 1 and 2 sit on atoms 2 and 3. An analysis that took function 1 for atom 1 would
    // list the pair 1-2 with the wrong distance.
    molecule({{0, 0, -3}, {0, 0, 0}, {0, 0, 1.4}}, {0, 1, 1}, {2, 3});
    const Minimal m = h2(0.6593);
    put(m.p, 16);
    put(m.s, 12);
    int32_t sw = 0;
    const auto out = printed([&] { bndorm(sw); });
    // Seven headings, one bond, a blank line, two table headings and three atoms make 14 lines;
    // the atom without functions still gets its row of zeros.
    ASSERT_EQ(out.size(), 14u);
    EXPECT_EQ(out[7], "    2   3  0.741  1.000");
    EXPECT_EQ(out[11], "    1 X                 0.000       0.000       0.000");
    EXPECT_EQ(out[13], "    3 Z                 1.000       1.000       0.000");
}

TEST(BondOrders, WhenTheAnalysisRuns) {
    // The cases vary the wave function, the switch given to bndorm, the run type and the master
    // flag. The GVB row keeps the switch on to show that determinant densities do not make up for
    // the wave function type.
    struct Case {
        const char* what;
        const char* scftyp;
        const char* cityp;
        int32_t detsw;
        const char* exetyp;
        int maswrk;
        bool prints;
    } cases[] = {
        {"RHF", "RHF", "NONE", 0, "RUN", 1, true},
        {"GVB never", "GVB", "NONE", 1, "RUN", 1, false},
        {"MCSCF without determinant densities", "MCSCF", "NONE", 0, "RUN", 1, false},
        {"MCSCF with determinant densities", "MCSCF", "NONE", 1, "RUN", 1, true},
        {"CI without determinant densities", "RHF", "ALDET", 0, "RUN", 1, false},
        {"CI with determinant densities", "RHF", "ALDET", 1, "RUN", 1, true},
        {"check run", "RHF", "NONE", 0, "CHECK", 1, false},
        {"not the master", "RHF", "NONE", 0, "RUN", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_run();
        molecule({{0, 0, 0}, {0, 0, 1.4}}, {1, 1}, {1, 2});
        WFNOPT.scftyp = Word8(c.scftyp);
        WFNOPT.cityp = Word8(c.cityp);
        RUNOPT.exetyp = Word8(c.exetyp);
        // Determinant densities: half of H2's density in each of records 16 and 20.
        const Minimal m = h2(0.6593);
        std::vector<double> half(3);
        // With the switch on, the two records hold halves that add up to the total density (0.3013
        // + 0.3013 = 0.6027); with it off, record 16 holds the whole density. Both ways lead to
        // the same bond order of 1.000.
        for (int k = 0; k < 3; ++k) half[k] = m.p[k] / (c.detsw ? 2 : 1);
        put(half, 16);
        put(half, 20);
        put(m.s, 12);
        // The pool mark must be back at this value after the call, also in the cases where the
        // analysis does not run.
        const int64_t mark = valfm();
        int32_t sw = c.detsw;
        // Changed just around the call, so the records above are written under the default
        // setting.
        PAR.maswrk = c.maswrk;
        const auto out = printed([&] { bndorm(sw); });
        PAR.maswrk = 1;
        EXPECT_EQ(valfm(), mark);
        if (!c.prints) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_GE(out.size(), 8u);
        EXPECT_EQ(out[7], "    1   2  0.741  1.000");
    }
}

}  // namespace
