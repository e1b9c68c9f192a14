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

// Prints the irrep labels of the core, active and external orbitals.
void sosypr(const Lab4* label, int ncore, int nact, int next);

// The second-order CI after the zeroth-order CI: space, work, integrals, iterations, report,
// densities (nrnfg[4]), energies into ENRGYS and the final vectors onto CIVECTR.
void fsociw(int print, int zero, int32_t* nrnfg, int dprint, int parallel);
// Natural orbitals of the flagged states from their densities on WORK15 (zero records 16, 19, 21
// in a check run).
void detsodm(int print);
// The iterations, report and densities of the second-order CI, which this version does not have.
[[noreturn]] void detso_off();

}  // namespace korvid
