// Classical trajectories of the nuclei (RUNTYP=DRC).
#pragma once
#include <cstdint>

namespace korvid {

// RUNTYP=DRC: one trajectory segment.
void drcx();

// Mass-weighted normal modes of the square Hessian h (n3 x n3, not changed): the modes (n3 x n3
// columns, the six rigid modes dropped and the rest moved to the front, a saddle point keeping
// its imaginary mode first) and the wave numbers (cm-1, imaginary ones as positive numbers).
// kind +1 a minimum, -1 a saddle point.
void gennm(const double* h, double* modes, double* freq, const double* mass, int32_t nat, int32_t kind);

// The velocity scale of the next step from the energy lost (de = start total - current total)
// and the kinetic energy, clamped to [0.8, 1.3].
double drc_velocity_scale(double de, double ke);

// One Taylor step of the trajectory (n coordinates): x and v advanced by dt with the current
// acceleration a, the previous two (a1, a2) and the velocity scale c; step is the step number
// (the fourth derivative enters from step 3 on).
void drc_taylor_step(int32_t step, double dt, double c, const double* a, const double* a1, const double* a2,
                     double* x, double* v, int32_t n);

}  // namespace korvid
