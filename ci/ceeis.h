// CEEIS: ORMAS CIs at rising excitation levels and orbital counts, whose level-by-level energy
// gains are fitted against those of a lower level and extrapolated to the whole orbital set.
// The records below hold the options of $CEEIS, the table of energies and the memory dialogue
// with the ORMAS CI step.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvid {

inline constexpr int CEEIS_MROWS = 500;  // orbital counts M held in the energy table
inline constexpr int CEEIS_NLEV = 50;    // excitation levels 2..51

struct Ceeis0 {
    int32_t ceeison = 0;  // the deck holds a $CEEIS group
};
inline Ceeis0 CEEIS0;

struct Ceeis1 {
    int32_t mminlo = 0;  // least allowed MMIN
    int32_t mmin = 0;
    int32_t ideltm = 1;
    int32_t smrci = 0;
    std::array<int32_t, 501> m1m2ex{};  // lists of M values per level, element 1 first (index 0 unused)
    std::array<double, 51> xtrtol{};    // element 1 belongs to level 4
    int32_t ischme = 1;
    int32_t istpex = 8;
    int32_t restrt = 0;
    int32_t cemem = 0;
    int32_t cemxpn = 0;
    std::array<int32_t, 52> nsext{};  // per ORMAS space, space 1 at index 1
    int32_t iexpnd = 0;
};
inline Ceeis1 CEEIS1;

struct Ceeis2 {
    std::array<double, CEEIS_NLEV + 2> delex{};  // contribution of level L at index L
    // Total energy of level L over the lowest M orbitals at (M - MMIN) + 500 (L - 2); 0 = not computed.
    std::array<double, CEEIS_MROWS * CEEIS_NLEV> emat{};
    double enref = 0;
    std::array<int32_t, CEEIS_NLEV + 2> lstart{};  // first M1M2EX element of the list of level L, at index L
    std::array<int32_t, CEEIS_NLEV + 2> lcount{};  // its length (2 for an empty list)
    int32_t mmax = 0;                              // orthonormal orbitals of the molecule
    double& e(int level, int m) {
        return emat[std::size_t(m - CEEIS1.mmin) + std::size_t(CEEIS_MROWS) * std::size_t(level - 2)];
    }
};
inline Ceeis2 CEEIS2;

struct Ceeis3 {
    int64_t memreq = 0;   // words the last ORMAS CI step needs
    int32_t memonly = 0;  // the ORMAS CI step only plans its memory
};
inline Ceeis3 CEEIS3;

// Input phase: notes whether the deck holds $CEEIS.
void ceeischk();
// Reads and checks $CEEIS after the ORMAS input; stops the run on errors.
void ceeisin();
// Reads the energy table of $CEDATA.
void rdceeis();
// The CEEIS run over ORMAS CIs, given the run and print flags of $CIINP.
void ceeis(int32_t* nrnfg, int32_t* npflg);
// Least squares y = c[0] x1 + c[1] x2 + c[2] over n points.
void tlmsfit(int n, const double* x1, const double* x2, const double* y, double* c);
// The M values of a list of M1M2EX (ranges expanded in steps of ideltm).
std::vector<int32_t> ceeis_list(int level);

}  // namespace korvid
