// The SS(V)PE surface-charge continuum of the SCF drivers. The model lives above this area; the
// main program points these hooks at it. The drivers call them only while ISVP of SVPOPT is 1.
#pragma once
#include <cstdint>

namespace korvid {

// The model's state across the iterations of one SCF.
struct SvpScf {
    int32_t iuprxn = -1;  // update flag, -1 before the first iteration
    int32_t conv = 0;     // the driver's tests and the charges passed in the last iteration
    int32_t near = 0;     // the last density change was below 100 times the threshold
    int32_t convgd = 0;   // the charges of the last step count as converged
    double esvp = 0;      // reaction-field free energy of the last step
};

struct SvpHooks {
    // Before the iterations: the work area is reserved, the bare one-electron Hamiltonian h
    // (packed, l2) is saved as dictionary record 87 and the surface is built.
    void (*begin)(const double* h, int64_t l2) = nullptr;
    // One iteration: h returns record 87 plus the reaction field of the density d (the total, or
    // the alpha density with db the beta one); v is a packed work matrix.
    void (*step)(double* d, const double* db, double* h, double* v, int64_t l2, int32_t l1, int32_t iter,
                 SvpScf& s) = nullptr;
    // The report after a converged SCF of energy e; name is the driver's six-character word.
    void (*report)(double e, const char* name) = nullptr;
    // After the SCF: the work area is given back.
    void (*end)() = nullptr;
};
inline SvpHooks SVP_HOOKS;

// True while the model is to enter this SCF; the model on without its hooks stops the run.
bool svp_in_scf();
// The solvent term of the total energy: half the nuclei's minus the electrons' interaction with
// the surface charges.
double svp_energy_term();

}  // namespace korvid
