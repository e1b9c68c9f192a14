// The exchange-correlation gradient of grid Kohn-Sham runs lives above this area; the main program
// points this hook at it. With no hook set, a gradient with a functional is refused.
#pragma once

namespace korvid {

struct DftGradHook {
    // Adds this process's grid terms to GRAD (after the one-electron gradient was scaled by
    // 1/NPROC, before the sum over processes).
    void (*dftder)() = nullptr;
    // The same for the excited state of a TDDFT gradient (in place of dftder).
    void (*tdder)() = nullptr;
    // A grid-free functional (gridfree gives the size of its combined basis, 0 for any other run):
    // no grid term; its term dftgrd (3 x NAT values, the same on every process) is added after the
    // sum over processes.
    int (*gridfree)() = nullptr;
    void (*dftgrd)(double* g) = nullptr;
};
inline DftGradHook DFTGRAD_HOOK;

}  // namespace korvid
