// The effective-fragment terms of the nuclear energy. The fragment code lives above this area;
// the main program points the hook at it. enuc calls it while fragments are present.
#pragma once

namespace korvid {

struct EfpNuclear {
    // The nuclei (nat charges zan, coordinates c, 3 per atom) with the fragment multipoles added to
    // e, the nuclear repulsion of the other terms; returns the sum.
    double (*terms)(int nat, const double* zan, const double* c, double e) = nullptr;
};
inline EfpNuclear EFP_NUCLEAR;

// The exchange repulsion of second-model fragments with the converged closed-shell wave function:
// sets the energy that the closed-shell driver adds to its total energy.
struct EfpScf {
    void (*paulia)(double& energy) = nullptr;
};
inline EfpScf EFP_SCF;

}  // namespace korvid
