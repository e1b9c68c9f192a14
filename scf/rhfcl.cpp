// Closed-shell SCF driver: Fock builds from the stored integrals, the convergence aids in their
// fixed order, the iteration table and tests, and the closing report, orbital print and punch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// Aids and run kinds that this driver does not carry yet stop the run before the first iteration.
[[noreturn]] void rhf_not_available(const char* what) {
    if (PAR.maswrk) lwrite(IOFILE.iw, std::string(what) + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

}  // namespace

void rhfcl() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const Word8 exetyp = RUNOPT.exetyp;
    const bool check = exetyp == "CHECK";
    const int nprint = OUTPUT.nprint;
    const bool iprint = master && nprint != -5;
    const bool debug = master && (nprint == 5 || exetyp == "DEBUG" || exetyp == "RHFCL");
    const std::string label = "RHF";
    // The wave-function driver does not hand the nuclear repulsion over yet; take it here.
    if (CONV.enucr == 0) CONV.enucr = enuc_molecule();

    if (iprint) fwrite(iw, "(/,10X,26(1H-),/,10X,A10,' SCF CALCULATION',/,10X,26(1H-))", label);

    double tstart = 0;
    tsecnd(tstart);
    const double tleft0 = RESTAR.timlim - tstart;
    const int32_t accsel = SCFOPT.accsel;
    bool extrap_on = accsel_has(accsel, ACC_EXTRAP), damp_on = accsel_has(accsel, ACC_DAMP),
         shift_on = accsel_has(accsel, ACC_SHIFT);
    const bool rstrct = accsel_has(accsel, ACC_RSTRCT), diis_on = accsel_has(accsel, ACC_DIIS),
               dem_on = accsel_has(accsel, ACC_DEM), soscf_on = accsel_has(accsel, ACC_SOSCF);
    // $CONTRL MAXIT is the SCF iteration limit; the input phase does not pass it on yet.
    SCFOPT.maxit = CTLOPT.maxit;
    if (SCFOPT.maxit < 1) SCFOPT.maxit = 30;
    const int maxit = SCFOPT.maxit;

    // Features whose steps are not in this driver yet.
    if (OPTSCF.dirscf) rhf_not_available("DIRECT SCF (DIRSCF)");
    if (!(WFNOPT.dfttyp == "NONE") || SCFLINKS.dft) rhf_not_available("KOHN-SHAM DFT IN THE RHF DRIVER");
    if (!(SCFLINKS.mpctyp == "NONE")) rhf_not_available("SEMI-EMPIRICAL RHF");
    if (SCFLINKS.pcm || SCFLINKS.cosmo || SCFLINKS.nfrag || SCFLINKS.frz || SCFLINKS.lrc)
        rhf_not_available("SOLVENT, FRAGMENT, FROZEN-ORBITAL OR LONG-RANGE TERMS IN THE RHF DRIVER");
    if (diis_on) rhf_not_available("DIIS");
    if (soscf_on || DMPING.swdiis > 0) rhf_not_available("SOSCF");
    if (dem_on) rhf_not_available("DEM");
    if (shift_on) rhf_not_available("LEVEL SHIFTING (SHIFT)");
    if (rstrct) rhf_not_available("RSTRCT");
    if (!(WFNOPT.cctyp == "NONE") && !check) rhf_not_available("THE FOCK MATRIX FOR COUPLED CLUSTER");

    const int l0 = INFOA.nqmt, l1 = INFOA.num, l2 = l1 * (l1 + 1) / 2, l3 = l1 * l1, na = INFOA.na;
    std::vector<double> occ(l1, 0.0);
    for (int i = 0; i < na; ++i) occ[i] = 2.0;

    // Thresholds and the clearing of the convergence state.
    CONV.convw = SCFOPT.conv;
    const double etol1 = 1.0e-09;
    CONV.etot = CONV.eelec = CONV.denchg = 0;
    CONV.nextra = CONV.nextrb = 0;
    ACONV.shift = 0;
    double dele = 0, delep = 0, eavg = 0, diffp = 0;
    if (DMPING.dmpcut <= 0) DMPING.dmpcut = 0;
    double dampf = (damp_on || shift_on) ? 1.0 : 0.0;
    bool passed = false, converged = false;
    bool apass = false, bpass = false;
    int kshift = 0;
    extrap_reset();
    ACCFLG = {extrap_on, damp_on, shift_on};

    for (int i = 1; i <= std::min(l1, 8192); ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    const int32_t* ia = IJPAIR.ia.data();

    if (iprint) {
        if (nprint != -5)
            fwrite(iw,
                   "(/,5X,'NUCLEAR ENERGY = ',F20.10,/,5X,'MAXIT =',I5,5X,'NPUNCH=',I5,/,5X,'EXTRAP=',L1,'  DAMP=',L1,"
                   "'  SHIFT=',L1,'  RSTRCT=',L1,'  DIIS=',L1,'  DEM=',L1,'  SOSCF=',L1)",
                   CONV.enucr, maxit, SCFOPT.npunch, extrap_on, damp_on, shift_on, rstrct, diis_on, dem_on, soscf_on);
        fwrite(iw, "(5X,'DENSITY MATRIX CONV=',1P,E10.2)", CONV.convw);
    }

    std::vector<double> h(l2), s(l2), q(l3), d(l2), f(l2), v(l3), e(l1), t1(std::max(l2, l3)), t2(std::max(l2, l3)),
        t3(std::max(l2, l3)), x(8 * size_t(l1));
    std::vector<int> iwrk(l1);
    rd(h.data(), l2, scfrec::HCORE);
    rd(s.data(), l2, scfrec::OVERLAP);
    rd(q.data(), l3, scfrec::QMAT);
    rd(d.data(), l2, scfrec::DENA);

    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(SCFLINKS.nintic + nintmx);
    std::vector<int32_t> ix(2 * (SCFLINKS.nintic + nintmx));

    double tfock = 0, tsolve = 0;
    int iter = 0;
    if (!check) {
        if (iprint) {
            if (damp_on || shift_on)
                fwrite(iw, "(/,' ITER EX DEM     TOTAL ENERGY        E CHANGE  DENSITY ','CHANGE    DIIS ERROR      "
                           "VIR. SHIFT       DAMPING')");
            else
                fwrite(iw, "(/,' ITER EX DEM     TOTAL ENERGY        E CHANGE  DENSITY ','CHANGE    DIIS ERROR')");
        }
        for (iter = 1; iter <= maxit; ++iter) {
            CONV.iter = iter;
            double tt0 = 0, tt1 = 0, tt2 = 0;
            tsecnd(tt0);
            // Two-electron part of the Fock matrix from the integral file of this process.
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 1;
            seqrew(IOFILE.is);
            hstar(d.data(), f.data(), buf.data(), ix.data(), nintmx, ia, OUTPUT.nopk, 0);
            PAR.dskwrk = dsk;
            if (PAR.goparr()) pxj_gsumf(2101, f.data(), l2);
            if (debug) {
                fwrite(iw, "(/,' *** START OF DEBUG OUTPUT FOR ITERATION',I5)", iter);
                lwrite(iw, "SKELETON FOCK MATRIX");
                prtril(f.data(), l1);
            }
            symh(f.data(), t1.data(), ia);
            for (int i = 0; i < l2; ++i) f[i] += h[i];
            wr(f.data(), l2, scfrec::FOCKA);

            const double ehf1 = tracep(d.data(), f.data(), l1), ehf2 = tracep(d.data(), h.data(), l1);
            CONV.eelold = CONV.eelec;
            CONV.eelec = (ehf1 + ehf2) / 2;
            if (debug)
                fwrite(iw, "(/,8H EHF1 = ,F20.12,8H EHF2 = ,F20.12,7H EHF = ,F20.12)", ehf1, ehf2, CONV.eelec);
            const double eold = CONV.etot;
            CONV.etot = CONV.enucr + CONV.eelec;
            delep = dele;
            dele = CONV.etot - eold;
            eavg = iter == 1 ? 0 : iter == 2 ? std::abs(dele) : (std::abs(delep) + std::abs(dele) + 0.2 * eavg) / 2.2;
            tsecnd(tt1);

            // Damping and extrapolation act until another aid takes over (none here yet).
            if (damp_on && iter > 2 && !passed)
                dampd(dele, delep, eavg, dampf, CONV.convw, CONV.denchg, diffp, 0.01);
            if (damp_on) dampf = std::max(dampf, DMPING.dmpcut);
            if ((damp_on || extrap_on) && !passed)
                extrap(dele, dampf, f.data(), t1.data(), t2.data(), t3.data(), l1, l2, l2, 23, kshift, 1, 1);

            // New orbitals in the orthonormal basis, back to the atomic basis.
            tftri(t1.data(), f.data(), q.data(), x.data(), l0, l1, l1);
            std::fill(v.begin(), v.end(), 0.0);
            std::fill(e.begin(), e.end(), 0.0);
            symdia(t1.data(), v.data(), e.data(), x.data(), iwrk.data(), l0, l1, l1);
            tfsqb(v.data(), q.data(), x.data(), l0, l1, l1);
            if (debug) {
                lwrite(iw, "NEW ORBITALS");
                prev(v.data(), e.data(), l0, l1, l1);
            }

            std::copy_n(d.data(), l2, t1.data());
            dmtx(d.data(), v.data(), occ.data(), na, l1, l1);
            diffp = CONV.denchg;
            ddiff(t1.data(), d.data(), l2, CONV.denchg);
            if (debug) {
                lwrite(iw, "NEW DENSITY MATRIX");
                prtril(d.data(), l1);
                fwrite(iw, "(' *** END OF DEBUG OUTPUT FOR ITERATION',I5)", iter);
            }
            scfsav(v.data(), d.data(), e.data(), scfrec::VECA, l1, l2, l3);
            tsecnd(tt2);
            tfock += tt1 - tt0;
            tsolve += tt2 - tt1;

            if (iprint) {
                if (damp_on || shift_on)
                    fwrite(iw, "(1X,3I3,F20.10,F17.10,2F14.9,2F16.9)", iter, CONV.nextra, 0, CONV.etot, dele,
                           CONV.denchg, 0.0, ACONV.shift, dampf);
                else
                    fwrite(iw, "(1X,3I3,F20.10,F17.10,2F14.9)", iter, CONV.nextra, 0, CONV.etot, dele, CONV.denchg,
                           0.0);
                flshbf(iw);
            }
            CONV.nextra += 1;

            const double convw = CONV.convw;
            const bool a = CONV.denchg < convw && (std::abs(dele) < 10 * etol1 || CONV.denchg < 0.2 * convw);
            const bool b = std::abs(dele) < etol1 && CONV.denchg < 2 * convw;
            converged = passed && (a || b);
            passed = a || b;
            if (converged) {
                apass = a;
                bpass = b;
                break;
            }

            if (iter == maxit) break;
            double tnow = 0;
            tsecnd(tnow);
            const double rem = RESTAR.timlim - tnow, used = tleft0 - rem;
            if (rem <= 2 * used / iter) {
                if (passed) {
                    if (master)
                        fwrite(iw, "(/,1X,'... SCF HAS ALMOST CONVERGED BUT ROUTINE STOPPED',' FOR TIMLIM BEFORE "
                                   "ULTIMATE CYCLE ...')");
                } else {
                    CONV.etot = 0;
                    CONV.eelec = -CONV.enucr;
                    if (master) fwrite(iw, "(/,1X,'SCF IS UNCONVERGED, TOO LITTLE TIME LEFT')");
                }
                break;
            }
        }
        if (converged) {
            if (iprint) {
                if (apass)
                    fwrite(iw, "(/,10X,17(1H-),/,10X,17HDENSITY CONVERGED,/,10X,17(1H-))");
                else if (bpass)
                    fwrite(iw, "(/,10X,16(1H-),/,10X,16HENERGY CONVERGED,/,10X,16(1H-))");
            }
        } else if (iter >= maxit) {
            if (iprint) fwrite(iw, "(/,1X,'SCF IS UNCONVERGED, TOO MANY ITERATIONS')");
            iter = maxit;
            CONV.iter = maxit;
            CONV.etot = 0;
            CONV.eelec = -CONV.enucr;
        }

        // Closing report.
        const int it = std::max(iter, 1);
        if (iprint)
            fwrite(iw,
                   "(5X,'TIME TO FORM FOCK OPERATORS=',F10.1,' SECONDS (',F10.1,' SEC/ITER)',/,5X,'TIME TO SOLVE SCF "
                   "EQUATIONS=',F10.1,' SECONDS (',F10.1,' SEC/ITER)')",
                   tfock, tfock / it, tsolve, tsolve / it);
        if (iprint)
            fwrite(iw, "(/,1X,'FINAL ',A,' ENERGY IS',F20.10,' AFTER',I4,' ITERATIONS')", label, CONV.etot, iter);

        rd(v.data(), l3, scfrec::VECA);
        rd(d.data(), l2, scfrec::DENA);
        rd(e.data(), l1, scfrec::EIGA);
        std::vector<Lab4> lab(l1, Lab4("    "));
        std::copy_n(q.data(), l3, t1.data());
        std::vector<double> wrk(8 * size_t(l1) * l1 + l1);
        symmos(lab.data(), t1.data(), s.data(), v.data(), wrk.data(), l0, l1, l0, l1);
        std::vector<double> labrec(l1, 0.0);
        for (int i = 0; i < l1; ++i) std::memcpy(&labrec[i], lab[i].c, 4);
        dawrit(IOFILE.idaf, IOFILE.dir(), labrec.data(), l1, scfrec::LABELA, 1);
        if (master && nprint != -5 && !(RUNOPT.runtyp == "MOROKUMA")) {
            std::vector<std::string> labs(l1);
            for (int i = 0; i < l1; ++i) labs[i] = std::string(lab[i].sv());
            prselmo(v.data(), e.data(), labs.data(), l0, l1, l1);
        }
        if (master && nprint > 8) {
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
            fwrite(IOFILE.ip, "(A8)", Word8(" $VEC"));
            pusql(v.data(), SCFOPT.npunch == 2 ? l0 : na, l1, l1);
            fwrite(IOFILE.ip, "(A8)", Word8(" $END"));
        }
        if (converged) RESTAR.irest = 0;
    }

    if (iprint) fwrite(iw, "(' ...... END OF RHF CALCULATION ......')");
    // The wave-function driver takes the total energy from FUNCT.
    FUNCT.e = CONV.etot;
    timit(1);
}

}  // namespace korvid
