// Shared between the MP2 sources of this area.
#pragma once
#include <cstdint>
#include <functional>

namespace korvid {

// C = op(A) op(B) through DGEMM (coefficients 1 and 0).
void gemm(char ta, char tb, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
          int ldc);
// Hands every buffer of AO integrals (in-memory store, then the file, or recomputed) to fn; in a
// parallel run each process hands on its own share.
void ao_integrals(const std::function<void(const double*, const int32_t*, int64_t)>& fn, bool recompute);
// The MP2 steps run without symmetry when $MP2 NOSYM=1 asks for it and in every non-Abelian group,
// whose orbitals the symmetry blocking of the transformation cannot label: there the integrals are
// recomputed in full with the point group switched off.
bool mp2_without_symmetry();
// Stops the run: a method of this area that is not built yet.
[[noreturn]] void not_yet(const char* what);

// The gradient stages (RHF) and the natural orbitals of the MP2 density.
void mp2ge2();
void mp2grd();
void mp2nos();
// G(D) of a packed symmetric AO density: g full (n x n) and gp packed.
void flmat(const double* dp, double* g, double* gp, int n);
// The closed-shell Z-vector equations (e_a - e_i) z + [Cv' G(D(z)) Co] = lag (nvir x nocc, virtual
// fastest) by DIIS-accelerated iterations, at most maxitc; c holds every MO (n x n).
void aocphf(const double* c, const double* e, const double* lag, double* z, int n, int nocc, int nvir, int maxitc);

}  // namespace korvid
