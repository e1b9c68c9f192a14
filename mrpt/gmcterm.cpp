// Second-order effective-Hamiltonian terms of the general perturbation step: the energy and weight
// rules every term shares, and the 0-ionized one-external term (one doubly occupied hole, one
// external electron, an active determinant of the reference electron count).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "mrpt/gmc_internal.h"

namespace korvid {

// Builds the second-order sums by one pattern: a routine gathers the couplings V(case, state) of a
// tuple from integrals, phases and state coefficients, forms its energy denominator, and hands
// both to energy_rule, which adds to t.heff, t.wgt and t.w2. os_terms_init runs first: it sizes
// and clears these sums and keeps a pointer to z, which must outlive t. The routines ending in r
// also read t.v2, which is not set here and must hold the batch b1..b2. The classes (-2) to (+2)
// use blocks 1 to 5 of t.heff. Work is divided by determinants or externals, with no sum over
// processes here.
void os_terms_init(OsTerms& t, const OsZeroth& z, std::vector<double> f, std::vector<double> vaa,
                   std::vector<double> vea) {
    const Osglobal& g = OSGLOBAL;
    t.z = &z;
    t.nst = OSGMCPT.nst;
    t.elo = g.rloc[0];
    t.ehi = g.rloc[1];
    t.f = std::move(f);
    t.vea = std::move(vea);
    t.vaa = std::move(vaa);
    t.sym.assign(size_t(g.ncor + 1), 0);
    // Irreps are stored counted from 0, so that the XOR of two labels gives the irrep of their
    // product; labels counted from 1 would break the symmetry tests below. Orbital p sits at index
    // p, leaving entry 0 unused, and irpmo is read nmofzc places further on.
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
void energy_rule(OsTerms& t, int block, const double* v, int ncase, int a, double de, int wa, int wb,
                 bool diagonal = false) {
    const Osgmcpt& m = OSGMCPT;
    const int nst = t.nst;
    const double va = v[size_t(ncase) * (a - 1)];
    // The test looks at state a's own coupling: if V(a) is negligible, column a is skipped even
    // when V(b) of another state is large, because each element of the column carries V(a) as a
    // factor.
    if (std::fabs(va) <= m.thrgen) return;
    // A positive shift moves the denominator away from zero, most strongly where it is small: with
    // a shift of 0.02, de = 0.1 gives 0.1 + 0.2 = 0.3, while de = 2 gives 2.01.
    const double d = de + (m.edshft != 0 ? m.edshft / de : 0.0);
    const double amp = va / d;
    // The largest amplitude is recorded before the test below, so it also covers tuples that are
    // then dropped.
    OSGMCPT.ampmax = std::max(OSGMCPT.ampmax, std::fabs(amp));
    // The condition is negated as a whole, so that a NaN in d or amp, which fails any comparison,
    // also ends in the dropped count and never reaches the sums.
    if (!(std::fabs(d) > m.thrde && std::fabs(amp) < m.thrhde)) {
        ++t.dropped;
        return;
    }
    // Element (b, a) loses V(b) V(a) / d, where d belongs to state a, so the block need not be
    // symmetric. With V(a) = 0.02, V(b) = 0.01 and d = 2, amp is 0.01 and the elements (a, a) and
    // (b, a) fall by 0.0002 and 0.0001.
    double* col = &t.heff[size_t(nst) * ((a - 1) + size_t(nst) * (block - 1))];
    if (diagonal)
        col[a - 1] -= va * amp;
    else
        for (int b = 1; b <= nst; ++b) col[b - 1] -= v[size_t(ncase) * (b - 1)] * amp;
    if (m.iwgt == 0) return;
    const int lo = OSGLOBAL.rwgt[1], nw = OSGLOBAL.rwgt[0];
    const double w = amp * amp;
    // Weights are kept for the nw orbitals from lo on; the share of an orbital outside that window
    // is not stored. When wa and wb are the same orbital, the two halves add up to the full t^2.
    auto add = [&](int p, double x) {
        if (p >= lo && p < lo + nw) t.wgt[size_t((p - lo) + nw * (a - 1))] += x;
    };
    if (wa > 0 && wb > 0) {
        add(wa, 0.5 * w), add(wb, 0.5 * w);
    } else if (wa > 0) {
        add(wa, w);
    } else {
        // A caller passes 0 for wa when the tuple has no orbital of the kind that iwgt selects;
        // the weight is then kept per state, without an orbital.
        t.w2[size_t(a - 1)] += w;
    }
}

// This process's share of the determinants of a label record (routines that take every external
// of their determinants).
bool shared_det(int k) {
    // k is the position within a record, so the dealing starts afresh with each record: with 4
    // processes, process 1 takes positions 1, 5, 9. The shares make up the full list provided that
    // the processes walk the same records. The lower bound of 1 keeps the modulus valid.
    const int np = std::max<int>(PAR.nproc, 1);
    return k % np == PAR.me % np;
}

// Record pairs of an ionized list file until ndion walk numbers have been read; f gets the position
// in the record and the walk number.
template <typename F>
void each_ionized(int unit, int32_t ndion, F f) {
    seqrew(unit);
    std::vector<int32_t> buf;
    int64_t seen = 0;
    // The loop reads before it tests, so a pair of records must exist even when ndion is 0. The
    // first record of a pair holds the count, which gives the length of the label record after it.
    do {
        int32_t n = 0;
        os_lab_read(unit, 1, &n);
        // At least one element is kept, so that there is a valid pointer to pass for an empty
        // record.
        buf.resize(size_t(std::max(n, 1)));
        os_lab_read(unit, n, buf.data());
        seen += n;
        for (int32_t k = 0; k < n; ++k) f(k, buf[size_t(k)]);
    } while (seen < ndion);
}

}  // namespace

void os_mcqdpt_0(OsTerms& t) {
    // The choice is made once, because the interval opened here has to be closed by ut_report_time
    // at the end; opening without closing would leave the stopwatch one level too deep.
    const bool master = PAR.maswrk != 0, timed = OSLUN.lpout == 1 && master;
    if (timed) {
        os_banner(" Routine os_mcqdpt_0 ", 48);
        ut_init_time();
        fwrite(OSLUN.iw, "(1X,'***   0 -ionized ***')");
    }
    const Osglobal& g = OSGLOBAL;
    const OsZeroth& z = *t.z;
    const int nst = t.nst, nd = g.ndoc, na = g.nmoact, ni = nd + na, nc = g.ncor, ndet = OSGMCPT.ndet;
    const int nel = g.nelact;
    // Room for the couplings of one determinant: nel electrons to take out, each with 2 na - nel
    // empty spin orbitals and its own to go to. For nel = 2 and na = 2 this is 2 * 3 = 6 entries
    // of three integers.
    const int32_t cap = std::max(nel * (2 * na - nel + 1), 1);
    std::vector<int32_t> list(size_t(3 * cap)), occ(size_t(std::max(g.nso, 1)));
    std::vector<int32_t> ref, pos;
    os_init_cc1(ref, pos);
    std::vector<double> eact(static_cast<size_t>(nst)), v(static_cast<size_t>(4 * nst));
    const Ossomo& so = OSSOMO;
    // The last index of z.eps starts at 0 while a starts at 1, so slot 0 is stepped over. The
    // index into e0ref below steps over its first column in the same way.
    auto eps = [&](int p, int spin, int a) { return z.eps[size_t((p - 1) + nc * ((spin - 1) + 2 * a))]; };
    auto C = [&](int k, int a) { return z.c[size_t((k - 1) + int64_t(ndet) * (a - 1))]; };
    const int next = nc - ni;
    auto VEA = [&](int e, int r, int tt, int s) {
        return t.vea[size_t((e - ni - 1) + next * ((r - 1) + int64_t(ni) * ((tt - nd - 1) + int64_t(na) * (s - 1))))];
    };
    // Every tuple has a doubly occupied hole: without one there is nothing to walk the list for.
    // The coupling lists cost as much as the terms of a share of the externals: the determinants
    // are shared out, each process taking every external of its own (as in the (-1)-ionized class).
    if (nd > 0) each_ionized(OSLUN.r00, OSGMCPT.ndion[2], [&](int k, int32_t walk) {
        if (!shared_det(k)) return;
        int32_t n = 0;
        os_make_cc_pq(cap, n, walk, list.data(), pos.data(), occ.data());
        int32_t w = 0, r = 0;
        // The determinant may itself be a reference one: its occupation is turned back into a walk
        // number and looked up in pos. If it is not found, r stays 0 and the one-electron part
        // below is skipped; with no couplings either, the determinant contributes nothing.
        os_occ2det(w, occ.data(), 0);
        if (w > 0 && w <= OSGMCPT.nwalk) r = pos[size_t(w - 1)];
        if (n == 0 && r == 0) return;
        // The active energy uses state a's own orbital energies. It does not depend on the hole or
        // the external, so it is formed once, ahead of those loops.
        for (int a = 1; a <= nst; ++a) {
            double e = 0;
            for (int k = 1; k <= g.nso; ++k)
                if (occ[size_t(k - 1)]) e += eps(nd + so.orb[size_t(k)], so.mospn[size_t(k)], a);
            eact[size_t(a - 1)] = e;
        }
        for (int c = 1; c <= nd; ++c)
            for (int e = ni + 1; e <= nc; ++e) {
                std::fill(v.begin(), v.end(), 0.0);
                // An integral can be nonzero only if its four irreps multiply to the totally
                // symmetric one, which means that the pair (c, e) and the pair (P, Q) have equal
                // products. Irreps 1 and 2 for c and e give 3, which 0 and 3 for P and Q match.
                const int sce = t.sym[size_t(c)] ^ t.sym[size_t(e)];
                for (int x = 0; x < n; ++x) {
                    const int p = list[size_t(3 * x)], q = list[size_t(3 * x + 1)], sk = list[size_t(3 * x + 2)];
                    const int P = nd + so.orb[size_t(p)], Q = nd + so.orb[size_t(q)];
                    if ((t.sym[size_t(Q)] ^ t.sym[size_t(P)]) != sce) continue;
                    const double J = VEA(e, c, Q, P), X = VEA(e, P, Q, c);
                    if (J == 0 && X == 0) continue;
                    // A label carries two things: its sign is the phase of the coupling and its
                    // size the number K of the reference determinant. Counting K from 1 is what
                    // lets the sign survive for the first one.
                    const double s = sk > 0 ? 1.0 : -1.0;
                    const int K = std::abs(sk), sp = so.mospn[size_t(p)] - 1, sq = so.mospn[size_t(q)] - 1;
                    // A case is the spin of e plus twice the spin of c, with alpha as 0. In the
                    // direct term e and c share a spin, as p and q must, so it enters cases 0 and
                    // 3. In the exchange term e takes the spin of p and c that of q: p alpha and q
                    // beta give case 2.
                    const int cx = sp + 2 * sq;
                    for (int a = 1; a <= nst; ++a) {
                        double* va = &v[size_t(4 * (a - 1))];
                        const double ck = C(K, a);
                        if (sp == sq) va[0] += s * J * ck, va[3] += s * J * ck;
                        va[cx] -= s * X * ck;
                    }
                }
                // The one-electron coupling leaves the active electrons as they are, so it uses
                // the determinant's own coefficient, through r. It needs c and e of one irrep and
                // keeps the spin, hence cases 0 and 3.
                const double fce = t.f[size_t((c - 1) + nc * (e - 1))];
                if (r != 0 && t.sym[size_t(c)] == t.sym[size_t(e)] && fce != 0)
                    for (int a = 1; a <= nst; ++a) {
                        v[size_t(4 * (a - 1))] += fce * C(r, a);
                        v[size_t(4 * (a - 1) + 3)] += fce * C(r, a);
                    }
                for (int a = 1; a <= nst; ++a) {
                    // The active part of the denominator is measured from state a's own
                    // zeroth-order energy, so a tuple has a different denominator for each state.
                    const double base = eact[size_t(a - 1)] - z.e0ref[size_t((a - 1) + int64_t(nst) * a)];
                    for (int cs = 0; cs < 4; ++cs) {
                        const int se = cs % 2 + 1, sc = cs / 2 + 1;
                        const double de = eps(e, se, a) - eps(c, sc, a) + base;
                        // The pointer is to case cs of state 1, and the stride of 4 leads
                        // energy_rule to the other states. With iwgt equal to 1 the external is
                        // charged with the weight, otherwise the hole.
                        energy_rule(t, 3, &v[size_t(cs)], 4, a, de, OSGMCPT.iwgt == 1 ? e : c, 0);
                    }
                }
            }
    });
    // Block 3 is printed as the master process has accumulated it, before any sum over processes.
    if (OSLUN.lpout < 0 && master) {
        fwrite(OSLUN.iw, "(1X,'*** Heff2[0-ionized] ***')");
        ut_rmat_print_2(OSLUN.iw, &t.heff[size_t(nst) * nst * 2], 'R', nst, 1, nst, 1, nst, 1, 1);
    }
    if (timed) ut_report_time();
}

namespace {

// What every term routine shares: the counts, the zeroth order, the integral accessors, the
// active energies of the current ionized determinant and the heading and timer.
struct Term {
    // These are references, so a Term must not outlive the OsTerms it was made from, and t.z must
    // have been set by os_terms_init before one is made.
    OsTerms& t;
    const OsZeroth& z;
    const Ossomo& so = OSSOMO;
    int nst, nd, na, ni, nc, ndet, elo, ehi, nloc, nel, nso;
    std::vector<int32_t> ref, pos, occ;
    std::vector<double> eact, v;
    bool timed;
    Term(OsTerms& terms, const char* name, const char* heading, int ncase)
        : t(terms),
          z(*terms.z),
          nst(terms.nst),
          nd(OSGLOBAL.ndoc),
          na(OSGLOBAL.nmoact),
          ni(OSGLOBAL.ndoc + OSGLOBAL.nmoact),
          nc(OSGLOBAL.ncor),
          ndet(OSGMCPT.ndet),
          elo(terms.elo),
          ehi(terms.ehi),
          nloc(std::max(terms.ehi - terms.elo + 1, 0)),
          nel(OSGLOBAL.nelact),
          nso(OSGLOBAL.nso) {
        // The interval opened here is not closed by a destructor: each way out of a term routine
        // has to pass through finish, including the early return when there is no doubly occupied
        // orbital.
        timed = OSLUN.lpout == 1 && PAR.maswrk;
        if (timed) {
            const std::string text = std::string(" Routine ") + name + " ";
            // The stars fill the heading to a fixed width. A text of 21 characters gets 69 - 21 =
            // 48 of them, the number that os_mcqdpt_0 passes directly.
            os_banner(text.c_str(), 69 - int(text.size()));
            ut_init_time();
            fwrite(OSLUN.iw, std::string("(1X,'") + heading + "')");
        }
        os_init_cc1(ref, pos);
        occ.assign(size_t(std::max(nso, 1)), 0);
        eact.assign(size_t(nst), 0.0);
        v.assign(size_t(ncase) * nst, 0.0);
    }
    // The block may already hold the part of another routine of the same class, so the matrix
    // printed is the running sum on this process and not this routine's share alone.
    void finish(const char* matrix, int block) {
        if (OSLUN.lpout < 0 && PAR.maswrk) {
            fwrite(OSLUN.iw, std::string("(1X,'") + matrix + "')");
            ut_rmat_print_2(OSLUN.iw, &t.heff[size_t(nst) * nst * (block - 1)], 'R', nst, 1, nst, 1, nst, 1, 1);
        }
        if (timed) ut_report_time();
    }
    // digit is the spin counted from 0, unlike in the eps of os_mcqdpt_0, which takes 1 or 2. A 2
    // passed here would read the alpha energies of the next state.
    double eps(int p, int digit, int a) const { return z.eps[size_t((p - 1) + nc * (digit + 2 * a))]; }
    double C(int k, int a) const { return z.c[size_t((k - 1) + int64_t(ndet) * (a - 1))]; }
    double e0(int a) const { return z.e0ref[size_t((a - 1) + int64_t(nst) * a)]; }
    // Holds (e r|u s) with e external and u active, both shifted to the start of their ranges.
    // There is no range check, so an orbital of another kind would read a different integral.
    double vea(int e, int r, int u, int s) const {
        return t.vea[size_t((e - ni - 1) + (nc - ni) * ((r - 1) + int64_t(ni) * ((u - nd - 1) + int64_t(na) * (s - 1))))];
    }
    // The same order of indices as vea, with an active orbital x in the place of the external.
    double vaa(int x, int r, int u, int s) const {
        return t.vaa[size_t((x - nd - 1) + na * ((r - 1) + int64_t(ni) * ((u - nd - 1) + int64_t(na) * (s - 1))))];
    }
    // Holds (e r|f s) for e from this process's first external and f from b1. b1 must be the first
    // external of the batch now in t.v2, or the integrals of a different f are read.
    double v2(int r, int s, int e, int f, int b1) const {
        return t.v2[size_t((r - 1) + ni * ((s - 1) + int64_t(ni) * ((e - elo) + int64_t(nloc) * (f - b1))))];
    }
    int dig(int k) const { return so.mospn[size_t(k)] - 1; }
    int orb(int k) const { return nd + so.orb[size_t(k)]; }
    int sym(int p) const { return t.sym[size_t(p)]; }
    // Reads occ, so one of the list routines must have filled it for the current walk before this
    // is called.
    void active_energies() {
        for (int a = 1; a <= nst; ++a) {
            double e = 0;
            for (int k = 1; k <= nso; ++k)
                if (occ[size_t(k - 1)]) e += eps(orb(k), dig(k), a);
            eact[size_t(a - 1)] = e;
        }
    }
    void zero() { std::fill(v.begin(), v.end(), 0.0); }
    // The cases run fastest. The address of V(ncase, j, 1) together with the stride ncase is thus
    // the form in which energy_rule takes its couplings.
    double& V(int ncase, int j, int a) { return v[size_t(j + ncase * (a - 1))]; }
    static bool mine(int k) { return shared_det(k); }
};

// A determinant one electron short has nel - 1 active electrons and so 2 na - nel + 1 empty spin
// orbitals to refill: na = 3 and nel = 4 leave 3.
int32_t cap_p(int nel, int na) { return std::max(2 * na - nel + 1, 1); }

}  // namespace

// One external electron e comes out of the active space. V sums a two-electron part from the prs
// list and a one-electron part from the p list, and its two cases are the spin of e.
void os_mcqdpt_m1(OsTerms& t) {
    Term w(t, "os_mcqdpt_m1", " *** (-1)-ionized ***", 2);
    const int na = w.na, nel = w.nel;
    // One of the nel - 1 electrons is taken out and two are put into the 2 na - nel + 2 places
    // then empty. For na = 3 and nel = 4 that is 3 * (4 * 3 / 2) = 18 entries.
    const int32_t capp = cap_p(nel, na), capprs = std::max((nel - 1) * (2 * na - nel + 2) * (2 * na - nel + 1) / 2, 1);
    std::vector<int32_t> lp(size_t(2 * capp)), lprs(size_t(4 * capprs));
    // The coupling lists of a determinant cost more than its externals' terms: the determinants
    // are shared out, each process taking every external of its own.
    each_ionized(OSLUN.rm1, OSGMCPT.ndion[1], [&](int k, int32_t walk) {
        if (!Term::mine(k)) return;
        int32_t nprs = 0, np = 0;
        os_make_cc_prs(capprs, nprs, walk, lprs.data(), w.pos.data(), w.occ.data());
        os_make_cc_p(capp, np, walk, lp.data(), w.pos.data(), w.occ.data());
        if (nprs == 0 && np == 0) return;
        w.active_energies();
        for (int e = w.ni + 1; e <= w.nc; ++e) {
            w.zero();
            for (int x = 0; x < nprs; ++x) {
                const int p = lprs[size_t(4 * x)], r = lprs[size_t(4 * x + 1)], tt = lprs[size_t(4 * x + 2)],
                          sk = lprs[size_t(4 * x + 3)];
                const int P = w.orb(p), R = w.orb(r), T = w.orb(tt);
                if ((w.sym(e) ^ w.sym(P)) != (w.sym(T) ^ w.sym(R))) continue;
                const double J = w.vea(e, P, T, R), X = w.vea(e, R, T, P);
                if (J == 0 && X == 0) continue;
                // The electron at tt pairs with r in the direct term and with p in the exchange
                // term, and must share its spin. The orbital left over gives e its spin and so
                // picks the case. When the three spins are alike, both terms enter the same case
                // with opposite signs.
                const bool direct = w.dig(r) == w.dig(tt), exchange = w.dig(p) == w.dig(tt);
                if (!direct && !exchange) continue;
                const double s = sk > 0 ? 1.0 : -1.0;
                const int K = std::abs(sk);
                for (int a = 1; a <= w.nst; ++a) {
                    if (direct) w.V(2, w.dig(p), a) += s * J * w.C(K, a);
                    if (exchange) w.V(2, w.dig(r), a) -= s * X * w.C(K, a);
                }
            }
            // The one-electron part goes into the same V before the energy rule is applied, since
            // the amplitude is made from the sum of both parts and the cross terms would otherwise
            // be lost.
            for (int x = 0; x < np; ++x) {
                const int p = lp[size_t(2 * x)], sk = lp[size_t(2 * x + 1)];
                const int P = w.orb(p);
                if (w.sym(P) != w.sym(e)) continue;
                const double f = t.f[size_t((P - 1) + w.nc * (e - 1))], s = sk > 0 ? 1.0 : -1.0;
                for (int a = 1; a <= w.nst; ++a) w.V(2, w.dig(p), a) += s * f * w.C(std::abs(sk), a);
            }
            for (int a = 1; a <= w.nst; ++a)
                for (int se = 0; se < 2; ++se)
                    energy_rule(t, 2, &w.V(2, se, 1), 2, a, w.eps(e, se, a) + w.eact[size_t(a - 1)] - w.e0(a),
                                OSGMCPT.iwgt == 1 ? e : 0, 0);
        }
    });
    w.finish(" *** Heff2[(-1)-ionized] ***", 2);
}

// One doubly occupied hole c gives its electron to the active space. The scheme is that of
// os_mcqdpt_m1 with c in the place of e, vaa for vea and the signs reversed, and the two cases are
// the spin of c.
void os_mcqdpt_p1_1(OsTerms& t) {
    Term w(t, "os_mcqdpt_p1_1", " *** (+1)-ionized ***", 2);
    // finish is still called, as it closes the timer interval that the constructor may have
    // opened.
    if (w.nd == 0) {  // no doubly occupied hole, no tuple
        w.finish(" *** Heff2[(+1)-ionized] ***", 4);
        return;
    }
    const int na = w.na, nel = w.nel;
    // The determinant has nel + 1 active electrons, each of which can be taken out. For the second
    // list a pair is taken out and one electron put back: nel = 4 and na = 3 give 5 * 4 / 2 = 10
    // pairs times 3 empty places, or 30 entries.
    const int32_t capq = std::max(nel + 1, 1), caprsq = std::max(nel * (nel + 1) * (2 * na - nel + 1) / 2, 1);
    std::vector<int32_t> lq(size_t(2 * capq)), lrsq(size_t(4 * caprsq));
    each_ionized(OSLUN.rp1, OSGMCPT.ndion[3], [&](int k, int32_t walk) {
        if (!Term::mine(k)) return;
        int32_t nrsq = 0, nq = 0;
        os_make_cc_rsq(caprsq, nrsq, walk, lrsq.data(), w.pos.data(), w.occ.data());
        os_make_cc_q(capq, nq, walk, lq.data(), w.pos.data(), w.occ.data());
        if (nrsq == 0 && nq == 0) return;
        w.active_energies();
        for (int c = 1; c <= w.nd; ++c) {
            w.zero();
            for (int x = 0; x < nrsq; ++x) {
                const int r = lrsq[size_t(4 * x)], tt = lrsq[size_t(4 * x + 1)], q = lrsq[size_t(4 * x + 2)],
                          sk = lrsq[size_t(4 * x + 3)];
                const int R = w.orb(r), T = w.orb(tt), Q = w.orb(q);
                if ((w.sym(c) ^ w.sym(R)) != (w.sym(Q) ^ w.sym(T))) continue;
                const double J = w.vaa(Q, c, T, R), X = w.vaa(T, c, Q, R);
                if (J == 0 && X == 0) continue;
                const bool direct = w.dig(r) == w.dig(tt), exchange = w.dig(r) == w.dig(q);
                if (!direct && !exchange) continue;
                const double s = sk > 0 ? 1.0 : -1.0;
                const int K = std::abs(sk);
                for (int a = 1; a <= w.nst; ++a) {
                    if (direct) w.V(2, w.dig(q), a) -= s * J * w.C(K, a);
                    if (exchange) w.V(2, w.dig(tt), a) += s * X * w.C(K, a);
                }
            }
            for (int x = 0; x < nq; ++x) {
                const int q = lq[size_t(2 * x)], sk = lq[size_t(2 * x + 1)];
                const int Q = w.orb(q);
                const double f = t.f[size_t((c - 1) + w.nc * (Q - 1))];
                if (w.sym(Q) != w.sym(c) || f == 0) continue;
                const double s = sk > 0 ? 1.0 : -1.0;
                for (int a = 1; a <= w.nst; ++a) w.V(2, w.dig(q), a) -= s * f * w.C(std::abs(sk), a);
            }
            // The hole's energy enters with a minus sign. With iwgt equal to 1 there is no
            // external to charge, so 0 is passed and the weight goes to w2.
            for (int a = 1; a <= w.nst; ++a)
                for (int sc = 0; sc < 2; ++sc)
                    energy_rule(t, 4, &w.V(2, sc, 1), 2, a, w.eact[size_t(a - 1)] - w.eps(c, sc, a) - w.e0(a),
                                OSGMCPT.iwgt == 1 ? 0 : c, 0);
        }
    });
    w.finish(" *** Heff2[(+1)-ionized] ***", 4);
}

// Two holes c and d fill one external e and one active place. The result is added to block 4, the
// same as that of os_mcqdpt_p1_1, and a case is the spin of e plus twice that of d plus four times
// that of c.
void os_mcqdpt_p1_2(OsTerms& t) {
    Term w(t, "os_mcqdpt_p1_2", " *** (+1)-ionized ***", 8);
    if (w.nd == 0) {  // no doubly occupied hole, no tuple
        w.finish(" *** Heff2[(+1)-ionized] ***", 4);
        return;
    }
    const int32_t capq = std::max(w.nel + 1, 1);
    std::vector<int32_t> lq(size_t(2 * capq));
    // The determinants shared out, every external on each process, as in the 0-ionized class.
    each_ionized(OSLUN.rp1, OSGMCPT.ndion[3], [&](int k, int32_t walk) {
        if (!Term::mine(k)) return;
        int32_t nq = 0;
        os_make_cc_q(capq, nq, walk, lq.data(), w.pos.data(), w.occ.data());
        if (nq == 0) return;
        w.active_energies();
        for (int c = 1; c <= w.nd; ++c)
            for (int d = 1; d <= c; ++d)
                for (int e = w.ni + 1; e <= w.nc; ++e) {
                    w.zero();
                    for (int x = 0; x < nq; ++x) {
                        const int q = lq[size_t(2 * x)], sk = lq[size_t(2 * x + 1)];
                        const int Q = w.orb(q);
                        if (w.sym(Q) != (w.sym(c) ^ w.sym(d) ^ w.sym(e))) continue;
                        const double J = w.vea(e, d, Q, c), X = w.vea(e, c, Q, d);
                        if (J == 0 && X == 0) continue;
                        const double s = sk > 0 ? 1.0 : -1.0;
                        const int K = std::abs(sk), sq = w.dig(q);
                        for (int a = 1; a <= w.nst; ++a) {
                            const double ck = w.C(K, a);
                            for (int sg = 0; sg < 2; ++sg) {
                                w.V(8, sg + 2 * sg + 4 * sq, a) += s * J * ck;  // e and d alike, c as q
                                w.V(8, sg + 2 * sq + 4 * sg, a) -= s * X * ck;  // e and c alike, d as q
                            }
                        }
                    }
                    for (int a = 1; a <= w.nst; ++a)
                        for (int j = 0; j < 8; ++j) {
                            // With both holes in one orbital their spins must differ, and the two
                            // orders of the spins are the same pair. Cases 4 and 5 have d alpha
                            // and c beta, with e alpha and beta, so the pair counts once for each
                            // spin of e.
                            if (d == c && j != 4 && j != 5) continue;
                            const int se = j & 1, sd = (j >> 1) & 1, sc = (j >> 2) & 1;
                            const double de =
                                w.eps(e, se, a) - w.eps(d, sd, a) - w.eps(c, sc, a) + w.eact[size_t(a - 1)] - w.e0(a);
                            // With iwgt equal to 1 the external takes the whole weight. Otherwise
                            // the holes take half each, which gives the orbital the full weight
                            // when c equals d.
                            if (OSGMCPT.iwgt == 1)
                                energy_rule(t, 4, &w.V(8, j, 1), 8, a, de, e, 0);
                            else
                                energy_rule(t, 4, &w.V(8, j, 1), 8, a, de, c, d);
                        }
                }
    });
    w.finish(" *** Heff2[(+1)-ionized] ***", 4);
}

// Two holes c and d both go to the active space, so there is no external. A case is the spin of d
// plus twice that of c.
void os_mcqdpt_p2(OsTerms& t) {
    Term w(t, "os_mcqdpt_p2", " *** (+2)-ionized ***", 4);
    if (w.nd == 0) {  // no doubly occupied hole, no tuple
        w.finish(" *** Heff2[(+2)-ionized] ***", 5);
        return;
    }
    // Two of the nel + 2 active electrons are taken out to reach a reference determinant: nel = 4
    // gives 6 * 5 / 2 = 15 pairs.
    const int32_t capsq = std::max((w.nel + 1) * (w.nel + 2) / 2, 1);
    std::vector<int32_t> lsq(size_t(3 * capsq));
    each_ionized(OSLUN.rp2, OSGMCPT.ndion[4], [&](int k, int32_t walk) {
        if (!Term::mine(k)) return;
        int32_t nsq = 0;
        os_make_cc_sq(capsq, nsq, walk, lsq.data(), w.pos.data(), w.occ.data());
        if (nsq == 0) return;
        w.active_energies();
        for (int c = 1; c <= w.nd; ++c)
            for (int d = 1; d <= w.nd; ++d) {
                w.zero();
                for (int x = 0; x < nsq; ++x) {
                    const int tt = lsq[size_t(3 * x)], q = lsq[size_t(3 * x + 1)], sk = lsq[size_t(3 * x + 2)];
                    const int T = w.orb(tt), Q = w.orb(q);
                    if ((w.sym(c) ^ w.sym(d) ^ w.sym(Q)) != w.sym(T)) continue;
                    const double J = w.vaa(Q, d, T, c), X = w.vaa(T, d, Q, c);
                    if (J == 0 && X == 0) continue;
                    const double s = sk > 0 ? 1.0 : -1.0;
                    const int K = std::abs(sk);
                    for (int a = 1; a <= w.nst; ++a) {
                        // In the direct term d takes the spin of q and c that of tt; the exchange
                        // term swaps the two spins and the sign. For equal spins both land in the
                        // same case and combine there.
                        w.V(4, w.dig(q) + 2 * w.dig(tt), a) -= s * J * w.C(K, a);
                        w.V(4, w.dig(tt) + 2 * w.dig(q), a) += s * X * w.C(K, a);
                    }
                }
                for (int a = 1; a <= w.nst; ++a)
                    for (int j : {0, 2, 3}) {
                        // Each pair of hole spin orbitals must count once. Case 2, d alpha and c
                        // beta, is taken for every ordered pair, so case 1 is left out: it is case
                        // 2 with c and d exchanged. Equal spins need d < c. For nd = 2 this makes
                        // 4 + 2 = 6, the number of pairs among 4 spin orbitals.
                        if (j != 2 && !(d < c)) continue;
                        const int sd = j & 1, sc = j >> 1;
                        const double de = -w.eps(d, sd, a) - w.eps(c, sc, a) + w.eact[size_t(a - 1)] - w.e0(a);
                        if (OSGMCPT.iwgt == 1)
                            energy_rule(t, 5, &w.V(4, j, 1), 4, a, de, 0, 0);
                        else
                            energy_rule(t, 5, &w.V(4, j, 1), 4, a, de, c, d);
                    }
            }
    });
    w.finish(" *** Heff2[(+2)-ionized] ***", 5);
}

// Two holes c and d go to two externals e and f, while the active determinant stays as it is. No
// list file is needed: the loop runs over the reference determinants, and the work is shared by e.
void os_mcqdpt_0r(OsTerms& t, int b1, int b2) {
    Term w(t, "os_mcqdpt_0r", " ***   0 -ionized (r) ***", 4);
    // The loops run over both orders of (e, f) and of (c, d). A tuple of equal spins is met four
    // times and one of mixed spins twice, so V is scaled by 1/2 or by the root of 1/2, and its
    // square by 1/4 or 1/2.
    const double half = 0.5, root = 0.7071067811865476;
    const bool krot = OSGMCPT.krot != 0;
    // Spins (e, c, f, d) of the four cases.
    const int spins[4][4] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    for (int e = w.elo; e <= w.ehi; ++e)
        for (int f = b1; f <= b2; ++f)
            for (int c = 1; c <= w.nd; ++c)
                for (int d = 1; d <= w.nd; ++d) {
                    if (w.sym(d) != (w.sym(e) ^ w.sym(f) ^ w.sym(c))) continue;
                    const double J = w.v2(c, d, e, f, b1), X = w.v2(d, c, e, f, b1);
                    if (J == 0 && X == 0) continue;
                    auto apply = [&](int K) {
                        for (int a = 1; a <= w.nst; ++a) {
                            const double ck = K > 0 ? w.C(K, a) : 1.0;
                            // Each case is assigned and not added to, so V needs no clearing
                            // between tuples or determinants.
                            w.V(4, 0, a) = w.V(4, 3, a) = (J - X) * ck * half;
                            w.V(4, 1, a) = w.V(4, 2, a) = J * ck * root;
                        }
                        for (int a = 1; a <= w.nst; ++a) {
                            // The active part is the determinant's zeroth-order energy less that
                            // of state a. For K = 0 it is left out, and the denominator then holds
                            // orbital energies alone.
                            const double act = K > 0 ? w.z.e0det[size_t((K - 1) + int64_t(w.ndet) * a)] - w.e0(a) : 0.0;
                            for (int j : {0, 2, 1, 3}) {
                                const int* sp = spins[j];
                                const double de = w.eps(e, sp[0], a) - w.eps(c, sp[1], a) + w.eps(f, sp[2], a) -
                                                  w.eps(d, sp[3], a) + act;
                                // The active part does not change, so the diagonal form is used
                                // and just element (a, a) is updated. Without that flag, the pass
                                // with K = 0 would put products of couplings with coefficient 1
                                // between different states.
                                if (OSGMCPT.iwgt == 1)
                                    energy_rule(t, 3, &w.V(4, j, 1), 4, a, de, e, f, true);
                                else
                                    energy_rule(t, 3, &w.V(4, j, 1), 4, a, de, c, d, true);
                            }
                        }
                    };
                    // When the denominator does not depend on K, the sum over determinants has
                    // C(K, a)^2 as its one varying factor, which adds up to 1 for a normalised
                    // state. One pass with coefficient 1 then stands for all of them.
                    if (krot)
                        apply(0);
                    else
                        for (int K = 1; K <= w.ndet; ++K) apply(K);
                }
    w.finish(" *** Heff2(0-ionized) ***", 3);
}

// One hole c and one active electron go to two externals. The result joins that of os_mcqdpt_m1 in
// block 2, and a case is the spin of f plus twice that of e plus four times that of c.
void os_mcqdpt_m1r(OsTerms& t, int b1, int b2) {
    Term w(t, "os_mcqdpt_m1r", " *** (-1)-ionized (r) ***", 8);
    const int32_t capp = cap_p(w.nel, w.na);
    std::vector<int32_t> lp(size_t(2 * capp));
    // The position in the record is not used: the externals are what is shared out here, so each
    // process has to walk all the determinants. Dealing these out as well would lose tuples.
    each_ionized(OSLUN.rm1, OSGMCPT.ndion[1], [&](int, int32_t walk) {
        int32_t np = 0;
        os_make_cc_p(capp, np, walk, lp.data(), w.pos.data(), w.occ.data());
        if (np == 0) return;
        w.active_energies();
        // Each pair e >= f of external orbitals is met twice over the processes and batches: with
        // b as e and this process's l as f, and with l as e and b as f. An even e + f takes the
        // first, an odd one the second, so that every process gets about the same share of the
        // pairs (blocks of f alone would give the first process the most). With l as e the
        // integrals are read through (fc|eT) = (eT|fc).
        for (int b = b1; b <= b2; ++b)
            for (int l = w.elo; l <= w.ehi; ++l) {
                // For b = 5 and l = 3 the sum is even and l is not above b, so e = 5 and f = 3;
                // the mirror image b = 3, l = 5 is skipped. For b = 3 and l = 4 the sum is odd and
                // l is above b, so e = 4 and f = 3. Equal orbitals have an even sum and are taken
                // once.
                const bool swap = l > b;
                if (((l + b) % 2 == 1) != swap) continue;
                const int e = swap ? l : b, f = swap ? b : l;
                for (int c = 1; c <= w.nd; ++c) {
                    w.zero();
                    bool any = false;
                    for (int x = 0; x < np; ++x) {
                        const int p = lp[size_t(2 * x)], sk = lp[size_t(2 * x + 1)];
                        const int T = w.orb(p);
                        if (w.sym(T) != (w.sym(e) ^ w.sym(f) ^ w.sym(c))) continue;
                        const double Jl = w.v2(c, T, l, b, b1), Xl = w.v2(T, c, l, b, b1);
                        const double J = swap ? Xl : Jl, X = swap ? Jl : Xl;
                        if (J == 0 && X == 0) continue;
                        any = true;
                        const double s = sk > 0 ? 1.0 : -1.0;
                        const int K = std::abs(sk), sp = w.dig(p);
                        for (int a = 1; a <= w.nst; ++a) {
                            const double ck = w.C(K, a);
                            for (int sg = 0; sg < 2; ++sg) {
                                w.V(8, sg + 2 * sp + 4 * sg, a) -= s * J * ck;  // f and c alike, e as p
                                w.V(8, sp + 2 * sg + 4 * sg, a) += s * X * ck;  // e and c alike, f as p
                            }
                        }
                    }
                    // A tuple that met no integral has V = 0 in every case: the energy rule passes
                    // it by (it could only count it as dropped with a negative THRGEN).
                    if (!any && OSGMCPT.thrgen >= 0) continue;
                    for (int a = 1; a <= w.nst; ++a)
                        for (int j = 0; j < 8; ++j) {
                            // For e = f just the cases with f alpha and e beta remain, one for
                            // each spin of c, since equal spins are forbidden in one orbital and
                            // the other order is the same pair.
                            if (j != 2 && j != 6 && !(f < e)) continue;
                            const int sf = j & 1, se = (j >> 1) & 1, sc = (j >> 2) & 1;
                            const double de =
                                w.eps(e, se, a) + w.eps(f, sf, a) - w.eps(c, sc, a) + w.eact[size_t(a - 1)] - w.e0(a);
                            if (OSGMCPT.iwgt == 1)
                                energy_rule(t, 2, &w.V(8, j, 1), 8, a, de, e, f);
                            else
                                energy_rule(t, 2, &w.V(8, j, 1), 8, a, de, c, 0);
                        }
                }
            }
    });
    w.finish(" *** Heff2[(-1)-ionized] ***", 2);
}

// Two active electrons go to two externals e and f, with no hole. A case is the spin of f plus
// twice that of e, and the weight goes to w2 unless iwgt equals 1.
void os_mcqdpt_m2r(OsTerms& t, int b1, int b2) {
    Term w(t, "os_mcqdpt_m2r", " *** (-2)-ionized (r) ***", 4);
    // The determinant has nel - 2 electrons and so free + 2 empty spin orbitals, from which a pair
    // is refilled. For na = 3 and nel = 4, free is 2 and there are 4 * 3 / 2 = 6 pairs.
    const int free = 2 * w.na - w.nel;
    const int32_t cappr = std::max((free + 2) * (free + 1) / 2, 1);
    std::vector<int32_t> lpr(size_t(3 * cappr));
    each_ionized(OSLUN.rm2, OSGMCPT.ndion[0], [&](int, int32_t walk) {
        int32_t npr = 0;
        os_make_cc_pr(cappr, npr, walk, lpr.data(), w.pos.data(), w.occ.data());
        if (npr == 0) return;
        w.active_energies();
        // The pairs e >= f shared between the two processes that meet them as in m1r. For e > f
        // the four spin cases of the pair come out of one pass: the case of e alpha and f beta
        // is the one that the ordered pair (f, e) would give with its spins the other way round
        // (its V has the opposite sign, which the energy rule's products do not see).
        for (int b = b1; b <= b2; ++b)
            for (int l = w.elo; l <= w.ehi; ++l) {
                const bool swap = l > b;
                if (((l + b) % 2 == 1) != swap) continue;
                const int e = swap ? l : b, f = swap ? b : l;
                w.zero();
                bool any = false;
                for (int x = 0; x < npr; ++x) {
                    const int p = lpr[size_t(3 * x)], r = lpr[size_t(3 * x + 1)], sk = lpr[size_t(3 * x + 2)];
                    const int P = w.orb(p), R = w.orb(r);
                    if ((w.sym(R) ^ w.sym(P)) != (w.sym(e) ^ w.sym(f))) continue;
                    const double Jl = w.v2(P, R, l, b, b1), Xl = w.v2(R, P, l, b, b1);
                    const double J = swap ? Xl : Jl, X = swap ? Jl : Xl;
                    if (J == 0 && X == 0) continue;
                    any = true;
                    const double s = sk > 0 ? 1.0 : -1.0;
                    const int K = std::abs(sk);
                    for (int a = 1; a <= w.nst; ++a) {
                        // In the direct term f takes the spin of p and e that of r; the exchange
                        // term has them the other way round. Two equal spins put both in one case,
                        // as the difference J - X.
                        w.V(4, w.dig(p) + 2 * w.dig(r), a) += s * J * w.C(K, a);
                        w.V(4, w.dig(r) + 2 * w.dig(p), a) -= s * X * w.C(K, a);
                    }
                }
                if (!any && OSGMCPT.thrgen >= 0) continue;  // V = 0 in every case, as in m1r
                for (int a = 1; a <= w.nst; ++a)
                    for (int j : {0, 2, 3, 1}) {
                        // Within one orbital, f alpha with e beta is the single pair allowed, so
                        // the other three cases need f below e.
                        if (j != 2 && !(f < e)) continue;
                        const int sf = j & 1, se = j >> 1;
                        const double de = w.eps(e, se, a) + w.eps(f, sf, a) + w.eact[size_t(a - 1)] - w.e0(a);
                        if (OSGMCPT.iwgt == 1)
                            energy_rule(t, 1, &w.V(4, j, 1), 4, a, de, e, f);
                        else
                            energy_rule(t, 1, &w.V(4, j, 1), 4, a, de, 0, 0);
                    }
            }
    });
    w.finish(" *** Heff2[(-2)-ionized] ***", 1);
}

}  // namespace korvid
