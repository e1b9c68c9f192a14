// The continuum in the TDHF response: the surface charges that a perturbed density induces and
// the one-electron operator of those charges, which joins the perturbed Fock matrix in every
// coupled-perturbed iteration. A static perturbation polarises the dielectric with EPS (the
// response matrix of the set-up); one that oscillates sees the optical constant EPSINF, through a
// matrix rebuilt once per run.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/matrix.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// The response matrix at the optical frequencies, built by pcm_tdhf_dynamic.
std::vector<double> MDYN;
bool MDYN_BUILT = false;
// The raw first-order charges of each field component, static and at the frequency, which the
// charge compensation of the second order reads.
std::vector<double> Q1S, Q1W;

void check_component(int c) {
    if (c < 1 || c > 3) {
        if (master()) lwrite(IOFILE.iw, "ICOOR IS EXPECTED TO BE IN THE RANGE 1 TO 3");
        abrt();
    }
}

[[noreturn]] void refuse(const std::string& what) {
    if (master()) {
        lwrite(IOFILE.iw, "*** ERROR *** THE TDHF RESPONSE IN A CONTINUUM " + what);
    }
    abrt();
}

// Packed symmetric part of a square matrix: its trace product with a symmetric packed matrix
// is the sum of P(k, l) X(k, l) over all k, l.
void symmetric_part(const double* p, int n, std::vector<double>& s) {
    s.assign(size_t(n) * (n + 1) / 2, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) s[size_t(i) * (i + 1) / 2 + j] = 0.5 * (p[size_t(j) * n + i] + p[size_t(i) * n + j]);
}

// -[(4 pi / a_i)(delta_ij g a_i / 2 - D'_ji)]^-1, the charges per unit normal field of the
// applied field (IEF formulas, g = (eps + 1)/(eps - 1)), for eps of frequency index m.
std::vector<double> field_response(int m) {
    const PcmCavity& cav = PCMCAV;
    const int n = PCMDIM.nts;
    const double fpi = PCM_FOURPI;
    const double eps = m != 0 ? PCMOPT.epsinf : PCMOPT.eps;
    if (master())
        fwrite(IOFILE.iw, "(1X,A,F12.6)", m != 0 ? "CASO DINAMICO: EPS" : "CASO STATICO: EPS", eps);
    std::vector<double> a(size_t(n) * n, 0.0);
    // Without a dielectric the field induces no charge.
    if (eps == 1.0) return a;
    const double g = (eps + 1) / (eps - 1);
    // D' with the outward normal of each tessera's sphere.
    std::vector<double> d(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        const int ki = cav.tsph[i] - 1;
        const double sii = 1.07 * cav.at[i] * std::sqrt(fpi * cav.at[i]) / fpi;
        d[size_t(i) * n + i] = -sii / (2 * cav.re[ki]);
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const int kj = cav.tsph[j] - 1;
            const double nx = (cav.xt[j] - cav.xe[kj]) / cav.re[kj], ny = (cav.yt[j] - cav.ye[kj]) / cav.re[kj],
                         nz = (cav.zt[j] - cav.ze[kj]) / cav.re[kj];
            const double dx = cav.xt[i] - cav.xt[j], dy = cav.yt[i] - cav.yt[j], dz = cav.zt[i] - cav.zt[j];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            d[size_t(j) * n + i] = cav.at[i] * cav.at[j] * (dx * nx + dy * ny + dz * nz) / (fpi * r * r * r);
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[size_t(j) * n + i] = (fpi / cav.at[i]) * ((i == j ? g * cav.at[i] / 2 : 0.0) - d[size_t(i) * n + j]);
    std::vector<int> ipvt(static_cast<size_t>(n));
    int info = 0;
    dgefa(a.data(), n, n, ipvt.data(), info);
    if (info != 0) {
        if (master()) lwrite(IOFILE.iw, " THE A MATRIX IS SINGULAR");
        abrt();
    }
    std::vector<double> work(static_cast<size_t>(n));
    double det[2] = {0, 0};
    dgedi(a.data(), n, n, ipvt.data(), det, work.data(), 1);
    for (double& x : a) x = -x;
    return a;
}

}  // namespace

PcmThf PCMTHF;

void pcm_tdhf_begin() {
    Q1S.clear();
    Q1W.clear();
    MDYN.clear();
    MDYN_BUILT = false;
    PCMTHF = PcmThf{};
    if (PCMITR.ipcmit != 0)
        refuse("NEEDS A STORED RESPONSE MATRIX: GIVE IEF=0, 3 OR 10 (NOT NEGATIVE) IN $PCM.");
    const int32_t ief = PCMPAR.ief;
    if (ief == 1 || ief == 2) refuse("IS NOT AVAILABLE FOR ANISOTROPIC OR IONIC MEDIA (IEF=1 OR 2).");
    if (PCMOPT.icomp == 3) refuse("WITH THE ESCAPED-CHARGE CORRECTION (ICOMP=3) IS NOT AVAILABLE YET.");
}

void pcm_tdhf_dynamic() {
    const int iw = IOFILE.iw;
    const int32_t ief = PCMPAR.ief;
    Pcmopt& o = PCMOPT;
    // The builders of the set-up with the optical constant in place of the static one; EPSINF = 1
    // leaves no dielectric at those frequencies, and the builders return the zero matrix.
    const double eps = o.eps;
    o.eps = o.epsinf;
    if (ief == 0) {
        if (master()) {
            lwrite(iw, "---------------------------");
            lwrite(iw, "-- MATRIX D^(-1)[EPS(W)] --");
            lwrite(iw, "---------------------------");
        }
        ddmm(MDYN);
    } else {
        if (master()) {
            lwrite(iw, "---------------------------");
            lwrite(iw, "-- MATRIX C^(-1)[EPS(W)] --");
            lwrite(iw, "---------------------------");
        }
        iefcmv1_quiet(MDYN);
    }
    o.eps = eps;
    MDYN_BUILT = true;
    if (master())
        lwrite(iw, ief == 0 ? "..... DONE GENERATING NEW D INVERSE MATRIX ....."
                            : "..... DONE GENERATING NEW C INVERSE MATRIX .....");
    timit(1);
}

void pcm_tdhf_local_field(int c, int m, double* o) {
    const int num = INFOA.num, n = PCMDIM.nts;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    check_component(c);
    if (m != 0 && !MDYN_BUILT) {
        if (master()) lwrite(IOFILE.iw, "PCM TDHF: THE RESPONSE MATRIX AT THE OPTICAL FREQUENCIES WAS NOT BUILT");
        abrt();
    }
    const PcmCavity& cav = PCMCAV;
    const int32_t ief = PCMPAR.ief;
    // The normal component of a unit field along -c at every tessera.
    std::vector<double> w(n), q(n, 0.0);
    for (int k = 0; k < n; ++k) {
        const int s = cav.tsph[k] - 1;
        const double centre[3] = {cav.xe[s], cav.ye[s], cav.ze[s]}, at[3] = {cav.xt[k], cav.yt[k], cav.zt[k]};
        w[k] = (centre[c - 1] - at[c - 1]) / cav.re[s];
    }
    // D-PCM answers the normal field through its own response matrices; the IEF formulas serve
    // the others.
    std::vector<double> own;
    const std::vector<double>* mat = nullptr;
    if (ief == 0) {
        mat = m == 0 ? &PCMRSP : &MDYN;
    } else {
        own = field_response(m);
        mat = &own;
    }
    for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += (*mat)[size_t(k) * n + j] * w[k];
        q[j] = cav.at[j] * s;
    }
    // O += sum q V.
    std::vector<double> x(l2, 0.0);
    pcm_charge_matrix(x.data(), q.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n, 0, 1);
    std::vector<double> sq(size_t(num) * num);
    cpytsq(x.data(), sq.data(), num, 1);
    for (size_t k = 0; k < sq.size(); ++k) o[k] -= sq[k];
    // The field of the charges at every nucleus.
    if (master())
        for (int a = 1; a <= INFOA.nat; ++a) {
            if (INFOA.zan[a] == 0) continue;
            double e[3] = {0, 0, 0};
            for (int j = 0; j < n; ++j) {
                const double d[3] = {cav.xt[j] - INFOA.c[a][0], cav.yt[j] - INFOA.c[a][1], cav.zt[j] - INFOA.c[a][2]};
                const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (int x3 = 0; x3 < 3; ++x3) e[x3] += q[j] * d[x3] / (r * r * r);
            }
            fwrite(IOFILE.iw, "(1X,I5,F6.2,4F12.6)", a, INFOA.zan[a], e[0], e[1], e[2]);
        }
}

namespace {

// Raw charges q = a (M u) of a response density p (square): u the density's normal field (D-PCM)
// or its potential at each tessera, M the static matrix (with the C-PCM dielectric factor) or the
// optical one.
std::vector<double> raw_charges(const double* p, bool optical) {
    const int num = INFOA.num, n = PCMDIM.nts;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    if (optical && !MDYN_BUILT) {
        if (master()) lwrite(IOFILE.iw, "PCM TDHF: THE RESPONSE MATRIX AT THE OPTICAL FREQUENCIES WAS NOT BUILT");
        abrt();
    }
    const PcmCavity& cav = PCMCAV;
    const int32_t ief = PCMPAR.ief, unit = PCMPAR.ipcmint;
    const double eps = PCMOPT.eps;
    std::vector<double> ps, w(l2), u(n, 0.0), q(n, 0.0);
    symmetric_part(p, num, ps);
    {
        const PcmintsAccess io;
        seqrew(unit);
        for (int32_t i = 0; i < n; ++i) {
            int64_t len = l2;
            sqread(unit, w.data(), len);
            const double t = tracep(ps.data(), w.data(), num);
            u[i] = ief == 0 ? t : -t;
        }
        seqrew(unit);
    }
    const std::vector<double>& mat = optical ? MDYN : PCMRSP;
    const double scale = !optical && ief == 10 ? (eps - 1) / eps : 1.0;
    for (int32_t i = 0; i < n; ++i) {
        double s = 0;
        for (int32_t k = 0; k < n; ++k) s += mat[size_t(k) * n + i] * u[k];
        q[i] = scale * cav.at[i] * s;
    }
    return q;
}

// The operator -sum q V (square) of charges at the tesserae.
void charge_operator(const std::vector<double>& q, double* o) {
    const int num = INFOA.num, n = PCMDIM.nts;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    const PcmCavity& cav = PCMCAV;
    const int32_t unit = PCMPAR.ipcmint;
    std::vector<double> x(l2, 0.0), w(l2);
    if (PCMPAR.ief == 0) {
        pcm_charge_matrix(x.data(), q.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n, 0, 1);
    } else {
        const PcmintsAccess io;
        seqrew(unit);
        for (int32_t i = 0; i < n; ++i) {
            int64_t len = l2;
            sqread(unit, w.data(), len);
            for (int64_t k = 0; k < l2; ++k) x[k] -= q[i] * w[k];
        }
        seqrew(unit);
    }
    cpytsq(x.data(), o, num, 1);
}

double sum_of(const std::vector<double>& q) {
    double s = 0;
    for (double x : q) s += x;
    return s;
}

// The ground-state renormalisation factor and NE (EPS - 1)/EPS of the charge compensation.
double ground_factor() { return PCMCHG.fe; }
double compensated_electrons() { return INFOA.ne * (PCMOPT.eps - 1) / PCMOPT.eps; }

}  // namespace

void pcm_tdhf_first_order(const double* p, int c, int m, double* o) {
    check_component(c);
    const int n = PCMDIM.nts;
    std::vector<double> q = raw_charges(p, m != 0);
    if (Q1S.size() != size_t(3 * n)) Q1S.assign(size_t(3 * n), 0.0), Q1W.assign(size_t(3 * n), 0.0);
    if (m == 0) std::copy(q.begin(), q.end(), Q1S.begin() + size_t(c - 1) * n);
    if (m == 1) std::copy(q.begin(), q.end(), Q1W.begin() + size_t(c - 1) * n);
    // Charge compensation: the response of the ground-state renormalisation.
    if (PCMOPT.icomp != 0) {
        const double f = ground_factor(), neq = compensated_electrons();
        const double corr = neq != 0 ? -sum_of(q) * f * f / neq : 0.0;
        if (m == 0) PCMTHF.x[size_t(c - 1)] = corr;
        if (m == 1) PCMTHF.y[size_t(c - 1)] = corr;
        const std::vector<double>& g = PCMCAV.qele;
        for (int32_t i = 0; i < n; ++i) q[i] = g[i] * corr / f + f * q[i];
    }
    charge_operator(q, o);
}

void pcm_tdhf_dispersion(const double* p, double* o) {
    const int num = INFOA.num;
    std::vector<double> d1(size_t(num) * (num + 1) / 2), sq(size_t(num) * num);
    disp_linear(p, d1.data());
    cpytsq(d1.data(), sq.data(), num, 1);
    for (size_t k = 0; k < sq.size(); ++k) o[k] += sq[k];
}

void pcm_tdhf_second_order(const double* p, int c1, int c2, int t, double* o) {
    if (c1 < 1 || c1 > 3 || c2 < 1 || c2 > 3) {
        if (master()) lwrite(IOFILE.iw, "IC1 AND IC2 ARE EXPECTED TO BE IN THE RANGE 1 TO 3");
        abrt();
    }
    const int n = PCMDIM.nts;
    // The static process and optical rectification answer with EPS, SHG and the Pockels effect
    // with EPSINF.
    std::vector<double> q = raw_charges(p, t == 1 || t == 2);
    if (PCMOPT.icomp != 0) {
        const double f = ground_factor(), neq = compensated_electrons();
        const double corr = neq != 0 ? -sum_of(q) * f * f / neq : 0.0;
        const std::vector<double>& g = PCMCAV.qele;
        // The pair (a, b) of the symmetric processes stands for (b, a) too.
        int a = c1, b = c2;
        if ((t == 0 || t == 1) && a > b) std::swap(a, b);
        auto col = [n](const std::vector<double>& s, int c, int32_t i) {
            return s.size() == size_t(3 * n) ? s[size_t(c - 1) * n + i] : 0.0;
        };
        const auto& X = PCMTHF.x;
        const auto& Y = PCMTHF.y;
        double e = 0;
        std::vector<double> qc(q.size());
        if (t == 0) {
            e = 2 * X[size_t(a - 1)] * X[size_t(b - 1)] / f + corr;
            PCMTHF.x2[size_t((a - 1) + 3 * (b - 1))] = e;
            for (int32_t i = 0; i < n; ++i)
                qc[i] = X[size_t(a - 1)] * col(Q1S, b, i) + X[size_t(b - 1)] * col(Q1S, a, i) + f * q[i] + g[i] * e / f;
        } else if (t == 1 || t == 3) {
            e = 2 * Y[size_t(a - 1)] * Y[size_t(b - 1)] / f + corr;
            PCMTHF.w[size_t((a - 1) + 3 * (b - 1) + 9 * (t - 1))] = e;
            for (int32_t i = 0; i < n; ++i)
                qc[i] = Y[size_t(a - 1)] * col(Q1W, b, i) + Y[size_t(b - 1)] * col(Q1W, a, i) + f * q[i] + g[i] * e / f;
        } else {
            e = 2 * X[size_t(a - 1)] * Y[size_t(b - 1)] / f + corr;
            PCMTHF.w[size_t((a - 1) + 3 * (b - 1) + 9)] = e;
            for (int32_t i = 0; i < n; ++i)
                qc[i] = X[size_t(a - 1)] * col(Q1W, b, i) + Y[size_t(b - 1)] * col(Q1S, a, i) + f * q[i] + g[i] * e / f;
        }
        q.swap(qc);
    }
    charge_operator(q, o);
}

}  // namespace korvid
