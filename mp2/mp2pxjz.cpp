// The distributed ZAPT2 gradient for a high-spin ROHF reference. One-particle stage: the
// second-order amplitudes of every ZAPT2 class from the distributed MO integral arrays, the
// unrelaxed second-order density P and the energy-weighted density W (MO indices, N x N), the
// shifts of the singly occupied orbitals, the singly-occupied diagonal vector, the singles matrix
// and the ZAPT2 energy from the trace of W; the orbital-energy, two-electron and Fock terms of W;
// the three-virtual terms by an AO pass against AO amplitudes; the response of the ROHF orbitals
// in the symmetry-reduced rotation space; the last terms and the AO densities. Two-particle stage
// pieces: the AO amplitudes with the singly occupied terms and the separable response densities
// that the derivative-integral loop (pjkdmp2.cpp) contracts.
//
// Arrays (columns by occupied pairs m >= n, pair(m, n) = m(m-1)/2 + n, every occupied orbital):
//   VOVO  the exchange array, row (b-1) V + a of column pair(m, n) holds (am|bn);
//   VOOO  column (pair(m, n) - 1) O + k holds (ak|mn) over the virtuals;
//   VVOO  the AO-pair array, rows pair(a, b) (a >= b) of column pair(m, n) hold (ab|mn);
//   OOOO  rows pair(k, l) of column pair(m, n) hold (kl|mn).
// A term that reads a column is added by the process that holds the column; the integrals that a
// term needs for every value of an index are fetched wherever they live.
//
// The singly-doubly block of the response couples (s i) with (t j) through (tj|si) - (ti|sj)/2
// for every pair of singly occupied s, t, also when s and t belong to different irreducible
// representations (the exchange integral is fetched from column (s, j)).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "mp2/mp2_internal.h"
#include "mp2/mp2pxj.h"
#include "mp2/mp2pxjz.h"
#include "mp2/zaptrot.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Size of a packed triangle with its diagonal: T(4) = 10. The 64-bit argument keeps the product
// from overflowing before a caller narrows the result to an int column or row number.
inline int64_t T(int64_t n) { return n * (n + 1) / 2; }
// One-based position of a pair in the packed triangle, independent of the order of p and q: pk(3,
// 2) = 3*2/2 + 2 = 5 and pk(2, 3) gives 5 as well. C++ arrays are read at pk - 1, while
// distributed rows and columns take pk as it is.
inline int64_t pk(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// C += alpha op(A) op(B).
void dgemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double* c, int ldc) {
    // An empty dimension leaves C untouched, so callers need no guard when there are no virtuals,
    // no singly occupied or no active doubly occupied orbitals.
    if (m <= 0 || n <= 0 || k <= 0) return;
    // The factor on C is fixed at one, so this form with an explicit alpha only accumulates. The
    // target has to be zeroed or hold a meaningful partial sum before the call.
    const double one = 1.0;
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &one, c, &ldc);
}

// Column ownership and fetches of the four integral arrays.
struct Cols {
    // Held by reference: a Cols object must not outlive the ZaptIn it was built from.
    const ZaptIn& g;
    // First and last column held here for VOVO, VOOO, OOOO and VVOO in turn. The starting values 0
    // and -1 describe an empty range, for which every has_ test fails.
    int v1 = 0, v2 = -1, o1 = 0, o2 = -1, q1 = 0, q2 = -1, a1 = 0, a2 = -1;
    explicit Cols(const ZaptIn& in) : g(in) {
        // The row limits are received but dropped. Ownership is decided by column alone, and the
        // has_ tests below compare a column number with these ranges.
        int ilo, ihi;
        pxj_distrib(g.hx, g.me, ilo, ihi, v1, v2);
        pxj_distrib(g.hvooo, g.me, ilo, ihi, o1, o2);
        pxj_distrib(g.hoooo, g.me, ilo, ihi, q1, q2);
        pxj_distrib(g.hvvoo, g.me, ilo, ihi, a1, a2);
    }
    // One-based VOOO column of (ak|mn), with k running fastest. With O = 5, k = 2 and the pair (3,
    // 1), pk is 4 and the column is 3*5 + 2 = 17. The order of m and n does not matter, but k must
    // not be exchanged with either of them.
    int vocol(int k, int m, int n) const { return int((pk(m, n) - 1) * g.o + k); }
    // The has_ tests decide who adds a term. Since one process holds a given column, a term
    // guarded by such a test enters the global sum once, whatever the number of processes.
    bool has_vovo(int m, int n) const { return pk(m, n) >= v1 && pk(m, n) <= v2; }
    bool has_oooo(int m, int n) const { return pk(m, n) >= q1 && pk(m, n) <= q2; }
    bool has_vvoo(int m, int n) const { return pk(m, n) >= a1 && pk(m, n) <= a2; }
    bool has_vooo(int k, int m, int n) const { return vocol(k, m, n) >= o1 && vocol(k, m, n) <= o2; }
    // f(a, b) = (am|bn), V x V, either order of m and n.
    void vovo(int m, int n, double* f) const {
        // Without virtuals the fetch is skipped and the caller's buffer keeps its old contents.
        // The same holds for vooo and vvoo.
        const int v = g.m - g.o;
        if (v == 0) return;
        const int col = int(pk(m, n));
        pxj_get(g.hx, 1, v * v, col, col, f);
        // The array stores pairs with the larger index first. For m < n the fetched column holds
        // (an|bm), which is the wanted block with a and b exchanged, so it is transposed in place.
        if (m < n)
            for (int a = 0; a < v; ++a)
                for (int b = 0; b < a; ++b) std::swap(f[a + size_t(v) * b], f[b + size_t(v) * a]);
    }
    // x(a) = (ak|mn).
    void vooo(int k, int m, int n, double* x) const {
        const int v = g.m - g.o;
        if (v == 0) return;
        // The column may live on another process. Callers either test has_vooo first and add just
        // their own share, or fetch freely and split the work by some other quantity; doing
        // neither would count the term once per process.
        const int col = vocol(k, m, n);
        pxj_get(g.hvooo, 1, v, col, col, x);
    }
    // x(pair(k, l)) = (kl|mn).
    void oooo(int m, int n, double* x) const {
        const int col = int(pk(m, n));
        pxj_get(g.hoooo, 1, int(T(g.o)), col, col, x);
    }
    // x(pair(a, b)) = (ab|mn).
    void vvoo(int m, int n, double* x) const {
        const int v = g.m - g.o;
        if (v == 0) return;
        const int col = int(pk(m, n));
        pxj_get(g.hvvoo, 1, int(T(v)), col, col, x);
    }
};

}  // namespace

// Fills P and W from the amplitude classes in turn, each process adding what follows from the
// integrals or amplitude shares it holds. On return P, delta, diag and singl are complete on every
// process, while W is still a local share that the caller has to sum after its own additions.
// Orbitals are numbered from 1: frozen core up to c, active doubly occupied up to ob, singly
// occupied up to o, virtuals beyond.
void zaptwp(const ZaptIn& g, double* P, double* W, double* delta, double* diag, double* singl) {
    const int n = g.n, c = g.c, ob = g.ob, o = g.o, v = g.m - g.o, zs = o - ob, ad = ob - c;
    const double* eps = g.ea;
    const Cols cols(g);
    auto E = [&](int p) { return eps[p - 1]; };
    auto Ev = [&](int a) { return eps[o + a - 1]; };  // virtual a from 1
    auto is_s = [&](int p) { return p > ob && p <= o; };
    // Valid for singly occupied s alone: the index s - ob - 1 would be negative for a doubly
    // occupied orbital, which is why em and epl test is_s first.
    auto D = [&](int s) { return delta[s - ob - 1]; };
    // A singly occupied orbital has two energies. Where it gives up an electron the lowered value
    // em enters the denominator, where it receives one the raised value epl does. For e = -0.3 and
    // a shift of 0.1 these are -0.4 and -0.2; other orbitals keep their energy in both.
    auto em = [&](int p) { return is_s(p) ? E(p) - D(p) : E(p); };
    auto epl = [&](int p) { return is_s(p) ? E(p) + D(p) : E(p); };
    auto Pm = [&](int p, int q) -> double& { return P[(p - 1) + size_t(n) * (q - 1)]; };
    auto Wm = [&](int p, int q) -> double& { return W[(p - 1) + size_t(n) * (q - 1)]; };
    const size_t zs2 = size_t(std::max(zs, 1)) * std::max(zs, 1);
    // Work matrices over pairs of singly occupied orbitals: a5 holds shift differences, a6 and a7
    // collect amplitude products until convert turns them into density, and a9 collects the part
    // that goes into W near the end.
    std::vector<double> a5(zs2, 0.0), a6(zs2, 0.0), a7(zs2, 0.0), a9(zs2, 0.0);
    auto S = [&](std::vector<double>& x, int s, int t) -> double& { return x[(s - ob - 1) + size_t(zs) * (t - ob - 1)]; };

    // Shifts: Delta_s = 1/2 sum_t (st|st).
    std::fill(delta, delta + std::max(zs, 1), 0.0);
    // The loop visits t <= s and credits the integral to both orbitals, or once on the diagonal.
    // With (11|11) = 0.6 and (12|12) = 0.1 for two open shells, the first shift becomes 0.3 + 0.05
    // = 0.35.
    for (int s = ob + 1; s <= o; ++s)
        for (int t = ob + 1; t <= s; ++t) {
            if (!cols.has_oooo(s, t)) continue;
            double k = 0;
            // Row and column are the same pair, so this fetches the single exchange-type element
            // (st|st).
            const int col = int(pk(s, t)), row = int(pk(s, t));
            pxj_get(g.hoooo, row, row, col, col, &k);
            delta[t - ob - 1] += 0.5 * k;
            if (s != t) delta[s - ob - 1] += 0.5 * k;
        }
    // The shifts enter every denominator below, on every process, so they have to be complete
    // before the first amplitude is formed.
    pxj_gsumf(991, delta, std::max(zs, 1));
    for (int s = ob + 1; s <= o; ++s)
        for (int t = ob + 1; t <= o; ++t) S(a5, s, t) = D(t) - D(s);
    // Conversion of a singly-occupied accumulation into density elements.
    auto gfac = [&](int t, int s) {
        // Shift difference divided by orbital energy difference. When the two energies agree to
        // within 1e-6, which includes t == s, the quotient is replaced by zero, so no division by
        // a vanishing gap occurs. With shifts 0.10 and 0.12 for s and t, and e_s - e_t = 0.2, the
        // factor is (0.10 - 0.12)/0.2 = -0.1.
        const double de = E(s) - E(t);
        return std::fabs(de) > 1e-6 ? S(a5, t, s) / de : 0.0;
    };
    // Turns an accumulated matrix x into the singly occupied block of P. The sign is -1 for
    // products in which the open shells lose electrons and +1 for those in which they gain them.
    // On the diagonal gfac is zero, so P(s, s) receives sign * x(s, s), while diag collects x(s,
    // s) without the sign.
    auto convert = [&](std::vector<double>& x, double sign, bool set) {
        for (int s = ob + 1; s <= o; ++s) {
            diag[s - ob - 1] += S(x, s, s);
            for (int t = ob + 1; t <= o; ++t) {
                // With set the block is overwritten, which is right just for the first conversion
                // because nothing has been added to it before. Later conversions have to add, or
                // they would wipe out the earlier classes.
                const double val = (gfac(t, s) + sign) * S(x, t, s);
                if (set)
                    Pm(t, s) = val;
                else
                    Pm(t, s) += val;
            }
            // The product of x with the shift difference is kept for l < s and added to W after
            // the energy has been taken from its trace.
            for (int l = ob + 1; l < s; ++l) S(a9, l, s) += S(x, l, s) * S(a5, l, s);
        }
    };

    // P, W and diag start from zero here, since everything that follows adds to them and the final
    // sums over processes would multiply any value left in by the caller.
    std::fill(P, P + size_t(n) * n, 0.0);
    std::fill(W, W + size_t(n) * n, 0.0);
    std::fill(diag, diag + std::max(zs, 1), 0.0);
    const int vv = std::max(v, 1);
    std::vector<double> vm(size_t(vv) * vv), tm(size_t(vv) * vv), xo(size_t(vv) * std::max(o, 1));
    // Address of the first virtual-virtual element. The blocks are sub-matrices of the N x N
    // arrays, so the leading dimension stays n although the products are v x v.
    double* Wvv = W + o + size_t(n) * o;
    double* Pvv = P + o + size_t(n) * o;

    // Class 1 by occupied pair: the virtual-virtual blocks and the virtual-occupied block.
    for (int m = c + 1; m <= o && v > 0; ++m)
        for (int nn = c + 1; nn <= m; ++nn) {
            // Both the pair energies and the exchange column are needed as a whole, so the holder
            // of column pair(m, nn) does all the work of this pair.
            if (!cols.has_vovo(m, nn)) continue;
            const bool dm = !is_s(m), dn = !is_s(nn);
            // Spin weights of the pair. Two doubly occupied orbitals give 2(2K - K'), one of each
            // gives 2K - K', two singly occupied give K - K'. With K = 0.10 and K' = 0.04 the
            // numerators are 0.32, 0.16 and 0.06.
            const double w2 = dm && dn ? 2.0 : 1.0, w1 = !dm && !dn ? 1.0 : 2.0;
            cols.vovo(m, nn, vm.data());
            for (int a = 1; a <= v; ++a)
                for (int b = 1; b <= v; ++b) {
                    const double d = em(m) + em(nn) - Ev(a) - Ev(b);
                    // The amplitude is stored transposed: tm(b, a) belongs to the integral vm(a,
                    // b). That lets the product below contract over the inner virtual without
                    // another transposition.
                    tm[(b - 1) + size_t(v) * (a - 1)] =
                        w2 * (w1 * vm[(a - 1) + size_t(v) * (b - 1)] - vm[(b - 1) + size_t(v) * (a - 1)]) / d;
                }
            dgemm('N', 'N', v, v, v, -1.0, vm.data(), v, tm.data(), v, Wvv, n);
            // Only nn <= m is visited. The pair in the opposite order has both matrices
            // transposed, so one more product with 'T', 'T' supplies it; for m == nn it would
            // count the same pair twice.
            if (m != nn) dgemm('T', 'T', v, v, v, -1.0, vm.data(), v, tm.data(), v, Wvv, n);
            // Virtual-occupied block: W(a, l) -= sum_b T(b, a) (bn|ml) (+ T(a, b) (bm|nl)).
            for (int l = 1; l <= o; ++l) cols.vooo(nn, m, l, xo.data() + size_t(v) * (l - 1));
            // The target starts at row o + 1 and column 1 of W, the virtual-occupied block. All
            // occupied l are covered, frozen core included, because the core takes part in orbital
            // rotations although it is not correlated.
            dgemm('T', 'N', v, o, v, -1.0, tm.data(), v, xo.data(), v, W + o, n);
            if (m != nn) {
                for (int l = 1; l <= o; ++l) cols.vooo(m, nn, l, xo.data() + size_t(v) * (l - 1));
                dgemm('N', 'N', v, o, v, -1.0, tm.data(), v, xo.data(), v, W + o, n);
            }
            // From here on vm holds integrals already divided by their denominators. The density
            // needs amplitude times amplitude, W needs integral times amplitude, so this in-place
            // division must follow both W products above.
            for (int a = 1; a <= v; ++a)
                for (int b = 1; b <= v; ++b) vm[(a - 1) + size_t(v) * (b - 1)] /= em(m) + em(nn) - Ev(a) - Ev(b);
            dgemm('T', 'T', v, v, v, 1.0, tm.data(), v, vm.data(), v, Pvv, n);
            if (m != nn) dgemm('N', 'N', v, v, v, 1.0, tm.data(), v, vm.data(), v, Pvv, n);
        }

    // Class 1 by virtual pair: the occupied blocks.
    if (v > 0 && o > 0) {
        // An occupied block needs sums over the virtuals with all occupied pairs at hand, so this
        // part reads rows of the exchange array, one value of every column, instead of whole
        // columns.
        const int64_t to = T(o);
        std::vector<double> r1(static_cast<size_t>(to)), r2(static_cast<size_t>(to)), mo(size_t(o) * o),
            ta(size_t(o) * o), mt(size_t(o) * o), tmx(size_t(o) * o);
        auto Mx = [&](int p, int q) -> double& { return mo[(p - 1) + size_t(o) * (q - 1)]; };
        auto Tx = [&](int p, int q) -> double& { return ta[(p - 1) + size_t(o) * (q - 1)]; };
        auto MT = [&](int p, int q) { return mt[(p - 1) + size_t(o) * (q - 1)]; };
        auto TM = [&](int p, int q) { return tmx[(p - 1) + size_t(o) * (q - 1)]; };
        // Running number of the virtual pair, advanced before the test so that every process
        // counts alike. Pairs are dealt out round-robin: with three processes the fourth pair, (3,
        // 1), goes to process 1.
        int64_t k = 0;
        for (int a = 1; a <= v; ++a)
            for (int b = 1; b <= a; ++b) {
                ++k;
                if (k % g.np != g.me) continue;
                const bool two = a != b;
                // Row (a-1)V + b holds (bm|an) for every stored pair m >= n. The row with a and b
                // exchanged supplies the other order; for a == b they are the same row and one
                // fetch is enough.
                pxj_get(g.hx, (a - 1) * v + b, (a - 1) * v + b, 1, int(to), r1.data());
                if (two) pxj_get(g.hx, (b - 1) * v + a, (b - 1) * v + a, 1, int(to), r2.data());
                const double* rr = two ? r2.data() : r1.data();
                // Mx(p, q) becomes (bp|aq) for all p and q. The column store has p >= q alone, so
                // an element with p < q is taken from the exchanged row, where column pair(q, p)
                // holds (aq|bp), the same integral.
                for (int p = 1; p <= o; ++p)
                    for (int q = 1; q <= o; ++q) Mx(p, q) = p >= q ? r1[pk(p, q) - 1] : rr[pk(p, q) - 1];
                // Cleared for each virtual pair because the loop below fills active orbitals
                // alone. The core rows and columns must be zero, since the products run over all
                // occupied orbitals.
                std::fill(ta.begin(), ta.end(), 0.0);
                const double eab = Ev(a) + Ev(b);
                for (int l = c + 1; l <= o; ++l)
                    for (int m = c + 1; m <= o; ++m) {
                        const bool dl = !is_s(l), dm = !is_s(m);
                        const double w2 = dl && dm ? 2.0 : 1.0, w1 = !dl && !dm ? 1.0 : 2.0;
                        // Stored so that the inner index of M times T is the summed occupied
                        // orbital. The weights are those of the loop over occupied pairs, and the
                        // swapped element Mx(l, m) is the exchange partner.
                        Tx(l, m) = w2 * (w1 * Mx(m, l) - Mx(l, m)) / (em(l) + em(m) - eab);
                    }
                std::fill(mt.begin(), mt.end(), 0.0);
                std::fill(tmx.begin(), tmx.end(), 0.0);
                dgemm('N', 'N', o, o, o, 1.0, mo.data(), o, ta.data(), o, mt.data(), o);
                dgemm('N', 'N', o, o, o, 1.0, ta.data(), o, mo.data(), o, tmx.data(), o);
                // Exchanging a and b transposes both M and T, so the product for (b, a) is the
                // transpose of the product taken in the opposite order. That is why each update
                // adds f2 times an element with its indices reversed; a pair with a == b has no
                // partner and f2 is zero.
                const double f2 = two ? 1.0 : 0.0;
                for (int d = c + 1; d <= ob; ++d)
                    for (int e = c + 1; e <= ob; ++e) Wm(d, e) -= MT(d, e) + f2 * TM(e, d);
                for (int s = ob + 1; s <= o; ++s)
                    for (int t = ob + 1; t <= o; ++t) Wm(s, t) -= MT(s, t) + f2 * TM(t, s);
                // Here i starts at 1, so the frozen core is included: mixed elements of W are
                // needed for every rotation between a doubly and a singly occupied orbital.
                for (int s = ob + 1; s <= o; ++s)
                    for (int i = 1; i <= ob; ++i) Wm(s, i) -= TM(s, i) + f2 * MT(i, s);
                for (int d = c + 1; d <= ob; ++d)
                    for (int s = ob + 1; s <= o; ++s) Wm(d, s) += TM(d, s) + f2 * MT(s, d);
                // The core-active block of P serves as an accumulator for the Lagrangian until the
                // closing step, where it is copied with the opposite sign into W and divided by an
                // energy difference. Until then these elements are not densities.
                for (int cc = 1; cc <= c; ++cc)
                    for (int d = c + 1; d <= ob; ++d) Pm(cc, d) += MT(cc, d) + f2 * TM(d, cc);
                // The core elements are left undivided. They do not matter in the next two
                // products because ta is zero in its core rows and columns and the results are
                // read for active orbitals alone.
                for (int l = c + 1; l <= o; ++l)
                    for (int m = c + 1; m <= o; ++m) Mx(m, l) /= em(l) + em(m) - eab;
                std::fill(mt.begin(), mt.end(), 0.0);
                std::fill(tmx.begin(), tmx.end(), 0.0);
                dgemm('N', 'N', o, o, o, 1.0, mo.data(), o, ta.data(), o, mt.data(), o);
                dgemm('N', 'N', o, o, o, 1.0, ta.data(), o, mo.data(), o, tmx.data(), o);
                for (int d = c + 1; d <= ob; ++d)
                    for (int e = c + 1; e <= ob; ++e) Pm(d, e) -= MT(e, d) + f2 * TM(d, e);
                // The singly occupied part goes to a6 and not straight to P, because convert still
                // has to add the shift-dependent factor and fill diag.
                for (int s = ob + 1; s <= o; ++s)
                    for (int t = ob + 1; t <= o; ++t) S(a6, s, t) += TM(s, t) + f2 * MT(t, s);
            }
    }
    // First conversion (occupied kind).
    convert(a6, -1.0, true);
    // The same array is used next for products in which the open shells receive electrons; they
    // need the opposite sign and therefore a fresh start.
    std::fill(a6.begin(), a6.end(), 0.0);

    // Classes 2 and 3 by (doubly occupied i, singly occupied s).
    const int64_t to = T(o);
    std::vector<double> xq(static_cast<size_t>(std::max<int64_t>(to, 1))), xv(size_t(vv) * vv),
        xa(static_cast<size_t>(std::max<int64_t>(T(v), 1))), col(vv);
    // Lengths of at least one keep the vectors non-empty, so that taking the address of a first
    // element stays valid for an empty orbital class.
    const int ad1 = std::max(ad, 1), zs1 = std::max(zs, 1), ob1 = std::max(ob, 1);
    std::vector<double> y(size_t(ad1) * zs1), sg(size_t(ad1) * zs1), yt(size_t(ad1) * zs1), u(size_t(vv) * ad1),
        vmat(size_t(vv) * ad1), x1(size_t(vv) * ob1), x2(size_t(vv) * ob1), xs(size_t(vv) * zs1);
    // Accessors with absolute orbital numbers: the offsets c + 1 and ob + 1 are removed here, so
    // the loops below can use the same j, t and k for P, W and the work arrays.
    auto Y = [&](std::vector<double>& x, int j, int t) -> double& { return x[(j - c - 1) + size_t(ad) * (t - ob - 1)]; };
    auto AV = [&](std::vector<double>& x, int a, int j) -> double& { return x[(a - 1) + size_t(v) * (j - c - 1)]; };
    auto XK = [&](std::vector<double>& x, int a, int k) -> double& { return x[(a - 1) + size_t(v) * (k - 1)]; };
    for (int i = c + 1; i <= ob; ++i)
        for (int s = ob + 1; s <= o; ++s) {
            // Class 2: doubly occupied pairs into two holes.
            if (cols.has_oooo(s, i)) {
                // The whole column (pq|si) is at hand on its holder, so all sums over a second
                // pair (j, t) can be done locally except for the exchange partner fetched below.
                cols.oooo(s, i, xq.data());
                auto X = [&](int p, int q) { return xq[pk(p, q) - 1]; };  // (pq|si)
                for (int j = c + 1; j <= ob; ++j)
                    for (int t = ob + 1; t <= o; ++t) {
                        double sjti = 0;
                        const int cl = int(pk(t, i)), rw = int(pk(s, j));
                        // The partner (sj|ti) lies in column pair(t, i), which may belong to
                        // another process; it is read as a single element.
                        pxj_get(g.hoooo, rw, rw, cl, cl, &sjti);
                        const double den = E(i) + E(j) - epl(s) - epl(t);
                        Y(y, j, t) = X(t, j);
                        // The amplitude vanishes for t == s and for j == i, because the two
                        // integrals are then equal: the same hole cannot be filled twice by
                        // electrons of one spin. Alongside it y keeps the bare integral for W and
                        // yt the integral over the denominator for P.
                        Y(sg, j, t) = (X(t, j) - sjti) / den;
                        Y(yt, j, t) = X(t, j) / den;
                    }
                for (int j = c + 1; j <= ob; ++j)
                    for (int jp = c + 1; jp <= ob; ++jp) {
                        double sw = 0, sp = 0;
                        for (int t = ob + 1; t <= o; ++t) {
                            sw += Y(y, j, t) * Y(sg, jp, t);
                            sp += Y(yt, j, t) * Y(sg, jp, t);
                        }
                        // The same pair of factors gives W from the bare integral and P from the
                        // divided one. Both are subtracted, as the doubly occupied orbitals lose
                        // electrons here.
                        Wm(j, jp) -= sw;
                        Pm(j, jp) -= sp;
                    }
                for (int t = ob + 1; t <= o; ++t)
                    for (int tp = ob + 1; tp <= o; ++tp) {
                        double sw = 0, sp = 0;
                        for (int j = c + 1; j <= ob; ++j) {
                            sw += Y(y, j, t) * Y(sg, j, tp);
                            sp += Y(yt, j, t) * Y(sg, j, tp);
                        }
                        Wm(t, tp) -= sw;
                        // The sign turns to plus for the singly occupied orbitals, which gain what
                        // the doubly occupied ones lose. The value waits in a6 for the second
                        // conversion.
                        S(a6, t, tp) += sp;
                    }
                for (int cc = 1; cc <= c; ++cc)
                    for (int j = c + 1; j <= ob; ++j) {
                        double sp = 0;
                        for (int t = ob + 1; t <= o; ++t) sp += X(t, cc) * Y(sg, j, t);
                        Pm(cc, j) += sp;
                    }
                for (int j = c + 1; j <= ob; ++j)
                    for (int t = ob + 1; t <= o; ++t) {
                        double sw = 0;
                        for (int tp = ob + 1; tp <= o; ++tp) sw += Y(sg, j, tp) * X(tp, t);
                        Wm(j, t) += sw;
                    }
                for (int t = ob + 1; t <= o; ++t)
                    for (int k = 1; k <= ob; ++k) {
                        double sw = 0;
                        for (int j = c + 1; j <= ob; ++j) sw += Y(sg, j, t) * X(k, j);
                        Wm(t, k) -= sw;
                    }
                if (v > 0) {
                    // For each occupied l the column gives (al|si). The columns with l singly
                    // occupied feed the rows j of W below, those with l active doubly occupied
                    // feed the rows t.
                    for (int l = 1; l <= o; ++l) cols.vooo(l, s, i, xo.data() + size_t(v) * (l - 1));
                    for (int j = c + 1; j <= ob; ++j)
                        for (int a = 1; a <= v; ++a) {
                            double sw = 0;
                            for (int t = ob + 1; t <= o; ++t) sw += Y(sg, j, t) * xo[(a - 1) + size_t(v) * (t - 1)];
                            Wm(j, o + a) += sw;
                        }
                    for (int t = ob + 1; t <= o; ++t)
                        for (int a = 1; a <= v; ++a) {
                            double sw = 0;
                            for (int j = c + 1; j <= ob; ++j) sw += Y(sg, j, t) * xo[(a - 1) + size_t(v) * (j - 1)];
                            Wm(t, o + a) += sw;
                        }
                }
            }
            // The next class needs a virtual and an active doubly occupied pair. Leaving here also
            // avoids contractions over arrays without elements.
            if (v == 0 || ad == 0) continue;
            // Class 3: doubly occupied pairs into a hole and a virtual, this process's share of U, V.
            std::fill(u.begin(), u.end(), 0.0);
            // U and V are only the part of the amplitudes that comes from VOOO columns held here.
            // The contractions are linear in them, so each process may use its share with complete
            // integrals and the sum over processes gives the full result.
            std::fill(vmat.begin(), vmat.end(), 0.0);
            for (int j = c + 1; j <= ob; ++j) {
                if (cols.has_vooo(i, s, j)) {
                    cols.vooo(i, s, j, col.data());
                    for (int a = 1; a <= v; ++a) {
                        // In full, U(a, j) = [2(ai|sj) - (aj|si)]/d and V(a, j) = [2(aj|si) -
                        // (ai|sj)]/d. Each of the two integrals adds to both arrays on its own
                        // holder, so the two halves of one amplitude may arise on different
                        // processes.
                        const double x = col[a - 1] / (E(i) + E(j) - epl(s) - Ev(a));
                        AV(u, a, j) += 2 * x;
                        AV(vmat, a, j) -= x;
                    }
                }
                if (cols.has_vooo(j, s, i)) {
                    cols.vooo(j, s, i, col.data());
                    for (int a = 1; a <= v; ++a) {
                        const double x = col[a - 1] / (E(i) + E(j) - epl(s) - Ev(a));
                        AV(vmat, a, j) += 2 * x;
                        AV(u, a, j) -= x;
                    }
                }
            }
            // X(a, k) = (ai|sk), X'(a, k) = (ak|si).
            for (int k = 1; k <= ob; ++k) {
                // These columns are fetched wherever they live, with no ownership test, because U
                // and V already divide the work. Testing here as well would lose every product
                // whose factors sit on different processes.
                cols.vooo(i, s, k, &XK(x1, 1, k));
                cols.vooo(k, s, i, &XK(x2, 1, k));
            }
            // Contracts one integral set with its amplitude share. It changes xx in place: the W
            // and core terms need bare integrals and come first, then the active columns are
            // divided by the denominators and used for P. The caller's x1 or x2 therefore cannot
            // be reused as integrals afterwards.
            auto contract = [&](std::vector<double>& xx, std::vector<double>& uu, bool vvterm) {
                for (int j = c + 1; j <= ob; ++j) {
                    for (int cc = 1; cc <= c; ++cc) {
                        double sp = 0;
                        for (int a = 1; a <= v; ++a) sp += XK(xx, a, cc) * AV(uu, a, j);
                        // Core columns go to the accumulator in P with the opposite sign of the W
                        // update, in keeping with the closing step that sets W(cc, j) = -P(cc, j).
                        Pm(cc, j) += sp;
                    }
                    for (int k = c + 1; k <= ob; ++k) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += XK(xx, a, k) * AV(uu, a, j);
                        Wm(k, j) -= sw;
                    }
                }
                if (vvterm) dgemm('N', 'T', v, v, ad, -1.0, &XK(xx, 1, c + 1), v, uu.data(), v, Wvv, n);
                for (int k = c + 1; k <= ob; ++k)
                    for (int a = 1; a <= v; ++a) XK(xx, a, k) /= E(i) + E(k) - epl(s) - Ev(a);
                for (int j = c + 1; j <= ob; ++j)
                    for (int k = c + 1; k <= ob; ++k) {
                        double sp = 0;
                        for (int a = 1; a <= v; ++a) sp += XK(xx, a, k) * AV(uu, a, j);
                        Pm(k, j) -= sp;
                    }
                if (vvterm) dgemm('N', 'T', v, v, ad, 1.0, &XK(xx, 1, c + 1), v, uu.data(), v, Pvv, n);
            };
            // The virtual block is left out for this pair of factors. Summed over i and j, (ai|sj)
            // with U gives the same terms as the next call gives with i and j exchanged, so taking
            // both would double the virtual-virtual parts of P and W.
            contract(x1, u, false);
            contract(x2, vmat, true);
            // W(j, t) += sum_a U(a, j) (ai|st) + V(a, j) (at|si).
            for (int t = ob + 1; t <= o; ++t) {
                // The two orders of i and t inside VOOO are different integrals: col becomes
                // (ai|st) and xs becomes (at|si), paired with U and V respectively.
                cols.vooo(i, s, t, col.data());
                cols.vooo(t, s, i, xs.data());
                for (int j = c + 1; j <= ob; ++j) {
                    double sw = 0;
                    for (int a = 1; a <= v; ++a) sw += AV(u, a, j) * col[a - 1] + AV(vmat, a, j) * xs[a - 1];
                    Wm(j, t) += sw;
                }
            }
            // W(j, b) += sum_a U(a, j) (bs|ai) + V(a, j) (ab|si).
            cols.vovo(s, i, xv.data());
            // The Coulomb-type integrals (ab|si) are stored as a triangle over virtuals, hence the
            // pk lookup below, whereas the exchange column xv is a full square in which the order
            // of a and b counts.
            cols.vvoo(s, i, xa.data());
            for (int j = c + 1; j <= ob; ++j)
                for (int b = 1; b <= v; ++b) {
                    double sw = 0;
                    for (int a = 1; a <= v; ++a)
                        sw += AV(u, a, j) * xv[(b - 1) + size_t(v) * (a - 1)] + AV(vmat, a, j) * xa[pk(a, b) - 1];
                    Wm(j, o + b) += sw;
                }
            // W(a, l) -= sum_j V(a, j) (lj|si).
            cols.oooo(s, i, xq.data());
            for (int l = 1; l <= o; ++l)
                for (int a = 1; a <= v; ++a) {
                    double sw = 0;
                    for (int j = c + 1; j <= ob; ++j) sw += AV(vmat, a, j) * xq[pk(l, j) - 1];
                    Wm(o + a, l) -= sw;
                }
        }

    // Class 3 by doubly occupied pair.
    if (v > 0 && zs > 0) {
        // E(a, u) is built from columns held here, while xx has the complete integrals (aj|ui).
        // The split is again by amplitude, so xx may not be restricted to local columns.
        std::vector<double> ex(size_t(v) * zs), xx(size_t(v) * zs), xk(size_t(v) * ob1);
        for (int i = c + 1; i <= ob; ++i)
            for (int j = c + 1; j <= ob; ++j) {
                std::fill(ex.begin(), ex.end(), 0.0);
                for (int uu = ob + 1; uu <= o; ++uu) {
                    double* xc = &xx[size_t(v) * (uu - ob - 1)];
                    double* ec = &ex[size_t(v) * (uu - ob - 1)];
                    cols.vooo(j, uu, i, xc);
                    if (cols.has_vooo(j, uu, i))
                        for (int a = 1; a <= v; ++a) ec[a - 1] += 2 * xc[a - 1] / (E(i) + E(j) - epl(uu) - Ev(a));
                    // The exchange partner enters with weight -1 against the 2 of the direct
                    // integral, and on its own holder, which need not be the holder of the direct
                    // one.
                    if (cols.has_vooo(i, uu, j)) {
                        cols.vooo(i, uu, j, col.data());
                        for (int a = 1; a <= v; ++a) ec[a - 1] -= col[a - 1] / (E(i) + E(j) - epl(uu) - Ev(a));
                    }
                }
                for (int uu = ob + 1; uu <= o; ++uu)
                    for (int up = ob + 1; up <= o; ++up) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += xx[(a - 1) + size_t(v) * (uu - ob - 1)] * ex[(a - 1) + size_t(v) * (up - ob - 1)];
                        Wm(uu, up) -= sw;
                    }
                // From integrals to integrals over denominators, after the W update and before the
                // hole density is collected. In the other order W would get products of two
                // amplitudes.
                for (int uu = ob + 1; uu <= o; ++uu)
                    for (int a = 1; a <= v; ++a) xx[(a - 1) + size_t(v) * (uu - ob - 1)] /= E(i) + E(j) - epl(uu) - Ev(a);
                for (int uu = ob + 1; uu <= o; ++uu)
                    for (int up = ob + 1; up <= o; ++up) {
                        double sp = 0;
                        for (int a = 1; a <= v; ++a) sp += xx[(a - 1) + size_t(v) * (uu - ob - 1)] * ex[(a - 1) + size_t(v) * (up - ob - 1)];
                        S(a6, uu, up) += sp;
                    }
                // W(u, k) -= sum_a E(a, u) (aj|ik).
                for (int k = 1; k <= ob; ++k) cols.vooo(j, i, k, &xk[size_t(v) * (k - 1)]);
                for (int uu = ob + 1; uu <= o; ++uu)
                    for (int k = 1; k <= ob; ++k) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += ex[(a - 1) + size_t(v) * (uu - ob - 1)] * xk[(a - 1) + size_t(v) * (k - 1)];
                        Wm(uu, k) -= sw;
                    }
                // W(u, b) += sum_a E(a, u) (aj|bi).
                cols.vovo(j, i, xv.data());
                for (int uu = ob + 1; uu <= o; ++uu)
                    for (int b = 1; b <= v; ++b) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += ex[(a - 1) + size_t(v) * (uu - ob - 1)] * xv[(a - 1) + size_t(v) * (b - 1)];
                        Wm(uu, o + b) += sw;
                    }
            }
    }
    // Second conversion (hole kind).
    convert(a6, 1.0, false);
    // The next class collects both kinds at once, holes in a6 and occupied ones in a7, so a6 has
    // to be empty again.
    std::fill(a6.begin(), a6.end(), 0.0);

    // Class 4: E4(a, j, t, s) = (at|sj) / (e_j + e-_t - e+_s - e_a), replicated.
    const size_t n4 = size_t(v) * ad * zs * zs;
    // This amplitude is kept whole on every process. It grows with the square of the number of
    // open shells: 100 virtuals, 20 active orbitals and 4 open shells need 100*20*16 = 32000
    // words.
    std::vector<double> e4(std::max<size_t>(n4, 1), 0.0);
    auto E4 = [&](int a, int j, int t, int s) -> double& {
        return e4[(a - 1) + size_t(v) * ((j - c - 1) + size_t(ad) * ((t - ob - 1) + size_t(zs) * (s - ob - 1)))];
    };
    for (int s = ob + 1; s <= o && v > 0; ++s)
        for (int t = ob + 1; t <= o; ++t)
            for (int j = c + 1; j <= ob; ++j) {
                if (!cols.has_vooo(t, s, j)) continue;
                cols.vooo(t, s, j, col.data());
                // Orbital t gives up an electron and s receives one, so t has its lowered and s
                // its raised energy. For t == s the orbital energy cancels and the denominator
                // becomes e_j - 2 Delta_s - e_a, a form relied on later when the singles are
                // built.
                for (int a = 1; a <= v; ++a) E4(a, j, t, s) = col[a - 1] / (E(j) + em(t) - epl(s) - Ev(a));
            }
    // After this sum the amplitudes are complete everywhere. From here on the work is therefore
    // divided through the integrals, the reverse of the treatment of U and V above.
    if (n4 > 0) pxj_gsumf(1003, e4.data(), int64_t(n4));
    if (n4 > 0) {
        std::vector<double> xk(size_t(v) * std::max(o, 1));
        auto XA = [&](int a, int k) -> double& { return xk[(a - 1) + size_t(v) * (k - 1)]; };
        for (int s = ob + 1; s <= o; ++s)
            for (int t = ob + 1; t <= o; ++t) {
                // Columns held elsewhere stay zero and add nothing. Without clearing, integrals of
                // the previous (s, t) would be counted again.
                std::fill(xk.begin(), xk.end(), 0.0);
                for (int k = 1; k <= ob; ++k)
                    if (cols.has_vooo(t, s, k)) cols.vooo(t, s, k, &XA(1, k));
                dgemm('N', 'T', v, v, ad, -1.0, &XA(1, c + 1), v, &E4(1, c + 1, t, s), v, Wvv, n);
                for (int j = c + 1; j <= ob; ++j) {
                    for (int k = 1; k <= ob; ++k) {
                        double sm = 0;
                        for (int a = 1; a <= v; ++a) sm += XA(a, k) * E4(a, j, t, s);
                        // One sum serves two targets: an active k goes to W with a minus sign, a
                        // core k to the accumulator in P with a plus sign.
                        if (k > c)
                            Wm(k, j) -= sm;
                        else
                            Pm(k, j) += sm;
                    }
                }
                // Dividing turns the local integrals into the local share of the amplitude E4(a,
                // k, t, s); columns not held here remain zero. The density products that follow
                // need this form.
                for (int k = c + 1; k <= ob; ++k)
                    for (int a = 1; a <= v; ++a) XA(a, k) /= E(k) + em(t) - epl(s) - Ev(a);
                dgemm('N', 'T', v, v, ad, 1.0, &XA(1, c + 1), v, &E4(1, c + 1, t, s), v, Pvv, n);
                for (int j = c + 1; j <= ob; ++j)
                    for (int k = c + 1; k <= ob; ++k) {
                        double sm = 0;
                        for (int a = 1; a <= v; ++a) sm += XA(a, k) * E4(a, j, t, s);
                        Pm(k, j) -= sm;
                    }
                // W(j, u) += sum_a E4(a, j, t, s) (at|su).
                for (int uu = ob + 1; uu <= o; ++uu) {
                    if (!cols.has_vooo(t, s, uu)) continue;
                    cols.vooo(t, s, uu, col.data());
                    for (int j = c + 1; j <= ob; ++j) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += E4(a, j, t, s) * col[a - 1];
                        Wm(j, uu) += sw;
                    }
                }
                // W(j, b) += sum_a E4(a, j, t, s) (at|bs).
                if (cols.has_vovo(s, t)) {
                    cols.vovo(t, s, xv.data());
                    for (int j = c + 1; j <= ob; ++j)
                        for (int b = 1; b <= v; ++b) {
                            double sw = 0;
                            for (int a = 1; a <= v; ++a) sw += E4(a, j, t, s) * xv[(a - 1) + size_t(v) * (b - 1)];
                            Wm(j, o + b) += sw;
                        }
                }
            }
        // The singly occupied pieces of class 4.
        std::fill(a6.begin(), a6.end(), 0.0);
        // a6 receives the products over two hole indices and a7 those over two occupied indices of
        // E4. They are kept apart because convert treats them with opposite signs.
        std::fill(a7.begin(), a7.end(), 0.0);
        for (int t1 = ob + 1; t1 <= o; ++t1)
            for (int j = c + 1; j <= ob; ++j) {
                // X(a, l) = (a t1|j l).
                std::fill(xk.begin(), xk.end(), 0.0);
                for (int l = 1; l <= o; ++l)
                    if (cols.has_vooo(t1, j, l)) cols.vooo(t1, j, l, &XA(1, l));
                // t1 is the open shell that gives up an electron, so the free indices s and uu are
                // both holes. The columns of XA for singly occupied uu go to the open-shell block
                // of W, those for k <= ob to its mixed block.
                for (int s = ob + 1; s <= o; ++s) {
                    for (int uu = ob + 1; uu <= o; ++uu) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += XA(a, uu) * E4(a, j, t1, s);
                        Wm(uu, s) -= sw;
                    }
                    for (int k = 1; k <= ob; ++k) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += E4(a, j, t1, s) * XA(a, k);
                        Wm(s, k) -= sw;
                    }
                }
                // Only singly occupied columns are divided, with uu as the hole: the result is
                // this process's share of E4(a, j, t1, uu).
                for (int uu = ob + 1; uu <= o; ++uu)
                    for (int a = 1; a <= v; ++a) XA(a, uu) /= E(j) + em(t1) - epl(uu) - Ev(a);
                for (int s = ob + 1; s <= o; ++s)
                    for (int uu = ob + 1; uu <= o; ++uu) {
                        double sp = 0;
                        for (int a = 1; a <= v; ++a) sp += XA(a, uu) * E4(a, j, t1, s);
                        S(a6, uu, s) += sp;
                    }
                if (cols.has_vovo(t1, j)) {
                    cols.vovo(t1, j, xv.data());
                    for (int s = ob + 1; s <= o; ++s)
                        for (int b = 1; b <= v; ++b) {
                            double sw = 0;
                            for (int a = 1; a <= v; ++a) sw += E4(a, j, t1, s) * xv[(a - 1) + size_t(v) * (b - 1)];
                            Wm(s, o + b) += sw;
                        }
                }
                // X(a, l) = (a l|t1 j).
                std::fill(xk.begin(), xk.end(), 0.0);
                for (int l = 1; l <= o; ++l)
                    if (cols.has_vooo(l, t1, j)) cols.vooo(l, t1, j, &XA(1, l));
                for (int t = ob + 1; t <= o; ++t) {
                    for (int uu = ob + 1; uu <= o; ++uu) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += XA(a, uu) * E4(a, j, t, t1);
                        Wm(uu, t) -= sw;
                    }
                    for (int k = 1; k <= ob; ++k) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += E4(a, j, t, t1) * XA(a, k);
                        Wm(t, k) -= sw;
                    }
                }
                // Now uu is the orbital that gives up the electron, hence em(uu) and epl(t1); in
                // the division further up these parts were exchanged.
                for (int uu = ob + 1; uu <= o; ++uu)
                    for (int a = 1; a <= v; ++a) XA(a, uu) /= E(j) + em(uu) - epl(t1) - Ev(a);
                for (int t = ob + 1; t <= o; ++t)
                    for (int uu = ob + 1; uu <= o; ++uu) {
                        double sp = 0;
                        for (int a = 1; a <= v; ++a) sp += XA(a, uu) * E4(a, j, t, t1);
                        S(a7, uu, t) += sp;
                    }
                if (cols.has_oooo(t1, j)) {
                    cols.oooo(t1, j, xq.data());
                    for (int l = 1; l <= o; ++l)
                        for (int a = 1; a <= v; ++a) {
                            double sw = 0;
                            // The sum runs over the open shell uu that loses an electron. The
                            // packed row pk(uu, l) works for all l, core and singly occupied
                            // included.
                            for (int uu = ob + 1; uu <= o; ++uu) sw += E4(a, j, uu, t1) * xq[pk(uu, l) - 1];
                            Wm(o + a, l) -= sw;
                        }
                }
                if (cols.has_vvoo(t1, j)) {
                    cols.vvoo(t1, j, xa.data());
                    for (int uu = ob + 1; uu <= o; ++uu)
                        for (int b = 1; b <= v; ++b) {
                            double sw = 0;
                            for (int a = 1; a <= v; ++a) sw += E4(a, j, uu, t1) * xa[pk(a, b) - 1];
                            Wm(uu, o + b) += sw;
                        }
                }
            }
        // Third conversion: A7 of the occupied kind, A6 of the hole kind.
        convert(a7, -1.0, false);
        // Both conversions add to the block, as the earlier classes are already in it. This is
        // also the last contribution to diag before its global sum.
        convert(a6, 1.0, false);
    }
    // So far diag held local shares. The closing terms multiply it by integrals on their holders,
    // so every process needs the total; a conversion after this point would leave diag
    // inconsistent between processes.
    pxj_gsumf(993, diag, std::max(zs, 1));

    // Class 5: singles through the open shells, F_s(a, j) = 1/2 (as|sj) / (e_j - e_a).
    const size_t nsg = size_t(v) * ad;
    // Cleared even when no such class exists, so the caller gets zeros and not old data for a
    // system without virtuals or open shells.
    std::fill(singl, singl + std::max<size_t>(nsg, 1), 0.0);
    auto SG = [&](int a, int j) -> double& { return singl[(a - 1) + size_t(v) * (j - c - 1)]; };
    if (n4 > 0) {
        for (int s = ob + 1; s <= o; ++s)
            for (int j = c + 1; j <= ob; ++j)
                for (int a = 1; a <= v; ++a) {
                    double& f = E4(a, j, s, s);
                    // Multiplying by the old denominator recovers the integral, which is then
                    // halved and divided by e_j - e_a. With (as|sj) = 0.02, e_j = -0.5, e_a = 0.3
                    // and a shift of 0.1, E4 is 0.02/(-1.0) = -0.02 and the result is
                    // 0.5*0.02/(-0.8) = -0.0125. The elements with t == s of E4 are overwritten,
                    // so the terms of class 4 have to be finished.
                    f = 0.5 * f * (E(j) - 2 * D(s) - Ev(a)) / (E(j) - Ev(a));
                    // Summed over the open shells. As E4 is complete on each process, SINGL is too
                    // and needs no global sum; the terms below are divided by the holders of the
                    // integrals.
                    SG(a, j) += f;
                }
        std::vector<double> xk(size_t(v) * std::max(o, 1));
        auto XA = [&](int a, int k) -> double& { return xk[(a - 1) + size_t(v) * (k - 1)]; };
        for (int t = ob + 1; t <= o; ++t) {
            std::fill(xk.begin(), xk.end(), 0.0);
            // XA(a, l) = (at|tl) for the columns held here, the rest being zero.
            for (int l = 1; l <= o; ++l)
                if (cols.has_vooo(t, t, l)) cols.vooo(t, t, l, &XA(1, l));
            for (int j = c + 1; j <= ob; ++j) {
                for (int k = 1; k <= ob; ++k) {
                    double sm = 0;
                    for (int a = 1; a <= v; ++a) sm += XA(a, k) * SG(a, j);
                    if (k > c)
                        Wm(k, j) -= sm;
                    else
                        Pm(k, j) += sm;
                }
                for (int uu = ob + 1; uu <= o; ++uu) {
                    double sw = 0;
                    for (int a = 1; a <= v; ++a) sw += SG(a, j) * XA(a, uu);
                    Wm(j, uu) += sw;
                }
            }
            // SINGL is used directly as a V x active matrix, which matches its storage with a
            // running fastest.
            dgemm('N', 'T', v, v, ad, -1.0, &XA(1, c + 1), v, singl, v, Wvv, n);
            // Turned into first-order quantities with the plain denominator e_j - e_a, the one
            // used for SINGL, and only after the W products that need bare integrals.
            for (int j = c + 1; j <= ob; ++j)
                for (int a = 1; a <= v; ++a) XA(a, j) /= E(j) - Ev(a);
            for (int j = c + 1; j <= ob; ++j)
                for (int k = c + 1; k <= ob; ++k) {
                    double sm = 0;
                    for (int a = 1; a <= v; ++a) sm += XA(a, k) * SG(a, j);
                    Pm(k, j) -= sm;
                }
            dgemm('N', 'T', v, v, ad, 1.0, &XA(1, c + 1), v, singl, v, Pvv, n);
            if (cols.has_vovo(t, t)) {
                cols.vovo(t, t, xv.data());
                for (int j = c + 1; j <= ob; ++j)
                    for (int b = 1; b <= v; ++b) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += SG(a, j) * xv[(a - 1) + size_t(v) * (b - 1)];
                        Wm(j, o + b) += sw;
                    }
            }
        }
        // W(a, l) -= sum_j SINGL(a, j) (tj|tl).
        for (int l = 1; l <= o; ++l)
            for (int t = ob + 1; t <= o; ++t) {
                // The holder of (..|tl) does the whole row of virtuals for this l. SINGL is
                // complete, so nothing has to be fetched from elsewhere.
                if (!cols.has_oooo(t, l)) continue;
                cols.oooo(t, l, xq.data());
                for (int a = 1; a <= v; ++a) {
                    double sw = 0;
                    for (int j = c + 1; j <= ob; ++j) sw += SG(a, j) * xq[pk(t, j) - 1];
                    Wm(o + a, l) -= sw;
                }
            }
        for (int j = c + 1; j <= ob; ++j)
            for (int s = ob + 1; s <= o; ++s) {
                if (cols.has_vvoo(s, j)) {
                    cols.vvoo(s, j, xa.data());
                    for (int b = 1; b <= v; ++b) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += SG(a, j) * xa[pk(a, b) - 1];
                        Wm(s, o + b) += sw;
                    }
                }
                if (cols.has_vovo(s, j)) {
                    cols.vovo(s, j, xv.data());
                    for (int b = 1; b <= v; ++b) {
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += SG(a, j) * xv[(a - 1) + size_t(v) * (b - 1)];
                        Wm(s, o + b) += sw;
                    }
                }
                // Two different integrals add to W(s, k): (ak|sj) and (as|kj). They live in
                // different columns, so each has its own ownership test, and a process may add
                // one, both or none.
                for (int k = 1; k <= ob; ++k) {
                    if (cols.has_vooo(k, s, j)) {
                        cols.vooo(k, s, j, col.data());
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += SG(a, j) * col[a - 1];
                        Wm(s, k) -= sw;
                    }
                    if (cols.has_vooo(s, k, j)) {
                        cols.vooo(s, k, j, col.data());
                        double sw = 0;
                        for (int a = 1; a <= v; ++a) sw += SG(a, j) * col[a - 1];
                        Wm(s, k) -= sw;
                    }
                }
                for (int uu = ob + 1; uu <= o; ++uu) {
                    if (!cols.has_vooo(uu, s, j)) continue;
                    cols.vooo(uu, s, j, col.data());
                    double sw = 0;
                    for (int a = 1; a <= v; ++a) sw += SG(a, j) * col[a - 1];
                    Wm(s, uu) -= 2 * sw;
                }
            }
    }

    // The energy must be taken at this point. The closing terms below alter the singly occupied
    // diagonal of W, and with it the trace from which the energy is computed. W is still a local
    // share; zptnrg sums the trace itself.
    zptnrg(g, W);

    // Closing terms.
    for (int s = ob + 1; s <= o; ++s)
        for (int l = ob + 1; l < s; ++l) Wm(l, s) += S(a9, l, s);
    std::fill(a6.begin(), a6.end(), 0.0);
    for (int s = ob + 1; s <= o; ++s)
        for (int t = ob + 1; t <= o; ++t) {
            // The weight needs diag from both orbitals and thus the global sum made above. The
            // pair (s, t) is visited in both orders, the holder of the one shared column doing
            // both.
            const double w = diag[s - ob - 1] + diag[t - ob - 1];
            if (cols.has_oooo(s, t)) {
                cols.oooo(s, t, xq.data());
                for (int m = 1; m <= o; ++m) {
                    const double x = xq[pk(s, m) - 1];
                    // Singly occupied m are collected in a6 to be split into a density part and a
                    // diagonal part below; doubly occupied m go directly into the mixed block of
                    // W.
                    if (is_s(m))
                        S(a6, m, t) += w * x;
                    else
                        Wm(t, m) -= 0.5 * w * x;
                }
            }
            if (v > 0 && cols.has_vooo(s, s, t)) {
                cols.vooo(s, s, t, col.data());
                for (int a = 1; a <= v; ++a) Wm(t, o + a) += 0.5 * w * col[a - 1];
            }
        }
    for (int t = ob + 1; t <= o; ++t)
        for (int s = ob + 1; s <= o; ++s) {
            // On the diagonal no rotation exists, so half of the element goes to W. The global sum
            // of W in the caller completes it.
            if (t == s) {
                Wm(s, s) -= 0.5 * S(a6, s, s);
                continue;
            }
            const double de = E(s) - E(t);
            // Swapping s and t changes the sign of both numerator and denominator, so the
            // increment to P is symmetric. Pairs closer than 1e-6 in energy get nothing, which
            // avoids dividing by a vanishing gap.
            if (std::fabs(de) > 1e-6) Pm(t, s) += (S(a6, t, s) - S(a6, s, t)) / (2 * de);
        }
    for (int j = c + 1; j <= ob; ++j)
        for (int cc = 1; cc <= c; ++cc) {
            // The accumulated value is moved to W before it is divided, and W is assigned and not
            // incremented. With 0.03 accumulated, e_j = -0.5 and e_cc = -20, W gets -0.03 and both
            // mirror elements of P get 0.03/19.5 = 0.0015.
            Wm(cc, j) = -Pm(cc, j);
            Pm(cc, j) /= E(j) - E(cc);
            Pm(j, cc) = Pm(cc, j);
        }
    // P is complete everywhere after this sum. W is deliberately not summed here: the routines
    // that follow add further local shares to it, and an early sum would multiply the present
    // contents when the caller sums again.
    pxj_gsumf(1001, P, int64_t(n) * n);
}

// Computes the correlation energy from the local diagonal of W and stores SCF plus correlation
// energy in the shared record, while the return value is the correlation part alone. The sum over
// processes inside means that every process has to call it.
double zptnrg(const ZaptIn& g, const double* W) {
    const int iw = IOFILE.iw;
    const double e0 = ENRGYS.w[7];
    if (g.master) fwrite(iw, "(21X,'E(SCF)= ',F20.10)", e0);
    double x = 0;
    for (int p = 0; p < g.n; ++p) x -= W[size_t(p) * g.n + p];
    pxj_gsumf(994, &x, 1);
    // The sign was reversed while summing, so a trace of 0.8 over all processes gives x = -0.8 and
    // a correction of -0.2.
    const double e2 = 0.25 * x;
    ENRGMP.empt2 = e0 + e2;
    if (g.master) {
        fwrite(iw, "(18X,'ZAPT E(2)= ',F20.10/21X,'E(MP2)= ',F20.10)", e2, e0 + e2);
        std::fflush(nullptr);
    }
    return e2;
}

// Adds the products of density and orbital energy. P is already complete on all processes, so the
// columns p are shared out; if each process did every column, the later sum of W would multiply
// the term by the number of processes.
void zaptpe(const ZaptIn& g, const double* P, double* W) {
    const int n = g.n, c = g.c, ob = g.ob, o = g.o;
    const double* e = g.ea;
    auto Pm = [&](int p, int q) { return P[(p - 1) + size_t(n) * (q - 1)]; };
    auto Wm = [&](int p, int q) -> double& { return W[(p - 1) + size_t(n) * (q - 1)]; };
    // With one process the counter brings no benefit and the loop falls through to the static
    // rule, under which process 0 takes all columns.
    const bool dynamic = PAR.ibtyp == 1 && g.np > 1;
    int64_t next = 0;
    if (dynamic) {
        pxj_dlbreset();
        pxj_dlbnext(next);
    }
    for (int p = 1; p <= n; ++p) {
        if (dynamic) {
            // The counter is zero-based and hands out growing numbers, so one upward pass over p
            // meets every number drawn. A new number is requested before the column is worked on.
            if (next != p - 1) continue;
            pxj_dlbnext(next);
        } else if ((p - 1) % g.np != g.me) {
            continue;
        }
        if (p <= c) {
            // The core-active part is stored here in full with the sum of both energies, in one
            // triangle. The branch for active columns therefore starts its rows at c + 1 and does
            // not add these elements a second time.
            for (int i = c + 1; i <= ob; ++i) Wm(i, p) -= (e[p - 1] + e[i - 1]) * Pm(i, p);
        } else if (p <= ob) {
            for (int i = c + 1; i <= ob; ++i) Wm(i, p) -= e[p - 1] * Pm(i, p);
        } else if (p <= o) {
            for (int t = ob + 1; t <= o; ++t) Wm(t, p) -= e[p - 1] * Pm(t, p);
        } else {
            for (int q = o + 1; q <= n; ++q) Wm(q, p) -= e[p - 1] * Pm(q, p);
        }
    }
}

// Contracts the unrelaxed density with two-electron integrals that have at most two virtual
// indices. P must be the summed density, while the additions to W are local shares made by the
// holders of the integrals. The virtual block of P coupled to W(k, a) would need three virtual
// indices and is handled by zlagvvv.
void zlagpg(const ZaptIn& g, const double* P, double* W) {
    const int n = g.n, c = g.c, ob = g.ob, o = g.o, v = g.m - g.o;
    const Cols cols(g);
    auto is_s = [&](int p) { return p > ob && p <= o; };
    auto hk = [&](int k) { return is_s(k) ? 0.5 : 1.0; };
    auto Pm = [&](int p, int q) { return P[(p - 1) + size_t(n) * (q - 1)]; };
    auto Wm = [&](int p, int q) -> double& { return W[(p - 1) + size_t(n) * (q - 1)]; };
    std::vector<double> col(size_t(std::max(v, 1)));
    // W(k, a) += f h_k x (a q1|q2 q3) on the holder of the VOOO column.
    auto wka = [&](int k, double f, int q1, int q2, int q3) {
        // Returning when the column is not held makes the call harmless on other processes, so
        // callers loop over all indices without tests of their own.
        if (v == 0 || !cols.has_vooo(q1, q2, q3)) return;
        cols.vooo(q1, q2, q3, col.data());
        const double s = f * hk(k);
        for (int a = 1; a <= v; ++a) Wm(k, o + a) += s * col[a - 1];
    };
    // (p q|r t) from OOOO on its holder; false when another process holds it.
    auto oo = [&](int p, int q, int r, int t, double& val) {
        // Ownership is judged by the second pair (r, t). The caller must not exchange the two
        // pairs freely: the integral is the same, but another process would answer. When false is
        // returned, val keeps its previous value.
        if (!cols.has_oooo(r, t)) return false;
        const int cl = int(pk(r, t)), rw = int(pk(p, q));
        pxj_get(g.hoooo, rw, rw, cl, cl, &val);
        return true;
    };
    // One occupied-block density element x = P(p, q) with the factors of its block.
    auto element = [&](int p, int q, double x, double fc, double fx) {
        // P is the same on every process, so all of them skip the same elements and no share of a
        // term gets lost.
        if (x == 0.0) return;
        // Coulomb part with factor fc, exchange part symmetrised over p and q with factor fx each.
        // For the active block fc = 2 and fx = 0.5, which gives 2(ak|pq) - 0.5(ap|qk) -
        // 0.5(aq|pk), halved when k is singly occupied.
        for (int k = 1; k <= o; ++k) {
            wka(k, fc * x, k, p, q);
            wka(k, -fx * x, p, q, k);
            wka(k, -fx * x, q, p, k);
        }
        double val = 0;
        // The same combination for doubly-singly elements, with the weight 0.5 of the open shell
        // written out.
        for (int d = 1; d <= ob; ++d)
            for (int s = ob + 1; s <= o; ++s) {
                if (oo(s, d, p, q, val)) Wm(d, s) += 0.5 * fc * x * val;
                if (oo(s, p, q, d, val)) Wm(d, s) -= 0.5 * fx * x * val;
                if (oo(s, q, p, d, val)) Wm(d, s) -= 0.5 * fx * x * val;
            }
    };
    for (int j = c + 1; j <= ob; ++j)
        for (int i = c + 1; i <= ob; ++i) element(i, j, Pm(i, j), 2.0, 0.5);
    // The core-active element occurs twice in a symmetric density but is visited once, so both
    // factors are doubled against those of the diagonal blocks.
    for (int i = c + 1; i <= ob; ++i)
        for (int cc = 1; cc <= c; ++cc) element(i, cc, Pm(cc, i), 4.0, 1.0);
    for (int t = ob + 1; t <= o; ++t)
        for (int u = ob + 1; u <= o; ++u) element(u, t, Pm(u, t), 2.0, 0.5);
    // Virtual block.
    if (v > 0) {
        std::vector<double> xv(size_t(v) * v), xa(static_cast<size_t>(T(v)));
        for (int s = ob + 1; s <= o; ++s)
            for (int d = 1; d <= ob; ++d) {
                // Holding the OOOO column (s, d) is used here simply to share out the pairs. The
                // VOVO and VVOO columns of the same pair are fetched and may come from elsewhere.
                if (!cols.has_oooo(s, d)) continue;
                cols.vovo(s, d, xv.data());
                cols.vvoo(s, d, xa.data());
                double sum = 0;
                // Coulomb minus a quarter of each exchange order: the block factors 2 and 0.5
                // multiplied by the weight 0.5 of the singly occupied orbital.
                for (int a = 1; a <= v; ++a)
                    for (int b = 1; b <= v; ++b)
                        sum += Pm(o + b, o + a) * (xa[pk(a, b) - 1] - 0.25 * xv[(a - 1) + size_t(v) * (b - 1)] -
                                                   0.25 * xv[(b - 1) + size_t(v) * (a - 1)]);
                Wm(d, s) += sum;
            }
    }
}

void zsumpe(const ZaptIn& g, const double* P, double* W) {
    const int n = g.n, m = g.m, ob = g.ob, o = g.o;
    const int64_t l2 = T(n);
    std::vector<double> fa(static_cast<size_t>(l2)), fb(static_cast<size_t>(l2)), fm(static_cast<size_t>(T(m))),
        wrk(size_t(n) * n);
    daread(IOFILE.idaf, IOFILE.dir(), fa.data(), l2, 14, 0);
    daread(IOFILE.idaf, IOFILE.dir(), fb.data(), l2, 18, 0);
    // The two AO matrices are averaged before the transformation, so F below is the mean of both
    // in the MO basis, packed over the m molecular orbitals.
    for (int64_t k = 0; k < l2; ++k) fa[size_t(k)] = 0.5 * (fa[size_t(k)] + fb[size_t(k)]);
    tftri(fm.data(), fa.data(), g.ca, wrk.data(), m, n, n);
    // P is complete and F is the same everywhere, so a single process adds these terms. All
    // processes read and transform first and leave afterwards.
    if (g.me != 0) return;
    auto F = [&](int p, int q) { return fm[pk(p, q) - 1]; };
    auto Pm = [&](int p, int q) { return P[(p - 1) + size_t(n) * (q - 1)]; };
    auto Wm = [&](int p, int q) -> double& { return W[(p - 1) + size_t(n) * (q - 1)]; };
    for (int s = ob + 1; s <= o; ++s) {
        for (int d = 1; d <= ob; ++d) {
            double x = 0, y = 0;
            for (int e = 1; e <= ob; ++e) x += Pm(e, d) * F(s, e);
            for (int t = ob + 1; t <= o; ++t) y += F(t, d) * Pm(t, s);
            // The two mixed elements get different sums: W(d, s) gains the doubly occupied density
            // times F, W(s, d) loses F times the singly occupied density. They are combined when
            // the caller forms W(p, q) + W(q, p).
            Wm(d, s) += x;
            Wm(s, d) -= y;
        }
        // The limit is m and not n, because F is packed over the molecular orbitals alone.
        for (int a = o + 1; a <= m; ++a) {
            double x = 0, y = 0;
            for (int t = ob + 1; t <= o; ++t) x += F(a, t) * Pm(t, s);
            for (int b = o + 1; b <= m; ++b) y += F(b, s) * Pm(b, a);
            Wm(s, a) += x;
            Wm(a, s) -= y;
        }
    }
}

// ------------------------------------------------------------------ three-virtual Lagrangian terms
namespace {

// Number of basis functions in a shell; kmin and kmax are both included, hence the added one.
inline int nfun(int s) { return NSHEL.kmax[s] - NSHEL.kmin[s] + 1; }

// Pair energies of the ZAPT2 amplitudes: e- for a singly occupied orbital.
double eprime(const ZaptIn& g, const double* delta, int p) {
    // The one-based orbital number p must be occupied when delta is to be read. The value has to
    // agree with em in zaptwp, or the amplitudes used for the three-virtual terms would differ
    // from those in P and W.
    return p > g.ob && p <= g.o ? g.ea[p - 1] - delta[p - g.ob - 1] : g.ea[p - 1];
}

// Square N x N (column-major) into the shell-blocked order of an amplitude column and back.
void to_blocked(const double* tr, double* out, int n) {
    // Puts the elements of one shell pair next to each other, so that a process can read a pair's
    // rows as one range. The block (si, sj) starts at (li-1)n + (lj-1)ni. For an s shell followed
    // by a p shell, n = 4, the block (2, 1) starts at 4 and (2, 2) at 1*4 + 1*3 = 7, and the four
    // blocks fill 0 to 15 without gaps.
    const int nsh = NSHEL.nshell;
    for (int si = 1; si <= nsh; ++si) {
        const int li = NSHEL.kloc[si], ni = nfun(si);
        for (int sj = 1; sj <= nsh; ++sj) {
            const int lj = NSHEL.kloc[sj], nj = nfun(sj);
            double* blk = out + int64_t(li - 1) * n + int64_t(lj - 1) * ni;
            // Inside a block the function of the second shell runs fastest, and the element comes
            // from row nu and column mu of the square.
            for (int mu = 0; mu < ni; ++mu)
                for (int nu = 0; nu < nj; ++nu) blk[mu * nj + nu] = tr[size_t(lj - 1 + nu) + size_t(n) * (li - 1 + mu)];
        }
    }
}
// Exact inverse of to_blocked: the same start and order within a block with source and target
// exchanged. A change of the layout has to be made in both, and in the row numbers of getampsz.
void from_blocked(const double* col, double* tr, int n) {
    const int nsh = NSHEL.nshell;
    for (int si = 1; si <= nsh; ++si) {
        const int li = NSHEL.kloc[si], ni = nfun(si);
        for (int sj = 1; sj <= nsh; ++sj) {
            const int lj = NSHEL.kloc[sj], nj = nfun(sj);
            const double* blk = col + int64_t(li - 1) * n + int64_t(lj - 1) * ni;
            for (int mu = 0; mu < ni; ++mu)
                for (int nu = 0; nu < nj; ++nu) tr[size_t(lj - 1 + nu) + size_t(n) * (li - 1 + mu)] = blk[mu * nj + nu];
        }
    }
}

}  // namespace

// Replaces each exchange column by K/d carried to the AO basis, so the MO integrals are gone until
// zmkvovo restores them. The array needs N^2 rows per column. No spin combination is formed here;
// getampsz does that when it reads, which keeps the step reversible by a plain multiplication.
void btintsz(const ZaptIn& g, const double* delta) {
    if (g.master) {
        fwrite(IOFILE.iw, "(6X,'FORMING BACK-TRANSFORMED INTEGRALS')");
        std::fflush(nullptr);
    }
    const int n = g.n, o = g.o, v = g.m - g.o;
    const int64_t n2 = int64_t(n) * n;
    int ilo, ihi, j1, j2;
    pxj_distrib(g.hx, g.me, ilo, ihi, j1, j2);
    std::vector<double> kx(size_t(std::max(v, 1)) * std::max(v, 1)), wk(size_t(n) * std::max(v, 1)),
        tr(static_cast<size_t>(n2)), out(static_cast<size_t>(n2));
    const double* cv = g.ca + size_t(n) * o;
    for (int i = 1; i <= o && v > 0; ++i)
        for (int j = 1; j <= i; ++j) {
            const int col = int(pk(i, j));
            // Each process rewrites just its own columns, so no column is changed by two of them.
            if (col < j1 || col > j2) continue;
            pxj_get(g.hx, 1, v * v, col, col, kx.data());
            const double eij = eprime(g, delta, i) + eprime(g, delta, j);
            // The denominator uses the lowered energies of singly occupied orbitals. Core columns
            // are treated as well, although getampsz does not use them, and zmkvovo undoes them in
            // the same way.
            for (int b = 0; b < v; ++b)
                for (int a = 0; a < v; ++a) kx[size_t(a) + size_t(v) * b] /= eij - g.ea[o + a] - g.ea[o + b];
            dgemm('N', 'N', n, v, v, cv, n, kx.data(), v, wk.data(), n);
            dgemm('N', 'T', n, n, v, wk.data(), n, cv, n, tr.data(), n);
            to_blocked(tr.data(), out.data(), n);
            pxj_put(g.hx, 1, int(n2), col, col, out.data());
        }
    // All columns have to be rewritten before any process reads remote amplitude rows; without the
    // barrier a reader could get a mixture of MO integrals and AO amplitudes.
    pxj_sync(9004);
}

// Undoes btintsz. It has to be given the same delta, orbitals and energies, since it multiplies by
// the denominators that were divided out there.
void zmkvovo(const ZaptIn& g, const double* delta) {
    if (g.master) {
        fwrite(IOFILE.iw, "(6X,'RESTORING (VO|VO) INTEGRAL CLASS')");
        std::fflush(nullptr);
    }
    const int n = g.n, o = g.o, v = g.m - g.o;
    if (v <= 0) return;
    const int64_t n2 = int64_t(n) * n;
    std::vector<double> sp(static_cast<size_t>(T(n))), sq(static_cast<size_t>(n2)), y(size_t(v) * n),
        col(static_cast<size_t>(n2)), tr(static_cast<size_t>(n2)), wk(size_t(v) * n), tt(size_t(v) * v);
    daread(IOFILE.idaf, IOFILE.dir(), sp.data(), T(n), 12, 0);
    cpytsq(sp.data(), sq.data(), n, 1);
    // y = Cv' S. As Cv' S Cv is the unit matrix for orthonormal orbitals, y Tr y' removes the
    // coefficients on both sides and leaves the V x V matrix K/d.
    dgemm('T', 'N', v, n, n, g.ca + size_t(n) * o, n, sq.data(), n, y.data(), v);
    int ilo, ihi, j1, j2;
    pxj_distrib(g.hx, g.me, ilo, ihi, j1, j2);
    for (int i = 1; i <= o; ++i)
        for (int j = 1; j <= i; ++j) {
            const int cl = int(pk(i, j));
            if (cl < j1 || cl > j2) continue;
            pxj_get(g.hx, 1, int(n2), cl, cl, col.data());
            from_blocked(col.data(), tr.data(), n);
            dgemm('N', 'N', v, n, n, y.data(), v, tr.data(), n, wk.data(), v);
            dgemm('N', 'T', v, v, n, wk.data(), v, y.data(), v, tt.data(), v);
            // Rebuilds the pair energy and multiplies by the full denominator, so an integral that
            // was divided by -1.6 is multiplied by -1.6.
            const double eij = eprime(g, delta, i) + eprime(g, delta, j);
            for (int b = 0; b < v; ++b)
                for (int a = 0; a < v; ++a)
                    col[size_t(a) + size_t(v) * b] = tt[size_t(a) + size_t(v) * b] * (eij - g.ea[o + a] - g.ea[o + b]);
            // Only the first V^2 rows are written back, the part that holds the MO integrals; rows
            // beyond it keep AO values.
            pxj_put(g.hx, 1, v * v, cl, cl, col.data());
        }
}

// Reads the amplitude rows of one shell pair for all active occupied pairs and forms the
// spin-weighted matrices that sumao contracts, one a x a matrix per pair of functions. buf is
// grown as needed and can be passed in again for the next pair.
void getampsz(int hx, int n, int o, int c, const double* w, int si, int sj, double* x, std::vector<double>& buf) {
    const int a = o - c, ni = nfun(si), nj = nfun(sj), nr = ni * nj;
    // The first column belonging to a pair with p > c. For c = 2 this is 4, the pair (3, 1). The
    // range still includes pairs with a core q; they are read, as one contiguous piece, and
    // skipped below.
    const int c0 = int(T(c) + 1), c1 = int(T(o)), nc = c1 - c0 + 1;
    const int li = NSHEL.kloc[si], lj = NSHEL.kloc[sj];
    buf.resize(size_t(nr) * nc * 2);
    double* b1 = buf.data();
    double* b2 = buf.data() + size_t(nr) * nc;
    // One-based row at which to_blocked put the block (si, sj).
    const int r1 = (li - 1) * n + (lj - 1) * ni + 1;
    pxj_get(hx, r1, r1 + nr - 1, c0, c1, b1);
    if (si != sj) {
        // The exchanged block (sj, si) supplies the transposed element. For a shell paired with
        // itself both elements are in the one block, and b2 is set to point at it.
        const int r2 = (lj - 1) * n + (li - 1) * nj + 1;
        pxj_get(hx, r2, r2 + nr - 1, c0, c1, b2);
    } else {
        b2 = b1;
    }
    const size_t a2 = size_t(a) * a;
    for (int mu = 0; mu < ni; ++mu)
        for (int nu = 0; nu < nj; ++nu) {
            double* xm = x + a2 * size_t(mu * nj + nu);
            // row1 addresses (mu, nu) in the first block, row2 the same functions in the exchanged
            // block, whose inner index runs over the ni functions of si.
            const int row1 = mu * nj + nu, row2 = nu * ni + mu;
            for (int p = c + 1; p <= o; ++p)
                for (int q = c + 1; q <= p; ++q) {
                    const size_t cc = size_t(pk(p, q) - c0) * nr;
                    const double t = b1[cc + row1], t2 = b2[cc + row2];  // Tr_pq(nu, mu), Tr_pq(mu, nu)
                    const double wp = w[p - 1], wq = w[q - 1];
                    if (p != q) {
                        // With p > q and the open shells numbered last, wp = 2 occurs for two
                        // doubly occupied orbitals alone. The three cases are 4t - 2t2, 2t - t2
                        // and t - t2, the same spin weights as w2 and w1 in zaptwp.
                        xm[size_t(p - c - 1) + size_t(a) * (q - c - 1)] = wp * wq * t - wp * t2;
                        xm[size_t(q - c - 1) + size_t(a) * (p - c - 1)] = wp * wq * t2 - wp * t;
                    } else {
                        // For p == q there is one element: 4t2 - 2t when doubly occupied and t2 -
                        // t when singly occupied.
                        xm[size_t(p - c - 1) + size_t(a) * (p - c - 1)] = wp * wp * t2 - wp * t;
                    }
                }
        }
}

void zlagvvv(const ZaptIn& g, const double* delta, const double* P, double* W, const double* schwarz,
             bool labelled) {
    if (g.master) {
        fwrite(IOFILE.iw, "(/6X,'COMPUTING THREE-VIRTUAL CONTRIBUTIONS TO THE',' LAGRANGIAN')");
        std::fflush(nullptr);
    }
    const int n = g.n, o = g.o, c = g.c, v = g.m - g.o;
    // Left before btintsz, so the exchange array stays unchanged when there is nothing to do.
    if (v <= 0 || o <= 0) return;
    // From here until zmkvovo the exchange array holds AO amplitudes, and no routine that expects
    // MO integrals in it may run in between.
    btintsz(g, delta);
    const int64_t n2 = int64_t(n) * n;
    const double* cv = g.ca + size_t(n) * o;
    std::vector<double> dv(static_cast<size_t>(n2)), wk(size_t(n) * v), lam(size_t(n) * o, 0.0), w(static_cast<size_t>(o));
    // Occupation weights, 1 or 2. Passing them makes mkvvvo fetch amplitudes with getampsz and
    // scale its density terms by half of each weight, 0.5 or 1.
    for (int p = 1; p <= o; ++p) w[size_t(p - 1)] = p > g.ob ? 1.0 : 2.0;
    // Virtual block of the summed P carried to the AO basis: Cv P Cv'.
    dgemm('N', 'N', n, v, v, cv, n, P + o + size_t(n) * o, n, wk.data(), n);
    dgemm('N', 'T', n, n, v, wk.data(), n, cv, n, dv.data(), n);
    // Both triangles are set to their mean, because sumao uses columns of dv where rows are meant
    // and needs an exactly symmetric matrix.
    for (int x = 0; x < n; ++x)
        for (int z = 0; z < x; ++z) {
            const double t = 0.5 * (dv[size_t(x) + size_t(n) * z] + dv[size_t(z) + size_t(n) * x]);
            dv[size_t(x) + size_t(n) * z] = dv[size_t(z) + size_t(n) * x] = t;
        }
    const int32_t nt = SYMTRY.nt;
    // Symmetry is used to skip quartets only for an abelian group with labelled orbitals.
    // Otherwise the number of operations is set to one for the time of the AO pass and put back
    // right after it.
    if (!abelpt() || !labelled) SYMTRY.nt = 1;
    int32_t skipped = mkvvvo(g.hx, g.ca, dv.data(), schwarz, n, o, c, lam.data(), w.data());
    SYMTRY.nt = nt;
    // W(m, a) += sum_lam Lambda(m, lam) C(lam, a).
    dgemm('N', 'N', o, v, n, lam.data(), o, cv, n, W + size_t(n) * o, n, 1.0);
    // Each process counted its own skipped blocks; the sum is for the printed line.
    pxj_gsumi(1099, &skipped, 1);
    if (PAR.ibtyp == 1) pxj_dlbreset();
    if (g.master) {
        fwrite(IOFILE.iw, "(6X,'SCHWARZ INEQUALITY TEST SKIPPED ',I10,' INTEGRAL BLOCKS')", skipped);
        std::fflush(nullptr);
    }
    // Later steps, among them zetaeps, zhtprod and zfnshw, read exchange integrals again, so the
    // array has to be restored before this routine returns.
    zmkvovo(g, delta);
}

// Puts the solved rotations into P and completes W. Both arrays are complete copies on entry, so
// terms computed from distributed columns go into the separate matrix R, which is summed on its
// own, while terms built from the summed Fock-type matrices are added directly on every process.
void zfnshw(const ZaptIn& g, double* P, const double* Z, double* W, const ZaptFock& f) {
    const int n = g.n, ob = g.ob, o = g.o, v = g.m - g.o, zs = o - ob;
    const Cols cols(g);
    auto is_s = [&](int p) { return p > ob && p <= o; };
    auto Pm = [&](int p, int q) -> double& { return P[(p - 1) + size_t(n) * (q - 1)]; };
    auto Wm = [&](int p, int q) -> double& { return W[(p - 1) + size_t(n) * (q - 1)]; };
    // Z is one vector in three parts: singly-doubly, doubly-virtual, singly-virtual, with the last
    // index of each pair running fastest. With ob = 2, o = 3 and m = 5 the parts start at 0, 2 and
    // 6, and Z2(2, 4) is element 2 + 1*2 + 0 = 4.
    auto Z1 = [&](int s, int i) { return Z[size_t(s - ob - 1) * ob + (i - 1)]; };
    auto Z2 = [&](int i, int a) { return Z[size_t(zs) * ob + size_t(i - 1) * v + (a - o - 1)]; };
    auto Z3 = [&](int s, int a) { return Z[size_t(zs) * ob + size_t(ob) * v + size_t(s - ob - 1) * v + (a - o - 1)]; };
    auto Z23 = [&](int mm, int a) { return is_s(mm) ? Z3(mm, a) : Z2(mm, a); };
    auto Y1 = [&](int p, int q) { return f.y1[pk(p, q) - 1]; };
    auto Y3 = [&](int p, int q) { return f.y3[pk(p, q) - 1]; };
    auto Y2 = [&](int a, int nn) { return f.y2[(a - o - 1) + size_t(v) * (nn - 1)]; };
    // Each block is set in both triangles. The singly-doubly part already has its final factor of
    // one half, whereas the singly-virtual part stays unhalved until the sums over VOOO are done.
    for (int s = ob + 1; s <= o; ++s)
        for (int d = 1; d <= ob; ++d) Pm(s, d) = Pm(d, s) = -0.5 * Z1(s, d);
    for (int d = 1; d <= ob; ++d)
        for (int a = o + 1; a <= g.m; ++a) Pm(a, d) = Pm(d, a) = -Z2(d, a);
    for (int s = ob + 1; s <= o; ++s)
        for (int a = o + 1; a <= g.m; ++a) Pm(a, s) = Pm(s, a) = -Z3(s, a);
    for (int s = ob + 1; s <= o; ++s)
        for (int l = 1; l <= ob; ++l) {
            double x = 0;
            for (int d = 1; d <= ob; ++d) x -= (Y1(l, d) - Y3(l, d)) * Z1(s, d);
            for (int a = o + 1; a <= g.m; ++a) x += Y2(a, l) * Z3(s, a);
            Wm(s, l) += x;
            // The mirror element is assigned and not added to: it takes over the new value of W(s,
            // l) and drops what it held.
            Wm(l, s) = Wm(s, l);
        }
    for (int k = 1; k <= o; ++k)
        for (int a = o + 1; a <= g.m; ++a) {
            double x = 0;
            for (int mm = 1; mm <= o; ++mm) x += Y3(k, mm) * Z23(mm, a);
            Wm(a, k) += x;
            Wm(k, a) = Wm(a, k);
        }
    // R: the occupied-occupied terms of the whole density.
    std::vector<double> r(size_t(std::max(o, 1)) * std::max(o, 1), 0.0);
    auto R = [&](int p, int q) -> double& { return r[(p - 1) + size_t(o) * (q - 1)]; };
    std::vector<double> xq(size_t(std::max<int64_t>(T(o), 1))), xa(size_t(std::max<int64_t>(T(v), 1))),
        xv(size_t(std::max(v, 1)) * std::max(v, 1)), col(size_t(std::max(v, 1)));
    for (int k = 1; k <= o; ++k)
        for (int l = 1; l <= k; ++l) {
            // The holder of the OOOO column (k, l) works out the complete element, fetching the
            // VVOO and VOVO columns of the same pair if they are elsewhere.
            if (!cols.has_oooo(k, l)) continue;
            cols.oooo(k, l, xq.data());
            double x = 0;
            for (int d = 1; d <= ob; ++d)
                for (int e = 1; e <= ob; ++e) x += 2 * Pm(d, e) * xq[pk(d, e) - 1];
            for (int t = ob + 1; t <= o; ++t)
                for (int u = ob + 1; u <= o; ++u) x += 2 * Pm(t, u) * xq[pk(t, u) - 1];
            if (v > 0) {
                cols.vvoo(k, l, xa.data());
                cols.vovo(k, l, xv.data());
                for (int a = 1; a <= v; ++a)
                    for (int b = 1; b <= v; ++b)
                        x += Pm(o + a, o + b) * (2 * xa[pk(a, b) - 1] - 0.5 * xv[(a - 1) + size_t(v) * (b - 1)] -
                                                 0.5 * xv[(b - 1) + size_t(v) * (a - 1)]);
            }
            // Only l <= k is visited; the mirror is filled here and the diagonal counted once.
            R(k, l) += x;
            if (k != l) R(l, k) += x;
        }
    for (int k = 1; k <= o; ++k)
        for (int e = 1; e <= o; ++e) {
            if (!cols.has_oooo(k, e)) continue;
            cols.oooo(k, e, xq.data());
            // The density has no mixed part to be handled here, so d runs over the same kind of
            // orbital as e. The doubly-singly elements come in below through Z1 with factors of
            // their own.
            const int lo = is_s(e) ? ob + 1 : 1, hi = is_s(e) ? o : ob;
            for (int mm = 1; mm <= o; ++mm) {
                double x = 0;
                for (int d = lo; d <= hi; ++d) x += Pm(d, e) * xq[pk(mm, d) - 1];
                R(mm, k) -= x;
            }
        }
    // Halves every element with a singly occupied index. It has to stand between the terms above,
    // which were added with full weight, and those below, which already carry the weight.
    for (int p = 1; p <= o; ++p)
        for (int q = 1; q <= o; ++q)
            if (is_s(p) || is_s(q)) R(p, q) *= 0.5;
    for (int s = ob + 1; s <= o; ++s)
        for (int d = 1; d <= ob; ++d) {
            if (!cols.has_oooo(s, d)) continue;
            cols.oooo(s, d, xq.data());
            const double z = Z1(s, d);
            for (int l = 1; l <= o; ++l)
                for (int mm = 1; mm <= l; ++mm) {
                    // The factor is 2 for a doubly occupied l and 1 for a singly occupied one,
                    // where l is the larger index of the pair.
                    const double x = (is_s(l) ? 1.0 : 2.0) * z * xq[pk(l, mm) - 1];
                    R(mm, l) -= x;
                    if (l != mm) R(l, mm) -= x;
                }
            for (int mm = 1; mm <= ob; ++mm) {
                double x = 0;
                for (int l = 1; l <= ob; ++l) x += Z1(s, l) * xq[pk(l, mm) - 1];
                R(mm, d) += 0.5 * x;
                R(d, mm) += 0.5 * x;
            }
        }
    for (int k = 1; k <= o && v > 0; ++k)
        for (int l = 1; l <= k; ++l)
            for (int mm = 1; mm <= o; ++mm) {
                if (!cols.has_vooo(mm, k, l)) continue;
                cols.vooo(mm, k, l, col.data());
                const double h = is_s(k) || is_s(mm) ? 0.5 : 1.0;
                // Weights by the kinds of k and mm: 4 when both are doubly occupied, 2 when they
                // differ, 1 when both are singly occupied. The exchange-like terms use h, which is
                // 1 in the first case and 0.5 otherwise.
                const double c = !is_s(k) && !is_s(mm) ? 4.0 : is_s(k) && is_s(mm) ? 1.0 : 2.0;
                double xm = 0, xl = 0, xk = 0;
                for (int a = 1; a <= v; ++a) {
                    xm += Pm(o + a, mm) * col[a - 1];
                    xl += Pm(o + a, l) * col[a - 1];
                    xk += Pm(o + a, k) * col[a - 1];
                }
                R(k, l) += c * xm;
                R(k, mm) -= h * xl;
                R(l, mm) -= h * xk;
                if (k != l) {
                    R(l, k) += c * xm;
                    R(mm, k) -= h * xl;
                    R(mm, l) -= h * xk;
                }
            }
    // The final factor for the singly-virtual density. Moved ahead of the loop over VOOO, it would
    // halve the open-shell terms of R, which read these elements.
    for (int s = ob + 1; s <= o; ++s)
        for (int a = o + 1; a <= g.m; ++a) Pm(a, s) = Pm(s, a) = -0.5 * Z3(s, a);
    // R has held local shares until now. After the sum each process subtracts the same matrix and
    // the copies of W stay identical.
    pxj_gsumf(1004, r.data(), int64_t(r.size()));
    for (int k = 1; k <= o; ++k)
        for (int l = 1; l < k; ++l) R(k, l) = R(l, k) = 0.5 * (R(k, l) + R(l, k));
    for (int k = 1; k <= o; ++k)
        for (int l = 1; l <= o; ++l) Wm(k, l) -= R(k, l);
}

// ------------------------------------------------------------------ ZAPT2 response operator
namespace {

// Positions of the rotation pairs in the reduced vector (-1: labels differ).
struct ZRed {
    // Maps a rotation, given by its two orbitals, to its place in the vector of symmetry-allowed
    // rotations. Pairs with unlike labels have no place, and callers must skip a negative result
    // before using it as an index.
    int ob = 0, o = 0, m = 0;
    int64_t nsym = 0;
    std::vector<int64_t> pos;
    ZRed(const int32_t* sym, int ob_, int o_, int m_) : ob(ob_), o(o_), m(m_) {
        pos.reserve(size_t(o - ob) * ob + size_t(ob) * (m - o) + size_t(o - ob) * (m - o));
        // Numbers are given out in the order in which rotation_pairs visits the pairs.
        // zsymeig_diag runs the same loop, so its diagonal lines up with these positions.
        rotation_pairs(ob, o, m, [&](int p, int q, int) { pos.push_back(sym[p - 1] == sym[q - 1] ? nsym++ : -1); });
    }
    // For ob = 2, o = 3 and m = 5 the table has 2 + 4 + 2 = 8 entries; b1(3, 2) looks at entry 1,
    // b2(2, 4) at entry 4 and b3(3, 5) at entry 7.
    int64_t b1(int s, int i) const { return pos[size_t(s - ob - 1) * ob + (i - 1)]; }
    int64_t b2(int i, int a) const { return pos[size_t(o - ob) * ob + size_t(i - 1) * (m - o) + (a - o - 1)]; }
    int64_t b3(int s, int a) const {
        return pos[size_t(o - ob) * ob + size_t(ob) * (m - o) + size_t(s - ob - 1) * (m - o) + (a - o - 1)];
    }
};

}  // namespace

// Builds the Fock-type matrices that the response operator and zfnshw share: v1 and v2 over
// virtual pairs, y1 and y3 over occupied pairs, y2 between virtuals and occupied. The exchange
// array must hold MO integrals when it is called.
void zetaeps(const ZaptIn& g, ZaptFock& f) {
    const int n = g.n, m = g.m, ob = g.ob, o = g.o, v = m - o;
    const Cols cols(g);
    auto is_s = [&](int p) { return p > ob && p <= o; };
    const int64_t l2 = T(n);
    std::vector<double> hao(static_cast<size_t>(l2)), hmo(static_cast<size_t>(T(m))), wrk(size_t(n) * n);
    daread(IOFILE.idaf, IOFILE.dir(), hao.data(), l2, 11, 0);
    tftri(hmo.data(), hao.data(), g.ca, wrk.data(), m, n, n);
    auto h = [&](int p, int q) { return hmo[pk(p, q) - 1]; };
    // The one-electron part is known to every process but may enter the global sums once, so
    // process 0 alone adds it.
    const bool zero = g.me == 0;
    f.v1.assign(size_t(std::max<int64_t>(T(v), 1)), 0.0);
    f.v2 = f.v1;
    f.y1.assign(size_t(std::max<int64_t>(T(o), 1)), 0.0);
    f.y3 = f.y1;
    f.y2.assign(size_t(std::max(v, 1)) * std::max(o, 1), 0.0);
    if (zero)
        for (int a = 1; a <= v; ++a)
            for (int b = 1; b <= a; ++b) {
                f.v1[pk(a, b) - 1] = h(o + a, o + b);
                f.v2[pk(a, b) - 1] = 0.5 * h(o + a, o + b);
            }
    std::vector<double> xv(size_t(std::max(v, 1)) * std::max(v, 1)), xa(size_t(std::max<int64_t>(T(v), 1))),
        xq(size_t(std::max<int64_t>(T(o), 1))), col(size_t(std::max(v, 1)));
    for (int mm = 1; mm <= o && v > 0; ++mm) {
        if (!cols.has_vovo(mm, mm)) continue;
        cols.vovo(mm, mm, xv.data());
        cols.vvoo(mm, mm, xa.data());
        // A doubly occupied mm adds 2J - K to v1 and J - K/2 to v2; a singly occupied one adds J -
        // K/2 and J/2 - K/2. In v2 the exchange part has the same weight for both kinds.
        const double w = is_s(mm) ? 0.5 : 1.0;
        for (int a = 1; a <= v; ++a)
            for (int b = 1; b <= a; ++b) {
                const double j = xa[pk(a, b) - 1], k = xv[(a - 1) + size_t(v) * (b - 1)];
                f.v1[pk(a, b) - 1] += 2 * w * j - w * k;
                f.v2[pk(a, b) - 1] += w * j - 0.5 * k;
            }
    }
    // A(m, n) into Y1, both blocks of like orbitals.
    auto same = [&](int p, int q) { return is_s(p) == is_s(q); };
    // Mixed doubly-singly elements are left at zero at this stage, so the scaling further down
    // does not act on them; they get just the open-shell exchange added at the end.
    if (zero)
        for (int p = 1; p <= o; ++p)
            for (int q = 1; q <= p; ++q)
                if (same(p, q)) f.y1[pk(p, q) - 1] = 0.5 * h(p, q);
    for (int nn = 1; nn <= o; ++nn) {
        if (!cols.has_oooo(nn, nn)) continue;
        cols.oooo(nn, nn, xq.data());
        const double w = is_s(nn) ? 0.5 : 1.0;
        for (int p = 1; p <= o; ++p)
            for (int q = 1; q <= p; ++q)
                if (same(p, q)) f.y1[pk(p, q) - 1] += w * xq[pk(p, q) - 1];
    }
    for (int p = 1; p <= o; ++p)
        for (int k = 1; k <= ob; ++k) {
            if (!cols.has_oooo(p, k)) continue;
            cols.oooo(p, k, xq.data());
            // For a singly occupied p the columns start at ob + 1, which keeps the element within
            // one kind of orbital; for a doubly occupied p all q <= p qualify.
            const int lo = is_s(p) ? ob + 1 : 1;
            for (int q = lo; q <= p; ++q) f.y1[pk(p, q) - 1] -= 0.5 * xq[pk(q, k) - 1];
        }
    for (int p = 1; p <= o; ++p)
        for (int q = 1; q <= p; ++q) {
            // Up to here y1 has half of the one-electron part. Doubly occupied pairs keep it and
            // put twice the value into y3, singly occupied pairs do the opposite. The scaling acts
            // on local shares, which is allowed because it is linear.
            double& y1 = f.y1[pk(p, q) - 1];
            if (!is_s(q)) {
                f.y3[pk(p, q) - 1] = 2 * y1;
            } else {
                f.y3[pk(p, q) - 1] = y1;
                y1 *= 2;
            }
        }
    for (int u = ob + 1; u <= o; ++u)
        for (int p = 1; p <= o; ++p) {
            if (!cols.has_oooo(u, p)) continue;
            cols.oooo(u, p, xq.data());
            for (int q = 1; q <= p; ++q) {
                // Exchange with the open shells is subtracted with the same factor from both
                // matrices, so it has to come after the doubling above.
                const double x = 0.5 * xq[pk(u, q) - 1];
                f.y1[pk(p, q) - 1] -= x;
                f.y3[pk(p, q) - 1] -= x;
            }
        }
    for (int nn = 1; nn <= o && v > 0; ++nn) {
        double* y2 = &f.y2[size_t(v) * (nn - 1)];
        if (zero)
            for (int a = 1; a <= v; ++a) y2[a - 1] = h(o + a, nn);
        for (int mm = 1; mm <= o; ++mm) {
            if (!cols.has_vooo(nn, mm, mm)) continue;
            cols.vooo(nn, mm, mm, col.data());
            const double w = is_s(mm) ? 1.0 : 2.0;
            for (int a = 1; a <= v; ++a) y2[a - 1] += w * col[a - 1];
        }
        for (int k = 1; k <= ob; ++k) {
            if (!cols.has_vooo(k, nn, k)) continue;
            cols.vooo(k, nn, k, col.data());
            for (int a = 1; a <= v; ++a) y2[a - 1] -= col[a - 1];
        }
        // Halves y2 for a doubly occupied nn. The one-electron, Coulomb and closed-shell exchange
        // parts are affected; the open-shell exchange is subtracted afterwards with its own factor
        // of one half.
        if (!is_s(nn))
            for (int a = 1; a <= v; ++a) y2[a - 1] *= 0.5;
        for (int u = ob + 1; u <= o; ++u) {
            if (!cols.has_vooo(u, nn, u)) continue;
            cols.vooo(u, nn, u, col.data());
            for (int a = 1; a <= v; ++a) y2[a - 1] -= 0.5 * col[a - 1];
        }
    }
    // The operator adds elements of these matrices on whichever process holds a given integral
    // column, so all five have to be complete on every process.
    pxj_gsumf(1005, f.v1.data(), int64_t(f.v1.size()));
    pxj_gsumf(1006, f.v2.data(), int64_t(f.v2.size()));
    pxj_gsumf(1007, f.y1.data(), int64_t(f.y1.size()));
    pxj_gsumf(1008, f.y2.data(), int64_t(f.y2.size()));
    pxj_gsumf(1009, f.y3.data(), int64_t(f.y3.size()));
}

// Collects the orbital-energy-like diagonal of the response matrix, one entry per allowed
// rotation. zhtprod leaves exactly these parts out: its Fock-type terms are skipped where both
// rotations coincide.
void zsymeig_diag(const ZaptIn& g, const int32_t* sym, const ZaptFock& f, std::vector<double>& d) {
    const int ob = g.ob, o = g.o, m = g.m;
    const double* e = g.ea;
    auto Y1 = [&](int p, int q) { return f.y1[pk(p, q) - 1]; };
    auto Y3 = [&](int p, int q) { return f.y3[pk(p, q) - 1]; };
    auto V2 = [&](int a, int b) { return f.v2[pk(a - o, b - o) - 1]; };
    // Entries are appended, so a vector used before has to be emptied to keep its positions in
    // step with the reduced rotations.
    d.clear();
    rotation_pairs(ob, o, m, [&](int p, int q, int block) {
        if (sym[p - 1] != sym[q - 1]) return;
        if (block == 1)
            d.push_back(Y1(p, p) + Y1(q, q) - Y3(p, p) - e[q - 1]);
        else if (block == 2)
            d.push_back(e[q - 1] - e[p - 1]);
        else
            d.push_back(V2(q, q) - Y3(p, p));
    });
}

// Adds to y the local share of the response matrix times x. It neither clears y nor sums it over
// processes. Every coupling is evaluated from one side and applied to both y[pa] and y[pb], so the
// operator stays symmetric, and the Fock-type parts of the diagonal are left to zsymeig_diag.
void zhtprod(const ZaptIn& g, const int32_t* sym, const ZaptFock& f, const double* x, double* y) {
    const int ob = g.ob, o = g.o, m = g.m, v = m - o;
    const Cols cols(g);
    const ZRed rd(sym, ob, o, m);
    auto Y1 = [&](int p, int q) { return f.y1[pk(p, q) - 1]; };
    auto Y3 = [&](int p, int q) { return f.y3[pk(p, q) - 1]; };
    auto V1 = [&](int a, int b) { return f.v1[pk(a, b) - 1]; };
    auto V2 = [&](int a, int b) { return f.v2[pk(a, b) - 1]; };
    auto Y2 = [&](int a, int nn) { return f.y2[(a - 1) + size_t(v) * (nn - 1)]; };
    const bool zero = g.me == 0;
    std::vector<double> xv(size_t(std::max(v, 1)) * std::max(v, 1)), xa(size_t(std::max<int64_t>(T(v), 1))),
        xq(size_t(std::max<int64_t>(T(o), 1))), col(size_t(std::max(v, 1)));
    auto F = [&](int a, int b) { return xv[(a - 1) + size_t(v) * (b - 1)]; };
    auto J = [&](int a, int b) { return xa[pk(a, b) - 1]; };
    // Occupied-virtual pairs (both blocks 2 and 3): i >= j with the exchange column held.
    for (int i = 1; i <= o && v > 0; ++i)
        for (int j = 1; j <= i; ++j) {
            // With i >= j the holder of one exchange column covers both orders of the pair. The
            // Coulomb-type column of the same pair is fetched, if need be from another process.
            if (!cols.has_vovo(i, j)) continue;
            const bool si = i > ob, sj = j > ob;
            cols.vovo(i, j, xv.data());
            cols.vvoo(i, j, xa.data());
            for (int a = 1; a <= v; ++a) {
                const int64_t pa = si ? rd.b3(i, o + a) : rd.b2(i, o + a);
                if (pa < 0) continue;
                for (int b = 1; b <= v; ++b) {
                    const int64_t pb = sj ? rd.b3(j, o + b) : rd.b2(j, o + b);
                    if (pb < 0) continue;
                    double mv;
                    if (!si && !sj) {
                        // F(a, b) is (ai|bj) and F(b, a) its exchange partner (bi|aj). The doubly
                        // occupied case is 4(ai|bj) - (bi|aj) - (ab|ij); each singly occupied
                        // index halves the first term, and the other two are halved once an open
                        // shell is involved.
                        mv = 4 * F(a, b) - F(b, a) - J(a, b);
                        // Fock-type couplings appear where one of the two orbitals is shared: V1
                        // for the same occupied and Y3 for the same virtual orbital. The element
                        // with both shared is omitted because it is in the separate diagonal.
                        if (i == j && a != b) mv += V1(a, b);
                        if (i != j && a == b) mv -= Y3(i, j);
                    } else if (si && sj) {
                        mv = F(a, b) - 0.5 * F(b, a) - 0.5 * J(a, b);
                        if (i == j && a != b) mv += V2(a, b);
                        if (i != j && a == b) mv -= Y3(i, j);
                    } else {  // i singly, j doubly
                        mv = 2 * F(a, b) - 0.5 * F(b, a) - 0.5 * J(a, b);
                        if (a == b) mv -= Y3(i, j);
                    }
                    y[pa] += mv * x[pb];
                    // For i == j the loops over a and b already visit both orders, so the mirrored
                    // update would double them.
                    if (i != j) y[pb] += mv * x[pa];
                }
            }
        }
    // Singly-doubly pairs among themselves: (tj|si) - 1/2 (ti|sj) with the Fock-type terms.
    for (int s = ob + 1; s <= o; ++s)
        for (int t = ob + 1; t <= s; ++t) {
            if (cols.has_oooo(s, t)) {
                cols.oooo(s, t, xq.data());
                for (int i = 1; i <= ob; ++i) {
                    const int64_t pi = rd.b1(s, i);
                    if (pi < 0) continue;
                    for (int j = 1; j <= ob; ++j) {
                        const int64_t pj = rd.b1(t, j);
                        if (pj < 0) continue;
                        // The part -(ij|st)/2 comes from another OOOO column than the two
                        // integrals below and is therefore applied by the holder of (s, t),
                        // separately from them.
                        const double mv = -0.5 * xq[pk(i, j) - 1];
                        y[pi] += mv * x[pj];
                        if (s != t) y[pj] += mv * x[pi];
                    }
                }
            }
            for (int i = 1; i <= ob; ++i) {
                const int64_t pi = rd.b1(s, i);
                // The holder of (s, i) also fetches the exchange partner (ti|sj), one element from
                // column (s, j). No label test on s and t is made here: a coupling counts whenever
                // both rotations are allowed.
                if (pi < 0 || !cols.has_oooo(s, i)) continue;
                cols.oooo(s, i, xq.data());
                for (int j = 1; j <= ob; ++j) {
                    const int64_t pj = rd.b1(t, j);
                    if (pj < 0) continue;
                    double ex = 0;
                    const int cl = int(pk(s, j)), rw = int(pk(t, i));
                    pxj_get(g.hoooo, rw, rw, cl, cl, &ex);
                    double mv = xq[pk(t, j) - 1] - 0.5 * ex;
                    // Y1 - Y3 couples two rotations that share one orbital. Placing it under the
                    // same ownership test as the integrals makes one process add it.
                    if (i == j && s != t) mv += Y1(s, t) - Y3(s, t);
                    if (s == t && i != j) mv += Y1(i, j) - Y3(i, j);
                    y[pi] += mv * x[pj];
                    if (s != t) y[pj] += mv * x[pi];
                }
            }
        }
    // Singly-doubly with doubly-virtual pairs.
    for (int s = ob + 1; s <= o && v > 0; ++s)
        for (int i = 1; i <= ob; ++i)
            for (int j = 1; j <= ob; ++j) {
                const int64_t pj = rd.b1(s, j);
                if (pj < 0) continue;
                // Collects this process's share of 2(ai|sj) - (aj|si)/2 - (as|ij)/2. The three
                // integrals are in different columns, so up to three processes add to one element;
                // the updates of y below are linear in the share.
                std::vector<double> mcol(size_t(v), 0.0);
                if (cols.has_vooo(i, s, j)) {
                    cols.vooo(i, s, j, col.data());
                    for (int a = 0; a < v; ++a) mcol[size_t(a)] += 2 * col[size_t(a)];
                }
                if (cols.has_vooo(j, s, i)) {
                    cols.vooo(j, s, i, col.data());
                    for (int a = 0; a < v; ++a) mcol[size_t(a)] -= 0.5 * col[size_t(a)];
                }
                if (cols.has_vooo(s, i, j)) {
                    cols.vooo(s, i, j, col.data());
                    for (int a = 0; a < v; ++a) mcol[size_t(a)] -= 0.5 * col[size_t(a)];
                }
                // y2 is the same on every process, so process 0 alone adds it, in contrast to the
                // integrals that are added by their holders.
                if (zero && i == j)
                    for (int a = 1; a <= v; ++a) mcol[size_t(a - 1)] += Y2(a, s);
                for (int a = 1; a <= v; ++a) {
                    const int64_t pa = rd.b2(i, o + a);
                    if (pa < 0) continue;
                    // Both halves of the symmetric coupling are applied at once. Nothing in the
                    // other loops covers these pairs of blocks.
                    y[pa] += mcol[size_t(a - 1)] * x[pj];
                    y[pj] += mcol[size_t(a - 1)] * x[pa];
                }
            }
    // Singly-doubly with singly-virtual pairs.
    for (int s = ob + 1; s <= o && v > 0; ++s)
        for (int t = ob + 1; t <= o; ++t)
            for (int i = 1; i <= ob; ++i) {
                const int64_t pi = rd.b1(s, i);
                if (pi < 0) continue;
                // The coupling of (s, i) with (t, a) is the single integral (at|si), with Y2(a, i)
                // subtracted when the open shell is the same.
                std::vector<double> mcol(size_t(v), 0.0);
                if (cols.has_vooo(t, s, i)) {
                    cols.vooo(t, s, i, col.data());
                    for (int a = 0; a < v; ++a) mcol[size_t(a)] = col[size_t(a)];
                }
                if (zero && t == s)
                    for (int a = 1; a <= v; ++a) mcol[size_t(a - 1)] -= Y2(a, i);
                for (int a = 1; a <= v; ++a) {
                    const int64_t pa = rd.b3(t, o + a);
                    if (pa < 0) continue;
                    y[pa] += mcol[size_t(a - 1)] * x[pi];
                    y[pi] += mcol[size_t(a - 1)] * x[pa];
                }
            }
}

// ------------------------------------------------------------------ two-particle stage pieces
void btampsz(const ZaptIn& g, const double* delta) {
    // Replaces the correlated exchange columns by complete AO amplitudes for the derivative
    // integrals. Unlike btintsz it stores spin-weighted amplitudes and adds the parts in which
    // open shells receive electrons. The MO integrals in those columns are lost, and this routine
    // does not restore them, so work that needs them has to come first.
    if (g.master) {
        fwrite(IOFILE.iw, "(6X,'FORMING BACK-TRANSFORMED AMPLITUDES')");
        std::fflush(nullptr);
    }
    const int n = g.n, c = g.c, ob = g.ob, o = g.o, v = g.m - g.o, zs = o - ob;
    const int64_t n2 = int64_t(n) * n;
    const Cols cols(g);
    const double* e = g.ea;
    const double* cv = g.ca + size_t(n) * o;
    const double* cso = g.ca + size_t(n) * ob;
    auto is_s = [&](int p) { return p > ob && p <= o; };
    auto w = [&](int p) { return is_s(p) ? 1.0 : 2.0; };
    auto epl = [&](int s) { return e[s - 1] + delta[s - ob - 1]; };
    std::vector<double> kx(size_t(std::max(v, 1)) * std::max(v, 1)), wk(size_t(n) * std::max({v, zs, 1})),
        tr(static_cast<size_t>(n2)), out(static_cast<size_t>(n2)), ex(size_t(std::max(v, 1)) * std::max(zs, 1)),
        ux(ex.size()), col(size_t(std::max(v, 1))), col2(col.size()), gm(size_t(std::max(zs, 1)) * std::max(zs, 1));
    for (int i = c + 1; i <= o && v > 0; ++i)
        for (int j = c + 1; j <= i; ++j) {
            if (!cols.has_vovo(i, j)) continue;
            const int cl = int(pk(i, j));
            pxj_get(g.hx, 1, v * v, cl, cl, kx.data());
            const double eij = eprime(g, delta, i) + eprime(g, delta, j), wi = w(i), wj = w(j);
            // Both elements of a virtual pair are read before either is overwritten, which is what
            // makes the in-place update correct. With wi = wj = 2, K = 0.10 and K' = 0.04 the
            // numerators are 2(0.20 - 0.04) = 0.32 and 2(0.08 - 0.10) = -0.04.
            for (int a = 0; a < v; ++a)
                for (int b = 0; b <= a; ++b) {
                    const double d = eij - e[o + a] - e[o + b];
                    const double xab = kx[size_t(a) + size_t(v) * b], xba = kx[size_t(b) + size_t(v) * a];
                    kx[size_t(a) + size_t(v) * b] = wi * (wj * xab - xba) / d;
                    kx[size_t(b) + size_t(v) * a] = wi * (wj * xba - xab) / d;
                }
            dgemm('N', 'N', n, v, v, cv, n, kx.data(), v, wk.data(), n);
            dgemm('N', 'T', n, n, v, wk.data(), n, cv, n, tr.data(), n);
            // Since i >= j and open shells come last, a mixed pair has i singly occupied. The
            // added amplitude is the class 4 one: i with its lowered energy, already in eij, and s
            // with its raised energy.
            if (is_s(i) && !is_s(j) && zs > 0) {
                for (int s = ob + 1; s <= o; ++s) {
                    cols.vooo(i, s, j, col.data());
                    for (int a = 0; a < v; ++a)
                        ex[size_t(a) + size_t(v) * (s - ob - 1)] = col[size_t(a)] / (eij - epl(s) - e[o + a]);
                }
                dgemm('N', 'N', n, zs, v, cv, n, ex.data(), v, wk.data(), n);
                // The trailing 1.0 adds to the virtual-virtual part in tr; without it that part
                // would be lost.
                dgemm('N', 'T', n, n, zs, wk.data(), n, cso, n, tr.data(), n, 1.0);
            } else if (!is_s(i) && !is_s(j) && zs > 0) {
                for (int s = ob + 1; s <= o; ++s) {
                    cols.vooo(i, s, j, col.data());   // (ai|sj)
                    cols.vooo(j, s, i, col2.data());  // (aj|si)
                    for (int a = 0; a < v; ++a) {
                        // Both occupied orbitals are doubly occupied here, so their plain energies
                        // are used; only the open shell s is shifted.
                        const double d = e[i - 1] + e[j - 1] - epl(s) - e[o + a];
                        ux[size_t(a) + size_t(v) * (s - ob - 1)] = (2 * col[size_t(a)] - col2[size_t(a)]) / d;
                        ex[size_t(a) + size_t(v) * (s - ob - 1)] = (2 * col2[size_t(a)] - col[size_t(a)]) / d;
                    }
                }
                // W1 += Cso V' Cv' + Cv U Cso'.
                dgemm('N', 'N', n, zs, v, cv, n, ex.data(), v, wk.data(), n);
                dgemm('N', 'T', n, n, zs, cso, n, wk.data(), n, tr.data(), n, 1.0);
                dgemm('N', 'N', n, zs, v, cv, n, ux.data(), v, wk.data(), n);
                dgemm('N', 'T', n, n, zs, wk.data(), n, cso, n, tr.data(), n, 1.0);
                // For i == j the two integrals of the two-hole amplitude are equal and it
                // vanishes. For i != j it is antisymmetric in s and t, so t < s is computed and
                // the other triangle filled with the opposite sign; the diagonal stays at zero.
                if (i != j) {
                    std::fill(gm.begin(), gm.end(), 0.0);
                    for (int s = ob + 1; s <= o; ++s)
                        for (int t = ob + 1; t < s; ++t) {
                            double tjsi = 0, tisj = 0;
                            int c1 = int(pk(s, i)), r1 = int(pk(t, j)), c2 = int(pk(s, j)), r2 = int(pk(t, i));
                            pxj_get(g.hoooo, r1, r1, c1, c1, &tjsi);
                            pxj_get(g.hoooo, r2, r2, c2, c2, &tisj);
                            const double gv = (tjsi - tisj) / (e[i - 1] + e[j - 1] - epl(s) - epl(t));
                            gm[size_t(s - ob - 1) + size_t(zs) * (t - ob - 1)] = gv;
                            gm[size_t(t - ob - 1) + size_t(zs) * (s - ob - 1)] = -gv;
                        }
                    dgemm('N', 'N', n, zs, zs, cso, n, gm.data(), zs, wk.data(), n);
                    dgemm('N', 'T', n, n, zs, wk.data(), n, cso, n, tr.data(), n, 1.0);
                }
            }
            to_blocked(tr.data(), out.data(), n);
            // The result goes into the shell-pair order of to_blocked, so that a reader can take
            // the rows of one shell pair in one piece.
            pxj_put(g.hx, 1, int(n2), cl, cl, out.data());
        }
    // No process may read amplitudes before all columns are rewritten.
    pxj_sync(9005);
}

// Prepares the packed AO densities of the separable terms from what zpar1pdm kept: r is the sum of
// the open-shell diagonal, Z-vector and singles parts, dso the density of the open shells, and d
// and p are passed on. It needs no integral arrays.
void zprim(const ZaptIn& g, const ZaptKeep& k, ZaptTwo& t) {
    if (g.master) {
        fwrite(IOFILE.iw, "(/6X,'BACK-TRANSFORMING CHI, Z-VECTOR, AND OTHER',' MATRICES TO AO BASIS')");
        std::fflush(nullptr);
    }
    const int n = g.n, c = g.c, ob = g.ob, o = g.o, v = g.m - g.o, zs = o - ob, ad = ob - c;
    const int64_t l2 = T(n);
    const double* cso = g.ca + size_t(n) * ob;
    const double* cv = g.ca + size_t(n) * o;
    std::vector<double> ws(size_t(n) * std::max({zs, ad, 1})), wb(size_t(n) * n, 0.0);
    // Packs the symmetric part of wb, the mean of each element and its mirror. With add set it
    // keeps the earlier contents of the target, otherwise it sizes and clears it first. All
    // products here are one-sided, so the averaging is what makes them symmetric.
    auto pack = [&](std::vector<double>& out, bool add) {
        if (!add) out.assign(static_cast<size_t>(l2), 0.0);
        for (int x = 0; x < n; ++x)
            for (int z = 0; z <= x; ++z)
                out[size_t(tri0(x, z))] += 0.5 * (wb[size_t(x) + size_t(n) * z] + wb[size_t(z) + size_t(n) * x]);
    };
    auto zero = [&]() { std::fill(wb.begin(), wb.end(), 0.0); };
    // DR
    for (int s = 0; s < zs; ++s)
        for (int mu = 0; mu < n; ++mu) ws[size_t(mu) + size_t(n) * s] = k.diag[size_t(s)] * cso[size_t(mu) + size_t(n) * s];
    zero();
    dgemm('N', 'T', n, n, zs, ws.data(), n, cso, n, wb.data(), n);
    std::vector<double> dr, dz, da;
    pack(dr, false);
    // DZ: -(Cdoc Z1) Cso' + (Cv Z3) Cso'.
    zero();
    // The first part of Z is read as an ob x zs matrix, since the doubly occupied index runs
    // fastest there. Its sign is reversed in the next step, while the singly-virtual part enters
    // with a plus sign.
    dgemm('N', 'N', n, zs, ob, g.ca, n, k.z.data(), ob, ws.data(), n);
    for (size_t q = 0; q < size_t(n) * zs; ++q) ws[q] = -ws[q];
    dgemm('N', 'T', n, n, zs, ws.data(), n, cso, n, wb.data(), n);
    pack(dz, false);
    zero();
    // The offset skips the singly-doubly and doubly-virtual parts; the remaining part is a v x zs
    // matrix.
    dgemm('N', 'N', n, zs, v, cv, n, k.z.data() + size_t(zs) * ob + size_t(ob) * v, v, ws.data(), n);
    dgemm('N', 'T', n, n, zs, ws.data(), n, cso, n, wb.data(), n);
    pack(dz, true);
    // DA = sym(4 Cv A13 Cad').
    zero();
    dgemm('N', 'N', n, ad, v, cv, n, k.singl.data(), v, ws.data(), n);
    for (size_t q = 0; q < size_t(n) * ad; ++q) ws[q] *= 4.0;
    dgemm('N', 'T', n, n, ad, ws.data(), n, g.ca + size_t(n) * c, n, wb.data(), n);
    pack(da, false);
    zero();
    dgemm('N', 'T', n, n, zs, cso, n, cso, n, wb.data(), n);
    pack(t.dso, false);
    t.r.assign(static_cast<size_t>(l2), 0.0);
    for (int64_t q = 0; q < l2; ++q) t.r[size_t(q)] = dr[size_t(q)] + dz[size_t(q)] + da[size_t(q)];
    t.d = k.d;
    t.p = k.p;
}

// Runs the one-particle stage from amplitudes to AO densities and fills keep for the two-particle
// stage. The order is fixed by the data: zaptwp supplies the shifts and the summed P, the next
// four routines add local shares to W, and W is summed once before the rotations are solved.
void zpar1pdm(const ZaptIn& g, ZaptKeep& keep) {
    const int iw = IOFILE.iw;
    auto say = [&](const char* fmt) {
        if (!g.master) return;
        fwrite(iw, fmt);
        std::fflush(nullptr);
    };
    say("(/6X,'COMPUTING CONTRIBUTIONS TO THE 1-PARTICLE DENSITY',' MATRICES')");
    const int n = g.n, m = g.m, ob = g.ob, o = g.o, zs = o - ob, v = m - o, ad = g.ob - g.c;
    const int64_t n2 = int64_t(n) * n, l2 = T(n);
    std::vector<double> P(static_cast<size_t>(n2)), W(static_cast<size_t>(n2));
    keep.delta.assign(size_t(std::max(zs, 1)), 0.0);
    keep.diag.assign(size_t(std::max(zs, 1)), 0.0);
    keep.singl.assign(std::max<size_t>(size_t(v) * ad, 1), 0.0);
    zaptwp(g, P.data(), W.data(), keep.delta.data(), keep.diag.data(), keep.singl.data());
    zaptpe(g, P.data(), W.data());
    zlagpg(g, P.data(), W.data());
    zsumpe(g, P.data(), W.data());
    zlagvvv(g, keep.delta.data(), P.data(), W.data(), g.schwarz, g.labelled);
    // Up to this point every routine added local shares to W. Later additions are made to
    // identical complete copies, so W must not be summed a second time.
    pxj_gsumf(1002, W.data(), n2);

    // Right-hand side: W(p, q) + W(q, p) over the rotations of like labels.
    const int64_t lz = int64_t(zs) * ob + int64_t(ob) * v + int64_t(zs) * v;
    // Without labels all entries stay zero, every pair counts as matching and the full rotation
    // space is solved.
    std::vector<int32_t> sym(size_t(std::max(m, 1)), 0);
    if (g.labelled) std::copy(g.la, g.la + m, sym.begin());
    keep.z.assign(size_t(std::max<int64_t>(lz, 1)), 0.0);
    {
        int64_t x = 0;
        // x advances for each pair, matching labels or not, so the vector keeps the layout that
        // zfnshw and zprim index into; unlike pairs keep the zero from the assign above.
        for (int s = ob + 1; s <= o; ++s)
            for (int i = 1; i <= ob; ++i, ++x)
                if (sym[s - 1] == sym[i - 1]) keep.z[x] = W[(s - 1) + n * (i - 1)] + W[(i - 1) + n * (s - 1)];
        for (int i = 1; i <= ob; ++i)
            for (int a = o + 1; a <= m; ++a, ++x)
                if (sym[i - 1] == sym[a - 1]) keep.z[x] = W[(i - 1) + n * (a - 1)] + W[(a - 1) + n * (i - 1)];
        for (int s = ob + 1; s <= o; ++s)
            for (int a = o + 1; a <= m; ++a, ++x)
                if (sym[s - 1] == sym[a - 1]) keep.z[x] = W[(s - 1) + n * (a - 1)] + W[(a - 1) + n * (s - 1)];
    }
    say("(/6X,'SOLVING FOR Z-VECTOR')");
    const int32_t nt = SYMTRY.nt;
    // Groups that are not abelian are treated without symmetry during the response step; the saved
    // value is put back once the solution has been expanded.
    if (!abelpt()) SYMTRY.nt = 1;
    ZaptFock f;
    std::vector<double> red(keep.z.size());
    // Packs the allowed rotations into red. Their number nsym is the size of the problem passed to
    // the solver.
    const ZapReduced rl = zsymrl(sym.data(), keep.z.data(), red.data(), ob, o, m);
    if (rl.nsym > 0) {
        zetaeps(g, f);
        std::vector<double> d;
        zsymeig_diag(g, sym.data(), f, d);
        // The solver receives the diagonal and the operator separately, in line with zhtprod
        // leaving the Fock-type diagonal out. The lambda holds references to sym and f, which live
        // until the call returns.
        zvectr_solve(rl.nsym, double(lz), red.data(), d.data(), MP2PAR.maxitc,
                     [&](const double* x, double* y) { zhtprod(g, sym.data(), f, x, y); });
    } else {
        // Nothing to solve; the Fock-type matrices still feed the last terms.
        zetaeps(g, f);
    }
    // Spreads the reduced solution over the full vector again, replacing the right-hand side
    // stored in keep.z.
    zsympov(sym.data(), red.data(), keep.z.data(), rl.nsym, ob, o, m);
    SYMTRY.nt = nt;

    say("(/6X,'COMPUTING LAST CONTRIBUTIONS TO THE 1-PARTICLE',' DENSITY')");
    // f must be filled even when there was nothing to solve, since zfnshw reads all of y1, y2 and
    // y3.
    zfnshw(g, P.data(), keep.z.data(), W.data(), f);

    // AO basis: relaxed second-order density, SCF density, their half sum, energy-weighted density.
    std::vector<double> s1(static_cast<size_t>(n2)), wk(size_t(n) * std::max(m, 1)), s3(static_cast<size_t>(l2));
    // Forms C A C' over the m molecular orbitals and packs the mean of each element and its
    // mirror, so a matrix that is not exactly symmetric, such as W, yields a symmetric AO result.
    // It overwrites wk and s1.
    auto cact = [&](const double* a, double* out) {
        dgemm('N', 'N', n, m, m, g.ca, n, a, n, wk.data(), n);
        dgemm('N', 'T', n, n, m, wk.data(), n, g.ca, n, s1.data(), n);
        for (int x = 0; x < n; ++x)
            for (int z = 0; z <= x; ++z) out[tri0(x, z)] = 0.5 * (s1[size_t(x) + size_t(n) * z] + s1[size_t(z) + size_t(n) * x]);
    };
    keep.p.assign(static_cast<size_t>(l2), 0.0);
    cact(P.data(), keep.p.data());
    keep.d.assign(static_cast<size_t>(l2), 0.0);
    for (int x = 0; x < n; ++x)
        for (int z = 0; z <= x; ++z) {
            double t = 0;
            // Doubly occupied orbitals count twice and singly occupied ones once. The frozen core
            // is included because k starts at 0.
            for (int k = 0; k < ob; ++k) t += 2 * g.ca[size_t(x) + size_t(n) * k] * g.ca[size_t(z) + size_t(n) * k];
            for (int k = ob; k < o; ++k) t += g.ca[size_t(x) + size_t(n) * k] * g.ca[size_t(z) + size_t(n) * k];
            keep.d[size_t(tri0(x, z))] = t;
        }
    auto wr = [&](const double* x, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), const_cast<double*>(x), l2, rec, 0); };
    wr(keep.d.data(), 308);
    // Half of SCF plus second-order density, written to both records 16 and 20. The write has to
    // come before s3 is reused for the energy-weighted density below.
    for (int64_t k = 0; k < l2; ++k) s3[size_t(k)] = 0.5 * (keep.d[size_t(k)] + keep.p[size_t(k)]);
    wr(s3.data(), 16);
    wr(s3.data(), 20);
    std::vector<double> w36(static_cast<size_t>(l2));
    cact(W.data(), s3.data());
    // The matrix already on record 36 is added, and the total is stored under 309, so record 36
    // keeps its contents.
    daread(IOFILE.idaf, IOFILE.dir(), w36.data(), l2, 36, 0);
    for (int64_t k = 0; k < l2; ++k) s3[size_t(k)] += w36[size_t(k)];
    wr(s3.data(), 309);
    // W is handed over and not copied; it must not be used in this routine after this line.
    keep.wmo = std::move(W);
    if (PAR.ibtyp == 1) pxj_dlbreset();
}

}  // namespace korvid
