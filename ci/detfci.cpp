// The determinant full-CI run (CITYP=ZEDET) and the full-CI step that MCSCF and other methods call
// after their own transformation: plan, integrals, Davidson, state energies and spins, the CI
// vector file and its printout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

// Runs the whole chain in a fixed order: input, integral transformation, CI, then the one- and
// two-particle density steps when NRNFG asks for them. DETINP comes first because the orbital
// counts for the transformation are read from DETWFN after it.
void zedeci(int32_t* nrnfg, int32_t* npflg) {
    detinp(npflg[0], Word8("CIDET"));
    const Detwfn& d = DETWFN;
    int32_t distrib = PAR.goparr() ? 1 : 0;
    const int norb = d.ncore + d.nact;
    trfmcx(npflg[1], d.ncore, norb, norb, 0, WFNOPT.scftyp == "NONE" ? 1 : 0, distrib, 1, 0, 0, 0, 0, 0, 1);
    detfci(npflg[2], PAR.goparr() ? 1 : 0, distrib);
    // The handle outlives DETFCI, which is passed the same DISTRIB flag for reading its integrals.
    // Setting it to -1 afterwards keeps a later >= 0 test from destroying the array twice.
    if (distrib != 0 && TRFDMS.handle[1] >= 0) {
        pxj_destroy(TRFDMS.handle[1]);
        TRFDMS.handle[1] = -1;
    }
    if (nrnfg[4] > 0) detdm1(npflg[4]);
    if (nrnfg[5] > 0) detdm2(npflg[5]);
}

namespace {

// The full-CI work: the two areas carved in the order of the storage plan.
void detci(int iw, bool print, double econst, const double* h1, const double* h2, int ndetsy, int na, int nb, int nact,
           int nstate, int& nstart, int maxexp, int nhgss, int itermx, double& cvgtol, const int32_t* ifa, double* spin,
           double* eig, double* r1w, int64_t r1, int32_t* r2w, int64_t r2, int ngen, int istsym, int nir,
           const int32_t* orbsym, int nstra, int nstrb, int32_t& notconv) {
    const int64_t nd = ndetsy, p = int64_t(nact) * (nact + 1) / 2;
    const int64_t qa = int64_t(na) * (nact - na), qb = int64_t(nb) * (nact - nb);
    // Must match the carving of R1W below term by term: two blocks of MAXEXP vectors plus the
    // diagonal give (2*MAXEXP+1)*ND, WRK and U give NHGSS*(NHGSS+8), then GPK, UOLD and RESID.
    const int64_t need1 = (2 * int64_t(maxexp) + 1) * nd + int64_t(nhgss) * (nhgss + 8) +
                          int64_t(nhgss) * (nhgss + 1) / 2 + int64_t(maxexp) * maxexp + nstate;
    // R3-1 is exactly the length of the eigensolver part skipped at the head of R2W, so this sum
    // and the first advance of Q have to change together.
    const int64_t r3 = p * p + 3 * int64_t(nhgss) + 3 * qa + 5 * int64_t(na) + 2 * int64_t(nb) + nir * qa + nir +
                       qb * nstrb + nstrb + 1;
    const int64_t need2 = 3 * (int64_t(nstra) + nstrb) + int64_t(nir) * nir + 5 * int64_t(nir) + nstate + 2 + r3 - 1;
    if (r1 + 1 < need1 + 1 || r2 + 1 < need2 + 1) {
        if (print) {
            lwrite(iw, "NOT ENOUGH MEMORY SPECIFIED FOR CI");
            lwrite(iw, "ASKED FOR ", r1, " AND ", r2, " DOUBLE ");
            lwrite(iw, "PRECISION AND INTEGER, ACTUALLY NEED");
            lwrite(iw, need1, " AND ", need2);
        }
        abrt();
    }
    DavArgs a;
    double* w = r1w;
    // The expansion vectors must stay first in R1W: DETFCI reads the finished states from the
    // start of that area.
    a.b = w, w += maxexp * nd;
    a.s = w, w += maxexp * nd;
    a.diag = w, w += nd;
    a.wrk = w, w += 8 * int64_t(nhgss);
    a.u = w, w += int64_t(nhgss) * nhgss;
    a.gpk = w, w += int64_t(nhgss) * (nhgss + 1) / 2;
    a.uold = w, w += int64_t(maxexp) * maxexp;
    a.resid = w;
    // The integer area: eigensolver work first; the string tables where the plan puts them.
    int32_t* q = r2w;
    a.iwrk = q;
    // Collected, these terms are 3*NHGSS + 3*QA + 5*NA + 2*NB + P*P + NIR*QA + NIR + QB*NSTRB +
    // NSTRB, which is R3-1.
    q += nhgss + 3 * int64_t(na) + nb + 3 * qa + 2 * int64_t(nhgss) + na + nb + na + p * p + nir * qa + nir +
         qb * nstrb + nstrb;
    int32_t *isyma = q, *isymb = q + nstra;
    q += nstra + nstrb;
    int32_t *nsyma = q, *nsymb = q + nir, *partner = q + 2 * nir;
    q += 3 * nir;
    int32_t* prod = q;
    q += nir * nir;
    int32_t *offa = q, *posb = q + nstra;
    q += nstra + nstrb;
    int32_t *starta = q, *startb = q + nir + 1;
    q += 2 * (nir + 1);
    int32_t *lista = q, *listb = q + nstra;
    std::vector<int32_t> scratch(43 + size_t(std::max(na, nb)) + 1);
    symwrk(iw, orbsym, nact, na, nb, ngen, istsym, nir, nstra, nstrb, scratch.data(), isyma, isymb, nsyma, nsymb,
           partner, prod, offa, posb, starta, startb, lista, listb);
    DetSpace sp;
    sp.nact = nact, sp.na = na, sp.nb = nb, sp.ngen = ngen, sp.istsym = istsym, sp.nir = nir;
    sp.nstra = nstra, sp.nstrb = nstrb, sp.ndet = ndetsy, sp.orbsym = orbsym, sp.ifa = ifa;
    sp.isyma = isyma, sp.isymb = isymb, sp.nsyma = nsyma, sp.nsymb = nsymb, sp.partner = partner, sp.prod = prod;
    sp.offa = offa, sp.posb = posb, sp.starta = starta, sp.startb = startb, sp.lista = lista, sp.listb = listb;
    a.iw = iw, a.print = print, a.econst = econst, a.h1 = h1, a.h2 = h2, a.sp = &sp;
    a.nstate = nstate, a.nstart = nstart, a.maxexp = maxexp, a.nhgss = nhgss, a.itermx = itermx, a.cvgtol = cvgtol;
    a.eig = eig, a.spin = spin;
    davci(a, notconv);
    // The solver works on the copies held in the argument block, so both values are handed back to
    // the caller's references here.
    nstart = a.nstart;
    cvgtol = a.cvgtol;
}

// Energies of the roots and of the chosen one into ENRGYS and DETWFN.
void store_energies(const double* eig, const double* spin, double econst, bool check) {
    Detwfn& d = DETWFN;
    const int n = std::min(d.nstate, MXDETST);
    for (int r = 1; r <= n; ++r) {
        // Root R sits at W(14+R), so root 1 is W(15). A check run has no eigenvalues and stores
        // zero energies with the input spin instead.
        ENRGYS.w[14 + r] = check ? 0.0 : eig[r - 1] + econst;
        d.stspin[r] = check ? d.spinmu : spin[r - 1];
    }
    // A root number of zero or below counts as root 1.
    const int ir = std::max(d.iroot, 1);
    ENRGYS.w[3] = ENRGYS.w[14 + ir];
    // Only W(1) is taken off, so W(6) stays in: with an eigenvalue of -8, W(1)=3 and W(6)=-70,
    // W(3) is -75 and W(2) is -78.
    ENRGYS.w[2] = ENRGYS.w[3] - ENRGYS.w[1];
    ENRGYS.w[4] = d.stspin[ir];
    // S(S+1) from the spin S: 1 gives 2, one half gives 0.75.
    ENRGYS.w[5] = d.stspin[ir] * (d.stspin[ir] + 1.0);
    ENRGYS.w[115] = d.nstate;
}

}  // namespace

// Sizes the problem with MEMCI, takes the pool areas, reads the integrals, solves, and writes the
// vector file. PRINT=-5 silences the normal output, but error messages still appear on the master.
// Results go back through DETWFN, ENRGYS, JACOBI and the vector file.
void detfci(int print, int coreoff, int distrib) {
    const int iw = IOFILE.iw;
    const bool prt = PAR.maswrk && print != -5;
    Detwfn& d = DETWFN;
    const bool check = RUNOPT.exetyp == "CHECK";
    const double econst = ENRGYS.w[1] + ENRGYS.w[6];
    d.ncstr = 0;
    d.norbst = d.nact;
    const int ncore = d.ncore, nact = d.nact, na = d.nalact, nb = d.nbeact;

    // Orbital irreps of the CI.
    {
        std::vector<int32_t> irr;
        std::vector<Lab4> lab;
        det_orbital_irreps(d.group, irr, lab, true);
    }
    // This table has a frame of its own because MEMCI needs it before the sizes of the work areas
    // are known.
    PoolFrame ifa_frame;
    int32_t* ifa = ifa_frame.take_ints(int64_t(nact + 1) * (nact + 1));
    std::vector<int32_t> orbsym = read_ints(INFOA.num, 262);
    // The record covers all orbitals. After this call the first NACT entries have to be the active
    // ones, as the rest is cut off next.
    cortra(orbsym.data(), ncore + nact, ncore);
    orbsym.resize(size_t(nact));
    // Each generator doubles the number of irreps: three generators give 8, none gives 1.
    const int nir = 1 << d.ngen;
    int32_t ndetsy = 0, nstra = 0, nstrb = 0;
    int64_t r1 = 0, r2 = 0, r3 = 0;
    std::vector<int32_t> istr(size_t(std::max(na, 1))), nsyma(static_cast<size_t>(nir)),
        nsymb(static_cast<size_t>(nir)), partner(static_cast<size_t>(nir)), group(43);
    memci(iw, nact, 0, na, nb, d.nstate, d.maxexp, d.nhgss, ifa, ndetsy, r1, r2, nstra, nstrb, d.ngen, d.istsym, nir,
          orbsym.data(), r3, istr.data(), nsyma.data(), nsymb.data(), partner.data(), group.data());
    // A negative count is the overflow signal, so it must be caught before it sizes or indexes
    // anything.
    if (ndetsy < 0) {
        if (PAR.maswrk)
            fwrite(iw, "(/1X,'***** ERROR, THE DETERMINANTS OF THIS FULL CI PASS THE 32-BIT INTEGER RANGE.')");
        abrt();
    }
    d.ndetsy = ndetsy;

    if (prt) {
        fwrite(iw,
               "(/1X,50('-')/11X,'DETERMINANT FULL CI CALCULATION'/11X,'OVER THE ACTIVE SPACE OF $CIDET'/1X,"
               "50('-'))");
        fwrite(iw,
               "(/1X,'THE NUMBER OF DETERMINANTS HAVING SPACE SYMMETRY ',A3/1X,'IN POINT GROUP ',A4,' WITH SZ=',"
               "F5.1,' IS',I15)",
               d.stlabl.str().substr(0, 3), d.group.str().substr(0, 4), d.sz, ndetsy);
    }
    // The CSF count depends only on electrons, orbitals and S, so it describes this space only
    // when there is no spatial symmetry. S climbs from SZ until no CSF is left: 4 electrons in 4
    // orbitals with SZ=0 give 20, 15 and 1, then 0 ends the loop.
    if (d.group == "C1") {
        for (double s = d.sz;; s += 1.0) {
            const int32_t n = numcsf(na + nb, nact, s);
            if (n < 0) {
                if (PAR.maswrk)
                    fwrite(iw, "(/1X,'***** ERROR, THE CSFS WITH S=',F5.1,' PASS THE 32-BIT INTEGER RANGE.')", s);
                abrt();
            }
            if (n <= 0) break;
            if (prt) fwrite(iw, "(1X,'WHICH INCLUDES',I15,' CSFS WITH S=',F5.1)", n, s);
        }
    }

    // Work.
    const int p = nact * (nact + 1) / 2;
    // Packed triangle over orbital pairs: 4 active orbitals give P=10 and P2=55. The 64-bit
    // product matters, since 400 orbitals would already give 3216060100.
    const int64_t p2 = int64_t(p) * (p + 1) / 2;
    const int64_t nintmx = INTFIL.nintmx;
    const int nall = ncore + nact;
    // Distributed integrals need a buffer for one triangle over core and active orbitals and no
    // labels; the file route needs a record of NINTMX values and twice as many labels.
    const int64_t nbuf = distrib ? int64_t(nall) * (nall + 1) / 2 : nintmx;
    const int64_t nlab = distrib ? 0 : 2 * nintmx;
    PoolFrame work;
    double* r1w = work.take(r1);
    int32_t* r2w = work.take_ints(r2);
    double* h1 = work.take(p);
    double* h2 = work.take(p2);
    int32_t* ia = work.take_ints(p);
    double* buf = work.take(std::max<int64_t>(nbuf, p));
    int32_t* labels = work.take_ints(std::max<int64_t>(nlab, 1));
    double* eig = work.take(d.nhgss);
    double* spin = work.take(d.nhgss);
    int32_t* act = work.take_ints(nall);
    std::copy(orbsym.begin(), orbsym.end(), act);
    // The total adds the separate table, two integers to a word and rounded up: 4 active orbitals
    // give 25 integers, 13 words.
    if (prt)
        fwrite(iw, "(/1X,'THE DETERMINANT FULL CI REQUIRES',I12,' WORDS')",
               work.words() + (int64_t(nact + 1) * (nact + 1) + 1) / 2);

    // A reference, so the solver's convergence flag lands in JACOBI, where it remains after the
    // return.
    int32_t& notconv = JACOBI.cinotc;
    double* vec = r1w;  // the first NSTATE expansion vectors hold the states
    if (check) {
        // Zero vectors let a check run pass through the same file writing and printout as a real
        // one.
        std::fill(vec, vec + int64_t(d.nstate) * ndetsy, 0.0);
        store_energies(eig, spin, econst, true);
    } else {
        rdci12(distrib, IOFILE.ipk, h1, h2, coreoff ? ncore : 0, nact, p, p2, ia, buf, labels, nintmx);
        // Passed as copies because DETCI may change both; the final values are stored back in
        // DETWFN.
        int32_t nstart = d.nstart;
        double cvgtol = d.cvgtol;
        detci(iw, prt, econst, h1, h2, ndetsy, na, nb, nact, d.nstate, nstart, d.maxexp, d.nhgss, d.itermx, cvgtol, ifa,
              spin, eig, r1w, r1, r2w, r2, d.ngen, d.istsym, nir, act, nstra, nstrb, notconv);
        d.nstart = nstart;
        d.cvgtol = cvgtol;
        store_energies(eig, spin, econst, false);
    }

    // The CI vector file: the header, then every state with its phase fixed.
    const int unit = CIFILS.nft12;
    civec_open(unit);
    civec_write_header(unit, d.nstate, ndetsy);
    {
        // The records are written by the master alone, so DSKWRK is off for the writes and the
        // rewind, then restored.
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        for (int r = 0; r < d.nstate; ++r) {
            double* v = vec + int64_t(r) * ndetsy;
            // Done on every process and in place, so the vectors in memory keep the same sign as
            // the file for the analysis below.
            stfase(v, ndetsy, ndetsy, 1);
            if (PAR.maswrk) sqwrit(unit, v, ndetsy);
        }
        seqrew(unit);
        PAR.dskwrk = dsk;
    }
    detprt(iw, unit, prt);
    if (DETPAR.analys && prt && !check && notconv == 0 && nact > 100) {
        if (PAR.maswrk) lwrite(iw, "ECOR: TOO MANY ACTIVE ORBITALS TO ANALYZE CI ENERGIES");
    } else if (DETPAR.analys && prt && !check && notconv == 0) {
        // The reference is the first determinant of the vector: the first alpha string, in
        // lexical order, whose irrep pairs with some beta string, with the first of those.
        DetSpaceStore st;
        // The string tables DETCI set up were described by a local object there, so the space is
        // built again for the lookups.
        make_detspace(st, orbsym.data(), nact, na, nb, d.ngen, d.istsym);
        const DetSpace& sp = st.sp;
        std::vector<int32_t> sa0(size_t(na) + 1), sb0(size_t(nb) + 1);
        for (int k = 0; k < na; ++k) sa0[size_t(k)] = k + 1;
        for (int k = 0; k < nb; ++k) sb0[size_t(k)] = k + 1;
        bool found = false;
        for (int ia = 1; ia <= nstra && !found; ++ia) {
            const int g = sp.partner[sp.isyma[ia - 1] - 1];
            if (sp.nbeta_of(g) > 0) {
                const int ib = sp.beta_of(g)[0];
                // The analysis takes VEC(0) as the reference coefficient, which holds only if this
                // pair has address 0.
                found = sp.at(ia, ib) == 0;
                if (found)
                    for (int k = 1; k < ib; ++k) advanc(sb0.data(), nb, nact);
                break;
            }
            // Advancing after the test keeps SA0 equal to string IA when the loop breaks.
            advanc(sa0.data(), na, nact);
        }
        auto coef = [&](const int32_t* sa, const int32_t* sb) {
            const int64_t at = sp.at(posdet(nact, na, sa, ifa), posdet(nact, nb, sb, ifa));
            // A negative address means the pair is not in the vector, as with the wrong space
            // symmetry, so its coefficient is zero.
            return at >= 0 ? vec[at] : 0.0;
        };
        // W(15) and the start of VEC both belong to root 1, so that state is analysed whatever
        // IROOT says.
        ecorr_run(iw, ENRGYS.w[15], econst, h1, h2, nact, na, nb, orbsym.data(), sp.prod, nir, sa0.data(), sb0.data(),
                  vec[0], found, coef, false);
    }
    // Released only now, since the analysis still reads the integrals, the vectors and the address
    // table.
    work.release();
    ifa_frame.release();
    if (prt) fwrite(iw, "(/1X,'..... DONE WITH DETERMINANT CI COMPUTATION .....')");
    timit(prt ? 1 : 0);
    // The test comes last, so the vector file is already written when the job stops. An MCSCF run
    // continues with the flag still set.
    if (!check && notconv != 0 && !(WFNOPT.scftyp == "MCSCF")) {
        if (PAR.maswrk) fwrite(iw, "(/1X,'CI COMPUTATION DID NOT CONVERGE, JOB CANNOT CONTINUE')");
        abrt();
    }
}

}  // namespace korvid
