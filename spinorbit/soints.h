// The spin-orbit integrals of the effective-charge path over atomic orbitals: the one-electron
// components to dictionary records, with the relativistic transformation when asked for, and the
// two-electron integrals to their three files.
#pragma once
#include <cstdint>

namespace korvid {

struct SointsArgs {
    int lmax = 0, nbf = 0;
    int64_t lpack = 0;             // NBF(NBF+1)/2
    const double* zeff = nullptr;  // effective nuclear charges, one per atom
    int recbase = 83;              // one-electron records recbase + 1..3
    int mcpbase = 396;             // model-core-potential matrices, records mcpbase + 1..3 (NBF^2 each)
    int kind = 1;                  // operator level: 1 one-electron, 2 full, 3 partial two-electron
    const int* units = nullptr;    // the three two-electron files
    bool repeat = false;           // the two-electron files are kept from an earlier run
    double checkval = 0;           // written into the file headers (the nuclear repulsion)
    const int32_t* allowed = nullptr;
    bool distrib = false;
    int mcpflag = 0, onecnt = 0;
    bool print = false;
    int numvec = 1;
};

// Computes the integrals (nothing but the headings in a check run); nsaved[3] holds, in and
// out, the doubles of each two-electron file. Returns the record buffer length.
int64_t soints(const SointsArgs& a, int64_t* nsaved);

}  // namespace korvid
