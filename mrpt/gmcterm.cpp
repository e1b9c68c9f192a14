// Second-order effective-Hamiltonian terms of the general perturbation step: the energy and weight
// rules every term shares, and the 0-ionized one-external term (one doubly occupied hole, one
// external electron, an active determinant of the reference electron count).
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "mrpt/gmc_internal.h"

namespace korvid {

void os_terms_init(OsTerms& t, const OsZeroth& z, std::vector<double> f, std::vector<double> vea) {
    const Osglobal& g = OSGLOBAL;
    t.z = &z;
    t.nst = OSGMCPT.nst;
    t.elo = g.rloc[0];
    t.ehi = g.rloc[1];
    t.f = std::move(f);
    t.vea = std::move(vea);
    t.sym.assign(size_t(g.ncor + 1), 0);
    for (int p = 1; p <= g.ncor; ++p) t.sym[size_t(p)] = SOSYM.irpmo[size_t(g.nmofzc + p)] - 1;
    t.heff.assign(size_t(t.nst) * t.nst * 5, 0.0);
    t.wgt.assign(size_t(std::max(g.rwgt[0], 0)) * t.nst, 0.0);
    t.w2.assign(size_t(t.nst), 0.0);
    t.dropped = 0;
}

namespace {

// The energy rule for one spin case of one tuple: v holds V(case, B) for all states B (stride
// ncase), de0 the external-minus-hole orbital energies of state a's partition; weighted orbitals
// get t^2 (split evenly between two).
void energy_rule(OsTerms& t, int block, const double* v, int ncase, int a, double de, int wa, int wb) {
    const Osgmcpt& m = OSGMCPT;
    const int nst = t.nst;
    const double va = v[size_t(ncase) * (a - 1)];
    if (std::fabs(va) <= m.thrgen) return;
    const double d = de + (m.edshft != 0 ? m.edshft / de : 0.0);
    const double amp = va / d;
    OSGMCPT.ampmax = std::max(OSGMCPT.ampmax, std::fabs(amp));
    if (!(std::fabs(d) > m.thrde && std::fabs(amp) < m.thrhde)) {
        ++t.dropped;
        return;
    }
    double* col = &t.heff[size_t(nst) * ((a - 1) + size_t(nst) * (block - 1))];
    for (int b = 1; b <= nst; ++b) col[b - 1] -= v[size_t(ncase) * (b - 1)] * amp;
    if (m.iwgt == 0) return;
    const int lo = OSGLOBAL.rwgt[1], nw = OSGLOBAL.rwgt[0];
    const double w = amp * amp;
    auto add = [&](int p, double x) {
        if (p >= lo && p < lo + nw) t.wgt[size_t((p - lo) + nw * (a - 1))] += x;
    };
    if (wa > 0 && wb > 0) {
        add(wa, 0.5 * w), add(wb, 0.5 * w);
    } else if (wa > 0) {
        add(wa, w);
    } else {
        t.w2[size_t(a - 1)] += w;
    }
}

// Record pairs of an ionized list file until ndion walk numbers have been read.
template <typename F>
void each_ionized(int unit, int32_t ndion, F f) {
    seqrew(unit);
    std::vector<int32_t> buf;
    int64_t seen = 0;
    do {
        int32_t n = 0;
        os_lab_read(unit, 1, &n);
        buf.resize(size_t(std::max(n, 1)));
        os_lab_read(unit, n, buf.data());
        seen += n;
        for (int32_t k = 0; k < n; ++k) f(k, buf[size_t(k)]);
    } while (seen < ndion);
}

}  // namespace

void os_mcqdpt_0(OsTerms& t) {
    const bool master = PAR.maswrk != 0, timed = OSLUN.lpout == 1 && master;
    if (timed) {
        os_banner(" Routine os_mcqdpt_0 ", 48);
        ut_init_time();
        fwrite(OSLUN.iw, "(1X,'***   0 -ionized ***')");
    }
    const Osglobal& g = OSGLOBAL;
    const OsZeroth& z = *t.z;
    const int nst = t.nst, nd = g.ndoc, na = g.nmoact, ni = nd + na, nc = g.ncor, ndet = OSGMCPT.ndet;
    const int elo = t.elo, ehi = t.ehi, nloc = std::max(ehi - elo + 1, 0);
    const int nel = g.nelact;
    const int32_t cap = std::max(nel * (2 * na - nel + 1), 1);
    std::vector<int32_t> list(size_t(3 * cap)), occ(size_t(std::max(g.nso, 1)));
    std::vector<int32_t> ref, pos;
    os_init_cc1(ref, pos);
    std::vector<double> eact(static_cast<size_t>(nst)), v(static_cast<size_t>(4 * nst));
    const Ossomo& so = OSSOMO;
    auto eps = [&](int p, int spin, int a) { return z.eps[size_t((p - 1) + nc * ((spin - 1) + 2 * a))]; };
    auto C = [&](int k, int a) { return z.c[size_t((k - 1) + int64_t(ndet) * (a - 1))]; };
    auto VEA = [&](int e, int r, int tt, int s) {
        return t.vea[size_t((e - elo) + nloc * ((r - 1) + int64_t(ni) * ((tt - nd - 1) + int64_t(na) * (s - 1))))];
    };
    each_ionized(OSLUN.r00, OSGMCPT.ndion[2], [&](int, int32_t walk) {
        int32_t n = 0;
        os_make_cc_pq(cap, n, walk, list.data(), pos.data(), occ.data());
        int32_t w = 0, r = 0;
        os_occ2det(w, occ.data(), 0);
        if (w > 0 && w <= OSGMCPT.nwalk) r = pos[size_t(w - 1)];
        if (n == 0 && r == 0) return;
        for (int a = 1; a <= nst; ++a) {
            double e = 0;
            for (int k = 1; k <= g.nso; ++k)
                if (occ[size_t(k - 1)]) e += eps(nd + so.orb[size_t(k)], so.mospn[size_t(k)], a);
            eact[size_t(a - 1)] = e;
        }
        for (int c = 1; c <= nd; ++c)
            for (int e = elo; e <= ehi; ++e) {
                std::fill(v.begin(), v.end(), 0.0);
                const int sce = t.sym[size_t(c)] ^ t.sym[size_t(e)];
                for (int x = 0; x < n; ++x) {
                    const int p = list[size_t(3 * x)], q = list[size_t(3 * x + 1)], sk = list[size_t(3 * x + 2)];
                    const int P = nd + so.orb[size_t(p)], Q = nd + so.orb[size_t(q)];
                    if ((t.sym[size_t(Q)] ^ t.sym[size_t(P)]) != sce) continue;
                    const double J = VEA(e, c, Q, P), X = VEA(e, P, Q, c);
                    if (J == 0 && X == 0) continue;
                    const double s = sk > 0 ? 1.0 : -1.0;
                    const int K = std::abs(sk), sp = so.mospn[size_t(p)] - 1, sq = so.mospn[size_t(q)] - 1;
                    const int cx = sp + 2 * sq;
                    for (int a = 1; a <= nst; ++a) {
                        double* va = &v[size_t(4 * (a - 1))];
                        const double ck = C(K, a);
                        if (sp == sq) va[0] += s * J * ck, va[3] += s * J * ck;
                        va[cx] -= s * X * ck;
                    }
                }
                const double fce = t.f[size_t((c - 1) + nc * (e - 1))];
                if (r != 0 && t.sym[size_t(c)] == t.sym[size_t(e)] && fce != 0)
                    for (int a = 1; a <= nst; ++a) {
                        v[size_t(4 * (a - 1))] += fce * C(r, a);
                        v[size_t(4 * (a - 1) + 3)] += fce * C(r, a);
                    }
                for (int a = 1; a <= nst; ++a) {
                    const double base = eact[size_t(a - 1)] - z.e0ref[size_t((a - 1) + int64_t(nst) * a)];
                    for (int cs = 0; cs < 4; ++cs) {
                        const int se = cs % 2 + 1, sc = cs / 2 + 1;
                        const double de = eps(e, se, a) - eps(c, sc, a) + base;
                        energy_rule(t, 3, &v[size_t(cs)], 4, a, de, OSGMCPT.iwgt == 1 ? e : c, 0);
                    }
                }
            }
    });
    if (OSLUN.lpout < 0 && master) {
        fwrite(OSLUN.iw, "(1X,'*** Heff2[0-ionized] ***')");
        ut_rmat_print_2(OSLUN.iw, &t.heff[size_t(nst) * nst * 2], 'R', nst, 1, nst, 1, nst, 1, 1);
    }
    if (timed) ut_report_time();
}

}  // namespace korvid
