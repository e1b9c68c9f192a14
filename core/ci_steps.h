// The CI branch of the wave function: the $CIINP options and the steps that the dispatch `wfnci`
// calls in the CI areas. The program fills the table as it is built; steps of methods not built
// yet stop the run with their not-available message.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// $CIINP: run and print flags of the CI steps, and the first step of the GUGA chain.
struct Ciinp {
    // Run flag of each step (1 DRT, 2 transformation, 3 sort and energy matrix, 4 diagonalisation,
    // 5 one-particle density, 6 two-particle density, 7 Lagrangian); a step runs when positive.
    int32_t nrnfg[10] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    int32_t npflg[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // print flag handed to each step
    int32_t irest = 1;                                   // first step of the GUGA chain; outside 1..7 means 1
};
inline Ciinp CIINP;

// Reads $CIINP into CIINP, starting from the defaults; the nameio status (0 read, 1 absent,
// 2 error).
int ciinp();

struct CiSteps {
    void (*wfncis)();  // CITYP=CIS
    // The GUGA chain.
    void (*drtgen)(int32_t print, const Word8& group);
    void (*trfmcx)(int32_t print, int32_t ncore, int32_t nocc, int32_t nmo, int32_t schwarz, int32_t distrib);
    void (*gugsrt)(int32_t print, int32_t distrib);
    void (*gugaem)(int32_t print);
    void (*erasci)();
    void (*gugadg)(int32_t print);
    void (*gugadm)(int32_t print);
    void (*gug2dm)(int32_t print);
    void (*cilgrn)(int32_t print);
    // The determinant programs, given the run and print flags.
    void (*zedeci)(int32_t* nrnfg, int32_t* npflg);
    void (*zegnci)(int32_t* nrnfg, int32_t* npflg);
    void (*fsodci)(int32_t* nrnfg, int32_t* npflg);
    void (*ordet)(int32_t* nrnfg, int32_t* npflg);
    void (*ceeis)(int32_t* nrnfg, int32_t* npflg);
    bool (*ceeischk)();  // the input phase found a $CEEIS group
    void (*neofci)();    // the nuclear-electronic full CI
    void (*fmomul)();    // the fragment step before a CI inside a fragment run
};

CiSteps default_ci_steps();
extern CiSteps CI_STEPS;

// The CI branch of the wave function: the method chosen by CITYP.
void wfnci();

}  // namespace korvid
