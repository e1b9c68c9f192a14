// Run-type dispatch.
#include <iterator>

#include "core/drivers.h"
#include "core/format.h"
#include "core/method_off_forms.h"
#include "core/run.h"
#include "integrals/integrals.h"

namespace korvid {

// Fills the table of driver and step functions that the run-type dispatch calls through. brnchx
// matches the run word against RUN_TABLE, and the matching entry calls whichever function
// DRIVER_STEPS holds at that moment. The table is a mutable global, so replacing a member
// redirects both the dispatch and the steps prop_run makes, with no change to RUN_TABLE.
DriverSteps default_driver_steps() {
    // Value-initialised, so a pointer member without an assignment below or a default of its own
    // starts null, not indeterminate.
    DriverSteps s{};
    s.energx = energx;
    s.gradx = gradx;
    s.hessx = hessx_off;
    s.sigx = sigx_off;
    s.mexngx = mexngx_off;
    s.trudgx = trudgx_off;
    s.glopdr = glopdr_off;
    s.pimcx = pimcx;
    s.ircx = ircx_off;
    s.drcx = drcx_off;
    s.mdx = mdx_off;
    s.gradex = gradex_off;
    s.vscfx = vscfx_off;
    s.morox = morox_off;
    s.trnmomx = trnmomx_off;
    s.ffldx = ffldx_off;
    s.tdhfx = tdhfx_off;
    s.tdhfxmain = tdhfxmain_off;
    s.ramanx = ramanx_off;
    s.nmrx = nmrx_off;
    s.efpx = efpx_off;
    s.optfmox = optfmox_off;
    s.fmo0x = fmo0x_off;
    s.bndanx = bndanx_off;
    s.g3mp2x = g3mp2x_off;
    s.nacmex = nacmex_off;
    s.oneei = oneei;
    s.guesmo = guesmo_off;
    s.orthdn = orthdn_off;
    s.dftint = dftint_off;
    s.jandk = jandk_off;
    s.wfn = wfn;
    s.efsp = efsp_off;
    s.propty = propty_off;
    s.hfgrad = hfgrad;
    s.cigrad = cigrad_off;
    s.numgrdx = numgrdx_off;
    s.stvder = stvder_off;
    s.jkder = jkder_off;
    s.egout = egout;
    s.egpun = egpun;
    s.normao = normao_off;
    s.orbkin = orbkin_off;
    s.enuc = enuc_bare;
    s.trmat = trmat_off;
    s.rhfcl = rhfcl_off;
    s.uhfop = uhfop_off;
    s.rhfgvb = rhfgvb_off;
    s.mcscf = mcscf_off;
    s.erasci = erasci_off;
    s.wfnmp2 = wfnmp2_off;
    s.wfncc = wfncc_off;
    s.wfnci = wfnci_off;
    s.vbyrv = vbyrv_off;
    s.wfntddft = wfntddft_off;
    return s;
}

// Built during static initialisation. Replace entries after that, since the order of initialisers
// across source files is unspecified.
DriverSteps DRIVER_STEPS = default_driver_steps();

namespace {

// A plain function pointer, so an entry can be a free function or a lambda without captures, but
// not one that carries state.
struct RunEntry {
    const char* word;
    void (*call)();
};

// RUNTYP=PROP evaluates properties on the initial orbitals, without a wave function.
void prop_run() {
    // The order matters: the orbitals from guesmo must exist before propty evaluates anything on
    // them.
    DRIVER_STEPS.oneei();
    double ehf = 0;
    DRIVER_STEPS.guesmo(ehf);
    DRIVER_STEPS.propty("PROP");
}

// Each lambda reads DRIVER_STEPS when it is called, not when this table is built, so later
// replacements take effect. OPTIMIZE and SADPOINT make the identical call sigx(0), so the argument
// does not tell the driver which of the two was asked for.
const RunEntry RUN_TABLE[] = {
    {"ENERGY", [] { DRIVER_STEPS.energx(); }},
    {"GRADIENT", [] { DRIVER_STEPS.gradx(); }},
    {"HESSIAN", [] { DRIVER_STEPS.hessx(0, 0); }},
    {"OPTIMIZE", [] { DRIVER_STEPS.sigx(0); }},
    {"SADPOINT", [] { DRIVER_STEPS.sigx(0); }},
    {"MEX", [] { DRIVER_STEPS.mexngx(); }},
    {"TRUDGE", [] { DRIVER_STEPS.trudgx(); }},
    {"GLOBOP", [] { DRIVER_STEPS.glopdr(); }},
    {"PIMC", [] { DRIVER_STEPS.pimcx(); }},
    {"IRC", [] { DRIVER_STEPS.ircx(); }},
    {"DRC", [] { DRIVER_STEPS.drcx(); }},
    {"MD", [] { DRIVER_STEPS.mdx(); }},
    {"GRADEXTR", [] { DRIVER_STEPS.gradex(); }},
    {"VSCF", [] { DRIVER_STEPS.vscfx(); }},
    {"MOROKUMA", [] { DRIVER_STEPS.morox(); }},
    {"TRANSITN", [] { DRIVER_STEPS.trnmomx(); }},
    {"FFIELD", [] { DRIVER_STEPS.ffldx(); }},
    {"TDHF", [] { DRIVER_STEPS.tdhfx(); }},
    {"TDHFX", [] { DRIVER_STEPS.tdhfxmain(); }},
    {"RAMAN", [] { DRIVER_STEPS.ramanx(); }},
    {"NMR", [] { DRIVER_STEPS.nmrx(); }},
    {"PROP", prop_run},
    {"MAKEFP", [] { DRIVER_STEPS.efpx(); }},
    {"OPTFMO", [] { DRIVER_STEPS.optfmox(); }},
    {"FMO0", [] { DRIVER_STEPS.fmo0x(); }},
    {"BONDANAL", [] { DRIVER_STEPS.bndanx(); }},
    {"G3MP2", [] { DRIVER_STEPS.g3mp2x(); }},
    {"NACME", [] { DRIVER_STEPS.nacmex(); }},
};

}  // namespace

// The word is matched once, on entry: a driver that changes RUNTYP while it runs (the global
// optimiser and the fragment drivers do) must not set off a second driver on the way out.
void brnchx(const Word8& runtyp) {
    // A copy, because the reference may name the very run option that a driver rewrites.
    const Word8 word = runtyp;
    // The first match wins; a word found nowhere in the table returns without running a driver.
    for (const RunEntry& entry : RUN_TABLE) {
        if (word == entry.word) {
            entry.call();
            return;
        }
    }
}

// RUNTYP=PIMC: its input leaves the record at (0, 38) and the driver prints the second word.
void pimcx() {
    const int32_t nfpimc = 38;
    lwrite(6, "EXCELLENT FINAL OUTPUT, EH?  NFPIMC=", nfpimc);
}

}  // namespace korvid
