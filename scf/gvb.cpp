// GVB driver and iterations: shell densities and operators, pair CI, energy, the orbital updates
// (combined Fock matrix for ROHF-type and one-pair cases, 2x2 rotations plus shell
// diagonalisations for several pairs), the Lagrangian and the printed and punched results.
// The shell operators of an iteration are used from memory and also written to JKFILE for the
// later steps of the run.
#include "scf/gvb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/off_forms.h"
#include "core/daf.h"
#include "core/semi_hooks.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/records/pcm.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/rafile.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/convergers.h"
#include "scf/direct.h"
#include "scf/off_forms.h"
#include "scf/pcm_hook.h"
#include "scf/svp_hook.h"
#include "scf/efppol_hook.h"
#include "scf/mofrz.h"
#include "scf/zrf_hook.h"
#include "scf/scf.h"
#include "scf/uhf.h"

namespace korvid {

namespace {

constexpr int kJkUnit = 23;
constexpr int kRotRec = 61, kPrevDenRec = 62, kLagRec = 402;
constexpr double kDelta = 0.02;

inline size_t pk(int i, int j) {  // packed (i,j), 1-based, 0-based offset
    return i >= j ? size_t(i) * (i - 1) / 2 + j - 1 : size_t(j) * (j - 1) / 2 + i - 1;
}

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// Packed index of the coupling (s,t) of ALPHA and BETA.
inline int cp(int s, int t) { return s >= t ? s * (s - 1) / 2 + t : t * (t - 1) / 2 + s; }

struct Gvb {
    int num = 0, nqmt = 0, l2 = 0, l3 = 0, lq = 0;  // lq: packed length of order nqmt
    int nham = 0, nco = 0, norb = 0, npair = 0, first = 1;  // first: first non-core shell
    int mxfock = 1;  // shells whose J and K one pass over a plain integral file builds
    bool core = false, debug = false, master = false;
    bool shown = false;  // master, and not silenced by a quiet global optimisation
    std::vector<int> conf;  // shell of orbital 1..nqmt, virtuals at nham+1
    std::vector<double> h, t, s, q, v;
    // Orbital-basis operators of one iteration: core Fock (record 1), J, K and total Fock of shells.
    std::vector<double> fc1;
    std::vector<std::vector<double>> jmo, kmo, fmo;
    bool dirscf = false, schwarz = false;
    int64_t nint = 0, nskip = 0;
    std::vector<double> buf, pbuf, kbuf;
    std::vector<int32_t> ix;
    // Semi-empirical: the pair-integral list (record 53, eV).
    bool semi = false;
    std::vector<double> semiw;
    double f(int sh) const { return GVBWFN.f[sh]; }
};

// Two-electron J and K of an AO density d (packed) from a supermatrix integral file: the
// open-shell build with a zero beta density gives alpha = J - K and beta = J.
void build_jk(Gvb& g, const double* d, double* j, double* k) {
    const int l2 = g.l2;
    std::vector<double> da(d, d + l2), db(l2, 0.0), fa(l2, 0.0), fb(l2, 0.0);
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqrew(IOFILE.is);
    hstaru(da.data(), fa.data(), db.data(), fb.data(), g.buf.data(), g.ix.data(), g.pbuf.data(), g.kbuf.data(),
           INTFIL.nintmx, IJPAIR.ia.data(), OUTPUT.nopk);
    PAR.dskwrk = dsk;
    if (PAR.goparr()) {
        pxj_gsumf(1100, fa.data(), l2);
        pxj_gsumf(1101, fb.data(), l2);
    }
    std::vector<double> w(std::max(l2, g.l3));
    symh(fa.data(), w.data(), IJPAIR.ia.data());
    symh(fb.data(), w.data(), IJPAIR.ia.data());
    for (int x = 0; x < l2; ++x) {
        j[x] = fb[x];
        k[x] = fb[x] - fa[x];
    }
}

void to_mo(const Gvb& g, const double* ao, std::vector<double>& mo) {
    mo.assign(g.l2, 0.0);
    std::vector<double> w(g.l3);
    tftri(mo.data(), ao, g.v.data(), w.data(), g.nqmt, g.num, g.num);
}

// Core Fock matrix and the Coulomb and exchange operators of every non-core shell, in the
// basis of the current orbitals.
void jkform(Gvb& g) {
    const int l2 = g.l2;
    std::vector<double> fao(g.h);
    g.nint = g.nskip = 0;
    // J and K of every shell density in the AO basis; from a plain integral file one pass over the
    // file serves as many shells as memory holds (mxfock).
    std::vector<std::vector<double>> jao(g.nham + 1), kao(g.nham + 1), dao(g.nham + 1);
    const bool passes = !g.dirscf && OUTPUT.nopk == 1 && !g.semi;
    for (int s = 1; s <= g.nham; ++s) {
        dao[s].assign(l2, 0.0);
        denshl(g.v.data(), dao[s].data(), s, g.num);
        jao[s].assign(l2, 0.0);
        kao[s].assign(l2, 0.0);
        if (g.semi) {
            // Coulomb and exchange of every shell apart, the core's included.
            SEMI_HOOKS.mpcg(jao[s].data(), kao[s].data(), dao[s].data(), nullptr, nullptr, g.semiw.data(), 1.0);
        } else if (!passes && !g.dirscf) {
            build_jk(g, dao[s].data(), jao[s].data(), kao[s].data());
        }
    }
    if (g.dirscf) {
        // One pass over the shell quartets for every shell density.
        const int c = g.core ? 1 : 0;
        std::vector<double> dens(size_t(g.nham) * l2), out(size_t(c + 2 * (g.nham - c)) * l2);
        for (int s = 1; s <= g.nham; ++s) std::copy_n(dao[s].data(), l2, &dens[size_t(s - 1) * l2]);
        int64_t n1 = 0, n2 = 0;
        direct_fock_gvb(dens.data(), out.data(), g.schwarz, n1, n2);
        g.nint = n1;
        g.nskip = n2;
        if (PAR.goparr()) pxj_gsumf(1103, out.data(), int64_t(out.size()));
        std::vector<double> w(std::max(l2, g.l3));
        for (size_t m = 0; m < out.size() / l2; ++m) symh(&out[m * l2], w.data(), IJPAIR.ia.data());
        // The quartet pass gives the core's G and every K at half weight.
        for (int s = 1; s <= g.nham; ++s) {
            if (s == 1 && g.core) {
                for (int x = 0; x < l2; ++x) {
                    jao[1][x] = out[x];  // 2J - K of the core goes straight into the core Fock matrix
                    kao[1][x] = 0;
                }
                continue;
            }
            const double* J = &out[size_t(c + 2 * (s - 1 - c)) * l2];
            for (int x = 0; x < l2; ++x) {
                jao[s][x] = J[x];
                kao[s][x] = 2 * J[l2 + x];
            }
        }
    }
    if (passes) {
        for (int s0 = 1; s0 <= g.nham; s0 += g.mxfock) {
            const int nd = std::min(g.mxfock, g.nham - s0 + 1);
            std::vector<const double*> d(nd);
            std::vector<double*> jp(nd), kp(nd);
            for (int m = 0; m < nd; ++m) {
                d[m] = dao[s0 + m].data();
                jp[m] = jao[s0 + m].data();
                kp[m] = kao[s0 + m].data();
            }
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 1;
            seqrew(IOFILE.is);
            hstarjkn(nd, d.data(), jp.data(), kp.data(), g.buf.data(), g.ix.data(), INTFIL.nintmx, IJPAIR.ia.data(), 1,
                     g.num, l2);
            PAR.dskwrk = dsk;
        }
        // The pass gives half of each sum.
        for (int s = 1; s <= g.nham; ++s)
            for (int x = 0; x < l2; ++x) {
                jao[s][x] *= 2;
                kao[s][x] *= 2;
            }
    }
    if (g.core)
        for (int x = 0; x < l2; ++x) fao[x] += 2 * jao[1][x] - kao[1][x];
    to_mo(g, fao.data(), g.fc1);
    g.jmo.assign(g.nham + 1, {});
    g.kmo.assign(g.nham + 1, {});
    for (int s = g.first; s <= g.nham; ++s) {
        to_mo(g, jao[s].data(), g.jmo[s]);
        to_mo(g, kao[s].data(), g.kmo[s]);
    }
    if (PAR.goparr() && g.dirscf) {
        double cnt[2] = {double(g.nint), double(g.nskip)};
        pxj_gsumf(1102, cnt, 2);
        g.nint = int64_t(cnt[0]);
        g.nskip = int64_t(cnt[1]);
    }
}

// One-electron and kinetic traces of every shell.
void virset(Gvb& g) {
    std::vector<double> d(g.l2);
    for (int s = 1; s <= g.nham; ++s) {
        denshl(g.v.data(), d.data(), s, g.num);
        GVBENG.hsh[s] = tracep(g.h.data(), d.data(), g.num);
        GVBENG.tsh[s] = tracep(g.t.data(), d.data(), g.num);
    }
}

// Pair CI: sweeps of 2x2 CIs per pair until the coefficients settle; then the couplings.
void optci(Gvb& g) {
    if (g.npair == 0) return;
    Gvbwfn& w = GVBWFN;
    const double cithr = 0.01 * CONV.convw;
    auto jj = [&](int i, int j) { return g.jmo[g.conf[i]][pk(j, j)]; };
    auto kk = [&](int i, int j) { return g.kmo[g.conf[i]][pk(j, j)]; };
    double dlast = 0;
    const int sweeps = pair_sweeps(g.npair, cithr, [&](int k) {
            double dsum = 0;
            GVBCI.kpair = k;
            const int a = GVBCI.korb1 = GVBCI.kcorb[k][1];
            const int b = GVBCI.korb2 = GVBCI.kcorb[k][2];
            double h11 = 2 * g.fc1[pk(a, a)] + jj(a, a), h22 = 2 * g.fc1[pk(b, b)] + jj(b, b);
            for (int j = g.nco + 1; j <= g.norb; ++j) {
                if (j == a || j == b) continue;
                const double fj = 2 * w.f[g.conf[j]];
                h11 += fj * (2 * jj(a, j) - kk(a, j));
                h22 += fj * (2 * jj(b, j) - kk(b, j));
            }
            const double h12 = kk(a, b);
            GVBCI.cih[1] = h11;
            GVBCI.cih[cp(k + 1, 1)] = h12;
            GVBCI.cih[cp(k + 1, k + 1)] = h22;
            if (g.debug) {
                fwrite(IOFILE.iw, "(/,5X,'CI MATRIX')");
                fwrite(IOFILE.iw, "(5X,1P,5E15.8)", h11, h12);
                fwrite(IOFILE.iw, "(5X,1P,5E15.8)", h12, h22);
            }
            const PairRoot r = pair_root(h11, h12, h22);
            dsum += (w.cicoef[k][1] - r.c1) * (w.cicoef[k][1] - r.c1) + (w.cicoef[k][2] - r.c2) * (w.cicoef[k][2] - r.c2);
            w.cicoef[k][1] = r.c1;
            w.cicoef[k][2] = r.c2;
            GVBCI.elow[k] = r.e - std::min(h11, h22);
            const double f1 = r.c1 * r.c1, f2 = r.c2 * r.c2;
            w.f[g.conf[a]] = f1;
            w.f[g.conf[b]] = f2;
            if (f1 < 1.0e-8 || f2 < 1.0e-8) {
                if (g.master)
                    fwrite(IOFILE.iw,
                           "(/,/,5X,'JOB ABORTED WITH OCCUPATION NUMBER BELOW ',1P,E12.3,/,5X,'PAIR',I4,' HAS OCC "
                           "NOS=',1P,2E15.8)",
                           1.0e-8, k, f1, f2);
                abrt();
            }
            if (r.c1 / r.c2 > 0) {
                if (g.master) fwrite(IOFILE.iw, "(/,/,5X,'CI COEFS ARE SAME SIGN - GOODBYE',2E15.8,/,/)", r.c1, r.c2);
                abrt();
            }
            return dsum;
        }, dlast);
    // A pair set that keeps changing would loop for ever.
    if (sweeps == 0) {
        if (g.master)
            fwrite(IOFILE.iw, "(/,5X,'GVB PAIR CI NOT CONVERGED AFTER',I5,' SWEEPS, CHANGE=',1P,E12.4)", kMaxPairSweeps,
                   dlast);
        abrt();
    }
    std::vector<int32_t> orbs(2 * g.npair);
    for (int k = 1; k <= g.npair; ++k) {
        orbs[2 * k - 2] = GVBCI.kcorb[k][1];
        orbs[2 * k - 1] = GVBCI.kcorb[k][2];
    }
    ciexpr(orbs.data(), IJPAIR.ia.data());
    if (g.debug) {
        fwrite(IOFILE.iw, "(5X,21HCI PART CONVERGED IN ,I3,2X,10HITERATIONS)", sweeps);
        fwrite(IOFILE.iw, "(5X,12HENERGY COEFS)");
        for (int s = 1; s <= g.nham; ++s) fwrite(IOFILE.iw, "(5X,6HSHELL ,I2,2X,3HF= ,F15.8)", s, w.f[s]);
    }
}

// Total Fock operator of every shell and the electronic energy.
void gvbham(Gvb& g) {
    const Gvbwfn& w = GVBWFN;
    double ekin = 0, eel = 0;
    for (int s = 1; s <= g.nham; ++s) {
        ekin += w.f[s] * GVBENG.tsh[s];
        eel += w.f[s] * GVBENG.hsh[s];
    }
    g.fmo.assign(g.nham + 1, {});
    const int lq = g.lq;
    for (int s = 1; s <= g.nham; ++s) {
        std::vector<double> ft(g.fc1.begin(), g.fc1.begin() + lq);
        for (int t = g.first; t <= g.nham; ++t) {
            const double a = w.alpha[cp(s, t)] / w.f[s], b = w.beta[cp(s, t)] / w.f[s];
            for (int x = 0; x < lq; ++x) ft[x] += a * g.jmo[t][x] + b * g.kmo[t][x];
        }
        for (int i = 1; i <= g.norb; ++i)
            if (g.conf[i] == s) eel += w.f[s] * ft[pk(i, i)];
        g.fmo[s] = std::move(ft);
    }
    GVBENG.ekin = ekin;
    CONV.eelec = eel;
}

// JKFILE of this iteration: the core Fock matrix, J and K of every non-core shell, then the total
// Fock operator of every shell, each L2 words, in the orbital basis. The iterations use the copies
// in memory; the file is what later steps of the run read.
void write_jkfile(const Gvb& g) {
    const int32_t dsk = PAR.dskwrk;
    if (!g.dirscf) PAR.dskwrk = 1;
    seqrew(kJkUnit);
    auto put = [&](const std::vector<double>& m) {
        std::vector<double> r(g.l2, 0.0);
        std::copy_n(m.data(), std::min<size_t>(m.size(), g.l2), r.data());
        sqwrit(kJkUnit, r.data(), g.l2);
    };
    put(g.fc1);
    for (int s = g.first; s <= g.nham; ++s) {
        put(g.jmo[s]);
        put(g.kmo[s]);
    }
    for (int s = 1; s <= g.nham; ++s) put(g.fmo[s]);
    PAR.dskwrk = dsk;
}

// Combined Fock matrix in the orbital basis (packed, order nqmt).
void gvbfck(const Gvb& g, std::vector<double>& fc, bool soscf = false) {
    const int n = g.nqmt;
    fc.assign(g.lq, 0.0);
    if (g.core) {
        fc = g.fmo[1];
    } else {
        fc.assign(g.fc1.begin(), g.fc1.begin() + g.lq);
        for (int s = 1; s <= g.nham; ++s)
            for (int x = 0; x < g.lq; ++x) fc[x] += g.f(s) * (2 * g.jmo[s][x] - g.kmo[s][x]);
    }
    const double fcore = g.core ? g.f(1) : 0;
    for (int s = g.first; s <= g.nham; ++s) {
        const double fs = g.f(s);
        const std::vector<double>& F = g.fmo[s];
        const std::vector<double>* F1 = g.core ? &g.fmo[1] : nullptr;
        for (int i = g.nco + 1; i <= g.norb; ++i) {
            if (g.conf[i] != s) continue;
            for (int j = 1; j <= n; ++j) {
                const int t = g.conf[j];
                const size_t x = pk(i, j);
                if (t == s || (t > s && j <= g.norb))
                    fc[x] = fs * F[x];
                else if (j > g.norb)
                    fc[x] = soscf ? fs * F[x] : fs * F[x] / (fs + kDelta);
                else if (g.core && t == 1)
                    fc[x] = soscf ? (*F1)[x] - fs * F[x] : ((*F1)[x] - fs * F[x]) / (fcore - fs + kDelta);
                else
                    fc[x] -= fs * F[x];  // earlier non-core shell, already holding its own part
            }
        }
    }
    if (SCFLINKS.frz != 0) {
        frfock(fc.data(), n);
        if (g.debug) {
            lwrite(IOFILE.iw, "FOCK MATRIX IN MO BASIS AFTER ZEROING", " THE FROZEN THE OFF-DIAG ELEMENTS");
            prtril(fc.data(), n);
        }
    }
}

// SQCDF of a rotation: the weight of the occupied columns outside their own shell.
double gvbcvg(const Gvb& g, const std::vector<double>& a) {
    const int n = g.nqmt;
    double sum = 0;
    for (int k = 1; k <= g.norb; ++k)
        for (int i = 1; i <= n; ++i)
            if (g.conf[i] != g.conf[k]) {
                const double x = a[size_t(k - 1) * n + i - 1];
                sum += x * x;
            }
    return std::sqrt(sum);
}

void selgv1(const Gvb& g, double* vec, double* e, int s, bool rstrct) {
    const int n = g.nqmt;
    std::vector<int32_t> mask(n, 0);
    if (!rstrct)
        for (int i = 1; i <= g.norb; ++i) mask[i - 1] = g.conf[i] == s ? 1 : 0;
    selgv2(vec, e, n, n, n, mask.data());
}

// Frozen orbitals are unit vectors of a rotation built from operators without their couplings;
// the sorting into shells goes by orbital energy and may move them: put each back in its own
// column (a column of the core shell, as they all are) with its sign.
void keep_frozen(const Gvb& g, double* a, double* e) {
    if (SCFLINKS.frz == 0) return;
    const int n = g.nqmt;
    for (int k = 1; k <= std::min(MFRPAR.nfrz, n); ++k) {
        int best = k;
        for (int c = 1; c <= n; ++c)
            if (std::abs(a[size_t(c - 1) * n + k - 1]) > std::abs(a[size_t(best - 1) * n + k - 1])) best = c;
        if (best != k) {
            std::swap_ranges(a + size_t(best - 1) * n, a + size_t(best) * n, a + size_t(k - 1) * n);
            if (e) std::swap(e[best - 1], e[k - 1]);
        }
        if (a[size_t(k - 1) * n + k - 1] < 0)
            for (int r = 0; r < n; ++r) a[size_t(k - 1) * n + r] = -a[size_t(k - 1) * n + r];
    }
}

bool diag(const Gvb& g, std::vector<double> f, std::vector<double>& vec, std::vector<double>& e) {
    const int n = g.nqmt;
    vec.assign(size_t(n) * n, 0.0);
    e.assign(n, 0.0);
    std::vector<double> wrk(8 * size_t(n));
    std::vector<int> iwrk(n);
    int ierr = 0;
    gldiag(n, n, n, f.data(), wrk.data(), e.data(), vec.data(), ierr, iwrk.data());
    return ierr == 0;
}

// DIIS history of the combined matrix (path 1).
struct GvbDiis {
    bool on = false;
    int itdiis = 1, closed = 1, maxit = 0, maxdii = 0, lb = 0;
    double derr = 0;
    std::vector<double> a, c, b, w1, w2;
    std::vector<int32_t> ipvt, index;
};

// The combined matrix moved to the AO basis, and the DIIS error: the same matrix with every
// block inside one shell (and the virtual block) cleared, also in the AO basis.
void diis_step(const Gvb& g, GvbDiis& d, std::vector<double>& fc) {
    const int n = g.num, m = g.nqmt;
    std::vector<double> ssq(size_t(n) * n), sv(size_t(n) * m, 0.0);
    cpytsq(g.s.data(), ssq.data(), n, 1);
    for (int j = 0; j < m; ++j)
        for (int c = 0; c < n; ++c) {
            const double x = g.v[size_t(j) * n + c];
            if (x == 0) continue;
            for (int r = 0; r < n; ++r) sv[size_t(j) * n + r] += ssq[size_t(c) * n + r] * x;
        }
    // X = SV * M * (SV)^T for a packed M of order m, returned square.
    auto back = [&](const std::vector<double>& mp) {
        std::vector<double> msq(size_t(m) * m), t(size_t(n) * m, 0.0), x(size_t(n) * n, 0.0);
        cpytsq(mp.data(), msq.data(), m, 1);
        for (int j = 0; j < m; ++j)
            for (int k = 0; k < m; ++k) {
                const double y = msq[size_t(j) * m + k];
                if (y == 0) continue;
                for (int r = 0; r < n; ++r) t[size_t(j) * n + r] += sv[size_t(k) * n + r] * y;
            }
        for (int c = 0; c < n; ++c)
            for (int j = 0; j < m; ++j) {
                const double y = sv[size_t(j) * n + c];
                if (y == 0) continue;
                for (int r = 0; r < n; ++r) x[size_t(c) * n + r] += t[size_t(j) * n + r] * y;
            }
        return x;
    };
    std::vector<double> fw(fc);
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= i; ++j)
            if (g.conf[i] == g.conf[j]) fw[pk(i, j)] = 0;
    std::vector<double> err = back(fw), fao = back(fc), fp(g.l2);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) fp[pk(i, j)] = fao[size_t(j - 1) * n + i - 1];
    diis(Word8("GVB"), IOFILE.iw, d.itdiis, g.q.data(), fp.data(), nullptr, err.data(), nullptr, d.w1.data(),
         d.a.data(), d.c.data(), d.ipvt.data(), d.b.data(), d.index.data(), d.w2.data(), n, g.l2, g.l3, d.maxit, d.lb,
         4 * d.maxdii, d.derr, d.closed, g.shown ? 1 : 0);
    std::vector<double> w(g.l3);
    fc.assign(g.l2, 0.0);
    tftri(fc.data(), fp.data(), g.v.data(), w.data(), m, n, n);
}

// Level shift of the orbital updates: the shift adapts to the energy and density changes.
struct LevelShift {
    bool on = false, extrap = false;
    double dprev = 0, sprev = 0, de = 0, dep = 0;
    int count = 0;
};

void lvlgvb(LevelShift& ls, double* f, int noff, int nmid, int n, bool update) {
    const int iter = CONV.iter;
    if (iter == 1) {
        ls.count = 1;
        ls.dprev = CONV.denchg;
        ls.sprev = ACONV.shift;
        return;
    }
    if (update) {
        const double s = ACONV.shift, de = ls.de, dep = ls.dep, diff = CONV.denchg;
        ++ls.count;
        const double p = std::pow(0.4, (iter - 2) / 4.0);
        double a = std::min(5 * std::abs(de), 2.0);
        if (de > 0) a = std::max({a, 2 * s, 0.8});
        double b = a;
        if (dep > 0 && dep + de > 0) b = std::max(a, 2 * s);
        double c = 0;
        if (diff > 2 * ls.dprev && ls.sprev == s) c = std::max(0.2, 2 * s);
        ls.sprev = s;
        const double e = std::max({b, 2 * p, c});
        const double x = ls.count % 4 == 0 ? 0.25 * s : s;
        double sn = std::min(std::max({x, e, 0.1}), 10.0);
        if (diff < CONV.convw || !ls.on) sn = 0;
        if (ls.extrap) {
            if (s == 0 && std::abs(de) < ACONV.t1) sn = 0;
            if (s != 0 && sn < ACONV.s0 && std::abs(de) < ACONV.t2) sn = 0;
        }
        if (sn != s) ls.count = 0;
        ACONV.shift = sn;
    }
    const double sh = ACONV.shift;
    for (int i = noff + 1; i <= std::min(noff + nmid, n); ++i) f[pk(i, i)] += 0.5 * sh;
    for (int i = noff + nmid + 1; i <= n; ++i) f[pk(i, i)] += sh;
    if (update) ls.dprev = CONV.denchg;
}

// Path 1: one diagonalisation of the combined matrix.
void update_combined(const Gvb& g, GvbDiis& dd, LevelShift& ls, bool rstrct, std::vector<double>& a,
                     std::vector<double>& eorb) {
    std::vector<double> fc, e;
    gvbfck(g, fc);
    if (dd.on) diis_step(g, dd, fc);
    if (ls.on && CONV.iter > 0 && dd.itdiis == 1) lvlgvb(ls, fc.data(), g.nco, 2, g.nqmt, true);
    if (!diag(g, fc, a, e)) {
        if (g.master) lwrite(IOFILE.iw, "GVBITR,1: FAILED TO DIAGONALIZE F");
        abrt();
    }
    for (int s = 1; s <= g.nham; ++s) selgv1(g, a.data(), e.data(), s, rstrct);
    keep_frozen(g, a.data(), e.data());
    eorb = e;
}

// Path 2: 2x2 rotations between occupied shells, then one diagonalisation per shell.
void update_pairs(const Gvb& g, LevelShift& ls, double rotwt, bool rstrct, std::vector<double>& a,
                  std::vector<double>& eorb) {
    const Gvbwfn& w = GVBWFN;
    const int n = g.nqmt;
    auto A = [&](int i, int j) -> double& { return a[size_t(j - 1) * n + i - 1]; };
    a.assign(size_t(n) * n, 0.0);
    const double tau = std::min(CONV.convw, 1.0e-9);
    for (int i = 1; i <= g.norb; ++i) {
        const int s = g.conf[i];
        if (g.core && s == 1) continue;
        for (int j = 1; j <= i; ++j) {
            const int t = g.conf[j];
            if (t == s) continue;
            const double bb = w.beta[cp(s, s)] - 2 * w.beta[cp(s, t)] + w.beta[cp(t, t)];
            const double aa = w.alpha[cp(s, s)] - 2 * w.alpha[cp(s, t)] + w.alpha[cp(t, t)];
            A(j, i) += bb * g.jmo[s][pk(j, j)] + (bb + 2 * aa) * g.kmo[s][pk(j, j)];
        }
    }
    for (int s = 1; s <= g.nham; ++s) {
        const double fs = w.f[s];
        const std::vector<double>& F = g.fmo[s];
        for (int j = 1; j <= g.norb; ++j) {
            if (g.conf[j] != s) continue;
            for (int k = 1; k <= g.norb; ++k) {
                const double hk = (F[pk(k, k)] - F[pk(j, j)]) * fs * rotwt;
                if (k <= j) {
                    A(j, k) -= fs * F[pk(j, k)];
                    A(k, j) += hk;
                } else {
                    A(k, j) += fs * F[pk(k, j)];
                    A(j, k) += hk;
                }
            }
            A(j, j) = 0;
        }
    }
    // Frozen orbitals (the first NFRZ, all in the core shell) take part in no rotation.
    const int nfrz = SCFLINKS.frz != 0 ? MFRPAR.nfrz : 0;
    for (int i = 1; i <= g.norb; ++i)
        for (int j = 1; j < i; ++j) {
            if (g.conf[j] == g.conf[i]) continue;
            const double hh = A(j, i), gg = A(i, j);
            if (j <= nfrz) {
                A(i, j) = A(j, i) = 0;
                continue;
            }
            if (std::abs(hh) < 0.01 * tau || std::abs(gg) < 0.1 * tau) {
                A(i, j) = A(j, i) = 0;
                continue;
            }
            double th = -gg / std::abs(hh);
            if (std::abs(th) > 0.5) th = 0.5 * th / std::abs(th);
            A(i, j) = th;
            A(j, i) = -th;
        }
    // One diagonalisation per shell with the other shells' occupied orbitals frozen out.
    eorb.assign(n, 0.0);
    for (int s = 1; s <= g.nham; ++s) {
        std::vector<double> f = g.fmo[s];
        if (nfrz > 0 && g.conf[1] == s) frfock(f.data(), n);
        std::vector<double> eig(n);
        for (int i = 1; i <= n; ++i) eig[i - 1] = 997.0 - 3.0 * (i - 1);
        for (int i = 1; i <= g.norb; ++i) {
            if (g.conf[i] == s) continue;
            for (int j = 1; j <= n; ++j) f[pk(i, j)] = 0;
            f[pk(i, i)] = eig[i - 1];
        }
        if (ls.on && CONV.iter > 0) {
            if (g.core && s == 1)
                lvlgvb(ls, f.data(), g.norb, 0, n, true);
            else
                lvlgvb(ls, f.data(), 0, 0, n, false);
        }
        std::vector<double> vec, e;
        if (!diag(g, f, vec, e)) {
            if (g.master) lwrite(IOFILE.iw, "GVBITR,2: FAILED TO DIAGONALIZE F");
            abrt();
        }
        selgv1(g, vec.data(), e.data(), s, rstrct);
        if (nfrz > 0 && g.conf[1] == s) keep_frozen(g, vec.data(), e.data());
        for (int i = 1; i <= n; ++i) {
            const bool virt = i > g.norb, own = !virt && g.conf[i] == s;
            if (!virt && !own) continue;
            for (int r = 1; r <= n; ++r) {
                const double x = vec[size_t(i - 1) * n + r - 1];
                A(r, i) = virt ? x : A(r, i) + x;
            }
            eorb[i - 1] = e[i - 1];
        }
    }
}

// Lagrangian of the occupied orbitals from the rotation a (orbitals in the basis of the
// operators); returns the largest asymmetry.
double gvblag(const Gvb& g, const std::vector<double>& a, std::vector<double>& eps) {
    const int n = g.nqmt, no = g.norb;
    eps.assign(size_t(no) * no, 0.0);
    std::vector<double> fsq(size_t(n) * n), fv(n);
    for (int s = 1; s <= g.nham; ++s) {
        cpytsq(g.fmo[s].data(), fsq.data(), n, 1);
        for (int i = 1; i <= no; ++i) {
            if (g.conf[i] != s) continue;
            const double* vi = &a[size_t(i - 1) * n];
            for (int r = 0; r < n; ++r) {
                double x = 0;
                for (int c = 0; c < n; ++c) x += fsq[size_t(c) * n + r] * vi[c];
                fv[r] = x;
            }
            for (int j = 1; j <= no; ++j) {
                const double* vj = &a[size_t(j - 1) * n];
                double x = 0;
                for (int r = 0; r < n; ++r) x += vj[r] * fv[r];
                eps[size_t(i - 1) * no + j - 1] = 2 * g.f(s) * x;
            }
        }
    }
    // A frozen orbital f and a free one i: only i moves off f's space as the geometry moves (f
    // stays the span of its fixed coefficients), so the gradient wants i's own element (row f,
    // column i) in both places, not their mean. The free orbitals' elements agree at convergence.
    if (SCFLINKS.frz != 0)
        for (int f = 1; f <= std::min(MFRPAR.nfrz, no); ++f)
            for (int i = MFRPAR.nfrz + 1; i <= no; ++i) eps[size_t(f - 1) * no + i - 1] = eps[size_t(i - 1) * no + f - 1];
    double asym = 0;
    for (int i = 1; i <= no; ++i)
        for (int j = 1; j < i; ++j)
            asym = std::max(asym, std::abs(eps[size_t(j - 1) * no + i - 1] - eps[size_t(i - 1) * no + j - 1]));
    return asym;
}

// Schmidt orthonormalisation of the first nqmt orbitals over the overlap matrix, in order.
void orthonormalise_s(Gvb& g) {
    const int n = g.num;
    std::vector<double> ssq(size_t(n) * n), sv(n);
    cpytsq(g.s.data(), ssq.data(), n, 1);
    for (int i = 0; i < g.nqmt; ++i) {
        double* ci = &g.v[size_t(i) * n];
        for (int pass = 0; pass < 2; ++pass) {
            for (int r = 0; r < n; ++r) {
                double x = 0;
                for (int c = 0; c < n; ++c) x += ssq[size_t(c) * n + r] * ci[c];
                sv[r] = x;
            }
            if (pass == 1) break;
            for (int j = 0; j < i; ++j) {
                const double* cj = &g.v[size_t(j) * n];
                double p = 0;
                for (int r = 0; r < n; ++r) p += cj[r] * sv[r];
                for (int r = 0; r < n; ++r) ci[r] -= p * cj[r];
            }
        }
        double nn = 0;
        for (int r = 0; r < n; ++r) nn += ci[r] * sv[r];
        const double sc = 1.0 / std::sqrt(nn);
        for (int r = 0; r < n; ++r) ci[r] *= sc;
    }
}

// ---- second-order steps ----
// Rotations (l, c): for every shell, its occupied orbitals l, with every orbital c > NCO of a
// later shell (virtuals form the shell after the last).
std::vector<std::pair<int, int>> rotations(const Gvb& g) {
    std::vector<std::pair<int, int>> r;
    for (int s = 1; s <= g.nham; ++s)
        for (int l = 1; l <= g.norb; ++l) {
            if (g.conf[l] != s) continue;
            for (int c = g.nco + 1; c <= g.nqmt; ++c)
                if (g.conf[c] > s) r.emplace_back(l, c);
        }
    return r;
}

void gvbgrd(const Gvb&, const std::vector<double>& fc, const std::vector<std::pair<int, int>>& rot,
            std::vector<double>& grad, double& gmax) {
    gmax = 0;
    for (size_t r = 0; r < rot.size(); ++r) {
        const double x = fc[pk(rot[r].second, rot[r].first)];
        grad[r] = std::abs(x) < 1.0e-8 ? 0.0 : -x;
        gmax = std::max(gmax, std::abs(grad[r]));
    }
}

void gvbhes(const Gvb& g, const std::vector<std::pair<int, int>>& rot, std::vector<double>& hinv) {
    const Gvbwfn& w = GVBWFN;
    auto e1 = [&](int s, int i) { return w.f[s] * g.fmo[s][pk(i, i)]; };
    auto e2 = [&](int s, int i) { return s >= g.first ? g.jmo[s][pk(i, i)] : 0.0; };
    auto e3 = [&](int s, int i) { return s >= g.first ? g.kmo[s][pk(i, i)] : 0.0; };
    for (size_t r = 0; r < rot.size(); ++r) {
        const int l = rot[r].first, c = rot[r].second, s = g.conf[l], t = g.conf[c];
        double h;
        if (c > g.norb) {
            h = e1(s, c) - e1(s, l);
            if (!(g.core && s == 1) && g.npair > 0)
                h += w.beta[cp(s, s)] * (e2(s, c) + e3(s, c)) + 2 * w.alpha[cp(s, s)] * e3(s, c);
        } else {
            h = e1(s, c) - e1(t, c) - e1(s, l) + e1(t, l);
            if (g.npair > 0)
                h += 2 * (w.alpha[cp(s, s)] + w.alpha[cp(t, t)] - 2 * w.alpha[cp(t, s)]) * e3(t, l) +
                     (w.beta[cp(s, s)] + w.beta[cp(t, t)] - 2 * w.beta[cp(t, s)]) * (e2(t, l) + e3(t, l));
        }
        hinv[r] = std::abs(h) > 0.005 ? 1.0 / h : 200.0;
    }
}

// The rotation of a step x: U = 1 + X - X^T orthonormalised column by column.
double gvbtrn(const Gvb& g, const std::vector<double>& x, const std::vector<std::pair<int, int>>& rot, bool rstrct,
              std::vector<double>& u) {
    const int n = g.nqmt;
    u.assign(size_t(n) * n, 0.0);
    auto U = [&](int i, int j) -> double& { return u[size_t(j - 1) * n + i - 1]; };
    for (size_t r = 0; r < rot.size(); ++r) {
        U(rot[r].first, rot[r].second) = x[r];
        U(rot[r].second, rot[r].first) = -x[r];
    }
    for (int i = 1; i <= n; ++i) U(i, i) = 1;
    schort(u.data(), n, n, n);
    if (rstrct) {
        std::vector<double> zero(n, 0.0);
        for (int s = 1; s <= g.nham; ++s) selgv1(g, u.data(), zero.data(), s, true);
    }
    double sq = 0;
    for (int k = 1; k <= g.norb; ++k)
        for (int i = 1; i <= n; ++i)
            if (i > g.norb || g.conf[i] != g.conf[k]) sq += U(i, k) * U(i, k);
    return sq;
}

// Final canonicalisation: the diagonal blocks of the combined matrix (each shell, then the
// virtuals) diagonalised into block vectors.
void gvbdia(const Gvb& g, const std::vector<double>& fc, std::vector<double>& vb, std::vector<double>& e) {
    const int n = g.nqmt;
    vb.assign(size_t(n) * n, 0.0);
    e.assign(n, 0.0);
    int b = 1;
    for (int s = 1; s <= g.nham + 1; ++s) {
        int last = b - 1;
        if (s <= g.nham) {
            for (int k = 1; k <= g.norb; ++k)
                if (g.conf[k] == s) last = k;
        } else {
            last = n;
        }
        if (b > n || last < b) continue;
        const int m = last - b + 1;
        std::vector<double> blk(size_t(m) * (m + 1) / 2), vec(size_t(m) * m), ev(m), wrk(8 * size_t(m));
        std::vector<int> iwrk(m);
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= i; ++j) blk[pk(i, j)] = fc[pk(b + i - 1, b + j - 1)];
        int ierr = 0;
        gldiag(m, m, m, blk.data(), wrk.data(), ev.data(), vec.data(), ierr, iwrk.data());
        if (ierr != 0) {
            if (g.master) lwrite(IOFILE.iw, "FAILURE IN -GVBDIA-, IHAM=", s);
            abrt();
        }
        for (int j = 0; j < m; ++j) {
            e[b - 1 + j] = ev[j];
            for (int i = 0; i < m; ++i) vb[size_t(b - 1 + j) * n + b - 1 + i] = vec[size_t(j) * m + i];
        }
        b = last + 1;
    }
}

const char* heading(bool dampshift, bool soscf, bool direct) {
    if (!dampshift) {
        if (!direct)
            return soscf ? "(/,' ITER EX     TOTAL ENERGY       E CHANGE        ','SQCDF       ORB. GRAD ')"
                         : "(/,' ITER EX     TOTAL ENERGY       E CHANGE        ','SQCDF       DIIS ERROR')";
        return soscf ? "(/,75X,'NONZERO    BLOCKS',/,' ITER EX     TOTAL ENERGY       E CHANGE        ','SQCDF       "
                       "ORB. GRAD       INTEGRALS   SKIPPED')"
                     : "(/,75X,'NONZERO    BLOCKS',/,' ITER EX     TOTAL ENERGY       E CHANGE        ','SQCDF       "
                       "DIIS ERROR      INTEGRALS   SKIPPED')";
    }
    if (!direct)
        return soscf ? "(/,' ITER EX     TOTAL ENERGY       E CHANGE        ','SQCDF       ORB. GRAD       VIR. SHIFT  "
                       "     DAMPING')"
                     : "(/,' ITER EX     TOTAL ENERGY       E CHANGE        ','SQCDF       DIIS ERROR      VIR. SHIFT  "
                       "     DAMPING')";
    return soscf ? "(/,107X,'NONZERO    BLOCKS',/,' ITER EX     TOTAL ENERGY       E CHANGE        ','SQCDF       ORB. "
                   "GRAD       VIR. SHIFT       DAMPING','        INTEGRALS   SKIPPED')"
                 : "(/,107X,'NONZERO    BLOCKS',/,' ITER EX     TOTAL ENERGY       E CHANGE        ','SQCDF       DIIS "
                   "ERROR      VIR. SHIFT       DAMPING','        INTEGRALS   SKIPPED')";
}

void gvbout(Gvb& g, std::vector<double>& eorb, int iter);

}  // namespace

// ---- services -------------------------------------------------------------------------------------

void denshl(const double* v, double* d, int s, int n) {
    const Gvbwfn& w = GVBWFN;
    std::fill(d, d + size_t(n) * (n + 1) / 2, 0.0);
    for (int k = 1; k <= w.norb; ++k) {
        if (w.nconf[k] != s) continue;
        const double* c = v + size_t(k - 1) * n;
        for (int i = 1; i <= n; ++i) {
            const double ci = c[i - 1];
            if (ci == 0) continue;
            double* row = d + size_t(i) * (i - 1) / 2;
            for (int j = 1; j <= i; ++j) row[j - 1] += ci * c[j - 1];
        }
    }
}

void redden(const double* v, double* pa, double* pb, int num, int l2) {
    const Gvbwfn& w = GVBWFN;
    std::fill(pa, pa + l2, 0.0);
    std::fill(pb, pb + l2, 0.0);
    const bool split = w.nopen > 0 && !(w.nopen == 2 && INFOA.mul == 1);
    for (int k = 1; k <= w.norb; ++k) {
        const double fk = w.f[w.nconf[k]];
        const bool open = k > w.nco && k <= w.nco + w.nopen;
        const double* c = v + size_t(k - 1) * num;
        for (int i = 1; i <= num; ++i) {
            const double ci = c[i - 1];
            if (ci == 0) continue;
            const size_t r = size_t(i) * (i - 1) / 2;
            for (int j = 1; j <= i; ++j) {
                const double x = fk * ci * c[j - 1];
                pa[r + j - 1] += x;
                pb[r + j - 1] += x;
                if (open && split) {
                    pa[r + j - 1] += x;
                    pb[r + j - 1] -= x;
                }
            }
        }
    }
    wr(pa, l2, scfrec::DENA);
    wr(pb, l2, scfrec::DENB);
}

void sort_shell_blocks(double* vb, double* e, int n, int norb, int nham, const int* conf, bool rstrct) {
    std::vector<int> blk(n, nham + 1);
    int b = 1;
    for (int s = 1; s <= nham; ++s) {
        int last = b - 1;
        for (int k = 1; k <= norb; ++k)
            if (conf[k] == s) last = k;
        if (b > n || last < b) continue;
        for (int i = b; i <= last; ++i) blk[i - 1] = s;
        b = last + 1;
    }
    auto V = [&](int i, int j) -> double& { return vb[size_t(j - 1) * n + i - 1]; };
    for (int s = 1; s <= nham; ++s)
        for (int i = 1; i <= n; ++i) {
            const bool masked = !rstrct && i <= norb && conf[i] == s;
            int best = i;
            for (int j = i + 1; j <= n; ++j) {
                if (masked ? blk[j - 1] == blk[i - 1] && e[j - 1] < e[best - 1] : std::abs(V(i, j)) > std::abs(V(i, best)))
                    best = j;
            }
            if (best != i) {
                for (int r = 1; r <= n; ++r) std::swap(V(r, i), V(r, best));
                std::swap(e[i - 1], e[best - 1]);
            }
            if (V(i, i) < 0)
                for (int r = 1; r <= n; ++r) V(r, i) = -V(r, i);
        }
}

void selgv2(double* v, double* e, int m, int n, int ldv, const int32_t* mask) {
    (void)m;
    auto V = [&](int i, int j) -> double& { return v[size_t(j - 1) * ldv + i - 1]; };
    for (int i = 1; i <= n; ++i) {
        int best = i;
        if (mask[i - 1]) {
            for (int j = i + 1; j <= n; ++j)
                if (e[j - 1] < e[best - 1]) best = j;
        } else {
            for (int j = i + 1; j <= n; ++j)
                if (std::abs(V(i, j)) > std::abs(V(i, best))) best = j;
        }
        if (best != i) {
            for (int r = 1; r <= n; ++r) std::swap(V(r, i), V(r, best));
            std::swap(e[i - 1], e[best - 1]);
        }
        if (V(i, i) < 0)
            for (int r = 1; r <= n; ++r) V(r, i) = -V(r, i);
    }
}

void schort(double* a, int n, int ncol, int lda) {
    for (int i = 0; i < ncol; ++i) {
        double* ci = a + size_t(i) * lda;
        for (int j = 0; j < i; ++j) {
            const double* cj = a + size_t(j) * lda;
            double p = 0;
            for (int r = 0; r < n; ++r) p += cj[r] * ci[r];
            for (int r = 0; r < n; ++r) ci[r] -= p * cj[r];
        }
        double nn = 0;
        for (int r = 0; r < n; ++r) nn += ci[r] * ci[r];
        if (nn < 1.0e-10) {
            if (PAR.maswrk) {
                fwrite(IOFILE.iw, "(1H1,/,5X,12HEIGENVECTOR ,I4,5X,14HHAS ZERO NORM ,/)", i + 1);
                fwrite(IOFILE.iw, "(9H NORM IS ,E13.6)", nn);
            }
            abrt();
        }
        const double sc = 1.0 / std::sqrt(nn);
        for (int r = 0; r < n; ++r) ci[r] *= sc;
    }
}

int pair_sweeps(int npair, double thr, const std::function<double(int)>& sweep_pair, double& dsum) {
    for (int sweep = 1; sweep <= kMaxPairSweeps; ++sweep) {
        dsum = 0;
        for (int k = 1; k <= npair; ++k) dsum += sweep_pair(k);
        // One pair needs no second sweep: its 2x2 solution is exact for the operators in hand.
        if (npair == 1) dsum = 0;
        if (dsum <= thr) return sweep;
    }
    return 0;
}

PairRoot pair_root(double h11, double h12, double h22) {
    // Closed form of the lower root of a symmetric 2x2 matrix and its vector.
    const double m = 0.5 * (h11 + h22), d = 0.5 * (h11 - h22);
    const double r = std::hypot(d, h12);
    PairRoot p;
    p.e = m - r;
    double c1, c2;
    if (d <= 0) {  // (a)^2 is the lower configuration
        c1 = r - d;
        c2 = -h12;
    } else {
        c1 = -h12;
        c2 = r + d;
    }
    double nn = std::hypot(c1, c2);
    if (nn == 0) {
        c1 = 1;
        c2 = 0;
        nn = 1;
    }
    c1 /= nn;
    c2 /= nn;
    if (c1 < 0) {
        c1 = -c1;
        c2 = -c2;
    }
    p.c1 = c1;
    p.c2 = c2;
    return p;
}

void gvbset(bool debug) {
    Gvbwfn& w = GVBWFN;
    w.nham = (w.nco > 0 ? 1 : 0) + 2 * w.npair + w.nseto;
    for (int k = 1; k <= w.npair; ++k) {
        GVBCI.kcorb[k][1] = w.nco + w.nopen + 2 * k - 1;
        GVBCI.kcorb[k][2] = w.nco + w.nopen + 2 * k;
    }
    if (debug) {
        const int iw = IOFILE.iw;
        fwrite(iw, "(1X,'NCO,NSETO,NOPEN,NPAIR,NORB=',5I5,1X,'NHAM=',I4)", w.nco, w.nseto, w.nopen, w.npair, w.norb,
               w.nham);
        fwrite(iw, "(1X,'NCONF=',15I4)", std::vector<int32_t>(w.nconf.begin() + 1, w.nconf.begin() + 1 + w.norb));
        if (w.npair > 0) {
            std::vector<int32_t> k1, k2;
            for (int k = 1; k <= w.npair; ++k) {
                k1.push_back(GVBCI.kcorb[k][1]);
                k2.push_back(GVBCI.kcorb[k][2]);
            }
            fwrite(iw, "(1X,'KCORB=',15I4)", k1);
            fwrite(iw, "(1X,'KCORB=',15I4)", k2);
        }
    }
}

// ---- driver and iterations -------------------------------------------------------------------------

void rhfgvb() {
    const int iw = IOFILE.iw;
    Gvb g;
    g.master = PAR.maswrk != 0;
    // The SCF prints are off while a global optimisation runs quietly (SIMDAT word 9 = 2);
    // messages that come before a stop are not.
    g.shown = g.master && simdat_word9() != 2;
    const Word8 exetyp = RUNOPT.exetyp;
    const int nprint = OUTPUT.nprint;
    g.debug = nprint == 5 || exetyp == "DEBUG" || (g.master && exetyp == "GVB");
    const bool prt = g.shown && nprint != -5;
    if (g.shown) fwrite(iw, "(/,10X,24(1H-),/,10X,'ROHF-GVB SCF CALCULATION',/,10X,24(1H-))");

    // Steps that belong to subsystems not built yet stop before anything is computed.
    g.semi = !(SCFLINKS.mpctyp == "NONE");
    if (g.semi) {
        g.semiw.assign(std::max<int64_t>(SEMI_HOOKS.n2elct(), 1), 0.0);
        if (SEMI_HOOKS.n2elct() > 0) rd(g.semiw.data(), SEMI_HOOKS.n2elct(), scfrec::SEMI2E);
    }
    // The continuum: the nuclei's interaction with their apparent charges leaves the nuclear
    // energy until the first iteration has built the nuclear-charge matrix of a stored solver.
    const bool pcm = pcm_in_scf();
    const bool pcm_stored = pcm && PCMITR.ipcmit == 0;
    if (pcm) CONV.enucr -= PCMCHG.unz;
    PcmTotals pcmt;
    const bool svp = svp_in_scf();
    SvpScf svps;
    bool svp_begun = false;

    Gvbwfn& w = GVBWFN;
    g.num = INFOA.num;
    g.nqmt = INFOA.nqmt;
    g.l2 = g.num * (g.num + 1) / 2;
    g.l3 = g.num * g.num;
    g.lq = g.nqmt * (g.nqmt + 1) / 2;
    for (int i = 1; i <= std::min(g.num, 8192); ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    gvbset(g.debug);
    g.nham = w.nham;
    g.nco = w.nco;
    g.norb = w.norb;
    g.npair = w.npair;
    g.core = w.nco > 0;
    g.first = g.core ? 2 : 1;
    // Frozen orbitals come first and must stay doubly occupied: only the core shell can hold them.
    if (SCFLINKS.frz != 0 && MFRPAR.nfrz > g.nco) {
        if (g.master)
            fwrite(iw, "(1X,'SORRY, ONLY CORE ORBITALS (NCO) CAN BE FROZEN IN A GVB RUN:',I4,' FROZEN,',I4,' CORE')",
                   int64_t(MFRPAR.nfrz), int64_t(g.nco));
        abrt();
    }
    g.dirscf = OPTSCF.dirscf != 0 && !g.semi;
    g.schwarz = g.dirscf && INTOPT.schwrz > 0;

    const int32_t accsel = SCFOPT.accsel;
    bool extrap = accsel_has(accsel, ACC_EXTRAP), damp = accsel_has(accsel, ACC_DAMP);
    bool shift = accsel_has(accsel, ACC_SHIFT), rstrct = accsel_has(accsel, ACC_RSTRCT);
    bool diis = accsel_has(accsel, ACC_DIIS), soscf = accsel_has(accsel, ACC_SOSCF);
    if (g.npair > 1) diis = false;
    for (int i = 1; i <= w.nseto; ++i)
        if (w.no[i] > 1) {
            rstrct = true;
            if (prt) fwrite(iw, "(/,5X,'RSTRCT FORCED TRUE BY THE PRESENCE OF DEGENERATE',' OPEN SHELLS.')");
        }
    const int maxit = SCFOPT.maxit;
    const int nrot = [&] {
        if (!soscf) return 1;
        int n = g.norb * (g.nqmt - g.norb);
        for (int i = 1; i <= g.norb; ++i)
            for (int j = g.nco + 1; j <= g.norb; ++j)
                if (w.nconf[j] > w.nconf[i]) ++n;
        return n;
    }();

    // Work-space plan: block 1 (orbitals, work, integral buffers, DIIS and SOSCF arrays), then
    // the matrices of one Fock build from what is left. A direct build must hold them all.
    const int64_t l2w = g.l2, l3w = g.l3, numw = g.num;
    int64_t nsh2 = 1, maxg = 1, nintw = INTFIL.nintmx;
    if (g.dirscf) {
        int kmax = 1;
        for (int i = 1; i <= NSHEL.nshell; ++i) kmax = std::max<int>(kmax, NSHEL.ktype[i]);
        static const int comps[8] = {4, 4, 4, 6, 10, 15, 21, 28};
        const int c = comps[std::min(kmax, 7)];
        maxg = int64_t(c) * c * c * c;
        if (g.schwarz) nsh2 = int64_t(NSHEL.nshell) * (NSHEL.nshell + 1) / 2;
        nintw = 1;
    }
    const int64_t ndiis = diis ? maxit : 1;
    const int64_t need1 = l3w + 8 * numw + numw + numw + numw + l2w + l3w + 2 * nsh2 + maxg + 44100 + 5 * nintw +
                          3 * l3w + int64_t(DIISSO.maxdii) * DIISSO.maxdii + 2 * ndiis + ndiis * (ndiis + 1) / 2 +
                          4 * ndiis + (soscf ? 7 * int64_t(nrot) + 3 * int64_t(g.nham) * numw : 0);
    getfm(need1);
    const int64_t ngot = gotfm();
    const int64_t mfit = (ngot / l2w) / 3, nfit = 2 * mfit;
    const int64_t nmats = (g.core ? 1 : 0) + 2 * (g.nham - (g.core ? 1 : 0));
    const int64_t lfock = std::max(3 * l3w, std::min(int64_t(g.nham) * l2w, mfit * l2w));
    g.mxfock = int(std::max<int64_t>(1, std::min<int64_t>(g.nham, mfit)));
    const int64_t ldm = std::min(nmats * l2w, nfit * l2w);
    if (g.dirscf && nmats > nfit) {
        if (g.master)
            fwrite(iw,
                   "(1X,'DIRECT GVB MUST HOLD ALL FOCK AND DENSITY MATRICES',/,1X,'IN MEMORY.  KORVID HAS',I10,' WORDS "
                   "OF FREE MEMORY,',/,1X,'WHICH WILL HOLD JUST',I5,' OF THE ',I5,' MATRICES.',/,1X,'ADD AT LEAST',I10,"
                   "' WORDS MORE MEMORY AND RESUBMIT.')",
                   ngot, nfit, nmats, 3 * l2w * (nmats - nfit));
        abrt();
    }
    const int64_t need2 = lfock + l2w + ldm;
    getfm(need2);
    if (prt) fwrite(iw, "(1X,'GVB STEP WILL USE',I10,' WORDS OF MEMORY.')", need1 + need2);
    int64_t solvent_words = 0;  // the continuum's block, taken after the set-up prints
    std::vector<double> hsolute;  // the Hamiltonian without the continuum (record 87 at first)
    auto release = [&] {
        if (svp_begun) SVP_HOOKS.end();
        svp_begun = false;
        if (solvent_words > 0) retfm(solvent_words);
        retfm(need2);
        retfm(need1);
    };

    // JKFILE is this run's work file, opened and kept whether or not anything is computed.
    {
        const int32_t dsk = PAR.dskwrk;
        if (!g.dirscf) PAR.dskwrk = 1;
        seqopn(kJkUnit, "JKFILE", "UNKNOWN", false, "UNFORMATTED");
        PAR.dskwrk = dsk;
    }
    auto close_jk = [&] {
        const int32_t dsk = PAR.dskwrk;
        if (!g.dirscf) PAR.dskwrk = 1;
        seqclo(kJkUnit, "KEEP");
        PAR.dskwrk = dsk;
    };

    double tstart = 0;
    tsecnd(tstart);
    const double tleft0 = RESTAR.timlim - tstart;
    double rms = 0;
    if (RUNOPT.runtyp == "OPTIMIZE" && RUNOPT.nevals > 0 && INFOA.nat > 0) {
        double g2 = 0;
        for (int k = 1; k <= 3 * INFOA.nat; ++k) g2 += FUNCT.de[k] * FUNCT.de[k];
        rms = std::sqrt(g2 / (3 * INFOA.nat));
    }
    const UhfThresholds thr = uhf_thresholds(SCFOPT.conv, g.dirscf, rms);
    const double dthr = thr.convw, ethr = thr.etol1;
    CONV.convw = dthr;
    if (DMPING.dmpcut <= 0) DMPING.dmpcut = 0;
    CONV.iter = 0;
    CONV.nextra = 0;
    ACONV.shift = 0;
    CONV.etot = CONV.eelec = CONV.denchg = 0;
    std::fill(GVBCI.cih.begin(), GVBCI.cih.end(), 0.0);

    if (prt) {
        fwrite(iw,
               "(/,5X,'MAXIT=',I4,'   NPUNCH=',I2,'   SQCDF TOL=',1P,E10.4,/,5X,'NUCLEAR ENERGY=',0P,F20.10,/,5X,"
               "'EXTRAP=',L1,'   DAMP=',L1,'   SHIFT=',L1,'   RSTRCT=',L1,'   DIIS=',L1,'  SOSCF=',L1)",
               maxit, SCFOPT.npunch, dthr, CONV.enucr, extrap, damp, shift, rstrct, diis, soscf);
        if (soscf) fwrite(iw, "(5X,'SOSCF WILL OPTIMIZE',I8,' ORBITAL ROTATIONS, SOGTOL=',F8.3)", nrot, DIISSO.sogtol);
    }
    if (exetyp == "CHECK") {
        close_jk();
        release();
        FUNCT.e = 0;
        if (g.shown) fwrite(iw, "(/' ... END OF ROHF-GVB SCF CALCULATION ...')");
        return;
    }
    // Accelerators whose GVB forms are not built yet.

    g.h.assign(g.l2, 0.0);
    g.t.assign(g.l2, 0.0);
    g.s.assign(g.l2, 0.0);
    g.q.assign(g.l3, 0.0);
    g.v.assign(g.l3, 0.0);
    rd(g.h.data(), g.l2, scfrec::HCORE);
    // A semi-empirical Hamiltonian has no kinetic-energy matrix: its traces stay zero.
    if (!g.semi) rd(g.t.data(), g.l2, scfrec::KINETIC);
    rd(g.s.data(), g.l2, scfrec::OVERLAP);
    rd(g.v.data(), g.l3, scfrec::VECA);
    rd(g.q.data(), g.l3, scfrec::QMAT);
    // The reaction field is rebuilt each iteration on the Hamiltonian without solvent (record 87).
    if (pcm) {
        // Densities, the reaction-field operator and tessera vector, the stored response matrix,
        // and the continuum's one-electron work.
        const int64_t nts = PCMDIM.nts;
        solvent_words = 2 * int64_t(g.l2) + nts + (pcm_stored ? nts * nts : 0) + 2 * int64_t(g.l2) + g.num + g.l3;
        if (g.master)
            fwrite(iw, "(1X,'SOLVATION MODEL FOR GVB REQUIRES',I10,' ADDITIONAL WORDS OF MEMORY')", solvent_words);
        getfm(solvent_words);
        wr(g.h.data(), g.l2, scfrec::H0COPY);
        hsolute = g.h;
        PCM_HOOKS.begin();
    }
    // SS(V)PE: the bare Hamiltonian goes to record 87; each iteration's step returns it with the
    // reaction field of the last density.
    std::vector<double> svpv(svp ? g.l2 : 0);
    if (svp) {
        SVP_HOOKS.begin(g.h.data(), g.l2);
        svp_begun = true;
    }
    // Onsager: the bare Hamiltonian goes to record 87; each iteration adds the field of the last
    // density to it and rewrites record 11.
    ZrfScf zrf;
    zrf.begin(g.h.data(), g.l2, g.num);
    // Polarisable fragments: the operator of the induced dipoles in the field of the last density
    // (the steps after GVB read the Hamiltonian with it from record 11).
    EfpPolScf efpol;
    // The gas-phase pass before a run in a continuum leaves record 11 bare: the pass in solvent
    // starts from it again.
    efpol.begin(g.h.data(), g.l2, g.num, PCMPAR.ipcm != 10);
    g.conf.assign(g.nqmt + 1, 0);
    for (int i = 1; i <= g.nqmt; ++i) {
        if (i > g.norb) w.nconf[i] = w.nconf[g.norb] + 1;
        g.conf[i] = w.nconf[i];
    }
    if (!g.dirscf) {
        const int64_t nbuf = INTFIL.nintmx;
        g.buf.assign(nbuf, 0.0);
        g.pbuf.assign(nbuf, 0.0);
        g.kbuf.assign(nbuf, 0.0);
        g.ix.assign(2 * nbuf, 0);
    } else {
        if (g.shown) fwrite(iw, "(/,1X,'DIRECT SCF CALCULATION, SCHWRZ=',L1,'   FDIFF=',L1)", g.schwarz, false);
        direct_setup(g.schwarz);
    }
    if (g.shown) fwrite(iw, heading(damp || shift, soscf, g.dirscf));

    GvbDiis dd;
    if (diis) {
        dd.on = true;
        dd.maxit = maxit;
        dd.maxdii = DIISSO.maxdii;
        dd.lb = maxit * (maxit + 1) / 2;
        dd.a.assign(size_t(dd.maxdii) * dd.maxdii, 0.0);
        dd.c.assign(std::max(maxit, dd.maxdii) + 1, 0.0);
        dd.ipvt.assign(std::max(maxit, dd.maxdii) + 1, 0);
        dd.b.assign(dd.lb + 1, 0.0);
        dd.index.assign(4 * size_t(dd.maxdii), -1);
        dd.w1.assign(g.l3, 0.0);
        dd.w2.assign(g.num, 0.0);
    }
    // Second-order state: rotation list, gradient and its previous value, inverse Hessian, step.
    const int istart = g.npair == 1 ? 0 : (RUNOPT.runtyp == "HESSIAN" || RUNOPT.nevals <= 0) ? 1 : 0;
    std::vector<std::pair<int, int>> rot;
    std::vector<double> sog, sogp, soh, sos, sow, fcso;
    int itso = 0;
    double gmax = 0;
    if (soscf) {
        rot = rotations(g);
        const size_t nr = rot.size();
        sog.assign(nr, 0.0);
        sogp.assign(nr, 0.0);
        soh.assign(nr, 0.0);
        sos.assign(nr, 0.0);
        sow.assign(6 * std::max<size_t>(nr, 1), 0.0);
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        if (!OPNNFT.iopen[15]) seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        seqrew(15);
        PAR.dskwrk = dsk;
    }
    // Orbital extrapolation and damping: the first LEXT words of the orbitals and their history.
    const int lext = std::max(g.norb * g.num, g.l2);
    double dampf = (damp || shift) ? std::max(DMPING.dmpcut, 1.0) : 0.0;
    double avde = 0, dele = 0, delep = 0, diffp = 0;
    int kshift = 0;
    extrap_reset();
    ACCFLG = {extrap, damp, shift};
    std::vector<double> xh1(lext, 0.0), xh2(lext, 0.0), xh3(lext, 0.0);
    wdisk(g.v.data(), g.v.data(), g.v.data(), 71, lext);
    LevelShift ls;
    ls.on = shift;
    ls.extrap = extrap;
    std::vector<double> vbasis;  // orbitals in whose basis the last operators were built
    std::vector<double> a, eorb(g.num, 0.0), pa(g.l2), pb(g.l2), dprev(g.l2, 0.0);
    int k = 0;
    bool passed_prev = false, converged = false;
    double tfock = 0, tci = 0, tmix = 0;
    for (;;) {
        CONV.iter = k;
        if (g.debug) fwrite(iw, "(1X,'***** ITER=',I4)", k);
        if (pcm) {
            if (k == 0 && pcm_stored) {
                PCM_HOOKS.jmat();
                CONV.enucr += PCMCHG.unz;
            }
            // The total density of the last iteration (of the starting orbitals at first).
            if (k == 0) {
                redden(g.v.data(), pa.data(), pb.data(), g.num, g.l2);
                for (int x = 0; x < g.l2; ++x) dprev[x] = pa[x] + pb[x];
            }
            rd(g.h.data(), g.l2, scfrec::H0COPY);
            // Across a covalent boundary the continuum answers the density without the buffer
            // orbitals (their charge is the fragment's, whose multipoles it answers already).
            PCM_HOOKS.field(g.h.data(), nullptr, efpol.continuum_density(dprev.data()), PCM_FULL, pcmt);
            // Every surface charge's operator sits in h here, so tr(D h) counts the buffer
            // electrons' interaction with the charges whole, while the solvent terms below take
            // half back only for the density the continuum answered (D - P_buf). The RHF energy
            // keeps the buffer electrons half that interaction (its Fock matrix holds the
            // charges, counted half), so the buffer term takes the other half out: with the
            // nuclei's charges of a stored solver (record 264 in record 87) and the fragments'
            // (the step below) alike, which makes both solvers one energy.
            if (efpol.buffer()) {
                std::vector<double> v(static_cast<size_t>(g.l2));
                for (int x = 0; x < g.l2; ++x) v[size_t(x)] = g.h[size_t(x)] - hsolute[size_t(x)];
                efpol.continuum_in_h(v.data());
            }
        }
        if (svp) {
            if (k == 0) {
                redden(g.v.data(), pa.data(), pb.data(), g.num, g.l2);
                for (int x = 0; x < g.l2; ++x) dprev[x] = pa[x] + pb[x];
            }
            SVP_HOOKS.step(dprev.data(), dprev.data(), g.h.data(), svpv.data(), g.l2, g.num, k + 1, svps);
        }
        if (zrf.on()) {
            if (k == 0) {
                redden(g.v.data(), pa.data(), pb.data(), g.num, g.l2);
                for (int x = 0; x < g.l2; ++x) dprev[x] = pa[x] + pb[x];
            }
            zrf.step(g.h.data(), nullptr, nullptr, dprev.data(), nullptr, k);
        }
        if (efpol.on()) {
            if (k == 0) {
                redden(g.v.data(), pa.data(), pb.data(), g.num, g.l2);
                for (int x = 0; x < g.l2; ++x) dprev[x] = pa[x] + pb[x];
            }
            // With the continuum, h was read back from record 87 and holds this iteration's field.
            efpol.step(g.h.data(), nullptr, nullptr, dprev.data(), nullptr, pcm);
        }
        // A covalent boundary: the buffer orbitals' share of the fragment terms in h, from the
        // orbitals the iteration starts with (0 without a boundary).
        const double ebuf = efpol.buffer_energy(g.h.data());
        if (k >= 1) {
            avde = k == 1 ? 0 : k == 2 ? std::abs(dele) : (0.2 * avde + std::abs(delep) + std::abs(dele)) / 2.2;
            const double ddif = CONV.denchg - diffp < 0 ? CONV.denchg - diffp : dthr;
            if (damp && k > 2 && dd.itdiis == 1) dampd(dele, delep, avde, dampf, ddif, CONV.denchg, diffp, dthr);
            dampf = std::max(dampf, DMPING.dmpcut);
            if ((extrap || damp) && dd.itdiis == 1 && itso == 0) {
                ACCFLG = {extrap, damp, shift};
                korvid::extrap(dele, dampf, g.v.data(), xh1.data(), xh2.data(), xh3.data(), g.num, lext, lext, 71, kshift, 1, 2);
                orthonormalise_s(g);
                wr(g.v.data(), g.l3, scfrec::VECA);
            }
        }
        double t0 = 0, t1 = 0;
        tsecnd(t0);
        virset(g);
        jkform(g);
        tsecnd(t1);
        tfock += t1 - t0;
        optci(g);
        gvbham(g);
        write_jkfile(g);
        tsecnd(t0);
        tci += t0 - t1;
        vbasis = g.v;
        bool second = false;
        double sqcdf = 0;
        if (soscf && k >= istart) {
            gvbfck(g, fcso, true);
            gvbgrd(g, fcso, rot, sog, gmax);
            if (itso > 0 || gmax < DIISSO.sogtol) {
                second = true;
                if (itso == 0 && g.shown) fwrite(iw, "(10X,15(1H-),'START SECOND ORDER SCF',15(1H-))");
                extrap = false;
                ++itso;
                gvbhes(g, rot, soh);
                const int nr = int(rot.size());
                double* w = sow.data();
                sonewt(soh.data(), sog.data(), sogp.data(), sos.data(), w, w + nr, w + 2 * nr, w + 3 * nr, w + 4 * nr,
                       w + 5 * nr, gmax, nr, itso, 15);
                sqcdf = gvbtrn(g, sos, rot, rstrct, a);
                sogp = sog;
            }
        }
        if (!second) {
            if (g.npair <= 1)
                update_combined(g, dd, ls, rstrct, a, eorb);
            else
                update_pairs(g, ls, damp ? 1.0 / (1.0 + dampf) : 1.0, rstrct, a, eorb);
            schort(a.data(), g.nqmt, g.nqmt, g.nqmt);
            sqcdf = gvbcvg(g, a);
        }
        tsecnd(t1);
        tmix += t1 - t0;
        if (g.debug) {
            fwrite(iw, "(/,5X,'CURRENT ORBITALS IN TERMS OF OLD ORBITALS')");
            prev(a.data(), eorb.data(), g.nqmt, g.norb, g.nqmt);
        }
        wr(a.data(), int64_t(g.nqmt) * g.nqmt, kRotRec);
        // New orbitals: the first nqmt columns are the old ones times the rotation.
        {
            std::vector<double> na(g.l3, 0.0), wk(g.l3);
            for (int j = 0; j < g.nqmt; ++j) std::copy_n(&a[size_t(j) * g.nqmt], g.nqmt, &na[size_t(j) * g.num]);
            tfsqb(na.data(), g.v.data(), wk.data(), g.nqmt, g.num, g.num);
            for (int j = 0; j < g.nqmt; ++j) std::copy_n(&na[size_t(j) * g.num], g.num, &g.v[size_t(j) * g.num]);
        }
        clenmo(g.v.data(), g.num, g.nqmt, 1.0e-8, 1.0e-5, iw, 0);
        // Cleaning moves coefficients by up to 1e-5 of their size; the energy expression needs
        // orthonormal orbitals, so they are made orthonormal again over the overlap.
        orthonormalise_s(g);
        wr(g.v.data(), g.l3, scfrec::VECA);
        redden(g.v.data(), pa.data(), pb.data(), g.num, g.l2);
        for (int x = 0; x < g.l2; ++x) pa[x] += pb[x];
        double diff = 0;
        ddiff(pa.data(), dprev.data(), g.l2, diff);
        diffp = CONV.denchg;
        CONV.denchg = diff;
        dprev = pa;
        wr(pa.data(), g.l2, kPrevDenRec);

        CONV.eelec -= ebuf;
        if (pcm) {
            const Pcmchg& c = PCMCHG;
            CONV.eelec += pcm_stored ? -0.5 * (c.pb + c.px - c.pc) : c.px - 0.5 * PCMEFP.e[13];
            CONV.eelec += (PCMPRT.gcavp + PCMPRT.gdisp + PCMPRT.grep) * 0.001593601267649889;
        }
        if (svp) CONV.eelec += svp_energy_term();
        const double e = CONV.eelec + CONV.enucr;
        GVBENG.ekin *= 2;
        const double de = e - CONV.etot;
        delep = dele;
        dele = de;
        ls.dep = ls.de;
        ls.de = de;
        GVBENG.virrat = e != 0 ? (e - GVBENG.ekin) / (2 * e) : 0;
        CONV.etot = e;
        CONV.eelold = CONV.eelec;
        if (g.shown) {
            if (damp || shift) {
                if (g.dirscf)
                    fwrite(iw, "(1X,2I3,F19.9,F16.9,2F14.9,2F16.9,I15,I10)", k, CONV.nextra, e, de, sqcdf,
                           soscf ? gmax : dd.derr, ACONV.shift, dampf, g.nint, g.nskip);
                else
                    fwrite(iw, "(1X,2I3,F19.9,F16.9,2F14.9,2F16.9)", k, CONV.nextra, e, de, sqcdf,
                           soscf ? gmax : dd.derr, ACONV.shift, dampf);
            } else if (g.dirscf)
                fwrite(iw, "(1X,2I3,F19.9,F16.9,2F14.9,I15,I10)", k, CONV.nextra, e, de, sqcdf, soscf ? gmax : dd.derr, g.nint, g.nskip);
            else
                fwrite(iw, "(1X,2I3,F19.9,F16.9,2F14.9)", k, CONV.nextra, e, de, sqcdf, soscf ? gmax : dd.derr);
        }
        ++CONV.nextra;
        const bool dtest = (diff < dthr && std::abs(de) < 10 * ethr) || diff < 0.2 * dthr;
        const bool etest = std::abs(de) < ethr && diff < 2 * dthr;
        const bool ctest = dd.on && dd.itdiis > 1 && dd.derr < thr.etol2 && diff < 2 * dthr;
        // With SS(V)PE both tests also need the surface charges converged.
        const bool passed = (dtest || etest || ctest) && (!svp || svps.convgd == 1);
        svps.conv = passed ? 1 : 0;
        svps.near = diff < 100 * dthr ? 1 : 0;
        if (passed && passed_prev) {
            converged = true;
            if (g.shown) {
                if (dtest)
                    fwrite(iw, "(/,10X,17(1H-),/,10X,17HDENSITY CONVERGED,/,10X,17(1H-))");
                else if (ctest)
                    fwrite(iw, "(/,10X,14(1H-),/,10X,14HDIIS CONVERGED,/,10X,14(1H-))");
                else
                    fwrite(iw, "(/,10X,16(1H-),/,10X,16HENERGY CONVERGED,/,10X,16(1H-))");
            }
            break;
        }
        passed_prev = passed;
        ++k;
        double tnow = 0;
        tsecnd(tnow);
        const double tleft = RESTAR.timlim - tnow;
        if (tleft < 2 * (tleft0 - tleft) / k) {
            SCFSTATE.timed_out = true;
            if (g.master) fwrite(iw, "(/,1X,'SCF IS UNCONVERGED, TOO LITTLE TIME LEFT')");
            break;
        }
        if (k > maxit) {
            if (g.shown) fwrite(iw, "(/,1X,'SCF IS UNCONVERGED, TOO MANY ITERATIONS')");
            break;
        }
    }
    if (!converged) {
        CONV.etot = 0;
        CONV.eelec = -CONV.enucr;
    }
    if (soscf && !fcso.empty()) {
        // Canonical orbitals within each shell and among the virtuals, from the last combined
        // matrix, composed with the last rotation and applied to the orbitals it was built on.
        std::vector<double> vb, ev;
        gvbdia(g, fcso, vb, ev);
        sort_shell_blocks(vb.data(), ev.data(), g.nqmt, g.norb, g.nham, g.conf.data(), rstrct);
        keep_frozen(g, vb.data(), ev.data());
        const int n = g.nqmt;
        std::vector<double> prod(size_t(n) * n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int kk = 0; kk < n; ++kk) {
                const double y = vb[size_t(j) * n + kk];
                if (y == 0) continue;
                for (int i = 0; i < n; ++i) prod[size_t(j) * n + i] += a[size_t(kk) * n + i] * y;
            }
        a = prod;
        for (int i = 0; i < n; ++i) eorb[i] = ev[i];
        wr(a.data(), int64_t(n) * n, kRotRec);
        std::vector<double> na(g.l3, 0.0), wk(g.l3);
        for (int j = 0; j < n; ++j) std::copy_n(&a[size_t(j) * n], n, &na[size_t(j) * g.num]);
        tfsqb(na.data(), vbasis.data(), wk.data(), n, g.num, g.num);
        for (int j = 0; j < n; ++j) std::copy_n(&na[size_t(j) * g.num], g.num, &g.v[size_t(j) * g.num]);
        orthonormalise_s(g);
        wr(g.v.data(), g.l3, scfrec::VECA);
        redden(g.v.data(), pa.data(), pb.data(), g.num, g.l2);
    }
    // A failed SCF has no energy: a zero printed as the final one would be read as a result.
    if (g.shown && converged) {
        fwrite(iw, "(/,1X,'FINAL GVB ENERGY IS',F20.10,' AFTER',I4,' ITERATIONS')", CONV.etot, k);
        if (g.semi)
            fwrite(iw, "(1X,'HEAT OF FORMATION IS',F15.5,' KCAL/MOL')",
                   CONV.etot * SEMI_HARTREE_KCAL + SEMI_HOOKS.atheat());
    }
    if (prt) {
        const double it = std::max(k, 1);
        fwrite(iw,
               "(/,10X,28(1H-),/,10X,28HSCF STATISTICS PER ITERATION,/,10X,28(1H-),/,10X,28HNUMBER OF INTEGRAL PASSES  "
               " ,I5,/,10X,23HFOCK FORMATION TIME    ,F10.3,/,10X,23HGEMINAL OPT TIME       ,F10.3,/,10X,23HMIXORB  "
               "OPT TIME       ,F10.3,/,10X,23HOCBSE   OPT TIME       ,F10.3)",
               g.dirscf ? 1 : OUTPUT.nopk == 1 ? (g.nham + g.mxfock - 1) / g.mxfock : g.nham, tfock / it, tci / it, g.npair > 1 ? tmix / it : 0.0, g.npair > 1 ? 0.0 : tmix / it);
    }
    if (g.npair > 0) {
        const int pairs_from = (g.core ? 1 : 0) + w.nseto;
        for (int i = 1; i <= g.norb; ++i)
            if (w.nconf[i] > pairs_from) eorb[i - 1] *= w.f[w.nconf[i]];
    }
    if (g.npair == 1) {
        // One pair: shift the CI matrix so that its lower root is the total energy.
        const PairRoot r = pair_root(GVBCI.cih[1], GVBCI.cih[2], GVBCI.cih[3]);
        GVBCI.cih[1] += CONV.etot - r.e;
        GVBCI.cih[3] += CONV.etot - r.e;
    }
    wr(g.v.data(), g.l3, scfrec::VECA);
    wr(g.v.data(), g.l3, scfrec::VECB);
    wr(eorb.data(), g.num, scfrec::EIGA);
    wr(eorb.data(), g.num, scfrec::EIGB);
    std::vector<double> eps;
    GVBENG.asym = gvblag(g, a, eps);
    // Frozen buffer orbitals of a covalent boundary do not see the fragment terms in h.
    if (SCFLINKS.frz != 0) efpol.buffer_lagrangian_gvb(eps.data(), g.norb, g.v.data(), g.h.data());
    wr(eps.data(), int64_t(g.norb) * g.norb, kLagRec);
    if (GVBENG.asym > 1.0e-5 && g.shown)
        fwrite(iw,
               "(/,/,1X,58(1H*),/,1X,'WARNING * * * THE LAGRANGIAN MATRIX IS NOT VERY SYMMETRIC.',/,1X,'THIS MAY BE DUE "
               "TO A FAILURE TO CONVERGE THE GVB-SCF.',/,1X,'IT MIGHT BE DUE TO USING DIIS WITH DEGENERATE OPEN "
               "SHELLS.',/,1X,'IN EITHER CASE, GRADIENTS AND HESSIANS WILL BE --WRONG--.',/,1X,'REMEDIES: TRY TO "
               "CONVERGE THE SCF, OR USE SOSCF METHOD.',/,1X,58(1H*),/,/)");
    if (pcm) pcm_scf_summary(pcmt, false);
    if (svp && converged && g.shown) SVP_HOOKS.report(CONV.etot, "GVBITR");
    if (converged) zrf.report();
    if (converged) efpol.report();
    // Virtual orbitals other than the canonical ones, for the steps after the SCF: the occupied
    // space is the NORB orbitals of the core, open shells and pairs.
    if (!(RUNOPT.exetyp == "CHECK")) {
        if (SCFWFN.mvoq > 0) mvos(g.v.data(), eorb.data(), g.nqmt, g.num, g.norb, SCFWFN.mvoq, INFOA.ne);
        if (SCFWFN.acavo == 1) {
            const int32_t dsk = PAR.dskwrk;
            PAR.dskwrk = 1;
            acavo(SCFWFN.pacavo.data(), g.v.data(), eorb.data(), g.nqmt, g.num, g.norb);
            PAR.dskwrk = dsk;
        }
        if (SCFWFN.mvoq > 0 || SCFWFN.acavo == 1) rd(g.v.data(), g.l3, scfrec::VECA);
    }
    gvbout(g, eorb, k);
    {
        // The Lagrangian over the orbitals as finally written (the output step may change their
        // phases): their expansion in the orbitals the shell operators were built on, through
        // the overlap.
        const int n = g.nqmt, m = g.num;
        std::vector<double> ssq(size_t(m) * m), sv(m), proj(size_t(n) * n, 0.0);
        cpytsq(g.s.data(), ssq.data(), m, 1);
        if (!vbasis.empty()) {
            for (int j = 0; j < n; ++j) {
                const double* vj = &g.v[size_t(j) * m];
                for (int r = 0; r < m; ++r) {
                    double x = 0;
                    for (int c = 0; c < m; ++c) x += ssq[size_t(c) * m + r] * vj[c];
                    sv[r] = x;
                }
                for (int i = 0; i < n; ++i) {
                    const double* vi = &vbasis[size_t(i) * m];
                    double x = 0;
                    for (int r = 0; r < m; ++r) x += vi[r] * sv[r];
                    proj[size_t(j) * n + i] = x;
                }
            }
            a = proj;
            gvblag(g, a, eps);
            if (SCFLINKS.frz != 0) efpol.buffer_lagrangian_gvb(eps.data(), g.norb, g.v.data(), g.h.data());
            wr(eps.data(), int64_t(g.norb) * g.norb, kLagRec);
        }
    }
    close_jk();
    if (OPNNFT.iopen[20] != 0) raclos(20, "DELETE");
    release();
    FUNCT.e = converged ? CONV.etot : 0.0;
    if (converged) RESTAR.irest = 0;
    if (g.shown) fwrite(iw, "(/' ... END OF ROHF-GVB SCF CALCULATION ...')");
    timit(1);
}

namespace {

void gvbout(Gvb& g, std::vector<double>& eorb, int iter) {
    const int iw = IOFILE.iw, num = g.num, nqmt = g.nqmt;
    const Gvbwfn& w = GVBWFN;
    const int nprint = OUTPUT.nprint;
    const bool master = g.shown;
    if (g.npair > 0 && master) {
        fwrite(iw, "(/,10X,16(1H-),/,10X,'PAIR INFORMATION',/,10X,16(1H-))");
        fwrite(iw,
               "(1X,5X,'ORBITAL',3X,'CI COEFFICIENTS',4X,'OCCUPATION NUMBERS',3X,'GVB',6X,'ENERGY',/,1X,'PAIR 1   "
               "2',5X,'ORB 1',5X,'ORB 2',6X,'ORB 1',5X,'ORB 2',4X,'OVERLAP  LOWERING')");
        for (int k = 1; k <= g.npair; ++k) {
            const double c1 = w.cicoef[k][1], c2 = w.cicoef[k][2];
            fwrite(iw, "(1X,I2,2I4,2X,2F10.6,4F10.5)", k, GVBCI.kcorb[k][1], GVBCI.kcorb[k][2], c1, c2, 2 * c1 * c1,
                   2 * c2 * c2, std::abs((c1 + c2) / (c1 - c2)), GVBCI.elow[k]);
        }
    }
    // Virtual orbitals in ascending energy.
    {
        const int nv = nqmt - g.norb;
        std::vector<int> idx(nv);
        for (int i = 0; i < nv; ++i) idx[i] = g.norb + i;
        std::stable_sort(idx.begin(), idx.end(), [&](int x, int y) { return eorb[x] < eorb[y]; });
        std::vector<double> vv(g.v), ee(eorb);
        for (int i = 0; i < nv; ++i) {
            std::copy_n(&vv[size_t(idx[i]) * num], num, &g.v[size_t(g.norb + i) * num]);
            eorb[g.norb + i] = ee[idx[i]];
        }
    }
    if (master) fwrite(iw, "(/,5X,'THE MAXIMUM LAGRANGIAN ASYMMETRY IS ',1P,E13.7)", GVBENG.asym);
    if (nprint == 8 && master) {
        fwrite(iw,
               "(/,10X,20HKINETIC ENERGY      ,F16.10,/,10X,20HELECTRONIC ENERGY   ,F16.10,/,10X,14HNUCLEAR ENERGY,6X,"
               "F16.10,5X,18HVIRIAL RATIO(V/2E),/,10X,20HTOTAL  ENERGY       ,F16.10,8X,F10.7)",
               GVBENG.ekin, CONV.eelec, CONV.enucr, CONV.etot, GVBENG.virrat);
        fwrite(iw, "(/,10X,11(1H-),/,10X,11HEIGENVALUES,/,10X,11(1H-),/)");
        for (int i = 1; i <= g.norb; ++i) fwrite(iw, "(1X,I5,F20.12,4X,F20.12)", i, eorb[i - 1]);
    }
    std::vector<Lab4> lab(num, Lab4("    "));
    std::vector<double> tq(g.q), wrk(8 * size_t(num) * num + num);
    symmos(lab.data(), tq.data(), g.s.data(), g.v.data(), wrk.data(), nqmt, num, nqmt, num);
    std::vector<double> labrec(num, 0.0);
    std::vector<std::string> labs(num);
    for (int i = 0; i < num; ++i) {
        std::memcpy(&labrec[i], lab[i].c, 4);
        labs[i] = std::string(lab[i].sv());
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), labrec.data(), num, scfrec::LABELA, 1);
    wr(g.v.data(), g.l3, scfrec::VECA);
    wr(g.v.data(), g.l3, scfrec::VECB);
    wr(eorb.data(), num, scfrec::EIGA);
    wr(eorb.data(), num, scfrec::EIGB);
    if (nprint != -5 && master) {
        fwrite(iw, "(/,10X,12(1H-),/,10X,'EIGENVECTORS',/,10X,12(1H-))");
        prevs(g.v.data(), eorb.data(), labs.data(), nqmt, num, num, 1);
    }
    if (master && SCFOPT.npunch >= 1) {
        const int ip = IOFILE.ip;
        const std::string date = tmdate();
        std::string t80;
        for (auto it = RUNLAB.title.begin() + 1; it != RUNLAB.title.end(); ++it) t80 += it->str();
        fwrite(ip, "('--- GVB ORBITALS --- GENERATED AT ',A24,/,A80,/,'E(GVB)=',F20.10,', E(NUC)=',F16.10,',',I5,' ITERS')",
               date, t80, CONV.etot, CONV.enucr, iter);
        for (int k = 1; k <= g.npair; ++k)
            fwrite(ip, "(A8,' CICOEF(',I2,')=',F12.8,',',F12.8,A8)", Word8(k == 1 ? " $SCF" : ""), 2 * k - 1,
                   w.cicoef[k][1], w.cicoef[k][2], Word8(k == g.npair ? " $END" : ""));
        fwrite(ip, "(A8)", Word8(vec_group_name()));
        pusql(g.v.data(), SCFOPT.npunch == 1 ? g.norb : nqmt, num, num);
        fwrite(ip, "(A8)", Word8(" $END"));
    }
    if (nprint != -5 && master && g.npair > 0) {
        fwrite(iw, "(/,10X,11(1H-),/,10X,11HGI ORBITALS,/,10X,11(1H-))");
        std::vector<double> gi(2 * size_t(num));
        for (int k = 1; k <= g.npair; ++k) {
            const double c1 = w.cicoef[k][1], c2 = w.cicoef[k][2];
            const double x = std::sqrt(-c1 / c2), y = 1 / std::sqrt(x * x + 1);
            const double* va = &g.v[size_t(GVBCI.kcorb[k][1] - 1) * num];
            const double* vb = &g.v[size_t(GVBCI.kcorb[k][2] - 1) * num];
            for (int r = 0; r < num; ++r) {
                gi[r] = y * (x * va[r] + vb[r]);
                gi[num + r] = y * (vb[r] - x * va[r]);
            }
            auto big = [&](const double* c) {
                int m = 0;
                for (int r = 1; r < num; ++r)
                    if (std::abs(c[r]) > std::abs(c[m])) m = r;
                return c[m];
            };
            if (big(gi.data()) < 0) {
                for (int r = 0; r < num; ++r) gi[r] = -gi[r];
                if (big(gi.data() + num) < 0)
                    for (int r = 0; r < num; ++r) gi[num + r] = -gi[num + r];
            }
            fwrite(iw, "(/,/,20X,5HPAIR ,I3)", k);
            prsql(gi.data(), 2, num, num);
        }
    }
    if (nprint == 8 && master) {
        fwrite(iw, "(/,10X,20(1H-),/,10X,20HF COEFFICIENT MATRIX,/,10X,20(1H-),/)");
        for (int s = 1; s <= g.nham; ++s) fwrite(iw, "(3X,5X,I5,F20.12)", s, w.f[s]);
        std::vector<double> eps(size_t(g.norb) * g.norb);
        rd(eps.data(), int64_t(g.norb) * g.norb, kLagRec);
        fwrite(iw, "(/,10X,22(1H-),/,10X,22HLAGRANGIAN MULTIPLIERS,/,10X,22(1H-),/)");
        prsq(eps.data(), g.norb, g.norb, g.norb);
    }
}

}  // namespace

}  // namespace korvid
