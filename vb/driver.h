// Pieces of the package driver: the macro-iteration loop, the work-array need, group windows
// and the restart-file copy.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvid {

struct MacroResult {
    double energy = 0;
    int iterations = 0;
    bool converged = false;
};
// Macro-iterations 1..limit: `step`(i, last) returns the energy of iteration i (the group loop
// and the orbital update); after the iteration whose change is below the threshold one more,
// final, iteration runs. Reaching the limit without meeting the test prints a not-converged line.
MacroResult macro_iterations(int limit, double threshold, const std::function<double(int, bool)>& step);

struct CompsizeGroup {
    int electrons, orbitals, method;
};
// Work-array need of a planned run (`compsize`). rotflag: the inter-group rotation
// flags, (h-1)(h-2)/2 + g for g < h, then one per group for its rotations with the complement.
int64_t compsize(const std::vector<CompsizeGroup>& groups, int nvirt, int nbasis, int64_t partition_end,
                 const std::vector<int32_t>& rotflag);

// The window of group g: its orbitals, then those of no group (orbital-to-group map 1-based);
// $nnWINDW in the package input replaces entries when the size differs from `expected`.
std::vector<int32_t> windex(int g, const std::vector<int32_t>& group_of, int expected);

// Copies the four records of a restart file; stops with a message when one does not fit the
// copy's tables (100 groups, 1000 labels, 500000 orbital and 500000 density values).
void cprestart(const std::string& in, const std::string& out);

// Sequential unformatted records of the package files (8-byte length before and after).
bool vb_write_record(std::FILE* f, const void* data, int64_t bytes);
bool vb_read_record(std::FILE* f, std::vector<unsigned char>& rec);

}  // namespace korvid
