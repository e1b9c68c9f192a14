// Auxiliary basis of the grid-free DFT method: even-tempered single-primitive s, p and d shells
// generated from the atoms' charges, their shell table and its symmetry map.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace korvid {

// Table dimensions of the built-in sets: charges 1..104, angular types 1 (s) .. 5 (g).
inline constexpr int kAuxZ = 104;
inline constexpr int kAuxL = 5;
// Index of (charge z, type l), both from 1, in the 104 x 5 tables.
inline int auxidx(int z, int l) { return (z - 1) + kAuxZ * (l - 1); }

// Normalisation constant of the axial component of a shell of type l (1..5) and exponent a.
double auxnrm(int l, double a);

// Fills the first-exponent, ratio and count tables (zeroed by the caller) for the set auxset.
void dftax2(double* a0, double* beta, int32_t* n, double auxset);

// Mode 0: counts nauxsh and nauxbf only. Mode 1: also fills atom, type, exponent, normalisation
// and first combined-basis index (from num + 1) of every shell; the areas are indexed from 0.
void dftax1(int mode, int32_t* atom, int32_t* type, double* ex, double* cnorm, int32_t& nauxsh, int32_t& nauxbf,
            int32_t* first, double auxset);

// Image shell of each shell under each operation: map[s + nauxsh*(op-1)] (shells from 1, 48
// columns, columns past NT zero).
void dftax3(int32_t* map, const int32_t* atom, int32_t nauxsh);

// Orbital/auxiliary (dftax4a) and auxiliary/auxiliary (dftax4b) elements of the packed combined-
// basis triangles: overlap s and dipole-velocity dx, dy, dz (element (p, q), p > q, the integral
// of function p times the derivative of function q). Shell-table areas indexed from 0.
void dftax4a(double* dx, double* dy, double* dz, double* s, const int32_t* atom, const int32_t* type, const double* ex,
             const double* cnorm, const int32_t* first, int32_t nauxsh);
void dftax4b(double* dx, double* dy, double* dz, double* s, const int32_t* atom, const int32_t* type, const double* ex,
             const double* cnorm, const int32_t* first, int32_t nauxsh);
// v (t x t) := Q in the leading n x n block, the unit matrix in the auxiliary block, zero elsewhere.
void dfttrn3(const double* q, double* v, int n, int nauxbf);
// Orthonormalises the auxiliary columns of v against the earlier columns in the metric s (t x t);
// functions of squared residual norm below 1e-5 are dropped, kept ones packed to the left.
void dftax6(double* w, double* v, const double* s, int n, int nauxbf);
// The magnification of the cuts (gf_magnification): the square of the largest coefficient of the
// orthonormalised auxiliary columns x (len words), at least 1.
double aux_magnification(const double* x, int64_t len);
// Screening values: orbital shell / auxiliary shell (nshell x nauxsh) and auxiliary pairs (packed).
void dftax9a(int32_t nauxsh, const int32_t* atom, const int32_t* type, const double* ex, const double* cnorm,
             double* q);
void dftax9b(int32_t nauxsh, const int32_t* atom, const int32_t* type, const double* ex, const double* cnorm,
             double* q);

// Builds the auxiliary basis of one energy evaluation and stores its records.
void dftaxdrv(bool prnt);

// The auxiliary shell table of record 349 (areas indexed from 0, shells counted from 1 in the
// values): atom, type, exponent, normalisation, first combined index, and the 48-column map.
struct AuxShells {
    int32_t ns = 0;
    std::vector<int32_t> atom, type, first, map;
    std::vector<double> ex, cnorm;
    void read();  // record 349 of the current run, NAUXSH shells
};

// Normalisation constant times the component factor at the positions of a shell's components.
void dftax7(double cnorm, int l, double* f);
// b (t x t) := a (n x n) in the leading block, zero elsewhere.
void dftrn4(const double* a, double* b, int n, int nauxbf);
// Orbital/auxiliary (dftax5a) and auxiliary/auxiliary (dftax5b) blocks of the density-operator
// matrices ra, rb (t x t, orbital block filled on entry) for the square spin densities da, db,
// built from the change of the density since the previous SCF iteration. dda, ddb (n x n) and
// dmax (nshell x nshell) pass from the first routine to the second; blk holds 50625 values; scr,
// q353, q354 are records 342, 353 and 354. dftax5b symmetrises, completes, sums over processes
// and stores the auxiliary columns; work holds n x nauxbf values.
void dftax5a(double* dda, double* ddb, double* blk, int nauxbf, const AuxShells& aux, double* ra, double* rb,
             const double* da, const double* db, double* dmax, bool open, const double* scr, const double* q353);
void dftax5b(double* dda, double* ddb, double* blk, int nauxbf, const AuxShells& aux, double* ra, double* rb,
             const double* dmax, bool open, const double* scr, const double* q353, const double* q354, double* work);
// Symmetrisation over the point group of the orbital/auxiliary (upper) and auxiliary/auxiliary
// (upper triangle) blocks of r (t x t).
void dftax8a(double* r, double* w, const AuxShells& aux);
void dftax8b(double* r, double* w, const AuxShells& aux);

// The screen of the auxiliary blocks shared out over the processes. The candidate units come in
// chunks (an orbital shell triple or pair) of rows, each row with its auxiliary shells up to a
// cap, cut into runs of one atom's shells. Each chunk is screened by one process, which keeps the
// outcome as bits: one per run of every row (the run's largest values pass) and one per shell of
// each run that passed. The bits of all chunks reach every process through global sums (every
// word is written by one process only), and each process reads off with population counts the
// units the round robin deals it, in the order of the walk: the units it would take if it
// screened them all itself.
class SharedScreen {
  public:
    // np processes, this one me; runs [lo, hi] of shells counted from 1 (kept by reference);
    // cap[row] the last shell of each row.
    SharedScreen(int np, int me, int64_t nchunk, const std::vector<int>& lo, const std::vector<int>& hi,
                 std::vector<int> cap);
    bool mine(int64_t c) const { return c % np_ == me_; }
    int rows() const { return int(cap_.size()); }
    int nruns(int row) const { return nruns_[size_t(row)]; }
    int last(int row, int k) const { return std::min(hi_[size_t(k)], cap_[size_t(row)]); }

    // Screening of an own chunk in the order of the walk: start(c), then for every run that passes
    // pass_run(row, k) followed by one shell(bit) per shell of the run, then finish().
    void start(int64_t c) { cur_ = c, npass_ = 0, word_ = 0, nbit_ = 0, chunk_w0_ = int64_t(own_.size()); }
    void pass_run(int row, int k) {
        const int64_t b = rowbit_[size_t(row)] + k;
        runs_[size_t(cur_ * rw_ + b / 64)] |= uint64_t(1) << (b & 63);
    }
    void shell(int bit) {
        word_ |= uint64_t(bit) << nbit_;
        npass_ += bit;
        if (++nbit_ == 64) own_.push_back(word_), word_ = 0, nbit_ = 0;
    }
    void finish();

    // The exchange (exchange() below) in its steps; a parallel run sums each buffer over the
    // processes in between. counts(): per chunk the words of its shell bits and its units.
    std::vector<int32_t>& counts() { return hdr_; }
    // After the counts are summed: the bits of all chunks, the own ones filled in.
    std::vector<uint64_t>& lay_out();
    // Sums the counts and the bits over the processes of a parallel run.
    void exchange(bool par);
    // Gives back the bits once the units are taken.
    void release() { std::vector<uint64_t>().swap(bits_); }

    // Where the walk of one chunk stands when its units are taken a band of rows at a time: the
    // next row, the next shell bit of the chunk and the rank of the next unit (-1: not started).
    struct Mark {
        int row = 0;
        int64_t pos = 0, rank = -1;
    };
    // f(row, shell) for every unit of chunk c in the rows from m.row up to row_end that the round
    // robin deals this process, in order; m moves past them. Taking each chunk's rows in bands of
    // increasing rows gives its units in the order of units(c), whatever the order of the chunks
    // within a band.
    template <class F>
    void band(int64_t c, int row_end, Mark& m, F&& f) {
        const int64_t end = first_[size_t(c) + 1];
        if (m.rank < 0) m.rank = first_[size_t(c)];
        // The first rank at or after m.rank that the round robin deals this process.
        int64_t next = m.rank + (np_ - (m.rank + me_) % np_) % np_;
        if (next >= end) {
            m.row = rows();
            return;
        }
        const uint64_t* rb = bits_.data() + c * rw_;
        const uint64_t* sb = bits_.data() + nchunk_ * rw_ + soff_[size_t(c)];
        int64_t pos = m.pos, rank = m.rank;
        int row = m.row;
        for (const int stop = std::min(row_end, rows()); row < stop && next < end; ++row) {
            const int64_t b0 = rowbit_[size_t(row)], b1 = b0 + nruns_[size_t(row)];
            for (int64_t wi = b0 / 64; wi * 64 < b1; ++wi) {
                uint64_t mk = rb[wi];
                if (wi * 64 < b0) mk &= ~uint64_t(0) << (b0 - wi * 64);
                if (b1 < (wi + 1) * 64) mk &= (uint64_t(1) << (b1 - wi * 64)) - 1;
                while (mk) {
                    const int k = int(wi * 64 + std::countr_zero(mk) - b0);
                    mk &= mk - 1;
                    // The run's shell bits a word at a time: a word's count decides whether it
                    // holds a unit of this process, its set bits which shells they are.
                    const int len = last(row, k) - lo_[size_t(k)] + 1;
                    for (int done = 0; done < len;) {
                        const int off = int((pos + done) & 63), take = std::min(len - done, 64 - off);
                        uint64_t w = sb[(pos + done) / 64] >> off;
                        if (take < 64) w &= (uint64_t(1) << take) - 1;
                        const int cnt = std::popcount(w);
                        for (int64_t at = rank; next < rank + cnt; next += np_) {
                            for (; at < next; ++at) w &= w - 1;
                            f(row, lo_[size_t(k)] + done + std::countr_zero(w));
                        }
                        rank += cnt, done += take;
                    }
                    pos += len;
                }
            }
        }
        m.row = next < end ? row : rows(), m.pos = pos, m.rank = rank;
    }
    // f(row, shell) for every unit of chunk c that the round robin deals this process, in order.
    template <class F>
    void units(int64_t c, F&& f) {
        Mark m;
        band(c, rows(), m, f);
    }

  private:
    int64_t np_, me_, nchunk_;
    const std::vector<int>&lo_, &hi_;
    std::vector<int> cap_, nruns_;
    std::vector<int64_t> rowbit_;
    int64_t rw_ = 0;                      // words of run bits per chunk
    std::vector<uint64_t> runs_, own_;    // run bits of all chunks; shell bits of the own chunks
    std::vector<int32_t> hdr_;            // per chunk: words of shell bits, units passed
    std::vector<int64_t> soff_, first_;   // per chunk: first word of its shell bits, first unit
    std::vector<uint64_t> bits_;          // run bits of all chunks, then their shell bits
    int64_t cur_ = 0, chunk_w0_ = 0;
    int npass_ = 0, nbit_ = 0;
    uint64_t word_ = 0;
};

}  // namespace korvid
