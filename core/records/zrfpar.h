// The Onsager reaction-field model: a spherical cavity of radius a in a dielectric. The $SCRF
// reader fills the record once; the interatomic-distance step recomputes G and the Born term at
// every new geometry when the radius is the default; each SCF iteration leaves its field in
// RFIELD for the gradient terms. The induced dipole of the last iteration goes to INDDIP.
#pragma once
#include <cstdint>

namespace korvid {

struct Zrfpar {
    double g = 0;                  // reaction-field factor G (bohr^-3)
    double rfield[3] = {0, 0, 0};  // -G mu of the last iteration (or a uniform field put in for a call)
    double gnucf = 1;              // (NE + ICH) / NE, the electron scale factor
    double eborn = 0;              // Born energy of the net charge (hartree)
    double dielec = 0;             // dielectric constant
    int32_t iscrf = 0;             // 1 when the model is on
    int32_t iradef = 0;            // 1 when the radius is the default of acalc
    double radius = 0;             // cavity radius of the echo (angstrom)
};
inline Zrfpar ZRFPAR;

// The induced dipole -F of the last reaction-field step, atomic units then debye, and the switch
// that makes the step write its Hamiltonian as record 11.
struct Inddip {
    double v[6] = {0, 0, 0, 0, 0, 0};
    int32_t sw = 0;
};
inline Inddip INDDIP;

inline constexpr double kZrfBohrPerAngstrom = 1.8897259877218677;
inline constexpr double kZrfDebye = 2.541766;

// The default cavity radius (angstrom).
inline double acalc() { return 2.0; }

// G and the Born term of a cavity of the given radius (angstrom), dielectric dielec and charge q.
inline void zrf_factors(double radius, double dielec, int32_t q, double& g, double& eborn) {
    const double a = radius * kZrfBohrPerAngstrom;
    g = 2 * (dielec - 1) / ((2 * dielec + 1) * a * a * a);
    eborn = (1 - dielec) * double(q) * double(q) / (2 * dielec * a);
}

}  // namespace korvid
