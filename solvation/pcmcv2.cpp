// The solvent gradient: $PCMGRD and the choice of the gradient method, and the
// variable-tessera-number gradient of C-PCM and iterative IEF-PCM, in which every tessera moves
// rigidly with the atom of its sphere and the apparent charges keep their converged values.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "properties/properties.h"
#include "solvation/pcm.h"
#include "solvation/solvation.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

}  // namespace

void pcmgin(const int32_t* method) {
    Pcmopt& o = PCMOPT;
    const int iw = IOFILE.iw;
    const int32_t ief = PCMPAR.ief;
    int32_t ipcder = ief == 0 ? 1 : 2, ifast = 0;
    static const Word8 names[2] = {"IPCDER", "IFAST"};
    static const int32_t types[2] = {1, 1};
    void* const vars[2] = {&ipcder, &ifast};
    if (nameio(IOFILE.ir, Word8("PCMGRD"), 2, names, types, vars) == 2) {
        if (master()) lwrite(iw, "**** ERROR IN $PCMGRD INPUT");
        abrt();
    }
    o.ipcder = ipcder;
    o.ifast = ifast;
    if (master()) {
        fwrite(iw,
               "(/,5X,29(1H-),/,5X,'INPUT FOR PCM GRADIENT METHOD',/,5X,29(1H-),/,5X,'IPCDER  =',I10,5X,'IFAST   =',"
               "I10)",
               ipcder, ifast);
        const char* label = nullptr;
        if (ipcder == 0) label = "    FIXED-CAVITY APPROXIMATION";
        if (ipcder == 1 && (ief == 3 || ief == 10)) label = "    UX(Q) APPROXIMATION";
        if (ipcder == 1 && ief == 0) label = "    D-PCM GRADIENTS";
        if (ipcder == 2) label = "    VARIABLE-TESSERA-NUMBER EQUATIONS";
        if (label) lwrite(iw, label);
        lwrite(iw, " ");
    }
    int nerr = 0;
    auto error = [&](bool bad, const char* text) {
        if (!bad) return;
        if (master()) lwrite(iw, text);
        ++nerr;
    };
    error(ipcder < 0 || ipcder > 2, "IPCDER MUST BE 0, 1 OR 2");
    error(ipcder != 2 && PCMPAR.iefpcm == 1, "ONLY VTN GRADIENTS RUN FOR COMBINED EFP/PCM");
    error(ifast != 0 && ifast != 1, "IFAST MUST BE 0 OR 1");
    error(ipcder == 2 && o.ret < 99.9, "IPCDER=2 WORKS ONLY FOR RET=100.0");
    bool rt = false;
    for (int32_t i = 0; i < PCMDIM.mxsp; ++i) rt = rt || method[i] == 3;
    error(ipcder == 1 && o.keepsm == 1 && rt, "IPCDER=1 WORKS ONLY FOR KEEPSM=0");
    error(ipcder != 1 && ief == 0, "IEF=0 (D-PCM) REQUIRES IPCDER=1");
    error(ipcder == 2 && ief == 3 && PCMITR.ipcmit == 0, "IPCDER=2 DOESN'T WORK FOR IEF=3, ONLY FOR IEF=-3");
    if (nerr > 0) {
        if (master()) lwrite(iw, "PLEASE FIX THE ERROR(S) IN $PCMGRD");
        abrt();
    }
}

namespace {

// Solves a x = b in place for the column-major n x n matrix a (LU factors left in a; trans 'T'
// solves with the transpose); a singular matrix stops the run.
void lu_solve(std::vector<double>& a, std::vector<int>& piv, bool factor, char trans, std::vector<double>& b) {
    const int n = int(b.size()), one = 1;
    int info = 0;
    if (factor) {
        piv.assign(n, 0);
        dgetrf_(&n, &n, a.data(), &n, piv.data(), &info);
    }
    if (info == 0) dgetrs_(&trans, &n, &one, a.data(), &n, piv.data(), b.data(), &n, &info);
    if (info != 0) {
        if (master()) lwrite(IOFILE.iw, "PCM GRADIENT: SINGULAR SOLVENT MATRIX");
        abrt();
    }
}

// The body a tessera moves with: atom i as i, effective fragment f as -f.
int32_t body_of(int32_t t) {
    const PcmCavity& cav = PCMCAV;
    const int32_t s = cav.tsph[t];
    const int32_t f = s >= 1 && s <= int32_t(cav.sphfrg.size()) ? cav.sphfrg[s - 1] : 0;
    return f > 0 ? -f : s;
}

void cross_add(const double* a, const double* b, double* c, double scale = 1.0) {
    c[0] += scale * (a[1] * b[2] - a[2] * b[1]);
    c[1] += scale * (a[2] * b[0] - a[0] * b[2]);
    c[2] += scale * (a[0] * b[1] - a[1] * b[0]);
}

}  // namespace

// FT(1..6, f, t): the derivatives of the energy of charge q_t with fragment f's multipoles
// (screened as the continuum's potential of them is) and induced dipoles, along the fragment's
// translations and its turns about the laboratory origin, the tessera held.
void ffragq(const double* q, std::vector<double>& ft) {
    const Frginf& fi = FRGINF;
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts, nf = fi.nfrag;
    ft.assign(size_t(6) * nf * n, 0.0);
    const bool mult = fi.has_charges + fi.has_dipoles + fi.has_quadrupoles != 0;
    for (int32_t t = 0; t < n; ++t) {
        const double qt = q[t];
        if (qt == 0) continue;
        const double st[3] = {cav.xt[t], cav.yt[t], cav.zt[t]};
        for (int32_t f = 1, k = 0, p = 0; f <= nf; ++f) {
            double* g = &ft[size_t(6) * (size_t(nf) * t + (f - 1))];
            for (int32_t j = 0; j < fi.n_mult_pts[f]; ++j) {
                ++k;
                if (!mult) continue;
                const auto& P = EFMULT.mult_xyz[k];
                const double d[3] = {st[0] - P[0], st[1] - P[1], st[2] - P[2]};
                const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r = std::sqrt(r2);
                const double r3 = r2 * r, r5 = r3 * r2, r7 = r5 * r2;
                const auto& mu = EFMULT.mult_dipole[k];
                const auto& qq = EFMULT.mult_quad[k];
                const double tr = qq[0] + qq[1] + qq[2];
                const double th[6] = {(3 * qq[0] - tr) / 2, (3 * qq[1] - tr) / 2, (3 * qq[2] - tr) / 2,
                                      1.5 * qq[3],          1.5 * qq[4],          1.5 * qq[5]};
                const double td[3] = {th[0] * d[0] + th[3] * d[1] + th[4] * d[2],
                                      th[3] * d[0] + th[1] * d[1] + th[5] * d[2],
                                      th[4] * d[0] + th[5] * d[1] + th[2] * d[2]};
                const double quad = d[0] * td[0] + d[1] * td[1] + d[2] * td[2];
                const double md = mu[0] * d[0] + mu[1] * d[1] + mu[2] * d[2];
                const double c = EFMULT.mult_charge[k][0], z = EFMULT.mult_charge[k][1];
                const double el = c / r + md / r3 + quad / r5;
                const double ex = std::exp(-EFMULT.screen_bmult[k] * r2);
                const double w = 1 - EFMULT.screen_amult[k] * ex, dw = 2 * EFMULT.screen_amult[k] * EFMULT.screen_bmult[k] * ex;
                // dE/dP = -dE/dd, d = s_t - P.
                double G[3];
                for (int a = 0; a < 3; ++a) {
                    const double gel = -c * d[a] / r3 + mu[a] / r3 - 3 * md * d[a] / r5 + 2 * td[a] / r5 - 5 * quad * d[a] / r7;
                    G[a] = -qt * (-z * d[a] / r3 + w * gel + el * dw * d[a]);
                    g[a] += G[a];
                }
                cross_add(P.data(), G, g + 3);
                // The dipole and quadrupole turn with the fragment.
                cross_add(mu.data(), d, g + 3, qt * w / r3);
                cross_add(td, d, g + 3, 2 * qt * w / r5);
            }
            if (fi.has_polarizability == 0)
                p += fi.n_pol_pts[f];
            else
                for (int32_t j = 0; j < fi.n_pol_pts[f]; ++j) {
                    const auto& P = EFPPAR.pol_xyz[++p];
                    // A tensor that is not symmetric gives two dipole sets: the energy is
                    // stationary in their mean.
                    const auto& m1 = EFPPAR.induced_dipole[p];
                    const auto& m2 = EFPPAR.induced_dipole_conj[p];
                    const double mu[3] = {0.5 * (m1[0] + m2[0]), 0.5 * (m1[1] + m2[1]), 0.5 * (m1[2] + m2[2])};
                    const double d[3] = {st[0] - P[0], st[1] - P[1], st[2] - P[2]};
                    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r3 = r2 * std::sqrt(r2), r5 = r3 * r2;
                    const double md = mu[0] * d[0] + mu[1] * d[1] + mu[2] * d[2];
                    double G[3];
                    for (int a = 0; a < 3; ++a) {
                        G[a] = -qt * (mu[a] / r3 - 3 * md * d[a] / r5);
                        g[a] += G[a];
                    }
                    cross_add(P.data(), G, g + 3);
                    cross_add(mu, d, g + 3, qt / r3);
                }
        }
    }
}

namespace {

// The charge-charge part of the IEF-PCM gradient, -1/2 v.dK.v with the tesserae moving rigidly
// with the atoms of their spheres. The iterative solver's charges are q = sigma + w, sigma =
// S^-1 v and T w = sigma/(1 - eps), v minus the solute potential at the tesserae, S the
// potential matrix of its first stage and T the normal-field matrix of its second:
// T_aa = (eps + 1)/(2(eps - 1)) + 1.07 sqrt(4 pi a_a)/(8 pi R_a), T_ab = a_a n_a.(s_a - s_b)/(4 pi
// r_ab**3). With z = T^-T v/(1 - eps) the term is 1/2 [sigma.dS.sigma + (1 - eps) z.dT.w +
// (S^-1 z).dS.sigma]; only pairs of tesserae on different atoms change.
// Effective fragments are bodies as the atoms are: their multipoles and induced dipoles are
// sources in v, and their tesserae move and turn with them (frag: force, then the turn about the
// laboratory origin, the normals turning too).
void ief_pair_terms(const double* d, std::vector<double>& grad, std::vector<double>& frag) {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts, nat = INFOA.nat;
    const double eps = PCMOPT.eps;
    std::vector<double> v(n, 0.0);
    if (nat > 0) pcm_density_potential(d, v.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n, 0, 1);
    for (int32_t t = 0; t < n; ++t)
        for (int32_t m = 1; m <= nat; ++m) {
            const double dx = cav.xt[t] - INFOA.c[m][0], dy = cav.yt[t] - INFOA.c[m][1], dz = cav.zt[t] - INFOA.c[m][2];
            v[t] -= INFOA.zan[m] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    if (FRGINF.nfrag > 0 && PCMPAR.iefpcm == 1) {
        std::vector<double> vf;
        pcm_fragment_multipole_potential(vf);
        for (int32_t t = 0; t < n; ++t) v[t] -= vf[t];
        if (FRGINF.has_polarizability != 0) {
            pcm_induced_dipole_potential(vf);
            for (int32_t t = 0; t < n; ++t) v[t] -= vf[t];
        }
    }
    // A body's gradient: an atom's, or a fragment's force and turn (lever s about the origin).
    auto add = [&](int32_t body, const double* g, const double* s) {
        if (body > 0 && body <= nat) {
            for (int k = 0; k < 3; ++k) grad[3 * (body - 1) + k] += g[k];
        } else if (body < 0) {
            double* fr = &frag[size_t(6) * (-body - 1)];
            for (int k = 0; k < 3; ++k) fr[k] += g[k];
            if (s) cross_add(s, g, fr + 3);
        }
    };
    std::vector<double> s(size_t(n) * n), tm(size_t(n) * n), nrm(size_t(3) * n);
    for (int32_t a = 0; a < n; ++a) {
        const int32_t k = cav.tsph[a] - 1;
        const double r = cav.re[k];
        nrm[3 * a] = (cav.xt[a] - cav.xe[k]) / r;
        nrm[3 * a + 1] = (cav.yt[a] - cav.ye[k]) / r;
        nrm[3 * a + 2] = (cav.zt[a] - cav.ze[k]) / r;
    }
    for (int32_t b = 0; b < n; ++b)
        for (int32_t a = 0; a < n; ++a) {
            const size_t ab = size_t(b) * n + a;
            if (a == b) {
                const double r = cav.re[cav.tsph[a] - 1];
                s[ab] = 1.07 * std::sqrt(PCM_FOURPI / cav.at[a]);
                tm[ab] = (eps + 1) / (2 * (eps - 1)) + 1.07 * std::sqrt(PCM_FOURPI * cav.at[a]) / (PCM_EIGHTPI * r);
                continue;
            }
            const double r[3] = {cav.xt[a] - cav.xt[b], cav.yt[a] - cav.yt[b], cav.zt[a] - cav.zt[b]};
            const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2], rr = std::sqrt(r2);
            s[ab] = 1 / rr;
            tm[ab] = cav.at[a] * (nrm[3 * a] * r[0] + nrm[3 * a + 1] * r[1] + nrm[3 * a + 2] * r[2]) /
                     (PCM_FOURPI * r2 * rr);
        }
    std::vector<int> ps, pt;
    std::vector<double> sigma = v;
    lu_solve(s, ps, true, 'N', sigma);
    std::vector<double> w(n), z(n);
    for (int32_t a = 0; a < n; ++a) {
        w[a] = sigma[a] / (1 - eps);
        z[a] = v[a] / (1 - eps);
    }
    lu_solve(tm, pt, true, 'N', w);
    lu_solve(tm, pt, false, 'T', z);
    std::vector<double> sz = z;
    lu_solve(s, ps, false, 'N', sz);
    std::vector<int32_t> body(n);
    for (int32_t a = 0; a < n; ++a) body[a] = body_of(a);
    for (int32_t a = 0; a < n; ++a) {
        const int32_t ia = body[a];
        if (ia == 0 || ia > nat) continue;
        const double sa[3] = {cav.xt[a], cav.yt[a], cav.zt[a]};
        double g[3] = {0, 0, 0}, turn[3] = {0, 0, 0};
        for (int32_t b = 0; b < n; ++b) {
            const int32_t ib = body[b];
            if (ib == ia) continue;
            const double r[3] = {cav.xt[a] - cav.xt[b], cav.yt[a] - cav.yt[b], cav.zt[a] - cav.zt[b]};
            const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2], rr = std::sqrt(r2), r3 = r2 * rr;
            // dS: 1/r_ab with s_a moving along the body of a.
            const double fs = -0.5 * (2 * sigma[a] * sigma[b] + sz[a] * sigma[b] + sz[b] * sigma[a]) / r3;
            // dT: the row of a, the normal of a fixed under a move (turning with a turn); the body
            // of b gets the opposite of the move.
            const double nr = nrm[3 * a] * r[0] + nrm[3 * a + 1] * r[1] + nrm[3 * a + 2] * r[2];
            const double ft = 0.5 * (1 - eps) * z[a] * w[b] * cav.at[a] / PCM_FOURPI;
            double h[3];
            for (int k = 0; k < 3; ++k) {
                h[k] = ft * (nrm[3 * a + k] / r3 - 3 * nr * r[k] / (r3 * r2));
                g[k] += fs * r[k] + h[k];
            }
            if (ia < 0) cross_add(&nrm[3 * a], r, turn, ft / r3);
            const double mh[3] = {-h[0], -h[1], -h[2]};
            const double sb[3] = {cav.xt[b], cav.yt[b], cav.zt[b]};
            add(ib, mh, sb);
        }
        add(ia, g, sa);
        if (ia < 0)
            for (int k = 0; k < 3; ++k) frag[size_t(6) * (-ia - 1) + 3 + k] += turn[k];
    }
}

}  // namespace

void ccmbem(std::vector<double>& grad, std::vector<double>& frag) {
    const PcmCavity& cav = PCMCAV;
    const int32_t nat = INFOA.nat, n = PCMDIM.nts;
    const int32_t nf = PCMPAR.iefpcm == 1 ? FRGINF.nfrag : 0;
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    const double eps = PCMOPT.eps;
    grad.assign(size_t(3) * nat, 0.0);
    frag.assign(size_t(6) * nf, 0.0);
    // The total density and the total apparent charges.
    std::vector<double> d(l2), scratch(l2);
    if (nat > 0) dendd1(d.data(), scratch.data(), l2);
    std::vector<double> q(n);
    for (int32_t t = 0; t < n; ++t) q[t] = cav.qnuc[t] + cav.qele[t] + cav.qefp[t] + cav.qind[t];
    std::vector<double> ft;
    if (nf > 0) ffragq(q.data(), ft);
    // The electron-charge derivatives through the basis-function centres, per atom and tessera.
    std::vector<double> eld(size_t(3) * nat * n, 0.0);
    if (nat > 0) felecq(d.data(), q.data(), eld.data(), cav.xt.data(), cav.yt.data(), cav.zt.data());
    // The charge-charge term of C-PCM divides by its dielectric factor; without a dielectric
    // (EPS = 1) there are no charges and no term. IEF-PCM has its own below.
    const bool ief = PCMPAR.ief == 3;
    const double pair_factor = eps != 1.0 && !ief ? eps / (eps - 1) : 0.0;
    for (int32_t i = 1; i <= nat; ++i) {
        const double ri[3] = {INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2]};
        const double zi = INFOA.zan[i];
        double g[3] = {0, 0, 0};
        for (int32_t t = 0; t < n; ++t) {
            const double st[3] = {cav.xt[t], cav.yt[t], cav.zt[t]};
            if (cav.tsph[t] != i) {
                // The tessera stays: the atom's basis functions and nucleus move against it.
                const double* e = &eld[size_t(3) * nat * t + 3 * (i - 1)];
                const double r[3] = {st[0] - ri[0], st[1] - ri[1], st[2] - ri[2]};
                const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
                const double f = zi * q[t] / (r2 * std::sqrt(r2));
                for (int k = 0; k < 3; ++k) g[k] += e[k] + f * r[k];
                continue;
            }
            // The tessera moves with the atom: against the other tesserae, the other atoms'
            // basis functions and their nuclei.
            for (int32_t u = 0; u < n; ++u) {
                if (cav.tsph[u] == i) continue;
                const double r[3] = {st[0] - cav.xt[u], st[1] - cav.yt[u], st[2] - cav.zt[u]};
                const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
                const double f = -pair_factor * q[t] * q[u] / (r2 * std::sqrt(r2));
                for (int k = 0; k < 3; ++k) g[k] += f * r[k];
            }
            for (int32_t m = 1; m <= nat; ++m) {
                if (m == i) continue;
                const double* e = &eld[size_t(3) * nat * t + 3 * (m - 1)];
                const double r[3] = {INFOA.c[m][0] - st[0], INFOA.c[m][1] - st[1], INFOA.c[m][2] - st[2]};
                const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
                const double f = INFOA.zan[m] * q[t] / (r2 * std::sqrt(r2));
                for (int k = 0; k < 3; ++k) g[k] += -e[k] + f * r[k];
            }
            // And against the fragments' multipoles and induced dipoles.
            for (int32_t f = 0; f < nf; ++f)
                for (int k = 0; k < 3; ++k) g[k] -= ft[size_t(6) * (size_t(nf) * t + f) + k];
        }
        for (int k = 0; k < 3; ++k) grad[3 * (i - 1) + k] = g[k];
    }
    // A fragment moves and turns with its multipoles, induced dipoles and tesserae.
    std::vector<int32_t> body(n);
    for (int32_t t = 0; t < n; ++t) body[t] = body_of(t);
    for (int32_t f = 1; f <= nf; ++f) {
        double* out = &frag[size_t(6) * (f - 1)];
        for (int32_t t = 0; t < n; ++t) {
            const double* ftt = &ft[size_t(6) * (size_t(nf) * t + (f - 1))];
            if (body[t] != -f) {
                // Its sources against the charges that stay.
                for (int k = 0; k < 6; ++k) out[k] += ftt[k];
                continue;
            }
            const double st[3] = {cav.xt[t], cav.yt[t], cav.zt[t]};
            double g[3] = {0, 0, 0};
            // Its tessera against the other tesserae, the atoms' electrons and nuclei and the
            // other fragments' sources.
            for (int32_t u = 0; u < n; ++u) {
                if (body[u] == -f) continue;
                const double r[3] = {st[0] - cav.xt[u], st[1] - cav.yt[u], st[2] - cav.zt[u]};
                const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
                const double c = -pair_factor * q[t] * q[u] / (r2 * std::sqrt(r2));
                for (int k = 0; k < 3; ++k) g[k] += c * r[k];
            }
            for (int32_t m = 1; m <= nat; ++m) {
                const double* e = &eld[size_t(3) * nat * t + 3 * (m - 1)];
                const double r[3] = {INFOA.c[m][0] - st[0], INFOA.c[m][1] - st[1], INFOA.c[m][2] - st[2]};
                const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
                const double c = INFOA.zan[m] * q[t] / (r2 * std::sqrt(r2));
                for (int k = 0; k < 3; ++k) g[k] += -e[k] + c * r[k];
            }
            for (int32_t h = 1; h <= nf; ++h) {
                if (h == f) continue;
                for (int k = 0; k < 3; ++k) g[k] -= ft[size_t(6) * (size_t(nf) * t + (h - 1)) + k];
            }
            for (int k = 0; k < 3; ++k) out[k] += g[k];
            cross_add(st, g, out + 3);
        }
    }
    if (ief && eps != 1.0) {
        std::vector<double> pf(frag.size(), 0.0);
        ief_pair_terms(d.data(), grad, pf);
        for (size_t k = 0; k < frag.size(); ++k) frag[k] += pf[k];
    }
}

namespace {

// The variable-tessera-number gradient into the atom array of PCMTMP, before the one-electron
// derivative integrals.
void derccm() {
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    // Density, atom results, the per-tessera derivatives, the charges; IEF-PCM adds its two
    // matrices.
    const int64_t nts = PCMDIM.nts;
    const int64_t nf = PCMPAR.iefpcm == 1 ? FRGINF.nfrag : 0;
    const int64_t words = l2 + 3 * int64_t(INFOA.nat) * (nts + 1) + nts + 6 * nf * (nts + 1) +
                          (PCMPAR.ief == 3 ? 2 * nts * nts : 0);
    getfm(words);
    if (!(RUNOPT.exetyp == "CHECK")) {
        std::vector<double> g, fr;
        ccmbem(g, fr);
        const bool nonel = PCMOPT.icav == 1 || PCMOPT.idisp == 1;
        for (int32_t k = 0; k < 3 * INFOA.nat; ++k)
            PCMTMP.gsol[k] = g[k] + (nonel ? PCMTMP.gnel[k] : 0.0);
        for (size_t k = 0; k < PCMTMP.gfrg.size(); ++k)
            PCMTMP.gfrg[k] = (k < fr.size() ? fr[k] : 0.0) + (nonel ? PCMTMP.gnelf[k] : 0.0);
    }
    retfm(words);
    if (OUTPUT.nprint != 817 && master()) {
        lwrite(IOFILE.iw);
        lwrite(IOFILE.iw, ".... DONE WITH PCM CONTRIBUTION TO GRADIENT ....");
    }
    timit(1);
}

// The gradients with cavity derivatives (D-PCM, or UX(Q) for C-PCM and IEF-PCM), after the
// two-electron terms, straight into the gradient of FUNCT.
void derpcm(bool uxq) {
    const int32_t nat = INFOA.nat, nts = PCMDIM.nts, nsph = PCMPLY.nsph;
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    // Response matrix and its derivative with their scratch, density and potentials, charge
    // derivatives, fields, cavity derivatives, results.
    // UX(Q): density, two atom arrays, sphere derivatives, a charge set.
    const int64_t words = uxq ? l2 + 6 * int64_t(nat) + 12 * int64_t(nat) * nsph + nts
                              : 3 * int64_t(nts) * nts + 2 * l2 + 8 * int64_t(nts) + 15 * int64_t(nat) * nts +
                                    12 * int64_t(nat) * nsph + 9 * int64_t(nat);
    getfm(words);
    if (!(RUNOPT.exetyp == "CHECK")) {
        std::vector<double> g;
        if (uxq)
            uxq_gradient(g);
        else
            dpcm_gradient(g);
        const bool nonel = PCMOPT.icav == 1 || PCMOPT.idisp == 1;
        for (int32_t k = 0; k < 3 * nat; ++k) FUNCT.de[k + 1] += g[k] + (nonel ? PCMTMP.gnel[k] : 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], 3 * nat, 3, 0);
    }
    retfm(words);
    if (master()) {
        lwrite(IOFILE.iw);
        lwrite(IOFILE.iw, uxq ? ".... DONE WITH IEF CONTRIBUTION TO GRADIENT ...."
                              : ".... DONE WITH PCM CONTRIBUTION TO GRADIENT ....");
    }
    timit(1);
}

}  // namespace

void pcm_gradient(int32_t stage) {
    const int32_t ief = PCMPAR.ief, ipcder = PCMOPT.ipcder;
    if (stage == 0) {
        if (PCMOPT.icomp != 0 && PCMOPT.icomp != 2) {
            if (master()) lwrite(IOFILE.iw, "A GRADIENT RUN REQUIRES ICOMP=0 OR 2");
            abrt();
        }
        // The anisotropic, ionic and nonequilibrium solvers have no solvent gradient: an analytic
        // gradient would lack the solvent terms without a word. IPCDER=0 asks for exactly that.
        if ((ipcder == 1 || ipcder == 2) && ief != 0 && ief != 3 && ief != 10) {
            if (master()) {
                lwrite(IOFILE.iw, "THE ANALYTIC PCM GRADIENT IS PROGRAMMED ONLY FOR IEF=0, 3 AND 10 (AND -3, -10).");
                lwrite(IOFILE.iw, "THIS RUN HAS IEF=", ief);
                lwrite(IOFILE.iw, "USE NUMGRD=.TRUE. IN $CONTRL FOR ITS GRADIENT, OR IPCDER=0 IN $PCMGRD");
                lwrite(IOFILE.iw, "FOR A GRADIENT WITHOUT SOLVENT TERMS.");
            }
            abrt();
        }
        if (ipcder == 2 && (ief == 10 || ief == 3)) derccm();
        return;
    }
    // After the two-electron terms: the solvent gradient joins the total and its record.
    const int32_t nat = INFOA.nat;
    if (ipcder == 1 && (ief == 0 || ief == 3 || ief == 10)) {
        derpcm(ief != 0);
        return;
    }
    if (ipcder != 2 || (ief != 10 && ief != 3) || RUNOPT.exetyp == "CHECK") return;
    for (int32_t k = 0; k < 3 * nat; ++k) FUNCT.de[k + 1] += PCMTMP.gsol[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], 3 * nat, 3, 0);
}

}  // namespace korvid
