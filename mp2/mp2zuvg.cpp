// The integral-direct closed-shell MP2 gradient (CODE=ZUV). Eight stages: the exchange-type
// integrals (mu q|a p) of each process's AOs, their last index for the virtuals each process owns
// in turn (with the energy, amplitudes and separable density pieces), the amplitudes carried back
// to the AO basis and the Lagrangian from recomputed integrals, the Coulomb-type integrals and the
// preconditioned Z-vector matrix, GMRES for the Z-vector, the energy-weighted and relaxed
// densities, and the two-electron gradient over the back-transformed amplitudes that each
// process keeps for its own AOs. Blocks
// move between processes in rounds of paired sends (at step k to rank + k, from rank - k).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ci/trans_internal.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "core/trfrec.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "derivatives/grd80.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "mp2/mp2_internal.h"
#include "mp2/mp2zuv.h"
#include "mp2/mp2zuv_internal.h"
#include "pxj/pxj.h"

namespace korvid {

// ---- GMRES ---------------------------------------------------------------------------------------

ZuvGmres zuv_gmres(const std::function<void(const double*, double*)>& mv, const double* x0, double* z, int64_t n,
                   int maxit, bool print) {
    ZuvGmres res;
    auto dot = [n](const double* a, const double* b) {
        double s = 0;
        for (int64_t k = 0; k < n; ++k) s += a[k] * b[k];
        return s;
    };
    std::copy(x0, x0 + n, z);
    const int m = std::max(maxit, 1);
    std::vector<double> v(size_t(n) * (m + 1)), w(static_cast<size_t>(n));
    mv(x0, w.data());
    for (int64_t k = 0; k < n; ++k) v[size_t(k)] = x0[k] - w[size_t(k)];
    const double beta = std::sqrt(dot(v.data(), v.data()));
    // The start vector already solves the system.
    if (!(beta > 0)) {
        res.converged = true;
        return res;
    }
    for (int64_t k = 0; k < n; ++k) v[size_t(k)] /= beta;
    // h holds R (the rotated Hessenberg columns), g the rotated beta e1.
    std::vector<double> h(size_t(m + 1) * m, 0.0), g(size_t(m) + 1, 0.0), cs(static_cast<size_t>(m)),
        sn(static_cast<size_t>(m));
    g[0] = beta;
    int it = 0;
    bool done = false;
    while (!done && it < maxit) {
        const int k = it;
        double* vk = v.data() + size_t(n) * k;
        mv(vk, w.data());
        const double before = std::sqrt(dot(w.data(), w.data()));
        double* hk = h.data() + size_t(m + 1) * k;
        for (int l = 0; l <= k; ++l) {
            const double* vl = v.data() + size_t(n) * l;
            hk[l] = dot(vl, w.data());
            for (int64_t q = 0; q < n; ++q) w[size_t(q)] -= hk[l] * vl[q];
        }
        double wn = std::sqrt(dot(w.data(), w.data()));
        // The Krylov space holds the solution: nothing is left to orthogonalise.
        const bool invariant = !(wn > 1.0e-14 * before);
        if (invariant) wn = 0;
        hk[k + 1] = wn;
        if (!invariant && k + 1 <= m - 1) {
            double* vn = v.data() + size_t(n) * (k + 1);
            for (int64_t q = 0; q < n; ++q) vn[q] = w[size_t(q)] / wn;
        }
        for (int l = 0; l < k; ++l) {
            const double a = hk[l], b = hk[l + 1];
            hk[l] = cs[size_t(l)] * a + sn[size_t(l)] * b;
            hk[l + 1] = -sn[size_t(l)] * a + cs[size_t(l)] * b;
        }
        const double r1 = hk[k], r2 = hk[k + 1], s = 1.0 / std::sqrt(r1 * r1 + r2 * r2);
        cs[size_t(k)] = r1 * s;
        sn[size_t(k)] = r2 * s;
        hk[k] = r1 * cs[size_t(k)] + r2 * sn[size_t(k)];
        hk[k + 1] = 0;
        g[size_t(k) + 1] = -sn[size_t(k)] * g[size_t(k)];
        g[size_t(k)] = cs[size_t(k)] * g[size_t(k)];
        it = k + 1;
        const double err = g[size_t(k) + 1];
        if (print) fwrite(IOFILE.iw, "(1X,'CYCLE',1X,I2,2X,'Z-VECTOR ERROR=',1X,E13.6)", it, err);
        res.residual = err;
        if (invariant || std::fabs(err) < 1.0e-10) done = true;
    }
    std::vector<double> y(static_cast<size_t>(it));
    for (int l = it - 1; l >= 0; --l) {
        double s = g[size_t(l)];
        for (int q = l + 1; q < it; ++q) s -= h[size_t(m + 1) * q + l] * y[size_t(q)];
        y[size_t(l)] = s / h[size_t(m + 1) * l + l];
    }
    for (int l = 0; l < it; ++l) {
        const double* vl = v.data() + size_t(n) * l;
        for (int64_t q = 0; q < n; ++q) z[q] += y[size_t(l)] * vl[q];
    }
    res.iterations = it;
    res.converged = done;
    return res;
}

std::vector<std::pair<int, int>> zuv_runs(const std::vector<int>& shells, int64_t cap) {
    std::vector<std::pair<int, int>> runs;  // positions in the list, first and last
    int64_t width = 0;
    int dir = 0;
    for (int k = 0; k < int(shells.size()); ++k) {
        const int s = shells[size_t(k)], c = zuv_ncmp(s);
        const int step = k > 0 ? s - shells[size_t(k) - 1] : 0;
        const bool joins = !runs.empty() && (step == 1 || step == -1) && (dir == 0 || step == dir) && width + c <= cap;
        if (joins) {
            runs.back().second = k;
            dir = step;
            width += c;
        } else {
            runs.push_back({k, k});
            dir = 0;
            width = c;
        }
    }
    return runs;
}

namespace {

inline int64_t pk(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// A per-process direct-access work file of fixed-length records (numbered from 0 here).
class WorkFile {
  public:
    void open(int unit, const char* name, int64_t len) {
        unit_ = unit;
        len_ = std::max<int64_t>(len, 1);
        if (fd_ >= 0) return;
        std::string path = bind_generic(unit, name, false).path;
        const size_t cut = path.find_first_of(std::string(" \0", 2));
        if (cut != std::string::npos) path.resize(cut);
        if (path.empty()) {
            fwrite(IOFILE.iw, "(1X,'YOU MUST ASSIGN GENERIC NAME ',A,' WITH A SETENV.')", std::string(name));
            abrt();
        }
        if (!direct_open(unit, path)) open_failed_stop(name, path, false);
        fd_ = direct_fd(unit);
    }
    void put(int64_t rec, const double* v) const {
        const int64_t bytes = len_ * 8;
        if (::pwrite(fd_, v, size_t(bytes), off_t(rec * bytes)) != bytes) fail("WRITING");
    }
    void get(int64_t rec, double* v) const {
        const int64_t bytes = len_ * 8;
        if (::pread(fd_, v, size_t(bytes), off_t(rec * bytes)) != bytes) fail("READING");
    }
    void close() {
        if (fd_ < 0) return;
        direct_close(unit_, "DELETE");
        fd_ = -1;
    }
    bool is_open() const { return fd_ >= 0; }

  private:
    [[noreturn]] void fail(const char* what) const {
        fwrite(IOFILE.iw, "(1X,'MP2GRDZUV: NODE',I5,' ENCOUNTERED AN I/O ERROR ',A,' UNIT',I3)", PAR.me,
               std::string(what), unit_);
        abrt();
    }
    int unit_ = 0, fd_ = -1;
    int64_t len_ = 1;
};

void mm(char ta, char tb, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc,
        double beta = 0.0) {
    if (m <= 0 || n <= 0) return;
    dgemm(ta, tb, m, n, k, a, lda, b, ldb, c, ldc, beta);
}

// Row updates of the first two quarters, four elements at a time in AVX2 registers where the
// processor has them and two at a time otherwise. Each element takes the same single product and
// sum as a plain loop (no fused multiply-add), so both forms give the same bits.
template <class V>
[[gnu::always_inline]] inline void axpy_v(double* y, double s, const double* x, int len) {
    constexpr int w = int(sizeof(V) / sizeof(double));
    V sv;
    for (int k = 0; k < w; ++k) sv[k] = s;
    int k = 0;
    for (; k + w <= len; k += w) {
        V a, c;
        std::memcpy(&c, x + k, sizeof c);
        std::memcpy(&a, y + k, sizeof a);
        a += sv * c;
        std::memcpy(y + k, &a, sizeof a);
    }
    for (; k < len; ++k) y[k] += s * x[k];
}

// x(p, q) += t(q) c(p) for every q with |t(q)| >= cutoff (p, q < no).
template <class V>
[[gnu::always_inline]] inline void outer_rows_v(double* x, const double* t, const double* c, int no, double cutoff) {
    for (int q = 0; q < no; ++q) {
        const double tq = t[q];
        if (std::fabs(tq) < cutoff) continue;
        axpy_v<V>(x + int64_t(no) * q, tq, c, no);
    }
}

// For each list entry (value v, AO number ix): row ix of xn += v cl, then row ix of xl += v cn.
template <class V>
[[gnu::always_inline]] inline void scatter_rows_v(double* xn, double* xl, const double* v, const int32_t* ix, int cnt, const double* cl,
                           const double* cn, int no) {
    for (int e = 0; e < cnt; ++e) {
        const int64_t sg = int64_t(no) * (ix[e] - 1);
        axpy_v<V>(xn + sg, v[e], cl, no);
        axpy_v<V>(xl + sg, v[e], cn, no);
    }
}

[[gnu::noinline, gnu::target("avx2")]] void outer_rows_avx2(double* x, const double* t, const double* c, int no,
                                                             double cutoff) {
    outer_rows_v<dquad>(x, t, c, no, cutoff);
}
[[gnu::noinline, gnu::target("avx2")]] void scatter_rows_avx2(double* xn, double* xl, const double* v,
                                                               const int32_t* ix, int cnt, const double* cl,
                                                               const double* cn, int no) {
    scatter_rows_v<dquad>(xn, xl, v, ix, cnt, cl, cn, no);
}

const bool kAvx2 = zuv_avx2();

void outer_rows(double* x, const double* t, const double* c, int no, double cutoff) {
    if (kAvx2)
        outer_rows_avx2(x, t, c, no, cutoff);
    else
        outer_rows_v<dpair>(x, t, c, no, cutoff);
}

void scatter_rows(double* xn, double* xl, const double* v, const int32_t* ix, int cnt, const double* cl,
                  const double* cn, int no) {
    if (kAvx2)
        scatter_rows_avx2(xn, xl, v, ix, cnt, cl, cn, no);
    else
        scatter_rows_v<dpair>(xn, xl, v, ix, cnt, cl, cn, no);
}

// C += alpha op(A) op(B).
void mma(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
         double* c, int ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    const double one = 1.0;
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &one, c, &ldc);
}

// Which shells each process takes as first AO index, and the AOs of all processes in the order in
// which exchanged blocks arrive (process by process, each in its own shell order), with the
// coefficient rows in that order.
struct Dist {
    std::vector<std::vector<int>> shells;  // per process
    std::vector<int> off, cnt;             // per process: first position and count of its AOs
    std::vector<int> ao;                   // gathered position -> AO (0-based)
    std::vector<double> co, cv;            // occupied and virtual coefficients, rows gathered
    void finish(const double* c, int n, int no, int nv) {
        const int np = int(shells.size());
        off.assign(size_t(np), 0);
        cnt.assign(size_t(np), 0);
        ao.clear();
        for (int p = 0; p < np; ++p) {
            off[size_t(p)] = int(ao.size());
            for (const int s : shells[size_t(p)])
                for (int k = NSHEL.kloc[s] - 1; k < NSHEL.kloc[s] - 1 + zuv_ncmp(s); ++k) ao.push_back(k);
            cnt[size_t(p)] = int(ao.size()) - off[size_t(p)];
        }
        co.assign(size_t(n) * no, 0.0);
        cv.assign(size_t(n) * nv, 0.0);
        for (size_t g = 0; g < ao.size(); ++g) {
            for (int i = 0; i < no; ++i) co[g + size_t(n) * i] = c[size_t(ao[g]) + size_t(n) * i];
            for (int a = 0; a < nv; ++a) cv[g + size_t(n) * a] = c[size_t(ao[g]) + size_t(n) * (no + a)];
        }
    }
};

struct Zg {
    int n = 0, m = 0, nocc = 0, nc = 0, na = 0, nv = 0, nsh = 0, mc = 4;
    int np = 1, me = 0, maxit = 50;
    bool parallel = false, dynamic = false, master = false, print = false;
    double cutoff = 1e-9;
    Dist d1, d2;                  // first (stages 1, 2) and second (stages 3, 4, 8) distributions
    const double* c = nullptr;    // MO coefficients, n x n
    const double* e = nullptr;    // orbital energies
    const double* sch = nullptr;  // Schwarz table by shell pair
    std::vector<double> cot;      // occupied coefficients transposed, nocc x n
    const double* co() const { return c; }
    const double* cv() const { return c + size_t(n) * nocc; }
    int rounds(int items) const { return (items + np - 1) / np; }
    // The item that process p owns in round t (round robin), or -1.
    int item(int t, int p, int items) const {
        const int x = t * np + p;
        return x < items ? x : -1;
    }
};

// One step-by-step pairwise exchange: at step k this process sends out(d) to d = rank + k and
// receives in(s) from s = rank - k, both completed before the next step.
template <class Out, class In>
void pairwise(const Zg& z, Out out, In in) {
    for (int k = 1; k < z.np; ++k) {
        const int to = (z.me + k) % z.np, from = (z.me - k + z.np) % z.np;
        auto [sp, sn] = out(to);
        auto [rp, rn] = in(from);
        int rs = -1, rr = -1;
        if (sn > 0) pxj_isend(sp, sn * 8, to, rs);
        if (rn > 0) pxj_irecv(rp, rn * 8, from, rr);
        if (sn > 0) pxj_wait(rs);
        if (rn > 0) pxj_wait(rr);
    }
}

// Deals one round of per-AO blocks (w words per AO and item) to the owners of the items: slot(d)
// holds what this process has for d's item over its own AOs; full gets w words for every AO.
void deal(const Zg& z, const Dist& ds, const std::vector<double>& slots, int64_t w, double* full) {
    const int64_t sect = w * ds.cnt[size_t(z.me)];
    std::copy(slots.begin() + sect * z.me, slots.begin() + sect * (z.me + 1), full + w * ds.off[size_t(z.me)]);
    pairwise(
        z, [&](int d) { return std::pair<const double*, int64_t>(slots.data() + sect * d, sect); },
        [&](int s) { return std::pair<double*, int64_t>(full + w * ds.off[size_t(s)], w * ds.cnt[size_t(s)]); });
}

void gsum(const Zg& z, int tag, double* v, int64_t n) {
    if (z.parallel && n > 0) pxj_gsumf(tag, v, n);
}

// The integral lists of the shell M and a pair (N, L): every S shell whose quartet (M S|N L) passes
// the Schwarz test adds its integrals to the lists of the (mu, nu, lam) triples; false when none does.
bool fill_lists(const Zg& z, int M, int N, int L, int nm, double* g, double* vals, int32_t* idx, int32_t* cnt) {
    const double qnl = z.sch[pk(N, L) - 1];
    std::fill(cnt, cnt + size_t(nm) * zuv_ncmp(N) * zuv_ncmp(L), 0);
    bool any = false;
    for (int S = 1; S <= z.nsh; ++S) {
        if (z.cutoff > z.sch[pk(M, S) - 1] * qnl) continue;
        any = true;
        QuartetLookup qt;
        zuv_shellquart(M, S, N, L, g, qt);
        saveao(vals, g, qt, 1.0, z.cutoff, idx, cnt, z.n, S, N, L, 0, nm);
    }
    return any;
}

// The stores the stages leave for later ones (per-process work files).
struct Files {
    WorkFile u50, u51, u52, u53, u54;
};

// Block U: the pieces carried from stage to stage (occupied-virtual arrays are nocc x nvir).
struct Dens {
    double *poo = nullptr, *pvv = nullptr, *z = nullptr, *woo = nullptr, *wvv = nullptr, *wov = nullptr, *ao1 = nullptr,
           *ao2 = nullptr, *lag = nullptr;
    void place(double* u, int n, int no, int nv) {
        const int64_t o2 = int64_t(no) * no, v2 = int64_t(nv) * nv, ov = int64_t(no) * nv, n2 = int64_t(n) * n;
        poo = u, pvv = poo + o2, z = pvv + v2, woo = z + ov, wvv = woo + o2, wov = wvv + v2, ao1 = wov + ov;
        ao2 = ao1 + n2, lag = ao2 + n2;
        std::fill(u, lag + ov, 0.0);
    }
    static int64_t words(int n, int no, int nv) {
        return 2 * int64_t(no) * no + 2 * int64_t(nv) * nv + 3 * int64_t(no) * nv + 2 * int64_t(n) * n;
    }
};

void stage_start() {
    set_quartet_layout();
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
}

// mpgt2a for the triples of nm first-index AOs: both orders of the pair (N, L), the halved diagonal
// of N = L counting once, into X3(p, q, nu, mu).
void mpgt2a(const Zg& z, const double* t1, const int32_t* cnt, double* x3, int nm, int N, int L) {
    const int n = z.n, no = z.nocc;
    const int64_t o2 = int64_t(no) * no;
    const int nn = zuv_ncmp(N), nl = zuv_ncmp(L);
    const int n0 = NSHEL.kloc[N] - 1, l0 = NSHEL.kloc[L] - 1;
    for (int im = 0; im < nm; ++im)
        for (int in = 0; in < nn; ++in)
            for (int il = 0; il < (N == L ? in + 1 : nl); ++il) {
                const int tr = (im * nn + in) * nl + il;
                if (cnt[size_t(tr)] == 0) continue;
                const double* t = t1 + size_t(no) * tr;
                const int nu = n0 + in, la = l0 + il;
                auto add = [&](int col, int row) {
                    outer_rows(x3 + size_t(o2) * (col + size_t(n) * im), t, z.cot.data() + size_t(no) * row, no,
                               z.cutoff);
                };
                add(nu, la);
                add(la, nu);
            }
}

// Pool words per first-index AO of a stage-1 shell group: its X3 columns, its lists (values, AO
// numbers, counts) and its first-quarter rows, for the largest (N, L).
int64_t mpgqta_group_words(const Zg& z) {
    const int64_t t = int64_t(z.mc) * z.mc;
    return int64_t(z.nocc) * z.nocc * z.n + t * z.n + (t * z.n + t + 1) / 2 + 1 + t * z.nocc;
}

// Stage 1 for the consecutive first shells g1..g2 together: each quartet (M S|N L) with both M and
// S in the group fills the lists of both, every list in the order of its second shells as the
// shell-by-shell loop fills it, so the records are the same.
void mpgqta_group(Zg& z, Files& f, double* g, int g1, int g2, int64_t& m, double* x3, double* vals, int32_t* idx,
                  int32_t* cnt, double* t1, double* y) {
    const int n = z.n, no = z.nocc, nv = z.nv, nsh = z.nsh;
    const int64_t o2 = int64_t(no) * no;
    const int a0 = NSHEL.kloc[g1];
    const int nm = NSHEL.kloc[g2] + zuv_ncmp(g2) - a0;
    if (z.master)
        for (int M = g1; M <= g2; ++M)
            if (M % 25 == 1) {
                fwrite(IOFILE.iw, "(1X,I5,'ST SHELL LOOP START')", M);
                std::fflush(nullptr);
            }
    std::fill(x3, x3 + size_t(o2) * n * nm, 0.0);
    for (int N = 1; N <= nsh; ++N)
        for (int L = 1; L <= N; ++L) {
            const int nn = zuv_ncmp(N), nl = zuv_ncmp(L);
            const int64_t per = int64_t(nn) * nl;
            const double qnl = z.sch[pk(N, L) - 1];
            std::fill(cnt, cnt + per * nm, 0);
            bool any = false;
            auto one = [&](int M, int S, const QuartetLookup& qt) {
                const int64_t at = per * (NSHEL.kloc[M] - a0);
                saveao(vals + at * n, g, qt, 1.0, z.cutoff, idx + at * n, cnt + at, n, S, N, L, 0, zuv_ncmp(M));
            };
            for (int M = g1; M <= g2; ++M)
                for (int S = 1; S <= M; ++S) {
                    if (z.cutoff > z.sch[pk(M, S) - 1] * qnl) continue;
                    any = true;
                    QuartetLookup qt;
                    zuv_shellquart(M, S, N, L, g, qt);
                    if (S >= g1 && S != M) {
                        const int64_t am = per * (NSHEL.kloc[M] - a0), as = per * (NSHEL.kloc[S] - a0);
                        saveao_pair(vals + am * n, idx + am * n, cnt + am, vals + as * n, idx + as * n, cnt + as, g, qt,
                                    z.cutoff, n, M, S, N, L);
                    } else {
                        one(M, S, qt);
                    }
                }
            for (int M = g1; M <= g2; ++M)
                for (int S = g2 + 1; S <= nsh; ++S) {
                    if (z.cutoff > z.sch[pk(M, S) - 1] * qnl) continue;
                    any = true;
                    QuartetLookup qt;
                    zuv_shellquart(M, S, N, L, g, qt);
                    one(M, S, qt);
                }
            if (!any) continue;
            for (int64_t tr = 0; tr < per * nm; ++tr)
                if (cnt[tr] > 0) zuv_listsum(vals + n * tr, idx + n * tr, cnt[tr], z.cot.data(), no, no, t1 + no * tr);
            mpgt2a(z, t1, cnt, x3, nm, N, L);
        }
    for (int im = 0; im < nm; ++im, ++m) {
        mm('N', 'N', int(o2), nv, n, x3 + size_t(o2) * n * im, int(o2), z.cv(), n, y, int(o2));
        for (int a = 0; a < nv; ++a) f.u51.put(m * nv + a, y + size_t(o2) * a);
    }
}

// Stage 1: (mu q|a p) of every own AO mu, record m*nvir + a of unit 51 (nocc^2 words, p fastest).
// Under dynamic balance the shells go to whichever process asks the shared counter first, and the
// first distribution is known to all only afterwards.
void mpgqta(Zg& z, Files& f, double* g) {
    const int n = z.n, no = z.nocc, nv = z.nv;
    const int64_t o2 = int64_t(no) * no;
    stage_start();
    // The lists of saveao: n slots per (mu, nu, lam) triple of the shell M and a pair (N, L).
    const size_t mc3 = size_t(z.mc) * z.mc * z.mc;
    std::vector<double> x3, y(size_t(o2) * nv), t1(size_t(no) * mc3), vals(size_t(n) * mc3);
    std::vector<int32_t> idx(size_t(n) * mc3), cnt(mc3);
    int64_t m = 0;
    std::vector<int> visit;
    if (z.dynamic) {
        for (int M = 1; M <= z.nsh; ++M) visit.push_back(M);
        z.d1.shells[size_t(z.me)].clear();
        pxj_dlbreset();
    } else {
        visit = z.d1.shells[size_t(z.me)];
        // Consecutive own shells go together as far as the free memory holds their X3 columns.
        const auto groups = zuv_groups(visit, gotfmp() / mpgqta_group_words(z));
        if (!groups.empty()) {
            int widest = 0;
            for (const auto& [g1, g2] : groups) widest = std::max(widest, NSHEL.kloc[g2] + zuv_ncmp(g2) - NSHEL.kloc[g1]);
            const int64_t t = int64_t(z.mc) * z.mc * widest;
            const int64_t words = o2 * n * widest + t * n + (t * n + t + 1) / 2 + t * no;
            const int64_t at = valfmp() + 1;
            getfmp(words);
            double* gx = FMCOM.x(at);
            double* gv = gx + o2 * n * widest;
            double* gt = gv + t * n;
            int32_t* gi = reinterpret_cast<int32_t*>(gt + t * no);
            int32_t* gc = gi + t * n;
            for (const auto& [g1, g2] : groups) mpgqta_group(z, f, g, g1, g2, m, gx, gv, gi, gc, gt, y.data());
            retfmp(words);
            return;
        }
    }
    int64_t turn = -1, next = -1;
    for (const int M : visit) {
        if (z.master && M % 25 == 1) {
            fwrite(IOFILE.iw, "(1X,I5,'ST SHELL LOOP START')", M);
            std::fflush(nullptr);
        }
        if (z.dynamic) {
            ++turn;
            if (next < turn) pxj_dlbnext(next);
            if (next != turn) continue;
            z.d1.shells[size_t(z.me)].push_back(M);
        }
        const int nm = zuv_ncmp(M);
        x3.assign(size_t(o2) * n * nm, 0.0);
        // For each pair (N, L) the integrals of every S shell go to the lists of their (mu, nu, lam)
        // triples first; each list then gives its first quarter in one sum, and the second quarter
        // updates the occupied pair once per triple.
        for (int N = 1; N <= z.nsh; ++N)
            for (int L = 1; L <= N; ++L) {
                const int ntr = nm * zuv_ncmp(N) * zuv_ncmp(L);
                if (!fill_lists(z, M, N, L, nm, g, vals.data(), idx.data(), cnt.data())) continue;
                // mpgt1a: X1(q; lam, nu, mu) = sum_sigma (mu sigma|nu lam) C(sigma, q).
                for (int tr = 0; tr < ntr; ++tr)
                    if (cnt[size_t(tr)] > 0)
                        zuv_listsum(vals.data() + size_t(n) * tr, idx.data() + size_t(n) * tr, cnt[size_t(tr)],
                                    z.cot.data(), no, no, t1.data() + size_t(no) * tr);
                // mpgt2a: both orders of the pair; the halved diagonal of N = L counts once.
                mpgt2a(z, t1.data(), cnt.data(), x3.data(), nm, N, L);
            }
        for (int im = 0; im < nm; ++im, ++m) {
            mm('N', 'N', int(o2), nv, n, x3.data() + size_t(o2) * n * im, int(o2), z.cv(), n, y.data(), int(o2));
            for (int a = 0; a < nv; ++a) f.u51.put(m * nv + a, y.data() + size_t(o2) * a);
        }
    }
    if (!z.dynamic) return;
    pxj_dlbreset();
    // Every process learns who took which shell; each took its shells in increasing order.
    std::vector<double> owner(size_t(z.nsh), 0.0);
    for (const int M : z.d1.shells[size_t(z.me)]) owner[size_t(M - 1)] = z.me + 1;
    gsum(z, 2510, owner.data(), z.nsh);
    for (auto& l : z.d1.shells) l.clear();
    for (int M = 1; M <= z.nsh; ++M) z.d1.shells[size_t(owner[size_t(M - 1)]) - 1].push_back(M);
    z.d1.finish(z.c, n, no, nv);
}

// Stage 2: the owned virtual's (ap|bq) (unit 50, record t*nvir + b) and (ap|kq) (unit 52, record
// t*nocc + k), amplitudes, E(2), the separable pieces and the back-transformed amplitudes (unit 54,
// record m*n + a, active pairs).
double mpgqtb(const Zg& z, Files& f, Dens& d) {
    const int n = z.n, no = z.nocc, nv = z.nv, na = z.na, nc = z.nc;
    const int64_t o2 = int64_t(no) * no, a2 = int64_t(na) * na;
    const double* e = z.e;
    std::vector<double> pact(size_t(a2), 0.0), lact(size_t(na) * no, 0.0);
    const int mine1 = z.d1.cnt[size_t(z.me)], mine2 = z.d2.cnt[size_t(z.me)];
    std::vector<double> slots(size_t(o2) * mine1 * z.np), full(size_t(o2) * n), b(size_t(o2) * nv), k(size_t(o2) * no),
        tt(size_t(a2) * nv), tm(size_t(a2) * nv), tao(size_t(a2) * n), rbuf(size_t(a2) * std::max(mine2, 1) * z.np), kact(size_t(a2) * no);
    double e2 = 0;
    for (int t = 0; t < z.rounds(nv); ++t) {
        for (int p = 0; p < z.np; ++p) {
            const int a = z.item(t, p, nv);
            double* s = slots.data() + size_t(o2) * mine1 * p;
            for (int mloc = 0; mloc < mine1; ++mloc) {
                if (a < 0)
                    std::fill(s + size_t(o2) * mloc, s + size_t(o2) * (mloc + 1), 0.0);
                else
                    f.u51.get(int64_t(mloc) * nv + a, s + size_t(o2) * mloc);
            }
        }
        deal(z, z.d1, slots, o2, full.data());
        const int a = z.item(t, z.me, nv);
        if (a >= 0) {
            // (ap|bq) = sum_mu C(mu, b) (mu q|a p) and likewise (ap|kq), AOs in arrival order.
            mm('N', 'N', int(o2), nv, n, full.data(), int(o2), z.d1.cv.data(), n, b.data(), int(o2));
            mm('N', 'N', int(o2), no, n, full.data(), int(o2), z.d1.co.data(), n, k.data(), int(o2));
            for (int bb = 0; bb < nv; ++bb) f.u50.put(int64_t(t) * nv + bb, b.data() + size_t(o2) * bb);
            for (int kk = 0; kk < no; ++kk) f.u52.put(int64_t(t) * no + kk, k.data() + size_t(o2) * kk);
            const double ea = e[no + a];
            auto B = [&](int p, int q, int bb) { return b[size_t(p) + size_t(no) * q + size_t(o2) * bb]; };
            for (int bb = 0; bb < nv; ++bb)
                for (int j = 0; j < na; ++j)
                    for (int i = 0; i < na; ++i) {
                        const double dn = e[nc + i] + e[nc + j] - ea - e[no + bb];
                        const double x = B(nc + i, nc + j, bb);
                        const double tv = (2 * x - B(nc + j, nc + i, bb)) / dn;
                        tt[size_t(i + na * j) + size_t(a2) * bb] = tv;
                        tm[size_t(i + na * j) + size_t(a2) * bb] = x / dn;
                        e2 += tv * x;
                    }
            for (int bb = 0; bb < nv; ++bb) {
                const double* tb = tt.data() + size_t(a2) * bb;
                const double* mb = tm.data() + size_t(a2) * bb;
                // P_act += T~' T.
                mm('T', 'N', na, na, na, tb, na, mb, na, pact.data(), na, 1.0);
                // L_act(j, q) -= 2 sum_i T~(i, j) (ai|bq).
                mma('T', 'N', na, no, na, -2.0, tb, na, b.data() + nc + size_t(o2) * bb, no, lact.data(), na);
            }
            // W_ov(k, b) -= 4 sum_ij (ai|kj) T~(i, j, b), the active block of (ai|kj) gathered once.
            for (int kk = 0; kk < no; ++kk)
                for (int j = 0; j < na; ++j)
                    std::copy(k.data() + nc + size_t(no) * (nc + j) + size_t(o2) * kk,
                              k.data() + nc + size_t(no) * (nc + j) + size_t(o2) * kk + na,
                              kact.data() + size_t(na) * j + size_t(a2) * kk);
            mma('T', 'N', no, nv, int(a2), -4.0, kact.data(), int(a2), tt.data(), int(a2), d.wov, no);
            // P_vv(b, c) += sum_ij T~(ij, b) T(ij, c); W_vv(b, c) -= 2 sum_ij T~(ij, b) (ai|cj).
            mm('T', 'N', nv, nv, int(a2), tt.data(), int(a2), tm.data(), int(a2), d.pvv, nv, 1.0);
            std::vector<double> bij(size_t(a2) * nv);
            for (int cc = 0; cc < nv; ++cc)
                for (int j = 0; j < na; ++j)
                    for (int i = 0; i < na; ++i) bij[size_t(i + na * j) + size_t(a2) * cc] = B(nc + i, nc + j, cc);
            std::vector<double> wv(size_t(nv) * nv);
            mm('T', 'N', nv, nv, int(a2), tt.data(), int(a2), bij.data(), int(a2), wv.data(), nv);
            for (size_t q = 0; q < wv.size(); ++q) d.wvv[q] -= 2 * wv[q];
            // T~(ij, mu) = sum_b T~(ij, b) C(mu, b), AOs in the order of the second distribution.
            mm('N', 'T', int(a2), n, nv, tt.data(), int(a2), z.d2.cv.data(), n, tao.data(), int(a2));
        } else {
            std::fill(tao.begin(), tao.end(), 0.0);
        }
        // Each AO's columns to the process that owns the AO.
        const int64_t mineW = a2 * mine2;
        std::copy(tao.begin() + a2 * z.d2.off[size_t(z.me)], tao.begin() + a2 * (z.d2.off[size_t(z.me)] + mine2),
                  rbuf.begin() + mineW * z.me);
        pairwise(
            z,
            [&](int dd) {
                return std::pair<const double*, int64_t>(tao.data() + a2 * z.d2.off[size_t(dd)],
                                                         a2 * z.d2.cnt[size_t(dd)]);
            },
            [&](int s) { return std::pair<double*, int64_t>(rbuf.data() + mineW * s, mineW); });
        for (int p = 0; p < z.np; ++p) {
            const int ap = z.item(t, p, nv);
            if (ap < 0) continue;
            for (int mloc = 0; mloc < mine2; ++mloc)
                f.u54.put(int64_t(mloc) * n + ap, rbuf.data() + mineW * p + a2 * mloc);
        }
    }
    gsum(z, 2501, pact.data(), a2);
    gsum(z, 2502, lact.data(), int64_t(na) * no);
    gsum(z, 2503, d.pvv, int64_t(nv) * nv);
    gsum(z, 2504, d.wvv, int64_t(nv) * nv);
    gsum(z, 2505, d.wov, int64_t(no) * nv);
    // Assembly in natural MO order.
    auto P = [&](int p, int q) -> double& { return d.poo[size_t(p) + size_t(no) * q]; };
    auto W = [&](int p, int q) -> double& { return d.woo[size_t(p) + size_t(no) * q]; };
    for (int j = 0; j < na; ++j)
        for (int i = 0; i < na; ++i) P(nc + i, nc + j) = pact[size_t(i) + size_t(na) * j];
    for (int kk = 0; kk < nc; ++kk)
        for (int i = 0; i < na; ++i) {
            const double x = lact[size_t(i) + size_t(na) * kk];
            W(nc + i, kk) = x;
            P(nc + i, kk) = P(kk, nc + i) = 0.5 * x / (e[nc + i] - e[kk]);
        }
    for (int j = 0; j < na; ++j)
        for (int i = 0; i < na; ++i) W(nc + i, nc + j) = lact[size_t(i) + size_t(na) * (nc + j)];
    for (int q = 0; q < no; ++q)
        for (int p = 0; p < no; ++p) W(p, q) += (e[p] + e[q]) * P(p, q);
    for (int bb = 0; bb < nv; ++bb)
        for (int a = 0; a < nv; ++a)
            d.wvv[size_t(a) + size_t(nv) * bb] -= (e[no + a] + e[no + bb]) * d.pvv[size_t(a) + size_t(nv) * bb];
    std::vector<double> t1(size_t(n) * std::max(no, nv));
    mm('N', 'N', n, no, no, z.co(), n, d.poo, no, t1.data(), n);
    mm('N', 'T', n, n, no, t1.data(), n, z.co(), n, d.ao1, n);
    mm('N', 'N', n, nv, nv, z.cv(), n, d.pvv, nv, t1.data(), n);
    std::vector<double> t2(size_t(n) * n);
    mm('N', 'T', n, n, nv, t1.data(), n, z.cv(), n, t2.data(), n);
    for (size_t q = 0; q < t2.size(); ++q) d.ao1[q] -= t2[q];
    for (int64_t q = 0; q < int64_t(no) * nv; ++q) d.lag[q] = -0.5 * d.wov[q];
    return e2;
}

// mpgt1b: X1(p, sigma, nu, mu) = sum_lam (mu sigma|nu lam) C(lam, p) for the AOs mu of the shells
// lo..hi (mu counted from the first AO of lo), both orders of each pair (N, L), the halved diagonal
// of N = L counting once. A quartet (M S|N L) with M and S both in lo..hi fills the lists of both
// (read from the block once); every list still takes its entries in the order of its S shells, as
// when each shell M is done alone, so X1 is the same to the bit.
void mpgt1b(const Zg& z, double* g, int lo, int hi, double* x1, double* vals, int32_t* idx, int32_t* cnt) {
    const int n = z.n, no = z.nocc, nsh = z.nsh;
    const int64_t on = int64_t(no) * n;
    const int a0 = NSHEL.kloc[lo];
    const int nm = NSHEL.kloc[hi] + zuv_ncmp(hi) - a0;
    std::fill(x1, x1 + on * n * nm, 0.0);
    for (int N = 1; N <= nsh; ++N)
        for (int L = 1; L <= N; ++L) {
            const int nn = zuv_ncmp(N), nl = zuv_ncmp(L);
            const int n0 = NSHEL.kloc[N] - 1, l0 = NSHEL.kloc[L] - 1;
            const int64_t per = int64_t(nn) * nl;
            const double qnl = z.sch[pk(N, L) - 1];
            std::fill(cnt, cnt + per * nm, 0);
            bool any = false;
            auto one = [&](int M, int S, const QuartetLookup& qt) {
                const int64_t at = per * (NSHEL.kloc[M] - a0);
                saveao(vals + at * n, g, qt, 1.0, z.cutoff, idx + at * n, cnt + at, n, S, N, L, 0, zuv_ncmp(M));
            };
            for (int M = lo; M <= hi; ++M)
                for (int S = 1; S <= M; ++S) {
                    if (z.cutoff > z.sch[pk(M, S) - 1] * qnl) continue;
                    any = true;
                    QuartetLookup qt;
                    zuv_shellquart(M, S, N, L, g, qt);
                    if (S >= lo && S != M) {
                        const int64_t am = per * (NSHEL.kloc[M] - a0), as = per * (NSHEL.kloc[S] - a0);
                        saveao_pair(vals + am * n, idx + am * n, cnt + am, vals + as * n, idx + as * n, cnt + as, g, qt,
                                    z.cutoff, n, M, S, N, L);
                    } else {
                        one(M, S, qt);
                    }
                }
            for (int M = lo; M <= hi; ++M)
                for (int S = hi + 1; S <= nsh; ++S) {
                    if (z.cutoff > z.sch[pk(M, S) - 1] * qnl) continue;
                    any = true;
                    QuartetLookup qt;
                    zuv_shellquart(M, S, N, L, g, qt);
                    one(M, S, qt);
                }
            if (!any) continue;
            for (int im = 0; im < nm; ++im)
                for (int in = 0; in < nn; ++in)
                    for (int il = 0; il < (N == L ? in + 1 : nl); ++il) {
                        const int64_t tr = (int64_t(im) * nn + in) * nl + il;
                        const int c = cnt[tr];
                        if (c == 0) continue;
                        const double* v = vals + n * tr;
                        const int32_t* ix = idx + n * tr;
                        const int nu = n0 + in, la = l0 + il;
                        double* xn = x1 + on * (int64_t(n) * im + nu);
                        double* xl = x1 + on * (int64_t(n) * im + la);
                        const double* cl = z.cot.data() + size_t(no) * la;
                        const double* cn = z.cot.data() + size_t(no) * nu;
                        scatter_rows(xn, xl, v, ix, c, cl, cn, no);
                    }
        }
}

// Stage 3: the amplitudes back in both virtual indices (unit 54 record m*n + nu now holds
// Gamma(i, j; nu, mu), i fastest), the Lagrangian from recomputed integrals with Gamma and the AO
// density, and the Coulomb-type integrals (pq|k mu) (unit 51, record m*nocc + k) and (pq|a mu)
// (unit 53, record m*nvir + a), p >= q packed.
void mpgqtc(const Zg& z, Files& f, Dens& d, double* g) {
    const int n = z.n, no = z.nocc, nv = z.nv, na = z.na, nc = z.nc;
    const int64_t o2 = int64_t(no) * no, a2 = int64_t(na) * na, nt = int64_t(no) * (no + 1) / 2, on = int64_t(no) * n;
    stage_start();
    std::vector<double> lp(size_t(on), 0.0), tao(size_t(a2) * nv), gam(size_t(a2) * n), y(size_t(on) * no),
        zz(size_t(o2) * n), r51(size_t(o2) * no), r53(size_t(o2) * nv), pkd(static_cast<size_t>(nt)),
        col(static_cast<size_t>(n)), tmp(size_t(na) * n);
    const std::vector<int>& mine = z.d2.shells[size_t(z.me)];
    // Shells next to each other in the list share their quartets as far as the free memory holds
    // their X1 (no n^2 words per AO) and lists; otherwise one shell at a time.
    const int64_t t2 = int64_t(z.mc) * z.mc;
    const int64_t per_ao = on * n + t2 * n + (t2 * n + t2 + 1) / 2 + 1;
    int64_t cap = gotfmp() / per_ao;
    for (const int M : mine) cap = std::max<int64_t>(cap, zuv_ncmp(M));
    const auto runs = zuv_runs(mine, cap);
    int widest = 0;
    for (const auto& [k1, k2] : runs) {
        const int lo = std::min(mine[size_t(k1)], mine[size_t(k2)]), hi = std::max(mine[size_t(k1)], mine[size_t(k2)]);
        widest = std::max(widest, NSHEL.kloc[hi] + zuv_ncmp(hi) - NSHEL.kloc[lo]);
    }
    const int64_t t = t2 * widest;
    const int64_t words = on * n * widest + t * n + (t * n + t + 1) / 2 + 1;
    const bool pooled = words <= gotfmp();
    std::vector<double> heap;
    double* x1 = nullptr;
    int64_t at = 0;
    if (pooled) {
        at = valfmp() + 1;
        getfmp(words);
        x1 = FMCOM.x(at);
    } else {
        heap.assign(size_t(words), 0.0);
        x1 = heap.data();
    }
    double* vals = x1 + on * n * widest;
    int32_t* idx = reinterpret_cast<int32_t*>(vals + t * n);
    int32_t* cnt = idx + t * n;
    int64_t m = 0;
    for (const auto& [k1, k2] : runs) {
        const int lo = std::min(mine[size_t(k1)], mine[size_t(k2)]), hi = std::max(mine[size_t(k1)], mine[size_t(k2)]);
        mpgt1b(z, g, lo, hi, x1, vals, idx, cnt);
        for (int k = k1; k <= k2; ++k) {
            const int M = mine[size_t(k)];
            const int nm = zuv_ncmp(M);
            const double* xs = x1 + on * n * (NSHEL.kloc[M] - NSHEL.kloc[lo]);
            for (int im = 0; im < nm; ++im, ++m) {
                const int mu = NSHEL.kloc[M] - 1 + im;
                for (int a = 0; a < nv; ++a) f.u54.get(m * n + a, tao.data() + size_t(a2) * a);
                mm('N', 'T', int(a2), n, nv, tao.data(), int(a2), z.cv(), n, gam.data(), int(a2));
                // Stage 8 reads nu up to the last AO of M only (the mirror pairs stand for the rest).
                for (int nu = 0; nu < NSHEL.kloc[M] - 1 + nm; ++nu) f.u54.put(m * n + nu, gam.data() + size_t(a2) * nu);
                const double* xm = xs + size_t(on) * n * im;  // (p, sigma) rows, nu columns
                const double* dmu = d.ao1 + size_t(n) * mu;
                // Exchange with the AO density: L'(p, sigma) -= 2 sum_nu X1(p, sigma, nu) D(nu, mu).
                for (int k = 0; k < n; ++k) col[size_t(k)] = -2 * dmu[k];
                mm('N', 'N', int(on), 1, n, xm, int(on), col.data(), n, lp.data(), int(on), 1.0);
                // Coulomb: L'(p, nu) += 4 sum_sigma X1(p, sigma, nu) D(sigma, mu).
                for (int k = 0; k < n; ++k) col[size_t(k)] = 4 * dmu[k];
                for (int nu = 0; nu < n; ++nu)
                    mm('N', 'N', no, 1, n, xm + size_t(on) * nu, no, col.data(), n, lp.data() + size_t(no) * nu, no,
                       1.0);
                // Non-separable: L'(i, sigma) -= 2 sum_j nu Gamma(j, i; nu, mu) X1(j, sigma, nu).
                for (int nu = 0; nu < n && na > 0; ++nu) {
                    mm('T', 'N', na, n, na, gam.data() + size_t(a2) * nu, na, xm + size_t(on) * nu + nc, no, tmp.data(),
                       na);
                    for (int sg = 0; sg < n; ++sg)
                        for (int i = 0; i < na; ++i)
                            lp[size_t(nc + i) + size_t(no) * sg] -= 2 * tmp[size_t(i) + size_t(na) * sg];
                }
                // (mu sigma|pq) = sum_nu X1(p, sigma, nu) C(nu, q), then sigma to k and to a.
                mm('N', 'N', int(on), no, n, xm, int(on), z.co(), n, y.data(), int(on));
                for (int sg = 0; sg < n; ++sg)
                    for (int q = 0; q < no; ++q)
                        for (int p = 0; p < no; ++p)
                            zz[size_t(p) + size_t(no) * q + size_t(o2) * sg] =
                                y[size_t(p) + size_t(no) * sg + size_t(on) * q];
                mm('N', 'N', int(o2), no, n, zz.data(), int(o2), z.co(), n, r51.data(), int(o2));
                mm('N', 'N', int(o2), nv, n, zz.data(), int(o2), z.cv(), n, r53.data(), int(o2));
                auto pack = [&](const double* src) {
                    for (int p = 0; p < no; ++p)
                        for (int q = 0; q <= p; ++q) pkd[size_t(tri0(p, q))] = src[p + size_t(no) * q];
                    return pkd.data();
                };
                for (int k = 0; k < no; ++k) f.u51.put(m * no + k, pack(r51.data() + size_t(o2) * k));
                for (int a = 0; a < nv; ++a) f.u53.put(m * nv + a, pack(r53.data() + size_t(o2) * a));
            }
        }
    }
    if (pooled) retfmp(words);
    gsum(z, 2511, lp.data(), on);
    mm('N', 'N', no, nv, n, lp.data(), no, z.cv(), n, d.lag, no, 1.0);
}

// Stage 4: (pq|kl) and (pq|ab) for the owned k and a, the two-electron terms of the occupied
// energy-weighted density, and the preconditioned Z-vector matrix over unit 50.
void mpgqtd(const Zg& z, Files& f, Dens& d) {
    const int n = z.n, no = z.nocc, nv = z.nv;
    const int64_t o2 = int64_t(no) * no, nt = int64_t(no) * (no + 1) / 2;
    const double* e = z.e;
    std::vector<double> a1(static_cast<size_t>(o2), 0.0), a2(static_cast<size_t>(o2), 0.0),
        slots(size_t(nt) * z.d2.cnt[size_t(z.me)] * z.np), full(size_t(nt) * n), r(size_t(nt) * std::max(no, nv)),
        blk(size_t(o2) * nv), mab(static_cast<size_t>(o2));
    auto P = [&](int p, int q) { return d.poo[size_t(p) + size_t(no) * q]; };
    auto fill = [&](WorkFile& u, int t, int items) {
        for (int p = 0; p < z.np; ++p) {
            const int x = z.item(t, p, items);
            const int mine = z.d2.cnt[size_t(z.me)];
            double* sl = slots.data() + size_t(nt) * mine * p;
            for (int mloc = 0; mloc < mine; ++mloc) {
                if (x < 0)
                    std::fill(sl + size_t(nt) * mloc, sl + size_t(nt) * (mloc + 1), 0.0);
                else
                    u.get(int64_t(mloc) * items + x, sl + size_t(nt) * mloc);
            }
        }
        deal(z, z.d2, slots, nt, full.data());
    };
    for (int t = 0; t < z.rounds(no); ++t) {
        fill(f.u51, t, no);
        const int k = z.item(t, z.me, no);
        if (k < 0) continue;
        mm('N', 'N', int(nt), no, n, full.data(), int(nt), z.d2.co.data(), n, r.data(), int(nt));
        for (int l = 0; l < no; ++l)
            for (int p = 0; p < no; ++p)
                for (int q = 0; q <= p; ++q) {
                    const double v = r[size_t(tri0(p, q)) + size_t(nt) * l];
                    a1[size_t(p) + size_t(no) * q] += 4 * v * P(l, k);
                    if (p != q) a1[size_t(q) + size_t(no) * p] += 4 * v * P(l, k);
                    a2[size_t(p) + size_t(no) * l] -= 2 * v * P(q, k);
                    if (p != q) a2[size_t(q) + size_t(no) * l] -= 2 * v * P(p, k);
                }
    }
    for (int t = 0; t < z.rounds(nv); ++t) {
        fill(f.u53, t, nv);
        const int a = z.item(t, z.me, nv);
        if (a < 0) continue;
        mm('N', 'N', int(nt), nv, n, full.data(), int(nt), z.d2.cv.data(), n, r.data(), int(nt));
        for (int b = 0; b < nv; ++b) f.u50.get(int64_t(t) * nv + b, blk.data() + size_t(o2) * b);
        for (int b = 0; b < nv; ++b) {
            const double pba = d.pvv[size_t(b) + size_t(nv) * a];
            const double* bb = blk.data() + size_t(o2) * b;
            for (int q = 0; q < no; ++q)
                for (int p = 0; p < no; ++p) {
                    const double ab = r[size_t(tri0(p, q)) + size_t(nt) * b];
                    a2[size_t(p) + size_t(no) * q] += 2 * bb[p + size_t(no) * q] * pba;
                    a1[size_t(p) + size_t(no) * q] -= 4 * ab * pba;
                    mab[size_t(p) + size_t(no) * q] =
                        (4 * bb[p + size_t(no) * q] - bb[q + size_t(no) * p] - ab) / (e[no + a] - e[p]) +
                        (a == b && p == q ? 1.0 : 0.0);
                }
            f.u50.put(int64_t(t) * nv + b, mab.data());
        }
    }
    for (int64_t q = 0; q < o2; ++q) a2[size_t(q)] += a1[size_t(q)];
    gsum(z, 2521, a2.data(), o2);
    for (int64_t q = 0; q < o2; ++q) d.woo[q] += a2[size_t(q)];
}

// Stage 5: the Z-vector by GMRES over the blocks of unit 50.
void mpgcphf(const Zg& z, Files& f, Dens& d) {
    const int no = z.nocc, nv = z.nv;
    const int64_t o2 = int64_t(no) * no, ov = int64_t(no) * nv;
    for (int a = 0; a < nv; ++a)
        for (int i = 0; i < no; ++i) d.lag[size_t(i) + size_t(no) * a] /= z.e[no + a] - z.e[i];
    std::vector<double> blk(static_cast<size_t>(o2));
    auto mv = [&](const double* x, double* y) {
        std::fill(y, y + ov, 0.0);
        for (int t = 0; t < z.rounds(nv); ++t) {
            const int a = z.item(t, z.me, nv);
            if (a < 0) continue;
            for (int b = 0; b < nv; ++b) {
                f.u50.get(int64_t(t) * nv + b, blk.data());
                mm('N', 'N', no, 1, no, blk.data(), no, x + size_t(no) * b, no, y + size_t(no) * a, no, 1.0);
            }
        }
        gsum(z, 2531, y, ov);
    };
    const ZuvGmres r = zuv_gmres(mv, d.lag, d.z, ov, z.maxit, z.master);
    if (!r.converged) {
        if (z.master)
            fwrite(IOFILE.iw,
                   "(/1X,'*** ERROR: THE Z-VECTOR EQUATIONS DID NOT CONVERGE IN',I5,' ITERATIONS.'/"
                   "1X,'THE LAST RESIDUAL ESTIMATE IS ',1P,E13.6,' (1.0E-10 IS REQUIRED).'/"
                   "1X,'INCREASE MAXITC IN $MP2.')",
                   r.iterations, r.residual);
        abrt();
    }
}

// Stage 6: the Z-vector terms of the energy-weighted density.
void mpgwai(const Zg& z, Files& f, Dens& d) {
    const int no = z.nocc, nv = z.nv;
    const int64_t o2 = int64_t(no) * no;
    for (int a = 0; a < nv; ++a)
        for (int p = 0; p < no; ++p) d.wov[size_t(p) + size_t(no) * a] -= 2 * z.e[p] * d.z[size_t(p) + size_t(no) * a];
    std::vector<double> f1(static_cast<size_t>(o2), 0.0), f2(size_t(o2) * no);
    for (int t = 0; t < z.rounds(nv); ++t) {
        const int a = z.item(t, z.me, nv);
        if (a < 0) continue;
        for (int k = 0; k < no; ++k) f.u52.get(int64_t(t) * no + k, f2.data() + size_t(o2) * k);
        const double* za = d.z + size_t(no) * a;
        auto F2 = [&](int p, int q, int k) { return f2[size_t(p) + size_t(no) * q + size_t(o2) * k]; };
        for (int k = 0; k < no; ++k)
            for (int q = 0; q < no; ++q) {
                double s = 0;
                for (int p = 0; p < no; ++p) s += za[p] * (-4 * F2(p, q, k) + F2(q, k, p) + F2(k, q, p));
                f1[size_t(q) + size_t(no) * k] += s;
            }
    }
    gsum(z, 2541, f1.data(), o2);
    for (int64_t q = 0; q < o2; ++q) d.woo[q] += f1[size_t(q)];
}

// Stage 7: the relaxed and energy-weighted densities in the AO basis, records 309, 307, 308, 16.
void mpgtao(const Zg& z, Dens& d) {
    const int n = z.n, no = z.nocc, nv = z.nv;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> g1(size_t(no) * n), g2(size_t(nv) * n), g4(static_cast<size_t>(l2)),
        g5(static_cast<size_t>(l2));
    mm('N', 'T', no, n, nv, d.z, no, z.cv(), n, g1.data(), no);
    for (double& x : g1) x *= 2;
    for (int64_t q = 0; q < int64_t(n) * n; ++q) d.ao1[q] *= -2;
    mm('N', 'N', n, n, no, z.co(), n, g1.data(), no, d.ao1, n, 1.0);
    mm('N', 'T', no, n, no, d.woo, no, z.co(), n, g1.data(), no);
    mm('N', 'T', no, n, nv, d.wov, no, z.cv(), n, g1.data(), no, 1.0);
    mm('N', 'N', n, n, no, z.co(), n, g1.data(), no, d.ao2, n);
    mm('N', 'T', nv, n, nv, d.wvv, nv, z.cv(), n, g2.data(), nv);
    mm('N', 'N', n, n, nv, z.cv(), n, g2.data(), nv, d.ao2, n, 1.0);
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) {
            const size_t a = size_t(mu) + size_t(n) * nu, b = size_t(nu) + size_t(n) * mu;
            g4[size_t(tri0(mu, nu))] = 0.5 * (d.ao1[a] + d.ao1[b]);
            double s = 0;
            for (int p = 0; p < no; ++p) s += z.c[mu + size_t(n) * p] * z.e[p] * z.c[nu + size_t(n) * p];
            g5[size_t(tri0(mu, nu))] = 0.5 * (d.ao2[a] + d.ao2[b]) - 2 * s;
        }
    auto wr = [&](const std::vector<double>& v, int rec) {
        dawrit(IOFILE.idaf, IOFILE.dir(), const_cast<double*>(v.data()), l2, rec, 0);
    };
    wr(g5, 309);
    wr(g4, 307);
    daread(IOFILE.idaf, IOFILE.dir(), g5.data(), l2, 16, 0);
    wr(g5, 308);
    for (int64_t q = 0; q < l2; ++q) g4[size_t(q)] += g5[size_t(q)];
    wr(g4, 16);
}

// Stage 8: the two-electron gradient. Each process takes the quartets (K N|M L) whose ket shell M
// is its own (the AOs whose Gamma(i, j; nu, mu) sit on its unit 54) and N <= M; K and L run over
// every shell. With G(a, nu, mu, d) = sum_ij C(a, i) Gamma(i, j; nu, mu) C(d, j), every ordered AO
// quartet of the visited shells carries w (X_sep/2 + 2 G), w = 2 for N < M (the visit stands also
// for its mirror (L M|N K)); the factor of a listed component quartet is the sum over the images
// that its coincident shells make equal, so the kernels see what the unique-quartet loop gives.
constexpr double kTwoPi25 = 34.98683665524973;  // 2 pi^(5/2)

// The shell pairs of a visit (K N|M L), roles 0 to 3, whose density blocks the separable part
// reads: (K N), (M L), (K M), (N L), (K L), (N M).
constexpr int kSepPairs[6][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {0, 3}, {1, 2}};

// The separable two-particle density of the AO quartet (p a|b s) from the SCF density q and the
// MP2 correction r, read from the blocks gathered for one visit (each block of q followed by the
// same block of r, mc2 words apart); p, a, b, s are local component numbers of K, N, M, L.
struct SepBlocks {
    const double* b;
    size_t mc2;
    int nn, nm, nl;
    [[gnu::always_inline]] double sep(int p, int a, int bb, int s) const {
        const double* kn = b;
        const double* ml = b + 2 * mc2;
        const double* km = b + 4 * mc2;
        const double* nl_ = b + 6 * mc2;
        const double* kl = b + 8 * mc2;
        const double* nm_ = b + 10 * mc2;
        const size_t pa = size_t(p * nn + a), bs = size_t(bb * nl + s), pb = size_t(p * nm + bb),
                     as = size_t(a * nl + s), ps = size_t(p * nl + s), ab = size_t(a * nm + bb);
        const double qpa = kn[pa], rpa = kn[mc2 + pa], qbs = ml[bs], rbs = ml[mc2 + bs];
        const double qpb = km[pb], rpb = km[mc2 + pb], qas = nl_[as], ras = nl_[mc2 + as];
        const double qps = kl[ps], rps = kl[mc2 + ps], qab = nm_[ab], rab = nm_[mc2 + ab];
        return qpa * qbs + qpa * rbs + rpa * qbs -
               0.25 * (qpb * qas + qps * qab + qpb * ras + rpb * qas + qps * rab + rps * qab);
    }
};

// The factors of a visit whose four shells all differ: its component list is then the whole
// product of the shells' components in canonical order (slot 0 slowest). The loops here run over
// the visited roles K, N, M, L (L fastest), so that the blocks not involving L and the norms of
// the outer roles stay in registers, and each factor goes to its place in the list; pos[c] is the
// role of canonical slot c, w4 the component counts of the roles, comp0[c] the first component
// number of slot c. Each factor is formed as in the general loop (same products, same order).
double alone_factors(const double* blk, size_t mc2, const int w4[4], const int pos[4], const double* gv, int64_t nc,
                     int64_t n, const int comp0[4], const double* norm, double w, double* dab) {
    const int wk = w4[0], wn = w4[1], wm = w4[2], wl = w4[3];
    int slot[4];
    for (int c = 0; c < 4; ++c) slot[pos[c]] = c;
    int64_t step[4];  // list positions per component of each canonical slot
    step[3] = 1;
    for (int c = 2; c >= 0; --c) step[c] = step[c + 1] * w4[pos[c + 1]];
    const int64_t ek = step[slot[0]], en = step[slot[1]], em = step[slot[2]], el = step[slot[3]];
    const double *fk = norm + comp0[slot[0]], *fn = norm + comp0[slot[1]], *fm = norm + comp0[slot[2]],
                 *fl = norm + comp0[slot[3]];
    const double *kn = blk, *ml = blk + 2 * mc2, *km = blk + 4 * mc2, *nl = blk + 6 * mc2, *kl = blk + 8 * mc2,
                 *nm = blk + 10 * mc2;
    const int64_t gk = nc * n;
    double nr[4];  // norms of the canonical slots
    double dmax = 0;
    for (int tk = 0; tk < wk; ++tk) {
        nr[slot[0]] = fk[tk];
        const double* pkl = kl + tk * wl;
        for (int tn = 0; tn < wn; ++tn) {
            nr[slot[1]] = fn[tn];
            const double qpa = kn[tk * wn + tn], rpa = kn[mc2 + tk * wn + tn];
            const double* pnl = nl + tn * wl;
            for (int tm = 0; tm < wm; ++tm) {
                nr[slot[2]] = fm[tm];
                const double qpb = km[tk * wm + tm], rpb = km[mc2 + tk * wm + tm];
                const double qab = nm[tn * wm + tm], rab = nm[mc2 + tn * wm + tm];
                const double* pml = ml + tm * wl;
                const double* pg = gv + tn + int64_t(wn) * tm + gk * tk;
                double* pd = dab + tk * ek + tn * en + tm * em;
                for (int tl = 0; tl < wl; ++tl) {
                    const double qbs = pml[tl], rbs = pml[mc2 + tl], qas = pnl[tl], ras = pnl[mc2 + tl];
                    const double qps = pkl[tl], rps = pkl[mc2 + tl];
                    const double sep = qpa * qbs + qpa * rbs + rpa * qbs -
                                       0.25 * (qpb * qas + qps * qab + qpb * ras + rpb * qas + qps * rab + rps * qab);
                    const double g = pg[nc * tl];
                    double v = 0;
                    v += 0.5 * sep + 2 * g;
                    v *= w;
                    dmax = std::max(dmax, std::fabs(v));
                    nr[slot[3]] = fl[tl];
                    pd[tl * el] = v * nr[0] * nr[1] * nr[2] * nr[3];
                }
            }
        }
    }
    return dmax;
}

void mpgjkd(const Zg& z, Files& f, int vcap, JkCounts& counts) {
    const int n = z.n, na = z.na, nc = z.nc, nsh = z.nsh, nat = INFOA.nat, mc = z.mc;
    const int64_t a2 = int64_t(na) * na, l2 = int64_t(n) * (n + 1) / 2, nn2 = int64_t(n) * n;
    const bool rysquad = CTLOPT.grdtyp == "RYSQUAD";
    const double coarse = rysquad ? 1.0e-10 : 1.0e-9;
    double emax = 0;
    for (int s = 1; s <= nsh; ++s)
        for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p) emax = std::max(emax, NSHEL.ex[p]);
    double ryscut = rys_primitive_cutoff(emax);
    // A quartet comes here up to four times, each visit with part of its density; the Rys code's
    // primitive cut two decades below the SCF gradient's keeps what the visits drop under 1e-10
    // (at the SCF gradient's cut the formaldehyde MP2 gradient moves by 7e-9).
    ryscut *= 0.01;
    const bool rotated = !rysquad;
    if (rotated && !fmt_loaded()) eripre();
    DSHLT = Dshlt{};
    PairTables pt;
    const double pcut = std::pow(10.0, -OUTPUT.itol);
    oedhnd(pt, OUTPUT.itol * 2.30258, pcut);
    const double cut2 = pcut * pcut;
    int lmax = 0;
    baschk(lmax);
    RysWork work;
    work.size_for(lmax, vcap);
    double norm[36];
    for (int c = 1; c <= 35; ++c) norm[c] = component_norm(c);

    std::vector<double> saved(GRAD.de.begin(), GRAD.de.begin() + 3 * nat);
    std::fill(GRAD.de.begin(), GRAD.de.begin() + 3 * nat, 0.0);
    std::vector<double> dscf(static_cast<size_t>(l2)), dmp2(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), dscf.data(), l2, 308, 0);
    daread(IOFILE.idaf, IOFILE.dir(), dmp2.data(), l2, 307, 0);
    const double* ca = z.c + size_t(n) * nc;  // active orbitals, C(mu, i) at mu + n i
    const size_t mc2 = size_t(mc) * mc, mc4 = mc2 * mc2;
    std::vector<double> gam(static_cast<size_t>(a2)), ug(size_t(n) * std::max(na, 1) * mc2), gm(size_t(nn2) * mc2),
        dab(mc4 + 16), blk(12 * mc2);
    DerQuartet q;
    q.list.reserve(dab.size());
    // Both densities unpacked once, so the factor loop reads them without triangular index arithmetic.
    std::vector<double> dsq(static_cast<size_t>(nn2)), rsq(static_cast<size_t>(nn2));
    for (int p = 0; p < n; ++p)
        for (int a = 0; a < n; ++a) {
            dsq[size_t(p) + size_t(n) * a] = dscf[size_t(tri0(p, a))];
            rsq[size_t(p) + size_t(n) * a] = dmp2[size_t(tri0(p, a))];
        }
    const double* d = dsq.data();
    const double* r = rsq.data();
    int64_t m0 = 0;
    for (const int M : z.d2.shells[size_t(z.me)]) {
        const int nm = zuv_ncmp(M), mu0 = NSHEL.kloc[M] - 1;
        for (int N = 1; N <= M; ++N) {
            const int nn = zuv_ncmp(N), nu0 = NSHEL.kloc[N] - 1;
            const double w = N == M ? 1.0 : 2.0;
            bool any = false;
            for (int L = 1; L <= nsh && !any; ++L)
                for (int K = 1; K <= nsh && !any; ++K)
                    any = z.sch[pk(K, N) - 1] * z.sch[pk(M, L) - 1] >= coarse;
            if (!any) {
                counts.coarse += int64_t(nsh) * nsh;
                continue;
            }
            // G(a, d; nu, mu) for the components c = (nu, mu) of N and M, stored c fastest: the
            // visits of one (K, L) then read one short run per AO pair (a, d) instead of one
            // element from each of nn nm separate n x n blocks.
            const int nc_ = nn * nm;
            if (na == 0) {
                std::fill(gm.begin(), gm.begin() + size_t(nc_) * nn2, 0.0);
            } else {
                // U(i, c, d) = sum_j Gamma_c(i, j) C(d, j), then G(c, d, a) = sum_i U(i, c, d) C(a, i).
                for (int im = 0; im < nm; ++im)
                    for (int in = 0; in < nn; ++in) {
                        const int c = in + nn * im;
                        f.u54.get((m0 + im) * n + nu0 + in, gam.data());
                        mm('N', 'T', na, n, na, gam.data(), na, ca, n, ug.data() + size_t(na) * c, na * nc_);
                    }
                mm('T', 'T', nc_ * n, n, na, ug.data(), na, ca, n, gm.data(), nc_ * n);
            }
            for (int K = 1; K <= nsh; ++K) {
                const double qkn = z.sch[pk(K, N) - 1];
                for (int L = 1; L <= nsh; ++L) {
                    const double x = qkn * z.sch[pk(M, L) - 1];
                    if (x < coarse) {
                        ++counts.coarse;
                        continue;
                    }
                    // Canonical order for the kernels: larger shell first in each pair, the pair of
                    // larger index first; pos[c] is the visited slot of canonical slot c.
                    const int vs[4] = {K, N, M, L};
                    int pos[4] = {0, 1, 2, 3};
                    if (vs[pos[0]] < vs[pos[1]]) std::swap(pos[0], pos[1]);
                    if (vs[pos[2]] < vs[pos[3]]) std::swap(pos[2], pos[3]);
                    if (pair_index(vs[pos[0]], vs[pos[1]]) < pair_index(vs[pos[2]], vs[pos[3]])) {
                        std::swap(pos[0], pos[2]);
                        std::swap(pos[1], pos[3]);
                    }
                    for (int c = 0; c < 4; ++c) q.sh[c] = vs[pos[c]];
                    const int64_t ij = pair_index(q.sh[0], q.sh[1]), kl = pair_index(q.sh[2], q.sh[3]);
                    if (pt.count[ij] == 0 || pt.count[kl] == 0) continue;
                    jkdatm(q, false);
                    if (q.dcase == 1) continue;
                    jkdshl_ndx(q);
                    const bool iandj = q.sh[0] == q.sh[1], kandl = q.sh[2] == q.sh[3];
                    const bool same = q.sh[0] == q.sh[2] && q.sh[1] == q.sh[3];
                    const int first[4] = {NSHEL.kloc[K] - 1, nu0, mu0, NSHEL.kloc[L] - 1};
                    const int nk = zuv_ncmp(K), nl = zuv_ncmp(L);
                    // The two densities between the visited shells, gathered once per visit: the
                    // separable part then reads a few small blocks instead of twelve scattered
                    // elements of two n x n squares per component quartet.
                    const int w4[4] = {nk, nn, nm, nl};
                    for (int b = 0; b < 6; ++b) {
                        const int s = kSepPairs[b][0], t = kSepPairs[b][1], ws = w4[s], wt = w4[t];
                        double* ob = blk.data() + mc2 * size_t(2 * b);
                        double* rb = ob + mc2;
                        for (int x0 = 0; x0 < ws; ++x0)
                            for (int x1 = 0; x1 < wt; ++x1) {
                                const size_t at = size_t(first[s] + x0) + size_t(n) * (first[t] + x1);
                                ob[x0 * wt + x1] = d[at];
                                rb[x0 * wt + x1] = r[at];
                            }
                    }
                    const SepBlocks sb{blk.data(), mc2, nn, nm, nl};
                    // G(a, d; nu, mu) of the visit by local component numbers: a of K, nu of N,
                    // mu of M, d of L.
                    const double* gv = gm.data() + size_t(nc_) * (size_t(first[3]) + size_t(n) * first[0]);
                    const size_t gd = size_t(nc_), ga = size_t(nc_) * n;
                    // Local component number of each canonical slot: the list's function minus
                    // the first function of the shell there.
                    int cl[4];
                    for (int c = 0; c < 4; ++c) cl[c] = q.loc[c] + q.first[c];
                    double dmax = 0;
                    const bool alone = !iandj && !kandl && !same;
                    // Four different shells give the whole product of their components as the list.
                    const size_t whole = size_t(nk) * nn * nm * nl;
                    const bool product = alone && q.list.size() == whole;
                    if (product) {
                        const int comp0[4] = {q.first[0], q.first[1], q.first[2], q.first[3]};
                        dmax = alone_factors(blk.data(), mc2, w4, pos, gv, nc_, n, comp0, norm, w, dab.data());
                    }
                    for (size_t e = 0; e < q.list.size() && !product; ++e) {
                        const CompQuartet& cq = q.list[e];
                        int img[8][4];
                        int ni = 0;
                        auto add = [&](int a, int b, int c, int dd) {
                            for (int k = 0; k < ni; ++k)
                                if (img[k][0] == a && img[k][1] == b && img[k][2] == c && img[k][3] == dd) return;
                            img[ni][0] = a, img[ni][1] = b, img[ni][2] = c, img[ni][3] = dd;
                            ++ni;
                        };
                        // Images by local component numbers (coincident shells share them).
                        add(cq.i - cl[0], cq.j - cl[1], cq.k - cl[2], cq.l - cl[3]);
                        for (int k = 0; k < ni; ++k) {
                            const int a = img[k][0], b = img[k][1], c = img[k][2], dd = img[k][3];
                            if (iandj) add(b, a, c, dd);
                            if (kandl) add(a, b, dd, c);
                            if (same) add(c, dd, a, b);
                        }
                        double v = 0;
                        for (int k = 0; k < ni; ++k) {
                            int o[4];
                            for (int c = 0; c < 4; ++c) o[pos[c]] = img[k][c];
                            const double g = gv[size_t(o[1] + nn * o[2]) + gd * size_t(o[3]) + ga * size_t(o[0])];
                            v += 0.5 * sb.sep(o[0], o[1], o[2], o[3]) + 2 * g;
                        }
                        v *= w;
                        dmax = std::max(dmax, std::fabs(v));
                        dab[e] = v * norm[cq.i - q.loc[0]] * norm[cq.j - q.loc[1]] * norm[cq.k - q.loc[2]] *
                                 norm[cq.l - q.loc[3]];
                    }
                    if (0.5 * coarse > x * dmax) {
                        ++counts.fine;
                        continue;
                    }
                    ++counts.computed;
                    if (rotated && jkdg80_fits(q))
                        jkdg80_quartet(q, dab.data(), 1.0, dmax, GRAD.de.data());
                    else
                        jkdspd(q, pt.rec.data() + pt.start[ij], pt.count[ij], pt.rec.data() + pt.start[kl],
                               pt.count[kl], dab.data(), kTwoPi25, cut2, ryscut, dmax, work, GRAD.de.data());
                }
            }
        }
        m0 += nm;
    }
    if (z.parallel) {
        pxj_gsumf(2581, GRAD.de.data(), 3 * nat);
        double c[3] = {double(counts.coarse), double(counts.fine), double(counts.computed)};
        pxj_gsumf(2582, c, 3);
        counts.coarse = int64_t(c[0]), counts.fine = int64_t(c[1]), counts.computed = int64_t(c[2]);
    }
    for (int k = 0; k < 3 * nat; ++k) GRAD.de[size_t(k)] += saved[size_t(k)];
}

}  // namespace

// ---- driver -------------------------------------------------------------------------------------

void mp2grdzuv() {
    const int iw = IOFILE.iw;
    Zg z;
    z.master = PAR.maswrk != 0;
    z.print = z.master && OUTPUT.nprint != -5;
    z.parallel = PAR.goparr();
    z.np = z.parallel ? PAR.nproc : 1;
    z.me = z.parallel ? PAR.me : 0;
    z.dynamic = z.parallel && PAR.ibtyp == 1;
    z.n = MP2PAR.nbf, z.m = INFOA.nqmt, z.nocc = MP2PAR.noa, z.nc = MP2PAR.nacore;
    z.na = z.nocc - z.nc, z.nv = z.m - z.nocc;
    z.nsh = NSHEL.nshell;
    z.cutoff = MP2PAR.cutoff;
    z.maxit = MP2PAR.maxitc;
    // A density-only run (MP2PRP in an energy run, or a numerical gradient) stops after stage 7.
    int nder = 0;
    derchk(nder);
    const bool want_grad = nder > 0 && RUNOPT.numgrd == 0;
    const int n = z.n, no = z.nocc, nv = z.nv, na = z.na, nc = z.nc, nsh = z.nsh, np = z.np;
    // The process tables.
    const int64_t twords = 10 * int64_t(np) + 1 + 2 * int64_t(np) * nsh;
    getfm(twords);

    ENRGYS.w[10] = 0;
    SHLNOS.qq4 = 1.0;
    const int32_t dskwrk = PAR.dskwrk;
    PAR.dskwrk = 1;
    setfmpi(MP2PAR.mempri);
    if (z.master) {
        fwrite(iw, "(/1X,31('-')/1X,'MP2 ENERGY GRADIENT CALCULATION'/1X,31('-'))");
        fwrite(iw, "(1X,'NUMBER OF OCCUPIED ORBITALS            =',I5)", no);
        fwrite(iw, "(1X,'NUMBER OF VIRTUAL ORBITALS             =',I5)", nv);
        fwrite(iw, "(1X,'NUMBER OF ACTIVE OCCUPIED ORBITALS     =',I5)", na);
        fwrite(iw, "(1X,'NUMBER OF ACTIVE VIRTUAL ORBITALS      =',I5)", nv);
        fwrite(iw, "(1X,'NUMBER OF BASIS FUNCTIONS              =',I5)", n);
        fwrite(iw, "(1X,'NUMBER OF BASIS SHELLS                 =',I5)", nsh);
        fwrite(iw, "(1X,'INTEGRAL THRESHOLD                     =',E8.1)", z.cutoff);
    }
    if (SYMTRY.nt > 1 && z.master) fwrite(iw, "(/1X,'THE USE OF POINT GROUP SYMMETRY HAS BEEN TURNED OFF.')");
    symoff();
    int lmax = 0;
    for (int s = 1; s <= nsh; ++s) lmax = std::max(lmax, NSHEL.ktype[s] - 1);
    static const int comps[7] = {4, 4, 6, 10, 15, 21, 28};
    z.mc = lmax <= 6 ? comps[lmax] : 4;
    const int64_t mc = z.mc, mc3 = mc * mc * mc, mc4 = mc3 * mc;
    const int64_t o2 = int64_t(no) * no, ov = int64_t(no) * nv, a2 = int64_t(na) * na;
    const int64_t nt = int64_t(no) * (no + 1) / 2, npair = int64_t(n) * (n + 1) / 2,
                  nshp = int64_t(nsh) * (nsh + 1) / 2;

    // The AO ranges of the processes, by basis-function count.
    std::vector<int> ranges(size_t(np) + 1, nsh);
    ranges[0] = 0;
    {
        int k = 1;
        int64_t target = n / np;
        for (int s = 1; s <= nsh && k < np; ++s)
            if (NSHEL.kloc[s] - 1 >= target) {
                ranges[size_t(k)] = s - 1;
                ++k;
                target = int64_t(k) * n / np;
            }
    }
    // First distribution: static ranges, or (dynamic balance) filled by stage 1; every shell in order
    // in a serial run. Second distribution: the shells from the last, dealt 1, 2, .., np, np, .., 1,
    // 1, 2, .. so that each end of a sweep takes two in a row.
    z.d1.shells.assign(size_t(np), {});
    z.d2.shells.assign(size_t(np), {});
    if (!z.parallel) {
        for (int s = 1; s <= nsh; ++s) z.d1.shells[0].push_back(s), z.d2.shells[0].push_back(s);
    } else {
        if (!z.dynamic)
            for (int p = 0; p < np; ++p)
                for (int s = ranges[size_t(p)] + 1; s <= ranges[size_t(p) + 1]; ++s)
                    z.d1.shells[size_t(p)].push_back(s);
        int p = 0, step = 1;
        for (int s = nsh; s >= 1; --s) {
            z.d2.shells[size_t(p)].push_back(s);
            if (p + step < 0 || p + step >= np)
                step = -step;
            else
                p += step;
        }
    }
    int maxao = 1;
    {
        Dist probe = z.d2;
        std::vector<double> none(size_t(n) * n, 0.0);
        probe.finish(none.data(), n, 0, 0);
        for (int q = 0; q < np; ++q) maxao = std::max(maxao, probe.cnt[size_t(q)]);
        if (!z.dynamic) {
            probe = z.d1;
            probe.finish(none.data(), n, 0, 0);
            for (int q = 0; q < np; ++q) maxao = std::max(maxao, probe.cnt[size_t(q)]);
        } else {
            maxao = std::max(maxao, (n + np - 1) / np);
        }
    }

    const int64_t sizeA = int64_t(n) * n + 3 * int64_t(n) * no + 3 * int64_t(n) * nv + n + mc4 + nshp + n * mc3 + mc3;
    const int64_t sizeU = Dens::words(n, no, nv);
    const Word8 saved = RUNOPT.exetyp;
    const bool check_run = saved == "CHECK";
    int64_t peak = 0;
    auto memory_error = [&](int64_t words) {
        if (z.master)
            fwrite(iw,
                   "(1X,'**** ERROR: TOO LITTLE MEMORY TO RUN MP2 GRADIENT *****'/"
                   "1X,'INCREASE MEMORY TO AT LEAST',I7,'MWORDS.')",
                   words / 1000000);
        abrt();
    };
    // Components of the first shell per pass: mc, or the largest smaller count that fits.
    auto components = [&](int64_t left, int64_t per, int64_t base) {
        if (left >= mc * per) return int(mc);
        if (mc < 2) memory_error(base + mc * per);
        for (int64_t k = mc - 1; k >= 1; --k)
            if (left >= k * per) {
                if (z.master) fwrite(iw, "(1X,'MULTIPLE PASSES'/1X,'MAXIMUM ANGULAR MOMENTUM=',I3)", k);
                return int(k);
            }
        memory_error(base + per);
        return 0;
    };
    // Each stage's end line, then the run's own timing lines (CPU time of the step, wall clock).
    auto done = [&](const char* what) {
        if (z.master) fwrite(iw, "(1X,A)", std::string(what));
        timit(1);
    };
    for (int pass = 1; pass <= 2; ++pass) {
        if (pass == 2 && check_run) break;
        RUNOPT.exetyp = pass == 1 ? Word8("CHECK") : saved;
        const bool real = pass == 2;
        {
            const double d1 = double(n) * nv * a2 + double(nv) * o2 * (no + n + nv);
            const double d2 = double(n) * n * a2 + double(n) * o2 * (nv + 0.5 * n);
            int64_t mb = int64_t(std::max(d1, d2) * 8.0e-6);
            if (z.parallel) mb /= np;
            if (pass == 1 && z.master) fwrite(iw, "(1X,'  REQUIRED DISK =',I10,' MBYTES/PROCESSOR'/)", mb);
        }
        // Block A.
        const int64_t a0 = valfmp() + 1;
        getfmp(sizeA);
        double* c = FMCOM.x(a0);
        double* eps = c + int64_t(n) * n + 3 * int64_t(n) * no + 3 * int64_t(n) * nv;
        double* gq = eps + n;
        double* sch = gq + mc4;
        daread(IOFILE.idaf, IOFILE.dir(), c, int64_t(n) * n, 15, 0);
        daread(IOFILE.idaf, IOFILE.dir(), eps, n, 17, 0);
        const BigCoef big = largest_coef(c, n, z.m);
        if (big.value > 100.0 && z.master)
            fwrite(iw,
                   "(/1X,'*** WARNING: THE MAXIMUM LCAO COEF=',F15.6,', FOR AO',I6,' IN MO=',I6,','/"
                   "1X,'EXCEEDS 100.  ADDITIONAL INPUTS MAY BE REQUIRED TO OBTAIN GOOD MP2 ACCURACY:'/"
                   "1X,' $CONTRL ICUT=10 OR 11'/1X,' $SCF    CONV=2.5D-7 FDIFF=.FALSE.'/)",
                   big.value, big.ao, big.mo);
        if (!real) {
            std::fill(sch, sch + nshp, 0.0);
        } else if (INTOPT.schwrz == 1) {
            std::vector<double> xints;
            schwarz_table(xints);
            std::copy(xints.begin(), xints.begin() + nshp, sch);
        } else {
            std::fill(sch, sch + nshp, 10.0);
        }
        z.c = c, z.e = eps, z.sch = sch;
        z.cot.assign(size_t(no) * n, 0.0);
        for (int p = 0; p < no; ++p)
            for (int mu = 0; mu < n; ++mu) z.cot[size_t(p) + size_t(no) * mu] = c[mu + size_t(n) * p];
        if (!z.dynamic) z.d1.finish(c, n, no, nv);
        z.d2.finish(c, n, no, nv);
        Files files;
        // Stage 1.
        const int64_t b1 = std::min<int64_t>(nv, 1000000 / std::max<int64_t>(o2, 1) + 1);
        {
            const int64_t left = gotfmp() - (mc3 * (n + no) + b1 * o2);
            const int p1 = components(left, o2 * n, sizeA);
            const int64_t blk = n * mc3 + no * mc3 + p1 * o2 * n + b1 * o2;
            getfmp(blk);
            if (real) {
                files.u51.open(51, "MCQD51", o2);
                mpgqta(z, files, gq);
            }
            retfmp(blk);
            peak = std::max(peak, sizeA + blk);
            if (real) done(".... DONE WITH 1ST THREE INDEX TRANSFORMATIONS ....");
        }
        // Stage 2.
        const int64_t u0 = valfmp() + 1;
        getfmp(sizeU);
        Dens d;
        d.place(FMCOM.x(u0), n, no, nv);
        double e2 = 0;
        {
            const int64_t blk = ov * nc + ov * na + nc * o2 + na * o2 + na * no + a2 + std::max(no, nv) * int64_t(n);
            getfmp(blk);
            const int64_t xch = real ? o2 * (n + int64_t(np) * maxao) : 2 * o2 * n;
            const int64_t w2 = std::max(xch, a2 * (n + int64_t(np) * maxao + 2 * nv));
            getfmp(w2);
            if (real) {
                files.u50.open(50, "MCQD50", o2);
                files.u52.open(52, "MCQD52", o2);
                files.u54.open(54, "MCQD54", a2);
                e2 = mpgqtb(z, files, d);
            }
            retfmp(w2);
            retfmp(blk);
            peak = std::max(peak, sizeA + sizeU + blk + w2);
            files.u51.close();
        }
        gsum(z, 2500, &e2, 1);
        const double e0 = ENRGYS.w[7];
        ENRGYS.w[10] = e2;
        ENRGMP.empt2 = e0 + e2;
        if ((real || check_run) && z.master) {
            fwrite(iw, "(/1X,'RESULTS OF MOLLER-PLESSET 2ND ORDER CORRECTION ARE')");
            fwrite(iw, "(13X,'  E(0)=',1X,F20.10)", e0);
            fwrite(iw, "(13X,'  E(1)=',9X,'0.0')");
            fwrite(iw, "(13X,'  E(2)=',1X,F20.10)", e2);
            fwrite(iw, "(13X,'E(MP2)=',1X,F20.10)", e0 + e2);
        }
        if (real) done(".... DONE WITH 4TH INDEX TRANSFORMATION AND ENERGY ....");
        // Stage 3.
        {
            const int64_t b3 = std::min<int64_t>(std::max(no, nv), 1000000 / std::max<int64_t>(nt, 1) + 1);
            const int64_t fixed = int64_t(n) * a2 * (mc + 1) + 2 * int64_t(n) * no + mc3 * n + nt * b3;
            const int64_t free = gotfmp() - fixed;
            const int64_t left = free - mc * mc * no * n;
            if (left < 0) memory_error(sizeA + sizeU + fixed + n * (mc * mc * no + nt));
            const int p3 = components(left, nt * n, sizeA + sizeU);
            const int64_t b4 = std::max<int64_t>(1, std::min<int64_t>(n, (free - nt * p3 * n) / (mc * no * n)));
            const int64_t blk = mc3 * n + mc * b4 * no * n + nt * p3 * n + nt * b3 + int64_t(n) * a2 +
                                int64_t(n) * a2 * mc + 2 * int64_t(n) * no;
            getfmp(blk);
            if (real) {
                files.u51.open(51, "MCQD51", nt);
                files.u53.open(53, "MCQD53", nt);
                mpgqtc(z, files, d, gq);
            }
            retfmp(blk);
            peak = std::max(peak, sizeA + sizeU + blk);
            if (real) done(".... DONE WITH 1ST THREE INDEX TRANSFORMATIONS FOR GRADIENT ....");
        }
        // Stage 4.
        {
            const int64_t b5 = std::min<int64_t>(nv, 1000000 / std::max<int64_t>(o2, 1) + 1);
            const int64_t m2 = z.parallel ? maxao : 1;
            const int64_t blk = nt * n + nt * m2 * np + nt * no + nt * nv + o2 * nv + nt + o2 + o2 * b5 + ov;
            getfmp(blk);
            if (real) {
                mpgqtd(z, files, d);
                files.u51.close();
                files.u53.close();
            }
            retfmp(blk);
            peak = std::max(peak, sizeA + sizeU + blk);
            if (real) done(".... DONE WITH 4TH INDEX TRANSFORMATION FOR GRADIENT ....");
        }
        // Stage 5.
        {
            const int64_t mx = z.maxit;
            const int64_t blk = o2 * nv + 2 * mx * (mx + 1) + ov * (mx + 2) + 3 * (mx + 1) * (mx + 1) + mx;
            getfmp(blk);
            if (real) mpgcphf(z, files, d);
            retfmp(blk);
            peak = std::max(peak, sizeA + sizeU + blk);
        }
        // Stage 6.
        {
            const int64_t blk = o2 + o2 * no;
            getfmp(blk);
            if (real) {
                mpgwai(z, files, d);
                files.u52.close();
                files.u50.close();
            }
            retfmp(blk);
            peak = std::max(peak, sizeA + sizeU + blk);
        }
        // Stage 7.
        {
            const int64_t blk = int64_t(n) * no + int64_t(n) * (no + 2 * nv) + 2 * npair;
            getfmp(blk);
            if (real) mpgtao(z, d);
            retfmp(blk);
            peak = std::max(peak, sizeA + sizeU + blk);
            if (real) done(".... DONE WITH RESPONSE EQUATIONS AND DENSITY ....");
        }
        // The one-electron gradient, then stage 8: the two-electron gradient over the distributed
        // Gamma (no work in the dry pass but the sizing).
        if (want_grad && (real || check_run)) stvder();
        {
            const int64_t blk = a2 * mc * mc + int64_t(n) * n * mc * mc + mc4 + 2 * npair + 3 * int64_t(INFOA.nat);
            getfmp(blk);
            int lmaxb = 0;
            baschk(lmaxb);
            if (lmaxb > 4) {
                if (z.master) lwrite(iw, "MP2 GRADIENT INTEGRALS PROGRAMMED FOR SPDFG ONLY");
                abrt();
            }
            int64_t wmin = 0, v = 0, words = 0;
            jkdmem_size(0, gotfmp() - mc4, wmin, v, words);
            if (v == 0) memory_error(sizeA + sizeU + blk + wmin + mc4);
            const int64_t w8 = words + mc4;
            getfmp(w8);
            if (want_grad && (real || check_run)) {
                JkCounts counts;
                if (real) mpgjkd(z, files, int(v), counts);
                if (z.print && real) {
                    fwrite(iw, "(1X,'THE COARSE/FINE SCHWARZ SCREENINGS SKIPPED ',I10,'/',I10,' BLOCKS.')",
                           counts.coarse, counts.fine);
                    fwrite(iw, "(1X,'THE NUMBER OF GRADIENT INTEGRAL BLOCKS COMPUTED WAS',I10)", counts.computed);
                }
                dfinal(1);
                RESTAR.irest = 0;
            }
            retfmp(w8);
            retfmp(blk);
            peak = std::max(peak, sizeA + sizeU + blk + w8);
            files.u54.close();
        }
        retfmp(sizeU);
        retfmp(sizeA);
        if (z.master)
            fwrite(iw, "(1X,'MAXIMUM MEMORY USED DURING MP2 GRADIENT=',I12,' WORDS, OR',I8,' MWORDS.')", peak,
                   (peak - 1) / 1000000 + 1);
        RUNOPT.exetyp = saved;
    }
    RUNOPT.exetyp = saved;
    symon();
    PAR.dskwrk = dskwrk;
    retfm(twords);
}

}  // namespace korvid
