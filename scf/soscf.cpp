// Second-order SCF: orbital gradient and diagonal inverse Hessian over the occupied-virtual
// rotations, the quasi-Newton (BFGS) step from the history of this SCF, and the rotation.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/fmoinf.h"
#include "core/run.h"
#include "input/contrl.h"
#include "pxj/pxj.h"
#include "scf/convergers.h"
#include "scf/scf.h"

namespace korvid {

namespace {

inline size_t pk(int i, int j) {
    if (i < j) std::swap(i, j);
    return size_t(i) * (i - 1) / 2 + j - 1;
}

double gradient_cut() { return 1.0e-03 * SCFOPT.conv; }

double absmax(const double* a, int n) {
    double m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::abs(a[i]));
    return m;
}

// In an FMO run a useless step fails this n-mer's SCF (the caller sees GMAX -123) and the
// fragment run goes on; elsewhere it ends the run.
bool fragment_run() { return FMOINF.nfg != 0; }

}  // namespace

void sograd(double* g, const double* f, const double* c, double* v, int nrot, int nocc, int nmo, int n,
            double& gmax) {
    const double cut = gradient_cut();
    const int nvir = nmo - nocc;
    if (nocc > 0 && nvir > 0 && n > 0) {
        // F C(occ) over the square F, then G(a, i) = -C(vir)^T (F C(occ)): two matrix products in
        // place of a packed-index loop per occupied orbital.
        std::vector<double> fsq(size_t(n) * n), fc(size_t(n) * nocc), gt(size_t(nvir) * nocc);
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q) fsq[size_t(q - 1) * n + p - 1] = fsq[size_t(p - 1) * n + q - 1] = f[pk(p, q)];
        const double one = 1.0, zero = 0.0, minus = -1.0;
        const char nt = 'N', tr = 'T';
        dgemm_(&nt, &nt, &n, &nocc, &n, &one, fsq.data(), &n, c, &n, &zero, fc.data(), &n);
        dgemm_(&tr, &nt, &nvir, &nocc, &n, &minus, c + size_t(nocc) * n, &n, fc.data(), &n, &zero, gt.data(), &nvir);
        for (int i = 0; i < nocc; ++i)
            for (int a = 0; a < nvir; ++a) {
                double x = gt[size_t(i) * nvir + a];
                if (std::abs(x) < cut) x = 0;
                g[size_t(i) * nvir + a] = x;
            }
    }
    (void)v;
    gmax = absmax(g, nrot);
}

void sogrro(double* g, const double* ga, const double* gb, int nrot, int /*unused1*/, int /*unused2*/, int nmo,
            int na, int nb, double& gmax) {
    const double cut = gradient_cut();
    int k = 0;
    for (int i = 1; i <= na; ++i) {
        for (int j = (i <= nb ? nb : na) + 1; j <= nmo; ++j) {
            const double a = i <= na && j > na ? ga[size_t(i - 1) * (nmo - na) + (j - na - 1)] : 0;
            const double b = i <= nb && j > nb ? gb[size_t(i - 1) * (nmo - nb) + (j - nb - 1)] : 0;
            double x;
            if (i <= nb && j <= na)
                x = b;
            else if (i <= nb) {
                x = (a + b) / 2;
                if (std::abs(x) < cut) x = 0;
            } else
                x = a;
            g[k++] = x;
        }
    }
    gmax = absmax(g, nrot);
}

void sohess(double* h, const double* e, int /*unused*/, int nmo, int na, int nb) {
    int k = 0;
    for (int i = 1; i <= na; ++i)
        for (int j = (i <= nb ? nb : na) + 1; j <= nmo; ++j) {
            const double de = e[j - 1] - e[i - 1];
            h[k++] = de <= 0.005 ? 200.0 : 1 / de;
        }
}

void sonewt(const double* h, const double* g, const double* gp, double* s, double* w1, double* w2, double* w3,
            double* x, double* y, double* hy, double& gmax, int nrot, int& itso, int iunit) {
    const bool master = PAR.maswrk != 0;
    const int stored = itso - 2;  // update triples on the file
    const bool update = itso > 1 && gmax >= gradient_cut();
    if (itso > 1 && !update) itso -= 1;
    // The last step and gradient change enter the update only where the energy curves upwards along
    // that step (s.y > 0). Across a region of negative curvature, such as a start near a saddle of
    // the orbital rotations, the update would make the inverse Hessian indefinite: its next step
    // points uphill and grows without bound. The history so far still shapes the step.
    double sy = 0;
    if (update)
        for (int i = 0; i < nrot; ++i) sy += s[i] * (g[i] - gp[i]);
    const bool curved = sy > 0;
    if (update && !curved) itso -= 1;
    if (master) {
        const int32_t parall = PAR.parall, dskwrk = PAR.dskwrk;
        PAR.parall = 0;
        PAR.dskwrk = 0;
        for (int i = 0; i < nrot; ++i) x[i] = h[i] * g[i];
        if (update) {
            for (int i = 0; i < nrot; ++i) {
                y[i] = g[i] - gp[i];
                hy[i] = h[i] * y[i];
            }
            // The history belongs to this run of second-order steps: a restarted count starts it afresh.
            seqrew(iunit);
            for (int k = 1; k <= stored; ++k) {
                int64_t len = nrot;
                sqread(iunit, w1, len);
                len = nrot;
                sqread(iunit, w2, len);
                len = nrot;
                sqread(iunit, w3, len);
                // The six dot products in one pass, each summed in order; then the two updates of
                // x and of hy in one pass, each element as by the two axpys in turn.
                double d12 = 0, d23 = 0, sg = 0, hg = 0, sy = 0, hyy = 0;
                for (int i = 0; i < nrot; ++i) {
                    d12 += w1[i] * w2[i];
                    d23 += w2[i] * w3[i];
                    sg += w1[i] * g[i];
                    hg += w3[i] * g[i];
                    sy += w1[i] * y[i];
                    hyy += w3[i] * y[i];
                }
                const double v = 1 / d12, w = 1 + v * d23;
                const double a1 = v * w * sg - v * hg, a3 = -v * sg, b1 = v * w * sy - v * hyy, b3 = -v * sy;
                for (int i = 0; i < nrot; ++i) {
                    x[i] += a1 * w1[i];
                    x[i] += a3 * w3[i];
                    hy[i] += b1 * w1[i];
                    hy[i] += b3 * w3[i];
                }
            }
            if (curved) {
                double dsy = 0, dyh = 0, sg = 0, hg = 0;
                for (int i = 0; i < nrot; ++i) {
                    dsy += s[i] * y[i];
                    dyh += y[i] * hy[i];
                    sg += s[i] * g[i];
                    hg += hy[i] * g[i];
                }
                const double v = 1 / dsy, w = 1 + v * dyh;
                const double a1 = v * w * sg - v * hg, a3 = -v * sg;
                for (int i = 0; i < nrot; ++i) {
                    x[i] += a1 * s[i];
                    x[i] += a3 * hy[i];
                }
                sqwrit(iunit, s, nrot);
                sqwrit(iunit, y, nrot);
                sqwrit(iunit, hy, nrot);
            }
        }
        for (int i = 0; i < nrot; ++i) s[i] = -x[i];
        PAR.parall = parall;
        PAR.dskwrk = dskwrk;
    }
    // Every process takes the same decision on the master's step.
    if (PAR.goparr()) pxj_bcast(2421, 'F', s, nrot, PAR.master);
    const double r = std::sqrt(vdot(s, s, nrot) / nrot);
    if (r > 1.0 && itso > 5) {
        if (master)
            fwrite(IOFILE.iw,
                   "(1X,'SOSCF ENCOUNTERS A SERIOUS PROBLEM IN -SONEWT-',/,1X,'THE ROTATION ANGLE VECTOR HAS A HUGE "
                   "NORM, SQCDF=',1P,E12.3,/,1X,'REEXAMINE STARTING VECTORS, ','APPROPRIATENESS OF YOUR SCFTYP, "
                   "ETC...')",
                   r);
        if (!fragment_run()) abrt();
        gmax = -123.0;
        return;
    }
    if (r > 0.1) {
        if (master) fwrite(IOFILE.iw, "(1X,'SOSCF IS SCALING ROTATION ANGLE MATRIX, SQCDF=',F12.6)", r);
        const double f = std::sqrt(0.1 / r);
        for (int i = 0; i < nrot; ++i) s[i] *= f;
    }
}

namespace {

// The closed-shell rotation U = [[1, X], [-X^T, 1]] (occupied first) orthonormalised in column order
// is its QR factor U R^-1, and U^T U = diag(1 + X X^T, 1 + X^T X): R is the Cholesky factor of the
// two diagonal blocks, so C U R^-1 comes from products of the occupied-virtual size alone.
// xt: the rotation parameters as they come, X^T (nv x na, column-major).
void sotran_factored(const double* xt, double* c, int nmo, int n, int na) {
    const int nv = nmo - na;
    const double one = 1.0, mone = -1.0;
    const char up = 'U', nt = 'N', tr = 'T', right = 'R';
    int info = 0;
    std::vector<double> ro(size_t(na) * na, 0.0), rv(size_t(nv) * nv, 0.0);
    for (int i = 0; i < na; ++i) ro[size_t(i) * na + i] = 1.0;
    for (int a = 0; a < nv; ++a) rv[size_t(a) * nv + a] = 1.0;
    dsyrk_(&up, &tr, &na, &nv, &one, xt, &nv, &one, ro.data(), &na);
    dsyrk_(&up, &nt, &nv, &na, &one, xt, &nv, &one, rv.data(), &nv);
    dpotrf_(&up, &na, ro.data(), &na, &info);
    if (info == 0) dpotrf_(&up, &nv, rv.data(), &nv, &info);
    if (info != 0) abrt();  // 1 + X X^T is positive definite for any X
    double* co = c;
    double* cv = c + size_t(na) * n;
    // C_o - C_v X^T and C_v + C_o X, each from the old orbitals.
    std::vector<double> no(co, co + size_t(na) * n);
    dgemm_(&nt, &nt, &n, &na, &nv, &mone, cv, &n, xt, &nv, &one, no.data(), &n);
    dgemm_(&nt, &tr, &n, &nv, &na, &one, co, &n, xt, &nv, &one, cv, &n);
    std::copy(no.begin(), no.end(), co);
    dtrsm_(&right, &up, &nt, &nt, &n, &na, &one, ro.data(), &na, co, &n);
    dtrsm_(&right, &up, &nt, &nt, &n, &nv, &one, rv.data(), &nv, cv, &n);
}

}  // namespace

void sotran(const double* x, double* c, double* u, double* q, int /*unused*/, int nmo, int n, int na, int nb,
            double gmax) {
    // A semi-empirical run (a thousand orbitals and more) takes the factored form of the closed-shell
    // rotation; ab initio runs keep the column-order Gram-Schmidt, the same factor rounded otherwise.
    if (na == nb && gmax > 1.0e-20 && na > 0 && na < nmo && n > 0 && std::string(WFNOPT.semi, 4) != "NONE") {
        sotran_factored(x, c, nmo, n, na);
        (void)u;
        (void)q;
        return;
    }
    auto U = [&](int i, int j) -> double& { return u[size_t(j - 1) * nmo + i - 1]; };
    std::fill(u, u + size_t(nmo) * nmo, 0.0);
    int k = 0;
    for (int i = 1; i <= na; ++i)
        for (int j = (i <= nb ? nb : na) + 1; j <= nmo; ++j) {
            U(i, j) = x[k];
            U(j, i) = -x[k];
            ++k;
        }
    if (na == nb && gmax <= 1.0e-20) {
        const int nv = nmo - na;
        auto X = [&](int i, int a) { return x[size_t(i - 1) * nv + (a - na - 1)]; };
        for (int i = 1; i <= na; ++i)
            for (int kk = 1; kk <= na; ++kk) {
                double s = 0;
                for (int a = na + 1; a <= nmo; ++a) s += X(i, a) * X(kk, a);
                U(i, kk) -= 0.5 * s;
            }
        for (int a = na + 1; a <= nmo; ++a)
            for (int b = na + 1; b <= nmo; ++b) {
                double s = 0;
                for (int i = 1; i <= na; ++i) s += X(i, a) * X(i, b);
                U(a, b) -= 0.5 * s;
            }
    }
    for (int i = 1; i <= nmo; ++i) U(i, i) += 1;
    // Gram-Schmidt in column order: column j takes out columns 1..j-1 in turn, then is normalised.
    // Columns go in blocks that stay in cache: a block first takes out the finished columns before
    // it, each finished column read once for the whole block, then its own columns one by one.
    // Each column meets the same operations in the same order as column by column.
    const int one = 1;
    auto take_out = [&](int i, int j) {
        const double* ui = u + size_t(i - 1) * nmo;
        double* uj = u + size_t(j - 1) * nmo;
        const double a = -ddot_(&nmo, ui, &one, uj, &one);
        daxpy_(&nmo, &a, ui, &one, uj, &one);
    };
    constexpr int kBlock = 16;
    for (int j0 = 1; j0 <= nmo; j0 += kBlock) {
        const int j1 = std::min(nmo, j0 + kBlock - 1);
        for (int i = 1; i < j0; ++i)
            for (int j = j0; j <= j1; ++j) take_out(i, j);
        for (int j = j0; j <= j1; ++j) {
            for (int i = j0; i < j; ++i) take_out(i, j);
            double* uj = u + size_t(j - 1) * nmo;
            const double norm = std::sqrt(vdot(uj, uj, nmo));
            for (int r = 0; r < nmo; ++r) uj[r] /= norm;
        }
    }
    // C = C U.
    if (n > 0 && nmo > 0) {
        std::vector<double> cu(size_t(n) * nmo);
        const double one = 1.0, zero = 0.0;
        const char nt = 'N';
        dgemm_(&nt, &nt, &n, &nmo, &nmo, &one, c, &n, u, &nmo, &zero, cu.data(), &n);
        std::copy(cu.begin(), cu.end(), c);
    }
    (void)q;
}

}  // namespace korvid
