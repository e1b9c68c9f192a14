// Effective fragments in a fragment molecular orbital run: the combined run recognised at input,
// the split of the fragments over the processes, the pool arrays and save areas of the run, and
// the fragment-fragment step of each FMO layer (energy and induced dipoles).
#pragma once
#include <array>
#include <cstdint>

#include "core/records/efpfmo.h"

namespace korvid {

// Pool offsets (FMCOM words) of the arrays of a combined run, each (3, NPOL) unless noted.
struct Effmop {
    int64_t static_field = 0, induced_field = 0, ind_dip = 0, ind_dip_conj = 0, ind_dip2 = 0, ind_dip2_conj = 0;
    int64_t pol_grad = 0;    // (6, NFRG) with derivatives
    int64_t fmo_force = 0;   // (3, NFRG, NB) with derivatives
    int64_t fmo_torque = 0;  // (3, NFRG, NB) with derivatives
    int32_t npol = 0, nfrg = 0, nb = 0;
    bool laid_out = false;
};
inline Effmop EFFMOP;

// Pool offsets and lengths of the save areas of dictionary records 75, 81, 267, 268, 269.
struct Effmio {
    int64_t sav_rep_pairs = 0, sav_disp_pairs = 0, sav_lmo = 0, sav_lmo_fock = 0, sav_canon = 0;
    int64_t n_rep_pairs = 0, n_disp_pairs = 0, n_lmo = 0, n_lmo_fock = 0, n_canon = 0;
};
inline Effmio EFFMIO;

// The fragment-fragment terms of the nuclear energy into ff[0..11]: seven electrostatic families,
// exchange repulsion, C6 and C8 dispersion, dynamic dispersion, charge transfer.
void efp_pair_terms(std::array<double, 12>& ff);

// Both $EFRAG and $FMO: the banner, or the stop of RUNTYP=OPTFMO on every process.
void effmo();
// This process's contiguous block of fragments (EFPAR) and every process's (EFPAR2) in the
// current scope; stops beyond MXCPUEFP processes.
void efpparl();
// The split of nfrag fragments over nproc processes for rank me: count, first, last. Inline:
// the induced-dipole solver takes it too, without the rest of this file.
inline void efp_split(int32_t nfrag, int32_t nproc, int32_t me, int32_t& count, int32_t& first, int32_t& last) {
    const int32_t q = nfrag / nproc, r = nfrag % nproc;
    if (me <= nproc - r - 1) {
        count = q;
        first = me * q + 1;
    } else {
        count = q + 1;
        first = me * (q + 1) + 1 - (nproc - r);
    }
    last = first + count - 1;
}
void efpmem(int32_t nder, int64_t& end, int64_t& len);
void efpfmoio(int32_t iopt);
// 0: the saved records read from the dictionary file into a buffer of their own; 1: written back.
void efpfmokeep(int32_t iopt);
// The fragment-fragment step of a layer: pair energy through the nuclear-energy routine, the
// static field, the induced dipoles and the polarisation energy; with nder > 0 also the
// fragment-fragment forces and torques, once into every order's block.
void efpfmoder(int32_t nder);
// Forgets the fragment operators kept per molecule (the fragments may have changed).
void efp_operator_cache_clear();
// Takes the fragments' own induced dipoles of the layer (after efefcl) as the start of the
// n-mers' dipole iterations and forgets the monomers' kept sets.
void efp_dipole_start_layer();
// At the start of an n-mer's one-electron step (FMORUN: step, I, J, K): keeps the converged
// dipoles of the monomer that ran last and sets this n-mer's start.
void efp_dipole_start_nmer();
// The fragment gradient accumulators cleared: EFPGES and both halves of EFPGCX.
void defpclr();
// An FMO n-mer's fragment-fragment polarisation derivatives, after its SCF (into EFPGES.ffgrad).
void efp_fmo_nmer_pol_gradient();
// iw times the derivatives the n-mer's gradient left on the fragments (FGRAD) into the block of
// order iord of fmo_force and fmo_torque; nmer > 0 also keeps them as that monomer's (iord 1) or,
// in a three-body run, as that pair row's (iord 2).
void efpdeg(int32_t iw, int32_t iord, int32_t nmer);
// The start of a later layer of a gradient run: the monomers flagged in again (the fragments it
// computes again) kept aside as the layer before's, out of the order-1 sum.
void efp_fmo_layer(int32_t layer, const int32_t* again);
// A pair computed in a layer for its trimers only: its derivatives kept as that layer's.
void efp_fmo_pair_aside(int32_t layer, int32_t pair);
// The end of a gradient run: the weighted monomer and pair terms of the higher orders, the sum
// over the groups, the forces and torques of the highest order into FGRAD and their print.
void efp_fmo_forces(const EfpFmoWeights& w);

// The polarisation energy of the fragments among themselves from the arrays of EFFMOP.
void efefcl();
// The induced dipoles of the fragments in their own fields into the EFFMOP arrays.
void dipitfmo(double* static_field, double* induced_field, double* ind_dip, double* ind_dip2, double* ind_dip_conj,
              double* ind_dip2_conj);

}  // namespace korvid
