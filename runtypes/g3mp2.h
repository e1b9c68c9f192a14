// RUNTYP=G3MP2: the G3(MP2) composite energy of a closed-shell molecule or atom, and the atomic
// data and heats of formation it uses.
#pragma once
#include <cstdint>

namespace korvid {

inline constexpr double G3_KCAL_HARTREE = 0.0015936001019904065;  // 1 / 627.51
inline constexpr double G3_HARTREE_KCAL = 627.51;
inline constexpr double G3_KT = 0.0009441779526817958;              // kT at 298.15 K, hartree
inline constexpr double G3_ATOM_ENERGY_298 = 0.0014162669290226936;  // 3/2 kT
inline constexpr double G3_ATOM_ENTHALPY = 0.00236044488170449;      // 5/2 kT

// The driver of the run (no arguments; everything comes from the records of the input phase).
void g3mp2x();
// The basis swap: the molecule, dictionary file and symmetry set up again for the basis the
// selection named, without leaving the run.
void resetb();

// Spin-orbit correction of an atom of atomic number z and charge (hartree); false, with eso
// untouched, where the table holds no value.
bool g3spnorb(int z, int charge, double& eso);
// G3(MP2) energy of an atom at 0 K; false beyond Cl.
bool g3_atom_energy(int z, double& e0);
// Heats of formation of an atom at 0 K and 298 K (kcal/mol); false for an element without them.
bool g3_atom_heat(int z, double& h0, double& h298);
// Heats of formation (kcal/mol) of the molecule of atomic numbers z[0..nat-1] from its E0 and H298.
// Returns 0, or the atomic number of the first atom without reference data (each such atom is
// named by its position) and leaves hf0, hf298 untouched.
int heats(const int* z, int nat, double e0, double h298, double& hf0, double& hf298);
// Thermal free-energy term of a closed-shell atom at 298.15 K (hartree): 5/2 kT - T S(trans).
double g3_atom_free_energy(double mass_amu);

// Frozen core pairs of an element, and the higher-level correction -A nb - B (na - nb) with the
// parameters of a molecule or an atom in the HF-based or B3LYP variant.
int g3_core_pairs(int z);
struct G3Hlc {
    double a, b;
};
G3Hlc g3_hlc_parameters(bool atom, bool b3lyp);

}  // namespace korvid
