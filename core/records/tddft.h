// Settings of a TDDFT calculation ($TDDFT) and the per-state results that the run's energy,
// the fragment code and the excited-state gradient read; the sizes of the kernel grid.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

inline constexpr int MXTDST = 100;  // states the result arrays hold

struct Infotd {
    std::array<double, 3 * MXTDST> trdip{};  // transition dipoles x, y, z of state 1 first (a.u.)
    double cnvtol = 1.0e-7;                  // bound on the squared residual norms
    int32_t triplet = 0;                     // MULT=3 on a closed-shell reference
    std::array<int32_t, MXTDST> mocc{};      // occupied orbital of each state's largest coefficient
    std::array<int32_t, MXTDST> mvir{};      // its virtual orbital
    int32_t nrad = 48, nthe = 0, nphi = 0;   // kernel grid: radial, theta and phi points
    int32_t nstate = 1;                      // states sought
    int32_t ntrial = 5;                      // initial trial vectors
    int32_t maxvec = 50;                     // largest subspace, per state sought
    int32_t iroot = 1;                       // the state whose energy becomes the run's
    int32_t irec = 472;                      // first dictionary record of the root of interest
    int32_t nleb = 0;                        // Lebedev points (0: none)
    int32_t sg1 = 0;                         // the pruned SG-1 grid
};
inline Infotd INFOTD;

struct Infgrd {
    double rhomin = 1.0e-12;   // density floor (kept, not used by the kernel tests)
    int32_t ileng = 200;       // points a kernel batch takes
    int32_t maxgrd = 1000000;  // grid capacity; after the grid is built, the points kept
};
inline Infgrd INFGRD;

}  // namespace korvid
