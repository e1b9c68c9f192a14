// Positive orbital ionisation energies (hartree) of the extended Hückel guess, one row per
// element, in the shell order 1s 2s 2p 3s 3p 3d 4s; a zero marks a shell the element's minimal
// basis does not have.
//
// H to Ar: the values the guess has always used (rounded atomic orbital energies).
// K and Ca: the negatives of the Hartree-Fock orbital energies of the neutral ground-state atoms
// (Koopmans ionisation energies), rounded to four significant figures, from C. F. Bunge,
// J. A. Barrientos and A. V. Bunge, "Roothaan-Hartree-Fock ground-state atomic wave functions",
// Atomic Data and Nuclear Data Tables 53, 113 (1993).
//
// The built-in minimal basis stops at calcium, so no element past it needs a row.
#pragma once

namespace korvid::huckel_data {

inline constexpr int kLastElement = 20;

inline constexpr double kEnergies[kLastElement + 1][7] = {
    {0, 0, 0, 0, 0, 0, 0},
    {0.5, 0, 0, 0, 0, 0, 0},
    {0.918, 0, 0, 0, 0, 0, 0},
    {2.48, 0.196, 0, 0, 0, 0, 0},
    {4.73, 0.309, 0, 0, 0, 0, 0},
    {7.7, 0.495, 0.31, 0, 0, 0, 0},
    {11.3, 0.706, 0.433, 0, 0, 0, 0},
    {15.6, 0.945, 0.568, 0, 0, 0, 0},
    {20.7, 1.244, 0.632, 0, 0, 0, 0},
    {26.4, 1.573, 0.73, 0, 0, 0, 0},
    {32.8, 1.93, 0.85, 0, 0, 0, 0},
    {40.5, 2.8, 1.52, 0.182, 0, 0, 0},
    {49.0, 3.77, 2.28, 0.253, 0, 0, 0},
    {58.5, 4.91, 3.22, 0.393, 0.21, 0, 0},
    {68.8, 6.16, 4.26, 0.54, 0.297, 0, 0},
    {80.0, 7.51, 5.4, 0.696, 0.392, 0, 0},
    {92.0, 9.0, 6.68, 0.88, 0.437, 0, 0},
    {104.0, 10.6, 8.07, 1.073, 0.506, 0, 0},
    {118.6, 12.3, 9.57, 1.278, 0.591, 0, 0},
    {133.5, 14.49, 11.52, 1.749, 0.9544, 0, 0.1475},
    {149.4, 16.82, 13.63, 2.245, 1.341, 0, 0.1955},
};

}  // namespace korvid::huckel_data
