// The records of RUNTYP=TDHFX: its dimensions and option flags (VEP), the settings of its response
// iterations (VEP_CYCLE), the tables of its intermediate store (VEP_IO) and the stored dipole
// moment (VEP_MULTIPOLE). The TDHFX driver fills VEP and VEP_CYCLE; the coupled-perturbed and
// Hessian codes read the flag word through igetvep.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace korvid {

struct Vep {
    int32_t flags = 0;   // 1: a FREQ Hessian hands first-order intermediates over; 2: FREQ2 also
                         // second order; 4: derivatives along normal coordinates
    int32_t ncoord = 0;  // nuclear coordinates of the derivative quantities
    int32_t nocc = 0, nvir = 0, nmo = 0, nao = 0;
    int32_t ncart = 0;                     // 3 times the atom count
    int32_t nmodes = 0;                    // normal modes of the last vibrational analysis
    int32_t ndir = 3, dir1 = 1, dir2 = 3;  // field components computed: dir1..dir2, ndir of them
};
inline Vep VEP;

// Set by RUNTYP=TDHFX: the vibrational analysis of a Hessian run hands its frequencies (cm-1)
// and Cartesian modes (n by n) over through it while bit 1 of the flag word is set.
inline void (*VEP_MODES_HANDOVER)(const double* freqs, const double* modes, int n, int linear) = nullptr;
// Set by RUNTYP=TDHFX: while bit 2 of the flag word is set, the one-electron second-derivative code
// hands over the second derivatives of the one-electron Hamiltonian (hdd) and overlap (sdd)
// integrals: nao2 packed function pairs, each with npair9 = 9 nat(nat+1)/2 atom-pair components.
inline void (*VEP_INTEGRAL_HANDOVER)(double* hdd, double* sdd, int npair9, int nat, int nao2) = nullptr;

struct VepCycle {
    double conv = 1.0e-5;            // largest change of a converged response in one iteration
    std::string accel = "DIIS    ";  // "DIIS    " or "NONE    "
    int32_t itermax = 100;
};
inline VepCycle VEP_CYCLE;

inline constexpr int kVepSlots = 64;
inline constexpr int kVepVars = 20;

struct VepIo {
    std::array<std::string, kVepSlots> type;                        // "FREE" marks a free slot
    std::array<std::array<double, 3>, kVepSlots> freq{};            // key frequencies, 0 past the count
    std::array<std::array<std::string, kVepVars>, kVepSlots> name;  // "********" marks a free entry
    std::array<std::array<int32_t, kVepVars>, kVepSlots> len{};
};
inline VepIo VEP_IO;

struct VepMultipole {
    std::array<double, 3> dipole{};
    int32_t have_dipole = 0;
};
inline VepMultipole VEP_MULTIPOLE;

}  // namespace korvid
