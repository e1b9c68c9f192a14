// The far-field Coulomb pass over the box tree: distribution moments into the finest slots, the
// upward pass, the interactions of well-separated slots, the downward pass and the Fock elements.
#pragma once
#include <cstdint>
#include <vector>

#include "fmm/tree.h"

namespace korvid {

// Multipole (y) and local (l) expansions of order np, one per slot.
struct FarField {
    int np = 0;
    std::vector<double> y, l;
};

// Coefficient of component pair (mu, nu) of distribution k (shell-pair order, from 0).
double pair_coefficient(const FmmTree& t, int k, int mu, int nu);

// Steps of the pass. da: density (packed); db: the second density of UHF and ROHF or null.
void gety(const FmmTree& t, const double* da, const double* db, FarField& f);
void c2p(const FmmTree& t, FarField& f);
void sp2p(const FmmTree& t, FarField& f);
void p2c(const FmmTree& t, FarField& f);
// Adds the far-field elements (off-diagonal ones doubled, before the final scaling of the Fock
// build) into fa and, when not null, fb.
void formfj(const FmmTree& t, const FarField& f, double* fa, double* fb);

// Far-field part of the Coulomb gradient (3 per atom, added into grad): every distribution's
// interaction with the local expansion of its slot, differentiated for its two atoms with the
// expansion held fixed. dtot: total density (packed).
void farder(const FmmTree& t, const FarField& f, const double* dtot, double* grad);

// Steps 1 to 5, and 1 to 4 for the save file of a gradient.
void q_fmm(const FmmTree& t, const double* da, const double* db, double* fa, double* fb, FarField& f);
void denwzp(const FmmTree& t, const double* da, const double* db, FarField& f);

}  // namespace korvid
