// Run-type dispatch, the energy and gradient drivers and the wave-function dispatch.
//
// Every step these drivers call in another subsystem (and each driver itself) is reached
// through the table DRIVER_STEPS. The program runs with the table as built; tests put
// recording steps into it to see the order in which a driver calls its steps.
#pragma once
#include <cstdint>

#include "core/energy.h"
#include "core/word.h"

namespace korvid {

struct DriverSteps {
    // Run-type drivers.
    void (*energx)();
    void (*gradx)();
    void (*hessx)(int32_t, int32_t);
    void (*sigx)(int32_t);
    void (*mexngx)();
    void (*trudgx)();
    void (*glopdr)();
    void (*pimcx)();
    void (*ircx)();
    void (*drcx)();
    void (*mdx)();
    void (*gradex)();
    void (*vscfx)();
    void (*morox)();
    void (*trnmomx)();
    void (*ffldx)();
    void (*tdhfx)();
    void (*tdhfxmain)();
    void (*ramanx)();
    void (*nmrx)();
    void (*efpx)();
    void (*optfmox)();
    // The fragment driver at a new geometry of the main search (its energy and gradient into
    // FUNCT).
    void (*fmox)(int32_t mode);
    void (*fmo0x)();
    void (*bndanx)();
    void (*g3mp2x)();
    void (*nacmex)();
    // Steps of one energy.
    void (*oneei)();
    void (*guesmo)(double&);
    void (*orthdn)();
    void (*dftint)();
    void (*jandk)();
    void (*wfn)();
    void (*efsp)();
    void (*propty)(const char* mode);
    // The polarisable continuum's set-up at this geometry, before a wave function in solvent.
    void (*solvnt)();
    // Its cavitation and dispersion-repulsion energies at this geometry, before the set-up.
    void (*pcmnel)();
    // Steps of a gradient.
    void (*hfgrad)();
    // The gradient of a run of fragments alone: each fragment's force and torque.
    void (*efgrad)();
    void (*cigrad)();
    void (*numgrdx)();
    void (*stvder)();
    void (*jkder)();
    // The continuum solvent's terms of an SCF gradient: stage 0 before the one-electron
    // derivative integrals, stage 1 after the two-electron ones (adds them to FUNCT).
    void (*pcmgrad)(int32_t stage);
    // The two-particle stage of the distributed MP2 gradient, in place of jkder when the MP2 step
    // left it pending.
    void (*pjkdmp2)();
    void (*egout)(const double* grad, int32_t nat);
    void (*egpun)(const double* grad, int32_t nat, const char* group);
    // The gradient in internal coordinates (NZVAR > 0), printed with its maximum and RMS.
    void (*intgrad)();
    // Prints the internal coordinates (mode 0 values, 1 values and gradient); null without them.
    void (*pzandg)(const double* grad, int32_t mode);
    // Steps of the virial scaling.
    void (*normao)(int32_t);
    void (*orbkin)();
    // Steps of the wave function.
    double (*enuc)();
    void (*trmat)();
    void (*rhfcl)();
    void (*uhfop)(double& sz, double& s2);
    void (*rhfgvb)();
    void (*mcscf)();
    void (*erasci)();
    void (*wfnmp2)();
    void (*wfncc)();
    void (*wfnci)();
    double (*vbyrv)(int32_t);  // returns the valence-bond energy
    void (*trucon)();  // constraints of the valence-bond input on the TRUDGE table
    void (*wfntddft)();
};

// The table as the program uses it.
DriverSteps default_driver_steps();
extern DriverSteps DRIVER_STEPS;

// Sends RUNTYP to its driver (one driver per call).
void brnchx(const Word8& runtyp);
// One energy at the current geometry.
void energx();
// Forgets what energx keeps between calls (the virial pass counter, scale factor and slope), as
// at program start.
void energx_reset();
// RUNTYP=GRADIENT: one energy, the gradient, its statistics, print and punch.
void gradx();
// The SCF and the CI gradient assemblies.
void hfgrad();
// The wave function of the current geometry.
void wfn();
// RUNTYP=PIMC place-holder driver.
void pimcx();

// Writes ENRGYS words 1..115 as dictionary record 2.
void put_energy_record();
// The time-limit test of the drivers: true while the limit lies above the CPU time used.
bool time_left();

// Gradient statistics over n Cartesian components, with components below 1e-8 zeroed after they
// count, and nfrag effective fragments whose 3 force and 3 torque components (fgrad, 6 per
// fragment, may be null when nfrag is 0) join the maximum and the sum as they are: returns the
// largest absolute component and the root mean square over n + 6 nfrag.
void gradient_statistics(double* g, int32_t n, const double* fgrad, int32_t nfrag, double& gmax, double& grms);


}  // namespace korvid
