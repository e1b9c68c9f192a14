// The continuum in the TDHF response: the surface charges that a perturbed density induces and
// the one-electron operator of those charges, which joins the perturbed Fock matrix in every
// coupled-perturbed iteration. A static perturbation polarises the dielectric with EPS (the
// response matrix of the set-up); one that oscillates sees the optical constant EPSINF, through a
// matrix rebuilt once per run.
#include <algorithm>
#include <array>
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
#include "integrals/prcalc.h"
#include "properties/points.h"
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
// The raw second-order charges of each first-hyperpolarisation process t (0 to 3), column
// (c1 - 1) + 3 (c2 - 1) of nine, which the charge compensation of the third order reads.
std::array<std::vector<double>, 4> Q2;
// The escaped-charge model (ICOMP=3): the ground state's escaped density mu and density rho0 at
// each tessera (records 332 and 333), and the static first-order results of each field
// component, component index fastest: the change of the escaped density, the density at the
// tessera and the raw charges.
std::vector<double> MU0, RHO0, DMU1, RHO1, QRAW1;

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
    for (auto& q : Q2) q.clear();
    MDYN.clear();
    MDYN_BUILT = false;
    PCMTHF = PcmThf{};
    if (PCMITR.ipcmit != 0)
        refuse("NEEDS A STORED RESPONSE MATRIX: GIVE IEF=0, 1, 2, 3 OR 10 (NOT NEGATIVE) IN $PCM.");
    const int32_t ief = PCMPAR.ief;
    if ((ief == 1 || ief == 2) && size_t(PCMDIM.nts) * PCMDIM.nts != PCMSE.size())
        refuse("FINDS NO STORED MATRICES OF THE ANISOTROPIC OR IONIC MEDIUM.");
    PCMUGG.e1 = PCMUGG.s1 = PCMUGG.k = {};
    MU0.clear(), RHO0.clear(), DMU1.clear(), RHO1.clear(), QRAW1.clear();
    if (PCMOPT.icomp == 3) {
        const int32_t n = PCMDIM.nts;
        MU0.assign(size_t(n), 0.0), RHO0.assign(size_t(n), 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), MU0.data(), n, 332, 0);
        daread(IOFILE.idaf, IOFILE.dir(), RHO0.data(), n, 333, 0);
        DMU1.assign(size_t(3 * n), 0.0), RHO1.assign(size_t(3 * n), 0.0), QRAW1.assign(size_t(3 * n), 0.0);
    }
}

void pcm_tdhf_dynamic() {
    const int iw = IOFILE.iw;
    const int32_t ief = PCMPAR.ief;
    // The optical response of an anisotropic or ionic medium is not modelled: those media answer
    // static fields only.
    if (ief == 1 || ief == 2) refuse("AT NONZERO FREQUENCIES IS NOT AVAILABLE FOR ANISOTROPIC OR IONIC MEDIA (IEF=1 OR 2).");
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
    if (PCMPAR.ief == 1 || PCMPAR.ief == 2) refuse("WITH THE LOCAL FIELD (ILOCF) IS NOT AVAILABLE FOR ANISOTROPIC OR IONIC MEDIA.");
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
    if (ief == 1 || ief == 2) {
        // The anisotropic and ionic media: the source of the stored H from the density's
        // potential and normal field through the single- and double-layer matrices, as the SCF
        // forms it.
        std::vector<double> phi(static_cast<size_t>(n), 0.0), b;
        pcm_density_potential(ps.data(), phi.data(), cav.xt.data(), cav.yt.data(), cav.zt.data(), n, 0, 1);
        for (double& v : phi) v = -v;
        for (int32_t i = 0; i < n; ++i) u[i] = -u[i];
        pcm_aniso_rhs(PCMSE, PCMDE, phi, u, b);
        for (int32_t i = 0; i < n; ++i) {
            double s = 0;
            for (int32_t k = 0; k < n; ++k) s += PCMRSP[size_t(k) * n + i] * b[k];
            q[i] = cav.at[i] * s;
        }
        return q;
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
    // D-PCM and the anisotropic and ionic media keep the normal field on PCMINTS: their operator
    // comes from the potential integrals.
    if (PCMPAR.ief <= 2) {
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

// The escaped-charge model of the static response: constants in full precision.
constexpr double ESC_PI = 3.141592653589793, ESC_TWOPI = 2 * ESC_PI, ESC_FOURPI = 4 * ESC_PI;
constexpr double ESC_SMALL = 0.008, ESC_CLOSE = 0.026;

// The electrons that a response density ps (packed) moves outside the escaped-charge surface:
// the density's own part of the ground-state estimate, with no reference charge.
double escaped_response(const std::vector<double>& ps) {
    const int64_t l2 = int64_t(ps.size());
    const double b = PCMCHG.qfe / (INFOA.ich + INFOA.ne);
    if (b == 0) return 0.0;
    std::vector<double> t(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), t.data(), l2, 330, 0);
    return tracep(ps.data(), t.data(), INFOA.num) / (ESC_FOURPI * b);
}

// The density of ps (packed) at every tessera.
std::vector<double> density_at_tesserae(const std::vector<double>& ps) {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    const int64_t l2 = int64_t(ps.size());
    std::vector<double> rho(static_cast<size_t>(n)), w(static_cast<size_t>(l2)), work(784);
    const int32_t save = ELPROP.ieden;
    ELPROP.ieden = 1;
    for (int32_t i = 0; i < n; ++i) {
        XYZPRP.c = {cav.xt[i], cav.yt[i], cav.zt[i]};
        prcalc(Word8("ELDEN"), w.data(), work.data(), 1, l2, 0);
        rho[i] = tracep(ps.data(), w.data(), INFOA.num);
    }
    ELPROP.ieden = save;
    return rho;
}

// The ratios of the model divide by the ground state's escaped charge, its density sum and its
// density at each tessera: a zero among them stops the run rather than spread infinities.
void check_escaped_ground() {
    auto stop = [](const std::string& what) {
        if (master()) lwrite(IOFILE.iw, "*** ERROR *** THE ESCAPED-CHARGE CORRECTION OF THE TDHF RESPONSE " + what);
        abrt();
    };
    if (PCMUGG.a0 == 0) stop("FINDS NO ESCAPED CHARGE IN THE GROUND STATE.");
    if (PCMUGG.b0 == 0) stop("FINDS NO GROUND-STATE DENSITY ON THE CAVITY SURFACE.");
    for (size_t i = 0; i < RHO0.size(); ++i)
        if (RHO0[i] == 0) stop("FINDS NO GROUND-STATE DENSITY AT TESSERA " + std::to_string(i + 1) + ".");
}

// The normal field at each tessera of an escaped density s (per unit area) spread over the
// tesserae, with the self term of each tessera's own patch.
std::vector<double> escaped_field(const std::vector<double>& s) {
    const PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    const double dr = PCMOPT.dr;
    std::vector<double> b(size_t(n), 0.0);
    for (int32_t j = 0; j < n; ++j) {
        const double rk = cav.re[size_t(cav.tsph[j] - 1)];
        double v = (std::sqrt(cav.at[j] / (ESC_FOURPI * rk * rk)) - 1) * ESC_TWOPI * s[j];
        const double nv[3] = {(cav.xt[j] - cav.xip[j]) / dr, (cav.yt[j] - cav.yip[j]) / dr,
                              (cav.zt[j] - cav.zip[j]) / dr};
        for (int32_t i = 0; i < n; ++i) {
            if (i == j) continue;
            const double dx = cav.xt[j] - cav.xt[i], dy = cav.yt[j] - cav.yt[i], dz = cav.zt[j] - cav.zt[i];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (r < ESC_CLOSE) continue;
            v += cav.at[i] * s[i] * (nv[0] * dx + nv[1] * dy + nv[2] * dz) / (r * r * r);
        }
        b[j] = v;
    }
    return b;
}

// The normal field u of a response density ps (packed) at every tessera, from the stored
// records.
std::vector<double> normal_field(const std::vector<double>& ps) {
    const int32_t n = PCMDIM.nts, unit = PCMPAR.ipcmint;
    const int64_t l2 = int64_t(ps.size());
    std::vector<double> u(static_cast<size_t>(n)), w(static_cast<size_t>(l2));
    const PcmintsAccess io;
    seqrew(unit);
    for (int32_t i = 0; i < n; ++i) {
        int64_t len = l2;
        sqread(unit, w.data(), len);
        u[i] = tracep(ps.data(), w.data(), INFOA.num);
    }
    seqrew(unit);
    return u;
}

// q = a (M0 (u + b)) with the static matrix.
std::vector<double> static_charges(const std::vector<double>& u, const std::vector<double>& b) {
    const int32_t n = PCMDIM.nts;
    std::vector<double> q(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        double acc = 0;
        for (int32_t j = 0; j < n; ++j) acc += PCMRSP[size_t(j) * n + i] * (u[j] + b[j]);
        q[i] = PCMCAV.at[i] * acc;
    }
    return q;
}

// The ground-state charges of the electrons inside the surface: the electronic charges less
// the escaped density's.
std::vector<double> inside_charges() {
    const int32_t n = PCMDIM.nts;
    std::vector<double> g(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) g[i] = PCMCAV.qele[i] - PCMCAV.at[i] * MU0[i];
    return g;
}

// The static first order of the escaped-charge model for field component c: the operator o
// (square) of the charges of the first-order density p (square), with the change of the
// escaped density and of the renormalisation; the results of the component are kept for the
// second order.
void wdxeff(const double* p, int c, double* o) {
    check_component(c);
    const int32_t n = PCMDIM.nts, num = INFOA.num;
    const PcmCavity& cav = PCMCAV;
    const double eps = PCMOPT.eps, fe = (eps - 1) / eps;
    PcmUgg& ug = PCMUGG;
    const size_t k = size_t(c - 1);
    ug.e1[k] = ug.s1[k] = ug.k[k] = 0;
    for (int32_t i = 0; i < n; ++i) DMU1[k + 3 * size_t(i)] = RHO1[k + 3 * size_t(i)] = QRAW1[k + 3 * size_t(i)] = 0;
    std::vector<double> ps;
    symmetric_part(p, num, ps);
    const std::vector<double> u = normal_field(ps);
    const double e = escaped_response(ps);
    std::vector<double> b(size_t(n), 0.0), dmu(size_t(n), 0.0);
    if (std::fabs(e) > ESC_SMALL) {
        check_escaped_ground();
        ug.e1[k] = e;
        const std::vector<double> rho = density_at_tesserae(ps);
        double s1 = 0;
        for (int32_t i = 0; i < n; ++i) s1 += cav.at[i] * rho[i];
        ug.s1[k] = s1;
        const double a0 = ug.a0, b0 = ug.b0;
        std::vector<double> s(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            RHO1[k + 3 * size_t(i)] = rho[i];
            dmu[i] = ((e * RHO0[i] + a0 * rho[i]) / b0) * fe - s1 * MU0[i] / b0;
            DMU1[k + 3 * size_t(i)] = dmu[i];
            s[i] = MU0[i] * (e / a0 + rho[i] / RHO0[i] - s1 / b0);
        }
        b = escaped_field(s);
    }
    std::vector<double> q = static_charges(u, b);
    double sq = 0;
    for (int32_t i = 0; i < n; ++i) QRAW1[k + 3 * size_t(i)] = q[i], sq += q[i];
    const double f = ground_factor();
    const std::vector<double> g = inside_charges();
    double gsum = 0;
    for (double x : g) gsum += x / f;
    const double kc = -fe * e / gsum - f * f * sq / ((INFOA.ne - ug.a0) * fe);
    ug.k[k] = kc;
    std::vector<double> qp(static_cast<size_t>(n));
    double unc = 0, esc = 0, fin = 0;
    for (int32_t i = 0; i < n; ++i) {
        qp[i] = kc * g[i] / f + f * q[i];
        esc += cav.at[i] * dmu[i];
    }
    if (PCMOPT.iprint > 0 && std::fabs(e) > ESC_SMALL && master()) {
        const std::vector<double> zero(size_t(n), 0.0), qu = static_charges(u, zero);
        for (double x : qu) unc += x;
        for (double x : qp) fin += x;
        fwrite(IOFILE.iw, "(I3,' CHARGE:TOT,ESC,UNC,FIN',4(1X,F8.4))", c, sq + esc, eps * esc / (1 - eps), unc, fin + esc);
    }
    for (int32_t i = 0; i < n; ++i) qp[i] += cav.at[i] * dmu[i];
    charge_operator(qp, o);
}

// The static second order of the escaped-charge model for the component pair (c1, c2), from the
// second-order density p (square) and the first-order results of both components.
void wd2xeff(const double* p, int c1, int c2, double* o) {
    if (c1 < 1 || c1 > 3 || c2 < 1 || c2 > 3) {
        if (master()) lwrite(IOFILE.iw, "IC1 AND IC2 ARE EXPECTED TO BE FROM 1 TO 3");
        abrt();
    }
    const int32_t n = PCMDIM.nts, num = INFOA.num;
    const PcmCavity& cav = PCMCAV;
    const double eps = PCMOPT.eps, fe = (eps - 1) / eps;
    const PcmUgg& ug = PCMUGG;
    const size_t k1 = size_t(c1 - 1), k2 = size_t(c2 - 1);
    std::vector<double> ps;
    symmetric_part(p, num, ps);
    const std::vector<double> u = normal_field(ps);
    const double e2 = escaped_response(ps);
    std::vector<double> b(size_t(n), 0.0), dmu(size_t(n), 0.0);
    if (std::fabs(e2) > ESC_SMALL) {
        check_escaped_ground();
        const std::vector<double> rho = density_at_tesserae(ps);
        double s2 = 0;
        for (int32_t i = 0; i < n; ++i) s2 += cav.at[i] * rho[i];
        const double a0 = ug.a0, b0 = ug.b0;
        for (int32_t i = 0; i < n; ++i) {
            const size_t i1 = k1 + 3 * size_t(i), i2 = k2 + 3 * size_t(i);
            dmu[i] = ((e2 * RHO0[i] + a0 * rho[i] + ug.e1[k1] * RHO1[i2] + ug.e1[k2] * RHO1[i1]) / b0) * fe -
                     s2 * MU0[i] / b0 - (DMU1[i1] * ug.s1[k2] + ug.s1[k1] * DMU1[i2]) / b0;
        }
        b = escaped_field(dmu);
    }
    const std::vector<double> q = static_charges(u, b);
    double sq = 0, h1 = 0, h2 = 0;
    for (int32_t i = 0; i < n; ++i) {
        sq += q[i];
        h1 += QRAW1[k1 + 3 * size_t(i)];
        h2 += QRAW1[k2 + 3 * size_t(i)];
    }
    const double f = ground_factor();
    const std::vector<double> g = inside_charges();
    double gsum = 0;
    for (double x : g) gsum += x / f;
    const double corr = -(h2 * ug.k[k1] + h1 * ug.k[k2]) / gsum - f * f * sq * eps / ((INFOA.ne - ug.a0) * (eps - 1)) -
                        fe * e2 / gsum;
    std::vector<double> qp(static_cast<size_t>(n));
    double esc = 0;
    for (int32_t i = 0; i < n; ++i) {
        qp[i] = ug.k[k1] * QRAW1[k2 + 3 * size_t(i)] + ug.k[k2] * QRAW1[k1 + 3 * size_t(i)] + (g[i] / f) * corr + f * q[i];
        esc += cav.at[i] * dmu[i];
    }
    if (PCMOPT.iprint > 0 && std::fabs(e2) > ESC_SMALL && master()) {
        const std::vector<double> zero(size_t(n), 0.0), qu = static_charges(u, zero);
        double unc = 0, fin = 0;
        for (double x : qu) unc += x;
        for (double x : qp) fin += x;
        fwrite(IOFILE.iw, "(2(I3,1X),'CHARGE:TOT,ESC,UNC,FIN',4(1X,F8.4))", c1, c2, sq + esc, eps * esc / (1 - eps), unc,
               fin + esc);
    }
    for (int32_t i = 0; i < n; ++i) qp[i] += cav.at[i] * dmu[i];
    charge_operator(qp, o);
}

}  // namespace

void pcm_tdhf_first_order(const double* p, int c, int m, double* o) {
    check_component(c);
    // The escaped-charge model answers the static field itself.
    if (PCMOPT.icomp == 3 && m == 0) {
        wdxeff(p, c, o);
        return;
    }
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
    if (PCMOPT.icomp == 3 && t == 0) {
        wd2xeff(p, c1, c2, o);
        return;
    }
    if (c1 < 1 || c1 > 3 || c2 < 1 || c2 > 3) {
        if (master()) lwrite(IOFILE.iw, "IC1 AND IC2 ARE EXPECTED TO BE IN THE RANGE 1 TO 3");
        abrt();
    }
    const int n = PCMDIM.nts;
    // The static process and optical rectification answer with EPS, SHG and the Pockels effect
    // with EPSINF.
    std::vector<double> q = raw_charges(p, t == 1 || t == 2);
    if (t >= 0 && t <= 3) {
        std::vector<double>& keep = Q2[size_t(t)];
        if (keep.size() != size_t(9 * n)) keep.assign(size_t(9 * n), 0.0);
        std::copy(q.begin(), q.end(), keep.begin() + size_t((c1 - 1) + 3 * (c2 - 1)) * n);
    }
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

void pcm_tdhf_third_order(const double* p, int c1, int c2, int c3, int proc, double* o) {
    if (c1 < 1 || c1 > 3 || c2 < 1 || c2 > 3 || c3 < 1 || c3 > 3) {
        if (master()) {
            lwrite(IOFILE.iw, "ICOOR1, ICOOR2 AND ICOOR3 ARE EXPECTED TO BE");
            lwrite(IOFILE.iw, " IN THE RANGE 1 TO 3");
        }
        abrt();
    }
    const int n = PCMDIM.nts;
    // The static process and the dc-induced rectification answer with EPS, the others with EPSINF.
    std::vector<double> q = raw_charges(p, proc >= 2 && proc <= 5);
    if (PCMOPT.icomp != 0) {
        const double f = ground_factor(), neq = compensated_electrons();
        const double s = sum_of(q);
        const std::vector<double>& g = PCMCAV.qele;
        // The first-order corrections and charges of one component: static (X, Q1s) or at the
        // frequency (Y, Q1w).
        struct One {
            double e;
            const std::vector<double>* h;
            int c;
        };
        auto first = [&](int c, bool w) {
            return One{w ? PCMTHF.y[size_t(c - 1)] : PCMTHF.x[size_t(c - 1)], w ? &Q1W : &Q1S, c};
        };
        // The second-order correction and charges of a pair of components in process t; the
        // symmetric processes 0 and 1 keep the pair (a, b) with a <= b only.
        struct Two {
            double e;
            const std::vector<double>* h;
            int col;
        };
        auto second = [&](int a, int b, int t) {
            if ((t == 0 || t == 1) && a > b) std::swap(a, b);
            const int col = (a - 1) + 3 * (b - 1);
            const double e = t == 0 ? PCMTHF.x2[size_t(col)] : PCMTHF.w[size_t(col + 9 * (t - 1))];
            return Two{e, &Q2[size_t(t)], col};
        };
        // Which frequencies the three perturbations carry in each process: the first-order
        // passes of c1, c2, c3 (false static, true at the frequency) and the second-order
        // processes of the pairs (c1, c2), (c1, c3), (c2, c3).
        static constexpr bool kW[7][3] = {{}, {false, false, false}, {false, false, true}, {false, true, true},
                                          {true, true, true},     {true, true, true},    {false, true, true}};
        static constexpr int kT[7][3] = {{}, {0, 0, 0}, {0, 2, 2}, {2, 2, 1}, {1, 1, 1}, {1, 3, 3}, {2, 2, 3}};
        if (proc < 1 || proc > 6) {
            if (master()) lwrite(IOFILE.iw, "PCM TDHF: UNKNOWN SECOND-HYPERPOLARISABILITY PROCESS");
            abrt();
        }
        const One o1 = first(c1, kW[proc][0]), o2 = first(c2, kW[proc][1]), o3 = first(c3, kW[proc][2]);
        const Two t12 = second(c1, c2, kT[proc][0]), t13 = second(c1, c3, kT[proc][1]), t23 = second(c2, c3, kT[proc][2]);
        auto h1 = [n](const One& x, int32_t i) {
            return x.h->size() == size_t(3 * n) ? (*x.h)[size_t(x.c - 1) * n + i] : 0.0;
        };
        auto h2 = [n](const Two& x, int32_t i) {
            return x.h->size() == size_t(9 * n) ? (*x.h)[size_t(x.col) * n + i] : 0.0;
        };
        const double e1 = o1.e, e2 = o2.e, e3 = o3.e;
        const double bracket =
            2 * (e1 * t23.e + e2 * t13.e + t12.e * e3) / f - (neq != 0 ? s * f * f / neq : 0.0) - 6 * e1 * e2 * e3 / (f * f);
        std::vector<double> qc(q.size());
        for (int32_t i = 0; i < n; ++i)
            qc[i] = e2 * h2(t13, i) + e1 * h2(t23, i) + e3 * h2(t12, i) + t13.e * h1(o2, i) + t23.e * h1(o1, i) +
                    t12.e * h1(o3, i) + f * q[i] + g[i] * bracket / f;
        q.swap(qc);
    }
    charge_operator(q, o);
}

}  // namespace korvid
