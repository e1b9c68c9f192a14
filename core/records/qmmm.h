// The QM/MM link data and switches, read by the input phase, the run drivers and the
// molecular-mechanics package, and the package's entry points the drivers call.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace korvid {

struct Qmmm1 {
    int32_t imomm = 0, simomm = 0;  // link scheme switches from $LINK
    int32_t nlink = 0;               // QM-MM boundary bonds (0 to 50)
    int32_t nqmatm = 0;              // QM atoms (0 to 100)
};
inline Qmmm1 QMMM1;
struct Qmmm2 {
    std::array<int32_t, 101> iqmatm{};  // 1..100: MM numbers of the QM atoms in input order
};
inline Qmmm2 QMMM2;
struct Qmmm3 {
    std::array<std::array<int32_t, 3>, 51> jlink{};  // per link: QM atom, link hydrogen, MM atom
    std::array<double, 51> rlink{}, blink{};       // standard QM-H and QM-MM lengths (Angstrom)
};
inline Qmmm3 QMMM3;
struct Felopt {
    int32_t mmonly = 0;  // MM-only optimisation (never set)
    int32_t qmmm = 0;    // 1 when a $LINK group was read
};
inline Felopt FELOPT;
struct Nwtopt {
    double grdmin = 0.0001;
    std::string mode = "      ", method = "      ";
};
inline Nwtopt NWTOPT;

// The package's entry points, installed by the main program.
struct MmHooks {
    void (*analyze)() = nullptr;  // the MM energy report of an energy run
    // The coupling step after a QM energy and Cartesian gradient in FUNCT: the MM environment
    // relaxed, its energy and forces added (FUNCT and dictionary record 3).
    void (*toys)() = nullptr;
    // The B matrix of the internal coordinates rebuilt for the geometry in INFOA (after a run
    // of displaced points whose coupling steps each left their own).
    void (*bmatrix)() = nullptr;
    // The MM structure written to a unit (the search's punch file, the reaction path's packets).
    void (*prtxyz)(int unit) = nullptr;
    // The MM environment relaxed around the geometry in INFOA and its energy (hartree) added to e:
    // the coupled energy of a point whose gradient is not taken.
    void (*relaxed_energy)(double& e) = nullptr;
    // A fragment run's atoms from the QM region: the QM atoms, then one hydrogen per link (nuclear
    // charges and bohr coordinates); the link table then names the QM atoms by these positions.
    void (*fel2fmo)(int32_t& na, double* zan, double* c) = nullptr;
    // The coupling step in Cartesian coordinates for nat atoms at c (bohr): the environment
    // relaxed, its energy added to e and its forces to the gradient de (3 nat values).
    void (*couple_cartesian)(const double* c, int nat, double& e, double* de) = nullptr;
};
inline MmHooks MM_HOOKS;

}  // namespace korvid
