// The reference CI: active integrals of the MCSCF, the Hamiltonian over the strings, its
// direct diagonalisation with spin selection, the spin of CI vectors and its projection, root
// following by overlap, and the Davidson solver for the larger spaces.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "ci/det.h"
#include "core/blas.h"
#include "core/cpu.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/detwfn.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mrpt/gmc_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Column-major position of element (p,q,r,s), with one-based indices and p running fastest. For n
// = 3, (2,1,1,3) gives 1 + 3*(0 + 3*(0 + 3*2)) = 55. The sums are widened to 64 bits before each
// multiplication by n, so large n does not overflow an int.
int64_t idx4(int n, int p, int q, int r, int s) {
    return (p - 1) + int64_t(n) * ((q - 1) + int64_t(n) * ((r - 1) + int64_t(n) * (s - 1)));
}

// Formats reach the listing from the master alone, but abrt() is outside that test, so every
// process that gets here ends. Callers rely on no return: the code after a stop() assumes that its
// condition did not hold.
[[noreturn]] void stop(const std::vector<std::string>& fmts) {
    if (PAR.maswrk)
        for (const auto& f : fmts) fwrite(OSLUN.iw, f);
    abrt();
}

// Inverts S(S+1) = s2, so s2 = 2 gives sqrt(2.25) - 0.5 = 1. An expectation value that rounding
// has pushed slightly below zero is raised to zero first, giving S = 0.
double spin_of(double s2) { return std::sqrt(std::max(s2, 0.0) + 0.25) - 0.5; }

// Accepts a computed spin that belongs to the wanted multiplicity. For mult = 3, st is 1 and the
// open interval is 0.9 to 1.9, so the neighbouring spins 0 and 2 both fall outside. The interval
// is lopsided: some admixture of higher spin is tolerated, hardly any of lower spin.
bool in_window(double s) {
    const double st = (OSGLOBAL.mult - 1) / 2.0;
    return st - 0.1 < s && s < st + 0.9;
}

// Loads the occupation words of the determinants, two per determinant, so that determinant i
// (zero-based) owns bits[2i] and bits[2i+1]. The rewind lets callers repeat the read at any point,
// and the minimum size keeps data() usable when ndet is zero.
void read_bits(std::vector<int32_t>& bits) {
    bits.assign(size_t(2 * std::max(OSGMCPT.ndet, 1)), 0);
    seqrew(OSLUN.roc);
    os_lab_read(OSLUN.roc, 2 * OSGMCPT.ndet, bits.data());
}

// The state block of a listing: its line, headings and the determinants above the cut.
void state_block(int m, double e, double s, const double* c, const std::vector<int32_t>& bits, double cut) {
    const int iw = OSLUN.iw, ndet = OSGMCPT.ndet;
    fwrite(iw, "(1X)");
    fwrite(iw, "(1X,'State #',I5,'  Energy =',F18.9,'  S =',F7.3)", m, e, s);
    fwrite(iw, "(1X)");
    fwrite(iw, "(6X,'Det',6X,'Coef',4X,'Occupancy (Ignoring core)')");
    fwrite(iw, "(6X,'---',6X,'----',4X,'--------- --------- -----')");
    int32_t occ[OS_MXSO] = {};
    for (int i = 0; i < ndet; ++i) {
        // The cut applies to the magnitude and is exclusive: a coefficient equal to it is left
        // out. Determinant numbers are printed one-based.
        if (std::fabs(c[i]) <= cut) continue;
        os_int2occ(occ, &bits[size_t(2 * i)]);
        os_print_string(i + 1, c[i], occ, 0);
    }
}

}  // namespace

// ---- integrals ---------------------------------------------------------------------------------

void yrv_rdci12(std::vector<double>& h, std::vector<double>& g, int c, int n) {
    // p counts the symmetric pairs i >= j and p2 the symmetric pairs of those pairs. For n = 4
    // these are 10 and 55, the lengths of the packed one- and two-electron arrays.
    const int p = n * (n + 1) / 2;
    const int64_t p2 = int64_t(p) * (p + 1) / 2, nintmx = INTFIL.nintmx;
    // The buffer length depends on the integral source: with GMCPXJ it covers a triangle over core
    // and active orbitals together, otherwise one record of nintmx values. The allocation below
    // also makes it at least p long.
    const int64_t nbuf = GMCPXJ ? int64_t(c + n) * (c + n + 1) / 2 : nintmx;
    std::vector<double> h1(size_t(std::max(p, 1))), h2(size_t(std::max<int64_t>(p2, 1))),
        buf(size_t(std::max<int64_t>(nbuf, p)));
    std::vector<int32_t> ia(size_t(std::max(p, 1))), labels(size_t(std::max<int64_t>(2 * nintmx, 1)));
    rdci12(GMCPXJ, IOFILE.ipk, h1.data(), h2.data(), c, n, p, p2, ia.data(), buf.data(), labels.data(), nintmx);
    // One-based position in a packed triangle, whichever index is larger: tri(3,2) and tri(2,3)
    // are both 3*2/2 + 2 = 5. Applied twice it also addresses pairs of pairs.
    auto tri = [](int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; };
    h.assign(size_t(n) * size_t(n), 0.0);
    g.assign(size_t(n) * n * n * n, 0.0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) h[size_t((i - 1) + n * (j - 1))] = h1[size_t(tri(i, j) - 1)];
    // Expands the packed integrals to the full n^4 array. Since tri ignores the order of its
    // arguments, the equivalent permutations of (ij|kl) read the same packed element, and later
    // loops can index g without sorting their indices.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= n; ++l) g[size_t(idx4(n, i, j, k, l))] = h2[size_t(tri(tri(i, j), tri(k, l)) - 1)];
}

void os_read_int_mcscf(std::vector<double>& hp, std::vector<double>& g, double& ecore) {
    const int c = DETWFN.ncore, n = DETWFN.nact;
    std::vector<double> h;
    // From here g holds the full, unhalved (pq|rs). The correction to hp below needs it in that
    // state, so it has to come before the scaling of g.
    yrv_rdci12(h, g, c, n);
    hp = h;
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q) {
            // Subtracts half of sum_r (pr|rq) from h(p,q). This is the standard shift that appears
            // when the two-electron operator is written as products of excitation operators E_pq
            // E_rs: reordering the operators leaves a one-electron remainder, which is absorbed
            // here.
            double s = 0;
            for (int r = 1; r <= n; ++r) s += g[size_t(idx4(n, p, r, r, q))];
            hp[size_t((p - 1) + n * (q - 1))] -= 0.5 * s;
        }
    const double thr = OSGLOBAL.threri;
    // The factor one half of the two-electron energy is folded into g here, and the threshold is
    // tested again on the halved values below. An integral therefore survives only if its original
    // magnitude is at least 2*thr: with thr = 1e-10, 1.5e-10 passes the first test, becomes
    // 0.75e-10 and is then zeroed.
    for (double& x : g) x = std::fabs(x) < thr ? 0.0 : 0.5 * x;
    for (double& x : g)
        if (std::fabs(x) < thr) x = 0.0;
    for (double& x : hp)
        if (std::fabs(x) < thr) x = 0.0;
    // No further constant comes with these integrals, so in the MCSCF mode total energies are the
    // eigenvalues shifted by encsum alone.
    ecore = 0;
}

// ---- spin -----------------------------------------------------------------------------------------

namespace {

void s2_times(int nv, const double* v, double* y) { os_str_s2(nv, v, y); }

}  // namespace

// Returns S, not S squared, for each of nv columns of length ndet. The quotient v.S2v / v.v makes
// normalisation unnecessary, and a zero vector yields 0 instead of a division by zero. A mixture
// gives an in-between number: equal weights of singlet and triplet have <S2> = 1, hence S = 0.618.
void os_s2_calc(int nv, const double* v, double* s) {
    const int ndet = OSGMCPT.ndet;
    std::vector<double> y(size_t(ndet) * size_t(std::max(nv, 1)));
    s2_times(nv, v, y.data());
    for (int k = 0; k < nv; ++k) {
        double nu = 0, vy = 0;
        for (int i = 0; i < ndet; ++i) {
            nu += v[size_t(i) + size_t(k) * ndet] * v[size_t(i) + size_t(k) * ndet];
            vy += v[size_t(i) + size_t(k) * ndet] * y[size_t(i) + size_t(k) * ndet];
        }
        s[k] = spin_of(nu > 0 ? vy / nu : 0.0);
    }
}

// Projects nv columns in place onto the target multiplicity with a product of factors, one for
// every other spin the space can hold. The result is not renormalised and can vanish if a vector
// has no component of the wanted spin, so callers that need unit vectors must normalise
// afterwards.
void os_s2_proj(int nv, double* v) {
    const int ndet = OSGMCPT.ndet, n = OSGLOBAL.nelact, nso = OSGLOBAL.nso, a = OSGLOBAL.nsz2, mult = OSGLOBAL.mult;
    // The largest possible 2S is limited by the electrons or by the holes, whichever are fewer.
    // The loop goes from a up to this limit in steps of two: mmax = 4 and a = 0 give three passes,
    // with s2 = 0, 2 and 4.
    const int mmax = std::min(n, nso - n);
    const double st = (mult - 1) * (mult + 1) / 4.0;
    std::vector<double> y(size_t(ndet) * size_t(std::max(nv, 1)));
    for (int t = 0; t < (mmax - a + 2) / 2; ++t) {
        const int s2 = a + 2 * t;
        // The target spin has to be skipped: its factor has st - sp = 0 in the denominator.
        if (s2 + 1 == mult) continue;
        const double sp = s2 * (s2 + 2) / 4.0;
        s2_times(nv, v, y.data());
        // A component of spin s2/2 is an eigenvector of S2 with eigenvalue sp and is annihilated,
        // while the target component is multiplied by exactly one. For a singlet target and the
        // triplet factor, st = 0 and sp = 2: triplet parts give (2 - 2)/(-2) = 0, singlet parts (0
        // - 2)/(-2) = 1. y must be recomputed in every pass because v has changed.
        for (int64_t x = 0; x < int64_t(ndet) * nv; ++x) v[x] = (y[size_t(x)] - sp * v[x]) / (st - sp);
    }
}

// ---- root following ------------------------------------------------------------------------------

void os_mxovlp_save(const double* c) {
    // Saves the target states for os_mxovlp_pick. Every coefficient is stored with its
    // determinant's occupation words rather than its position, so a later solve can match
    // determinants even if their order or number has changed.
    const int ndet = OSGMCPT.ndet, nst = OSGMCPT.nst;
    std::vector<int32_t> bits;
    read_bits(bits);
    seqrew(OSLUN.mol);
    for (int m = 0; m < nst; ++m) {
        std::vector<int> keep;
        for (int i = 0; i < ndet; ++i)
            if (std::fabs(c[size_t(i) + size_t(m) * ndet]) > 0.001) keep.push_back(i);
        // The count goes ahead of the entries because the number kept varies from state to state;
        // the reader uses it to know where the next state begins.
        const int32_t cnt = int32_t(keep.size());
        os_lab_write(OSLUN.mol, 1, &cnt);
        for (int i : keep) os_labval_write(OSLUN.mol, 2, 1, &bits[size_t(2 * i)], &c[size_t(i) + size_t(m) * ndet]);
    }
}

// Flags in kstate (one-based) the roots that best continue the saved states. v must hold nmax
// columns over the current determinants, and the file must come from os_mxovlp_save with the same
// nst, since the reader takes that many states from it.
void os_mxovlp_pick(const double* v) {
    Osgmcpt& g = OSGMCPT;
    const int ndet = g.ndet, nst = g.nst, nmax = g.nmax, iw = OSLUN.iw;
    const bool master = PAR.maswrk != 0;
    std::vector<int32_t> bits;
    read_bits(bits);
    if (master) {
        fwrite(iw, "(1X,'Maximum overlap sorting to previous solution(s):')");
        fwrite(iw, "(5X,'State      Root   Overlap')");
    }
    for (int k = 1; k <= nmax; ++k) g.kstate[size_t(k)] = 0;
    // Fills o[e][k] with the overlap of saved state e and new root k. It rewinds the file itself,
    // so it can be called again. Each saved entry is searched for by its two occupation words; one
    // with no counterpart in the present space contributes nothing, and the search ends at the
    // first match.
    auto overlaps = [&](std::vector<std::vector<double>>& o) {
        seqrew(OSLUN.mol);
        o.assign(size_t(nst), std::vector<double>(size_t(nmax), 0.0));
        for (int e = 0; e < nst; ++e) {
            int32_t cnt = 0;
            os_lab_read(OSLUN.mol, 1, &cnt);
            for (int r = 0; r < cnt; ++r) {
                int32_t b[2];
                double c = 0;
                os_labval_read(OSLUN.mol, 2, 1, b, &c);
                for (int d = 0; d < ndet; ++d)
                    if (bits[size_t(2 * d)] == b[0] && bits[size_t(2 * d + 1)] == b[1]) {
                        for (int k = 0; k < nmax; ++k) o[size_t(e)][size_t(k)] += c * v[size_t(d) + size_t(k) * ndet];
                        break;
                    }
            }
        }
    };
    std::vector<std::vector<double>> o;
    overlaps(o);
    // First attempt: every saved state picks its favourite root independently. Magnitudes are
    // compared because the sign of an eigenvector is arbitrary. Nothing prevents two states from
    // choosing the same root here.
    for (int e = 0; e < nst; ++e) {
        int best = 0;
        for (int k = 1; k < nmax; ++k)
            if (std::fabs(o[size_t(e)][size_t(k)]) > std::fabs(o[size_t(e)][size_t(best)])) best = k;
        g.kstate[size_t(best + 1)] = 1;
        if (master) fwrite(iw, "(2I10,1X,F9.6)", e + 1, best + 1, std::fabs(o[size_t(e)][size_t(best)]));
    }
    int flagged = 0;
    for (int k = 1; k <= nmax; ++k) flagged += g.kstate[size_t(k)];
    // Shared favourites show up as too few flags: two states that both chose root 1 give flagged =
    // 1 with nst = 2. The choice is then repeated one state after another, skipping roots already
    // taken, so earlier states have priority and a later one may have to accept its second best.
    if (flagged != nst) {
        if (master) {
            fwrite(iw, "(1X,'*** Warning in maximum overlap sorting ***')");
            fwrite(iw, "(1X,'Maximum overlap sorting failed.')");
            fwrite(iw, "(1X,'count(kstate) =',I10,'  nstate =',I10)", flagged, nst);
            fwrite(iw, "(1X,'Semi-maximum overlap sorting:')");
            fwrite(iw, "(5X,'State      Root   Overlap')");
        }
        for (int k = 1; k <= nmax; ++k) g.kstate[size_t(k)] = 0;
        overlaps(o);
        for (int e = 0; e < nst; ++e) {
            int best = -1;
            for (int k = 0; k < nmax; ++k) {
                if (g.kstate[size_t(k + 1)]) continue;
                if (best < 0 || std::fabs(o[size_t(e)][size_t(k)]) > std::fabs(o[size_t(e)][size_t(best)])) best = k;
            }
            // No free root is left, which happens when there are more states than roots; the
            // remaining states stay without one.
            if (best < 0) break;
            g.kstate[size_t(best + 1)] = 1;
            if (master) fwrite(iw, "(2I10,1X,F9.6)", e + 1, best + 1, std::fabs(o[size_t(e)][size_t(best)]));
        }
    }
}

// Replaces value by the minimum or maximum over all processes. It is a collective step, so every
// process must make the call with the same word. A serial run returns at once, before the word is
// examined; in a parallel run an unknown word ends the job.
void os_find_minmax_dbl(double& value, const char* word) {
    if (!PAR.goparr()) return;
    const int np = PAR.nproc;
    if (np > 1024) {
        if (PAR.maswrk) lwrite(OSLUN.iw, "os-min-max-find-dbl: exceeded dimension");
        abrt();
    }
    const std::string w(word);
    const bool mn = w == "MIN" || w == "min", mx = w == "MAX" || w == "max";
    if (!mn && !mx) abrt();
    std::vector<double> all(size_t(np), 0.0);
    // Each process fills its own slot and leaves zeros elsewhere, so the global sum acts as a
    // gather. With values 3 and 5 on two processes, the arrays (3,0) and (0,5) both become (3,5),
    // and every process then finds the same extreme.
    all[size_t(PAR.me)] = value;
    pxj_gsumf(5000, all.data(), np);
    value = all[0];
    for (double x : all) value = mn ? std::min(value, x) : std::max(value, x);
}

// ---- the results of a solve -------------------------------------------------------------------

namespace {

// Target states from the lowest roots: their energies and vectors to GMCEI1, the averaged
// energy to FUNCT in the MCSCF mode, the listings otherwise. v holds at least nmax roots.
void store_results(int mcscf, int& repeat, const double* eig, const double* v, const std::vector<double>& s_roots,
                   double ecore) {
    Osgmcpt& m = OSGMCPT;
    const int ndet = m.ndet, nst = m.nst, nmax = m.nmax, iw = OSLUN.iw;
    const bool master = PAR.maswrk != 0;
    // Eigenvalues arrive without the constant part. Adding it here makes the stored energies, the
    // listings and the state average total energies.
    const double base = OSGLOBAL.encsum + ecore;
    // Must precede the loop that reads kstate, and also os_mxovlp_save further down, which
    // overwrites the saved states that this comparison reads.
    if (repeat) os_mxovlp_pick(v);
    std::vector<double> c(size_t(ndet) * size_t(std::max(nst, 1))), e(size_t(std::max(nst, 1)));
    int slot = 0;
    // Flagged roots are taken in ascending root order, so the slots follow the order of the roots,
    // not that of the saved states. If state 1 matched root 3 and state 2 matched root 1, root 1
    // goes to the first slot.
    for (int i = 1; i <= nmax && slot < nst; ++i) {
        if (!m.kstate[size_t(i)]) continue;
        e[size_t(slot)] = base + eig[i - 1];
        std::copy(v + size_t(i - 1) * ndet, v + size_t(i) * ndet, c.begin() + size_t(slot) * ndet);
        // One phase for every solve: the largest coefficient positive (the first among equals), so
        // that couplings between the states keep their signs from run to run.
        double* col = &c[size_t(slot) * ndet];
        // The margin of 1e-12 keeps the choice from switching between coefficients that differ by
        // rounding alone. For (-0.7071, 0.7071) the first stays selected, and as it is negative
        // the whole column changes sign.
        int big = 0;
        for (int k = 1; k < ndet; ++k)
            if (std::fabs(col[k]) > std::fabs(col[big]) + 1e-12) big = k;
        if (ndet > 0 && col[big] < 0)
            for (int k = 0; k < ndet; ++k) col[k] = -col[k];
        ++slot;
    }
    if (!mcscf && master) {
        std::vector<int32_t> bits;
        if (nmax != nst) {
            read_bits(bits);
            fwrite(iw, "(/,1X,'*** Main characters of lowest',I3,' CI wavefunctions ***')", nmax);
            for (int i = 0; i < nmax; ++i)
                state_block(i + 1, base + eig[i], s_roots[size_t(i)], v + size_t(i) * ndet, bits, 0.2);
        }
        // s_roots is indexed by root, while c holds the selected states, so their spins are
        // computed afresh from c.
        std::vector<double> s(size_t(std::max(nst, 1)));
        os_s2_calc(nst, c.data(), s.data());
        read_bits(bits);
        fwrite(iw, "(/,1X,'Reference wavefunctions:')");
        for (int k = 0; k < nst; ++k) state_block(k + 1, e[size_t(k)], s[size_t(k)], &c[size_t(k) * ndet], bits, 0.05);
    }
    // Record order is part of the file's contract: all vectors first, then the energies. When
    // repeat is set, the solvers have already moved ei1 to the next unit, so the results of the
    // earlier solve are not overwritten.
    const int unit = OSLUN.ei1;
    seqrew(unit);
    os_val_write(unit, int64_t(ndet) * nst, c.data());
    os_val_write(unit, nst, e.data());
    // wstate is one-based while the slots start at zero. The return also skips the save and the
    // setting of repeat below, so a solve in the MCSCF mode does not switch root following on.
    if (mcscf) {
        double avg = 0;
        for (int k = 0; k < nst; ++k) avg += m.wstate[size_t(k + 1)] * e[size_t(k)];
        FUNCT.e = avg;
        return;
    }
    os_mxovlp_save(c.data());
    repeat = 1;
}

}  // namespace

// ---- direct solver -------------------------------------------------------------------------------

void os_make_hamiltonian(int mcscf, std::vector<double>& hp, std::vector<double>& g, std::vector<double>& h,
                         double& ecore) {
    const int ndet = OSGMCPT.ndet;
    const bool timed = !mcscf && OSLUN.lpout == 1 && PAR.maswrk;
    if (mcscf) {
        os_read_int_mcscf(hp, g, ecore);
    } else {
        if (timed) {
            os_banner(" Routine os_make_hamiltonian ", 40);
            ut_init_time();
        }
        os_read_int(hp, g, ecore);
    }
    // Builds the full ndet x ndet matrix. os_str_setup has to run first, as os_str_hij receives
    // nothing but the two determinant numbers and takes the integrals from that setup.
    h.assign(size_t(ndet) * size_t(ndet), 0.0);
    os_str_setup(hp, g);
    for (int j = 1; j <= ndet; ++j)
        for (int i = 1; i <= ndet; ++i) h[size_t(i - 1) + size_t(j - 1) * ndet] = os_str_hij(i, j);
    // The matrix is written first and ecore after it; os_diag_hamiltonian reads them back in that
    // order and with the same ndet.
    const int unit = OSLUN.hma;
    seqrew(unit);
    os_val_write(unit, int64_t(ndet) * ndet, h.data());
    os_val_write(unit, 1, &ecore);
    if (OSLUN.lpout < 0 && PAR.maswrk) {
        fwrite(OSLUN.iw, "(1X,'*** Some diagonal elements of Hamiltonian ***')");
        fwrite(OSLUN.iw, "(1X,'encsum =',F15.8,'  ecore =',F15.8)", OSGLOBAL.encsum, ecore);
        // The step ndet + 1 walks down the diagonal of the column-major matrix: for ndet = 10 and
        // i = 3 the index is 22, which is row 2 of column 2 counted from zero.
        for (int i = 1; i <= std::min(ndet, 10); ++i)
            fwrite(OSLUN.iw, "(1X,'H(',I3,') =',F15.8)", i, OSGLOBAL.encsum + h[size_t(i - 1) * (ndet + 1)] + ecore);
    }
    if (timed) ut_report_time();
}

void os_diag_hamiltonian(int mcscf, int& repeat) {
    Osgmcpt& m = OSGMCPT;
    const int ndet = m.ndet, nmax = m.nmax, iw = OSLUN.iw;
    const bool master = PAR.maswrk != 0;
    const bool timed = !mcscf && OSLUN.lpout == 1 && master;
    if (!mcscf && master) {
        if (timed) {
            os_banner(" Routine os_diag_hamiltonian ", 40);
            ut_init_time();
        }
        fwrite(iw,
               "(/,1X,'***                    ***',/,1X,'*** Reference space CI ***',/,1X,"
               "'***                    ***')");
        ut_init_time();
    }
    // A repeated solve writes its vectors to the next unit, so this has to happen before
    // store_results uses ei1.
    if (repeat) ++OSLUN.ei1;
    std::vector<double> h(size_t(ndet) * size_t(ndet));
    double ecore = 0;
    seqrew(OSLUN.hma);
    os_val_read(OSLUN.hma, int64_t(ndet) * ndet, h.data());
    os_val_read(OSLUN.hma, 1, &ecore);
    ENRGYS.w[6] = ecore;
    // Up to five times nmax of the lowest roots are examined, because some of them may have the
    // wrong spin. It is also the number of roots shared with the other processes, so nothing
    // beyond column l may be used after the broadcast.
    const int l = std::min(ndet, 5 * nmax);
    std::vector<double> eig(static_cast<size_t>(ndet)), vec(size_t(ndet) * size_t(ndet));
    if (master) {
        std::vector<double> a(size_t(ndet) * (ndet + 1) / 2), wrk(size_t(8 * ndet));
        std::vector<int> iwrk(static_cast<size_t>(ndet));
        // Packs the lower triangle row by row: i = 3, j = 2 lands at 3*2/2 + 2 - 1 = 4.
        for (int i = 1; i <= ndet; ++i)
            for (int j = 1; j <= i; ++j) a[size_t(i * (i - 1) / 2 + j - 1)] = h[size_t(i - 1) + size_t(j - 1) * ndet];
        int ierr = 0;
        evvrsp(iw, ndet, ndet, ndet * (ndet + 1) / 2, ndet, a.data(), wrk.data(), iwrk.data(), eig.data(), vec.data(),
               0, ierr);
        if (ierr != 0) {
            fwrite(iw,
                   "(1X,'*** Error stop in sub.os_diag_hamiltonian ***',/,1X,'Error in diagonalization',/,1X,"
                   "'info =',I10)",
                   ierr);
            abrt();
        }
    }
    // The master alone diagonalised, so the other processes still hold zeros here. They need the
    // roots before the spin test, which must lead to the same selection everywhere.
    if (PAR.goparr()) {
        pxj_bcast(5000, 'F', eig.data(), l, 0);
        pxj_bcast(5000, 'F', vec.data(), int64_t(l) * ndet, 0);
    }
    std::vector<double> s(size_t(std::max(l, 1)), 0.0);
    int taken = l;
    if (!m.knospn) {
        os_s2_calc(l, vec.data(), s.data());
        taken = 0;
        // Moves the roots of the wanted spin to the front, in place and still in ascending energy.
        // As taken <= r, no column is overwritten before it has been examined. With singlets
        // wanted, nmax = 2 and spins 0, 1, 0, the third root moves to the second column and the
        // scan ends.
        for (int r = 0; r < l && taken < nmax; ++r) {
            if (!in_window(s[size_t(r)])) continue;
            if (r != taken) {
                eig[size_t(taken)] = eig[size_t(r)];
                s[size_t(taken)] = s[size_t(r)];
                std::copy(vec.begin() + size_t(r) * ndet, vec.begin() + size_t(r + 1) * ndet,
                          vec.begin() + size_t(taken) * ndet);
            }
            ++taken;
        }
        if (taken < nmax)
            stop({"(1X,'*** Error stop in sub.os_diag_hamiltonian ***')",
                  "(1X,'# of spin adapted eigen-vectors is smaller',' than expected.')",
                  fformat("(1X,'nst =',I10,'  nstci =',I10)", {taken, nmax})});
    }
    if (OSLUN.lpout < 0 && master) {
        fwrite(iw, "(1X,'*** Some eigenvalues of Hamiltonian ***')");
        for (int i = 1; i <= nmax; ++i) fwrite(iw, "(1X,'E(',I3,') =',F15.8)", i, eig[size_t(i - 1)]);
    }
    store_results(mcscf, repeat, eig.data(), vec.data(), s, ecore);
    if (mcscf) return;
    if (master) {
        double cpu = 0, wall = 0;
        ut_return_time(cpu, wall);
        fwrite(iw, "(/,1X,'Diagonalization:',/,1X,'CPU/Wall time =',F15.2,' /',F15.2,' sec.')", cpu, wall);
        if (timed) ut_report_time();
    }
}

// ---- Davidson solver -----------------------------------------------------------------------------

void os_davidson_diag(std::vector<double>& d, const std::vector<double>& hp, const std::vector<double>& g) {
    os_str_diag(d, hp, g);
}

// Products of H with nv columns of b. The results of the processes are summed, so each one must
// call this with the same nv and ends up with the complete sigma. The solver passes again as true
// after the first iteration of a solve.
void os_davidson_sigma(int nv, const double* b, double* sigma, const std::vector<double>& hp,
                       const std::vector<double>& g, bool again) {
    const int ndet = OSGMCPT.ndet;
    os_str_sigma(nv, b, sigma, hp, g, again);
    if (PAR.goparr()) pxj_gsumf(5000, sigma, int64_t(ndet) * nv);
}

namespace {

double dot(int n, const double* a, const double* b) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// Eigenvalues ascending and the first nvec vectors of a packed matrix, on the master, shared. The
// subspace eigenvectors go to full working precision (LAPACK): their error is what the residual
// of a converged root cannot get below, and THRCON is as tight as 1.0E-10.
void solve_packed(int m, std::vector<double>& packed, std::vector<double>& e, std::vector<double>& v, int nvec,
                  const char* who, const char* what) {
    e.assign(size_t(m), 0.0);
    v.assign(size_t(m) * size_t(std::max(nvec, 1)), 0.0);
    if (PAR.maswrk) {
        std::vector<double> a(size_t(m) * size_t(m));
        // The input holds the lower triangle by rows, element (i,j) at i(i+1)/2 + j counted from
        // zero. Both halves of the square are filled, so it does not matter which one LAPACK is
        // told to read.
        for (int i = 0; i < m; ++i)
            for (int j = 0; j <= i; ++j)
                a[size_t(i) + size_t(j) * m] = a[size_t(j) + size_t(i) * m] = packed[size_t(i * (i + 1) / 2 + j)];
        int ierr = 0, lwork = -1;
        double query = 0;
        // With lwork = -1 dsyev only reports its preferred workspace; the second call does the
        // work and replaces a by the eigenvectors, stored as columns in ascending order of
        // eigenvalue.
        dsyev_("V", "U", &m, a.data(), &m, e.data(), &query, &lwork, &ierr);
        lwork = std::max(1, int(query));
        std::vector<double> work(static_cast<size_t>(lwork));
        if (ierr == 0) dsyev_("V", "U", &m, a.data(), &m, e.data(), work.data(), &lwork, &ierr);
        if (ierr != 0) {
            fwrite(OSLUN.iw, std::string("(1X,'*** Error stop in sub.") + who + " ***')");
            fwrite(OSLUN.iw, std::string("(1X,'") + what + "')");
            fwrite(OSLUN.iw, "(1X,'info =',I10)", ierr);
            abrt();
        }
        std::copy(a.begin(), a.begin() + size_t(m) * size_t(nvec), v.begin());
    }
    // Sharing the master's result gives every process the same signs and the same choice among
    // degenerate vectors. Separate diagonalisations could differ there, and the distributed sigma
    // sums would then mix different bases.
    if (PAR.goparr()) {
        pxj_bcast(5000, 'F', e.data(), m, 0);
        pxj_bcast(5000, 'F', v.data(), int64_t(m) * nvec, 0);
    }
}

// Y(:, l) = sum_k V(:, k) C(k, l), l < nc, for m columns of length nd (V column-major, C with
// leading dimension ldc): rows in blocks whose sums stay in the first cache level, the columns of
// V read once for up to eight results.
[[gnu::always_inline]] inline void basis_times_body(int nd, int m, int nc, const double* v, const double* c, int ldc,
                                                    double* y) {
    // The accumulator takes 8 x 64 doubles, 4 KB. For nd = 150 the row blocks are 64, 64 and 22
    // long. y is overwritten, not added to, and must not overlap v: with more than eight results,
    // the first group is written before the next one reads the same rows of v.
    constexpr int rows = 64, cols = 8;
    for (int i0 = 0; i0 < nd; i0 += rows) {
        const int ib = std::min(rows, nd - i0);
        for (int l0 = 0; l0 < nc; l0 += cols) {
            const int lw = std::min(cols, nc - l0);
            double acc[cols][rows] = {};
            for (int k = 0; k < m; ++k) {
                const double* vk = v + size_t(k) * nd + i0;
                for (int l = 0; l < lw; ++l) {
                    const double f = c[size_t(k) + size_t(l0 + l) * ldc];
                    for (int i = 0; i < ib; ++i) acc[l][i] += f * vk[i];
                }
            }
            for (int l = 0; l < lw; ++l) std::copy(acc[l], acc[l] + ib, y + size_t(l0 + l) * nd + i0);
        }
    }
}

// The shared body is forced inline, so it is compiled here with AVX2 and in basis_times_base with
// the default instruction set. Keeping both out of line confines the AVX2 instructions to a
// function that basis_times calls after testing the processor.
[[gnu::noinline, gnu::target("avx2")]] void basis_times_avx2(int nd, int m, int nc, const double* v, const double* c,
                                                             int ldc, double* y) {
    basis_times_body(nd, m, nc, v, c, ldc, y);
}

[[gnu::noinline]] void basis_times_base(int nd, int m, int nc, const double* v, const double* c, int ldc, double* y) {
    basis_times_body(nd, m, nc, v, c, ldc, y);
}

void basis_times(int nd, int m, int nc, const double* v, const double* c, int ldc, double* y) {
    if (CPU_AVX2)
        basis_times_avx2(nd, m, nc, v, c, ldc, y);
    else
        basis_times_base(nd, m, nc, v, c, ldc, y);
}

}  // namespace

int os_davidson_init0(int nsolut, std::vector<double>& b, const std::vector<double>& hp, const std::vector<double>& g,
                      const std::vector<double>& d) {
    // Puts nsolut starting vectors into the first columns of b, taken from a small diagonalisation
    // over the mdi determinants with the lowest diagonal elements. It needs nsolut <= mdi, which
    // os_davidson_method checks before the call.
    Osgmcpt& m = OSGMCPT;
    const int ndet = m.ndet, mdi = m.mdi;
    std::vector<int32_t> perm(static_cast<size_t>(ndet));
    std::iota(perm.begin(), perm.end(), 0);
    // A selection sort stopped after mdi places: the leading entries of perm are in ascending
    // order of d, the rest in no particular order. For d = (3,1,2) and mdi = 2, perm becomes
    // (1,2,0).
    for (int p = 0; p < mdi; ++p)
        for (int q = p + 1; q < ndet; ++q)
            if (d[size_t(perm[size_t(q)])] < d[size_t(perm[size_t(p)])]) std::swap(perm[size_t(p)], perm[size_t(q)]);
    // The model space: the mdi determinants of the lowest diagonal, every process alike.
    std::vector<double> model(size_t(mdi) * (mdi + 1) / 2, 0.0);
    os_str_setup(hp, g);
    for (int r1 = 1; r1 <= mdi; ++r1)
        for (int r2 = 1; r2 <= r1; ++r2)
            model[size_t(r1 * (r1 - 1) / 2 + r2 - 1)] =
                os_str_hij(perm[size_t(r1 - 1)] + 1, perm[size_t(r2 - 1)] + 1);
    // When spin has to be sorted out, more candidates than needed are kept, as far as the basis
    // and the model space allow: nsolut = 2, maxbas = 10 and mdi = 5 give min(6, 10, 5) = 5.
    const int u = m.knospn ? nsolut : std::min({3 * nsolut, m.maxbas, mdi});
    std::vector<double> e, v;
    solve_packed(mdi, model, e, v, u, "os_davidson_init0", "Error in diagonalization");
    // b may be longer (the solver's basis): only its first columns are set.
    const size_t nb0 = size_t(ndet) * size_t(std::max(u, nsolut));
    if (b.size() < nb0) b.resize(nb0);
    std::fill(b.begin(), b.begin() + std::ptrdiff_t(nb0), 0.0);
    // Spreads the model-space coefficients over the full determinant list; rows outside the model
    // space keep the zeros set above.
    for (int k = 0; k < u; ++k)
        for (int p = 0; p < mdi; ++p) b[size_t(perm[size_t(p)]) + size_t(k) * ndet] = v[size_t(p) + size_t(k) * mdi];
    // Without spin selection the lowest vectors are used as they are. With a nonzero ispina the
    // caller projects them onto the target spin instead, so no candidate is rejected here.
    if (m.knospn || m.ispina == 0) return nsolut;
    std::vector<double> s(static_cast<size_t>(u));
    os_s2_calc(u, b.data(), s.data());
    int found = 0;
    // Compacts the accepted candidates towards the front as the scan proceeds. Columns past nsolut
    // may still contain rejected or already moved vectors, but the solver overwrites them before
    // reading them.
    for (int k = 0; k < u && found < nsolut; ++k) {
        if (!in_window(s[size_t(k)])) continue;
        if (k != found)
            std::copy(b.begin() + size_t(k) * ndet, b.begin() + size_t(k + 1) * ndet, b.begin() + size_t(found) * ndet);
        ++found;
    }
    if (found < nsolut)
        stop({"(1X,'*** Error stop in sub.os_davidson_init0 ***')",
              "(1X,'# of spin adapted initial vectors is smaller',' than expected.')", "(1X,'Increase MAXBAS.')",
              fformat("(1X,'nst =',I10,'  ninitv =',I10)", {found, nsolut})});
    return nsolut;
}

// Keeps roots by character instead of by energy. For each of the first nmax basis vectors it flags
// the unflagged root with the largest squared component along it, then moves the flagged roots to
// the front in ascending order. c has leading dimension nb. If roots 0 and 3 are flagged, column 1
// receives root 3 and the columns behind stay as they were.
void os_davidson_keep_char(int msub, int nb, std::vector<double>& c, std::vector<double>& e) {
    const int nmax = OSGMCPT.nmax;
    std::vector<int> flag(size_t(msub), 0), order;
    for (int t = 0; t < nmax && t < msub; ++t) {
        int best = -1;
        // Starting below zero lets a root be chosen even if all remaining components along this
        // basis vector vanish, so best is a valid index when it is used.
        double big = -1;
        for (int x = 0; x < msub; ++x)
            if (!flag[size_t(x)] && c[size_t(t) + size_t(x) * nb] * c[size_t(t) + size_t(x) * nb] > big)
                big = c[size_t(t) + size_t(x) * nb] * c[size_t(t) + size_t(x) * nb], best = x;
        flag[size_t(best)] = 1;
    }
    int nflag = 0;
    for (int x = 0; x < msub; ++x)
        if (flag[size_t(x)]) order.push_back(x), ++nflag;
    // This happens when the subspace has fewer than nmax roots, since every pass above flags a new
    // one.
    if (nflag < nmax)
        stop({"(1X,'*** Error stop in sub.os_davidson_keep_char ***')",
              fformat("(1X,'n =',I10,'  nstci =',I10)", {nflag, nmax})});
    std::vector<double> cc(c), ee(e);
    for (int x = 0; x < nflag; ++x) {
        e[size_t(x)] = ee[size_t(order[size_t(x)])];
        std::copy(cc.begin() + size_t(order[size_t(x)]) * nb, cc.begin() + size_t(order[size_t(x)] + 1) * nb,
                  c.begin() + size_t(x) * nb);
    }
}

void os_davidson_method(int mcscf, int& repeat, int nbmax) {
    Osgmcpt& m = OSGMCPT;
    const int iw = OSLUN.iw;
    const bool master = PAR.maswrk != 0;
    const bool timed = !mcscf && OSLUN.lpout == 1 && master;
    if (!mcscf && master) {
        if (timed) {
            os_banner(" Routine os_davidson_method ", 41);
            ut_init_time();
        }
        fwrite(iw,
               "(/,1X,'***                    ***',/,1X,'*** Reference space CI ***',/,1X,"
               "'***                    ***')");
        ut_init_time();
        if (m.threne > 0) fwrite(iw, "(/,1X,'Energy convergence: on')");
    }
    if (repeat) ++OSLUN.ei1;
    const int ndet = m.ndet;
    // The model space cannot exceed the determinant list. The reduced value is stored back in the
    // shared settings because os_davidson_init0 reads mdi from there.
    if (m.mdi > ndet) m.mdi = ndet;
    // Two limits are in use: maxbas decides when to restart, nbmax is the number of columns
    // allocated for b and sigma. The basis may pass maxbas while corrections are being added, but
    // not nbmax.
    const int nsolut = m.nsolut, maxbas = std::min(m.maxbas, nbmax), mxiter = m.mxiter;
    if (maxbas < nsolut || m.mdi < nsolut)
        stop({"(1X,'*** Error stop in sub.os_davidson_method ***')",
              fformat("(1X,'MAXBAS and MDI must be at least NSOLUT: maxbas =',I10,'  mdi =',I10,'  nsolut =',I10)",
                      {m.maxbas, m.mdi, nsolut})});
    std::vector<double> hp, g, d;
    double ecore = 0;
    if (mcscf)
        os_read_int_mcscf(hp, g, ecore);
    else
        os_read_int(hp, g, ecore);
    ENRGYS.w[6] = ecore;
    os_davidson_diag(d, hp, g);
    // The basis and its products are kept from one solve to the next (the MCSCF solves one per
    // iteration): no new pages each time. Every column is written before it is read.
    static std::vector<double> b, sigma;
    const size_t nbig = size_t(ndet) * size_t(nbmax);
    if (b.size() < nbig) b.resize(nbig);
    if (sigma.size() < nbig) sigma.resize(nbig);
    os_davidson_init0(nsolut, b, hp, g, d);
    const int nd = ndet;
    auto col = [&](std::vector<double>& a, int k) { return a.data() + size_t(k) * nd; };
    // Gram-Schmidt against b_0..b_upto-1, twice, on the vector scaled to unit length first: a
    // correction is judged by the part of its direction outside the basis, not by its size (near
    // convergence the corrections are as small as the residuals).
    auto normalise_against = [&](double* t, int upto) {
        const double nrm0 = std::sqrt(dot(nd, t, t));
        // Written as a negated comparison so that a NaN norm is rejected along with zero. After a
        // return of false, t may have been rescaled or partly orthogonalised and must not be put
        // into the basis.
        if (!(nrm0 > 0)) return false;
        for (int i = 0; i < nd; ++i) t[i] /= nrm0;
        std::vector<double> proj(static_cast<size_t>(std::max(upto, 1)));
        const int one = 1;
        const double p1 = 1.0, m1 = -1.0, zero = 0.0;
        // The second pass removes the overlap that rounding leaves after the first. A remaining
        // norm below 1e-8 means that the direction already lies in the basis to working accuracy;
        // scaling it up would amplify noise and spoil orthonormality, on which the ordinary
        // subspace eigenproblem depends.
        for (int pass = 0; pass < 2; ++pass) {
            if (upto > 0) {
                dgemv_("T", &nd, &upto, &p1, b.data(), &nd, t, &one, &zero, proj.data(), &one);
                dgemv_("N", &nd, &upto, &m1, b.data(), &nd, proj.data(), &one, &p1, t, &one);
            }
            const double nrm = std::sqrt(dot(nd, t, t));
            if (nrm < 1.0e-8) return false;
            for (int i = 0; i < nd; ++i) t[i] /= nrm;
        }
        return true;
    };
    if (m.ispina != 0) {
        // Projection changes lengths and may destroy orthogonality, so the starting vectors are
        // orthonormalised again, each against those before it.
        os_s2_proj(nsolut, b.data());
        for (int k = 0; k < nsolut; ++k) normalise_against(col(b, k), k);
    }
    if (!mcscf && master && OSLUN.lpout == 1) {
        std::vector<int32_t> bits;
        read_bits(bits);
        fwrite(iw, "(1X,'*** Initial vector(s) ***')");
        int32_t occ[OS_MXSO] = {};
        for (int k = 0; k < nsolut; ++k) {
            fwrite(iw, "(1X,'State #',I5)", k + 1);
            fwrite(iw, "(6X,'Det',6X,'Coef',4X,'Occupancy (Ignoring core)')");
            fwrite(iw, "(6X,'---',6X,'----',4X,'--------- --------- -----')");
            for (int i = 0; i < nd; ++i) {
                const double c = b[size_t(i) + size_t(k) * nd];
                if (std::fabs(c) <= 0.2) continue;
                os_int2occ(occ, &bits[size_t(2 * i)]);
                os_print_string(i + 1, c, occ, 0);
            }
        }
    }
    // gsub has leading dimension maxbas, c has nbmax. gsub is large enough because an iteration
    // that would leave msub above maxbas restarts before the next block is added to it.
    std::vector<double> gsub(size_t(maxbas) * size_t(maxbas)),
        e(static_cast<size_t>(nbmax)), eprev(static_cast<size_t>(nsolut)), rho(static_cast<size_t>(nsolut), 1.0), c,
        r(static_cast<size_t>(nd)), t(static_cast<size_t>(nd)), x(static_cast<size_t>(nd)),
        sc(size_t(nd) * size_t(nsolut)), bc(size_t(nd) * size_t(nsolut));
    int msub = nsolut, mold = 0, iter = 0;
    bool converged = false;
    std::fill(e.begin(), e.end(), 0.0);
    for (iter = 1;; ++iter) {
        // Products are formed just for the columns added since the last step, mold to msub - 1;
        // the earlier ones in sigma remain valid. After a restart mold is zero, so all of them are
        // recomputed.
        os_davidson_sigma(msub - mold, col(b, mold), col(sigma, mold), hp, g, iter > 1);
        for (int k = mold; k < msub; ++k) {
            const int nk = k + 1, one = 1;
            const double p1 = 1.0, zero = 0.0;
            std::vector<double> bs(static_cast<size_t>(nk));
            dgemv_("T", &nd, &nk, &p1, b.data(), &nd, col(sigma, k), &one, &zero, bs.data(), &one);
            // One column of b^T sigma yields both halves of the new border. When the basis grows
            // from 3 to 5 columns, only rows and columns 3 and 4 of gsub are filled and the
            // leading 3 x 3 block is reused.
            for (int l = 0; l <= k; ++l) gsub[size_t(l) + size_t(k) * maxbas] = gsub[size_t(k) + size_t(l) * maxbas] = bs[size_t(l)];
        }
        // Must come before e receives the new eigenvalues. At the start and after a restart e is
        // zero, so the energy change then equals the eigenvalue itself and does not pass for
        // convergence by accident.
        for (int l = 0; l < nsolut; ++l) eprev[size_t(l)] = e[size_t(l)];
        std::vector<double> packed(size_t(msub) * (msub + 1) / 2);
        for (int i = 1; i <= msub; ++i)
            for (int j = 1; j <= i; ++j)
                packed[size_t(i * (i - 1) / 2 + j - 1)] = gsub[size_t(i - 1) + size_t(j - 1) * maxbas];
        std::vector<double> ev, vv;
        solve_packed(msub, packed, ev, vv, msub, "os_davidson_method", "Diagonalization failed.");
        // Only the leading msub x msub block of c is read.
        c.resize(size_t(nbmax) * size_t(nbmax));
        for (int k = 0; k < msub; ++k) {
            e[size_t(k)] = ev[size_t(k)];
            for (int p = 0; p < msub; ++p) c[size_t(p) + size_t(k) * nbmax] = vv[size_t(p) + size_t(k) * msub];
        }
        // The reordering has to precede the residuals and the restart vectors, because both take
        // the leading nsolut columns of c as the roots being followed.
        if (m.ispina == -1) os_davidson_keep_char(msub, nbmax, c, e);
        // Fixes the size of the subspace just solved; msub grows below as corrections are
        // appended, while c still refers to mold columns.
        mold = msub;
        int u = nsolut;
        // sigma c and x = b c of every root, one pass over the products and the basis each.
        basis_times(nd, mold, nsolut, sigma.data(), c.data(), nbmax, sc.data());
        basis_times(nd, mold, nsolut, b.data(), c.data(), nbmax, bc.data());
        for (int l = 0; l < nsolut; ++l) {
            {  // r = sigma c - e b c
                const double* sl = sc.data() + size_t(l) * nd;
                const double* xl = bc.data() + size_t(l) * nd;
                for (int i = 0; i < nd; ++i) {
                    x[size_t(i)] = xl[i];
                    r[size_t(i)] = sl[i] - e[size_t(l)] * xl[i];
                }
            }
            const double rn = std::sqrt(dot(nd, r.data(), r.data()));
            // A root is finished by either test and adds no correction in this step. If threne is
            // zero, the energy test cannot succeed and the residual alone decides. The tests are
            // repeated in every iteration, so a root once counted as finished can become open
            // again.
            if (rn < m.thrcon || std::fabs(eprev[size_t(l)] - e[size_t(l)]) < m.threne) {
                --u;
                continue;
            }
            rho[size_t(l)] = rn;
            // The root still counts as open in u, so msub + u exceeds maxbas and the restart below
            // follows.
            if (msub >= nbmax) continue;  // the basis is full
            // The diagonal correction with the Ritz vector's own direction taken out,
            // t = (e - D)^-1 (r - eps x) with x.t = 0 in the (e - D)^-1 metric: the plain
            // (e - D)^-1 r turns towards x as the diagonal gets good, and near convergence such
            // corrections no longer leave the basis.
            double xr = 0, xx = 0;
            for (int i = 0; i < nd; ++i) {
                const double den = e[size_t(l)] - d[size_t(i)];
                // A determinant whose diagonal element practically equals the eigenvalue would
                // give a huge or infinite quotient; its component of the correction is set to zero
                // instead. t holds these inverses until the loop after eps turns them into the
                // correction.
                const double inv = std::fabs(den) > 1.0e-12 ? 1.0 / den : 0.0;
                t[size_t(i)] = inv;
                xr += x[size_t(i)] * inv * r[size_t(i)];
                xx += x[size_t(i)] * inv * x[size_t(i)];
            }
            const double eps = xx != 0 ? xr / xx : 0.0;
            for (int i = 0; i < nd; ++i) t[size_t(i)] *= r[size_t(i)] - eps * x[size_t(i)];
            if (m.ispina == 1 || m.ispina == 2) {
                os_s2_proj(1, t.data());
            } else if (m.ispina == -1) {
                double s = 0;
                os_s2_calc(1, t.data(), &s);
                // In this mode the correction is projected only if its own spin is already near
                // the target; otherwise it enters the basis unprojected.
                if (in_window(s)) os_s2_proj(1, t.data());
            }
            // msub already includes corrections accepted for earlier roots in this same step, so
            // the new vector is orthogonalised against those too. A rejected one leaves msub
            // unchanged, which is what the stall test looks at.
            if (normalise_against(t.data(), msub)) {
                std::copy(t.begin(), t.end(), col(b, msub));
                ++msub;
            }
        }
        const bool last = iter + 1 > mxiter;
        // No correction entered the basis while roots are open: the next step would repeat this
        // one, so start again from the Ritz vectors.
        const bool stalled = u > 0 && msub == mold;
        // Collapses the basis to the nsolut Ritz vectors. With maxbas = 10, msub = 8 and three
        // open roots, 11 > 10 forces it, and the corrections just added are dropped. The branch is
        // also taken on convergence and in the last iteration, so b starts with the final vectors
        // on every way out of the loop.
        if (u == 0 || last || msub + u > maxbas || stalled) {
            std::copy(bc.begin(), bc.end(), b.begin());  // the Ritz vectors b c
            // Energies and residual norms are reset only if iterations follow. On convergence or
            // in the last iteration they are kept, since the results or the failure listing still
            // need them.
            if (!last && u > 0 && (msub + u > maxbas || stalled)) {
                std::fill(e.begin(), e.end(), 0.0);
                std::fill(rho.begin(), rho.end(), 1.0);
            }
            msub = nsolut;
            mold = 0;
        }
        if (u == 0) {
            converged = true;
            break;
        }
        if (iter >= mxiter) break;
    }
    if (!converged) {
        // The approximate vectors are written before the job ends, without energies after them,
        // unlike the record that store_results writes.
        seqrew(OSLUN.ei1);
        os_val_write(OSLUN.ei1, int64_t(nd) * nsolut, b.data());
        if (master) {
            fwrite(iw, "(1X,'*** Error stop in sub.os_davidson_method ***')");
            fwrite(iw, "(1X,'# of iterations reached mxiter.')");
            fwrite(iw, "(1X,'mxiter =',I10)", mxiter);
            fwrite(iw, "(1X,'Approximate vectors were stored in file.')");
        }
        std::vector<double> s(static_cast<size_t>(nsolut));
        os_s2_calc(nsolut, b.data(), s.data());
        if (master) {
            std::vector<int32_t> bits;
            read_bits(bits);
            fwrite(iw, "(1X,'*** Main characters of lowest',I3,' approximate CI wavefunctions ***')", nsolut);
            for (int l = 0; l < nsolut; ++l)
                state_block(l + 1, OSGLOBAL.encsum + e[size_t(l)] + ecore, s[size_t(l)], col(b, l), bits, 0.2);
            fwrite(iw, "(/,1X,'*** Residues in the previous cycle ***')");
            ut_rmat_print_1(iw, rho.data(), 1, nsolut, 1);
        }
        abrt();
    }
    std::vector<double> s(size_t(nsolut), 0.0);
    // With ispina zero nothing has constrained the spin during the iterations, so the converged
    // roots are filtered now: those of the wanted spin move to the front with their energies and
    // spins. In the other cases the spins are computed for the listing and no root is removed.
    if (!m.knospn && m.ispina == 0) {
        os_s2_calc(nsolut, b.data(), s.data());
        int found = 0;
        for (int l = 0; l < nsolut; ++l) {
            if (!in_window(s[size_t(l)])) continue;
            if (l != found) {
                e[size_t(found)] = e[size_t(l)];
                s[size_t(found)] = s[size_t(l)];
                std::copy(col(b, l), col(b, l) + nd, col(b, found));
            }
            ++found;
        }
        // store_results reads nmax leading columns, so fewer roots of the right spin cannot be
        // accepted. With nsolut = 4, nmax = 2 and spins 1, 1, 0, 1 for a singlet target, found is
        // 1 and the run stops.
        if (found < m.nmax)
            stop({"(1X,'*** Error stop in sub.os_davidson_method ***')",
                  "(1X,'# of proper spin solutions < nstci.  Increase nsolut.')",
                  fformat("(1X,'nst =',I10,'  nstci =',I10,'  nsolut =',I10)", {found, m.nmax, nsolut})});
    } else {
        os_s2_calc(nsolut, b.data(), s.data());
    }
    if (!mcscf && master) fwrite(iw, "(/,1X,'Converged after',I5,' iterations')", iter);
    store_results(mcscf, repeat, e.data(), b.data(), s, ecore);
    if (mcscf) return;
    if (master) {
        double cpu = 0, wall = 0;
        ut_return_time(cpu, wall);
        fwrite(iw, "(/,1X,'Davidson method:',/,1X,'CPU/Wall time =',F15.2,' /',F15.2,' sec.')", cpu, wall);
        flshbf(iw);
        if (timed) ut_report_time();
    }
}

}  // namespace korvid
