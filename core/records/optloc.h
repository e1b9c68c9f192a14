// Options of the orbital localisations: filled by the $LOCAL reader, borrowed for their own
// settings by the population localisations that the SCF code runs itself.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

struct Optloc {
    double cvgloc = 1.0e-6;  // convergence threshold of the localisation
    int32_t maxloc = 250;    // iteration limit
    int32_t prtloc = 0;      // 1 prints the populations
    int32_t symloc = 0;
    int32_t fcore = 0;
    int32_t nouta = 0;
    int32_t noutb = 0;
    std::vector<int32_t> moouta = std::vector<int32_t>(8192 + 1, 0);  // [1..8192]
    std::vector<int32_t> mooutb = std::vector<int32_t>(8192 + 1, 0);
};
inline Optloc OPTLOC;

}  // namespace korvid
