// The one-particle stage of the distributed RHF-MP2 gradient. Amplitudes come from the exchange
// columns a process owns; the pieces that couple different occupied pairs are built from rows of
// the exchange array (virtual-pair loop) and from VOOO columns; the three-virtual term contracts
// AO integrals with amplitudes carried back to the AO basis. The response and the relaxed and
// energy-weighted densities follow in the serial code's records; the two-particle part of the
// gradient is left to pjkdmp2.cpp.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "input/contrl.h"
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

// y += H x over the occupied pairs whose exchange columns this process owns,
// H(ai, bj) = 4 (ai|bj) - (aj|bi) - (ab|ij).
void htprod(const Reduced& rd, int hx, int hao, int me, const double* x, double* y) {
    const int o = rd.o, v = rd.v;
    int ilo, ihi, j1, j2;
    pxj_distrib(hx, me, ilo, ihi, j1, j2);
    std::vector<double> k(size_t(v) * v), ab(static_cast<size_t>(std::max<int64_t>(T(v), 1)));
    for (int i = 1; i <= o; ++i)
        for (int j = 1; j <= i; ++j) {
            const int col = int(pk(i, j));
            if (col < j1 || col > j2) continue;
            const auto& vi = rd.virt[size_t(i - 1)];
            const auto& vj = rd.virt[size_t(j - 1)];
            if (vi.empty() || vj.empty()) continue;
            pxj_get(hx, 1, v * v, col, col, k.data());
            pxj_get(hao, 1, int(T(v)), col, col, ab.data());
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
    const int me = PAR.me;
    zvectr_solve(len, double(o) * v, b.data(), dl.data(), nit,
                 [&](const double* x, double* y) { htprod(rd, hx, hao, me, x, y); });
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
    if (master) {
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
    std::vector<double> kx(size_t(v) * v), t(kx.size()), tt(kx.size()), y(size_t(v) * o), ys(size_t(v) * o);
    // Occupied pairs of active orbitals on this process.
    for (int i = c + 1; i <= o && v > 0; ++i)
        for (int j = c + 1; j <= i; ++j) {
            const int col = int(pk(i, j));
            if (col < j1 || col > j2) continue;
            pxj_get(g.hx, 1, v * v, col, col, kx.data());
            pxj_amplitudes(kx.data(), v, ev, e[i - 1], e[j - 1], t.data(), tt.data());
            // P_vv += T~' T (+ T~ T'), W_vv -= T~' K (+ T~ K'); row b, column c as the serial code.
            dgemm('T', 'N', v, v, v, tt.data(), v, t.data(), v, p2vv.data(), v, 1.0);
            for (auto& x : tt) x = -x;
            dgemm('T', 'N', v, v, v, tt.data(), v, kx.data(), v, w2vv.data(), v, 1.0);
            if (i != j) {
                dgemm('N', 'T', v, v, v, tt.data(), v, kx.data(), v, w2vv.data(), v, 1.0);
                for (auto& x : tt) x = -x;
                dgemm('N', 'T', v, v, v, tt.data(), v, t.data(), v, p2vv.data(), v, 1.0);
            } else {
                for (auto& x : tt) x = -x;
            }
            // W_vo -= sum_a T~_ij(a,b) (a i|j z) and, for i != j, sum_a T~_ij(b,a) (a j|i z).
            for (int z = 1; z <= o; ++z) {
                const int cz = int(i + int64_t(o) * (pk(j, z) - 1));
                pxj_get(g.hvooo, 1, v, cz, cz, y.data() + size_t(v) * (z - 1));
            }
            for (auto& x : w2vo1) x = -x;
            dgemm('T', 'N', v, o, v, tt.data(), v, y.data(), v, w2vo1.data(), v, 1.0);
            if (i != j) {
                for (int z = 1; z <= o; ++z) {
                    const int cz = int(j + int64_t(o) * (pk(i, z) - 1));
                    pxj_get(g.hvooo, 1, v, cz, cz, ys.data() + size_t(v) * (z - 1));
                }
                dgemm('N', 'N', v, o, v, tt.data(), v, ys.data(), v, w2vo1.data(), v, 1.0);
            }
            for (auto& x : w2vo1) x = -x;
        }

    // Virtual pairs in turn: U(p,q) = (ap|bq) over every occupied pair from two rows.
    if (v > 0 && a > 0) {
        std::vector<double> r1(static_cast<size_t>(to)), r2(static_cast<size_t>(to)), u(size_t(o) * o),
            yy(size_t(a) * a), th(size_t(a) * a);
        int64_t turn = 0;
        for (int aa = 1; aa <= v; ++aa)
            for (int bb = 1; bb <= aa; ++bb) {
                if (turn++ % g.np != g.me) continue;
                pxj_get(g.hx, (bb - 1) * v + aa, (bb - 1) * v + aa, 1, int(to), r1.data());
                pxj_get(g.hx, (aa - 1) * v + bb, (aa - 1) * v + bb, 1, int(to), r2.data());
                for (int p = 1; p <= o; ++p)
                    for (int s = 1; s <= o; ++s)
                        u[(p - 1) + size_t(o) * (s - 1)] = p >= s ? r1[pk(p, s) - 1] : r2[pk(p, s) - 1];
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
