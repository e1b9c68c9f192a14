// Effective fragments inside a fragment molecular orbital run: the switches of the combined run,
// the split of the fragments over all processes, and the steps the FMO driver calls (the fragment
// code lives above the FMO area; efp_install_hooks points them at it).
#pragma once
#include <array>
#include <cstdint>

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
    // The fragment-fragment step of a layer.
    void (*efpfmoder)(int32_t nder) = nullptr;
    // After an n-mer's gradient: iw times its derivatives on the fragments into the block of
    // expansion order iord; nmer (1-based; 0 for a trimer) keeps a monomer's own, or with nbody 3
    // a pair's own (its pair row), for the weights of the higher orders.
    void (*efpdeg)(int32_t iw, int32_t iord, int32_t nmer) = nullptr;
    // The run's derivatives on the fragments at the end: order 1; order 2 with the monomers
    // weighted by one less the SCF pairs each is in (npairs, per FMO fragment); order 3 with the
    // monomers weighted by that plus the trimers each is in (ntrims) and the pairs by one less the
    // trimers each is in (ntripair, per pair row); summed over the whole run when the n-mers ran
    // in groups; printed for the highest order.
    void (*efp_fmo_forces)(int32_t nbody, const double* npairs, const double* ntrims, const double* ntripair,
                           int32_t groups) = nullptr;
};
inline EfpFmoHooks EFP_FMO_HOOKS;

}  // namespace korvid
