// The small pieces the builders of the extended response package share: a pool block held for a
// scope, the plain matrix product, the letter of a direction, the packed pair index, the
// hartree-to-wavenumber factor and the sums over the leading blocks of two matrices.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/blas.h"
#include "core/pool.h"
#include "response/tdxstore.h"

namespace korvid::tdx {

// A pool block of the package (at least one word), given back when the scope ends (blocks end in
// reverse order).
class Block {
  public:
    explicit Block(int64_t size) : size_(std::max<int64_t>(size, 1)) { newmem(offset_, size_); }
    ~Block() { deletemem(offset_, size_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    double* p() const { return FMCOM.x(offset_); }

  private:
    int64_t offset_ = 0, size_;
};

inline void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
                 int ldb, double beta, double* c, int ldc) {
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

// "x", "y" or "z" for direction 1, 2 or 3.
inline std::string letter(int d) { return std::string(1, "xyz"[d - 1]); }
inline int64_t pair_index(int p, int q) { return p >= q ? int64_t(p) * (p + 1) / 2 + q : int64_t(q) * (q + 1) / 2 + p; }
inline constexpr double kHartreeToWavenumber = 219474.631371;

// sum_ij A(i,j) B(i,j) over the leading k x k blocks (leading dimensions la, lb), and the same with
// B transposed.
inline double block_sum(const double* a, int la, const double* b, int lb, int k) {
    double s = 0;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) s += a[size_t(j) * la + i] * b[size_t(j) * lb + i];
    return s;
}
inline double block_trace(const double* a, int la, const double* b, int lb, int k) {
    double s = 0;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) s += a[size_t(j) * la + i] * b[size_t(i) * lb + j];
    return s;
}

}  // namespace korvid::tdx
