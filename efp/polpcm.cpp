// Fragments alone in a polarisable continuum: the surface charges and the induced dipoles of the
// fragments made consistent with each other, pass by pass.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "input/off_forms.h"
#include "pxj/pxj.h"
#include "scf/pcm_hook.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// Potential of every multipole point at the tesserae (charges, dipoles and traceless quadrupoles;
// the electronic part damped by the point's Gaussian screening).
void multipole_potential(std::vector<double>& v) { pcm_fragment_multipole_potential(v); }

// The charges a potential v induces on the surface through the stored response matrix.
void response_charges(const std::vector<double>& v, std::vector<double>& q) {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    const std::vector<double>& m = PCMRSP;
    const double f = PCMPAR.ief == 10 ? (PCMOPT.eps - 1) / PCMOPT.eps : 1.0;
    q.assign(n, 0.0);
    for (int32_t k = 0; k < n; ++k) {
        const double vk = v[k];
        if (vk == 0) continue;
        const double* col = m.data() + size_t(k) * n;
        for (int32_t i = 0; i < n; ++i) q[i] += col[i] * vk;
    }
    for (int32_t i = 0; i < n; ++i) q[i] *= cav.at[i] * f;
}

// r -= sum_j q_j V_j with the potential integrals V_j of the tesserae as the stored solvers keep
// them on PCMINTS (each process its own tesserae). Reading them back costs less than forming the
// integrals of every tessera again in every iteration. The same pass traces the density d on
// them, for the continuum's step that follows, which then skips its own read of the potential
// (GVB and MCSCF take the continuum's step first: no trace there).
void stored_charge_operator(const std::vector<double>& q, const double* d, int32_t nbf, double* r, int64_t l2) {
    const int32_t n = PCMDIM.nts, unit = PCMPAR.ipcmint;
    const Word8& scf = WFNOPT.scftyp;
    const bool trace = nbf == INFOA.num && !(scf == "GVB") && !(scf == "MCSCF");
    std::vector<double> w(static_cast<size_t>(l2)), phi(trace ? static_cast<size_t>(n) : 0, 0.0);
    {
        const PcmintsAccess io;
        seqrew(unit);
        for (int32_t i = 0; i < n; ++i) {
            if (!pcm_own_tessera(i)) continue;
            int64_t len = l2;
            sqread(unit, w.data(), len);
            if (trace) phi[i] = tracep(d, w.data(), nbf);
            const double c = q[i];
            for (int64_t k = 0; k < l2; ++k) r[k] -= c * w[k];
        }
        seqrew(unit);
    }
    if (trace) pcm_potential_keep(d, l2, std::move(phi));
    if (PAR.goparr()) pxj_gsumf(687, r, l2);
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

}  // namespace

// The first stage of an SCF with the dispersion operator is the molecule without the solvent: the
// fragments' surface charges stay out of it too.
bool efp_pcm_on() {
    return PCMPAR.ipcm == 1 && PCMPAR.iefpcm == 1 && PCMDIM.nts > 0 && !(PCMOPT.idp == 1 && PCM_SCF_STAGE == 0);
}

void enuadd(int64_t l2) {
    EfpPcmState& st = EFP_PCM;
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    // The charges of the fragments' sources are formed through the stored response matrix of the
    // IEF and C-PCM solvers; the iterative solvers take the fragments into the solute potential of
    // their total charges, and the other solvers keep their stops.
    if (!efp_pcm_solver_built()) efp_pcm_solver_off();
    st.iterative = PCMITR.ipcmit != 0;
    if (!st.iterative && PCMRSP.size() != size_t(n) * n)
        efp_stop_list("THE RESPONSE MATRIX OF THE CONTINUUM IS NOT IN MEMORY.");
    multipole_potential(st.vs);
    if (st.iterative) {
        st.qs.assign(n, 0.0);
    } else if (PCMPAR.ief == 0) {
        // D-PCM's matrix answers the normal field, as for the nuclei.
        std::vector<double> en;
        pcm_fragment_multipole_normal_field(en);
        response_charges(en, st.qs);
    } else if (PCMPAR.ief == 1 || PCMPAR.ief == 2) {
        // The anisotropic and ionic media: H acts on (Ad/2 - De) V - Se E, as for the nuclei.
        std::vector<double> en, b;
        pcm_fragment_multipole_normal_field(en, true);
        pcm_aniso_rhs(PCMSE, PCMDE, st.vs, en, b);
        response_charges(b, st.qs);
    } else {
        response_charges(st.vs, st.qs);
    }
    st.vn.assign(n, 0.0);
    for (int32_t j = 0; j < n; ++j) {
        double s = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            const double d[3] = {cav.xt[j] - INFOA.c[a][0], cav.yt[j] - INFOA.c[a][1], cav.zt[j] - INFOA.c[a][2]};
            s += INFOA.zan[a] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        }
        st.vn[j] = s;
    }
    std::vector<double> qn(cav.qnuc.begin(), cav.qnuc.begin() + n);
    st.qs_vs = dot(st.qs, st.vs);
    st.vs_qn = dot(st.vs, qn);
    st.qs_vn = dot(st.qs, st.vn);
    st.e_static = 0.5 * (st.qs_vs + st.vs_qn + st.qs_vn);
    // The operator of the static charges, the same in every iteration.
    st.rs.assign(size_t(l2), 0.0);
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    if (!st.iterative) {
        pcm_charge_matrix(st.rs.data(), st.qs.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n,
                          parallel ? PAR.me : 0, parallel ? PAR.nproc : 1);
        if (parallel) pxj_gsumf(687, st.rs.data(), l2);
    }
    std::copy(st.qs.begin(), st.qs.end(), PCMCAV.qefp.begin());
    st.qi.assign(n, 0.0);
    std::fill(PCMCAV.qind.begin(), PCMCAV.qind.end(), 0.0);
    st.qi_vs = st.qi_vn = st.qi_el = 0;
    st.on = true;
}

void chgind_field(double* efld) {
    const EfpPcmState& st = EFP_PCM;
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    const int npol = FRGINF.total_pol_pts;
    std::vector<double> q(n);
    for (int32_t j = 0; j < n; ++j) q[j] = cav.qnuc[j] + cav.qele[j] + st.qs[j] + st.qi[j];
    for (int p = 1; p <= npol; ++p) {
        const auto& r = EFPPAR.pol_xyz[p];
        double F[3] = {0, 0, 0};
        for (int32_t j = 0; j < n; ++j) {
            const double d[3] = {r[0] - cav.xt[j], r[1] - cav.yt[j], r[2] - cav.zt[j]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            // A tessera on the point has no field there.
            if (r2 < 0.001) continue;
            const double c = q[j] / (r2 * std::sqrt(r2));
            for (int a = 0; a < 3; ++a) F[a] += c * d[a];
        }
        for (int a = 0; a < 3; ++a) efld[3 * size_t(p - 1) + a] += F[a];
    }
}

double chgind_charges(double* v, const double* d, int32_t nbf, int64_t l2) {
    EfpPcmState& st = EFP_PCM;
    // The iterative solvers' total charges answer the induced dipoles themselves: no charges or
    // operator of their own here, and qi stays zero.
    if (st.iterative) return 0.0;
    // The potential of the induced dipoles at the tesserae, and the charges it induces: through
    // their normal field in D-PCM, and through both in the anisotropic and ionic media, as for
    // the multipoles.
    std::vector<double> vi;
    pcm_induced_dipole_potential(vi);
    if (PCMPAR.ief == 0) {
        std::vector<double> en;
        pcm_induced_dipole_normal_field(en);
        response_charges(en, st.qi);
    } else if (PCMPAR.ief == 1 || PCMPAR.ief == 2) {
        std::vector<double> en, b;
        pcm_induced_dipole_normal_field(en, true);
        pcm_aniso_rhs(PCMSE, PCMDE, vi, en, b);
        response_charges(b, st.qi);
    } else {
        response_charges(vi, st.qi);
    }
    std::vector<double> r(size_t(l2), 0.0);
    if (PCMPAR.ief > 2) {
        stored_charge_operator(st.qi, d, nbf, r.data(), l2);
    } else {
        // PCMINTS holds the normal-field integrals there.
        const PcmCavity& cav = PCMCAV;
        const bool parallel = PAR.goparr() && PAR.nproc > 1;
        pcm_charge_matrix(r.data(), st.qi.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), PCMDIM.nts,
                          parallel ? PAR.me : 0, parallel ? PAR.nproc : 1);
        if (parallel) pxj_gsumf(687, r.data(), l2);
    }
    std::copy(st.qi.begin(), st.qi.end(), PCMCAV.qind.begin());
    st.qi_vs = dot(st.qi, st.vs);
    st.qi_vn = dot(st.qi, st.vn);
    // The electrons meet these charges through the operator, in full; the energy of charges
    // induced by the dipoles counts half their interaction with every source. The other charges'
    // interaction with the dipoles' potential does not enter: the dipoles' own energy in the field
    // of all surface charges takes that half back, so this holds for a response that is not
    // symmetric (D-PCM, the anisotropic and ionic media) as well.
    st.qi_el = tracep(d, r.data(), nbf);
    st.qs_el = tracep(d, st.rs.data(), nbf);
    for (int64_t k = 0; k < l2; ++k) v[k] += r[k] + st.rs[k];
    return st.e_static + 0.5 * (st.qi_vs + st.qi_vn - st.qi_el);
}

void efp_pcm_sums() {
    const EfpPcmState& st = EFP_PCM;
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    std::vector<double> vd, qe(cav.qele.begin(), cav.qele.begin() + n), qn(cav.qnuc.begin(), cav.qnuc.begin() + n);
    pcm_induced_dipole_potential(vd);
    auto& f = PCMEFP.e;
    // Potential of the electrons at the charges of the multipoles and of the induced dipoles.
    f[1] = st.qs_el;
    f[3] = st.qi_el;
    // Potential of the multipoles and of the induced dipoles at the electrons' charges.
    f[2] = dot(qe, st.vs);
    f[4] = dot(qe, vd);
    f[5] = st.qs_vs;
    f[6] = st.qs_vn;
    f[7] = st.vs_qn;
    f[8] = st.qi_vn;
    f[9] = dot(qn, vd);
    f[10] = dot(st.qi, vd);
    f[11] = st.qi_vs;
    f[12] = dot(st.qs, vd);
}

double polpcm() {
    const Frginf& f = FRGINF;
    const PcmCavity& cav = PCMCAV;
    const int iw = IOFILE.iw;
    // 1. The cavity of the fragments, built quietly.
    const int32_t nprint = OUTPUT.nprint;
    OUTPUT.nprint = 817;
    makcvm();
    pedram();
    OUTPUT.nprint = nprint;
    const int32_t n = PCMDIM.nts;
    pcm_iter_reset();
    const double eps = PCMOPT.eps;
    const bool conductor = PCMPAR.ief == 10;
    // 2. The potential of the static multipoles.
    std::vector<double> v;
    multipole_potential(v);
    // 3. The static field at the polarisable points.
    regini();
    const int npol = f.total_pol_pts;
    const bool polar = f.has_polarizability != 0 && npol > 0;
    if (polar) frgfld();
    // 4. Passes until the surface charges settle. The change is measured as a root mean square
    // against the tolerance of the continuum solver itself: charges that agree only to the
    // solver's accuracy are as settled as they can be.
    constexpr int max_passes = 40;
    const double tol = PCMITR.thres;
    std::vector<double> q(n, 0.0), qprev(n, 0.0), u(n), efld(3 * size_t(npol)), find(3 * size_t(npol));
    const double dmin2 = 0.001, dmin = PCMOPT.refpol * PCM_TOBOHR * PCMOPT.refpol * PCM_TOBOHR;
    auto& mu = EFPPAR.induced_dipole;
    if (polar)
        for (int p = 1; p <= npol; ++p) mu[p] = {0.0, 0.0, 0.0};
    int pass = 0;
    bool settled = false;
    double rho = 0;
    while (pass < (polar ? max_passes : 1)) {
        ++pass;
        // 4.1 Minus the potential of multipoles and induced dipoles.
        for (int32_t i = 0; i < n; ++i) {
            double s = v[i];
            if (polar)
                for (int p = 1; p <= npol; ++p) {
                    const auto& r = EFPPAR.pol_xyz[p];
                    const double d[3] = {cav.xt[i] - r[0], cav.yt[i] - r[1], cav.zt[i] - r[2]};
                    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                    s += (mu[p][0] * d[0] + mu[p][1] * d[1] + mu[p][2] * d[2]) / (r2 * std::sqrt(r2));
                }
            u[i] = -s;
        }
        // 4.2, 4.3 The surface charges.
        ascit(pass, u.data(), q.data());
        if (conductor)
            for (int32_t i = 0; i < n; ++i) q[i] *= (eps - 1) / eps;
        // 4.4 Their change.
        double s = 0;
        for (int32_t i = 0; i < n; ++i) s += (q[i] - qprev[i]) * (q[i] - qprev[i]);
        rho = n > 0 ? std::sqrt(s / n) : 0.0;
        qprev = q;
        if (!polar || (pass > 1 && rho < tol)) {
            settled = true;
            break;
        }
        // 4.5 The dipoles in the static field and the field of the surface charges.
        for (int p = 1; p <= npol; ++p) {
            double F[3] = {FRFD.f[p][0], FRFD.f[p][1], FRFD.f[p][2]};
            if (PCMOPT.iefpol == 1) {
                const auto& r = EFPPAR.pol_xyz[p];
                for (int32_t i = 0; i < n; ++i) {
                    const double d[3] = {r[0] - cav.xt[i], r[1] - cav.yt[i], r[2] - cav.zt[i]};
                    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                    if (r2 < dmin2 || r2 < dmin) continue;
                    const double c = q[i] / (r2 * std::sqrt(r2));
                    for (int a = 0; a < 3; ++a) F[a] += c * d[a];
                }
            }
            for (int a = 0; a < 3; ++a) efld[3 * (p - 1) + a] = F[a];
        }
        dipit(efld.data(), find.data());
        if (EFPSIM.dipit_failed == 1) return 0;
    }
    if (!settled) {
        if (PAR.maswrk)
            fwrite(iw,
                   "(/,1X,'*** ERROR *** THE SURFACE CHARGES AND THE INDUCED DIPOLES OF THE FRAGMENTS DID NOT "
                   "CONVERGE IN',I4,' PASSES:',/,1X,'LAST RMS CHANGE OF THE CHARGES',1P,E12.4,' AGAINST',E12.4)",
                   max_passes, rho, tol);
        abrt();
    }
    // The settled charges are all the continuum's: its gradient takes them from here.
    {
        PcmCavity& c = PCMCAV;
        std::copy(q.begin(), q.end(), c.qefp.begin());
        std::fill(c.qnuc.begin(), c.qnuc.end(), 0.0);
        std::fill(c.qele.begin(), c.qele.end(), 0.0);
        std::fill(c.qind.begin(), c.qind.end(), 0.0);
    }
    // 5. The charges against the multipoles, and their total.
    double g = 0, a = 0;
    for (int32_t i = 0; i < n; ++i) {
        g += q[i] * v[i];
        a += q[i];
    }
    PCMEFP.e[13] = g;
    // 6. The polarisation energy in the static field.
    double e = 0;
    if (polar)
        for (int p = 1; p <= npol; ++p)
            e -= 0.5 * (mu[p][0] * FRFD.f[p][0] + mu[p][1] * FRFD.f[p][1] + mu[p][2] * FRFD.f[p][2]);
    // 7. The summary.
    if (PAR.maswrk) {
        constexpr double kcal = 0.001593601267649889;
        lwrite(iw);
        lwrite(iw, " NTS    =", n);
        fwrite(iw, "(1X,'CONTINUUM AND FRAGMENTS CONVERGED IN',I4,' PASSES, RMS CHANGE',1P,E12.4)", pass, rho);
        fwrite(iw, "(A10,F18.10)", std::string("PCM ASC="), a);
        fwrite(iw, "(A10,F18.10)", std::string("GELEC  ="), g / 2);
        if (PCMOPT.icav == 1) fwrite(iw, "(A10,F18.10)", std::string("GCAVP  ="), PCMPRT.gcavp * kcal);
        if (PCMOPT.idisp == 1) {
            fwrite(iw, "(A10,F18.10)", std::string("GDISP  ="), PCMPRT.gdisp * kcal);
            fwrite(iw, "(A10,F18.10)", std::string("GREP   ="), PCMPRT.grep * kcal);
        }
    }
    return e;
}

}  // namespace korvid
