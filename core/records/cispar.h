// Options of the CI-singles step (filled by the $CIS reader, read by the CIS driver, the property
// step and the gradient code), the Z-vector solver choice and the CIS results.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

struct Cispar {
    Word8 hamtyp{"SAPS"};   // SAPS or DETS
    Word8 diagzn{"DAVID"};  // DAVID or FULL
    double davcvg = 1.0e-5; // Davidson threshold on the combined residual norm
    double prttol = 0.05;   // smallest CIS coefficient printed
    int32_t nstate = 11;    // excited states wanted
    int32_t iroot = 1;      // state of interest
    int32_t mult = 1;       // SAPS multiplicity, 1 or 3
    int32_t mxvec = 88;     // expansion-vector limit
    int32_t ndavit = 50;    // Davidson iteration limit
    int32_t cisprp = 0;     // 1: relaxed-density properties without a derivative
    int32_t nacore = 0;     // frozen core (alpha; both spins)
    int32_t nbcore = 0;
    int32_t noa = 0;        // occupied alpha and beta counts
    int32_t nob = 0;
    int32_t nmo = 0;        // MOs kept
    int32_t nbf = 0;        // basis functions
    int32_t ngsvec = 22;    // initial guess vectors
    int32_t mnmedg = 0;     // one orbital per batch in the diagonal builds
    int32_t mnmeop = 0;     // one vector per batch in the Davidson builds
    int32_t clobbr = 0;     // later geometries restart from unit vectors
    int32_t iunitg = 1;     // 1: unit-vector guesses; 0: vectors from the CIS vector file
    int32_t dgaprx = 1;     // diagonal from orbital-energy differences only
    int32_t rdcisv = 0;     // read $CISVEC
};
inline Cispar CISPAR;

// CHFSLV: CONJG or DIIS.
struct Cischf {
    Word8 chfslv{"CONJG"};
};
inline Cischf CISCHF;

// Total energy of the state of interest.
struct Cisen {
    double ecis = 0;
    double spare = 0;
};
inline Cisen CISEN;

// 1 when the state of interest is a singlet, 0 for a triplet.
struct Cismlt {
    int32_t mult = 1;
};
inline Cismlt CISMLT;

}  // namespace korvid
