// Special run types that call the energy drivers many times: the finite-field run (RUNTYP=FFIELD)
// and its analysis by localized orbitals.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/word.h"

namespace korvid {

// RUNTYP=MOROKUMA: the Kitaura-Morokuma and RVS decomposition of an interaction energy.
void morox();

// RUNTYP=GRADEXTR: $GRADEX, the step off a stationary point and the walk along a gradient extremal.
void gradex();

// RUNTYP=GLOBOP: Monte Carlo or simulated-annealing search over rigid fragment positions.
void glopdr();

// $GLOBOP as read (lengths in angstrom), with the schedule derived from it.
struct GlobopInput {
    double tempi = 20000.0, tempf = 0.0;
    int32_t ntemps = 1, ngeopt = 100;
    std::array<double, 2> scale{1.0, 1.0};
    double alpha = 0.0;
    int32_t movie2 = 0;
    Word8 boltwt{"STANDARD"};
    std::array<double, 6> box{-1.0e10, 1.0e10, -1.0e10, 1.0e10, -1.0e10, 1.0e10};  // XMIN XMAX YMIN ...
    double septol = 1.5;
    int32_t nprt = 2;
    Word8 random{"RAND3"};
    std::array<int32_t, 1051> ifxfrg{};  // [1..1050]
    int32_t nfrmov = 1;
    double dacrat = 0.5, updfac = 0.95;
    int32_t mcmin = 1, ntran = 5, nrot = 5, optn = 0, nblock = 0;
    double aimove = 0.0;
    int32_t nstmin = 10, rndini = 0;
    Word8 riord{"RAND"};
    int status = 1;  // of the group read: 0 read, 1 absent, 2 error
    // Derived.
    double gamr = 1.0;
    int32_t irand = 3, constant_t = 1;
};
GlobopInput read_globop();
// The checks of $GLOBOP, in their order, and the temperature schedule (GAMR, a derived TEMPF or
// NTEMPS, the constant-temperature flag, IRAND); stops the run with the message of a bad value.
void globop_schedule(GlobopInput& in, int32_t nfrag);
// The whole placed state (quantum atoms, then every fragment's points, moments and tensors) and
// its exact restore, after which the fragment centres are remade.
std::vector<double> stcor();
void rstcor(const std::vector<double>& s);
// 1 when a fragment atom is too close (0.8 times the distance below SEPTOL, SIMEN word 14) to a
// quantum atom or to an atom of a later fragment, else 0.
int pxalrt();

// RUNTYP=FFIELD: $FFCALC, then one wave function in the field EFIELD (ONEFLD) or the dipole
// moment, polarisability and hyperpolarisabilities by finite differences of energies and dipoles.
void ffldx();

// The localized (hyper)polarisability analysis of a finite-field run: mode 0 prints the set-up,
// 1 stores the LMOs of the field-free wave function, 2 those of the field in LOCHYP, 3 fits the
// bond dipoles and prints the bond and cluster results. Any other mode does nothing.
void lochpx(int mode);

// Least squares y ~ sum_{i<n} coef[i] x^i over npts points, through the normal equations.
void fitdpx(int n, int npts, const double* x, const double* y, double* coef);

// Finite-difference results of a full-tensor run, all in atomic units. Tensors are [row][col]
// with the meaning of the printed tables: alpha(a,c); beta(r,c) = beta_{r,cc} (the dipole-based
// one d2 mu_r / dF_c2); gamma(r,c) = gamma_{rrcc}.
struct FfieldTensors {
    std::array<double, 3> dip{};
    double alpha[3][3]{}, beta[3][3]{}, gamma[3][3]{};
};
struct FfieldResults {
    FfieldTensors energy, dipole;
};

// The lists of one axis or plane: entry 1 the field-free energy, 2..13 the fields of the axis
// (2..5: +h, -h, +2h, -2h) or of the plane (the fixed pattern of the plane fields); the dipoles
// (a.u.) under the same fields.
struct FieldLists {
    double e[14]{};
    double mu[14][3]{};
};

// Fill the results of axis a (0..2) from its four fields, step h.
void ffield_axis(int a, double h, const FieldLists& l, FfieldResults& r);
// Fill the off-diagonal results of the plane (j, k) from its twelve fields.
void ffield_plane(int j, int k, double h, const FieldLists& l, FfieldResults& r);
// The field (components j and k) of plane field l = 1..13 at step h.
std::array<double, 2> plane_field(int l, double h);

}  // namespace korvid
