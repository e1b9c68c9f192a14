// The method combinations a fragment run refuses, and the per-layer method flags.
#include <string>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

namespace korvid {

namespace {

// Only the master prints: every process meets the same refusal, as they share the deck.
[[noreturn]] void refuse(const char* text, bool blank_after = true) {
    if (PAR.maswrk) {
        fwrite(6, "(1X)");
        lwrite(6, text);
        if (blank_after) fwrite(6, "(1X)");
    }
    // This stands outside the master's test so that the other processes stop as well.
    abrt();
}

}  // namespace

// The flags of all layers and fragments are collected first and tested afterwards, so with several
// conflicts the message is that of the first test to fail, not of the first layer. hasmp2, hastd
// and layflg are results for the caller.
void fmocheck(int nder, const int32_t* mult, const Word8* scffrg, const Word8* scftyp, const Word8* cityp,
              const Word8* dfttyp, const Word8* cctyp, const int32_t* mplevl, const Word8* tddft, int32_t* layflg,
              int32_t& hasmp2, int32_t& hastd) {
    const int nfrag = FMOINF.nfg, nlayer = FMOINF.nlayer, nbody = FMOINF.nbody;
    const int ifmo = PCMPAR.ifmo;
    if (nder > 1) refuse("FMO Hessian is not available.");

    hasmp2 = hastd = 0;
    bool mcscf_layer = false, bad_scf = false, ci = false, dft = false, cc = false;
    for (int l = 0; l < nlayer; ++l) {
        layflg[l] = 0;
        if (scftyp[l] == "MCSCF")
            mcscf_layer = true;
        else if (!(scftyp[l] == "RHF"))
            bad_scf = true;
        if (!(cityp[l] == "NONE")) ci = true;
        if (!(dfttyp[l] == "NONE")) dft = true;
        if (!(cctyp[l] == "NONE")) cc = true;
        if (mplevl[l] != 0) hasmp2 = 1;
        if (!(tddft[l] == "NONE")) hastd = 1;
        if (!(cityp[l] == "NONE") || !(cctyp[l] == "NONE") || cc || !(tddft[l] == "NONE")) layflg[l] += 1;
        // The 2 is added to what the entry already holds, so an entry runs from 0 to 3 and its
        // second bit marks an MCSCF layer.
        if (scftyp[l] == "MCSCF") layflg[l] += 2;
    }
    int nmc = 0;
    bool bad_mult = false;
    for (int f = 0; f < nfrag; ++f) {
        const bool mc = scffrg[f] == "MCSCF";
        if (mc) ++nmc;
        if (mult[f] != 1 && !mc) bad_mult = true;
    }
    // A second MCSCF fragment is refused through the same flag, and so the same message, as a
    // wrong SCF type.
    if (nmc >= 2) bad_scf = true;

    const Word8& r = RUNOPT.runtyp;
    // The length is given, so the comparison below sees exactly four characters.
    const std::string semi(WFNOPT.semi, 4);
    if (mcscf_layer && nbody > 2) refuse("FMO3-MCSCF is not implemented.");
    if (bad_scf) refuse("Only SCFTYP=RHF or MCSCF is permitted.");
    // The body limits differ by method: CI is refused from one body on, TDDFT and MCSCF above two,
    // DFT, CC and MP2 above three.
    if (ci && nbody > 0) refuse("FMO-CI is not implemented.");
    if (dft && nbody > 3) refuse("FMO4-DFT is not implemented.");
    if (cc && nbody > 3) refuse("FMO4-CC is not implemented.");
    if (hasmp2 && nbody > 3) refuse("FMO4-MP2 is not implemented.");
    if (hastd && nbody > 2) refuse("FMO3-TDDFT is not implemented.");
    if (!(r == "ENERGY" || r == "GRADIENT" || r == "OPTIMIZE" || r == "OPTFMO" || r == "GLOBOP"))
        refuse("Only RUNTYP=ENERGY,GRAD,OPTIMIZE,OPTFMO or GLOBOP is permitted.");
    if (semi != "NONE") refuse("Semiempirical runs not supported with FMO.");
    if (bad_mult) refuse("Only the MCSCF fragment may be non-singlet.");
    const int ecp = CTLOPT.ecpcod;
    // Code 0 passes with or without derivatives, code 5 only for an energy (nder not above 0);
    // other codes are refused.
    if ((ecp != 0 && ecp != 5) || (ecp == 5 && nder > 0)) refuse("Core potentials may only be MCP (energy).", false);
    if (ifmo > nbody) refuse("IFMO in $PCM should not be exceed NBODY in $FMO.");
    if (ifmo != 0 && nder > 0) refuse("FMO-PCM gradient is not available.");
    // An odd MODORB is required, which 1 and 3 satisfy. MP2 and CC are not excluded here; that
    // matters for the counterpoise test at the end, which applies to runs without correlation.
    const bool pieda_ok = nder <= 0 && FMOOPT.modorb % 2 == 1 && nbody == 2 && nlayer == 1 && !dft && !mcscf_layer &&
                          !ci && hastd == 0 && ifmo <= 0;
    if (FMOOPT.ipieda != 0 && !pieda_ok) {
        // The text takes two lines, so it is printed here instead of through refuse, with the same
        // master test and the same stop on all processes.
        if (PAR.maswrk) {
            fwrite(6, "(1X)");
            lwrite(6, "PIEDA has to be run as gas phase RUNTYP=ENERGY,");
            lwrite(6, "nbody=2 and MODORB may be 1 or 3.");
            fwrite(6, "(1X)");
        }
        abrt();
    }
    // Without correlation the pair table of a counterpoise run with the decomposition has its two
    // decomposition columns where the correlated counterpoise values would be, and the summary
    // would read them as such.
    if (FMOOPT.ipieda != 0 && FMOOPT.nbsse != 0 && hasmp2 == 0 && !cc && !ci)
        refuse("PIEDA cannot be combined with NBSSE in a run without correlation.");
}

}  // namespace korvid
