// Page bank: blocks that never overlap and keep what is written into them, freed runs taken
// again (the same pages), joined runs serving a larger block, pages given back on request (all of
// them, or all but the largest run's), and the vector allocator's split between the bank and the
// heap; a table cleared by writing only its elements that are not zero.
#include "core/pagebank.h"
#include "core/zero_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace korvid;

namespace {

constexpr size_t MB = size_t(1) << 20;

struct Held {
    double* p = nullptr;
    size_t bytes = 0;
    double tag = 0;
};

// Every word of the block gets the block's tag plus its index (every 512th word, the first and
// the last: enough to see another block written over it).
void stamp(const Held& h) {
    const size_t n = h.bytes / sizeof(double);
    for (size_t i = 0; i < n; i += 512) h.p[i] = h.tag + double(i);
    h.p[n - 1] = h.tag - 1;
}
bool intact(const Held& h) {
    const size_t n = h.bytes / sizeof(double);
    for (size_t i = 0; i < n; i += 512)
        if (h.p[i] != h.tag + double(i)) return false;
    return h.p[n - 1] == h.tag - 1;
}

Held take(size_t bytes, double tag) {
    Held h{static_cast<double*>(bank_take(bytes)), bytes, tag};
    stamp(h);
    return h;
}

bool disjoint(const std::vector<Held>& live) {
    for (size_t i = 0; i < live.size(); ++i)
        for (size_t j = i + 1; j < live.size(); ++j) {
            const char *a = reinterpret_cast<const char*>(live[i].p), *b = reinterpret_cast<const char*>(live[j].p);
            if (a < b + live[j].bytes && b < a + live[i].bytes) return false;
        }
    return true;
}

TEST(PageBank, BlocksStayApartAndKeepTheirContentsThroughTakesAndGives) {
    const BankState before = bank_state();
    std::mt19937 rng(206);
    std::uniform_int_distribution<int> size_mb(16, 72);
    std::vector<Held> live;
    double tag = 1e6;
    for (int step = 0; step < 60; ++step) {
        // Mostly takes while few are held, mostly gives when many are: the free runs split,
        // join and are taken again in every order.
        const bool give = !live.empty() && (live.size() >= 6 || rng() % 3 == 0);
        if (give) {
            const size_t k = rng() % live.size();
            ASSERT_TRUE(intact(live[k])) << "step " << step;
            bank_give(live[k].p, live[k].bytes);
            live.erase(live.begin() + long(k));
        } else {
            // Sizes that are not whole 2-MB units as well as ones that are.
            const size_t bytes = size_t(size_mb(rng)) * MB + (rng() % 2 ? 0 : 4096 * (rng() % 300 + 1));
            live.push_back(take(bytes, tag += 1e6));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(live.back().p) % 4096, 0u);
        }
        ASSERT_TRUE(disjoint(live)) << "step " << step;
        for (const Held& h : live) ASSERT_TRUE(intact(h)) << "step " << step;
    }
    for (const Held& h : live) bank_give(h.p, h.bytes);
    EXPECT_EQ(bank_state().used, before.used);
}

TEST(PageBank, AGivenBlockIsTakenAgainAtTheSameAddress) {
    // The first fit of a request depends only on the free runs, which a give puts back as they
    // were: the same pages serve the next request of the size.
    void* a = bank_take(40 * MB);
    std::memset(a, 1, 40 * MB);
    bank_give(a, 40 * MB);
    void* b = bank_take(40 * MB);
    EXPECT_EQ(a, b);
    bank_give(b, 40 * MB);
}

TEST(PageBank, NeighbouringRunsJoinToServeALargerBlock) {
    // Four blocks carved from one run, each larger than any other slab so that only that run
    // holds them. With the fourth still held (the slab cannot simply grow anew), the first three
    // given back middle first, then the last, then the first must join into one run again: a
    // block as large as the three fits where they were, nothing new mapped.
    ASSERT_EQ(bank_state().used, 0u);
    const size_t piece = (bank_state().mapped / (2 * MB) + 16) * (2 * MB);
    void* whole = bank_take(4 * piece);
    bank_give(whole, 4 * piece);
    char* x = static_cast<char*>(bank_take(piece));
    char* y = static_cast<char*>(bank_take(piece));
    char* z = static_cast<char*>(bank_take(piece));
    char* w = static_cast<char*>(bank_take(piece));
    ASSERT_EQ(x, static_cast<char*>(whole));
    ASSERT_EQ(y, x + piece);
    ASSERT_EQ(z, y + piece);
    ASSERT_EQ(w, z + piece);
    bank_give(y, piece);
    bank_give(z, piece);
    bank_give(x, piece);
    const BankState st = bank_state();
    EXPECT_EQ(st.used, piece);
    void* again = bank_take(3 * piece);
    EXPECT_EQ(again, whole);
    EXPECT_EQ(bank_state().mapped, st.mapped);
    EXPECT_EQ(bank_state().slabs, st.slabs);
    bank_give(again, 3 * piece);
    // The held block's neighbour on the other side: all four join with it given back.
    bank_give(w, piece);
    void* all = bank_take(4 * piece);
    EXPECT_EQ(all, whole);
    EXPECT_EQ(bank_state().slabs, st.slabs);
    bank_give(all, 4 * piece);
}

TEST(PageBank, AnUnusedSlabGrowsInsteadOfANewOneBeingMapped) {
    // With every block back, a request larger than all the bank holds grows a slab with nothing
    // in use (keeping its pages) rather than mapping another beside it.
    bank_give(bank_take(16 * MB), 16 * MB);
    const BankState st = bank_state();
    ASSERT_EQ(st.used, 0u);
    ASSERT_GE(st.slabs, 1);
    const size_t big = st.mapped + 64 * MB;
    auto* p = static_cast<char*>(bank_take(big));
    p[0] = p[big - 1] = 7;
    const BankState grown = bank_state();
    EXPECT_EQ(grown.slabs, st.slabs);
    EXPECT_EQ(grown.used, big);
    EXPECT_LE(grown.mapped, st.mapped + big);
    bank_give(p, big);
    EXPECT_EQ(bank_state().used, 0u);
}

TEST(PageBank, TheLargestUnusedSlabGrowsAndKeepsItsPages) {
    // A smaller and then a larger block in slabs of their own, both given back, then a request
    // larger than either: the slab that grows is the larger one, with what was written into it.
    ASSERT_EQ(bank_state().used, 0u);
    const size_t piece = (bank_state().mapped / (2 * MB) + 16) * (2 * MB);
    auto* small = static_cast<unsigned char*>(bank_take(piece));
    auto* big = static_cast<unsigned char*>(bank_take(2 * piece));
    small[0] = small[piece - 1] = 0xCD;
    big[0] = big[2 * piece - 1] = 0xAB;
    bank_give(small, piece);
    bank_give(big, 2 * piece);
    auto* all = static_cast<unsigned char*>(bank_take(3 * piece));
    EXPECT_EQ(all[0], 0xAB);
    EXPECT_EQ(all[2 * piece - 1], 0xAB);
    EXPECT_EQ(all[3 * piece - 1], 0);
    bank_give(all, 3 * piece);
}

TEST(PageBank, ReleasedFreeRunsComeBackAsZeroPages) {
    auto* p = static_cast<unsigned char*>(bank_take(24 * MB));
    std::memset(p, 0xAB, 24 * MB);
    bank_give(p, 24 * MB);
    bank_release_free();
    auto* q = static_cast<unsigned char*>(bank_take(24 * MB));
    ASSERT_EQ(p, q);
    // The system's pages are gone: what comes back is fresh zero pages, not the old contents.
    for (size_t i = 0; i < 24 * MB; i += 4096) ASSERT_EQ(q[i], 0) << i;
    bank_give(q, 24 * MB);
}

TEST(PageBank, ReleasingAllButTheLargestRunKeepsThatRunsPages) {
    // Two blocks in slabs of their own (each larger than all the bank held before), given back:
    // the larger run keeps what was written into it, the other comes back as zero pages.
    ASSERT_EQ(bank_state().used, 0u);
    const size_t piece = (bank_state().mapped / (2 * MB) + 16) * (2 * MB);
    auto* big = static_cast<unsigned char*>(bank_take(2 * piece));
    auto* small = static_cast<unsigned char*>(bank_take(piece));
    big[0] = big[2 * piece - 1] = 0xAB;
    small[0] = small[piece - 1] = 0xCD;
    bank_give(big, 2 * piece);
    bank_give(small, piece);
    bank_release_free_but_largest();
    auto* big2 = static_cast<unsigned char*>(bank_take(2 * piece));
    auto* small2 = static_cast<unsigned char*>(bank_take(piece));
    ASSERT_EQ(big2, big);
    ASSERT_EQ(small2, small);
    EXPECT_EQ(big2[0], 0xAB);
    EXPECT_EQ(big2[2 * piece - 1], 0xAB);
    EXPECT_EQ(small2[0], 0);
    EXPECT_EQ(small2[piece - 1], 0);
    bank_give(big2, 2 * piece);
    bank_give(small2, piece);
}

TEST(PageBank, VectorsTakeLargeStorageFromTheBankAndSmallFromTheHeap) {
    const size_t used0 = bank_state().used;
    {
        BankVector<double> small(1000, 2.5);
        EXPECT_EQ(bank_state().used, used0);
        LargeVector big(kBankMinBytes / sizeof(double), 0.0);
        EXPECT_GE(bank_state().used, used0 + kBankMinBytes);
        for (size_t i = 0; i < big.size(); i += 1000) big[i] = double(i);
        // Growing moves the contents into a larger bank block and gives the old one back.
        big.resize(3 * big.size(), -1.0);
        EXPECT_GE(bank_state().used, used0 + 3 * kBankMinBytes);
        EXPECT_LT(bank_state().used, used0 + 4 * kBankMinBytes);
        for (size_t i = 0; i < kBankMinBytes / sizeof(double); i += 1000) ASSERT_EQ(big[i], double(i));
        EXPECT_EQ(big.back(), -1.0);
        EXPECT_EQ(small[999], 2.5);
    }
    EXPECT_EQ(bank_state().used, used0);
    {
        BankBlock none(0);
        EXPECT_EQ(none.get(), nullptr);
        BankBlock b(5 * MB / sizeof(double));
        ASSERT_NE(b.get(), nullptr);
        EXPECT_EQ(bank_state().used, used0 + kBankMinBytes);
    }
    EXPECT_EQ(bank_state().used, used0);
}

// Every element ends as +0.0 (a negative zero and a NaN too) and a page that holds only zeros is
// never written: it is read-only here, so a write to it would end the test with SIGSEGV.
TEST(ZeroPages, ClearingWritesOnlyTheElementsThatAreNotZero) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), per = page / sizeof(double);
    void* m = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    double* d = static_cast<double*>(m);
    const double set[] = {1.5, -0.0, std::numeric_limits<double>::quiet_NaN(), -3e-300};
    for (size_t k = 0; k < 4; ++k) d[k] = set[k];      // first page: the first elements
    d[3 * per - 1] = 7.0;                              // last page: its last element
    ASSERT_EQ(mprotect(d + per, page, PROT_READ), 0);  // the middle page: zeros, read-only
    clear_written(d, 3 * per);
    for (size_t i = 0; i < 3 * per; ++i) {
        uint64_t bits;
        std::memcpy(&bits, d + i, 8);
        ASSERT_EQ(bits, 0u) << "element " << i;
    }
    int32_t small[5] = {0, -1, 0, 9, 5};  // the count is kept to: the fifth stays
    clear_written(small, 4);
    EXPECT_EQ(small[1], 0);
    EXPECT_EQ(small[3], 0);
    EXPECT_EQ(small[4], 5);
    munmap(m, 3 * page);
}

}  // namespace
