// Distributions, the box tree over their centres, the extent classes and the expansion slots, set
// up once per SCF of a multipole run and read unchanged by its Fock builds.
#pragma once
#include <cstdint>
#include <vector>

#include "fmm/fmm.h"

namespace korvid {

// Largest product of primitive counts of a shell pair seen so far in the process.
struct Qfmlex {
    int32_t maxprim = 0;
};
inline Qfmlex QFMLEX;

// Every table keeps the numbering of its entries from 1 (element 0 of a per-box or per-shell table
// is unused); per-distribution tables are indexed from 0 by row, their entries from 1.
struct FmmTree {
    int32_t ns = 0;     // depth
    int32_t n = 0;      // distributions
    int32_t nsh = 0;    // shells
    int32_t maxws = 0;  // largest extent
    int32_t maxcp = 0;  // largest component-pair count of one distribution
    int32_t nb = 0;     // occupied finest boxes
    int32_t nbt = 0;    // rows of the class tables (NS NB + 1)
    int32_t nc = 0;     // class columns (MAXWS / 2)
    int32_t nslot = 0;  // expansion slots
    int32_t maxn = 0, maxb = 0;  // near-field list capacities

    // Shell-pair order (distribution k = 0..n-1).
    std::vector<int32_t> shell_i, shell_j;  // shells i >= j
    std::vector<int32_t> prim_g, prim_h;    // primitive positions within the shells (from 1)
    std::vector<int32_t> fn;                // first, last function of i, first, last of j (4 per k)
    std::vector<int32_t> cum_cp;            // component pairs of distributions 1..k
    std::vector<int32_t> pair_ptr;          // shell pair p (from 1): distributions pair_ptr[p-1]+1 .. pair_ptr[p]
    std::vector<double> pa, pb;             // P - A and P - B (3 per k), without the group displacement
    std::vector<double> expo;               // a + b

    // Box order (row r = 0..n-1).
    std::vector<double> centre;   // n x 3, column-major (all x, all y, all z)
    std::vector<int32_t> ws;      // extent
    std::vector<int32_t> bxyz;    // finest-box coordinates, n x 3 column-major
    std::vector<int32_t> boxlist; // distribution number (shell-pair order, from 1) of row r
    std::vector<int32_t> order;   // row (from 1) of distribution k (shell-pair order)

    // Boxes, numbered from 1: finest first, then coarser levels, the root last.
    std::vector<int32_t> box_xyz;    // 3 per box, entry 3(b-1) .. 3(b-1)+2
    std::vector<int32_t> pop;        // distributions per box (1..)
    std::vector<int32_t> box_ptr;    // finest box b: rows box_ptr[b-1] .. box_ptr[b]-1 (from 0)
    std::vector<int32_t> per_level;  // [0] finest, then levels NS-1 .. 0
    int32_t m = 0;                   // cells per axis of the grids: 2^(NS+1) - 1
    std::vector<int32_t> count;      // count grid
    BoxMap map;                      // box map
    SlotTable classes;               // class populations
    SlotTable slots;                 // slot numbers

    // Significant-pair lists: partners of shell j are list[ptr[j-1] .. ptr[j]-1] (from 0).
    std::vector<int32_t> sig_ptr, sig_list;

    // Offset of level l's block on each axis of the grids.
    int32_t level_offset(int l) const {
        int32_t o = 0;
        for (int k = ns; k > l; --k) o += int32_t(1) << k;
        return o;
    }
    int32_t& grid(std::vector<int32_t>& g, int l, int x, int y, int z) {
        const int32_t o = level_offset(l);
        return g[size_t((o + x - 1) + int64_t(m) * ((o + y - 1) + int64_t(m) * (o + z - 1)))];
    }
    int32_t box_at(int l, int x, int y, int z) const {
        const int32_t o = level_offset(l);
        return map.at(o + x, o + y, o + z);
    }
};

// Inverse error function, a quiet NaN outside (-1, 1).
double derfinv(double y);

// Distributions of the shell table with ITOL, extents for the cube and depth of QMFM.
void qmpm(FmmTree& t);
// Partners of every shell by the density (packed lower triangle).
void sorts(const double* density, FmmTree& t);
// Box distribution list 1..N, the occupied-box count and the tables sized from it (the centres,
// extents, NS and MAXWS of a distribution set in place).
void tree_tables(FmmTree& t);
// Finest boxes, extent classes within them, coarser levels and slots, near-field capacities.
void divide(FmmTree& t);
void sortws(FmmTree& t);
void cmptbl(FmmTree& t);
void maxjk(FmmTree& t);
// The whole set-up of an SCF: angular table, distributions, tree, slots; fills FMMDER.
void qfmmup(const double* density, FmmTree& t);

}  // namespace korvid
