// FMO in a continuum: the one-electron matrix of the tessera charges in the current n-mer's basis
// (pcmpot) and the nuclear potential of the current n-mer on the tesserae (pcmnup).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/molecule.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "core/tables.h"
#include "fmo/fmo_internal.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

constexpr int kMaxType = 5;                // g shells: at most five Rys roots per shell pair
constexpr int kMaxPair = 15 * 15;          // component pairs of two g shells
constexpr double kTwoOverSqrtPi = 1.1283791670955;

}  // namespace

void pcm_potential_shells() {
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const int t = NSHEL.ktype[ii];
        if (t <= kMaxType) continue;
        static const char* kName[] = {"", "S", "P", "D", "F", "G", "H", "I"};
        fmo_say(std::string("The continuum potential integrals of FMO/PCM go up to G shells, not ") +
                    (t <= 7 ? kName[t] : "higher") + " shells (shell",
                ii, ").");
        abrt();
    }
}

void pcmpot(double* work, double* v, const double* q, const double* xyz, int64_t l2, int mode) {
    timit(0);
    pcm_potential_shells();
    if (WERMIT.w[1] == 0) sethermite();
    const int nts = PCMDIM.nts;
    const int64_t mxts = std::max<int64_t>(PCMDIM.mxts, nts);
    const double* sx = xyz;
    const double* sy = xyz + mxts;
    const double* sz = xyz + 2 * mxts;
    const double tol = (OUTPUT.itol - 4) * 2.30258;
    std::fill(v, v + l2, 0.0);
    const bool par = PAR.goparr() && PAR.nproc > 1;
    const bool dlb = par && PAR.ibtyp == 1;
    int64_t next = 0, count = -1;
    if (dlb) pxj_dlbnext(next);
    double pnrm[36];
    for (int c = 1; c <= 35; ++c) pnrm[c] = component_norm(c);
    struct Comp {
        int i, j, lxi, lyi, lzi, lxj, lyj, lzj;
        int64_t pos;
    };
    static thread_local std::vector<Comp> comps(kMaxPair);
    static thread_local std::vector<double> acc(kMaxPair), dfac(kMaxPair);
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const int ia = NSHEL.katom[ii];
        const double ax = INFOA.c[ia][0], ay = INFOA.c[ia][1], az = INFOA.c[ia][2];
        const int lit = NSHEL.ktype[ii], mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        const int loci = NSHEL.kloc[ii] - mini;
        for (int jj = 1; jj <= ii; ++jj) {
            ++count;
            if (dlb) {
                if (next != count) continue;
                pxj_dlbnext(next);
            } else if (par && count % PAR.nproc != PAR.me) {
                continue;
            }
            const int ja = NSHEL.katom[jj];
            const double bx = INFOA.c[ja][0], by = INFOA.c[ja][1], bz = INFOA.c[ja][2];
            const int ljt = NSHEL.ktype[jj], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int locj = NSHEL.kloc[jj] - minj;
            const bool iandj = ii == jj;
            const double rr = (ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz);
            // Angular types count from 1, so (l_i + l_j)/2 + 1 roots.
            const int nroots = (lit + ljt - 2) / 2 + 1;
            int np = 0;
            for (int i = mini; i <= maxi; ++i)
                for (int j = minj; j <= (iandj ? i : maxj); ++j) {
                    Comp& cp = comps[np++];
                    const CartPow &pi = cart_powers(i), &pj = cart_powers(j);
                    cp = {i, j, pi.lx, pi.ly, pi.lz, pj.lx, pj.ly, pj.lz, 0};
                    int64_t n = loci + i, m = locj + j;
                    if (n < m) std::swap(n, m);
                    cp.pos = n * (n - 1) / 2 + m - 1;
                }
            std::fill(acc.begin(), acc.begin() + np, 0.0);
            for (int pa = i1; pa <= i2; ++pa) {
                const double alpha = NSHEL.ex[pa];
                for (int pb = j1; pb <= (iandj ? pa : j2); ++pb) {
                    const double beta = NSHEL.ex[pb];
                    const double p = alpha + beta, pinv = 1.0 / p;
                    const double arg = alpha * beta * rr * pinv;
                    if (arg > tol) continue;
                    const double e = kTwoOverSqrtPi * std::exp(-arg) * pinv;
                    const double px = (alpha * ax + beta * bx) * pinv;
                    const double py = (alpha * ay + beta * by) * pinv;
                    const double pz = (alpha * az + beta * bz) * pinv;
                    const double f = (iandj && pa != pb) ? 2.0 : 1.0;
                    for (int k = 0; k < np; ++k) {
                        const Comp& cp = comps[k];
                        if (iandj && minj == 1 && cp.j == 1 && cp.i > 1 && cp.i <= 4) {
                            // L shell p-s element: the two primitive orders carry different coefficients.
                            double d = component_coef(cp.i, pa) * component_coef(1, pb);
                            if (pa != pb) d += component_coef(cp.i, pb) * component_coef(1, pa);
                            dfac[k] = d * e;
                        } else {
                            dfac[k] = component_coef(cp.i, pa) * pnrm[cp.i] * component_coef(cp.j, pb) * pnrm[cp.j] *
                                      e * f;
                        }
                    }
                    for (int t = 0; t < nts; ++t) {
                        const double qt = q[t];
                        if (qt == 0) continue;
                        const double cx = sx[t], cy = sy[t], cz = sz[t];
                        ROOT.xx = p * ((px - cx) * (px - cx) + (py - cy) * (py - cy) + (pz - cz) * (pz - cz));
                        ROOT.nroots = nroots;
                        if (nroots <= 3) rt123();
                        else if (nroots == 4) root4();
                        else root5();
                        for (int r = 1; r <= nroots; ++r) {
                            const double uu = ROOT.u[r], ww = ROOT.w[r];
                            const double sr = p * uu, ps = 1.0 / (p + sr), tt = std::sqrt(ps);
                            double vx[kMaxType][kMaxType + 2], vy[kMaxType][kMaxType + 2], vz[kMaxType][kMaxType + 2];
                            hermite_1d(lit, ljt, nroots, tt, (p * px + sr * cx) * ps, ax, bx, 1.0, vx);
                            hermite_1d(lit, ljt, nroots, tt, (p * py + sr * cy) * ps, ay, by, 1.0, vy);
                            hermite_1d(lit, ljt, nroots, tt, (p * pz + sr * cz) * ps, az, bz, qt * ww, vz);
                            for (int k = 0; k < np; ++k) {
                                const Comp& cp = comps[k];
                                acc[k] += dfac[k] * vx[cp.lxi][cp.lxj] * vy[cp.lyi][cp.lyj] * vz[cp.lzi][cp.lzj];
                            }
                        }
                    }
                }
            }
            for (int k = 0; k < np; ++k) v[comps[k].pos] = acc[k];
        }
    }
    if (dlb) pxj_dlbreset();
    if (par) pxj_gsumf(2417, v, l2);
    if (mode == 0) {
        if (PAR.maswrk) {
            dawrit(IOFILE.idaf, IOFILE.dir(), v, l2, 311, 0);
            daread(IOFILE.idaf, IOFILE.dir(), work, l2, scfrec::HCORE, 0);
            for (int64_t k = 0; k < l2; ++k) work[k] += v[k];
            dawrit(IOFILE.idaf, IOFILE.dir(), work, l2, scfrec::HCORE, 0);
        }
    }
    if (PAR.maswrk) lwrite(6, "Done VPCM.");
    timit(1);
}

void pcmnup(int mode, double* vn, const double* q, const double* xyz) {
    const int nts = PCMDIM.nts;
    const int64_t mxts = std::max<int64_t>(PCMDIM.mxts, nts);
    const bool par = PAR.goparr() && PAR.nproc > 1;
    const int nproc = par ? std::max(1, int(PAR.nproc)) : 1, me = par ? int(PAR.me) : 0;
    double e = 0;
    for (int t = me; t < nts; t += nproc) {
        const double x = xyz[t], y = xyz[mxts + t], z = xyz[2 * mxts + t];
        double vt = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            const double dx = x - INFOA.c[a][0], dy = y - INFOA.c[a][1], dz = z - INFOA.c[a][2];
            vt += INFOA.zan[a] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        vn[t] += mode * vt;
        e += q[t] * vt;
    }
    if (par) pxj_gsumf(2416, &e, 1);
    PCMCHG.pc = e;
}

}  // namespace korvid
