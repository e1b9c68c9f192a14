// The molecule and its shell table, as the $DATA reader and the basis libraries fill them.
// Arrays of these records are indexed from 1 exactly as the program counts atoms, shells,
// primitives and basis functions; element 0 is unused.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

inline constexpr int MXATM = 2000;    // atoms
inline constexpr int MXSH = 5000;     // shells
inline constexpr int MXGTOT = 20000;  // primitives
inline constexpr int MXGSH = 30;      // primitives per shell
inline constexpr int MXAO = 8192;     // basis functions
// The largest |x|, |y| or |z| (bohr) of an atom: past it the integrals and their derivatives,
// formed at the atoms' absolute positions, lose their printed digits.
inline constexpr double FARTHEST_COORDINATE = 1000.0;

struct Infoa {
    int32_t nat = 0;                                   // atom count
    int32_t ich = 0;                                   // molecular charge (ICHARG)
    int32_t mul = 1;                                   // multiplicity (MULT)
    int32_t num = 0;                                   // basis functions
    int32_t nqmt = 0;                                  // orthonormal orbitals kept
    int32_t ne = 0;                                    // electrons
    int32_t na = 0;                                    // alpha electrons
    int32_t nb = 0;                                    // beta electrons
    std::array<double, MXATM + 1> zan{};               // nuclear charge of each atom
    std::array<std::array<double, 3>, MXATM + 1> c{};  // coordinates in bohr: c[atom][0..2] = x, y, z
    std::array<int32_t, MXATM + 1> ian{};              // atomic number of each atom
};
inline Infoa INFOA;

// Shell table. Angular type 1..7 (s..i), an L shell has type 2 with first component 1.
// Cartesian components are numbered over all shells: s 1, p 2-4, d 5-10, f 11-20, g 21-35, h 36-56, i 57-84.
struct Nshel {
    std::array<double, MXGTOT + 1> ex{};                                      // exponent of each primitive
    std::array<double, MXGTOT + 1> cs{}, cp{}, cd{}, cf{}, cg{}, ch{}, ci{};  // contraction coefficients
    std::array<int32_t, MXSH + 1> kstart{};                                   // first primitive of each shell
    std::array<int32_t, MXSH + 1> katom{};                                    // atom of each shell
    std::array<int32_t, MXSH + 1> ktype{};                                    // angular type 1..7
    std::array<int32_t, MXSH + 1> kng{};                                      // primitive count
    std::array<int32_t, MXSH + 1> kloc{};                                     // first basis function
    std::array<int32_t, MXSH + 1> kmin{};                                     // first Cartesian component
    std::array<int32_t, MXSH + 1> kmax{};                                     // last Cartesian component
    int32_t nshell = 0;                                                       // shell count
};
inline Nshel NSHEL;

// Contraction coefficient of primitive p for the shell type of Cartesian component c (1 s, 2-4 p,
// 5-10 d, 11-20 f, 21-35 g, 36-56 h, then i).
inline double component_coef(int c, int p) {
    if (c == 1) return NSHEL.cs[p];
    if (c <= 4) return NSHEL.cp[p];
    if (c <= 10) return NSHEL.cd[p];
    if (c <= 20) return NSHEL.cf[p];
    if (c <= 35) return NSHEL.cg[p];
    if (c <= 56) return NSHEL.ch[p];
    return NSHEL.ci[p];
}

// Shell-type table, indexed by type 1..27 (entry 0 unused).
inline constexpr int NSHTYP = 27;
inline constexpr const char* SHELL_LABEL[NSHTYP + 1] = {
    "",   "S",  "P",   "D",    "F",  "G",  "H",  "I",   "L",    "1S", "2S", "2P", "2SP", "3S",
    "3P", "3D", "3SP", "3SPD", "4S", "4P", "4D", "4SP", "4SPD", "5S", "5P", "5D", "5SP", "5SPD"};
inline constexpr int32_t NBFS_TAB[NSHTYP + 1] = {0, 1, 3, 6,  10, 15, 21, 28, 4,  1, 1, 3, 4, 1,
                                                 3, 6, 4, 10, 1,  3,  6,  4,  10, 1, 3, 6, 4, 10};
inline constexpr int32_t MINF_TAB[NSHTYP + 1] = {0, 1, 2, 5, 11, 21, 36, 57, 1, 1, 1, 2, 1, 1,
                                                 2, 5, 1, 1, 1,  2,  5,  1,  1, 1, 2, 5, 1, 1};
inline constexpr int32_t MAXF_TAB[NSHTYP + 1] = {0, 1,  4, 10, 20, 35, 56, 84, 4,  1, 1, 4,  4, 1,
                                                 4, 10, 4, 10, 1,  4,  10, 4,  10, 1, 4, 10, 4, 10};
inline constexpr int32_t NANGM_TAB[NSHTYP + 1] = {0, 1, 2, 3, 4, 5, 6, 7, 2, 1, 1, 2, 2, 1,
                                                  2, 3, 2, 3, 1, 2, 3, 2, 3, 1, 2, 3, 2, 3};

// Where the nuclear part of the shell table lies: nuclear shells follow the electronic ones
// (NSHEL.nshell keeps the electronic count), nuclear primitives follow the electronic ones.
struct Neoshl {
    int32_t nprim = 0;   // NPRTOT: running count of primitives over all shells
    int32_t nprele = 0;  // electronic primitives
    int32_t nprnuc = 0;  // nuclear primitives
    int32_t nshtot = 0;  // electronic plus nuclear shells
    int32_t nshnuc = 0;  // nuclear shells
};
inline Neoshl NEOSHL;

// Basis choice per element (elements 1..103, slots 1..7; index 0 unused).
inline constexpr int MXELEM_BAS = 103;
struct Basisc {
    Word8 gbasis{""};
    std::array<std::array<double, 8>, MXELEM_BAS + 1> exps{};  // exps[element][slot]
    std::array<std::array<Word8, 8>, MXELEM_BAS + 1> type{};
    std::array<std::array<int32_t, 8>, MXELEM_BAS + 1> count{};
    int32_t state = 1;  // 0 built-in family, 1 no $BASIS group, 2 external file
};
inline Basisc BASISC;

// Point-group description.
struct Symmol {
    Word8 group{"C1"};
    int32_t igroup = 1;
    int32_t naxis = 0;
};
inline Symmol SYMMOL;

// Points of the frame cards and the direction word.
struct Frames {
    double p[9] = {};
    Word8 dir{"PARALLEL"};
};
inline Frames FRAMES;

// Image of every shell under every operation and each operation's inverse (the operation
// matrices, their count and the atom images live in SYMTRY).
struct Symshl {
    std::array<std::array<int32_t, 49>, MXSH + 1> mapshl{};  // mapshl[shell][operation]
    std::array<int32_t, 49> invt{0, 1};
};
inline Symshl SYMSHL;

// Transformation matrices of p, d, f, g components under each operation, column-major with the
// operation index slowest: ptr[(k-1) + 3(j-1) + 9(op-1)].
struct Symspd {
    std::array<double, 9 * 48> ptr{};
    std::array<double, 36 * 48> dtr{};
    std::array<double, 100 * 48> ftr{};
    std::array<double, 225 * 48> gtr{};
};
inline Symspd SYMSPD;

}  // namespace korvid
