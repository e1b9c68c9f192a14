// The molecule-plot input of PLOVAK: counts, one line per atom kind, the coordinates in angstrom
// and the bond list, between two marker lines of the punch file.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/molecule.h"
#include "properties/esp.h"
#include "properties/export.h"

namespace korvid {

namespace {

constexpr double kAngstromPerBohr = 0.52917724924;

int colour_of(int z) {
    static constexpr int kColour[106] = {
        0,  5,  14, 11, 11, 10, 1,  4,  2,  15, 14, 11, 11, 10, 6,  9,  7,  3,  14, 11, 11, 8,  8,  8,  8,  8,  8,
        8,  8,  8,  8,  10, 10, 10, 10, 9,  14, 11, 11, 8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  10, 10, 10, 10, 12,
        14, 11, 11, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 8,  8,  8,  8,  8,  8,  8,  8,  8,  8,
        10, 10, 10, 10, 10, 14, 11, 11, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 8,  8,  8};
    return z >= 1 && z <= 105 ? kColour[z] : 0;
}

double ball_radius(int z) {
    if (z <= 2) return 0.225;
    if (z <= 10) return 0.30;
    if (z <= 18) return 0.48;
    if (z <= 36) return 0.51;
    if (z <= 54) return 0.57;
    if (z <= 86) return 0.60;
    return 0.63;
}

}  // namespace

// The bonded pairs as the bond finder of the property step lists them (larger number first).
std::vector<std::array<int32_t, 2>> export_bonds() {
    int32_t n = 0;
    gtbond(nullptr, 0, n, -1);
    std::vector<int32_t> flat(2 * size_t(std::max<int32_t>(n, 1)));
    gtbond(flat.data(), n, n, 0);
    std::vector<std::array<int32_t, 2>> bonds(static_cast<size_t>(n));
    for (int32_t b = 0; b < n; ++b) bonds[size_t(b)] = {flat[2 * size_t(b)], flat[2 * size_t(b) + 1]};
    return bonds;
}

void write_bondatoms(int unit, const std::vector<std::array<int32_t, 2>>& bonds) {
    std::vector<int32_t> flat;
    for (const auto& b : bonds) flat.insert(flat.end(), {b[0], b[1]});
    int32_t n = int32_t(bonds.size());
    gtbond(flat.data(), n, n, unit);
}

void plovak(int32_t maxkinds, std::vector<int32_t>& kind_z, std::vector<int32_t>& kind_colour) {
    const int ip = IOFILE.ip;
    if (PAR.maswrk) {
        fwrite(6, "(1X,'AN INPUT FILE FOR -PLOVAK- HAS BEEN PUNCHED.')");
        fwrite(ip, "('-------- START OF -PLOVAK- INPUT FILE ----------')");
    }
    std::vector<Word8> names(INFOA.nat + 1);
    setlab(2, names.data());
    const std::vector<std::array<int32_t, 2>> bonds = export_bonds();
    kind_z.clear();
    kind_colour.clear();
    std::vector<int> kind_atom;
    for (int i = 1; i <= INFOA.nat; ++i) {
        const int z = int(INFOA.zan[i]);
        bool known = false;
        for (int zk : kind_z) known = known || zk == z;
        if (known) continue;
        if (int(kind_z.size()) >= maxkinds) {
            if (PAR.maswrk) lwrite(6, "TOO MANY ATOM TYPES IN PLOVAK");
            abrt();
        }
        kind_z.push_back(z);
        kind_colour.push_back(colour_of(z));
        kind_atom.push_back(i);
    }
    if (!PAR.maswrk) return;
    std::string title;
    for (int i = 1; i <= 10; ++i) title.append(RUNLAB.title[i].c, 8);
    fwrite(ip, "('NATOMS=',I4,'   NKINDS=',I4,'    NBONDS=',I4,/,A80)", INFOA.nat, int(kind_z.size()),
           int(bonds.size()), title);
    for (size_t k = 0; k < kind_z.size(); ++k)
        fwrite(ip, "(A4,I2,F5.2)", names[kind_atom[k]].str().substr(0, 4), kind_colour[k], ball_radius(kind_z[k]));
    for (int i = 1; i <= INFOA.nat; ++i)
        fwrite(ip, "(A4,3F12.6)", names[i].str().substr(0, 4), INFOA.c[i][0] * kAngstromPerBohr,
               INFOA.c[i][1] * kAngstromPerBohr, INFOA.c[i][2] * kAngstromPerBohr);
    write_bondatoms(ip, bonds);
    fwrite(ip, "('-------- END OF -PLOVAK- INPUT FILE ----------')");
    std::fflush(unit_stream(ip));
}

void molmem() {
    constexpr int32_t kKinds = 2000;
    const int64_t words = 5 * int64_t(INFOA.nat) + 2 * kKinds;
    const int64_t base = valfm();
    getfm(words);
    (void)base;
    std::vector<int32_t> kind_z, kind_colour;
    plovak(kKinds, kind_z, kind_colour);
    retfm(words);
}

}  // namespace korvid
