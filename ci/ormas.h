// The ORMAS determinant CI (CITYP=ORMAS): a determinant CI over active orbitals cut into
// consecutive spaces, each with a least and a most number of electrons (core/records/fccwfn.h).
// Input and checks, the string groups of each spin with their walkers and addresses, the group
// tables that fix the order of the CI vector, the CI step, and the vector print, densities and
// reference weight that complete it. The determinant records are those of the full CI
// (core/records/detwfn.h).
#pragma once
#include <cstdint>
#include <vector>

#include "core/records/fccwfn.h"
#include "core/word.h"

namespace korvid {

// ---- Run, input and space checks ----
// CITYP=ORMAS: input, transformation, CI step with the densities the run flags ask for, and the
// Davidson+Q estimate of a single root.
void ordet(int32_t* nrnfg, int32_t* npflg);
// Reads the determinant group (CIDET or DET) and then $ORMAS into DETWFN, DETPAR and FCCWFN.
// print -5 prints errors only; -23 is a quiet pass that sets the derived values.
void fcinput(int print, const Word8& detgroup, const Word8& ormasgroup);
// Checks the partition, tightens redundant limits (mine, maxe in place) and derives the per-spin
// limits; stops the run on an error. Arrays of nspace entries, space 1 first.
void fccheck(int iw, bool print, int nspace, const int32_t* norbsp, int32_t* mine, int32_t* maxe, int32_t* mina,
             int32_t* maxa, int32_t* minb, int32_t* maxb, int na, int nb);
// One ORMAS CI over the partition of FCCWFN after a transformation: distrib when the two-electron
// integrals are in the transformation's distributed array; dm1 and dm2 ask for the one- and
// two-particle densities (with their print codes pdm1 and pdm2).
// coreoff: the labels of an undistributed integral file count the core orbitals (the MCSCF's
// transformation).
void defcci(int print, int distrib, int parallel, int dm1, int dm2, int pdm1, int pdm2, int coreoff = 0);
// The vectors of the CI vector file (open on unit) printed over the partition of FCCWFN, as the CI
// step prints them.
void ormas_print_ci(int iw, int unit, bool print);

// ---- String groups: walkers and addresses ----
// A group is the electron count of one spin in each space (occ, nspace entries, space 1 first);
// the groups of a spin are every count within the limits with the right sum, in decreasing
// lexicographic order. work holds nspace integers.
void resetco(int32_t* occ, int nspace, int nel, const int32_t* maxo, const int32_t* mino, int32_t* work);
void pushco(int32_t* occ, int nspace, int nel, const int32_t* maxo, const int32_t* mino, int32_t* work, int32_t& more);
void totalco(int32_t* occ, int nspace, int nel, const int32_t* maxo, const int32_t* mino, int32_t* work,
             int32_t& count);
// Group number (from 1) of target, 0 when it is not a group of the limits.
void positco(int32_t* occ, int nspace, int nel, const int32_t* maxo, const int32_t* mino, int32_t* work,
             int32_t* target, int32_t& index);
// C(i, j) for 0 <= i <= n, 0 <= j <= k at table[i + (n+1) j] (0 for j > i); k <= n.
void binom8(int32_t* table, int n, int k);
inline int32_t ispadet(const int32_t* table, int n, int, int e) { return table[n + (n + 1) * e]; }
// The binomial tables of every space lie in one array, the table of space i at tables + iboff[i].
void totdetg(const int32_t* occ, int nspace, const int32_t* iboff, const int32_t* tables, int, const int32_t* norbsp,
             const int32_t* maxab, int32_t& nstr);
// Strings of a group (mstart: nspace+1 first orbitals): the first one, and the next one (the last
// one stays as it is); the last space varies fastest.
void resetde(const int32_t* occ, int nspace, int nel, const int32_t* mstart, int32_t* str);
void moveup2(const int32_t* occ, int nspace, int nel, const int32_t* mstart, int32_t* str);
// Address (from 1) of str inside its group; nstrs[i] = C(norbsp(i), occ[i]).
void idpost(const int32_t* str, int nel, const int32_t* occ, int nspace, const int32_t* mstart, const int32_t* maxab,
            const int32_t* tables, int, const int32_t* iboff, const int32_t* nstrs, int32_t* work, int32_t& addr);
// Electron count of str in each space.
void getbox(int32_t* occ, const int32_t* str, int nel, const int32_t* mstart, int nspace);

// ---- Group tables and the CI vector ----
// The tables of one partition and state irrep (column-major, 1-based contents as named). The
// coefficient of alpha string a and beta string b (global numbers from 1) of beta group gb and
// alpha group ga is element iciofa[a-1] + ibofsb(isymb(b), gb, ga) + iposb[b-1] (from 1).
struct OrTables {
    int nspace = 1, na = 0, nb = 0, nact = 0, ngen = 1, istsym = 1, nir = 2;
    int nga = 0, ngb = 0, nstra = 0, nstrb = 0;
    int64_t nci = 0;
    int64_t nbexc = 0;            // upward single replacements of the beta strings
    int32_t fdirct = 0;           // fully direct: no stored beta replacement lists
    std::vector<int32_t> mstart;  // nspace+1 first orbitals, active numbering
    std::vector<int32_t> mina, maxa, minb, maxb, mine, maxe, norbsp, maxab, iboff;
    std::vector<int32_t> binom;           // the binomial tables of the spaces
    std::vector<int32_t> orbsym;          // irrep of each active orbital
    std::vector<int32_t> partner, prod;   // nir, nir x nir
    std::vector<int32_t> occa, occb;      // nspace x nga, nspace x ngb: the groups
    std::vector<int32_t> nsymga, nsymgb;  // nir x nga, nir x ngb
    std::vector<int32_t> nstrsa, nstrsb;  // nspace x nga, nspace x ngb
    std::vector<int32_t> igsta, igstb;    // nga+1, ngb+1
    std::vector<int32_t> isyma, isymb;    // nstra, nstrb
    std::vector<int32_t> igpair;          // ngb x nga
    std::vector<int64_t> iciofa;          // nstra
    std::vector<int32_t> iposb;           // nstrb
    std::vector<int32_t> ibofsb;          // nir x ngb x nga
    std::vector<int32_t> issta, isstb;    // (nir+1) x nga, (nir+1) x ngb
    std::vector<int32_t> issmpa, issmpb;  // nstra, nstrb
    int32_t group_a(int a) const;         // alpha group of alpha string a (from 1)
    int32_t group_b(int b) const;
    // Position (from 0) of determinant (a, b), -1 when it is not of the space.
    int64_t at(int a, int b) const;
    int32_t pair(int gb, int ga) const { return igpair[size_t(gb - 1) + size_t(ngb) * (ga - 1)]; }
    int32_t bofs(int s, int gb, int ga) const {
        return ibofsb[size_t(s - 1) + size_t(nir) * (size_t(gb - 1) + size_t(ngb) * (ga - 1))];
    }
};
// Builds every table of the partition (mstart active-relative, nspace+1 entries; the limits of
// FCCWFN order, space 1 first) for the orbital irreps orbsym; prints the group counts when print is
// set. fdirct: the beta replacements are not counted (nbexc = nga).
void maktabs(int iw, bool print, int nspace, int na, int nb, const int32_t* mstart, const int32_t* mina,
             const int32_t* maxa, const int32_t* minb, const int32_t* maxb, const int32_t* mine, const int32_t* maxe,
             const int32_t* orbsym, int nact, int ngen, int istsym, bool fdirct, OrTables& t);

// ---- Reference weight ----
void cicopy(const double* src, double* dst, int64_t n);
// The weight of the first alpha and first beta group in vector c: REFWT of FCCWFN.
void refwe(const double* c, const OrTables& t);

}  // namespace korvid
