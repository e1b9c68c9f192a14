// Orbital truncation at a covalent boundary ($TRUNCN): the input record and its list routines.
#pragma once
#include <array>
#include <cstdint>

#include "core/records/efp.h"

namespace korvid {

struct Proj {
    int32_t doproj = 0;                 // truncation requested
    int32_t plain = 0;                  // the tail zeroed (else projected out)
    int32_t npunop = 2;                 // which orbital set is punched (1, 2 or 3)
    int32_t nmopr = 0;                  // orbitals to truncate
    int32_t nzat = 0;                   // atoms on which the tail is removed
    int32_t nlat = 0;                   // atoms on which the orbitals remain
    std::array<int32_t, 8193> imopr{};  // [1..8192] orbitals to truncate, in input order
    std::array<int32_t, 501> izat{};    // [1..500] atoms whose coefficients are removed
    std::array<int32_t, 501> ilat{};    // [1..500] atoms whose coefficients remain
    int32_t natab = 0;                  // ab initio atoms (the first atoms)
    int32_t natbf = 0;                  // buffer atoms (the atoms that follow them)
    int32_t ncapbk = 0;                 // capping atoms of the QM/fragment run
    std::array<int32_t, 11> icapbk{};   // [1..10]
    int32_t ncapfr = 0;                 // capping atoms of the fragment-making run
    std::array<int32_t, 11> icapfr{};   // [1..10]
};
inline Proj PROJ;

// After the run: reads $TRUNCN and, when DOPROJ is set, truncates the chosen orbitals.
void trunc();
// Reads and checks $TRUNCN into PROJ and derives the atom and orbital lists.
void trncin();
// Truncates the chosen orbitals of the dictionary record to the atoms outside IZAT (zeroing or
// projection), assembles the set NPUNOP asks for, prints and punches it.
void truncx(int record);
// Assigns the occupied orbitals of the dictionary record to the atoms holding at least 0.15 of
// their Mulliken population, each with an equal share of the orbital's electrons (the table of
// EDCMP), then applies the corrections of $LOCAL.
void moidsm(int record);
// The same assignment on a private table for the truncated set of a split molecule: orders the
// orbitals of the QM/fragment run first, punches them over its basis, puts the truncated ones
// first and writes the set back as record 71.
void moidbm(int record);
// Punches the $DATA group of the run that follows the truncation, read again from the input:
// mode 1 the ab initio and buffer atoms (QM/fragment run), mode 2 the atoms after the ab initio
// ones (fragment-making run). nbuild > 0 would run the model builder first.
void moltwo(int32_t nmodel, int32_t nbuild, int mode);
// Stops, before anything is punched, on the $DATA forms moltwo cannot copy.
void moltwo_check(int32_t nbuild);
// count := entries > 0 among list[0..n-1]; negative entries become 0.
void cntnz(int32_t* list, int32_t& count, int n);
// Stops on a zero entry or a repeated entry among list[0..n-1].
void arrchk(const int32_t* list, int n);

}  // namespace korvid
