// The semi-empirical methods live above every area that calls them (the molecule input, the one-
// electron step, the SCF drivers, the property step and the gradient); the main program points
// these hooks at them. A run is semi-empirical when the method word of WFNOPT is not "NONE".
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

struct SemiHooks {
    // Molecule input: the tables at the first atom, the valence orbital count and core charge of an
    // element, the geometry copy once the coordinates are final, the set-up at the end.
    void (*mpcdat)() = nullptr;
    int (*natorb)(int z) = nullptr;
    double (*core_charge)(int z) = nullptr;
    void (*rdmol)() = nullptr;
    void (*moldat)(int mode) = nullptr;
    // One-electron step: core Hamiltonian, overlaps, integral list and core-core energy.
    void (*mpcint)() = nullptr;
    // SCF drivers: the integral list's length (record 53), the two-electron Fock terms in hartree,
    // the peptide-linkage energy (hartree) and the atoms' heat-of-formation sum (kcal/mol).
    int64_t (*n2elct)() = nullptr;
    void (*mpcg)(double* f1, double* f2, double* p, const double* pa, const double* pb, const double* w,
                 double weight) = nullptr;
    double (*peptide_energy)() = nullptr;
    double (*atheat)() = nullptr;
    // Hueckel guess in the minimal basis: orbital energies out, print flag.
    void (*mpchck)(double* e, int print) = nullptr;
    // Property step and gradient.
    void (*mpcprp)(int32_t doit, int32_t print) = nullptr;
    void (*mpcgrd)(const Word8& scftyp) = nullptr;
    // Response: the n x n dipole matrix of direction d (1..3), and the two-electron Fock part
    // (hartree) of a density that need not be symmetric (n x n), w the integrals of record 53.
    void (*hmu)(double* mu, int d, int n) = nullptr;
    void (*mpcfns)(const double* p, double* f, const double* w, int n) = nullptr;
};
inline SemiHooks SEMI_HOOKS;

// kcal/mol per hartree of the heat of formation.
inline constexpr double SEMI_HARTREE_KCAL = 627.52791;

}  // namespace korvid
