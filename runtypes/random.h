// Uniform random numbers: a congruential generator with a fixed or clock seed, and Knuth's
// subtractive generator with its table of 55 values kept for the whole process.
#pragma once
#include <cstdint>

namespace korvid {

// x[0..n-1] from generator irand: 0 congruential with the fixed seed, 1 congruential with a clock
// seed, 3 rand3 with a clock seed. init 0 seeds first; any other init continues the stream of the
// previous call of the same generator, so that successive batches differ. Nothing is written for
// n <= 0. The congruential values lie in [0, 1], 1 included.
void rngen(double* x, int32_t n, int32_t irand, int32_t init);

// One number in [0, 1) on a grid of 1e-9. A negative seed (or the first call of the process)
// seeds the table from |seed| and sets seed to 1; later calls continue the stream.
void rand3(int32_t& seed, double& u);

}  // namespace korvid
