// The working records of the equation-of-motion programs.
#pragma once
#include <cstdint>

namespace korvid {

// Working copy of the $EOMINP switches for one run; the run flow may lower noact and nuact when
// memory is short, EOMPAR keeps what was asked.
struct Eominf {
    int32_t meom = 0;
    int32_t miceom = 80;  // subspace limit (maxeom when $EOMINP gives 0)
    int32_t micci = 80;
    int32_t mci = 1;
    int32_t mtrip = 1;
    int32_t nstot = 1;  // states wanted, all representations
    int32_t noact = 0;
    int32_t nuact = 0;
    int32_t maxeom = 50;
};
inline Eominf EOMINF;

}  // namespace korvid
