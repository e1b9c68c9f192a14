// Potential-surface scans (RUNTYP=SURFACE): one or two coordinates, each moving a group of atoms
// rigidly along an atom-pair direction, with one or two complete jobs at every point.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/word.h"

namespace korvid {

struct Csurf {
    double disp1 = 0, disp2 = 0, orig1 = 0, orig2 = 0;  // bohr after reading
    int32_t ndisp1 = 0, ndisp2 = 0;
    std::array<int32_t, 2> ivec1{}, ivec2{};
    int32_t ngrp1 = 0, ngrp2 = 0;
    Word8 scftp1, scftp2, runtp1{"ENERGY"}, runtp2{"NONE"}, cityp1, cityp2, cctyp1, cctyp2;
    int32_t mplev1 = 0, mplev2 = 0;
    Word8 dftyp1, dftyp2;
    std::array<double, 101> grid1{}, grid2{};  // bohr after reading, [1..100]
    int32_t ncoord = 1;
};
inline Csurf CSURF;

// RUNTYP=SURFACE driver.
void surfx();

// Reads, checks, prints and converts $SURF; igrp1/igrp2 receive the group lists (nat entries,
// the positive ones are the atoms moved). Stops the run on bad input.
void srfinp(std::vector<int32_t>& igrp1, std::vector<int32_t>& igrp2, int32_t nat);

// Displacement (bohr) of point i (0-based) of a coordinate: the regular grid, or the explicit
// list when the increment is below 0.001 bohr.
double surface_displacement(int32_t i, double orig, double disp, const double* grid);

// Places every atom of grp (positive entries) at c0 + s e; other atoms are left alone.
void surface_place(const std::vector<std::array<double, 3>>& c0, const std::vector<int32_t>& grp, const double e[3],
                   double s);

}  // namespace korvid
