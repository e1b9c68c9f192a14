// One-electron part of the analytic gradient: energy-weighted density, overlap, kinetic,
// nuclear-attraction and Hellmann-Feynman derivative terms, nuclear repulsion, and the driver
// that assembles them into record 3.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/cosmo.h"
#include "core/records/detwfn.h"
#include "core/records/efp.h"
#include "core/records/elongation.h"
#include "core/records/gugwfn.h"
#include "core/records/mcscf.h"
#include "core/records/zrfpar.h"
#include "core/printers.h"
#include "core/run.h"
#include "core/tables.h"
#include "derivatives/anahess.h"
#include "derivatives/derivatives.h"
#include "derivatives/dipder.h"
#include "core/mcp_steps.h"
#include "derivatives/ecp_grad.h"
#include "derivatives/efp_hook.h"
#include "derivatives/grad_internal.h"
#include "derivatives/pvpder.h"
#include "derivatives/qrnumder.h"
#include "derivatives/rescgx.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/off_forms.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "properties/properties.h"
#include "scf/off_forms.h"
#include "scf/scf.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr int kMi = 8;  // bra powers kept (g shell plus one derivative, with room)
constexpr int kNk = 9;  // ket powers kept (g shell plus two for the kinetic operator)

using Tab = double[kMi][kNk];

// out[m][k] = scale * sum_h W_h (q + t H_h - a)^m (q + t H_h - b)^k [(q + t H_h - c) when withc],
// m < mi, k < nk, with a Gauss-Hermite rule exact for the degree asked. A difference that does
// not change the weight when added to it counts as zero, so a point on a centre gives exact zeros.
void hermite(int mi, int nk, double t, double q, double a, double b, double scale, Tab& out, bool withc = false,
             double c = 0) {
    const int npts = (mi + nk - 2 + (withc ? 1 : 0)) / 2 + 1;
    const int base = npts * (npts - 1) / 2 + 1;
    for (int m = 0; m < mi; ++m)
        for (int k = 0; k < nk; ++k) out[m][k] = 0;
    for (int h = 0; h < npts; ++h) {
        const double x = q + t * HERMIT.h[base + h];
        const double w = WERMIT.w[base + h];
        double da = x - a, db = x - b;
        if (!withc) {
            if (w + da == w) da = 0;
            if (w + db == w) db = 0;
        }
        double pm = w * scale * (withc ? (x - c) : 1.0);
        for (int m = 0; m < mi; ++m) {
            double v = pm;
            for (int k = 0; k < nk; ++k) {
                out[m][k] += v;
                v *= db;
            }
            pm *= da;
        }
    }
}

// Bra derivative of overlap-type factors: d(i,j) = 2 ea x(i+1,j) - i x(i-1,j).
void deri(Tab& d, const Tab& x, int li, int lj, double ea) {
    for (int j = 0; j < lj; ++j) {
        d[0][j] = 2 * ea * x[1][j];
        for (int i = 1; i < li; ++i) d[i][j] = 2 * ea * x[i + 1][j] - i * x[i - 1][j];
    }
}

// Kinetic factors: -1/2 d2/dx2 on the ket of exponent eb, from overlap factors with two more ket
// powers, for bra powers i < ni and ket powers j < nj.
void dtxyz(Tab& t, const Tab& s, int ni, int nj, double eb) {
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j) {
            double v = eb * ((2 * j + 1) * s[i][j] - 2 * eb * s[i][j + 2]);
            if (j >= 2) v -= 0.5 * j * (j - 1) * s[i][j - 2];
            t[i][j] = v;
        }
}

inline int64_t packed(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

// Who computes shell pair number k (counted from 0) of a pair loop: with dynamic balancing the
// process that drew the bra shell from the shared counter, else rank r with (r + k) mod nproc = 0.
struct PairShare {
    bool dynamic = false;
    int64_t next = -1;
    int64_t k = -1;
    PairShare() { dynamic = PAR.goparr() && PAR.ibtyp == 1; }
    // Called once per bra shell ii (1-based, in order) under dynamic balancing.
    bool bra(int ii) {
        if (!dynamic) return true;
        if (next < ii - 1) pxj_dlbnext(next);
        return next == ii - 1;
    }
    bool pair() {
        ++k;
        if (!PAR.goparr() || dynamic) return true;
        return (PAR.me + k) % PAR.nproc == 0;
    }
    ~PairShare() {
        if (dynamic) pxj_dlbreset();
    }
};

struct ShellInfo {
    int atom, lt, mini, maxi, loc, p1, p2;
    double x[3];
};
inline ShellInfo shell_info(int s) {
    ShellInfo r;
    r.atom = NSHEL.katom[s];
    r.lt = NSHEL.ktype[s];
    r.mini = NSHEL.kmin[s];
    r.maxi = NSHEL.kmax[s];
    r.loc = NSHEL.kloc[s] - r.mini;
    r.p1 = NSHEL.kstart[s];
    r.p2 = r.p1 + NSHEL.kng[s] - 1;
    for (int k = 0; k < 3; ++k) r.x[k] = INFOA.c[r.atom][k];
    return r;
}

// The words of EXETYP that switch on a routine's own prints.
bool exetyp_is(const char* a, const char* b = nullptr, const char* c = nullptr) {
    const Word8& e = RUNOPT.exetyp;
    return e == a || (b && e == b) || (c && e == c);
}

// Heading of a debug print: the text between two rules of its length, indented 10.
void heading(const std::string& text) {
    const std::string rule(text.size(), '-');
    fwrite(6, "(/,10X,A,/,10X,A,/,10X,A)", rule, text, rule);
}

// Debug summary of a term: the sum over the processes is printed by the master; every process's
// copy then goes back to its share, so that the driver's final sum counts the term once.
void summary(const char* word, int tag, const std::string& text) {
    if (!(exetyp_is("DEBUG", word, "GRD1") || OUTPUT.nprint == -3)) return;
    const int n = 3 * INFOA.nat;
    if (PAR.goparr()) pxj_gsumf(tag, GRAD.de.data(), n);
    if (PAR.maswrk) {
        heading(text);
        egout(GRAD.de.data(), INFOA.nat);
    }
    if (PAR.goparr())
        for (int k = 0; k < n; ++k) GRAD.de[k] /= PAR.nproc;
}

double g_norm[36];
void fill_norms() {
    for (int c = 1; c <= 35; ++c) g_norm[c] = component_norm(c);
}

}  // namespace

// ------------------------------------------------------------------ energy-weighted density
namespace {

// W = -(1/2)(M + M^T) off the diagonal and -(1/2) M on it, M = C L C^T over the orbitals that
// carry the stored orbital Lagrangian L (GVB, MCSCF, or a GUGA CI on any reference).
void lagrangian_density(double* w, int num) {
    const Word8& scf = WFNOPT.scftyp;
    const Word8& cistep = MCINP.cistep;
    const bool guga_ci = WFNOPT.cityp == "GUGA";
    int norb = 0;
    if (scf == "GVB") norb = GVBWFN.norb;
    if (scf == "MCSCF") {
        if (cistep == "GUGA")
            norb = GUGWFN.nmcc + GUGWFN.ndoc + GUGWFN.naos + GUGWFN.nbos + GUGWFN.nalp + GUGWFN.nval;
        else
            norb = DETWFN.ncore + DETWFN.nact;
    }
    if (guga_ci) norb = GUGWFN.nfzc + GUGWFN.ndoc + GUGWFN.naos + GUGWFN.nbos + GUGWFN.nalp + GUGWFN.nval;
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const size_t n2 = size_t(num) * num;
    std::vector<double> c(n2), l(n2, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n2), 15, 0);
    // lk(l, k): the Lagrangian element over orbitals l and k.
    std::function<double(int, int)> lk;
    if (guga_ci) {
        // NQMT x NORB words: the symmetric matrix in its upper triangle, leading dimension NQMT.
        daread(IOFILE.idaf, IOFILE.dir(), l.data(), int64_t(nqmt) * norb, 404, 0);
        lk = [&](int a, int b) {
            const int lo = std::min(a, b), hi = std::max(a, b);
            return l[size_t(lo) + size_t(nqmt) * hi];
        };
    } else if (scf == "MCSCF") {
        daread(IOFILE.idaf, IOFILE.dir(), l.data(), int64_t(n2), 403, 0);
        lk = [&](int a, int b) { return l[size_t(a) + size_t(num) * b]; };
    } else {
        daread(IOFILE.idaf, IOFILE.dir(), l.data(), int64_t(norb) * norb, 402, 0);
        lk = [&](int a, int b) { return l[size_t(a) + size_t(norb) * b]; };
    }
    // T = C(:, 1..norb) L, then W(i, j) collects -(1/2) sum_k C(j, k) T(i, k) over all i, j.
    std::vector<double> lsq(size_t(norb) * norb), t(size_t(num) * norb);
    for (int k = 0; k < norb; ++k)
        for (int a = 0; a < norb; ++a) lsq[size_t(a) + size_t(norb) * k] = lk(a, k);
    if (norb > 0) {
        dgemm('N', 'N', num, norb, norb, c.data(), num, lsq.data(), norb, t.data(), num);
    }
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::fill(w, w + l2, 0.0);
    for (int i = 0; i < num; ++i)
        for (int j = 0; j < num; ++j) {
            double s = 0;
            for (int k = 0; k < norb; ++k) s += c[size_t(j) + size_t(num) * k] * t[size_t(i) + size_t(num) * k];
            w[packed(i + 1, j + 1)] -= 0.5 * s;
        }
}

// A later elongation step: its occupied orbitals are localised and partly frozen, so the whole
// occupied block of the Fock matrix enters, W = -2 C F' C^T with F' = C^T F C over the occupied
// orbitals (the electron count halved).
void elglag(double* w, int num) {
    const size_t n2 = size_t(num) * num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    std::vector<double> c(n2), f(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n2), 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), f.data(), l2, 14, 0);
    const int nocc = INFOA.ne / 2;
    // T = F C over the occupied columns, F' = C^T T, U = C F'.
    std::vector<double> t(size_t(num) * nocc, 0.0), fp(size_t(nocc) * nocc, 0.0), u(size_t(num) * nocc, 0.0);
    for (int b = 0; b < nocc; ++b)
        for (int i = 0; i < num; ++i) {
            double x = 0;
            for (int j = 0; j < num; ++j) x += f[packed(i + 1, j + 1)] * c[size_t(b) * num + j];
            t[size_t(b) * num + i] = x;
        }
    for (int b = 0; b < nocc; ++b)
        for (int a = 0; a < nocc; ++a) {
            double x = 0;
            for (int i = 0; i < num; ++i) x += c[size_t(a) * num + i] * t[size_t(b) * num + i];
            fp[size_t(b) * nocc + a] = x;
        }
    for (int b = 0; b < nocc; ++b)
        for (int a = 0; a < nocc; ++a)
            for (int i = 0; i < num; ++i) u[size_t(b) * num + i] += c[size_t(a) * num + i] * fp[size_t(b) * nocc + a];
    for (int i = 0; i < num; ++i)
        for (int j = 0; j <= i; ++j) {
            double x = 0;
            for (int b = 0; b < nocc; ++b) x += u[size_t(b) * num + i] * c[size_t(b) * num + j];
            w[size_t(i) * (i + 1) / 2 + j] = -2 * x;
        }
}

}  // namespace

void eijden(double* w, int num) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    const Word8& scf = WFNOPT.scftyp;
    const int mp = WFNOPT.mplevl;
    const Word8& ci = WFNOPT.cityp;
    const int idaf = IOFILE.idaf;
    if (scf == "RHF" && mp == 0 && !(ci == "GUGA") && !(ci == "CIS")) {
        // Frozen orbitals are not canonical: the SCF stored the whole occupied-occupied
        // Lagrangian, -1/2 P F P, which the orbital energies alone would miss.
        if (SCFLINKS.frz != 0) {
            daread(idaf, IOFILE.dir(), w, l2, 36, 0);
            return;
        }
        if (elg_mode() > 2) {
            elglag(w, num);
            if (ELG_GRAD_HOOKS.frozen_vacant) ELG_GRAD_HOOKS.frozen_vacant(w, num);
            return;
        }
        std::vector<double> c(size_t(num) * num), e(num);
        daread(idaf, IOFILE.dir(), c.data(), int64_t(num) * num, 15, 0);
        daread(idaf, IOFILE.dir(), e.data(), num, 17, 0);
        const int nocc = INFOA.na;
        for (int i = 0; i < num; ++i)
            for (int j = 0; j <= i; ++j) {
                double s = 0;
                for (int k = 0; k < nocc; ++k) s += c[i + size_t(k) * num] * e[k] * c[j + size_t(k) * num];
                w[size_t(i) * (i + 1) / 2 + j] = -2 * s;
            }
        if (!(WFNOPT.tddft == "NONE")) tddens(w, c.data(), num);
        return;
    }
    if ((scf == "UHF" || scf == "ROHF") && mp == 0) {
        daread(idaf, IOFILE.dir(), w, l2, 36, 0);
        for (int i = 0; i < num; ++i) w[size_t(i) * (i + 1) / 2 + i] *= 0.5;
        if (elg_mode() > 2 && ELG_GRAD_HOOKS.frozen_vacant) ELG_GRAD_HOOKS.frozen_vacant(w, num);
        return;
    }
    if ((scf == "RHF" && ci == "CIS") || (scf == "RHF" && mp == 2) || (scf == "ROHF" && mp == 2)) {
        daread(idaf, IOFILE.dir(), w, l2, 309, 0);
        return;
    }
    if (scf == "UHF" && mp == 2) {
        std::vector<double> b(l2);
        daread(idaf, IOFILE.dir(), w, l2, 419, 0);
        daread(idaf, IOFILE.dir(), b.data(), l2, 429, 0);
        for (int64_t k = 0; k < l2; ++k) w[k] += b[k];
        return;
    }
    if (scf == "GVB" || scf == "MCSCF" || ci == "GUGA") {
        lagrangian_density(w, num);
        return;
    }
    // No formula for this wave function: an unset W would give a wrong gradient silently.
    if (PAR.maswrk)
        fwrite(6, "(/,1X,'EIJDEN: NO ENERGY-WEIGHTED DENSITY FOR SCFTYP=',A8,' MPLEVL=',I3,' CITYP=',A8)", scf.str(),
               mp, ci.str());
    abrt();
}

// ------------------------------------------------------------------ overlap derivatives
void sder(const double* w) {
    if (WERMIT.w[1] == 0) sethermite();
    fill_norms();
    const bool trace = PAR.maswrk && exetyp_is("DEBUG", "SDER");
    if (trace) {
        heading("GRADIENT INCLUDING DENSITY FORCES");
        fwrite(6, "(1X,'THE LAGRANGIAN IN THE AO BASIS IS')");
        prtri(w, INFOA.num);
    }
    const double tol = OUTPUT.itol * 2.30258;
    double* grad = GRAD.de.data();
    PairShare share;
    const int nsh = NSHEL.nshell;
    for (int ii = 1; ii <= nsh; ++ii) {
        const bool mine_bra = share.bra(ii);
        const ShellInfo a = shell_info(ii);
        for (int jj = 1; jj < ii; ++jj) {
            if (!share.pair() || !mine_bra) continue;
            const ShellInfo b = shell_info(jj);
            if (a.atom == b.atom) continue;
            const double rr = (a.x[0] - b.x[0]) * (a.x[0] - b.x[0]) + (a.x[1] - b.x[1]) * (a.x[1] - b.x[1]) +
                              (a.x[2] - b.x[2]) * (a.x[2] - b.x[2]);
            double g[3] = {0, 0, 0};
            for (int ig = a.p1; ig <= a.p2; ++ig) {
                const double ea = NSHEL.ex[ig];
                for (int jg = b.p1; jg <= b.p2; ++jg) {
                    const double eb = NSHEL.ex[jg];
                    const double p = ea + eb;
                    const double v = ea * eb * rr / p;
                    if (v > tol) continue;
                    const double kf = std::exp(-v);
                    const double t = 1.0 / std::sqrt(p);
                    Tab X, Y, Z, DX, DY, DZ;
                    double q[3];
                    for (int k = 0; k < 3; ++k) q[k] = (ea * a.x[k] + eb * b.x[k]) / p;
                    hermite(a.lt + 1, b.lt, t, q[0], a.x[0], b.x[0], t, X);
                    hermite(a.lt + 1, b.lt, t, q[1], a.x[1], b.x[1], t, Y);
                    hermite(a.lt + 1, b.lt, t, q[2], a.x[2], b.x[2], t, Z);
                    deri(DX, X, a.lt, b.lt, ea);
                    deri(DY, Y, a.lt, b.lt, ea);
                    deri(DZ, Z, a.lt, b.lt, ea);
                    for (int i = a.mini; i <= a.maxi; ++i) {
                        const CartPow& pi = cart_powers(i);
                        const double ci = component_coef(i, ig) * g_norm[i] * kf;
                        for (int j = b.mini; j <= b.maxi; ++j) {
                            const CartPow& pj = cart_powers(j);
                            const double wt =
                                2 * w[packed(a.loc + i, b.loc + j)] * ci * component_coef(j, jg) * g_norm[j];
                            g[0] += wt * DX[pi.lx][pj.lx] * Y[pi.ly][pj.ly] * Z[pi.lz][pj.lz];
                            g[1] += wt * X[pi.lx][pj.lx] * DY[pi.ly][pj.ly] * Z[pi.lz][pj.lz];
                            g[2] += wt * X[pi.lx][pj.lx] * Y[pi.ly][pj.ly] * DZ[pi.lz][pj.lz];
                        }
                    }
                }
            }
            for (int k = 0; k < 3; ++k) {
                grad[3 * (a.atom - 1) + k] += g[k];
                grad[3 * (b.atom - 1) + k] -= g[k];
            }
            if (trace) {
                fwrite(6, "(1X,'SDER: SHELLS II,JJ=',2I5)", ii, jj);
                egout(grad, INFOA.nat);
            }
        }
    }
    summary("SDER", 1501, "GRADIENT INCLUDING DENSITY FORCES");
}

// ------------------------------------------------------------------ kinetic and attraction
// The derivative factors of the attraction of one charge zc at cc for the primitive pair of
// exponent sum p (bra exponent ea, centre q), by Rys quadrature: per component pair ij, its three
// components added into out[3 ij ..].
static void attraction_factors(const ShellInfo& a, const ShellInfo& b, double p, double ea, const double* q, int nroots,
                               double zc, const double* cc, double* out) {
    const double pc2 =
        (q[0] - cc[0]) * (q[0] - cc[0]) + (q[1] - cc[1]) * (q[1] - cc[1]) + (q[2] - cc[2]) * (q[2] - cc[2]);
    ROOT.xx = p * pc2;
    ROOT.nroots = nroots;
    rys_roots();
    for (int r = 1; r <= nroots; ++r) {
        const double u = p * ROOT.u[r];
        const double ww = ROOT.w[r];
        const double tt = 1.0 / std::sqrt(p + u);
        double qq[3];
        for (int k = 0; k < 3; ++k) qq[k] = (p * q[k] + u * cc[k]) / (p + u);
        Tab x, y, z, dx, dy, dz;
        hermite(a.lt + 1, b.lt, tt, qq[0], a.x[0], b.x[0], 1.0, x);
        hermite(a.lt + 1, b.lt, tt, qq[1], a.x[1], b.x[1], 1.0, y);
        hermite(a.lt + 1, b.lt, tt, qq[2], a.x[2], b.x[2], -zc * ww, z);
        deri(dx, x, a.lt, b.lt, ea);
        deri(dy, y, a.lt, b.lt, ea);
        deri(dz, z, a.lt, b.lt, ea);
        for (int i = a.mini; i <= a.maxi; ++i) {
            const CartPow& pi = cart_powers(i);
            for (int j = b.mini; j <= b.maxi; ++j) {
                const CartPow& pj = cart_powers(j);
                const int ij = (i - a.mini) * (b.maxi - b.mini + 1) + (j - b.mini);
                out[3 * ij + 0] += dx[pi.lx][pj.lx] * y[pi.ly][pj.ly] * z[pi.lz][pj.lz];
                out[3 * ij + 1] += x[pi.lx][pj.lx] * dy[pi.ly][pj.ly] * z[pi.lz][pj.lz];
                out[3 * ij + 2] += x[pi.lx][pj.lx] * y[pi.ly][pj.ly] * dz[pi.lz][pj.lz];
            }
        }
    }
}

void tvder(const double* d, int mode) {
    // Modes 1 and 2 (NESC): kinetic part only, pair weights times 1/(2c^2) or negated.
    const bool kinetic_only = mode != 0;
    const double scale = mode == 1 ? 1.0 / (2 * RELWFN.clight2) : mode == 2 ? -1.0 : 1.0;
    if (WERMIT.w[1] == 0) sethermite();
    fill_norms();
    const bool trace = PAR.maswrk && exetyp_is("DEBUG", "TVDER");
    if (trace) heading("GRADIENT INCLUDING AO DERIVATIVE TERMS");
    const double tol = OUTPUT.itol * 2.30258;
    double* grad = GRAD.de.data();
    PairShare share;
    const int nsh = NSHEL.nshell, nat = INFOA.nat;
    const bool cosmo = ISEPS.on != 0 && ISEPS.charges != 0;
    for (int ii = 1; ii <= nsh; ++ii) {
        const bool mine_bra = share.bra(ii);
        const ShellInfo a = shell_info(ii);
        for (int jj = 1; jj <= nsh; ++jj) {
            if (!share.pair() || !mine_bra) continue;
            const ShellInfo b = shell_info(jj);
            const double rr = (a.x[0] - b.x[0]) * (a.x[0] - b.x[0]) + (a.x[1] - b.x[1]) * (a.x[1] - b.x[1]) +
                              (a.x[2] - b.x[2]) * (a.x[2] - b.x[2]);
            double g[3] = {0, 0, 0};
            const int nroots = (a.lt + 1 + b.lt - 2) / 2 + 1;
            const int npair = (a.maxi - a.mini + 1) * (b.maxi - b.mini + 1);
            double acc[3 * 35 * 35], sacc[3 * 35 * 35];
            for (int ig = a.p1; ig <= a.p2; ++ig) {
                const double ea = NSHEL.ex[ig];
                for (int jg = b.p1; jg <= b.p2; ++jg) {
                    const double eb = NSHEL.ex[jg];
                    const double p = ea + eb;
                    const double v = ea * eb * rr / p;
                    if (v > tol) continue;
                    const double kf = std::exp(-v);
                    const double t = 1.0 / std::sqrt(p);
                    double q[3];
                    for (int k = 0; k < 3; ++k) q[k] = (ea * a.x[k] + eb * b.x[k]) / p;
                    // Kinetic: overlap factors with two more ket powers.
                    Tab X, Y, Z, XT, YT, ZT, DX, DY, DZ, DXT, DYT, DZT;
                    hermite(a.lt + 1, b.lt + 2, t, q[0], a.x[0], b.x[0], t, X);
                    hermite(a.lt + 1, b.lt + 2, t, q[1], a.x[1], b.x[1], t, Y);
                    hermite(a.lt + 1, b.lt + 2, t, q[2], a.x[2], b.x[2], t, Z);
                    dtxyz(XT, X, a.lt + 1, b.lt, eb);
                    dtxyz(YT, Y, a.lt + 1, b.lt, eb);
                    dtxyz(ZT, Z, a.lt + 1, b.lt, eb);
                    deri(DX, X, a.lt, b.lt, ea);
                    deri(DY, Y, a.lt, b.lt, ea);
                    deri(DZ, Z, a.lt, b.lt, ea);
                    deri(DXT, XT, a.lt, b.lt, ea);
                    deri(DYT, YT, a.lt, b.lt, ea);
                    deri(DZT, ZT, a.lt, b.lt, ea);
                    // Attraction: Rys factors of one charge zc at cc, summed over roots, per
                    // component pair, into out.
                    auto attraction = [&](double zc, const double* cc, double* out) {
                        attraction_factors(a, b, p, ea, q, nroots, zc, cc, out);
                    };
                    // The pair weight of components i and j.
                    auto weight = [&](int i, int j) {
                        return 2 * scale * d[packed(a.loc + i, b.loc + j)] * component_coef(i, ig) * g_norm[i] * kf *
                               component_coef(j, jg) * g_norm[j];
                    };
                    std::fill(acc, acc + 3 * npair, 0.0);
                    for (int ic = 1; ic <= (kinetic_only ? 0 : nat); ++ic) {
                        const double zc = INFOA.zan[ic];
                        if (zc != 0) attraction(zc, INFOA.c[ic].data(), acc);
                    }
                    const double vfac = kTwoOverSqrtPi / p;
                    // The COSMO screening charges attract like nuclei; each moves with its atom, so
                    // what the bra's atom gains its segment's atom loses (nothing when they are
                    // one atom).
                    for (int sg = 0; sg < (kinetic_only || !cosmo ? 0 : SOLV.nps); ++sg) {
                        const int owner = SOLVI.iatsp[sg];
                        if (owner == a.atom || COSMO3.q[sg] == 0) continue;
                        std::fill(sacc, sacc + 3 * npair, 0.0);
                        attraction(COSMO3.q[sg], COSMO3.pos[sg].data(), sacc);
                        double gs[3] = {0, 0, 0};
                        for (int i = a.mini; i <= a.maxi; ++i)
                            for (int j = b.mini; j <= b.maxi; ++j) {
                                const int ij = (i - a.mini) * (b.maxi - b.mini + 1) + (j - b.mini);
                                const double wt = weight(i, j) * vfac;
                                for (int k = 0; k < 3; ++k) gs[k] += wt * sacc[3 * ij + k];
                            }
                        for (int k = 0; k < 3; ++k) {
                            g[k] += gs[k];
                            grad[3 * (owner - 1) + k] -= gs[k];
                        }
                    }
                    for (int i = a.mini; i <= a.maxi; ++i) {
                        const CartPow& pi = cart_powers(i);
                        const double ci = component_coef(i, ig) * g_norm[i] * kf;
                        for (int j = b.mini; j <= b.maxi; ++j) {
                            const CartPow& pj = cart_powers(j);
                            const int ij = (i - a.mini) * (b.maxi - b.mini + 1) + (j - b.mini);
                            const double wt = 2 * scale * d[packed(a.loc + i, b.loc + j)] * ci *
                                              component_coef(j, jg) * g_norm[j];
                            const int ix = pi.lx, iy = pi.ly, iz = pi.lz, jx = pj.lx, jy = pj.ly, jz = pj.lz;
                            const double tx = DXT[ix][jx] * Y[iy][jy] * Z[iz][jz] +
                                              DX[ix][jx] * YT[iy][jy] * Z[iz][jz] + DX[ix][jx] * Y[iy][jy] * ZT[iz][jz];
                            const double ty = XT[ix][jx] * DY[iy][jy] * Z[iz][jz] +
                                              X[ix][jx] * DYT[iy][jy] * Z[iz][jz] + X[ix][jx] * DY[iy][jy] * ZT[iz][jz];
                            const double tz = XT[ix][jx] * Y[iy][jy] * DZ[iz][jz] +
                                              X[ix][jx] * YT[iy][jy] * DZ[iz][jz] + X[ix][jx] * Y[iy][jy] * DZT[iz][jz];
                            g[0] += wt * (tx + vfac * acc[3 * ij + 0]);
                            g[1] += wt * (ty + vfac * acc[3 * ij + 1]);
                            g[2] += wt * (tz + vfac * acc[3 * ij + 2]);
                        }
                    }
                }
            }
            for (int k = 0; k < 3; ++k) grad[3 * (a.atom - 1) + k] += g[k];
            if (trace) {
                fwrite(6, "(1X,'TVDER: SHELLS II,JJ=',2I5)", ii, jj);
                egout(grad, INFOA.nat);
            }
        }
    }
    summary("TVDER", 1503, "GRADIENT INCLUDING AO DERIVATIVE TERMS");
}

// ------------------------------------------------------------------ charges outside the molecule
void charge_attraction_der(const double* d, int nq, const double* q, const double* pos, double* gbra, double* gq) {
    if (WERMIT.w[1] == 0) sethermite();
    fill_norms();
    const double tol = OUTPUT.itol * 2.30258;
    PairShare share;
    const int nsh = NSHEL.nshell;
    for (int ii = 1; ii <= nsh; ++ii) {
        const bool mine_bra = share.bra(ii);
        const ShellInfo a = shell_info(ii);
        for (int jj = 1; jj <= nsh; ++jj) {
            if (!share.pair() || !mine_bra) continue;
            const ShellInfo b = shell_info(jj);
            const double rr = (a.x[0] - b.x[0]) * (a.x[0] - b.x[0]) + (a.x[1] - b.x[1]) * (a.x[1] - b.x[1]) +
                              (a.x[2] - b.x[2]) * (a.x[2] - b.x[2]);
            const int nroots = (a.lt + 1 + b.lt - 2) / 2 + 1;
            const int npair = (a.maxi - a.mini + 1) * (b.maxi - b.mini + 1);
            double acc[3 * 35 * 35];
            for (int ig = a.p1; ig <= a.p2; ++ig) {
                const double ea = NSHEL.ex[ig];
                for (int jg = b.p1; jg <= b.p2; ++jg) {
                    const double eb = NSHEL.ex[jg];
                    const double p = ea + eb;
                    const double v = ea * eb * rr / p;
                    if (v > tol) continue;
                    const double kf = std::exp(-v);
                    double qc[3];
                    for (int k = 0; k < 3; ++k) qc[k] = (ea * a.x[k] + eb * b.x[k]) / p;
                    const double vfac = kTwoOverSqrtPi / p;
                    for (int c = 0; c < nq; ++c) {
                        const double zc = q[c];
                        if (zc == 0) continue;
                        const double* cc = pos + 3 * c;
                        std::fill(acc, acc + 3 * npair, 0.0);
                        attraction_factors(a, b, p, ea, qc, nroots, zc, cc, acc);
                        // What the bra's centre gains the charge loses.
                        double gs[3] = {0, 0, 0};
                        for (int i = a.mini; i <= a.maxi; ++i)
                            for (int j = b.mini; j <= b.maxi; ++j) {
                                const int ij = (i - a.mini) * (b.maxi - b.mini + 1) + (j - b.mini);
                                const double wt = 2 * d[packed(a.loc + i, b.loc + j)] * component_coef(i, ig) *
                                                  g_norm[i] * kf * component_coef(j, jg) * g_norm[j] * vfac;
                                for (int k = 0; k < 3; ++k) gs[k] += wt * acc[3 * ij + k];
                            }
                        for (int k = 0; k < 3; ++k) {
                            gbra[3 * (a.atom - 1) + k] += gs[k];
                            gq[3 * c + k] -= gs[k];
                        }
                    }
                }
            }
        }
    }
}

// ------------------------------------------------------------------ Hellmann-Feynman
void helfey(const double* d) {
    if (WERMIT.w[1] == 0) sethermite();
    fill_norms();
    const bool trace = PAR.maswrk && exetyp_is("DEBUG", "HELFEY");
    if (trace) heading("HELLMANN-FEYNMAN FORCE");
    const double tol = OUTPUT.itol * 2.30258;
    double* grad = GRAD.de.data();
    PairShare share;
    const int nsh = NSHEL.nshell, nat = INFOA.nat;
    std::vector<double> gc(3 * size_t(nat));
    for (int ii = 1; ii <= nsh; ++ii) {
        const bool mine_bra = share.bra(ii);
        const ShellInfo a = shell_info(ii);
        for (int jj = 1; jj <= ii; ++jj) {
            if (!share.pair() || !mine_bra) continue;
            const ShellInfo b = shell_info(jj);
            const bool diag = ii == jj;
            const double rr = (a.x[0] - b.x[0]) * (a.x[0] - b.x[0]) + (a.x[1] - b.x[1]) * (a.x[1] - b.x[1]) +
                              (a.x[2] - b.x[2]) * (a.x[2] - b.x[2]);
            const int nroots = (a.lt + b.lt - 1) / 2 + 1;
            // Density weights of the component pairs: both orders of an off-diagonal pair, each
            // element once inside a diagonal shell (all its ordered pairs are visited).
            const int nj = b.maxi - b.mini + 1;
            double dw[35 * 35];
            for (int i = a.mini; i <= a.maxi; ++i)
                for (int j = b.mini; j <= b.maxi; ++j)
                    dw[(i - a.mini) * nj + (j - b.mini)] = (diag ? 1.0 : 2.0) * d[packed(a.loc + i, b.loc + j)];
            for (int ig = a.p1; ig <= a.p2; ++ig) {
                const double ea = NSHEL.ex[ig];
                for (int jg = b.p1; jg <= b.p2; ++jg) {
                    const double eb = NSHEL.ex[jg];
                    const double p = ea + eb;
                    const double v = ea * eb * rr / p;
                    if (v > tol) continue;
                    const double kf = std::exp(-v);
                    double q[3];
                    for (int k = 0; k < 3; ++k) q[k] = (ea * a.x[k] + eb * b.x[k]) / p;
                    const double pre = kf * kTwoOverSqrtPi / p;
                    for (int ic = 1; ic <= nat; ++ic) {
                        const double zc = INFOA.zan[ic];
                        if (zc == 0) continue;
                        const double* cc = INFOA.c[ic].data();
                        const double pc2 = (q[0] - cc[0]) * (q[0] - cc[0]) + (q[1] - cc[1]) * (q[1] - cc[1]) +
                                           (q[2] - cc[2]) * (q[2] - cc[2]);
                        ROOT.xx = p * pc2;
                        ROOT.nroots = nroots;
                        rys_roots();
                        double gx = 0, gy = 0, gz = 0;
                        for (int r = 1; r <= nroots; ++r) {
                            const double u = p * ROOT.u[r];
                            const double rw = 2 * (-zc) * ROOT.w[r] * u;
                            const double tt = 1.0 / std::sqrt(p + u);
                            double qq[3];
                            for (int k = 0; k < 3; ++k) qq[k] = (p * q[k] + u * cc[k]) / (p + u);
                            Tab x, y, z, dx, dy, dz;
                            hermite(a.lt, b.lt, tt, qq[0], a.x[0], b.x[0], 1.0, x);
                            hermite(a.lt, b.lt, tt, qq[1], a.x[1], b.x[1], 1.0, y);
                            hermite(a.lt, b.lt, tt, qq[2], a.x[2], b.x[2], rw, z);
                            hermite(a.lt, b.lt, tt, qq[0], a.x[0], b.x[0], 1.0, dx, true, cc[0]);
                            hermite(a.lt, b.lt, tt, qq[1], a.x[1], b.x[1], 1.0, dy, true, cc[1]);
                            hermite(a.lt, b.lt, tt, qq[2], a.x[2], b.x[2], rw, dz, true, cc[2]);
                            for (int i = a.mini; i <= a.maxi; ++i) {
                                const CartPow& pi = cart_powers(i);
                                const double ci = component_coef(i, ig) * g_norm[i] * pre;
                                for (int j = b.mini; j <= b.maxi; ++j) {
                                    const CartPow& pj = cart_powers(j);
                                    const double wt =
                                        dw[(i - a.mini) * nj + (j - b.mini)] * ci * component_coef(j, jg) * g_norm[j];
                                    gx += wt * dx[pi.lx][pj.lx] * y[pi.ly][pj.ly] * z[pi.lz][pj.lz];
                                    gy += wt * x[pi.lx][pj.lx] * dy[pi.ly][pj.ly] * z[pi.lz][pj.lz];
                                    gz += wt * x[pi.lx][pj.lx] * y[pi.ly][pj.ly] * dz[pi.lz][pj.lz];
                                }
                            }
                        }
                        gc[3 * (ic - 1) + 0] += gx;
                        gc[3 * (ic - 1) + 1] += gy;
                        gc[3 * (ic - 1) + 2] += gz;
                    }
                }
            }
            if (trace) {
                for (size_t k = 0; k < gc.size(); ++k) {
                    grad[k] += gc[k];
                    gc[k] = 0;
                }
                fwrite(6, "(1X,'HELFEY: SHELLS II,JJ=',2I5)", ii, jj);
                egout(grad, INFOA.nat);
            }
        }
    }
    for (size_t k = 0; k < gc.size(); ++k) grad[k] += gc[k];
    summary("HELFEY", 1502, "HELLMANN-FEYNMAN FORCE");
}

// ------------------------------------------------------------------ derivative matrices
// dS, dT and dV over the shell table as 3 NAT packed matrices each (x, y, z of atom 1, then atom
// 2, ...): every ordered shell pair adds its bra derivative to the bra atom's matrices (twice for
// an element of one function with itself), and every unordered pair its charge-centre term of V.
// In a parallel run each process takes its share of the shell pairs (as the gradient terms do)
// and the three sets of matrices are summed over the processes at the end, so every process holds
// them whole.
void stv_derivative_matrices(double* ds, double* dt, double* dv, int64_t l2) {
    if (WERMIT.w[1] == 0) sethermite();
    fill_norms();
    const double tol = OUTPUT.itol * 2.30258;
    const int nsh = NSHEL.nshell, nat = INFOA.nat;
    std::fill(ds, ds + 3 * nat * l2, 0.0);
    std::fill(dt, dt + 3 * nat * l2, 0.0);
    std::fill(dv, dv + 3 * nat * l2, 0.0);
    auto at = [l2](double* m, int atom, int k, int64_t e) -> double& { return m[(3 * (atom - 1) + k) * l2 + e]; };
    PairShare share;
    for (int ii = 1; ii <= nsh; ++ii) {
        if (!share.bra(ii)) continue;
        const ShellInfo a = shell_info(ii);
        for (int jj = 1; jj <= nsh; ++jj) {
            if (!share.pair()) continue;
            const ShellInfo b = shell_info(jj);
            const double rr = (a.x[0] - b.x[0]) * (a.x[0] - b.x[0]) + (a.x[1] - b.x[1]) * (a.x[1] - b.x[1]) +
                              (a.x[2] - b.x[2]) * (a.x[2] - b.x[2]);
            const int nroots = (a.lt + 1 + b.lt - 2) / 2 + 1;
            const int hroots = (a.lt + b.lt - 1) / 2 + 1;
            for (int ig = a.p1; ig <= a.p2; ++ig) {
                const double ea = NSHEL.ex[ig];
                for (int jg = b.p1; jg <= b.p2; ++jg) {
                    const double eb = NSHEL.ex[jg];
                    const double p = ea + eb;
                    const double v = ea * eb * rr / p;
                    if (v > tol) continue;
                    const double kf = std::exp(-v);
                    const double t = 1.0 / std::sqrt(p);
                    double q[3];
                    for (int k = 0; k < 3; ++k) q[k] = (ea * a.x[k] + eb * b.x[k]) / p;
                    Tab F[3], FT[3], DF[3], DFT[3];
                    for (int k = 0; k < 3; ++k) {
                        hermite(a.lt + 1, b.lt + 2, t, q[k], a.x[k], b.x[k], t, F[k]);
                        dtxyz(FT[k], F[k], a.lt + 1, b.lt, eb);
                        deri(DF[k], F[k], a.lt, b.lt, ea);
                        deri(DFT[k], FT[k], a.lt, b.lt, ea);
                    }
                    const int nj = b.maxi - b.mini + 1;
                    const int npair = (a.maxi - a.mini + 1) * nj;
                    std::vector<double> acc(3 * size_t(npair), 0.0);
                    std::vector<std::vector<double>> hf;
                    const bool unique = jj <= ii;
                    if (unique) hf.assign(nat + 1, std::vector<double>(3 * size_t(npair), 0.0));
                    for (int ic = 1; ic <= nat; ++ic) {
                        const double zc = INFOA.zan[ic];
                        if (zc == 0) continue;
                        const double* cc = INFOA.c[ic].data();
                        const double pc2 = (q[0] - cc[0]) * (q[0] - cc[0]) + (q[1] - cc[1]) * (q[1] - cc[1]) +
                                           (q[2] - cc[2]) * (q[2] - cc[2]);
                        ROOT.xx = p * pc2;
                        ROOT.nroots = std::max(nroots, hroots);
                        rys_roots();
                        for (int r = 1; r <= ROOT.nroots; ++r) {
                            const double u = p * ROOT.u[r];
                            const double ww = ROOT.w[r];
                            const double tt = 1.0 / std::sqrt(p + u);
                            double qq[3];
                            for (int k = 0; k < 3; ++k) qq[k] = (p * q[k] + u * cc[k]) / (p + u);
                            Tab x[3], dx[3], cx[3];
                            const double sc[3] = {1.0, 1.0, -zc * ww};
                            for (int k = 0; k < 3; ++k) {
                                hermite(a.lt + 1, b.lt, tt, qq[k], a.x[k], b.x[k], sc[k], x[k]);
                                deri(dx[k], x[k], a.lt, b.lt, ea);
                                if (unique)
                                    hermite(a.lt, b.lt, tt, qq[k], a.x[k], b.x[k], 2 * u * sc[k], cx[k], true, cc[k]);
                            }
                            for (int i = a.mini; i <= a.maxi; ++i) {
                                const CartPow& pi = cart_powers(i);
                                const int ix[3] = {pi.lx, pi.ly, pi.lz};
                                for (int j = b.mini; j <= b.maxi; ++j) {
                                    const CartPow& pj = cart_powers(j);
                                    const int jx[3] = {pj.lx, pj.ly, pj.lz};
                                    const int ij = (i - a.mini) * nj + (j - b.mini);
                                    for (int k = 0; k < 3; ++k) {
                                        double d = 1, c = 1;
                                        for (int m = 0; m < 3; ++m) {
                                            d *= (m == k ? dx[m] : x[m])[ix[m]][jx[m]];
                                            if (unique) c *= (m == k ? cx[m] : x[m])[ix[m]][jx[m]];
                                        }
                                        acc[3 * ij + k] += d;
                                        if (unique) hf[ic][3 * ij + k] += c;
                                    }
                                }
                            }
                        }
                    }
                    const double vfac = kTwoOverSqrtPi / p;
                    for (int i = a.mini; i <= a.maxi; ++i) {
                        const CartPow& pi = cart_powers(i);
                        const int ix[3] = {pi.lx, pi.ly, pi.lz};
                        const double ci = component_coef(i, ig) * g_norm[i] * kf;
                        const int64_t mu = a.loc + i;
                        for (int j = b.mini; j <= b.maxi; ++j) {
                            const CartPow& pj = cart_powers(j);
                            const int jx[3] = {pj.lx, pj.ly, pj.lz};
                            const int64_t nu = b.loc + j;
                            const int ij = (i - a.mini) * nj + (j - b.mini);
                            const double cij = ci * component_coef(j, jg) * g_norm[j];
                            const double wt = (mu == nu ? 2.0 : 1.0) * cij;
                            const int64_t e = packed(mu, nu);
                            for (int k = 0; k < 3; ++k) {
                                double sv = 1, tv = 0;
                                for (int m = 0; m < 3; ++m) sv *= (m == k ? DF[m] : F[m])[ix[m]][jx[m]];
                                for (int term = 0; term < 3; ++term) {
                                    double prod = 1;
                                    for (int m = 0; m < 3; ++m) {
                                        const Tab& src = m == k ? (m == term ? DFT[m] : DF[m]) : (m == term ? FT[m] : F[m]);
                                        prod *= src[ix[m]][jx[m]];
                                    }
                                    tv += prod;
                                }
                                at(ds, a.atom, k, e) += wt * sv;
                                at(dt, a.atom, k, e) += wt * tv;
                                at(dv, a.atom, k, e) += wt * vfac * acc[3 * ij + k];
                                // Charge-centre term once per unordered element.
                                if (unique && (ii != jj || nu <= mu))
                                    for (int ic = 1; ic <= nat; ++ic)
                                        if (INFOA.zan[ic] != 0) at(dv, ic, k, e) += cij * vfac * hf[ic][3 * ij + k];
                            }
                        }
                    }
                }
            }
        }
    }
    if (PAR.goparr()) {
        const int64_t n = 3 * int64_t(nat) * l2;
        pxj_gsumf(1501, ds, n);
        pxj_gsumf(1504, dt, n);
        pxj_gsumf(1505, dv, n);
    }
}

// ------------------------------------------------------------------ nuclear repulsion
namespace {

// R = |P - Q|, the gradient of w/R with respect to P added to gp and subtracted from gq.
inline void pair_force(const double* p, const double* q, double w, double* gp, double* gq) {
    double d[3], r2 = 0;
    for (int k = 0; k < 3; ++k) {
        d[k] = p[k] - q[k];
        r2 += d[k] * d[k];
    }
    if (r2 == 0) return;
    const double r = std::sqrt(r2);
    for (int k = 0; k < 3; ++k) {
        const double t = d[k] / r * (-1.0 / r2) * w;
        gp[k] += t;
        gq[k] -= t;
    }
}

// The COSMO charges with the nuclei and with each other, at fixed charges and with every segment
// moving with its atom. The change of the surface itself (which segments a neighbour buries,
// their areas, the closing segments, the point-by-point interaction of near segments) is not
// followed: where atoms' spheres meet, the gradient misses a few 1e-4 hartree/bohr of it.
void cosmo_segment_gradient(double* grad) {
    const int nat = INFOA.nat, nps = SOLV.nps;
    if (PAR.maswrk) lwrite(6, "NOW CALCULATING SAS-NUC GRADIENT CONTRIBUTION:");
    for (int i = 1; i <= nat; ++i) {
        const double z = INFOA.zan[i];
        if (z == 0) continue;
        for (int s = 0; s < nps; ++s) {
            const int a = SOLVI.iatsp[s];
            if (a == i) continue;
            pair_force(INFOA.c[i].data(), COSMO3.pos[s].data(), z * COSMO3.q[s], &grad[3 * (i - 1)],
                       &grad[3 * (a - 1)]);
        }
    }
    const double f = SOLV.fepsi;
    if (f == 0) return;
    for (int s = 0; s < nps; ++s) {
        const int a = SOLVI.iatsp[s];
        for (int t = 0; t < s; ++t) {
            const int b = SOLVI.iatsp[t];
            if (a == b) continue;
            pair_force(COSMO3.pos[s].data(), COSMO3.pos[t].data(), COSMO3.q[s] * COSMO3.q[t] / f,
                       &grad[3 * (a - 1)], &grad[3 * (b - 1)]);
        }
    }
}

}  // namespace

void vnnder() {
    const int nat = INFOA.nat;
    // The terms go to a gradient of their own: GRAD may already hold a process's share of other
    // terms (the QM-fragment exchange repulsion), which the scaling below must leave alone.
    std::vector<double> own(3 * size_t(nat), 0.0);
    double* grad = own.data();
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= nat; ++j) {
            if (i == j) continue;
            const double zz = INFOA.zan[i] * INFOA.zan[j];
            if (zz == 0) continue;
            double d[3], r2 = 0;
            for (int k = 0; k < 3; ++k) {
                d[k] = INFOA.c[i][k] - INFOA.c[j][k];
                r2 += d[k] * d[k];
            }
            const double r = std::sqrt(r2);
            for (int k = 0; k < 3; ++k) grad[3 * (i - 1) + k] += d[k] / r * (-1.0 / r2) * zz;
        }
    // COSMO: the screening charges with the nuclei and with each other, each charge moving with
    // its atom. At the charges that make the energy stationary the charge-charge energy is
    // sum over pairs q(s) q(t) / (f R), f the dielectric factor.
    if (ISEPS.on != 0 && ISEPS.charges != 0) cosmo_segment_gradient(grad);
    // The applied field's force on the nuclear charges (the energy holds -Z F.R).
    if (EFLDC.ifield != 0)
        for (int i = 1; i <= nat; ++i)
            for (int k = 0; k < 3; ++k) grad[3 * (i - 1) + k] -= INFOA.zan[i] * EFLDC.evec[k];
    // The reaction field's force on the nuclear charges.
    if (ZRFPAR.iscrf == 1) dnucz(grad);
    // The nuclei with the fragment points, and the fragment pair terms.
    if (efp_fragment_count() != 0 && EFP_GRADIENT.nuclear) EFP_GRADIENT.nuclear(grad);
    double* total = GRAD.de.data();
    if (PAR.maswrk && (exetyp_is("DEBUG", "VNNDER", "GRD1") || OUTPUT.nprint == -3)) {
        std::vector<double> shown(own);
        for (int k = 0; k < 3 * nat; ++k) shown[k] += total[k];
        heading("GRADIENT OF NUCLEAR REPULSION ENERGY");
        egout(shown.data(), nat);
    }
    // Every process computed the whole term; the driver's sum restores it once.
    const double share = PAR.goparr() ? 1.0 / PAR.nproc : 1.0;
    for (int k = 0; k < 3 * nat; ++k) total[k] += own[k] * share;
}

namespace {

// ------------------------------------------------------------------ timing lines
double time_mark = 0;
void mark_time() { tsecnd(time_mark); }
void time_line(const char* text) {
    double now = 0;
    tsecnd(now);
    fwrite(6, "(1X,A,F10.2)", std::string(text), now - time_mark);
    time_mark = now;
}

}  // namespace

// ------------------------------------------------------------------ applied field
// The electronic part of the field term, F . sum D d<mu|r|nu>/dR: the dipole derivatives at fixed
// density about the origin of the field's dipole integrals, without their nuclear part.
void efld2(const double* d) {
    const int nat = INFOA.nat;
    std::vector<double> dd(9 * size_t(nat));
    const double origin[3] = {0, 0, 0};
    dipder_dipdm(d, dd.data(), origin);  // summed over the processes already
    double* grad = GRAD.de.data();
    const double share = PAR.goparr() ? 1.0 / PAR.nproc : 1.0;
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) {
            double s = 0;
            for (int c = 0; c < 3; ++c) {
                const double electronic = dd[9 * (a - 1) + 3 * k + c] - (k == c ? INFOA.zan[a] : 0.0);
                s -= EFLDC.evec[c] * electronic;
            }
            grad[3 * (a - 1) + k] += s * share;
        }
    summary("EFLD2", 1503, "APPLIED ELECTRIC FIELD CONTRIBUTION");
}

// ------------------------------------------------------------------ driver
void stvder() {
    const bool print = PAR.maswrk && OUTPUT.nprint != -5;
    // Core potentials and the applied field get timing lines.
    const bool extras = (CTLOPT.ecpcod > 0) || EFLDC.ifield != 0;
    mark_time();
    if (print) fwrite(6, "(/,1X,'BEGINNING ONE ELECTRON GRADIENT...')");
    const int nat = INFOA.nat, num = INFOA.num;
    std::fill(GRAD.de.begin(), GRAD.de.begin() + 3 * nat, 0.0);
    grad_off::check_one_electron_extras();
    const bool fragments = efp_fragment_count() != 0;
    if (fragments && EFP_GRADIENT.begin) EFP_GRADIENT.begin();
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    // Second-model fragments beside the molecule: their exchange repulsion leaves a response density
    // (record 79) for every term of the one-electron Hamiltonian and an energy-weighted one (78).
    const bool pauli = fragments && PAULMO.total_lmo > 0 && nat > 0;
    auto qmadd = [l2](double* m, int record) {
        std::vector<double> work(l2);
        daread(IOFILE.idaf, IOFILE.dir(), work.data(), l2, record, 0);
        for (int64_t k = 0; k < l2; ++k) m[k] += work[k];
    };
    if (!(RUNOPT.exetyp == "CHECK")) {
        if (pauli) {
            if (!EFP_GRADIENT.qm_exchange_repulsion) not_connected_off("THE QM-FRAGMENT EXCHANGE-REPULSION GRADIENT");
            EFP_GRADIENT.qm_exchange_repulsion();
        }
        std::vector<double> w(l2), d(l2), scratch(l2);
        const bool debug = PAR.maswrk && (exetyp_is("DEBUG", "GRD1") || OUTPUT.nprint == -3);
        eijden(w.data(), num);
        if (FMO_ONEEI.lagrangian) FMO_ONEEI.lagrangian(w.data(), num);
        if (pauli) qmadd(w.data(), 78);
        if (debug) {
            lwrite(6, "THE LAGRANGIAN MATRIX IS");
            prtri(w.data(), num);
        }
        dendd1(d.data(), scratch.data(), l2);
        if (pauli) qmadd(d.data(), 79);
        if (debug) {
            lwrite(6, "THE DENSITY MATRIX IS");
            prtri(d.data(), num);
        }
        vnnder();
        if (!(RELWFN.method == "NESC")) sder(w.data());
        // RESC replaces the kinetic and attraction operators: their derivatives come with its own.
        // NESC: H = V + T - T[2] + pVp[1]/(4c^2) and S + T[1]/(2c^2), each over its own coefficient
        // copy of the same shells (0 for S, T, V; then 1 and 2); the SCF basis is copy 3.
        const bool nesc = RELWFN.method == "NESC";
        if (RELWFN.method == "RESC") {
            rescgx(d.data(), l2);
        } else {
            if (nesc) {
                flipbasis(0);
                sder(w.data());
            }
            helfey(d.data());
            tvder(d.data());
        }
        if (nesc) {
            flipbasis(1);
            hfpvp(d.data(), nullptr, l2);
            dpvpint(d.data(), nullptr, l2, nullptr);
            tvder(w.data(), 1);
            flipbasis(2);
            tvder(d.data(), 2);
            flipbasis(3);
        }
        if (print && extras) time_line("TIME TO DO ORDINARY GRADIENT INTEGRALS=");
        // Core potentials: kind 5 is the model core potential, the other kinds effective ones.
        if (CTLOPT.ecpcod == 5) {
            if (!MCP_STEPS.grad) not_connected_off("THE MODEL-CORE-POTENTIAL GRADIENT");
            MCP_STEPS.grad(GRAD.de.data(), d.data(), egout);
        } else if (CTLOPT.ecpcod > 0) {
            ecpgrd(GRAD.de.data(), d.data(), RUNOPT.exetyp, print ? 1 : 0);
        }
        mark_time();
        if (RELWFN.method == "DK") qrnumder(d.data(), l2);
        if (EFLDC.ifield != 0) {
            efld2(d.data());
            if (print) time_line("TIME TO DO ELECTRIC FIELD CONTRIBUTION=");
        }
        // The reaction field of the last SCF iteration on the electrons.
        if (ZRFPAR.iscrf == 1)
            dipder(d.data(), nullptr, nullptr, nullptr, l2, nullptr, 1, 1, 1, Word8("ZRF"));
        if (fragments) {
            if (!EFP_GRADIENT.one_electron) not_connected_off("THE EFFECTIVE-FRAGMENT GRADIENT");
            EFP_GRADIENT.one_electron(d.data(), GRAD.de.data());
        }
    }
    if (PAR.goparr()) pxj_gsumf(1500, GRAD.de.data(), 3 * nat);
    dawrit(IOFILE.idaf, IOFILE.dir(), GRAD.de.data(), 3 * nat, 3, 0);
    RESTAR.irest = 4;
    RESTAR.ist = RESTAR.jst = RESTAR.kst = RESTAR.lst = 1;
    if (PAR.maswrk) fwrite(6, "(1X,'..... END OF 1-ELECTRON GRADIENT ......')");
    texit(1, RESTAR.irest);
}

}  // namespace korvid
