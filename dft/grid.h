// The molecular grid: atom-centred radial shells times an angular rule, Becke partition weights.
#pragma once
#include <cstdint>
#include <vector>

#include "core/tables.h"

namespace korvid {

// Points of the grid this process integrates, in blocks of consecutive points of one atom.
struct MolGrid {
    std::vector<double> x, y, z, w;
    std::vector<int> atom;    // the atom whose grid holds the point
    std::vector<double> wq;   // its quadrature weight before the partition (angular x radial)
    int64_t full = 0;  // NAT x angular points x NRAD, for the cut-offs
    int nrad = 0, nang = 0;
};
inline MolGrid DFT_GRID;

// Size radius (bohr) of an element for the Lebedev (sg1 table) or the polar grid.
double dft_radius(int element, bool polar);
// Euler-Maclaurin radial rule with the squared mapping.
void radpt(double* r, double* w, int n);
// Exchanges the fine and the coarse grid sizes.
void swgrid();
// SG-1: steps the region of an atom's shell at scaled node r/R (region starts at 1) and returns
// the region's Lebedev count.
int sg1_region_points(int element, double scaled_node, int& region);
// Builds the current grid of the molecule into DFT_GRID (this process's share of the points);
// unsorted, the points stay in the order of the walk (atoms, shells outward, angular points).
void dftset(bool boxed = true);
// Radial-grid advice from the extreme primitive exponents.
void chkrgrid();

}  // namespace korvid
