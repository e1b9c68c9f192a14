// The serial closed-shell MP2 gradient: the first stage transforms the integrals in passes and
// forms the second-order density pieces, the second solves the Z-vector equations, stores the
// relaxed and energy-weighted densities and writes the non-separable two-particle density for
// the two-electron gradient.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/cpdiis.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "input/off_forms.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "core/trfrec.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mp2/mp2.h"
#include "mp2/mp2_internal.h"
#include "pxj/pxj.h"
#include "scf/scf.h"
#include "scf/uhf.h"

namespace korvid {

namespace {

constexpr int kMoints = 9, kWork15 = 15, kWork16 = 16;

inline int64_t tri0(int64_t p, int64_t q) { return p >= q ? p * (p + 1) / 2 + q : q * (q + 1) / 2 + p; }

// Every process keeps work files of its own (the serial stages run on every process).
template <class Fn>
void own_io(Fn fn) {
    const int32_t dsk = PAR.dskwrk;
    if (PAR.goparr()) PAR.dskwrk = 1;
    fn();
    PAR.dskwrk = dsk;
}

bool check_run() { return RUNOPT.exetyp == "CHECK"; }

// While NOSYM has switched the symmetry of a symmetric run off, the stored skeleton integrals do not
// serve: the two-electron matrices are then built from recomputed integrals.
bool SYMOFF_FULL = false;
void stage_symoff() {
    SYMOFF_FULL = SYMTRY.nt > 1;
    symoff();
}
void stage_symon() {
    symon();
    SYMOFF_FULL = false;
}

void rd(double* v, int64_t n, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, n, rec, 0); }
void wr(const double* v, int64_t n, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), const_cast<double*>(v), n, rec, 0); }

// Words of MP2PRT: print on the master unless NPRINT=-5; debug under EXETYP MP2GRAD or DEBUG.
struct Mp2prt {
    bool print = false, debug = false;
};
Mp2prt MP2PRT;

// Orbital counts of the MP2 step.
struct Counts {
    int n, m, nocc, nc, nact, nvir;
    int64_t l2;
};
Counts counts() {
    Counts c;
    c.n = MP2PAR.nbf;
    c.m = MP2PAR.nmo;
    c.nocc = MP2PAR.noa;
    c.nc = MP2PAR.nacore;
    c.nact = c.nocc - c.nc;
    c.nvir = c.m - c.nocc;
    c.l2 = int64_t(c.n) * (c.n + 1) / 2;
    return c;
}

// The symmetry labels of the MOs (all 1 without symmetry).
std::vector<int32_t> labels(const std::vector<double>& c, int n, int m) {
    std::vector<int32_t> irrep;
    TRFABL.abelian = abelpt();
    mo_labels(c, n, INFOA.nqmt, m, irrep);
    return irrep;
}

// out = packed(b + b'), b = Co Xoo Co' + Cv Xvv Cv' + 2 Cv Xvo Co'.
void mpgtrp(const double* xoo, const double* xvv, const double* xvo, const double* c, int n, int nocc, int nvir,
            double* out) {
    std::vector<double> b(size_t(n) * n, 0.0), t(size_t(n) * std::max(nocc, nvir));
    const double* co = c;
    const double* cv = c + size_t(n) * nocc;
    if (nocc > 0) {
        gemm('N', 'N', n, nocc, nocc, co, n, xoo, nocc, t.data(), n);
        gemm('N', 'T', n, n, nocc, t.data(), n, co, n, b.data(), n);
    }
    std::vector<double> b2(size_t(n) * n, 0.0);
    if (nvir > 0) {
        gemm('N', 'N', n, nvir, nvir, cv, n, xvv, nvir, t.data(), n);
        gemm('N', 'T', n, n, nvir, t.data(), n, cv, n, b2.data(), n);
        for (size_t k = 0; k < b.size(); ++k) b[k] += b2[k];
        if (xvo != nullptr && nocc > 0) {
            gemm('N', 'N', n, nocc, nvir, cv, n, xvo, nvir, t.data(), n);
            gemm('N', 'T', n, n, nocc, t.data(), n, co, n, b2.data(), n);
            for (size_t k = 0; k < b.size(); ++k) b[k] += 2 * b2[k];
        }
    }
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) out[tri0(mu, nu)] = b[size_t(nu) * n + mu] + b[size_t(mu) * n + nu];
}

// Cv' G Co (nvir x nocc) of a full symmetric G.
void vo_block(const double* g, const double* c, int n, int nocc, int nvir, double* out) {
    std::vector<double> t(size_t(n) * std::max(nocc, 1));
    gemm('N', 'N', n, nocc, n, g, n, c, n, t.data(), n);
    gemm('T', 'N', nvir, nocc, n, c + size_t(n) * nocc, n, t.data(), n, out, std::max(nvir, 1));
}

void print_matrix(const char* head, const double* v, int rows, int cols) {
    if (!MP2PRT.debug) return;
    fwrite(6, "(/,A,/)", std::string(head));
    prsq(v, cols, rows, rows);
}

}  // namespace

// ------------------------------------------------------------------ two-electron matrix
void flmat(const double* dp, double* g, double* gp, int n) {
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> d(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) d[size_t(i) * n + j] = d[size_t(j) * n + i] = dp[tri0(i, j)];
    std::vector<double> jm(size_t(n) * n, 0.0), km(size_t(n) * n, 0.0);
    const bool recompute = OPTSCF.dirscf != 0 || SYMOFF_FULL;
    const bool big = PCKLAB.labsiz != 1;
    ao_integrals(
        [&](const double* buf, const int32_t* ix, int64_t cnt) {
            for (int64_t e = 0; e < cnt; ++e) {
                int i, j, k, l;
                if (!big) {
                    const uint32_t w = uint32_t(ix[e]);
                    i = int(w >> 24), j = int((w >> 16) & 255), k = int((w >> 8) & 255), l = int(w & 255);
                } else {
                    const uint32_t w1 = uint32_t(ix[2 * e]), w2 = uint32_t(ix[2 * e + 1]);
                    i = int(w1 >> 16), j = int(w1 & 65535), k = int(w2 >> 16), l = int(w2 & 65535);
                }
                --i, --j, --k, --l;
                // The stored value carries the halvings of its coincident indices, so the eight
                // index orders together count every distinct integral once.
                const double x = buf[e];
                const int p[8][4] = {{i, j, k, l}, {j, i, k, l}, {i, j, l, k}, {j, i, l, k},
                                     {k, l, i, j}, {l, k, i, j}, {k, l, j, i}, {l, k, j, i}};
                for (const auto& q : p) {
                    jm[size_t(q[1]) * n + q[0]] += x * d[size_t(q[3]) * n + q[2]];
                    km[size_t(q[2]) * n + q[0]] += x * d[size_t(q[3]) * n + q[1]];
                }
            }
        },
        recompute);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const double a = jm[size_t(j) * n + i] - 0.5 * km[size_t(j) * n + i];
            const double b = jm[size_t(i) * n + j] - 0.5 * km[size_t(i) * n + j];
            gp[tri0(i, j)] = 0.5 * (a + b);
        }
    if (PAR.goparr()) pxj_gsumf(2315, gp, l2);
    std::vector<double> w(size_t(n) * n);
    symh(gp, w.data(), IJPAIR.ia.data());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) g[size_t(i) * n + j] = g[size_t(j) * n + i] = gp[tri0(i, j)];
}

// ------------------------------------------------------------------ first stage
void mp2ge2() {
    const Counts k = counts();
    const int n = k.n, m = k.m, nocc = k.nocc, nc = k.nc, nact = k.nact, nvir = k.nvir;
    const int64_t l2 = k.l2;
    const bool master = PAR.maswrk != 0;
    MP2PRT.print = master && OUTPUT.nprint != -5;
    MP2PRT.debug = master && (RUNOPT.exetyp == "MP2GRAD" || RUNOPT.exetyp == "DEBUG");
    const bool pr = MP2PRT.print;
    if (master) fwrite(6, "(/,1X,16(1H-),3X,52(1H-),/,1X,'RHF-MP2 GRADIENT',/,1X,16(1H-),3X,52(1H-))");
    if (pr)
        fwrite(6, "(/,1X,'# CORE ORBITALS      =',I5,/,1X,'# OCCUPIED ORBITALS  =',I5,/,1X,"
                  "'# MOLECULAR ORBITALS =',I5,/,1X,'# BASIS FUNCTIONS    =',I5)",
               nc, nact, INFOA.nqmt, n);
    const bool mobasis = MP2PAR.cphfmo != 0;
    own_io([&] {
        seqopn(kMoints, "MOINTS", "UNKNOWN", false, "UNFORMATTED");
        if (mobasis) seqopn(kWork15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        seqopn(kWork16, "WORK16", "UNKNOWN", false, "UNFORMATTED");
        seqrew(kMoints);
        if (mobasis) seqrew(kWork15);
    });
    const bool nosym = mp2_without_symmetry();
    const bool recompute = OPTSCF.dirscf != 0 || (nosym && SYMTRY.nt > 1);
    if (nosym) stage_symoff();

    int64_t avail = gotfm();
    if (MP2PAR.nword > 0) avail = std::min<int64_t>(avail, MP2PAR.nword);
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t blk1 = int64_t(n) * n + n + (nc > 0 ? int64_t(n) * n : 0);
    int64_t blk3 = 2 * std::max<int64_t>(nintmx, int64_t(n) * n) + n + 2 * int64_t(nocc) * nocc +
                   2 * int64_t(nvir) * nvir + 2 * int64_t(nvir) * nocc;
    if (OPTSCF.dirscf != 0) {
        const int lmax = baschk_off();
        const int64_t s = std::max(4, (lmax + 1) * (lmax + 2) / 2);
        const int64_t nsh = NSHEL.nshell;
        blk3 += int64_t(nocc) * nvir + s * s * s * s + nsh * (nsh + 1) / 2 + 44100;
    }
    const int64_t per = int64_t(n) * l2 + int64_t(nocc) * nvir;
    const int64_t mn = per + blk1 + blk3, mx = int64_t(nact) * per + blk1 + blk3;
    if (pr) {
        fwrite(6, "(/,1X,'MEMORY REQUIREMENTS FOR MP2 TRANSFORMATION',/,1X,' MINIMUM=',I10,"
                  "' WORDS, USING 1 ORBITAL PER PASS',/,1X,' MAXIMUM=',I10,' WORDS, USING ONLY 1 AO INTEGRAL PASS',/,"
                  "1X,'EACH ADDITIONAL',I10,' WORDS REDUCES PASS COUNT BY 1.')",
               mn, mx, per);
    }
    if (avail < mn) {
        if (master)
            fwrite(6, "(/,' NOT ENOUGH MEMORY IN -MP2- TRANSFORMATION',/,' INCREASE MEMORY SIZE BY AT LEAST ',I10,"
                      "' WORDS')",
                   mn - avail);
        abrt();
    }
    const int mfit = int(std::min<int64_t>(nact, (avail - blk1 - blk3) / per));
    const int passes = nact > 0 ? (nact + mfit - 1) / mfit : 0;
    const int npo = passes > 0 ? (nact + passes - 1) / passes : 0;
    const int64_t blk4 = int64_t(npo) * per + 1;
    if (pr)
        fwrite(6, "(/,' MP2 ENERGY/GRADIENT TEI TRANSFORMATION',/,' # OF WORDS AVAILABLE      = ',I10,/,"
                  "' # OF WORDS USED           = ',I10,/,' # OF ORBITALS/PASS        = ',I10,/,"
                  "' # OF INTEGRAL PASSES      = ',I10,/,' THRESHOLD FOR KEEPING TRANSFORMED 2E- INTEGRALS = ',"
                  "1P,E10.3,/)",
               avail, blk1 + blk3 + blk4, npo, passes, MP2PAR.cutoff);

    std::vector<double> p2oo(size_t(nocc) * nocc, 0.0), w2oo(p2oo.size(), 0.0), p2vv(size_t(nvir) * nvir, 0.0),
        w2vv(p2vv.size(), 0.0), lagr1(size_t(nvir) * nocc, 0.0), w2vo1(lagr1.size(), 0.0);
    double e2 = 0;
    if (!check_run()) {
        std::vector<double> c(size_t(n) * n), e(static_cast<size_t>(n));
        rd(c.data(), int64_t(n) * n, 15);
        rd(e.data(), n, 17);
        const std::vector<int32_t> irrep = labels(c, n, m);
        const bool usesym = SYMBLK.nirred > 1;
        const double cut = MP2PAR.cutoff;
        const int p0 = mobasis ? 0 : nocc;  // first MO of the third index
        const int np = m - p0;
        const int64_t t = int64_t(m) * (m + 1) / 2;
        int64_t nai = 0, nij = 0;
        std::vector<double> h, hi(size_t(l2) * n), y(size_t(l2) * np), gs(size_t(n) * n), hq(size_t(n) * m),
            mo(size_t(m) * m), buf(static_cast<size_t>(t));
        std::vector<int32_t> ibuf(static_cast<size_t>(t));
        // ints[(i*np + p-p0)*t + tri(q,r)] = (I p|q r) of the pass.
        std::vector<double> ints;
        for (int pass = 0; pass < passes; ++pass) {
            const auto t0 = std::chrono::steady_clock::now();
            const int first = pass * npo, nt = std::min(npo, nact - first);
            h.assign(size_t(nt) * l2 * n, 0.0);
            DIRMEM.nao = n;
            const double* cp = c.data() + size_t(n) * (nc + first);
            ao_integrals([&](const double* b, const int32_t* ix, int64_t cnt) { onetrf(h.data(), cp, l2, n, nt, b, ix, cnt, 0); },
                         recompute);
            if (PAR.goparr()) pxj_gsumf(2321, h.data(), int64_t(h.size()));
            ints.assign(size_t(nt) * np * t, 0.0);
            for (int i = 0; i < nt; ++i) {
                const int I = nc + first + i;
                for (int nu = 0; nu < n; ++nu)
                    for (int64_t pq = 0; pq < l2; ++pq) hi[size_t(nu) * l2 + pq] = h[size_t(i) + size_t(nt) * (pq + l2 * nu)];
                gemm('N', 'N', int(l2), np, n, hi.data(), int(l2), c.data() + size_t(n) * p0, n, y.data(), int(l2));
                for (int p = std::max(p0, I); p < m; ++p) {
                    if (p < nocc && !mobasis) continue;
                    const double* yp = y.data() + size_t(p - p0) * l2;
                    for (int a = 0; a < n; ++a)
                        for (int b = 0; b <= a; ++b) gs[size_t(a) * n + b] = gs[size_t(b) * n + a] = yp[tri0(a, b)];
                    gemm('N', 'N', n, m, n, gs.data(), n, c.data(), n, hq.data(), n);
                    gemm('T', 'N', m, m, n, c.data(), n, hq.data(), n, mo.data(), m);
                    double* blk = ints.data() + (size_t(i) * np + (p - p0)) * t;
                    for (int q = 0; q < m; ++q)
                        for (int r = 0; r <= q; ++r) {
                            double v = mo[size_t(r) * m + q];
                            if (usesym && !sym2ei(irrep[size_t(I)], irrep[size_t(p)], irrep[size_t(q)], irrep[size_t(r)]))
                                v = 0;
                            if (std::fabs(v) < cut) v = 0;
                            blk[tri0(q, r)] = v;
                        }
                    std::copy(blk, blk + t, buf.begin());
                    const bool virt = p >= nocc;
                    if (virt)
                        for (int q = nocc; q < m; ++q)
                            for (int r = nocc; r <= q; ++r) buf[size_t(tri0(q, r))] = 0;
                    int32_t mm = 0, kk = 0;
                    const int unit = virt ? kMoints : kWork15;
                    own_io([&] { trfwtm(unit, buf.data(), mm, ibuf.data(), kk, t, 1, cut); });
                    if (MP2PRT.debug && mm > 0) trfout(buf.data(), mm, ibuf.data(), kk, m, p + 1, I + 1);
                    (virt ? nai : nij) += mm;
                }
            }
            // Energy, density and Lagrangian pieces of the pass (p2w2n).
            auto X = [&](int i, int p, int q, int r) { return ints[(size_t(i) * np + (p - p0)) * t + size_t(tri0(q, r))]; };
            std::vector<double> tt(size_t(nvir) * nocc * nt);
            const double tcut = 0.1 * cut;
            for (int a = 0; a < nvir; ++a) {
                const int A = nocc + a;
                for (int i = 0; i < nt; ++i) {
                    const int I = nc + first + i;
                    for (int j = 0; j < nocc; ++j)
                        for (int b = 0; b < nvir; ++b) {
                            const int B = nocc + b;
                            double v = (2 * X(i, A, j, B) - X(i, B, j, A)) / (e[size_t(I)] + e[size_t(j)] - e[size_t(A)] - e[size_t(B)]);
                            if (std::fabs(v) < tcut) v = 0;
                            tt[(size_t(i) * nocc + j) * nvir + b] = v;
                        }
                }
                for (int i = 0; i < nt; ++i) {
                    const int I = nc + first + i;
                    for (int kk = nc; kk < nocc; ++kk)
                        for (int b = 0; b < nvir; ++b) {
                            const double tv = tt[(size_t(i) * nocc + kk) * nvir + b];
                            if (tv == 0) continue;
                            const int B = nocc + b;
                            for (int z = 0; z < nocc; ++z) {
                                w2vo1[size_t(z) * nvir + b] -= tv * X(i, A, kk, z);
                                const double iabz = X(i, A, B, z);
                                w2oo[size_t(kk) * nocc + z] -= tv * iabz;
                                if (z >= nc)
                                    p2oo[size_t(kk) * nocc + z] -=
                                        tv * iabz / (e[size_t(z)] + e[size_t(I)] - e[size_t(B)] - e[size_t(A)]);
                                else
                                    p2oo[size_t(kk) * nocc + z] += tv * iabz / (e[size_t(kk)] - e[size_t(z)]);
                            }
                        }
                    for (int j = nc; j < nocc; ++j)
                        for (int b = 0; b < nvir; ++b) {
                            const double tv = tt[(size_t(i) * nocc + j) * nvir + b];
                            if (tv == 0) continue;
                            const int B = nocc + b;
                            for (int cc = 0; cc < nvir; ++cc) {
                                const int C = nocc + cc;
                                const double iacj = X(i, A, C, j);
                                w2vv[size_t(b) * nvir + cc] -= tv * iacj;
                                p2vv[size_t(b) * nvir + cc] +=
                                    tv * iacj / (e[size_t(j)] + e[size_t(I)] - e[size_t(C)] - e[size_t(A)]);
                                lagr1[size_t(j) * nvir + cc] += tv * X(i, A, C, B);
                            }
                        }
                }
            }
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (pr) {
                fwrite(6, "(1X,'PASS #',I4,' TOOK',F10.2,' SECONDS.')", pass + 1, sec);
                flshbf(6);
            }
        }
        for (int z = 0; z < nc; ++z)
            for (int kk = 0; kk < nocc; ++kk) p2oo[size_t(z) * nocc + kk] = p2oo[size_t(kk) * nocc + z];
        // mp2gen
        for (int i = 0; i < nocc; ++i) e2 -= w2oo[size_t(i) * nocc + i];
        for (int i = 0; i < nocc; ++i)
            for (int j = 0; j < nocc; ++j)
                w2oo[size_t(j) * nocc + i] -= 0.5 * (e[size_t(i)] + e[size_t(j)]) * p2oo[size_t(j) * nocc + i];
        for (int a = 0; a < nvir; ++a)
            for (int b = 0; b < nvir; ++b)
                w2vv[size_t(b) * nvir + a] -=
                    0.5 * (e[size_t(nocc + a)] + e[size_t(nocc + b)]) * p2vv[size_t(b) * nvir + a];
        if (nosym) stage_symon();
        const double e0 = ENRGYS.w[7];
        ENRGYS.w[10] = e2;
        ENRGMP.empt2 = e0 + e2;
        if (master) {
            fwrite(6, "(/,1X,'RESULTS OF MOLLER-PLESSET 2ND ORDER CORRECTION ARE',/,13X,'  E(0)=',1X,F20.10,/,13X,"
                      "'  E(1)=',9X,'0.0',/,13X,'  E(2)=',1X,F20.10,/,13X,'E(MP2)=',1X,F20.10,/)",
                   e0, e2, e0 + e2);
        }
        print_matrix(" ----- P2(OCC,OCC)     -----", p2oo.data(), nocc, nocc);
        print_matrix(" ----- P2(VIR,VIR)     -----", p2vv.data(), nvir, nvir);
        print_matrix(" ----- W2(OCC,OCC)     -----", w2oo.data(), nocc, nocc);
        print_matrix(" ----- W2(VIR,VIR)     -----", w2vv.data(), nvir, nvir);
        print_matrix(" ----- LAGRANGIAN (I)  -----", lagr1.data(), nvir, nocc);
        print_matrix(" ----- W2(VIR,OCC) (I) -----", w2vo1.data(), nvir, nocc);
        if (pr)
            fwrite(6, "(1X,'DONE WITH -MP2- GRADIENT TEI TRANFORMATION',/,1X,I10,"
                      "' NON-ZERO [IJ|AB] INTEGRALS WRITTEN TO FILE',I3,/,1X,I10,"
                      "' NON-ZERO [AI|BJ] INTEGRALS WRITTEN TO FILE',I3)",
                   nij, kWork15, nai, kMoints);
    } else if (nosym) {
        stage_symon();
    }
    wr(p2oo.data(), int64_t(nocc) * nocc, 301);
    wr(p2vv.data(), int64_t(nvir) * nvir, 302);
    wr(w2vo1.data(), int64_t(nvir) * nocc, 303);
    wr(lagr1.data(), int64_t(nvir) * nocc, 304);
    wr(w2oo.data(), int64_t(nocc) * nocc, 305);
    wr(w2vv.data(), int64_t(nvir) * nvir, 306);
}

// ------------------------------------------------------------------ Z-vector in the AO basis
void aocphf(const double* c, const double* e, const double* lag, double* z, int n, int nocc, int nvir, int maxitc) {
    const int64_t nn = int64_t(nvir) * nocc, l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> zold(static_cast<size_t>(nn)), znew(static_cast<size_t>(nn)), err(static_cast<size_t>(nn)), dp(static_cast<size_t>(l2)), f(size_t(n) * n),
        fp(static_cast<size_t>(l2));
    auto denom = [&](int64_t ai) { return e[nocc + ai % nvir] - e[ai / nvir]; };
    for (int64_t ai = 0; ai < nn; ++ai) zold[size_t(ai)] = lag[ai] / denom(ai);
    CpDiis diis;
    diis.reset(DIISSO.maxdii);
    const bool pr = PAR.maswrk && OUTPUT.nprint != -5;
    double errv = 0, prev = 0;
    int it = 0;
    for (it = 1; it <= maxitc; ++it) {
        std::vector<double> zero(size_t(nocc) * nocc, 0.0), zv(size_t(nvir) * nvir, 0.0);
        mpgtrp(zero.data(), zv.data(), zold.data(), c, n, nocc, nvir, dp.data());
        flmat(dp.data(), f.data(), fp.data(), n);
        vo_block(f.data(), c, n, nocc, nvir, znew.data());
        for (int64_t ai = 0; ai < nn; ++ai) znew[size_t(ai)] = (lag[ai] - znew[size_t(ai)]) / denom(ai);
        if (it > 1) {
            for (int64_t ai = 0; ai < nn; ++ai) err[size_t(ai)] = znew[size_t(ai)] - zold[size_t(ai)];
            const double keep = DIISSO.ethrsh;
            DIISSO.ethrsh = std::max(5.0, keep);
            cpdiis(diis, znew.data(), err.data(), nn, DIISSO.ethrsh);
            DIISSO.ethrsh = keep;
        }
        double s = 0;
        for (int64_t ai = 0; ai < nn; ++ai) s += (znew[size_t(ai)] - zold[size_t(ai)]) * (znew[size_t(ai)] - zold[size_t(ai)]);
        prev = errv;
        errv = nn > 0 ? std::sqrt(s / double(nn)) : 0.0;
        if (pr) fwrite(6, "(1X,'MAXIMUM Z-VECTOR ERROR=',1P,E13.6)", errv);
        if (errv < 1.0e-10 && it > 1) {
            if (PAR.maswrk) fwrite(6, "(1X,'.....',I4,' CPHF DIIS ITERATIONS CARRIED OUT .....',/)", it);
            std::copy(znew.begin(), znew.end(), z);
            print_matrix(" PAI(VIRT,OCC)", z, nvir, nocc);
            return;
        }
        zold = znew;
    }
    if (PAR.maswrk) {
        fwrite(6, "(1X,'.....',I4,' CPHF DIIS ITERATIONS CARRIED OUT .....',/)", maxitc);
        fwrite(6, "(1X,'AOCPHF: TOO MANY ITERATIONS IN THE CPHF',/,1X,'   FINAL ITERATION Z-MATRIX ERROR=',1P,E13.6,/,"
                  "1X,'PREVIOUS ITERATION Z-MATRIX ERROR=',1P,E13.6,/,1X,' CPHF CONVERGENCE CRITERION IS',1P,E13.6,/,"
                  "1X,'PLEASE RECONSIDER:',/,5X,'IF THE SCF HAS CONVERGED TO THE RIGHT ORBITAL',' OCCUPANCY OR NOT',/,"
                  "5X,'IF THIS CHEMICAL SYSTEM IS A SINGLE',' REFERENCE WAVEFUNCTION OR NOT.',/,/,"
                  "1X,'IF YOU BELIEVE A SINGLE REFERENCE WAVEFUNCTION IS',' APPROPRIATE,',/,"
                  "1X,'AND IF AND ONLY IF THE CPHF ITERATIONS ABOVE SEEM TO',' BE CONVERGING,',/,"
                  "1X,'INCREASE -MAXITC- (UNDOCUMENTED) IN $MP2 OR $CIS.')",
               errv, prev, 1.0e-10);
    }
    abrt();
}

namespace {

// The non-separable two-particle density, half back-transformed, one block per (active I, AO).
void mamnls(const double* c, const double* e, int n, int nocc, int nc, int nvir, int m, double cut) {
    const int nact = nocc - nc;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, t = int64_t(m) * (m + 1) / 2;
    if (MP2PRT.print) fwrite(6, "(/,1X,'FORMING NON-SEPARABLE PART OF THE MP2 2ND ORDER',' DENSITY MATRIX...')");
    own_io([&] {
        seqrew(kWork16);
        seqrew(kMoints);
    });
    std::vector<double> tb(size_t(nvir) * nvir * std::max(nact, 1)), blk(size_t(std::max(t, l2))), x(size_t(nvir) * nvir),
        s(size_t(n) * n), tmp(size_t(n) * std::max(nvir, 1)), gam(size_t(l2) * n), col(static_cast<size_t>(l2));
    std::vector<int32_t> ib(size_t(std::max(t, l2)));
    const double* cv = c + size_t(n) * nocc;
    int64_t total = 0;
    for (int i = 0; i < nact; ++i) {
        const int I = nc + i;
        for (int a = 0; a < nvir; ++a) {
            int32_t mm = 0, kk = 0;
            own_io([&] { trfrd(kMoints, blk.data(), mm, ib.data(), kk, t); });
            for (int j = 0; j < nact; ++j)
                for (int b = 0; b < nvir; ++b) tb[(size_t(j) * nvir + a) * nvir + b] = blk[size_t(tri0(nocc + b, nc + j))];
        }
        std::fill(gam.begin(), gam.end(), 0.0);
        for (int j = 0; j < nact; ++j) {
            const int J = nc + j;
            for (int a = 0; a < nvir; ++a)
                for (int b = 0; b < nvir; ++b) {
                    const double iajb = tb[(size_t(j) * nvir + a) * nvir + b], ibja = tb[(size_t(j) * nvir + b) * nvir + a];
                    x[size_t(b) * nvir + a] = 2 * (2 * iajb - ibja) /
                                              (e[size_t(I)] + e[size_t(J)] - e[size_t(nocc + a)] - e[size_t(nocc + b)]);
                }
            gemm('N', 'N', n, nvir, nvir, cv, n, x.data(), nvir, tmp.data(), n);
            gemm('N', 'T', n, n, nvir, tmp.data(), n, cv, n, s.data(), n);
            const double* cj = c + size_t(n) * J;
            for (int mu = 0; mu < n; ++mu) {
                double* g = gam.data() + size_t(mu) * l2;
                for (int nu = 0; nu < n; ++nu)
                    for (int la = 0; la <= nu; ++la)
                        g[tri0(nu, la)] += s[size_t(la) * n + mu] * cj[nu] + s[size_t(nu) * n + mu] * cj[la];
            }
        }
        for (int mu = 0; mu < n; ++mu) {
            std::copy(gam.begin() + size_t(mu) * l2, gam.begin() + size_t(mu + 1) * l2, col.begin());
            int32_t mm = 0, kk = 0;
            own_io([&] { trfwtm(kWork16, col.data(), mm, ib.data(), kk, l2, 1, cut); });
            total += mm;
        }
    }
    if (MP2PRT.print) fwrite(6, "(1X,I12,' -2DM- ELEMENTS WRITTEN ON FILE',I3)", total, kWork16);
}

}  // namespace

// ------------------------------------------------------------------ second stage
void mp2grd() {
    const Counts k = counts();
    const int n = k.n, m = k.m, nocc = k.nocc, nc = k.nc, nvir = k.nvir;
    const int64_t l2 = k.l2, nn = int64_t(nvir) * nocc;
    const bool master = PAR.maswrk != 0;
    MP2PRT.print = master && OUTPUT.nprint != -5;
    const bool pr = MP2PRT.print;
    if (pr) fwrite(6, "(/,10X,21(1H-),/,10X,'CPHF FOR MP2 GRADIENT',/,10X,21(1H-))");
    const bool nosym = mp2_without_symmetry();
    if (nosym) stage_symoff();
    std::vector<double> c(size_t(n) * n), e(static_cast<size_t>(n)), lag(size_t(std::max<int64_t>(nn, 1)), 0.0);
    const bool check = check_run();
    auto t0 = std::chrono::steady_clock::now();
    auto lap = [&]() {
        const auto t1 = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        t0 = t1;
        return s;
    };
    std::vector<double> p2oo(size_t(nocc) * nocc), p2vv(size_t(nvir) * nvir), w2vo1(static_cast<size_t>(nn)), w2oo(p2oo.size()),
        w2vv(p2vv.size()), dp(static_cast<size_t>(l2)), g(size_t(n) * n), gp(static_cast<size_t>(l2));
    if (!check) {
        rd(c.data(), int64_t(n) * n, 15);
        rd(e.data(), n, 17);
        // mp2lai: the full Lagrangian.
        rd(p2oo.data(), int64_t(nocc) * nocc, 301);
        rd(p2vv.data(), int64_t(nvir) * nvir, 302);
        mpgtrp(p2oo.data(), p2vv.data(), nullptr, c.data(), n, nocc, nvir, dp.data());
        flmat(dp.data(), g.data(), gp.data(), n);
        rd(lag.data(), nn, 304);
        std::vector<double> vo(static_cast<size_t>(nn));
        vo_block(g.data(), c.data(), n, nocc, nvir, vo.data());
        rd(w2vo1.data(), nn, 303);
        for (int64_t ai = 0; ai < nn; ++ai) lag[size_t(ai)] = -(w2vo1[size_t(ai)] + lag[size_t(ai)] + vo[size_t(ai)]);
        if (MP2PRT.debug) {
            if (pr) fwrite(6, "(/,' --- LAGRANGIAN ---',/)");
            prsq(lag.data(), nocc, nvir, nvir);
        }
    }
    if (pr) fwrite(6, "(/,' -MP2- LAGRANGIAN     TOOK = ',F10.3,' SECONDS')", lap());
    flshbf(6);
    std::vector<double> z(size_t(std::max<int64_t>(nn, 1)), 0.0);
    if (master) fwrite(6, "(/,' ..... SOLVING CPHF IN THE AO BASIS .....')");
    if (!check) aocphf(c.data(), e.data(), lag.data(), z.data(), n, nocc, nvir, MP2PAR.maxitc);
    if (nosym) stage_symon();
    if (pr) fwrite(6, "(' -MP2- CPHF EQUATIONS TOOK = ',F10.3,' SECONDS')", lap());
    flshbf(6);
    if (!check) {
        rd(w2oo.data(), int64_t(nocc) * nocc, 305);
        std::vector<double> p2(static_cast<size_t>(l2)), w(static_cast<size_t>(l2));
        mpgtrp(p2oo.data(), p2vv.data(), z.data(), c.data(), n, nocc, nvir, p2.data());
        wr(p2.data(), l2, 307);
        // w2ijao: W2OO -= Co' G(P2) Co; W2VO1 -= e_i Z.
        flmat(p2.data(), g.data(), gp.data(), n);
        std::vector<double> t(size_t(n) * std::max(nocc, 1)), oo(size_t(nocc) * nocc);
        if (nocc > 0) {
            gemm('N', 'N', n, nocc, n, g.data(), n, c.data(), n, t.data(), n);
            gemm('T', 'N', nocc, nocc, n, c.data(), n, t.data(), n, oo.data(), nocc);
        }
        for (size_t q = 0; q < oo.size(); ++q) w2oo[q] -= oo[q];
        for (int i = 0; i < nocc; ++i)
            for (int a = 0; a < nvir; ++a) w2vo1[size_t(i) * nvir + a] -= e[size_t(i)] * z[size_t(i) * nvir + a];
        rd(w2vv.data(), int64_t(nvir) * nvir, 306);
        mpgtrp(w2oo.data(), w2vv.data(), w2vo1.data(), c.data(), n, nocc, nvir, w.data());
        // mpwmp2: the SCF part of W, then records 309, 16 and 308.
        for (int mu = 0; mu < n; ++mu)
            for (int nu = 0; nu <= mu; ++nu) {
                double s = 0;
                for (int i = 0; i < nocc; ++i) s += e[size_t(i)] * c[size_t(i) * n + mu] * c[size_t(i) * n + nu];
                w[size_t(tri0(mu, nu))] -= 2 * s;
            }
        wr(w.data(), l2, 309);
        std::vector<double> d(static_cast<size_t>(l2));
        rd(d.data(), l2, 16);
        wr(d.data(), l2, 308);
        for (int64_t q = 0; q < l2; ++q) d[size_t(q)] += p2[size_t(q)];
        wr(d.data(), l2, 16);
        if (pr) fwrite(6, "(' -MP2- W2(OCC,OCC)    TOOK = ',F10.3,' SECONDS')", lap());
        if (master) lwrite(6, "..... DONE WITH MP2 CPHF AND DENSITY .....");
        timit(1);
    }
    if (OUTPUT.nprint != -5) mp2nos();
    ENRGYS.w[3] = ENRGMP.empt2;
    put_energy_record();
    if (MP2PAR.mp2prp != 0) return;
    const int64_t need = int64_t(nvir) * nvir * (nocc - nc) + 2 * int64_t(n) * n + int64_t(n) * l2 + n + 1;
    const int64_t have = gotfm();
    if (have < need) {
        if (master)
            fwrite(6, "(/,' OUT OF MEMORY FOR 2DM TRANSFORMATION',/,' INCREASE MEMORY SIZE BY AT LEAST ',I10,' WORDS',/)",
                   need - have);
        abrt();
    }
    if (!check) mamnls(c.data(), e.data(), n, nocc, nc, nvir, m, MP2PAR.cutoff);
    if (master) lwrite(6, "..... DONE WITH MP2 2DM .....");
    timit(1);
}

// ------------------------------------------------------------------ natural orbitals
void mp2nos() {
    const int n = MP2PAR.nbf, mq = INFOA.nqmt;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    if (check_run()) return;
    std::vector<double> occ(static_cast<size_t>(n)), v(size_t(8) * n), pt(static_cast<size_t>(l2)), pw(static_cast<size_t>(l2)), vec(size_t(n) * n),
        q(size_t(n) * n), w(size_t(n) * n);
    std::vector<int32_t> iw(static_cast<size_t>(n));
    uhfnos(occ.data(), iw.data(), v.data(), pt.data(), pw.data(), vec.data(), q.data(), w.data(), mq, n, int(l2), 1);
    double prin = 0, sec = 0;
    for (int k = 0; k < mq; ++k) (k < MP2PAR.noa ? prin : sec) += occ[size_t(k)];
    if (PAR.maswrk) {
        fwrite(6, "(/,1X,'MP2 NATURAL ORBITAL OCCUPATION NUMBERS ARE')");
        for (int k = 0; k < mq; k += 10) {
            std::string line = " ";
            for (int j = k; j < std::min(mq, k + 10); ++j) {
                char b[16];
                std::snprintf(b, sizeof b, "%7.4f", occ[size_t(j)]);
                line += b;
            }
            fwrite(6, "(A)", line);
        }
        fwrite(6, "(/,1X,'THERE ARE',F11.4,' ELECTRONS IN PRINCIPAL MP2 NATURAL ORBITALS.')", prin);
        fwrite(6, "(/,1X,'THERE ARE',F11.4,' ELECTRONS IN SECONDARY MP2 NATURAL ORBITALS.')", sec);
        fwrite(6, "(1X,'THE MP2 NATURAL ORBITALS HAVE BEEN PUNCHED.')");
        fwrite(7, "('MP2 NATURAL ORBITALS, E(MP2)=',F20.10)", ENRGMP.empt2);
        fwrite(7, "(' $VEC')");
    }
    pusql(vec.data(), mq, n, n);
    if (PAR.maswrk) fwrite(7, "(' $END')");
    flshbf(7);
}

}  // namespace korvid
