// The effective-fragment terms of the analytic gradient. The fragment code lives above this area;
// the main program points the hooks at it. The gradient drivers call them while fragments are
// present.
#pragma once

namespace korvid {

struct EfpGradient {
    // Clears the fragment point gradients and torque accumulators before an evaluation.
    void (*begin)() = nullptr;
    // The exchange repulsion of second-model fragments with the QM molecule: its gradient into
    // GRAD and the fragment accumulators, and its response records 78 and 79.
    void (*qm_exchange_repulsion)() = nullptr;
    // The nuclei with the fragment points and the fragment pair terms; grad holds 3 per atom.
    void (*nuclear)(double* grad) = nullptr;
    // The QM density's terms (packed total density da) into grad, then the fragment totals.
    void (*one_electron)(const double* da, double* grad) = nullptr;
    // Moves fragment k rigidly by the translation t and the rotation theta about its centre of
    // mass (a geometry step).
    void (*move)(int k, const double* t, const double* theta) = nullptr;
    // Writes every fragment's centre, force and torque on a unit (the punch of a search of
    // fragments alone).
    void (*report)(int unit) = nullptr;
    // Every fragment's mass, centre of mass and inertia tensor (FGRAD) from its present points.
    void (*centres)() = nullptr;
    // The fragment-fragment electrostatic derivatives at the present fragments, made afresh (the
    // energy makes them otherwise): a gradient of fragments moved since the last energy.
    void (*pair_electrostatics)() = nullptr;
};
inline EfpGradient EFP_GRADIENT;

}  // namespace korvid
