// The gradients with cavity derivatives. D-PCM: the derivative of the solvation energy 1/2 q.V with the density of the
// converged wave function, the apparent charges following the cavity through its derivatives
// (points, areas, sphere centres and radii) and the response matrix through the derivative of D.
// C-PCM and IEF-PCM with the charges held (UX(Q)): the charges' interaction with the solute and the
// pressure on the boundary, every tessera moving normal to itself with its sphere.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "properties/properties.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The derivative of r/|r|**3 along dr.
void gradvec(const double* r, const double* dr, double* g) {
    const double r2 = dot3(r, r), r1 = std::sqrt(r2), r3 = r2 * r1, r5 = r3 * r2;
    const double rd = dot3(r, dr);
    for (int k = 0; k < 3; ++k) g[k] = dr[k] / r3 - 3 * r[k] * rd / r5;
}

// The electric field of the electrons (total density d) at the n points.
void electron_field(const double* d, const double* x, const double* y, const double* z, int32_t n,
                    std::vector<double>& e) {
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    const int32_t save = ELPROP.iefld;
    ELPROP.iefld = 1;
    std::vector<double> f(3 * l2), work(3 * 784);
    e.assign(size_t(3) * n, 0.0);
    for (int32_t i = 0; i < n; ++i) {
        XYZPRP.c = {x[i], y[i], z[i]};
        prcalc(Word8("ELFLD"), f.data(), work.data(), 3, l2, 0);
        for (int k = 0; k < 3; ++k) e[3 * size_t(i) + k] = tracep(d, f.data() + k * l2, INFOA.num);
    }
    ELPROP.iefld = save;
}

}  // namespace

void dpcm_gradient(std::vector<double>& grad) {
    const PcmCavity& cav = PCMCAV;
    const int32_t nat = INFOA.nat, n = PCMDIM.nts, nsph = PCMPLY.nsph;
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    const double eps = PCMOPT.eps, delta = PCMOPT.dr;
    grad.assign(size_t(3) * nat, 0.0);
    if (n == 0 || eps == 1.0) return;
    if (PCMOPT.icomp == 0) PCMCHG.fn = PCMCHG.fe = 1.0;
    const double fn = PCMCHG.fn, fe = PCMCHG.fe;
    std::vector<double> d(l2), scratch(l2);
    if (nat > 0) dendd1(d.data(), scratch.data(), l2);
    // The cavity derivatives, every atom and axis, and the response matrix behind them, as the
    // set-up of this geometry left them on PCMDATA.
    std::vector<double> rec[5];
    pcm_read_cavity_records(1, 5, rec);
    const std::vector<double>&dt = rec[0], &da = rec[1], &dc = rec[2], &dr = rec[3], &m = rec[4];
    auto DT = [&](int32_t t, int32_t i, int32_t c, int m) {
        return dt[t + size_t(n) * (i - 1) + size_t(n) * nat * (c - 1) + size_t(3) * n * nat * m];
    };
    auto DC = [&](int32_t k, int32_t i, int32_t c, int m) {
        return dc[k + size_t(nsph) * (i - 1) + size_t(nsph) * nat * (c - 1) + size_t(3) * nsph * nat * m];
    };
    auto DR = [&](int32_t k, int32_t i, int32_t c) { return dr[k + size_t(nsph) * (i - 1) + size_t(nsph) * nat * (c - 1)]; };
    auto DA = [&](int32_t t, int32_t i, int32_t c) {
        return PCM_TOBOHR * da[t + size_t(n) * (i - 1) + size_t(n) * nat * (c - 1)];
    };
    // Geometry of the tesserae: points, outward normals, inner points, sphere radii.
    std::vector<double> s(3 * size_t(n)), nr(3 * size_t(n)), rad(n);
    for (int32_t t = 0; t < n; ++t) {
        s[3 * t] = cav.xt[t];
        s[3 * t + 1] = cav.yt[t];
        s[3 * t + 2] = cav.zt[t];
        nr[3 * t] = (cav.xt[t] - cav.xip[t]) / delta;
        nr[3 * t + 1] = (cav.yt[t] - cav.yip[t]) / delta;
        nr[3 * t + 2] = (cav.zt[t] - cav.zip[t]) / delta;
        rad[t] = cav.re[cav.tsph[t] - 1];
    }
    // The electrons' field at the points and at the inner points, their potential at the points,
    // and the potentials' derivatives through the basis-function centres at both.
    std::vector<double> es, ep;
    electron_field(d.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n, es);
    electron_field(d.data(), cav.xip.data(), cav.yip.data(), cav.zip.data(), n, ep);
    std::vector<double> phi(n, 0.0);
    pcm_density_potential(d.data(), phi.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n, 0, 1);
    for (double& v : phi) v = -v;
    std::vector<double> ones(n, 1.0), dps(size_t(3) * nat * n, 0.0), dpp(size_t(3) * nat * n, 0.0);
    felecq(d.data(), ones.data(), dps.data(), cav.xt.data(), cav.yt.data(), cav.zt.data());
    felecq(d.data(), ones.data(), dpp.data(), cav.xip.data(), cav.yip.data(), cav.zip.data());
    // Normal fields of the nuclei and the electrons, the nuclear potential, the charges.
    std::vector<double> en(n, 0.0), ee(n, 0.0), vn(n, 0.0), v(n), q(n);
    for (int32_t t = 0; t < n; ++t) {
        for (int32_t a = 1; a <= nat; ++a) {
            const double r[3] = {s[3 * t] - INFOA.c[a][0], s[3 * t + 1] - INFOA.c[a][1], s[3 * t + 2] - INFOA.c[a][2]};
            const double r2 = dot3(r, r), r1 = std::sqrt(r2);
            en[t] += INFOA.zan[a] * dot3(&nr[3 * t], r) / (r2 * r1);
            vn[t] += INFOA.zan[a] / r1;
        }
        ee[t] = dot3(&nr[3 * t], &es[3 * t]);
        v[t] = vn[t] + phi[t];
        q[t] = cav.qnuc[t] + cav.qele[t];
    }
    // y = M e for both sources; w = M^T (a v): the charges' response read backwards, so that
    // sum_t v_t a_t (dM e)_t = -w.dD.y.
    const int32_t nn = n;
    std::vector<double> yn(n, 0.0), ye(n, 0.0), w(n, 0.0), av(n);
    for (int32_t t = 0; t < n; ++t) av[t] = cav.at[t] * v[t];
    for (int32_t j = 0; j < nn; ++j)
        for (int32_t i = 0; i < nn; ++i) {
            const double mij = m[size_t(j) * n + i];
            yn[i] += mij * en[j];
            ye[i] += mij * ee[j];
            w[j] += mij * av[i];
        }
    // The charge-interaction derivatives through the basis-function centres.
    std::vector<double> gq(3 * size_t(nat), 0.0), unused(3 * size_t(nat), 0.0);
    chgder(d.data(), q.data(), gq.data(), unused.data(), 1, cav.xt.data(), cav.yt.data(), cav.zt.data());
    std::vector<double> ds(3 * size_t(n)), dn(3 * size_t(n)), dat(n), deN(n), deE(n);
    for (int32_t i = 1; i <= nat; ++i)
        for (int32_t c = 1; c <= 3; ++c) {
            for (int32_t t = 0; t < n; ++t) {
                const int32_t k = cav.tsph[t] - 1;
                const double drk = DR(k, i, c);
                for (int mm = 0; mm < 3; ++mm) {
                    const double dtm = DT(t, i, c, mm);
                    ds[3 * t + mm] = DC(k, i, c, mm) + dtm;
                    dn[3 * t + mm] = (dtm - nr[3 * t + mm] * drk) / rad[t];
                }
                dat[t] = DA(t, i, c);
            }
            // The derivative of D contracted with w and y: sum_ij w_i dD_ij y_j, for each source.
            double wdyn = 0, wdye = 0;
            for (int32_t t = 0; t < n; ++t) {
                const double r = rad[t], x = cav.at[t] / (PCM_FOURPI * r * r);
                const double dx = (dat[t] - 2 * cav.at[t] * DR(cav.tsph[t] - 1, i, c) / r) / (PCM_FOURPI * r * r);
                const double dii = -PCM_TWOPI * dx / (2 * std::sqrt(x));
                wdyn += w[t] * dii * yn[t];
                wdye += w[t] * dii * ye[t];
                for (int32_t u = 0; u < n; ++u) {
                    if (u == t) continue;
                    const double rv[3] = {s[3 * t] - s[3 * u], s[3 * t + 1] - s[3 * u + 1], s[3 * t + 2] - s[3 * u + 2]};
                    const double r2 = dot3(rv, rv), r1 = std::sqrt(r2);
                    if (r1 < 0.026) continue;
                    const double r3 = r2 * r1;
                    const double dsv[3] = {ds[3 * t] - ds[3 * u], ds[3 * t + 1] - ds[3 * u + 1],
                                           ds[3 * t + 2] - ds[3 * u + 2]};
                    double g[3];
                    gradvec(rv, dsv, g);
                    const double ddtu = -(dat[u] * dot3(&nr[3 * t], rv) / r3 + cav.at[u] * dot3(&dn[3 * t], rv) / r3 +
                                          cav.at[u] * dot3(&nr[3 * t], g));
                    wdyn += w[t] * ddtu * yn[u];
                    wdye += w[t] * ddtu * ye[u];
                }
            }
            // The normal fields' derivatives: the nuclei exactly, the electrons as the
            // difference quotient of their potential between the inner point and the point.
            for (int32_t t = 0; t < n; ++t) {
                double f = 0;
                for (int32_t a = 1; a <= nat; ++a) {
                    const double r[3] = {s[3 * t] - INFOA.c[a][0], s[3 * t + 1] - INFOA.c[a][1],
                                         s[3 * t + 2] - INFOA.c[a][2]};
                    double dv[3] = {ds[3 * t], ds[3 * t + 1], ds[3 * t + 2]};
                    if (a == i) dv[c - 1] -= 1;
                    const double r2 = dot3(r, r), r1 = std::sqrt(r2);
                    double g[3];
                    gradvec(r, dv, g);
                    f += INFOA.zan[a] * (dot3(&dn[3 * t], r) / (r2 * r1) + dot3(&nr[3 * t], g));
                }
                deN[t] = f;
                double dp[3];
                for (int mm = 0; mm < 3; ++mm) dp[mm] = ds[3 * t + mm] - delta * dn[3 * t + mm];
                const size_t at = size_t(3) * nat * t + 3 * (i - 1) + (c - 1);
                deE[t] = (dot3(&es[3 * t], &ds[3 * t]) - dot3(&ep[3 * t], dp) + dpp[at] - dps[at]) / delta;
            }
            // sum_t v_t dq_t, the charges fn q~N + fe q~E with the factors held.
            double vdq = 0;
            for (int32_t t = 0; t < n; ++t) {
                vdq += fn * (dat[t] * v[t] * yn[t] + w[t] * deN[t]);
                vdq += fe * (dat[t] * v[t] * ye[t] + w[t] * deE[t]);
            }
            vdq -= fn * wdyn + fe * wdye;
            // sum_t q_t dV_t: the nuclear potential, the electrons' potential moved with the
            // point, and through the basis-function centres.
            double qdv = gq[3 * (i - 1) + (c - 1)];
            for (int32_t t = 0; t < n; ++t) {
                double dvn = 0;
                for (int32_t a = 1; a <= nat; ++a) {
                    const double r[3] = {s[3 * t] - INFOA.c[a][0], s[3 * t + 1] - INFOA.c[a][1],
                                         s[3 * t + 2] - INFOA.c[a][2]};
                    double dv[3] = {ds[3 * t], ds[3 * t + 1], ds[3 * t + 2]};
                    if (a == i) dv[c - 1] -= 1;
                    const double r2 = dot3(r, r);
                    dvn -= INFOA.zan[a] * dot3(r, dv) / (r2 * std::sqrt(r2));
                }
                qdv += q[t] * (dvn - dot3(&es[3 * t], &ds[3 * t]));
            }
            grad[3 * (i - 1) + (c - 1)] = 0.5 * (vdq + qdv);
        }
}

void uxq_gradient(std::vector<double>& grad) {
    const PcmCavity& cav = PCMCAV;
    const int32_t nat = INFOA.nat, n = PCMDIM.nts, nsph = PCMPLY.nsph;
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    const double eps = PCMOPT.eps;
    grad.assign(size_t(3) * nat, 0.0);
    if (n == 0 || eps == 1.0) return;
    const double fac = 12.56637062 * eps / (eps - 1);
    // The total density (alpha and beta for the open shells).
    std::vector<double> d(l2), scratch(l2);
    if (nat > 0) dendd1(d.data(), scratch.data(), l2);
    // The electrons against both charge sets at once: the integrals are linear in the charges.
    std::vector<double> qt(n), h(3 * size_t(nat), 0.0), unused(3 * size_t(nat), 0.0);
    for (int32_t t = 0; t < n; ++t) qt[t] = cav.qnuc[t] + cav.qele[t];
    chgder(d.data(), qt.data(), h.data(), unused.data(), 1, cav.xt.data(), cav.yt.data(), cav.zt.data());
    // The motion of the spheres: records 3 and 4 of PCMDATA.
    std::vector<double> rec[2];
    pcm_read_cavity_records(3, 2, rec);
    const std::vector<double>&dc = rec[0], &dr = rec[1];
    for (int32_t i = 1; i <= nat; ++i)
        for (int32_t k = 1; k <= 3; ++k) {
            // The boundary: sum_t q_t**2 v_t / a_t, v_t the normal motion of tessera t.
            double b = 0, g = 0;
            for (int32_t t = 0; t < n; ++t) {
                const int32_t sp = cav.tsph[t] - 1;
                const double r = cav.re[sp];
                const double nv[3] = {(cav.xt[t] - cav.xe[sp]) / r, (cav.yt[t] - cav.ye[sp]) / r,
                                      (cav.zt[t] - cav.ze[sp]) / r};
                double v = dr[sp + size_t(nsph) * (i - 1) + size_t(nsph) * nat * (k - 1)];
                for (int m = 0; m < 3; ++m)
                    v += nv[m] * dc[sp + size_t(nsph) * (i - 1) + size_t(nsph) * nat * (k - 1) +
                                    size_t(3) * nsph * nat * m];
                const double q = cav.qnuc[t] + cav.qele[t];
                b += q * q * v / cav.at[t];
                // The nucleus of atom i against the charge.
                const double rv[3] = {cav.xt[t] - INFOA.c[i][0], cav.yt[t] - INFOA.c[i][1], cav.zt[t] - INFOA.c[i][2]};
                const double r2 = dot3(rv, rv);
                g += INFOA.zan[i] * q * rv[k - 1] / (r2 * std::sqrt(r2));
            }
            const size_t e = 3 * size_t(i - 1) + (k - 1);
            grad[e] = 0.5 * fac * b + h[e] + g;
        }
}

}  // namespace korvid
