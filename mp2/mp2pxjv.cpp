// The three-virtual part of the distributed RHF-MP2 Lagrangian. The (VV|VO) integrals are never
// formed: the exchange array is turned into amplitudes carried back to the AO basis, and each shell
// pair (I, J) takes its amplitude rows, half-transforms its quartets (IK|JL) to one occupied index
// and contracts them at once. A process holds one shell pair's buffers (2 MX^2 N O words) and its
// amplitude rows; the exchange integrals are restored at the end.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/run.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "mp2/mp2pxj.h"
#include "mp2/mp2zuv_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

inline int64_t T(int64_t n) { return n * (n + 1) / 2; }
inline int64_t pk(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }
inline int nfun(int s) { return NSHEL.kmax[s] - NSHEL.kmin[s] + 1; }

void say(const char* fmt) {
    if (!PAR.maswrk) return;
    fwrite(IOFILE.iw, fmt);
    std::fflush(nullptr);
}

// y(0..o) += s * w(p) * h (o x n, occupied fastest) * d(0..n); w = 1 when null.
void hdot(const double* h, const double* d, double s, int n, int o, double* y, const double* w = nullptr) {
    for (int l = 0; l < n; ++l) {
        const double f = s * d[l];
        if (f == 0) continue;
        const double* hl = h + size_t(o) * l;
        if (w)
            for (int p = 0; p < o; ++p) y[p] += f * w[p] * hl[p];
        else
            for (int p = 0; p < o; ++p) y[p] += f * hl[p];
    }
}

}  // namespace

void trano(const QuartetLookup& qt, const double* g, double f, int si, int sk, int sj, int sl, int n, double* y) {
    const int ni = nfun(si), nk = nfun(sk), nj = nfun(sj), nl = nfun(sl);
    const int lk = NSHEL.kloc[sk] - 1, ll = NSHEL.kloc[sl] - 1;
    const size_t n2 = size_t(n) * n;
    // With no coincident shells in the engine's order every integral sits at a fixed stride per
    // component; otherwise the lookup folds the canonical halves.
    const bool plain = qt.sh[0] != qt.sh[1] && qt.sh[2] != qt.sh[3] && !(qt.sh[0] == qt.sh[2] && qt.sh[1] == qt.sh[3]);
    int64_t st[4];
    for (int x = 0; x < 4; ++x) st[x] = qt.st[qt.pos[x]];
    for (int mu = 0; mu < ni; ++mu)
        for (int nu = 0; nu < nj; ++nu) {
            double* ym = y + n2 * size_t(mu * nj + nu);
            for (int sg = 0; sg < nl; ++sg) {
                double* col = ym + size_t(n) * (ll + sg) + lk;
                for (int la = 0; la < nk; ++la)
                    col[la] = f * (plain ? g[mu * st[0] + la * st[1] + nu * st[2] + sg * st[3]] : qt.get(g, mu, la, nu, sg));
            }
        }
}

void trano_finish(const double* y, int ncp, const double* ct, int n, int o, double* h1, double* h2) {
    const size_t n2 = size_t(n) * n, slice = size_t(n) * o;
    for (int cp = 0; cp < ncp; ++cp) {
        dgemm('N', 'T', o, n, n, ct, o, y + n2 * cp, n, h1 + slice * cp, o);
        dgemm('N', 'N', o, n, n, ct, o, y + n2 * cp, n, h2 + slice * cp, o);
    }
}

void sumao(const double* x, const double* h1, const double* h2, double* lam, const double* dv, int si, int sj,
           int n, int o, int c, const double* hw) {
    const int ni = nfun(si), nj = nfun(sj), a = o - c;
    const int li = NSHEL.kloc[si] - 1, lj = NSHEL.kloc[sj] - 1;
    const size_t slice = size_t(n) * o;
    for (int m = 0; m < ni; ++m)
        for (int k = 0; k < nj; ++k) {
            const int mu = li + m, nu = lj + k;
            if (si == sj && k > m) continue;
            const double* xm = x + size_t(a) * a * size_t(m * nj + k);
            const double* a1 = h1 + slice * size_t(m * nj + k);
            const double* a2 = h2 + slice * size_t(m * nj + k);
            // Amplitude term over active orbitals: lam(p, .) += sum_q x(q, p) h1(q, .).
            if (a > 0) dgemm('T', 'N', a, n, a, xm, a, a1 + c, o, lam + c, o, 1.0);
            // (2J - K)[Dv] with the occupied index carried by h1.
            hdot(a1, dv + size_t(n) * mu, 2.0, n, o, lam + size_t(o) * nu, hw);
            hdot(a1, dv + size_t(n) * nu, -0.5, n, o, lam + size_t(o) * mu, hw);
            const double dmn = -0.5 * dv[size_t(mu) + size_t(n) * nu];
            auto all = [&](const double* h) {
                if (dmn == 0) return;
                if (hw)
                    for (size_t z = 0; z < slice; ++z) lam[z] += dmn * hw[z % size_t(o)] * h[z];
                else
                    for (size_t z = 0; z < slice; ++z) lam[z] += dmn * h[z];
            };
            all(a1);
            if (mu == nu) continue;
            // The pair seen the other way round, from h2.
            if (a > 0) dgemm('N', 'N', a, n, a, xm, a, a2 + c, o, lam + c, o, 1.0);
            hdot(a2, dv + size_t(n) * nu, 2.0, n, o, lam + size_t(o) * mu, hw);
            hdot(a2, dv + size_t(n) * mu, -0.5, n, o, lam + size_t(o) * nu, hw);
            all(a2);
        }
}

int32_t mkvvvo(int hx, const double* cmo, const double* dv, const double* schwarz, int n, int o, int c,
               double* lam, const double* wocc) {
    say("(6X,'COMPUTING (VV|VO) INTEGRAL CLASS ')");
    const int nsh = NSHEL.nshell, a = o - c;
    int mx = 4;
    for (int s = 1; s <= nsh; ++s) mx = std::max(mx, nfun(s));
    const size_t mx2 = size_t(mx) * mx, slice = size_t(n) * o;
    std::vector<double> g(mx2 * mx2 + 16), h(2 * mx2 * slice), xa(std::max<size_t>(mx2 * a * a, 1)), buf,
        ct(std::max<size_t>(slice, 1));
    for (int p = 0; p < o; ++p)
        for (int l = 0; l < n; ++l) ct[size_t(p) + size_t(o) * l] = cmo[size_t(l) + size_t(n) * p];
    // Density terms of a singly occupied orbital carry half the weight of a doubly occupied one.
    std::vector<double> hw(size_t(std::max(o, 1)), 1.0);
    if (wocc)
        for (int p = 0; p < o; ++p) hw[size_t(p)] = 0.5 * wocc[p];
    set_quartet_layout();
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    const double cutoff = SHLT.cutoff;
    int32_t skipped = 0;
    const bool dynamic = PAR.ibtyp == 1;
    int64_t next = 0;
    if (dynamic) {
        pxj_dlbreset();
        pxj_dlbnext(next);
    }
    QuartetLookup qt;
    std::vector<double> yq;
    // The amplitudes of the next shell pair are read while this one is worked on (those of the
    // ZAPT2 gradient are fetched when needed).
    const std::vector<std::pair<int, int>> tasks = shell_pair_tasks();
    const int64_t ntask = int64_t(tasks.size());
    const bool ahead = a > 0 && !wocc;
    int64_t task = dynamic ? next : PAR.me;
    if (ahead && task < ntask) getamps_start(hx, n, o, c, tasks[size_t(task)].first, tasks[size_t(task)].second, buf);
    while (task < ntask) {
        const int si = tasks[size_t(task)].first, sj = tasks[size_t(task)].second;
        if (a > 0 && wocc)
            getampsz(hx, n, o, c, wocc, si, sj, xa.data(), buf);
        else if (ahead)
            getamps_finish(o, c, si, sj, xa.data(), buf);
        int64_t after = task + PAR.nproc;
        if (dynamic) pxj_dlbnext(after);
        if (ahead && after < ntask)
            getamps_start(hx, n, o, c, tasks[size_t(after)].first, tasks[size_t(after)].second, buf);
        task = after;
        const size_t half = slice * size_t(nfun(si) * nfun(sj));
        const int ncp = nfun(si) * nfun(sj);
        yq.assign(size_t(ncp) * n * n, 0.0);
        double* h1 = h.data();
        double* h2 = h.data() + half;
        for (int sk = 1; sk <= nsh; ++sk)
            for (int sl = 1; sl <= nsh; ++sl) {
                const double f = symikjl(si, sk, sj, sl);
                if (f <= 0) continue;
                if (f * schwarz[pk(si, sk) - 1] * schwarz[pk(sj, sl) - 1] < cutoff) {
                    ++skipped;
                    continue;
                }
                shellquart(si, sk, sj, sl, g.data());
                qt.setup(si, sk, sj, sl);
                trano(qt, g.data(), f, si, sk, sj, sl, n, yq.data());
            }
        trano_finish(yq.data(), ncp, ct.data(), n, o, h1, h2);
        sumao(xa.data(), h1, h2, lam, dv, si, sj, n, o, c, wocc ? hw.data() : nullptr);
    }
    return skipped;
}

void mkvovo(int hx, const double* e, const double* cmo, int n, int o, int v) {
    say("(6X,'RESTORING (VO|VO) INTEGRAL CLASS')");
    if (v <= 0) return;
    const int64_t n2 = int64_t(n) * n;
    std::vector<double> s(static_cast<size_t>(T(n))), sq(static_cast<size_t>(n2)), y(size_t(v) * n),
        col(static_cast<size_t>(n2)), tr(static_cast<size_t>(n2)), wk(size_t(v) * n), tt(size_t(v) * v);
    daread(IOFILE.idaf, IOFILE.dir(), s.data(), T(n), 12, 0);
    cpytsq(s.data(), sq.data(), n, 1);
    // Y = Cv' S: Y Cv = 1, so Y Tr Y' gives the MO amplitudes back.
    dgemm('T', 'N', v, n, n, cmo + size_t(n) * o, n, sq.data(), n, y.data(), v);
    int ilo, ihi, j1, j2;
    pxj_distrib(hx, PAR.me, ilo, ihi, j1, j2);
    const int nsh = NSHEL.nshell;
    for (int i = 1; i <= o; ++i)
        for (int j = 1; j <= i; ++j) {
            const int cl = int(pk(i, j));
            if (cl < j1 || cl > j2) continue;
            pxj_get(hx, 1, int(n2), cl, cl, col.data());
            for (int si = 1; si <= nsh; ++si) {
                const int li = NSHEL.kloc[si], ni = nfun(si);
                for (int sj = 1; sj <= nsh; ++sj) {
                    const int lj = NSHEL.kloc[sj], nj = nfun(sj);
                    const double* blk = col.data() + int64_t(li - 1) * n + int64_t(lj - 1) * ni;
                    for (int mu = 0; mu < ni; ++mu)
                        for (int nu = 0; nu < nj; ++nu)
                            tr[size_t(lj - 1 + nu) + size_t(n) * (li - 1 + mu)] = blk[mu * nj + nu];
                }
            }
            dgemm('N', 'N', v, n, n, y.data(), v, tr.data(), n, wk.data(), v);
            dgemm('N', 'T', v, v, n, wk.data(), v, y.data(), v, tt.data(), v);
            for (int x = 0; x < v; ++x)
                for (int z = 0; z <= x; ++z) {
                    const double d = e[i - 1] + e[j - 1] - e[o + x] - e[o + z];
                    const double p = d * tt[size_t(x) + size_t(v) * z], q = d * tt[size_t(z) + size_t(v) * x];
                    col[size_t(x) + size_t(v) * z] = (2 * p + q) / 3;
                    col[size_t(z) + size_t(v) * x] = (p + 2 * q) / 3;
                }
            pxj_put(hx, 1, v * v, cl, cl, col.data());
        }
}

void lagvvv(int hx, const double* e, const double* cmo, const double* schwarz, const double* pvv, int n, int o,
            int c, int v, bool labelled, double* w) {
    say("(/6X,'COMPUTING THREE-VIRTUAL CONTRIBUTIONS TO THE',' LAGRANGIAN')");
    if (v <= 0 || o <= 0) return;
    btamps(hx, e, cmo, n, o, c, v, false);
    const int64_t n2 = int64_t(n) * n;
    const double* cv = cmo + size_t(n) * o;
    std::vector<double> dv(static_cast<size_t>(n2)), wk(size_t(n) * v), lam(size_t(n) * o, 0.0);
    dgemm('N', 'N', n, v, v, cv, n, pvv, v, wk.data(), n);
    dgemm('N', 'T', n, n, v, wk.data(), n, cv, n, dv.data(), n);
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < x; ++z) {
            const double s = 0.5 * (dv[size_t(x) + size_t(n) * z] + dv[size_t(z) + size_t(n) * x]);
            dv[size_t(x) + size_t(n) * z] = dv[size_t(z) + size_t(n) * x] = s;
        }
    // Quartets weighted by their orbit sizes give the Lagrangian only after the projection onto
    // rotations of matching labels.
    const int32_t nt = SYMTRY.nt;
    if (!abelpt() || !labelled) SYMTRY.nt = 1;
    int32_t skipped = mkvvvo(hx, cmo, dv.data(), schwarz, n, o, c, lam.data());
    SYMTRY.nt = nt;
    // W(x, p) += sum_lam Cv(lam, x) Lambda(p, lam).
    dgemm('T', 'T', v, o, n, cv, n, lam.data(), o, w, v, 1.0);
    pxj_gsumi(1099, &skipped, 1);
    if (PAR.ibtyp == 1) pxj_dlbreset();
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(6X,'SCHWARZ INEQUALITY TEST SKIPPED ',I10,' INTEGRAL BLOCKS')", skipped);
        std::fflush(nullptr);
    }
    mkvovo(hx, e, cmo, n, o, v);
}

}  // namespace korvid
