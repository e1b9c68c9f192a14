/*
 * Replaces negative charges in place with a tabulated value or a fallback, one atom at a time. The
 * atomic number that indexes the tables is rebuilt from INFOA.zan and ECP2.izcore, so both must be
 * filled before the call.
 */
#include "spinorbit/setzeff.h"

#include <array>
#include <cmath>

#include "core/ecp.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"

namespace korvid {
namespace {

// Effective nuclear charges of the one-electron spin-orbit operator by atomic number (Z = 1 first),
// fitted to 3-21G and to SBKJC valence bases.
constexpr std::array<double, 54> zef321 = {1.0,   2.0,   1.5,   2.2,   3.0,   3.9,   4.9,   6.0,   7.2,   10.0,  10.67,
                                           11.52, 12.35, 13.16, 13.95, 14.72, 15.47, 18.0,  22.42, 23.0,  21.0,  22.0,
                                           23.0,  24.0,  25.0,  26.0,  27.0,  28.0,  29.0,  30.0,  34.72, 34.88, 34.98,
                                           35.02, 35.0,  36.0,  45.88, 47.12, 39.0,  40.0,  41.0,  42.0,  43.0,  44.0,
                                           45.0,  46.0,  47.0,  48.0,  60.72, 62.0,  63.24, 64.48, 65.72, 54.0};
// Position alone ties a value to its element: index 19 holds 820.0 for Z = 20. A dropped value
// would shift those after it and leave a zero at the end, with no compile error.
constexpr std::array<double, 86> zefsbk = {
    1.0,    2.0,    1.5,     2.2,     3.0,     3.9,     4.9,     6.0,    7.2,    10.0,   132.0,  144.0,  156.0,
    168.0,  180.0,  192.0,   204.0,   18.0,    779.0,   820.0,   8.6,    9.6,    10.6,   11.6,   12.8,   13.9,
    15.1,   16.4,   17.7,    330.0,   341.0,   1312.0,  1353.0,  1394.0, 1435.0, 36.0,   4070.0, 4180.0, 184.9,
    192.0,  199.3,  206.6,   214.1,   221.8,   229.5,   237.4,   245.3,  1584.0, 1617.0, 5500.0, 5610.0, 5720.0,
    5830.0, 54.0,   12210.0, 12432.0, 803.7,   58.0,    59.0,    60.0,   61.0,   62.0,   63.0,   64.0,   65.0,
    66.0,   67.0,   68.0,    69.0,    70.0,    71.0,    1025.3,  1049.7, 1074.5, 1099.5, 1124.8, 1150.4, 1176.2,
    1202.4, 9040.0, 9153.0,  18204.0, 18426.0, 18648.0, 18870.0, 86.0};

}  // namespace

void setzeff(const Word8& zeftyp, std::span<double> zeff) {
    const bool mcp = CTLOPT.ecpcod == 5 || CTLOPT.ecpcod == 6;
    for (int a = 1; a <= INFOA.nat && size_t(a) <= zeff.size(); ++a) {
        double& z = zeff[size_t(a - 1)];
        // Zero counts as given: so1e_integrals skips a centre whose charge is 0, so such an atom
        // adds nothing there.
        if (z >= 0.0) continue;
        const double charge = INFOA.zan[size_t(a)];
        // The tables are indexed by the true atomic number, also behind a core potential.
        const int ztrue = int(std::lround(charge + ECP2.izcore[size_t(a)]));
        if (zeftyp == "3-21G" && ztrue >= 1 && ztrue <= 54) {
            z = zef321[size_t(ztrue - 1)];
        } else if (zeftyp == "SBKJC" && ztrue >= 1 && ztrue <= 86) {
            // Chlorine behind a ten-electron core has charge 7 and izcore 10, so ztrue = 17 and z
            // becomes 204.0.
            z = zefsbk[size_t(ztrue - 1)];
        } else {
            // Also reached when the atomic number lies outside the named table, such as Z = 60
            // with 3-21G.
            z = mcp ? double(ztrue) : charge;
        }
    }
}

}  // namespace korvid
