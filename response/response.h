// Coupled-perturbed Hartree-Fock: the $CPHF options, the response step of an analytic Hessian
// (orbital responses to nuclear displacements and, with POLAR, to a static field) and the
// AO-driven solvers and Fock-like builds other codes share.
#pragma once
#include <cstdint>

namespace korvid {

// Reads $CPHF into CHFINF (core/records/chfinf.h).
void cpinp();
// The response step of an analytic Hessian (or an RHF-based CI gradient). Reads record 67 (the
// integral-derivative gradient and Hessian), records 63-65 (half-derivative overlaps), FOCKDER
// (unit 18, open) and the SCF records; writes records 3, 29, 4, 34 and, with POLAR, 251.
void cphfx();
// The coupled-perturbed MCSCF step of the analytic Hessian of a determinant CASSCF function:
// force constants (record 4) and dipole derivatives (record 34).
void cpmcx();
// RUNTYP=NACME: the state-specific gradients (records 491 and 3) and the non-adiabatic couplings
// (record 492) of the averaged states of a determinant MCSCF.
void nacmex();
// Stops the run unless at least two of the n weights of WSTATE are above 1.0e-9.
void nacme_check_weights(const double* wstate, int n);

// RUNTYP=GRADIENT of a GUGA CI (CITYP=GUGA): the derivative-integral terms with the CI densities,
// the Z-vector response, the relaxed CI density (record 16) and its properties ("CI R"); the
// gradient goes to record 3 and FUNCT.
void cigrad();

// Option word of the extended response package; 0 until that package exists.
int igetoli(int mask);

}  // namespace korvid
