// Effective fragments inside a fragment molecular orbital run: the switches of the combined run,
// the split of the fragments over all processes, and the steps the FMO driver calls (the fragment
// code lives above the FMO area; efp_install_hooks points them at it).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

struct Efpfmo {
    int32_t fmoefp_on = 0;        // 1 in a run with both $EFRAG and $FMO
    int32_t efp_pair_terms = 1;   // 1: the nuclear energy adds the fragment-fragment terms
    double efp_pair_energy = 0;   // fragment-fragment energy of the last fragment step
    double efp_pol_energy = 0;    // its polarisation part
};
inline Efpfmo EFPFMO;

// The fragments of every process of the scope (entry r for rank r).
constexpr int MXCPUEFP = 1024;
struct Efpar2 {
    std::array<int32_t, MXCPUEFP> nfrag_of_proc{}, first_frag_of_proc{}, last_frag_of_proc{}, npol_of_proc{};
};
inline Efpar2 EFPAR2;

// The weights of the n-mers' derivatives on the fragments. Order 1: the monomers. Order 2: the
// monomers weighted by one less the SCF pairs each is in (npairs, per FMO fragment), the pairs.
// Order 3: the monomers weighted by that plus the trimers each is in (ntrims), the pairs by one
// less the trimers each is in (ntripair, per pair row), the trimers. With several layers entry l
// of the lists is layer l + 1's: npairs_low its SCF pairs with the monomers it computed for the
// fragments above it, and (trimers) ntrims_layer and ntripair_layer its trimers, whose monomers
// and pairs are those of layer l + 1 (their own when layer and pair_layer say so).
struct EfpFmoWeights {
    int32_t nbody = 1;
    int32_t groups = 0;  // 1: the n-mers ran in groups
    const double* npairs = nullptr;
    const double* ntrims = nullptr;
    const double* ntripair = nullptr;
    std::vector<std::vector<double>> npairs_low;
    const std::vector<std::vector<double>>* ntrims_layer = nullptr;
    const std::vector<std::vector<double>>* ntripair_layer = nullptr;
    std::vector<int32_t> layer;       // each FMO fragment's layer
    std::vector<int32_t> pair_layer;  // each pair row's: the lower of its fragments' layers
};

struct EfpFmoHooks {
    // This process's block of fragments in the current scope (EFPAR, EFPAR2).
    void (*efpparl)() = nullptr;
    // The pool words of the combined run laid out from end (in/out); len receives their count.
    void (*efpmem)(int32_t nder, int64_t& end, int64_t& len) = nullptr;
    // 1: the saved fragment records written to the dictionary file; else read into the save areas.
    void (*efpfmoio)(int32_t iopt) = nullptr;
    // 0: the saved fragment records read from the dictionary file and kept; 1: written back (the
    // file emptied in between, as when the geometry is handed to the main search).
    void (*efpfmokeep)(int32_t iopt) = nullptr;
    // The fragment-fragment step of a layer (nder > 0: with their forces and torques, which the
    // first layer makes for the whole run).
    void (*efpfmoder)(int32_t nder) = nullptr;
    // After an n-mer's gradient: iw times its derivatives on the fragments into the block of
    // expansion order iord; nmer (1-based; 0 for a trimer) keeps a monomer's own, or with nbody 3
    // a pair's own (its pair row), for the weights of the higher orders.
    void (*efpdeg)(int32_t iw, int32_t iord, int32_t nmer) = nullptr;
    // The start of layer `layer` (2 and on) of a gradient run: the monomers of the FMO fragments
    // flagged in again (0-based) were computed by the layer before and are computed again; what
    // they left on the fragments is kept aside as that layer's, for its pairs and trimers.
    void (*efp_fmo_layer)(int32_t layer, const int32_t* again) = nullptr;
    // A pair computed in layer `layer` for its trimers only (pair row, 1-based): its derivatives
    // on the fragments kept as that layer's, outside the pair sums.
    void (*efp_fmo_pair_aside)(int32_t layer, int32_t pair) = nullptr;
    // The run's derivatives on the fragments at the end (EfpFmoWeights), summed over the
    // whole run when the n-mers ran in groups; printed for the highest order.
    void (*efp_fmo_forces)(const EfpFmoWeights& w) = nullptr;
};
inline EfpFmoHooks EFP_FMO_HOOKS;

}  // namespace korvid
