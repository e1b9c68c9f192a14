// The quantum fast multipole run parameters: set by the $INTGRL reader (the flag) and the $FMM
// reader, read by the SCF drivers and the multipole code (fmm/), which the main program installs
// through QFMM_HOOKS.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

struct Qmfm {
    double cube = 0.0;     // edge of the cube, centred at the origin, that the box tree divides
    double eps = 1e-9;     // expansion accuracy 10^-IEPS
    double thrdpg = 1e-9;  // extent threshold 10^-IDPGD
    int32_t qfmm = 0;      // nonzero: the SCF drivers build the Fock matrix by the multipole method
    int32_t np = 15;       // multipole order of the box expansions
    int32_t ns = 2;        // tree depth: 2^NS boxes per axis at the finest level
    int32_t iws = 2;       // smallest extent of a distribution, in finest-level box widths
    int32_t mporder = 0;   // twice the highest angular momentum of the basis
    int32_t mode = 2;      // mode word (printed only)
    int32_t numrd = 1;     // distributions per far-field work batch (always 1)
    int32_t terms = 0;     // 0 Coulomb and exchange, 1 Coulomb only, 2 exchange only
    int32_t qops = 1;      // derive thresholds from ITGERR and optimise the tree
    int32_t iscut = 5;     // divisor of the integral cut-off in the near field and exchange
};
inline Qmfm QMFM;

struct Iqmfm {
    double sclf = 1.0;   // scale factor of the cube side
    int32_t itgerr = 7;  // target accuracy exponent
    int32_t ieps = 9;    // exponent of the expansion accuracy
    int32_t idpgd = 9;   // exponent of the extent threshold
};
inline Iqmfm IQMFM;

// The atom group aligned with the centre of a finest-level box.
struct Slfm {
    int32_t slqfmm = 0;                  // alignment asked for
    std::array<int32_t, 101> iqmatm{};   // 1..100: atom numbers of the group
    int32_t nqmatm = 0;                  // nonzero entries of IQMATM
    std::array<double, 3> centre{};      // centre of the group (bohr)
    double spare = 0.0;
    std::array<double, 3> disp{};        // displacement added to every distribution centre
};
inline Slfm SLFM;

// Sizes of the current tree set-up.
struct Fmmder {
    int32_t maxws = 0;  // largest extent of any distribution
    int32_t nbt = 0;    // rows of the class tables
    int32_t ncxyz = 0;  // distribution count
    int32_t nslot = 0;  // expansion slots
    int32_t maxcp = 0;  // largest component-pair count of one distribution
};
inline Fmmder FMMDER;

struct QfmmHooks {
    // The $FMM reader, called by the $INTGRL reader when QFMM is set.
    void (*qfmmin)() = nullptr;
    // The direct SCF drivers: the start of an SCF, and the two-electron terms of one Fock build
    // added into fa (fb) before the build's final scaling (packed matrices; db, fb for UHF, ROHF).
    void (*scf_start)() = nullptr;
    void (*fock)(const double* da, const double* db, double* fa, double* fb, bool open, int64_t& nint,
                 int64_t& nskip) = nullptr;
    // The end of a converged SCF: hands the set-up and the final density's expansions to the
    // gradient when the run needs one (da, db: the final densities; db null for RHF).
    void (*scf_end)(const double* da, const double* db, bool open) = nullptr;
    // The two-electron gradient of a multipole SCF, in place of the conventional derivative driver.
    void (*gradient)() = nullptr;
};
inline QfmmHooks QFMM_HOOKS;

}  // namespace korvid
