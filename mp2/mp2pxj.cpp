// The distributed-data MP2 energies. The four-index transformation runs directly from AO
// integrals: symmetry-unique shell pairs are handed out (shared counter or in turn), each pair's
// integrals with every other pair are taken through two quarters in a replicated buffer, the third
// quarter is accumulated into the occupied-pair columns of the exchange array wherever they live,
// and each process finishes the columns it owns. No process holds all MO integrals. For an RHF
// gradient or MP2PRP the transformation covers every occupied orbital and also fills the VOOO,
// AO-pair and OOOO arrays, and the one-particle stage (mp2pxjg.cpp) follows the energy; a UMP2
// gradient does the same for both spins, with the beta AO-pair array and the VOOO classes of
// mixed spins as well (mp2pxju.cpp). A ZAPT2 gradient or relaxed density (ROHF) takes its energy,
// densities and response from the same four arrays (mp2pxjz.cpp).
//
// MP2XTR members: 1 N, 2 c, 3 N^2, 4 T(N), 5 SP, 6 MX, 7 A, 8 O, 9 V, 10 OV, 11 O^2, 12 V^2,
// 13 T(O), 14 T(V), 15 c+1, 16 O+1, 17 T(A), 18 output unit, 19 master flag, 20 energy-only
// switch, 21 first covered occupied orbital, 22 M, 23 UHF switch.
// UMP2XB members: 1 cb, 2 Ab, 3 Ob, 4 Vb, 5 ObVb, 6 Ob^2, 7 Vb^2, 8 T(Ob), 9 T(Vb), 10 cb+1,
// 11 Ob+1, 12 T(Ab), 13 first covered beta occupied orbital, 14 max(Ob, 1).
#include "mp2/mp2pxj.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/matrix.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/records/mp2par.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "input/system.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "mp2/mp2_internal.h"
#include "mp2/mp2pxjz.h"
#include "mp2/mp2zuv_internal.h"
#include "pxj/dlbahead.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

inline int64_t T(int64_t n) { return n * (n + 1) / 2; }
inline int64_t pk(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// Handles of the arrays this step creates, in creation order.
struct Created {
    std::vector<int> handles;
    int make(int rows, int64_t cols) {
        int h = -1;
        // The layer wants at least one column; an empty class keeps a column nobody reads.
        pxj_create(std::max(rows, 1), int(std::max<int64_t>(cols, 1)), h);
        handles.push_back(h);
        return h;
    }
    void destroy_all() { destroy_from(0); }
    // Destroys, last first, every array created after the first k.
    void destroy_from(size_t k) {
        while (handles.size() > k) {
            pxj_destroy(handles.back());
            handles.pop_back();
        }
    }
};

// Everything the transformation and the energies share.
struct Run {
    int n = 0, m = 0, c = 0, o = 0, v = 0, a = 0;       // alpha
    int cb = 0, ob = 0, vb = 0, ab = 0;                  // beta
    int f = 1, fb = 1, nocc = 0, noccb = 0;              // covered occupied ranges F..O, Fb..Ob
    int nsh = 0, mx = 4, np = 1, me = 0;
    bool uhf = false, zapt = false, energy_only = true, usesym = false, master = false;
    const double *ca = nullptr, *cbeta = nullptr, *ea = nullptr, *eb = nullptr, *schwarz = nullptr;
    const int32_t *la = nullptr, *lb = nullptr;
    int hx = -1, hab = -1, hbb = -1, hvooo = -1, hao = -1, hoooo = -1;
    // UMP2 gradient: beta AO-pair array and the VOOO classes (v o|p q) of the pair spins
    // beta-alpha (beta v o, alpha p q), beta-beta and alpha-beta.
    int haob = -1, hvba = -1, hvbb = -1, hvab = -1;
};

bool allowed(const Run& r, const int32_t* l1, const int32_t* l2, int p, int q, int s, int t) {
    if (!r.usesym) return true;
    return sym2ei(l1[p - 1], l1[q - 1], l2[s - 1], l2[t - 1]);
}

// Third quarter into one exchange-type array: H (ld rows per AO pair and orbital) holds the
// second-quarter values of the orbitals `hidx` of each column from row vrow0; the column's other
// orbital enters through the coefficients `cq`. With `sum` (nv N rows per column, every column of
// the array) the values are added there, to be sent once at the end by send_sums; otherwise each
// shell pair's values are accumulated into the array at once through w1 and w2.
template <class Decode>
void tran3(const Run& r, int handle, const double* h, int64_t ld, int npair, int vrow0, int nv, int mm, int nn,
           Decode decode, double* w1, double* w2, double* sum) {
    if (nv <= 0) return;
    const int m0 = NSHEL.kloc[mm], nm = NSHEL.kmax[mm] - NSHEL.kmin[mm] + 1;
    const int n0 = NSHEL.kloc[nn], nnf = NSHEL.kmax[nn] - NSHEL.kmin[nn] + 1;
    const bool same = mm == nn;
    const int64_t lds = int64_t(nv) * r.n;
    for (int p = 0; p < r.np; ++p) {
        int ilo, ihi, j1, j2;
        pxj_distrib(handle, p, ilo, ihi, j1, j2);
        if (j1 < 1 || j2 < j1) continue;
        const int ncol = j2 - j1 + 1;
        if (!sum) {
            std::fill(w1, w1 + size_t(nv) * nm * ncol, 0.0);
            if (!same) std::fill(w2, w2 + size_t(nv) * nnf * ncol, 0.0);
        }
        bool any = false;
        std::vector<const double*> cols(size_t(std::max(nm, nnf)));
        std::vector<double> wts(cols.size());
        auto pair_of = [&](int i, int j) { return same ? i * (i + 1) / 2 + j : i * nnf + j; };
        for (int col = j1; col <= j2; ++col) {
            int hi = 0;
            const double* cq = nullptr;
            if (!decode(col, hi, cq)) continue;
            any = true;
            double* c1 = sum ? sum + lds * (col - 1) + int64_t(m0 - 1) * nv : w1 + size_t(nv) * nm * (col - j1);
            double* c2 = sum ? sum + lds * (col - 1) + int64_t(n0 - 1) * nv
                             : same ? c1 : w2 + size_t(nv) * nnf * (col - j1);
            auto hrow = [&](int i, int j) { return h + ld * (pair_of(i, j) + int64_t(npair) * hi) + vrow0; };
            // Row i of the first shell: sum over the second shell's components j of H(ij) C(nu, q).
            for (int i = 0; i < nm; ++i) {
                int k = 0;
                for (int j = 0; j < (same ? i + 1 : nnf); ++j) {
                    wts[size_t(k)] = cq[n0 + j - 1];
                    cols[size_t(k++)] = hrow(i, j);
                }
                add_columns(c1 + size_t(nv) * i, cols.data(), wts.data(), k, nv);
            }
            // Row j of the second shell: sum over i of H(ij) C(mu, q), leaving out mu = nu.
            for (int j = 0; j < nnf; ++j) {
                int k = 0;
                for (int i = same ? j : 0; i < nm; ++i) {
                    if (m0 + i == n0 + j) continue;
                    wts[size_t(k)] = cq[m0 + i - 1];
                    cols[size_t(k++)] = hrow(i, j);
                }
                if (k > 0) add_columns(c2 + size_t(nv) * j, cols.data(), wts.data(), k, nv);
            }
        }
        if (!any || sum) continue;
        pxj_acc(handle, (m0 - 1) * nv + 1, (m0 - 1) * nv + nv * nm, j1, j2, w1);
        if (!same) pxj_acc(handle, (n0 - 1) * nv + 1, (n0 - 1) * nv + nv * nnf, j1, j2, w2);
    }
}

// Adds a process's partial sums of an exchange-type array (nv N rows per column, every column)
// into the array: each owner's columns in pieces of at most about 64 MB, the owners visited from
// this process's right-hand neighbour on so that the processes do not all queue at one data server.
void send_sums(const Run& r, int handle, int nv, const double* sum) {
    if (!sum || nv <= 0) return;
    const int64_t lds = int64_t(nv) * r.n;
    const int step = int(std::max<int64_t>(1, 8000000 / lds));
    for (int k = 1; k <= r.np; ++k) {
        const int p = (r.me + k) % r.np;
        int ilo, ihi, j1, j2;
        pxj_distrib(handle, p, ilo, ihi, j1, j2);
        for (int c = j1; c >= 1 && c <= j2; c += step) {
            const int c2 = std::min(j2, c + step - 1);
            pxj_acc(handle, 1, int(lds), c, c2, sum + lds * (c - 1));
        }
    }
}

// Fourth quarter of the exchange-type columns a process owns: rows (mu-1) nv + a times the
// virtual coefficients cv2 give X(a,b); symmetry-forbidden elements are set to zero exactly.
template <class Labels>
void finish_exchange(const Run& r, int handle, int nv, int nv2, const double* cv2, Labels labels) {
    int ilo, ihi, j1, j2;
    pxj_distrib(handle, r.me, ilo, ihi, j1, j2);
    if (nv <= 0 || nv2 <= 0) return;
    std::vector<double> e(size_t(nv) * r.n), x(size_t(nv) * nv2);
    for (int col = j1; col >= 1 && col <= j2; ++col) {
        int p = 0, q = 0;
        const int32_t *l1 = nullptr, *l2 = nullptr;
        int o1 = 0, o2 = 0;
        if (!labels(col, p, q, l1, l2, o1, o2)) continue;
        pxj_get(handle, 1, nv * r.n, col, col, e.data());
        dgemm('N', 'N', nv, nv2, r.n, e.data(), nv, cv2, r.n, x.data(), nv);
        if (r.usesym)
            for (int b = 0; b < nv2; ++b)
                for (int a = 0; a < nv; ++a)
                    if (!sym2ei(l1[o1 + a], l1[p - 1], l2[o2 + b], l2[q - 1])) x[a + size_t(nv) * b] = 0.0;
        pxj_put(handle, 1, nv * nv2, col, col, x.data());
    }
}

// The AO pairs in the order of the shell-pair loop (row numbering of the AO-pair array).
void aopair_rows(std::vector<std::pair<int, int>>& rows) {
    rows.clear();
    for (int mm = 1; mm <= NSHEL.nshell; ++mm)
        for (int nn = 1; nn <= mm; ++nn) {
            const int m0 = NSHEL.kloc[mm], nm = NSHEL.kmax[mm] - NSHEL.kmin[mm] + 1;
            const int n0 = NSHEL.kloc[nn], nnf = NSHEL.kmax[nn] - NSHEL.kmin[nn] + 1;
            for (int i = 0; i < nm; ++i)
                for (int j = 0; j < (mm == nn ? i + 1 : nnf); ++j) rows.emplace_back(m0 + i, n0 + j);
        }
}

// The transformation. Buffers from the pool: quartet g, first-quarter h (and hb), third-quarter
// w1, w2 (and w1b, w2b), the primitive-pair scratch of the general integral code.
void partran(Run& r, double* g, double* h, double* hb, double* w1, double* w2, double* w1b, double* w2b,
             double* pairwork) {
    const int iw = IOFILE.iw;
    if (r.master) {
        fwrite(iw, "(/6X,'DIRECT 4-INDEX TRANSFORMATION ')");
        std::fflush(nullptr);
    }
    const int n = r.n, nsh = r.nsh;
    const int nco = r.o - r.f + 1, ncob = r.uhf ? r.ob - r.fb + 1 : 0;
    // Second-quarter range: the virtuals for an energy-only run, else every orbital.
    const int r0 = r.energy_only ? r.o + 1 : 1, rlen = r.energy_only ? r.v : r.m;
    // A UMP2 gradient takes the beta side over every orbital as well.
    const bool ugrad = r.uhf && r.haob >= 0;
    const int r0b = ugrad ? 1 : r.ob + 1, rlenb = ugrad ? r.m : r.vb;
    const int vrow0 = r.energy_only ? 0 : r.o, vrow0b = ugrad ? r.ob : 0;
    const bool aopair = r.hao >= 0;
    set_quartet_layout();
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    const bool dynamic = PAR.ibtyp == 1;
    int64_t next = 0;
    if (dynamic) {
        pxj_dlbreset();
        pxj_dlbnext(next);
    }
    int32_t skipped = 0;
    int64_t task = 0, offset = 0;
    const double cutoff = SHLT.cutoff;
    std::vector<double> wt, xq;
    // The third quarter's partial sums stay on this process until every shell pair is done when
    // the pool (and $MP2 NWORD, when given) has room for them: one accumulate per owner of the
    // columns instead of one per shell pair and owner. The room left is for the integral kernels.
    int64_t held = 0, room = gotfm() - 200000;
    if (MP2PAR.nword > 0) room = std::min<int64_t>(room, MP2PAR.nword);
    auto hold = [&](int nv, int64_t cols) -> double* {
        const int64_t words = int64_t(nv) * n * cols;
        if (nv <= 0 || cols <= 0 || words > room - held) return nullptr;
        const int64_t at = valfm() + 1;
        getfm(words);
        held += words;
        double* p = FMCOM.x(at);
        std::fill(p, p + words, 0.0);
        return p;
    };
    double* sx = hold(r.v, T(nco));
    double* sbb = r.uhf ? hold(r.vb, T(ncob)) : nullptr;
    double* sab = r.uhf ? hold(r.vb, int64_t(nco) * ncob) : nullptr;
    for (int mm = 1; mm <= nsh; ++mm)
        for (int nn = 1; nn <= mm; ++nn) {
            const int nm = NSHEL.kmax[mm] - NSHEL.kmin[mm] + 1, nnf = NSHEL.kmax[nn] - NSHEL.kmin[nn] + 1;
            const int npair = mm == nn ? int(T(nm)) : nm * nnf;
            const int64_t pair_offset = offset;
            offset += npair;
            if (symij(mm, nn) <= 0) continue;
            const int64_t t = task++;
            if (dynamic ? t != next : t % r.np != r.me) continue;
            // The next task number travels while this one is worked on.
            if (dynamic) pxj_dlbahead();
            if (!pair_integrals(mm, nn, r.schwarz, cutoff, g, pairwork, xq, skipped)) {
                if (dynamic) pxj_dlbnext(next);
                continue;
            }
            const size_t ldx = size_t(n) * npair;
            // First quarter: H(lambda + n ij, p) = sum_sigma X_ij(lambda, sigma) C(sigma, p).
            for (int spin = 0; spin < (r.uhf ? 2 : 1); ++spin) {
                const double* cc = spin ? r.cbeta : r.ca;
                double* hh = spin ? hb : h;
                const int first = spin ? r.fb : r.f, cnt = spin ? ncob : nco;
                if (cnt <= 0) continue;
                dgemm('N', 'N', int(ldx), cnt, n, xq.data(), int(ldx), cc + size_t(n) * (first - 1), n, hh, int(ldx));
            }
            // Second quarter: the first index to the orbitals of the range, for every AO pair and
            // orbital p at once; row x of column (ij, p) holds the result for orbital x of the range.
            for (int spin = 0; spin < (r.uhf ? 2 : 1); ++spin) {
                double* hh = spin ? hb : h;
                const double* cc = spin ? r.cbeta : r.ca;
                const int cnt = spin ? ncob : nco, rs = spin ? r0b : r0, rl = spin ? rlenb : rlen;
                if (cnt <= 0 || rl <= 0) continue;
                const int64_t cols = int64_t(npair) * cnt;
                wt.resize(size_t(cols) * rl);
                dgemm('T', 'N', int(cols), rl, n, hh, n, cc + size_t(n) * (rs - 1), n, wt.data(), int(cols));
                for (int64_t col = 0; col < cols; ++col) {
                    double* hp = hh + size_t(n) * col;
                    for (int x = 0; x < rl; ++x) hp[x] = wt[size_t(col) + size_t(cols) * x];
                }
            }
            // Half-transformed (mu nu|pq) rows of this shell pair.
            if (aopair) {
                std::vector<double> patch(size_t(npair) * T(nco));
                for (int p = 1; p <= nco; ++p)
                    for (int q = 1; q <= p; ++q) {
                        double* col = patch.data() + size_t(npair) * (pk(p, q) - 1);
                        for (int ij = 0; ij < npair; ++ij)
                            col[ij] = h[size_t(n) * (ij + size_t(npair) * (p - 1)) + (r.f - r0) + (q - 1)];
                    }
                pxj_put(r.hao, int(pair_offset) + 1, int(pair_offset) + npair, 1, int(T(nco)), patch.data());
            }
            if (ugrad && ncob > 0) {
                std::vector<double> patch(size_t(npair) * T(ncob));
                for (int p = 1; p <= ncob; ++p)
                    for (int q = 1; q <= p; ++q) {
                        double* col = patch.data() + size_t(npair) * (pk(p, q) - 1);
                        for (int ij = 0; ij < npair; ++ij)
                            col[ij] = hb[size_t(n) * (ij + size_t(npair) * (p - 1)) + (r.fb - r0b) + (q - 1)];
                    }
                pxj_put(r.haob, int(pair_offset) + 1, int(pair_offset) + npair, 1, int(T(ncob)), patch.data());
            }
            // Third quarter into the exchange arrays.
            const double* ca = r.ca;
            const double* cbb = r.cbeta;
            const int f = r.f, fb = r.fb;
            tran3(r, r.hx, h, n, npair, vrow0, r.v, mm, nn,
                  [&](int col, int& hi, const double*& cq) {
                      // col = T(p-F) + (q-F) + 1
                      int p = int((std::sqrt(8.0 * (col - 1) + 1) - 1) / 2);
                      while (T(p + 1) < col) ++p;
                      while (T(p) >= col) --p;
                      const int q = col - int(T(p)) - 1;  // relative, 0..p
                      hi = p;
                      cq = ca + size_t(n) * (f - 1 + q);
                      return true;
                  },
                  w1, w2, sx);
            if (r.uhf) {
                tran3(r, r.hbb, hb, n, npair, vrow0b, r.vb, mm, nn,
                      [&](int col, int& hi, const double*& cq) {
                          int p = int((std::sqrt(8.0 * (col - 1) + 1) - 1) / 2);
                          while (T(p + 1) < col) ++p;
                          while (T(p) >= col) --p;
                          const int q = col - int(T(p)) - 1;
                          if (ncob <= 0) return false;
                          hi = p;
                          cq = cbb + size_t(n) * (fb - 1 + q);
                          return true;
                      },
                      w1b, w2b, sbb);
                // Mixed columns (p alpha, q beta) = (p-F) ncob + (q-Fb) + 1: beta half, alpha partner.
                tran3(r, r.hab, hb, n, npair, vrow0b, r.vb, mm, nn,
                      [&](int col, int& hi, const double*& cq) {
                          if (ncob <= 0 || nco <= 0) return false;
                          const int p = (col - 1) / ncob, q = (col - 1) % ncob;
                          hi = q;
                          cq = ca + size_t(n) * (f - 1 + p);
                          return true;
                      },
                      w1b, w2b, sab);
            }
            if (dynamic) pxj_dlbnext(next);
        }
    send_sums(r, r.hx, r.v, sx);
    send_sums(r, r.hbb, r.vb, sbb);
    send_sums(r, r.hab, r.vb, sab);
    if (held > 0) retfm(held);
    pxj_sync(9001);

    // Fourth quarter of the owned columns.
    const double* cva = r.ca + size_t(n) * r.o;
    auto same_labels = [&](const int32_t* lab, int oc, int first, int cnt) {
        return [&r, lab, oc, first, cnt](int col, int& p, int& q, const int32_t*& l1, const int32_t*& l2, int& o1,
                                         int& o2) {
            if (cnt <= 0) return false;
            int pp = int((std::sqrt(8.0 * (col - 1) + 1) - 1) / 2);
            while (T(pp + 1) < col) ++pp;
            while (T(pp) >= col) --pp;
            p = first + pp, q = first + (col - int(T(pp)) - 1);
            l1 = l2 = lab, o1 = o2 = oc;
            (void)r;
            return true;
        };
    };
    if (aopair) {
        std::vector<std::pair<int, int>> rows;
        aopair_rows(rows);
        int ilo, ihi, j1, j2;
        pxj_distrib(r.hao, r.me, ilo, ihi, j1, j2);
        const int o = r.o, v = r.v;
        std::vector<double> colv(T(n)), x(size_t(n) * n), w(size_t(n) * (o + v)), oo(size_t(o) * o), vo(size_t(v) * o),
            vv(size_t(v) * v), pack(std::max<int64_t>(T(o), T(v)) + 1);
        const double* co = r.ca;
        for (int col = j1; col >= 1 && col <= j2; ++col) {
            int pp = int((std::sqrt(8.0 * (col - 1) + 1) - 1) / 2);
            while (T(pp + 1) < col) ++pp;
            while (T(pp) >= col) --pp;
            const int p = r.f + pp, q = r.f + (col - int(T(pp)) - 1);
            pxj_get(r.hao, 1, int(T(n)), col, col, colv.data());
            for (size_t k = 0; k < rows.size(); ++k) {
                const auto [mu, nu] = rows[k];
                x[(mu - 1) + size_t(n) * (nu - 1)] = x[(nu - 1) + size_t(n) * (mu - 1)] = colv[k];
            }
            dgemm('N', 'N', n, o + v, n, x.data(), n, co, n, w.data(), n);
            dgemm('T', 'N', o, o, n, co, n, w.data(), n, oo.data(), o);
            dgemm('T', 'N', v, o, n, cva, n, w.data(), n, vo.data(), v);
            dgemm('T', 'N', v, v, n, cva, n, w.data() + size_t(n) * o, n, vv.data(), v);
            const int32_t* lab = r.la;
            for (int rr = 1; rr <= o; ++rr)
                for (int s = 1; s <= rr; ++s)
                    pack[pk(rr, s) - 1] = allowed(r, lab, lab, p, q, rr, s) ? oo[(rr - 1) + size_t(o) * (s - 1)] : 0.0;
            pxj_put(r.hoooo, 1, int(T(o)), col, col, pack.data());
            for (int rr = 1; rr <= o; ++rr)
                for (int a = 1; a <= v; ++a)
                    if (!allowed(r, lab, lab, p, q, rr, o + a)) vo[(a - 1) + size_t(v) * (rr - 1)] = 0.0;
            if (v > 0) pxj_put(r.hvooo, 1, v, (col - 1) * o + 1, col * o, vo.data());
            if (ugrad && r.vb > 0 && r.ob > 0) {
                // (b r|p q), beta b and r, alpha p and q.
                const int ob = r.ob, vb = r.vb;
                std::vector<double> wb(size_t(n) * ob), vob(size_t(vb) * ob);
                dgemm('N', 'N', n, ob, n, x.data(), n, r.cbeta, n, wb.data(), n);
                dgemm('T', 'N', vb, ob, n, r.cbeta + size_t(n) * ob, n, wb.data(), n, vob.data(), vb);
                for (int rr = 1; rr <= ob; ++rr)
                    for (int b = 1; b <= vb; ++b)
                        if (!allowed(r, lab, r.lb, p, q, rr, ob + b)) vob[(b - 1) + size_t(vb) * (rr - 1)] = 0.0;
                pxj_put(r.hvba, 1, vb, (col - 1) * ob + 1, col * ob, vob.data());
            }
            for (int a = 1; a <= v; ++a)
                for (int b = 1; b <= a; ++b)
                    pack[pk(a, b) - 1] =
                        allowed(r, lab, lab, p, q, o + a, o + b) ? vv[(a - 1) + size_t(v) * (b - 1)] : 0.0;
            if (v > 0) pxj_put(r.hao, 1, int(T(v)), col, col, pack.data());
        }
    }
    if (ugrad) {
        // Beta AO-pair columns: (v o|P Q) of both spins for beta pairs P, Q.
        std::vector<std::pair<int, int>> rows;
        aopair_rows(rows);
        int ilo, ihi, j1, j2;
        pxj_distrib(r.haob, r.me, ilo, ihi, j1, j2);
        std::vector<double> colv(T(n)), x(size_t(n) * n), w(size_t(n) * std::max(r.o, r.ob)),
            vo(size_t(std::max(r.v, r.vb)) * std::max(r.o, r.ob));
        for (int col = j1; col >= 1 && col <= j2 && ncob > 0; ++col) {
            int pp = int((std::sqrt(8.0 * (col - 1) + 1) - 1) / 2);
            while (T(pp + 1) < col) ++pp;
            while (T(pp) >= col) --pp;
            const int p = r.fb + pp, q = r.fb + (col - int(T(pp)) - 1);
            pxj_get(r.haob, 1, int(T(n)), col, col, colv.data());
            for (size_t k = 0; k < rows.size(); ++k) {
                const auto [mu, nu] = rows[k];
                x[(mu - 1) + size_t(n) * (nu - 1)] = x[(nu - 1) + size_t(n) * (mu - 1)] = colv[k];
            }
            for (int spin = 0; spin < 2; ++spin) {
                const double* cc = spin ? r.cbeta : r.ca;
                const int32_t* lab = spin ? r.lb : r.la;
                const int oo = spin ? r.ob : r.o, vv = spin ? r.vb : r.v, hv = spin ? r.hvbb : r.hvab;
                if (oo <= 0 || vv <= 0) continue;
                dgemm('N', 'N', n, oo, n, x.data(), n, cc, n, w.data(), n);
                dgemm('T', 'N', vv, oo, n, cc + size_t(n) * oo, n, w.data(), n, vo.data(), vv);
                for (int rr = 1; rr <= oo; ++rr)
                    for (int a = 1; a <= vv; ++a)
                        if (!allowed(r, r.lb, lab, p, q, rr, oo + a)) vo[(a - 1) + size_t(vv) * (rr - 1)] = 0.0;
                pxj_put(hv, 1, vv, (col - 1) * oo + 1, col * oo, vo.data());
            }
            // The column itself becomes (a b|p q) over beta virtuals a >= b (VVOO).
            const int ob = r.ob, vb = r.vb;
            if (vb > 0) {
                const double* cvb = r.cbeta + size_t(n) * ob;
                std::vector<double> wv(size_t(n) * vb), vv(size_t(vb) * vb), pack(static_cast<size_t>(T(vb)));
                dgemm('N', 'N', n, vb, n, x.data(), n, cvb, n, wv.data(), n);
                dgemm('T', 'N', vb, vb, n, cvb, n, wv.data(), n, vv.data(), vb);
                for (int a = 1; a <= vb; ++a)
                    for (int b = 1; b <= a; ++b)
                        pack[pk(a, b) - 1] =
                            allowed(r, r.lb, r.lb, p, q, ob + a, ob + b) ? vv[(a - 1) + size_t(vb) * (b - 1)] : 0.0;
                pxj_put(r.haob, 1, int(T(vb)), col, col, pack.data());
            }
        }
    }
    finish_exchange(r, r.hx, r.v, r.v, cva, same_labels(r.la, r.o, r.f, nco));
    if (r.uhf) {
        const double* cvb = r.cbeta + size_t(n) * r.ob;
        finish_exchange(r, r.hbb, r.vb, r.vb, cvb, same_labels(r.lb, r.ob, r.fb, ncob));
        // Mixed: X(b,a) = (b q|a p), b beta virtual, a alpha virtual.
        finish_exchange(r, r.hab, r.vb, r.v, cva,
                        [&](int col, int& p, int& q, const int32_t*& l1, const int32_t*& l2, int& o1, int& o2) {
                            if (ncob <= 0 || nco <= 0) return false;
                            const int pa = (col - 1) / ncob, qb = (col - 1) % ncob;
                            p = r.fb + qb, q = r.f + pa;
                            l1 = r.lb, l2 = r.la, o1 = r.ob, o2 = r.o;
                            return true;
                        });
    }
    pxj_sync(9002);
    pxj_gsumi(1199, &skipped, 1);
    if (dynamic) pxj_dlbreset();
    if (r.master) {
        fwrite(iw, "(6X,'SCHWARZ INEQUALITY TEST SKIPPED ',I10,' INTEGRAL BLOCKS')", skipped);
        std::fflush(nullptr);
    }
}

// Closed-shell MP2 energy from the exchange columns a process owns.
void pemp2(const Run& r, double* x) {
    int ilo, ihi, j1, j2;
    pxj_distrib(r.hx, r.me, ilo, ihi, j1, j2);
    double e2 = 0;
    const int v = r.v;
    const double* ev = r.ea + r.o;
    for (int i = r.c + 1; i <= r.o; ++i)
        for (int j = r.c + 1; j <= i; ++j) {
            const int col = int(T(i - r.f) + (j - r.f) + 1);
            if (col < j1 || col > j2 || v == 0) continue;
            pxj_get(r.hx, 1, v * v, col, col, x);
            e2 += rmp2_pair(x, v, ev, r.ea[i - 1], r.ea[j - 1], i == j);
        }
    pxj_gsumf(999, &e2, 1);
    const double e0 = ENRGYS.w[7];
    ENRGYS.w[10] = e2;
    ENRGMP.empt2 = e0 + e2;
    if (r.master) {
        fwrite(IOFILE.iw, "(20X,' E(SCF)= ',1F20.10/20X,'   E(2)= ',1F20.10/20X,' E(MP2)= ',1F20.10)", e0, e2, e0 + e2);
        std::fflush(nullptr);
    }
}

// UMP2 energy: alpha-alpha, beta-beta and alpha-beta terms of the owned columns.
void peump2(const Run& r, double* x) {
    double e[3] = {0, 0, 0};
    for (int spin = 0; spin < 2; ++spin) {
        const int h = spin ? r.hbb : r.hx;
        const int v = spin ? r.vb : r.v, c = spin ? r.cb : r.c, o = spin ? r.ob : r.o, f = spin ? r.fb : r.f;
        const double* eps = spin ? r.eb : r.ea;
        int ilo, ihi, j1, j2;
        pxj_distrib(h, r.me, ilo, ihi, j1, j2);
        for (int i = c + 1; i <= o; ++i)
            for (int j = c + 1; j <= i; ++j) {
                const int col = int(T(i - f) + (j - f) + 1);
                if (col < j1 || col > j2 || v == 0) continue;
                pxj_get(h, 1, v * v, col, col, x);
                e[spin] += same_spin_pair(x, v, eps + o, eps[i - 1], eps[j - 1], i == j);
            }
    }
    {
        int ilo, ihi, j1, j2;
        pxj_distrib(r.hab, r.me, ilo, ihi, j1, j2);
        const int ncob = r.ob - r.fb + 1;
        for (int i = r.c + 1; i <= r.o; ++i)
            for (int j = r.cb + 1; j <= r.ob; ++j) {
                const int col = (i - r.f) * ncob + (j - r.fb) + 1;
                if (col < j1 || col > j2 || r.v == 0 || r.vb == 0) continue;
                pxj_get(r.hab, 1, r.vb * r.v, col, col, x);
                e[2] += opposite_pair(x, r.vb, r.v, r.eb + r.ob, r.ea + r.o, r.ea[i - 1], r.eb[j - 1]);
            }
    }
    pxj_gsumf(998, e, 3);
    const double e2 = 0.5 * (e[0] + e[1]) + e[2];
    const double e0 = ENRGYS.w[7];
    ENRGYS.w[10] = e2;
    ENRGMP.empt2 = e0 + e2;
    if (r.master) {
        fwrite(IOFILE.iw, "(20X,' E(SCF)= ',1F20.10/20X,'   E(2)= ',1F20.10/20X,' E(MP2)= ',1F20.10)", e0, e2, e0 + e2);
        std::fflush(nullptr);
    }
}

// ZAPT2 energy as seven terms. b2 holds the T(Ad Zs) pair matrix, b3 the T(Zs) exchange values.
void zapte(const Run& r, double* b1, double* b2, double* b3) {
    const int iw = IOFILE.iw;
    const int z0 = r.ob, o = r.o, c = r.c, v = r.v, zs = o - z0, ad = z0 - c;
    const double* eps = r.ea;
    auto E = [&](int k) { return eps[k - 1]; };
    const double* ev = eps + o;
    int ilo, ihi, x1, x2, v1, v2, q1, q2;
    pxj_distrib(r.hx, r.me, ilo, ihi, x1, x2);
    pxj_distrib(r.hvooo, r.me, ilo, ihi, v1, v2);
    pxj_distrib(r.hoooo, r.me, ilo, ihi, q1, q2);
    const int64_t to = T(o);
    auto xcol = [](int p, int q) { return int(T(p - 1) + q); };                       // F = 1
    auto vcol = [&](int p, int q, int rr) { return int((T(p - 1) + q - 1) * o + rr); };
    std::vector<double> col(static_cast<size_t>(std::max<int64_t>(to, 1)));
    // Exchange integrals K(s,t) = (st|st) among the singly occupied orbitals.
    std::fill(b3, b3 + std::max<int64_t>(T(zs), 1), 0.0);
    for (int s = z0 + 1; s <= o; ++s)
        for (int t = z0 + 1; t <= s; ++t) {
            const int cl = xcol(s, t);
            if (cl < q1 || cl > q2) continue;
            pxj_get(r.hoooo, int(T(s - 1) + t), int(T(s - 1) + t), cl, cl, col.data());
            b3[pk(s - z0, t - z0) - 1] = col[0];
        }
    pxj_gsumf(990, b3, std::max<int64_t>(T(zs), 1));
    if (r.master) fwrite(iw, "(21X,'E(SCF)= ',F20.10)", ENRGYS.w[7]);
    std::vector<double> sig(size_t(zs) + 1, 0.0);
    for (int s = 1; s <= zs; ++s)
        for (int t = 1; t <= zs; ++t) sig[s] += b3[pk(s, t) - 1];
    auto sg = [&](int s) { return sig[s - z0]; };
    double e[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> w2(static_cast<size_t>(std::max(v, 1)));
    // E1: closed-shell-like.
    for (int i = c + 1; i <= z0; ++i)
        for (int j = c + 1; j <= i; ++j) {
            const int cl = xcol(i, j);
            if (cl < x1 || cl > x2 || v == 0) continue;
            pxj_get(r.hx, 1, v * v, cl, cl, b1);
            e[1] += rmp2_pair(b1, v, ev, E(i), E(j), i == j);
        }
    pxj_gsumf(991, &e[1], 1);
    // E2: singly unoccupied.
    for (int i = c + 1; i <= z0; ++i)
        for (int j = c + 1; j <= z0; ++j)
            for (int s = z0 + 1; s <= o; ++s) {
                const int cl = vcol(s, i, j);
                if (cl < v1 || cl > v2 || v == 0) continue;
                pxj_get(r.hvooo, 1, v, cl, cl, b1);
                pxj_get(r.hvooo, 1, v, vcol(s, j, i), vcol(s, j, i), w2.data());
                for (int a = 0; a < v; ++a)
                    e[2] += b1[a] * (2 * b1[a] - w2[a]) / (E(i) + E(j) - E(s) - ev[a] - 0.5 * sg(s));
            }
    pxj_gsumf(992, &e[2], 1);
    // E3: two singly occupied, from the replicated (si|tj) matrix.
    auto xi = [&](int s, int i) { return (s - z0 - 1) * ad + (i - c); };
    const int64_t nl = T(int64_t(ad) * zs);
    std::fill(b2, b2 + std::max<int64_t>(nl, 1), 0.0);
    for (int s = z0 + 1; s <= o; ++s)
        for (int i = c + 1; i <= z0; ++i) {
            const int cl = xcol(s, i);
            if (cl < q1 || cl > q2) continue;
            pxj_get(r.hoooo, 1, int(to), cl, cl, col.data());
            for (int t = z0 + 1; t <= o; ++t)
                for (int j = c + 1; j <= z0; ++j)
                    if (xi(t, j) <= xi(s, i)) b2[T(xi(s, i) - 1) + xi(t, j) - 1] = col[pk(t, j) - 1];
        }
    pxj_gsumf(993, b2, std::max<int64_t>(nl, 1));
    auto L = [&](int s, int i, int t, int j) { return b2[pk(xi(s, i), xi(t, j)) - 1]; };
    for (int s = z0 + 1; s <= o; ++s)
        for (int t = z0 + 1; t <= s; ++t)
            for (int i = c + 1; i <= z0; ++i)
                for (int j = c + 1; j <= z0; ++j) {
                    const double d = L(s, i, t, j) - L(s, j, t, i);
                    if (s != t)
                        e[3] += 2 * d * d / (E(i) + E(j) - E(s) - E(t) - 0.5 * (sg(s) + sg(t)));
                    else
                        e[3] += d * d / (E(i) + E(j) - 2 * E(s) - sg(s));
                }
    e[3] *= 0.25;
    // E4: singly unoccupied/occupied.
    for (int s = z0 + 1; s <= o; ++s)
        for (int t = z0 + 1; t <= o; ++t)
            for (int i = c + 1; i <= z0; ++i) {
                const int cl = vcol(s, i, t);
                if (cl < v1 || cl > v2 || v == 0) continue;
                pxj_get(r.hvooo, 1, v, cl, cl, b1);
                for (int a = 0; a < v; ++a)
                    e[4] += b1[a] * b1[a] / (E(i) + E(t) - E(s) - ev[a] - 0.5 * (sg(s) + sg(t)));
            }
    pxj_gsumf(994, &e[4], 1);
    // E5: Fock matrix contribution.
    for (int s = z0 + 1; s <= o; ++s)
        for (int t = z0 + 1; t <= s; ++t)
            for (int i = c + 1; i <= z0; ++i) {
                const int cl = vcol(s, i, s);
                if (cl < v1 || cl > v2 || v == 0) continue;
                pxj_get(r.hvooo, 1, v, cl, cl, b1);
                pxj_get(r.hvooo, 1, v, vcol(t, i, t), vcol(t, i, t), w2.data());
                double sum = 0;
                for (int a = 0; a < v; ++a) sum += b1[a] * w2[a] / (E(i) - ev[a]);
                e[5] += s != t ? 2 * sum : sum;
            }
    pxj_gsumf(995, &e[5], 1);
    e[5] *= 0.5;
    // E6: singly unoccupied, virtual pair.
    for (int s = z0 + 1; s <= o; ++s)
        for (int i = c + 1; i <= z0; ++i) {
            const int cl = xcol(s, i);
            if (cl < x1 || cl > x2 || v == 0) continue;
            pxj_get(r.hx, 1, v * v, cl, cl, b1);
            for (int b = 0; b < v; ++b)
                for (int a = 0; a < v; ++a) {
                    const double xab = b1[a + size_t(v) * b], xba = b1[b + size_t(v) * a];
                    e[6] += xab * (2 * xab - xba) / (E(i) + E(s) - ev[a] - ev[b] - 0.5 * sg(s));
                }
        }
    pxj_gsumf(996, &e[6], 1);
    // E7: two singly unoccupied.
    for (int s = z0 + 1; s <= o; ++s)
        for (int t = z0 + 1; t <= s; ++t) {
            const int cl = xcol(s, t);
            if (cl < x1 || cl > x2 || v == 0) continue;
            pxj_get(r.hx, 1, v * v, cl, cl, b1);
            for (int b = 0; b < v; ++b)
                for (int a = 0; a < v; ++a) {
                    const double d = b1[a + size_t(v) * b] - b1[b + size_t(v) * a];
                    if (s != t)
                        e[7] += 2 * d * d / (E(s) + E(t) - ev[a] - ev[b] - 0.5 * (sg(s) + sg(t)));
                    else
                        e[7] += d * d / (2 * E(s) - ev[a] - ev[b] - sg(s));
                }
        }
    pxj_gsumf(997, &e[7], 1);
    e[7] *= 0.25;
    static const char* const labels[8] = {"",
                                          "CLOSED SHELL-LIKE TERM",
                                          "SINGLY UNOCCUPIED TERM",
                                          "TWO SINGLY OCCUPIED",
                                          "SINGLY UNOCCUPIED/OCCUPIED",
                                          "\"FOCK MATRIX CONTRIBUTION\"",
                                          "SINGLY UNOCCUPIED",
                                          "TWO SINGLY UNOCCUPIED"};
    double ez = 0;
    for (int k = 1; k <= 7; ++k) {
        ez += e[k];
        if (r.master) fwrite(iw, "(24X,'E',I1,' = ',F20.10,1X,A)", k, e[k], std::string(labels[k]));
    }
    ENRGYS.w[9] = e[1];
    ENRGYS.w[10] = e[2];
    const double e0 = ENRGYS.w[7];
    ENRGMP.empt2 = e0 + ez;
    if (r.master) {
        fwrite(iw, "(18X,'ZAPT E(2)= ',F20.10/21X,'E(MP2)= ',F20.10)", ez, e0 + ez);
        std::fflush(nullptr);
    }
}

// Large coefficients call for tighter cutoffs; the run goes on.
void big_coef(const double* v, int n, int m, bool beta, bool print) {
    const BigCoef b = largest_coef(v, n, m);
    if (b.value <= 100.0 || !print) return;
    fwrite(IOFILE.iw, beta ? "(/1X,'*** WARNING: THE MAXIMUM LCAO COEF=',F15.6,', FOR AO',I6,' IN BETA MO=',I6,',')"
                           : "(/1X,'*** WARNING: THE MAXIMUM LCAO COEF=',F15.6,', FOR AO',I6,' IN MO=',I6,',')",
           b.value, b.ao, b.mo);
    fwrite(IOFILE.iw, "(1X,'EXCEEDS 100.  ADDITIONAL INPUTS MAY BE REQUIRED TO',' OBTAIN GOOD MP2 ACCURACY:'/"
                      "1X,' $CONTRL ICUT=10 OR 11'/1X,' $SCF    CONV=2.5D-07 FDIFF=.FALSE.'/)");
}

bool gradient_run() {
    int nder = 0;
    derchk(nder);
    const bool numeric = RUNOPT.numgrd == 1 || RUNOPT.ihesskind == 2;
    return !((nder == 0 && MP2PAR.mp2prp == 0) || numeric);
}

int kind_of_run() {
    const bool grad = gradient_run();
    if (WFNOPT.scftyp == "UHF") return grad ? 3 : 1;
    if (MP2PAR.ospt == "ZAPT") return 2;
    // The RHF gradient holds the same four classes as the ZAPT energy.
    return grad ? 2 : 0;
}

PxjSizes sizes() {
    PxjSizes s{};
    s.n = MP2XTR.m[1], s.m = MP2XTR.m[22], s.c = MP2XTR.m[2], s.o = MP2XTR.m[8], s.sp = MP2XTR.m[5],
    s.mx = MP2XTR.m[6];
    s.ob = MP2PAR.nob, s.cb = WFNOPT.scftyp == "UHF" ? UMP2XB.m[1] : MP2PAR.nacore;
    s.nit = MP2PAR.maxitc;
    s.grad = gradient_run();
    return s;
}

}  // namespace

void pmp2chk() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool check = RUNOPT.exetyp == "CHECK";
    if (check && master) {
        static const char* const advice[10] = {
            "EXETYP=CHECK FOR PARALLEL MP2 RUNS MUST BE DONE AS FOLLOWS:",
            "  A) RUN ON ONLY ONE NODE, NOT NECESSARILY THE TARGET PARALLEL SYSTEM.",
            "     THIS LETS YOU SIZE THE MEMORY ON A PLATFORM WITH QUICK TURNAROUND.",
            "  B) USE $SYSTEM PARALL=.TRUE. SO THAT THE CHECK RUN CHECKS RUNNING",
            "     THE PARALLEL CODE, NOT THE SERIAL CODE.  THIS KEYWORD IS NOT",
            "     NECESSARY WHEN THE REAL JOB EXECUTES ON P>1, OF COURSE.",
            "  C) GIVE A RATHER SMALL MWORDS BUT A RATHER BIG MEMPXJ IN $SYSTEM.",
            "     THE CHECK RUN WILL NOT OFFICIALLY ALLOCATE ITS MEMPXJ FROM THE",
            "     OPERATING SYSTEM, SO YOUR CHECK RUN MACHINE ONLY HAS TO HAVE",
            "     ENOUGH RAM TO HANDLE THE MUCH SMALLER VALUE OF MWORDS."};
        for (const char* line : advice) fwrite(iw, "(1X,A)", std::string(line));
        fwrite(iw, "(1X)");
    }
    int64_t memory = 0;
    int32_t mempxj = 0;
    sysinp(memory, mempxj);
    PAR.parall = 1;
    if (memory == 0) memory = 1000000;
    const int nproc = PAR.nproc;
    if (!check && master) {
        const int64_t mwords = (memory - 1) / 1000000 + 1;
        fwrite(iw, "(1X,'   THIS CALCULATION IS RUNNING WITH',' MWORDS=',I5,', MEMPXJ=',I8,', AND P=',I5/"
                   "1X,'MEMORY USAGE PER CPU IS 8*(MWORDS + MEMPXJ/P)/1024 =',F7.1,' GBYTES.'/)",
               mwords, mempxj, nproc, double(float((double(mwords) + double(mempxj) / nproc) * 8.0 / 1024.0)));
    }
    if (check && master)
        fwrite(iw, "(/6X,'         DISTRIBUTED    --REPLICATED--'/6X,'CORES      MEMPXJ       MEMORY/MWORDS')");
    const PxjSizes s = sizes();
    const int kind = kind_of_run();
    int64_t r = 0, d = 0, d1 = 0, mw = 0, r0 = 0;
    int fits = -1;
    bool all = true;
    for (int k = 0; k <= (check ? 12 : 0); ++k) {
        const int p = check ? 1 << k : nproc, pd = check ? p : 1;
        pxj_need(s, kind, p, pd, r, d);
        if (k == 0) d1 = d, r0 = 2 * r;
        mw = (r - 1) / 1000000 + 1;
        if (check && master) fwrite(iw, "(6X,I4,I11,I15,'/',I4)", p, d1, r, mw);
        if (p == 1 && mempxj < d1) {
            if (master)
                fwrite(iw, "(/6X,'* INSUFFICIENT DISTRIBUTED MEMORY REQUESTED *'/6X,'  YOUR $SYSTEM MEMPXJ = ',I10//)",
                       mempxj);
            abrt();
        }
        if (check) {
            if (fits < 0 && r < memory) fits = p;
            if (int64_t(0.9 * double(r0)) < r) {
                all = false;
                break;
            }
            r0 = r;
        }
    }
    if (all && memory <= r) {
        if (master)
            fwrite(iw, "(/6X,'* INSUFFICIENT REPLICATED MEMORY REQUESTED *'/6X,'  YOUR $SYSTEM MEMORY = ',I10//)",
                   memory);
        abrt();
    }
    if (!master) return;
    if (check) {
        fwrite(iw, "(/1X,'CHECK SHOWS INPUT VALUES FOR DISTRIBUTED MEMPXJ',' AND REPLICATED MWORDS'/"
                   "1X,'ARE SUFFICIENT FOR A CALCULATION RUNNING ON',I5,' CPUS (AKA CORES).'/"
                   "/1X,'PLEASE COMPUTE YOUR RAM/CPU NEEDS AS SHOWN, FOR',' P CORES:'/"
                   "6X,'MILLIONS OF WORDS/CPU =    MWORDS + MEMPXJ/P'/"
                   "6X,'           MBYTES/CPU = 8*(MWORDS + MEMPXJ/P)'/"
                   "6X,'           GBYTES/CPU = 8*(MWORDS + MEMPXJ/P)/1024'/"
                   "1X,'CHOOSE A SUFFICIENTLY LARGE VALUE FOR -P- TO FIT',' WITHIN YOUR MACHINE''S'/"
                   "1X,'INSTALLED RAM/CPU.'/"
                   "/1X,'PLEASE NOTE: A NODE WITH 4 CORES AND 8 GB TOTAL',' RAM HAS 2 GB/CPU.'/"
                   "1X,'DISTRIBUTED MEMORY WILL BE SPREAD ACROSS ALL',' CPUS (CORES) AT RUN TIME,'/"
                   "1X,'REPLICATED MEMORY WILL BE ALLOCATED BY EACH AND',' EVERY CPU.'/)",
               fits);
    } else {
        fwrite(iw, "(1X,'MINIMAL REQUIREMENT FOR THIS RUN IS',' MWORDS=',I5,', MEMPXJ=',I8,'.'/"
                   "1X,'FOR P=',I5,', THE MEMORY USAGE PER CPU(CORE) WOULD BE',F7.1,' GBYTES.'/)",
               mw, d, nproc, double(float((double(mw) + double(d) / nproc) * 8.0 / 1024.0)));
    }
}

void mp2pxj() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    MP2XTR.m.fill(0);
    MP2XTR.m[18] = 6;
    MP2XTR.m[19] = master ? 1 : 0;
    ZAPTGR.m.fill(0);
    int nder = 0;
    derchk(nder);
    const bool numeric = RUNOPT.numgrd == 1 || RUNOPT.ihesskind == 2;
    const bool energy_path = (nder == 0 && MP2PAR.mp2prp == 0) || numeric;
    const bool uhf = WFNOPT.scftyp == "UHF", zapt = MP2PAR.ospt == "ZAPT";
    // A gradient needs every occupied orbital in the exchange array and the classes that the ZAPT
    // energy uses as well (for UMP2 of both spins).
    const bool grad = !energy_path && (WFNOPT.scftyp == "RHF" || uhf);
    const bool energy_only = !zapt && !grad;
    if (master) {
        const bool etitle = nder == 0 && MP2PAR.mp2prp == 0;
        std::string title;
        if (WFNOPT.scftyp == "RHF") title = etitle ? "DISTRIBUTED DATA MP2 ENERGY" : "DISTRIBUTED DATA MP2 GRADIENT";
        if (uhf) title = etitle ? "DISTRIBUTED DATA UMP2 ENERGY" : "DISTRIBUTED DATA UMP2 GRADIENT";
        if (zapt) title = etitle ? "DISTRIBUTED DATA ZAPT2 ENERGY" : "DISTRIBUTED DATA ZAPT2 GRADIENT";
        const std::string rule(title.size(), '-');
        fwrite(iw, "(///1X,A/1X,A/1X,A/)", rule, title, rule);
        std::fflush(nullptr);
    }
    Run r;
    r.master = master;
    r.n = MP2PAR.nbf, r.m = MP2PAR.nmo, r.c = MP2PAR.nacore, r.o = MP2PAR.noa;
    r.v = r.m - r.o, r.a = r.o - r.c;
    r.ob = MP2PAR.nob, r.cb = uhf ? MP2PAR.nbcore : r.c;
    r.vb = r.m - r.ob, r.ab = r.ob - r.cb;
    r.uhf = uhf, r.zapt = zapt, r.energy_only = energy_only;
    r.f = energy_only ? r.c + 1 : 1;
    r.fb = uhf && energy_only ? r.cb + 1 : 1;
    r.nsh = NSHEL.nshell;
    r.np = PAR.nproc, r.me = PAR.me;
    const int64_t n = r.n, n2 = n * n, sp = T(r.nsh);
    auto& x = MP2XTR.m;
    x[1] = r.n, x[2] = r.c, x[3] = int32_t(n2), x[4] = int32_t(T(n)), x[5] = int32_t(sp);
    x[7] = r.a, x[8] = r.o, x[9] = r.v, x[10] = r.o * r.v, x[11] = r.o * r.o, x[12] = r.v * r.v;
    x[13] = int32_t(T(r.o)), x[14] = int32_t(T(r.v)), x[15] = r.c + 1, x[16] = r.o + 1, x[17] = int32_t(T(r.a));
    x[20] = energy_only ? 1 : 0, x[21] = r.f, x[22] = r.m;
    if (uhf) {
        auto& y = UMP2XB.m;
        y.fill(0);
        y[1] = r.cb, y[2] = r.ab, y[3] = r.ob, y[4] = r.vb, y[5] = r.ob * r.vb, y[6] = r.ob * r.ob;
        y[7] = r.vb * r.vb, y[8] = int32_t(T(r.ob)), y[9] = int32_t(T(r.vb)), y[10] = r.cb + 1, y[11] = r.ob + 1;
        y[12] = int32_t(T(r.ab)), y[13] = r.fb, y[14] = std::max(r.ob, 1);
    }
    int mx = 4;
    for (int s = 1; s <= r.nsh; ++s) mx = std::max(mx, NSHEL.kmax[s] - NSHEL.kmin[s] + 1);
    x[6] = r.mx = mx;

    pmp2chk();
    if (RUNOPT.exetyp == "CHECK") return;

    // The driver's pool block: coefficients, orbital energies, labels, Schwarz bounds (and beta).
    const int64_t m = r.m;
    const int64_t base = valfm();
    MP2PTR.m.fill(1);
    MP2PTR.m[3] = base + 1;
    MP2PTR.m[5] = MP2PTR.m[3] + n2;
    MP2PTR.m[6] = MP2PTR.m[5] + n;
    MP2PTR.m[7] = MP2PTR.m[6] + m;
    int64_t total = n2 + n + m + sp;
    if (uhf) {
        UMPPTR.m.fill(1);
        UMPPTR.m[3] = MP2PTR.m[7] + sp;
        UMPPTR.m[5] = UMPPTR.m[3] + n2;
        UMPPTR.m[6] = UMPPTR.m[5] + n;
        total += n2 + n + m;
    }
    MP2PTR.m[8] = total;
    getfm(total);

    // Arrays, in creation order; the ZAPT energy needs the gradient-style classes.
    Created made;
    const int nco = r.o - r.f + 1, ncob = r.ob - r.fb + 1;
    TRFDMS = Trfdms{};
    r.hx = made.make(int(n2), T(nco));
    if (uhf) {
        r.hab = made.make(int(n2), int64_t(ncob) * nco);
        r.hbb = made.make(int(n2), T(ncob));
    }
    if (zapt || grad) {
        r.hvooo = made.make(std::max(r.v, 1), int64_t(r.o) * T(r.o));
        r.hao = made.make(int(T(n)), T(r.o));
        r.hoooo = made.make(int(T(r.o)), T(r.o));
    }
    if (uhf && grad) {
        r.haob = made.make(int(T(n)), T(r.ob));
        r.hvba = made.make(std::max(r.vb, 1), int64_t(r.ob) * T(r.o));
        r.hvbb = made.make(std::max(r.vb, 1), int64_t(r.ob) * T(r.ob));
        r.hvab = made.make(std::max(r.v, 1), int64_t(r.o) * T(r.ob));
    }
    TRFDMS.handle[1] = r.hx, TRFDMS.handle[2] = r.hab, TRFDMS.handle[3] = r.hbb;
    TRFDMS.handle[4] = r.hvooo, TRFDMS.handle[5] = r.hao, TRFDMS.handle[6] = r.hoooo;
    x[23] = uhf ? 1 : 0;
    const bool nosym = TRFOPT.nosym == 1;
    if (nosym) symoff();

    // psetup: thresholds, orbitals, energies, bounds and labels.
    SHLT.tol = OUTPUT.itol * 2.30258;
    SHLT.cutoff = std::pow(10.0, -OUTPUT.icut);
    double* ca = FMCOM.x(MP2PTR.m[3]);
    double* ea = FMCOM.x(MP2PTR.m[5]);
    int32_t* la = FMCOM.ix(MP2PTR.m[6]);
    double* bounds = FMCOM.x(MP2PTR.m[7]);
    daread(IOFILE.idaf, IOFILE.dir(), ca, n2, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), ea, n, 17, 0);
    big_coef(ca, int(n), int(m), false, master);
    double *cbeta = ca, *eb = ea;
    int32_t* lb = la;
    if (uhf) {
        cbeta = FMCOM.x(UMPPTR.m[3]);
        eb = FMCOM.x(UMPPTR.m[5]);
        lb = FMCOM.ix(UMPPTR.m[6]);
        daread(IOFILE.idaf, IOFILE.dir(), cbeta, n2, 19, 0);
        daread(IOFILE.idaf, IOFILE.dir(), eb, n, 21, 0);
        big_coef(cbeta, int(n), int(m), true, master);
    }
    if (INTOPT.schwrz >= 1) {
        // The bounds the SCF's integral step left (record 54), recomputed only when it left none.
        std::vector<double> xints;
        schwarz_bounds(xints, false);
        std::copy(xints.begin(), xints.begin() + sp, bounds);
    } else {
        std::fill(bounds, bounds + sp, 1.0);
    }
    // Labels; in a non-Abelian group the transformation runs without symmetry.
    const int32_t nt_saved = SYMTRY.nt;
    const bool abelian = abelpt();
    std::fill(la, la + m, 0);
    if (uhf) std::fill(lb, lb + m, 0);
    if (abelian && SYMTRY.nt > 1) {
        TRFABL.abelian = abelian;
        std::vector<double> vec(ca, ca + n2);
        std::vector<int32_t> lab;
        mo_labels(vec, int(n), INFOA.nqmt, int(m), lab);
        std::copy(lab.begin(), lab.begin() + m, la);
        if (uhf) {
            vec.assign(cbeta, cbeta + n2);
            mo_labels(vec, int(n), INFOA.nqmt, int(m), lab);
            std::copy(lab.begin(), lab.begin() + m, lb);
        }
    }
    if (!abelian) SYMTRY.nt = 1;
    r.usesym = SYMTRY.nt > 1;
    r.ca = ca, r.cbeta = cbeta, r.ea = ea, r.eb = eb, r.la = la, r.lb = lb, r.schwarz = bounds;

    // moints: scratch of the transformation, then the energy.
    int ilo, ihi, j1, j2;
    pxj_distrib(r.hx, 0, ilo, ihi, j1, j2);
    const int64_t k = std::max(0, j2 - j1 + 1);
    const int64_t mx2 = int64_t(mx) * mx;
    const int64_t zs = r.o - r.ob, adz = r.ob - r.c;
    const int64_t lq = mx2 * mx2, lh = mx2 * n * std::max(nco, 1);
    const int64_t lw2 = std::max({n2, mx * k * r.v, zapt ? T(adz * zs) : 0});
    const int64_t lw1 = energy_only ? std::max(n2, mx * k * r.v) : std::max({mx2 * T(r.o), n2, mx * k * r.v});
    int64_t lhb = 0, lw1b = 0, lw2b = 0;
    if (uhf) {
        pxj_distrib(r.hab, 0, ilo, ihi, j1, j2);
        int64_t kb = std::max(0, j2 - j1 + 1);
        pxj_distrib(r.hbb, 0, ilo, ihi, j1, j2);
        kb = std::max<int64_t>(kb, j2 - j1 + 1);
        lhb = mx2 * n * std::max(ncob, 1);
        lw1b = std::max(n2, mx * kb * r.vb);
        lw2b = std::max<int64_t>(mx * kb * r.vb, 1);
    }
    const int64_t scratch = lq + lh + lhb + lw1 + lw1b + lw2 + lw2b + 44100;
    const int64_t s0 = valfm() + 1;
    getfm(scratch);
    double* g = FMCOM.x(s0);
    double* h = g + lq;
    double* hb = h + lh;
    double* w1 = hb + lhb;
    double* w1b = w1 + lw1;
    double* w2 = w1b + lw1b;
    double* w2b = w2 + lw2;
    partran(r, g, h, hb, w1, w2, w1b, w2b, w2b + lw2b);
    SYMTRY.nt = nt_saved;
    if (zapt && !energy_path) {
        // The ZAPT2 gradient: the one-particle stage computes the energy from its own amplitudes.
        retfm(scratch);
        if (nosym) symon();
        ZaptIn in;
        in.n = r.n, in.m = r.m, in.c = r.c, in.ob = r.ob, in.o = r.o, in.np = r.np, in.me = r.me;
        in.master = master, in.ca = ca, in.ea = ea, in.la = la;
        in.hx = r.hx, in.hvooo = r.hvooo, in.hvvoo = r.hao, in.hoooo = r.hoooo;
        in.schwarz = bounds, in.labelled = r.usesym;
        ZaptKeep keep;
        zpar1pdm(in, keep);
        if (nder > 0 && MP2PAR.mp2prp == 0) {
            // The AO amplitudes and separable densities for the two-particle step, which the
            // gradient driver runs after the one-electron terms; only the exchange array and the
            // pool block stay.
            btampsz(in, keep.delta.data());
            zprim(in, keep, ZAPT2TWO);
            if (nosym) symoff();
            made.destroy_from(1);
            TRFDMS.handle[4] = TRFDMS.handle[5] = TRFDMS.handle[6] = -1;
            MP2PXG.pending = 3;
            if (nosym) symon();
            return;
        }
        if (nosym) symoff();
        made.destroy_all();
        TRFDMS = Trfdms{};
        retfm(total);
        if (nosym) symon();
        return;
    }
    if (zapt)
        zapte(r, w1, w2, h);
    else if (uhf)
        peump2(r, w1);
    else
        pemp2(r, w1);
    retfm(scratch);
    if (grad && uhf) {
        if (nosym) symon();
        UPxjGradIn in;
        in.n = r.n, in.m = r.m, in.c = r.c, in.o = r.o, in.cb = r.cb, in.ob = r.ob, in.np = r.np, in.me = r.me;
        in.master = master;
        in.ca = ca, in.cb_mo = cbeta, in.ea = ea, in.eb = eb, in.schwarz = bounds;
        in.la = la, in.lb = lb, in.labelled = r.usesym;
        in.hx = r.hx, in.hab = r.hab, in.hbb = r.hbb, in.hvooo = r.hvooo, in.hvba = r.hvba, in.hvbb = r.hvbb;
        in.hvab = r.hvab, in.hvv = r.hao, in.hvvb = r.haob;
        const bool two = nder > 0 && MP2PAR.mp2prp == 0;
        UPXJ2 = UPxjTwo{};
        upar1pdm(in, two);
        if (two) {
            // The gradient driver's two-particle step (pjkdmp2) takes the both-spin amplitude
            // array and the pool block, and destroys it and the earlier arrays last first.
            UPXJ2.earlier = made.handles;
            made.handles.clear();
            TRFDMS = Trfdms{};
            TRFDMS.handle[1] = UPXJ2.handle;
            MP2PXG.pending = 2;
            return;
        }
        if (nosym) symoff();
    } else if (grad) {
        // The gradient steps see the point group of the run.
        if (nosym) symon();
        PxjGradIn in;
        in.n = r.n, in.m = r.m, in.c = r.c, in.o = r.o, in.np = r.np, in.me = r.me, in.master = master;
        in.ca = ca, in.ea = ea, in.la = la, in.schwarz = bounds, in.labelled = r.usesym;
        in.hx = r.hx, in.hvooo = r.hvooo, in.hao = r.hao, in.hoooo = r.hoooo;
        par1pdm(in);
        if (nosym) symoff();
        if (nder > 0) {
            // A true gradient: the exchange array and the pool block stay for the two-particle
            // step, which the gradient driver runs after the one-electron terms.
            made.destroy_from(1);
            TRFDMS.handle[4] = TRFDMS.handle[5] = TRFDMS.handle[6] = -1;
            MP2PXG.pending = 1;
            if (nosym) symon();
            return;
        }
    }

    made.destroy_all();
    TRFDMS = Trfdms{};
    retfm(total);
    if (nosym) symon();
}

}  // namespace korvid
