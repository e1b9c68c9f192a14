// The one-particle pieces of the distributed ZAPT2 gradient (ROHF reference, $MP2 OSPT=ZAPT).
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Counts, orbitals and the four integral arrays of the distributed transformation over every
// occupied orbital: exchange (VOVO), VOOO, AO-pair (VVOO after the transformation) and OOOO.
struct ZaptIn {
    int n = 0, m = 0, c = 0, ob = 0, o = 0, np = 1, me = 0;  // NBF, NMO, NACORE, NOB, NOA
    bool master = false;
    const double *ca = nullptr, *ea = nullptr;
    const int32_t* la = nullptr;
    int hx = -1, hvooo = -1, hvvoo = -1, hoooo = -1;
    const double* schwarz = nullptr;  // shell-pair Schwarz bounds, packed
    bool labelled = false;            // la holds the orbitals' symmetry labels
};

// Every second-order amplitude class of ZAPT2: P (summed over processes) and this process's share
// of W, both N x N with MO indices; delta (NSO shifts), diag (NSO) and singl (V x active doubly
// occupied) as the later steps read them. Prints the energy (zptnrg). Collective.
void zaptwp(const ZaptIn& g, double* P, double* W, double* delta, double* diag, double* singl);
// E(2) = -1/4 of the trace of W summed over processes; prints it and stores E(MP2). Collective.
double zptnrg(const ZaptIn& g, const double* W);

// Terms of W from P: orbital energies (zaptpe), two-electron integrals of the occupied and
// virtual blocks (zlagpg), the averaged Fock matrix of the ROHF reference (zsumpe, rank 0). Each
// adds this process's share; every process calls them in this order.
void zaptpe(const ZaptIn& g, const double* P, double* W);
void zlagpg(const ZaptIn& g, const double* P, double* W);
void zsumpe(const ZaptIn& g, const double* P, double* W);

// The orbital-rotation vector of an ROHF reference in three blocks (singly-doubly occupied,
// doubly occupied-virtual, singly occupied-virtual, the first-named orbital outer) and its
// symmetry-reduced form: the elements whose two orbitals carry the same label, in order.
// zsymrl returns the reduced lengths after block 1, after block 2 and in total.
struct ZapReduced {
    int64_t nsym1 = 0, nsym2 = 0, nsym = 0;
};
ZapReduced zsymrl(const int32_t* sym, const double* full, double* red, int ob, int o, int m);
// The inverse, with exact zeros between orbitals of different labels; a reduced vector of another
// length than nsym stops the run after "ZSYMPOV: WRONG LENGTH FOR REDUCED LAGRANGIAN".
void zsympov(const int32_t* sym, const double* red, double* full, int64_t nsym, int ob, int o, int m);

// Fock-type matrices of the ZAPT2 response: V1, V2 (packed virtual pairs), Y1, Y3 (packed
// occupied pairs) and Y2 (V x O). zetaeps builds them (collective); zsymeig_diag gives the
// divisors of the reduced rotation vector; zhtprod adds this process's part of the rest of the
// operator times x to y (reduced vectors).
struct ZaptFock {
    std::vector<double> v1, v2, y1, y2, y3;
};
void zetaeps(const ZaptIn& g, ZaptFock& f);
void zsymeig_diag(const ZaptIn& g, const int32_t* sym, const ZaptFock& f, std::vector<double>& d);
void zhtprod(const ZaptIn& g, const int32_t* sym, const ZaptFock& f, const double* x, double* y);

// The last one-particle terms after the response: the rotation blocks of P, the Fock-type and
// occupied-occupied terms of W. P and W leave complete and the same on every process.
void zfnshw(const ZaptIn& g, double* P, const double* Z, double* W, const ZaptFock& f);
// The three-virtual terms of W (occupied rows, virtual columns) by a direct AO-integral pass
// against the ZAPT2 amplitudes carried back to the AO basis; the exchange array holds the
// integrals again afterwards. Collective.
void zlagvvv(const ZaptIn& g, const double* delta, const double* P, double* W, const double* schwarz,
             bool labelled);
void btintsz(const ZaptIn& g, const double* delta);
void zmkvovo(const ZaptIn& g, const double* delta);

// What the one-particle stage leaves for the two-particle stage: packed AO relaxed second-order
// density p and SCF density d, the MO energy-weighted density, the shifts, the singly-occupied
// diagonal vector, the singles matrix and the rotation vector (the response solution).
struct ZaptKeep {
    std::vector<double> p, d, wmo, delta, diag, singl, z;
};
// The separable densities of the ZAPT2 two-particle stage (packed AO): SCF density d, relaxed
// second-order density p, singly occupied density dso and the response matrix r (singly-occupied
// diagonal vector, rotation blocks 1 and 3 and the singles matrix carried to the AO basis).
struct ZaptTwo {
    std::vector<double> d, p, dso, r;
};
inline ZaptTwo ZAPT2TWO;
// The exchange columns of the active pairs become the AO ZAPT2 amplitudes, singly occupied orbitals
// standing in for virtual ones included, in the shell-blocked order; ends with a barrier.
void btampsz(const ZaptIn& g, const double* delta);
void zprim(const ZaptIn& g, const ZaptKeep& k, ZaptTwo& t);

// The one-particle stage: amplitudes, energy, densities, response; records 308, 16, 20, 309.
// Collective.
void zpar1pdm(const ZaptIn& g, ZaptKeep& keep);

}  // namespace korvid
