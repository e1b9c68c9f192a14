// The semi-empirical NDDO methods MNDO, AM1 and PM3: the molecule set-up, the pair integrals and
// overlaps, the core Hamiltonian, the Fock terms, the Hueckel guess, charges and dipole, and the
// gradient. The other areas reach them through SEMI_HOOKS (core/semi_hooks.h), which
// semiempirical_install_hooks points here.
#pragma once
#include <cstdint>

#include "core/word.h"
#include "semiempirical/records.h"

namespace korvid {

void semiempirical_install_hooks();

// Set-up: method code of the method word (1 MNDO, 2 AM1, 3 PM3, 0 none), the tables, the geometry
// copy (bohr to angstrom) and the set-up of one molecule.
int method_code();
void mpcdat();
void rdmol();
void moldat(int mode);
// The working parameter records (ONELEC ... IDEAS, COREPAIR) from the tables of method 1, 2 or 3.
void method_parameters(int method);

// Pair integrals of atoms ni (A) and nj (B): 22 local integrals and the core values; the rotated
// block into w at the running position kr (1-based, advanced), the attraction blocks of A and B
// and the core-core energy (eV); distances in angstrom, capped at cutoff.
void repp(int ni, int nj, double rij, double* ri, double* core);
void rotate(int ni, int nj, const double* xi, const double* xj, double* w, int64_t& kr, double* e1b, double* e2a,
            double& enuc, double cutoff);
// Overlaps (9 x 9, rows A) and resonance block (eV) of a pair; the principal quantum number table.
void diat(int ni, int nj, const double* xi, const double* xj, double* di);
void h1elec(int ni, int nj, const double* xi, const double* xj, double* smat);
int principal_quantum_number(int z);

// Core Hamiltonian (eV), integral list and core-core energy; derived overlaps; the whole step.
void mhcore(double* h, double* w, double& enuclr);
void ovrlap(const double* h, double* s, int n);
void mpcint();

// Fock terms: Coulomb of pt into f, w times exchange of ps into q (packed, eV).
void fock1(double* f, double* q, const double* pt, const double* ps, double w);
void fock2(double* f, double* q, const double* pt, const double* ps, double* work, const double* wl, int numat,
           const int* nfirst, const int* nmidle, const int* nlast, double w);
void mpcg(double* f1, double* f2, double* p, const double* pa, const double* pb, const double* wl, double w);

void mpchck(double* e, int print);

void chrge(const double* p, double* q);
double dipole(const double* p, double& chg);
void mpcprp(int32_t doit, int32_t print);

// Gradient: electronic energy of a packed density, the dihedral angle of four atoms (coordinates
// 3 x atoms), the peptide-linkage energy (hartree), the pair gradient and the driver.
double helect(int n, const double* p, const double* h, const double* f);
void dihed(const double* xyz, int i, int j, int k, int l, double& angle, double& sign);
double peptide_energy();
void dcart(double* grad, const double* p, const double* pa, const double* pb, bool open);
void mpcgrd(const Word8& scftyp);

// Response: the n x n dipole matrix of direction d (1 x, 2 y, 3 z), bohr; the two-centre and
// one-centre terms of the two-electron Fock matrix of a density that need not be symmetric (n x n,
// column-major, eV, added to f); mpcfns, the whole two-electron part in hartree into f, w the
// two-centre integral list.
void hmu(double* mu, int d, int n);
void ffreq2(double* f, const double* d, const double* w, int numat, const int* nfirst, const int* nlast, int n);
void ffreq1(double* f, const double* p, const double* a, const double* b, int n);
void mpcfns(const double* p, double* f, const double* w, int n);

}  // namespace korvid
