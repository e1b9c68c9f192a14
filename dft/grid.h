// The molecular grid: atom-centred radial shells times an angular rule, Becke partition weights,
// built for the symmetry-unique atoms only (and, on the polar grid, for the octants an atom's site
// symmetry does not map onto each other).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/tables.h"

namespace korvid {

// Points of the grid this process holds, in blocks of consecutive points that sit close together.
// w is the stored weight (angular x radial x partition); a point integrates with w x fac[atom].
struct MolGrid {
    std::vector<double> x, y, z, w;
    std::vector<int> atom;    // the atom whose grid holds the point
    std::vector<double> wq;   // its quadrature weight before the partition (angular x radial)
    std::vector<int64_t> bstart;  // block b holds points bstart[b] .. bstart[b+1]-1
    std::vector<int32_t> bown;    // the process that owns block b in the static split
    bool dynamic = false;         // every process holds every block; blocks go by the task counter
    std::vector<double> fac;      // per atom: multiplicity of its class x octant factor
    std::vector<double> facr;     // per atom: multiplicity of its class
    int64_t full = 0;  // NAT x angular points x NRAD, for the cut-offs
    int nrad = 0, nang = 0;
    bool saved = false;  // DFTGRID holds exactly these points (set by its save and its read)
    int64_t serial = 0;  // changes with every build or read: tells one grid from the next
    int64_t nblock() const { return bstart.empty() ? 0 : int64_t(bstart.size()) - 1; }
};
inline MolGrid DFT_GRID;

// Symmetry of one grid build: the octant subgroup of the polar grid and the unique atoms.
struct GridSym {
    int isymxy = 0, isymxz = 0, isymyz = 0, isymrx = 0, isymry = 0, isymrz = 0, isymi = 0;
    int isymc1 = 1;  // no octant symmetry
    std::string subgroup = "C1";
    int m = 1, n = 1;  // NTHE and NPHI must be multiples of these
    int nsymat = 0;    // unique atoms
    std::vector<int> iunique;  // per atom: its unique ordinal (0 for an image or a ghost)
    std::vector<int> inatm, ifactr, indeg;  // per unique ordinal: atom, multiplicity, image count
    std::vector<std::vector<int>> ineqatm;  // per unique ordinal: its distinct images
    std::vector<int> ifact;                 // per atom: octant factor 1, 2, 4 or 8
    std::vector<std::array<int, 8>> octant; // per atom: kept octants (octant - 1 = 4 sx + 2 sy + sz)
    std::vector<int> halfthe, phiq;         // per atom: theta halved; phi ranges (0 all, 1 quarter, 2 two quarters, 3 half)
};
inline GridSym GRIDSYM;

// Octant subgroup of the polar grid (print: the master prints the warnings).
void inpinf(bool print);
// Site symmetry of one atom: kept octants and octant factor (returned).
int symfct(int atom);
// The symmetry-unique atoms.
void symunq();

// Size radius (bohr) of an element for the Lebedev (sg1 table) or the polar grid.
double dft_radius(int element, bool polar);
// Element number of an atom for the grid: nuclear charge plus the core electrons a potential removes.
int grid_element(int atom);
// Euler-Maclaurin radial rule with the squared mapping.
void radpt(double* r, double* w, int n);
// Exchanges the fine and the coarse grid sizes.
void swgrid();
// SG-1: steps the region of an atom's shell at scaled node r/R (region starts at 1) and returns
// the region's Lebedev count.
int sg1_region_points(int element, double scaled_node, int& region);
// Builds the current grid of the molecule into DFT_GRID. iprint: first printing build (symmetry
// summary line); unreduced: no octant reduction (the gradient's grid); boxed: points sorted into
// small boxes and cut into blocks (else the points stay in the order of the walk: unique atoms,
// shells outward, angular points).
void dftset(int iprint = 0, bool unreduced = false, bool boxed = true);
// Calls f(b) for every block b of DFT_GRID this process integrates: all it holds, or, when every
// process holds the whole grid, blocks taken in turn through the shared task counter (collective).
void grid_blocks(const MolGrid& g, const std::function<void(int64_t)>& f);
// The same with about `tasks` tasks of consecutive blocks a process from the counter (40 above).
void grid_blocks(const MolGrid& g, int tasks, const std::function<void(int64_t)>& f);
// The same with the blocks of a shared grid split in advance: this process integrates the blocks
// of `own` itself, then the blocks of `rest` (the same list on every process) go through the task
// counter (collective). On a grid of the static split every block it holds is its own.
void grid_blocks(const MolGrid& g, const std::vector<int64_t>& own, const std::vector<int64_t>& rest,
                 const std::function<void(int64_t)>& f);
// One task counter per process for the lists below, made by their first pass and kept for the
// passes after it (a pass moves every counter by a number all processes know, so none is reset):
// base[r] is where rank r's counter stands at the start of the next pass.
struct ListCounters {
    int handle = -1;
    std::vector<int64_t> base;
};
// The same with every process's list known to all (owns[r]: the blocks of rank r, the same lists
// on every process): each list is taken through its process's counter in chunks that shrink
// towards its end; this process takes the chunks of its own list, then blocks of `rest` through
// the task counter, then the chunks the other processes have not reached yet (collective). Lists
// of fewer than 64 blocks a process on average are taken as in the form above.
void grid_blocks(const MolGrid& g, const std::vector<std::vector<int64_t>>& owns, const std::vector<int64_t>& rest,
                 ListCounters& counters, const std::function<void(int64_t)>& f);
// Gives the counters back (collective when they are held).
void free_list_counters(ListCounters& counters);
// The chunks of a list of n items taken in turn: chunk t holds items cut[t] .. cut[t+1]-1, each a
// quarter of what is left (at least two items, or the one left).
std::vector<int64_t> shrinking_chunks(int64_t n);
// A new serial number for DFT_GRID.
int64_t next_grid_serial();
// Radial-grid advice from the extreme primitive exponents.
void chkrgrid();

}  // namespace korvid
