// The lane kernels of the fragment multipole integrals built for processors with AVX2 and fused
// multiply-adds (efinta.cpp chooses them when the processor has both).
#include "efp/efinta_lanes.h"

namespace korvid::eflanes {

const BatchFn kBatchTermAvx2[9][4] = KV_TABLE(batch_term_kernel);
const DampedFn kDampedLanesAvx2[9][4] = KV_TABLE(damped_lanes_kernel);

}  // namespace korvid::eflanes
