// Helpers shared by the effective-Hamiltonian builders.
#pragma once
#include <algorithm>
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

// The records of a coupling-constant file with four-integer headers, read from the file or from
// its packed copy (copy null: the file); the labels and values stay valid until the next record.
class MqRecords {
  public:
    MqRecords(int unit, const MqFileCopy* copy, int length)
        : unit_(unit), copy_(copy), lab_(copy ? 0 : 3 * size_t(length) + 3), val_(copy ? 0 : size_t(length) + 1) {}
    void rewind();
    // The next record: its header and its 3*head[3] labels and head[3] values.
    void next(int32_t head[4], const int32_t*& lab, const double*& val);

  private:
    int unit_;
    const MqFileCopy* copy_;
    std::vector<int32_t> lab_;
    std::vector<double> val_;
    int64_t rec_ = 0, pos_ = 0;
};
// The nrec records of unit (from its start) into the packed copy.
void mq_load_packed(int unit, int64_t nrec, const MqFileCopy& copy);
// The nblock configuration blocks of a coupling-constant file (from its start) into the dense
// copy. Block g holds the entries (x, k, j) of labels k up to its largest, KMAX (head[4g+3]),
// at val[offset(g) + index(k, j, x', KMAX)] (1-based k, j, x' = x - iniact + 1) in a slice of
// size(KMAX) values, the slices one after another; the labels k beyond KMAX are zeros that are
// not stored.
template <class Index, class Size>
void mq_load_dense(int unit, int64_t nblock, int iniact, int length, const MqFileCopy& copy, Index index, Size size) {
    MqRecords rec(unit, nullptr, length);
    rec.rewind();
    std::vector<int32_t> lab;
    std::vector<double> val;
    size_t off = 0;
    for (int64_t g = 0; g < nblock; ++g) {
        int32_t head[4] = {0, 0, 0, 0};
        int kmax = 0;
        lab.clear(), val.clear();
        do {
            const int32_t* l = nullptr;
            const double* v = nullptr;
            rec.next(head, l, v);
            for (int e = 0; e < head[3]; ++e) {
                lab.insert(lab.end(), l + 3 * size_t(e), l + 3 * size_t(e) + 3);
                val.push_back(v[e]);
                kmax = std::max(kmax, int(l[3 * size_t(e) + 1]));
            }
        } while (head[0] == 100);
        double* blk = copy.val + off;
        std::fill(blk, blk + size(kmax), 0.0);
        for (size_t e = 0; e < val.size(); ++e)
            blk[index(lab[3 * e + 1], lab[3 * e + 2], lab[3 * e] - iniact + 1, kmax)] = val[e];
        off += size(kmax);
        int32_t* h = copy.head + 4 * size_t(g);
        h[0] = head[0], h[1] = head[1], h[2] = head[2], h[3] = kmax;
    }
}

}  // namespace korvid
