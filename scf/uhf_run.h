// State of one open-shell SCF, shared by its iterations (uhfop.cpp) and its closing steps
// (uhfend.cpp). Internal to the scf area.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scf/pcm_hook.h"
#include "scf/svp_hook.h"
#include "scf/efppol_hook.h"
#include "scf/zrf_hook.h"

namespace korvid::uhf_detail {

// How the iterations ended.
enum class UhfEnd { converged, almost_converged, failed, check };

struct UhfRun {
    bool rohf = false;
    // A later elongation step: new orbitals come from the active frames of the elongation SCF.
    bool elg = false;
    std::string label;  // run label cut before its first blank
    bool iter_print = false, normal = false, extra = false, debug = false;
    int num = 0, nqmt = 0, na = 0, nb = 0, l2 = 0, l3 = 0;
    std::vector<double> h, s, q, ca, ea, cb, eb, pa, pb, fa, fb, occa, occb, w1, w2, w3, w4, v1;
    std::vector<int32_t> iv;
    // Aid switches in force at the end of the iterations.
    bool extrap = false, damp = false, shift = false, rstrct = false, diis = false, soscf = false;
    // RSTRCT or frozen orbitals: new orbitals follow the starting ones (olda, oldb) by overlap
    // (ssq: the square overlap).
    bool follow = false;
    // False while an elongation step has not yet taken the orbitals to follow.
    bool follow_set = true;
    std::vector<double> olda, oldb, ssq;
    int iter = 0;
    UhfEnd end = UhfEnd::failed;
    double sogtol_in = 0, ethrsh_in = 0;
    bool work15_open = false;
    // The continuum's reaction field is in this SCF, and its charge totals of the last iteration.
    bool pcm = false;
    PcmTotals pcmt;
    // The SS(V)PE model is in this SCF: its state and work matrix.
    bool svp = false;
    SvpScf svps;
    std::vector<double> svpv;
    // The Onsager reaction field of this SCF.
    ZrfScf zrf;
    // The induced dipoles of polarisable fragments in this SCF.
    EfpPolScf efpol;
    // Grid Kohn-Sham: exchange-correlation energy and electron count of the last iteration.
    bool grid = false;
    double exc = 0, nelec = 0;

    // Beta orbitals and energies: ROHF keeps one set.
    double* cbeta() { return rohf ? ca.data() : cb.data(); }
    double* ebeta() { return rohf ? ea.data() : eb.data(); }
};

void rd(double* v, int64_t len, int rec);
void wr(const double* v, int64_t len, int rec);
// Diagonalises the packed Fock matrix f over the orthonormal orbitals Q into orbitals c and
// energies e (uses w3 and v1 as work).
void diagonalise(UhfRun& r, const double* f, double* c, double* e);
// Final canonicalisation after second-order steps: the Fock matrices are taken from records 14
// and 18, which hold both spins over the basis functions whatever kind of step came last.
void final_canonical(UhfRun& r);
// Reorders the new orbitals (and energies) of both spins by their overlap with the starting ones.
void follow_start(UhfRun& r);
// Closing steps: final energy and spin, stored records, orbital print and punch, follow-ups, clean-up.
void finish(UhfRun& r, double& sz, double& s2);

}  // namespace korvid::uhf_detail
