// The determinant full CI ($CIDET, or $DET inside an MCSCF): input, storage plan and symmetry
// tables, the active-space integrals, the Davidson diagonaliser, the CI vector printout, and the
// one- and two-particle densities with natural orbitals. Strings and group tables: ci/detstr.h;
// the shared records: core/records/detwfn.h.
#pragma once
#include <cstdint>

#include "ci/detstr.h"
#include "core/records/detwfn.h"
#include "core/records/symmetry.h"
#include "core/word.h"

namespace korvid {

// ---- Input ----
// Reads the group (without the dollar sign) into DETWFN and DETPAR. print -23: a quiet pre-read
// that only sets the derived values; -5: read and check without printing.
void detinp(int print, const Word8& group);
// Prints the core and active orbital symmetry labels.
void mosypr(const Lab4* label, int ncore, int nact);

// ---- The full-CI run and its steps ----
// CITYP=ZEDET: input, transformation, CI, then the densities the run flags ask for.
void zedeci(int32_t* nrnfg, int32_t* npflg);
// The full-CI step after a transformation: coreoff when the integral labels count the core
// orbitals, distrib when the two-electron integrals are in the transformation's distributed array.
void detfci(int print, int coreoff, int distrib);

// ---- Storage plan and symmetry tables ----
// Sizes of the full CI: the binomial table ifa of norbst-ncstr orbitals, the determinants of the
// state irrep (-1 when they pass the 32-bit range), the two work areas and the string counts.
void memci(int iw, int norbst, int ncstr, int na, int nb, int nstate, int maxexp, int nhgss, int32_t* ifa,
           int32_t& ndetsy, int64_t& r1, int64_t& r2, int32_t& nstra, int32_t& nstrb, int ngen, int istsym, int nir,
           const int32_t* orbsym, int64_t& r3, int32_t* istr, int32_t* nsyma, int32_t* nsymb, int32_t* partner,
           int32_t* group);
// The string irrep, count, partner, product, offset, rank, start and list tables (all output);
// scratch holds 43 + max(na, nb) integers.
void symwrk(int iw, const int32_t* orbsym, int nact, int na, int nb, int ngen, int istsym, int nir, int nstra,
            int nstrb, int32_t* scratch, int32_t* isyma, int32_t* isymb, int32_t* nsyma, int32_t* nsymb,
            int32_t* partner, int32_t* prod, int32_t* offa, int32_t* posb, int32_t* starta, int32_t* startb,
            int32_t* lista, int32_t* listb);
// The pair index table (M = norb(norb+1)/2 square) and the upward single replacements of every
// string: target map[address-1] of the new string, sign, and each string's first replacement.
void setup(int norb, int nshift, int unused, int nel, int32_t* istr, int32_t* jstr, const int32_t* ifa, int32_t* pairs,
           const int32_t* map, int nstr, int32_t* targets, int32_t* signs, int32_t* first);

// ---- Integrals ----
// The active one-electron (P packed) and two-electron (P(P+1)/2 packed over pairs) integrals
// from MOINTS or the transformation's distributed array; labels counted from orbital off + 1.
void rdci12(int distrib, int unit, double* h1, double* h2, int off, int nact, int p, int64_t p2, int32_t* ia,
            double* buf, int32_t* labels, int64_t nintmx);

// ---- Davidson helpers ----
// Hamiltonian element between determinants K (strings ak, bk) and L (al, bl) of nak alpha and nbk
// beta entries with a core prefix of nc; the diagonal formula when diag equals ref.
void helem(const double* h1, const double* h2, int nact, int nak, int nbk, const int32_t* ak, const int32_t* bk,
           const int32_t* al, const int32_t* bl, int nc, int diag, int ref, const int32_t* pairs, double& elem,
           int& kind, int& pair, int& sign);
// A(r, 1..k) := sum over i of A(r, i) U(i, j) for every row r of the n-row matrix A.
void tran(double* a, int n, int ldu, const double* u, int m, double* w, int k);

}  // namespace korvid
