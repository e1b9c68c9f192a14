// Determinant strings and the abelian group tables of the determinant CI codes. A determinant is
// one alpha and one beta orbital string: an ascending list of 1-based orbital numbers. These leaf
// routines hold no state, allocate nothing and print nothing (except getsym1 on an impossible
// row); the full CI, the later general, ORMAS and second-order CI codes and the property step
// call them directly.
#pragma once
#include <cstdint>

#include "core/records/symmetry.h"
#include "core/word.h"

namespace korvid {

// ---- Strings ----
// Binomial table of norb orbitals: entry (i, j) = C(i, j), 0 <= j <= i <= norb, at
// table[i + (norb+1) j]; (norb+1)^2 integers.
void binom6(int32_t* table, int norb);
// C(i, j) read from a binomial table of norb orbitals; 0 outside 0 <= j <= i.
inline int32_t bincoef(const int32_t* table, int norb, int i, int j) {
    return (j < 0 || i < 0 || j > i) ? 0 : table[i + (norb + 1) * j];
}
// Lexical address (1-based) of the string of nel orbitals (no core prefix) among all strings of
// nel electrons in norb orbitals; nel = 0 gives 1.
int32_t posdet(int norb, int nel, const int32_t* str, const int32_t* table);
// The next string in lexical order; after the last one the last entry becomes norb+1.
void advanc(int32_t* str, int nel, int norb);
// Moves the electron at array position ipos (1-based, counting the nshift prefix entries) of old
// to the orbital neworb (counting the prefix): the active part of the new string, renumbered from
// 1, goes to new_; kpos is 1 plus the number of active entries of old below neworb; nperm is the
// number of occupied orbitals strictly between the two orbitals.
void ret1det(const int32_t* old, int32_t* new_, int nel, int ipos, int neworb, int nshift, int kpos, int32_t& nperm);
// Re-sorts str after position jpos (1-based) was overwritten by neworb; ipos is the first
// position whose entry exceeds neworb (the entry at jpos not counting), nel+1 when none does.
void reord(int ipos, int jpos, int32_t* str, int neworb, int32_t& nperm);
// Determinant index of the full string product ((ia-1) nstrb + ib) to its two strings and
// occupation vectors (norb entries, 1 occupied).
void detval(int index, int na, int nb, int norb, int32_t* stra, int32_t* strb, int32_t* occa, int32_t* occb,
            const int32_t* table);
// Drops the first k of n entries of list (the last k keep their old values).
void cortra(int32_t* list, int n, int k);
// C(n, k).
int32_t icomb(int n, int k);
// Spin-adapted functions of spin s for nel electrons in norb orbitals (Weyl's formula, formed in
// wide integers), 0 when none exists, -1 when the count does not fit a 32-bit integer.
int32_t numcsf(int nel, int norb, double s);

// ---- Abelian group tables ----
// The group tables (irrep counts 2, 4, 8; table starts 1, 3, 11; 34 signs) live in the caller's
// work; the routines refill them on every call.
void getdata(int32_t* nirrep, int32_t* start, int32_t* sign);
// partner[i-1] = the irrep j with i x j = target, for every irrep i of the group of ngen generators.
void gtab(int ngen, int target, int32_t* partner, int32_t* nirrep, int32_t* start, int32_t* row, int32_t* sign);
// prod[(i-1) + nir (j-1)] = i x j.
void gmul(int ngen, int32_t* prod, int32_t* nirrep, int32_t* start, int32_t* row, int32_t* sign);
// Irrep of a string of nel orbitals whose entries index orbsym (orbsym[o-1] the irrep of orbital o).
void getsym1(int iw, const int32_t* str, int norb, int nel, const int32_t* orbsym, int ngen, int32_t& isym,
             int32_t* nirrep, int32_t* start, int32_t* row, int32_t* sign);
// Every one of n orbitals irrep 1 with label "A   ".
void c1det(int32_t* orbsym, Lab4* label, int n);
// gajasw (ci/guga.h) renumbers irreps from the symmetry set-up to the determinant groups.

// The eight groups of the determinant codes: index 1..8 of group (0 when unknown), its generator
// count and the 8-character label of irrep k (1-based).
int detgroup_index(const Word8& group);
int detgroup_ngen(int index);
Word8 detgroup_label(int index, int irrep);

}  // namespace korvid
