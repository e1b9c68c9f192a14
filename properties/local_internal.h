// Pieces of the localisation shared by its source files and their tests.
#pragma once
#include <cstdint>

namespace korvid::loc {

// The dipole integrals of records 95-97, as the property step leaves them; a run that had no
// property step (an SCF that did not converge, a step that skips it) gets them here, about the
// centre of mass as the property step would take them.
void dipole_records();

// Packed index (0-based) of element (i, j) of a symmetric matrix, 0-based i and j.
inline int64_t tri(int i, int j) { return i >= j ? int64_t(i) * (i + 1) / 2 + j : int64_t(j) * (j + 1) / 2 + i; }

// How one criterion prints; the sweeps themselves are the same for both.
struct Style {
    bool boys = true;  // Boys lines (1P,E20.10 and the NPRINT=-23 silence) or population lines (G20.10)
    int attempts = 6;  // attempt limit
};

enum class SweepEnd { converged, not_converged, no_gain };

// One attempt: sweeps of 2x2 rotations that maximise the sum over the orbitals i with
// mask(i,i) != 1 of sum_k D_k(i,i)^2. crit holds the k packed nocc x nocc matrices (rotated in
// place); t (nocc x nocc) is set to the identity and accumulates the rotations; order and list
// are nocc integers of work. sweeps and change return the sweeps made and the last change.
SweepEnd sweep_attempt(const Style& style, int k, int nocc, double* crit, double* t, const int32_t* mask,
                       int32_t* order, int32_t* list, double cvgloc, int maxloc, int& sweeps, double& change);

// The localisation sum over the orbitals that take part.
double locsum(const double* crit, int k, int nocc, const int32_t* mask);

// Mulliken transition populations of the first nocc columns of v (num x num): crit receives nat
// packed nocc x nocc matrices Q_A(i,j). s: packed overlap; atom: atom (0-based) of each basis
// function; r1, r2: num words of work each.
void transition_populations(const double* v, const double* s, const int32_t* atom, int num, int nocc, int nat,
                            double* r1, double* r2, double* crit);

// Work blocks of one spin, carved from the pool in this order by lmoloc.
struct LocWork {
    double* v = nullptr;       // canonical orbitals, num x num
    double* t = nullptr;       // rotation, nocc x nocc
    double* lmo = nullptr;     // localized orbitals, num x num
    double* ao = nullptr;      // packed AO matrix (dipole or overlap)
    double* s1 = nullptr;      // num
    int32_t* order = nullptr;  // nocc
    int32_t* list = nullptr;   // num
    int32_t* atom = nullptr;   // num: atom of each basis function (population)
    double* crit = nullptr;    // k packed nocc x nocc criterion matrices
    double* s2 = nullptr;      // num
    double* s3 = nullptr;      // num
    int32_t* mask = nullptr;   // nocc x nocc
};
// Words of one spin's work: 2 num^2 + 2 nocc^2 + num(num+1)/2 + 5 num + nocc + k nocc(nocc+1)/2.
int64_t locwork_words(int num, int nocc, int k);
// Carves the blocks from the words starting at pool word `first`.
LocWork locwork_carve(int64_t first, int num, int nocc, int k);

// The sweeps of one spin on the canonical orbitals w.v (mask in w.mask); on convergence w.lmo
// holds the localized orbitals and record 73 (spin 1) or 74 the rotation. False when they gave up.
bool boyloc(int ispin, const LocWork& w, int num, int nocc, int nout);
bool poploc(int ispin, const LocWork& w, int num, int nocc, int nat, int nout);

}  // namespace korvid::loc
