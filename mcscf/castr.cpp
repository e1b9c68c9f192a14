// The working steps of the CAS integral transformation: the first step turns the AO integrals
// into half-transformed integrals (pq|kl) over active pairs k >= l (two-step, single-pass and
// multi-pass routes) with the frozen-core operator on the way and writes CASINTS; the second step
// finishes the active MO integrals (TU|VW) and writes MOINTS.
//
// The half-transformed array X holds L2 rows (AO pairs pq, packed order) of NACT2 values each:
// (pq|kl) at x[(pq - 1) NACT2 + k(k-1)/2 + l - 1], the layout the two-index kernel writes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "ci/trans.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/trfrec.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// Runs fn with every process doing the I/O of its own files.
template <class Fn>
void own_files(Fn fn) {
    const int32_t dsk = PAR.dskwrk;
    if (PAR.goparr()) PAR.dskwrk = 1;
    fn();
    PAR.dskwrk = dsk;
}

// The second quarter of the pairs p0..p0+np-1 (0-based) of a first-quarter array h laid out as
// H(l, pq, rho) = h[(pq - first) m + l + m npq rho]: X(pq, kl) = sum_rho C(rho, k) H(l, pq, rho).
void second_quarter(double* x, const double* h, int64_t npq, int64_t first, int64_t p0, int64_t np, int num,
                    const double* c, int m) {
    const int64_t nact2 = int64_t(m) * (m + 1) / 2;
    const int64_t chunk = std::max<int64_t>(1, std::min<int64_t>(np, (int64_t(1) << 17) / std::max(1, m * m)));
    std::vector<double> r(size_t(m) * chunk * m);
    for (int64_t a = 0; a < np; a += chunk) {
        const int64_t nb = std::min(chunk, np - a);
        const int rows = int(m * nb);
        // R(l + m q, k) for q = 0..nb-1.
        dgemm('N', 'N', rows, m, num, h + (p0 + a - first) * m, int(m * npq), c, num, r.data(), rows);
        for (int64_t q = 0; q < nb; ++q) {
            double* xr = x + (p0 + a + q) * nact2;
            const double* rq = r.data() + q * m;
            for (int k = 0; k < m; ++k)
                for (int l = 0; l <= k; ++l) xr[k * (k + 1) / 2 + l] = rq[l + size_t(rows) * k];
        }
    }
}

// The first two quarters of the pairs q1..q2 (1-based) from one read of the stored integrals, in
// cache-sized blocks of nb pairs (see blocked_first_quarter): each block runs the second quarter
// on its rows. With g the core operator is also taken, over the stream as it comes. h holds
// NCI x nb x NUM words.
void blocked_range(double* x, double* g, const double* c, const double* d, double* h, int64_t q1, int64_t q2,
                   int64_t nb, int num, int nci) {
    blocked_first_quarter(h, c, g, d, q1, q2, nb, num, nci, [&](int64_t p1, int64_t p2) {
        const int64_t np = p2 - p1 + 1;
        second_quarter(x, h, np, p1 - 1, p1 - 1, np, num, c, nci);
    });
}

// blocked_range from the integrals held by pair (cas_rows_take): the same H block by block, and
// the core operator from the list.
// With whole (all the pairs, 1..L2) the first quarter goes into the kept whole array when it fits,
// for the active Fock matrix of the orbital step.
void rows_range(double* x, double* g, const double* c, const double* d, double* h, int64_t q1, int64_t q2,
                int64_t nb, int num, int nci, bool whole = false) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    // The core operator on the way when the range holds every pair, else on its own.
    std::optional<CasRowsCore> core;
    if (g && q1 == 1 && q2 == l2)
        core.emplace(d, g);
    else if (g)
        cas_rows_g(d, g);
    std::vector<double> ct(size_t(nci) * num);
    for (int k = 0; k < nci; ++k)
        for (int s = 0; s < num; ++s) ct[size_t(s) * nci + k] = c[s + size_t(num) * k];
    double* hw = whole ? cas_rows_whole_quarter(c, nci, mc_words_available() - cas_rows_words()) : nullptr;
    for (int64_t p1 = q1; p1 <= q2; p1 += nb) {
        const int64_t np = std::min(nb, q2 - p1 + 1);
        std::fill(h, h + int64_t(nci) * np * num, 0.0);
        cas_rows_first_quarter(h, ct.data(), nci, p1, np, 0, core ? &*core : nullptr);
        second_quarter(x, h, np, p1 - 1, p1 - 1, np, num, c, nci);
        // The block is made in cache and copied out whole.
        if (hw)
            for (int rho = 0; rho < num; ++rho)
                std::copy(h + int64_t(nci) * np * rho, h + int64_t(nci) * np * (rho + 1),
                          hw + (p1 - 1) * nci + int64_t(nci) * l2 * rho);
    }
    if (hw) cas_rows_whole_quarter_done();
    if (core) core->finish();
}

}  // namespace

double core_start(const double* d, double* g, int num) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    rd(g, l2, 11);
    const double ec0 = tracep(d, g, num);
    std::fill(g, g + l2, 0.0);
    return ec0;
}

double core_finish(const double* d, double* g, int num, double ec0) {
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    for (int64_t k = 0; k < l2; ++k) g[k] *= 0.5;
    for (int i = 1; i <= num; ++i) g[int64_t(i) * (i + 1) / 2 - 1] *= 2.0;
    std::vector<double> w(size_t(num) * num + 1);
    symh(g, w.data(), IJPAIR.ia.data());
    return 2.0 * (ec0 + tracep(d, g, num));
}

int64_t write_casints(int unit, const double* x, int64_t l2, int nact2, double cut) {
    std::vector<double> col(static_cast<size_t>(l2));
    std::vector<int32_t> lab(static_cast<size_t>(l2) + 1);
    int64_t kept = 0;
    own_files([&] {
        seqrew(unit);
        for (int k = 0; k < nact2; ++k) {
            for (int64_t pq = 0; pq < l2; ++pq) col[size_t(pq)] = x[pq * nact2 + k];
            int32_t m = 0, nk = 0;
            trfwtm(unit, col.data(), m, lab.data(), nk, l2, 1, cut);
            kept += m;
        }
    });
    return kept;
}

double castr1(double* x, double* g, const double* c, const double* d, int64_t l2, int num, int ncore, int nci, int u13,
              double cut, int64_t& nkept) {
    const int64_t nact2 = int64_t(nci) * (nci + 1) / 2;
    const bool core = ncore > 0;
    double ec0 = core ? core_start(d, g, num) : 0.0;
    std::fill(x, x + l2 * nact2, 0.0);
    ao_all([&](const double* buf, const int32_t* ix, int64_t n) {
        twotff(x, c, core ? g : nullptr, d, l2, num, nci, buf, ix, n, 0);
    });
    const double ec = core ? core_finish(d, g, num, ec0) : 0.0;
    nkept = write_casints(u13, x, l2, int(nact2), cut);
    return ec;
}

double castr3(double* x, double* g, const double* c, const double* d, int64_t l2, int num, int ncore, int nci, int u13,
              double cut, int64_t& nkept) {
    const int64_t nact2 = int64_t(nci) * (nci + 1) / 2;
    const bool core = ncore > 0;
    double ec0 = core ? core_start(d, g, num) : 0.0;
    McFrame f;
    DIRMEM.nao = num;
    // With a core the first quarter takes the integrals from the stream one at a time, scattered
    // over H (NCI x L2 x NUM): in cache-sized blocks instead, over as many reads of the stream as
    // the copies need.
    const int64_t nb = first_quarter_block(nci, num);
    // The integrals held by pair where one pass over the stream no longer holds the copies of all
    // the pairs (above about 75 functions): several reads of the file every iteration, against
    // two reads once.
    if (nci > 0 && first_quarter_range(l2, nb) < l2 && cas_rows_take(mc_words_available())) {
        double* h = f.take(int64_t(nci) * std::min(nb, l2) * num);
        rows_range(x, core ? g : nullptr, c, d, h, 1, l2, nb, num, nci, true);
    } else if (core && nci > 0 && nb < l2) {
        double* h = f.take(int64_t(nci) * nb * num);
        const int64_t span = first_quarter_range(l2, nb);
        for (int64_t q1 = 1; q1 <= l2; q1 += span)
            blocked_range(x, q1 == 1 ? g : nullptr, c, d, h, q1, std::min(q1 + span - 1, l2), nb, num, nci);
    } else {
        double* h = f.take(int64_t(nci) * l2 * num);
        std::fill(h, h + int64_t(nci) * l2 * num, 0.0);
        if (core)
            ao_all([&](const double* buf, const int32_t* ix, int64_t n) {
                onetff(h, c, g, d, l2, num, nci, buf, ix, n, 0);
            });
        else
            ao_all_first_quarter(h, c, l2, num, nci);
        second_quarter(x, h, l2, 0, 0, l2, num, c, nci);
    }
    const double ec = core ? core_finish(d, g, num, ec0) : 0.0;
    f.release();
    nkept = write_casints(u13, x, l2, int(nact2), cut);
    return ec;
}

double castr_ahead(double* x, double* g, const double* v, const double* d, int64_t l2, int num, int ncore, int nci,
                   int u13, double cut, int64_t& nkept, bool& taken) {
    const int64_t nact2 = int64_t(nci) * (nci + 1) / 2;
    const int nocc = ncore + nci;
    const bool core = ncore > 0;
    double ec0 = core ? core_start(d, g, num) : 0.0;
    const double* h = first_quarter_ahead(v, nocc, core ? g : nullptr, d);
    taken = h != nullptr;
    if (!taken) return 0.0;
    // The active rows of H (nocc x L2 x NUM) a block of pairs at a time, laid out for the second
    // quarter: Ha(l, pq, rho) = H(ncore + l, pq, rho).
    const double* cact = v + size_t(num) * ncore;
    const int64_t nb = std::max<int64_t>(1, std::min<int64_t>(l2, (int64_t(1) << 16) / (int64_t(nci) * num)));
    std::vector<double> ha(size_t(nci) * nb * num);
    for (int64_t p0 = 0; p0 < l2; p0 += nb) {
        const int64_t np = std::min(nb, l2 - p0);
        for (int rho = 0; rho < num; ++rho)
            for (int64_t q = 0; q < np; ++q) {
                const double* src = h + ncore + nocc * (p0 + q) + size_t(nocc) * l2 * rho;
                std::copy(src, src + nci, ha.data() + q * nci + size_t(nci) * np * rho);
            }
        second_quarter(x, ha.data(), np, p0, p0, np, num, cact, nci);
    }
    const double ec = core ? core_finish(d, g, num, ec0) : 0.0;
    nkept = write_casints(u13, x, l2, int(nact2), cut);
    return ec;
}

double castr4(double* x, double* g, const double* c, const double* d, int64_t l2, int num, int ncore, int nci,
              int64_t per_pass, int npass, int u13, double cut, int64_t& nkept, bool print, bool share) {
    const int64_t nact2 = int64_t(nci) * (nci + 1) / 2;
    const bool core = ncore > 0;
    const bool par = PAR.goparr();
    share = share && par;
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    const bool dynamic = par && PAR.ibtyp == 1 && TRFOPT.aoints == 1 && !share;
    double ec0 = core ? core_start(d, g, num) : 0.0;
    std::fill(x, x + l2 * nact2, 0.0);
    McFrame f;
    // Passes over the stored integrals run in cache-sized blocks (see blocked_range); the
    // recomputed ones keep the whole pass in H.
    const int64_t nb = first_quarter_block(nci, num);
    // The passes read the stream once each at least: the integrals held by pair when there are
    // several reads (see castr3).
    const bool rows = !share && nci > 0 && (npass > 1 || first_quarter_range(l2, nb) < per_pass) &&
                      cas_rows_take(mc_words_available());
    const bool blocked = !rows && !share && nci > 0 && nb < per_pass;
    double* h = f.take(int64_t(nci) * (blocked || rows ? std::min(nb, per_pass) : per_pass) * num);
    DIRMEM.nao = num;
    std::vector<char> mine(size_t(npass) + 1, 0);
    auto run_pass = [&](int r) {
        const int64_t p1 = int64_t(r - 1) * per_pass + 1;
        if (p1 > l2) return;
        const int64_t p2 = std::min(p1 + per_pass - 1, l2), np = p2 - p1 + 1;
        mine[size_t(r)] = 1;
        double t0 = 0;
        tsecnd(t0);
        DIRMEM.p1 = p1, DIRMEM.p2 = p2, DIRMEM.npq = np;
        if (rows) rows_range(x, r == 1 && core ? g : nullptr, c, d, h, p1, p2, nb, num, nci);
        if (blocked) {
            const int64_t span = first_quarter_range(l2, nb);
            for (int64_t q1 = p1; q1 <= p2; q1 += span)
                blocked_range(x, r == 1 && core && q1 == p1 ? g : nullptr, c, d, h, q1, std::min(q1 + span - 1, p2),
                              nb, num, nci);
        }
        if (!blocked && !rows) std::fill(h, h + int64_t(nci) * np * num, 0.0);
        auto quarter = [&](const double* buf, const int32_t* ix, int64_t n) {
            if (r == 1 && core)
                onepff(h, c, g, d, np, p1, p2, num, nci, buf, ix, n, 0);
            else
                oneprf(h, c, np, p1, p2, num, nci, buf, ix, n, 0);
        };
        if (share)
            ao_own_first_quarter(h, c, r == 1 && core ? g : nullptr, d, np, p1, p2, num, nci);
        else if (!blocked && !rows)
            ao_all(quarter);
        if (!blocked && !rows) second_quarter(x, h, np, p1 - 1, p1 - 1, np, num, c, nci);
        if (print) {
            double t1 = 0;
            tsecnd(t1);
            fwrite(IOFILE.iw, "(1X,'PASS #',I4,' COMPLETED IN',F12.1,' SECONDS.')", r, t1 - t0);
            flshbf(IOFILE.iw);
        }
    };
    if (share) {
        // Every process runs every pass over its own share of the recomputed quartets; the
        // partial sums of X and of the core operator add up below.
        for (int r = 1; r <= npass; ++r) run_pass(r);
    } else if (dynamic) {
        // The master takes the first pass; the shared counter hands out the others.
        pxj_dlbreset();
        if (PAR.maswrk) run_pass(1);
        for (;;) {
            int64_t task = 0;
            pxj_dlbnext(task);
            if (task >= npass - 1) break;
            run_pass(int(task) + 2);
        }
        pxj_dlbreset();
    } else {
        // Pass r is the process p's with (p + r - 1) mod nproc = 0; the passes are a multiple of
        // the processes, so every process reads the integrals as often as the others.
        for (int r = 1; r <= npass; ++r)
            if ((me + r - 1) % nproc == 0) run_pass(r);
    }
    if (print)
        for (int r = 1; r <= npass; ++r)
            if (!mine[size_t(r)]) fwrite(IOFILE.iw, "(1X,'PASS #',I4,' IS ASSIGNED TO A DIFFERENT PROCESSOR.')", r);
    f.release();
    if (par) {
        pxj_gsumf(2205, x, l2 * nact2);
        if (core && share)
            pxj_gsumf(2206, g, l2);
        else if (core)
            pxj_bcast(2206, 'F', g, l2, PAR.master);
    }
    const double ec = core ? core_finish(d, g, num, ec0) : 0.0;
    nkept = write_casints(u13, x, l2, int(nact2), cut);
    return ec;
}

int64_t castr2(const double* x, const double* cact, const int32_t* irr, int64_t l2, int num, int ncore, int nci,
               int unit, double cut, bool print) {
    const int64_t nact2 = int64_t(nci) * (nci + 1) / 2;
    (void)l2;
    const int nocc = ncore + nci;
    const int64_t nocc2 = int64_t(nocc) * (nocc + 1) / 2;
    const bool par = PAR.goparr();
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    const bool dynamic = par && PAR.ibtyp == 1 && TRFOPT.aoints == 1;
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> m(size_t(num) * num), t(size_t(num) * nci), z(size_t(nci) * nci);
    std::vector<double> pairs(static_cast<size_t>(nocc2) + 1);
    std::vector<int64_t> keep(static_cast<size_t>(nocc2) + 1);
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(2 * nintmx));
    int64_t nrec = 0, nrecs = 0;
    int64_t next = -1;
    if (dynamic) {
        pxj_dlbreset();
        pxj_dlbnext(next);
    }
    int64_t kdone = 0;
    for (int K = 1; K <= nocc; ++K) {
        bool take;
        if (dynamic) {
            take = next == kdone;
            if (take) pxj_dlbnext(next);
        } else {
            take = (me + K - 1) % nproc == 0;
        }
        ++kdone;
        if (!take || K <= ncore) continue;
        for (int L = ncore + 1; L <= K; ++L) {
            const int64_t col = tri(K - ncore, L - ncore) - 1;
            // M(mu, nu) = X(mu nu, KL), then Z = C_act^T M C_act.
            for (int mu = 1; mu <= num; ++mu)
                for (int nu = 1; nu <= mu; ++nu) {
                    const double v = x[(tri(mu, nu) - 1) * nact2 + col];
                    m[size_t(mu - 1) + size_t(num) * (nu - 1)] = v;
                    m[size_t(nu - 1) + size_t(num) * (mu - 1)] = v;
                }
            dgemm('N', 'N', num, nci, num, m.data(), num, cact, num, t.data(), num);
            dgemm('T', 'N', nci, nci, num, cact, num, t.data(), num, z.data(), nci);
            const int64_t kl = tri(K, L);
            int64_t n = 0;
            for (int I = 1; I <= nocc; ++I)
                for (int J = 1; J <= I; ++J) {
                    const int64_t ij = tri(I, J);
                    if (ij < kl) continue;
                    double v = 0;
                    if (I > ncore && J > ncore && sym2ei(irr[I - 1], irr[J - 1], irr[K - 1], irr[L - 1]))
                        v = z[size_t(I - ncore - 1) + size_t(nci) * (J - ncore - 1)];
                    pairs[size_t(n++)] = v;
                }
            trfwt(unit, pairs.data(), nrec, keep.data(), buf.data(), n, kl, cut, nrecs, print, K, L, ix.data());
        }
    }
    if (dynamic) pxj_dlbreset();
    if (print) tr2out(0, 0, 0, 0, 0, 0.0, 1);
    own_files([&] { pwrit(unit, buf.data(), ix.data(), -int32_t(nrec), nintmx); });
    const int64_t own_records = nrecs + 1;
    int64_t total = nrecs * nintmx + nrec;
    if (par) {
        std::vector<double> tt(1, double(total));
        pxj_gsumf(2207, tt.data(), 1);
        total = int64_t(tt[0] + 0.5);
    }
    if (print && PAR.maswrk)
        fwrite(IOFILE.iw,
               "(49H TOTAL NUMBER OF TRANSFORMED 2E-INTEGRALS KEPT = ,I10,4H IN ,I10,14H RECORD(S) OF ,I5,"
               "11H INTEGRALS.)",
               total, own_records, nintmx);
    return total;
}

}  // namespace korvid
