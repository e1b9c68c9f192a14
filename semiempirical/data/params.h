// The built-in semi-empirical parameter tables: one row per element that a method carries, and the
// per-element tables shared by all methods.
#pragma once
#include <cstdint>

namespace korvid::nddo {

inline constexpr int NELEM = 107;

// Positions in ParamRow::v, in the order of the method blocks.
enum ParamIndex {
    P_USS, P_UPP, P_UDD, P_ZS, P_ZP, P_ZD, P_BETAS, P_BETAP, P_BETAD, P_ALP, P_EISOL, P_DD, P_QQ, P_AM, P_AD, P_AQ,
    P_GSS, P_GSP, P_GPP, P_GP2, P_HSP, NPARAM
};

struct ParamRow {
    int z;
    double v[NPARAM];
    int ngauss;           // Gaussian core-repulsion terms (multiplier, exponent, centre)
    double gauss[4][3];
    const char* ref;      // reference line, nullptr when the element has none
};

// Core-core factors of one element pair (za <= zb) that replace the pair's exponential and Gaussian
// terms: ALPB (1/angstrom) and XFAC.
struct PairRow {
    int za, zb;
    double alpb, xfac;
};

struct HeatRow {
    int z;
    double eheat;  // kcal/mol
};

extern const ParamRow MNDO_ROWS[];
extern const int MNDO_COUNT;
extern const ParamRow AM1_ROWS[];
extern const int AM1_COUNT;
extern const ParamRow PM3_ROWS[];
extern const int PM3_COUNT;
extern const PairRow MNDO_PAIRS[];
extern const int MNDO_PAIR_COUNT;
extern const PairRow AM1_PAIRS[];
extern const int AM1_PAIR_COUNT;
extern const PairRow PM3_PAIRS[];
extern const int PM3_PAIR_COUNT;
extern const HeatRow HEAT_ROWS[];
extern const int HEAT_COUNT;

// Per element, index 0 unused: core charge, valence orbital count, atomic mass (amu).
extern const double CORE_CHARGE[NELEM + 1];
extern const int32_t NATORB[NELEM + 1];
extern const double AMS[NELEM + 1];
// Valence s and p orbital energies (hartree, positive) of elements 1..86 for the Hueckel guess.
extern const double ENEG[86][2];

}  // namespace korvid::nddo
