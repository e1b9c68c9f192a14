// The atomic masses: the built-in table, $MASS replacements, mass factors and the refill when
// the atom list changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/ecp.h"
#include "core/format.h"
#include "core/run.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::use_deck;

// Rebuilds INFOA from scratch with no cards read. Charges go into zan and their truncated copies
// into ian, both filled from index 1 because i is incremented before the first store; a charge of
// 6.5 is kept in zan but becomes 6 in ian.
void molecule(std::initializer_list<double> charges) {
    INFOA = Infoa{};
    int i = 0;
    for (double z : charges) {
        INFOA.zan[++i] = z;
        INFOA.ian[i] = int(z);
    }
    INFOA.nat = i;
}

TEST(AtomicMasses, EveryRowOfTheTable) {
    // Each row pairs a nuclear charge with its expected mass. Charges 105 and 106 belong to the
    // table although their mass is zero, so the array below needs 106 places, not 104.
    const std::pair<int, double> rows[] = {
        {1, 1.007825}, {2, 4.0026}, {3, 7.016}, {4, 9.01218}, {5, 11.00931}, {6, 12.0},
        {7, 14.00307}, {8, 15.99491}, {9, 18.9984}, {10, 19.99244}, {11, 22.9898}, {12, 23.98504},
        {13, 26.98153}, {14, 27.97693}, {15, 30.97376}, {16, 31.97207}, {17, 34.96885}, {18, 39.948},
        {19, 38.96371}, {20, 39.96259}, {21, 44.95592}, {22, 47.9}, {23, 50.944}, {24, 51.9405},
        {25, 54.9381}, {26, 55.9349}, {27, 58.9332}, {28, 57.9353}, {29, 62.9298}, {30, 63.9291},
        {31, 68.9257}, {32, 73.9219}, {33, 74.9216}, {34, 79.9165}, {35, 78.9183}, {36, 83.9115},
        {37, 84.9117}, {38, 87.9056}, {39, 89.9054}, {40, 89.9043}, {41, 92.906}, {42, 97.9055},
        {43, 97.0}, {44, 101.9037}, {45, 102.9048}, {46, 105.9032}, {47, 106.9041}, {48, 113.9036},
        {49, 114.9041}, {50, 119.9022}, {51, 120.9038}, {52, 129.9067}, {53, 126.9044}, {54, 131.9042},
        {55, 132.9054}, {56, 137.9052}, {57, 138.9063}, {58, 139.9054}, {59, 140.9076}, {60, 141.9077},
        {61, 144.9127}, {62, 151.9197}, {63, 152.9212}, {64, 157.9241}, {65, 158.9253}, {66, 163.9292},
        {67, 164.9303}, {68, 165.9303}, {69, 168.9342}, {70, 173.9389}, {71, 174.9408}, {72, 179.9465},
        {73, 180.948}, {74, 183.9509}, {75, 186.9557}, {76, 191.9615}, {77, 192.9629}, {78, 194.9648},
        {79, 196.9665}, {80, 201.9706}, {81, 204.9744}, {82, 207.9766}, {83, 208.9804}, {84, 208.9824},
        {85, 209.9871}, {86, 222.0176}, {87, 223.0197}, {88, 226.0254}, {89, 227.0278}, {90, 232.0381},
        {91, 231.0359}, {92, 238.0508}, {93, 237.0482}, {94, 244.0642}, {95, 243.0614}, {96, 247.0703},
        {97, 247.0703}, {98, 251.0796}, {99, 252.0829}, {100, 257.0751}, {101, 258.0986}, {102, 259.1009},
        {103, 260.1053}, {104, 261.1087}, {105, 0.0}, {106, 0.0},
    };
    double all[106];
    // Mode 2 copies out the whole table without a molecule being set up, with element Z at index Z
    // - 1.
    rams(all, 2);
    for (const auto& [z, m] : rows) {
        // The comparison is exact, so a table value that is rounded or given another digit fails
        // here.
        EXPECT_EQ(rams_table(z), m) << "Z = " << z;
        EXPECT_EQ(all[z - 1], m) << "Z = " << z;
    }
    // One step outside either end of the range 1 to 106 gives mass zero.
    EXPECT_EQ(rams_table(0), 0.0);
    EXPECT_EQ(rams_table(107), 0.0);
}

// Masses of a molecule with dummy, ghost, unknown and massless elements, a $MASS group for the
// first atoms only, and the factors of mode 1.
TEST(AtomicMasses, MoleculeWithMassGroupAndFactors) {
    PAR = Par{};
    // The $MASS group stands between two other groups and names just two atoms, so the remaining
    // atoms must fall back on the table.
    use_deck(" $CONTRL RUNTYP=HESSIAN $END\n $MASS AMASS(1)=2.014102,2.014102 $END\n $DATA\n $END\n");
    // In order: two hydrogens replaced by the group, an oxygen from the table, a zero charge, the
    // two massless elements, a charge beyond the table, and 6.5, which is truncated to 6 and gets
    // carbon's 12.0.
    molecule({1.0, 1.0, 8.0, 0.0, 105.0, 106.0, 110.0, 6.5});
    double m[8], w[24];
    rams(m, 0);
    const double want[8] = {2.014102, 2.014102, 15.99491, 0.0, 0.0, 0.0, 0.0, 12.0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m[i], want[i]) << "atom " << i + 1;
    rams(w, 1);
    // Mode 1 gives 1/sqrt(mass) three times per atom, for x, y and z, hence 24 values for 8 atoms.
    // Oxygen gives about 0.25004; a massless atom gives 1.0, which avoids dividing by zero.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(w[3 * i + k], want[i] > 0 ? 1.0 / std::sqrt(want[i]) : 1.0) << "atom " << i + 1;
}

// A later atom list gets its own masses, not those of the first molecule.
TEST(AtomicMasses, RefilledWhenTheAtomListChanges) {
    PAR = Par{};
    // With no $MASS group in the deck, each mass checked below has to come from the table.
    use_deck(" $DATA\n $END\n");
    molecule({8.0, 1.0, 1.0});
    double m[4];
    rams(m, 0);
    EXPECT_EQ(m[0], 15.99491);
    // The count goes from three to four and atom 1 from oxygen to carbon. Masses kept from the
    // first call would still show 15.99491 in m[0].
    molecule({6.0, 8.0, 8.0, 1.0});
    rams(m, 0);
    EXPECT_EQ(m[0], 12.0);
    EXPECT_EQ(m[1], 15.99491);
    EXPECT_EQ(m[3], 1.007825);
    // The count stays at four and just the elements differ, so noticing a changed atom count is
    // not enough to trigger the refill.
    molecule({7.0, 1.0, 1.0, 1.0});
    rams(m, 1);
    EXPECT_DOUBLE_EQ(m[0], 1.0 / std::sqrt(14.00307));
}

// With core potentials ZAN holds the valence charge only; the mass is still the whole atom's,
// also when the potentials are stored after the masses were first made.
TEST(AtomicMasses, CorePotentialAtomsKeepTheirElementsMass) {
    PAR = Par{};
    use_deck(" $DATA\n $END\n");
    // The first rams call must see no core electrons, so izcore is cleared before the molecule is
    // made.
    ECP2 = Ecp2{};
    molecule({11.0, 17.0, 1.0});
    double m[3];
    rams(m, 0);
    EXPECT_EQ(m[0], 22.9898);
    // Ten core electrons are taken from sodium and chlorine: 11 - 10 = 1 and 17 - 10 = 7. A
    // look-up by zan alone would now return the masses of hydrogen and nitrogen.
    INFOA.zan[1] = 1.0, INFOA.zan[2] = 7.0;
    ECP2.izcore[1] = 10, ECP2.izcore[2] = 10;
    rams(m, 0);
    EXPECT_EQ(m[0], 22.9898);
    EXPECT_EQ(m[1], 34.96885);
    EXPECT_EQ(m[2], 1.007825);
    // ECP2 is global; leftover core counts would carry over into later tests of the same process.
    ECP2 = Ecp2{};
}

TEST(AtomicMassesDeathTest, IllegalModeAndBadGroupStop) {
    PAR = Par{};
    // EXPECT_EXIT matches its pattern against the child's stderr, so the printout on unit 6 has to
    // go there.
    set_unit_stream(6, stderr);
    molecule({8.0});
    double m[3];
    // An exit status keeps the low eight bits only, so a stop with code 911 is seen as 143.
    EXPECT_EXIT(rams(m, 3), ::testing::ExitedWithCode(911 & 255), "ILLEGAL USE OF -RAMS- ROUTINE");
    use_deck(" $MASS AMASS(1)=1.0 WRONG=2 $END\n $DATA\n $END\n");
    molecule({9.0, 9.0});
    // The dot in the pattern stands for the dollar sign, which would be an anchor in a regular
    // expression.
    EXPECT_EXIT(rams(m, 0), ::testing::ExitedWithCode(911 & 255), "ERROR READING INPUT GROUP .MASS");
    // No Capture object restores unit 6 in this test, so it is put back by hand.
    set_unit_stream(6, stdout);
}

}  // namespace
}  // namespace korvid
