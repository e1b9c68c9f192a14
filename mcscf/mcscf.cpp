// The MCSCF driver: macro-iterations of integral transformation, CI step and orbital converger
// with the iteration table, damping, the three convergence tests and the time test, then the
// final energy and the final pass (CI expansion, natural and canonical orbitals, punch).
#include "core/records/mcscf.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/det.h"
#include "ci/genci.h"
#include "ci/guga.h"
#include "ci/ormas.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/neo_steps.h"
#include "core/off_forms.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/efp.h"
#include "core/records/fmoinf.h"
#include "core/records/gugwfn.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/records/zrfpar.h"
#include "core/run.h"
#include "mcscf/mcscf.h"
#include "mcscf/mcscf_internal.h"
#include "mrpt/gmc.h"
#include "scf/efppol_hook.h"
#include "scf/off_forms.h"
#include "scf/scf.h"
#include "scf/zrf_hook.h"

namespace korvid {

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

int64_t mc_words_available() {
    const int64_t got = gotfm();
    return (MCINP.nword > 0 && MCINP.nword < got) ? int64_t(MCINP.nword) : got;
}

void fill_ijpair() {
    for (int i = 1; i <= 8192; ++i) IJPAIR.ia[size_t(i)] = int32_t(int64_t(i) * (i - 1) / 2);
}

void mc_ci_counts(int& ncore, int& nact) {
    if (MCINP.cistep == "GUGA") {
        const Gugwfn& g = GUGWFN;
        ncore = g.nmcc;
        nact = g.ndoc + g.naos + g.nbos + g.nalp + g.nval;
    } else {
        ncore = DETWFN.ncore;
        nact = DETWFN.nact;
    }
}

int ormas_spaces() { return FCCWFN.mstart[1] > 0 ? FCCWFN.nspace : 0; }

void mc_counts() {
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    MCINP.norb = std::min(MCINP.norb, nqmt);
    MCPAR.nmo = MCINP.norb;
    int ncore = 0, nact = 0;
    mc_ci_counts(ncore, nact);
    // A GUGA table that keeps the core orbitals has them among its levels: the CI step sees them
    // as active.
    if (MCINP.cistep == "GUGA" && CASOPT.dropc == 0) nact += ncore, ncore = 0;
    MCPAR.ncore = ncore;
    MCPAR.nocc = ncore + nact;
    MCPAR.nfzc = 0;
    MCPAR.nact = MCPAR.nocc - MCPAR.ncore;
    MCPAR.num = num;
}

namespace {

bool JKFILE_OPEN = false;

// The energy of the IROOT-th state, counting with the spin filter only the states of the target
// spin; false when fewer states pass it.
bool iroot_energy(double& e) {
    const Detwfn& d = DETWFN;
    // The GUGA roots carry no spin filter: every root has the spin of the table.
    if (MCINP.cistep == "GUGA") {
        if (d.iroot > MXDETST) return false;
        e = ENRGYS.w[size_t(14 + d.iroot)];
        return true;
    }
    int k = 0;
    for (int r = 1; r <= std::min(d.nstate, MXDETST); ++r) {
        if (d.pures == 1 && std::fabs(d.stspin[size_t(r)] - d.spinmu) > 0.03) continue;
        if (++k == d.iroot) {
            e = ENRGYS.w[size_t(14 + r)];
            return true;
        }
    }
    return false;
}

// The CI step, full CI over the active space, general CI over the determinant list or the GUGA
// CI over the configurations of the table: the energy to FUNCT, the densities to the dictionary
// file and WORK15. print_dg is the print switch of the GUGA diagonalisation.
}  // namespace

void mc_ci_step(int print_ci, int print_dm2, int print_dg) {
    const int32_t dsk = PAR.dskwrk;
    if (neojob_word1() == 1) {
        PAR.dskwrk = 0;
        NEO_STEPS.mcscf_ci(NTNOPT.iter - 1);
        PAR.dskwrk = dsk;
        return;
    }
    if (MCINP.cistep == "GUGA") {
        PAR.dskwrk = 1;
        gugsrt(print_ci, 0);
        gugaem(print_ci);
        gugadg(print_dg);
        gug2dm(print_dm2);
        PAR.dskwrk = dsk;
        return;
    }
    PAR.dskwrk = 0;
    if (MCINP.cistep == "GENCI") {
        detgci(print_ci, 1, 0);
        gcidm2(print_dm2);
    } else if (MCINP.cistep == "GMCCI") {
        os_gmcci_solve(0);
    } else if (MCINP.cistep == "ORMAS") {
        defcci(print_ci, 0, PAR.goparr() ? 1 : 0, 0, 1, 0, print_dm2, 1);
    } else {
        detfci(print_ci, 1, 0);
        detdm2(print_dm2);
    }
    PAR.dskwrk = dsk;
}

// The Newton-Raphson terms need the integrals over every orbital up to NORB, core included. The
// transformation over all of them follows the CI step (it rewrites MOINTS) and leaves record 35
// and the frozen-core energy of the CAS transformation, which the core Fock terms read, as found.
// A parallel run leaves the integral classes of the step in distributed arrays instead, every
// orbital counted occupied from the first.
void fullnr_transform(int print, int nocc, int norb) {
    const int num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    // EXETYP=CHECK: nothing was transformed before, so there is nothing to keep.
    const bool check = RUNOPT.exetyp == "CHECK";
    std::vector<double> hc(static_cast<size_t>(l2));
    if (!check) rd(hc.data(), l2, 35);
    const double ecore = ENRGYS.w[6];
    const int32_t dsk = PAR.dskwrk;
    const bool par = PAR.goparr();
    PAR.dskwrk = par ? 0 : 1;
    if (par)
        trfmcx(print, 0, nocc, norb, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1);
    else
        trfmcx(print, 0, nocc, norb, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    PAR.dskwrk = dsk;
    if (!check) wr(hc.data(), l2, 35);
    ENRGYS.w[6] = ecore;
}

McVerdict mcscf_verdict(double dele, double demax, double sqcdf, double acurcy, double engtol, double demax_e,
                        double ethr100) {
    // A second-order step the fragment run could not use (GMAX -123) left the orbitals where they
    // were: the MCSCF has failed, and a Lagrangian of -123 must not pass the tests below.
    if (demax == -123.0) return McVerdict::failed;
    if (std::fabs(dele) < ethr100 && demax < acurcy) return McVerdict::lagrangian;
    if (std::fabs(dele) < engtol && demax < demax_e) return McVerdict::energy;
    if (std::fabs(dele) < ethr100 && demax < 5.0 * acurcy && sqcdf < 1.0e-11) return McVerdict::sqcdf;
    return McVerdict::go_on;
}

void mcscf() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    NTNOPT.quad_step = 0;
    const int32_t nprint_saved = OUTPUT.nprint;
    const bool print_on = master && OUTPUT.nprint != -5;
    const bool focas = CASOPT.focas != 0, soscf = CASOPT.soscf != 0, jacobi = JACOBI.jacobi != 0;
    const bool fullnr = !focas && !soscf && !jacobi;
    // The nuclear-electronic MCSCF: its CI is the NEO full CI, its orbital step the first- or
    // approximate second-order one, which alone carry the electron-nucleus terms.
    const bool neo = neojob_word1() == 1;
    if (neo && !(MCINP.cistep == "ZEDET")) {
        if (master) fwrite(iw, "(/1X,'**** ERROR, NEO-MCSCF NEEDS THE DETERMINANT CI STEP, $MCSCF CISTEP=ZEDET')");
        abrt();
    }
    if (neo && !(focas || soscf)) {
        if (master)
            fwrite(iw, "(/1X,'**** ERROR, NEO-MCSCF NEEDS $MCSCF SOSCF=.TRUE. OR FOCAS=.TRUE.'/1X,"
                       "'THE ELECTRON-NUCLEUS TERMS ARE PART OF THOSE ORBITAL STEPS ONLY')");
        abrt();
    }
    const bool genci = MCINP.cistep == "GENCI", guga = MCINP.cistep == "GUGA", gmcci = MCINP.cistep == "GMCCI";
    const bool ormas = MCINP.cistep == "ORMAS";
    if (!(MCINP.cistep == "ZEDET" || genci || guga || gmcci || ormas)) mcscf_cistep_off(MCINP.cistep);
    mcscf_environment_off();
    auto& npflg = MCINP.npflg;

    // QUAD runs its own iterations, without the continuum.
    McSolvent solv;
    if (print_on) fwrite(iw, "(/,10X,17(1H-),/,10X,'MCSCF CALCULATION',/,10X,17(1H-))");
    const bool pcm_line = !QUDMC.quad && solv.nuclear(print_on);
    if (print_on && !pcm_line) fwrite(iw, "(/,' ----- NUCLEAR ENERGY ----- = ',F20.10)", ENRGYS.w[1]);
    RESTAR.irest = 2;
    cas_rows_begin();
    double e = 0, dele = 0, dele_prev = 0, avg = 0;
    NTNOPT.sqcdf = 0;
    NTNOPT.iter = 0;
    NTNOPT.micit = 0;
    NTNOPT.demax = 0;
    if (MCINP.damp <= 0 || focas || soscf) MCINP.damp = 0;
    bool damping_on = MCINP.damp > 0;

    // Working thresholds, looser early in a geometry search.
    double acurcy = MCINP.acurcy, engtol = MCINP.engtol;
    if (RUNOPT.runtyp == "OPTIMIZE" && RUNOPT.nevals > 0 && FMOINF.nfg == 0) {
        double g2 = 0;
        for (int k = 1; k <= 3 * INFOA.nat; ++k) g2 += FUNCT.de[size_t(k)] * FUNCT.de[size_t(k)];
        const double rms = std::sqrt(g2 / (3.0 * INFOA.nat));
        const double f = rms > 0.1 ? 20.0 : rms > 0.02 ? 10.0 : rms > 0.005 ? 2.5 : 1.0;
        acurcy *= f;
        engtol *= f;
    }
    const double ethr100 = 100.0 * engtol;
    const bool frozen = MCINP.fcore != 0 || MCINP.mofrz[0] != 0 || MCINP.norot[0][0] != 0;
    const double demax_e = frozen ? 100.0 : 2.0 * acurcy;
    double tnow = 0;
    tsecnd(tnow);
    const double t0 = RESTAR.timlim - tnow;

    // The CI input.
    if (genci) {
        gciinp(npflg[0], Word8("GEN"));
    } else if (guga) {
        Word8 group("DRT");
        if (RUNOPT.runtyp == "MEX") group = Word8(MEXOPT.state == 2 ? "DRT2" : "DRT1");
        drtgen(npflg[0], group);
    } else if (gmcci) {
        os_gmcci_start(1);
    } else {
        Word8 group("DET");
        if (RUNOPT.runtyp == "MEX") group = Word8(MEXOPT.state == 2 ? "DET2" : "DET1");
        if (ormas)
            fcinput(npflg[0], group, Word8("ORMAS"));
        else
            detinp(npflg[0], group);
        if (neo) NEO_STEPS.mcscf_input(npflg[0]);
    }
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    if (MCINP.norb == num) MCINP.norb = nqmt;
    int ncore = 0, nact = 0;
    mc_ci_counts(ncore, nact);
    const int nocc = ncore + nact;
    mcscf_buffer_off(ncore, fullnr || jacobi);
    const int norb_local = MCINP.norb;
    if (fullnr) {
        // The GUGA CI opened WORK16 for its loops already.
        if (!guga) seqopn(CIFILS.nft16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
        if (ncore == 0 && CASOPT.dropc) {
            if (print_on) lwrite(iw, "FORCING -DROPC- FALSE, THERE ARE NO CORE ORBITALS");
            CASOPT.dropc = 0;
        }
        // The distributed road needs the classes with virtual orbitals.
        if (PAR.goparr() && norb_local == nocc) {
            if (master)
                fwrite(iw,
                       "(1X,'ERROR, PARALLEL FULLNR RUN HAS NO VIRTUAL ORBITALS.',/,1X,'PLEASE RUN IN SERIAL MODE TO DO "
                       "THIS CORE/ACTIVE',' OPTIMIZATION.',/,1X,'NO.CORE=',I5,'  NO.ACT=',I5,' NO.TOTAL MO-S=',I5)",
                       ncore, nocc - ncore, norb_local);
            abrt();
        }
    }

    // The DIIS file and the file of the quasi-Newton updates.
    DIICAS = Diicas{};
    DIIFIL.unit = 30;
    DIIFIL.ioda.fill(-1);
    raopen(DIIFIL.unit, DIIFIL.ioda.data() + 1, 0, 81, std::max<int64_t>(361, int64_t(num) * num), npflg[7]);
    if (soscf || jacobi || QUDMC.quad) {
        if (!JKFILE_OPEN) {
            seqopn(23, "JKFILE", "UNKNOWN", false, "UNFORMATTED");
            JKFILE_OPEN = true;
        } else {
            seqrew(23);
        }
    }
    if (TRFOPT.dirtrf && print_on)
        fwrite(iw, "(/,1X,'EVALUATING EXCHANGE INTEGRALS FOR DIRECT',' INTEGRAL TRANSFORMATION')");
    int maxit = SCFOPT.maxit;
    if (RUNOPT.exetyp == "CHECK") maxit = 1;

    int nsoscf = 0, imax = 0, jmax = 0, line_counter = 1;
    // The buffer orbitals' energy in the fragment's field of this macro-iteration (covalent
    // boundary), which the CI energy loses.
    double ebuf = 0;
    // A trial point of the line search: these orbitals, their integrals and CI, quietly.
    const LineEnergy line_energy = [&](const double* c) {
        wr(c, int64_t(num) * num, 15);
        castrf(-5, false);
        mc_ci_step(-5, -5, -5);
        return FUNCT.e + solv.correction() - ebuf;
    };
    double gmax_all = 0;
    bool converged = false;
    // Onsager: record 87 keeps the bare Hamiltonian; from the second iteration on the field of
    // the last iteration's density is added to it as record 11, which the transformation reads.
    ZrfScf zrf;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> zrf_h, zrf_d, zrf_v, zrf_p;
    {
        std::vector<double> h0(static_cast<size_t>(l2));
        if (ZRFPAR.iscrf == 1) rd(h0.data(), l2, 11);
        zrf.begin(h0.data(), l2, num);
    }
    if (zrf.on()) {
        zrf_h.assign(size_t(l2), 0.0);
        zrf_d.assign(size_t(l2), 0.0);
        zrf_v.assign(size_t(num) * num, 0.0);
        zrf_p.assign(size_t(nocc) * (nocc + 1) / 2 + 1, 0.0);
    }
    if (!QUDMC.quad) solv.begin(num, nocc);
    // Polarisable fragments: record 11 as it stands is the Hamiltonian without the induced
    // dipoles; from the second iteration on the operator of the dipoles in the field of the last
    // density joins it, and their energy term the nuclear energy.
    // In a continuum the step follows the solvent's: it adds to record 11 as the continuum left it,
    // the surface charges of the nuclei and electrons of this iteration act on the dipoles, and
    // the nuclear energy it starts from includes the nuclei's own reaction once that has joined.
    EfpPolScf efpol;
    std::vector<double> efp_h, efp_h0, efp_d, efp_v, efp_p;
    if (!QUDMC.quad) {
        efp_h.assign(size_t(l2), 0.0);
        rd(efp_h.data(), l2, 11);
        efpol.begin(efp_h.data(), l2, num, true);
        if (efpol.on())
            efp_h0 = efp_h;
        else
            efp_h.clear();
    }
    const bool efp_after_solvent = efpol.on() && solv.on();
    // A check run makes no record 319, and the buffer's energy is not taken there.
    const bool buffer = !QUDMC.quad && EFPBUF.nbuffmo > 0 && FRGINF.nfrag > 0 && !(RUNOPT.exetyp == "CHECK");
    std::vector<double> buf_h(buffer ? size_t(l2) : 0);
    if (efpol.on()) {
        efp_d.assign(size_t(l2), 0.0);
        efp_v.assign(size_t(num) * num, 0.0);
        efp_p.assign(size_t(nocc) * (nocc + 1) / 2 + 1, 0.0);
    }
    // The JACOBI converger transforms over all orbitals on its first call of every MCSCF: the
    // geometry may have changed since the last one.
    bool jacobi_first = true;
    if (QUDMC.quad) {
        QuadRun q;
        q.acurcy = acurcy, q.engtol = engtol, q.thre = MCINP.fcore ? 100.0 : 2.0 * acurcy, q.t0 = t0;
        q.maxit = SCFOPT.maxit, q.nocc = nocc, q.ncore = ncore, q.norb = norb_local;
        q.damping_on = damping_on;
        converged = mcqud(q, e);
    }
    for (int iter = 1; !QUDMC.quad; ++iter) {
        NTNOPT.iter = iter;
        if (zrf.on() && iter >= 2) zrf.step(zrf_h.data(), nullptr, nullptr, zrf_d.data(), nullptr, iter);
        // The step keeps its nuclear energy in CONV, as in the SCF drivers.
        const auto efp_step = [&](bool fresh_h) {
            const double keep = CONV.enucr;
            CONV.enucr = ENRGYS.w[1];
            if (fresh_h) rd(efp_h.data(), l2, 11);
            efpol.step(efp_h.data(), nullptr, nullptr, efp_d.data(), nullptr, fresh_h);
            ENRGYS.w[1] = CONV.enucr;
            CONV.enucr = keep;
        };
        if (efpol.on() && iter >= 2 && !efp_after_solvent) efp_step(false);
        solv.step(iter, efpol);
        if (efpol.on() && iter >= 2 && efp_after_solvent) efp_step(true);
        // From the second macro-iteration on, as the fragment terms: record 11 now holds this
        // iteration's Hamiltonian, and the buffer orbitals (frozen, the first ones) their density.
        // No run converges in its first macro-iteration (its energy change is the whole energy,
        // JACOBI's previous energy starts at 0), so the final energy always leaves the term out.
        if (buffer && iter >= 2) {
            rd(buf_h.data(), l2, 11);
            ebuf = efpol.buffer_energy(buf_h.data());
        }
        // A serial FULLNR iteration transforms over every occupied orbital right after the CI step,
        // with the same orbitals: both transformations take their first quarter from one read of
        // the AO integrals.
        castrf(npflg[1], false, fullnr && !PAR.goparr());
        mc_ci_step(npflg[2], npflg[5], npflg[3]);
        FUNCT.e += solv.correction() - ebuf;
        // The density of this iteration's orbitals and CI, for the next iteration's field.
        if (zrf.on()) mcaodbf(zrf_v.data(), zrf_d.data(), zrf_p.data(), num, nocc);
        if (efpol.on()) mcaodbf(efp_v.data(), efp_d.data(), efp_p.data(), num, nocc);
        if (fullnr && MCINP.linser) linmcm(FUNCT.e, e, engtol, iter, line_counter, num, line_energy);

        // Energy bookkeeping.
        const double enew = FUNCT.e;
        ENRGYS.w[3] = enew;
        dele_prev = dele;
        dele = enew - e;
        if (iter == 1)
            avg = 0;
        else if (iter == 2)
            avg = std::fabs(dele);
        else
            avg = (std::fabs(dele_prev) + std::fabs(dele) + 0.2 * avg) / 2.2;
        const bool small = std::fabs(dele) < 0.005 && MCINP.damp < 0.2;
        e = enew;
        if (small && damping_on) MCINP.damp = 0;
        if (!small && damping_on && MCINP.damp == 0) MCINP.damp = 0.2;
        if ((fullnr || jacobi) && iter >= 3 && !small) {
            double damp = MCINP.damp;
            ntndmp(dele, dele_prev, avg, damp);
            MCINP.damp = damp;
            if (damp > 0) damping_on = true;
        }

        // The orbital step: FOCAS and SOSCF make their micro-iterations inside one call, FULLNR
        // one Newton-Raphson step per micro-iteration over freshly transformed integrals.
        NTNOPT.e_prev_step = 0;
        NTNOPT.micit = 0;
        const double micthr = std::sqrt(1.0e-7) * std::fabs(e);
        for (int mic = 1;; ++mic) {
            NTNOPT.micit = mic;
            gmax_all = 0;
            bool jacobi_done = false;
            if (jacobi) {
                int norots = 0;
                rotmac(jacobi_first, norots, jacobi_done);
                jacobi_first = false;
            } else if (fullnr) {
                if (NTNOPT.micit > 1) castrf(npflg[1], false, !PAR.goparr());
                fullnr_transform(npflg[1], nocc, norb_local);
                NtnStep o;
                o.method = MCINP.method;
                o.npflg8 = npflg[7];
                o.norb = norb_local, o.nocc = nocc, o.ncore = ncore, o.nao = num;
                o.acurcy = acurcy, o.damp = MCINP.damp;
                o.fors = MCINP.fors != 0, o.fcore = MCINP.fcore != 0, o.dropc = CASOPT.dropc != 0;
                o.norot = std::span<const std::array<int32_t, 2>>(MCINP.norot.data(), MCINP.norot.size());
                o.mofrz = std::span<const int32_t>(MCINP.mofrz.data(), MCINP.mofrz.size());
                o.u9 = IOFILE.ipk, o.u15 = CIFILS.nft15, o.u16 = CIFILS.nft16;
                const int32_t dsk = PAR.dskwrk;
                PAR.dskwrk = PAR.goparr() ? 0 : 1;
                ntnstp(o, imax, jmax);
                PAR.dskwrk = dsk;
            } else {
                const int32_t dsk = PAR.dskwrk;
                PAR.dskwrk = 1;
                casmac(npflg[7], false, nsoscf, imax, jmax, gmax_all);
                PAR.dskwrk = dsk;
            }
            solv.density();
            if (master && !jacobi) {
                if (iter == 1 && mic == 1)
                    fwrite(iw,
                           "(/,1X,'ITER',5X,'TOTAL ENERGY',6X,'DEL(E)',2X,'LAGRANGIAN ASYMMETRY',3X,'SQCDF',2X,'MICIT',"
                           "3X,'DAMP')");
                if (nsoscf == 1) fwrite(iw, "(7X,10(1H-),'START APPROXIMATE SECOND ORDER MCSCF',10(1H-))");
                const double frac = dele - std::copysign(std::trunc(std::fabs(dele)), dele);
                fwrite(iw, "(1X,I3,F19.9,F13.9,F10.6,2I5,1P,E10.3,0P,I3,F9.4)", iter, e, frac, NTNOPT.demax, imax, jmax,
                       NTNOPT.sqcdf, NTNOPT.micit, MCINP.damp);
                flshbf(iw);
            }
            if (npflg[9] == 0) {
                OUTPUT.nprint = -5;
                for (int k : {0, 1, 2, 3, 5})
                    if (npflg[size_t(k)] < 1) npflg[size_t(k)] = -5;
                if (npflg[7] <= 0) npflg[7] = -5;
            }
            if (jacobi) {
                converged = jacobi_done;
                break;
            }
            const bool leave = !fullnr || NTNOPT.demax < micthr || (mic > 1 && NTNOPT.e_step > NTNOPT.e_prev_step) ||
                               mic >= MCINP.micit;
            NTNOPT.e_prev_step = NTNOPT.e_step;
            if (leave) break;
        }

        auto not_converged = [&] {
            if (master)
                fwrite(iw,
                       "(1X,'MCSCF IS NOT CONVERGED!',/,1X,'A $VEC GROUP OF CURRENT MO-S IS IN THE PUNCH FILE',/,1X,"
                       "'USE THIS WITH GUESS=MOREAD TO RESTART THIS RUN')");
        };
        const McVerdict verdict = mcscf_verdict(dele, NTNOPT.demax, NTNOPT.sqcdf, acurcy, engtol, demax_e, ethr100);
        if (verdict == McVerdict::failed) {
            not_converged();
            break;
        }
        // A CI that did not converge this time blocks the tests.
        if (!jacobi && JACOBI.cinotc != 1 && small && verdict != McVerdict::go_on) {
            if (master) {
                if (verdict == McVerdict::lagrangian)
                    fwrite(iw, "(/,10X,20(1H-),/,10X,'LAGRANGIAN CONVERGED',/,10X,20(1H-))");
                else if (verdict == McVerdict::energy)
                    fwrite(iw, "(/,10X,16(1H-),/,10X,'ENERGY CONVERGED',/,10X,16(1H-))");
                else
                    fwrite(iw,
                           "(/,10X,15(1H-),/,10X,'SQCDF CONVERGED (BUT THE LAGRANGIAN',' MATRIX IS NOT ENTIRELY "
                           "SYMMETRIC)',/,10X,15(1H-))");
            }
            converged = true;
        }
        // SS(V)PE: the surface charges must have converged as well.
        if (solv.svp()) converged = solv.charges_converged(converged, NTNOPT.demax < 10.0 * acurcy);
        if (converged) break;
        tsecnd(tnow);
        const double t = RESTAR.timlim - tnow;
        if (t < 1.5 * (t0 - t) / iter) {
            if (master) fwrite(iw, "(1X,'RUNNING OUT OF CPU TIME...')");
            not_converged();
            break;
        }
        if (iter >= maxit) {
            if (master) fwrite(iw, "(1X,'EXCESSIVE NUMBER OF ITERATIONS...')");
            not_converged();
            break;
        }
    }
    release_first_quarter_ahead();
    // An unconverged run has no energy: nothing downstream may take it for one.
    if (!converged) e = 0;
    FUNCT.e = e;
    MCINP.damp = 0;
    const int iter_done = NTNOPT.iter;

    // The energy of the state IROOT of a state-averaged run, for a converged run only.
    // The general CI keeps its weighted average: its states are not the determinant CI's roots.
    // NEO-MCSCF: the CI once more over the integrals of the final orbitals, which reports the
    // energy of its state IROOT (IEROOT of a state average) and the natural orbitals of both kinds.
    if (neo) {
        castrf(npflg[1], false);
        NEO_STEPS.mcscf_ci(-1);
        if (converged) e = FUNCT.e;
        FUNCT.e = e;
    }
    if (DETWFN.iroot > 0 && converged && !gmcci && !neo) {
        double es = 0;
        if (iroot_energy(es)) {
            // The buffer orbitals are core orbitals: every state loses the same term.
            e = es - ebuf;
            FUNCT.e = e;
        } else if (master) {
            fwrite(iw, "(/,1X,'FEWER THAN IROOT=',I3,' CI STATES HAVE THE TARGET SPIN, THE AVERAGED ENERGY IS KEPT')",
                   DETWFN.iroot);
        }
    }
    OUTPUT.nprint = nprint_saved;
    if (master) fwrite(iw, "(/,1X,'FINAL MCSCF ENERGY IS',F20.10,' AFTER',I4,' ITERATIONS')", e, iter_done);
    if (converged) zrf.report();
    if (converged) efpol.report();
    solv.report(e, converged);
    ENRGYS.w[3] = e;
    ENRGYS.w[2] = e != 0 ? e - ENRGYS.w[1] : 0.0;

    // The gas-phase pass before a continuum hands its orbitals to the pass in solvent, whose
    // frozen (MOFRZ) and buffer orbitals must stay the read ones: canonical core orbitals would mix
    // them with the other core orbitals.
    const bool named_frozen = std::any_of(MCINP.mofrz.begin(), MCINP.mofrz.end(), [](int32_t k) { return k != 0; });
    const int32_t canonc = (buffer || named_frozen) && PCMPAR.ipcm == 10 ? 0 : MCINP.canonc;
    // The final pass, for every converger (the NEO-MCSCF's is its last CI step).
    if (!neo) {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        FinalPass fp;
        fp.print = npflg[7];
        fp.canonc = canonc;
        fp.npunch = SCFOPT.npunch;
        fp.norb = norb_local;
        mcfinal(fp);
        PAR.dskwrk = dsk;
    }
    solv.end();
    if (converged) RESTAR.irest = 0;
    if (master) fwrite(iw, "(1X,'.....DONE WITH MCSCF ITERATIONS.....')");
    timit(1);
    raclos(DIIFIL.unit, "DELETE");

    // The CI over the natural orbitals.
    if (MCINP.noci && converged) {
        if (master) fwrite(iw, "(/,/,10X,34(1H-),/,10X,'CI BASED ON MCSCF NATURAL ORBITALS',/,10X,34(1H-))");
        castrf(0, false);
        if (guga)
            mc_ci_step(0, 0, 0);
        else
            mc_ci_step(npflg[2], npflg[5], npflg[3]);
        FUNCT.e = e;
        ENRGYS.w[3] = e;
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        FinalPass fp;
        fp.print = npflg[7];
        fp.canonc = canonc;
        fp.npunch = SCFOPT.npunch;
        fp.norb = norb_local;
        fp.second = true;
        mcfinal(fp);
        PAR.dskwrk = dsk;
    }
    // The gas-phase pass before a run in a continuum leaves record 11 without the dipoles'
    // operator: the pass in solvent takes record 11 as its bare Hamiltonian.
    if (efpol.on() && PCMPAR.ipcm == 10) wr(efp_h0.data(), l2, 11);
    cas_rows_end();
    (void)ncore, (void)nocc;
}

}  // namespace korvid
