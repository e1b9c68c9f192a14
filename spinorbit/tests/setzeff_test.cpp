// The effective charges of the one-electron spin-orbit operator: which table answers for which
// atom, the true atomic number behind a core potential, and values the deck gave.
#include "spinorbit/setzeff.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/ecp.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"

namespace korvid {
namespace {

struct Atom {
    double charge;  // nuclear charge left by the core potential
    int32_t core;   // core electrons removed
    double given;   // ZEFF from the deck (negative: to be filled)
    double expect;
};

struct Case {
    const char* what;
    const char* zeftyp;
    int32_t ecpcod;
    std::vector<Atom> atoms;
};

TEST(Setzeff, TablesByTrueAtomicNumber) {
    const Case cases[] = {
        {"TRUE keeps the nuclear charges", "TRUE", 0, {{8, 0, -1, 8.0}, {1, 0, -1, 1.0}, {17, 0, -1, 17.0}}},
        {"3-21G table", "3-21G", 0, {{8, 0, -1, 6.0}, {1, 0, -1, 1.0}, {17, 0, -1, 15.47}, {54, 0, -1, 54.0}}},
        {"3-21G ends at xenon", "3-21G", 0, {{53, 0, -1, 65.72}, {55, 0, -1, 55.0}}},
        {"SBKJC table", "SBKJC", 0, {{6, 0, -1, 3.9}, {86, 0, -1, 86.0}, {87, 0, -1, 87.0}}},
        // Chlorine with ten core electrons removed is looked up as Z = 17.
        {"SBKJC behind a core", "SBKJC", 2, {{7, 10, -1, 204.0}, {1, 0, -1, 1.0}, {10, 46, -1, 12432.0}}},
        {"3-21G behind a core", "3-21G", 1, {{7, 10, -1, 15.47}}},
        // Without a table the valence charge stays, except under model core potentials.
        {"TRUE behind a core", "TRUE", 2, {{7, 10, -1, 7.0}}},
        {"TRUE under a model core", "TRUE", 5, {{7, 10, -1, 17.0}, {1, 0, -1, 1.0}}},
        {"3-21G past xenon under a model core", "3-21G", 6, {{5, 50, -1, 55.0}}},
        {"given values kept", "SBKJC", 0, {{8, 0, 0.0, 0.0}, {8, 0, 5.5, 5.5}, {8, 0, -0.5, 6.0}}},
        {"unknown table word", "XYZ", 0, {{8, 0, -1, 8.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTLOPT.ecpcod = c.ecpcod;
        INFOA.nat = int32_t(c.atoms.size());
        std::vector<double> zeff(10, -1.0);
        for (size_t a = 0; a < c.atoms.size(); ++a) {
            INFOA.zan[a + 1] = c.atoms[a].charge;
            ECP2.izcore[a + 1] = c.atoms[a].core;
            zeff[a] = c.atoms[a].given;
        }
        setzeff(Word8(c.zeftyp), zeff);
        for (size_t a = 0; a < c.atoms.size(); ++a) EXPECT_DOUBLE_EQ(zeff[a], c.atoms[a].expect) << "atom " << a + 1;
        // Entries past the molecule's atoms are left alone.
        for (size_t a = c.atoms.size(); a < zeff.size(); ++a) EXPECT_EQ(zeff[a], -1.0);
    }
    CTLOPT.ecpcod = 0;
    INFOA.nat = 0;
    for (size_t a = 1; a <= 4; ++a) ECP2.izcore[a] = 0;
}

}  // namespace
}  // namespace korvid
