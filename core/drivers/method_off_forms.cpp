/*
 * Ends a run with a message when it reaches a step that nothing has been connected to. Each off
 * form takes the arguments of the step it fills in for, ignores them and passes a name, mostly the
 * input keyword, to step_not_connected. Control goes one way, from off form to message to abrt,
 * and no state is kept.
 */
#include "core/method_off_forms.h"

#include <string>

#include "core/format.h"
#include "core/run.h"

namespace korvid::stand_in {

// The master process alone prints, so a parallel run shows one message, while abrt stands outside
// the test so that every process calling this ends.
void method_not_available(const char* what) {
    if (PAR.maswrk) lwrite(6, std::string(what) + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

// A step the main program always connects: its default only runs in a program built without the
// area that provides it.
void step_not_connected(const char* what) {
    if (PAR.maswrk) lwrite(6, std::string(what) + " IS NOT CONNECTED IN THIS PROGRAM.");
    abrt();
}

void sigx_off(int32_t) { step_not_connected("THE GEOMETRY SEARCH (RUNTYP=OPTIMIZE OR SADPOINT)"); }
void mexngx_off() { step_not_connected("RUNTYP=MEX"); }
void trudgx_off() { step_not_connected("RUNTYP=TRUDGE"); }
void glopdr_off() { step_not_connected("RUNTYP=GLOBOP"); }
void ircx_off() { step_not_connected("RUNTYP=IRC"); }
void drcx_off() { step_not_connected("RUNTYP=DRC"); }
void mdx_off() { step_not_connected("RUNTYP=MD"); }
void gradex_off() { step_not_connected("RUNTYP=GRADEXTR"); }
void vscfx_off() { step_not_connected("RUNTYP=VSCF"); }
void ffldx_off() { step_not_connected("RUNTYP=FFIELD"); }
void optfmox_off() { step_not_connected("RUNTYP=OPTFMO"); }
void fmox_off(int32_t) { step_not_connected("THE FRAGMENT MOLECULAR ORBITAL DRIVER"); }
void fmo0x_off() { step_not_connected("RUNTYP=FMO0"); }
void nacmex_off() { step_not_connected("RUNTYP=NACME"); }

void orthdn_off() { step_not_connected("RE-USING THE ORBITALS OF THE PREVIOUS GEOMETRY"); }
void dftint_off() { step_not_connected("THE DFT GRID"); }
void solvnt_off() { step_not_connected("THE POLARISABLE CONTINUUM MODEL"); }

void numgrdx_off() { step_not_connected("THE NUMERICAL GRADIENT"); }
void normao_off(int32_t) { step_not_connected("RENORMALISING SCALED BASIS FUNCTIONS"); }

// There is no value to return: the form relies on abrt not coming back, since running off the end
// of a double function is undefined.
double vbyrv_off(int32_t) { step_not_connected("VALENCE BOND (VBTYP)"); }
void wfntddft_off() { step_not_connected("TDDFT"); }

void wfncis_off() { step_not_connected("CITYP=CIS"); }
void neofci_off() { step_not_connected("THE NUCLEAR-ELECTRONIC CI"); }
void fmomul_off() { step_not_connected("THE MULTIPLICITY OF A CI INSIDE A FRAGMENT RUN"); }

}  // namespace korvid::stand_in
