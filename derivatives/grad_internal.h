// Shared between the gradient sources of this area.
#pragma once
#include <cstdint>

namespace korvid {
struct DerQuartet;
struct JkCounts;
// Density factors of a correlated wave function for the quartet loop, in place of the SCF ones
// while set: fills dab (one factor per listed component quartet, normalised) and returns the
// largest factor before normalisation.
using DensityFactors = double (*)(const DerQuartet& q, const double* norm, double* dab);
inline DensityFactors JKD_FACTORS = nullptr;
// The MP2 passes of the two-electron gradient: the words per pass, the passes, and the quartet
// loop for each; false when the loop ended early.
bool jkder_mp2(int64_t base, int64_t last, JkCounts& counts);
// The CI-singles two-electron gradient: reads the SCF, difference and transition densities of the
// state (records 308, 307, 301) from word base + 1 on (2 L2 + NBF^2 words) and runs the quartet loop.
void jkdcis(double* dscf, double* dp, double* t, int64_t l3, int64_t l2);
bool jkder_cis(int64_t base, JkCounts& counts);
}  // namespace korvid

namespace korvid::grad_off {

// Terms of methods not built yet: each stops the run when a wave function asks for it.
[[noreturn]] void lagrangian_off();
[[noreturn]] void density_factors_off(const char* what);
// Stops when the run asks for a one-electron gradient term that is not built (core potentials,
// relativistic terms, effective fragments, continuum or applied-field terms).
void check_one_electron_extras();

}  // namespace korvid::grad_off
