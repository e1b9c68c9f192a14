// Extrapolation of the closed-shell amplitudes (DIIS over the amplitude and change vectors kept
// on CCDIIS) and the packed restart file CCREST.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Word offsets, from the start of the work array, of the two vector buffers and of the
// coefficient area of one extrapolation step; 64-bit, as the vectors of large cases pass 2^31.
struct RleLayout {
    int64_t x = 0, y = 0, coef = 0, last = 0;
};
RleLayout rle_layout(int no, int nu, int mxdiis);

// One extrapolation step (see newrle); w runs over the CCSD work arrays.
void drrlen(int no, int nu, double* w);
// Stores the updated amplitudes and their change as the next pair on CCDIIS, sets the
// convergence measure and, from the second pair on, writes the extrapolated amplitudes to
// records 1 of CCT1AMP and CCT2AMP. x and y hold one vector each.
void newrle(int no, int nu, double* x, double* y, double* coef);
// Coefficients coef(1..n) of n pairs from the overlaps b (leading dimension mx); q is scratch of
// (mx+1)(mx+2) words. A singular system drops the oldest pairs (b in the order oldest first)
// and returns how many of the newest pairs the coefficients cover.
int dodiis(const double* b, double* q, double* coef, int mx, int n);
// LU with condition estimate; job 1 solves for column n+1 of a, job 0 inverts, job > 1 stops.
void minv(double* a, int n, int lda, int* ipvt, double& rcond, int job);

// CCREST holds the amplitudes of orbitals in the fixed phases of orbital_phase (core/orthog.h), not
// in the phases the diagonaliser of the writing run happened to give: a run on another process
// count, or a later geometry, gets other phases from rounding alone, and amplitudes read in the
// wrong phases are a poor start. sign holds +1 or -1 for each correlated orbital (NO occupied,
// then NU virtual) of this run; empty, the amplitudes are taken as they stand.
struct Ccphas {
    std::vector<int8_t> sign;
};
inline Ccphas CCPHAS;
// CCPHAS from the orbitals first .. first+count-1 of the n x ldc coefficient matrix v.
void ccphas_set(const double* v, int ldc, int n, int first, int count);
// t1 (NO x NU, may be null) and t2 (NO,NU,NU,NO, may be null) times the signs of their orbitals;
// the same call turns the run's phases into the rule's and back.
void ccphas_apply(int no, int nu, double* t1, double* t2);

// iflag nonzero saves records 1 of CCT1AMP and CCT2AMP to CCREST, 0 restores them.
void drrest(int iflag, int no, int nu, double* w, int32_t* iw);
void wrires(int no, int nu, double* w, int32_t* iw);
// The same from the amplitudes t1 (NO x NU) and t2 (NO²NU²) in memory; a null array is read from
// its records 1. w holds NO²NU² words, iw as many positions.
void wrires_amps(int no, int nu, const double* t1, const double* t2, double* w, int32_t* iw);
void reares(int no, int nu, double* w, int32_t* iw);
// One packed list of m values and positions as chunks from record r; r returns the next record.
void vripakres(int64_t& r, int64_t m, const double* v, const int32_t* iv);
void reapakres(int64_t& r, int64_t m, double* v, int32_t* iv);
// Values below AMPTSH in magnitude become zero.
void thrshsel(int64_t m, double* v);

}  // namespace korvid
