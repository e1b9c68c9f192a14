// NDDO two-centre integrals of one atom pair from the point-charge model, their rotation into the
// molecular frame, the electron-core attraction blocks and the core-core repulsion.
#include <cmath>
#include <initializer_list>

#include "semiempirical/semiempirical.h"

namespace korvid {

namespace {

constexpr double A0 = 0.529167;
constexpr double EV = 27.21, EV1 = 13.605, EV2 = 6.8025, EV3 = 3.40125, EV4 = 1.700625;

inline double g(double z, double t, double a2) { return 1.0 / std::sqrt(z * z + t * t + a2); }

// The AM1 boron Gaussian sets by partner element: multipliers, exponents, centres.
constexpr double BORON1[4][3] = {
    {0.182613, 0.118587, -0.07328}, {0.412253, -0.149917, 0.0}, {0.261751, 0.050275, 0.0}, {0.359244, 0.074729, 0.0}};
constexpr double BORON2[4][3] = {{6.0, 6.0, 5.0}, {10.0, 6.0, 0.0}, {8.0, 5.0, 0.0}, {9.0, 9.0, 0.0}};
constexpr double BORON3[4][3] = {
    {0.727592, 1.466639, 1.570975}, {0.832586, 1.18622, 0.0}, {1.063995, 1.936492, 0.0}, {0.819351, 1.574414, 0.0}};

void boron_terms(int partner) {
    const int set = partner == 1                                                        ? 1
                    : partner == 6                                                      ? 2
                    : (partner == 9 || partner == 17 || partner == 35 || partner == 53) ? 3
                                                                                        : 0;
    for (int k = 0; k < 3; ++k) {
        IDEAS.fn1[5][k] = BORON1[set][k];
        IDEAS.fn2[5][k] = BORON2[set][k];
        IDEAS.fn3[5][k] = BORON3[set][k];
    }
}

}  // namespace

void repp(int ni, int nj, double rij, double* ri, double* core) {
    const double r = rij / A0;
    const bool ha = MPCTAB.natorb[ni] > 2, hb = MPCTAB.natorb[nj] > 2;
    const double da = MULTIP.dd[ni], qa = MULTIP.qq[ni], db = MULTIP.dd[nj], qb = MULTIP.qq[nj];
    const double r0a = 0.5 / MULTIP.am[ni], r0b = 0.5 / MULTIP.am[nj];
    const double r1a = 0.5 / MULTIP.ad[ni], r1b = 0.5 / MULTIP.ad[nj];
    const double r2a = 0.5 / MULTIP.aq[ni], r2b = 0.5 / MULTIP.aq[nj];
    auto sq = [](double x) { return x * x; };
    for (int k = 0; k < 22; ++k) ri[k] = 0;
    for (int k = 0; k < 8; ++k) core[k] = 0;
    double a = sq(r0a + r0b);
    ri[0] = EV * g(r, 0, a);
    if (ha) {
        a = sq(r1a + r0b);
        ri[1] = EV1 * (g(r + da, 0, a) - g(r - da, 0, a));
        a = sq(r2a + r0b);
        ri[2] = ri[0] + EV2 * (g(r + 2 * qa, 0, a) + g(r - 2 * qa, 0, a)) - EV1 * g(r, 0, a);
        ri[3] = ri[0] + EV1 * (g(r, 2 * qa, a) - g(r, 0, a));
    }
    if (hb) {
        a = sq(r0a + r1b);
        ri[4] = EV1 * (g(r - db, 0, a) - g(r + db, 0, a));
        a = sq(r0a + r2b);
        ri[10] = ri[0] + EV2 * (g(r + 2 * qb, 0, a) + g(r - 2 * qb, 0, a)) - EV1 * g(r, 0, a);
        ri[11] = ri[0] + EV1 * (g(r, 2 * qb, a) - g(r, 0, a));
    }
    if (ha && hb) {
        a = sq(r1a + r1b);
        ri[5] = EV2 * (g(r + da - db, 0, a) + g(r - da + db, 0, a) - g(r - da - db, 0, a) - g(r + da + db, 0, a));
        ri[6] = EV1 * (g(r, da - db, a) - g(r, da + db, a));
        a = sq(r2a + r1b);
        ri[7] = ri[4] +
                EV3 * (g(r + 2 * qa - db, 0, a) + g(r - 2 * qa - db, 0, a) - g(r + 2 * qa + db, 0, a) -
                       g(r - 2 * qa + db, 0, a)) +
                EV2 * (g(r + db, 0, a) - g(r - db, 0, a));
        ri[8] = ri[4] + EV2 * (g(r + db, 0, a) - g(r - db, 0, a) - g(r + db, 2 * qa, a) + g(r - db, 2 * qa, a));
        ri[9] = EV2 * (g(r - qa, qa + db, a) - g(r - qa, qa - db, a) + g(r + qa, qa - db, a) - g(r + qa, qa + db, a));
        a = sq(r1a + r2b);
        ri[12] = ri[1] +
                 EV3 * (g(r + da - 2 * qb, 0, a) + g(r + da + 2 * qb, 0, a) - g(r - da + 2 * qb, 0, a) -
                        g(r - da - 2 * qb, 0, a)) +
                 EV2 * (g(r - da, 0, a) - g(r + da, 0, a));
        ri[13] = ri[1] + EV2 * (g(r + da, 2 * qb, a) - g(r - da, 2 * qb, a) - g(r + da, 0, a) + g(r - da, 0, a));
        ri[14] = EV2 * (g(r + qb, da + qb, a) - g(r + qb, da - qb, a) + g(r - qb, da - qb, a) - g(r - qb, da + qb, a));
        a = sq(r2a + r2b);
        const double g0 = g(r, 0, a);
        ri[15] = ri[2] + ri[10] - ri[0] + EV2 * g0 +
                 EV4 * (g(r + 2 * qa - 2 * qb, 0, a) + g(r + 2 * qa + 2 * qb, 0, a) + g(r - 2 * qa - 2 * qb, 0, a) +
                        g(r - 2 * qa + 2 * qb, 0, a)) -
                 EV3 * (g(r + 2 * qa, 0, a) + g(r - 2 * qa, 0, a) + g(r + 2 * qb, 0, a) + g(r - 2 * qb, 0, a));
        ri[16] =
            ri[3] + ri[10] - ri[0] +
            EV3 * (g(r + 2 * qb, 2 * qa, a) + g(r - 2 * qb, 2 * qa, a) - g(r + 2 * qb, 0, a) - g(r - 2 * qb, 0, a)) -
            EV2 * g(r, 2 * qa, a) + EV2 * g0;
        ri[17] =
            ri[2] + ri[11] - ri[0] +
            EV3 * (g(r + 2 * qa, 2 * qb, a) + g(r - 2 * qa, 2 * qb, a) - g(r + 2 * qa, 0, a) - g(r - 2 * qa, 0, a)) -
            EV2 * g(r, 2 * qb, a) + EV2 * g0;
        ri[18] = ri[3] + ri[11] - ri[0] + EV3 * (g(r, 2 * qa - 2 * qb, a) + g(r, 2 * qa + 2 * qb, a)) -
                 EV2 * (g(r, 2 * qa, a) + g(r, 2 * qb, a)) + EV2 * g0;
        ri[19] = EV3 * (g(r + qa - qb, qa - qb, a) - g(r + qa + qb, qa - qb, a) - g(r - qa - qb, qa - qb, a) +
                        g(r - qa + qb, qa - qb, a) - g(r + qa - qb, qa + qb, a) + g(r + qa + qb, qa + qb, a) +
                        g(r - qa - qb, qa + qb, a) - g(r - qa + qb, qa + qb, a));
        ri[20] = ri[3] + ri[11] - ri[0] +
                 EV2 * (g(r, std::sqrt(4 * qa * qa + 4 * qb * qb), a) - g(r, 2 * qa, a) - g(r, 2 * qb, a) + g0);
        ri[21] = 0.5 * (ri[18] - ri[20]);
    }
    // Attraction of each atom's distributions ss, s-sigma, sigma-sigma, pi-pi by the other core:
    // core[k] for A (k = 0..3), core[4 + k] for B.
    const double za = MPCTAB.core[ni], zb = MPCTAB.core[nj];
    core[0] = ri[0] * zb;
    core[4] = ri[0] * za;
    if (ha) {
        core[1] = ri[1] * zb;
        core[2] = ri[2] * zb;
        core[3] = ri[3] * zb;
    }
    if (hb) {
        core[5] = ri[4] * za;
        core[6] = ri[10] * za;
        core[7] = ri[11] * za;
    }
}

void rotate(int ni, int nj, const double* xi, const double* xj, double* w, int64_t& kr, double* e1b, double* e2a,
            double& enuc, double cutoff) {
    double x[3] = {xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
    const double rij2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    for (int k = 0; k < 10; ++k) e1b[k] = e2a[k] = 0;
    enuc = 0;
    if (rij2 < 2.0e-5) {
        w[0] = 0;
        return;
    }
    const double rtrue = std::sqrt(rij2);
    const double rij = std::min(rtrue, cutoff);
    for (double& v : x) v /= rtrue;
    double ri[22], core[8];
    repp(ni, nj, rij, ri, core);
    double y[3], z[3];
    if (std::fabs(x[2]) > 0.99999999) {
        x[2] = x[2] > 0 ? 1.0 : -1.0;
        y[0] = 0, y[1] = 1, y[2] = 0;
        z[0] = 1, z[1] = 0, z[2] = 0;
    } else {
        const double c = std::sqrt(1.0 - x[2] * x[2]);
        y[0] = x[0] >= 0 ? -x[1] / c : x[1] / c;
        y[1] = std::fabs(x[0] / c);
        y[2] = 0;
        z[0] = -x[0] * x[2] / c;
        z[1] = -x[1] * x[2] / c;
        z[2] = c;
    }
    const int na = MPCTAB.natorb[ni], nb = MPCTAB.natorb[nj];
    const bool ha = na > 1, hb = nb > 1;
    // T[mol][local]: molecular s, px, py, pz against local s, sigma, pi, pi'.
    double t[4][4] = {{1, 0, 0, 0}, {0, x[0], y[0], z[0]}, {0, x[1], y[1], z[1]}, {0, x[2], y[2], z[2]}};
    static const int PI[10] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3}, PJ[10] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 3};
    // Molecular pair (mu nu) of one atom as the local pair tensor: c[a][b] = T[mu][a] T[nu][b] (symmetrised).
    auto pair_coef = [&](int p, double c[4][4]) {
        const int mu = PI[p], nu = PJ[p];
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) c[a][b] = 0.5 * (t[mu][a] * t[nu][b] + t[nu][a] * t[mu][b]);
    };
    // Local distributions of one atom that carry integrals: ss, s-sigma, sigma-sigma, pi-pi, pi'-pi',
    // s-pi, s-pi', sigma-pi, sigma-pi', pi-pi'.
    enum { SS, SSG, SGSG, PIPI, PPPP, SPI, SPP, SGPI, SGPP, PIPP, ND };
    auto dist = [](const double c[4][4], double d[ND]) {
        d[SS] = c[0][0];
        d[SSG] = 2 * c[0][1];
        d[SGSG] = c[1][1];
        d[PIPI] = c[2][2];
        d[PPPP] = c[3][3];
        d[SPI] = 2 * c[0][2];
        d[SPP] = 2 * c[0][3];
        d[SGPI] = 2 * c[1][2];
        d[SGPP] = 2 * c[1][3];
        d[PIPP] = 2 * c[2][3];
    };
    const int npa = ha ? 10 : 1, npb = hb ? 10 : 1;
    double da[10][ND], db[10][ND];
    for (int p = 0; p < npa; ++p) {
        double c[4][4];
        pair_coef(p, c);
        dist(c, da[p]);
    }
    for (int p = 0; p < npb; ++p) {
        double c[4][4];
        pair_coef(p, c);
        dist(c, db[p]);
    }
    // Attraction blocks: minus the transformed core values.
    double ca[ND] = {}, cb[ND] = {};
    ca[SS] = core[0], ca[SSG] = core[1], ca[SGSG] = core[2], ca[PIPI] = ca[PPPP] = core[3];
    cb[SS] = core[4], cb[SSG] = core[5], cb[SGSG] = core[6], cb[PIPI] = cb[PPPP] = core[7];
    for (int p = 0; p < npa; ++p) {
        double s = 0;
        for (int k = 0; k < ND; ++k) s += da[p][k] * ca[k];
        e1b[p] = -s;
    }
    for (int p = 0; p < npb; ++p) {
        double s = 0;
        for (int k = 0; k < ND; ++k) s += db[p][k] * cb[k];
        e2a[p] = -s;
    }
    // Integrals, unless either atom has no orbitals (then nothing is kept of this pair): the local
    // integrals between the distributions of A and of B taken to A's pair p, then to B's pair q.
    // Each sum runs from +0 over its terms in the order of the distributions, leaving out those
    // whose factor is zero by construction (a local integral that does not exist; a distribution
    // that a pair of B has not: ss has only ss, s with a p only s-sigma and s-pi, two p no s). Such
    // a term is a signed zero, and a sum that starts at +0 never becomes -0, so each sum is the full
    // one to the last bit.
    double* out = w + kr - 1;
    const double r0 = ri[0], r1 = ri[1], r2 = ri[2], r3 = ri[3], r4 = ri[4], r5 = ri[5], r6 = ri[6], r7 = ri[7];
    const double r8 = ri[8], r9 = ri[9], r10 = ri[10], r11 = ri[11], r12 = ri[12], r13 = ri[13], r14 = ri[14];
    const double r15 = ri[15], r16 = ri[16], r17 = ri[17], r18 = ri[18], r19 = ri[19], r20 = ri[20], r21 = ri[21];
    auto sum = [](std::initializer_list<double> terms) {
        double s = 0;
        for (double t : terms) s += t;
        return s;
    };
    for (int p = 0; p < npa; ++p) {
        const double* a = da[p];
        double t[ND];
        t[SS] = sum({a[SS] * r0, a[SSG] * r1, a[SGSG] * r2, a[PIPI] * r3, a[PPPP] * r3});
        t[SSG] = sum({a[SS] * r4, a[SSG] * r5, a[SGSG] * r7, a[PIPI] * r8, a[PPPP] * r8});
        t[SGSG] = sum({a[SS] * r10, a[SSG] * r12, a[SGSG] * r15, a[PIPI] * r16, a[PPPP] * r16});
        t[PIPI] = sum({a[SS] * r11, a[SSG] * r13, a[SGSG] * r17, a[PIPI] * r18, a[PPPP] * r20});
        t[PPPP] = sum({a[SS] * r11, a[SSG] * r13, a[SGSG] * r17, a[PIPI] * r20, a[PPPP] * r18});
        t[SPI] = sum({a[SPI] * r6, a[SGPI] * r9});
        t[SPP] = sum({a[SPP] * r6, a[SGPP] * r9});
        t[SGPI] = sum({a[SPI] * r14, a[SGPI] * r19});
        t[SGPP] = sum({a[SPP] * r14, a[SGPP] * r19});
        t[PIPP] = sum({a[PIPP] * r21});
        double* o = out + p * npb;
        for (int q = 0; q < npb; ++q) {
            const double* b = db[q];
            switch (q) {
                case 0:
                    o[q] = sum({t[SS] * b[SS]});
                    break;
                case 1:
                case 3:
                case 6:
                    o[q] = sum({t[SSG] * b[SSG], t[SPI] * b[SPI], t[SPP] * b[SPP]});
                    break;
                default:
                    o[q] = sum({t[SGSG] * b[SGSG], t[PIPI] * b[PIPI], t[PPPP] * b[PPPP], t[SGPI] * b[SGPI],
                                t[SGPP] * b[SGPP], t[PIPP] * b[PIPP]});
            }
        }
    }
    if (na > 0 && nb > 0) kr += int64_t(npa) * npb;
    // Core-core repulsion.
    if (rij < 1.0 && (na == 0 || nb == 0)) return;
    const double za = MPCTAB.core[ni], zb = MPCTAB.core[nj];
    const double gam = ri[0];
    const double e0 = za * zb * gam;
    // A pair of the later light-metal sets has its own exponent and factor in place of the two
    // atoms' exponentials, the N-H and O-H form and the Gaussian terms.
    if (const double xab = COREPAIR.xfac[ni][nj]; xab != 0) {
        enuc = e0 + std::fabs(e0 * 2.0 * xab * std::exp(-COREPAIR.alpb[ni][nj] * rij));
        return;
    }
    double f = std::exp(-ALPHA.alp[ni] * rij) + std::exp(-ALPHA.alp[nj] * rij);
    if (ni + nj == 8 || ni + nj == 9) {
        if (ni == 7 || ni == 8) f += (rij - 1.0) * std::exp(-ALPHA.alp[ni] * rij);
        if (nj == 7 || nj == 8) f += (rij - 1.0) * std::exp(-ALPHA.alp[nj] * rij);
    }
    double s = std::fabs(e0 * f);
    if (MOLMEC.itype == 2 || MOLMEC.itype == 3) {
        if (MOLMEC.itype == 2 && (ni == 5 || nj == 5)) boron_terms(ni == 5 ? nj : ni);
        const double scale = za * zb / rij;
        for (int atom : {ni, nj}) {
            for (int k = 0; k < 10; ++k) {
                const double kk = IDEAS.fn1[atom][k];
                if (kk == 0) continue;
                const double d = rij - IDEAS.fn3[atom][k];
                const double u = IDEAS.fn2[atom][k] * d * d;
                if (u <= 25.0) s += scale * kk * std::exp(-u);
            }
        }
    }
    enuc = e0 + s;
}

}  // namespace korvid
