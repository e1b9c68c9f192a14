// The closed-shell MP2 two-particle density in the two-electron gradient: passes over batches of
// active occupied orbitals whose half back-transformed non-separable density is read from the
// work file, and the density factors of a quartet (the separable part on the first pass only).
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "core/trfrec.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "derivatives/grad_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"

namespace korvid {

namespace {

constexpr int kWork16 = 16, kWork15 = 15;

inline int64_t tri0(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

// What the factor routine reads during a pass.
struct Mp2Pass {
    const double* q = nullptr;  // SCF density (packed)
    const double* r = nullptr;  // relaxed MP2 correction (packed)
    const double* c = nullptr;  // MO coefficients, n x n
    const double* g = nullptr;  // partial two-particle density of the pass
    int n = 0, nc = 0, first = 0, last = 0, pass = 0;
    int64_t l2 = 0;
};
Mp2Pass MP;
// The beta half of an unrestricted pass (first > last: no beta orbital in the pass).
Mp2Pass MPB;

// Density factors of one quartet: the non-separable part of the pass's orbitals, and on the first
// pass the separable part; Rys factor 4 V with the coincidence halvings.
double dabmp2(const DerQuartet& q, const double* norm, double* dab) {
    const Mp2Pass& p = MP;
    double dmax = 0;
    const int64_t l2 = p.l2, n = p.n;
    const bool sep = p.pass == 1;
    const size_t cnt = q.list.size();
    for (size_t e = 0; e < cnt; ++e) {
        const CompQuartet& cq = q.list[e];
        const int i = cq.i, j = cq.j, k = cq.k, l = cq.l;
        const int64_t ij = tri0(i, j);
        double nsum = 0;
        for (int o = p.first; o <= p.last; ++o) {
            const double* c = p.c + n * (p.nc + o - 1);
            const double* g = p.g + l2 * n * (o - p.first);
            nsum += c[l - 1] * g[ij + l2 * (k - 1)] + c[k - 1] * g[ij + l2 * (l - 1)];
        }
        double v = 0.5 * nsum;
        if (sep) {
            const double* Q = p.q;
            const double* R = p.r;
            const int64_t kl = tri0(k, l), ik = tri0(i, k), il = tri0(i, l), jk = tri0(j, k), jl = tri0(j, l);
            v += Q[ij] * Q[kl] + Q[ij] * R[kl] + R[ij] * Q[kl] -
                 0.25 * (Q[ik] * Q[jl] + Q[il] * Q[jk] + Q[ik] * R[jl] + R[ik] * Q[jl] + Q[il] * R[jk] + R[il] * Q[jk]);
        }
        double f = 4 * v;
        if (i == j) f *= 0.5;
        if (k == l) f *= 0.5;
        if (std::max(i, j) == std::max(k, l) && std::min(i, j) == std::min(k, l)) f *= 0.5;
        dmax = std::max(dmax, std::fabs(f));
        dab[e] = f * norm[i - q.loc[0]] * norm[j - q.loc[1]] * norm[k - q.loc[2]] * norm[l - q.loc[3]];
    }
    return dmax;
}

// Density factors of one quartet after UHF: the non-separable parts of the pass's alpha and beta
// orbitals, and on the first pass the separable products of the SCF (q) and relaxed (r) densities
// of each spin.
double dabump(const DerQuartet& q, const double* norm, double* dab) {
    const Mp2Pass* sp[2] = {&MP, &MPB};
    double dmax = 0;
    const int64_t l2 = MP.l2, n = MP.n;
    const bool sep = MP.pass == 1;
    const size_t cnt = q.list.size();
    for (size_t e = 0; e < cnt; ++e) {
        const CompQuartet& cq = q.list[e];
        const int i = cq.i, j = cq.j, k = cq.k, l = cq.l;
        const int64_t ij = tri0(i, j);
        double nsum = 0;
        for (const Mp2Pass* p : sp)
            for (int o = p->first; o <= p->last; ++o) {
                const double* c = p->c + n * (p->nc + o - 1);
                const double* g = p->g + l2 * n * (o - p->first);
                nsum += c[l - 1] * g[ij + l2 * (k - 1)] + c[k - 1] * g[ij + l2 * (l - 1)];
            }
        double v = 0.5 * nsum;
        if (sep) {
            const int64_t kl = tri0(k, l), ik = tri0(i, k), il = tri0(i, l), jk = tri0(j, k), jl = tri0(j, l);
            const double qt_ij = MP.q[ij] + MPB.q[ij], qt_kl = MP.q[kl] + MPB.q[kl];
            const double rt_ij = MP.r[ij] + MPB.r[ij], rt_kl = MP.r[kl] + MPB.r[kl];
            v += qt_ij * qt_kl + qt_ij * rt_kl + rt_ij * qt_kl;
            for (const Mp2Pass* p : sp) {
                const double* Q = p->q;
                const double* R = p->r;
                v -= 0.5 * (Q[ik] * Q[jl] + Q[il] * Q[jk] + Q[ik] * R[jl] + R[ik] * Q[jl] + Q[il] * R[jk] + R[il] * Q[jk]);
            }
        }
        double f = 4 * v;
        if (i == j) f *= 0.5;
        if (k == l) f *= 0.5;
        if (std::max(i, j) == std::max(k, l) && std::min(i, j) == std::min(k, l)) f *= 0.5;
        dmax = std::max(dmax, std::fabs(f));
        dab[e] = f * norm[i - q.loc[0]] * norm[j - q.loc[1]] * norm[k - q.loc[2]] * norm[l - q.loc[3]];
    }
    return dmax;
}

template <class Fn>
void own_io(Fn fn) {
    const int32_t dsk = PAR.dskwrk;
    if (PAR.goparr()) PAR.dskwrk = 1;
    fn();
    PAR.dskwrk = dsk;
}

}  // namespace

// Reads the batch of MP2DM2 into g (l2 x nbf per orbital); on the first batch also the SCF
// density (p1), the relaxed correction (p2) and the orbitals.
void jkdmp2(double* p1, double* p2, double* cmo, double* g, int64_t nc, int64_t l2, int nbf) {
    const bool rhf = WFNOPT.scftyp == "RHF" || WFNOPT.scftyp == "ROHF";
    const int rec_r = rhf ? 307 : 417, rec_q = rhf ? 308 : 418;
    own_io([&] {
        if (MP2DM2.pass == 1) seqrew(kWork16);
        std::vector<int32_t> lab(static_cast<size_t>(l2));
        for (int o = MP2DM2.first; o <= MP2DM2.last; ++o)
            for (int mu = 0; mu < nbf; ++mu) {
                int32_t m = 0, k = 0;
                trfrd(kWork16, g + l2 * (int64_t(o - MP2DM2.first) * nbf + mu), m, lab.data(), k, l2);
            }
    });
    if (MP2DM2.pass == 1) {
        daread(IOFILE.idaf, IOFILE.dir(), p1, l2, rec_q, 0);
        daread(IOFILE.idaf, IOFILE.dir(), p2, l2, rec_r, 0);
        daread(IOFILE.idaf, IOFILE.dir(), cmo, nc, 15, 0);
    }
}

// Reads the batch of MP2DM2 after UHF: the alpha orbitals from WORK16 into ga, the beta orbitals
// from WORK15 into gb; on the first batch also the SCF densities (qa, qb), the relaxed corrections
// (ra, rb) and the orbitals of both spins.
void jkdump(double* qa, double* ra, double* ca, double* qb, double* rb, double* cb, double* ga, double* gb, int64_t nc,
            int64_t l2, int nbf) {
    own_io([&] {
        if (MP2DM2.pass == 1) {
            seqrew(kWork16);
            seqrew(kWork15);
        }
        std::vector<int32_t> lab(static_cast<size_t>(l2));
        for (int o = MP2DM2.first; o <= MP2DM2.last; ++o)
            for (int mu = 0; mu < nbf; ++mu) {
                int32_t m = 0, k = 0;
                trfrd(kWork16, ga + l2 * (int64_t(o - MP2DM2.first) * nbf + mu), m, lab.data(), k, l2);
            }
        for (int o = MP2DM2.firstb; o <= MP2DM2.lastb; ++o)
            for (int mu = 0; mu < nbf; ++mu) {
                int32_t m = 0, k = 0;
                trfrd(kWork15, gb + l2 * (int64_t(o - MP2DM2.firstb) * nbf + mu), m, lab.data(), k, l2);
            }
    });
    if (MP2DM2.pass == 1) {
        daread(IOFILE.idaf, IOFILE.dir(), qa, l2, 418, 0);
        daread(IOFILE.idaf, IOFILE.dir(), ra, l2, 417, 0);
        daread(IOFILE.idaf, IOFILE.dir(), ca, nc, 15, 0);
        daread(IOFILE.idaf, IOFILE.dir(), qb, l2, 428, 0);
        daread(IOFILE.idaf, IOFILE.dir(), rb, l2, 427, 0);
        daread(IOFILE.idaf, IOFILE.dir(), cb, nc, 19, 0);
    }
}

bool jkder_mp2(int64_t base, int64_t last, JkCounts& counts) {
    (void)last;
    const int n = INFOA.num;
    const bool uhf = WFNOPT.scftyp == "UHF";
    const int64_t l2 = int64_t(n) * (n + 1) / 2, per = l2 * n * (uhf ? 2 : 1);
    const int nacta = MP2PAR.noa - MP2PAR.nacore, nactb = uhf ? MP2PAR.nob - MP2PAR.nbcore : 0;
    const int nocc = std::max(nacta, nactb);
    const bool report = PAR.maswrk && OUTPUT.nprint != -5;
    const int64_t maxfm = gotfm();
    if (maxfm < per) {
        if (PAR.maswrk)
            fwrite(6, "(/,' NOT ENOUGH MEMORY FOR -2DM- CONTRIBUTION',/,' INCREASE MEMORY SIZE BY AT LEAST ',I10,' WORDS')",
                   per - maxfm);
        abrt();
    }
    const int npo = int(std::max<int64_t>(1, std::min<int64_t>(nocc, maxfm / per)));
    const int npass = nocc > 0 ? (nocc - 1) / npo + 1 : 0;
    const int64_t sofar = valfm();
    if (report) {
        fwrite(6, "(1X,'MP2 MEMORY ALLOCATION FOR 2E- GRADIENT INTEGRALS.  (',I5,' OCCUPIED MO-S)')", nocc);
        fwrite(6, "(1X,'MINIMUM MEMORY =',I15,' (ONE OCCUPIED MO/DERIVATIVE INTEGRAL PASS)')", sofar + per);
        fwrite(6, "(1X,'MAXIMUM MEMORY =',I15,' (ALL OCCUPIED MO-S IN A SINGLE PASS)')", sofar + per * nocc);
        fwrite(6, "(1X,'   MEMORY USED =',I15,', WITH ',I5,' DERIVATIVE PASSES,',I5,' MO-S/PASS')", sofar + per * npo,
               npass, npo);
        if (npass > 1) fwrite(6, "(1X,'INCREASE MEMORY ',I15,' WORDS TO REDUCE PASS COUNT BY ONE.')", per);
    }
    const int64_t words = per * npo;
    const int64_t gbase = valfm() + 1;
    getfm(words);
    double* q = FMCOM.x(base + 1);
    double* r = q + l2;
    double* c = r + l2;
    MP = Mp2Pass{};
    MPB = Mp2Pass{};
    MP.q = q, MP.r = r, MP.c = c, MP.g = FMCOM.x(gbase);
    MP.n = n, MP.nc = MP2PAR.nacore, MP.l2 = l2;
    double* gb = FMCOM.x(gbase) + l2 * n * npo;
    if (uhf) {
        MPB.q = c + int64_t(n) * n;
        MPB.r = MPB.q + l2;
        MPB.c = MPB.r + l2;
        MPB.g = gb;
        MPB.n = n, MPB.nc = MP2PAR.nbcore, MPB.l2 = l2;
    }
    bool complete = true;
    for (int pass = 1; pass <= npass && complete; ++pass) {
        const int lo = (pass - 1) * npo + 1, hi = pass * npo;
        MP2DM2.first = lo;
        MP2DM2.last = std::min(nacta, hi);
        MP2DM2.firstb = lo;
        MP2DM2.lastb = std::min(nactb, hi);
        MP2DM2.pass = pass;
        if (uhf)
            jkdump(q, r, c, const_cast<double*>(MPB.q), const_cast<double*>(MPB.r), const_cast<double*>(MPB.c),
                   FMCOM.x(gbase), gb, int64_t(n) * n, l2, n);
        else
            jkdmp2(q, r, c, FMCOM.x(gbase), int64_t(n) * n, l2, n);
        MP.first = MP2DM2.first, MP.last = MP2DM2.last, MP.pass = pass;
        MPB.first = MP2DM2.firstb, MPB.last = MP2DM2.lastb, MPB.pass = pass;
        JKD_FACTORS = uhf ? dabump : dabmp2;
        complete = jkder_quartets(q, nullptr, false, GRAD.de.data(), counts);
        JKD_FACTORS = nullptr;
    }
    retfm(words);
    return complete;
}

}  // namespace korvid
