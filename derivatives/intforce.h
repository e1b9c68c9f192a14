// Force constants and normal modes seen through the internal coordinates of $ZMAT: the Hessian
// transformed, printed and optionally purified (projected on the internal-coordinate space), the
// dipole and polarizability derivatives purified the same way, and the decomposition of the
// normal modes over the internal coordinates.
//
// Records: 4 Cartesian Hessian, 34 dipole derivatives (3 per coordinate), 249 polarizability
// derivatives (6 per coordinate), 39 coordinate values, 40 the definition list, 43 the internal
// Hessian, 48 the working definition list, 49 B (NVAR x NCOORD), 50 its inverse (NCOORD x NVAR).
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// One kind code per internal coordinate from a definition list (a linear bend gives two of kind
// 5; a negative code, a combination marker, stands for one coordinate).
std::vector<int32_t> coordinate_kinds(const std::vector<int32_t>& list, int32_t ncoord);

// Record 4 to internal coordinates (record 43); PRTIFC prints and punches it, PURIFY replaces
// record 4 by its projection on the internal-coordinate space.
void purfcm(int32_t ncoord, int32_t nvar, bool purify, bool prtifc);
// Punches the coordinate values and kinds that go with the matrix purfcm punches.
void puzmat(int32_t nvar);
// The dipole (record 34) and polarizability (record 249) derivatives projected the same way.
void purddm(int32_t ncoord, int32_t nvar);
void puradm(int32_t ncoord, int32_t nvar);
// C = A T: A m x n1 (leading dimension m), T n1 x n2, C m x n2.
void tftnsr(const double* a, double* c, const double* t, int32_t n1, int32_t n2, int32_t m);

// The normal modes (Cartesian displacements, n x n) and eigenvalues of the analysis expressed in
// internal coordinates: intrinsic frequencies and force constants, the total energy distribution
// and the modes in internal coordinates are printed. Modes first..last are the rigid ones.
void decvib(const double* modes, const double* eig, int32_t n, double conversion, double scale, int32_t first,
            int32_t last);

}  // namespace korvid
