// NEO-MP2: the second-order electron-nucleus correlation energy E(2EP) of a NEO Hartree-Fock
// wave function, by a segmented transformation of the electron-nucleus integrals (ELNUINT) to
// (i a|I A), and the NEO-MP2 energy E(0) + E(2EE) + E(2EP), E(2EE) being the ordinary electronic
// MP2 correlation energy of the same orbitals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/frames.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "neo/neo_internal.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

}  // namespace

// Sizes the transformation before any memory is taken. PERMO is the cost of carrying one occupied
// orbital through a pass, MINIMUM the total for one orbital at a time and MAXIMUM the total for
// all NOA at once. B1 must stay equal to the layout that enmp2 carves out of its first block.
NeoMp2Plan neo_mp2_plan(int64_t avail, int64_t nao, int64_t noa, int64_t nvir, int64_t nuos, int64_t nuocc,
                        int64_t nnvir, int64_t nintmx) {
    NeoMp2Plan p;
    // T is transformed in place, so its middle dimension must hold both the packed nuclear AO
    // pairs and, later, the occupied-virtual slots. With NUOS = 10, NUOCC = 1 and NNVIR = 9 the
    // pairs decide: max(55, 9) = 55.
    p.ldim = std::max(nuos * (nuos + 1) / 2, nnvir * nuocc);
    p.b1 = nao * nao + nuos * nuos + nao * noa + nao * nvir + 3 * nao + nuos;
    const int64_t squares = 2 * (nuos * nuos + nao * nao);
    p.fixed = p.b1 + 2 * nintmx + squares;
    p.permo = p.ldim * nao;
    p.minimum = p.fixed + p.permo;
    p.maximum = p.fixed + noa * p.permo;
    p.free = avail - p.b1 - 2 * nintmx - squares;
    // On this early return NPASS, NMOPASS and USED keep their initial values, so the caller has to
    // compare PERMO with FREE before using them. Past this test NFIT is at least 1.
    if (p.permo > p.free || noa < 1) return p;
    const int64_t nfit = std::min(noa, p.free / p.permo);
    p.npass = (noa + nfit - 1) / nfit;
    // Spreading the orbitals over the passes evens them out: NOA = 9 with room for 4 gives 3
    // passes of 3, not 4 + 4 + 1. NMOPASS never exceeds NFIT, so the last pass still has at least
    // one orbital.
    p.nmopass = (noa + p.npass - 1) / p.npass;
    p.used = 2 * nintmx + p.b1 + squares + nao * p.ldim * p.nmopass;
    return p;
}

// Adds up the pair energies of one pass from the finished T(m, s, a), where m is the occupied
// orbital within the pass, s the nuclear slot and a the electronic virtual. LDIM is the stride
// between virtuals and may be larger than the number of slots in use.
double neo_mp2_pass_energy(const double* t, const double* eps, const double* enu, int first, int noa, int nvir, int nm,
                           int64_t ldim, int nuocc, int nnvir) {
    double e2 = 0;
    for (int a = 1; a <= nnvir; ++a)
        for (int i = 1; i <= nuocc; ++i) {
            const int64_t s = int64_t(a - 1) * nuocc + i;
            for (int av = 1; av <= nvir; ++av) {
                const double* col = t + (int64_t(av - 1) * ldim + (s - 1)) * nm;
                for (int m = 1; m <= nm; ++m) {
                    const double v = col[m - 1];
                    // T counts orbitals from the start of the pass, EPS from the first active
                    // orbital: with FIRST = 5, m = 2 is orbital 6.
                    const int io = first + m - 1;
                    // The denominator is the virtual energies minus the occupied ones, so the term
                    // lowers the energy when the virtuals lie higher. For v = 0.1 and energies 0.5
                    // + 0.2 + 0.8 + 0.5 = 2.0 the term is -0.01.
                    e2 -= 2.0 * v * v / (eps[noa + av - 1] + enu[nuocc + a - 1] - enu[i - 1] - eps[io - 1]);
                }
            }
        }
    return e2;
}

// First quarter of the transformation: each integral (i j|k l), with ij the nuclear pair and kl
// the electronic one, is added to T(m, p, k) with C(l, m) and to T(m, p, l) with C(k, m). It only
// accumulates, so the caller clears T before the first buffer of a pass.
void neo_mp2_transform_buffer(double* t, const double* cpass, int64_t ldim, int nao, int nm, const double* v,
                              const int32_t* ix, int64_t n, int labsiz) {
    int i, j, k, l;
    for (int64_t e = 0; e < n; ++e) {
        unpack_label(ix, e, labsiz, i, j, k, l);
        // Packed index of the nuclear pair, which needs i >= j: (3,2) gives 3 + 2 = 5.
        const int64_t p = int64_t(i) * (i - 1) / 2 + j;
        // For k = l both updates below hit the same column, so each carries half: 0.6 goes in as
        // 0.3 + 0.3.
        const double w = k == l ? 0.5 * v[e] : v[e];
        double* tk = t + ((int64_t(k) - 1) * ldim + (p - 1)) * nm;
        double* tl = t + ((int64_t(l) - 1) * ldim + (p - 1)) * nm;
        const double* ck = cpass + (k - 1);
        const double* cl = cpass + (l - 1);
        for (int m = 0; m < nm; ++m) {
            tk[m] += cl[int64_t(m) * nao] * w;
            tl[m] += ck[int64_t(m) * nao] * w;
        }
    }
}

namespace {

// T(m, p, mu) with the nuclear pair p unpacked, turned into the occupied-virtual nuclear slots
// s = (A-1) NUOCC + I in place: S = D_virt^T Q D_occ.
void mp2c23_ne(double* t, double* w1, double* w2, const double* d, int nuos, int nnvir, int nuocc, int nm,
               int64_t ldim, int nao) {
    for (int mu = 1; mu <= nao; ++mu)
        for (int m = 1; m <= nm; ++m) {
            double* tm = t + (int64_t(mu - 1) * ldim) * nm + (m - 1);
            for (int i = 1; i <= nuos; ++i)
                for (int j = 1; j <= i; ++j) {
                    // The whole triangle for this m and mu is copied out before the write-back
                    // below, because the new slots overlap the packed pairs in T.
                    const double x = tm[(int64_t(i) * (i - 1) / 2 + j - 1) * nm];
                    w1[(i - 1) + int64_t(j - 1) * nuos] = x;
                    w1[(j - 1) + int64_t(i - 1) * nuos] = x;
                }
            // R = Q D_occ (NUOS x NUOCC) into w2, then S = D_virt^T R (NNVIR x NUOCC) into w1.
            mrarbr(w1, nuos, nuos, nuos, d, nuos, nuocc, w2, nuos);
            // D holds the occupied nuclear orbitals first, so the virtual ones start NUOCC columns
            // in. W1 can take the result because Q is no longer needed once R is in W2.
            mrtrbr(d + int64_t(nuocc) * nuos, nuos, nuos, nnvir, w2, nuos, nuocc, w1, nnvir);
            for (int a = 1; a <= nnvir; ++a)
                for (int i = 1; i <= nuocc; ++i)
                    tm[(int64_t(a - 1) * nuocc + i - 1) * nm] = w1[(a - 1) + int64_t(i - 1) * nnvir];
        }
}

// The remaining electronic index to the virtual orbitals, in place: T(m, s, a) = sum_mu C(mu, a)
// T(m, s, mu).
void mp2s4_ne(double* t, double* x1, double* x2, const double* cvirt, int nvir, int nao, int nm, int64_t ldim,
              int nuocc, int nnvir) {
    const int64_t nslot = int64_t(nuocc) * nnvir;
    for (int64_t s = 1; s <= nslot; ++s) {
        // All AO values of the slot are gathered before any virtual is stored, since the results
        // go back over the same columns of T. X1 and X2 are NAO x NAO, which suffices because
        // neither NM nor NVIR exceeds NAO.
        for (int mu = 1; mu <= nao; ++mu)
            for (int m = 1; m <= nm; ++m) x1[(mu - 1) + int64_t(m - 1) * nao] = t[((mu - 1) * ldim + (s - 1)) * nm + m - 1];
        mrtrbr(cvirt, nao, nao, nvir, x1, nao, nm, x2, nvir);
        for (int a = 1; a <= nvir; ++a)
            for (int m = 1; m <= nm; ++m) t[((a - 1) * ldim + (s - 1)) * nm + m - 1] = x2[(a - 1) + int64_t(m - 1) * nvir];
    }
}

// The (i a|I A) of the pass summed over the processes: each holds the transform of its share of
// the integral list, and the transformation is linear in the integrals.
void sum_over_processes(double* t, int nm, int64_t ldim, int nvir, int nuocc, int nnvir) {
    if (!PAR.goparr()) return;
    // Only the first NSLOT of the LDIM rows are packed for the sum; the rest still hold leftovers
    // of the nuclear pairs.
    const int64_t nslot = int64_t(nuocc) * nnvir, per = nslot * nm;
    std::vector<double> g(size_t(per * nvir));
    for (int a = 0; a < nvir; ++a)
        std::copy(t + int64_t(a) * ldim * nm, t + int64_t(a) * ldim * nm + per, g.begin() + a * per);
    pxj_gsumf(3461, g.data(), int64_t(g.size()));
    for (int a = 0; a < nvir; ++a) std::copy(g.begin() + a * per, g.begin() + (a + 1) * per, t + int64_t(a) * ldim * nm);
}

// Runs the passes. Each one reads the entire integral list again, but transforms it for its own NM
// occupied orbitals only, and adds their share of E(2EP).
double mp2s_ne(const double* eps, const double* c, double* t, double* w1, double* w2, int nao, int noa, int nvir,
               int64_t ldim, int npass, int nmopass, const double* enu, const double* d, int nuos, int nuocc, int nnvir,
               double* x1, double* x2, bool prt) {
    double e2 = 0;
    int first = 1;
    for (int pass = 1; pass <= npass; ++pass) {
        double t0 = 0, t1 = 0;
        tsecnd(t0);
        // The last pass may be shorter: NOA = 10 with NMOPASS = 4 gives 4, 4 and 2 orbitals,
        // starting at 1, 5 and 9.
        const int nm = std::min(first + nmopass - 1, noa) - first + 1;
        // T still holds the previous pass's results, and the buffers are added into it.
        std::fill(t, t + int64_t(nm) * ldim * nao, 0.0);
        const double* cpass = c + int64_t(first - 1) * nao;
        const bool whole = neo_elnu_buffers([&](const double* v, const int32_t* ix, int64_t n, int labsiz) {
            neo_mp2_transform_buffer(t, cpass, ldim, nao, nm, v, ix, n, labsiz);
        });
        if (!whole) {
            if (master()) {
                fwrite(IOFILE.iw, "(1X,A)", std::string(" INCONSISTENT FILE PARAMETERS IN -MP2C1-. STOP"));
                fwrite(IOFILE.iw, "(5X,A)", std::string("*** PROGRAM STOP IN -MP2C1- ***"));
            }
            abrt();
        }
        mp2c23_ne(t, w1, w2, d, nuos, nnvir, nuocc, nm, ldim, nao);
        mp2s4_ne(t, x1, x2, c + int64_t(noa) * nao, nvir, nao, nm, ldim, nuocc, nnvir);
        // The sum has to come before the energy, which is quadratic in T: shares of 0.1 and 0.2
        // must give 0.3 squared = 0.09, not 0.01 + 0.04. Afterwards every process has the full T
        // and gets the same energy, so E2 itself is not summed.
        sum_over_processes(t, nm, ldim, nvir, nuocc, nnvir);
        e2 += neo_mp2_pass_energy(t, eps, enu, first, noa, nvir, nm, ldim, nuocc, nnvir);
        first += nm;
        tsecnd(t1);
        if (prt) {
            fwrite(IOFILE.iw, "(1X,'PASS #',I4,' TOOK',F12.2,' SECONDS.')", pass, t1 - t0);
            std::fflush(stdout);
        }
    }
    if (prt) fwrite(IOFILE.iw, "(1X,'DONE WITH PARTIAL TRANSFORMATION (PQ|RS) TO (IA|JB)')");
    return e2;
}

// Reads the orbitals, reserves memory in three blocks, runs the passes and forms the total energy.
// The plan is made first, as it fixes the size of the third block.
void enmp2() {
    const int iw = IOFILE.iw;
    const bool prt = OUTPUT.nprint != -5 && master();
    int64_t avail = gotfm();
    // NWORD can only lower the limit; zero, or a value above what is free, leaves it alone.
    if (MP2PAR.nword > 0 && MP2PAR.nword <= avail) avail = MP2PAR.nword;
    const int nacore = MP2PAR.nacore, nocc = MP2PAR.noa, nmo = MP2PAR.nmo, nao = MP2PAR.nbf;
    const int noa = nocc - nacore, nvir = nmo - nocc;
    const int nuos = NUCMOI.nnucbf;
    int nncore = 0, nuocc = 0, nnvir = 0;
    if (NUCMOI.nucst <= 1) {
        nuocc = NUCMOI.nqnalp;
        nnvir = nuos - nuocc;
    } else {
        // One nucleus occupies orbital NUCST, and the orbitals below it are left out like a core.
        // With NUOS = 10 and NUCST = 3 this gives NNCORE = 2, NUOCC = 1 and NNVIR = 7.
        nncore = NUCMOI.nucst - 1;
        nuocc = 1;
        nnvir = nuos - NUCMOI.nucst;
    }
    if (master()) {
        fwrite(iw, "(/,1X,26('-'),/,1X,'NEO-MP2 ENERGY CALCULATION',/,1X,26('-'))");
        fwrite(iw, "(1X,'NACORE =',I4,'     NOCC =',I5,'     NAOS =',I5)", nacore, nocc, nao);
        fwrite(iw, "(1X,'NNCORE =',I4,'     NUOCC=',I5,'     NUOS =',I5)", nncore, nuocc, nuos);
    }
    const int64_t nintmx = std::max<int32_t>(INTFIL.nintmx, 1);
    const NeoMp2Plan plan = neo_mp2_plan(avail, nao, noa, nvir, nuos, nuocc, nnvir, nintmx);

    // Block 1: orbitals and their energies, the active electronic ones shifted past the core, the
    // nuclear ones past the orbitals below NUCST.
    const int64_t base1 = valfm() + 1;
    getfm(plan.b1);
    double* scratch_e = FMCOM.x(base1);                       // NAO^2
    double* scratch_n = scratch_e + int64_t(nao) * nao;       // NUOS^2
    double* c = scratch_n + int64_t(nuos) * nuos;             // NAO x (NOA + NVIR)
    double* eps = c + int64_t(nao) * (noa + nvir);            // NOA + NVIR (within 3 NAO)
    double* enu = eps + 3 * int64_t(nao);                     // NUOS
    double* d = scratch_n;                                    // the nuclear orbitals, shifted in place
    // A check run plans the memory only: it has no orbitals to read.
    const bool check = RUNOPT.exetyp == "CHECK";
    if (!check) {
        rd(scratch_e, int64_t(nao) * nao, 15);
        // Columns NACORE + 1 to NMO are NOA + NVIR in number, so the virtuals start at column NOA
        // of C, where mp2s_ne looks for them.
        std::copy(scratch_e + int64_t(nacore) * nao, scratch_e + int64_t(nmo) * nao, c);
        rd(scratch_e, nao, 17);
        std::copy(scratch_e + nacore, scratch_e + nmo, eps);
        std::vector<double> vnu(size_t(nuos) * nuos);
        rd(vnu.data(), int64_t(nuos) * nuos, neorec::VNUC);
        std::copy(vnu.begin() + int64_t(nncore) * nuos, vnu.end(), d);
        // The shift leaves NNCORE columns free at the end. They lie beyond the NUOCC + NNVIR
        // orbitals that the transformation uses.
        std::fill(d + int64_t(nuos - nncore) * nuos, d + int64_t(nuos) * nuos, 0.0);
        rd(vnu.data(), nuos, neorec::ENUC);
        std::copy(vnu.begin() + nncore, vnu.begin() + nuos, enu);
    }

    // Block 2: the integral buffer (the reader keeps its own; the words are counted here).
    getfm(2 * nintmx);

    if (prt) {
        fwrite(iw, "(/,1X,'MEMORY REQUIREMENTS FOR SEGMENTED NEO-MP2 TRANSFORMATION')");
        fwrite(iw, "(1X,'  MINIMUM=',I10,' WORDS, USING 1 MOLECULAR ORBITAL',' PER PASS')", plan.minimum);
        fwrite(iw, "(1X,'  MAXIMUM=',I10,' WORDS, MAKING ONLY 1 INTEGRAL PASS')", plan.maximum);
    }
    if (plan.permo > plan.free) {
        if (master()) {
            fwrite(iw, "(1X,'THERE IS INSUFFICIENT MEMORY TO RUN THE SEGMENTED',1X,'NEO-MP2 TRANSFORMATION.')");
            fwrite(iw, "(1X,'REQUIRED,AVAILABLE MEMORY=',2I10,' WORDS.')", plan.minimum, avail);
        }
        fwrite(iw, "(1X,'ABORTING JOB')");
        abrt();
    }

    const int64_t nsq = 2 * (int64_t(nuos) * nuos + int64_t(nao) * nao);
    // Together with the first two blocks this equals the plan's USED, so the two formulas must be
    // changed together.
    const int64_t n3 = nsq + int64_t(nao) * plan.ldim * plan.nmopass;
    const int64_t base3 = valfm() + 1;
    getfm(n3);
    if (prt) {
        fwrite(iw, "(1X,'CHOOSING THE SEGMENTED NEO-MP2 TRANSFORMATION...')");
        fwrite(iw, "(1X,'  NUMBER OF MOS/PASS = ',I4)", int32_t(plan.nmopass));
        fwrite(iw, "(1X,'  NUMBER OF PASSES   = ',I4)", int32_t(plan.npass));
        fwrite(iw, "(1X,'  MEMORY USED = ',I10,' WORDS.')", plan.used);
    }
    double* w1 = FMCOM.x(base3);
    double* w2 = w1 + int64_t(nuos) * nuos;
    double* x1 = w2 + int64_t(nuos) * nuos;
    double* x2 = x1 + int64_t(nao) * nao;
    double* t = x2 + int64_t(nao) * nao;
    // A check run gets this far with its memory reserved but its orbital arrays unfilled, so the
    // transformation is skipped.
    if (!check && neo_elnu_stored())
        NEOMPE.e2ep = mp2s_ne(eps, c, t, w1, w2, nao, noa, nvir, plan.ldim, int(plan.npass), int(plan.nmopass), enu,
                              d, nuos, nuocc, nnvir, x1, x2, prt);
    // The blocks are given back in the reverse order of their reservation, with the same sizes.
    retfm(n3);
    retfm(2 * nintmx);
    retfm(plan.b1);

    // E(0) and E(2EE) are only read here, so the electronic MP2 energy must already be in ENRGYS.
    const double e0 = ENRGYS.w[7], e2ee = ENRGYS.w[10], e2ep = NEOMPE.e2ep;
    const double emp2 = e0 + e2ep + e2ee;
    FUNCT.e = emp2;
    if (master()) {
        fwrite(iw, "(/,1X,'RESULTS OF NEO-MP2 CORRECTION ARE')");
        fwrite(iw, "(13X,'  E(0)=',1X,F20.10)", e0);
        fwrite(iw, "(13X,'  E(1)=',9X,'0.0')");
        fwrite(iw, "(13X,'E(2EE)=',1X,F20.10)", e2ee);
        fwrite(iw, "(13X,'E(2EP)=',1X,F20.10)", e2ep);
        fwrite(iw, "(13X,'E(MP2)=',1X,F20.10)", emp2);
    }
}

}  // namespace

// Entry point: returns at once unless the nuclear level is 2, and stops the job for settings that
// the stored-list transformation cannot work with.
void enmp2d() {
    if (NEOMPN.nemplv != 2) return;
    const int iw = IOFILE.iw;
    // Each pass reads the electron-nucleus integrals from a stored list, which a direct run does
    // not provide.
    if (NUCMOP.dirnuc) {
        if (master()) {
            fwrite(iw, "(1X,A)", std::string("DIRECT NUCLEAR-ELECTRONIC MP2 NOT ENABLED"));
            fwrite(iw, "(1X,A)", std::string("TRY SETTING DIRSCF=T AND DIRNUC=F"));
        }
        abrt();
    }
    if (PKFIL.pk) {
        if (master()) fwrite(iw, "(1X,A)", std::string("ELNUMP: ERROR, A -PK- FILE SHOULD NOT BE USED"));
        abrt();
    }
    // With symmetry the SCF's list holds only the symmetry-unique integrals (weighted for the
    // symmetrised fields), which a transformation to orbitals cannot use: the whole list is
    // computed again, once.
    if (SYMTRY.nt > 1 && !(RUNOPT.exetyp == "CHECK")) neo_store_full_elnu_list();
    enmp2();
}

}  // namespace korvid
