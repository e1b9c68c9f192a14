// Energy and gradient drivers.
#include "core/neo_steps.h"
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/method_off_forms.h"
#include "core/off_forms.h"
#include "core/records/elongation.h"
#include "core/records/mp2par.h"
#include "core/records/nlrc.h"
#include "core/records/pcm.h"
#include "core/records/qfmm.h"
#include "core/records/qmmm.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"

namespace korvid {

void put_energy_record() { dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0); }

bool time_left() {
    double cpu = 0;
    tsecnd(cpu);
    return RESTAR.timlim > cpu;
}

namespace {

// Kept from call to call: the virial pass counter, the scale factor of the previous pass, the
// virial error of the previous pass, the slope in use and the slope kept for the optimiser.
struct VirialPass {
    int32_t pass = 0;
    double s_prev = 1.0;
    double v = 0;
    double v_prev = 0;
    double h = 0;
    double h_kept = 0;
};
VirialPass VP;

// Steps a to j of one energy; false when the energy ended early (fragment-only run, time out).
bool one_energy() {
    // Nothing of this geometry is known yet; a return before the wave function leaves no energy
    // that a caller could take for this geometry's.
    SCFSTATE.converged = false;
    SCFSTATE.timed_out = false;
    FUNCT.e = ENRGYS.w[3];
    if (CTLOPT.coordcod == 4) {
        // The fragment energy has no iterations to fail (the induced dipoles stop the run when
        // they do not converge); fragments that do not interact give an energy of exactly zero.
        DRIVER_STEPS.efsp();
        SCFSTATE.converged = true;
        return false;
    }

    // In a crossing search the search decides: the integrals once per geometry, and the guess
    // or the state's own orbitals.
    const bool mex = RUNOPT.runtyp == "MEX";
    const bool ints = !mex || MEXOPT.integrals != 0;
    if (RESTAR.irest <= 1 && ints) DRIVER_STEPS.oneei();
    if (!time_left()) {
        FUNCT.e = 0;
        SCFSTATE.timed_out = true;
        return false;
    }
    if (mex ? MEXOPT.reuse == 1 : RUNOPT.nevals > 0) {
        DRIVER_STEPS.orthdn();
    } else {
        double ehf = 0;
        DRIVER_STEPS.guesmo(ehf);
    }
    if (!(WFNOPT.dfttyp == "NONE")) DRIVER_STEPS.dftint();
    // A semi-empirical run keeps its two-electron integrals from the one-electron step.
    const bool semi = !(std::string(WFNOPT.semi, 4) == "NONE");
    if (RESTAR.irest <= 1 && !(WFNOPT.scftyp == "NONE") && ints && !semi) {
        // Integrals ordered for a PK-less run, and MCSCF in a non-Abelian group, need the full
        // list rather than the symmetry-unique one.
        const int32_t nt = SYMTRY.nt;
        if ((OUTPUT.nopk == 1 && ORDOPT.norder == 1) || (WFNOPT.scftyp == "MCSCF" && !abelpt())) SYMTRY.nt = 1;
        // A long-range corrected functional first gets its attenuated integrals.
        if (NLRC.lc) {
            NLRC.lrcop = 1;
            DRIVER_STEPS.jandk();
            NLRC.lrcop = 0;
        }
        DRIVER_STEPS.jandk();
        SYMTRY.nt = nt;
    }
    // The nuclear set-up of a NEO run: at later geometries the nuclear orbitals stay in place.
    if (NEOJOB.neorun == 1 && NEO_STEPS.neoset) NEO_STEPS.neoset(1, RUNOPT.nevals == 0 ? 1 : 0);
    if (!time_left()) {
        FUNCT.e = 0;
        SCFSTATE.timed_out = true;
        return false;
    }

    // The continuum: a single-point energy first computes the wave function in the gas phase (the
    // PCM-active flag held at 10), whose energy the results print compares with the one in solvent.
    bool gas_first = false;
    if (PCMPAR.ipcm == 1) {
        PCMPRT.gcavp = PCMPRT.gdisp = PCMPRT.grep = 0;
        DRIVER_STEPS.pcmnel();
        if (RUNOPT.runtyp == "ENERGY" && (PCMITR.modpar & 2) == 0) {
            PCMPAR.ipcm = 10;
            gas_first = true;
        } else {
            DRIVER_STEPS.solvnt();
        }
    }

    const int32_t irest = RESTAR.irest;
    const bool run_wfn = irest <= 2 || irest == 5;
    if (run_wfn) {
        DRIVER_STEPS.wfn();
    } else {
        // The wave function of a restart beyond the SCF stands as stored, and so do its energies
        // (record 2): without them the restarted gradient would take the run for an unconverged one.
        daread(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0);
        FUNCT.e = ENRGYS.w[3];
        SCFSTATE.converged = FUNCT.e != 0;
    }
    // An energy that is no number (broken integrals, a corrupt input) would be taken for a result
    // by every step that follows: it ends the run where it first appears.
    if (!std::isfinite(FUNCT.e)) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(/,1X,'*** ERROR *** THE ENERGY OF THIS GEOMETRY IS NOT A NUMBER (',A,').')",
                   std::string(FUNCT.e != FUNCT.e ? "NAN" : "INFINITE"));
        abrt();
    }
    RUNOPT.nevals += 1;
    if (gas_first) {
        if (!time_left()) {
            FUNCT.e = 0;
            SCFSTATE.timed_out = true;
            return false;
        }
        PCMPRT.egas = WFNOPT.mplevl == 2 ? ENRGMP.empt2 : ENRGYS.w[3];
        PCMPAR.ipcm = 1;
        DRIVER_STEPS.solvnt();
        if (run_wfn) DRIVER_STEPS.wfn();
    }
    return true;
}

// The checks and the gradient of a virial pass; false when energx is done (the optimiser takes
// the scale factor from here).
bool virial_gradient() {
    if (WFNOPT.mplevl > 0 || !(WFNOPT.cityp == "NONE") || !(WFNOPT.cctyp == "NONE") ||
        !(WFNOPT.dfttyp == "NONE") || !(WFNOPT.vbtyp == "NONE")) {
        if (PAR.maswrk) lwrite(6, "VTSCAL IS IMPLEMENTED FOR SCF ONLY");
        abrt();
    }
    const Word8 runtyp = RUNOPT.runtyp;
    const bool search = runtyp == "OPTIMIZE" || runtyp == "SADPOINT";
    if (!(runtyp == "ENERGY") && !search) {
        if (PAR.maswrk) fwrite(6, "(1X,'VIRIAL SCALING ONLY WORKS WITH RUNTYP = ENERGY','OPTIMIZE OR SADPOINT')");
        abrt();
    }
    if (VIRIAL.ivrl == 0) {
        if (search) {
            if (PAR.maswrk) fwrite(6, "(/,1X,'VIRIAL SCALING FOR RUNTYP = OPTIMIZE OR SADPOINT')");
            const double ratio = -ENRGYS.w[13] / (2.0 * ENRGYS.w[14]);
            VIRIAL.vscale = ratio * ratio;
            VIRIAL.vtotal *= VIRIAL.vscale;
            return false;
        }
        if (PAR.maswrk) fwrite(6, "(/,1X,'VIRIAL SCALING FOR RUNTYP = ENERGY')");
    }
    if (FUNCT.e == 0 || !SCFSTATE.converged) {
        if (PAR.maswrk) fwrite(6, "(1X,'SCF HAS APPARENTLY NOT CONVERGED')");
        abrt();
    }
    for (int32_t i = 1; i <= 3 * INFOA.nat; ++i) FUNCT.de[i] = 0;
    if (WFNOPT.cityp == "GUGA") {
        DRIVER_STEPS.cigrad();
    } else {
        DRIVER_STEPS.hfgrad();
    }
    return true;
}

// One step of the virial iteration; false when it has converged.
bool virial_step() {
    double& s = VIRIAL.vscale;
    if (VP.pass == 1) {
        s = 1.0;
        VP.v_prev = 0;
        VP.h = VP.h_kept != 0 ? VP.h_kept : 200.0;
    } else {
        VP.v_prev = VP.v;
    }
    double sum = 0;
    for (int32_t i = 1; i <= INFOA.nat; ++i) {
        for (int k = 0; k < 3; ++k) sum += FUNCT.de[3 * (i - 1) + k + 1] * INFOA.c[i][k];
    }
    VIRIAL.vgrcrd = sum;
    VP.v = sum + 2.0 * ENRGYS.w[14] + ENRGYS.w[13];
    const double v = VP.v;
    if (PAR.maswrk) fwrite(6, "(/,1X,'CURRENT VIRIAL ERROR =',F12.8)", v);
    if (std::fabs(v) < VIRIAL.vtconv) {
        if (PAR.maswrk) {
            fwrite(6, "(1X,'VIRIAL ERROR',F12.8,' IS LESS THAN VTCONV',F12.8,' CONVERGED')", std::fabs(v),
                   VIRIAL.vtconv);
        }
        if (VIRIAL.ivrl != 0) {
            VP.h_kept = VP.h;
        } else {
            VIRIAL.vtscal = 0;
            OUTPUT.nprint = 7;
            DRIVER_STEPS.orbkin();
        }
        return false;
    }
    if (VP.pass > 1) VP.h = (v - VP.v_prev) / (s - VP.s_prev);
    double d = -2.0 * v / (VP.h + std::sqrt(VP.h * VP.h + 4.0 * v * v));
    if (std::fabs(d) > 0.05) d = std::copysign(0.05, d);
    VP.s_prev = s;
    const double snew = s + d;
    const double f = (snew / s) * (snew / s);
    s = snew;
    VIRIAL.vtotal *= f;
    DRIVER_STEPS.normao(1);
    for (int i = 1; i <= MXGTOT; ++i) NSHEL.ex[i] *= f;
    if (PAR.maswrk) {
        fwrite(6, "(/,1X,'SCALING EXPONENTS BY',F12.8,' TOTAL SCALING SO FAR',F12.8)", f, VIRIAL.vtotal);
    }
    DRIVER_STEPS.normao(2);
    if (VIRIAL.maxvt > VP.pass) return true;
    if (PAR.maswrk) fwrite(6, "(1X,'EXCESS NUMBER OF VIRIAL ITERATIONS, MAX GIVEN =',I3)", VIRIAL.maxvt);
    abrt();
}

}  // namespace

void energx_reset() { VP = VirialPass{}; }

void energx() {
    // A QM/MM energy run reports the molecular-mechanics energy of the model first.
    // A fragment run computes many energies: its driver prints the report once.
    if (FELOPT.qmmm != 0 && RUNOPT.runtyp == "ENERGY" && PAR.maswrk && MM_HOOKS.analyze && fmo_fragment_count() == 0)
        MM_HOOKS.analyze();
    FILELINKS.simdat9 = RUNOPT.runtyp == "GLOBOP" ? 2 : 1;
    bool energy_first = true;
    if (VIRIAL.ivrl != 0) {
        // The optimiser hands over its last gradient for the final virial clean-up.
        VP.pass = 1;
        energy_first = false;
    }
    for (;;) {
        if (energy_first) {
            VP.pass += 1;
            if (!one_energy()) return;
            if (VIRIAL.vtscal == 0) return;
            if (!virial_gradient()) return;
        }
        energy_first = true;
        if (!virial_step()) return;
    }
}

void gradient_statistics(double* g, int32_t n, const double* fgrad, int32_t nfrag, double& gmax, double& grms) {
    double sum = 0;
    gmax = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double a = std::fabs(g[i]);
        sum += g[i] * g[i];
        if (a > gmax) gmax = a;
        if (a < 1.0e-8) g[i] = 0;
    }
    for (int32_t i = 0; i < 6 * nfrag; ++i) {
        sum += fgrad[i] * fgrad[i];
        if (std::fabs(fgrad[i]) > gmax) gmax = std::fabs(fgrad[i]);
    }
    const int32_t count = n + 6 * nfrag;
    grms = count > 0 ? std::sqrt(sum / count) : 0;
}

void hfgrad() {
    if (RUNOPT.numgrd != 0) {
        DRIVER_STEPS.numgrdx();
        return;
    }
    if (!(std::string(WFNOPT.semi, 4) == "NONE")) {
        SEMI_HOOKS.mpcgrd(WFNOPT.scftyp);
        RESTAR.irest = 0;
        return;
    }
    // The integral-direct MP2 code finished its gradient inside the MP2 step (record 3).
    if (WFNOPT.mplevl == 2 && MP2PAR.code == "ZUV") {
        daread(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], 3 * INFOA.nat, 3, 0);
        RESTAR.irest = 0;
        return;
    }
    // The excited-state densities were formed without symmetry.
    const bool td = !(WFNOPT.tddft == "NONE");
    if (td) symoff();
    const bool solvent = PCMPAR.ipcm == 1;
    if (solvent) DRIVER_STEPS.pcmgrad(0);
    if (RESTAR.irest < 4) DRIVER_STEPS.stvder();
    if (!time_left()) {
        if (td) symon();
        return;
    }
    if (RESTAR.irest <= 4) {
        if (MP2PXG.pending != 0 && WFNOPT.mplevl == 2)
            DRIVER_STEPS.pjkdmp2();
        else if (QMFM.qfmm && QFMM_HOOKS.gradient)
            QFMM_HOOKS.gradient();
        else
            DRIVER_STEPS.jkder();
    }
    // A step on a cut chain: the fragment's nuclei and frozen density, once the ordinary
    // gradient is whole.
    if (elg_mode() > 2 && elg_cut_flag() != 0 && RESTAR.irest == 5 && ELG_GRAD_HOOKS.cut_terms)
        ELG_GRAD_HOOKS.cut_terms();
    if (solvent) DRIVER_STEPS.pcmgrad(1);
    if (td) symon();
    RESTAR.irest = 0;
}

void gradx() {
    const bool fmo = fmo_fragment_count() != 0;
    const bool fragonly = INFOA.num == 0 && (FILELINKS.nfrg > 0 || CTLOPT.coordcod == 4);
    if (PAR.maswrk && !fmo) {
        fwrite(6, "(/,20X,32(1H-),/,20X,'SINGLE POINT ENERGY AND GRADIENT',/,20X,32(1H-))");
    }
    if (!fmo || WFNOPT.mplevl == 0) FUNCT.e = 0;
    SCFSTATE.converged = false;

    if (fragonly) {
        DRIVER_STEPS.efsp();
        SCFSTATE.converged = true;
    } else {
        DRIVER_STEPS.energx();
    }

    // A zero energy is the SCF's own failure signal; the flag also catches an energy that a later
    // step or an earlier geometry left behind.
    if (((FUNCT.e == 0 && !fragonly) || !SCFSTATE.converged) && !(RUNOPT.exetyp == "CHECK")) {
        if (PAR.maswrk) {
            // A GVB or MCSCF run names its own wave function: its iterations are not the SCF's.
            const Word8& kind = WFNOPT.scftyp;
            if (kind == "MCSCF" || kind == "GVB")
                fwrite(6, "(1X,'NO GRADIENT, THE ',A,' WAVE FUNCTION DID NOT CONVERGE')",
                       std::string(kind == "GVB" ? "GVB" : "MCSCF"));
            else
                fwrite(6, "(1X,'NO GRADIENT, SCF DID NOT CONVERGE')");
        }
        if (fmo) return;
        abrt();
    }

    const int32_t nat = INFOA.nat;
    const int32_t n = 3 * nat;
    for (int32_t i = 1; i <= n; ++i) FUNCT.de[i] = 0;
    if (fragonly) {
        DRIVER_STEPS.efgrad();
        timit(1);
        return;
    }
    if (WFNOPT.cityp == "GUGA") {
        DRIVER_STEPS.cigrad();
    } else {
        DRIVER_STEPS.hfgrad();
    }
    if (FELOPT.qmmm != 0 && !fmo && MM_HOOKS.toys) MM_HOOKS.toys();

    // A gradient that is no number would steer a search or a trajectory anywhere.
    for (int32_t i = 1; i <= n; ++i)
        if (!std::isfinite(FUNCT.de[i])) {
            if (PAR.maswrk)
                fwrite(6, "(/,1X,'*** ERROR *** GRADIENT COMPONENT',I6,' OF ATOM',I5,' IS NOT A NUMBER.')", i,
                       (i + 2) / 3);
            abrt();
        }
    double gmax = 0, grms = 0;
    const int32_t nfrag = FILELINKS.fgrad ? FILELINKS.nfrg : 0;
    gradient_statistics(&FUNCT.de[1], n, FILELINKS.fgrad, nfrag, gmax, grms);
    if (PAR.maswrk && OUTPUT.nprint != -5 && nat > 0) {
        fwrite(6, "(/,25X,22(1H-),/,25X,22HGRADIENT OF THE ENERGY,/,25X,22(1H-))");
        DRIVER_STEPS.egout(&FUNCT.de[1], nat);
        fwrite(6, "(/,19X,'MAXIMUM GRADIENT = ',F14.9,/,23X,'RMS GRADIENT = ',F14.9)", gmax, grms);
    }
    if (!fmo && PAR.maswrk) DRIVER_STEPS.egpun(&FUNCT.de[1], nat, " $GRAD  ");
    // An n-mer of a fragment run is not the molecule the internal coordinates describe.
    if (CTLOPT.nzvar > 0 && !fmo) DRIVER_STEPS.intgrad();
    if (!fmo) {
        const double dipole[3] = {0, 0, 0};
        puvib(IOFILE.ip, IOFILE.iw, RUNOPT.runtyp == "MD" ? 1 : 0, n, 0, 0, 0, FUNCT.e, &FUNCT.de[1], dipole);
        if (PAR.maswrk) fwrite(6, "(/,'..... END OF SINGLE POINT GRADIENT .....')");
    }
    timit(1);
}

}  // namespace korvid
