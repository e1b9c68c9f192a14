// SCF for molecular interactions: a closed-shell SCF of a complex of 2 to 10 fragments in which
// every occupied orbital is expanded only in the basis functions of its own fragment, so that the
// interaction energy carries no basis-set superposition error. Fragments are consecutive blocks
// of MF(k) basis functions holding NF(k) doubly occupied orbitals each.
// Square matrices are column-major with 0-based storage; fragment k (1-based) owns the functions
// a_k .. a_k+MF(k)-1 and the orbitals o_k .. o_k+NF(k)-1 (0-based offsets from MiBlocks).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

// The $SCFMI options.
struct Miopt {
    double dtol = 1.0e-6;                 // threshold on the rms change of the density
    double cnvloc = 0.02;                 // threshold of the localisation of the first guess
    double diistl = 0.01;                 // density change at which DIIS starts
    double alpha = 0.0;                   // level shift (0: off)
    std::array<int32_t, 11> nf{};         // occupied orbitals of each fragment, [1..10]
    std::array<int32_t, 11> mf{};         // basis functions of each fragment, [1..10]
    int32_t nfrags = 0;                   // number of fragments
    int32_t mshift = 0;                   // accepted, without effect
    int32_t iter = 50;                    // iteration limit
    int32_t itloc = 50;                   // localisation iteration limit of the first guess
    int32_t iguess = 0;                   // -999: first guess from unit 31
    int32_t mxdiis = 10;                  // DIIS history length
    int32_t iopt = 0;                     // print level
    int32_t mirun = 0;                    // 1 when $SCFMI was read
    int32_t diison = 1;                   // DIIS allowed
};
inline Miopt MIOPT;

inline constexpr int MXFRAG = 10;
// Unit of the orbitals read with IGUESS=-999, and its generic file name.
inline constexpr int kMiGuessUnit = 31;
inline constexpr const char* kMiGuessName = "MIGUESS";

// Reads $SCFMI into MIOPT; inconsistent input stops the run after every message.
void miinp();
// The whole SCF-MI calculation; leaves records 14 to 17 and 316, CONV and FUNCT.
void scfmi();
// Stops the run, naming the term, when the deck asks SCF-MI for a term it has no rule for: the
// continuum's dispersion operator, SS(V)PE, COSMO, frozen orbitals or long-range corrected
// exchange.
void scfmi_terms_off();

// Fragment layout derived from NF and MF.
struct MiBlocks {
    int nfrags = 0, nbf = 0, nocc = 0;
    std::vector<int> nf, mf, a, o;   // [0..nfrags-1]: counts and 0-based offsets
    std::vector<int> frag_of_bf;     // fragment (0-based) of every basis function
    std::vector<int> frag_of_orb;    // fragment (0-based) of every occupied orbital
    int smf2 = 0, mfmax = 0;
};
MiBlocks mi_blocks(int nfrags, const int32_t* nf, const int32_t* mf);

// ---- matrix services of the iterations ----------------------------------------------------------

// Inverts the n x n matrix a in place. A singular or numerically rank-deficient matrix stops the
// run with " SINGULAR MATRIX IN MIMXINV".
void mimxinv(double* a, int n);
// Same test without stopping: false when a cannot be inverted safely (a is then undefined).
bool mimxinv_try(double* a, int n);
// Eigenvalues (ascending) and vectors of the symmetric n x n matrix a (a is not changed).
void mxeig(const double* a, double* e, double* v, int n);
// F c = e S c by symmetric orthogonalisation; m x m, v receives the vectors, e the values.
// F and S are not changed. A non-positive-definite S stops like a singular M.
void vbsolve(const double* f, const double* s, double* e, double* v, int m);
// Level shift of one fragment block: F := F + alpha (S - (S Vo)(S Vo)^T), Vo the first nf
// columns of v (all m x m with leading dimension m).
void levelshift(double* f, const double* s, const double* v, int m, double alpha, int nf);
// DIIS error block E = (I - S Vo Vo^T) F Vo Vo^T (m x m): it depends on the occupied space, not
// on the signs or the rotation of its vectors.
void errore(const double* v, const double* s, const double* f, double* e, int m, int nf);
// Index sort of e ascending (stable).
void miindx(int n, const double* e, int* index);

// ---- first guess: population localisation over fragments -----------------------------------------

// Pseudo-random number in [0, 1): fractional part of (pi + x)^5; a nonzero seed takes
// x = pi/4 * v(K+1, min(K+6, NUM)) (K = |NA - NUM|), otherwise x is the previous value. The
// state lives for the whole run and is shared by every localisation.
double lmornd(double seed, const double* v, int ldv);
// Seeds the generator as a nonzero seed does, from the value x in place of the orbital element.
double lmornd_seed(double x);
// Pipek-Mezey localisation of the first nocc columns of v over the centres of centre_of_bf.
// On success c holds V U in its first nocc columns and the remaining columns of v after them,
// q the final populations (per centre one packed nocc x nocc triangle) and true is returned.
bool poploc2(const double* v, double* c, const int* centre_of_bf, const double* s_packed, int nbf, int nocc,
             int ncentre, std::vector<double>& q);
// out(A, i) = w Q(A, ii), w = 2 (1 for UHF); prints the matrix under its heading (master).
void popqat(const double* q, double* out, int npair, int nocc, int ncentre);
// Blocked orbitals from localised ones: each column of c (nbf x nocc) goes to the fragment of its
// largest population (out: ncentre x nocc), cut to that fragment's functions. Fills cb (nbf x nocc)
// and v (nbf x nbf); fragments given too many orbitals keep only the first NF(k) of them.
void miassign(const double* c, const double* pop, const MiBlocks& b, double* cb, double* v);

}  // namespace korvid
