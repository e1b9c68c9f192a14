// The second-order effective Hamiltonian of the general perturbation step: the internal class
// (active-space determinants outside the reference reached by single and double replacements),
// then the one- and two-external classes, summed over processes and written to GMCHEF and GMCWGT.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "mrpt/gmc_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Takes the whole job down through abrt on whichever process calls it, but the text comes from the
// master alone, so a failure confined to another process ends the run without these lines.
[[noreturn]] void stop(const std::vector<std::string>& lines) {
    if (PAR.maswrk)
        for (const std::string& l : lines) fwrite(OSLUN.iw, "(1X,A)", l);
    abrt();
}

// CPU and wall seconds of one stage, printed by the master after its label.
struct Clock {
    double cpu0, wall0;
    Clock() { reset(); }
    void reset() {
        cpu0 = double(std::clock()) / CLOCKS_PER_SEC;
        wall0 = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // Reading does not restart the clock, so a stage that follows other work needs reset first.
    // CPU time is that of this process and wall time comes from a monotonic clock, so waiting on
    // other processes or on disk shows as a gap between the two.
    std::pair<double, double> read() const {
        const double cpu = double(std::clock()) / CLOCKS_PER_SEC,
                     wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        return {cpu - cpu0, wall - wall0};
    }
};

void time_line(const char* label, std::pair<double, double> t) {
    if (!PAR.maswrk) return;
    fwrite(OSLUN.iw, std::string("(A,' CPU/Wall time =',F15.2,' /',F15.2,' sec.')"), std::string(label), t.first,
           t.second);
    std::fflush(nullptr);
}

// The sign of an operator string (applied right to left) on an occupation vector, which it
// changes in place; false when a creation meets an occupied or an annihilation an empty one.
bool act(std::vector<int32_t>& occ, std::initializer_list<std::pair<int, bool>> ops, int& sign) {
    for (auto [k, create] : ops) {
        if (create == (occ[size_t(k - 1)] != 0)) return false;
        // Each operator picks up a minus sign for every occupied spin orbital below k, counted
        // after the earlier operators have acted. For occupation 1100, moving 1 to 3 annihilates
        // with none below and creates with orbital 2 below, giving 0110 with sign -1.
        int below = 0;
        for (int m = 1; m < k; ++m) below += occ[size_t(m - 1)];
        if (below & 1) sign = -sign;
        occ[size_t(k - 1)] = create ? 1 : 0;
    }
    return true;
}

// Every single and double replacement (within the active space, keeping spin and symmetry) of
// the determinant occ, handed to f with its occupation, its sign and the replaced spin orbitals.
template <typename F>
void replacements(const std::vector<int32_t>& occ, F f) {
    const int n = OSGLOBAL.nso;
    const Ossomo& so = OSSOMO;
    std::vector<int> o, u;
    for (int k = 1; k <= n; ++k) (occ[size_t(k - 1)] ? o : u).push_back(k);
    std::vector<int32_t> w;
    for (int i : o)
        for (int a : u) {
            if (so.mospn[size_t(a)] != so.mospn[size_t(i)] || so.sym[size_t(a)] != so.sym[size_t(i)]) continue;
            w = occ;
            int sign = 1;
            if (act(w, {{i, false}, {a, true}}, sign)) f(w, sign, i, 0, a, 0);
        }
    for (size_t x = 0; x < o.size(); ++x)
        for (size_t y = 0; y < x; ++y) {
            const int i = o[x], j = o[y];  // i > j
            for (size_t p = 0; p < u.size(); ++p)
                for (size_t q = 0; q < p; ++q) {
                    const int a = u[p], b = u[q];  // a > b
                    // Irreps combine by exclusive or, so three of them fix the fourth: with i, j
                    // and a in irreps 1, 2 and 0, b has to be in irrep 3.
                    if (so.sym[size_t(b)] != (so.sym[size_t(i)] ^ so.sym[size_t(j)] ^ so.sym[size_t(a)])) continue;
                    const int si = so.mospn[size_t(i)], sj = so.mospn[size_t(j)], sa = so.mospn[size_t(a)],
                              sb = so.mospn[size_t(b)];
                    // The two created spins must match the two annihilated ones as a pair, in
                    // either order. When all four spins are equal both pairings hold, and
                    // os_mcqdpt_int_calc_sd then takes a direct and an exchange integral.
                    if (!((sb == si && sa == sj) || (sb == sj && sa == si))) continue;
                    w = occ;
                    int sign = 1;
                    // This order builds the string a+ b+ j i. The direct-minus-exchange sign in
                    // os_mcqdpt_int_calc_sd relies on it; swapping two operators here would flip
                    // the sign of the double couplings.
                    if (act(w, {{i, false}, {j, false}, {b, true}, {a, true}}, sign)) f(w, sign, i, j, a, b);
                }
        }
}

// True when the reference determinant has a coefficient above thrgen in at least one state. The
// construction and the calculation pass both screen with this test, so the determinants flagged by
// the first are those the second can couple to.
bool leading(const OsZeroth& z, int det) {
    const int ndet = OSGMCPT.ndet;
    for (int m = 1; m <= z.nst; ++m)
        if (std::fabs(z.c[size_t((det - 1) + int64_t(ndet) * (m - 1))]) > OSGMCPT.thrgen) return true;
    return false;
}

}  // namespace

// Marks the walks r0..r1 that the leading references reach and that lie outside the reference
// space. It returns this process's count, while total receives the sum over processes. That sum is
// collective, so a process with an empty range has to make the call too.
int64_t os_mcqdpt_int_make_sd(int32_t r0, int32_t r1, int64_t& total, const OsZeroth& z, std::vector<int32_t>& flag) {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        fwrite(OSLUN.iw, "(1X,'*** Internal ***')");
        fwrite(OSLUN.iw, "(1X,'SD-determinant construction')");
        ut_init_time();
    }
    flag.assign(size_t(std::max(r1 - r0 + 1, 1)), 0);
    int64_t local = 0;
    if (r0 <= r1) {
        std::vector<int32_t> ref(size_t(std::max(OSGMCPT.ndet, 1)));
        seqrew(OSLUN.ref);
        os_lab_read(OSLUN.ref, OSGMCPT.ndet, ref.data());
        std::vector<int32_t> occ(size_t(std::max(OSGLOBAL.nso, 1)));
        for (int I = 1; I <= OSGMCPT.ndet; ++I) {
            if (!leading(z, I)) continue;
            os_det2occi(ref[size_t(I - 1)], occ.data(), 0);
            // A determinant reached from several references is marked again with the same value,
            // so the later count takes it once.
            replacements(occ, [&](const std::vector<int32_t>& w, int, int, int, int, int) {
                int32_t walk = 0;
                os_occ2deti(walk, w.data(), -4);
                if (walk >= r0 && walk <= r1) flag[size_t(walk - r0)] = -1;
            });
        }
        // Replacing orbitals in one reference often gives another reference, so the marks of
        // reference determinants are taken back. This runs over all of them, including those
        // leading() skipped, and has to follow the marking loop.
        for (int I = 1; I <= OSGMCPT.ndet; ++I) {
            os_det2occi(ref[size_t(I - 1)], occ.data(), 0);
            int32_t walk = 0;
            os_occ2deti(walk, occ.data(), -4);
            if (walk >= r0 && walk <= r1) flag[size_t(walk - r0)] = 0;
        }
        for (int32_t w = r0; w <= r1; ++w) local += flag[size_t(w - r0)] != 0;
    }
    total = local;
    if (PAR.goparr()) {
        // The count travels through the floating-point global sum and is rounded back to an
        // integer.
        double t = double(total);
        pxj_gsumf(5000, &t, 1);
        total = int64_t(t + 0.5);
    }
    if (PAR.maswrk) fwrite(OSLUN.iw, "(1X,'Dimension of internal CISD space     =',I10,'  (after screening)')", total);
    if (timed) ut_report_time();
    return local;
}

// Handles determinants i0..i1 of the n flagged in r0..r1: it gathers their couplings with the
// reference states in x, then contracts x with itself over the energy denominators into the third
// block of t.heff. Nothing here is summed over processes, so each process may make a different
// number of these calls.
void os_mcqdpt_int_calc_sd(int32_t r0, int32_t r1, int64_t n, int64_t i0, int64_t i1, OsTerms& t,
                           std::vector<int32_t>& flag, std::vector<double>& w1) {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        fwrite(OSLUN.iw, "(1X,'SD-determinant calculation')");
        ut_init_time();
    }
    const OsZeroth& z = *t.z;
    const int nst = t.nst, ndet = OSGMCPT.ndet, nd = OSGLOBAL.ndoc, na = OSGLOBAL.nmoact, ni = nd + na,
              nc = OSGLOBAL.ncor, nso = OSGLOBAL.nso;
    if (r0 <= r1 && n > 0 && i0 <= i1) {
        const int64_t nb = i1 - i0 + 1;
        std::vector<double> x(size_t(nb) * nst, 0.0);
        std::vector<int32_t> walks(static_cast<size_t>(nb));
        int64_t c = 0;
        for (int32_t w = r0; w <= r1; ++w) {
            // The nonzero flags are renumbered for this batch: a position from 1 inside it, -1
            // outside. Outside ones must stay nonzero, or the next batch would miscount. With n =
            // 5, i0 = 3 and i1 = 4 the flags become -1, -1, 1, 2, -1.
            int32_t& f = flag[size_t(w - r0)];
            if (f == 0) continue;
            ++c;
            if (c >= i0 && c <= i1) {
                f = int32_t(c - i0 + 1);
                walks[size_t(c - i0)] = w;
            } else {
                f = -1;
            }
        }
        if (c != n) stop({"n/=ncisd"});
        const Ossomo& so = OSSOMO;
        auto orb = [&](int k) { return nd + so.orb[size_t(k)]; };
        // The first and third indices run over active orbitals only and are shifted by nd, while
        // the second and fourth cover doubly occupied and active ones. All four are passed as
        // internal orbital numbers.
        auto vaa = [&](int p, int r, int u, int s) {
            return t.vaa[size_t((p - nd - 1) + na * ((r - 1) + int64_t(ni) * ((u - nd - 1) + int64_t(na) * (s - 1))))];
        };
        std::vector<int32_t> ref(size_t(std::max(ndet, 1))), occ(size_t(std::max(nso, 1)));
        seqrew(OSLUN.ref);
        os_lab_read(OSLUN.ref, ndet, ref.data());
        for (int I = 1; I <= ndet; ++I) {
            if (!leading(z, I)) continue;
            os_det2occi(ref[size_t(I - 1)], occ.data(), 0);
            replacements(occ, [&](const std::vector<int32_t>& d, int sign, int i, int j, int a, int b) {
                int32_t walk = 0;
                os_occ2deti(walk, d.data(), -4);
                if (walk < r0 || walk > r1) return;
                // Zero means a reference determinant or one that was not flagged, and -1 one that
                // belongs to another batch; neither has a row in x.
                const int at = flag[size_t(walk - r0)];
                if (at <= 0) return;
                double h = 0;
                if (j == 0) {
                    const int p = orb(i), q = orb(a);
                    // A single replacement couples through t.f plus the Coulomb and same-spin
                    // exchange terms of the occupied active spin orbitals. The sum visits no
                    // doubly occupied orbital, so their field has to be in t.f already. The
                    // replaced orbital needs no exclusion: for k = i both terms are the same
                    // integral and cancel.
                    h = t.f[size_t((q - 1) + nc * (p - 1))];
                    for (int k = 1; k <= nso; ++k) {
                        if (!occ[size_t(k - 1)]) continue;
                        const int J = orb(k);
                        h += vaa(q, p, J, J);
                        if (so.mospn[size_t(k)] == so.mospn[size_t(a)]) h -= vaa(q, J, J, p);
                    }
                } else {
                    const int si = so.mospn[size_t(i)], sj = so.mospn[size_t(j)], sa = so.mospn[size_t(a)],
                              sb = so.mospn[size_t(b)];
                    // Direct and exchange parts are each allowed by spin. With i and b alpha, j
                    // and a beta, only the second line contributes; with four equal spins both do.
                    if (sa == si && sb == sj) h += vaa(orb(a), orb(i), orb(b), orb(j));
                    if (sa == sj && sb == si) h -= vaa(orb(a), orb(j), orb(b), orb(i));
                }
                h *= sign;
                for (int m = 1; m <= nst; ++m)
                    x[size_t((at - 1) + nb * (m - 1))] += h * z.c[size_t((I - 1) + int64_t(ndet) * (m - 1))];
            });
        }
        const Osgmcpt& g = OSGMCPT;
        std::vector<int32_t> docc(size_t(std::max(nso, 1)));
        for (int m = 1; m <= nst; ++m)
            for (int64_t k = 0; k < nb; ++k) {
                os_det2occi(walks[size_t(k)], docc.data(), -4);
                double e = 0;
                // Orbital energies depend on spin and on the state: the block for state m starts
                // at 2 * m, so the first pair of blocks, index 0, is not used here.
                for (int s = 1; s <= nso; ++s)
                    if (docc[size_t(s - 1)])
                        e += z.eps[size_t((orb(s) - 1) + nc * ((so.mospn[size_t(s)] - 1) + 2 * m))];
                // The zeroth-order energy of state m is compared with the determinant's energy in
                // that same state's orbital energies, hence column m of e0ref.
                const double delta = z.e0ref[size_t((m - 1) + int64_t(nst) * m)] - e;
                // The shift grows as the denominator shrinks, which damps near-degenerate terms
                // and barely touches the rest. With edshft = 0.02, delta = -1 becomes -1.02, but
                // delta = -0.1 becomes -0.3.
                const double dp = delta + (g.edshft != 0 ? g.edshft / delta : 0.0);
                const double xm = x[size_t(k + nb * (m - 1))], amp = xm / dp;
                bool kept = false;
                for (int nn = 1; nn <= nst; ++nn) {
                    OSGMCPT.ampmax = std::max(OSGMCPT.ampmax, std::fabs(amp));
                    // The test does not depend on nn, so a determinant enters the whole column m
                    // or none of it. Row nn and column m share the denominator of state m, so the
                    // block need not be symmetric.
                    if (std::fabs(dp) > g.thrde && std::fabs(amp) < g.thrhde) {
                        t.heff[size_t((nn - 1) + nst * ((m - 1) + int64_t(nst) * 2))] +=
                            amp * x[size_t(k + nb * (nn - 1))];
                        kept = true;
                    }
                }
                // Counted per state, so one determinant can add up to nst. Rejected terms whose
                // coupling is at or below thrgen are not counted.
                if (!kept && std::fabs(xm) > g.thrgen) ++t.dropped;
                // Added once per determinant and state, outside the loop over nn, because it is
                // the squared first-order amplitude and not a matrix element.
                if (kept && g.iwgt != 0) w1[size_t(m - 1)] += amp * amp;
            }
    }
    if (OSLUN.lpout < 0 && PAR.maswrk) {
        fwrite(OSLUN.iw, "(1X,'*** Heff2(internal) ***')");
        ut_rmat_print_2(OSLUN.iw, &t.heff[size_t(nst) * nst * 2], 'R', nst, 1, nst, 1, nst, 1, 1);
    }
    if (timed) ut_report_time();
}

// Splits the active-space walks over processes and then over niloop macro loops, each of which
// flags its range and works through the flagged determinants in batches. Every process runs all
// niloop passes, even on empty ranges, because the construction step holds a global sum.
void os_mcqdpt_internal(OsTerms& t, std::vector<double>& w1, std::pair<double, double>& total) {
    const int32_t ntot = OSGRAPH.ndint[0];
    const int np = std::max<int>(PAR.nproc, 1), me = PAR.goparr() ? PAR.me : 0;
    // The first extra processes take one walk more. Ten walks on four processes give 1-3, 4-6, 7-8
    // and 9-10.
    const int32_t share = ntot / np, extra = ntot % np;
    const int32_t first = 1 + me * share + std::min(me, extra), last = first + share + (me < extra ? 1 : 0) - 1;
    const bool master = PAR.maswrk != 0;
    const int niloop = OSGMCPT.niloop;
    if (master) {
        fwrite(OSLUN.iw, "(/,1X,'Internal:')");
        fwrite(OSLUN.iw, "(1X,'# of macro loops for internal contribution =',I10)", niloop);
    }
    if (niloop <= 0) return;
    // Rounded up so that niloop chunks cover the range: walks 1..10 in three loops give 1-4, 5-8
    // and 9-10. With few walks the later loops get r0 > r1, which the called routines accept as
    // empty.
    const int32_t chunk = (last - first) / niloop + 1;
    for (int loop = 0; loop < niloop; ++loop) {
        const int32_t r0 = first + loop * chunk, r1 = loop == niloop - 1 ? last : std::min(last, r0 + chunk - 1);
        std::vector<int32_t> flag;
        const int64_t words = std::max(r1 - r0 + 1, 0);
        // The arrays themselves are vectors; getfm and retfm here only book their size against the
        // pool, so that gotfm gives a realistic remainder for the batch size. Each booking needs
        // its matching release.
        getfm(words);
        Clock clock;
        int64_t all = 0;
        const int64_t n = os_mcqdpt_int_make_sd(r0, r1, all, *t.z, flag);
        const auto space = clock.read();
        std::pair<double, double> terms{0, 0};
        if (n > 0) {
            const int na = OSGLOBAL.nelact, nh = 2 * OSGLOBAL.nmoact - na;
            // Upper bound on the replacements of one determinant, before spin and symmetry: with 4
            // electrons and 4 holes, 16 singles and 36 doubles.
            const int64_t lsd = int64_t(na) * nh + int64_t(na) * (na - 1) * nh * (nh - 1) / 4;
            getfm(2 * lsd);
            const int64_t nfree = gotfm();
            if (nfree < 1) {
                if (master) {
                    fwrite(OSLUN.iw, "(1X,'Remaining memory <= 0')");
                    fwrite(OSLUN.iw, "(1X,'nremai =',I20)", nfree);
                }
                abrt();
            }
            // A determinant is charged nst + 2 words. With n = 1000, nst = 2 and 1600 words free,
            // b is 400 and there are three batches. Every batch repeats the full pass over the
            // references, so the cost grows with their number, which is capped at 50.
            const int64_t b = std::max<int64_t>(std::min<int64_t>(n, nfree / (t.nst + 2)), 1);
            const int64_t loops = (n - 1) / b + 1;
            if (master) fwrite(OSLUN.iw, "(1X,'# of micro loops for internal contribution =',I10)", loops);
            if (loops > 50) {
                if (master) fwrite(OSLUN.iw, "(1X,'Too many loops.')");
                abrt();
            }
            getfm(b * (t.nst + 2));
            clock.reset();
            for (int64_t i0 = 1; i0 <= n; i0 += b)
                os_mcqdpt_int_calc_sd(r0, r1, n, i0, std::min(i0 + b - 1, n), t, flag, w1);
            terms = clock.read();
            retfm(b * (t.nst + 2));
            retfm(2 * lsd);
        }
        total.first += space.first + terms.first;
        total.second += space.second + terms.second;
        time_line(" Space construction:", space);
        time_line(" Internal terms:    ", terms);
        retfm(words);
    }
}

void os_sort_mcqdpt() {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        os_banner(" Routine os_sort_mcqdpt ", 45);
        ut_init_time();
    }
    const int nc = OSGLOBAL.ncor;
    std::vector<int32_t> sym(size_t(std::max(nc, 1)));
    // The labels of record SOSYM count from 1 and include the frozen core; the file gets them from
    // 0, starting at the first orbital after it. os_mcqdptx reads them back, so this has to run
    // first.
    for (int p = 1; p <= nc; ++p) sym[size_t(p - 1)] = SOSYM.irpmo[size_t(OSGLOBAL.nmofzc + p)] - 1;
    seqrew(OSLUN.mos);
    os_lab_write(OSLUN.mos, nc, sym.data());
    if (timed) ut_report_time();
}

// Loads the zeroth order and the integrals, adds each class of intermediate determinants to
// t.heff, sums over processes and writes the result. The internal and one-external classes use vaa
// and vea, which are then dropped to make room for the two-external batches.
void os_mcqdptx(OsTerms& t, OsZeroth& z) {
    const bool master = PAR.maswrk != 0, timed = OSLUN.lpout == 1 && master;
    if (timed) {
        os_banner(" Routine os_mcqdptx ", 49);
        ut_init_time();
    }
    if (master) fwrite(OSLUN.iw, "(/,1X,'*** GMC-QDPT computation')");
    const Osglobal& g = OSGLOBAL;
    Osgmcpt& m = OSGMCPT;
    const int nst = m.nst, ndet = m.ndet, nd = g.ndoc, na = g.nmoact, ni = nd + na, nc = g.ncor, next = nc - ni;
    // The zeroth order from its files.
    z.nst = nst;
    z.na = na;
    z.c.assign(size_t(ndet) * nst, 0.0);
    seqrew(OSLUN.ei1);
    os_val_read(OSLUN.ei1, int64_t(z.c.size()), z.c.data());
    z.eps.assign(size_t(nc) * 2 * (nst + 1), 0.0);
    seqrew(OSLUN.eob);
    os_val_read(OSLUN.eob, int64_t(z.eps.size()), z.eps.data());
    z.e0det.assign(size_t(ndet) * (nst + 1), 0.0);
    seqrew(OSLUN.edt);
    os_val_read(OSLUN.edt, int64_t(z.e0det.size()), z.e0det.data());
    z.e0ref.assign(size_t(nst) * (nst + 1), 0.0);
    seqrew(OSLUN.erf);
    os_val_read(OSLUN.erf, int64_t(z.e0ref.size()), z.e0ref.data());
    std::vector<int32_t> sym(size_t(std::max(nc, 1)));
    seqrew(OSLUN.mos);
    os_lab_read(OSLUN.mos, nc, sym.data());

    // This process's block of external orbitals.
    const int np = PAR.goparr() ? std::max<int>(PAR.nproc, 1) : 1, me = PAR.goparr() ? PAR.me : 0;
    OSGLOBAL.rloc = os_external_block(ni, next, np, me);
    const int nloc = std::max(OSGLOBAL.rloc[1] - OSGLOBAL.rloc[0] + 1, 0);

    const int64_t wvaa = int64_t(na) * ni * na * ni, wvea = int64_t(next) * ni * na * ni;
    getfm(wvaa + wvea);
    Clock clock;
    std::vector<double> f, vaa, vea;
    const bool dist = g.distrib != 0;
    if (dist) {
        // The fetch buffer: at least one VOOO column, at most all of them.
        const int nocc = g.nmofzc + ni;
        const int64_t npair = int64_t(nocc) * (nocc + 1) / 2, sq = int64_t(nc) * nc;
        const int64_t nbuf = std::max<int64_t>(npair, std::min<int64_t>(int64_t(nocc) * npair * next, gotfm() - sq));
        getfm(sq + nbuf);
        os_mcqdpt_read_intx_par(nbuf, f, vaa, vea);
        retfm(sq + nbuf);
    } else {
        os_mcqdpt_read_intx(f, vaa, vea);
    }
    if (master) {
        const auto rt = clock.read();
        fwrite(OSLUN.iw, "(/,1X,'(Integral reading: ',' CPU/Wall time =',F15.2,' /',F15.2,' sec.)')", rt.first,
               rt.second);
        std::fflush(nullptr);
    }
    // The integral arrays are moved into t, so the local vectors must not be used afterwards.
    os_terms_init(t, z, std::move(f), std::move(vaa), std::move(vea));
    for (int p = 1; p <= nc; ++p) t.sym[size_t(p)] = sym[size_t(p - 1)];
    std::vector<double> w1(size_t(nst), 0.0);
    std::pair<double, double> total{0, 0};
    auto timed_call = [&](const char* label, auto&& call) {
        Clock c;
        call();
        const auto tt = c.read();
        total.first += tt.first;
        total.second += tt.second;
        time_line(label, tt);
    };

    // The internal class whenever the reference space can miss active-space determinants.
    const int nh = 2 * na - g.nelact;
    if ((m.nexcit < g.nelact && m.nexcit < nh) || m.thrwgt >= 0) os_mcqdpt_internal(t, w1, total);

    if (master) fwrite(OSLUN.iw, "(/,1X,'One-external:')");
    timed_call("   0 -ionized terms:", [&] { os_mcqdpt_0(t); });
    timed_call(" (-1)-ionized terms:", [&] { os_mcqdpt_m1(t); });
    timed_call(" (+1)-ionized terms:", [&] { os_mcqdpt_p1_1(t); });
    timed_call(" (+1)-ionized terms:", [&] { os_mcqdpt_p1_2(t); });
    timed_call(" (+2)-ionized terms:", [&] { os_mcqdpt_p2(t); });
    // clear alone would keep the memory, so shrink_to_fit follows before the booking is returned.
    // The batch size below is taken from the pool freed here.
    t.vaa.clear();
    t.vaa.shrink_to_fit();
    t.vea.clear();
    t.vea.shrink_to_fit();
    retfm(wvaa + wvea);

    // Two-external classes in batches of external orbitals sized to the free pool.
    const int64_t s2 = int64_t(next) * ni * ni;
    const int64_t work = (dist ? int64_t(next) * next : 3 * s2) + 2 * nst + 8 * nst +
                         std::max<int64_t>(3 * int64_t(nh + 2) * (nh + 1) / 2, 2 * int64_t(nh + 1)) +
                         std::min<int64_t>(std::max(m.ndion[1], m.ndion[0]), 5000000);
    // Booked before gotfm is asked, so that the batches are sized from what remains beside the
    // work arrays.
    getfm(work);
    int64_t kbuf = 0;
    // A process without external orbitals of its own needs no room for a batch. It offers the full
    // next, which avoids a division by zero and keeps it from lowering the common minimum.
    if (next > 0) kbuf = nloc == 0 ? next : std::min<int64_t>(gotfm() / (int64_t(nloc) * ni * ni), next);
    if (PAR.goparr()) {
        // One batch sequence for all processes: the smallest batch size.
        std::vector<double> all(size_t(np), 0.0);
        // Each process fills its own slot and the global sum turns the array into a list of all
        // offers. Offers of 40 and 25 give 25, so 60 external orbitals go in batches of 25, 25 and
        // 10 everywhere.
        all[size_t(me)] = double(kbuf);
        pxj_gsumf(5000, all.data(), np);
        kbuf = int64_t(*std::min_element(all.begin(), all.end()) + 0.5);
    }
    if (next > 0 && kbuf < 1) {
        if (master) {
            fwrite(OSLUN.iw, "(1X,'*** Error stop in sub.os_mcqdptx ***')");
            fwrite(OSLUN.iw, "(1X,'kbuf =',I10)", kbuf);
        }
        abrt();
    }
    const int64_t wv = int64_t(nloc) * ni * ni * std::max<int64_t>(kbuf, 0);
    getfm(wv);
    if (master) fwrite(OSLUN.iw, "(/,1X,'Two-external:')");
    if (!dist) seqrew(OSLUN.te2);
    int t0 = ni + 1;
    do {
        // Without external orbitals the range is empty, t1 = t0 - 1, and the loop body still runs
        // once before t0 > nc ends it. Otherwise kbuf is at least 1 here, which guarantees
        // progress.
        const int t1 = next > 0 ? int(std::min<int64_t>(t0 + kbuf - 1, nc)) : t0 - 1;
        if (dist)
            os_mcqdpt_read_intrx_par(t0, t1, t.v2);
        else
            os_mcqdpt_read_intrx(t0, t1, t.v2);
        timed_call("   0 -ionized terms:", [&] { os_mcqdpt_0r(t, t0, t1); });
        timed_call(" (-1)-ionized terms:", [&] { os_mcqdpt_m1r(t, t0, t1); });
        timed_call(" (-2)-ionized terms:", [&] { os_mcqdpt_m2r(t, t0, t1); });
        t0 = t1 + 1;
    } while (t0 <= nc);
    retfm(wv);
    retfm(work);
    // Covers the internal class and the timed class calls; reading the integrals, including that
    // of each two-external batch, is left out.
    time_line("\n Total time:        ", total);

    const int nw = std::max(g.rwgt[0], 0);
    std::vector<double> q(size_t(nw) * nw * nst, 0.0);
    if (PAR.goparr()) {
        // Until this point t.heff holds this process's share alone, so the sum must come before
        // the write. The iwgt branch has to be taken alike on all processes, since the sums inside
        // it are collective.
        pxj_gsumf(5000, t.heff.data(), int64_t(t.heff.size()));
        if (m.iwgt != 0) {
            pxj_gsumf(5000, w1.data(), nst);
            pxj_gsumf(5000, t.w2.data(), nst);
            if (!t.wgt.empty()) pxj_gsumf(5000, t.wgt.data(), int64_t(t.wgt.size()));
            if (!q.empty()) pxj_gsumf(5000, q.data(), int64_t(q.size()));
        }
        double d = double(t.dropped);
        pxj_gsumf(5000, &d, 1);
        t.dropped = int64_t(d + 0.5);
    }
    m.ndrop = t.dropped;
    seqrew(OSLUN.hef);
    os_val_write(OSLUN.hef, int64_t(t.heff.size()), t.heff.data());
    if (m.iwgt != 0) {
        seqrew(OSLUN.wgt);
        // Lengths are in bytes, 8 per double. The parts carry no labels, so a reader has to follow
        // this order and these sizes.
        sqwrit_parts(OSLUN.wgt, {{w1.data(), 8 * int64_t(nst)},
                                 {t.w2.data(), 8 * int64_t(nst)},
                                 {t.wgt.data(), 8 * int64_t(t.wgt.size())},
                                 {q.data(), 8 * int64_t(q.size())}});
    }
    if (timed) {
        fwrite(OSLUN.iw, "(1X,'*** Total time for GMC-QDPT ***')");
        ut_report_time();
    }
}

}  // namespace korvid
