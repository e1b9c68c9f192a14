// The second-order CI space: the string edits and their crossing counts, the external binomial
// table, the string addresses of the three levels, the class counts against a direct enumeration
// of every determinant, and the symmetry tables that place each determinant in a vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "ci/detstr.h"
#include "ci/soci_internal.h"

using namespace korvid;

namespace {

// One replacement in a sorted string: the electron at position i, counted from 1, moves to orbital
// v. The field j is the number of entries of old below v, and nperm is the number of electrons
// crossed.
struct Edit {
    std::vector<int32_t> old;
    int i, j, v;
    std::vector<int32_t> want;
    int nperm;
};

TEST(SociEdits, Rede00KnownCases) {
    const Edit cases[] = {
        {{1, 3, 5}, 1, 2, 4, {3, 4, 5}, 1},  // moves up past one electron
        {{1, 3, 5}, 3, 1, 2, {1, 2, 3}, 1},  // moves down past one electron
        {{1, 3, 5}, 2, 1, 2, {1, 2, 5}, 0},  // in place, j = i - 1
        {{1, 3, 5}, 2, 2, 4, {1, 4, 5}, 0},  // in place, j = i
        {{2, 4, 6, 8}, 1, 4, 9, {4, 6, 8, 9}, 3}, {{2, 4, 6, 8}, 4, 0, 1, {1, 2, 4, 6}, 3},
    };
    for (const Edit& c : cases) {
        // The fill of -1 is no valid orbital or count, so an entry that the edit leaves unwritten
        // fails the comparison.
        std::vector<int32_t> got(c.old.size(), -1);
        int32_t np = -1;
        rede00(c.old.data(), got.data(), int(c.old.size()), c.i, c.j, c.v, np);
        EXPECT_EQ(got, c.want) << c.i << ' ' << c.v;
        EXPECT_EQ(np, c.nperm) << c.i << ' ' << c.v;
    }
    std::vector<int32_t> got(3);
    int32_t np = -1;
    const int32_t old[3] = {1, 3, 5};
    // This form takes no j, because v lies above the whole string and goes to the end. The count
    // is then n - i: moving the first of three electrons crosses 2, moving the last crosses 0.
    rede01(old, got.data(), 3, 1, 9, np);
    EXPECT_EQ(got, (std::vector<int32_t>{3, 5, 9}));
    EXPECT_EQ(np, 2);
    rede01(old, got.data(), 3, 3, 7, np);
    EXPECT_EQ(got, (std::vector<int32_t>{1, 3, 7}));
    EXPECT_EQ(np, 0);
}

// Every replacement of random strings: the result is the sorted set and the count is the number
// of electrons strictly between the two orbitals, as the sign of a+(v) a(o) asks.
TEST(SociEdits, Rede00MatchesSortedReplacementEverywhere) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const int norb = 3 + int(rng() % 10), n = 1 + int(rng() % norb);
        std::vector<int32_t> all(static_cast<size_t>(norb));
        for (int k = 0; k < norb; ++k) all[size_t(k)] = k + 1;
        // The first n entries of a shuffled list form a random set of distinct orbitals, which is
        // then sorted as the edits require.
        std::shuffle(all.begin(), all.end(), rng);
        std::vector<int32_t> old(all.begin(), all.begin() + n);
        std::sort(old.begin(), old.end());
        for (int i = 1; i <= n; ++i)
            for (int v = 1; v <= norb; ++v) {
                // Another electron's orbital is not a legal target, but the electron's own orbital
                // is kept: the string must then come back unchanged with a count of 0.
                if (v != old[size_t(i - 1)] && std::count(old.begin(), old.end(), v)) continue;
                // The count includes the electron being moved when it lies below v. In {1, 3, 5},
                // moving 1 to 4 gives j = 2 although only the 3 is crossed.
                const int j = int(std::count_if(old.begin(), old.end(), [&](int32_t o) { return o < v; }));
                std::vector<int32_t> got(size_t(n), -1), want = old;
                want[size_t(i - 1)] = v;
                std::sort(want.begin(), want.end());
                int32_t np = -1;
                rede00(old.data(), got.data(), n, i, j, v, np);
                const int lo = std::min<int>(v, old[size_t(i - 1)]), hi = std::max<int>(v, old[size_t(i - 1)]);
                const int between =
                    int(std::count_if(old.begin(), old.end(), [&](int32_t o) { return o > lo && o < hi; }));
                ASSERT_EQ(got, want) << trial << ' ' << i << ' ' << v;
                ASSERT_EQ(np, between) << trial << ' ' << i << ' ' << v;
                // The string is sorted, so back() is its highest orbital; above it rede01 applies
                // and must agree with rede00.
                if (v > old.back()) {
                    std::vector<int32_t> g1(size_t(n), -1);
                    int32_t np1 = -1;
                    rede01(old.data(), g1.data(), n, i, v, np1);
                    ASSERT_EQ(g1, want);
                    ASSERT_EQ(np1, between);
                }
            }
    }
}

TEST(SociSpace, ExternalBinomialTable) {
    for (int next : {0, 1, 2, 3, 7, 12}) {
        // Stored by columns: three columns for k = 0, 1, 2, each with next + 1 rows. With next =
        // 7, the entry for n = 7, k = 2 is at 7 + 8*2 = 23 and must be 21.
        std::vector<int32_t> t(3 * size_t(next + 1), -9);
        binom7(t.data(), next);
        for (int n = 0; n <= next; ++n)
            for (int k = 0; k <= 2; ++k) {
                const int64_t want = k == 0 ? 1 : k == 1 ? n : int64_t(n) * (n - 1) / 2;
                EXPECT_EQ(t[size_t(n + (next + 1) * k)], want) << next << ' ' << n << ' ' << k;
            }
    }
}

// A space: orbital irreps (active then external), electrons, group and state irrep.
struct Case {
    const char* name;
    std::vector<int32_t> isymo;
    int nact, na, nb, ngen, istsym;
};

std::vector<Case> cases() {
    return {
        {"water C2v, 4 active 6 external", {1, 3, 1, 4, 4, 3, 1, 1, 4, 1}, 4, 2, 2, 2, 1},
        {"C2v triplet Sz=1, B2 state", {1, 3, 1, 4, 4, 3, 1, 1, 4, 1}, 4, 3, 1, 2, 4},
        {"C1, one active alpha electron", {1, 1, 1, 1, 1, 1, 1}, 3, 1, 1, 1, 1},
        {"one external orbital", {1, 2, 1, 2, 2}, 4, 2, 2, 1, 1},
        {"no beta electrons", {1, 2, 2, 1, 2, 1}, 3, 2, 0, 1, 2},
        {"D2h, 5 active 5 external", {1, 5, 8, 2, 1, 3, 4, 6, 7, 1}, 5, 3, 2, 3, 5},
    };
}

// The square table of binomials for norb orbitals, with rows and columns counted from 0.
std::vector<int32_t> table_of(int norb) {
    std::vector<int32_t> t(size_t(norb + 1) * (norb + 1));
    binom6(t.data(), norb);
    return t;
}

// Every string of nel electrons over norb orbitals, in lexical order.
std::vector<std::vector<int32_t>> all_strings(int norb, int nel) {
    std::vector<std::vector<int32_t>> out;
    std::vector<int32_t> s(static_cast<size_t>(nel));
    for (int k = 0; k < nel; ++k) s[size_t(k)] = k + 1;
    const auto t = table_of(norb);
    const int n = int(icomb(norb, nel));
    for (int k = 0; k < n; ++k) {
        out.push_back(s);
        advanc(s.data(), nel, norb);
    }
    return out;
}

// The space as the tests need it: ibina holds the binomials of the active orbitals, ibine those of
// the externals, and counts and classes come from mesoci.
struct Space {
    Case c;
    int next, nir;
    std::vector<int32_t> ibina, ibine, multab;
    Desoc1 counts;
    SoClasses classes;
    int32_t nsodet = 0;
};

Space build(const Case& c) {
    Space s{c, int(c.isymo.size()) - c.nact, 1 << c.ngen, {}, {}, {}, {}, {}, 0};
    s.ibina = table_of(c.nact);
    s.ibine.assign(3 * size_t(s.next + 1), 0);
    binom7(s.ibine.data(), s.next);
    int64_t d = 0, iw = 0;
    mesoci(c.nact, s.next, c.na, c.nb, 1, 2, 10, s.ibina.data(), s.ibine.data(), s.nsodet, d, iw, c.ngen, c.istsym,
           s.nir, c.isymo.data(), s.classes);
    // The string counts are read from the shared DESOC1, so they are copied right after mesoci,
    // before another build can replace them.
    s.counts = DESOC1;
    // The workspace sizes that mesoci reports must agree with the sizing functions; the literal
    // arguments here have to match those passed to mesoci above.
    EXPECT_EQ(d, soci_double_words(s.nsodet, 2, 10));
    EXPECT_EQ(iw, soci_int_words(c.nact, s.next, c.na, 1, 10, s.nir, s.counts.natot, s.counts.nbtot));
    // Sized for the largest group, eight irreps. Only the product table is kept; the other arrays
    // just receive the remaining output of gmul.
    int32_t nirrep[8], start[8], row[8], sign[64];
    s.multab.assign(size_t(s.nir) * s.nir, 0);
    gmul(c.ngen, s.multab.data(), nirrep, start, row, sign);
    return s;
}

// The product starts from irrep 1, the totally symmetric one, so an empty string has irrep 1. This
// is what the case without beta electrons relies on.
int irrep_of(const std::vector<int32_t>& str, const Space& s) {
    int g = 1;
    for (int32_t o : str) g = s.multab[size_t(g - 1 + s.nir * (s.c.isymo[size_t(o - 1)] - 1))];
    return g;
}

int level_of(const std::vector<int32_t>& str, int nact) {
    return int(std::count_if(str.begin(), str.end(), [&](int32_t o) { return o > nact; }));
}

// The strings of one spin with at most two external electrons, in the global order of the space:
// level by level, lexical inside a level.
std::vector<std::vector<int32_t>> ordered_strings(const Space& s, int nel) {
    std::vector<std::vector<int32_t>> out;
    const auto all = all_strings(s.c.nact + s.next, nel);
    for (int level = 0; level <= 2; ++level)
        for (const auto& str : all)
            if (level_of(str, s.c.nact) == level) out.push_back(str);
    return out;
}

TEST(SociSpace, CountsMatchDirectEnumeration) {
    for (const Case& c : cases()) {
        const Space s = build(c);
        const auto sa = ordered_strings(s, c.na), sb = ordered_strings(s, c.nb);
        EXPECT_EQ(s.counts.natot, int(sa.size())) << c.name;
        EXPECT_EQ(s.counts.nbtot, int(sb.size())) << c.name;
        EXPECT_EQ(s.counts.na0, icomb(c.nact, c.na)) << c.name;
        // The active strings of two fewer electrons times the external pairs: for water, icomb(4,
        // 0) * 6 * 5 / 2 = 15.
        EXPECT_EQ(s.counts.na2, c.na >= 2 ? icomb(c.nact, c.na - 2) * s.next * (s.next - 1) / 2 : 0) << c.name;
        // Class of each determinant by (alpha level, beta level).
        std::map<std::pair<int, int>, int64_t> by;
        for (const auto& a : sa)
            for (const auto& b : sb) {
                const int la = level_of(a, c.nact), lb = level_of(b, c.nact);
                // Each string alone may hold two externals, but the limit is on both together, so
                // a level 2 string pairs only with level 0.
                if (la + lb > 2) continue;
                if (s.multab[size_t(irrep_of(a, s) - 1 + s.nir * (irrep_of(b, s) - 1))] != c.istsym) continue;
                ++by[{la, lb}];
            }
        // The order in which the class counts are stored, as (alpha level, beta level). A class
        // without determinants is absent from the map, and the lookup then gives 0.
        const std::pair<int, int> order[6] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {0, 2}, {1, 1}};
        int64_t total = 0;
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(s.classes.n[size_t(k)], by[order[k]]) << c.name << " class " << k;
            total += by[order[k]];
        }
        EXPECT_EQ(s.nsodet, total) << c.name;
    }
}

TEST(SociSpace, WaterClassCounts) {
    const Space s = build(cases()[0]);
    // The first entry by hand: the six active strings have irreps 3, 1, 4, 3, 2, 4, and only
    // strings of equal irrep pair to irrep 1, giving 4 + 1 + 4 + 1 = 10. The six counts add up to
    // the 294 checked below.
    const std::array<int64_t, 6> want = {10, 36, 36, 24, 24, 164};
    EXPECT_EQ(s.classes.n, want);
    EXPECT_EQ(s.nsodet, 294);
}

TEST(SociSpace, StringAddressesRoundTripInGlobalOrder) {
    for (const Case& c : cases()) {
        const Space s = build(c);
        for (bool alpha : {true, false}) {
            const int nel = alpha ? c.na : c.nb;
            const auto want = ordered_strings(s, nel);
            // Kept at least one element long so that there is a buffer even without electrons;
            // only the first nel entries are compared.
            std::vector<int32_t> str(size_t(std::max(nel, 1)));
            for (int idx = 1; idx <= int(want.size()); ++idx) {
                const int level =
                    sostring(idx, nel, c.nact, s.next, s.counts, alpha, s.ibina.data(), s.ibine.data(), str.data());
                const std::vector<int32_t> got(str.begin(), str.begin() + nel);
                ASSERT_EQ(got, want[size_t(idx - 1)]) << c.name << ' ' << idx;
                ASSERT_EQ(level, level_of(got, c.nact));
                // The inverse of sostring: from the orbitals alone it must recover the index,
                // across the boundaries between levels too.
                ASSERT_EQ(soindex(got.data(), nel, c.nact, s.next, s.counts, alpha, s.ibina.data(), s.ibine.data()),
                          idx)
                    << c.name << ' ' << idx;
            }
        }
    }
}

// Every determinant of the space gets its own element 1..NSODET; each segment lists its partner
// beta strings without gaps in list order; the lists hold each string once, grouped by partner
// irrep and ordered by level and index.
TEST(SociSpace, SymmetryTablesPlaceEveryDeterminantOnce) {
    for (const Case& c : cases()) {
        const Space s = build(c);
        SoTables t;
        const int64_t n = symwrk2(c.isymo.data(), c.nact, s.next, c.na, c.nb, c.ngen, c.istsym, s.nir, s.counts,
                                  s.ibina.data(), s.ibine.data(), t);
        EXPECT_EQ(n, s.nsodet) << c.name;
        const auto sa = ordered_strings(s, c.na), sb = ordered_strings(s, c.nb);
        std::set<int64_t> seen;
        for (size_t i = 0; i < sa.size(); ++i) {
            EXPECT_EQ(t.isyma[i], irrep_of(sa[i], s)) << c.name;
            for (size_t j = 0; j < sb.size(); ++j) {
                if (level_of(sa[i], c.nact) + level_of(sb[j], c.nact) > 2) continue;
                if (s.multab[size_t(t.isyma[i] - 1 + s.nir * (irrep_of(sb[j], s) - 1))] != c.istsym) continue;
                // The position is a sum of two lookups, an offset for the alpha string and a place
                // within its segment for the beta string, so it is valid only for pairs that pass
                // both tests above.
                const int64_t at = int64_t(t.iaoff[i]) + t.ibpos[j];
                EXPECT_TRUE(at >= 1 && at <= n) << c.name;
                // The insertion reports false for a position already taken. Distinct positions,
                // all within 1..n and n of them, leave no gap.
                EXPECT_TRUE(seen.insert(at).second) << c.name << " twice: " << at;
            }
        }
        EXPECT_EQ(int64_t(seen.size()), n) << c.name;
        for (size_t j = 0; j < sb.size(); ++j) EXPECT_EQ(t.isymb[j], irrep_of(sb[j], s)) << c.name;
        // Segments: positions 1.. of the partner list in order, level by level.
        for (int g = 1; g <= s.nir; ++g) {
            int pos = 0;
            // Segment g runs from ib0sta[g-1] up to, but not including, ib0sta[g], with entries
            // counted from 1. Its level 1 part starts at ib1sta[g-1] and its level 2 part at
            // ib2sta[g-1]; an empty level has equal bounds.
            for (int k = t.ib0sta[size_t(g - 1)]; k < t.ib0sta[size_t(g)]; ++k) {
                const int32_t jb = t.iblist[size_t(k - 1)];
                EXPECT_EQ(t.isymb[size_t(jb - 1)], t.isympr[size_t(g - 1)]) << c.name;
                EXPECT_EQ(t.ibpos[size_t(jb - 1)], ++pos) << c.name;
                const int lb = level_of(sb[size_t(jb - 1)], c.nact);
                const int want = k < t.ib1sta[size_t(g - 1)] ? 0 : k < t.ib2sta[size_t(g - 1)] ? 1 : 2;
                EXPECT_EQ(lb, want) << c.name;
                // The first entry of a segment has no predecessor in it. Index k - 2 is the entry
                // before k, since k counts from 1.
                if (k > t.ib0sta[size_t(g - 1)]) {
                    EXPECT_LT(t.iblist[size_t(k - 2)], jb) << c.name;
                }
            }
            // The alpha lists use the same layout and the same partner irreps.
            for (int k = t.ia0sta[size_t(g - 1)]; k < t.ia0sta[size_t(g)]; ++k) {
                const int32_t ia = t.ialist[size_t(k - 1)];
                EXPECT_EQ(t.isyma[size_t(ia - 1)], t.isympr[size_t(g - 1)]) << c.name;
                const int la = level_of(sa[size_t(ia - 1)], c.nact);
                const int want = k < t.ia1sta[size_t(g - 1)] ? 0 : k < t.ia2sta[size_t(g - 1)] ? 1 : 2;
                EXPECT_EQ(la, want) << c.name;
            }
            // Pairing is its own inverse: the partner of the partner of g is g, so one table
            // serves both spins.
            EXPECT_EQ(t.isympr[size_t(t.isympr[size_t(g - 1)] - 1)], g);
        }
        // The closing entry is one past the last string, which gives the last irrep its end and
        // shows that the lists cover the full string count.
        EXPECT_EQ(t.ia0sta[size_t(s.nir)], s.counts.natot + 1);
        EXPECT_EQ(t.ib0sta[size_t(s.nir)], s.counts.nbtot + 1);
    }
}

}  // namespace

namespace {

// The state matching: the r-th state of a spin goes to the r-th zeroth-order state of that spin.
TEST(SociReport, StatesMatchZerothOrderStatesOfTheirSpin) {
    // The szero entries are the spins of the zeroth-order states and spin those of the CI states.
    // The wanted numbers count from 1, and 0 means no partner.
    struct Row {
        std::vector<double> szero, spin;
        std::vector<int> want;
    };
    // In the first row the second CI singlet is matched to zeroth-order state 3, the second
    // singlet there, and the triplet that follows goes to state 2.
    const Row rows[] = {
        {{0, 1, 0}, {0, 0, 1}, {1, 3, 2}},  // a triplet between two singlets
        {{0, 1}, {0, 1}, {1, 2}},           // in order
        {{0, 0}, {0, 0, 0}, {1, 2, 0}},     // a third singlet has no partner
        {{0, 1, 0}, {2, 1, 1}, {0, 2, 0}},  // no quintet, one triplet
        {{0.5, 1.5}, {1.5, 0.5}, {2, 1}},   // half-integer spins
        {{1.0000001, 0}, {1, 0}, {1, 2}},   // spins equal within 1e-5
    };
    for (const Row& r : rows) {
        // The zeroth-order spins are passed with entry 0 unused, so state 1 sits at index 1; the
        // filler -1 equals no spin. The CI spins are passed without such a shift.
        std::vector<double> z(r.szero.size() + 1, -1.0);
        std::copy(r.szero.begin(), r.szero.end(), z.begin() + 1);
        for (size_t k = 1; k <= r.spin.size(); ++k)
            EXPECT_EQ(somatch(int(k), r.spin.data(), z.data(), int(r.szero.size())), r.want[k - 1]) << k;
    }
}

}  // namespace
