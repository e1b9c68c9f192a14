// General Rys-quadrature two-electron engine and the quartet records it shares with the
// quartet loop and the consumers.
#pragma once
#include <cstdint>

namespace korvid {

// Thresholds and buffer position of an integral run.
struct Shlt {
    double tol = 20 * 2.30258;  // primitive-pair exponent cut, ITOL * 2.30258
    double cutoff = 1e-9;       // integral cut-off 10^-ICUT
    int32_t icount = 1;         // next buffer position
    int32_t out = 0;            // debug print switch
};
inline Shlt SHLT;

// Quartet in work: degeneracy factor, shell types, first-function offsets, component ranges,
// and the counts the engine sets up.
struct Shlnos {
    double qq4 = 1.0;
    int32_t lit = 1, ljt = 1, lkt = 1, llt = 1;
    int32_t loci = 0, locj = 0, lock = 0, locl = 0;
    int32_t mini = 1, minj = 1, mink = 1, minl = 1;
    int32_t maxi = 1, maxj = 1, maxk = 1, maxl = 1;
    int32_t nij = 0;   // surviving bra primitive pairs
    int32_t ij = 0;    // bra component pairs
    int32_t kl = 0;    // ket component pairs
    int32_t ijkl = 0;  // component quartets
};
inline Shlnos SHLNOS;

// Same-shell flags of the quartet in work.
struct Misc {
    int32_t iandj = 0, kandl = 0, same = 0;
};
inline Misc MISC;

// Shells of the quartet as set up (after any exchange within a pair) and their buffer strides.
struct Eriout {
    int32_t ish = 0, jsh = 0, ksh = 0, lsh = 0;
    int32_t ist = 1, jst = 1, kst = 1, lst = 1;
};
inline Eriout ERIOUT;

// Quartet-buffer layout: n is the component count of the largest shell type of the basis
// (4 for s, p and L; 6 d; 10 f; 15 g; 21 h; 28 i).
struct Shlexc {
    int32_t norgsh[3] = {0, 0, 0};  // offsets of the quartet-type blocks
    int32_t norgsp[3] = {0, 0, 0};
    int32_t iexch = 1;
    int32_t nangm = 4;
    int32_t ngth[4] = {64, 16, 4, 1};  // n^3, n^2, n, 1
};
inline Shlexc SHLEXC;

// Sets n and the strides from the shell table (the two-electron driver does this once per run).
void set_quartet_layout();

// Words of pair-data work space the caller passes to ijprim, genral and s0000.
inline constexpr int64_t RYS_PAIR_WORK = 49 * 900;

// which = 1: bra pair (i, j); which = 2: ket pair (k, l) and the root count. With swap the
// higher-type shell of a pair is put first; the buffer positions keep the caller's order.
void shells(int which, int i, int j, int k, int l, bool swap);
void ijprim(double* work);
// Adds every integral of the quartet into buffer (1-based positions brapos + ketpos, i.e.
// buffer[0] is position 1), times the degeneracy factor.
void genral(double* buffer, const double* work);
// (ss|ss): stores the single value in buffer[0].
void s0000(double* buffer, const double* work);

}  // namespace korvid
