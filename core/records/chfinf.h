// Options of the coupled-perturbed HF step ($CPHF), filled by its reader and read by the response
// drivers, the analytic Hessian and the polarisability codes.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

struct Chfinf {
    Word8 solver{"        "};  // blank, CONJG, ONDISK or DIIS
    Word8 cphf{"AO"};          // AO, MO or AOPXJ
    int32_t nword = 0;         // cap on the pool words of the step; 0 or less: no cap
    int32_t polar = 0;         // also the three static field responses (Hessian runs)
};
inline Chfinf CHFINF;

}  // namespace korvid
