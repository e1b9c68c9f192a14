// The serial closed-shell MP2 energy: passes over blocks of correlated occupied orbitals, the
// first index on the AO integral stream, the other three by matrix products.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mp2/mp2.h"
#include "scf/scf.h"
#include "core/pool.h"
#include "core/frames.h"
#include "input/off_forms.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

void gemm(char ta, char tb, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
          int ldc) {
    const double one = 1.0, zero = 0.0;
    dgemm_(&ta, &tb, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc);
}

// Hands every buffer of AO integrals (in-memory store, then the file, or recomputed) to fn.
void ao_integrals(const std::function<void(const double*, const int32_t*, int64_t)>& fn, bool recompute) {
    // In a parallel run every process hands on only its own share of the integrals; the caller
    // sums what it builds from them.
    if (recompute) {
        std::vector<double> xints;
        schwarz_table(xints);
        direct_stream(PAR.goparr(), xints, &fn);
        return;
    }
    const int64_t nintmx = INTFIL.nintmx;
    if (INT2IC.nintic != 0 && INT2IC.values != nullptr) {
        const int64_t held = std::min<int64_t>(INT2IC.inmem, INT2IC.nintic);
        if (held > 0) fn(INT2IC.values, INT2IC.labels, held);
        if (INT2IC.inmem < INT2IC.nintic) return;
    }
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(2 * nintmx));
    const int unit = IOFILE.is;
    const int32_t dsk = PAR.dskwrk;
    if (PAR.goparr()) PAR.dskwrk = 1;
    seqrew(unit);
    for (;;) {
        int32_t count = 0;
        pread(unit, buf.data(), ix.data(), count, nintmx);
        const int64_t n = std::abs(int64_t(count));
        if (n > nintmx) {
            PAR.dskwrk = dsk;
            if (PAR.maswrk)
                fwrite(IOFILE.iw, "(1X,' INCONSISTENT FILE PARAMETERS IN -MP2C1-. STOP'/5X,'*** PROGRAM STOP IN -MP2C1- ***')");
            abrt();
        }
        if (n > 0) fn(buf.data(), ix.data(), n);
        if (count <= 0) break;
    }
    seqrew(unit);
    PAR.dskwrk = dsk;
}

[[noreturn]] void not_yet(const char* what) {
    if (PAR.maswrk) lwrite(IOFILE.iw, std::string(what) + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}

}  // namespace

void mp2nrg() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int nc = MP2PAR.nacore, na = MP2PAR.noa, m = MP2PAR.nmo, n = MP2PAR.nbf;
    const int o = na - nc, v = m - na;
    if (master) {
        fwrite(iw, "(/1X,26('-'),3X,46('-')/1X,'RHF-MP2 ENERGY CALCULATION'/1X,26('-'),3X,46('-'))");
        fwrite(iw, "(1X,'NCORE=',I5,'   NOCC=',I5,'   NMOS=',I5,'   NAOS=',I5)", nc, na, m, n);
    }
    const bool nosym = TRFOPT.nosym == 1;
    // A stored file of a symmetric run holds only the skeleton integrals, which serve no
    // transformation without symmetry: those are recomputed in full.
    const bool recompute = OPTSCF.dirscf != 0 || (nosym && SYMTRY.nt > 1);
    if (nosym) symoff();

    std::vector<double> vec(size_t(n) * n), eps(static_cast<size_t>(n));
    daread(IOFILE.idaf, IOFILE.dir(), vec.data(), int64_t(n) * n, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), eps.data(), n, 17, 0);
    {
        // Large coefficients make the default cutoffs too loose.
        int k = 0;
        double big = 0;
        for (int64_t e = 0; e < int64_t(n) * m; ++e)
            if (std::fabs(vec[size_t(e)]) > big) big = std::fabs(vec[size_t(e)]), k = int(e) + 1;
        if (big > 100.0 && master)
            fwrite(iw, "(/1X,'*** WARNING: THE MAXIMUM LCAO COEF=',F15.6,', FOR AO',I6,' IN MO=',I6,','/"
                       "1X,'EXCEEDS 100.  ADDITIONAL INPUTS MAY BE REQUIRED TO OBTAIN GOOD MP2 ACCURACY:'/"
                       "1X,' $CONTRL ICUT=10 (OR 11)'/1X,' $SCF    CONV=2.5D-7 FDIFF=.FALSE.'/"
                       "1X,' $MP2    CUTOFF=1D-10 (OR 11)'/)",
                   big, (k - 1) % n + 1, (k - 1) / n + 1);
    }
    const double* co = vec.data() + size_t(n) * nc;  // correlated occupied columns
    const double* cv = vec.data() + size_t(n) * na;  // virtual columns
    std::vector<int32_t> irrep;
    bool usesym = false;
    if (!(RUNOPT.exetyp == "CHECK")) {
        TRFABL.abelian = abelpt();
        mo_labels(vec, n, INFOA.nqmt, m, irrep);
        usesym = SYMBLK.nirred > 1;
    }

    const int64_t l = int64_t(n) * (n + 1) / 2;
    const int64_t k = std::max<int64_t>(int64_t(v) * o, l);
    const int64_t m1 = int64_t(n) * k;
    // The blocks every path keeps (A) and the integral buffers (B), counted as the pool would.
    const bool direct = recompute;
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t blka = int64_t(n) * n + int64_t(n) * o + int64_t(n) * v + 4 * int64_t(n);
    int64_t blkb = 2 * nintmx;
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
    if (MP2PAR.nword > 0) free = std::min<int64_t>(free, MP2PAR.nword);
    free -= blka + blkb;
    const bool parallel = PAR.goparr() || MP2PAR.method == 4;
    if (!parallel && MP2PAR.method == 3) {
        if (direct) {
            if (master) lwrite(iw, "DIRECT MP2 REQUIRES SEGMENTED TRANSF.");
            abrt();
        }
        not_yet("THE ALTERNATIVE MP2 TRANSFORMATION (METHOD=3)");
    }
    const int64_t fixed = 2 * int64_t(n) * n;
    if (master) {
        fwrite(iw, "(/1X,'MEMORY REQUIREMENTS FOR SEGMENTED MP2 TRANSFORMATION')");
        fwrite(iw, "(1X,'  MINIMUM=',I15,' WORDS, USING 1 MOLECULAR ORBITAL PER PASS')", blka + blkb + fixed + m1);
        fwrite(iw, "(1X,'  MAXIMUM=',I15,' WORDS, MAKING ONLY 1 INTEGRAL PASS')",
               blka + blkb + fixed + int64_t(o) * m1);
    }
    if (m1 > free - fixed) {
        if (master)
            fwrite(iw, "(1X,'THERE IS INSUFFICIENT MEMORY TO RUN THE SEGMENTED MP2 TRANSFORMATION.'/"
                       "1X,'REQUIRED,AVAILABLE MEMORY=',2I15,' WORDS.')",
                   blka + blkb + fixed + m1, free + blka + blkb);
        if (direct) {
            if (master)
                fwrite(iw, "(1X,'**** ERROR: TOO LITTLE MEMORY TO RUN DIRECT MP2 *****'/"
                           "1X,'INCREASE MEMORY TO AT LEAST THE MINIMUM SHOWN.')");
            abrt();
        }
        if (master) lwrite(iw, "ABANDONING SEGMENTED TRANSFORMATION, TRYING ALTERNATIVE TRANSFORMATION...");
        not_yet("THE ALTERNATIVE MP2 TRANSFORMATION");
    }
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
        const int f = pass * per, nt = std::min(per, o - f);
        // First index: H(i, pair, nu), i fastest.
        h.assign(size_t(nt) * l * n, 0.0);
        DIRMEM.nao = n;
        const double* cp = co + size_t(n) * f;
        ao_integrals([&](const double* buf, const int32_t* ix, int64_t cnt) { onetrf(h.data(), cp, l, n, nt, buf, ix, cnt, 0); },
                     recompute);
        if (PAR.goparr()) pxj_gsumf(2301, h.data(), int64_t(h.size()));
        y.assign(size_t(v) * o * n, 0.0);
        for (int i = 0; i < nt; ++i) {
            // In a parallel run the orbitals of the pass are dealt out over the processes.
            if (PAR.goparr() && (f + i) % PAR.nproc != PAR.me) continue;
            // Second and third index: X(a,j) = Cv' S Co for every nu; Y((a,j), nu).
            for (int nu = 0; nu < n; ++nu) {
                const double* hp = h.data() + size_t(i) + size_t(nt) * l * nu;
                int64_t pq = 0;
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q <= p; ++q, ++pq) s[size_t(p) * n + q] = s[size_t(q) * n + p] = hp[size_t(nt) * pq];
                gemm('N', 'N', n, o, n, s.data(), n, co, n, t.data(), n);
                gemm('T', 'N', v, o, n, cv, n, t.data(), n, x.data(), v);
                std::copy(x.begin(), x.end(), y.begin() + int64_t(v) * o * nu);
            }
            // Fourth index: R((a,j), b) = (ia|jb).
            gemm('N', 'N', v * o, v, n, y.data(), v * o, cv, n, r.data(), v * o);
            const int ii = f + i;  // correlated occupied index, 0-based
            const double ei = eps[size_t(nc + ii)];
            for (int b = 0; b < v; ++b)
                for (int j = 0; j < o; ++j)
                    for (int a = 0; a < v; ++a) {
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
    if (PAR.goparr()) pxj_gsumf(2302, &e2, 1);
    if (master) fwrite(iw, "(1X,'DONE WITH PARTIAL TRANSFORMATION (PQ|RS) TO (IA|JB)')");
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
    if (nosym) symon();
}

void wfnmp2() {
    if (!(MP2PAR.code == "SERIAL")) not_yet("THE DISTRIBUTED MP2 CODES ($MP2 CODE=PXJ OR ZUV)");
    if (MP2PAR.mp2prp) not_yet("MP2 PROPERTIES (MP2PRP)");
    if (WFNOPT.scftyp == "RHF") {
        mp2nrg();
        return;
    }
    not_yet("OPEN-SHELL MP2 (UMP2, RMP2, ZAPT2)");
}

}  // namespace korvid
