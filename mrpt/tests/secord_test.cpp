// The second-order builders against a brute-force sum: every determinant K of the correlated
// orbitals with the reference electron counts is enumerated, <K|H|Psi> is formed from the
// Slater-Condon rules over spin orbitals, and the class of K decides where K^2/D goes. Random
// integrals that respect the orbital symmetries, small spaces with and without symmetry, with no
// valence orbital, one external, full alpha strings and no beta electron.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ci/detci.h"
#include "ci/detstr.h"
#include "mrpt/mrpt_internal.h"

namespace korvid {
namespace {

// Here na and nb count active electrons only; make_reference adds a filled valence shell for both
// spins. irr needs nval + nact + next entries, 2 + 3 + 3 = 8 in the first case.
struct Space {
    const char* name;
    int nval, nact, next, na, nb, ngen, istsym;
    std::vector<int32_t> irr;  // irrep of every correlated orbital (valence, active, external)
};

// A random Hamiltonian over the correlated orbitals, in the builders' layouts and in full.
struct Ham {
    int n = 0, nval = 0, nact = 0, next = 0, nint = 0;
    std::vector<double> h, g, eps;  // h n x n, g (pq|rs) n^4, orbital energies
    std::vector<double> h1, oooo, vooo, vovo;
    std::vector<int32_t> it;
    double& G(int p, int q, int r, int s) { return g[size_t(((p * n + q) * n + r) * n + s)]; }
    double Gc(int p, int q, int r, int s) const { return g[size_t(((p * n + q) * n + r) * n + s)]; }
};

// Packed 1-based position of an unordered pair, so the order of the arguments does not matter:
// tri(3, 2) and tri(2, 3) both give 3 * 2 / 2 + 2 = 5.
int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

Ham make_ham(const Space& s, const int32_t* prod, int nir, unsigned seed) {
    Ham m;
    m.nval = s.nval, m.nact = s.nact, m.next = s.next;
    m.n = s.nval + s.nact + s.next;
    m.nint = s.nval + s.nact;
    const int n = m.n;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-0.08, 0.08);
    auto sym = [&](int p) { return s.irr[size_t(p)]; };
    auto mul = [&](int a, int b) { return prod[(a - 1) + nir * (b - 1)]; };
    m.h.assign(size_t(n) * n, 0.0);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q)
            if (sym(p) == sym(q)) m.h[size_t(p * n + q)] = m.h[size_t(q * n + p)] = u(rng);
    m.g.assign(size_t(n) * n * n * n, 0.0);
    for (int p = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q)
            for (int r = 0; r < n; ++r)
                for (int t = 0; t <= r; ++t) {
                    // Only the quartet whose first pair ranks no lower is drawn: (10|11) has ranks
                    // 1 and 2 and is skipped, as its value comes from (11|10).
                    if (p * (p + 1) / 2 + q < r * (r + 1) / 2 + t) continue;
                    if (mul(mul(sym(p), sym(q)), mul(sym(r), sym(t))) != 1) continue;
                    const double x = u(rng) + (p == q && r == t ? 0.3 : 0.0);
                    for (auto [a, b] : {std::pair{p, q}, std::pair{q, p}})
                        for (auto [c, d] : {std::pair{r, t}, std::pair{t, r}}) m.G(a, b, c, d) = m.G(c, d, a, b) = x;
                }
    m.eps.resize(size_t(n));
    for (int p = 0; p < n; ++p) {
        // The three ranges stay apart and ascend within each: the random part is at most 0.05 *
        // 0.08 = 0.004, against steps of 0.15 or more. zeroth relies on this order when it fills
        // the lowest orbitals.
        if (p < s.nval)
            m.eps[size_t(p)] = -1.2 + 0.2 * p + 0.05 * u(rng);
        else if (p < m.nint)
            m.eps[size_t(p)] = -0.3 + 0.15 * (p - s.nval) + 0.05 * u(rng);
        else
            m.eps[size_t(p)] = 0.9 + 0.3 * (p - m.nint) + 0.05 * u(rng);
    }
    // The builders' layouts (1-based formulas).
    const int64_t npair = int64_t(m.nint) * (m.nint + 1) / 2;
    m.it.resize(size_t(n * (n + 1) / 2 + 2));
    // Row offsets of 1-based packed pairs, it[3] = 3. At k = 0 the unsigned k - 1 wraps, but the
    // product is still 0.
    for (size_t k = 0; k < m.it.size(); ++k) m.it[k] = int32_t(k * (k - 1) / 2);
    m.h1.assign(size_t(n * (n + 1) / 2), 0.0);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) m.h1[size_t(tri(p, q) - 1)] = m.h[size_t((p - 1) * n + q - 1)];
    // A pair of pairs is packed once more: (21|11) has pair positions 2 and 1, so it sits at
    // tri(2, 1) - 1 = 1. Both orders of the pairs write the same value there.
    m.oooo.assign(size_t(npair * (npair + 1) / 2), 0.0);
    for (int i = 1; i <= m.nint; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= m.nint; ++k)
                for (int l = 1; l <= k; ++l)
                    m.oooo[size_t(tri(tri(i, j), tri(k, l)) - 1)] = m.Gc(i - 1, j - 1, k - 1, l - 1);
    // (ei|jk) has e fastest, then the packed pair jk, then i. With next = 3, nint = 5 and npair =
    // 15, e = i = j = 2 and k = 1 gives 1 + 3 * (15 + 2 - 1) = 49.
    m.vooo.assign(size_t(std::max<int64_t>(1, m.next * npair * m.nint)), 0.0);
    for (int e = 1; e <= m.next; ++e)
        for (int i = 1; i <= m.nint; ++i)
            for (int j = 1; j <= m.nint; ++j)
                for (int k = 1; k <= j; ++k)
                    m.vooo[size_t(e - 1 + m.next * ((i - 1) * npair + tri(j, k) - 1))] =
                        m.Gc(m.nint + e - 1, i - 1, j - 1, k - 1);
    const int64_t nvo = int64_t(m.nint) * m.next;
    // (ei|fj) is symmetric in the compound indices i + nint * (e - 1), so one triangle is kept.
    // With nint = 5, e = 2 and i = 3 give 8, f = 1 and j = 4 give 4, and the element is 8 * 7 / 2
    // + 4 - 1 = 31.
    m.vovo.assign(size_t(std::max<int64_t>(1, nvo * (nvo + 1) / 2)), 0.0);
    for (int e = 1; e <= m.next; ++e)
        for (int i = 1; i <= m.nint; ++i)
            for (int f = 1; f <= m.next; ++f)
                for (int j = 1; j <= m.nint; ++j)
                    m.vovo[size_t(tri(i + int64_t(m.nint) * (e - 1), j + int64_t(m.nint) * (f - 1)) - 1)] =
                        m.Gc(m.nint + e - 1, i - 1, m.nint + f - 1, j - 1);
    return m;
}

// ---- brute force over spin orbitals: bit k < n alpha orbital k, bit n + k beta orbital k ----
using Det = uint64_t;

// Clears bit k and returns the sign from moving the operator past the occupied orbitals below it:
// in binary 1011, k = 1 has one below and gives -1, k = 3 has two and gives 1. k must be occupied,
// which is not checked.
int apply_annihilate(Det& d, int k) {
    const int s = std::popcount(d & ((Det(1) << k) - 1)) % 2 ? -1 : 1;
    d &= ~(Det(1) << k);
    return s;
}
int apply_create(Det& d, int k) {
    const int s = std::popcount(d & ((Det(1) << k) - 1)) % 2 ? -1 : 1;
    d |= Det(1) << k;
    return s;
}

// <pq|rs> over spin orbitals.
double spin_int(const Ham& m, int p, int q, int r, int s) {
    const int n = m.n;
    if ((p < n) != (r < n) || (q < n) != (s < n)) return 0.0;
    return m.Gc(p % n, r % n, q % n, s % n);
}

// Spin orbitals held by k alone go to part, those held by l alone to hole, both ascending. The
// sign depends on the bit order, so every determinant must use the same one.
double slater(const Ham& m, Det k, Det l) {
    const int n = m.n;
    const Det kl = k & ~l, lk = l & ~k;
    const int nd = std::popcount(kl);
    if (nd != std::popcount(lk) || nd > 2 || nd == 0) return 0.0;  // the diagonal never enters
    std::vector<int> part, hole;
    for (int b = 0; b < 2 * n; ++b) {
        if (kl >> b & 1) part.push_back(b);
        if (lk >> b & 1) hole.push_back(b);
    }
    if (nd == 1) {
        const int a = part[0], i = hole[0];
        Det d = l;
        int s = apply_annihilate(d, i);
        s *= apply_create(d, a);
        if ((a < n) != (i < n)) return 0.0;
        double x = m.h[size_t((a % n) * n + i % n)];
        // Each remaining electron of l adds Coulomb less exchange, and spin_int drops the exchange
        // for opposite spins. The b = i term would cancel itself.
        for (int b = 0; b < 2 * n; ++b)
            if ((l >> b & 1) && b != i) x += spin_int(m, a, b, i, b) - spin_int(m, a, b, b, i);
        return s * x;
    }
    const int a = part[0], b = part[1], i = hole[0], j = hole[1];
    Det d = l;
    // This order, i and j out, then b and a in, belongs to +<ab|ij> - <ab|ji>. Exchanging only the
    // two creations would flip the sign of every double replacement relative to the singles.
    int s = apply_annihilate(d, i);
    s *= apply_annihilate(d, j);
    s *= apply_create(d, b);
    s *= apply_create(d, a);
    return s * (spin_int(m, a, b, i, j) - spin_int(m, a, b, j, i));
}

// Class of K (the builders' order), -1 for the reference space.
int klass(const Ham& m, Det k) {
    const int n = m.n;
    const Det val = (Det(1) << m.nval) - 1;
    const Det ext = ((Det(1) << n) - 1) & ~((Det(1) << m.nint) - 1);
    const Det ka = k & ((Det(1) << n) - 1), kb = k >> n;
    const int ha = m.nval - std::popcount(ka & val), hb = m.nval - std::popcount(kb & val);
    const int pa = std::popcount(ka & ext), pb = std::popcount(kb & ext);
    const int h = ha + hb, p = pa + pb;
    if (h == 0 && p == 0) return -1;
    if (h == 1 && p == 0) return 0;
    if (h == 2 && p == 0) return 1;
    // One hole and one particle are split by spin: equal spins are V->E, even when active
    // electrons are rearranged too, and opposite spins are VA->AE. An alpha hole with a beta
    // external electron has ha = 1 and pa = 0, so class 5.
    if (h == 1 && p == 1) return (ha == pa) ? 2 : 5;
    if (h == 0 && p == 1) return 3;
    if (h == 2 && p == 1) return 4;
    if (h == 2 && p == 2) return 6;
    if (h == 1 && p == 2) return 7;
    if (h == 0 && p == 2) return 8;
    // The references have a full valence and an empty external space, and a two-electron operator
    // changes at most two electrons in either.
    return 9;  // unreachable from the references
}

struct Reference {
    DetSpaceStore st;
    std::vector<double> ci;  // ndet x nst
    std::vector<Det> dets;   // the determinant of every CI position
};

Reference make_reference(const Space& s, int nst, bool spin_symmetric, unsigned seed) {
    Reference r;
    std::vector<int32_t> aorb(s.irr.begin() + s.nval, s.irr.begin() + s.nval + s.nact);
    make_detspace(r.st, aorb.data(), s.nact, s.na, s.nb, s.ngen, s.istsym);
    const DetSpace& sp = r.st.sp;
    r.dets.assign(size_t(sp.ndet), 0);
    const int n = s.nval + s.nact + s.next;
    std::vector<int32_t> a(size_t(s.nact + 1)), b(size_t(s.nact + 1));
    std::vector<std::vector<int32_t>> astr, bstr;
    for (int k = 0; k < s.na; ++k) a[size_t(k)] = k + 1;
    // The running numbers of these strings become ia and ib below, so advanc has to enumerate them
    // in the order the determinant space uses.
    for (int i = 0; i < sp.nstra; ++i, advanc(a.data(), s.na, s.nact)) astr.emplace_back(a.begin(), a.begin() + s.na);
    for (int k = 0; k < s.nb; ++k) b[size_t(k)] = k + 1;
    for (int i = 0; i < sp.nstrb; ++i, advanc(b.data(), s.nb, s.nact)) bstr.emplace_back(b.begin(), b.begin() + s.nb);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    r.ci.assign(size_t(sp.ndet) * nst, 0.0);
    const Det val = (Det(1) << s.nval) - 1;
    for (int ia = 1; ia <= sp.nstra; ++ia)
        for (int ib = 1; ib <= sp.nstrb; ++ib) {
            const int64_t at = sp.at(ia, ib);
            if (at < 0) continue;
            Det d = val | (val << n);
            // Active orbital x, 1-based, is bit nval + x - 1: with nval = 2, the string 1 3 sets
            // bits 2 and 4; beta bits are shifted by n.
            for (int x : astr[size_t(ia - 1)]) d |= Det(1) << (s.nval + x - 1);
            for (int x : bstr[size_t(ib - 1)]) d |= Det(1) << (n + s.nval + x - 1);
            r.dets[size_t(at)] = d;
            for (int i = 0; i < nst; ++i) {
                const int64_t mirror = spin_symmetric ? sp.at(ib, ia) : -1;
                // Copying gives C(ia, ib) = C(ib, ia), provided the lower position was filled
                // earlier in the loops. With ia = ib the determinant is its own mirror, so mirror
                // < at fails and it draws its own number.
                if (spin_symmetric && mirror < at) {
                    r.ci[size_t(at + sp.ndet * i)] = r.ci[size_t(mirror + sp.ndet * i)];
                } else {
                    r.ci[size_t(at + sp.ndet * i)] = u(rng);
                }
            }
        }
    return r;
}

struct Brute {
    double cls[10] = {};
    std::vector<double> amat;
};

Brute brute(const Space& s, const Ham& m, const Reference& r, int nst, const std::vector<double>& e0) {
    Brute out;
    out.amat.assign(size_t(nst) * nst, 0.0);
    const int n = m.n;
    const int nal = s.nval + s.na, nbe = s.nval + s.nb;
    const int64_t ndet = r.st.sp.ndet;
    std::vector<Det> alphas, betas;
    // All 2^n patterns are scanned, at most 512 for the spaces here. The first space has n = 8
    // with 4 alpha and 3 beta electrons, so 70 * 56 = 3920 determinants K.
    for (Det d = 0; d < (Det(1) << n); ++d) {
        if (std::popcount(d) == nal) alphas.push_back(d);
        if (std::popcount(d) == nbe) betas.push_back(d);
    }
    std::vector<double> t(static_cast<size_t>(nst));
    for (Det ka : alphas)
        for (Det kb : betas) {
            const Det k = ka | (kb << n);
            const int c = klass(m, k);
            if (c < 0) continue;
            std::fill(t.begin(), t.end(), 0.0);
            bool any = false;
            for (int64_t l = 0; l < ndet; ++l) {
                const double x = slater(m, k, r.dets[size_t(l)]);
                if (x == 0) continue;
                any = true;
                for (int i = 0; i < nst; ++i) t[size_t(i)] += r.ci[size_t(l + ndet * i)] * x;
            }
            if (!any) continue;
            double ek = 0;
            for (int b = 0; b < 2 * n; ++b)
                if (k >> b & 1) ek += m.eps[size_t(b % n)];
            // Only the first state enters the class sums; amat takes all pairs, row i fastest.
            out.cls[c] += t[0] * t[0] / (e0[0] - ek);
            for (int i = 0; i < nst; ++i)
                for (int j = 0; j < nst; ++j)
                    out.amat[size_t(i + nst * j)] += t[size_t(i)] * t[size_t(j)] / (e0[size_t(i)] - ek);
        }
    return out;
}

MrptArgs args_of(const Space& s, const Ham& m, const Reference& r, const std::vector<double>& e0) {
    const DetSpace& sp = r.st.sp;
    MrptArgs a;
    // The arrays are passed as pointers, so s, m, r and e0 must outlive the builder call that
    // reads them.
    a.h1 = m.h1.data(), a.oooo = m.oooo.data(), a.vooo = m.vooo.data(), a.vovo = m.vovo.data();
    a.eps = m.eps.data(), a.e0 = e0.data(), a.ci = r.ci.data(), a.nci = sp.ndet;
    a.nval = s.nval, a.nact = s.nact, a.next = s.next, a.na = s.na, a.nb = s.nb, a.nirr = sp.nir;
    a.isyma = sp.isyma, a.isymb = sp.isymb, a.offa = sp.offa, a.posb = sp.posb, a.prod = sp.prod;
    a.partner = sp.partner, a.orbsym = s.irr.data(), a.it = m.it.data(), a.ifa = sp.ifa;
    return a;
}

// Zeroth-order energies a little below the reference-determinant energies.
std::vector<double> zeroth(const Space& s, const Ham& m, int nst) {
    // The lowest active orbitals are filled, and as eps ascends, no K with these electron counts
    // lies below e. Each denominator e0 - ek is therefore about -0.4 or lower and cannot vanish.
    double e = 0;
    for (int v = 0; v < s.nval; ++v) e += 2 * m.eps[size_t(v)];
    for (int x = 0; x < s.na; ++x) e += m.eps[size_t(s.nval + x)];
    for (int x = 0; x < s.nb; ++x) e += m.eps[size_t(s.nval + x)];
    std::vector<double> e0;
    for (int i = 0; i < nst; ++i) e0.push_back(e - 0.4 - 0.1 * i);
    return e0;
}

const char* const kClass[9] = {"V->A", "VV->AA", "V->E", "A->E", "VV->AE", "VA->AE", "VV->EE", "VA->EE", "AA->EE"};

const std::vector<Space>& spaces() {
    static const std::vector<Space> v = {
        {"C1, more alpha", 2, 3, 3, 2, 1, 0, 1, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"C1, equal counts", 2, 3, 2, 2, 2, 0, 1, {1, 1, 1, 1, 1, 1, 1}},
        {"C2v, equal counts", 2, 4, 3, 2, 2, 2, 1, {1, 3, 1, 2, 3, 4, 1, 2, 3}},
        {"C2v, second irrep, two more alpha", 2, 4, 3, 3, 1, 2, 2, {1, 3, 1, 2, 3, 4, 1, 2, 3}},
        {"C2v, no valence", 0, 4, 3, 2, 2, 2, 1, {1, 2, 3, 4, 1, 2, 3}},
        {"C2v, one valence, one external", 1, 4, 1, 2, 1, 2, 3, {3, 1, 2, 3, 4, 1}},
        {"C1, full alpha strings", 2, 3, 2, 3, 1, 0, 1, {1, 1, 1, 1, 1, 1, 1}},
        {"C1, no beta electron", 1, 3, 2, 2, 0, 0, 1, {1, 1, 1, 1, 1, 1}},
        {"C2v, three valence", 3, 3, 3, 1, 1, 2, 1, {1, 1, 3, 1, 2, 4, 1, 3, 2}},
    };
    return v;
}

TEST(DetmrptSecondOrder, ClassSumsMatchTheDeterminantSum) {
    unsigned seed = 11;
    for (const Space& s : spaces()) {
        // The reference comes first because its determinant space supplies the product table for
        // make_ham. Each call takes its own seed.
        Reference r = make_reference(s, 1, false, seed++);
        const DetSpace& sp = r.st.sp;
        const Ham m = make_ham(s, sp.prod, sp.nir, seed++);
        const std::vector<double> e0 = zeroth(s, m, 1);
        const Brute b = brute(s, m, r, 1, e0);
        EXPECT_EQ(b.cls[9], 0.0) << s.name;
        double sums[9] = {};
        hmrpt(args_of(s, m, r, e0), sums);
        double total = 0;
        for (int c = 0; c < 9; ++c) {
            EXPECT_NEAR(sums[c], b.cls[c], 1e-12) << s.name << ": class " << kClass[c];
            total += b.cls[c];
        }
        // Without this, two sums that are both nearly zero would agree and pass.
        EXPECT_GT(std::fabs(total), 1e-3) << s.name << ": the case tests nothing";
        if (s.nval == 0) {
            // Every class but A->E and AA->EE needs a valence hole, so these sums have nothing to
            // add.
            for (int c : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(sums[c], 0.0) << s.name << ": " << kClass[c];
        }
    }
}

TEST(DetmrptSecondOrder, EqualCountVariantMatchesTheGeneralOne) {
    unsigned seed = 101;
    for (const Space& s : spaces()) {
        if (s.na != s.nb) continue;
        // The true flag gives hmrpt0 a vector with C(ia, ib) = C(ib, ia); the brute force makes no
        // use of that symmetry.
        Reference r = make_reference(s, 1, true, seed++);
        const Ham m = make_ham(s, r.st.sp.prod, r.st.sp.nir, seed++);
        const std::vector<double> e0 = zeroth(s, m, 1);
        const Brute b = brute(s, m, r, 1, e0);
        double sums[9] = {};
        hmrpt0(args_of(s, m, r, e0), sums);
        for (int c = 0; c < 9; ++c) EXPECT_NEAR(sums[c], b.cls[c], 1e-12) << s.name << ": class " << kClass[c];
    }
}

TEST(DetmrptSecondOrder, CouplingMatrixMatchesTheDeterminantSum) {
    unsigned seed = 201;
    for (const Space& s : spaces()) {
        for (bool eq : {false, true}) {
            if (eq && s.na != s.nb) continue;
            const int nst = 3;
            Reference r = make_reference(s, nst, eq, seed++);
            const Ham m = make_ham(s, r.st.sp.prod, r.st.sp.nir, seed++);
            const std::vector<double> e0 = zeroth(s, m, nst);
            const Brute b = brute(s, m, r, nst, e0);
            // The fill of -7 exposes an element that is left unset or added to instead of
            // assigned.
            std::vector<double> a(size_t(nst) * nst, -7.0);
            if (eq)
                mmrpt0(args_of(s, m, r, e0), nst, a.data());
            else
                mmrpt(args_of(s, m, r, e0), nst, a.data());
            for (int k = 0; k < nst * nst; ++k)
                EXPECT_NEAR(a[size_t(k)], b.amat[size_t(k)], 1e-12)
                    << s.name << (eq ? " (equal-count)" : "") << ": element " << k;
            // The denominators are the row state's: A is not symmetric when the E0 differ.
            EXPECT_GT(std::fabs(a[1] - a[size_t(nst)]), 1e-9) << s.name;
        }
    }
}

}  // namespace
}  // namespace korvid
