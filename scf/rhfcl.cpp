// Closed-shell SCF driver: Fock builds from the stored integrals or computed afresh (direct SCF),
// the convergence aids in their fixed order (second-order steps, DIIS, damping, extrapolation,
// energy minimisation, level shift), the iteration table and tests, and the closing report,
// orbital print and punch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/off_forms.h"
#include "core/semi_hooks.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/pcm.h"
#include "core/rafile.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/off_forms.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "core/records/qfmm.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "core/neo_steps.h"
#include "scf/convergers.h"
#include "scf/cosmo_hook.h"
#include "scf/dft_hook.h"
#include "scf/efp_hook.h"
#include "scf/direct.h"
#include "scf/off_forms.h"
#include "scf/pcm_hook.h"
#include "scf/svp_hook.h"
#include "scf/efppol_hook.h"
#include "scf/zrf_hook.h"
#include "scf/mofrz.h"
#include "scf/scf.h"
#include "scf/scfmi.h"
#include "core/records/moinfo.h"
#include "scf/morohooks.h"
#include "scf/elg_hook.h"

namespace korvid {

namespace {

constexpr int kWork15 = 15;
constexpr int kDiisUnit = 20;
// Quiet iterations of a difference build before the Fock matrix is rebuilt in full.
constexpr int kNitdir = 10;

// Set while this SCF holds WORK15 open.
bool work15_opened = false;

// Frozen-orbital runs: the Fock matrix before the frozen-orbital change, and the orbitals read in.
constexpr int kRecLagrangian = 36, kRecFrozenFock = 317, kRecFrozenReference = 318;
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

}  // namespace

double rhf_loosening(double grms) {
    if (grms > 0.1) return 50;
    if (grms > 0.02) return 20;
    if (grms > 0.005) return 5;
    return 1;
}

void makfv(const double* f, const double* v, double* fv, double* w, const int32_t* ia, int i1, int i2, int nbf,
           int ldv) {
    for (int i = i1; i <= i2; ++i) {
        const double* vi = v + size_t(i - 1) * ldv;
        for (int j = 1; j <= nbf; ++j) {
            double s = 0;
            for (int k = 1; k <= nbf; ++k) s += f[(j >= k ? ia[j] + k : ia[k] + j) - 1] * vi[k - 1];
            w[j - 1] = s;
        }
        std::copy_n(w, nbf, fv + size_t(i - 1) * ldv);
    }
}

void makeij(const double* v, const double* fv, double* r, double* w, int ni, int nj, int nbf, int nocc, int ld) {
    for (int i = 1; i <= ni; ++i) {
        const double fi = i <= nocc ? 2.0 : 1.0;
        const double* fvi = fv + size_t(i - 1) * ld;
        for (int j = 1; j <= nj; ++j) {
            const double* vj = v + size_t(j - 1) * ld;
            double s = 0;
            for (int k = 0; k < nbf; ++k) s += fvi[k] * vj[k];
            w[j - 1] = s;
        }
        for (int j = 1; j <= nj; ++j) r[size_t(i - 1) * ld + j - 1] = fi * w[j - 1];
    }
}

static void rhfcl_pass() {
    // A $SCFMI run blocks the orbitals by fragment: its own driver does the whole SCF.
    if (MIOPT.mirun == 1) {
        scfmi();
        return;
    }
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const Word8 exetyp = RUNOPT.exetyp;
    const bool check = exetyp == "CHECK";
    const int nprint = OUTPUT.nprint;
    const bool dbgword = exetyp == "DEBUG" || exetyp == "RHFCL";
    // Every print level needs the master and a run that a quiet global optimisation does not
    // silence (SIMDAT word 9 = 2); the iteration print is off in molecular dynamics too.
    const bool shown = master && simdat_word9() != 2;
    const bool iprint = shown && !(RUNOPT.runtyp == "MD");
    const bool nprint_on = shown && (nprint != -5 || dbgword);
    const bool debug_all = nprint == 5 || dbgword;  // the same on every process
    const bool debug = shown && debug_all;
    const bool extra = shown && (nprint > 8 || dbgword);
    // Grid Kohn-Sham: the exchange-correlation step comes from the grid code through its hooks.
    const bool grid = SCFLINKS.dft != 0 && DFT_HOOKS.step != nullptr;
    const bool gfree = grid && DFT_HOOKS.gridfree && DFT_HOOKS.gridfree();
    // On the grid the exchange-correlation step is taken before the sum of the two-electron parts
    // (below); a debug print keeps it after.
    const bool xc_early = grid && !gfree && !debug_all;
    // A later elongation step names its semi-empirical method in the title.
    const std::string semi_word(WFNOPT.semi, 4);
    const bool semi_title = elg_mode() > 2 && semi_word != "NONE";
    const std::string label = grid         ? "R-" + WFNOPT.dfttyp.trimmed()
                              : semi_title ? "R-" + semi_word.substr(0, semi_word.find(' '))
                                           : "RHF";

    if (iprint) fwrite(iw, "(/,10X,26(1H-),/,10X,A10,' SCF CALCULATION',/,10X,26(1H-))", label);

    double tstart = 0;
    tsecnd(tstart);
    const double tleft0 = RESTAR.timlim - tstart;
    const int32_t accsel = SCFOPT.accsel;
    bool extrap_on = accsel_has(accsel, ACC_EXTRAP), damp_on = accsel_has(accsel, ACC_DAMP),
         shift_on = accsel_has(accsel, ACC_SHIFT), diis_on = accsel_has(accsel, ACC_DIIS),
         dem_on = accsel_has(accsel, ACC_DEM), soscf_on = accsel_has(accsel, ACC_SOSCF);
    const bool rstrct = accsel_has(accsel, ACC_RSTRCT);
    // The second-order arrays are needed also when DIIS may hand over to SOSCF.
    bool soscf_space = soscf_on || DMPING.swdiis > 0;
    if (SCFOPT.maxit < 1) SCFOPT.maxit = 30;
    const int maxit = SCFOPT.maxit;
    // Semi-empirical: the Fock terms of the pair-integral list (dictionary record 53, eV).
    const bool semi = !(SCFLINKS.mpctyp == "NONE");
    const bool dirscf = OPTSCF.dirscf != 0 && !semi;

    // The main program always connects the Kohn-Sham step; a program built without the DFT area
    // has none to call.
    if ((!(WFNOPT.dfttyp == "NONE") || SCFLINKS.dft) && !grid)
        not_connected_off("THE KOHN-SHAM STEP OF THE RHF DRIVER");
    // Frozen orbitals: the Fock matrix loses the couplings of the frozen orbitals in the basis of
    // the orbitals read in (record 318), and the new orbitals follow the old ones by overlap.
    const bool frz = SCFLINKS.frz != 0;
    // A later elongation step: the region-A orbitals stay frozen, the rest is solved in the frame
    // of the active orbitals.
    const bool elg = elg_mode() > 2;
    if (elg && (!ELG_SCF_HOOKS.start || !ELG_SCF_HOOKS.uerror)) not_connected_off("THE ELONGATION SCF");
    const bool pcm = pcm_in_scf();
    const bool svp = svp_in_scf();
    const bool cosmo = cosmo_in_scf();
    // The exchange-correlation matrix is rebuilt in full every iteration, so no difference builds;
    // neither are the SS(V)PE and COSMO Hamiltonians, which change with the density.
    // A NEO run carries the mean field of the quantum nuclei in the Hamiltonian; its step adds the
    // change of that field to the increment of a difference build.
    const bool neo = NEOJOB.neorun == 1 && NEO_STEPS.neohf;
    // A step on a cut elongation chain adds the frozen fragment's part to each full build.
    const bool elg_cut = elg && elg_cut_flag() != 0;
    if (elg_cut && !(ELG_SCF_HOOKS.cut_fock && ELG_SCF_HOOKS.cut_density)) not_connected_off("THE ELONGATION SCF");
    // The cut-off fragment enters through its frozen density's Coulomb and exchange terms alone:
    // its exchange-correlation part is not on the grid of the kept functions.
    if (elg_cut && grid) {
        if (master) lwrite(iw, "DFT (HYBRID FUNCTIONALS) ARE NOT USED FOR ELONGATION");
        abrt();
    }
    const bool fdiff = dirscf && OPTSCF.fdiff != 0 && !grid && !svp && !cosmo && !elg_cut;

    // A decomposition stage sets the counts and the first occupied orbital of its SCF, and whether
    // it runs in the basis of the monomers' orbitals with couplings removed (the constraint flag);
    // the dictionary records keep the complex's lengths (l1s, l2s, l3s) at every stage.
    // (The stage tables exist once the decomposition has set its monomers up.)
    const bool moro = RUNOPT.runtyp == "MOROKUMA" && SVINFO.num > 0;
    int ifirst = 1, l1s = INFOA.num, l2s = 0, l3s = 0, ctflag = 0;
    if (moro) strhf(INFOA.num, INFOA.na, INFOA.nb, INFOA.ne, ifirst, l1s, l2s, l3s, ctflag);
    const int l0 = INFOA.nqmt, l1 = INFOA.num, l2 = l1 * (l1 + 1) / 2, l3 = l1 * l1, na = INFOA.na;
    if (!moro) l1s = l1, l2s = l2, l3s = l3;
    // Energy of the first iteration, which a decomposition keeps.
    double efirst = 0;
    const int nov = na * (l0 - na);
    const int maxdii = DIISSO.maxdii;

    // Work-space plan (words), reserved from the pool for the whole SCF.
    int64_t words = 8 * int64_t(l1) + l1 + l1 + 3 * int64_t(l3) + l1 + l1 + 2 * int64_t(l2) + l3;
    if (dirscf) {
        int lmax = 0;
        baschk(lmax);
        const int64_t m = lmax <= 1 ? 4 : lmax == 2 ? 6 : lmax == 3 ? 10 : lmax == 4 ? 15 : lmax == 5 ? 21 : 28;
        const int64_t nsh = NSHEL.nshell;
        words += nsh * (nsh + 1) + m * m * m * m + 44100;
    } else if (INT2IC.inmem == 0) {
        words += 2 * INTFIL.nintmx;
    }
    if (diis_on) words += int64_t(maxdii) * maxdii + 2 * int64_t(maxit) + int64_t(maxit) * (maxit + 1) / 2 + 4 * maxdii;
    if (dem_on) words += 2 * int64_t(l3);
    if (soscf_space) words += 4 * int64_t(nov);
    // The continuum's reaction-field operator, tessera vector and stored response matrix.
    if (pcm) {
        const int64_t nts = PCMDIM.nts;
        words += l2 + nts + (PCMITR.ipcmit != 0 ? 0 : nts * nts);
    }
    const int64_t hsq = 2 * int64_t(l2) + l3;
    const bool overlap_hsq = words + hsq >= gotfm() && !dem_on && !shift_on && !pcm && !svp && !cosmo;
    if (!overlap_hsq) words += hsq;
    getfm(words);

    std::vector<double> occ(l1, 0.0);
    for (int i = 0; i < na; ++i) occ[i] = 2.0;

    // Thresholds and the clearing of the convergence state.
    CONV.convw = SCFOPT.conv;
    double etol1 = 1.0e-09, etol2 = 1.0e-07;
    if (dirscf) {
        CONV.convw *= 2;
        etol1 = 1.0e-08;
        etol2 = 1.0e-06;
    }
    // A later geometry of a search starts with thresholds loosened by the size of the gradient
    // (the grid switch of a Kohn-Sham run too).
    double loosen = 1;
    if ((RUNOPT.runtyp == "OPTIMIZE" || RUNOPT.runtyp == "G3MP2") && RUNOPT.nevals > 0 && FMOINF.nfg == 0 &&
        INFOA.nat > 0) {
        double g2 = 0;
        for (int k = 1; k <= 3 * INFOA.nat; ++k) g2 += FUNCT.de[k] * FUNCT.de[k];
        const double h = rhf_loosening(std::sqrt(g2 / (3 * INFOA.nat)));
        loosen = h;
        CONV.convw *= h;
        etol1 *= h;
        etol2 = h * etol1;
    }
    CONV.etot = CONV.eelec = CONV.denchg = 0;
    CONV.nextra = CONV.nextrb = 0;
    ACONV.shift = 0;
    double dele = 0, delep = 0, eavg = 0, diffp = 0, diiserr = 0, gmax = 0;
    if (DMPING.dmpcut <= 0) DMPING.dmpcut = 0;
    double dampf = (damp_on || shift_on) ? 1.0 : 0.0;
    bool passed = false, converged = false;
    bool apass = false, bpass = false, cpass = false;
    int kshift = 0, itdiis = 1, diis_closed = 1, itso = 0, nquiet = 0, rebuilds = 1;
    extrap_reset();
    ACCFLG = {extrap_on, damp_on, shift_on};

    for (int i = 1; i <= std::min(l1, 8192); ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    const int32_t* ia = IJPAIR.ia.data();

    if (pcm) PCM_HOOKS.begin();
    PcmTotals pcmt;

    double dft_switchw = 0, dft_swoff = 0, exc = 0, nelec = 0;
    std::vector<double> vxc(grid ? l2 : 0);
    if (grid) DFT_HOOKS.setup(loosen, dft_switchw, dft_swoff);
    if (iprint) {
        if (nprint_on)
            fwrite(iw,
                   "(/,5X,'NUCLEAR ENERGY = ',F20.10,/,5X,'MAXIT =',I5,5X,'NPUNCH=',I5,/,5X,'EXTRAP=',L1,'  DAMP=',L1,"
                   "'  SHIFT=',L1,'  RSTRCT=',L1,'  DIIS=',L1,'  DEM=',L1,'  SOSCF=',L1)",
                   CONV.enucr, maxit, SCFOPT.npunch, extrap_on, damp_on, shift_on, rstrct, diis_on, dem_on,
                   soscf_space);
        if (grid && !gfree)
            fwrite(iw, "(5X,'    DENSITY MATRIX CONVERGENCE THRESHOLD=',1P,E10.2,/,5X,'COARSE -> FINE DFT GRID SWITCH "
                       "THRESHOLD=',1P,E10.2,' (SWITCH IN $DFT)',/,5X,'              HF -> DFT SWITCH THRESHOLD=',1P,"
                       "E10.2,' (SWOFF IN $DFT)')",
                   CONV.convw, dft_switchw, dft_swoff);
        else
            fwrite(iw, "(5X,'DENSITY MATRIX CONV=',1P,E10.2)", CONV.convw);
        if (nprint_on && soscf_space)
            fwrite(iw, "(5X,'SOSCF WILL OPTIMIZE',I8,' ORBITAL ROTATIONS, SOGTOL=',F8.3)", nov, DIISSO.sogtol);
        if (nprint_on && overlap_hsq)
            fwrite(iw,
                   "(/,1X,'OVERLAPPING STORAGE FOR H,S,Q MATRICES,',1X,'TO SAVE',I10,' WORDS.',/,1X,'ADDING THIS "
                   "AMOUNT',1X,'MAY IMPROVE EFFICIENCY SOMEWHAT.')",
                   hsq);
        if (nprint_on) fwrite(iw, "(5X,'MEMORY REQUIRED FOR RHF ITERS=',I10,' WORDS.')", words);
    }

    // Direct SCF set-up.
    int64_t nint = 0, nskip = 0;
    const bool schwarz = dirscf && INTOPT.schwrz > 0;
    if (dirscf) {
        if (iprint)
            fwrite(iw, "(/,1X,'DIRECT SCF CALCULATION, SCHWRZ=',L1,'   FDIFF=',L1,',  DIRTHR=',E10.2,' NITDIR=',I2)",
                   schwarz, fdiff, DMPING.dirthr, kNitdir);
        direct_setup(schwarz);
    }

    // Orbitals, density, energies and Fock matrix are kept at the records' lengths (the stage's
    // matrix in the first words, the rest zero).
    std::vector<double> h(l2), s(l2), q(l3), d(l2s, 0.0), f(l2s, 0.0), v(l3s, 0.0), e(l1s, 0.0), t1(std::max({l2, l3, l2s})),
        t2(std::max({l2, l3, l2s})), t3(std::max({l2, l3, l2s})), x(8 * size_t(l1));
    std::vector<int> iwrk(l1);
    std::vector<int32_t> iord(l1), iwrk2(l1);
    rd(h.data(), l2, scfrec::HCORE);
    rd(s.data(), l2, scfrec::OVERLAP);
    rd(q.data(), l3, scfrec::QMAT);
    rd(d.data(), l2, scfrec::DENA);
    if (elg && !check) ELG_SCF_HOOKS.start(v.data(), d.data(), s.data());
    // A constrained stage builds its Fock matrices from the AO density of its orbitals while the
    // SCF itself works with their density in the reference-orbital basis; the start is the AO
    // density of the reference orbitals.
    std::vector<double> dao(ctflag ? l3 : 0);
    if (ctflag) std::copy_n(d.data(), l2, dao.data());
    // SS(V)PE: the bare Hamiltonian goes to record 87; each iteration's step returns it with the
    // reaction field in h.
    SvpScf svps;
    std::vector<double> svpv(svp ? l2 : 0);
    if (svp) SVP_HOOKS.begin(h.data(), l2);
    if (cosmo) COSMO_HOOKS.begin(h.data(), l2);
    // Onsager: record 87 keeps the bare Hamiltonian; each step reloads it and adds the field.
    ZrfScf zrf;
    zrf.begin(h.data(), l2, l1);
    // Polarisable fragments: each step restores the bare Hamiltonian and adds the operator of the
    // induced dipoles.
    EfpPolScf efpol;
    efpol.begin(h.data(), l2, l1);
    // The exchange repulsion of second-model fragments after the SCF takes the Fock matrix without
    // the induced dipoles' operator: record 87 keeps the Hamiltonian it came from.
    if (efpol.on()) dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), l2, 87, 0);

    // DIIS space: equations, solution, pivots, history and the work file's record index.
    const int lb = maxit * (maxit + 1) / 2;
    std::vector<double> diis_a, diis_c, diis_b;
    std::vector<int32_t> diis_ipvt, diis_index;
    if (diis_on || soscf_space) {
        diis_a.assign(size_t(maxdii) * maxdii, 0.0);
        diis_c.assign(std::max(maxit, maxdii), 0.0);
        diis_ipvt.assign(std::max(maxit, maxdii), 0);
        diis_b.assign(lb, 0.0);
        diis_index.assign(4 * size_t(maxdii), -1);
    }
    // Second-order space: gradient, previous gradient, inverse Hessian, step, and update work.
    std::vector<double> sg, sgp, shess, sstep, sw(6 * size_t(std::max(nov, 1)));
    if (soscf_space) {
        sg.assign(nov, 0.0);
        sgp.assign(nov, 0.0);
        shess.assign(nov, 0.0);
        sstep.assign(nov, 0.0);
        rd(v.data(), l3, scfrec::VECA);
        rd(e.data(), l1, scfrec::EIGA);
        if (!work15_opened) {
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 0;
            seqopn(kWork15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
            seqrew(kWork15);
            PAR.dskwrk = dsk;
            work15_opened = true;
        }
    }
    // Density from which the Fock matrix of record 14 was built (difference builds).
    std::vector<double> dlast;
    // The density change of a difference build, kept for the NEO step.
    std::vector<double> dneo(neo && fdiff ? l2 : 0);
    // Set while the stored Fock matrix of a difference build holds no reaction field.
    bool pcm_restart = true;
    // Set while the next difference build starts from the Hamiltonian alone (the NEO step then
    // starts its accumulated two-electron matrix afresh).
    bool fresh_build = true;
    auto full_rebuild = [&] {
        std::vector<double> hs(l2s, 0.0);
        std::copy_n(h.data(), l2, hs.data());
        wr(hs.data(), l2s, scfrec::FOCKA);
        std::fill(dlast.begin(), dlast.end(), 0.0);
        pcm_restart = true;
        fresh_build = true;
    };
    if (fdiff) {
        dlast.assign(l2, 0.0);
        full_rebuild();
    }
    std::vector<double> dem1, dem2;
    if (dem_on) {
        dem1.assign(l3, 0.0);
        dem2.assign(l3, 0.0);
    }

    std::vector<double> semiw;
    if (semi) {
        semiw.assign(std::max<int64_t>(SEMI_HOOKS.n2elct(), 1), 0.0);
        if (SEMI_HOOKS.n2elct() > 0) rd(semiw.data(), SEMI_HOOKS.n2elct(), scfrec::SEMI2E);
    }
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(nintmx);
    std::vector<int32_t> ix(2 * nintmx);

    // A large semi-empirical run without symmetry blocks and with the default diagonaliser takes
    // LAPACK's divide and conquer; the orbitals' phases are arbitrary either way (the printed ones
    // get theirs from symmos).
    const bool fast_diag =
        semi && MACHSW.kdiag == 0 && l0 >= kEvdsydFrom && (CTLOPT.noso != 0 || SYMBLK.nirred <= 1);
    // New orbitals from F: diagonalisation in the orthonormal basis.
    auto diagonalise = [&] {
        if (elg) {
            ELG_SCF_HOOKS.diag(f.data(), v.data(), e.data(), 0);
            return;
        }
        tftri(t1.data(), f.data(), q.data(), x.data(), l0, l1, l1);
        std::fill(v.begin(), v.end(), 0.0);
        std::fill(e.begin(), e.end(), 0.0);
        if (!fast_diag) {
            symdia(t1.data(), v.data(), e.data(), x.data(), iwrk.data(), l0, l1, l1);
        } else if (evdsyd(l0, t1.data(), e.data(), v.data(), l1) != 0) {
            if (master) lwrite(iw, "FAILURE IN -SYMDIA-, IRP=", 1);
            abrt();
        }
        tfsqb(v.data(), q.data(), x.data(), l0, l1, l1);
    };
    // Reorders V and E by overlap with the orbitals of record 15.
    auto reorder = [&] {
        rd(t1.data(), l3, scfrec::VECA);
        expnd(s.data(), t2.data(), l1, 0);
        ovlsel(v.data(), e.data(), t1.data(), t2.data(), t3.data(), x.data(), iord.data(), iwrk2.data(), l0, l1);
    };

    double tfock = 0, tsolve = 0, tfock1 = 0, tfockn = 0;
    int iter = 0;
    // NEO: the nuclear energy term of the last step and the count of steps in this SCF.
    double eneo = 0;
    int32_t neo_calls = 0;
    // failed: a second-order step gave up; no_energy: the SCF ended without an energy of its own.
    bool failed = false, no_energy = false;
    // One more Fock build, of the converged density, for a coupled-cluster step that follows.
    int extra_build = 0;
    if (!check) {
        if (iprint) {
            const bool ds = damp_on || shift_on;
            if (ds && soscf_space && !dirscf)
                fwrite(iw, "(/,' ITER EX DEM    TOTAL ENERGY       E CHANGE  DENSITY ','CHANGE     ORB. GRAD      VIR. "
                           "SHIFT       DAMPING')");
            else if (ds && soscf_space)
                fwrite(iw, "(/,115X,'NONZERO     BLOCKS',/,' ITER EX DEM     TOTAL ENERGY        E CHANGE  DENSITY ',"
                           "'CHANGE     ORB. GRAD      VIR. SHIFT       DAMPING','        INTEGRALS    SKIPPED')");
            else if (ds && !dirscf)
                fwrite(iw, "(/,' ITER EX DEM     TOTAL ENERGY        E CHANGE  DENSITY ','CHANGE    DIIS ERROR      "
                           "VIR. SHIFT       DAMPING')");
            else if (ds)
                fwrite(iw, "(/,115X,'NONZERO     BLOCKS',/,' ITER EX DEM     TOTAL ENERGY        E CHANGE  DENSITY ',"
                           "'CHANGE    DIIS ERROR      VIR. SHIFT       DAMPING','        INTEGRALS    SKIPPED')");
            else if (soscf_space && !dirscf)
                fwrite(iw, "(/,' ITER EX DEM     TOTAL ENERGY        E CHANGE  DENSITY ','CHANGE     ORB. GRAD')");
            else if (soscf_space)
                fwrite(iw, "(/,83X,'NONZERO     BLOCKS',/,' ITER EX DEM     TOTAL ENERGY        E CHANGE  DENSITY ',"
                           "'CHANGE     ORB. GRAD      INTEGRALS    SKIPPED')");
            else if (!dirscf)
                fwrite(iw, "(/,' ITER EX DEM     TOTAL ENERGY        E CHANGE  DENSITY ','CHANGE    DIIS ERROR')");
            else
                fwrite(iw, "(/,83X,'NONZERO     BLOCKS',/,' ITER EX DEM     TOTAL ENERGY        E CHANGE  DENSITY ',"
                           "'CHANGE    DIIS ERROR      INTEGRALS    SKIPPED')");
        }
        soscf_space = soscf_on;
        for (iter = 1; iter <= maxit; ++iter) {
            CONV.iter = iter;
            double tt0 = 0, tt1 = 0, tt2 = 0;
            tsecnd(tt0);
            // The exchange-correlation step needs only the density. On the grid it is taken between
            // this process's part of the two-electron matrix and the sum of those parts: its blocks
            // are dealt as processes come free, so one through with its integrals early takes more of
            // them instead of waiting at the sum. (A debug print keeps the step after the Fock
            // matrix's; the test is the same on every process, as the order of the sums must be.)
            bool xc_on = false;
            double exc_now = 0;
            auto xc_step = [&] { xc_on = grid && DFT_HOOKS.step(d.data(), nullptr, vxc.data(), nullptr, exc_now, nelec); };
            // Two-electron part of the Fock matrix.
            if (semi) {
                SEMI_HOOKS.mpcg(f.data(), f.data(), d.data(), nullptr, nullptr, semiw.data(), -0.5);
            } else if (dirscf) {
                if (fdiff)
                    for (int i = 0; i < l2; ++i) t1[i] = d[i] - dlast[i];
                else
                    std::copy_n(d.data(), l2, t1.data());
                std::fill(f.begin(), f.end(), 0.0);
                // The NEO step builds the nuclei's field of the same density change.
                if (neo && fdiff) std::copy_n(t1.data(), l2, dneo.data());
                direct_fock(Word8("RHF"), t1.data(), nullptr, f.data(), nullptr, schwarz, fdiff, nint, nskip);
                if (xc_early) xc_step();
                if (PAR.goparr()) {
                    pxj_gsumf(2101, f.data(), l2);
                    double cnt[2] = {double(nint), double(nskip)};
                    pxj_gsumf(2102, cnt, 2);
                    nint = int64_t(cnt[0]);
                    nskip = int64_t(cnt[1]);
                }
                if (fdiff) std::copy_n(d.data(), l2, dlast.data());
            } else {
                const int32_t dsk = PAR.dskwrk;
                PAR.dskwrk = 1;
                // The long-range exchange from its own file first; hstar then adds the rest.
                if (SCFLINKS.lrc) hstarlc(d.data(), f.data(), buf.data(), ix.data(), nintmx, ia);
                seqrew(IOFILE.is);
                hstar(ctflag ? dao.data() : d.data(), f.data(), buf.data(), ix.data(), nintmx, ia, OUTPUT.nopk, 0);
                PAR.dskwrk = dsk;
                if (xc_early) xc_step();
                if (PAR.goparr()) pxj_gsumf(2101, f.data(), l2);
            }
            if (elg_cut) ELG_SCF_HOOKS.cut_fock(d.data(), f.data());
            if (debug) {
                fwrite(iw, "(/,' *** START OF DEBUG OUTPUT FOR ITERATION',I5)", iter);
                lwrite(iw, "SKELETON FOCK MATRIX");
                prtril(f.data(), l1);
            }
            // The semi-empirical Fock terms are already complete.
            if (!semi) symh(f.data(), t1.data(), ia);
            // The two-electron matrix of a constrained stage in the reference-orbital basis, with
            // the couplings the stage forbids removed, before the Hamiltonian (already in that
            // basis) joins it.
            if (ctflag) ctmotr(t1.data(), f.data(), t2.data(), t3.data(), l1);
            if (debug) {
                lwrite(iw, "SYMMETRIZED FOCK OPERATOR");
                prtril(f.data(), l1);
            }
            if (svp) SVP_HOOKS.step(d.data(), d.data(), h.data(), svpv.data(), l2, l1, iter, svps);
            if (cosmo) COSMO_HOOKS.step(d.data(), h.data(), l2);
            if (zrf.on()) zrf.step(h.data(), fdiff ? f.data() : nullptr, nullptr, d.data(), nullptr, iter);
            if (efpol.on()) efpol.step(h.data(), fdiff ? f.data() : nullptr, nullptr, d.data(), nullptr);
            if (pcm) {
                const int diff = !fdiff ? PCM_FULL : pcm_restart ? PCM_DIFF_RESTART : PCM_DIFF;
                // A covalent boundary's buffer orbitals are the fragment's: the continuum does not
                // see their charge.
                PCM_HOOKS.field(f.data(), nullptr, efpol.continuum_density(d.data()), diff, pcmt);
                pcm_restart = false;
            }
            // NEO step: the nuclei in the field of this density; h becomes the bare Hamiltonian plus
            // their mean field (and a difference build's increment gains the change of that field).
            if (neo) {
                eneo = NEO_STEPS.neohf(h.data(), f.data(), nullptr, d.data(), nullptr, dneo.data(), nullptr, l1,
                                       neo_calls, iter, CONV.enucr, !fdiff ? 0 : fresh_build ? 2 : 1);
            }
            if (fdiff) {
                rd(t1.data(), l2, scfrec::FOCKA);
                for (int i = 0; i < l2; ++i) f[i] += t1[i];
                fresh_build = false;
            } else {
                for (int i = 0; i < l2; ++i) f[i] += h[i];
            }
            // The first iteration of a constrained stage starts from the reference orbitals
            // themselves: the unit matrix, with the stage's occupied block.
            if (ctflag && iter == 1) {
                indden(l1, na, ifirst);
                rd(d.data(), l2, scfrec::DENA);
            }
            // The energy traces are taken before the exchange-correlation matrix joins F.
            const double ehf1 = tracep(d.data(), f.data(), l1), ehf2 = tracep(d.data(), h.data(), l1);
            if (!xc_early) xc_step();
            if (xc_on) {
                exc = exc_now;
                ENRGYS.w[116] = exc;
                ENRGYS.w[117] = nelec;
                for (int i = 0; i < l2; ++i) f[i] += vxc[i];
            }
            wr(f.data(), l2s, scfrec::FOCKA);
            if (frz) wr(f.data(), l2s, kRecFrozenFock);
            if (extra_build > 0) break;
            CONV.eelold = CONV.eelec;
            CONV.eelec = (ehf1 + ehf2) / 2 + exc_now - efpol.buffer_energy(h.data());
            if (frz) {
                rd(t2.data(), l3, kRecFrozenReference);
                tftri(t1.data(), f.data(), t2.data(), x.data(), l0, l1, l1);
                frfock(t1.data(), l0);
                tftrib(f.data(), t1.data(), s.data(), t2.data(), t3.data(), x.data(), l0, l1);
                if (!fdiff && !xc_on) wr(f.data(), l2s, scfrec::FOCKA);
            }
            // The orbitals for the Lagrangian print are read on every process: a dictionary read in a
            // parallel run is a broadcast from the master.
            if (debug_all) rd(v.data(), l3, scfrec::VECA);
            if (debug) {
                fwrite(iw, "(/,8H EHF1 = ,F20.12,8H EHF2 = ,F20.12,7H EHF = ,F20.12)", ehf1, ehf2, CONV.eelec);
                lwrite(iw, "TOTAL FOCK OPERATOR");
                prtril(f.data(), l1);
                makfv(f.data(), v.data(), t1.data(), x.data(), ia, 1, na, l1, l1);
                makeij(v.data(), t1.data(), t2.data(), x.data(), l0, l0, l1, l0, l1);
                lwrite(iw, "LAGRANGE MULTIPLIER MATRIX");
                prsq(t2.data(), na, l0, l1);
            }
            const double eold = CONV.etot;
            CONV.etot = CONV.enucr + CONV.eelec + (pcm ? pcm_energy_terms() : 0.0) + (svp ? svp_energy_term() : 0.0) +
                        eneo;
            delep = dele;
            dele = CONV.etot - eold;
            if (iter == 1) efirst = CONV.etot;
            if (iter == 1 && FMO_ONEEI.first_energy) FMO_ONEEI.first_energy(CONV.etot, d.data(), l1);
            eavg = iter == 1 ? 0 : iter == 2 ? std::abs(dele) : (std::abs(delep) + std::abs(dele) + 0.2 * eavg) / 2.2;
            tsecnd(tt1);

            // Second-order step: it replaces the diagonalisation once the gradient is small.
            bool rotated = false, orbitals_kept = false;
            // An elongation step's first iteration always solves in the active space: its start is
            // built at this geometry, while the orbitals on record 15 (which a second-order first
            // step would take) are those of the previous geometry.
            if (soscf_on && (iter >= 2 || (iter == 1 && RUNOPT.nevals > 0 && !(RUNOPT.runtyp == "HESSIAN") &&
                                           !(RUNOPT.runtyp == "MOROKUMA") && !elg))) {
                sograd(sg.data(), f.data(), v.data(), x.data(), nov, na, l0, l1, gmax);
                // The rotations of the frozen region-A orbitals are no part of the step.
                if (elg) ELG_SCF_HOOKS.mask(sg.data(), nov, gmax);
                if (gmax < 1.0e-08) {
                    CONV.denchg = 0;
                    passed = true;
                    orbitals_kept = true;
                } else if (gmax < DIISSO.sogtol || itso > 0) {
                    if (itso == 0) {
                        dampf = 0;
                        ACONV.shift = 0;
                        if (iprint) fwrite(iw, "(10X,15(1H-),'START SECOND ORDER SCF',15(1H-))");
                        sohess(shess.data(), e.data(), 0, l0, na, na);
                    }
                    ++itso;
                    double* w = sw.data();
                    sonewt(shess.data(), sg.data(), sgp.data(), sstep.data(), w, w + nov, w + 2 * nov, w + 3 * nov,
                           w + 4 * nov, w + 5 * nov, gmax, nov, itso, kWork15);
                    if (gmax == -123.0) {
                        CONV.etot = 0;
                        CONV.eelec = -CONV.enucr;
                        failed = true;
                        break;
                    }
                    sotran(sstep.data(), v.data(), t1.data(), x.data(), 0, l0, l1, na, na, gmax);
                    std::copy(sg.begin(), sg.end(), sgp.begin());
                    rotated = true;
                }
            }

            int nstep = 0;
            bool dem_acted = false;
            // The first orbitals of an elongation step are placed by energy: the starting set
            // they would otherwise follow (by overlap, RSTRCT and DEM) has unit vectors of the
            // new unit's functions for its region-M orbitals, not a state, and the first Fock
            // matrix comes from the previous step's density rather than from that set's.
            const bool follow = !(elg && iter == 1);
            if (!rotated && !orbitals_kept) {
                if (diis_on) {
                    // The frozen orbitals are no eigenvectors of F: their couplings stay out of the
                    // error, which would otherwise never vanish.
                    if (elg) {
                        ELG_SCF_HOOKS.uerror(f.data(), v.data(), s.data(), t3.data(), 1);
                    } else {
                        expnd(f.data(), t1.data(), l1, 0);
                        expnd(s.data(), t2.data(), l1, 0);
                        diiser(t1.data(), d.data(), t2.data(), t3.data(), x.data(), l1, l3, 1, 1);
                    }
                    double dummy = 0;
                    diis(Word8("RHF"), iw, itdiis, q.data(), f.data(), &dummy, t3.data(), &dummy, t1.data(),
                         diis_a.data(), diis_c.data(), diis_ipvt.data(), diis_b.data(), diis_index.data(), x.data(),
                         l1, l2, l3, maxit, lb, 4 * maxdii, diiserr, diis_closed, iprint ? 1 : 0);
                }
                if (damp_on && iter > 2 && itdiis == 1 && !passed)
                    dampd(dele, delep, eavg, dampf, CONV.convw, CONV.denchg, diffp, 0.01);
                if (damp_on) dampf = std::max(dampf, DMPING.dmpcut);
                if ((damp_on || extrap_on) && itdiis == 1 && !passed)
                    extrap(dele, dampf, f.data(), t1.data(), t2.data(), t3.data(), l1, l2, l2s, 23, kshift, 1, 1);
                if (dem_on && (CONV.denchg > DEMOPT.demcut || iter == 1) && follow) {
                    rd(v.data(), l3, scfrec::VECA);
                    tftri(t2.data(), f.data(), v.data(), x.data(), l0, l1, l1);
                    // The search's trial points may not move the frozen region-A orbitals.
                    if (elg) ELG_SCF_HOOKS.freeze(t2.data(), l0);
                    DemWork w{v.data(), h.data(), s.data(), t1.data(), dem1.data(), d.data(), dem2.data(),
                              t3.data(), e.data(), buf.data(), ix.data(), nintmx, ia, l0};
                    demhf(iw, debug ? 1 : 0, CONV.eelec, CONV.enucr, t2.data(), w, l1, l2, na, nstep, OUTPUT.nopk);
                    tftrib(f.data(), t2.data(), s.data(), v.data(), t1.data(), x.data(), l0, l1);
                    rd(d.data(), l2, scfrec::DENA);
                    dem_acted = true;
                }
                if (shift_on && itdiis == 1) {
                    if (!dem_acted) rd(v.data(), l3, scfrec::VECA);
                    levels(f.data(), s.data(), v.data(), t1.data(), t2.data(), t3.data(), x.data(), l0, l1, l2, l3,
                           iter, na, 0, dele, delep, CONV.denchg, kshift, 1, extrap_on ? 1 : 0, passed ? 1 : 0);
                }
                diagonalise();
            }

            if (!orbitals_kept) {
                if ((rstrct && follow) || frz || dem_acted) reorder();
                if (debug) {
                    lwrite(iw, "NEW ORBITALS");
                    prev(v.data(), e.data(), l0, l1, l1);
                }
                std::copy_n(d.data(), l2, t1.data());
                dmtx(d.data(), v.data(), occ.data(), na, l1, l1);
                if (elg_cut) ELG_SCF_HOOKS.cut_density(d.data());
                diffp = CONV.denchg;
                ddiff(t1.data(), d.data(), l2, CONV.denchg);
                // The next Fock build takes the AO density of the new orbitals.
                if (ctflag) dnmoao(dao.data(), t2.data(), v.data(), t3.data(), occ.data(), na, l1);
                if (debug) {
                    lwrite(iw, "NEW DENSITY MATRIX");
                    prtril(d.data(), l1);
                    fwrite(iw, "(' *** END OF DEBUG OUTPUT FOR ITERATION',I5)", iter);
                }
                scfsav(v.data(), d.data(), e.data(), scfrec::VECA, l1s, l2s, l3s);
            }
            tsecnd(tt2);
            tfock += tt1 - tt0;
            tsolve += tt2 - tt1;
            if (iter == 1) tfock1 = tt1 - tt0;
            tfockn = tt1 - tt0;

            if (iprint) {
                const double col7 = soscf_on ? gmax : diiserr;
                if (damp_on || shift_on) {
                    if (dirscf)
                        fwrite(iw, "(1X,3I3,F20.10,F17.10,2F14.9,2F16.9,I15,I11)", iter, CONV.nextra, nstep,
                               CONV.etot, dele, CONV.denchg, col7, ACONV.shift, dampf, nint, nskip);
                    else
                        fwrite(iw, "(1X,3I3,F20.10,F17.10,2F14.9,2F16.9)", iter, CONV.nextra, nstep, CONV.etot, dele,
                               CONV.denchg, col7, ACONV.shift, dampf);
                } else {
                    if (dirscf)
                        fwrite(iw, "(1X,3I3,F20.10,F17.10,2F14.9,I15,I11)", iter, CONV.nextra, nstep, CONV.etot,
                               dele, CONV.denchg, col7, nint, nskip);
                    else
                        fwrite(iw, "(1X,3I3,F20.10,F17.10,2F14.9)", iter, CONV.nextra, nstep, CONV.etot, dele,
                               CONV.denchg, col7);
                }
                flshbf(iw);
            }
            CONV.nextra += 1;

            const double convw = CONV.convw;
            const bool a = CONV.denchg < convw && (std::abs(dele) < 10 * etol1 || CONV.denchg < 0.2 * convw);
            const bool b = std::abs(dele) < etol1 && CONV.denchg < 2 * convw;
            const bool c = diis_on && diiserr < etol2 && CONV.denchg < 2 * convw;
            // With SS(V)PE both tests also need the surface charges converged.
            const bool charges = !svp || svps.convgd == 1;
            // A run with quantum nuclei converges only when the density and energy tests pass
            // together (or the DIIS test), as the nuclei keep moving the density.
            const bool now = neo ? ((a && b) || c) : (a || b || c);
            converged = passed && now && charges && (!grid || DFT_HOOKS.may_converge());
            passed = (a || b || c) && charges;
            svps.conv = passed ? 1 : 0;
            svps.near = CONV.denchg < 100 * convw ? 1 : 0;

            // Switch-overs that restart the aids: Kohn-Sham terms switched on, the fine grid.
            int reason = grid ? DFT_HOOKS.after(CONV.denchg, true) : 0;
            if (fdiff) {
                if (std::abs(dele) < DMPING.dirthr && rebuilds > 0)
                    ++nquiet;
                else
                    nquiet = 0;
                if (nquiet > kNitdir - 1) {
                    nquiet = 0;
                    if (master)
                        fwrite(iw, "(1X,'ENERGY IS NOT DECREASING: FOCK MATRIX WILL BE ','RECOMPUTED.')");
                    --rebuilds;
                    reason = 3;
                }
            }
            if (diis_on && DMPING.swdiis > 0 && CONV.denchg < DMPING.swdiis) {
                itdiis = 1;
                if (OPNNFT.iopen[kDiisUnit] != 0) raclos(kDiisUnit, "DELETE");
                diis_closed = 1;
                diis_on = false;
                soscf_on = true;
                SCFOPT.accsel += 48;
                if (master) fwrite(iw, "(9X,'SWDIIS THRESHOLD HAS BEEN REACHED:',' SWITCHING DIIS OFF.')");
                reason = 4;
            }
            if (reason != 0) {
                apass = bpass = cpass = passed = converged = false;
                extrap_on = damp_on = shift_on = dem_on = false;
                ACCFLG = {false, false, false};
                if (diis_on) {
                    itdiis = 1;
                    if (OPNNFT.iopen[kDiisUnit] != 0) raclos(kDiisUnit, "DELETE");
                    diis_closed = 1;
                }
                if (soscf_on) itso = 0;
                if (reason <= 3 && fdiff) full_rebuild();
            } else if (converged) {
                apass = a;
                bpass = b;
                cpass = c;
                if (soscf_on) {
                    // Canonical orbitals of the converged Fock matrix.
                    diagonalise();
                    if (rstrct || frz) reorder();
                    dmtx(d.data(), v.data(), occ.data(), na, l1, l1);
                    if (elg_cut) ELG_SCF_HOOKS.cut_density(d.data());
                    if (ctflag) dnmoao(dao.data(), t2.data(), v.data(), t3.data(), occ.data(), na, l1);
                    scfsav(v.data(), d.data(), e.data(), scfrec::VECA, l1s, l2s, l3s);
                }
                if (!(WFNOPT.cctyp == "NONE") && extra_build == 0) {
                    ++extra_build;
                    if (master)
                        fwrite(iw, "(/,1X,'RHF HAS CONVERGED, NOW COMPUTING EXACT TOTAL FOCK',' MATRIX',/,1X,'FOR USE "
                                   "DURING THE COUPLED CLUSTER CALCULATION',' THAT FOLLOWS.')");
                    if (fdiff) full_rebuild();
                    --iter;  // the build runs at the same iteration number
                    continue;
                }
                break;
            }

            if (iter == maxit) break;
            double tnow = 0;
            tsecnd(tnow);
            const double rem = RESTAR.timlim - tnow, used = tleft0 - rem;
            // Each process keeps its own CPU time: the master's decides for all of them, which
            // would otherwise part ways at the next global sum.
            int32_t short_of_time = rem <= 2 * used / iter ? 1 : 0;
            if (PAR.goparr() && PAR.nproc > 1) pxj_bcast(2104, 'I', &short_of_time, 1, 0);
            if (short_of_time != 0) {
                // Either way the SCF ends for the time limit, not for want of convergence.
                SCFSTATE.timed_out = true;
                if (passed) {
                    if (master)
                        fwrite(iw, "(/,1X,'... SCF HAS ALMOST CONVERGED BUT ROUTINE STOPPED',' FOR TIMLIM BEFORE "
                                   "ULTIMATE CYCLE ...')");
                } else {
                    CONV.etot = 0;
                    CONV.eelec = -CONV.enucr;
                    no_energy = true;
                    if (master) fwrite(iw, "(/,1X,'SCF IS UNCONVERGED, TOO LITTLE TIME LEFT')");
                }
                break;
            }
        }
        if (converged) {
            if (iprint) {
                if (apass)
                    fwrite(iw, "(/,10X,17(1H-),/,10X,17HDENSITY CONVERGED,/,10X,17(1H-))");
                else if (cpass)
                    fwrite(iw, "(/,10X,14(1H-),/,10X,14HDIIS CONVERGED,/,10X,14(1H-))");
                else if (bpass)
                    fwrite(iw, "(/,10X,16(1H-),/,10X,16HENERGY CONVERGED,/,10X,16(1H-))");
            }
        } else if (!failed && iter >= maxit) {
            if (iprint) fwrite(iw, "(/,1X,'SCF IS UNCONVERGED, TOO MANY ITERATIONS')");
            iter = maxit;
            CONV.iter = maxit;
            CONV.etot = 0;
            CONV.eelec = -CONV.enucr;
            no_energy = true;
        }

        // Closing report.
        const int it = std::max(iter, 1);
        if (iprint) {
            if (dirscf)
                fwrite(iw,
                       "(5X,'TIME TO FORM FOCK OPERATORS=',F10.1,' SECONDS (',F10.1,' SEC/ITER)',/,5X,'FOCK TIME ON "
                       "FIRST ITERATION=',F10.1,', LAST ITERATION=',F10.1,/,5X,'TIME TO SOLVE SCF EQUATIONS=',F10.1,"
                       "' SECONDS (',F10.1,' SEC/ITER)')",
                       tfock, tfock / it, tfock1, tfockn, tsolve, tsolve / it);
            else
                fwrite(iw,
                       "(5X,'TIME TO FORM FOCK OPERATORS=',F10.1,' SECONDS (',F10.1,' SEC/ITER)',/,5X,'TIME TO SOLVE "
                       "SCF EQUATIONS=',F10.1,' SECONDS (',F10.1,' SEC/ITER)')",
                       tfock, tfock / it, tsolve, tsolve / it);
            // An SCF that failed has no energy: a zero printed as the final one would be read as a result.
            if (!failed && !no_energy) {
                fwrite(iw, "(/,1X,'FINAL ',A,' ENERGY IS',F20.10,' AFTER',I4,' ITERATIONS')", label, CONV.etot, iter);
                if (semi)
                    fwrite(iw, "(1X,'HEAT OF FORMATION IS',F15.5,' KCAL/MOL')",
                           CONV.etot * SEMI_HARTREE_KCAL + SEMI_HOOKS.atheat());
                if (gfree) {
                    DFT_HOOKS.gridfree_lines();
                } else if (grid) {
                    fwrite(iw, "(1X,'DFT EXCHANGE + CORRELATION ENERGY = ',F20.10)", exc);
                    fwrite(iw, "(1X,'TOTAL ELECTRON NUMBER             = ',F20.10)", nelec);
                }
            }
        }
        // The exchange repulsion of second-model fragments with the converged orbitals.
        if (converged && !failed && !no_energy && EFP_SCF.paulia) {
            double exrep = 0;
            EFP_SCF.paulia(exrep);
            CONV.etot += exrep;
        }
        if (pcm && iprint) pcm_scf_summary(pcmt, true);
        if (svp && master && !failed && !no_energy) SVP_HOOKS.report(CONV.etot, "RHFCL ");
        if (cosmo && !failed && !no_energy) CONV.etot = COSMO_HOOKS.report(CONV.etot, d.data());
        if (converged) zrf.report();
        if (converged) efpol.report();
        if (neo && converged && !failed && !no_energy) NEO_STEPS.nmoout(SCFOPT.npunch);

        // Virtual orbitals other than the canonical ones, for the steps after the SCF.
        if (!(RUNOPT.runtyp == "MOROKUMA")) {
            if (SCFWFN.mvoq != 0) mvos(v.data(), e.data(), l0, l1, na, SCFWFN.mvoq, INFOA.ne);
            if (SCFWFN.acavo == 1) {
                const int32_t dsk = PAR.dskwrk;
                PAR.dskwrk = 1;
                acavo(SCFWFN.pacavo.data(), v.data(), e.data(), l0, l1, na);
                PAR.dskwrk = dsk;
            }
            if (VVOPAR.vvos != 0) vvos(v.data(), e.data(), l0, l1, na);
        }
        rd(v.data(), l3, scfrec::VECA);
        rd(d.data(), l2, scfrec::DENA);
        rd(e.data(), l1, scfrec::EIGA);
        std::vector<Lab4> lab(l1, Lab4("    "));
        std::copy_n(q.data(), l3, t1.data());
        std::vector<double> wrk(8 * size_t(l1) * l1 + l1);
        symmos(lab.data(), t1.data(), s.data(), v.data(), wrk.data(), l0, l1, l0, l1);
        std::vector<double> labrec(l1s, 0.0);
        for (int i = 0; i < l1; ++i) std::memcpy(&labrec[i], lab[i].c, 4);
        dawrit(IOFILE.idaf, IOFILE.dir(), labrec.data(), l1s, scfrec::LABELA, 1);
        if (nprint_on && !(RUNOPT.runtyp == "MOROKUMA")) {
            std::vector<std::string> labs(l1);
            for (int i = 0; i < l1; ++i) labs[i] = std::string(lab[i].sv());
            prselmo(v.data(), e.data(), labs.data(), l0, l1, l1);
        }
        if (extra) {
            fwrite(iw, "(/,10X,14(1H-),/,10X,14HDENSITY MATRIX,/,10X,14(1H-))");
            prtril(d.data(), l1);
        }
        if (SCFOPT.npunch > 0 && iprint) {
            const std::string date = tmdate();
            std::vector<Word8> title(RUNLAB.title.begin() + 1, RUNLAB.title.end());
            std::string t80;
            for (const auto& w : title) t80 += w.str();
            fwrite(IOFILE.ip,
                   "('--- CLOSED SHELL ORBITALS --- GENERATED AT ',A24,/,A80,/,'E(',A,')=',F20.10,', E(NUC)=',F16.10,"
                   "',',I5,' ITERS')",
                   date, t80, label, CONV.etot, CONV.enucr, iter);
            fwrite(IOFILE.ip, "(A8)", Word8(vec_group_name()));
            pusql(v.data(), SCFOPT.npunch == 2 ? l0 : na, l1, l1);
            fwrite(IOFILE.ip, "(A8)", Word8(" $END"));
        }
        if (frz) {
            std::vector<double> dl(d.begin(), d.begin() + l2);
            rd(t1.data(), l2, kRecFrozenFock);
            rhflag(t1.data(), dl.data(), t2.data(), t3.data(), l1, l2, debug);
            efpol.buffer_lagrangian(t2.data(), h.data());
            wr(t2.data(), l2, kRecLagrangian);
        }
        if (converged) RESTAR.irest = 0;
    }

    // Closing: the scratch files of this SCF do not outlive it.
    if (work15_opened) {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        seqclo(kWork15, "DELETE");
        PAR.dskwrk = dsk;
        work15_opened = false;
    }
    if (OPNNFT.iopen[kDiisUnit] != 0) raclos(kDiisUnit, "DELETE");
    // Unit 20 is closed now, free for the multipole save file of a gradient.
    if (QMFM.qfmm && dirscf && converged && QFMM_HOOKS.scf_end) QFMM_HOOKS.scf_end(d.data(), nullptr, false);
    if (svp) SVP_HOOKS.end();
    if (cosmo) COSMO_HOOKS.end();
    retfm(words);
    if (grid) DFT_HOOKS.finish();

    // The energy of the geometry: an SCF that did not converge (out of iterations or time, or a
    // failed second-order step) is never an energy, whatever CONV keeps for the report.
    FUNCT.e = converged ? CONV.etot : 0.0;
    // A decomposition stage gives the complex's counts back and keeps its first energy.
    if (moro) edrhf(INFOA.num, INFOA.na, INFOA.nb, INFOA.ne, efirst);
    if (iprint) fwrite(iw, "(' ...... END OF RHF CALCULATION ......')");
    timit(1);
}

// The closed-shell SCF. With the continuum's dispersion operator (IDP = 1) it runs twice: first
// without the solvent, for the reference energy and the orbital energies of the transition
// energy, then in the solvent from the first stage's orbitals.
void rhfcl() {
    if (!(PCMPAR.ipcm == 1 && PCMOPT.idp == 1 && MIOPT.mirun != 1)) {
        rhfcl_pass();
        return;
    }
    // The nuclear repulsion holds the nuclei's share of the nuclear charges' reaction field, which
    // the first stage leaves out.
    const double enuc = CONV.enucr;
    CONV.enucr = enuc - PCMCHG.unz;
    PCM_SCF_STAGE = 0;
    rhfcl_pass();
    PCM_SCF_STAGE = 1;
    CONV.enucr = enuc;
    // A first stage that did not converge ends the SCF as any other: no energy.
    if (FUNCT.e == 0 && !(RUNOPT.exetyp == "CHECK")) return;
    PCMOPT.eefle = FUNCT.e;
    if (PCM_HOOKS.dispersion_stage != nullptr) PCM_HOOKS.dispersion_stage();
    rhfcl_pass();
}

}  // namespace korvid
