// Near field of the multipole Fock build: shell-quartet integrals over subsets of primitive pairs,
// their contraction into the Fock accumulators, and the core and neighbour passes over the boxes.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "core/word.h"
#include "fmm/tree.h"

namespace korvid {

// Primitive positions (from 1 within shells I and J) of the listed pairs of a shell pair; for
// I = J each mirror pair is listed once. complete: the list holds every distribution of the pair
// (the primitive pairs that pass the exponent test), so that a quartet of two complete lists is
// the contracted quartet.
struct PairList {
    int i = 0, j = 0;
    std::vector<std::pair<int, int>> prims;
    bool complete = false;
};

// Component count C of the largest shell of the basis (4 with s, p and L only, 6 with d).
int block_width();
// (IJ|KL) over the listed primitive pairs into block (lists of every primitive pair of both shell
// pairs from the contracted kernels; C^4, components from 1 within their shells,
// element (i, j, k, l) at (i-1)C^3 + (j-1)C^2 + (k-1)C + (l-1)); the elements of the four shells'
// components are overwritten, the others left as they were.
void pair_quartet(const PairList& bra, const PairList& ket, double* block, int c);
// sqrt of the largest |(ab|ab)| of the pair's components over the listed primitive pairs: its
// Schwarz bound (block: C^4 scratch).
double self_bound(const PairList& p, double* block, int c);
// The sum of pair_quartet over parts (bra, ket) of one shell quartet, the primitive quartets of
// all parts together (the parts pay one set-up and, contracted, one pass of transfers).
void pair_quartet_sum(const std::vector<std::pair<const PairList*, const PairList*>>& parts, double* block, int c);

// Density and Fock accumulators of one contraction: packed lower triangles; db, fb for UHF and
// ROHF (null for RHF).
struct FockTargets {
    const double* da = nullptr;
    double* fa = nullptr;
    const double* db = nullptr;
    double* fb = nullptr;
    bool open = false;  // UHF or ROHF
};

// Coulomb terms (mode 1 both pairs, 2 the bra pair's elements only, 3 the ket pair's) with
// quartet factor q; Coulomb and exchange with exact-exchange fraction x; exchange only. Integrals
// below the threshold are skipped; count receives the number kept.
void formj(const PairList& bra, const PairList& ket, const double* block, int c, const FockTargets& f, double q,
           int mode, double threshold, int64_t& count);
void formjk(const PairList& bra, const PairList& ket, const double* block, int c, const FockTargets& f, double x,
            double threshold, int64_t& count);
void formk(const PairList& bra, const PairList& ket, const double* block, int c, const FockTargets& f, double x,
           double threshold, int64_t& count);

// Bounds of the near field's quartet screen: sqrt of the largest (ab|ab) over the components of
// every distribution (in shell-pair order) and of every shell pair's whole set of distributions
// (packed over shells). The integral over some of a pair's primitive products is not bounded by
// the whole pair's, so a group of some distributions takes the sum of theirs.
struct NearBounds {
    std::vector<double> dist, pair;
};
NearBounds near_bounds(const FmmTree& t);

// Quartet screen (null bounds: none): the bounds of the bra and ket groups times the symmetry
// factor and the largest of 4 D(I,J), 4 D(K,L), D(I,K), D(I,L), D(J,K), D(J,L), against cutoff.
struct NearOptions {
    bool with_exchange = false;
    double x = 1.0;           // exact-exchange fraction
    double threshold = 0.0;   // contraction threshold
    const NearBounds* bounds = nullptr;
    const std::vector<double>* dsh = nullptr;  // shell-pair density maxima, packed
    double cutoff = 0.0;
};
// Near-field pass: Coulomb (and, with exchange fraction x > 0 and no symmetry, the near exchange)
// of every pair of near distributions; skipped counts the quartets the screen drops.
void nearj(const FmmTree& t, const FockTargets& f, const NearOptions& o, int64_t& count, int64_t& skipped);

}  // namespace korvid
