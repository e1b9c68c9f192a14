// Matrix products of the triples blocks, C := alpha op(A) op(B) + beta C (column-major, the
// arguments of the library's dgemm), with the library's bits: where the library sums each element
// of C as one chain of fused multiply-adds over the inner index from zero and then adds alpha
// times that sum to C with one more, the same chains run here in the 512-bit registers (the
// library is held to its 256-bit kernel on these processors). Whether the library's product of a
// shape is those chains is checked at the shape's first call; where it is not, on a processor
// without the 512-bit instructions, for a beta other than 0 and 1 and for inner lengths above 1024
// the call goes to the library.
#pragma once
#include <cstdint>

namespace korvid {

void chain_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                const double* b, int64_t ldb, double beta, double* c, int64_t ldc);

// True when chain_gemm runs its own chains for the shape (else it calls the library).
bool chain_gemm_own(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, double beta);

// C := alpha op(A) op(B) + C through the chains whatever the library does (m, n >= 1, 1 <= k <=
// 1024); false, and C untouched, on a processor without the 512-bit instructions.
bool chain_gemm_chains(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                       const double* b, int64_t ldb, double* c, int64_t ldc);

}  // namespace korvid
