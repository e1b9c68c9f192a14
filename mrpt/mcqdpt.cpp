// The MC-QDPT entry and driver: the input, the work files, the stage sequence and the closing of
// the files with their dispositions.
#include "mrpt/mcqdpt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/mp2par.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mrpt/mcqdpt_internal.h"
#include "mrpt/mqcaci.h"
#include "mrpt/mqforb.h"
#include "mrpt/mcqdwt.h"
#include "mrpt/mqpt.h"
#include "mrpt/mqtrf_internal.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Runs a multireference perturbation calculation from input to effective Hamiltonian. mcqdpt wraps
// mqdrv, which orders the orbitals, builds the CSF space and coupling constants, transforms
// integrals, solves the CAS-CI, optionally in canonical orbitals built from a first solution, and
// then adds the second-order terms state by state into heff. Stages pass data through numbered
// records of a direct-access file and through work units 51 to 64, so their order matters.
// Transition runs may leave mqdrv early, and mq_close_files then closes the units for the next
// pass. A check run skips the heavy stages but writes zero-filled records of the right length.
const char* const UNFORMATTED_UNITS[] = {"MCQD51", "MCQD52", "MCQD53", "MCQD54", "MCQD55", "MCQD57",
                                         "MCQD58", "MCQD59", "MCQD60", "MCQD61", "MCQD62"};

void open_work_files() {
    mqopda(0);
    int unit = 51;
    for (const char* name : UNFORMATTED_UNITS) {
        // The name list has no MCQD56, so the counter has to jump as well. The first five names
        // take units 51 to 55, and the sixth, MCQD57, then lands on unit 57 as its name says.
        if (unit == 56) ++unit;  // the transformation's own scratch file
        seqopn(unit++, name, "UNKNOWN", false, "UNFORMATTED");
    }
    seqopn(63, "MCQD63", "UNKNOWN", false, "FORMATTED");
    seqopn(64, "MCQD64", "UNKNOWN", false, "FORMATTED");
}

// CPU and wall time of one stage, printed by the master when it ends.
class StageClock {
  public:
    // The clock starts on construction, so an object must be created just before the stage it
    // measures. report can be called without stopping it.
    StageClock() { tsecnd_wall(cpu0_, wall0_); }
    void report(int iw, const char* name, int lpout) const {
        double cpu = 0, wall = 0;
        tsecnd_wall(cpu, wall);
        if (!PAR.maswrk) return;
        fwrite(iw, "(' ***** CPU TIME FOR ',A6,' =',F15.3,' SEC.')", name, cpu - cpu0_);
        // A negative lpout asks for the more detailed printing, here the wall time beside the CPU
        // time.
        if (lpout < 0) fwrite(iw, "(' **** WALL TIME FOR ',A6,' =',F15.3,' SEC.')", name, wall - wall0_);
    }

  private:
    double cpu0_ = 0, wall0_ = 0;
};

// Whether the CAS-CI coupling constants of this process fit in the free pool.
bool mq_caci_in_memory(int iw, int lpout, bool first) {
    const int64_t npack = MACHIN.nwdvar, nwft0 = MQFT02.nwft0, nwft0p = MQFT02.nwft0p;
    // The integer arrays are converted to real words by npack, the integers per word. With npack =
    // 2, nwft0 = 1000 and nwft0p = 100 the request is 1000 + 200 + 100 + 2 = 1302 words.
    const int64_t nreq1 = 2 * nwft0 / npack + 4 * nwft0p / npack + nwft0p + 2, ngotmx = gotfm();
    if (lpout < 0 && PAR.maswrk) {
        if (first) {
            lwrite(iw, "NWFT0  =", nwft0);
            lwrite(iw, "NWFT0P =", nwft0p);
            lwrite(iw, "NGOTMX =", ngotmx);
            lwrite(iw, "NREQ1  =", nreq1);
        } else {
            lwrite(iw, "NWFT0=", nwft0, ", NWFT0P=", nwft0p);
            lwrite(iw, "NGOTMX=", ngotmx, ", NREQ1=", nreq1);
        }
        flshbf(iw);
    }
    // The request must be strictly smaller than the free pool, and a request that is not positive
    // is refused too. The caller passes the answer on as caciop.
    return nreq1 > 0 && nreq1 < ngotmx;
}

}  // namespace

// Expands a packed lower triangle, stored by rows, into a full symmetric matrix. Element i = 2, j
// = 1, counted from 0, is taken from sp[3 + 1] and written to both halves of s, which must hold n
// * n words.
void mqtrsq(const double* sp, double* s, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const double v = sp[size_t(i) * (i + 1) / 2 + j];
            s[size_t(i) + size_t(n) * j] = v;
            s[size_t(j) + size_t(n) * i] = v;
        }
}

// Serves the normal end and both early exits of mqdrv. Units named with scratch follow DELSCR.
// Units 60 and 64 are kept regardless unless the weight analysis ran, and 55 and 57 to 59 are kept
// in every case.
void mq_close_files(bool weighted, bool reduced) {
    const char* scratch = MQ2PAR.delscr ? "DELETE" : "KEEP";
    mqclda("KEEP");
    // Until the reduction of the PT coupling constants, MCQD53 is a file of its own.
    if (!reduced) seqclo(53, scratch);
    for (int unit : {51, 52, 54}) seqclo(unit, scratch);
    seqclo(60, weighted ? scratch : "KEEP");
    for (int unit : {61, 62, 63}) seqclo(unit, scratch);
    seqclo(64, weighted ? scratch : "KEEP");
    for (int unit : {55, 57, 58, 59}) seqclo(unit, "KEEP");
    // Undoes the symoff call made in mqdrv under the same NOSYM condition. A path that leaves
    // mqdrv after symoff without coming through here would leave symmetry off for the rest of the
    // run.
    if (MQ2PAR.nosym > 0) symon();
}

// Three normal ways out exist after the files are open: the first IFORB=3 pass ends after the
// canonical orbitals, the preliminary pass after the orbital energies, and a full pass after the
// effective Hamiltonian. Each of them has to close the work files itself.
void mqdrv(const Word8& group, const Word8& vecgroup) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    double t0 = 0;
    tsecnd(t0);
    IOFILE.idaf = 10;
    mqread(group, vecgroup, master);
    INFOA.num = MQ2PAR.num;
    // Transition runs (the pass counter in TRNMOM.nocc): with IFORB=0 a preliminary pass computes
    // only the kept block, up to its orbital energies; with IFORB=3 a first pass only makes the
    // canonical orbitals of the density averaged over all blocks, and the second treats IFORB as
    // 0 on those orbitals (dictionary record 15).
    const bool transitn = RUNOPT.runtyp == "TRANSITN";
    const bool shared = transitn && TRNMOM.nocc != 0;
    const bool ltrans = transitn && MQ2PAR.iforb > 2;
    // On the second pass of an IFORB=3 transition run the local iforb becomes 0, while MQ2PAR
    // keeps 3. The code below must therefore test the local value, or the orbitals would be
    // canonicalised again.
    const int iforb = ltrans && shared ? 0 : MQ2PAR.iforb;
    const bool prelim = transitn && iforb == 0 && !shared;
    // This return comes before the work files are opened and symmetry is switched off, so there is
    // nothing to close or restore.
    if (prelim && std::abs(TRNMOM.numvec) != TRNMOM.icurci) return;
    // IFORB=3 passes this test because it is odd; even values above 2 stop the run.
    if (iforb > 2 && iforb % 2 == 0) {
        if (master) lwrite(iw, "IFORB=4 IS NOT SUPPORTED");
        abrt();
    }

    open_work_files();
    // Without symmetry there is one representation, so the state symmetry has to be 1 as well.
    // symoff comes before jandk because the new integral list must be made with symmetry already
    // off.
    if (MQ2PAR.nosym > 0) {
        MQ2PAR.istsym = 1;
        symoff();
        // The AO integral file holds only the symmetry-unique integrals, which the orbitals of
        // the calculation, now all of one representation, would see as a wrong list.
        if (master)
            fwrite(iw, "(/,1X,'REGENERATING AO INTEGRAL LIST W/O SYMMETRY FOR THE',' INTEGRAL TRANSFORMATION.')");
        jandk();
    }
    // q is a reference to the shared record, not a copy, so a later change to MQ2PAR, such as the
    // weights stored by keep_weights, is visible through it.
    const Mq2par& q = MQ2PAR;
    const int ngo = INFOA.num, lpout = q.lpout;
    // The class counts add up to the orbital bounds. With 2 frozen, 3 doubly occupied, 6 active
    // and 30 external orbitals, ndoub = 5, norb = 11 and nmo = 41. The active orbitals are thus 6
    // to 11.
    const int ndoub = q.nmofzc + q.nmodoc, norb = ndoub + q.nmoact, nmo = norb + q.nmoext;
    const int64_t ltri = int64_t(ngo) * (ngo + 1) / 2, lsq = int64_t(ngo) * ngo, lc = int64_t(ngo) * nmo;
    // The second IFORB=3 pass must use the canonical orbitals that the first one left in record
    // 15, so reading the input vectors again is suppressed.
    const bool rdvecs = MRPTIN.rdvecs != 0 && !(ltrans && shared);
    int32_t* const dir = MQIOFI.dir();

    // Orbitals: read (RDVECS) or cleaned in place in the dictionary file.
    if (rdvecs) {
        StageClock clock;
        // Pool arrays are laid out first and reserved afterwards: mqinit starts at the first free
        // word, mqaddr hands out addresses, and the distance to mqmnxt is the size for getfm.
        // Nothing may be written before getfm, and retfm must return the same amount.
        mqinit(valfm() + 1);
        const int64_t lsp = mqaddr(ltri, 'D'), ls = mqaddr(lsq, 'D'), lq = mqaddr(lsq, 'D'), lco = mqaddr(lc, 'D');
        const int64_t need = mqmnxt() - lsp;
        getfm(need);
        daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(lsp), ltri, 12, 0);
        mqtrsq(FMCOM.x(lsp), FMCOM.x(ls), ngo);
        daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(lq), lsq, 45, 0);
        mqremo(iw, lpout, IOFILE.ir, vecgroup, ngo, nmo, q.inofmt, FMCOM.x(lco), FMCOM.x(ls), q.clnreq);
        // The orbitals from the input go to record 7 of the MC-QDPT file, not to dictionary record
        // 15. This is why the next two blocks choose their source by rdvecs.
        mqdawr(MQIOFI.idaf50, dir, FMCOM.x(lco), lc, 7, 0);
        retfm(need);
        clock.report(iw, "MQREMO", lpout);
    } else if (q.clnreq && !(ltrans && shared)) {
        StageClock clock;
        const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : ngo;
        std::vector<double> sp(static_cast<size_t>(ltri)), s(static_cast<size_t>(lsq)), qm(static_cast<size_t>(lsq), 0.0),
            c(size_t(ngo) * ngo);
        daread(IOFILE.idaf, IOFILE.dir(), qm.data(), lsq, 45, 0);
        daread(IOFILE.idaf, IOFILE.dir(), sp.data(), ltri, 12, 0);
        daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(ngo) * ngo, 15, 0);
        mqtrsq(sp.data(), s.data(), ngo);
        mqclmo(ngo, nmo, nqmt, qm.data(), s.data(), c.data());
        // The cleaned orbitals replace record 15, so the reads of that record below, and those of
        // later steps of the run, get them in this form.
        dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(ngo) * ngo, 15, 0);
        clock.report(iw, "MQCLMO", lpout);
    }

    // Symmetry labels of the orbitals.
    {
        StageClock clock;
        mqinit(valfm() + 1);
        const int64_t lsp = mqaddr(ltri, 'D'), lx = mqaddr(lsq, 'D'), lco = mqaddr(lc, 'D'), lsym = mqaddr(nmo, 'I');
        const int64_t need = mqmnxt() - lsp;
        getfm(need);
        daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(lsp), ltri, 12, 0);
        daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(lx), lsq, 45, 0);
        if (rdvecs)
            mqdare(MQIOFI.idaf50, dir, FMCOM.x(lco), lc, 7, 0);
        else
            daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(lco), lc, 15, 0);
        mqmosy(iw, lpout, 1, ngo, nmo, FMCOM.ix(lsym), FMCOM.x(lx), FMCOM.x(lsp), FMCOM.x(lco));
        // Integer arrays are stored as real words, and mqdsiz gives the number of words they take.
        // Reading such a record back needs the same conversion.
        mqdawr(MQIOFI.idaf50, dir, FMCOM.x(lsym), mqdsiz(nmo, 'I'), 10, 1);
        retfm(need);
        if (master) {
            fwrite(iw, "(/1X,'THE CORRELATED ORBITALS RUN FROM',I6,' TO',I6)", q.nmofzc + 1, norb);
            fwrite(iw, "(1X,'THE     ACTIVE ORBITALS RUN FROM',I6,' TO',I6)", ndoub + 1, norb);
        }
        flshbf(iw);
    }

    // The orbitals in class and symmetry order: from here on record 7 holds the orbitals of the
    // calculation and record 10 their labels.
    {
        mqinit(valfm() + 1);
        const int64_t lsp = mqaddr(ltri, 'D'), lout = mqaddr(lc, 'D'), lin = mqaddr(lc, 'D'), lsout = mqaddr(nmo, 'I'),
                      lsin = mqaddr(nmo, 'I'), lw = mqaddr(ngo, 'D');
        const int64_t need = mqmnxt() - lsp;
        getfm(need);
        daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(lsp), ltri, 12, 0);
        if (rdvecs)
            mqdare(MQIOFI.idaf50, dir, FMCOM.x(lin), lc, 7, 0);
        else
            daread(IOFILE.idaf, IOFILE.dir(), FMCOM.x(lin), lc, 15, 0);
        mqdare(MQIOFI.idaf50, dir, FMCOM.x(lsin), mqdsiz(nmo, 'I'), 10, 1);
        // Orbitals and labels are reordered in one call and written back together. Updating just
        // one of records 7 and 10 would pair the orbitals with the labels of others.
        mqsord(iw, lpout, ngo, nmo, q.nmofzc, q.nmodoc, q.nmoact, q.nmoext, q.clnreq, FMCOM.x(lout), FMCOM.x(lin),
               FMCOM.ix(lsout), FMCOM.ix(lsin), FMCOM.x(lsp), FMCOM.x(lw));
        mqdawr(MQIOFI.idaf50, dir, FMCOM.x(lout), lc, 7, 0);
        mqdawr(MQIOFI.idaf50, dir, FMCOM.x(lsout), mqdsiz(nmo, 'I'), 10, 1);
        retfm(need);
        flshbf(iw);
    }

    // The CSF space: configurations, spin functions, labels and excitation tables (records 1-6).
    const MqCsfSpace csfs = mqconf(iw, lpout, q.mult, q.nel, norb, q.maxrow, ndoub, RUNOPT.exetyp == "CHECK");
    mqpcnf(64, ndoub, csfs);
    flshbf(iw);
    const bool check = RUNOPT.exetyp == "CHECK";

    // The CAS-CI coupling constants on MCQD51, shared out by CSF.
    {
        double t = 0, t1 = 0;
        tsecnd(t);
        if (master) fwrite(iw, "(/1X,'EVALUATING ONE-PARTICLE COUPLING CONSTANTS FOR CAS-CI...')");
        if (!check) mqcig1(iw, lpout, 51, q.maxcsf, ndoub, csfs);
        tsecnd(t1);
        if (master) fwrite(iw, "(1X,'CAS-CI COUPLING CONSTANTS TOOK',F8.1,' SECONDS.')", t1 - t);
        flshbf(iw);
    }

    // The PT one-particle coupling constants on MCQD52, written whole by every process.
    {
        double t = 0, t1 = 0;
        tsecnd(t);
        if (master) fwrite(iw, "(/1X,'EVALUATING ONE-PARTICLE COUPLING CONSTANTS FOR PT...')");
        if (!check) mqptg1(iw, lpout, 52, ndoub, q.length, csfs);
        tsecnd(t1);
        if (master) fwrite(iw, "(1X,'PT COUPLING CONSTANTS TOOK',F8.1,' SECONDS.')", t1 - t);
        flshbf(iw);
    }

    // Symmetry flags of the CSFs (record 11).
    {
        std::vector<int32_t> isym(static_cast<size_t>(nmo));
        std::vector<double> buf(size_t(mqdsiz(nmo, 'I')));
        mqdare(MQIOFI.idaf50, dir, buf.data(), mqdsiz(nmo, 'I'), 10, 1);
        // The record is read into a buffer of real words and its bytes are copied out as 32-bit
        // integers. The buffer can be longer than the labels when nmo does not fill the last word.
        std::memcpy(isym.data(), buf.data(), sizeof(int32_t) * size_t(nmo));
        const std::vector<int32_t> csfsym = mqsym(iw, lpout, ndoub, MQ2PAR.istsym, csfs, isym);
        // Record 11 is the switch between the CSF stages: solve reads it afresh on each call, and
        // the CSF selection later replaces it.
        mq_write_ints(11, csfsym, csfs.ncsf);
        double t1 = 0;
        tsecnd(t1);
        if (master)
            fwrite(iw, "(1X,'CPU TIME TO SET UP SYMMETRY, GENERATE CSFS, AND COUPLING CONSTANTS=',F10.2)", t1 - t0);
        t0 = t1;
        flshbf(iw);
    }

    // The integral transformation: over the occupied, uncanonical orbitals first when canonical
    // orbitals are built from them, else once over all orbitals. MCQD55 keeps the sorted AO
    // integrals for a second transformation of the run.
    int oerflg = 0, solves = 0;
    {
        if (master)
            fwrite(iw, iforb != 0 ? "(/1X,'TRANSFORMING INTEGRALS OVER OCCUPIED, UNCANONICAL MCSCF ORBITALS.')"
                                  : "(/1X,'TRANSFORMING INTEGRALS OVER ALL CANONICAL MCSCF ORBITALS.')");
        mqtrf(iw, lpout, -1, ngo, norb, nmo, iforb != 0 ? norb : nmo, oerflg);
        double t1 = 0;
        tsecnd(t1);
        if (master) fwrite(iw, "(1X,'CPU TIME TO TRANSFORM INTEGRALS=',F10.2)", t1 - t0);
        t0 = t1;
        flshbf(iw);
    }

    // The CAS-CI states: in the uncanonical orbitals when canonical orbitals are to be built from
    // them (the canonical-orbital stages follow), else in the orbitals as they stand, after a CSF
    // selection when ISELCT asks for one.
    const double enuc = enuc_molecule();
    const int nstate = q.nstate, ncsf = csfs.ncsf;
    std::vector<double> civec;
    // Runs one CAS-CI and returns its average energy. It takes the one-electron matrix from record
    // 16, so a transformation in the same orbitals must come first. It leaves energies in record
    // 17, vectors in record 18 and the vectors in civec, which serve both the next solve and the
    // orbital stages.
    auto solve = [&](const char* header, int maxovl) {
        if (master) fwrite(iw, header);
        std::vector<double> hbuf(static_cast<size_t>(nmo) * nmo), sbuf(size_t(mqdsiz(ncsf, 'I')));
        mqdare(MQIOFI.idaf50, dir, hbuf.data(), int64_t(nmo) * nmo, 16, 0);
        mqdare(MQIOFI.idaf50, dir, sbuf.data(), mqdsiz(ncsf, 'I'), 11, 1);
        std::vector<int32_t> csfsym(static_cast<size_t>(ncsf));
        std::memcpy(csfsym.data(), sbuf.data(), sizeof(int32_t) * size_t(ncsf));
        MqCaciResult r;
        // The arrays get their full size before the check test, so a check run writes zero records
        // of the expected length and later reads still work.
        r.energy.assign(size_t(3) * nstate, 0.0);
        r.vec.assign(size_t(ncsf) * nstate, 0.0);
        if (!check) {
            MqCaciInput in;
            in.iw = iw, in.lpout = lpout, in.maxovl = maxovl, in.nmo = nmo, in.ndoub = ndoub, in.nmoact = q.nmoact;
            in.ncsf = ncsf, in.nstci = q.nstci, in.nstate = nstate, in.mdi = q.mdi, in.maxeri = q.maxeri;
            in.maxcsf = q.maxcsf, in.mxbase = q.mxbase, in.nsolut = q.nsolut, in.nstop = q.nstop, in.enuc = enuc;
            in.thrcon = q.thrcon, in.threne = q.threne, in.maincs = q.maincs;
            // The memory test is repeated for each solution, since the free pool may have changed.
            // solves selects the longer printout the first time.
            in.caciop = mq_caci_in_memory(iw, lpout, solves == 0);
            r = mqcaci(in, hbuf, csfsym.data(), q.kstflg.data(), civec.data(), q.swght.data());
        }
        ++solves;
        mqdawr(MQIOFI.idaf50, dir, r.energy.data(), nstate, 17, 0);
        mqdawr(MQIOFI.idaf50, dir, r.vec.data(), int64_t(ncsf) * nstate, 18, 0);
        if (!check) mqprwf(iw, nstate, csfs, r.energy.data(), r.vec.data());
        double t1 = 0;
        tsecnd(t1);
        if (master) fwrite(iw, "(1X,'CPU TIME TO GENERATE REFERENCE CI STATES =',F10.2)", t1 - t0);
        t0 = t1;
        flshbf(iw);
        civec = r.vec;
        return r.eav;
    };
    // Prints the time since the last mark and restarts the interval, so its lines give times per
    // stage, not running totals.
    auto mark = [&](const char* format) {
        double t1 = 0;
        tsecnd(t1);
        if (master) fwrite(iw, format, t1 - t0);
        t0 = t1;
        flshbf(iw);
    };
    MqOrbInput oin;
    oin.iw = iw, oin.lpout = lpout, oin.luneri = IOFILE.is, oin.nci = ncsf, oin.nstate = nstate, oin.nmo = nmo;
    oin.ndoub = ndoub, oin.nmoact = q.nmoact, oin.ngo = ngo, oin.maxeri = q.maxeri, oin.maxcsf = q.maxcsf;
    // itype is 1 for an odd iforb and 2 for an even one. The integral buffer length falls back to
    // the general one when the input gave none.
    oin.itype = 2 - iforb % 2, oin.nintmx = q.nintmx > 0 ? q.nintmx : INTFIL.nintmx;
    // Outside transition runs ltrz is 0. With iforb = 0 it is 1 in the preliminary pass and 2 in
    // the full pass that follows.
    oin.ltrz = transitn && iforb == 0 ? (prelim ? 1 : 2) : 0;
    // Just the first IFORB=3 pass averages over blocks. ltrans_first is set for block 1, and the
    // state and block dimensions come from TRNMOM.
    if (ltrans && !shared) {
        oin.ltrans = 1, oin.ltrans_first = TRNMOM.icurci == 1 ? 1 : 0;
        oin.ltrans_states = TRNMOM.mxst, oin.ltrans_blocks = TRNMOM.numci;
    }
    // The orbital stages work on a copy of the weights. keep_weights then puts it back into
    // MQ2PAR, so a change they make reaches the next solve, which takes its weights from there.
    std::vector<double> weights(q.swght.begin(), q.swght.begin() + nstate);
    auto keep_weights = [&] { std::copy(weights.begin(), weights.end(), MQ2PAR.swght.begin()); };
    auto read_matrix = [&](int nrec, int64_t len) {
        std::vector<double> v(static_cast<size_t>(len));
        mqdare(MQIOFI.idaf50, dir, v.data(), len, nrec, 0);
        return v;
    };
    double eavg1 = 0;
    if (iforb != 0) {
        // The average energy is kept for comparison with the solution in canonical orbitals
        // further down.
        eavg1 = solve("(/1X,'SOLVING FOR CAS-CI STATE FUNCTIONS.')", 0);

        // Canonical Fock orbitals (records 8 and 9), put back in the order of the orbitals they
        // came from.
        const std::vector<double> cold = read_matrix(7, lc), h = read_matrix(16, int64_t(nmo) * nmo);
        std::vector<double> sbuf(static_cast<size_t>(mqdsiz(nmo, 'I')));
        mqdare(MQIOFI.idaf50, dir, sbuf.data(), mqdsiz(nmo, 'I'), 10, 1);
        std::vector<int32_t> isym(static_cast<size_t>(nmo));
        std::memcpy(isym.data(), sbuf.data(), sizeof(int32_t) * size_t(nmo));
        MqOrbResult can;
        can.c.assign(static_cast<size_t>(lc), 0.0), can.e.assign(static_cast<size_t>(nmo), 0.0);
        if (!check) can = mqforb(oin, civec.data(), weights, cold.data(), h, isym.data());
        keep_weights();
        mqdawr(MQIOFI.idaf50, dir, can.c.data(), lc, 8, 0);
        mqdawr(MQIOFI.idaf50, dir, can.e.data(), nmo, 9, 0);
        // The first IFORB=3 pass ends here. The perturbation stages need orbitals averaged over
        // all blocks, so they wait for the second pass.
        if (ltrans && !shared) {
            mark("(1X,'CPU TIME TO CANONICALIZE THE ORBITALS =',F10.2)");
            mq_close_files(false, false);
            return;
        }
        {
            std::vector<double> sp(static_cast<size_t>(ltri)), sq(static_cast<size_t>(lsq));
            daread(IOFILE.idaf, IOFILE.dir(), sp.data(), ltri, 12, 0);
            mqtrsq(sp.data(), sq.data(), ngo);
            std::vector<double> cout(static_cast<size_t>(lc), 0.0), eout(static_cast<size_t>(nmo), 0.0);
            // The active range ndoub + 1..norb is passed along with the old and new orbitals. The
            // result overwrites records 8 and 9, so later stages see the canonical orbitals in the
            // order of the old ones.
            if (!check)
                mqmxol(iw, lpout, ngo, nmo, ndoub + 1, norb, cold.data(), can.c.data(), can.e.data(), sq.data(),
                       cout.data(), eout.data());
            mqdawr(MQIOFI.idaf50, dir, cout.data(), lc, 8, 0);
            mqdawr(MQIOFI.idaf50, dir, eout.data(), nmo, 9, 0);
            // The labels of the orbitals are checked again; they are not stored.
            std::vector<double> x(static_cast<size_t>(lsq)), c7 = cold;
            std::vector<int32_t> lab(static_cast<size_t>(nmo));
            daread(IOFILE.idaf, IOFILE.dir(), x.data(), lsq, 45, 0);
            mqmosy(iw, lpout, 0, ngo, nmo, lab.data(), x.data(), sp.data(), c7.data());
        }
        mark("(1X,'CPU TIME TO CANONICALIZE THE ORBITALS =',F10.2)");

        if (master) fwrite(iw, "(/1X,'TRANSFORMING INTEGRALS OVER ALL CANONICAL MCSCF ORBITALS.'/)");
        // The first transformation covered the occupied orbitals alone. This one runs over all nmo
        // orbitals, in the canonical set just stored as record 8, and renews the integrals before
        // the CAS-CI is solved again.
        mqtrf(iw, lpout, -1, ngo, norb, nmo, nmo, oerflg, 8);
        mark("(1X,'CPU TIME TO TRANSFORM INTEGRALS=',F10.2)");
    }

    // The CAS-CI in the final orbitals, after a CSF selection when ISELCT asks for one.
    const char* canonical = "(/1X,'SOLVING FOR CAS-CI STATE FUNCTIONS IN CANONICAL ORBITAL BASIS')";
    // The full CAS-CI is solved first because the selection weighs its CSFs by their coefficients.
    // The reduced flags go to record 11, where the next solve picks them up.
    if (q.iselct != 0) {
        solve(canonical, 0);
        std::vector<double> sbuf(static_cast<size_t>(mqdsiz(ncsf, 'I')));
        mqdare(MQIOFI.idaf50, dir, sbuf.data(), mqdsiz(ncsf, 'I'), 11, 1);
        std::vector<int32_t> csfsym(static_cast<size_t>(ncsf));
        std::memcpy(csfsym.data(), sbuf.data(), sizeof(int32_t) * size_t(ncsf));
        const std::vector<int32_t> kept = mqslt2(iw, lpout, ncsf, nstate, q.thrwgt, civec.data(), csfsym);
        mq_write_ints(11, kept, ncsf);
    }
    const double eavg3 = solve(canonical, q.iselct != 0 ? 1 : 0);
    // Canonicalisation does not change the space spanned, so the state average should stay the
    // same; a shift above 1.0e-6 means that the two diagonalisations found different roots. After
    // a CSF selection the spaces differ and the comparison would not hold, so it is skipped.
    if (q.iselct == 0 && iforb == 1 && RUNOPT.runtyp != "TRANSITN" && std::abs(eavg1 - eavg3) > 1.0e-6) {
        if (master) {
            fwrite(iw, "(//1X,'***** ERROR IN STATE ENERGIES DETECTED *****')");
            fwrite(iw, "(1X,'STATE AVERAGED ENERGY DURING ORBITAL CANONICALIZATION=',F20.10)", eavg1);
            fwrite(iw, "(1X,'STATE AVERAGED ENERGY USING CANONICAL ORBITALS       =',F20.10)", eavg3);
            for (const char* l :
                 {"JOB STOPS SINCE THESE DO NOT MATCH!  PLEASE COMPARE TO",
                  "YOUR CALCULATED MCSCF ENERGY TO DETERMINE WHICH OF THE",
                  "DIAGONALIZATIONS HERE IS INCORRECT.  YOU MAY BE ABLE TO",
                  "ADJUST DAVIDSON DIAGONALIZATION $MCQDPT INPUT TO FIX",
                  "THE PROBLEM OF FINDING DIFFERENT ROOTS:", "   NSOLUT = NO. OF STATES TO BE SOLVED FOR, YOU MIGHT",
                  "            MAKE THIS BIGGER THAN THE NUMBER OF STATES", "            IN THE PERTURBATION RUN",
                  "   MXBASE = MAXIMUM SIZE OF EXPANSION SPACE IN DAV. CI",
                  "   MDI    = DIMENSION OF SMALL HAMILTONIAN IN DAV. CI", "            INITIAL GUESS PROCEDURE",
                  "A GOOD THING TO TRY IS TO LET THE MCSCF PROGRAM DO THE",
                  "CANONCALIZATION ITSELF, BY NOT USING CANONC=.FALSE.,",
                  "AND BY PROVIDING THE MCSCF MO-S RATHER THAN MCSCF NO-S"})
                fwrite(iw, "(1X,A)", l);
        }
        abrt();
    }

    // Orbital energies of the final orbitals (record 9).
    {
        // The final orbitals are in record 8 if canonical ones were built and in record 7
        // otherwise. Record 16 already belongs to the latest transformation in either case.
        const std::vector<double> c = read_matrix(iforb != 0 ? 8 : 7, lc), h = read_matrix(16, int64_t(nmo) * nmo);
        std::vector<double> e(static_cast<size_t>(nmo), 0.0);
        if (!check) e = mqorb2(oin, civec.data(), weights, c.data(), h);
        keep_weights();
        mqdawr(MQIOFI.idaf50, dir, e.data(), nmo, 9, 0);
        mark("(1X,'CPU TIME TO GENERATE ORBITAL ENERGIES =',F10.2)");
    }
    // The preliminary pass has now produced its orbital energies, and the perturbation part is
    // left to the full pass.
    if (prelim) {
        mq_close_files(false, false);
        return;
    }

    // The perturbation stages.
    const std::vector<double> eorb = read_matrix(9, nmo);
    std::vector<int32_t> csfsym(static_cast<size_t>(ncsf));
    {
        std::vector<double> sbuf(static_cast<size_t>(mqdsiz(ncsf, 'I')));
        // Read again from record 11 and not taken from an earlier copy, because a CSF selection
        // may have replaced the flags since.
        mqdare(MQIOFI.idaf50, dir, sbuf.data(), mqdsiz(ncsf, 'I'), 11, 1);
        std::memcpy(csfsym.data(), sbuf.data(), sizeof(int32_t) * size_t(ncsf));
    }
    if (master) fwrite(iw, "(/1X,'DISCARDING NEGLIGIBLE GENERATORS')");
    // Both counters are cleared because they are global and mqdrv can run more than once in a job.
    // Old counts would otherwise carry over into this reduction.
    MQFTB2 = Mqftb2{};
    MQFTC2 = Mqftb2{};
    std::vector<int32_t> marks(static_cast<size_t>(csfs.nocf) + 1, 0);
    // The reduction runs as a chain: unit 52 is input and 53 output here, then 53 is input and 54
    // output in mqocf2. Unit 52 can therefore be closed between the two steps.
    if (!check) marks = mqocf1(iw, lpout, 52, 53, ndoub, csfs, csfsym);
    seqclo(52, q.delscr ? "DELETE" : "KEEP");
    // marks counts configurations from 1, so element 0 is dropped and the record holds exactly
    // nocf values.
    mq_write_ints(12, std::vector<int32_t>(marks.begin() + 1, marks.end()), csfs.nocf);
    if (!check) mqocf2(iw, lpout, 53, 54, ndoub, csfs, csfsym);
    std::vector<int32_t> icsfnw(static_cast<size_t>(ncsf), 0);
    // A check run keeps the full number of CSFs, since no reduction has been made.
    const int ncsfnw = check ? ncsf : mqcond(iw, lpout, q.iselct, csfs, csfsym, icsfnw);
    mq_write_ints(13, icsfnw, ncsf);
    mark("(1X,'CPU TIME TO REDUCE GENERATORS TO MINIMUM =',F10.2)");

    if (master) fwrite(iw, "(/1X,'FINISHING SETUP FOR MRMP/MCQDPT CALCULATION.'/)");
    MqClasses cl;
    cl.nmofzc = q.nmofzc, cl.nmodoc = q.nmodoc, cl.nmoact = q.nmoact, cl.nmoext = q.nmoext;
    MqPrep prep;
    if (!check) {
        prep = mqlpr1(iw, lpout, 60, cl, nstate, csfs, q.maxeri, civec.data(), eorb.data(),
                      read_matrix(16, int64_t(nmo) * nmo));
    } else {
        prep.lijmo.assign(size_t(nmo) * nmo, 0);
        prep.voneel.assign(size_t(nmo) * nmo, 0.0);
        prep.econf.assign(size_t(ncsf), 0.0);
        prep.e0stat.assign(size_t(nstate), 0.0);
    }
    mq_write_ints(19, prep.lijmo, int64_t(nmo) * nmo);
    mqdawr(MQIOFI.idaf50, dir, prep.voneel.data(), int64_t(nmo) * nmo, 20, 0);
    mqdawr(MQIOFI.idaf50, dir, prep.econf.data(), ncsf, 21, 0);
    mqdawr(MQIOFI.idaf50, dir, prep.e0stat.data(), nstate, 22, 0);

    // The external-pair integrals: in the distributed array when MEMPXJ holds them, else on
    // MCQD60 in passes over MCQD59.
    const int64_t nr = gotfm() - mqdsiz(2 * int64_t(q.maxeri), 'I') - q.maxeri;
    MqPr2Plan plan;
    // Without external orbitals there are no such pairs. The plan then stays at its default and
    // both mqlpr2 and the sorting passes are skipped.
    if (cl.nmoext > 0) plan = mq_plan_lpr2(iw, cl, nr, MQMEM.mempxj, check);
    if (master) fwrite(iw, "(1X,'PREPARING TRANSFORMED INTEGRALS FOR PT...')");
    if (!check && cl.nmoext > 0) mqlpr2(iw, lpout, 59, 60, cl, q.maxeri, plan, q.refwgt != 0);
    mark("(1X,'TIME FOR FINISHING SETUPS =',F10.2)");
    SOMCQD.maxspf = csfs.maxspf, SOMCQD.maxsoc = csfs.maxsoc, SOMCQD.ncsf = ncsf, SOMCQD.nocf = csfs.nocf;
    if (master) fwrite(iw, "(/1X,'EVALUATING PERTURBATION THEORY CORRECTIONS TO HAMILTONIAN ELEMENTS.'/)");
    const bool weighted = q.refwgt != 0;

    std::vector<double> ecasci = read_matrix(17, nstate), heff(size_t(4) * nstate * nstate, 0.0);
    std::vector<int32_t> isym(static_cast<size_t>(nmo));
    {
        std::vector<double> sbuf(static_cast<size_t>(mqdsiz(nmo, 'I')));
        mqdare(MQIOFI.idaf50, dir, sbuf.data(), mqdsiz(nmo, 'I'), 10, 1);
        std::memcpy(isym.data(), sbuf.data(), sizeof(int32_t) * size_t(nmo));
    }
    MqBuild bld;
    bld.iw = iw, bld.lpout = lpout, bld.nstate = nstate, bld.length = q.length, bld.irot = q.irot;
    bld.genzro = q.genzro, bld.edshft = q.edshft[0], bld.thrgen = q.thrgen, bld.cl = cl, bld.sp = &csfs;
    // bld holds plain pointers into local vectors. civec, eorb, ecasci and the others must not be
    // resized or reassigned until the last builder has finished.
    bld.prep = &prep, bld.casvec = civec.data(), bld.eorb = eorb.data(), bld.ecasci = ecasci.data();
    bld.csfsym = csfsym.data(), bld.isym = isym.data(), bld.icsfnw = icsfnw.data(), bld.ncsfnw = ncsfnw;
    bld.plan = plan;
    // The blocks of external orbitals of mqlmbr: every process makes as many calls as the one
    // with the largest share, the calls past its own share being empty.
    int first = 0, share = 0, share0 = 0, first0 = 0;
    mq_own_externals(cl, PAR.me, PAR.nproc, first, share);
    // Process 0 has the largest share, so its share0 fixes the common number of calls.
    mq_own_externals(cl, 0, PAR.nproc, first0, share0);
    const int64_t ndsize = int64_t(cl.nint()) * cl.nint() * cl.nmoext;
    const int64_t nrr = gotfm();
    // A block holds as many external orbitals as fit at ndsize words each. With nint = 10, nmoext
    // = 100, a free pool of 200000 words and share0 = 50, ndsize is 10000, width 20 and ncalls (50
    // - 1) / 20 + 1 = 3.
    const int width = int(std::max<int64_t>(1, ndsize > 0 ? std::min<int64_t>(share0, nrr / ndsize) : 1));
    const int ncalls = share0 > 0 ? (share0 - 1) / width + 1 : 1;
    if (lpout < 0 && master) {
        lwrite(iw, "NR    =", nrr);
        lwrite(iw, "NDSIZE=", ndsize);
        lwrite(iw, "NMOEXT=", cl.nmoext);
        lwrite(iw, "NMOEXP=", share);
        lwrite(iw, "NPROC =", PAR.nproc);
        lwrite(iw, "NDSIZE*NMOEXT=", ndsize * cl.nmoext);
        lwrite(iw, "NDSIZE*NMOEXP=", ndsize * share);
        lwrite(iw, "IWIDTH=", width);
    }
    // The width above is never below 1, so this test is needed to catch a pool that cannot hold
    // even one external orbital.
    if (ndsize > 0 && nrr / ndsize < 1) {
        if (master) {
            fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQDRV ***')");
            fwrite(iw, "(1X,'NREAD FOR SUB.MQLMBR IS GREATER THAN 80.')");
            fwrite(iw, "(1X,'NREAD =',I10)", int64_t(share0) + 80);
        }
        abrt();
    }
    // The limit of 80 calls does not apply when plan.idmwth covers all external orbitals.
    if (ncalls > 80 && plan.idmwth < cl.nmoext) {
        if (master) {
            fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQDRV ***')");
            fwrite(iw, "(1X,'NREAD FOR SUB.MQLMBR IS GREATER THAN 80.')");
            fwrite(iw, "(1X,'NREAD =',I10)", ncalls);
        }
        abrt();
    }
    // The accumulators of the analysis (REFWGT), one process: every external orbital is its own.
    MqWeights wts;
    if (weighted) wts = MqWeights(nstate, cl.iniact(), cl.nmo(), 3);
    for (int ist = 1; ist <= nstate; ++ist) {
        if ((nstate > 1 || weighted) && master)
            fwrite(iw, "(/1X,'EVALUATING MATRIX ELEMENTS BETWEEN STATE',I4,' AND ALL OTHER STATES.'/)", ist);
        if (weighted && !check) {
            auto stage = [&](const char* name, auto&& call) {
                const StageClock clock;
                call();
                clock.report(iw, name, lpout);
            };
            stage("MQWGT1", [&] { mqwgt1(bld, ist, heff, wts); });
            stage("MQWGT2", [&] { mqwgt2(bld, ist, heff, wts); });
            stage("MQWGT3", [&] { mqwgt3(bld, ist, heff, wts); });
            stage("MQWGTR", [&] {
                for (int k = 0; k < ncalls; ++k) {
                    // A process with first = 51, share = 40 and width = 20 gets 51..70 and 71..90.
                    // A third call has lo = 91 and hi = 90, an empty range, which keeps the number
                    // of calls equal on all processes.
                    const int lo = first + k * width, hi = std::min(first + share - 1, lo + width - 1);
                    mqwgtr(bld, ist, lo, hi, heff, wts);
                }
            });
        } else if (!check) {
            mqlmb1(bld, ist, heff);
            // The two- and three-body builders: the copies of their files that the pool can hold
            // beside their fixed arrays (which the builders hold themselves).
            const int64_t na = cl.nmoact, ms = csfs.maxspf, nrow = ncsfnw + 1, len = q.length;
            // The arrays that mqlmb2 allocates for itself are estimated first and taken off the
            // free pool. Only the rest, never less than zero, is offered for file copies, so the
            // copies do not crowd out the builder.
            const int64_t fixed2 = ms * ms * na + na * nrow + nrow * na * na + len + 2 * int64_t(nstate) +
                                   mqdsiz(5 * len, 'I');
            const MqCopyPlan p2 = mq_plan_lmb2(iw, lpout, std::max<int64_t>(0, gotfm() - fixed2), int(ms), int(na));
            mqinit(valfm() + 1);
            int64_t lh = mqaddr(p2.head, 'I'), ll = mqaddr(p2.lbl, 'I'), lv = mqaddr(p2.val, 'D');
            int64_t need = mqmnxt() - lh;
            getfm(need);
            // These pointers lead into the pool and are valid until the retfm below. They have to
            // be set again for the next state.
            bld.lmb2op = p2.mode, bld.copy2 = {FMCOM.ix(lh), FMCOM.ix(ll), FMCOM.x(lv)};
            // The counts returned here size the copies of the three-body builder and fill
            // bld.nwft2, so mqlmb2 has to run before mqlmb3 is planned.
            const MqFt2Counts ft2 = mqlmb2(bld, ist, heff);
            retfm(need);
            // Planned after the two-body copies are released, so the three-body builder can use
            // the whole free pool again.
            const int64_t fixed3 = ms * ms * na + na * na * nrow + ms * na * na * na + len + 2 * int64_t(nstate) +
                                   mqdsiz(3 * len, 'I');
            const MqCopyPlan p3 =
                mq_plan_lmb3(iw, lpout, std::max<int64_t>(0, gotfm() - fixed3), int(ms), int(na), ft2.nwft2, ft2.nwft2p, ft2.nwft2g);
            mqinit(valfm() + 1);
            lh = mqaddr(p3.head, 'I'), ll = mqaddr(p3.lbl, 'I'), lv = mqaddr(p3.val, 'D');
            const int64_t lh2 = mqaddr(p3.head2, 'I'), ll2 = mqaddr(p3.lbl2, 'I'), lv2 = mqaddr(p3.val2, 'D');
            need = mqmnxt() - lh;
            getfm(need);
            bld.lmb3op = p3.mode, bld.nwft2 = ft2.nwft2;
            bld.copy3 = {FMCOM.ix(lh), FMCOM.ix(ll), FMCOM.x(lv)};
            bld.copy3w = {FMCOM.ix(lh2), FMCOM.ix(ll2), FMCOM.x(lv2)};
            mqlmb3(bld, ist, heff);
            retfm(need);
            for (int k = 0; k < ncalls; ++k) {
                const int lo = first + k * width, hi = std::min(first + share - 1, lo + width - 1);
                mqlmbr(bld, ist, lo, hi, heff);
            }
        }
        if (nstate > 1 && master) fwrite(iw, "(1X,'DONE EVALUATING PERTURBATIONS TO STATE',I4)", ist);
        mark("(1X,'TIME FOR PERTURBATION TREATMENT =',F10.2)");
    }
    // Runs once after the loop over states, because it works on the complete heff, and before
    // mqgete takes the matrix.
    if (q.iselct != 0 && !check) {
        if (weighted)
            mqwvsm(bld, q.maxeri, q.maxcsf, read_matrix(16, int64_t(nmo) * nmo), heff, wts);
        else
            mqvsml(bld, q.maxeri, q.maxcsf, read_matrix(16, int64_t(nmo) * nmo), heff);
    }

    if (master) {
        if (nstate == 1)
            fwrite(iw, "(/1X,'SINGLE STATE MULTICONFIGURATIONAL PERTURBATION ENERGY (MRMP)'/)");
        else
            fwrite(iw, "(/1X,'MULTICONFIGURATION QUASIDEGENERATE PERTURBATION (MCQDPT) ENERGY FOR',I4,' STATES'/)",
                   nstate);
    }
    // civec and ecasci are those of the last solve, in the final orbitals, and heff is complete
    // only now. The results go to records 23 to 25.
    const MqGeteResult res = mqgete(iw, lpout, ncsf, nstate, q.irot, heff, civec, ecasci, check);
    mqdawr(MQIOFI.idaf50, dir, heff.data(), int64_t(heff.size()), 23, 0);
    mqdawr(MQIOFI.idaf50, dir, res.emc.data(), nstate, 24, 0);
    mqdawr(MQIOFI.idaf50, dir, res.evec.data(), int64_t(nstate) * nstate, 25, 0);
    if (master) {
        fwrite(iw, "(/1X,'THE UNPERTURBED CAS-CI STATE(S) WERE PRINTED ABOVE')");
        if (nstate > 1) {
            fwrite(iw, "(1X,'*** PERTURBED MCQDPT STATES ***'/1X,'(FROM DIAGONALIZATION OF 2ND ORDER EFFECTIVE HAMILTONIAN)')");
            if (!check) mqprwf(iw, nstate, csfs, res.emc.data(), res.pvec.data());
        } else {
            fwrite(iw, "(1X,'THE PERTURBED STATE IS THE SAME AS THE UNPERTURBED STATE,'/1X,'SINCE THE EFFECTIVE "
                       "HAMILTONIAN IS OF DIMENSION ONE.')");
        }
    }
    if (weighted) {
        const StageClock clock;
        mqgetw(iw, lpout, nstate, q.irot, cl.iniact(), cl.iniext(), cl.nmo(), 3, wts);
        clock.report(iw, "MQGETW", lpout);
    }
    flshbf(iw);
    mq_close_files(weighted, false);
    // The distributed array exists only if the plan gave it a width and the run was not a check.
    // The processes are synchronised first, so that none still reads integrals when it is
    // destroyed.
    if (plan.idmwth > 0 && !check) {
        pxj_sync(2536);
        pxj_destroy(plan.handle);
    }
}

void mcqdpt(const Word8& group, const Word8& vecgroup) {
    const int iw = IOFILE.iw;
    if (PAR.maswrk) fwrite(iw, "(/1X,17('-')/1X,'MC-QDPT2 (MR-MP2)'/1X,17('-'))");
    // The switch is set to 1 for the whole calculation, since the processes work with their own
    // files. Saving it here, outside mqdrv, restores it for the early returns of mqdrv as well.
    const int32_t dskwrk = PAR.dskwrk;
    PAR.dskwrk = 1;
    mqdrv(group, vecgroup);
    PAR.dskwrk = dskwrk;
    if (PAR.maswrk) fwrite(iw, "(1X,' ...... END OF MC-QDPT2 (MR-MP2) CALCULATION ......'/)");
}

}  // namespace korvid
