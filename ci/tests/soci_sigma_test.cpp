// The sigma kernels of the second-order CI against a Hamiltonian built element by element from
// the Slater rules over the same determinants: each kernel's share (the alpha couplings generated
// from the strings of its level, the beta couplings and the diagonal), the whole chains of both
// families, the single-vector forms against the batched ones, and the diagonal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "ci/soci_internal.h"

using namespace korvid;

namespace {

// Irreps are numbered from 1, and the entries of isymo after the first nact are the external
// orbitals, so eight entries with nact = 4 leave four externals. The group has 2^ngen irreps and
// istsym is the irrep of the state.
struct Case {
    const char* name;
    std::vector<int32_t> isymo;  // active then external
    int nact, na, nb, ngen, istsym;
};

std::vector<Case> cases() {
    return {
        {"C2v singlet space, na = nb", {1, 3, 1, 4, 4, 3, 1, 1}, 4, 2, 2, 2, 1},
        {"C2v, na = 3, nb = 1", {1, 3, 1, 4, 4, 3, 1, 1}, 4, 3, 1, 2, 4},
        {"C1, na = 3, nb = 2", {1, 1, 1, 1, 1, 1, 1}, 4, 3, 2, 1, 1},
        {"C1, na = nb = 3", {1, 1, 1, 1, 1, 1, 1}, 4, 3, 3, 1, 1},
        {"D2h, na = nb = 2, one external", {1, 5, 8, 2, 1}, 4, 2, 2, 3, 1},
        {"C2v, na = 1, nb = 0", {1, 2, 1, 2, 1}, 3, 1, 0, 2, 1},
        {"C1, na = nb = 1", {1, 1, 1, 1, 1}, 2, 1, 1, 1, 1},
    };
}

// Random integrals that obey the orbital symmetry.
struct Ints {
    // Both arrays are packed lower triangles: h1 runs over orbital pairs p >= q, and h2 runs over
    // pairs of such pair indices P >= R.
    std::vector<double> h1, h2;
};

// The generator advances only for symmetry-allowed elements, and the forbidden ones keep the zero
// they were assigned. A case and a seed therefore fix the integrals completely.
Ints random_ints(const Case& c, int nir, const std::vector<int32_t>& multab, unsigned seed) {
    const int n = int(c.isymo.size());
    const int64_t ntri = int64_t(n) * (n + 1) / 2;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Takes orbital numbers from 1 and returns an irrep number from 1; the table is stored by
    // columns. Result 1 is the totally symmetric irrep, the only one for which h1(p, q) may be
    // nonzero.
    auto prod = [&](int p, int q) {
        return multab[size_t(c.isymo[size_t(p - 1)] - 1 + nir * (c.isymo[size_t(q - 1)] - 1))];
    };
    Ints x;
    x.h1.assign(size_t(ntri), 0.0);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q)
            if (prod(p, q) == 1) x.h1[size_t(p * (p - 1) / 2 + q - 1)] = u(rng);
    x.h2.assign(size_t(ntri * (ntri + 1) / 2), 0.0);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q)
            for (int r = 1; r <= n; ++r)
                for (int s = 1; s <= r; ++s) {
                    // Pair indices from 1: p = 3, q = 2 gives P = 5, and r = 2, s = 1 gives R = 2,
                    // so the integral lands at 5*4/2 + 2 - 1 = 11. Skipping R > P leaves out the
                    // mirror image of an element that is drawn once.
                    const int64_t P = p * (p - 1) / 2 + q, R = r * (r - 1) / 2 + s;
                    if (R > P) continue;
                    if (prod(p, q) != prod(r, s)) continue;
                    x.h2[size_t(P * (P - 1) / 2 + R - 1)] = 0.5 * u(rng);
                }
    return x;
}

// A determinant as a bit set: alpha orbital p at bit p-1, beta orbital p at bit norb+p-1.
using Bits = uint64_t;

// The fermion sign for reaching orbital o: the parity of the occupied bits below it, whether or
// not o itself is set. For d = 1011 in binary, o = 3 has two bits below and gives +1, while o = 1
// has one and gives -1.
int sign_below(Bits d, int o) { return (__builtin_popcountll(d & ((Bits(1) << o) - 1)) % 2) ? -1 : 1; }

// Works in spin orbitals numbered by bit, and reads the integrals through the h and g accessors of
// the space, which take spatial orbitals from 1. With norb = 8, bit 9 is beta orbital 2.
struct Oracle {
    int norb;
    const SoSpace* sp;
    // The spatial orbital and spin of spin orbital o (0-based bit).
    int orb(int o) const { return o % norb + 1; }
    int spin(int o) const { return o / norb; }
    // There is no spin test here because both arguments always have the same spin: the
    // determinants of a space share na and nb, so a single replacement cannot turn an alpha
    // electron into a beta one.
    double h(int a, int b) const { return sp->h(orb(a), orb(b)); }
    // The first two indices belong to one electron and the last two to the other, so the integral
    // vanishes unless each pair has equal spin. This is also what removes the exchange between
    // opposite spins in elem.
    double g(int a, int b, int c, int d) const {
        return (spin(a) == spin(b) && spin(c) == spin(d)) ? sp->g(orb(a), orb(b), orb(c), orb(d)) : 0.0;
    }
    // Returns <x|H|y>. The orbitals found only in x and only in y are equal in number, since both
    // determinants hold the same number of electrons, so counting dx alone selects the Slater
    // rule. More than two differences give zero.
    double elem(Bits x, Bits y) const {
        const Bits dx = x & ~y, dy = y & ~x;
        const int n = __builtin_popcountll(dx);
        std::vector<int> occ;
        // The orbitals common to both determinants; when x equals y these are all the occupied
        // ones.
        for (int o = 0; o < 2 * norb; ++o)
            if (x & y & (Bits(1) << o)) occ.push_back(o);
        if (n == 0) {
            double e = 0;
            for (int i : occ) {
                e += h(i, i);
                for (int j : occ)
                    if (j < i) e += g(i, i, j, j) - g(i, j, j, i);
            }
            return e;
        }
        if (n == 1) {
            const int p = __builtin_ctzll(dx), q = __builtin_ctzll(dy);
            // Orbital q is removed from y first and p is then counted in what is left, so q must
            // be masked out of the second factor. For y = {0, 1}, q = 0, p = 2 the factors are +1
            // and -1.
            const int s = sign_below(y, q) * sign_below(y & ~(Bits(1) << q), p);
            double e = h(p, q);
            for (int k : occ) e += g(p, q, k, k) - g(p, k, k, q);
            return s * e;
        }
        if (n == 2) {
            // The lowest and highest set bits give p1 < p2 and q1 < q2, which fixes the pairing
            // used in the direct and exchange terms below.
            const int p1 = __builtin_ctzll(dx), p2 = 63 - __builtin_clzll(dx);
            const int q1 = __builtin_ctzll(dy), q2 = 63 - __builtin_clzll(dy);
            Bits d = y;
            // The sign follows the operator order: remove q1, remove q2, create p2, create p1,
            // each counted in the string left by the step before. This order belongs to the direct
            // term g(p1, q1, p2, q2); exchanging the two removals alone would flip the sign of the
            // element.
            int s = sign_below(d, q1);
            d &= ~(Bits(1) << q1);
            s *= sign_below(d, q2);
            d &= ~(Bits(1) << q2);
            s *= sign_below(d, p2);
            d |= Bits(1) << p2;
            s *= sign_below(d, p1);
            return s * (g(p1, q1, p2, q2) - g(p1, q2, p2, q1));
        }
        return 0.0;
    }
};

// The string indices ia and ib and the vector position at all count from 1, so 0-based arrays are
// read at index at - 1.
struct Det {
    int32_t ia, ib;
    int64_t at;
    Bits bits;
};

struct Setup {
    Case c;
    Ints ints;
    SoSpace sp;
    std::vector<Det> dets;
    std::vector<double> hdiag;
};

// The order matters: the integrals need the product table, and the final space needs the
// integrals. The probe therefore gets one-element dummy arrays and only its table is used, and
// getqso runs last, on the finished space.
std::unique_ptr<Setup> make(const Case& c, unsigned seed) {
    auto st = std::make_unique<Setup>();
    st->c = c;
    const int nir = 1 << c.ngen;
    // The product table comes with the space; integrals need it first.
    SoSpace probe;
    const int next = int(c.isymo.size()) - c.nact;
    std::vector<double> z1(1, 0.0), z2(1, 0.0);
    soci_space(probe, c.isymo.data(), c.nact, next, c.na, c.nb, c.ngen, c.istsym, z1.data(), z2.data());
    st->ints = random_ints(c, nir, probe.t.multab, seed);
    soci_space(st->sp, c.isymo.data(), c.nact, next, c.na, c.nb, c.ngen, c.istsym, st->ints.h1.data(),
               st->ints.h2.data());
    const SoSpace& sp = st->sp;
    for (int32_t ia = 1; ia <= sp.c.natot; ++ia)
        for (int32_t ib = 1; ib <= sp.c.nbtot; ++ib) {
            // Position 0 marks a pair of strings that does not belong to the space, by symmetry or
            // by its number of external electrons.
            const int64_t at = sp.at(ia, ib);
            if (at == 0) continue;
            Bits b = 0;
            // Strings are stored one after another as orbital numbers from 1, hence the -1. Beta
            // bits are shifted by norb: with norb = 8, beta orbital 3 becomes bit 10.
            for (int m = 0; m < c.na; ++m) b |= Bits(1) << (sp.astr[size_t(ia - 1) * c.na + m] - 1);
            for (int m = 0; m < c.nb; ++m) b |= Bits(1) << (sp.norb + sp.bstr[size_t(ib - 1) * c.nb + m] - 1);
            st->dets.push_back({ia, ib, at, b});
        }
    st->hdiag.assign(size_t(sp.nsodet), 0.0);
    getqso(sp, st->hdiag.data());
    return st;
}

// Which kernel forms the coupling of two determinants: 0, 1, 2 the level of the alpha string
// that holds the lowest orbital of a changed alpha string, 3 the beta-only couplings and the
// diagonal.
int share(const Setup& st, const Det& x, const Det& y) {
    const SoSpace& sp = st.sp;
    if (x.ia == y.ia) return 3;
    const Bits amask = (Bits(1) << sp.norb) - 1;
    const Bits diff = (x.bits ^ y.bits) & amask;
    // The choice does not depend on the order of x and y, so a coupling and its transpose fall in
    // the same share. For alpha strings {1, 5} and {2, 5} the lowest changed orbital is 1, and the
    // level is that of {1, 5}.
    const int low = __builtin_ctzll(diff);
    const Det& src = (x.bits >> low) & 1 ? x : y;
    return sp.alev[size_t(src.ia - 1)];
}

// Exact H (share < 0) or one kernel's share times the vectors.
std::vector<double> reference(const Setup& st, const std::vector<double>& c, int nvec, int which) {
    const SoSpace& sp = st.sp;
    Oracle o{sp.norb, &sp};
    const int64_t n = sp.nsodet;
    std::vector<double> s(size_t(n * nvec), 0.0);
    for (const Det& x : st.dets)
        for (const Det& y : st.dets) {
            if (which >= 0 && share(st, x, y) != which) continue;
            const double h = o.elem(x.bits, y.bits);
            if (h == 0.0) continue;
            for (int v = 0; v < nvec; ++v) s[size_t(v * n + x.at - 1)] += h * c[size_t(v * n + y.at - 1)];
        }
    return s;
}

std::vector<double> random_vectors(const Setup& st, int nvec, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> c(size_t(st.sp.nsodet) * nvec);
    for (double& x : c) x = u(rng);
    return c;
}

// Vectors with C(ib, ia) = (-1)^spin C(ia, ib) (na = nb), the odd diagonal zero.
std::vector<double> spin_vectors(const Setup& st, const std::vector<int32_t>& spins, unsigned seed) {
    const SoSpace& sp = st.sp;
    const int nvec = int(spins.size());
    std::vector<double> c = random_vectors(st, nvec, seed);
    for (int v = 0; v < nvec; ++v) {
        const double w = spins[size_t(v)] % 2 ? -1.0 : 1.0;
        // Shifted by one so that the positions from 1 index it directly.
        double* cv = c.data() + int64_t(v) * sp.nsodet - 1;
        for (const Det& d : st.dets) {
            // The half with ib < ia is the source and the other half is overwritten. For odd spin
            // a diagonal element would have to equal its own negative, so it is set to zero.
            if (d.ib > d.ia) continue;
            const int64_t y = sp.at(d.ib, d.ia);
            if (d.ib == d.ia) {
                if (w < 0) cv[d.at] = 0;
            } else {
                cv[y] = w * cv[d.at];
            }
        }
    }
    return c;
}

double maxdiff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

TEST(SociSigma, DiagonalMatchesSlaterRules) {
    for (const Case& c : cases()) {
        const auto st = make(c, 11);
        Oracle o{st->sp.norb, &st->sp};
        for (const Det& d : st->dets) ASSERT_NEAR(st->hdiag[size_t(d.at - 1)], o.elem(d.bits, d.bits), 1e-12) << c.name;
    }
}

// Each R-family kernel adds exactly its share; rinso0 clears what was there.
TEST(SociSigma, EachGeneralKernelAddsItsShare) {
    for (const Case& c : cases()) {
        const auto st = make(c, 5);
        const SoSpace& sp = st->sp;
        const int nvec = 3;
        const auto cv = random_vectors(*st, nvec, 9);
        // The fill of 7.0 would survive in the result if rinso0 added to the output instead of
        // overwriting it.
        std::vector<double> s(cv.size(), 7.0), before;
        rinso0(sp, cv.data(), s.data(), nvec);
        EXPECT_LT(maxdiff(s, reference(*st, cv, nvec, 0)), 1e-12) << c.name << " level 0";
        // Each later kernel is judged by its increment over this snapshot, so an error in one step
        // is not charged to the next.
        before = s;
        rinso1(sp, cv.data(), s.data(), nvec);
        auto want = reference(*st, cv, nvec, 1);
        for (size_t i = 0; i < s.size(); ++i) want[i] += before[i];
        EXPECT_LT(maxdiff(s, want), 1e-12) << c.name << " level 1";
        before = s;
        rinso2(sp, cv.data(), s.data(), nvec);
        want = reference(*st, cv, nvec, 2);
        for (size_t i = 0; i < s.size(); ++i) want[i] += before[i];
        EXPECT_LT(maxdiff(s, want), 1e-12) << c.name << " level 2";
        before = s;
        rinsob(sp, cv.data(), s.data(), nvec, st->hdiag.data());
        want = reference(*st, cv, nvec, 3);
        for (size_t i = 0; i < s.size(); ++i) want[i] += before[i];
        EXPECT_LT(maxdiff(s, want), 1e-12) << c.name << " beta and diagonal";
        // The four shares divide the determinant pairs without overlap, so after the last kernel
        // the sum must be the whole Hamiltonian.
        EXPECT_LT(maxdiff(s, reference(*st, cv, nvec, -1)), 1e-11) << c.name << " whole";
    }
}

// The single-vector members give the batched result vector by vector.
TEST(SociSigma, SingleVectorFormsMatchBatches) {
    for (const Case& c : cases()) {
        const auto st = make(c, 3);
        const SoSpace& sp = st->sp;
        const int64_t n = sp.nsodet;
        const auto cv = random_vectors(*st, 2, 4);
        // The array one is not reset between vectors, so the first kernel of each chain has to
        // clear what the previous vector left.
        std::vector<double> batch(cv.size()), one(size_t(n), 3.0);
        rinso0(sp, cv.data(), batch.data(), 2);
        rinso1(sp, cv.data(), batch.data(), 2);
        rinso2(sp, cv.data(), batch.data(), 2);
        rinsob(sp, cv.data(), batch.data(), 2, st->hdiag.data());
        for (int v = 0; v < 2; ++v) {
            rinso01(sp, cv.data() + v * n, one.data());
            rinso11(sp, cv.data() + v * n, one.data());
            rinso21(sp, cv.data() + v * n, one.data());
            rinsob1(sp, cv.data() + v * n, one.data(), st->hdiag.data());
            for (int64_t i = 0; i < n; ++i) ASSERT_NEAR(one[size_t(i)], batch[size_t(v * n + i)], 1e-13) << c.name;
        }
        // The S family relies on the relation between C(ia, ib) and C(ib, ia), which needs equal
        // alpha and beta strings.
        if (c.na != c.nb) continue;
        const std::vector<int32_t> spins = {0, 1};
        const auto sv = spin_vectors(*st, spins, 8);
        sinso0(sp, sv.data(), batch.data(), 2);
        sinso1(sp, sv.data(), batch.data(), 2);
        // The last S kernel takes the diagonal and the spins, so this chain has three calls where
        // the R chain has four. The single form takes its spin by value.
        sinso2(sp, sv.data(), batch.data(), 2, st->hdiag.data(), spins.data());
        for (int v = 0; v < 2; ++v) {
            sinso01(sp, sv.data() + v * n, one.data());
            sinso11(sp, sv.data() + v * n, one.data());
            sinso21(sp, sv.data() + v * n, one.data(), st->hdiag.data(), spins[size_t(v)]);
            for (int64_t i = 0; i < n; ++i) ASSERT_NEAR(one[size_t(i)], batch[size_t(v * n + i)], 1e-13) << c.name;
        }
    }
}

// Both families give H C on vectors of definite spin parity, through the driver's selection.
TEST(SociSigma, BothFamiliesGiveTheHamiltonianOnSpinVectors) {
    for (const Case& c : cases()) {
        if (c.na != c.nb) continue;
        const auto st = make(c, 21);
        const SoSpace& sp = st->sp;
        // Only the parity matters to spin_vectors, so these give an even, an odd and an even
        // vector in one batch.
        const std::vector<int32_t> spins = {0, 1, 2};
        const auto cv = spin_vectors(*st, spins, 13);
        const auto want = reference(*st, cv, 3, -1);
        std::vector<double> s(cv.size(), 1.0);
        sosigma(sp, cv.data(), s.data(), 3, st->hdiag.data(), spins.data());
        EXPECT_LT(maxdiff(s, want), 1e-11) << c.name << " S family";
        // The general chain on the same vectors.
        rinso0(sp, cv.data(), s.data(), 3);
        rinso1(sp, cv.data(), s.data(), 3);
        rinso2(sp, cv.data(), s.data(), 3);
        rinsob(sp, cv.data(), s.data(), 3, st->hdiag.data());
        EXPECT_LT(maxdiff(s, want), 1e-11) << c.name << " R family";
        // The same driver with a batch of one, each vector passed with a pointer to its own spin.
        for (int v = 0; v < 3; ++v) {
            std::vector<double> one(size_t(sp.nsodet));
            sosigma(sp, cv.data() + v * sp.nsodet, one.data(), 1, st->hdiag.data(), spins.data() + v);
            for (int64_t i = 0; i < sp.nsodet; ++i)
                ASSERT_NEAR(one[size_t(i)], want[size_t(v * sp.nsodet + i)], 1e-11) << c.name;
        }
    }
}

}  // namespace
