// The response cycle of the extended response package and its source and completion steps.
#include "response/tdxcycle.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "response/tdhf.h"
#include "response/tdxstore.h"

namespace korvid {

namespace {

// Guards empty orbital spaces, where a leading dimension could be 0 and dgemm would reject it. An
// empty result returns at once; an empty inner dimension adds no product, so what remains is C
// scaled by beta.
void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double beta, double* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) c[size_t(j) * ldc + i] *= beta;
        return;
    }
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

// An error of exactly 0.0 marks a right-hand side as finished. With sw = 0 the errors are not
// read, so the source steps may pass null.
bool active(const double* errors, int k, int sw) { return sw == 0 || errors[k] != 0.0; }

// A pool block of the package, given back when the scope ends (blocks end in reverse order).
class Block {
  public:
    explicit Block(int64_t size) : size_(size) { newmem(offset_, size_); }
    ~Block() { deletemem(offset_, size_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    double* p() const { return FMCOM.x(offset_); }

  private:
    int64_t offset_ = 0, size_;
};

}  // namespace

void check_resonance(const double* eps, double w, int nocc, int nmo) {
    for (int i = 0; i < nocc; ++i)
        for (int a = nocc; a < nmo; ++a) {
            const double gap = eps[a] - eps[i];
            // The tolerance is absolute for gaps up to 1 and relative above: at a gap of 20 it is
            // 2.0e-7.
            if (std::fabs(gap - std::fabs(w)) <= 1.0e-8 * std::max(1.0, gap)) {
                fwrite(IOFILE.iw,
                       "(/,1X,'*** ERROR *** THE FREQUENCY',F12.8,' IS RESONANT WITH THE EXCITATION',I5,' ->',I5,/,"
                       "1X,'(ORBITAL ENERGY DIFFERENCE',F12.8,'): THE RESPONSE EQUATIONS HAVE NO SOLUTION THERE.')",
                       w, i + 1, a + 1, gap);
                abrtx("TDHFCYCLE: RESONANT FREQUENCY");
            }
        }
}

// ------------------------------------------------------------------ cycle pieces

void cycmakecdfc(const double* m, double* u, const double* c, int nocc, int nvir, int nao, int nrhs,
                 const double* errors, int sw) {
    const int64_t t = 2 * int64_t(nocc) * nvir, nn = int64_t(nao) * nao;
    const double* cv = c + size_t(nocc) * nao;
    Block wb(std::max<int64_t>(int64_t(nocc) * nao, 1));
    double* w = wb.p();
    for (int k = 0; k < nrhs; ++k) {
        if (!active(errors, k, sw)) continue;
        const double* mk = m + k * nn;
        double* ua = u + k * t;
        double* ub = ua + int64_t(nocc) * nvir;
        gemm('T', 'N', nocc, nao, nao, 1.0, c, nao, mk, nao, 0.0, w, nocc);  // C_o^T M
        gemm('N', 'N', nocc, nvir, nao, 1.0, w, nocc, cv, nao, 0.0, ua, nocc);
        gemm('T', 'T', nocc, nao, nao, 1.0, c, nao, mk, nao, 0.0, w, nocc);  // C_o^T M^T
        gemm('N', 'N', nocc, nvir, nao, 1.0, w, nocc, cv, nao, 0.0, ub, nocc);
    }
}

// Divides both halves in place by their energy denominators. For a gap of 0.5 and w = 0.1 they are
// 0.4 and -0.6. check_resonance must have passed for this w, since no test for zero is made here.
void cycmakeux(double* u, const double* eps, double w, int nocc, int nvir) {
    double* ub = u + size_t(nocc) * nvir;
    for (int a = 0; a < nvir; ++a)
        for (int i = 0; i < nocc; ++i) {
            const double gap = eps[nocc + a] - eps[i];
            u[size_t(a) * nocc + i] /= gap - w;
            ub[size_t(a) * nocc + i] /= -gap - w;
        }
}

void cycmakeu(double* u, const double* eps, double w, int nocc, int nvir, int nrhs, const double* errors, int sw) {
    const int64_t t = 2 * int64_t(nocc) * nvir;
    for (int k = 0; k < nrhs; ++k)
        if (active(errors, k, sw)) cycmakeux(u + k * t, eps, w, nocc, nvir);
}

// Adds 2 C_v U_B^T C_o^T - 2 C_o U_A C_v^T to d, the 2 being the double occupation. d must already
// hold the source or zero. The work array serves both products, so it needs nao*max(nocc,nvir)
// words.
void cycmakedx(double* d, const double* u, const double* c, double* work, int nocc, int nvir, int nao) {
    const double* cv = c + size_t(nocc) * nao;
    const double* ub = u + size_t(nocc) * nvir;
    gemm('N', 'T', nao, nocc, nvir, 1.0, cv, nao, ub, nocc, 0.0, work, nao);  // C_v U_B^T
    gemm('N', 'T', nao, nao, nocc, 2.0, work, nao, c, nao, 1.0, d, nao);
    gemm('N', 'N', nao, nvir, nocc, 1.0, c, nao, u, nocc, 0.0, work, nao);  // C_o U_A
    gemm('N', 'T', nao, nao, nvir, -2.0, work, nao, cv, nao, 1.0, d, nao);
}

// Finished right-hand sides are included, because the cycle resets the whole of d to the source
// before each call.
void cycmaked(double* d, const double* u, const double* c, int nocc, int nvir, int nao, int nrhs) {
    const int64_t t = 2 * int64_t(nocc) * nvir, nn = int64_t(nao) * nao;
    Block wb(std::max<int64_t>(int64_t(nao) * std::max(nocc, nvir), 1));
    for (int k = 0; k < nrhs; ++k) cycmakedx(d + k * nn, u + k * t, c, wb.p(), nocc, nvir, nao);
}

// The error is the largest absolute change of an element, so it must be taken before the copy
// overwrites the old U.
void cyccopyu(const double* unew, double* u, double* errors, int64_t t, int nrhs) {
    for (int k = 0; k < nrhs; ++k) {
        if (errors[k] == 0.0) continue;
        double e = 0.0;
        const double* un = unew + k * t;
        double* uk = u + k * t;
        for (int64_t q = 0; q < t; ++q) e = std::max(e, std::fabs(un[q] - uk[q]));
        std::copy(un, un + t, uk);
        // A vector that did not change at all would give 0.0 and look finished already. The value
        // -1.0 still passes the convergence test and lets the cycle report it once before setting
        // it to 0.0.
        errors[k] = e == 0.0 ? -1.0 : e;
    }
}

// Half of X is given to each off-diagonal block as a first guess, the same share that makeustep2
// uses in the diagonal blocks. Matrices are stored by columns, so X(i,a) is at (nocc+a)*nmo + i
// and X(a,i) at i*nmo + nocc + a.
void cycinitu(double* u, const double* x, int nocc, int nvir, int nmo, int nrhs) {
    const int64_t t = 2 * int64_t(nocc) * nvir, mm = int64_t(nmo) * nmo;
    if (x == nullptr) {
        std::fill(u, u + t * nrhs, 0.0);
        return;
    }
    for (int k = 0; k < nrhs; ++k) {
        const double* xk = x + k * mm;
        double* ua = u + k * t;
        double* ub = ua + int64_t(nocc) * nvir;
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < nocc; ++i) {
                ua[size_t(a) * nocc + i] = 0.5 * xk[size_t(nocc + a) * nmo + i];
                ub[size_t(a) * nocc + i] = 0.5 * xk[size_t(i) * nmo + nocc + a];
            }
    }
}

// ------------------------------------------------------------------ source steps

void makeddstep0() { freefqx(); }

// Adds the density that the bare field induces without any two-electron response. It is the same
// chain as in an iteration: transform, divide, back to a density. The caller must have set dd
// beforehand.
void makeddstep1(double* dd, const double* c, const double* eps, double w, const double* f, int sw, int nocc, int nvir,
                 int nmo, int nao, int nrhs) {
    if (sw == 0) return;
    savefqx(f, 1, nullptr, 0, nullptr, 0, nmo, nao, nrhs);
    const int64_t t = 2 * int64_t(nocc) * nvir;
    Block ub(std::max<int64_t>(t * nrhs, 1));
    cycmakecdfc(f, ub.p(), c, nocc, nvir, nao, nrhs, nullptr, 0);
    cycmakeu(ub.p(), eps, w, nocc, nvir, nrhs, nullptr, 0);
    cycmaked(dd, ub.p(), c, nocc, nvir, nao, nrhs);
}

// Q is already in the orbital basis, so its two off-diagonal blocks are picked out directly and no
// transformation is needed. One right-hand side is handled at a time, which keeps the U buffer to
// a single vector.
void makeddstep2(double* dd, const double* c, const double* eps, double w, const double* q, int sw, int nocc, int nvir,
                 int nmo, int nao, int nrhs) {
    if (sw == 0) return;
    savefqx(nullptr, 0, q, 1, nullptr, 0, nmo, nao, nrhs);
    const int64_t t = 2 * int64_t(nocc) * nvir, mm = int64_t(nmo) * nmo, nn = int64_t(nao) * nao;
    Block ub(std::max<int64_t>(t, 1));
    Block wb(std::max<int64_t>(int64_t(nao) * std::max(nocc, nvir), 1));
    double* u = ub.p();
    for (int k = 0; k < nrhs; ++k) {
        const double* qk = q + k * mm;
        double* b = u + int64_t(nocc) * nvir;
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < nocc; ++i) {
                u[size_t(a) * nocc + i] = qk[size_t(nocc + a) * nmo + i];
                b[size_t(a) * nocc + i] = qk[size_t(i) * nmo + nocc + a];
            }
        cycmakeux(u, eps, w, nocc, nvir);
        cycmakedx(dd + k * nn, u, c, wb.p(), nocc, nvir, nao);
    }
}

// Adds 2 C_o X(o,:) C^T with no energy denominator, as X is known beforehand. In the
// occupied-virtual part this joins the -U_A of cycmakedx, so the density there is built from X -
// U_A.
void makeddstep3(double* dd, const double* c, const double* x, int sw, int nocc, int nmo, int nao, int nrhs) {
    if (sw == 0) return;
    savefqx(nullptr, 0, nullptr, 0, x, 1, nmo, nao, nrhs);
    const int64_t mm = int64_t(nmo) * nmo, nn = int64_t(nao) * nao;
    Block wb(std::max<int64_t>(int64_t(nmo) * nao, 1));
    for (int k = 0; k < nrhs; ++k) {
        // With nocc as the inner dimension, the leading nocc rows of X are used and its virtual
        // rows are left out.
        gemm('N', 'N', nao, nmo, nocc, 1.0, c, nao, x + k * mm, nmo, 0.0, wb.p(), nao);  // C_o X_o
        gemm('N', 'T', nao, nao, nmo, 2.0, wb.p(), nao, c, nao, 1.0, dd + k * nn, nao);
    }
}

// ------------------------------------------------------------------ completion steps

void makegij(double* rp, const double* c, const double* r, int nmo, int nao, int n) {
    const int64_t mm = int64_t(nmo) * nmo, nn = int64_t(nao) * nao;
    Block wb(std::max<int64_t>(int64_t(nmo) * nao, 1));
    std::vector<double> out(static_cast<size_t>(mm));
    for (int k = 0; k < n; ++k) {
        gemm('T', 'N', nmo, nao, nao, 1.0, c, nao, r + k * nn, nao, 0.0, wb.p(), nmo);
        // R' may overlay R: the product goes through a buffer once R_k has been read
        gemm('N', 'N', nmo, nmo, nao, 1.0, wb.p(), nmo, c, nao, 0.0, out.data(), nmo);
        std::copy(out.begin(), out.end(), rp + k * mm);
    }
}

// Solves for the off-diagonal blocks in the full nmo x nmo layout, element (p,q) being S(p,q) /
// (eps_q - eps_p - w). These are the denominators of cycmakeux, so the same resonance condition
// applies. The diagonal blocks are left for makeustep2.
void makeustep1(double* u, const double* eps, double w, const double* s, int nocc, int nmo, int n) {
    const int64_t mm = int64_t(nmo) * nmo;
    for (int k = 0; k < n; ++k) {
        double* uk = u + k * mm;
        const double* sk = s + k * mm;
        for (int i = 0; i < nocc; ++i)
            for (int a = nocc; a < nmo; ++a) {
                uk[size_t(i) * nmo + a] = sk[size_t(i) * nmo + a] / (eps[i] - eps[a] - w);
                uk[size_t(a) * nmo + i] = sk[size_t(a) * nmo + i] / (eps[a] - eps[i] - w);
            }
    }
}

namespace {
// Visits (p, q) of the occupied-occupied and virtual-virtual blocks.
template <class F>
void diagonal_blocks(int nocc, int nmo, F f) {
    for (int q = 0; q < nmo; ++q)
        for (int p = 0; p < nmo; ++p)
            if ((p < nocc) == (q < nocc)) f(p, q);
}
}  // namespace

// The occupied-occupied and virtual-virtual blocks are not fixed by the equations and get half of
// X. Unless sw is 1 they become zero and x is not read.
void makeustep2(double* u, const double* x, int sw, int nocc, int nmo, int n) {
    const int64_t mm = int64_t(nmo) * nmo;
    for (int k = 0; k < n; ++k)
        diagonal_blocks(nocc, nmo, [&](int p, int q) {
            const size_t at = size_t(q) * nmo + p;
            u[k * mm + at] = sw == 1 ? 0.5 * x[k * mm + at] : 0.0;
        });
}

// Sets every element of E, with zero in the off-diagonal blocks where U absorbs S. It therefore
// has to run before makeestep2, which adds.
void makeestep1(double* e, const double* s, int nocc, int nmo, int n) {
    const int64_t mm = int64_t(nmo) * nmo;
    for (int k = 0; k < n; ++k)
        for (int q = 0; q < nmo; ++q)
            for (int p = 0; p < nmo; ++p) {
                const size_t at = size_t(q) * nmo + p;
                e[k * mm + at] = (p < nocc) == (q < nocc) ? s[k * mm + at] : 0.0;
            }
}

// Makes up for the diagonal blocks of U being X/2: what is left there of S - U(eps_q - eps_p - w)
// goes into E. For X = 0.4, w = 0.1, eps_p = -0.5 and eps_q = -0.7 it adds 0.2 * 0.3 = 0.06.
void makeestep2(double* e, const double* x, int sw, const double* eps, double w, int nocc, int nmo, int n) {
    if (sw != 1) return;
    const int64_t mm = int64_t(nmo) * nmo;
    for (int k = 0; k < n; ++k)
        diagonal_blocks(nocc, nmo, [&](int p, int q) {
            const size_t at = size_t(q) * nmo + p;
            e[k * mm + at] += 0.5 * x[k * mm + at] * (w + eps[p] - eps[q]);
        });
}

// ------------------------------------------------------------------ the cycle

void getdjk(const double* d, double* g, int nao, int nrhs) { gnons(d, g, nao, nrhs); }

void noaccel(std::string_view keyword, double* unew, double* u, double* errors, int itermax, int64_t t, int nocc,
             int nvir, int nrhs) {
    (void)itermax;
    (void)nocc;
    (void)nvir;
    // Plain iteration keeps no history, so the CREATE and DELETE calls of the cycle need no
    // action. Keywords are compared in blank-padded form of eight characters.
    if (vep_word(keyword) == "ITER    ") cyccopyu(unew, u, errors, t, nrhs);
}

void tdhfcycle(TdxGetG getg, const TdxConverged& onconverged, const double* c, const double* eps, double w, double* d,
               double* dd, int nocc, int nvir, int nmo, int nao, int nrhs) {
    const std::string word = vep_word(VEP_CYCLE.accel);
    // Every setting other than NONE selects diisaccel.
    TdxAccel accel = word == "NONE    " ? noaccel : diisaccel;
    tdhfcyclex(VEP_CYCLE.conv, VEP_CYCLE.itermax, word, getg, accel, onconverged, c, eps, w, d, dd, nocc, nvir, nmo,
               nao, nrhs);
}

// On entry dd holds the fixed source density. On return d is the full response density and dd
// holds the two-electron matrices, so a caller that still needs the source must keep a copy.
void tdhfcyclex(double conv, int itermax, std::string_view word, TdxGetG getg, TdxAccel accel,
                const TdxConverged& onconverged, const double* c, const double* eps, double w, double* d, double* dd,
                int nocc, int nvir, int nmo, int nao, int nrhs) {
    const int64_t t = 2 * int64_t(nocc) * nvir, nn = int64_t(nao) * nao;
    fwrite(IOFILE.iw,
           "(/,2X,'VEPX:TDHFCycleX',/,/,4X,'MAXITER=',I4,/,4X,'TOLERANCE=',E13.6,/,4X,'ACCELERATION METHOD=',A,/,4X,"
           "I4,' parameters to solve of size ',I10,/,4X,'OMEGA=',E13.6,/)",
           itermax, conv, word, nrhs, t, w);
    check_resonance(eps, w, nocc, nmo);
    Block gb(std::max<int64_t>(nn * nrhs, 1)), ub(std::max<int64_t>(t * nrhs, 1));
    Block unb(std::max<int64_t>(t * nrhs, 1)), eb(std::max(nrhs, 1));
    double *g = gb.p(), *u = ub.p(), *unew = unb.p(), *err = eb.p();
    std::fill(u, u + t * nrhs, 0.0);
    // Any positive start value will do; it must differ from 0.0 or the right-hand side would be
    // skipped from the start.
    std::fill(err, err + nrhs, 1.0);
    accel("CREATE  ", unew, u, err, itermax, t, nocc, nvir, nrhs);
    int hasf = 0, hasq = 0, hasx = 0;
    checkfqx(hasf, hasq, hasx);
    // the start matrix is nmo^2 per right-hand side, within the G block's nao^2
    if (hasx != 0 && loadfqx(nullptr, 0, nullptr, 0, g, 1) == 1)
        cycinitu(u, g, nocc, nvir, nmo, nrhs);
    else
        cycinitu(u, nullptr, nocc, nvir, nmo, nrhs);
    std::copy(dd, dd + nn * nrhs, d);
    cycmaked(d, u, c, nocc, nvir, nao, nrhs);
    for (int it = 1;; ++it) {
        // getg is given all right-hand sides, while the transform and the division skip finished
        // ones. Their U and error then stay put in the plain update.
        getg(d, g, nao, nrhs);
        cycmakecdfc(g, unew, c, nocc, nvir, nao, nrhs, err, 1);
        cycmakeu(unew, eps, w, nocc, nvir, nrhs, err, 1);
        accel("ITER    ", unew, u, err, itermax, t, nocc, nvir, nrhs);
        // Starting from zero keeps the -1.0 marker out of the maximum: errors 0.0, -1.0 and 3.0e-4
        // give 3.0e-4.
        double emax = 0.0;
        for (int k = 0; k < nrhs; ++k) emax = std::max(emax, err[k]);
        int open = 0;
        for (int k = 0; k < nrhs; ++k) {
            if (err[k] <= conv) {
                // An error already at 0.0 was reported in an earlier iteration, so the message
                // appears once per right-hand side.
                if (err[k] != 0.0) {
                    if (err[k] < 0.0) err[k] = 0.0;
                    onconverged(IOFILE.iw, k + 1, err[k]);
                }
                err[k] = 0.0;
            } else {
                ++open;
            }
        }
        // The density is rebuilt from the source each time, as adding to the previous d would
        // count earlier responses again. It is done before the exit test so that d matches the
        // last U.
        std::copy(dd, dd + nn * nrhs, d);
        cycmaked(d, u, c, nocc, nvir, nao, nrhs);
        fwrite(IOFILE.iw, "('VEPX ITER',I3,':',I4,' RESPONSES NOT CONVERGED, ','MAXIMUM RESPONSE ERROR=',E13.6)", it,
               open, emax);
        // The test is at the end, so one iteration is done even for itermax = 0. Reaching itermax
        // leaves the loop just as convergence does, and the printed count of open responses tells
        // the two apart.
        if (open == 0 || it >= itermax) break;
    }
    // These matrices come from the density at the start of the last iteration, one update behind
    // d.
    std::copy(g, g + nn * nrhs, dd);
    accel("DELETE  ", unew, u, err, itermax, t, nocc, nvir, nrhs);
}

}  // namespace korvid
