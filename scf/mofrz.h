// Frozen orbitals ($MOFRZ): doubly occupied orbitals read in with GUESS=MOREAD that the SCF keeps
// unchanged. The frozen orbitals are always the first columns of the orbital matrix.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

struct Mfrpar {
    int32_t frz = 0;                     // freeze switch (FRZ of $MOFRZ)
    int32_t nfrz = 0;                    // frozen count: the positive entries of IFRZ
    std::array<int32_t, 8193> ifrz{};    // [1..8192] frozen orbitals' numbers in the read set, input order
};
inline Mfrpar MFRPAR;

// Reads and checks $MOFRZ into MFRPAR (and the switch and count into SCFLINKS); prints the list.
void mfrzin();
// Whether the run freezes orbitals: already switched on, or asked for by $MOFRZ (FRZ with a
// positive IFRZ), read without checks or print so that a driver can choose its method before the
// first guess. A malformed group counts as no freezing; mfrzin stops on it later.
bool mofrz_requested();
// With a localisation after the run: counts the frozen orbitals (the first NFRZ of record 15)
// whose centroid lies on a nucleus (within 0.1 bohr), prints the count, and keeps the frozen
// orbitals out of the localisation: NOUTA becomes NFRZ plus the cores FCORE kept out that are not
// frozen (FCORE set), or NFRZ; MOOUTA 1..NOUTA; FCORE is cleared. Returns the core count.
int frzlmx();
// Position (from 1, in steps of inc) of the first element of largest absolute value; 0 for n <= 0.
int32_t inamax(int n, const int32_t* ix, int inc);
// Moves the frozen orbitals to the front of the n columns of v (leading dimension ld), the others
// after them in increasing order; iwrk: n integers.
void rafr(int ld, int n, double* v, int32_t* iwrk);
// Zeroes the elements of the packed orbital-basis matrix f (order n) that couple a frozen orbital
// with any other orbital.
void frfock(double* f, int n);
// The same for a packed Fock matrix f over the basis functions (order num): f becomes
// (S C) R (S C)^T with R = C^T f C and its frozen couplings zeroed, so that the first NFRZ columns
// of the orthonormal orbitals c (num by nqmt) are its eigenvectors. s: packed overlap.
void frzfck(double* f, const double* c, const double* s, int nqmt, int num);
// Zeroes the orbital-gradient elements of the frozen orbitals, the first NFRZ rows of row length
// `row` of g (occupied-major rotation order, the frozen orbitals being the first occupied ones).
void frzgrd(double* g, int row);
// The RHF Lagrangian of a frozen-orbital run, -1/2 D F D (packed), from the AO Fock matrix f and the
// packed density d (overwritten); written to record 36 and returned in the first l2 words of c.
// c, w: n*n work.
void rhflag(const double* f, double* d, double* c, double* w, int n, int64_t l2, bool debug);

}  // namespace korvid
