#pragma once

// What the processor offers beyond the baseline the build targets, read once at start-up. Kernels
// with a 256-bit form (compiled with the AVX2 target and no fused multiply-add, so that they give
// the bits of the portable form) take it where this is true. The d-engine back-rotation also uses
// the fused multiply-add where the processor has it, and its portable form then rounds the same way
// (integrals/genr03.cpp).
namespace korvid {

inline const bool CPU_AVX2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

}  // namespace korvid
