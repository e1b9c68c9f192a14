// RUNTYP=HESSIAN: the $FORCE input, the force constants, their print and punch, the
// normal-coordinate analysis and the thermochemistry.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// $FORCE values the analysis and thermochemistry read: frequencies (cm-1; input values, then the
// computed ones), temperatures, scale factor, temperature count, PRTSCN and the input-frequency flag.
struct Thermd {
    std::array<double, 6001> freq{};
    std::array<double, 11> temp{};
    double sclfac = 1.0;
    int32_t ntemp = 0;
    int32_t prtscn = 0;
    int32_t ifreq = 0;
};
inline Thermd THERMD;

// Written by the analysis for the thermochemistry: total mass (amu), imaginary-mode count, last
// rigid-mode index, rigid-mode count.
struct Anhvib {
    double totm = 0;
    int32_t nimag = 0;
    int32_t lastrg = 0;
    int32_t nrigid = 0;
};
inline Anhvib ANHVIB;

// Thermochemistry results (kcal/mol): electronic, translational, rotational, vibrational E and H,
// total E, H, G, then the zero-point energy in hartree.
struct Cxthrm {
    std::array<double, 13> v{};
};
inline Cxthrm CXTHRM;

// The Hessian of a run with quantum nuclei (NEO): the atoms that carry the nuclear basis centres
// are no classical coordinates. With relax set (NUCOPT) they are never displaced: their centres
// are optimised again at every point, and their rows and columns of the force constants are zero.
// In the analysis they carry no mass and no mode.
struct NeoHessian {
    bool on = false;
    bool relax = false;
    bool (*centre)(int atom) = nullptr;
    // The centres optimised at the current classical geometry (energy and gradient in FUNCT).
    void (*relax_centres)() = nullptr;
    // The frozen list of the classical gradient that follows (the centres frozen).
    void (*freeze_centres)() = nullptr;
    // The nuclear orbitals of the reference point kept (restore false) or put back.
    void (*keep_nuclear)(bool restore) = nullptr;
    bool is_centre(int atom) const { return on && centre != nullptr && centre(atom); }
};
inline NeoHessian NEO_HESSIAN;

// The energy and gradient steps of the drivers, connected by the program.
struct HessianSteps {
    void (*energx)() = nullptr;
    void (*hfgrad)() = nullptr;
};
inline HessianSteps HESSIAN_STEPS;

// Fully numerical force constants (n x n) and gradient (3 NAT) from energies at geometries displaced
// by vibsiz in pairs of coordinates, with the $VIB2 restart group; converged is cleared when a
// displaced energy did not converge.
void hssful(double* h, double* g, int n, double vibsiz, bool& converged);
// The 3x3 matrix of operation k acting on Cartesian displacements, as it carries atoms onto their
// images.
std::array<double, 9> displacement_matrix(int k);
// True for an atom that some operation maps onto a higher-numbered one (not displaced itself).
bool is_symmetry_image(int i);
// The reference wave function of a numerical Hessian: mode < 1 saves the orbitals and densities
// (15, 16 and for open shells 19, 20) into 30, 32, 31, 33; mode >= 1 copies them back.
void ffsvmo(int mode);
// The CI expansion vectors of an MCSCF or GUGA CI wave function: mode 0 copies CIVECTR to
// CSFSAVE (unit 17), any other mode CSFSAVE back to CIVECTR, so that every displaced point
// starts from the reference CI vectors.
void ffsvci(int mode);
// Whether the wave function has CI vectors to keep (SCFTYP=MCSCF or CITYP=GUGA).
bool ffsv_civectors();
// The one-electron records 45, 11, 12, 13 saved into 276-279 (restore false) or copied back.
void save_one_electron(bool restore);
// Semi-numerical force constants (n x n) and dipole derivatives (3 n) from displaced gradients;
// converged is cleared when a displaced wave function did not converge.
void hssnum(double* h, double* dd, int n, int nvib, double vibsiz, bool& converged, bool redovb);
// The coordinates of a semi-numerical Hessian: 3 NAT, then three translations and three rotations
// of every fragment that carries forces (POSITION not FIXED).
int hssnum_coordinates();
// Gradient columns into force constants (one- or two-sided), the columns of atoms not displaced
// filled from their symmetry images, then symmetrised.
void symfcm(double* h, const double* g0, int ncoord, int nat, double vibsiz, int nvib);
// Dipole derivatives of atoms not displaced, from their symmetry images.
void symddm(double* dd, int nat);

// a1: run the analysis even without VIBANL; a2: print even when RUNTYP is not HESSIAN.
void hessx(int32_t a1, int32_t a2);
// The guide to the differentiation methods that a refused METHOD prints (which wave functions have
// analytic, semi-numerical and fully numerical Hessians).
void method_guide();

// Printers of the force constants (n coordinates) and the dipole derivatives (3 per coordinate).
void fcmout(const double* h, int32_t n);
void ddmout(const double* dd, int32_t nat);
// The static polarizability (6 packed values, bohr**3) in angstrom**3 with its mean.
void polout(const double* alpha);
// The polarizability derivatives (six packed components for each of the 3 nat coordinates).
void admout(const double* dalpha, int32_t nat);

// Normal-coordinate analysis of records 3, 4 (34 with ir, 249 with raman): n coordinates. On
// request the n eigenvalues (hartree/(bohr**2 amu)) and the n Cartesian mode vectors (n x n,
// mass-normalised).
void fgmtrx(int32_t n, bool ir, bool projct, bool stationary, bool converged, double* eig_out = nullptr,
            double* modes_out = nullptr, bool raman = false);

// RUNTYP=RAMAN.
void ramanx();
// The field calculations and the differences: energies (19), gradients (19 x 3 nat), dipole
// derivatives (9 nat, D/A), polarizability (6) and its derivatives (18 nat); success is cleared
// when a field calculation did not converge. have_grad and have_dd: $GRAD and $DIPDR were read.
void raman(double* e, double* g, double* dd, double* alpha, double* dalpha, int32_t nat, bool& success,
           bool have_grad, bool have_dd, double f);

// Thermochemistry at every temperature of THERMD: the harmonic branch (anh 0) from the analysis's
// frequencies, the anharmonic one from the caller's zero-point energy and nanh frequencies (cm-1).
void thermo(int32_t anh = 0, double zpe_anh = 0, const double* fanh = nullptr, int32_t nanh = 0);

}  // namespace korvid
