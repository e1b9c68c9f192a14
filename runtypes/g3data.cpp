// Atomic reference data of the G3(MP2) recipe: spin-orbit corrections, atomic G3(MP2) energies at
// 0 K and atomic heats of formation, and the heats of formation of a molecule built from them.
#include <cmath>
#include <limits>

#include "core/format.h"
#include "core/run.h"
#include "runtypes/g3mp2.h"

namespace korvid {

namespace {

constexpr double NOT_STORED = std::numeric_limits<double>::quiet_NaN();

// By atomic number 1..18: anion, neutral, cation (hartree).
constexpr double SPIN_ORBIT[19][3] = {
    {0, 0, 0},
    {0, 0, 0},                          // H
    {NOT_STORED, 0, 0},                 // He
    {0, 0, 0},                          // Li
    {NOT_STORED, 0, 0},                 // Be
    {-0.00003, -0.00005, 0},            // B
    {0, -0.00014, -0.0002},             // C
    {NOT_STORED, 0, -0.00043},          // N
    {-0.00026, -0.00036, 0},            // O
    {0, -0.00061, -0.00067},            // F
    {NOT_STORED, 0, -0.00119},          // Ne
    {0, 0, 0},                          // Na
    {NOT_STORED, 0, 0},                 // Mg
    {-0.00028, -0.00034, 0},            // Al
    {0, -0.00068, -0.00093},            // Si
    {-0.00045, 0, -0.00143},            // P
    {-0.00088, -0.00089, 0},            // S
    {0, -0.00134, -0.00168},            // Cl
    {NOT_STORED, 0, -0.00218},          // Ar
};

// G3(MP2) energies of the atoms at 0 K (hartree), Z = 1..17.
constexpr double ATOM_ENERGY[18] = {0,          -0.50177,   -2.90235,   -7.43397,   -14.62907,  -24.60679,
                                    -37.78899,  -54.52478,  -74.9892,   -99.6402,   -128.82775, -161.84793,
                                    -199.65065, -241.93666, -288.93907, -340.82623, -397.66322, -459.68658};

struct AtomHeat {
    int z;
    double h0, h298;  // kcal/mol
};
constexpr AtomHeat ATOM_HEATS[] = {{1, 51.63, 52.103},  {6, 169.98, 171.29}, {7, 112.53, 112.97},
                                   {8, 58.99, 59.56},   {9, 18.47, 18.97},   {14, 106.52, 107.55},
                                   {15, 75.45, 75.65},  {16, 65.71, 66.25},  {17, 28.59, 28.99}};

}  // namespace

bool g3spnorb(int z, int charge, double& eso) {
    if (z == 1 || z >= 19) {
        if (z >= 19 && PAR.maswrk)
            fwrite(6, "(1X,'WE DO NOT HAVE STORED SPIN-ORBIT COUPLING FOR ATOM',I5,/,1X,'ASSIGNING SPIN-ORBIT COUPLING TO "
                      "BE ZERO.')",
                   z);
        eso = 0;
        return true;
    }
    if (z < 1 || charge < -1 || charge > 1) return false;
    const double v = SPIN_ORBIT[z][charge + 1];
    if (std::isnan(v)) return false;
    eso = v;
    return true;
}

bool g3_atom_energy(int z, double& e0) {
    if (z < 1 || z > 17) return false;
    e0 = ATOM_ENERGY[z];
    return true;
}

bool g3_atom_heat(int z, double& h0, double& h298) {
    for (const AtomHeat& a : ATOM_HEATS)
        if (a.z == z) {
            h0 = a.h0, h298 = a.h298;
            return true;
        }
    return false;
}

int heats(const int* z, int nat, double e0, double h298, double& hf0, double& hf298) {
    double sum_e = 0, sum_h0 = 0, sum_h298 = 0;
    int missing = 0;
    for (int a = 0; a < nat; ++a) {
        double e = 0, h0 = 0, h = 0;
        const bool energy = g3_atom_energy(z[a], e);
        const bool heat = g3_atom_heat(z[a], h0, h);
        if (!energy || !heat) {
            if (PAR.maswrk) fwrite(6, "(/,'NO SO COUPLING DATA FOR ATOM #',I3,/)", a + 1);
            if (missing == 0) missing = z[a];
            continue;
        }
        sum_e += e;
        sum_h0 += h0;
        sum_h298 += h;
    }
    if (missing != 0) return missing;
    hf0 = sum_h0 + G3_HARTREE_KCAL * (e0 - sum_e);
    hf298 = sum_h298 + G3_HARTREE_KCAL * (h298 - (sum_e + nat * G3_ATOM_ENTHALPY));
    return 0;
}

double g3_atom_free_energy(double mass_amu) {
    // Translational partition function of an ideal gas at 298.15 K and one atmosphere; a closed
    // shell atom has no electronic entropy, and no rotations or vibrations.
    constexpr double kB = 1.380662e-23, amu = 1.6605654723603032e-27, two_h2 = 4.555164460011699e+66,
                     pres = 101325.0, t = 298.15;
    const double pi = std::acos(-1.0);
    const double lnq = 1.5 * std::log(pi * mass_amu * amu * kB * two_h2 * t) + std::log(kB * t / pres);
    return G3_ATOM_ENTHALPY - G3_KT * (lnq + 2.5);
}

}  // namespace korvid
