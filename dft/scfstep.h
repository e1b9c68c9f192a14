// The Kohn-Sham step that the SCF drivers reach through DFT_HOOKS (scf/dft_hook.h).
#pragma once

namespace korvid {

void dft_scf_setup(double loosen, double& switchw, double& swoff);
bool dft_scf_step(const double* da, const double* db, double* va, double* vb, double& exc, double& nel);
int dft_scf_after(double denchg, bool fine_ok);
bool dft_scf_may_converge();
void dft_scf_finish();
// The integral phase of the energy driver for a run with a functional.
void dftint();
// Points the SCF drivers' hooks at the functions above.
void dft_install_hooks();

}  // namespace korvid
