// Determinant strings (addresses, the walk in lexical order, single replacements and their
// parity, counts of spin-adapted functions) and the abelian group tables.
#include "ci/detstr.h"
#include "ci/guga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

using namespace korvid;

namespace {

// The buffer has (norb + 1) squared entries and starts at -7, which is no binomial coefficient, so
// an entry that binom6 leaves unwritten fails a comparison instead of passing by luck. With norb =
// 0 there is still one entry to fill.
std::vector<int32_t> table_for(int norb) {
    std::vector<int32_t> t(size_t(norb + 1) * (norb + 1), -7);
    binom6(t.data(), norb);
    return t;
}

// Multiplies and divides in turn. After step i the value of c is C(n - k + i, i), so the division
// leaves no remainder: for C(5, 2) it runs 1, 4, 10. A k outside 0..n gives 0.
int64_t exact_comb(int n, int k) {
    if (k < 0 || k > n) return 0;
    int64_t c = 1;
    for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
    return c;
}

}  // namespace

TEST(DetStrings, BinomialTableMatchesIcombAndExactValues) {
    for (int norb : {0, 1, 5, 12, 20}) {
        const auto t = table_for(norb);
        for (int i = 0; i <= norb; ++i)
            for (int j = 0; j <= i; ++j) {
                EXPECT_EQ(bincoef(t.data(), norb, i, j), exact_comb(i, j)) << i << ' ' << j;
                EXPECT_EQ(icomb(i, j), exact_comb(i, j)) << i << ' ' << j;
            }
    }
}

TEST(DetStrings, WalkVisitsEveryStringInLexicalOrder) {
    // NORB = 4, NEL = 2: the six strings in order, then the walk runs past the last one.
    const auto t = table_for(4);
    int32_t s[2] = {1, 2};
    const int32_t want[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(s[0], want[k][0]);
        EXPECT_EQ(s[1], want[k][1]);
        // Addresses count from 1 and follow the lexical order, so {1, 2} is 1, {2, 3} is 4 and {3,
        // 4} is 6.
        EXPECT_EQ(posdet(4, 2, s, t.data()), k + 1);
        advanc(s, 2, 4);
    }
    // The sixth advance starts from {3, 4}, where no larger string fits in four orbitals, and
    // leaves {3, 5}. A last entry of norb + 1 is the mark of a finished walk; the loops here count
    // strings instead of testing for it.
    EXPECT_EQ(s[0], 3);
    EXPECT_EQ(s[1], 5);

    // Every string space: the walk gives consecutive addresses, ascending distinct entries and
    // the lexical order, and ends after C(norb, nel) strings.
    for (int norb = 1; norb <= 9; ++norb) {
        const auto tb = table_for(norb);
        for (int nel = 1; nel <= norb; ++nel) {
            std::vector<int32_t> str(static_cast<size_t>(nel)), prev;
            // The walk has to start from 1, 2, ..., nel, the string with address 1, for the
            // address to keep step with the counter a.
            for (int k = 0; k < nel; ++k) str[size_t(k)] = k + 1;
            const int n = int(exact_comb(norb, nel));
            for (int a = 1; a <= n; ++a) {
                ASSERT_EQ(posdet(norb, nel, str.data(), tb.data()), a) << norb << ' ' << nel;
                for (int k = 1; k < nel; ++k) ASSERT_LT(str[size_t(k - 1)], str[size_t(k)]);
                ASSERT_LE(str.back(), norb);
                // prev is empty before the first string, so the order check begins with the
                // second. Both strings have the same length, so the first differing orbital
                // decides the comparison.
                if (!prev.empty()) {
                    ASSERT_TRUE(std::lexicographical_compare(prev.begin(), prev.end(), str.begin(), str.end()));
                }
                prev = str;
                advanc(str.data(), nel, norb);
            }
            EXPECT_EQ(str.back(), norb + 1);
        }
    }
}

TEST(DetStrings, EmptyAndFullStrings) {
    const auto t = table_for(5);
    // With no electrons there is one string, the empty one, at address 1. advanc must then leave
    // the buffer alone: the 42 would change if it wrote to a last entry that does not exist.
    int32_t none[1] = {42};
    EXPECT_EQ(posdet(5, 0, none, t.data()), 1);
    advanc(none, 0, 5);
    EXPECT_EQ(none[0], 42);
    int32_t full[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(posdet(5, 5, full, t.data()), 1);
    EXPECT_EQ(bincoef(t.data(), 5, 5, 5), 1);
}

TEST(DetStrings, SingleReplacementExamples) {
    // Positions count from 1. ipos is the place of the removed electron in old, core prefix
    // included; kpos is one more than the number of active electrons below neworb, with the
    // removed one still counted. In the first case orbitals 1, 2, 3, 4 lie below 5, so kpos is 5.
    // The result is numbered without the core: in the last case {4, 6} turns into {5, 6}, stored
    // as {3, 4}.
    struct Case {
        std::vector<int32_t> old;
        int nel, ipos, neworb, nshift, kpos;
        std::vector<int32_t> want;
        int nperm;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 6}, 5, 2, 5, 0, 5, {1, 3, 4, 5, 6}, 2},  // up across two electrons
        {{1, 3, 6}, 3, 3, 2, 0, 2, {1, 2, 3}, 1},              // down across one
        {{1, 2, 4, 6}, 2, 3, 5, 2, 2, {3, 4}, 0},              // with a core prefix of 2
    };
    for (const Case& c : cases) {
        std::vector<int32_t> got(size_t(c.nel), -1);
        int32_t nperm = -9;
        ret1det(c.old.data(), got.data(), c.nel, c.ipos, c.neworb, c.nshift, c.kpos, nperm);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(nperm, c.nperm);
    }
}

TEST(DetStrings, SingleReplacementAgreesWithSortingForEveryMove) {
    // Every move of every electron to every empty orbital, with and without a core prefix:
    // the new string is the sorted set and the parity counts the electrons passed over.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        // nel stays below norb, so there is at least one empty orbital to move to. The ranges are
        // 3 to 10 orbitals, 1 to norb - 1 electrons and 0 to 2 core orbitals.
        const int norb = 3 + int(rng() % 8), nel = 1 + int(rng() % (norb - 1)), nshift = int(rng() % 3);
        std::vector<int> orbs(static_cast<size_t>(norb));
        for (int k = 0; k < norb; ++k) orbs[size_t(k)] = nshift + k + 1;
        std::shuffle(orbs.begin(), orbs.end(), rng);
        std::vector<int32_t> old;
        for (int k = 1; k <= nshift; ++k) old.push_back(k);
        std::vector<int32_t> act(orbs.begin(), orbs.begin() + nel);
        std::sort(act.begin(), act.end());
        old.insert(old.end(), act.begin(), act.end());
        const std::set<int> occ(act.begin(), act.end());
        for (int p = 1; p <= nel; ++p) {
            const int removed = act[size_t(p - 1)];
            for (int m = nshift + 1; m <= nshift + norb; ++m) {
                if (occ.count(m)) continue;
                // For the active string {1, 3, 6} with 6 replaced by 2, below is 1 (orbital 1) and
                // between is 1 (orbital 3). The removed electron counts in below when it lies
                // under m, but not in between, whose bounds are strict.
                int below = 0, between = 0;
                for (int o : act) {
                    below += o < m;
                    between += (o > std::min(m, removed) && o < std::max(m, removed));
                }
                std::vector<int32_t> want;
                for (int o : act)
                    if (o != removed) want.push_back(o - nshift);
                want.push_back(m - nshift);
                std::sort(want.begin(), want.end());
                std::vector<int32_t> got(size_t(nel), -1);
                int32_t nperm = -1;
                // The arguments mix two countings: nshift + p and m include the core orbitals,
                // while below + 1 is a place among the active electrons alone. Mixing them up
                // would go unnoticed in trials with nshift = 0.
                ret1det(old.data(), got.data(), nel, nshift + p, m, nshift, below + 1, nperm);
                ASSERT_EQ(got, want);
                ASSERT_EQ(nperm, between);
            }
        }
    }
}

TEST(DetStrings, InPlaceResort) {
    struct Case {
        std::vector<int32_t> str;
        int jpos, neworb;
        std::vector<int32_t> want;
        int nperm;
    };
    // jpos holds the new orbital already; ipos is found as the callers find it.
    const Case cases[] = {
        {{1, 4, 6}, 2, 4, {1, 4, 6}, 0},        // already in place
        {{2, 5, 7, 1}, 4, 1, {1, 2, 5, 7}, 3},  // moves to the front
        {{8, 3, 5, 9}, 1, 8, {3, 5, 8, 9}, 2},  // moves back
    };
    for (const Case& c : cases) {
        std::vector<int32_t> s = c.str;
        // Stays at size + 1 when no other entry is larger, which means the new orbital belongs at
        // the end. For {8, 3, 5, 9} with 8 at place 1, the first larger entry is 9, so ipos is 4
        // and the 8 passes over 3 and 5.
        int ipos = int(s.size()) + 1;
        for (int k = 1; k <= int(s.size()); ++k)
            if (k != c.jpos && s[size_t(k - 1)] > c.neworb) {
                ipos = k;
                break;
            }
        int32_t nperm = -1;
        reord(ipos, c.jpos, s.data(), c.neworb, nperm);
        EXPECT_EQ(s, c.want);
        EXPECT_EQ(nperm, c.nperm);
    }
}

TEST(DetStrings, DecodeDeterminantIndexAndCutCore) {
    const auto t = table_for(3);
    int32_t sa[1], sb[1], oa[3], ob[3];
    // Beta runs fastest in the index. With three beta strings, index 4 gives alpha (4 - 1) / 3 + 1
    // = 2 and beta 3 % 3 + 1 = 1. The arrays oa and ob receive 0 or 1 for each orbital.
    detval(4, 1, 1, 3, sa, sb, oa, ob, t.data());
    EXPECT_EQ(sa[0], 2);
    EXPECT_EQ(sb[0], 1);
    EXPECT_EQ(std::vector<int32_t>(oa, oa + 3), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(std::vector<int32_t>(ob, ob + 3), (std::vector<int32_t>{1, 0, 0}));
    detval(9, 1, 1, 3, sa, sb, oa, ob, t.data());  // the last determinant: remainder 0
    EXPECT_EQ(sa[0], 3);
    EXPECT_EQ(sb[0], 3);

    std::vector<int32_t> list{5, 6, 7, 8, 9};
    // The entries after the first two move down in place, and the two at the end keep their old
    // values. A caller may therefore use just the first 5 - 2 = 3 entries afterwards.
    cortra(list.data(), 5, 2);
    EXPECT_EQ(list, (std::vector<int32_t>{7, 8, 9, 8, 9}));
}

TEST(DetStrings, SpinAdaptedCounts) {
    EXPECT_EQ(numcsf(2, 2, 0.0), 3);
    EXPECT_EQ(numcsf(2, 2, 1.0), 1);
    EXPECT_EQ(numcsf(4, 4, 0.0), 20);
    EXPECT_EQ(numcsf(4, 4, 1.0), 15);
    EXPECT_EQ(numcsf(4, 4, 2.0), 1);
    // Four electrons reach at most S = 2, so a higher spin counts zero functions and is not an
    // error.
    EXPECT_EQ(numcsf(4, 4, 3.0), 0);
    EXPECT_EQ(numcsf(3, 4, 0.5), 20);
    // Summed over S >= M the counts give the determinants of projection M, for every space.
    for (int norb = 1; norb <= 10; ++norb)
        for (int nel = 1; nel <= 2 * norb; ++nel)
            for (int twom = nel % 2; twom <= nel; twom += 2) {
                const int na = (nel + twom) / 2, nb = (nel - twom) / 2;
                // The beta count is not larger than the alpha count here, so once alpha fits, beta
                // does too.
                if (na > norb) continue;
                int64_t sum = 0;
                // A multiplet of spin S has one component for each projection up to S, so it adds
                // one determinant-sized dimension at M if S >= M. Two electrons in two orbitals at
                // M = 0 give 3 singlets + 1 triplet = 4 = 2 * 2.
                for (int twos = twom; twos <= nel; twos += 2) sum += numcsf(nel, norb, twos / 2.0);
                EXPECT_EQ(sum, exact_comb(norb, na) * exact_comb(norb, nb)) << nel << ' ' << norb << ' ' << twom;
            }
}

TEST(DetStrings, SpinAdaptedCountsBeyond32BitProducts) {
    // 18 electrons in 18 orbitals, S = 0: the Weyl product C(19,9)^2 passes 2^31 while the count,
    // C(18,9)^2 - C(18,10)^2, fits.
    const int64_t d0 = exact_comb(18, 9) * exact_comb(18, 9), d1 = exact_comb(18, 10) * exact_comb(18, 8);
    // Determinants of projection 0 minus those of projection 1 leave the singlets: 2363904400 -
    // 1914762564 = 449141836. The first product is already above 2^31, so the intermediate
    // arithmetic needs 64 bits although the answer does not.
    EXPECT_EQ(numcsf(18, 18, 0.0), d0 - d1);
    // A count that no 32-bit integer holds is refused, not wrapped.
    EXPECT_EQ(numcsf(30, 30, 0.0), -1);
    EXPECT_EQ(numcsf(60, 60, 1.0), -1);
}

TEST(DetGroups, PartnerAndProductTables) {
    int32_t nirrep[3], start[3], sign[34], row[3];
    int32_t partner[8];
    // partner[i - 1] is the irrep that gives the target when multiplied by i. For target 4 the
    // pairs are 1 with 4 and 2 with 3. The other arrays are work space reused from call to call.
    gtab(2, 4, partner, nirrep, start, row, sign);  // C2V, target B2
    EXPECT_EQ(std::vector<int32_t>(partner, partner + 4), (std::vector<int32_t>{4, 3, 2, 1}));
    gtab(1, 1, partner, nirrep, start, row, sign);  // C1
    EXPECT_EQ(partner[0], 1);
    EXPECT_EQ(partner[1], 2);

    for (int ngen = 1; ngen <= 3; ++ngen) {
        const int nir = 1 << ngen;
        std::vector<int32_t> prod(size_t(nir) * nir);
        gmul(ngen, prod.data(), nirrep, start, row, sign);
        // Irreps count from 1 and the table is stored by columns. The group laws checked below
        // hold for other numberings too, so the two named D2H products at the end pin down which
        // irrep is which.
        auto p = [&](int i, int j) { return prod[size_t(i - 1) + size_t(nir) * (j - 1)]; };
        for (int i = 1; i <= nir; ++i) {
            EXPECT_EQ(p(1, i), i);
            EXPECT_EQ(p(i, 1), i);
            EXPECT_EQ(p(i, i), 1);  // every irrep is its own inverse
            for (int j = 1; j <= nir; ++j) {
                EXPECT_EQ(p(i, j), p(j, i));
                for (int k = 1; k <= nir; ++k) EXPECT_EQ(p(p(i, j), k), p(i, p(j, k)));
            }
            // The partner table is the product with the target.
            for (int target = 1; target <= nir; ++target) {
                gtab(ngen, target, partner, nirrep, start, row, sign);
                EXPECT_EQ(p(i, partner[i - 1]), target);
            }
        }
        if (ngen == 3) {
            EXPECT_EQ(p(2, 3), 4);  // B1G x B2G = B3G
            EXPECT_EQ(p(5, 2), 6);  // AU x B1G = B1U
        }
    }
}

TEST(DetGroups, StringIrreps) {
    int32_t nirrep[3], start[3], sign[34], row[3], isym = -1;
    const int32_t orbsym[6] = {1, 2, 3, 4, 5, 8};  // D2H
    int32_t none[1] = {0};
    // An empty string has the totally symmetric irrep, which is the start value of the product.
    // isym starts at -1 so that a result left unset is noticed.
    getsym1(6, none, 6, 0, orbsym, 3, isym, nirrep, start, row, sign);
    EXPECT_EQ(isym, 1);
    const int32_t s1[3] = {2, 3, 4};  // B1G x B2G x B3G = AG
    getsym1(6, s1, 6, 3, orbsym, 3, isym, nirrep, start, row, sign);
    EXPECT_EQ(isym, 1);
    // The string holds orbital numbers, not irreps: orbitals 5 and 6 have irreps 5 and 8. Taken
    // less one as bit patterns, 4 xor 7 is 3, which is irrep 4.
    const int32_t s2[2] = {5, 6};  // AU x B3U = B3G
    getsym1(6, s2, 6, 2, orbsym, 3, isym, nirrep, start, row, sign);
    EXPECT_EQ(isym, 4);
    const int32_t ones[3] = {1, 1, 1};
    const int32_t s3[3] = {1, 2, 3};
    getsym1(6, s3, 3, 3, ones, 3, isym, nirrep, start, row, sign);
    EXPECT_EQ(isym, 1);

    std::vector<int32_t> c1(4, 9);
    std::vector<Lab4> lab(4);
    c1det(c1.data(), lab.data(), 4);
    EXPECT_EQ(c1, (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_TRUE(lab[3] == Lab4("A   "));
}

TEST(DetGroups, RenumberingFromTheSymmetrySetUp) {
    struct Case {
        const char* group;
        std::vector<int32_t> in, out;
    };
    const Case cases[] = {
        {"D2H", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 5, 8, 4, 2, 6, 7, 3}},
        {"C2H", {1, 2, 3, 4}, {1, 4, 3, 2}},
        {"D2", {1, 2, 3, 4}, {1, 2, 4, 3}},
        {"C2V", {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"C2", {1, 2}, {1, 2}},
        {"CS", {2, 1}, {2, 1}},
        {"CI", {1, 2}, {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> v = c.in;
        // The values in v are renumbered, not their places. For D2H an entry 2 turns into 5 and an
        // entry 3 into 8; C2H exchanges 2 and 4, D2 exchanges 3 and 4, and the other groups listed
        // keep their numbers.
        gajasw(v.data(), int(v.size()), Word8(c.group));
        EXPECT_EQ(v, c.out) << c.group;
    }
    // Zero marks a group name that is not in the table; known groups count from 1 or above. C1
    // still has one generator, so its tables are those of two irreps.
    EXPECT_EQ(detgroup_index(Word8("XYZ")), 0);
    EXPECT_EQ(detgroup_ngen(detgroup_index(Word8("D2H"))), 3);
    EXPECT_EQ(detgroup_ngen(detgroup_index(Word8("C1"))), 1);
    EXPECT_TRUE(detgroup_label(detgroup_index(Word8("C2H")), 3) == Word8("BU"));
    EXPECT_TRUE(detgroup_label(detgroup_index(Word8("CS")), 2) == Word8("A\""));
}
