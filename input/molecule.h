// The molecule and its shell table, as the $DATA reader and the basis libraries fill them.
// Arrays of these records are indexed from 1 exactly as the program counts atoms, shells,
// primitives and basis functions; element 0 is unused.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

inline constexpr int MXATM = 2000;   // atoms
inline constexpr int MXSH = 5000;    // shells
inline constexpr int MXGTOT = 20000; // primitives
inline constexpr int MXGSH = 30;     // primitives per shell
inline constexpr int MXAO = 8192;    // basis functions

struct Infoa {
    int32_t nat = 0;     // atom count
    int32_t ich = 0;     // molecular charge (ICHARG)
    int32_t mul = 1;     // multiplicity (MULT)
    int32_t num = 0;     // basis functions
    int32_t nqmt = 0;    // orthonormal orbitals kept
    int32_t ne = 0;      // electrons
    int32_t na = 0;      // alpha electrons
    int32_t nb = 0;      // beta electrons
    std::array<double, MXATM + 1> zan{};               // nuclear charge of each atom
    std::array<std::array<double, 3>, MXATM + 1> c{};  // coordinates in bohr: c[atom][0..2] = x, y, z
    std::array<int32_t, MXATM + 1> ian{};              // atomic number of each atom
};
inline Infoa INFOA;

// Shell table. Angular type 1..7 (s..i), an L shell has type 2 with first component 1.
// Cartesian components are numbered over all shells: s 1, p 2-4, d 5-10, f 11-20, g 21-35, h 36-56, i 57-84.
struct Nshel {
    std::array<double, MXGTOT + 1> ex{};  // exponent of each primitive
    std::array<double, MXGTOT + 1> cs{}, cp{}, cd{}, cf{}, cg{}, ch{}, ci{};  // contraction coefficients
    std::array<int32_t, MXSH + 1> kstart{};  // first primitive of each shell
    std::array<int32_t, MXSH + 1> katom{};   // atom of each shell
    std::array<int32_t, MXSH + 1> ktype{};   // angular type 1..7
    std::array<int32_t, MXSH + 1> kng{};     // primitive count
    std::array<int32_t, MXSH + 1> kloc{};    // first basis function
    std::array<int32_t, MXSH + 1> kmin{};    // first Cartesian component
    std::array<int32_t, MXSH + 1> kmax{};    // last Cartesian component
    int32_t nshell = 0;                      // shell count
};
inline Nshel NSHEL;

}  // namespace korvid
