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
// The group of the determinant code that the molecule's point group gives (C1 when it has none).
Word8 det_default_group();
// Prints the core and active orbital symmetry labels.
void mosypr(const Lab4* label, int ncore, int nact);

// ---- The full-CI run and its steps ----
// CITYP=ZEDET: input, transformation, CI, then the densities the run flags ask for.
void zedeci(int32_t* nrnfg, int32_t* npflg);
// The full-CI step after a transformation: coreoff when the integral labels count the core
// orbitals, distrib when the two-electron integrals are in the transformation's distributed array.
void detfci(int print, int coreoff, int distrib);

// Prints the vectors of the CI vector file (already open on unit): state lines where print is true,
// the leading determinants on the master.
void detprt(int iw, int unit, bool print);

// ---- Densities and natural orbitals ----
// One-particle densities and natural orbitals of the states NFLGDM flags.
void detdm1(int print);
// Integer work of matrd1, and the density of one vector (packed over the norb-ncore orbitals).
void matme1(int norb, int ncore, int na, int nb, const int32_t* ifa, int nir, int64_t& need);
void matrd1(int iw, double* den, int64_t len, int norb, int ncore, int na, int nb, const double* c, int64_t ndet,
            const int32_t* ifa, int32_t* iwrk, int64_t size, const int32_t* orbsym, int ngen, int istsym, int nir);
// Natural orbitals of state ist from its active density: printed and punched when print is set,
// stored on the dictionary file (records 320, 68, 16, 19, 21) for the state iroot.
void detno(int print, const double* den, double* work, double* mo, double* no, double* occ, int32_t* iwrk, double* wrk8,
           double* eig, const double* energies, int iroot, int ist, int ncore, int nact, int n, int64_t np, int num,
           int64_t l2);
// State-averaged one- and two-particle densities to records 320 and 68 and WORK15.
void detdm2(int print);
void matme2(int norb, int ncore, int na, int nb, const int32_t* ifa, int nir, int64_t& need);
// The working forms of the averaged densities: d1 the coefficients of the one-electron integrals
// (i >= j), d2 those of the unique two-electron integrals (pair of pairs packed).
void matrds(int iw, double* d1, double* d2, int norb, int ncore, int na, int nb, const double* c, int64_t ndet,
            const int32_t* ifa, int32_t* iwrk, int64_t size, const int32_t* orbsym, int ngen, int istsym, int nir,
            int navg, const int32_t* avglst, const double* wstate, int32_t* iw2, double* w);
// Finishes the densities (gamma and Gamma), checks them by symmetry, writes the allowed
// two-particle elements to unit as integral buffers and the one-particle density to records 320
// and 68 and to the unit.
void wtdm12(const Word8& exetyp, double* d1, double* d2, const int32_t* sieve, double* vbuf, int32_t* lbuf,
            int64_t nintmx, int labsiz, int n, int64_t npair, int64_t np2, double* full, int64_t nfull, int ncore,
            double cutoff, int unit, int& nbuf, int64_t& nelem);
// The group that sieves the densities and the irrep (1..8) of every active orbital in it.
void detgrp(const Word8& group, int32_t* label_work, int32_t* sieve, Word8& gname, int32_t* subirr, Lab4* glabels,
            int32_t& nsub, int32_t& nlab, int num, int n, int ncore);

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
