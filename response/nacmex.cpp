// RUNTYP=NACME: the state-specific gradients of every averaged state of a state-averaged
// determinant MCSCF and the non-adiabatic couplings between every pair of them. The whole run
// works without point-group symmetry; the energy, the derivative integrals and the dipole
// integrals are prepared here and the coupled-perturbed MCSCF step forms the results.
#include <string>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/detwfn.h"
#include "core/run.h"
#include "ci/det.h"
#include "ci/trans.h"
#include "derivatives/anahess.h"
#include "input/contrl.h"
#include "input/symmetry.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "response/response.h"

namespace korvid {

namespace {
void warning() {
    if (PAR.maswrk && RUNOPT.runtyp == "NACME")
        fwrite(IOFILE.iw, "(/,1X,'*** WARNING --NACME-- RESULTS WILL NOT BE',' CORRECT ***',/)");
}
}  // namespace

void nacme_check_weights(const double* wstate, int n) {
    int nw = 0;
    for (int k = 0; k < n; ++k)
        if (wstate[k] > 1.0e-9) ++nw;
    if (nw == 1) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(/,1X,'CONFUSION, ONLY ONE STATE IN SA-MC GRADIENT,',' OR NACME RUN?')");
        abrt();
    }
    // Without any weighted state there is nothing to average, to differentiate or to couple.
    if (nw == 0) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(/,1X,'NO STATE HAS A WSTATE WEIGHT ABOVE 1.0E-9: THE SA-MC GRADIENT',' OR NACME RUN "
                              "NEEDS AT LEAST TWO WEIGHTED STATES.')");
        abrt();
    }
}

void nacmex() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    warning();
    symoff();
    static const int sw[7] = {1, 0, 1, 0, 1, 0, 1};
    for (int k = 1; k <= 7; ++k) HSSPAR.sw[k] = sw[k - 1];
    // The weights of the $DET space, read quietly here as the MCSCF will read it.
    detinp(-23, Word8("DET"));
    nacme_check_weights(&DETWFN.wstate[1], MXDETST);
    cpinp();
    FUNCT.e = 0;
    DRIVER_STEPS.energx();
    const bool check = RUNOPT.exetyp == "CHECK";
    if (FUNCT.e == 0 && !check) {
        if (master) fwrite(iw, "(/,/,1X,'ENERGY DID NOT CONVERGE...ABORTING HESSIAN',/,/)");
        abrt();
    }
    const int32_t dsk = PAR.dskwrk, par = PAR.parall, dirtrf = TRFOPT.dirtrf;
    PAR.parall = 1;
    TRFOPT.dirtrf = 1;
    // The coupled-perturbed step transforms the integrals into its four distributed classes itself.
    if (PAR.dskwrk == 0) seqopn(FOCKDER_UNIT, "FOCKDER", "UNKNOWN", false, "UNFORMATTED");
    stvdd();
    double xc = 0, yc = 0, zc = 0;
    calcom(xc, yc, zc);
    if (!check) dipint(xc, yc, zc, 0);
    ddint();
    dderjk();
    PAR.dskwrk = 1;
    cpmcx();
    symon();
    PAR.dskwrk = dsk, PAR.parall = par, TRFOPT.dirtrf = dirtrf;
    warning();
}

}  // namespace korvid
