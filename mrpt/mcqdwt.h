// The analysis road of MC-QDPT (REFWGT): builders that add the same second-order terms as the
// standard ones, with plain reciprocal denominators and on one process, and keep every term a
// second time by the active and external orbitals it carries, for the energy and for the overlap
// of the first-order wave functions; then the partition of both by the number of external
// orbitals, the reference weights and the largest external contributions.
#pragma once
#include <cstdint>
#include <vector>

#include "mrpt/mqpt.h"

namespace korvid {

// The accumulators of the analysis: orbital positions x' = x - iniact + 1 over the active and
// external orbitals (no of them), states 1-based. Layout: EPART1(x', a, b) with x' fastest,
// EPART2(x', y', a, b, h) with x' fastest, h = 1 the ordinary terms, h = 2 the IROT change.
struct MqWeights {
    int nstate = 1, no = 0, iniact = 1;
    int iswtch = 3;  // 1 energy parts, 2 overlap parts, 3 both
    std::vector<double> epart0, epart1, epart2, ovrlp0, ovrlp1, ovrlp2;

    MqWeights() = default;
    MqWeights(int n, int iniact_, int nmo, int isw = 3);
    // Zeroes the arrays that iswtch selects (both layers of the pair arrays).
    void zero();
    size_t i0(int a, int b) const { return size_t(a - 1) + size_t(nstate) * (b - 1); }
    size_t i1(int x, int a, int b) const { return size_t(x - iniact) + size_t(no) * i0(a, b); }
    size_t i2(int x, int y, int a, int b, int h = 1) const {
        return size_t(x - iniact) + size_t(no) * (size_t(y - iniact) + size_t(no) * (i0(a, b) + size_t(nstate) * nstate * (h - 1)));
    }
};

// Where a term is kept: no orbital index (kind 0), one orbital x (kind 1), the pair (x, y) (kind 2).
struct MqSlot {
    int kind = 0, x = 0, y = 0, h = 1;
};
inline MqSlot mq_slot0() { return {0, 0, 0, 1}; }
inline MqSlot mq_slot1(int x) { return {1, x, 0, 1}; }
inline MqSlot mq_slot2(int x, int y, int h = 1) { return {2, x, y, h}; }

// One term evaluation: with mode 0 the HEFF sum num/(o + dea) of target state alpha; with mode 1
// the energy part pb*num/(o + deb) and the overlap part pb*num/((o + dea)(o + deb)) of the pair
// (alpha, beta), kept under the term's slot. Every denominator is guarded like the standard
// builders' unshifted ones.
struct MqWtTerm {
    const char* term = "";
    int mode = 0, alpha = 1, beta = 1;
    double dea = 0, deb = 0, pb = 0, sum = 0;
    MqDenominator ra, rb;
    MqWeights* w = nullptr;
    void operator()(double num, double o, MqSlot s, int o1, int o2, int o3 = 0, int o4 = 0) {
        const double xa = ra(o + dea, term, o1, o2, o3, o4);
        if (mode == 0) {
            sum += num * xa;
            return;
        }
        const double xb = rb(o + deb, term, o1, o2, o3, o4);
        double* e = nullptr;
        double* v = nullptr;
        switch (s.kind) {
            case 0: e = &w->epart0[w->i0(alpha, beta)], v = &w->ovrlp0[w->i0(alpha, beta)]; break;
            case 1: e = &w->epart1[w->i1(s.x, alpha, beta)], v = &w->ovrlp1[w->i1(s.x, alpha, beta)]; break;
            default:
                e = &w->epart2[w->i2(s.x, s.y, alpha, beta, s.h)], v = &w->ovrlp2[w->i2(s.x, s.y, alpha, beta, s.h)];
        }
        if (w->iswtch & 1) *e += pb * num * xb;
        if (w->iswtch & 2) *v += pb * num * xa * xb;
    }
};

// The weighted builders of row alpha, in the order of the standard ones; the files and units of
// b as there (b.edshft is not used). mqwgt1 with alpha = 1 zeroes heff and the accumulators.
void mqwgt1(const MqBuild& b, int alpha, std::vector<double>& heff, MqWeights& w);
void mqwgt2(const MqBuild& b, int alpha, std::vector<double>& heff, MqWeights& w);
void mqwgt3(const MqBuild& b, int alpha, std::vector<double>& heff, MqWeights& w);
void mqwgtr(const MqBuild& b, int alpha, int istart, int iend, std::vector<double>& heff, MqWeights& w);
// The correction of the CSFs dropped by the selection, its parts in EPART0 and OVRLP0.
void mqwvsm(const MqBuild& b, int maxeri, int maxcsf, const std::vector<double>& h, std::vector<double>& heff,
            MqWeights& w);

// The partition tables of the energy and overlap and the reference weights (percent).
struct MqWtResult {
    std::vector<double> eptab, ovtab;  // nstate x nstate x 6
    std::vector<double> refwt;         // nstate x 2; NaN where the total overlap is -1
    std::vector<double> epart2r, ovrlp2r;
};
// Folds the accumulators (changed in place), prints the tables and the listings (master).
MqWtResult mqgetw(int iw, int lpout, int nstate, int irot, int iniact, int iniext, int nmo, int iswtch, MqWeights& w);
// The nmax largest external entries of v (over iniact..nmo) in decreasing magnitude; the labels
// go to label, the values to value; printed by the master.
void mqmxo1(int iw, int iniact, int iniext, int nmo, int nmax, std::vector<int32_t>& label, const double* v,
            std::vector<double>& value);
// The same over the external pairs (e1, e2 <= e1) of the matrix v (no x no); label holds nmax
// first orbitals, then nmax second orbitals.
void mqmxo2(int iw, int iniact, int iniext, int nmo, int nmax, std::vector<int32_t>& label, const double* v,
            std::vector<double>& value);

}  // namespace korvid
