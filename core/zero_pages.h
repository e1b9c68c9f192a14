// An allocator for large tables that start as zeros and are seldom used: the storage of a table of
// some pages is mapped fresh from the system (zero pages that cost nothing until written), a small
// one comes from calloc, and elements are default-initialised, so a table sized at start-up costs
// no page until a run writes to it.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <new>
#include <vector>
#include <type_traits>
#include <utility>

namespace korvid {

template <class T>
struct ZeroPages {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "the table's elements must be plain data, whose zero bytes are their zero value");
    using value_type = T;
    ZeroPages() = default;
    template <class U>
    ZeroPages(const ZeroPages<U>&) noexcept {}
    static constexpr std::size_t kMapped = 16384;
    T* allocate(std::size_t n) {
        const std::size_t bytes = (n == 0 ? 1 : n) * sizeof(T);
        void* p = nullptr;
        if (bytes >= kMapped) {
            p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
        } else {
            p = std::calloc(1, bytes);
            if (p == nullptr) throw std::bad_alloc();
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = (n == 0 ? 1 : n) * sizeof(T);
        if (bytes >= kMapped)
            ::munmap(p, bytes);
        else
            std::free(p);
    }
    // Without arguments an element is left as calloc made it: zero.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroPages<U>&) const noexcept {
        return true;
    }
};

// A table of n zeros whose pages are only touched when written. Size it once: growing it again
// within its capacity (after a shrink) would leave the old values, not zeros, in the new elements.
template <class T>
using ZeroTable = std::vector<T, ZeroPages<T>>;

// Zeros [first, first + n) writing only the elements that are not zero (bit for bit, so -0.0 too),
// which leaves the pages of a table never written where they are: on the system's zero page. A
// table cleared whole before each use faulted in all its pages on every process of a run.
template <class T>
void clear_written(T* first, std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    const T clear{};
    for (std::size_t i = 0; i < n; ++i)
        if (std::memcmp(first + i, &clear, sizeof(T)) != 0) std::memcpy(first + i, &clear, sizeof(T));
}

}  // namespace korvid
