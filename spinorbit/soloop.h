// The CSF-pair loop of the effective-charge spin-orbit path: one pair of CI blocks read from the
// CSF save file (spin-orbit layout), screened CSF pair by CSF pair, evaluated through their
// determinants and contracted into state matrices.
#pragma once
#include <cstdint>

#include "spinorbit/getsoc.h"

namespace korvid {

struct SoloopArgs {
    int unit = 17;
    int nact = 0, nfzc = 0;
    int bra = 1, ket = 1;             // block numbers, from 1 (bra <= ket)
    int first = 1, last = 3;          // components wanted
    const int32_t* ncsf = nullptr;    // CSF records of every block
    const int32_t* nstate = nullptr;  // states of every block
    const int32_t* nsaved = nullptr;  // states on the save file of every block (nstate when null)
    const int32_t* mult = nullptr;    // multiplicity of every block
    const int32_t* ivcorb = nullptr;  // ldorb x blocks: the orbital of each level
    int ldorb = 0;
    const int32_t* ivex = nullptr;   // orbital set of every block
    const double* cmoovl = nullptr;  // corresponding-orbital overlaps (see soloop.cpp)
    int num = 0;                     // basis functions
    const int32_t* sosym = nullptr;  // irreps of the rotations Lx, Ly, Lz
    const int32_t* dsym = nullptr;   // irreps of the translations x, y, z
    bool abelian = false;
    int nosym = 0;  // effective no-symmetry option: >= 1 screens nothing
    int skipdm = 0, jz = 0;
    bool samemult = false;
    int nel = 0;  // electrons of a determinant (active)
    double csfthr = 0, detthr = 0;
    int mxst = 0;
    SoDetInts ints;    // ovl is set here
    SoDetOptions opt;  // oplevel, ddiff, numvec; the rest is set per pair
    // MC-QDPT states, direct route (mq set: components 1 to 3 over the MC-QDPT orbitals): the
    // zeroth-order energy of a CSF is 2 e(1..nfzc) summed plus its active occupations times
    // e(nfzc + 1..), the states of block b have the energies estate + (b - 1) mxst, and every
    // determinant coupling adds its second-order sums to block 2 of so1. Both triangles of a
    // block with itself are visited.
    const SoMqComponent* mq = nullptr;
    const double* eorb = nullptr;
    const double* estate = nullptr;
    double etol = 0;
    int64_t* groups = nullptr;
    // Form-factor route (nffbuf above 0, with mq): the determinant couplings of each ket CSF are
    // gathered as form factors contracted with the bra coefficients (at most nffbuf two-electron
    // labels per orbital pair) and their sums taken once per ket CSF, for the ket side: pass 0
    // adds them to block 2 at (bra state, ket state), pass 1 (the caller having exchanged the
    // blocks, the bra lowered instead of the ket) subtracts them at (ket state, bra state), and
    // only pass 0 makes the other results. ffmax keeps the largest entry count of one pair.
    int nffbuf = 0, pass = 0;
    int64_t* ffmax = nullptr;
    // Results, added to: 3 x mxst x mxst (so1, so2, dip; so1 twice that with mq), mxst x mxst (lz).
    double *so1 = nullptr, *so2 = nullptr, *dip = nullptr, *lz = nullptr;
};

void soloop(SoloopArgs a);

}  // namespace korvid
