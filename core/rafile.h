// Random-access work files DASORT (unit 20), DAFL30 (unit 30) and FMODAT or SOCCDAT (unit 40):
// logical records of a caller-chosen length cut into physical records of at most 2048 words.
// The caller keeps the record index (first physical record of each logical record, -1 when
// never written); nothing but data is kept in the file. Also the open and close routines of the
// coupled-cluster and MP2-gradient direct files, which their users read and write themselves.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace korvid {

// Physical record length and next free physical record, indexed by unit / 10 (element 0 unused).
struct Raioln {
    std::array<int32_t, 11> irecln{};
    std::array<int32_t, 11> irecst{};
};
inline Raioln RAIOLN;

// ioda: the caller's record index from entry 1. shrink: records shorter than 2048 words take
// physical records of their own length. nprint -5 keeps the size lines quiet.
void raopen(int unit, int32_t* ioda, int shrink, int nrec, int64_t lrec, int nprint);
void raopen2(int unit, int32_t* ioda, int shrink, int nrec, int64_t lrec, int nprint);
void rawrit(int unit, int32_t* ioda, const double* v, int64_t len, int nrec, int navm);
void raread(int unit, int32_t* ioda, double* v, int64_t len, int nrec, int nav);
// Writes nwords from `ioff` physical records after the record's first one; lrec sizes a first write.
void rawrite(int unit, int32_t* ioda, const double* v, int64_t lrec, int64_t nwords, int nrec, int64_t ioff);
void rawrites(int unit, int32_t* ioda, const double* v, int64_t lrec, int64_t nwords, int nrec, int64_t ioff);
void rareads(int unit, int32_t* ioda, double* v, int64_t len, int nrec, int nav);
void rawrt(const double* v, int64_t len, int unit, int64_t irec);
void rard(double* v, int64_t len, int unit, int64_t irec);
void raclos(int unit, std::string_view status);
int rasize();
int nrasiz(int unit);

void ccopen(int unit, int64_t lrecl, std::string_view name, std::string_view status);
void ccclos(int unit, std::string_view status);
void mpopen(int unit, int64_t lrecl, std::string_view name, std::string_view status);
void mpclos(int unit, std::string_view status);

}  // namespace korvid
