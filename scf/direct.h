// Direct SCF: two-electron parts of the Fock matrices built from the integrals as they are
// computed, without the integral file.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// Once per SCF: Schwarz table of all shell pairs (record 54) when schwarz is set; zeroes the
// integral counters. With record false the table is not written (a build over shells other than
// the molecule's, whose table the record must not take).
void direct_setup(bool schwarz, bool record = true);

// Two-electron part of the Fock matrices over this process's share of the shell quartets.
// scftyp "RHF": da is the total density, fa receives G(da); db and fb are not touched.
// "UHF"/"ROHF": da, db are the alpha and beta densities, fa and fb their G matrices.
// Matrices are packed lower triangles of NUM*(NUM+1)/2. With schwarz set, quartets are
// screened by integral bound times shell-pair density maxima; fdiff (density differences)
// halves the cut-off. nint/nskip receive the quartets computed and screened out.
// The result is NOT summed over processes, NOT symmetrised, and holds no core Hamiltonian.
void direct_fock(const Word8& scftyp, const double* da, const double* db, double* fa, double* fb, bool schwarz,
                 bool fdiff, int64_t& nint, int64_t& nskip);

// GVB: the shell densities of GVBWFN (NHAM of them, the core first when NCO > 0) one after the
// other in dens; out receives, in one pass over the shell quartets, G of the core density, then
// J and K of every other shell (each L2 words). Same conventions as direct_fock otherwise.
void direct_fock_gvb(const double* dens, double* out, bool schwarz, int64_t& nint, int64_t& nskip);

// The 256-bit form of the block contractions where the processor has it (the default), or the
// portable one; both give the same bits.
void dirfck_wide(bool on);

}  // namespace korvid
