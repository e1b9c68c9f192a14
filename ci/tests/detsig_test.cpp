// The full-CI tables, sigma kernels, diagonal, Slater-rule element and spin of CI vectors, each
// against the Hamiltonian and S^2 built here independently in second quantisation over spin
// orbitals, for random integrals of a given orbital symmetry.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detstr.h"

using namespace korvid;

namespace {

// Packed index of a symmetric pair, counted from 1 and the same for either order: tri(3, 2) =
// tri(2, 3) = 3 + 2 = 5. Callers subtract 1 to index a vector.
inline int tri(int i, int j) { return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }

// Irrep 1 is the identity and an irrep times itself gives 1. For example, 2 times 3 is (1 ^ 2) + 1
// = 4.
int irrep_product(int a, int b) { return ((a - 1) ^ (b - 1)) + 1; }  // the abelian rows, as bits

// Random one- and two-electron integrals over n orbitals that vanish by symmetry.
struct Integrals {
    // h1 is a packed triangle over orbital pairs and h2 a packed triangle over pairs of pairs. Six
    // orbitals give 21 and 6 * 43 - 27 = 231 values.
    int n;
    std::vector<double> h1, h2;
};
// Draws integrals from a fixed seed, so a failure can be repeated. Elements forbidden by symmetry
// stay exactly zero, and build relies on this to keep H inside the determinant space.
Integrals random_integrals(const std::vector<int32_t>& os, unsigned seed) {
    const int n = int(os.size()), p = n * (n + 1) / 2;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Integrals in{n, std::vector<double>(size_t(p), 0.0), std::vector<double>(size_t(p) * (p + 1) / 2, 0.0)};
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            if (os[size_t(i - 1)] == os[size_t(j - 1)]) in.h1[size_t(tri(i, j) - 1)] = (i == j ? -2.0 * i : 0) + u(rng);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= k; ++l) {
                    const int ij = tri(i, j), kl = tri(k, l);
                    // The integral is the same with its two pairs exchanged, so one order is drawn
                    // and the packed slot is written once.
                    if (kl > ij) continue;
                    // The integral may differ from zero when the product of all four irreps is the
                    // identity.
                    const int g = irrep_product(irrep_product(os[size_t(i - 1)], os[size_t(j - 1)]),
                                                irrep_product(os[size_t(k - 1)], os[size_t(l - 1)]));
                    if (g != 1) continue;
                    in.h2[size_t(tri(ij, kl) - 1)] = (i == j && k == l ? 0.5 : 0.0) + 0.3 * u(rng);
                }
    return in;
}

// Determinants over 2n spin orbitals: alpha orbital p is bit p-1, beta orbital p is bit n+p-1;
// a determinant is its alpha creators in increasing order, then its beta creators.
struct Fock {
    // Removes spin orbital q, counted from 0, and returns the sign from the occupied ones below
    // it. From bits 1011, taking q = 3 passes two electrons and gives +1 with 0011 left. An empty
    // q returns 0 and leaves d as it was, which lets callers stop the chain.
    static double annihilate(uint64_t& d, int q) {
        if (!((d >> q) & 1)) return 0.0;
        const int below = std::popcount(d & ((uint64_t(1) << q) - 1));
        d &= ~(uint64_t(1) << q);
        return below % 2 ? -1.0 : 1.0;
    }
    // Same sign rule for adding p; an occupied p gives 0. The count uses d as the earlier
    // operators left it, so a product must be applied one operator after the other. Adding p = 2
    // to bits 0010 passes one electron: -1 and 0110.
    static double create(uint64_t& d, int p) {
        if ((d >> p) & 1) return 0.0;
        const int below = std::popcount(d & ((uint64_t(1) << p) - 1));
        d |= uint64_t(1) << p;
        return below % 2 ? -1.0 : 1.0;
    }
};

// Packs both strings into one key with beta shifted by n. For n = 4, alpha (1,2) and beta (1) set
// bits 0, 1 and 4, which is 19. The 2n bits have to fit in 64.
uint64_t mask_of(const std::vector<int32_t>& a, const std::vector<int32_t>& b, int n) {
    uint64_t d = 0;
    for (int o : a) d |= uint64_t(1) << (o - 1);
    for (int o : b) d |= uint64_t(1) << (n + o - 1);
    return d;
}

// Lists the strings in the order advanc produces. This must be the numbering of make_detspace,
// because build looks strings up by its ia and ib. The first string is 1..nel, and the step after
// the last string is not stored. With no electrons the list must hold one empty string.
std::vector<std::vector<int32_t>> strings(int n, int nel) {
    std::vector<std::vector<int32_t>> out;
    const int count = icomb(n, nel);
    std::vector<int32_t> s(static_cast<size_t>(nel));
    for (int k = 0; k < nel; ++k) s[size_t(k)] = k + 1;
    for (int i = 0; i < count; ++i) {
        out.push_back(s);
        advanc(s.data(), nel, n);
    }
    return out;
}

// A CI space with its determinants in the stored order and the Hamiltonian and S^2 over them.
struct Case {
    const char* name;
    // ngen generators give 2^ngen irreps, and istsym is the irrep of the determinants kept. orbsym
    // needs n entries, with irreps counted from 1.
    int n, na, nb, ngen, istsym;
    std::vector<int32_t> orbsym;
};

struct Built {
    DetSpaceStore st;
    Integrals in;
    std::vector<std::vector<int32_t>> astr, bstr;
    std::vector<uint64_t> masks;
    // String numbers of a determinant, counted from 1, while the determinant position itself is
    // counted from 0.
    std::vector<int> ia_of, ib_of;
    // Stored by columns: element (i, j) is at i + ndet * j, where column j is the operator applied
    // to determinant j.
    std::vector<double> h, s2;  // ndet x ndet
    std::vector<double> ha, hab;  // the parts of h with alpha electrons only and with both spins
};

// Lets the operators act on bit masks one determinant at a time and files the results by position
// in the library's order. That order and the string numbering come from the library; the matrix
// elements do not. The function is void because the ASSERT macros need it, so results go out
// through b.
void build(const Case& c, Built& b, unsigned seed) {
    make_detspace(b.st, c.orbsym.data(), c.n, c.na, c.nb, c.ngen, c.istsym);
    const DetSpace& sp = b.st.sp;
    b.in = random_integrals(c.orbsym, seed);
    b.astr = strings(c.n, c.na);
    b.bstr = strings(c.n, c.nb);
    const int nd = sp.ndet;
    b.masks.assign(size_t(nd), 0);
    b.ia_of.assign(size_t(nd), 0);
    b.ib_of.assign(size_t(nd), 0);
    std::map<uint64_t, int> where;
    for (int ia = 1; ia <= sp.nstra; ++ia)
        for (int ib = 1; ib <= sp.nstrb; ++ib) {
            const int64_t at = sp.at(ia, ib);
            // A negative position marks a string pair whose product irrep is not the wanted one.
            if (at < 0) continue;
            b.masks[size_t(at)] = mask_of(b.astr[size_t(ia - 1)], b.bstr[size_t(ib - 1)], c.n);
            b.ia_of[size_t(at)] = ia, b.ib_of[size_t(at)] = ib;
            where[b.masks[size_t(at)]] = int(at);
        }
    // Different string pairs give different masks, so the map size counts the allowed pairs, which
    // must equal ndet.
    ASSERT_EQ(int(where.size()), nd) << c.name;
    const int n = c.n;
    auto h1 = [&](int p, int q) { return b.in.h1[size_t(tri(p, q) - 1)]; };
    auto h2 = [&](int p, int q, int r, int s) { return b.in.h2[size_t(tri(tri(p, q), tri(r, s)) - 1)]; };
    b.h.assign(size_t(nd) * nd, 0.0);
    b.s2.assign(size_t(nd) * nd, 0.0);
    b.ha.assign(size_t(nd) * nd, 0.0);
    b.hab.assign(size_t(nd) * nd, 0.0);
    auto add = [&](std::vector<double>& m, int col, uint64_t d, double x) {
        // The zero test has to come before the lookup. A symmetry-forbidden h1 element is zero,
        // but its target determinant lies outside the space and would fail the assertion.
        if (x == 0.0) return;
        auto it = where.find(d);
        ASSERT_TRUE(it != where.end()) << c.name << ": H leaves the space";
        m[size_t(it->second) + size_t(nd) * col] += x;
    };
    for (int j = 0; j < nd; ++j) {
        const uint64_t d0 = b.masks[size_t(j)];
        for (int sg = 0; sg < 2; ++sg)
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    // One-electron part, h(p,q) times a+(p) a(q) within one spin. sg 0 is alpha
                    // and sg 1 is beta, which sg * n moves to the upper bits.
                    uint64_t d = d0;
                    double x = Fock::annihilate(d, sg * n + q - 1);
                    if (x == 0) continue;
                    x *= Fock::create(d, sg * n + p - 1);
                    if (x != 0) add(b.h, j, d, x * h1(p, q));
                    if (x != 0 && sg == 0) add(b.ha, j, d, x * h1(p, q));
                }
        for (int sg = 0; sg < 2; ++sg)
            for (int tg = 0; tg < 2; ++tg)
                for (int p = 1; p <= n; ++p)
                    for (int q = 1; q <= n; ++q)
                        for (int r = 1; r <= n; ++r)
                            for (int s = 1; s <= n; ++s) {
                                // Two-electron part, half the sum of (pq|rs) a+(p) a+(r) a(s)
                                // a(q). The operators act from right to left: q, s, r, p. Another
                                // order would change the signs and the determinants reached.
                                const double g = h2(p, q, r, s);
                                if (g == 0.0) continue;
                                uint64_t d = d0;
                                double x = Fock::annihilate(d, sg * n + q - 1);
                                if (x != 0) x *= Fock::annihilate(d, tg * n + s - 1);
                                if (x != 0) x *= Fock::create(d, tg * n + r - 1);
                                if (x != 0) x *= Fock::create(d, sg * n + p - 1);
                                if (x != 0) add(b.h, j, d, 0.5 * g * x);
                                if (x != 0 && sg == 0 && tg == 0) add(b.ha, j, d, 0.5 * g * x);
                                // The mixed-spin terms occur with sg, tg = 0, 1 and 1, 0, so the
                                // two halves add up to the full interaction. Terms with beta
                                // electrons alone go into h and into neither part.
                                if (x != 0 && sg != tg) add(b.hab, j, d, 0.5 * g * x);
                            }
        // S^2 = Sz^2 + Sz + S- S+, S+ = sum over p of a+(p alpha) a(p beta).
        const double sz = 0.5 * (c.na - c.nb);
        // The diagonal part is sz * (sz + 1): three alpha and one beta electron have sz = 1 and
        // give 2.
        b.s2[size_t(j) + size_t(nd) * j] += sz * sz + sz;
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q) {
                // S+ acts first and turns beta q into alpha q, then S- turns alpha p into beta p.
                // The state between has one more alpha electron and lies outside the space, so add
                // is called after all four steps. The orbitals in use stay the same, and with them
                // the irrep.
                uint64_t d = d0;
                double x = Fock::annihilate(d, n + q - 1);
                if (x != 0) x *= Fock::create(d, q - 1);
                if (x != 0) x *= Fock::annihilate(d, p - 1);
                if (x != 0) x *= Fock::create(d, n + p - 1);
                if (x != 0) add(b.s2, j, d, x);
            }
    }
}

// Vectors are stored one after another, nd values each, and are not normalised.
std::vector<double> random_vectors(int nd, int nv, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> c(size_t(nd) * nv);
    for (double& x : c) x = u(rng);
    return c;
}

// Plain product of a matrix stored by columns with one vector; this is the reference for the
// kernels.
std::vector<double> times(const std::vector<double>& m, const double* c, int nd) {
    std::vector<double> y(size_t(nd), 0.0);
    for (int j = 0; j < nd; ++j)
        for (int i = 0; i < nd; ++i) y[size_t(i)] += m[size_t(i) + size_t(nd) * j] * c[j];
    return y;
}

// The cases cover equal and unequal spin counts, which take different kernels, an empty beta
// string, a single alpha string and target irreps other than 1. UpwardBetaReplacementTables picks
// entry 1 by position, so new cases belong at the end.
const Case CASES[] = {
    {"C1 3+3 in 6", 6, 3, 3, 1, 1, {1, 1, 1, 1, 1, 1}},
    {"D2H 3+2 in 7, B2U", 7, 3, 2, 3, 7, {1, 6, 7, 8, 1, 2, 5}},
    {"C2V 2+2 in 7, B1", 7, 2, 2, 2, 3, {1, 2, 3, 4, 1, 3, 4}},
    {"C2V 3+1 in 6", 6, 3, 1, 2, 1, {1, 1, 3, 4, 2, 1}},
    {"no beta electrons", 6, 3, 0, 2, 2, {1, 2, 1, 3, 4, 2}},
    {"one alpha string", 5, 5, 3, 2, 1, {1, 2, 3, 4, 1}},
    {"D2H 2+2 in 8, AG", 8, 2, 2, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"C2 4+4 in 6", 6, 4, 4, 1, 2, {1, 2, 1, 2, 2, 1}},
};

}  // namespace

// Two electrons in orbitals of irreps 1 to 4 give two strings in each of irreps 2, 3 and 4 and
// none in irrep 1. For target irrep 1 an alpha string pairs with the two beta strings of its own
// irrep. Hence 6 * 2 = 12 determinants, offsets in steps of 2, and ranks 1 or 2 within the irrep.
TEST(DetTables, C2vEdgeCaseFromTheStringIrreps) {
    DetSpaceStore st;
    const int32_t os[4] = {1, 2, 3, 4};
    make_detspace(st, os, 4, 2, 2, 2, 1);
    const DetSpace& sp = st.sp;
    EXPECT_EQ(std::vector<int32_t>(sp.isyma, sp.isyma + 6), (std::vector<int32_t>{2, 3, 4, 4, 3, 2}));
    EXPECT_EQ(sp.nsyma[0], 0);
    EXPECT_EQ(sp.ndet, 12);
    EXPECT_EQ(std::vector<int32_t>(sp.offa, sp.offa + 6), (std::vector<int32_t>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(std::vector<int32_t>(sp.posb, sp.posb + 6), (std::vector<int32_t>{1, 1, 1, 2, 2, 2}));
    // C1: every string irrep 1, offsets (ia-1) nstrb, ranks ib, one block holding all strings.
    DetSpaceStore c1;
    const int32_t ones[5] = {1, 1, 1, 1, 1};
    // One generator allows two irreps, but all orbitals have irrep 1, so nothing is excluded: 10
    // alpha times 10 beta strings.
    make_detspace(c1, ones, 5, 2, 3, 1, 1);
    EXPECT_EQ(c1.sp.ndet, 100);
    for (int ia = 1; ia <= 10; ++ia) EXPECT_EQ(c1.sp.offa[ia - 1], (ia - 1) * 10);
    for (int ib = 1; ib <= 10; ++ib) {
        EXPECT_EQ(c1.sp.posb[ib - 1], ib);
        EXPECT_EQ(c1.sp.beta_of(1)[ib - 1], ib);
    }
    // No beta electrons: one empty beta string of irrep 1.
    DetSpaceStore nb0;
    const int32_t os3[4] = {1, 2, 3, 4};
    // The empty beta string has irrep 1, so the alpha electron alone must supply target irrep 3.
    // Orbital 3 is the one that does, which leaves one determinant.
    make_detspace(nb0, os3, 4, 1, 0, 2, 3);
    EXPECT_EQ(nb0.sp.nstrb, 1);
    EXPECT_EQ(nb0.sp.ndet, 1);
}

// memci counts the space while planning storage, and make_detspace counts it while building the
// tables. The plan's size depends on ndet, so the two counts must not drift apart.
TEST(DetTables, StoragePlanCountsAgreeWithTheTables) {
    for (const Case& c : CASES) {
        DetSpaceStore st;
        make_detspace(st, c.orbsym.data(), c.n, c.na, c.nb, c.ngen, c.istsym);
        const int nir = 1 << c.ngen;
        std::vector<int32_t> ifa(size_t(c.n + 1) * (c.n + 1)), istr(size_t(c.na) + 1), na(static_cast<size_t>(nir)),
            nb(static_cast<size_t>(nir)), partner(static_cast<size_t>(nir)), group(43);
        int32_t ndet = 0, nstra = 0, nstrb = 0;
        int64_t r1 = 0, r2 = 0, r3 = 0;
        memci(6, c.n, 0, c.na, c.nb, 2, 6, 300, ifa.data(), ndet, r1, r2, nstra, nstrb, c.ngen, c.istsym, nir,
              c.orbsym.data(), r3, istr.data(), na.data(), nb.data(), partner.data(), group.data());
        EXPECT_EQ(ndet, st.sp.ndet) << c.name;
        EXPECT_EQ(nstra, st.sp.nstra);
        EXPECT_EQ(nstrb, st.sp.nstrb);
        // The plan takes 13 words per determinant plus a part that is the same for all cases,
        // 137588. The first case has 20 * 20 = 400 determinants and needs 5200 + 137588 = 142788.
        EXPECT_EQ(r1, (2 * 6 + 1) * int64_t(ndet) + 300 * 308 + 300 * 301 / 2 + 36 + 2) << c.name;
        for (int g = 0; g < nir; ++g) EXPECT_EQ(na[size_t(g)], st.sp.nsyma[g]);
    }
}

TEST(DetTables, UpwardBetaReplacementTables) {
    // Every upward replacement of every beta string, in generation order, against a direct count.
    const Case& c = CASES[1];
    DetSpaceStore st;
    make_detspace(st, c.orbsym.data(), c.n, c.na, c.nb, c.ngen, c.istsym);
    const DetSpace& sp = st.sp;
    const int nb = c.nb, n = c.n, m = n * (n + 1) / 2;
    std::vector<int32_t> ist(static_cast<size_t>(nb)), jst(static_cast<size_t>(nb)), pairs(size_t(m) * m),
        tg(static_cast<size_t>(sp.nstrb * nb * (n - nb) / 2)), sg(tg.size()), first(static_cast<size_t>(sp.nstrb));
    setup(n, 0, 0, nb, ist.data(), jst.data(), sp.ifa, pairs.data(), sp.posb, sp.nstrb, tg.data(), sg.data(),
          first.data());
    EXPECT_EQ(pairs[size_t(4) + size_t(m) * 1], 5 * 4 / 2 + 2);  // entry (5, 2)
    const auto bs = strings(n, nb);
    size_t at = 0;
    for (int ib = 1; ib <= sp.nstrb; ++ib) {
        // Entries of first count from 1. The last string (6,7) has no upward replacement, and its
        // entry then points one past the end, at 106.
        EXPECT_EQ(first[size_t(ib - 1)], int(at) + 1);
        const auto& s = bs[size_t(ib - 1)];
        // The tables have no keys, so these loops must run in the order setup writes: electron by
        // electron, with the new orbital rising.
        for (int k = 0; k < nb; ++k)
            for (int orb = s[size_t(k)] + 1; orb <= n; ++orb) {
                if (std::find(s.begin(), s.end(), orb) != s.end()) continue;
                std::vector<int32_t> t = s;
                t[size_t(k)] = orb;
                std::sort(t.begin(), t.end());
                int between = 0;
                // Putting the new orbital in its sorted place passes the electrons in between, and
                // each one changes the sign. Moving 2 to 6 in (2,5) passes 5 and gives (5,6) with
                // sign -1.
                for (int o : s) between += o > s[size_t(k)] && o < orb;
                ASSERT_LT(at, tg.size());
                // The table stores the target's rank within its irrep, not its string number, so
                // the position from posdet goes through posb.
                EXPECT_EQ(tg[at], sp.posb[posdet(n, nb, t.data(), sp.ifa) - 1]);
                EXPECT_EQ(sg[at], between % 2 ? -1 : 1);
                ++at;
            }
    }
    // Together with the bound check in the loop, this shows that the table was used up exactly.
    EXPECT_EQ(at, tg.size());
}

// getq is checked against the diagonal of the reference matrix, and helem against the whole of it.
// Both orders of a determinant pair are taken, so a sign that depends on the order would show.
TEST(DetSigma, SlaterRulesAndDiagonalMatchSecondQuantisation) {
    for (const Case& c : CASES) {
        Built b;
        build(c, b, 11);
        const DetSpace& sp = b.st.sp;
        const int nd = sp.ndet;
        std::vector<double> diag(static_cast<size_t>(nd));
        getq(sp, b.in.h1.data(), b.in.h2.data(), diag.data());
        for (int i = 0; i < nd; ++i) {
            EXPECT_NEAR(diag[size_t(i)], b.h[size_t(i) + size_t(nd) * i], 1e-12) << c.name;
            const auto& ka = b.astr[size_t(b.ia_of[size_t(i)] - 1)];
            const auto& kb = b.bstr[size_t(b.ib_of[size_t(i)] - 1)];
            for (int j = 0; j < nd; ++j) {
                const auto& la = b.astr[size_t(b.ia_of[size_t(j)] - 1)];
                const auto& lb = b.bstr[size_t(b.ib_of[size_t(j)] - 1)];
                double e = 0;
                int kind, pair, sign;
                helem(b.in.h1.data(), b.in.h2.data(), c.n, c.na, c.nb, ka.data(), kb.data(), la.data(), lb.data(), 0, i,
                      j, nullptr, e, kind, pair, sign);
                ASSERT_NEAR(e, b.h[size_t(i) + size_t(nd) * j], 1e-12) << c.name << ' ' << i << ' ' << j;
            }
        }
    }
    // Three orbitals apart: zero, kind 0, pair 1, sign 1.
    const std::vector<double> h1(21, 1.0), h2(231, 1.0);
    const int32_t ka[3] = {1, 2, 3}, la[3] = {4, 5, 6}, kb[1] = {1}, lb[1] = {1};
    double e = 9;
    int kind = 9, pair = 9, sign = 9;
    helem(h1.data(), h2.data(), 6, 3, 1, ka, kb, la, lb, 0, 1, 2, nullptr, e, kind, pair, sign);
    EXPECT_EQ(e, 0.0);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(pair, 1);
    EXPECT_EQ(sign, 1);
}

// The block kernels rinab and rinab0 and the single-vector kernels retab and retab0 must all give
// H times C. Three vectors in one block also show whether the block kernels mix their columns.
TEST(DetSigma, KernelsGiveTheExplicitProduct) {
    for (const Case& c : CASES) {
        Built b;
        build(c, b, 23);
        const DetSpace& sp = b.st.sp;
        const int nd = sp.ndet, nv = 3;
        SigmaPlan plan;
        sigma_plan(plan, sp, b.in.h1.data(), b.in.h2.data());
        std::vector<double> cv = random_vectors(nd, nv, 5), sig(size_t(nd) * nv);
        if (c.na != c.nb) {
            rinab(sp, plan, cv.data(), sig.data(), nv);
            for (int v = 0; v < nv; ++v) {
                const auto want = times(b.h, cv.data() + size_t(nd) * v, nd);
                std::vector<double> one(static_cast<size_t>(nd));
                retab(sp, plan, cv.data() + size_t(nd) * v, one.data());
                for (int i = 0; i < nd; ++i) {
                    EXPECT_NEAR(sig[size_t(i) + size_t(nd) * v], want[size_t(i)], 1e-11) << c.name;
                    EXPECT_NEAR(one[size_t(i)], want[size_t(i)], 1e-11) << c.name;
                }
            }
            continue;
        }
        // Equal counts: vectors of both spin-flip parities in one block.
        const int32_t spins[3] = {0, 1, 2};
        // The vectors are changed in place before the kernels and the reference read them. Without
        // a definite parity the equal-count kernels would not return the plain product, as the
        // next test shows.
        for (int v = 0; v < nv; ++v) spin_symmetrize(sp, cv.data() + size_t(nd) * v, spins[v]);
        rinab0(sp, plan, cv.data(), sig.data(), nv, spins);
        for (int v = 0; v < nv; ++v) {
            const auto want = times(b.h, cv.data() + size_t(nd) * v, nd);
            std::vector<double> one(static_cast<size_t>(nd));
            retab0(sp, plan, cv.data() + size_t(nd) * v, one.data(), spins[v]);
            for (int i = 0; i < nd; ++i) {
                EXPECT_NEAR(sig[size_t(i) + size_t(nd) * v], want[size_t(i)], 1e-11) << c.name << " v" << v;
                EXPECT_NEAR(one[size_t(i)], want[size_t(i)], 1e-11) << c.name;
            }
            // An odd vector changes sign when its strings are exchanged, so a determinant with
            // equal strings must get zero, compared here without tolerance. Such determinants
            // exist when the target irrep is 1; otherwise at is negative.
            if (spins[v] % 2) {
                for (int ia = 1; ia <= sp.nstra; ++ia) {
                    const int64_t at = sp.at(ia, ia);
                    if (at >= 0) {
                        EXPECT_EQ(sig[size_t(at) + size_t(nd) * v], 0.0);
                    }
                }
            }
        }
    }
}

// The kernels for equal counts on a vector that is not even under the spin flip F (C(ib, ia) =
// s C(ia, ib)), as the response codes pass them: Y + s F Y with Y = Ha C + (1/2) Hab C, the
// alpha-beta part taken on the even part of C and the alpha part completed by the flip.
TEST(DetSigma, EqualCountKernelsCompleteAnyVectorByTheFlip) {
    for (const Case& c : CASES) {
        if (c.na != c.nb) continue;
        Built b;
        build(c, b, 41);
        const DetSpace& sp = b.st.sp;
        const int nd = sp.ndet, nv = 2;
        SigmaPlan plan;
        sigma_plan(plan, sp, b.in.h1.data(), b.in.h2.data());
        // These vectors are left without symmetry on purpose, so the plain product H C is not the
        // expected result.
        const std::vector<double> cv = random_vectors(nd, nv, 13);
        std::vector<double> sig(size_t(nd) * nv);
        const int32_t spins[2] = {0, 1};
        rinab0(sp, plan, cv.data(), sig.data(), nv, spins);
        for (int v = 0; v < nv; ++v) {
            const double* x = cv.data() + size_t(nd) * v;
            const auto ya = times(b.ha, x, nd), yab = times(b.hab, x, nd);
            std::vector<double> one(static_cast<size_t>(nd));
            retab0(sp, plan, x, one.data(), spins[v]);
            const double s = spins[v] ? -1.0 : 1.0;
            for (int i = 0; i < nd; ++i) {
                // Position of the determinant with its strings exchanged. The irrep product does
                // not depend on the order, so with equal electron counts it must be in the space.
                const int64_t f = sp.at(b.ib_of[size_t(i)], b.ia_of[size_t(i)]);
                ASSERT_GE(f, 0) << c.name;
                // For a vector of parity s, the flipped alpha term becomes the beta term and the
                // two halves of the mixed term add up, so this reduces to H C.
                const double want = ya[size_t(i)] + 0.5 * yab[size_t(i)] + s * (ya[size_t(f)] + 0.5 * yab[size_t(f)]);
                EXPECT_NEAR(sig[size_t(i) + size_t(nd) * v], want, 1e-11) << c.name << " v" << v << " det " << i;
                EXPECT_NEAR(one[size_t(i)], want, 1e-11) << c.name << " det " << i;
            }
        }
    }
}

// Both orbitals are full for both spins, so no electron can move and sigma holds nothing but
// diagonal terms. The integrals use the same orbital irreps as the space.
TEST(DetSigma, OneDeterminantSpace) {
    // Two electrons of each spin in two orbitals: one determinant, sigma = diagonal * C.
    const int32_t os[2] = {1, 2};
    DetSpaceStore st;
    make_detspace(st, os, 2, 2, 2, 2, 1);
    ASSERT_EQ(st.sp.ndet, 1);
    const Integrals in = random_integrals({1, 2}, 3);
    SigmaPlan plan;
    sigma_plan(plan, st.sp, in.h1.data(), in.h2.data());
    double c = 0.7, s = 0, d = 0;
    retab0(st.sp, plan, &c, &s, 0);
    getq(st.sp, in.h1.data(), in.h2.data(), &d);
    EXPECT_NEAR(s, d * c, 1e-14);
}

TEST(DetSpin, ExpectationValuesMatchSecondQuantisation) {
    for (const Case& c : CASES) {
        Built b;
        build(c, b, 31);
        const DetSpace& sp = b.st.sp;
        const int nd = sp.ndet, nv = 2;
        std::vector<double> cv = random_vectors(nd, nv, 9);
        for (int v = 0; v < nv; ++v) {
            double* x = cv.data() + size_t(nd) * v;
            // v serves as the spin value too: vector 0 becomes even and vector 1 odd. This comes
            // before normalising because it can change the norm.
            if (c.na == c.nb) spin_symmetrize(sp, x, v);
            double nrm = 0;
            for (int i = 0; i < nd; ++i) nrm += x[i] * x[i];
            // The norm is complete before the first division. The reference below is the plain sum
            // x S^2 x, which is an expectation value for a unit vector.
            for (int i = 0; i < nd; ++i) x[i] /= std::sqrt(nrm);
        }
        std::vector<double> s(static_cast<size_t>(nv));
        retspin(sp, cv.data(), nv, s.data());
        for (int v = 0; v < nv; ++v) {
            const double* x = cv.data() + size_t(nd) * v;
            const auto y = times(b.s2, x, nd);
            double s2 = 0;
            for (int i = 0; i < nd; ++i) s2 += x[i] * y[size_t(i)];
            // retspin returns S, not S^2. A random vector mixes spins, so S need not be a multiple
            // of one half, and the comparison goes through S(S+1).
            EXPECT_NEAR(s[size_t(v)] * (s[size_t(v)] + 1.0), s2, 1e-10) << c.name;
        }
    }
    // A closed shell and a high-spin determinant.
    const int32_t os[4] = {1, 1, 1, 1};
    DetSpaceStore st;
    make_detspace(st, os, 4, 2, 2, 1, 1);
    std::vector<double> c(size_t(st.sp.ndet), 0.0);
    // Position (1,1) has both spins in orbitals 1 and 2. S+ finds no free alpha place, and sz is
    // 0, so S is 0.
    c[size_t(st.sp.at(1, 1))] = 1.0;
    double s = -1;
    retspin(st.sp, c.data(), 1, &s);
    EXPECT_NEAR(s, 0.0, 1e-14);
    DetSpaceStore hs;
    make_detspace(hs, os, 4, 3, 1, 1, 1);
    std::vector<double> h(size_t(hs.sp.ndet), 0.0);
    // The beta electron shares orbital 1 with an alpha electron, so S+ again gives nothing. With
    // sz = 1, S(S+1) = 2 and S is 1.
    h[size_t(hs.sp.at(1, 1))] = 1.0;  // alpha (1,2,3), beta (1)
    retspin(hs.sp, h.data(), 1, &s);
    EXPECT_NEAR(s, 1.0, 1e-14);
}
