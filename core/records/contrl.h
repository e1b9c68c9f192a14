// The run-option records that $CONTRL and $SYSTEM fill and every subsystem reads.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

struct Runopt {
    Word8 runtyp{"ENERGY"};
    Word8 exetyp{"RUN"};
    int32_t nevals = 0;   // energy evaluations in this run
    int32_t numgrd = 0;   // numerical-gradient flag
    int32_t ihesskind = 0;
};
inline Runopt RUNOPT;

struct Wfnopt {
    Word8 scftyp{"RHF"};
    Word8 vbtyp{"NONE"};
    Word8 dfttyp{"NONE"};
    Word8 tddft{"NONE"};
    Word8 cityp{"NONE"};
    Word8 cctyp{"NONE"};
    int32_t mplevl = 0;
    char semi[4] = {'N', 'O', 'N', 'E'};
};
inline Wfnopt WFNOPT;

struct Output {
    int32_t nprint = 7;
    int32_t itol = 20;
    int32_t icut = 9;
    int32_t normf = 0;
    int32_t normp = 0;
    int32_t nopk = 1;
};
inline Output OUTPUT;

struct Restar {
    double timlim = 0;  // seconds
    int32_t irest = 0;
    int32_t nrec = 0, intloc = 0, ist = 0, jst = 0, kst = 0, lst = 0;
};
inline Restar RESTAR;

// Export requests, read by the main program after the run.
struct Intrfc {
    Word8 frnd{""};      // FRIEND word, blank when none
    int32_t aimpac = 0;
    int32_t mirven = 0;
    int32_t plovak = 0;
    int32_t rpac = 0;  // RPAC files at the end of an RHF run
};
inline Intrfc INTRFC;

// Triangular index table, entry i = i(i-1)/2 (element 0 unused).
struct Ijpair {
    std::array<int32_t, 8192 + 1> ia{};
};
inline Ijpair IJPAIR;

// The rest of $CONTRL: the words as read, the codes derived from them, and the plain values
// that the readers of the owning subsystems take over (integral, gradient, localisation,
// unit, pseudopotential and coordinate codes; MAXIT, NZVAR, GEOM, NOSO, RELWFN, QMTTOL,
// ISPHER, ISKPRP).
struct Ctlopt {
    Word8 units{""}, inttyp{"BEST"}, local{""}, geom{""}, pp{""}, ecp{""}, coord{""};
    Word8 relwfn{"NONE"}, grdtyp{"SCHLEGEL"};
    int32_t intcod = 0;   // BEST 0, ROTAXIS 1, ERIC 2, RYSQUAD 3
    int32_t grdcod = 0;   // BEST 0, RYSQUAD 2
    int32_t loccod = 0;   // NONE 0, BOYS 1, RUEDNBRG 2, POP 3
    int32_t unitcod = 1;  // 1 angstrom, -1 bohr
    int32_t ecpcod = 0;   // NONE 0, READ 1, SBKJC 2, HW 3, MCP 5, MCPINFO 6
    int32_t coordcod = -1;  // UNIQUE -1, HINT 0, CART 1, ZMT 2, ZMTMPC 3, FRAGONLY 4, FELDOR 5
    int32_t maxit = 30;
    int32_t nzvar = 0;
    int32_t nosym = 0;
    int32_t noso = 0;
    int32_t ispher = -1;
    double qmttol = 1.0e-6;
    int32_t iskprp = 0;
    int32_t numgrd = 0;  // logical
    int32_t grdtst = 0;  // logical
};
inline Ctlopt CTLOPT;

}  // namespace korvid
