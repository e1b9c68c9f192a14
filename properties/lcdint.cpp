// One-electron integrals of the energy decomposition that the ordinary one-electron code does not
// give: the attraction of the basis to a single nucleus (so that the attraction of every LMO can
// be split by atom) and the x, y, z parts of the kinetic energy.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/edcomp.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

constexpr int kMaxL = 5;           // angular types s..g
constexpr int kMaxPair = 15 * 15;  // component pairs of two g shells
constexpr double kTwoOverSqrtPi = 1.1283791670955126;

// One-dimensional Gauss-Hermite sums (hermite_1d) of one direction.
struct Table1d {
    double v[kMaxL][kMaxL + 2];
};

struct CompPair {
    int i, j;
    CartPow pi, pj;
    int64_t pos;  // packed position, 0-based
};

void spdfg_only(const char* who) {
    int lmax = 0;
    baschk(lmax);
    if (lmax > 4) {
        if (master()) lwrite(6, std::string(who) + ": CODE IS SPDFG LIMITED");
        abrt();
    }
}

// Walks the shell pairs of this process's share and, inside each, the primitive pairs that pass
// the screening; prim(ii, jj, pairs, np, dfac, alpha, beta, p, P) adds the primitive pair's part to
// the block accumulators, and store(pairs, np) puts the block into the packed matrices.
template <class Prim, class Store>
void shell_pairs(Prim&& prim, Store&& store) {
    if (WERMIT.w[1] == 0) sethermite();
    const double tol = OUTPUT.itol * 2.30258;
    const bool parallel = PAR.goparr();
    const int nproc = parallel ? std::max(1, int(PAR.nproc)) : 1;
    double pnrm[36];
    for (int c = 1; c <= 35; ++c) pnrm[c] = component_norm(c);
    std::vector<CompPair> pairs(kMaxPair);
    std::vector<double> dfac(kMaxPair);
    int64_t counter = PAR.me - 1;
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const int ia = NSHEL.katom[ii];
        const double* a = INFOA.c[ia].data();
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        const int loci = NSHEL.kloc[ii] - mini;
        for (int jj = 1; jj <= ii; ++jj) {
            ++counter;
            if (parallel && counter % nproc != 0) continue;
            const double* b = INFOA.c[NSHEL.katom[jj]].data();
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int locj = NSHEL.kloc[jj] - minj;
            const bool iandj = ii == jj;
            const double rr =
                (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            int np = 0;
            for (int i = mini; i <= maxi; ++i)
                for (int j = minj; j <= (iandj ? i : maxj); ++j) {
                    CompPair& cp = pairs[np++];
                    cp.i = i;
                    cp.j = j;
                    cp.pi = cart_powers(i);
                    cp.pj = cart_powers(j);
                    int64_t n = loci + i, m = locj + j;
                    if (n < m) std::swap(n, m);
                    cp.pos = n * (n - 1) / 2 + m - 1;
                }
            store(pairs.data(), np, true);
            for (int pa = i1; pa <= i2; ++pa) {
                const double alpha = NSHEL.ex[pa];
                for (int pb = j1; pb <= (iandj ? pa : j2); ++pb) {
                    const double beta = NSHEL.ex[pb];
                    const double p = alpha + beta;
                    const double arg = alpha * beta * rr / p;
                    if (arg > tol) continue;
                    const double e = std::exp(-arg);
                    const double pc[3] = {(alpha * a[0] + beta * b[0]) / p, (alpha * a[1] + beta * b[1]) / p,
                                          (alpha * a[2] + beta * b[2]) / p};
                    const double f = (iandj && pa != pb) ? 2.0 : 1.0;
                    for (int k = 0; k < np; ++k) {
                        const CompPair& cp = pairs[k];
                        if (iandj && minj == 1 && cp.j == 1 && cp.i > 1 && cp.i <= 4) {
                            // L shell p-s element: the two primitive orders carry different coefficients.
                            double d = component_coef(cp.i, pa) * component_coef(1, pb);
                            if (pa != pb) d += component_coef(cp.i, pb) * component_coef(1, pa);
                            dfac[k] = d * e;
                        } else {
                            dfac[k] =
                                component_coef(cp.i, pa) * pnrm[cp.i] * component_coef(cp.j, pb) * pnrm[cp.j] * e * f;
                        }
                    }
                    prim(ii, jj, pairs.data(), np, dfac.data(), beta, p, pc, a, b);
                }
            }
            store(pairs.data(), np, false);
        }
    }
}

}  // namespace

void vijint(double* h, int iatom, int num, int64_t nx) {
    (void)num;
    // A semi-empirical run has no Gaussian basis: its one-electron set-up stands in.
    if (std::string(WFNOPT.semi, 4) != "NONE") {
        SEMI_HOOKS.mpcint();
        return;
    }
    spdfg_only("VIJINT");
    const bool dbg = OUTPUT.nprint == 3 || RUNOPT.exetyp == "DEBUG" || (RUNOPT.exetyp == "INT1" && master());
    if (dbg && master()) fwrite(6, "(/,10X,20(1H*),/,10X,'1 ELECTRON INTEGRALS',/,10X,20(1H*))");
    if (PAR.goparr()) std::fill(h, h + nx, 0.0);
    const double* cn = INFOA.c[iatom].data();
    std::vector<double> acc(kMaxPair);
    auto prim = [&](int ii, int jj, const CompPair* pairs, int np, const double* dfac, double, double p,
                    const double* pc, const double* a, const double* b) {
        const int lit = NSHEL.ktype[ii], ljt = NSHEL.ktype[jj];
        const int nroots = (lit + ljt - 2) / 2 + 1;
        const double dv = kTwoOverSqrtPi / p;
        ROOT.xx = p * ((pc[0] - cn[0]) * (pc[0] - cn[0]) + (pc[1] - cn[1]) * (pc[1] - cn[1]) +
                       (pc[2] - cn[2]) * (pc[2] - cn[2]));
        ROOT.nroots = nroots;
        rys_roots();
        for (int r = 1; r <= nroots; ++r) {
            const double u = p * ROOT.u[r], w = ROOT.w[r];
            const double s = 1.0 / (p + u), t = std::sqrt(s);
            Table1d vx, vy, vz;
            hermite_1d(lit, ljt, nroots, t, (u * cn[0] + p * pc[0]) * s, a[0], b[0], 1.0, vx.v);
            hermite_1d(lit, ljt, nroots, t, (u * cn[1] + p * pc[1]) * s, a[1], b[1], 1.0, vy.v);
            hermite_1d(lit, ljt, nroots, t, (u * cn[2] + p * pc[2]) * s, a[2], b[2], -w, vz.v);
            for (int k = 0; k < np; ++k) {
                const CompPair& cp = pairs[k];
                acc[k] += dfac[k] * dv * vx.v[cp.pi.lx][cp.pj.lx] * vy.v[cp.pi.ly][cp.pj.ly] * vz.v[cp.pi.lz][cp.pj.lz];
            }
        }
    };
    auto store = [&](const CompPair* pairs, int np, bool start) {
        if (start)
            std::fill(acc.begin(), acc.begin() + np, 0.0);
        else
            for (int k = 0; k < np; ++k) h[pairs[k].pos] = acc[k];
    };
    shell_pairs(prim, store);
    if (dbg) {
        if (master()) lwrite(6, "BARE NUCLEUS HAMILTONIAN INTEGRALS (H=T+V)");
        prtril(h, INFOA.num);
    }
    if (PAR.goparr()) pxj_gsumf(1320, h, nx);
    if (dbg && master()) fwrite(6, "(1X,'...... END OF ONE-ELECTRON INTEGRALS ......')");
}

void kinetic_xyz(double* tx, double* ty, double* tz, int64_t nx) {
    spdfg_only("TXYZ");
    std::fill(tx, tx + nx, 0.0);
    std::fill(ty, ty + nx, 0.0);
    std::fill(tz, tz + nx, 0.0);
    std::vector<double> ax(kMaxPair), ay(kMaxPair), az(kMaxPair);
    auto prim = [&](int ii, int jj, const CompPair* pairs, int np, const double* dfac, double beta, double p,
                    const double* pc, const double* a, const double* b) {
        const int lit = NSHEL.ktype[ii], ljt = NSHEL.ktype[jj];
        const int npts = (lit - 1 + ljt + 1) / 2 + 1;  // exact up to the power nj + 2
        const double t = 1.0 / std::sqrt(p);
        Table1d s[3];
        for (int d = 0; d < 3; ++d) hermite_1d(lit, ljt + 2, npts, t, pc[d], a[d], b[d], t, s[d].v);
        // The kinetic factor of one direction for powers m (shell ii) and n (shell jj).
        auto kin = [&](const Table1d& sd, int m, int n) {
            double k = beta * (2 * n + 1) * sd.v[m][n] - 2 * beta * beta * sd.v[m][n + 2];
            if (n >= 2) k -= 0.5 * n * (n - 1) * sd.v[m][n - 2];
            return k;
        };
        for (int k = 0; k < np; ++k) {
            const CompPair& cp = pairs[k];
            const double sx = s[0].v[cp.pi.lx][cp.pj.lx], sy = s[1].v[cp.pi.ly][cp.pj.ly],
                         sz = s[2].v[cp.pi.lz][cp.pj.lz];
            ax[k] += dfac[k] * kin(s[0], cp.pi.lx, cp.pj.lx) * sy * sz;
            ay[k] += dfac[k] * sx * kin(s[1], cp.pi.ly, cp.pj.ly) * sz;
            az[k] += dfac[k] * sx * sy * kin(s[2], cp.pi.lz, cp.pj.lz);
        }
    };
    auto store = [&](const CompPair* pairs, int np, bool start) {
        if (start) {
            std::fill(ax.begin(), ax.begin() + np, 0.0);
            std::fill(ay.begin(), ay.begin() + np, 0.0);
            std::fill(az.begin(), az.begin() + np, 0.0);
        } else {
            for (int k = 0; k < np; ++k) {
                tx[pairs[k].pos] = ax[k];
                ty[pairs[k].pos] = ay[k];
                tz[pairs[k].pos] = az[k];
            }
        }
    };
    shell_pairs(prim, store);
    if (PAR.goparr()) {
        std::vector<double> all(3 * nx);
        std::copy(tx, tx + nx, all.begin());
        std::copy(ty, ty + nx, all.begin() + nx);
        std::copy(tz, tz + nx, all.begin() + 2 * nx);
        pxj_gsumf(1310, all.data(), 3 * nx);
        std::copy(all.begin(), all.begin() + nx, tx);
        std::copy(all.begin() + nx, all.begin() + 2 * nx, ty);
        std::copy(all.begin() + 2 * nx, all.end(), tz);
    }
}

double lmo_expectation(const double* c, const double* ao, int num) {
    // sum over mu >= nu of w C(mu) A(mu, nu) C(nu), w = 2 off the diagonal.
    double x = 0;
    int64_t k = 0;
    for (int mu = 0; mu < num; ++mu) {
        double row = 0;
        for (int nu = 0; nu < mu; ++nu) row += ao[k++] * c[nu];
        x += c[mu] * (2.0 * row + ao[k++] * c[mu]);
    }
    return x;
}

void txyz(const double* c, double* kec, const double* occ, int num, int nlcd, int na) {
    spdfg_only("TXYZ");
    const int64_t nx = int64_t(num) * (num + 1) / 2;
    std::vector<double> t(3 * nx);
    kinetic_xyz(t.data(), t.data() + nx, t.data() + 2 * nx, nx);
    if (RUNOPT.exetyp == "TXYZ" && master()) {
        const char* name[3] = {"TX", "TY", "TZ"};
        for (int d = 0; d < 3; ++d) {
            lwrite(6, name[d]);
            prtril(t.data() + d * nx, num);
        }
    }
    for (int i = 0; i < nlcd; ++i) {
        for (int d = 0; d < 3; ++d)
            kec[i + int64_t(nlcd) * d] =
                i < na ? occ[i] * lmo_expectation(c + int64_t(num) * i, t.data() + d * nx, num) : 0.0;
        kec[i + int64_t(nlcd) * 3] = kec[i] + kec[i + nlcd] + kec[i + 2 * int64_t(nlcd)];
    }
    if (!master()) return;
    fwrite(6, "(A)", "");
    lwrite(6, "CARTESIAN COMPONENTS OF THE KINETIC ENERGY");
    fwrite(6, "(A)", "");
    fwrite(6, "(1X,'LMO',7X,'KE(X)',8X,'KE(Y) ',8X,'KE(Z) ',9X,'TOTAL ')");
    for (int i = 0; i < nlcd; ++i)
        fwrite(6, "(1X,I3,4(2X,F12.6))", i + 1, kec[i], kec[i + nlcd], kec[i + 2 * int64_t(nlcd)],
               kec[i + 3 * int64_t(nlcd)]);
}

}  // namespace korvid
