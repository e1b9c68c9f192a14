// Structure lists of the VB methods: one configuration (with a list from the package input), all
// spin couplings of one configuration, and all configurations with all couplings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

inline constexpr int VB_MAX_STRUCTURE_ENTRIES = 20000;  // VBSTR structure table
inline constexpr int VB_MAX_WORK_COEFFICIENTS = 10000;  // VBSTR coefficients
inline constexpr int VB_MAX_KEPT_COEFFICIENTS = 5000;   // CSTRUC coefficients of all groups

// The k-subsets of 1..n in generation order; each row holds the subset, then its complement.
std::vector<std::vector<int32_t>> combin(int k, int n);
// All spin couplings of n electrons with c unpaired, entries mapped through `map` (electron e to
// map[e-1]); false when more than `capacity` entries would be needed.
bool rumervb(int n, int c, const std::vector<int32_t>& map, int64_t capacity, std::vector<std::vector<int32_t>>& out);

struct GroupStructures {
    std::vector<int32_t> table;  // N entries per structure
    int count = 0;
    double threshold = 0;
    int maxit = 0;
};

// Group tag "$nn" of a group number.
std::string group_tag(int group);
// Code 2: the default configuration or $nnVBSTR; $nnVBSCF / $VBSCF controls.
GroupStructures setvb(int nel, int twos, int m, int macro, int group, const std::string& tag);
// Code 3: all couplings of the default configuration; $nnSCVBSCF / $SCVBSCF, then $nnVBSCF.
GroupStructures setscvb(int nel, int twos, int m, int macro, int group, const std::string& tag, bool print);
// Code 4: all configurations of nel electrons in m orbitals with all couplings.
GroupStructures setcasvb(int nel, int twos, int m, int group, const std::string& tag, bool print);

}  // namespace korvid
