// The ORMAS pieces of the coupled-perturbed MCSCF: the beta single-replacement lists against a
// brute-force enumeration of every pair of beta strings that differ in one electron.
#include "response/cpmcorm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "ci/ormas.h"
#include "core/format.h"

using namespace korvid;

namespace {

// A partition: orbitals, electrons, irreps of the active orbitals, the first orbital of each
// space and its electron limits; limited: some replacement between free orbitals breaks a limit.
struct Case {
    const char* name;
    int n, na, nb, ngen, istsym;
    std::vector<int32_t> orbsym, mstart, mine, maxe;
    bool limited;
};

const Case CASES[] = {
    {"three spaces, C2V, 3+3 in 6", 6, 3, 3, 2, 1, {1, 3, 4, 1, 2, 3}, {1, 3, 5, 7}, {2, 1, 0}, {4, 4, 1}, true},
    {"three spaces, C2V B2, 3+2 in 6", 6, 3, 2, 2, 4, {1, 4, 1, 3, 2, 4}, {1, 2, 4, 7}, {2, 1, 0}, {2, 4, 1}, true},
    {"three spaces, C1, 2+2 in 6", 6, 2, 2, 0, 1, {1, 1, 1, 1, 1, 1}, {1, 2, 4, 7}, {1, 1, 0}, {2, 3, 1}, true},
    {"two spaces, D2H, 4+3 in 8", 8, 4, 3, 3, 1, {1, 6, 7, 8, 1, 2, 5, 6}, {1, 5, 9}, {5, 0}, {7, 2}, true},
    {"one space, C2V, 3+2 in 6", 6, 3, 2, 2, 1, {1, 3, 1, 4, 2, 1}, {1, 7}, {5}, {5}, false},
    {"two spaces with non-binding limits, C2V, 2+2 in 5", 5, 2, 2, 2, 1, {1, 2, 1, 3, 4}, {1, 3, 6}, {0, 0}, {4, 4},
     false},
    {"no beta electrons, C2V, 2+0 in 5", 5, 2, 0, 2, 1, {1, 2, 1, 3, 4}, {1, 3, 6}, {1, 0}, {2, 1}, false},
    {"every beta orbital filled, C2V, 2+4 in 4", 4, 2, 4, 2, 1, {1, 2, 1, 3}, {1, 3, 5}, {3, 1}, {4, 3}, false},
};

void build(const Case& c, bool fdirct, OrTables& t) {
    const int ns = int(c.mine.size());
    const size_t m = static_cast<size_t>(ns);
    std::vector<int32_t> norb(m), mine = c.mine, maxe = c.maxe, mina(m), maxa(m), minb(m), maxb(m);
    for (int i = 0; i < ns; ++i) norb[size_t(i)] = c.mstart[size_t(i + 1)] - c.mstart[size_t(i)];
    fccheck(6, false, ns, norb.data(), mine.data(), maxe.data(), mina.data(), maxa.data(), minb.data(), maxb.data(),
            c.na, c.nb);
    maktabs(6, false, ns, c.na, c.nb, c.mstart.data(), mina.data(), maxa.data(), minb.data(), maxb.data(), mine.data(),
            maxe.data(), c.orbsym.data(), c.n, c.ngen, c.istsym, fdirct, t);
}

// Every beta string of the tables by its orbitals: global number (from 1) and group.
struct BetaString {
    int number, group;
};
std::map<std::vector<int32_t>, BetaString> beta_strings(const OrTables& t) {
    std::map<std::vector<int32_t>, BetaString> all;
    std::vector<int32_t> s(size_t(t.nb) + 1);
    int number = 0;
    for (int gb = 1; gb <= t.ngb; ++gb) {
        const int32_t* o = t.occb.data() + size_t(gb - 1) * t.nspace;
        resetde(o, t.nspace, t.nb, t.mstart.data(), s.data());
        for (int k = t.igstb[size_t(gb - 1)]; k < t.igstb[size_t(gb)]; ++k) {
            all[std::vector<int32_t>(s.begin(), s.begin() + t.nb)] = {++number, gb};
            moveup2(o, t.nspace, t.nb, t.mstart.data(), s.data());
        }
    }
    return all;
}

// One replacement: target group, sign, pair index, ix, k, l, target irrep.
using Entry = std::tuple<int, int, int, int, int, int, int>;

struct Lists {
    int64_t n = 0;
    std::vector<int32_t> tg, sg, pi, ix, e, orb;
};
void make_lists(const OrTables& t, int64_t nb1ex, Lists& l) {
    l.n = nb1ex;
    const size_t m = size_t(std::max<int64_t>(nb1ex, 1));
    l.tg.assign(m, 0), l.sg.assign(m, 0), l.pi.assign(m, 0), l.ix.assign(m, 0), l.orb.assign(2 * m, 0);
    l.e.assign(size_t(t.nir + 1) * (t.nstrb + 1), -7);
    fcpsup(6, t, nb1ex, l.tg.data(), l.sg.data(), l.pi.data(), l.ix.data(), l.e.data(), l.orb.data());
}

}  // namespace

TEST(CpmcOrmas, BetaReplacementListsEqualTheBruteForceEnumeration) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        OrTables t;
        build(c, false, t);
        const auto strings = beta_strings(t);
        ASSERT_EQ(int(strings.size()), t.nstrb);
        std::vector<std::vector<int32_t>> by_number(size_t(t.nstrb) + 1);
        for (const auto& [s, bs] : strings) by_number[size_t(bs.number)] = s;

        // Every k -> l > k of every string whose result is a string of the limits.
        std::vector<std::vector<Entry>> want(size_t(t.nstrb) + 1);
        int64_t total = 0, free_pairs = 0;
        for (int b = 1; b <= t.nstrb; ++b) {
            const auto& s = by_number[size_t(b)];
            for (int p = 0; p < t.nb; ++p)
                for (int l = s[size_t(p)] + 1; l <= t.nact; ++l) {
                    if (std::find(s.begin(), s.end(), l) != s.end()) continue;
                    ++free_pairs;
                    std::vector<int32_t> r = s;
                    r[size_t(p)] = l;
                    std::sort(r.begin(), r.end());
                    const auto it = strings.find(r);
                    if (it == strings.end()) continue;
                    int between = 0;
                    for (int32_t o : s) between += o > s[size_t(p)] && o < l;
                    const int tgt = it->second.number;
                    want[size_t(b)].emplace_back(it->second.group, between % 2 ? -1 : 1, l * (l - 1) / 2 + s[size_t(p)],
                                                 t.iposb[size_t(tgt - 1)], s[size_t(p)], l, t.isymb[size_t(tgt - 1)]);
                    ++total;
                }
        }
        EXPECT_EQ(total, t.nbexc);
        EXPECT_EQ(c.limited, free_pairs > total);

        Lists got;
        make_lists(t, t.nbexc, got);
        const int ld = t.nir + 1;
        auto e = [&](int s, int b) { return got.e[size_t(s - 1) + size_t(ld) * (b - 1)]; };
        EXPECT_EQ(e(1, 1), 1);
        EXPECT_EQ(e(1, t.nstrb + 1), total + 1);
        for (int b = 1; b <= t.nstrb; ++b) {
            SCOPED_TRACE(b);
            if (b < t.nstrb) {
                EXPECT_EQ(e(ld, b), e(1, b + 1));
            }
            std::vector<Entry> have;
            for (int s = 1; s <= t.nir; ++s) {
                ASSERT_LE(e(s, b), e(s + 1, b));
                for (int x = e(s, b); x < e(s + 1, b); ++x) {
                    const size_t a = size_t(x - 1);
                    if (x > e(s, b)) {
                        EXPECT_LE(got.ix[a - 1], got.ix[a]) << "irrep block " << s << " not sorted on ix";
                    }
                    have.emplace_back(got.tg[a], got.sg[a], got.pi[a], got.ix[a], got.orb[a],
                                      got.orb[a + size_t(got.n)], s);
                }
            }
            auto w = want[size_t(b)];
            std::sort(w.begin(), w.end());
            std::sort(have.begin(), have.end());
            EXPECT_EQ(have, w);
        }
    }
}

TEST(CpmcOrmas, BetaReplacementCountOtherThanTheCallersStopsTheRun) {
    set_unit_stream(6, stderr);
    // A count too large (the lists end early), too small (the lists would overrun), and a count
    // of one where there is no beta electron.
    const struct {
        int c;
        int64_t off;
    } runs[] = {{0, 1}, {0, -1}, {4, -1}, {6, 1}};
    for (const auto& r : runs) {
        const Case& c = CASES[r.c];
        SCOPED_TRACE(c.name);
        OrTables t;
        build(c, false, t);
        Lists got;
        EXPECT_EXIT(make_lists(t, t.nbexc + r.off, got), ::testing::ExitedWithCode(911 & 255),
                    "\n ERROR IN CALCULATION OF SINGLE BETA EXCITES !!! ");
    }
}
