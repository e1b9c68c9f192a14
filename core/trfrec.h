// Blocks of transformed integrals, densities or Hessian rows on sequential work files: only the
// elements that reach a cutoff are kept, each with its position as a label; labels are packed
// two to a 32-bit word when the label size is 1.
#pragma once
#include <cstdint>

namespace korvid {

// Label size of the work-file records (1: 16-bit labels, 2: 32-bit), the run's LABSIZ.
int trf_labsiz();

// Writes buf(1..n) as one record pair on `unit`; on return buf(1..m) holds the kept values and
// ibuf(1..k) the label words (ibuf needs room for n words).
void trfwtm(int unit, double* buf, int32_t& m, int32_t* ibuf, int32_t& k, int64_t n, int32_t offset, double cutoff);
void trfsqw(int unit, const double* buf, int32_t m, const int32_t* ibuf, int32_t k);
// Reads the next record pair and expands it into buf(1..n); ibuf(1..m) the labels, unpacked.
void trfrd(int unit, double* buf, int32_t& m, int32_t* ibuf, int32_t& k, int64_t n);
void trfsqr(int unit, double* buf, int32_t m, int32_t* ibuf, int32_t k);
// Debug prints of a block just written (packed labels) and of a block just read and expanded.
void trfout(double* buf, int32_t m, int32_t* ibuf, int32_t k, int n, int i, int j);
void trfprt(const double* buf, const int32_t* ibuf, int32_t m, int n, int i, int j);

// The in-place label packing and unpacking of the format (labsiz 1 or 2); k words from m labels.
int32_t trf_pack(int32_t* ibuf, int32_t m, int labsiz);
void trf_unpack(int32_t* ibuf, int32_t m, int32_t k, int labsiz);

}  // namespace korvid
