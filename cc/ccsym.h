// The spatial symmetry of an excitation vector and the index sort of the trial roots, used by the
// Davidson solvers of the equation-of-motion programs.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

// The Abelian groups of the tables, by index: 1 C1, 2 CS, 3 CI, 4 C2, 5 D2, 6 C2V, 7 C2H, 8 D2H.
inline constexpr int NSYMGRP = 8;

// Symmetry of the correlated orbitals, filled by the equation-of-motion set-up.
struct Eomsym {
    int32_t group = 1;                      // index of the point group in the tables
    std::array<int32_t, NSYMGRP> nirrep{};  // representations (and operations) of each group
    // Characters (+1 or -1) chi[group-1][representation-1][operation-1]; 0 beyond a group's size.
    std::array<std::array<std::array<int32_t, 8>, 8>, NSYMGRP> chi{};
    std::vector<int32_t> orbsym;                 // representation (from 1) of each correlated orbital,
                                                 // the occupied ones first
    std::array<std::array<char, 3>, 8> names{};  // names of the representations of the group
};
extern Eomsym EOMSYM;

// The character tables of the Abelian groups, in the order of the index above.
void eomsym_tables(Eomsym& s);

// label receives the name of the representation of the first component above 0.1 in magnitude
// (singles r1(i,a) first, then doubles r2(i,a,b,j)); left unchanged when there is none.
void fixsym(int no, int nu, const double* r1, const double* r2, char label[3]);

// arr(indx(1)) <= arr(indx(2)) <= ...: indx 1-based; ranges shorter than m by straight insertion,
// istack of nstack integers the quicksort stack.
void indexx(int n, const double* arr, int32_t* indx, int m, int32_t* istack, int nstack);

}  // namespace korvid
