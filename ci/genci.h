// The general CI (CITYP=GENCI): a determinant CI over an explicit list of determinants, each an
// alpha and a beta lexical address of strings over the NACT active orbitals (no core prefix).
// Built so far: the list generators' cores (space products, complete active spaces of chosen
// irreps), the sort of the list and the spin-completeness check of the CI step.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "core/word.h"

namespace korvid {

// The largest spin family of the $GCILST space products (0 for the other list sources): the room
// the spin check has for one family beyond the list.
struct Donask {
    int32_t maxfam = 0;
};
inline Donask DONASK;

// Reads $CIGEN (a CI run) or $GEN (the CI step of MCSCF) into DETWFN and DETPAR; unless print is
// -23 (a quick pass of the keywords and derived counts) writes record 262 and, for GLIST=SACAS,
// the list file. print -5 prints errors only.
void gciinp(int print, const Word8& gname);
// GLIST=INPUT: the space products of $GCILST, one determinant each, to GCILIST in card order.
void gcigen(int iw, bool print);
// GLIST=SACAS: every determinant of the active space whose irrep is among irreps, to GCILIST.
void gcicasg(int iw, bool print, const int32_t* irreps);

// Sorts the list (alpha, beta: ndet entries, any order) into alpha-major order, ascending by
// (alpha - 1) nstrb + beta, and forms the beta-major view ascending by (beta - 1) nstra + alpha:
// bma, bmb the addresses and bmi the alpha-major position (from 1) of each. table: binomial table
// of nact orbitals; key: ndet doubles of work. nstra, nstrb: C(nact, na), C(nact, nb).
void gcisrt(int32_t* alpha, int32_t* beta, int32_t* bma, int32_t* bmb, int32_t* bmi, int ndet, const int32_t* table,
            int nact, int na, int nb, double* key, int32_t& nstra, int32_t& nstrb);

// The determinants missing from the spin families of the alpha-major list (alpha, beta), in the
// order they are found: every family is completed at its first listed member. maxfam is the
// largest family size the list's source allows room for; a family larger than ndet + maxfam stops
// the run. In a CI step the master appends the additions to GCILIST after record 3.
void spchek(const int32_t* alpha, const int32_t* beta, int ndet, int na, int nb, int nact, const int32_t* table,
            int maxfam, std::vector<std::pair<int32_t, int32_t>>& extra);

// The determinant of one space product occ (nact occupations 0, 1 or 2): doubly occupied orbitals
// in both strings, singly occupied ones in ascending order filling the alpha string first. sa, sb:
// na and nb integers of string work. Returns 0 with the two lexical addresses and the size of the
// product's spin family, or the fault: 1 an occupation outside 0..2, 2 a wrong electron count,
// 3 more doubly occupied orbitals than nb.
int product_det(const int32_t* occ, int nact, int na, int nb, const int32_t* table, int32_t* sa, int32_t* sb,
                int32_t& alpha, int32_t& beta, int32_t& famsize);

// Every determinant of the complete active space whose irrep is one of the nonzero leading entries
// of irreps (8 entries, determinant-code numbering), in alpha-major order; counts[k] the
// determinants of irreps[k]. orbsym: the irreps of the nact active orbitals.
void gcicas_list(int nact, int na, int nb, const int32_t* orbsym, int ngen, const int32_t* irreps,
                 std::vector<int32_t>& alpha, std::vector<int32_t>& beta, int32_t* counts);

// ---- Sigma ----
// The sorted, spin-complete list with its beta-major view, over nact active orbitals of irreps
// orbsym (prod: the nir x nir product table).
struct GciList {
    int nact = 0, na = 0, nb = 0, ndet = 0, nir = 1;
    const int32_t *alpha = nullptr, *beta = nullptr, *bma = nullptr, *bmb = nullptr, *bmi = nullptr;
    const int32_t* table = nullptr;  // binomial table of nact orbitals
    const int32_t* orbsym = nullptr;
    const int32_t* prod = nullptr;
};
// The largest NSTRA x NSTRB for which the sigma keeps a table of every (alpha, beta) pair and the
// single replacements of every string (lookups in constant time); larger spaces search the sorted
// list instead.
inline int64_t GCI_DENSE_LIMIT = int64_t(1) << 22;
// s = H c for nvec vectors (ndet x nvec by columns): the one- and two-electron couplings of the
// active-space integrals h1 (pairs) and h2 (pairs of pairs) between listed determinants, plus
// diag[k] c[k]. Each coupled pair is found once, from the member whose string gains the higher
// orbital in its first replacement, and both elements of s receive it.
void grinab(const double* h1, const double* h2, const GciList& l, const double* c, double* s, int nvec,
            const double* diag);

// The same for equal alpha and beta counts and vectors of spin-flip symmetry, C(partner) = sign[v]
// C(k) (sign[v] = (-1)^S of vector v; l.bmi is then the partner index): the alpha pass alone, with
// the alpha-beta pairs taken once from the side whose beta string is not below its alpha string,
// then the partner symmetrisation.
void grinab0(const double* h1, const double* h2, const GciList& l, const double* c, double* s, int nvec,
             const double* diag, const int32_t* sign);

// The spin S of each of nvec vectors from the spin families of its npass largest coefficients
// (min(ndet, 200) in the Davidson step). Stops the run when a family member is missing from the
// list.
void gspindet(const GciList& l, const double* c, int nvec, int npass, double* spin);

// The diagonal H_kk over the list: the alpha part once per alpha group, the beta part once per
// beta group of the view, the alpha-beta Coulomb part per determinant.
void qget(const double* h1, const double* h2, const GciList& l, double* diag);

// ---- Densities ----
// The weighted densities of nw vectors (columns of c, weights w) in the working forms of the
// averaged densities: d1 (pairs) the coefficients of the one-electron integrals, d2 (pairs of
// pairs) those of the unique two-electron integrals in sum_t w_t E_t(active). d2 may be null.
void gcisa2(const GciList& l, const double* c, int nw, const double* w, double* d1, double* d2);
// The one-particle density of one vector, packed: occupations on the diagonal, gamma_ij below it.
void gcima2(const GciList& l, const double* c, double* d1);
// Prints every state of CIVECTR (open on unit): energy, spin and symmetry line and the leading
// determinants as occupation patterns; print false runs the file checks alone.
void gciprt(int iw, int unit, bool print);
// One-particle densities and natural orbitals of the states NFLGDM flags (print -5: silent).
void gcidm1(int print);
// State-averaged one- and two-particle densities to WORK15 and the dictionary file.
void gcidm2(int print);

// ---- Davidson ----
struct GciDavArgs {
    int iw = 6;
    bool print = false;
    double econst = 0;  // added to the energies that are printed
    int nstate = 1, nguess = 1, mxxpan = 10, nhgss = 300, itermx = 100;
    double cvgtol = 1e-5;
};
// The nstate lowest roots over the list: c and s hold mxxpan vectors of ndet (the first nstate
// of c are the roots on return), eig and spin nstate entries at least (eig nhgss). Returns the
// not-converged flag.
int gcidav(const double* h1, const double* h2, const GciList& l, const GciDavArgs& o, double* c, double* s, double* eig,
           double* spin);

// ---- Run ----
// CITYP=GENCI: input, transformation, CI step and the densities NRNFG asks for.
void zegnci(int32_t* nrnfg, int32_t* npflg);
// The CI step: list read, sorted and spin-completed, integrals, Davidson, energies, CIVECTR.
// caller 1 for MCSCF (the integral reader gets the core count), 0 for the CI run.
void detgci(int print, int caller, int distrib);

// ---- The list file GCILIST: records of 4-byte integers ----
// Reads one record of length integers (on the processes doing the unit's I/O, then broadcast
// when only the master reads); length 0 at the end of the file or on a record of another length.
void sqrint(int unit, int32_t* buf, int32_t& length);
void sqwint(int unit, const int32_t* buf, int32_t length);
// Reads the nextra appended two-integer records into alpha[ndet..], beta[ndet..]; nextra 0 when
// the file ends first.
void readex(int unit, int32_t* alpha, int32_t* beta, int ndet, int32_t& nextra);

}  // namespace korvid
