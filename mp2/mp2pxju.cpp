// The one-particle stage of the distributed UMP2 gradient. Amplitudes come from the exchange
// columns a process owns (alpha-alpha, beta-beta, alpha-beta); the occupied-occupied pieces from
// rows of the same arrays (virtual-pair loop); the VOOO term from the VOOO classes of the
// transformation; the three-virtual term from one AO-integral pass against the amplitudes of both
// spins carried back to the AO basis, all occupied orbitals of both spins taken as one list. The
// pieces go to the serial code's records, the response is solved on the distributed arrays
// (uzvectr) and the serial code's density steps follow; the same both-spin amplitude array serves
// the two-particle stage (pjkdmp2).
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mp2/mp2_internal.h"
#include "mp2/mp2pxj.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

inline int64_t T(int64_t n) { return n * (n + 1) / 2; }
inline int64_t pk(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }
inline int nfun(int s) { return NSHEL.kmax[s] - NSHEL.kmin[s] + 1; }

void say(bool master, const char* fmt) {
    if (!master) return;
    fwrite(IOFILE.iw, fmt);
    std::fflush(nullptr);
}

// The six pieces of one spin, column-major: p2oo(m, l), p2vv(d, b), w2oo, w2vv, lagr1(d, l) and
// w2vo1(b, m) as the serial code keeps them.
struct Spin {
    int o = 0, c = 0, v = 0;
    const double *cmo = nullptr, *e = nullptr;
    std::vector<double> p2oo, p2vv, w2oo, w2vv, lagr1, w2vo1;
    void init(int o_, int c_, int v_, const double* cm, const double* ee) {
        o = o_, c = c_, v = v_, cmo = cm, e = ee;
        p2oo.assign(size_t(o) * o, 0.0);
        w2oo.assign(p2oo.size(), 0.0);
        p2vv.assign(size_t(v) * v, 0.0);
        w2vv.assign(p2vv.size(), 0.0);
        lagr1.assign(size_t(v) * o, 0.0);
        w2vo1.assign(lagr1.size(), 0.0);
    }
};

// out += s * op(a)' op(b) style products through dgemm with a sign.
void gemm_add(char ta, char tb, int m, int n, int k, double s, const double* a, int lda, const double* b, int ldb,
              double* c, int ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    std::vector<double> t(size_t(m) * n);
    dgemm(ta, tb, m, n, k, a, lda, b, ldb, t.data(), m);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) c[i + size_t(ldc) * j] += s * t[i + size_t(m) * j];
}

// Occupied-occupied pieces of ordered virtual pair (A, B) from U(p, s) = (A p|B s) (o x o, same
// spin) or W(p, Q) = (A p|B Q) (alpha p, beta Q) for the opposite-spin case.
// l active, m every occupied; I runs over the active orbitals of the amplitude's other index.
void oo_same(Spin& s, const std::vector<double>& u, double ea, double eb) {
    const int o = s.o, c = s.c;
    auto U = [&](int p, int q) { return u[size_t(p) + size_t(o) * q]; };
    std::vector<double> t(size_t(o) * o, 0.0);
    for (int I = c; I < o; ++I)
        for (int l = c; l < o; ++l) t[size_t(I) + size_t(o) * l] = (U(I, l) - U(l, I)) / (s.e[I] + s.e[l] - ea - eb);
    for (int l = c; l < o; ++l)
        for (int m = 0; m < o; ++m) {
            double sw = 0, sp = 0;
            for (int I = c; I < o; ++I) {
                const double x = U(I, m) * t[size_t(I) + size_t(o) * l];
                sw += x;
                if (m >= c) sp += x / (s.e[I] + s.e[m] - ea - eb);
            }
            s.w2oo[size_t(m) + size_t(o) * l] -= sw;
            if (m < c)
                s.p2oo[size_t(m) + size_t(o) * l] += sw / (s.e[l] - s.e[m]);
            else
                s.p2oo[size_t(m) + size_t(o) * l] -= sp;
        }
}

// Opposite spin: w(p, q) = (A p|B q), p of spin s (o rows), q of spin t; A of s, B of t.
void oo_opp(Spin& s, const Spin& t, const std::vector<double>& w, double ea, double eb) {
    const int o = s.o, c = s.c;
    auto W = [&](int p, int q) { return w[size_t(p) + size_t(o) * q]; };
    std::vector<double> amp(size_t(o) * t.o, 0.0);
    for (int l = c; l < o; ++l)
        for (int Q = t.c; Q < t.o; ++Q) amp[size_t(l) + size_t(o) * Q] = W(l, Q) / (s.e[l] + t.e[Q] - ea - eb);
    for (int l = c; l < o; ++l)
        for (int m = 0; m < o; ++m) {
            double sw = 0, sp = 0;
            for (int Q = t.c; Q < t.o; ++Q) {
                const double x = W(m, Q) * amp[size_t(l) + size_t(o) * Q];
                sw += x;
                if (m >= c) sp += x / (s.e[m] + t.e[Q] - ea - eb);
            }
            s.w2oo[size_t(m) + size_t(o) * l] -= sw;
            if (m < c)
                s.p2oo[size_t(m) + size_t(o) * l] += sw / (s.e[l] - s.e[m]);
            else
                s.p2oo[size_t(m) + size_t(o) * l] -= sp;
        }
}

// Shell-blocked copy of Tr (n x n): block (I, J), mu' outer, holds Tr(nu, mu).
void shell_blocked(const double* tr, int n, double* out) {
    const int nsh = NSHEL.nshell;
    for (int si = 1; si <= nsh; ++si) {
        const int li = NSHEL.kloc[si], ni = nfun(si);
        for (int sj = 1; sj <= nsh; ++sj) {
            const int lj = NSHEL.kloc[sj], nj = nfun(sj);
            double* blk = out + int64_t(li - 1) * n + int64_t(lj - 1) * ni;
            for (int mu = 0; mu < ni; ++mu)
                for (int nu = 0; nu < nj; ++nu) blk[mu * nj + nu] = tr[size_t(lj - 1 + nu) + size_t(n) * (li - 1 + mu)];
        }
    }
}

}  // namespace

void upar1pdm(const UPxjGradIn& g, bool keep) {
    const int n = g.n, m = g.m;
    const bool master = g.master;
    say(master, "(/6X,'COMPUTING CONTRIBUTIONS TO THE 1-PARTICLE DENSITY',' MATRICES')");
    Spin sp[2];
    sp[0].init(g.o, g.c, m - g.o, g.ca, g.ea);
    sp[1].init(g.ob, g.cb, m - g.ob, g.cb_mo, g.eb);
    const int n2 = n * n;
    const int hsame[2] = {g.hx, g.hbb}, hvsame[2] = {g.hvooo, g.hvbb};

    // Same-spin pairs i > j (both active): t(a, b) = [X(a,b) - X(b,a)] / D, X(a,b) = (a i|b j).
    for (int s = 0; s < 2; ++s) {
        Spin& k = sp[s];
        const int o = k.o, c = k.c, v = k.v;
        if (v <= 0) continue;
        int ilo, ihi, j1, j2;
        pxj_distrib(hsame[s], g.me, ilo, ihi, j1, j2);
        std::vector<double> x(size_t(v) * v), xa(x.size()), t(x.size()), yi(size_t(v) * o), yj(yi.size());
        for (int i = c + 1; i <= o; ++i)
            for (int j = c + 1; j < i; ++j) {
                const int col = int(pk(i, j));
                if (col < j1 || col > j2) continue;
                pxj_get(hsame[s], 1, v * v, col, col, x.data());
                for (int b = 0; b < v; ++b)
                    for (int a = 0; a < v; ++a) {
                        const double d = k.e[i - 1] + k.e[j - 1] - k.e[o + a] - k.e[o + b];
                        const double y = x[a + size_t(v) * b] - x[b + size_t(v) * a];
                        xa[a + size_t(v) * b] = y;
                        t[a + size_t(v) * b] = y / d;
                    }
                gemm_add('T', 'N', v, v, v, 1.0, t.data(), v, t.data(), v, k.p2vv.data(), v);
                gemm_add('T', 'N', v, v, v, -1.0, xa.data(), v, t.data(), v, k.w2vv.data(), v);
                // (A i|j m) and (A j|i m) from the VOOO class.
                for (int z = 1; z <= o; ++z) {
                    const int ci = int(i + int64_t(o) * (pk(j, z) - 1)), cj = int(j + int64_t(o) * (pk(i, z) - 1));
                    pxj_get(hvsame[s], 1, v, ci, ci, yi.data() + size_t(v) * (z - 1));
                    pxj_get(hvsame[s], 1, v, cj, cj, yj.data() + size_t(v) * (z - 1));
                }
                for (size_t q = 0; q < yi.size(); ++q) yi[q] -= yj[q];
                gemm_add('T', 'N', v, o, v, -1.0, t.data(), v, yi.data(), v, k.w2vo1.data(), v);
            }
    }

    // Opposite-spin pairs (alpha p, beta Q): X(b, a) = (b Q|a p), t = X / D.
    {
        Spin &al = sp[0], &be = sp[1];
        const int v = al.v, vb = be.v, o = al.o, ob = be.o;
        int ilo, ihi, j1, j2;
        pxj_distrib(g.hab, g.me, ilo, ihi, j1, j2);
        std::vector<double> x(size_t(vb) * v), t(x.size()), yb(size_t(vb) * o), ya(size_t(v) * ob);
        for (int p = al.c + 1; p <= o && v > 0 && vb > 0; ++p)
            for (int Q = be.c + 1; Q <= ob; ++Q) {
                const int col = (p - 1) * ob + Q;
                if (col < j1 || col > j2) continue;
                pxj_get(g.hab, 1, vb * v, col, col, x.data());
                for (int a = 0; a < v; ++a)
                    for (int b = 0; b < vb; ++b)
                        t[b + size_t(vb) * a] =
                            x[b + size_t(vb) * a] / (al.e[p - 1] + be.e[Q - 1] - al.e[o + a] - be.e[ob + b]);
                gemm_add('T', 'N', v, v, vb, 1.0, t.data(), vb, t.data(), vb, al.p2vv.data(), v);
                gemm_add('T', 'N', v, v, vb, -1.0, x.data(), vb, t.data(), vb, al.w2vv.data(), v);
                gemm_add('N', 'T', vb, vb, v, 1.0, t.data(), vb, t.data(), vb, be.p2vv.data(), vb);
                gemm_add('N', 'T', vb, vb, v, -1.0, x.data(), vb, t.data(), vb, be.w2vv.data(), vb);
                // (B Q|p m) and (A p|Q M).
                for (int z = 1; z <= o; ++z) {
                    const int cz = int(Q + int64_t(ob) * (pk(p, z) - 1));
                    pxj_get(g.hvba, 1, vb, cz, cz, yb.data() + size_t(vb) * (z - 1));
                }
                for (int z = 1; z <= ob; ++z) {
                    const int cz = int(p + int64_t(o) * (pk(Q, z) - 1));
                    pxj_get(g.hvab, 1, v, cz, cz, ya.data() + size_t(v) * (z - 1));
                }
                gemm_add('T', 'N', v, o, vb, -1.0, t.data(), vb, yb.data(), vb, al.w2vo1.data(), v);
                gemm_add('N', 'N', vb, ob, v, -1.0, t.data(), vb, ya.data(), v, be.w2vo1.data(), vb);
            }
    }

    // Virtual pairs in turn for the occupied-occupied pieces.
    int64_t turn = 0;
    for (int s = 0; s < 2; ++s) {
        Spin& k = sp[s];
        const int o = k.o, v = k.v;
        if (v <= 0 || o <= k.c) continue;
        const int to = int(T(o));
        std::vector<double> r1(static_cast<size_t>(to)), r2(r1.size()), u(size_t(o) * o), ut(u.size());
        for (int aa = 1; aa <= v; ++aa)
            for (int bb = 1; bb <= aa; ++bb) {
                if (turn++ % g.np != g.me) continue;
                pxj_get(hsame[s], (bb - 1) * v + aa, (bb - 1) * v + aa, 1, to, r1.data());
                pxj_get(hsame[s], (aa - 1) * v + bb, (aa - 1) * v + bb, 1, to, r2.data());
                for (int p = 1; p <= o; ++p)
                    for (int q = 1; q <= o; ++q) {
                        const double val = p >= q ? r1[pk(p, q) - 1] : r2[pk(p, q) - 1];
                        u[(p - 1) + size_t(o) * (q - 1)] = val;
                        ut[(q - 1) + size_t(o) * (p - 1)] = val;
                    }
                const double ea = k.e[o + aa - 1], eb = k.e[o + bb - 1];
                oo_same(k, u, ea, eb);
                if (aa != bb) oo_same(k, ut, eb, ea);
            }
    }
    {
        Spin &al = sp[0], &be = sp[1];
        const int v = al.v, vb = be.v, o = al.o, ob = be.o;
        if (v > 0 && vb > 0 && o > 0 && ob > 0) {
            // One alpha virtual a at a time: its rows (a-1) vb + b, every b, are one patch.
            std::vector<double> row(size_t(o) * ob), wts(size_t(vb) * o * ob);
            for (int aa = 1; aa <= v; ++aa) {
                if (turn++ % g.np != g.me) continue;
                pxj_get(g.hab, (aa - 1) * vb + 1, aa * vb, 1, o * ob, wts.data());
                for (int bb = 1; bb <= vb; ++bb) {
                    // Row (a-1) vb + b over columns (p-1) ob + Q: (b Q|a p) = W(p, Q).
                    const double* wt = wts.data() + (bb - 1);
                    for (int p = 0; p < o; ++p)
                        for (int q = 0; q < ob; ++q)
                            row[size_t(p) + size_t(o) * q] = wt[size_t(vb) * (size_t(p) * ob + q)];
                    const double ea = al.e[o + aa - 1], eb = be.e[ob + bb - 1];
                    oo_opp(al, be, row, ea, eb);
                    std::vector<double> tr(size_t(ob) * o);
                    for (int p = 0; p < o; ++p)
                        for (int q = 0; q < ob; ++q) tr[size_t(q) + size_t(ob) * p] = row[size_t(p) + size_t(o) * q];
                    oo_opp(be, al, tr, eb, ea);
                }
            }
        }
    }
    int tag = 1101;
    for (Spin& k : sp)
        for (auto* vec : {&k.p2oo, &k.p2vv, &k.w2oo, &k.w2vv, &k.w2vo1})
            if (!vec->empty()) pxj_gsumf(tag++, vec->data(), int64_t(vec->size()));
    for (Spin& k : sp)
        for (int cc = 0; cc < k.o; ++cc)
            for (int kk = 0; kk < k.c; ++kk) k.p2oo[size_t(cc) + size_t(k.o) * kk] = k.p2oo[size_t(kk) + size_t(k.o) * cc];

    // Three-virtual term: one list of occupied orbitals, alpha core, beta core, alpha active, beta
    // active; column (p, q), p > q, holds Cv(p) t_pq Cv(q)' with t's first virtual index on p.
    say(master, "(/6X,'COMPUTING THREE-VIRTUAL CONTRIBUTIONS TO THE',' LAGRANGIAN')");
    const int o = sp[0].o, ob = sp[1].o, c = sp[0].c, cb = sp[1].c, ot = o + ob, ct = c + cb;
    auto ma = [&](int i) { return i <= c ? i : cb + i; };
    auto mb = [&](int j) { return j <= cb ? c + j : o + j; };
    if (ot > ct) {
        int hc = -1;
        pxj_create(n2, int(T(ot)), hc);
        std::vector<double> x, t, wk, tr(static_cast<size_t>(n2)), blk(static_cast<size_t>(n2));
        auto put = [&](int p, int q, const double* cp, int vp, const double* cq, int vq, const double* tt) {
            wk.assign(size_t(n) * std::max(vq, 1), 0.0);
            dgemm('N', 'N', n, vq, vp, cp, n, tt, vp, wk.data(), n);
            dgemm('N', 'T', n, n, vq, wk.data(), n, cq, n, tr.data(), n);
            shell_blocked(tr.data(), n, blk.data());
            const int col = int(pk(p, q));
            pxj_put(hc, 1, n2, col, col, blk.data());
        };
        for (int s = 0; s < 2; ++s) {
            Spin& k = sp[s];
            const int v = k.v;
            if (v <= 0) continue;
            int ilo, ihi, j1, j2;
            pxj_distrib(hsame[s], g.me, ilo, ihi, j1, j2);
            x.resize(size_t(v) * v), t.resize(x.size());
            const double* cv = k.cmo + size_t(n) * k.o;
            for (int i = k.c + 1; i <= k.o; ++i)
                for (int j = k.c + 1; j < i; ++j) {
                    const int col = int(pk(i, j));
                    if (col < j1 || col > j2) continue;
                    pxj_get(hsame[s], 1, v * v, col, col, x.data());
                    for (int b = 0; b < v; ++b)
                        for (int a = 0; a < v; ++a)
                            t[a + size_t(v) * b] = (x[a + size_t(v) * b] - x[b + size_t(v) * a]) /
                                                   (k.e[i - 1] + k.e[j - 1] - k.e[k.o + a] - k.e[k.o + b]);
                    const int p = s ? mb(i) : ma(i), q = s ? mb(j) : ma(j);
                    put(p, q, cv, v, cv, v, t.data());
                }
        }
        {
            Spin &al = sp[0], &be = sp[1];
            const int v = al.v, vb = be.v;
            int ilo, ihi, j1, j2;
            pxj_distrib(g.hab, g.me, ilo, ihi, j1, j2);
            x.resize(size_t(vb) * v), t.resize(x.size());
            for (int p = c + 1; p <= o && v > 0 && vb > 0; ++p)
                for (int Q = cb + 1; Q <= ob; ++Q) {
                    const int col = (p - 1) * ob + Q;
                    if (col < j1 || col > j2) continue;
                    pxj_get(g.hab, 1, vb * v, col, col, x.data());
                    for (int a = 0; a < v; ++a)
                        for (int b = 0; b < vb; ++b)
                            t[b + size_t(vb) * a] =
                                x[b + size_t(vb) * a] / (al.e[p - 1] + be.e[Q - 1] - al.e[o + a] - be.e[ob + b]);
                    put(mb(Q), ma(p), be.cmo + size_t(n) * ob, vb, al.cmo + size_t(n) * o, v, t.data());
                }
        }
        pxj_sync(9101);
        std::vector<double> cc(size_t(n) * ot), dv(size_t(n2), 0.0), lam(size_t(ot) * n, 0.0);
        for (int i = 1; i <= o; ++i) std::copy(g.ca + size_t(n) * (i - 1), g.ca + size_t(n) * i, cc.begin() + size_t(n) * (ma(i) - 1));
        for (int j = 1; j <= ob; ++j)
            std::copy(g.cb_mo + size_t(n) * (j - 1), g.cb_mo + size_t(n) * j, cc.begin() + size_t(n) * (mb(j) - 1));
        // Symmetry-unique quartets weighted by their orbit sizes give the Lagrangian's elements
        // between orbitals of the same label; the others, zero, are set so below. Without labels
        // every quartet is visited.
        const bool sym = g.labelled && abelpt();
        const int32_t nt = SYMTRY.nt;
        if (!sym) SYMTRY.nt = 1;
        int32_t skipped = mkvvvo(hc, cc.data(), dv.data(), g.schwarz, n, ot, ct, lam.data());
        SYMTRY.nt = nt;
        pxj_gsumf(1199, lam.data(), int64_t(lam.size()));
        pxj_gsumi(1198, &skipped, 1);
        if (PAR.ibtyp == 1) pxj_dlbreset();
        if (master) {
            fwrite(IOFILE.iw, "(6X,'SCHWARZ INEQUALITY TEST SKIPPED ',I10,' INTEGRAL BLOCKS')", skipped);
            std::fflush(nullptr);
        }
        pxj_sync(9102);
        if (keep) {
            UPXJ2.handle = hc, UPXJ2.o = ot, UPXJ2.c = ct;
            UPXJ2.cmo = cc;
        } else {
            pxj_destroy(hc);
        }
        for (int s = 0; s < 2; ++s) {
            Spin& k = sp[s];
            const double* cv = k.cmo + size_t(n) * k.o;
            for (int l = k.c + 1; l <= k.o; ++l) {
                const int row = (s ? mb(l) : ma(l)) - 1;
                const int32_t* lab = s ? g.lb : g.la;
                for (int d = 0; d < k.v; ++d) {
                    if (sym && lab[k.o + d] != lab[l - 1]) continue;
                    double sum = 0;
                    for (int la = 0; la < n; ++la) sum += cv[size_t(la) + size_t(n) * d] * lam[size_t(row) + size_t(ot) * la];
                    k.lagr1[size_t(d) + size_t(k.v) * (l - 1)] = sum;
                }
            }
        }
    }

    for (Spin& k : sp) {
        for (int l = 0; l < k.o; ++l)
            for (int mm = 0; mm < k.o; ++mm)
                k.w2oo[size_t(mm) + size_t(k.o) * l] -= 0.5 * k.p2oo[size_t(mm) + size_t(k.o) * l] * (k.e[mm] + k.e[l]);
        for (int b = 0; b < k.v; ++b)
            for (int a = 0; a < k.v; ++a)
                k.w2vv[size_t(a) + size_t(k.v) * b] -= 0.5 * k.p2vv[size_t(a) + size_t(k.v) * b] * (k.e[k.o + a] + k.e[k.o + b]);
    }
    for (int s = 0; s < 2; ++s) {
        Spin& k = sp[s];
        const int base = s == 0 ? 411 : 421;
        const int64_t O = k.o, V = k.v;
        auto wr = [&](std::vector<double>& vec, int64_t len, int rec) {
            dawrit(IOFILE.idaf, IOFILE.dir(), vec.data(), len, rec, 0);
        };
        wr(k.p2oo, O * O, base);
        wr(k.p2vv, V * V, base + 1);
        wr(k.w2vo1, V * O, base + 2);
        wr(k.lagr1, V * O, base + 3);
        wr(k.w2oo, O * O, base + 4);
        wr(k.w2vv, V * V, base + 5);
    }
    // The response on the same arrays: the Hessian products from the exchange and VVOO columns
    // each process holds, the iteration history in distributed arrays.
    UZvecIn uz;
    const std::vector<int32_t> nolabel(static_cast<size_t>(m), 0);
    uz.o = g.o, uz.ob = g.ob, uz.m = m, uz.ea = g.ea, uz.eb = g.eb;
    uz.la = g.labelled ? g.la : nolabel.data(), uz.lb = g.labelled ? g.lb : nolabel.data();
    uz.hx = g.hx, uz.hbb = g.hbb, uz.hab = g.hab, uz.hvv = g.hvv, uz.hvvb = g.hvvb, uz.maxitc = MP2PAR.maxitc;
    const UmpResponse solve = [&uz](const double* const lag[2], double* const z[2]) {
        uzvectr_full(uz, lag[0], lag[1], z[0], z[1]);
    };
    umpgrd(false, &solve);
}

}  // namespace korvid
