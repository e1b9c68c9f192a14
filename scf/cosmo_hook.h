// The COSMO screening charges of the closed-shell SCF. The model lives above this area; the main
// program points these hooks at it. The driver calls them only while COSMO is on.
#pragma once
#include <cstdint>

namespace korvid {

struct CosmoHooks {
    // Before the iterations: the bare one-electron Hamiltonian h (packed, l2) is kept.
    void (*begin)(const double* h, int64_t l2) = nullptr;
    // One pass: the screening charges of the density d; h returns the bare Hamiltonian plus the
    // potential of the charges, and the nuclear energy gains their interaction with the nuclei.
    void (*step)(const double* d, double* h, int64_t l2) = nullptr;
    // After a converged SCF of energy e and density d: the summary; returns the energy in solvent.
    double (*report)(double e, const double* d) = nullptr;
    // After the SCF: the work space is given back.
    void (*end)() = nullptr;
    // After an MP2 energy emp2 with its relaxed density in dictionary record 16 (the SCF density in
    // record 308): the cycle test; true when the SCF and MP2 are to run again with the charges of
    // that density.
    bool (*mp2_pass)(double emp2, double e0, double e2) = nullptr;
};
inline CosmoHooks COSMO_HOOKS;

// True while COSMO is to enter this SCF; the model on without its hooks stops the run.
bool cosmo_in_scf();

}  // namespace korvid
