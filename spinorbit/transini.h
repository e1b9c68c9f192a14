// The orbital sets of a transition run.
#pragma once
#include <vector>

#include "core/word.h"

namespace korvid {

// Reads nmos orbitals of naos coefficients from the card group (such as " $VEC1") into v
// (column-major, ld naos); every process returns with the same v.
void trnrdm(int ir, int iw, const Word8& group, int naos, int nmos, double* v);
// Reads (or takes from record 15), orthonormalises and cleans the sets; records 15 and 19.
// tole is made positive.
void trnorb(const double* s, const double* q, double* v1, double* v2, int nqmt, int l1, double tolz, double& tole,
            bool fromda);
// Corresponding orbitals of records 15 and 19; cmoovl gets the overlap of each occupied orbital.
// May drop TRNMOM.numvec to 1.
void trncmo(int l1, bool prtcmo, std::vector<double>& cmoovl);
// The orbital phase: Q (record 45), the sets, their overlaps, the two-electron integrals.
void transini(bool prtcmo, double tolz, double& tole, int l1, std::vector<double>& cmoovl, bool fromda);

}  // namespace korvid
