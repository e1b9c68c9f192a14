// The reaction field in the one-electron Hamiltonian: the potential matrices of the surface
// charges and dipoles, and the volume-polarisation layers of charges placed outside the surface
// on a Gauss-Laguerre rule along each ray, with their charge and energies.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"
#include "solvation/svp.h"
#include "solvation/svp_pairs.h"

namespace korvid {

using namespace svp_pairs;

namespace {

constexpr int kLayers = 26;

double nuclear_potential(const double* c) {
    double v = 0;
    for (int a = 1; a <= INFOA.nat; ++a) {
        const double x = c[0] - INFOA.c[a][0], y = c[1] - INFOA.c[a][1], z = c[2] - INFOA.c[a][2];
        v += INFOA.zan[a] / std::sqrt(x * x + y * y + z * z);
    }
    return v;
}

// Runs the shell pairs of this process: pair(sp) fills the block g of its component pairs, which
// is then stored into v; v is summed over the processes under tag.
template <class Pair>
void pair_matrix(double* v, int tag, Pair&& pair) {
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    std::fill(v, v + l2, 0.0);
    const int nproc = std::max(1, int(PAR.nproc));
    int64_t count = 0;
    double g[225];
    int ci[225], cj[225];
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            ++count;
            if (count % nproc != PAR.me % nproc) continue;
            const ShellPair sp = shell_pair(ii, jj);
            int nij = 0;
            for (int i = sp.mini; i <= sp.maxi; ++i)
                for (int j = sp.minj; j <= (sp.diag ? i : sp.maxj); ++j) {
                    ci[nij] = i;
                    cj[nij] = j;
                    g[nij++] = 0;
                }
            pair(sp, g);
            for (int k = 0; k < nij; ++k) {
                const int m = sp.loci + ci[k], n = sp.locj + cj[k];
                v[IJPAIR.ia[std::max(m, n)] + std::min(m, n) - 1] = g[k];
            }
        }
    if (PAR.goparr()) pxj_gsumf(tag, v, l2);
}

void add_to(double* h, const double* v) {
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    for (int64_t k = 0; k < l2; ++k) h[k] += v[k];
}

}  // namespace

void svpefc(int32_t ncav, const double* cavc, const double* q, double* v, double* h) {
    // The continuum's one pass over the primitive pairs with the points in blocks.
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    std::fill(v, v + l2, 0.0);
    std::vector<double> x(size_t(std::max(ncav, 0))), y(x.size()), z(x.size());
    for (int32_t i = 0; i < ncav; ++i) {
        x[size_t(i)] = cavc[3 * size_t(i)];
        y[size_t(i)] = cavc[3 * size_t(i) + 1];
        z[size_t(i)] = cavc[3 * size_t(i) + 2];
    }
    const int32_t nproc = std::max(1, int(PAR.nproc));
    pcm_charge_matrix(v, q, x.data(), y.data(), z.data(), ncav, PAR.me % nproc, nproc);
    if (PAR.goparr()) pxj_gsumf(964, v, l2);
    add_to(h, v);
}

void svpefd(int32_t ncav, const double* cavc, const double* dirs, const double* mu, double* v, double* h) {
    pair_matrix(v, 965, [&](const ShellPair& sp, double* g) {
        const int nroots = (sp.lit + sp.ljt - 1) / 2 + 1;
        if (nroots > kMaxRys) {
            fwrite(IOFILE.iw,
                   "(' IN -SVPEFD- , THE RYS QUADRATURE IS NOT IMPLEMENTED',' BEYOND -NROOTS- = ',I3,/,' "
                   "LIT,LJT,NROOTS= ',3I3)",
                   kMaxRys, sp.lit, sp.ljt, nroots);
            abrt();
        }
        double sx[kMaxRys][5][5], sy[kMaxRys][5][5], sz[kMaxRys][5][5];
        double dx[kMaxRys][5][5], dy[kMaxRys][5][5], dz[kMaxRys][5][5];
        primitive_pairs(sp, [&](const PrimPair& pp) {
            for (int32_t ip = 0; ip < ncav; ++ip) {
                const double* c = cavc + 3 * ip;
                const double ex = pp.px - c[0], ey = pp.py - c[1], ez = pp.pz - c[2];
                ROOT.xx = pp.p * (ex * ex + ey * ey + ez * ez);
                ROOT.nroots = nroots;
                if (nroots < 4)
                    rt123();
                else if (nroots == 4)
                    root4();
                else
                    root5();
                for (int k = 0; k < nroots; ++k) {
                    const double u = pp.p * ROOT.u[k + 1], tt = 1.0 / (pp.p + u), ww = 2.0 * u * ROOT.w[k + 1];
                    Xyzder& x = XYZDER;
                    x.t = std::sqrt(tt);
                    x.x0 = (pp.p * pp.px + u * c[0]) * tt;
                    x.y0 = (pp.p * pp.py + u * c[1]) * tt;
                    x.z0 = (pp.p * pp.pz + u * c[2]) * tt;
                    x.xi = sp.a[0];
                    x.yi = sp.a[1];
                    x.zi = sp.a[2];
                    x.xj = sp.b[0];
                    x.yj = sp.b[1];
                    x.zj = sp.b[2];
                    x.cx = c[0];
                    x.cy = c[1];
                    x.cz = c[2];
                    for (int nj = 1; nj <= sp.ljt; ++nj)
                        for (int ni = 1; ni <= sp.lit; ++ni) {
                            x.ni = ni;
                            x.nj = nj;
                            ds2xyz();
                            sx[k][ni - 1][nj - 1] = x.xint;
                            sy[k][ni - 1][nj - 1] = x.yint;
                            sz[k][ni - 1][nj - 1] = ww * x.zint;
                            dvxyz();
                            dx[k][ni - 1][nj - 1] = x.xint;
                            dy[k][ni - 1][nj - 1] = x.yint;
                            dz[k][ni - 1][nj - 1] = ww * x.zint;
                        }
                }
                const double* nd = dirs + 3 * ip;
                const double scale = kPi212 / pp.p * mu[ip];
                for (int n = 0; n < pp.nij; ++n) {
                    const CartPow& pi = cart_powers(pp.ci[n]);
                    const CartPow& pj = cart_powers(pp.cj[n]);
                    const int ax = pi.lx, bx = pj.lx, ay = pi.ly, by = pj.ly, az = pi.lz, bz = pj.lz;
                    double e[3] = {0, 0, 0};
                    for (int k = 0; k < nroots; ++k) {
                        e[0] += dx[k][ax][bx] * sy[k][ay][by] * sz[k][az][bz];
                        e[1] += sx[k][ax][bx] * dy[k][ay][by] * sz[k][az][bz];
                        e[2] += sx[k][ax][bx] * sy[k][ay][by] * dz[k][az][bz];
                    }
                    g[n] -= scale * pp.f[n] * (nd[0] * e[0] + nd[1] * e[1] + nd[2] * e[2]);
                }
            }
        });
    });
    add_to(h, v);
}

void svpsik(int32_t ncav, int32_t k, const double* b, const double* cen, const double* cavc, const double* x,
            double* layer) {
    for (int32_t i = 0; i < ncav; ++i) {
        const double* s = cavc + 3 * i;
        const double d[3] = {s[0] - cen[0], s[1] - cen[1], s[2] - cen[2]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A ray without outward density decay keeps its layer point on the surface (zero charge).
        const double rk = b[i] > 0 ? r + x[k - 1] / b[i] : r;
        for (int c = 0; c < 3; ++c) layer[3 * i + c] = cen[c] + d[c] * rk / r;
    }
}

void svpbik(int32_t ncav, int32_t k, double factor, const double* b, const double* wang, const double* cen,
            const double* cavc, const double* x, const double* w, const double* rho, double* q) {
    for (int32_t i = 0; i < ncav; ++i) {
        if (!(b[i] > 0)) {
            q[i] = 0;
            continue;
        }
        const double* s = cavc + 3 * i;
        const double d[3] = {s[0] - cen[0], s[1] - cen[1], s[2] - cen[2]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double rk = r + x[k - 1] / b[i];
        q[i] = -factor * w[k - 1] * wang[i] * rho[i] * rk * rk / b[i];
    }
}

void svp260(int32_t direction, int32_t nvlpl) {
    if (direction != 0 || nvlpl <= 0) return;
    const Svppar& s = SVPPAR;
    const int64_t n = s.ncav, words = 10 * n + 6;
    const int64_t first = valfm() + 1;
    getfm(words);
    double* r = FMCOM.x(first);
    int64_t at = 0;
    auto put = [&](const double* v, int64_t len) {
        std::copy(v, v + len, r + at);
        at += len;
    };
    put(s.cavc.data(), 3 * n);
    put(s.cavw.data(), n);
    put(s.q.data(), n);
    put(s.cavn.data(), 3 * n);
    put(s.wang.data(), n);
    put(s.p.data(), n);
    put(s.cen.data(), 3);
    put(s.tpc.data(), 3);
    dawrit(IOFILE.idaf, IOFILE.dir(), r, words, 260, 0);
    retfm(words);
}

void svpham(const double* d, int64_t iaddr, int64_t ilast, int32_t ncav, const double* cen, const double* cavc,
            const double* q, const double* cavn, const double* p, int32_t iqp, double* h, double* v, int32_t iuprxn,
            int32_t nvlpl, const double* wang, double eps, double& qvol, double& eatmv, double& eelcv, double& evol1,
            double& evol) {
    eatmv = eelcv = evol1 = evol = 0;
    if (iqp == 0 || iqp == 2) svpefc(ncav, cavc, q, v, h);
    if (iqp == 1 || iqp == 2) svpefd(ncav, cavc, cavn, p, v, h);
    if (nvlpl == 0) return;
    const int iw = IOFILE.iw;
    const int64_t i10 = iaddr, last = i10 + 7LL * ncav - 1;
    if (ilast < last) {
        lwrite(iw, "NOT ENOUGH MEMORY FOR VOL POL CHARGES. STOP");
        lwrite(iw, "ADDITIONAL WORDS NEEDED =", last - ilast);
        lwrite(iw, "IADDR = ", iaddr);
        lwrite(iw, "ILAST = ", ilast);
        lwrite(iw, "I10   = ", i10);
        lwrite(iw, "LAST  = ", last);
        abrt();
    }
    double* rho = FMCOM.x(i10);
    double* b = FMCOM.x(i10 + ncav);
    double* phi = FMCOM.x(i10 + 2LL * ncav);
    double* pts = FMCOM.x(i10 + 3LL * ncav);
    double* ql = FMCOM.x(i10 + 6LL * ncav);
    double x[25], w[25], factor = 0;
    if (iuprxn > 0) {
        double dummy = 0;
        svp_eldend(ncav, cavc, rho, pts, &dummy, d, 1);
        int32_t flat = 0;
        for (int32_t i = 0; i < ncav; ++i) {
            const double* s = cavc + 3 * i;
            const double dv[3] = {s[0] - cen[0], s[1] - cen[1], s[2] - cen[2]};
            const double r = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
            const double* g = pts + 3 * i;
            b[i] = rho[i] > 0 ? -((dv[0] * g[0] + dv[1] * g[1] + dv[2] * g[2]) / r) / rho[i] : 0.0;
            if (!(b[i] > 0)) {
                b[i] = 0;
                ++flat;
            }
        }
        if (flat > 0)
            fwrite(iw,
                   "(' WARNING:',I6,' SURFACE POINTS WITH NO OUTWARD DECAY OF THE DENSITY GET NO VOLUME "
                   "POLARISATION CHARGE')",
                   flat);
        factor = (1.0 / eps) * (1 - eps);
        svpgl(nvlpl, x, w);
    }
    seqrew(kLayers);
    qvol = 0;
    std::vector<double> rec(4 * size_t(ncav));
    for (int32_t k = 1; k <= nvlpl; ++k) {
        if (iuprxn == 0) {
            int64_t len = 4LL * ncav;
            sqread(kLayers, rec.data(), len);
            if (len != 4LL * ncav) {
                lwrite(iw, "SVPWRK1 DOES NOT HOLD VOLUME POLARISATION LAYER", k, "FOR", ncav, "POINTS. STOP");
                abrt();
            }
            for (int32_t i = 0; i < ncav; ++i) {
                for (int c = 0; c < 3; ++c) pts[3 * i + c] = rec[4 * i + c];
                ql[i] = rec[4 * i + 3];
            }
        } else {
            svpsik(ncav, k, b, cen, cavc, x, pts);
        }
        svp_eldelpot(ncav, pts, rho, phi, d);
        if (iuprxn > 0) svpbik(ncav, k, factor, b, wang, cen, cavc, x, w, rho, ql);
        double s1 = 0, s2 = 0, s3 = 0;
        for (int32_t i = 0; i < ncav; ++i) {
            s1 += ql[i];
            s2 += ql[i] * phi[i];
            s3 += ql[i] * nuclear_potential(pts + 3 * i);
        }
        qvol += s1;
        evol += s2;
        if (k == nvlpl) evol1 = s2;
        eatmv += s3;
        if (iuprxn > 0) {
            for (int32_t i = 0; i < ncav; ++i) {
                for (int c = 0; c < 3; ++c) rec[4 * i + c] = pts[3 * i + c];
                rec[4 * i + 3] = ql[i];
            }
            sqwrit(kLayers, rec.data(), 4LL * ncav);
        }
        svpefc(ncav, pts, ql, v, h);
    }
    seqrew(kLayers);
    eelcv = evol - eatmv;
    evol /= 2;
    evol1 /= 2;
    svp260(0, nvlpl);
}

}  // namespace korvid
