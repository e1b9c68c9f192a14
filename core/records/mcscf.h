// The $MCSCF options that the MCSCF driver, its convergers, the CI codes and the property step
// read, filled by the $MCSCF reader (every call starts again from the defaults). Logical values
// are 32-bit integers, 0 false.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

inline constexpr int MXNOROT = 250;  // frozen orbital rotations of NOROT
inline constexpr int MXMOFRZ = 15;   // frozen orbitals of MOFRZ

// General MCSCF options. npflg[0..9] hold NPFLG(1..10): the print switches of the CI input, the
// transformation, the CI sort and Hamiltonian (or determinant CI), the GUGA diagonalisation, -,
// the two-particle density, -, the converger, -, and the switch that keeps printing on.
struct Mcinp {
    Word8 method{"DM2"};  // integral method of the FULLNR and QUAD convergers
    Word8 cistep{"ZEDET"};
    double acurcy = 1.0e-5;   // threshold on the largest Lagrangian asymmetry
    double engtol = 1.0e-10;  // threshold on the energy change
    double damp = 0;          // damping of the orbital step (the driver changes it)
    int32_t micit = 5;
    int32_t nword = 0;                                    // memory limit of the convergers, 0 none
    int32_t norb = 0;                                     // orbitals taken into the optimisation
    std::array<std::array<int32_t, 2>, MXNOROT> norot{};  // frozen rotations (i, j); i = 0 empty
    std::array<int32_t, MXMOFRZ> mofrz{};                 // frozen orbitals; 0 empty
    std::array<int32_t, 10> npflg{};
    int32_t nofo = 1;
    int32_t mcfmo = 0;
    int32_t canonc = 1;
    int32_t fcore = 0;
    int32_t fors = 1;
    int32_t noci = 0;
    int32_t ekt = 0;
    int32_t linser = 0;
};
inline Mcinp MCINP;

// Options of the FOCAS and SOSCF convergers; dropc: the core orbitals are left out of the CI
// (also read by the GUGA table and sort). The reader sets them; until then every switch is off.
struct Casopt {
    double cashft = 1.0;
    double casdii = 0.05;
    int32_t nrmcas = 1;
    int32_t focas = 0;
    int32_t soscf = 0;
    int32_t dropc = 0;
};
inline Casopt CASOPT;

// Options of the QUAD converger.
struct Qudmc {
    double qudthr = 0.05;
    int32_t quad = 0;
};
inline Qudmc QUDMC;

// The JACOBI converger's switch and state, and the word the determinant CI steps share: cinotc is
// set to 1 by a Davidson step stopped at its iteration limit (0 at the start of the run).
struct Jacobi {
    int32_t jacobi = 0;
    int32_t nangle = 0;
    double eprev = 0;
    int32_t cinotc = 0;
};
inline Jacobi JACOBI;

}  // namespace korvid
