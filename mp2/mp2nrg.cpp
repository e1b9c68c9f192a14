// The serial closed-shell MP2 energy: passes over blocks of correlated occupied orbitals, the
// first index on the AO integral stream, the other three by matrix products.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/mp2par.h"
#include "core/records/mq2par.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "mp2/mp2.h"
#include "mp2/mp2_internal.h"
#include "mp2/mp2zuv.h"
#include "mp2/mp2pxj.h"
#include "properties/local.h"
#include "scf/scf.h"
#include "core/records/cosmo.h"
#include "core/pool.h"
#include "core/frames.h"
#include "core/drivers.h"
#include "input/off_forms.h"
#include "pxj/pxj.h"
#include "scf/uhf.h"

namespace korvid {

// Hands every buffer of AO integrals (in-memory store, then the file, or recomputed) to fn.
void ao_integrals(const std::function<void(const double*, const int32_t*, int64_t)>& fn, bool recompute,
                  const char* who) {
    // In a parallel run every process hands on only its own share of the integrals; the caller
    // sums what it builds from them.
    if (recompute) {
        // The screening bounds are computed first because direct_stream takes them as an argument.
        // This road uses neither the in-memory store nor the file, so it returns before either is
        // touched.
        std::vector<double> xints;
        schwarz_bounds(xints, false);
        direct_stream(PAR.goparr(), xints, &fn);
        return;
    }
    const int64_t nintmx = INTFIL.nintmx;
    // The store holds the first inmem integrals of the list. With nintic = 1000 and inmem = 800
    // everything fits: fn gets one call with 800 and the file is not read. With inmem at or above
    // 1000 the store is full, so fn gets 1000 and the rest follows from the file.
    if (INT2IC.nintic != 0 && INT2IC.values != nullptr) {
        const int64_t held = std::min<int64_t>(INT2IC.inmem, INT2IC.nintic);
        if (held > 0) fn(INT2IC.values, INT2IC.labels, held);
        if (INT2IC.inmem < INT2IC.nintic) return;
    }
    std::vector<double> buf(static_cast<size_t>(nintmx));
    // Labels take two words for each integral, so ix is twice as long as buf.
    std::vector<int32_t> ix(size_t(2 * nintmx));
    const int unit = IOFILE.is;
    const int32_t dsk = PAR.dskwrk;
    // The flag is raised for the length of this read and put back on both ways out, including the
    // one just before abrt.
    if (PAR.goparr()) PAR.dskwrk = 1;
    seqrew(unit);
    for (;;) {
        int32_t count = 0;
        pread(unit, buf.data(), ix.data(), count, nintmx);
        // The sign of count marks the end of the file. Records of 15000, 15000 and -4200 give
        // three calls of fn, and the loop stops after the third; a count of zero ends it without a
        // call. Widening to 64 bits before abs keeps the most negative 32-bit value from
        // overflowing.
        const int64_t n = std::abs(int64_t(count));
        // A record longer than the buffer size means the file does not match the current settings,
        // so the run stops before fn sees any of it.
        if (n > nintmx) {
            PAR.dskwrk = dsk;
            if (PAR.maswrk)
                fwrite(IOFILE.iw, "(1X,' INCONSISTENT FILE PARAMETERS IN -',A,'-. STOP'/5X,'*** PROGRAM STOP IN -',A,'- ***')",
                       std::string(who), std::string(who));
            abrt();
        }
        if (n > 0) fn(buf.data(), ix.data(), n);
        if (count <= 0) break;
    }
    // The file is left rewound, ready for the next pass, which reads the whole list again.
    seqrew(unit);
    PAR.dskwrk = dsk;
}

// The GVVPT2 program is a place-holder: it says so and computes nothing.
void gvvpt2m() {
    if (PAR.maswrk) lwrite(6, "PRESENTLY THE GVVPT2 PROGRAM IS DELETED");
}

// True if the user switched symmetry off or the group has more than one operation and is not
// Abelian. The energy routines then bracket their work with symoff and symon. With a single
// operation and NOSYM unset it is false, because there is nothing to switch off.
bool mp2_without_symmetry() { return TRFOPT.nosym == 1 || (SYMTRY.nt > 1 && !abelpt()); }

namespace {

// The parallel transformation: every process transforms its own contiguous range of correlated
// occupied orbitals over the whole integral list, in the same number of passes everywhere; a
// process out of orbitals only keeps the collective reads in step. E(2) is summed at the end.
template <class Finish>
void mp2p(bool master, int n, int o, int v, int nc, int na, int64_t l, int64_t m1, int64_t blka, int64_t blkb,
          int64_t free, const double* co, const double* cv, const std::vector<double>& eps,
          const std::vector<int32_t>& irrep, bool usesym, bool recompute, Finish&& finish) {
    const int iw = IOFILE.iw;
    const int np = PAR.goparr() ? PAR.nproc : 1, me = PAR.goparr() ? PAR.me : 0;
    // Words needed whatever the number of orbitals in a pass: a small table of np entries and two
    // n by n work arrays.
    const int64_t fixed = int64_t(np) + 2 * int64_t(n) * n;
    // q is the largest share and r the number of processes that get it; the others get one orbital
    // fewer. Ten orbitals on four processes give q = 3 and r = 2, so the shares are 3, 3, 2, 2 and
    // first is 0, 3, 6, 8. With fewer orbitals than processes q is 1 and the last processes own
    // none.
    const int q = (o + np - 1) / np, r = o - np * (q - 1);
    const int own = me < r ? q : q - 1;
    const int first = me < r ? me * q : me * (q - 1) + r;  // 0-based among the correlated ones
    const bool pr = master && OUTPUT.nprint != -5;
    if (pr) {
        fwrite(iw, "(/1X,'MEMORY REQUIREMENTS FOR PARALLEL MP2 TRANSFORMATION')");
        fwrite(iw, "(1X,'  MINIMUM=',I15,' WORDS, USING 1 ORBITAL PER PASS')", blka + blkb + fixed + m1);
        fwrite(iw, "(1X,'  MAXIMUM=',I15,' WORDS, MAKING ONLY 1 INTEGRAL PASS')", blka + blkb + fixed + m1 * q);
    }
    // m1 is the need of one orbital. There is no other transformation to fall back on in this
    // routine, so too little memory for one orbital ends the run. free comes in with blka and blkb
    // already taken off, which is why the message adds them back.
    if (m1 > free - fixed) {
        if (master)
            fwrite(iw, "(1X,'THERE IS INSUFFICIENT MEMORY TO RUN THE PARALLEL MP2 TRANSFORMATION.'/"
                       "1X,'REQUIRED,AVAILABLE MEMORY=',2I15,' WORDS.'/"
                       "1X,'INCREASE MEMORY TO AT LEAST THE MINIMUM SHOWN.')",
                   blka + blkb + fixed + m1, free + blka + blkb);
        abrt();
    }
    // The pass count is worked out from q, the largest share, and not from own, so that processes
    // with the same memory go through the same number of passes. With q = 3 and room for two
    // orbitals there are two passes; a process that owns two does both in the first and is idle in
    // the second.
    int per = int(std::min<int64_t>((free - fixed) / m1, q));
    const int passes = q == 0 ? 0 : (q + per - 1) / per;
    if (pr) {
        fwrite(iw, "(1X,'PARAMETERS FOR THE PARALLEL MP2 TRANSFORMATION')");
        fwrite(iw, "(1X,'  NUMBER OF MOS/NODE/PASS = ',I4)", per);
        fwrite(iw, "(1X,'  NUMBER OF PASSES        = ',I4)", passes);
        fwrite(iw, "(1X,'  MEMORY USED = ',I15,' WORDS.')", blka + blkb + fixed + int64_t(per) * m1);
    }
    // Capping at own comes after passes is fixed; doing it earlier would give processes with a
    // smaller share a different pass count.
    per = std::min(per, own);
    if (RUNOPT.exetyp == "CHECK") return;
    const double cut = MP2PAR.cutoff;
    double e2 = 0;
    const int32_t dsk = PAR.dskwrk;
    if (!recompute) PAR.dskwrk = 1;
    ao_all_begin(recompute);
    std::vector<double> h, s(size_t(n) * n), t(size_t(n) * o), x(size_t(v) * o), y, rr(size_t(v) * o * v);
    DIRMEM.nao = n;
    for (int pass = 0; pass < passes; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        const int f = first + pass * per, nt = std::max(0, std::min(per, own - pass * per));
        // With recomputed integrals, or with a complete list on every process (aoints 1), there is
        // nothing to hand round and an idle process simply skips the pass.
        if (nt == 0) {
            // Nothing left here: only the records handed round need this process.
            if (PAR.goparr() && !recompute && TRFOPT.aoints != 1) ao_all([](const double*, const int32_t*, int64_t) {});
        } else {
            // H is laid out as (i, pair, nu) with i fastest: nt orbitals, l pairs p >= q, n
            // functions nu. It is cleared for every pass because the first-index step adds
            // integrals into it.
            h.assign(size_t(nt) * l * n, 0.0);
            const double* cp = co + size_t(n) * f;
            ao_all_first_quarter(h.data(), cp, l, n, nt);
            y.assign(size_t(v) * o * n, 0.0);
            for (int i = 0; i < nt; ++i) {
                for (int nu = 0; nu < n; ++nu) {
                    // hp picks orbital i in the slab of nu. Consecutive pairs lie nt words apart,
                    // so the triangle is gathered with that stride and mirrored into the full
                    // square S that dgemm needs.
                    const double* hp = h.data() + size_t(i) + size_t(nt) * l * nu;
                    int64_t pq = 0;
                    for (int p = 0; p < n; ++p)
                        for (int qq = 0; qq <= p; ++qq, ++pq)
                            s[size_t(p) * n + qq] = s[size_t(qq) * n + p] = hp[size_t(nt) * pq];
                    dgemm('N', 'N', n, o, n, s.data(), n, co, n, t.data(), n);
                    dgemm('T', 'N', v, o, n, cv, n, t.data(), n, x.data(), v);
                    std::copy(x.begin(), x.end(), y.begin() + int64_t(v) * o * nu);
                }
                // y holds (a,j) as rows and nu as columns, so a single product with the virtual
                // columns turns nu into b and gives all (ia|jb) of this i at once.
                dgemm('N', 'N', v * o, v, n, y.data(), v * o, cv, n, rr.data(), v * o);
                const int ii = f + i;
                const double ei = eps[size_t(nc + ii)];
                for (int b = 0; b < v; ++b)
                    for (int j = 0; j < o; ++j)
                        for (int a = 0; a < v; ++a) {
                            // rr is ordered (a, j, b) with a fastest. The exchange partner (ib|ja)
                            // is the same array with a and b swapped, which is why one orbital i
                            // at a time is enough.
                            const double iajb = rr[size_t(b) * v * o + size_t(j) * v + a];
                            if (usesym && !sym2ei(irrep[size_t(nc + ii)], irrep[size_t(na + a)], irrep[size_t(nc + j)],
                                                  irrep[size_t(na + b)]))
                                continue;
                            // The cutoff looks at the direct integral alone. The exchange partner
                            // gets its own turn as the direct one when the loops reach a and b the
                            // other way round.
                            if (std::fabs(iajb) < cut) continue;
                            const double ibja = rr[size_t(a) * v * o + size_t(j) * v + b];
                            // Virtual minus occupied energies, positive for a normal ground state,
                            // so the terms lower the energy. With (ia|jb) = 0.10, (ib|ja) = 0.04
                            // and d = 2, the term is 0.10 * (0.20 - 0.04) / 2 = 0.008, and e2
                            // drops by that much.
                            const double d = eps[size_t(na + a)] + eps[size_t(na + b)] - ei - eps[size_t(nc + j)];
                            e2 -= iajb * (2 * iajb - ibja) / d;
                        }
            }
        }
        if (pr)
            fwrite(iw, "(1X,'PASS #',I4,' TOOK',F12.2,' SECONDS.')", pass + 1,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    ao_all_end();
    PAR.dskwrk = dsk;
    // Until here e2 covers the orbitals of this process alone. The sum comes before finish, so
    // that every process stores the same total.
    if (PAR.goparr()) pxj_gsumf(2302, &e2, 1);
    if (master) fwrite(iw, "(1X,'DONE WITH PARTIAL TRANSFORMATION (PQ|RS) TO (IA|JB)')");
    finish(e2);
}

}  // namespace

// Closed-shell MP2 energy. It reads the orbitals, works out the memory and takes one of three
// roads: the parallel one in mp2p, the segmented one below (a block of occupied orbitals for all
// AOs), or the alternative one in mp2o (all correlated orbitals for a block of AOs). Each computed
// energy goes through finish once. A CHECK run prints the memory figures and returns without an
// energy.
void mp2nrg() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int nc = MP2PAR.nacore, na = MP2PAR.noa, m = MP2PAR.nmo, n = MP2PAR.nbf;
    const int o = na - nc, v = m - na;
    if (master) {
        fwrite(iw, "(/1X,26('-'),3X,46('-')/1X,'RHF-MP2 ENERGY CALCULATION'/1X,26('-'),3X,46('-'))");
        fwrite(iw, "(1X,'NCORE=',I5,'   NOCC=',I5,'   NMOS=',I5,'   NAOS=',I5)", nc, na, m, n);
    }
    // Shared by all three roads. It leaves the correction in ENRGYS.w[10] and the total in
    // ENRGMP.empt2, from which wfnmp2 takes the energy of the run.
    auto finish = [&](double e2) {
        const double e0 = ENRGYS.w[7];
        ENRGYS.w[10] = e2;
        ENRGMP.empt2 = e0 + e2;
        if (master) {
            fwrite(iw, "(/1X,'RESULTS OF MOLLER-PLESSET 2ND ORDER CORRECTION ARE')");
            fwrite(iw, "(13X,'  E(0)=',1X,F20.10)", e0);
            fwrite(iw, "(13X,'  E(1)=',9X,'0.0')");
            fwrite(iw, "(13X,'  E(2)=',1X,F20.10)", e2);
            fwrite(iw, "(13X,'E(MP2)=',1X,F20.10)", e0 + e2);
        }
    };
    const bool nosym = mp2_without_symmetry();
    // A stored file of a symmetric run holds only the skeleton integrals, which serve no
    // transformation without symmetry: those are recomputed in full.
    const bool recompute = OPTSCF.dirscf != 0 || (nosym && SYMTRY.nt > 1);
    // Every return from here on has to be matched by symon, or the steps after the MP2 would go on
    // without the symmetry of the molecule.
    if (nosym) symoff();

    std::vector<double> vec(size_t(n) * n), eps(static_cast<size_t>(n));
    // Record 15 holds the orbitals, one column of n coefficients each, and record 17 their
    // energies. Both are read at full size n, though just the first m columns are used.
    daread(IOFILE.idaf, IOFILE.dir(), vec.data(), int64_t(n) * n, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), eps.data(), n, 17, 0);
    lcao_warning(vec.data(), n, m, master);
    // co and cv point into vec, so vec must not be resized while they are in use. With two core
    // and five occupied orbitals, co starts at column 2 (counted from 0) and spans three columns,
    // and cv starts at column 5.
    const double* co = vec.data() + size_t(n) * nc;  // correlated occupied columns
    const double* cv = vec.data() + size_t(n) * na;  // virtual columns
    std::vector<int32_t> irrep;
    bool usesym = false;
    // A CHECK run leaves irrep empty and usesym false, which is harmless as it returns before any
    // integral is tested. If there is one irreducible representation the test would pass
    // everything, so usesym stays false then too.
    if (!(RUNOPT.exetyp == "CHECK")) {
        TRFABL.abelian = abelpt();
        mo_labels(vec, n, INFOA.nqmt, m, irrep);
        usesym = SYMBLK.nirred > 1;
    }

    const int64_t l = int64_t(n) * (n + 1) / 2;
    // One orbital needs n * l words in H and later n * v * o words in Y. k takes the larger of the
    // two, so n * k is enough for either stage. For n = 10, o = 3 and v = 6, l is 55 and v * o is
    // 18, so m1 is 550.
    const int64_t k = std::max<int64_t>(int64_t(v) * o, l);
    const int64_t m1 = int64_t(n) * k;
    // The blocks every path keeps (A) and the integral buffers (B), counted as the pool would.
    const bool direct = recompute;
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t blka = int64_t(n) * n + int64_t(n) * o + int64_t(n) * v + 4 * int64_t(n);
    int64_t blkb = 2 * nintmx;
    // Direct runs also need room for one batch of quartets and for the shell-pair bounds. c is the
    // size of the largest Cartesian shell but at least 4, the size of a combined s and p shell:
    // for d functions it is 3 * 4 / 2 = 6, and the batch takes 6^4 = 1296 words.
    if (direct) {
        const int lmax = baschk_off();
        const int64_t c = std::max(4, (lmax + 1) * (lmax + 2) / 2);
        const int64_t nsh = NSHEL.nshell;
        blkb += c * c * c * c + nsh * (nsh + 1) / 2 + 44100;
        if (master)
            fwrite(iw, "(/1X,'**** EFFICIENCY NOTE ****'/"
                       "1X,'THE DIRECT MP2 TRANSFORMATION WILL COMPUTE THE AO INTEGRALS ONCE EVERY PASS.'/"
                       "1X,'INCREASING MEMORY TO DECREASE PASSES WILL OBVIOUSLY SAVE CPU TIME.')");
    } else if (INT2IC.nintic != 0) {
        blkb = 0;
    }
    int64_t free = gotfm();
    // NWORD can lower the limit but not raise it above what the pool has left. After the next line
    // free may be negative; the tests against m1 and m2 catch that.
    if (MP2PAR.nword > 0) free = std::min<int64_t>(free, MP2PAR.nword);
    free -= blka + blkb;
    // METHOD=4 takes the parallel program even on a single process, where mp2p works with np = 1.
    const bool parallel = PAR.goparr() || MP2PAR.method == 4;
    const int64_t fixed = 2 * int64_t(n) * n;
    bool alternative = !parallel && MP2PAR.method == 3;
    // The alternative road needs a stored list, so a direct run that asks for METHOD=3 is stopped
    // and not quietly moved to another method.
    if (alternative && OPTSCF.dirscf != 0) {
        if (master) lwrite(iw, "DIRECT MP2 REQUIRES SEGMENTED TRANSF.");
        abrt();
    }
    if (parallel) {
        mp2p(master, n, o, v, nc, na, l, m1, blka, blkb, free, co, cv, eps, irrep, usesym, recompute, finish);
        // mp2p does not touch the symmetry switch, even on its early return for a CHECK run, so it
        // is put back here.
        if (nosym) symon();
        return;
    }
    if (!alternative) {
        if (master) {
            fwrite(iw, "(/1X,'MEMORY REQUIREMENTS FOR SEGMENTED MP2 TRANSFORMATION')");
            fwrite(iw, "(1X,'  MINIMUM=',I15,' WORDS, USING 1 MOLECULAR ORBITAL PER PASS')", blka + blkb + fixed + m1);
            fwrite(iw, "(1X,'  MAXIMUM=',I15,' WORDS, MAKING ONLY 1 INTEGRAL PASS')",
                   blka + blkb + fixed + int64_t(o) * m1);
        }
        // Passing this test also guarantees that per comes out as at least 1 further down, so the
        // pass count is not divided by zero.
        if (m1 > free - fixed) {
            if (master)
                fwrite(iw, "(1X,'THERE IS INSUFFICIENT MEMORY TO RUN THE SEGMENTED MP2 TRANSFORMATION.'/"
                           "1X,'REQUIRED,AVAILABLE MEMORY=',2I15,' WORDS.')",
                       blka + blkb + fixed + m1, free + blka + blkb);
            // Only a stored integral file can turn to the work file.
            if (OPTSCF.dirscf != 0) {
                if (master)
                    fwrite(iw, "(1X,'**** ERROR: TOO LITTLE MEMORY TO RUN DIRECT MP2 *****'/"
                               "1X,'INCREASE MEMORY TO AT LEAST THE MINIMUM SHOWN.')");
                abrt();
            }
            if (master) lwrite(iw, "ABANDONING SEGMENTED TRANSFORMATION, TRYING ALTERNATIVE TRANSFORMATION...");
            alternative = true;
        }
    }
    if (alternative) {
        const bool pr = master && OUTPUT.nprint != -5;
        // The fixed part of the alternative road. m2 below is the need of one AO in a pass: o * k
        // words against the n * k of one orbital on the segmented road. As o is smaller than n,
        // this road can still fit where the segmented one did not; the price is usually more work.
        const int64_t g = fixed + int64_t(o) * o + int64_t(v) * o + o;
        const int64_t m2 = int64_t(o) * k;
        if (pr) {
            fwrite(iw, "(/1X,'MEMORY REQUIREMENTS FOR ALTERNATIVE MP2 TRANSFORMATION')");
            fwrite(iw, "(1X,'  MINIMUM=',I15,' WORDS, USING 1 ATOMIC ORBITAL PER PASS')", blka + blkb + g + m2);
            fwrite(iw, "(1X,'  MAXIMUM=',I15,' WORDS, MAKING ONLY 1 INTEGRAL PASS')", blka + blkb + g + int64_t(n) * m2);
        }
        if (m2 > free - g) {
            if (master)
                fwrite(iw, "(1X,'THERE IS INSUFFICIENT MEMORY TO RUN THE ALTERNATIVE MP2 TRANSFORMATION.'/"
                           "1X,'REQUIRED,AVAILABLE MEMORY=',2I15,' WORDS.'/"
                           "1X,'INCREASE MEMORY TO AT LEAST THE MINIMUM SHOWN.')",
                       blka + blkb + g + m2, free + blka + blkb);
            abrt();
        }
        // fit may be larger than n, so per is capped while passes is a rounded-up division by fit
        // itself. For n = 50, fit = 20 gives 49 / 20 + 1 = 3 passes, and fit = 80 gives one.
        const int64_t fit = (free - g) / m2;
        const int per = int(std::min<int64_t>(n, fit));
        const int passes = int((n - 1) / fit + 1);
        if (pr) {
            fwrite(iw, "(1X,'CHOOSING THE ALTERNATIVE MP2 TRANSFORMATION...')");
            fwrite(iw, "(1X,'  NUMBER OF AOS/PASS = ',I4)", per);
            fwrite(iw, "(1X,'  NUMBER OF PASSES   = ',I4)", passes);
            fwrite(iw, "(1X,'  MEMORY USED = ',I15,' WORDS.')", blka + blkb + g + m2 * per);
        }
        if (RUNOPT.exetyp == "CHECK") {
            if (nosym) symon();
            return;
        }
        std::vector<double> lmo;
        if (MP2LOC.lmomp2 != 0) {
            // The directory entry is tested first; an entry of -1 means the record was not
            // written. A record shorter than o * o words cannot hold the rotation of the
            // correlated orbitals.
            if (IOFILE.dir()[73 - 1] == -1 || DAIOLN.ifilen[73] < int64_t(o) * o) {
                if (master)
                    fwrite(iw, "(1X,'*** ERROR *** -LMOMP2- NEEDS LOCALIZED ORBITALS: GIVE LOCAL=BOYS, RUEDNBRG OR POP"
                               " IN $CONTRL.')");
                abrt();
            }
            // The localisation rotated the same orbitals that the MP2 correlates.
            int ncore = 0, nclosed = 0, nopen = 0, nocc = 0;
            // The length of the record does not show which orbitals were rotated, so the count is
            // checked as well: occupied orbitals less those left out of the localisation must
            // equal o. With five occupied and one left out, o has to be 4, which needs NACORE=1.
            lmopsi(1, ncore, nclosed, nopen, nocc);
            const int nloc = nocc - OPTLOC.nouta;
            if (nloc != o) {
                if (master)
                    fwrite(iw, "(1X,'*** ERROR *** -LMOMP2- NEEDS THE',I5,' CORRELATED ORBITALS LOCALIZED, NOT',I5,"
                               "'.'/1X,'KEEP THE SAME CORE ORBITALS OUT OF BOTH (NACORE IN $MP2, FCORE IN $LOCAL).')",
                           o, nloc);
                abrt();
            }
            lmo.resize(size_t(o) * o);
            daread(IOFILE.idaf, IOFILE.dir(), lmo.data(), int64_t(o) * o, 73, 0);
        }
        // in carries bare pointers into vec, eps, irrep and lmo, so these vectors must stay alive
        // and unchanged until mp2o returns.
        AltRhf in{n, o, v, nc, na, per, co, cv, eps.data(), irrep.data(), usesym, recompute, pr,
                  master && RUNOPT.exetyp == "MP2"};
        // A null pointer tells mp2o that no pair analysis over localized orbitals was asked for.
        in.lmo = lmo.empty() ? nullptr : lmo.data();
        finish(mp2o(in));
        if (nosym) symon();
        return;
    }
    // The first value is the most that fits; once the number of passes is known the orbitals are
    // spread evenly. With o = 10 and room for 7 there are two passes, and per drops to 11 / 2 = 5,
    // so the passes hold 5 and 5 instead of 7 and 3 and the peak memory is lower.
    int per = int(std::min<int64_t>((free - fixed) / m1, o));
    const int passes = (o + per - 1) / per;
    per = (o + passes - 1) / passes;
    if (master) {
        fwrite(iw, "(1X,'CHOOSING THE SEGMENTED MP2 TRANSFORMATION...')");
        fwrite(iw, "(1X,'  NUMBER OF MOS/PASS = ',I4)", per);
        fwrite(iw, "(1X,'  NUMBER OF PASSES   = ',I4)", passes);
        fwrite(iw, "(1X,'  MEMORY USED = ',I15,' WORDS.')", blka + blkb + fixed + int64_t(per) * m1);
    }
    if (RUNOPT.exetyp == "CHECK") {
        if (nosym) symon();
        return;
    }

    const double cut = MP2PAR.cutoff;
    double e2 = 0;
    std::vector<double> h, s(size_t(n) * n), t(size_t(n) * o), x(size_t(v) * o), y, r(size_t(v) * o * v);
    for (int pass = 0; pass < passes; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        // f is the first correlated orbital of the pass. The last pass may be shorter, and the
        // arrays below go by nt and not by per.
        const int f = pass * per, nt = std::min(per, o - f);
        // First index: H(i, pair, nu), i fastest.
        h.assign(size_t(nt) * l * n, 0.0);
        DIRMEM.nao = n;
        const double* cp = co + size_t(n) * f;
        // The short road writes into H without filling integral buffers. With SHLT.out set, the
        // integrals go through ao_integrals and onetrf instead.
        if (recompute && !SHLT.out) {
            // Recomputed quartets go straight into H (the same sums as through the buffers).
            std::vector<double> xints;
            schwarz_bounds(xints, false);
            direct_first_quarter(PAR.goparr(), xints, h.data(), cp, l, 1, l, n, nt, n);
        } else {
            ao_integrals([&](const double* buf, const int32_t* ix, int64_t cnt) { onetrf(h.data(), cp, l, n, nt, buf, ix, cnt, 0); },
                         recompute);
        }
        y.assign(size_t(v) * o * n, 0.0);
        for (int i = 0; i < nt; ++i) {
            // Second and third index: X(a,j) = Cv' S Co for every nu; Y((a,j), nu).
            for (int nu = 0; nu < n; ++nu) {
                // The steps from here to the energy sum are the same as in mp2p; a change to the
                // index order or the formula has to be made in both.
                const double* hp = h.data() + size_t(i) + size_t(nt) * l * nu;
                int64_t pq = 0;
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q <= p; ++q, ++pq) s[size_t(p) * n + q] = s[size_t(q) * n + p] = hp[size_t(nt) * pq];
                dgemm('N', 'N', n, o, n, s.data(), n, co, n, t.data(), n);
                dgemm('T', 'N', v, o, n, cv, n, t.data(), n, x.data(), v);
                std::copy(x.begin(), x.end(), y.begin() + int64_t(v) * o * nu);
            }
            // Fourth index: R((a,j), b) = (ia|jb).
            dgemm('N', 'N', v * o, v, n, y.data(), v * o, cv, n, r.data(), v * o);
            const int ii = f + i;  // correlated occupied index, 0-based
            const double ei = eps[size_t(nc + ii)];
            for (int b = 0; b < v; ++b)
                for (int j = 0; j < o; ++j)
                    for (int a = 0; a < v; ++a) {
                        // r is ordered (a, j, b) with a fastest, the order in which the two
                        // products above leave it.
                        double iajb = r[size_t(b) * v * o + size_t(j) * v + a];
                        if (usesym && !sym2ei(irrep[size_t(nc + ii)], irrep[size_t(na + a)], irrep[size_t(nc + j)],
                                              irrep[size_t(na + b)]))
                            continue;
                        if (std::fabs(iajb) < cut) continue;
                        const double ibja = r[size_t(a) * v * o + size_t(j) * v + b];
                        const double d = eps[size_t(na + a)] + eps[size_t(na + b)] - ei - eps[size_t(nc + j)];
                        e2 -= iajb * (2 * iajb - ibja) / d;
                    }
        }
        if (master) {
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            fwrite(iw, "(1X,'PASS #',I4,' TOOK',F12.2,' SECONDS.')", pass + 1, sec);
        }
    }
    if (master) fwrite(iw, "(1X,'DONE WITH PARTIAL TRANSFORMATION (PQ|RS) TO (IA|JB)')");
    // finish runs while symmetry is still off; symon follows as the last step.
    finish(e2);
    if (nosym) symon();
}

namespace {

// (ia|jb) for one orbital i from its first-index array hp (H(i, pair, nu) with stride `st`
// between pairs): R((b,j), a) = (ia|jb), a over the nva columns cva, j over nj columns cjo, b over
// nvb columns cvb.
void one_orbital(const double* hp, int64_t st, int n, const double* cjo, int nj, const double* cvb, int nvb,
                 const double* cva, int nva, std::vector<double>& r) {
    // The caller passes hp already moved to its orbital. With st = 3 orbitals in the block and the
    // second of them wanted, hp is h + 1, and pair number 2 of the first nu is found at h[1 + 3 *
    // 2] = h[7].
    const int64_t l = int64_t(n) * (n + 1) / 2;
    std::vector<double> s(size_t(n) * n), t(size_t(n) * nj), y(size_t(nvb) * nj * n);
    for (int nu = 0; nu < n; ++nu) {
        const double* h = hp + size_t(st) * l * nu;
        int64_t pq = 0;
        for (int p = 0; p < n; ++p)
            for (int q = 0; q <= p; ++q, ++pq) s[size_t(p) * n + q] = s[size_t(q) * n + p] = h[size_t(st) * pq];
        dgemm('N', 'N', n, nj, n, s.data(), n, cjo, n, t.data(), n);
        // The product goes straight into the slab of nu in y, with (b,j) as the row index, so no
        // copy is needed before the last index is transformed.
        dgemm('T', 'N', nvb, nj, n, cvb, n, t.data(), n, y.data() + size_t(nvb) * nj * nu, nvb);
    }
    // The result is read as r[(a * nj + j) * nvb + b]. The vector is the caller's and is resized
    // on each call, so one r can serve blocks of different spin and size.
    r.assign(size_t(nvb) * nj * nva, 0.0);
    dgemm('N', 'N', nvb * nj, nva, n, y.data(), nvb * nj, cva, n, r.data(), nvb * nj);
}

}  // namespace

// UMP2 after UHF, RMP2 after ROHF (on the semicanonical orbitals the SCF step left in the
// alpha and beta records, with its single excitations).
void ump2nrg() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    // The doubles are computed by the same code for both references. rohf changes the headings,
    // prints the modified orbital energies and adds the singles in finish.
    const bool rohf = WFNOPT.scftyp == "ROHF";
    const int nac = MP2PAR.nacore, nbc = MP2PAR.nbcore, na = MP2PAR.noa, nb = MP2PAR.nob, m = MP2PAR.nmo,
              n = MP2PAR.nbf;
    if (master) {
        if (rohf) {
            fwrite(iw, "(/1X,29('-'),3X,43('-')/1X,'RMP2 (ROHF-MBPT2) CALCULATION'/1X,29('-'),3X,43('-'))");
            fwrite(iw, "(1X,'NCORE=',I4,'  NOCC ALPHA,BETA=',2I5,'  NMOS=',I5,'  NAOS=',I5)", nac, na, nb, m, n);
        } else {
            fwrite(iw, "(/1X,19('-'),3X,39('-')/1X,'UHF-MP2 CALCULATION'/1X,19('-'),3X,39('-'))");
            fwrite(iw, "(1X,'NACORE,NBCORE=',2I4,' NALPHA,NBETA OCC=',2I5,' NMOS=',I5,' NAOS=',I5)", nac, nbc, na, nb,
                   m, n);
        }
    }
    const bool nosym = mp2_without_symmetry();
    const bool recompute = OPTSCF.dirscf != 0 || (nosym && SYMTRY.nt > 1);
    if (nosym) symoff();
    // Everything that differs between the spins, with alpha at index 0 and beta at 1. c and e
    // cover the whole basis; nc is the number of frozen and nocc of all occupied orbitals, and o
    // and v are the correlated occupied and the virtual ones. Column nc is therefore the first
    // correlated orbital and column nocc the first virtual.
    struct Spin {
        std::vector<double> c, e;
        std::vector<int32_t> irrep;
        int nc, nocc, o, v;
    } sp[2];
    sp[0].nc = nac, sp[0].nocc = na, sp[1].nc = nbc, sp[1].nocc = nb;
    bool usesym = false;
    for (int k = 0; k < 2; ++k) {
        Spin& x = sp[k];
        x.c.resize(size_t(n) * n);
        x.e.resize(size_t(n));
        // Records 15 and 17 hold the alpha orbitals and energies, 19 and 21 the beta ones.
        daread(IOFILE.idaf, IOFILE.dir(), x.c.data(), int64_t(n) * n, k == 0 ? 15 : 19, 0);
        daread(IOFILE.idaf, IOFILE.dir(), x.e.data(), n, k == 0 ? 17 : 21, 0);
        x.o = x.nocc - x.nc;
        x.v = m - x.nocc;
        if (!(RUNOPT.exetyp == "CHECK")) {
            TRFABL.abelian = abelpt();
            mo_labels(x.c, n, INFOA.nqmt, m, x.irrep);
            usesym = SYMBLK.nirred > 1;
        }
    }
    {
        // One warning is enough: the larger of the two spins' coefficients is reported if it
        // exceeds 100. The calculation goes on regardless.
        const BigCoef ba = largest_coef(sp[0].c.data(), n, m), bb = largest_coef(sp[1].c.data(), n, m);
        const BigCoef& b = ba.value > bb.value ? ba : bb;
        if (b.value > 100.0 && master)
            fwrite(iw, "(/1X,'*** WARNING ***'/1X,'THE MAXIMUM ',A,' LCAO COEF=',F15.6,', FOR AO',I6,' IN MO=',I6,','/"
                       "1X,'EXCEEDS 100.  ADDITIONAL INPUTS MAY BE REQUIRED TO OBTAIN GOOD MP2 ACCURACY:'/"
                       "1X,' $CONTRL ICUT=10 (OR 11)'/1X,' $SCF    CONV=2.5D-7 FDIFF=.FALSE.'/"
                       "1X,' $MP2    CUTOFF=1D-10 (OR 11)'/)",
                   std::string(ba.value > bb.value ? "ALPHA" : "BETA"), b.value, b.ao, b.mo);
        if (rohf && master) {
            fwrite(iw, "(/5X,'ORBITALS AND ORBITAL ENERGIES ARE MODIFIED'/5X,'DEFINED UNIQUE ORBITAL ENERGIES ARE:')");
            fwrite(iw, "(7X,'ALPHA')");
            fwrite(iw, "(5X,5F12.6)", std::span<const double>(sp[0].e.data(), size_t(n)));
            fwrite(iw, "(7X,'BETA')");
            fwrite(iw, "(5X,5F12.6)", std::span<const double>(sp[1].e.data(), size_t(n)));
        }
    }
    // Passes run over one common index for both spins, so their number follows the spin with more
    // correlated orbitals.
    const int q = std::max(sp[0].o, sp[1].o);
    const int64_t l = int64_t(n) * (n + 1) / 2;
    // The largest array that one orbital needs for each nu: an opposite-spin block of occupied
    // times virtual, or the packed AO pairs.
    const int64_t kk = std::max<int64_t>(std::max(int64_t(sp[0].o) * sp[1].v, int64_t(sp[0].v) * sp[1].o), l);
    const int64_t blka = 2 * int64_t(n) * n + 8 * int64_t(n);
    int64_t blkb = std::max<int64_t>(INTFIL.nintmx, int64_t(n) * std::max(sp[0].o, sp[1].o)) + INTFIL.nintmx;
    if (OPTSCF.dirscf != 0 || recompute) {
        const int lmax = baschk_off();
        const int64_t c = std::max(4, (lmax + 1) * (lmax + 2) / 2);
        const int64_t nsh = NSHEL.nshell;
        blkb += c * c * c * c + nsh * (nsh + 1) / 2 + 44100;
    }
    const int64_t f2 = std::max<int64_t>(int64_t(n) * (sp[0].o + sp[1].o), int64_t(n) * n) + int64_t(n) * n;
    // The factor 2 is there because one step of the pass index brings in an alpha and a beta
    // orbital together.
    const int64_t m1 = 2 * int64_t(n) * kk;
    int64_t free = gotfm();
    if (MP2PAR.nword > 0) free = std::min<int64_t>(free, MP2PAR.nword);
    free -= blka + blkb;
    const bool parallel = PAR.goparr();
    bool alternative = !parallel && MP2PAR.method == 3;
    if (alternative && OPTSCF.dirscf != 0) {
        if (master) lwrite(iw, "DIRECT MP2 REQUIRES SEGMENTED TRANSF.");
        abrt();
    }
    // Takes the sum of the doubles and, unlike its namesake in mp2nrg, also switches symmetry back
    // on. The roads that end here must not call symon again, while the CHECK returns, which skip
    // it, must do so themselves.
    auto finish = [&](double e2) {
        const double e0 = ENRGYS.w[7];
        double singles = 0;
        if (rohf) {
            // The singles are held as a positive lowering and are therefore subtracted; the
            // printed parts show them with a minus sign. For UHF the value stays 0.
            singles = ONEELC.total;
            if (master) {
                fwrite(iw, "(/5X,'SINGLE EXCITATION CONTRIBUTION')");
                fwrite(iw, "(9X,'ALPHA',1X,F20.10)", -ONEELC.alpha);
                fwrite(iw, "(9X,'BETA ',1X,F20.10)", -ONEELC.beta);
                fwrite(iw, "(5X,'DOUBLE EXCITATION CONTRIBUTION')");
                fwrite(iw, "(15X,F20.10)", e2);
            }
        }
        // This slot holds the doubles alone, whereas the printed E(2) and ENRGMP.empt2 include the
        // singles.
        ENRGYS.w[10] = e2;
        ENRGMP.empt2 = e0 + e2 - singles;
        if (master) {
            fwrite(iw, "(/1X,'RESULTS OF MOLLER-PLESSET 2ND ORDER CORRECTION ARE')");
            fwrite(iw, "(10X,'     E(0)=',1X,F20.10)", e0);
            fwrite(iw, "(10X,'     E(1)=',9X,'0.0')");
            fwrite(iw, "(10X,'     E(2)=',1X,F20.10)", e2 - singles);
            fwrite(iw, "(10X,'   E(MP2)=',1X,F20.10)", e0 + e2 - singles);
        }
        if (nosym) symon();
    };
    // Parallel: the range 1..q of occupied indices is split over the processes in contiguous
    // pieces; each process takes its alpha and beta orbitals of its piece over every integral.
    const int np = parallel ? PAR.nproc : 1;
    const int64_t fixed = f2 + (parallel ? np : 0);
    // The same even split as in mp2p, applied to the common index 1..q. A process may thus own
    // index values that exist for one spin and not for the other.
    const int qq = (q + np - 1) / np, rq = q - np * (qq - 1);
    const int me = parallel ? PAR.me : 0;
    const int own = me < rq ? qq : qq - 1;
    const int first = me < rq ? me * qq : me * (qq - 1) + rq;
    if (!alternative) {
        if (master) {
            fwrite(iw, parallel ? "(/1X,'MEMORY REQUIREMENTS FOR PARALLEL MP2 TRANSFORMATION')"
                                : "(/1X,'MEMORY REQUIREMENTS FOR SEGMENTED MP2 TRANSFORMATION')");
            fwrite(iw, parallel ? "(1X,'  MINIMUM=',I15,' WORDS, USING 1 ORBITAL PER PASS')"
                                : "(1X,'  MINIMUM=',I15,' WORDS, USING 1 MOLECULAR ORBITAL PER PASS')",
                   blka + blkb + fixed + m1);
            fwrite(iw, "(1X,'  MAXIMUM=',I15,' WORDS, MAKING ONLY 1 INTEGRAL PASS')",
                   blka + blkb + fixed + (parallel ? m1 * q : int64_t(sp[0].o + sp[1].o) * n * kk));
        }
        // Three outcomes: a parallel or direct run stops, and a serial run with stored integrals
        // goes on to the alternative road.
        if (m1 > free - fixed) {
            if (master)
                fwrite(iw, "(1X,'THERE IS INSUFFICIENT MEMORY TO RUN THE ',A,' MP2 TRANSFORMATION.'/"
                           "1X,'REQUIRED,AVAILABLE MEMORY=',2I15,' WORDS.')",
                       std::string(parallel ? "PARALLEL" : "SEGMENTED"), blka + blkb + fixed + m1, free + blka + blkb);
            if (parallel) {
                if (master) lwrite(iw, "INCREASE MEMORY TO AT LEAST THE MINIMUM SHOWN.");
                abrt();
            }
            if (OPTSCF.dirscf != 0) {
                if (master)
                    fwrite(iw, "(1X,'**** ERROR: TOO LITTLE MEMORY TO RUN DIRECT MP2 *****'/"
                               "1X,'INCREASE MEMORY TO AT LEAST THE MINIMUM SHOWN.')");
                abrt();
            }
            if (master) lwrite(iw, "ABANDONING SEGMENTED TRANSFORMATION, TRYING ALTERNATIVE TRANSFORMATION...");
            alternative = true;
        }
    }
    if (alternative) {
        const int noa = sp[0].o, nob = sp[1].o, nva = sp[0].v, nvb = sp[1].v;
        // Two n by n arrays and the larger of two sets of occupied-virtual blocks: two alpha and
        // one beta, or one alpha and two beta.
        const int64_t g = 2 * int64_t(n) * n + std::max(2 * int64_t(noa) * nva + int64_t(nob) * nvb,
                                                         int64_t(noa) * nva + 2 * int64_t(nob) * nvb);
        const int64_t m2 = kk * (noa + nob);
        if (master) {
            fwrite(iw, "(/1X,'MEMORY REQUIREMENTS FOR ALTERNATIVE MP2 TRANSFORMATION')");
            fwrite(iw, "(1X,'  MINIMUM=',I15,' WORDS, USING 1 MOLECULAR ORBITAL PER PASS')", blka + blkb + g + m2);
            fwrite(iw, "(1X,'  MAXIMUM=',I15,' WORDS, MAKING ONLY 1 INTEGRAL PASS')", blka + blkb + g + int64_t(n) * m2);
        }
        if (m2 > free - g) {
            if (master)
                fwrite(iw, "(1X,'THERE IS INSUFFICIENT MEMORY TO RUN THE ALTERNATIVE MP2 TRANSFORMATION.'/"
                           "1X,'REQUIRED,AVAILABLE MEMORY=',2I15,' WORDS.'/"
                           "1X,'INCREASE MEMORY TO AT LEAST THE MINIMUM SHOWN.')",
                       blka + blkb + g + m2, free + blka + blkb);
            abrt();
        }
        // The max with 1 guards the division. As on the segmented road, per is then evened out
        // over the passes.
        int per = int(std::min<int64_t>(n, (free - g) / std::max<int64_t>(m2, 1)));
        const int passes = (n + per - 1) / per;
        per = (n + passes - 1) / passes;
        if (master) {
            fwrite(iw, "(1X,'CHOOSING THE ALTERNATIVE MP2 TRANSFORMATION...')");
            fwrite(iw, "(1X,'  NUMBER OF AOS/PASS = ',I4)", per);
            fwrite(iw, "(1X,'  NUMBER OF PASSES   = ',I4)", passes);
            fwrite(iw, "(1X,'  MEMORY USED = ',I15,' WORDS.')", blka + blkb + g + m2 * per);
        }
        if (RUNOPT.exetyp == "CHECK") {
            if (nosym) symon();
            return;
        }
        AltUhf in{};
        in.n = n, in.per = per, in.cutoff = MP2PAR.cutoff, in.usesym = usesym, in.recompute = recompute;
        in.print = master && OUTPUT.nprint != -5;
        in.debug = master && RUNOPT.exetyp == "MP2";
        // The first pointer is the first correlated column and the second the first virtual one.
        // They point into sp, which outlives the call of ump2o.
        for (int k = 0; k < 2; ++k) {
            const Spin& x = sp[k];
            in.s[k] = AltSpin{x.c.data() + size_t(n) * x.nc, x.c.data() + size_t(n) * x.nocc, x.e.data(), x.irrep.data(),
                              x.nc, x.nocc, x.o, x.v};
        }
        double e[3];
        ump2o(in, e);
        // ump2o returns alpha-alpha, beta-beta and alpha-beta. They are stored as the first, the
        // sum of the first two, and the third, so the beta-beta part is eaabb less eaa.
        MP2ABM.eaa = e[0], MP2ABM.eaabb = e[0] + e[1], MP2ABM.eab = e[2];
        finish(e[0] + e[1] + e[2]);
        return;
    }
    int per = 0, passes = 0;
    if (parallel) {
        // per is limited by memory and q, while passes goes by qq, the largest share of a process,
        // so the processes make the same number of passes if they have the same memory. Capping
        // per at own has to wait until passes is known.
        per = int(std::min<int64_t>((free - fixed) / m1, q));
        passes = qq == 0 ? 0 : (qq + per - 1) / per;
        if (master) {
            fwrite(iw, "(1X,'PARAMETERS FOR THE PARALLEL MP2 TRANSFORMATION')");
            fwrite(iw, "(1X,'  NUMBER OF MOS/NODE/PASS = ',I4)", per);
            fwrite(iw, "(1X,'  NUMBER OF PASSES        = ',I4)", passes);
            fwrite(iw, "(1X,'  MEMORY USED = ',I15,' WORDS.')", blka + blkb + fixed + int64_t(per) * m1);
        }
        per = std::min(per, own);
    } else {
        // q is at least 1 because mp2inp refuses a core that holds the electrons of both spins,
        // and the memory test above makes the quotient at least 1, so neither division below is by
        // zero.
        per = int(std::min<int64_t>((free - f2) / m1, q));
        passes = (q + per - 1) / per;
        per = (q + passes - 1) / passes;
        if (master) {
            fwrite(iw, "(1X,'CHOOSING THE SEGMENTED MP2 TRANSFORMATION...')");
            fwrite(iw, "(1X,'  NUMBER OF MOS/PASS = ',I4)", per);
            fwrite(iw, "(1X,'  NUMBER OF PASSES   = ',I4)", passes);
            fwrite(iw, "(1X,'  MEMORY USED = ',I15,' WORDS.')", blka + blkb + f2 + int64_t(per) * m1);
        }
    }
    if (RUNOPT.exetyp == "CHECK") {
        if (nosym) symon();
        return;
    }
    const double cut = MP2PAR.cutoff;
    double ess[2] = {0, 0}, eab = 0;
    std::vector<double> h, blk, r;
    const int32_t dsk = PAR.dskwrk;
    if (parallel) {
        if (!recompute) PAR.dskwrk = 1;
        ao_all_begin(recompute);
    }
    for (int pass = 0; pass < passes; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        const int f = parallel ? first + pass * per : pass * per;
        const int left = parallel ? std::max(0, std::min(per, own - pass * per)) : per;
        // The spin with fewer orbitals runs out first and the max with 0 then gives it none. With
        // 5 alpha and 3 beta orbitals and per = 2, the passes take 2 + 2, 2 + 1 and 1 + 0
        // orbitals.
        const int ta = std::max(0, std::min(left, sp[0].o - f)), tb = std::max(0, std::min(left, sp[1].o - f));
        const int nt = ta + tb;
        // Both spins' occupied orbitals of the pass in one block, one integral pass.
        blk.assign(size_t(n) * std::max(nt, 1), 0.0);
        // Alpha columns come first and beta columns right after them. The loop over w below relies
        // on this: w < ta is an alpha orbital, and any other is a beta one.
        if (ta > 0) std::copy_n(sp[0].c.data() + size_t(n) * (nac + f), size_t(n) * ta, blk.data());
        if (tb > 0) std::copy_n(sp[1].c.data() + size_t(n) * (nbc + f), size_t(n) * tb, blk.data() + size_t(n) * ta);
        h.assign(size_t(std::max(nt, 1)) * l * n, 0.0);
        DIRMEM.nao = n;
        // With no orbital in the pass the integrals are accepted and dropped, which is what an
        // idle process needs while it hands its records round.
        auto first_index = [&](const double* buf, const int32_t* ix, int64_t cnt) {
            if (nt > 0) onetrf(h.data(), blk.data(), l, n, nt, buf, ix, cnt, 0);
        };
        if (!parallel) {
            if (nt > 0) ao_integrals(first_index, recompute);
        } else if (nt > 0 || (!recompute && TRFOPT.aoints != 1)) {
            // A process out of orbitals only hands its records round.
            ao_all(first_index);
        }
        for (int w = 0; w < nt; ++w) {
            const int s1 = w < ta ? 0 : 1;  // spin of orbital i
            // Back from the place in the block to the correlated number within its own spin.
            const int i = (s1 == 0 ? w : w - ta) + f;
            const Spin& a = sp[s1];
            const double ei = a.e[size_t(a.nc + i)];
            const double* hp = h.data() + size_t(w);
            // Same spin, then (for alpha i) opposite spin.
            for (int s2 = s1; s2 < (s1 == 0 ? 2 : 2); ++s2) {
                if (s1 == 1 && s2 == 0) continue;
                const Spin& b = sp[s2];
                // A spin without correlated electrons or without virtual orbitals adds nothing,
                // and one_orbital is not called with an empty range.
                if (b.o == 0 || a.v == 0 || b.v == 0) continue;
                // j and b belong to the second spin, a to the spin of i. The stride nt steps over
                // the other orbitals of the block, whichever spin they have.
                one_orbital(hp, nt, n, b.c.data() + size_t(n) * b.nc, b.o, b.c.data() + size_t(n) * b.nocc, b.v,
                            a.c.data() + size_t(n) * a.nocc, a.v, r);
                // at(bb, j, aa) is (i aa | j bb).
                auto at = [&](int bb, int j, int aa) { return r[size_t(aa) * b.v * b.o + size_t(j) * b.v + bb]; };
                auto allowed = [&](int j, int aa, int bb) {
                    return !usesym || sym2ei(a.irrep[size_t(a.nc + i)], a.irrep[size_t(a.nocc + aa)],
                                             b.irrep[size_t(b.nc + j)], b.irrep[size_t(b.nocc + bb)]);
                };
                if (s2 == s1) {
                    // Same spin uses the antisymmetrised integral. bb < aa takes each virtual pair
                    // once, but i and j both run over all orbitals, so each occupied pair comes up
                    // twice and the factor 0.5 corrects that. For j = i the two integrals are the
                    // same and the term vanishes.
                    double e = 0;
                    for (int j = 0; j < b.o; ++j)
                        for (int aa = 0; aa < a.v; ++aa)
                            for (int bb = 0; bb < aa; ++bb) {
                                const double x = (allowed(j, aa, bb) ? at(bb, j, aa) : 0.0) -
                                                 (allowed(j, bb, aa) ? at(aa, j, bb) : 0.0);
                                // The cutoff is applied to the difference, so two large integrals
                                // that nearly cancel are dropped, while a small one next to a
                                // large one is kept.
                                if (std::fabs(x) < cut) continue;
                                const double d = a.e[size_t(a.nocc + aa)] + a.e[size_t(a.nocc + bb)] - ei -
                                                 a.e[size_t(a.nc + j)];
                                e -= 0.5 * x * x / d;
                            }
                    ess[s1] += e;
                } else {
                    // Opposite spins have no exchange and no factor 0.5: i is alpha and j is beta,
                    // so each pair comes up once. For an integral of 0.06 and d = 1.8 the term is
                    // 0.0036 / 1.8 = 0.002.
                    double e = 0;
                    for (int j = 0; j < b.o; ++j)
                        for (int aa = 0; aa < a.v; ++aa)
                            for (int bb = 0; bb < b.v; ++bb) {
                                if (!allowed(j, aa, bb)) continue;
                                const double x = at(bb, j, aa);
                                if (std::fabs(x) < cut) continue;
                                const double d = a.e[size_t(a.nocc + aa)] + b.e[size_t(b.nocc + bb)] - ei -
                                                 b.e[size_t(b.nc + j)];
                                e -= x * x / d;
                            }
                    eab += e;
                }
            }
        }
        if (master) {
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            fwrite(iw, "(1X,'PASS #',I4,' TOOK',F12.2,' SECONDS.')", pass + 1, sec);
        }
    }
    // The three parts are kept apart until the sum over processes is done, then added up for
    // finish.
    double sums[3] = {ess[0], ess[1], eab};
    if (parallel) {
        ao_all_end();
        // The saved flag goes back before anything else runs; a serial run did not change it.
        PAR.dskwrk = dsk;
        pxj_gsumf(2304, sums, 3);
    }
    if (master) fwrite(iw, "(1X,'DONE WITH PARTIAL TRANSFORMATION (PQ|RS) TO (IA|JB)')");
    finish(sums[0] + sums[1] + sums[2]);
}

// ZAPT2 after ROHF: the seven terms by orbital classes. The singly occupied orbitals go first
// (their exchange integrals shift the denominators, and term 7 needs only them as holes), then
// passes over blocks of doubly occupied orbitals add terms 1 to 6.
void zapten() {
    const int iw = IOFILE.iw;
    const int nc = MP2PAR.nacore, na = MP2PAR.noa, nb = MP2PAR.nob, m = MP2PAR.nmo, n = MP2PAR.nbf;
    // Sizes of the orbital classes without the core. With 2 core, 5 beta and 7 alpha electrons and
    // 30 orbitals, nd is 3, ns is 2, nv is 23 and mc, the number of all correlated orbitals, is
    // 28.
    const int nd = nb - nc, ns = na - nb, nv = m - na, mc = m - nc;
    fwrite(iw, "(/1X,31('-'),5X,29('-')/1X,'2ND-ORDER ZAPT SINGLE POINT MP2'/1X,31('-'),5X,29('-'))");
    fwrite(iw, "(1X,'NUMBER OF CORE MOS=',I4)", nc);
    fwrite(iw, "(1X,'NUMBER OF DOUBLY OCCUPIED MOS=',I5)", nd);
    fwrite(iw, "(1X,'NUMBER OF SINGLY OCCUPIED MOS=',I5)", ns);
    fwrite(iw, "(1X,'NUMBER OF VIRTUAL MOS=',I5)", nv);
    const bool nosym = mp2_without_symmetry();
    const bool recompute = OPTSCF.dirscf != 0 || (nosym && SYMTRY.nt > 1);
    if (nosym) symoff();
    std::vector<double> vec(size_t(n) * n), eall(static_cast<size_t>(n));
    daread(IOFILE.idaf, IOFILE.dir(), vec.data(), int64_t(n) * n, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), eall.data(), n, 17, 0);
    // Printed by every process: each computes the whole energy.
    lcao_warning(vec.data(), n, m, true);
    std::vector<int32_t> irrep;
    bool usesym = false;
    if (!(RUNOPT.exetyp == "CHECK")) {
        TRFABL.abelian = abelpt();
        mo_labels(vec, n, INFOA.nqmt, m, irrep);
        usesym = SYMBLK.nirred > 1;
    }
    fwrite(iw, recompute ? "(/1X,'THIS IS A DIRECT CALCULATION')" : "(/1X,'THIS IS A CONVENTIONAL CALCULATION')");
    // wfnmp2 turns direct integrals on whenever the in-core store is in use, so its calls do not
    // end here; the test guards against a call from elsewhere.
    if (!recompute && INT2IC.nintic != 0) {
        lwrite(iw, "IN CORE INTEGRALS NOT CODED YET. SET NINTIC=0");
        abrt();
    }
    // Memory: block A (orbitals, energies, labels), block B (integral buffers), the all-singles
    // array and two N x N work arrays, then L x N words for every orbital of a first-index pass.
    const int64_t l = int64_t(n) * (n + 1) / 2;
    const int64_t blka = int64_t(n) * n + 4 * int64_t(n);
    // Each integral takes one word for its value and labsiz words for its labels.
    int64_t blkb = INTFIL.nintmx * (1 + PCKLAB.labsiz);
    if (recompute) {
        const int lmax = baschk_off();
        const int64_t c = std::max(4, (lmax + 1) * (lmax + 2) / 2);
        const int64_t nsh = NSHEL.nshell;
        blkb += c * c * c * c + nsh * (nsh + 1) / 2 + 44100;
    }
    const int64_t free = gotfm() - blka - blkb;
    const int64_t x = int64_t(ns) * ns * ns * n + 2 * int64_t(n) * n;
    // The first-index array serves the singles and the doubly occupied passes in turn, so the
    // maximum goes by the larger of the two classes.
    const int big = std::max(nd, ns);
    const int64_t col = l * n;
    fwrite(iw, "(/1X,'MEMORY REQUIREMENTS FOR ZAPT TRANSFORMATIONS')");
    fwrite(iw, "(1X,'  MINIMUM=',I15,' WORDS FOR 1 MOLECULAR ORBITAL PER PASS')", blka + blkb + x + col * ns);
    fwrite(iw, "(1X,'  MAXIMUM=',I15,' WORDS FOR MAKING ONLY 1 INTEGRAL PASS'/)", blka + blkb + x + col * big);
    // The singles take all NS orbitals at once; a pass over the doubly occupied ones needs at
    // least one (with NS = 0 the singles' need alone would let a pass hold none).
    const int64_t need = col * std::max(ns, nd > 0 ? 1 : 0);
    if (need > free - x) {
        fwrite(iw, "(/1X,'THERE IS INSUFFICIENT MEMORY TO RUN THE SEGMENTED INTEGRAL TRANSFORMATION.'/"
                   "1X,'REQUIRED MEMORY=',I15,'WORDS'/1X,'AVAILABLE MEMORY=',I15,' WORDS')",
               blka + blkb + x + need, free + blka + blkb);
        abrt();
    }
    // The test above leaves room for at least ns orbitals, so the singles fit in one go. The
    // passes are then evened out: with nd = 9, ns = 2 and room for 4 there are three passes of 3.
    // With neither doubly nor singly occupied orbitals, both numbers stay 0.
    int per = big == 0 ? 0 : int(std::min<int64_t>((free - x) / col, big));
    const int passes = big == 0 ? 0 : (big + per - 1) / per;
    if (passes > 0) per = (big + passes - 1) / passes;
    fwrite(iw, "(1X,'  TOTAL MEMORY USED = ',I15/)", blka + blkb + x + int64_t(per) * col);
    if (RUNOPT.exetyp == "CHECK") {
        if (nosym) symon();
        return;
    }
    // cc and eps both start behind the core, so one index, counted from 0, selects an orbital and
    // its energy. D runs from 0 to nd - 1, S from S0 to V0 - 1 and V from V0 to mc - 1.
    const double* cc = vec.data() + size_t(n) * nc;  // correlated columns: D, S, V
    const double* eps = eall.data() + nc;
    const int S0 = nd, V0 = nd + ns;
    const int nsv = ns + nv, nds = nd + ns;
    DIRMEM.nao = n;
    // First index of orbitals f..f+t-1 (correlated numbering) in one integral pass.
    std::vector<double> h;
    auto first_index = [&](int f, int t) {
        // Cleared for each call, as onetrf adds to it; the max with 1 keeps the array from being
        // empty when t is 0.
        h.assign(size_t(std::max(t, 1)) * l * n, 0.0);
        if (recompute && t > 0) {
            // Direct: the integral hook feeds the one-index kernel 6 with the pass's array and
            // the correlated columns up to the pass in the pool; the pass starts at column f.
            const int64_t hw = int64_t(t) * l * n, cw = int64_t(n) * (f + t);
            getfm(hw + cw);
            // The pool is addressed from 1 and valfm gives its last word in use. If that is 1000
            // after reserving 300 words, the block starts at 701, with H first and the orbitals
            // behind it.
            const int64_t base = valfm() - (hw + cw) + 1;
            std::fill(FMCOM.x(base), FMCOM.x(base) + hw, 0.0);
            std::copy(cc, cc + cw, FMCOM.x(base + hw));
            DIRMEM.lh = base, DIRMEM.lc = base + hw, DIRMEM.npq = l, DIRMEM.norb = t;
            DIRZPT.nper = t, DIRZPT.ioff = f;
            DIRCAS.i2case = 6;
            std::vector<double> xints;
            schwarz_bounds(xints, false);
            // No callback is passed: the kernel finds its array, its orbitals and the range of the
            // pass through the DIRMEM and DIRZPT fields set above, so these must be in place
            // first.
            direct_stream(PAR.goparr(), xints, nullptr);
            // The result has to be copied out before the pool block is given back.
            std::copy(FMCOM.x(base), FMCOM.x(base) + hw, h.begin());
            retfm(hw + cw);
        } else {
            ao_integrals([&](const double* buf, const int32_t* ix, int64_t cnt) {
                if (t > 0) onetrf(h.data(), cc + size_t(n) * f, l, n, t, buf, ix, cnt, 0);
            }, recompute);
        }
        // Each process has seen its own share of the integrals, so H is incomplete until this sum.
        // From then on the processes hold the same array and each computes the whole energy, which
        // is why no sum follows at the end.
        if (PAR.goparr()) pxj_gsumf(2305, h.data(), int64_t(h.size()));
    };
    // g(p, q, r) = (ip|qr) of the first-index orbital w (correlated index i) with p and r over
    // S and V (offset S0) and q over qn orbitals from q0; the skeleton integrals of a symmetric
    // run are right only where symmetry allows an integral at all.
    std::vector<double> g, r;
    auto transform = [&](int w, int t, int i, int q0, int qn) {
        // i and p belong to the first charge cloud, q and r to the second. The order one_orbital
        // leaves, with its b fastest, is the order g uses with r fastest, so one index serves both
        // arrays.
        one_orbital(h.data() + w, t, n, cc + size_t(n) * q0, qn, cc + size_t(n) * S0, nsv, cc + size_t(n) * S0, nsv, r);
        g.resize(size_t(nsv) * qn * nsv);
        for (int p = 0; p < nsv; ++p)
            for (int q = 0; q < qn; ++q)
                for (int rr = 0; rr < nsv; ++rr) {
                    const size_t at = (size_t(p) * qn + q) * nsv + rr;
                    // The labels cover the core orbitals as well, hence nc is added to each
                    // correlated index.
                    g[at] = usesym && !sym2ei(irrep[size_t(nc + i)], irrep[size_t(nc + S0 + p)], irrep[size_t(nc + q0 + q)],
                                              irrep[size_t(nc + S0 + rr)])
                                ? 0.0
                                : r[at];
                }
    };
    const double cut = MP2PAR.cutoff;
    // e[k] is term k, so slot 0 stays empty and the loops below can be matched with the printed
    // labels.
    double e[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> sig(size_t(std::max(ns, 1)), 0.0);
    // Singles: (s p|q r) with q in S, kept for term 7 after all shifts are known.
    {
        fwrite(iw, "(1X,'START TRANSFORMATION OF ALL-SINGLES INTEGRALS')");
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<double> gs(size_t(ns) * nsv * ns * nsv);
        if (ns > 0) {
            first_index(S0, ns);
            for (int s = 0; s < ns; ++s) {
                transform(s, ns, S0 + s, S0, ns);
                std::copy(g.begin(), g.end(), gs.begin() + int64_t(s) * nsv * ns * nsv);
            }
        }
        // GS(s, p, q, r) is (sp|qr) with s and q counted within S, and p and r counted from the
        // start of S through V, so a virtual orbital begins at ns.
        auto GS = [&](int s, int p, int q, int rr) { return gs[((size_t(s) * nsv + p) * ns + q) * nsv + rr]; };
        // Half the sum of the exchange integrals with all singly occupied orbitals, itself
        // included. With (ss|ss) = 0.60 and one other orbital at 0.04 the shift is 0.32. The
        // shifts must be complete before term 7, which uses those of two orbitals at a time.
        for (int s = 0; s < ns; ++s)
            for (int t = 0; t < ns; ++t) sig[size_t(s)] += 0.5 * GS(s, t, t, s);
        fwrite(iw, "(5X,'TIME FOR ALL-SINGLES TRANSFORMATION TOOK',F12.2,' SECONDS.')",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        fwrite(iw, "(/1X,'START EVALUATION OF TERM 7 INTEGRALS AND ENERGY')");
        const auto t1 = std::chrono::steady_clock::now();
        for (int s = 0; s < ns; ++s)
            for (int s2 = 0; s2 < ns; ++s2)
                for (int a = ns; a < nsv; ++a)
                    for (int b = ns; b < nsv; ++b) {
                        // The loops take both orders of the two holes and of the two virtuals, so
                        // each distinct term comes up four times and 0.25 makes up for it. Equal
                        // holes or equal virtuals give zero.
                        const double y = GS(s, a, s2, b) - GS(s, b, s2, a);
                        if (std::fabs(y) < cut) continue;
                        e[7] -= 0.25 * y * y /
                                (eps[S0 + a] + eps[S0 + b] - eps[S0 + s] - eps[S0 + s2] + sig[size_t(s)] + sig[size_t(s2)]);
                    }
        fwrite(iw, "(5X,'TIME FOR TERM 7 TOOK',F12.2,' SECONDS.'/)",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count());
    }
    fwrite(iw, "(1X,'START OF PASSES OVER DOUBLY OCCUPIED MOS')");
    fwrite(iw, "(1X,'   NUMBER OF MOS/PASS = ',I4)", per);
    fwrite(iw, "(1X,'   NUMBER OF PASSES   = ',I4)", passes);
    for (int pass = 0; pass < passes; ++pass) {
        const auto t0 = std::chrono::steady_clock::now();
        const int f = pass * per, t = std::max(0, std::min(per, nd - f));
        // A pass past the last doubly occupied orbital (NS > ND) has nothing to add.
        if (t > 0) first_index(f, t);
        for (int w = 0; w < t; ++w) {
            const int k = f + w;
            // G(p, q, r) = (kp|qr): p, r in S and V, q in D and S.
            transform(w, t, k, 0, nds);
            // p and r are passed in correlated numbering and must lie in S or V, since S0 is taken
            // off; q may lie in D or S.
            auto G = [&](int p, int q, int rr) { return g[(size_t(p - S0) * nds + q) * nsv + (rr - S0)]; };
            // Term 1 has both holes in D and both particles in V, with the closed-shell formula of
            // mp2nrg and no shift.
            for (int j = 0; j < nd; ++j) {
                for (int a = V0; a < mc; ++a)
                    for (int b = V0; b < mc; ++b) {
                        const double y = G(a, j, b);
                        if (std::fabs(y) < cut) continue;
                        e[1] -= y * (2 * y - G(b, j, a)) / (eps[a] + eps[b] - eps[j] - eps[k]);
                    }
                // Term 2 puts one particle in S. The shift is added to the denominator here just
                // as it is for a hole in S: a singly occupied orbital costs more in either role.
                for (int s = S0; s < V0; ++s) {
                    for (int a = V0; a < mc; ++a) {
                        const double y = G(s, j, a);
                        if (std::fabs(y) < cut) continue;
                        e[2] -= y * (2 * y - G(a, j, s)) / (eps[s] + eps[a] - eps[j] - eps[k] + sig[size_t(s - S0)]);
                    }
                    // Term 3 puts both particles in S. They can differ only by an exchange of
                    // labels, so the antisymmetrised integral is used, with 0.25 for the double
                    // counting of particles and holes; s2 = s gives zero.
                    for (int s2 = S0; s2 < V0; ++s2) {
                        const double y = G(s, j, s2) - G(s2, j, s);
                        if (std::fabs(y) < cut) continue;
                        e[3] -= 0.25 * y * y /
                                (eps[s] + eps[s2] - eps[j] - eps[k] + sig[size_t(s - S0)] + sig[size_t(s2 - S0)]);
                    }
                }
            }
            // Term 4 moves an electron from k into s2 and one from s into a, so S serves as
            // particle and hole at once and both shifts are added.
            for (int s = S0; s < V0; ++s)
                for (int s2 = S0; s2 < V0; ++s2)
                    for (int a = V0; a < mc; ++a) {
                        const double y = G(s2, s, a);
                        if (std::fabs(y) < cut) continue;
                        e[4] -= y * y / (eps[s2] + eps[a] - eps[s] - eps[k] + sig[size_t(s2 - S0)] + sig[size_t(s - S0)]);
                    }
            // Term 5 is a single excitation from k to a driven by the exchange with the open
            // shells. The cutoff is applied to the whole sum in outer and to single integrals in
            // inner. With two integrals of 0.02 and 0.01 both sums are 0.03, and an energy gap of
            // 1.5 gives 0.5 * 0.0009 / 1.5 = 0.0003.
            for (int a = V0; a < mc; ++a) {
                double outer = 0;
                for (int tt = S0; tt < V0; ++tt) outer += G(tt, tt, a);
                if (std::fabs(outer) < cut) continue;
                double inner = 0;
                for (int u = S0; u < V0; ++u) {
                    const double y = G(u, u, a);
                    if (std::fabs(y) >= cut) inner += y;
                }
                e[5] -= 0.5 * outer * inner / (eps[a] - eps[k]);
            }
            // Term 6 has one hole in D and the other in S, with both particles in V, so one shift
            // enters the denominator.
            for (int s = S0; s < V0; ++s)
                for (int a = V0; a < mc; ++a)
                    for (int b = V0; b < mc; ++b) {
                        const double y = G(a, s, b);
                        if (std::fabs(y) < cut) continue;
                        e[6] -= y * (2 * y - G(b, s, a)) / (eps[a] + eps[b] - eps[k] - eps[s] + sig[size_t(s - S0)]);
                    }
        }
        fwrite(iw, "(1X,'CLOSED-SHELL PASS #',I4,' TOOK',F12.2,' SECONDS.'/)", pass + 1,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const double ez = e[1] + e[2] + e[3] + e[4] + e[5] + e[6] + e[7];
    static const char* const labels[8] = {"",
                                          "CLOSED SHELL-LIKE TERM",
                                          "SINGLY UNOCCUPIED",
                                          "2 SINGLY OCCUPIED",
                                          "SINGLY UNOCCUPIED/OCCUPIED",
                                          "\"FOCK MATRIX CONTRIBUTION\"",
                                          "SINGLY OCCUPIED",
                                          "2 SINGLY UNOCCUPIED"};
    for (int t = 1; t <= 7; ++t) fwrite(iw, "(8X,'E',I1,' = ',F13.10,3X,A)", t, e[t], std::string(labels[t]));
    fwrite(iw, "(3X,23('-'))");
    fwrite(iw, "(3X,'E(ZAPT) = ',F13.10/)", ez);
    // The reference energy is taken from CONV.etot here, where mp2nrg and ump2nrg take theirs from
    // ENRGYS.w[7]. Unlike those two, this routine does not set ENRGYS.w[10].
    const double ehf = CONV.etot;
    ENRGMP.empt2 = ehf + ez;
    fwrite(iw, "(1X,'RESULTS OF 2ND-ORDER ZAPT CORRECTION')");
    fwrite(iw, "(11X,'E(HF)   = ',F20.10)", ehf);
    fwrite(iw, "(11X,'E(ZAPT) = ',F20.10)", ez);
    fwrite(iw, "(6X,35('-'))");
    fwrite(iw, "(11X,'E(MP2)  = ',F20.10/)", ehf + ez);
    if (nosym) symon();
}

namespace {

// MC-QDPT reads the AO integrals from their file in every stage. After a direct SCF or a direct
// transformation no such file exists: it is written here, each process keeping its own share as
// a conventional run leaves it, and the direct switches stay off until MC-QDPT is done. The
// $MCQDPT reader notes the change once: after an MCSCF it has run in the input phase already, and
// the transformation switch goes off too; on the IVO-CAS road it runs inside MC-QDPT and sees the
// switch still on (the IVO transformation then recomputes its integrals).
void mcqdpt_from_ao_file(bool noted) {
    const Word8 group("MCQDPT"), vecgroup(" $VEC   ");
    // With no direct switch on, the integral file is already there and MC-QDPT can start at once
    // with no setting changed.
    if (!INTDIR.dirscf && !INTDIR.dirtrf && !OPTSCF.dirscf && !TRFOPT.dirtrf) {
        MRPT_STEPS.mcqdpt(group, vecgroup);
        return;
    }
    // The switches are kept in two records, INTDIR and OPTSCF or TRFOPT, and the copies may
    // differ, so each is saved and put back by itself.
    const int32_t dirscf = INTDIR.dirscf, dirtrf = INTDIR.dirtrf, optdir = OPTSCF.dirscf, trfdir = TRFOPT.dirtrf;
    const int32_t pk = PKFIL.pk, pandk = PKFIL.pandk;
    const auto nintic = INT2IC.nintic, labofs = INT2IC.labofs;
    INTDIR.dirscf = INTDIR.dirtrf = OPTSCF.dirscf = 0;
    if (noted) TRFOPT.dirtrf = 0;
    // The file holds the whole plain integral list: never the supermatrix of a PK run, and none
    // of it in the in-memory store of an in-core run (off until MC-QDPT is done: the readers
    // would take the store's stale contents first).
    PKFIL.pk = PKFIL.pandk = 0;
    INT2IC.nintic = 0;
    INT2IC.labofs = 0;
    if (PAR.maswrk)
        fwrite(IOFILE.iw, "(/,1X,'MCQDPT CANNOT RUN AO INTEGRAL DIRECT, SO','  DIRTRF/DIRSCF WILL BE IGNORED.')");
    {
        // The flag is raised just while the file is opened, so that each process has one of its
        // own to write its share to.
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        seqopn(IOFILE.is, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
        PAR.dskwrk = dsk;
    }
    // Without an Abelian group the list is written in full, with symmetry off during the integral
    // step and back on before MC-QDPT starts.
    if (abelpt()) {
        jandk();
    } else {
        symoff();
        jandk();
        symon();
    }
    // The PK switches mattered for writing the file alone and go back now. The in-core store and
    // the direct switches have to wait until the reading is over.
    PKFIL.pk = pk;
    PKFIL.pandk = pandk;
    MRPT_STEPS.mcqdpt(group, vecgroup);
    INT2IC.nintic = nintic;
    INT2IC.labofs = labofs;
    INTDIR.dirscf = dirscf;
    INTDIR.dirtrf = dirtrf;
    OPTSCF.dirscf = optdir;
    TRFOPT.dirtrf = trfdir;
}

}  // namespace

// Runs the perturbation step after the wave function. It settles the orbital counts and integral
// switches, decides whether a relaxed density is needed, and sends the run to the program for its
// reference and CODE. The chosen program leaves its total in ENRGMP.empt2, and from there it
// becomes the energy of the run in FUNCT.e, ENRGYS.w[3] and the energy record.
void wfnmp2() {
    // The counts of the orbitals the SCF kept: a spherical basis or a near-dependent one keeps
    // fewer MOs than basis functions, which the input phase could not know yet.
    MP2PAR.nmo = INFOA.nqmt;
    MP2PAR.nbf = INFOA.num;
    // The pair analysis over localized orbitals reads their rotation (record 73); the run's own
    // localisation after the wave function is then not repeated.
    if (MP2LOC.lmomp2 != 0) {
        lmox();
        CTLOPT.loccod = 0;
    }
    // A property request is dropped for MCSCF, since no density program exists for it; a gradient
    // request still leads to the stop below.
    if (WFNOPT.scftyp == "MCSCF") MP2PAR.mp2prp = 0;
    // The transformations read (ij|kl) integrals, which a supermatrix file does not hold.
    if (OPTSCF.dirscf == 0 && PKFIL.pk != 0) {
        lwrite(IOFILE.iw, "WFNMP2: ERROR, A -PK- FILE SHOULD NOT BE USED");
        abrt();
    }
    // In-core integrals give way to direct ones.
    if (INT2IC.nintic != 0 && (TRFOPT.dirtrf != 0 || OPTSCF.dirscf == 0)) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "TURNING OFF IN-CORE INTEGRALS...");
        // Both copies of each switch are set, because the integral and transformation code reads
        // one or the other.
        OPTSCF.dirscf = INTDIR.dirscf = 1;
        TRFOPT.dirtrf = INTDIR.dirtrf = 1;
    }
    int nder = 0;
    derchk(nder);
    // COSMO takes its charges from the relaxed MP2 density.
    const bool energy_only =
        (nder == 0 || RUNOPT.numgrd != 0 || RUNOPT.ihesskind == 2) && MP2PAR.mp2prp == 0 && ISEPS.on == 0;
    // A gradient run with NUMGRD off and a Hessian kind other than 2 needs the density. With
    // NUMGRD on, derivatives come from energies, so the energy is enough unless MP2 properties or
    // COSMO ask for more.
    const bool density = !energy_only;
    const bool zapt = WFNOPT.scftyp == "ROHF" && MP2PAR.ospt == "ZAPT";
    // The COSMO-MP2 cycle needs the relaxed density of the serial program.
    if (ISEPS.on && !(MP2PAR.code == "SERIAL")) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(/,/,1X,'COSMO+MP2 IS IMPLEMENTED ONLY IN THE SERIAL MP2',' PROGRAM',/,1X,'PLEASE TRY "
                              "THIS CALCULATION AGAIN ON ONE CPU ONLY',/,/)");
        abrt();
    }
    if (WFNOPT.scftyp == "MCSCF") {
        if (density) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "MCSCF+MP2 GRADIENT CODE DOES NOT EXIST");
            abrt();
        }
        int nstates = 1;
        bool highest = false;  // MC-QDPT hands on its highest root whatever the number of states
        bool keep = false;     // GMC-PT stores no second-order energy: the MCSCF one stays
        if (MRPTIN.mrpt == "GMCPT" && MRPT_STEPS.gmcpt) {
            MRPT_STEPS.gmcpt();
            keep = true;
        } else if (MRPTIN.mrpt == "GVVPT") {
            gvvpt2m();
            keep = true;  // no second-order energy: the MCSCF energy stays the run's
        } else if (MRPTIN.mrpt == "MCQDPT" && MRPT_STEPS.mcqdpt) {
            highest = true;
            mcqdpt_from_ao_file(true);
            // MC-QDPT keeps its state count in its own record; the determinant program returns it
            // as the function value.
            nstates = MQ2PAR.nstate;
        } else {
            if (!(MRPTIN.mrpt == "DETMRPT") || !MRPT_STEPS.mrpt) mrpt_method_off(MRPTIN.mrpt);
            nstates = MRPT_STEPS.mrpt();
        }
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'..... DONE WITH MP2 ENERGY .....')");
        timit(1);
        // Several determinant-MRPT states give several second-order energies and no single one
        // for the run: the energy of the current geometry stays as the driver left it.
        if (!keep && (nstates == 1 || highest)) FUNCT.e = ENRGMP.empt2;
        // Written also when FUNCT.e was left alone, so that the stored energy agrees with the one
        // the run goes on with.
        ENRGYS.w[3] = FUNCT.e;
        put_energy_record();
        return;
    }
    // An RHF energy with $CASCI IVOCAS is a CAS-CI and its MC-QDPT correction on improved
    // virtual orbitals: the run's energy is the CAS-CI energy of the last state.
    if (WFNOPT.scftyp == "RHF" && !density && MROPT.ivocas) {
        // On this road mrmpinp need not have checked the method, so the hook is tested here before
        // it is used.
        if (!MRPT_STEPS.mcqdpt) mrpt_method_off(Word8("MCQDPT"));
        mcqdpt_from_ao_file(false);
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'..... DONE WITH MP2 ENERGY .....')");
        timit(1);
        FUNCT.e = ENRGMP.empt2;
        ENRGYS.w[3] = FUNCT.e;
        put_energy_record();
        return;
    }
    // Tested ahead of the reference type, which mp2inp has limited to RHF for this code.
    if (MP2PAR.code == "ZUV") {
        if (density)
            mp2grdzuv();
        else
            mp2zuv();
    } else if ((MP2PAR.code == "PXJ" && (WFNOPT.scftyp == "RHF" || WFNOPT.scftyp == "UHF" || zapt)) ||
               (zapt && density)) {
        // Every ZAPT2 gradient and relaxed density runs in the distributed code.
        mp2pxj();
    } else if (WFNOPT.scftyp == "RHF") {
        if (density) {
            mp2ge2();
            mp2grd();
        } else {
            mp2nrg();
        }
    } else if (WFNOPT.scftyp == "UHF" || (WFNOPT.scftyp == "ROHF" && MP2PAR.ospt == "RMP")) {
        // mp2inp already refuses gradients and drops the property request for RMP, but COSMO can
        // still ask for a density, and that case stops here.
        if (density && WFNOPT.scftyp == "ROHF") {
            if (PAR.maswrk) lwrite(IOFILE.iw, "RMP GRADIENT CODE DOES NOT EXIST");
            abrt();
        }
        if (density) {
            umpge2();
            umpgrd();
        } else {
            ump2nrg();
        }
    } else {
        // ROHF with OSPT=ZAPT (the only other ROHF choice; $MP2 refuses GVB), energy only: a ZAPT2
        // density took the distributed road above.
        zapten();
    }
    if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'..... DONE WITH MP2 ENERGY .....')");
    timit(1);
    // The MP2 energy is the energy of the run from here on.
    FUNCT.e = ENRGMP.empt2;
    // Whichever program ran above must have set ENRGMP.empt2; a branch that forgets to would pass
    // on the total of an earlier calculation.
    ENRGYS.w[3] = ENRGMP.empt2;
    put_energy_record();
    // The COSMO-MP2 cycle (tested in the gradient stage) runs the SCF and MP2 again.
    if (ISEPS.on && COSMO2.mp2iter == 1) return;
    // The property step needs the relaxed density, so an energy-only run ends without it.
    if (density) DRIVER_STEPS.propty("MP2 ");
}

}  // namespace korvid
