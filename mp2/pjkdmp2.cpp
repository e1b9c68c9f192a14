// The two-particle stage of the distributed RHF-MP2 gradient. The exchange array, kept by the MP2
// step, is turned into amplitudes carried back to the AO basis; each shell pair (I, J) fetches its
// rows once, carries the occupied indices back shell K by shell K, and the two-particle density of
// every quartet (IK|JL) is formed, screened and contracted with the derivative integrals at once.
// No process holds the density or the amplitudes of more than one shell pair.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/matrix.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/mp2par.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "derivatives/grd80.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "mp2/mp2pxj.h"
#include "mp2/mp2pxjz.h"
#include "pxj/getlist.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr double kTwoPi25 = 34.98683665524973;  // 2 pi^(5/2)

inline int64_t T(int64_t n) { return n * (n + 1) / 2; }
inline int64_t pk(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }
// Packed position (0-based) of AO pair (a, b), 1-based AO numbers.
inline int64_t tri0(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }
inline int nfun(int s) { return NSHEL.kmax[s] - NSHEL.kmin[s] + 1; }

[[noreturn]] void bad_factor(int s1, int s2, int s3, int s4, double q) {
    if (PAR.maswrk)
        fwrite(IOFILE.iw, "(/1X,'*** ERROR: SYMMETRY WEIGHT',F12.6,' OF SHELLS',4I6,' IS NOT AN INTEGER'/"
                          "1X,'THE SYMMETRY TABLES OF THIS MOLECULE ARE INCONSISTENT.')",
               q, s1, s2, s3, s4);
    abrt();
}

// Position permutations that coincident shells of the quartet make equivalent.
int equivalent_orders(const DerQuartet& q, int perm[8][4]) {
    const bool iandj = q.sh[0] == q.sh[1], kandl = q.sh[2] == q.sh[3];
    const bool same = q.sh[0] == q.sh[2] && q.sh[1] == q.sh[3];
    int gens[3][4], ng = 0;
    auto gen = [&](int a, int b, int c, int d) {
        gens[ng][0] = a, gens[ng][1] = b, gens[ng][2] = c, gens[ng][3] = d;
        ++ng;
    };
    if (iandj) gen(1, 0, 2, 3);
    if (kandl) gen(0, 1, 3, 2);
    if (same) gen(2, 3, 0, 1);
    int np = 1;
    perm[0][0] = 0, perm[0][1] = 1, perm[0][2] = 2, perm[0][3] = 3;
    for (int k = 0; k < np; ++k)
        for (int g = 0; g < ng; ++g) {
            int h[4];
            for (int c = 0; c < 4; ++c) h[c] = perm[k][gens[g][c]];
            bool found = false;
            for (int m = 0; m < np && !found; ++m)
                found = perm[m][0] == h[0] && perm[m][1] == h[1] && perm[m][2] == h[2] && perm[m][3] == h[3];
            if (!found) std::copy(h, h + 4, perm[np++]);
        }
    return np;
}

}  // namespace

double symij(int i, int j) {
    const int nt = SYMTRY.nt;
    if (nt <= 1) return 1.0;
    int64_t img[48];
    for (int it = 2; it <= nt; ++it) img[it - 2] = pk(SYMSHL.mapshl[i][it], SYMSHL.mapshl[j][it]);
    const double q = orbit_weight(pk(i, j), img, nt);
    if (!integral_weight(q)) bad_factor(i, j, 0, 0, q);
    return q;
}

double symikjl(int i, int k, int j, int l) {
    const int nt = SYMTRY.nt;
    if (nt <= 1) return 1.0;
    const int64_t s = NSHEL.nshell;
    auto index = [s](int64_t ii, int64_t kk, int64_t jj, int64_t ll) {
        return ii >= jj ? (pk(ii, jj) - 1) * s * s + (kk - 1) * s + ll : (pk(jj, ii) - 1) * s * s + (ll - 1) * s + kk;
    };
    int64_t img[48];
    const auto& m = SYMSHL.mapshl;
    for (int it = 2; it <= nt; ++it) img[it - 2] = index(m[i][it], m[k][it], m[j][it], m[l][it]);
    const double q = orbit_weight(index(i, k, j, l), img, nt);
    if (!integral_weight(q)) bad_factor(i, k, j, l, q);
    return q;
}

void btamps(int hx, const double* e, const double* cmo, int n, int o, int c, int v, bool skip) {
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(6X,'FORMING BACK-TRANSFORMED AMPLITUDES')");
        std::fflush(nullptr);
    }
    const int first = skip ? c + 1 : 1;
    const int64_t n2 = int64_t(n) * n;
    int ilo, ihi, j1, j2;
    pxj_distrib(hx, PAR.me, ilo, ihi, j1, j2);
    std::vector<double> kx(size_t(v) * v), tt(kx.size()), wk(size_t(n) * std::max(v, 1)), tr(static_cast<size_t>(n2)),
        out(static_cast<size_t>(n2));
    const double* cv = cmo + size_t(n) * o;
    const int nsh = NSHEL.nshell;
    for (int i = first; i <= o && v > 0; ++i)
        for (int j = first; j <= i; ++j) {
            const int col = int(pk(i, j));
            if (col < j1 || col > j2) continue;
            pxj_get(hx, 1, v * v, col, col, kx.data());
            for (int x = 0; x < v; ++x)
                for (int y = 0; y <= x; ++y) {
                    const double d = e[i - 1] + e[j - 1] - e[o + x] - e[o + y];
                    const double p = kx[size_t(x) + size_t(v) * y], q = kx[size_t(y) + size_t(v) * x];
                    tt[size_t(x) + size_t(v) * y] = (2 * p - q) / d;
                    tt[size_t(y) + size_t(v) * x] = (2 * q - p) / d;
                }
            dgemm('N', 'N', n, v, v, cv, n, tt.data(), v, wk.data(), n);
            dgemm('N', 'T', n, n, v, wk.data(), n, cv, n, tr.data(), n);
            // Shell-blocked order: block (I, J), mu' outer, holds Tr(nu, mu).
            for (int si = 1; si <= nsh; ++si) {
                const int li = NSHEL.kloc[si], ni = nfun(si);
                for (int sj = 1; sj <= nsh; ++sj) {
                    const int lj = NSHEL.kloc[sj], nj = nfun(sj);
                    double* blk = out.data() + int64_t(li - 1) * n + int64_t(lj - 1) * ni;
                    for (int mu = 0; mu < ni; ++mu)
                        for (int nu = 0; nu < nj; ++nu)
                            blk[mu * nj + nu] = tr[size_t(lj - 1 + nu) + size_t(n) * (li - 1 + mu)];
                }
            }
            pxj_put(hx, 1, int(n2), col, col, out.data());
        }
    pxj_sync(9002);
}

void getamps_start(int hx, int n, int o, int c, int si, int sj, std::vector<double>& buf) {
    const int ni = nfun(si), nj = nfun(sj), nr = ni * nj;
    const int c0 = int(T(c) + 1), c1 = int(T(o)), nc = c1 - c0 + 1;
    const int li = NSHEL.kloc[si], lj = NSHEL.kloc[sj];
    buf.resize(size_t(nr) * nc * 2);
    const int r1 = (li - 1) * n + (lj - 1) * ni + 1, r2 = (lj - 1) * n + (li - 1) * nj + 1;
    // Both row blocks travel together.
    const PxjPatch reads[2] = {{r1, r1 + nr - 1, c0, c1, buf.data()},
                               {r2, r2 + nr - 1, c0, c1, buf.data() + size_t(nr) * nc}};
    pxj_get_list_start(hx, reads, si != sj ? 2 : 1);
}

void getamps_finish(int o, int c, int si, int sj, double* x, const std::vector<double>& buf) {
    pxj_get_list_wait();
    const int a = o - c, ni = nfun(si), nj = nfun(sj), nr = ni * nj;
    const int c0 = int(T(c) + 1), nc = int(T(o)) - c0 + 1;
    const double* b1 = buf.data();
    const double* b2 = si == sj ? b1 : buf.data() + size_t(nr) * nc;
    const size_t a2 = size_t(a) * a;
    for (int mu = 0; mu < ni; ++mu)
        for (int nu = 0; nu < nj; ++nu) {
            double* xm = x + a2 * size_t(mu * nj + nu);
            const int row1 = mu * nj + nu, row2 = nu * ni + mu;
            for (int p = c + 1; p <= o; ++p)
                for (int q = c + 1; q <= p; ++q) {
                    const size_t cc = size_t(pk(p, q) - c0) * nr;
                    xm[size_t(p - c - 1) + size_t(a) * (q - c - 1)] = b1[cc + row1];
                    xm[size_t(q - c - 1) + size_t(a) * (p - c - 1)] = b2[cc + row2];
                }
        }
}

void getamps(int hx, int n, int o, int c, int si, int sj, double* x, std::vector<double>& buf) {
    getamps_start(hx, n, o, c, si, sj, buf);
    getamps_finish(o, c, si, sj, x, buf);
}

std::vector<std::pair<int, int>> shell_pair_tasks() {
    std::vector<std::pair<int, int>> t;
    for (int si = 1; si <= NSHEL.nshell; ++si)
        for (int sj = 1; sj <= si; ++sj)
            if (symij(si, sj) > 0) t.emplace_back(si, sj);
    return t;
}

void btran2(const double* cmo, const double* x, double* out, int lk, int nk, double* scratch, int n, int c, int a) {
    const double* ca = cmo + size_t(n) * c;
    dgemm('N', 'T', a, nk, a, x, a, ca + (lk - 1), n, scratch, a);
    dgemm('N', 'N', n, nk, a, ca, n, scratch, a, out, n);
}

// Shared frame of the two-particle density forms: for every component quartet of q, the
// non-separable part u averaged over the orders that coincident shells make equivalent, then
// form(i, j, k, l, tau) for the density factor, scaled by w and the coincidence halvings and
// multiplied by the component normalisations into dab. Returns the largest scaled factor.
template <class Form>
double two_pdm_factors(const DerQuartet& q, const int role[4], const int rsh[4], double w, const double* u, int n,
                       const double* norm, double* dab, Form form) {
    int perm[8][4];
    const int np = equivalent_orders(q, perm);
    const int lI = NSHEL.kloc[rsh[0]], lK = NSHEL.kloc[rsh[1]], lJ = NSHEL.kloc[rsh[2]];
    const int nK = nfun(rsh[1]), nJ = nfun(rsh[2]);
    double dmax = 0;
    for (size_t e = 0; e < q.list.size(); ++e) {
        const CompQuartet& cq = q.list[e];
        const int x[4] = {cq.i, cq.j, cq.k, cq.l};
        double tau = 0;
        for (int k = 0; k < np; ++k) {
            int r[4];  // AOs of the roles I, K, J, L
            for (int c = 0; c < 4; ++c) r[role[c]] = x[perm[k][c]];
            const size_t blk = size_t((r[0] - lI) * nJ + (r[2] - lJ)) * nK + size_t(r[1] - lK);
            tau += u[blk * n + size_t(r[3] - 1)];
        }
        tau /= np;
        const int i = x[0], j = x[1], k = x[2], l = x[3];
        double g = form(i, j, k, l, tau);
        g *= w;
        if (i == j) g *= 0.5;
        if (k == l) g *= 0.5;
        if (tri0(i, j) == tri0(k, l)) g *= 0.5;
        dmax = std::max(dmax, std::fabs(g));
        dab[e] = g * norm[i - q.loc[0]] * norm[j - q.loc[1]] * norm[k - q.loc[2]] * norm[l - q.loc[3]];
    }
    return dmax;
}

double par2pdm(const DerQuartet& q, const int role[4], const int rsh[4], double w, const double* ds, const double* dp,
               const double* u, int n, const double* norm, double* dab) {
    return two_pdm_factors(q, role, rsh, w, u, n, norm, dab, [&](int i, int j, int k, int l, double tau) {
        const int64_t ij = tri0(i, j), kl = tri0(k, l), ik = tri0(i, k), jl = tri0(j, l), jk = tri0(j, k),
                      il = tri0(i, l);
        return 4 * (4 * tau + ds[ij] * ds[kl] + dp[kl] * ds[ij] + ds[kl] * dp[ij]) -
               ((ds[ik] + dp[ik]) * ds[jl] + ds[ik] * dp[jl] + (ds[jk] + dp[jk]) * ds[il] + ds[jk] * dp[il]);
    });
}

std::vector<double> shell_pair_maxima(const double* d, int nsh) {
    const size_t w = size_t(nsh) + 1;
    std::vector<double> m(w * w, 0.0);
    for (int s1 = 1; s1 <= nsh; ++s1)
        for (int s2 = 1; s2 <= s1; ++s2) {
            double x = 0;
            for (int i = NSHEL.kloc[s1]; i < NSHEL.kloc[s1] + nfun(s1); ++i)
                for (int j = NSHEL.kloc[s2]; j < NSHEL.kloc[s2] + nfun(s2); ++j)
                    x = std::max(x, std::fabs(d[tri0(i, j)]));
            m[size_t(s1) * w + size_t(s2)] = m[size_t(s2) * w + size_t(s1)] = x;
        }
    return m;
}

double par2pdm_bound(const int sh[4], double w, double umax, const double* sm, const double* pm, int nsh) {
    const size_t nw = size_t(nsh) + 1;
    auto S = [&](int a, int b) { return sm[size_t(sh[a]) * nw + size_t(sh[b])]; };
    auto P = [&](int a, int b) { return pm[size_t(sh[a]) * nw + size_t(sh[b])]; };
    // par2pdm's expression term by term in magnitudes; the halvings are at most 1.
    const double sep = 4 * (4 * umax + S(0, 1) * S(2, 3) + P(2, 3) * S(0, 1) + S(2, 3) * P(0, 1));
    const double exch =
        (S(0, 2) + P(0, 2)) * S(1, 3) + S(0, 2) * P(1, 3) + (S(1, 2) + P(1, 2)) * S(0, 3) + S(1, 2) * P(0, 3);
    // Rounding of the exact sums stays far inside this margin.
    return std::fabs(w) * (sep + exch) * (1 + 1e-12);
}

namespace {

// The UMP2 form of par2pdm: u holds the non-separable part of both spins (one orbital list), qa,
// ra, qb, rb the SCF and second-order densities of each spin.
double upar2pdm(const DerQuartet& q, const int role[4], const int rsh[4], double w, const double* qa, const double* ra,
                const double* qb, const double* rb, const double* u, int n, const double* norm, double* dab) {
    return two_pdm_factors(q, role, rsh, w, u, n, norm, dab, [&](int i, int j, int k, int l, double tau) {
        const int64_t ij = tri0(i, j), kl = tri0(k, l), ik = tri0(i, k), jl = tri0(j, l), jk = tri0(j, k),
                      il = tri0(i, l);
        const double qij = qa[ij] + qb[ij], qkl = qa[kl] + qb[kl], rij = ra[ij] + rb[ij], rkl = ra[kl] + rb[kl];
        double xs = 0;
        for (int s = 0; s < 2; ++s) {
            const double* Q = s ? qb : qa;
            const double* R = s ? rb : ra;
            xs += Q[ik] * Q[jl] + Q[il] * Q[jk] + Q[ik] * R[jl] + R[ik] * Q[jl] + Q[il] * R[jk] + R[il] * Q[jk];
        }
        return 4 * (2 * tau + qij * qkl + qij * rkl + rij * qkl - 0.5 * xs);
    });
}

// The ZAPT2 form: u holds the non-separable part from the ZAPT2 AO amplitudes, ds and dp the SCF
// and relaxed second-order densities, dso the singly occupied density and r the response matrix.
double zpar2pdm(const DerQuartet& q, const int role[4], const int rsh[4], double w, const double* ds, const double* dp,
                const double* dso, const double* r, const double* u, int n, const double* norm, double* dab) {
    return two_pdm_factors(q, role, rsh, w, u, n, norm, dab, [&](int i, int j, int k, int l, double tau) {
        const int64_t ij = tri0(i, j), kl = tri0(k, l), ik = tri0(i, k), jl = tri0(j, l), jk = tri0(j, k),
                      il = tri0(i, l);
        return 4 * (2 * tau + ds[ij] * ds[kl] + dp[ij] * ds[kl] + ds[ij] * dp[kl]) -
               (dp[ik] * ds[jl] + ds[ik] * dp[jl] + ds[ik] * ds[jl]) -
               (dp[il] * ds[jk] + ds[il] * dp[jk] + ds[il] * ds[jk]) + dso[ik] * r[jl] + dso[jl] * r[ik] +
               dso[il] * r[jk] + dso[jk] * r[il] - dso[ik] * dso[jl] - dso[il] * dso[jk];
    });
}

}  // namespace

void pjkdmp2() {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    if (master) {
        fwrite(iw, "(/6X,'COMPUTING 2-PARTICLE GRADIENT')");
        std::fflush(nullptr);
    }
    if (RUNOPT.exetyp == "CHECK" || MP2PXG.pending == 0) return;
    const auto& x = MP2XTR.m;
    // After UHF the amplitudes of both spins are one list of occupied orbitals, already in AO form.
    const bool uhf = MP2PXG.pending == 2;
    const bool zapt = MP2PXG.pending == 3;
    const int n = x[1], c = uhf ? UPXJ2.c : x[2], o = uhf ? UPXJ2.o : x[8], v = x[9], a = o - c, mx = x[6];
    const int hx = TRFDMS.handle[1];
    const double* cmo = uhf ? UPXJ2.cmo.data() : FMCOM.x(MP2PTR.m[3]);
    const double* e = FMCOM.x(MP2PTR.m[5]);
    const double* schwarz = FMCOM.x(MP2PTR.m[7]);
    const int nat = INFOA.nat, nsh = NSHEL.nshell;

    const int32_t nt_saved = SYMTRY.nt;
    if (!abelpt()) SYMTRY.nt = 1;
    const bool rysquad = CTLOPT.grdtyp == "RYSQUAD";
    const bool rotated = !rysquad;
    if (rotated && !fmt_loaded()) eripre();
    // Up to eight visits (IK|JL) share one quartet's density and each is screened alone: both
    // screens are tightened by as much, as the primitive cut-off below (at the full thresholds the
    // (H2O)10 gradient moved by 6e-7).
    const double tc = (rysquad ? 1.0e-10 : 1.0e-9) * 0.125, tf = 0.5 * tc;
    double emax = 0;
    for (int s = 1; s <= nsh; ++s)
        for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p) emax = std::max(emax, NSHEL.ex[p]);
    double ryscut = rys_primitive_cutoff(emax);
    // A quartet's density is spread over up to eight visits (IK|JL): the primitive cut-off of
    // each visit is tightened by as much, so that no more is dropped than in one visit.
    ryscut *= 0.125;
    DSHLT = Dshlt{};
    int32_t counts[3] = {0, 0, 0};  // coarse, fine, computed
    const bool dynamic = PAR.ibtyp == 1;
    int64_t next = 0;
    if (dynamic) {
        pxj_dlbreset();
        pxj_dlbnext(next);
    }

    // The work space of one shell pair: amplitudes, their blocks carried back for one shell K, the
    // fetch buffer, one quartet's density, the saved gradient and the two separable densities.
    const int64_t l2 = T(n), mx2 = int64_t(mx) * mx;
    const int64_t wx = mx2 * a * a, wu = mx2 * mx * n, wb = mx2 * (T(o) - T(c)) * 2, wg = mx2 * mx2;
    const int64_t wsp = wx + wu + wb + wg + 3 * int64_t(nat) + 2 * l2 + int64_t(mx) * a;
    // The derivative code's space, then its pair tables.
    int lmax = 0;
    baschk(lmax);
    int64_t wmin = 0, vcap = 0, words = 0;
    jkdmem_size(0, gotfm() - wsp, wmin, vcap, words);
    if (vcap == 0) {
        if (master)
            fwrite(iw, "(/,1X,'NOT ENOUGH MEMORY FOR THE TWO-ELECTRON GRADIENT',/,1X,'YOU WILL NEED AT LEAST ',I10,"
                       "' WORDS.')",
                   wmin);
        abrt();
    }
    getfm(words);
    PairTables pt;
    const double pcut = std::pow(10.0, -OUTPUT.itol);
    oedhnd(pt, OUTPUT.itol * 2.30258, pcut);
    const double cut2 = pcut * pcut;
    RysWork work;
    work.size_for(lmax, int(vcap));
    double norm[36];
    for (int k = 1; k <= 35; ++k) norm[k] = component_norm(k);

    if (!uhf && !zapt) btamps(hx, e, cmo, n, o, c, v, true);
    getfm(wsp);

    std::vector<double> xa(size_t(std::max<int64_t>(wx, 1))), u(static_cast<size_t>(wu)), buf, dab(size_t(wg) + 16),
        scr(size_t(std::max(a, 1)) * mx), saved(size_t(3) * nat), ds(static_cast<size_t>(l2)),
        dp(static_cast<size_t>(l2));
    buf.reserve(static_cast<size_t>(wb));
    // When it fits, each component pair's amplitudes are carried back over every AO of shell K at
    // once (two full-width products per component pair rather than two thin ones per shell K),
    // and each shell K takes its columns from there.
    const int64_t wfull = mx2 * int64_t(n) * n;
    const bool whole = a > 0 && wfull <= 32000000;
    std::vector<double> ufull(whole ? size_t(wfull) : 0), tfull(whole ? size_t(a) * n : 0);
    std::vector<double> qb, rb;
    if (zapt) {
        ds = ZAPT2TWO.d;
        dp = ZAPT2TWO.p;
    } else {
        daread(IOFILE.idaf, IOFILE.dir(), ds.data(), l2, uhf ? 418 : 308, 0);
        daread(IOFILE.idaf, IOFILE.dir(), dp.data(), l2, uhf ? 417 : 307, 0);
    }
    if (uhf) {
        qb.resize(static_cast<size_t>(l2)), rb.resize(static_cast<size_t>(l2));
        daread(IOFILE.idaf, IOFILE.dir(), qb.data(), l2, 428, 0);
        daread(IOFILE.idaf, IOFILE.dir(), rb.data(), l2, 427, 0);
    }
    // The one-electron part as the gradient driver stored it.
    daread(IOFILE.idaf, IOFILE.dir(), GRAD.de.data(), 3 * nat, 3, 0);
    std::copy(GRAD.de.begin(), GRAD.de.begin() + 3 * nat, saved.begin());
    std::fill(GRAD.de.begin(), GRAD.de.begin() + 3 * nat, 0.0);

    // RHF: a bound of each quartet's density factors from shell-pair maxima screens it before its
    // component list is built (it only drops quartets the exact factors would drop).
    const bool bounded = !uhf && !zapt;
    std::vector<double> smax, pmax, umax(size_t(nsh) + 1, 0.0);
    if (bounded) smax = shell_pair_maxima(ds.data(), nsh), pmax = shell_pair_maxima(dp.data(), nsh);

    DerQuartet q;
    q.list.reserve(dab.size());
    // The amplitudes of the next shell pair are read while this one is worked on.
    const std::vector<std::pair<int, int>> tasks = shell_pair_tasks();
    const int64_t ntask = int64_t(tasks.size());
    int64_t task = dynamic ? next : PAR.me;
    if (a > 0 && task < ntask) getamps_start(hx, n, o, c, tasks[size_t(task)].first, tasks[size_t(task)].second, buf);
    while (task < ntask) {
        const int si = tasks[size_t(task)].first, sj = tasks[size_t(task)].second;
        if (a > 0) getamps_finish(o, c, si, sj, xa.data(), buf);
        int64_t after = task + PAR.nproc;
        if (dynamic) pxj_dlbnext(after);
        if (a > 0 && after < ntask)
            getamps_start(hx, n, o, c, tasks[size_t(after)].first, tasks[size_t(after)].second, buf);
        task = after;
        const int ni = nfun(si), nj = nfun(sj);
        if (whole)
            for (int cp = 0; cp < ni * nj; ++cp)
                btran2(cmo, xa.data() + size_t(a) * a * cp, ufull.data() + size_t(cp) * n * n, 1, n, tfull.data(),
                       n, c, a);
        for (int sk = 1; sk <= nsh; ++sk) {
            const int nk = nfun(sk), lk = NSHEL.kloc[sk];
            if (whole)
                for (int cp = 0; cp < ni * nj; ++cp)
                    std::copy_n(ufull.data() + size_t(cp) * n * n + size_t(lk - 1) * n, size_t(n) * nk,
                                u.data() + size_t(cp) * n * nk);
            else if (a > 0)
                for (int cp = 0; cp < ni * nj; ++cp)
                    btran2(cmo, xa.data() + size_t(a) * a * cp, u.data() + size_t(cp) * n * nk, lk, nk,
                           scr.data(), n, c, a);
            else
                std::fill(u.begin(), u.end(), 0.0);
            if (bounded) {
                std::fill(umax.begin(), umax.end(), 0.0);
                if (a > 0)
                    for (int r = 0; r < ni * nj * nk; ++r) {
                        const double* ur = u.data() + size_t(r) * n;
                        for (int sl = 1; sl <= nsh; ++sl) {
                            double m = umax[size_t(sl)];
                            const double* ul = ur + NSHEL.kloc[sl] - 1;
                            for (int t = 0; t < nfun(sl); ++t) m = std::max(m, std::fabs(ul[t]));
                            umax[size_t(sl)] = m;
                        }
                    }
            }
            for (int sl = 1; sl <= nsh; ++sl) {
                const int at = NSHEL.katom[si];
                if (NSHEL.katom[sk] == at && NSHEL.katom[sj] == at && NSHEL.katom[sl] == at) continue;
                const double f = symikjl(si, sk, sj, sl);
                if (f <= 0) continue;
                const double zeta = f * schwarz[pk(si, sk) - 1] * schwarz[pk(sj, sl) - 1];
                if (zeta < tc) {
                    ++counts[0];
                    continue;
                }
                // Kernel order: the larger shell first in each pair, the larger pair first.
                const int rsh[4] = {si, sk, sj, sl};  // roles I, K, J, L
                int sh[4], role[4];
                auto put = [&](int p0, int r0, int r1) {
                    if (rsh[r1] > rsh[r0]) std::swap(r0, r1);
                    sh[p0] = rsh[r0], role[p0] = r0, sh[p0 + 1] = rsh[r1], role[p0 + 1] = r1;
                };
                put(0, 0, 1);
                put(2, 2, 3);
                if (pk(sh[2], sh[3]) > pk(sh[0], sh[1])) {
                    std::swap(sh[0], sh[2]), std::swap(sh[1], sh[3]);
                    std::swap(role[0], role[2]), std::swap(role[1], role[3]);
                }
                const int64_t ij = pair_index(sh[0], sh[1]), kl = pair_index(sh[2], sh[3]);
                if (pt.count[ij] == 0 || pt.count[kl] == 0) continue;
                double w = 1.0;
                if (pk(si, sk) != pk(sj, sl)) w *= 0.5;
                if (si != sk) w *= 0.5;
                if (sj != sl) w *= 0.5;
                if (sj != si) w *= 2.0;
                if (bounded &&
                    zeta * par2pdm_bound(sh, w, umax[size_t(sl)], smax.data(), pmax.data(), nsh) < tf) {
                    ++counts[1];
                    continue;
                }
                std::copy(sh, sh + 4, q.sh);
                jkdatm(q, false);
                jkdshl_ndx(q);
                const double gmax =
                    uhf    ? upar2pdm(q, role, rsh, w, ds.data(), dp.data(), qb.data(), rb.data(), u.data(), n,
                                      norm, dab.data())
                    : zapt ? zpar2pdm(q, role, rsh, w, ds.data(), dp.data(), ZAPT2TWO.dso.data(),
                                      ZAPT2TWO.r.data(), u.data(), n, norm, dab.data())
                           : par2pdm(q, role, rsh, w, ds.data(), dp.data(), u.data(), n, norm, dab.data());
                if (zeta * gmax < tf) {
                    ++counts[1];
                    continue;
                }
                ++counts[2];
                if (rotated && jkdg80_fits(q))
                    jkdg80_quartet(q, dab.data(), f, gmax, GRAD.de.data());
                else
                    jkdspd(q, pt.rec.data() + pt.start[ij], pt.count[ij], pt.rec.data() + pt.start[kl],
                           pt.count[kl], dab.data(), kTwoPi25 * f, cut2, ryscut, gmax, work, GRAD.de.data());
            }
        }
    }

    pxj_gsumi(1909, counts, 1);
    pxj_gsumi(1908, counts + 1, 1);
    pxj_gsumi(1907, counts + 2, 1);
    if (master) {
        fwrite(iw, "(1X,'THE COARSE/FINE SCHWARZ SCREENINGS SKIPPED ',I10,'/',I10,' BLOCKS.')", counts[0], counts[1]);
        fwrite(iw, "(1X,'THE NUMBER OF GRADIENT INTEGRAL BLOCKS COMPUTED WAS',I10)", counts[2]);
        std::fflush(nullptr);
    }
    SYMTRY.nt = nt_saved;
    pxj_gsumf(1109, GRAD.de.data(), 3 * nat);
    for (int k = 0; k < 3 * nat; ++k) GRAD.de[k] += saved[size_t(k)];
    symeg(GRAD.de.data());
    dfinal(1);

    retfm(wsp);
    retfm(words);
    pxj_destroy(hx);
    for (auto h = UPXJ2.earlier.rbegin(); h != UPXJ2.earlier.rend(); ++h) pxj_destroy(*h);
    TRFDMS = Trfdms{};
    if (dynamic) pxj_dlbreset();
    retfm(MP2PTR.m[8]);
    MP2PXG.pending = 0;
    UPXJ2 = UPxjTwo{};
    ZAPT2TWO = ZaptTwo{};
    if (master) {
        fwrite(iw, "(1X,'..... DONE WITH MP2 GRADIENT .....')");
        std::fflush(nullptr);
    }
    timit(1);
}

}  // namespace korvid
