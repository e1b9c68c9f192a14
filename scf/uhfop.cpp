// Open-shell SCF driver (UHF and ROHF): set-up, the iterations with their Fock builds and
// convergence aids, the convergence tests and the end conditions. The closing steps are in
// uhfend.cpp.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/neo_steps.h"
#include "core/off_forms.h"
#include "core/printers.h"
#include "core/rafile.h"
#include "core/records/pcm.h"
#include "core/records/qfmm.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/convergers.h"
#include "scf/dft_hook.h"
#include "scf/direct.h"
#include "scf/elg_hook.h"
#include "scf/mofrz.h"
#include "scf/off_forms.h"
#include "scf/pcm_hook.h"
#include "scf/scf.h"
#include "scf/uhf.h"
#include "scf/uhf_run.h"

namespace korvid {

namespace uhf_detail {

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

void diagonalise(UhfRun& r, const double* f, double* c, double* e) {
    if (r.elg) {
        ELG_SCF_HOOKS.udiag(f, c, e, c == r.ca.data() ? 1 : 2);
        return;
    }
    tftri(r.w3.data(), f, r.q.data(), r.w4.data(), r.nqmt, r.num, r.num);
    std::fill(c, c + r.l3, 0.0);
    std::fill(e, e + r.num, 0.0);
    symdia(r.w3.data(), c, e, r.v1.data(), r.iv.data(), r.nqmt, r.num, r.num);
    tfsqb(c, r.q.data(), r.w4.data(), r.nqmt, r.num, r.num);
}

}  // namespace uhf_detail

namespace {

using namespace uhf_detail;

constexpr int kWork15 = 15, kWork16 = 16, kDiisUnit = 20;
// RSTRCT in an elongation step: the orbitals are followed from the first iteration after which the
// density changed by less than this (largest element).
constexpr double kSettled = 0.1;
// Iterations after an energy rise during which DIIS and second-order steps may not start.
constexpr int kPause = 5;

// The canonicalisation set MAKEFP forces (alpha closed, open, virtual; beta closed, open, virtual).
constexpr double kRoothaan[7] = {0, -0.5, 0.5, 1.5, 1.5, 0.5, -0.5};

const char* iteration_header(bool soscf, bool dampshift, bool direct) {
    if (direct) {
        if (soscf)
            return dampshift ? "(/,112X,'NONZERO     BLOCKS',/,' ITER EX      TOTAL ENERGY        E CHANGE  DENSITY ',"
                               "'CHANGE    ORB. GRAD       VIR. SHIFT       DAMPING','        INTEGRALS    SKIPPED')"
                             : "(/,80X,'NONZERO     BLOCKS',/,' ITER EX      TOTAL ENERGY        E CHANGE  DENSITY ',"
                               "'CHANGE    ORB. GRAD       INTEGRALS    SKIPPED')";
        return dampshift ? "(/,112X,'NONZERO     BLOCKS',/,' ITER EX      TOTAL ENERGY        E CHANGE  DENSITY ',"
                           "'CHANGE    DIIS ERROR      VIR. SHIFT       DAMPING','        INTEGRALS    SKIPPED')"
                         : "(/,80X,'NONZERO     BLOCKS',/,' ITER EX      TOTAL ENERGY        E CHANGE  DENSITY ',"
                           "'CHANGE    DIIS ERROR      INTEGRALS    SKIPPED')";
    }
    if (soscf)
        return dampshift ? "(/,' ITER EX      TOTAL ENERGY        E CHANGE  DENSITY ','CHANGE    ORB. GRAD       VIR. "
                           "SHIFT       DAMPING')"
                         : "(/,' ITER EX      TOTAL ENERGY        E CHANGE  DENSITY ','CHANGE    ORB. GRAD ')";
    return dampshift ? "(/,' ITER EX      TOTAL ENERGY        E CHANGE  DENSITY ','CHANGE    DIIS ERROR      VIR. "
                       "SHIFT       DAMPING')"
                     : "(/,' ITER EX      TOTAL ENERGY        E CHANGE  DENSITY ','CHANGE    DIIS ERROR')";
}

}  // namespace

void uhfop(double& sz, double& s2) {
    UhfRun r;
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const Word8 exetyp = RUNOPT.exetyp;
    const bool check = exetyp == "CHECK";
    const bool dbgexe = exetyp == "DEBUG" || exetyp == "UHFOP";
    const int nprint = OUTPUT.nprint;
    r.rohf = WFNOPT.scftyp == "ROHF";
    r.grid = SCFLINKS.dft != 0 && DFT_HOOKS.step != nullptr;
    // A later elongation step names its semi-empirical method in the title.
    const std::string semi_word(WFNOPT.semi, 4);
    const bool semi_title = elg_mode() > 2 && semi_word != "NONE";
    r.label = r.grid         ? (r.rohf ? "RO-" : "U-") + WFNOPT.dfttyp.trimmed()
              : semi_title ? (r.rohf ? "RO-" : "U-") + semi_word.substr(0, semi_word.find(' '))
              : r.rohf     ? "ROHF"
                           : "UHF";
    // Every print level needs the master and a run that a quiet global optimisation does not
    // silence (SIMDAT word 9 = 2).
    const bool shown = master && simdat_word9() != 2;
    r.iter_print = shown && !(RUNOPT.runtyp == "MD");
    r.normal = shown && (nprint != -5 || dbgexe);
    r.extra = shown && (nprint > 8 || dbgexe);
    const bool debug_all = nprint == 5 || dbgexe;  // the same on every process
    r.debug = shown && debug_all;

    if (r.iter_print) {
        std::string l11 = r.label;
        l11.resize(11, ' ');
        fwrite(iw, "(/,10X,27(1H-),/,10X,A11,' SCF CALCULATION',/,10X,27(1H-))", l11);
    }

    double tstart = 0;
    tsecnd(tstart);
    const double tleft0 = RESTAR.timlim - tstart;
    const int32_t accsel = SCFOPT.accsel;
    r.extrap = accsel_has(accsel, ACC_EXTRAP);
    r.damp = accsel_has(accsel, ACC_DAMP);
    r.shift = accsel_has(accsel, ACC_SHIFT);
    r.rstrct = accsel_has(accsel, ACC_RSTRCT);
    r.diis = accsel_has(accsel, ACC_DIIS);
    r.soscf = accsel_has(accsel, ACC_SOSCF);
    const bool soscf_setup = r.soscf || DMPING.swdiis > 0;

    // The main program always connects the Kohn-Sham step; a program built without the DFT area
    // has none to call.
    if ((!(WFNOPT.dfttyp == "NONE") || SCFLINKS.dft) && !r.grid)
        not_connected_off("THE KOHN-SHAM STEP OF THE UHF/ROHF DRIVER");
    // A later elongation step: the region-A orbitals of each spin stay frozen, the rest is solved
    // in that spin's frame of the active orbitals.
    r.elg = elg_mode() > 2;
    if (r.elg) {
        if (!ELG_SCF_HOOKS.ustart || !ELG_SCF_HOOKS.udiag || !ELG_SCF_HOOKS.uerror || !ELG_SCF_HOOKS.umask)
            not_connected_off("THE ELONGATION SCF");
        if (elg_cut_flag() != 0 && !(ELG_SCF_HOOKS.ucut_fock && ELG_SCF_HOOKS.ucut_density))
            not_connected_off("THE ELONGATION SCF");
        // The cut-off fragment enters through its frozen densities' Coulomb and exchange terms
        // alone: its exchange-correlation part is not on the grid of the kept functions.
        if (elg_cut_flag() != 0 && r.grid) {
            if (master) lwrite(iw, "DFT (HYBRID FUNCTIONALS) ARE NOT USED FOR ELONGATION");
            abrt();
        }
    }
    r.pcm = pcm_in_scf();
    r.svp = svp_in_scf();

    const int num = r.num = INFOA.num, nqmt = r.nqmt = INFOA.nqmt, na = r.na = INFOA.na, nb = r.nb = INFOA.nb;
    const int l2 = r.l2 = num * (num + 1) / 2, l3 = r.l3 = num * num;
    const int lw = std::max(l2, l3);
    if (SCFOPT.maxit < 1) SCFOPT.maxit = 30;
    const int maxit = SCFOPT.maxit;
    if (DMPING.dmpcut <= 0) DMPING.dmpcut = 0;

    r.h.assign(l2, 0.0);
    r.s.assign(l2, 0.0);
    r.q.assign(l3, 0.0);
    r.ca.assign(l3, 0.0);
    r.ea.assign(num, 0.0);
    r.pa.assign(l2, 0.0);
    r.pb.assign(l2, 0.0);
    r.fa.assign(l2, 0.0);
    r.fb.assign(l2, 0.0);
    if (!r.rohf) {
        r.cb.assign(l3, 0.0);
        r.eb.assign(num, 0.0);
    }
    r.occa.assign(num, 0.0);
    r.occb.assign(num, 0.0);
    for (int i = 0; i < na; ++i) r.occa[i] = 1.0;
    for (int i = 0; i < nb; ++i) r.occb[i] = 1.0;
    for (auto* w : {&r.w1, &r.w2, &r.w3, &r.w4}) w->assign(lw, 0.0);
    r.v1.assign(8 * size_t(num), 0.0);
    r.iv.assign(num, 0);
    for (int i = 1; i <= std::min(num, 8192); ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    const int32_t* ia = IJPAIR.ia.data();

    // Thresholds; a later geometry of an optimisation starts from looser ones.
    r.sogtol_in = DIISSO.sogtol;
    r.ethrsh_in = DIISSO.ethrsh;
    double rms = 0;
    if ((RUNOPT.runtyp == "OPTIMIZE" || RUNOPT.runtyp == "G3MP2") && RUNOPT.nevals > 0 && FMOINF.nfg == 0 &&
        INFOA.nat > 0) {
        double g2 = 0;
        for (int k = 1; k <= 3 * INFOA.nat; ++k) g2 += FUNCT.de[k] * FUNCT.de[k];
        rms = std::sqrt(g2 / (3 * INFOA.nat));
    }
    const UhfThresholds thr = uhf_thresholds(SCFOPT.conv, OPTSCF.dirscf != 0, rms);
    CONV.convw = thr.convw;

    CONV.etot = CONV.eelec = CONV.denchg = 0;
    CONV.iter = 1;
    CONV.nextra = CONV.nextrb = 0;
    ACONV.shift = 0;
    double dampf = (r.damp || r.shift) ? 1.0 : 0.0;
    extrap_reset();
    ACCFLG = {r.extrap, r.damp, r.shift};

    const int64_t nintmx = INTFIL.nintmx;
    const int64_t nbuf = nintmx;
    std::vector<double> buf(nbuf), pbuf(nbuf), kbuf(nbuf);
    std::vector<int32_t> ix(2 * nbuf);
    const int64_t words = 2 * int64_t(l2) + l3 + 2 * (int64_t(l3) + num) + 4 * int64_t(l2) + 2 * int64_t(num) +
                          4 * int64_t(lw) + 9 * int64_t(num) + 3 * nbuf + 2 * nbuf +
                          (r.diis ? int64_t(DIISSO.maxdii) * DIISSO.maxdii + int64_t(maxit) * (maxit + 1) / 2 +
                                        2 * int64_t(maxit) + 4 * int64_t(DIISSO.maxdii)
                                  : 0) +
                          (!soscf_setup ? 0
                           : r.rohf     ? int64_t(na) * (nqmt - na) + int64_t(nb) * (nqmt - nb) +
                                          4 * (int64_t(na - nb) * nb + int64_t(na) * (nqmt - na))
                                        : 4 * (int64_t(na) * (nqmt - na) + int64_t(nb) * (nqmt - nb))) +
                          (r.pcm ? int64_t(l2) + PCMDIM.nts +
                                       (PCMITR.ipcmit != 0 ? 0 : int64_t(PCMDIM.nts) * PCMDIM.nts)
                                 : 0);

    double dft_switchw = 0, dft_swoff = 0;
    std::vector<double> vxa(r.grid ? l2 : 0), vxb(r.grid ? l2 : 0);
    if (r.grid) DFT_HOOKS.setup(thr.loosen, dft_switchw, dft_swoff);
    const bool gfree = r.grid && DFT_HOOKS.gridfree && DFT_HOOKS.gridfree();
    // On the grid the exchange-correlation step needs only the densities, so it is taken between this
    // process's part of the two-electron matrices and the sum of those parts: its blocks are dealt as
    // processes come free, and one through with its integrals early takes more of them instead of
    // waiting at the sum. A debug print keeps it after the skeleton matrices are printed (the test is
    // the same on every process, as the order of the collective steps must be).
    const bool xc_early = r.grid && !gfree && !debug_all;
    if (r.iter_print) {
        if (r.normal)
            fwrite(iw,
                   "(/,5X,'NUCLEAR ENERGY = ',F20.10,/,5X,'MAXIT =',I3,5X,'NPUNCH=',I3,5X,'MULT=',I3,/,5X,'EXTRAP=',L1,"
                   "'  DAMP=',L1,'  SHIFT=',L1,'  RSTRCT=',L1,'  DIIS=',L1,'  SOSCF=',L1)",
                   CONV.enucr, maxit, SCFOPT.npunch, INFOA.mul, r.extrap, r.damp, r.shift, r.rstrct, r.diis,
                   soscf_setup);
        if (r.grid && !(DFT_HOOKS.gridfree && DFT_HOOKS.gridfree()))
            fwrite(iw, "(5X,'    DENSITY MATRIX CONVERGENCE THRESHOLD=',1P,E10.2,/,5X,'COARSE -> FINE DFT GRID SWITCH "
                       "THRESHOLD=',1P,E10.2,' (SWITCH IN $DFT)',/,5X,'              HF -> DFT SWITCH THRESHOLD=',1P,"
                       "E10.2,' (SWOFF IN $DFT)')",
                   CONV.convw, dft_switchw, dft_swoff);
        else
            fwrite(iw, "(5X,'DENSITY MATRIX CONV=',1P,E10.2)", CONV.convw);
        if (r.normal) {
            if (r.rohf) {
                const auto& c = SCFWFN.rocoef;
                fwrite(iw,
                       "(5X,'ROHF CANONICALIZATION PARAMETERS',/,5X,8X,'C-C',5X,'O-O',5X,'V-V',/,5X,'ALPHA',3F8.4,/,"
                       "5X,'BETA ',3F8.4)",
                       c[1], c[2], c[3], c[4], c[5], c[6]);
            }
            if (soscf_setup) {
                if (r.rohf)
                    fwrite(iw, "(5X,'SOSCF WILL OPTIMIZE',I8,' ORBITAL ROTATION ANGLES.',' SOGTOL=',1P,E10.3)",
                           (na - nb) * nb + na * (nqmt - na), DIISSO.sogtol);
                else
                    fwrite(iw,
                           "(5X,'SOSCF WILL OPTIMIZE',I8,' ALPHA AND',I8,' BETA ROTATION ANGLES.',/,5X,'SOGTOL=',1P,"
                           "E10.3)",
                           na * (nqmt - na), nb * (nqmt - nb), DIISSO.sogtol);
            }
            fwrite(iw, "(5X,'MEMORY REQUIRED FOR UHF/ROHF ITERS=',I10,' WORDS.')", words);
        }
    }

    rd(r.h.data(), l2, scfrec::HCORE);
    if (r.svp) {
        r.svpv.assign(l2, 0.0);
        SVP_HOOKS.begin(r.h.data(), l2);
    }
    r.zrf.begin(r.h.data(), l2, num);
    r.efpol.begin(r.h.data(), l2, num);
    rd(r.s.data(), l2, scfrec::OVERLAP);
    rd(r.q.data(), l3, scfrec::QMAT);
    rd(r.ca.data(), l3, scfrec::VECA);
    rd(r.pa.data(), l2, scfrec::DENA);
    rd(r.pb.data(), l2, scfrec::DENB);
    // Without beta electrons the beta orbitals are cleared in the first iteration; the guess need
    // not have stored any.
    if (!r.rohf && nb > 0) rd(r.cb.data(), l3, scfrec::VECB);
    if (r.elg && !check) ELG_SCF_HOOKS.ustart(r.ca.data(), r.cb.data(), r.pa.data(), r.pb.data(), r.s.data());

    // DIIS storage: equations, solution, pivots, the packed history and the work file's index.
    const int maxdii = DIISSO.maxdii, lb = maxit * (maxit + 1) / 2;
    std::vector<double> diis_a, diis_c, diis_b, erra, errb;
    std::vector<int32_t> diis_ipvt, diis_index;
    if (r.diis) {
        diis_a.assign(size_t(maxdii) * maxdii, 0.0);
        diis_c.assign(std::max(maxit, maxdii), 0.0);
        diis_ipvt.assign(std::max(maxit, maxdii), 0);
        diis_b.assign(lb, 0.0);
        diis_index.assign(4 * size_t(maxdii), -1);
        erra.assign(l3, 0.0);
        errb.assign(l3, 0.0);
    }
    // Second-order storage: per spin (UHF) or for the combined rotations (ROHF), the gradient, its
    // previous value, the inverse Hessian and the step; six vectors of update work.
    const int nrota = na * (nqmt - na), nrotb = nb * (nqmt - nb), nrotro = (na - nb) * nb + na * (nqmt - na);
    struct SoSpin {
        std::vector<double> g, gp, h, s;
        int its = 0;  // steps in the update history of this set
        void size(int n) { g.assign(n, 0.0), gp.assign(n, 0.0), h.assign(n, 0.0), s.assign(n, 0.0); }
    } soa, sob, soro;
    std::vector<double> sow;
    if (soscf_setup) {
        soa.size(nrota);
        sob.size(nrotb);
        if (r.rohf) soro.size(nrotro);
        sow.assign(6 * size_t(std::max({nrota, nrotb, nrotro, 1})), 0.0);
        rd(r.ea.data(), num, scfrec::EIGA);
        if (!r.rohf && nb > 0) rd(r.eb.data(), num, scfrec::EIGB);
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        for (int unit : {kWork15, kWork16}) {
            if (unit == kWork16 && r.rohf) continue;
            if (!OPNNFT.iopen[unit]) seqopn(unit, unit == kWork15 ? "WORK15" : "WORK16", "UNKNOWN", false, "UNFORMATTED");
            seqrew(unit);
        }
        PAR.dskwrk = dsk;
        r.work15_open = true;
    }

    if (check) {
        r.end = UhfEnd::check;
        finish(r, sz, s2);
        return;
    }

    // Direct SCF: with FDIFF the first build sees the whole density against records 14 and 18
    // holding H, so it is a full build.
    // The exchange-correlation matrices are rebuilt in full every iteration, so no difference builds;
    // neither is the SS(V)PE Hamiltonian, which changes with the density.
    // Semi-empirical: the Fock terms of the pair-integral list (dictionary record 53, eV).
    const bool semi = !(SCFLINKS.mpctyp == "NONE");
    std::vector<double> semiw, semip;
    if (semi) {
        semiw.assign(std::max<int64_t>(SEMI_HOOKS.n2elct(), 1), 0.0);
        if (SEMI_HOOKS.n2elct() > 0) rd(semiw.data(), SEMI_HOOKS.n2elct(), scfrec::SEMI2E);
        semip.assign(l2, 0.0);
    }
    // A step on a cut elongation chain adds the frozen fragment's part to each full build.
    const bool elg_cut = r.elg && elg_cut_flag() != 0;
    const bool dirscf = OPTSCF.dirscf != 0 && !semi,
               fdiff = dirscf && OPTSCF.fdiff != 0 && !r.grid && !r.svp && !elg_cut;
    const bool schwarz = dirscf && INTOPT.schwrz > 0;
    // NEO: the quantum nuclei are solved in every iteration, their mean field joins the Hamiltonian
    // and their energy term the total; the density change of a difference build is kept for them.
    const bool neo = NEOJOB.neorun == 1 && NEO_STEPS.neohf;
    double eneo = 0;
    int32_t neo_calls = 0;
    std::vector<double> dneoa(neo && fdiff ? l2 : 0), dneob(neo && fdiff ? l2 : 0);
    std::vector<double> prev_pa, prev_pb;
    // Set while the stored Fock matrices of a difference build hold no reaction field.
    bool pcm_restart = true;
    // Set while the next difference build starts from the Hamiltonian alone.
    bool fresh_build = true;
    auto full_build_next = [&] {
        wr(r.h.data(), l2, scfrec::FOCKA);
        wr(r.h.data(), l2, scfrec::FOCKB);
        std::fill(prev_pa.begin(), prev_pa.end(), 0.0);
        std::fill(prev_pb.begin(), prev_pb.end(), 0.0);
        pcm_restart = true;
        fresh_build = true;
    };
    if (r.pcm) PCM_HOOKS.begin();
    int64_t nint = 0, nskip = 0;
    if (dirscf) {
        if (r.iter_print) fwrite(iw, "(/,1X,'DIRECT SCF CALCULATION, SCHWRZ=',L1,'   FDIFF=',L1)", schwarz, fdiff);
        direct_setup(schwarz);
        if (fdiff) {
            prev_pa.assign(l2, 0.0);
            prev_pb.assign(l2, 0.0);
            full_build_next();
        }
    }

    if (r.iter_print) fwrite(iw, iteration_header(r.soscf, r.damp || r.shift, dirscf));

    // Starting orbitals for RSTRCT and for frozen orbitals, and the square overlap they are
    // compared with.
    const bool frz = SCFLINKS.frz != 0;
    r.follow = r.rstrct || frz;
    // A later elongation step starts from its own orbitals, not from those $VEC gave and IFRZ
    // numbers: its first columns are region A's (frozen by the step anyway) and region B's, so
    // there the switch only makes the new orbitals follow the old ones; it holds none.
    const bool hold = frz && !r.elg;
    r.follow_set = !r.elg;
    if (r.follow) {
        r.ssq.assign(l3, 0.0);
        cpytsq(r.s.data(), r.ssq.data(), num, 1);
        r.olda = r.ca;
        if (!r.rohf && nb > 0) r.oldb = r.cb;
    }

    int iex = 0, kshift = 0, pause = kPause, extra_build = 0, itdiis = 1, diis_closed = 1, itso = 0, lscount = 0;
    bool pass_prev = false, converged = false, so_failed = false;
    UhfTests tests;
    double dele = 0, delep = 0, eavg = 0, diffp = 0, derr = 0, gmax = 0;
    double sogtolw = DIISSO.sogtol, ethrshw = DIISSO.ethrsh;
    // Permission to go to the fine grid: given by every grid Fock build, taken away by an energy
    // rise that pauses the aids, so the grid does not change in the iteration of a pause.
    bool fine_ok = true;
    int iter = 1;
    for (;;) {
        CONV.iter = iter;
        double exc_now = 0;
        bool xc_on = false;
        auto xc_step = [&] {
            xc_on = r.grid && DFT_HOOKS.step(r.pa.data(), r.pb.data(), vxa.data(), vxb.data(), exc_now, r.nelec);
        };
        if (semi) {
            SEMI_HOOKS.mpcg(r.fa.data(), r.fb.data(), semip.data(), r.pa.data(), r.pb.data(), semiw.data(), -1.0);
        } else if (dirscf) {
            // Two-electron parts from the integrals computed now, of the density change with FDIFF.
            if (fdiff) {
                for (int k = 0; k < l2; ++k) {
                    r.w1[k] = r.pa[k] - prev_pa[k];
                    r.w2[k] = r.pb[k] - prev_pb[k];
                }
            } else {
                std::copy_n(r.pa.data(), l2, r.w1.data());
                std::copy_n(r.pb.data(), l2, r.w2.data());
            }
            std::fill(r.fa.begin(), r.fa.end(), 0.0);
            std::fill(r.fb.begin(), r.fb.end(), 0.0);
            if (neo && fdiff) {
                std::copy_n(r.w1.data(), l2, dneoa.data());
                std::copy_n(r.w2.data(), l2, dneob.data());
            }
            direct_fock(WFNOPT.scftyp, r.w1.data(), r.w2.data(), r.fa.data(), r.fb.data(), schwarz, fdiff, nint,
                        nskip);
            if (fdiff) {
                prev_pa = r.pa;
                prev_pb = r.pb;
            }
        } else {
            // Two-electron parts from this process's integral file.
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 1;
            if (SCFLINKS.lrc)
                hstarlcu(r.pa.data(), r.fa.data(), r.pb.data(), r.fb.data(), buf.data(), ix.data(), nintmx, ia);
            seqrew(IOFILE.is);
            hstaru(r.pa.data(), r.fa.data(), r.pb.data(), r.fb.data(), buf.data(), ix.data(), pbuf.data(),
                   kbuf.data(), nintmx, ia, OUTPUT.nopk);
            PAR.dskwrk = dsk;
        }
        if (xc_early) xc_step();
        if (PAR.goparr()) {
            pxj_gsumf(1000, r.fa.data(), l2);
            pxj_gsumf(1001, r.fb.data(), l2);
            if (dirscf) {
                double cnt[2] = {double(nint), double(nskip)};
                pxj_gsumf(1002, cnt, 2);
                nint = int64_t(cnt[0]);
                nskip = int64_t(cnt[1]);
            }
        }
        if (elg_cut) ELG_SCF_HOOKS.ucut_fock(r.fa.data(), r.fb.data());
        if (r.debug) {
            lwrite(iw, "*** START OF DEBUG OUTPUT FOR ITERATION", iter);
            lwrite(iw, "ALPHA SKELETON FOCK MATRIX");
            prtril(r.fa.data(), num);
            lwrite(iw, "BETA SKELETON FOCK MATRIX");
            prtril(r.fb.data(), num);
        }
        if (!semi) {
            symh(r.fa.data(), r.w1.data(), ia);
            symh(r.fb.data(), r.w1.data(), ia);
        }
        if (r.debug) {
            lwrite(iw, "ALPHA SYMMETRIZED FOCK MATRIX");
            prtril(r.fa.data(), num);
            lwrite(iw, "BETA SYMMETRIZED FOCK MATRIX");
            prtril(r.fb.data(), num);
        }
        if (r.svp) SVP_HOOKS.step(r.pa.data(), r.pb.data(), r.h.data(), r.svpv.data(), l2, num, iter, r.svps);
        if (r.zrf.on())
            r.zrf.step(r.h.data(), fdiff ? r.fa.data() : nullptr, fdiff ? r.fb.data() : nullptr, r.pa.data(),
                       r.pb.data(), iter);
        if (r.efpol.on())
            r.efpol.step(r.h.data(), fdiff ? r.fa.data() : nullptr, fdiff ? r.fb.data() : nullptr, r.pa.data(),
                         r.pb.data());
        if (r.pcm) {
            // The reaction field of the total density; a covalent boundary's buffer orbitals are the
            // fragment's, and the continuum does not see their charge.
            for (int k = 0; k < l2; ++k) r.w1[k] = r.pa[k] + r.pb[k];
            PCM_HOOKS.field(r.fa.data(), r.fb.data(), r.efpol.continuum_density(r.w1.data()),
                            !fdiff ? PCM_FULL : pcm_restart ? PCM_DIFF_RESTART : PCM_DIFF, r.pcmt);
            pcm_restart = false;
        }
        // NEO step: the nuclei in the field of this density; h becomes the bare Hamiltonian plus their
        // mean field (and the increments of a difference build gain the change of that field).
        if (neo)
            eneo = NEO_STEPS.neohf(r.h.data(), r.fa.data(), r.fb.data(), r.pa.data(), r.pb.data(), dneoa.data(),
                                   dneob.data(), num, neo_calls, iter, CONV.enucr, !fdiff ? 0 : fresh_build ? 2 : 1);
        if (fdiff) {
            // The change is added to the Fock matrices of the previous build.
            rd(r.w1.data(), l2, scfrec::FOCKA);
            rd(r.w2.data(), l2, scfrec::FOCKB);
            for (int k = 0; k < l2; ++k) {
                r.fa[k] += r.w1[k];
                r.fb[k] += r.w2[k];
            }
            fresh_build = false;
        } else {
            for (int k = 0; k < l2; ++k) {
                r.fa[k] += r.h[k];
                r.fb[k] += r.h[k];
            }
        }
        // Kohn-Sham: the exchange-correlation matrices join F; xcd keeps their trace out of the energy.
        double xcd = 0;
        if (!xc_early) xc_step();
        if (xc_on) {
            r.exc = exc_now;
            fine_ok = true;
            xcd = 0.5 * (tracep(r.pa.data(), vxa.data(), num) + tracep(r.pb.data(), vxb.data(), num));
            for (int k = 0; k < l2; ++k) {
                r.fa[k] += vxa[k];
                r.fb[k] += vxb[k];
            }
        }
        wr(r.fa.data(), l2, scfrec::FOCKA);
        wr(r.fb.data(), l2, scfrec::FOCKB);
        // The extra build for coupled cluster only stores the Fock matrices of the converged density.
        if (extra_build > 0) break;
        if (r.debug) {
            lwrite(iw, "ALPHA TOTAL FOCK MATRIX");
            prtril(r.fa.data(), num);
            lwrite(iw, "BETA TOTAL FOCK MATRIX");
            prtril(r.fb.data(), num);
        }

        CONV.eelold = CONV.eelec;
        const double ehf1 = tracep(r.pa.data(), r.h.data(), num) + tracep(r.pb.data(), r.h.data(), num);
        const double ehf2 = tracep(r.pa.data(), r.fa.data(), num) + tracep(r.pb.data(), r.fb.data(), num);
        CONV.eelec = 0.5 * (ehf1 + ehf2) - xcd + exc_now - r.efpol.buffer_energy(r.h.data());
        if (r.debug) fwrite(iw, "(/,8H EHF1 = ,F20.12,8H EHF2 = ,F20.12,7H EHF = ,F20.12)", ehf1, ehf2, CONV.eelec);
        const double e =
            CONV.eelec + CONV.enucr + (r.pcm ? pcm_energy_terms() : 0.0) + (r.svp ? svp_energy_term() : 0.0) + eneo;
        delep = dele;
        dele = e - CONV.etot;
        CONV.etot = e;
        eavg = iter == 1 ? 0 : iter == 2 ? std::abs(dele) : (0.2 * eavg + std::abs(delep) + std::abs(dele)) / 2.2;
        // UHF with frozen orbitals: both spin operators lose their frozen couplings (ROHF's
        // operator loses them in rofock). The records keep the full matrices.
        if (hold && !r.rohf) {
            frzfck(r.fa.data(), r.ca.data(), r.s.data(), nqmt, num);
            if (nb > 0) frzfck(r.fb.data(), r.cb.data(), r.s.data(), nqmt, num);
        }

        // An energy rise pauses DIIS or the second-order steps (UHF only).
        auto pause_reset = [&] {
            pause = 0;
            fine_ok = false;
            pass_prev = false;
            lscount = 0;
            ACONV.shift = 0;
            if (r.damp || r.shift) dampf = 1.0;
        };
        const bool rise = dele > 0 && dele < 0.005;
        if (!r.rohf && r.diis && itdiis != 1 && pause > kPause && rise && dele + delep > 1.0e-06) {
            // Back to the Fock matrices of an earlier stored DIIS iteration.
            const int k = itdiis - (delep > 0 ? 3 : 2);
            const int slot = std::max(1, k % maxdii + 1);
            raread(kDiisUnit, diis_index.data(), r.fa.data(), l2, 2 * maxdii + slot, 0);
            raread(kDiisUnit, diis_index.data(), r.fb.data(), l2, 3 * maxdii + slot, 0);
            itdiis = 1;
            if (OPNNFT.iopen[kDiisUnit]) raclos(kDiisUnit, "DELETE");
            diis_closed = 1;
            ethrshw = 0.9 * std::min(ethrshw, derr);
            pause_reset();
            if (r.iter_print)
                fwrite(iw, "(1X,'NEXT ENERGY RISES: SWITCHING DIIS OFF FOR',I3,' ITERS, NEW ETHRSH=',1P,E9.2)", kPause,
                       ethrshw);
            wdisk(r.fa.data(), r.fa.data(), r.fa.data(), 23, l2);
            wdisk(r.fb.data(), r.fb.data(), r.fb.data(), 26, l2);
        }
        if (!r.rohf && r.soscf && itso > 0 && rise && dele + delep > 1.0e-08) {
            itso = soa.its = sob.its = soro.its = 0;
            sogtolw = 0.9 * std::min(sogtolw, gmax);
            pause_reset();
            if (r.iter_print)
                fwrite(iw, "(1X,'NEXT ENERGY RISES: SWITCHING SOSCF OFF FOR',I3,' ITERS, NEW SOGTOL=',1P,E9.2)", kPause,
                       sogtolw);
            wdisk(r.fa.data(), r.fa.data(), r.fa.data(), 23, l2);
            wdisk(r.fb.data(), r.fb.data(), r.fb.data(), 26, l2);
        }
        // Thresholds in force for this iteration (zero during a pause of the aids).
        ++pause;
        DIISSO.sogtol = pause > 5 ? sogtolw : 0.0;
        DIISSO.ethrsh = pause > 5 ? ethrshw : 0.0;

        if (r.rohf) wr(r.fa.data(), l2, 51);
        // Second-order step, once the orbital gradient is small enough (or one has been taken).
        bool second_order = false;
        const bool so_allowed =
            r.soscf && (iter > 1 || (RUNOPT.nevals > 0 && !(RUNOPT.runtyp == "HESSIAN") && FMOINF.nfg == 1));
        if (so_allowed) {
            double gmaxa = 0, gmaxb = 0;
            sograd(soa.g.data(), r.fa.data(), r.ca.data(), r.v1.data(), nrota, na, nqmt, num, gmaxa);
            if (nb >= 1) sograd(sob.g.data(), r.fb.data(), r.cbeta(), r.v1.data(), nrotb, nb, nqmt, num, gmaxb);
            gmax = std::max(gmaxa, gmaxb);
            if (r.rohf) sogrro(soro.g.data(), soa.g.data(), sob.g.data(), nrotro, 0, 0, nqmt, na, nb, gmax);
            // Nor does one move a frozen region-A orbital of an elongation step.
            if (r.elg && r.rohf) {
                ELG_SCF_HOOKS.umask(soro.g.data(), nrotro, gmax, 3);
            } else if (r.elg) {
                ELG_SCF_HOOKS.umask(soa.g.data(), nrota, gmaxa, 1);
                ELG_SCF_HOOKS.umask(sob.g.data(), nrotb, gmaxb, 2);
                gmax = std::max(gmaxa, gmaxb);
            }
            // No rotation moves a frozen orbital.
            if (hold) {
                auto absmax = [](const double* g, int n) {
                    double m = 0;
                    for (int k = 0; k < n; ++k) m = std::max(m, std::abs(g[k]));
                    return m;
                };
                if (r.rohf) {
                    frzgrd(soro.g.data(), nqmt - nb);
                    gmax = absmax(soro.g.data(), nrotro);
                } else {
                    frzgrd(soa.g.data(), nqmt - na);
                    gmaxa = absmax(soa.g.data(), nrota);
                    if (nb >= 1) {
                        frzgrd(sob.g.data(), nqmt - nb);
                        gmaxb = absmax(sob.g.data(), nrotb);
                    }
                    gmax = std::max(gmaxa, gmaxb);
                }
            }
            if (itso > 0 || gmax < DIISSO.sogtol) {
                second_order = true;
                kshift = 0;
                if (r.damp || r.shift) dampf = 1.0;
                if (itso == 0) {
                    dampf = 0;
                    ACONV.shift = 0;
                    if (r.iter_print) fwrite(iw, "(10X,15(1H-),'START SECOND ORDER SCF',15(1H-))");
                    if (r.rohf) {
                        sohess(soro.h.data(), r.ea.data(), 0, nqmt, na, nb);
                    } else {
                        sohess(soa.h.data(), r.ea.data(), 0, nqmt, na, na);
                        if (nb >= 1) sohess(sob.h.data(), r.eb.data(), 0, nqmt, nb, nb);
                    }
                } else {
                    ACONV.shift = 0;
                }
                ++itso;
                // One quasi-Newton step of a set; false when the converger gave up.
                auto step = [&](SoSpin& so, double g, int nrot, int unit, double* c, int nocc, int nclosed) {
                    ++so.its;
                    double* w = sow.data();
                    sonewt(so.h.data(), so.g.data(), so.gp.data(), so.s.data(), w, w + nrot, w + 2 * nrot, w + 3 * nrot,
                           w + 4 * nrot, w + 5 * nrot, g, nrot, so.its, unit);
                    if (g == -123.0) return false;
                    sotran(so.s.data(), c, r.w3.data(), r.v1.data(), 0, nqmt, num, nocc, nclosed, g);
                    so.gp = so.g;
                    return true;
                };
                bool ok = true;
                if (r.rohf) {
                    ok = step(soro, gmax, nrotro, kWork15, r.ca.data(), na, nb);
                } else {
                    ok = step(soa, gmaxa, nrota, kWork15, r.ca.data(), na, na);
                    if (ok && nb > 0) ok = step(sob, gmaxb, nrotb, kWork16, r.cb.data(), nb, nb);
                }
                if (!ok) {
                    so_failed = true;
                    break;
                }
            }
        }

        if (!second_order) {
            // First-order step.
            if (r.rohf) {
                rofock(r.fa.data(), r.fb.data(), r.w1.data(), r.ca.data(), r.v1.data(), r.s.data(), r.w2.data(), na,
                       nb, 0, nqmt, num, l2, l3, r.debug);
                wr(r.fa.data(), l2, scfrec::FOCKA);
            }
            if (r.diis) {
                expnd(r.s.data(), r.w2.data(), num, 0);
                if (r.rohf && r.elg) {
                    ELG_SCF_HOOKS.uerror(r.fa.data(), r.ca.data(), r.s.data(), erra.data(), 1);
                } else if (r.rohf) {
                    for (int k = 0; k < l2; ++k) r.pa[k] += r.pb[k];
                    expnd(r.fa.data(), r.w1.data(), num, 0);
                    diiser(r.w1.data(), r.pa.data(), r.w2.data(), erra.data(), r.v1.data(), num, l3, 1, 1);
                    for (int k = 0; k < l2; ++k) r.pa[k] -= r.pb[k];
                } else if (r.elg) {
                    ELG_SCF_HOOKS.uerror(r.fa.data(), r.ca.data(), r.s.data(), erra.data(), 1);
                    ELG_SCF_HOOKS.uerror(r.fb.data(), r.cb.data(), r.s.data(), errb.data(), 2);
                } else {
                    expnd(r.fa.data(), r.w1.data(), num, 0);
                    diiser(r.w1.data(), r.pa.data(), r.w2.data(), erra.data(), r.v1.data(), num, l3, 1, 1);
                    expnd(r.fb.data(), r.w1.data(), num, 0);
                    diiser(r.w1.data(), r.pb.data(), r.w2.data(), errb.data(), r.v1.data(), num, l3, 1, 1);
                }
                diis(WFNOPT.scftyp, iw, itdiis, r.q.data(), r.fa.data(), r.fb.data(), erra.data(), errb.data(),
                     r.w1.data(), diis_a.data(), diis_c.data(), diis_ipvt.data(), diis_b.data(), diis_index.data(),
                     r.w2.data(), num, l2, l3, maxit, lb, 4 * maxdii, derr, diis_closed, r.iter_print ? 1 : 0);
                if (itdiis > 1) {
                    lscount = 0;
                    ACONV.shift = 0;
                    if (r.damp || r.shift) dampf = 1.0;
                }
            }
            const bool diis_idle = itdiis == 1;
            if (r.damp && iter > 2 && diis_idle && !pass_prev)
                dampd(dele, delep, eavg, dampf, CONV.convw, CONV.denchg, diffp, 0.01);
            dampf = std::max(dampf, DMPING.dmpcut);
            if ((r.extrap || r.damp) && diis_idle && !pass_prev)
                extrap(dele, dampf, r.fa.data(), r.w1.data(), r.w2.data(), r.w3.data(), num, l2, l2, 23, kshift, 1,
                       1);
            if (CONV.nextra == 0) iex = 0;
            if (r.shift && diis_idle) {
                ++lscount;
                levels(r.fa.data(), r.s.data(), r.ca.data(), r.w3.data(), r.w4.data(), r.w1.data(), r.v1.data(), nqmt,
                       num, l2, 0, lscount, r.rohf ? nb : na, r.rohf ? na - nb : 0, dele, delep, CONV.denchg, kshift,
                       1, r.extrap, pass_prev);
            }
            diagonalise(r, r.fa.data(), r.ca.data(), r.ea.data());
            if (!r.rohf && nb > 0) {
                if (r.extrap && diis_idle && !pass_prev) {
                    // The beta matrix takes the shift that the alpha calls chose. The beta
                    // extrapolation may reset the shift (to 0.8 on an unsteady energy); between the
                    // two level-shift calls that would shift the spins differently in one iteration,
                    // and the less shifted spin could change its occupation alone (UHF OH with DAMP
                    // and SHIFT ended on an excited state that way).
                    const double alpha_shift = ACONV.shift;
                    extrap(dele, dampf, r.fb.data(), r.w1.data(), r.w2.data(), r.w3.data(), num, l2, l2, 26, kshift,
                           2, 1);
                    ACONV.shift = alpha_shift;
                }
                if (CONV.nextrb == 0) iex = 0;
                if (r.shift && diis_idle)
                    levels(r.fb.data(), r.s.data(), r.cb.data(), r.w3.data(), r.w4.data(), r.w1.data(), r.v1.data(),
                           nqmt, num, l2, 0, lscount, nb, 0, dele, delep, CONV.denchg, kshift, 2, r.extrap, pass_prev);
                diagonalise(r, r.fb.data(), r.cb.data(), r.eb.data());
            }
        }
        // The first orbitals of an elongation step are placed by energy: the starting set has unit
        // vectors of the new unit's functions for region M, no state to follow, and the first
        // iterations may still move an unpaired electron (region B's pairs with the new unit, and
        // one appears at the new end; following the first iteration's orbitals held it in place,
        // and the SCF never converged). The orbitals follow those of the first iteration after
        // which the density has settled.
        if (r.follow && !r.follow_set) {
            if (iter > 1 && CONV.denchg < kSettled) {
                r.olda = r.ca;
                if (!r.rohf) r.oldb = r.cb;
                r.follow_set = true;
            }
        } else if (r.follow) {
            follow_start(r);
        }
        if (r.debug) {
            lwrite(iw, "NEW ALPHA ORBITALS");
            prev(r.ca.data(), r.ea.data(), nqmt, num, num);
            if (!r.rohf && nb > 0) {
                lwrite(iw, "NEW BETA ORBITALS");
                prev(r.cb.data(), r.eb.data(), nqmt, num, num);
            }
        }

        // New densities and their change.
        double da = 0, db = 0;
        std::copy_n(r.pa.data(), l2, r.w1.data());
        dmtx(r.pa.data(), r.ca.data(), r.occa.data(), na, num, num);
        if (elg_cut) ELG_SCF_HOOKS.ucut_density(r.pa.data(), 1);
        ddiff(r.w1.data(), r.pa.data(), l2, da);
        if (nb > 0) {
            std::copy_n(r.pb.data(), l2, r.w2.data());
            dmtx(r.pb.data(), r.cbeta(), r.occb.data(), nb, num, num);
            if (elg_cut) ELG_SCF_HOOKS.ucut_density(r.pb.data(), 2);
            ddiff(r.w2.data(), r.pb.data(), l2, db);
        } else {
            std::fill_n(r.w2.data(), l2, 0.0);
            std::fill(r.pb.begin(), r.pb.end(), 0.0);
            // A later elongation step keeps its beta start, all vacant and never solved for: the
            // localisation after the step divides it into the regions' vacant beta sets.
            if (!r.rohf) {
                if (!r.elg) std::fill(r.cb.begin(), r.cb.end(), 0.0);
                std::fill(r.eb.begin(), r.eb.end(), 0.0);
            }
        }
        diffp = CONV.denchg;
        CONV.denchg = da + db;
        if (r.debug) {
            lwrite(iw, "NEW ALPHA DENSITY MATRIX");
            prtril(r.pa.data(), num);
            lwrite(iw, "NEW BETA DENSITY MATRIX");
            prtril(r.pb.data(), num);
            lwrite(iw, "*** END OF DEBUG OUTPUT FOR ITERATION", iter);
        }
        // Between iterations FA and record 14 hold the alpha Fock matrix.
        if (r.rohf) {
            rd(r.fa.data(), l2, 51);
            wr(r.fa.data(), l2, scfrec::FOCKA);
        }

        if (r.iter_print) {
            const double err = r.soscf ? gmax : derr;
            if ((r.damp || r.shift) && dirscf)
                fwrite(iw, "(1X,2I3,F20.10,F17.10,2F14.9,2F16.9,I15,I11)", iter, iex, CONV.etot, dele, CONV.denchg,
                       err, ACONV.shift, dampf, nint, nskip);
            else if (r.damp || r.shift)
                fwrite(iw, "(1X,2I3,F20.10,F17.10,2F14.9,2F16.9)", iter, iex, CONV.etot, dele, CONV.denchg, err,
                       ACONV.shift, dampf);
            else if (dirscf)
                fwrite(iw, "(1X,2I3,F20.10,F17.10,2F14.9,I15,I11)", iter, iex, CONV.etot, dele, CONV.denchg, err,
                       nint, nskip);
            else
                fwrite(iw, "(1X,2I3,F20.10,F17.10,2F14.9)", iter, iex, CONV.etot, dele, CONV.denchg, err);
            flshbf(iw);
        }
        CONV.nextra += 1;
        CONV.nextrb += 1;
        iex += 1;

        tests = uhf_tests(thr, CONV.denchg, dele, r.diis, derr);
        // With SS(V)PE both tests also need the surface charges converged.
        const bool passed = tests.passed() && (!r.svp || r.svps.convgd == 1);
        // With quantum nuclei the density and energy tests must pass together (or the DIIS test).
        const bool now = neo ? tests.neo_passed() && (!r.svp || r.svps.convgd == 1) : passed;
        converged = pass_prev && now && (!r.grid || DFT_HOOKS.may_converge());
        pass_prev = passed;
        r.svps.conv = passed ? 1 : 0;
        r.svps.near = CONV.denchg < 100 * thr.convw ? 1 : 0;
        // Kohn-Sham terms switched on, or the fine grid: the aids start afresh.
        if (r.grid && DFT_HOOKS.after(CONV.denchg, fine_ok) != 0) {
            converged = pass_prev = false;
            if (r.diis) {
                itdiis = 1;
                if (OPNNFT.iopen[kDiisUnit]) raclos(kDiisUnit, "DELETE");
                diis_closed = 1;
            }
            itso = soa.its = sob.its = soro.its = 0;
        }

        // DIIS hands over to the second-order steps below SWDIIS; the simple aids end with it.
        if (r.diis && DMPING.swdiis > 0 && CONV.denchg < DMPING.swdiis) {
            itdiis = 1;
            if (OPNNFT.iopen[kDiisUnit]) raclos(kDiisUnit, "DELETE");
            diis_closed = 1;
            r.diis = false;
            r.soscf = true;
            if (FMOINF.nfg == 0) SCFOPT.accsel += 48;
            if (master) fwrite(iw, "(9X,'SWDIIS THRESHOLD HAS BEEN REACHED:',' SWITCHING DIIS OFF.')");
            r.extrap = r.damp = r.shift = false;
            ACCFLG = {false, false, false};
            itso = soa.its = sob.its = soro.its = 0;
        }

        if (passed && RUNOPT.runtyp == "MAKEFP" &&
            !std::equal(SCFWFN.rocoef.begin() + 1, SCFWFN.rocoef.end(), kRoothaan + 1)) {
            if (r.iter_print && !converged)
                fwrite(iw, "(1X,'ULTIMATE SCF CYCLE OF MAKEFP SWITCHES TO THE',' ROOTHAAN CANONICALIZATION...')");
            std::copy(kRoothaan + 1, kRoothaan + 7, SCFWFN.rocoef.begin() + 1);
        }
        if (converged && !(WFNOPT.cctyp == "NONE")) {
            ++extra_build;
            if (r.iter_print)
                fwrite(iw,
                       "(/,1X,'ROHF HAS CONVERGED, NOW COMPUTING EXACT ALPHA,BETA',' FOCK MATRICES',/,1X,'FOR USE "
                       "DURING THE COUPLED CLUSTER CALCULATION',' THAT FOLLOWS.')");
            if (fdiff) full_build_next();
            continue;
        }
        if (converged) break;

        double tnow = 0;
        tsecnd(tnow);
        const double left = RESTAR.timlim - tnow, used = tleft0 - left;
        const UhfNext next = uhf_after_iteration(iter, maxit, used, left, passed);
        if (next == UhfNext::next_iteration) {
            ++iter;
            continue;
        }
        if (next == UhfNext::too_many_iterations) {
            if (r.iter_print) fwrite(iw, "(/,1X,'SCF IS UNCONVERGED, TOO MANY ITERATIONS')");
            iter = maxit;
        } else if (next == UhfNext::too_little_time) {
            SCFSTATE.timed_out = true;
            if (r.iter_print) fwrite(iw, "(/,1X,'SCF IS UNCONVERGED, TOO LITTLE TIME')");
        } else {
            // Stopped for the time limit before the last test: no energy, and a time stop.
            SCFSTATE.timed_out = true;
            if (r.iter_print)
                fwrite(iw, "(1X,'... SCF HAS ALMOST CONVERGED BUT ROUTINE STOPPED',1X,' FOR TIMLIM BEFORE ULTIMATE "
                           "CYCLE ...')");
            r.end = UhfEnd::almost_converged;
        }
        break;
    }
    CONV.iter = iter;
    r.iter = iter;
    if (OPNNFT.iopen[kDiisUnit]) raclos(kDiisUnit, "DELETE");
    if (so_failed) converged = false;
    if (converged) {
        r.end = UhfEnd::converged;
        if (r.iter_print) {
            if (tests.density)
                fwrite(iw, "(/,10X,17(1H-),/,10X,17HDENSITY CONVERGED,/,10X,17(1H-))");
            else if (tests.energy)
                fwrite(iw, "(/,10X,16(1H-),/,10X,16HENERGY CONVERGED,/,10X,16(1H-))");
            else if (tests.diis)
                fwrite(iw, "(/,10X,14(1H-),/,10X,14HDIIS CONVERGED,/,10X,14(1H-))");
        }
    } else if (r.end != UhfEnd::almost_converged) {
        r.end = UhfEnd::failed;
        CONV.etot = 0;
        CONV.eelec = -CONV.enucr;
    }
    // Unit 20 is closed now, free for the multipole save file of a gradient.
    if (QMFM.qfmm && dirscf && r.end == UhfEnd::converged && QFMM_HOOKS.scf_end)
        QFMM_HOOKS.scf_end(r.pa.data(), r.pb.data(), true);
    finish(r, sz, s2);
    if (neo && r.end == UhfEnd::converged) NEO_STEPS.nmoout(SCFOPT.npunch);
    if (r.grid) DFT_HOOKS.finish();
}

}  // namespace korvid
