// DIIS extrapolation for the iterative response solvers (the AO-driven CPHF, the RHF and UHF MP2
// Z-vectors and the CIS Z-vector): each step stores the new trial vectors with their error vectors
// and, once the start test passes, replaces the trial vectors by the combination of the stored
// ones that minimises the error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvid {

// Every response keeps its own history, system and coefficients; all share one step counter and
// the cyclic slots. Error and trial vectors of step s live in slot ((s-1) mod nslot)+1 of the DIIS
// work file DASORT (unit 20): error vectors in record slot, trial vectors in record nslot + slot
// and, for a pair of trial vectors (the UHF solver), the second ones in record 2 nslot + slot,
// k x nresp words each. The file is opened by the first step and must be closed (deleted) by the
// caller with `cpdiis_close` when its iterations end. In a parallel run the master alone holds the
// file, solves the systems and broadcasts the extrapolated vectors, so every process goes on
// with the same ones.
inline constexpr int kCpDiisUnit = 20;
struct CpDiisSet {
    int32_t nslot = 10;    // slots kept (MAXDII)
    int32_t counter = 1;   // DIIS counter J: 1 until the start test passes
    int64_t k = 0;         // values per response
    int32_t nresp = 0;
    int32_t nvec = 1;      // trial vectors per response and step: 1, or 2 for an alpha and beta pair
    int32_t nrow = 0, ncol = 0;    // layout of one vector in the debug print (rows x columns)
    bool first = true;             // the file is opened by the next step
    std::vector<int32_t> ioda;     // record index of the DIIS file ((1 + nvec) nslot records)
    std::vector<std::vector<double>> bmat;        // per response: packed bordered matrix, grows with J
    int32_t last_m = 0;                           // dimension of the last solved system (tests)
    void reset(int32_t nslot_, int64_t k_, int32_t nresp_, int32_t nvec_ = 1) {
        *this = CpDiisSet{};
        nslot = nslot_ < 1 ? 1 : nslot_;
        k = k_;
        nresp = nresp_;
        nvec = nvec_ == 2 ? 2 : 1;
        ioda.assign(size_t((1 + nvec) * nslot), -1);
        bmat.assign(size_t(nresp), {});
    }
};

// One step: x (k x nresp, in: new trial vectors, out: extrapolated) and e (error vectors); only
// responses whose skip flag is 0 take part, the others come back as zero after an extrapolation.
// The start threshold is 0.05 for one response and 0.3 for several; returns the largest error
// element. A singular system drops the oldest step; with one vector left the run stops.
double cpdiis(CpDiisSet& s, double* x, const double* e, const int32_t* skip, bool debug);
// The same for an alpha and a beta trial vector per response (s reset with nvec 2), extrapolated
// with the coefficients of the one error vector that covers both.
double cdiisu(CpDiisSet& s, double* xa, double* xb, const double* e, const int32_t* skip, bool debug);
// Closes and deletes the DIIS file of s when a step has opened it.
void cpdiis_close(CpDiisSet& s);

}  // namespace korvid
