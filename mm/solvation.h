// Implicit solvation of the MM model (surface-area and generalized-Born terms), the accessible
// surface, the potential-smoothing settings and the error-function utilities.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "mm/records.h"

namespace korvid {

// Solvation radii (Angstrom), atomic solvation parameters (weights of the accessible area), Born
// radii, the number of atoms with parameters, the Born-radius recompute interval and the atom
// count above which the Born radii come from pairwise descreening.
struct Solute {
    std::array<double, MAXATM + 1> rsolv{}, asolv{}, rborn{};
    int32_t nsolv = 0, reborn = 1, bornmax = 300;
    // The radii follow every structure evaluated (the minimisers leave the recompute interval
    // alone): the relaxation of a QM/MM environment, whose energy at a QM geometry must not
    // depend on the radii of an earlier structure.
    bool follow = false;
};
inline Solute SOLUTE;

// Solvation component of the energy (component 20).
constexpr int C_SOLV = T_SOLV + 1;

void solvate();
void born();
// The call counter of born (kept between calls); reset_born sets it back to 0.
void reset_born();
void smooth();

// Weighted accessible area of every atom of the radii enlarged by the probe: total, per-atom
// areas and derivatives (indexed by atom from 1).
void surface(double& total, std::vector<double>& area, std::vector<std::array<double, 3>>& darea,
             const std::vector<double>& radius, const std::vector<double>& weight, double probe);
// Unweighted area of atom i for the radii as given (no probe, no derivatives).
void surfatom(int i, double& area, const std::vector<double>& radius);

// Excluded-volume derivatives of the spheres of the radii enlarged by the probe (radius 0: no
// sphere): dV/d(x, y, z) of every atom; and, for atom i, d(dV/dx_i), d(dV/dy_i), d(dV/dz_i) by
// the coordinates of every atom (indexed by atom from 1).
void volume1(std::vector<std::array<double, 3>>& dex, const std::vector<double>& radius, double probe);
void volume2(std::vector<std::array<double, 3>>& xhess, std::vector<std::array<double, 3>>& yhess,
             std::vector<std::array<double, 3>>& zhess, int i, const std::vector<double>& radius, double probe);

// The solvation term in its four forms and the generalized-Born pair parts.
void esolv();
void esolv1();
void esolv2(int i);
void esolv3();
void egbsa(double& e);
void egbsa1(double& e, std::vector<std::array<double, 3>>& de);
void egbsa2(int i);
void egbsa3(double& e, std::vector<double>& ae);

// The charge-charge term of potential smoothing (component 14): energy, gradient, Hessian rows
// of atom i and analysis.
void echarge6();
void echarge7();
void echarge8(int i);
void echarge9();
// The torsional damping factors exp(-n^2 t D), n = 1..6 (all 1 with smoothing off).
void torsion_damping(double w[7]);

// Error function and its complement (Cody's rational approximations) and the inverse error
// function (stops outside (-1, 1)).
void erfcore(double x, double& result, int selector);
double erf_(double x);
double erfc_(double x);
double erfinv(double x);
// A speed (Angstrom per second) drawn from the Maxwell-Boltzmann distribution of an atom of the
// mass (amu) at the temperature (K), from three uniform deviates of random.
double maxwell(double mass, double temper);

}  // namespace korvid
