// The Kohn-Sham step of the SCF drivers: the grid stages (Hartree-Fock up to SWOFF, then the
// coarse grid, then the fine one) and the exchange-correlation matrix of each iteration.
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/off_forms.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "derivatives/dft_hook.h"
#include "dft/dft.h"
#include "dft/tddft.h"
#include "dft/dftgrad.h"
#include "dft/gridfree.h"
#include "dft/gridlist.h"
#include "dft/grid.h"
#include "dft/scfstep.h"
#include "dft/xc.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "properties/dma.h"
#include "pxj/pxj.h"
#include "scf/dft_hook.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The SCF drivers' iteration print: the master, not in molecular dynamics, and not while a global
// optimisation runs quietly (SIMDAT word 9 = 2). The grid switches are reported under it.
bool iteration_print() { return PAR.maswrk != 0 && !(RUNOPT.runtyp == "MD") && simdat_word9() != 2; }

struct Stage {
    bool held = false;    // Kohn-Sham terms held back until SWOFF
    bool coarse = false;  // the coarse grid is current
    bool first = true;    // the first-call report is still due
    double totkin = 0;    // integrated kinetic-energy density of the last step
    double switchw = 0;   // working coarse-to-fine threshold of this SCF
};
Stage g_stage;

int64_t grid_size(bool fine) {
    const bool leb = DFLEB.nleb[1] != 0 || DFLEB.nleb0[1] != 0;
    if (fine) return int64_t(DFGRID.nrad) * (leb ? DFLEB.nleb[1] : DFGRID.nthe * DFGRID.nphi);
    return int64_t(DFGRID.nrad0) * (leb ? DFLEB.nleb0[1] : DFGRID.nthe0 * DFGRID.nphi0);
}

void report() {
    if (!g_stage.first || !PAR.maswrk) return;
    g_stage.first = false;
    const int iw = IOFILE.iw;
    std::string xn, cn;
    rnamexc(xn, cn);
    fwrite(iw, "(/,5X,'EXCHANGE FUNCTIONAL   =',A10)", xn);
    fwrite(iw, "(5X,'CORRELATION FUNCTIONAL=',A10)", cn);
    const double n = double(DFGRID.nrad) * DFGRID.nang[1] * INFOA.nat;
    const double t = DFGRID.thresh != 0 ? DFGRID.thresh : 0.001 / n;
    if (t < 1.1e-15)
        fwrite(iw, "(5X,'ALL DFT THRESHOLDS ARE TURNED OFF.')");
    else
        fwrite(iw, "(5X,'DFT THRESHOLD         =',E8.3)", t);
    if (!DFGRID.sg1 && grid_size(true) != grid_size(false))
        fwrite(iw, "(5X,'GRID CHANGE THRESHOLD =',E8.3)", DFGRID.switch_);
}

void print_totkin() { fwrite(IOFILE.iw, "(1X,'TOTAL KINETIC ENERGY DENSITY      = ',F20.10)", g_stage.totkin); }

}  // namespace

void dft_scf_setup(double loosen, double& switchw, double& swoff) {
    if (DFTPAR.gfkind != 0) {
        switchw = swoff = 0;
        SCFLINKS.hfscale = DFTPAR.hfxfrc;
        SCFLINKS.lrc = 0;
        return;
    }
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    // The fine grid could never be reached before the SCF converges.
    if (DFGRID.switch_ < SCFOPT.conv) {
        if (master)
            fwrite(iw, "(1X,'* * * ERROR * * *',/,1X,'IT IS ILLOGICAL FOR THE GRID SWITCHING VALUE',' $DFT SWITCH=',1P,"
                       "E7.1,/,1X,'    TO BE SMALLER THAN THE DENSITY CONVERGEN','CE $SCF CONV=',1P,E7.1)",
                   DFGRID.switch_, SCFOPT.conv);
        abrt();
    }
    // A later geometry of a search loosens the grid switch with the density threshold.
    switchw = loosen * DFGRID.switch_;
    swoff = DFGRID.swoff;
    if (g_stage.coarse) swgrid();  // a previous SCF ended on the coarse grid
    g_stage = Stage{false, false, g_stage.first, 0.0, switchw};
    g_stage.held = DFGRID.swoff != 0 && (RUNOPT.nevals == 0 || FMOINF.nfg != 0);
    const bool leb = DFLEB.nleb[1] != 0;
    // The radial-grid advice comes once, before the first report, and judges the grid the run
    // asked for: the coarse grid of the first iterations is not the one the energy is made on.
    const bool first = g_stage.first;
    if (first && master) chkrgrid();
    if (!DFGRID.sg1 && grid_size(true) > grid_size(false)) {
        if (iteration_print()) {
            if (leb)
                fwrite(iw, "(/,1X,'DFT CODE IS SWITCHING FROM THE FINE GRID NRAD=',I3,',  NLEB=',I5,/,22X,'TO THE "
                           "COARSE GRID NRAD0=',I3,', NLEB0=',I5)",
                       DFGRID.nrad, DFLEB.nleb[1], DFGRID.nrad0, DFLEB.nleb0[1]);
            else
                fwrite(iw, "(/,1X,'DFT CODE IS SWITCHING FROM THE FINE GRID NRAD=',I4,',  NTHE, NPHI=',2I3,/,22X,'TO "
                           "THE COARSE GRID NRAD0=',I3,', NTHE0,NPHI0=',2I3)",
                       DFGRID.nrad, DFGRID.nthe, DFGRID.nphi, DFGRID.nrad0, DFGRID.nthe0, DFGRID.nphi0);
        }
        if (!(RUNOPT.exetyp == "CHECK")) {
            swgrid();
            g_stage.coarse = true;
        }
    }
    if (DFGRID.sg1)
        DFGRID.nang[1] = 194, DFGRID.nrad = 50;
    else if (!leb)
        DFGRID.nang[1] = DFGRID.nthe * DFGRID.nphi;
    else
        DFGRID.nang[1] = DFLEB.nleb[1];
    report();
    dftset(first ? 1 : 0);
    if (g_stage.held) {
        if (master)
            fwrite(iw, "(1X,'DFT IS SWITCHED OFF, PERFORMING PURE SCF UNTIL SWOFF',' THRESHOLD IS REACHED.')");
        SCFLINKS.hfscale = 1.0;
        SCFLINKS.lrc = 0;
    } else {
        SCFLINKS.hfscale = DFTPAR.hfxfrc;
        SCFLINKS.lrc = NLRC.lc;
    }
}

bool dft_scf_step(const double* da, const double* db, double* va, double* vb, double& exc, double& nel) {
    exc = nel = 0;
    if (DFTPAR.gfkind != 0) return gridfree_scf_step(da, db, va, vb, exc);
    if (g_stage.held) return false;
    const int l2 = INFOA.num * (INFOA.num + 1) / 2;
    double kin = 0;
    dftexcor(da, db, va, vb, exc, nel, &kin);
    if (PAR.goparr()) {
        pxj_gsumf(2312, va, l2);
        if (db) pxj_gsumf(2313, vb, l2);
        double s[3] = {exc, nel, kin};
        pxj_gsumf(2310, s, 3);
        exc = s[0];
        nel = s[1];
        kin = s[2];
    }
    // Only unique atoms (and octants) carry points: the images' share comes from symmetrising.
    if (SYMTRY.nt > 1) {
        std::vector<double> q(l2);
        symh(va, q.data(), IJPAIR.ia.data());
        if (db) symh(vb, q.data(), IJPAIR.ia.data());
    }
    g_stage.totkin = kin;
    if (METGGA.prttau && PAR.maswrk) print_totkin();
    return true;
}

int dft_scf_after(double denchg, bool fine_ok) {
    if (DFTPAR.gfkind != 0) return 0;
    const bool master = PAR.maswrk != 0;
    // The two switches are tested in turn within one iteration: a density change already below
    // the working SWITCH when the Kohn-Sham terms come on skips the coarse grid. An iteration whose
    // energy rise paused the aids keeps the grid it has.
    int reason = 0;
    if (g_stage.held) {
        if (denchg >= DFGRID.swoff) return 0;
        if (master) fwrite(IOFILE.iw, "(1X,'CONVERGED TO SWOFF, SO DFT CALCULATION IS NOW',' SWITCHED ON.')");
        g_stage.held = false;
        SCFLINKS.hfscale = DFTPAR.hfxfrc;
        SCFLINKS.lrc = NLRC.lc;
        reason = 1;
    }
    if (g_stage.coarse && fine_ok && denchg < g_stage.switchw) {
        if (iteration_print()) fwrite(IOFILE.iw, "(1X,'DFT CODE IS SWITCHING BACK TO THE FINE GRID')");
        swgrid();
        g_stage.coarse = false;
        dftset();
        reason = 2;
    }
    return reason;
}

bool dft_scf_may_converge() { return !g_stage.held && !g_stage.coarse; }

void dft_scf_finish() {
    if (DFTPAR.gfkind != 0) {
        SCFLINKS.hfscale = DFTPAR.hfxfrc;
        return;
    }
    if (METGGA.prttau && PAR.maswrk && !g_stage.held) print_totkin();
    dftexcor_release();
    if (!g_stage.coarse && !g_stage.held && grid_kept_for_gradient()) dftgrid_save();
    if (g_stage.coarse) {
        swgrid();
        g_stage.coarse = false;
    }
    SCFLINKS.hfscale = DFTPAR.hfxfrc;
    SCFLINKS.lrc = NLRC.lc;
}

void dftint() {
    // Only the grid-free method has an integral phase.
    if (DFTPAR.gfkind != 0) dftint_gridfree();
}

void dft_install_hooks() {
    DFT_HOOKS.setup = dft_scf_setup;
    DFT_HOOKS.step = dft_scf_step;
    DFT_HOOKS.after = dft_scf_after;
    DFT_HOOKS.may_converge = dft_scf_may_converge;
    DFT_HOOKS.finish = dft_scf_finish;
    DFT_HOOKS.gridfree = [] { return DFTPAR.gfkind != 0; };
    DFT_HOOKS.gridfree_lines = gridfree_final_lines;
    DFTGRAD_HOOK.dftder = dftder;
    DFTGRAD_HOOK.tdder = tdder;
    DFTGRAD_HOOK.gridfree = gridfree_gradient_size;
    DFTGRAD_HOOK.dftgrd = dftgrd;
    PROPERTY_HOOKS.lebptw = lebptw;
}

}  // namespace korvid
