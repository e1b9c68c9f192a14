// Two-electron spin-orbit interaction of the basis functions with the core shells of atoms
// described by model core potentials: 4 J - 6 K over the basis, J the Coulomb-like part (both core
// functions of one core component, the basis pair one charge distribution), K the exchange-like
// part (each basis function paired with a core function).
#pragma once
#include <cstdint>

#include "spinorbit/so1e.h"

namespace korvid {

// The contraction coefficients of primitive p for the 35 component positions of s to g shells
// (out[0] s, out[1..3] p, out[4..9] d, out[10..19] f, out[20..34] g).
void gsetcon(const double* cs, const double* cp, const double* cd, const double* cf, const double* cg, double* out,
             int p);

// The highest angular momentum of the core shells of the atoms with a model core potential
// (-1 when there is none).
int mpbaschk();

// The core shells of MMP2 as a shell set; catom (4001 entries) gets the atom of each core shell
// and gzero (20001 entries, cleared here) serves as their g coefficients.
ShellSet mcp_core_set(int32_t* catom, double* gzero);

// One quartet (shells sh of the sets) added to res (three N x N matrices, column-major, at
// offsets 0, N^2, 2 N^2). kind 1 Coulomb-like (I J | K K): element (fn i, fn j) for j < i when
// I = J; kind 0 exchange-like (I J | K J): element (fn i, fn k). Components whose flag is 0 are
// left alone.
void mcpso2(const ShellSet* const* set, const int* sh, int n, double* res, int kind, const int* comp);

// Clears res and adds this process's share of the Coulomb-like (kind 1; positions basis, basis,
// core, core) or exchange-like (kind 0; basis, core, basis, core) matrices. onecnt >= 1 keeps only
// quartets on one atom.
void mcphso(const ShellSet* const* set, int n, double* res, int onecnt, int kind, const int* comp);

// result = (4 J - 6 K) / P after antisymmetrisation, summed over the P processes (so that a later
// sum of replicated copies over the processes holds it once); exch gets the antisymmetrised K.
// catom, gzero as for mcp_core_set.
void mcp2eint(int n, double* result, double* exch, int32_t* catom, double* gzero, const int* comp, int onecnt,
              bool print);

// mcp2eint over the current basis and MMP2, the x, y, z matrices written to dictionary records
// base + 1, 2, 3 (N^2 words each).
void mcp2e_records(int n, int base, const int* comp, int onecnt, bool print);

}  // namespace korvid
