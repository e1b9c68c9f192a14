// The hand-over points of an analytic RHF Hessian inside RUNTYP=TDHFX (see tdxhand.cpp).
#pragma once
#include <cstdint>

namespace korvid {

// The nx packed MO derivative Fock matrices of the sequential file on unit (records of len words)
// as the Q of the group "FQX".
void svgga1(double* buffer, int unit, int64_t len);
// The nx packed AO overlap derivatives S, turned to the MO basis with V (nao by nmo), as its X.
void svgsa(const double* s, const double* v);
// The nuclear response set GUIDEA from the CPHF amplitudes ucphf (nocc by nvir per coordinate,
// the occupied index fastest), orbital energies eps and orbitals c.
void svgga2(const double* eps, const double* c, const double* ucphf, int tag);
void inituaij(double* u, const double* ucphf, const double* s, int nocc, int nvir, int nmo, int nc);
void makeea(double* e, const double* g, const double* s, const double* eps, int nocc, int nmo, int nc);
void makeda(double* d, const double* u, const double* c, int nocc, int nmo, int nao, int nc);
// The second-derivative integrals of a FREQ2 Hessian (packed function pairs by atom-pair 3 by 3
// blocks): the atoms' own blocks made symmetric, then Hab (AO) and Iab (MO) over the Cartesian
// coordinate pairs.
void symfdd(double* a, int nat, int64_t npair);
void svgfdd(double* a, int npair9, int nat, int nao2);
void svgsdd(double* a, int npair9, int nat, int nao2);
void svg_second_integrals(double* hdd, double* sdd, int npair9, int nat, int nao2);
// Frequencies (cm-1) and Cartesian modes (n by n) of the vibrational analysis into "FNM".
void svgfnm(const double* freqs, const double* modes, int n, int linear);

}  // namespace korvid
