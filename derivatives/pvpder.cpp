/*
 * Computes nuclear derivatives of the p.V.p integrals, nuclear attraction between momentum
 * operators, by Rys roots and Hermite quadrature. One loop over shells, primitives and charges
 * serves both parts: hfpvp differentiates the charge centres, dpvpint the basis functions. Each
 * passes a receiver that adds the terms to the gradient or, in RESC mode, to one packed matrix per
 * nuclear coordinate. In that mode hfpvp must run first: it clears the matrices, while dpvpint
 * adds to them, sums them over the processes and can write them to file.
 */
#include "derivatives/pvpder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/printers.h"
#include "core/rafile.h"
#include "core/run.h"
#include "core/tables.h"
#include "derivatives/derivatives.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr int kLd = 9;  // powers kept: g shell, its derivative and the momentum operator
constexpr double kTwoOverSqrtPi = 1.1283791670955;
using Fac = double[kLd][kLd];

// f[m][k] = scale sum_h W_h (x - a)^m (x - b)^k [(x - c) when withc], x = q + t H_h, for
// m <= mi, k <= nk, with npts points.
void hermite(int mi, int nk, int npts, double t, double q, double a, double b, double scale, Fac& f,
             bool withc = false, double c = 0) {
    // The tables hold the rules of 1, 2, 3 and more points one after another from index 1, so the
    // 3-point rule starts at 3*2/2 + 1 = 4.
    const int base = npts * (npts - 1) / 2 + 1;
    for (int m = 0; m <= mi; ++m)
        for (int k = 0; k <= nk; ++k) f[m][k] = 0;
    for (int h = 0; h < npts; ++h) {
        const double x = q + t * HERMIT.h[base + h];
        double pm = WERMIT.w[base + h] * scale * (withc ? x - c : 1.0);
        // pm and v gain one factor x - a or x - b per turn, so each power is built from the one
        // before.
        for (int m = 0; m <= mi; ++m) {
            double v = pm;
            for (int k = 0; k <= nk; ++k) {
                f[m][k] += v;
                v *= x - b;
            }
            pm *= x - a;
        }
    }
}

// Bra derivative of plain factors: d(i,j) = 2 ai f(i+1,j) - i f(i-1,j), i < li, j < lj.
void deri(Fac& d, const Fac& f, int li, int lj, double ai) {
    // Differentiating the exponential raises the power by one, differentiating the polynomial
    // lowers it: i = 2 and ai = 0.5 give f(3,j) - 2 f(1,j). f must be filled up to row li.
    for (int i = 0; i < li; ++i)
        for (int j = 0; j < lj; ++j) d[i][j] = 2 * ai * f[i + 1][j] - (i > 0 ? i * f[i - 1][j] : 0.0);
}

// RESC keeps the derivative integrals themselves; otherwise they are contracted with the density
// into GRAD.de.
bool resc_mode() { return RELWFN.method == "RESC"; }

// Zero-based index into a packed lower triangle for orbital numbers from 1, in either order: (3,2)
// and (2,3) both give 3 + 2 - 1 = 4.
inline int64_t packed(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

struct Comp {
    int i, j, xi, yi, zi, xj, yj, zj;
    int64_t mu, nu;
};

// Work shared as the p.V.p integrals share it: bra shells from the counter, else pairs in turn.
struct Share {
    bool dlb;
    int nproc, me;
    int64_t counter = -1, next = -1;
    // The first ticket is drawn here and another only once it is used, so bra must be asked with
    // rising ii. The destructor resets the counter, so one Share serves one pass over the shells.
    Share() {
        nproc = PAR.goparr() ? std::max(1, int(PAR.nproc)) : 1;
        me = PAR.me;
        dlb = nproc > 1 && PAR.ibtyp == 1;
        if (dlb) pxj_dlbnext(next);
    }
    bool bra(int ii) {
        if (!dlb) return true;
        if (ii - 1 != next) return false;
        pxj_dlbnext(next);
        return true;
    }
    // Without the counter each process meets the same pairs in the same order and numbers them
    // alike: of 3 processes, number 1 takes pairs 1, 4, 7. With it, a whole bra shell is the unit
    // of work.
    bool pair() { return dlb || nproc == 1 || (++counter) % nproc == me; }
    ~Share() {
        if (dlb) pxj_dlbreset();
    }
};

bool exetyp_is(const char* a, const char* b) { return RUNOPT.exetyp == a || RUNOPT.exetyp == b; }

void banner(const char* text, int width) {
    const std::string rule(width, '-');
    fwrite(6, "(/,10X,A,/,10X,A,/,10X,A)", rule, std::string(text), rule);
}

// The shared loop: hf selects the charge-centre part (unordered pairs) or the basis-function
// part (ordered pairs). add(atom, k, mu, nu, value) receives each weighted term.
template <class Add>
void pvp_derivative_loop(bool hf, const double* p, Add add) {
    // The weight of the one-point rule is not zero once the tables are filled.
    if (WERMIT.w[1] == 0) sethermite();
    // The factor is ln 10: a primitive pair is dropped once exp(-arg) falls below 10^-itol.
    const double tol = OUTPUT.itol * 2.30258;
    const bool resc = resc_mode();
    const double c2 = RELWFN.clight2;
    double pnrm[85];
    for (int c = 1; c <= 84; ++c) pnrm[c] = component_norm(c);
    const int nsh = NSHEL.nshell, nat = INFOA.nat;
    Share share;
    std::vector<Comp> comps;
    std::vector<double> w;
    for (int ii = 1; ii <= nsh; ++ii) {
        if (!share.bra(ii)) continue;
        const int ia = NSHEL.katom[ii];
        const double* a3 = INFOA.c[ia].data();
        const int lit = NSHEL.ktype[ii], mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        const int loci = NSHEL.kloc[ii] - mini;
        // The charge derivative is symmetric in the pair, so one visit is enough. The other part
        // differentiates only the bra; the ket's derivative comes from the visit with the shells
        // swapped.
        for (int jj = 1; jj <= (hf ? ii : nsh); ++jj) {
            if (!share.pair()) continue;
            const int ja = NSHEL.katom[jj];
            const double* b3 = INFOA.c[ja].data();
            const int ljt = NSHEL.ktype[jj], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int locj = NSHEL.kloc[jj] - minj;
            const bool same = ii == jj;
            double rr = 0;
            for (int k = 0; k < 3; ++k) rr += (a3[k] - b3[k]) * (a3[k] - b3[k]);
            // With the momentum operators and the derivative one direction reaches degree lit +
            // ljt + 1, and n Hermite points are exact up to 2n - 1. Two s shells (lit = ljt = 1)
            // have degree 3 and get 3/2 + 1 = 2 points.
            const int nroots = (lit + ljt + 1) / 2 + 1;
            comps.clear();
            w.clear();
            for (int i = mini; i <= maxi; ++i)
                for (int j = minj; j <= ((hf && same) ? i : maxj); ++j) {
                    const CartPow& pi = cart_powers(i);
                    const CartPow& pj = cart_powers(j);
                    const int64_t mu = loci + i, nu = locj + j;
                    comps.push_back({i, j, pi.lx, pi.ly, pi.lz, pj.lx, pj.ly, pj.lz, mu, nu});
                    // Pair weight of the mode (see the header).
                    double wt;
                    const double pmn = resc ? 1.0 : p[packed(mu, nu)];
                    // An off-diagonal element stands for both orders of the pair, so it weighs
                    // twice a diagonal one.
                    if (hf) wt = resc ? 1.0 : (mu == nu ? pmn / (4 * c2) : pmn / (2 * c2));
                    else wt = resc ? (mu == nu ? 2.0 : 1.0) : pmn / (2 * c2);
                    w.push_back(wt);
                }
            for (int pa = i1; pa <= i2; ++pa) {
                const double ai = NSHEL.ex[pa];
                for (int pb = j1; pb <= j2; ++pb) {
                    const double aj = NSHEL.ex[pb];
                    const double aa = ai + aj, ainv = 1 / aa;
                    const double arg = ai * aj * rr * ainv;
                    if (arg > tol) continue;
                    const double fac = std::exp(-arg);
                    double pc[3];
                    for (int k = 0; k < 3; ++k) pc[k] = (ai * a3[k] + aj * b3[k]) * ainv;
                    std::vector<double> dij(comps.size());
                    // For s functions each of the three Hermite sums gives sqrt(pi), which makes
                    // the prefactor the usual 2 pi / aa of nuclear attraction. The order of dij is
                    // that of comps.
                    for (size_t q = 0; q < comps.size(); ++q)
                        dij[q] = w[q] * fac * component_coef(comps[q].i, pa) * pnrm[comps[q].i] *
                                 component_coef(comps[q].j, pb) * pnrm[comps[q].j] * kTwoOverSqrtPi * ainv;
                    for (int ic = 1; ic <= nat; ++ic) {
                        const double zq = -INFOA.zan[ic];
                        if (zq == 0) continue;
                        const double* cc = INFOA.c[ic].data();
                        double pcx = 0;
                        for (int k = 0; k < 3; ++k) pcx += (pc[k] - cc[k]) * (pc[k] - cc[k]);
                        // rys_roots works through the shared ROOT: the argument and the number of
                        // roots must be set before the call, and u and w are read after it.
                        ROOT.xx = aa * pcx;
                        ROOT.nroots = nroots;
                        rys_roots();
                        double acc[3 * 35 * 35] = {};
                        for (int r = 1; r <= nroots; ++r) {
                            const double uu = aa * ROOT.u[r], ww = ROOT.w[r];
                            // At each root the charge acts as a Gaussian of exponent uu at its
                            // centre. Its product with the pair's Gaussian has exponent aa + uu
                            // and centre q0.
                            const double ps = 1 / (aa + uu), tt = std::sqrt(ps);
                            double q0[3];
                            for (int k = 0; k < 3; ++k) q0[k] = (aa * pc[k] + uu * cc[k]) * ps;
                            // Charge and root weight go into the z factor alone, so that each
                            // product of three directions carries them once.
                            const double sc[3] = {1.0, 1.0, zq * ww};
                            Fac f[3], d[3], g[3], e[3];
                            // Direction k of every component: the sum over the three terms, each a
                            // product of three factors, where factor k is differentiated (dmom in the
                            // term's own direction, dplain elsewhere) and the term's direction takes
                            // its moment factor d.
                            auto add_terms = [&](const Fac (&dmom)[3], const Fac (&dplain)[3]) {
                                for (size_t q = 0; q < comps.size(); ++q) {
                                    const Comp& c = comps[q];
                                    const int ix[3] = {c.xi, c.yi, c.zi}, jx[3] = {c.xj, c.yj, c.zj};
                                    for (int k = 0; k < 3; ++k) {
                                        double v = 0;
                                        // For k = 0 the terms are dmom[0] f[1] f[2], dplain[0]
                                        // d[1] f[2] and dplain[0] f[1] d[2]. f and d are captured
                                        // by reference and must be filled before the call.
                                        for (int term = 0; term < 3; ++term) {
                                            double prod = 1;
                                            for (int m = 0; m < 3; ++m) {
                                                const bool der = m == k, mom = m == term;
                                                const Fac& src = der ? (mom ? dmom[m] : dplain[m]) : (mom ? d[m] : f[m]);
                                                prod *= src[ix[m]][jx[m]];
                                            }
                                            v += prod;
                                        }
                                        acc[3 * q + k] += v;
                                    }
                                }
                            };
                            if (hf) {
                                // Plain factors, their centre derivatives, both through the p.V.p form.
                                Fac fd[3], dd[3];
                                for (int k = 0; k < 3; ++k) {
                                    hermite(lit, ljt, nroots, tt, q0[k], a3[k], b3[k], sc[k], f[k]);
                                    // Moving the charge differentiates exp(-uu (x - c)^2), which
                                    // brings down the factor 2 uu (x - c).
                                    hermite(lit, ljt, nroots, tt, q0[k], a3[k], b3[k], 2 * uu * sc[k], fd[k], true,
                                            cc[k]);
                                    qrdderij(d[k], f[k], lit, ljt, ai, aj);
                                    qrdderij(dd[k], fd[k], lit, ljt, ai, aj);
                                }
                                add_terms(dd, fd);
                            } else {
                                for (int k = 0; k < 3; ++k) {
                                    // gderi reads row i + 1 of d, so d and the f behind it must
                                    // reach one bra power further than in the other branch.
                                    hermite(lit + 1, ljt, nroots, tt, q0[k], a3[k], b3[k], sc[k], f[k]);
                                    qrdderij(d[k], f[k], lit + 1, ljt, ai, aj);
                                    deri(e[k], f[k], lit, ljt, ai);
                                }
                                gderi(&g[0][0][0], &g[1][0][0], &g[2][0][0], &d[0][0][0], &d[1][0][0], &d[2][0][0], kLd,
                                      lit, ljt, ai);
                                add_terms(g, e);
                            }
                        }
                        const int target = hf ? ic : ia;
                        for (size_t q = 0; q < comps.size(); ++q)
                            for (int k = 0; k < 3; ++k)
                                add(target, k, comps[q].mu, comps[q].nu, dij[q] * acc[3 * q + k]);
                    }
                }
            }
        }
    }
}

}  // namespace

// The recurrence of deri for three directions, on flat arrays with ld values per row. d needs lit
// + 1 rows and must not overlap g, because row i - 1 of d is read after row i - 1 of g is written.
void gderi(double* gx, double* gy, double* gz, const double* dx, const double* dy, const double* dz, int ld, int lit,
           int ljt, double ai) {
    double* g[3] = {gx, gy, gz};
    const double* d[3] = {dx, dy, dz};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < lit; ++i)
            for (int j = 0; j < ljt; ++j)
                g[k][i * ld + j] = 2 * ai * d[k][(i + 1) * ld + j] - (i > 0 ? i * d[k][(i - 1) * ld + j] : 0.0);
}

void hfpvp(const double* p, double* fd, int64_t l2) {
    const int nat = INFOA.nat;
    const bool resc = resc_mode();
    if (resc) std::fill(fd, fd + 3 * nat * l2, 0.0);
    double* grad = GRAD.de.data();
    pvp_derivative_loop(true, p, [&](int atom, int k, int64_t mu, int64_t nu, double v) {
        // Each coordinate has its own block of l2 elements: y of atom 2 starts at 4 * l2.
        if (resc) fd[(3 * (atom - 1) + k) * l2 + packed(mu, nu)] += v;
        else grad[3 * (atom - 1) + k] += v;
    });
    if (PAR.maswrk && exetyp_is("DEBUG", "HELFEY") && !resc) {
        banner("HELLMANN-FEYNMAN PVP FORCE", 22);
        egout(grad, nat);
    }
}

void dpvpint(const double* p, double* fd, int64_t l2, int32_t* ioda) {
    const int nat = INFOA.nat;
    const bool resc = resc_mode();
    double* grad = GRAD.de.data();
    pvp_derivative_loop(false, p, [&](int atom, int k, int64_t mu, int64_t nu, double v) {
        if (resc) fd[(3 * (atom - 1) + k) * l2 + packed(mu, nu)] += v;
        else grad[3 * (atom - 1) + k] += v;
    });
    if (PAR.maswrk && exetyp_is("DEBUG", "TVDER") && !resc) {
        banner("GRADIENT INCLUDING PVP AO DERIVATIVE TERMS", 42);
        egout(grad, nat);
    }
    if (!resc) return;
    // This one sum covers hfpvp's share as well; had that been summed before, it would be counted
    // once per process.
    if (PAR.goparr()) pxj_gsumf(1520, fd, 3 * nat * l2);
    if (ioda == nullptr) return;
    // The flag is changed for the writes alone and then restored, so later file work sees the
    // caller's setting.
    const int32_t keep = PAR.dskwrk;
    PAR.dskwrk = 1;
    // One record per coordinate, placed after the first 6 * nat: two atoms use records 13 to 18.
    for (int t = 1; t <= 3 * nat; ++t) rawrit(30, ioda, fd + (t - 1) * l2, l2, 6 * nat + t, 0);
    PAR.dskwrk = keep;
}

}  // namespace korvid
