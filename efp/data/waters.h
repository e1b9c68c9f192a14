// The three built-in water potentials, in their own frames (bohr, atomic units): the oxygen on
// the z axis, the molecule in the xz plane (RHF and DFT waters).
#pragma once

namespace korvid::water_data {

struct MultPoint {
    const char* name;
    double xyz[3];
    double mass, znuc;
    double charge[2];  // electronic, nuclear
    double dipole[3];
    double quad[6];    // XX YY ZZ XY XZ YZ
    double oct[10];    // XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ
    double screen[2];  // AMULT, BMULT of the Gaussian damping
    double screen2[2]; // AMULT2, BMULT2 of the fragment-fragment damping
};

struct PolPoint {
    double xyz[3];
    double tensor[9];  // XX YY ZZ XY XZ YZ YX ZX ZY
};

struct RepTerm {
    double coef, zeta;
};

struct Water {
    int nmult;
    const MultPoint* mult;
    int first_with_moments;  // first point carrying dipoles and higher moments (1-based)
    const PolPoint* pol;     // five points LMO1..LMO5
    int first_rep;           // multipole point whose name and coordinates the first repulsive point takes
    const RepTerm* rep;      // two terms for each of O1, H2, H3
    // The water-water repulsion fit over O1, H2, H3 and the centre, symmetric, H2 and H3 alike:
    // (O,O) (O,H) (O,centre) (H,H) (H,centre) (centre,centre) of the exponents, then the coefficients.
    double arel[6], crel[6];
    int screen_code;
};

extern const Water kRhf;
extern const Water kDft;

// The SPC/E water: masses and charges.
inline constexpr double kSpcMassO = 15.9949146, kSpcMassH = 1.007825;
inline constexpr double kSpcChargeO = -0.8475948106734921, kSpcChargeH = 0.42379740533674604;

}  // namespace korvid::water_data
