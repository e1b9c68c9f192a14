// The reaction field in the SCF: in every iteration the density's potential (or normal field) at
// the tesserae becomes apparent charges, checked against Gauss's law, whose one-electron operator
// joins the Fock matrix (or, for GVB, the one-electron Hamiltonian of record 11), with the
// interaction sums of the results print.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "pxj/pxj.h"
#include "scf/pcm_hook.h"
#include "scf/scf.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
int64_t l2size() { return int64_t(INFOA.num) * (INFOA.num + 1) / 2; }
int nprocs() { return std::max(1, int(PAR.nproc)); }
int32_t first_point() { return PAR.goparr() ? PAR.me : 0; }
int32_t point_stride() { return PAR.goparr() ? nprocs() : 1; }

// y = M x with the stored response matrix (column-major, n x n). One BLAS pass over M by columns:
// a hand loop by rows walks M with stride n, and the product is most of a stored-solver step.
void response_product(const std::vector<double>& x, std::vector<double>& y) {
    const int n = PCMDIM.nts, one = 1;
    const double alpha = 1, beta = 0;
    y.assign(n, 0.0);
    if (n > 0) dgemv_("N", &n, &n, &alpha, PCMRSP.data(), &n, x.data(), &one, &beta, y.data(), &one);
}

// D-PCM and the anisotropic and ionic media: the fragments' static charges meet the electrons
// through their operator in the one-electron Hamiltonian (the electrons' potential, in full); the
// response is not symmetric, so the energy takes the mean with the electrons' charges q in the
// fragments' potential, through PB and PC as for the nuclei.
void fragment_cross_terms(const std::vector<double>& q, const std::vector<double>& phi, double& pb, double& pc) {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    PCMEFP.e[1] = PCMEFP.e[2] = 0;
    if (!pcm_fragments_present()) return;
    std::vector<double> vs;
    pcm_fragment_multipole_potential(vs);
    for (int32_t i = 0; i < n; ++i) {
        PCMEFP.e[1] += cav.qefp[i] * phi[i];
        PCMEFP.e[2] += q[i] * vs[i];
    }
    pb += PCMEFP.e[1];
    pc += PCMEFP.e[2];
}

// The unnormalised charge total of the last iterative step with ICOMP = 2.
double UNNORMALISED = 0;

double nuclear_potential(double x, double y, double z) {
    double v = 0;
    for (int a = 1; a <= INFOA.nat; ++a) {
        const double dx = x - INFOA.c[a][0], dy = y - INFOA.c[a][1], dz = z - INFOA.c[a][2];
        v += INFOA.zan[a] / std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return v;
}

// phi_i = -tr(D V(c_i)) at every tessera, computed by shares over the processes.
void electronic_potential(const double* d, std::vector<double>& phi) {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    phi.assign(n, 0.0);
    pcm_density_potential(d, phi.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n, first_point(), point_stride());
    if (PAR.goparr()) pxj_gsumf(2451, phi.data(), n);
    for (double& v : phi) v = -v;
}

// x -= sum_i q_i V(c_i), by shares over the processes.
void charge_operator(const std::vector<double>& q, double* x) {
    const PcmCavity& cav = PCMCAV;
    const int64_t l2 = l2size();
    const int32_t n = PCMDIM.nts;
    std::vector<double> part(l2, 0.0);
    pcm_charge_matrix(part.data(), q.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n, first_point(),
                      point_stride());
    if (PAR.goparr()) pxj_gsumf(2452, part.data(), l2);
    for (int64_t k = 0; k < l2; ++k) x[k] += part[k];
}

// The electronic charge line of a debug print.
void charge_line(double computed, double theoretical, double renormalised) {
    if (!master() || OUTPUT.nprint != 5) return;
    if (PCMOPT.icomp != 0)
        fwrite(IOFILE.iw, "(1X,'ELECTRONIC APPARENT CHARGE',F10.5,' THEORETICAL ',F10.5,' RENORMALIZED',F10.5)",
               computed, theoretical, renormalised);
    else
        fwrite(IOFILE.iw, "(1X,'ELECTRONIC APPARENT CHARGE',F10.5,' THEORETICAL ',F10.5,' NOT RENORMALIZED',F10.5)",
               computed, theoretical);
}

// The electronic renormalisation of ICOMP 1 and 2 on the stored paths; returns the renormalised
// total (0 for ICOMP 0).
double renormalise_electronic(std::vector<double>& q, double computed, double theoretical) {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    PCMCHG.fe = 1.0;
    double r = 0;
    if (PCMOPT.icomp == 1) {
        for (int32_t i = 0; i < n; ++i) q[i] += cav.at[i] * (theoretical - computed) / (PCMPLY.area * PCM_TOBOHR2);
        for (int32_t i = 0; i < n; ++i) r += q[i];
    } else if (PCMOPT.icomp == 2) {
        // Without solvent response (EPS = 1) both totals vanish and the charges stay zero.
        const double c = computed != 0 ? theoretical / computed : 1.0;
        PCMCHG.fe = c;
        for (int32_t i = 0; i < n; ++i) {
            q[i] *= c;
            r += q[i];
        }
    }
    return r;
}

// D-PCM: the electronic charges from the stored normal-field integrals and D^-1, the operator X
// of the charges and the interaction sums.
void xmatbf(const double* d, double* x, PcmTotals& t) {
    PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts, unit = PCMPAR.ipcmint;
    const int64_t l2 = l2size();
    const double eps = PCMOPT.eps;
    std::vector<double> w(l2), e(n, 0.0);
    {
        const PcmintsAccess io;
        seqrew(unit);
        for (int32_t i = 0; i < n; ++i) {
            if (!pcm_own_tessera(i)) continue;
            int64_t len = l2;
            sqread(unit, w.data(), len);
            e[i] = tracep(d, w.data(), INFOA.num);
        }
        seqrew(unit);
    }
    if (PAR.goparr()) pxj_gsumf(2451, e.data(), n);
    std::vector<double> q;
    response_product(e, q);
    double qsum = 0;
    for (int32_t i = 0; i < n; ++i) {
        q[i] *= cav.at[i];
        qsum += q[i];
    }
    t.computed = qsum;
    t.theoretical = INFOA.ne * (eps - 1) / eps;
    t.renormalised = renormalise_electronic(q, qsum, t.theoretical);
    t.escaped = 0;
    charge_line(t.computed, t.theoretical, t.renormalised);
    std::fill(x, x + l2, 0.0);
    std::vector<double> phi;
    electronic_potential(d, phi);
    charge_operator(q, x);
    double pb = 0, px = 0, pc = 0;
    for (int32_t i = 0; i < n; ++i) {
        pb += cav.qnuc[i] * phi[i];
        px += q[i] * phi[i];
        pc += q[i] * nuclear_potential(cav.xt[i], cav.yt[i], cav.zt[i]);
        cav.qele[i] = q[i];
    }
    fragment_cross_terms(q, phi, pb, pc);
    PCMCHG.pb = pb;
    PCMCHG.px = px;
    PCMCHG.pc = pc;
}

// D-PCM with the escaped-charge correction: the electron density outside the cavity (s electrons,
// from the escaped-charge surface) is represented by a surface charge sigma proportional to the
// density at the tesserae, whose field r joins the normal field of the density in the charges.
void xmatef(const double* d, double* x, PcmTotals& t, double s) {
    PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts, unit = PCMPAR.ipcmint;
    const int64_t l2 = l2size();
    const double eps = PCMOPT.eps, dr = PCMOPT.dr, fe = (eps - 1) / eps;
    std::vector<double> w(l2), e(n, 0.0), rho(n, 0.0), sigma(n, 0.0), r(n, 0.0);
    // 1. The normal field of the density.
    {
        const PcmintsAccess io;
        seqrew(unit);
        for (int32_t i = 0; i < n; ++i) {
            if (!pcm_own_tessera(i)) continue;
            int64_t len = l2;
            sqread(unit, w.data(), len);
            e[i] = tracep(d, w.data(), INFOA.num);
        }
        seqrew(unit);
    }
    if (PAR.goparr()) pxj_gsumf(2451, e.data(), n);
    // 2, 3. The density at the tesserae and the charge of the escaped electrons on them.
    const int32_t save = ELPROP.ieden;
    ELPROP.ieden = 1;
    std::vector<double> work(784);
    double stot = 0;
    for (int32_t i = 0; i < n; ++i) {
        XYZPRP.c = {cav.xt[i], cav.yt[i], cav.zt[i]};
        prcalc(Word8("ELDEN"), w.data(), work.data(), 1, l2, 0);
        rho[i] = tracep(d, w.data(), INFOA.num);
        stot += rho[i] * cav.at[i];
    }
    ELPROP.ieden = save;
    PCMUGG.a0 = s;
    PCMUGG.b0 = stot;
    // The escaped charge is that of sigma before the dielectric factor, which vanishes at EPS = 1.
    double outside = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double u = stot != 0 ? rho[i] * s / stot : 0.0;
        sigma[i] = fe * u;
        outside += u * cav.at[i];
    }
    // 4. The normal field of sigma at each tessera, with the self term of its own patch.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = cav.tsph[i] - 1;
        const double rk = cav.re[k];
        double v = PCM_TWOPI * sigma[i] * (std::sqrt(cav.at[i] / (PCM_FOURPI * rk * rk)) - 1);
        const double nv[3] = {(cav.xt[i] - cav.xip[i]) / dr, (cav.yt[i] - cav.yip[i]) / dr,
                              (cav.zt[i] - cav.zip[i]) / dr};
        for (int32_t j = 0; j < n; ++j) {
            if (j == i) continue;
            const double dx = cav.xt[i] - cav.xt[j], dy = cav.yt[i] - cav.yt[j], dz = cav.zt[i] - cav.zt[j];
            const double rij = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (rij < 0.026) continue;
            v += cav.at[j] * sigma[j] * (nv[0] * dx + nv[1] * dy + nv[2] * dz) / (rij * rij * rij);
        }
        r[i] = v;
    }
    // 5, 6. The charges, scaled to the electrons left inside.
    for (int32_t j = 0; j < n; ++j) r[j] += e[j];
    std::vector<double> q;
    response_product(r, q);
    double qsum = 0;
    for (int32_t i = 0; i < n; ++i) {
        q[i] *= cav.at[i];
        qsum += q[i];
    }
    t.computed = qsum;
    t.theoretical = (INFOA.ne - s) * fe;
    const double f = qsum != 0 ? t.theoretical / qsum : 1.0;
    PCMCHG.fe = f;
    double fin = 0;
    for (double& v : q) {
        v *= f;
        fin += v;
    }
    t.renormalised = fin;
    t.escaped = -outside;
    if (master() && OUTPUT.nprint == 5)
        fwrite(IOFILE.iw, "(1X,'INDUCED ELECT.CHARGE',F10.5,' (',F10.5,')  ESCAPED',F10.5,' FINAL',F10.5)", t.computed,
               t.theoretical, t.escaped, t.renormalised);
    // 8. The operator of all the electronic charges and the interaction sums.
    std::vector<double> all(n);
    for (int32_t i = 0; i < n; ++i) all[i] = cav.at[i] * sigma[i] + q[i];
    std::fill(x, x + l2, 0.0);
    std::vector<double> phi;
    electronic_potential(d, phi);
    charge_operator(all, x);
    double pb = 0, px = 0, pc = 0;
    for (int32_t i = 0; i < n; ++i) {
        pb += cav.qnuc[i] * phi[i];
        px += all[i] * phi[i];
        pc += all[i] * nuclear_potential(cav.xt[i], cav.yt[i], cav.zt[i]);
        cav.qele[i] = all[i];
    }
    fragment_cross_terms(all, phi, pb, pc);
    PCMCHG.pb = pb;
    PCMCHG.px = px;
    PCMCHG.pc = pc;
    dawrit(IOFILE.idaf, IOFILE.dir(), sigma.data(), n, 332, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), rho.data(), n, 333, 0);
}

// Anisotropic and ionic IEF-PCM: the electronic charges from the potential and the stored normal
// field of the density through H, Se and De, their operator X and the interaction sums.
void ixmatbf(const double* d, double* x, PcmTotals& t) {
    PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts, unit = PCMPAR.ipcmint;
    const int64_t l2 = l2size();
    const double eps = PCMOPT.eps;
    // 1. The electronic normal field (this process's records) and potential.
    std::vector<double> w(l2), e(n, 0.0);
    {
        const PcmintsAccess io;
        seqrew(unit);
        for (int32_t i = 0; i < n; ++i) {
            if (!pcm_own_tessera(i)) continue;
            int64_t len = l2;
            sqread(unit, w.data(), len);
            e[i] = tracep(d, w.data(), INFOA.num);
        }
        seqrew(unit);
    }
    if (PAR.goparr()) pxj_gsumf(2451, e.data(), n);
    std::vector<double> phi;
    electronic_potential(d, phi);
    // 2, 3. b = (Ad/2 - De) phi - Se E; q = Ad H b.
    std::vector<double> b;
    pcm_aniso_rhs(PCMSE, PCMDE, phi, e, b);
    std::vector<double> q;
    response_product(b, q);
    double qsum = 0;
    for (int32_t i = 0; i < n; ++i) {
        q[i] *= cav.at[i];
        qsum += q[i];
    }
    // 4 - 6.
    t.computed = qsum;
    t.theoretical = INFOA.ne * (eps - 1) / eps;
    t.renormalised = renormalise_electronic(q, qsum, t.theoretical);
    t.escaped = 0;
    charge_line(t.computed, t.theoretical, t.renormalised);
    // 7.
    std::fill(x, x + l2, 0.0);
    charge_operator(q, x);
    double pb = 0, px = 0, pc = 0;
    for (int32_t i = 0; i < n; ++i) {
        pb += cav.qnuc[i] * phi[i];
        px += q[i] * phi[i];
        pc += q[i] * nuclear_potential(cav.xt[i], cav.yt[i], cav.zt[i]);
        cav.qele[i] = q[i];
    }
    fragment_cross_terms(q, phi, pb, pc);
    PCMCHG.pb = pb;
    PCMCHG.px = px;
    PCMCHG.pc = pc;
}

// C-PCM and isotropic IEF-PCM: stored response matrix (electronic charges) or the iterative
// solver (total charges).
void ixmatv(const double* d, double* f, PcmTotals& t) {
    PcmCavity& cav = PCMCAV;
    PcmIterState& st = PCMITS;
    Pcmitr& itr = PCMITR;
    Pcmopt& o = PCMOPT;
    const int32_t n = PCMDIM.nts, unit = PCMPAR.ipcmint;
    const int64_t l2 = l2size();
    const double eps = PCMOPT.eps;
    const bool iterative = itr.ipcmit == 1;
    const bool ief10 = PCMPAR.ief == 10;
    const Word8& scftyp = WFNOPT.scftyp;
    const bool gvb = scftyp == "GVB", mcscf = scftyp == "MCSCF";
    const int32_t it = gvb ? CONV.iter + 1 : mcscf ? PCM_MCSCF_ITER - 1 : CONV.iter;

    // 2, 3. The electronic potential.
    std::vector<double> v(n, 0.0), phi(n);
    const bool image = iterative && o.imgabi == 1;
    if (image) imabix();
    if (image && o.idirct == 1) {
        // Tesserae beyond the margin around the nuclei take the multipole image; the others
        // their integrals.
        const Abiimg& img = ABIIMG;
        const double m = o.rabi * 1.8897259877218677;
        std::vector<int32_t> near;
        for (int32_t i = first_point(); i < n; i += point_stride()) {
            const double x = cav.xt[i], y = cav.yt[i], z = cav.zt[i];
            if (x >= img.box[0] + m || x <= img.box[1] - m || y >= img.box[2] + m || y <= img.box[3] - m ||
                z >= img.box[4] + m || z <= img.box[5] - m)
                v[i] = -potimg(x, y, z);
            else
                near.push_back(i);
        }
        const int32_t nn = int32_t(near.size());
        std::vector<double> xs(nn), ys(nn), zs(nn), vs(nn, 0.0);
        for (int32_t k = 0; k < nn; ++k) xs[k] = cav.xt[near[k]], ys[k] = cav.yt[near[k]], zs[k] = cav.zt[near[k]];
        if (nn > 0) pcm_density_potential(d, vs.data(), xs.data(), ys.data(), zs.data(), nn, 0, 1);
        for (int32_t k = 0; k < nn; ++k) v[near[k]] = vs[k];
        if (PAR.goparr()) pxj_gsumf(2451, v.data(), n);
    } else if (!iterative || o.idirct != 1) {
        // The fragments' step before this one may have traced this density on its pass over the
        // file already.
        if (!pcm_potential_take(d, l2, v)) {
            std::vector<double> w(l2);
            const PcmintsAccess io;
            seqrew(unit);
            for (int32_t i = 0; i < n; ++i) {
                if (!pcm_own_tessera(i)) continue;
                int64_t len = l2;
                sqread(unit, w.data(), len);
                v[i] = tracep(d, w.data(), INFOA.num);
            }
            seqrew(unit);
        }
        if (PAR.goparr()) pxj_gsumf(2451, v.data(), n);
    } else {
        pcm_density_potential(d, v.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n, first_point(),
                              point_stride());
        if (PAR.goparr()) pxj_gsumf(2451, v.data(), n);
    }
    for (int32_t i = 0; i < n; ++i) phi[i] = -v[i];
    std::vector<double> vn(n);
    for (int32_t i = 0; i < n; ++i) vn[i] = nuclear_potential(cav.xt[i], cav.yt[i], cav.zt[i]);
    std::vector<double> q(n, 0.0), phif;
    double ef = 0, total = 0, total0 = 0;
    if (iterative) {
        // 4.1 The nuclear charges of ICOMP = 2, solved once per SCF.
        // With induced dipoles on fragments the charges are not split by source.
        const bool icomp2 = o.icomp == 2 && !pcm_fragment_dipoles();
        if (icomp2) {
            if (it == 1) {
                std::vector<double> rhs(n);
                for (int32_t i = 0; i < n; ++i) rhs[i] = -vn[i];
                const int32_t m1 = itr.mxitr1, m2 = itr.mxitr2;
                itr.mxitr1 = std::max(m1, 2000);
                itr.mxitr2 = std::max(m2, 2000);
                ascit(it, rhs.data(), q.data());
                itr.mxitr1 = m1;
                itr.mxitr2 = m2;
                st.wn = st.w;
                for (int32_t i = 0; i < n; ++i) cav.qnuc[i] = ief10 ? q[i] * (eps - 1) / eps : q[i];
            } else {
                for (int32_t i = 0; i < n; ++i) cav.qnuc[i] = st.qns[i];
            }
        }
        // 4.2 Minus the total solute potential.
        for (int32_t i = 0; i < n; ++i) v[i] -= vn[i];
        pcm_addpot(v.data(), phif);
        // 4.3 A loose threshold while the density still changes much.
        const double thres = itr.thres;
        if (!gvb && !mcscf && o.thrsls > itr.thres && (CONV.denchg > o.densls || it == 1)) {
            itr.thres = o.thrsls;
        } else if (o.densls < 99) {
            if (master()) fwrite(IOFILE.iw, "('          * * *   PCM SWITCHES TO FULL ACCURACY * * *')");
            o.densls = 100.0;
        }
        ascit(it, v.data(), q.data());
        itr.thres = thres;
        if (ief10)
            for (int32_t i = 0; i < n; ++i) q[i] *= (eps - 1) / eps;
        // 4.6 Gauss's law for nuclei and electrons separately.
        if (icomp2) {
            double sn = 0, se = 0;
            for (int32_t i = 0; i < n; ++i) {
                sn += cav.qnuc[i];
                se += q[i] - cav.qnuc[i];
            }
            const double fn = sn != 0 ? (eps - 1) * (INFOA.ne + INFOA.ich) / (eps * std::fabs(sn)) : 1.0;
            const double fe = se != 0 ? (eps - 1) * INFOA.ne / (eps * std::fabs(se)) : 1.0;
            PCMCHG.fn = fn;
            PCMCHG.fe = fe;
            for (int32_t i = 0; i < n; ++i) {
                const double qn = cav.qnuc[i];
                st.qns[i] = qn;
                cav.qnuc[i] = 0;
                q[i] = fn * qn + fe * (q[i] - qn);
            }
            total0 = sn + se;
        }
        // 4.7 The totals.
        for (int32_t i = 0; i < n; ++i) {
            total += q[i];
            ef += q[i] * (vn[i] + phi[i] + phif[i]);
        }
        t.computed = total;
        if (!icomp2) total0 = total;
        UNNORMALISED = total0;
    } else {
        // 5. The stored response matrix acts on the electronic potential.
        response_product(v, q);
        for (int32_t i = 0; i < n; ++i) {
            q[i] *= -cav.at[i];
            total += q[i];
        }
        if (ief10) {
            for (int32_t i = 0; i < n; ++i) q[i] *= (eps - 1) / eps;
            total *= (eps - 1) / eps;
        }
        t.computed = total;
        t.theoretical = INFOA.ne * (eps - 1) / eps;
        t.renormalised = renormalise_electronic(q, total, t.theoretical);
        charge_line(t.computed, t.theoretical, t.renormalised);
    }
    // 6. The Fock term and the interaction sums.
    std::fill(f, f + l2, 0.0);
    double pb = 0, px = 0, pc = 0;
    for (int k = 1; k <= 4; ++k) PCMEFP.e[k] = 0;
    if (iterative && o.imgasc != 0) {
        // The box of the quantum nuclei: the regions of their own spheres hold the basis
        // functions and must stay near, whatever else asks for the box.
        double box[6] = {-1e300, 1e300, -1e300, 1e300, -1e300, 1e300};
        for (int a = 1; a <= INFOA.nat; ++a)
            for (int x = 0; x < 3; ++x) {
                box[2 * x] = std::max(box[2 * x], INFOA.c[a][x]);
                box[2 * x + 1] = std::min(box[2 * x + 1], INFOA.c[a][x]);
            }
        pcm_image_operator(q.data(), box, f);
    } else if (!iterative || o.idirct != 1) {
        std::vector<double> w(l2);
        {
            const PcmintsAccess io;
            seqrew(unit);
            for (int32_t i = 0; i < n; ++i) {
                if (!pcm_own_tessera(i)) continue;
                int64_t len = l2;
                sqread(unit, w.data(), len);
                for (int64_t k = 0; k < l2; ++k) f[k] -= q[i] * w[k];
            }
            seqrew(unit);
        }
        if (PAR.goparr()) pxj_gsumf(2452, f, l2);
    } else {
        charge_operator(q, f);
    }
    for (int32_t i = 0; i < n; ++i) {
        px += phi[i] * q[i];
        if (!iterative) {
            pb += phi[i] * cav.qnuc[i];
            pc += q[i] * vn[i];
        }
        cav.qele[i] = q[i];
    }
    // 7. Closing sums: on the iterative path the charges are total charges.
    if (iterative) {
        PCMEFP.e[13] = ef;
        px = ef - px;
        for (int k = 1; k <= 12; ++k) PCMEFP.e[k] = 0;
        pb = 0;
        pc = 0;
    } else {
        pc += PCMEFP.e[2];
        pb += PCMEFP.e[1];
    }
    PCMCHG.pb = pb;
    PCMCHG.px = px;
    PCMCHG.pc = pc;
}

// The SCF's hooks.
void pcm_scf_begin() {
    UNNORMALISED = 0;
    pcm_potential_forget();
    if (PCMITR.ipcmit != 0) return;
    // The response matrix of the stored solvers, as the set-up left it on PCMDATA.
    const int32_t n = PCMDIM.nts, unit = PCMPAR.ipcmdat;
    PCMRSP.assign(size_t(n) * n, 0.0);
    seqrew(unit);
    if (pcm_cavity_records())
        for (int r = 0; r < 4; ++r) seqadv(unit);
    int64_t len = int64_t(n) * n;
    // The anisotropic and ionic media keep Se and De before H.
    const bool aniso = PCMPAR.ief == 1 || PCMPAR.ief == 2;
    if (aniso) {
        PCMSE.assign(size_t(n) * n, 0.0);
        PCMDE.assign(size_t(n) * n, 0.0);
        if (len > 0) {
            sqread(unit, PCMSE.data(), len);
            len = int64_t(n) * n;
            sqread(unit, PCMDE.data(), len);
            len = int64_t(n) * n;
        }
    }
    if (len > 0) sqread(unit, PCMRSP.data(), len);
    seqrew(unit);
}

// The electrons outside the escaped-charge surface: tr(D T)/(4 pi B) is minus the electrons
// inside, counted in units of the enclosed nuclear charge per electron B.
double sfug(const double* d) {
    const int64_t l2 = l2size();
    std::vector<double> t(l2);
    daread(IOFILE.idaf, IOFILE.dir(), t.data(), l2, 330, 0);
    const double b = PCMCHG.qfe / (INFOA.ich + INFOA.ne);
    double tr = 0;
    for (int32_t i = 0, k = 0; i < INFOA.num; ++i)
        for (int32_t j = 0; j <= i; ++j, ++k) tr += (i == j ? 1.0 : 2.0) * d[k] * t[k];
    double s = tr / (4 * 3.141592653589793 * b);
    if (std::fabs(PCMCHG.qfe) > 1.0e-7) {
        if (master() && OUTPUT.nprint == 5)
            fwrite(IOFILE.iw, "(1X,'FACTOR ',F6.4,', INT CHG',1X,F8.4,', ESC CHG',1X,F8.4)", b, s, INFOA.ne + s);
        s += INFOA.ne;
    }
    return s;
}

void pcm_scf_field(double* f, double* fb, const double* d, int diff, PcmTotals& totals) {
    const int64_t l2 = l2size();
    PcmTotals t;
    const double escaped = PCMPAR.irep == 1 || PCMOPT.icomp == 3 ? sfug(d) : 0.0;
    const Word8& scftyp = WFNOPT.scftyp;
    // The repulsion energy (hartree) of the electrons outside the surface.
    if (PCMPAR.irep == 1) {
        const Pcmopt& o = PCMOPT;
        PCMPRT.grep = escaped * o.rhow * o.neval * 0.063 / o.pm;
    }
    if (PCMOPT.idp == 1 && PCM_SCF_STAGE == 0) {
        // The first stage of an SCF with the dispersion operator is the molecule without solvent.
        PCMCHG.pb = PCMCHG.px = PCMCHG.pc = 0;
        std::fill(PCMCAV.qele.begin(), PCMCAV.qele.end(), 0.0);
    } else {
        std::vector<double> x(l2, 0.0);
        if (RUNOPT.runtyp == "OPTIMIZE") PCMOPT.thrsls = 0;
        if (PCMOPT.icomp == 3)
            xmatef(d, x.data(), t, escaped);
        else if (PCMPAR.ief == 0)
            xmatbf(d, x.data(), t);
        else if (PCMPAR.ief == 1 || PCMPAR.ief == 2)
            ixmatbf(d, x.data(), t);
        else
            ixmatv(d, x.data(), t);
        // The dispersion operator joins X whole, so that a difference build of the Fock matrix
        // takes only its change, like the electrostatic operator's.
        if (PCMOPT.idp == 1) {
            std::vector<double> d0(l2), d1(l2);
            disp(d, d0.data(), d1.data());
            const bool mcscf = scftyp == "MCSCF";
            for (int64_t k = 0; k < l2; ++k) x[k] += d0[k] + (mcscf ? d1[k] / 2 : d1[k]);
            PCMOPT.gdfock = (tracep(d, d0.data(), INFOA.num) + tracep(d, d1.data(), INFOA.num)) / 2;
        }
        // A difference build of the Fock matrix takes the change of X since the last iteration
        // (the whole X when the build starts again from the bare Hamiltonian).
        if (diff != PCM_FULL) {
            std::vector<double> xp(l2, 0.0);
            if (diff == PCM_DIFF) daread(IOFILE.idaf, IOFILE.dir(), xp.data(), l2, 88, 0);
            dawrit(IOFILE.idaf, IOFILE.dir(), x.data(), l2, 88, 0);
            for (int64_t k = 0; k < l2; ++k) x[k] -= xp[k];
        }
        for (int64_t k = 0; k < l2; ++k) f[k] += x[k];
        if (fb != nullptr)
            for (int64_t k = 0; k < l2; ++k) fb[k] += x[k];
    }
    if (scftyp == "MCSCF" || scftyp == "GVB") dawrit(IOFILE.idaf, IOFILE.dir(), f, l2, 11, 0);
    totals = t;
}

void pcm_scf_jmat() {
    if (PCMITR.ipcmit != 0) return;
    std::vector<double> j;
    jmat(j);
    dawrit(IOFILE.idaf, IOFILE.dir(), j.data(), int64_t(j.size()), 264, 0);
}

double pcm_scf_asc(double& unnormalised) {
    const PcmCavity& cav = PCMCAV;
    double s = 0;
    for (int32_t i = 0; i < PCMDIM.nts; ++i) s += cav.qnuc[i] + cav.qele[i] + cav.qefp[i];
    unnormalised = UNNORMALISED;
    return s;
}

// Between the stages of an SCF with IDP = 1: WA from the orbital energies the first stage left,
// and the nuclear charges' reaction field (with the repulsion operator) joined to record 11.
void pcm_dispersion_stage() {
    std::vector<double> eps(INFOA.num);
    daread(IOFILE.idaf, IOFILE.dir(), eps.data(), INFOA.num, 17, 0);
    wtransa(eps.data(), INFOA.num);
    if (RUNOPT.exetyp == "CHECK") return;
    std::vector<double> j;
    jmat(j);
    // A covalent boundary's buffer term takes its share back out of the Hamiltonian.
    dawrit(IOFILE.idaf, IOFILE.dir(), j.data(), int64_t(j.size()), 264, 0);
}

}  // namespace

void pcm_install_hooks() {
    PCM_HOOKS.begin = pcm_scf_begin;
    PCM_HOOKS.field = pcm_scf_field;
    PCM_HOOKS.jmat = pcm_scf_jmat;
    PCM_HOOKS.asc = pcm_scf_asc;
    PCM_HOOKS.dispersion_stage = pcm_dispersion_stage;
    DRIVER_STEPS.pcmnel = pcm_nonelectrostatic;
    DRIVER_STEPS.pcmgrad = pcm_gradient;
}

}  // namespace korvid
