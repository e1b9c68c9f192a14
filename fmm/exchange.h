// Linear-scaling exchange of the multipole Fock build.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "fmm/near.h"
#include "fmm/tree.h"

namespace korvid {

// Density-ranked partner lists: partners of shell j are list[ptr[j-1] .. ptr[j]-1] (from 0), by
// decreasing |D(j,k)| Qall(k), the factor of the bound the gathering cuts on; qmax[a] the row
// maximum of the Schwarz bounds over partners not after a, qall[a] over all partners (from 1).
struct ExchangeLists {
    std::vector<double> qmax, qall;
    std::vector<int32_t> ptr, list;
};

struct ExchangeOptions {
    bool far_only = false;   // the near pass supplies the exchange of near distribution pairs
    double x = 1.0;          // exact-exchange fraction
    double threshold = 0.0;  // contraction threshold
};

// The screened gathering of ket shell pairs for each bra pair. Both scans of a bra pair (I, J) run
// by decreasing bound and stop at the first entry below the cut-off: the partners K of M = I, J
// by |D(M,K)| Qall(K), then the tree's significant partners L of K by Q(K,L).
class ExchangeKets {
public:
    ExchangeKets(const FmmTree& t, const std::vector<double>& q, const std::vector<double>& dsh,
                 const ExchangeLists& x);
    // The pairs (K, L), K >= L, not after (I, J), with Q(I,J) Q(K,L) D(M,K) >= cut for M = I or J
    // (and Q(I,J) |D(M,K)| Qall(K) >= cut), ascending.
    void gather(int I, int J, double cut, std::vector<std::pair<int, int>>& kets);
    // The factor of the partner bound that ranks the lists, for the shell pair (M, K).
    double weight(int M, int K) const;

private:
    const std::vector<double>& q_;
    const std::vector<double>& dsh_;
    const ExchangeLists& x_;
    std::vector<int32_t> bound_ptr_, bound_list_;  // significant partners by decreasing Q(K,L)
    // Ket pairs already gathered for the current bra pair carry its stamp.
    std::vector<int64_t> seen_;
    int64_t stamp_ = 0;
    std::vector<uint64_t> keys_;  // the gathered pairs as K * 2^32 + L
};

// Shell-pair Schwarz bounds sqrt(max (ij|ij)), packed over shells.
std::vector<double> schwarz_bounds();
// q: Schwarz bounds, dsh: shell-pair density maxima (both packed over shells).
void sortd(const std::vector<double>& q, const std::vector<double>& dsh, double cutoff, ExchangeLists& x);
void lex(const FmmTree& t, const std::vector<double>& q, const std::vector<double>& dsh, const ExchangeLists& x,
         const FockTargets& f, const ExchangeOptions& o, int64_t& count);

}  // namespace korvid
