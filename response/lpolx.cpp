// The localized-orbital polarisabilities after a localisation (POLDCM, POLDYN, POLAPP): the
// integrals the coupled-perturbed equations need, the closed-shell static response, the uncoupled
// estimate, and the hand-over to the partition over the localized orbitals.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/chfinf.h"
#include "core/records/local.h"
#include "core/records/molecule.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "derivatives/anahess.h"
#include "input/contrl.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "properties/local.h"
#include "pxj/pxj.h"
#include "response/lpol.h"
#include "response/lpol_internal.h"
#include "response/response.h"
#include "response/response_internal.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The length is counted in doubles and the last argument is the record number, so a caller must
// ask for the length its buffer holds: a packed triangle for dipoles, a full square for record 15.
void rd(double* v, int64_t n, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }
void wr(const double* v, int64_t n, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }

// CPU seconds since the last restart of the clock, printed under a step's label.
struct StepClock {
    // With t0 at zero a report would count from the zero of tsecnd, so restart comes before the
    // first step. report does not restart the clock; callers do that between steps.
    double t0 = 0;
    bool print = false;
    void restart() { tsecnd(t0); }
    void report(const char* label) {
        double t = 0;
        tsecnd(t);
        if (print) fwrite(IOFILE.iw, "(1X,'       TIME FOR',A8,'= ',F12.3)", label, t - t0);
    }
};

// The MO dipole integrals over the nqmt orbitals (records 252-254) from the AO ones (95-97).
void mo_dipoles(double* dmo, const double* v, int num, int nqmt) {
    // Packed triangle length, also used as the stride between the three components. It stays
    // num(num+1)/2 even when nqmt is smaller, so readers of dmo index component c at c * nx
    // whatever the orbital count.
    const int64_t l2 = int64_t(num) * (num + 1) / 2, nx = l2;
    std::vector<double> dao(size_t(std::max<int64_t>(l2, 1))), work(size_t(std::max(num, 1)));
    for (int c = 0; c < 3; ++c) {
        rd(dao.data(), l2, 95 + c);
        // With num = 10 and nqmt = 9 the transformed triangle needs 45 of the 55 elements. The
        // whole stride is cleared first because the whole stride is written to the record below,
        // tail included.
        std::fill(dmo + c * nx, dmo + (c + 1) * nx, 0.0);
        tftri(dmo + c * nx, dao.data(), v, work.data(), nqmt, num, num);
        wr(dmo + c * nx, nx, lpol::kDipoleRecord + c);
    }
}

// Right-hand sides of the static field responses: b(i + a nocc, c) = 4 mu_c(nocc + a, i).
void polb(double* b, const double* v, double* dmo, int nocc, int nvir, int nqmt, int num) {
    // The occupied index runs fastest. With nocc = 3 and nvir = 2 there are 6 rotations per
    // component, and i = 2, a = 1, c = 1 lands at 6 + 2 + 3 = 11. The solvers and the partition
    // receive vectors in this layout.
    const int64_t nx = int64_t(num) * (num + 1) / 2, nrot = int64_t(nocc) * nvir;
    // Fills dmo as well as the records; the caller keeps dmo for the partition, so it is an output
    // here and not scratch.
    mo_dipoles(dmo, v, num, nqmt);
    for (int c = 0; c < 3; ++c)
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < nocc; ++i)
                b[c * nrot + i + int64_t(a) * nocc] = 4.0 * dmo[c * nx + lpol::tri(nocc + a, i)];
}

// Prints without testing for the master and does not stop the run; lpolx does both around the
// call.
void frozen_orbital_box() {
    const int iw = IOFILE.iw;
    lwrite(iw);
    lwrite(iw, "            ***************************************");
    lwrite(iw, "            *   *ERROR*  THE POLARIZABILITIES     *");
    lwrite(iw, "            *   WILL BE INCORRECT BECAUSE OF THE  *");
    lwrite(iw, "            *   NON-DIAGONAL FOCK MATRIX DUE TO   *");
    lwrite(iw, "            *   FREEZING MO-S DURING HARTREE-FOCK.*");
    lwrite(iw, "            *   FIX: REPEAT RUN WITH RUNTYP=ROHF. *");
    lwrite(iw, "            ***************************************");
    lwrite(iw);
}

// The master alone prints, but abrt stands outside that test so that the other processes stop too.
// The phrase passed in completes the sentence and gets its full stop from the format.
[[noreturn]] void refuse_wavefunction(const char* what) {
    if (PAR.maswrk)
        fwrite(IOFILE.iw, "(/,1X,'*** ERROR *** THE LOCALIZED-ORBITAL POLARIZABILITIES ARE NOT DEFINED FOR ',A,'.')",
               what);
    abrt();
}

}  // namespace

namespace lpol {

void uncoupled_response(double* u, const double* dmo, const double* e, int64_t nx, int nocc, int nvir) {
    const int64_t nrot = int64_t(nocc) * nvir;
    for (int c = 0; c < 3; ++c)
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < nocc; ++i)
                u[c * nrot + i + int64_t(a) * nocc] = dmo[c * nx + tri(nocc + a, i)] / (e[i] - e[nocc + a]);
}

// The route for POLAPP: it needs just orbitals, orbital energies and dipole integrals, which is
// why lpolx skips the integral transformation for it. The result goes through the same lapol
// partition as the coupled response.
void polapm(bool print, int& ncomp, int mcore, int nlmo) {
    ncomp = 3;
    const int num = INFOA.num, nq = INFOA.nqmt, nocc = INFOA.na, nvir = nq - nocc;
    if (print)
        fwrite(IOFILE.iw, "(/,5X,43(1H-),/,5X,' CALCULATING U USING TRUNCATED PERTURBATION ',/,5X,43(1H-))");
    // Without virtual orbitals there are no rotations to respond, so nothing is partitioned and no
    // dipole records are written; ncomp has been set already.
    if (nvir <= 0) return;
    const int64_t nx = int64_t(num) * (num + 1) / 2, nrot = int64_t(nocc) * nvir;
    std::vector<double> v(size_t(num) * num), dmo(size_t(3 * nx)), e(static_cast<size_t>(num)), u(size_t(3 * nrot));
    // Record 15 holds the orbitals and record 17 their energies. The dipoles must be transformed
    // before uncoupled_response, which reads them from dmo.
    rd(v.data(), int64_t(num) * num, 15);
    mo_dipoles(dmo.data(), v.data(), num, nq);
    rd(e.data(), num, 17);
    uncoupled_response(u.data(), dmo.data(), e.data(), nx, nocc, nvir);
    std::vector<double> wu(size_t(3 * nvir)), wd(wu.size()), t(size_t(nlmo) * nlmo), alphak(size_t(9 * nlmo)),
        cent(size_t(3 * INFOA.na));
    lapol(u.data(), wu.data(), dmo.data(), wd.data(), t.data(), alphak.data(), cent.data(), ncomp, nx, nocc, nvir,
          mcore, nlmo, 0);
}

// Runs in a fixed order: memory plan, right-hand sides, orbital Hessian, solution, partition, and
// then the imaginary frequencies when asked for. Each later step uses buffers or scratch files
// left by the earlier ones, and large arrays are released as soon as their step ends.
void polrhf(bool print, bool debug, int32_t* iresp, int& ncomp, int nuniq, int unit16, int mcore, int nlmo, int unit67,
            int unit68) {
    const int iw = IOFILE.iw;
    ncomp = 3;
    const int num = INFOA.num, nq = INFOA.nqmt, nocc = INFOA.na, nvir = nq - nocc, nat = INFOA.nat;
    const int64_t nrot = int64_t(nocc) * nvir, nx = int64_t(num) * (num + 1) / 2, l3 = int64_t(num) * num;
    if (print) {
        fwrite(iw, "(/,5X,43(1H-),/,5X,'COUPLED-PERTURBED CLOSED SHELL HARTREE-FOCK',/,5X,43(1H-))");
        fwrite(iw, "(1X,'THE CPHF HAS',I8,' INDEPENDENT ORBITAL ROTATIONS.')", nrot);
    }
    if (nvir <= 0) return;
    // Asking for frequencies rules out the in-memory route below: the dynamic step works from the
    // sliced matrix on unit 16 or from the column blocks, and both come from the out-of-memory
    // branch.
    const bool dynamic = EDCMP.poldyn != 0;
    std::vector<double> h2;  // this process's block of H2 when the dynamic solvers share the columns

    // The plan: the right-hand sides, then the orbital Hessian whole or in column slices.
    const int64_t need1 = ncomp * nrot + l3 + num + 4 * nx;
    // The part of the second step that does not depend on how the Hessian is held. The second term
    // is a maximum, so one allowance covers whichever is larger, another set of vectors or the
    // integral buffers.
    const int64_t fix = ncomp * nrot + std::max<int64_t>(ncomp * nrot, num + 2 * int64_t(INTFIL.nintmx));
    int64_t ngot = gotfm();
    // A user's word limit can lower the budget but not raise it above what is available; zero
    // means no limit.
    if (CHFINF.nword > 0) ngot = std::min<int64_t>(ngot, CHFINF.nword);
    const int64_t nfree0 = ngot - fix;
    const bool incore = !dynamic && nrot <= 46300 && nrot * (nrot + 5) + 2 <= nfree0;
    const int64_t needic = incore ? nrot * (nrot + 5) + 2 + fix : 0;
    // Small in-memory problems are solved one field component at a time; otherwise the three
    // components go through the solver together. The count also sets the size of the solver's work
    // arrays below.
    const int nrhs = incore && nrot <= 128 ? 1 : ncomp;
    int64_t nwidth = nrot, nslice = 1, need2 = 0;
    if (incore) {
        need2 = fix + 2 * nrhs + 4 * nrhs * nrot + nrot + nrot * nrot;
        if (print) fwrite(iw, "(1X,'CHOOSING IN MEMORY CPHF ALGORITHM')");
    } else {
        const int64_t rest = l3 + 2 * ncomp + 4 * ncomp * nrot + nrot;
        // Columns that fit in what remains. With 250000 free words and nrot = 1000 that is 250
        // columns, hence 999 / 250 + 1 = 4 slices.
        nwidth = (nfree0 - rest) / nrot;
        // Later the H2 slice buffer can stand beside this process's blocks of H1 and H2, each at
        // most nwidth columns wide. In the example above the width drops to 83 and the slices rise
        // to 13.
        if (dynamic) nwidth /= 3;
        nwidth = std::min(nwidth, nrot);
        // The width can come out zero or negative when memory is short; -1 marks that there is no
        // valid slice count and avoids dividing by it.
        nslice = nwidth >= 1 ? (nrot - 1) / nwidth + 1 : -1;
        // More slices than atoms is refused for molecules of over five atoms; smaller ones may use
        // as many slices as they need, down to one column each.
        if (nwidth < 1 || (nslice > nat && nat > 5)) {
            const int64_t nneed = fix + rest;
            // One atom takes any number of slices: one column per slice is its least.
            const int64_t advice = nat > 1 ? nneed + nrot * ((nrot - 1) / (nat - 1)) : nneed + nrot;
            if (PAR.maswrk)
                fwrite(iw,
                       "(/,1X,'*** NOT ENOUGH MEMORY TO RUN THE OUT OF MEMORY',' CPHF CODE ***',/,1X,'NWIDTH=',I10,'  "
                       "NSLICE=',I10,'   NAT=',I10,/,1X,' NFREE=',I10,'   NNEED=',I10,'  NROT=',I10,/,/,1X,'INCREASE "
                       "MEMORY IN $SYSTEM TO AT LEAST',I10,/,1X,'LARGER AMOUNTS OF MEMORY ARE EVEN BETTER!')",
                       nwidth, nslice, int64_t(nat), nfree0 - rest, nneed, nrot, advice);
            abrt();
        }
        need2 = fix + rest + nrot * nwidth;
        if (print)
            fwrite(iw, "(1X,'CHOOSING OUT OF MEMORY CPHF ALGORITHM,',/,1X,'-A- WILL BE FORMED IN',I5,' SLICES OF',I7,' "
                       "COLUMNS.')",
                   nslice, nwidth);
    }
    if (print) {
        fwrite(iw, "(9X,'-B- WILL USE',I10,' WORDS,',/,1X,'-A- AND -U- WILL USE',I10,' WORDS,',/,10X,'  THERE ARE',I10,' "
                   "WORDS AVAILABLE.')",
               need1, need2, ngot);
        if (!incore) fwrite(iw, "(1X,'IN MEMORY FORMATION OF -A- WOULD REQUIRE',I10,' WORDS')", needic);
    }
    // The plan can still fail here although a slice width was found, because the right-hand side
    // step has its own need and may be the larger one.
    if (std::max(need1, need2) > ngot) {
        if (PAR.maswrk) fwrite(iw, "(1X,'NOT ENOUGH MEMORY TO DO CPHF, NEED=',I10,' GOT=',I10)", std::max(need1, need2), ngot);
        abrt();
    }
    // A check run ends after the memory plan has been printed and tested, before any record is
    // read or scratch file opened.
    if (RUNOPT.exetyp == "CHECK") return;
    StepClock clock;
    clock.print = print;
    clock.restart();

    // -B-
    std::vector<double> b(size_t(ncomp * nrot)), u(b.size()), dmo(size_t(3 * nx));
    {
        // The square of orbitals lives in this block alone, so its memory is back before the
        // Hessian is allocated.
        std::vector<double> v(static_cast<size_t>(l3));
        rd(v.data(), l3, 15);
        polb(b.data(), v.data(), dmo.data(), nocc, nvir, nq, num);
    }
    if (debug) {
        lwrite(iw, "-B- MATRIX");
        prsq(b.data(), int(ncomp), int(nrot), int(nrot));
    }
    clock.report(" -B-  ");
    clock.restart();

    // -U-: when every process can hold its block of columns of the stored -A-, each product of the
    // solver is summed over the processes; otherwise the master solves alone and the others keep
    // zeros. Each process takes its block from the slices of -A- as they are summed.
    const bool par = PAR.goparr() && PAR.nproc > 1;
    const int nproc = par ? PAR.nproc : 1;
    bool shared = false;
    if (par) {
        // Each process must get at least one column, and the largest block, nrot / nproc rounded
        // up, must fit in a slice's width. With nrot = 1000 on 8 processes that is 125 columns,
        // which passes for nwidth = 250.
        int32_t ok = !incore && nrot >= nproc && (nrot + nproc - 1) / nproc <= nwidth ? 1 : 0;
        // nwidth follows from this process's own free memory, so the answers could differ. The
        // master's is taken by everyone, since the branches it selects contain collective work
        // that all must enter together.
        pxj_bcast(2321, 'I', &ok, 1, PAR.master);
        shared = ok != 0;
    }
    std::vector<double> h1;
    ColumnKeep keep;
    if (shared) {
        // The block is the half-open range from lo to hi, stored as full columns of length nrot.
        // keep.cols points into h1, so h1 must not be resized while the slices are being gathered.
        share_columns(nrot, nproc, PAR.me, keep.lo, keep.hi);
        h1.resize(size_t(nrot * (keep.hi - keep.lo)));
        keep.cols = h1.data();
        // The master's file of -A- is read back only by the dynamic equations' LU solver (the
        // others iterate on these blocks).
        keep.file = dynamic && CHFINF.solver == "GAUSS";
    }

    // -A-
    std::vector<double> e(static_cast<size_t>(num)), diag(static_cast<size_t>(nrot));
    rd(e.data(), num, 17);
    // In memory nwidth equals nrot and this is the whole matrix; otherwise it is a buffer for one
    // slice at a time, reused by the solver to read the slices back.
    std::vector<double> a(size_t(nrot * nwidth));
    if (incore) {
        cpwxyi(a.data(), e.data(), nocc, nvir);
        if (debug) {
            fwrite(iw, "(' -A- MATRIX ')");
            prsq(a.data(), int(nrot), int(nrot), int(nrot));
        }
    } else {
        // The flag is cleared just for the open and restored at once, so that cpwxyo runs under
        // the caller's setting. The unit stays open after this branch because the solver, and
        // later the dynamic equations, are given it.
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqopn(unit16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
        PAR.dskwrk = dsk;
        cpwxyo(a.data(), e.data(), diag.data(), nrot, int(nwidth), num, nocc, nvir, unit16, debug,
               shared ? &keep : nullptr);
    }
    clock.report(" -A-  ");
    flshbf(iw);

    int64_t iter = 0, nread = 0;
    // Without shared columns the master enters the solver alone, so the parallel flags are off
    // during the solve; a collective step inside would wait for processes that never come. Both
    // are restored afterwards, and the saved values serve the dynamic part too.
    const int32_t parall = PAR.parall, dsk = PAR.dskwrk;
    PAR.parall = 0;
    PAR.dskwrk = 0;
    ColumnShare share;
    if (shared) {
        // With shared columns the other processes iterate on their h1 block and need no slice
        // buffer. The swap gives the memory back, which clear alone would not; a.data() then
        // points to no usable storage on them.
        if (!PAR.maswrk) std::vector<double>().swap(a);
        share.cols = h1.data();
        share.lo = keep.lo;
        share.ncol = keep.hi - keep.lo;
    }
    if (PAR.maswrk || shared) {
        // Four arrays of nrot * nrhs followed by two of nrhs. With nrot = 1000 and nrhs = 3 they
        // start at 0, 3000, 6000, 9000, 12000 and 12003, 12006 words in all; the offsets in the
        // call must change together with this size.
        std::vector<double> w(size_t(4 * nrot * nrhs + 2 * nrhs));
        double* w1 = w.data();
        solvcp(a.data(), b.data(), u.data(), int(nrot), ncomp, iresp, diag.data(), w1, w1 + nrot * nrhs,
               w1 + 2 * nrot * nrhs, w1 + 3 * nrot * nrhs, w1 + 4 * nrot * nrhs, w1 + 4 * nrot * nrhs + nrhs, iter,
               nread, int(nwidth), nrhs, incore, unit16, 128, shared ? &share : nullptr);
    }
    // The dynamic equations use the same blocks of H1; otherwise they are not kept.
    if (!dynamic) std::vector<double>().swap(h1);
    PAR.parall = parall;
    PAR.dskwrk = dsk;
    if (debug) {
        lwrite(iw, "CPHF RESPONSE VECTORS -U-");
        prsq(u.data(), int(ncomp), int(nrot), int(nrot));
    }
    // Released before the partition and the dynamic step, which allocates a slice buffer of the
    // same size.
    a.clear();
    a.shrink_to_fit();
    clock.report(" -U-   ");
    if (print) {
        if (iter > 0)
            fwrite(iw, "(1X,'SOLVING FOR ALL',I4,' UNIQUE RESPONSES TOOK',I5,' ITERATIONS.')", int64_t(nuniq), iter);
        if (!incore) fwrite(iw, "(1X,'CONJUGATE GRADIENT SOLVER MADE',I4,' READS OF THE EXTERNALLY STORED -A-')", nread);
    }

    // The partition over the localized orbitals.
    std::vector<double> wu(size_t(3 * nvir)), wd(wu.size()), t(size_t(nlmo) * nlmo), alphak(size_t(9 * nlmo)),
        cent(size_t(3 * INFOA.na));
    // Reached by all processes, not just those that solved; when the columns are not shared, the
    // others pass a response of zeros.
    lapol(u.data(), wu.data(), dmo.data(), wd.data(), t.data(), alphak.data(), cent.data(), ncomp, nx, nocc, nvir,
          mcore, nlmo, 0);
    if (!dynamic) return;

    // The imaginary frequencies: the second matrix H2 beside the stored CPHF matrix, the dynamic
    // right-hand sides, and the solutions on the master.
    if (PAR.maswrk) lwrite(iw, ".... DONE WITH STATIC POLARIZABILITY ....");
    timit(1);
    {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqopn(unit67, "DCPHFH2", "UNKNOWN", false, "UNFORMATTED");
        PAR.dskwrk = dsk;
        std::vector<double> slice(size_t(nrot * nwidth)), d2(static_cast<size_t>(nrot));
        // The processes that will hold blocks of H1 for the iterations (the solvers other than LU,
        // see solvcpdyn) take their blocks of H2 from its summed slices too, by the master's word
        // (solvcpdyn's dealing of the columns is collective).
        int32_t keep2 = shared && !(CHFINF.solver == "GAUSS") ? 1 : 0;
        // The solver name is compared on each process, but the master's result decides, so that
        // either all or none keep H2 blocks.
        if (shared) pxj_bcast(2322, 'I', &keep2, 1, PAR.master);
        if (keep2 != 0) {
            // The H2 block covers the same columns as the H1 block. From here keep.cols points
            // into h2, which leaves h1 untouched while the H2 slices are summed.
            h2.resize(size_t(nrot * (keep.hi - keep.lo)));
            keep.cols = h2.data();
            // The right-hand sides and the iterations take H2 from these blocks: no file.
            keep.file = false;
        }
        // An empty h2 means that no blocks are kept and the slices go to unit 67, from which the
        // master reads them below.
        cph2o(slice.data(), e.data(), d2.data(), nrot, int(nwidth), num, nocc, nvir, unit67, debug,
              h2.empty() ? nullptr : &keep);
    }
    const int nfreq = EDCMP.ndpfrq;
    // Nine tensor elements per localized orbital and frequency: 4 orbitals at 12 frequencies take
    // 432 words. The size is never below one frequency's worth, so the array has storage even when
    // none is requested.
    std::vector<double> db(size_t(3 * nrot)), ud(db.size()), alphadyn(size_t(9) * nlmo * std::max(nfreq, 1));
    PAR.parall = 0;
    PAR.dskwrk = 0;
    if (!h2.empty()) {
        // Run by each process on its own columns of H2. The alternative branch is the master's
        // alone and reads the matrix back slice by slice, leaving db at zero on the others.
        lpol::poldb_shared(db.data(), h2.data(), keep.lo, keep.hi - keep.lo, dmo.data(), nocc, nvir, nx, nrot);
        if (debug && PAR.maswrk) {
            lwrite(iw, "DYNAMIC  -DB-");
            prsq(db.data(), int(ncomp), int(nrot), int(nrot));
        }
    } else if (PAR.maswrk) {
        std::vector<double> slice(size_t(nrot * nwidth));
        lpol::poldb(db.data(), slice.data(), dmo.data(), nocc, nvir, nx, nrot, int(nwidth), unit67);
        if (debug) {
            lwrite(iw, "DYNAMIC  -DB-");
            prsq(db.data(), int(ncomp), int(nrot), int(nrot));
        }
    }
    // Every process takes part: the master deals the stored columns out when they fit.
    PAR.parall = parall;
    // Both flags must be back before solvcpdyn, which is collective. They are cleared again after
    // it because the master alone enters the write of the result record.
    PAR.dskwrk = dsk;
    lpol::solvcpdyn(dmo.data(), db.data(), ud.data(), nrot, ncomp, iresp, int(nwidth), nx, nocc, nvir, unit16, unit67,
                    unit68, alphadyn.data(), nlmo, mcore, h1, h2);
    PAR.parall = 0;
    PAR.dskwrk = 0;
    if (PAR.maswrk && nfreq > 0) wr(alphadyn.data(), 9 * int64_t(nlmo) * nfreq, kDynamicRecord);
    PAR.parall = parall;
    PAR.dskwrk = dsk;
}

// Unlike polrhf, this routine leaves the right-hand sides, the matrix and the solution to
// cprohf_field. It plans the memory, stores the MO dipoles, and hands the response to loapol.
void polrohf(bool print, bool debug, int32_t* iresp, int& ncomp, int mcore, int nlmo, int unit16) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    ncomp = 3;
    const int num = INFOA.num, nat = INFOA.nat, norb = GVBWFN.norb, nham = GVBWFN.nham;
    const int64_t nx = int64_t(num) * (num + 1) / 2, nsq = int64_t(num) * num, nintmx = INTFIL.nintmx;
    // All orbitals above the core, occupied ones included; in open shells the work vectors are
    // sized by this and not by the virtual count.
    const int nvx = num - mcore;
    if (print) fwrite(iw, "(/,5X,41(1H-),/,5X,'COUPLED-PERTURBED OPEN SHELL HARTREE-FOCK',/,5X,41(1H-))");
    const int64_t nrot = cprohf_field_rotations();
    if (print) fwrite(iw, "(1X,'THE CPHF HAS',I8,' INDEPENDENT ORBITAL ROTATIONS.')", nrot);
    int64_t ngot = gotfm();
    if (CHFINF.nword > 0 && CHFINF.nword <= ngot) ngot = CHFINF.nword;
    if (master) fwrite(iw, "(1X,'THE CPHF CODE HAS',I12,' WORDS OF MEMORY AVAILABLE.')", ngot);
    // Enters the memory estimates alone; cprohf_field is not passed this value.
    const int nrhs = nrot <= 128 ? 1 : ncomp;
    const int64_t need1 = nx + ncomp * nx + nsq + num;
    const int64_t fixo = 2 * nintmx + nsq + int64_t(nham + 1) * nx + nx + nx + (nsq / 2 + 1) + nx +
                         (int64_t(norb) * num * ncomp + 18 * int64_t(nat) + num) + (9 * int64_t(nlmo) + 3 * nx) +
                         2 * ncomp * nrot + nrot + 6 * int64_t(nvx) + int64_t(nlmo) * nlmo + 9 * int64_t(nlmo) +
                         3 * int64_t(INFOA.na) + nsq;
    const int64_t need0 = fixo + 3 * nsq + num;
    const int64_t needic = need0 + nrot * nrot + 2 * nrhs + 4 * nrot * nrhs;
    // Bound on nrot that keeps nrot squared plus the work vectors and a margin of 1000 near or
    // under 2147483647. With nrot = 1000 and nrhs = 3 it is 46341. For a huge nrot the argument
    // turns negative, the root is not a number, the comparison below is false, and the sliced
    // route is taken.
    const double guard = std::round(std::sqrt(2147483647.0 - 2.0 * nrhs - 4.0 * nrhs * nrot - 1000.0));
    const bool incore = double(nrot) <= guard && needic < ngot;
    int64_t nwidth = nrot, need2 = 0;
    if (incore) {
        need2 = fixo + 4 * nrhs * nrot + 2 * nrhs + nrot * nrot;
        if (master) fwrite(iw, "(1X,'CHOOSING IN MEMORY CPHF ALGORITHM')");
    } else {
        const int64_t needx = fixo + 4 * nrhs * nrot + 2 * nrhs + 3 * nsq + num;
        const int64_t nfree = ngot - needx;
        // The test on nrot avoids a division by zero; the width is then 0 and the run stops at the
        // check below.
        nwidth = nrot > 0 ? nfree / nrot : 0;
        const int64_t nslice = nwidth >= 1 ? (nrot - 1) / nwidth + 1 : -1;
        if (nwidth < 1 || (nslice > nat && nat > 5)) {
            if (master)
                fwrite(iw,
                       "(/,1X,'*** NOT ENOUGH MEMORY TO RUN THE OUT OF MEMORY',' CPHF CODE ***',/,1X,'NWIDTH=',I10,'  "
                       "NSLICE=',I10,'   NAT=',I10,/,1X,' NFREE=',I10,'   NEEDX=',I10,'  NROT=',I10,/,/,1X,'INCREASE THE "
                       "VALUE OF MEMORY IN $CONTRL SO THAT',/,1X,'NFREE=MEMORY-NEEDX AT LEAST EXCEEDS NROT*NROT/NAT',/,/,"
                       "1X,'LARGER AMOUNTS OF MEMORY ARE EVEN BETTER!')",
                       nwidth, nslice, int64_t(nat), nfree, needx, nrot);
            abrt();
        }
        need2 = fixo + 4 * nrhs * nrot + 2 * nrhs + nrot * nwidth;
        if (master)
            fwrite(iw, "(1X,'CHOOSING OUT OF MEMORY CPHF ALGORITHM',/,1X,'THE -A- MATRIX WILL BE FORMED IN',I5,' SLICES "
                       "OF',I7,' COLUMNS.')",
                   nslice, nwidth);
    }
    if (print) {
        fwrite(iw, "(1X,A15,' STEP WILL REQUIRE',I12,' WORDS OF MEMORY.')", std::string("DS/DA TRANSFORM"), need1);
        fwrite(iw, "(1X,A15,' STEP WILL REQUIRE',I12,' WORDS OF MEMORY.')", std::string(" CPHF EQUATIONS"), need2);
        if (!incore) fwrite(iw, "(1X,'(THE IN CORE ALGORITHM WOULD NEED',I12,' WORDS)')", needic);
    }
    if (std::max(need1, need2) > ngot) {
        if (master) {
            lwrite(iw, "**** INSUFFICIENT MEMORY FOR CP-ROHF *****");
            lwrite(iw, "NEED", std::max(need1, need2), " WORDS.");
            lwrite(iw, " GOT", ngot, " WORDS.");
        }
        abrt();
    }
    if (RUNOPT.exetyp == "CHECK") return;
    double clock = 0;
    tsecnd(clock);
    // The MO dipole integrals over all orbitals (records 252-254).
    {
        // Transformed over num orbitals, not nqmt as in the closed-shell case. The local dmo is
        // dropped at the end of the block; what lasts is the three records that mo_dipoles writes.
        std::vector<double> v(static_cast<size_t>(nsq)), dmo(static_cast<size_t>(3 * nx));
        rd(v.data(), nsq, 15);
        mo_dipoles(dmo.data(), v.data(), num, num);
    }
    {
        double now = 0;
        tsecnd(now);
        if (master)
            fwrite(iw, "(5X,A30,' TOOK',F12.1,' SECONDS')", std::string("TRANSFORMING DIPOLE INTEGRALS TO MO BASIS"),
                   now - clock);
        // Moves the reference time forward, so that the next step timed from clock does not
        // include the dipole transformation.
        clock = now;
    }
    // Handed over empty, whereas polrhf sizes its own response vector before the solve.
    std::vector<double> u;
    cprohf_field(debug, iresp, unit16, incore, nwidth, u, clock);
    std::vector<double> dmo(static_cast<size_t>(3 * nx)), wu(size_t(3 * nvx)), wd(wu.size()),
        t(size_t(nlmo) * nlmo), alphak(size_t(9 * nlmo)), cent(size_t(3 * INFOA.na));
    loapol(u.data(), wu.data(), dmo.data(), wd.data(), t.data(), alphak.data(), cent.data(), ncomp, nx, mcore, nlmo,
           nvx, nrot);
}

}  // namespace lpol

namespace {

// The energy localisation just before made this transformation over the orbitals record 15 holds
// now: its integral file stands as the transformation would leave it, and record 15 (the
// orbitals as the transformation cleaned them), the spaces and the energies record are set as
// the transformation sets them.
bool take_shared_integrals(int nocc) {
    SharedCphfIntegrals& sh = SHARED_CPHF_INTEGRALS;
    const bool made = sh.made;
    // The offer is withdrawn at the first look, whatever the outcome, so that a later call cannot
    // take integrals made for an earlier localisation.
    sh.made = false;
    if (!made) return false;
    const int num = INFOA.num;
    std::vector<double> v(size_t(num) * num);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, 15, 0);
    // The comparison is bit for bit: the integrals belong to exactly these orbitals, and a
    // difference in the last digit already sends the caller to a new transformation. The size test
    // comes first because memcmp would otherwise read past the shorter array.
    if (v.size() != sh.orbitals.size() || std::memcmp(v.data(), sh.orbitals.data(), sizeof(double) * v.size()) != 0)
        return false;
    // Nothing outside the flag has been changed up to here, so the false returns above leave the
    // state as the full transformation expects to find it.
    dawrit(IOFILE.idaf, IOFILE.dir(), sh.cleaned.data(), int64_t(num) * num, 15, 0);
    MCPAR.ncore = 0, MCPAR.nocc = nocc, MCPAR.nmo = INFOA.nqmt, MCPAR.nact = nocc;
    // Cleared before the copy so that the energies record carries the zero as well.
    ENRGYS.w[6] = 0.0;
    // ENRGYS.w is used from index 1, so w[1] goes to the first word of the record. 115 words are
    // written; the last of the 116 elements stays out.
    std::vector<double> e2(116, 0.0);
    for (int k = 1; k <= 115; ++k) e2[k - 1] = ENRGYS.w[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), e2.data(), 115, 2, 0);
    if (PAR.maswrk) fwrite(IOFILE.iw, "(/1X,'THE MO INTEGRALS OF THE LOCALIZATION SERVE THE CPHF.')");
    return true;
}

}  // namespace

// Prepares the integrals, fixes which localized orbitals count as core, and then picks the
// response routine by wave function. The core count must be settled before the dispatch, because
// the routines size their partition arrays by nlmo and mcore.
void lpolx() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    Edcmp& ed = EDCMP;
    const Word8& scf = WFNOPT.scftyp;
    // Frequencies need the coupled equations, so a dynamic request overrides the approximate one
    // and the integrals are prepared after all.
    if (ed.poldyn != 0) ed.polapp = 0;
    const int32_t dskwrk0 = PAR.dskwrk;
    if (ed.polapp == 0) {
        cpinp();
        for (int k = 1; k <= 7; ++k) HSSPAR.sw[k] = 1;
        if (PKFIL.pk != 0) {
            if (master) lwrite(iw, "LPOLX: SOMEHOW THIS IS A -PK- FILE");
            abrt();
        }
        // The transformation reads every process's integral file itself (AOINTS=DUP) or has the
        // records handed round (DIST), so the files the SCF left serve in a parallel run; a group
        // that is not Abelian needs them without the symmetry reduction.
        const bool abelian = abelpt();
        // Changed for the rest of the routine; the value saved in dskwrk0 is put back at the end,
        // after the response routines have run.
        if (PAR.goparr()) PAR.dskwrk = 1;
        if (!abelian && OPTSCF.dirscf == 0 && !(RUNOPT.exetyp == "CHECK")) {
            // Symmetry must be off while jandk rewrites the integrals and on again before the
            // transformation. Direct runs keep no integral file to redo, and check runs compute
            // nothing, so both skip this.
            symoff();
            jandk();
            symon();
        }
        int nocc = 0;
        if (scf == "RHF" || scf == "UHF" || scf == "ROHF")
            nocc = INFOA.na;
        else if (scf == "GVB")
            nocc = GVBWFN.norb;
        if (OPTSCF.dirscf != 0) TRFOPT.dirtrf = 1;
        // The check test comes first, so a check run does not use up the shared integrals. The
        // full transformation runs when they are absent or belong to other orbitals.
        if (!(RUNOPT.exetyp == "CHECK") && !take_shared_integrals(nocc))
            trfmcx(OUTPUT.nprint == -5 ? -5 : 0, 0, nocc, INFOA.nqmt, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
        // Direct mode is switched on for this transformation alone and cleared afterwards, so that
        // it does not carry over into later ones.
        if (OPTSCF.dirscf != 0) TRFOPT.dirtrf = 0;
    }
    const bool print = OUTPUT.nprint != -5 && master;
    const bool debug = RUNOPT.exetyp == "CPHF" && master;
    int ncomp = 3;
    const int nuniq = 3;
    int32_t iresp[3] = {0, 0, 0};
    int ncore = 0, nclosed = 0, nopen = 0, ntot = 0;
    lmopsi(1, ncore, nclosed, nopen, ntot);
    // The orbitals left out of the partition: the core count if the core was frozen in the
    // localisation, otherwise none, unless a list of excluded orbitals replaces it below.
    int mcore = OPTLOC.fcore != 0 ? ncore : 0;
    if (OPTLOC.nouta > 0 && OPTLOC.fcore == 0) {
        // This sets the shared option and not a local copy, so code that runs later also sees a
        // frozen core.
        OPTLOC.fcore = 1;
        mcore = OPTLOC.nouta;
        if (master) {
            lwrite(iw);
            lwrite(iw, " ADJUSTING MCORE IN LPOLX");
        }
        // The listed orbitals must be the lowest NOUTA, in any order: the partition takes them as a
        // core. (The reader refuses an orbital listed twice.)
        std::vector<int32_t> listed(OPTLOC.moouta.begin() + 1, OPTLOC.moouta.begin() + 1 + OPTLOC.nouta);
        // Sorting makes the order of input irrelevant: 2, 1, 3 becomes 1, 2, 3 and passes, while
        // 1, 3 fails at the second place, where 2 is expected.
        std::sort(listed.begin(), listed.end());
        bool consecutive = true;
        for (int i = 1; i <= OPTLOC.nouta; ++i) consecutive = consecutive && listed[size_t(i - 1)] == i;
        if (!consecutive) {
            if (master)
                fwrite(iw,
                       "(/,/,1X,'ERROR IN LPOLX:',/,1X,'YOUR MOOUTA ARRAY SHOULD CONSIST OF CONSECUTIVE NUMBERS',/,1X,"
                       "'STARTING WITH 1 (I.E. IMITATE CORE),',/,1X,'OTHERWISE THE POLARIZABILITIES WILL BE INCORRECT.',"
                       "/,1X,'IF YOU REALLY HAVE TO FREEZE OUT OF LOCALIZATION',1X,'SOME ARBITRARY ORBITALS,',/,1X,'USE "
                       "OF $MOFRZ MIGHT HELP.')");
            abrt();
        }
    }
    const int nlmo = ntot - mcore;
    // A GVB function without pairs is treated as a restricted open shell; with pairs it is refused
    // further down.
    const bool open_shell = scf == "ROHF" || (scf == "GVB" && GVBWFN.npair == 0);
    if (scf == "RHF" && SCFLINKS.frz != 0 && ed.polapp == 0) {
        if (master) frozen_orbital_box();
        abrt();
    }
    // Unit 16 holds the sliced CPHF matrix and 67 the second matrix of the dynamic equations; 68
    // is passed through to solvcpdyn.
    if (scf == "RHF" && ed.polapp == 0) lpol::polrhf(print, debug, iresp, ncomp, nuniq, 16, mcore, nlmo, 67, 68);
    if (ed.polapp != 0) lpol::polapm(print, ncomp, mcore, nlmo);
    if (scf == "UHF") refuse_wavefunction("UHF WAVE FUNCTIONS");
    if (open_shell) lpol::polrohf(print, debug, iresp, ncomp, mcore, nlmo, 16);
    if (scf == "GVB" && !open_shell) refuse_wavefunction("GVB WAVE FUNCTIONS WITH ELECTRON PAIRS");
    if (scf == "MCSCF" || WFNOPT.cityp == "GUGA") refuse_wavefunction("MCSCF AND CI WAVE FUNCTIONS");
    PAR.dskwrk = dskwrk0;
    if (master) fwrite(iw, "(/,1X,'...... DONE WITH CPHF CONTRIBUTIONS ......')");
    timit(1);
}

}  // namespace korvid
