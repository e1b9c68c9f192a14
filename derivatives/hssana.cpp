// METHOD=ANALYTIC: the energy, the integral set-up of the response step, the one-electron
// second derivatives, the dipole-integral derivatives, the two-electron second derivatives, then
// the response step that completes the Hessian and the dipole derivatives.
#include <string>

#include "core/drivers.h"
#include "core/records/mcscf.h"
#include "core/records/pcm.h"
#include "core/records/zrfpar.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "derivatives/anahess.h"
#include "derivatives/cphf_hook.h"
#include "derivatives/hessian.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "core/frames.h"
#include "properties/points.h"
#include "input/off_forms.h"
#include "integrals/prcalc.h"
#include "scf/scf.h"

namespace korvid {

void cphfx_off() { not_connected_off("THE COUPLED-PERTURBED HARTREE-FOCK STEP (CPHFX)"); }

void hssana(int32_t a2) {
    const int iw = IOFILE.iw;
    const Word8& scf = WFNOPT.scftyp;
    for (int k = 1; k <= 7; ++k) HSSPAR.sw[k] = 1;
    if (CPHF_HOOK.cpinp) CPHF_HOOK.cpinp();
    const bool mo_driven = CPHF_HOOK.cphf_mo && CPHF_HOOK.cphf_mo();
    if (PCMPAR.ipcm != 0 || ZRFPAR.iscrf != 0) {
        if (PAR.maswrk) fwrite(iw, "(/,/,1X,'*** ERROR ***',/,1X,'NO ANALYTIC HESSIAN FOR -SCRF- OR -PCM- AT PRESENT')");
        abrt();
    }
    if (a2 == 0) {
        FUNCT.e = 0;
        DRIVER_STEPS.energx();
        if (FUNCT.e == 0 && !(RUNOPT.exetyp == "CHECK")) {
            if (PAR.maswrk) fwrite(iw, "(/,/,1X,'ENERGY DID NOT CONVERGE...ABORTING HESSIAN',/,/)");
            abrt();
        }
    }
    // The wave functions without analytic second derivatives (reached only past the method check,
    // with $FORCE TEST): the method guide's refusal.
    if ((scf == "MCSCF" && !(MCINP.cistep == "ZEDET" || MCINP.cistep == "ORMAS")) || (scf == "GVB" && GVBWFN.npair > 1) ||
        !(WFNOPT.cityp == "NONE")) {
        if (PAR.maswrk) {
            method_guide();
            fwrite(iw, "(1X,'YOUR INPUT MISTAKENLY REQUESTED METHOD=',A8)", Word8("ANALYTIC").str());
        }
        abrt();
    }
    if (PKFIL.pk != 0) {
        if (PAR.maswrk) lwrite(iw, "HSSANA: SOMEHOW THIS IS A -PK- FILE");
        abrt();
    }
    // The AO-driven response reads the integral file without symmetry.
    if (HSSPAR.sw[3] != 0 && OPTSCF.dirscf == 0 && !(RUNOPT.exetyp == "CHECK")) {
        if (!mo_driven && SYMTRY.nt > 1) {
            if (PAR.maswrk) fwrite(iw, "(/,1X,'REGENERATING AO INTEGRAL LIST IN C1 POINT GROUP',' FOR AO-DRIVEN CPHF')");
            symoff();
            DRIVER_STEPS.jandk();
            symon();
        } else if (mo_driven && !abelpt()) {
            if (PAR.maswrk)
                fwrite(iw, "(/,1X,'REGENERATING AO INTEGRAL LIST IN C1 POINT GROUP',' FOR TRANSFORMATION STEP.')");
            symoff();
            DRIVER_STEPS.jandk();
            symon();
        }
    }
    // The MO-driven response reads the MO integrals of the occupied orbitals.
    if (HSSPAR.sw[3] != 0 && mo_driven) {
        int nocc = INFOA.na;
        if (scf == "GVB") nocc = GVBWFN.norb;
        if (!CPHF_HOOK.mo_transform) not_connected_off("THE MO-DRIVEN CPHF (CPHF=MO)");
        CPHF_HOOK.mo_transform(OUTPUT.nprint == -5 ? -5 : 0, nocc, INFOA.nqmt);
    }
    seqopn(FOCKDER_UNIT, "FOCKDER", "UNKNOWN", false, "UNFORMATTED");
    stvdd();
    double xc = 0, yc = 0, zc = 0;
    calcom(xc, yc, zc);
    if (!(RUNOPT.exetyp == "CHECK")) dipint(xc, yc, zc, 0);
    ddint();
    dderjk();
    if (HSSPAR.sw[3] != 0) CPHF_HOOK.cphfx();
}

}  // namespace korvid
