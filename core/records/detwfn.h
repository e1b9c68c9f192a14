// The determinant CI options and results that every determinant code (full, general, ORMAS and
// second-order CI), the MCSCF and the property step share, filled by the determinant input
// readers and the CI steps. Root arrays are 1-based (entry 0 unused). The CI vectors go to
// CIVECTR (unit CIFILS.nft12): a first record of two 32-bit integers (vectors, determinants per
// vector), then one record per vector, alpha strings in lexical order, each followed by the beta
// strings that pair with it to the state irrep (in C1 every beta string, so the determinant of
// alpha string ia and beta string ib is the ((ia-1) nstrb + ib)-th).
#pragma once
#include <array>
#include <cstdint>

#include "core/records/mcscf.h"  // JACOBI: the CI-not-converged word
#include "core/word.h"

namespace korvid {

inline constexpr int MXDETST = 100;  // states a determinant CI or MCSCF can carry

struct Detwfn {
    std::array<double, MXDETST + 1> wstate{};   // weight of each root in averaged densities, sum 1
    std::array<double, MXDETST + 1> stspin{};   // spin S of each root after the last CI
    double cvgtol = 1.0e-5;                     // Davidson threshold on the residual norm
    double prttol = 0.05;                       // smallest coefficient printed
    double spinmu = 0;                          // (multiplicity - 1) / 2 of the molecule
    double sz = 0;                              // spin projection of the CI states
    double wstsum = 1;                          // sum of the general CI's state weights before scaling
    Word8 group{"C1"};                          // point group of the determinant code
    Word8 stlabl{"A"};                          // label of the state irrep
    Word8 glist{""};                            // source of the general-CI determinant list
    std::array<int32_t, MXDETST + 1> nflgdm{};  // density option of each root
    std::array<int32_t, MXDETST + 1> avglst{};  // roots with positive weight, ascending
    int32_t ncore = 0;                          // doubly occupied core orbitals below the active space
    int32_t ncstr = 0;                          // core prefix of every string (0 while the full CI runs)
    int32_t nact = 0;                           // active orbitals
    int32_t norbst = 0;                         // orbitals of the string space from the first prefix orbital
    int32_t nalact = 0;                         // active alpha electrons
    int32_t nbeact = 0;                         // active beta electrons
    int32_t nstate = 1;                         // roots wanted
    int32_t nstart = 1;                         // starting vectors, max(NSTATE, NSTGSS)
    int32_t iroot = 1;                          // root of the run's energy and properties
    int32_t pures = 1;                          // 1: pure-spin averaged densities
    int32_t nhgss = 300;                        // dimension of the initial Hamiltonian block
    int32_t itermx = 100;                       // Davidson iteration limit
    int32_t maxexp = 10;                        // expansion-vector limit
    int32_t ndetsy = 0;                         // determinants of the state irrep
    int32_t ngen = 1;                           // generators of GROUP
    int32_t istsym = 1;                         // state irrep
    int32_t gcilu = 0;                          // unit of the general-CI determinant list
};
inline Detwfn DETWFN;

// Switches of the determinant CI: no restart from the vector file; the correlation energy analysis.
struct Detpar {
    int32_t clobbr = 0;
    int32_t analys = 0;
};
inline Detpar DETPAR;

}  // namespace korvid
