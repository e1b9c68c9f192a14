// The second-order CI run (CITYP=FSOCI): $CIDET and $SODET, the transformation over the core,
// active and external orbitals, the zeroth-order full CI, the second-order CI proper (space,
// work areas, integrals, iterations, report, densities), the energies and the CI vector file, and
// the natural orbitals.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ci/det.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "ci/soci.h"
#include "ci/soci_internal.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

// The energies of the states and of root IROOT into ENRGYS.
void store_soci_energies() {
    // Root r has its energy at w[14 + r], so iroot = 2 picks w[16]; the clamp keeps the index
    // within MXDETST states. Energies and stspin must be final before the call. A spin of 1 is
    // stored as 1 and as S(S+1) = 2.
    const Detwfn& d = DETWFN;
    const int ir = std::clamp(d.iroot, 1, MXDETST);
    ENRGYS.w[3] = ENRGYS.w[size_t(14 + ir)];
    ENRGYS.w[2] = ENRGYS.w[3] - ENRGYS.w[1];
    ENRGYS.w[4] = d.stspin[size_t(ir)];
    ENRGYS.w[5] = d.stspin[size_t(ir)] * (d.stspin[size_t(ir)] + 1.0);
    ENRGYS.w[115] = DESOCI.nsost;
}

}  // namespace

// Tables, iterations, report and the density step over the double area of the plan.
void detso(int iw, bool prt, int dprint, double ecore, const double* h1, double* h2, const int32_t* isymo,
           double* darea, int64_t dw, double* eso, double* spin, const int32_t* nrnfg) {
    Detwfn& d = DETWFN;
    const Desoci& s = DESOCI;
    const int nact = d.nact, next = s.next, norb = nact + next;
    const int m = s.maxpso, k = d.nhgss, nsost = s.nsost;
    const int64_t n = s.nsodet;
    if (dw < soci_double_words(s.nsodet, m, k)) {
        if (prt) {
            lwrite(iw, "NOT ENOUGH MEMORY SPECIFIED FOR CI");
            lwrite(iw, "ASKED FOR ", dw, " AND ", 0, " DOUBLE ");
            lwrite(iw, "PRECISION AND INTEGER, ACTUALLY NEED");
            lwrite(iw, soci_double_words(s.nsodet, m, k), " AND ", 0);
        }
        abrt();
    }
    SoSpace sp;
    soci_space(sp, isymo, nact, next, d.nalact, d.nbeact, d.ngen, d.istsym, h1, h2);
    SoDav a;
    a.iw = iw, a.print = prt, a.ecore = ecore, a.sp = &sp, a.nzero = d.ndetsy;
    // nstart equals nsost, so a collapse in davso leaves exactly the wanted states in the first
    // slots of cvec. The report, the densities and the vector file rely on that.
    a.nsost = a.nstart = nsost, a.maxpso = m, a.nhgss = k, a.itermx = d.itermx, a.cvgtol = d.cvgtol;
    a.cvec = darea;
    // The area holds m expansion vectors, m sigma vectors, the diagonal, 8k words that are stepped
    // over, and u. With n = 1000, m = 10 and k = 12 these start at 0, 10000, 20000, 21000 and
    // 21096. soci_double_words has to cover the same layout.
    a.svec = a.cvec + m * n;
    a.hdiag = a.svec + m * n;
    a.u = a.hdiag + n + 8 * int64_t(k);
    a.eso = eso, a.spin = spin;
    // Being a reference, it leaves the convergence flag set by davso in JACOBI after detso
    // returns.
    int32_t& noconv = JACOBI.cinotc;
    davso(a, noconv);
    SOSTAT.sigma_wall = a.sigma_wall;
    SOSTAT.sigma_calls = a.sigma_calls;
    // The phases of the stored vectors (largest coefficient positive) also in the printout.
    for (int st = 0; st < nsost; ++st) stfase(a.cvec + int64_t(st) * n, int(n), int(n), 1);
    if (prt) {
        // svec is handed over as scratch and loses the sigma vectors, which have no use once the
        // iterations are over.
        priso(iw, sp, a.cvec, a.svec, eso, ecore, spin, nsost, d.ndetsy);
        fwrite(iw, "(1X,'..... DONE WITH DETERMINANT SOCI COMPUTATION .....')");
    }
    timit(prt ? 1 : 0);
    // Tested after the report, so the states reached so far are printed before the run stops.
    if (noconv != 0) {
        if (PAR.maswrk) fwrite(iw, "(1X,'CI COMPUTATION DID NOT CONVERGE, JOB CANNOT CONTINUE')");
        abrt();
    }
    if (nrnfg[4] == 0) return;
    // The density of every flagged state, one WORK15 record each, in the integral array.
    const bool dprt = PAR.maswrk && dprint != -5;
    const int unit = CIFILS.nft15;
    seqopn(unit, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    seqrew(unit);
    if (dprt) fwrite(iw, "(/,5X,27(1H-),/,5X,'ONE PARTICLE DENSITY MATRIX',/,5X,27(1H-))");
    const int64_t ntri = int64_t(norb) * (norb + 1) / 2;
    // The density has the same norb(norb + 1)/2 elements as h1 and overwrites its integrals. This
    // works because no sigma vector is built after davso.
    double* den = const_cast<double*>(h1);
    for (int st = 1; st <= nsost; ++st) {
        // The records carry no state number, so detsodm must skip the same unflagged states when
        // it reads them back.
        if (d.nflgdm[size_t(st)] == 0) continue;
        if (dprt) fwrite(iw, "(/,1X,'CI EIGENSTATE',I4,' TOTAL ENERGY =',F20.10)", st, ecore + eso[st - 1]);
        denso1(sp, a.cvec + int64_t(st - 1) * n, den);
        sqwrit(unit, den, ntri);
    }
    (void)h2;
    if (prt) fwrite(iw, "(1X,'..... DONE WITH ONE PARTICLE DENSITY MATRICES .....')");
    timit(prt ? 1 : 0);
}

// The zeroth-order CI must have run before: its energies and spins are taken from ENRGYS and
// DETWFN and its vectors from the file on nft12. This routine then replaces them with the
// second-order results.
void fsociw(int print, int zero, int32_t* nrnfg, int dprint, int parallel) {
    (void)zero, (void)parallel;
    const int iw = IOFILE.iw;
    const bool prt = PAR.maswrk && print != -5;
    Detwfn& d = DETWFN;
    Desoci& s = DESOCI;
    const bool check = RUNOPT.exetyp == "CHECK";
    const int nsost = s.nsost;
    // Every zeroth-order spin: the matching scans all NSTATE states.
    for (int k = 1; k <= d.nstate; ++k) s.szero[size_t(k)] = d.stspin[size_t(k)];
    const double ecore = ENRGYS.w[1] + ENRGYS.w[6];
    const int ncore = d.ncore, nact = d.nact, next = s.next, na = d.nalact, nb = d.nbeact;
    d.ncstr = 0;
    d.norbst = nact;
    const int norb = nact + next, nall = ncore + norb, num = INFOA.num;
    // Each generator doubles the number of irreps, so three generators give 8.
    const int nir = 1 << d.ngen;

    PoolFrame bin;
    int32_t* ibina = bin.take_ints(int64_t(nact + 1) * (nact + 1));
    int32_t* ibine = bin.take_ints(3 * int64_t(next + 1));
    binom6(ibina, nact);
    binom7(ibine, next);

    std::vector<int32_t> isymo = read_ints(num, 262);
    cortra(isymo.data(), nall, ncore);
    isymo.resize(size_t(norb));
    int32_t nsodet = 0;
    int64_t dw = 0, iwords = 0;
    SoClasses cl;
    mesoci(nact, next, na, nb, nsost, s.maxpso, d.nhgss, ibina, ibine, nsodet, dw, iwords, d.ngen, d.istsym, nir,
           isymo.data(), cl);
    // A determinant count beyond 32 bits comes back from mesoci as a negative nsodet. The test has
    // to precede the allocations, which take their sizes from the same call.
    if (nsodet < 0) {
        if (PAR.maswrk)
            fwrite(iw, "(/1X,'***** ERROR, THE DETERMINANTS OF THIS SECOND ORDER CI PASS THE 32-BIT INTEGER RANGE.')");
        abrt();
    }
    s.nsodet = nsodet;
    if (prt) {
        fwrite(iw, "(/,5X,34('-'),/,5X,'DETERMINANTAL FULL SECOND ORDER CI',/,5X,34('-'))");
        fwrite(iw,
               "(/,1X,'THE NUMBER OF DETERMINANTS HAVING SPACE SYMMETRY ',A3,/,1X,'IN POINT GROUP ',A4,' WITH SZ=',"
               "F5.1,' IS',I15)",
               d.stlabl.str().substr(0, 3), d.group.str().substr(0, 4), d.sz, nsodet);
        fwrite(iw,
               "(/,1X,'NO. OF ZEROTH ORDER DETS              =',I15,/,1X,'NO. OF SINGLE ALPHA EXCITED DETS      =',I15,"
               "/,1X,'NO. OF SINGLE  BETA EXCITED DETS      =',I15,/,1X,'NO. OF DOUBLE ALPHA EXCITED DETS      =',I15,"
               "/,1X,'NO. OF DOUBLE  BETA EXCITED DETS      =',I15,/,1X,'NO. OF SINGLE ALPHA+BETA EXCITED DETS =',I15)",
               cl.n[0], cl.n[1], cl.n[2], cl.n[3], cl.n[4], cl.n[5]);
    }

    // The main area.
    const int64_t ntri = int64_t(norb) * (norb + 1) / 2, ntri2 = ntri * (ntri + 1) / 2;
    const int64_t nintmx = INTFIL.nintmx;
    PoolFrame work;
    double* darea = work.take(dw);
    int32_t* iarea = work.take_ints(iwords);
    double* h1 = work.take(ntri);
    // h1 is a triangle over orbitals and h2 a triangle over orbital pairs: 10 orbitals give 55
    // words for h1 and 55 * 56 / 2 = 1540 for h2.
    double* h2 = work.take(ntri2);
    int32_t* ia = work.take_ints(ntri);
    double* buf = work.take(std::max<int64_t>(nintmx, ntri));
    int32_t* labels = work.take_ints(2 * nintmx);
    // The small diagonalization in davso returns one value per subspace vector, up to maxpso of
    // them, so nsost words would not do.
    double* eso = work.take(std::max(d.nhgss, s.maxpso));
    int32_t* symw = work.take_ints(nall);
    if (prt) fwrite(iw, "(/,1X,'THE DETERMINANT FULL SOCI REQUIRES',I12,' WORDS')", work.words() + bin.words());
    std::copy(isymo.begin(), isymo.end(), symw);
    (void)iarea;  // the tables live in the space's own arrays

    double* cvec = darea;  // the first NSOST expansion vectors hold the states
    // A check run makes the same allocations but no iterations. It sets zero energies and vectors
    // and takes spinmu as the spin, so the file written below still has its full shape.
    if (check) {
        for (int k = 1; k <= d.nstate; ++k) {
            d.stspin[size_t(k)] = d.spinmu;
            ENRGYS.w[size_t(14 + k)] = 0.0;
        }
        std::fill(cvec, cvec + int64_t(nsost) * nsodet, 0.0);
    } else {
        rdci12(0, IOFILE.ipk, h1, h2, 0, norb, int(ntri), ntri2, ia, buf, labels, nintmx);
        std::vector<double> spin(size_t(std::max(d.nhgss, nsost)), 0.0);
        for (int k = 1; k <= nsost; ++k) spin[size_t(k - 1)] = d.stspin[size_t(k)];
        detso(iw, prt, dprint, ecore, h1, h2, symw, darea, dw, eso, spin.data(), nrnfg);
        for (int k = 1; k <= nsost; ++k) {
            // Until now w[14 + k] held the zeroth-order energy, which priso reads as the reference
            // of the Davidson correction. The second-order totals may therefore go in only after
            // detso has returned.
            ENRGYS.w[size_t(14 + k)] = ecore + eso[k - 1];
            d.stspin[size_t(k)] = spin[size_t(k - 1)];
        }
    }
    store_soci_energies();

    // The CI vector file: the header, then every state with its phase fixed.
    const int unit = CIFILS.nft12;
    civec_open(unit);
    civec_write_header(unit, nsost, nsodet);
    {
        const int32_t dsk = PAR.dskwrk;
        // The vector file is written by the master process alone, so dskwrk is cleared around its
        // output and restored afterwards for the other files.
        PAR.dskwrk = 0;
        for (int r = 0; r < nsost; ++r) {
            double* v = cvec + int64_t(r) * nsodet;
            stfase(v, nsodet, nsodet, 1);
            if (PAR.maswrk) sqwrit(unit, v, nsodet);
        }
        seqrew(unit);
        PAR.dskwrk = dsk;
    }
    // cvec points into this frame, so it can be released only after the vectors have been written.
    // The frames go in the reverse order of taking.
    work.release();
    bin.release();
}

void detsodm(int print) {
    const int iw = IOFILE.iw;
    const bool prt = PAR.maswrk && print != -5;
    const Detwfn& d = DETWFN;
    const Desoci& s = DESOCI;
    const bool check = RUNOPT.exetyp == "CHECK";
    if (prt)
        fwrite(iw,
               "(/,5X,27(1H-),/,5X,'NATURAL ORBITAL GENERATION',/,5X,27(1H-),/,/,1X,'DENSITY MATRIX WILL BE SAVED "
               "FOR PROPERTIES OF STATE',I4)",
               d.iroot);
    const int norb = s.next + d.nact, l1 = INFOA.num;
    const int64_t ntri = int64_t(norb) * (norb + 1) / 2, l2 = int64_t(l1) * (l1 + 1) / 2, l3 = int64_t(l1) * l1;
    PoolFrame f;
    double* den = f.take(ntri);
    double* pk = f.take(l2);
    double* sq1 = f.take(l3);
    double* sq2 = f.take(l3);
    double* vec = f.take(l1);
    int32_t* e = f.take_ints(norb);
    double* w8 = f.take(8 * int64_t(std::max(norb, l1)));
    double* g = f.take(norb);
    // A check run has no densities to read. Zeros of full length are written instead, so that
    // records 16, 19 and 21 exist with the right size.
    if (check) {
        std::fill(pk, pk + l2, 0.0);
        std::fill(sq2, sq2 + l3, 0.0);
        std::fill(vec, vec + l1, 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), pk, l2, 16, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), sq2, l3, 19, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), vec, l1, 21, 0);
    } else {
        FUNCT.e = ENRGYS.w[size_t(14 + std::clamp(d.iroot, 1, MXDETST))];
        std::vector<double> energies(size_t(s.nsost));
        for (int r = 1; r <= s.nsost; ++r) energies[size_t(r - 1)] = ENRGYS.w[size_t(14 + r)];
        const int unit = CIFILS.nft15;
        // detso leaves the unit behind its last record. The loop takes the records in the order
        // written: flags 1, 0, 1 mean two records, read for states 1 and 3.
        seqrew(unit);
        for (int r = 1; r <= s.nsost; ++r) {
            if (d.nflgdm[size_t(r)] == 0) continue;
            int64_t len = ntri;
            sqread(unit, den, len);
            // A flag of 2 adds a printout of the matrix; other nonzero flags go straight to detno.
            if (prt && d.nflgdm[size_t(r)] == 2) {
                fwrite(iw, "(/,1X,'1-PARTICLE DENSITY MATRIX IN MO BASIS')");
                prtri(den, norb);
            }
            detno(prt ? 1 : 0, den, pk, sq1, sq2, vec, e, w8, g, energies.data(), d.iroot, r, d.ncore, norb, norb, ntri,
                  l1, l2);
        }
    }
    f.release();
    if (prt) fwrite(iw, "(1X,'..... DONE WITH ONE PARTICLE DENSITY MATRIX .....')");
    timit(prt ? 1 : 0);
}

void fsodci(int32_t* nrnfg, int32_t* npflg) {
    detinp(-5, Word8("CIDET"));
    socinp(npflg[0], Word8("SODET"));
    const Detwfn& d = DETWFN;
    // The counts come from both input groups, so detinp and socinp must run first. Core orbitals
    // are included here although the CI leaves them out: 2 core, 4 active and 10 external orbitals
    // give 16 to transform and 14 in the CI.
    const int nall = d.ncore + d.nact + DESOCI.next;
    trfmcx(npflg[1], d.ncore, nall, nall, 0, 0, PAR.goparr() ? 1 : 0, 1, 0, 0, 0, 0, 0, 1);
    // An old vector file would restart the zeroth-order CI from another space.
    {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        // Opening with status UNKNOWN works with or without an existing file, so the DELETE on
        // closing has a file to remove in both cases.
        seqopn(CIFILS.nft12, "CIVECTR", "UNKNOWN", false, "UNFORMATTED");
        seqclo(CIFILS.nft12, "DELETE");
        PAR.dskwrk = dsk;
    }
    detfci(npflg[2], 0, 0);
    fsociw(npflg[2], 0, nrnfg, npflg[4], PAR.goparr() ? 1 : 0);
    if (nrnfg[4] > 0) detsodm(npflg[4]);
}

}  // namespace korvid
