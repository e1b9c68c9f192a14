// The dictionary file (DICTNRY, unit 10): numbered logical records 1..950 of any length kept in
// fixed 4090-word physical records, with the directory in physical record 1 so that a later run
// can restart from it. Only the master touches the file; every read is broadcast.
//
// Layout on disk (little-endian, physical records of 32,720 bytes numbered from 1):
//   record 1: next free record, 950 first-record entries (-1 = never written), 950 lengths in
//             words, the AO- and MO-integral unit numbers: 1,903 int32, zeros after them;
//   logical record n of L words: ceil(L/4090) consecutive records from its directory entry.
//
// MCQD50 is a second file of the same design with 400 records of 1023-word physical records.
#pragma once
#include <array>
#include <cstdint>
#include <vector>
#include <string_view>

namespace korvid {

inline constexpr int MXDAF = 950;     // logical records of the dictionary
inline constexpr int DAFRECL = 4090;  // words per physical record
inline constexpr int MXMQ = 400;      // logical records of MCQD50
inline constexpr int MQRECL = 1023;   // words per MCQD50 physical record

// Standard unit numbers and the dictionary directory (ioda indexed 1..950, element 0 unused).
struct Iofile {
    int32_t ir = 5;     // input
    int32_t iw = 6;     // output
    int32_t ip = 7;     // punch
    int32_t is = 8;     // AO integrals
    int32_t ipk = 9;    // MO integrals
    int32_t idaf = 10;  // dictionary
    int32_t nav = 0;    // passed to the random-access routines in place of the integer-data flag
    std::array<int32_t, MXDAF + 1> ioda = [] {
        std::array<int32_t, MXDAF + 1> a{};
        a.fill(-1);
        return a;
    }();
    // The directory as routines take it: a pointer to entry 1.
    int32_t* dir() { return &ioda[1]; }
};
inline Iofile IOFILE;

// Physical record length, next free physical record and the length of each logical record as
// first written (ifilen indexed 1..950).
struct Daioln {
    int32_t irecln = DAFRECL;
    int32_t irecrd = 0;
    std::array<int32_t, MXDAF + 1> ifilen{};
};
inline Daioln DAIOLN;

// MCQD50: its unit and directory (ioda indexed 1..400), and its book-keeping.
struct Mqiofi {
    int32_t idaf50 = 50;
    int32_t nav50 = 0;
    std::array<int32_t, MXMQ + 1> ioda = [] {
        std::array<int32_t, MXMQ + 1> a{};
        a.fill(-1);
        return a;
    }();
    int32_t* dir() { return &ioda[1]; }
};
inline Mqiofi MQIOFI;

struct Mqdaio {
    int32_t irecln = MQRECL;
    int32_t irecrd = 0;
    std::array<int32_t, MXMQ + 1> ifilen{};
};
inline Mqdaio MQDAIO;

// irest: 0 new run, otherwise restart from the file left by an earlier run.
void openda(int irest);
// ioda: the directory from entry 1; navint: 1 integer data, 0 reals (broadcast only).
void dawrit(int unit, int32_t* ioda, const double* v, int64_t len, int nrec, int navint);
void daread(int unit, int32_t* ioda, double* v, int64_t len, int nrec, int navint);
// Integer lists of the dictionary file, one integer per word: len words to record rec (short lists
// padded with zeros), and back (the list carries 8 spare zeros after its len entries).
void write_ints(const std::vector<int32_t>& v, int64_t len, int rec);
std::vector<int32_t> read_ints(int64_t len, int rec);
void closda(std::string_view status);
// One physical record of the dictionary (master only; dard broadcasts in a parallel run).
void dawrt(const double* v, int64_t len, int unit, int64_t irec);
void dard(double* v, int64_t len, int unit, int64_t irec, int navint);

void mqopda(int irest);
void mqclda(std::string_view status);
void mqdawr(int unit, int32_t* ioda, const double* v, int64_t len, int nrec, int navint);
void mqdare(int unit, int32_t* ioda, double* v, int64_t len, int nrec, int navint);

}  // namespace korvid
