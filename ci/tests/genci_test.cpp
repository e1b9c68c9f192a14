// The general-CI list: the sort with its beta-major view, and the spin-family completion, against
// the families enumerated by brute force over every string pair of small active spaces.
#include "ci/genci.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/detwfn.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

using namespace korvid;

namespace {

using Det = std::pair<int32_t, int32_t>;

// The reference for the list tests: it holds the strings of both spins by address and finds spin
// families by comparing occupations over the whole product space. The cost grows with the square
// of that space for a list of families, which is why the cases stay at six orbitals or fewer.
struct Space {
    int nact, na, nb;
    std::vector<int32_t> table;
    std::vector<std::vector<int32_t>> sa, sb;  // every string, by address
    Space(int n, int a, int b) : nact(n), na(a), nb(b), table(size_t((n + 1) * (n + 1))) {
        binom6(table.data(), n);
        // The strings are built after the table is filled, because their addresses and their
        // number are both read from it.
        sa = strings(a), sb = strings(b);
    }
    std::vector<std::vector<int32_t>> strings(int nel) const {
        std::vector<std::vector<int32_t>> out;
        std::vector<int32_t> s(static_cast<size_t>(nel));
        for (int i = 0; i < nel; ++i) s[size_t(i)] = i + 1;
        const int32_t count = bincoef(table.data(), nact, nact, nel);
        for (int k = 0; k < count; ++k) {
            // The position in the vector has to equal the address less one, since the other
            // methods index sa and sb by address. The check is an EXPECT because an ASSERT cannot
            // return from a function that yields a value.
            EXPECT_EQ(posdet(nact, nel, s.data(), table.data()), k + 1);
            out.push_back(s);
            // With no electrons the count is 1 and the one string is empty, so there is nothing to
            // advance. This gives the one-electron case in the spin test its single beta string at
            // address 1.
            if (nel > 0) advanc(s.data(), nel, nact);
        }
        return out;
    }
    // The family of a determinant: its doubly and singly occupied orbitals.
    std::pair<std::vector<int32_t>, std::vector<int32_t>> pattern(Det d) const {
        // Slot 0 is unused, so orbitals index directly. Alpha {1, 3} with beta {1, 2} gives counts
        // 2, 1, 1: orbital 1 is doubly occupied, and 2 and 3 are open. Determinants that differ
        // just in which spin sits in which open orbital get the same pattern.
        std::vector<int32_t> occ(size_t(nact + 1), 0);
        for (int32_t o : sa[size_t(d.first - 1)]) ++occ[size_t(o)];
        for (int32_t o : sb[size_t(d.second - 1)]) ++occ[size_t(o)];
        std::vector<int32_t> dbl, sgl;
        for (int o = 1; o <= nact; ++o) {
            if (occ[size_t(o)] == 2) dbl.push_back(o);
            if (occ[size_t(o)] == 1) sgl.push_back(o);
        }
        return {dbl, sgl};
    }
    // The determinant itself is part of the result. With n open orbitals of which k hold alpha
    // electrons, the set has C(n, k) members.
    std::set<Det> family(Det d) const {
        std::set<Det> out;
        const auto p = pattern(d);
        for (int32_t a = 1; a <= int32_t(sa.size()); ++a)
            for (int32_t b = 1; b <= int32_t(sb.size()); ++b)
                if (pattern({a, b}) == p) out.insert({a, b});
        return out;
    }
};

// Sorts a list in place the way the CI step does and returns the additions of the spin check.
std::vector<Det> complete(const Space& s, std::vector<Det>& list, int maxfam) {
    // Only the two address arrays are of interest here; the beta-major view, the string counts and
    // the keys are required by gcisrt and then dropped.
    const int n = int(list.size());
    std::vector<int32_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n)), bma(static_cast<size_t>(n)),
        bmb(static_cast<size_t>(n)), bmi(static_cast<size_t>(n));
    std::vector<double> key(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) a[size_t(k)] = list[size_t(k)].first, b[size_t(k)] = list[size_t(k)].second;
    int32_t nstra = 0, nstrb = 0;
    gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), n, s.table.data(), s.nact, s.na, s.nb, key.data(),
           nstra, nstrb);
    // The sorted order is copied back, so the caller sees the list that spchek worked on. The
    // additions are returned apart and not merged, which lets a test look for repeats among them.
    for (int k = 0; k < n; ++k) list[size_t(k)] = {a[size_t(k)], b[size_t(k)]};
    std::vector<Det> extra;
    spchek(a.data(), b.data(), n, s.na, s.nb, s.nact, s.table.data(), maxfam, extra);
    return extra;
}

}  // namespace

TEST(GenciList, SortGivesAlphaMajorOrderAndTheBetaMajorView) {
    const Space s(5, 2, 2);
    // Pairs of five orbitals have 10 strings, hence the addresses up to 10. Sorted by alpha and
    // then beta the list reads (1,1), (1,9), (3,3), (7,1), (7,2), (10,1).
    std::vector<int32_t> a = {7, 1, 10, 1, 3, 7}, b = {2, 9, 1, 1, 3, 1};
    const int n = int(a.size());
    std::vector<Det> given;
    for (int k = 0; k < n; ++k) given.push_back({a[size_t(k)], b[size_t(k)]});
    std::vector<int32_t> bma(static_cast<size_t>(n)), bmb(static_cast<size_t>(n)), bmi(static_cast<size_t>(n));
    std::vector<double> key(static_cast<size_t>(n));
    int32_t nstra = 0, nstrb = 0;
    gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), n, s.table.data(), 5, 2, 2, key.data(), nstra,
           nstrb);
    EXPECT_EQ(nstra, 10);
    EXPECT_EQ(nstrb, 10);
    std::vector<Det> sorted = given;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k < n; ++k) EXPECT_EQ(Det(a[size_t(k)], b[size_t(k)]), sorted[size_t(k)]);
    for (int k = 0; k < n; ++k) {
        // The view runs by beta, then alpha, and points at each determinant's alpha-major place.
        if (k > 0) {
            // A strict comparison, so an entry that turned up twice in the view would fail as well
            // as one out of order.
            EXPECT_LT(Det(bmb[size_t(k - 1)], bma[size_t(k - 1)]), Det(bmb[size_t(k)], bma[size_t(k)]));
        }
        // bmi counts from 1. By beta, then alpha, the view runs over the sorted places 1, 4, 6, 5,
        // 3, 2: the determinants with beta 1 are the first, the fourth and the sixth of the list.
        const int at = bmi[size_t(k)] - 1;
        EXPECT_EQ(a[size_t(at)], bma[size_t(k)]);
        EXPECT_EQ(b[size_t(at)], bmb[size_t(k)]);
    }
}

TEST(GenciList, SpinCheckCompletesEveryFamilyOnce) {
    struct Case {
        const char* what;
        int nact, na, nb;
        std::vector<Det> list;
    };
    const Case cases[] = {
        // Closed shell: orbitals 1 and 2 doubly occupied in both strings; alone in its family.
        {"closed shell", 4, 2, 2, {{1, 1}}},
        // Two open orbitals, equal counts: the partner with the strings exchanged is added.
        {"open pair", 4, 2, 2, {{2, 1}}},
        // Four open orbitals, equal counts: a family of six from one member.
        {"four open", 4, 2, 2, {{1, 6}}},
        // A doublet: three electrons of one spin and two of the other over five orbitals.
        {"doublet", 5, 3, 2, {{1, 10}, {4, 4}}},
        // A list holding two members of one family and a whole second one.
        {"mixed", 5, 2, 2, {{1, 8}, {8, 1}, {3, 5}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Space s(c.nact, c.na, c.nb);
        std::vector<Det> list = c.list;
        const std::vector<Det> extra = complete(s, list, 100);
        std::set<Det> want;
        // The expected result is the union of the families of the listed determinants. In the
        // mixed case (1,8), (8,1) and (3,5) have orbitals 1 to 4 open and share a family of six,
        // while (2,3) has a family of two, so the union is 8 and four determinants are to be
        // added.
        for (const Det& d : c.list) {
            const std::set<Det> f = s.family(d);
            want.insert(f.begin(), f.end());
        }
        std::set<Det> got(list.begin(), list.end());
        const size_t before = got.size();
        got.insert(extra.begin(), extra.end());
        // A set drops repeats, so the sizes add up only if the additions differ from one another
        // and from the listed determinants.
        EXPECT_EQ(got.size(), before + extra.size()) << "an addition repeats or was already listed";
        EXPECT_EQ(got, want);
        // The completed list passes again with nothing to add.
        std::vector<Det> whole(got.begin(), got.end());
        // The set delivers the list in sorted order. Reversing it makes the second pass start from
        // an unsorted list, as the first one did.
        std::reverse(whole.begin(), whole.end());
        // With a maxfam of 0 there is no room for additions. A family found incomplete here would
        // stop the program instead of returning a non-empty list.
        EXPECT_TRUE(complete(s, whole, 0).empty());
    }
}

TEST(GenciList, CompletedEqualCountListMapsEachDeterminantToItsPartner) {
    const Space s(5, 2, 2);
    // Determinants (1,8) and (3,5) share a family of six, (2,2) is a closed shell, and (6,1) has
    // one partner, so the completed list holds nine determinants.
    std::vector<Det> list = {{1, 8}, {3, 5}, {2, 2}, {6, 1}};
    const std::vector<Det> extra = complete(s, list, 100);
    list.insert(list.end(), extra.begin(), extra.end());
    const int n = int(list.size());
    std::vector<int32_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n)), bma(static_cast<size_t>(n)),
        bmb(static_cast<size_t>(n)), bmi(static_cast<size_t>(n));
    std::vector<double> key(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) a[size_t(k)] = list[size_t(k)].first, b[size_t(k)] = list[size_t(k)].second;
    int32_t nstra = 0, nstrb = 0;
    gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), n, s.table.data(), 5, 2, 2, key.data(), nstra,
           nstrb);
    // The completed list is closed under exchange of the two strings. Ordering it by beta then
    // alpha is then the same as ordering the exchanged pairs by alpha then beta, so the k-th entry
    // of the view is the partner of the k-th determinant. A closed shell is its own partner.
    for (int k = 0; k < n; ++k) {
        const int partner = bmi[size_t(k)] - 1;
        EXPECT_EQ(a[size_t(partner)], b[size_t(k)]);
        EXPECT_EQ(b[size_t(partner)], a[size_t(k)]);
    }
}

TEST(GenciList, SpaceProductsGiveTheirDeterminantOrTheirFault) {
    const Space s(5, 3, 2);
    // The fault codes are 1 for an occupation other than 0, 1 or 2, 2 for a wrong number of
    // electrons, and 3 for more doubly occupied orbitals than beta electrons. The strings, the
    // addresses and the family size are compared for fault 0 alone.
    struct Case {
        std::vector<int32_t> occ;
        int fault;
        std::vector<int32_t> alpha, beta;  // strings of the determinant when no fault
        int32_t famsize;
    };
    const Case cases[] = {
        // Open orbitals 2, 4, 5 with one double: alpha takes the double and the two lowest opens.
        {{2, 1, 0, 1, 1}, 0, {1, 2, 4}, {1, 5}, 3},
        // Closed shell plus one open orbital: a family of one.
        {{2, 2, 0, 0, 1}, 0, {1, 2, 5}, {1, 2}, 1},
        {{2, 3, 0, 0, 0}, 1, {}, {}, 0},
        {{2, 1, 0, 0, 0}, 2, {}, {}, 0},
        // The double above the opens still goes into both strings.
        {{1, 1, 1, 2, 0}, 0, {1, 2, 4}, {3, 4}, 3},
    };
    for (const Case& c : cases) {
        int32_t sa[3], sb[2], a = 0, b = 0, fam = 0;
        const int fault = product_det(c.occ.data(), 5, 3, 2, s.table.data(), sa, sb, a, b, fam);
        EXPECT_EQ(fault, c.fault);
        if (fault != 0) continue;
        EXPECT_EQ(s.sa[size_t(a - 1)], c.alpha);
        EXPECT_EQ(s.sb[size_t(b - 1)], c.beta);
        EXPECT_EQ(fam, c.famsize);
        // The family size is also counted by enumeration. For occupations 2 1 0 1 1, the three
        // open orbitals hold two alpha electrons and one beta electron, so there are C(3, 1) = 3
        // members.
        EXPECT_EQ(int(s.family({a, b}).size()), fam);
    }
    // More doubly occupied orbitals than beta electrons.
    const Space t(4, 3, 1);
    // Four electrons in total, as 3 + 1 requires, so the count check passes. Two doubly occupied
    // orbitals need two beta electrons and there is one.
    const int32_t occ[4] = {2, 2, 0, 0};
    int32_t sa[3], sb[1], a = 0, b = 0, fam = 0;
    EXPECT_EQ(product_det(occ, 4, 3, 1, t.table.data(), sa, sb, a, b, fam), 3);
}

TEST(GenciList, CompleteActiveSpaceOfChosenIrreps) {
    // Six orbitals of C2v irreps (A1 B2 A1 B1 A1 B2), three electrons of each spin.
    const Space s(6, 3, 3);
    const int32_t orbsym[6] = {1, 4, 1, 3, 1, 4};
    const int ngen = 2;
    // The product of irreps is an exclusive or of the numbers less one, so a doubly occupied
    // orbital cancels out. Orbitals 1, 2, 4 have irreps 1, 4, 3: 0 xor 3 xor 2 is 1, which is
    // irrep 2.
    auto irrep = [&](const std::vector<int32_t>& str) {
        int r = 0;  // C2v irreps as bit patterns: A1 0, A2 1, B1 2, B2 3 (numbering k - 1)
        for (int32_t o : str) r ^= orbsym[o - 1] - 1;
        return r + 1;
    };
    // The chosen irreps fill the front of an eight-entry list and a zero ends it. The second
    // choice names 4 before 1 to show that the order of the choice affects the counts and not the
    // order of the determinants.
    for (const std::vector<int32_t>& want :
         {std::vector<int32_t>{1, 0, 0, 0, 0, 0, 0, 0}, std::vector<int32_t>{4, 1, 0, 0, 0, 0, 0, 0}}) {
        std::vector<int32_t> a, b;
        int32_t counts[8];
        gcicas_list(6, 3, 3, orbsym, ngen, want.data(), a, b, counts);
        std::vector<Det> expected;
        std::map<int, int> per;
        for (int32_t x = 1; x <= int32_t(s.sa.size()); ++x)
            for (int32_t y = 1; y <= int32_t(s.sb.size()); ++y) {
                // The irrep of a determinant is the product of those of its two strings. It is at
                // least 1, so the zeros that pad the choice cannot match it. The loops run alpha
                // outermost, which gives the order gcicas_list has to produce.
                const int r = ((irrep(s.sa[size_t(x - 1)]) - 1) ^ (irrep(s.sb[size_t(y - 1)]) - 1)) + 1;
                if (std::find(want.begin(), want.end(), r) != want.end()) expected.push_back({x, y}), ++per[r];
            }
        std::vector<Det> got;
        for (size_t k = 0; k < a.size(); ++k) got.push_back({a[k], b[k]});
        EXPECT_EQ(got, expected);
        // counts follows the order in which the irreps were chosen, so for the second choice
        // counts[0] belongs to irrep 4.
        for (int k = 0; k < 8 && want[size_t(k)] != 0; ++k) EXPECT_EQ(counts[k], per[want[size_t(k)]]);
        // Whole irreps are whole spin families.
        std::vector<Det> list = got;
        // The members of a family occupy the same orbitals, with the spins shared out differently,
        // so their irrep is the same. Choosing by irrep therefore cannot split a family, and no
        // room for additions is needed.
        EXPECT_TRUE(complete(s, list, 0).empty());
    }
}

TEST(GenciList, ListFileRecordsRoundTripAndEndsShow) {
    const testing_util::ScratchDir scratch("korvid-gcilist-");
    const std::string dir = scratch.path();
    PAR = Par{};
    setenv("GCILIST", (dir + "/job.gci").c_str(), 1);
    const int unit = 37;
    seqopn(unit, "GCILIST", "UNKNOWN", false, "UNFORMATTED");
    const int32_t ndet[1] = {3}, a[3] = {4, 1, 9}, b[3] = {2, 7, 7}, extra[2][2] = {{5, 6}, {8, 1}};
    sqwint(unit, ndet, 1);
    sqwint(unit, a, 3);
    sqwint(unit, b, 3);
    // Additions follow the three main records one determinant at a time, as records of two
    // integers, alpha then beta. The writer can append them without rewriting the arrays.
    for (const auto& e : extra) sqwint(unit, e, 2);
    seqrew(unit);
    int32_t n = 0, len = 1;
    sqrint(unit, &n, len);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(n, 3);
    // Sized for the three listed determinants and the two additions, because readex stores what it
    // reads behind the entries already there.
    std::vector<int32_t> ra(5), rb(5);
    len = 3;
    sqrint(unit, ra.data(), len);
    EXPECT_EQ(len, 3);
    len = 3;
    sqrint(unit, rb.data(), len);
    EXPECT_EQ(std::vector<int32_t>(ra.begin(), ra.begin() + 3), std::vector<int32_t>(a, a + 3));
    EXPECT_EQ(std::vector<int32_t>(rb.begin(), rb.begin() + 3), std::vector<int32_t>(b, b + 3));
    int32_t nextra = 2;
    // nextra goes in as the number of additions wanted and comes back as the number found. The
    // pairs {5, 6} and {8, 1} are taken apart, so 5 and 8 end the alpha array and 6 and 1 the beta
    // array.
    readex(unit, ra.data(), rb.data(), 3, nextra);
    EXPECT_EQ(nextra, 2);
    EXPECT_EQ(ra, (std::vector<int32_t>{4, 1, 9, 5, 8}));
    EXPECT_EQ(rb, (std::vector<int32_t>{2, 7, 7, 6, 1}));
    // Past the last record: the additions asked for are not there.
    nextra = 1;
    // The file is now at its end. The answer 0 tells the caller that the list is shorter than
    // promised, and the two arrays need no sixth entry.
    readex(unit, ra.data(), rb.data(), 5, nextra);
    EXPECT_EQ(nextra, 0);
    // A record shorter than the length asked for reads as the end of the list.
    seqrew(unit);
    len = 1;
    // The count record has to be read past first, so that the next read meets the alpha record.
    // Asking that record of three integers for four gives length 0, not a partial result.
    sqrint(unit, &n, len);
    len = 4;
    sqrint(unit, ra.data(), len);
    EXPECT_EQ(len, 0);
    seqclo(unit, "DELETE");
}

namespace {

// <X|H|Y> over determinants as bit patterns (alpha orbital o at bit o-1, beta at bit nact+o-1,
// creation operators in ascending bit order), by second quantisation.
struct BruteH {
    int nact;
    // References, so both integral arrays have to outlive the object. They hold one value for each
    // unordered pair, or pair of pairs, in the order of pidx.
    const std::vector<double>&h1, &h2;
    // Triangular index that counts from 1 and ignores the order of its arguments: (3, 2) and (2,
    // 3) both give 3 * 2 / 2 + 2 = 5. Callers subtract one to index a vector. Applied to two pair
    // indices it addresses the two-electron integrals.
    static int64_t pidx(int a, int b) {
        const int64_t x = std::max(a, b), y = std::min(a, b);
        return x * (x - 1) / 2 + y;
    }
    // An empty orbital gives false and leaves the pattern and the sign as they were. Otherwise the
    // sign changes if an odd number of occupied orbitals lies below the bit, which is the cost of
    // moving the operator through them in ascending order.
    static bool annihilate(uint64_t& d, int bit, int& sign) {
        if (!(d >> bit & 1)) return false;
        if (__builtin_popcountll(d & ((uint64_t(1) << bit) - 1)) % 2) sign = -sign;
        d &= ~(uint64_t(1) << bit);
        return true;
    }
    // The mirror image of annihilate: an occupied orbital gives false, and the parity of the
    // occupied bits below sets the sign. It has to see the pattern left by the operators already
    // applied.
    static bool create(uint64_t& d, int bit, int& sign) {
        if (d >> bit & 1) return false;
        if (__builtin_popcountll(d & ((uint64_t(1) << bit) - 1)) % 2) sign = -sign;
        d |= uint64_t(1) << bit;
        return true;
    }
    // Returns H acting on one determinant as a map from determinants to matrix elements. Several
    // orbital choices can lead to the same determinant, so the terms are accumulated; the diagonal
    // element, for instance, is a sum over occupied orbitals and pairs.
    std::map<uint64_t, double> apply(uint64_t y) const {
        std::map<uint64_t, double> out;
        for (int sp = 0; sp < 2; ++sp)
            for (int p = 1; p <= nact; ++p)
                for (int q = 1; q <= nact; ++q) {
                    uint64_t d = y;
                    int sg = 1;
                    // The left operand runs first, so the electron leaves q before it enters p.
                    // This lets p = q count, because the orbital is empty by the time it is filled
                    // again.
                    if (annihilate(d, sp * nact + q - 1, sg) && create(d, sp * nact + p - 1, sg))
                        out[d] += sg * h1[size_t(pidx(p, q) - 1)];
                }
        for (int s1 = 0; s1 < 2; ++s1)
            for (int s2 = 0; s2 < 2; ++s2)
                for (int p = 1; p <= nact; ++p)
                    for (int q = 1; q <= nact; ++q)
                        for (int r = 1; r <= nact; ++r)
                            for (int s = 1; s <= nact; ++s) {
                                uint64_t d = y;
                                int sg = 1;
                                // Operators act from right to left: q, s, r, p. Taking two
                                // electrons out of the same spin orbital fails at the second step,
                                // so no term with one electron interacting with itself arises. The
                                // factor 0.5 makes up for the free sum meeting each pair of
                                // electrons in both orders.
                                if (annihilate(d, s1 * nact + q - 1, sg) && annihilate(d, s2 * nact + s - 1, sg) &&
                                    create(d, s2 * nact + r - 1, sg) && create(d, s1 * nact + p - 1, sg))
                                    out[d] += 0.5 * sg * h2[size_t(pidx(int(pidx(p, q)), int(pidx(r, s))) - 1)];
                            }
        return out;
    }
};

// Alpha takes the low nact bits and beta the next nact. With nact = 5, alpha {1, 2} and beta {1}
// give bits 0, 1 and 5, which is 1 + 2 + 32 = 35.
uint64_t bits_of(const std::vector<int32_t>& a, const std::vector<int32_t>& b, int nact) {
    uint64_t d = 0;
    for (int32_t o : a) d |= uint64_t(1) << (o - 1);
    for (int32_t o : b) d |= uint64_t(1) << (nact + o - 1);
    return d;
}

}  // namespace

TEST(GenciSigma, DiagonalAndProductsMatchTheHamiltonianBySecondQuantisation) {
    struct Case {
        const char* what;
        int nact, na, nb, ngen;
        std::vector<int32_t> orbsym;
        bool thin;  // drop every third determinant: connections must miss cleanly
    };
    const Case cases[] = {
        {"no symmetry, doublet, whole space", 5, 3, 2, 1, {1, 1, 1, 1, 1}, false},
        {"no symmetry, doublet, thinned", 5, 3, 2, 1, {1, 1, 1, 1, 1}, true},
        {"C2v singlet space of A1", 6, 2, 2, 2, {1, 4, 1, 3, 2, 4}, false},
        {"C2v triplet-like counts, thinned", 6, 3, 1, 2, {1, 4, 1, 3, 2, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Space s(c.nact, c.na, c.nb);
        const int nir = 1 << c.ngen;
        std::vector<int32_t> prod(size_t(nir * nir));
        int32_t tab[64] = {};
        // One array of 64 integers serves as the four work tables: two of three entries, then 34
        // for the signs from place 6, then three for the row from place 40. They end at 43.
        gmul(c.ngen, prod.data(), tab, tab + 3, tab + 6 + 34, tab + 6);
        const int32_t want[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        std::vector<int32_t> a, b;
        int32_t counts[8];
        gcicas_list(c.nact, c.na, c.nb, c.orbsym.data(), c.ngen, want, a, b, counts);
        if (c.thin) {
            // With a third of the list gone, many single and double replacements lead to
            // determinants that are not listed. The product has to skip them instead of taking a
            // neighbour's coefficient.
            std::vector<int32_t> ta, tb;
            for (size_t k = 0; k < a.size(); ++k)
                if (k % 3 != 2) ta.push_back(a[k]), tb.push_back(b[k]);
            a = ta, b = tb;
        }
        const int n = int(a.size());
        ASSERT_GT(n, 4);
        std::vector<int32_t> bma(static_cast<size_t>(n)), bmb(static_cast<size_t>(n)), bmi(static_cast<size_t>(n));
        std::vector<double> key(static_cast<size_t>(n));
        int32_t nstra = 0, nstrb = 0;
        // The list comes out of gcicas_list in sorted order already. The call is needed for the
        // beta-major view, which the sigma product uses to go through determinants that share a
        // beta string.
        gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), n, s.table.data(), c.nact, c.na, c.nb,
               key.data(), nstra, nstrb);
        // Integrals of the orbital irreps: zero where the product of the four is not totally symmetric.
        const int np = c.nact * (c.nact + 1) / 2;
        std::vector<double> h1(static_cast<size_t>(np)), h2(static_cast<size_t>(np * (np + 1) / 2));
        auto sym = [&](int i, int j) {
            return prod[size_t(c.orbsym[size_t(i - 1)] - 1) + size_t(nir) * (c.orbsym[size_t(j - 1)] - 1)];
        };
        // A small generator with a fixed seed, so the integrals are the same in each run. The
        // remainder lies in 0..20000, which maps to -1 to 1 in steps of 0.0001; unsigned overflow
        // in the multiplication is well defined.
        unsigned seed = 7;
        auto rnd = [&] {
            seed = seed * 1103515245u + 12345u;
            return double((seed >> 8) % 20001) / 10000.0 - 1.0;
        };
        for (int i = 1; i <= c.nact; ++i)
            for (int j = 1; j <= i; ++j) h1[size_t(BruteH::pidx(i, j) - 1)] = sym(i, j) == 1 ? rnd() : 0.0;
        for (int i = 1; i <= c.nact; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= c.nact; ++k)
                    for (int l = 1; l <= k; ++l) {
                        const int64_t x = BruteH::pidx(i, j), y = BruteH::pidx(k, l);
                        // The four loops meet each pair of pairs in both orders. Skipping x < y
                        // writes each entry once and draws one random number for it.
                        if (x < y) continue;
                        // Each irrep is its own inverse, so the product of four is totally
                        // symmetric exactly when the products of the two pairs agree.
                        h2[size_t(BruteH::pidx(int(x), int(y)) - 1)] = sym(i, j) == sym(k, l) ? 0.3 * rnd() : 0.0;
                    }
        const BruteH brute{c.nact, h1, h2};
        std::map<uint64_t, int> at;
        for (int k = 0; k < n; ++k)
            at[bits_of(s.sa[size_t(a[size_t(k)] - 1)], s.sb[size_t(b[size_t(k)] - 1)], c.nact)] = k;
        const int nvec = 2;
        std::vector<double> cv(static_cast<size_t>(n * nvec)), ref(static_cast<size_t>(n * nvec), 0.0),
            diag(static_cast<size_t>(n), 0.0), sg(static_cast<size_t>(n * nvec));
        for (double& x : cv) x = rnd();
        // Each listed determinant y is a column of H. Its elements go to the rows x that are
        // listed as well, so ref is the product with H projected on the list, which is what a
        // thinned list has to give too.
        for (const auto& [y, k] : at)
            for (const auto& [x, v] : brute.apply(y)) {
                const auto it = at.find(x);
                if (it == at.end()) continue;
                if (it->second == k) diag[size_t(k)] += v;
                // Vectors lie one after another, n entries each, so element k of vector q is at k
                // + n * q.
                for (int q = 0; q < nvec; ++q) ref[size_t(it->second + n * q)] += v * cv[size_t(k + n * q)];
            }
        // The list holds plain pointers into the vectors above, so these must not be resized or
        // destroyed while it is in use. The arrays have to come from gcisrt, because the products
        // depend on the sorted order and the matching view.
        GciList l;
        l.nact = c.nact, l.na = c.na, l.nb = c.nb, l.ndet = n, l.nir = nir;
        l.alpha = a.data(), l.beta = b.data(), l.bma = bma.data(), l.bmb = bmb.data(), l.bmi = bmi.data();
        l.table = s.table.data(), l.orbsym = c.orbsym.data(), l.prod = prod.data();
        // The list's own diagonal is the one of second quantisation.
        std::vector<double> q(static_cast<size_t>(n));
        // The diagonal is checked on its own first, as the product below takes a diagonal as input
        // and gets the brute-force one.
        qget(h1.data(), h2.data(), l, q.data());
        for (int k = 0; k < n; ++k) EXPECT_NEAR(q[size_t(k)], diag[size_t(k)], 1e-12) << "diagonal " << k;
        // Both lookups: the tables of the whole string spaces, and the searches of the sorted list.
        for (const int64_t limit : {int64_t(1) << 22, int64_t(0)}) {
            SCOPED_TRACE(limit ? "dense tables" : "list searches");
            // A program-wide setting: the large value selects tables over the whole string space,
            // and 0 forces the searches. sg still holds the first result on the second pass, so
            // the product must start from zero itself to agree.
            GCI_DENSE_LIMIT = limit;
            grinab(h1.data(), h2.data(), l, cv.data(), sg.data(), nvec, diag.data());
            for (int k = 0; k < n * nvec; ++k) EXPECT_NEAR(sg[size_t(k)], ref[size_t(k)], 1e-12) << "element " << k;
        }
        // Put back for the tests that run later in the same process.
        GCI_DENSE_LIMIT = int64_t(1) << 22;
    }
}

TEST(GenciSigma, EqualCountsWithSpinFlipSymmetryMatchTheGeneralProduct) {
    struct Case {
        const char* what;
        int nact, ngen;
        std::vector<int32_t> orbsym;
    };
    const Case cases[] = {
        {"no symmetry", 5, 1, {1, 1, 1, 1, 1}},
        {"C2v A1", 6, 2, {1, 4, 1, 3, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Space s(c.nact, 2, 2);
        const int nir = 1 << c.ngen;
        // The C2v case checks the shortcut together with orbital symmetry, the other case without
        // it. Equal numbers of alpha and beta electrons are required, since exchanging the strings
        // has to give a determinant of the same space.
        std::vector<int32_t> prod(size_t(nir * nir));
        int32_t tab[64] = {};
        gmul(c.ngen, prod.data(), tab, tab + 3, tab + 6 + 34, tab + 6);
        const int32_t want[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        std::vector<int32_t> a, b;
        int32_t counts[8];
        gcicas_list(c.nact, 2, 2, c.orbsym.data(), c.ngen, want, a, b, counts);
        const int n = int(a.size());
        std::vector<int32_t> bma(static_cast<size_t>(n)), bmb(static_cast<size_t>(n)), bmi(static_cast<size_t>(n));
        std::vector<double> key(static_cast<size_t>(n));
        int32_t nstra = 0, nstrb = 0;
        gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), n, s.table.data(), c.nact, 2, 2, key.data(),
               nstra, nstrb);
        const int np = c.nact * (c.nact + 1) / 2;
        std::vector<double> h1(static_cast<size_t>(np)), h2(static_cast<size_t>(np * (np + 1) / 2));
        unsigned seed = 11;
        auto rnd = [&] {
            seed = seed * 1103515245u + 12345u;
            return double((seed >> 8) % 20001) / 10000.0 - 1.0;
        };
        auto sym = [&](int i, int j) {
            return prod[size_t(c.orbsym[size_t(i - 1)] - 1) + size_t(nir) * (c.orbsym[size_t(j - 1)] - 1)];
        };
        for (int i = 1; i <= c.nact; ++i)
            for (int j = 1; j <= i; ++j) h1[size_t(BruteH::pidx(i, j) - 1)] = sym(i, j) == 1 ? rnd() : 0.0;
        for (int i = 1; i <= c.nact; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= c.nact; ++k)
                    for (int l = 1; l <= k; ++l) {
                        const int64_t x = BruteH::pidx(i, j), y = BruteH::pidx(k, l);
                        if (x >= y)
                            h2[size_t(BruteH::pidx(int(x), int(y)) - 1)] = sym(i, j) == sym(k, l) ? 0.3 * rnd() : 0.0;
                    }
        GciList l;
        l.nact = c.nact, l.na = l.nb = 2, l.ndet = n, l.nir = nir;
        l.alpha = a.data(), l.beta = b.data(), l.bma = bma.data(), l.bmb = bmb.data(), l.bmi = bmi.data();
        l.table = s.table.data(), l.orbsym = c.orbsym.data(), l.prod = prod.data();
        std::vector<double> diag(static_cast<size_t>(n));
        qget(h1.data(), h2.data(), l, diag.data());
        // One even-spin and one odd-spin vector.
        const int32_t sign[2] = {1, -1};
        std::vector<double> cv(static_cast<size_t>(2 * n));
        for (double& x : cv) x = rnd();
        for (int v = 0; v < 2; ++v)
            for (int k = 0; k < n; ++k) {
                // The lists here are whole irreps, hence closed under exchange of the strings, so
                // bmi gives the partner of determinant k. On a list without that property it would
                // point at an unrelated one.
                const int p = bmi[size_t(k)] - 1;
                // A closed-shell determinant is its own partner. In an odd vector its coefficient
                // would have to equal its own negative, so it is set to zero; leaving the random
                // value would break the symmetry that grinab0 relies on.
                if (p == k && sign[v] < 0) cv[size_t(k + n * v)] = 0.0;
                // Copying only towards the larger index keeps a pair from being overwritten after
                // it was used as a source.
                if (p > k) cv[size_t(p + n * v)] = sign[v] * cv[size_t(k + n * v)];
            }
        std::vector<double> full(static_cast<size_t>(2 * n)), half(static_cast<size_t>(2 * n));
        // The general product serves as the reference here; the test before this one ties it to
        // second quantisation.
        grinab(h1.data(), h2.data(), l, cv.data(), full.data(), 2, diag.data());
        for (const int64_t limit : {int64_t(1) << 22, int64_t(0)}) {
            SCOPED_TRACE(limit ? "dense tables" : "list searches");
            GCI_DENSE_LIMIT = limit;
            // The entries of both members of a pair are compared, so the shortcut must also fill
            // in the half it gets from the symmetry, with the sign of the vector.
            grinab0(h1.data(), h2.data(), l, cv.data(), half.data(), 2, diag.data(), sign);
            for (int k = 0; k < 2 * n; ++k) EXPECT_NEAR(half[size_t(k)], full[size_t(k)], 1e-12) << "element " << k;
        }
        GCI_DENSE_LIMIT = int64_t(1) << 22;
    }
}

namespace {

// S^2 = S- S+ + Sz (Sz + 1) on a determinant's bit pattern.
std::map<uint64_t, double> s2_on(uint64_t y, int nact, int na, int nb) {
    std::map<uint64_t, double> out;
    const double sz = (na - nb) / 2.0;
    // The part of S^2 that leaves the determinant as it is. One alpha electron has Sz = 0.5 and
    // gives 0.75, and with no beta electron to raise nothing is added, so S is 1/2.
    out[y] += sz * (sz + 1);
    for (int p = 1; p <= nact; ++p)        // S+ : beta p -> alpha p
        for (int q = 1; q <= nact; ++q) {  // S- : alpha q -> beta q
            uint64_t d = y;
            int sg = 1;
            // S+ acts first: the beta electron in p turns into an alpha one, which fails if p
            // already holds alpha. S- then lowers an electron in q. Closed shells drop out in this
            // way, and p = q gives back the starting determinant.
            if (BruteH::annihilate(d, nact + p - 1, sg) && BruteH::create(d, p - 1, sg) &&
                BruteH::annihilate(d, q - 1, sg) && BruteH::create(d, nact + q - 1, sg))
                out[d] += sg;
        }
    return out;
}

}  // namespace

TEST(GenciSpin, FamilySpinMatchesSSquaredBySecondQuantisation) {
    struct Case {
        const char* what;
        int nact, na, nb;
        // Strings are written as orbital lists and turned into addresses below. With alpha
        // operators ordered ahead of beta ones, equal coefficients of the two exchanged
        // determinants make the singlet and opposite ones the triplet.
        std::vector<std::vector<int32_t>> alpha, beta;  // the vector's determinants
        std::vector<double> coef;
        double s;  // the spin when known in closed form, else negative
    };
    const Case cases[] = {
        {"closed shell", 3, 1, 1, {{1}}, {{1}}, {1.0}, 0.0},
        {"one alpha electron", 3, 1, 0, {{2}}, {{}}, {1.0}, 0.5},
        {"open-shell singlet", 3, 1, 1, {{1}, {2}}, {{2}, {1}}, {0.6, 0.6}, 0.0},
        {"open-shell triplet", 3, 1, 1, {{1}, {2}}, {{2}, {1}}, {0.6, -0.6}, 1.0},
        {"three open shells over a double, mixed",
         5,
         3,
         2,
         {{1, 2, 3}, {1, 2, 4}, {1, 3, 4}},
         {{1, 4}, {1, 3}, {1, 2}},
         {0.7, -0.2, 0.4},
         -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Space sp(c.nact, c.na, c.nb);
        std::vector<Det> dets;
        for (size_t k = 0; k < c.coef.size(); ++k) {
            const int32_t a = posdet(c.nact, c.na, c.alpha[k].data(), sp.table.data());
            // Without beta electrons the one empty string has address 1, and no address
            // calculation is made.
            const int32_t b = c.nb > 0 ? posdet(c.nact, c.nb, c.beta[k].data(), sp.table.data()) : 1;
            dets.push_back({a, b});
        }
        // The whole space listed, the vector on its determinants.
        std::vector<int32_t> a, b;
        for (int32_t x = 1; x <= int32_t(sp.sa.size()); ++x)
            for (int32_t y = 1; y <= int32_t(sp.sb.size()); ++y) a.push_back(x), b.push_back(y);
        const int n = int(a.size());
        std::vector<int32_t> bma(static_cast<size_t>(n)), bmb(static_cast<size_t>(n)), bmi(static_cast<size_t>(n));
        std::vector<double> key(static_cast<size_t>(n)), cv(static_cast<size_t>(n), 0.0);
        int32_t nstra = 0, nstrb = 0;
        gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), n, sp.table.data(), c.nact, c.na, c.nb,
               key.data(), nstra, nstrb);
        // gcisrt fixes the final order, so the coefficients are placed afterwards by looking up
        // each determinant. The rest of the vector stays zero.
        for (size_t k = 0; k < dets.size(); ++k)
            for (int q = 0; q < n; ++q)
                if (Det(a[size_t(q)], b[size_t(q)]) == dets[k]) cv[size_t(q)] = c.coef[k];
        GciList l;
        // With nir = 2 and two generators' worth of irreps at most, this is the table 1 x 2 = 2, 2
        // x 2 = 1 stored by columns. Orbitals in irrep 1 alone make the symmetry trivial.
        const int32_t orbsym[5] = {1, 1, 1, 1, 1}, prod[4] = {1, 2, 2, 1};
        l.nact = c.nact, l.na = c.na, l.nb = c.nb, l.ndet = n, l.nir = 2;
        l.alpha = a.data(), l.beta = b.data(), l.bma = bma.data(), l.bmb = bmb.data(), l.bmi = bmi.data();
        l.table = sp.table.data(), l.orbsym = orbsym, l.prod = prod;
        double s = -1;
        gspindet(l, cv.data(), 1, 1, &s);
        // <S^2> of the normalised vector by second quantisation.
        std::map<uint64_t, int> at;
        for (int k = 0; k < n; ++k)
            at[bits_of(sp.sa[size_t(a[size_t(k)] - 1)], sp.sb[size_t(b[size_t(k)] - 1)], c.nact)] = k;
        // Both sums run over the same vector, so its norm cancels. The coefficients 0.6 and 0.6 do
        // not need to be normalised beforehand.
        double num = 0, den = 0;
        for (const auto& [y, k] : at) {
            den += cv[size_t(k)] * cv[size_t(k)];
            for (const auto& [x, v] : s2_on(y, c.nact, c.na, c.nb)) {
                const auto it = at.find(x);
                if (it != at.end()) num += cv[size_t(it->second)] * v * cv[size_t(k)];
            }
        }
        // Solves S (S + 1) = <S^2> for S: 0.75 gives (2 - 1) / 2 = 0.5 and 2 gives 1. The absolute
        // value guards the root against a tiny negative number from rounding. For a mixture of
        // spins the result is an effective S, which gspindet has to reproduce.
        const double s2 = num / den, want = (std::sqrt(1.0 + 4.0 * std::fabs(s2)) - 1.0) / 2.0;
        EXPECT_NEAR(s, want, 1e-12);
        if (c.s >= 0) {
            EXPECT_NEAR(s, c.s, 1e-12);
        }
    }
}

TEST(GenciDavidson, RootsAreEigenpairsOfTheListHamiltonian) {
    struct Case {
        const char* what;
        // The size of the starting guess decides the path. The first two lists have 10 * 10 = 100
        // determinants, so a guess of 12 leaves work for the iterations. The third has 6 * 4 = 24,
        // which the limit of 300 covers whole.
        int nact, na, nb, nhgss;
    };
    const Case cases[] = {
        {"doublet, iterations", 5, 3, 2, 12},
        {"equal counts, iterations", 5, 2, 2, 12},
        {"doublet, whole guess", 4, 2, 1, 300},
    };
    // The vector file of the restart: the first run of each case clobbers it.
    const testing_util::ScratchDir dir("korvid-gcidav-");
    const std::string civectr = dir / "job.F12";
    setenv("CIVECTR", civectr.c_str(), 1);
    PAR = Par{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Space sp(c.nact, c.na, c.nb);
        std::vector<int32_t> a, b;
        for (int32_t x = 1; x <= int32_t(sp.sa.size()); ++x)
            for (int32_t y = 1; y <= int32_t(sp.sb.size()); ++y) a.push_back(x), b.push_back(y);
        const int n = int(a.size());
        std::vector<int32_t> bma(static_cast<size_t>(n)), bmb(static_cast<size_t>(n)), bmi(static_cast<size_t>(n));
        std::vector<double> key(static_cast<size_t>(n));
        int32_t nstra = 0, nstrb = 0;
        gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), n, sp.table.data(), c.nact, c.na, c.nb,
               key.data(), nstra, nstrb);
        // A diagonally dominant Hamiltonian: orbital energies rising, small couplings.
        const int np = c.nact * (c.nact + 1) / 2;
        std::vector<double> h1(static_cast<size_t>(np), 0.0), h2(static_cast<size_t>(np * (np + 1) / 2), 0.0);
        unsigned seed = 5;
        auto rnd = [&] {
            seed = seed * 1103515245u + 12345u;
            return double((seed >> 8) % 20001) / 10000.0 - 1.0;
        };
        // Orbital energies run -1.3, -0.6, 0.1 and so on, with couplings of at most 0.05. The
        // guess from the lowest diagonal elements is then a good one and the iterations settle
        // quickly.
        for (int i = 1; i <= c.nact; ++i)
            for (int j = 1; j <= i; ++j) h1[size_t(BruteH::pidx(i, j) - 1)] = i == j ? -2.0 + 0.7 * i : 0.05 * rnd();
        for (size_t k = 0; k < h2.size(); ++k) h2[k] = 0.05 * rnd();
        for (int i = 1; i <= c.nact; ++i)
            for (int j = 1; j <= i; ++j) {
                const int64_t x = BruteH::pidx(i, j);
                h2[size_t(BruteH::pidx(int(x), int(x)) - 1)] += 0.4;
            }
        const int32_t orbsym[5] = {1, 1, 1, 1, 1}, prod[4] = {1, 2, 2, 1};
        GciList l;
        l.nact = c.nact, l.na = c.na, l.nb = c.nb, l.ndet = n, l.nir = 2;
        l.alpha = a.data(), l.beta = b.data(), l.bma = bma.data(), l.bmb = bmb.data(), l.bmi = bmi.data();
        l.table = sp.table.data(), l.orbsym = orbsym, l.prod = prod;
        // The whole matrix from products with unit vectors, and its spectrum.
        std::vector<double> diag(static_cast<size_t>(n)), unit(static_cast<size_t>(n) * n, 0.0),
            hm(static_cast<size_t>(n) * n);
        qget(h1.data(), h2.data(), l, diag.data());
        // A step of n + 1 goes down the diagonal, so unit is the identity. Multiplying it by H in
        // one call with n vectors returns the matrix column by column.
        for (int k = 0; k < n; ++k) unit[size_t(k) * (n + 1)] = 1.0;
        grinab(h1.data(), h2.data(), l, unit.data(), hm.data(), n, diag.data());
        std::vector<double> packed, w8(8 * size_t(n)), ev(static_cast<size_t>(n)), vec(static_cast<size_t>(n) * n);
        // The lower triangle is packed by rows, n (n + 1) / 2 values, which is the form and the
        // length handed to evvrsp.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) packed.push_back(hm[size_t(i) + size_t(n) * j]);
        std::vector<int> iwk(static_cast<size_t>(n));
        int ierr = 0;
        evvrsp(6, n, n, n * (n + 1) / 2, n, packed.data(), w8.data(), iwk.data(), ev.data(), vec.data(), 0, ierr);
        ASSERT_EQ(ierr, 0);
        GciDavArgs o;
        o.nstate = o.nguess = 2, o.mxxpan = 8, o.nhgss = c.nhgss, o.itermx = 60, o.cvgtol = 1e-9;
        // cv and sv have room for mxxpan = 8 vectors, though two roots are wanted, because the
        // expansion space is built up in them. On return the roots are the first two columns of
        // cv.
        std::vector<double> cv(static_cast<size_t>(n) * o.mxxpan), sv(cv.size()), eig(static_cast<size_t>(o.nhgss)),
            spin(2);
        // Set so that a vector file is not taken as the start of this run. It is cleared
        // afterwards, since the restart further down depends on the file being read.
        DETPAR.clobbr = 1;
        const int notconv = gcidav(h1.data(), h2.data(), l, o, cv.data(), sv.data(), eig.data(), spin.data());
        DETPAR.clobbr = 0;
        EXPECT_EQ(notconv, 0);
        // The first root must be the lowest eigenvalue. The second is asked only to be one of the
        // eigenvalues, as the loop below shows.
        EXPECT_NEAR(eig[0], ev[0], 1e-9);
        for (int r = 0; r < 2; ++r) {
            double best = 1e9;
            for (double e : ev) best = std::min(best, std::fabs(e - eig[size_t(r)]));
            EXPECT_LT(best, 1e-9) << "root " << r << " is not an eigenvalue";
            // The length of Hc - Ec for each root. An eigenvalue can be right while the vector is
            // not, as the error in the energy is of second order in that of the vector, so the
            // vector is tested by itself.
            double res = 0;
            for (int i = 0; i < n; ++i) {
                double hc = 0;
                for (int j = 0; j < n; ++j) hc += hm[size_t(i) + size_t(n) * j] * cv[size_t(j) + size_t(n) * r];
                res += std::pow(hc - eig[size_t(r)] * cv[size_t(i) + size_t(n) * r], 2);
            }
            EXPECT_LT(std::sqrt(res), 1e-7);
        }
        // With the whole list in the guess there are no iterations to restart, so the third case
        // ends here.
        if (c.nhgss >= n) continue;
        // The roots written as a CI step writes them start the next diagonalisation, which ends at
        // the same roots.
        const int vu = CIFILS.nft12;
        civec_open(vu);
        civec_write_header(vu, 2, n);
        // The file has a header with the number of vectors and their length, then one record per
        // vector. It is rewound because the next diagonalisation reads it from the start.
        for (int r = 0; r < 2; ++r) sqwrit(vu, cv.data() + int64_t(n) * r, n);
        seqrew(vu);
        // The output goes to a temporary file, so that the test can see that the vectors came from
        // disk. Equal roots alone would not show it, as a fresh start reaches them too.
        std::FILE* out = std::tmpfile();
        set_unit_stream(6, out);
        o.iw = 6, o.print = true;
        std::vector<double> cv2(cv.size()), sv2(sv.size()), eig2(eig.size()), spin2(2);
        EXPECT_EQ(gcidav(h1.data(), h2.data(), l, o, cv2.data(), sv2.data(), eig2.data(), spin2.data()), 0);
        // Unit 6 is pointed back at standard output before the temporary file is closed; otherwise
        // later output would go to a closed stream.
        set_unit_stream(6, stdout);
        std::rewind(out);
        std::string text;
        for (int ch; (ch = std::fgetc(out)) != EOF;) text.push_back(char(ch));
        std::fclose(out);
        EXPECT_NE(text.find("INITIAL CI VECTORS READ FROM DISK"), std::string::npos);
        for (int r = 0; r < 2; ++r) EXPECT_NEAR(eig2[size_t(r)], eig[size_t(r)], 1e-9) << "root " << r;
        // A file of vectors over another list stops the run.
        civec_open(vu);
        // The header claims one determinant more than the list has. No vectors follow it, so the
        // run has to stop on the header alone.
        civec_write_header(vu, 2, n + 1);
        seqrew(vu);
        ENDPAUSE = 0;
        auto garbage = [&] {
            set_unit_stream(6, stderr);
            gcidav(h1.data(), h2.data(), l, o, cv2.data(), sv2.data(), eig2.data(), spin2.data());
            // Ends the child with status 0 if the mismatched file is accepted, which the test
            // reports as a failure.
            std::exit(0);
        };
        EXPECT_EXIT(garbage(), ::testing::ExitedWithCode(911 & 0xFF), "NUMBER OF VECTORS STORED=.*NOT EQUAL TO NCI=");
        // The file is opened again in the parent and deleted, so the next case does not find
        // vectors of this one.
        civec_open(vu);
        seqrew(vu);
        seqclo(vu, "DELETE");
    }
}

namespace {

// <c|a+(p s) a(q s)|c> summed over spins (g1, p q by rows) and <c|a+(p s) a+(r t) a(s t) a(q s)|c>
// summed over s, t (g2, index ((p n + q) n + r) n + s), by second quantisation over the listed
// determinants.
void brute_densities(const std::map<uint64_t, int>& at, int nact, const double* c, std::vector<double>& g1,
                     std::vector<double>& g2) {
    const int n = nact;
    // Both arrays are cleared on entry, so the caller can reuse them from one vector to the next.
    g1.assign(size_t(n) * n, 0.0), g2.assign(size_t(n) * n * n * n, 0.0);
    for (const auto& [y, k] : at)
        for (int s1 = 0; s1 < 2; ++s1) {
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q) {
                    uint64_t d = y;
                    int sg = 1;
                    // Orbitals count from 0 here, unlike in BruteH::apply, so no 1 is taken off
                    // the bit number. A term is dropped when either operator gives zero.
                    if (!BruteH::annihilate(d, s1 * n + q, sg) || !BruteH::create(d, s1 * n + p, sg)) continue;
                    const auto it = at.find(d);
                    if (it != at.end()) g1[size_t(p * n + q)] += sg * c[it->second] * c[k];
                }
            for (int s2 = 0; s2 < 2; ++s2)
                for (int p = 0; p < n; ++p)
                    for (int q = 0; q < n; ++q)
                        for (int r = 0; r < n; ++r)
                            for (int s = 0; s < n; ++s) {
                                uint64_t d = y;
                                int sg = 1;
                                // The order q, s, r, p is that of the Hamiltonian above, so these
                                // densities can be contracted with the same integrals.
                                // Determinants outside the list count as having coefficient zero.
                                if (!BruteH::annihilate(d, s1 * n + q, sg) || !BruteH::annihilate(d, s2 * n + s, sg) ||
                                    !BruteH::create(d, s2 * n + r, sg) || !BruteH::create(d, s1 * n + p, sg))
                                    continue;
                                const auto it = at.find(d);
                                if (it != at.end())
                                    g2[size_t(((p * n + q) * n + r) * n + s)] += sg * c[it->second] * c[k];
                            }
        }
}

}  // namespace

TEST(GenciDensity, WorkingFormsMatchSecondQuantisationAndGiveTheEnergy) {
    struct Case {
        const char* what;
        int nact, na, nb, ngen;
        std::vector<int32_t> orbsym;
        bool thin;
        int nw;
    };
    const Case cases[] = {
        {"no symmetry, doublet, one vector", 5, 3, 2, 1, {1, 1, 1, 1, 1}, false, 1},
        {"no symmetry, doublet, thinned, two weighted vectors", 5, 3, 2, 1, {1, 1, 1, 1, 1}, true, 2},
        {"C2v singlet space of A1, two weighted vectors", 6, 2, 2, 2, {1, 4, 1, 3, 2, 4}, false, 2},
        {"C2v 3/1 electrons, thinned", 6, 3, 1, 2, {1, 4, 1, 3, 2, 4}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Space s(c.nact, c.na, c.nb);
        const int nir = 1 << c.ngen, nact = c.nact;
        std::vector<int32_t> prod(size_t(nir * nir));
        int32_t tab[64] = {};
        gmul(c.ngen, prod.data(), tab, tab + 3, tab + 6 + 34, tab + 6);
        const int32_t want[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        std::vector<int32_t> a, b;
        int32_t counts[8];
        gcicas_list(nact, c.na, c.nb, c.orbsym.data(), c.ngen, want, a, b, counts);
        if (c.thin) {
            std::vector<int32_t> ta, tb;
            // Leaves out the places 1, 4, 7 and so on. The densities of a thinned list must ignore
            // replacements that lead to the missing determinants.
            for (size_t k = 0; k < a.size(); ++k)
                if (k % 3 != 1) ta.push_back(a[k]), tb.push_back(b[k]);
            a = ta, b = tb;
        }
        const int n = int(a.size());
        std::vector<int32_t> bma(static_cast<size_t>(n)), bmb(static_cast<size_t>(n)), bmi(static_cast<size_t>(n));
        std::vector<double> key(static_cast<size_t>(n));
        int32_t nstra = 0, nstrb = 0;
        gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), n, s.table.data(), nact, c.na, c.nb, key.data(),
               nstra, nstrb);
        GciList l;
        l.nact = nact, l.na = c.na, l.nb = c.nb, l.ndet = n, l.nir = nir;
        l.alpha = a.data(), l.beta = b.data(), l.bma = bma.data(), l.bmb = bmb.data(), l.bmi = bmi.data();
        l.table = s.table.data(), l.orbsym = c.orbsym.data(), l.prod = prod.data();
        std::map<uint64_t, int> at;
        for (int k = 0; k < n; ++k)
            at[bits_of(s.sa[size_t(a[size_t(k)] - 1)], s.sb[size_t(b[size_t(k)] - 1)], nact)] = k;
        unsigned seed = 11;
        auto rnd = [&] {
            seed = seed * 1103515245u + 12345u;
            return double((seed >> 8) % 20001) / 10000.0 - 1.0;
        };
        std::vector<double> cv(static_cast<size_t>(n) * c.nw);
        // The vectors are random and not normalised. Both sides of the comparisons are quadratic
        // in the coefficients, so the norm makes no difference.
        for (double& x : cv) x = rnd();
        const double w[2] = {0.7, 0.3};
        const double one = 1.0;
        const double* weights = c.nw == 1 ? &one : w;
        // Reference: the weighted sums of the brute-force densities folded onto unique integrals.
        const int np = nact * (nact + 1) / 2;
        std::vector<double> r1(static_cast<size_t>(np), 0.0), r2(static_cast<size_t>(np) * (np + 1) / 2, 0.0),
            gam(static_cast<size_t>(np), 0.0), g1, g2;
        for (int t = 0; t < c.nw; ++t) {
            brute_densities(at, nact, cv.data() + int64_t(n) * t, g1, g2);
            for (int p = 1; p <= nact; ++p)
                for (int q = 1; q <= nact; ++q) {
                    // Both orders of p and q land on the same entry, so an off-diagonal entry of
                    // D1 is gamma_pq + gamma_qp and a diagonal one is gamma_pp. The energy is then
                    // a plain sum over unique integrals, with no factor of two left to apply.
                    r1[size_t(BruteH::pidx(p, q) - 1)] += weights[t] * g1[size_t((p - 1) * nact + q - 1)];
                    // Taken from the first vector alone, without its weight and without adding the
                    // two orders. For one vector of weight one an off-diagonal entry is thus half
                    // of the D1 entry.
                    if (t == 0 && p >= q) gam[size_t(BruteH::pidx(p, q) - 1)] = g1[size_t((p - 1) * nact + q - 1)];
                    for (int r = 1; r <= nact; ++r)
                        for (int q2 = 1; q2 <= nact; ++q2) {
                            const int64_t x = BruteH::pidx(p, q), y = BruteH::pidx(r, q2);
                            // The factor 0.5 of the Hamiltonian goes into the density here. Up to
                            // eight orderings of four orbitals fall on one entry of D2, fewer when
                            // orbitals coincide.
                            r2[size_t(BruteH::pidx(int(x), int(y)) - 1)] +=
                                0.5 * weights[t] *
                                g2[size_t((((p - 1) * nact + q - 1) * nact + r - 1) * nact + q2 - 1)];
                        }
                }
        }
        std::vector<double> d1(r1.size()), d2(r2.size());
        gcisa2(l, cv.data(), c.nw, weights, d1.data(), d2.data());
        for (size_t k = 0; k < r1.size(); ++k) EXPECT_NEAR(d1[k], r1[k], 1e-12) << "D1 entry " << k + 1;
        for (size_t k = 0; k < r2.size(); ++k) EXPECT_NEAR(d2[k], r2[k], 1e-12) << "D2 entry " << k + 1;
        // The one-vector density of the first vector keeps gamma_ij below the diagonal.
        std::vector<double> g(r1.size());
        // A separate routine with another convention: one vector, no weights, and single gamma
        // elements. It must not be swapped for the D1 output of gcisa2, which differs off the
        // diagonal.
        gcima2(l, cv.data(), g.data());
        for (size_t k = 0; k < g.size(); ++k) EXPECT_NEAR(g[k], gam[k], 1e-12) << "gamma entry " << k + 1;
        // With integrals of the orbital irreps the densities give the sigma's weighted energy.
        std::vector<double> h1(r1.size()), h2(r2.size());
        auto sym = [&](int i, int j) {
            return prod[size_t(c.orbsym[size_t(i - 1)] - 1) + size_t(nir) * (c.orbsym[size_t(j - 1)] - 1)];
        };
        for (int i = 1; i <= nact; ++i)
            for (int j = 1; j <= i; ++j) h1[size_t(BruteH::pidx(i, j) - 1)] = sym(i, j) == 1 ? rnd() : 0.0;
        for (int i = 1; i <= nact; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= i; ++k)
                    for (int m = 1; m <= k; ++m) {
                        const int64_t x = BruteH::pidx(i, j), y = BruteH::pidx(k, m);
                        // Entries are drawn once each, for x >= y, and are zero if the two pairs
                        // differ in irrep. The sigma product and the densities then describe the
                        // same symmetric Hamiltonian.
                        if (x >= y) h2[size_t(BruteH::pidx(int(x), int(y)) - 1)] = sym(i, j) == sym(k, m) ? rnd() : 0.0;
                    }
        std::vector<double> diag(static_cast<size_t>(n)), sg(cv.size());
        qget(h1.data(), h2.data(), l, diag.data());
        grinab(h1.data(), h2.data(), l, cv.data(), sg.data(), c.nw, diag.data());
        // The same energy by two routes: e is the weighted sum of c * (H c), and ed contracts the
        // integrals with the densities. Agreement ties the packing and the factors of D1 and D2 to
        // those of the integrals.
        double e = 0, ed = 0;
        for (int t = 0; t < c.nw; ++t)
            for (int k = 0; k < n; ++k)
                e += weights[t] * cv[size_t(k + int64_t(n) * t)] * sg[size_t(k + int64_t(n) * t)];
        for (size_t k = 0; k < h1.size(); ++k) ed += h1[k] * d1[k];
        for (size_t k = 0; k < h2.size(); ++k) ed += h2[k] * d2[k];
        EXPECT_NEAR(ed, e, 1e-10);
    }
}

TEST(GenciDensity, ClosedShellDeterminantAndEmptyWeights) {
    // Orbitals 1 and 2 doubly occupied out of three: the closed-shell energy's coefficients.
    const Space s(3, 2, 2);
    std::vector<int32_t> a{1}, b{1}, bma(1), bmb(1), bmi(1);
    std::vector<double> key(1);
    int32_t nstra = 0, nstrb = 0;
    gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), 1, s.table.data(), 3, 2, 2, key.data(), nstra,
           nstrb);
    const int32_t orbsym[3] = {1, 1, 1}, prod[1] = {1};
    GciList l;
    l.nact = 3, l.na = 2, l.nb = 2, l.ndet = 1, l.nir = 1;
    l.alpha = a.data(), l.beta = b.data(), l.bma = bma.data(), l.bmb = bmb.data(), l.bmi = bmi.data();
    l.table = s.table.data(), l.orbsym = orbsym, l.prod = prod;
    // A coefficient of -1 checks that the sign of the vector drops out of the densities.
    const double c = -1.0, w = 1.0;
    std::vector<double> d1(6), d2(21);
    gcisa2(l, &c, 1, &w, d1.data(), d2.data());
    auto P = [](int i, int j) { return BruteH::pidx(i, j); };
    auto D2 = [&](int i, int j, int k, int m) { return d2[size_t(BruteH::pidx(int(P(i, j)), int(P(k, m))) - 1)]; };
    EXPECT_DOUBLE_EQ(d1[size_t(P(1, 1) - 1)], 2.0);
    EXPECT_DOUBLE_EQ(d1[size_t(P(2, 2) - 1)], 2.0);
    EXPECT_DOUBLE_EQ(d1[size_t(P(3, 3) - 1)], 0.0);
    // These are the coefficients of 2 h11 + 2 h22 + (11|11) + (22|22) + 4 (11|22) - 2 (12|12). The
    // Coulomb term is 4 because both orders of the pairs are folded together: 0.5 * (4 + 4).
    EXPECT_DOUBLE_EQ(D2(1, 1, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(D2(2, 2, 2, 2), 1.0);
    EXPECT_DOUBLE_EQ(D2(1, 1, 2, 2), 4.0);
    EXPECT_DOUBLE_EQ(D2(1, 2, 1, 2), -2.0);
    double rest = 0;
    // 1 + 1 + 4 + 2 = 8 from the four entries above, so a stray value elsewhere would raise the
    // sum.
    for (double x : d2) rest += std::fabs(x);
    EXPECT_DOUBLE_EQ(rest, 8.0) << "no other two-particle entry";
    // No weighted state: both densities cleared.
    std::fill(d1.begin(), d1.end(), 9.0), std::fill(d2.begin(), d2.end(), 9.0);
    // The arrays are filled with 9 first, so a routine that returned early without clearing them
    // would be caught.
    gcisa2(l, &c, 0, &w, d1.data(), d2.data());
    for (double x : d1) EXPECT_EQ(x, 0.0);
    for (double x : d2) EXPECT_EQ(x, 0.0);
}

TEST(GenciAnalysis, ExcitationTermsAddUpToTheCorrelationEnergyByClass) {
    struct Case {
        const char* what;
        int nact, na, nb, ngen;
        std::vector<int32_t> orbsym;
        bool thin;  // determinants left out contribute nothing
    };
    const Case cases[] = {
        {"no symmetry, doublet", 5, 3, 2, 1, {1, 1, 1, 1, 1}, false},
        {"no symmetry, singlet, thinned", 5, 2, 2, 1, {1, 1, 1, 1, 1}, true},
        {"C2v singlet space of A1", 6, 2, 2, 2, {1, 4, 1, 3, 2, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Space s(c.nact, c.na, c.nb);
        const int nir = 1 << c.ngen, nact = c.nact;
        std::vector<int32_t> prod(size_t(nir * nir));
        int32_t tab[64] = {};
        gmul(c.ngen, prod.data(), tab, tab + 3, tab + 6 + 34, tab + 6);
        const int32_t want[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        std::vector<int32_t> a, b;
        int32_t counts[8];
        gcicas_list(nact, c.na, c.nb, c.orbsym.data(), c.ngen, want, a, b, counts);
        if (c.thin) {
            std::vector<int32_t> ta, tb;
            // Drops the places 1, 4, 7 and so on. Place 0 stays, which keeps the reference
            // determinant in the list.
            for (size_t k = 0; k < a.size(); ++k)
                if (k % 3 != 1) ta.push_back(a[k]), tb.push_back(b[k]);
            a = ta, b = tb;
        }
        const int n = int(a.size());
        std::vector<int32_t> bma(static_cast<size_t>(n)), bmb(static_cast<size_t>(n)), bmi(static_cast<size_t>(n));
        std::vector<double> key(static_cast<size_t>(n));
        int32_t nstra = 0, nstrb = 0;
        gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), n, s.table.data(), nact, c.na, c.nb, key.data(),
               nstra, nstrb);
        // The reference fills the lowest orbitals of both spins and so has address 1 in each
        // string space. The steps below take coefficient 0 and diagonal element 0 as belonging to
        // it.
        ASSERT_TRUE(a[0] == 1 && b[0] == 1) << "the reference leads the list";
        GciList l;
        l.nact = nact, l.na = c.na, l.nb = c.nb, l.ndet = n, l.nir = nir;
        l.alpha = a.data(), l.beta = b.data(), l.bma = bma.data(), l.bmb = bmb.data(), l.bmi = bmi.data();
        l.table = s.table.data(), l.orbsym = c.orbsym.data(), l.prod = prod.data();
        // Integrals of the orbital irreps with a dominant diagonal, so that the reference leads.
        const int np = nact * (nact + 1) / 2;
        std::vector<double> h1(static_cast<size_t>(np)), h2(static_cast<size_t>(np) * (np + 1) / 2);
        auto sym = [&](int i, int j) {
            return prod[size_t(c.orbsym[size_t(i - 1)] - 1) + size_t(nir) * (c.orbsym[size_t(j - 1)] - 1)];
        };
        unsigned seed = 3;
        auto rnd = [&] {
            seed = seed * 1103515245u + 12345u;
            return double((seed >> 8) % 20001) / 10000.0 - 1.0;
        };
        for (int i = 1; i <= nact; ++i)
            for (int j = 1; j <= i; ++j)
                h1[size_t(BruteH::pidx(i, j) - 1)] = i == j ? -2.0 + 0.6 * i : sym(i, j) == 1 ? 0.1 * rnd() : 0.0;
        for (int i = 1; i <= nact; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= i; ++k)
                    for (int m = 1; m <= k; ++m) {
                        const int64_t x = BruteH::pidx(i, j), y = BruteH::pidx(k, m);
                        if (x < y) continue;
                        double v = sym(i, j) == sym(k, m) ? 0.1 * rnd() : 0.0;
                        // A constant repulsion between two pairs of equal orbitals. It moves the
                        // diagonal elements together and leaves the ordering to the orbital
                        // energies.
                        if (i == j && k == m) v += 0.4;
                        h2[size_t(BruteH::pidx(int(x), int(y)) - 1)] = v;
                    }
        // The lowest root of the list's whole matrix.
        std::vector<double> diag(static_cast<size_t>(n)), unit(static_cast<size_t>(n) * n, 0.0),
            hm(static_cast<size_t>(n) * n);
        qget(h1.data(), h2.data(), l, diag.data());
        for (int k = 0; k < n; ++k) unit[size_t(k) * (n + 1)] = 1.0;
        grinab(h1.data(), h2.data(), l, unit.data(), hm.data(), n, diag.data());
        std::vector<double> packed, w8(8 * size_t(n)), ev(static_cast<size_t>(n)), vec(static_cast<size_t>(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) packed.push_back(hm[size_t(i) + size_t(n) * j]);
        std::vector<int> iwk(static_cast<size_t>(n));
        int ierr = 0;
        evvrsp(6, n, n, n * (n + 1) / 2, n, packed.data(), w8.data(), iwk.data(), ev.data(), vec.data(), 0, ierr);
        ASSERT_EQ(ierr, 0);
        // The eigenvectors are stored by columns with the lowest root first, so the start of vec
        // is the vector wanted.
        const double* cv = vec.data();
        // The terms are divided by this coefficient, so a small value would blow up the sums and
        // their rounding errors.
        ASSERT_GT(std::fabs(cv[0]), 0.5);
        // Looks a determinant up by its strings and returns 0 for one that is not listed, so
        // ecorr_sums needs no knowledge of the list. A linear search will do for lists of this
        // size.
        auto coef = [&](const int32_t* sa, const int32_t* sb) {
            const int32_t ia = posdet(nact, c.na, sa, s.table.data()), ib = posdet(nact, c.nb, sb, s.table.data());
            for (int k = 0; k < n; ++k)
                if (a[size_t(k)] == ia && b[size_t(k)] == ib) return cv[k];
            return 0.0;
        };
        const EcorrSums t =
            ecorr_sums(h1.data(), h2.data(), nact, c.na, c.nb, c.orbsym.data(), prod.data(), nir, cv[0], coef);
        auto sum = [](const std::vector<double>& v) {
            double x = 0;
            for (double y : v) x += y;
            return x;
        };
        // By class of excitation from the reference: <0|H|D> C(D) / C0 by second quantisation.
        const BruteH brute{nact, h1, h2};
        std::map<uint64_t, int> at;
        for (int k = 0; k < n; ++k)
            at[bits_of(s.sa[size_t(a[size_t(k)] - 1)], s.sb[size_t(b[size_t(k)] - 1)], nact)] = k;
        // The map is ordered by bit pattern. With fixed numbers of electrons the smallest pattern
        // has the lowest orbitals filled in both spins, so the first entry is the reference; the
        // next line confirms that it is determinant 0.
        const uint64_t ref = at.begin()->first;
        ASSERT_EQ(at.begin()->second, 0);
        const uint64_t amask = (uint64_t(1) << nact) - 1;
        double cls[5] = {};  // alpha singles, beta singles, alpha-alpha, beta-beta, alpha-beta
        for (const auto& [x, v] : brute.apply(ref)) {
            const auto it = at.find(x);
            if (it == at.end() || x == ref) continue;
            // A moved electron changes two bits, the one it leaves and the one it enters, hence
            // the division by two. The mask separates the alpha bits from the beta bits.
            const int da = __builtin_popcountll((x ^ ref) & amask) / 2,
                      db = __builtin_popcountll((x ^ ref) & ~amask) / 2;
            // The Hamiltonian moves at most two electrons, so what remains after the first four
            // tests is one alpha and one beta electron moved, class 4.
            const int k = da == 1 && db == 0 ? 0 : da == 0 && db == 1 ? 1 : da == 2 ? 2 : db == 2 ? 3 : 4;
            cls[k] += v * cv[it->second] / cv[0];
        }
        // Single replacements are reported in two parts: a1 and b1 carry the one-electron
        // integrals, a2 and b2 the two-electron ones. The brute-force element contains both, so
        // the parts are added before comparing.
        EXPECT_NEAR(sum(t.a1) + sum(t.a2), cls[0], 1e-12);
        EXPECT_NEAR(sum(t.b1) + sum(t.b2), cls[1], 1e-12);
        EXPECT_NEAR(sum(t.aa), cls[2], 1e-12);
        EXPECT_NEAR(sum(t.bb), cls[3], 1e-12);
        EXPECT_NEAR(sum(t.ab), cls[4], 1e-12);
        // Their total is the correlation energy of the root over the reference.
        const double total = sum(t.a1) + sum(t.a2) + sum(t.b1) + sum(t.b2) + sum(t.aa) + sum(t.bb) + sum(t.ab);
        // The first row of H c = E c reads H00 C0 + sum of H0D C(D) = E C0. Divided by C0 it gives
        // E - H00 for the sum of all terms, and this holds on a thinned list too, since E belongs
        // to that list's own matrix.
        EXPECT_NEAR(total, ev[0] - diag[0], 1e-10);
        // The one-electron part of the alpha singles alone.
        double one = 0;
        for (int m = 1; m <= c.na; ++m)
            for (int v = c.na + 1; v <= nact; ++v) {
                uint64_t x = ref;
                int sg = 1;
                // Orbital m is occupied and v empty in the reference, so both steps succeed and
                // their results need no test. The sign they collect is the one the matrix element
                // has with this ordering of operators.
                BruteH::annihilate(x, m - 1, sg);
                BruteH::create(x, v - 1, sg);
                const auto it = at.find(x);
                if (it != at.end()) one += sg * h1[size_t(BruteH::pidx(m, v) - 1)] * cv[it->second] / cv[0];
            }
        EXPECT_NEAR(sum(t.a1), one, 1e-12);
    }
}

TEST(GenciList, IncompleteFamiliesStopTheRun) {
    constexpr int kAbnormal = 911 & 0xFF;
    ENDPAUSE = 0;  // the stop's pause
    // Four open orbitals with two alpha electrons: a family of six, against a one-determinant list
    // with no room for the rest.
    {
        const Space s(4, 2, 2);
        const int32_t sa[2] = {1, 2}, sb[2] = {3, 4};
        const int32_t a = posdet(4, 2, sa, s.table.data()), b = posdet(4, 2, sb, s.table.data());
        auto run = [&] {
            set_unit_stream(6, stderr);
            std::vector<Det> extra;
            // The single integers a and b serve as arrays of length one. With maxfam = 0 the five
            // missing members of the family have nowhere to go, so the check stops the run instead
            // of growing the list.
            spchek(&a, &b, 1, 2, 2, 4, s.table.data(), 0, extra);
            std::exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(kAbnormal), "I NEVER THOUGHT THIS ERROR WOULD OCCUR!!!");
    }
    // The spin of a vector whose largest coefficient sits on an open-shell determinant without its
    // partner in the list.
    {
        const Space s(3, 2, 2);
        const int32_t s12[2] = {1, 2}, s13[2] = {1, 3};
        const int32_t p = posdet(3, 2, s12, s.table.data()), q = posdet(3, 2, s13, s.table.data());
        // The list holds a closed shell, {1, 2} in both strings, and the open-shell determinant
        // {1, 2} with {1, 3}. The partner {1, 3} with {1, 2} is left out on purpose.
        std::vector<int32_t> a{p, p}, b{p, q}, bma(2), bmb(2), bmi(2);
        std::vector<double> key(2);
        int32_t nstra = 0, nstrb = 0;
        gcisrt(a.data(), b.data(), bma.data(), bmb.data(), bmi.data(), 2, s.table.data(), 3, 2, 2, key.data(), nstra,
               nstrb);
        const int32_t orbsym[3] = {1, 1, 1}, prod[1] = {1};
        GciList l;
        l.nact = 3, l.na = 2, l.nb = 2, l.ndet = 2, l.nir = 1;
        l.alpha = a.data(), l.beta = b.data(), l.bma = bma.data(), l.bmb = bmb.data(), l.bmi = bmi.data();
        l.table = s.table.data(), l.orbsym = orbsym, l.prod = prod;
        // Finds the open-shell determinant after the sort by its unequal strings. It gets 0.9 and
        // the closed shell 0.1, because the spin is worked out from the family of the largest
        // coefficient, and the closed shell's family is complete.
        const int open = a[0] == b[0] ? 1 : 0;
        std::vector<double> c(2);
        c[size_t(open)] = 0.9, c[size_t(1 - open)] = 0.1;
        auto run = [&] {
            set_unit_stream(6, stderr);
            double spin = 0;
            gspindet(l, c.data(), 1, 2, &spin);
            std::exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(kAbnormal), "SOMETHING IS WRONG WITH THE LIST");
    }
}
