// The contractions of the in-memory nuclear integral lists: the forms that carry a run's target in
// a register, and the electron-nucleus blocks with their cut-off holes, must give every element
// the same additions in the same order as the plain loop, so the results are equal to the last
// bit, also where an integral updates its own ij through another position ((ii|ii), (ij|ii), ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// Electron-nucleus list by quartet: random quartet blocks over a few nuclear and electronic
// shells, with values under the cut-off scattered through them (holes), whole rows and columns
// cut, a block kept only along its diagonal (stored a row at a time) and one with nothing kept.
// The same nuclear and electronic pairs recur over the quartets, so the fields' elements take
// terms from many blocks. The list must give back its integrals in the quartet's walk order, and
// both fields, by the vector and the portable forms, the bits of the plain loop over that order.
struct ElnuQuartet {
    std::vector<double> g;  // nr x nc, row-major
    std::vector<int64_t> roff, coff;
    std::vector<uint32_t> rpos, cpos;  // rpos with the diagonal mark in the top bit
};

template <class Pos>
Pos narrow_pos(uint32_t p) {
    if constexpr (sizeof(Pos) == 2) return Pos((p & 0x7fffu) | (p >> 31 ? 0x8000u : 0u));
    return Pos(p);
}

template <class Pos>
void check_elnu_blocks() {
    std::mt19937 rng(169);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double cutoff = 0.3, scale = 1.5;
    // Nuclear shells of 1 and 3 functions, electronic ones of 1, 4 and 6: pairs (i >= j) of two
    // shells, or of one shell with itself (a triangle).
    const std::vector<std::pair<int, int>> nshell{{1, 1}, {2, 3}, {5, 3}}, eshell{{1, 1}, {2, 4}, {6, 6}, {12, 6}};
    auto pairs = [](std::pair<int, int> a, std::pair<int, int> b, bool mark, std::vector<uint32_t>& pos) {
        pos.clear();
        for (int x = 0; x < a.second; ++x)
            for (int y = 0; y < (a == b ? x + 1 : b.second); ++y) {
                const int i = a.first + x, j = b.first + y;
                pos.push_back(uint32_t(tri0(i, j)) | (mark && i == j ? 0x80000000u : 0u));
            }
    };
    std::vector<ElnuQuartet> qs;
    for (size_t a = 0; a < nshell.size(); ++a)
        for (size_t b = 0; b <= a; ++b)
            for (size_t c = 0; c < eshell.size(); ++c)
                for (size_t d = 0; d <= c; ++d) {
                    ElnuQuartet q;
                    pairs(nshell[a], nshell[b], true, q.rpos);
                    pairs(eshell[c], eshell[d], false, q.cpos);
                    const size_t nr = q.rpos.size(), nc = q.cpos.size();
                    for (size_t r = 0; r < nr; ++r) q.roff.push_back(int64_t(r * nc));
                    for (size_t k = 0; k < nc; ++k) q.coff.push_back(int64_t(k));
                    q.g.resize(nr * nc);
                    for (double& v : q.g) v = u(rng);
                    const size_t kind = qs.size() % 5;
                    if (kind == 1 && nr > 1)  // the first row cut
                        for (size_t k = 0; k < nc; ++k) q.g[k] = 0.1 * q.g[k];
                    if (kind == 2 && nc > 1)  // the last column cut
                        for (size_t r = 0; r < nr; ++r) q.g[r * nc + nc - 1] = 0.0;
                    if (kind == 3 && nr > 2 && nc > 2)  // the diagonal only: stored row by row
                        for (size_t r = 0; r < nr; ++r)
                            for (size_t k = 0; k < nc; ++k)
                                if (r != k) q.g[r * nc + k] = 0.2 * q.g[r * nc + k];
                    if (qs.size() == 7)  // nothing kept
                        for (double& v : q.g) v = 0.25 * v;
                    qs.push_back(q);
                }
    // The walk's integrals: rows outer, columns inner, the ones that reach the cut-off.
    struct Integral {
        double x;
        uint32_t a, b;
    };
    std::vector<Integral> want;
    for (const ElnuQuartet& q : qs)
        for (size_t r = 0; r < q.rpos.size(); ++r)
            for (size_t k = 0; k < q.cpos.size(); ++k) {
                const double v = q.g[q.roff[r] + q.coff[k]];
                if (!(std::fabs(v) < cutoff)) want.push_back({v * scale, q.rpos[r], q.cpos[k]});
            }
    ElnuBlocks<Pos> list;
    size_t split = 0;
    for (size_t t = 0; t < qs.size(); ++t) {
        const ElnuQuartet& q = qs[t];
        std::vector<Pos> rp, cp;
        for (uint32_t v : q.rpos) rp.push_back(narrow_pos<Pos>(v));
        for (uint32_t v : q.cpos) cp.push_back(narrow_pos<Pos>(v));
        const size_t shapes = list.shape.size();
        const int64_t n = list.add_quartet(q.g.data(), q.roff.data(), rp.data(), int(rp.size()), q.coff.data(),
                                           cp.data(), int(cp.size()), scale, cutoff, size_t(1) << 20);
        size_t kept = 0;
        for (double v : q.g) kept += !(std::fabs(v) < cutoff);
        EXPECT_EQ(n, int64_t(kept)) << t;
        if (t == 7) {
            EXPECT_EQ(n, 0);
        }
        if (list.shape.size() > shapes + 1) ++split;
        // No room: nothing added.
        const ElnuBlocks<Pos> before = list;
        if (n > 0) {
            EXPECT_EQ(list.add_quartet(q.g.data(), q.roff.data(), rp.data(), int(rp.size()), q.coff.data(), cp.data(),
                                       int(cp.size()), scale, cutoff, list.x.size()),
                      -1);
        }
        EXPECT_EQ(list.x, before.x);
        EXPECT_EQ(list.shape, before.shape);
    }
    EXPECT_GT(split, 0u);
    ASSERT_EQ(list.count, want.size());
    EXPECT_LT(list.x.size(), 2 * want.size());
    std::vector<Integral> got;
    list.each([&](double x, Pos a, Pos b) { got.push_back({x, uint32_t(a), uint32_t(b)}); });
    ASSERT_EQ(got.size(), want.size());
    for (size_t e = 0; e < want.size(); ++e) {
        EXPECT_EQ(std::memcmp(&got[e].x, &want[e].x, sizeof(double)), 0) << e;
        EXPECT_EQ(got[e].a, want[e].a & 0x7fffffffu) << e;
        EXPECT_EQ(got[e].b, want[e].b) << e;
    }
    // The fields from +0 and from other values.
    const size_t l2n = size_t(tri0(7, 7) + 1), l2e = size_t(tri0(17, 17) + 1);
    std::vector<double> d(l2e), p(l2n), d2(l2e);
    for (auto& v : d) v = u(rng);
    for (auto& v : p) v = u(rng);
    std::vector<bool> ediag(l2e, false);
    for (int i = 1; i <= 17; ++i) ediag[size_t(tri0(i, i))] = true;
    for (size_t t = 0; t < l2e; ++t) d2[t] = (ediag[t] ? 1.0 : 2.0) * d[t];
    for (int start = 0; start < 2; ++start) {
        std::vector<double> fn0(l2n, 0.0), fe0(l2e, 0.0);
        if (start)
            for (auto* f : {&fn0, &fe0})
                for (auto& v : *f) v = u(rng);
        std::vector<double> fn = fn0, fe = fe0;
        for (const Integral& t : want) {
            const uint32_t ij = t.a & 0x7fffffffu, kl = t.b;
            fn[ij] -= (ediag[kl] ? 1.0 : 2.0) * t.x * d[kl];
            fe[kl] -= ((t.a >> 31) ? 1.0 : 2.0) * t.x * p[ij];
        }
        for (bool vector : {false, true}) {
            if (vector && !CPU_AVX2) continue;
            std::vector<double> gn = fn0, ge = fe0;
            elnu_on_nuclei(list, d2.data(), gn.data(), vector);
            elnu_on_electrons(list, p.data(), ge.data(), vector);
            EXPECT_TRUE(same_bits(fn, gn)) << start << vector;
            EXPECT_TRUE(same_bits(fe, ge)) << start << vector;
        }
    }
}

TEST(NuclearListKernels, ElectronNucleusBlocksGiveTheWalkAndThePlainLoopsBits) {
    check_elnu_blocks<uint16_t>();
    check_elnu_blocks<uint32_t>();
    if (!CPU_AVX2) std::printf("no AVX2 on this machine: the portable forms only were checked\n");
}

}  // namespace
}  // namespace korvid
