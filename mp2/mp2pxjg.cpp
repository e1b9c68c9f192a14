// The one-particle stage of the distributed RHF-MP2 gradient. Amplitudes come from the exchange
// columns a process owns; the pieces that couple different occupied pairs are built from rows of
// the exchange array (virtual-pair loop) and from VOOO columns; the three-virtual term contracts
// AO integrals with amplitudes carried back to the AO basis. The response and the relaxed and
// energy-weighted densities follow in the serial code's records; the two-particle part of the
// gradient is left to pjkdmp2.cpp.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/lu.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/mp2par.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mp2/mp2_internal.h"
#include "mp2/mp2pxj.h"
#include "pxj/getlist.h"
#include "pxj/pxj.h"
#include "scf/convergers.h"

namespace korvid {

namespace {

inline int64_t T(int64_t n) { return n * (n + 1) / 2; }
inline int64_t pk(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

void wr(const double* v, int64_t n, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), const_cast<double*>(v), n, rec, 0); }

void say(bool master, const char* fmt) {
    if (!master) return;
    fwrite(IOFILE.iw, fmt);
    std::fflush(nullptr);
}

// out = packed(b + b'), b = Co Xoo Co' + Cv Xvv Cv' + 2 Cv Xvo Co' (Xvo may be null).
void ao_packed(const double* xoo, const double* xvv, const double* xvo, const double* c, int n, int o, int v,
               double* out) {
    std::vector<double> b(size_t(n) * n, 0.0), t(size_t(n) * std::max({o, v, 1}));
    const double* cv = c + size_t(n) * o;
    if (o > 0) {
        dgemm('N', 'N', n, o, o, c, n, xoo, o, t.data(), n);
        dgemm('N', 'T', n, n, o, t.data(), n, c, n, b.data(), n, 1.0);
    }
    if (v > 0) {
        dgemm('N', 'N', n, v, v, cv, n, xvv, v, t.data(), n);
        dgemm('N', 'T', n, n, v, t.data(), n, cv, n, b.data(), n, 1.0);
        if (xvo != nullptr && o > 0) {
            dgemm('N', 'N', n, o, v, cv, n, xvo, v, t.data(), n);
            for (size_t k = 0; k < size_t(n) * o; ++k) t[k] *= 2;
            dgemm('N', 'T', n, n, o, t.data(), n, c, n, b.data(), n, 1.0);
        }
    }
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) out[tri0(mu, nu)] = b[size_t(nu) * n + mu] + b[size_t(mu) * n + nu];
}

// Cv' G Co (v x o) of a full symmetric G.
void vo_block(const double* g, const double* c, int n, int o, int v, double* out) {
    if (o == 0 || v == 0) return;
    std::vector<double> t(size_t(n) * o);
    dgemm('N', 'N', n, o, n, g, n, c, n, t.data(), n);
    dgemm('T', 'N', v, o, n, c + size_t(n) * o, n, t.data(), n, out, v);
}

// Blocks of consecutive b for the virtual pairs (a, b), a >= b, of the occupied-occupied pieces:
// starts of the blocks and v + 1 at the end. Each holds about T(v) / (4 np) pairs and at most as
// many b as keep its rows (b - 1) V + a, every a, over `cols` columns within 2 million words.
std::vector<int> vpair_blocks(int v, int64_t cols, int np) {
    const int64_t want = std::max<int64_t>(1, (T(v) + 4 * int64_t(np) - 1) / (4 * int64_t(np)));
    const int64_t widest = std::max<int64_t>(1, 2000000 / std::max<int64_t>(1, int64_t(v) * cols));
    std::vector<int> start;
    int b = 1;
    while (b <= v) {
        start.push_back(b);
        int64_t pairs = 0, width = 0;
        while (b <= v && (width == 0 || (pairs < want && width < widest))) pairs += v - b + 1, ++b, ++width;
    }
    start.push_back(v + 1);
    return start;
}

}  // namespace

// ------------------------------------------------------------------ Z-vector by subspace iterations
namespace {

// The reduced order: occupied i outer, then the virtuals of i's label in increasing order.
struct Reduced {
    int o = 0, v = 0;
    std::vector<int> start;              // start[i-1]: offset of block i
    std::vector<std::vector<int>> virt;  // virtuals (1..v) sharing the label of occupied i
    int64_t len = 0;
    Reduced(const int32_t* sym, int o_, int m)
        : o(o_), v(m - o_), start(size_t(o_) + 1), virt(static_cast<size_t>(o_)) {
        for (int i = 1; i <= o; ++i) {
            start[size_t(i - 1)] = int(len);
            for (int x = 1; x <= v; ++x)
                if (sym[i - 1] == sym[o + x - 1]) virt[size_t(i - 1)].push_back(x);
            len += int64_t(virt[size_t(i - 1)].size());
        }
        start[size_t(o)] = int(len);
    }
    void pack(const double* full, double* red) const {  // full(a, i), a fastest
        for (int i = 1; i <= o; ++i) {
            int k = start[size_t(i - 1)];
            for (int x : virt[size_t(i - 1)]) red[k++] = full[(x - 1) + size_t(v) * (i - 1)];
        }
    }
    void unpack(const double* red, double* full) const {
        std::fill(full, full + size_t(v) * o, 0.0);
        for (int i = 1; i <= o; ++i) {
            int k = start[size_t(i - 1)];
            for (int x : virt[size_t(i - 1)]) full[(x - 1) + size_t(v) * (i - 1)] = red[k++];
        }
    }
};

// Columns of an array up to j2 read several at a time, about `words` values per fetch, for a loop
// that visits them in increasing order (the response products read a process's own columns once
// per iteration; one fetch per column costs a round trip to the data server each).
class ColumnRun {
  public:
    ColumnRun(int handle, int rows, int j2, int64_t words = 1000000)
        : h_(handle), rows_(rows), j2_(j2), per_(int(std::max<int64_t>(1, words / std::max(rows, 1)))) {}
    const double* column(int col) {
        if (col < c0_ || col > c1_) {
            c0_ = col, c1_ = std::min(j2_, col + per_ - 1);
            buf_.resize(size_t(rows_) * size_t(c1_ - c0_ + 1));
            pxj_get(h_, 1, rows_, c0_, c1_, buf_.data());
        }
        return buf_.data() + size_t(rows_) * size_t(col - c0_);
    }

  private:
    int h_, rows_, j2_, per_, c0_ = 0, c1_ = -1;
    std::vector<double> buf_;
};

// A process's own columns j1..j2 (those of its exchange columns) of an array, fetched once and
// kept when they fit in `words` values, since the response products read them every iteration;
// otherwise read in runs each time.
class HeldColumns {
  public:
    HeldColumns(int handle, int rows, int j1, int j2, int64_t words = 4000000)
        : run_(handle, rows, j2), rows_(rows), j1_(j1) {
        const int64_t n = j2 >= j1 && j1 >= 1 ? int64_t(j2 - j1 + 1) * rows : 0;
        if (n > 0 && n <= words) {
            all_.resize(size_t(n));
            pxj_get(handle, 1, rows, j1, j2, all_.data());
        }
    }
    const double* column(int col) {
        return all_.empty() ? run_.column(col) : all_.data() + size_t(rows_) * size_t(col - j1_);
    }

  private:
    ColumnRun run_;
    int rows_, j1_;
    std::vector<double> all_;
};

// y += H x over the occupied pairs whose exchange columns this process owns,
// H(ai, bj) = 4 (ai|bj) - (aj|bi) - (ab|ij).
// kx and vv hold the exchange and VVOO columns j1..j2.
void htprod(const Reduced& rd, HeldColumns& kx, HeldColumns& vv, int j1, int j2, const double* x, double* y) {
    const int o = rd.o, v = rd.v;
    for (int i = 1; i <= o; ++i)
        for (int j = 1; j <= i; ++j) {
            const int col = int(pk(i, j));
            if (col < j1 || col > j2) continue;
            const auto& vi = rd.virt[size_t(i - 1)];
            const auto& vj = rd.virt[size_t(j - 1)];
            if (vi.empty() || vj.empty()) continue;
            const double* k = kx.column(col);
            const double* ab = vv.column(col);
            const double* xi = x + rd.start[size_t(i - 1)];
            const double* xj = x + rd.start[size_t(j - 1)];
            double* yi = y + rd.start[size_t(i - 1)];
            double* yj = y + rd.start[size_t(j - 1)];
            for (size_t p = 0; p < vi.size(); ++p) {
                const int a = vi[p];
                for (size_t q = 0; q < vj.size(); ++q) {
                    const int b = vj[q];
                    const double gv =
                        4 * k[(a - 1) + size_t(v) * (b - 1)] - k[(b - 1) + size_t(v) * (a - 1)] - ab[pk(a, b) - 1];
                    yi[p] += gv * xj[q];
                    if (i != j) yj[q] += gv * xi[p];
                }
            }
        }
}

// The stop of a response that has not converged in nit iterations.
[[noreturn]] void maxitc_stop(int nit) {
    if (PAR.maswrk) {
        const int iw = IOFILE.iw;
        fwrite(iw, "(/6X,'!NO FULL CONVERGENCE AFTER',I4,' ITERATIONS!'/)", nit);
        fwrite(iw, "(1X,'PLEASE RECONSIDER:')");
        fwrite(iw, "(6X,'IF THE SCF HAS CONVERGED TO THE RIGHT ORBITAL',' OCCUPANCY OR NOT')");
        fwrite(iw, "(6X,'IF THIS CHEMICAL SYSTEM IS A SINGLE',' REFERENCE WAVEFUNCTION OR NOT')");
        fwrite(iw, "(1X,'IF YOU BELIEVE THIS WAVEFUNCTION IS',' CORRECT AND CONVERGING,')");
        fwrite(iw, "(1X,'CONSIDER INCREASING MAXITC IN $MP2.')");
        std::fflush(nullptr);
    }
    abrt();
}

}  // namespace

void zvectr(const double* e, const int32_t* sym, int o, int m, int hx, int hao, int nit, double* full) {
    const Reduced rd(sym, o, m);
    const int64_t len = rd.len;
    const int v = m - o;
    if (len == 0) {
        std::fill(full, full + size_t(v) * o, 0.0);
        return;
    }
    std::vector<double> b(static_cast<size_t>(len)), dl(b.size());
    rd.pack(full, b.data());
    for (int i = 1; i <= o; ++i) {
        int k = rd.start[size_t(i - 1)];
        for (int a : rd.virt[size_t(i - 1)]) dl[size_t(k++)] = e[o + a - 1] - e[i - 1];
    }
    int ilo, ihi, j1, j2;
    pxj_distrib(hx, PAR.me, ilo, ihi, j1, j2);
    HeldColumns kx(hx, v * v, j1, j2), vv(hao, int(T(v)), j1, j2);
    zvectr_solve(len, double(o) * v, b.data(), dl.data(), nit,
                 [&](const double* x, double* y) { htprod(rd, kx, vv, j1, j2, x, y); });
    rd.unpack(b.data(), full);
}

void zvectr_solve(int64_t len, double ov, double* bsol, const double* dl, int nit,
                  const std::function<void(const double*, double*)>& product) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int np = PAR.nproc, me = PAR.me;
    std::vector<double> b(bsol, bsol + len), x(b.size(), 0.0), y(b.size(), 0.0), r(b.size(), 0.0), xj(b.size()),
        gam(size_t(nit) + 1, 0.0), g(size_t(nit) + 1, 0.0), s(size_t(nit) + 1, 0.0), pm(size_t(nit) * nit, 0.0),
        pp(size_t(nit) * nit), row(size_t(nit) + 1);
    std::vector<int32_t> piv(size_t(nit) + 1);
    auto P = [&](int i, int j) -> double& { return pm[(i - 1) + size_t(nit) * (j - 1)]; };
    auto dot = [&](const double* p, const double* q) {
        double t = 0;
        for (int64_t l = 0; l < len; ++l) t += p[l] * q[l];
        return t;
    };
    auto tiny = [&](std::vector<double>& w) {
        for (auto& z : w)
            if (std::fabs(z) <= 1.0e-24) z = 0.0;
    };
    int hz = -1;
    pxj_create(int(len), nit, hz);
    int ilo, ihi, c1, c2;
    pxj_distrib(hz, me, ilo, ihi, c1, c2);
    auto mine = [&](int j) { return j >= c1 && j <= c2; };
    if (master) {
        fwrite(iw, "(/6X,'ITERATION',9X,'TESTER',2X,'EXPANSION VECTOR NORM'/6X,47('=')/)");
        std::fflush(nullptr);
    }
    for (int64_t l = 0; l < len; ++l) x[size_t(l)] = b[size_t(l)] / dl[size_t(l)];
    tiny(x);
    g[1] = dot(x.data(), x.data());
    if (mine(1)) pxj_put(hz, 1, int(len), 1, 1, x.data());
    for (int k = 1; k <= nit; ++k) {
        std::fill(y.begin(), y.end(), 0.0);
        product(x.data(), y.data());
        pxj_gsumf(101 + k, y.data(), len);
        for (int64_t l = 0; l < len; ++l) y[size_t(l)] /= dl[size_t(l)];
        s[size_t(k)] = dot(x.data(), x.data());
        // Row k of the projected matrix.
        std::fill(row.begin(), row.end(), 0.0);
        for (int j = 2; j <= k - 1; ++j)
            if (mine(j)) {
                pxj_get(hz, 1, int(len), j, j, xj.data());
                row[size_t(j - 1)] = dot(x.data(), xj.data());
            }
        if (me == np - 1) {
            if (k > 1) row[size_t(k - 1)] = s[size_t(k)];
            row[size_t(k)] = dot(x.data(), y.data());
        }
        pxj_gsumf(202 + k, row.data() + 1, k);
        for (int j = 1; j <= k; ++j) P(k, j) = row[size_t(j)];
        // Column k.
        if (k > 1) {
            std::fill(row.begin(), row.end(), 0.0);
            for (int j = 1; j <= k - 1; ++j)
                if (mine(j)) {
                    pxj_get(hz, 1, int(len), j, j, xj.data());
                    row[size_t(j)] = dot(xj.data(), y.data());
                }
            pxj_gsumf(303 + k, row.data() + 1, k - 1);
            for (int j = 1; j <= k - 1; ++j) P(j, k) = row[size_t(j)];
        }
        for (int j = 1; j <= k; ++j)
            for (int i = 1; i <= k; ++i) pp[(i - 1) + size_t(nit) * (j - 1)] = P(i, j) + (i == j ? s[size_t(i)] : 0.0);
        lu(pp.data(), nit, k, piv.data());
        std::vector<double> gk(g.begin() + 1, g.begin() + 1 + k);
        gk[0] = s[1];
        lus(pp.data(), nit, k, piv.data(), gam.data() + 1, gk.data());
        r = b;
        std::fill(b.begin(), b.end(), 0.0);
        for (int j = 1; j <= k; ++j)
            if (mine(j) && std::fabs(gam[size_t(j)]) > 1.0e-24) {
                pxj_get(hz, 1, int(len), j, j, xj.data());
                for (int64_t l = 0; l < len; ++l) b[size_t(l)] += gam[size_t(j)] * xj[size_t(l)];
            }
        pxj_gsumf(404 + k, b.data(), len);
        if (k > 1) {
            double t = 0;
            for (int64_t l = 0; l < len; ++l) t += (r[size_t(l)] - b[size_t(l)]) * (r[size_t(l)] - b[size_t(l)]);
            const double tester = std::sqrt(t / ov);
            if (master) {
                fwrite(iw, "(I10,5X,F15.10)", k, tester);
                std::fflush(nullptr);
            }
            if (tester <= 1.0e-10) {
                if (master) fwrite(iw, "(/6X,'CONVERGED - WAVEFUNCTIONS STATIONARY'/)");
                pxj_destroy(hz);
                std::copy(b.begin(), b.end(), bsol);
                return;
            }
        }
        std::fill(r.begin(), r.end(), 0.0);
        for (int j = 1; j <= k; ++j)
            if (mine(j)) {
                pxj_get(hz, 1, int(len), j, j, xj.data());
                const double f = -P(j, k) / s[size_t(j)];
                for (int64_t l = 0; l < len; ++l) r[size_t(l)] += f * xj[size_t(l)];
            }
        pxj_gsumf(505 + k, r.data(), len);
        for (int64_t l = 0; l < len; ++l) y[size_t(l)] += r[size_t(l)];
        tiny(y);
        const double norm = std::sqrt(dot(y.data(), y.data()) / ov);
        if (master) {
            fwrite(iw, "(30X,F20.15)", norm);
            std::fflush(nullptr);
        }
        if (norm <= 1.0e-13) {
            if (master) fwrite(iw, "(/6X,'CONVERGED - NEW EXPANSION VECTOR NEGLIGIBLE'/)");
            pxj_destroy(hz);
            std::copy(b.begin(), b.end(), bsol);
            return;
        }
        if (k < nit && mine(k + 1)) pxj_put(hz, 1, int(len), k + 1, k + 1, y.data());
        x = y;
    }
    maxitc_stop(nit);
}

// ------------------------------------------------------------------ UMP2 Z-vector by DIIS
namespace {

// Adds this process's share of the two-electron Hessian times (xa, xb) to (ta, tb): the same-spin
// couplings 2(ai|bj) - (aj|bi) - (ab|ij) from the exchange and VVOO columns it holds, the
// opposite-spin couplings 2(ai|bj) from its alpha-beta exchange columns. Only the blocks between
// occupied orbitals' label classes are formed, so no rotation forbidden by symmetry is touched.
// The columns this process holds of the five arrays the products read, with their ranges.
struct UHeld {
    int a1, a2, b1, b2, m1, m2;  // alpha-alpha, beta-beta and alpha-beta exchange columns
    std::unique_ptr<HeldColumns> xa, va, xb, vb, ab;
    UHeld(const UZvecIn& u, int v, int vb_, int me) {
        int ilo, ihi;
        pxj_distrib(u.hx, me, ilo, ihi, a1, a2);
        pxj_distrib(u.hbb, me, ilo, ihi, b1, b2);
        pxj_distrib(u.hab, me, ilo, ihi, m1, m2);
        if (v > 0) {
            xa = std::make_unique<HeldColumns>(u.hx, v * v, a1, a2);
            va = std::make_unique<HeldColumns>(u.hvv, int(T(v)), a1, a2);
        }
        if (vb_ > 0) {
            xb = std::make_unique<HeldColumns>(u.hbb, vb_ * vb_, b1, b2);
            vb = std::make_unique<HeldColumns>(u.hvvb, int(T(vb_)), b1, b2);
        }
        if (v > 0 && vb_ > 0) ab = std::make_unique<HeldColumns>(u.hab, vb_ * v, m1, m2);
    }
};

void uhtprod(const Reduced& ra, const Reduced& rb, UHeld& h, const double* xa, const double* xb, double* ta,
             double* tb) {
    auto same = [&](const Reduced& rd, HeldColumns* kx, HeldColumns* vv, int j1, int j2, const double* x, double* t) {
        const int o = rd.o, v = rd.v;
        if (v <= 0 || rd.len == 0) return;
        std::vector<double> mm;
        for (int i = 1; i <= o; ++i)
            for (int j = 1; j <= i; ++j) {
                const int col = int(pk(i, j));
                if (col < j1 || col > j2) continue;
                const auto& vi = rd.virt[size_t(i - 1)];
                const auto& vj = rd.virt[size_t(j - 1)];
                if (vi.empty() || vj.empty()) continue;
                const double* k = kx->column(col);
                const double* ab = vv->column(col);
                const size_t ni = vi.size(), nj = vj.size();
                mm.resize(ni * nj);
                for (size_t q = 0; q < nj; ++q) {
                    const int b = vj[q];
                    for (size_t p = 0; p < ni; ++p) {
                        const int a = vi[p];
                        mm[p + ni * q] =
                            2 * k[(a - 1) + size_t(v) * (b - 1)] - k[(b - 1) + size_t(v) * (a - 1)] - ab[pk(a, b) - 1];
                    }
                }
                const double* xi = x + rd.start[size_t(i - 1)];
                const double* xj = x + rd.start[size_t(j - 1)];
                double* yi = t + rd.start[size_t(i - 1)];
                double* yj = t + rd.start[size_t(j - 1)];
                for (size_t q = 0; q < nj; ++q) {
                    const double* mq = mm.data() + ni * q;
                    double s = 0;
                    for (size_t p = 0; p < ni; ++p) {
                        yi[p] += mq[p] * xj[q];
                        s += mq[p] * xi[p];
                    }
                    if (i != j) yj[q] += s;
                }
            }
    };
    same(ra, h.xa.get(), h.va.get(), h.a1, h.a2, xa, ta);
    same(rb, h.xb.get(), h.vb.get(), h.b1, h.b2, xb, tb);
    const int o = ra.o, ob = rb.o, vb = rb.v;
    if (ra.len == 0 || rb.len == 0) return;
    const int j1 = h.m1, j2 = h.m2;
    for (int i = 1; i <= o; ++i)
        for (int j = 1; j <= ob; ++j) {
            const int col = (i - 1) * ob + j;
            if (col < j1 || col > j2) continue;
            const auto& vi = ra.virt[size_t(i - 1)];
            const auto& vj = rb.virt[size_t(j - 1)];
            if (vi.empty() || vj.empty()) continue;
            // y(b, a) = (ai|bj), beta b fastest.
            const double* y = h.ab->column(col);
            const double* xi = xa + ra.start[size_t(i - 1)];
            const double* xj = xb + rb.start[size_t(j - 1)];
            double* ti = ta + ra.start[size_t(i - 1)];
            double* tj = tb + rb.start[size_t(j - 1)];
            for (size_t p = 0; p < vi.size(); ++p) {
                const double* ya = y + size_t(vb) * (vi[p] - 1);
                double s = 0;
                for (size_t q = 0; q < vj.size(); ++q) {
                    const double mv = 2 * ya[vj[q] - 1];
                    tj[q] += mv * xi[p];
                    s += mv * xj[q];
                }
                ti[p] += s;
            }
        }
}

// The DIIS matrix of the response, packed lower triangle: B(1,1) = 0, B(k,1) = -1 and B(k,l) the
// products of the errors of iterations k and l.
struct UDiis {
    std::vector<double> b, a, c;
    std::vector<int> piv;
    explicit UDiis(int nit)
        : b(static_cast<size_t>(T(nit)) + 1, 0.0), a(size_t(nit) * nit), c(size_t(nit)), piv(size_t(nit)) {}
    double& B(int k, int l) { return b[size_t(pk(k, l) - 1)]; }
};

// Iteration u >= 2: stores the errors (xa, xb) in column u - 1 of the error histories, extends B,
// and from the third iteration on replaces (ya, yb) by the DIIS combination of the stored iterates.
void udiisp(const UZvecIn& u, int64_t na, int64_t nb, const double* xa, const double* xb, double* ya, double* yb,
            int it, UDiis& w) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw, me = PAR.me;
    auto owns = [me](int h, int col) {
        int ilo, ihi, c1, c2;
        pxj_distrib(h, me, ilo, ihi, c1, c2);
        return col >= c1 && col <= c2;
    };
    if (na > 0 && owns(u.hist[2], it - 1)) pxj_put(u.hist[2], 1, int(na), it - 1, it - 1, xa);
    if (nb > 0 && owns(u.hist[3], it - 1)) pxj_put(u.hist[3], 1, int(nb), it - 1, it - 1, xb);
    const bool dbug = master && (OUTPUT.nprint == 5 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "UDIISP");
    if (it == 2 && master) {
        fwrite(iw, "(1X,'..... INITIATING DIIS PROCEDURE .....')");
        std::fflush(nullptr);
    }
    auto dot = [](const double* p, const double* q, int64_t len) {
        double t = 0;
        for (int64_t l = 0; l < len; ++l) t += p[l] * q[l];
        return t;
    };
    const double nrm = dot(xa, xa, na) + dot(xb, xb, nb);
    if (it == 2) {
        std::fill(w.b.begin(), w.b.end(), 0.0);
        w.B(1, 1) = 0, w.B(2, 1) = -1, w.B(2, 2) = nrm;
        return;
    }
    std::vector<double> row(size_t(it) + 1, 0.0), col(static_cast<size_t>(std::max(na, nb)));
    for (int k = 1; k <= it - 2; ++k) {
        if (na > 0 && owns(u.hist[2], k)) {
            pxj_get(u.hist[2], 1, int(na), k, k, col.data());
            row[size_t(k)] += dot(xa, col.data(), na);
        }
        if (nb > 0 && owns(u.hist[3], k)) {
            pxj_get(u.hist[3], 1, int(nb), k, k, col.data());
            row[size_t(k)] += dot(xb, col.data(), nb);
        }
    }
    pxj_gsumf(it + 201, row.data() + 1, it - 2);
    w.B(it, 1) = -1, w.B(it, it) = nrm;
    for (int k = 1; k <= it - 2; ++k) w.B(it, k + 1) = row[size_t(k)];
    if (dbug) {
        fwrite(iw, "(/1X,'DIIS EQUATIONS')");
        prtri(w.b.data(), it);
    }
    // The most recent rows are left out one at a time while the equations are singular.
    int n = it;
    for (;;) {
        diiseq(w.a.data(), n, w.b.data(), 0, n);
        std::fill(w.c.begin(), w.c.end(), 0.0);
        w.c[0] = -1;
        int info = 0;
        slvleq(w.a.data(), w.c.data(), w.piv.data(), n, n, 0, info);
        if (info == 0) break;
        --n;
        if (master) {
            fwrite(iw, "(1X,'TRUNCATING UHF MP2 RESPONSE VECTOR DIIS EQUATIONS')");
            std::fflush(nullptr);
        }
        if (n <= 1) {
            if (master) {
                fwrite(iw, "(1X,'ERROR: RESPONSE VECTOR DIIS EQUATIONS ARE SINGULAR')");
                std::fflush(nullptr);
            }
            abrt();
        }
    }
    std::fill(ya, ya + na, 0.0);
    std::fill(yb, yb + nb, 0.0);
    for (int k = 2; k <= n; ++k) {
        const double f = w.c[size_t(k - 1)];
        if (na > 0 && owns(u.hist[0], k)) {
            pxj_get(u.hist[0], 1, int(na), k + 1, k + 1, col.data());
            for (int64_t l = 0; l < na; ++l) ya[l] += f * col[size_t(l)];
        }
        if (nb > 0 && owns(u.hist[1], k)) {
            pxj_get(u.hist[1], 1, int(nb), k + 1, k + 1, col.data());
            for (int64_t l = 0; l < nb; ++l) yb[l] += f * col[size_t(l)];
        }
    }
    if (na > 0) pxj_gsumf(it + 301, ya, na);
    if (nb > 0) pxj_gsumf(it + 351, yb, nb);
    if (dbug) {
        fwrite(iw, "(/1X,'DIIS INTERPOLATION COEFFICIENTS')");
        fwrite(iw, "(1X,5F13.8)", std::span<const double>(w.c.data(), size_t(n)));
        fwrite(iw, "(/1X,'DIIS INTERPOLATED ALPHA CPHF SOLUTION IS')");
        prsq(ya, int(na), 1, int(std::max<int64_t>(na, 1)));
        fwrite(iw, "(/1X,'DIIS INTERPOLATED BETA CPHF SOLUTION IS')");
        prsq(yb, int(nb), 1, int(std::max<int64_t>(nb, 1)));
    }
}

}  // namespace

void uzvectr(const UZvecIn& u, double* ra, double* rb) {
    const Reduced rda(u.la, u.o, u.m), rdb(u.lb, u.ob, u.m);
    const int64_t na = rda.len, nb = rdb.len;
    const int nit = u.maxitc;
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw, me = PAR.me;
    std::vector<double> xa(static_cast<size_t>(na), 0.0), xb(static_cast<size_t>(nb), 0.0), ta(xa.size()),
        tb(xb.size()), ya(xa.size()), yb(xb.size()), da(xa.size()), db(xb.size());
    auto gaps = [](const Reduced& rd, const double* e, std::vector<double>& d) {
        for (int i = 1; i <= rd.o; ++i) {
            int k = rd.start[size_t(i - 1)];
            for (int a : rd.virt[size_t(i - 1)]) d[size_t(k++)] = e[rd.o + a - 1] - e[i - 1];
        }
    };
    gaps(rda, u.ea, da);
    gaps(rdb, u.eb, db);
    int ilo, ihi, c1, c2;
    auto store = [&](int h, int64_t len, int col, const double* x) {
        if (len <= 0 || col > nit) return;
        pxj_distrib(h, me, ilo, ihi, c1, c2);
        if (col >= c1 && col <= c2) pxj_put(h, 1, int(len), col, col, x);
    };
    auto sumsq = [](const std::vector<double>& x) {
        double t = 0;
        for (double z : x) t += z * z;
        return t;
    };
    if (master) {
        fwrite(iw, "(/6X,'ITERATION',5X,'ALPHA ERROR',4X,'BETA ERROR'/6X,47('=')/)");
        std::fflush(nullptr);
    }
    for (int64_t l = 0; l < na; ++l) {
        xa[size_t(l)] = ra[l] / da[size_t(l)];
        if (std::fabs(xa[size_t(l)]) <= 1.0e-24) xa[size_t(l)] = 0.0;
    }
    for (int64_t l = 0; l < nb; ++l) {
        xb[size_t(l)] = rb[l] / db[size_t(l)];
        if (std::fabs(xb[size_t(l)]) <= 1.0e-24) xb[size_t(l)] = 0.0;
    }
    store(u.hist[0], na, 1, xa.data());
    store(u.hist[1], nb, 1, xb.data());
    const double ova = double(u.o) * (u.m - u.o), ovb = double(u.ob) * (u.m - u.ob);
    UDiis w(std::max(nit, 2));
    UHeld held(u, rda.v, rdb.v, me);
    for (int it = 1; it <= nit; ++it) {
        std::fill(ta.begin(), ta.end(), 0.0);
        std::fill(tb.begin(), tb.end(), 0.0);
        uhtprod(rda, rdb, held, xa.data(), xb.data(), ta.data(), tb.data());
        if (na > 0) pxj_gsumf(it + 101, ta.data(), na);
        if (nb > 0) pxj_gsumf(it + 151, tb.data(), nb);
        for (int64_t l = 0; l < na; ++l) ya[size_t(l)] = (ra[l] - ta[size_t(l)]) / da[size_t(l)];
        for (int64_t l = 0; l < nb; ++l) yb[size_t(l)] = (rb[l] - tb[size_t(l)]) / db[size_t(l)];
        if (it == 1) {
            store(u.hist[0], na, 2, ya.data());
            store(u.hist[1], nb, 2, yb.data());
            xa = ya, xb = yb;
            continue;
        }
        for (int64_t l = 0; l < na; ++l) xa[size_t(l)] -= ya[size_t(l)];
        for (int64_t l = 0; l < nb; ++l) xb[size_t(l)] -= yb[size_t(l)];
        const double erra = ova > 0 ? std::sqrt(sumsq(xa) / ova) : 0.0;
        const double errb = ovb > 0 ? std::sqrt(sumsq(xb) / ovb) : 0.0;
        if (master) {
            fwrite(iw, "(I10,5X,2F15.10)", it, erra, errb);
            std::fflush(nullptr);
        }
        if (erra <= 1.0e-9 && errb <= 1.0e-9) {
            if (master) {
                fwrite(iw, "(/6X,'CONVERGED - WAVEFUNCTIONS STATIONARY'/)");
                std::fflush(nullptr);
            }
            std::copy(ya.begin(), ya.end(), ra);
            std::copy(yb.begin(), yb.end(), rb);
            return;
        }
        if (it == nit) break;
        store(u.hist[0], na, it + 1, ya.data());
        store(u.hist[1], nb, it + 1, yb.data());
        udiisp(u, na, nb, xa.data(), xb.data(), ya.data(), yb.data(), it, w);
        xa = ya, xb = yb;
    }
    maxitc_stop(nit);
}

void uzvectr_full(const UZvecIn& in, const double* ra, const double* rb, double* za, double* zb) {
    const Reduced rda(in.la, in.o, in.m), rdb(in.lb, in.ob, in.m);
    std::vector<double> a(static_cast<size_t>(rda.len)), b(static_cast<size_t>(rdb.len));
    rda.pack(ra, a.data());
    rdb.pack(rb, b.data());
    UZvecIn u = in;
    // The history: alpha and beta iterates, alpha and beta errors, destroyed last first.
    const int64_t len[4] = {rda.len, rdb.len, rda.len, rdb.len};
    for (int k = 0; k < 4; ++k) {
        pxj_create(int(std::max<int64_t>(len[k], 1)), std::max(u.maxitc, 1), u.hist[k]);
        TRFDMS.handle[size_t(17 + k)] = u.hist[k];
    }
    uzvectr(u, a.data(), b.data());
    for (int k = 3; k >= 0; --k) {
        pxj_destroy(u.hist[k]);
        TRFDMS.handle[size_t(17 + k)] = -1;
    }
    rda.unpack(a.data(), za);
    rdb.unpack(b.data(), zb);
}

void par1pdm(const PxjGradIn& g) {
    const int n = g.n, m = g.m, c = g.c, o = g.o, v = m - g.o, a = o - c;
    const bool master = g.master;
    const int64_t n2 = int64_t(n) * n, l2 = T(n), to = T(o);
    const double* C = g.ca;
    const double* e = g.ea;
    const double* ev = e + o;
    say(master, "(/6X,'COMPUTING CONTRIBUTIONS TO THE 1-PARTICLE DENSITY',' MATRICES')");

    // Pieces of the density and Lagrangian, in the serial code's layouts: p2oo and w2oo with the
    // second occupied index fastest (O x O), p2vv and w2vv (V x V), w2vo1 and lagr1 (V x O).
    std::vector<double> p2oo(size_t(o) * o, 0.0), w2oo(p2oo.size(), 0.0), p2vv(size_t(v) * v, 0.0),
        w2vv(p2vv.size(), 0.0), w2vo1(size_t(v) * o, 0.0), lagr1(size_t(v) * o, 0.0);

    int ilo, ihi, j1, j2;
    pxj_distrib(g.hx, g.me, ilo, ihi, j1, j2);
    std::vector<double> t(size_t(v) * v), tt(t.size()), y(size_t(v) * o), ys(size_t(v) * o);
    // Occupied pairs of active orbitals on this process, by runs of consecutive first orbitals i:
    // the VOOO values (a i|j z) of a run come as one patch of the run's columns per occupied pair
    // (j, z), and (a j|i z) of one i, every j and z, as one patch for z <= i and one per z > i,
    // each set read as one list (about one round trip per data server) instead of one fetch per
    // pair and z.
    ColumnRun kxr(g.hx, v * v, j2);
    auto owns_row = [&](int i) { return v > 0 && i > c && int(pk(i, c + 1)) <= j2 && int(pk(i, i)) >= j1; };
    const int run_max = int(std::max<int64_t>(1, 2000000 / std::max<int64_t>(1, int64_t(v) * to)));
    std::vector<double> yrun, bi(size_t(v) * o * o);
    std::vector<PxjPatch> reads;
    for (int ia = c + 1; ia <= o;) {
        if (!owns_row(ia)) {
            ++ia;
            continue;
        }
        int ib = ia;
        while (ib < o && ib - ia + 1 < run_max && owns_row(ib + 1)) ++ib;
        const int ni = ib - ia + 1;
        yrun.resize(size_t(v) * ni * size_t(to));
        reads.clear();
        for (int pq = 1; pq <= to; ++pq)
            reads.push_back(
                {1, v, int((pq - 1) * o + ia), int((pq - 1) * o + ib), yrun.data() + size_t(v) * ni * (pq - 1)});
        pxj_get_list(g.hvooo, reads.data(), int(reads.size()));
        for (int i = ia; i <= ib; ++i) {
            bool have_bi = false;
            for (int j = c + 1; j <= i; ++j) {
                const int col = int(pk(i, j));
                if (col < j1 || col > j2) continue;
                const double* kx = kxr.column(col);
                pxj_amplitudes(kx, v, ev, e[i - 1], e[j - 1], t.data(), tt.data());
                // P_vv += T~' T (+ T~ T'), W_vv -= T~' K (+ T~ K'); row b, column c as the serial code.
                dgemm('T', 'N', v, v, v, tt.data(), v, t.data(), v, p2vv.data(), v, 1.0);
                for (auto& x : tt) x = -x;
                dgemm('T', 'N', v, v, v, tt.data(), v, kx, v, w2vv.data(), v, 1.0);
                if (i != j) {
                    dgemm('N', 'T', v, v, v, tt.data(), v, kx, v, w2vv.data(), v, 1.0);
                    for (auto& x : tt) x = -x;
                    dgemm('N', 'T', v, v, v, tt.data(), v, t.data(), v, p2vv.data(), v, 1.0);
                } else {
                    for (auto& x : tt) x = -x;
                }
                // W_vo -= sum_a T~_ij(a,b) (a i|j z) and, for i != j, sum_a T~_ij(b,a) (a j|i z).
                for (int z = 1; z <= o; ++z) {
                    const double* src = yrun.data() + size_t(v) * ni * (pk(j, z) - 1) + size_t(v) * (i - ia);
                    std::copy(src, src + v, y.data() + size_t(v) * (z - 1));
                }
                for (auto& x : w2vo1) x = -x;
                dgemm('T', 'N', v, o, v, tt.data(), v, y.data(), v, w2vo1.data(), v, 1.0);
                if (i != j) {
                    if (!have_bi) {
                        // bi(a, x, z) = (a x|i z): columns (pk(i, z) - 1) O + x.
                        const int f0 = int(int64_t(o) * T(i - 1));
                        reads.clear();
                        reads.push_back({1, v, f0 + 1, f0 + o * i, bi.data()});
                        for (int z = i + 1; z <= o; ++z) {
                            const int fz = int(int64_t(o) * (pk(z, i) - 1));
                            reads.push_back({1, v, fz + 1, fz + o, bi.data() + size_t(v) * o * (z - 1)});
                        }
                        pxj_get_list(g.hvooo, reads.data(), int(reads.size()));
                        have_bi = true;
                    }
                    for (int z = 1; z <= o; ++z) {
                        const double* src = bi.data() + size_t(v) * (j - 1) + size_t(v) * o * (z - 1);
                        std::copy(src, src + v, ys.data() + size_t(v) * (z - 1));
                    }
                    dgemm('N', 'N', v, o, v, tt.data(), v, ys.data(), v, w2vo1.data(), v, 1.0);
                }
                for (auto& x : w2vo1) x = -x;
            }
        }
        ia = ib + 1;
    }

    // Virtual pairs in turn: U(p,q) = (ap|bq) over every occupied pair from two rows.
    // The pairs (a, b), a >= b, go out in blocks of consecutive b holding about equal numbers of
    // pairs, several blocks per process in turn: a block's rows (b - 1) V + a for every a are one
    // patch, and the rows (a - 1) V + b of one a and the block's b another; all of a block's
    // patches are read as one list, so that a process waits about once per block for the data
    // servers instead of once per virtual orbital and block.
    if (v > 0 && a > 0) {
        const std::vector<int> blocks = vpair_blocks(v, to, g.np);
        std::vector<double> s1, r2s, u(size_t(o) * o), yy(size_t(a) * a), th(size_t(a) * a);
        std::vector<size_t> r2at;
        for (size_t blk = 0; blk + 1 < blocks.size(); ++blk) {
            if (int(blk % size_t(g.np)) != g.me) continue;
            const int b1 = blocks[blk], b2 = blocks[blk + 1] - 1, w = b2 - b1 + 1;
            const size_t ld1 = size_t(w) * v;
            s1.resize(ld1 * size_t(to));
            // The block's rows and the short row runs of every a travel as one list of reads.
            r2at.resize(size_t(v - b1 + 2));
            r2at[0] = 0;
            for (int aa = b1; aa <= v; ++aa)
                r2at[size_t(aa - b1 + 1)] = r2at[size_t(aa - b1)] + size_t(std::min(b2, aa) - b1 + 1) * size_t(to);
            r2s.resize(r2at.back());
            reads.clear();
            reads.push_back({(b1 - 1) * v + 1, b2 * v, 1, int(to), s1.data()});
            for (int aa = b1; aa <= v; ++aa)
                reads.push_back({(aa - 1) * v + b1, (aa - 1) * v + std::min(b2, aa), 1, int(to),
                                 r2s.data() + r2at[size_t(aa - b1)]});
            pxj_get_list(g.hx, reads.data(), int(reads.size()));
            for (int aa = b1; aa <= v; ++aa) {
                const int bh = std::min(b2, aa), nb = bh - b1 + 1;
                for (int bb = b1; bb <= bh; ++bb) {
                    // (aa p|bb s) for p >= s from row (bb - 1) V + aa, for p < s from row (aa - 1) V + bb.
                    const double* r1 = s1.data() + size_t(bb - b1) * v + (aa - 1);
                    const double* r2 = r2s.data() + r2at[size_t(aa - b1)] + (bb - b1);
                    for (int p = 1; p <= o; ++p)
                        for (int s = 1; s <= o; ++s)
                            u[(p - 1) + size_t(o) * (s - 1)] =
                                p >= s ? r1[ld1 * size_t(pk(p, s) - 1)] : r2[size_t(nb) * size_t(pk(p, s) - 1)];
                    for (int pass = 0; pass < (aa == bb ? 1 : 2); ++pass) {
                        // The second pass is the pair (b,a): U and Y transposed.
                        auto U = [&](int p, int s) {
                            return pass == 0 ? u[(p - 1) + size_t(o) * (s - 1)] : u[(s - 1) + size_t(o) * (p - 1)];
                        };
                        const double eab = ev[aa - 1] + ev[bb - 1];
                        for (int p = c + 1; p <= o; ++p)
                            for (int s = c + 1; s <= o; ++s) {
                                const double d = e[p - 1] + e[s - 1] - eab;
                                yy[(p - c - 1) + size_t(a) * (s - c - 1)] = (2 * U(p, s) - U(s, p)) / d;
                                th[(p - c - 1) + size_t(a) * (s - c - 1)] = U(p, s) / d;
                            }
                        // W_oo(z, k) -= sum_I Y(I,k) U(I,z); P_oo(z, k) -= sum_I Y(I,k) Theta(I,z).
                        for (int k = c + 1; k <= o; ++k)
                            for (int z = 1; z <= o; ++z) {
                                double sw = 0, sp = 0;
                                for (int I = c + 1; I <= o; ++I) {
                                    const double yv = yy[(I - c - 1) + size_t(a) * (k - c - 1)];
                                    sw += yv * U(I, z);
                                    if (z > c) sp += yv * th[(I - c - 1) + size_t(a) * (z - c - 1)];
                                }
                                w2oo[size_t(k - 1) * o + (z - 1)] -= sw;
                                if (z > c) p2oo[size_t(k - 1) * o + (z - 1)] -= sp;
                            }
                    }
                }
            }
        }
    }
    pxj_gsumf(1001, p2oo.data(), int64_t(p2oo.size()));
    pxj_gsumf(1002, w2oo.data(), int64_t(w2oo.size()));
    pxj_gsumf(1003, p2vv.data(), int64_t(p2vv.size()));
    pxj_gsumf(1004, w2vv.data(), int64_t(w2vv.size()));
    pxj_gsumf(1005, w2vo1.data(), int64_t(w2vo1.size()));
    // Core-active block of the density from the core part of W.
    for (int k = c + 1; k <= o; ++k)
        for (int z = 1; z <= c; ++z) {
            const double x = -w2oo[size_t(k - 1) * o + (z - 1)] / (e[k - 1] - e[z - 1]);
            p2oo[size_t(k - 1) * o + (z - 1)] = x;
            p2oo[size_t(z - 1) * o + (k - 1)] = x;
        }

    // Three-virtual term and the virtual-virtual density's (2J - K) with one occupied index.
    lagvvv(g.hx, e, C, g.schwarz, p2vv.data(), n, o, c, v, g.labelled, lagr1.data());
    if (PAR.goparr()) pxj_gsumf(1007, lagr1.data(), int64_t(lagr1.size()));

    // Energy-weighted pieces as the serial code forms them.
    for (int i = 0; i < o; ++i)
        for (int j = 0; j < o; ++j) w2oo[size_t(j) * o + i] -= 0.5 * (e[i] + e[j]) * p2oo[size_t(j) * o + i];
    for (int x = 0; x < v; ++x)
        for (int yv = 0; yv < v; ++yv) w2vv[size_t(yv) * v + x] -= 0.5 * (ev[x] + ev[yv]) * p2vv[size_t(yv) * v + x];

    // Right-hand side: the Lagrangian with the two-electron part of the unrelaxed density.
    const int64_t nn = int64_t(v) * o;
    std::vector<double> dp(static_cast<size_t>(l2)), fm(static_cast<size_t>(n2)), fp(static_cast<size_t>(l2)),
        vo(size_t(std::max<int64_t>(nn, 1)), 0.0), lag(vo.size(), 0.0), z(vo.size(), 0.0);
    // The virtual-virtual block entered through lagvvv.
    const std::vector<double> vv0(p2vv.size(), 0.0);
    ao_packed(p2oo.data(), vv0.data(), nullptr, C, n, o, v, dp.data());
    flmat(dp.data(), fm.data(), fp.data(), n);
    vo_block(fm.data(), C, n, o, v, vo.data());
    for (int64_t x = 0; x < nn; ++x) lag[size_t(x)] = -(w2vo1[size_t(x)] + lagr1[size_t(x)] + vo[size_t(x)]);
    say(master, "(/6X,'SOLVING FOR Z-VECTOR')");
    if (nn > 0) {
        // The response sees one operation in a group that is not Abelian.
        const int32_t nt = SYMTRY.nt;
        if (!abelpt()) SYMTRY.nt = 1;
        z = lag;
        zvectr(e, g.la, o, m, g.hx, g.hao, MP2PAR.maxitc, z.data());
        SYMTRY.nt = nt;
    }

    say(master, "(/6X,'COMPUTING LAST CONTRIBUTIONS TO THE 1-PARTICLE',' DENSITY')");
    std::vector<double> p2(static_cast<size_t>(l2)), w(static_cast<size_t>(l2));
    ao_packed(p2oo.data(), p2vv.data(), z.data(), C, n, o, v, p2.data());
    wr(p2.data(), l2, 307);
    flmat(p2.data(), fm.data(), fp.data(), n);
    if (o > 0) {
        std::vector<double> tq(size_t(n) * o), oo(size_t(o) * o);
        dgemm('N', 'N', n, o, n, fm.data(), n, C, n, tq.data(), n);
        dgemm('T', 'N', o, o, n, C, n, tq.data(), n, oo.data(), o);
        for (size_t k = 0; k < oo.size(); ++k) w2oo[k] -= oo[k];
    }
    for (int i = 0; i < o; ++i)
        for (int x = 0; x < v; ++x) w2vo1[size_t(i) * v + x] -= e[i] * z[size_t(i) * v + x];
    ao_packed(w2oo.data(), w2vv.data(), w2vo1.data(), C, n, o, v, w.data());
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) {
            double s = 0;
            for (int i = 0; i < o; ++i) s += e[i] * C[size_t(i) * n + mu] * C[size_t(i) * n + nu];
            w[size_t(tri0(mu, nu))] -= 2 * s;
        }
    wr(w.data(), l2, 309);
    // The SCF density from the orbitals, then the relaxed total.
    std::vector<double> d(static_cast<size_t>(l2), 0.0);
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) {
            double s = 0;
            for (int i = 0; i < o; ++i) s += C[size_t(i) * n + mu] * C[size_t(i) * n + nu];
            d[size_t(tri0(mu, nu))] = 2 * s;
        }
    wr(d.data(), l2, 308);
    for (int64_t x = 0; x < l2; ++x) d[size_t(x)] += p2[size_t(x)];
    wr(d.data(), l2, 16);
    if (OUTPUT.nprint != -5) mp2nos();
}

}  // namespace korvid
