// The chemical core count: the per-element table at its shell boundaries, a molecule with a ghost
// atom, and the stop beyond the table.
#include <gtest/gtest.h>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/format.h"
#include "input/molecule.h"
#include "mp2/mp2.h"

namespace korvid {
namespace {

TEST(Numcor, TableAtShellBoundaries) {
    struct Case {
        int z, core;
    };
    // Each pair straddles a row change: the d shells join the core only from Z=32, the 4d from
    // 50, the 4f from 71, the 5d from 82, the 5f only at 103.
    const Case cases[] = {{1, 0},   {2, 0},   {3, 1},   {10, 1},  {11, 5},  {18, 5},  {19, 9},
                          {31, 9},  {32, 14}, {36, 14}, {37, 18}, {49, 18}, {50, 23}, {54, 23},
                          {55, 27}, {70, 27}, {71, 34}, {81, 34}, {82, 39}, {86, 39}, {87, 43},
                          {102, 43}, {103, 50}};
    for (const Case& c : cases) EXPECT_EQ(core_orbitals(c.z), c.core) << "Z=" << c.z;
}

TEST(Numcor, GhostAtomsAddNothing) {
    const Infoa saved = INFOA;
    INFOA.nat = 4;
    INFOA.zan[1] = 8.0;   // O: 1
    INFOA.zan[2] = 0.0;   // ghost
    INFOA.zan[3] = 14.0;  // Si: 5
    INFOA.zan[4] = 1.0;   // H: 0
    EXPECT_EQ(numcor(), 6);
    INFOA.zan[2] = 29.0;  // Cu: 9
    EXPECT_EQ(numcor(), 15);
    INFOA = saved;
}

// With a core potential the charge is the valence charge: the element is found from the charge plus
// the removed electrons, and only the core orbitals the potential left in the basis are frozen.
TEST(Numcor, CorePotentialsKeepTheElementAndFreezeWhatIsLeft) {
    const Infoa saved = INFOA;
    const Ecp2 saved_ecp = ECP2;
    INFOA.nat = 2;
    INFOA.zan[1] = 7.0;  // Cl with a 10-electron core potential: 5 core orbitals, 5 removed
    INFOA.zan[2] = 7.0;  // Br with a 28-electron one: 14 core orbitals, 14 removed
    ECP2.izcore[1] = 10;
    ECP2.izcore[2] = 28;
    EXPECT_EQ(numcor(), 0);
    ECP2.izcore[2] = 10;  // Br keeping its 3d in the valence: 14 - 5 frozen
    INFOA.zan[2] = 25.0;
    EXPECT_EQ(numcor(), 9);
    ECP2 = saved_ecp;
    INFOA = saved;
}

// No core count exists beyond Z=103: the run stops and says why, also when a core potential has
// lowered the charge below the limit; at Z=103 itself it counts.
void count_cores(double charge, int removed) {
    set_unit_stream(IOFILE.iw, stderr);
    INFOA.nat = 2;
    INFOA.zan[1] = 1.0;
    INFOA.zan[2] = charge;
    ECP2.izcore[1] = 0;
    ECP2.izcore[2] = removed;
    const int32_t n = numcor();
    std::fprintf(stderr, "COUNTED %d\n", int(n));
    std::exit(0);
}

TEST(NumcorDeathTest, StopsBeyondTheTable) {
    struct Case {
        const char* name;
        double charge;
        int removed;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"lawrencium counts", 103.0, 0, 0, "COUNTED 50"},
        {"rutherfordium", 104.0, 0, 911 & 255, "Z.GT.103 IN SETTING CORE COUNT"},
        {"beyond the table through a core potential", 94.0, 10, 911 & 255, "Z.GT.103 IN SETTING CORE COUNT"},
        {"a core potential below the limit", 93.0, 10, 0, "COUNTED 45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(count_cores(c.charge, c.removed), ::testing::ExitedWithCode(c.status), c.text);
    }
}

}  // namespace
}  // namespace korvid
