// Core-potential terms of the nuclear gradient and Hessian.
#pragma once
#include <cstdint>

#include "core/run.h"

namespace korvid {

// Adds the ECP term of this process's share to grad (3 per atom) for the packed AO density d
// (the total density of open shells). Nothing under EXETYP=CHECK; timing != 0 prints the CPU time.
void ecpgrd(double* grad, const double* d, const Word8& exetyp, int timing);

// The work of ecpgrd: every ordered shell pair against every potential on an atom other than the
// bra's, from the integrals over the bra shell raised and lowered by one. Adds the symmetrised
// term to grad. With fdsw = 1 it also accumulates into fd the skeleton derivatives of the ECP
// matrix: for atom a and direction k (x fastest) the packed matrix fd + ((a-1)*3 + k) * l2.
void ecp1d(double* grad, const double* d, int64_t l2, double* fd, int fdsw);

// Adds this process's share of the ECP second derivatives for the packed density d to hess, the
// full 3NAT x 3NAT Hessian (row 3(a-1)+s, column 3(b-1)+t). Every ordered shell pair is done, so
// only the sum of the two triangles' entries over all processes is symmetric.
void ecp2d(double* hess, const double* d);

// The ECP terms of the analytic Hessian run: gradient, full Hessian (as ecp2d) and, into fd (3 NAT
// packed matrices as ecp1d), the derivatives of the ECP matrix. Every shell pair is computed, so
// fd needs no symmetrisation afterwards. Nothing under EXETYP=CHECK.
void ecphes(const Word8& exetyp, int print, double* grad, double* hess, const double* d, double* fd);

}  // namespace korvid
