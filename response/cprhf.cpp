// The response step of an analytic RHF Hessian: which responses are solved, the force constants
// from the integral-derivative terms, the memory plan, the right-hand sides from the derivative
// Fock matrices and overlap derivatives, the solution, and the response terms of the force
// constants, dipole derivatives and static polarisability.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/ecp.h"
#include "core/records/chfinf.h"
#include "core/records/gugwfn.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/hessian.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/system.h"
#include "integrals/integrals.h"
#include "response/tdxhand.h"
#include "response/tdxstore.h"
#include "response/response.h"
#include "response/response_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// One-based packed index, symmetric in its arguments: tri(4, 2) = tri(2, 4) = 4 * 3 / 2 + 2 = 8.
// Most uses subtract 1 for a zero-based array.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// n counts doubles, not bytes, and rec is the record number in the direct-access file. The phases
// hand results to one another through these records as well as through memory.
void rd(double* v, int64_t n, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }
void wr(const double* v, int64_t n, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }


// CPU seconds since the last mark, printed as a phase line.
struct PhaseClock {
    double last = 0;
    void mark() { last = cpu_seconds(); }
    static double cpu_seconds() {
        double t = 0;
        tsecnd(t);
        return t;
    }
    void line(bool print, const char* name) {
        const double now = cpu_seconds();
        if (print) {
            fwrite(6, "(1X,'       TIME FOR',A8,'= ',F12.3)", std::string(name), now - last);
            flshbf(6);
        }
        // The mark moves even when nothing is printed, so the next line covers its own phase
        // alone.
        last = now;
    }
};

// Dimensions of one response step.
struct Dims {
    // npert counts the right-hand sides, field ones included, and nactive those that are really
    // solved. For num = nq = 7 and nocc = 5: nvir = 2, l2 = 28, l3 = 49, nrot = 10 and notri = 15.
    int num, nq, nat, ncoord, nocc, nvir, npert, nactive;
    int64_t l2, l3, nrot, notri, nfcm;
};

}  // namespace

// -------------------------------------------------------------- right-hand sides and FCM terms

void cpfa(bool debug, double* wax, double* aa, double* buf, const Dims& d, int unit18, double* waxc = nullptr,
          int nfzc = 0, int nact = 0) {
    // Starts WAX, AA and WAXC from the derivative Fock matrices, one packed MO triangle per
    // coordinate on unit18. It clears and assigns, while cpta and the -FCK- step add to the
    // result, so it must run first. Field columns of WAX beyond ncoord are not touched.
    if (waxc != nullptr) std::fill(waxc, waxc + int64_t(nfzc) * nact * d.ncoord, 0.0);
    std::fill(wax, wax + d.nrot * d.ncoord, 0.0);
    std::fill(aa, aa + d.notri * d.ncoord, 0.0);
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    seqrew(unit18);
    for (int k = 1; k <= d.ncoord; ++k) {
        int64_t len = d.l2;
        sqread(unit18, buf, len);
        if (debug) {
            lwrite(6, "FCKDER", k);
            prtri(buf, d.num);
        }
        double* w = wax + size_t(k - 1) * d.nrot;
        // WAX takes the virtual-occupied block with the occupied index fastest, the same numbering
        // as the rows of the orbital Hessian. For nocc = 5, a = 2 and i = 3 the element is w[7],
        // read from the pair (7, 3).
        for (int a = 1; a <= d.nvir; ++a)
            for (int i = 1; i <= d.nocc; ++i) w[size_t(a - 1) * d.nocc + i - 1] = 4.0 * buf[tri(d.nocc + a, i) - 1];
        double* ak = aa + size_t(k - 1) * d.notri;
        for (int i = 1; i <= d.nocc; ++i)
            for (int j = 1; j <= i; ++j) ak[tri(i, j) - 1] = 4.0 * buf[tri(i, j) - 1];
        if (waxc == nullptr) continue;
        double* wc = waxc + size_t(k - 1) * nfzc * nact;
        for (int i = 1; i <= nact; ++i)
            for (int j = 1; j <= nfzc; ++j) wc[size_t(i - 1) * nfzc + j - 1] = 4.0 * buf[tri(nfzc + i, j) - 1];
    }
    // Unit 18 is left at its first record, so that a later reader such as svgga1 can start from
    // there.
    seqrew(unit18);
    PAR.dskwrk = dsk;
}

// ddov: the overlap-derivative dipole terms, 3 per coordinate.
void cpta(double* wax, double* ta, const double* c, const double* e, double* sao, const double* half, double* ddov,
          double* dip, const Dims& d) {
    const int num = d.num;
    // Overlap derivatives are put together from half, whose first index is the differentiated
    // function. That function's atom picks the coordinate: for i on atom 2, x = 0..2 go to the
    // matrices of coordinates 4 to 6.
    std::fill(sao, sao + d.ncoord * d.l2, 0.0);
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
        const int A = NSHEL.katom[sh];
        const int i0 = NSHEL.kloc[sh], i1 = i0 + NSHEL.kmax[sh] - NSHEL.kmin[sh];
        for (int i = i0; i <= i1; ++i)
            for (int j = 1; j <= num; ++j)
                for (int x = 0; x < 3; ++x)
                    sao[size_t(3 * (A - 1) + x) * d.l2 + tri(i, j) - 1] +=
                        half[size_t(x) * d.l3 + size_t(j - 1) * num + i - 1];
    }
    cpdipmo(c, num, d.nq, dip);
    std::vector<double> s(static_cast<size_t>(d.l2)), wrk(static_cast<size_t>(num));
    for (int k = 1; k <= d.ncoord; ++k) {
        std::fill(s.begin(), s.end(), 0.0);
        // The packed AO matrix becomes a packed MO matrix over the nq orbitals. s is cleared for
        // each coordinate so that nothing of the previous one is left in it.
        tftri(s.data(), sao + size_t(k - 1) * d.l2, c, wrk.data(), d.nq, num, num);
        double* t = ta + size_t(k - 1) * d.notri;
        // T is minus half the occupied block of the MO overlap derivative. The occupied orbitals'
        // response is thus fixed without solving anything, and only the occupied-virtual rotations
        // are left for the solver.
        for (int i = 1; i <= d.nocc; ++i)
            for (int j = 1; j <= i; ++j) t[tri(i, j) - 1] = -0.5 * s[size_t(tri(i, j) - 1)];
        double* w = wax + size_t(k - 1) * d.nrot;
        for (int a = 1; a <= d.nvir; ++a)
            for (int i = 1; i <= d.nocc; ++i) w[size_t(a - 1) * d.nocc + i - 1] -= 4.0 * e[i - 1] * s[size_t(tri(d.nocc + a, i) - 1)];
        // The full occupied square is summed although both matrices are packed, so an off-diagonal
        // pair counts twice, as a trace of a product of symmetric matrices needs.
        for (int x = 0; x < 3; ++x) {
            double v = 0;
            for (int i = 1; i <= d.nocc; ++i)
                for (int j = 1; j <= d.nocc; ++j) v += s[size_t(tri(i, j) - 1)] * dip[size_t(x) * d.l2 + tri(i, j) - 1];
            ddov[size_t(k - 1) * 3 + x] = 2.0 * v;
        }
    }
}

// Two-electron terms of TA: AA += 4 Co' F Co, WAX += 8 Cv' F Co, from the Fock-like matrices of
// the densities Co T Co' + transpose of every coordinate.
void cpfck(double* wax, double* aa, const double* ta, const double* c, const Dims& d) {
    // The AO route to what cpfck_mo gets from MO integrals. All densities are made first, then one
    // call of aoflm2 serves every coordinate, and the results are brought back to the MO basis one
    // by one.
    const int num = d.num, nocc = d.nocc, nvir = d.nvir, nc = d.ncoord;
    std::vector<double> da(size_t(d.l2 * nc)), fa(size_t(d.l2 * nc));
    std::vector<double> t(size_t(nocc) * nocc), ct(size_t(num) * std::max(nocc, 1)), p(size_t(num) * num);
    for (int k = 0; k < nc; ++k) {
        const double* tk = ta + size_t(k) * d.notri;
        for (int i = 1; i <= nocc; ++i)
            for (int j = 1; j <= nocc; ++j) t[size_t(j - 1) * nocc + i - 1] = tk[tri(i, j) - 1];
        // Two products form P = Co T Co'. Only the first nocc columns of c enter, since T has no
        // virtual part.
        dgemm('N', 'N', num, nocc, nocc, c, num, t.data(), nocc, ct.data(), num);
        dgemm('N', 'T', num, num, nocc, ct.data(), num, c, num, p.data(), num);
        int64_t e = 0;
        // e counts the packed triangle in step with mu >= nu, and the coordinate index runs
        // fastest in da and fa. P plus its transpose is twice P, as T is symmetric; this is why
        // the factors below are 4 and 8 where cpfck_mo has 8 and 16 on its G.
        for (int mu = 0; mu < num; ++mu)
            for (int nu = 0; nu <= mu; ++nu, ++e)
                da[size_t(e * nc + k)] = p[size_t(nu) * num + mu] + p[size_t(mu) * num + nu];
    }
    int64_t nint = 0, nskip = 0;
    aoflm2(da.data(), fa.data(), num, nc, nint, nskip);
    std::vector<double> f(size_t(num) * num), fco(size_t(num) * std::max(nocc, 1)), z(size_t(num) * std::max(nocc, 1));
    for (int k = 0; k < nc; ++k) {
        int64_t e = 0;
        // Each packed element is written to both halves of f, because dgemm needs the full square.
        for (int mu = 0; mu < num; ++mu)
            for (int nu = 0; nu <= mu; ++nu, ++e) f[size_t(nu) * num + mu] = f[size_t(mu) * num + nu] = fa[size_t(e * nc + k)];
        dgemm('N', 'N', num, nocc, num, f.data(), num, c, num, fco.data(), num);
        // Rows 1..nocc+nvir of C' F Co.
        dgemm('T', 'N', nocc + nvir, nocc, num, c, num, fco.data(), num, z.data(), num);
        double* ak = aa + size_t(k) * d.notri;
        for (int i = 1; i <= nocc; ++i)
            for (int j = 1; j <= i; ++j) ak[tri(i, j) - 1] += 4.0 * z[size_t(j - 1) * num + i - 1];
        double* w = wax + size_t(k) * d.nrot;
        // Row nocc + a of z belongs to virtual a, so one product supplies both the occupied block
        // for AA and the virtual-occupied block for WAX.
        for (int a = 1; a <= nvir; ++a)
            for (int i = 1; i <= nocc; ++i) w[size_t(a - 1) * nocc + i - 1] += 8.0 * z[size_t(i - 1) * num + nocc + a - 1];
    }
}

// Over the full occupied square: sum_kl f(k,l) x(k,l) y(k,l) of packed occupied blocks.
static double occ_sum(const double* x, const double* y, const double* e, int nocc) {
    // A null e stands for weight 1. Packed off-diagonal elements are met twice: for nocc = 2 and
    // no e the sum is x1 y1 + 2 x2 y2 + x3 y3.
    double s = 0;
    for (int k = 1; k <= nocc; ++k)
        for (int l = 1; l <= nocc; ++l) {
            const int64_t q = tri(k, l) - 1;
            s += (e ? e[k - 1] + e[l - 1] : 1.0) * x[q] * y[q];
        }
    return s;
}

// Force constant terms 8 * sum (e_k + e_l) T(a) T(b), which need just TA and the orbital energies.
// The pair loop runs over b <= a and writes both halves of fcm, the diagonal once.
void cpwab1(double* fcm, const double* ta, const double* e, int nocc, int64_t notri, int ncoord) {
    for (int a = 0; a < ncoord; ++a)
        for (int b = 0; b <= a; ++b) {
            const double t = 8.0 * occ_sum(ta + size_t(a) * notri, ta + size_t(b) * notri, e, nocc);
            fcm[size_t(b) * ncoord + a] += t;
            if (a != b) fcm[size_t(a) * ncoord + b] += t;
        }
}

// AA(b) with T(a) differs from AA(a) with T(b), so both products enter and the result is symmetric
// in a and b. AA must be complete, with the terms of cpfa and of the -FCK- step, before this is
// called.
void cpwab2(double* fcm, const double* aa, const double* ta, int nocc, int64_t notri, int ncoord) {
    for (int a = 0; a < ncoord; ++a)
        for (int b = 0; b <= a; ++b) {
            const double t = occ_sum(aa + size_t(b) * notri, ta + size_t(a) * notri, nullptr, nocc) +
                             occ_sum(aa + size_t(a) * notri, ta + size_t(b) * notri, nullptr, nocc);
            fcm[size_t(b) * ncoord + a] += t;
            if (a != b) fcm[size_t(a) * ncoord + b] += t;
        }
}

// ------------------------------------------------------------------ MO algorithm: plan and solve

namespace {

// How the orbital Hessian is held and solved. nwidth and nslice stay 0 when it fits in memory;
// need and need_incore are totals in words, fixed arrays included.
struct MoPlan {
    bool incore = true;
    int64_t h = 1;            // right-hand sides the solver works on at once
    int64_t threshold = 128;  // largest NROT solved by LU
    int64_t nwidth = 0, nslice = 0;
    int64_t need = 0, need_incore = 0;
};

// Chooses between the whole matrix in memory and column slices on disk from the words left after
// the fixed arrays. It stops the run if the slices would be too narrow or too many. mo_solve must
// be given the same Dims, as its sizes follow from this plan.
MoPlan mo_plan(const Dims& d, int64_t ngot, bool print) {
    MoPlan p;
    const bool master = PAR.maswrk != 0;
    const int64_t nrot = d.nrot, npert = d.npert;
    const int64_t fixed =
        d.nfcm + nrot * npert + nrot + std::max(int64_t(d.num) + 2 * int64_t(INTFIL.nintmx), nrot * npert);
    const Word8 solver = CHFINF.solver;
    int64_t nfree = ngot - fixed;
    // With a threshold of 1, LU remains only for the trivial case of a single rotation.
    if (solver == "CONJG") p.threshold = 1;
    if (solver == "ONDISK") {
        p.threshold = 1;
        // Replaces the real free memory by an amount with room for about half the matrix, which
        // normally forces slices. For nrot = 100 and h = npert, 5005 words are left for columns:
        // nwidth = 50 and nslice = 99 / 50 + 1 = 2. The callers still compare the plan's need with
        // the real memory.
        nfree = d.l3 + 2 * npert + 4 * nrot * npert + (nrot * nrot + 10) / 2;
    }
    // Slices are always solved by conjugate gradients, which work on every response at once.
    auto plan_with = [&](int64_t h) {
        p.h = h;
        // The solver's vectors: four blocks of nrot * h and two of h words. This must agree with
        // the size of w in mo_solve.
        const int64_t vec = 2 * h + 4 * nrot * h;
        p.need_incore = fixed + nrot * nrot + vec;
        p.incore = nrot * nrot + vec <= nfree;
        if (p.incore) {
            p.need = p.need_incore;
            return;
        }
        // The quotient is zero or negative when not even one column fits. nslice then stays 0, and
        // the test further down ends the run.
        p.nwidth = nrot > 0 ? (nfree - d.l3 - vec) / nrot : 0;
        p.nslice = p.nwidth >= 1 ? (nrot - 1) / p.nwidth + 1 : 0;
        if (p.nwidth > nrot) p.nwidth = nrot;
        p.need = fixed + d.l3 + vec + nrot * std::max<int64_t>(p.nwidth, 0);
    };
    // Above the threshold conjugate gradients take all right-hand sides together, so h = npert; at
    // or below it LU needs vectors for one at a time.
    plan_with(nrot > p.threshold ? npert : 1);
    // A matrix small enough for LU may still not fit. The plan is then made again with vectors for
    // every response; these take more room than before, so the answer cannot turn back to in
    // memory.
    if (!p.incore && p.h != npert) plan_with(npert);
    // Every solver pass reads all slices, so above five atoms more slices than atoms are refused.
    // Up to five atoms one column per slice is enough.
    if (!p.incore && (p.nwidth < 1 || (p.nslice > d.nat && d.nat > 5))) {
        const int64_t vec = 2 * p.h + 4 * nrot * p.h;
        const int64_t nneed = fixed + d.l3 + vec;
        // One atom accepts any number of slices: one column per slice is enough.
        const int64_t advice = d.nat > 1 ? nneed + nrot * ((nrot - 1) / (d.nat - 1)) : nneed + nrot;
        if (master) {
            fwrite(6, "(/1X,'*** NOT ENOUGH MEMORY TO RUN THE OUT OF MEMORY',' CPHF CODE ***')");
            fwrite(6, "(1X,'NWIDTH=',I10,'  NSLICE=',I10,'   NAT=',I10)", p.nwidth, p.nslice, int64_t(d.nat));
            fwrite(6, "(1X,' NFREE=',I10,'   NNEED=',I10,'  NROT=',I10)", nfree - d.l3 - vec, nneed, nrot);
            fwrite(6, "(/1X,'INCREASE MEMORY IN $SYSTEM TO AT LEAST',I10)", advice);
            fwrite(6, "(1X,'LARGER AMOUNTS OF MEMORY ARE EVEN BETTER!')");
        }
        abrt();
    }
    if (print) {
        if (p.incore) {
            fwrite(6, "(1X,'CHOOSING IN MEMORY CPHF ALGORITHM')");
        } else {
            fwrite(6, "(1X,'CHOOSING OUT OF MEMORY CPHF ALGORITHM,')");
            fwrite(6, "(1X,'-WXY- WILL BE FORMED IN',I5,' SLICES OF',I7,' COLUMNS.')", p.nslice, p.nwidth);
        }
    }
    return p;
}

// Builds the orbital Hessian from the MO integrals and solves WXY YA = -WAX on the master.
void mo_solve(const Dims& d, const MoPlan& p, double* wax, double* ya, int32_t* skip, bool print, bool debug) {
    // Every process takes part in building the matrix, but only the master solves. On the others
    // ya is set to zero, and a caller that needs the solution everywhere has to pass it on.
    const int64_t nrot = d.nrot, h = p.h;
    std::vector<double> e(static_cast<size_t>(d.num)), diag(static_cast<size_t>(nrot));
    rd(e.data(), d.num, 17);
    // Either the full square or room for a single slice, which the solver then uses again as its
    // read buffer.
    std::vector<double> wxy(size_t(nrot * (p.incore ? nrot : p.nwidth)));
    const int unit16 = 16;
    if (p.incore) {
        cpwxyi(wxy.data(), e.data(), d.nocc, d.nvir);
        if (debug) {
            lwrite(6, " -WXY- MATRIX ");
            prsq(wxy.data(), int(nrot), int(nrot), int(nrot));
        }
    } else {
        const int32_t dsk = PAR.dskwrk;
        // WORK16 is opened with dskwrk at 0, the same setting cpwxyo uses when the master writes
        // the slices.
        PAR.dskwrk = 0;
        seqopn(unit16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
        PAR.dskwrk = dsk;
        cpwxyo(wxy.data(), e.data(), diag.data(), nrot, int(p.nwidth), d.num, d.nocc, d.nvir, unit16, debug);
    }
    int64_t nupd = 0, npass = 0;
    const int32_t parall = PAR.parall, dsk = PAR.dskwrk;
    // Only the master enters solvcp. With parall off, the routines below it do not wait for
    // processes that never get there. Both flags are put back after the solve.
    PAR.parall = 0;
    PAR.dskwrk = 0;
    if (PAR.maswrk) {
        std::vector<double> w(size_t(4 * nrot * h + 2 * h));
        double* w1 = w.data();
        // w is cut into four blocks of nrot * h and two of h, in the order the solver takes them.
        // In memory diag still holds zeros here, as only cpwxyo fills it.
        solvcp(wxy.data(), wax, ya, int(nrot), d.npert, skip, diag.data(), w1, w1 + nrot * h, w1 + 2 * nrot * h,
               w1 + 3 * nrot * h, w1 + 4 * nrot * h, w1 + 4 * nrot * h + h, nupd, npass, int(p.nwidth), int(h),
               p.incore, unit16, int(p.threshold));
    } else {
        // Zero rather than left alone, so that a later sum over processes keeps the master's
        // values.
        std::fill(ya, ya + nrot * d.npert, 0.0);
    }
    PAR.parall = parall;
    PAR.dskwrk = dsk;
    if (print) {
        if (nupd > 0)
            fwrite(6, "(1X,'SOLVING FOR ALL',I4,' UNIQUE RESPONSES TOOK',I5,' CG UPDATES.')", int64_t(d.nactive), nupd);
        if (!p.incore) fwrite(6, "(1X,'CONJUGATE GRADIENT SOLVER MADE',I4,' READS OF THE EXTERNALLY STORED -WXY-')", npass);
    }
}

}  // namespace

// ------------------------------------------------------------- the Z vector of a CI gradient

namespace {

// Order 1: the right-hand sides of every coordinate (WAX, and WAXC of the frozen core-active
// rotations), one solve for the Z vector of the CI Lagrangian, its terms in GRAD and the
// orbital-relaxation density in record 16.
void cprhf_ci(bool print, bool debug, int unit18) {
    // The gradient needs the orbital response only through its product with the CI Lagrangian. One
    // linear system for Z therefore replaces one per coordinate: with 10 atoms, 1 solve instead of
    // 30. WAX is still built for every coordinate, but it is contracted with Z rather than solved
    // for.
    const bool master = PAR.maswrk != 0;
    CHFINF.cphf = Word8("MO");
    if (print) fwrite(6, "(/10X,'...... USING THE Z VECTOR METHOD ......')");
    Dims d{};
    d.num = INFOA.num;
    d.nq = INFOA.nqmt;
    d.nat = INFOA.nat;
    d.ncoord = 3 * d.nat;
    const int nfzc = GUGWFN.nfzc;
    // Every orbital group that is occupied in the reference counts as occupied, the frozen core
    // first. The active ones are then nfzc + 1 to nocc, the order that the WAXC indexing relies
    // on.
    d.nocc = nfzc + GUGWFN.nmcc + GUGWFN.ndoc + GUGWFN.naos + GUGWFN.nbos + GUGWFN.nalp;
    const int nact = d.nocc - nfzc;
    d.nvir = d.nq - d.nocc;
    d.npert = d.ncoord;
    d.nactive = 1;
    d.l2 = int64_t(d.num) * (d.num + 1) / 2;
    d.l3 = int64_t(d.num) * d.num;
    d.nrot = int64_t(d.nocc) * d.nvir;
    d.notri = int64_t(d.nocc) * (d.nocc + 1) / 2;
    // No force constants are made on this path; one word stands in their place in the memory
    // formulas.
    d.nfcm = 1;
    if (print) fwrite(6, "(' THE CPHF HAS',I8,' INDEPENDENT ORBITAL ROTATIONS.')", d.nrot);
    if (master) fwrite(6, "(' SOLVING FOR',I5,' NUCLEAR RESPONSES AND',I2,' ELECTRIC FIELD RESPONSES')", 1, 0);
    // Without virtual orbitals there is no rotation to solve for, and the later sizes would be
    // zero.
    if (d.nvir == 0) return;
    const int64_t nc = d.ncoord, nwaxc = int64_t(nfzc) * nact * nc;
    const int64_t nmtri = int64_t(d.nq) * (d.nq + 1) / 2;
    int64_t ngot = gotfm();
    if (CHFINF.nword > 0 && CHFINF.nword < ngot) ngot = CHFINF.nword;
    const int64_t carried = d.nfcm + d.nrot * nc + d.l3;
    const int64_t need_fa = carried + d.notri * nc + (d.notri * nc + d.l2) + d.l2 + d.num + nwaxc;
    const int64_t need_ta = carried + 2 * d.notri * nc + d.num + nc * d.l2 + d.l2 + d.num + 3 * d.l3 + nwaxc;
    const int64_t need_fck = carried + 2 * d.notri * nc + nc * nmtri + 2 * int64_t(INTFIL.nintmx) + nwaxc;
    // The solve has one right-hand side; the words it keeps besides the solver's are counted as
    // fixed ones of the plan.
    Dims ds = d;
    ds.npert = 1;
    // With npert = 1, mo_plan counts one column of WAX by itself, so the other nc - 1 are added
    // here: for three atoms 8 of the 9. The remaining terms are the arrays that stay allocated
    // during the solve.
    ds.nfcm = d.nfcm + d.nrot * (nc - 1) + d.l3 + d.nrot + 2 * d.l3 + int64_t(nfzc) * nact + nwaxc + 2 * d.l2;
    const MoPlan plan = mo_plan(ds, ngot, print);
    if (print) {
        fwrite(6, "(10X,' -FA- WILL USE',I10,' WORDS,')", need_fa);
        fwrite(6, "(10X,' -TA- WILL USE',I10,' WORDS,')", need_ta);
        fwrite(6, "(10X,'-FCK- WILL USE',I10,' WORDS,')", need_fck);
        fwrite(6, "(1X,'-WXY- AND -YA- WILL USE',I10,' WORDS,')", plan.need);
        fwrite(6, "(10X,'     THERE ARE',I10,' WORDS OF REPLICATED MEMORY',' AVAILABLE.')", ngot);
        if (!plan.incore && plan.need_incore > 0)
            fwrite(6, "(1X,'IN MEMORY FORMATION OF -WXY- WOULD REQUIRE',I10,' WORDS')", plan.need_incore);
    }
    // The phases run one after another, so the largest need decides, not their sum.
    const int64_t need = std::max({need_fa, need_ta, need_fck, plan.need});
    if (need > ngot) {
        if (master) fwrite(6, "(' NOT ENOUGH MEMORY TO DO CPHF, NEED=',I10,' GOT=',I10)", need, ngot);
        abrt();
    }
    if (RUNOPT.exetyp == "CHECK") {
        // A CHECK run takes and returns the full amount, which tests the request, and leaves
        // before any record is read.
        getfm(need);
        retfm(need);
        return;
    }
    PhaseClock clock;
    clock.mark();
    std::vector<double> c(size_t(d.l3)), wax(size_t(d.nrot * nc)), aa(size_t(d.notri * nc)), ta(size_t(d.notri * nc)),
        waxc(size_t(std::max<int64_t>(nwaxc, 1)), 0.0), e(size_t(d.num));
    // A null pointer tells cpfa and cpfck_mo that there is no frozen core. The vector itself has
    // at least one element, so its own pointer could not serve as that sign.
    double* const wc = nfzc > 0 ? waxc.data() : nullptr;
    rd(c.data(), d.l3, 15);
    rd(e.data(), d.num, 17);
    {
        std::vector<double> buf(static_cast<size_t>(d.l2));
        cpfa(debug, wax.data(), aa.data(), buf.data(), d, unit18, wc, nfzc, nact);
    }
    if (debug) {
        if (wc) {
            lwrite(6, "-WAXC- MATRIX AFTER -DFMO- TERMS");
            prsq(wc, int(nc), nfzc * nact, nfzc * nact);
        }
        lwrite(6, "-WAX- MATRIX AFTER -DFMO- TERMS");
        prsq(wax.data(), int(nc), int(d.nrot), int(d.nrot));
    }
    clock.line(print, " -FA-   ");
    {
        // The MO overlap derivatives: TA, and the orbital-energy terms of WAX and WAXC.
        std::vector<double> half(size_t(3 * d.l3)), sao(size_t(nc * d.l2), 0.0);
        // Records 63, 64 and 65 hold the x, y and z half derivatives, each a full num x num
        // square.
        for (int x = 0; x < 3; ++x) rd(half.data() + x * d.l3, d.l3, 63 + x);
        const int num = d.num;
        for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
            const int A = NSHEL.katom[sh];
            const int i0 = NSHEL.kloc[sh], i1 = i0 + NSHEL.kmax[sh] - NSHEL.kmin[sh];
            for (int i = i0; i <= i1; ++i)
                for (int j = 1; j <= num; ++j)
                    for (int x = 0; x < 3; ++x)
                        sao[size_t(3 * (A - 1) + x) * d.l2 + tri(i, j) - 1] +=
                            half[size_t(x) * d.l3 + size_t(j - 1) * num + i - 1];
        }
        std::vector<double> smo(static_cast<size_t>(d.l2)), wrk(static_cast<size_t>(num));
        for (int k = 1; k <= d.ncoord; ++k) {
            std::fill(smo.begin(), smo.end(), 0.0);
            tftri(smo.data(), sao.data() + size_t(k - 1) * d.l2, c.data(), wrk.data(), d.nq, num, num);
            double* t = ta.data() + size_t(k - 1) * d.notri;
            // The same T as in cpta, minus half the occupied overlap derivative. The dipole terms
            // that cpta makes are not needed for a gradient.
            for (int i = 1; i <= d.nocc; ++i)
                for (int j = 1; j <= i; ++j) t[tri(i, j) - 1] = -0.5 * smo[size_t(tri(i, j) - 1)];
            double* w = wax.data() + size_t(k - 1) * d.nrot;
            for (int a = 1; a <= d.nvir; ++a)
                for (int i = 1; i <= d.nocc; ++i)
                    w[size_t(a - 1) * d.nocc + i - 1] -= 4.0 * e[size_t(i - 1)] * smo[size_t(tri(d.nocc + a, i) - 1)];
            if (!wc) continue;
            double* w2 = wc + size_t(k - 1) * nfzc * nact;
            for (int i = 1; i <= nact; ++i)
                for (int j = 1; j <= nfzc; ++j)
                    w2[size_t(i - 1) * nfzc + j - 1] -= 4.0 * e[size_t(j - 1)] * smo[size_t(tri(nfzc + i, j) - 1)];
        }
    }
    clock.line(print, " -TA-   ");
    // Must follow the two phases above: it needs the finished TA and adds to the WAX and WAXC they
    // began.
    cpfck_mo(wax.data(), aa.data(), ta.data(), d.nq, d.nocc, d.nvir, int(nc), wc, nfzc, nact);
    if (debug) {
        if (wc) {
            lwrite(6, "-WAXC- MATRIX AFTER -FCK- CONTRIBUTIONS");
            prsq(wc, int(nc), nfzc * nact, nfzc * nact);
        }
        lwrite(6, "COMPLETED -WAX- MATRIX, AFTER -FCK- CONTRIBUTIONS");
        prsq(wax.data(), int(nc), int(d.nrot), int(d.nrot));
    }
    clock.line(print, " -FCK-  ");
    // The Z-vector right-hand side from the CI Lagrangian, then the solve.
    std::vector<double> lag(size_t(d.nq) * d.nq), x(size_t(d.nrot)), z(size_t(d.nrot), 0.0),
        zfc(size_t(std::max(nfzc * nact, 1)), 0.0);
    rd(lag.data(), int64_t(d.nq) * d.nq, 404);
    // Makes the right-hand side x and the multipliers zfc of the frozen core-active rotations. The
    // latter do not go through the solver; zgrdci and zdenci take them as they are.
    xdelta(lag.data(), x.data(), zfc.data(), e.data(), c.data(), d.nocc, d.nvir, d.nq, d.num, nact, nfzc);
    // A flag of 0 means solve, so the one right-hand side is not passed over.
    int32_t skip1[1] = {0};
    mo_solve(ds, plan, x.data(), z.data(), skip1, print, debug);
    if (debug) {
        lwrite(6, "CPHF RESPONSE VECTORS");
        prsq(z.data(), 1, int(d.nrot), int(d.nrot));
    }
    clock.line(print, " -YA-   ");
    // The response terms once: the master's GRAD carries them into the sum over the processes
    // (the others hold a zero Z, but the frozen-core multipliers of every process).
    if (master)
        zgrdci(z.data(), wax.data(), waxc.data(), zfc.data(), d.nvir, d.nocc, int(nc), nfzc, nact, GRAD.de.data());
    // Only the master solved (the others hold a zero Z) and only the master writes the record.
    std::vector<double> dp(static_cast<size_t>(d.l2));
    rd(dp.data(), d.l2, 16);
    // Works on a copy of the density read just before and put back just after, so record 16 is
    // replaced as a whole.
    zdenci(z.data(), c.data(), zfc.data(), d.nocc, d.nvir, d.num, nfzc, nact, dp.data());
    wr(dp.data(), d.l2, 16);
}

}  // namespace

// -------------------------------------------------------------------------------- cprhf

void cprhf(int nder, bool print, bool debug, int32_t* skip, int ncoord, int nactive, int unit16, int unit18) {
    (void)unit16;
    // Runs in phases -FA-, -TA-, -FCK- and -YA-, then a finishing step. Each adds its share to the
    // arrays begun by the ones before, so the order is fixed. The force constants start as record
    // 4, which cphfx writes before the call, and go back there at the end.
    const bool master = PAR.maswrk != 0;
    if (print) fwrite(6, "(/5X,43('-')/5X,'COUPLED-PERTURBED CLOSED SHELL HARTREE-FOCK'/5X,43('-'))");
    if (nder == 1) {
        cprhf_ci(print, debug, unit18);
        return;
    }
    Dims d{};
    d.num = INFOA.num;
    d.nq = INFOA.nqmt;
    d.nat = INFOA.nat;
    d.ncoord = ncoord;
    d.nocc = INFOA.na;
    d.nvir = d.nq - d.nocc;
    const bool polar = CHFINF.polar != 0;
    // The three field directions are the last columns of WAX and YA, after the nuclear
    // coordinates: with three atoms, columns 10 to 12.
    d.npert = polar ? ncoord + 3 : ncoord;
    d.nactive = nactive;
    d.l2 = int64_t(d.num) * (d.num + 1) / 2;
    d.l3 = int64_t(d.num) * d.num;
    d.nrot = int64_t(d.nocc) * d.nvir;
    d.notri = int64_t(d.nocc) * (d.nocc + 1) / 2;
    d.nfcm = 9 * int64_t(d.nat) * d.nat;
    if (print) fwrite(6, "(' THE CPHF HAS',I8,' INDEPENDENT ORBITAL ROTATIONS.')", d.nrot);
    int lmax = 0;
    baschk(lmax);
    // Cartesian functions in the largest shell, (l + 1)(l + 2) / 2, so 15 for lmax = 4. Values
    // outside 2..6 take 4.
    const int64_t nfmax = lmax == 2 ? 6 : lmax == 3 ? 10 : lmax == 4 ? 15 : lmax == 5 ? 21 : lmax == 6 ? 28 : 4;
    const Word8 cphf = CHFINF.cphf;
    const bool pxj = cphf == "AOPXJ";
    const bool direct = pxj || (cphf == "AO" && OPTSCF.dirscf != 0);
    const int64_t nshell = NSHEL.nshell;
    // A direct build needs room for one block of integrals over four shells, nfmax to the fourth:
    // 6^4 = 1296 words with d functions. Stored integrals need no such block.
    const int64_t ngblk = direct ? nfmax * nfmax * nfmax * nfmax : 1, nshpr = direct ? nshell * (nshell + 1) / 2 : 1;
    const int64_t nppt = direct ? 49 * 900 : 49, nintx = direct ? 1 : INTFIL.nintmx;
    if (master)
        fwrite(6, "(' SOLVING FOR',I5,' NUCLEAR RESPONSES AND',I2,' ELECTRIC FIELD RESPONSES')",
               polar ? nactive - 3 : nactive, polar ? 3 : 0);
    if (d.nvir == 0) return;
    const bool mo = cphf == "MO";

    // ---- memory plan
    int64_t ngot = gotfm();
    // A positive NWORD can lower the memory used but not raise it above what is there.
    if (CHFINF.nword > 0 && CHFINF.nword < ngot) ngot = CHFINF.nword;
    // These three arrays live through the phases and are part of every need below. An array added
    // to a phase has to be added to its formula as well, as the pointers are set by hand.
    const int64_t nc = ncoord, carried = d.nfcm + d.nrot * d.npert + d.l3;
    const int64_t need_fa = carried + d.notri * nc + (d.notri * nc + d.l2) + d.l2 + d.num;
    const int64_t need_ta = carried + d.notri * nc + d.notri * nc + d.num + nc * d.l2 + d.l2 + d.num + 3 * d.l3 +
                            9 * int64_t(d.nat) + 9 * int64_t(d.nat) + 3 * d.l2 + d.l2;
    int64_t need_fck = carried + 2 * d.notri * nc;
    if (mo)
        need_fck += nc * (int64_t(d.nq) * (d.nq + 1) / 2);
    else if (pxj)
        need_fck += 2 * d.l3 + std::max(int64_t(d.nocc) * d.nocc, d.l2) + ngblk + 2 * nshpr + nppt + 6 * nfmax * d.num * nc;
    else
        need_fck += 2 * nc * d.l2 + 2 * d.l3 + std::max(int64_t(d.nocc) * d.nocc, d.l2) + ngblk + 2 * nshpr + nppt;
    need_fck += 2 * int64_t(INTFIL.nintmx) + (polar ? 3 * d.l2 : 0);
    const bool diis = !pxj && CHFINF.solver == "DIIS";
    int64_t need_ya = d.nfcm + d.nrot * d.npert + d.l3 + d.nrot * d.npert + 2 * d.l3 + d.num + ngblk + 2 * nshpr + nppt;
    if (pxj) {
        need_ya += 6 * nfmax * d.num * d.npert + 2 * d.l3 + 3 * d.nrot * nactive + d.nrot + 3 * d.npert;
    } else if (diis) {
        const int64_t maxdii = DIISSO.maxdii;
        need_ya += 2 * nintx + std::max(2 * d.l2 * nactive, d.nrot * d.npert) + 2 * d.nrot * d.npert + maxdii * maxdii +
                   51 * d.npert + 51 + 1326 * d.npert + 2 * maxdii;
    } else {
        need_ya += 2 * nintx + 2 * d.l2 * nactive + 3 * d.nrot * nactive + d.nrot + 3 * d.npert;
    }
    const bool check = RUNOPT.exetyp == "CHECK";
    // The MO algorithm: the orbital Hessian whole in memory, or in slices on WORK16.
    MoPlan plan;
    if (mo) {
        plan = mo_plan(d, ngot, print);
        // The plan replaces the AO estimate, whose integral buffers and densities the MO solver
        // does not use.
        need_ya = plan.need;
    }
    // The distributed memory of the AOPXJ builds: both passes check it, the working pass prints it.
    auto check_pxj_memory = [&](bool show) {
        // In millions of words, rounded down plus one: num = 500 and npert = 63 give 2 * 250000 *
        // 63 = 31.5 million, so 32 are asked for.
        const int64_t required = int64_t(2.0 * double(d.num) * d.num * d.npert * 1.0e-6) + 1;
        int64_t memory = 0;
        int32_t mempxj = 0;
        sysinp(memory, mempxj);
        if (show && master) {
            fwrite(6, "(1X,21('-')/1X,'DISTRIBUTED DATA CPHF'/1X,21('-'))");
            fwrite(6, "(' REQUIRED DISTRIBUTED MEMORY=',I12,' MWORDS,')", required);
            fwrite(6, "('AVAILABLE DISTRIBUTED MEMORY=',I12,' MWORDS.')", int64_t(mempxj));
        }
        if (required > mempxj) {
            if (master) lwrite(6, "INCREASE -MEMPXJ- IN YOUR INPUT");
            abrt();
        }
    };
    // Prints only in a CHECK run, which returns before the second call. Either kind of run thus
    // shows the figures once.
    if (pxj) check_pxj_memory(check);
    if (print) {
        fwrite(6, "(10X,' -FA- WILL USE',I10,' WORDS,')", need_fa);
        fwrite(6, "(10X,' -TA- WILL USE',I10,' WORDS,')", need_ta);
        fwrite(6, "(10X,'-FCK- WILL USE',I10,' WORDS,')", need_fck);
        fwrite(6, "(1X,'-WXY- AND -YA- WILL USE',I10,' WORDS,')", need_ya);
        fwrite(6, "(10X,'     THERE ARE',I10,' WORDS OF REPLICATED MEMORY',' AVAILABLE.')", ngot);
        if (mo && !plan.incore && plan.need_incore > 0)
            fwrite(6, "(1X,'IN MEMORY FORMATION OF -WXY- WOULD REQUIRE',I10,' WORDS')", plan.need_incore);
    }
    const int64_t need = std::max({need_fa, need_ta, need_fck, need_ya});
    if (need > ngot) {
        if (master) fwrite(6, "(' NOT ENOUGH MEMORY TO DO CPHF, NEED=',I10,' GOT=',I10)", need, ngot);
        abrt();
    }
    if (check) {
        getfm(need);
        retfm(need);
        return;
    }
    if (pxj) check_pxj_memory(true);

    // ---- working pass: the carried arrays keep their place in the pool from phase to phase.
    PhaseClock clock;
    clock.mark();
    // Each phase takes its memory from the same base and returns it all at its end, so these
    // pointers hold throughout. The contents must last from one phase to the next; allocating
    // something in between that outlives its phase would shift the base.
    const int64_t base = valfm() + 1;
    double* const fcm = FMCOM.x(base);
    double* const wax = fcm + d.nfcm;
    double* const c = wax + d.nrot * d.npert;
    double* const aa = c + d.l3;
    double* const ta = aa + d.notri * nc;

    getfm(need_fa);
    rd(fcm, d.nfcm, 4);
    rd(c, d.l3, 15);
    std::vector<double> buf(static_cast<size_t>(d.l2));
    cpfa(debug, wax, aa, buf.data(), d, unit18);
    const bool handover = igetvep(1) != 0;
    // The extended-response package takes the derivative Fock matrices here, the overlap
    // derivatives after cpta and the responses after the solve, each while it is still at hand.
    if (handover) svgga1(buf.data(), unit18, d.l2);
    if (debug) {
        lwrite(6, "-WAX- MATRIX AFTER -DFMO- TERMS");
        prsq(wax, int(nc), int(d.nrot), int(d.nrot));
    }
    retfm(need_fa);
    clock.line(print, " -FA-   ");

    getfm(need_ta);
    {
        // The scratch arrays lie behind TA in the order counted in need_ta. Moving or enlarging
        // one means changing that sum too.
        double* e = ta + d.notri * nc;
        double* sao = e + d.num;
        double* half = sao + nc * d.l2 + d.l2 + d.num;
        double* ddov = half + 3 * d.l3;
        double* ddm = ddov + 9 * d.nat;
        double* dip = ddm + 9 * d.nat;
        rd(e, d.num, 17);
        for (int x = 0; x < 3; ++x) rd(half + x * d.l3, d.l3, 63 + x);
        cpta(wax, ta, c, e, sao, half, ddov, dip, d);
        if (handover) svgsa(sao, c);
        if (debug) {
            lwrite(6, "-WAX- MATRIX AFTER -TA- TERMS");
            prsq(wax, int(nc), int(d.nrot), int(d.nrot));
            fwrite(6, "(/10X,34('-')/10X,'OVERLAP DERIVATIVE CONTRIBUTION TO'/10X,34('-'))");
            ddmout(ddov, d.nat);
        }
        // Record 34 is read, increased and written back. It gets the overlap part here and the
        // response part in the finishing step, so running either twice would count it twice.
        rd(ddm, 9 * d.nat, 34);
        for (int64_t q = 0; q < 9 * d.nat; ++q) ddm[q] += ddov[q];
        wr(ddm, 9 * d.nat, 34);
        cpwab1(fcm, ta, e, d.nocc, d.notri, int(nc));
        if (debug) {
            lwrite(6, " ADD T(A) * T(B) CONTRIBUTION TO -FCM- ");
            cpfcm(fcm, d.nat);
        }
    }
    retfm(need_ta);
    clock.line(print, " -TA-   ");

    getfm(need_fck);
    // A stored file of a symmetric run holds the skeleton integrals, which serve only totally
    // symmetric densities: the Fock-like builds of the responses need every integral.
    if (!mo && !direct && SYMTRY.nt > 1) {
        const int32_t nt = SYMTRY.nt;
        SYMTRY.nt = 1;
        jandk();
        SYMTRY.nt = nt;
    }
    // Three routes to the same terms of WAX and AA: from MO integrals, from distributed builds, or
    // from AO densities.
    if (mo)
        cpfck_mo(wax, aa, ta, d.nq, d.nocc, d.nvir, int(nc));
    else if (pxj)
        dd_cpfck(wax, aa, ta, c, d.num, d.nocc, d.nvir, int(nc), d.npert);
    else
        cpfck(wax, aa, ta, c, d);
    // The field right-hand sides get their place behind the nuclear ones; cpfa and cpta write only
    // the first nc columns.
    if (polar) cpfield(wax, int(nc), d.num, d.nocc, d.nvir);
    if (debug) {
        lwrite(6, "COMPLETED -WAX- MATRIX, AFTER -FCK- CONTRIBUTIONS");
        prsq(wax, d.npert, int(d.nrot), int(d.nrot));
    }
    // This is the last use of AA and TA. It has to come before the solve, because in the AO
    // algorithms YA is laid over them.
    cpwab2(fcm, aa, ta, d.nocc, d.notri, int(nc));
    if (debug) {
        lwrite(6, " ADD T(A) * AA(B) CONTRIBUTION TO -FCM- ");
        cpfcm(fcm, d.nat);
    }
    retfm(need_fck);
    clock.line(print, " -FCK-  ");

    getfm(need_ya);
    std::vector<double> ya_mo;
    // In the AO algorithms YA starts at c + l3, which is where AA began, and overwrites AA and TA.
    // The MO solver has its solution in a vector of its own, and the finishing step copies it to
    // that same place.
    double* const ya = mo ? (ya_mo.assign(size_t(d.nrot * d.npert), 0.0), ya_mo.data()) : c + d.l3;
    if (mo) {
        mo_solve(d, plan, wax, ya, skip, print, debug);
    } else {
        std::vector<double> e(static_cast<size_t>(d.num));
        rd(e.data(), d.num, 17);
        CpOrbitals o{c, e.data(), d.num, d.nocc, d.nvir};
        if (diis) {
            aocpdi(o, wax, ya, skip, d.npert, nactive);
        } else {
            // The setting itself is changed, so from here on the run sees CONJG whatever solver
            // was asked for. Only the routine that builds the products differs between the AO and
            // AOPXJ runs.
            CHFINF.solver = Word8("CONJG");
            aocpcg(o, wax, ya, skip, d.npert, nactive, pxj ? dd_aocpcl : aocpcl);
        }
    }
    if (handover) {
        std::vector<double> e(static_cast<size_t>(d.num));
        rd(e.data(), d.num, 17);
        svgga2(e.data(), c, ya, 1);
    }
    if (debug) {
        lwrite(6, "CPHF RESPONSE VECTORS");
        prsq(ya, d.npert, int(d.nrot), int(d.nrot));
    }
    retfm(need_ya);
    clock.line(print, " -YA-   ");

    const int64_t need_fin = d.nfcm + d.nrot * d.npert + d.l3 + d.nrot * d.npert + 3 * d.l2 + 18 * int64_t(d.nat) + d.nat;
    getfm(need_fin);
    {
        // The finishing layout keeps YA after FCM, WAX and one NUM x NUM slot.
        double* const yaf = c + d.l3;
        // Copied only after getfm(need_fin), when the words behind C belong to this step again. An
        // AO solution already lies there.
        if (mo) std::copy(ya_mo.begin(), ya_mo.end(), yaf);
        double* dip = yaf + d.nrot * d.npert;
        double* ddr = dip + 3 * d.l2;
        double* ddm = ddr + 9 * d.nat;
        for (int x = 0; x < 3; ++x) rd(dip + x * d.l2, d.l2, 252 + x);
        // Needs WAX as completed by the -FCK- phase together with the solution. With polar set,
        // the field columns take part as well.
        cpwab3(fcm, wax, yaf, dip, ddr, d.nrot, int(nc), d.npert, d.l2, d.nocc, d.nvir, polar);
        if (debug) {
            lwrite(6, " ADD WAX * YA CONTRIBUTION TO -FCM- ");
            cpfcm(fcm, d.nat);
            fwrite(6, "(/10X,31('-')/10X,'RESPONSE FACTOR CONTRIBUTION TO'/10X,31('-'))");
            ddmout(ddr, d.nat);
        }
        rd(ddm, 9 * d.nat, 34);
        for (int64_t q = 0; q < 9 * d.nat; ++q) ddm[q] += ddr[q];
        wr(ddm, 9 * d.nat, 34);
        cpsddm(int(nc));
        // The symmetry step waits for the last addition to the force constants, as coordinates of
        // equivalent atoms may have been passed over by the solver. Record 4 keeps the
        // integral-derivative terms alone until the write below.
        cpsym(fcm, int(nc));
        if (debug) cpfcm(fcm, d.nat);
        wr(fcm, d.nfcm, 4);
    }
    retfm(need_fin);
}

// -------------------------------------------------------------------------------- cphfx

void cphfx() {
    // Decides which responses are solved, stores the integral-derivative part of the Hessian where
    // the solvers look for it, and hands over by wavefunction type. For nder = 1 it prepares no
    // force constants.
    const bool master = PAR.maswrk != 0;
    const bool print = master && OUTPUT.nprint != -5;
    const bool debug = master && RUNOPT.exetyp == "CPHF";
    int nder = 0;
    derchk(nder);
    if (WFNOPT.scftyp == "MCSCF" && nder == 2) {
        cpmcx();
        return;
    }
    const int nat = INFOA.nat, ncoord = 3 * nat;
    // 1 means passed over, 0 solved, with three places for the field directions after the nuclear
    // ones. All start as passed over and are opened one by one below, with nactive counting them.
    std::vector<int32_t> skip(size_t(ncoord + 3), 1);
    int nactive = 0;
    const Word8 scftyp = WFNOPT.scftyp;
    if (nder == 1) {
        if (!(scftyp == "RHF")) {
            if (master) lwrite(6, "CPHF PROGRAMMED FOR RHF+CI GRADIENTS ONLY");
            abrt();
        }
        // A single Z vector stands for all coordinates, so one flag and a count of 1 are enough.
        // The field responses are switched off, since the Z vector path has no place for them.
        skip[0] = 0;
        nactive = 1;
        CHFINF.polar = 0;
    } else {
        // The Hessian of the unique atoms gives the others' by symmetry, but the extended-response
        // package takes the orbital responses of every coordinate: they are all solved for then.
        const bool every_atom = scftyp == "RHF" && igetvep(1) != 0;
        for (int i = 1; i <= nat; ++i) {
            // Adding 0.01 before the cut to an integer lets 7.9999999 count as 8. The core
            // electrons replaced by a potential are added back, so an atom with zan = 7 and 10
            // such electrons has 17. Centres with a total of 0 get no responses.
            const int charge = int(INFOA.zan[size_t(i)] + 0.01) + ECP2.izcore[size_t(i)];
            bool rep = true;
            for (int k = 1; k <= SYMTRY.nt && !every_atom; ++k)
                if (SYMTRY.mapctr[size_t(i)][size_t(k)] > i) rep = false;
            if (charge != 0 && rep) {
                for (int x = 0; x < 3; ++x) skip[size_t(3 * (i - 1) + x)] = 0;
                nactive += 3;
            }
        }
        if (CHFINF.polar != 0) {
            for (int x = 0; x < 3; ++x) skip[size_t(ncoord + x)] = 0;
            nactive += 3;
        }
        // One 3 x 3 block for each atom pair of the lower triangle. For three atoms that is 54
        // words, and record 67 has 9 + 54 = 63 with the gradient in front.
        const int64_t npack = 9 * int64_t(nat) * (nat + 1) / 2;
        std::vector<double> fcm(size_t(9) * nat * nat), rec(size_t(3 * nat + npack));
        rd(rec.data(), 3 * nat + npack, 67);
        wr(rec.data(), 3 * nat, 3);
        wr(rec.data(), 3 * nat, 29);
        // FUNCT.de counts from 1, the record's copy from 0.
        for (int q = 0; q < 3 * nat; ++q) FUNCT.de[size_t(q + 1)] = rec[size_t(q)];
        if (debug) {
            fwrite(6, "(/10X,15('-')/10X,'ENERGY GRADIENT'/10X,15('-'))");
            egout(rec.data(), nat);
        }
        // Spreads the packed atom-pair blocks over the full square that the solvers add to; it is
        // stored as record 4 below, where cprhf reads it.
        cpwab0(fcm.data(), rec.data() + 3 * nat, nat);
        if (debug) {
            lwrite(6, "-FCM- WITH ALL INTEGRAL DERIVATIVE CONTRIBUTIONS");
            cpfcm(fcm.data(), nat);
        }
        wr(fcm.data(), 9 * int64_t(nat) * nat, 4);
    }
    if (scftyp == "RHF") {
        cprhf(nder, print, debug, skip.data(), ncoord, nactive, 16, 18);
    } else if (scftyp == "ROHF" || (scftyp == "GVB" && GVBWFN.npair <= 1)) {
        // The first argument is true only for GVB with exactly one pair. GVB without a pair goes
        // the same way as ROHF.
        cprohf(scftyp == "GVB" && GVBWFN.npair == 1, print, debug, skip.data(), ncoord, nactive, 16, 18);
    } else {
        if (master)
            lwrite(6, "COUPLED-PERTURBED HARTREE-FOCK IS NOT PROGRAMMED FOR SCFTYP=" + scftyp.trimmed() +
                          (scftyp == "GVB" ? " WITH MORE THAN ONE PAIR" : ""));
        abrt();
    }
    if (master) lwrite(6, "...... DONE WITH CPHF CONTRIBUTIONS ......");
    timit(1);
}

}  // namespace korvid
