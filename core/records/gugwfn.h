// The orbital classes and level tables of a GUGA distinct row table, filled by the DRT input
// and read by every later GUGA step, the CI dispatch and the CI vector printer.
#pragma once
#include <array>
#include <cstdint>

#include "core/records/mcscf.h"  // CASOPT: the DROPC option of $MCSCF

namespace korvid {

inline constexpr int MXORB_DRT = 8192;  // orbitals of a DRT set, and entries of each level table

// Class counts of the DRT input as corrected by the orbital ordering, and the kind of table.
struct Gugwfn {
    int32_t nfzc = 0, nmcc = 0, ndoc = 0, naos = 0, nbos = 0, nalp = 0, nval = 0, next = 0, nfzv = 0;
    int32_t ifors = 0;   // FORS
    int32_t iexcit = 0;  // excitation limit as finally used
    int32_t icidrt = 0;  // 1 a CI table ($CIDRT), 0 an MCSCF table ($DRT)
    int32_t noirr = 1;   // state-symmetry switch handed to the later CI steps
    int32_t nosmall = 0; // set: the two-particle density step accepts orbitals of vanishing occupation
    int32_t iroot = 1;   // the root of the one-particle density step (0: a state average)
};
inline Gugwfn GUGWFN;

// Orbitals and levels of the table. Arrays are indexed from 1 by level (or by MO for levlmo).
struct Orbset {
    int32_t nmo = 0;     // MOs of the DRT set (core, active, external; no frozen virtuals)
    int32_t norbs = 0;   // levels of the table
    int32_t ncore = 0;   // NFZC + NMCC
    int32_t nlevs = 0;   // the top row level, levels + 1
    int32_t nabc[3]{};   // a, b, c of the head row
    int32_t nsym = 1;    // irreps used by the table
    int32_t isym = 1;    // spatial symmetry of the state
    int32_t lvfrm = 0;   // top level of FZC+EXT+MCC+VAL, plus 8192 times the same with DOC added
    int32_t lvcore = 0;  // levels of the FZC, EXT and MCC blocks
    int32_t lvext = 0;   // EXT levels
    std::array<int32_t, MXORB_DRT + 1> symlev{};  // irrep of the orbital of each level
    std::array<int32_t, MXORB_DRT + 1> clslev{};  // class index of the orbital of each level
    std::array<int32_t, MXORB_DRT + 1> nelev{};   // reference electrons in the levels below
    std::array<int32_t, MXORB_DRT + 1> nrow0{};   // first row of each row level less one
    std::array<int32_t, MXORB_DRT + 1> nrowl{};   // rows of each row level
    std::array<int32_t, MXORB_DRT + 1> levlmo{};  // level of each MO; -1 for an MO without a level
    int32_t ione = 1;                             // written to the DRT file header
    int32_t iexcit = 0;                           // excitation limit
    int32_t iextcd = 0;                           // external excitations: 0 none, 1 FOCI, 2 SOCI
    int32_t intact = 0;                           // interacting-space restriction
    int32_t noirr = 1;                            // state-symmetry switch of the CI vector printer (at most 0: analyse)
};
inline Orbset ORBSET;

}  // namespace korvid

