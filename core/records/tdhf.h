// The records of RUNTYP=TDHF: the $TDHF values and the run's current frequency (TDHFP), the
// restart, print and extrapolation switches with the frequency index (TDOPT) and the iteration
// counter of the response solvers (TDTEMP). The TDHF driver fills them; its solvers and the
// continuum's response terms read them.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

struct Tdhfp {
    double atol = 1.0e-5;                               // convergence threshold of the first-order equations
    double btol = 1.0e-5;                               // convergence threshold of the second-order equations
    double freq = 0.0;                                  // frequency of the pass now running (hartree)
    std::array<double, 10> freqs{};                     // FREQ of $TDHF, one static entry removed by the driver
    int32_t maxita = 100;                               // iteration limit of the first-order equations
    int32_t maxitu = 100;                               // iteration limit of the second-order equations
    int32_t nocc = 0;                                   // doubly occupied orbitals
    int32_t nfreq = 1;                                  // entries of freqs in use
    int32_t gthg = 1, gefish = 1, gidri = 1, goke = 1;  // the gamma processes requested
    int32_t bshg = 1, beope = 1, bor = 1;               // the beta processes requested
    int32_t inib = 0;                                   // beta passes: 0, 1 (non-iterative) or 2 (also iterative)
    int32_t inig = 0;                                   // gamma passes: 0, 1 or 2 (continuum form)
};
inline Tdhfp TDHFP;

struct Tdopt {
    int32_t retdhf = 1;  // second-order solutions start from the stored earlier ones
    int32_t tddeb = 0;   // one line per second-order iteration
    int32_t extrah = 0;  // extrapolation of the response Fock-like matrices
    int32_t ifreq = 0;   // 0 while the static passes run, i during those of FREQ(i)
};
inline Tdopt TDOPT;

struct Tdtemp {
    int32_t iter = 0;  // iterations since the start of a direction (pair) or the last extrapolation
};
inline Tdtemp TDTEMP;

}  // namespace korvid
