/*
 * Hands out memory in whole 2 MiB units cut from anonymous mappings, and keeps returned ranges
 * mapped so that later requests reuse their pages. A request first tries the free runs of the
 * slabs in creation order; failing that, an idle slab is enlarged or a new one mapped. A return
 * puts the range back into its slab's free map, merged with its neighbours. In each slab, used
 * plus the lengths in free equals size, and every entry point works under the bank's one mutex.
 */
#include "core/pagebank.h"

#include <iterator>
#include <map>
#include <mutex>
#include <sys/mman.h>

namespace korvid {

namespace {

constexpr size_t kUnit = size_t(2) << 20;

// Rounds up to whole units: 16 MiB plus one byte becomes 18 MiB. bank_take and bank_give both size
// a block this way, so the length need not be stored with it.
size_t units(size_t bytes) { return (bytes + kUnit - 1) / kUnit * kUnit; }

struct Slab {
    char* base = nullptr;
    size_t size = 0, used = 0;
    std::map<size_t, size_t> free;  // offset -> length, runs apart from each other
};

struct Bank {
    std::mutex mu;
    std::vector<Slab> slabs;
};
Bank& bank() {
    static Bank* b = new Bank;  // never destroyed: blocks may come back during the exit
    return *b;
}

// A fresh mapping of bytes (a multiple of the unit), aligned to the unit.
char* map_aligned(size_t bytes) {
    // The spare unit guarantees an aligned start inside the mapping. If raw lies 1 MiB past a
    // boundary, p is 1 MiB further on, and 1 MiB is trimmed from each end.
    void* m = mmap(nullptr, bytes + kUnit, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    char* raw = static_cast<char*>(m);
    char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kUnit - 1) & ~(kUnit - 1));
    if (p > raw) munmap(raw, size_t(p - raw));
    if (p + bytes < raw + bytes + kUnit) munmap(p + bytes, size_t(raw + bytes + kUnit - (p + bytes)));
    return p;
}

// First fit by offset: the block comes from the front of the run and the remainder stays free.
// Taking 6 MiB from a run of 8 at offset 0 leaves 2 at offset 6. The caller holds the lock.
char* carve(Slab& s, size_t len) {
    for (auto it = s.free.begin(); it != s.free.end(); ++it) {
        if (it->second < len) continue;
        const size_t off = it->first, rest = it->second - len;
        s.free.erase(it);
        if (rest > 0) s.free.emplace(off + len, rest);
        s.used += len;
        return s.base + off;
    }
    return nullptr;
}

}  // namespace

void* bank_take(size_t bytes) {
    const size_t len = units(std::max(bytes, size_t(1)));
    Bank& b = bank();
    std::lock_guard<std::mutex> lock(b.mu);
    for (Slab& s : b.slabs)
        if (char* p = carve(s, len)) return p;
    // Nothing free holds it: the largest slab with nothing in use grows to the request, keeping
    // the pages it has, or a new slab is mapped. Either way the other free runs' pages go back
    // first.
    Slab* grow = nullptr;
    for (Slab& s : b.slabs)
        if (s.used == 0 && (grow == nullptr || s.size > grow->size)) grow = &s;
    for (Slab& s : b.slabs)
        if (&s != grow)
            for (const auto& [off, l] : s.free) madvise(s.base + off, l, MADV_DONTNEED);
    if (grow) {
        // With nothing in use the free runs have merged into one covering the slab, and carve
        // found it too short, so this call only enlarges. Moving the mapping is harmless because
        // no block points into it.
        void* m = mremap(grow->base, grow->size, len, MREMAP_MAYMOVE);
        if (m != MAP_FAILED) {
            char* p = static_cast<char*>(m);
            grow->base = p, grow->size = len, grow->used = len;
            grow->free.clear();
            return p;
        }
        madvise(grow->base, grow->size, MADV_DONTNEED);
    }
    Slab s;
    s.base = map_aligned(len);
    s.size = len, s.used = len;
    b.slabs.push_back(std::move(s));
    return b.slabs.back().base;
}

void bank_give(void* ptr, size_t bytes) {
    if (ptr == nullptr) return;
    char* p = static_cast<char*>(ptr);
    const size_t len = units(std::max(bytes, size_t(1)));
    Bank& b = bank();
    std::lock_guard<std::mutex> lock(b.mu);
    for (Slab& s : b.slabs) {
        if (p < s.base || p >= s.base + s.size) continue;
        size_t off = size_t(p - s.base), l = len;
        auto next = s.free.lower_bound(off);
        // Merge order matters: erase returns the following run, so std::prev still finds the one
        // before. With free runs 0-4 and 10-12, returning 4-10 first joins 10-12, then 0-4,
        // leaving one run 0-12.
        if (next != s.free.end() && next->first == off + l) l += next->second, next = s.free.erase(next);
        if (next != s.free.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second == off) off = prev->first, l += prev->second, s.free.erase(prev);
        }
        s.free.emplace(off, l);
        s.used -= len;
        return;
    }
}

BankState bank_state() {
    Bank& b = bank();
    std::lock_guard<std::mutex> lock(b.mu);
    BankState st;
    for (const Slab& s : b.slabs) st.mapped += s.size, st.used += s.used, ++st.slabs;
    return st;
}

void bank_release_free() {
    Bank& b = bank();
    std::lock_guard<std::mutex> lock(b.mu);
    for (Slab& s : b.slabs)
        for (const auto& [off, l] : s.free) madvise(s.base + off, l, MADV_DONTNEED);
}

void bank_release_free_but_largest() {
    Bank& b = bank();
    std::lock_guard<std::mutex> lock(b.mu);
    const Slab* keep_slab = nullptr;
    size_t keep_off = 0, keep_len = 0;
    // The strict comparison keeps the first of equally long runs.
    for (const Slab& s : b.slabs)
        for (const auto& [off, l] : s.free)
            if (l > keep_len) keep_slab = &s, keep_off = off, keep_len = l;
    for (Slab& s : b.slabs)
        for (const auto& [off, l] : s.free)
            if (&s != keep_slab || off != keep_off) madvise(s.base + off, l, MADV_DONTNEED);
}

}  // namespace korvid
