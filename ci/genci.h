// The general CI (CITYP=GENCI): a determinant CI over an explicit list of determinants, each an
// alpha and a beta lexical address of strings over the NACT active orbitals (no core prefix).
// Built so far: the sort of the list and the spin-completeness check of the CI step.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace korvid {

// Sorts the list (alpha, beta: ndet entries, any order) into alpha-major order, ascending by
// (alpha - 1) nstrb + beta, and forms the beta-major view ascending by (beta - 1) nstra + alpha:
// bma, bmb the addresses and bmi the alpha-major position (from 1) of each. table: binomial table
// of nact orbitals; key: ndet doubles of work. nstra, nstrb: C(nact, na), C(nact, nb).
void gcisrt(int32_t* alpha, int32_t* beta, int32_t* bma, int32_t* bmb, int32_t* bmi, int ndet, const int32_t* table,
            int nact, int na, int nb, double* key, int32_t& nstra, int32_t& nstrb);

// The determinants missing from the spin families of the alpha-major list (alpha, beta), in the
// order they are found: every family is completed at its first listed member. maxfam is the
// largest family size the list's source allows room for; a family larger than ndet + maxfam stops
// the run. In a CI step the master appends the additions to GCILIST after record 3.
void spchek(const int32_t* alpha, const int32_t* beta, int ndet, int na, int nb, int nact, const int32_t* table,
            int maxfam, std::vector<std::pair<int32_t, int32_t>>& extra);

}  // namespace korvid
