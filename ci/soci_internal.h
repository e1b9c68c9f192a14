// Internal interfaces of the second-order CI: its shared records, the counts and addresses of its
// strings (three levels by the number of external electrons), the string edits, and the symmetry
// tables that place every determinant in a CI vector. Orbitals run 1..nact (active) and
// nact+1..nact+next (external); strings are ascending lists of 1-based orbital numbers.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/records/detwfn.h"
#include "core/records/symmetry.h"
#include "core/word.h"

namespace korvid {

// The $SODET options and the size of the space.
struct Desoci {
    std::array<double, MXDETST + 1> szero{};  // spin of each zeroth-order state (1-based)
    int32_t next = 0;                         // external orbitals
    int32_t iorbs = 0;                        // orbital set: 0 the MOs, 1 the natural orbitals
    int32_t maxpso = 0;                       // expansion-vector limit
    int32_t nsost = 0;                        // second-order states
    int32_t nsodet = 0;                       // determinants of the space
};
inline Desoci DESOCI;

// String counts: level-0 strings; active parts of level-1 and level-2 strings; external parts
// (next orbitals, next(next-1)/2 pairs); level-1 and level-2 strings; levels 0-1; all.
struct Desoc1 {
    int32_t na0 = 0, nb0 = 0, na1act = 0, nb1act = 0, na2act = 0, nb2act = 0;
    int32_t na1ext = 0, nb1ext = 0, na2ext = 0, nb2ext = 0;
    int32_t na1 = 0, nb1 = 0, na2 = 0, nb2 = 0, na01 = 0, nb01 = 0, natot = 0, nbtot = 0;
};
inline Desoc1 DESOC1;

// C(n, k) for n = 0..next, k = 0, 1, 2 at table[n + (next+1) k].
void binom7(int32_t* table, int next);

// Removes the electron at position i (1-based) of the ascending n-string old and inserts orbital v,
// j being the number of entries of old (the removed one counted) below v; nperm is the number of
// electrons that the moved one passes, so a+(v) a(old(i)) carries (-1)^nperm.
void rede00(const int32_t* old, int32_t* new_, int n, int i, int j, int v, int32_t& nperm);
// The same with v above every entry of old: v goes last, nperm = n - i.
void rede01(const int32_t* old, int32_t* new_, int n, int i, int v, int32_t& nperm);

// The six class counts: zeroth-order (0,0), single alpha (1,0), single beta (0,1), double alpha
// (2,0), double beta (0,2), alpha-beta (1,1), by (alpha level, beta level).
struct SoClasses {
    std::array<int64_t, 6> n{};
    int64_t total() const { return n[0] + n[1] + n[2] + n[3] + n[4] + n[5]; }
};

// Sizes of the second-order CI: DESOC1, the class counts, nsodet (-1 past the 32-bit range) and the
// double (d) and integer (i) work of the plan. isymo holds the irreps of the nact+next orbitals.
void mesoci(int nact, int next, int na, int nb, int nsost, int maxpso, int nhgss, const int32_t* ibina,
            const int32_t* ibine, int32_t& nsodet, int64_t& d, int64_t& i, int ngen, int istsym, int nir,
            const int32_t* isymo, SoClasses& classes);
// The integer work of the plan alone (mesoci's i).
int64_t soci_int_words(int nact, int next, int na, int nsost, int nhgss, int nir, int natot, int nbtot);
int64_t soci_double_words(int nsodet, int maxpso, int nhgss);

// The string of global index idx (1-based) of nel electrons: level 0 the lexical rank among the
// active strings, then level 1 (active part outer, external orbital inner), then level 2 (active
// part outer, external pair inner). str receives nel entries; returns the level.
int sostring(int idx, int nel, int nact, int next, const Desoc1& c, bool alpha, const int32_t* ibina,
             const int32_t* ibine, int32_t* str);
// The global index of a string of nel electrons of level 0, 1 or 2 (its external entries last).
int32_t soindex(const int32_t* str, int nel, int nact, int next, const Desoc1& c, bool alpha, const int32_t* ibina,
                const int32_t* ibine);

// The tables that tie strings to irreps and determinants to vector positions (1-based entries).
// Group k of alista/blist holds the strings of irrep isympr[k-1]: level 0 from a0sta[k-1], level 1
// from a1sta[k-1], level 2 from a2sta[k-1], up to a0sta[k]. Determinant (alpha i, beta j) stands
// at element iaoff[i-1] + ibpos[j-1] of a vector.
struct SoTables {
    int nir = 2;
    std::vector<int32_t> isympr, multab, isyma, isymb, acount, bcount, iaoff, ibpos;
    std::vector<int32_t> ia0sta, ib0sta, ia1sta, ib1sta, ia2sta, ib2sta, ialist, iblist;
};
// Builds every table; returns the vector length (nsodet).
int64_t symwrk2(const int32_t* isymo, int nact, int next, int na, int nb, int ngen, int istsym, int nir,
                const Desoc1& c, const int32_t* ibina, const int32_t* ibine, SoTables& t);

// ---- Sigma ----
// One upward single replacement r -> c (c > r) of a string: the target's global index, the pair
// index IOFF(c) + r, the sign, and the two orbitals.
struct SoRep {
    int32_t target;
    int32_t pair;
    int16_t sign;
    int16_t c, r;
};

// What the sigma kernels read: the sizes, the integrals over the NORB orbitals (h1 packed, h2
// packed over pairs), the tables, and every string with its level and upward single replacements
// (alpha strings of level 0..2 to targets of level 0..2).
struct SoSpace {
    int nact = 0, next = 0, norb = 0, na = 0, nb = 0, nir = 2;
    int32_t nsodet = 0;
    Desoc1 c;
    const double *h1 = nullptr, *h2 = nullptr;
    std::vector<int32_t> ibina, ibine, isymo, ioff;
    SoTables t;
    std::vector<int32_t> astr, bstr, alev, blev;  // na (nb) orbitals of each string, its level
    std::vector<int32_t> arep_start, brep_start;  // replacements of string i: [start[i-1], start[i])
    std::vector<SoRep> arep, brep;
    std::vector<int32_t> bdown_start;  // the beta replacements by target: bdown[].target the source
    std::vector<SoRep> bdown;
    // Vector element (1-based) of determinant (alpha i, beta j), 0 when it is not in the space.
    int64_t at(int32_t i, int32_t j) const {
        if (alev[size_t(i - 1)] + blev[size_t(j - 1)] > 2) return 0;
        if (t.isymb[size_t(j - 1)] != t.isympr[size_t(t.isyma[size_t(i - 1)] - 1)]) return 0;
        return int64_t(t.iaoff[size_t(i - 1)]) + t.ibpos[size_t(j - 1)];
    }
    // Beta positions 1..n of the segment of alpha string i (the level-limited partner list).
    int32_t seglen(int32_t i) const {
        const int s = t.isyma[size_t(i - 1)], l = alev[size_t(i - 1)];
        const int32_t lo = t.ib0sta[size_t(s - 1)];
        const int32_t hi = l == 0 ? t.ib0sta[size_t(s)] : l == 1 ? t.ib2sta[size_t(s - 1)] : t.ib1sta[size_t(s - 1)];
        return hi - lo;
    }
    const int32_t* segment(int32_t i) const {
        return t.iblist.data() + t.ib0sta[size_t(t.isyma[size_t(i - 1)] - 1)] - 1;
    }
    // (PQ|RS) from two pair indices.
    double gp(int64_t P, int64_t R) const { return P >= R ? h2[ioff_pair(P) + R - 1] : h2[ioff_pair(R) + P - 1]; }
    double g(int p, int q, int r, int s) const {
        const int64_t P = p >= q ? ioff[size_t(p)] + q : ioff[size_t(q)] + p;
        const int64_t R = r >= s ? ioff[size_t(r)] + s : ioff[size_t(s)] + r;
        return P >= R ? h2[ioff_pair(P) + R - 1] : h2[ioff_pair(R) + P - 1];
    }
    double h(int p, int q) const { return p >= q ? h1[ioff[size_t(p)] + q - 1] : h1[ioff[size_t(q)] + p - 1]; }
    static int64_t ioff_pair(int64_t k) { return (k - 1) * k / 2; }
};
// Fills sp from the orbital irreps (nact+next), the counts and the integrals.
void soci_space(SoSpace& sp, const int32_t* isymo, int nact, int next, int na, int nb, int ngen, int istsym,
                const double* h1, const double* h2);

// Diagonal of H without the core energy.
void getqso(const SoSpace& sp, double* hdiag);

// The sigma kernels: H times nvec vectors (cvec, svec NSODET apart) formed from the couplings of
// one kind of string each. Alpha couplings are generated from the alpha string that holds the
// lowest orbital involved: level-0 (rinso0, which first clears svec), level-1 (rinso1) and
// level-2 (rinso2) strings, alpha-beta couplings with them; rinsob adds the couplings that change
// only the beta string and the diagonal. The S family (na = nb) forms half of the alpha-beta
// couplings and completes sigma in sinso2 by the spin symmetry of vector v, parity
// (-1)^spin[v], then adds the diagonal. The single-vector forms (…1) take one vector.
void rinso0(const SoSpace& sp, const double* cvec, double* svec, int nvec);
void rinso1(const SoSpace& sp, const double* cvec, double* svec, int nvec);
void rinso2(const SoSpace& sp, const double* cvec, double* svec, int nvec);
void rinsob(const SoSpace& sp, const double* cvec, double* svec, int nvec, const double* hdiag);
void rinso01(const SoSpace& sp, const double* cvec, double* svec);
void rinso11(const SoSpace& sp, const double* cvec, double* svec);
void rinso21(const SoSpace& sp, const double* cvec, double* svec);
void rinsob1(const SoSpace& sp, const double* cvec, double* svec, const double* hdiag);
void sinso0(const SoSpace& sp, const double* cvec, double* svec, int nvec);
void sinso1(const SoSpace& sp, const double* cvec, double* svec, int nvec);
void sinso2(const SoSpace& sp, const double* cvec, double* svec, int nvec, const double* hdiag, const int32_t* spin);
void sinso01(const SoSpace& sp, const double* cvec, double* svec);
void sinso11(const SoSpace& sp, const double* cvec, double* svec);
void sinso21(const SoSpace& sp, const double* cvec, double* svec, const double* hdiag, int32_t spin);
// One sigma step as the Davidson driver chooses it: the S family when na = nb, the single-vector
// members for one vector; spin[v] the integer spin of vector v (S family only).
void sosigma(const SoSpace& sp, const double* cvec, double* svec, int nvec, const double* hdiag, const int32_t* spin);

// ---- Davidson ----
// The zeroth-order vectors (nstart of nzero elements) into the level-0 block of cvec.
void rezoso(const SoSpace& sp, double* cvec, const double* zero, int nstart, int64_t nzero);
// C(ib, ia) = (-1)^ispin C(ia, ib) imposed from the half ib <= ia (na = nb); odd spin clears
// the determinants with ia = ib.
void soci_spin_adapt(const SoSpace& sp, double* x, int ispin);
// The Davidson driver's arguments: maxpso vectors of nsodet in cvec and svec, the diagonal, nhgss
// eigenvalues in eso and the nhgss x nhgss eigenvectors u; spin holds the nsost zeroth-order spins
// on entry and the spins of the states on return.
struct SoDav {
    int iw = 6;
    bool print = false;
    double ecore = 0;
    const SoSpace* sp = nullptr;
    int64_t nzero = 0;
    int nsost = 1, nstart = 1, maxpso = 2, nhgss = 2, itermx = 100;
    double cvgtol = 1e-5;
    double *cvec = nullptr, *svec = nullptr, *hdiag = nullptr, *eso = nullptr, *u = nullptr, *spin = nullptr;
    double sigma_wall = 0;  // wall seconds in the sigma kernels
    int sigma_calls = 0;
};
// The lowest nsost states; noconv 1 when the iterations ran out (or the subspace eigenproblem
// failed), 0 when every state converged. On return the first nsost slots hold the states.
void davso(SoDav& a, int32_t& noconv);

// ---- Report and density ----
// The zeroth-order state (1-based, 0 when none) that state k is matched to: the r-th zeroth-order
// state of its spin when k is the r-th state of that spin; spin holds the states' spins (from
// 0), szero those of the nstate zeroth-order states (from 1).
int somatch(int k, const double* spin, const double* szero, int nstate);
// The state report: energy and spin, the zeroth-order state of the same spin it is matched to
// with the renormalised Davidson correction, and the determinants above PRTTOL. work receives a
// copy of the nsost vectors; nzero is the zeroth-order dimension.
void priso(int iw, const SoSpace& sp, const double* cvec, double* work, const double* eso, double ecore,
           const double* spin, int nsost, int64_t nzero);
// The spin-summed one-particle density of one vector, packed over the NORB orbitals (p >= q at
// IOFF(p) + q).
void denso1(const SoSpace& sp, const double* c, double* den);

// Prints the irrep labels of the core, active and external orbitals.
void sosypr(const Lab4* label, int ncore, int nact, int next);

// The second-order CI after the zeroth-order CI: space, work, integrals, iterations, report,
// densities (nrnfg[4]), energies into ENRGYS and the final vectors onto CIVECTR.
void fsociw(int print, int zero, int32_t* nrnfg, int dprint, int parallel);
// Natural orbitals of the flagged states from their densities on WORK15 (zero records 16, 19, 21
// in a check run).
void detsodm(int print);
// Wall seconds in the sigma kernels and the sigma steps of the last second-order CI, for the
// benchmarks.
struct Sostat {
    double sigma_wall = 0;
    int sigma_calls = 0;
};
inline Sostat SOSTAT;

}  // namespace korvid
