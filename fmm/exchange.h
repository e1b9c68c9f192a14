// Linear-scaling exchange of the multipole Fock build.
#pragma once
#include <cstdint>
#include <vector>

#include "fmm/near.h"
#include "fmm/tree.h"

namespace korvid {

// Density-ranked partner lists: partners of shell j are list[ptr[j-1] .. ptr[j]-1] (from 0), by
// decreasing |D(j,k)| Qmax(k); qmax[a] the row maximum of the Schwarz bounds (from 1).
struct ExchangeLists {
    std::vector<double> qmax;
    std::vector<int32_t> ptr, list;
};

struct ExchangeOptions {
    bool far_only = false;   // the near pass supplies the exchange of near distribution pairs
    double x = 1.0;          // exact-exchange fraction
    double threshold = 0.0;  // contraction threshold
};

// Shell-pair Schwarz bounds sqrt(max (ij|ij)), packed over shells.
std::vector<double> schwarz_bounds();
// q: Schwarz bounds, dsh: shell-pair density maxima (both packed over shells).
void sortd(const std::vector<double>& q, const std::vector<double>& dsh, double cutoff, ExchangeLists& x);
void lex(const FmmTree& t, const std::vector<double>& q, const std::vector<double>& dsh, const ExchangeLists& x,
         const FockTargets& f, const ExchangeOptions& o, int64_t& count);

}  // namespace korvid
