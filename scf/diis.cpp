// DIIS: error matrices, the ring of stored iterations on the DASORT work file, the DIIS
// equations and the interpolated Fock matrices.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/blas.h"
#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/rafile.h"
#include "core/run.h"
#include "input/contrl.h"
#include "pxj/pxj.h"
#include "scf/convergers.h"
#include "scf/scf.h"

namespace korvid {

namespace {

constexpr int kDiisUnit = 20;
constexpr int kBlock = 5;
constexpr int kSplitOrder = 150;

// Packed symmetric element (i,j), 1-based.
inline size_t pk(int i, int j) {
    if (i < j) std::swap(i, j);
    return size_t(i) * (i - 1) / 2 + j - 1;
}

double dot(const double* a, const double* b, int n) {
    const int one = 1;
    return ddot_(&n, a, &one, b, &one);
}


// E = Q^T E Q, Q square of order n; w work of n*n.
void to_onb(double* e, const double* q, double* w, int n) {
    const double one = 1, zero = 0;
    dgemm_("N", "N", &n, &n, &n, &one, e, &n, q, &n, &zero, w, &n);
    dgemm_("T", "N", &n, &n, &n, &one, q, &n, w, &n, &zero, e, &n);
}

double absmax(const double* a, int64_t n) {
    double m = 0;
    for (int64_t i = 0; i < n; ++i) m = std::max(m, std::abs(a[i]));
    return m;
}

// v = P a for P square of order n: every element gets its products in the order of the columns
// of P, from zero. Four columns a pass, each element held in a register through the four sums;
// a 256-bit clone where the processor has it (the same products and sums lane by lane, no fused
// multiply-add).
[[gnu::optimize("vect-cost-model=dynamic"), gnu::target_clones("avx2", "default")]] void square_times_column(
    const double* __restrict p, const double* __restrict a, double* __restrict v, int n) {
    for (int i = 0; i < n; ++i) v[i] = 0;
    int l = 0;
    for (; l + 4 <= n; l += 4) {
        const double a0 = a[l], a1 = a[l + 1], a2 = a[l + 2], a3 = a[l + 3];
        const double *__restrict p0 = p + size_t(l) * n, *__restrict p1 = p0 + n, *__restrict p2 = p1 + n,
                     *__restrict p3 = p2 + n;
        for (int i = 0; i < n; ++i) {
            double t = v[i];
            t += p0[i] * a0;
            t += p1[i] * a1;
            t += p2[i] * a2;
            t += p3[i] * a3;
            v[i] = t;
        }
    }
    for (; l < n; ++l) {
        const double al = a[l];
        const double* __restrict pl = p + size_t(l) * n;
        for (int i = 0; i < n; ++i) v[i] += pl[i] * al;
    }
}

}  // namespace

void submt(double* a, int n) {
    auto A = [&](int i, int j) -> double& { return a[size_t(j) * n + i]; };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            A(j, i) -= A(i, j);
            A(i, j) = -A(j, i);
        }
        A(i, i) = 0;
    }
}

void diiser(const double* a, const double* p, const double* x, double* e, double* v, int n, int nn, int k,
            int kmax) {
    const bool split = PAR.goparr() && n > kSplitOrder;
    BlockTurns turns;
    // P square, so that (P A)_ic is summed for all i at once, column by column of P: each element
    // still gets its products in the order l = 1..n, from zero, but no sum waits on the one before.
    std::vector<double> sq(size_t(n) * n);
    expnd(p, sq.data(), n, 0);
    for (int c = 0; c < n; ++c) {
        double* ec = e + size_t(c) * n;
        if (split && !turns.mine(c / kBlock)) {
            if (k == 1) std::fill(ec, ec + n, 0.0);
            continue;
        }
        const double* ac = a + size_t(c) * n;
        square_times_column(sq.data(), ac, v, n);
        for (int i = 0; i < n; ++i) {
            double s = dot(v, x + size_t(i) * n, n);
            if (std::abs(s) < 1.0e-15) s = 0;
            ec[i] = k == 1 ? s : ec[i] + s;
        }
    }
    if (split) {
        turns.finish();
        if (k == kmax) pxj_gsumf(2411, e, nn);
    }
    if (k == kmax) submt(e, n);
}

void diiseq(double* a, int n, const double* b, int /*unused*/, int m) {
    std::vector<int> idx(static_cast<size_t>(n));
    idx[0] = 1;
    for (int r = 1; r < n; ++r) idx[size_t(r)] = m - n + 1 + r;
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) a[size_t(c) * n + r] = b[pk(idx[size_t(r)], idx[size_t(c)])];
}

void diis(const Word8& scftyp, int iw, int& itdiis, const double* q, double* fa, double* fb, double* ea, double* eb,
          double* w1, double* a, double* c, int32_t* ipvt, double* b, int32_t* iodiis, double* w2, int n, int l2,
          int nn, int itlim, int lb, int nrec, double& derr, int& closed, int prinit) {
    (void)w2;
    const bool master = PAR.maswrk != 0;
    const bool dbug = master && (OUTPUT.nprint == 5 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "DIIS");
    const bool uhf = scftyp == "UHF";
    const int maxdii = DIISSO.maxdii;
    DIISSO.idiisf = kDiisUnit;

    if (itdiis >= itlim) {
        if (OPNNFT.iopen[kDiisUnit] != 0) raclos(kDiisUnit, "DELETE");
        closed = 1;
        return;
    }
    if (closed != 0) {
        raopen(kDiisUnit, iodiis, 0, nrec, nn, -5);
        closed = 0;
    }

    to_onb(ea, q, w1, n);
    if (uhf) to_onb(eb, q, w1, n);
    if (dbug) {
        fwrite(iw, "(1X,A)", "ERROR MATRIX IN O.N.B.");
        prsq(ea, n, n, n);
    }
    derr = absmax(ea, nn);
    if (uhf) derr += absmax(eb, nn);
    if (derr > DIISSO.ethrsh && itdiis == 1) return;

    // Store this iteration in its slot of the ring.
    auto slot = [&](int stored) { return (stored - 1) % maxdii + 1; };
    const int here = slot(itdiis);
    rawrit(kDiisUnit, iodiis, ea, nn, here, 0);
    rawrit(kDiisUnit, iodiis, fa, l2, 2 * maxdii + here, 0);
    if (uhf) {
        rawrit(kDiisUnit, iodiis, eb, nn, maxdii + here, 0);
        rawrit(kDiisUnit, iodiis, fb, l2, 3 * maxdii + here, 0);
    }
    itdiis += 1;
    const int m = itdiis;
    const double d = uhf ? (dot(ea, ea, nn) + dot(eb, eb, nn)) / 2 : dot(ea, ea, nn);

    if (m == 2) {
        if (prinit != 0 && master) fwrite(iw, "(10X,'* * *   INITIATING DIIS PROCEDURE   * * *')");
        std::fill(b, b + lb, 0.0);
        b[pk(1, 1)] = 0;
        b[pk(2, 1)] = -1;
        b[pk(2, 2)] = d;
        return;
    }

    b[pk(m, 1)] = -1;
    b[pk(m, m)] = d;
    int nsz = std::min(m, maxdii);
    // Stored iterations are numbered 1..m-1; the current one is m-1.
    for (int k = m - nsz + 1; k <= m - 2; ++k) {
        raread(kDiisUnit, iodiis, w1, nn, slot(k), 0);
        double s = dot(w1, ea, nn);
        if (uhf) {
            raread(kDiisUnit, iodiis, w1, nn, maxdii + slot(k), 0);
            s = (s + dot(w1, eb, nn)) / 2;
        }
        b[pk(m, k + 1)] = s;
    }
    if (dbug) {
        fwrite(iw, "(1X,A)", "DIIS EQUATIONS");
        prtril(b, m);
    }

    for (;;) {
        diiseq(a, nsz, b, 0, m);
        std::fill(c, c + nsz, 0.0);
        c[0] = -1;
        int info = 0;
        slvleq(a, c, ipvt, nsz, nsz, 0, info);
        if (info == 0) break;
        if (nsz - 1 <= 1) {
            if (master) fwrite(iw, "(1X,A)", "DIIS EQUATIONS ARE SINGULAR, BOMBING");
            abrt();
        }
        nsz -= 1;
        if (master) fwrite(iw, "(1X,A)", "REDUCING DIIS EQUATION SIZE BY 1 FOR NUMERICAL STABILITY");
    }
    if (dbug) {
        fwrite(iw, "(1X,A)", "DIIS INTERPOLATION COEFFICIENTS");
        fwrite(iw, "(1X,5F13.8)", std::span<const double>(c, size_t(nsz)));
    }

    // The window: the last nsz-1 stored iterations, the oldest first.
    auto interpolate = [&](double* f, int group) {
        std::fill(f, f + l2, 0.0);
        for (int i = 2; i <= nsz; ++i) {
            const int k = m - nsz + i - 1;
            raread(kDiisUnit, iodiis, w1, l2, group * maxdii + slot(k), 0);
            const double ci = c[i - 1];
            for (int j = 0; j < l2; ++j) f[j] += ci * w1[j];
        }
        if (PAR.goparr()) pxj_bcast(2412, 'F', f, l2, PAR.master);
    };
    interpolate(fa, 2);
    if (dbug) {
        fwrite(iw, "(1X,A)", "DIIS INTERPOLATED ALPHA FOCK MATRIX IS");
        prtril(fa, n);
    }
    if (uhf) {
        interpolate(fb, 3);
        if (dbug) {
            fwrite(iw, "(1X,A)", "DIIS INTERPOLATED BETA FOCK MATRIX IS");
            prtril(fb, n);
        }
    }
}

}  // namespace korvid
