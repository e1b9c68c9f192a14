// The contractions of the in-memory nuclear integral lists: the forms that carry a run's target in
// a register (two runs side by side in the electron-nucleus pass) must give every element the
// same additions in the same order as the plain loop, so the results are equal to the last bit,
// also where an integral updates its own ij through another position ((ii|ii), (ij|ii), ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "neo/nuclist_kernels.h"

namespace korvid {
namespace {

int64_t tri0(int i, int j) { return i >= j ? int64_t(i) * (i - 1) / 2 + j - 1 : int64_t(j) * (j - 1) / 2 + i - 1; }

struct NunuCase {
    std::vector<double> x;
    std::vector<int32_t> pos;  // six an integral: ij, kl, ik, il, jk, jl
};

// All canonical quartets of n functions (i >= j, k >= l, ij >= kl) with l innermost, as the
// quartet loop gives them, or with k innermost (l fixed over a run, as over an s shell of l),
// random values.
NunuCase nunu_case(int n, bool k_inner, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    NunuCase c;
    auto add = [&](int i, int j, int k, int l) {
        c.x.push_back(u(rng));
        for (int64_t t : {tri0(i, j), tri0(k, l), tri0(i, k), tri0(i, l), tri0(j, k), tri0(j, l)})
            c.pos.push_back(int32_t(t));
    };
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            if (!k_inner) {
                for (int k = 1; k <= i; ++k)
                    for (int l = 1; l <= (k == i ? j : k); ++l) add(i, j, k, l);
                continue;
            }
            for (int l = 1; l <= i; ++l)
                for (int k = l; k <= i; ++k)
                    if (k < i || l <= j) add(i, j, k, l);
        }
    return c;
}

void nunu_plain(const NunuCase& c, const double* p, double* k) {
    for (size_t e = 0; e < c.x.size(); ++e) {
        const int32_t* q = &c.pos[6 * e];
        const double x = c.x[e];
        k[q[0]] += 2 * x * p[q[1]];
        k[q[1]] += 2 * x * p[q[0]];
        k[q[2]] -= x * p[q[5]];
        k[q[3]] -= x * p[q[4]];
        k[q[4]] -= x * p[q[3]];
        k[q[5]] -= x * p[q[2]];
    }
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(NuclearListKernels, NucleusNucleusRunsEqualThePlainLoopToTheBit) {
    std::mt19937 rng(184);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Over the cases every register form must run.
    size_t longest = 0, triples = 0, triples_l = 0;
    for (const auto& [n, k_inner] : {std::pair{1, false}, {3, false}, {7, false}, {3, true}, {7, true}}) {
        const NunuCase c = nunu_case(n, k_inner, rng);
        const size_t l2 = size_t(n) * (n + 1) / 2;
        std::vector<double> p(l2), k0(l2);
        for (auto& v : p) v = u(rng);
        for (auto& v : k0) v = u(rng);  // the contraction adds to what k holds
        std::vector<uint16_t> pos16(c.pos.begin(), c.pos.end());
        const std::vector<uint32_t> runs = nunu_runs(c.pos.data(), c.x.size());
        ASSERT_EQ(runs, nunu_runs(pos16.data(), c.x.size())) << n;
        ASSERT_FALSE(runs.empty());
        // Each run shares its ij (a tagged run also ik and jk, or il and jl), and none of its
        // integrals updates a carried element a second time.
        size_t start = 0;
        for (uint32_t tagged : runs) {
            const size_t end = tagged & ~kNunuTags;
            const bool triple = (tagged & kNunuTags) != 0;
            ASSERT_NE(tagged & kNunuTags, kNunuTags);
            const int a = (tagged & kNunuTriple) ? 2 : 3;
            ASSERT_GT(end, start);
            if (triple) {
                ++(a == 2 ? triples : triples_l);
                EXPECT_GT(end - start, 1u);
            } else {
                longest = std::max<size_t>(longest, end - start);
            }
            for (size_t e = start; e < end && end - start > 1; ++e) {
                const int32_t* r = &c.pos[6 * e];
                EXPECT_EQ(r[0], c.pos[6 * start]);
                for (int s = 1; s < 6; ++s) EXPECT_NE(r[s], r[0]) << n << " " << e;
                if (!triple) continue;
                EXPECT_EQ(r[a], c.pos[6 * start + a]);
                EXPECT_EQ(r[a + 2], c.pos[6 * start + a + 2]);
                EXPECT_NE(r[a], r[a + 2]);
                for (int s = 1; s < 6; ++s) {
                    if (s == a || s == a + 2) continue;
                    EXPECT_NE(r[s], r[a]) << n << " " << e;
                    EXPECT_NE(r[s], r[a + 2]) << n << " " << e;
                }
            }
            start = end;
        }
        EXPECT_EQ(start, c.x.size());

        std::vector<double> want = k0, wide = k0, narrow = k0;
        nunu_plain(c, p.data(), want.data());
        nunu_contract(c.x, c.pos.data(), runs, p.data(), wide.data());
        nunu_contract(c.x, pos16.data(), runs, p.data(), narrow.data());
        EXPECT_TRUE(same_bits(want, wide)) << n << k_inner;
        EXPECT_TRUE(same_bits(want, narrow)) << n << k_inner;
    }
    EXPECT_GT(longest, 1u) << "no run carries ij alone in the register";
    EXPECT_GT(triples, 0u) << "no run carries ij, ik and jk";
    EXPECT_GT(triples_l, 0u) << "no run carries ij, il and jl";
}

// Functions on three centres (0, 0, 0, 1, 1, 2, 2): the integrals with ij on one centre and kl
// on another carry that pair of centres as their block, and their runs keep to it. Where a block
// of the density is zero, the contraction leaves out the exchange updates of that block's runs
// and still equals the full loop to the bit; where the density is not zero there, a block given as
// zero shows that those updates are left out (the result is the Coulomb part alone there).
TEST(NuclearListKernels, ZeroDensityBlocksTakeOnlyTheCoulombUpdates) {
    std::mt19937 rng(65);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = 7, nc = 3;
    const int centre[n] = {0, 0, 0, 1, 1, 2, 2};
    std::vector<uint8_t> block_of(nc * nc, kNunuNoBlock);
    block_of[1 * nc + 0] = block_of[0 * nc + 1] = 0;
    block_of[2 * nc + 0] = block_of[0 * nc + 2] = 1;
    block_of[2 * nc + 1] = block_of[1 * nc + 2] = 2;
    const size_t l2 = size_t(n) * (n + 1) / 2;
    for (const bool k_inner : {false, true}) {
        const NunuCase c = nunu_case(n, k_inner, rng);
        // The functions of each integral back from its positions ij and kl.
        auto fn = [&](int32_t t, int& i, int& j) {
            for (i = 1; int64_t(i) * (i + 1) / 2 <= t; ++i) {
            }
            j = int(t - int64_t(i) * (i - 1) / 2) + 1;
        };
        std::vector<uint8_t> blk;
        size_t in_blocks = 0;
        for (size_t e = 0; e < c.x.size(); ++e) {
            int i, j, k, l;
            fn(c.pos[6 * e], i, j);
            fn(c.pos[6 * e + 1], k, l);
            const int ci = centre[i - 1], ck = centre[k - 1];
            const bool two = ci == centre[j - 1] && ck == centre[l - 1] && ci != ck;
            blk.push_back(two ? block_of[ci * nc + ck] : kNunuNoBlock);
            in_blocks += two;
        }
        ASSERT_GT(in_blocks, 0u);
        const std::vector<uint32_t> runs = nunu_runs(c.pos.data(), c.x.size(), blk.data());
        std::vector<uint8_t> run_blk;
        size_t start = 0;
        for (const uint32_t tagged : runs) {
            const size_t end = tagged & ~kNunuTags;
            for (size_t e = start; e < end; ++e) EXPECT_EQ(blk[e], blk[start]) << e;
            run_blk.push_back(blk[start]);
            start = end;
        }
        ASSERT_EQ(start, c.x.size());
        // Blocks 0-1 and 0-2 of the density zero (-0 among them), 1-2 not.
        std::vector<double> p(l2), k0(l2, 0.0);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) {
                const int a = centre[i - 1], b = centre[j - 1];
                p[tri0(i, j)] = (a != b && (a == 0 || b == 0)) ? ((i + j) % 2 ? -0.0 : 0.0) : u(rng);
            }
        bool zero[256];
        nunu_zero_blocks(p.data(), n, centre, nc, block_of.data(), zero);
        EXPECT_TRUE(zero[0]);
        EXPECT_TRUE(zero[1]);
        EXPECT_FALSE(zero[2]);
        EXPECT_FALSE(zero[kNunuNoBlock]);
        std::vector<uint16_t> pos16(c.pos.begin(), c.pos.end());
        std::vector<double> want = k0, wide = k0, narrow = k0;
        nunu_plain(c, p.data(), want.data());
        nunu_contract(c.x, c.pos.data(), runs, p.data(), wide.data(), run_blk.data(), zero);
        nunu_contract(c.x, pos16.data(), runs, p.data(), narrow.data(), run_blk.data(), zero);
        EXPECT_TRUE(same_bits(want, wide)) << k_inner;
        EXPECT_TRUE(same_bits(want, narrow)) << k_inner;
        // Block 1-2 given as zero although it is not: its runs make their Coulomb updates only.
        zero[2] = true;
        std::vector<double> coulomb = k0, skipped = k0;
        for (size_t e = 0; e < c.x.size(); ++e) {
            const int32_t* q = &c.pos[6 * e];
            const double x = c.x[e];
            coulomb[q[0]] += 2 * x * p[q[1]];
            coulomb[q[1]] += 2 * x * p[q[0]];
            if (blk[e] == 2) continue;
            coulomb[q[2]] -= x * p[q[5]];
            coulomb[q[3]] -= x * p[q[4]];
            coulomb[q[4]] -= x * p[q[3]];
            coulomb[q[5]] -= x * p[q[2]];
        }
        nunu_contract(c.x, c.pos.data(), runs, p.data(), skipped.data(), run_blk.data(), zero);
        EXPECT_TRUE(same_bits(coulomb, skipped)) << k_inner;
        EXPECT_FALSE(same_bits(want, skipped)) << k_inner;
    }
}

// Electron-nucleus list: nuclear pair ij and electronic pair kl an integral, the top bit of a
// position marking a diagonal pair; the nuclear pair outermost, as the quartet loop gives them,
// then the same pairs again in another order, so a nuclear pair's runs are not all adjacent.
TEST(NuclearListKernels, ElectronNucleusPassesEqualThePlainLoopToTheBit) {
    std::mt19937 rng(169);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int nn = 4, ne = 5;
    const int64_t l2n = nn * (nn + 1) / 2, l2e = ne * (ne + 1) / 2;
    std::vector<double> x;
    std::vector<uint16_t> q16;
    std::vector<uint32_t> q32;
    auto add = [&](int i, int j, int k, int l) {
        x.push_back(u(rng));
        const uint32_t a = uint32_t(tri0(i, j)), b = uint32_t(tri0(k, l));
        q32.push_back(a | (i == j ? 0x80000000u : 0u));
        q32.push_back(b | (k == l ? 0x80000000u : 0u));
        q16.push_back(uint16_t(a | (i == j ? 0x8000u : 0u)));
        q16.push_back(uint16_t(b | (k == l ? 0x8000u : 0u)));
    };
    for (int i = 1; i <= nn; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= ne; ++k)
                for (int l = 1; l <= k; ++l)
                    if (u(rng) >= -0.6) add(i, j, k, l);  // the rest screened out: runs of uneven length
    for (int j = nn; j >= 1; --j)
        for (int i = nn; i >= j; --i)
            for (int k = 1; k <= 2; ++k) add(i, j, k, 1);
    // The runs cover the list, each shares its nuclear pair, and adjacent runs never do.
    const std::vector<uint32_t> runs = elnu_runs(q16.data(), x.size());
    ASSERT_EQ(runs, elnu_runs(q32.data(), x.size()));
    size_t start = 0, longest = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        ASSERT_GT(runs[r], start);
        for (size_t e = start; e < runs[r]; ++e) EXPECT_EQ(q16[2 * e] & 0x7fff, q16[2 * start] & 0x7fff);
        if (r > 0) {
            EXPECT_NE(q16[2 * start] & 0x7fff, q16[2 * (start - 1)] & 0x7fff);
        }
        longest = std::max<size_t>(longest, runs[r] - start);
        start = runs[r];
    }
    EXPECT_EQ(start, x.size());
    EXPECT_GT(longest, 1u);
    std::vector<double> d(l2e), p(l2n), fn0(l2n), fe0(l2e);
    for (auto& v : d) v = u(rng);
    for (auto& v : p) v = u(rng);
    for (auto& v : fn0) v = u(rng);
    for (auto& v : fe0) v = u(rng);
    auto plain = [&](int a, int b, const std::vector<double>& from, std::vector<double>& to) {
        for (size_t e = 0; e < x.size(); ++e) {
            const uint32_t ta = q32[2 * e + a] & 0x7fffffffu, tb = q32[2 * e + b] & 0x7fffffffu;
            to[ta] -= ((q32[2 * e + b] >> 31) ? 1.0 : 2.0) * x[e] * from[tb];
        }
    };
    std::vector<double> want = fn0;
    plain(0, 1, d, want);
    // An odd and an even number of runs (the last run alone, or paired), and runs that do not
    // belong to the list (the plain loop).
    const std::vector<uint32_t> odd(runs.begin(), runs.end() - 1);
    for (const auto* rs : {&runs, &odd}) {
        const size_t m = rs->back();
        const std::vector<double> xs(x.begin(), x.begin() + m);
        std::vector<double> part = fn0;
        for (size_t e = 0; e < m; ++e) {
            const uint32_t ta = q32[2 * e] & 0x7fffffffu, tb = q32[2 * e + 1] & 0x7fffffffu;
            part[ta] -= ((q32[2 * e + 1] >> 31) ? 1.0 : 2.0) * x[e] * d[tb];
        }
        std::vector<double> wide = fn0, narrow = fn0;
        elnu_pass(xs, q32.data(), *rs, 0, 1, d.data(), d.size(), wide.data());
        elnu_pass(xs, q16.data(), *rs, 0, 1, d.data(), d.size(), narrow.data());
        EXPECT_TRUE(same_bits(part, wide)) << rs->size();
        EXPECT_TRUE(same_bits(part, narrow)) << rs->size();
    }
    EXPECT_NE(runs.size() % 2, odd.size() % 2);
    std::vector<double> stale = fn0;
    elnu_pass(x, q16.data(), odd, 0, 1, d.data(), d.size(), stale.data());
    EXPECT_TRUE(same_bits(want, stale));
    std::vector<double> wante = fe0, widee = fe0, narrowe = fe0;
    plain(1, 0, p, wante);
    elnu_pass(x, q32.data(), runs, 1, 0, p.data(), p.size(), widee.data());
    elnu_pass(x, q16.data(), runs, 1, 0, p.data(), p.size(), narrowe.data());
    EXPECT_TRUE(same_bits(wante, widee));
    EXPECT_TRUE(same_bits(wante, narrowe));
    // An empty list leaves the field as it was.
    std::vector<double> none = fn0;
    elnu_pass(std::vector<double>{}, q16.data(), std::vector<uint32_t>{}, 0, 1, d.data(), d.size(), none.data());
    EXPECT_TRUE(same_bits(none, fn0));
}

}  // namespace
}  // namespace korvid
