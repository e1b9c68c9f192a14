// Helpers shared by the effective-Hamiltonian builders.
#pragma once
#include <cstdint>
#include <vector>

#include "mrpt/mqpt.h"

namespace korvid {

// Product of three representation labels (1..8).
inline int mq_sym3(int a, int b, int c) { return ((a - 1) ^ (b - 1) ^ (c - 1)) + 1; }
inline int mq_sym2(int a, int b) { return ((a - 1) ^ (b - 1)) + 1; }

// (pq|rs) from the integral matrix (the row pair (p, q) of either kind, the column pair (r, s)
// internal) and V(p, q) of the perturbation operator; orbitals 1-based.
struct MqInts {
    const int32_t* lij;
    const double* vt;
    const double* vone;
    int nmo;
    int64_t nmoei;
    explicit MqInts(const MqBuild& b)
        : lij(b.prep->lijmo.data()),
          vt(b.prep->vtwoel.data()),
          vone(b.prep->voneel.data()),
          nmo(b.cl.nmo()),
          nmoei(b.cl.nmoei()) {}
    int32_t pair(int p, int q) const { return lij[size_t(p - 1) + size_t(nmo) * size_t(q - 1)]; }
    double operator()(int p, int q, int r, int s) const {
        return vt[size_t(pair(p, q) - 1) + size_t(nmoei) * size_t(pair(r, s) - 1)];
    }
    double one(int p, int q) const { return vone[size_t(p - 1) + size_t(nmo) * size_t(q - 1)]; }
    // The column of the internal pair (r, s) and the row position of the pair (p, q) in it, for
    // sums in which the ket pair stays fixed: (pq|rs) = col(r, s)[row(p, q)].
    const double* col(int r, int s) const { return vt + size_t(nmoei) * size_t(pair(r, s) - 1); }
    size_t row(int p, int q) const { return size_t(pair(p, q) - 1); }
};

// The integral matrix read again from the start of luntwo (which leaves the file at the
// records of the external-pair integrals).
void mq_reread_vtwoel(const MqBuild& b);
// The global sum of the row accumulator added to row alpha of block `block` (1-based) of heff;
// the accumulator is cleared.
void mq_finish_row(const MqBuild& b, int alpha, std::vector<double>& hrow, std::vector<double>& heff, int block);
// The second-order block under a title (master).
void mq_print_heff2(const MqBuild& b, const char* title, const std::vector<double>& heff);
// " <what> <cpu seconds since t0>" (master).
void mq_timing(int iw, const char* what, double t0);
// The couplings SIGMA (ncsf x nstate) of the CSFs dropped by the selection with the selected part
// of each state, for the correction of mqvsml and its weighted form; prints the debug dump under
// the routine's name and block 3 of heff before the correction.
std::vector<double> mq_dropped_sigma(const MqBuild& b, const char* name, int maxeri, int maxcsf,
                                     const std::vector<double>& h, const std::vector<double>& heff);
// A work file that ends before its end record: message and stop.
[[noreturn]] void mq_short_file(int unit);

}  // namespace korvid
