// The steps the drivers call, as the program runs them. A method that is built is connected here
// in place of its stand-in.
#include "cc/cc.h"
#include "ci/guga.h"
#include "core/ci_steps.h"
#include "core/drivers.h"
#include "core/method_off_forms.h"
#include "derivatives/derivatives.h"
#include "derivatives/hessian.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf.h"
#include "mp2/mp2.h"
#include "mp2/mp2pxj.h"
#include "properties/bndana.h"
#include "properties/driver.h"
#include "scf/gvb.h"
#include "scf/scf.h"
#include "scf/uhf.h"
#include "spinorbit/spinorbit.h"

namespace korvid {

DriverSteps default_driver_steps() {
    DriverSteps s{};
    s.energx = energx;
    s.gradx = gradx;
    s.hessx = hessx;
    HESSIAN_STEPS.energx = [] { DRIVER_STEPS.energx(); };
    HESSIAN_STEPS.hfgrad = [] { DRIVER_STEPS.hfgrad(); };
    s.sigx = stand_in::sigx_off;
    s.intgrad = [] { stand_in::step_not_connected("THE GRADIENT IN INTERNAL COORDINATES"); };
    s.pzandg = [](const double*, int32_t) { stand_in::step_not_connected("THE PRINT OF INTERNAL COORDINATES"); };
    s.mexngx = stand_in::mexngx_off;
    s.trudgx = stand_in::trudgx_off;
    s.glopdr = stand_in::glopdr_off;
    s.pimcx = pimcx;
    s.ircx = stand_in::ircx_off;
    s.drcx = stand_in::drcx_off;
    s.mdx = stand_in::mdx_off;
    s.gradex = stand_in::gradex_off;
    s.vscfx = stand_in::vscfx_off;
    // The decomposition lives in the run-type area above this library; the main program connects it.
    s.morox = [] { stand_in::step_not_connected("RUNTYP=MOROKUMA"); };
    s.trnmomx = trnmomx;
    s.ffldx = stand_in::ffldx_off;
    // RUNTYP=TDHF lives in the response area above this library; the main program connects it.
    s.tdhfx = [] { stand_in::step_not_connected("RUNTYP=TDHF"); };
    s.tdhfxmain = [] { stand_in::step_not_connected("RUNTYP=TDHFX"); };
    s.ramanx = ramanx;
    // RUNTYP=NMR lives in the nmr area above this library; the main program connects it.
    s.nmrx = [] { stand_in::step_not_connected("RUNTYP=NMR"); };
    // RUNTYP=MAKEFP lives in the fragment area above this library; the main program connects it.
    s.efpx = [] { stand_in::step_not_connected("RUNTYP=MAKEFP"); };
    s.optfmox = stand_in::optfmox_off;
    s.fmox = stand_in::fmox_off;
    s.fmo0x = stand_in::fmo0x_off;
    s.bndanx = bndanx;
    // RUNTYP=G3MP2 lives in the special run types above this library; the main program connects it.
    s.g3mp2x = [] { stand_in::step_not_connected("RUNTYP=G3MP2"); };
    s.nacmex = stand_in::nacmex_off;
    s.oneei = oneei;
    s.guesmo = guesmo_word;
    s.orthdn = stand_in::orthdn_off;
    s.dftint = stand_in::dftint_off;
    s.jandk = jandk;
    s.wfn = wfn;
    s.efsp = [] { stand_in::step_not_connected("THE EFFECTIVE-FRAGMENT ENERGY"); };
    s.propty = propty;
    s.solvnt = stand_in::solvnt_off;
    s.pcmnel = stand_in::solvnt_off;
    s.hfgrad = hfgrad;
    s.efgrad = [] { stand_in::step_not_connected("THE EFFECTIVE-FRAGMENT GRADIENT"); };
    // The CI gradient lives in the response area above this library; the main program connects it.
    s.cigrad = [] { stand_in::step_not_connected("THE CI GRADIENT"); };
    s.numgrdx = stand_in::numgrdx_off;
    s.stvder = stvder;
    s.jkder = jkder;
    s.pcmgrad = [](int32_t) { stand_in::step_not_connected("THE CONTINUUM-SOLVATION GRADIENT"); };
    s.pjkdmp2 = pjkdmp2;
    s.egout = egout;
    s.egpun = egpun;
    s.normao = stand_in::normao_off;
    s.orbkin = orbkin;
    s.enuc = enuc_molecule;
    s.trmat = trmat;
    s.rhfcl = rhfcl;
    s.uhfop = uhfop;
    s.rhfgvb = rhfgvb;
    s.mcscf = mcscf;
    s.erasci = erasci;
    s.wfnmp2 = wfnmp2;
    s.wfncc = wfncc;
    s.wfnci = wfnci;
    s.vbyrv = stand_in::vbyrv_off;
    // Without the valence-bond package a TRUDGE run has no VB constraints to add.
    s.trucon = [] {};
    s.wfntddft = stand_in::wfntddft_off;
    return s;
}

DriverSteps DRIVER_STEPS = default_driver_steps();

}  // namespace korvid
