// Work space of the property routines: words taken on top of the memory pool and given back, in
// stack order, when the holder goes out of scope; and the small matrix helpers they share.
#pragma once
#include <cstdint>

#include "core/blas.h"
#include "core/pool.h"

namespace korvid::prop {

class PoolWork {
  public:
    explicit PoolWork(int64_t words) : words_(words) {
        first_ = valfm() + 1;
        getfm(words_);
    }
    ~PoolWork() { retfm(words_); }
    PoolWork(const PoolWork&) = delete;
    PoolWork& operator=(const PoolWork&) = delete;
    // Word `offset` (0-based) of the block.
    double* at(int64_t offset) const { return FMCOM.x(first_ + offset); }
    int64_t first() const { return first_; }

  private:
    int64_t words_;
    int64_t first_;
};

inline int64_t packed_size(int64_t n) { return n * (n + 1) / 2; }

// Packed lower triangle by rows to a full square (leading dimension ld) and back.
inline void unpack(const double* p, double* sq, int n, int ld) {
    int64_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) sq[i + int64_t(ld) * j] = sq[j + int64_t(ld) * i] = p[k];
}
inline void pack(const double* sq, double* p, int n, int ld) {
    int64_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) p[k] = sq[i + int64_t(ld) * j];
}

}  // namespace korvid::prop
