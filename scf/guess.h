// Initial orbitals: the generators behind guesmo, the finishing step and the small orbital tools
// that other wave-function codes share with it.
#pragma once
#include <vector>
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

// Orbital order given in $GUESS, kept for the codes that reorder orbitals later (arrays from 1).
struct Gssord {
    std::array<int32_t, 8192 + 1> iorder{};
    std::array<int32_t, 8192 + 1> jorder{};
    int32_t norder = 0;
};
inline Gssord GSSORD;

// The print and storage switches of the finishing step.
struct GuessSwitches {
    bool debug = false;
    bool prtmo = false;
    bool punmo = false;
    bool symden = false;
    bool purify = false;
};

// Finishing step: occupations, optional reordering, labels, print and punch, the initial
// densities, and records 15-17 (19-21 for the beta set of UHF and ROHF). The orbitals are read
// from record 15 (and 19 for UHF); e holds the generator's orbital energies (num entries).
// iorder/jorder point at entry 1 of the order lists. ifirst: first doubly occupied orbital.
void iniden(const Word8& guess, double* e, int norder, int32_t* iorder, int32_t* jorder, const GuessSwitches& sw,
            int na, int ifirst);

// New column k of v (n columns of m rows, leading dimension m) is old column iord[k-1].
// iord is destroyed. Stops naming the first missing orbital when iord is not a permutation.
void reordr(double* v, int32_t* iord, int n, int m);
// Projects each of the m orbitals of v (n rows, leading dimension n) onto the irrep that the last
// symmos gave it (SOSYM.irpmo), within the symmetry orbitals of record 45, and normalises it in
// the packed overlap s. icheck nonzero, in an Abelian group: an orbital that collapsed onto an
// earlier one is moved to another irrep whose projection is new (its label changed); stops when
// none is. The caller orthonormalises the set.
void orbpur(const double* s, double* v, int n, int m, int icheck);
// SYMDEN: symmetrises the packed density d over the operations; when ndim is the basis size, v
// becomes the natural orbitals of that density (largest occupation first), labelled into record
// 255 (iset 1) or 256, and d is rebuilt from them with the occupations occ.
void symdns(double* v, double* d, const double* occ, int ndim, int iset);
// Copies n integers from ix (stride incx) to iy (stride incy); nothing when n <= 0.
void icopy(int n, const int32_t* ix, int incx, int32_t* iy, int incy);
// a <- c a + s b, b <- c a - s b, both from the old values.
void rot2x2(double* a, double* b, double c, double s, int n);
// HOMO-LUMO mixing of a UHF guess with equal alpha and beta counts (records 15 and 19); true
// when the orbitals were mixed.
bool mixorb(const Word8& scftyp, int num);

// Q of the current basis from the overlap (record 12, read into s: packed) into q (num x num),
// written to record 45; sets NQMT.
void guess_make_q(double* s, double* q);

// An orthonormal orbital space that the caller fixes for the current molecule: nqmt columns of
// q (num x num, the rest zero). While it is set, the guess and the orbital steps write it as
// record 45 in place of the one they would make from the overlap, so that the SCF works in it
// (the fragment code removes the hybrid orbitals of cut bonds from the space this way).
struct GivenQ {
    bool on = false;
    int nqmt = 0;
    std::vector<double> q;
};
inline GivenQ GIVEN_Q;

// Extended Hückel guess projected onto the run's basis: writes records 45 and 15 (and 19 for
// UHF); e receives zeros. check: only size the work space and report (the caller then makes
// HCORE orbitals). rdmini: the minimal-basis orbitals come from $VEC.
void hucklm(double* e, bool debug, bool check, bool rdmini);
// Parameters of the Hückel guess for element zfull: energies (18, from 1; hartree, negative),
// core and skipped-core counts, valence shells and their function counts (4, from 1). hw: the
// atom's core potential removes the HW core count. Zero counts for zfull <= 0.
void hucklp(int iw, int zfull, double* eng, int& ncore, int& nval, int* ndval, bool hw, int& nskip);

// $VEC reading: the alpha (and UHF beta) orbitals into records 15 (19), the alpha ones into 265.
void readmo(int norb, bool mix, bool debug, double tolz, double tole);
// n orbitals of n coefficients from $VEC into v (leading dimension n); no cleaning.
void rdmimo(double* v, int n);
// The $VEC card reader: norbs orbitals of nrow coefficients into columns 1..norbs of v (leading
// dimension ld) from the current position of the input. Returns the status of the read (0 good,
// 1 premature end, 2 bad numbering) after printing its message; the caller stops.
int read_vec_cards(double* v, int norbs, int nrow, int ld);

// Finds $VEC (stopping when it is absent) and reads norbs orbitals of nrow coefficients into
// columns of v (leading dimension ld) on the master; status and coefficients go to every process.
void read_vec_group(double* v, int norbs, int nrow, int ld);

// Mixed Hückel/MOREAD guess: insorb orbitals of $VEC replace the localized Hückel orbitals they
// resemble most.
void hukmix(int insorb, bool debug, double tolz, double tole);
// The localisation the mixed guess needs lives above this area; the main program points the hook
// at it. lmoloc(selector) localises the orbitals of record 15 into record 71; false when it gave
// up. A run without the hook takes the Hückel orbitals as they are.
struct GuessHooks {
    bool (*lmoloc)(int selector) = nullptr;
};
inline GuessHooks GUESS_HOOKS;
// Measures the $VEC group: vectors and coefficients per vector; reads and zero-pads them into r
// (num x nvec) when they are shorter than num (padded = 1).
void adzero(int& nvec, int& ncoef, int& padded, double* r, int num, int rcap);
// Matching of the mixed guess: read orbital f (of r, num x insorb) takes the localized orbital of
// l (num x num) it overlaps most in the metric s (packed), negating it when the overlap is
// negative; the unmatched ones follow in order and the read orbitals replace the first columns.
void insorb_match(const double* r, double* l, const double* s, int insorb, int num);

}  // namespace korvid
