// Linearly independent, orthonormal subset of a set of vectors (the displacement modes of the
// numerical gradients).
#pragma once

namespace korvid {

// Among the m columns of v (length n, leading dimension ldv) keeps those whose part orthogonal to
// the columns kept before has norm >= thr, in order, moving each rejected column to the end of v.
// On return the first nout columns of w (leading dimension ldw) hold the orthonormalised parts,
// and the first nout columns of v the kept input vectors orthonormalised again by modified
// Gram-Schmidt (v is what callers use). work holds n values.
void unlindep(int n, int m, double* v, int ldv, double* w, int ldw, double* work, double thr, int& nout);

}  // namespace korvid
