// The IEF-PCM response matrix of an isotropic dielectric, Q = -A^-1 (Ad/2 - D) with
// A = 4 pi (f Ad/2 - D) Ad^-1 S, in the three-matrix form (S and D kept) and the one-matrix form
// (S and D remade in blocks where they are needed), and the frozen slow charges of the
// nonequilibrium solvents. Rows of A and of Q are shared out over the processes in blocks; every
// product is a BLAS level-3 call on a block.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Rows (or columns) are dealt to the processes in blocks of this many.
constexpr int kBlock = 64;

bool own_block(int b) { return !PAR.goparr() || b % std::max(1, int(PAR.nproc)) == PAR.me; }

// The geometry of the tesserae that the matrix elements need.
struct IefGeometry {
    int n = 0;
    std::vector<double> x, y, z, a, nx, ny, nz, r;  // centres, areas, outward normals, sphere radii
    IefGeometry() {
        const PcmCavity& c = PCMCAV;
        n = PCMDIM.nts;
        x.assign(c.xt.begin(), c.xt.begin() + n);
        y.assign(c.yt.begin(), c.yt.begin() + n);
        z.assign(c.zt.begin(), c.zt.begin() + n);
        a.assign(c.at.begin(), c.at.begin() + n);
        nx.resize(n);
        ny.resize(n);
        nz.resize(n);
        r.resize(n);
        for (int i = 0; i < n; ++i) {
            const int k = c.tsph[i] - 1;
            r[i] = c.re[k];
            nx[i] = (x[i] - c.xe[k]) / r[i];
            ny[i] = (y[i] - c.ye[k]) / r[i];
            nz[i] = (z[i] - c.ze[k]) / r[i];
        }
    }
    double s_self(int i) const { return 1.07 * a[i] * std::sqrt(PCM_FOURPI * a[i]) / PCM_FOURPI; }
    double s(int i, int j) const {
        if (i == j) return s_self(i);
        const double dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
        return a[i] * a[j] / (PCM_FOURPI * std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // The double layer with the normal of the column tessera.
    double d(int i, int j) const {
        if (i == j) return -s_self(i) / (2 * r[i]);
        const double dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
        const double r2 = dx * dx + dy * dy + dz * dz;
        return a[i] * a[j] * (dx * nx[j] + dy * ny[j] + dz * nz[j]) / (PCM_FOURPI * r2 * std::sqrt(r2));
    }
};

// Set while a builder runs for the TDHF response, which prints its own lines.
bool QUIET = false;

void banner() {
    if (!master() || QUIET) return;
    const int iw = IOFILE.iw;
    lwrite(iw, " -------------------");
    lwrite(iw, " -- MATRIX C^(-1) --");
    lwrite(iw, " -------------------");
    lwrite(iw);
    lwrite(iw);
}

void step(const char* text, bool blank_after = false) {
    if (!master() || QUIET) return;
    lwrite(IOFILE.iw);
    timit(1);
    lwrite(IOFILE.iw, text);
    if (blank_after) lwrite(IOFILE.iw);
}

void print_square(const char* title, const double* m, int n) {
    if (!master()) return;
    lwrite(IOFILE.iw, title);
    prsq(m, n, n, n);
}

[[noreturn]] void singular(const char* text) {
    if (master()) lwrite(IOFILE.iw, text);
    abrt();
}

// Rows r0..r1-1 of T = (f Ad/2 - D) Ad^-1 into t (leading dimension ld).
void t_rows(const IefGeometry& g, double f, int r0, int r1, double* t, int ld) {
    for (int j = 0; j < g.n; ++j) {
        const double inv = 1 / g.a[j];
        for (int i = r0; i < r1; ++i) {
            double v = -g.d(i, j);
            if (i == j) v += 0.5 * f * g.a[i];
            t[size_t(j) * ld + (i - r0)] = v * inv;
        }
    }
}

// Columns c0..c1-1 of S (or of -B = D - Ad/2) into w (leading dimension n).
void s_columns(const IefGeometry& g, int c0, int c1, double* w) {
    for (int j = c0; j < c1; ++j)
        for (int i = 0; i < g.n; ++i) w[size_t(j - c0) * g.n + i] = g.s(i, j);
}
void minus_b_columns(const IefGeometry& g, int c0, int c1, double* w) {
    for (int j = c0; j < c1; ++j)
        for (int i = 0; i < g.n; ++i) w[size_t(j - c0) * g.n + i] = g.d(i, j) - (i == j ? 0.5 * g.a[i] : 0.0);
}

void gemm(int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
    const double zero = 0;
    dgemm_("N", "N", &m, &n, &k, &alpha, a, &lda, b, &ldb, &zero, c, &ldc);
}

// Zeroes the rows of m that this process did not compute, then completes m by a global sum.
void sum_rows(std::vector<double>& m, int n, int tag) {
    if (!PAR.goparr()) return;
    for (int b = 0; b * kBlock < n; ++b) {
        if (own_block(b)) continue;
        const int r0 = b * kBlock, r1 = std::min(n, r0 + kBlock);
        for (int j = 0; j < n; ++j) std::fill(m.begin() + size_t(j) * n + r0, m.begin() + size_t(j) * n + r1, 0.0);
    }
    pxj_gsumf(tag, m.data(), int64_t(n) * n);
}

// The inverse of an LU factor (for the debug print only).
void print_inverse(const std::vector<double>& lu, const std::vector<int>& ipvt, int n) {
    std::vector<double> inv(lu);
    int lwork = std::max(1, n * kBlock), info = 0;
    std::vector<double> work(lwork);
    dgetri_(&n, inv.data(), &n, ipvt.data(), work.data(), &lwork, &info);
    print_square(" IDMM: THE A INVERSE MATRIX IS", inv.data(), n);
}

}  // namespace

double pcm_ief_f(double eps) { return (eps + 1) / (eps - 1); }

void iefcmmv(std::vector<double>& m) {
    const IefGeometry g;
    const int n = g.n;
    banner();
    step("STEP 1: COMPUTING MATRIX SI AND DI");
    m.assign(size_t(n) * n, 0.0);
    // Without a dielectric (EPS = 1) f is infinite and Q vanishes: no apparent charge at all.
    const double eps = PCMOPT.eps;
    if (eps == 1.0 || n == 0) {
        ascor_read();
        return;
    }
    const double f = pcm_ief_f(eps);
    std::vector<double> s(size_t(n) * n), d(size_t(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            s[size_t(j) * n + i] = g.s(i, j);
            d[size_t(j) * n + i] = g.d(i, j);
        }
    step("STEP 2: COMPUTING MATRIX A");
    // A = 4 pi T S, a block of rows of T at a time.
    std::vector<double> t(size_t(kBlock) * n);
    for (int b = 0; b * kBlock < n; ++b) {
        if (!own_block(b)) continue;
        const int r0 = b * kBlock, r1 = std::min(n, r0 + kBlock), nr = r1 - r0;
        for (int j = 0; j < n; ++j) {
            const double inv = 1 / g.a[j];
            for (int i = r0; i < r1; ++i) {
                double v = -d[size_t(j) * n + i];
                if (i == j) v += 0.5 * f * g.a[i];
                t[size_t(j) * nr + (i - r0)] = v * inv;
            }
        }
        gemm(nr, n, n, PCM_FOURPI, t.data(), nr, s.data(), n, m.data() + r0, n);
    }
    sum_rows(m, n, 2405);
    if (PCMOPT.iprint == 1) print_square(" IDMM: THE A MATRIX IS", m.data(), n);
    step("STEP 3: COMPUTING MATRIX A^(-1)");
    std::vector<int> ipvt(n);
    int info = 0;
    dgetrf_(&n, &n, m.data(), &n, ipvt.data(), &info);
    if (info != 0) singular(" THE A MATRIX IS SINGULAR");
    if (PCMOPT.iprint == 1) print_inverse(m, ipvt, n);
    step("STEP 4: COMPUTING MATRIX C^(-1)", true);
    // Q = -A^-1 B: the LU factor solves for the columns of -B (= D - Ad/2, made in the storage of
    // D), a block of columns per process.
    for (int i = 0; i < n; ++i) d[size_t(i) * n + i] -= 0.5 * g.a[i];
    for (int b = 0; b * kBlock < n; ++b) {
        const int c0 = b * kBlock, nc = std::min(n, c0 + kBlock) - c0;
        double* col = d.data() + size_t(c0) * n;
        if (!own_block(b)) {
            std::fill(col, col + size_t(nc) * n, 0.0);
            continue;
        }
        dgetrs_("N", &n, &nc, m.data(), &n, ipvt.data(), col, &n, &info);
    }
    if (PAR.goparr()) pxj_gsumf(2406, d.data(), int64_t(n) * n);
    m.swap(d);
    ascor_read();
}

void iefcmv1_quiet(std::vector<double>& m) {
    struct Quiet {
        bool saved;
        Quiet() : saved(QUIET) { QUIET = true; }
        ~Quiet() { QUIET = saved; }
    } hush;
    iefcmv1(m);
}

void iefcmv1(std::vector<double>& m) {
    const IefGeometry g;
    const int n = g.n;
    banner();
    step("STEP 1: COMPUTING MATRIX A");
    m.assign(size_t(n) * n, 0.0);
    const double eps = PCMOPT.eps;
    if (eps == 1.0 || n == 0) {
        ascor_read();
        return;
    }
    const double f = pcm_ief_f(eps);
    // Row blocks of T against column blocks of S, both made where they are needed.
    std::vector<double> t(size_t(kBlock) * n), w(size_t(kBlock) * n);
    for (int b = 0; b * kBlock < n; ++b) {
        if (!own_block(b)) continue;
        const int r0 = b * kBlock, r1 = std::min(n, r0 + kBlock), nr = r1 - r0;
        t_rows(g, f, r0, r1, t.data(), nr);
        for (int c0 = 0; c0 < n; c0 += kBlock) {
            const int c1 = std::min(n, c0 + kBlock);
            s_columns(g, c0, c1, w.data());
            gemm(nr, c1 - c0, n, PCM_FOURPI, t.data(), nr, w.data(), n, m.data() + size_t(c0) * n + r0, n);
        }
    }
    sum_rows(m, n, 2405);
    if (PCMOPT.iprint == 1) print_square(" IDMM: THE A MATRIX IS", m.data(), n);
    step("STEP 2: COMPUTING MATRIX A^(-1)");
    std::vector<int> ipvt(n);
    int info = 0;
    dgetrf_(&n, &n, m.data(), &n, ipvt.data(), &info);
    if (info != 0) singular("THE A MATRIX IS SINGULAR");
    {
        int lwork = std::max(1, n * kBlock);
        std::vector<double> work(lwork);
        dgetri_(&n, m.data(), &n, ipvt.data(), work.data(), &lwork, &info);
    }
    if (PCMOPT.iprint == 1) print_square(" IDMM: THE A INVERSE MATRIX IS", m.data(), n);
    step("STEP 3: COMPUTING MATRIX C^(-1)", true);
    // Row r of Q needs row r of A^-1 only: a block of rows is copied out and overwritten by its
    // product with the columns of -B.
    for (int b = 0; b * kBlock < n; ++b) {
        if (!own_block(b)) continue;
        const int r0 = b * kBlock, r1 = std::min(n, r0 + kBlock), nr = r1 - r0;
        for (int j = 0; j < n; ++j)
            std::copy(m.begin() + size_t(j) * n + r0, m.begin() + size_t(j) * n + r1, t.begin() + size_t(j) * nr);
        for (int c0 = 0; c0 < n; c0 += kBlock) {
            const int c1 = std::min(n, c0 + kBlock);
            minus_b_columns(g, c0, c1, w.data());
            gemm(nr, c1 - c0, n, 1.0, t.data(), nr, w.data(), n, m.data() + size_t(c0) * n + r0, n);
        }
    }
    sum_rows(m, n, 2406);
    ascor_read();
}

void ascor_read() {
    const int32_t ief = PCMPAR.ief;
    if (ief != 5 && ief != 8) return;
    PcmCavity& cav = PCMCAV;
    const int n = PCMDIM.nts, unit = 29;
    seqopn(unit, "ASCOR", "OLD", true, "UNFORMATTED");
    seqrew(unit);
    // A file that ends early would otherwise leave the charges silently at zero.
    auto record = [&](double* v, int64_t want, const char* which) {
        int64_t len = want;
        sqread(unit, v, len);
        if (len != want) {
            if (master())
                fwrite(IOFILE.iw,
                       "(1X,'THE FILE ASCOR ENDS BEFORE ITS ',A,' RECORD; IT MUST HOLD',I8,' SLOW CHARGES AND ONE "
                       "VALUE.')",
                       which, n);
            abrt();
        }
    };
    std::vector<double> qs(std::max(n, 1), 0.0);
    record(qs.data(), n, "FIRST");
    double value = 0;
    record(&value, 1, "SECOND");
    seqrew(unit);
    seqclo(unit, "KEEP");
    PCMCHG.qneq = value;
    std::copy(qs.begin(), qs.begin() + n, cav.qslow.begin());
    for (int p = 0; p < n; ++p) {
        double v = 1.07 * std::sqrt(PCM_FOURPI / cav.at[p]) * qs[p];
        for (int i = 0; i < n; ++i) {
            if (i == p) continue;
            const double dx = cav.xt[p] - cav.xt[i], dy = cav.yt[p] - cav.yt[i], dz = cav.zt[p] - cav.zt[i];
            v += qs[i] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        cav.vslow[p] = v;
    }
}

}  // namespace korvid
