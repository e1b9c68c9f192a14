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

}  // namespace korvid
