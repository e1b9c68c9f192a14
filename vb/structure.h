// The structure-space eigenproblem and the structure weights.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

// A c = E B c for symmetric A and positive definite B (full, n x n by columns): E ascending, the
// columns of C normalised to c^T B c = 1. A and B are overwritten.
void eg(int n, std::vector<double>& a, std::vector<double>& b, std::vector<double>& e, std::vector<double>& c);

// Lowest (or $nnROOT) root of H x = E S x over the structures; packed S_str and H_str (1-based).
// With print 1 and two or more structures the weights are printed.
void rvb(int nstr, std::vector<double>& x, const std::vector<double>& sstr, const std::vector<double>& hstr,
         int64_t work, double& energy, const std::string& prefix, int print, int group);

struct StructureWeights {
    std::vector<double> normalized, mulliken, lowdin, hiberty;
};
StructureWeights strweit(int nstr, const std::vector<double>& c, const std::vector<double>& sstr, int64_t work,
                         bool print);

}  // namespace korvid
