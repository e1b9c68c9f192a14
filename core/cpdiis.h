// DIIS extrapolation for the iterative response solvers (Z-vector and coupled-perturbed HF):
// each step stores the current vector sets with their error vector and, once the start test
// passes, replaces the vectors by the combination of the stored ones that minimises the error.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

struct CpDiis {
    int32_t maxdii = 10;   // vector sets kept (cyclically)
    int32_t count = 0;     // DIIS count: 0 before the first store, advanced once extrapolation starts
    int32_t stored = 0;    // sets stored so far
    bool started = false;
    std::vector<std::vector<double>> vec, err;  // slot by slot
    std::vector<double> b;                      // overlaps of the stored error vectors, maxdii x maxdii
    void reset(int32_t maxdii_) {
        *this = CpDiis{};
        maxdii = maxdii_ < 1 ? 1 : maxdii_;
    }
};

// One step for a single vector (the RHF solvers). ethrsh: start threshold on the largest error
// element; returns that element.
double cpdiis(CpDiis& s, double* x, const double* e, int64_t n, double ethrsh);
// One step for an alpha and a beta vector with one error vector over both (the UHF solver);
// a singular system drops the oldest set, and stops the run when one set would remain.
double cdiisu(CpDiis& s, double* xa, int64_t na, double* xb, int64_t nb, const double* e, int64_t ne,
              double ethrsh);

}  // namespace korvid
