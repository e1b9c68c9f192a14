// The two-electron parts of the TDDFT response products: for a block of trial densities, the
// Coulomb and exact-exchange terms of (A+B) and (A-B) in one pass over the integrals, read from the
// integral file or computed quartet by quartet, with the long-range corrected exchange from its
// own attenuated integrals.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "ci/trans_internal.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/nlrc.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/quartet_walk.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Square working arrays of one pass. For every ordered pair (p, q) dm holds S = D + D' and
// A = D - D' of each density (2 nv values), gm the Coulomb sum, the exchange sum of S and the
// exchange sum of A (3 nv values). An integral x = (pq|rs) (with the halvings of its coincident
// indices) adds x S(r, s) to the Coulomb sum of (p, q) and x S(p, q) to that of (r, s), and x D(q, s)
// to the exchange sums of (p, r) (likewise (q, r) from D(p, s), (p, s) from D(q, r) and (q, s)
// from D(p, r)); the matrices are folded from both orders of each pair at the end.
struct Work {
    int n = 0, nv = 0;
    bool wj = false, wk = false;  // Coulomb; exchange (of S, and of A when wa)
    bool wa = false;
    std::vector<double> dm, gm;
    double* drow(int p, int q) { return dm.data() + (size_t(p) * n + q) * 2 * nv; }
    double* grow(int p, int q) { return gm.data() + (size_t(p) * n + q) * 3 * nv; }
};

template <bool J, bool K, bool A>
inline void add_integral(Work& w, double x, int p, int q, int r, int s) {
    const int nv = w.nv;
    if constexpr (J) {
        double* __restrict j1 = w.grow(p, q);
        double* __restrict j2 = w.grow(r, s);
        const double* __restrict s1 = w.drow(r, s);
        const double* __restrict s2 = w.drow(p, q);
        for (int d = 0; d < nv; ++d) {
            j1[d] += x * s1[d];
            j2[d] += x * s2[d];
        }
    }
    if constexpr (K) {
        constexpr int blocks = A ? 2 : 1;
        auto kup = [&](int a, int b, int c, int e) {
            double* __restrict fo = w.grow(a, b) + nv;
            const double* __restrict di = w.drow(c, e);
            for (int d = 0; d < blocks * nv; ++d) fo[d] += x * di[d];
        };
        kup(p, r, q, s);
        kup(q, r, p, s);
        kup(p, s, q, r);
        kup(q, s, p, r);
    }
}

using AddFn = void (*)(Work&, double, int, int, int, int);
AddFn add_for(const Work& w) {
    if (w.wj && w.wk) return w.wa ? &add_integral<true, true, true> : &add_integral<true, true, false>;
    if (w.wj) return &add_integral<true, false, false>;
    if (w.wk) return w.wa ? &add_integral<false, true, true> : &add_integral<false, true, false>;
    return nullptr;
}

// Integrals taken from computed quartets are held and added some ten thousand at a time, so the
// updates stream through the pair arrays instead of meeting them evicted by the integral code.
class Held {
  public:
    Held(Work& w, AddFn add) : w_(w), add_(add) { held_.reserve(kHeld); }
    void put(double v, int p, int q, int r, int s) {
        held_.push_back({v, p, q, r, s});
        if (held_.size() >= kHeld) drain();
    }
    void drain() {
        for (const Item& h : held_) add_(w_, h.v, h.p, h.q, h.r, h.s);
        held_.clear();
    }

  private:
    struct Item {
        double v;
        int32_t p, q, r, s;
    };
    static constexpr size_t kHeld = 16384;
    Work& w_;
    AddFn add_;
    std::vector<Item> held_;
};

// shltd: the largest |D(mu, nu)| and |D(nu, mu)| of the nb densities over every shell pair I >= J.
void shltd(const double* d, int nb, int n, std::vector<double>& dmax) {
    const int nsh = NSHEL.nshell;
    const int64_t nn = int64_t(n) * n;
    dmax.assign(size_t(nsh) * (nsh + 1) / 2, 0.0);
    for (int si = 1; si <= nsh; ++si)
        for (int sj = 1; sj <= si; ++sj) {
            double m = 0;
            const int pi = NSHEL.kloc[si] - 1, ni = NSHEL.kmax[si] - NSHEL.kmin[si] + 1;
            const int pj = NSHEL.kloc[sj] - 1, nj = NSHEL.kmax[sj] - NSHEL.kmin[sj] + 1;
            for (int b = 0; b < nb; ++b) {
                const double* dv = d + size_t(b) * nn;
                for (int p = pi; p < pi + ni; ++p)
                    for (int q = pj; q < pj + nj; ++q)
                        m = std::max({m, std::fabs(dv[size_t(q) * n + p]), std::fabs(dv[size_t(p) * n + q])});
            }
            dmax[size_t(si) * (si - 1) / 2 + sj - 1] = m;
        }
}

// tdtwoei: the quartets of the direct pass: shells II >= JJ >= KK >= LL, each set giving up to three
// distinct quartets, screened by the Schwarz bounds times the densities' shell-pair maxima. In a
// parallel run the (II, JJ) pairs go by the task counter under dynamic balancing, the (II, JJ, KK)
// triples in turn otherwise.
void tdtwoei(Work& w, AddFn add, const std::vector<double>& xints, const std::vector<double>& dmax, int64_t& used,
             int64_t& skipped) {
    set_quartet_layout();
    const int nang = SHLEXC.nangm;
    std::vector<double> block(size_t(nang) * nang * nang * nang);
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    const int nsh = NSHEL.nshell;
    const double cutoff = SHLT.cutoff;
    const bool par = PAR.goparr(), dyn = par && PAR.ibtyp == 1;
    const bool screen = INTOPT.schwrz > 0;
    auto pk = [](int a, int b) { return a >= b ? size_t(a) * (a - 1) / 2 + b - 1 : size_t(b) * (b - 1) / 2 + a - 1; };
    Held held(w, add);
    // tddirfck: one quartet, screened, computed and added.
    auto tddirfck = [&](int i, int j, int k, int l) {
        if (screen) {
            const double dm = std::max(
                {dmax[pk(i, j)], dmax[pk(k, l)], dmax[pk(i, k)], dmax[pk(i, l)], dmax[pk(j, k)], dmax[pk(j, l)]});
            if (xints[pk(i, j)] * xints[pk(k, l)] * dm < cutoff) {
                ++skipped;
                return;
            }
        }
        shellquart(i, j, k, l, block.data());
        for_unique_integrals(block.data(), cutoff, [&](double v, int a, int b, int c, int d) {
            ++used;
            if (a < b) std::swap(a, b);
            if (c < d) std::swap(c, d);
            if (a == b) v *= 0.5;
            if (c == d) v *= 0.5;
            if (a == c && b == d) v *= 0.5;
            held.put(v, a - 1, b - 1, c - 1, d - 1);
        });
    };
    int64_t next = -1, task = -1, turn = -1;
    if (dyn) pxj_dlbnext(next);
    for (int ii = 1; ii <= nsh; ++ii) {
        if (RESTAR.timlim > 0) {
            double cpu = 0;
            tsecnd(cpu);
            if (cpu >= RESTAR.timlim) {
                if (PAR.maswrk)
                    fwrite(IOFILE.iw,
                           "(/,/,1X,'*** THIS JOB HAS EXHAUSTED ITS CPU TIME ***',/,1X,'     (WHILE "
                           "COMPUTING 2E- INTEGRALS)',/,/,/)");
                abrt();
            }
        }
        for (int jj = 1; jj <= ii; ++jj) {
            if (dyn) {
                if (++task != next) continue;
                pxj_dlbnext(next);
            }
            for (int kk = 1; kk <= jj; ++kk) {
                if (par && !dyn && (++turn + PAR.me) % PAR.nproc != 0) continue;
                for (int ll = 1; ll <= kk; ++ll) {
                    tddirfck(ii, jj, kk, ll);
                    if (kk != jj) tddirfck(ii, kk, jj, ll);
                    // (II LL|JJ KK) repeats one of the two above only when two shells of different
                    // pairs coincide; KK = JJ alone leaves it distinct ((ad|bb) beside (ab|bd)).
                    if (!(kk == ii || ll == jj || ll == kk || jj == ii)) tddirfck(ii, ll, jj, kk);
                }
            }
        }
    }
    held.drain();
    if (dyn) pxj_dlbreset();
}

// apmbdisk: the integral file of this process (the long-range one during the long-range pass).
void apmbdisk(Work& w, AddFn add) {
    if (OUTPUT.nopk != 1) {
        lwrite(IOFILE.iw, "NOPK.NE.1");
        lwrite(IOFILE.iw, "TDDFT CALCULATION DOES NOT SUPPORT THIS INTEGRAL TYPE");
        abrt();
    }
    const bool both = ORDOPT.nsquar != 0;
    auto consume = [&](const double* buf, const int32_t* ix, int64_t cnt) {
        for (int64_t e = 0; e < cnt; ++e) {
            int i, j, k, l;
            unpack_label(ix, e, i, j, k, l);
            double v = buf[e];
            if (both) {
                const int64_t ij = int64_t(std::max(i, j)) * (std::max(i, j) - 1) / 2 + std::min(i, j);
                const int64_t kl = int64_t(std::max(k, l)) * (std::max(k, l) - 1) / 2 + std::min(k, l);
                if (ij < kl) continue;
                if (i == j) v *= 0.5;
                if (k == l) v *= 0.5;
                if (ij == kl) v *= 0.5;
            }
            add(w, v, i - 1, j - 1, k - 1, l - 1);
        }
    };
    // The in-memory part of the ordinary list first, then the file of this process.
    if (!NLRC.lrcop && INT2IC.nintic != 0 && INT2IC.values != nullptr) {
        const int64_t held = std::min<int64_t>(INT2IC.inmem, INT2IC.nintic);
        if (held > 0) consume(INT2IC.values, INT2IC.labels, held);
        if (INT2IC.inmem < INT2IC.nintic) return;
    }
    const int unit = NLRC.lrcop ? NLRC.lrcunt : IOFILE.is;
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(2 * nintmx));
    seqrew(unit);
    for (;;) {
        int32_t count = 0;
        pread(unit, buf.data(), ix.data(), count, nintmx);
        const int64_t n = std::abs(int64_t(count));
        if (n > nintmx) abrt();
        if (n > 0) consume(buf.data(), ix.data(), n);
        if (count <= 0) break;
    }
    seqrew(unit);
}

}  // namespace

double td_exchange_fraction() { return NLRC.lc ? 1.0 : DFTPAR.hfxfrc; }

void td2e(const double* d, double* fp, double* fm, int nao, double scoul, int iexch, int icoul, int nv,
          const double* slot_coul) {
    TDSCL.scoul = scoul, TDSCL.iexch = iexch, TDSCL.icoul = icoul;
    if (nv <= 0) return;
    const int n = nao;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    const bool direct = OPTSCF.dirscf != 0;
    const double sx = td_exchange_fraction();
    // The passes: (long-range pass?, Coulomb scale, exchange fraction).
    struct Pass {
        bool lr;
        double sc, sx;
    };
    std::vector<Pass> passes;
    if (NLRC.lc) {
        passes.push_back({true, 0.0, 1.0});
        if (scoul != 0) passes.push_back({false, scoul, 0.0});
    } else {
        passes.push_back({false, scoul, sx});
    }
    std::vector<double> fpl(size_t(l2) * nv, 0.0), fml(size_t(nn) * nv, 0.0);
    int64_t used = 0, skipped = 0;
    std::vector<double> xints;
    if (direct) schwarz_bounds(xints, false);
    // Densities go through a pass in groups whose pair arrays stay within some 256 MB.
    const int64_t per = std::max<int64_t>(1, (int64_t(32) << 20) / std::max<int64_t>(1, 5 * nn));
    const int32_t dsk = PAR.dskwrk;
    if (!direct) PAR.dskwrk = 1;
    for (int v0 = 0; v0 < nv; v0 += int(per)) {
        const int nb = int(std::min<int64_t>(per, nv - v0));
        for (const Pass& pass : passes) {
            Work w;
            w.n = n, w.nv = nb;
            w.wj = icoul != 0 && pass.sc != 0;
            w.wk = pass.sx != 0 && (icoul != 0 || iexch != 0);
            w.wa = pass.sx != 0 && iexch != 0;
            const AddFn add = add_for(w);
            if (!add) continue;
            w.dm.assign(size_t(nn) * 2 * nb, 0.0);
            w.gm.assign(size_t(nn) * 3 * nb, 0.0);
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q) {
                    double* de = w.drow(p, q);
                    for (int b = 0; b < nb; ++b) {
                        const double* dv = d + size_t(v0 + b) * nn;
                        const double a = dv[size_t(q) * n + p], t = dv[size_t(p) * n + q];
                        de[b] = a + t;
                        de[nb + b] = a - t;
                    }
                }
            NLRC.lrcop = pass.lr ? 1 : 0;
            if (direct) {
                std::vector<double> dmax;
                shltd(d + size_t(v0) * nn, nb, n, dmax);
                tdtwoei(w, add, xints, dmax, used, skipped);
            } else {
                apmbdisk(w, add);
            }
            NLRC.lrcop = 0;
            // Fold the two orders of every pair.
            for (int p = 0; p < n; ++p)
                for (int q = 0; q <= p; ++q) {
                    const double* u = w.grow(p, q);
                    const double* t = w.grow(q, p);
                    const size_t pq = size_t(p) * (p + 1) / 2 + q;
                    for (int b = 0; b < nb; ++b) {
                        double* f = fpl.data() + size_t(v0 + b) * l2 + pq;
                        if (icoul) {
                            if (w.wj) *f += 2 * pass.sc * (slot_coul ? slot_coul[v0 + b] : 1.0) * 2 * (u[b] + t[b]);
                            if (w.wk) *f -= pass.sx * (u[nb + b] + t[nb + b]);
                        }
                        if (w.wa && p != q) {
                            const double ka = u[2 * nb + b] - t[2 * nb + b];
                            double* g = fml.data() + size_t(v0 + b) * nn;
                            g[size_t(q) * n + p] -= pass.sx * ka;
                            g[size_t(p) * n + q] += pass.sx * ka;
                        }
                    }
                }
        }
    }
    PAR.dskwrk = dsk;
    if (PAR.goparr()) {
        int32_t counts[2] = {int32_t(std::min<int64_t>(used, INT32_MAX)),
                             int32_t(std::min<int64_t>(skipped, INT32_MAX))};
        pxj_gsumi(2311, &counts[0], 1);
        pxj_gsumi(2312, &counts[1], 1);
        if (icoul) pxj_gsumf(2313, fpl.data(), int64_t(fpl.size()));
        if (iexch) pxj_gsumf(2314, fml.data(), int64_t(fml.size()));
    }
    if (icoul)
        for (size_t k = 0; k < fpl.size(); ++k) fp[k] += fpl[k];
    if (iexch)
        for (size_t k = 0; k < fml.size(); ++k) fm[k] += fml[k];
}

}  // namespace korvid
