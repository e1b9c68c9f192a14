// Orbitals of a point group seen as rows of its irreducible representations: the degenerate
// sets of a range of orbitals and their matrices under every operation, or the orbitals made
// exact symmetry rows.
#pragma once
#include <vector>

#include "core/civec.h"

namespace korvid {

// The AO vector x transformed by operation g (atom images and the component matrices of each
// shell); y has num elements.
void symop_vector(int g, const double* x, double* y, int num);

// Characters of the current group from its representation matrices: chr[(g-1) + 48*(irrep-1)].
std::vector<double> group_characters();

// The orbitals l1..l2 (1-based columns of v, leading dimension num) against the packed overlap
// s. Each orbital gets its irrep from its own projection; the orbitals of a degenerate irrep
// must come in adjacent runs of its dimension (else the run stops). For the first orbital of each
// set the row functions are collected (squared norm above 0.09, overlap with those already kept
// within tol); each orbital's fractions on the rows are printed. purify: every orbital is
// replaced by its normalised row function; else os receives, for orbitals numbered 1.. from l1,
// their set and place in it, and each set's matrices <a|R b> under every operation.
// Too few row functions: the messages, then a stop when ifail is nonzero on entry, else ifail
// is set to 1 and the routine returns.
void serep(int l1, int l2, double* v, int num, const double* s, double tol, bool purify, int& ifail, OrbitalSets& os);

}  // namespace korvid
