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
// TDDFT and TDHF excited states: adds W + W' of the energy-weighted difference matrix (record
// base+5) to the packed energy-weighted density w (work: num^2); reads the ground density (record
// 308, into d1 and d2), the relaxed difference density (base+4) and the AO vectors (base+2, +3);
// the excited-state element of the two-particle density for the quartet (ij|kl) in one index order
// (cx: the exact-exchange share); the two-electron gradient with them from word base + 1 on
// (2 L2 + 3 NBF^2 words).
void tddens(double* w, double* work, int num);
void jkdrpa(double* d1, double* d2, double* p, double* xy, double* xmy, int64_t nn, int64_t l2);
double tdgamma(int i, int j, int k, int l, const double* d, const double* p, const double* xy, const double* xmy,
               int num, double cx);
bool jkder_td(int64_t base, JkCounts& counts);
}  // namespace korvid

namespace korvid::grad_off {

// An MP2 gradient of a reference other than RHF, UHF or ROHF with OSPT=ZAPT: the input phase's
// refusal, and the stop.
[[noreturn]] void mp2_gradient_refused();
// Stops when the run asks for a one-electron gradient term that is not built (core potentials,
// relativistic terms, effective fragments, continuum or applied-field terms).
void check_one_electron_extras();
// The TDDFT excited-state gradient, when the TDDFT code is not in the program.
[[noreturn]] void tdder_off();

}  // namespace korvid::grad_off
