// Pieces of the transformation shared by its driver and its passes.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/pagebank.h"

namespace korvid {

// What the third and fourth quarter of one MO pair need.
struct PairContext {
    int nao = 0, nmo = 0, nocc = 0, ncore = 0;
    const double* c = nullptr;  // coefficients of the transformed set, column 1 = MO 1
    int ldc = 0;
    const int32_t* irrep = nullptr;  // representation number of MO k at irrep[k]
    bool one_op = true;
    int unit = 9;
    double cut = 0;
    bool debug = false;
    double* buf = nullptr;  // record buffer
    int32_t* ix = nullptr;
    std::vector<double>* val = nullptr;
    std::vector<int64_t>* ikeep = nullptr;
    // The sources hold the pairs held_pairs keeps alone: pair pq (from 0) at row at[pq + 1],
    // zero where at is -1.
    const int64_t* at = nullptr;
};

// Second quarter over all pairs held: non-segmented layout H(j, pq, i) for i = 1..nmo;
// segmented layout for the pass orbitals first.. (global numbers).
void second_quarter(double* h, int m, int64_t npq, int nao, const double* c, int ldc, int nmo, bool segmented,
                    int first, int nocc);
// The frozen-core operator of a transformation summed pair by pair (sum_core_by_pairs): set by
// trfmcx for the run of one transformation.
struct CoreByPairs {
    bool on = false;
};
inline CoreByPairs CORE_BY_PAIRS;
// G += the frozen-core operator's terms of the n integrals from off of a buffer of AO integrals
// with the packed density d, as onetff's updates (4 (ij|kl) d(kl) into G(ij) and 4 (ij|kl) d(ij)
// into G(kl), -(ij|kl) d(jl) into G(ik) and the three like it), but summed as the SCF's Fock
// build sums them: the Coulomb terms of G(ij) over a run of integrals of one pair gathered apart
// and added at the end of the run. Labels as the integral files store them (i >= j, k >= l,
// i >= k).
void core_operator_by_pairs(double* g, const double* d, const double* buf, const int32_t* ix, int64_t n, int64_t off);
// The first quarter (onetrf's, m orbitals of c over all t pairs, nao functions) of the rows
// lambda this process keeps: slot[lambda - 1] is the row's place in h (m x t x slots) or -1 for a
// row left to another process. Every kept element gets the same sums in the same order as from
// onetrf over the same buffers.
void first_quarter_dealt(double* h, const double* c, int64_t t, int ldc, int m, int nao, const int32_t* slot,
                         const double* buf, const int32_t* ix, int64_t n);
// onetrf's (onetff's) first quarter of m orbitals of c over all t pairs of nao functions, with
// the integrals taken pair by pair: a counting read of the stream, then for each batch of pairs
// (plan: at most `cap` row updates a batch, one pair at least) a read that gathers the batch's
// updates in stream order (fill; the core operator's updates, as onetff makes them, when g is
// given: pass it in one batch's read only) and their sums, one pair's nao rows at a time in
// cache, each row written to h once. Every element of h gets the same additions in the same
// order as from onetrf, so h is the same to the bit (it need not be cleared first); onetrf
// instead scatters four rows an integral over all of h.
class SortedQuarter {
public:
    SortedQuarter(int64_t t, int nao, int m, const double* c, int ldc);
    void count(const int32_t* ix, int64_t n);
    int plan(int64_t cap);         // the number of batches
    int64_t updates(int b) const;  // the row updates of batch b
    void begin(int b);             // batch b's lists (a read of the stream through fill follows)
    void fill(const double* buf, const int32_t* ix, int64_t n, double* g = nullptr, const double* d = nullptr);
    void finish(double* h);        // batch b's rows into h
    // Batch b's rows of the w orbitals from j0 (0-based) alone, into h laid out as for a pass
    // of those w orbitals (w x t x nao): each element the same sums as from finish. With order,
    // slot k holds orbital j0 + order[k]; with row, function f's rows lie at row[f] of lambda.
    void finish_orbitals(double* h, int j0, int w, const int* order = nullptr, const int* row = nullptr);

private:
    int64_t t_;
    int nao_, m_;
    std::vector<double> ct_;
    std::vector<int64_t> count_, first_, at_, next_;
    int64_t lo_ = 0, hi_ = 0;
    // The lists take their pages from the bank: the steps after the transformation reuse them.
    BankVector<double> a_;
    BankVector<uint32_t> lab_;
};
// The limits of the serial in-memory transformation whose half-transformed integrals are held
// in the page bank (hold_quarters_in_bank): H of m x T x N words from from_words on, and more
// than one block of it, is made and used block_words at most at a time, in blocks of the
// first-quarter orbitals (the pairs written block by block),
// when the pair-by-pair lists of all the integrals (12 bytes an update, two an integral) stay
// within max_updates. Tests set smaller limits.
struct HalfBlocks {
    int64_t from_words = int64_t(1) << 22;
    int64_t block_words = int64_t(1) << 26;
    int64_t max_updates = int64_t(48) << 20;
    int made = 0;  // the blocks of the last such transformation, 0 when it held all of H
};
extern HalfBlocks HALF_BLOCKS;
// The functions lambda dealt round the processes for a first quarter kept by its last index:
// lambda (0-based) to process lambda mod nproc, in place lambda / nproc there.
struct DealtRows {
    int nproc = 1, me = 0, n = 0;
    int count() const { return n > me ? (n - me + nproc - 1) / nproc : 0; }
    bool mine(int lambda) const { return lambda % nproc == me; }
    int place(int lambda) const { return lambda / nproc; }
    int row(int k) const { return me + nproc * k; }
    // The slots of first_quarter_dealt.
    std::vector<int32_t> slots() const {
        std::vector<int32_t> s(size_t(n), -1);
        for (int k = 0; k < count(); ++k) s[size_t(row(k))] = k;
        return s;
    }
};
// The classes of the functions f by the representations of the nmo orbitals (columns of c, n
// rows; rep[i] of column i from 1) in which f has a non-zero coefficient: mask[f] (bit r - 1 for
// representation r) and row[f], the place of f when the functions are ordered by class. False
// when fewer than a quarter of the coefficients are zeros of this kind (or a code is missing).
bool function_classes(const double* c, int n, int nmo, const int32_t* rep, std::vector<int>& row,
                      std::vector<uint32_t>& mask);
// The non-segmented second quarter (second_quarter's result) from H with its rows lambda at
// row[lambda] (function_classes): the columns of each representation take the rows of the
// classes that have coefficients in it alone; the columns rep[i] of c.
void second_quarter_by_class(double* h, int m, int64_t npq, int nao, const double* c, int ldc, int nmo,
                             const int32_t* rep, const int* row, const uint32_t* mask);
// The non-segmented second quarter from a first quarter held elsewhere (src, the layout of h):
// the same products as in place, the results into h.
void second_quarter_from(const double* src, double* h, int m, int64_t npq, int nao, const double* c, int ldc, int nmo);
// One MO pair's AO matrix: packed values src[pq * stride], pq = 0..T-1.
struct PairSrc {
    const double* src;
    int64_t stride;
    int I, J;
};
// The integrals of a group of pairs that share the first K (k0) and the last L (lmax) computed,
// two matrix products for the whole group; each pair keeps only its own K and L ranges.
void pair_group(const std::vector<PairSrc>& pairs, int k0, int lmax, const PairContext& pc, int64_t& nrec,
                int64_t& nrecs);
// The same integrals from three-quarter matrices: src of each pair holds W(lambda, L) =
// (lambda L|IJ), L = 1..lmax, in an n x lmax matrix of leading dimension stride; the pairs share I.
void pair_group_last(const std::vector<PairSrc>& pairs, int k0, int lmax, const PairContext& pc, int64_t& nrec,
                     int64_t& nrecs);
// A run of words of an array: offset and length.
struct WordRun {
    int64_t off, len;
};
// A global sum of buf (count words) of which process p needs only the words of runs[p]
// (collective): each process receives the sums over its own runs, the other words keep whatever
// they held; with `all` every process then receives every run's sums as well. Each word is added
// up in the order of pxj_gsumf's tree over the processes, so the sums are a global sum's bit for
// bit, while each process sends and receives only the parts of the runs that travel.
void sum_runs_to_owners(double* buf, int64_t count, const std::vector<std::vector<WordRun>>& runs, bool all);
// The second half of sum_runs_to_owners with `all` alone: every process receives the words of
// every other process's runs (collective); runs[p] are process p's, which it holds complete. The
// words of no run keep whatever they held.
void share_runs(double* buf, int64_t count, const std::vector<std::vector<WordRun>>& runs);
// Schwarz bound sqrt(max |(ij|ij)|) of every shell pair, packed.
void schwarz_table(std::vector<double>& xints);
// The bounds of schwarz_table, computed again only when a shell or the position of its atom has
// changed since the last call (a Newton-Raphson MCSCF asks for them every iteration).
void schwarz_table_kept(std::vector<double>& xints);
// The same bounds from dictionary record 54 when the integral step screened with them and
// recompute is false; computed otherwise.
void schwarz_bounds(std::vector<double>& xints, bool recompute);
// Every shell quartet that passes the Schwarz test computed here and handed on buffer by buffer
// (to `sink`, or to the kernel of DIRCAS when sink is null). share: the shell pairs are dealt out
// over the processes (the caller sums what it builds). dmax (optional): the largest density
// element of each shell pair (I >= J, packed as xints) of the densities the integrals will be
// contracted with; a quartet is then skipped when its Schwarz bound times the largest density
// element of its six shell pairs falls below the cut-off.
void direct_stream(bool share, const std::vector<double>& xints,
                   const std::function<void(const double*, const int32_t*, int64_t)>* sink,
                   const std::vector<double>* dmax = nullptr);
// The same quartets handed to `each` whole, as computed (ERIOUT describes the block), for callers
// that contract a quartet at a time; the cut-off on single integrals is theirs to apply.
void direct_quartets(bool share, const std::vector<double>& xints, const std::vector<double>* dmax,
                     const std::function<void(const double*)>& each);
// The first quarter of a pass (H as onetrf, or oneprf for the pairs p1..p2 of npq) over the
// recomputed integrals of direct_stream, taken from each quartet as it is computed: the same H,
// bit for bit, as direct_stream handing its buffers to onetrf/oneprf. With g non-null the same
// quartets also add the core operator of the packed density d to g, as direct_core_operator.
// With `at` (p1 = 1, p2 = T), H holds the rows of the pairs held_pairs keeps alone: pair pq
// (1-based) at row at[pq] of npq.
void direct_first_quarter(bool share, const std::vector<double>& xints, double* h, const double* c, int64_t npq,
                          int64_t p1, int64_t p2, int ldc, int m, int nao, double* g = nullptr,
                          const double* d = nullptr, const int64_t* at = nullptr);
// The AO pairs pq (1-based, T = nao (nao + 1) / 2) that a recomputed integral of a direct pass
// can reach, those of the shell pairs whose Schwarz bound times the largest bound reaches the
// cut-off (quartet_loop computes no quartet of the others): at[pq] their rows from 0 in order,
// -1 for the others (at has T + 1 words). Returns the count of pairs held.
int64_t held_pairs(const std::vector<double>& xints, std::vector<int64_t>& at);
// G(pq) += the Coulomb and exchange terms of every recomputed integral with the packed density d
// (the updates of onetff's core operator), quartet by quartet: the same G, bit for bit, as those
// updates made on the buffers of direct_stream(share, xints).
void direct_core_operator(bool share, const std::vector<double>& xints, const double* d, double* g);
// direct_quartets without a density screen, with before(I, J, K, L) called with the shells of each
// quartet just before it is computed (to fetch what its consumer will touch).
void direct_quartets_ahead(bool share, const std::vector<double>& xints,
                           const std::function<void(int, int, int, int)>& before,
                           const std::function<void(const double*)>& each);
// Orbital clean-up by symmetry and re-orthonormalisation; rewrites dictionary record 15.
void clean_mos(std::vector<double>& v, int n, int nqmt);
// Representation numbers of MOs 1..nall (num[k-1]); writes their labels as record 324.
void mo_labels(const std::vector<double>& v, int n, int nqmt, int nall, std::vector<int32_t>& num);
// The distributed transformation (classes d1..d7 into distributed arrays).
void tranpxj(int nmo, int nocc, int ncore, int print, int d1, int d2, int d3, int d4, int d5, int d6, int d7,
             bool& check_done);
// The core part of the frozen-core operator in the MO basis (packed over nmo), summed over processes.
void fcopxj(int nmo, int nocc, int ncore, double* f, double* w);

}  // namespace korvid
