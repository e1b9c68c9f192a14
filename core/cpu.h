#pragma once

// What the processor offers beyond the baseline the build targets, read once at start-up. Kernels
// with a 256-bit form (compiled with the AVX2 target and no fused multiply-add, so that they give
// the bits of the portable form) take it where this is true.
namespace korvid {

inline const bool CPU_AVX2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

}  // namespace korvid
