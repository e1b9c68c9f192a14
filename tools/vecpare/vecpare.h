// vecpare: removes molecular orbitals and basis functions from a $VEC group, in a dialogue on the
// console. The routines are here so that tests can drive them with their own streams.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace vecpare {

// The limits of the program's tables.
constexpr int MAXDEL = 500;   // MOs or AOs deleted in one run
constexpr int MAXVEC = 2000;  // MOs in a group, AOs in a vector, the largest MO or AO number

// What scanvec found: the vector count and length, and whether the group was sound.
struct Scan {
    int nmo = 0;
    int nao = 0;
    bool ok = false;
};

// Scans the $VEC group of the text lines (each cut to 80 columns) and prints its finding on out.
Scan scanvec(const std::vector<std::string>& lines, std::FILE* out);

// The whole dialogue: questions on out, answers from in. Returns the exit status.
int run(std::FILE* in, std::FILE* out);

}  // namespace vecpare
