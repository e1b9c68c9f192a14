// DIIS extrapolation for the iterative response solvers (Z-vector and coupled-perturbed HF):
// each step stores the current vector sets with their error vector and, once the start test
// passes, replaces the vectors by the combination of the stored ones that minimises the error.
#pragma once
#include <cstddef>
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

// DIIS over several responses at once (the AO-driven CPHF): every response keeps its own
// history, system and coefficients; all share one step counter and the cyclic slots. Error and
// trial vectors of step s live in slot ((s-1) mod nslot)+1 of the DIIS work file DASORT
// (unit 20): error vectors in record slot, trial vectors in record nslot + slot, k x nresp words
// each. The file is opened by the first step and must be closed (deleted) by the caller with
// `cpdiis_close` when its iterations end; in a parallel run the master holds it and the records
// it reads are broadcast, so every process extrapolates alike.
inline constexpr int kCpDiisUnit = 20;
struct CpDiisSet {
    int32_t nslot = 10;    // slots kept (MAXDII)
    int32_t counter = 1;   // DIIS counter J: 1 until the start test passes
    int64_t k = 0;         // values per response
    int32_t nresp = 0;
    bool first = true;             // the file is opened by the next step
    std::vector<int32_t> ioda;     // record index of the DIIS file (2 nslot records)
    std::vector<std::vector<double>> bmat;        // per response: packed bordered matrix, grows with J
    int32_t last_m = 0;                           // dimension of the last solved system (tests)
    void reset(int32_t nslot_, int64_t k_, int32_t nresp_) {
        *this = CpDiisSet{};
        nslot = nslot_ < 1 ? 1 : nslot_;
        k = k_;
        nresp = nresp_;
        ioda.assign(size_t(2 * nslot), -1);
        bmat.assign(size_t(nresp), {});
    }
};

// One step: x (k x nresp, in: new trial vectors, out: extrapolated) and e (error vectors); only
// responses whose skip flag is 0 take part, the others come back as zero after an extrapolation.
// The start threshold is 0.05 for one response and 0.3 for several; returns the largest error
// element. A singular system drops the oldest step; with one vector left the run stops.
double cpdiis(CpDiisSet& s, double* x, const double* e, const int32_t* skip, bool debug);
// Closes and deletes the DIIS file of s when a step has opened it.
void cpdiis_close(CpDiisSet& s);

}  // namespace korvid
