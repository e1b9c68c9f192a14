// Spin-orbit matrix elements by the Wigner-Eckart theorem: one computed element per pair of
// spin-free states and operator component gives every Ms-resolved element of the spin-orbit
// matrix; the element lines with their symmetry labels, the one- and two-electron parts, the
// sums of squares behind the coupling constants and the statistics of how elements were found.
//
// Spins are passed doubled (2S, 2Ms). Component q: 0 for dMs = 0, 1 for |dMs| = 1. The computed
// element of a pair lies at (M1, M2): S1 = S2: q = 0 (S1, S2), q = 1 (S1 - 1, S2); S1 = S2 - 1:
// q = 0 (S1, S2 - 1), q = 1 (S1, S2). Print mode: negative prints no element lines, bit 0 the
// plain form, bit 1 hides elements below 1e-4.
#pragma once
#include <cstdint>

#include "spinorbit/hsores.h"

namespace korvid {

// The CI blocks of the spin-orbit basis with the symmetry tables of their states (each L x M,
// L = mxst): the representation of every state, its running number within it, its symmetry word.
struct SoBasis {
    int nblk = 0, mxst = 0;
    const int32_t* mult = nullptr;
    const int32_t* nstate = nullptr;
    const int32_t* irrep = nullptr;
    const int32_t* numin = nullptr;
    const uint32_t* stsym = nullptr;
};

// The counts of the statistics table, kept across all pairs of one spin-orbit matrix.
struct SoCounts {
    int64_t ncalc = 0, nzero = 0, nwe = 0, nherm = 0, nwezero = 0, nspace = 0, nforb = 0;
};

// The spin component q of the Breit-Pauli path's current pair.
struct Spinfo {
    int32_t ncore = 0, icomp = 0, nact = 0, nact2 = 0, npair = 0, nquad = 0, mask = 0;
};
inline Spinfo SPINFO;

// The Breit-Pauli path: one computed element (full and one-electron, cm-1) of states s1 of m1
// and s2 of m2, q from SPINFO.icomp, written with every element it implies into h (N x N).
// sfull and sone gather the squared magnitudes of the pair.
void propagate(const SoBasis& b, int m1, int m2, int s1, int s2, int twos1, int twom1, int twos2, int twom2, cplx efull,
               cplx eone, int n, cplx* h, SoCounts& cnt, bool usefull, bool allowed, int nosym, int mode, double& sfull,
               double& sone, double hsotol, bool samespin);

// What the effective-charge path hands to propzeff for one pair and component.
struct ZeffPair {
    int m1 = 0, m2 = 0, s1 = 0, s2 = 0, q = 0;
    int twopart = 1;
    cplx etot;                   // total element
    const cplx* emat = nullptr;  // element of each of the nmat matrices
    const double* r = nullptr;   // transition-moment vector of the pair
    double lzv = 0;              // Lz value of the pair
    bool direct = false, allowed = false, nor = false, lzflag = false, samespin = false;
    const int32_t* rallowed = nullptr;  // x, y, z of the moment allowed by symmetry
};

// The effective-charge path's expansion. hmat: nmat matrices N x N (added to); d: (3, lds, lds)
// moments over spin-free running numbers; lz: lds x lds of -i Lz; sfull, sone: nmat sums each;
// red receives the reduced element of each matrix.
void propzeff(const SoBasis& b, const ZeffPair& p, cplx* red, SoCounts& cnt, int nosym, int mode, int n, int lds,
              int nmat, cplx* hmat, double* d, double* lz, double* sfull, double* sone, double hsotol);

// One pair of CI blocks of the effective-charge path. vso: (3, L, L, nmat) Cartesian spin-orbit
// integral vectors of the state pairs; vtwo: (3, L, L) the part of the total element in no matrix;
// vr: (3, L, L) moments; lzarr: L x L Lz values. dsym, lsym: irreps of x, y, z and of Lx, Ly, Lz.
// full and one: (nmat, L, L, M, M) sums. emax gets the largest |total element| met.
struct SobookArgs {
    int unit = 6, m1 = 0, m2 = 0;
    const double* vso = nullptr;
    const double* vtwo = nullptr;
    const double* vr = nullptr;
    const double* lzarr = nullptr;
    const int32_t* dsym = nullptr;
    const int32_t* lsym = nullptr;
    int twopart = 1, nosym = 0, mode = 0, nmat = 1;
    bool direct = false, nor = false, lzflag = false, samespin = false;
    double hsotol = 0.1;
};
void sobook(const SoBasis& b, const SobookArgs& a, SoCounts& cnt, int n, int lds, cplx* hmat, double* d, double* lz,
            double* full, double* one, double& emax);

// One element line (rform 0: v1 + i v2 of a spin-orbit element; else the moment v1, v2, v3).
void mimeout(const SoBasis& b, int s1, int twos1, int twom1, int m1, int s2, int twos2, int twom2, int m2, double v1,
             double v2, double v3, char l1, char l2, char l3, int mode, int rform);
// The one- and two-electron parts of an element (kind 1) or the MP2 part (kind 2).
void mime2(bool asis, bool samespin, cplx one, cplx two, int mode, int kind);
// Completes the label of component k of a representation of dimension dim: "E" -> "E:k ",
// "E1G" -> "E1G:" with k in extra. A label of four characters has no room and stops the run.
void mimeit(char* label, char& extra, int k, int dim);

// The statistics table (master).
void sostats(const SoCounts& c, int nosym, int n, double hsotol, double emax);

}  // namespace korvid
