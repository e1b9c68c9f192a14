// The continuum reaction field of the SCF drivers. The continuum code lives above this area; the
// main program points these hooks at it. The drivers call them only while the PCM-active flag of
// PCMPAR is 1.
#pragma once
#include <cstdint>

namespace korvid {

// Electronic apparent-charge totals of one reaction-field step: theoretical, computed,
// renormalised and escaped charge.
struct PcmTotals {
    double theoretical = 0, computed = 0, renormalised = 0, escaped = 0;
};

inline constexpr int PCM_FULL = 0, PCM_DIFF = 1, PCM_DIFF_RESTART = 2;

struct PcmHooks {
    // Before the iterations of one SCF: the response matrix of a stored solver is read back and
    // the iterative solver starts afresh.
    void (*begin)() = nullptr;
    // One iteration: the reaction-field operator of the total density d (packed) is added to f,
    // and to fb when it is not null; the interaction sums go to PCMCHG. diff tells how f is built:
    // PCM_FULL, the whole matrix; PCM_DIFF, a difference build continuing from the last
    // iteration's matrix (only the change of the operator is added); PCM_DIFF_RESTART, a
    // difference build that starts again from the bare Hamiltonian (the whole operator).
    void (*field)(double* f, double* fb, const double* d, int diff, PcmTotals& totals) = nullptr;
    // The nuclear-charge matrix J of a stored solver added to record 87 and written as record
    // 264 (the GVB driver's first iteration).
    void (*jmat)() = nullptr;
    // Sum of all apparent charges of the last step; the unnormalised sum of the iterative solver
    // with ICOMP = 2 in unnormalised.
    double (*asc)(double& unnormalised) = nullptr;
    // Between the two stages of an SCF with the dispersion operator (IDP = 1): the transition
    // energy from the orbital energies of the solvent-free stage, and the frozen reaction field of
    // the nuclear charges (with the repulsion operator of IREP = 1) joined to record 11.
    void (*dispersion_stage)() = nullptr;
};
inline PcmHooks PCM_HOOKS;
// The stage of an SCF with IDP = 1: 0 during the first, solvent-free stage (the reaction-field
// step adds nothing), 1 after it and in every other SCF.
inline int PCM_SCF_STAGE = 1;

// The macro-iteration of the MCSCF driver: the reaction-field step of an MCSCF function counts
// its own iterations from it (one fewer, the field entering from the second macro-iteration).
inline int PCM_MCSCF_ITER = 0;

// True while the reaction field is to enter this SCF; a continuum that is on without its hooks
// stops the run.
bool pcm_in_scf();
// The solvent terms of an RHF or UHF total energy: half the charges' interaction with the nuclei
// for the iterative solver, minus half (PB - PC) for a stored one, and the non-electrostatic terms.
double pcm_energy_terms();
// The closing charge summary of an SCF; rhf_form adds the unnormalised sum of the iterative
// solver with ICOMP = 2.
void pcm_scf_summary(const PcmTotals& t, bool rhf_form);

}  // namespace korvid
