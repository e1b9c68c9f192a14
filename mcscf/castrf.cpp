// The CAS integral transformation of a FOCAS or SOSCF run: the orbitals cleaned and
// re-orthonormalised, the half-transformed integrals over the active pairs on CASINTS, the core
// Fock matrix (record 35 and the first record of MOINTS over the active orbitals), the frozen-core
// energy, then the active MO integrals on MOINTS for the CI step.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/records/contrl.h"
#include "core/records/mcscf.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "scf/guess.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool CASTRF_OPENED = false;

template <class Fn>
void own_files(Fn fn) {
    const int32_t dsk = PAR.dskwrk;
    if (PAR.goparr()) PAR.dskwrk = 1;
    fn();
    PAR.dskwrk = dsk;
}

// The largest number of Cartesian functions of a shell of the basis.
int64_t largest_shell() {
    int lmax = 0;
    baschk(lmax);
    static const int n[7] = {4, 4, 6, 10, 15, 21, 28};
    return n[std::clamp(lmax, 0, 6)];
}

}  // namespace

void castrf(int print, bool schwarz, bool ahead) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool summary = print != -5 && master, extra = print > 0 && master;
    const bool check = RUNOPT.exetyp == "CHECK";
    const bool direct = TRFOPT.dirtrf != 0;
    (void)schwarz;  // the bounds are read from record 54 when the integral step left them
    double t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    tsecnd(t0);
    if (summary) {
        fwrite(iw, "(/,10X,30('-'),/,10X,'CASSCF INTEGRAL TRANSFORMATION',/,10X,30('-'))");
        if (direct)
            fwrite(iw, "(1X,'AO INTEGRALS WILL BE CALCULATED IN DIRECT MODE...')");
        else
            fwrite(iw, "(1X,'AO INTEGRALS WILL BE READ IN FROM DISK...')");
    }
    const int u9 = IOFILE.ipk, u13 = CIFILS.nft13;
    if (!CASTRF_OPENED) {
        own_files([&] {
            seqopn(u9, "MOINTS", "UNKNOWN", false, "UNFORMATTED");
            seqopn(u13, "CASINTS", "UNKNOWN", false, "UNFORMATTED");
        });
        CASTRF_OPENED = true;
    }
    fill_ijpair();
    const int32_t norb_saved = MCINP.norb;
    mc_counts();
    const int num = MCPAR.num, nmo = MCPAR.nmo, ncore = MCPAR.ncore, nci = MCPAR.nact, nocc = MCPAR.nocc;
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, nact2 = int64_t(nci) * (nci + 1) / 2;
    const int64_t ngot = mc_words_available();
    DIRMEM.nao = num;
    DIRMEM.norb = nci;
    DIRMEM.npq = l2;
    const bool abelian = abelpt();
    TRFABL.abelian = abelian;
    if (TRFOPT.nosym == 1) symoff();

    // Orbital clean-up.
    std::vector<double> c(size_t(num) * num), s(static_cast<size_t>(l2)), q(size_t(num) * num, 0.0);
    std::vector<double> wrk(size_t(8) * num * num + 64);
    rd(c.data(), int64_t(num) * num, 15);
    rd(s.data(), l2, 12);
    rd(q.data(), int64_t(num) * nqmt, 45);
    if (SYMTRY.nt > 1) {
        double tolz = abelian ? 1.0e-9 : 1.0e-11, tole = abelian ? 1.0e-7 : 1.0e-10;
        if (NTNOPT.iter <= 1 || NTNOPT.sqcdf > 1.0e-4) tolz *= 10, tole *= 10;
        clenmo(c.data(), num, nqmt, tolz, tole, iw, 0);
        if (TRFOPT.ipurfy == 2) {
            // Project each orbital onto the irreducible representation it belongs to most. The
            // labels come from a copy: the labelling also fixes the sign of each orbital, and a
            // sign turned between iterations would spoil the converger's rotation history.
            std::vector<Lab4> label(size_t(num), Lab4("    "));
            std::vector<double> copy = c;
            symmos(label.data(), q.data(), s.data(), copy.data(), wrk.data(), nqmt, num, nqmt, num);
            orbpur(s.data(), c.data(), num, nqmt, 1);
            rd(q.data(), int64_t(num) * nqmt, 45);
        }
    }
    ortho(q.data(), s.data(), c.data(), wrk.data(), nqmt, nqmt, num, 0, num);
    tfsqb(c.data(), q.data(), wrk.data(), nqmt, num, num);
    wr(c.data(), int64_t(num) * num, 15);
    // The transformation over every occupied orbital that follows cleans these orbitals again; its
    // first quarter is made here from the orbitals it will have, and the active integrals with them.
    ahead = ahead && !check && nci > 0 && first_quarter_ahead_fits(nocc);
    if (ahead) clean_orbitals(c.data(), num, nqmt);

    // Representations of the orbitals.
    std::vector<int32_t> irr(size_t(num) + 1, 1);
    if (!check) {
        rd(q.data(), int64_t(num) * nqmt, 45);
        std::vector<Lab4> lab(static_cast<size_t>(num));
        std::vector<int32_t> dim(static_cast<size_t>(num), 0);
        trfsym(lab.data(), irr.data(), dim.data(), q.data(), s.data(), c.data(), wrk.data(), IJPAIR.ia.data(), nqmt,
               num, nmo, num);
        if (!abelian) whole_degenerate_sets(lab.data(), irr.data(), dim.data(), num, MCPAR.ncore, MCPAR.nocc);
    }
    tsecnd(t1);

    // A direct pass in a non-Abelian group computes every quartet, not the unique ones.
    const int32_t nt_saved = SYMTRY.nt;
    if (direct && !abelian) SYMTRY.nt = 1;

    // Memory of the first step.
    const int64_t nintmx = INTFIL.nintmx;
    const int nproc = PAR.goparr() ? PAR.nproc : 1;
    const int64_t nsh = NSHEL.nshell;
    const int64_t nfn = largest_shell();
    const int64_t labsiz = PCKLAB.labsiz;
    const int64_t ibuf = INT2IC.nintic != 0 ? 0 : 1;
    const int64_t blk_a = l2 + 2 * nintmx + nproc + nact2 * l2;
    const int64_t blk_b = 2 * l2 + std::max(ibuf * nintmx, l2) + std::max(l2, ibuf * nintmx * labsiz) +
                          (direct ? nfn * nfn * nfn * nfn + nsh * (nsh + 1) / 2 + 44100 : 0);
    const int64_t needed = int64_t(num) * num + num + blk_a + blk_b;
    if (needed > ngot) {
        if (master)
            fwrite(iw,
                   "(/,' NOT ENOUGH CORE TO TRANSFORM THE 2E- INTEGRALS',/,' INCREASE CORE BY AT LEAST ',I10,' WORDS')",
                   needed - ngot);
        abrt();
    }

    // The route.
    const int64_t r = ngot - needed, p = int64_t(num) * nci;
    enum { TWO_STEP, SINGLE, MULTI } route = TWO_STEP;
    int64_t npass = 1, per_pass = l2;
    if (r >= p && p > 0) {
        int64_t mm = std::min(r / p, l2);
        if (mm < l2) mm = std::max<int64_t>(1, (r - mm * nact2) / p);
        npass = (l2 - 1) / mm + 1;
        // Stored integrals: the passes are dealt out whole. Recomputed ones: every process runs
        // every pass over its share of the quartets, so no more passes than the memory needs.
        if (nproc > 1 && !direct) npass = (npass + nproc - 1) / nproc * nproc;
        per_pass = (l2 - 1) / npass + 1;
        if (summary && per_pass < l2)
            fwrite(iw, "(1X,'MEMORY WHICH WOULD BE NEEDED FOR SINGLE PASS',' TRANSFORMATION = ',I10)", l2 * p + needed);
        if (per_pass == l2 && TRFOPT.mptran == 0 && !(nproc > 1 && direct))
            route = SINGLE;
        else if ((TRFOPT.mptran != 2 && !direct && npass <= std::max<int64_t>(nci, 10)) || nproc > 1)
            route = MULTI;
    }
    int64_t used = needed;
    if (route == SINGLE) used += p * per_pass;
    if (route == MULTI) used += p * per_pass + nact2 * per_pass;
    if (summary) {
        if (route == TWO_STEP)
            fwrite(iw,
                   "(/,1X,'----- CHOOSING TWO STEPS TRANSFORMATION -----',/,1X,'NUMBER OF WORDS USED      = ',I10,/,"
                   "1X,'NUMBER OF WORDS AVAILABLE = ',I10)",
                   needed, ngot);
        else
            fwrite(iw,
                   "(/,1X,'----- CHOOSING THREE STEPS TRANSFORMATION -----',/,1X,'NUMBER OF WORDS USED      = ',I10,/,"
                   "1X,'NUMBER OF WORDS AVAILABLE = ',I10,/,1X,'NUMBER OF PASSES          = ',I10)",
                   used, ngot, route == SINGLE ? int64_t(1) : npass);
    }

    // The first step; the half-transformed array lives in the pool, with the room the route
    // counted for the rest.
    int64_t nkept = 0, total = 0;
    double ecore = 0;
    if (!check) {
        McFrame f;
        double* x = f.take(nact2 * l2);
        std::vector<double> g(static_cast<size_t>(l2), 0.0), d(static_cast<size_t>(l2), 0.0);
        // The active orbitals first, then the core (for the core density).
        std::vector<double> cact(size_t(num) * std::max(nci, 1));
        std::copy(c.begin() + size_t(num) * ncore, c.begin() + size_t(num) * nocc, cact.begin());
        if (ncore > 0) getden(d.data(), c.data(), num, ncore);
        ao_all_begin(direct);
        bool taken = false;
        if (ahead)
            ecore = castr_ahead(x, g.data(), c.data(), d.data(), l2, num, ncore, nci, u13, TRFOPT.cuttrf, nkept, taken);
        if (!taken && route == TWO_STEP)
            ecore = castr1(x, g.data(), cact.data(), d.data(), l2, num, ncore, nci, u13, TRFOPT.cuttrf, nkept);
        else if (!taken && route == SINGLE)
            ecore = castr3(x, g.data(), cact.data(), d.data(), l2, num, ncore, nci, u13, TRFOPT.cuttrf, nkept);
        else if (!taken)
            ecore = castr4(x, g.data(), cact.data(), d.data(), l2, num, ncore, nci, per_pass, int(npass), u13,
                           TRFOPT.cuttrf, nkept, summary, direct);
        ao_all_end();
        ENRGYS.w[6] = ecore;
        std::vector<double> h(static_cast<size_t>(l2));
        own_files([&] { tr1e(h.data(), g.data(), cact.data(), wrk.data(), num, nci, ncore > 0, u9, extra, 1); });
        tsecnd(t2);
        if (summary)
            fwrite(iw,
                   "(/,1X,'----- NUCLEAR REPULSION ENERGY = ',F15.8,/,1X,'----- FROZEN CORE ENERGY       = ',F15.8,/,"
                   "/,1X,'... SYMMETRY ...           CPU =',F8.2,/,1X,'... (PQ|RS) -> (PQ|KL) ... CPU =',F8.2)",
                   ENRGYS.w[1], ENRGYS.w[6], t1 - t0, t2 - t1);
        // The second step.
        if (extra) fwrite(iw, "(/,' TRANSFORMED 2E- INTEGRALS')");
        total = castr2(x, cact.data(), irr.data(), l2, num, ncore, nci, u9, TRFOPT.cuttrf, extra);
        tsecnd(t3);
    } else if (summary) {
        fwrite(iw,
               "(/,1X,'----- NUCLEAR REPULSION ENERGY = ',F15.8,/,1X,'----- FROZEN CORE ENERGY       = ',F15.8,/,/,"
               "1X,'... SYMMETRY ...           CPU =',F8.2,/,1X,'... (PQ|RS) -> (PQ|KL) ... CPU =',F8.2)",
               ENRGYS.w[1], ENRGYS.w[6], t1 - t0, 0.0);
    }
    own_files([&] { seqrew(u9); });
    if (!direct && INT2IC.nintic == 0) own_files([&] { seqrew(IOFILE.is); });
    if (summary) {
        if (!check) {
            fwrite(iw, "(1X,'... (PQ|KL) -> (IJ|KL) ... CPU =',F8.2)", t3 - t2);
            fwrite(iw,
                   "(/,1X,'NUMBER OF (PQ|KL) INTEGRALS WRITTEN ',I10,/,1X,'NUMBER OF (IJ|KL) INTEGRALS WRITTEN ',I10)",
                   nkept, total);
        }
        lwrite(iw, "..... END OF CAS INTEGRAL TRANSFORMATION .....");
    }
    timit(summary ? 1 : 0);
    MCINP.norb = norb_saved;
    SYMTRY.nt = nt_saved;
    if (TRFOPT.nosym == 1) symon();
}

}  // namespace korvid
