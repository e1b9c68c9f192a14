// Wave-function dispatch: the SCF chosen by SCFTYP, then the correlation methods in their fixed
// order MPLEVL, CCTYP, CITYP, VBTYP, TDDFT.
#include "core/drivers.h"
#include "core/format.h"
#include "core/neo_steps.h"
#include "core/off_forms.h"
#include "core/records/cosmo.h"
#include "core/run.h"
#include "input/contrl.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The reference test of a correlation step. True when the step may run; false when a fragment
// run must leave the wave function; any other run with an unconverged reference stops here.
template <class Item>
bool reference_usable(const char* format, const Item& item, bool fragment_returns) {
    if (SCFSTATE.converged || RUNOPT.exetyp == "CHECK") return true;
    if (PAR.maswrk) fwrite(6, format, item);
    if (fragment_returns && fmo_fragment_count() != 0) return false;
    abrt();
}

// The SCF by SCFTYP, and the energy terms it leaves.
void run_scf() {
    const Word8 scftyp = WFNOPT.scftyp;
    const bool mcscf = scftyp == "MCSCF";
    DRIVER_STEPS.trmat();
    FUNCT.e = 0;
    SCFSTATE.converged = false;
    const double enuc = DRIVER_STEPS.enuc();
    if (mcscf || scftyp == "NONE") ENRGYS.w[1] = enuc;
    // The SCF drivers start from this nuclear repulsion and leave their energies in CONV.
    CONV.enucr = enuc;
    CONV.etot = 0;
    if (RUNOPT.nevals > 0 && !(WFNOPT.cityp == "NONE") && mcscf) DRIVER_STEPS.erasci();

    double sz = 0, s2 = 0;
    if (scftyp == "RHF") {
        DRIVER_STEPS.rhfcl();
    } else if (scftyp == "UHF" || scftyp == "ROHF") {
        DRIVER_STEPS.uhfop(sz, s2);
    } else if (scftyp == "GVB") {
        DRIVER_STEPS.rhfgvb();
    } else if (mcscf) {
        DRIVER_STEPS.mcscf();
    } else {
        // SCFTYP=NONE: the orbitals of the guess are the reference; there is no SCF to fail.
        SCFSTATE.converged = true;
        return;
    }

    // Every SCF leaves its total energy in FUNCT, zero when it did not converge.
    const double etot = FUNCT.e;
    ENRGYS.w[1] = enuc;
    if (!mcscf) ENRGYS.w[2] = etot - enuc;
    ENRGYS.w[3] = etot;
    ENRGYS.w[7] = etot;
    ENRGYS.w[4] = sz;
    ENRGYS.w[5] = s2;
    ENRGYS.w[6] = 0;
    SCFSTATE.converged = etot != 0;
    put_energy_record();
    // Properties of orbitals that did not converge would be printed as results; skip them.
    if (SCFSTATE.converged && !(RUNOPT.runtyp == "MD")) {
        DRIVER_STEPS.propty(WFNOPT.dfttyp == "NONE" ? "SCF " : "DFT ");
    }
}

}  // namespace

void wfn() {
    PSILVL.level = 0;
    // A new wave-function step (a new geometry) builds a new COSMO surface.
    COSMO1.built = 0;
    if (RESTAR.irest == 5) {
        // Restart at the correlation step: the stored SCF energy is the reference.
        RESTAR.irest = 0;
        SCFSTATE.converged = FUNCT.e != 0;
    } else {
        aconv_defaults();
        run_scf();
    }

    if (WFNOPT.mplevl > 0) {
        if (!reference_usable("(/,1X,'SCF DID NOT CONVERGE...NO MPLEVL=',I1,' CALCULATION')", WFNOPT.mplevl, true)) {
            return;
        }
        if (WFNOPT.mplevl == 2) DRIVER_STEPS.wfnmp2();
        if (WFNOPT.mplevl == 2 && NEOJOB.neorun == 1 && NEO_STEPS.after_mp2) NEO_STEPS.after_mp2();
        // COSMO with MP2: the SCF and MP2 again with the charges of the relaxed MP2 density, until
        // two MP2 energies agree.
        while (ISEPS.on && COSMO2.mp2iter == 1) {
            run_scf();
            if (!reference_usable("(/,1X,'SCF DID NOT CONVERGE...NO MPLEVL=',I1,' CALCULATION')", WFNOPT.mplevl,
                                  true)) {
                return;
            }
            DRIVER_STEPS.wfnmp2();
        }
        COSMO2.mp2pass = 0;
    }
    if (!(WFNOPT.cctyp == "NONE")) {
        if (!reference_usable("(/,1X,'SCF DID NOT CONVERGE...NO CCTYP=',A8,' CALCULATION')", WFNOPT.cctyp.str(),
                              true)) {
            return;
        }
        DRIVER_STEPS.wfncc();
    }
    if (!(WFNOPT.cityp == "NONE")) {
        if (!(WFNOPT.scftyp == "NONE") &&
            !reference_usable("(/,1X,'SCF DID NOT CONVERGE...NO CITYP=',A8,' CALCULATION')", WFNOPT.cityp.str(),
                              true)) {
            return;
        }
        DRIVER_STEPS.wfnci();
    }
    if (!(WFNOPT.vbtyp == "NONE")) {
        reference_usable("(/,1X,'SCF DID NOT CONVERGE...NO VBTYP=',A8,' CALCULATION')", WFNOPT.vbtyp.str(), false);
        PSILVL.level = 4;
        const double evb = DRIVER_STEPS.vbyrv(1);
        FUNCT.e = evb;
        ENRGYS.w[3] = evb;
        put_energy_record();
        DRIVER_STEPS.propty("VB  ");
    }
    if (!(WFNOPT.tddft == "NONE")) {
        if (!reference_usable("(/,1X,'SCF DID NOT CONVERGE...NO TDDFT=',A8,' CALCULATION')", WFNOPT.tddft.str(),
                              true)) {
            return;
        }
        DRIVER_STEPS.wfntddft();
        put_energy_record();
    }
}

}  // namespace korvid
