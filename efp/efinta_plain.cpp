// The lane kernels of the fragment multipole integrals built for any x86-64 processor (efinta.cpp
// takes them when the processor lacks AVX2 or fused multiply-adds). Only the kernels are in this
// file: they compile without loop unswitching, which halves their compile and leaves the bits.
#include "efp/efinta_lanes.h"

namespace korvid::eflanes {

const BatchFn kBatchTermPlain[9][4] = KV_TABLE(batch_term_kernel);
const DampedFn kDampedLanesPlain[9][4] = KV_TABLE(damped_lanes_kernel);

}  // namespace korvid::eflanes
