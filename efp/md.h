// Classical molecular dynamics (RUNTYP=MD) of QM atoms on the analytic gradient: the $MD input,
// the units of the dynamics, Maxwell-Boltzmann draws, velocity rescaling and Nose-Hoover
// thermostats, the velocity Verlet and leap-frog steps, the step reports and the trajectory and
// restart records.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

inline constexpr int MD_MXATM = 2000;  // atoms the dynamics holds
inline constexpr int MD_MXFRG = 1050;  // fragments the dynamics holds

// Unit constants of the dynamics.
struct Convmd {
    double md_cvhk = 0;    // hartree to kcal/mol
    double md_cvke = 0;    // amu bohr^2/s^2 to kcal/mol
    double md_cvbohr = 0;  // bohr to angstrom
    double md_cvtau = 0;   // atomic unit of time, s
    double md_cvme = 0;    // electron mass, amu
};
inline Convmd CONVMD;

// Run state shared by the dynamics routines.
struct Mdsim {
    double md_dt = 1.0e-15;     // time step, s
    double md_batht = 300.0;    // bath temperature, K
    double md_transke = 0;      // translational kinetic energy of the last step, kcal/mol
    double md_rotke = 0;        // rotational kinetic energy of the last step, kcal/mol
    Word8 md_mdtyp{""};         // MDTYP
    int32_t md_read = 0;        // READ
    int32_t md_nvt = 0;         // NVT
    int32_t md_nsteps = 10000;  // NSTEPS
    int32_t md_mbt = 0, md_mbr = 0, md_qrand = 0;
    double md_eref = 0;         // reference of the drift column of the reports
};
inline Mdsim MDSIM;

// Nose-Hoover thermostat state.
struct Noseho {
    double nh_g1 = 0, nh_g2 = 0;      // thermostat forces of the last half-step
    double nh_vxi1 = 0, nh_vxi2 = 0;  // thermostat velocities, 1/s
    double nh_xi1 = 0, nh_xi2 = 0;    // thermostat positions
    double nh_q1 = 0, nh_q2 = 0;      // thermostat masses
    double nh_kt = 0;                 // kT of the bath, amu bohr^2/s^2
    double nh_ndf = 0;                // degrees of freedom
    int32_t nh_nvtnh = 0;             // NVTNH
};
inline Noseho NOSEHO;

// Velocities and masses of the atoms being moved.
struct Atmdat {
    int32_t nat = 0;                                      // atoms moved
    int32_t nfrag = 0;                                    // fragments moved (0: atoms only)
    std::array<double, 3 * MD_MXATM> atvel{};            // atom velocities, bohr/s
    std::array<double, MD_MXATM> mass{};                 // atom masses, amu
};
inline Atmdat ATMDAT;

// Where the dynamics puts the atoms it has moved, for the next energy: the default sets the
// coordinates of INFOA and the dictionary's record 1.
struct MdSteps {
    void (*place)(const double* x, int32_t n3) = nullptr;
};
extern MdSteps MD_STEPS;

// Fills CONVMD.
void mdconv();
// Temperature (K) of a kinetic energy in kcal/mol over the degrees of freedom of the run.
double tempmd(double e);

// One uniform number from the minimal-standard congruential generator; seed is advanced.
void ranbs(int32_t& seed, double& r);
// One Gaussian number from two uniforms of ranbs (Box-Muller, the cosine branch only).
double md_gaussian(int32_t& seed);
// Maxwell-Boltzmann velocities at temperature t of the fragments then the atoms; work holds at
// least 3 (fragments + atoms) doubles.
void normt(double t, int32_t nat, double* work, int64_t lwork);
// Removes the total momentum and scales the velocities to the bath temperature; a set whose
// velocities are all zero is left as it is. Recomputes md_transke and md_rotke.
void velocity_rescale();
// Thermostat state at the start of a run.
void mdnoseinit();
// One thermostat half-step with its velocity scaling.
void mdnosevv();

// Total energy of a report in kcal/mol for a potential energy e in kcal/mol: with a thermostat,
// its own kinetic and potential terms are added, so that the sum is conserved.
double md_total_energy(double e);

// Velocity Verlet step (flag 2) and leap-frog step (flag 1) of the atoms.
void movevv(int32_t integrator);
void mdmove(int32_t integrator);
// Energy and forces of the current configuration: the gradient in FUNCT turned into forces.
void enedab();

// RUNTYP=MD.
void mdx();

}  // namespace korvid
