// The spin-mixed states of the effective-charge path: diagonalisation and report (hsores), the
// projection Jz = Lz + Sz of each spin-mixed state, and the transition moments between them.
#pragma once
#include <cstdint>
#include <vector>

#include "spinorbit/hsores.h"

namespace korvid {

// One value (Lz or Jz) of a composition and its percentage.
struct JzSlot {
    double value = 0, percent = 0;
};

// The composition of one state over eigenvectors j = 0..n-1 with eigenvalues eig: weight
// |row[j*ld]|^2, a new slot opening at a weight above tol (at or above tol with ge) whose
// eigenvalue differs from the first of the current slot by tol or more. Weights before the first
// slot are dropped.
std::vector<JzSlot> jz_composition(const cplx* row, int ld, int n, const double* eig, double tol, bool ge);
// |Jz| of the largest slot, positive when it and the slots of the same |Jz| hold 100 percent
// within 1000 tol, negative otherwise.
double jz_assign(const std::vector<JzSlot>& slots, double tol);

// a <- u^H a u, all n x n (leading dimension n).
void ztfsqu(cplx* a, const cplx* u, int n);

// Options of spndia. d: (3, ns, ns) moments over spin-free running numbers (first <= second read);
// lz: ns x ns, -i times the Lz matrix; lval: the expected Lz per block (negative: not given).
struct SpndiaArgs {
    int norb = 0, prtvec = 0, tmom = 0, jz = 0, ncol = 2, t = 1;
    int32_t rstate = 1001;
    bool lzflag = false, debug = false;
    const double* d = nullptr;
    const double* lz = nullptr;
    const int32_t* lval = nullptr;
    const double* e = nullptr;
    const double* full = nullptr;
    const double* one = nullptr;
    const char* name = "  CI  ";
};

// h (N x N, overwritten by the eigenvectors on the master), w (diagonal in, eigenvalues out);
// jzval receives the Jz of every spin-mixed state when the Jz option is on.
void spndia(int n, int ns, cplx* h, double* w, const int32_t* mult, const int32_t* nstate, const SpndiaArgs& a,
            double* jzval);

void spnjz(int n, int ns, const cplx* u, const double* lz, const int32_t* mult, const int32_t* nstate,
           const int32_t* lval, const int32_t* label, double* jzval, const char* name, int prtvec, bool lzflag,
           bool debug);

void spntmx(int norb, int n, int ns, const cplx* u, const double* w, const double* d, const int32_t* label,
            const int32_t* mult, const int32_t* nstate, const char* name);

}  // namespace korvid
