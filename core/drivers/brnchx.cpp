// Run-type dispatch.
#include "core/drivers.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

struct RunEntry {
    const char* word;
    void (*call)();
};

// RUNTYP=PROP evaluates properties on the initial orbitals, without a wave function.
void prop_run() {
    DRIVER_STEPS.oneei();
    double ehf = 0;
    DRIVER_STEPS.guesmo(ehf);
    DRIVER_STEPS.propty("PROP");
}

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
    const Word8 word = runtyp;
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
