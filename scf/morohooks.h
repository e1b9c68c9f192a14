// The decomposition hooks of the SCF and guess codes (RUNTYP=MOROKUMA). Each reads the stage in
// progress from MOINFO and returns the whole complex's values at stage 0 or those of the stage:
// one monomer in its own basis, one monomer in the complex's basis, or a constrained run in the
// basis of the monomers' own orbitals (the reference orbitals). The callers call them only in a
// MOROKUMA run; elsewhere they use their own whole-molecule values, which are what the hooks
// return at stage 0.
#pragma once
#include <cstdint>
#include <vector>

#include "core/word.h"

namespace korvid {

// Dictionary records of the reference orbitals: each monomer's own orbitals (nbf(i) x nbf(i),
// monomer after monomer), the same orbitals compact in reference order, as an NUM x NUM matrix
// in reference order, and that matrix reorthonormalised for an RVS stage.
namespace morec {
inline constexpr int MONOMER_ORBITALS = 313, RVS_ORBITALS = 314, COMPACT_ORBITALS = 315, REFERENCE_ORBITALS = 316;
}

// At the start of an RHF SCF: the counts of INFOA for the stage (num, na, nb, ne in and out),
// the first occupied orbital, the record sizes l1s, l2s, l3s (always the complex's) and the
// constraint flag (1: the SCF runs in the reference-orbital basis with couplings removed).
void strhf(int32_t& num, int32_t& na, int32_t& nb, int32_t& ne, int& ifirst, int& l1s, int& l2s, int& l3s,
           int& constrained);
// When the starting orbitals are sized: na, l1, l2, l3 of the guess, the guess option and the
// orbital-reordering flag (turned off, with a warning, at a nonzero stage).
void stguss(int32_t& na, int& l1, int& l2, int& l3, Word8& guess, int32_t& norder);
// Before a $VEC group is read: the orbital count, the group's name, the row offset and row count
// of the vectors; v (len words) is cleared when the stage changes them.
void strdmo(int& norbs, Word8& group, double* v, int& row_offset, int& nrow, int64_t len);
// Iteration 1 of a constrained SCF: the orbitals become the unit matrix (the reference orbitals
// themselves, record 15) and the starting density (record 16) is formed from na of them from
// position ifirst.
void indden(int l1, int na, int ifirst);
// The reference orbitals of the stage into v (l1 x l1), and r = v c: the reference-basis
// orbitals c (l1 x l1) over the AOs. d (l1 x l1 words) is work space.
void trmoao(double* d, double* v, const double* c, double* r, int l1);
// trmoao, then the packed AO density of the first norb orbitals of r with occupations occ into d.
void dnmoao(double* d, double* v, const double* c, double* r, const double* occ, int norb, int l1);
// At the end of every SCF of a MOROKUMA run: the complex's counts back at a nonzero stage, and
// the first-iteration energy kept in SVINFO.
void edrhf(int32_t& num, int32_t& na, int32_t& nb, int32_t& ne, double e1);

// Whether the stage keeps element (p, q), p >= q (1-based positions of the reference-orbital
// basis: the occupied orbitals of monomer 1..N, then their virtual orbitals), of a one-electron
// matrix transformed into that basis. Stages without a constraint keep everything.
bool ctkeep(int stage, int p, int q);
// The constrained form of the n x n symmetric matrix f (column-major, n = the complex's basis)
// in the basis of the reference orbitals v (n x n): v^T f v with the couplings the stage forbids
// set to zero (the single-monomer blocks of the split stages below 1e-11 become 0).
std::vector<double> ctmotr(int stage, const std::vector<double>& f, const std::vector<double>& v, int n);
// The same on a packed matrix f of order l1 at the current stage, the reference orbitals read
// from their record (314 for the RVS stages, 316 otherwise; the split stages 1000+m and 1200+m
// build the matrix block by block from the compact orbitals of record 315); nothing at a stage
// without a constraint. w, r: work space; v receives the orbitals of record 314 or 316.
void ctmotr(double* w, double* f, double* v, double* r, int l1);
// Whether the current stage runs its SCF in the reference-orbital basis.
bool moro_constrained_stage(int stage);

}  // namespace korvid
