// Vibrational analysis tools: mass weighting, centre of mass and inertia, and the projection of
// translations, rotations (and at a non-stationary point the gradient direction) out of
// force-constant matrices and gradients.
//
// Coordinates: 3 per atom (N3 = 3 NAT, atom-major x, y, z), then 6 per effective fragment (3
// translations of its centre of mass, 3 rotations); N = N3 + 6 NFRG. Matrices are square,
// column-major, leading dimension N; packed triangles are the lower triangle by rows.
//
// Mass-factor vector W (N3 + 21 NFRG): 1/sqrt(m) per atomic coordinate (1.0 for m <= 0), then
// 1/sqrt(M) three times per fragment, then per fragment the 3x3 inverse square root of its
// inertia tensor, then per fragment the 3x3 square root of it.
#pragma once

#include <vector>

#include "input/masses.h"

namespace korvid {

// Total mass, centre of mass and X = sqrt(m)(r - centre) of the atoms (factor 1.0 for m <= 0),
// followed by sqrt(M)(R - centre) of each fragment centre. c: 3 NAT coordinates (bohr), masses:
// NAT atomic masses; fmass/fcentre: the fragments' masses and centres (ignored when nfrg = 0).
void cenmas(int nat, int nfrg, const double* c, double* x, double& total, double* centre, const double* masses,
            const double* fmass = nullptr, const double* fcentre = nullptr);

// Centre of mass of n points, xc = r - centre, principal moments (amu bohr^2) ascending.
void inrtia(const double* c, double* xc, const double* masses, double* moments, int n);

// direction 0: F <- D^T F D, direction 1: F <- D^-T F D^-1 with D the block-diagonal mass factors
// of w; only the lower triangle of F is read; F comes back full and fp packed. nf6 = N - N3.
void hesmas(int n3, int nf6, int nfrg, double* f, const double* w, double* fp, int direction);

// The fragment part of v into vout (direction 0 mass-weights, 1 undoes it); the atomic part of
// vout is not touched.
void efgrdm(int n3, int nf6, int nfrg, const double* v, const double* w, double* vout, int direction);
// The fragment part of a mass-factor vector (fact: 21 nf words after the atoms' 3 NAT): 1/sqrt(M)
// three times per fragment, then each fragment's I^-1/2 and I^1/2 (3 x 3), from the fragments'
// present points; with print, the masses and inertia tensors are printed.
void fragment_mass_factors(double* fact, int nf, bool print);
// The fragments' masses and centres as they are now, and the inertia tensors (packed lower
// triangles) that the factors' I^1/2 blocks of fact (as fragment_mass_factors left it) square to.
void fragment_frames(const double* fact, int nf, std::vector<double>& fmass, std::vector<double>& fcentre,
                     std::vector<double>& fragin);

// Projects translations, rotations (rotations switch) and the gradient direction (gradient
// switch) out of the mass-weighted force constants f (N x N), then symmetrises it. g: the
// mass-weighted gradient (normalised on return when the gradient switch is set); x: centred,
// mass-weighted coordinates of the NAT + NFRG points (cenmas); fragin: 6 packed inertia values
// per fragment (xx, xy, yy, xz, yz, zz); p, t: N x N work.
void prjfc(bool grad, bool rot, double total, double* f, double* g, const double* x, const double* w,
           const double* fragin, double* p, double* t, int nat, int n3, int n);
// The worker: leaves the projector 1 - Q in p and T = P^T F P in f. Returns false (and leaves f
// as it was) when the inertia tensor cannot be inverted.
bool prjfcm(bool grad, bool rot, double total, double* f, const double* x, const double* g, const double* w,
            const double* fragin, double* p, double* t, int nat, int n3, int n);

// Removes translations and rotations from the Cartesian gradient g (N3 values). x, wg: work of
// 3 NAT and N values, p N x N work; w receives the mass factors; masses: the NAT atomic masses.
// Runs with effective fragments (N > N3) are left untouched.
void prjgrd(double* g, const double* c, double* x, double* wg, double* w, double* p, const double* masses, int nat,
            int n3, int n);

}  // namespace korvid
