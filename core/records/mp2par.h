// Options and counts of the MP2 step, filled by the $MP2 reader and read by the SCF (the ROHF
// single excitations) and by the MP2 codes; and the MP2 energy.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

struct Mp2par {
    Word8 ospt{"NONE"};   // NONE, UMP, ZAPT or RMP
    Word8 code{"SERIAL"}; // SERIAL, PXJ or ZUV
    Word8 scspt{"NONE"};
    double cutoff = 1.0e-9;
    int32_t method = 2;
    int32_t nword = 0;  // 0: all free memory
    int32_t mempri = 1000000;
    int32_t mp2prp = 0;
    int32_t nacore = 0;
    int32_t nbcore = 0;
    int32_t noa = 0;  // alpha and beta occupied counts
    int32_t nob = 0;
    int32_t nmo = 0;
    int32_t nbf = 0;
    int32_t reserved = 0;
    int32_t cphfmo = 0;
    int32_t maxitc = 50;
};
inline Mp2par MP2PAR;

struct Mp2loc {
    int32_t lmomp2 = 0;
};
inline Mp2loc MP2LOC;

// E(MP2) of the last MP2 step.
struct Enrgmp {
    double empt2 = 0;
};
inline Enrgmp ENRGMP;

// $MRMP: the multireference perturbation method (DETMRPT, MCQDPT, GVVPT or GMCPT) and RDVECS (the
// orbitals were read from the input rather than produced in this run).
struct Mrptin {
    Word8 mrpt{"DETMRPT"};
    int32_t rdvecs = 0;
};
inline Mrptin MRPTIN;

// The determinant MRPT's reader and driver (mrpt/), installed by the main program; while null,
// MRPT=DETMRPT stops with the not-available message. mrpt returns the number of reference states
// (with one, ENRGMP holds the run's new energy).
// mqread and mcqdpt are the MC-QDPT reader and entry (MRPT=MCQDPT), gmcpt the general
// perturbation entry (MRPT=GMCPT); while null, these stop with the not-available message too.
struct MrptSteps {
    void (*dmrinp)(int, const Word8&) = nullptr;
    int (*mrpt)() = nullptr;
    void (*mqread)(const Word8& group, const Word8& vecgroup, bool print) = nullptr;
    void (*mcqdpt)(const Word8& group, const Word8& vecgroup) = nullptr;
    void (*gmcpt)() = nullptr;  // MRPT=GMCPT
};
inline MrptSteps MRPT_STEPS;

// The batch of occupied orbitals the two-electron gradient asks the MP2 density readers for:
// first and last (alpha) active occupied orbital, pass number (1 on the first batch), first and
// last beta active occupied orbital.
struct Mp2dm2 {
    int32_t first = 0, last = 0, pass = 0, firstb = 0, lastb = 0;
};
inline Mp2dm2 MP2DM2;

// Set by the distributed MP2 gradient when it leaves its amplitudes and pool block for the
// two-particle gradient step, which clears it.
struct Mp2pxg {
    int32_t pending = 0;
};
inline Mp2pxg MP2PXG;

}  // namespace korvid
