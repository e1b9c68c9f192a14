// Matrix products of the coupled-cluster iterations and triples, C := alpha op(A) op(B) + beta C
// (column-major, the arguments of the library's dgemm), with the library's bits: where the
// library sums each element of C as chains of fused multiply-adds over pieces of the inner index
// (one chain from zero up to 256 terms, longer ones split as the library splits them), adding
// alpha times each chain's sum to C with one more, the same chains run here in the 512-bit
// registers (the library is held to its 256-bit kernel on these processors). Whether the
// library's product of a shape is those chains is checked at the shape's first call, on arrays of
// its own; where it is not, for a shape whose three arrays would take more than 2M words, on a
// processor without the 512-bit instructions and for a beta other than 0 and 1 the call goes to
// the library.
#pragma once
#include <cstdint>

namespace korvid {

void chain_gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                const double* b, int64_t ldb, double beta, double* c, int64_t ldc);

// True when chain_gemm runs its own chains for the shape (else it calls the library).
bool chain_gemm_own(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, double beta);

// C := alpha op(A) op(B) + C through the chains whatever the library does (m, n, k >= 1); false,
// and C untouched, on a processor without the 512-bit instructions.
bool chain_gemm_chains(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                       const double* b, int64_t ldb, double* c, int64_t ldc);

}  // namespace korvid
