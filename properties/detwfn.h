// The determinant CI definition that the property step reads. The determinant CI fills it, and
// writes its vectors to CIVECTR (unit CIFILS.nft12): a first record of two 32-bit integers (the
// number of vectors, the number of determinants), then one record of NCI coefficients per vector,
// determinants with the alpha string running slowest (see detval).
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

inline constexpr int MXDETST = 100;  // states a determinant CI or MCSCF can carry

struct Detwfn {
    int32_t ncore = 0;                         // doubly occupied core orbitals ahead of the active ones
    int32_t nact = 0;                          // active orbitals
    int32_t nadet = 0;                         // active alpha electrons
    int32_t nbdet = 0;                         // active beta electrons
    int32_t nci = 0;                           // determinants in a CI vector
    int32_t nstate = 0;                        // roots sought
    int32_t iroot = 1;                         // root whose properties a CI reports
    int32_t pures = 0;                         // nonzero: only roots of the target spin count
    Word8 group{"C1"};                         // point group of the determinant CI
    std::array<double, MXDETST + 1> wstate{};  // weight of each averaged state (1-based)
    std::array<double, MXDETST + 1> spins{};   // spin S of each root (1-based)
    std::array<int32_t, MXDETST + 1> iavst{};  // roots with a nonzero weight, increasing (1-based)
};
inline Detwfn DETWFN;

}  // namespace korvid
