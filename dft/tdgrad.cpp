// Preparation of the analytic gradient of one closed-shell TDDFT or TDHF excited state: the
// unrelaxed difference density, the right-hand side of the orbital response, its solution by
// preconditioned conjugate gradients, the relaxed difference density and the energy-weighted
// difference matrix, left in the dictionary file for the derivative-integral code.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/nlrc.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "dft/tddft.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "properties/driver.h"
#include "properties/properties.h"
#include "pxj/pxj.h"

namespace korvid {

using td::gemm;

namespace {

// In a check run each stage still takes its pool block, so the peak memory is reported in full,
// but returns before the arithmetic. A new stage should keep that order: set memory, take the
// block, then test this.
bool check_run() { return RUNOPT.exetyp == "CHECK"; }

bool grid_on() { return DFGRID.gridon != 0 && !(WFNOPT.dfttyp == "NONE"); }

// Sums a kernel product and its electron count over the processes that shared its batches.
void sum_kernel(double* f, int64_t l2, double& nel) {
    // With one process, or with any balancing mode other than 1, f and nel are left as they are.
    if (!PAR.goparr() || PAR.ibtyp != 1) return;
    pxj_gsumf(2330, f, l2);
    pxj_gsumf(2331, &nel, 1);
}

// The square AO matrix C_occ v C_vir' of an occupied-virtual vector (i fastest); w: num x nvir.
void ov_to_ao(const double* v, double* ao, double* w, const double* c, int num, int na, int nvir) {
    // v is na x nvir with the occupied index fastest. The virtual orbitals are the columns of c
    // from na on, hence the offset na * num. The result is not symmetric, so a caller that needs
    // the symmetric form must add the transpose itself.
    gemm('N', 'N', num, nvir, na, 1.0, c, num, v, na, 0.0, w, num);
    gemm('N', 'T', num, num, nvir, 1.0, w, num, c + size_t(na) * num, num, 0.0, ao, num);
}

// Block a' D b of a square AO matrix (rows of the block from ca, columns from cb); w: num x nb.
void ao_block(const double* d, double* out, double* w, const double* ca, int nrow, const double* cb, int ncol,
              int num) {
    // D is applied to the column orbitals first, which leaves a num x ncol intermediate in w;
    // multiplying by ca' then gives the nrow x ncol block with nrow as its leading dimension.
    gemm('N', 'N', num, ncol, num, 1.0, d, num, cb, num, 0.0, w, num);
    gemm('T', 'N', nrow, ncol, num, 1.0, ca, num, w, num, 0.0, out, nrow);
}

// The pool block of one stage: taken on entry, given back on exit in stack order.
struct Stage {
    // words is the size handed back to the pool, and at is the position of the next free word in
    // the block. The block belongs to this object, so pointers from take() die with it, and
    // copying is disabled because two destructors would return the same block twice.
    int64_t words, at;
    explicit Stage(int64_t n) : words(n) {
        at = valfm() + 1;
        getfm(words);
    }
    ~Stage() { retfm(words); }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    // Hands out consecutive slices with no check against words. The size given to the constructor
    // must therefore cover the sum of all takes, and a new take needs its length added to the
    // stage's memory formula.
    double* take(int64_t n) {
        double* p = FMCOM.x(at);
        at += n;
        return p;
    }
};

// One word for each integral plus half a word for each label unit, rounded up: nintmx = 5 with
// labsiz = 1 gives 5 + (5 + 1) / 2 = 8 words.
int64_t integral_buffer_words() { return INTFIL.nintmx + (INTFIL.nintmx * PCKLAB.labsiz + 1) / 2; }

// Depends on the current grid limits in INFGRD as well as on the basis size. Callers add the
// result to their stage size, so it enters the reported peak even where few of the words are
// carved out.
int64_t grid_words(int num, int na) {
    const int64_t ileng = INFGRD.ileng, npts = INFGRD.maxgrd;
    return 4 * npts + 4 * npts + 4 * int64_t(num) * ileng + num + (num + 1) / 2 + 4 * ileng + 3 * ileng + 18 * ileng +
           55 * ileng + 2 * ileng + 4 * int64_t(na) + 2 * int64_t(num) * num + int64_t(num) * num;
}

// The orbital-energy difference below which the preconditioner stops dividing: a degenerate
// occupied-virtual pair would otherwise give an infinite step.
constexpr double kPreconditionerFloor = 1.0e-3;

// The blocked kernel of the response (its points, functions and factors formed once), shared by
// the stages of one gradient preparation.
TdKernel* RESPONSE_KERNEL = nullptr;

// Compared with the squared norm r'r, not with the norm itself, so convergence means a residual
// norm of at most 1.0e-5.
constexpr double kZvectorThreshold = 1.0e-10;
constexpr int kZvectorMaxIterations = 50;

}  // namespace

// ------------------------------------------------------------------ small pieces
void tconst(double* t, const double* xpy, const double* xmy, int nqmt, int na) {
    // The occupied-virtual blocks stay zero here; the orbital response fills that part later,
    // directly in the AO basis. The two diagonal blocks have opposite traces, so T moves electrons
    // without changing their number.
    const int nvir = nqmt - na;
    std::fill(t, t + size_t(nqmt) * nqmt, 0.0);
    // T(vv) = 1/2 (X+Y)'(X+Y) + 1/2 (X-Y)'(X-Y); T(oo) = -1/2 (X+Y)(X+Y)' - 1/2 (X-Y)(X-Y)'.
    double* tvv = t + size_t(na) * nqmt + na;
    // Each block is built from two products: the first overwrites it (last factor 0), the second
    // adds to it (last factor 1). Swapping a pair without swapping those factors would lose one
    // term. The leading dimension nqmt places the nvir x nvir result inside the full matrix.
    gemm('T', 'N', nvir, nvir, na, 0.5, xpy, na, xpy, na, 0.0, tvv, nqmt);
    gemm('T', 'N', nvir, nvir, na, 0.5, xmy, na, xmy, na, 1.0, tvv, nqmt);
    gemm('N', 'T', na, na, nvir, -0.5, xpy, na, xpy, na, 0.0, t, nqmt);
    gemm('N', 'T', na, na, nvir, -0.5, xmy, na, xmy, na, 1.0, t, nqmt);
}

// The virtual-virtual case of ao_block: the same orbitals, from column na on, stand on both sides
// of d.
void mntoab(const double* d, double* vv, double* w, const double* c, int num, int nqmt, int na, int nvir) {
    (void)nqmt;
    const double* cv = c + size_t(na) * num;
    ao_block(d, vv, w, cv, nvir, cv, nvir, num);
}

// Adds Q + Q' to the packed matrix d, where Q is the square matrix zpmng stored in record irec +
// 4, so rpaden must have run first. Elements 0.3 and 0.1 across the diagonal add 0.4 to their one
// packed entry, and a diagonal 0.2 also adds 0.4. d is accumulated into, so it must hold valid
// data on entry.
void dentd(double* d, double* q, int num) {
    daread(IOFILE.idaf, IOFILE.dir(), q, int64_t(num) * num, INFOTD.irec + 4, 0);
    for (int i = 0; i < num; ++i)
        for (int j = 0; j <= i; ++j) d[size_t(i) * (i + 1) / 2 + j] += q[size_t(j) * num + i] + q[size_t(i) * num + j];
}

void rcalc(double* r, double* r2, const double* xpy, const double* xmy, const double* g3ov, const double* hpoo,
           const double* hmoo, const double* hpvv, const double* hmvv, const double* jov, int nqmt, int nov, int na,
           int na2, int nvir) {
    (void)nqmt, (void)na2;
    // R2 = H+(oo)' (X+Y) + H-(oo)' (X-Y); N = (X+Y) H+(vv)' + (X-Y) H-(vv)'.
    gemm('T', 'N', na, nvir, na, 1.0, hpoo, na, xpy, na, 0.0, r2, na);
    // Accumulates on the product above, as does the last gemm below. r2 stays a result in its own
    // right, because wcalc needs it for the virtual-occupied block.
    gemm('T', 'N', na, nvir, na, 1.0, hmoo, na, xmy, na, 1.0, r2, na);
    gemm('N', 'T', na, nvir, nvir, 1.0, xpy, na, hpvv, nvir, 0.0, r, na);
    gemm('N', 'T', na, nvir, nvir, 1.0, xmy, na, hmvv, nvir, 1.0, r, na);
    const bool g3 = g3ov != nullptr;
    // The sign is reversed so that r can serve directly as the right-hand side of the linear
    // system. With N = 0.5, R2 = 0.2, J = 0.1 and a g3ov of 0.05, r is -(0.5 - 0.2 + 0.1 + 0.1) =
    // -0.5. A null g3ov drops the third-order term.
    for (int p = 0; p < nov; ++p) r[p] = -(r[p] - r2[p] + jov[p] + (g3 ? 2 * g3ov[p] : 0.0));
}

// Stored with the occupied index fastest, the same layout as the vectors X+Y, X-Y and z, so that
// de[p] * z[p] pairs the right elements.
void xecalc(double* de, const double* eps, int na, int nqmt) {
    const int nvir = nqmt - na;
    for (int a = 0; a < nvir; ++a)
        for (int i = 0; i < na; ++i) de[size_t(a) * na + i] = eps[na + a] - eps[i];
}

void pcgmin(const double* de, double* m, int n) {
    for (int k = 0; k < n; ++k) {
        // The test is on the magnitude but the replacement is positive: a gap of 0.0004 or of
        // -0.0004 both become 0.001 and give m = 1000, while a gap of 0.5 gives m = 2.
        const double d = std::fabs(de[k]) < kPreconditionerFloor ? kPreconditionerFloor : de[k];
        m[k] = 1.0 / d;
    }
}

// Sets up conjugate gradients in a scaled form: the direction is divided by r'Mr, so that d'r = 1.
// That scaling lets tdpcg use 1 / d'Ad as the step and lets pcgpup add to d without a ratio of old
// and new products.
void pcgrbpini(const double* b, const double* m, const double* ax0, double* r, double& beta, double* d, int n,
               double& err) {
    double s = 0;
    for (int k = 0; k < n; ++k) {
        r[k] = b[k] - ax0[k];
        s += m[k] * r[k] * r[k];
    }
    err = vdot(r, r, n);
    // A zero residual gives beta = 0 and a zero direction instead of a division by zero; err is
    // then 0 too, and tdpcg returns before using the direction.
    beta = s != 0 ? 1.0 / s : 0.0;
    for (int k = 0; k < n; ++k) d[k] = beta * m[k] * r[k];
}

// There is no guard for a zero sum here. tdpcg calls this only after err has exceeded the
// threshold, so the residual is not zero.
void pcgb(double& beta, const double* r, const double* m, int n) {
    double s = 0;
    for (int k = 0; k < n; ++k) s += m[k] * r[k] * r[k];
    beta = 1.0 / s;
}

// The old direction enters with factor 1: dividing the usual update Mr + (new r'Mr / old r'Mr) * p
// by the new r'Mr leaves exactly d + beta * Mr.
void pcgpup(double* d, double beta, const double* m, const double* r, int n) {
    for (int k = 0; k < n; ++k) d[k] += beta * m[k] * r[k];
}

// Solves A x = b with A given only through apply, which must be linear and symmetric for the
// recurrences to hold. Returns the iteration count, 0 if the starting residual is already small
// enough, or a negative number on failure. The incoming contents of x are ignored.
int tdpcg(const std::function<void(const double*, double*)>& apply, const double* b, const double* m, double* x, int n,
          int maxit, bool print) {
    const int iw = IOFILE.iw;
    std::vector<double> ad(size_t(std::max(n, 1))), r(ad.size()), d(ad.size());
    std::fill(x, x + n, 0.0);
    // x is zero here, so a linear apply returns zero and the first residual is b itself.
    apply(x, ad.data());
    double beta = 0, err = 0;
    pcgrbpini(b, m, ad.data(), r.data(), beta, d.data(), n, err);
    if (print) fwrite(iw, "(' INITIAL ERROR =',3X,1P,E10.3,1X,'/',1P,E10.3)", err, kZvectorThreshold);
    if (kZvectorThreshold >= err) {
        lwrite(iw, "ACCIDENTAL CONVERGENCE!");
        return 0;
    }
    for (int k = 1;; ++k) {
        // Tested before any work of step k, so with maxit = 50 all fifty steps are done and the
        // failure value is -51. The caller negates it for its message.
        if (k > maxit) return -k;
        apply(d.data(), ad.data());
        // The usual numerator is absent because d is scaled to d'r = 1.
        const double alpha = 1.0 / vdot(d.data(), ad.data(), n);
        for (int p = 0; p < n; ++p) {
            x[p] += alpha * d[size_t(p)];
            // The residual is carried by recurrence, which saves a second apply per step, the
            // costly part of the loop.
            r[size_t(p)] -= alpha * ad[size_t(p)];
        }
        err = vdot(r.data(), r.data(), n);
        if (print) fwrite(iw, "(' ITER#',I2,' ERROR =',3X,1P,E10.3,1X,'/',1P,E10.3)", k, err, kZvectorThreshold);
        if (err <= kZvectorThreshold) return k;
        pcgb(beta, r.data(), m, n);
        pcgpup(d.data(), beta, m, r.data(), n);
    }
}

// Fills only the lower triangle of the MO matrix: occupied pairs, virtual pairs, and the
// virtual-row, occupied-column block. The upper triangle stays zero. z must be the converged
// orbital response and r2 the intermediate left by rcalc.
void wcalc(double* w, double omega, const double* eps, const double* xpy, const double* xmy, const double* z, int nqmt,
           int na, int na2, const double* r2, const double* g3oo, const double* hpoo) {
    (void)na2;
    const int nvir = nqmt - na;
    const size_t ld = size_t(nqmt);
    std::fill(w, w + ld * nqmt, 0.0);
    // Occupied block, i >= j.
    for (int j = 0; j < na; ++j)
        for (int i = j; i < na; ++i) {
            double s1 = 0, s2 = 0;
            for (int a = 0; a < nvir; ++a) {
                const size_t ia = size_t(a) * na + i, ja = size_t(a) * na + j;
                s1 += xpy[ia] * xmy[ja] + xmy[ia] * xpy[ja];
                s2 += eps[na + a] * (xpy[ia] * xpy[ja] + xmy[ia] * xmy[ja]);
            }
            // With hpoo = 0.1, omega = 0.3, s1 = 0.5 and s2 = 0.2 this is 0.1 + 0.15 - 0.2 = 0.05
            // before the third-order term. The energies in s2 are those of the virtual orbitals
            // summed over.
            double v = hpoo[size_t(j) * na + i] + omega * s1 - s2;
            if (g3oo) v += 2 * g3oo[size_t(j) * na + i];
            w[size_t(j) * ld + i] = v;
        }
    // Virtual block, a >= b.
    for (int b = 0; b < nvir; ++b)
        for (int a = b; a < nvir; ++a) {
            double s1 = 0, s2 = 0;
            for (int i = 0; i < na; ++i) {
                const size_t ia = size_t(a) * na + i, ib = size_t(b) * na + i;
                s1 += xpy[ia] * xmy[ib] + xmy[ia] * xpy[ib];
                s2 += eps[i] * (xpy[ia] * xpy[ib] + xmy[ia] * xmy[ib]);
            }
            // The virtual block has no two-electron term, and its orbital-energy sum, now over
            // occupied orbitals, enters with a plus sign.
            w[size_t(na + b) * ld + na + a] = omega * s1 + s2;
        }
    // Virtual row, occupied column.
    for (int a = 0; a < nvir; ++a)
        for (int i = 0; i < na; ++i)
            w[size_t(i) * ld + na + a] = r2[size_t(a) * na + i] + eps[i] * z[size_t(a) * na + i];
    // With the upper triangle empty, halving the diagonal makes W + W' the full symmetric matrix
    // with each element counted once. A diagonal 0.8 is stored as -0.4 after the sign change
    // below, and adding the transpose brings it to -0.8.
    for (int p = 0; p < nqmt; ++p) w[size_t(p) * ld + p] *= 0.5;
    for (size_t k = 0; k < ld * nqmt; ++k) w[k] = -w[k];
}

// ------------------------------------------------------------------ the grid products
void fgmng(double* g3, double* fxy, double* ft, const double* tao, int num, int64_t l2, int64_t nn, int nqmt, int base,
           int64_t& memory) {
    (void)nqmt;
    memory = grid_words(num, INFOA.na) + nn;
    Stage st(memory);
    if (check_run()) return;
    double* c = st.take(nn);
    double* xy = st.take(nn);
    // The record holds only num x nqmt coefficients. When nqmt is less than num the remaining
    // columns must be zero, since tdfxcp is given num as its orbital count too.
    std::fill(c, c + nn, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), c, int64_t(num) * INFOA.nqmt, 15, 0);
    KernelGrid g;
    tddftset(g, c, num);
    daread(IOFILE.idaf, IOFILE.dir(), xy, nn, base + 2, 0);
    double nel = 0;
    tdfxcp(g3, nel, g, xy, c, num, num, 3, 2);
    sum_kernel(g3, l2, nel);
    // The two kernel products (summed over processes inside).
    std::vector<double> d(static_cast<size_t>(2 * nn)), f(static_cast<size_t>(2 * l2));
    // Both densities go through a single pass of the kernel: slice 0 is X+Y and slice 1 is T, and
    // the packed results come back in the same order for fxy and ft.
    std::copy(xy, xy + nn, d.begin());
    std::copy(tao, tao + nn, d.begin() + nn);
    RESPONSE_KERNEL->apply(d.data(), 2, f.data());
    std::copy(f.begin(), f.begin() + l2, fxy);
    std::copy(f.begin() + l2, f.end(), ft);
}

// ------------------------------------------------------------------ the right-hand side
void rmng(double* r, double* r2, const double* g3, const double* fxy, const double* ft, const double* tao,
          const double* xpy, const double* xmy, const double* c, int na, int nvir, int64_t nintmx, int num, int64_t l2,
          int64_t nn, int nov, int nqmt, int base, int64_t& memory) {
    (void)nintmx;
    memory = nn + nn + integral_buffer_words() + 2 * l2 + nn + 2 * int64_t(na) * na + 2 * int64_t(nvir) * nvir +
             2 * int64_t(nov);
    Stage st(memory);
    if (check_run()) return;
    const bool grid = grid_on();
    // One integral pass for the three densities: T(AO), (X+Y)(AO), (X-Y)(AO).
    std::vector<double> d(size_t(3 * nn)), fp(size_t(3 * l2), 0.0), fm(size_t(3 * nn), 0.0);
    // Slice order matters for everything read back below: slice 0 of fp belongs to T, slice 1 of
    // fp to X+Y, and slice 2 of fm to X-Y.
    std::copy(tao, tao + nn, d.begin());
    daread(IOFILE.idaf, IOFILE.dir(), d.data() + nn, nn, base + 2, 0);
    daread(IOFILE.idaf, IOFILE.dir(), d.data() + 2 * nn, nn, base + 3, 0);
    const int iexch = td_exchange_fraction() != 0 ? 1 : 0;
    td2e(d.data(), fp.data(), fm.data(), num, 1.0, iexch, 1, 3);
    double* jp = fp.data();
    double* sp = fp.data() + l2;
    const double* q = fm.data() + 2 * nn;
    // The local exchange-correlation kernel enters only the plus combinations, so q, built from
    // X-Y, gets no grid term.
    if (grid)
        for (int64_t k = 0; k < l2; ++k) jp[k] += 2 * ft[k], sp[k] += 2 * fxy[k];
    double* sq = st.take(nn);
    double* w = st.take(nn);
    // The pointer is dropped on purpose: the words are only set aside, and the take keeps the
    // offsets in step with the memory formula.
    st.take(integral_buffer_words());
    double* hpoo = st.take(int64_t(na) * na);
    double* hmoo = st.take(int64_t(na) * na);
    double* hpvv = st.take(int64_t(nvir) * nvir);
    double* hmvv = st.take(int64_t(nvir) * nvir);
    double* jov = st.take(nov);
    double* g3ov = st.take(nov);
    const double* co = c;
    const double* cv = c + size_t(na) * num;
    // sq is reused for three matrices in turn: the product of X+Y here, then that of T, then g3.
    // Each must be projected before the next cantogen overwrites it.
    cantogen(sp, sq, num);
    ao_block(sq, hpoo, w, co, na, co, na, num);
    mntoab(sq, hpvv, w, c, num, nqmt, na, nvir);
    // Has to run while sq still holds the X+Y product, that is, before jp is expanded into it. The
    // terms are left in m, to which wmng adds its own.
    if (TD_ORBITAL_DERIVATIVE.wanted) {
        // H+[X+Y] (R+ + R+') + H-[X-Y] R-' + H-[X-Y]' R-.
        std::vector<double> rp(static_cast<size_t>(nn)), rm(static_cast<size_t>(nn)), wv(size_t(num) * std::max(nvir, 1));
        ov_to_ao(xpy, rp.data(), wv.data(), c, num, na, nvir);
        ov_to_ao(xmy, rm.data(), wv.data(), c, num, na, nvir);
        // Replaces rp by rp + rp': a pair 0.3 and 0.1 becomes 0.4 in both places, and the diagonal
        // is doubled separately because the inner loop stops below it.
        for (int i = 0; i < num; ++i)
            for (int j = 0; j < i; ++j) {
                const size_t ij = size_t(i) + size_t(num) * j, ji = size_t(j) + size_t(num) * i;
                const double v = rp[ij] + rp[ji];
                rp[ij] = rp[ji] = v;
            }
        for (int i = 0; i < num; ++i) rp[size_t(i) * (num + 1)] *= 2;
        std::vector<double>& m = TD_ORBITAL_DERIVATIVE.m;
        m.assign(static_cast<size_t>(nn), 0.0);
        gemm('N', 'N', num, num, num, 1.0, sq, num, rp.data(), num, 0.0, m.data(), num);
        gemm('N', 'T', num, num, num, 1.0, q, num, rm.data(), num, 1.0, m.data(), num);
        gemm('T', 'N', num, num, num, 1.0, q, num, rm.data(), num, 1.0, m.data(), num);
    }
    ao_block(q, hmoo, w, co, na, co, na, num);
    mntoab(q, hmvv, w, c, num, nqmt, na, nvir);
    // From here on sq holds the product of the unrelaxed difference density, of which only the
    // occupied-virtual block is needed.
    cantogen(jp, sq, num);
    ao_block(sq, jov, w, co, na, cv, nvir, num);
    if (grid) {
        cantogen(g3, sq, num);
        ao_block(sq, g3ov, w, co, na, cv, nvir, num);
    }
    rcalc(r, r2, xpy, xmy, grid ? g3ov : nullptr, hpoo, hmoo, hpvv, hmvv, jov, nqmt, nov, na, na, nvir);
}

// ------------------------------------------------------------------ the Z-vector
void zpmng(double* rz, double* tp, const double* c, const double* eps, int64_t nintmx, int num, int64_t l2, int64_t nn,
           int nqmt, int nov, int na, int base, int64_t& memory) {
    (void)nintmx;
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const bool grid = grid_on();
    const int nvir = nqmt - na;
    memory = 3 * int64_t(nov) + nn + l2 + l2 + integral_buffer_words() + 3 * int64_t(nov) + nn +
             (grid ? grid_words(num, na) : 0);
    Stage st(memory);
    if (check_run()) return;
    if (master) {
        lwrite(iw, "   -------------------------");
        lwrite(iw, "      START Z-VECTOR LOOP");
        lwrite(iw, "   -------------------------");
    }
    // A null kernel makes apply leave out the grid term, as for a pure Hartree-Fock reference.
    TdKernel* kernel = grid ? RESPONSE_KERNEL : nullptr;
    double* de = st.take(nov);
    double* m = st.take(nov);
    double* x = st.take(nov);
    double* v = st.take(nn);
    double* y = st.take(l2);
    double* kxc = st.take(l2);
    st.take(integral_buffer_words());
    st.take(3 * int64_t(nov));
    double* w = st.take(nn);
    xecalc(de, eps, na, nqmt);
    pcgmin(de, m, nov);
    const int iexch = td_exchange_fraction() != 0 ? 1 : 0;
    std::vector<double> fm(static_cast<size_t>(nn)), sq(static_cast<size_t>(nn));
    // The operator of the response equations: in is turned into an AO density, contracted with the
    // integrals and the kernel, projected back on the occupied-virtual block, and given the
    // orbital-energy gaps times in as its diagonal part. It reuses v, y, kxc and w from the stage,
    // so it must not be called once the stage is gone.
    auto apply = [&](const double* in, double* out) {
        ov_to_ao(in, v, w, c, num, na, nvir);
        std::fill(y, y + l2, 0.0);
        td2e(v, y, fm.data(), num, 1.0, iexch, 1, 1);
        if (kernel) {
            kernel->apply(v, 1, kxc);
            for (int64_t k = 0; k < l2; ++k) y[k] += 2 * kxc[k];
        }
        cantogen(y, sq.data(), num);
        ao_block(sq.data(), out, w, c, na, c + size_t(na) * num, nvir, num);
        for (int p = 0; p < nov; ++p) out[p] += de[p] * in[p];
    };
    // rz enters as the right-hand side; the solution is built in x, since b must stay intact
    // during the solve.
    const int it = tdpcg(apply, rz, m, x, nov, kZvectorMaxIterations, master);
    if (it < 0) {
        if (master) {
            lwrite(iw, "    XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX   ");
            lwrite(iw, "      Z-VECTOR FAILED TO CONVERGE");
            lwrite(iw, "    XXXXXXXXXXXX STOP XXXXXXXXXXXXX   ");
            lwrite(iw, " ITER/MXITER=", -it, "/", kZvectorMaxIterations);
        }
        abrt();
    }
    if (master) {
        lwrite(iw, "   -------------------------");
        lwrite(iw, "       Z-VECTOR CONVERGED          ");
        lwrite(iw, "   -------------------------");
    }
    // Overwrites the right-hand side with the solution, so the caller's array r is the Z-vector
    // from now on; rpaden hands it to wmng as z.
    std::copy(x, x + nov, rz);
    ov_to_ao(rz, v, w, c, num, na, nvir);
    // Only the occupied-virtual half C_occ Z C_vir' is added, so tp is not symmetric. The missing
    // half appears when dentd adds the transpose of the stored record.
    for (int64_t k = 0; k < nn; ++k) tp[k] += v[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), tp, nn, base + 4, 0);
}

// ------------------------------------------------------------------ the energy-weighted matrix
void wmng(const double* r2, const double* g3, const double* p, const double* z, const double* xpy, const double* xmy,
          const double* c, const double* eps, int na, int64_t nintmx, int num, int64_t l2, int64_t nn, int nqmt,
          int64_t& memory) {
    (void)nintmx;
    const bool grid = grid_on();
    // The size must cover the takes below; their sum is matched term by term, with the grid share
    // added on top.
    memory = l2 + nn + integral_buffer_words() + int64_t(na) * na + l2 + int64_t(na) * na + int64_t(nqmt) * nqmt + nn +
             (grid ? grid_words(num, na) : 0);
    Stage st(memory);
    if (check_run()) return;
    double* y = st.take(l2);
    double* sq = st.take(nn);
    st.take(integral_buffer_words());
    double* hpoo = st.take(int64_t(na) * na);
    double* kxc = st.take(l2);
    double* g3oo = st.take(int64_t(na) * na);
    double* wmo = st.take(int64_t(nqmt) * nqmt);
    double* w = st.take(nn);
    std::fill(y, y + l2, 0.0);
    std::vector<double> fm(static_cast<size_t>(nn));
    const int iexch = td_exchange_fraction() != 0 ? 1 : 0;
    // p is the relaxed density, so this stage can run only after zpmng has added the Z-vector to
    // it.
    td2e(p, y, fm.data(), num, 1.0, iexch, 1, 1);
    if (grid) {
        RESPONSE_KERNEL->apply(p, 1, kxc);
        for (int64_t k = 0; k < l2; ++k) y[k] += 2 * kxc[k];
    }
    cantogen(y, sq, num);
    ao_block(sq, hpoo, w, c, na, c, na, num);
    if (TD_ORBITAL_DERIVATIVE.wanted) {
        // (H+[P] + 2 G3) Co Co'.
        std::vector<double> h(sq, sq + nn), oo(static_cast<size_t>(nn));
        // h is a copy because sq is about to be overwritten with g3 further down, and because the
        // third-order term must not leak into hpoo's source.
        if (grid) {
            std::vector<double> g(static_cast<size_t>(nn));
            cantogen(g3, g.data(), num);
            for (int64_t q = 0; q < nn; ++q) h[size_t(q)] += 2 * g[size_t(q)];
        }
        gemm('N', 'T', num, num, na, 1.0, c, num, c, num, 0.0, oo.data(), num);
        std::vector<double>& m = TD_ORBITAL_DERIVATIVE.m;
        // Normally m already holds the contribution of rmng, and the product below adds to it; it
        // is cleared only if its size does not fit the present basis.
        if (int64_t(m.size()) != nn) m.assign(static_cast<size_t>(nn), 0.0);
        gemm('N', 'N', num, num, num, 1.0, h.data(), num, oo.data(), num, 1.0, m.data(), num);
    }
    if (grid) {
        cantogen(g3, sq, num);
        ao_block(sq, g3oo, w, c, na, c, na, num);
    }
    const int k = INFOTD.iroot - 1;
    // iroot counts from 1 and the excited-state energies start at element 15, so state 1 reads
    // w[15] and state 3 reads w[17].
    const double omega = ENRGYS.w[size_t(15 + k)];
    wcalc(wmo, omega, eps, xpy, xmy, z, nqmt, na, na, r2, grid ? g3oo : nullptr, hpoo);
    // W(AO) = C W C'
    gemm('N', 'N', num, nqmt, nqmt, 1.0, c, num, wmo, nqmt, 0.0, w, num);
    gemm('N', 'T', num, num, nqmt, 1.0, w, num, c, num, 0.0, sq, num);
    dawrit(IOFILE.idaf, IOFILE.dir(), sq, nn, INFOTD.irec + 5, 0);
}

// ------------------------------------------------------------------ the response manager
void rpaden() {
    const int num = INFOA.num, nqmt = INFOA.nqmt, na = INFOA.na, nvir = nqmt - na, nov = na * nvir;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, nn = int64_t(num) * num;
    const int base = INFOTD.irec;
    const bool grid = grid_on();
    // Exactly the sum of the takes below: t, work and c give 3 nn, the four occupied-virtual
    // vectors 4 nov, the packed matrices 3 l2, and eps nqmt.
    const int64_t own = nn + 2 * int64_t(nov) + 3 * l2 + 2 * int64_t(nov) + 2 * nn + nqmt;
    int64_t peak = 0;
    {
        Stage st(own);
        double* t = st.take(nn);
        double* xpy = st.take(nov);
        double* xmy = st.take(nov);
        double* g3 = st.take(l2);
        double* fxy = st.take(l2);
        double* ft = st.take(l2);
        double* r = st.take(nov);
        double* r2 = st.take(nov);
        double* work = st.take(nn);
        double* c = st.take(nn);
        double* eps = st.take(nqmt);
        std::fill(c, c + nn, 0.0);
        // g3, fxy and ft are consecutive slices, so one fill clears all three, as the next line
        // does for r and r2. Reordering the takes would break both. Without a grid these zeros are
        // what rmng receives.
        std::fill(g3, g3 + 3 * l2, 0.0);
        std::fill(r, r + 2 * int64_t(nov), 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), c, int64_t(num) * nqmt, 15, 0);
        std::vector<double> tmo;
        if (!check_run()) {
            daread(IOFILE.idaf, IOFILE.dir(), xpy, nov, base, 0);
            daread(IOFILE.idaf, IOFILE.dir(), xmy, nov, base + 1, 0);
            tmo.assign(size_t(nqmt) * nqmt, 0.0);
            tconst(tmo.data(), xpy, xmy, nqmt, na);
            // T(AO) = C T C'
            gemm('N', 'N', num, nqmt, nqmt, 1.0, c, num, tmo.data(), nqmt, 0.0, work, num);
            gemm('N', 'T', num, num, nqmt, 1.0, work, num, c, num, 0.0, t, num);
        }
        int64_t words = 0;
        // Needs the coefficients read above. The one object serves fgmng, the repeated products in
        // zpmng and the final one in wmng.
        if (grid && !check_run()) RESPONSE_KERNEL = new TdKernel(c, num, false);
        if (grid) {
            fgmng(g3, fxy, ft, t, num, l2, nn, nqmt, base, words);
            // Each stage returns its block before the next begins, so the peak is this function's
            // own words plus the largest single stage, not the sum of the stages.
            peak = std::max(peak, own + words);
        }
        rmng(r, r2, g3, fxy, ft, t, xpy, xmy, c, na, nvir, INTFIL.nintmx, num, l2, nn, nov, nqmt, base, words);
        peak = std::max(peak, own + words);
        if (!check_run()) daread(IOFILE.idaf, IOFILE.dir(), eps, nqmt, 17, 0);
        // Two arguments change meaning here: r goes in as the right-hand side and comes out as the
        // Z-vector, and t goes in as the unrelaxed density and comes out relaxed. wmng relies on
        // both.
        zpmng(r, t, c, eps, INTFIL.nintmx, num, l2, nn, nqmt, nov, na, base, words);
        peak = std::max(peak, own + words);
        wmng(r2, g3, t, r, xpy, xmy, c, eps, na, INTFIL.nintmx, num, l2, nn, nqmt, words);
        peak = std::max(peak, own + words);
        // Deleting a null pointer does nothing, so this also serves runs without a grid and check
        // runs.
        delete RESPONSE_KERNEL;
        RESPONSE_KERNEL = nullptr;
    }
    if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'MAXIMUM MEMORY DURING TDDFT RESPONSES=',I10,' WORDS.')", peak);
}

// ------------------------------------------------------------------ the driver
void tdgrad() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    // Kept for the last line, because the branch below may switch the master to a serial run.
    const int32_t parall = PAR.parall, nproc = PAR.nproc;
    if (PAR.goparr() && PAR.ibtyp == 0) {
        lwrite(iw, "STATIC LOAD BALANCING IS NOT SUPPORTED");
        lwrite(iw, "IN THE PARALLEL TDDFT GRADIENT CALCULATION");
        lwrite(iw, "DISABLING PARALLELIZATION");
        // The other processes leave at once; the master carries on alone with the settings of a
        // single process.
        if (!master) return;
        PAR.parall = 0, PAR.nproc = 1;
    }
    if (master) {
        const std::string rule = " " + std::string(71, '-');
        lwrite(iw);
        fwrite(iw, "(1X,71(1H-))");
        if (NLRC.lc) {
            fwrite(iw, "(19X,'LC-TDDFT ENERGY GRADIENT CALCULATION')");
            lwrite(iw);
            fwrite(iw, "(10X,'ANALYTIC GRADIENT OF A LONG-RANGE CORRECTED EXCITED STATE')");
            fwrite(iw, "(10X,'IN THE X+Y, X-Y FORM OF THE LINEAR-RESPONSE EQUATIONS')");
        } else {
            fwrite(iw, "(19X,'TD-DFT ENERGY GRADIENT CALCULATION')");
            fwrite(iw, "(10X,'ANALYTIC GRADIENT IN THE X+Y, X-Y FORM OF THE LINEAR RESPONSE')");
        }
        fwrite(iw, "(1X,71(1H-))");
        lwrite(iw);
    }
    if (INFOTD.triplet != 0) {
        lwrite(iw, "TRIPLET IS NOT SUPPORTED FOR TDDFT-GRADIENT");
        abrt();
    }
    if (INFOTD.iroot > 100) {
        lwrite(iw, "TDDFT-GRADIENT CALCULATION IS ALLOWED ONLY", "FOR IROOT.LE.", 100);
        abrt();
    }
    // The vectors on record are those of the last iteration when the solver gave up: they belong
    // to no state, and their gradient would be reported as the state's.
    if (!check_run() && !TDDFT_ROOTS_CONVERGED) {
        if (master)
            fwrite(iw,
                   "(/,1X,'THE EXCITED STATES DID NOT CONVERGE: NO GRADIENT OF STATE IROOT=',I4,' CAN BE GIVEN.',/)",
                   INFOTD.iroot);
        abrt();
    }
    // The response uses its own radial and angular grid from INFOTD. The ground-state settings are
    // saved here and put back at the end, after the properties.
    const int32_t nrad = DFGRID.nrad, nthe = DFGRID.nthe, nphi = DFGRID.nphi, nleb = DFLEB.nleb[1];
    DFGRID.nrad = INFOTD.nrad, DFGRID.nthe = INFOTD.nthe, DFGRID.nphi = INFOTD.nphi, DFLEB.nleb[1] = INFOTD.nleb;
    // Drops the terms of an earlier call, so that wmng cannot add to the matrix of a previous
    // geometry or state.
    TD_ORBITAL_DERIVATIVE.m.clear();
    // The transition densities X+Y and X-Y need not have the full symmetry of the molecule, so the
    // response is formed without it.
    symoff();
    rpaden();
    symon();
    const int num = INFOA.num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, nn = int64_t(num) * num;
    {
        Stage st(nn + 2 * l2);
        double* q = st.take(nn);
        double* b = st.take(l2);
        double* c = st.take(l2);
        std::fill(b, b + 2 * l2, 0.0);
        if (!check_run()) {
            dendd1(b, q, l2);
            // The copy must come before dentd: c keeps the density as dendd1 delivered it, while b
            // goes on to gain the excited-state difference.
            std::copy(b, b + l2, c);
            dentd(b, q, num);
        }
        // Record 308 keeps the density without the difference and record 16 receives the one with
        // it, which is why propty comes after both. In a check run both are written as zeros.
        dawrit(IOFILE.idaf, IOFILE.dir(), c, l2, 308, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), b, l2, 16, 0);
    }
    if (master) fwrite(iw, "(1X,'..... DONE WITH TD-DFT EXCITED STATE RESPONSE',' AND DENSITY MATRIX .....')");
    timit(1);
    if (OUTPUT.nprint != -5) propty("TDDF");
    DFGRID.nrad = nrad, DFGRID.nthe = nthe, DFGRID.nphi = nphi, DFLEB.nleb[1] = nleb;
    PAR.parall = parall, PAR.nproc = nproc;
}

}  // namespace korvid
